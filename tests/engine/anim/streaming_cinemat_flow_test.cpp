// A streamed cinematic larger than its read-ahead buffer played over many
// frames while the disc stalls: the picture holds a frame it read, the clock
// goes on, the cinematic catches up once the disc answers again, and a stall
// that outlasts it still ends it and gives everything back.
#include "tests/engine/anim/cinemat_playback_fixture.h"

#include "sdk/dvd/control.h"

#include <algorithm>

namespace streaming_cinemat_flow_test {

using namespace cinemat_playback;

// The moving camera and an element of 100 parts that binds to nothing:
// frames of 2,132 bytes, so one buffer holds about 24 of them and the disc
// must keep reading while the cinematic plays.
CCinematBuilder heavyCamera(int frames)
{
    CCinematBuilder b = movingCamera(frames);
    SCinematBuildElement crowd;
    crowd.name = "crowd";
    crowd.parts.resize(100);
    b.elements.push_back(crowd);
    return b;
}

// One game frame; the disc finishes what it can between frames.
void runFrame()
{
    DVDControlWaitIdle();
    processStreamingCinemats(1.0f / 30.0f);
    applyStreamingCinemats();
}

// The camera is on the frame the cursor is on (0.5 a frame).
void expectOnCursor(const CStreamingCinemat* c, const char* when)
{
    EXPECT_NEAR(gRenderView->position.x, 0.5f * c->getCursor() * 30.0f, 0.26f) << when;
}

TEST_F(CinematPlayback, ADiscStallMidPlayHoldsTheLastFrameAndCatchesUp)
{
    CStreamingCinemat* c = mounted("heavy", heavyCamera(150));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->getFrameSize(), 2132);
    gRenderView->zoom = 50.0f;
    cueStreamingCinemat("heavy.cinemat", 0);
    playStreamingCinemat("heavy.cinemat", -1);
    ASSERT_EQ(scriptError(), "");
    ASSERT_TRUE(c->isPlaying());
    for (int i = 0; i < 40; ++i)
        runFrame();
    expectOnCursor(c, "before the stall");

    // The cover opens: reads wait. The picture holds the two frames last
    // read (moving between them with the clock's fraction, never further
    // back), and the clock goes on.
    DVDControlSetDriveStatus(DVD_STATE_COVER_OPEN);
    const float stalledAt = c->getCursor();
    float shown = gRenderView->position.x;
    for (int i = 0; i < 30; ++i) {
        runFrame();
        ASSERT_TRUE(std::isfinite(gRenderView->position.x));
        EXPECT_GE(gRenderView->position.x, shown - 0.5f) << "frame " << i;
        shown = std::max(shown, gRenderView->position.x);
    }
    EXPECT_NEAR(c->getCursor(), stalledAt + 1.0f, 1e-3f);
    EXPECT_LT(shown, 0.5f * c->getCursor() * 30.0f - 5.0f) << "the buffer ran dry during the stall";
    EXPECT_TRUE(c->isPlaying());

    // The cover closes: within a few frames the camera is back on the clock.
    DVDControlSetDriveStatus(DVD_STATE_END);
    for (int i = 0; i < 3; ++i)
        runFrame();
    expectOnCursor(c, "after the stall");
    EXPECT_FLOAT_EQ(gRenderView->zoom, 36.0f);

    // A stall that lasts past the end: the cinematic still ends on its
    // clock and gives back the camera, the zoom and its buffer.
    DVDControlSetDriveStatus(DVD_STATE_COVER_OPEN);
    for (int i = 0; i < 200 && c->isPlaying(); ++i)
        runFrame();
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(c->isStreamOpen());
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_FLOAT_EQ(gRenderView->zoom, 50.0f);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0);
    DVDControlSetDriveStatus(DVD_STATE_END);

    // Cued and played again from half way once the disc is back.
    cueStreamingCinemat("heavy.cinemat", 2.5f);
    playStreamingCinemat("heavy.cinemat", -1);
    ASSERT_TRUE(c->isPlaying());
    for (int i = 0; i < 10; ++i)
        runFrame();
    expectOnCursor(c, "played again");
    EXPECT_NEAR(c->getCursor(), 2.5f + 10.0f / 30.0f, 1e-3f);
}

}  // namespace streaming_cinemat_flow_test
