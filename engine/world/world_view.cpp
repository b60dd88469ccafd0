// The scenes' portal visibility and the level set as the views' set-up
// reads them (gViewWorldHooks).
#include "engine/render/view_world.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_visibility.h"

namespace {

// The hook table holds plain function pointers, which can't hold member functions, so wrappers
// like this take the object as their first argument. They use v without testing it, so it must not
// be null.
void setCameraFromMini3D(CPortalVisibility* v)
{
    v->setCameraFromMini3D();
}

void setVisPos(CPortalVisibility* v, const CVector& position)
{
    v->setVisPos(position);
}

void setClipRegion2D(CPortalVisibility* v, float x1, float y1, float x2, float y2)
{
    v->setClipRegion2D(x1, y1, x2, y2);
}

void setDefaultVisPos(CPortalVisibility* v)
{
    v->setDefaultVisPos();
}

void setDefaultClipRegion2D(CPortalVisibility* v)
{
    v->setDefaultClipRegion2D();
}

// False leaves out untouched, so a caller must test the result before using the volume.
bool getFrustum(const CPortalVisibility* v, CConvexPolyhedron* out)
{
    // The comparisons are negated so that a NaN zoom or clip distance is refused too: NaN > 0 is
    // false, and the negation turns that into a return. Equal distances, such as near 10 and far
    // 10, enclose no depth and are refused as well.
    if (!(v->zoomX > 0.0f) || !(v->zoomY > 0.0f) || !(v->nearClip < v->farClip))
        return false;
    v->get3DClipVolumeFromViewFrustum(out, false);
    return true;
}

// The volume the views fill with the frustum before a computation.
CClipVolume* getVisibleVolume(CPortalVisibility* v)
{
    // This points into v itself, so what the caller writes lands in v's own state, and the pointer
    // lasts only as long as v.
    return &v->frustumVolume;
}

void computeVisibility(CPortalVisibility* v)
{
    v->computeVisibility();
}

void computeSimpleVisibility(CPortalVisibility* v)
{
    v->computeSimpleVisibility();
}

void computeTrivialVisibility(CPortalVisibility* v)
{
    v->computeTrivialVisibility();
}

void keepOutdoorRooms(CPortalVisibility* v)
{
    v->keepOutdoorRooms();
}

void copyToPortalGlobals(const CPortalVisibility* v)
{
    v->copyToPortalGlobals();
}

// The destination comes first. Two non-const pointers given in the wrong order still compile and
// overwrite the source.
void copyVisibility(CPortalVisibility* to, const CPortalVisibility* from)
{
    *to = *from;
}

// Lends v's own list instead of copying it; only the returned number of entries may be read.
int getVisibleRooms(const CPortalVisibility* v, const int** rooms)
{
    *rooms = v->visibleRooms;
    return v->visibleRoomCount;
}

void getBoundingBox(CBoundingBox3D* box)
{
    *box = gPortalSet->bounds;
}

const char* getName()
{
    return gPortalSet->setName;
}

int getCheapShadows()
{
    return gPortalSet->cheapShadows;
}

int isFogOn()
{
    return gPortalSet->fogEnabled;
}

void getFog(int* red, int* green, int* blue, float* start, float* end, float* maximum)
{
    gPortalSet->getFog(red, green, blue, start, end, maximum);
}

int getLightCount()
{
    // A set without a light array counts as having no lights, whatever lightCount holds.
    // getEnabledLight relies on this to stay off a null array.
    return gPortalSet->lights ? gPortalSet->lightCount : 0;
}

CBasicLightInfo* getEnabledLight(int index)
{
    // The range tests must come before the array access. With 3 lights, index 3 gives null, but so
    // does index 1 if that light is off, so null doesn't mark the end of the list.
    if (index < 0 || index >= getLightCount() || !gPortalSet->lights[index].enabled)
        return nullptr;
    return &gPortalSet->lights[index];
}

int getRoomLightIndices(int room, const int** lights)
{
    *lights = nullptr;
    // A room out of range yields a null list and a count of 0.
    if (room < 0 || room >= gPortalSet->usableRoomCount())
        return 0;
    *lights = gPortalSet->rooms[room].lights;
    // A negative count is reported as 0, so a caller's loop simply doesn't run.
    return gPortalSet->rooms[room].lightCount > 0 ? gPortalSet->rooms[room].lightCount : 0;
}

int findRoomsForBoundingBox(const CBoundingBox3D& box, int* rooms, int max)
{
    return gPortalSet->findRoomsForBoundingBox(box, rooms, max);
}

void getMoon(CDisplayList& list, bool force)
{
    gPortalSet->getMoon(list, force);
}

// Unlike getVisibleRooms, this copies the list into the caller's array, which needs space for max
// entries. The camera room is written even if no rooms fit.
int getPortalGlobals(int* cameraRoom, int* rooms, int max)
{
    *cameraRoom = gPortalSet->cameraRoom;
    // A longer list is cut without notice: 12 visible rooms with a max of 8 return 8.
    int count = gPortalSet->visibleRoomCount < max ? gPortalSet->visibleRoomCount : max;
    // A negative max would otherwise come back as a negative count.
    if (count < 0)
        count = 0;
    for (int i = 0; i < count; ++i)
        rooms[i] = gPortalSet->visibleRooms[i];
    return count;
}

}  // namespace

// Only addresses are stored here. The wrappers look up gPortalSet at each call, so the set's
// contents may change after installation.
void installWorldViewServices()
{
    SViewWorldHooks& h = gViewWorldHooks;
    h.setCameraFromMini3D = setCameraFromMini3D;
    h.setVisPos = setVisPos;
    h.setClipRegion2D = setClipRegion2D;
    h.setDefaultVisPos = setDefaultVisPos;
    h.setDefaultClipRegion2D = setDefaultClipRegion2D;
    // This entry gets a wrapper that can refuse, not a straight call to the method of the same
    // name.
    h.get3DClipVolumeFromViewFrustum = getFrustum;
    h.getVisibleVolume = getVisibleVolume;
    h.computeVisibility = computeVisibility;
    h.computeSimpleVisibility = computeSimpleVisibility;
    h.computeTrivialVisibility = computeTrivialVisibility;
    h.keepOutdoorRooms = keepOutdoorRooms;
    h.copyToPortalGlobals = copyToPortalGlobals;
    h.copyVisibility = copyVisibility;
    h.getVisibleRooms = getVisibleRooms;
    h.getBoundingBox = getBoundingBox;
    h.getName = getName;
    h.getCheapShadows = getCheapShadows;
    h.isFogOn = isFogOn;
    h.getFog = getFog;
    h.getLightCount = getLightCount;
    h.getEnabledLight = getEnabledLight;
    h.getRoomLightIndices = getRoomLightIndices;
    h.findRoomsForBoundingBox = findRoomsForBoundingBox;
    h.getMoon = getMoon;
    h.getPortalGlobals = getPortalGlobals;
}

// Clears each entry the installer fills, in reverse order. A hook added there needs its line here
// too, or its pointer outlives the shut-down.
void uninstallWorldViewServices()
{
    gViewWorldHooks.getPortalGlobals = nullptr;
    gViewWorldHooks.getMoon = nullptr;
    gViewWorldHooks.findRoomsForBoundingBox = nullptr;
    gViewWorldHooks.getRoomLightIndices = nullptr;
    gViewWorldHooks.getEnabledLight = nullptr;
    gViewWorldHooks.getLightCount = nullptr;
    gViewWorldHooks.getFog = nullptr;
    gViewWorldHooks.isFogOn = nullptr;
    gViewWorldHooks.getCheapShadows = nullptr;
    gViewWorldHooks.getName = nullptr;
    gViewWorldHooks.getBoundingBox = nullptr;
    gViewWorldHooks.getVisibleRooms = nullptr;
    gViewWorldHooks.copyVisibility = nullptr;
    gViewWorldHooks.copyToPortalGlobals = nullptr;
    gViewWorldHooks.keepOutdoorRooms = nullptr;
    gViewWorldHooks.computeTrivialVisibility = nullptr;
    gViewWorldHooks.computeSimpleVisibility = nullptr;
    gViewWorldHooks.computeVisibility = nullptr;
    gViewWorldHooks.getVisibleVolume = nullptr;
    gViewWorldHooks.get3DClipVolumeFromViewFrustum = nullptr;
    gViewWorldHooks.setDefaultClipRegion2D = nullptr;
    gViewWorldHooks.setDefaultVisPos = nullptr;
    gViewWorldHooks.setClipRegion2D = nullptr;
    gViewWorldHooks.setVisPos = nullptr;
    gViewWorldHooks.setCameraFromMini3D = nullptr;
}
