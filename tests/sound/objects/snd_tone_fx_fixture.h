// Node tree tests with the tone source plug-in: registers it (its counts
// cleared) and gives a custom effect the tone's parameters; the effect is
// released and the output left silent at the end.
#pragma once

#include "sdk/ax/control.h"
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_fx.h"
#include "sound/snd_engine_api.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/support/tone_source_plugin.h"

class SndToneFxFixture : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        gToneStats = SToneStats();
        // Registered once a process: a later test finds it there already.
        const SNDRESULT registered = SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeSource, kToneCompanyID,
                                                                     kTonePluginID, toneCreate, toneCreateParams);
        ASSERT_TRUE(registered == SND_Success || registered == SND_Fail);
    }
    void TearDown() override
    {
        AXControlOutputNone();
        if (mFx) {
            OSLockMutex(&g_csMain);
            mFx->Release();
            OSUnlockMutex(&g_csMain);
        }
        SndNodeFixture::TearDown();
    }
    // Makes the loaded custom effect `fxID` the tone of the parameter block.
    void makeTone(uint32_t fxID, const HostBytes& block)
    {
        mFx = CSndFxCustom::Create(fxID);
        ASSERT_NE(mFx, nullptr);
        SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceUpper;
        auto* params = static_cast<SND::ISndPluginParam*>(toneCreateParams(allocator));
        ASSERT_NE(params, nullptr);
        ASSERT_EQ(params->Init(allocator, block.data(), uint32_t(block.size())), SND_Success);
        mFx->SetFX(kToneKey, params);
    }

    CSndFxCustom* mFx = nullptr;
};
