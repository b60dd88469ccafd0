// The base view's render passes: scene dispatch, the lit opaque and
// transparent passes, wire frame, projected node shadows, blob shadows and
// the 2D overlay pass.
#include "engine/render/base_view.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "engine/core/heap.h"
#include "engine/entity/actorbase.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"
#include "engine/render/light_context.h"

namespace {

// The states a pass changes and puts back.
struct SSavedStates {
    unsigned int colour;
    int blend, fog, mtb, destBlend, srcBlend, lighting, polyFlag;

    SSavedStates()
        : colour(CMini3D::constantColorARGB), blend(CMini3D::blendFlag), fog(CMini3D::fogFlag), mtb(CMini3D::mtb),
          destBlend(CMini3D::destBlendFlag), srcBlend(CMini3D::srcBlend), lighting(CMini3D::useLighting),
          polyFlag(CMini3D::polyFlag)
    {
    }
    void restore() const
    {
        CMini3D::setMultiTextureBlend(mtb);
        CMini3D::setSrcBlend(srcBlend);
        CMini3D::setDestBlend(destBlend);
        CMini3D::blendFlag = blend;
        CMini3D::fogFlag = fog;
        CMini3D::setLightEnable(lighting);
        CMini3D::polyFlag = polyFlag;
        CMini3D::setARGB(colour);
    }
};

void resetInfo(SDisplayListCallbackInfo& info, CDisplayList& list, CBaseView* view, CDisplayListScene* scene,
               int pass)
{
    info.context.reset();
    info.context.renderMode = pass;
    info.node = nullptr;
    info.list = &list;
    info.view = view;
    info.scene = scene;
    info.clipVolume = nullptr;
}

}  // namespace

// ---- Dispatch ----------------------------------------------------------------

void CBaseView::renderDisplayList(CDisplayList& list)
{
    for (SRenderStats& s : renderStats)
        s.reset();
    computeSceneRenderList(list);
    cullAndSortSceneDisplayLists(list);
    renderScenes(list);
}

void CBaseView::renderScenes(CDisplayList& list)
{
    for (int i = 0; i < list.sceneCount; ++i)
        renderOneScene(list, list.renderOrder[i]);
}

void CBaseView::renderOneScene(CDisplayList& list, CDisplayListScene* scene)
{
    if (g_bLateDraw && scene->kind != kSceneMain)
        return;
    if (gBaseViewHooks.fxSetViewForProcess)
        gBaseViewHooks.fxSetViewForProcess(scene->camera.position, scene->camera.orientation.extractPBH());
    if (scene->renderOverride) {
        scene->renderOverride(list, scene);
        return;
    }
    if (scene->light) {
        CMini3D::beginScene();
        renderShadowSceneGen2(list, scene);
        return;
    }
    const int kind = scene->kind;
    if (kind == kSceneMirror || kind == kSceneRenderToTexture) {
        if (CMini3D::renderToTextureFlag)
            return;
        const bool ssao = gUseSSAO;
        gUseSSAO = false;
        beginRenderRTTScene(list, scene);
        if (gMirrorDetail == 0) {
            const bool actors = gRenderActors, transparent = gRenderTransparentPass;
            gRenderActors = gRenderTransparentPass = false;
            renderRTTScene(list, scene);
            gRenderActors = actors;
            gRenderTransparentPass = transparent;
        } else {
            renderRTTScene(list, scene);
        }
        endRenderRTTScene(list, scene);
        gUseSSAO = ssao;
        return;
    }
    if (kind >= kSceneDepth && kind <= kSceneMotionBlur) {
        // The game's special render textures come with the post-processing;
        // until then only the depth scene, which needs none, renders.
        if (CMini3D::renderToTextureFlag || kind != kSceneDepth)
            return;
        beginRenderRTTScene(list, scene);
        renderDepthScene(list, scene);
        endRenderRTTScene(list, scene);
        return;
    }
    if (kind == kSceneDistortion)
        return;
    beginRenderMainScene(list, scene);
    renderMainScene(list, scene);
    endRenderMainScene(list, scene);
}

void CBaseView::beginRenderRTTScene(CDisplayList&, CDisplayListScene* scene)
{
    switch (scene->kind) {
    case kSceneMirror:
    case kSceneRenderToTexture:
    case kSceneNormalDepth:
    case kSceneMotionBlur:
        // The target texture belongs to the scene's gizmo or the game's
        // special textures; the scene opens on the current target.
        CMini3D::beginScene();
        scene->camera.setToMini3D();
        return;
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
}

void CBaseView::renderDepthScene(CDisplayList& list, CDisplayListScene* scene)
{
    if (!gUseSSAO && !gUseSoftParticles)
        return;
    SSavedStates saved;
    SDisplayListCallbackInfo info;
    resetInfo(info, list, this, scene, kPassDepth);
    info.clipVolume = &list.visibleClipVolume;
    CMini3D::blendFlag = 0;
    CMini3D::fogFlag = 0;
    CMini3D::polyFlag = 0xC0;
    for (int i = 0; i < scene->entryCount; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        if (node->flags & kNodeOpaque)
            drawNode(info, node);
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

// ---- The lit main scene --------------------------------------------------------

void CBaseView::beginRenderMainScene(CDisplayList&, CDisplayListScene* scene)
{
    CMini3D::beginScene();
    scene->camera.setToMini3D();
}

void CBaseView::renderMainScene(CDisplayList& list, CDisplayListScene* scene)
{
    renderLitScene(list, scene);
}

void CBaseView::endRenderMainScene(CDisplayList&, CDisplayListScene*) {}

void CBaseView::renderLitScene(CDisplayList& list, CDisplayListScene* scene)
{
    renderLitSceneGen2(list, scene);
}

void CBaseView::drawNode(SDisplayListCallbackInfo& info, CDisplayListNode* node)
{
    const bool ownTransform = (node->flags & kNodeOwnTransform) != 0;
    const bool identity = (node->flags & kNodeIdentityTransform) != 0;
    if (!ownTransform) {
        if (identity)
            CMini3D::setOrigin(CVector(0, 0, 0));
        else
            CMini3D::setOriginAndInstance(node->position, node->orientation);
    }
    bool draw;
    if (info.scene && info.scene->kind == kSceneMirror)
        draw = !(node->flags & kNodeNotInMirror);
    else
        draw = g_bLateDraw == ((node->flags & kNodeLateDraw) != 0);
    if (draw && node->callback) {
        info.node = node;
        node->callback(&info);
    }
    if (!ownTransform && !identity)
        CMini3D::instanceRestore();
}

void CBaseView::setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& list)
{
    info.context.renderMode = kPassLit;
    CBasicLightInfo* sun = list.sunEnabled ? &list.sunLight : nullptr;
    info.context.light = sun;
    info.context.sunLight = sun;
    if (sun)
        sun->setRenderState();
    info.clipVolume = &list.visibleClipVolume;
    CMini3D::setMultiTextureBlend(info.context.multiTextureBlend[4]);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 1;
    if (list.renderOptions.halfOpacity) {
        CMini3D::setOpacity(0.5f);
        CMini3D::polyFlag = 0x40;
    } else {
        CMini3D::setOpacity(1.0f);
        CMini3D::polyFlag = 0xC0;
    }
}

void CBaseView::setupNodeGen2(SDisplayListCallbackInfo& info)
{
    CDisplayListNode* node = info.node;
    if (!node || (node->flags & kNodeLevelGeometry))
        return;
    SGen2SimpleLightContext context{};
    context.setupForNode(info);
    context.setRenderState(node->centre, (node->flags & kNodeLightingSwitch) != 0, node->lightingValue);
}

void CBaseView::renderLitEntries(CDisplayListScene* scene, SDisplayListCallbackInfo& info, bool transparent)
{
    for (int i = 0; i < scene->entryCount; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        const bool isTransparent = (node->flags & kNodeTransparent) != 0;
        if (isTransparent != transparent || (!transparent && !(node->flags & kNodeOpaque)))
            continue;
        const int lighting = CMini3D::useLighting;
        info.node = node;
        setupNodeGen2(info);
        CMini3D::setMultiTextureBlend(info.context.multiTextureBlend[4]);
        CMini3D::enableClipping();
        drawNode(info, node);
        CMini3D::enableClipping();
        CMini3D::setLightEnable(lighting);
    }
}

void CBaseView::renderLitSceneOpaqueGen2(CDisplayList& list, CDisplayListScene* scene, SDisplayListCallbackInfo& info)
{
    setupBasicGen2(info, list);
    renderLitEntries(scene, info, false);
}

void CBaseView::renderLitSceneTransparentGen2(CDisplayList& list, CDisplayListScene* scene,
                                              SDisplayListCallbackInfo& info)
{
    if (!gRenderTransparentPass)
        return;
    setupBasicGen2(info, list);
    renderLitEntries(scene, info, true);
}

void CBaseView::renderLitSceneGen2(CDisplayList& list, CDisplayListScene* scene)
{
    SSavedStates saved;
    SDisplayListCallbackInfo info;
    resetInfo(info, list, this, scene, kPassLit);
    info.context.mirrorGizmo = scene->mirrorGizmo;
    if (list.renderOptions.halfOpacity) {
        CMini3D::setOpacity(0.5f);
        CMini3D::blendFlag = 1;
    }
    if (list.sunEnabled)
        info.context.sunLight = &list.sunLight;
    info.context.setRenderOptions(list.renderOptions);
    info.context.applyBasicLightingState();
    renderLitSceneOpaqueGen2(list, scene, info);
    renderLitSceneTransparentGen2(list, scene, info);
    CMini3D::polyFlag = 0xC0;
    saved.restore();
}

void CBaseView::renderWireFrameScene(CDisplayList& list, CDisplayListScene* scene)
{
    SSavedStates saved;
    SDisplayListCallbackInfo info;
    resetInfo(info, list, this, scene, kPassOverlay);
    info.clipVolume = &list.visibleClipVolume;
    info.context.options.lightingMode = 2;
    CMini3D::setFillMode(1);
    CMini3D::setARGB(0xFFFFFFFFu);
    for (int i = 0; i < scene->entryCount; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        if (!(node->flags & (kNodeOpaque | kNodeTransparent)))
            continue;
        CMini3D::selectWhiteSelfIlluminatedMaterial();
        drawNode(info, node);
    }
    CMini3D::setFillMode(2);
    saved.restore();
}

// ---- Shadows -----------------------------------------------------------------

int CBaseView::nodeShadowGrey(const CDisplayListNode& node, const CVector& cameraPosition)
{
    const float d = (node.centre - cameraPosition).length() - node.radius;
    if (d > kShadowFadeDistance)
        return -1;
    const float fade = 1.0f - d / kShadowFadeDistance;
    if (fade < 0.0f)
        return -1;
    // A camera inside a large node's sphere can push the level past one
    // colour byte; keep it in the byte so it cannot spill into the others.
    const int grey = int(255.0f * 0.6f * fade);
    return grey > 255 ? 255 : grey;
}

void CBaseView::renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene)
{
    CMini3D::endScene();
    SDisplayListCallbackInfo info;
    resetInfo(info, list, this, scene, kPassShadowCaster);
    for (int i = 0; i < scene->entryCount && gRenderActorShadows; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        if (node->flags & kNodeLevelGeometry)
            continue;
        info.node = node;
        if (node->flags & kNodeCheapShadow) {
            renderCheapShadowGen2(info);
            continue;
        }
        if (!(node->flags & kNodeShadowCaster))
            continue;
        SGen2SimpleLightContext context{};
        context.setupForShadowNode(info);
        if (context.count <= 0 || !context.lights[0])
            continue;
        // Only the strongest caster; the copy is reshaped around the node.
        CBasicLightInfo light;
        light = *context.lights[0];
        if (beginRenderNodeShadowGen2(light, info, &list.scenes[0])) {
            drawNode(info, node);
            endRenderNodeShadowGen2(info);
            CDisplayListScene* own = info.scene;
            info.scene = &list.scenes[0];
            renderNodeShadowOnSetGen2(light, info, &list.scenes[0]);
            info.scene = own;
        }
    }
    CMini3D::beginScene();
}

bool CBaseView::beginRenderNodeShadowGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* scene)
{
    CDisplayListNode* node = info.node;
    scene->camera.setToMini3D();
    CMini3D::setOrigin(CVector(0, 0, 0));
    const int grey = nodeShadowGrey(*node, scene->camera.position);
    if (grey < 0)
        return false;
    const float r = node->radius;
    if (light.lightType == 2) {
        const CVector forward = light.orientation.getBodyZAxisInInertialSpace();
        light.position = node->centre - forward * r;
        light.nearClip = 0.0f;
        light.size = CVector(2.0f * r, 2.0f * r, 4.0f * r);
        light.computeWorldToLightMatrix(nullptr);
    } else if (light.lightType == 1) {
        const CVector delta = node->centre - light.position;
        const float distance = delta.length();
        if (distance <= 0.0f || r <= 0.0f)
            return false;
        light.angles = delta2Orient(delta);
        light.nearClip = distance;
        light.lightType = 0;
        light.focalLength = 18.0f * distance / r;
        light.deriveSize();
        light.computeWorldToLightMatrix(nullptr);
    }
    if (!light.isVisible() && strcasecmp(light.name, "moon") != 0)
        return false;
    CMini3D::setDefaultMaterialStates();
    CMini3D::beginRenderToTexture(0, 0);
    CMini3D::beginScene();
    CMini3D::disableClipping();
    CMini3D::setDestBlend(0);
    CMini3D::selectWhiteTexture(0);
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(0xFF000000u);
    CMini3D::clear(1);
    CMini3D::setARGB(0xFF000000u | (unsigned(grey) << 16) | (unsigned(grey) << 8) | unsigned(grey));
    CMini3D::setLightEnable(0);
    CMini3D::polyFlag = 0;
    light.setMini3dCamera(*info.list);
    if (CMini3D::projectionMode == 1)
        CMini3D::setZoom(r);
    return true;
}

void CBaseView::endRenderNodeShadowGen2(SDisplayListCallbackInfo&)
{
    CMini3D::enableClipping();
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::setMultiTextureBlend(0);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setLightEnable(1);
    CMini3D::setProjectionMode(0);
}

void CBaseView::renderNodeShadowOnSetGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* scene)
{
    SSavedStates saved;
    CMini3D::beginScene();
    scene->camera.setToMini3D();
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setDefaultMaterialStates();
    CMini3D::setLightEnable(0);
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(2);
    CMini3D::setDestBlend(3);
    light.setRenderState();
    CMini3D::polyFlag = 0xC0;
    CMini3D::setMultiTextureBlend(1);
    // The receivers: shadow-receiving opaque nodes inside the light's box.
    SDisplayListCallbackInfo receivers;
    resetInfo(receivers, *info.list, info.view, info.scene, kPassOverlay);
    for (int i = 0; i < scene->entryCount; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        const uint32_t need = kNodeOpaque | kNodeShadowReceiver;
        if ((node->flags & need) != need || (node->flags & kNodeLevelGeometry) || node == info.node)
            continue;
        if (CMini3D::setClipping(light.boundingBox.min, light.boundingBox.max))
            drawNode(receivers, node);
    }
    CMini3D::endScene();
    saved.restore();
}

void CBaseView::renderCheapShadowGen2(SDisplayListCallbackInfo& info)
{
    CDisplayListNode* node = info.node;
    if (node->radius <= 0.0f)
        return;
    SSavedStates saved;
    CMini3D::setDefaultMaterialStates();
    CMini3D::fogFlag = 0;
    CMini3D::setLightEnable(0);
    CMini3D::blendFlag = 1;
    const CVector projector = node->centre + CVector(0, 10.0f, 0);
    const float s = 5.6f * 4.0f / node->radius;
    CMini3D::setDestBlend(3);
    CMini3D::setSrcBlend(2);
    CMini3D::setARGB(0x3FFFFFFFu);
    CMini3D::setOmniLight(projector, 5.0f, 0x3FFFFFFFu);
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Light space: (s dx, s dz, -dy) of d = p - P.
    float w[16] = {s, 0, 0, 0, 0, 0, -1, 0, 0, s, 0, 0, 0, 0, 0, 1};
    w[12] = -s * projector.x;
    w[13] = -s * projector.z;
    w[14] = projector.y;
    CMini3D::setWorldToLightMatrix(w, nullptr, 7.0f, 20.0f);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setMultiTextureBlend(1);
    saved.restore();
}

// ---- 2D ----------------------------------------------------------------------

int CBaseView::node2DCompareByLayerThenStable(const void* a, const void* b)
{
    const SDisplayList2DNode* na = *static_cast<SDisplayList2DNode* const*>(a);
    const SDisplayList2DNode* nb = *static_cast<SDisplayList2DNode* const*>(b);
    if (na->layer != nb->layer)
        return na->layer < nb->layer ? -1 : 1;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

void CBaseView::renderDisplayList2D(CDisplayList& list)
{
    if (list.node2DCount <= 0)
        return;
    SDisplayList2DNode* order[CDisplayList::kMax2DNodes];
    const int count = list.node2DCount < CDisplayList::kMax2DNodes ? list.node2DCount : CDisplayList::kMax2DNodes;
    for (int i = 0; i < count; ++i)
        order[i] = &list.nodes2D[i];
    std::qsort(order, size_t(count), sizeof order[0], node2DCompareByLayerThenStable);
    SDisplayListCallbackInfo2D info;
    info.list = &list;
    info.view = this;
    for (int i = 0; i < count; ++i) {
        info.node = order[i];
        if (order[i]->callback)
            order[i]->callback(&info);
    }
}
