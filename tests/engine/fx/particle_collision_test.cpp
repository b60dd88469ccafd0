// Child effects per particle and bounces at planes: when a child starts,
// follows and is released, how a plane turns a touching particle's
// velocity, kill on contact and contact effects.
#include "engine/core/strlist.h"
#include "engine/fx/particle_collision.h"
#include "engine/fx/particle_modules.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/support/qnb_source.h"

namespace particlecollisiontest {

using namespace particlefixture;

// Adds a small effect called child to the package and caches it, so that the modules under test
// can start it by name. The two helpers build the modules that most of these tests combine.
class ParticleChildren : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        addPackageEffect("child", qnbBytes());
        FastString error;
        CStrList warnings;
        // The effect must be in the package before it is cached. A failure here stops the set-up,
        // as the tests below depend on child being startable.
        ASSERT_TRUE(gQuintara->cacheEffect("child", error, warnings));
    }
    CMetaEffectModule* meta(float startPercent, bool attach)
    {
        auto* m = new CMetaEffectModule;
        m->effectName = "child";
        // Module parameters refer to variables and not to plain numbers, so the value is wrapped
        // as a constant by the fixture's k.
        m->startPercent = k.f(startPercent);
        m->attachToParticle = attach;
        return m;
    }
    CLifetimeModule* lifetime(float seconds)
    {
        auto* l = new CLifetimeModule;
        l->particleLifetime = k.f(seconds);
        return l;
    }
};

TEST_F(ParticleChildren, AtOneHundredPercentTheChildStartsAtTheParticlesDeath)
{
    // With a lifetime of 1 s, the step to 0.5 s brings the particle to 50 percent and starts
    // nothing. The step to 1 s reaches 100 percent and the death at the same moment, and the child
    // must still start.
    CParticleRig rig({meta(100, true), lifetime(1)});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.position(0) = CVector(3, 0, 0);
    rig.step(0.5f);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    rig.step(0.5f);
    EXPECT_EQ(0, rig.count());
    ASSERT_EQ(1, gQuintara->getInstanceCount());
    // Started and released at once: it plays out by itself.
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
}

TEST_F(ParticleChildren, AnAttachedChildFollowsItsParticleUntilItDies)
{
    // The child starts at 0 percent, which is the first step. The probe module is there for the
    // velocity that the test sets by hand.
    CParticleRig rig({meta(0, true), lifetime(1), new CProbeModule({ePA_velocity})});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.velocity(0) = CVector(2, 0, 0);
    rig.step(0.25f);
    const int handle = rig.at<int>(0, ePA_childEffectHandle);
    ASSERT_NE(0, handle);
    CEffectInstance* child = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, child);
    // At 2 units per second a step of 0.25 s moves the particle to x 0.5. The child is already
    // there after the same step, so it is placed from the moved position and does not lag a frame.
    EXPECT_TRUE(near3(CVector(0.5f, 0, 0), child->position));
    rig.step(0.25f);
    // An unchanged handle shows that the running child was moved along and not replaced by a new
    // one.
    EXPECT_EQ(handle, rig.at<int>(0, ePA_childEffectHandle));
    EXPECT_TRUE(near3(CVector(1, 0, 0), child->position));
    rig.step(0.5f);
    EXPECT_EQ(0, rig.count());
    // The particle is gone by now, so the child is read through the pointer kept from before.
    EXPECT_EQ(eEffectInstance_Released, child->state);
}

TEST_F(ParticleChildren, ADetachedChildIsPlacedOnce)
{
    CParticleRig rig({meta(0, false), lifetime(1), new CProbeModule({ePA_velocity})});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.velocity(0) = CVector(2, 0, 0);
    rig.step(0.25f);
    CEffectInstance* child = gQuintara->resolve(rig.at<int>(0, ePA_childEffectHandle));
    ASSERT_NE(nullptr, child);
    rig.step(0.25f);
    // The particle has moved on to x 1 by now, while the child stays at 0.5, where it was started.
    EXPECT_TRUE(near3(CVector(0.5f, 0, 0), child->position));
    rig.step(0.5f);
    // The particle has reached its lifetime here, but a detached child is not released with it.
    EXPECT_NE(eEffectInstance_Released, child->state);
}

TEST_F(ParticleChildren, WithoutALifetimeTheNormalisedAgeIsZero)
{
    // Five seconds do not bring this particle to 50 percent, because there is no lifetime to
    // measure its age against. A start at 0 percent is met at once, as the second rig shows.
    CParticleRig late({meta(50, true)});
    ASSERT_TRUE(late.start());
    late.add();
    for (int i = 0; i < 5; ++i)
        late.step(1.0f);
    EXPECT_EQ(0, late.at<int>(0, ePA_childEffectHandle));
    CParticleRig early({meta(0, true)});
    ASSERT_TRUE(early.start());
    early.add();
    early.step(1.0f);
    EXPECT_NE(0, early.at<int>(0, ePA_childEffectHandle));
}

TEST_F(ParticleChildren, EndingTheInstanceReleasesAttachedChildren)
{
    // Kept outside the block, since the particle that stores the handle goes away with the rig.
    int handle = 0;
    {
        CParticleRig rig({meta(0, true)});
        ASSERT_TRUE(rig.start());
        rig.add();
        rig.step(0.1f);
        handle = rig.at<int>(0, ePA_childEffectHandle);
        ASSERT_NE(0, handle);
    }
    // The rig has been destroyed, yet the handle still resolves: the child is released, not
    // deleted on the spot.
    ASSERT_NE(nullptr, gQuintara->resolve(handle));
    EXPECT_EQ(eEffectInstance_Released, gQuintara->resolve(handle)->state);
}

// An effect whose particles start the effect itself as their children
// caches once and runs until the pool is full, without recursing.
TEST_F(ParticleChildren, AnEffectThatNamesItselfAsItsChild)
{
    // The meta-effect line names the same effect that this source is cached under, which closes
    // the loop.
    const char* const lines[] = {
        "variable float-constant 50",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module meta-effect \"itself\" zero-float 1 frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("itself", lines));
    ASSERT_NE(0, gQuintara->startEffect("itself", 0, true));
    for (int i = 0; i < 10; ++i)
        gQuintara->process(0.1f, 0);
    // The first argument is the lower bound: at least the started effect and one child of it must
    // be running.
    EXPECT_LE(2, gQuintara->getInstanceCount());
}

// Clearing every instance of an effect whose particles start it again, as
// children and as contact effects, with a prerun that gives each new
// instance particles at once: the particles that die with an instance start
// nothing, the clearing ends with no instance, and afterwards effects start
// again.
TEST_F(ParticleChildren, ClearingAnEffectThatRestartsItselfAsItsParticlesDieEndsWithNone)
{
    // The name again appears twice, in the meta-effect and as the contact effect of the collision
    // plane, so a particle has two ways to start a new instance.
    const char* const lines[] = {
        "prerun 0.05",
        "variable float-constant 20",
        "variable float-range 0.2 0.6",
        "variable vector-range -1,2,-1 0,-2,1",
        "frame effect",
        "module particle-system 0 0 1 60 0 1 frame 0 children 1 2 3 4 5",
        "module emitter 0 one-float one-float 1 0 1 0 0 frame 0 shape cone 0 0 1 2 1",
        "module lifetime 1 frame 0",
        "module initial-velocity 2 frame 0",
        "module meta-effect \"again\" 1 1 frame 0",
        "module collision-plane 0 0.2 1 0 0 65280 256 one-float 1 one-float 40 \"again\" frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("again", lines));
    ASSERT_NE(0, gQuintara->startEffect("again", 0, true));
    for (int i = 0; i < 10; ++i)
        gQuintara->process(1.0f / 30, 0);
    // Checks that the effect has really multiplied before the clearing; with a single instance the
    // test would prove little.
    EXPECT_LE(2, gQuintara->getInstanceCount());
    gQuintara->resetEffectInstances();
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    // Whatever holds back new starts during the clearing must be lifted afterwards, or no effect
    // could start again.
    EXPECT_NE(0, gQuintara->startEffect("again", 0, true));
}

// --- collision planes ----------------------------------------------------------

class ParticlePlanes : public ParticleChildren {
protected:
    // A plane through the origin facing +z (the world frame), radius 1.
    CCollisionPlaneModule* plane()
    {
        auto* p = new CCollisionPlaneModule;
        // Turns off taking the radius from the particle's size, so contact depends on the fixed
        // radius: a centre at z 0.5 touches, one at 1.5 does not.
        p->radiusFromSize = 0;
        p->radius = 1;
        return p;
    }
};

TEST_F(ParticlePlanes, ABounceTurnsTheVelocityOfATouchingParticle)
{
    // The incoming velocity is (1, 0, -2). A single bounce of 0.5 turns -2 into 2 and halves both
    // parts, giving (0.5, 0, 1). With separate factors, 1 and 0 give (0, 0, 2). The factors -3 and
    // 2 give (2, 0, 0), and a bounce of -1 gives zero, since a negative factor counts as 0 and
    // does not drive the particle into the plane.
    struct Case {
        bool separate;
        float bounce, normal, tangent;
        CVector after;
    } cases[] = {
        {false, 0.5f, 1, 1, CVector(0.5f, 0, 1)},
        {true, 1, 1, 0, CVector(0, 0, 2)},
        {true, 1, -3, 2, CVector(2, 0, 0)},
        {false, -1, 1, 1, CVector(0, 0, 0)},
    };
    for (const Case& c : cases) {
        auto* p = plane();
        p->separateBounce = c.separate;
        p->bounce = k.f(c.bounce);
        p->normalBounce = k.f(c.normal);
        p->tangentBounce = k.f(c.tangent);
        CParticleRig rig({p});
        ASSERT_TRUE(rig.start());
        rig.add();
        rig.position(0) = CVector(4, 5, 0.5f);
        rig.velocity(0) = CVector(1, 0, -2);
        rig.add();
        rig.position(1) = CVector(0, 0, 1.5f);
        rig.velocity(1) = CVector(1, 0, -2);
        // A step of no time moves nothing, so every change seen below comes from the contact
        // itself.
        rig.step(0);
        EXPECT_TRUE(near3(c.after, rig.velocity(0))) << c.bounce << " " << c.normal << " " << c.tangent;
        // The particle is also lifted out of the plane, from z 0.5 to its radius of 1, with x and
        // y left alone.
        EXPECT_TRUE(near3(CVector(4, 5, 1), rig.position(0)));
        EXPECT_TRUE(near3(CVector(1, 0, -2), rig.velocity(1)));  // not touching
    }
}

TEST_F(ParticlePlanes, ScatterKeepsTheSpeedAndNeverPointsIntoThePlane)
{
    auto* p = plane();
    p->scatter = 100;
    CParticleRig rig({p});
    ASSERT_TRUE(rig.start());
    // Scattering is random, so many particles are tried with the same velocity (1, 2, -2), whose
    // length is 3.
    for (int i = 0; i < 200; ++i) {
        rig.add();
        rig.position(i) = CVector(0, 0, 0);
        rig.velocity(i) = CVector(1, 2, -2);
    }
    rig.step(0);
    for (int i = 0; i < 200; ++i) {
        const CVector& v = rig.velocity(i);
        EXPECT_GE(v.z, 0.0f) << i;
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A particle may also come out with no speed at all; any other result must keep the full
        // 3.
        if (speed != 0) {
            EXPECT_NEAR(3.0f, speed, 1e-3f) << i;
        }
    }
}

TEST_F(ParticlePlanes, KillOnContactRemovesTouchingParticlesAndStartsContactEffects)
{
    // The instance count covers the whole effect system, so the run that expects 0 comes before
    // the one that leaves 3 behind.
    for (bool withEffect : {false, true}) {
        auto* p = plane();
        p->killOnContact = true;
        if (withEffect)
            p->contactEffect = "child";
        CParticleRig rig({p});
        ASSERT_TRUE(rig.start());
        // With radius 1 the heights 0.5, 1 and -2 touch. Exactly one radius away counts as
        // contact, and so does a place behind the plane. Only 3 is clear of it.
        const float heights[] = {0.5f, 3, 1, -2};
        for (float z : heights) {
            rig.add();
            rig.position(rig.count() - 1) = CVector(0, 0, z);
            rig.velocity(rig.count() - 1) = CVector(1, 0, 0);
        }
        rig.step(0);
        ASSERT_EQ(1, rig.count()) << withEffect;
        // The survivor was added second but is now at index 0, so indices taken before a step do
        // not hold after particles have died.
        EXPECT_EQ(3.0f, rig.position(0).z);
        EXPECT_EQ(withEffect ? 3 : 0, gQuintara->getInstanceCount());
    }
}

TEST_F(ParticlePlanes, AParticleRestingOnThePlaneStartsAContactEffectEveryFrame)
{
    auto* p = plane();
    p->contactEffect = "child";
    p->bounce = k.f(0);
    CParticleRig rig({p});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.step(0.1f);
    rig.step(0.1f);
    // In the first test of this file one call of gQuintara->process ended such a child. Here only
    // the rig is stepped, so the effects of both frames are still counted.
    EXPECT_EQ(2, gQuintara->getInstanceCount());
}

TEST_F(ParticlePlanes, AGroundPlaneWithoutGroundDoesNothing)
{
    auto* p = plane();
    p->groundPlane = true;
    p->killOnContact = true;
    CParticleRig rig({p});
    ASSERT_TRUE(rig.start());
    rig.add();
    // This place would touch the fixture's plane through the origin, as its z is 0, and would also
    // lie below a ground at height 0. Surviving shows that neither stands in for the missing
    // ground.
    rig.position(0) = CVector(0, -50, 0);
    rig.step(0.1f);
    EXPECT_EQ(1, rig.count());
}

}  // namespace particlecollisiontest
