// The GX back end's hardware textures, stage tables and palettes.
#include "engine/core/heap.h"
#include "tests/engine/render/render_fixture.h"
#include "engine/render/wiirend_texture.h"
#include "sdk/os/os_font.h"
#include "engine/render/texture.h"

#include <cstring>

namespace {

// Checks the life of a hardware texture: a format gives a handle into textureList, selecting the
// handle puts its entry in desiredTexture, and load hands the GX objects to the hardware state,
// which the tests read back through GXControlGetState. Clamp modes, palettes, texture matrices and
// outside images such as video objects and the font sheet are checked along the same path. The
// tables are globals that outlive a single test, so the fixture resets the texture cache after
// each one, and tests that depend on a starting value set it themselves.
class HardwareTexture : public RenderTest {
protected:
    // Several tests finish with a handle still allocated, so the cache is emptied here, before the
    // base fixture is torn down.
    void TearDown() override
    {
        APIDLLresetTextureCache();
        RenderTest::TearDown();
    }
    static SAPITextureFormat format(int type, int width, int height, int mipCount = 0)
    {
        SAPITextureFormat f;
        f.type = type;
        f.width = width;
        f.height = height;
        f.mipCount = mipCount;
        return f;
    }
};

// A base level takes width * height * bytes per texel, and mips counts the levels after it: type
// 11 at 64x64 with 2 mips is 2048 + 512 + 128 = 2688. Palettes hold two bytes per entry, hence 32
// for 16 colours and 512 for 256.
TEST_F(HardwareTexture, SizesFollowTheType)
{
    struct SCase {
        int type, width, height, mips, dataSize, paletteSize;
    } cases[] = {
        {42, 8, 8, 0, 32, 32},     {17, 8, 8, 0, 256, 0},      {19, 16, 16, 0, 256, 512},
        {11, 64, 64, 2, 2688, 0},  {53, 8, 8, 3, 1536, 0},     {59, 4, 4, 0, 32, 0},
        {56, 1024, 1024, 0, 1048576, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        const SAPITextureFormat f = format(c.type, c.width, c.height, c.mips);
        const int handle = APIDLLallocateTexture(&f, 0);
        ASSERT_GE(handle, 1);
        const CTexture& t = textureList[handle];
        EXPECT_EQ(c.dataSize, t.dataSize);
        EXPECT_EQ(c.paletteSize, t.paletteSize);
        // Type 53 takes six 8x8 images of 256 bytes, 1536 in total. The 3 levels asked for add
        // nothing to that, and the stored count is 0.
        EXPECT_EQ(c.type == 53 ? 0 : c.mips, t.mipCount);
        EXPECT_NE(nullptr, t.data);
        EXPECT_EQ(c.paletteSize > 0, t.palette != nullptr);
        EXPECT_EQ(1, APIDLLfreeTexture(handle));
        EXPECT_EQ(0, textureList[handle].dataSize);
    }
}

// GX reads whole tiles, at least one per level: the texel block covers
// that even where a level is smaller than a tile, and what the copy does not
// fill stays zero. dataSize (the bytes uploaded) is unchanged.
TEST_F(HardwareTexture, TheTexelBlockCoversWholeTilesOfEveryLevel)
{
    // The expected sizes are the sum over the levels, rounded up to 32. Type 17 at 8x8 with 3 mips
    // gives 256 + 64 + 16 + 4 = 340, so 352. A count of 10 on a 4x4 image gains nothing after the
    // 1x1 level: 64 + 16 + 4 = 84, so 96.
    struct SCase {
        int type, width, height, mips, dataSize;
        u32 gxFormat;
    } cases[] = {
        {17, 1, 1, 0, 32, GX_TF_RGBA8},  {17, 2, 2, 0, 32, GX_TF_RGBA8},   {17, 8, 8, 3, 352, GX_TF_RGBA8},
        {56, 16, 16, 4, 352, GX_TF_I8},   {42, 8, 8, 2, 64, GX_TF_C4},      {19, 16, 16, 4, 352, GX_TF_C8},
        {11, 16, 16, 2, 192, GX_TF_CMPR}, {59, 32, 32, 0, 2048, GX_TF_IA8}, {17, 4, 4, 10, 96, GX_TF_RGBA8},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.width << "x" << c.height << " +" << c.mips);
        const SAPITextureFormat f = format(c.type, c.width, c.height, c.mips);
        const int handle = APIDLLallocateTexture(&f, 0);
        ASSERT_GE(handle, 1);
        const CTexture& t = textureList[handle];
        EXPECT_EQ(c.dataSize, t.dataSize);
        const int gxBytes = (int)GXGetTexBufferSize((u16)c.width, (u16)c.height, c.gxFormat,
                                                    c.mips > 0 ? GX_TRUE : GX_FALSE, (u8)c.mips);
        // The heap block's data size sits in the low 31 bits of its header.
        const int blockBytes = (int)(heapPeekWord(t.data - 8) & 0x7FFFFFFFu);
        // Has to hold before the loop below, which reads past dataSize and would otherwise leave
        // the block. A 1x1 type 17 texture uploads 32 bytes while one RGBA8 tile is 64, so bytes
        // 32 to 63 are the ones that must be zero.
        ASSERT_GE(blockBytes, gxBytes);
        for (int i = t.dataSize; i < gxBytes; ++i)
            ASSERT_EQ(0, t.data[i]) << i;
        APIDLLfreeTexture(handle);
    }
}

// Each format breaks one rule in a way the message shows: 1025 is over the 1024 accepted above, 48
// is within the limit but no power of two, and type 4 has a good size but no supported format. A
// death test runs its statement in a child process, so the tables here stay as they were.
TEST_F(HardwareTexture, BadSizesAndTypesStop)
{
    const SAPITextureFormat wide = format(17, 1025, 16), odd = format(17, 48, 16), unknown = format(4, 16, 16);
    EXPECT_DEATH(APIDLLallocateTexture(&wide, 0), "CTexture::allocate - invalid texture size 1025x16!");
    EXPECT_DEATH(APIDLLallocateTexture(&odd, 0), "invalid texture size 48x16!");
    EXPECT_DEATH(APIDLLallocateTexture(&unknown, 0), "APIDLLallocateTexture : Unsupported texture format 4!");
}

TEST_F(HardwareTexture, HandlesAndStagesAreCheckedAtBothEnds)
{
    const SAPITextureFormat f = format(17, 8, 8);
    const int handle = APIDLLallocateTexture(&f, 0);
    ASSERT_GE(handle, 1);
    // Covers the reserved handle 0, a negative one, the first index past the table and an index
    // this test never allocated. Upload and unregister are not checked for a result here, so for
    // them the test is that they return at all.
    for (int bad : {0, -1, kHardwareTextureCount, handle + 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(0, APIDLLselectTexture(bad, 0));
        EXPECT_EQ(0, APIDLLregisterTexture(bad, textureList[handle].data));
        APIDLLuploadTexture(bad, nullptr);
        APIDLLunregisterTexture(bad);
    }
    EXPECT_EQ(0, APIDLLfreeTexture(kHardwareTextureCount));
    EXPECT_EQ(0, APIDLLfreeTexture(0));
    // Stage 2 has no map.
    EXPECT_EQ(0, APIDLLselectTexture(handle, 2));
    EXPECT_EQ(0, APIDLLselectTexture(handle, 40));
    EXPECT_EQ(1, APIDLLselectTexture(handle, 12));
    EXPECT_EQ(&textureList[handle], desiredTexture[12]);
    // Freeing drops it from the stage.
    APIDLLfreeTexture(handle);
    EXPECT_EQ(nullptr, desiredTexture[12]);
}

// Selecting a GXTexObj puts a separate CTexture on the stage that points at the object and takes
// its size, 32x16 here. If the object were written into the texture already on the stage, that
// texture would later draw the video's image; the comparison with own guards against this.
TEST_F(HardwareTexture, AVideoObjectTakesTheStageAndLeavesTheStageTextureAlone)
{
    GXTexObj object;
    std::memset(&object, 0, sizeof object);
    object.width = 32;
    object.height = 16;
    EXPECT_EQ(0, APIDLLselectTexture(static_cast<GXTexObj*>(nullptr), 0));
    EXPECT_EQ(0, APIDLLselectTexture(&object, kMaxTextureStages));
    const SAPITextureFormat f = format(17, 8, 8);
    const int handle = APIDLLallocateTexture(&f, 0);
    ASSERT_EQ(1, APIDLLselectTexture(handle, 0));
    GXTexObj* own = textureList[handle].gxTex;
    EXPECT_EQ(1, APIDLLselectTexture(&object, 0));
    ASSERT_NE(nullptr, desiredTexture[0]);
    EXPECT_EQ(&object, desiredTexture[0]->gxTex);
    EXPECT_EQ(32, desiredTexture[0]->width);
    EXPECT_EQ(16, desiredTexture[0]->height);
    EXPECT_EQ(own, textureList[handle].gxTex);
    // The texture selected again draws with its own texels.
    ASSERT_EQ(1, APIDLLselectTexture(handle, 0));
    textureList[handle].load(GX_TEXMAP0, GX_TLUT0, GX_CLAMP, GX_CLAMP);
    EXPECT_NE(&object, textureList[handle].gxTex);
    EXPECT_EQ(textureList[handle].data, GXControlGetState()->texMap[0].image);
    // Objects about to be freed leave every stage they are on.
    ASSERT_EQ(1, APIDLLselectTexture(&object, 3));
    forgetStageVideoTextures(&object, 1);
    EXPECT_EQ(nullptr, desiredTexture[3]);
    EXPECT_EQ(&textureList[handle], desiredTexture[0]);
    APIDLLfreeTexture(handle);
}

TEST_F(HardwareTexture, RegisteredPalettedMemoryPutsThePaletteFirst)
{
    const SAPITextureFormat f = format(19, 16, 16);
    // With 1 as the second argument the handle gets its sizes but no texel memory, so data stays
    // null until a block is registered.
    const int handle = APIDLLallocateTexture(&f, 1);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(nullptr, textureList[handle].data);
    // Palette of 256 two-byte entries, then 16 * 16 one-byte texels. The texture points into this
    // block instead of copying it, so the memory has to outlive the registration.
    static unsigned char memory[512 + 256];
    ASSERT_EQ(1, APIDLLregisterTexture(handle, memory));
    EXPECT_EQ(memory, textureList[handle].palette);
    EXPECT_EQ(memory + 512, textureList[handle].data);
    APIDLLunregisterTexture(handle);
    EXPECT_EQ(nullptr, textureList[handle].data);
    EXPECT_NE(0, textureList[handle].dataSize);
}

// Bit 0 of the value clamps S and bit 1 clamps T: 3 clamps both, 2 leaves S repeating. The setter
// only raises clampModeChanged, so the test lowers it before each call it wants to judge.
TEST_F(HardwareTexture, ClampChangesOnlyWhenAValueChanges)
{
    // The flag depends on the previous modes, so stage 0 is first brought to a known state.
    APIDLLsetTextureClamp(0, 0);
    clampModeChanged = false;
    EXPECT_EQ(1, APIDLLsetTextureClamp(3, 0));
    EXPECT_EQ(GX_CLAMP, clampModeS[0]);
    EXPECT_EQ(GX_CLAMP, clampModeT[0]);
    EXPECT_TRUE(clampModeChanged);
    clampModeChanged = false;
    APIDLLsetTextureClamp(3, 0);
    EXPECT_FALSE(clampModeChanged);
    APIDLLsetTextureClamp(2, 0);
    EXPECT_EQ(GX_REPEAT, clampModeS[0]);
    EXPECT_EQ(GX_CLAMP, clampModeT[0]);
    EXPECT_EQ(0, APIDLLsetTextureClamp(1, 2));
}

TEST_F(HardwareTexture, LoadBuildsTheObjectsOnce)
{
    const SAPITextureFormat f = format(42, 8, 8, 0);
    const int handle = APIDLLallocateTexture(&f, 0);
    CTexture& t = textureList[handle];
    std::memset(t.data, 0x12, 32);
    std::memset(t.palette, 0x80, 32);
    t.load(GX_TEXMAP3, (GXTlut)3, GX_REPEAT, GX_CLAMP);
    ASSERT_NE(nullptr, t.gxTex);
    ASSERT_NE(nullptr, t.gxTlut);
    GXTexObj* built = t.gxTex;
    // A different S wrap on the second load must reach the hardware state, yet reuse the object:
    // the pointer is the same and GXInitTexObjCI has run once.
    t.load(GX_TEXMAP3, (GXTlut)3, GX_CLAMP, GX_CLAMP);
    EXPECT_EQ(built, t.gxTex);
    const GXControlState* state = GXControlGetState();
    EXPECT_EQ(GX_TF_C4, state->texMap[3].format);
    EXPECT_EQ(3u, state->texMap[3].tlut);
    EXPECT_EQ(GX_CLAMP, state->texMap[3].wrapS);
    EXPECT_EQ(16u, state->tlut[3].entries);
    EXPECT_EQ(1u, GXControlCountCalls("GXInitTexObjCI"));
}

// Entry i has red i * 8 and is opaque, except entry 1, whose zero alpha must give 0x0000 although
// its colour is white. Entry 15 has red 120, so 0x8000 | 15 << 10 = 0xBC00, and its high byte 0xBC
// sits at offset 30. The 0xAB fill shows which bytes were left untouched.
TEST_F(HardwareTexture, AClutTakesAtMostSixteenColours)
{
    unsigned int colours[20];
    for (int i = 0; i < 20; ++i)
        colours[i] = 0xFF000000u | unsigned(i * 8) << 16;
    colours[1] = 0x00FFFFFFu;  // alpha 0
    std::memset(temporaryTLUT, 0xAB, sizeof temporaryTLUT);
    ASSERT_EQ(1, APIDLLsetClut(20, 0, colours));
    const unsigned char* slot = reinterpret_cast<const unsigned char*>(temporaryTLUT[lastTLUT]);
    // Big-endian RGB5A3: 0x8000 | red >> 3 << 10.
    EXPECT_EQ(0x80, slot[0]);
    EXPECT_EQ(0x00, slot[1]);
    EXPECT_EQ(0x00, slot[2]);
    EXPECT_EQ(0x00, slot[3]);
    EXPECT_EQ(0x80 | (15 * 8 >> 3) << 2, slot[30]);
    // Nothing beyond the slot's 16 entries was written.
    if (lastTLUT + 1 < kClutSlots) {
        EXPECT_EQ(0xAB, reinterpret_cast<const unsigned char*>(temporaryTLUT[lastTLUT + 1])[0]);
    }
    EXPECT_EQ(16u, GXControlGetState()->tlut[lastTLUT].entries);
    EXPECT_DEATH(APIDLLsetClut(4, 0, nullptr), "Palette not supplied for setClut\\(\\)");
}

TEST_F(HardwareTexture, TheRomFontSheetGoesToStageZero)
{
    // The stage keeps a pointer to the sheet, not a copy, and GX wants texture images aligned to
    // 32 bytes. Four bits per texel give 256 * 256 / 2 bytes.
    static unsigned char sheet[256 * 256 / 2] __attribute__((aligned(32)));
    OSFontHeader font;
    std::memset(&font, 0, sizeof font);
    font.sheetWidth = 256;
    font.sheetHeight = 256;
    font.sheetFormat = GX_TF_I4;
    selectSystemFont(sheet, &font, GX_TEXMAP5);
    ASSERT_NE(nullptr, desiredTexture[0]);
    ASSERT_NE(nullptr, desiredTexture[0]->gxTex);
    EXPECT_EQ(sheet, desiredTexture[0]->gxTex->image);
    // A null entry means nothing counts as loaded there, the same state that invalidating a stage
    // leaves.
    EXPECT_EQ(nullptr, lastTexture[0]);
}

}  // namespace

namespace {

TEST_F(HardwareTexture, InvalidatingAStageForcesAReload)
{
    const SAPITextureFormat f = format(17, 8, 8);
    const int handle = APIDLLallocateTexture(&f, 0);
    ASSERT_EQ(1, APIDLLselectTexture(handle, 12));
    // Set by hand to look as if the texture had been loaded. desiredTexture is indexed by the
    // stage, 12, but the matching lastTexture entry is 4, and invalidating has to clear both.
    lastTexture[4] = &textureList[handle];
    EXPECT_EQ(1, APIDLLinvalidateTextureStage(12));
    EXPECT_EQ(nullptr, desiredTexture[12]);
    EXPECT_EQ(nullptr, lastTexture[4]);
    EXPECT_EQ(0, APIDLLinvalidateTextureStage(2));
    // Disabling stage 33 switches the planar reflection's mapping.
    gUsePlanarReflectionUVMapping = false;
    EXPECT_EQ(1, APIDLLdisableTextureStage(33));
    EXPECT_TRUE(gUsePlanarReflectionUVMapping);
}

TEST_F(HardwareTexture, TextureMatricesResetToIdentity)
{
    // Two rows of four: m[3] lands in [0][3] and m[5] in [1][1].
    const float m[8] = {2, 0, 0, 0.5f, 0, 3, 0, 0.25f};
    APIDLLsetTextureTransform(m, 1);
    EXPECT_EQ(0.5f, texMat2x4[1][0][3]);
    EXPECT_EQ(3.0f, texMat2x4[1][1][1]);
    APIDLLsetTextureTransform(m, 2);
    // A null matrix resets just the one named, so matrix 2 keeps its 2.0 until index -1 resets it
    // as well.
    APIDLLsetTextureTransform(nullptr, 1);
    EXPECT_EQ(1.0f, texMat2x4[1][0][0]);
    EXPECT_EQ(0.0f, texMat2x4[1][0][3]);
    EXPECT_EQ(2.0f, texMat2x4[2][0][0]);
    APIDLLsetTextureTransform(nullptr, -1);
    EXPECT_EQ(1.0f, texMat2x4[2][0][0]);
    EXPECT_EQ(1.0f, texMat2x4[2][1][1]);
}

TEST_F(HardwareTexture, AMemoryTextureInPlaceReadsTheClut)
{
    static unsigned char memory[32 * 32 / 2] __attribute__((aligned(32)));
    // The paletted object takes its TLUT from this global, so a value other than 0 shows that it
    // is really read. It is put back at the end for the tests that follow.
    lastTLUT = 5;
    APIDLLsetMemoryTextureInPlace(0, memory, 32, 32);
    ASSERT_NE(nullptr, desiredTexture[0]);
    const GXTexObj* obj = desiredTexture[0]->gxTex;
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(memory, obj->image);
    EXPECT_EQ(GX_TF_C4, obj->format);
    EXPECT_EQ(5u, obj->tlut);
    EXPECT_EQ(GX_CLAMP, obj->wrapS);
    EXPECT_EQ(nullptr, lastTexture[0]);
    lastTLUT = 0;
}

}  // namespace
