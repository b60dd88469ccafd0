// The rasteriser's memory in a long live run: a texture whose content
// changes every frame is a new captured region every frame, and what the
// rasteriser keeps for them must not grow with the run.
#include "tests/sdk/gx_rast/rast_fixture.h"

#include <malloc.h>

using namespace rasttest;

namespace {

class RastMemory : public RastTest {};

// Bytes the C library's allocator has handed out and not got back.
size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A 256 x 256 RGBA8 texture of one colour (0xRRGGBBAA): each 4 x 4 tile is
// 16 alpha-red pairs, then 16 green-blue pairs.
void fillTexture(u8* texels, u32 colour)
{
    const u32 side = 256;
    for (u32 tile = 0; tile < side * side / 16; ++tile) {
        u8* at = texels + tile * 64;
        for (u32 i = 0; i < 16; ++i) {
            at[2 * i] = (u8)colour;
            at[2 * i + 1] = (u8)(colour >> 24);
            at[32 + 2 * i] = (u8)(colour >> 16);
            at[32 + 2 * i + 1] = (u8)(colour >> 8);
        }
    }
}

// Past the stand-in's bound on captured bytes (256 KiB a frame fills it in
// 256 frames) every frame's texture is still drawn as it was that frame,
// and the heap stops growing once the frames the rasteriser may keep a
// texture for are behind. Every 100th frame shows the first frame's
// content again, which the stand-in names as the first frame's region long
// after the last draw that read it.
TEST_F(RastMemory, ATextureChangedEveryFrameKeepsTheHeapBounded)
{
    // Live, as the picture output runs: bytes the stand-in no longer keeps
    // are read where the program keeps them.
    rast.setWriteCopiesToMemory(true);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    alignas(32) static u8 texels[256 * 256 * 4];
    const u32 kFrames = 720, kMeasureFrom = 340;
    size_t settled = 0;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        if (frame == kMeasureFrom)
            settled = heapInUse();
        const u32 shown = frame % 100 == 0 ? 0 : frame;
        const u32 colour = (0x10305000u + shown * 0x01030700u) | 0xFF;
        fillTexture(texels, colour);
        GXTexObj texture;
        GXInitTexObj(&texture, texels, 256, 256, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&texture, GX_TEXMAP0);
        rect(0, 0, 16, 16, 0.5f, 0xFFFFFFFFu);
        ASSERT_EQ(colour >> 8, efbAt(rast, 8, 8) >> 8) << frame;
        clearEfb(0x000000FF);
    }
    EXPECT_EQ(0u, rast.problemCount());
    EXPECT_EQ(kFrames, rast.frameCount());
    // Unbounded, the region bytes alone would grow by 256 KiB a frame.
    EXPECT_LT(heapInUse(), settled + (16u << 20));
}

}  // namespace
