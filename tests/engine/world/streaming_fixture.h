// Streaming tests: a chain of rooms along z, each joined to the next by a
// doorway in their shared wall and streaming a box packet and a lightmap
// large enough (256 KB) that the heap's 128 KB of spare room never holds a
// further room; a scratch disc holding the set as "sets/stream.bst"; the GX
// back end and texture table brought up as start-up does; test game views
// and a test game object for the frame timing. gPortalSet, the views' hooks
// and the disc controls are put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/game/gamebase.h"
#include "engine/render/base_view.h"
#include "engine/render/mini3d.h"
#include "engine/world/portal_set.h"
#include "engine/world/streaming.h"
#include "engine/world/world_game_views.h"
#include "sdk/dvd/control.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/engine/world/set_disc_fixture.h"
#include "tests/support/bst_writer.h"
#include "tests/support/host_file.h"
#include "tests/support/material_builder.h"
#include "tests/support/rendpkt_builder.h"
#include "tests/support/scratch_folder.h"

namespace streamtest {

using namespace bst_write;

constexpr float kRoomLength = 20.0f;
// GC32Bit, 256 x 256: 256 KB of texels.
constexpr int kLightmapType = 17;
constexpr int kLightmapSide = 256;
constexpr int kLightmapBytes = 4 * kLightmapSide * kLightmapSide;

// Room i of count: x 0..20, y 0..12, z 20i..20(i+1); its PVS names its
// neighbours and the doorways to them.
inline SRoom chainRoom(int i, int count)
{
    SRoom room;
    room.name = ("room" + std::to_string(i)).c_str();
    const float z0 = kRoomLength * float(i), z1 = z0 + kRoomLength;
    room.bounds = CBoundingBox3D(CVector(0, 0, z0), CVector(20, 12, z1));
    SRenderPart floor;
    floor.name = "floor";
    floor.meshBounds = CBoundingBox3D(CVector(0, 0, z0), CVector(20, 0, z1));
    const float min[3] = {0, 0, z0}, max[3] = {20, 0, z1};
    floor.packet = buildBoxPacket(min, max);
    floor.streamsPacket = true;
    room.renderParts.push_back(floor);
    room.lightmap.name = ("lightmap" + std::to_string(i) + ".tga").c_str();
    room.lightmap.format[0] = kLightmapType;
    room.lightmap.format[1] = room.lightmap.format[2] = kLightmapSide;
    room.lightmap.data.assign(size_t(kLightmapBytes), uint8_t(0x10 + i));
    for (int n : {i - 1, i + 1}) {
        if (n < 0 || n >= count)
            continue;
        room.adjacentRooms.push_back(n);
        room.pvs.push_back(n);
        room.pvs.push_back(int32_t(0x80000000u | uint32_t(n < i ? n : i)));
    }
    room.writeStream = true;
    return room;
}

inline SSet chainSet(int count)
{
    SSet set;
    set.materials.push_back(materialNameRecord("stock\\white_diffuse"));
    for (int i = 0; i < count; ++i)
        set.rooms.push_back(chainRoom(i, count));
    for (int i = 0; i + 1 < count; ++i) {
        bst_write::SDoorway door;
        door.rooms[0] = i;
        door.rooms[1] = i + 1;
        const float z = kRoomLength * float(i + 1);
        door.outline = {CVector(6, 0, z), CVector(14, 0, z), CVector(14, 10, z), CVector(6, 10, z)};
        set.doorways.push_back(door);
    }
    return set;
}

// A game object for the frame clock the streaming resets.
class CStreamTestGame : public CGameBase
{
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
    void setFrameTime(float t) { frameTime = t; }
};

class StreamingTest : public SetDiscTest
{
protected:
    static constexpr int kMaxViews = 2;

    StreamingTest() : SetDiscTest("stream") {}

    void SetUp() override
    {
        savedHooks = gWorldGameViewHooks;
        savedGame = gGameBase;
        SetDiscTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(bringUpTextureTable());
        CMini3D::acquireThreadOwnership();
        game = new CStreamTestGame;
        viewCount = 1;
        for (CBaseView*& view : views) {
            view = new CBaseView;
            view->windowX2 = 640;
            view->windowY2 = 480;
        }
        gWorldGameViewHooks.count = [] { return viewCount; };
        gWorldGameViewHooks.view = [](int i) { return i >= 0 && i < viewCount ? views[i] : nullptr; };
    }
    void TearDown() override
    {
        SetDiscTest::TearDown();
        gWorldGameViewHooks = savedHooks;
        for (CBaseView*& view : views) {
            delete view;
            view = nullptr;
        }
        delete game;
        gGameBase = savedGame;
        DVDControlSetBusyPolls(0);
        DVDControlRefuseReads(0);
        DVDControlFailReads(0, DVD_STATE_FATAL_ERROR);
        CMini3D::resetTextureCache();
        CMini3D::releaseThreadOwnership();
        disc.kill();
    }

    // Writes the set as "sets/stream.bst", loads it and caches its rooms'
    // texture headers; false when either fails.
    bool loadSet(const SSet& set)
    {
        EXPECT_TRUE(writeHostFile(root + "/sets/stream.bst", writeSet(set)));
        EXPECT_TRUE(DVDControlSetRoot(root.c_str()));
        FastString error;
        CStrList warnings, errors;
        if (!gPortalSet->load("stream.bst", error, warnings)) {
            ADD_FAILURE() << (const char*)error;
            return false;
        }
        bool ok = true;
        for (int r = 0; r < gPortalSet->roomCount; ++r)
            ok = gPortalSet->rooms[r].cache(errors) && ok;
        return ok;
    }
    // The first view at the point, looking along +z.
    static void placeView(const CVector& at, int view = 0)
    {
        views[view]->position = at;
        views[view]->visibilityPosition = at;
    }
    static bool resident(int room) { return gPortalSet->rooms[room].loaded != 0; }
    static int priority(int room) { return gGeometryStreaming.roomPriorityList[room]; }
    // Frames of the streaming step, each with a new frame time to reset.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            gPortalSet->processStreamingGeometry(true);
    }
    // Heap bytes not given to any room.
    static int freeBytes() { return gBigHeap ? gBigHeap->totalFreeBytes() : -1; }
    static int residentBytes()
    {
        int total = 0;
        for (int r = 0; r < gPortalSet->roomCount; ++r)
            if (gPortalSet->rooms[r].streamBlock)
                total += (gPortalSet->rooms[r].streamSize + 63) / 64 * 64;
        return total;
    }
    // Drops the scratch folder (a death test's child never reaches TearDown).
    void dropScratchFolder() { std::system(("rm -rf " + root).c_str()); }

    static inline int viewCount = 1;
    static inline CBaseView* views[kMaxViews] = {};
    SWorldGameViewHooks savedHooks = {};
    CGameBase* savedGame = nullptr;
    CStreamTestGame* game = nullptr;
};

}  // namespace streamtest
