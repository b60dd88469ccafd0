// The particle system core: the layout built from the modules' requests,
// the initial count, growth, removal with and without order, the frame
// order (negative ages, the fixed step, the start time, release) and the
// particle system record.
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"

#include <cstring>

namespace particlesystemtest {

using namespace particlefixture;

class ParticleCore : public ParticleTest {};

TEST_F(ParticleCore, TheLayoutPacksTheRequestedAttributesInTableOrder)
{
    // Velocity (1), age (4), colour (8) and, through the second word, the
    // model index (18); a disabled module counts as well.
    auto* a = new CProbeModule({ePA_color, ePA_velocity});
    auto* b = new CProbeModule({ePA_modelInstanceIndex, ePA_age});
    b->enabled = false;
    CParticleRig rig({a, b});
    EXPECT_EQ(12 + 4 + 4 + 4, rig.system->particleStride);
    const int expected[ePA_Count] = {-1, 0, -1, -1, 12, -1, -1, -1, 16, -1, -1, -1, -1, -1, -1, -1, -1, -1, 20};
    for (int i = 0; i < ePA_Count; ++i)
        EXPECT_EQ(expected[i], rig.system->attribOffset[i]) << attribInfo[i].attribName;
    EXPECT_FALSE(rig.system->keepParticleOrder);
    EXPECT_EQ(32, rig.system->initialParticleCount);  // no lifetime module
}

TEST_F(ParticleCore, TheInitialCountFollowsRatesAndTheLongestLifetime)
{
    // Rate 10 with lifetimes up to 2 s: ceil(10 x 2) + ceil(10 / 15) = 21.
    // Bursts of 3 every 0.5 s: ceil(3 x ceil(2 / 0.5)) + ceil(3 x ceil(1 / 7.5)) = 15.
    auto* rate = new CEmitterModule;
    rate->rate = k.f(10);
    auto* burst = new CEmitterModule;
    burst->burstMode = true;
    burst->burstCount = k.f(3);
    burst->burstInterval = k.f(0.5f);
    auto* shortLife = new CLifetimeModule;
    shortLife->particleLifetime = k.f(1);
    auto* longLife = new CLifetimeModule;
    longLife->particleLifetime = k.f(2);
    longLife->enabled = false;
    CParticleRig rig({rate, burst, shortLife, longLife});
    EXPECT_EQ(21 + 15, rig.system->initialParticleCount);
    CParticleRig skeletal({new CSkeletalEmitterModule, new CLifetimeModule});
    EXPECT_EQ(150, skeletal.system->initialParticleCount);
}

TEST_F(ParticleCore, TheInitialCountIsWorkedOutInSinglePrecision)
{
    // 0.1 x 30 is exactly 3 in single precision (a hair above 3 in double):
    // ceil(3) + ceil(0.1 / 15) = 4, for a rate and for bursts every second.
    struct Case {
        bool burst;
        float perSecondOrCount, interval, lifetime;
        int want;
    };
    for (const Case& c : {Case{false, 0.1f, 0, 30, 4}, Case{true, 0.1f, 1, 30, 4}, Case{false, 10, 0, 2, 21},
                          Case{true, 3, 0, 2, 3 * 60 + 3 * 2}}) {
        auto* emitter = new CEmitterModule;
        emitter->burstMode = c.burst;
        if (c.burst) {
            emitter->burstCount = k.f(c.perSecondOrCount);
            // An interval of 0 or below counts as 1/30 s.
            emitter->burstInterval = k.f(c.interval);
        } else {
            emitter->rate = k.f(c.perSecondOrCount);
        }
        auto* life = new CLifetimeModule;
        life->particleLifetime = k.f(c.lifetime);
        CParticleRig rig({emitter, life});
        EXPECT_EQ(c.want, rig.system->initialParticleCount)
            << (c.burst ? "burst " : "rate ") << c.perSecondOrCount << " lifetime " << c.lifetime;
    }
}

TEST_F(ParticleCore, AFullBlockGrowsByAThirdAndKeepsItsParticles)
{
    auto* probe = new CProbeModule({ePA_position});
    CParticleRig rig({probe});
    rig.system->initialParticleCount = 0;
    ASSERT_TRUE(rig.start());
    std::vector<int> capacities;
    for (int i = 0; i < 13; ++i) {
        ASSERT_NE(nullptr, rig.add());
        rig.position(i).x = float(i);
        if (capacities.empty() || capacities.back() != rig.data()->capacity)
            capacities.push_back(rig.data()->capacity);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 8, 10, 13}), capacities);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(float(i), rig.position(i).x);
    EXPECT_EQ(kParticleBlockHeaderSize + 13 * 12, rig.system->getInstanceMemoryUsed(&rig.instance));
    EXPECT_EQ(rig.data()->sizeInBytes, rig.system->getInstanceMemoryUsed(&rig.instance));
}

TEST_F(ParticleCore, RemovingParticleZeroOfFiveWithAndWithoutOrder)
{
    for (bool ordered : {false, true}) {
        auto* probe = new CProbeModule({ePA_position}, ordered ? eParticleProcess_KeepOrder : 0);
        CParticleRig rig({probe});
        EXPECT_EQ(ordered, rig.system->keepParticleOrder);
        ASSERT_TRUE(rig.start());
        for (int i = 0; i < 5; ++i)
            rig.add(), rig.position(i).x = float(i);
        rig.system->removeParticle(&rig.instance, rig.data(), rig.particle(0));
        ASSERT_EQ(4, rig.count());
        const std::vector<float> want = ordered ? std::vector<float>{1, 2, 3, 4} : std::vector<float>{4, 1, 2, 3};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(want[size_t(i)], rig.position(i).x) << ordered << " slot " << i;
    }
}

TEST_F(ParticleCore, ANewParticleHoldsTheResetValues)
{
    auto* probe = new CProbeModule({ePA_position, ePA_initialSize, ePA_lifetime, ePA_color, ePA_lodK,
                                    ePA_modelInstanceIndex, ePA_deformableModelInstance});
    CParticleRig rig({probe});
    ASSERT_TRUE(rig.start());
    std::memset(rig.data()->particles(), 0x7F, size_t(rig.system->particleStride));
    ASSERT_NE(nullptr, rig.add());
    EXPECT_TRUE(near3(CVector(0, 0, 0), rig.position(0), 0));
    EXPECT_TRUE(near3(CVector(1, 1, 1), rig.at<CVector>(0, ePA_initialSize), 0));
    EXPECT_EQ(3.4028235e38f, rig.at<float>(0, ePA_lifetime));
    EXPECT_EQ(0xFFFFFFFFu, rig.at<uint32_t>(0, ePA_color));
    EXPECT_EQ(1.0f, rig.at<float>(0, ePA_lodK));
    EXPECT_EQ(-1, rig.at<int>(0, ePA_modelInstanceIndex));
    EXPECT_EQ(-1, rig.at<int>(0, ePA_deformableModelInstance));
}

TEST_F(ParticleCore, ANegativeAgeMovesOnlyForTheRestOfTheFrame)
{
    auto* probe = new CProbeModule({ePA_position, ePA_velocity, ePA_age, ePA_lifetime});
    CParticleRig rig({probe});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.velocity(0) = CVector(1, 0, 0);
    rig.age(0) = -0.01f;
    rig.add();
    rig.velocity(1) = CVector(1, 0, 0);
    rig.step(0.1f);
    EXPECT_NEAR(0.01f, rig.position(0).x, 1e-6f);
    EXPECT_NEAR(0.01f, rig.age(0), 1e-6f);
    EXPECT_NEAR(0.1f, rig.position(1).x, 1e-6f);
    EXPECT_NEAR(0.1f, rig.age(1), 1e-6f);
}

TEST_F(ParticleCore, AFixedStepAdvancesByItsRateWhateverTheFrame)
{
    auto* probe = new CProbeModule({ePA_position, ePA_velocity, ePA_age});
    CParticleRig rig({probe});
    rig.system->useFixedTimeStep = true;
    rig.system->fixedStepRate = 30;
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.velocity(0) = CVector(0, 3, 0);
    rig.step(1.0f / 60);
    EXPECT_NEAR(1.0f / 30, rig.age(0), 1e-6f);
    EXPECT_NEAR(0.1f, rig.position(0).y, 1e-6f);
    // A rate of 0 leaves the frame's own step.
    rig.system->fixedStepRate = 0;
    rig.step(1.0f / 60);
    EXPECT_NEAR(1.0f / 30 + 1.0f / 60, rig.age(0), 1e-6f);
}

TEST_F(ParticleCore, RotationIntegratesAndWrapsIntoPlusMinusPi)
{
    auto* probe = new CProbeModule({ePA_orientation, ePA_rotationRate});
    CParticleRig rig({probe});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.at<CEulerAngles>(0, ePA_orientation) = CEulerAngles(3.0f, 0, 0);
    rig.at<CEulerAngles>(0, ePA_rotationRate) = CEulerAngles(2.0f, 1.0f, 0);
    rig.step(0.5f);
    const CEulerAngles& o = rig.at<CEulerAngles>(0, ePA_orientation);
    EXPECT_NEAR(4.0f - 2 * 3.14159265f, o.pitch, 1e-5f);
    EXPECT_NEAR(0.5f, o.heading, 1e-6f);
}

TEST_F(ParticleCore, NothingRunsBeforeTheStartTime)
{
    auto* emitter = new CEmitterModule;
    emitter->rate = k.f(10);
    emitter->velocityFromNormal = false;
    CParticleRig rig({emitter});
    rig.system->startTime = 2;
    ASSERT_TRUE(rig.start());
    for (int i = 0; i < 19; ++i)
        rig.step(0.1f);
    EXPECT_EQ(0, rig.count());
    rig.step(0.1f);
    rig.step(0.1f);
    EXPECT_LT(0, rig.count());
}

// Release: mode 0 holds the instance until the last particle dies (and a
// released instance emits nothing), mode 1 removes them at once.
TEST_F(ParticleCore, ReleaseModesHoldOrEndTheParticles)
{
    for (int mode : {0, 1}) {
        auto* emitter = new CEmitterModule;
        emitter->rate = k.f(10);
        emitter->velocityFromNormal = false;
        auto* life = new CLifetimeModule;
        life->particleLifetime = k.f(0.35f);
        auto* probe = new CProbeModule({ePA_position}, eParticleProcess_PostDeath);
        CParticleRig rig({emitter, life, probe});
        rig.system->releaseMode = mode;
        ASSERT_TRUE(rig.start());
        rig.step(0.1f);
        rig.step(0.1f);
        const int before = rig.count();
        ASSERT_LT(0, before);
        rig.instance.state = eEffectInstance_Released;
        rig.step(0.1f);
        if (mode == 1) {
            EXPECT_EQ(eEffectInstance_Inactive, rig.instance.state);
            EXPECT_EQ(0, rig.count());
            EXPECT_EQ(size_t(before), probe->deaths.size());
            continue;
        }
        EXPECT_EQ(eEffectInstance_Released, rig.instance.state);
        EXPECT_LE(rig.count(), before);
        for (int i = 0; i < 10 && rig.instance.state == eEffectInstance_Released; ++i)
            rig.step(0.1f);
        EXPECT_EQ(0, rig.count());
        EXPECT_EQ(eEffectInstance_Inactive, rig.instance.state);
        EXPECT_EQ(size_t(before), probe->deaths.size());
    }
}

TEST_F(ParticleCore, TheAgeFractionIsZeroForALifetimeOfZero)
{
    auto* probe = new CProbeModule({ePA_age, ePA_lifetime});
    CParticleRig rig({probe});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.age(0) = 0.5f;
    rig.at<float>(0, ePA_lifetime) = 0;
    EXPECT_EQ(0.0f, probe->getAgeT(rig.particle(0)));
    rig.at<float>(0, ePA_lifetime) = 2;
    EXPECT_EQ(0.25f, probe->getAgeT(rig.particle(0)));
}

TEST_F(ParticleCore, AFullInstanceHeapRefusesSetUpAndGrowth)
{
    auto* probe = new CProbeModule({ePA_position});
    CParticleRig rig({probe});
    rig.system->initialParticleCount = 1 << 20;
    EXPECT_FALSE(rig.start());
    rig.system->initialParticleCount = 1;
    ASSERT_TRUE(rig.start());
    ASSERT_NE(nullptr, rig.add());
    rig.position(0).x = 5;
    // A particle bigger than the whole heap cannot be had: the old block
    // and its particle stay.
    rig.system->particleStride = 400000;
    EXPECT_EQ(nullptr, rig.add());
    rig.system->particleStride = 12;
    EXPECT_EQ(1, rig.count());
    EXPECT_EQ(5.0f, rig.position(0).x);
}

// --- the record ----------------------------------------------------------------

std::vector<int32_t> systemRecord(std::vector<int32_t> tail)
{
    // Variables, frames, one module of type 1, its base record (no frame,
    // no shape, no link, enabled, order 1, no children), then the tail.
    std::vector<int32_t> words = {0, 0, 1, 1, -3, -1, -1, 1, 1, 0};
    words.insert(words.end(), tail.begin(), tail.end());
    const std::vector<int32_t> root = {-3, -1, -1, 1, 1, 1, 0};
    words.insert(words.end(), root.begin(), root.end());
    return words;
}

void loadSystemRecord(std::vector<int32_t> tail)
{
    SQnbHeader h;
    h.body = systemRecord(tail);
    HostBytes bytes = qnbBytes(h);
    CEffect effect;
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    effect.loadBinary(stream);
}

TEST_F(ParticleCore, TheRecordLoadsAndMoreThanNineteenOffsetsAreRefused)
{
    SQnbHeader h;
    const uint32_t half = 0x3F000000u, sixty = 0x42700000u;
    h.body = systemRecord({24, 2, 0, 12, 1, int32_t(sixty), int32_t(half), 1});
    HostBytes bytes = qnbBytes(h);
    CEffect effect;
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    effect.loadBinary(stream);
    ASSERT_EQ(1, effect.moduleCount);
    auto* system = static_cast<CParticleSystem*>(effect.modules[0]);
    EXPECT_EQ(1, system->getType());
    EXPECT_EQ(24, system->particleStride);
    EXPECT_TRUE(system->useFixedTimeStep);
    EXPECT_EQ(60.0f, system->fixedStepRate);
    EXPECT_EQ(0.5f, system->startTime);
    EXPECT_EQ(1, system->releaseMode);
    // Cached without modules: an empty layout.
    effect.cache();
    EXPECT_EQ(0, system->particleStride);
    EXPECT_EQ(-1, system->attribOffset[1]);

    std::vector<int32_t> twenty = {0, 20};
    twenty.insert(twenty.end(), 20, 0);
    EXPECT_DEATH(loadSystemRecord(twenty), "Particle system with 20 attribute offsets \\(at most 19\\)");
    std::vector<int32_t> nineteen = {0, 19};
    nineteen.insert(nineteen.end(), 19 + 4, 0);
    loadSystemRecord(nineteen);
}

// A particle system that no record names as a child still owns its
// children: destroying the effect deletes each module once (the sanitizer
// build catches a second look at a deleted child).
TEST_F(ParticleCore, AnOrphanedSystemAndItsChildrenAreDeletedOnce)
{
    SQnbHeader h;
    // Two modules: a particle system with module 1 (a lifetime) as its
    // child; the effect's own record names no child.
    h.body = {0, 0, 2, 1, 8,                             // no variables or frames; types 1 and 8
              -3, -1, -1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  // the system: one child, then its fields
              -3, -1, -1, 1, 1, 0, -3,                   // the lifetime: one second
              -3, -1, -1, 1, 1, 0};                      // the effect: no children
    HostBytes bytes = qnbBytes(h);
    auto* effect = new CEffect;
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    effect->loadBinary(stream);
    ASSERT_EQ(2, effect->moduleCount);
    EXPECT_EQ(effect->modules[0], effect->modules[1]->parent);
    EXPECT_EQ(nullptr, effect->modules[0]->parent);
    delete effect;
}

}  // namespace particlesystemtest
