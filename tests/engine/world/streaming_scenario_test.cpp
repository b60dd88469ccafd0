// Geometry streaming over many frames: a walk down a chain of rooms with a
// heap that holds three of them, the display list drawing what is seen,
// loads spanning frames, a reset with a load in flight and a second start.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/geometry_stream.h"
#include "tests/engine/world/streaming_fixture.h"

namespace streamscenario {

using namespace streamtest;

class StreamingWalkTest : public StreamingTest
{
protected:
    // The display list's part: every room of the set's visible list was
    // drawn this frame.
    static void drawVisibleRooms()
    {
        for (int i = 0; i < gPortalSet->visibleRoomCount; ++i)
            gPortalSet->rooms[gPortalSet->visibleRooms[i]].inUseFrames = 3;
    }
    // Bytes of the blocks the rooms hold, as the heap counts them.
    static int heldBytes()
    {
        int total = 0;
        for (int r = 0; r < gPortalSet->roomCount; ++r)
            if (gPortalSet->rooms[r].streamBlock)
                total += int(getRoomStreamBlockSize(gPortalSet->rooms[r], *gPortalSet) + 63) / 64 * 64;
        return total;
    }
    static int residentCount()
    {
        int n = 0;
        for (int r = 0; r < gPortalSet->roomCount; ++r)
            n += resident(r);
        return n;
    }
};

TEST_F(StreamingWalkTest, AWalkDownTheChainKeepsDrawnRoomsAndTheHeapInStep)
{
    // The count runs on over the program's tests.
    const int failedBefore = gGeometryStreaming.loadsFailed;
    ASSERT_TRUE(loadSet(chainSet(5)));
    const int block = (gPortalSet->rooms[0].streamSize + 63) / 64 * 64;
    ASSERT_LT(gGeometryStreaming.geomHeapSize, 4 * block);
    // Reads stay busy for two polls each: a load spans three frames.
    DVDControlSetBusyPolls(2);
    placeView(CVector(10, 6, 2));
    gPortalSet->cameraJumped = 1;
    gPortalSet->processStreamingGeometry(true);
    ASSERT_TRUE(resident(0));
    ASSERT_TRUE(resident(1));
    drawVisibleRooms();

    // Walk 2 units a frame (never a jump) to the far end and on.
    std::vector<int> drawnAt(5, -100);
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        const float z = 2.0f + 1.5f * float(frame);
        placeView(CVector(10, 6, z < 98 ? z : 98));
        const int startedBefore = gGeometryStreaming.loadsStarted;
        bool wasResident[5];
        for (int r = 0; r < 5; ++r)
            wasResident[r] = resident(r);
        gPortalSet->processStreamingGeometry(true);
        EXPECT_EQ(1, gGeometryStreaming.lastLoopPasses);
        EXPECT_LE(gGeometryStreaming.loadsStarted - startedBefore, 1);
        // No room drawn in the last three frames lost its block.
        for (int r = 0; r < 5; ++r)
            EXPECT_TRUE(!wasResident[r] || frame - drawnAt[r] >= 3 || resident(r))
                << "room " << r << " drawn at " << drawnAt[r];
        // Every byte of the heap is either free or some room's block.
        EXPECT_EQ(gGeometryStreaming.geomHeapSize - heldBytes(), freeBytes());
        EXPECT_LE(residentCount(), 3);
        for (int i = 0; i < gPortalSet->visibleRoomCount; ++i) {
            const int r = gPortalSet->visibleRooms[i];
            if (resident(r)) {
                gPortalSet->rooms[r].inUseFrames = 3;
                drawnAt[r] = frame;
            }
        }
    }
    // At the end of the chain: room 4 and what it sees are resident; the
    // start of the chain has gone.
    for (int r : {3, 4})
        EXPECT_TRUE(resident(r)) << r;
    EXPECT_FALSE(resident(0));
    EXPECT_EQ(-1, gGeometryStreaming.currentStreamingRoom);
    EXPECT_EQ(failedBefore, gGeometryStreaming.loadsFailed);
}

TEST_F(StreamingWalkTest, AResetWithALoadInFlightLeavesNothingAndASecondStartLoadsAlike)
{
    struct SRun {
        int loadsStarted, loadsCompleted, passes;
        bool resident[3];
    };
    auto run = [this](SRun& out) {
        ASSERT_TRUE(loadSet(chainSet(3)));
        EXPECT_EQ(gGeometryStreaming.geomHeapSize, freeBytes());
        EXPECT_EQ(-1, gGeometryStreaming.currentStreamingRoom);
        EXPECT_EQ(0, gGeometryStreaming.streamAsyncHandle);
        const int started = gGeometryStreaming.loadsStarted, completed = gGeometryStreaming.loadsCompleted;
        DVDControlSetBusyPolls(3);
        placeView(CVector(10, 6, 30));
        gPortalSet->cameraJumped = 1;
        gPortalSet->processStreamingGeometry(true);
        out.passes = gGeometryStreaming.lastLoopPasses;
        out.loadsStarted = gGeometryStreaming.loadsStarted - started;
        out.loadsCompleted = gGeometryStreaming.loadsCompleted - completed;
        for (int r = 0; r < 3; ++r)
            out.resident[r] = resident(r);
        // The jump loaded the seen rooms and started the next one's load.
        EXPECT_NE(0, gGeometryStreaming.streamAsyncHandle);
        const int loading = gGeometryStreaming.currentStreamingRoom;
        ASSERT_GE(loading, 0);
        EXPECT_FALSE(resident(loading));
        EXPECT_NE(nullptr, gPortalSet->rooms[loading].streamBlock);
        // The level ends with that load in flight.
        gPortalSet->unload();
        EXPECT_EQ(0, gGeometryStreaming.streamAsyncHandle);
        EXPECT_EQ(-1, gGeometryStreaming.currentStreamingRoom);
        EXPECT_FALSE(gGeometryStreaming.streamingGeometryIsEnabled);
        EXPECT_EQ(nullptr, gBigHeap);
        EXPECT_EQ(nullptr, gGeometryStreaming.geomHeapPtr);
        // A step of the empty set streams nothing and waits for nothing.
        gPortalSet->processStreamingGeometry(true);
        EXPECT_EQ(0, gGeometryStreaming.streamAsyncHandle);
    };
    SRun first = {}, second = {};
    run(first);
    run(second);
    EXPECT_EQ(first.passes, second.passes);
    EXPECT_EQ(first.loadsStarted, second.loadsStarted);
    EXPECT_EQ(first.loadsCompleted, second.loadsCompleted);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(first.resident[r], second.resident[r]) << r;
}

TEST_F(StreamingWalkTest, AJumpWaitsForTheLoadInFlightThenLoadsWhatIsSeen)
{
    const int failedBefore = gGeometryStreaming.loadsFailed;
    ASSERT_TRUE(loadSet(chainSet(4)));
    DVDControlSetBusyPolls(4);
    // From room 0 the seen rooms 0 and 1 come in over frames; room 2's
    // load (next to a seen room) is still going when the camera cuts.
    placeView(CVector(10, 6, 2));
    gPortalSet->cameraJumped = 0;
    for (int i = 0; i < 20 && !(resident(0) && resident(1) && gGeometryStreaming.currentStreamingRoom == 2); ++i)
        gPortalSet->processStreamingGeometry(true);
    ASSERT_EQ(2, gGeometryStreaming.currentStreamingRoom);
    // The cut lands in room 3 looking back down the chain: 3 and 2 seen.
    views[0]->orientation = CEulerAngles(0, 3.14159265f, 0);
    placeView(CVector(10, 6, 78));
    game->setFrameTime(0.5f);
    gPortalSet->processStreamingGeometry(true);
    EXPECT_EQ(eRoomPriority_Visible, priority(3));
    EXPECT_EQ(eRoomPriority_Visible, priority(2));
    EXPECT_TRUE(resident(2));
    EXPECT_TRUE(resident(3));
    EXPECT_GT(gGeometryStreaming.lastLoopPasses, 1);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, game->getFrameTime());
    EXPECT_EQ(failedBefore, gGeometryStreaming.loadsFailed);
    EXPECT_EQ(gGeometryStreaming.geomHeapSize - heldBytes(), freeBytes());
}

// A set without doorways streams as a far set: the camera moves up to 100
// units a frame before a move counts as a cut.
TEST_F(StreamingWalkTest, AFarSetCutsOnlyBeyondAHundredUnits)
{
    SSet set = chainSet(5);
    set.doorways.clear();
    for (SRoom& room : set.rooms) {
        decltype(room.pvs) rooms;
        for (int32_t entry : room.pvs)
            if (!(uint32_t(entry) & 0x80000000u))
                rooms.push_back(entry);
        room.pvs = rooms;
    }
    ASSERT_TRUE(loadSet(set));
    ASSERT_EQ(0, gPortalSet->doorwayCount);
    DVDControlSetBusyPolls(3);
    placeView(CVector(10, 6, 2));
    gPortalSet->cameraJumped = 1;
    gPortalSet->processStreamingGeometry(true);
    EXPECT_TRUE(resident(0));
    // Let whatever started finish.
    for (int i = 0; i < 10; ++i)
        gPortalSet->processStreamingGeometry(true);
    // 60 units: no cut, the seen room's load spans frames.
    placeView(CVector(10, 6, 62));
    gPortalSet->processStreamingGeometry(true);
    EXPECT_EQ(eRoomPriority_Visible, priority(3));
    EXPECT_EQ(1, gGeometryStreaming.lastLoopPasses);
    EXPECT_FALSE(resident(3));
    for (int i = 0; i < 10 && !resident(3); ++i)
        gPortalSet->processStreamingGeometry(true);
    EXPECT_TRUE(resident(3));
    // On to the far corner of room 4 in small steps, then a cut of just
    // over 100 units to the near corner of room 0: the step waits for it.
    for (float z = 70; z < 100; z += 10) {
        placeView(CVector(0.5f, 0.5f, z < 99.5f ? z : 99.5f));
        for (int i = 0; i < 6; ++i)
            gPortalSet->processStreamingGeometry(true);
    }
    placeView(CVector(0.5f, 0.5f, 99.5f));
    gPortalSet->processStreamingGeometry(true);
    ASSERT_TRUE(resident(4));
    ASSERT_FALSE(resident(0));
    placeView(CVector(19.5f, 11.5f, 0.5f));
    game->setFrameTime(0.5f);
    gPortalSet->processStreamingGeometry(true);
    EXPECT_GT(gGeometryStreaming.lastLoopPasses, 1);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, game->getFrameTime());
    EXPECT_EQ(eRoomPriority_Visible, priority(0));
    EXPECT_TRUE(resident(0));
    EXPECT_EQ(gGeometryStreaming.geomHeapSize - heldBytes(), freeBytes());
}

}  // namespace streamscenario
