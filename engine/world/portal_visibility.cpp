// Portal visibility of scenes and its services to the display list.
#include "engine/world/portal_visibility.h"

#include "engine/world/collision_tree_services.h"

#include "engine/math/convex_polyhedron.h"
#include "engine/render/display_list_world.h"
#include "engine/render/mini3d.h"

namespace {

// Works out which rooms a camera sees, and through which screen rectangle, then hands the results
// to the display list through hooks. The caller sets the camera, clip region, view position and
// frustum first; computeVisibility then picks a method by the camera room and the set's flags. The
// full flood projects the camera room's PVS nodes, then spreads along links, widening each node's
// clip rectangle until nothing grows. Each method ends in finish, which derives the PVS list, side
// planes and clip volumes from the visible list. Scenes own their records but share one flood
// queue.
CPortalVisibility* createVisibility()
{
    return new CPortalVisibility;
}

void destroyVisibility(CPortalVisibility* visibility)
{
    delete visibility;
}

// The pointer leads into the visibility object, so it lasts only as long as that object, and its
// contents change with each finish.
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

namespace {

// The flood queue: room or doorway entries (doorways with the top bit),
// shared by every scene; one flood runs at a time.
int32_t* gQueue = nullptr;
// Also the length of the ring: the flood wraps here, not at the current set's node count, which
// may be smaller after a larger set was fitted.
int gQueueCapacity = 0;

// Never shrinks and does not keep the old contents, so callers must refill the array after a
// growth. With capacity 8, a wanted 5 changes nothing, while 12 replaces the array.
template <class T>
void grow(T*& array, int& capacity, int wanted)
{
    if (wanted <= capacity)
        return;
    delete[] array;
    array = new T[wanted];
    capacity = wanted;
}

int clampCount(int count, int max)
{
    return count < 0 ? 0 : (count > max ? max : count);
}

}  // namespace

// The pointers and capacities start from their null and zero initialisers, so copyFrom can grow
// them like those of any other object.
CPortalVisibility::CPortalVisibility(const CPortalVisibility& o) : CVisibilityCamera(o)
{
    copyFrom(o);
}

CPortalVisibility& CPortalVisibility::operator=(const CPortalVisibility& o)
{
    if (this != &o) {
        CVisibilityCamera::operator=(o);
        copyFrom(o);
    }
    return *this;
}

CPortalVisibility::~CPortalVisibility()
{
    release();
}

// Capacities go to zero with the pointers; otherwise grow would take the freed arrays for large
// enough.
void CPortalVisibility::release()
{
    delete[] pvsRooms;
    delete[] doorwayVis;
    delete[] roomVis;
    pvsRooms = nullptr;
    doorwayVis = nullptr;
    roomVis = nullptr;
    roomCapacity = doorwayCapacity = pvsCapacity = 0;
}

// Deep copy: each object keeps its own arrays. A destination that is already larger keeps its
// size, and only the source's number of entries is overwritten.
void CPortalVisibility::copyFrom(const CPortalVisibility& o)
{
    int rooms = roomCapacity, doorways = doorwayCapacity, pvs = pvsCapacity;
    grow(roomVis, rooms, o.roomCapacity);
    roomCapacity = rooms;
    grow(doorwayVis, doorways, o.doorwayCapacity);
    doorwayCapacity = doorways;
    grow(pvsRooms, pvs, o.pvsCapacity);
    pvsCapacity = pvs;
    for (int i = 0; i < o.roomCapacity; ++i)
        roomVis[i] = o.roomVis[i];
    for (int i = 0; i < kMaxVisibleRooms; ++i)
        visibleRooms[i] = o.visibleRooms[i];
    for (int i = 0; i < o.doorwayCapacity; ++i)
        doorwayVis[i] = o.doorwayVis[i];
    for (int i = 0; i < o.pvsCapacity; ++i)
        pvsRooms[i] = o.pvsRooms[i];
    visibleRoomCount = o.visibleRoomCount;
    numPvsRooms = o.numPvsRooms;
    visibleVolume = o.visibleVolume;
    sideClipVolume = o.sideClipVolume;
    for (int i = 0; i < 4; ++i)
        clipRegion[i] = o.clipRegion[i];
    visPos = o.visPos;
    cameraRoom = o.cameraRoom;
    frustumVolume = o.frustumVolume;
    nodesProjected = o.nodesProjected;
    linksTested = o.linksTested;
    linksOverlapped = o.linksOverlapped;
    nodesQueued = o.nodesQueued;
}

// Must run before any record is indexed, which is why the compute methods reach it first, directly
// or through hideRooms.
void CPortalVisibility::fitToSet()
{
    const int rooms = gPortalSet->usableRoomCount();
    const int doorways = gPortalSet->doorways ? (gPortalSet->doorwayCount > 0 ? gPortalSet->doorwayCount : 0) : 0;
    int pvs = rooms;
    for (int i = 0; i < rooms; ++i) {
        // One extra slot for the camera room ahead of its PVS entries. The list also holds at
        // least one slot per room, since computePvsRoomList may fill it with visible rooms
        // instead.
        const int entries = 1 + clampCount(gPortalSet->rooms[i].pvsCount, CRoom::kMaxPVS);
        if (entries > pvs)
            pvs = entries;
    }
    grow(roomVis, roomCapacity, rooms);
    grow(doorwayVis, doorwayCapacity, doorways);
    grow(pvsRooms, pvsCapacity, pvs);
    // The spare slot keeps a full ring distinct from an empty one: 10 rooms and 12 doorways need
    // 23 slots.
    grow(gQueue, gQueueCapacity, rooms + doorways + 1);
}

// Call this before a compute method: cameraRoom decides which method runs and where the flood
// starts.
void CPortalVisibility::setVisPos(const CVector& p)
{
    visPos = p;
    cameraRoom = gPortalSet->findRoomForPoint(p);
}

void CPortalVisibility::setClipRegion2D(float x0, float y0, float x1, float y1)
{
    clipRegion[0] = x0;
    clipRegion[1] = y0;
    clipRegion[2] = x1;
    clipRegion[3] = y1;
}

// Takes the edges of the camera's window, so setWindow has to come first.
void CPortalVisibility::setDefaultClipRegion2D()
{
    setClipRegion2D(window[0], window[1], window[2], window[3]);
}

void CPortalVisibility::setEmpty(SDoorwayVisInfo* info) const
{
    // Inverted, so that minima and maxima grow it from nothing.
    const float empty[4] = {clipRegion[2], clipRegion[3], clipRegion[0], clipRegion[1]};
    for (int i = 0; i < 4; ++i)
        info->screenRect[i] = info->clipRect[i] = empty[i];
}

// The room gets the whole clip region as its rectangle, with no narrowing by doorways. Callers
// check the state first so that a room is not listed twice.
void CPortalVisibility::makeVisible(int room)
{
    SRoomVisInfo& info = roomVis[room];
    info.state = eVisState_Visible;
    for (int i = 0; i < 4; ++i)
        info.screenRect[i] = info.clipRect[i] = clipRegion[i];
    listRoom(room);
}

// Past the limit the room is left out of the list, though its record still says visible; finish
// then computes no side planes for it.
void CPortalVisibility::listRoom(int room)
{
    if (visibleRoomCount < kMaxVisibleRooms)
        visibleRooms[visibleRoomCount++] = room;
}

bool CPortalVisibility::insideFrustum(const CBoundingBox3D& box) const
{
    // A frustum without planes rejects nothing, so every box counts as inside.
    return frustumVolume.count == 0 || frustumVolume.classifyBox(box) != -1;
}

void CPortalVisibility::computeVisibility()
{
    nodesProjected = linksTested = linksOverlapped = nodesQueued = 0;
    fitToSet();
    const int rooms = gPortalSet->usableRoomCount();
    // Outside every room there is no PVS to start from, so the frustum alone decides.
    if (cameraRoom < 0 || cameraRoom >= rooms) {
        computeTrivialVisibility();
        return;
    }
    const CRoom& camera = gPortalSet->rooms[cameraRoom];
    if (camera.usesSimpleVisibility) {
        computeSimpleVisibility();
        return;
    }
    if (gPortalSet->largeAllOutdoorSetFlag) {
        computeAllOutdoorVisibility();
        return;
    }
    const int doorways = gPortalSet->doorways ? gPortalSet->doorwayCount : 0;
    // A link or PVS entry's node and record; false for an index outside the set.
    auto nodeOf = [&](int32_t entry, const SPortalNode** node, SDoorwayVisInfo** info) {
        const uint32_t code = static_cast<uint32_t>(entry);
        // With the top bit as the doorway mark, 0x80000003 means doorway 3 and plain 3 means room
        // 3. Masking the bit off also leaves the index non-negative, so only the upper bound needs
        // a test.
        const int index = static_cast<int>(code & ~kDoorwayLinkBit);
        if (code & kDoorwayLinkBit) {
            if (index >= doorways)
                return false;
            *node = &gPortalSet->doorways[index];
            *info = &doorwayVis[index];
        } else {
            if (index >= rooms)
                return false;
            *node = &gPortalSet->rooms[index];
            *info = &roomVis[index];
        }
        return true;
    };

    for (int i = 0; i < rooms; ++i) {
        roomVis[i].state = eVisState_Hidden;
        roomVis[i].queued = 0;
        setEmpty(&roomVis[i]);
    }
    for (int i = 0; i < doorways; ++i) {
        doorwayVis[i].state = eVisState_Hidden;
        doorwayVis[i].queued = 0;
        setEmpty(&doorwayVis[i]);
    }
    visibleRoomCount = 0;
    makeVisible(cameraRoom);

    // Project every node the camera room may see.
    const int pvsCount = clampCount(camera.pvsCount, CRoom::kMaxPVS);
    for (int p = 0; p < pvsCount; ++p) {
        const int32_t entry = camera.pvs[p];
        const SPortalNode* node;
        SDoorwayVisInfo* info;
        // Skips nodes already accepted, including the camera room. Nodes that are never accepted
        // stay hidden, and the flood does not enter them, so the PVS bounds how far it can spread.
        if (!nodeOf(entry, &node, &info) || info->state != eVisState_Hidden)
            continue;
        const bool isDoorway = (static_cast<uint32_t>(entry) & kDoorwayLinkBit) != 0;
        if (isDoorway) {
            // A closed doorway: both closing counts equal and above zero.
            const SDoorway& doorway = *static_cast<const SDoorway*>(node);
            if (doorway.counts[0] == doorway.counts[1] && doorway.counts[0] > 0)
                continue;
        }
        ++nodesProjected;
        // all keeps the out-code bits shared by every outline point, any those set by at least
        // one.
        uint32_t all = ~0u, any = 0;
        float* rect = info->screenRect;
        const int points = clampCount(node->outlineCount, SPortalNode::kMaxOutline);
        for (int k = 0; k < points; ++k) {
            float clip[4];
            toClip(clip, node->outline[k]);
            const uint32_t code = outCode(clip);
            all &= code;
            any |= code;
            // Only points in front of the eye can be divided by w. In a 640 by 480 window at the
            // origin, x/w = 0.5 lands at 320 + 320 * 0.5 = 480, and y/w = 0.5 at 240 - 240 * 0.5 =
            // 120, as window[7] is negative.
            if (clip[3] > 0.0f) {
                const float sx = window[4] + window[6] * clip[0] / clip[3];
                const float sy = window[5] + window[7] * clip[1] / clip[3];
                rect[0] = sx < rect[0] ? sx : rect[0];
                rect[1] = sy < rect[1] ? sy : rect[1];
                rect[2] = sx > rect[2] ? sx : rect[2];
                rect[3] = sy > rect[3] ? sy : rect[3];
            }
        }
        // A node is dropped when all its points lie beyond one common side, beyond the far plane
        // or behind the eye. The near bit alone is ignored, so a doorway the camera is just
        // passing through stays open.
        if (points == 0 || (all & ~16u) != 0)
            continue;
        // A point beyond a side, or behind the eye with that side's bit, pushes the edge out to
        // the clip region. Points behind the eye added nothing to the rectangle above, so without
        // this it would come out too small.
        if (any & 1)
            rect[2] = clipRegion[2];
        if (any & 2)
            rect[0] = clipRegion[0];
        if (any & 4)
            rect[1] = clipRegion[1];
        if (any & 8)
            rect[3] = clipRegion[3];
        // Such a room is visible from its projection alone, without a chain of doorways. Its clip
        // rectangle already equals its screen rectangle, so the flood cannot grow it and never
        // queues it or follows its links.
        if (!isDoorway && static_cast<const CRoom*>(node)->usesSimpleVisibility) {
            info->state = eVisState_Visible;
            for (int i = 0; i < 4; ++i)
                info->clipRect[i] = rect[i];
            listRoom(entry);
        } else {
            // Only a candidate so far: it becomes visible when the flood reaches it through an
            // overlapping link.
            info->state = eVisState_OnScreen;
        }
    }

    // The flood: every node is queued at most once at a time, so a ring of
    // one more than the nodes never fills.
    int head = 0, tail = 1;
    gQueue[0] = cameraRoom;
    roomVis[cameraRoom].queued = 1;
    while (head != tail) {
        const SPortalNode* node = nullptr;
        SDoorwayVisInfo* info = nullptr;
        nodeOf(gQueue[head], &node, &info);
        head = head + 1 == gQueueCapacity ? 0 : head + 1;
        // Cleared before the links are walked, so that a later growth of this node's rectangle can
        // queue it again.
        info->queued = 0;
        const int links = clampCount(node->linkCount, SPortalNode::kMaxLinks);
        for (int l = 0; l < links; ++l) {
            const int32_t entry = node->links[l];
            const SPortalNode* next;
            SDoorwayVisInfo* nextInfo;
            if (!nodeOf(entry, &next, &nextInfo) || nextInfo->state == eVisState_Hidden)
                continue;
            ++linksTested;
            const float* s = nextInfo->screenRect;
            const float* c = info->clipRect;
            // The overlap of the neighbour's projection with the opening it is seen through: x
            // from 100 to 300 through 200 to 400 leaves 200 to 300.
            const float x0 = s[0] > c[0] ? s[0] : c[0];
            const float y0 = s[1] > c[1] ? s[1] : c[1];
            const float x1 = s[2] < c[2] ? s[2] : c[2];
            const float y1 = s[3] < c[3] ? s[3] : c[3];
            // Rectangles that merely touch have no area and do not count; written this way, the
            // test also rejects NaN.
            if (!(x0 < x1) || !(y0 < y1))
                continue;
            ++linksOverlapped;
            float* r = nextInfo->clipRect;
            // The bounding rectangle of all openings found so far. Adding 200 to 300 to an earlier
            // 100 to 150 gives 100 to 300, gap included.
            const float grown[4] = {x0 < r[0] ? x0 : r[0], y0 < r[1] ? y0 : r[1], x1 > r[2] ? x1 : r[2],
                                    y1 > r[3] ? y1 : r[3]};
            // This ends the flood in looped layouts: rectangles only grow, never past the node's
            // screen rectangle, and a node that gains nothing is not queued.
            if (grown[0] == r[0] && grown[1] == r[1] && grown[2] == r[2] && grown[3] == r[3])
                continue;
            for (int i = 0; i < 4; ++i)
                r[i] = grown[i];
            if (nextInfo->state != eVisState_Visible) {
                nextInfo->state = eVisState_Visible;
                if (!(static_cast<uint32_t>(entry) & kDoorwayLinkBit))
                    listRoom(entry);
            }
            // A node still waiting in the queue picks up the wider rectangle when its turn comes,
            // so a second entry is not needed.
            if (!nextInfo->queued) {
                gQueue[tail] = entry;
                tail = tail + 1 == gQueueCapacity ? 0 : tail + 1;
                ++nodesQueued;
                nextInfo->queued = 1;
            }
        }
    }
    finish(false);
}

void CPortalVisibility::computeTrivialVisibility()
{
    fitToSet();
    const int rooms = gPortalSet->usableRoomCount();
    visibleRoomCount = 0;
    numPvsRooms = 0;
    for (int room = 0; room < rooms; ++room) {
        if (insideFrustum(gPortalSet->rooms[room].bounds)) {
            makeVisible(room);
        } else {
            roomVis[room].state = eVisState_Hidden;
            setEmpty(&roomVis[room]);
        }
    }
    finish(true);
}

int CPortalVisibility::hideRooms()
{
    fitToSet();
    const int rooms = gPortalSet->usableRoomCount();
    for (int room = 0; room < rooms; ++room)
        roomVis[room].state = eVisState_Hidden;
    visibleRoomCount = 0;
    return rooms;
}

void CPortalVisibility::computeSimpleVisibility()
{
    const int rooms = hideRooms();
    if (cameraRoom >= 0 && cameraRoom < rooms) {
        makeVisible(cameraRoom);
        const CRoom& camera = gPortalSet->rooms[cameraRoom];
        const int pvsCount = clampCount(camera.pvsCount, CRoom::kMaxPVS);
        for (int p = 0; p < pvsCount; ++p) {
            const int32_t entry = camera.pvs[p];
            // The doorway test comes first: once the top bit is known to be clear, entry is
            // non-negative and can index the records. The state test keeps repeated entries from
            // being listed twice.
            if ((static_cast<uint32_t>(entry) & kDoorwayLinkBit) || entry >= rooms ||
                roomVis[entry].state == eVisState_Visible)
                continue;
            if (insideFrustum(gPortalSet->rooms[entry].bounds))
                makeVisible(entry);
        }
    }
    finish(true);
}

// Applies no frustum test of its own; it takes over the set's list, dropping repeats and indices
// outside the loaded rooms.
void CPortalVisibility::computeAllOutdoorVisibility()
{
    const int rooms = hideRooms();
    const int listed = clampCount(gPortalSet->visibleRoomCount, CPortalSet::kMaxVisibleRooms);
    for (int i = 0; i < listed; ++i) {
        const int room = gPortalSet->visibleRooms[i];
        if (room >= 0 && room < rooms && roomVis[room].state != eVisState_Visible)
            makeVisible(room);
    }
    finish(true);
}

// Relies on fitToSet having sized pvsRooms. Without a valid camera room the visible rooms stand in
// for the PVS.
void CPortalVisibility::computePvsRoomList(bool)
{
    numPvsRooms = 0;
    if (cameraRoom >= 0 && cameraRoom < gPortalSet->usableRoomCount()) {
        const CRoom& camera = gPortalSet->rooms[cameraRoom];
        pvsRooms[numPvsRooms++] = cameraRoom;
        const int pvsCount = clampCount(camera.pvsCount, CRoom::kMaxPVS);
        for (int p = 0; p < pvsCount; ++p)
            pvsRooms[numPvsRooms++] = camera.pvs[p];
        return;
    }
    for (int i = 0; i < visibleRoomCount; ++i)
        pvsRooms[numPvsRooms++] = visibleRooms[i];
}

// Boxes the outlines of the listed rooms and cuts that box with the frustum. Whenever this gives
// no usable volume, the whole frustum is taken, which culls less rather than too much.
void CPortalVisibility::computeVisibleVolume(bool trivial)
{
    if (trivial) {
        visibleVolume = frustumVolume;
        return;
    }
    CBoundingBox3D box(CVector(1e37f, 1e37f, 1e37f), CVector(-1e37f, -1e37f, -1e37f));
    for (int i = 0; i < visibleRoomCount; ++i) {
        const CRoom& room = gPortalSet->rooms[visibleRooms[i]];
        const int points = clampCount(room.outlineCount, SPortalNode::kMaxOutline);
        for (int k = 0; k < points; ++k)
            box.add(room.outline[k]);
    }
    // With no outline points the box is still inverted and fails here, as does one with NaN
    // bounds.
    if (!(box.min.x <= box.max.x) || !(box.min.y <= box.max.y) || !(box.min.z <= box.max.z)) {
        visibleVolume = frustumVolume;
        return;
    }
    CConvexPolyhedron clipped;
    clipped.setToBox(box);
    if (!clipped.intersectClipVolume(frustumVolume) || !visibleVolume.setup(clipped))
        visibleVolume = frustumVolume;
}

// Runs once the visible list and clip rectangles are final, since the side planes and the volume
// are built from them. frustumVolume must be filled by then.
void CPortalVisibility::finish(bool trivial)
{
    computePvsRoomList(trivial);
    for (int i = 0; i < visibleRoomCount; ++i) {
        SRoomVisInfo& info = roomVis[visibleRooms[i]];
        getSideClipPlanesFor2DRegion(info.clipRect[0], info.clipRect[1], info.clipRect[2], info.clipRect[3],
                                     info.sidePlaneNormal, info.sidePlaneDist);
    }
    computeVisibleVolume(trivial);
    sideClipVolume = visibleVolume;
}

void CPortalVisibility::keepOutdoorRooms()
{
    const int rooms = gPortalSet->usableRoomCount();
    int kept = 0;
    for (int i = 0; i < visibleRoomCount; ++i) {
        const int room = visibleRooms[i];
        // Compacts the list in place, keeping its order: rooms 4, 7, 9 with 7 indoor become 4, 9.
        // Room states, the PVS list and the volumes stay as finish left them.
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

// Undoes the installation in reverse order, leaving null hooks behind.
void uninstallWorldVisibilityServices()
{
    uninstallCollisionTreeServices();
    uninstallWorldViewServices();
    uninstallWorldLightingServices();
    gDisplayListWorldHooks.getRoomCount = nullptr;
    gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility = nullptr;
    gDisplayListWorldHooks.getSideClipVolume = nullptr;
    gDisplayListWorldHooks.destroyVisibility = nullptr;
    gDisplayListWorldHooks.createVisibility = nullptr;
}
