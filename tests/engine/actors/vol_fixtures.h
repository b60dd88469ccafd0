// Shared set-up of the volumetric fog and light tests: the textures each
// looks up at set-up, and a fog set up with a fixed random seed and drawn
// then processed for a frame.
#pragma once

#include "engine/actors/vol_fog.h"
#include "engine/actors/vol_lite.h"
#include "engine/math/random.h"
#include "engine/render/dynamic_light_queue.h"
#include "tests/engine/actors/actor_draw_fixture.h"

#include <string>

class VolFogFixture : public ActorDrawTest {
protected:
    void SetUp() override
    {
        ActorDrawTest::SetUp();
        addFile("art/volfog.tex", plainTexture());
    }
    bool setUp(CVolFog& fog)
    {
        gRandomNumber = 12345;
        return fog.setup(error, warnings);
    }
    // One frame in view: drawn, then processed.
    CDisplayListNode* frame(CVolFog& fog, float dt)
    {
        resetList();
        CDisplayListNode* node = fog.addToDisplayList(*list);
        fog.process(dt);
        return node;
    }
};

class VolLiteFixture : public ActorDrawTest {
protected:
    void SetUp() override
    {
        ActorDrawTest::SetUp();
        for (const char* name : {"glowSoft2", "hotspot1", "spikeyglow", "vollite_square", "fx/dust_vollite"})
            addFile(std::string("art/") + name + ".tex", plainTexture());
        gDynamicLightQueue->count = 0;
        gRandomNumber = 777;
    }
    void TearDown() override
    {
        gDynamicLightQueue->count = 0;
        ActorDrawTest::TearDown();
    }
};
