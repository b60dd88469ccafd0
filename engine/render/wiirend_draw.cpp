// GX back end: render states, primitives and the texture and render-target
// slots, in their least versions. States are kept and turned into the GX
// depth, blend, fog and colour states the primitives need; primitives are
// written into the FIFO as direct vertices (position, colour, texture
// coordinates) under the render mutex. Textures, render targets and the
// unused slots answer what the table says and draw nothing yet.
#include "engine/render/wiirend.h"

#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"

#include <cstring>

int curRenderTextureSlot = -1;

namespace {

SBackEndStates sStates;

// The GX states last sent, so unchanged ones are not sent again.
struct SSentStates {
    bool valid = false;
    int zTest = -1, zWrite = -1, zFunc = -1;
    int blend = -1, src = -1, dst = -1;
    int fog = -1;
} sSent;

const GXCompare kZFuncs[] = {GX_NEVER, GX_LEQUAL, GX_LESS, GX_EQUAL, GX_GEQUAL, GX_GREATER, GX_NEQUAL, GX_ALWAYS};

u32 toRGBA(unsigned int argb)
{
    return (argb << 8) | (argb >> 24);
}

u32 constantRGBA()
{
    const float c[4] = {sStates.constantColor[1], sStates.constantColor[2], sStates.constantColor[3],
                        sStates.constantColor[0]};
    u32 out = 0;
    for (float f : c) {
        float v = f < 0 ? 0 : (f > 1 ? 1 : f);
        out = (out << 8) | (u32)(v * 255.0f + 0.5f);
    }
    return out;
}

void describeDirect(bool hasTexture)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    if (hasTexture)
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
}

// Chooses the transform and projection for model or screen-space vertices.
void selectSpace(bool screen)
{
    if (screen) {
        GXSetCurrentMtx(GX_PNMTX1);
        GXSetProjection(reinterpret_cast<const float(*)[4]>(getScreenSpaceOrthoProjectionMatrix()), GX_ORTHOGRAPHIC);
    } else {
        GXSetCurrentMtx(GX_PNMTX0);
        GXSetProjection(reinterpret_cast<const float(*)[4]>(getPerspectiveProjectionMatrix()), GX_PERSPECTIVE);
    }
}

// The largest vertex count of one GXBegin that keeps whole quads,
// triangles and lines.
const int kMaxBatch = 65532;

template <typename Emit>
void drawBatches(GXPrimitive prim, int count, bool hasTexture, bool screen, int flags, Emit emit)
{
    lockRenderMutex();
    setRenderStates(flags, screen ? 1 : 0);
    describeDirect(hasTexture);
    selectSpace(screen);
    const bool strip = prim == GX_LINESTRIP || prim == GX_TRIANGLESTRIP || prim == GX_TRIANGLEFAN;
    for (int first = 0; first < count;) {
        int n = count - first;
        if (n > kMaxBatch)
            n = strip ? 65535 : kMaxBatch;
        GXBegin(prim, GX_VTXFMT0, (u16)n);
        for (int i = 0; i < n; ++i)
            emit(first + i);
        GXEnd();
        if (strip)
            break;
        first += n;
    }
    ++sStates.primitives;
    unlockRenderMutex();
}

float readFloat(const void* vertex, int offset)
{
    float f;
    std::memcpy(&f, static_cast<const uint8_t*>(vertex) + offset, 4);
    return f;
}

uint32_t readWord(const void* vertex, int offset)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(vertex) + offset, 4);
    return w;
}

}  // namespace

void setupVertexDescs()
{
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    sSent.valid = false;
}

const SBackEndStates& getBackEndStates()
{
    return sStates;
}

void resetBackEndStates()
{
    sStates = SBackEndStates();
    sSent = SSentStates();
}

void setRenderStates(int polyFlags, int vertexType)
{
    (void)vertexType;
    if (getForceStateChanges() || !sSent.valid)
        sSent = SSentStates();
    sSent.valid = true;
    const int zTest = (polyFlags & 0x40) != 0, zWrite = (polyFlags & 0x80) != 0;
    const int zFunc = sStates.zCmpFunc >= 0 && sStates.zCmpFunc < 8 ? sStates.zCmpFunc : 1;
    if (zTest != sSent.zTest || zWrite != sSent.zWrite || zFunc != sSent.zFunc) {
        GXSetZMode(zTest ? GX_TRUE : GX_FALSE, kZFuncs[zFunc], zWrite ? GX_TRUE : GX_FALSE);
        sSent.zTest = zTest;
        sSent.zWrite = zWrite;
        sSent.zFunc = zFunc;
    }
    const int blend = (polyFlags & 0x20) != 0;
    const int src = sStates.srcBlend, dst = sStates.destBlend;
    if (blend != sSent.blend || src != sSent.src || dst != sSent.dst) {
        if (!blend)
            GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
        else if (dst == 5)
            GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
        else
            GXSetBlendMode(GX_BM_BLEND, src == 1 ? GX_BL_ONE : GX_BL_SRCALPHA,
                           dst == 1 ? GX_BL_ONE : GX_BL_INVSRCALPHA, GX_LO_NOOP);
        sSent.blend = blend;
        sSent.src = src;
        sSent.dst = dst;
    }
    const int fog = (polyFlags & 8) != 0;
    if (fog != sSent.fog) {
        GXColor c = {(u8)(sStates.fog[0] * 255.0f), (u8)(sStates.fog[1] * 255.0f), (u8)(sStates.fog[2] * 255.0f), 0xFF};
        GXSetFog(fog ? GX_FOG_LIN : GX_FOG_NONE, sStates.fog[3], sStates.fog[4], 1.0f, getZMax(), c);
        sSent.fog = fog;
    }
    forgetForcedStateChanges();
}

void renderQuad(float x1, float y1, float x2, float y2, float z, float u1, float v1, float u2, float v2,
                unsigned int argb)
{
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    const float us[4] = {u1, u2, u2, u1}, vs[4] = {v1, v1, v2, v2};
    lockRenderMutex();
    describeDirect(true);
    selectSpace(true);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(xs[i], ys[i], z);
        GXColor1u32(toRGBA(argb));
        GXTexCoord2f32(us[i], vs[i]);
    }
    GXEnd();
    unlockRenderMutex();
}

// ---- States ----

int APIDLLsetOpacity(float opacity)
{
    sStates.constantColor[0] = opacity;
    return 1;
}

int APIDLLsetColorWriteEnable(int enable)
{
    GXSetColorUpdate(enable ? GX_TRUE : GX_FALSE);
    return 1;
}

int APIDLLsetConstantColor(float a, float r, float g, float b)
{
    sStates.constantColor[0] = a;
    sStates.constantColor[1] = r;
    sStates.constantColor[2] = g;
    sStates.constantColor[3] = b;
    ++sStates.constantColorSets;
    return 1;
}

int APIDLLsetAmbientLightColor(float r, float g, float b)
{
    sStates.ambient[0] = r;
    sStates.ambient[1] = g;
    sStates.ambient[2] = b;
    ++sStates.ambientSets;
    return 1;
}

int APIDLLsetLightColor(int index, float r, float g, float b)
{
    if (index < 0 || index > 7)
        return 0;
    sStates.lightColor[index][0] = r;
    sStates.lightColor[index][1] = g;
    sStates.lightColor[index][2] = b;
    return 1;
}

int APIDLLsetTransform(const SViewStack* entry)
{
    if (!entry)
        return 0;
    // Row-vector camera transform to GX's column form; camera depth points
    // away from GX's viewer, so the z row turns round.
    Mtx m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = entry->scaled[c][r] * (r == 2 ? -1.0f : 1.0f);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXLoadNrmMtxImm(m, GX_PNMTX0);
    ++sStates.transforms;
    return 1;
}

int APIDLLenableCulling(int mode)
{
    sStates.cullMode = mode;
    GXSetCullMode(mode == 1 ? GX_CULL_FRONT : (mode == 2 ? GX_CULL_BACK : GX_CULL_NONE));
    return 1;
}

int APIDLLenableClipping(int mask)
{
    sStates.clipMask = mask;
    return 1;
}

int APIDLLsetFog(float r, float g, float b, float start, float end, float maximum)
{
    const float f[6] = {r, g, b, start, end, maximum};
    std::memcpy(sStates.fog, f, sizeof f);
    sSent.fog = -1;
    return 1;
}

int APIDLLsetFillMode(int mode)
{
    (void)mode;
    return 0;
}

int APIDLLenableLighting(int on)
{
    sStates.lighting = on != 0;
    return 1;
}

int APIDLLsetOmniLight(float radius, float r, float g, float b)
{
    const float o[4] = {radius, r, g, b};
    std::memcpy(sStates.omni, o, sizeof o);
    return 1;
}

int APIDLLsetMultiTextureBlend(int blend)
{
    sStates.multiTextureBlend = blend;
    return 1;
}

int APIDLLsetSelfIlluminationColor(float r, float g, float b)
{
    sStates.selfIllumination[0] = r;
    sStates.selfIllumination[1] = g;
    sStates.selfIllumination[2] = b;
    return 1;
}

int APIDLLsetAlphaRef(int ref)
{
    sStates.alphaRef = ref;
    return 1;
}

int APIDLLsetAlphaCompareFunc(int func)
{
    sStates.alphaCompareFunc = func;
    return 1;
}

int APIDLLsetSrcBlend(int blend)
{
    sStates.srcBlend = blend;
    ++sStates.srcBlendSets;
    return 1;
}

int APIDLLsetDestBlend(int blend)
{
    sStates.destBlend = blend;
    return 1;
}

int APIDLLsetZCmpFunc(int func)
{
    sStates.zCmpFunc = func;
    return 1;
}

int APIDLLsetMaxSpecularPower(float power)
{
    sStates.maxSpecularPower = power;
    return 1;
}

int APIDLLsetLineThickness(float thickness)
{
    (void)thickness;
    return 1;
}

// ---- Primitives ----

int APIDLLpolyListV(const SVertex* v, int count, const unsigned short* indices, int tris, int flags)
{
    (void)count;
    const u32 color = constantRGBA();
    drawBatches(GX_TRIANGLES, tris * 3, true, false, flags, [&](int i) {
        const SVertex& p = v[indices[i]];
        GXPosition3f32(p.x, p.y, p.z);
        GXColor1u32(color);
        GXTexCoord2f32(p.u, p.v);
    });
    return 1;
}

int APIDLLpolyListBasis(const SVertexBasis* v, int count, const unsigned short* indices, int tris, int flags)
{
    (void)count;
    drawBatches(GX_TRIANGLES, tris * 3, true, false, flags, [&](int i) {
        const SVertexBasis& p = v[indices[i]];
        GXPosition3f32(p.x, p.y, p.z);
        GXColor1u32(toRGBA(p.color));
        GXTexCoord2f32(p.u, p.v);
    });
    return 1;
}

int APIDLLpolyListD3DL(const SD3DLVertex* v, int count, const unsigned short* indices, int tris, int flags)
{
    (void)count;
    drawBatches(GX_TRIANGLES, tris * 3, true, false, flags, [&](int i) {
        const SD3DLVertex& p = v[indices[i]];
        GXPosition3f32(p.x, p.y, p.z);
        GXColor1u32(toRGBA(p.color));
        GXTexCoord2f32(p.u, p.v);
    });
    return 1;
}

int APIDLLpolyListD3DTL(const SD3DTLVertex* v, int count, const unsigned short* indices, int tris, int flags)
{
    (void)count;
    drawBatches(GX_TRIANGLES, tris * 3, true, true, flags, [&](int i) {
        const SD3DTLVertex& p = v[indices[i]];
        GXPosition3f32(p.x, p.y, p.z);
        GXColor1u32(toRGBA(p.color));
        GXTexCoord2f32(p.u, p.v);
    });
    return 1;
}

int APIDLLquadList(const CVertexDesc* desc, const void* vertices, int count, int flags)
{
    if (!desc || !vertices || count < 4)
        return 0;
    count -= count % 4;
    const SVertexDescCell pos = desc->cells[eVertexAttr_Position];
    const SVertexDescCell col = desc->cells[eVertexAttr_Color];
    const SVertexDescCell tex = desc->cells[eVertexAttr_Tex0];
    const bool screen = (desc->flags & eVertexDesc_ScreenPosition) != 0;
    const bool hasTexture = tex.offset >= 0 && tex.format == eVertexFormat_Float2;
    const u32 constant = constantRGBA();
    const uint8_t* base = static_cast<const uint8_t*>(vertices);
    drawBatches(GX_QUADS, count, hasTexture, screen, flags, [&](int i) {
        const uint8_t* v = base + (size_t)i * desc->size;
        GXPosition3f32(readFloat(v, pos.offset), readFloat(v, pos.offset + 4), readFloat(v, pos.offset + 8));
        GXColor1u32(col.offset >= 0 ? toRGBA(readWord(v, col.offset)) : constant);
        if (hasTexture)
            GXTexCoord2f32(readFloat(v, tex.offset), readFloat(v, tex.offset + 4));
    });
    return 1;
}

int APIDLLlineListD3DL(const SD3DLVertex* v, int count, int flags, bool strip)
{
    drawBatches(strip ? GX_LINESTRIP : GX_LINES, strip ? count : count - count % 2, true, false, flags, [&](int i) {
        GXPosition3f32(v[i].x, v[i].y, v[i].z);
        GXColor1u32(toRGBA(v[i].color));
        GXTexCoord2f32(v[i].u, v[i].v);
    });
    return 1;
}

int APIDLLlineListD3DTL(const SD3DTLVertex* v, int count, int flags, bool strip)
{
    drawBatches(strip ? GX_LINESTRIP : GX_LINES, strip ? count : count - count % 2, true, true, flags, [&](int i) {
        GXPosition3f32(v[i].x, v[i].y, v[i].z);
        GXColor1u32(toRGBA(v[i].color));
        GXTexCoord2f32(v[i].u, v[i].v);
    });
    return 1;
}

int APIDLLdrawSprite(const int* source, const int* destination, int spriteFlags, int polyFlags)
{
    (void)source;
    (void)spriteFlags;
    if (!destination)
        return 0;
    setRenderStates(polyFlags, 1);
    renderQuad((float)destination[0], (float)destination[1], (float)(destination[0] + destination[2]),
               (float)(destination[1] + destination[3]), CMini3D::getNext2DZ(), 0, 0, 1, 1, 0xFFFFFFFFu);
    return 1;
}

int APIDLLpolyList()
{
    return 0;
}

int APIDLLtriList()
{
    return 0;
}

int APIDLLdrawSpriteFloat()
{
    return 0;
}

// ---- Special textures and render targets: nothing is allocated yet ----

int APIDLLcreateSpecialTextures()
{
    return 1;
}

int APIDLLfreeSpecialTextures()
{
    return 1;
}

int APIDLLbeginRenderToTexture(int number, int arg)
{
    (void)arg;
    curRenderTextureSlot = number;
    return 1;
}

int APIDLLendRenderToTexture()
{
    curRenderTextureSlot = -1;
    return 1;
}

int APIDLLselectRenderTexture(int number, int stage)
{
    (void)number;
    (void)stage;
    return 1;
}

int APIDLLcopyBackBufferToRenderTexture(int number, int x, int y, int width, int height)
{
    (void)number;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    return 1;
}

// ---- Stubs: the operations this back end does not offer ----

int APIDLLsetGlow() { return 0; }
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
