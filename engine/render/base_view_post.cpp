// The base view's render-target scenes: render-to-texture and mirror
// scenes, the depth scene, the game's special-texture scenes (normal-depth,
// SSAO, shadow mask, motion blur) with their copies, and the
// post-processing brackets around the main scene. The hooks that derived
// views fill (distortion, normal-depth, SSAO, shadow mask, motion blur,
// the shadow-map and render-texture debug views) are empty here.
#include "engine/render/base_view_internal.h"

#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"
#include "engine/render/post_process.h"
#include "engine/render/renderapi.h"
#include "engine/render/rtt_gizmo.h"
#include "engine/render/vertex_desc.h"

namespace {

// The depth scene's camera-space range handed to the light matrix.
constexpr float kDepthNear = 1.0f;
constexpr float kDepthFar = 1024.0f;
// The depth scene's blend as its callbacks see it. The depth scene, the
// normal-depth copy and the shadow-mask blur were written for blends 28,
// 76 and 78, which the GX back end refuses (a fatal error); they draw with
// the plain texture blend instead.
constexpr int kDepthBlend = 28;
constexpr int kDepthDrawBlend = 0;
constexpr int kNormalDepthCopyBlend = 0;
constexpr int kShadowMaskBlurBlend = 0;

bool validRenderTexture(int number)
{
    return number >= 0 && number < gSpecialTextures.renderTextureCount && number < kMaxSpecialTextures;
}

// The window and zoom a gizmo scene's own camera replaces, given back when
// it ends.
struct SGizmoSceneSaved {
    float window[4];
    float zoomX, zoomY;
};
SGizmoSceneSaved sGizmoSaved;

// Into the gizmo's render texture, cleared to its colour when it has one,
// from its camera, clipped by the plane across its viewing axis.
void beginRenderGizmoScene(CDisplayListScene* scene)
{
    SGizmoSceneSaved& s = sGizmoSaved;
    CMini3D::getWindow(&s.window[0], &s.window[1], &s.window[2], &s.window[3]);
    s.zoomX = CMini3D::zoomX;
    s.zoomY = CMini3D::zoomY;
    CRTTGizmo* gizmo = scene->rttGizmo;
    if (gizmo && validRenderTexture(gizmo->renderTexture))
        CMini3D::beginRenderToTexture(gizmo->renderTexture, 1);
    CMini3D::beginScene();
    if (gizmo && gizmo->bClearToColor()) {
        CMini3D::setRGB(unsigned(gizmo->clearColor));
        CMini3D::clear(17);
    }
    scene->camera.setToMini3D();
    if (gizmo) {
        CMini3D::setCustomClipPlane(0, gizmo->clipNormal, gizmo->clipDistance);
        CMini3D::setCustomClipPlaneEnable(0, true);
    }
    if (scene->camera.orientation.isMirrored())
        CMini3D::setCullMode(1);
}

void endRenderGizmoScene()
{
    const SGizmoSceneSaved& s = sGizmoSaved;
    CMini3D::setWindow(s.window[0], s.window[1], s.window[2], s.window[3]);
    CMini3D::setZoomValues(s.zoomX, s.zoomY);
}

}  // namespace

int baseViewSceneTexture(int kind)
{
    if (!gGameBase)
        return -1;
    switch (kind) {
    case kSceneNormalDepth:
        return gGameBase->normalDepthTexture;
    case kSceneSSAO:
        return gGameBase->ssaoTexture;
    case kSceneShadowMask:
        return gGameBase->shadowMaskTexture;
    case kSceneMotionBlur:
        return gGameBase->motionBlurTexture;
    default:
        return -1;
    }
}

void copyBaseViewRenderTexture(int source, int target, int blend, bool clamp)
{
    if (!validRenderTexture(source) || !validRenderTexture(target) || source == target)
        return;
    CMini3D::setDefaultMaterialStates();
    CMini3D::beginRenderToTexture(target, 0);
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(source, 0);
    CMini3D::setTextureFilterMode(1, 0);
    CMini3D::blendFlag = 0;
    CMini3D::setMultiTextureBlend(blend);
    if (clamp)
        CMini3D::setTextureClamp(3, 0);
    SD3DTLVertex quad[4];
    fillBaseViewQuad(quad, CMini3D::winX1 - kPixelCenterOffset, CMini3D::winY1 - kPixelCenterOffset,
               CMini3D::winX2 - kPixelCenterOffset, CMini3D::winY2 - kPixelCenterOffset);
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
    CMini3D::setTextureFilterMode(0, 0);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
}

// ---- Render-target scenes ------------------------------------------------------

void CBaseView::renderSpecialScene(CDisplayList& list, CDisplayListScene* scene)
{
    const int kind = scene->kind;
    if (CMini3D::renderToTextureFlag)
        return;
    // The game made no texture for the kind (or names one it does not
    // have): the scene is not drawn.
    if (kind != kSceneDepth && !validRenderTexture(baseViewSceneTexture(kind)))
        return;
    if (kind == kSceneMotionBlur && !gUseMotionBlur)
        return;
    beginRenderRTTScene(list, scene);
    switch (kind) {
    case kSceneDepth:
        renderDepthScene(list, scene);
        break;
    case kSceneNormalDepth:
        renderNormalDepthScene(list, scene);
        break;
    case kSceneSSAO:
        renderSSAOScene(list, scene);
        break;
    case kSceneShadowMask:
        renderShadowMaskScene(list, scene);
        break;
    default:
        renderMotionBlurScene(list, scene);
        break;
    }
    endRenderRTTScene(list, scene);
    if (kind == kSceneNormalDepth)
        copyBaseViewRenderTexture(gGameBase->normalDepthTexture, gGameBase->normalDepthCopyTexture,
                                  kNormalDepthCopyBlend, false);
    else if (kind == kSceneShadowMask && gBlurShadowMask)
        copyBaseViewRenderTexture(gGameBase->shadowMaskBlurTexture, gGameBase->shadowMaskTexture,
                                  kShadowMaskBlurBlend, true);
}

void CBaseView::beginRenderRTTScene(CDisplayList&, CDisplayListScene* scene)
{
    switch (scene->kind) {
    case kSceneMirror:
        // The target texture belongs to the scene's gizmo; the scene opens
        // on the current target until the gizmos are built.
        CMini3D::beginScene();
        scene->camera.setToMini3D();
        return;
    case kSceneRenderToTexture:
        beginRenderGizmoScene(scene);
        return;
    case kSceneNormalDepth:
    case kSceneMotionBlur: {
        const int texture = baseViewSceneTexture(scene->kind);
        if (!validRenderTexture(texture))
            return;
        CMini3D::beginRenderToTexture(texture, 1);
        CMini3D::beginScene();
        scene->camera.setToMini3D();
        CMini3D::setWindow(0, 0, (float)gSpecialTextures.renderTextureSize[texture][0],
                           (float)gSpecialTextures.renderTextureSize[texture][1]);
        return;
    }
    case kSceneDepth:
    case kSceneSSAO:
    case kSceneShadowMask:
        return;
    default:
        gtfoSourceFile = "baseview";
        gtfoSourceLine = __LINE__;
        reallyGTFO("CBaseView::beginRenderRTTScene - Invalid Scene Type");
    }
}

void CBaseView::renderRTTScene(CDisplayList& list, CDisplayListScene* scene)
{
    g_bInvertCullMode = false;
    renderLitScene(list, scene);
}

void CBaseView::endRenderRTTScene(CDisplayList&, CDisplayListScene* scene)
{
    if (scene->kind == kSceneMirror || scene->kind == kSceneRenderToTexture) {
        CMini3D::setCustomClipPlaneEnable(0, false);
        CMini3D::setCullMode(0);
    }
    CMini3D::endScene();
    // Depth, SSAO and shadow-mask scenes open no target here; a derived
    // view's hook may have opened one.
    if (CMini3D::renderToTextureFlag)
        CMini3D::endRenderToTexture();
    if (scene->kind == kSceneRenderToTexture)
        endRenderGizmoScene();
}

void CBaseView::renderDepthScene(CDisplayList& list, CDisplayListScene* scene)
{
    SMini3DSavedStates saved;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::clear(6);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::blendFlag = 0;
    CMini3D::fogFlag = 0;

    // Camera space without the zoom, projected with the scene's range.
    const float n = scene->camera.nearZ, f = scene->camera.farZ;
    const float depth = f != n ? f / (f - n) : 1.0f;
    const float projection[16] = {CMini3D::zoomX, 0, 0, 0, 0, CMini3D::zoomY, 0, 0, 0, 0, depth, 1, 0, 0, -n * depth,
                                  0};
    CMini3D::setWorldToLightMatrix(&CMini3D::vptr->scaled[0][0], projection, kDepthNear, kDepthFar);

    SDisplayListCallbackInfo info;
    resetBaseViewInfo(info, list, this, scene, kPassDepth);
    info.context.spareWords[0] = kDepthBlend;
    info.clipVolume = &list.visibleClipVolume;

    // The far distance everywhere the nodes do not cover.
    const int polyFlag = CMini3D::polyFlag, blend = CMini3D::blendFlag, mtb = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setARGB(1.0f, f, f, f);
    CMini3D::polyFlag = 0;
    CMini3D::blendFlag = 0;
    CMini3D::selectWhiteSelfIlluminatedMaterial();
    SD3DTLVertex quad[4];
    fillBaseViewQuad(quad, 0, 0, CMini3D::winX2 - CMini3D::winX1, CMini3D::winY2 - CMini3D::winY1);
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(quad, 4, kIndices, 2);
    CMini3D::setARGB(1.0f, 1.0f, 1.0f, 1.0f);
    CMini3D::polyFlag = polyFlag;
    CMini3D::blendFlag = blend;
    CMini3D::setMultiTextureBlend(mtb);

    CMini3D::setMultiTextureBlend(kDepthDrawBlend);
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 0xC0;
    if (gUseSSAO || gUseSoftParticles || gPostProcessFx->enableDOF) {
        for (int i = 0; i < scene->entryCount; ++i) {
            CDisplayListNode* node = scene->sortedList[i].node;
            if (node->flags & kNodeOpaque)
                drawNode(info, node);
        }
    }
    saved.restore();
}

void CBaseView::beginRenderDistortionScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderDistortionScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::endRenderDistortionScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderNormalDepthScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderSSAOScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderShadowMaskScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderMotionBlurScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderShadowMapDebug2d(CDisplayList&) {}
void CBaseView::renderRenderTextureToScreen(CDisplayList&) {}

// ---- The main scene's brackets ---------------------------------------------------

void CBaseView::beginRenderMainScene(CDisplayList& list, CDisplayListScene* scene)
{
    CMini3D::beginScene();
    scene->camera.setToMini3D();
    if (list.renderOptions.postProcessing)
        gPostProcessFx->beginMainScene();
}

void CBaseView::renderMainScene(CDisplayList& list, CDisplayListScene* scene)
{
    renderLitScene(list, scene);
}

void CBaseView::endRenderMainScene(CDisplayList& list, CDisplayListScene*)
{
    if (list.renderOptions.postProcessing)
        gPostProcessFx->endMainScene();
}
