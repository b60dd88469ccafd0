// Streamed cinematics whose actors go away under them: an actor deleted
// while its cinematic plays or is cued, the level unloaded while a
// cinematic plays or is cued without the level loop stopping it first, the
// next level playing the same cinematic with its own actor, and a second
// start-up of the stream memory in the middle of a play. The cinematic lets
// go of an actor that is gone and plays on with what is left.
#include "tests/engine/anim/cinemat_playback_fixture.h"

#include "engine/game/gamebase_systems.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"

#include <algorithm>

namespace streaming_cinemat_actor_flow_test {

using namespace cinemat_playback;

// One game frame: the clock after the script tick, the frame after posing.
void runFrames(int frames)
{
    for (int i = 0; i < frames; ++i) {
        processStreamingCinemats(1.0f / 30.0f);
        applyStreamingCinemats();
    }
}

// The moving camera with two actors: "Dancer" walks along y (1 a frame)
// and "Partner" along z (2 a frame).
CCinematBuilder duet(int frames)
{
    CCinematBuilder b = movingCamera(frames);
    b.elements.push_back({"Dancer", {}});
    b.elements.push_back({"Partner", {}});
    for (int f = 0; f < frames; ++f) {
        b.frames[f].elements.resize(3);
        b.frames[f].elements[1].root.y = float(f);
        b.frames[f].elements[2].root.z = 2.0f * float(f);
    }
    return b;
}

class ActorFlow : public CinematPlayback {
protected:
    void SetUp() override
    {
        CinematPlayback::SetUp();
        CLevelName::set("stage");
        dancer = addActor("Dancer");
        partner = addActor("Partner");
        addFile("cinemats/duet.cinemat", duet(61).build());
        mountDisc();
        duo = cached("duet");
        ASSERT_NE(duo, nullptr);
        gRenderView->zoom = 50.0f;
    }

    // Deletes the actor the way the game deletes one (deleteActor); the
    // fixture no longer owns it.
    void deleteOne(CCinematActor* a)
    {
        actors.erase(std::remove(actors.begin(), actors.end(), a), actors.end());
        deleteActor(a);
    }

    // The game base unloads the level: every listed actor is deleted.
    void unloadLevel()
    {
        actors.clear();
        gGame.CGameBase::unloadLevel();
    }

    // The camera, the zoom, the rooms and the stream memory are given back.
    void expectAllGivenBack()
    {
        EXPECT_FALSE(gRenderView->cinematicCamera);
        EXPECT_FLOAT_EQ(gRenderView->zoom, 50.0f);
        EXPECT_EQ(gRenderView->zoomMethod, 0);
        EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0);
    }

    void cueAndPlay()
    {
        cueStreamingCinemat("duet.cinemat", 0);
        playStreamingCinemat("duet.cinemat", -1);
        ASSERT_EQ(scriptError(), "");
        ASSERT_TRUE(duo->isPlaying());
    }

    CCinematActor* dancer = nullptr;
    CCinematActor* partner = nullptr;
    CStreamingCinemat* duo = nullptr;
};

// The game's cache reset and loop stop, as its start-up installs them, for
// the game base's unload; what was installed before comes back after.
struct SInstalledCinemats {
    SInstalledCinemats() { installStreamingCinemats(); }
    ~SInstalledCinemats()
    {
        gGameBaseSystems.packageHandlers[eGamePackageHandler_cin] = savedHandler;
        gGameLoopSystems.stopStreamingCinemats = savedStop;
        gLevelPrepSystems.resetStreamingCinematCache = savedReset;
    }
    const PackageLoadHandler savedHandler = gGameBaseSystems.packageHandlers[eGamePackageHandler_cin];
    const decltype(gGameLoopSystems.stopStreamingCinemats) savedStop = gGameLoopSystems.stopStreamingCinemats;
    const decltype(gLevelPrepSystems.resetStreamingCinematCache) savedReset =
        gLevelPrepSystems.resetStreamingCinematCache;
};

// A dancer deleted in the middle of the play: the frames go on placing the
// camera and the partner, nothing reaches the deleted dancer, the cinematic
// ends on its clock and gives the partner and the view back.
TEST_F(ActorFlow, AnActorDeletedMidPlayIsLetGo)
{
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    runFrames(10);
    ASSERT_NEAR(dancer->pos.y, 10.0f, 1e-3f);
    ASSERT_TRUE(partner->actorFlags & kActorFlagCinematControl);

    deleteOne(dancer);
    runFrames(10);
    EXPECT_NEAR(partner->pos.z, 40.0f, 1e-3f);
    EXPECT_NEAR(gRenderView->position.x, 10.0f, 1e-3f);
    EXPECT_EQ(partner->applied, 20);

    runFrames(60);
    EXPECT_EQ(duo->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(partner->actorFlags & kActorFlagCinematControl);
    expectAllGivenBack();

    // Played again in the same level: the dancer stays out of it.
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    runFrames(5);
    EXPECT_NEAR(partner->pos.z, 10.0f, 1e-3f);
    stopStreamingCinemats();
    expectAllGivenBack();
}

// Deleted between the cue and the play: play takes only the partner.
TEST_F(ActorFlow, AnActorDeletedWhileCuedIsNotTaken)
{
    cueStreamingCinemat("duet.cinemat", 0);
    deleteOne(dancer);
    playStreamingCinemat("duet.cinemat", -1);
    ASSERT_EQ(scriptError(), "");
    ASSERT_TRUE(duo->isPlaying());
    EXPECT_TRUE(partner->actorFlags & kActorFlagCinematControl);
    runFrames(3);
    EXPECT_NEAR(partner->pos.z, 6.0f, 1e-3f);
    runFrames(60);
    EXPECT_EQ(duo->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(partner->actorFlags & kActorFlagCinematControl);
    expectAllGivenBack();
}

// An actor deleted while its cinematic sits idle in the cache, an unrelated
// actor made in its place, and another of the same name made later: the
// next cue takes the new one and leaves the unrelated one alone.
TEST_F(ActorFlow, AnActorRemadeUnderTheSameNameIsTakenAtTheNextCue)
{
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    runFrames(70);
    ASSERT_EQ(duo->getState(), CStreamingCinemat::eState_Idle);

    deleteOne(dancer);
    CCinematActor* stagehand = addActor("Stagehand");
    CCinematActor* again = addActor("Dancer");
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    runFrames(4);
    EXPECT_NEAR(again->pos.y, 4.0f, 1e-3f);
    EXPECT_TRUE(again->actorFlags & kActorFlagCinematControl);
    EXPECT_FLOAT_EQ(stagehand->pos.y, 0.0f);
    EXPECT_FALSE(stagehand->actorFlags & kActorFlagCinematControl);
    EXPECT_EQ(stagehand->applied, 0);
    stopStreamingCinemats();
    EXPECT_FALSE(again->actorFlags & kActorFlagCinematControl);
    expectAllGivenBack();
}

// The level unloaded while the cinematic plays or is cued, without the
// level loop stopping it first: the actors are deleted before the cache is
// reset, and the reset still gives everything back.
TEST_F(ActorFlow, TheLevelUnloadedUnderACinematicGivesEverythingBack)
{
    SInstalledCinemats installed;
    struct SCase {
        const char* name;
        bool play;
    };
    for (const SCase& c : {SCase{"playing", true}, SCase{"cued", false}}) {
        SCOPED_TRACE(c.name);
        if (!findStreamingCinemat("duet.cinemat")) {
            CLevelName::set("stage");
            dancer = addActor("Dancer");
            partner = addActor("Partner");
            duo = cached("duet");
            ASSERT_NE(duo, nullptr);
        }
        if (c.play) {
            ASSERT_NO_FATAL_FAILURE(cueAndPlay());
            runFrames(10);
        } else {
            cueStreamingCinemat("duet.cinemat", 0);
        }
        unloadLevel();
        EXPECT_EQ(gStreamingCinematCount, 0);
        EXPECT_EQ(gGame.getFirstActor(), nullptr);
        expectAllGivenBack();
    }
}

// The level unloaded mid-play and loaded again (a restart): the same
// cinematic, cached anew, drives the new level's actors and ends cleanly.
TEST_F(ActorFlow, TheNextLevelPlaysTheCinematicWithItsOwnActors)
{
    SInstalledCinemats installed;
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    runFrames(10);
    unloadLevel();

    CLevelName::set("stage");
    dancer = addActor("Dancer");
    partner = addActor("Partner");
    duo = cached("duet");
    ASSERT_NE(duo, nullptr);
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    runFrames(5);
    EXPECT_NEAR(dancer->pos.y, 5.0f, 1e-3f);
    EXPECT_NEAR(partner->pos.z, 10.0f, 1e-3f);
    runFrames(60);
    EXPECT_EQ(duo->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(dancer->actorFlags & kActorFlagCinematControl);
    expectAllGivenBack();
}

// The stream memory shut down in the middle of a play and set up again with
// a fresh script machine (a second start-up in the same process): the play
// ends and gives its actors back, and the cinematic cues and plays from the
// new memory.
TEST_F(ActorFlow, ASecondStartUpMidPlayEndsThePlayAndPlaysAgain)
{
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    runFrames(10);
    CinematGlobals::killClass();
    EXPECT_EQ(duo->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(duo->isStreamOpen());
    EXPECT_FALSE(dancer->actorFlags & kActorFlagCinematControl);
    EXPECT_FALSE(gRenderView->cinematicCamera);

    VeskoVirtualMachine::kill();
    VeskoVirtualMachine::init();
    CinematGlobals::initClass();
    ASSERT_NO_FATAL_FAILURE(cueAndPlay());
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 1);
    runFrames(3);
    EXPECT_NEAR(dancer->pos.y, 3.0f, 1e-3f);
    runFrames(60);
    expectAllGivenBack();
}

}  // namespace streaming_cinemat_actor_flow_test
