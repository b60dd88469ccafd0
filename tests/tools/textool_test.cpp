// The texture builder against hand-written bytes, and the textool program:
// pictures encoded in every console type read back through the engine's
// loader and the GX decoders; bad inputs get one-line errors.
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"
#include "engine/render/wiirend_texture.h"
#include "sdk/gx/gx_texture.h"
#include "tests/engine/render/texture_fixture.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/tex_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Turns hex digits into bytes. Spaces and line ends may stand between bytes but not inside one:
// the digits are taken in twos, so each unbroken run must have an even number of them.
HostBytes hexBytes(const char* text)
{
    HostBytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        // The closing zero stops strtoul after two digits. Without it the conversion would run on
        // into the following bytes.
        char pair[3] = {p[0], p[1], 0};
        out.push_back(uint8_t(std::strtoul(pair, nullptr, 16)));
        p += 2;
    }
    return out;
}

// Texels are words with red in the top byte and alpha in the lowest, so 0x11223344 is red 0x11,
// green 0x22, blue 0x33 and alpha 0x44.
STexImage flat(int width, int height, uint32_t rgba)
{
    STexImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(size_t(width * height), rgba);
    return image;
}

TEST(TexBuilder, WritesTheFileLayout)
{
    CTexBuilder b;
    b.type = 17;
    b.width = 4;
    b.height = 2;
    b.transparency = 1;
    b.mipCount = 0;
    b.storedWords[0] = 0x3F800000;
    b.dependencies.push_back("abc");
    b.payload = {0xAA, 0xBB};
    // Version and dependency list take 41 bytes, and three zeros bring the header to offset 44.
    // Its seven words end at 72, where the payload begins. The multi-byte numbers are
    // little-endian: type 17 is 11000000.
    EXPECT_EQ(hexBytes("07000000"
                       "00000000 00000000 00000000 00000000 61626300"
                       "00000000 00000000 00000000 00000000 00"
                       "000000"  // pad to 44
                       "11000000 04000000 02000000 01000000 00000000 0000803F 00000000"
                       "AABB"),
              b.build());
    CTexBuilder empty;
    // Without dependencies the list is 20 bytes, which ends at 24 and needs no padding before the
    // 28-byte header.
    EXPECT_EQ(size_t(4 + 20 + 28), empty.build().size());
}

TEST(TexBuilder, EncodesEachConsoleLayout)
{
    // Flat pictures pin down the byte order inside a tile and the palette format, but they cannot
    // show whether texels land in the right place. The patterned picture of the round-trip test
    // covers that.
    struct SCase {
        int type;
        STexImage image;
        const char* bytes;
    } cases[] = {
        // RGBA8: one 4 x 4 tile, 16 alpha-red pairs then 16 green-blue pairs.
        {17, flat(4, 4, 0x11223344),
         "4411 4411 4411 4411 4411 4411 4411 4411 4411 4411 4411 4411 4411 4411 4411 4411"
         "2233 2233 2233 2233 2233 2233 2233 2233 2233 2233 2233 2233 2233 2233 2233 2233"},
        // I8 of grey 0x80: one 8 x 4 tile.
        {56, flat(8, 4, 0x808080FF), "8080808080808080 8080808080808080 8080808080808080 8080808080808080"},
        // IA8: alpha byte first.
        {59, flat(4, 4, 0xFFFFFF40),
         "40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF 40FF"},
        // C4: 16 RGB5A3 entries (opaque red first), then 8 x 8 nibbles of 0.
        {42, flat(8, 8, 0xFF0000FF),
         "FC00 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
         "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
        // CMPR of one red: per 4 x 4 block the colour twice (the second one
        // step lower for the four-colour mode) and index 0 everywhere.
        {11, flat(8, 8, 0xFF0000FF), "F800F7FF00000000 F800F7FF00000000 F800F7FF00000000 F800F7FF00000000"},
    };
    for (const SCase& c : cases) {
        // Adds the type to any failure in the loop, as the cases share the same checks.
        SCOPED_TRACE(c.type);
        CTexBuilder b;
        HostString error;
        ASSERT_TRUE(encodeConsoleTexture(c.image, c.type, 0, b, error)) << error;
        EXPECT_EQ(hexBytes(c.bytes), b.payload);
    }
    // A C8 palette holds 256 RGB565 entries for type 18.
    CTexBuilder c8;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(flat(8, 4, 0x00FF00FF), 18, 0, c8, error));
    // 256 entries of two bytes make 512, followed by one index byte for each of the 8 x 4 texels.
    ASSERT_EQ(size_t(512 + 32), c8.payload.size());
    // Full green in RGB565 is 0x07E0, stored high byte first, unlike the little-endian words of
    // the file header.
    EXPECT_EQ(0x07, c8.payload[0]);
    EXPECT_EQ(0xE0, c8.payload[1]);
}

TEST(TexBuilder, ACubeMapStacksItsSixFacesAsWords)
{
    // The faces lie one below the other, so a picture 2 wide and 12 high holds six faces of 2 x 2.
    STexImage image = flat(2, 12, 0x11223344);
    image.rgba[2 * 2] = 0xAABBCCFF;  // face 1, first texel
    CTexBuilder cube;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(image, 53, 0, cube, error)) << error;
    EXPECT_EQ(53, cube.type);
    EXPECT_EQ(2, cube.width);
    // The stored height is that of one face, not the 12 rows of the picture.
    EXPECT_EQ(2, cube.height);
    EXPECT_EQ(1, cube.transparency);
    ASSERT_EQ(size_t(6 * 4 * 4), cube.payload.size());
    // Each texel is a word with alpha on top, 0x44112233, written low byte first. That puts blue
    // at the front and alpha at the end.
    const HostBytes first = {0x33, 0x22, 0x11, 0x44};
    EXPECT_EQ(first, HostBytes(cube.payload.begin(), cube.payload.begin() + 4));
    const HostBytes face1 = {0xCC, 0xBB, 0xAA, 0xFF};
    // One face is 2 x 2 texels of four bytes, so the second starts at byte 16, where the texel
    // changed above must appear.
    EXPECT_EQ(face1, HostBytes(cube.payload.begin() + 16, cube.payload.begin() + 20));
    // The engine reads it back as a cube of the same size.
    SAPITextureFormat format;
    format.type = 53;
    format.width = format.height = 2;
    EXPECT_EQ(int(cube.payload.size()), format.getMemorySizeInBytes());
}

TEST(TexBuilder, RefusesWhatTheTypesCannotHold)
{
    CTexBuilder b;
    HostString error;
    EXPECT_FALSE(encodeConsoleTexture(flat(8, 8, 0), 3, 0, b, error));
    EXPECT_EQ("type 3 is not one of 11, 17, 18, 19, 42, 53, 56, 59", error);
    // Six faces of width 4 would need 24 rows, not 16. The next case has the right size and fails
    // only for its extra level.
    EXPECT_FALSE(encodeConsoleTexture(flat(4, 16, 0), 53, 0, b, error));
    EXPECT_NE(std::string::npos, error.find("is not N x 6N")) << error;
    EXPECT_FALSE(encodeConsoleTexture(flat(4, 24, 0), 53, 1, b, error));
    EXPECT_EQ("a cube map has one level", error);
    EXPECT_FALSE(encodeConsoleTexture(flat(12, 8, 0), 17, 0, b, error));
    // The smallest size depends on the type: a 4 x 4 picture encodes as type 17 in the layout test
    // but is refused for type 11, whose tile is 8 x 8.
    EXPECT_FALSE(encodeConsoleTexture(flat(4, 4, 0), 11, 0, b, error));
    EXPECT_EQ("size 4x4 is not a power of two from 8x8 to 1024x1024", error);
    // Two halvings of 16 x 16 give 8 x 8, which still fills a tile, and then 4 x 4, which does
    // not.
    EXPECT_FALSE(encodeConsoleTexture(flat(16, 16, 0), 11, 2, b, error));
    EXPECT_EQ("2 further levels make a level smaller than one 8x8 tile", error);
}

// Runs textool and also brings up the engine's texture slots, so that a file the program wrote can
// be loaded in the same process.
class TextureTool : public ToolTest {
protected:
    TextureTool() : ToolTest("textool") {}
    void SetUp() override
    {
        ToolTest::SetUp();
        // A skip in the base SetUp only leaves that function. Without this check the engine would
        // be brought up for a test that is not going to run.
        if (IsSkipped())
            return;
        ASSERT_TRUE(bringUpTextureTable());
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp was skipped or failed, and then there may be no slot table
        // to reset.
        if (slotList)
            CMini3D::resetTextureCache();
        ToolTest::TearDown();
    }
    void writePng(const char* name, const STexImage& image)
    {
        HostString error;
        ASSERT_TRUE(writePngImage(path(name).c_str(), image, error)) << error;
    }
};

// A pattern of 4 x 4 squares in six colours, one of them fully transparent. Every square is one
// colour, which suits the 4 x 4 blocks of type 11, and six colours fit the 16 palette entries of
// type 42.
STexImage picture(int width, int height)
{
    STexImage image;
    image.width = width;
    image.height = height;
    static const uint32_t kColours[] = {0xE01010FF, 0x10E010FF, 0x1010E0FF, 0xF0F0F0FF, 0x101010FF, 0x00000000};
    // The colour moves on by one per square across and by two per square down. Texel (4, 4) gets
    // index 1 + 2 = 3, the light grey. Swapped or shifted squares would therefore show up.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.rgba.push_back(kColours[((x / 4) + 2 * (y / 4)) % 6]);
    return image;
}

TEST_F(TextureTool, EachTypeReadsBackThroughTheEngine)
{
    const STexImage source = picture(32, 32);
    writePng("in.png", source);
    // The tolerance is the largest difference allowed per channel. Type 17 keeps all eight bits
    // and must match exactly. Five-bit channels have steps of about 8, so the nearest value can be
    // 4 away, and the grey types may be off by 1 from rounding.
    struct SCase {
        int type;
        u32 format, tlut;
        int tolerance;
    } cases[] = {
        {17, GX_TF_RGBA8, 0, 0}, {18, GX_TF_C8, GX_TL_RGB565, 4}, {19, GX_TF_C8, GX_TL_RGB5A3, 4},
        {42, GX_TF_C4, GX_TL_RGB5A3, 4}, {11, GX_TF_CMPR, 0, 4}, {56, GX_TF_I8, 0, 1}, {59, GX_TF_IA8, 0, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string out = path(("t" + std::to_string(c.type) + ".tex").c_str());
        std::string output;
        // Two further levels take 32 x 32 down to 8 x 8, the smallest that type 11 still accepts,
        // so one command line serves every type.
        ASSERT_EQ(0, run("create --type " + std::to_string(c.type) + " --mips 2 " + out + " " + path("in.png"),
                         output))
            << output;
        HostBytes bytes;
        ASSERT_TRUE(readHostFile(out, bytes));
        // The tool writes what the builder makes of the same picture.
        CTexBuilder expected;
        HostString error;
        ASSERT_TRUE(encodeConsoleTexture(source, c.type, 2, expected, error));
        EXPECT_EQ(expected.build(), bytes);
        ASSERT_EQ(0, run("list " + out, output));
        EXPECT_NE(std::string::npos, output.find("type " + std::to_string(c.type) + " (")) << output;

        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        const int index = findFreeSlot();
        ASSERT_TRUE(slotList[index].loadOptimized("tool", stream, false, false));
        // The loader has to stop exactly at the end of the file, which shows that it counted the
        // further levels the same way as the tool.
        EXPECT_EQ(int(bytes.size()), stream.tell());
        const CTexture* hw = getHardwareTexture(slotList[index].hardwareTexture);
        ASSERT_NE(nullptr, hw);
        std::vector<uint32_t> texels(32 * 32);
        // Only the first level is decoded. Palette entries are two bytes each, so the size is
        // halved to get their number; for types without a palette the tlut value in the table is
        // just a placeholder.
        ASSERT_TRUE(GXDecodeTexture(hw->data, u32(hw->dataSize), 32, 32, c.format, hw->palette, c.tlut,
                                    u32(hw->paletteSize / 2), texels.data()));
        for (size_t i = 0; i < texels.size(); ++i) {
            const uint32_t want = source.rgba[i], got = texels[i];
            // Goes through the channels from the lowest byte: alpha at shift 0, then blue, green
            // and red.
            for (int shift = 0; shift < 32; shift += 8) {
                int w = int((want >> shift) & 0xFF), g = int((got >> shift) & 0xFF);
                if (c.type == 56 || c.type == 59) {
                    // Type 56 stores grey alone, so its alpha is not compared. Type 59 does keep
                    // alpha, which is checked unchanged.
                    if (shift == 0 && c.type == 56)
                        continue;
                    // All three colour channels must show the same grey. The weights add up to
                    // 1000 and the 500 rounds to nearest: 0xE01010 gives (66976 + 9392 + 1824 +
                    // 500) / 1000 = 78.
                    if (shift > 0)
                        w = int((((want >> 24) & 0xFF) * 299 + ((want >> 16) & 0xFF) * 587 +
                                 ((want >> 8) & 0xFF) * 114 + 500) / 1000);
                }
                if (shift == 0 && c.type == 18)
                    w = 255;  // RGB565 has no alpha
                // The types left out here are still compared in colour: 18 has no way to mark a
                // texel transparent, and the grey types store brightness whatever the alpha is.
                if ((want & 0xFF) == 0 && c.type != 18 && c.type != 56 && c.type != 59 && shift > 0)
                    continue;  // transparent texels: only their alpha counts
                ASSERT_LE(std::abs(w - g), c.tolerance) << i << " shift " << shift;
            }
        }
        // Frees the slot before the next type is loaded. If a check stops the test earlier, the
        // reset in TearDown is left to deal with it.
        slotList[index].release();
    }
}

TEST_F(TextureTool, ACubeMapReadsBackThroughTheEngine)
{
    // 4 x 24 is six faces of 4 x 4, and the size printed and loaded below is that of a single
    // face.
    writePng("cube.png", picture(4, 24));
    const std::string out = path("cube.tex");
    std::string output;
    ASSERT_EQ(0, run("create --type 53 " + out + " " + path("cube.png"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("type 53 (Wii cube map 8888), 4x4")) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(out, bytes));
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    const int index = findFreeSlot();
    ASSERT_TRUE(slotList[index].loadOptimized("cube", stream, false, false));
    EXPECT_EQ(int(bytes.size()), stream.tell());
    EXPECT_EQ(53, slotList[index].format.type);
    EXPECT_EQ(4, slotList[index].format.width);
    slotList[index].release();
}

TEST_F(TextureTool, BadInputsGiveOneLineNamingTheFile)
{
    // 16 is a power of two and 24 is not, so the width alone makes this picture unusable.
    writePng("odd.png", picture(24, 16));
    writePng("ok.png", picture(16, 16));
    writeHostFile(path("text.png"), std::string("not a picture"));
    CTexBuilder old;
    old.version = 6;
    { const HostBytes b = old.build(); writeHostFile(path("old.tex"), std::string(b.begin(), b.end())); }
    // Type 11 takes half a byte per texel, so 16 x 16 needs 128 bytes. The builder writes the 100
    // it is given without checking, which leaves the mismatch for list to find.
    CTexBuilder shortPayload;
    shortPayload.type = 11;
    shortPayload.width = shortPayload.height = 16;
    shortPayload.payload.assign(100, 0);
    { const HostBytes b = shortPayload.build(); writeHostFile(path("short.tex"), std::string(b.begin(), b.end())); }
    // The length is passed because the text contains zeros. These four bytes are a valid version 7
    // and nothing more, so reading fails at the dependency list.
    writeHostFile(path("tiny.tex"), std::string("\x07\0\0\0", 4));
    const std::string out = path("out.tex");
    expectOneLineError("create " + out + " " + path("missing.png"), "missing.png");
    expectOneLineError("create " + out + " " + path("text.png"), "text.png");
    expectOneLineError("create " + out + " " + path("odd.png"), "odd.png': size 24x16 is not a power of two");
    expectOneLineError("create --type 3 " + out + " " + path("ok.png"), "--type 3 is not one of");
    // 16 x 16 can be halved only four times before it is a single texel. Both 9 and the much
    // larger 191 must get the ordinary message about levels.
    expectOneLineError("create --mips 9 " + out + " " + path("ok.png"), "ok.png': 9 further levels");
    expectOneLineError("create --mips 191 " + out + " " + path("ok.png"), "ok.png': 191 further levels");
    expectOneLineError("create --type x " + out + " " + path("ok.png"), "--type takes a number, not 'x'");
    expectOneLineError("create " + out, "create takes OUT.tex and IN.png");
    expectOneLineError("list " + path("old.tex"), "old.tex': version 6, not 7");
    expectOneLineError("list " + path("short.tex"), "short.tex': payload holds 100 bytes, type 11 needs 128");
    expectOneLineError("list " + path("tiny.tex"), "tiny.tex': the dependency list runs past the end");
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: textool create"));
}

}  // namespace
