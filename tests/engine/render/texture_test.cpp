// The texture table: slots by name, reference counts, placeholders, the
// full table, removal, special names, streamed and memory textures, and the
// report.
#include "engine/file/qmstream_memory.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_sinks.h"
#include "engine/file/rwbase.h"
#include "tests/engine/render/texture_fixture.h"

#include <cstdio>
#include <cstring>

namespace {

using TextureTable = TextureTest;

// Builds a whole .tex file in memory, ready for addFile. At 16 x 16 blockImage has four squares,
// with colour indices 0, 1, 3 and 4, so none of the texels is transparent.
HostBytes smallTexture(int type = 17)
{
    CTexBuilder b;
    HostString error;
    EXPECT_TRUE(encodeConsoleTexture(blockImage(16, 16), type, 0, b, error)) << error;
    return b.build();
}

TEST_F(TextureTable, AMissingFileGivesTheCheckerboardAndSuccess)
{
    mountDisc();
    textureStruct t;
    EXPECT_TRUE(cache(t, "nothere.tga"));
    // The placeholder takes the one slot the name was given.
    ASSERT_EQ(1, t.slot);
    // The mark is one past the highest slot in use. Slot 0 stands for no texture, so the first
    // name takes slot 1 and the mark becomes 2.
    EXPECT_EQ(2, slotCountUsed);
    const STextureEntry& slot = slotList[t.slot];
    EXPECT_EQ(1, slot.referenceCount);
    EXPECT_STREQ("nothere.tga", slot.name);
    EXPECT_EQ(eTextureType_GC32Bit, slot.format.type);
    EXPECT_EQ(64, slot.format.width);
    EXPECT_EQ(64, slot.format.height);
    EXPECT_EQ(0, slot.format.mipCount);
    const CTexture* hw = hardware(t);
    ASSERT_NE(nullptr, hw);
    // The back end reads it as RGBA8: 4 x 4 squares of magenta and green.
    std::vector<uint32_t> texels = decodeLevel0(*hw, GX_TF_RGBA8, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Bit 2 of x ^ y changes every four texels along either axis. At (4,0) it is set,
            // giving magenta; at (4,4) the two bits cancel, giving green.
            const uint32_t expected = ((x ^ y) & 4) ? 0xFF00FFFFu : 0x00FF00FFu;
            ASSERT_EQ(expected, texels[size_t(y * 64 + x)]) << x << "," << y;
        }
    // Stage 0 holds it now.
    EXPECT_EQ(hw, desiredTexture[0]);
}

TEST_F(TextureTable, TwoHandlesOfOneNameShareASlotCountedTwice)
{
    // The disc holds art/floor.tex while the handles ask for floor.tga: the lookup adds the folder
    // and swaps the extension.
    addFile("art/floor.tex", smallTexture());
    mountDisc();
    textureStruct a, b;
    ASSERT_TRUE(cache(a, "floor.tga"));
    // The different case is deliberate: names match without regard to case, so this adds a
    // reference instead of a second slot.
    ASSERT_TRUE(cache(b, "FLOOR.tga"));
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(2, slotList[a.slot].referenceCount);
    // Releasing one handle counts down but keeps the slot.
    CMini3D::releaseTexture(&b);
    // A released handle goes back to 0, unlike a removed one, which is set to -1.
    EXPECT_EQ(0, b.slot);
    EXPECT_EQ(1, slotList[a.slot].referenceCount);
    EXPECT_TRUE(CMini3D::isTextureInCache(&a));
}

TEST_F(TextureTable, AStaleIndexIsReboundByName)
{
    addFile("art/one.tex", smallTexture());
    addFile("art/two.tex", smallTexture());
    mountDisc();
    textureStruct one, two;
    ASSERT_TRUE(cache(one, "one.tga"));
    ASSERT_TRUE(cache(two, "two.tga"));
    textureStruct stale;
    stale.setName("two.tga");
    // The index is a valid, occupied slot that belongs to another name. A range check alone would
    // accept it, so findSlot has to compare the names and then write the right index back into the
    // handle.
    stale.slot = one.slot;
    EXPECT_EQ(&slotList[two.slot], findSlot(&stale));
    EXPECT_EQ(two.slot, stale.slot);
}

TEST_F(TextureTable, AnEmptyNameSucceedsWithAWarning)
{
    mountDisc();
    textureStruct t;
    // Starts from a non-zero slot so that the reset to 0 can be seen.
    t.slot = 5;
    EXPECT_TRUE(cache(t, ""));
    EXPECT_EQ(0, t.slot);
    EXPECT_EQ(1, lastWarnings);
}

TEST_F(TextureTable, AFullTableStops)
{
    mountDisc();
    // Render-target names take slots without files or memory.
    char name[32];
    // Slot 0 is not handed out, so 767 names fill the 768 entries. Each handle goes out of scope
    // at the end of its turn, yet its slot stays taken: a slot is given up by an explicit call,
    // not by the handle's end.
    for (int i = 1; i < kTextureTableSize; ++i) {
        textureStruct t;
        std::snprintf(name, sizeof name, "directHandle%d", i);
        ASSERT_TRUE(cache(t, name));
        ASSERT_EQ(i, t.slot);
    }
    textureStruct last;
    last.setName("directHandle9999");
    FastString error;
    CStrList warnings;
    // The pattern is a regular expression, hence the escaped parentheses around the size.
    EXPECT_TEXTURE_DEATH(CMini3D::cacheTexture(&last, error, warnings), "All texture cache slots used.  \\(Size is 768\\)!");
}

TEST_F(TextureTable, RemovingTheHighestSlotLowersTheMark)
{
    mountDisc();
    textureStruct t[3];
    ASSERT_TRUE(cache(t[0], "directHandle1"));
    ASSERT_TRUE(cache(t[1], "directHandle2"));
    ASSERT_TRUE(cache(t[2], "directHandle3"));
    EXPECT_EQ(4, slotCountUsed);
    CMini3D::removeTextureFromCache(&t[2]);
    EXPECT_EQ(-1, t[2].slot);
    EXPECT_EQ(3, slotCountUsed);
    // Slot 1 lies below the mark, so removing it leaves a hole and the mark stays at 3.
    CMini3D::removeTextureFromCache(&t[0]);
    EXPECT_EQ(3, slotCountUsed);
    // An empty name is what marks an entry as free.
    EXPECT_EQ(0, slotList[1].name[0]);
    // A new name takes the next slot above the mark, not the hole.
    textureStruct next;
    ASSERT_TRUE(cache(next, "directHandle4"));
    EXPECT_EQ(3, next.slot);
}

TEST_F(TextureTable, RenderTargetNamesNeedTheirTarget)
{
    mountDisc();
    // The count is a global that outlives the test, so it is put back at the end.
    const int saved = gSpecialTextures.renderTextureCount;
    gSpecialTextures.renderTextureCount = 4;
    textureStruct rt;
    ASSERT_TRUE(cache(rt, "renderTexture3"));
    EXPECT_EQ(eTextureType_RenderTexture, slotList[rt.slot].format.type);
    // For a render target this field holds the target's own number, taken from the name, and not a
    // back-end texture handle. With a count of 4 the valid numbers are 0 to 3, so 3 is the last
    // one accepted.
    EXPECT_EQ(3, slotList[rt.slot].hardwareTexture);
    gSpecialTextures.renderTextureCount = 3;
    // A different name is needed here: renderTexture3 is already in the table and would be found
    // there without the count being looked at again.
    textureStruct plain;
    // With three targets it is an ordinary (missing) file: the placeholder.
    ASSERT_TRUE(cache(plain, "renderTexture3x"));
    EXPECT_EQ(eTextureType_GC32Bit, slotList[plain.slot].format.type);
    gSpecialTextures.renderTextureCount = saved;
}

TEST_F(TextureTable, StreamingCallsIgnoreARemovedHandle)
{
    mountDisc();
    SAPITextureFormat format;
    format.type = eTextureType_GC32Bit;
    format.width = format.height = 16;
    textureStruct t;
    t.setName("streamed");
    FastString error;
    CStrList warnings;
    // The header alone claims the slot and records the size; the texture does not count as loaded
    // until its pixels arrive.
    ASSERT_TRUE(CMini3D::cacheTextureHeader(&format, &t, error, warnings));
    EXPECT_FALSE(CMini3D::isTextureLoaded(&t));
    static unsigned char pixels[16 * 16 * 4];
    CMini3D::loadStreamingTexture(&t, pixels);
    EXPECT_TRUE(CMini3D::isTextureLoaded(&t));
    // The back end points straight at the caller's block without copying it, so the block must
    // outlive its use as a texture. Here it is static and holds 16 x 16 texels of 4 bytes.
    EXPECT_EQ(pixels, getHardwareTexture(slotList[t.slot].hardwareTexture)->data);
    // Pixels must be freed before others are loaded; a second load in a row stops the program.
    EXPECT_TEXTURE_DEATH(CMini3D::loadStreamingTexture(&t, pixels), "loadStreamingTexture - streamed is already loaded");
    CMini3D::freeStreamingTexture(&t);
    EXPECT_EQ(nullptr, slotList[t.slot].streamData);
    CMini3D::removeTextureFromCache(&t);
    ASSERT_EQ(-1, t.slot);
    // Slot -1 is no slot: nothing is touched.
    CMini3D::loadStreamingTexture(&t, pixels);
    CMini3D::freeStreamingTexture(&t);
    textureStruct never;
    never.setName("never");
    CMini3D::loadStreamingTexture(&never, pixels);
}

TEST_F(TextureTable, TransparencyNeedsACachedTexture)
{
    CTexBuilder b;
    HostString error;
    // The size matters: the transparent colour has index 7, first reached at square (1,2), since 1
    // + 3 * 2 = 7. A 16 x 16 picture has no third row of squares and would hold no transparent
    // texel.
    ASSERT_TRUE(encodeConsoleTexture(blockImage(32, 32), 19, 0, b, error));
    addFile("art/see.tex", b.build());
    mountDisc();
    textureStruct t;
    ASSERT_TRUE(cache(t, "see.tga"));
    EXPECT_EQ(1, getTextureTransparency(&t));
    textureStruct empty;
    // A handle without a name answers 0, while one with a name that is not in the table stops the
    // program.
    EXPECT_EQ(0, getTextureTransparency(&empty));
    textureStruct other;
    other.setName("other.tga");
    EXPECT_TEXTURE_DEATH(getTextureTransparency(&other), "getTextureTransparency - Texture 'other.tga' isn't cached");
}

TEST_F(TextureTable, TheReportListsSlotsByName)
{
    addFile("art/b_floor.tex", smallTexture(17));
    addFile("art/a_wall.tex", smallTexture(56));
    mountDisc();
    textureStruct a, b;
    // Cached in the opposite order to their names, so a report in slot order would put b_floor
    // first and fail.
    ASSERT_TRUE(cache(b, "b_floor.tga"));
    ASSERT_TRUE(cache(a, "a_wall.tga"));
    COutStreamMemory out;
    textureMemoryUsageReport(out, false);
    const std::string text((const char*)out.getBuffer(), out.getLength());
    const size_t wall = text.find("a_wall.tga"), floor = text.find("b_floor.tga");
    ASSERT_NE(std::string::npos, wall) << text;
    ASSERT_NE(std::string::npos, floor) << text;
    EXPECT_LT(wall, floor);
    EXPECT_NE(std::string::npos, text.find("GC 8-bit Grayscale")) << text;
    // The 32-bit texture takes 16 * 16 * 4 = 1024 bytes and the grayscale one 256. Together that
    // is 1280 bytes, or 1.25 K, which prints as 1.2.
    EXPECT_NE(std::string::npos, text.find("TOTAL: 2 textures, 1.2 K.  0 streaming, 0.0 K.")) << text;
    COutStreamMemory totals;
    textureMemoryUsageReport(totals, true);
    EXPECT_EQ("2 textures: 1.2K  (non-streaming)\n0 streaming textures: 0.0K\nskipped mip savings: 0.0K\n",
              std::string((const char*)totals.getBuffer(), totals.getLength()));
}

// Before start-up and after shut-down there is no table: the report lists
// nothing and totals zero rather than stopping.
TEST_F(TextureTable, TheReportWithoutATableIsEmpty)
{
    killTexture();
    ASSERT_EQ(nullptr, slotList);
    COutStreamMemory out;
    textureMemoryUsageReport(out, false);
    const std::string text((const char*)out.getBuffer(), out.getLength());
    // Position 0 means the heading is still written when there are no rows below it.
    EXPECT_EQ(0u, text.find("Name")) << text;
    EXPECT_NE(std::string::npos,
              text.find("\nTOTAL: 0 textures, 0.0 K.  0 streaming, 0.0 K.  skipped mip savings 0.0 K\n"))
        << text;
    COutStreamMemory totals;
    textureMemoryUsageReport(totals, true);
    EXPECT_EQ("0 textures: 0.0K  (non-streaming)\n0 streaming textures: 0.0K\nskipped mip savings: 0.0K\n",
              std::string((const char*)totals.getBuffer(), totals.getLength()));
    // Makes the table again before TearDown, which calls resetTextureCache.
    initTexture(kTextureTableSize);
}

}  // namespace

namespace {

TEST_F(TextureTable, TextureHandlesReadAndWriteAsTheirName)
{
    installTextureServices();
    textureStruct t;
    // A leftover index must not survive reading: the new name may belong to another slot, so the
    // handle goes back to 0.
    t.slot = 7;
    const char* text = "floor tiles.tga";
    CInStreamMemory in(text, (int)std::strlen(text));
    FastString error;
    ASSERT_TRUE(CRWBase::readText_textureStruct(in, &t, error)) << (const char*)error;
    EXPECT_STREQ("floor tiles.tga", t.name);
    EXPECT_EQ(0, t.slot);
    COutStreamMemory out;
    ASSERT_TRUE(CRWBase::writeText_textureStruct(out, &t, error));
    EXPECT_EQ("floor tiles.tga", std::string((const char*)out.getBuffer(), out.getLength()));
}

TEST_F(TextureTable, PackagesHandTheirTexturesToTheTable)
{
    installTextureServices();
    CTexBuilder b;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(blockImage(16, 16), 17, 0, b, error));
    const HostBytes bytes = b.build();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    packageHandler_1tex(0, "packaged.tga", stream);
    textureStruct t;
    t.setName("packaged.tga");
    // This handle was never cached itself and no file of that name was added to a disc, so the
    // entry found by name can only come from the package.
    EXPECT_TRUE(CMini3D::isTextureInCache(&t));
}

}  // namespace

#include "tests/support/tool_runner.h"

#include <sys/stat.h>

namespace {

TEST_F(TextureTable, TheDemoDiscTexturesLoad)
{
    const std::string vadiv = toolPath("vadiv");
    // Drops the tool's name and then its folder: a tool at build/bin/vadiv leads to
    // build/data/demo_disc.
    const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
    const std::string disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
    struct stat st;
    if (stat((disc + "/art/white.tex").c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    const struct {
        const char* name;
        int type, width, mipCount;
    } textures[] = {
        {"white.tga", 17, 8, 0},        {"_swatch_gray_000.tga", 17, 8, 0}, {"demo_checker.tga", 11, 64, 3},
        {"demo_gradient.tga", 17, 32, 2}, {"demo_palette.tga", 42, 32, 0},
    };
    for (const auto& t : textures) {
        SCOPED_TRACE(t.name);
        textureStruct handle;
        ASSERT_TRUE(cache(handle, t.name));
        // The result of cache alone proves little, since a missing file also succeeds. Type, width
        // and mip count together tell the real texture from the 64 x 64 placeholder.
        EXPECT_EQ(t.type, slotList[handle.slot].format.type);
        EXPECT_EQ(t.width, slotList[handle.slot].format.width);
        EXPECT_EQ(t.mipCount, slotList[handle.slot].format.mipCount);
    }
    // white decodes to white, the black swatch to black.
    textureStruct white, black;
    ASSERT_TRUE(cache(white, "white.tga"));
    ASSERT_TRUE(cache(black, "_swatch_gray_000.tga"));
    EXPECT_EQ(0xFFFFFFFFu, decodeLevel0(*hardware(white), GX_TF_RGBA8, 0)[0]);
    // Texel 63 is the last one of the 8 x 8 picture.
    EXPECT_EQ(0x000000FFu, decodeLevel0(*hardware(black), GX_TF_RGBA8, 0)[63]);
}

}  // namespace
