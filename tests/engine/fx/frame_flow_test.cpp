// Flows over several frames where frames, the camera, variables or modules
// change part-way: emitters that ride a moved effect or the camera, a rate
// that changes with the effect's age, and an emitter switched off and on.
#include "engine/fx/particle_emitters.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/ref_frame.h"
#include "tests/engine/fx/particle_fixture.h"

namespace frameflowtest {

using namespace particlefixture;

class FrameFlow : public ParticleTest {
protected:
    void TearDown() override
    {
        setQntScreenView(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
        ParticleTest::TearDown();
    }
    // Gives the rig's effect frame 0 (the effect) and frame 1, a child
    // placed at offset by position parent and turned as the world.
    CQntChildFrame* addFrames(CParticleRig& rig, CQuintaraRefFrame* positionParent, CVectorBase* offset)
    {
        auto* own = new CQntEffectFrame;
        auto* child = new CQntChildFrame;
        child->positionParent = positionParent ? positionParent : own;
        child->orientationParent = gQntWorldFrame;
        child->offset = offset;
        own->owner = child->owner = &rig.effect.frames;
        own->index = 0;
        child->index = 1;
        rig.effect.frames.frames.n(2);
        rig.effect.frames.frames[0] = own;
        rig.effect.frames.frames[1] = child;
        return child;
    }
};

// Rate 4 in frames of 0.1 s: births at 0, 0.25, 0.5; the effect jumps from
// x = 0 to x = 2 before the third frame, whose birth at 0.25 falls half-way
// through it and so half-way along the jump.
TEST_F(FrameFlow, AnEmitterInAChildFrameFollowsTheMovedEffectWithinTheFrame)
{
    auto* e = pointEmitter(k.f(4));
    CParticleRig rig({e}, false);
    e->frame = addFrames(rig, nullptr, k.v(0, 0, 2));
    rig.effect.cache();
    ASSERT_TRUE(rig.start());
    struct Step {
        float x;
        int count;
        CVector newest;
        float newestAge;
    } steps[] = {
        {0, 1, CVector(0, 0, 2), 0.1f},
        {0, 1, CVector(0, 0, 2), 0.2f},
        {2, 2, CVector(1, 0, 2), 0.05f},
        {2, 2, CVector(1, 0, 2), 0.15f},
    };
    for (const Step& s : steps) {
        rig.instance.position = CVector(s.x, 0, 0);
        rig.step(0.1f);
        ASSERT_EQ(s.count, rig.count()) << rig.instance.age;
        EXPECT_TRUE(near3(s.newest, rig.position(s.count - 1))) << rig.instance.age;
        EXPECT_NEAR(s.newestAge, rig.age(s.count - 1), 1e-5f) << rig.instance.age;
        // What was born earlier stays where it was born.
        EXPECT_TRUE(near3(CVector(0, 0, 2), rig.position(0))) << rig.instance.age;
    }
}

// A frame that hangs off the camera: a move of the camera between two frames
// is seen by the next frame's emission, also when the effect itself stands.
TEST_F(FrameFlow, AnEmitterOnTheCameraFollowsACameraMove)
{
    setQntScreenView(CVector(0, 5, 0), CEulerAngles(0, 0, 0));
    auto* e = pointEmitter(k.f(10));
    CParticleRig rig({e}, false);
    e->frame = addFrames(rig, gQntScreenFrame, k.v(0, 0, 3));
    rig.effect.cache();
    ASSERT_TRUE(rig.start());
    rig.step(0.05f);  // birth at 0 only
    ASSERT_EQ(1, rig.count());
    EXPECT_TRUE(near3(CVector(0, 5, 3), rig.position(0)));
    setQntScreenView(CVector(4, 5, 0), CEulerAngles(0, 0, 0));
    rig.step(0.1f);  // birth at 0.1: half-way into the frame, half-way along the move
    ASSERT_EQ(2, rig.count());
    EXPECT_TRUE(near3(CVector(2.0f, 5, 3), rig.position(1), 1e-3f));
    rig.step(0.1f);  // birth at 0.2, the camera at rest again
    ASSERT_EQ(3, rig.count());
    EXPECT_TRUE(near3(CVector(4, 5, 3), rig.position(2)));
}

// The rate is a curve over the effect's age: 4 per second until 0.5 s, 10
// after. Each frame uses the rate at its end and carries the time since the
// last birth, so the births stay on the new spacing from that birth on.
TEST_F(FrameFlow, ARateThatChangesWithTheAgeKeepsTheCarriedTime)
{
    auto* rate = new CFloatConstantCurve;
    rate->curve.type = 1;
    rate->curve.track.mode = 1;
    CKeyFrameControl::SKeyFrame keys[] = {{0, 4}, {0.5f, 4}, {0.5001f, 10}, {10, 10}};
    for (const auto& key : keys)
        *rate->curve.track.keys.add() = key;
    std::unique_ptr<CFloatConstantCurve> owned(rate);
    auto* e = pointEmitter(rate);
    CParticleRig rig({e});
    ASSERT_TRUE(rig.start());
    // Births at 0 and 0.25 (rate 4); then at 0.35, 0.45, 0.55 (rate 10 from
    // the frame that ends at 0.6, spaced from the birth at 0.25).
    rig.step(0.3f);
    ASSERT_EQ(2, rig.count());
    rig.step(0.3f);
    ASSERT_EQ(5, rig.count());
    const float born[] = {0, 0.25f, 0.35f, 0.45f, 0.55f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(0.6f - born[i], rig.age(i), 1e-5f) << i;
}

// An emitter switched off keeps its carried time; switched on again it goes
// on from there without making up for the frames it missed.
TEST_F(FrameFlow, AnEmitterSwitchedOffAndOnDoesNotCatchUp)
{
    auto* e = pointEmitter(k.f(10));
    CParticleRig rig({e});
    ASSERT_TRUE(rig.start());
    rig.step(0.25f);  // births at 0, 0.1, 0.2
    ASSERT_EQ(3, rig.count());
    e->enabled = false;
    for (int i = 0; i < 4; ++i)
        rig.step(0.25f);
    EXPECT_EQ(3, rig.count());
    EXPECT_NEAR(1.25f, rig.age(0), 1e-5f);  // the particles still age
    e->enabled = true;
    rig.step(0.2f);  // 0.05 carried: births 0.05 and 0.15 into the frame
    ASSERT_EQ(5, rig.count());
    EXPECT_NEAR(0.15f, rig.age(3), 1e-5f);
    EXPECT_NEAR(0.05f, rig.age(4), 1e-5f);
}

}  // namespace frameflowtest
