// GX back end: the immediate-mode primitives (indexed and plain triangle
// lists, quads, lines, sprites) and the full-screen quad. Each primitive
// sets the states for its vertex type, then writes its vertices straight
// into the FIFO under the render mutex, as the descriptor list of that type
// names them. Screen-space vertices are drawn with the screen-space
// projection and position matrix 1, without depth access.
#include "engine/render/wiirend_internal.h"

#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"
#include "engine/entity/actorbase.h"

#include <cstring>
#include <utility>

int curRenderTextureSlot = -1;

namespace {

// The vertex type a description is drawn as; -1 for one this back end does
// not draw (particles only as quads).
int vertexTypeOf(const CVertexDesc* desc, bool particlesToo)
{
    // The test compares descriptor addresses, not contents, so a copy of a descriptor with the
    // same layout is not recognised.
    if (desc == kSVertexDesc)
        return eWiiVertex_SVertex;
    // Both layouts share one type because the same three attributes are sent for them; their
    // differing offsets are looked up in the descriptor for each vertex.
    if (desc == kSD3DLVertexDesc || desc == kSD3DTLVertexDesc)
        return eWiiVertex_D3DL;
    // drawCorners passes particlesToo only for GX_QUADS, so particle vertices given to a triangle
    // or line list end as an unknown type.
    if (desc == kSVertexBasisDesc || (particlesToo && desc == kSParticleVertexDesc))
        return eWiiVertex_Basis;
    return -1;
}

// Copying the bytes avoids alignment and aliasing trouble, since vertices are addressed here as
// raw bytes with offsets from a descriptor.
float readFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Sends one vertex as its type's descriptor list names it.
void sendVertex(const CVertexDesc* desc, int type, const uint8_t* v)
{
    // The FIFO carries no attribute tags, so the order here must stay position, normal, colour,
    // texture, and exactly the attributes declared for the type may be written. One value more or
    // less would shift everything that follows.
    const int pos = desc->cells[eVertexAttr_Position].offset;
    GXPosition3f32(readFloat(v + pos), readFloat(v + pos + 4), readFloat(v + pos + 8));
    if (type != eWiiVertex_D3DL) {
        const int n = desc->cells[eVertexAttr_Normal].offset;
        GXNormal3f32(readFloat(v + n), readFloat(v + n + 4), readFloat(v + n + 8));
    }
    if (type != eWiiVertex_SVertex) {
        uint32_t argb;
        std::memcpy(&argb, v + desc->cells[eVertexAttr_Color].offset, 4);
        // The stored word is alpha, red, green, blue from the top byte down, while GX takes red
        // first: 0x80FF4020 goes out as FF, 40, 20, 80.
        GXColor4u8((u8)(argb >> 16), (u8)(argb >> 8), (u8)argb, (u8)(argb >> 24));
    }
    const int t = desc->cells[eVertexAttr_Tex0].offset;
    GXTexCoord2f32(readFloat(v + t), readFloat(v + t + 4));
}

// The largest vertex count of one GXBegin that keeps whole quads,
// triangles and lines.
const int kMaxBatch = 65532;

// Draws count corners of a primitive; corner i is vertex index(i).
template <typename Index>
void drawCorners(const CVertexDesc* desc, const void* vertices, GXPrimitive prim, int count, int flags,
                 const char* unknown, Index index)
{
    // The type is settled before any state is touched or the mutex taken, so an unknown
    // description stops here with nothing half sent.
    const int type = vertexTypeOf(desc, prim == GX_QUADS);
    if (type < 0)
        GTFO("%s", unknown);
    const bool screen = (desc->flags & eVertexDesc_ScreenPosition) != 0;
    // Has to be set ahead of setRenderStates, which builds the depth state for this draw; it is
    // cleared again at the end so that the next draw gets its depth access back.
    if (screen)
        gWiiStates.forceZBufferOff = true;
    setRenderStates(flags, type);
    lockRenderMutex();
    // Loaded after the state set-up and put back before the mutex is released, so the next
    // submission under the mutex finds the projection the front end asked for.
    if (screen)
        loadScreenSpaceProjection();
    const uint8_t* base = static_cast<const uint8_t*>(vertices);
    const bool strip = prim == GX_LINESTRIP;
    // GXBegin takes a 16-bit count, so long lists go out in batches. 65532 divides by 2, 3 and 4,
    // so no primitive is cut: 90000 triangle corners become batches of 65532 and 24468.
    for (int first = 0; first < count;) {
        int n = count - first;
        if (n > kMaxBatch)
            n = strip ? 65535 : kMaxBatch;
        GXBegin(prim, GX_VTXFMT0, (u16)n);
        // GX expects exactly the n vertices announced to GXBegin; sending fewer would make it take
        // later commands as vertex data.
        for (int i = 0; i < n; ++i)
            sendVertex(desc, type, base + (size_t)index(first + i) * desc->size);
        GXEnd();
        // A strip is not continued in a second batch, because a new GXBegin starts a new strip and
        // the line joining the two would be missing.
        if (strip)
            break;
        first += n;
    }
    GXFlush();
    if (screen)
        loadDesiredProjection();
    unlockRenderMutex();
    gWiiStates.forceZBufferOff = false;
}

int lineList(const CVertexDesc* desc, const void* v, int count, int flags, bool strip)
{
    // Too few vertices for one line count as success with nothing drawn, as in the other list
    // functions.
    if (!v || count < 2)
        return 1;
    // A list drops an odd last vertex, so 5 vertices give 2 lines; a strip uses all 5 and gives 4
    // lines.
    drawCorners(desc, v, strip ? GX_LINESTRIP : GX_LINES, strip ? count : count - count % 2, flags,
                "APIDLLlineList - Unknown vertex type", [](int i) { return i; });
    return 1;
}

}  // namespace

int APIDLLpolyList(const CVertexDesc* desc, const void* vertices, int count, const unsigned short* indices,
                   int tris, int flags)
{
    if (!desc || !vertices || !indices || tris <= 0)
        return 1;
    // An index past the given vertices would read outside them: the list
    // is refused whole.
    for (int i = 0; i < 3 * tris; ++i)
        if (indices[i] >= count) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "APIDLLpolyList - index %d past the %d vertices", (int)indices[i], count);
            return 1;
        }
    drawCorners(desc, vertices, GX_TRIANGLES, 3 * tris, flags, "APIDLLpolyList - Unknown vertex type",
                [indices](int i) { return (int)indices[i]; });
    // The caller counted count vertices; the back end sent a corner each.
    CMini3D::stats.vertices += 3 * tris - count;
    return 1;
}

int APIDLLtriList(const CVertexDesc* desc, const void* vertices, int count, int flags)
{
    if (!desc || !vertices || count < 3)
        return 1;
    // Left-over vertices that make no whole triangle are dropped: 8 vertices draw 2 triangles from
    // the first 6.
    drawCorners(desc, vertices, GX_TRIANGLES, count - count % 3, flags, "APIDLLtriList - Unknown vertex type",
                [](int i) { return i; });
    return 1;
}

int APIDLLquadList(const CVertexDesc* desc, const void* vertices, int count, int flags)
{
    if (!desc || !vertices || count < 4)
        return 1;
    // The one list function here that accepts particle vertices. Left-over vertices are dropped,
    // so 10 draw 2 quads.
    drawCorners(desc, vertices, GX_QUADS, count - count % 4, flags, "APIDLLquadList - Unknown vertex type",
                [](int i) { return i; });
    return 1;
}

int APIDLLpolyListV(const SVertex* v, int count, const unsigned short* indices, int tris, int flags)
{
    return APIDLLpolyList(kSVertexDesc, v, count, indices, tris, flags);
}

int APIDLLpolyListBasis(const SVertexBasis* v, int count, const unsigned short* indices, int tris, int flags)
{
    return APIDLLpolyList(kSVertexBasisDesc, v, count, indices, tris, flags);
}

int APIDLLpolyListD3DL(const SD3DLVertex* v, int count, const unsigned short* indices, int tris, int flags)
{
    return APIDLLpolyList(kSD3DLVertexDesc, v, count, indices, tris, flags);
}

int APIDLLpolyListD3DTL(const SD3DTLVertex* v, int count, const unsigned short* indices, int tris, int flags)
{
    return APIDLLpolyList(kSD3DTLVertexDesc, v, count, indices, tris, flags);
}

int APIDLLlineListD3DL(const SD3DLVertex* v, int count, int flags, bool strip)
{
    return lineList(kSD3DLVertexDesc, v, count, flags, strip);
}

int APIDLLlineListD3DTL(const SD3DTLVertex* v, int count, int flags, bool strip)
{
    return lineList(kSD3DTLVertexDesc, v, count, flags, strip);
}

int APIDLLsetLineThickness(float thickness)
{
    // Sixths of a pixel in a byte.
    const float sixths = 6.0f * thickness;
    // The negated test sends zero, negative and NaN widths to 0, and large ones stop at 255
    // instead of wrapping in the byte. The fraction is cut off: 2.0 gives 12, 1.1 gives 6.
    GXSetLineWidth(!(sixths > 0.0f) ? 0 : sixths >= 255.0f ? 255 : (u8)sixths, 0);
    return 1;
}

int APIDLLdrawSprite(const int* source, const int* destination, int spriteFlags, int polyFlags)
{
    (void)polyFlags;
    // Missing rectangles return 0, whereas the list functions return 1 when given nothing to draw.
    if (!source || !destination)
        return 0;
    // Both rectangles are x, y, width, height, not two corners.
    const float src[4] = {(float)source[0], (float)source[1], (float)source[2], (float)source[3]};
    const float dst[4] = {(float)destination[0], (float)destination[1], (float)destination[2],
                          (float)destination[3]};
    return APIDLLdrawSpriteFloat(src, dst, spriteFlags);
}

int APIDLLdrawSpriteFloat(const float* src, const float* dst, int flags)
{
    if (!src || !dst)
        return 0;
    // Source rectangles are in texels. Without a texture of known size on stage 0 they are scaled
    // as if it were 128 by 128.
    float ss = 1.0f / 128.0f, st = 1.0f / 128.0f;
    int width = 0, height = 0;
    if (stageTextureSize(0, &width, &height) && width > 0 && height > 0) {
        ss = 1.0f / (float)width;
        st = 1.0f / (float)height;
    }
    // On a texture 256 wide, a source x of 64 with width 32 gives s from 0.25 to 0.375.
    float s0 = src[0] * ss, s1 = (src[0] + src[2]) * ss;
    float t0 = src[1] * st, t1 = (src[1] + src[3]) * st;
    // Bits 1 and 2 mirror s and t before the turns below, so they act on the unturned picture and
    // can be combined with a turn.
    if (flags & 1)
        std::swap(s0, s1);
    if (flags & 2)
        std::swap(t0, t1);
    // A quarter turn makes s run along the sprite's height, which swapping range ends alone cannot
    // do; the corners' u and v are therefore exchanged later. If several turn bits are set, 4 wins
    // over 16, and 16 over 8.
    const bool exchange = (flags & 4) || (flags & 16);
    // Here s0 and s1 hold t values until the exchange. Afterwards the first corner gets the old
    // (s1, t0), and the old (s0, t0) lands on the fourth corner, at x, y + height.
    if (flags & 4) {
        const float a = s0, b = s1, c = t0, d = t1;
        s0 = c; s1 = d; t0 = b; t1 = a;
    } else if (flags & 16) {
        // The quarter turn the other way: after the exchange the old (s0, t0) lands on the second
        // corner, at x + width, y.
        const float a = s0, b = s1, c = t0, d = t1;
        s0 = d; s1 = c; t0 = a; t1 = b;
    } else if (flags & 8) {
        // A half turn is both ranges reversed, so no exchange is needed.
        std::swap(s0, s1);
        std::swap(t0, t1);
    }
    // Fetched once per sprite so that all four corners lie at the same depth.
    const float z = CMini3D::getNext2DZ();
    const uint32_t colour = CMini3D::constantColorARGB;
    const float xs[4] = {dst[0], dst[0] + dst[2], dst[0] + dst[2], dst[0]};
    const float ys[4] = {dst[1], dst[1], dst[1] + dst[3], dst[1] + dst[3]};
    const float us[4] = {s0, s1, s1, s0};
    const float vs[4] = {t0, t0, t1, t1};
    SD3DTLVertex corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = SD3DTLVertex{xs[i], ys[i], z, 1.0f / z, colour, 0, us[i], vs[i]};
        if (exchange)
            std::swap(corners[i].u, corners[i].v);
    }
    // The corners run round the rectangle, so the two triangles share the diagonal from corner 0
    // to corner 2.
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    return APIDLLpolyList(kSD3DTLVertexDesc, corners, 4, kIndices, 2, ePoly_Blend);
}

void renderQuad(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1,
                CTexture* texture)
{
    // The mutex also covers the TEV set-up, since the quad depends on these states staying in
    // place until its vertices are sent.
    lockRenderMutex();
    // A texture that cannot be loaded falls back to the constant colour rather than skipping the
    // quad.
    const bool textured = texture && loadQuadTexture(texture);
    if (textured) {
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
        GXSetNumTexGens(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        // The stage outputs its last input plus a blend of the first three; with those zero, the
        // texel passes through unchanged. The vertex colour is not used.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    } else {
        // The vertices still carry a texture coordinate, as vertex type 1 demands, but none is
        // generated from it.
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    }
    // The last active stage must write GX_TEVPREV, as that register is what leaves the TEV; with
    // one stage, that is this one.
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetNumTevStages(1);
    // The next state set-up sends its own program again.
    forgetTevProgram();
    loadScreenSpaceProjection();
    renderQuadVertices(x0, y0, x1, y1, z, s0, t0, s1, t1);
    loadDesiredProjection();
    unlockRenderMutex();
    // Counted by hand, a quad as two triangles, because this path bypasses the list functions and
    // renderQuadVertices counts nothing.
    CMini3D::stats.polygons += 2;
    CMini3D::stats.vertices += 4;
}

// Only writes vertices: the caller holds the mutex and has set the states, the projection and a
// layout of position, colour and texture 0.
void renderQuadVertices(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1)
{
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {s0, s1, s1, s0}, vs[4] = {t0, t0, t1, t1};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(xs[i], ys[i], z);
        GXColor1u32(0xFFFFFFFFu);
        GXTexCoord2f32(us[i], vs[i]);
    }
    GXEnd();
}

// ---- Stubs: the operations this back end does not offer ----

int APIDLLsetFillMode(int mode) { (void)mode; return 0; }
// These stubs do no work, and their results differ, 0 in some and -1 in others, so callers cannot
// test them all alike.
int APIDLLcreateDynamicMeshBasis() { return -1; }
int APIDLLrenderDynamicMeshBasis() { return -1; }
int APIDLLpolyListStencil() { return -1; }
int APIDLLsetMatrixPalette() { return 0; }
int APIDLLsetLastMatrixPalette() { return 0; }
int APIDLLdotListD3DL() { return 0; }
int APIDLLdotListD3DTL() { return 0; }
int APIDLLdrawPixels() { return 0; }
int APIDLLbeginCubeMapRender() { return 0; }
int APIDLLendCubeMapRender() { return 0; }
int APIDLLselectCubeTexture(int handle) { (void)handle; return 0; }
int APIDLLbeginShadowMapRender() { return -1; }
int APIDLLendShadowMapRender() { return -1; }
int APIDLLselectShadowMapTexture() { return -1; }
int APIDLLallocVertexBuffer() { return -1; }
int APIDLLfreeVertexBuffer() { return -1; }
int APIDLLgetVertexBuffer() { return 0; }
int APIDLLunregisterVertexBuffer() { return -1; }
int APIDLLallocIndexBuffer() { return -1; }
int APIDLLfreeIndexBuffer() { return -1; }
int APIDLLgetIndexBuffer() { return 0; }
int APIDLLunregisterIndexBuffer() { return -1; }
int APIDLLsetStencilEnable() { return 0; }
int APIDLLsetStencilPass() { return 0; }
int APIDLLsetStencilFunc() { return 0; }
int APIDLLsetWaterConstants() { return -1; }
