// Texture table scenarios over several presented frames, read back from the
// rasteriser: a texture made from memory and refilled every frame, a slot
// that is removed and taken by another texture in mid-run, and a streamed
// texture whose pixels come and go.
#include "tests/engine/render/texture_fixture.h"

#include "engine/core/heap.h"
#include "engine/render/vertex_desc.h"
#include "tests/engine/render/rast_listen.h"

#include <cstring>

namespace texturescenario {

// A picture of one colour (0xRRGGBBAA).
STexImage flat(int size, uint32_t rgba)
{
    STexImage image;
    image.width = image.height = size;
    image.rgba.assign((size_t)size * size, rgba);
    return image;
}

class TextureScenario : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        ASSERT_TRUE(rastListen(rast, frame));
        APIDLLsetMultiTextureBlend(0);
        APIDLLenableLighting(0);
        APIDLLsetConstantColor(1, 1, 1, 1);
        APIDLLsetSrcBlend(0);
        APIDLLsetDestBlend(0);
    }
    void TearDown() override
    {
        rast.kill();
        TextureTest::TearDown();
    }

    // Hands a picture to memoryTexture as the GC 32-bit texels it takes; the
    // slot owns the block afterwards.
    static void fillFromMemory(textureStruct& texture, const STexImage& image)
    {
        CTexBuilder built;
        HostString error;
        ASSERT_TRUE(encodeConsoleTexture(image, eTextureType_GC32Bit, 0, built, error)) << error;
        unsigned char* pixels = (unsigned char*)ourMalloc2((int)built.payload.size());
        ASSERT_NE(nullptr, pixels);
        std::memcpy(pixels, built.payload.data(), built.payload.size());
        SAPITexture data;
        data.format.type = eTextureType_GC32Bit;
        data.format.width = image.width;
        data.format.height = image.height;
        data.pixels = pixels;
        CMini3D::memoryTexture(&texture, data);
    }

    // One frame: a white-lit quad textured with the handle over the middle
    // of the screen; the colour at its centre (0xRRGGBBAA).
    uint32_t drawFrame(textureStruct& texture)
    {
        APIDLLclear(3, 0xFF000000u);
        CMini3D::texture(&texture, 0);
        rastScreenQuad(200, 140, 440, 340, 0xFFFFFFFFu);
        CMini3D::toggle();
        if (frame.width <= 320 || frame.height <= 240)
            return 0;
        // Outside the quad the clear colour stays.
        EXPECT_TRUE(near(frame.rgba[(size_t)20 * frame.width + 20], 0x000000FFu));
        return frame.rgba[(size_t)240 * frame.width + 320];
    }

    static bool near(uint32_t got, uint32_t want)
    {
        for (int shift = 8; shift < 32; shift += 8) {
            const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
            if (a - b > 8 || b - a > 8)
                return false;
        }
        return true;
    }

    CRasterizer rast;
    SRastImage frame;
};

// A texture made from memory and refilled each frame (same size, then a
// new size) shows the texels of the frame it was refilled in, in one slot.
TEST_F(TextureScenario, AMemoryTextureRefilledEachFrameShowsItsNewTexels)
{
    textureStruct dynamic;
    dynamic.setName("dynamic_panel");
    const struct {
        int size;
        uint32_t colour;
    } frames[] = {{8, 0xF02020FFu}, {8, 0x20F020FFu}, {16, 0x2020F0FFu}, {16, 0xF0F020FFu}};
    int slot = 0;
    for (const auto& f : frames) {
        fillFromMemory(dynamic, flat(f.size, f.colour));
        if (slot == 0)
            slot = dynamic.slot;
        EXPECT_EQ(slot, dynamic.slot);
        const uint32_t shown = drawFrame(dynamic);
        EXPECT_TRUE(near(shown, f.colour)) << std::hex << "shown " << shown << " wanted " << f.colour;
    }
    EXPECT_EQ(0u, rast.problemCount());
}

// A level change in miniature: a texture on screen is removed while still
// selected in stage 0, another texture takes its slot, and the next frame
// shows the newcomer; the removed handle finds its texture again by name.
TEST_F(TextureScenario, ASlotRetakenAfterRemovalDrawsTheNewTexture)
{
    CTexBuilder grassFile;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(flat(16, 0x20C020FFu), eTextureType_GC32Bit, 0, grassFile, error)) << error;
    addFile("art/grass.tex", grassFile.build());
    mountDisc();
    textureStruct panel, grass;
    panel.setName("panel");
    fillFromMemory(panel, flat(16, 0xE03030FFu));
    EXPECT_TRUE(near(drawFrame(panel), 0xE03030FFu));
    const int slot = panel.slot;

    CMini3D::removeTextureFromCache(&panel);
    EXPECT_EQ(-1, panel.slot);
    ASSERT_TRUE(cache(grass, "grass.tga")) << lastError;
    EXPECT_EQ(slot, grass.slot);
    EXPECT_TRUE(near(drawFrame(grass), 0x20C020FFu)) << std::hex << drawFrame(grass);

    // The removed handle is made again from memory: a new slot, its own
    // picture, and the grass stays as it was.
    fillFromMemory(panel, flat(16, 0x3030E0FFu));
    EXPECT_NE(slot, panel.slot);
    EXPECT_TRUE(near(drawFrame(panel), 0x3030E0FFu));
    EXPECT_TRUE(near(drawFrame(grass), 0x20C020FFu));
    EXPECT_EQ(0u, rast.problemCount());
}

// A streamed texture over a room's life: its pixels arrive, are dropped,
// arrive again with other contents, and a level that then caches the same
// name from its file turns the slot into a static texture showing the file.
TEST_F(TextureScenario, AStreamedTextureShowsEachArrivalThenItsFileOnceCached)
{
    CTexBuilder wall;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(flat(16, 0xC0C0C0FFu), eTextureType_GC32Bit, 0, wall, error)) << error;
    addFile("art/wall.tex", wall.build());
    mountDisc();

    CTexBuilder red, green;
    ASSERT_TRUE(encodeConsoleTexture(flat(16, 0xE02020FFu), eTextureType_GC32Bit, 0, red, error)) << error;
    ASSERT_TRUE(encodeConsoleTexture(flat(16, 0x20E020FFu), eTextureType_GC32Bit, 0, green, error)) << error;
    SAPITextureFormat format{};
    format.type = eTextureType_GC32Bit;
    format.width = format.height = 16;
    textureStruct streamed;
    streamed.setName("wall.tga");
    FastString failure;
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTextureHeader(&format, &streamed, failure, warnings));
    EXPECT_FALSE(CMini3D::isTextureLoaded(&streamed));

    CMini3D::loadStreamingTexture(&streamed, red.payload.data());
    EXPECT_TRUE(near(drawFrame(streamed), 0xE02020FFu));
    CMini3D::freeStreamingTexture(&streamed);
    EXPECT_FALSE(CMini3D::isTextureLoaded(&streamed));
    CMini3D::loadStreamingTexture(&streamed, green.payload.data());
    EXPECT_TRUE(near(drawFrame(streamed), 0x20E020FFu)) << std::hex << drawFrame(streamed);

    // Cached by name: the same slot, now static, drawing the file; the
    // stream's block is no longer read.
    const int slot = streamed.slot;
    textureStruct byName;
    ASSERT_TRUE(cache(byName, "wall.tga")) << lastError;
    EXPECT_EQ(slot, byName.slot);
    EXPECT_EQ(0, slotList[slot].cacheControl);
    std::memset(green.payload.data(), 0, green.payload.size());
    EXPECT_TRUE(near(drawFrame(byName), 0xC0C0C0FFu)) << std::hex << drawFrame(byName);
    EXPECT_TRUE(CMini3D::isTextureLoaded(&streamed));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace texturescenario
