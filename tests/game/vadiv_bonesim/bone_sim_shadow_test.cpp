// The shadow model of a soft-bodied actor placed by a level, through the
// game brought up on a copy of the demo disc: while the soft body moves, a
// shadow on the main model's skeleton, or on a smaller one, takes the main
// model's pose; a shadow whose skeleton has more bones than the main
// model's keeps its own pose (the main pose has too few bones to give).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/actors/bone_sim_actor.h"
#include "engine/anim/pose.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/physics/physics.h"
#include "game/vadiv/game.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/sbs_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

// Bones of the tall rig: more than the demo dancer's skeleton has.
const int kTallRigBones = 40;

class BoneSimShadow : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("bonesimshadow", "skeletal/dancer.skb"))
            return;
        // The tall model: the small test model on the spine rig grown to
        // kTallRigBones bones.
        CSkbBuilder tallRig = spineRig();
        while (int(tallRig.bones.size()) < kTallRigBones)
            tallRig.addBone("extra" + HostString(std::to_string(tallRig.bones.size()).c_str()), 0);
        CBfmBuilder tall = smallBfm();
        tall.skeleton = "tall.skb";
        tall.bones.resize(kTallRigBones);
        // Three soft-bodied dancers apart from each other, each with its
        // shadow on another model.
        const std::string shadowed =
            CLevelBuilder()
                .version(19)
                .actor("Same", "CBoneSimActor",
                       {{"modelInstance", "dancer.bfm"}, {"shadowModelInstance", "dancer.bfm"}, {"pos", "0, 3, 0"}})
                .actor("Smaller", "CBoneSimActor",
                       {{"modelInstance", "dancer.bfm"},
                        {"shadowModelInstance", "placeholder.bfm"},
                        {"pos", "20, 3, 0"}})
                .actor("Bigger", "CBoneSimActor",
                       {{"modelInstance", "dancer.bfm"}, {"shadowModelInstance", "tall.bfm"}, {"pos", "40, 3, 0"}})
                .build();
        SSbsBoneDesc bones[2];
        bones[0].name = "hips";
        bones[1].name = "spine";
        const bool written = writeHostFile(disc + "/skeletal/tall.skb", tallRig.build()) &&
                             writeHostFile(disc + "/skeletal/tall.bfm", tall.build()) &&
                             writeHostFile(disc + "/skeletal/dancer.sbs", buildSbs(13, {bones[0], bones[1]})) &&
                             writeHostFile(disc + "/world/Shadowed.lvl", shadowed) &&
                             writeHostFile(disc + "/world/Shadowed.vesko", veskoInitOnlyProgram("Shadowed")) &&
                             writeHostFile(disc + "/world/global.vesko", veskoInitOnlyProgram("global"));
        if (!written) {
            disc.clear();
            return;
        }
        startGame();
    }
};

std::vector<SPoseBone> poseOf(const CDeformableModelInstance& instance, int bones)
{
    const SPoseBone* pose = instance.getPosePtr();
    return pose ? std::vector<SPoseBone>(pose, pose + bones) : std::vector<SPoseBone>();
}

bool samePose(const std::vector<SPoseBone>& a, const std::vector<SPoseBone>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SPoseBone)) == 0;
}

TEST_F(BoneSimShadow, TheShadowTakesTheMainPoseUnlessItsSkeletonHasMoreBones)
{
    ASSERT_TRUE(prepare("Shadowed.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    struct SCase {
        const char* actor;
        int shadowBonesVsMain;  // sign of the shadow's bone count minus the main model's
        bool follows;
    } const cases[] = {
        {"Same", 0, true},
        {"Smaller", -1, true},
        {"Bigger", 1, false},
    };
    std::vector<CBoneSimActor*> actors;
    std::vector<std::vector<SPoseBone>> shadowBefore, mainBefore;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.actor);
        CBoneSimActor* actor = static_cast<CBoneSimActor*>(gGame.findActorByName(c.actor));
        ASSERT_NE(actor, nullptr);
        ASSERT_NE(actor->getSoftBodySim(), nullptr);
        CDeformableModelInstance& main = actor->modelInstance;
        CDeformableModelInstance& shadow = actor->shadowModelInstance;
        ASSERT_NE(shadow.getModelPtr(), nullptr);
        ASSERT_NE(shadow.getPosePtr(), nullptr);
        const int difference = shadow.getBoneCount() - main.getBoneCount();
        ASSERT_EQ((difference > 0) - (difference < 0), c.shadowBonesVsMain)
            << shadow.getBoneCount() << " shadow bones, " << main.getBoneCount() << " main bones";
        actors.push_back(actor);
        shadowBefore.push_back(poseOf(shadow, shadow.getBoneCount()));
        mainBefore.push_back(poseOf(main, main.getBoneCount()));
        actor->startProcessing();
    }

    // The soft bodies fall for a third of a second.
    for (int frame = 0; frame < 10; ++frame) {
        for (CBoneSimActor* actor : actors)
            actor->process(1.0f / 30.0f);
        gPhysics->process(1.0f / 30.0f, kPhysicsSubSteps);
    }

    for (size_t i = 0; i < actors.size(); ++i) {
        const SCase& c = cases[i];
        SCOPED_TRACE(c.actor);
        CDeformableModelInstance& main = actors[i]->modelInstance;
        CDeformableModelInstance& shadow = actors[i]->shadowModelInstance;
        EXPECT_FALSE(samePose(poseOf(main, main.getBoneCount()), mainBefore[i])) << "the soft body did not move";
        if (c.follows) {
            EXPECT_TRUE(samePose(poseOf(shadow, shadow.getBoneCount()), poseOf(main, shadow.getBoneCount())));
        } else {
            EXPECT_TRUE(samePose(poseOf(shadow, shadow.getBoneCount()), shadowBefore[i]));
        }
        actors[i]->stopProcessing(eStopProcessingReason_Disabled);
    }
}

}  // namespace
