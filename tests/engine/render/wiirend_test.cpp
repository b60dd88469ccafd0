// The GX back end's set-up, frame queue, presentation and pacing.
#include "tests/engine/render/render_fixture.h"

#include "engine/platform/engineglobals.h"
#include "sdk/os/control.h"
#include "sdk/sc/control.h"
#include "sdk/vi/control.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Follows a frame from clear to presentation and checks it against the recorded GX calls and
// state, the video retrace count and the frame buffer being shown. CMini3D::toggle ends each
// frame, and getFrameQueueInfo tells how many frames are still queued and which was rendered last.
// Tests may slow the simulated GP or lift the 30 Hz lock, both shared by the whole program, so
// TearDown resets them. The video mode cases each run in a child process and report through its
// exit code.
class WiiRendTest : public RenderTest {
protected:
    void TearDown() override
    {
        GXControlSetGPLatency(0);
        gLockTo30Hz = true;
        RenderTest::TearDown();
    }
};

TEST_F(WiiRendTest, ASecondInitChangesNothing)
{
    // Equal counts afterwards prove that the repeated init sent nothing to GX and waited for no
    // retrace.
    const u32 calls = GXControlGetCallCount();
    const u32 retraces = VIGetRetraceCount();
    EXPECT_EQ(1, APIDLLinit(nullptr));
    EXPECT_EQ(calls, GXControlGetCallCount());
    EXPECT_EQ(retraces, VIGetRetraceCount());
    EXPECT_EQ(640, PIXX);
    EXPECT_EQ(480, PIXY);
}

TEST_F(WiiRendTest, TheShownFrameBufferAlternates)
{
    const SFrameQueueInfo info = getFrameQueueInfo();
    // With a single buffer the alternation checks below could not hold, so the test stops here.
    ASSERT_NE(info.frameBuffer[0], info.frameBuffer[1]);
    std::vector<void*> shown;
    for (int i = 0; i < 4; ++i) {
        CMini3D::toggle();
        shown.push_back(VIControlGetShownFrameBuffer());
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(shown[i] == info.frameBuffer[0] || shown[i] == info.frameBuffer[1]) << i;
        if (i > 0) {
            // Each shown buffer is one of two and differs from the one before, which together
            // prove strict alternation.
            EXPECT_NE(shown[i - 1], shown[i]) << i;
        }
    }
    // Each frame was copied to the buffer shown after it.
    EXPECT_EQ(shown[3], GXControlGetState()->lastCopyDest);
    EXPECT_EQ(0, getFrameQueueInfo().framesInQueue);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(WiiRendTest, ThirtyHertzFramesTakeTwoRetraces)
{
    // An untimed frame first, so that the measured one starts just after a presentation.
    CMini3D::toggle();
    u32 before = VIGetRetraceCount();
    CMini3D::toggle();
    EXPECT_EQ(before + 2, VIGetRetraceCount());
    gLockTo30Hz = false;
    before = VIGetRetraceCount();
    CMini3D::toggle();
    EXPECT_EQ(before + 1, VIGetRetraceCount());
}

TEST_F(WiiRendTest, WithTheGPAFrameBehindToggleWaitsWhileTwoFramesAreQueued)
{
    CMini3D::toggle();
    // 40 ms is longer than two 60 Hz retraces, about 33.4 ms, so the GP is still busy when the CPU
    // has finished its frame.
    const s64 latency = OSMillisecondsToTicks(40);
    GXControlSetGPLatency(latency);
    const u32 fires = GXControlGetBreakPtFires();
    const int rendered = getFrameQueueInfo().lastFrameRendered;
    // The first frame queues and returns: the GP has it, the CPU goes on.
    CMini3D::toggle();
    SFrameQueueInfo info = getFrameQueueInfo();
    EXPECT_EQ(1, info.framesInQueue);
    EXPECT_EQ(rendered, info.lastFrameRendered);
    // The second finds two queued and waits for the GP's break point.
    const OSTime start = OSGetTime();
    CMini3D::toggle();
    // Up to two retraces of the latency may have passed before the clock was read. Allowing 34 of
    // the 40 ms for them still demands a wait of at least 6 ms.
    EXPECT_GE(OSGetTime() - start, latency - OSMillisecondsToTicks(34));
    info = getFrameQueueInfo();
    EXPECT_LE(info.framesInQueue, 1);
    EXPECT_GE(GXControlGetBreakPtFires(), fires + 1);
    // Exactly one more frame is finished: the wait ends once the queue has room and does not drain
    // it.
    EXPECT_EQ(rendered + 1, info.lastFrameRendered);
    // Draining: everything the GP had is shown.
    GXControlSetGPLatency(0);
    CMini3D::finishDMA();
    CMini3D::toggle();
    EXPECT_EQ(0, getFrameQueueInfo().framesInQueue);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(WiiRendTest, ClearDrawsAQuadOrFoldsIntoTheCopy)
{
    // With no clear bits set, nothing is drawn and the result is 0.
    EXPECT_EQ(0, APIDLLclear(0, 0xFF123456u));
    EXPECT_EQ(0u, GXControlGetDrawCount());
    // Depth only: colour and alpha writes are off for the quad.
    EXPECT_EQ(1, APIDLLclear(2, 0x00123456u));
    ASSERT_EQ(1u, GXControlGetDrawCount());
    // White corners take the clear colour from konst colour 0.
    EXPECT_EQ(0xFFFFFFFFu, GXControlGetDraw(0)->vertices[0].color);
    const GXColor k = GXControlGetState()->tevKColor[0];
    // The colour arrives as ARGB and is repacked here as RGBA: 0x00123456 gives 12, 34, 56 with
    // alpha FF, although the alpha passed in was 0.
    EXPECT_EQ(0x123456FFu, (u32)(k.r << 24 | k.g << 16 | k.b << 8 | k.a));
    EXPECT_EQ((u32)GX_CC_KONST, GXControlGetState()->tev[0].colorIn[3]);
    EXPECT_EQ(2u, GXControlCountCalls("GXSetColorUpdate"));  // off for the quad, on after
    EXPECT_EQ(GX_TRUE, GXControlGetState()->colorUpdate);
    EXPECT_EQ(GX_TRUE, GXControlGetState()->zUpdate);
    // Quick clear: nothing drawn, the copy clears to the fog colour.
    GXControlClearLog();
    setQuickClear(true);
    // The fog colour is set before toggle because the copy made there carries the clear colour.
    CMini3D::setFog(1, 2, 3, 10, 20, 1);
    EXPECT_EQ(0, APIDLLclear(3, 0));
    CMini3D::toggle();
    // Switched off before the checks, so later tests draw their clears again.
    setQuickClear(false);
    EXPECT_EQ(0u, GXControlGetDrawCount());
    const GXColor c = GXControlGetState()->copyClear;
    EXPECT_EQ(1, c.r);
    EXPECT_EQ(3, c.b);
    // The largest 24-bit depth, so the copy clears to the far end.
    EXPECT_EQ(0xFFFFFFu, GXControlGetState()->copyClearZ);
}

TEST_F(WiiRendTest, ViewportAndProjectionReachGX)
{
    APIDLLsetViewport(0, 0, 320, 240);
    float scaleX, scaleY;
    getScreenScale(&scaleX, &scaleY);
    // This pointer is read again after later calls, so it must see the live state and not a
    // snapshot.
    const GXControlState* s = GXControlGetState();
    EXPECT_FLOAT_EQ((float)(int)(320 * scaleX), s->viewport[2]);
    EXPECT_EQ((u32)(int)(240 * scaleY), s->scissor[3]);
    const float* ortho = getScreenSpaceOrthoProjectionMatrix();
    // The matrix follows the viewport's width, not the screen's: 320 units span the two units of
    // clip space.
    EXPECT_FLOAT_EQ(2.0f / 320.0f, ortho[0]);
    APIDLLsetProjection(1, 2, 3, 1, 101);
    EXPECT_EQ((u32)GX_ORTHOGRAPHIC, s->projectionType);
    // With near 1 and far 101 the depth terms are -1/(101-1) = -0.01 and -101/(101-1) = -1.01.
    EXPECT_FLOAT_EQ(-0.01f, s->projection[2][2]);
    EXPECT_FLOAT_EQ(-1.01f, s->projection[2][3]);
    EXPECT_FLOAT_EQ(1.0f, s->projection[3][3]);
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    EXPECT_STREQ("You should not call initCard on the GC if you can avoid it.", [] {
        // Static, because the pointer is returned from the lambda and read after it ends.
        static char message[128];
        APIDLLinitCard(0, nullptr, message);
        return message;
    }());
}

// Integer rectangles past what the screen scale can hold in an int stop at
// its ends: the viewport stays finite and the next rectangle is whole.
TEST_F(WiiRendTest, AHugeViewportStaysDefined)
{
    const GXControlState* s = GXControlGetState();
    // Both ends of the int range, then a small rectangle that starts off screen.
    const int rects[][4] = {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MIN}, {-10, -10, 5, 5}};
    for (const auto& r : rects) {
        APIDLLsetViewport(r[0], r[1], r[2], r[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(s->viewport[i])) << r[0] << " " << i;
    }
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    float scaleX, scaleY;
    getScreenScale(&scaleX, &scaleY);
    // An exact full-screen scissor shows that the extreme rectangles left nothing behind.
    EXPECT_EQ(0u, s->scissor[0]);
    EXPECT_EQ((u32)(int)(PIXX * scaleX), s->scissor[2]);
    EXPECT_EQ(0u, GXControlGetErrorCount());
}

// ---- Video modes: each in a fresh program, since set-up runs once ----

struct SModeCase {
    const char* name;
    u32 tvFormat;
    u8 aspect;
    u32 viWidth;
    int xOriginShift;  // against the stock mode's
    u32 efbHeight;
};

// Runs in the child process. The console settings must be in place before setupScreen, which picks
// the mode from them.
void startAndCheck(const SModeCase& c)
{
    VIControlSetTvFormat(c.tvFormat);
    SCControlSetAspectRatio(c.aspect);
    setupScreen();
    const GXRenderModeObj* mode = getGXRenderModeObj();
    // The origin is checked relative to the stock mode for the format, with NTSC as the fallback.
    const GXRenderModeObj& stock = c.tvFormat == VI_PAL ? GXPal528IntDf
                                   : c.tvFormat == VI_EURGB60 ? GXEurgb60Hz480IntDf
                                                              : GXNtsc480IntDf;
    bool ok = VIControlGetConfiguredWidth() == c.viWidth && mode->viWidth == c.viWidth &&
              (int)VIControlGetConfiguredXOrigin() == stock.viXOrigin + c.xOriginShift &&
              mode->efbHeight == c.efbHeight && EFBY == (int)c.efbHeight &&
              CMini3D::wideScreenFlag == (c.aspect == SC_ASPECT_RATIO_16x9) &&
              GXControlGetState()->copyCount == 2 && GXControlGetErrorCount() == 0;
    // A failed expectation in the child would not reach the parent, so the values go to stderr and
    // the verdict into the exit code.
    if (!ok)
        std::fprintf(stderr, "width %u origin %u efb %u copies %u errors %u %s\n", VIControlGetConfiguredWidth(),
                     VIControlGetConfiguredXOrigin(), mode->efbHeight, GXControlGetState()->copyCount,
                     GXControlGetErrorCount(), GXControlGetFirstError());
    // Leaves at once without running exit handlers or static destructors.
    std::_Exit(ok ? 0 : 1);
}

TEST(WiiRendModeDeathTest, EachConsoleGetsItsVideoMode)
{
    // The 16:9 case is 20 wider than 640, and moving the origin left by 10 keeps it centred.
    const SModeCase cases[] = {
        {"NTSC 4:3", VI_NTSC, SC_ASPECT_RATIO_4x3, 640, 0, 448},
        {"NTSC 16:9", VI_NTSC, SC_ASPECT_RATIO_16x9, 660, -10, 448},
        {"PAL", VI_PAL, SC_ASPECT_RATIO_4x3, 640, 0, 528},
        {"EURGB60", VI_EURGB60, SC_ASPECT_RATIO_4x3, 640, 3, 448},
    };
    for (const SModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty pattern accepts whatever is on stderr; only the exit code decides.
        EXPECT_EXIT(startAndCheck(c), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
