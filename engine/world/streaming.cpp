// The level set's geometry streaming (see streaming.h): the heap, the
// rooms' blocks and the frame's step.
#include "engine/world/streaming.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/file/asyncio.h"
#include "engine/game/gamebase.h"
#include "engine/math/convex_polyhedron.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
#include "engine/render/base_view.h"
#include "engine/render/mini3d.h"
#include "engine/render/rendpkt.h"
#include "engine/world/geometry_stream.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_visibility.h"
#include "engine/world/world_game_views.h"

SGeometryStreaming gGeometryStreaming;
CGarbageHeap* gBigHeap = nullptr;

namespace {

constexpr int kMaxRooms = CPortalSet::kMaxRooms;
// The heap is made this much larger than the largest streamed PVS.
constexpr int kHeapExtraBytes = 0x20000;
constexpr int kHeapAlignment = 64;
// Entries of the heap's table: a block per room and the free gaps around
// them, so that a table full of free entries never refuses a room.
constexpr int kHeapTableEntries = 2 * kMaxRooms + 1;
constexpr int kHeapTableKindMem2 = 2;
// A first view that moves farther than this in a frame (squared; far sets
// the second) counts as a camera jump.
constexpr float kJumpDistanceSq = 400.0f;
constexpr float kFarJumpDistanceSq = 10000.0f;
// The wait between polls while a jump's loads complete.
constexpr double kJumpPollSeconds = 0.005;
// The ranking camera: zoom from the view's focal length, near plane, and
// the far plane from the set's size.
constexpr float kFocalLengthToZoom = 18.0f;
constexpr float kStandardAspect = 1.33333f;
constexpr float kRankNearClip = 0.25f;
constexpr float kRankMinFarClip = 2048.0f;
constexpr float kRankMaxFarClip = 30000.0f;
constexpr float kNoViewDistance = 1e30f;
// Share of the heap the near rooms of a far set may take before the rooms
// around the camera room are only ranked as next to a near room.
constexpr float kFarSetBudget = 0.8f;

// The visibility each view is ranked with; made on first use and dropped
// when streaming stops.
CPortalVisibility* sRankVisibility = nullptr;
// The first view's position of the last step (the jump test).
CVector sLastCameraPosition(0, 0, 0);

// Rooms the per-room tables cover.
int streamRoomCount(const CPortalSet& set)
{
    const int count = set.usableRoomCount();
    return count < kMaxRooms ? count : kMaxRooms;
}

int roomIndexOf(const CRoom* room)
{
    const CPortalSet& set = *gPortalSet;
    if (!set.rooms || room < set.rooms || room >= set.rooms + set.roomCount)
        return -1;
    return int(room - set.rooms);
}

bool hasResidentBlock(const CRoom& room)
{
    return room.loaded && room.streamSize > 0;
}

void raisePriority(int room, int level)
{
    SGeometryStreaming& s = gGeometryStreaming;
    if (room >= 0 && room < streamRoomCount(*gPortalSet) && s.roomPriorityList[room] < level)
        s.roomPriorityList[room] = uint8_t(level);
}

// Packets and textures of a block handed their data; with relocate, each
// texture is unregistered from its old address first. The probes' textures
// are gathered per entry of the room's probe list and offered to the probes
// after the walk.
struct SHandOut {
    CRoom* room;
    unsigned char* base;
    bool relocate;
    unsigned char* probeAmbient[CRoom::kMaxProbes];
    unsigned char* probeSecond[CRoom::kMaxProbes];
};

void handOutPiece(void* context, const SRoomStreamPiece& piece)
{
    SHandOut& h = *static_cast<SHandOut*>(context);
    unsigned char* at = h.base + piece.offset;
    switch (piece.kind) {
    case eRoomStream_Packet:
        // A part without packet data has nothing to draw.
        if (piece.size > 0)
            h.room->renderParts[piece.index].loadStreamingData(at);
        break;
    case eRoomStream_Lightmap:
    case eRoomStream_Texture:
        if (h.relocate)
            CMini3D::freeStreamingTexture(&piece.texture->texture);
        CMini3D::loadStreamingTexture(&piece.texture->texture, at);
        break;
    case eRoomStream_ProbeAmbient:
        h.probeAmbient[piece.index] = at;
        break;
    case eRoomStream_ProbeSecond:
        h.probeSecond[piece.index] = at;
        break;
    }
}

void handOutBlock(int roomIndex, bool relocate)
{
    CRoom& room = gPortalSet->rooms[roomIndex];
    SHandOut h = {&room, static_cast<unsigned char*>(room.streamBlock), relocate, {}, {}};
    walkRoomStream(room, *gPortalSet, handOutPiece, &h);
    // A probe listed by several resident rooms is registered once, from the
    // first copy; a moved copy replaces the room's own.
    for (int k = 0; k < room.probeCount && k < CRoom::kMaxProbes; ++k) {
        const int probe = room.probes[k];
        if (probe >= 0 && probe < gPortalSet->probeCount && gPortalSet->probes)
            gPortalSet->probes[probe].attachRoomTextures(roomIndex, h.probeAmbient[k], h.probeSecond[k]);
    }
}

// Squared distance from p to the box (0 inside).
float distanceSqToBox(const CVector& p, const CBoundingBox3D& box)
{
    const float c[3] = {p.x, p.y, p.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float sum = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = c[i] < lo[i] ? lo[i] - c[i] : c[i] > hi[i] ? c[i] - hi[i] : 0.0f;
        sum += d * d;
    }
    return sum;
}

int gameViewCount()
{
    const SWorldGameViewHooks& views = gWorldGameViewHooks;
    return views.count && views.view ? views.count() : 0;
}

// The ranking visibility set up as the view sees, computed and copied into
// the set.
void computeRankingVisibility(const CBaseView& view)
{
    if (!sRankVisibility)
        sRankVisibility = new CPortalVisibility;
    if (!sRankVisibility)
        GTFO("CPortalSet::processStreamingGeometry - Out of memory");
    CPortalVisibility& v = *sRankVisibility;
    const float width = view.windowX2 - view.windowX1;
    const float height = view.windowY2 - view.windowY1;
    const float aspect = height > 0 ? width / height : kStandardAspect;
    float zoomX = view.focalLength / kFocalLengthToZoom;
    if (aspect > kStandardAspect)
        zoomX *= kStandardAspect / aspect;
    const CBoundingBox3D& bounds = gPortalSet->bounds;
    float farClip = (bounds.max - bounds.min).length();
    farClip = farClip < kRankMinFarClip ? kRankMinFarClip : farClip > kRankMaxFarClip ? kRankMaxFarClip : farClip;
    CMatrix orientation;
    orientation.genMatrix(view.orientation);
    v.setWindow(view.windowX1, view.windowY1, width, height);
    v.setProjection(0, zoomX, zoomX * aspect, kRankNearClip, farClip);
    v.setView(view.position, orientation);
    v.setVisPos(view.visibilityPosition);
    v.setDefaultClipRegion2D();
    CConvexPolyhedron frustum;
    v.get3DClipVolumeFromViewFrustum(&frustum, false);
    if (!v.frustumVolume.setup(frustum))
        v.frustumVolume.count = 0;
    v.computeVisibility();
    v.copyToPortalGlobals();
}

// Steps 1 to 8 of the frame: every room's priority from the views.
void rankRooms(CPortalSet& set, int viewCount, bool far)
{
    SGeometryStreaming& s = gGeometryStreaming;
    const int count = streamRoomCount(set);
    for (int v = 0; v < viewCount; ++v) {
        const CBaseView* view = gWorldGameViewHooks.view(v);
        if (!view)
            continue;
        computeRankingVisibility(*view);
        const CPortalVisibility& vis = *sRankVisibility;
        for (int i = 0; i < vis.visibleRoomCount; ++i)
            raisePriority(vis.visibleRooms[i], eRoomPriority_Visible);
        if (set.cinematicStreaming)
            continue;
        const int home = set.findRoomForPoint(view->visibilityPosition);
        if (home < 0 || home >= count)
            continue;
        const CRoom& room = set.rooms[home];
        for (int i = 0; i < room.pvsCount; ++i)
            if (!(uint32_t(room.pvs[i]) & kDoorwayLinkBit))
                raisePriority(room.pvs[i], eRoomPriority_InViewPVS);
    }

    set.nearRoomCount = 0;
    int64_t nearBytes = 0;
    for (int r = 0; r < count; ++r) {
        if (s.roomPriorityList[r] >= eRoomPriority_InViewPVS) {
            set.nearRooms[set.nearRoomCount++] = r;
            nearBytes += set.rooms[r].streamSize > 0 ? set.rooms[r].streamSize : 0;
        }
    }

    if (!set.cinematicStreaming) {
        if (far) {
            const bool overBudget = double(nearBytes) > kFarSetBudget * double(s.geomHeapSize);
            const int camera = set.cameraRoom;
            if (camera >= 0 && camera < count) {
                const CRoom& cameraRoom = set.rooms[camera];
                for (int i = 0; i < cameraRoom.adjacentRoomCount; ++i) {
                    const int a = cameraRoom.adjacentRooms[i];
                    if (a < 0 || a >= count || s.roomPriorityList[a] < eRoomPriority_InViewPVS)
                        continue;
                    const int level = s.roomPriorityList[a] == eRoomPriority_Visible && !overBudget
                                          ? eRoomPriority_NextToVisible
                                          : eRoomPriority_NextToNear;
                    const CRoom& adjacent = set.rooms[a];
                    for (int k = 0; k < adjacent.pvsCount; ++k)
                        if (!(uint32_t(adjacent.pvs[k]) & kDoorwayLinkBit))
                            raisePriority(adjacent.pvs[k], level);
                }
            }
        } else {
            for (int i = 0; i < set.nearRoomCount; ++i) {
                const int n = set.nearRooms[i];
                const int level = s.roomPriorityList[n] == eRoomPriority_Visible ? eRoomPriority_NextToVisible
                                                                                 : eRoomPriority_NextToNear;
                const CRoom& near = set.rooms[n];
                for (int k = 0; k < near.adjacentRoomCount; ++k)
                    raisePriority(near.adjacentRooms[k], level);
            }
        }
    } else {
        for (int r = 0; r < count; ++r)
            if (s.roomPriorityList[r] < eRoomPriority_Cinematic && set.rooms[r].wantedByCinematic)
                s.roomPriorityList[r] = eRoomPriority_Cinematic;
    }
}

// Waits for the frames in flight, after which no block is in use.
void finishFramesInFlight(CPortalSet& set, bool waitForRender)
{
    if (!waitForRender)
        return;
    CMini3D::finishDMA();
    for (int r = 0; r < streamRoomCount(set); ++r)
        set.rooms[r].inUseFrames = 0;
}

void compactHeap(bool waitForRender)
{
    if (waitForRender && gBigHeap)
        gBigHeap->garbageCollect(garbageMan);
}

// The room's block of size bytes when one can be had (11.5 and 11.6),
// else 0.
unsigned long allocateRoomBlock(CPortalSet& set, int candidate, int size, bool far, bool waitForRender)
{
    SGeometryStreaming& s = gGeometryStreaming;
    const int priority = s.roomPriorityList[candidate];
    unsigned long block = s.geomHeap.allocMemory(size);
    int below = priority > eRoomPriority_NextToVisible ? eRoomPriority_NextToVisible : eRoomPriority_NextToNear;
    bool widened = false;
    while (!block) {
        const int victim = set.findRoomToFree(below);
        if (victim >= 0) {
            set.rooms[victim].freeStreamingGeometry();
        } else if (far && priority == eRoomPriority_Visible && !widened) {
            widened = true;
            below = eRoomPriority_InViewPVS;
        } else {
            break;
        }
        block = s.geomHeap.allocMemory(size);
    }
    if (block)
        return block;
    if (priority < (far ? eRoomPriority_Visible : eRoomPriority_Cinematic))
        return 0;
    finishFramesInFlight(set, waitForRender);
    for (int r = 0; r < streamRoomCount(set); ++r)
        if (hasResidentBlock(set.rooms[r]) && s.roomPriorityList[r] < eRoomPriority_Cinematic)
            set.rooms[r].freeStreamingGeometry();
    compactHeap(waitForRender);
    return s.geomHeap.allocMemory(size);
}

// Gives back the block of a room whose load failed or never started.
void dropLoad(CPortalSet& set, int room)
{
    SGeometryStreaming& s = gGeometryStreaming;
    ++s.loadsFailed;
    if (room >= 0 && room < streamRoomCount(set) && !set.rooms[room].loaded)
        set.rooms[room].freeStreamingGeometry();
}

// Polls the load in flight (11.1): false while it is still going.
bool pollLoad(CPortalSet& set)
{
    SGeometryStreaming& s = gGeometryStreaming;
    if (!s.streamAsyncHandle)
        return true;
    const int status = asyncLoadGetStatus(s.streamAsyncHandle);
    if (status == eAsyncRead_Reading || status == eAsyncRead_InProgress)
        return false;
    asyncLoadClose(s.streamAsyncHandle);
    s.streamAsyncHandle = 0;
    const int room = s.currentStreamingRoom;
    s.currentStreamingRoom = -1;
    if (status == eAsyncRead_Complete && room >= 0 && room < streamRoomCount(set)) {
        ++s.loadsCompleted;
        finishedStreamingRoom(room);
    } else {
        dropLoad(set, room);
    }
    return true;
}

}  // namespace

// ---- The heap ----

bool CPortalSet::initStreamingHeap(int size, String& error)
{
    SGeometryStreaming& s = gGeometryStreaming;
    if (keepStreamingHeap || size < 1 || s.geomHeapPtr)
        return true;
    const int64_t heapSize = int64_t(size) + kHeapExtraBytes;
    unsigned char* memory = nullptr;
    if (heapSize + kHeapAlignment <= INT_MAX)
        memory = CRenderPacket::allocPacketMemory(int(heapSize + kHeapAlignment));
    if (!memory) {
        error.printf("Can't allocate %dKB for streaming geometry heap", int(heapSize / 1024));
        return false;
    }
    s.geomHeapPtr = memory;
    s.geomHeapSize = int(heapSize);
    s.geomHeap.init((unsigned long)memory, s.geomHeapSize, kHeapAlignment, kHeapTableEntries, kHeapTableKindMem2);
    gBigHeap = &s.geomHeap;
    return true;
}

void CPortalSet::freeStreamingHeap()
{
    SGeometryStreaming& s = gGeometryStreaming;
    resetStreamingGeometry(false);
    if (!s.geomHeapPtr)
        return;
    s.geomHeap.kill();
    gBigHeap = nullptr;
    CRenderPacket::freePacketMemory(s.geomHeapPtr);
    s.geomHeapPtr = nullptr;
    s.geomHeapSize = 0;
}

void CPortalSet::checkStreamingHeap()
{
    SGeometryStreaming& s = gGeometryStreaming;
    bool anyRenderPart = false;
    for (int r = 0; r < usableRoomCount() && !anyRenderPart; ++r)
        anyRenderPart = rooms[r].renderPartCount > 0;
    const int required = calculateStreamingHeapSize(false);
    if (anyRenderPart && required >= 1) {
        if (!s.geomHeapPtr)
            GTFO("CPortalSet::checkStreamingHeap - Didn't allocated geom heap, but we need one!");
        if (s.geomHeapSize < required)
            GTFO("Portal streaming heap allocated for %d bytes but needs %d bytes!", s.geomHeapSize, required);
        resetStreamingGeometry(true);
        return;
    }
    if (!keepStreamingHeap)
        freeStreamingHeap();
    resetStreamingGeometry(false);
}

int CPortalSet::getStreamedPVSSizeFromRooms(const int* roomList, int count) const
{
    if (largeAllOutdoorSetFlag)
        GTFO("You should not use the largeAllOutdoorSetFlag without defining USE_ALL_OUTDOOR_PVS!");
    const int rooms = streamRoomCount(*this);
    bool marked[kMaxRooms] = {};
    for (int i = 0; i < count; ++i) {
        const int r = roomList[i];
        if (r < 0 || r >= rooms)
            continue;
        marked[r] = true;
        const CRoom& room = this->rooms[r];
        for (int k = 0; k < room.pvsCount; ++k) {
            const uint32_t entry = uint32_t(room.pvs[k]);
            if (!(entry & kDoorwayLinkBit) && entry < uint32_t(rooms))
                marked[entry] = true;
        }
    }
    int64_t total = 0;
    for (int r = 0; r < rooms; ++r)
        if (marked[r] && this->rooms[r].streamSize > 0)
            total += this->rooms[r].streamSize;
    return total > INT_MAX ? INT_MAX : int(total);
}

int CPortalSet::calculateStreamingHeapSize(bool pairs) const
{
    const int rooms = streamRoomCount(*this);
    int largest = 0;
    for (int a = 0; a < rooms; ++a) {
        if (!pairs) {
            const int size = getStreamedPVSSizeFromRooms(&a, 1);
            largest = size > largest ? size : largest;
            continue;
        }
        for (int b = 0; b < rooms; ++b) {
            if (a == b)
                continue;
            const int pair[2] = {a, b};
            const int size = getStreamedPVSSizeFromRooms(pair, 2);
            largest = size > largest ? size : largest;
        }
    }
    return largest;
}

// ---- Rooms' blocks ----

void CRoom::freeStreamingGeometry()
{
    for (int i = 0; i < renderPartCount; ++i)
        if (renderParts[i].data && !renderParts[i].ownsData)
            renderParts[i].freeStreamingData();
    if (loaded) {
        if (lightmap.hasName())
            CMini3D::freeStreamingTexture(&lightmap.texture);
        for (int i = 0; i < streamingTextureCount; ++i)
            if (streamingTextures[i].hasName())
                CMini3D::freeStreamingTexture(&streamingTextures[i].texture);
        // The probes let go of this room's copy (another resident room's
        // copy takes over).
        const int index = roomIndexOf(this);
        const CPortalSet& set = *gPortalSet;
        for (int k = 0; index >= 0 && k < probeCount && k < kMaxProbes; ++k)
            if (probes[k] >= 0 && probes[k] < set.probeCount && set.probes)
                set.probes[probes[k]].detachRoomTextures(index);
    }
    // A block whose load never completed goes back too: nothing else
    // would ever free it.
    if (streamBlock && gBigHeap)
        gBigHeap->freeMemory((unsigned long)streamBlock);
    streamBlock = nullptr;
    inUseFrames = 0;
    loaded = 0;
}

void finishedStreamingRoom(int roomIndex)
{
    CRoom& room = gPortalSet->rooms[roomIndex];
    // The sizes are checked before anything is handed out, so that no
    // piece is ever read beyond the block.
    const int64_t walked = walkRoomStream(room, *gPortalSet, nullptr, nullptr);
    if (walked != room.streamSize)
        GTFO("Room stream data size mismatch! (expected %d, but read %d)", room.streamSize,
             int(walked < INT_MIN ? INT_MIN : walked > INT_MAX ? INT_MAX : walked));
    handOutBlock(roomIndex, false);
    room.loaded = 1;
}

void garbageMan(unsigned long newAddress, unsigned long oldAddress)
{
    const int count = streamRoomCount(*gPortalSet);
    int room = -1;
    for (int r = 0; r < count && room < 0; ++r)
        if ((unsigned long)gPortalSet->rooms[r].streamBlock == oldAddress)
            room = r;
    if (room < 0)
        GTFO("garbageMan - Didn't find the old address");
    gPortalSet->rooms[room].streamBlock = (void*)newAddress;
    if (gPortalSet->rooms[room].loaded)
        handOutBlock(room, true);
}

int CPortalSet::findRoomToFree(int priority) const
{
    const SGeometryStreaming& s = gGeometryStreaming;
    int best = -1;
    for (int r = 0; r < streamRoomCount(*this); ++r) {
        const CRoom& room = rooms[r];
        if (!hasResidentBlock(room) || room.inUseFrames != 0 || s.roomPriorityList[r] >= priority)
            continue;
        if (best < 0 || s.roomPriorityList[r] < s.roomPriorityList[best] ||
            (s.roomPriorityList[r] == s.roomPriorityList[best] && s.roomDistList[r] > s.roomDistList[best]))
            best = r;
    }
    return best;
}

// ---- The frame's step ----

void CPortalSet::resetStreamingGeometry(bool enable)
{
    SGeometryStreaming& s = gGeometryStreaming;
    s.roomPrioritiesValid = false;
    // Frames still being drawn may read the blocks: let them end first.
    if (s.streamingGeometryIsEnabled)
        for (int i = 0; i < 3; ++i)
            CMini3D::toggle();
    s.streamingGeometryIsEnabled = enable;
    // The read goes first, so that no block is freed while the disc may
    // still write into it.
    if (s.streamAsyncHandle)
        asyncLoadClose(s.streamAsyncHandle);
    s.streamAsyncHandle = 0;
    for (int r = 0; r < usableRoomCount(); ++r)
        rooms[r].freeStreamingGeometry();
    s.currentStreamingRoom = -1;
    if (usableRoomCount() < 1 || rooms[0].streamOffset < 0)
        s.streamingGeometryIsEnabled = false;
    if (s.streamingGeometryIsEnabled) {
        s.nextLoadStamp = 1;
        std::memset(s.roomLoadStamp, 0, sizeof s.roomLoadStamp);
        char name[kNameSize + 8];
        std::snprintf(name, sizeof name, "%s.bst", setName);
        s.streamFileInfo = SFileInfo();
        s.streamFileInfo.setName("sets", name);
        // A compressed file cannot be read at the rooms' offsets.
        if (!getFileInfo(&s.streamFileInfo) || s.streamFileInfo.compressionType != 0)
            s.streamingGeometryIsEnabled = false;
    }
    if (!s.streamingGeometryIsEnabled) {
        delete sRankVisibility;
        sRankVisibility = nullptr;
    }
}

void CPortalSet::processStreamingGeometry(bool waitForRender)
{
    SGeometryStreaming& s = gGeometryStreaming;
    if (waitForRender && !CMini3D::isOkToRender())
        return;
    bool jumped = cameraJumped != 0;
    cameraJumped = 0;
    const int count = streamRoomCount(*this);
    for (int r = 0; r < count; ++r)
        if (rooms[r].inUseFrames > 0)
            --rooms[r].inUseFrames;
    std::memset(s.roomPriorityList, 0, sizeof s.roomPriorityList);
    s.roomPrioritiesValid = true;
    const bool far = largeAllOutdoorSetFlag || !doorways || doorwayCount < 1;

    const int viewCount = gameViewCount();
    const CBaseView* first = viewCount > 0 ? gWorldGameViewHooks.view(0) : nullptr;
    if (first) {
        if (!jumped && !cinematicStreaming) {
            jumped = distanceSq(first->position, sLastCameraPosition) > (far ? kFarJumpDistanceSq : kJumpDistanceSq);
        }
        sLastCameraPosition = first->position;
    }
    rankRooms(*this, viewCount, far);
    if (!s.streamingGeometryIsEnabled)
        return;

    for (int r = 0; r < count; ++r) {
        float nearest = kNoViewDistance;
        for (int v = 0; v < viewCount; ++v) {
            const CBaseView* view = gWorldGameViewHooks.view(v);
            if (!view)
                continue;
            const float d = distanceSqToBox(view->position, rooms[r].bounds);
            nearest = d < nearest ? d : nearest;
        }
        s.roomDistList[r] = nearest;
    }

    // A room whose load fails is not tried again in this step, so that a
    // jump's wait cannot go on for ever; the next step tries it again.
    bool failedThisStep[kMaxRooms] = {};
    bool jumpPrepared = false;
    int passes = 0;
    for (;;) {
        ++passes;
        const int failuresBefore = s.loadsFailed;
        const int loading = s.currentStreamingRoom;
        if (pollLoad(*this) && !s.streamAsyncHandle) {
            if (s.loadsFailed != failuresBefore && loading >= 0 && loading < count)
                failedThisStep[loading] = true;
            int candidate = -1;
            int64_t neededBytes = 0;
            for (int r = 0; r < count; ++r) {
                const int priority = s.roomPriorityList[r];
                if (priority < eRoomPriority_NextToVisible || rooms[r].isStreamingGeometryLoaded() ||
                    failedThisStep[r])
                    continue;
                if (priority >= eRoomPriority_InViewPVS)
                    neededBytes += rooms[r].streamSize;
                if (candidate < 0 || priority > s.roomPriorityList[candidate] ||
                    (priority == s.roomPriorityList[candidate] && s.roomDistList[r] < s.roomDistList[candidate]))
                    candidate = r;
            }
            if (jumped) {
                for (int r = 0; r < count; ++r) {
                    if (s.roomPriorityList[r] == eRoomPriority_Visible && !rooms[r].isStreamingGeometryLoaded() &&
                        !failedThisStep[r]) {
                        candidate = r;
                        break;
                    }
                }
                if (!jumpPrepared) {
                    jumpPrepared = true;
                    finishFramesInFlight(*this, waitForRender);
                    while (s.geomHeap.totalFreeBytes() < neededBytes) {
                        const int victim = findRoomToFree(eRoomPriority_NextToNear);
                        if (victim < 0)
                            break;
                        rooms[victim].freeStreamingGeometry();
                    }
                    compactHeap(waitForRender);
                }
            }
            if (candidate < 0)
                break;
            CRoom& room = rooms[candidate];
            // The block also covers what the hardware reads past the room's
            // data (textures read in whole tiles); the file does not fill
            // that part, which reads as zero rather than a former room's bytes.
            const int64_t blockSize = getRoomStreamBlockSize(room, *this);
            const unsigned long block =
                blockSize <= INT_MAX ? allocateRoomBlock(*this, candidate, int(blockSize), far, waitForRender) : 0;
            if (!block)
                break;
            room.streamBlock = (void*)block;
            if (blockSize > room.streamSize)
                std::memset(static_cast<unsigned char*>(room.streamBlock) + room.streamSize, 0,
                            size_t(blockSize - room.streamSize));
            s.streamAsyncHandle = asyncLoadBegin(s.streamFileInfo, room.streamOffset, room.streamSize, room.streamBlock);
            if (!s.streamAsyncHandle) {
                dropLoad(*this, candidate);
                break;
            }
            ++s.loadsStarted;
            s.currentStreamingRoom = candidate;
            s.roomLoadStamp[candidate] = ++s.nextLoadStamp;
            if (s.roomPriorityList[candidate] < eRoomPriority_Visible)
                break;
        }
        if (!jumped)
            break;
        sleepThread(kJumpPollSeconds);
    }
    s.lastLoopPasses = passes;
    // The wait must not count as one long frame.
    if (passes > 1 && gGameBase)
        gGameBase->initFrameTime();
}
