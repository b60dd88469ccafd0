// Portal visibility of scenes and its services to the display list.
#include "engine/world/portal_visibility.h"

#include "engine/world/collision_tree_services.h"

#include "engine/math/convex_polyhedron.h"
#include "engine/render/display_list_world.h"
#include "engine/render/mini3d.h"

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

void CVisibilityCamera::setCameraFromMini3D()
{
    position = CMini3D::getViewVector();
    CMini3D::getViewOrientation(&orientation);
    projectionMode = CMini3D::projectionMode;
    zoomX = CMini3D::zoomX;
    zoomY = CMini3D::zoomY;
    nearZ = CMini3D::nearClip;
    farZ = CMini3D::farClip;
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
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

bool CPortalVisibility::get3DClipVolumeFromViewFrustum(CConvexPolyhedron* out, bool) const
{
    const CVisibilityCamera& c = camera;
    if (!(c.zoomX > 0.0f) || !(c.zoomY > 0.0f) || !(c.nearZ < c.farZ))
        return false;
    // Corners numbered as a box's: x, y and z (near or far) by bits 0 to 2;
    // the camera looks along its third axis and sees x / zoomX by y / zoomY
    // at depth 1 (a fixed x / zoomX by y / zoomY when orthographic).
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
        const float z = (i & 4) ? c.farZ : c.nearZ;
        const float spread = c.projectionMode == 1 ? 1.0f : z;
        const CVector local((i & 1 ? spread : -spread) / c.zoomX, (i & 2 ? spread : -spread) / c.zoomY, z);
        corners[i] = c.position + c.orientation.xformB2I(local);
    }
    out->setToBox(corners);
    return true;
}

bool CPortalVisibility::listsRoom(int room) const
{
    for (int i = 0; i < visibleRoomCount; ++i)
        if (visibleRooms[i] == room)
            return true;
    return false;
}

bool CPortalVisibility::addRoom(int room)
{
    if (listsRoom(room))
        return true;
    if (visibleRoomCount >= kMaxVisibleRooms)
        return false;
    visibleRooms[visibleRoomCount++] = room;
    return true;
}

bool CPortalVisibility::volumeReaches(int room) const
{
    return visibleVolume.count == 0 || visibleVolume.classifyBox(gPortalSet->rooms[room].bounds) != -1;
}

void CPortalVisibility::finish()
{
    sideClipVolume = visibleVolume;
}

void CPortalVisibility::computeVisibility()
{
    const int rooms = gPortalSet->usableRoomCount();
    visibleRoomCount = 0;
    cameraRoom = gPortalSet->findRoomForPoint(visPos);
    if (cameraRoom < 0) {
        for (int room = 0; room < rooms; ++room)
            if (volumeReaches(room) && !addRoom(room))
                break;
    } else {
        // Breadth first: the list itself is the queue.
        addRoom(cameraRoom);
        for (int next = 0; next < visibleRoomCount; ++next)
            for (int room = 0; room < rooms; ++room)
                if (!listsRoom(room) && gPortalSet->roomsTouch(visibleRooms[next], room) && volumeReaches(room) &&
                    !addRoom(room))
                    break;
    }
    finish();
}

void CPortalVisibility::computeSimpleVisibility()
{
    const int rooms = gPortalSet->usableRoomCount();
    visibleRoomCount = 0;
    cameraRoom = gPortalSet->findRoomForPoint(visPos);
    if (cameraRoom >= 0) {
        addRoom(cameraRoom);
        for (int room = 0; room < rooms; ++room)
            if (room != cameraRoom && gPortalSet->roomsTouch(cameraRoom, room) && !addRoom(room))
                break;
    }
    finish();
}

void CPortalVisibility::computeTrivialVisibility()
{
    const int rooms = gPortalSet->roomCount;
    visibleRoomCount = rooms < kMaxVisibleRooms ? (rooms > 0 ? rooms : 0) : kMaxVisibleRooms;
    for (int i = 0; i < visibleRoomCount; ++i)
        visibleRooms[i] = i;
    cameraRoom = gPortalSet->findRoomForPoint(visPos);
    finish();
}

void CPortalVisibility::keepOutdoorRooms()
{
    const int rooms = gPortalSet->usableRoomCount();
    int kept = 0;
    for (int i = 0; i < visibleRoomCount; ++i) {
        const int room = visibleRooms[i];
        if (room >= 0 && room < rooms && gPortalSet->rooms[room].isOutdoor)
            visibleRooms[kept++] = room;
    }
    visibleRoomCount = kept;
}

void CPortalVisibility::copyToPortalGlobals() const
{
    gPortalSet->copyVisibleRooms(cameraRoom, visibleRooms, visibleRoomCount);
}

void installWorldVisibilityServices()
{
    gDisplayListWorldHooks.createVisibility = createVisibility;
    gDisplayListWorldHooks.destroyVisibility = destroyVisibility;
    gDisplayListWorldHooks.getSideClipVolume = getSideClipVolume;
    gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility = cullOrientedBox;
    gDisplayListWorldHooks.getRoomCount = getRoomCount;
    installWorldLightingServices();
    installWorldViewServices();
    installCollisionTreeServices();
}
