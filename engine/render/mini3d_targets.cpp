// CMini3D's texture stages and render targets: stage selection and
// disabling, the built-in textures, the texture cache reset with the render
// target handles, the default material states, texture transforms and the
// render-to-texture bracket.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/post_process.h"
#include "engine/render/renderapi.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend_texture.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

// Manages which textures the stages hold and where rendering goes, forwarding to the back end
// through pointers that may be null. currentSlot remembers a slot per stage, so operations that
// bind or retarget behind its back also forget that cache. resetTextureCache rebuilds the render
// target handles under the texture mutex. Render-to-texture is a strict bracket:
// beginRenderToTexture sets a flag and number that endRenderToTexture and selectRenderTexture
// check.
int CMini3D::renderToTextureNumber = -1;
int CMini3D::inShadowCubeRender = 0;
textureStruct CMini3D::renderTextureList[CMini3D::kRenderTextureHandles];
textureStruct CMini3D::cubeMapList[CMini3D::kRenderCubeMapHandles];

namespace {

// The stages materials use beside the base map, disabled between materials.
const int kMaterialStages[] = {12, 21, 6, 20, 23, 1, 13, 22, 10, 39};

void setStageCacheEntry(int stage, int slot)
{
    // Stage numbers outside 0 to 39 are ignored, so callers may pass one without writing past the
    // cached entries.
    if (stage >= 0 && stage < 40)
        currentSlot[stage] = slot;
}

// Names count handles "<prefix><n>" and caches them; errors are dropped
// (the table refuses numbers the special-texture record does not hold).
void cacheRenderHandles(textureStruct* list, int count, int capacity, const char* prefix)
{
    if (count > capacity)
        count = capacity;
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%d", prefix, n);
        list[n].setName(name);
        // With no texture slots the handles still get their names but are not cached.
        if (slotCountTotal > 0) {
            FastString error;
            CStrList warnings;
            CMini3D::cacheTexture(&list[n], error, warnings);
        }
    }
}

}  // namespace

void CMini3D::disableTextureStage(int stage)
{
    // The entry is cleared even without a back end, since currentSlot would otherwise go on naming
    // a texture the stage no longer shows.
    setStageCacheEntry(stage, 0);
    if (pAPIDLLdisableTextureStage)
        pAPIDLLdisableTextureStage(stage);
}

void CMini3D::invalidateTextureStage(int stage)
{
    setStageCacheEntry(stage, 0);
    if (pAPIDLLinvalidateTextureStage)
        pAPIDLLinvalidateTextureStage(stage);
}

void CMini3D::selectWhiteTexture(int stage)
{
    texture(&whiteTexture, stage);
}

void CMini3D::selectBlackTexture(int stage)
{
    texture(&blackTexture, stage);
}

void CMini3D::selectBlackCubeTexture(int stage)
{
    texture(&blackCubeTexture, stage);
}

void CMini3D::getWhiteTexture(textureStruct* out)
{
    if (out)
        *out = whiteTexture;
}

void CMini3D::cache2DTextures()
{
    FastString error;
    CStrList warnings;
    cacheTexture(&whiteTexture, error, warnings);
    cacheTexture(&blackTexture, error, warnings);
    cachePostProcessTextures();
    CMaterialCache::cacheStockMaterials();
}

void CMini3D::resetTextureCache()
{
    // The lock spans the whole rebuild, because between freeing the textures and caching the
    // handles again the slot numbers are not usable.
    lockMutex();
    if (slotList)
        freeAllTextures();
    // After the textures are freed, the built-ins' old slot numbers would refer to slots that may
    // be reused. They are only zeroed here; cache2DTextures caches the white and black ones again.
    for (textureStruct* builtIn :
         {&whiteTexture, &blackTexture, &whiteCubeTexture, &blackCubeTexture, &flatBumpTexture, &randomTexture})
        builtIn->slot = 0;
    // Has to follow freeAllTextures, which would otherwise discard the handles just cached.
    cacheRenderHandles(renderTextureList, gSpecialTextures.renderTextureCount, kRenderTextureHandles,
                       "renderTexture");
    cacheRenderHandles(cubeMapList, gSpecialTextures.renderCubeMapCount, kRenderCubeMapHandles, "renderCubeMap");
    unlockMutex();
}

void CMini3D::initTextureHeap()
{
}

void CMini3D::createSpecialTextures()
{
    if (pAPIDLLcreateSpecialTextures)
        pAPIDLLcreateSpecialTextures();
    forgetTextureStageCache();
}

void CMini3D::freeSpecialTextures()
{
    if (pAPIDLLfreeSpecialTextures)
        pAPIDLLfreeSpecialTextures();
    forgetTextureStageCache();
}

void CMini3D::setDefaultMaterialStates()
{
    setAlphaRef(0);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    // Stage 33, which CMirror uses for its reflection, is not in this list, so the mirror disables
    // it itself after drawing.
    for (int stage : kMaterialStages)
        disableTextureStage(stage);
    // The GX back end's material switches, cleared directly.
    APIDLLselectMaterial(nullptr);
}

void CMini3D::setMultiTextureBlend(int blend)
{
    // An unchanged blend is not resent, so restoring saved states costs no back-end call here when
    // the pass left it alone.
    if (blend == mtb)
        return;
    mtb = blend;
    if (pAPIDLLsetMultiTextureBlend)
        pAPIDLLsetMultiTextureBlend(blend);
}

void CMini3D::setTextureClamp(int mode, int stage)
{
    if (APImode && pAPIDLLsetTextureClamp)
        pAPIDLLsetTextureClamp(mode, stage);
}

void CMini3D::setTextureFilterMode(int mode, int stage)
{
    if (pAPIDLLsetTextureFilterMode)
        pAPIDLLsetTextureFilterMode(mode, stage);
}

void CMini3D::setTextureTransform(const float* matrix, int index)
{
    // A null matrix with a negative index clears every transform. The back end is called only if
    // one was set since the last clear, which keeps the reset between materials cheap.
    if (!matrix && index < 0) {
        if (textureTransformActive && APImode && pAPIDLLsetTextureTransform)
            pAPIDLLsetTextureTransform(nullptr, -1);
        textureTransformActive = false;
        return;
    }
    // A real matrix with a negative index goes to index 0.
    if (index < 0)
        index = 0;
    if (APImode && pAPIDLLsetTextureTransform)
        pAPIDLLsetTextureTransform(matrix, index);
    // Clearing a single index leaves the flag up, because other indices may still hold a matrix
    // and the next full clear must reach the back end.
    if (matrix)
        textureTransformActive = true;
}

int CMini3D::selectDynamicTexture(int number, int stage)
{
    // The back end binds this texture itself, so the remembered stage contents can no longer be
    // relied on.
    forgetTextureStageCache();
    return pAPIDLLselectDynamicTexture ? pAPIDLLselectDynamicTexture(number, stage) : 0;
}

void CMini3D::beginRenderToTexture(int number, int arg)
{
    // Brackets do not nest: renderToTextureNumber holds one target only, so a second begin would
    // lose the first.
    if (renderToTextureFlag)
        GTFO("CMini3D::beginRenderToTexture - Already doing it");
    if (!pAPIDLLbeginRenderToTexture)
        GTFO("Need DX8 driver to render to texture");
    pAPIDLLbeginRenderToTexture(number, arg);
    renderToTextureFlag = 1;
    renderToTextureNumber = number;
    forgetTextureStageCache();
}

void CMini3D::endRenderToTexture()
{
    if (!renderToTextureFlag)
        GTFO("CMini3D::endRenderToTexture - Wasn't doing it");
    if (pAPIDLLendRenderToTexture)
        pAPIDLLendRenderToTexture();
    // renderToTextureNumber keeps its old value; selectRenderTexture tests the flag first, so the
    // stale number blocks nothing.
    renderToTextureFlag = 0;
    forgetTextureStageCache();
}

void CMini3D::selectRenderTexture(int number, int stage)
{
    // A texture cannot be read while it is the target being drawn into. Other render textures may
    // be selected inside the bracket.
    if (renderToTextureFlag && renderToTextureNumber == number)
        GTFO("CMini3D::selectRenderTexture - Selecting render texture %d and rendering to it", number);
    if (pAPIDLLselectRenderTexture)
        pAPIDLLselectRenderTexture(number, stage);
    forgetTextureStageCache();
}

void CMini3D::copyBackBufferToRenderTexture(int number, float x1, float y1, float x2, float y2, int blend)
{
    (void)blend;  // the back end copies without blending
    // Four zeros stand for the whole window. Any other rectangle, even an empty one such as 5, 5,
    // 5, 5, is passed on as given.
    if (x1 == 0.0f && y1 == 0.0f && x2 == 0.0f && y2 == 0.0f) {
        x1 = winX1;
        y1 = winY1;
        x2 = winX2;
        y2 = winY2;
    }
    if (pAPIDLLcopyBackBufferToRenderTexture)
        pAPIDLLcopyBackBufferToRenderTexture(number, x1, y1, x2, y2);
}

void CMini3D::renderRenderTextureToScreen(int number)
{
    // Saved because the quad is drawn with blending off and its own poly flags; both are put back
    // after polyList. Stage 0 is not restored and keeps the render texture.
    const int savedBlend = blendFlag, savedPoly = polyFlag;
    blendFlag = 0;
    polyFlag = 192;
    selectRenderTexture(number, 0);
    const SD3DTLVertex quad[4] = {
        {0, 0, 1, 1, 0xFFFFFFFFu, 0, 0, 0},
        {256, 0, 1, 1, 0xFFFFFFFFu, 0, 1, 0},
        {256, 256, 1, 1, 0xFFFFFFFFu, 0, 1, 1},
        {0, 256, 1, 1, 0xFFFFFFFFu, 0, 0, 1},
    };
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal and cover a 256 by 256 square at the
    // screen origin, with the texture spanning it once.
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    polyList(quad, 4, kIndices, 2);
    blendFlag = savedBlend;
    polyFlag = savedPoly;
}

void CMini3D::endCubeMapRender()
{
    if (pAPIDLLendCubeMapRender)
        pAPIDLLendCubeMapRender();
    // Cleared even when the back end has no such function, and without checking that a cube map
    // render had begun, unlike endRenderToTexture. The shadow map and shadow cube ends work the
    // same way.
    inCubeMapRender = 0;
    forgetTextureStageCache();
}

void CMini3D::endShadowMapRender()
{
    if (pAPIDLLendShadowMapRender)
        pAPIDLLendShadowMapRender();
    inShadowMapRender = 0;
    forgetTextureStageCache();
}

void CMini3D::endShadowCubeRender()
{
    if (pAPIDLLendShadowCubeRender)
        pAPIDLLendShadowCubeRender();
    inShadowCubeRender = 0;
    forgetTextureStageCache();
}
