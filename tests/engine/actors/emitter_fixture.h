// Effect emitters set up through the program's effects system: the
// manager brought up with the actor hooks installed, two effects in the
// package ("sparks" runs until killed, "puff" lasts 0.25 s) and emitters
// placed at (1, 2, 3).
#pragma once

#include "engine/actors/actor_game_services.h"
#include "engine/actors/emitter.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_hooks.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/quintara.h"
#include "engine/math/euler_angles.h"
#include "engine/math/random.h"
#include "engine/render/dynamic_light_queue.h"
#include "tests/engine/fx/qnb_bytes.h"

#include <gtest/gtest.h>

namespace emitterfixture {

class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedEffectHooks = gActorEffectHooks;
        savedShellHooks = gActorGameShellHooks;
        savedRandom = gRandomNumber;
        gQuintara->init();
        installParticleFx();
        addPackageEffect("sparks", qnbBytes());
        SQnbHeader shortOne;
        shortOne.duration = 0.25f;
        addPackageEffect("puff", qnbBytes(shortOne));
        gDynamicLightQueue->count = 0;
    }
    void TearDown() override
    {
        gQuintara->kill();
        gActorEffectHooks = savedEffectHooks;
        gActorGameShellHooks = savedShellHooks;
        gRandomNumber = savedRandom;
        gDynamicLightQueue->count = 0;
    }
    // An emitter of the type and effect, set up at (1, 2, 3).
    bool setUp(CEmitter& e, int type, const char* effect = "sparks")
    {
        e.emitterActiveType = type;
        e.fxName = effect;
        e.warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0, 0.5f, 0));
        return e.setup(error, warnings);
    }
    static bool live(int handle) { return handle && gQuintara->resolve(handle) != nullptr; }

    SActorEffectHooks savedEffectHooks;
    SActorGameShellHooks savedShellHooks;
    uint32_t savedRandom;
    FastString error;
    CStrList warnings;
};

}  // namespace emitterfixture
