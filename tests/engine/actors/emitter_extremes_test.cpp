// Effect emitters with the values a running game meets now and then: an
// emitter moved far away or to NaN, started and killed over and over in
// one frame, and frames of zero and huge length.
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_system.h"
#include "tests/engine/actors/emitter_fixture.h"

#include <cmath>
#include <limits>

namespace emitterextremestest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rate 30/s from a point, particles live 0.5 s and fly along +x.
const char* const kSpray[] = {
    "variable float-constant 30",
    "variable float-constant 0.5",
    "variable vector-constant 1,0,0",
    "frame effect",
    "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3",
    "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
    "module lifetime 1 frame 0",
    "module initial-velocity 2 frame 0",
    "effect frame 0 children 0",
};

class EmitterExtremes : public emitterfixture::EmitterTest {
protected:
    void SetUp() override
    {
        EmitterTest::SetUp();
        ASSERT_TRUE(cacheEffectSource("spray", kSpray));
    }
    // One game frame: the emitter, then the effects.
    static void frame(CEmitter& e, float dt = 1.0f / 30)
    {
        e.process(dt);
        gQuintara->process(dt, 0);
    }
    // The emitter's effect is placed and turned by numbers, and so are its
    // particles.
    static ::testing::AssertionResult effectFinite(const CEmitter& e)
    {
        const CEffectInstance* instance = gQuintara->resolve(e.fxHandle);
        if (!instance)
            return ::testing::AssertionFailure() << "no live effect";
        if (!instance->position.isFinite() || !qntIsFinite(instance->orientation))
            return ::testing::AssertionFailure() << "the instance is placed at NaN";
        auto* system = static_cast<CParticleSystem*>(instance->effect->modules[0]);
        SParticleSystemInstance* data = system->getInstanceData(const_cast<CEffectInstance*>(instance));
        for (int i = 0; i < data->count; ++i) {
            const CVector p = *reinterpret_cast<const CVector*>(data->particles() + i * system->particleStride +
                                                                system->attribOffset[ePA_position]);
            if (!p.isFinite())
                return ::testing::AssertionFailure() << "particle " << i << " is at NaN";
        }
        return ::testing::AssertionSuccess();
    }
};

// A continuous emitter turned to NaN or infinite angles (the actor base
// stops the program on a NaN or far position, so only the turn can go
// bad): its effect keeps its last good turn with finite particles, and
// turns with the emitter again once it is good.
TEST_F(EmitterExtremes, AnEmitterTurnedToNaNKeepsItsEffectFinite)
{
    CEmitter e;
    ASSERT_TRUE(setUp(e, eEmitterType_Continuous, "spray")) << (const char*)error;
    frame(e);
    ASSERT_TRUE(live(e.fxHandle));
    const float inf = std::numeric_limits<float>::infinity();
    const CEulerAngles cases[] = {
        CEulerAngles(kNaN, 0, 0), CEulerAngles(0, kNaN, 0), CEulerAngles(0, 0.5f, inf), CEulerAngles(kNaN, kNaN, kNaN),
    };
    CMatrix good;
    good.genMatrix(CEulerAngles(0, 0.5f, 0));
    for (const CEulerAngles& angles : cases) {
        e.warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0, 0.5f, 0));
        frame(e);
        e.warpToEulerAngles(CVector(1, 2, 3), angles);
        for (int i = 0; i < 10; ++i)
            frame(e);
        ASSERT_TRUE(effectFinite(e));
        const CEffectInstance* instance = gQuintara->resolve(e.fxHandle);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(good.m[r][c], instance->orientation.m[r][c]);
    }
    e.warpToEulerAngles(CVector(4, 5, 6), CEulerAngles(0, 0, 0));
    frame(e);
    EXPECT_EQ(CVector(4, 5, 6), gQuintara->resolve(e.fxHandle)->position);
    EXPECT_EQ(1.0f, gQuintara->resolve(e.fxHandle)->orientation.m[0][0]);
}

// Start, kill and release over and over within one frame, for every
// emitter type: the last start's effect lives (and, but for a one-shot,
// only it), and once everything is killed
// the pool and the instance heap are whole again.
TEST_F(EmitterExtremes, StartKillStartKillInOneFrameLeavesOneEffectOrNone)
{
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    for (int type : {eEmitterType_OneShot, eEmitterType_OnOff, eEmitterType_Continuous}) {
        CEmitter e;
        e.maxEmitTime = e.minEmitTime = 1.0f;
        ASSERT_TRUE(setUp(e, type, "spray")) << (const char*)error;
        frame(e);
        for (int round = 0; round < 3; ++round) {
            e.activate(true);
            e.activate(false);
            e.release();
            e.activate(true);
        }
        const int last = e.fxHandle;
        frame(e);
        // A one-shot lets each start's effect run out; the others keep one.
        if (type != eEmitterType_OneShot) {
            EXPECT_EQ(1, gQuintara->getInstanceCount()) << type;
        }
        EXPECT_TRUE(live(last)) << type;
        e.activate(false);
        if (type == eEmitterType_OneShot)
            gQuintara->resetEffectInstances();  // a one-shot's effects run out on their own
        frame(e);
        EXPECT_EQ(0, gQuintara->getInstanceCount()) << type;
        EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes()) << type;
    }
}

// Frames of no length and of huge length: the emitter and its effect go on
// with finite particles.
TEST_F(EmitterExtremes, ZeroAndHugeFramesKeepTheEffectFinite)
{
    CEmitter e;
    ASSERT_TRUE(setUp(e, eEmitterType_Continuous, "spray")) << (const char*)error;
    for (float dt : {0.0f, 1.0f / 30, 0.0f, 1e6f, 1.0f / 30, 0.0f, 1.0f / 30}) {
        frame(e, dt);
        ASSERT_TRUE(effectFinite(e)) << dt;
    }
}

}  // namespace emitterextremestest
