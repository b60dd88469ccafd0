// The base view's set-up: camera, scenes, clip volumes, the active light
// list, and the cull and sort of each scene's nodes.
#include "engine/render/base_view.h"
#include "engine/render/mirror_gizmo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/actorbase.h"
#include "engine/game/gamebase.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_context_world.h"
#include "engine/render/texture.h"
#include "engine/render/rtt_gizmo.h"
#include "engine/render/video_to_texture_gizmo.h"
#include "engine/render/view_world.h"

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
// gRenderLatePass true     the late-draw pass runs after the scenes
// gRenderSetShadows true   level geometry casts into the lights' shadows
// gUseMotionBlur  false    motion-blur scenes render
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
bool gRenderLatePass = true;
bool gRenderSetShadows = true;
bool gUseMotionBlur = false;

// Shadow casters of the list being sorted. The array belongs to cullAndSortSceneDisplayLists and
// is valid only while that function runs; outside it the pointer is null and the count 0.
CDisplayListNode** shadowNodeList = nullptr;
int shadowNodeCount = 0;

SBaseViewHooks gBaseViewHooks;
// World functions are reached through this table, and a missing one means no world. Several
// methods test one pointer and then call others of the table, so the visibility hooks must be
// filled together.
SViewWorldHooks gViewWorldHooks;

// Shared by all views; cache() gives it its name and loads it.
textureStruct CBaseView::shadowFalloffTexture;

namespace {

// The box that every axis spans when portal culling is off.
constexpr float kOpenWorldExtent = 32767.0f;
// The far distance of the main camera lies within these.
constexpr float kMinFar = 2048.0f;
constexpr float kMaxFar = 128000.0f;
// Set lights the per-room walk takes each once.
constexpr int kMaxSetLights = 2000;
// Rooms of a light's box that decide whether a scene sees the light.
constexpr int kLightRoomProbe = 5;
// The cheap-shadow light stands this far ahead of the view and above the
// ground ahead, and its box is this wide, high and deep.
constexpr float kCheapShadowReach = 256.0f;
constexpr float kCheapShadowSize = 512.0f;

// The level set's box (a zero box without a world).
CBoundingBox3D setBoundingBox()
{
    CBoundingBox3D box(CVector(0, 0, 0), CVector(0, 0, 0));
    if (gViewWorldHooks.getBoundingBox)
        gViewWorldHooks.getBoundingBox(&box);
    return box;
}

// Stands in for the set's bounds when there is nothing to limit the view by: each axis runs from
// -32767 to 32767.
CBoundingBox3D openBox()
{
    return CBoundingBox3D(CVector(-kOpenWorldExtent, -kOpenWorldExtent, -kOpenWorldExtent),
                          CVector(kOpenWorldExtent, kOpenWorldExtent, kOpenWorldExtent));
}

// The set's box, or the open box while the set has no extent (none is
// loaded).
CBoundingBox3D setBoundsOrOpen()
{
    const CBoundingBox3D set = setBoundingBox();
    // The comparisons are strict, so the zero box returned without a world fails them, as does a
    // set that is flat on one axis.
    if (set.min.x < set.max.x && set.min.y < set.max.y && set.min.z < set.max.z)
        return set;
    return openBox();
}

// The scene's visible room list (none without a world).
int sceneVisibleRooms(const CDisplayListScene& scene, const int** rooms)
{
    *rooms = nullptr;
    if (!scene.visibility || !gViewWorldHooks.getVisibleRooms)
        return 0;
    return gViewWorldHooks.getVisibleRooms(scene.visibility, rooms);
}

bool isRoomOutdoor(int room)
{
    // A negative room, meaning none was found, and a missing hook both count as indoors.
    return room >= 0 && gLightContextWorldHooks.isRoomOutdoor && gLightContextWorldHooks.isRoomOutdoor(room);
}

// Looks at the scenes present at the time of the call, so it must run after their visibility is
// computed. With no visible rooms the answer is false and the sun stays off.
bool anySceneSeesOutdoorRoom(const CDisplayList& list)
{
    for (int i = 0; i < list.sceneCount; ++i) {
        const int* rooms = nullptr;
        const int count = sceneVisibleRooms(list.scenes[i], &rooms);
        for (int r = 0; r < count; ++r)
            if (isRoomOutdoor(rooms[r]))
                return true;
    }
    return false;
}

// The scene's visibility camera is the renderer's camera too.
void takeCameraFromMini3D(CDisplayListScene* scene)
{
    if (scene->visibility && gViewWorldHooks.setCameraFromMini3D)
        gViewWorldHooks.setCameraFromMini3D(scene->visibility);
}

// A parallel light straight down on a patch ahead of the view: the blob
// shadows of sets that enable cheap shadows.
void buildCheapShadowLight(CBasicLightInfo& light, const CVector& viewPosition, const CEulerAngles& viewAngles)
{
    // Static because the light is given its address, which must stay valid after this function
    // returns.
    static textureStruct white;
    CMini3D::getWhiteTexture(&white);
    light.setDefaults();
    std::memset(light.name, 0, sizeof light.name);
    std::strcpy(light.name, "rocks_cheap_shadow");
    light.lightType = eLightType_Parallel;
    light.colour = 0xFF000000u;
    CMatrix facing;
    facing.genMatrix(viewAngles);
    // The third column of the view's matrix is its forward direction.
    const CVector forward(facing.m[0][2], facing.m[1][2], facing.m[2][2]);
    const CVector ahead = viewPosition + forward * kCheapShadowReach;
    // Rounding moves the light in whole units. A view at (0, 64, 0) with forward (1, 0, 0) puts
    // the point ahead at (256, 64, 0) and the light at (256, 320, 0).
    light.position = CVector(std::round(ahead.x), std::round(ahead.y) + kCheapShadowReach, std::round(ahead.z));
    light.angles = delta2Orient(CVector(0, -1, 0));
    light.orientation.genMatrix(light.angles);
    light.size = CVector(kCheapShadowSize, kCheapShadowSize, kCheapShadowSize);
    light.intensity = 1.0f;
    light.lightSetFlag = 1;
    light.lightActorFlag = 1;
    light.castActorShadows = 1;
    light.castSetShadows = 0;
    // A temporary light: the skip switches of set lights stay off, or the
    // normal lighting mode's light skip would drop it.
    light.skipSwitch1 = light.skipSwitch2 = 0;
    light.setGoboTexturePtr(&white);
    light.setFalloffTexturePtr(&white);
    light.cheapShadow = 1;
    light.shadowOwner = 0;
    // Comes last because it works from the fields set above.
    light.precomputeStuff();
}

// The node's local coordinates of a world point.
CVector toNodeAxes(const CDisplayListNode& node, const CVector& world)
{
    // Multiplies by the transposed orientation, which is the inverse for a pure rotation. Each
    // result component is the offset's projection on one of the node's axes, the columns of the
    // matrix.
    const CVector d = world - node.centre;
    const CMatrix& m = node.orientation;
    return CVector(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                   d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                   d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
}

// Distance by which a node is ordered, as depth along the view or as true distance to its box.
// Sort type 3 takes the far side; type 2 takes the centre; the remaining case for boxes takes the
// nearest point.
float sortDistance(const CDisplayListNode& node, const SSceneCamera& camera)
{
    if (node.flags & kNodeSortByDepth) {
        // Depth of the centre along the camera's forward axis. With depth 100 and radius 10, type
        // 1 gives 90, type 3 gives 110 and the others 100.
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
    // Zero on an axis where the camera lies within the box, so a camera inside gets distance 0.
    // For a local position (30, 0, 0) and half extents of 10 this gives 20, while the centre gives
    // 30 and the farthest corner about 42.4.
    const CVector outside(std::max(0.0f, std::fabs(l.x) - h.x), std::max(0.0f, std::fabs(l.y) - h.y),
                          std::max(0.0f, std::fabs(l.z) - h.z));
    return outside.length();
}

void appendEntry(CDisplayListScene* scene, CDisplayListNode* node, float key)
{
    // A full scene drops further nodes, so the order in which nodes are offered decides which ones
    // are kept.
    if (scene->entryCount >= CDisplayListScene::kMaxEntries)
        return;
    // The node goes into both lists. Sorting later reorders sortedList alone, and nodeList keeps
    // the order of appending.
    scene->nodeList[scene->entryCount] = node;
    scene->sortedList[scene->entryCount].node = node;
    scene->sortedList[scene->entryCount].key = key;
    ++scene->entryCount;
}

}  // namespace

// ---- Life and simple state -------------------------------------------------

CBaseView::CBaseView()
{
    // Set here and not in reset(), so a later reset keeps the render options that were chosen for
    // the view.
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
    // Taken from the set at the time of the reset. computeVisibleLightList asks the hook itself
    // and does not read this field.
    cheapShadows = gViewWorldHooks.getCheapShadows && gViewWorldHooks.getCheapShadows() ? 1 : 0;
    visibilityPosition = CVector(0, 0, 0);
    cameraRoom = -1;
    visibleRoomCount = 0;
    for (SRenderStats& s : renderStats)
        s.reset();
}

// The actor is ignored; this base version resets the same state as the plain one.
void CBaseView::reset(CActor*)
{
    reset();
}

// Must run before the new position and orientation are written, or the previous values would equal
// the current ones.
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
    // Moved with the camera, since computeVisibility starts the room search from this point and
    // not from position.
    visibilityPosition = newPosition;
    orientation = angles;
}

float CBaseView::getLetterboxDesiredAspectRatio()
{
    return 1.7777778f;
}

int CBaseView::getLetterboxBorderThickness()
{
    // Half of the height left over by a 16:9 picture. A 640 by 480 window with a pixel aspect of 1
    // gives 640 / 1.7777778 = 360, so (480 - 360) / 2 = 60 for each border. A window that is
    // already wide enough gives a negative value, which becomes 0.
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

// Returns false and adds the text to errors when the texture cannot be loaded; warnings are passed
// on for the loader to fill.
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
    // CMini3D holds the current camera as shared state. It has to be complete before setFromMini3D
    // copies it into the main scene below.
    CMini3D::setWindow(windowX1, windowY1, windowX2, windowY2);
    CMini3D::setProjectionMode(0);
    // The factor is 1/18, so the default focal length of 28 gives a zoom of about 1.556 while
    // gZoomHack is 1.
    CMini3D::setZoom(focalLength * 0.05555556f * gZoomHack, EZoomMethod(zoomMethod));
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setNearFarClippingPlane(getNearClip(), getSetFarDistance());

    list.renderOptions = renderOptions;
    list.renderOptions.setLightingMode(renderOptions.lightingMode);
    // Changes the list's copy, leaving the view's own options as they were.
    if (gRenderCollisionGeometry)
        list.renderOptions.collisionGeometry = 1;

    // Makes the main scene number 0, the index by which the visibility and sorting methods find
    // it.
    list.sceneCount = 0;
    CDisplayListScene* main = list.addScene();
    main->camera.setFromMini3D();
    takeCameraFromMini3D(main);
    main->view = this;
}

float CBaseView::getSetFarDistance()
{
    const CBoundingBox3D box = setBoundingBox();
    // The diagonal of the set's box, so a camera inside the box can reach its farthest corner.
    // Without a world the diagonal is 0 and kMinFar applies.
    float farZ = (box.max - box.min).length();
    farZ = std::min(std::max(farZ, kMinFar), kMaxFar);
    if (gViewWorldHooks.isFogOn && gViewWorldHooks.getFog && gViewWorldHooks.isFogOn()) {
        int red, green, blue;
        float start, end, maximum;
        gViewWorldHooks.getFog(&red, &green, &blue, &start, &end, &maximum);
        // Only fog that becomes fully opaque may shorten the view, since nothing shows behind its
        // end. This follows the clamp, so the result can fall below kMinFar: a diagonal of 5000
        // with such fog ending at 1500 gives 1500.
        if (maximum >= 1.0f && end < farZ)
            farZ = end;
    }
    return farZ;
}

// Adds the remaining scenes and finds rooms, volumes and lights for each. The order matters: later
// scenes copy the main scene's visibility, the lights are tested against the rooms of the camera
// scenes, and the master volume needs the shadow scene's light. The distortion scene is added
// last, which computeSceneRenderList relies on.
void CBaseView::computeVisibility(CDisplayList& list)
{
    CDisplayListScene& main = list.scenes[0];
    main.kind = kSceneMain;
    CPortalVisibility* visibility = main.visibility;
    if (visibility && gViewWorldHooks.setVisPos) {
        gViewWorldHooks.setVisPos(visibility, visibilityPosition);
        gViewWorldHooks.setClipRegion2D(visibility, windowX1, windowY1, windowX2, windowY2);
        CConvexPolyhedron frustum;
        CClipVolume* volume = gViewWorldHooks.getVisibleVolume(visibility);
        // If no polyhedron can be made from the view frustum, the volume is left with no planes.
        if (gViewWorldHooks.get3DClipVolumeFromViewFrustum(visibility, &frustum))
            volume->setup(frustum);
        else
            volume->count = 0;
        // With portal culling off, the trivial computation replaces the walk through the portals.
        if (list.renderOptions.portalCulling)
            gViewWorldHooks.computeVisibility(visibility);
        else
            gViewWorldHooks.computeTrivialVisibility(visibility);
        gViewWorldHooks.copyToPortalGlobals(visibility);
    }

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

    for (int i = 0; i < list.sceneCount; ++i) {
        const CDisplayListScene& scene = list.scenes[i];
        // The light is tested first, so a scene with a light gets 4 whatever its kind. A room seen
        // by the main scene and by the sun's shadow scene is reported with 1 and then with 4.
        const uint8_t bit = scene.light                             ? 4
                            : (scene.mirrorGizmo || scene.rttGizmo) ? 2
                            : scene.kind == kSceneDistortion         ? 8
                                                                     : 1;
        const int* rooms = nullptr;
        const int count = sceneVisibleRooms(scene, &rooms);
        for (int r = 0; r < count; ++r)
            list.addRoomSceneBits(rooms[r], bit);
    }
}

void CBaseView::setupRTTScenes(CDisplayList& list)
{
    // Holds the sum of what the three managers added. They are used without a null test, so they
    // must exist before a list is built.
    list.rttSceneCount = 0;
    // Mirrors, then camera gizmos, then video screens.
    list.rttSceneCount += gMirrorGizmoManager->addScenesToDisplayList(list);
    list.rttSceneCount += gRTTGizmoManager->addScenesToDisplayList(list);
    list.rttSceneCount += gVideoToTextureGizmoManager->addScenesToDisplayList(list);
}

void CBaseView::computeRTTSceneVisibility(CDisplayList& list)
{
    // Starts after the main scene, whose visibility is already known. Gizmo scenes have cameras of
    // their own and search for themselves; the kinds from depth to motion blur take over the main
    // scene's result.
    for (int i = 1; i < list.sceneCount; ++i) {
        CDisplayListScene& scene = list.scenes[i];
        if (!scene.visibility || !gViewWorldHooks.computeVisibility)
            continue;
        if (scene.mirrorGizmo || scene.rttGizmo)
            gViewWorldHooks.computeVisibility(scene.visibility);
        else if (scene.kind >= kSceneDepth && scene.kind <= kSceneMotionBlur && list.scenes[0].visibility)
            gViewWorldHooks.copyVisibility(scene.visibility, list.scenes[0].visibility);
    }
}

void CBaseView::computeVisibleVolume(CDisplayList& list)
{
    // Without portal culling the open box is used even when the set has bounds.
    const CBoundingBox3D box = list.renderOptions.portalCulling ? setBoundsOrOpen() : openBox();
    // The polyhedron is kept in the view because the light tests and the master volume start from
    // copies of it. If it cannot be turned into a clip volume, the plain box serves instead.
    visibleVolumePolyhedron.setToBox(box);
    if (!list.visibleClipVolume.setup(visibleVolumePolyhedron))
        list.visibleClipVolume.setToBox(box);
}

// Fills activeLights with set lights first, then the cheap-shadow light, then the dynamic lights.
// The array is limited, so when it is full the later groups lose their places. The sun is kept
// apart in sunLight and sunEnabled.
void CBaseView::computeVisibleLightList(CDisplayList& list)
{
    list.activeLightCount = 0;

    // Set lights, each once.
    const int lightCount = gViewWorldHooks.getLightCount ? gViewWorldHooks.getLightCount() : 0;
    if (lightCount > 0 && gViewWorldHooks.getEnabledLight) {
        if (list.renderOptions.perRoomLights && gViewWorldHooks.getRoomLightIndices) {
            // A light can reach several rooms, and a room can be seen by several scenes; the marks
            // stop it from being added twice. The array is static and shared, so it is cleared on
            // every call.
            static uint8_t seen[kMaxSetLights];
            std::memset(seen, 0, sizeof seen);
            for (int i = 0; i < list.sceneCount; ++i) {
                const int* rooms = nullptr;
                const int roomCount = sceneVisibleRooms(list.scenes[i], &rooms);
                for (int r = 0; r < roomCount; ++r) {
                    const int* lights = nullptr;
                    const int count = gViewWorldHooks.getRoomLightIndices(rooms[r], &lights);
                    for (int l = 0; l < count; ++l) {
                        const int index = lights[l];
                        // Indices outside the array are skipped before the mark is read.
                        if (index < 0 || index >= kMaxSetLights || seen[index])
                            continue;
                        seen[index] = 1;
                        if (const CBasicLightInfo* light = gViewWorldHooks.getEnabledLight(index))
                            checkAddVisibleLight(list, *light);
                    }
                }
            }
        } else {
            for (int i = 0; i < lightCount; ++i)
                if (const CBasicLightInfo* light = gViewWorldHooks.getEnabledLight(i))
                    checkAddVisibleLight(list, *light);
        }
    }

    // The sun: lit when its colour is set and a scene sees an outdoor room.
    const bool cheap = gViewWorldHooks.getCheapShadows && gViewWorldHooks.getCheapShadows();
    list.sunEnabled = 0;
    if (gViewWorldHooks.getMoon) {
        const char* name = gViewWorldHooks.getName ? gViewWorldHooks.getName() : nullptr;
        const bool force = cheap || (name && !__zel_stricmp(name, "destoyer_test"));
        // The flag is set with cheap shadows or when the set has this very name, compared without
        // regard to case.
        gViewWorldHooks.getMoon(list, force);
        if (list.sunLight.colour != 0 && anySceneSeesOutdoorRoom(list))
            list.sunEnabled = 1;
    }

    if (cheap) {
        // A local is enough, because checkAddVisibleLight copies the light into the list.
        CBasicLightInfo blob;
        buildCheapShadowLight(blob, position, orientation);
        checkAddVisibleLight(list, blob);
    }

    if (gDynamicLightQueue) {
        // The second test bounds the loop by the array even if count is larger.
        for (int i = 0; i < gDynamicLightQueue->count && i < CDynamicLightQueue::kMaxLights; ++i)
            checkAddVisibleLight(list, gDynamicLightQueue->lights[i]);
    }
}

// Decides whether a camera scene sees a room the light's box touches. Scenes that belong to a
// light are left out, as their rooms do not show the light on screen. Without the room lookup, or
// with a room bit count of 0, the light is taken as visible.
bool CBaseView::isLightVisible(const CBasicLightInfo& light, CDisplayList& list) const
{
    if (!gViewWorldHooks.findRoomsForBoundingBox || list.getRoomSceneBitCount() == 0)
        return true;
    int rooms[kLightRoomProbe];
    const int count = gViewWorldHooks.findRoomsForBoundingBox(light.boundingBox, rooms, kLightRoomProbe);
    for (int r = 0; r < count; ++r) {
        for (int i = 0; i < list.sceneCount; ++i) {
            if (list.scenes[i].light)
                continue;
            const int* seen = nullptr;
            const int seenCount = sceneVisibleRooms(list.scenes[i], &seen);
            for (int k = 0; k < seenCount; ++k)
                if (seen[k] == rooms[r])
                    return true;
        }
    }
    return false;
}

// Tests a light and copies it into the next free slot. The count goes up only once the light is
// accepted, so an early return leaves the slot to be overwritten by the next light.
void CBaseView::checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo& light)
{
    if (list.activeLightCount >= CDisplayList::kMaxActiveLights)
        return;
    if (!light.lightSetFlag && !light.lightActorFlag)
        return;
    // Both switches must be set for the skip; one alone keeps the light.
    if (list.renderOptions.lightSkip && light.skipSwitch1 && light.skipSwitch2)
        return;
    CActiveLightInfo& active = list.activeLights[list.activeLightCount];
    // These lights skip the exact clipping: a box test decides, and their own box serves as both
    // the lit and the caster volume.
    if (light.cheapShadow || light.simpleLight) {
        if (!list.checkBox(light.boundingBox, kNodeOpaque))
            return;
        static_cast<CBasicLightInfo&>(active) = light;
        active.precomputeStuff();
        active.computeWorldToLightMatrix(nullptr);
        active.shadowSlot = -1;
        active.litVolume.setToBox(active.boundingBox);
        active.casterVolume.setToBox(active.boundingBox);
        ++list.activeLightCount;
        return;
    }

    // The result is used as -1 for outside, 0 for partly inside and 1 for wholly inside the
    // visible volume.
    const int c = list.visibleClipVolume.classifyBox(light.boundingBox);
    if (c == -1 || !isLightVisible(light, list))
        return;
    CConvexPolyhedron region;
    if (c == 0) {
        // Without shadows the whole box will do as the lit region, which saves the cut with the
        // visible volume.
        if (!light.castActorShadows && !light.castSetShadows) {
            region.setToBox(light.boundingBox);
        } else {
            // Cuts the visible volume by the light's planes, at most six. If nothing remains, the
            // light touches nothing visible and is dropped.
            region = visibleVolumePolyhedron;
            CVector normals[6];
            float distances[6];
            const int planes = light.getWorldSpaceClipPlanes(normals, distances);
            if (!region.intersectHalfSpaces(planes, normals, distances))
                return;
        }
    }

    // Assigns the base part only, so the volumes and the shadow slot keep old values from the slot
    // until they are set below.
    static_cast<CBasicLightInfo&>(active) = light;
    if (light.lightType == eLightType_SpotPlain || light.lightType == eLightType_OmniPlain ||
        light.lightType == eLightType_OmniParallelClip)
        list.listFlags |= 1;
    // A light wholly inside needs no cut and takes its own volume; region is empty in that case
    // and must not be used.
    if (c == 1)
        active.getWorldSpaceClipVolume(&active.litVolume);
    else if (!active.litVolume.setup(region))
        return;
    active.precomputeStuff();
    active.computeWorldToLightMatrix(nullptr);
    ++list.activeLightCount;
    active.shadowSlot = -1;

    const int method = list.renderOptions.getLightShadowMethod(&active);
    // Only shadow methods 1 and 2 get a caster volume; with the others it is emptied so that
    // nothing remains from an earlier use of the slot.
    if (method != 1 && method != 2) {
        active.casterVolume.setEmpty();
    } else if (c == 1) {
        active.casterVolume = active.litVolume;
    } else {
        // The casters reach from the light to the region it lights.
        if (active.lightType == eLightType_Parallel || active.lightType == eLightType_ParallelReversed) {
            // Adds the eight corners of the light's box, each bit of i choosing the sign of one
            // axis. For i = 5 the corner is (+halfSize.x, -halfSize.y, +nearClip). litVolume was
            // made from region before this, so the added points do not widen it.
            for (int i = 0; i < 8; ++i) {
                const CVector local(i & 1 ? active.halfSize.x : -active.halfSize.x,
                                    i & 2 ? active.halfSize.y : -active.halfSize.y,
                                    i & 4 ? active.nearClip : -active.nearClip);
                region.addPoint(active.position + active.orientation.xformB2I(local));
            }
        } else {
            // The other light types shine from a point, so adding that point closes the region
            // towards the light.
            region.addPoint(active.position);
        }
        if (!active.casterVolume.setup(region))
            active.casterVolume.setEmpty();
    }
}

// Extends the visible volume to the lights that have a scene, so that objects between such a light
// and the view can still cast shadows into it. Cheap lights and the one named "moon" add nothing.
void CBaseView::computeMasterClipVolume(CDisplayList& list)
{
    CConvexPolyhedron master = visibleVolumePolyhedron;
    for (int i = 0; i < list.sceneCount; ++i) {
        const CDisplayListScene& scene = list.scenes[i];
        const CBasicLightInfo* light = scene.light;
        if (!light || light->cheapShadow || !__zel_stricmp(light->name, "moon"))
            continue;
        if (scene.camera.projectionMode == 1) {
            // Projection mode 1 has no single origin, so the four corners of the light's rectangle
            // are added. The first two columns of its orientation give the directions.
            const CVector across(light->orientation.m[0][0], light->orientation.m[1][0], light->orientation.m[2][0]);
            const CVector up(light->orientation.m[0][1], light->orientation.m[1][1], light->orientation.m[2][1]);
            for (int k = 0; k < 4; ++k)
                master.addPoint(light->position + across * (k & 1 ? light->halfSize.x : -light->halfSize.x) +
                                up * (k & 2 ? light->halfSize.y : -light->halfSize.y));
        } else {
            master.addPoint(scene.camera.position);
        }
    }
    // If the extended shape cannot be made into a volume, the visible volume is used.
    if (!list.masterClipVolume.setup(master))
        list.masterClipVolume = list.visibleClipVolume;
}

void CBaseView::setupShadowMapScenes(CDisplayList& list)
{
    // Without a free scene slot the list goes on without this shadow scene.
    CDisplayListScene* scene = list.addScene();
    if (!scene)
        return;
    scene->kind = kSceneShadowMap;
    scene->light = &list.sunLight;
    scene->view = this;
    // Starts with the current CMini3D camera, the same source the main scene uses.
    scene->camera.setFromMini3D();
    takeCameraFromMini3D(scene);
    if (scene->visibility && gViewWorldHooks.setDefaultVisPos) {
        gViewWorldHooks.setDefaultVisPos(scene->visibility);
        gViewWorldHooks.setDefaultClipRegion2D(scene->visibility);
        // Uses the set's bounds instead of the view frustum, since a caster out of view can throw
        // a shadow into it.
        gViewWorldHooks.getVisibleVolume(scene->visibility)->setToBox(setBoundsOrOpen());
    }
}

void CBaseView::computeShadowSceneVisibility(CDisplayList& list)
{
    if (!gViewWorldHooks.computeVisibility)
        return;
    for (int i = 1; i < list.sceneCount; ++i) {
        CDisplayListScene& scene = list.scenes[i];
        if (!scene.light || !scene.visibility)
            continue;
        // The light is recognised by its address within this list, so a copy of the sun light
        // would not match.
        if (scene.light == &list.sunLight || scene.light == &list.secondLight) {
            // The sun's shadows fall in the rooms it lights.
            gViewWorldHooks.computeTrivialVisibility(scene.visibility);
            gViewWorldHooks.keepOutdoorRooms(scene.visibility);
        } else if (scene.light->cheapShadow) {
            // Cheap lights take the simple computation; the rest search as a camera would.
            gViewWorldHooks.computeSimpleVisibility(scene.visibility);
        } else {
            gViewWorldHooks.computeVisibility(scene.visibility);
        }
    }
}

void CBaseView::setupDistortionScene(CDisplayList& list)
{
    CDisplayListScene* scene = list.addScene();
    if (!scene)
        return;
    // The scene takes the main scene's camera and links, so its nodes line up with the main
    // picture. The visibility is copied by content, since each scene has its own object.
    const CDisplayListScene& main = list.scenes[0];
    scene->view = main.view;
    scene->camera = main.camera;
    scene->light = main.light;
    scene->mirrorGizmo = main.mirrorGizmo;
    scene->rttGizmo = main.rttGizmo;
    scene->shadowSlot = main.shadowSlot;
    if (scene->visibility && main.visibility && gViewWorldHooks.copyVisibility)
        gViewWorldHooks.copyVisibility(scene->visibility, main.visibility);
    scene->kind = kSceneDistortion;
}

void CBaseView::computeDistortionVolume(CDisplayList&) {}

void CBaseView::computeDistortionSceneVisibility(CDisplayList& list)
{
    if (!gViewWorldHooks.computeVisibility)
        return;
    for (int i = 0; i < list.sceneCount; ++i)
        if (list.scenes[i].kind == kSceneDistortion && list.scenes[i].visibility)
            gViewWorldHooks.computeVisibility(list.scenes[i].visibility);
}

void CBaseView::copyPortalGlobalsToView()
{
    // The hook fills cameraRoom and at most kMaxVisibleRooms entries. Without it the view keeps
    // the values it had before.
    if (gViewWorldHooks.getPortalGlobals)
        visibleRoomCount = gViewWorldHooks.getPortalGlobals(&cameraRoom, visibleRooms, kMaxVisibleRooms);
}

void CBaseView::addToDisplayList(CDisplayList& list)
{
    if (gViewWorldHooks.addSetToDisplayList)
        gViewWorldHooks.addSetToDisplayList(list);
    if (gRenderEffects && gBaseViewHooks.fxAddToDisplayList)
        gBaseViewHooks.fxAddToDisplayList(list);
}

// Not called by createDisplayList; each group of debug nodes depends on its own hook or game
// switch.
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

// Sorts by rising key. qsort does not promise to keep the order of equal keys.
int CBaseView::displayListSortFunc(const void* a, const void* b)
{
    const float ka = static_cast<const SDisplayListSortEntry*>(a)->key;
    const float kb = static_cast<const SDisplayListSortEntry*>(b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// The sign puts opaque nodes, with negative keys, ahead of transparent ones. With farZ 1000 and no
// bias, distances 100 and 400 give -900 and -600 for opaque nodes, so the near one comes first;
// transparent nodes get 900 and 600, so the far one comes first. The minimum of 1 keeps the sign
// for nodes beyond farZ, as long as sortBias stays above -1.
float CBaseView::computeSortKey(const CDisplayListNode& node, const SSceneCamera& camera)
{
    float d = sortDistance(node, camera);
    if (node.sortType != 0)
        d += node.actorSortBias;
    const float key = node.sortBias + std::max(camera.farZ - d, 1.0f);
    return (node.flags & kNodeTransparent) ? key : -key;
}

// Collects the shadow casters once, so that each light scene walks this shorter list instead of
// all nodes.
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
    // Goes by rising index: scenes that copy the main scene's sorted entries need scene 0 to be
    // finished first.
    for (int i = 0; i < list.sceneCount; ++i)
        cullAndSortOneSceneDisplayList(list, &list.scenes[i]);
    delete[] nodes;
    shadowNodeList = nullptr;
    shadowNodeCount = 0;
}

void CBaseView::cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene* scene)
{
    // The override replaces the whole step, including the reset of entryCount.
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
            // These nodes keep the order of the display list; the key is 0 and nothing is sorted.
            if ((node->flags & uint32_t(kNodeDistortion)) && !(culling && scene->cullNodeFast(*node)))
                appendEntry(scene, node, 0.0f);
        }
        return;
    }
    // These kinds draw no nodes, so their entry count stays 0.
    if (kind == kSceneSSAO || kind == kSceneShadowMask)
        return;
    // Reuses the main scene's opaque entries with their keys. They are already culled and sorted,
    // so neither is repeated.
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
            // Level geometry follows the light's set switch together with the global one, and
            // other nodes follow its actor switch.
            if (levelGeometry ? !(light.castSetShadows && gRenderSetShadows) : !light.castActorShadows)
                continue;
            if (!(culling && scene->cullNodeFast(*node)))
                appendEntry(scene, node, 0.0f);
        }
        return;
    }

    // Camera scenes. A camera in an outdoor room sees past the portals.
    const int cameraRoom =
        gLightContextWorldHooks.findRoomForPoint ? gLightContextWorldHooks.findRoomForPoint(scene->camera.position) : -1;
    // Set before the loop, so that it holds for the cull test of every node in this scene.
    scene->skipPortalTest = isRoomOutdoor(cameraRoom) ? 1 : 0;
    for (int i = 0; i < list.nodeCount; ++i) {
        CDisplayListNode* node = &list.nodes[i];
        // Nodes that are neither opaque nor transparent, such as pure shadow casters, do not draw
        // here. Distortion nodes are left to their own scene.
        if (!(node->flags & (kNodeOpaque | kNodeTransparent)) || (node->flags & uint32_t(kNodeDistortion)))
            continue;
        if (culling && scene->cullNode(*node))
            continue;
        appendEntry(scene, node, computeSortKey(*node, scene->camera));
    }
    // Sorts sortedList only, over the entries in use.
    std::qsort(scene->sortedList, size_t(scene->entryCount), sizeof(SDisplayListSortEntry), displayListSortFunc);
}
