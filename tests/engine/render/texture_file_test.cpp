// Texture files: the console types through the loader and the GX decoders,
// payload sizes, the skip-first-level switch, bad versions and short data,
// the "1tex" chunk and the asynchronous loader.
#include "engine/file/asyncload.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/render/texture_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using TextureFile = TextureTest;

// Colours are packed with red in the top byte and alpha in the lowest, so shifts 24, 16, 8 and 0
// give red, green, blue and alpha.
uint32_t channelOf(uint32_t c, int shift)
{
    return (c >> shift) & 0xFF;
}

// The weights add up to 1000 and the 500 rounds to the nearest: white gives 255500 / 1000 = 255,
// and pure green gives 150185 / 1000 = 150. Alpha plays no part.
uint32_t intensityOf(uint32_t c)
{
    return (channelOf(c, 24) * 299 + channelOf(c, 16) * 587 + channelOf(c, 8) * 114 + 500) / 1000;
}

// The largest channel difference.
int worst(uint32_t a, uint32_t b, bool withAlpha)
{
    int d = 0;
    // Starting at shift 8 leaves out the alpha in the low byte. The casts to int are needed
    // because the channels are unsigned and a negative difference would wrap to a huge value.
    for (int shift = withAlpha ? 0 : 8; shift < 32; shift += 8)
        d = std::max(d, std::abs(int(channelOf(a, shift)) - int(channelOf(b, shift))));
    return d;
}

// A square C8 texture (palette bytes 0x80) whose level l holds the value
// first + l in every texel.
CTexBuilder levelledC8(int side, int mipCount, int first)
{
    CTexBuilder b;
    b.type = 19;
    b.width = b.height = side;
    b.mipCount = mipCount;
    // The palette is 512 bytes, 256 entries of two bytes, and comes before the texels.
    b.payload.assign(512, 0x80);
    // mipCount counts the levels after the first, so the loop includes it. Side 64 with mipCount 2
    // writes 4096, 1024 and 256 texel bytes after the palette.
    for (int l = 0; l <= mipCount; ++l)
        b.payload.insert(b.payload.end(), size_t((side >> l) * (side >> l)), uint8_t(first + l));
    return b;
}

// One row of the decoding test: the type number in the file, the GX formats its data must decode
// as, and how exact the result has to be. tlutFormat is 0 for the types without a palette.
struct SConsoleCase {
    int type;
    bool gradient;  // else a few-colour picture
    u32 gxFormat;
    u32 tlutFormat;
    int tolerance;  // largest channel error the format allows
};

// Runs each type through the whole path: a generated picture is encoded, put on the disc, loaded
// by name and decoded again from the data the back end holds, then compared texel by texel with
// the picture.
TEST_F(TextureFile, EachConsoleTypeDecodesToItsSource)
{
    // The tolerances follow the formats. RGBA8 keeps all eight bits and must match exactly; a
    // five-bit channel moves in steps of about 8, so the nearest value is up to 4 away.
    const SConsoleCase cases[] = {
        {17, true, GX_TF_RGBA8, 0, 0},          {56, true, GX_TF_I8, 0, 1},
        {59, true, GX_TF_IA8, 0, 1},            {18, false, GX_TF_C8, GX_TL_RGB565, 4},
        {19, false, GX_TF_C8, GX_TL_RGB5A3, 4}, {42, false, GX_TF_C4, GX_TL_RGB5A3, 4},
        {11, false, GX_TF_CMPR, 0, 4},
    };
    // All files are added before the disc is mounted, which is why encoding and checking are two
    // loops over the same cases.
    for (const SConsoleCase& c : cases) {
        SCOPED_TRACE(c.type);
        const STexImage source = c.gradient ? gradientImage(32, 16, true) : blockImage(32, 16);
        CTexBuilder b;
        HostString error;
        ASSERT_TRUE(encodeConsoleTexture(source, c.type, 1, b, error)) << error;
        const std::string name = "type" + std::to_string(c.type);
        addFile("art/" + name + ".tex", b.build());
    }
    mountDisc();
    for (const SConsoleCase& c : cases) {
        SCOPED_TRACE(c.type);
        // Built again with the same arguments as in the first loop, this is the reference for the
        // decoded texels.
        const STexImage source = c.gradient ? gradientImage(32, 16, true) : blockImage(32, 16);
        textureStruct t;
        // The request names a .tga, while the disc holds art/typeN.tex: the cache turns one name
        // into the other.
        ASSERT_TRUE(cache(t, ("type" + std::to_string(c.type) + ".tga").c_str()));
        const STextureEntry& slot = slotList[t.slot];
        // A true result from cache is not proof that the file was read, since a failed load gives
        // the placeholder and true as well. The type and level count tell them apart.
        EXPECT_EQ(c.type, slot.format.type);
        EXPECT_EQ(1, slot.format.mipCount);
        const CTexture* hw = hardware(t);
        ASSERT_NE(nullptr, hw);
        ASSERT_EQ(c.type, hw->type);
        // Only the first level is decoded and compared; the second is checked by the level count
        // alone.
        const std::vector<uint32_t> decoded = decodeLevel0(*hw, c.gxFormat, c.tlutFormat);
        for (size_t i = 0; i < decoded.size(); ++i) {
            const uint32_t want = source.rgba[i];
            const uint32_t got = decoded[i];
            // An I8 texel holds intensity alone, so the decoded red channel is compared with the
            // weighted grey of the source and alpha is not looked at.
            if (c.type == 56) {
                ASSERT_LE(std::abs(int(channelOf(got, 24)) - int(intensityOf(want))), c.tolerance) << i;
            } else if (c.type == 59) {
                // IA8 gives grey within the tolerance, but its alpha has eight bits of its own and
                // must match exactly.
                ASSERT_LE(std::abs(int(channelOf(got, 24)) - int(intensityOf(want))), c.tolerance) << i;
                ASSERT_EQ(channelOf(want, 0), channelOf(got, 0)) << i;
            } else if (channelOf(want, 0) == 0 && c.type != 18) {
                // Transparent texels stay transparent.
                ASSERT_EQ(0u, channelOf(got, 0)) << i;
            } else {
                // Type 18 is RGB565 and has no alpha, so only its colours are compared. For the
                // other types that reach this branch the tolerance covers alpha too.
                ASSERT_LE(worst(want | (c.type == 18 ? 0xFF : 0), got, c.type != 18), c.tolerance)
                    << i << " " << std::hex << want << " " << got;
            }
        }
        // The slot keeps no CPU copy once the back end has it.
        EXPECT_EQ(nullptr, slot.pixels);
    }
}

TEST_F(TextureFile, ACompressedTextureReadsEachLevelsBytes)
{
    CTexBuilder b;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(gradientImage(64, 64, false), 11, 2, b, error)) << error;
    // CMPR takes half a byte per texel: 64 x 64, 32 x 32 and 16 x 16 give 2048, 512 and 128 bytes.
    ASSERT_EQ(size_t(2048 + 512 + 128), b.payload.size());
    HostBytes file = b.build();
    file.push_back(0xEE);  // a byte after the texture stays unread
    CInStreamMemory stream(file.data(), int(file.size()));
    const int index = findFreeSlot();
    ASSERT_TRUE(slotList[index].loadOptimized("compressed", stream, false, false));
    // The loader must stop right after the last level, so that whatever follows in the same stream
    // can be read from there.
    EXPECT_EQ(int(file.size()) - 1, stream.tell());
    const CTexture* texture = getHardwareTexture(slotList[index].hardwareTexture);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(2048 + 512 + 128, texture->dataSize);
    EXPECT_EQ(0, std::memcmp(texture->data, b.payload.data(), b.payload.size()));
}

TEST_F(TextureFile, SkippingTheFirstLevelDropsItsBytes)
{
    // 256 x 256 with 8 levels; level l is filled with the value l.
    CTexBuilder b = levelledC8(256, 7, 0);
    addFile("art/big.tex", b.build());
    CTexBuilder small = b;
    small.width = small.height = 32;
    small.mipCount = 2;
    // Palette and three levels, 32, 16 and 8 texels wide, all filled with 1; the size has to agree
    // with mipCount 2.
    small.payload.assign(512 + 32 * 32 + 16 * 16 + 8 * 8, 1);
    addFile("art/small.tex", small.build());
    mountDisc();
    // Set before the textures are cached, because the level is dropped during loading. A 64 x 64
    // texture is halved as well, as the asynchronous test shows, while 32 x 32 is not.
    gForceSkipFirstMIP = true;
    textureStruct big, little;
    ASSERT_TRUE(cache(big, "big.tga"));
    const STextureEntry& slot = slotList[big.slot];
    EXPECT_EQ(128, slot.format.width);
    EXPECT_EQ(128, slot.format.height);
    EXPECT_EQ(6, slot.format.mipCount);
    EXPECT_EQ(1, slot.skippedTopLevel);
    const CTexture* hw = hardware(big);
    ASSERT_NE(nullptr, hw);
    // The texels start with the second level, the palette stays.
    EXPECT_EQ(1, hw->data[0]);
    // C8 has one byte per texel, so the 128 x 128 level ends at index 16383 and the 64 x 64 level,
    // filled with 2, starts at 16384.
    EXPECT_EQ(1, hw->data[128 * 128 - 1]);
    EXPECT_EQ(2, hw->data[128 * 128]);
    EXPECT_EQ(0x80, hw->palette[0]);
    // 32 x 32 is left whole.
    ASSERT_TRUE(cache(little, "small.tga"));
    EXPECT_EQ(32, slotList[little.slot].format.width);
    EXPECT_EQ(2, slotList[little.slot].format.mipCount);
    EXPECT_EQ(0, slotList[little.slot].skippedTopLevel);
}

TEST_F(TextureFile, AWrongVersionFailsAndLeavesTheSlotFree)
{
    CTexBuilder b;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(blockImage(16, 16), 17, 0, b, error));
    b.version = 6;
    const HostBytes file = b.build();
    CInStreamMemory stream(file.data(), int(file.size()));
    const int index = findFreeSlot();
    // The slot gets a name first, so that the empty name checked below must come from the failed
    // load clearing it.
    std::strcpy(slotList[index].name, "old");
    EXPECT_FALSE(slotList[index].loadOptimized("old", stream, false, false));
    EXPECT_EQ(0, slotList[index].name[0]);
    EXPECT_EQ(0, slotList[index].hardwareTexture);
    EXPECT_EQ(0, slotList[index].format.type);
    // Through the cache the caller draws the placeholder.
    addFile("art/old.tex", file);
    mountDisc();
    textureStruct t;
    EXPECT_TRUE(cache(t, "old.tga"));
    // The file is 16 texels wide, so a width of 64 shows that the slot holds the placeholder.
    EXPECT_EQ(64, slotList[t.slot].format.width);
}

// Each header must be refused on its numbers alone, with false as the result and no hardware
// texture made. The 4096 x 4096 case would need 64 MiB for its first level, and a 16 x 16 texture
// has only four halvings before 1 x 1, not 40.
TEST_F(TextureFile, BadHeadersFailWithoutAllocating)
{
    struct SCase {
        const char* what;
        int type, width, height, mipCount;
    } cases[] = {
        {"unloadable type", 4, 16, 16, 0}, {"no width", 17, 0, 16, 0},   {"huge", 17, 4096, 4096, 0},
        {"negative levels", 17, 16, 16, -1}, {"too many levels", 17, 16, 16, 40},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTexBuilder b;
        b.type = c.type;
        b.width = c.width;
        b.height = c.height;
        b.mipCount = c.mipCount;
        b.payload.assign(64, 0);
        const HostBytes file = b.build();
        CInStreamMemory stream(file.data(), int(file.size()));
        const int index = findFreeSlot();
        EXPECT_FALSE(slotList[index].loadOptimized("bad", stream, false, false));
        EXPECT_EQ(0, slotList[index].hardwareTexture);
    }
}

// A console type whose texels run out ends the program with a message instead of returning false.
// The complete payload is 32 palette bytes and 128 texel bytes; one is taken away.
TEST_F(TextureFile, AShortConsolePayloadStops)
{
    CTexBuilder b;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(blockImage(16, 16), 42, 0, b, error));
    b.payload.resize(b.payload.size() - 1);
    const HostBytes file = b.build();
    // The stream holds exactly the file: nothing beyond it can be read.
    HostBytes exact(file.begin(), file.end());
    CInStreamMemory stream(exact.data(), int(exact.size()));
    const int index = findFreeSlot();
    EXPECT_TEXTURE_DEATH(slotList[index].loadOptimized("short", stream, false, false), "Unable to read optimized texture.");
}

// For the plain 32-bit type short data is an ordinary failure: 252 of 256 bytes are there, the
// load returns false, and the slot must lose both its name and its pixel buffer.
TEST_F(TextureFile, ShortWordsReleaseTheSlot)
{
    CTexBuilder b;
    b.type = eTextureType_32Bit;
    b.width = b.height = 8;
    b.payload.assign(8 * 8 * 4 - 4, 0x11);
    const HostBytes file = b.build();
    CInStreamMemory stream(file.data(), int(file.size()));
    const int index = findFreeSlot();
    EXPECT_FALSE(slotList[index].loadOptimized("words", stream, false, false));
    EXPECT_EQ(0, slotList[index].name[0]);
    EXPECT_EQ(nullptr, slotList[index].pixels);
}

TEST_F(TextureFile, WordsAreSwappedFromTheFile)
{
    CTexBuilder b;
    b.type = eTextureType_32Bit;
    b.width = b.height = 4;
    for (int i = 0; i < 16; ++i)
        for (uint8_t v : {uint8_t(i), uint8_t(0x22), uint8_t(0x33), uint8_t(0x44)})
            b.payload.push_back(v);
    // A dependency name is stored in the file too; the texels must still be found at their right
    // place.
    b.dependencies.push_back("art/source.png");
    const HostBytes file = b.build();
    CInStreamMemory stream(file.data(), int(file.size()));
    const int index = findFreeSlot();
    ASSERT_TRUE(slotList[index].loadOptimized("words", stream, false, false));
    const CTexture* hw = getHardwareTexture(slotList[index].hardwareTexture);
    ASSERT_NE(nullptr, hw);
    uint32_t first;
    std::memcpy(&first, hw->data, 4);
    // The first texel's file bytes 00 22 33 44 must form a word with the first byte lowest.
    // Comparing the word, not its bytes, states this without regard to the host's byte order.
    EXPECT_EQ(0x44332200u, first);
}

TEST_F(TextureFile, ThePackageChunkSkipsAStaticTexture)
{
    CTexBuilder b;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(blockImage(16, 16), 56, 0, b, error));
    const HostBytes file = b.build();
    CInStreamMemory first(file.data(), int(file.size()));
    ASSERT_TRUE(cacheOptimizedTexture("packed.tga", false, first));
    textureStruct t;
    t.setName("packed.tga");
    ASSERT_NE(nullptr, findSlot(&t));
    EXPECT_EQ(eTextureType_GC8BitGrayscale, slotList[t.slot].format.type);
    CInStreamMemory second(file.data(), int(file.size()));
    EXPECT_TRUE(cacheOptimizedTexture("packed.tga", false, second));
    // The name is already loaded, so the second call succeeds without reading a byte. A caller
    // cannot take the stream position afterwards as the end of the texture.
    EXPECT_EQ(0, second.tell());
}

TEST_F(TextureFile, AsynchronousLoadsCompleteThroughTheManager)
{
    const STexImage image = blockImage(16, 16);
    CTexBuilder plain;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(image, 19, 1, plain, error));
    CTexBuilder listed = plain;
    // Two names of different lengths move the payload to another offset than in the plain file,
    // while palette and texels must come out the same.
    listed.dependencies = {"art/a.png", "art/bb.png"};
    addFile("art/plain.tex", plain.build());
    addFile("art/listed.tex", listed.build());
    mountDisc();
    for (const char* name : {"plain", "listed"}) {
        SCOPED_TRACE(name);
        const int index = findFreeSlot();
        STextureEntry& slot = slotList[index];
        ASSERT_TRUE(slot.loadOptimizedAsync(name, 10));
        textureStruct t;
        t.setName(name);
        SAPITextureFormat format;
        // No explicit wait is made here: asking for the format has to finish the pending load
        // first, which the cleared asyncRequest confirms.
        ASSERT_TRUE(CMini3D::getTextureFormat(&t, &format));
        EXPECT_EQ(0, slot.asyncRequest);
        EXPECT_EQ(19, format.type);
        EXPECT_EQ(16, format.width);
        const CTexture* hw = getHardwareTexture(slot.hardwareTexture);
        ASSERT_NE(nullptr, hw);
        EXPECT_EQ(0, std::memcmp(hw->palette, plain.payload.data(), 512));
        EXPECT_EQ(0, std::memcmp(hw->data, plain.payload.data() + 512, plain.payload.size() - 512));
    }
}

}  // namespace

namespace {

TEST_F(TextureFile, AnAsynchronousLoadSkipsTheFirstLevelToo)
{
    // Levels of 64, 32 and 16 texels a side hold 1, 2 and 3. With the first dropped, the data
    // starts with 2, and 3 follows after 32 x 32 bytes.
    CTexBuilder b = levelledC8(64, 2, 1);
    addFile("art/async.tex", b.build());
    mountDisc();
    gForceSkipFirstMIP = true;
    const int index = findFreeSlot();
    STextureEntry& slot = slotList[index];
    ASSERT_TRUE(slot.loadOptimizedAsync("async", 10));
    // The slot's format and hardware texture are read directly below, so the load has to be
    // complete before that.
    slot.waitForLoad();
    EXPECT_EQ(32, slot.format.width);
    EXPECT_EQ(1, slot.format.mipCount);
    EXPECT_EQ(1, slot.skippedTopLevel);
    const CTexture* hw = getHardwareTexture(slot.hardwareTexture);
    ASSERT_NE(nullptr, hw);
    EXPECT_EQ(2, hw->data[0]);
    EXPECT_EQ(3, hw->data[32 * 32]);
}

// Follows a streamed texture through its states: header only, then pixels handed over by the
// caller, then selected for drawing, and at last turned into a static texture by an ordinary cache
// call.
TEST_F(TextureFile, AStreamedTextureTakesItsHeaderFromTheFile)
{
    CTexBuilder b;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(blockImage(32, 32), 42, 0, b, error));
    addFile("art/room.tex", b.build());
    mountDisc();
    textureStruct t;
    t.setName("room.tga");
    ASSERT_TRUE(CMini3D::cacheTextureHeader(&t));
    const STextureEntry& slot = slotList[t.slot];
    EXPECT_EQ(eTextureCache_Stream, slot.cacheControl);
    EXPECT_EQ(32, slot.format.width);
    EXPECT_FALSE(CMini3D::isTextureLoaded(&t));
    // The pixels come later, palette first as the file holds them.
    static unsigned char data[32 + 512] __attribute__((aligned(32)));
    std::memcpy(data, b.payload.data(), sizeof data);
    CMini3D::loadStreamingTexture(&t, data);
    const CTexture* hw = getHardwareTexture(slot.hardwareTexture);
    ASSERT_NE(nullptr, hw);
    EXPECT_EQ(data, hw->palette);
    EXPECT_EQ(data + 32, hw->data);
    // Selecting it now puts it on stage 0.
    CMini3D::texture(&t, 0);
    EXPECT_EQ(hw, desiredTexture[0]);
    // Caching it by name makes it a static texture read from the file.
    ASSERT_TRUE(cache(t, "room.tga"));
    EXPECT_EQ(eTextureCache_Static, slotList[t.slot].cacheControl);
    EXPECT_NE(data + 32, getHardwareTexture(slotList[t.slot].hardwareTexture)->data);
    textureStruct missing;
    missing.setName("nothere.tga");
    // A missing file is fatal for a streamed header; no placeholder takes its place.
    EXPECT_TEXTURE_DEATH(CMini3D::cacheTextureHeader(&missing), "CMini3D::cacheStreamingTexture - Unable to load nothere.tga");
}

}  // namespace

// A texture's size in memory from its header: palette plus bits per texel
// over every level (six faces for a cube map). A damaged header's sizes
// give no size instead of an overflow.
TEST(TextureFormatSize, HeadersGiveTheirSizeAndDamagedOnesNone)
{
    // Paletted24 counts 1024 palette bytes even at 0 x 0. The -4 x -4 row is there because the
    // product of the sides is positive, so each side's sign matters. The largest sides at 32 bits
    // per texel come to about 2^67 bits, too many even for 64-bit arithmetic.
    const struct {
        int type, width, height, mipCount, bytes;
    } cases[] = {
        {eTextureType_32Bit, 4, 4, 0, 64},
        {eTextureType_32Bit, 4, 4, 2, 64 + 16 + 4},
        {eTextureType_Paletted24, 8, 2, 0, 1024 + 16},
        {eTextureType_CubeMap32Bit, 2, 2, 0, 6 * 16},
        {eTextureType_Paletted24, 0, 0, 0, 1024},
        {eTextureType_RenderTexture, 64, 64, 0, 0},
        {eTextureType_32Bit, -4, 4, 0, 0},
        {eTextureType_32Bit, -4, -4, 0, 0},
        {eTextureType_32Bit, 0x7FFFFFFF, 0x7FFFFFFF, 40, 0},
        {eTextureType_CubeMap32Bit, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {eTextureType_32Bit, 0x7FFFFFFF, 0x7FFFFFFF, -5, 0},
    };
    for (const auto& c : cases) {
        const SAPITextureFormat format{c.type, c.width, c.height, 0, c.mipCount};
        EXPECT_EQ(format.getMemorySizeInBytes(), c.bytes) << c.type << " " << c.width << "x" << c.height;
    }
}
