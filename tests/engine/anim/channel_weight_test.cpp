// Weights and look targets out of the ordinary: a weight that is not a
// number counts as none, so it poisons neither the pose the other channels
// built nor the root motion, and look targets at the head, behind it or at
// the ends of the float range leave the head and eyes turned by finite
// rotations.
#include <cmath>
#include <limits>
#include <string>

#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/anim/lookat_fixture.h"

namespace {

// Feeds not-a-number weights and extreme look targets through the animation calls, then reads
// channel weights, bone poses and bone matrices back. Each test binds a model and starts an
// ordinary animation first, so there is a sound pose for the odd input to spoil. The look tests
// drive a controller through activateNewLookat, updateLookat and then the rig's run, and read the
// matrices only after that run.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reads only the nine entries m[0][0] to m[2][2], so nothing else in the transform is judged.
// Infinity fails the check as well as NaN.
bool finiteRotation(const CXForm& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

TEST(ChannelWeight, NaNWeightLeavesThePoseAndRootMotionOfTheOtherChannels)
{
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
    const int upper = instance.addChannel(1.0f, -1, "upper", eChannelType_Replace);
    CAnimInfo request = animRequest(kWalk, 0.0f, upper);
    request.weight = kNaN;
    instance.setAnimation(request);
    // NaN compares unequal to everything, so this passes only if the stored weight became a real
    // zero.
    EXPECT_EQ(0.0f, instance.getChannel(upper)->weight);
    instance.advance(0.5f);
    instance.poseToAnimation();
    const SPoseBone& hips = instance.getPosePtr()[kHipsBone];
    // The pose on channel 0 puts the hips at x = 10; one NaN term in the blend would make the sum
    // NaN and fail here.
    EXPECT_FLOAT_EQ(10.0f, hips.translation.x);
    EXPECT_TRUE(std::isfinite(hips.rotation.w));
    const CVector moved = instance.getMovement();
    EXPECT_TRUE(std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z));
}

TEST(LookAtTargets, DegenerateTargetsKeepTheHeadAndEyesFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 1e30 is finite, but its square, 1e60, is beyond the float limit of about 3.4e38, so a
    // squared length in floats overflows. Straight up has x = z = 0 and so no horizontal
    // direction.
    struct SCase {
        const char* what;
        CVector target;
    } cases[] = {
        {"head origin", CVector(0, 0, 0)},
        {"behind", CVector(0, 1.8f, -100)},
        {"straight up", CVector(0, 1000, 0)},
        {"huge", CVector(1e30f, -1e30f, 1e30f)},
        {"largest float", CVector(3e38f, 3e38f, 3e38f)},
        {"infinite", CVector(inf, 0, 0)},
        {"minus infinite", CVector(0, -inf, 0)},
    };
    for (const SCase& k : cases) {
        // A new rig and controller for each target, so a bad rotation from one case cannot carry
        // into the next.
        lookat_test::CLookRig rig;
        CLookatController look;
        look.init(rig.instance);
        rig.instance.setAnimation(1, 0.0f, 0.0f, 0);
        look.activateNewLookat(CVector(0, 0, 0), 0.0f, 1.0f);
        CVector target = k.target;
        // The head's place is known only once the rig exists, so the table's zero vector is
        // replaced here.
        if (std::string(k.what) == "head origin") target = rig.instance.getBoneOrgInBodySpace(lookat_test::kHead);
        look.updateLookat(target);
        rig.run(look, 0.1f);
        for (int bone : {int(lookat_test::kNeck), int(lookat_test::kHead), int(lookat_test::kEyeL),
                         int(lookat_test::kEyeR)})
            EXPECT_TRUE(finiteRotation(rig.instance.getOneMatrix(bone))) << k.what << ", bone " << bone;
    }
}

TEST(LookAtTargets, ANaNWeightSwitchesTheLookOnWithoutTurningAnything)
{
    lookat_test::CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    rig.instance.setAnimation(1, 0.0f, 0.0f, 0);
    look.activateNewLookat(CVector(0, 0, 0), 0.0f, kNaN);
    look.updateLookat(CVector(100, 1.8f, 1));
    rig.run(look, 0.1f);
    EXPECT_EQ(0.0f, rig.instance.getChannel(rig.instance.headLookChannel)->weight);
    EXPECT_TRUE(finiteRotation(rig.instance.getOneMatrix(lookat_test::kHead)));
}

}  // namespace
