// Portal visibility of scenes and its services to the display list.
#include "engine/world/portal_visibility.h"

#include "engine/world/collision_tree_services.h"

#include "engine/render/display_list_world.h"

namespace {

CPortalVisibility* createVisibility()
{
    return new CPortalVisibility;
}

void destroyVisibility(CPortalVisibility* visibility)
{
    delete visibility;
}

CClipVolume* getSideClipVolume(CPortalVisibility* visibility)
{
    return &visibility->sideClipVolume;
}

int cullOrientedBox(const CVector& centre, const CMatrix& orientation, const CVector& extents, float radius,
                    const CPortalVisibility* visibility)
{
    return gPortalSet->cullOrientedBoxWithPortalVisibility(centre, orientation, extents, radius, visibility);
}

int getRoomCount()
{
    return gPortalSet->roomCount;
}

}  // namespace

void CVisibilityCamera::setProjection(int mode, float zoomXValue, float zoomYValue, float nearValue, float farValue)
{
    projectionMode = mode;
    zoomX = zoomXValue;
    zoomY = zoomYValue;
    nearZ = nearValue;
    farZ = farValue;
}

void CVisibilityCamera::setView(const CVector& at, const CMatrix& facing)
{
    position = at;
    orientation = facing;
}

void CVisibilityCamera::setWindow(float x1, float y1, float x2, float y2)
{
    window[0] = x1;
    window[1] = y1;
    window[2] = x2;
    window[3] = y2;
}

void CPortalVisibility::setClipRegion2D(float x1, float y1, float x2, float y2)
{
    clipRegion[0] = x1;
    clipRegion[1] = y1;
    clipRegion[2] = x2;
    clipRegion[3] = y2;
}

void CPortalVisibility::setDefaultClipRegion2D()
{
    for (int i = 0; i < 4; ++i)
        clipRegion[i] = camera.window[i];
}

void CPortalVisibility::computeTrivialVisibility()
{
    const int rooms = gPortalSet->roomCount;
    visibleRoomCount = rooms < kMaxVisibleRooms ? (rooms > 0 ? rooms : 0) : kMaxVisibleRooms;
    for (int i = 0; i < visibleRoomCount; ++i)
        visibleRooms[i] = i;
}

void installWorldVisibilityServices()
{
    gDisplayListWorldHooks.createVisibility = createVisibility;
    gDisplayListWorldHooks.destroyVisibility = destroyVisibility;
    gDisplayListWorldHooks.getSideClipVolume = getSideClipVolume;
    gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility = cullOrientedBox;
    gDisplayListWorldHooks.getRoomCount = getRoomCount;
    installWorldLightingServices();
    installCollisionTreeServices();
}
