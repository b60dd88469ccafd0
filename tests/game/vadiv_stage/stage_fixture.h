// The stage tests' rig: the render model disc with the bulb textures and a
// bulb model, the light queue emptied, a metronome whose beat fields the
// tests set by hand, the script machine and the game's stage classes
// registered for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/random.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/litebulb.h"
#include "engine/render/litebulbfast.h"
#include "engine/render/skybox.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/stage_lights.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/support/native_call.h"

namespace stagerig {

class StageTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        installTextureServices();
        installModelServices();
        for (const char* name : {"lights/default_omni_falloff", "lights/default_spot"})
            addFile(std::string("art/") + name + ".tex", plainTexture());
        addModel("bulb", namedPartsModel({"socket", "light_on", "light_off"}));
        mountDisc();
        gDynamicLightQueue->count = 0;
        gSkyBox->lightningIntensity = 0;
        gRandomNumber = 12345;
        // The engine bulbs' properties and the stage classes, once per
        // program (the game registers them at start-up).
        if (!CLiteBulb::registryEntry.findPropertyByKey("goboFPS")) {
            CLiteBulb::registryEntry.inheritProperties();
            CLiteBulb::initProperties();
            CLiteBulbFast::registryEntry.inheritProperties();
            CLiteBulbFast::initProperties();
        }
        VeskoVirtualMachine::init();
        CLiteBulbGame::initClass(nullptr);
        CLiteBulbFastGame::initClass(nullptr);
        CVadivLight::initClass(nullptr);
    }
    void TearDown() override
    {
        delete metronome;
        metronome = nullptr;
        gDynamicLightQueue->count = 0;
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        VeskoVirtualMachine::kill();
        RenderModelTest::TearDown();
    }

    template <class TActor> static bool setUp(TActor& actor, FastString& error)
    {
        CStrList warnings;
        return actor.setup(error, warnings);
    }
    template <class TActor> static void setUp(TActor& actor)
    {
        FastString error;
        EXPECT_TRUE(setUp(actor, error)) << (const char*)error;
    }

    // A metronome at the tempo, not running; the tests move its beat.
    CMetronome& useMetronome(float beatsPerMinute)
    {
        metronome = new CMetronome;
        metronome->setBaseBPM(beatsPerMinute);
        return *metronome;
    }

    CMetronome* metronome = nullptr;
};

}  // namespace stagerig
