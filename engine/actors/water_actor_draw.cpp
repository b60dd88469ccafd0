// CWaterActorBase (see water_actor_base.h): drawing. The patch adds one
// transparent node; its callback draws the height grid in 8 x 8 blocks in
// up to three passes: the scene behind tinted with the water's colour and
// opacity (render texture 0), the surface (the animated texture or the
// material), and an additive reflection projected on the screen.
#include "engine/actors/water_actor_base.h"

#include <cmath>

#include "engine/math/vector.h"
#include "engine/platform/gtfo.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/hud_poly.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/vertex_desc.h"

namespace {

// Node flags: the transparent pass, the callback places the patch itself.
const int kWaterNodeFlags = kNodeTransparent | kNodeOwnTransform;
// The render texture the background pass draws from.
const int kBackgroundTexture = 0;
// Texture stages: the projected textures and the reflection's white.
const int kProjectedStage = 0x21;
const int kReflectionWhiteStage = 6;
const int kClampBoth = 3;
const int kClampProjected = 7;
const int kCullMode = 2;
const int kPolyFlags = 0xC0;
// Opacities of the surface pass over a background, and of the reflection.
const float kSurfaceOpacity = 0.125f;
const float kReflectionOpacity = 0.25f;
// Render modes (basePassFlag).
const int kModeTexture = 1;
const int kModeMaterial = 2;
const int kModeMaterialOnly = 3;
// A block: 8 x 8 cells, 9 x 9 vertices, two triangles a cell.
const int kBlockVerts = kWaterBlock + 1;
const int kBlockTriangles = 2 * kWaterBlock * kWaterBlock;

// Indices of one block, shared by the blocks of the patches and filled on the first draw. They
// count within the 81 vertices of a block, not within the whole grid, so the same list fits
// wherever the block lies.
unsigned short faceList[kBlockTriangles * 3];
bool builtFaceList = false;

// Writes the cells row by row with six indices in a row for each. The ellipse cut in
// drawWaterGridGen2 relies on this order to find a cell's two triangles, so the two must change
// together.
void buildFaceList()
{
    int n = 0;
    for (int r = 0; r < kWaterBlock; ++r)
        for (int c = 0; c < kWaterBlock; ++c) {
            const int v = kBlockVerts * r + c;
            // The offsets 1, 9 and 10 assume rows of nine vertices: right neighbour, next row, and
            // the diagonal. Cell r = 1, c = 2 has v = 11 and gives 21, 12, 11 and 20, 21, 11.
            // Another block size needs other offsets.
            const int tris[2][3] = {{v + 10, v + 1, v}, {v + 9, v + 10, v}};
            for (const auto& t : tris) {
                if (n >= kBlockTriangles)
                    break;
                for (int k = 0; k < 3; ++k)
                    faceList[3 * n + k] = (unsigned short)t[k];
                ++n;
            }
        }
    if (n != kBlockTriangles)
        GTFO("CWater::drawWaterGrid - Bad face count");
    builtFaceList = true;
}

// An index that wrapOnce answers with a negative number becomes 0, so the height and shade lookups
// never get a negative row or column.
int wrap(int i, int count)
{
    const int w = CWaterActorBase::wrapOnce(i, count);
    return w < 0 ? 0 : w;
}

// The tinted copy of the scene behind the water in render texture 0.
void prepareBackground(const CWaterActorBase::SRenderData& d, SDisplayListCallbackInfo* info)
{
    // At opacity 1 the tint quad below has alpha 255 and covers the whole texture, so copying the
    // scene first would be wasted work.
    if (d.opacity != 1.0f) {
        CMini3D::endScene();
        CMini3D::copyBackBufferToRenderTexture(kBackgroundTexture, 0, 0, 0, 0, 0);
        CMini3D::beginScene();
    }
    float x1, y1, x2, y2;
    // The window is shrunk to the texture's size for the two quads; the old one is kept here and
    // put back once the render to texture has ended.
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float width = float(gSpecialTextures.renderTextureSize[kBackgroundTexture][0]);
    const float height = float(gSpecialTextures.renderTextureSize[kBackgroundTexture][1]);
    CMini3D::endScene();
    CMini3D::beginRenderToTexture(kBackgroundTexture, 2);
    CMini3D::setWindow(0, 0, width, height);
    CMini3D::beginScene();
    const int savedPoly = CMini3D::polyFlag;
    CMini3D::polyFlag = 0;
    CHUDPoly quad;
    quad.x = 0, quad.y = 0;
    quad.width = width, quad.height = height;
    quad.texture = nullptr;
    // 255 x opacity, truncated; an opacity outside 0..1 stays within the byte.
    const float a = 255.0f * d.opacity;
    // Opacity 0.5 gives 127.5 and so alpha 127. A NaN fails both comparisons and ends as 0, so the
    // float is converted only when it fits the byte.
    const uint32_t alpha = a >= 255.0f ? 255u : (a >= 0.0f ? uint32_t(a) : 0u);
    quad.colour = alpha << 24 | (d.color & 0xFFFFFFu);
    quad.drawSlow(ePolyBlend_Alpha, kClampBoth);
    // Adding black leaves red, green and blue as they are, so this second quad can matter to the
    // alpha channel alone.
    quad.colour = 0xFF000000u;
    quad.drawSlow(ePolyBlend_Add, kClampBoth);
    CMini3D::polyFlag = savedPoly;
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::setWindow(x1, y1, x2, y2);
    CMini3D::beginScene();
    // The render to texture replaced the view, so the scene's camera is set again before the grid
    // is projected with it.
    if (info->scene)
        info->scene->camera.setToMini3D();
    CMini3D::selectRenderTexture(kBackgroundTexture, 0);
}

// Steps through the grid in whole blocks; a 16 x 24 grid takes 2 x 3 = 6 calls. The callback has
// already refused sizes that are not multiples of the block, so the last block ends on the grid's
// edge.
void drawAllBlocks(SDisplayListCallbackInfo* info, const CWaterActorBase::SRenderData& d, EWaterPass pass)
{
    for (int z = 0; z < d.maxWaterZ; z += kWaterBlock)
        for (int x = 0; x < d.maxWaterX; x += kWaterBlock)
            CWaterActorBase::drawWaterGridGen2(info, z, x, pass);
}

} // namespace

// Takes a snapshot of the patch for the render callback. The heights, shade, material and
// reflection map go in as pointers, so they must still exist when the node is drawn, and the
// callback sees what they hold then.
CDisplayListNode* CWaterActorBase::addToDisplayList(CDisplayList& list)
{
    if (list.renderMode == CDisplayList::kDisplayListGen3Path)
        return nullptr;
    // From below, only a patch that is visible from underneath is drawn.
    const float cameraY = list.view ? list.view->position.y : CMini3D::vy;
    // The limit is the lower edge of the ripple band, not the calm level: with pos.y 10 and
    // initRandDH 0.5 a camera at 9.5 gets no node and one at 9.6 does.
    if (!underneathFlag && cameraY <= pos.y - initRandDH)
        return nullptr;
    SRenderData data;
    data.position = pos;
    data.rotation = rotation;
    data.texFrame = texFrame;
    data.heights = heights;
    data.size = size;
    data.cellSizeX = cellSizeX;
    data.cellSizeZ = cellSizeZ;
    // A grid that does not match its sizes (never set up) draws nothing.
    const bool ready = heights && shade && allocX == maxWaterX && allocZ == maxWaterZ;
    // Zero sizes make the callback return at its size check. The node is still added and the patch
    // still marked visible.
    data.maxWaterX = ready ? maxWaterX : 0;
    data.maxWaterZ = ready ? maxWaterZ : 0;
    data.calmH = calmH;
    data.initRandDH = initRandDH;
    data.shade = shade;
    data.color = color;
    data.renderMode = basePassFlag;
    data.isReflective = isReflective;
    data.circleFlag = circleFlag;
    data.opacity = opacity;
    data.material = material;
    data.reflectionMap = &reflectionMap;
    // The bounding box is in the patch's own space, so its position and rotation are set for
    // addNode and undone afterwards.
    list.instance(pos, rotation);
    CDisplayListNode* node =
        list.addNode(getBoundingBox(), waterActorRenderCallbackGen2, kWaterNodeFlags, this, int(sizeof data), &data);
    markVisible();
    list.instanceRestore();
    return node;
}

// Draws the passes from back to front. Modes 1 and 2 draw background and surface, mode 3 the
// surface alone, and any other value just the background; the reflection is added on top of each
// when isReflective is set. The early returns all come before the first state change, so they have
// nothing to restore.
void CWaterActorBase::waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return;
    // Keeps water out of these renders, so prepareBackground does not begin its own render to
    // texture while one of them is under way.
    if (CMini3D::renderToTextureFlag || CMini3D::inCubeMapRender || CMini3D::inShadowMapRender ||
        CMini3D::inShadowCubeRender)
        return;
    const SRenderData& d = *static_cast<const SRenderData*>(info->node->userData);
    // With 20 cells the blocks would start at 0, 8 and 16, and the last would reach to 24, past
    // the grid.
    if (d.maxWaterX <= 0 || d.maxWaterZ <= 0 || d.maxWaterX % kWaterBlock || d.maxWaterZ % kWaterBlock)
        return;

    float sa, sr, sg, sb;
    CMini3D::getARGB(&sa, &sr, &sg, &sb);
    const int savedPoly = CMini3D::polyFlag, savedBlend = CMini3D::blendFlag, savedDest = CMini3D::destBlendFlag;
    const int savedCull = CMini3D::cullMode, savedLighting = CMini3D::useLighting, savedMtb = CMini3D::mtb;
    CMini3D::setDefaultMaterialStates();

    const bool background = d.renderMode != kModeMaterialOnly;
    // Comes before the light, transform and blend setup because it switches the render target,
    // window and camera and draws quads of its own.
    if (background)
        prepareBackground(d, info);

    // One fixed light from above and a grey ambient.
    const CVector dir(-0.5f, -1.0f, -0.5f);
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    CMini3D::setLightVector(dir * (1.0f / len), 0);
    CMini3D::setLightColor(0.5f, 0.5f, 0.5f, 0);
    // Black for the other lights, so that none left over from earlier drawing adds to the water.
    for (int i = 1; i < CMini3D::kMaxLights; ++i)
        CMini3D::setLightColor(0, 0, 0, i);
    CMini3D::setAmbientLight(0.5f, 0.5f, 0.5f);

    CMini3D::setOriginAndInstance(d.position, d.rotation);
    CMini3D::setARGB(1, 1, 1, 1);
    CMini3D::setTextureClamp(kClampBoth, 0);
    CMini3D::setCullMode(kCullMode);
    CMini3D::setAlphaRef(0);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setLightEnable(1);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = kPolyFlags;

    if (background) {
        // Blending is off here because the texture already holds the scene mixed with the water's
        // colour.
        CMini3D::blendFlag = 0;
        CMini3D::disableTextureStage(0);
        CMini3D::selectRenderTexture(kBackgroundTexture, kProjectedStage);
        CMini3D::setTextureClamp(kClampProjected, kProjectedStage);
        drawAllBlocks(info, d, eWaterPass_Background);
        CMini3D::disableTextureStage(kProjectedStage);
    }

    if (d.renderMode == kModeTexture) {
        // Each texture lasts two steps of texFrame: 0 and 1 show the first, 2 and 3 the second,
        // and the remainder starts the cycle again. A negative frame counts as 0.
        textureStruct& frame = waterTex[(d.texFrame < 0 ? 0 : d.texFrame / 2) % kWaterTextureCount];
        if (frame.slot > 0)
            CMini3D::texture(&frame, 0);
        else
            CMini3D::selectWhiteTexture(0);
        CMini3D::setOpacity(kSurfaceOpacity);
        CMini3D::blendFlag = 1;
        drawAllBlocks(info, d, eWaterPass_Surface);
    } else if (d.renderMode == kModeMaterial || d.renderMode == kModeMaterialOnly) {
        CMini3D::blendFlag = 1;
        if (d.material)
            d.material->select();
        else
            CMini3D::selectWhiteTexture(0);
        // Over a background the surface is a faint layer, since the tint has already applied the
        // patch's opacity. Without a background the opacity has to be applied here.
        CMini3D::setOpacity(d.renderMode == kModeMaterial ? kSurfaceOpacity : d.opacity);
        drawAllBlocks(info, d, eWaterPass_Surface);
    }

    if (d.isReflective) {
        CMini3D::setDestBlend(1);
        CMini3D::blendFlag = 1;
        if (d.reflectionMap && d.reflectionMap->slot > 0)
            CMini3D::texture(d.reflectionMap, kProjectedStage);
        else
            CMini3D::selectWhiteTexture(kProjectedStage);
        CMini3D::setTextureClamp(kClampProjected, kProjectedStage);
        CMini3D::selectBlackTexture(0);
        CMini3D::selectWhiteTexture(kReflectionWhiteStage);
        CMini3D::setOpacity(kReflectionOpacity);
        drawAllBlocks(info, d, eWaterPass_Reflection);
        CMini3D::disableTextureStage(kProjectedStage);
    }

    CMini3D::instanceRestore();
    CMini3D::setARGB(sa, sr, sg, sb);
    CMini3D::polyFlag = savedPoly;
    CMini3D::blendFlag = savedBlend;
    CMini3D::setDestBlend(savedDest);
    CMini3D::setCullMode(savedCull);
    CMini3D::setLightEnable(savedLighting);
    CMini3D::setMultiTextureBlend(savedMtb);
}

// Builds the 81 vertices of the block at (xStart, zStart) in the patch's own space and draws them.
// It runs again for each pass because the texture coordinates depend on the pass.
void CWaterActorBase::drawWaterGridGen2(SDisplayListCallbackInfo* info, int zStart, int xStart, EWaterPass pass)
{
    if (!info || !info->node || !info->node->userData)
        return;
    const SRenderData& d = *static_cast<const SRenderData*>(info->node->userData);
    const int nx = d.maxWaterX, nz = d.maxWaterZ;
    if (nx <= 0 || nz <= 0 || !d.heights || !d.shade)
        return;
    const float hx = d.size.x / 2, hz = d.size.z / 2;
    // The block's box for the visibility test. With size.x 32 and cells of 0.5, xStart 8 spans x
    // from -12 to -8.
    const CVector lo(float(xStart) * d.cellSizeX - hx, -d.initRandDH, float(zStart) * d.cellSizeZ - hz);
    const CVector hi(float(xStart + kWaterBlock) * d.cellSizeX - hx, d.initRandDH,
                     float(zStart + kWaterBlock) * d.cellSizeZ - hz);
    if (!CMini3D::setClippingWithFog(lo, hi))
        return;
    if (!builtFaceList)
        buildFaceList();

    auto h = [&](int x, int z) { return d.heights[wrap(z, nz) * nx + wrap(x, nx)]; };
    SVertex* verts = static_cast<SVertex*>(CMini3D::tempVertexBuffer);
    for (int r = 0; r < kBlockVerts; ++r)
        for (int c = 0; c < kBlockVerts; ++c) {
            const int x = xStart + c, z = zStart + r;
            SVertex& v = verts[kBlockVerts * r + c];
            v.x = float(x) * d.cellSizeX - hx;
            // Stored heights lie around calmH; subtracting it puts calm water at local y 0.
            v.y = h(x, z) - d.calmH;
            v.z = float(z) * d.cellSizeZ - hz;
            // Border vertices point straight up, as a slope there would mix in heights wrapped
            // round from the opposite side.
            if (x == 0 || z == 0 || x == nx || z == nz) {
                v.nx = 0, v.ny = 1, v.nz = 0;
            } else {
                CVector n(h(x + 1, z) - h(x - 1, z), (d.cellSizeX + d.cellSizeZ) / 2, h(x, z + 1) - h(x, z - 1));
                const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                const float s = d.shade[wrap(z, nz) * nx + wrap(x, nx)];
                // The shade value becomes the length of the normal, so it acts through the
                // lighting. A zero length gives a zero vector instead of a division by zero.
                n = len > 0 ? n * (s / len) : CVector(0, 0, 0);
                v.nx = n.x, v.ny = n.y, v.nz = n.z;
            }
            if (pass == eWaterPass_Surface) {
                // The texture spans one block, 0 to 1 over eight cells, and starts again in the
                // next.
                v.u = float(c) * 0.125f;
                v.v = float(r) * 0.125f;
            } else {
                const float p[3] = {v.x, v.y, v.z};
                STVertex t;
                CMini3D::rotatePoint(p, &t);
                // Depth is held at 1 or more, so points beside or behind the camera cause no
                // division by zero or mirrored coordinates. With t.x = 2 and w = 4, u is 0.75. The
                // reflection uses a smaller vertical factor: t.y / w = 1 gives v = 0.125 there and
                // 0 for the background.
                const float w = std::fmax(t.z, 1.0f);
                v.u = 0.5f + 0.5f * t.x / w;
                v.v = pass == eWaterPass_Background ? 0.5f - 0.5f * t.y / w : 0.5f - 0.375f * t.y / w;
            }
        }

    if (!d.circleFlag) {
        CMini3D::polyList(verts, kBlockVerts * kBlockVerts, faceList, kBlockTriangles);
        return;
    }
    // An ellipse keeps the cells whose centre lies inside it.
    unsigned short kept[kBlockTriangles * 3];
    int count = 0;
    for (int r = 0; r < kWaterBlock; ++r)
        for (int c = 0; c < kWaterBlock; ++c) {
            const float X = (float(xStart + c) + 0.5f) * d.cellSizeX - hx;
            const float Z = (float(zStart + r) + 0.5f) * d.cellSizeZ - hz;
            const float a = X / hx, b = Z / hz;
            // On a 16 x 16 patch with cells of 1, the corner cell's centre is at -7.5, so a and b
            // are -0.9375 and the sum of about 1.76 drops it. The negated test also drops a NaN.
            if (!(a * a + b * b <= 1.0f))
                continue;
            // Cell r = 1, c = 2 is number 10, so its indices start at 60 in faceList. count runs
            // in triangles, hence 3 * count as the place to write.
            const int quad = kWaterBlock * r + c;
            for (int k = 0; k < 6; ++k)
                kept[3 * count + k] = faceList[6 * quad + k];
            count += 2;
        }
    if (count > 0)
        CMini3D::polyList(verts, kBlockVerts * kBlockVerts, kept, count);
}
