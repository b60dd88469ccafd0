// Node tree tests with the gain effect plug-in registered (its counts
// cleared); every plug-in object must have gone back with the engine at
// the end.
#pragma once

#include "sound/snd_engine_api.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/support/gain_fx_plugin.h"

class SndGainFxFixture : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        gGainFxStats = {};
        ASSERT_EQ(SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeEffect, kGainFxCompanyID, kGainFxPluginID,
                                                   gainFxCreate, gainFxCreateParams),
                  SND_Success);
    }
    void TearDown() override
    {
        SndNodeFixture::TearDown();
        EXPECT_EQ(gGainFxStats.instances, 0u);
        EXPECT_EQ(gGainFxStats.params, 0u);
    }
};
