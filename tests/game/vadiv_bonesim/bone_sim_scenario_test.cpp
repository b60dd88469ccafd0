// A bone-simulated actor riding the camera path its level names, over
// frames, when a script deletes that path mid-way or before the ride.
#include <gtest/gtest.h>

#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/physics/physics.h"
#include "game/vadiv/game.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/sbs_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

// Loads a small level in which a soft-bodied actor names a camera path as its track, and checks
// what becomes of the ride once that track is gone. The suite's set-up writes the level, its soft
// body and its scripts to the disc copy before the game starts. rider() then prepares the level
// afresh for each test and lays the track's keys out from where the actor stands. Both tests
// remove the track through deleteActor and read followingPath afterwards, since that flag tells
// whether a ride is on.
class BoneSimRide : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("bonesimride", "skeletal/dancer.skb"))
            return;
        const std::string riding = CLevelBuilder()
                                       .version(19)
                                       .actor("Rider", "CBoneSimActor", {{"charInfoFilename", "dancer.cit"},
                                                                         {"pos", "0, 3, 0"},
                                                                         {"hCameraPath", "Track"},
                                                                         {"deleteAtEndOfPath", "0"}})
                                       .actor("Track", "CCameraPathActor", {}, true)
                                       .hero(0, "Rider")
                                       .build();
        // Two bones make 0 and 1 the bone indices a ride can be asked for; the tests use both.
        SSbsBoneDesc bones[2];
        bones[0].name = "hips";
        bones[1].name = "spine";
        const bool written = writeHostFile(disc + "/skeletal/dancer.sbs", buildSbs(13, {bones[0], bones[1]})) &&
                             writeHostFile(disc + "/world/Riding.lvl", riding) &&
                             writeHostFile(disc + "/world/Riding.vesko", veskoInitOnlyProgram("Riding")) &&
                             writeHostFile(disc + "/world/global.vesko", veskoInitOnlyProgram("global"));
        if (!written) {
            // If one write fails the disc path is emptied and the game is never started.
            disc.clear();
            return;
        }
        startGame();
    }
    // The level's rider on its track, which is given two keys a second
    // apart along +x.
    CBoneSimActor* rider(CCameraPathActor** trackOut)
    {
        EXPECT_TRUE(prepare("Riding.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
        CBoneSimActor* r = static_cast<CBoneSimActor*>(gGame.findActorByName("Rider"));
        CCameraPathActor* track = static_cast<CCameraPathActor*>(gGame.findActorByName("Track"));
        // The last condition shows that the level's hCameraPath text was resolved to the actor
        // named Track. The caller's pointer is set only after this check, so it stays null on
        // failure.
        if (!r || !track || !r->getSoftBodySim() || r->cameraPath != track) {
            ADD_FAILURE() << "the level's rider is not on its track";
            return nullptr;
        }
        track->setKeyCount(2);
        for (int i = 0; i < 2; ++i) {
            track->getKey(i)->position = r->pos + CVector(10.0f * i, 0, 0);
            track->getKey(i)->duration = 1.0f;
        }
        // The path is set up from its keys, so this comes after both are filled in.
        track->setupPath();
        *trackOut = track;
        return r;
    }
};

TEST_F(BoneSimRide, ATrackDeletedMidRideEndsTheRideAndANewRideIsRefused)
{
    CCameraPathActor* track = nullptr;
    CBoneSimActor* r = rider(&track);
    ASSERT_NE(r, nullptr);
    r->followCameraPath(0);
    ASSERT_TRUE(r->followingPath);
    // Ten frames of 1/30 s take the ride to about 0.33 s of its one second, so it cannot have
    // ended by itself.
    for (int i = 0; i < 10; ++i) {
        r->process(1.0f / 30.0f);
        gPhysics->process(1.0f / 30.0f, kPhysicsSubSteps);
    }
    EXPECT_TRUE(r->followingPath);
    // A script deletes the track half-way.
    deleteActor(track);
    EXPECT_EQ(nullptr, gGame.findActorByName("Track"));
    // One frame is enough for the actor to notice the loss. It must drop the path and still be
    // enabled, as the level sets deleteAtEndOfPath to 0.
    r->process(1.0f / 30.0f);
    EXPECT_FALSE(r->followingPath);
    EXPECT_EQ(nullptr, r->cameraPath);
    EXPECT_TRUE(r->isEnabled());
    // Without the track a new ride does not start.
    r->followCameraPath(0);
    EXPECT_FALSE(r->followingPath);
}

TEST_F(BoneSimRide, ATrackDeletedBeforeTheRideIsNotRidden)
{
    CCameraPathActor* track = nullptr;
    CBoneSimActor* r = rider(&track);
    ASSERT_NE(r, nullptr);
    deleteActor(track);
    // Bone 1 exists in the soft body, so the refusal comes from the missing track and not from the
    // index.
    r->followCameraPath(1);
    EXPECT_FALSE(r->followingPath);
    r->process(1.0f / 30.0f);
    EXPECT_FALSE(r->followingPath);
}

}  // namespace
