// The level set's life: room memory, finishing a load (adjacency, scene
// graph, bounds, part state), unloading, scene start, part switches by
// name, caching and the room queries.
#include "engine/world/portal_set.h"

#include <cstring>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/game/gamebase.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep_objects.h"
#include "engine/platform/gtfo.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/world/breaker.h"
#include "engine/world/bvt_query.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_light.h"
#include "engine/world/portbsp.h"

// Materials have ten texture roles.
constexpr int kMaterialTextureRoles = 10;

// Shared by the whole class: initScene sets it as its last step, and freeRoomMemory clears it.
bool CPortalSet::sceneInitted = false;

namespace {

// The box of a set without rooms: 32767 quarter feet each way.
constexpr float kNoRoomExtent = 8191.75f;

// A flat box, with min equal to max on an axis, still passes. One with min above max on any axis
// fails, which keeps it out of the set's bounds.
bool boxIsValid(const CBoundingBox3D& box)
{
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

// Appends value to a room's index list unless it is there; false when it
// is new and the list is full.
bool addOnce(int32_t* list, int* count, int capacity, int32_t value)
{
    // The search comes before the capacity test, so a value that is already in a full list still
    // succeeds.
    for (int i = 0; i < *count; ++i)
        if (list[i] == value)
            return true;
    if (*count >= capacity)
        return false;
    list[(*count)++] = value;
    return true;
}

// Lights queued by the last scene's actors point at its textures, which
// its unload may free: a scene that starts or ends takes none of them along.
void emptyDynamicLightQueue()
{
    if (gDynamicLightQueue)
        gDynamicLightQueue->count = 0;
}

}  // namespace

// The old rooms go first in every case, so a count below 1 simply leaves the set without rooms.
void CPortalSet::allocRoomMemory(int count)
{
    freeRoomMemory();
    if (count < 1)
        return;
    rooms = new CRoom[count];
    if (!rooms)
        GTFO("CPortalSet::allocMemory - out of it");
    roomCount = count;
    // Has to follow freeRoomMemory, which zeroes the same table.
    std::memset(globalWaterVis, 1, sizeof globalWaterVis);
}

// Takes down what refers to the rooms before the rooms themselves. allocRoomMemory calls it ahead
// of each allocation, so it must also work on a set that has no rooms yet.
void CPortalSet::freeRoomMemory()
{
    killVolFog();
    sceneInitted = false;
    emptyDynamicLightQueue();
    // With keepStreamingHeap set, the heap is reset and stays for the next set; otherwise it is
    // given back.
    if (keepStreamingHeap)
        resetStreamingGeometry(false);
    else
        freeStreamingHeap();
    // The queue holds room numbers and the backdrop list holds pointers into the rooms' render
    // parts, so neither may outlive the rooms.
    queuedEnablePartCount = 0;
    backdropPartCount = 0;
    // The set tree hangs in the rooms' trees: it goes first.
    CBoundingVolumeNode::freeSetBVT();
    if (gSweepObjects)
        gSweepObjects->freeQuadtree();
    if (gPhysics)
        gPhysics->killSet();
    resetChunks();
    freeBreakers();
    delete[] rooms;
    rooms = nullptr;
    roomCount = 0;
    cameraRoom = -1;
    visibleRoomCount = 0;
    std::memset(globalWaterVis, 0, sizeof globalWaterVis);
    delete[] doorways;
    doorways = nullptr;
    doorwayCount = 0;
}

// Empties the set completely, where freeRoomMemory leaves lights, probes, brush meshes and
// materials in place.
void CPortalSet::unload()
{
    setName[0] = 0;
    streamFileName[0] = 0;
    waterEnabled = 0;
    freeRoomMemory();
    delete[] lights;
    lights = nullptr;
    lightCount = 0;
    // No probe texture stays registered at memory the rooms gave back.
    for (int i = 0; probes && i < probeCount; ++i)
        probes[i].detachAllRoomTextures();
    delete[] probes;
    probes = nullptr;
    probeCount = 0;
    delete[] hardwareBrushMeshes;
    hardwareBrushMeshes = nullptr;
    hardwareBrushMeshCount = 0;
    delete[] hardwareBrushInstances;
    hardwareBrushInstances = nullptr;
    hardwareBrushInstanceCount = 0;
    // Gives back one cache reference for each filled slot; slots may be null.
    for (int i = 0; i < materialCount; ++i)
        if (materials[i])
            CMaterialCache::removeReference(materials[i]);
    // The tables are fixed members, so they are cleared rather than deleted. Material number and
    // mask number are the same index, and both tables must be emptied together.
    std::memset(materials, 0, sizeof materials);
    std::memset(streamedTextureMask, 0, sizeof streamedTextureMask);
    materialCount = 0;
    resetBsp();
    freeChunkList();
    if (gNavMesh)
        gNavMesh->empty();
    unloadWater();
    unloadSkyBox();
    largeAllOutdoorSetFlag = 0;
    streamingHeapSize1 = streamingHeapSize2 = 0;
    cameraRoom = -1;
}

// Derives from the loaded arrays what the file data doesn't supply directly. The steps build on
// each other: doorway lists, scene graph, bounds, trees, breaker links, chunk list and finally the
// part state.
void CPortalSet::finishedLoading(bool)
{
    // Starting from zero lets a second call rebuild the lists instead of adding to them.
    for (int r = 0; r < roomCount; ++r)
        rooms[r].adjacentDoorwayCount = 0;
    for (int d = 0; d < doorwayCount; ++d)
        for (int side = 0; side < 2; ++side) {
            // A side may name no room of the set, such as -1; it is skipped and the other side
            // still counts.
            const int r = doorways[d].rooms[side];
            if (r < 0 || r >= roomCount)
                continue;
            CRoom& room = rooms[r];
            // A doorway with the same room on both sides is listed once, because addOnce finds it
            // the second time. A full list stops the program.
            if (!addOnce(room.adjacentDoorways, &room.adjacentDoorwayCount, CRoom::kMaxAdjacentDoorways, d))
                GTFO("Too many adjacent doorways in room %s", room.name);
        }

    // Must follow the loop above, whose limit on doorways per room also bounds the links added
    // here.
    computeSceneGraph();

    bounds.empty();
    for (int r = 0; r < roomCount; ++r) {
        rooms[r].computeBoundingBox(hardwareBrushInstances, hardwareBrushInstanceCount, hardwareBrushMeshes,
                                    hardwareBrushMeshCount);
        if (boxIsValid(rooms[r].bounds))
            bounds.add(rooms[r].bounds);
    }
    // Without rooms nothing was added to the bounds, so they get a real box before the quadtree is
    // laid out over them.
    if (roomCount == 0)
        bounds = CBoundingBox3D(CVector(-kNoRoomExtent, -kNoRoomExtent, -kNoRoomExtent),
                                CVector(kNoRoomExtent, kNoRoomExtent, kNoRoomExtent));
    largeAllOutdoorSetFlag = 0;

    CBoundingVolumeNode::buildSetBVT();
    if (gSweepObjects)
        gSweepObjects->initQuadtree(bounds);

    pointRoomPartsToBreakerParts();
    // Every piece of the largest breaker can fly at once.
    allocChunkList(largestBreakerPieceCount());
    // Comes last because it walks the parts, breakers and chunks prepared above.
    resetState();
}

// Builds links in both directions: a doorway lists its rooms and a room lists its doorways.
// Outdoor rooms also link straight to their outdoor neighbours.
void CPortalSet::computeSceneGraph()
{
    for (int d = 0; d < doorwayCount; ++d)
        doorways[d].linkCount = 0;
    for (int r = 0; r < roomCount; ++r)
        rooms[r].linkCount = 0;
    // Each room holds at most 24 doorways, each doorway two rooms, so the
    // 30 links always suffice.
    for (int d = 0; d < doorwayCount; ++d)
        for (int side = 0; side < 2; ++side) {
            const int r = doorways[d].rooms[side];
            if (r < 0 || r >= roomCount)
                continue;
            doorways[d].addLinkOnce(r);
            // The bit keeps doorway numbers apart from room numbers in the same list: doorway 5 is
            // stored as kDoorwayLinkBit | 5, neighbouring room 5 as plain 5, so neither passes for
            // a duplicate of the other.
            rooms[r].addLinkOnce((int32_t)(kDoorwayLinkBit | (uint32_t)d));
        }
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = rooms[r];
        if (!room.isOutdoor)
            continue;
        // Links one way only; the neighbour gets its own link when its turn comes, provided its
        // list names this room.
        for (int k = 0; k < room.adjacentRoomCount; ++k) {
            const int other = room.adjacentRooms[k];
            // Here the result is checked, since neighbours use whatever places the doorways left.
            // After 24 doorways, 6 of the 30 links remain, and a seventh outdoor neighbour stops
            // the program.
            if (other >= 0 && other < roomCount && rooms[other].isOutdoor && !room.addLinkOnce(other))
                GTFO("Too many scene-graph links in room %s", room.name);
        }
    }
}

// Brings a loaded set back to its starting state without reading it again; finishedLoading ends
// with the same call.
void CPortalSet::resetState()
{
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = rooms[r];
        // Clears the flag on all parts, including those that are not marked switchable.
        for (int k = 0; k < room.renderPartCount; ++k)
            room.renderParts[k].flags &= ~kPartFlag_Off;
        for (int k = 0; k < room.collisionPartCount; ++k)
            room.collisionParts[k].flags &= ~kPartFlag_Off;
        room.simDistance = 0;
        room.wantedByCinematic = 0;
    }
    // Parts switched back on must be in the cached triangle lists again.
    invalidateCollisionCache();
    CBoundingVolumeNode::resetGeomCache();
    resetBreakers();
    resetChunks();
    findBackdropParts();
}

// The list holds pointers into the rooms' arrays, so it is valid only while those rooms exist.
void CPortalSet::findBackdropParts()
{
    backdropPartCount = 0;
    for (int r = 0; r < roomCount; ++r)
        for (int k = 0; k < rooms[r].renderPartCount; ++k) {
            CRenderPart& part = rooms[r].renderParts[k];
            if (!(part.flags & kPartFlag_Backdrop))
                continue;
            // Cleared for each backdrop part, even one that doesn't enter the list because it is
            // no hardware brush or the list is full.
            part.flags &= ~kPartFlag_Backdrop2;
            if (part.isHardwareBrush() && backdropPartCount < kMaxBackdropParts)
                backdropParts[backdropPartCount++] = &part;
        }
}

bool CPortalSet::setupEvents(CStrList& warnings)
{
    // Every breaker is tried; each failure is one warning.
    bool ok = true;
    for (int b = 0; breakers && b < breakerCount; ++b) {
        // Both events go through the same steps, so one breaker can add two warnings.
        CEventCommand* events[2] = {&breakers[b].props.getHurtEvent, &breakers[b].props.brokenEvent};
        for (CEventCommand* event : events) {
            FastString error;
            if (!event->setup(error)) {
                warnings.addf("%s\t%s", breakers[b].name, (const char*)error);
                ok = false;
            }
        }
    }
    return ok;
}

// Returns false when the sky box fails; the probes are then not assigned and sceneInitted is not
// raised.
bool CPortalSet::initScene(String& error)
{
    emptyDynamicLightQueue();
    initVolFog();
    visibleRoomCount = 0;
    cameraRoom = -1;
    queuedEnablePartCount = 0;
    initWater();
    if (gPhysics)
        gPhysics->initSet();
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = rooms[r];
        // A room sees the sky if it is outdoors or has at least one render part of type 5. The
        // mark is only ever raised here, not lowered.
        if (room.isOutdoor)
            room.seesSky = 1;
        for (int k = 0; k < room.renderPartCount; ++k)
            if (room.renderParts[k].renderType == 5)
                room.seesSky = 1;
    }
    if (!initSkyBox(error))
        return false;
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = rooms[r];
        const CVector centre = room.bounds.center();
        // Looked up once per room, at the centre of its box, and shared by all its render parts.
        CLightingProbe* probe = findLightingProbeForPoint(centre, -1);
        for (int k = 0; k < room.renderPartCount; ++k) {
            room.renderParts[k].lightingProbe = probe;
            // The count of used contexts restarts at zero after this loop, so no part may keep one
            // from an earlier scene.
            room.renderParts[k].lightContext = nullptr;
        }
    }
    lightContextsUsed = 0;
    sceneInitted = true;
    return true;
}

// Only records the request; parts change when processQueuedEnableRoomParts runs. The room number
// is not checked until then, and a full queue stops the program.
void CPortalSet::queueEnableRoomPart(int room, uint32_t nameHash, int flag)
{
    if (queuedEnablePartCount >= kMaxQueuedEnablePart)
        GTFO("CPortalSet::queueEnableRoomPart - Increase kMaxQueuedEnablePart");
    queuedEnableParts[queuedEnablePartCount++] = {room, nameHash, flag};
}

// Applies the requests in the order they were queued, so for the same part the last one wins. A
// name hash may match several parts of a room, and parts not marked switchable are passed over.
void CPortalSet::processQueuedEnableRoomParts()
{
    bool renderChanged = false, collisionChanged = false, anyCollisionChanged = false;
    for (int q = 0; q < queuedEnablePartCount; ++q) {
        const SQueuedEnablePart& request = queuedEnableParts[q];
        if (request.room >= 0 && request.room < roomCount) {
            CRoom& room = rooms[request.room];
            for (int k = 0; k < room.renderPartCount; ++k) {
                CRenderPart& part = room.renderParts[k];
                if (!(part.flags & kPartFlag_Switchable) || part.nameHash != request.nameHash)
                    continue;
                const bool off = (part.flags & kPartFlag_Off) != 0;
                // Only a real change is noted: asking for a part that is already on does nothing
                // and causes no notification.
                if (request.flag && off) {
                    part.flags &= ~kPartFlag_Off;
                    renderChanged = true;
                } else if (!request.flag && !off) {
                    part.flags |= kPartFlag_Off;
                    renderChanged = true;
                }
            }
            for (int k = 0; k < room.collisionPartCount; ++k) {
                CCollisionPart& part = room.collisionParts[k];
                if (!(part.flags & kPartFlag_Switchable) || part.nameHash != request.nameHash)
                    continue;
                const bool off = (part.flags & kPartFlag_Off) != 0;
                // True when the part is not yet as requested: flag 1 with the part off, or flag 0
                // with it on. The flag is compared as a number, so it has to be exactly 0 or 1.
                if (request.flag == (off ? 1 : 0)) {
                    part.flags ^= kPartFlag_Off;
                    collisionChanged = anyCollisionChanged = true;
                    const CVector centre = part.bounds.center();
                    // Half the diagonal gives a sphere around the centre that encloses the box:
                    // sides of 6, 8 and 0 have a diagonal of 10 and so a radius of 5.
                    notifyActorsGeometryChanged(centre, (part.bounds.max - part.bounds.min).length() * 0.5f);
                }
            }
        }
        // Requests in a row for one room share a single notification. Rooms 3, 3, 7 cause at most
        // two, while 3, 7, 3 can cause three.
        const bool lastForRoom = q + 1 == queuedEnablePartCount || queuedEnableParts[q + 1].room != request.room;
        if (lastForRoom && (renderChanged || collisionChanged)) {
            if (gGameBase)
                gGameBase->notifySetGeometryPartStatusChanged();
            renderChanged = collisionChanged = false;
        }
    }
    queuedEnablePartCount = 0;
    // Done once for the whole queue, which is why this flag is kept apart from the one reset after
    // each room.
    if (anyCollisionChanged)
        invalidateCollisionCache();
}

// Looks in the list of room a alone, so the answer depends on the order of the arguments. A room
// is not its own neighbour unless its list says so.
bool CPortalSet::areRoomsAdjacent(int a, int b) const
{
    if (a < 0 || a >= roomCount || !rooms)
        return false;
    const CRoom& room = rooms[a];
    for (int i = 0; i < room.adjacentRoomCount; ++i)
        if (room.adjacentRooms[i] == b)
            return true;
    return false;
}

// Answers from the view of room a: b must be in a's PVS list, and the reverse is not looked at. A
// room sees itself without being listed.
bool CPortalSet::canPossiblySeeRoomFromOtherRoom(int a, int b) const
{
    if (a < 0 || a >= roomCount || !rooms)
        return false;
    if (a == b)
        return true;
    if (largeAllOutdoorSetFlag)
        GTFO("You should not use the largeAllOutdoorSetFlag without defining USE_ALL_OUTDOOR_PVS!");
    const CRoom& room = rooms[a];
    for (int i = 0; i < room.pvsCount; ++i)
        if (room.pvs[i] == b)
            return true;
    return false;
}

// The first match in room order wins, so a later room with the same name can't be reached this
// way. Returns -1 when there is none.
int CPortalSet::findRoomByName(const char* name) const
{
    for (int i = 0; i < usableRoomCount(); ++i)
        if (__zel_stricmp(rooms[i].name, name) == 0)
            return i;
    return -1;
}

// Carries on after a failure, so that one run collects the errors of all rooms, textures, water,
// sky box and lighting; a single failure makes the result false.
bool CPortalSet::cache(CStrList& errors, CStrList& warnings)
{
    bool ok = true;
    for (int r = 0; r < roomCount; ++r)
        if (!rooms[r].cache(errors))
            ok = false;
    for (int b = 0; breakers && b < breakerCount; ++b)
        breakers[b].cache();
    for (int m = 0; m < materialCount; ++m) {
        CMaterial* material = materials[m];
        if (!material)
            continue;
        for (int slot = 0; slot < kMaterialTextureRoles; ++slot) {
            if (!material->roleTakesPart(slot))
                continue;
            // A streamed slot only needs its header; its pixels come with
            // the room.
            textureStruct* texture = material->roleTexture(slot);
            // Bit number and texture slot are the same: a mask of 5, binary 101, marks slots 0 and
            // 2 as streamed.
            if (streamedTextureMask[m] & (1u << slot)) {
                if (!CMini3D::cacheTextureHeader(texture)) {
                    errors.addf("Can't cache texture header %s", texture->name);
                    ok = false;
                }
            } else {
                CMini3D::cacheTextureUngracefully(texture);
            }
        }
    }
    if (!cacheWater(errors, warnings))
        ok = false;
    if (!cacheSkyBox(errors, warnings))
        ok = false;
    if (!cacheLighting(errors, warnings))
        ok = false;
    return ok;
}
