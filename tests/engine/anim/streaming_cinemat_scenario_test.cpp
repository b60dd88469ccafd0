// Streamed cinematics over many frames, two or three at a time: a script
// handing the camera from one cinematic to the next, an actor cinematic
// ending under a camera cinematic, and more cinematics cued than the stream
// memory holds.
#include "tests/engine/anim/cinemat_playback_fixture.h"

namespace {

using namespace cinemat_playback;

// One game frame: the clock after the script tick, the frame after posing.
void runCinematFrames(int frames, float dt = 1.0f / 30.0f)
{
    for (int i = 0; i < frames; ++i) {
        processStreamingCinemats(dt);
        applyStreamingCinemats();
    }
}

// A camera whose lens zooms the view to 72 instead of 36.
CCinematBuilder wideCamera(int frames)
{
    CCinematBuilder b = movingCamera(frames);
    for (SCinematBuildFrame& f : b.frames)
        f.elements[0].lens = 8192;  // 4.0
    return b;
}

// The script stops the first cinematic and plays the next one in the same
// tick; the first only ends at the next step, while the second already
// plays. The second keeps the camera to its end, and at its end the view
// gets back the zoom it had before either played.
TEST_F(CinematPlayback, AScriptHandsTheCameraFromOneCinematicToTheNext)
{
    SStandInRooms set(true);
    addFile("cinemats/first.cinemat", movingCamera(31).build());
    addFile("cinemats/second.cinemat", wideCamera(31).build());
    mountDisc();
    CStreamingCinemat* first = cached("first");
    CStreamingCinemat* second = cached("second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    gRenderView->zoom = 50.0f;
    gRenderView->zoomMethod = 0;

    cueStreamingCinemat("first.cinemat", 0);
    playStreamingCinemat("first.cinemat", -1);
    runCinematFrames(10);
    ASSERT_FLOAT_EQ(gRenderView->zoom, 36.0f);

    cueStreamingCinemat("second.cinemat", 0);
    SCinematCall stop("first.cinemat", 0, false);
    callCinematExport("void stopStreamingCinemat(string cinematName)", stop.cells);
    playStreamingCinemat("second.cinemat", -1);
    EXPECT_EQ(scriptError(), "");

    runCinematFrames(1);
    EXPECT_EQ(first->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_EQ(second->getState(), CStreamingCinemat::eState_Playing);
    EXPECT_TRUE(gRenderView->cinematicCamera) << "the second cinematic still holds the camera";
    EXPECT_EQ(gPortalSet->cinematicStreaming, 1) << "room streaming still follows the cinematic";
    EXPECT_FLOAT_EQ(gRenderView->zoom, 72.0f);
    EXPECT_EQ(gRenderView->zoomMethod, 1);

    runCinematFrames(40);
    EXPECT_EQ(second->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_EQ(gPortalSet->cinematicStreaming, 0);
    EXPECT_FLOAT_EQ(gRenderView->zoom, 50.0f) << "the zoom found before the first cinematic comes back";
    EXPECT_EQ(gRenderView->zoomMethod, 0);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0);
}

// A dancer's cinematic that ends while a camera cinematic plays on gives
// back its dancer only; the camera cinematic keeps the view and the level's
// room streaming until it ends itself.
TEST_F(CinematPlayback, AnActorCinematicEndingUnderACameraCinematicLeavesTheCamera)
{
    SStandInRooms set(true);
    CLevelName::set("stage");
    CCinematActor* dancer = addActor("Dancer");
    CCinematBuilder moves;
    moves.elements.push_back({"dancer", {}});
    moves.frames.resize(6);
    for (int f = 0; f < 6; ++f) {
        moves.frames[f].elements.resize(1);
        moves.frames[f].elements[0].root.y = float(f);
    }
    addFile("cinemats/cam.cinemat", movingCamera(31).build());
    addFile("cinemats/moves.cinemat", moves.build());
    mountDisc();
    CStreamingCinemat* cam = cached("cam");
    CStreamingCinemat* dance = cached("moves");
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(dance, nullptr);
    gRenderView->zoom = 50.0f;

    cueStreamingCinemat("cam.cinemat", 0);
    cueStreamingCinemat("moves.cinemat", 0);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 2);
    playStreamingCinemat("cam.cinemat", -1);
    playStreamingCinemat("moves.cinemat", -1);
    EXPECT_EQ(scriptError(), "");
    runCinematFrames(3);
    EXPECT_NEAR(dancer->pos.y, 3.0f, 1e-3f);
    EXPECT_TRUE(dancer->actorFlags & kActorFlagCinematControl);

    runCinematFrames(5);
    EXPECT_EQ(dance->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(dancer->actorFlags & kActorFlagCinematControl);
    EXPECT_EQ(cam->getState(), CStreamingCinemat::eState_Playing);
    EXPECT_TRUE(gRenderView->cinematicCamera);
    EXPECT_EQ(gPortalSet->cinematicStreaming, 1);
    EXPECT_EQ(gRenderView->zoomMethod, 1);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 1) << "the ended cinematic gave its buffer back";

    runCinematFrames(30);
    EXPECT_EQ(cam->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_EQ(gPortalSet->cinematicStreaming, 0);
    EXPECT_FLOAT_EQ(gRenderView->zoom, 50.0f);
}

// Two cinematics with full-size read-ahead buffers fill the stream memory;
// a third cued then streams through a buffer of its own. All three play
// their own frames, and ended and cued again they find the memory whole.
TEST_F(CinematPlayback, MoreCinematicsThanTheStreamMemoryHoldsPlayTogether)
{
    // 500 camera frames of 112 bytes: a file larger than one buffer.
    const char* names[3] = {"one", "two", "three"};
    for (const char* name : names)
        addFile(std::string("cinemats/") + name + ".cinemat", movingCamera(500).build());
    mountDisc();
    CStreamingCinemat* c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = cached(names[i]);
        ASSERT_NE(c[i], nullptr);
    }

    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(c[i]->cue(0.5f * float(i))) << names[i];
        EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 2) << "round " << round;
        for (int i = 0; i < 3; ++i) {
            c[i]->play(false);
            EXPECT_TRUE(c[i]->isPlaying()) << names[i];
        }
        runCinematFrames(20);
        for (int i = 0; i < 3; ++i) {
            // 0.5 s apart: frames 15 apart, 0.5 units per frame.
            const float frame = (0.5f * float(i) + 20.0f / 30.0f) * 30.0f;
            EXPECT_NEAR(c[i]->getCursor() * 30.0f, frame, 1e-2f) << names[i];
        }
        stopStreamingCinemats();
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(c[i]->isStreamOpen()) << names[i];
        EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0) << "round " << round;
    }
}

}  // namespace
