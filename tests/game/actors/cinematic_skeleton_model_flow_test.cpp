// Cinematic skeleton models over many frames: a leader and follower played
// through long and skipped frames, stopped and synced again, their roles
// swapped; a model whose model or skeleton is missing met by scripts and
// partners; and a clothed model moved once, whose cloth must see that move
// once only.
#include "tests/game/actors/cinematic_skeleton_model_fixture.h"

#include <algorithm>
#include <vector>

#include "engine/anim/bone_sim.h"
#include "engine/anim/cloth_sim.h"
#include "game/actors/cloth_fidelity.h"
#include "tests/support/bfm_builder.h"
#include "tests/game/actors/spine_cloth.h"

namespace csmflow {

using namespace csmfix;

class CinematicSkeletonModelFlow : public CinematicSkeletonModel {
protected:
    // One game frame: the models in process-priority order.
    static void frame(std::vector<CCinematicSkeletonModel*> models, float dt)
    {
        std::stable_sort(models.begin(), models.end(), [](CCinematicSkeletonModel* a, CCinematicSkeletonModel* b) {
            return a->processPriority < b->processPriority;
        });
        for (CCinematicSkeletonModel* m : models)
            m->process(dt);
    }
};

// Played for ten seconds of frames, some of them long skips: the follower
// is at the leader's time and on its tag every frame, the time stays on
// the animation's frames. Stopped, each plays by itself; synced again, the
// follower is carried from the leader's time on.
TEST_F(CinematicSkeletonModelFlow, APairPlaysThroughSkippedFramesStopsAndSyncsAgain)
{
    CCinematicSkeletonModel* leader = ready("csm_leader");
    CCinematicSkeletonModel* follower = ready("csm_follower");
    leader->warpToEulerAngles(CVector(4, 0, 0), CEulerAngles(0, 0, 0));
    leader->processPriority = 30;
    follower->processPriority = 2;
    ASSERT_TRUE(leader->syncWith(follower, "dance"));
    const float steps[] = {1.0f / 30.0f, 1.0f / 30.0f, 0.5f, 1.0f / 60.0f, 2.5f, 1.0f / 30.0f, 7.0f};
    for (int i = 0; i < 300; ++i) {
        frame({follower, leader}, steps[i % 7]);
        ASSERT_EQ(channel0(leader).frame, channel0(follower).frame) << "frame " << i;
        ASSERT_GE(channel0(leader).frame, 0.0f);
        ASSERT_LE(channel0(leader).frame, 60.0f);
        // The tag is two feet along the leader's z axis.
        ASSERT_NEAR(4.0f, follower->pos.x, 1e-4f) << "frame " << i;
        ASSERT_NEAR(2.0f, follower->pos.z, 1e-4f) << "frame " << i;
    }

    follower->stopSync();
    EXPECT_EQ(31, follower->processPriority) << "stopped on the follower, its priority stays";
    leader->setAnimation("idle");
    for (int i = 0; i < 10; ++i)
        frame({follower, leader}, 1.0f / 30.0f);
    EXPECT_EQ(kIdle, channel0(leader).animation);
    EXPECT_EQ(kDance, channel0(follower).animation);
    EXPECT_NE(channel0(leader).frame, channel0(follower).frame);

    ASSERT_TRUE(leader->syncWith(follower, "dance"));
    for (int i = 0; i < 45; ++i) {
        frame({follower, leader}, 1.0f / 30.0f);
        ASSERT_EQ(channel0(leader).frame, channel0(follower).frame) << "frame " << i;
    }
    EXPECT_NEAR(45.0f, channel0(leader).frame, 1e-2f);
}

// A follower told to lead its own leader: the roles swap, and the pair is
// not left following each other with neither advancing.
TEST_F(CinematicSkeletonModelFlow, SwappingLeaderAndFollowerKeepsThePairPlaying)
{
    CCinematicSkeletonModel* a = ready("csm_leader");
    CCinematicSkeletonModel* b = ready("csm_leader");
    a->processPriority = 10;
    b->processPriority = 3;
    ASSERT_TRUE(a->syncWith(b, "dance"));
    frame({a, b}, 0.2f);

    ASSERT_TRUE(b->syncWith(a, "dance"));
    EXPECT_EQ(a, b->getSyncFollower());
    EXPECT_EQ(b, a->getSyncMaster());
    EXPECT_EQ(nullptr, a->getSyncFollower());
    EXPECT_EQ(nullptr, b->getSyncMaster());
    EXPECT_EQ(3, b->processPriority) << "b leads with its own priority back";
    EXPECT_EQ(4, a->processPriority);
    for (int i = 0; i < 12; ++i)
        frame({a, b}, 1.0f / 30.0f);
    EXPECT_NEAR(12.0f, channel0(b).frame, 1e-2f);
    EXPECT_EQ(channel0(b).frame, channel0(a).frame);

    // A longer loop closed by a third model ends the link that closes it.
    CCinematicSkeletonModel* c = ready("csm_leader");
    c->processPriority = 50;
    ASSERT_TRUE(a->syncWith(c, "dance"));  // b -> a -> c
    ASSERT_TRUE(c->syncWith(b, "dance"));  // c would follow a and lead b
    EXPECT_EQ(nullptr, c->getSyncMaster());
    EXPECT_EQ(c, b->getSyncMaster());
    EXPECT_EQ(b, a->getSyncMaster());
    for (int i = 0; i < 6; ++i)
        frame({a, b, c}, 1.0f / 30.0f);
    EXPECT_NEAR(6.0f, channel0(c).frame, 1e-2f);
    EXPECT_EQ(channel0(c).frame, channel0(b).frame);
    // a kept the priority it took from b's old one, so it runs before b
    // and reads b's time of the frame before.
    EXPECT_NEAR(5.0f, channel0(a).frame, 1e-2f);
}

// The caches drop what nobody uses while a pair plays (a level change
// clearing up): the playing models keep their model, skeleton and
// animation files, play on, and a model set up afterwards shares them.
TEST_F(CinematicSkeletonModelFlow, ClearingUnusedFilesMidPlayLeavesAPlayingPairItsFiles)
{
    CCinematicSkeletonModel* leader = ready("csm_leader");
    CCinematicSkeletonModel* follower = ready("csm_follower");
    ASSERT_TRUE(leader->syncWith(follower, "dance"));
    frame({leader, follower}, 0.25f);
    const CDeformableModel* model = leader->modelInstance.getModelPtr();
    for (int round = 0; round < 3; ++round) {
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
        CSkeletalAnimationFileCache::removeUnused(false);
        frame({leader, follower}, 0.25f);
    }
    EXPECT_EQ(model, leader->modelInstance.getModelPtr());
    EXPECT_NEAR(30.0f, channel0(leader).frame, 1e-2f);
    EXPECT_EQ(channel0(leader).frame, channel0(follower).frame);
    // The animation still has its frames: the hips stand where the file
    // puts them at frame 30 (x 0 -> 60 over 61 frames).
    leader->modelInstance.poseToAnimation();
    SPoseBone pose[MAX_BONES];
    leader->modelInstance.getPose(pose);
    EXPECT_NEAR(30.0f, pose[kHipsBone].translation.x, 1e-2f);

    CCinematicSkeletonModel* again = ready("csm_leader");
    EXPECT_EQ(model, again->modelInstance.getModelPtr());
    again->setAnimation("dance");
    again->process(1.0f);
    EXPECT_NEAR(30.0f, channel0(again).frame, 1e-2f);
}

// Models whose model file or skeleton is missing fail their set-up; the
// scripts and partners that still reach them change nothing and crash
// nothing, and a good model plays on.
TEST_F(CinematicSkeletonModelFlow, AModelWithoutItsModelOrSkeletonIsLeftOutOfEverySync)
{
    CBfmBuilder orphan = smallBfm();
    orphan.skeleton = "nowhere.skb";
    addFile("skeletal/csm_orphan.bfm", orphan.build());
    CCinematicSkeletonModel* good = ready("csm_leader");
    for (const char* missing : {"csm_nowhere", "csm_orphan"}) {
        CCinematicSkeletonModel* bad = make(missing);
        EXPECT_FALSE(setUp(bad)) << missing;
        EXPECT_FALSE(lastError.empty()) << missing;
        bad->setAnimation("dance");
        EXPECT_FALSE(good->syncWith(bad, "dance")) << missing;
        EXPECT_FALSE(bad->syncWith(good, "dance")) << missing;
        bad->stopSync();
        EXPECT_EQ(nullptr, good->getSyncFollower());
        EXPECT_EQ(nullptr, good->getSyncMaster());
        good->process(0.1f);
        destroy(bad);
    }
    EXPECT_GT(channel0(good).frame, 0.0f);
}

// A clothed model moved once by a script and then left standing: the cloth
// step of the next frame sees the move, and the later frames see none, so
// the cloth comes to rest as a cloth that never moved does.
TEST_F(CinematicSkeletonModelFlow, AClothedModelMovedOnceDragsItsClothOnce)
{
    CCinematicSkeletonModel* m = ready("csm_leader");
    CDeformableModelInstance spare;
    spare.setModelPtr(const_cast<CDeformableModel*>(m->modelInstance.getModelPtr()));
    CClothSim reference;
    m->clothSim = new CClothSim;
    m->clothMode = eClothFidelity_Single;
    ASSERT_NO_FATAL_FAILURE(spine_cloth::loadSpineCloth(*m->clothSim, m->modelInstance));
    ASSERT_NO_FATAL_FAILURE(spine_cloth::loadSpineCloth(reference, spare));

    const float dt = 1.0f / 30.0f;
    const CVector to(0, 0, 3);
    m->setPos(&to, nullptr);
    for (int i = 0; i < 60; ++i) {
        m->process(dt);
        // The reference stands at the model's place from the start, in the
        // model's pose.
        SPoseBone pose[MAX_BONES];
        m->modelInstance.getPose(pose);
        spare.setPose(pose, nullptr);
        reference.pump();
        CVector still(0, 0, 0);
        CVector at = m->pos;
        CMatrix rot = m->rotation;
        reference.process(dt, &spare, &still, &at, &rot, kClothGroundModelSpace);
    }
    const CVector tip = m->clothSim->getElement(0)->tip;
    const CVector expected = reference.getElement(0)->tip;
    EXPECT_NEAR(expected.x, tip.x, 1e-3f);
    EXPECT_NEAR(expected.y, tip.y, 1e-3f);
    EXPECT_NEAR(expected.z, tip.z, 1e-3f);
}

}  // namespace csmflow
