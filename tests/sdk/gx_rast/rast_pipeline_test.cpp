// The rasteriser's pipeline through the live stream: coverage rules,
// culling, clipping, depth, TEV arithmetic, alpha compare, fog, blending,
// pixel formats, lines and points, copies and displayed frames.
#include "sdk/gx/rast/rast_state.h"
#include "tests/sdk/gx_rast/rast_fixture.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

using namespace rasttest;

namespace {

class RastPipeline : public RastTest {};

TEST_F(RastPipeline, AQuadCoversExactlyItsPixelsAndSharedEdgesOnce)
{
    // Additive blending shows a pixel drawn twice; the quad's diagonal is
    // shared by its two triangles.
    clearEfb(0x000000FF);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    struct {
        f32 x0, y0, x1, y1;
        u32 left, top, right, bottom;  // pixels covered, inclusive
    } cases[] = {
        {10, 10, 20, 20, 10, 10, 19, 19},
        {10.4f, 10.4f, 20.4f, 20.4f, 10, 10, 19, 19},   // centres at .5 inside
        {10.6f, 10.6f, 20.6f, 20.6f, 11, 11, 20, 20},
        {100, 50, 101, 51, 100, 50, 100, 50},           // one pixel
    };
    for (const auto& c : cases) {
        clearEfb(0x000000FF);
        rect(c.x0, c.y0, c.x1, c.y1, 0.5f, 0x40404040);
        for (u32 y = c.top - 1; y <= c.bottom + 1; ++y)
            for (u32 x = c.left - 1; x <= c.right + 1; ++x) {
                bool in = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                EXPECT_EQ(in ? 0x404040FFu : 0x000000FFu, efbAt(rast, x, y) | 0xFF)
                    << c.x0 << "," << c.y0 << " at " << x << "," << y;
            }
    }
}

TEST_F(RastPipeline, CullModesKeepTheFacesTheyName)
{
    struct {
        u32 mode;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {
        {GX_CULL_NONE, true, true},
        {GX_CULL_BACK, true, false},
        {GX_CULL_FRONT, false, true},
        {GX_CULL_ALL, false, false},
    };
    for (const auto& c : cases) {
        clearEfb(0x000000FF);
        GXSetCullMode((GXCullMode)c.mode);
        // Clockwise on screen (y down) at the left, counter-clockwise at the right.
        triangle({10, 10, 0.5f, 0xFF0000FF}, {60, 10, 0.5f, 0xFF0000FF}, {10, 60, 0.5f, 0xFF0000FF});
        triangle({110, 10, 0.5f, 0x00FF00FF}, {110, 60, 0.5f, 0x00FF00FF}, {160, 10, 0.5f, 0x00FF00FF});
        EXPECT_EQ(c.clockwiseDrawn, efbAt(rast, 15, 15) == 0xFF0000FFu) << c.mode;
        EXPECT_EQ(c.counterDrawn, efbAt(rast, 115, 15) == 0x00FF00FFu) << c.mode;
    }
}

TEST_F(RastPipeline, DepthCompareFunctionsAndUpdate)
{
    struct {
        u32 func;
        bool update;
        bool nearWins;  // the near quad, drawn second, shows
        bool depthMoved;
    } cases[] = {
        {GX_LEQUAL, true, true, true},
        {GX_LESS, true, true, true},
        {GX_GREATER, true, false, false},
        {GX_ALWAYS, true, true, true},
        {GX_NEVER, true, false, false},
        {GX_LEQUAL, false, true, false},
    };
    for (const auto& c : cases) {
        clearEfb(0x000000FF);
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        rect(0, 0, 50, 50, 0.75f, 0xFF0000FF);
        GXSetZMode(GX_TRUE, (GXCompare)c.func, c.update);
        rect(0, 0, 50, 50, 0.25f, 0x0000FFFF);
        EXPECT_EQ(c.nearWins ? 0x0000FFFFu : 0xFF0000FFu, efbAt(rast, 25, 25)) << c.func;
        u32 far = (u32)(0.75 * 16777215 + 0.5), near = (u32)(0.25 * 16777215 + 0.5);
        EXPECT_EQ(c.depthMoved ? near : far, depthAt(rast, 25, 25)) << c.func;
    }
}

TEST_F(RastPipeline, EarlyDepthWritesEvenWhereTheAlphaTestFails)
{
    clearEfb(0x000000FF);
    GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
    for (GXBool early : {GX_TRUE, GX_FALSE}) {
        clearEfb(0x000000FF);
        GXSetZCompLoc(early);
        rect(0, 0, 10, 10, 0.5f, 0xFFFFFF10);  // alpha 16 fails the test
        EXPECT_EQ(0x000000FFu, efbAt(rast, 5, 5));
        EXPECT_EQ(early ? 0x800000u : 0xFFFFFFu, depthAt(rast, 5, 5)) << (int)early;
    }
}

TEST_F(RastPipeline, AlphaCompareCombinesItsTwoTests)
{
    struct {
        u32 comp0, ref0, op, comp1, ref1, alpha;
        bool passes;
    } cases[] = {
        {GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0, 101, true},
        {GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0, 100, false},
        {GX_GEQUAL, 100, GX_AOP_AND, GX_LESS, 200, 150, true},
        {GX_GEQUAL, 100, GX_AOP_AND, GX_LESS, 200, 200, false},
        {GX_LESS, 10, GX_AOP_OR, GX_GREATER, 250, 255, true},
        {GX_LESS, 10, GX_AOP_OR, GX_GREATER, 250, 100, false},
        {GX_EQUAL, 7, GX_AOP_XOR, GX_ALWAYS, 0, 7, false},
        {GX_EQUAL, 7, GX_AOP_XNOR, GX_ALWAYS, 0, 7, true},
        {GX_NEQUAL, 7, GX_AOP_AND, GX_LEQUAL, 8, 8, true},
    };
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    for (const auto& c : cases) {
        clearEfb(0x000000FF);
        GXSetAlphaCompare((GXCompare)c.comp0, (u8)c.ref0, (GXAlphaOp)c.op, (GXCompare)c.comp1, (u8)c.ref1);
        rect(0, 0, 4, 4, 0.5f, 0x20406000u | c.alpha);
        EXPECT_EQ(c.passes, efbAt(rast, 1, 1) == 0x204060FFu) << c.comp0 << " " << c.ref0 << " " << c.alpha;
    }
}

// One stage's colour from the vertex colour (ras), register 0 and konst 0.
struct STevCase {
    u32 in[4];
    u32 op, bias, scale, clamp;
    u32 kSel;
    u32 expectRgb;  // 0xRRGGBB
};

TEST_F(RastPipeline, TevStagesComputeInTheHardwaresIntegerArithmetic)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetTevColor(GX_TEVREG0, gxColor(0x80402000u | 0xFF));
    GXSetTevKColor(0, gxColor(0x10203040u));
    const STevCase cases[] = {
        // ras (200, 100, 50) times C0 (128, 64, 32): c is widened by its top bit
        // (128 weighs 129/256), with rounding
        {{GX_CC_ZERO, GX_CC_RASC, GX_CC_C0, GX_CC_ZERO}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, 0, 0x651906},
        // d + half: C0 + 128
        {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0}, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, 1, 0, 0xFFC0A0},
        // d - a: C0 - ras clamps at 0; scaled by 2 clamps at 255
        {{GX_CC_RASC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0}, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 1, 0, 0x000000},
        {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 1, 0, 0xFFC864},
        {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, 1, 0, 0x643219},
        // lerp(ras, C0, konst fraction 1/2)
        {{GX_CC_RASC, GX_CC_C0, GX_CC_KONST, GX_CC_ZERO}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, 4, 0xA45229},
        // whole konst colour 0, and its green channel alone
        {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, 0x0C, 0x102030},
        {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, 0x14, 0x202020},
        // ONE and HALF
        {{GX_CC_ZERO, GX_CC_ONE, GX_CC_HALF, GX_CC_ZERO}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, 0, 0x808080},
    };
    for (const STevCase& c : cases) {
        GXSetTevColorIn(GX_TEVSTAGE0, c.in[0], c.in[1], c.in[2], c.in[3]);
        GXSetTevColorOp(GX_TEVSTAGE0, c.op, c.bias, c.scale, (GXBool)c.clamp, GX_TEVPREV);
        GXSetTevKColorSel(GX_TEVSTAGE0, c.kSel);
        rect(0, 0, 4, 4, 0.5f, 0xC8643200u | 0xFF);
        EXPECT_EQ(c.expectRgb, efbAt(rast, 1, 1) >> 8) << std::hex << c.expectRgb;
    }
}

// Compare ops: a in C0, b in C1, c the konst colour, d in C2 (20, 30, 40, 50).
struct STevCompareCase {
    u32 op;
    u32 a, b;            // 0xRRGGBBAA
    u32 expectRgb;       // colour result
    u32 expectAlpha;     // alpha result
};

TEST_F(RastPipeline, TevCompareOpsAddCWhereTheirTestHolds)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetTevColor(GX_TEVREG2, gxColor(0x141E2832u));
    GXSetTevKColor(0, gxColor(0x64646464u));
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_C1, GX_CC_KONST, GX_CC_C2);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_A0, GX_CA_A1, GX_CA_KONST, GX_CA_A2);
    const u32 hit = 0x78828C, miss = 0x141E28;  // d + c, d
    const STevCompareCase cases[] = {
        // red alone decides, for every channel and for alpha
        {GX_TEV_COMP_R8_GT, 0x0A000000u, 0x09FFFF00u, hit, 150},
        {GX_TEV_COMP_R8_GT, 0x0AFFFFFFu, 0x0A000000u, miss, 50},
        {GX_TEV_COMP_R8_EQ, 0x0A000000u, 0x0AFFFF00u, hit, 150},
        // green over red: green outweighs red, red breaks a tie
        {GX_TEV_COMP_GR16_GT, 0x00050000u, 0xFF040000u, hit, 150},
        {GX_TEV_COMP_GR16_GT, 0x01050000u, 0x02050000u, miss, 50},
        {GX_TEV_COMP_GR16_EQ, 0x1020FF00u, 0x10200000u, hit, 150},
        {GX_TEV_COMP_GR16_EQ, 0x11200000u, 0x10200000u, miss, 50},
        // blue over green over red
        {GX_TEV_COMP_BGR24_GT, 0x00000100u, 0xFFFF0000u, hit, 150},
        {GX_TEV_COMP_BGR24_GT, 0xFF000100u, 0x00010100u, miss, 50},
        {GX_TEV_COMP_BGR24_EQ, 0x01020300u, 0x010203FFu, hit, 150},
        // per channel; alpha compares its own inputs
        {GX_TEV_COMP_RGB8_GT, 0x0A0507C8u, 0x050A0764u, 0x781E28, 150},
        {GX_TEV_COMP_RGB8_EQ, 0x0A050764u, 0x050A07C8u, 0x141E8C, 50},
        {GX_TEV_COMP_A8_EQ, 0x00000033u, 0x00000033u, hit, 150},
    };
    for (const STevCompareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " a " << std::hex << c.a << " b " << c.b);
        GXSetTevColor(GX_TEVREG0, gxColor(c.a));
        GXSetTevColor(GX_TEVREG1, gxColor(c.b));
        GXSetTevColorOp(GX_TEVSTAGE0, c.op, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE0, c.op, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetNumTevStages(1);
        rect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
        EXPECT_EQ(c.expectRgb, efbAt(rast, 1, 1) >> 8);
        // A second stage shows the alpha result as grey.
        GXSetNumTevStages(2);
        GXSetTevOrder((GXTevStageID)1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevColorIn((GXTevStageID)1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_APREV);
        GXSetTevColorOp((GXTevStageID)1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        rect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
        EXPECT_EQ(c.expectAlpha, efbAt(rast, 1, 1) >> 24);
    }
}

TEST_F(RastPipeline, ACompareOpIgnoresBiasAndScaleAndKeepsItsClamp)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetTevColor(GX_TEVREG0, gxColor(0x02000000u));
    GXSetTevColor(GX_TEVREG1, gxColor(0x01000000u));
    GXSetTevColor(GX_TEVREG2, gxColor(0xF00A0000u));
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColor(0, gxColor(0x14141414u));
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    // Green: 10 + 20, untouched by the half bias and the scale by 4.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_C1, GX_CC_KONST, GX_CC_C2);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_COMP_R8_GT, GX_TB_ADDHALF, GX_CS_SCALE_4, GX_TRUE, GX_TEVPREV);
    rect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(0xFF1E14u, efbAt(rast, 1, 1) >> 8);
    // Unclamped into C2: red 240 + 240 = 480; the next stage's 480 - 255
    // shows it was kept past 255.
    GXSetNumTevStages(2);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_C1, GX_CC_C2, GX_CC_C2);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVREG2);
    GXSetTevOrder((GXTevStageID)1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn((GXTevStageID)1, GX_CC_ONE, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2);
    GXSetTevColorOp((GXTevStageID)1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    rect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(225u, efbAt(rast, 1, 1) >> 24);
}

TEST_F(RastPipeline, TevRegistersCarryResultsBetweenStagesAndSwapTablesReorder)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetNumTevStages(2);
    // Stage 0: prev = 0 - 128, unclamped, so the register holds -128.
    // Stage 1: prev + the rasterised colour through swap table 1 (b, g, r).
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
    GXSetTevOrder((GXTevStageID)1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevSwapModeTable(1, 2, 1, 0, 3);
    GXSetTevSwapMode((GXTevStageID)1, 1, 0);
    GXSetTevColorIn((GXTevStageID)1, GX_CC_ZERO, GX_CC_RASC, GX_CC_ONE, GX_CC_CPREV);
    GXSetTevColorOp((GXTevStageID)1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // (0x90, 0xA0, 0xC0) swapped to (0xC0, 0xA0, 0x90), less 128
    rect(0, 0, 4, 4, 0.5f, 0x90A0C0FFu);
    EXPECT_EQ(0x402010u, efbAt(rast, 1, 1) >> 8);
}

TEST_F(RastPipeline, BlendFactorsSubtractAndLogicOps)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    struct {
        u32 mode, src, dst, op;
        u32 expectRgb;
    } cases[] = {
        // source (200, 100, 0) alpha 64 over destination (0, 100, 200)
        {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY, 0x326496},
        {GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY, 0xC8C8C8},
        {GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCCLR, GX_LO_COPY, 0x002700},
        {GX_BM_BLEND, GX_BL_SRCCLR, GX_BL_ZERO, GX_LO_COPY, 0x002700},  // as a source factor: the destination
        {GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY, 0x0000C8},
        {GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY, 0xC86400},
        {GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, 6 /* xor */, 0xC800C8},
        {GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP, 0x0064C8},
        {GX_BM_NONE, GX_BL_ZERO, GX_BL_ZERO, GX_LO_COPY, 0xC86400},
    };
    for (const auto& c : cases) {
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        rect(0, 0, 4, 4, 0.5f, 0x0064C8FF);
        GXSetBlendMode((GXBlendMode)c.mode, (GXBlendFactor)c.src, (GXBlendFactor)c.dst, (GXLogicOp)c.op);
        rect(0, 0, 4, 4, 0.5f, 0xC8640040);
        EXPECT_EQ(c.expectRgb, efbAt(rast, 1, 1) >> 8) << c.mode << " " << c.src << " " << c.dst;
    }
}

TEST_F(RastPipeline, UpdateMasksAndPixelFormatsShapeWhatIsStored)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetDither(GX_FALSE);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    rect(0, 0, 4, 4, 0.5f, 0x11223344u);
    EXPECT_EQ(0x10203045u, efbAt(rast, 1, 1));  // six bits, widened back
    GXSetColorUpdate(GX_FALSE);
    rect(0, 0, 4, 4, 0.5f, 0xFFFFFF00u);
    EXPECT_EQ(0x10203000u, efbAt(rast, 1, 1));  // alpha only
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    rect(0, 0, 4, 4, 0.5f, 0x808080FFu);
    EXPECT_EQ(0x82828200u, efbAt(rast, 1, 1));
    GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    GXSetAlphaUpdate(GX_TRUE);
    rect(0, 0, 4, 4, 0.5f, 0x0F0F0F00u);
    EXPECT_EQ(0x080C08FFu, efbAt(rast, 1, 1));
}

// The 16-bit depth formats: linear keeps 16 bits everywhere; the compressed
// ones give up bits in the middle for more towards the far plane.
TEST_F(RastPipeline, SixteenBitDepthFormatsKeepTheirPrecision)
{
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    const f32 depths[] = {0.25f, 0.75f, 0.9375f, 0.999f, 0.99999f};
    struct SCase {
        u32 format;
        u32 expect[5];
    } const cases[] = {
        {GX_ZC_LINEAR, {0x400000, 0xBFFF00, 0xEFFF00, 0xFFBE00, 0xFFFF00}},
        {GX_ZC_NEAR, {0x400000, 0xBFFF00, 0xEFFF80, 0xFFBE00, 0xFFFF00}},
        {GX_ZC_MID, {0x400000, 0xBFFE00, 0xEFFF80, 0xFFBE70, 0xFFFF50}},
        {GX_ZC_FAR, {0x400000, 0xBFFC00, 0xEFFF00, 0xFFBE74, 0xFFFF57}},
    };
    for (const SCase& c : cases) {
        GXSetPixelFmt(GX_PF_RGB565_Z16, (GXZFmt16)c.format);
        for (u32 i = 0; i < 5; ++i) {
            rect(0, 0, 4, 4, depths[i], 0xFFFFFFFFu);
            EXPECT_EQ(c.expect[i], depthAt(rast, 1, 1)) << "format " << c.format << " depth " << depths[i];
        }
    }
    // A 24-bit format keeps every bit whatever the compression says.
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_FAR);
    rect(0, 0, 4, 4, 0.75f, 0xFFFFFFFFu);
    EXPECT_EQ(0xBFFFFFu, depthAt(rast, 1, 1));
}

// Two depths within one step of linear 16 bits near the far plane (0xFFF971
// and 0xFFF9C5): linear cannot tell them apart, the far format can.
TEST_F(RastPipeline, TheFarFormatSeparatesDepthsThatLinearMerges)
{
    const u32 formats[] = {GX_ZC_LINEAR, GX_ZC_FAR};
    for (u32 f : formats) {
        GXSetPixelFmt(GX_PF_RGB565_Z16, (GXZFmt16)f);
        clearEfb(0x000000FFu);
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        rect(0, 0, 4, 4, 0.99990f, 0x0000FFFFu);
        GXSetZMode(GX_TRUE, GX_EQUAL, GX_FALSE);
        rect(0, 0, 4, 4, 0.999905f, 0xFF0000FFu);
        EXPECT_EQ(f == GX_ZC_LINEAR ? 0xFFu : 0x00u, efbAt(rast, 1, 1) >> 24) << "format " << f;
    }
}

// Dithering: a flat colour between two steps of a 6- or 5-bit channel is
// stored as a 4 x 4 pattern of both steps, in proportion; a colour on a step
// and the 8-bit format keep every pixel.
TEST_F(RastPipeline, DitheringSpreadsAFlatColourOverTheTwoNearestSteps)
{
    struct SCase {
        u32 format;
        bool dither;
        u32 red;         // drawn
        u32 low, high;   // the stored steps
        u32 highCount;   // of the 16 pixels of a 4 x 4 block
    } const cases[] = {
        {GX_PF_RGB565_Z16, true, 0x84, 0x84, 0x8C, 8},   // half way: 8 up
        {GX_PF_RGB565_Z16, true, 0x86, 0x84, 0x8C, 12},  // three quarters: 12 up
        {GX_PF_RGB565_Z16, true, 0x80, 0x84, 0x84, 0},   // 128 is a step (reads 0x84)
        {GX_PF_RGB565_Z16, false, 0x86, 0x84, 0x8C, 0},
        {GX_PF_RGBA6_Z24, true, 0x41, 0x41, 0x45, 4},    // a quarter: 4 up
        {GX_PF_RGB8_Z24, true, 0x86, 0x86, 0x86, 0},
    };
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    for (const SCase& c : cases) {
        GXSetPixelFmt((GXPixelFmt)c.format, GX_ZC_LINEAR);
        GXSetDither((GXBool)c.dither);
        rect(0, 0, 8, 8, 0.5f, c.red << 24 | 0xFF);
        u32 high = 0;
        for (u32 y = 4; y < 8; ++y)
            for (u32 x = 4; x < 8; ++x) {
                u32 r = efbAt(rast, x, y) >> 24;
                EXPECT_TRUE(r == c.low || r == c.high) << std::hex << r << " at " << x << "," << y;
                high += r == c.high && c.high != c.low;
            }
        EXPECT_EQ(c.highCount, high) << "format " << c.format << " red " << c.red;
    }
}

TEST_F(RastPipeline, LinearFogMixesByEyeDistance)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    // Orthographic fog over eye distance 0..100 from depth 0..1.
    GXSetFog((GXFogType)10, 0.0f, 100.0f, 0.0f, 100.0f, gxColor(0xFFFFFFFF));
    struct {
        f32 depth;
        u32 expectRed;
    } cases[] = {{0.0f, 0}, {0.25f, 64}, {0.5f, 128}, {1.0f, 255}};
    for (const auto& c : cases) {
        rect(0, 0, 4, 4, c.depth, 0x000000FF);
        EXPECT_NEAR((int)c.expectRed, (int)(efbAt(rast, 1, 1) >> 24), 1) << c.depth;
    }
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, gxColor(0));
    rect(0, 0, 4, 4, 0.5f, 0x000000FF);
    EXPECT_EQ(0x000000FFu, efbAt(rast, 1, 1));
}

TEST_F(RastPipeline, TrianglesAreClippedAtTheNearAndFarPlanesUnlessClippingIsOff)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    // Depth runs from -0.5 at the left to 1.5 at the right of a 200 wide
    // quad: only the middle half lies between the planes.
    auto draw = [] {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        emit({0, 0, -0.5f, 0xFFFFFFFF});
        emit({200, 0, 1.5f, 0xFFFFFFFF});
        emit({200, 10, 1.5f, 0xFFFFFFFF});
        emit({0, 10, -0.5f, 0xFFFFFFFF});
        GXEnd();
    };
    clearEfb(0x000000FF);
    draw();
    EXPECT_EQ(0x000000FFu, efbAt(rast, 40, 5));
    EXPECT_EQ(0xFFFFFFFFu, efbAt(rast, 60, 5));
    EXPECT_EQ(0xFFFFFFFFu, efbAt(rast, 140, 5));
    EXPECT_EQ(0x000000FFu, efbAt(rast, 160, 5));
    clearEfb(0x000000FF);
    GXSetClipMode(1);
    draw();
    EXPECT_EQ(0xFFFFFFFFu, efbAt(rast, 10, 5));
    EXPECT_EQ(0xFFFFFFFFu, efbAt(rast, 190, 5));
}

TEST_F(RastPipeline, ScissorAndItsOffsetLimitTheWrittenPixels)
{
    clearEfb(0x000000FF);
    GXSetScissor(10, 20, 30, 40);
    rect(0, 0, 100, 100, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(0x000000FFu, efbAt(rast, 9, 30));
    EXPECT_EQ(0xFFFFFFFFu, efbAt(rast, 10, 20));
    EXPECT_EQ(0xFFFFFFFFu, efbAt(rast, 39, 59));
    EXPECT_EQ(0x000000FFu, efbAt(rast, 40, 30));
    EXPECT_EQ(0x000000FFu, efbAt(rast, 20, 60));
    // With an offset, screen (x, y) lands at EFB (x - 100, y - 50).
    clearEfb(0x000000FF);
    GXSetScissor(0, 0, 640, 480);
    GXSetScissorBoxOffset(100, 50);
    rect(110, 60, 120, 70, 0.5f, 0xFF0000FF);
    EXPECT_EQ(0xFF0000FFu, efbAt(rast, 15, 15));
    EXPECT_EQ(0x000000FFu, efbAt(rast, 115, 65));
}

TEST_F(RastPipeline, LinesAndPointsTakeTheirWidthInSixthsOfAPixel)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    clearEfb(0x000000FF);
    GXSetLineWidth(12, 0);  // two pixels
    GXBegin(GX_LINES, GX_VTXFMT0, 2);
    emit({10, 20, 0.5f, 0xFF0000FF});
    emit({50, 20, 0.5f, 0xFF0000FF});
    GXEnd();
    EXPECT_EQ(0x000000FFu, efbAt(rast, 30, 18));
    EXPECT_EQ(0xFF0000FFu, efbAt(rast, 30, 19));
    EXPECT_EQ(0xFF0000FFu, efbAt(rast, 30, 20));
    EXPECT_EQ(0x000000FFu, efbAt(rast, 30, 21));
    GXSetPointSize(24, 0);  // four pixels
    GXBegin(GX_POINTS, GX_VTXFMT0, 1);
    emit({100, 100, 0.5f, 0x00FF00FF});
    GXEnd();
    for (u32 y = 97; y <= 102; ++y)
        for (u32 x = 97; x <= 102; ++x) {
            bool in = x >= 98 && x <= 101 && y >= 98 && y <= 101;
            EXPECT_EQ(in, efbAt(rast, x, y) == 0x00FF00FFu) << x << "," << y;
        }
}

// A mesh whose triangles share their corners, drawn as one list of
// triangles (each shared corner sent again, as indexed meshes send them),
// gives the bytes of the same triangles drawn one draw each: with additive
// blending any pixel drawn twice or left out would show. The mesh has more
// corners than the rasteriser keeps screen positions for at a time, and
// its triangles come in a scattered order.
TEST_F(RastPipeline, AMeshOfSharedCornersDrawsAsItsTrianglesOneByOne)
{
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    const u32 side = 12;
    std::vector<SVtx> corners;
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            const f32 wobble = (f32)((x * 7 + y * 3) % 5) * 0.37f;
            corners.push_back({40.0f + 45.0f * (f32)x + wobble, 20.0f + 37.0f * (f32)y - wobble,
                               0.2f + 0.05f * (f32)((x + y) % 7), 0x10204000u + ((x * 16 + y) & 0xFF) * 0x01010101u});
        }
    std::vector<u32> order;
    for (u32 y = 0; y + 1 < side; ++y)
        for (u32 x = 0; x + 1 < side; ++x) {
            const u32 at = y * side + x;
            const u32 two[6] = {at, at + 1, at + side + 1, at, at + side + 1, at + side};
            order.insert(order.end(), two, two + 6);
        }
    // Scatter the triangles: triangle k goes to place k * 37 mod count.
    const u32 count = (u32)order.size() / 3;
    std::vector<u32> scattered(order.size());
    for (u32 k = 0; k < count; ++k)
        for (u32 i = 0; i < 3; ++i)
            scattered[(k * 37 % count) * 3 + i] = order[k * 3 + i];
    clearEfb(0x000000FF);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, (u16)scattered.size());
    for (u32 i : scattered)
        emit(corners[i]);
    GXEnd();
    std::vector<u32> colour(rast.efbColour(), rast.efbColour() + 640 * 528);
    std::vector<u32> depth(rast.efbDepth(), rast.efbDepth() + 640 * 528);
    clearEfb(0x000000FF);
    for (u32 k = 0; k < count; ++k)
        triangle(corners[scattered[k * 3]], corners[scattered[k * 3 + 1]], corners[scattered[k * 3 + 2]]);
    u32 lit = 0;
    for (u32 i = 0; i < 640 * 528; ++i) {
        ASSERT_EQ(colour[i], rast.efbColour()[i]) << "pixel " << i % 640 << "," << i / 640;
        ASSERT_EQ(depth[i], rast.efbDepth()[i]) << "pixel " << i % 640 << "," << i / 640;
        lit += colour[i] != 0x000000FFu;
    }
    EXPECT_GT(lit, 100000u);
}

// A fan of more corners than the rasteriser keeps screen positions for
// gives the bytes of its triangles drawn one draw each.
TEST_F(RastPipeline, ALongFanDrawsAsItsTrianglesOneByOne)
{
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    const u32 rim = 150;
    std::vector<SVtx> corners = {{320, 240, 0.5f, 0x202020FFu}};
    for (u32 i = 0; i < rim; ++i) {
        const f32 angle = (f32)i * 6.2831853f / (f32)(rim - 1);
        corners.push_back({320.0f + 200.0f * std::cos(angle), 240.0f + 200.0f * std::sin(angle), 0.5f,
                           0x10101000u + (i & 0x3F) * 0x01010100u});
    }
    clearEfb(0x000000FF);
    GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, (u16)corners.size());
    for (const SVtx& v : corners)
        emit(v);
    GXEnd();
    std::vector<u32> colour(rast.efbColour(), rast.efbColour() + 640 * 528);
    clearEfb(0x000000FF);
    for (u32 i = 1; i + 1 < corners.size(); ++i)
        triangle(corners[0], corners[i], corners[i + 1]);
    for (u32 i = 0; i < 640 * 528; ++i)
        ASSERT_EQ(colour[i], rast.efbColour()[i]) << "pixel " << i % 640 << "," << i / 640;
}

// Every vertex that cannot be transformed is counted, one sent again as
// often as it comes.
TEST(RastSharedVertices, EachRepeatOfABadVertexIsCounted)
{
    GXControlReset();
    CRasterizer rast;
    rast.init();
    GXControlVertex good, bad;
    std::memset(&good, 0, sizeof good);
    good.pos[0] = 0.25f;
    good.color = 0xFFFFFFFFu;
    bad = good;
    bad.pnMtxIdx = 0xFFFFFFF0u;  // past the matrix memory
    const GXControlVertex vertices[] = {bad, good, bad, good, bad, bad};
    GXControlDraw d;
    std::memset(&d, 0, sizeof d);
    d.primitive = GX_TRIANGLES;
    d.vertexCount = d.storedVertices = 6;
    d.vertices = vertices;
    d.vtxDesc = 1;  // matrix indices
    const GXStreamRecord r = {GX_RECORD_DRAW, nullptr, &d, nullptr};
    rast.consume(r);
    EXPECT_EQ(4u, rast.problemCount());
    rast.kill();
}

TEST_F(RastPipeline, ColoursInterpolateAcrossATriangle)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    emit({0, 0, 0.5f, 0x000000FF});
    emit({256, 0, 0.5f, 0xFF0000FF});
    emit({256, 4, 0.5f, 0xFF0000FF});
    emit({0, 4, 0.5f, 0x000000FF});
    GXEnd();
    for (u32 x : {0u, 64u, 128u, 255u})
        EXPECT_NEAR((int)x, (int)(efbAt(rast, x, 1) >> 24), 1) << x;
}

TEST_F(RastPipeline, ALightLitChannelFollowsTheNormalAndTheSpotAttenuation)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, 1, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, gxColor(0x202020FF));
    GXSetChanMatColor(GX_COLOR0A0, gxColor(0xFF8000FF));
    GXLightObj light;
    GXInitLightColor(&light, gxColor(0x808080FF));
    GXInitLightPos(&light, 0, 0, 1000000.0f);  // far along +z
    GXInitLightDir(&light, 0, 0, -1);
    GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&light, 1);
    struct {
        f32 nz;
        u32 expectRgb;
    } cases[] = {
        {1.0f, 0xA05000},   // (32 + 128) x material
        {-1.0f, 0x201000},  // back-facing: ambient only
    };
    for (const auto& c : cases) {
        GXBegin(GX_QUADS, GX_VTXFMT1, 4);
        const f32 corners[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        for (const auto& p : corners) {
            GXPosition3f32(p[0], p[1], 0.5f);
            GXNormal3f32(0, 0, c.nz);
        }
        GXEnd();
        EXPECT_EQ(c.expectRgb, efbAt(rast, 1, 1) >> 8) << c.nz;
    }
    // A spot pointing away reaches nothing beyond the ambient light.
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, 1, GX_DF_CLAMP, GX_AF_SPOT);
    GXInitLightPos(&light, 2, 2, 10);
    GXInitLightDir(&light, 0, 0, 1);
    GXInitLightAttn(&light, 0, 1, 0, 1, 0, 0);
    GXLoadLightObjImm(&light, 1);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    const f32 corners[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    for (const auto& p : corners) {
        GXPosition3f32(p[0], p[1], 0.5f);
        GXNormal3f32(0, 0, 1);
    }
    GXEnd();
    EXPECT_EQ(0x201000u, efbAt(rast, 1, 1) >> 8);
}

struct SFrameLog {
    std::vector<SRastImage> images;
};

void logFrame(const SRastImage& image, u32, void* user)
{
    static_cast<SFrameLog*>(user)->images.push_back(image);
}

TEST_F(RastPipeline, ADisplayCopyHandsOutOneFrameOfTheSourceScaledAndClearsWhenAsked)
{
    SFrameLog log;
    rast.setFrameSink(logFrame, &log);
    static u8 xfb[32];
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    rect(0, 0, 8, 2, 0.5f, 0xFF0000FF);
    GXSetCopyClear(gxColor(0x0000FFFF), 0x00FFFFFF);
    GXSetDispCopySrc(0, 0, 8, 4);
    GXSetDispCopyYScale(2.0f);
    GXCopyDisp(xfb, GX_TRUE);
    ASSERT_EQ(1u, log.images.size());
    const SRastImage& image = log.images[0];
    EXPECT_EQ(8, image.width);
    EXPECT_EQ(8, image.height);
    EXPECT_EQ(0xFF0000FFu, image.rgba[3 * 8]);       // line 3 is source line 1
    EXPECT_EQ(0x000000FFu, image.rgba[4 * 8]);       // line 4 is source line 2
    EXPECT_EQ(0x0000FFFFu, efbAt(rast, 0, 0));       // cleared
    EXPECT_EQ(0x000000FFu, efbAt(rast, 9, 0));       // outside the copy
    EXPECT_EQ(1u, rast.frameCount());
}

// The display copy's vertical filter mixes each line with the lines above
// and below it (stopping at the copied rectangle); the EFB keeps its lines.
TEST_F(RastPipeline, TheVerticalFilterMixesNeighbourLinesIntoTheDisplayedFrame)
{
    static const u8 kDeflicker[7] = {7, 7, 12, 12, 12, 7, 7};
    static const u8 kSharp[7] = {0, 0, 21, 22, 21, 0, 0};
    static u8 xfb[32];
    struct SCase {
        GXBool vf;
        const u8* filter;
        u32 expectRed[4];  // lines 0..3 of a copy whose line 1 alone is white
    } const cases[] = {
        {GX_TRUE, kDeflicker, {55, 143, 55, 0}},  // 14/64, 36/64, 14/64 of 255
        {GX_TRUE, kSharp, {0, 255, 0, 0}},
        {GX_FALSE, kDeflicker, {0, 255, 0, 0}},
        {GX_TRUE, nullptr, {0, 255, 0, 0}},  // no coefficients: no filter
    };
    SFrameLog log;
    rast.setFrameSink(logFrame, &log);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    for (const SCase& c : cases) {
        clearEfb(0x000000FFu);
        rect(0, 1, 4, 2, 0.5f, 0xFFFFFFFFu);
        GXSetDispCopySrc(0, 0, 4, 4);
        GXSetCopyFilter(GX_FALSE, nullptr, c.vf, c.filter);
        log.images.clear();
        GXCopyDisp(xfb, GX_FALSE);
        ASSERT_EQ(1u, log.images.size());
        for (u32 y = 0; y < 4; ++y)
            EXPECT_EQ(c.expectRed[y], log.images[0].rgba[y * 4 + 2] >> 24) << "line " << y;
        EXPECT_EQ(0xFFFFFFFFu, efbAt(rast, 2, 1));
    }
    // The filter's weight over 64 saturates rather than wrapping.
    static const u8 kHeavy[7] = {63, 63, 63, 63, 63, 63, 63};
    GXSetCopyFilter(GX_FALSE, nullptr, GX_TRUE, kHeavy);
    log.images.clear();
    GXCopyDisp(xfb, GX_FALSE);
    ASSERT_EQ(1u, log.images.size());
    EXPECT_EQ(0xFFu, log.images[0].rgba[0] >> 24);
}

TEST_F(RastPipeline, DisplayCopyGammaBrightensTheDisplayedFrameOnly)
{
    static u8 xfb[32];
    struct SCase {
        u32 gamma;
        u32 expect[3];  // grey 0, 64 and 255
    } const cases[] = {
        {GX_GM_1_0, {0, 64, 255}},
        {GX_GM_1_7, {0, 113, 255}},
        {GX_GM_2_2, {0, 136, 255}},
        {7, {0, 64, 255}},  // an unknown gamma copies as 1.0
    };
    SFrameLog log;
    rast.setFrameSink(logFrame, &log);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    clearEfb(0x000000FFu);
    rect(1, 0, 2, 1, 0.5f, 0x404040FFu);
    rect(2, 0, 3, 1, 0.5f, 0xFFFFFFFFu);
    GXSetDispCopySrc(0, 0, 3, 1);
    for (const SCase& c : cases) {
        GXSetDispCopyGamma(c.gamma);
        log.images.clear();
        GXCopyDisp(xfb, GX_FALSE);
        ASSERT_EQ(1u, log.images.size());
        for (u32 x = 0; x < 3; ++x)
            EXPECT_EQ(c.expect[x], log.images[0].rgba[x] >> 8 & 0xFF) << "gamma " << c.gamma << " pixel " << x;
    }
    EXPECT_EQ(0x404040FFu, efbAt(rast, 1, 0));
}

// A texture copy is kept encoded for later draws; only when asked (the
// game's --png run) is it also written into the program's memory, as the
// graphics processor would.
TEST_F(RastPipeline, ATextureCopyIsKeptEncodedAndClearsItsSource)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCopyClear(gxColor(0x000000FF), 0x00FFFFFF);
    GXSetTexCopySrc(0, 0, 8, 8);
    GXSetTexCopyDst(8, 8, GX_TF_RGBA8, GX_FALSE);
    for (bool write : {false, true}) {
        rast.setWriteCopiesToMemory(write);
        rect(0, 0, 8, 8, 0.5f, 0x11223344u);
        alignas(32) static u8 target[8 * 8 * 4];
        std::memset(target, 0xEE, sizeof target);
        GXCopyTex(target, GX_TRUE);
        const GXControlRegion* region = GXControlGetRegion(GXControlGetRegionCount() - 1);
        ASSERT_NE(nullptr, region);
        ASSERT_EQ((u32)GX_REGION_COPY, region->kind);
        u32 size = 0;
        const u8* bytes = rast.copyBytes(region->id, &size);
        ASSERT_NE(nullptr, bytes);
        ASSERT_EQ(sizeof target, size);
        // RGBA8 tiles: alpha-red pairs first (RGB8 keeps no alpha: 0xFF).
        EXPECT_EQ(0xFF, bytes[0]);
        EXPECT_EQ(0x11, bytes[1]);
        EXPECT_EQ(0x22, bytes[32]);
        EXPECT_EQ(0x33, bytes[33]);
        EXPECT_EQ(write, std::memcmp(bytes, target, size) == 0) << write;
        EXPECT_EQ(write ? 0xFF : 0xEE, target[0]);
        EXPECT_EQ(0x000000FFu, efbAt(rast, 1, 1));
    }
}

// A copy made again over the same memory every frame takes the earlier
// copy's place: the earlier one's bytes are no longer kept, and a draw that
// reads the memory shows the newest copy.
TEST_F(RastPipeline, ACopyOverAnEarlierOneTakesItsPlace)
{
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetTexCopySrc(0, 0, 8, 8);
    GXSetTexCopyDst(8, 8, GX_TF_RGBA8, GX_FALSE);
    alignas(32) static u8 target[8 * 8 * 4];
    u32 ids[3];
    const u32 colours[3] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    for (u32 i = 0; i < 3; ++i) {
        rect(0, 0, 8, 8, 0.5f, colours[i]);
        GXCopyTex(target, GX_FALSE);
        ids[i] = GXControlGetRegion(GXControlGetRegionCount() - 1)->id;
    }
    u32 size = 0;
    EXPECT_EQ(nullptr, rast.copyBytes(ids[0], &size));
    EXPECT_EQ(nullptr, rast.copyBytes(ids[1], &size));
    const u8* bytes = rast.copyBytes(ids[2], &size);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(0x99, bytes[1]);  // alpha-red pairs first
    // The copy drawn back over the EFB's other corner.
    GXTexObj copied;
    GXInitTexObj(&copied, target, 8, 8, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&copied, GX_TEXMAP0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    rect(16, 16, 24, 24, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(0x99AABBu, efbAt(rast, 20, 20) >> 8);
}

// A frame drawn live and the same stream replayed from its file give the
// same bytes.
TEST_F(RastPipeline, ASavedStreamReplaysToTheSameFrames)
{
    SFrameLog live;
    rast.setFrameSink(logFrame, &live);
    static u8 xfb[32];
    GXSetCopyClear(gxColor(0x102030FF), 0x00FFFFFF);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXCopyDisp(xfb, GX_TRUE);
    GXSetCullMode(GX_CULL_BACK);
    triangle({10, 10, 0.3f, 0xFF0000FF}, {300, 40, 0.6f, 0x00FF00FF}, {50, 400, 0.9f, 0x0000FFFF});
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    rect(100, 100, 500, 300, 0.5f, 0xFFFFFF80);
    GXCopyDisp(xfb, GX_TRUE);
    ASSERT_EQ(2u, live.images.size());
    const std::string path = testing::TempDir() + "rast_replay.gxs";
    ASSERT_TRUE(GXControlSaveStream(path.c_str()));
    rast.kill();

    SFrameLog replayed;
    HostString error;
    ASSERT_TRUE(rastReplayStreamFile(path.c_str(), logFrame, &replayed, error)) << error;
    std::remove(path.c_str());
    ASSERT_EQ(live.images.size(), replayed.images.size());
    for (size_t i = 0; i < live.images.size(); ++i) {
        ASSERT_EQ(live.images[i].rgba.size(), replayed.images[i].rgba.size());
        EXPECT_EQ(0, std::memcmp(live.images[i].rgba.data(), replayed.images[i].rgba.data(),
                                 live.images[i].rgba.size() * 4))
            << i;
    }
    EXPECT_NE(live.images[1].rgba[200 * 640 + 200], live.images[0].rgba[200 * 640 + 200]);
}

TEST_F(RastPipeline, AFileThatIsNotAStreamIsRefusedWithItsFault)
{
    const std::string path = testing::TempDir() + "rast_not_a_stream.gxs";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("hello", f);
    std::fclose(f);
    SFrameLog log;
    HostString error;
    EXPECT_FALSE(rastReplayStreamFile(path.c_str(), logFrame, &log, error));
    EXPECT_EQ("not a stream", error);
    std::remove(path.c_str());
    EXPECT_FALSE(rastReplayStreamFile((path + ".missing").c_str(), logFrame, &log, error));
    EXPECT_EQ("cannot open the stream", error);
}

}  // namespace

namespace {

// The rasteriser's registers as the stream sets them.
void applyToState(const GXStreamRecord* record, void* user)
{
    if (record->kind == GX_RECORD_CALL)
        rastApplyCall(*static_cast<SRastState*>(user), *record->call);
}

TEST(RastTexGen, GeneratorsTakeTheirSourceThroughTheirMatrix)
{
    GXControlReset();
    SRastState state;
    rastResetState(state);
    ASSERT_TRUE(GXControlSubscribe(applyToState, &state));
    const f32 scale[2][4] = {{2, 0, 0, 0.5f}, {0, 3, 0, -1}};
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    const f32 project[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}};
    GXLoadTexMtxImm(project, GX_TEXMTX0 + GX_TEXMTX_STEP, GX_MTX3x4);
    GXSetNumTexGens(6);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX0);
    GXSetTexCoordGen((GXTexCoordID)1, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX0 + GX_TEXMTX_STEP);
    GXSetTexCoordGen((GXTexCoordID)2, GX_TG_MTX2x4, GX_TG_NRM, GX_IDENTITY);
    GXSetTexCoordGen((GXTexCoordID)3, GX_TG_BUMP0, GX_TG_TEXCOORD0, GX_IDENTITY);
    GXSetTexCoordGen((GXTexCoordID)4, GX_TG_SRTG, GX_TG_COLOR0, GX_IDENTITY);
    // Three rows from row 62 would leave the matrix memory: the identity.
    GXSetTexCoordGen((GXTexCoordID)5, GX_TG_MTX3x4, GX_TG_TEX0, 62);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXControlUnsubscribe(applyToState, &state);

    GXControlVertex v;
    std::memset(&v, 0, sizeof v);
    v.pos[0] = 3, v.pos[1] = 4, v.pos[2] = 5;
    v.nrm[0] = 0.25f, v.nrm[1] = -0.5f, v.nrm[2] = 1;
    v.tex[0][0] = 0.7f, v.tex[0][1] = 0.9f;
    v.tex[1][0] = 0.25f, v.tex[1][1] = 0.5f;
    v.color = 0x3366CCFFu;
    SRastVertex out;
    EXPECT_FALSE(rastTransformVertex(state, v, false, out));  // the bad row
    const f32 expected[6][3] = {
        {1.0f, 0.5f, 1},             // 2 s + 0.5, 3 t - 1
        {3, 4, 10},                  // position, q = 2 z
        {0.25f, -0.5f, 1},           // normal
        {1.0f, 0.5f, 1},             // coordinate 0 again
        {0.2f, 0.4f, 1},             // red and green of channel 0
        {0.7f, 0.9f, 1},             // the identity
    };
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(expected[i][k], out.tex[i][k], 1e-6) << i << " " << k;
    GXControlReset();
}

// The lit colour of one channel component the plain way, one channel at
// a time: ambient plus each light's colour times its factor (diffuse times
// attenuation), clamped to 0..255, times the material over 255.
f32 litChannel(const SRastState& s, u32 slot, const f32 vertex[4], const f32 pos[3], const f32 nrm[3], u32 i)
{
    const u32* ctrl = s.chanCtrl[slot];
    auto channel = [](u32 rgba, u32 k) { return (f32)((rgba >> (24 - 8 * k)) & 0xFF); };
    const f32 material = ctrl[2] == GX_SRC_VTX ? vertex[i] : channel(s.chanMat[slot], i);
    if (!ctrl[0])
        return material;
    f32 sum = ctrl[1] == GX_SRC_VTX ? vertex[i] : channel(s.chanAmb[slot], i);
    auto dot = [](const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (u32 n = 0; n < GX_MAX_LIGHT; ++n) {
        if (!(ctrl[3] & (1u << n)))
            continue;
        const SRastLight& light = s.lights[n];
        f32 factor = 1.0f;
        if (ctrl[4] == GX_DF_SIGN || ctrl[4] == GX_DF_CLAMP || ctrl[5] == GX_AF_SPOT || ctrl[5] == GX_AF_SPEC) {
            const f32 to[3] = {light.pos[0] - pos[0], light.pos[1] - pos[1], light.pos[2] - pos[2]};
            const f32 dist2 = dot(to, to), dist = std::sqrt(dist2);
            f32 dir[3] = {0, 0, 0};
            if (dist > 0.0f)
                for (u32 k = 0; k < 3; ++k)
                    dir[k] = to[k] / dist;
            f32 diffuse = 1.0f, attn = 1.0f;
            if (ctrl[4] == GX_DF_SIGN || ctrl[4] == GX_DF_CLAMP) {
                diffuse = dot(nrm, dir);
                if (ctrl[4] == GX_DF_CLAMP && diffuse < 0.0f)
                    diffuse = 0.0f;
            }
            const f32* a = light.attn;
            if (ctrl[5] == GX_AF_SPOT) {
                const f32 c = -dot(dir, light.dir);
                const f32 angle = a[0] + a[1] * c + a[2] * c * c, distance = a[3] + a[4] * dist + a[5] * dist2;
                attn = angle > 0.0f && distance > 0.0f ? angle / distance : 0.0f;
            } else if (ctrl[5] == GX_AF_SPEC) {
                f32 c = dot(nrm, dir) > 0.0f ? dot(nrm, light.dir) : 0.0f;
                c = c < 0.0f ? 0.0f : c;
                const f32 angle = a[0] + a[1] * c + a[2] * c * c, distance = a[3] + a[4] * c + a[5] * c * c;
                attn = angle > 0.0f && distance > 0.0f ? angle / distance : 0.0f;
            }
            factor = diffuse * attn;
        }
        sum += channel(light.color, i) * factor;
    }
    const f32 v = sum < 0.0f ? 0.0f : sum > 255.0f ? 255.0f : sum;
    return material * v / 255.0f;
}

// Lit colour channels against the plain per-channel rules, bit for bit:
// seeded lights of every diffuse and attenuation function, ambient and
// material from registers or the vertex, sums below 0 and past 255, a
// light at the vertex itself.
TEST(RastLighting, LitChannelsFollowThePlainRulesBitForBit)
{
    u32 seed = 31337;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    auto unit = [&next] { return (f32)(next() % 2001) / 1000.0f - 1.0f; };
    const u32 diffuse[] = {GX_DF_NONE, GX_DF_SIGN, GX_DF_CLAMP};
    const u32 attn[] = {GX_AF_NONE, GX_AF_SPOT, GX_AF_SPEC};
    for (u32 round = 0; round < 400; ++round) {
        SRastState state;
        rastResetState(state);
        for (u32 n = 0; n < GX_MAX_LIGHT; ++n) {
            SRastLight& light = state.lights[n];
            light.color = next() * 2654435761u;
            for (u32 k = 0; k < 3; ++k) {
                light.pos[k] = unit() * 20.0f;
                light.dir[k] = unit();
            }
            for (u32 k = 0; k < 6; ++k)
                light.attn[k] = unit() * (k % 3 == 0 ? 2.0f : 0.5f);
        }
        for (u32 slot = 0; slot < 4; ++slot) {
            u32* ctrl = state.chanCtrl[slot];
            ctrl[0] = next() % 5 != 0;
            ctrl[1] = next() % 2 ? GX_SRC_VTX : GX_SRC_REG;
            ctrl[2] = next() % 2 ? GX_SRC_VTX : GX_SRC_REG;
            ctrl[3] = next() & 0xFF;
            ctrl[4] = diffuse[next() % 3];
            ctrl[5] = attn[next() % 3];
            state.chanAmb[slot] = next() * 2246822519u;
            state.chanMat[slot] = next() * 3266489917u;
        }
        GXControlVertex in;
        std::memset(&in, 0, sizeof in);
        for (u32 k = 0; k < 3; ++k) {
            in.pos[k] = unit() * 10.0f;
            in.nrm[k] = unit();
        }
        if (round % 7 == 0)  // a light at the vertex: no direction
            for (u32 k = 0; k < 3; ++k)
                state.lights[round % GX_MAX_LIGHT].pos[k] = in.pos[k];
        in.color = next() * 2654435761u;
        in.color1 = next() * 2246822519u;
        SRastVertex out;
        ASSERT_TRUE(rastTransformVertex(state, in, false, out));
        // Identity matrices: the view position and normal are the vertex's.
        f32 pos[3], nrm[3];
        for (u32 k = 0; k < 3; ++k) {
            pos[k] = in.pos[k] + 0.0f;
            nrm[k] = in.nrm[k];
        }
        for (u32 c = 0; c < 2; ++c) {
            const u32 word = c ? in.color1 : in.color;
            f32 vertex[4];
            for (u32 i = 0; i < 4; ++i)
                vertex[i] = (f32)((word >> (24 - 8 * i)) & 0xFF);
            for (u32 i = 0; i < 4; ++i) {
                const f32 want = litChannel(state, i < 3 ? c : c + 2, vertex, pos, nrm, i);
                ASSERT_EQ(0, std::memcmp(&want, &out.color[c][i], sizeof want))
                    << "round " << round << " channel " << c << " component " << i << ": " << want << " against "
                    << out.color[c][i];
            }
        }
    }
}

}  // namespace

namespace {

// Records a damaged stream could hold: non-finite and huge positions,
// colours and texture coordinates, indices past the matrix memory, a map
// naming a region never seen. Drawn without a crash, what cannot be drawn
// is counted.
TEST(RastHostileRecords, DrawWithoutReadingOutOfBounds)
{
    GXControlReset();
    CRasterizer rast;
    rast.init();
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 values[] = {0.0f, 1.0e30f, -1.0e30f, inf, -inf, nan, 320.0f};
    std::vector<GXControlVertex> vertices;
    for (f32 a : values)
        for (f32 b : values) {
            GXControlVertex v;
            std::memset(&v, 0, sizeof v);
            v.pos[0] = a, v.pos[1] = b, v.pos[2] = 0.5f;
            v.tex[0][0] = b, v.tex[0][1] = a;
            v.nrm[2] = a;
            v.color = 0xFFFFFFFFu;
            v.pnMtxIdx = a == 0.0f ? 0xFFFFFFF0u : 0;
            vertices.push_back(v);
        }
    GXControlCall calls[] = {
        {"GXSetViewport", 6, {0, 0, 1.0e30, 1.0e30, 0, 1}},
        {"GXSetScissor", 4, {0, 0, 1.0e12, 1.0e12}},
        {"GXSetTexCoordGen", 4, {0, GX_TG_MTX3x4, GX_TG_TEX0, 1.0e9}},
        {"GXSetNumTexGens", 1, {1}},
        {"GXSetTevOrder", 4, {0, 0, 0, GX_COLOR0A0}},
        {"GXSetFog", 6, {2, nan, inf, 0, 0, 0}},
        {"GXSetLineWidth", 2, {255, 0}},
        {"GXSetPointSize", 2, {255, 0}},
    };
    for (const GXControlCall& c : calls) {
        GXStreamRecord r = {GX_RECORD_CALL, &c, nullptr, nullptr};
        rast.consume(r);
    }
    for (u32 primitive : {(u32)GX_TRIANGLES, (u32)GX_TRIANGLESTRIP, (u32)GX_LINES, (u32)GX_POINTS, 0x12u}) {
        GXControlDraw d;
        std::memset(&d, 0, sizeof d);
        d.primitive = primitive;
        d.vertexCount = d.storedVertices = (u32)vertices.size();
        d.vertices = vertices.data();
        d.vtxDesc = 1;  // matrix indices
        d.maps[0].address = 0x1000;
        d.maps[0].region = 77;
        d.maps[0].width = d.maps[0].height = 8;
        GXStreamRecord r = {GX_RECORD_DRAW, nullptr, &d, nullptr};
        rast.consume(r);
    }
    EXPECT_GT(rast.problemCount(), 0u);
    rast.kill();
}

}  // namespace
