// CMini3D: start values, frame operations, ownership and the camera saver.
#include "tests/engine/render/render_fixture.h"

#include "engine/entity/actorbase.h"
#include "engine/math/dirmat.h"
#include "sdk/os/os.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Exits 1 naming the first start value that differs.
#define START_VALUE(expr, value)                                  \
    if (!((expr) == (value))) {                                   \
        std::fprintf(stderr, "start value of %s differs\n", #expr); \
        std::_Exit(1);                                             \
    }

// Runs in the child process of the death test below, before any fixture has set CMini3D up, so it
// sees the values of the static initialisers themselves. The first mismatch ends the process with
// 1 and names its expression on stderr; only a run through every line reaches the exit with 0.
// _Exit skips static destructors and atexit handlers, which could otherwise change the exit code.
void checkStartValues()
{
    START_VALUE(CMini3D::polyFlag, 0xC0);
    START_VALUE(CMini3D::basePolyFlag, 0x205);
    // The OR is zero only if all four are zero; on a failure the message names the whole
    // expression, not the flag at fault.
    START_VALUE(CMini3D::blendFlag | CMini3D::fogFlag | CMini3D::srcBlend | CMini3D::destBlendFlag, 0);
    START_VALUE(CMini3D::zCmpFunc, 1);
    START_VALUE(CMini3D::fillMode, 2);
    START_VALUE(CMini3D::useLighting, 1);
    START_VALUE(CMini3D::saveLightEnable, 1);
    START_VALUE(CMini3D::ambientRed, 0.5f);
    START_VALUE(CMini3D::lightRed[0], 1.0f);
    START_VALUE(CMini3D::lightRed[1], 0.0f);
    START_VALUE(CMini3D::constantColorARGB, 0xFFFFFFFFu);
    START_VALUE(CMini3D::nearClip, 1.0f);
    START_VALUE(CMini3D::farClip, 1600.0f);
    START_VALUE(CMini3D::fogMax, 1600.0f);
    START_VALUE(CMini3D::fogMaxValue, 1.0f);
    START_VALUE(CMini3D::winX2, 640.0f);
    START_VALUE(CMini3D::winY2, 480.0f);
    START_VALUE(CMini3D::zoomX, 1.0f);
    START_VALUE(CMini3D::projectionMode, 0);
    START_VALUE(CMini3D::iptr, 0);
    START_VALUE(CMini3D::vptr, &CMini3D::viewStack[0]);
    START_VALUE(CMini3D::z2d, 3.0f);
    START_VALUE(CMini3D::newMatrixFlag, 1);
    START_VALUE(CMini3D::textureTransformActive, true);
    START_VALUE(CMini3D::wideScreenFlag, 0);
    START_VALUE(CMini3D::cubeFaceDirectionTable[3], CVector(0, -1, 0));
    std::_Exit(0);
}

// A plain TEST, so that RenderTest::SetUp does not run first. googletest runs suites whose name
// ends in DeathTest ahead of the others, which keeps the statics untouched even when the child is
// a fork of this process; keep that ending. The empty pattern matches any output, so the exit code
// alone decides.
TEST(Mini3DStartDeathTest, StaticInitialisationSetsTheStartValues)
{
    // A fresh program: nothing has touched CMini3D yet.
    EXPECT_EXIT(checkStartValues(), testing::ExitedWithCode(0), "");
}

class Mini3DFrameTest : public RenderTest {};

TEST_F(Mini3DFrameTest, SetValidStatesSendsTheWorkingDefaults)
{
    // Colour, fog and culling are moved off their defaults first, so the checks below cannot pass
    // on values that were already there.
    CMini3D::setARGB(0x80112233u);
    CMini3D::setFog(9, 9, 9, 1, 2, 0.5f);
    CMini3D::setCullMode(2);
    CMini3D::setValidStates();
    // The working defaults are not the start values: the far plane starts at 1600 and becomes 2550
    // here.
    EXPECT_EQ(2550.0f, CMini3D::farClip);
    EXPECT_EQ(0xFFFFFFFFu, CMini3D::constantColorARGB);
    EXPECT_EQ(255, gOpacity);
    EXPECT_EQ(0u, theFogColor32);
    EXPECT_EQ(100.0f, CMini3D::fogMin);
    EXPECT_EQ(0, CMini3D::cullMode);
    // 0.57735 is 1/√3, the size of each component of a unit vector whose three components are
    // equally large; the tolerance allows for float rounding.
    EXPECT_NEAR(-0.57735f, CMini3D::iLightDir[0].x, 1e-5f);
    // From here on the back end's own record is read, which shows that the values were sent and
    // not just stored in CMini3D.
    const SBackEndStates& s = getBackEndStates();
    EXPECT_EQ(0.5f, s.ambient[0]);
    EXPECT_EQ(1.0f, s.constantColor[0]);
    EXPECT_EQ(1000.0f, s.fog[4]);
    EXPECT_EQ(1, s.zCmpFunc);
}

TEST_F(Mini3DFrameTest, ClearChoosesItsColourFromTheFlags)
{
    // Fog and constant colour share no channel value, so the drawn colour tells which of them
    // clear() picked.
    CMini3D::setFog(0x10, 0x20, 0x30, 1, 2, 1);
    CMini3D::setARGB(0x80445566u);
    struct {
        int flags;
        // Expected colour as RGBA with alpha FF. Black is therefore 0x000000FF, which leaves 0
        // free to mean that no draw is expected.
        u32 drawn;  // 0: nothing drawn
    } cases[] = {
        {0, 0}, {8, 0}, {0x11, 0x445566FFu}, {0x21, 0x102030FFu}, {0x03, 0x000000FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Emptied for each case, so the draw count covers this clear() alone.
        GXControlClearLog();
        CMini3D::clear(c.flags);
        if (!c.drawn) {
            EXPECT_EQ(0u, GXControlGetDrawCount());
            continue;
        }
        ASSERT_EQ(1u, GXControlGetDrawCount());
        // The back end draws the clear colour opaque, through konst colour 0.
        const GXColor k = GXControlGetState()->tevKColor[0];
        // Packs the channels as RGBA: the constant colour 0x80445566 must arrive as 0x445566FF,
        // its alpha 0x80 replaced by FF.
        EXPECT_EQ(c.drawn, (u32)(k.r << 24 | k.g << 16 | k.b << 8 | k.a));
    }
    // The constant colour is put back afterwards.
    EXPECT_EQ(0x80445566u, CMini3D::constantColorARGB);
}

TEST_F(Mini3DFrameTest, ToggleStartsTheNextFrame)
{
    const int frame = gFrameNumber, textureFrame = gTextureFrame;
    // Two depths are used up so that the check after toggle() can tell a restart from a continued
    // countdown.
    CMini3D::getNext2DZ();
    CMini3D::getNext2DZ();
    CMini3D::stats.polygons = 5;
    CMini3D::toggle();
    EXPECT_EQ(frame + 1, gFrameNumber);
    EXPECT_EQ(textureFrame + 1, gTextureFrame);
    // The depth is back at 3.0, and the first request takes one step of 0.01 from it: 2.99.
    EXPECT_FLOAT_EQ(2.99f, CMini3D::getNext2DZ());
    EXPECT_EQ(0u, CMini3D::stats.polygons);
    EXPECT_EQ(0u, CMini3D::stats.drawCalls);
}

// Thread body. isOkToRender() answers for the thread that calls it, so the question has to be
// asked in here; the answer goes back through the pointer, whose target must outlive the thread.
void* otherThreadAsks(void* result)
{
    *static_cast<bool*>(result) = CMini3D::isOkToRender();
    return nullptr;
}

bool askFromAnotherThread()
{
    // One stack shared by all calls, which works because each call waits for its thread to end
    // before it returns.
    static u8 stack[64 * 1024];
    // Starts as true while the callers expect false, so a thread that never wrote its answer fails
    // the test.
    bool result = true;
    OSThread thread;
    // OSCreateThread takes the high end of the stack, as stacks grow downwards. The new thread is
    // suspended until it is resumed.
    OSCreateThread(&thread, otherThreadAsks, &result, stack + sizeof stack, sizeof stack, 16, 0);
    OSResumeThread(&thread);
    // The thread uses the locals of this function, so it must have ended before they go out of
    // scope; yielding gives it the processor.
    while (!OSIsThreadTerminated(&thread))
        OSYieldThread();
    return result;
}

TEST_F(Mini3DFrameTest, OwnershipIsExplicitOutsideThreadSafeMode)
{
    CMini3D::acquireThreadOwnership();
    EXPECT_TRUE(CMini3D::isOkToRender());
    EXPECT_FALSE(askFromAnotherThread());
    // After the release not even the former owner may render, and outside thread-safe mode
    // lockMutex() refuses instead of taking ownership.
    CMini3D::releaseThreadOwnership();
    EXPECT_FALSE(CMini3D::isOkToRender());
    EXPECT_FALSE(askFromAnotherThread());
    EXPECT_FALSE(CMini3D::lockMutex());
}

TEST_F(Mini3DFrameTest, NestedLocksInThreadSafeModeHandOwnershipBackAtTheLast)
{
    CMini3D::defaultOwnerThread = nullptr;  // a default owner that is not us
    // With ownership given up first, the right to render seen below can come only from
    // lockMutex().
    CMini3D::releaseThreadOwnership();
    CMini3D::beginThreadsafe();
    EXPECT_TRUE(CMini3D::lockMutex());
    EXPECT_TRUE(CMini3D::lockMutex());
    // Two locks need two unlocks: after this one the thread still owns rendering, after the second
    // ownership goes to the default owner, here null.
    CMini3D::unlockMutex();
    EXPECT_TRUE(CMini3D::isOkToRender());
    CMini3D::unlockMutex();
    EXPECT_FALSE(CMini3D::isOkToRender());
    CMini3D::endThreadsafe();
    // The default owner is static and outlives the test, so it is set to this thread again.
    CMini3D::defaultOwnerThread = OSGetCurrentThread();
}

TEST_F(Mini3DFrameTest, ASavedCameraComesBackExactly)
{
    CMini3D::setViewPosition(CVector(1, 2, 3));
    CMini3D::setZoom(1.5f);
    CMini3D::setViewOrientation(CEulerAngles(0.1f, 0.2f, 0.3f));
    // A copy by value, since the live entry is overwritten inside the block below.
    const SViewStack before = CMini3D::viewStack[0];
    const float zx = CMini3D::zoomX, zy = CMini3D::zoomY;
    {
        // Must be constructed before the changes; its destructor puts the camera back at the
        // closing brace.
        CSaveMini3DCamera saved;
        CMini3D::setViewPosition(CVector(9, 9, 9));
        CMini3D::setZoom(0.5f);
        CMini3D::setNearFarClippingPlane(5, 6);
        CMini3D::setProjectionMode(1);
        CMini3D::setViewOrientation(CEulerAngles(1, 1, 1));
    }
    EXPECT_EQ(zx, CMini3D::zoomX);
    EXPECT_EQ(zy, CMini3D::zoomY);
    EXPECT_EQ(0, CMini3D::projectionMode);
    EXPECT_EQ(1.0f, CMini3D::nearClip);
    EXPECT_EQ(2.0f, CMini3D::vy);
    // Compared byte for byte, so a matrix that differs by rounding alone would fail.
    EXPECT_EQ(0, std::memcmp(before.matrix, CMini3D::viewStack[0].matrix, sizeof before.matrix));
}

TEST_F(Mini3DFrameTest, Alloc32GivesAlignedBlocks)
{
    void* block = CMini3D::alloc32(3);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 32);
    // Fills 96 = 3 * 32 bytes: the argument of alloc32 counts units of 32 bytes, not bytes.
    std::memset(block, 0xAB, 96);
    CMini3D::free32(block);
    // Freeing null must be accepted.
    CMini3D::free32(nullptr);
}

}  // namespace
