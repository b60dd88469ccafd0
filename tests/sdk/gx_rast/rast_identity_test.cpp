// The rasteriser's exact output over a wide space of states: scenes built
// from a fixed seed (every blend, logic and depth mode, TEV stages with
// every input, operation, swap and konst choice, pixel and depth formats,
// dithering, fog, textures of every format with mip levels, wrap modes,
// filters and LOD set-ups, projected coordinates, perspective, clipping,
// lines, points, texture copies drawn back, display copies with the filter
// and gamma) are drawn, and the bytes of every displayed picture and of the
// EFB at the end are hashed. The hashes were taken from the rasteriser as it
// was first written, straight per-pixel code: a faster rasteriser must give
// the same bytes.
#include "tests/sdk/gx_rast/rast_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace rasttest;

namespace {

// A seeded generator of its own, so that scenes are the same everywhere.
struct SSceneRandom {
    // The whole of the generator's state. Adding, removing or moving one draw from it changes the
    // scenes that follow, and so their hashes.
    u32 state;
    // A linear congruential step that wraps at 32 bits. The low byte is dropped because the low
    // bits of such a generator repeat after a short cycle, so a result has 24 bits.
    u32 next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Gives 0 to n - 1; n must not be 0.
    u32 below(u32 n) { return next() % n; }
    // Uses up one draw whatever the percentage: chance(70) holds for the values 0 to 69 of 0 to
    // 99.
    bool chance(u32 percent) { return below(100) < percent; }
    // Takes 16 bits of a draw, and both ends can come up: 0 gives lo and 0xFFFF gives hi.
    f32 range(f32 lo, f32 hi) { return lo + (hi - lo) * (f32)(next() & 0xFFFF) / 65535.0f; }
    u32 word() { return next() << 8 | (next() & 0xFF); }
};

// Takes whole 32-bit words, not bytes, and depends on their order. The running hash goes in and
// comes out, so calls can be chained; a count of 0 gives h back unchanged.
u64 hashWords(u64 h, const u32* words, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        h = (h ^ words[i]) * 1099511628211ull;
    return h;
}

// The frame sink: user points at the fixture's hash, and each displayed picture is folded into it
// in the order the copies are made.
void hashPicture(const SRastImage& image, u32, void* user)
{
    u64& h = *static_cast<u64*>(user);
    h = hashWords(h, image.rgba.data(), image.rgba.size());
    // The size goes in as well, width in the low half and height in the high half, so that the
    // same pixels shaped 8 x 4 and 4 x 8 hash differently.
    h = (h ^ (u32)image.width ^ ((u64)image.height << 32)) * 1099511628211ull;
}

// Formats a texture may take here, with a TLUT for the indexed ones.
const GXTexFmt kFormats[] = {GX_TF_I4,     GX_TF_I8,   GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3,
                             GX_TF_RGBA8,  GX_TF_CMPR, GX_TF_C4,  GX_TF_C8,  GX_TF_C14X2};
// The sides 12 and 20 are not powers of two; texture() gives such textures no mip levels.
const u16 kSides[] = {4, 8, 16, 32, 64, 12, 20};

// Builds and hashes the seeded scenes. drawScene() starts the generator and the hash afresh but
// not the graphics state: swap tables, TEV registers and konst colours that a scene leaves unset
// keep what an earlier scene gave them. The expected hashes therefore hold for scenes drawn from 0
// upwards after a fresh SetUp(), not for one scene drawn alone.
class RastIdentity : public RastTest {
protected:
    static const u32 kMaps = 3;
    // Room for one map's texels: the largest base level, 64 x 64 in RGBA8, takes 16384 bytes, and
    // mip levels add about a third.
    static const u32 kBytes = 64 * 1024;

    void SetUp() override
    {
        RastTest::SetUp();
        // The sink keeps the address of the member, so pictures reach the hash while drawScene()
        // is still running.
        rast.setFrameSink(hashPicture, &hash);
    }

    // Must agree with vertex(), which sends position, two colours and two coordinate pairs in this
    // order. A change to one without the other would make the stream be read out of step.
    void vertexFormat()
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR1, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
    }

    // Sets perspective, which texCoords() and vertex() read, so it has to run before them in a
    // batch.
    void projection()
    {
        perspective = r.chance(40);
        if (perspective) {
            // Near 1, far 20, a 90 degree view; z in clip space from -w to 0.
            const f32 n = 1.0f, f = 20.0f;
            // With n = 1 and f = 20 the third row is -1/19 and -20/19: z = -1 gives 1/19 - 20/19 =
            // -1, which is -w, and z = -20 gives 20/19 - 20/19 = 0.
            Mtx44 p = {{1.0f, 0, 0, 0}, {0, 640.0f / 480.0f, 0, 0}, {0, 0, -n / (f - n), -(f * n) / (f - n)},
                       {0, 0, -1, 0}};
            GXSetProjection(p, GX_PERSPECTIVE);
        } else {
            pixelProjection();
        }
        Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(id, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        GXSetViewport(0, 0, 640, 480, 0, 1);
        // The box can reach past the picture: left 199 with width 599 ends at 798. The other
        // branch sets the full box again, since a scissor from an earlier batch would otherwise
        // stay.
        if (r.chance(20))
            GXSetScissor(r.below(200), r.below(200), 100 + r.below(500), 100 + r.below(400));
        else
            GXSetScissor(0, 0, 640, 480);
        // 1 turns clipping off, so a tenth of the batches draw with depths beyond the near and far
        // planes left unclipped.
        GXSetClipMode(r.chance(10) ? 1 : 0);
    }

    // Fills a map's texel memory with new bytes and binds it with random size, format, wrapping
    // and filters. The number of bytes drawn follows from the size and format, so those choices
    // also shift the draws after them.
    void texture(u32 map)
    {
        GXTexFmt format = kFormats[r.below(sizeof kFormats / sizeof kFormats[0])];
        u16 w = kSides[r.below(sizeof kSides / sizeof kSides[0])];
        u16 h = r.chance(60) ? w : kSides[r.below(sizeof kSides / sizeof kSides[0])];
        // The power of two test clears the lowest set bit: 16 & 15 is 0, but 12 & 11 is 8. The
        // chance is drawn first, so it is used up even when the sides rule mip levels out.
        bool mip = r.chance(40) && (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
        u8 maxLod = mip ? (u8)(1 + r.below(4)) : 0;
        u32 size = GXGetTexBufferSize(w, h, format, mip, maxLod);
        u8* texels = textureBytes[map];
        for (u32 i = 0; i < size && i < kBytes; ++i)
            texels[i] = (u8)r.next();
        const GXTexWrapMode wraps[3] = {GX_CLAMP, GX_REPEAT, GX_MIRROR};
        GXTexWrapMode ws = wraps[r.below(3)], wt = wraps[r.below(3)];
        if (format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2) {
            // C4 has 16 possible indices. The table is declared up to three entries short, so a
            // 13-entry table meets indices 13 to 15 as well.
            u16 entries = format == GX_TF_C4 ? 16 : 256;
            // Fills the whole 1024 bytes whatever the entry count, so the bytes behind the
            // declared end are also fixed by the seed.
            for (u32 i = 0; i < 512u * 2; ++i)
                tlutBytes[map][i] = (u8)r.next();
            GXInitTlutObj(&tluts[map], tlutBytes[map], (GXTlutFmt)r.below(3), (u16)(entries - r.below(4)));
            // The map number also names the palette, so each map keeps its own and loading one
            // does not disturb the others.
            GXLoadTlut(&tluts[map], map);
            GXInitTexObjCI(&objects[map], texels, w, h, format, ws, wt, mip, map);
        } else {
            GXInitTexObj(&objects[map], texels, w, h, format, ws, wt, mip);
        }
        const GXTexFilter filters[6] = {GX_NEAR, GX_LINEAR, GX_NEAR_MIP_NEAR, GX_LIN_MIP_NEAR, GX_NEAR_MIP_LIN,
                                        GX_LIN_MIP_LIN};
        GXTexFilter minFilter = filters[r.below(6)];
        // Magnification takes just the two filters without mip levels, while the minification
        // filter may name mip levels that the texture does not have.
        GXTexFilter magFilter = r.chance(60) ? filters[1] : filters[r.below(2)];
        // The other half keep the LOD set-up the object was initialised with. The limits are drawn
        // apart, so the smallest LOD may exceed the largest, as with 1.5 and 0.5.
        if (r.chance(50))
            GXInitTexObjLOD(&objects[map], minFilter, magFilter, r.chance(70) ? 0.0f : r.range(0, 2),
                            r.chance(70) ? 10.0f : r.range(0, 4), r.chance(60) ? 0.0f : r.range(-3, 3),
                            r.chance(30), r.chance(30), 0);
        // Loaded last, once the LOD settings are in the object.
        GXLoadTexObj(&objects[map], (GXTexMapID)map);
    }

    // Picks for each generator one of four ways: unchanged, affine, projected, or from the
    // position. It relies on projection() having set perspective.
    void texCoords()
    {
        u32 gens = 1 + r.below(2);
        GXSetNumTexGens((u8)gens);
        for (u32 i = 0; i < gens; ++i) {
            u32 pick = r.below(4);
            if (pick == 0) {
                GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0 + i, GX_IDENTITY);
            } else if (pick == 1) {
                f32 m[2][4] = {{r.range(-3, 3), r.range(-1, 1), 0, r.range(-1, 1)},
                               {r.range(-1, 1), r.range(-3, 3), 0, r.range(-1, 1)}};
                // A matrix takes up to three rows, so the step of 3 keeps the second generator's
                // matrix from overwriting the first one's.
                GXLoadTexMtxImm(m, GX_TEXMTX0 + 3 * i, GX_MTX2x4);
                GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0 + i, GX_TEXMTX0 + 3 * i);
            } else if (pick == 2) {
                // Projected: q varies over the primitive.
                f32 m[3][4] = {{r.range(-2, 2), 0, 0, r.range(0, 1)},
                               {0, r.range(-2, 2), 0, r.range(0, 1)},
                               {r.range(-0.5f, 0.5f), r.range(-0.5f, 0.5f), 0, r.range(0.5f, 2)}};
                // The third row makes q = a s + b t + c. With s = t = 3, a = b = -0.5 and c = 0.5
                // it is -2.5, so q can pass through zero inside a primitive.
                GXLoadTexMtxImm(m, GX_TEXMTX0 + 3 * i, GX_MTX3x4);
                GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX3x4, GX_TG_TEX0 + i, GX_TEXMTX0 + 3 * i);
            } else {
                // From the position, scaled to the screen.
                f32 s = perspective ? 0.2f : 1.0f / 64;
                // Under the pixel projection 64 pixels make one repeat of the texture, ten across
                // 640; in perspective five units do.
                f32 m[2][4] = {{s, 0, 0, 0}, {0, s, 0, 0}};
                GXLoadTexMtxImm(m, GX_TEXMTX0 + 3 * i, GX_MTX2x4);
                GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX0 + 3 * i);
            }
        }
    }

    void tevStages()
    {
        // Four times in five there are 1 to 3 stages, otherwise 1 to 8.
        u32 stages = 1 + r.below(r.chance(20) ? 8 : 3);
        GXSetNumTevStages((u8)stages);
        const u32 coords[3] = {GX_TEXCOORD0, GX_TEXCOORD0 + 1, GX_TEXCOORD_NULL};
        const u32 maps[4] = {GX_TEXMAP0, GX_TEXMAP1, GX_TEXMAP2, GX_TEXMAP_NULL};
        const u32 chans[6] = {GX_COLOR0A0, GX_COLOR1A1, GX_COLOR0, GX_ALPHA1, GX_COLOR_ZERO, GX_COLOR_NULL};
        for (u32 n = 0; n < stages; ++n) {
            GXTevStageID st = (GXTevStageID)n;
            // A stage may name a coordinate, map or channel the batch has not enabled, such as
            // coordinate 1 with a single generator; the result is part of the hash too.
            GXSetTevOrder(st, (GXTexCoordID)coords[r.chance(85) ? r.below(2) : 2],
                          (GXTexMapID)maps[r.chance(85) ? r.below(3) : 3], (GXChannelID)chans[r.below(6)]);
            if (r.chance(45)) {
                const GXTevMode modes[5] = {GX_MODULATE, GX_DECAL, GX_BLEND, GX_REPLACE, GX_PASSCLR};
                GXSetTevOp(st, modes[r.below(5)]);
            } else {
                GXSetTevColorIn(st, r.below(16), r.below(16), r.below(16), r.below(16));
                GXSetTevAlphaIn(st, r.below(8), r.below(8), r.below(8), r.below(8));
                // 0 and 1 are add and subtract, 8 to 15 the compare operations.
                u32 cop = r.chance(20) ? 8 + r.below(8) : r.below(2);
                u32 aop = r.chance(20) ? 8 + r.below(8) : r.below(2);
                // Three in ten results are left unclamped, so a later stage can read values below
                // 0 or above 255 from the register.
                GXSetTevColorOp(st, cop, r.below(3), r.below(4), r.chance(70), r.below(4));
                GXSetTevAlphaOp(st, aop, r.below(3), r.below(4), r.chance(70), r.below(4));
            }
            // Each entry is drawn even though one is used, which keeps the number of draws the
            // same whichever is picked. The ranges cover the constant fractions, the whole konst
            // colours and their single channels.
            const u32 kc[6] = {r.below(8), 0x0C + r.below(4), 0x10 + r.below(16), 0x1C + r.below(4), 0, 3};
            GXSetTevKColorSel(st, kc[r.below(6)]);
            const u32 ka[4] = {r.below(8), 0x10 + r.below(16), 0x1C + r.below(4), 0};
            GXSetTevKAlphaSel(st, ka[r.below(4)]);
            GXSetTevSwapMode(st, r.chance(70) ? 0 : r.below(4), r.chance(70) ? 0 : r.below(4));
        }
        // Table 0, which most stages use, is not changed here. A table skipped this time keeps its
        // earlier order.
        for (u32 t = 1; t < 4; ++t)
            if (r.chance(30))
                GXSetTevSwapModeTable(t, r.below(4), r.below(4), r.below(4), r.below(4));
        for (u32 reg = 0; reg < 4; ++reg) {
            if (r.chance(60))
                GXSetTevColor(reg, gxColor(r.word()));
            if (r.chance(60))
                GXSetTevKColor(reg, gxColor(r.word()));
        }
    }

    void pixelState()
    {
        // Random tests are kept to 15 percent, as many of them reject each pixel; the other branch
        // lets everything pass and undoes an earlier batch's test.
        if (r.chance(15))
            GXSetAlphaCompare((GXCompare)r.below(8), (u8)r.below(256), (GXAlphaOp)r.below(4), (GXCompare)r.below(8),
                              (u8)r.below(256));
        else
            GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(r.chance(70));
        u32 mode = r.below(10);
        // Out of ten: two without blending, five blending, two logic operations and one
        // subtraction.
        GXBlendMode bm = mode < 2 ? GX_BM_NONE : mode < 7 ? GX_BM_BLEND : mode < 9 ? GX_BM_LOGIC : GX_BM_SUBTRACT;
        GXSetBlendMode(bm, (GXBlendFactor)r.below(8), (GXBlendFactor)r.below(8), (GXLogicOp)r.below(16));
        if (r.chance(80))
            GXSetZMode(GX_TRUE, r.chance(50) ? GX_LEQUAL : (GXCompare)r.below(8), r.chance(80));
        else
            GXSetZMode(GX_FALSE, (GXCompare)r.below(8), r.chance(50));
        GXSetColorUpdate(r.chance(90));
        GXSetAlphaUpdate(r.chance(50));
        GXSetDither(r.chance(50));
        // Includes culling both faces, where triangles leave no pixels but lines and points are
        // still sent.
        GXSetCullMode((GXCullMode)r.below(4));
        if (r.chance(25)) {
            u32 types[] = {2, 4, 5, 6, 7, 10, 12, 13, 14, 15};
            f32 n = r.range(0.1f, 2.0f), f = n + r.range(1.0f, 100.0f);
            // The end may lie up to one unit before the start, so the fog range can be empty or
            // reversed. The type is picked without regard to the projection in use.
            f32 start = r.range(0, f), end = start + r.range(-1.0f, 50.0f);
            GXSetFog((GXFogType)types[r.below(10)], start, end, n, f, gxColor(r.word()));
        } else {
            GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, gxColor(0));
        }
        // Widths are in sixths of a pixel, so 24 is four pixels.
        GXSetLineWidth((u8)(1 + r.below(24)), 0);
        GXSetPointSize((u8)(1 + r.below(24)), 0);
    }

    void channels()
    {
        GXSetNumChans((u8)(1 + r.below(2)));
        // With lighting off the channel is simply its material colour: the vertex's in four cases
        // of five, otherwise the register set below.
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, r.chance(80) ? GX_SRC_VTX : GX_SRC_REG, 0, GX_DF_NONE,
                      GX_AF_NONE);
        GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, r.chance(80) ? GX_SRC_VTX : GX_SRC_REG, 0, GX_DF_NONE,
                      GX_AF_NONE);
        GXSetChanMatColor(GX_COLOR0A0, gxColor(r.word()));
        GXSetChanMatColor(GX_COLOR1A1, gxColor(r.word()));
    }

    // Sends one vertex in the order set by vertexFormat(). Positions run past the view on each
    // side, so that clipping and the scissor have work to do.
    void vertex(bool flatColour, u32 colour0, u32 colour1)
    {
        f32 x, y, z;
        if (perspective) {
            // From 0.5 to 24 in front of the eye, across both the near plane at 1 and the far
            // plane at 20. The sides of the view lie at x = -z and x = z, so a factor of 1.2 goes
            // beyond them.
            z = -r.range(0.5f, 24.0f);
            x = r.range(-1.2f, 1.2f) * -z;
            y = r.range(-1.2f, 1.2f) * -z;
        } else {
            x = r.range(-60, 700);
            y = r.range(-60, 540);
            z = r.range(-0.1f, 1.1f);
        }
        GXPosition3f32(x, y, z);
        GXColor1u32(flatColour ? colour0 : r.word());
        GXColor1u32(flatColour ? colour1 : r.word());
        // Coordinates outside 0 to 1 bring the wrap modes into play.
        GXTexCoord2f32(r.range(-2, 3), r.range(-2, 3));
        GXTexCoord2f32(r.range(-1, 1), r.range(-1, 1));
    }

    void primitives()
    {
        const GXPrimitive kinds[] = {GX_TRIANGLES, GX_QUADS,     GX_TRIANGLESTRIP, GX_TRIANGLEFAN,
                                     GX_LINES,     GX_LINESTRIP, GX_POINTS};
        u32 count = 1 + r.below(4);
        for (u32 p = 0; p < count; ++p) {
            GXPrimitive kind = kinds[r.chance(70) ? r.below(4) : 4 + r.below(3)];
            // Has to be the number of vertices sent before GXEnd: one quad, triangle or line, or 3
            // to 6 vertices for strips, fans and points.
            u16 vertices = kind == GX_QUADS ? 4 : kind == GX_TRIANGLES ? 3 : kind == GX_LINES ? 2 : (u16)(3 + r.below(4));
            bool flat = r.chance(30);
            // Drawn even when the primitive is not flat; vertex() then draws its own colours
            // instead.
            u32 c0 = r.word(), c1 = r.word();
            GXBegin(kind, GX_VTXFMT0, vertices);
            for (u16 v = 0; v < vertices; ++v)
                vertex(flat, c0, c1);
            GXEnd();
        }
    }

    // A texture copy of part of the EFB, then bound on a map.
    void copyBack()
    {
        const GXTexFmt formats[] = {GX_TF_RGBA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_I8, GX_TF_IA8, GX_TF_I4};
        // Sides of 8, 16, 32 or 64. The largest RGBA8 copy, 64 * 64 * 4 bytes, just fills
        // copyBytes, and the furthest corner, 399 + 64 by 299 + 64, stays inside the EFB.
        u16 w = (u16)(8 << r.below(4)), h = (u16)(8 << r.below(4));
        bool halve = r.chance(30);
        GXTexFmt format = formats[r.below(6)];
        GXSetTexCopySrc((u16)r.below(400), (u16)r.below(300), w, h);
        // The destination size is given already halved: a 64 x 16 source becomes 32 x 8, and the
        // texture object below must use the same size and format.
        GXSetTexCopyDst(halve ? w / 2 : w, halve ? h / 2 : h, format, halve);
        GXCopyTex(copyBytes, r.chance(30));
        GXInitTexObj(&objects[0], copyBytes, halve ? w / 2 : w, halve ? h / 2 : h, format,
                     r.chance(50) ? GX_REPEAT : GX_CLAMP, GX_MIRROR, GX_FALSE);
        // Replaces what texture(0) bound, which is why drawScene() calls this after its texture
        // loop. Map 0 keeps the copy until a later batch loads it anew.
        GXLoadTexObj(&objects[0], GX_TEXMAP0);
    }

    void displayCopy()
    {
        // Just a target to name in the copy; the picture that is hashed comes through the frame
        // sink.
        static u8 xfb[32];
        if (r.chance(30)) {
            u8 filter[7];
            // Seven weights of 0 to 19 add up to anything from 0 to 133, where 64 keeps the
            // brightness, so pictures are dimmed as well as saturated.
            for (u8& f : filter)
                f = (u8)r.below(20);
            GXSetCopyFilter(GX_FALSE, nullptr, GX_TRUE, filter);
        } else {
            GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
        }
        GXSetDispCopyGamma(r.below(3));
        // The rectangle may leave the EFB: x 63 with width 639 ends at 702, past 640.
        GXSetDispCopySrc((u16)r.below(64), (u16)r.below(64), (u16)(64 + r.below(576)), (u16)(64 + r.below(416)));
        GXCopyDisp(xfb, r.chance(20));
    }

    // Draws one scene and returns the hash of its displayed pictures, in order, followed by the
    // final EFB colours and depths.
    u64 drawScene(u32 seed)
    {
        // The multiplier is odd, so different seeds give different starting states; scene 0 starts
        // from 1.
        r.state = seed * 2654435761u + 1;
        hash = 1469598103934665603ull;
        vertexFormat();
        GXSetPixelFmt((GXPixelFmt)(r.chance(60) ? GX_PF_RGB8_Z24 : r.below(3)), (GXZFmt16)r.below(4));
        clearEfb(r.word(), r.word() & 0xFFFFFF);
        u32 batches = 4 + r.below(8);
        for (u32 b = 0; b < batches; ++b) {
            projection();
            channels();
            for (u32 m = 0; m < kMaps; ++m)
                if (b == 0 || r.chance(50))
                    texture(m);
            if (r.chance(15))
                copyBack();
            texCoords();
            tevStages();
            pixelState();
            primitives();
            if (r.chance(15))
                displayCopy();
        }
        // Makes sure that at least one picture is displayed and hashed in each scene.
        displayCopy();
        hash = hashWords(hash, rast.efbColour(), kRastEfbWidth * kRastEfbHeight);
        // Depth is hashed on its own, so a wrong depth shows even where the colours came out
        // right.
        hash = hashWords(hash, rast.efbDepth(), kRastEfbWidth * kRastEfbHeight);
        return hash;
    }

    SSceneRandom r = {1};
    bool perspective = false;
    u64 hash = 0;
    GXTexObj objects[kMaps];
    GXTlutObj tluts[kMaps];
    // GX expects texture and palette memory on 32-byte boundaries.
    alignas(32) u8 textureBytes[kMaps][kBytes];
    alignas(32) u8 tlutBytes[kMaps][1024];
    alignas(32) u8 copyBytes[64 * 64 * 4];
};

// Taken from the first rasteriser.
const u64 kSceneHashes[] = {
    0x3abd8c14acc42affull,
    0x7d75ac724212ac0dull,
    0x4b09e64f7450943aull,
    0x342c7f61b4abe91aull,
    0x590f8eb95d43aaabull,
    0x1618f4042a200542ull,
    0x2baf4fbc145e6f85ull,
    0x3e0138524c9b84dfull,
    0xa99ca1b39241f6f1ull,
    0xa3e27e18e88d65bbull,
    0xad835c7203ad142cull,
    0xa588e98676f41321ull,
    0x8ed33d97a04ae85cull,
    0xdc456a96211f5847ull,
    0x171df3bb75a905e0ull,
    0x4b3c31f54bd73155ull,
    0x7578a3989e80dfcdull,
    0x71ed000959f25f50ull,
    0xb0fcaeb8bae248a7ull,
    0xab6ca16a1f23fc64ull,
    0x98ea66288f2e8999ull,
    0x7e0838e108aba2ecull,
    0x755bdabf8e1fe13full,
    0xba34ae20403c457dull,
    0x0b590402dc545dfdull,
    0xae795d729e1c2e9aull,
    0x994f934c30c120a0ull,
    0xb466dc4ed4eae01aull,
    0xc10b6d83654fa6bfull,
    0xdd61bbbcd543c2bbull,
    0x1f0fe96c6cc5bc41ull,
    0x65e724fa30b0b16eull,
    0x4e16634395860defull,
    0x445924e921e1bbc0ull,
    0xddbcb44407ac66e1ull,
    0xbf15dba5c617e4a5ull,
    0xd7ff191ec5c35989ull,
    0x897544f14c0272bcull,
    0xc4881c4249ed809eull,
    0xd9be2f9fd130f63eull,
    0xb4ffed76b40cd963ull,
    0x211fc8a5c2b13363ull,
    0x3ea0be4c252744e8ull,
    0x82e4a213172f3b90ull,
    0xbc3fcc79e6e508f0ull,
    0xe1725103a4196d49ull,
    0x8c35036cdd7b3515ull,
    0xe7897234aeffe2c0ull,
};

TEST_F(RastIdentity, ScenesGiveTheSameBytes)
{
    const u32 scenes = sizeof kSceneHashes / sizeof kSceneHashes[0];
    std::string table;
    u32 different = 0;
    for (u32 i = 0; i < scenes; ++i) {
        u64 h = drawScene(i);
        char line[40];
        // Written like a row of kSceneHashes, so the table in the failure message has the array's
        // form. A row is 27 characters, which fits the buffer.
        std::snprintf(line, sizeof line, "    0x%016llxull,\n", (unsigned long long)h);
        table += line;
        if (h != kSceneHashes[i])
            ++different;
    }
    // Checked after the loop, so one failure reports the hashes of the whole set.
    EXPECT_EQ(0u, different) << "scene hashes now:\n" << table;
    EXPECT_EQ(0u, rast.problemCount());
}

// On band threads every scene gives the bytes of one thread, whatever the
// number of threads; the EFB read between copies holds every draw so far.
TEST_F(RastIdentity, ScenesOnBandThreadsGiveTheSameBytes)
{
    const u32 scenes = sizeof kSceneHashes / sizeof kSceneHashes[0];
    const u32 threads[] = {2, 3, 4, kRastMaxThreads};
    u32 different = 0;
    for (u32 i = 0; i < scenes; ++i) {
        // The count changes between scenes on a running rasteriser: scene 0 has 2 threads, scene 3
        // the maximum, scene 4 has 2 again.
        rast.setThreads(threads[i % 4]);
        if (drawScene(i) != kSceneHashes[i])
            ADD_FAILURE() << "scene " << i << " on " << threads[i % 4] << " threads", ++different;
    }
    EXPECT_EQ(0u, different);
    EXPECT_EQ(0u, rast.problemCount());
    // A second start-up, threads again.
    rast.kill();
    // The stream's state is reset between kill() and init(), so the new start does not inherit the
    // last scene's settings.
    GXControlReset();
    rast.init();
    ASSERT_TRUE(rast.attach());
    rast.setThreads(3);
    flatColourPipeline();
    clearEfb(0x000000FFu);
    // More draws than the queue of 256 holds. The last colour is 0x10203040 + 299 = 0x1020316B,
    // which reads back as 0x102031FF because this format stores no alpha.
    for (u32 k = 0; k < 300; ++k)
        rect(0, 0, 640, 480, 0.5f, 0x10203040u + k);
    // One pixel wide and 293 rows high, nearer than the rectangles before it: a band that missed
    // it or drew it too early would show in some row.
    rect(100, 7, 101, 300, 0.25f, 0xAABBCCDDu);
    EXPECT_EQ((0x10203040u + 299) | 0xFF, efbAt(rast, 639, 479));
    for (u32 y = 7; y < 300; ++y)
        ASSERT_EQ(0xAABBCCFFu, efbAt(rast, 100, y)) << "row " << y;
    // Back to one thread with the earlier draws behind it; the next rectangle must still land on
    // top of them.
    rast.setThreads(1);
    rect(200, 0, 201, 480, 0.0f, 0x11223344u);
    EXPECT_EQ(0x112233FFu, efbAt(rast, 200, 240));
}

// However many draws wait for the band threads (fewer than a wake-up's
// batch, exactly a batch, the whole queue, several times round it), a read
// of the EFB holds every one of them: each row shows the last line drawn on
// it, as one thread draws it.
TEST_F(RastIdentity, BandThreadsDrawEveryQueuedDrawBeforeARead)
{
    const u32 counts[] = {1, 7, 8, 9, 255, 256, 257, 1000};
    const u32 kRows = 480;  // the pixel projection's picture
    rast.setThreads(4);
    flatColourPipeline();
    for (u32 n : counts) {
        clearEfb(0x000000FFu);
        // What each row should show; 0 means not drawn in this round, which no stored colour can
        // equal since its alpha is set to 0xFF.
        u32 last[kRows] = {};
        for (u32 k = 0; k < n; ++k) {
            // 7 shares no factor with 480, so 480 draws in a row hit 480 different rows. With 1000
            // draws, row 0 is drawn by k = 0, 480 and 960, and the last must win.
            const u32 row = (k * 7) % kRows;
            // The draw number starts in the blue byte and carries into green, so each draw has a
            // colour of its own in the channels that are stored.
            const u32 colour = 0x01020300u + (k << 8);
            rect(0, (f32)row, 640, (f32)row + 1, 0.5f, colour);
            last[row] = colour | 0xFF;
        }
        for (u32 y = 0; y < kRows; ++y)
            ASSERT_EQ(last[y] ? last[y] : 0x000000FFu, efbAt(rast, 320, y)) << n << " draws, row " << y;
    }
    rast.setThreads(1);
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace

namespace {

// Each vector path the processor has gives the first rasteriser's bytes,
// on one thread and on band threads; asking for a path the processor
// lacks gives SSE2.
TEST_F(RastIdentity, ScenesOnEveryVectorPathGiveTheSameBytes)
{
    // The path is set outside the fixture, so it is put back at the end for the tests that follow.
    const ERastVectorPath before = rastVectorPath();
    const u32 scenes = sizeof kSceneHashes / sizeof kSceneHashes[0];
    const ERastVectorPath paths[] = {eRastVectorSse2, eRastVectorAvx2};
    u32 ran = 0;
    for (ERastVectorPath path : paths) {
        if (!rastVectorPathSupported(path)) {
            EXPECT_EQ(eRastVectorSse2, rastSetVectorPath(path));
            continue;
        }
        ASSERT_EQ(path, rastSetVectorPath(path));
        ++ran;
        // Each path from the start-up state, as the scenes were first drawn.
        TearDown();
        // Runs the fixture's own SetUp(), which also connects the frame sink to the hash again.
        SetUp();
        for (u32 i = 0; i < scenes; ++i) {
            // Scenes 2, 5, 8 and so on use three band threads, the others one, so a single pass
            // covers both ways of drawing on each path.
            rast.setThreads(i % 3 == 2 ? 3 : 1);
            EXPECT_EQ(kSceneHashes[i], drawScene(i)) << "scene " << i << " on path " << path;
        }
    }
    rast.setThreads(1);
    rastSetVectorPath(before);
    EXPECT_TRUE(rastVectorPathSupported(eRastVectorSse2));
    // Guards against a pass in which no path was drawn at all.
    EXPECT_GE(ran, 1u);
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace
