// The transform unit: position and normal matrices, projection, the two
// lighting channels with their lights, and texture-coordinate generation.
#include "sdk/gx/rast/rast_plan.h"

#include <emmintrin.h>

#include <cmath>

namespace {

void unpack(u32 rgba, f32 out[4])
{
    for (u32 i = 0; i < 4; ++i)
        out[i] = (f32)((rgba >> (24 - 8 * i)) & 0xFF);
}

f32 dot3(const f32* a, const f32* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// One light's contribution factor (diffuse times attenuation) at a point.
f32 lightFactor(const SRastLight& light, u32 diffuseFn, u32 attnFn, const f32* pos, const f32* nrm)
{
    // Neither function reads the direction: the factor is 1 * 1.
    if (diffuseFn != GX_DF_SIGN && diffuseFn != GX_DF_CLAMP && attnFn != GX_AF_SPOT && attnFn != GX_AF_SPEC)
        return 1.0f;
    f32 toLight[3] = {light.pos[0] - pos[0], light.pos[1] - pos[1], light.pos[2] - pos[2]};
    f32 dist2 = dot3(toLight, toLight);
    f32 dist = std::sqrt(dist2);
    alignas(16) f32 dirL[4] = {0, 0, 0, 0};
    // The three quotients at once (each rounded as alone).
    if (dist > 0.0f)
        _mm_store_ps(dirL, _mm_div_ps(_mm_setr_ps(toLight[0], toLight[1], toLight[2], 0.0f), _mm_set1_ps(dist)));
    f32 diffuse = 1.0f;
    if (diffuseFn == GX_DF_SIGN || diffuseFn == GX_DF_CLAMP) {
        diffuse = dot3(nrm, dirL);
        if (diffuseFn == GX_DF_CLAMP && diffuse < 0.0f)
            diffuse = 0.0f;
    }
    f32 attn = 1.0f;
    const f32* a = light.attn;
    if (attnFn == GX_AF_SPOT) {
        f32 cosAngle = -dot3(dirL, light.dir);
        f32 angle = a[0] + a[1] * cosAngle + a[2] * cosAngle * cosAngle;
        f32 distance = a[3] + a[4] * dist + a[5] * dist2;
        attn = angle > 0.0f && distance > 0.0f ? angle / distance : 0.0f;
    } else if (attnFn == GX_AF_SPEC) {
        // The light's direction holds the half-angle vector; only a surface
        // that faces the light catches the highlight.
        f32 c = dot3(nrm, dirL) > 0.0f ? dot3(nrm, light.dir) : 0.0f;
        if (c < 0.0f)
            c = 0.0f;
        f32 angle = a[0] + a[1] * c + a[2] * c * c;
        f32 distance = a[3] + a[4] * c + a[5] * c * c;
        attn = angle > 0.0f && distance > 0.0f ? angle / distance : 0.0f;
    }
    return diffuse * attn;
}

inline f32 channelOf(u32 rgba, u32 i)
{
    return (f32)((rgba >> (24 - 8 * i)) & 0xFF);
}

// The four channels of a colour word as floats, red first.
inline __m128 channelsOf(u32 rgba)
{
    return _mm_cvtepi32_ps(_mm_setr_epi32((int)(rgba >> 24), (int)((rgba >> 16) & 0xFF), (int)((rgba >> 8) & 0xFF),
                                          (int)(rgba & 0xFF)));
}

// The light factors a vertex has taken, for one diffuse and attenuation
// function pair: a colour channel and its alpha lit by the same lights
// with the same functions take each factor once.
struct SLightFactors {
    u32 diffuseFn = ~0u, attnFn = ~0u;
    u32 taken = 0;  // bit n: factor[n] is set
    f32 factor[GX_MAX_LIGHT];
};

// One channel component group (colour rgb of slot 0/1 or alpha of slot 2/3).
// The register colours are read channel by channel where they are used.
void lightChannel(const SRastState& s, u32 slot, const f32 vertexColor[4], const f32* pos, const f32* nrm, f32 out[4],
                  bool alpha, SLightFactors& factors)
{
    const u32* ctrl = s.chanCtrl[slot];
    const bool vertexMaterial = ctrl[2] == GX_SRC_VTX, vertexAmbient = ctrl[1] == GX_SRC_VTX;
    const u32 material = s.chanMat[slot], ambient = s.chanAmb[slot];
    u32 first = alpha ? 3 : 0, last = alpha ? 4 : 3;
    if (!ctrl[0]) {
        for (u32 i = first; i < last; ++i)
            out[i] = vertexMaterial ? vertexColor[i] : channelOf(material, i);
        return;
    }
    // The colour's three channels side by side (a fourth lane along): each
    // lane takes the same steps in the same order as one channel alone.
    __m128 sums = vertexAmbient ? _mm_loadu_ps(vertexColor) : channelsOf(ambient);
    f32 sumAlpha = vertexAmbient ? vertexColor[3] : channelOf(ambient, 3);
    if (factors.diffuseFn != ctrl[4] || factors.attnFn != ctrl[5]) {
        factors.diffuseFn = ctrl[4];
        factors.attnFn = ctrl[5];
        factors.taken = 0;
    }
    for (u32 n = 0; n < GX_MAX_LIGHT; ++n) {
        if (!(ctrl[3] & (1u << n)))
            continue;
        if (!(factors.taken & (1u << n))) {
            factors.factor[n] = lightFactor(s.lights[n], ctrl[4], ctrl[5], pos, nrm);
            factors.taken |= 1u << n;
        }
        const f32 factor = factors.factor[n];
        if (alpha)
            sumAlpha += channelOf(s.lights[n].color, 3) * factor;
        else
            sums = _mm_add_ps(sums, _mm_mul_ps(channelsOf(s.lights[n].color), _mm_set1_ps(factor)));
    }
    if (alpha) {
        const f32 v = sumAlpha < 0.0f ? 0.0f : sumAlpha > 255.0f ? 255.0f : sumAlpha;
        out[3] = (vertexMaterial ? vertexColor[3] : channelOf(material, 3)) * v / 255.0f;
        return;
    }
    // Below 0 is 0, above 255 is 255 (a NaN stays).
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    const __m128 above = _mm_cmpgt_ps(sums, top);
    __m128 v = _mm_or_ps(_mm_and_ps(above, top), _mm_andnot_ps(above, sums));
    v = _mm_andnot_ps(_mm_cmplt_ps(sums, zero), v);
    const __m128 mat = vertexMaterial ? _mm_loadu_ps(vertexColor) : channelsOf(material);
    alignas(16) f32 lit[4];
    _mm_store_ps(lit, _mm_div_ps(_mm_mul_ps(mat, v), top));
    for (u32 i = 0; i < 3; ++i)
        out[i] = lit[i];
}

bool rowOk(u32 row, u32 rows)
{
    return row <= kRastMatrixRows - rows;
}

}  // namespace

bool rastTransformVertex(const SRastState& s, const GXControlVertex& in, bool hasMatrixIndex, SRastVertex& out,
                         u32 channels)
{
    bool ok = true;
    u32 row = hasMatrixIndex ? in.pnMtxIdx : s.currentMtx;
    if (!rowOk(row, 3)) {
        ok = false;
        row = kRastIdentityRow;
    }
    const f32(*m)[4] = &s.matrix[row];
    f32 view[3], nrm[3];
    for (u32 r = 0; r < 3; ++r) {
        view[r] = m[r][0] * in.pos[0] + m[r][1] * in.pos[1] + m[r][2] * in.pos[2] + m[r][3];
        const f32* n = s.normalMatrix[row + r];
        nrm[r] = n[0] * in.nrm[0] + n[1] * in.nrm[1] + n[2] * in.nrm[2];
    }
    const f32(*p)[4] = s.projection;
    for (u32 r = 0; r < 4; ++r)
        out.clip[r] = p[r][0] * view[0] + p[r][1] * view[1] + p[r][2] * view[2] + p[r][3];

    f32 vc[2][4];
    SLightFactors factors;
    unpack(in.color, vc[0]);
    unpack(in.color1, vc[1]);
    for (u32 c = 0; c < 2; ++c) {
        if (!(channels & (1u << c))) {
            for (u32 i = 0; i < 4; ++i)
                out.color[c][i] = 0.0f;
            continue;
        }
        lightChannel(s, c, vc[c], view, nrm, out.color[c], false, factors);
        lightChannel(s, c + 2, vc[c], view, nrm, out.color[c], true, factors);
    }

    for (u32 i = 0; i < GX_MAX_TEXCOORD; ++i) {
        f32* t = out.tex[i];
        t[0] = t[1] = 0.0f;
        t[2] = 1.0f;
        if (i >= s.numTexGens)
            continue;
        u32 func = s.texGen[i][0], src = s.texGen[i][1], mtx = s.texGen[i][2];
        f32 v[4] = {0, 0, 1, 1};
        if (src == GX_TG_POS) {
            v[0] = in.pos[0], v[1] = in.pos[1], v[2] = in.pos[2];
        } else if (src == GX_TG_NRM) {
            v[0] = in.nrm[0], v[1] = in.nrm[1], v[2] = in.nrm[2];
        } else if (src >= GX_TG_TEX0 && src <= GX_TG_TEX7) {
            v[0] = in.tex[src - GX_TG_TEX0][0], v[1] = in.tex[src - GX_TG_TEX0][1];
        } else if (src >= GX_TG_TEXCOORD0 && src <= GX_TG_TEXCOORD6 && src - GX_TG_TEXCOORD0 < i) {
            const f32* prev = out.tex[src - GX_TG_TEXCOORD0];
            v[0] = prev[0], v[1] = prev[1];
        } else if (src == GX_TG_COLOR0 || src == GX_TG_COLOR1) {
            const f32* c = out.color[src - GX_TG_COLOR0];
            v[0] = c[0] / 255.0f, v[1] = c[1] / 255.0f;
        } else {
            v[0] = v[1] = 0.0f;  // binormals and tangents are not carried
        }
        if (func == GX_TG_MTX3x4 || func == GX_TG_MTX2x4) {
            u32 rows = func == GX_TG_MTX3x4 ? 3 : 2;
            if (!rowOk(mtx, rows)) {
                ok = false;
                mtx = kRastIdentityRow;
            }
            for (u32 r = 0; r < rows; ++r) {
                const f32* mr = s.matrix[mtx + r];
                t[r] = mr[0] * v[0] + mr[1] * v[1] + mr[2] * v[2] + mr[3] * v[3];
            }
        } else {
            // Bump and colour generators pass their source through.
            t[0] = v[0], t[1] = v[1];
        }
    }
    return ok;
}

u32 rastChannelsRead(const SRastState& s, const SRastDrawPlan& plan)
{
    u32 channels = (plan.useChannel[0] ? 1u : 0u) | (plan.useChannel[1] ? 2u : 0u);
    for (u32 i = 0; i < s.numTexGens && i < GX_MAX_TEXCOORD; ++i)
        if (s.texGen[i][1] == GX_TG_COLOR0 || s.texGen[i][1] == GX_TG_COLOR1)
            channels |= 1u << (s.texGen[i][1] - GX_TG_COLOR0);
    return channels;
}
