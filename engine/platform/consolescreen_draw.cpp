// Console screens drawn straight through GX.
#include "engine/platform/consolescreen_draw.h"

#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/engineglobals.h"
#include "sdk/vi/vi.h"

namespace {

// Far plane of the screens' orthographic projection; every 2D quad sits at
// depth 0.
const float kScreenFarZ = 1000.0f;

// Stand-ins for the two display buffers: the video interface only needs to
// be handed one buffer after the other.
alignas(32) unsigned char sDisplayBuffers[2][32];
// Index of the buffer the next screenPresentFrame copies into; it flips between 0 and 1 on every
// present.
int sDisplayBuffer = 0;

// The font renderer's colour and blend settings while the screens draw.
float sColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Starts at 1, in agreement with the blending that screenBeginFrame switches on.
int sBlend = 1;
GXTexObj sFontSheet;
// Set by the latest fontSelectSheet or fontSelectTexture call, and read by fontDrawQuad to decide
// whether a quad is drawn.
bool sTextureSelected = false;

// One quad in the 2D vertex format, corners clockwise from the top left.
void emitQuad(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1, float v1,
              unsigned rgba)
{
    // GX reads a raw stream, so the vertex count and the order position, colour, texture
    // coordinate must match the descriptors set in screenBeginFrame. Plain quads send texture
    // coordinates too, for the same reason.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, z);
    GXColor1u32(rgba);
    GXTexCoord2f32(u0, v0);
    GXPosition3f32(x1, y0, z);
    GXColor1u32(rgba);
    GXTexCoord2f32(u1, v0);
    GXPosition3f32(x1, y1, z);
    GXColor1u32(rgba);
    GXTexCoord2f32(u1, v1);
    GXPosition3f32(x0, y1, z);
    GXColor1u32(rgba);
    GXTexCoord2f32(u0, v1);
    GXEnd();
}

GXColor rgbaColor(unsigned rgba)
{
    // Red sits in the top byte and alpha in the lowest: 0x000000FF becomes r 0, g 0, b 0, a 255.
    GXColor c = {(u8)(rgba >> 24), (u8)(rgba >> 16), (u8)(rgba >> 8), (u8)rgba};
    return c;
}

// Alpha comes first, both in the parameters and in sColor. These values are only stored for the
// font code to read back; fontDrawQuad takes its colour from the quad.
void fontGetColor(float* a, float* r, float* g, float* b)
{
    *a = sColor[0];
    *r = sColor[1];
    *g = sColor[2];
    *b = sColor[3];
}

void fontSetColor(float a, float r, float g, float b)
{
    sColor[0] = a;
    sColor[1] = r;
    sColor[2] = g;
    sColor[3] = b;
}

int fontGetBlend()
{
    return sBlend;
}

void fontSetBlend(int blend)
{
    sBlend = blend;
    if (blend)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    else
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
}

float fontNext2DZ()
{
    return 0.0f;
}

void fontSelectSheet(const OSFontHeader* font, const void* sheet)
{
    // A null font or sheet clears the flag, so later glyph quads are skipped until a selection
    // succeeds.
    sTextureSelected = font && sheet;
    if (!sTextureSelected)
        return;
    // An I4 texel supplies its intensity as alpha as well, so the sheet's dark texels blend away
    // and leave the glyph's shape.
    GXInitTexObj(&sFontSheet, sheet, font->sheetWidth, font->sheetHeight, GX_TF_I4, GX_CLAMP,
                 GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&sFontSheet, GX_TEXMAP0);
}

void fontSelectTexture(const char* name)
{
    const GXTexObj* texture =
        gConsoleScreenHooks.findTexture ? gConsoleScreenHooks.findTexture(name, true) : nullptr;
    sTextureSelected = texture != nullptr;
    if (texture)
        GXLoadTexObj(texture, GX_TEXMAP0);
}

void fontDrawQuad(const SROMFontQuad* q)
{
    // Without its texture a glyph or button would show whatever texture was
    // loaded before.
    if (sTextureSelected)
        emitQuad(q->x0, q->y0, q->x1, q->y1, q->z, q->u0, q->v0, q->u1, q->v1, q->color);
}

}  // namespace

void screenSetOrthographic(float top, float bottom, float left, float right, float nearZ, float farZ)
{
    // Maps left..right to -1..1 and top..bottom to 1..-1. With left 0 and right 640, m[0][0] is
    // 0.003125 and m[0][3] is -1, so x 0 gives -1 and x 640 gives 1. Depth lands in GX's -1 (near)
    // to 0 (far) range. Each pair of bounds must differ, since their difference is a divisor.
    Mtx44 m = {};
    m[0][0] = 2.0f / (right - left);
    m[0][3] = -(right + left) / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[1][3] = -(top + bottom) / (top - bottom);
    m[2][2] = -1.0f / (farZ - nearZ);
    m[2][3] = -farZ / (farZ - nearZ);
    m[3][3] = 1.0f;
    GXSetProjection(m, GX_ORTHOGRAPHIC);
}

void screenBeginFrame()
{
    GXColor black = rgbaColor(kScreenClearColor);
    // This only records the clear values; the clearing happens during the copy in
    // screenPresentFrame. 0x00FFFFFF is the farthest 24-bit depth.
    GXSetCopyClear(black, 0x00FFFFFF);
    GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, black);
    GXSetViewport(0.0f, 0.0f, (float)PIXX, (float)PIXY, 0.0f, 1.0f);
    GXSetScissor(0, 0, (u32)PIXX, (u32)PIXY);
    // Top 0 and bottom PIXY make y grow downwards, as emitQuad's corners expect.
    screenSetOrthographic(0.0f, (float)PIXY, 0.0f, (float)PIXX, 0.0f, kScreenFarZ);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, 0);
    GXSetCurrentMtx(0);
    // Drops attributes left enabled by earlier drawing, which would make GX misread emitQuad's
    // stream.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    // The vertex colour, unlit, times texture 0 read at the vertex's own
    // coordinates: whatever the renderer left set up must not leak in.
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    // With no depth test or write, later quads simply cover earlier ones.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
}

void screenDrawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                    unsigned rgba, const GXTexObj* texture)
{
    if (texture) {
        // This replaces whatever the font had in GX_TEXMAP0, so the font must select its sheet
        // again before its next quad.
        GXLoadTexObj(texture, GX_TEXMAP0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    }
    else
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    emitQuad(x0, y0, x1, y1, 0.0f, u0, v0, u1, v1, rgba);
    // fontDrawQuad relies on modulate and never sets it, so a plain quad must not leave GX_PASSCLR
    // behind.
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
}

void screenPresentFrame()
{
    // Waits until the GPU has finished the frame's quads before the copy is issued.
    GXDrawDone();
    void* buffer = sDisplayBuffers[sDisplayBuffer];
    sDisplayBuffer ^= 1;
    // GX_TRUE also clears the frame buffer after copying, ready for the next frame's drawing.
    GXCopyDisp(buffer, GX_TRUE);
    GXFlush();
    VISetNextFrameBuffer(buffer);
    // The new buffer address takes effect at the next retrace, so the wait that follows holds the
    // caller to at most one frame per retrace.
    VIFlush();
    VIWaitForRetrace();
}

void screenPresentBlackFrame()
{
    screenBeginFrame();
    screenPresentFrame();
}

// The initialiser copies the whole table before the body overwrites its slots; assigning first
// would lose the previous renderer.
CScreenFontRenderer::CScreenFontRenderer() : saved(gROMFontRenderer)
{
    gROMFontRenderer.getColor = fontGetColor;
    gROMFontRenderer.setColor = fontSetColor;
    gROMFontRenderer.getBlend = fontGetBlend;
    gROMFontRenderer.setBlend = fontSetBlend;
    gROMFontRenderer.next2DZ = fontNext2DZ;
    gROMFontRenderer.selectFontSheet = fontSelectSheet;
    gROMFontRenderer.selectTexture = fontSelectTexture;
    gROMFontRenderer.drawQuad = fontDrawQuad;
}

CScreenFontRenderer::~CScreenFontRenderer()
{
    // Restores the entire table, so nested instances must be destroyed in reverse order of
    // construction.
    gROMFontRenderer = saved;
}
