// The level set's part of the lit passes: the clear at the start of a lit
// scene, the dynamic lights on the set's geometry and the global water's
// switches; the set's hooks of the views.
#include "engine/world/portal_set.h"

#include "engine/platform/gtfo.h"
#include "engine/render/base_view.h"
#include "engine/render/view_world.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/mini3d.h"
#include "engine/render/mini3d_saved_states.h"
#include "engine/render/skybox.h"
#include "engine/render/water.h"
#include "engine/world/portal_set_draw.h"
#include "engine/world/portal_visibility.h"

namespace {

// Clear flags: depth only; colour and depth in the constant colour; colour
// and depth in the fog colour.
constexpr int kClearDepth = 2;
constexpr int kClearClipPlaneScene = 27;
constexpr int kClearToColour = 25;
constexpr int kClearToFog = 41;
// Multi-texture blend and polygon flags of a dynamic light on the set.
constexpr int kDynamicLightBlend = 30;
constexpr int kDynamicLightPolyFlag = 0x40;

// Mirror and render-to-texture scenes clip at their gizmo's plane.
bool hasCustomClipPlane(const CDisplayListScene* scene)
{
    return scene && (scene->kind == kSceneMirror || scene->kind == kSceneRenderToTexture);
}

// Clears with the colour 0, putting the constant colour back.
void clearInBlack(int flags)
{
    const unsigned int colour = CMini3D::constantColorARGB;
    CMini3D::setARGB(0u);
    CMini3D::clear(flags);
    CMini3D::setARGB(colour);
}

}  // namespace

void CPortalSet::clearDisplayList(SDisplayListCallbackInfo* info, bool withSky) const
{
    const CDisplayListScene* scene = info ? info->scene : nullptr;
    if ((scene && scene->kind == kSceneDistortion) || g_bLateDraw)
        return;
    const bool clipPlane = hasCustomClipPlane(scene);
    if (clipPlane) {
        clearInBlack(kClearClipPlaneScene);
        CMini3D::setCustomClipPlaneEnable(0, false);
    } else {
        CMini3D::clear(kClearDepth);
    }
    const int skyRoom = withSky ? findSkyRoom(scene) : -1;
    const bool skyDrawn = skyRoom >= 0;
    if (skyDrawn) {
        gSkyBox->draw(rooms[skyRoom].skyIndex);
        // Translucent water seen from outdoors shows its far plane over
        // the sky.
        if (rooms[skyRoom].isOutdoor && getWaterEnable() && waterAlpha < 1.0f)
            gWater->renderOverSkyBox();
    }
    // No sky was drawn: the background is the fog, or black.
    if (!skyDrawn) {
        if (fogEnabled)
            CMini3D::clear(kClearToFog);
        else
            clearInBlack(kClearToColour);
    }
    if (clipPlane)
        CMini3D::setCustomClipPlaneEnable(0, true);
}

void CPortalSet::renderDynamicLightsOnSet()
{
    const CDynamicLightQueue* queue = gDynamicLightQueue;
    if (!queue)
        return;
    const int count = queue->count < CDynamicLightQueue::kMaxLights ? queue->count : CDynamicLightQueue::kMaxLights;
    for (int i = 0; i < count; ++i) {
        const CDynamicLightInfo& light = queue->lights[i];
        const int destBlend = dynamicLightDestBlend(light.blendMode);
        const SMini3DSavedStates saved;
        // The materials this pass selects keep its light, blend and polygon
        // states: put back from the opaque pass's save slots, they would
        // draw the light over the lit set instead of adding it.
        const bool materialStates = CMini3D::allowMaterialRenderStateChanges;
        CMini3D::allowMaterialRenderStateChanges = false;
        CMini3D::setLightEnable(1);
        CMini3D::blendFlag = 1;
        CMini3D::fogFlag = 0;
        CMini3D::setSrcBlend(0);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::setDestBlend(destBlend);
        if (light.blendMode != 2)
            CMini3D::selectWhiteDiffuseMaterial();
        light.setRenderState();
        CMini3D::setMultiTextureBlend(kDynamicLightBlend);
        CMini3D::polyFlag = kDynamicLightPolyFlag;
        renderSetWithinBox(light.boundingBox, light.blendMode == 2);
        saved.restore();
        CMini3D::allowMaterialRenderStateChanges = materialStates;
    }
}

int CPortalSet::dynamicLightDestBlend(int blendMode)
{
    switch (blendMode) {
    case 0:
        return 5;
    case 1:
    case 2:
        return 1;
    default:
        GTFO("Invalid lighting mode for dynamic light: %d", blendMode);
    }
}

int CPortalSet::findSkyRoom(const CDisplayListScene* scene) const
{
    if (!gSkyBox || gSkyBox->isEmpty() || !scene || !scene->visibility)
        return -1;
    const CPortalVisibility& visibility = *scene->visibility;
    const int seen = visibility.visibleRoomCount < CPortalVisibility::kMaxVisibleRooms
                         ? visibility.visibleRoomCount
                         : CPortalVisibility::kMaxVisibleRooms;
    for (int i = 0; i < seen; ++i) {
        const int room = visibility.visibleRooms[i];
        if (room >= 0 && room < usableRoomCount() && rooms[room].seesSky)
            return room;
    }
    return -1;
}

bool CPortalSet::getWaterEnable() const
{
    return waterEnabled && gWater && gWater->enabled;
}

bool CPortalSet::shouldRenderGlobalWater(const CPortalVisibility* mainVisibility) const
{
    if (!getWaterEnable() || !mainVisibility)
        return false;
    const int rooms = roomCount < kMaxWaterRooms ? roomCount : kMaxWaterRooms;
    const int seen = mainVisibility->visibleRoomCount < CPortalVisibility::kMaxVisibleRooms
                         ? mainVisibility->visibleRoomCount
                         : CPortalVisibility::kMaxVisibleRooms;
    for (int i = 0; i < seen; ++i) {
        const int room = mainVisibility->visibleRooms[i];
        if (room >= 0 && room < rooms && globalWaterVis[room])
            return true;
    }
    return false;
}

void installWorldDrawServices()
{
    gViewWorldHooks.getWireFrameMode = [] { return gPortalSet->wireFrameMode; };
    gViewWorldHooks.applyFog = [] { gPortalSet->applyFog(); };
    gViewWorldHooks.clearDisplayList = [](SDisplayListCallbackInfo* info, bool withSky) {
        gPortalSet->clearDisplayList(info, withSky);
    };
    gViewWorldHooks.shouldRenderGlobalWater = [](const CPortalVisibility* visibility) {
        return gPortalSet->shouldRenderGlobalWater(visibility);
    };
    gViewWorldHooks.renderSetWithinBox = [](const CBoundingBox3D& box, bool sorted) {
        gPortalSet->renderSetWithinBox(box, sorted);
    };
    gViewWorldHooks.addSetToDisplayList = [](CDisplayList& list) { gPortalSet->addToDisplayList(list); };
    installWorldWaterServices();
}

void uninstallWorldDrawServices()
{
    uninstallWorldWaterServices();
    gViewWorldHooks.addSetToDisplayList = nullptr;
    gViewWorldHooks.renderSetWithinBox = nullptr;
    gViewWorldHooks.shouldRenderGlobalWater = nullptr;
    gViewWorldHooks.clearDisplayList = nullptr;
    gViewWorldHooks.applyFog = nullptr;
    gViewWorldHooks.getWireFrameMode = nullptr;
}
