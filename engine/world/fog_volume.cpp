// Volumetric fog: particles scattered through the set's bounds that drift
// and wrap around them, drawn as camera-facing quads that fade in and out
// with their distance inside the renderer's fog range.
#include <cmath>

#include "engine/core/heap.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"
#include "engine/world/portal_set.h"

namespace {

// Particles per batch handed to the renderer (two triangles each).
constexpr int kFogBatch = 100;
// Render states of the particles and what is put back after them.
constexpr int kFogClampMode = 3;
constexpr int kFogPolyFlag = 0x40;
constexpr int kRestoredPolyFlag = 0xc0;

textureStruct makeFogTexture()
{
    textureStruct t;
    t.setName("VOLFOG.tga");
    return t;
}

// The six corners of a batch's quads as two triangles each: 0, 3, 2 and
// 0, 2, 1.
const unsigned short* batchIndices()
{
    static unsigned short indices[kFogBatch * 6];
    static bool made = false;
    if (!made) {
        for (int q = 0; q < kFogBatch; ++q) {
            const unsigned short base = (unsigned short)(4 * q);
            const unsigned short corners[6] = {0, 3, 2, 0, 2, 1};
            for (int k = 0; k < 6; ++k)
                indices[6 * q + k] = (unsigned short)(base + corners[k]);
        }
        made = true;
    }
    return indices;
}

void flush(const SD3DLVertex* vertices, int quads)
{
    if (quads > 0)
        CMini3D::polyList(vertices, 4 * quads, batchIndices(), 2 * quads);
}

}  // namespace

textureStruct CPortalSet::fogTex = makeFogTexture();

void CPortalSet::initVolFog()
{
    killVolFog();
    if (!volFogEnabled)
        return;
    if (volFogParticleCount > kMaxVolFogParticles)
        volFogParticleCount = kMaxVolFogParticles;
    // A count below 1 scatters nothing.
    if (volFogParticleCount < 1)
        return;
    fogPos = static_cast<CVector*>(ourMalloc2(volFogParticleCount * (int)sizeof(CVector)));
    if (!fogPos)
        GTFO("Out of memory for volumetric fog");
    fogPosCount = volFogParticleCount;
    const CVector extent = bounds.max - bounds.min;
    for (int i = 0; i < fogPosCount; ++i) {
        const float x = randomUnit();
        const float y = randomUnit();
        const float z = randomUnit();
        fogPos[i] = CVector(bounds.min.x + extent.x * x, bounds.min.y + extent.y * y, bounds.min.z + extent.z * z);
    }
}

void CPortalSet::killVolFog()
{
    if (fogPos)
        ourFree(fogPos);
    fogPos = nullptr;
    fogPosCount = 0;
}

void CPortalSet::processVolFog(float dt)
{
    if (!volFogEnabled || !fogPos)
        return;
    const CVector step = volFogDrift * dt;
    for (int i = 0; i < fogPosCount; ++i) {
        CVector& p = fogPos[i];
        p += step;
        p.x = wrapIntoRange(p.x, bounds.min.x, bounds.max.x);
        p.y = wrapIntoRange(p.y, bounds.min.y, bounds.max.y);
        p.z = wrapIntoRange(p.z, bounds.min.z, bounds.max.z);
    }
}

void CPortalSet::renderFog() const
{
    if (!volFogEnabled || !fogEnabled || !fogPos)
        return;
    // Without a fog range no particle has a place in it.
    const float range = CMini3D::fogMax;
    if (!(range > 0.0f))
        return;

    if (CMini3D::isTextureLoaded(&fogTex))
        CMini3D::texture(&fogTex, 0);
    else
        CMini3D::selectWhiteTexture(0);
    CMini3D::setTextureClamp(kFogClampMode, 0);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = kFogPolyFlag;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(1);
    CMini3D::fogFlag = 0;
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setDefaultMaterialStates();
    CMini3D::setMultiTextureBlend(0);

    // The view's axes from its pitch and heading; its roll is left out, so
    // the quads stand upright.
    const CEulerAngles view = CMini3D::getViewOrientation();
    const float sp = std::sin(view.pitch), cp = std::cos(view.pitch);
    const float sh = std::sin(view.heading), ch = std::cos(view.heading);
    const CVector right = CVector(ch, 0, -sh) * volFogParticleSize;
    const CVector up = CVector(sh * sp, cp, ch * sp) * volFogParticleSize;
    const CVector forward(sh * cp, -sp, ch * cp);
    const CVector camera(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    const float limit = 1.414f * volFogParticleSize + range;

    SD3DLVertex* vertices = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    int quads = 0;
    for (int i = 0; i < fogPosCount; ++i) {
        const CVector& p = fogPos[i];
        const CVector offset = p - camera;
        if (std::fabs(offset.x) > limit || std::fabs(offset.z) > limit || std::fabs(offset.y) > limit)
            continue;
        const float d = offset.length() / range;
        if (d <= 0.0f || d >= 1.0f)
            continue;
        if (offset.dotProduct(forward) < 1.0f)
            continue;
        float a = (d < 0.5f ? 2.0f * d : 2.0f * (1.0f - d)) * volFogAlpha;
        // An opacity outside a byte (a file's alpha out of range) is held
        // to it; one that is not a number is none.
        a = a > 0.0f ? (a < 255.0f ? a : 255.0f) : 0.0f;
        const uint32_t colour = (uint32_t)a << 24 | 0xFFFFFFu;
        SD3DLVertex* quad = vertices + 4 * quads;
        quad[0] = makeD3DLVertex(p + right + up, colour, 0, 0);
        quad[1] = makeD3DLVertex(p - right + up, colour, 1, 0);
        quad[2] = makeD3DLVertex(p - right - up, colour, 1, 1);
        quad[3] = makeD3DLVertex(p + right - up, colour, 0, 1);
        if (++quads == kFogBatch) {
            flush(vertices, quads);
            quads = 0;
        }
    }
    flush(vertices, quads);

    CMini3D::fogFlag = 1;
    CMini3D::blendFlag = 0;
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = kRestoredPolyFlag;
}
