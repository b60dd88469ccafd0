// GX back end: the render-state setters of the render API and
// setRenderStates, which turns the stored states, the vertex layout and the
// selected textures into GX blend, fog, depth, texture-coordinate, TEV,
// channel, light and matrix states before every draw. Each group is
// compared with what was last sent and skipped when unchanged;
// forceStateChanges (after other code used GX) resends everything once.
#include "engine/render/mini3d.h"
#include "engine/render/rendpkt.h"
#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"
#include "engine/platform/gtfo.h"

#include <cmath>
#include <cstring>

// The setters below mostly just store here; setRenderStates sends the values at the next draw. It
// is visible outside because the skinned draw switches directSkeletalPosNormMode in it.
SWiiRenderStates gWiiStates;


namespace {

// Mirrors what callers passed to the setters, mostly before clamping or conversion, for
// getBackEndStates. Nothing sent to GX is taken from it.
SBackEndStates sStates;
// The plan outlives a draw: it is rebuilt only when its inputs change, while the texture, matrix,
// light and colour steps read it every time.
STevPlan sPlan;

// NaN reads 0, so the bytes made from it stay defined.
float clamp01(float v)
{
    return v != v ? 0 : v < 0 ? 0 : (v > 1 ? 1 : v);
}

u8 toByte(float v)
{
    // Truncates instead of rounding: 0.5 gives 127.
    return (u8)(255.0f * clamp01(v));
}

bool sameColor(const GXColor& a, const GXColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The alpha test from the stored compare function and reference.
void applyAlphaTest()
{
    SWiiRenderStates& s = gWiiStates;
    // With a working alpha test, depth must be compared after texturing, or rejected pixels would
    // still write depth. A reference of 0 or less lets every pixel pass, so the earlier and
    // cheaper depth test can be used.
    if (s.lastAlphaRef > 0) {
        GXSetAlphaCompare((GXCompare)s.lastAlphaCompareFunc, (u8)s.lastAlphaRef, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(GX_FALSE);
    } else {
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(GX_TRUE);
    }
}

void multiply3x4(const Mtx a, const Mtx b, Mtx out)
{
    // Built in a local so that out may be the same matrix as a or b. The missing fourth row counts
    // as 0 0 0 1, which is why a[i][3] is added in the last column only.
    Mtx r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + (j == 3 ? a[i][3] : 0.0f);
    std::memcpy(out, r, sizeof r);
}

// Texture matrices of the stages that map by position or normal.
void loadStageMatrices(const STevPlan& p)
{
    const SWiiRenderStates& s = gWiiStates;
    const float* light = CMini3D::getObjectToLightMatrixWithProjection();
    // The stage numbers tested here each have a fixed texture matrix slot, and the plan's
    // generators have to name the same one.
    if (p.isUsed(35)) {
        // Columns 0, 1 and 3 of the row-vector light projection.
        float m[3][4];
        // Column 2, the depth, is left out: s, t and the divisor q are all that a projected lookup
        // needs. The index c * 4 + cols[r] also transposes from row vectors to GX's column form.
        const int cols[3] = {0, 1, 3};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = light[c * 4 + cols[r]];
        GXLoadTexMtxImm(m, GX_TEXMTX0 + GX_TEXMTX_STEP * 1, GX_MTX3x4);
    }
    if (p.isUsed(8)) {
        // Uses the depth column left out above as s and holds t at 0.5, so the texture works as a
        // one-dimensional ramp along the light's depth.
        float m[2][4] = {{light[2], light[6], light[10], light[14]}, {0, 0, 0, 0.5f}};
        GXLoadTexMtxImm(m, GX_TEXMTX0 + GX_TEXMTX_STEP * 2, GX_MTX2x4);
    }
    if (p.isUsed(39)) {
        const Mtx& n = s.nrmMatrix;
        // Maps a unit normal from -1..1 to 0..1, with t reversed: x = 1 gives s = 1, x = -1 gives
        // 0, and y = 1 gives t = 0.
        float m[2][4] = {{0.5f * n[0][0], 0.5f * n[0][1], 0.5f * n[0][2], 0.5f},
                         {-0.5f * n[1][0], -0.5f * n[1][1], -0.5f * n[1][2], 0.5f}};
        GXLoadTexMtxImm(m, GX_TEXMTX0 + GX_TEXMTX_STEP * 3, GX_MTX2x4);
    }
    if (p.isUsed(33)) {
        // View matrix of the current entry, mirrored, times the bias.
        const SViewStack* v = CMini3D::vptr;
        float view[4][4] = {};
        // Without a current view entry the view is the identity at the origin, so the matrix stays
        // defined.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                view[r][c] = v ? v->scaled[r][c] : (r == c ? 1.0f : 0.0f);
        const CVector pos = v ? v->position : CVector(0, 0, 0);
        // The translation is the negated position turned by the view's rotation. It must be
        // computed before the mirroring below, which then flips it together with the axes.
        for (int c = 0; c < 3; ++c)
            view[3][c] = -(pos.x * view[0][c] + pos.y * view[1][c] + pos.z * view[2][c]);
        view[3][3] = 1;
        for (int r = 0; r < 4; ++r) {
            if (!gUsePlanarReflectionUVMapping)
                view[r][0] = -view[r][0];
            view[r][1] = -view[r][1];
            view[r][2] = -view[r][2];
        }
        // After this product s = 0.5x + 0.5z, t = -0.5y + 0.5z and q = z. Dividing by q gives 0.5
        // * x/z + 0.5, so x = -z, 0 and z land on 0, 0.5 and 1.
        const float bias[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0.5f, 0.5f, 0, 1}, {0, 0, 0, 0}};
        float r4[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r4[i][j] = view[i][0] * bias[0][j] + view[i][1] * bias[1][j] + view[i][2] * bias[2][j] +
                           view[i][3] * bias[3][j];
        float m[3][4];
        // Column 2 of the product is all zero because of the bias matrix; the divisor is in column
        // 3.
        const int cols[3] = {0, 1, 3};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = r4[c][cols[r]];
        GXLoadTexMtxImm(m, GX_TEXMTX0 + GX_TEXMTX_STEP * 3, GX_MTX3x4);
    }
}

// Texture matrix 4: stage 0 mapped by screen position.
void loadScreenSpaceMatrix()
{
    const float* proj = getPerspectiveProjectionMatrix();
    // The divisor is 2z. With z = -d in front of the viewer, s becomes 0.5 + proj[0] * x / 2d: 0.5
    // in the middle and 1 at the right edge, while t runs from 0 at the top to 1 at the bottom.
    const Mtx screen = {{-proj[0], 0, 1, 0}, {0, proj[5], 1, 0}, {0, 0, 2, 0}};
    Mtx m;
    multiply3x4(screen, gWiiStates.posMatrix, m);
    GXLoadTexMtxImm(m, GX_TEXMTX0 + GX_TEXMTX_STEP * 4, GX_MTX3x4);
}

// What the last set-up sent. The -1 values match no real setting; colours and TEV inputs have no
// such impossible value, so separate valid flags tell whether they were ever sent.
struct SLastSent {
    int flag = -1;
    int srcBlend = -1, destBlend = -1, blendMode = -1, zCompare = -1;
    int vertexType = -1;
    uint32_t vertexFlags = 0xFFFFFFFF;
    int prelit = -1, enableLighting = -1, mode = -1, useFoliage = -1;
    unsigned lightMask = 0xFFFFFFFF;
    int specular = -1, detail = -1;
    GXColor ambient = {0, 0, 0, 0}, constant = {0, 0, 0, 0};
    bool ambientValid = false, constantValid = false;
    STevInputs inputs;
    bool inputsValid = false;
    CVector lightDir[8];
    GXColor konst1 = {0, 0, 0, 0};
} sLast;

void sendLights(const STevPlan& p, bool force, bool foliage)
{
    SWiiRenderStates& s = gWiiStates;
    // The omni light borrows hardware light 0, so it and the directional lights are never loaded
    // in the same set-up.
    if (p.gobo || s.multiTextureBlendMode == 3) {
        GXLightObj light;
        std::memset(&light, 0, sizeof light);
        const CVector o = CMini3D::getOmniPosObjectSpace();
        const Mtx& m = s.posMatrix;
        GXInitLightPos(&light, m[0][0] * o.x + m[0][1] * o.y + m[0][2] * o.z + m[0][3],
                       m[1][0] * o.x + m[1][1] * o.y + m[1][2] * o.z + m[1][3],
                       m[2][0] * o.x + m[2][1] * o.y + m[2][2] * o.z + m[2][3]);
        // The stored omni colours are already in 0..255, so the casts only drop fractions.
        GXColor c = {(u8)s.omniLightColorR, (u8)s.omniLightColorG, (u8)s.omniLightColorB, 255};
        GXInitLightColor(&light, c);
        GXInitLightDir(&light, 0, -1, 0);
        if (s.multiTextureBlendMode == 3 && s.omniRadius > 0) {
            const float h = 0.5f * s.omniRadius;
            // The light is divided by this polynomial in the distance. For radius 200, h is 100
            // and the terms are -0.01 and 0.0002; at distance 200 the divisor is 1 -
            // kOmniLightMinLightLevel - 2 + 8, so little light is left at the radius.
            GXInitLightAttn(&light, 1, 0, 0, 1 - kOmniLightMinLightLevel, -1.0f / h, 2.0f / (h * h));
        } else {
            // A constant divisor of 1 means no falloff. This case also keeps a radius of 0 away
            // from the division above.
            GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
        }
        GXLoadLightObjImm(&light, 1);
        // Light 0 now holds the omni light, so directional light 0 must be sent again once
        // directional lighting returns.
        s.directionalLightsChanged |= 1;
        return;
    }
    if (!s.enableLighting)
        return;
    for (int n = 0; n < 8; ++n) {
        if (!CMini3D::isLightActive(n))
            continue;
        const CVector v = CMini3D::getLightVector(n);
        // Written as a negated equality so that a NaN component counts as moved.
        const bool moved = !(v.x == sLast.lightDir[n].x && v.y == sLast.lightDir[n].y && v.z == sLast.lightDir[n].z);
        if (!moved && !force && !(s.directionalLightsChanged & (1u << n)))
            continue;
        sLast.lightDir[n] = v;
        // The vector's length carries the intensity: it is divided out of the direction here and
        // multiplied into the colour below. A zero vector gives a black light, not a division by
        // zero.
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float inv = len > 0 ? 1.0f / len : 0.0f;
        const float d[3] = {v.x * inv, v.y * inv, v.z * inv};
        const Mtx& m = s.posMatrix;
        float view[3];
        for (int r = 0; r < 3; ++r)
            view[r] = m[r][0] * d[0] + m[r][1] * d[1] + m[r][2] * d[2];
        // With the light exactly along this axis, the half vector below would be zero and have no
        // direction. The nudge to about (0, 0.0101, 0.99995) keeps it defined and the vector at
        // unit length.
        if (view[0] == 0 && view[1] == 0 && view[2] == 1) {
            const float k = 1.0f / std::sqrt(0.01f * 0.01f + 0.99f * 0.99f);
            view[0] = 0;
            view[1] = 0.01f * k;
            view[2] = 0.99f * k;
        }
        // Foliage gets about half the light: length 0.5 and red 1.0 give 127 normally and 64 for
        // foliage.
        const float scale = len * (foliage ? 128.0f : 255.0f);
        auto channel = [&](float f) {
            const float c = f * scale;
            return (u8)(c > 255 ? 255 : (c < 0 ? 0 : c));
        };
        GXLightObj light;
        std::memset(&light, 0, sizeof light);
        GXInitLightColor(&light, GXColor{channel(s.lightR[n]), channel(s.lightG[n]), channel(s.lightB[n]), 255});
        // A directional light: far away against its direction, the half
        // vector towards the viewer for the specular term.
        GXInitLightPos(&light, -view[0] * 1e18f, -view[1] * 1e18f, -view[2] * 1e18f);
        float half[3] = {-view[0], -view[1], -view[2] + 1.0f};
        const float hl = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
        if (hl > 0)
            for (float& h : half)
                h /= hl;
        GXInitLightDir(&light, half[0], half[1], half[2]);
        const float sh = s.specularShininess;
        // The specular falloff is c * c / (sh/2 + (1 - sh/2) * c * c), with c the cosine to the
        // half vector. At c = 1 it is 1 for any shininess; for sh = 32, c = 0.9 gives about 0.21.
        GXInitLightAttn(&light, 0, 0, 1, sh / 2, 0, 1 - sh / 2);
        GXLoadLightObjImm(&light, 1u << n);
    }
    // Reached only on the directional path. The early returns keep the bits, so changes made while
    // lighting is off or the omni light is in use stay pending.
    s.directionalLightsChanged = 0;
}

unsigned activeLightMask()
{
    unsigned mask = 0;
    // Bit n matches the slot 1u << n that sendLights loads, so the mask can go to GX as it is:
    // lights 0 and 2 give 5.
    for (int n = 0; n < 8; ++n)
        if (CMini3D::isLightActive(n))
            mask |= 1u << n;
    return mask;
}

void sendChannels(const STevPlan& p, int type, uint32_t vf, unsigned lightMask, bool foliage)
{
    const SWiiRenderStates& s = gWiiStates;
    int count = 0;
    if (p.needRaster) {
        // Three sources for colour 0: hardware lights, vertex colours passed through for prelit
        // geometry, or a plain colour from the register, or from the vertex when it carries a
        // light map. eWiiVertex_Basis is lit even when prelit, with the vertex colour as material.
        if (s.enableLighting && (!p.prelit || type == eWiiVertex_Basis)) {
            // Foliage switches off the diffuse term, so its light does not depend on the normal.
            GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, type == eWiiVertex_Basis ? GX_SRC_VTX : GX_SRC_REG,
                          lightMask, foliage ? GX_DF_NONE : GX_DF_CLAMP, GX_AF_NONE);
        } else if (p.prelit && !(vf & eWiiVtx_LightMap)) {
            GXSetChanCtrl(GX_COLOR0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        } else {
            GXSetChanCtrl(GX_COLOR0, GX_FALSE, GX_SRC_REG, (vf & eWiiVtx_LightMap) ? GX_SRC_VTX : GX_SRC_REG,
                          GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        }
        // Alpha is set apart from colour and is never lit; it is taken from the vertex or from the
        // constant colour's alpha.
        const bool vertexAlpha = p.useVertexAlpha || p.detail;
        GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, vertexAlpha ? GX_SRC_VTX : GX_SRC_REG, GX_LIGHT_NULL,
                      GX_DF_NONE, GX_AF_NONE);
        count = 1;
    }
    // Channels are filled without gaps: if the raster colour is not needed, the omni or specular
    // light moves down to channel 0.
    const GXChannelID next = count ? GX_COLOR1 : GX_COLOR0;
    if (p.omniChannel) {
        // The mask 1 is the slot where sendLights puts the omni light. Without vertex normals the
        // diffuse term has to be off, and only distance matters.
        GXSetChanCtrl(next, GX_TRUE, GX_SRC_REG, GX_SRC_REG, 1, (vf & eWiiVtx_Normal) ? GX_DF_CLAMP : GX_DF_NONE,
                      GX_AF_NONE);
        ++count;
    } else if (p.specularChannel) {
        GXSetChanCtrl(next, GX_TRUE, GX_SRC_REG, GX_SRC_REG, lightMask, GX_DF_NONE, GX_AF_SPEC);
        ++count;
    }
    if (p.detail && (vf & eWiiVtx_Color1) && !(vf & eWiiVtx_LightMap)) {
        GXSetChanCtrl(GX_ALPHA1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        // Alpha 1 belongs to the second channel, so both must be counted. This also keeps the loop
        // below from resetting the alpha control just set.
        if (count < 2)
            count = 2;
    }
    for (int c = count; c < 2; ++c)
        GXSetChanCtrl(c == 0 ? GX_COLOR0A0 : GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL,
                      GX_DF_NONE, GX_AF_NONE);
    // GX needs at least one colour channel or one texture coordinate per vertex, so a plan with
    // neither still gets a channel.
    if (count == 0 && p.texGenCount == 0)
        count = 1;
    GXSetNumChans((u8)count);
}

void sendColorRegisters(const STevPlan& p, int flags, bool force)
{
    const SWiiRenderStates& s = gWiiStates;
    GXColor ambient = {0, 0, 0, 255};
    if (p.needRaster) {
        const GXColor& a = s.ambientLightColor;
        const GXColor& i = s.selfIlluminationColor;
        // Saturating sum: 200 + 100 gives 255, where a plain u8 would wrap to 44.
        auto add = [](int x, int y) { return (u8)(x + y > 255 ? 255 : x + y); };
        ambient = GXColor{add(a.r, i.r), add(a.g, i.g), add(a.b, i.b), add(a.a, i.a)};
    }
    if (force || !sLast.ambientValid || !sameColor(ambient, sLast.ambient)) {
        GXSetChanAmbColor(GX_COLOR0A0, ambient);
        // The second channel gets black ambient, so it carries only the light of its omni or
        // specular source.
        GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 255});
        sLast.ambient = ambient;
        sLast.ambientValid = true;
    }
    GXColor constant = s.constantColor;
    // GX ignores the blend factors when subtracting, so the alpha has to be multiplied in
    // beforehand: red 200 at alpha 128 becomes 100. The comparison below uses the result, so a
    // switch of blend mode also triggers a resend.
    if ((flags & ePoly_Blend) && s.blendMode == GX_BM_SUBTRACT) {
        constant.r = (u8)(constant.r * constant.a / 255);
        constant.g = (u8)(constant.g * constant.a / 255);
        constant.b = (u8)(constant.b * constant.a / 255);
    }
    if (force || !sLast.constantValid || !sameColor(constant, sLast.constant)) {
        GXSetChanMatColor(GX_COLOR0A0, constant);
        // The same colour goes to the material register and TEV constant 0, so rasterised and TEV
        // uses of it agree.
        GXSetTevKColor(0, constant);
        GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, 255});
        sLast.constant = constant;
        sLast.constantValid = true;
    }
    // Sent and remembered only when the plan reads it. A change made meanwhile is caught by the
    // comparison at the next plan that does.
    if (p.usesKonst1) {
        const GXColor k1 = {(u8)(s.omniLightColorR * kOmniLightMinLightLevel),
                            (u8)(s.omniLightColorG * kOmniLightMinLightLevel),
                            (u8)(s.omniLightColorB * kOmniLightMinLightLevel), 255};
        if (force || !sameColor(k1, sLast.konst1)) {
            GXSetTevKColor(1, k1);
            sLast.konst1 = k1;
        }
    }
    if (p.usesKonst3) {
        const u8 g = (u8)s.glowStrength;
        GXSetTevKColor(3, GXColor{g, g, g, 255});
    }
}

}  // namespace

// Vertex flags of the types that have no packet header, indexed by type; setRenderStates limits
// the type before it reads this.
const uint32_t vtxFlagList[3] = {0x19, 0x60011, 0x60019};

void forgetTevProgram()
{
    // Makes the next set-up plan and send the TEV program again even if its inputs are equal; for
    // code that has put its own program into GX.
    sLast.inputsValid = false;
}

const STevPlan& getLastTevPlan()
{
    return sPlan;
}

const SBackEndStates& getBackEndStates()
{
    return sStates;
}

void resetBackEndStates()
{
    // Resets only the records and sends nothing itself. Clearing the last-sent values is what
    // makes the next draw compare against nothing known.
    sStates = SBackEndStates();
    gWiiStates = SWiiRenderStates();
    sLast = SLastSent();
    forgetVertexType();
}

// The order matters: textures feed the plan, and the plan decides which textures, matrices, lights
// and channels are sent. The last-sent record is written at the end, as the steps before compare
// with the previous draw.
void setRenderStates(int flags, int type, const SGCPacketHeader* header)
{
    SWiiRenderStates& s = gWiiStates;
    const bool force = getForceStateChanges();
    // An unknown type, or a packet type without a header, falls back to eWiiVertex_D3DL, so the
    // header is not read when it is null.
    if (type < 0 || type > eWiiVertex_Packet || (type == eWiiVertex_Packet && !header))
        type = eWiiVertex_D3DL;
    const uint32_t vf = type == eWiiVertex_Packet ? header->vertexFlags() : vtxFlagList[type];
    const int mode = s.multiTextureBlendMode;
    const bool prelit = isPrelit(mode, vf);

    // Blending.
    const bool blend = (flags & ePoly_Blend) != 0;
    // The XOR looks only at whether the blend bit flipped. Factors changed while blending is off
    // need no sending, since switching it on flips the bit and sends them all.
    if (((flags ^ sLast.flag) & ePoly_Blend) || force ||
        (blend && (s.srcBlend != sLast.srcBlend || s.destBlend != sLast.destBlend || s.blendMode != sLast.blendMode)))
        GXSetBlendMode(blend ? (GXBlendMode)s.blendMode : GX_BM_NONE, (GXBlendFactor)s.srcBlend,
                       (GXBlendFactor)s.destBlend, GX_LO_COPY);
    // Fog.
    if (((flags ^ sLast.flag) & ePoly_Fog) || force || ((flags & ePoly_Fog) && s.fogModeChanged)) {
        // Fog needs both the draw's flag and a fog range that APIDLLsetFog enabled; otherwise
        // GX_FOG_NONE is sent.
        if ((flags & ePoly_Fog) && s.enableFog)
            GXSetFog(GX_FOG_LIN, s.fogMin, s.fogMax, getZMin(), getZMax(), s.fogColor);
        else
            GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, s.fogColor);
        s.fogModeChanged = false;
    }
    // Depth.
    if (s.forceZBufferOff)
        flags &= ~(ePoly_DepthTest | ePoly_DepthWrite);
    if (((flags ^ sLast.flag) & (ePoly_DepthTest | ePoly_DepthWrite)) || s.zCompare != sLast.zCompare || force) {
        const bool test = (flags & ePoly_DepthTest) != 0, write = (flags & ePoly_DepthWrite) != 0;
        // GX writes depth only while its depth unit is enabled. Writing without testing therefore
        // needs the unit on with GX_ALWAYS.
        if (test)
            GXSetZMode(GX_TRUE, (GXCompare)s.zCompare, write ? GX_TRUE : GX_FALSE);
        else if (write)
            GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        else
            GXSetZMode(GX_FALSE, (GXCompare)s.zCompare, GX_FALSE);
    }

    // Stages, generators and the TEV program, rebuilt when an input changed.
    // Zeroed whole, padding included, so that the inputs compare bytewise.
    STevInputs in;
    std::memset(static_cast<void*>(&in), 0, sizeof in);
    in.mode = mode;
    in.vertexFlags = vf;
    in.vertexType = type;
    in.lighting = s.enableLighting;
    in.light0Active = CMini3D::isLightActive(0);
    in.glowStrength = s.glowStrength;
    in.materialUseVertexAlpha = materialUseVertexAlpha;
    in.materialUVChannels = materialUVChannels;
    in.screenSpaceTexCoords = materialScreenSpacePosTexCoords;
    in.omniRadiusPositive = s.omniRadius > 0;
    in.omniScale = s.omniLightScaleFactor != 0;
    fillDesiredTextures(in);
    // Any field of STevInputs that differs causes a new plan. A setting that affects the plan must
    // therefore be copied into it, or its change goes unnoticed.
    const bool programChanged = force || !sLast.inputsValid || std::memcmp(&in, &sLast.inputs, sizeof in) != 0;
    if (programChanged) {
        planTev(in, sPlan);
        sendTevPlan(sPlan);
        std::memcpy(&sLast.inputs, &in, sizeof in);
        sLast.inputsValid = true;
    }
    // Runs on every draw, not only after a new plan, because a texture or wrap mode can change
    // while the plan's inputs stay the same.
    loadStageTextures(sPlan, force);
    if (materialScreenSpacePosTexCoords)
        loadScreenSpaceMatrix();
    // Not compared with earlier values, since the light, view and normal matrices can change from
    // draw to draw under the same plan.
    loadStageMatrices(sPlan);

    // Lights and channels.
    const bool foliage = materialUseFoliageLighting && (mode == 0 || mode == 41);
    // The foliage setting changes the scale of the light colours, which the direction test in
    // sendLights would not see; the bits force lights 0 to 3 out again.
    if ((int)foliage != sLast.useFoliage)
        s.directionalLightsChanged |= 0xF;
    sendLights(sPlan, force, foliage);
    const unsigned lightMask = activeLightMask();
    if (force || (int)prelit != sLast.prelit || (int)s.enableLighting != sLast.enableLighting ||
        lightMask != sLast.lightMask || (int)sPlan.specular != sLast.specular || (int)sPlan.detail != sLast.detail ||
        mode != sLast.mode || type != sLast.vertexType || vf != sLast.vertexFlags || (int)foliage != sLast.useFoliage ||
        programChanged)
        sendChannels(sPlan, type, vf, lightMask, foliage);
    sendColorRegisters(sPlan, flags, force);

    setVertexType(type, header);

    // Matrices, every time.
    Mtx nrm;
    // A copy, because the emboss offset must scale only what is sent. Scaling the stored matrix
    // would build up from draw to draw.
    std::memcpy(nrm, s.nrmMatrix, sizeof nrm);
    if (sPlan.bump)
        for (auto& row : nrm)
            for (float& v : row)
                v *= materialEmbossTexelOffset;
    GXLoadNrmMtxImm(nrm, GX_PNMTX0);
    GXLoadPosMtxImm(s.posMatrix, GX_PNMTX0);
    // The second position matrix only reverses z, for vertices that already are in view space and
    // skip the object transform.
    const Mtx screen = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}};
    GXLoadPosMtxImm(screen, GX_PNMTX1);
    GXLoadNrmMtxImm(screen, GX_PNMTX1);
    GXLoadTexMtxImm(stageTextureMatrix0(), GX_TEXMTX0, GX_MTX2x4);

    sLast.flag = flags;
    sLast.srcBlend = s.srcBlend;
    sLast.destBlend = s.destBlend;
    sLast.blendMode = s.blendMode;
    sLast.zCompare = s.zCompare;
    sLast.vertexType = type;
    sLast.vertexFlags = vf;
    sLast.prelit = prelit;
    sLast.enableLighting = s.enableLighting;
    sLast.mode = mode;
    sLast.useFoliage = foliage;
    sLast.lightMask = lightMask;
    sLast.specular = sPlan.specular;
    sLast.detail = sPlan.detail;
    // Cleared last, so that each group above has seen the forced resend.
    forgetForcedStateChanges();
}

// ---- Render API setters ----

int APIDLLsetAmbientLightColor(float r, float g, float b)
{
    gWiiStates.ambientLightColor = GXColor{toByte(r), toByte(g), toByte(b), 255};
    sStates.ambient[0] = r;
    sStates.ambient[1] = g;
    sStates.ambient[2] = b;
    ++sStates.ambientSets;
    return 1;
}

int APIDLLsetSelfIlluminationColor(float r, float g, float b)
{
    gWiiStates.selfIlluminationColor = GXColor{toByte(r), toByte(g), toByte(b), 255};
    sStates.selfIllumination[0] = r;
    sStates.selfIllumination[1] = g;
    sStates.selfIllumination[2] = b;
    return 1;
}

int APIDLLsetConstantColor(float a, float r, float g, float b)
{
    gWiiStates.constantColor = GXColor{toByte(r), toByte(g), toByte(b), toByte(a)};
    sStates.constantColor[0] = a;
    sStates.constantColor[1] = r;
    sStates.constantColor[2] = g;
    sStates.constantColor[3] = b;
    ++sStates.constantColorSets;
    return 1;
}

int APIDLLsetOpacity(float opacity)
{
    // Replaces only the alpha of the constant colour; a later APIDLLsetConstantColor overwrites it
    // again.
    gWiiStates.constantColor.a = toByte(opacity);
    sStates.constantColor[0] = opacity;
    return 1;
}

int APIDLLsetLightColor(int index, float r, float g, float b)
{
    // The index is used for the arrays and for the shift below, so one outside 0 to 7 is refused
    // with 0.
    if (index < 0 || index >= 8)
        return 0;
    SWiiRenderStates& s = gWiiStates;
    s.lightR[index] = clamp01(r);
    s.lightG[index] = clamp01(g);
    s.lightB[index] = clamp01(b);
    // sendLights compares directions only, so a new colour has to be announced through this bit.
    s.directionalLightsChanged |= 1u << index;
    sStates.lightColor[index][0] = r;
    sStates.lightColor[index][1] = g;
    sStates.lightColor[index][2] = b;
    return 1;
}

int APIDLLsetMaxSpecularPower(float power)
{
    // The shininess is part of each light's attenuation, so a new value means loading the lights
    // again; an equal one costs nothing.
    if (power != gWiiStates.specularShininess) {
        gWiiStates.specularShininess = power;
        gWiiStates.directionalLightsChanged |= 0xF;
    }
    sStates.maxSpecularPower = power;
    return 1;
}

int APIDLLsetTransform(const SViewStack* entry)
{
    if (!entry)
        return 0;
    SWiiRenderStates& s = gWiiStates;
    // Row-vector camera transform to GX's column form; camera depth points
    // away from GX's viewer, so the z row turns round.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            s.posMatrix[r][c] = entry->scaled[c][r] * (r == 2 ? -1.0f : 1.0f);
    // The normal matrix: inverse transpose of the 3 x 3 part.
    const Mtx& m = s.posMatrix;
    float cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically gives each cofactor its right sign
            // without a separate sign table.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        }
    const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    // Cofactors over the determinant are the inverse transpose, which keeps normals perpendicular
    // under uneven scaling. For a uniform scale of 2 it is 4 / 8 = 0.5. A flat matrix, with
    // determinant 0, gives zero normals.
    const float inv = det != 0 ? 1.0f / det : 0.0f;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            s.nrmMatrix[r][c] = cof[r][c] * inv;
        s.nrmMatrix[r][3] = 0;
    }
    // Loaded at once for code that draws without setRenderStates, which sends both matrices again
    // from the stored copies.
    GXLoadPosMtxImm(s.posMatrix, GX_PNMTX0);
    GXLoadNrmMtxImm(s.nrmMatrix, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    // Light directions are view-relative.
    s.directionalLightsChanged = 0xF;
    ++sStates.transforms;
    return 1;
}

int APIDLLsetFog(float r, float g, float b, float start, float end, float maximum)
{
    SWiiRenderStates& s = gWiiStates;
    if (maximum > 0) {
        s.enableFog = true;
        s.fogMin = start;
        // GX fog always rises to full strength, so the end is moved out to reach only the wanted
        // maximum at the given distance: with start 0, end 100 and maximum 0.5, GX gets 200 and
        // shows half fog at 100.
        s.fogMax = end / maximum;
        s.fogColor = GXColor{toByte(r), toByte(g), toByte(b), 255};
    } else {
        // A maximum of 0 or less turns fog off and leaves the old range and colour in place; it
        // also avoids the division.
        s.enableFog = false;
    }
    s.fogModeChanged = true;
    const float f[6] = {r, g, b, start, end, maximum};
    std::memcpy(sStates.fog, f, sizeof f);
    return 1;
}

int APIDLLenableLighting(int on)
{
    gWiiStates.enableLighting = on != 0;
    sStates.lighting = on != 0;
    return 1;
}

int APIDLLenableCulling(int mode)
{
    // Sent to GX directly, not at the next draw. A mode outside 0 to 2 is recorded but leaves GX
    // as it was.
    sStates.cullMode = mode;
    if (mode == 0)
        GXSetCullMode(GX_CULL_BACK);
    else if (mode == 1)
        GXSetCullMode(GX_CULL_FRONT);
    else if (mode == 2)
        GXSetCullMode(GX_CULL_NONE);
    return 1;
}

int APIDLLenableClipping(int mask)
{
    sStates.clipMask = mask;
    // GX counts the other way round: 0 enables clipping and 1 disables it, so any set bit in the
    // mask turns it on.
    GXSetClipMode(mask ? 0 : 1);
    return 1;
}

int APIDLLsetZCmpFunc(int func)
{
    // Functions other than 0, 1 and 4 keep the previous comparison. The change is sent by the next
    // setRenderStates.
    if (func == 0)
        gWiiStates.zCompare = GX_LESS;
    else if (func == 1)
        gWiiStates.zCompare = GX_LEQUAL;
    else if (func == 4)
        gWiiStates.zCompare = GX_GEQUAL;
    sStates.zCmpFunc = func;
    return -1;
}

int APIDLLsetAlphaRef(int ref)
{
    gWiiStates.lastAlphaRef = ref;
    sStates.alphaRef = ref;
    // Reference and function go to GX together in one call, so both setters send the pair at once,
    // using the other's stored value.
    applyAlphaTest();
    return 1;
}

int APIDLLsetAlphaCompareFunc(int func)
{
    static const GXCompare kFuncs[] = {GX_GREATER, GX_GEQUAL, GX_LESS, GX_LEQUAL, GX_EQUAL};
    // Values outside 1 to 4 fall back to GX_GREATER.
    gWiiStates.lastAlphaCompareFunc = func >= 1 && func <= 4 ? kFuncs[func] : GX_GREATER;
    sStates.alphaCompareFunc = func;
    applyAlphaTest();
    return 1;
}

int APIDLLsetSrcBlend(int blend)
{
    gWiiStates.srcBlend = blend == 1 ? GX_BL_ONE : (blend == 2 ? GX_BL_ZERO : GX_BL_SRCALPHA);
    sStates.srcBlend = blend;
    ++sStates.srcBlendSets;
    return 1;
}

int APIDLLsetDestBlend(int blend)
{
    SWiiRenderStates& s = gWiiStates;
    // Set before the switch so that leaving the subtractive case 5 returns to normal blending.
    s.blendMode = GX_BM_BLEND;
    switch (blend) {
    case 1: s.destBlend = GX_BL_ONE; break;
    case 2: s.destBlend = GX_BL_SRCCLR; break;
    case 3: s.destBlend = GX_BL_INVSRCCLR; break;
    case 4: s.destBlend = GX_BL_ZERO; break;
    case 6: s.destBlend = GX_BL_SRCALPHA; break;
    case 5:
        s.destBlend = GX_BL_ONE;
        // The source is subtracted from the frame buffer. The factors have no effect here, so
        // sendColorRegisters multiplies the alpha into the colour.
        s.blendMode = GX_BM_SUBTRACT;
        break;
    default: s.destBlend = GX_BL_INVSRCALPHA; break;
    }
    sStates.destBlend = blend;
    return 1;
}

int APIDLLsetOmniLight(float radius, float r, float g, float b)
{
    SWiiRenderStates& s = gWiiStates;
    // Colours above 1 do not fit in 8 bits, so all three are halved, which keeps the hue, and the
    // flag reaches the TEV plan as omniScale. (1.5, 1, 0.5) is stored as (0.75, 0.5, 0.25); what
    // is still above 1 is clamped.
    s.omniLightScaleFactor = (r > 1 || g > 1 || b > 1) ? 1 : 0;
    if (s.omniLightScaleFactor) {
        r *= 0.5f;
        g *= 0.5f;
        b *= 0.5f;
    }
    s.omniRadius = radius;
    s.omniLightColorR = 255.0f * clamp01(r);
    s.omniLightColorG = 255.0f * clamp01(g);
    s.omniLightColorB = 255.0f * clamp01(b);
    const float o[4] = {radius, r, g, b};
    std::memcpy(sStates.omni, o, sizeof o);
    return 1;
}

int APIDLLsetMultiTextureBlend(int blend)
{
    switch (blend) {
    // The modes accepted here; any other is reported through GTFO. A new mode has to be added to
    // this list as well as to the TEV planning.
    case 0: case 1: case 3: case 12: case 30: case 41: case 42: case 43: case 59: case 60:
        break;
    default:
        GTFO("Unsupported multitexture blend mode: %d!", blend);
    }
    gWiiStates.multiTextureBlendMode = blend;
    sStates.multiTextureBlend = blend;
    return 1;
}

int APIDLLsetColorWriteEnable(int mask)
{
    // GX has a single switch for all colour channels, so colour is written only when all three
    // bits of 0xE are set. A mask of 7 thus writes alpha alone.
    GXSetColorUpdate((mask & 0xE) == 0xE ? GX_TRUE : GX_FALSE);
    GXSetAlphaUpdate((mask & 1) ? GX_TRUE : GX_FALSE);
    return 1;
}

int APIDLLsetGlow(float strength)
{
    // Kept as an integer from 0 to 255, which sendColorRegisters can put straight into a constant
    // colour; 0.5 becomes 127.
    gWiiStates.glowStrength = (int)(255.0f * clamp01(strength));
    return 1;
}
