// The level set's geometry streaming: the rooms' render packets, lightmaps,
// streaming textures and probe textures live in one block per room in the
// set file and are loaded on demand into the streaming heap, a compacting
// heap (gBigHeap) whose blocks start on 64-byte boundaries.
//
// Once a frame processStreamingGeometry ranks the rooms (5 visible, 4 in
// the PVS of a view's room, 3 wanted by a streamed cinematic, 2 next to a
// visible room, 1 next to a near room, 0 not needed), frees the least
// needed resident rooms when space runs out, compacts the heap and keeps at
// most one asynchronous load in flight; after a camera jump it waits until
// every visible room is resident. A room's block is handed out (packets,
// textures) when its load completes and walked again at its new address
// when compaction moves it (garbageMan). A block spans the room's data and
// what the hardware reads past it (textures read in whole tiles; zeroed).
// A block that no load fills (the load failed or never started) goes back
// to the heap at once. Blocks move or go only when no frame in flight draws
// from them: after finishDMA, or for rooms no frame drew in the last 3.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/garbage_heap.h"
#include "engine/file/dosio.h"
#include "engine/world/portal_set.h"

// Room priorities of the ranking.
enum ERoomStreamPriority {
    eRoomPriority_None = 0,
    eRoomPriority_NextToNear = 1,
    eRoomPriority_NextToVisible = 2,
    eRoomPriority_Cinematic = 3,
    eRoomPriority_InViewPVS = 4,
    eRoomPriority_Visible = 5,
};

struct SGeometryStreaming {
    // The heap over geomHeapPtr (geomHeapSize bytes; the memory is 64
    // bytes longer); gBigHeap points at it while it exists.
    CGarbageHeap geomHeap;
    unsigned char* geomHeapPtr = nullptr;
    int geomHeapSize = 0;
    bool streamingGeometryIsEnabled = false;
    // The load in flight (0 when none) and the room it fills (-1).
    int streamAsyncHandle = 0;
    int currentStreamingRoom = -1;
    // The level set file the blocks are read from.
    SFileInfo streamFileInfo = {};
    uint8_t roomPriorityList[CPortalSet::kMaxRooms] = {};
    bool roomPrioritiesValid = false;
    // Squared distance from the nearest game view to each room's bounds.
    float roomDistList[CPortalSet::kMaxRooms] = {};
    // When each room's load started, counting from nextLoadStamp.
    int32_t roomLoadStamp[CPortalSet::kMaxRooms] = {};
    int32_t nextLoadStamp = 1;
    // Diagnostics: passes of the last step's load loop, loads started,
    // completed and failed (failed ones include those that never started).
    int lastLoopPasses = 0;
    int loadsStarted = 0;
    int loadsCompleted = 0;
    int loadsFailed = 0;
};

extern SGeometryStreaming gGeometryStreaming;
extern CGarbageHeap* gBigHeap;

// A room's load completed: hands its packets and textures their data in the
// block. Fatal "Room stream data size mismatch! (expected %d, but read %d)"
// when the walked block is not the room's streamSize.
void finishedStreamingRoom(int room);
// The heap's move report while compacting: the room whose block was at
// oldAddress takes newAddress and its data is handed out again there.
void garbageMan(unsigned long newAddress, unsigned long oldAddress);
// Fills the framework's seams the streaming serves: the heap's creation,
// the keep-heap byte and the sim distances.
void installWorldStreamingServices();
void uninstallWorldStreamingServices();
