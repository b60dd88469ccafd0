// GX render textures: the pool and its layout, the bracket's save copy,
// copy out and restore quad in the stream, back-buffer copies, refusals and
// the oversize EFB switch.
#include "tests/engine/render/render_fixture.h"

#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"

#include <string>

namespace {

// Drives the render-texture pool through its public calls and checks the result in two places: the
// pool globals and the log of recorded GX calls. A test files its requests in gSpecialTextures,
// builds the pool with APIDLLcreateSpecialTextures, then opens and closes brackets on a slot. The
// fixture zeroes the request count before each test, and afterwards frees the pool and puts the
// saved record back, so requests never carry over.
class WiiRendTargetTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The whole record is copied because the tests change its counts and sizes, and creation
        // itself resets the cube map count.
        saved = gSpecialTextures;
        gSpecialTextures.renderTextureCount = 0;
    }
    void TearDown() override
    {
        APIDLLfreeSpecialTextures();
        gSpecialTextures = saved;
        RenderTest::TearDown();
    }
    // Indexes in the stream of the calls named name.
    static std::vector<u32> callsNamed(const char* name)
    {
        // The indexes come out in call order and can be compared with a draw's sequence, which is
        // how the bracket test proves order.
        std::vector<u32> out;
        for (u32 i = 0; i < GXControlGetCallCount(); ++i)
            if (std::string(GXControlGetCall(i)->name) == name)
                out.push_back(i);
        return out;
    }

    SSpecialTextures saved{};
};

TEST_F(WiiRendTargetTest, WithoutRequestsOnlyTheBackBufferTextureExists)
{
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    EXPECT_EQ(1, renderTextureCount);
    EXPECT_EQ(-1, frameBufferSaveTextureSlot);
    EXPECT_EQ(0, backBufferAsRenderTexture);
    EXPECT_EQ(320, renderTextureList[0].width);
    EXPECT_EQ(eTextureType_16Bit565, renderTextureList[0].type);
    // Slot 0 exists here, but it is the back buffer's texture, so all three calls refuse it with
    // 0.
    EXPECT_EQ(0, APIDLLbeginRenderToTexture(0, 0));
    EXPECT_EQ(0, APIDLLcopyBackBufferToRenderTexture(0, 0, 0, 640, 480));
    EXPECT_EQ(0, APIDLLselectRenderTexture(0, 0));
}

TEST_F(WiiRendTargetTest, ThePoolHoldsTheSaveTextureThenTheSpecialsWithTheBackBufferOverThem)
{
    EXPECT_EQ(0, addSpecialTexture(256, 256));
    EXPECT_EQ(1, addSpecialTexture(128, 64));
    gSpecialTextures.renderCubeMapCount = 3;
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    EXPECT_EQ(0, gSpecialTextures.renderCubeMapCount);
    // Two requests take slots 0 and 1, the save texture slot 2 and the back buffer slot 3.
    EXPECT_EQ(4, renderTextureCount);
    EXPECT_EQ(2, frameBufferSaveTextureSlot);
    EXPECT_EQ(3, backBufferAsRenderTexture);
    const CTexture& save = renderTextureList[2];
    // The save texture is big enough for either request. At four bytes a texel it takes 262144
    // bytes, while special 0 takes two a texel, 131072.
    EXPECT_EQ(256, save.width);
    EXPECT_EQ(256, save.height);
    EXPECT_EQ(eTextureType_32Bit, save.type);
    EXPECT_EQ(256 * 256 * 4, save.dataSize);
    EXPECT_EQ(256 * 256 * 2, renderTextureList[0].dataSize);
    // The save texture starts the pool, special 0 follows at byte 262144 and special 1 at 393216.
    // The back buffer's texture begins at the same address as special 0, so filling one overwrites
    // the other.
    unsigned char* pool = static_cast<unsigned char*>(renderTexturePoolPtr);
    EXPECT_EQ(pool, save.data);
    EXPECT_EQ(pool + save.dataSize, renderTextureList[0].data);
    EXPECT_EQ(renderTextureList[0].data + renderTextureList[0].dataSize, renderTextureList[1].data);
    EXPECT_EQ(pool + save.dataSize, renderTextureList[3].data);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pool) % 64);

    EXPECT_EQ(1, APIDLLselectRenderTexture(1, 0));
    EXPECT_EQ(&renderTextureList[1], desiredTexture[0]);
    // Slot 2 is the save texture, which callers may not select; the next call is refused for its
    // stage, 40.
    EXPECT_EQ(0, APIDLLselectRenderTexture(2, 0));
    EXPECT_EQ(0, APIDLLselectRenderTexture(1, 40));
    APIDLLfreeSpecialTextures();
    // Freeing must also clear the stage's pointer, or it would still point into the released pool.
    EXPECT_EQ(nullptr, desiredTexture[0]);
    EXPECT_EQ(nullptr, renderTexturePoolPtr);
    EXPECT_EQ(0, renderTextureCount);
}

TEST_F(WiiRendTargetTest, AFifteenthSpecialTextureIsRefused)
{
    for (int i = 0; i < kMaxGXSpecialTextures; ++i)
        EXPECT_EQ(i, addSpecialTexture(64, 64));
    EXPECT_EQ(-1, addSpecialTexture(64, 64));
    EXPECT_EQ(kMaxGXSpecialTextures, gSpecialTextures.renderTextureCount);
    // A record filled past the limit directly makes only the first 14.
    gSpecialTextures.renderTextureSize[14][0] = gSpecialTextures.renderTextureSize[14][1] = 64;
    // addSpecialTexture stops at 14, so the test has to write the count itself to reach this case.
    gSpecialTextures.renderTextureCount = 15;
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    // The save texture lands at index 14, right after the accepted specials, so the fifteenth
    // request took no slot.
    EXPECT_EQ(kMaxGXSpecialTextures, frameBufferSaveTextureSlot);
    EXPECT_EQ(kRenderTextureCount, renderTextureCount);
}

TEST_F(WiiRendTargetTest, TheBracketSavesCopiesOutAndRestoresTheCorner)
{
    addSpecialTexture(128, 64);
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    // Creation may log calls too; clearing here leaves only the bracket's own in the counts below.
    GXControlClearLog();
    ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 0));
    EXPECT_EQ(0, curRenderTextureSlot);
    EXPECT_TRUE(gWiiStates.forceZBufferOff);
    EXPECT_EQ(1, APIDLLendRenderToTexture());
    EXPECT_EQ(-1, curRenderTextureSlot);
    EXPECT_FALSE(gWiiStates.forceZBufferOff);

    const std::vector<u32> copies = callsNamed("GXCopyTex");
    ASSERT_EQ(2u, copies.size());
    // The save copy: the corner into the save texture, not cleared.
    EXPECT_EQ(0.0, GXControlGetCall(copies[0])->args[1]);
    // The second copy is the copy out, and it clears the corner it has just read.
    EXPECT_EQ(1.0, GXControlGetCall(copies[1])->args[1]);
    const std::vector<u32> sources = callsNamed("GXSetTexCopySrc");
    ASSERT_EQ(2u, sources.size());
    EXPECT_EQ(128.0, GXControlGetCall(sources[0])->args[2]);
    EXPECT_EQ(128.0, GXControlGetCall(sources[1])->args[2]);
    EXPECT_EQ(64.0, GXControlGetCall(sources[1])->args[3]);
    // The restore quad comes after the copy out and covers the corner.
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* quad = GXControlGetDraw(0);
    // Were the quad drawn before the copy out, the restored screen would end up in the texture.
    EXPECT_GT(quad->sequence, copies[1]);
    EXPECT_EQ(4u, quad->vertexCount);
    // Vertex 1 is the right edge and vertex 2 the bottom, giving the requested 128 by 64.
    EXPECT_EQ(128.0f, quad->vertices[1].pos[0]);
    EXPECT_EQ(64.0f, quad->vertices[2].pos[1]);
    // The viewport is the whole screen again.
    const std::vector<u32> viewports = callsNamed("GXSetViewport");
    ASSERT_FALSE(viewports.empty());
    // Only the last viewport call matters, since it is the one later drawing gets.
    EXPECT_EQ(640.0, GXControlGetCall(viewports.back())->args[2]);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(WiiRendTargetTest, KeepingTheImageDrawsItUnderTheNewDrawing)
{
    addSpecialTexture(64, 64);
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    GXControlClearLog();
    APIDLLbeginRenderToTexture(0, 2);
    // Counted before the bracket ends, because ending it draws the restore quad as well.
    EXPECT_EQ(1u, GXControlGetDrawCount());
    APIDLLendRenderToTexture();
    GXControlClearLog();
    APIDLLbeginRenderToTexture(0, 0);
    EXPECT_EQ(0u, GXControlGetDrawCount());
    APIDLLendRenderToTexture();
    // The bracket is already closed here; ending again still returns 1.
    EXPECT_EQ(1, APIDLLendRenderToTexture());
}

TEST_F(WiiRendTargetTest, ABackBufferCopyHalvesTheEFBAndStretchesTheRectangle)
{
    addSpecialTexture(64, 64);
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    GXControlClearLog();
    ASSERT_EQ(1, APIDLLcopyBackBufferToRenderTexture(0, 0, 0, 320, 240));
    const std::vector<u32> dsts = callsNamed("GXSetTexCopyDst");
    ASSERT_EQ(3u, dsts.size());  // back buffer, save, copy out
    EXPECT_EQ(320.0, GXControlGetCall(dsts[0])->args[0]);
    // The fourth argument is GX's mipmap flag, which makes the copy filter the source down to half
    // size, 640 to 320.
    EXPECT_EQ(1.0, GXControlGetCall(dsts[0])->args[3]);
    // The stretch quad, then the restore quad.
    ASSERT_EQ(2u, GXControlGetDrawCount());
    const GXControlDraw* stretch = GXControlGetDraw(0);
    EXPECT_EQ(64.0f, stretch->vertices[2].pos[0]);
    // The rectangle is 320 of 640 across and 240 of 480 down, so its far corner is at 0.5, 0.5 in
    // the texture and is stretched to 64.
    EXPECT_FLOAT_EQ(0.5f, stretch->vertices[2].tex[0][0]);
    EXPECT_FLOAT_EQ(0.5f, stretch->vertices[2].tex[0][1]);
    EXPECT_EQ(-1, curRenderTextureSlot);
}

TEST_F(WiiRendTargetTest, TheOversizeSwitchKeepsItsBookkeeping)
{
    // Ending without a matching begin must leave the switch off.
    wiiRendEndOversizeEFBMode();
    EXPECT_FALSE(oversizeEFBActive);
    wiiRendBeginOversizeEFBMode();
    EXPECT_TRUE(oversizeEFBActive);
    EXPECT_EQ(efbSizeXOversized, efbSizeX);
    // Cleared so that the counts below cover only the calls made on leaving.
    GXControlClearLog();
    wiiRendEndOversizeEFBMode();
    EXPECT_FALSE(oversizeEFBActive);
    EXPECT_EQ(efbSizeXNormal, efbSizeX);
    // Leaving turns indirect texturing off.
    EXPECT_EQ(1u, GXControlCountCalls("GXSetNumIndStages"));
    EXPECT_EQ(1u, GXControlCountCalls("GXSetTevDirect"));
    EXPECT_EQ(0u, GXControlGetState()->numIndStages);
    EXPECT_EQ(screenScaleX, scaleX);
}

}  // namespace
