// Beam layers and the beam's flare, drawn as camera-facing quads.
#include "engine/render/beam_effect.h"

#include "engine/core/strlist.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/platform/gtfo.h"
#include "engine/render/litebulb_core.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/quad_builder.h"
#include "engine/render/texture.h"
#include "engine/render/vertex_desc.h"

#include <algorithm>
#include <cmath>

// Draws a beam as two layers of overlapping squares strung along the local z axis, plus a flare of
// two squares at the origin. The caller sets the transform beforehand, since the geometry is in
// local space. The three textures are shared by all beams; they are named on first use and loaded
// by cache. Both drawing methods change CMini3D's global blend, fog and poly states and put them
// back before returning.
textureStruct beamTex, flareTex, innerFlareTex;

namespace {

constexpr int kBeamMaxSegments = 65536;

void nameBeamTextures()
{
    // The three names are set together, so testing the first is enough and later calls do nothing.
    if (!beamTex.name[0]) {
        beamTex.setName("glowSoft2.tga");
        flareTex.setName("hotspot1.tga");
        innerFlareTex.setName("spikeyglow.tga");
    }
}

CVector normalised(const CVector& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector stays zero instead of dividing by zero; squares built on it shrink to nothing.
    return len > 0.0f ? CVector(v.x / len, v.y / len, v.z / len) : CVector(0.0f, 0.0f, 0.0f);
}

void setCorner(SD3DLVertex& out, const CVector& p, float u, float v, uint32_t colour)
{
    out = makeD3DLVertex(p, colour, u, v);
}

// The quad centre +- a1 +- a2 into out[0..3].
void setSquare(SD3DLVertex* out, const CVector& c, const CVector& a1, const CVector& a2, uint32_t colour)
{
    // The corners go round the square in order, each with the matching corner of the texture.
    setCorner(out[0], CVector(c.x - a1.x - a2.x, c.y - a1.y - a2.y, c.z - a1.z - a2.z), 0, 0, colour);
    setCorner(out[1], CVector(c.x + a1.x - a2.x, c.y + a1.y - a2.y, c.z + a1.z - a2.z), 1, 0, colour);
    setCorner(out[2], CVector(c.x + a1.x + a2.x, c.y + a1.y + a2.y, c.z + a1.z + a2.z), 1, 1, colour);
    setCorner(out[3], CVector(c.x - a1.x + a2.x, c.y - a1.y + a2.y, c.z - a1.z + a2.z), 0, 1, colour);
}

void drawLayer(const SBeamLayer& l, const CVector& right, const CVector& up, bool spin, float angle, float offset)
{
    // Written as negated comparisons so that NaN is rejected along with zero and negative values.
    if (!(l.segmentLength > 0.0f) || !(l.length > 0.0f))
        return;
    // Beam sizes come from actor properties: a ratio no int holds is cut
    // to a count that still draws in bounded time.
    const int n = int(std::min(l.length / l.segmentLength, float(kBeamMaxSegments)));
    CQuadBuilder3 builder;
    for (int j = 0; j < n; ++j) {
        // The offset slides the squares along the beam, counted in segments. With 4 squares and an
        // offset of 0.5, square 1 has t = 0.375 and sits at 1.5 segments. Only t is clamped, which
        // keeps width and colour between their start and end values.
        const float t = std::min(std::max((float(j) + offset) / float(n), 0.0f), 1.0f);
        const float w = l.startWidth + t * (l.endWidth - l.startWidth);
        const uint32_t colour = CBeamEffect::lerpARGB(l.startColour, l.endColour, t);
        const CVector centre(0.0f, 0.0f, (float(j) + offset) * l.segmentLength);
        CVector a1(right.x * w, right.y * w, right.z * w), a2(up.x * w, up.y * w, up.z * w);
        if (spin) {
            // Spin turns the square's two axes within the plane facing the camera. The angle grows
            // by 4 pi over the beam, two full turns, so at t = 0.25 a square is half a turn ahead
            // of the start.
            const float a = 4.0f * float(M_PI) * t + angle, c = std::cos(a), s = std::sin(a);
            a1 = CVector((c * right.x + s * up.x) * w, (c * right.y + s * up.y) * w, (c * right.z + s * up.z) * w);
            a2 = CVector((-s * right.x + c * up.x) * w, (-s * right.y + c * up.y) * w,
                         (-s * right.z + c * up.z) * w);
        }
        SD3DLVertex square[4];
        setSquare(square, centre, a1, a2, colour);
        // The builder sends corner 3 first.
        for (int k = 0; k < 4; ++k)
            builder.corner(3 - k) = square[k];
        builder.end();
    }
    builder.allDone();
}

}  // namespace

CBeamEffect::CBeamEffect() : material(nullptr)
{
    beam.layer[0] = {10.0f, 0.35f, 2.0f, 0.4f, 0xFF333333u, 0u};
    beam.layer[1] = {20.0f, 0.55f, 5.0f, 0.75f, 0xFF320050u, 0u};
    nameBeamTextures();
}

CBeamEffect::~CBeamEffect()
{
    if (material)
        CMaterialCache::removeReference(material);
}

bool CBeamEffect::cache(String& error, CStrList& warnings)
{
    nameBeamTextures();
    // Loading stops at the first failure, so the textures after it are not tried.
    return CMini3D::cacheTexture(&flareTex, error, warnings) && CMini3D::cacheTexture(&innerFlareTex, error, warnings) &&
           CMini3D::cacheTexture(&beamTex, error, warnings);
}

// A null pointer keeps the current layers.
void CBeamEffect::setBeamInfo(const SBeam* info)
{
    if (info)
        beam = *info;
}

void CBeamEffect::setAlpha(unsigned int alpha)
{
    // Only the start colours change; the end colours keep their alpha. Just the low byte counts,
    // so 0x180 acts as 0x80.
    for (SBeamLayer& l : beam.layer)
        l.startColour = (l.startColour & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
}

uint32_t CBeamEffect::lerpARGB(uint32_t a, uint32_t b, float t)
{
    // The renderer's one colour blend (the light bulbs').
    return ::lerpARGB(a, b, t);
}

// Adds or subtracts byte by byte, alpha included, and clamps each byte so that nothing carries
// into the next channel. 0xFF333333 minus 0x77202020 gives 0x88131313.
uint32_t CBeamEffect::modifyARGB(uint32_t a, uint32_t b, bool add)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        out |= uint32_t(std::min(std::max(add ? ca + cb : ca - cb, 0), 255)) << shift;
    }
    return out;
}

// A negative layer draws both layers, 0 or 1 draws that one, and a higher number draws nothing. A
// null texture falls back to beamTex.
void CBeamEffect::render(textureStruct* texture, int layer, bool spin, float angle, float offset)
{
    // The view matrix supplies the camera's right and up directions in local space. Normalising
    // them removes any scale, so the layer's width alone sets the size of a square.
    const CVector right = normalised(CVector(CMini3D::vm1, CMini3D::vm4, CMini3D::vm7));
    const CVector up = normalised(CVector(CMini3D::vm2, CMini3D::vm5, CMini3D::vm8));
    const int savedFog = CMini3D::fogFlag, savedClip = CMini3D::clipFlag, savedBlend = CMini3D::blendFlag;
    const int savedSrc = CMini3D::srcBlend, savedDest = CMini3D::destBlendFlag, savedPoly = CMini3D::polyFlag;
    CMini3D::fogFlag = 0;
    CMini3D::clipFlag = 1;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::setSrcBlend(0);
    CMini3D::polyFlag = 0x40;
    CMini3D::texture(texture ? texture : &beamTex, 0);
    for (int i = 0; i < 2; ++i) {
        if (layer < 0 || layer == i)
            drawLayer(beam.layer[i], right, up, spin, angle, offset);
    }
    CMini3D::polyFlag = savedPoly;
    CMini3D::setSrcBlend(savedSrc);
    CMini3D::setDestBlend(savedDest);
    CMini3D::blendFlag = savedBlend;
    CMini3D::clipFlag = savedClip;
    CMini3D::fogFlag = savedFog;
}

void CBeamEffect::renderFlare(unsigned int colour, float scale)
{
    const float facing = normalised(CMini3D::getViewVector()).z;
    // A colour of 0 means that both colours come from the second layer's start colour, brighter
    // outside, darker and with less alpha inside. From 0xFF320050 the outer becomes 0xFF8250A0 and
    // the inner 0x88120030.
    const uint32_t outer = colour ? colour : modifyARGB(beam.layer[1].startColour, 0x00505050u, true);
    const uint32_t inner = colour ? colour : modifyARGB(beam.layer[1].startColour, 0x77202020u, false);
    float s = std::min(std::max(beam.layer[0].length, 1.0f), 15.0f) * 0.6f * scale;
    // The flare is full size when the view vector lies along local z and shrinks to nothing at 60
    // degrees or more. A beam length of 10 at scale 1 gives 6, and a facing of 0.75 halves that to
    // 3.
    s = facing <= 0.5f ? 0.0f : s * 2.0f * (facing - 0.5f);

    // The flare also turns as the view moves off the axis, from 0 at facing 1 to a quarter of pi
    // at 0.75. The instance pushed here must be popped by the instanceRestore below.
    CMini3D::instance(CEulerAngles(0.0f, 0.0f, float(M_PI) * (1.0f - facing)), CVector(0.0f, 0.0f, 0.0f));
    const int savedDest = CMini3D::destBlendFlag, savedFog = CMini3D::fogFlag;
    const int savedPoly = CMini3D::polyFlag, savedBlend = CMini3D::blendFlag;
    CMini3D::setDestBlend(1);
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 0;
    CMini3D::polyFlag = 0x40;
    // Both squares are built in the same scratch buffer, so the first has to be submitted before
    // the second overwrites it.
    SD3DLVertex* quad = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    const CVector origin(0.0f, 0.0f, 0.0f);
    CMini3D::texture(&flareTex, 0);
    setSquare(quad, origin, CVector(s, 0.0f, 0.0f), CVector(0.0f, s, 0.0f), outer);
    CMini3D::quadList(kSD3DLVertexDesc, quad, 4);
    CMini3D::texture(&innerFlareTex, 0);
    const float h = s * 0.5f;
    setSquare(quad, origin, CVector(h, 0.0f, 0.0f), CVector(0.0f, h, 0.0f), inner);
    CMini3D::quadList(kSD3DLVertexDesc, quad, 4);
    CMini3D::instanceRestore();
    CMini3D::setDestBlend(savedDest);
    CMini3D::fogFlag = savedFog;
    CMini3D::polyFlag = savedPoly;
    CMini3D::blendFlag = savedBlend;
}
