// Model instances used the way the game uses them, over many frames: a
// level's chunks feeding the caches, dancers playing and switching while the
// caches are reset, instances dropped or re-modelled in mid-tween, and a
// second level after a shut-down.
#include <memory>
#include <vector>

#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/file/file_test_disc.h"

namespace {

int freeTweenPoses()
{
    int n = 0;
    for (const CTweenPoseHeap::Node* node = gTweenPoseHeap.freeList; node; node = node->next) ++n;
    return n;
}

constexpr float kFrameTime = 1.0f / 60.0f;

// One frame of an owner: advance, read and clear the root motion, pose.
CVector stepFrame(CDeformableModelInstance& instance)
{
    instance.advance(kFrameTime);
    const CVector moved = instance.getMovement();
    instance.resetMovement();
    instance.poseToAnimation();
    ++gFrameNumber;
    return moved;
}

// Several dancers switching animations with snapshots every few frames; one
// is dropped and one re-modelled in mid-tween. The shared snapshot pool must
// be whole again once every tween is over or gone.
TEST(InstanceFlow, DancersSwitchingForManyFramesGiveEverySnapshotBack)
{
    ASSERT_EQ(kTweenPoseHeapSize, freeTweenPoses());
    CInstanceRig rig;
    rig.load();
    std::vector<std::unique_ptr<CDeformableModelInstance>> dancers;
    for (int i = 0; i < 12; ++i) {
        dancers.emplace_back(new CDeformableModelInstance);
        dancers.back()->setModelPtr(&rig.model);
    }
    const int moves[] = {kWalk, kPose10, kPose20, kOne};
    for (int frame = 0; frame < 240; ++frame) {
        for (size_t d = 0; d < dancers.size(); ++d) {
            CDeformableModelInstance* dancer = dancers[d].get();
            if (!dancer) continue;
            if ((frame + int(d)) % 7 == 0) {
                CAnimInfo request = animRequest(moves[(frame / 7 + d) % 4], 0.2f);
                request.prevPoseMode = ePrevTweenPose_Always;
                dancer->setAnimation(request);
            }
            stepFrame(*dancer);
            for (int b = 0; b < dancer->getBoneCount(); ++b)
                ASSERT_TRUE(std::isfinite(dancer->getPosePtr()[b].translation.x)) << frame << " " << d;
        }
        // Every buffer is either free or held by exactly one channel.
        int held = 0;
        for (auto& dancer : dancers)
            for (int ch = 0; dancer && ch < kMaxBlendChannels; ++ch)
                if (dancer->channels[ch].snapshot()) ++held;
        ASSERT_EQ(kTweenPoseHeapSize, held + freeTweenPoses()) << frame;
        if (frame == 100) dancers[3].reset();
        if (frame == 150) dancers[5]->setModelPtr(&rig.model);
    }
    // Let every tween run out.
    for (int frame = 0; frame < 60; ++frame)
        for (auto& dancer : dancers)
            if (dancer) stepFrame(*dancer);
    EXPECT_EQ(kTweenPoseHeapSize, freeTweenPoses());
    dancers.clear();
    EXPECT_EQ(kTweenPoseHeapSize, freeTweenPoses());
}

// A walk left looping for ten seconds at 60 frames a second: every frame
// moves the root by half a frame's motion, loops lose nothing, and the hips
// follow the frame.
TEST(InstanceFlow, ALoopingWalkMovesSteadilyForTenSeconds)
{
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance dancer;
    dancer.setModelPtr(&rig.model);
    dancer.setAnimation(kWalk, 0.0f, 0.0f, 0);
    float total = 0.0f;
    for (int frame = 1; frame <= 600; ++frame) {
        const CVector moved = stepFrame(dancer);
        ASSERT_NEAR(0.5f, moved.z, 1e-3f) << frame;
        total += moved.z;
        const float at = dancer.channels[0].frame;
        ASSERT_GE(at, 0.0f);
        ASSERT_LE(at, 60.0f);
        ASSERT_NEAR(at, dancer.getPosePtr()[kHipsBone].translation.x, 1e-3f) << frame;
    }
    EXPECT_NEAR(300.0f, total, 0.05f);
}

// A pose edited by hand between frames and the next frame's pose: queries
// and the bounding box always follow the latest pose.
TEST(InstanceFlow, QueriesFollowThePoseAcrossEditsAndFrames)
{
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance dancer;
    dancer.setModelPtr(&rig.model);
    dancer.setAnimation(kPose10, 0.0f, 0.0f, 0);
    for (int frame = 0; frame < 3; ++frame) {
        stepFrame(dancer);
        // The head sits under the hips: it moves with them.
        const CVector head = dancer.getBoneOrgInBodySpace(3);
        const CVector hips = dancer.getBoneOrgInBodySpace(kHipsBone);
        EXPECT_NEAR(10.0f, hips.x, 1e-4f);
        // A hand edit of the hips moves the head too, and the box with them.
        const CBoundingBox3D before = dancer.getGoodBoundingBox();
        dancer.setBoneOrgInBodySpace(kHipsBone, hips + CVector(5, 0, 0));
        EXPECT_NEAR(head.x + 5.0f, dancer.getBoneOrgInBodySpace(3).x, 1e-4f);
        const CBoundingBox3D after = dancer.getGoodBoundingBox();
        EXPECT_NEAR(before.max.x + 5.0f, after.max.x, 1e-3f);
        // The next frame's pose puts it back.
    }
    stepFrame(dancer);
    EXPECT_NEAR(10.0f, dancer.getBoneOrgInBodySpace(kHipsBone).x, 1e-4f);
}

// Whatever mix of pose edits, channel poses, box updates and frames comes
// first, every bone matrix a query returns is the one the whole pose gives.
TEST(InstanceFlow, LazyMatricesNeverGoStaleAcrossAMixOfEditsAndFrames)
{
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance dancer;
    dancer.setModelPtr(&rig.model);
    const int upper = dancer.addChannel(1.0f, 2, "Upper", eChannelType_Replace);
    ASSERT_GT(upper, 0);
    CBoneSet legs;
    legs.reset(&rig.skeleton, 4, 1.0f);
    SPoseBone other[MAX_BONES];
    dancer.setAnimation(kWalk, 0.0f, 0.0f, 0);
    dancer.setAnimation(kPose20, 0.0f, 0.0f, upper);
    stepFrame(dancer);
    dancer.getPose(other);
    for (int b = 0; b < dancer.getBoneCount(); ++b) other[b].translation = other[b].translation + CVector(0.5f, 0, 0);

    unsigned seed = 7;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(n));
    };
    const int bones = dancer.getBoneCount();
    for (int op = 0; op < 400; ++op) {
        const int bone = next(bones);
        const float v = 0.1f * float(next(20));
        switch (next(9)) {
            case 0: dancer.setBoneOrientInParentBoneSpace(bone, euler2quat_L2P(CEulerAngles(v, 0, 0))); break;
            case 1: dancer.setBoneOrientInBodySpace(bone, euler2quat_L2P(CEulerAngles(0, v, 0))); break;
            case 2: dancer.setBoneScale(bone, CVector(1 + v, 1, 1)); break;
            case 3: dancer.setBoneOrgInBodySpace(bone, CVector(v, 1, 2)); break;
            case 4: dancer.tweenToPose(other, 0.5f, &legs); break;
            case 5: dancer.setPose(other, nullptr); break;
            case 6: dancer.getGoodBoundingBox(); break;
            case 7: stepFrame(dancer); break;
            default: dancer.getOneMatrix(bone); break;
        }
        CXForm expected[MAX_BONES];
        SPoseBone pose[MAX_BONES];
        dancer.getPose(pose);
        rig.skeleton.computeMatricesForPose(expected, pose);
        const int asked = next(bones);
        const CXForm& got = dancer.getOneMatrix(asked);
        // Bone matrices are affine: the last column is not part of them.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(expected[asked].m[r][c], got.m[r][c], 1e-3f) << "op " << op << " bone " << asked;
    }
}

}  // namespace
