// The base view's set-up: camera, scenes, clip volumes, the active light
// list, and the cull and sort of each scene's nodes.
#include "engine/render/base_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/entity/actorbase.h"
#include "engine/game/gamebase.h"
#include "engine/math/box3d.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/texture.h"

// Switch          initial  use
// g_bLateDraw     false    only the main scene and late-draw nodes render
// gUseSSAO        false    cleared around render-to-texture scenes
// gUseSoftParticles true   one switch of the depth scene
// gBlurShadowMask false    shadow-mask blur copy
// gMirrorDetail   1        0: render-to-texture scenes without actors and
//                          without the transparent pass
// gRenderActors, gRenderTransparentPass  true
// gRenderActorShadows true projected node shadows are drawn
// gDebugShadowMapsEnable false  shows the node shadow texture
// gZoomHack       1.0      zoom factor of the camera
// gRenderCollisionGeometry false, gRenderEffects true
bool g_bLateDraw = false;
bool gUseSSAO = false;
bool gUseSoftParticles = true;
bool gBlurShadowMask = false;
int gMirrorDetail = 1;
bool gRenderActors = true;
bool gRenderTransparentPass = true;
bool gRenderActorShadows = true;
bool gDebugShadowMapsEnable = false;
float kPixelCenterOffset = 0.0f;
float gZoomHack = 1.0f;
bool gRenderCollisionGeometry = false;
bool gRenderEffects = true;

CDisplayListNode** shadowNodeList = nullptr;
int shadowNodeCount = 0;

SBaseViewHooks gBaseViewHooks;

textureStruct CBaseView::shadowFalloffTexture;

namespace {

// The box that every axis spans when portal culling is off.
constexpr float kOpenWorldExtent = 32767.0f;
// The far distance of the main camera.
constexpr float kMinFar = 2048.0f;

// The node's local coordinates of a world point.
CVector toNodeAxes(const CDisplayListNode& node, const CVector& world)
{
    const CVector d = world - node.centre;
    const CMatrix& m = node.orientation;
    return CVector(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                   d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                   d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
}

float sortDistance(const CDisplayListNode& node, const SSceneCamera& camera)
{
    if (node.flags & kNodeSortByDepth) {
        float d = (node.centre - camera.position) * camera.forward();
        if (node.sortType == 1)
            d -= node.radius;
        else if (node.sortType == 3)
            d += node.radius;
        return d;
    }
    const CVector l = toNodeAxes(node, camera.position);
    const CVector& h = node.halfExtents;
    if (node.sortType == 3) {
        // The farthest corner lies on the far side of every axis.
        const CVector far(std::fabs(l.x) + h.x, std::fabs(l.y) + h.y, std::fabs(l.z) + h.z);
        return far.length();
    }
    if (node.sortType == 2)
        return l.length();
    const CVector outside(std::max(0.0f, std::fabs(l.x) - h.x), std::max(0.0f, std::fabs(l.y) - h.y),
                          std::max(0.0f, std::fabs(l.z) - h.z));
    return outside.length();
}

void appendEntry(CDisplayListScene* scene, CDisplayListNode* node, float key)
{
    if (scene->entryCount >= CDisplayListScene::kMaxEntries)
        return;
    scene->nodeList[scene->entryCount] = node;
    scene->sortedList[scene->entryCount].node = node;
    scene->sortedList[scene->entryCount].key = key;
    ++scene->entryCount;
}

}  // namespace

// ---- Life and simple state -------------------------------------------------

CBaseView::CBaseView()
{
    renderOptions.setDefaults();
    reset();
}

CBaseView::~CBaseView() {}

void CBaseView::reset()
{
    position = CVector(0, 0, 0);
    previousPosition = CVector(0, 0, 0);
    orientation = kZeroEulerAngles;
    previousOrientation = kZeroEulerAngles;
    focalLength = 28.0f;
    windowX1 = windowY1 = windowX2 = windowY2 = 0.0f;
    zoomMethod = 0;
    // The level set's cheap-shadow switch is not reachable from here yet.
    cheapShadows = 0;
    visibilityPosition = CVector(0, 0, 0);
    cameraRoom = -1;
    visibleRoomCount = 0;
    for (SRenderStats& s : renderStats)
        s.reset();
}

void CBaseView::reset(CActor*)
{
    reset();
}

void CBaseView::updateHistory()
{
    previousPosition = position;
    previousOrientation = orientation;
}

float CBaseView::getNearClip()
{
    return 0.25f;
}

void CBaseView::applyStreamingCinemat(const CVector& newPosition, const CEulerAngles& angles)
{
    updateHistory();
    position = newPosition;
    visibilityPosition = newPosition;
    orientation = angles;
}

float CBaseView::getLetterboxDesiredAspectRatio()
{
    return 1.7777778f;
}

int CBaseView::getLetterboxBorderThickness()
{
    const float aspect = CMini3D::getPixelAspectRatio();
    const float border =
        ((windowY2 - windowY1) - aspect * (windowX2 - windowX1) / getLetterboxDesiredAspectRatio()) / 2.0f;
    return border > 0.0f ? int(border) : 0;
}

void CBaseView::setWindow(float x1, float y1, float x2, float y2)
{
    windowX1 = x1;
    windowY1 = y1;
    windowX2 = x2;
    windowY2 = y2;
}

bool CBaseView::cache(CStrList& errors, CStrList& warnings)
{
    shadowFalloffTexture.setName("lights\\slow_spot_falloff.tga");
    FastString error;
    if (CMini3D::cacheTexture(&shadowFalloffTexture, error, warnings))
        return true;
    errors.add(error);
    return false;
}

// ---- Set-up ------------------------------------------------------------------

void CBaseView::createDisplayList(CDisplayList& list)
{
    list.reset();
    setupViewSettings(list);
    computeVisibility(list);
    addToDisplayList(list);
}

void CBaseView::setupViewSettings(CDisplayList& list)
{
    list.view = this;
    CMini3D::setWindow(windowX1, windowY1, windowX2, windowY2);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoom(focalLength * 0.05555556f * gZoomHack, EZoomMethod(zoomMethod));
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Without a level set's bounds the far plane is the least one.
    const float farZ = kMinFar;
    CMini3D::setNearFarClippingPlane(getNearClip(), farZ);

    list.renderOptions = renderOptions;
    list.renderOptions.setLightingMode(renderOptions.lightingMode);
    if (gRenderCollisionGeometry)
        list.renderOptions.collisionGeometry = 1;

    list.sceneCount = 0;
    CDisplayListScene* main = list.addScene();
    main->camera.setFromMini3D();
    main->view = this;
}

void CBaseView::computeVisibility(CDisplayList& list)
{
    list.scenes[0].kind = kSceneMain;
    setupRTTScenes(list);
    computeRTTSceneVisibility(list);
    computeVisibleVolume(list);
    computeVisibleLightList(list);
    setupShadowMapScenes(list);
    computeMasterClipVolume(list);
    computeShadowSceneVisibility(list);
    setupDistortionScene(list);
    computeDistortionVolume(list);
    computeDistortionSceneVisibility(list);
}

void CBaseView::setupRTTScenes(CDisplayList& list)
{
    // The render-to-texture gizmo managers add their scenes here.
    list.rttSceneCount = 0;
}

void CBaseView::computeRTTSceneVisibility(CDisplayList&) {}

void CBaseView::computeVisibleVolume(CDisplayList& list)
{
    const CBoundingBox3D box(CVector(-kOpenWorldExtent, -kOpenWorldExtent, -kOpenWorldExtent),
                             CVector(kOpenWorldExtent, kOpenWorldExtent, kOpenWorldExtent));
    list.visibleClipVolume.setToBox(box);
}

void CBaseView::computeVisibleLightList(CDisplayList& list)
{
    list.activeLightCount = 0;
    if (gDynamicLightQueue) {
        for (int i = 0; i < gDynamicLightQueue->count && i < CDynamicLightQueue::kMaxLights; ++i)
            checkAddVisibleLight(list, gDynamicLightQueue->lights[i]);
    }
}

void CBaseView::checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo& light)
{
    if (list.activeLightCount >= CDisplayList::kMaxActiveLights)
        return;
    if (!light.lightSetFlag && !light.lightActorFlag)
        return;
    if (list.renderOptions.lightSkip && light.skipSwitch1 && light.skipSwitch2)
        return;
    if ((light.cheapShadow || light.simpleLight) && !list.checkBox(light.boundingBox, kNodeOpaque))
        return;
    const int c = list.visibleClipVolume.classifyBox(light.boundingBox);
    if (c == -1)
        return;
    CActiveLightInfo& active = list.activeLights[list.activeLightCount];
    static_cast<CBasicLightInfo&>(active) = light;
    if (light.lightType == 6 || light.lightType == 7 || light.lightType == 8)
        list.listFlags |= 1;
    active.precomputeStuff();
    active.computeWorldToLightMatrix(nullptr);
    active.shadowSlot = -1;
    if (c == 1 && !light.cheapShadow && !light.simpleLight)
        active.getWorldSpaceClipVolume(&active.litVolume);
    else
        active.litVolume.setToBox(active.boundingBox);
    active.casterVolume = active.litVolume;
    ++list.activeLightCount;
}

void CBaseView::computeMasterClipVolume(CDisplayList& list)
{
    list.masterClipVolume = list.visibleClipVolume;
}

void CBaseView::setupShadowMapScenes(CDisplayList& list)
{
    CDisplayListScene* scene = list.addScene();
    if (!scene)
        return;
    scene->kind = kSceneShadowMap;
    scene->light = &list.sunLight;
    scene->view = this;
    scene->camera.setFromMini3D();
}

void CBaseView::computeShadowSceneVisibility(CDisplayList&) {}

void CBaseView::setupDistortionScene(CDisplayList& list)
{
    CDisplayListScene* scene = list.addScene();
    if (!scene)
        return;
    scene->kind = kSceneDistortion;
    scene->view = list.scenes[0].view;
    scene->camera = list.scenes[0].camera;
}

void CBaseView::computeDistortionVolume(CDisplayList&) {}

void CBaseView::computeDistortionSceneVisibility(CDisplayList&) {}

void CBaseView::addToDisplayList(CDisplayList& list)
{
    if (gRenderEffects && gBaseViewHooks.fxAddToDisplayList)
        gBaseViewHooks.fxAddToDisplayList(list);
}

void CBaseView::addDebugToDisplayList(CDisplayList& list)
{
    if (gBaseViewHooks.fxAddDebugToDisplayList)
        gBaseViewHooks.fxAddDebugToDisplayList(list);
    if (gGameBase && gGameBase->debugPhysicsShapes && gBaseViewHooks.addPhysicsDebug)
        gBaseViewHooks.addPhysicsDebug(list);
    if (gGameBase && gGameBase->debugActorNames)
        gGameBase->addDebugActorName3DToDisplayList(list);
}

// ---- Scene order, cull and sort --------------------------------------------

void CBaseView::computeSceneRenderList(CDisplayList& list)
{
    int n = 0;
    const int last = list.sceneCount - 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = last - 1; i >= 0; --i) {
            const bool lit = list.scenes[i].light != nullptr;
            if (lit == (pass == 1))
                list.renderOrder[n++] = &list.scenes[i];
        }
    }
    if (last >= 0)
        list.renderOrder[n++] = &list.scenes[last];
}

int CBaseView::displayListSortFunc(const void* a, const void* b)
{
    const float ka = static_cast<const SDisplayListSortEntry*>(a)->key;
    const float kb = static_cast<const SDisplayListSortEntry*>(b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

float CBaseView::computeSortKey(const CDisplayListNode& node, const SSceneCamera& camera)
{
    float d = sortDistance(node, camera);
    if (node.sortType != 0)
        d += node.actorSortBias;
    const float key = node.sortBias + std::max(camera.farZ - d, 1.0f);
    return (node.flags & kNodeTransparent) ? key : -key;
}

void CBaseView::cullAndSortSceneDisplayLists(CDisplayList& list)
{
    CDisplayListNode** nodes = new CDisplayListNode*[list.nodeCount > 0 ? list.nodeCount : 1];
    int count = 0;
    for (int i = 0; i < list.nodeCount; ++i) {
        if (list.nodes[i].flags & (kNodeShadowCaster | kNodeCheapShadow))
            nodes[count++] = &list.nodes[i];
    }
    shadowNodeList = nodes;
    shadowNodeCount = count;
    for (int i = 0; i < list.sceneCount; ++i)
        cullAndSortOneSceneDisplayList(list, &list.scenes[i]);
    delete[] nodes;
    shadowNodeList = nullptr;
    shadowNodeCount = 0;
}

void CBaseView::cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene* scene)
{
    if (scene->cullAndSortOverride) {
        scene->cullAndSortOverride(list, scene);
        return;
    }
    scene->entryCount = 0;
    const bool culling = list.renderOptions.portalCulling != 0;
    const int kind = scene->kind;

    if (kind == kSceneDistortion) {
        for (int i = 0; i < list.nodeCount; ++i) {
            CDisplayListNode* node = &list.nodes[i];
            if ((node->flags & uint32_t(kNodeDistortion)) && !(culling && scene->cullNodeFast(*node)))
                appendEntry(scene, node, 0.0f);
        }
        return;
    }
    if (kind == kSceneSSAO || kind == kSceneShadowMask)
        return;
    if (kind == kSceneNormalDepth || kind == kSceneMotionBlur) {
        const CDisplayListScene& main = list.scenes[0];
        for (int i = 0; i < main.entryCount; ++i) {
            if (main.sortedList[i].node->flags & kNodeOpaque)
                appendEntry(scene, main.sortedList[i].node, main.sortedList[i].key);
        }
        return;
    }
    if (scene->light) {
        const CBasicLightInfo& light = *scene->light;
        if (light.cheapShadow)
            return;
        for (int i = 0; i < shadowNodeCount; ++i) {
            CDisplayListNode* node = shadowNodeList[i];
            const bool levelGeometry = (node->flags & kNodeLevelGeometry) != 0;
            if (levelGeometry ? !light.castSetShadows : !light.castActorShadows)
                continue;
            if (!(culling && scene->cullNodeFast(*node)))
                appendEntry(scene, node, 0.0f);
        }
        return;
    }

    // Camera scenes. The outdoor-room test of the camera point comes with
    // the level set's room lookup.
    scene->skipPortalTest = 0;
    for (int i = 0; i < list.nodeCount; ++i) {
        CDisplayListNode* node = &list.nodes[i];
        if (!(node->flags & (kNodeOpaque | kNodeTransparent)) || (node->flags & uint32_t(kNodeDistortion)))
            continue;
        if (culling && scene->cullNode(*node))
            continue;
        appendEntry(scene, node, computeSortKey(*node, scene->camera));
    }
    std::qsort(scene->sortedList, size_t(scene->entryCount), sizeof(SDisplayListSortEntry), displayListSortFunc);
}
