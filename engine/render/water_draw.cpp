// Drawing the global water: the level-of-detail patches with their Fresnel
// reflection, the still grid beyond them, the fake reflection texture and
// the far plane drawn over the sky.
#include "engine/render/water.h"

#include <cmath>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/numlib.h"
#include "engine/render/display_list.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/skybox.h"
#include "engine/render/texture.h"
#include "engine/render/vertex_desc.h"
#include "engine/render/view_world.h"

namespace {

// Draws the water by building a reflection texture first and then projecting it onto the surface.
// render saves the renderer's state, has the texture made, chooses the patch levels and passes
// them to renderWaterWii, which computes the vertices on the processor and ends with the still
// grid. Texture coordinates imitate a planar mirror, and vertex alpha carries the Fresnel
// strength. The order matters: making the texture ends the current scene, and renderWaterWii
// begins the next one. The far plane is a separate entry that shares just the height, the camera
// and the colour helpers.
constexpr int kReflectionTexture = 0;
constexpr int kBackBufferTexture = 2;
constexpr int kClampBoth = 3;
constexpr int kReflectionBlend = 12;
constexpr int kDepthTestWrite = 0xC0;
constexpr int kStillPolyFlags = 0x4C0;
// The square of 1.333, the refractive index of water.
constexpr float kRefractiveIndexSquared = 1.7768888f;
constexpr float kPlaneHalf = 1280.0f;

// The engine's fast square root: the float's bits halved plus half of 1.0.
float fastSqrt(float x)
{
    // Zero and negative input gives 0, which fastNormalise relies on to avoid a division by zero.
    if (x <= 0)
        return 0;
    int32_t bits;
    std::memcpy(&bits, &x, 4);
    // Halving the bits halves the exponent, and the shift restores its bias. Powers of 4 come out
    // exact, while 2 gives 1.5 instead of 1.414.
    bits = (bits >> 1) + kSqrShift;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

CVector fastNormalise(const CVector& v)
{
    // The approximate root is never too small, so results are up to about 6 percent shorter than
    // unit length. A zero vector is returned unchanged.
    const float length = fastSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? CVector(v.x / length, v.y / length, v.z / length) : v;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Fresnel reflectance for the cosine c between the normal and the view.
float fresnel(float c)
{
    // Expects c from 0 to 1, so callers pass an absolute value. At c = 0 the result is 1, a full
    // reflection at a grazing angle; at c = 1 it is about 0.026.
    const float g = fastSqrt(kRefractiveIndexSquared + c * c - 1);
    const float a = (g - c) / (g + c);
    const float b = (c * (g + c) - 1) / (c * (g - c) + 1);
    return 0.5f * a * a * (1 + b * b);
}

void waterColor(int* rgb)
{
    // These values stand when no hook is installed.
    rgb[0] = 2, rgb[1] = 136, rgb[2] = 130;
    if (gWaterWorldHooks.getWaterColor)
        gWaterWorldHooks.getWaterColor(&rgb[0], &rgb[1], &rgb[2]);
}

uint32_t packColor(int alpha, const int* rgb)
{
    // Components are clamped before shifting, as a value above 255 would spill into its neighbour.
    // Alpha 127 with 2, 136, 130 packs to 0x7F028882.
    auto c = [](int v) { return (uint32_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return c(alpha) << 24 | c(rgb[0]) << 16 | c(rgb[1]) << 8 | c(rgb[2]);
}

// The camera in world space (the view stack's position is relative to the
// current origin).
CVector worldCamera() { return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz); }

}  // namespace

// Neither argument is changed; the mirrored copies go straight to the renderer. The caller has to
// load the real camera again afterwards.
void setMirrorView(CVector& position, CMatrix& orientation, float height)
{
    // With the water at 10, an eye at 14 moves to 6, as far below the surface as it was above.
    const CVector mirrored(position.x, 2 * height - position.y, position.z);
    CMatrix m = orientation;
    for (int c = 0; c < 3; ++c)
        m.m[1][c] = -m.m[1][c];
    CMini3D::setViewPosition(mirrored);
    CMini3D::setViewOrientation(m);
}

void CWater::render(CDisplayList& list, CDisplayListScene* scene)
{
    // Making the reflection itself renders to a texture, so water is left out of such passes, as
    // it is from cube and shadow maps.
    if (!gRenderGlobalWater || !scene || CMini3D::renderToTextureFlag || CMini3D::inCubeMapRender ||
        CMini3D::inShadowMapRender || !precomp)
        return;
    const int fillMode = CMini3D::fillMode, lighting = CMini3D::useLighting, fog = CMini3D::fogFlag;
    const int blend = CMini3D::blendFlag, src = CMini3D::srcBlend, dest = CMini3D::destBlendFlag;
    const unsigned colour = CMini3D::constantColorARGB;
    const int mtb = CMini3D::mtb;
    CMini3D::setDefaultMaterialStates();
    // Must come before the patches, which sample this texture. It also loads the scene's camera
    // again, and choosePatchLevels tests its corners against that.
    setupFakeReflectionRenderTexture(list, scene);
    SPatchInfo* info = (SPatchInfo*)ourMalloc2(kPatchGrid * kPatchGrid * (int)sizeof(SPatchInfo));
    if (info) {
        choosePatchLevels(info, scene->camera.position);
        renderWaterWii(info);
        ourFree(info);
    }
    // Puts back what was saved before setDefaultMaterialStates, so later passes do not inherit the
    // water's blending and lighting.
    CMini3D::setFillMode(fillMode);
    CMini3D::setLightEnable(lighting);
    CMini3D::fogFlag = fog;
    CMini3D::blendFlag = blend;
    CMini3D::setSrcBlend(src);
    CMini3D::setDestBlend(dest);
    CMini3D::setARGB(colour);
    CMini3D::setMultiTextureBlend(mtb);
}

void CWater::renderWaterWii(SPatchInfo* info)
{
    // With the origin at zero, vertices can be given in world coordinates and the stack's matrix
    // applies to them directly.
    CMini3D::setOrigin(CVector(0, 0, 0));
    const SViewStack& stack = *CMini3D::vptr;
    const CVector camera = worldCamera();
    const CVector moon = gWaterWorldHooks.getMoonDir ? gWaterWorldHooks.getMoonDir() : CVector(0, -1, 0);
    int rgb[3];
    waterColor(rgb);
    const float opacity = gWaterWorldHooks.getWaterAlpha ? gWaterWorldHooks.getWaterAlpha() : 0.75f;

    CMini3D::setLightVector(moon, 0);
    CMini3D::setLightColor(1, 1, 1, 0);
    // The moon is the one light wanted here, so the other seven are set to black.
    for (int i = 1; i < 8; ++i) {
        CMini3D::setLightVector(CVector(0, 0, 0), i);
        CMini3D::setLightColor(0, 0, 0, i);
    }
    CMini3D::setAmbientLight(0, 0, 0);
    CMini3D::setLightEnable(1);
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    const int cull = CMini3D::cullMode, polyFlags = CMini3D::polyFlag, blend = CMini3D::blendFlag;
    const float oldOpacity = CMini3D::constantColorA;
    const unsigned colour = CMini3D::constantColorARGB;
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = kDepthTestWrite;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setOpacity(opacity);
    if (gViewWorldHooks.applyFog)
        gViewWorldHooks.applyFog();
    // Begins a scene again after setupFakeReflectionRenderTexture has ended its last one.
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(kReflectionTexture, 0);
    CMini3D::setTextureClamp(kClampBoth, 0);
    const int mtb = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(kReflectionBlend);

    // The share by which a mirrored point 2 units below the rest surface is pulled toward the
    // camera to reach that surface. For a camera 6 units above the water it is 2 / 8 = 0.25.
    const float k = -2.0f / ((height - camera.y) - 2.0f);
    // Sized for the finest level, 16 cells and 17 vertices per side. Each drawn patch overwrites
    // the same array, so polyList has to be done with it when it returns.
    static SVertexBasis vertices[17 * 17];
    for (int pz = 0; pz < kPatchGrid; ++pz) {
        for (int px = 0; px < kPatchGrid; ++px) {
            const SPatchInfo& p = info[pz * kPatchGrid + px];
            if (!p.visible || p.level < 0 || p.level >= kLevels || !pat[p.level])
                continue;
            const SWaterPatch& patch = pat[p.level][p.variant & (kVariants - 1)];
            if (patch.triangleCount <= 0)
                continue;
            // Coarser levels skip samples instead of averaging them: level 2 has 4 cells and a
            // step of 4. Vertices that two levels share therefore get the same height.
            const int cells = 1 << p.level, side = cells + 1, step = kPatchSamples / cells;
            for (int r = 0; r < side; ++r) {
                for (int c = 0; c < side; ++c) {
                    const int sx = kPatchSamples * (patchOriginX + px) + c * step;
                    const int sz = kPatchSamples * (patchOriginZ + pz) + r * step;
                    // The outer rim of the whole grid stays at rest height, so the edge toward the
                    // still water does not wave.
                    const bool flatRow = (pz == 0 && r == 0) || (pz == kPatchGrid - 1 && r == side - 1);
                    const bool flatCol = (px == kPatchGrid - 1 && c == side - 1) || (px == 0 && c == 0);
                    const float h = (flatRow || flatCol) ? height : height + pcMult * sample(sx, sz);
                    SVertexBasis& v = vertices[r * side + c];
                    std::memset(&v, 0, sizeof v);
                    const CVector pos(kSampleSpacing * sx, h, kSampleSpacing * sz);
                    v.x = pos.x, v.y = pos.y, v.z = pos.z;
                    // Measured in samples from the camera's cell, with 256 samples (640 units) as
                    // 1. The waves' tilt fades with the square of this: at 128 samples three
                    // quarters of it remain, and beyond 256 the normal points straight up.
                    const float rx = (sx - cameraCellX) / 256.0f, rz = (sz - cameraCellZ) / 256.0f;
                    const float r2 = rx * rx + rz * rz;
                    CVector n(0, 1, 0);
                    if (r2 <= 1) {
                        const float w = 1 - r2;
                        // The normal comes from the height difference between the neighbours on
                        // both sides. They lie 5 units apart, twice the sample spacing, hence the
                        // 5 as its vertical part.
                        n = fastNormalise(CVector(w * pcMult * (sample(sx - 1, sz) - sample(sx + 1, sz)), 5,
                                                  w * pcMult * (sample(sx, sz - 1) - sample(sx, sz + 1))));
                    }
                    v.nx = n.x, v.ny = n.y, v.nz = n.z;
                    const CVector view = fastNormalise(CVector(camera.x - pos.x, camera.y - pos.y, camera.z - pos.z));
                    const float nv = n.x * view.x + n.y * view.y + n.z * view.z;
                    const float f = fresnel(std::fabs(nv));
                    // The view direction mirrored about the normal. Under the surface nv is
                    // negative, which is why Fresnel gets its absolute value.
                    CVector refl(2 * nv * n.x - view.x, 2 * nv * n.y - view.y, 2 * nv * n.z - view.z);
                    // The ray has to climb to meet the plane above, and a tiny positive slope also
                    // avoids a division by zero.
                    if (refl.y <= 0)
                        refl.y = 0.00001f;
                    // Follows the reflected ray up to a plane 2 units above rest height. From a
                    // vertex at rest height with a slope of 0.5 that takes t = 4.
                    const float t = (height + 2 - h) / refl.y;
                    float hx = pos.x + refl.x * t, hz = pos.z + refl.z * t;
                    // Moves the hit point to where a flat mirror at rest height would show it to
                    // the camera. This lets the waves bend a picture that was made for a flat
                    // surface.
                    hx += (camera.x - hx) * k;
                    hz += (camera.z - hz) * k;
                    const float X = hx * stack.matrix[0][0] + height * stack.matrix[1][0] + hz * stack.matrix[2][0] +
                                    stack.matrix[3][0];
                    const float Y = hx * stack.matrix[0][1] + height * stack.matrix[1][1] + hz * stack.matrix[2][1] +
                                    stack.matrix[3][1];
                    float W = hx * stack.matrix[0][2] + height * stack.matrix[1][2] + hz * stack.matrix[2][2] +
                              stack.matrix[3][2];
                    // Keeps points beside or behind the camera from dividing by zero or flipping
                    // the coordinates.
                    if (W < 1)
                        W = 1;
                    v.u = 0.5f + 0.5f * X / W;
                    v.v = 0.5f - 0.375f * Y / W;
                    v.color = packColor((int)(255 * f), rgb);
                }
            }
            CMini3D::polyList(vertices, side * side, patch.faceList, patch.triangleCount);
        }
    }
    CMini3D::setMultiTextureBlend(mtb);
    // The low corner of the middle patch. Around it the still grid's hole, from -600 to 640,
    // matches the outer edges of the patches. In height, the 127.98 cancels the grid's own y, and
    // the rest moves the sheet away from the camera: 5 above the water lowers it by 5, and 50
    // above by the limit of 20.
    CVector origin(40.0f * (patchOriginX + 15), height - 127.98f + clampf(height - camera.y, -20, 20),
                   40.0f * (patchOriginZ + 15));
    renderStillWater(&origin);
    CMini3D::setOpacity(oldOpacity);
    CMini3D::setARGB(colour);
    CMini3D::polyFlag = polyFlags;
    CMini3D::setCullMode(cull);
    CMini3D::blendFlag = blend;
}

// Expects to be called from renderWaterWii: it leaves polyFlag at the value set there and its own
// opacity in place, and the caller then restores both.
void CWater::renderStillWater(CVector* origin)
{
    if (!stillVertices || !stillIndices)
        return;
    const SViewStack& view = *CMini3D::vptr;
    const CVector camera = worldCamera();
    CMini3D::setOrigin(*origin);
    const unsigned colour = CMini3D::constantColorARGB;
    const int mtb = CMini3D::mtb;
    int rgb[3];
    waterColor(rgb);
    CMini3D::setARGB(packColor(255, rgb));
    CMini3D::setMultiTextureBlend(kReflectionBlend);
    float worldToView[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            worldToView[r * 4 + c] = view.scaled[r][c] * (c < 2 ? CMini3D::zoomX : 1.0f);
    CMini3D::setWorldToLightMatrix(worldToView, nullptr, 1.0f, 1024.0f);
    CMini3D::setOmniLight(CVector(0, 0, 0), 0, 0xFFFFFFFFu);
    const float dy = camera.y - height;
    // One Fresnel value serves the whole grid, taken for a point 640 units away horizontally. A
    // camera 480 above the water gives a cosine of 480 / 800 = 0.6 and an opacity of about 0.04.
    CMini3D::setOpacity(fresnel(std::fabs(dy) / std::sqrt(dy * dy + 640.0f * 640.0f)));
    CMini3D::selectRenderTexture(kReflectionTexture, 0);
    CMini3D::polyFlag = kStillPolyFlags;
    CMini3D::polyList(stillVertices, stillVertexCount, stillIndices, stillTriangleCount);
    CMini3D::polyFlag = kDepthTestWrite;
    CMini3D::setMultiTextureBlend(mtb);
    CMini3D::setARGB(colour);
}

// Works in two passes on the same texture: first the mirrored sky or a plain grey, then the
// screen's picture blended over it. It returns with no scene open.
void CWater::setupFakeReflectionRenderTexture(CDisplayList&, CDisplayListScene* scene)
{
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    int group = -1;
    // The group stays -1 when the camera is below the surface or there is no sky to draw, and that
    // selects the grey fill.
    if (scene->camera.position.y >= height && gSkyBox && !gSkyBox->isEmpty() && gWaterWorldHooks.getSkyDrawGroup)
        group = gWaterWorldHooks.getSkyDrawGroup(scene);
    const float width = (float)gSpecialTextures.renderTextureSize[kReflectionTexture][0];
    const float texHeight = (float)gSpecialTextures.renderTextureSize[kReflectionTexture][1];

    CMini3D::endScene();
    CMini3D::beginRenderToTexture(kReflectionTexture, 0);
    CMini3D::setWindow(0, 0, width, texHeight);
    CMini3D::beginScene();
    if (group >= 0) {
        // The mirrored view reverses winding, so the sky is drawn with another cull mode, which is
        // set back to 0 after it.
        CMini3D::setCullMode(1);
        CVector position = scene->camera.position;
        CMatrix orientation = scene->camera.orientation;
        setMirrorView(position, orientation, height);
        CMini3D::setARGB(0xFF000000u);
        CMini3D::clear(0x19);
        CMini3D::setARGB(0xFFFFFFFFu);
        gSkyBox->draw(group);
        CMini3D::setCullMode(0);
    } else {
        CMini3D::setARGB(0xFF7F7F7Fu);
        CMini3D::clear(0x19);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();

    CMini3D::beginRenderToTexture(kReflectionTexture, 2);
    CMini3D::setWindow(0, 0, width, texHeight);
    CMini3D::beginScene();
    const int polyFlags = CMini3D::polyFlag;
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0;
    CHUDPoly poly;
    poly.x = 0, poly.y = 0;
    poly.width = width, poly.height = texHeight;
    poly.renderTexture = kBackBufferTexture;
    // Picks the part of the screen that the view's window covers: a window over the left half
    // gives u from 0 to 0.5.
    poly.leftU = x1 / (float)PIXX, poly.rightU = x2 / (float)PIXX;
    poly.topV = y1 / (float)PIXY, poly.bottomV = y2 / (float)PIXY;
    poly.colour = 0x7F555555u;
    poly.drawSlow(1, kClampBoth);
    poly.colour = 0xFF151515u;
    // Eight faint copies, each 7 further along y and the last at 49, smear the picture vertically.
    for (int k = 0; k < 8; ++k) {
        poly.y = 7.0f * k;
        poly.drawSlow(2, kClampBoth);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::polyFlag = polyFlags;
    // The window and camera were both replaced above, and the patches that follow are culled and
    // projected with them.
    CMini3D::setWindow(x1, y1, x2, y2);
    scene->camera.setToMini3D();
}

void CWater::renderOverSkyBox()
{
    if (!gRenderGlobalWater)
        return;
    int r = 0, g = 0, b = 0;
    float start = 0, end = 0, maximum = 0;
    // Without the hook the fog values stay zero and the plane is black.
    if (gViewWorldHooks.getFog)
        gViewWorldHooks.getFog(&r, &g, &b, &start, &end, &maximum);
    const int fogRgb[3] = {r, g, b};
    const unsigned fogColour = packColor(255, fogRgb);
    const unsigned colour = CMini3D::constantColorARGB;
    CMini3D::selectWhiteTexture(0);
    CMini3D::setARGB(0xFFFFFFFFu);
    const CVector camera = worldCamera();
    // Half the shift that the still water gets, so this plane lies nearer to rest height: 8 above
    // the water lowers it by 4, and 50 above by 10.
    const float offset = 0.5f * clampf(height - camera.y, -20, 20);
    if (camera.y > height) {
        CMini3D::polyFlag = 0;
        renderPlane(fogColour, offset, 20);
    } else {
        // From below or exactly at the surface, the plane is drawn black with its own blend
        // states, and a quad across the view then supplies the fog colour.
        const int blend = CMini3D::blendFlag, dest = CMini3D::destBlendFlag, polyFlags = CMini3D::polyFlag;
        const int cull = CMini3D::cullMode;
        CMini3D::blendFlag = 1;
        CMini3D::setDestBlend(1);
        CMini3D::polyFlag = 0x80;
        CMini3D::setCullMode(2);
        renderPlane(0xFF000000u, offset, 20);
        CMini3D::blendFlag = blend;
        CMini3D::setDestBlend(dest);
        CMini3D::polyFlag = polyFlags;
        CMini3D::setCullMode(cull);

        // The quad sits at the fog's end unless that lies past the far clip distance, where it
        // would be cut away. With fog ending at 5000, a far clip of 2000 gives 1024 and one of 600
        // gives 600.
        float d = end;
        if (end > CMini3D::farClip)
            d = CMini3D::farClip < 1024 ? CMini3D::farClip : 1024;
        // The size grows with the distance, so the quad covers the same view angle wherever it is
        // placed.
        const float sx = d * CMini3D::invAspect1, sy = d * CMini3D::invAspect2;
        const float corners[4][2] = {{sx, sy}, {-sx, sy}, {-sx, -sy}, {sx, -sy}};
        SD3DLVertex quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = makeD3DLVertex(CVector(corners[i][0], corners[i][1], d), fogColour, 0.5f, 0.5f);
        static const unsigned short kIndices[6] = {3, 2, 1, 3, 1, 0};
        CMatrix orientation;
        CMini3D::getViewOrientation(&orientation);
        // The corners are given relative to the camera, so its position and orientation become the
        // quad's placement. The instance and origin are put back after drawing.
        CMini3D::setOriginAndInstance(camera, orientation);
        const int saved = CMini3D::polyFlag;
        CMini3D::polyFlag = 0x40;
        CMini3D::polyList(quad, 4, kIndices, 2);
        CMini3D::polyFlag = saved;
        CMini3D::instanceRestore();
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::clear(2);
    }
    CMini3D::setARGB(colour);
}

// Draws a square centred on the camera, so its edges stay 1280 units away however far the camera
// moves.
void CWater::renderPlane(unsigned colour, float heightOffset, float textureScale)
{
    const CVector camera = worldCamera();
    const float y = height + heightOffset;
    const float x0 = camera.x - kPlaneHalf, x1 = camera.x + kPlaneHalf;
    const float z0 = camera.z - kPlaneHalf, z1 = camera.z + kPlaneHalf;
    // How often the texture repeats across the plane: 2560 / 20 = 128 times.
    const float t = 2 * kPlaneHalf / textureScale;
    const SD3DLVertex quad[4] = {makeD3DLVertex(CVector(x0, y, z1), colour, 0, t),
                                 makeD3DLVertex(CVector(x1, y, z1), colour, t, t),
                                 makeD3DLVertex(CVector(x1, y, z0), colour, t, 0),
                                 makeD3DLVertex(CVector(x0, y, z0), colour, 0, 0)};
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    const unsigned saved = CMini3D::constantColorARGB;
    // The square surrounds the camera, so part of it lies behind the view and has to be clipped.
    CMini3D::enableClipping();
    CMini3D::setOrigin(CVector(0, 0, 0));
    // The colour is in the vertices, so the constant colour is white while drawing and is then put
    // back.
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::polyList(quad, 4, kIndices, 2);
    CMini3D::setARGB(saved);
}
