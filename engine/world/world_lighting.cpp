// The level set's lighting as the renderer's node lighting reads it
// (gLightContextWorldHooks).
#include "engine/render/light_context_world.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_visibility.h"

namespace {

// Answers the renderer's lighting questions from the global portal set, through plain functions
// that the install call puts into a hook table. Room numbers pass through a range check here, so a
// point outside all rooms simply yields no lights or probes. The portal set itself is not checked
// and must exist before a hook is called.
const CRoom* roomAt(int room)
{
    return room >= 0 && room < gPortalSet->usableRoomCount() ? &gPortalSet->rooms[room] : nullptr;
}

int findRoomForPoint(const CVector& point)
{
    return gPortalSet->findRoomForPoint(point);
}

void getAmbientForRoom(int room, float* red, float* green, float* blue)
{
    gPortalSet->getAmbientForRoom(room, red, green, blue);
}

int isRoomOutdoor(int room)
{
    const CRoom* r = roomAt(room);
    return r && r->isOutdoor;
}

// Counts switched-off lights too, so a loop up to this count must expect null from getRoomLight.
int getRoomLightCount(int room)
{
    const CRoom* r = roomAt(room);
    return r ? r->lightCount : 0;
}

// The result points into the portal set's own array; the caller must not free it.
CBasicLightInfo* getRoomLight(int room, int index)
{
    const CRoom* r = roomAt(room);
    if (!r || index < 0 || index >= r->lightCount)
        return nullptr;
    // A light that scripts switched off lights nothing.
    const int light = r->lights[index];
    return light >= 0 && light < gPortalSet->lightCount && gPortalSet->lights[light].enabled
               ? &gPortalSet->lights[light]
               : nullptr;
}

int getRoomProbeCount(int room)
{
    const CRoom* r = roomAt(room);
    return r ? r->probeCount : 0;
}

// Returns 0 when the room, the slot or the probe number it holds is out of range.
uint32_t sampleRoomProbe(int room, int index, const CVector& point)
{
    const CRoom* r = roomAt(room);
    if (!r || index < 0 || index >= r->probeCount)
        return 0;
    const int probe = r->probes[index];
    if (probe < 0 || probe >= gPortalSet->probeCount)
        return 0;
    const CLightingProbe& p = gPortalSet->probes[probe];
    // The offset runs from the point to the probe, not the other way.
    return p.sampleAmbient(p.position - point);
}

int getSunRays()
{
    return gPortalSet->sunRays;
}

void getSunDirection(CVector* direction)
{
    *direction = gPortalSet->moonDir;
}

// The query is updated in place. A stop-at-first-hit line-of-sight ray may return 1 from room
// visibility alone, with no hit recorded.
int collisionDetection(CCollisionInfo& query)
{
    return gPortalSet->collisionDetection(query);
}

}  // namespace

void installWorldLightingServices()
{
    SLightContextWorldHooks& h = gLightContextWorldHooks;
    h.findRoomForPoint = findRoomForPoint;
    h.getAmbientForRoom = getAmbientForRoom;
    h.isRoomOutdoor = isRoomOutdoor;
    h.getRoomLightCount = getRoomLightCount;
    h.getRoomLight = getRoomLight;
    h.getRoomProbeCount = getRoomProbeCount;
    h.sampleRoomProbe = sampleRoomProbe;
    h.getSunRays = getSunRays;
    h.getSunDirection = getSunDirection;
    h.collisionDetection = collisionDetection;
}

// Clears each entry that the install call sets; a hook added there needs its line here too, or it
// would stay callable after the uninstall.
void uninstallWorldLightingServices()
{
    gLightContextWorldHooks.collisionDetection = nullptr;
    gLightContextWorldHooks.getSunDirection = nullptr;
    gLightContextWorldHooks.getSunRays = nullptr;
    gLightContextWorldHooks.sampleRoomProbe = nullptr;
    gLightContextWorldHooks.getRoomProbeCount = nullptr;
    gLightContextWorldHooks.getRoomLight = nullptr;
    gLightContextWorldHooks.getRoomLightCount = nullptr;
    gLightContextWorldHooks.isRoomOutdoor = nullptr;
    gLightContextWorldHooks.getAmbientForRoom = nullptr;
    gLightContextWorldHooks.findRoomForPoint = nullptr;
}
