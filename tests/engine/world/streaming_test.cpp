// Geometry streaming: the writer's streamed blocks against hand-written
// bytes, the block walk, the heap's size and creation, room priorities,
// loads across frames, camera cuts that wait for the visible rooms, failed
// and refused loads that give their block back, compaction that hands the
// moved blocks out again, the rooms chosen to free, and sim distances.
#include "tests/engine/world/streaming_fixture.h"

#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend_texture.h"
#include "engine/world/geometry_stream.h"
#include "engine/world/lighting_probe.h"
#include "tests/support/bsp_writer.h"

namespace streamtest {

TEST(RoomStreamWriter, PacketsThenTexturesOn64BytesThenPaddingTo32)
{
    SSet set;
    SProbe probe;
    probe.ambient.name = "cube.tga";
    probe.ambient.data = HostBytes(8, 0xC1);
    probe.second.name = "";  // no name: nothing streamed
    probe.second.data = HostBytes(8, 0xEE);
    set.probes.push_back(probe);
    SRoom room;
    SRenderPart brush;
    brush.flags = 0x20000;  // a hardware brush part streams nothing
    room.renderParts.push_back(brush);
    SRenderPart part;
    part.streamsPacket = true;
    const float min[3] = {0, 0, 0}, max[3] = {1, 0, 1};
    part.packet = buildBoxPacket(min, max);
    room.renderParts.push_back(part);
    room.lightmap.name = "lm.tga";
    room.lightmap.data = HostBytes(3, 0xA1);
    STexture texture;
    texture.name = "t.tga";
    texture.data = HostBytes(70, 0xB1);
    room.streamingTextures.push_back(texture);
    room.probes = {0, 7};  // 7 is no probe of the set
    const HostBytes packet = buildGCPacketData(part.packet);
    // A flat box: two faces of two triangles, 312 bytes of packet data.
    ASSERT_EQ(312u, packet.size());

    HostBytes expected = packet;
    expected.resize(320, 0);
    expected.insert(expected.end(), 3, 0xA1);
    expected.resize(384, 0);
    expected.insert(expected.end(), 70, 0xB1);
    expected.resize(512, 0);
    expected.insert(expected.end(), 8, 0xC1);
    expected.resize(544, 0);
    EXPECT_EQ(expected, writeRoomStream(set, room));
}

TEST(RoomStreamWriter, TheSetFileCarriesEachBlockAtTheOffsetItsRoomGives)
{
    SSet set = chainSet(2);
    set.rooms[1].streamSizeAdjust = 32;
    SSet plain = set;
    for (SRoom& room : plain.rooms)
        room.writeStream = false;
    const HostBytes head = writeSet(plain);
    const HostBytes file = writeSet(set);
    ASSERT_GT(file.size(), head.size());
    // The blocks follow the set, each on a multiple of 32; the longer one
    // ends in its 32 extra zero bytes.
    size_t at = (head.size() + 31) / 32 * 32;
    size_t field = 0;
    for (int r = 0; r < 2; ++r) {
        const HostBytes block = writeRoomStream(set, set.rooms[size_t(r)]);
        ASSERT_LE(at + block.size(), file.size());
        EXPECT_EQ(0, std::memcmp(&file[at], block.data(), block.size())) << r;
        // The room's offset and size fields are the only bytes that changed
        // in the set itself (offset -1 and size 0 before).
        while (field < head.size() && head[field] == file[field])
            ++field;
        ASSERT_LT(field, head.size()) << r;
        EXPECT_EQ(0xFFFFFFFFu, readLE32(&head[field]));
        EXPECT_EQ(at, readLE32(&file[field]));
        EXPECT_EQ(block.size() + (r ? 32u : 0u), readLE32(&file[field + 4]));
        field += 8;
        at = (at + block.size() + (r ? 32u : 0u) + 31) / 32 * 32;
    }
    EXPECT_EQ(file.size(), at);
}

class RoomStreamWalk : public StreamingTest
{
};

TEST_F(RoomStreamWalk, TheWalkGivesEachPieceItsPlaceAndEndsOnTheStreamSize)
{
    SSet set = chainSet(1);
    SProbe probe;
    probe.ambient.name = "cube.tga";
    probe.ambient.format[0] = 53;  // a cube map of 4 x 4 faces of 32-bit texels
    probe.ambient.format[1] = probe.ambient.format[2] = 4;
    probe.ambient.data = HostBytes(6 * 16 * 4, 0x40);
    set.probes.push_back(probe);
    set.rooms[0].probes = {0};
    ASSERT_TRUE(loadSet(set));
    CRoom& room = gPortalSet->rooms[0];
    struct SSeen {
        int kind[8];
        int64_t offset[8];
        int64_t size[8];
        int count = 0;
    } seen;
    const int64_t total = walkRoomStream(room, *gPortalSet,
                                         [](void* context, const SRoomStreamPiece& piece) {
                                             SSeen& s = *static_cast<SSeen*>(context);
                                             s.kind[s.count] = piece.kind;
                                             s.offset[s.count] = piece.offset;
                                             s.size[s.count++] = piece.size;
                                         },
                                         &seen);
    EXPECT_EQ(room.streamSize, total);
    ASSERT_EQ(3, seen.count);
    const int64_t packet = room.renderParts[0].dataSize;
    EXPECT_EQ(eRoomStream_Packet, seen.kind[0]);
    EXPECT_EQ(0, seen.offset[0]);
    EXPECT_EQ(packet, seen.size[0]);
    EXPECT_EQ(eRoomStream_Lightmap, seen.kind[1]);
    EXPECT_EQ((packet + 63) / 64 * 64, seen.offset[1]);
    EXPECT_EQ(kLightmapBytes, seen.size[1]);
    EXPECT_EQ(eRoomStream_ProbeAmbient, seen.kind[2]);
    EXPECT_EQ(seen.offset[1] + kLightmapBytes, seen.offset[2]);
    EXPECT_EQ(6 * 16 * 4, seen.size[2]);

    // A packet size below 0 (a bad file) makes the walk fail.
    room.renderParts[0].dataSize = -5;
    EXPECT_EQ(-1, walkRoomStream(room, *gPortalSet, nullptr, nullptr));
}

TEST_F(StreamingTest, TheHeapIsTheLargestStreamedPVSAnd128KBMore)
{
    ASSERT_TRUE(loadSet(chainSet(4)));
    const int block = gPortalSet->rooms[0].streamSize;
    EXPECT_GT(block, kLightmapBytes);
    // Rooms 1 and 2 see both their neighbours.
    EXPECT_EQ(3 * block, gPortalSet->calculateStreamingHeapSize(false));
    const int both[2] = {0, 3};
    EXPECT_EQ(4 * block, gPortalSet->getStreamedPVSSizeFromRooms(both, 2));
    EXPECT_EQ(4 * block, gPortalSet->calculateStreamingHeapSize(true));
    EXPECT_EQ(3 * block + 0x20000, gGeometryStreaming.geomHeapSize);
    EXPECT_EQ(gGeometryStreaming.geomHeapSize, freeBytes());
    EXPECT_TRUE(gGeometryStreaming.streamingGeometryIsEnabled);
    // Unloading gives the heap back.
    gPortalSet->unload();
    EXPECT_EQ(nullptr, gBigHeap);
    EXPECT_EQ(0, gGeometryStreaming.geomHeapSize);
}

TEST_F(StreamingTest, AHeapThatCannotBeHadFailsTheLoadWithItsSize)
{
    FastString error;
    EXPECT_FALSE(gPortalSet->initStreamingHeap(0x7FFF0000, error));
    EXPECT_STREQ("Can't allocate 2097216KB for streaming geometry heap", (const char*)error);
    EXPECT_EQ(nullptr, gBigHeap);
    // Sizes below 1 ask for nothing.
    EXPECT_TRUE(gPortalSet->initStreamingHeap(0, error));
    EXPECT_EQ(nullptr, gBigHeap);
}

TEST_F(StreamingTest, ASetWhoseFirstRoomHasNoStreamOffsetNeverStreams)
{
    SSet set = chainSet(2);
    set.rooms[0].writeStream = false;
    ASSERT_TRUE(loadSet(set));
    EXPECT_FALSE(gGeometryStreaming.streamingGeometryIsEnabled);
    gPortalSet->cameraJumped = 1;
    placeView(CVector(10, 6, 2));
    const s32 reads = DVDControlGetReadsStarted();
    frames(3);
    EXPECT_EQ(reads, DVDControlGetReadsStarted());
    EXPECT_FALSE(resident(1));
    // A room without a block counts as loaded.
    EXPECT_TRUE(gPortalSet->rooms[0].isStreamingGeometryLoaded());
    EXPECT_FALSE(gPortalSet->rooms[1].isStreamingGeometryLoaded());
}

TEST_F(StreamingTest, ACameraCutLoadsEveryVisibleRoomBeforeTheFrameGoesOn)
{
    ASSERT_TRUE(loadSet(chainSet(4)));
    // Every read stays busy for three polls: loads span frames.
    DVDControlSetBusyPolls(3);
    // In room 0 looking down the chain: rooms 0 and 1 are seen, room 2 is
    // next to a seen room.
    placeView(CVector(10, 6, 2));
    gPortalSet->cameraJumped = 1;
    game->setFrameTime(0.5f);
    frames(1);
    const int expected[4] = {eRoomPriority_Visible, eRoomPriority_Visible, eRoomPriority_NextToVisible,
                             eRoomPriority_None};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(expected[r], priority(r)) << r;
    EXPECT_TRUE(resident(0));
    EXPECT_TRUE(resident(1));
    EXPECT_GT(gGeometryStreaming.lastLoopPasses, 1);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, game->getFrameTime());
    // Room 2's load started and goes on in the frames that follow, which
    // neither wait nor reset the frame time.
    EXPECT_EQ(2, gGeometryStreaming.currentStreamingRoom);
    EXPECT_FALSE(resident(2));
    game->setFrameTime(0.5f);
    int framesToLoad = 0;
    while (!resident(2) && framesToLoad < 10) {
        frames(1);
        ++framesToLoad;
        EXPECT_EQ(1, gGeometryStreaming.lastLoopPasses);
    }
    // Three frames find it busy; the fourth finds it done.
    EXPECT_EQ(4, framesToLoad);
    EXPECT_EQ(0.5f, game->getFrameTime());

    // A cut to the far end (the view moves 60 units): room 3 is seen and
    // loaded at once; the heap holds three rooms, so room 0, the least
    // needed, gave its block up.
    placeView(CVector(10, 6, 62));
    frames(1);
    EXPECT_EQ(eRoomPriority_Visible, priority(3));
    EXPECT_EQ(eRoomPriority_InViewPVS, priority(2));
    EXPECT_TRUE(resident(3));
    EXPECT_TRUE(resident(2));
    EXPECT_FALSE(resident(0));
    EXPECT_EQ(nullptr, gPortalSet->rooms[0].streamBlock);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, game->getFrameTime());
    EXPECT_EQ(gGeometryStreaming.geomHeapSize - residentBytes(), freeBytes());
}

TEST_F(StreamingTest, AFailedOrUnstartedLoadGivesItsBlockBackAndIsRetried)
{
    struct SCase {
        const char* what;
        void (*inject)();
    };
    const SCase cases[] = {
        {"the read fails", [] { DVDControlFailReads(1, DVD_STATE_FATAL_ERROR); }},
        {"the read does not start", [] { DVDControlRefuseReads(1); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(loadSet(chainSet(2)));
        placeView(CVector(10, 6, 2));
        gPortalSet->cameraJumped = 0;
        const int failed = gGeometryStreaming.loadsFailed;
        c.inject();
        // A failed read shows when the next frame polls it; a refused one
        // at once.
        for (int i = 0; i < 3 && gGeometryStreaming.loadsFailed == failed; ++i)
            frames(1);
        EXPECT_EQ(failed + 1, gGeometryStreaming.loadsFailed);
        EXPECT_FALSE(resident(0));
        EXPECT_EQ(nullptr, gPortalSet->rooms[0].streamBlock);
        // Only blocks of rooms that hold one are taken (room 1's load may
        // have started meanwhile).
        EXPECT_EQ(gGeometryStreaming.geomHeapSize - residentBytes(), freeBytes());
        // The next frames try again and the room comes in.
        frames(3);
        EXPECT_TRUE(resident(0));
        EXPECT_EQ(gGeometryStreaming.geomHeapSize - residentBytes(), freeBytes());
        gPortalSet->unload();
    }
}

TEST_F(StreamingTest, AJumpDoesNotWaitForEverOnALoadThatKeepsFailing)
{
    ASSERT_TRUE(loadSet(chainSet(2)));
    placeView(CVector(10, 6, 2));
    gPortalSet->cameraJumped = 1;
    const int failed = gGeometryStreaming.loadsFailed;
    DVDControlFailReads(100, DVD_STATE_FATAL_ERROR);
    frames(1);
    EXPECT_FALSE(resident(0));
    EXPECT_FALSE(resident(1));
    EXPECT_EQ(gGeometryStreaming.geomHeapSize - residentBytes(), freeBytes());
    // Each visible room's load failed once in that step.
    EXPECT_EQ(failed + 2, gGeometryStreaming.loadsFailed);
    DVDControlFailReads(0, DVD_STATE_FATAL_ERROR);
    frames(4);
    EXPECT_TRUE(resident(0));
    EXPECT_TRUE(resident(1));
}

// The renderer's copy of a streamed texture's pixels.
const unsigned char* registeredPixels(const textureStruct& texture)
{
    if (texture.slot < 1)
        return nullptr;
    const CTexture* hardware = getHardwareTexture(slotList[texture.slot].hardwareTexture);
    return hardware ? hardware->data : nullptr;
}

TEST_F(StreamingTest, CompactionHandsTheMovedBlocksOutAtTheirNewAddresses)
{
    ASSERT_TRUE(loadSet(chainSet(3)));
    // From room 1 all three rooms are wanted; they load in order 1, 0, 2
    // or similar, each block after the last.
    placeView(CVector(10, 6, 30));
    gPortalSet->cameraJumped = 1;
    frames(4);
    for (int r = 0; r < 3; ++r)
        ASSERT_TRUE(resident(r)) << r;
    // Free the room whose block lies first: every other block moves down.
    int first = 0;
    for (int r = 1; r < 3; ++r)
        if (gPortalSet->rooms[r].streamBlock < gPortalSet->rooms[first].streamBlock)
            first = r;
    void* oldBlocks[3];
    for (int r = 0; r < 3; ++r)
        oldBlocks[r] = gPortalSet->rooms[r].streamBlock;
    gPortalSet->rooms[first].freeStreamingGeometry();
    gBigHeap->garbageCollect(garbageMan);
    int moved = 0;
    for (int r = 0; r < 3; ++r) {
        if (r == first)
            continue;
        const CRoom& room = gPortalSet->rooms[r];
        const unsigned char* block = static_cast<const unsigned char*>(room.streamBlock);
        moved += block != oldBlocks[r];
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 64);
        // The packet reads its data, the renderer its texels, at the new place.
        EXPECT_EQ(block, room.renderParts[0].data) << r;
        EXPECT_TRUE(room.renderParts[0].isDrawable()) << r;
        const int lightmapAt = (room.renderParts[0].dataSize + 63) / 64 * 64;
        EXPECT_EQ(block + lightmapAt, registeredPixels(room.lightmap.texture)) << r;
        EXPECT_EQ(block + lightmapAt, slotList[room.lightmap.texture.slot].streamData) << r;
        EXPECT_EQ(0x10 + r, block[lightmapAt]) << r;
    }
    EXPECT_EQ(2, moved);
    // Packed from the heap's start, nothing free between them.
    EXPECT_EQ(gGeometryStreaming.geomHeapSize - residentBytes(), freeBytes());
    EXPECT_EQ(2, gBigHeap->count - 1);
}

// The end of the heap block that starts at the address.
const unsigned char* heapBlockEnd(const void* start)
{
    const CGarbageHeap& heap = *gBigHeap;
    for (int i = 0; i < heap.count; ++i)
        if (heap.memory + heap.blocks[i].offset == reinterpret_cast<uintptr_t>(start))
            return static_cast<const unsigned char*>(start) + (heap.blocks[i].size & 0x7FFFFFFFu);
    return nullptr;
}

TEST_F(StreamingTest, AStreamedTextureIsReadInWholeTilesInsideItsRoomsBlock)
{
    // Each texture ends its room's block. GX reads every level in whole
    // tiles (8 x 8 texels at 4 bits, 8 x 4 at 8, 4 x 4 at 16 and 32), so a
    // level smaller than a tile is read past the texel bytes the file holds.
    struct SCase {
        int type, width, height, mips;
        u32 gxFormat;
        int paletteBytes;
    };
    const SCase cases[] = {
        {17, 4, 4, 2, GX_TF_RGBA8, 0},     // 2 x 2 and 1 x 1 levels
        {11, 8, 8, 3, GX_TF_CMPR, 0},      // a compressed chain to 1 x 1
        {11, 4, 64, 0, GX_TF_CMPR, 0},     // one level narrower than a tile
        {42, 8, 8, 3, GX_TF_C4, 32},       // palette ahead of the texels
        {56, 16, 16, 4, GX_TF_I8, 0},      // 8 x 4 tiles
        {59, 2, 2, 0, GX_TF_IA8, 0},       // a single level below a tile
        {17, 64, 64, 2, GX_TF_RGBA8, 0},   // no level below a tile
    };
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(n);
        SSet set = chainSet(1);
        STexture texture;
        texture.name = ("tiles" + std::to_string(n++) + ".tga").c_str();
        texture.format[0] = c.type;
        texture.format[1] = c.width;
        texture.format[2] = c.height;
        texture.format[4] = c.mips;
        SAPITextureFormat format;
        format.type = c.type;
        format.width = c.width;
        format.height = c.height;
        format.mipCount = c.mips;
        texture.data.assign(size_t(format.getMemorySizeInBytes()), uint8_t(0x5A));
        set.rooms[0].streamingTextures.push_back(texture);
        ASSERT_TRUE(loadSet(set));
        // Stale bytes everywhere in the heap: what the file does not fill
        // must not show through.
        std::memset(gGeometryStreaming.geomHeapPtr, 0xAB, size_t(gGeometryStreaming.geomHeapSize));
        placeView(CVector(10, 6, 2));
        gPortalSet->cameraJumped = 1;
        frames(2);
        ASSERT_TRUE(resident(0));
        const CRoom& room = gPortalSet->rooms[0];
        const unsigned char* pixels = registeredPixels(room.streamingTextures[0].texture);
        ASSERT_NE(nullptr, pixels);
        const unsigned char* end = heapBlockEnd(room.streamBlock);
        ASSERT_NE(nullptr, end);
        const u32 read = GXGetTexBufferSize(u16(c.width), u16(c.height), c.gxFormat, c.mips > 0 ? GX_TRUE : GX_FALSE,
                                            u8(c.mips));
        EXPECT_LE(pixels + read, end);
        // The texels are the file's, what follows them up to the read's end
        // is zero.
        const unsigned char* data = pixels - c.paletteBytes;
        const int dataBytes = format.getMemorySizeInBytes();
        EXPECT_EQ(0x5A, data[0]);
        EXPECT_EQ(0x5A, data[dataBytes - 1]);
        const unsigned char* readEnd = pixels + read < end ? pixels + read : end;
        int stale = 0;
        for (const unsigned char* at = data + dataBytes; at < readEnd; ++at)
            stale += *at != 0;
        EXPECT_EQ(0, stale);
    }
}

TEST_F(StreamingTest, AProbeTakesItsTexturesFromTheRoomsThatStreamThem)
{
    // One probe, listed by rooms 0 and 1, with a cube and a second texture.
    SSet set = chainSet(3);
    SProbe probe;
    probe.ambient.name = "probe_cube.tga";
    probe.ambient.format[0] = 53;
    probe.ambient.format[1] = probe.ambient.format[2] = 4;
    probe.ambient.data = HostBytes(6 * 16 * 4, 0x41);
    probe.second.name = "probe_env.tga";
    probe.second.format[0] = kLightmapType;
    probe.second.format[1] = probe.second.format[2] = 4;
    probe.second.data = HostBytes(16 * 4, 0x42);
    set.probes.push_back(probe);
    set.rooms[0].probes = {0};
    set.rooms[1].probes = {0};
    ASSERT_TRUE(loadSet(set));
    CStrList errors, warnings;
    ASSERT_TRUE(gPortalSet->probes[0].cache(errors, warnings));
    CLightingProbe& p = gPortalSet->probes[0];
    // The probe's pieces follow the lightmap in each room's block.
    auto cubeIn = [](int room) {
        const CRoom& r = gPortalSet->rooms[room];
        const int lightmapAt = (r.renderParts[0].dataSize + 63) / 64 * 64;
        return static_cast<unsigned char*>(r.streamBlock) + lightmapAt + kLightmapBytes;
    };

    placeView(CVector(10, 6, 30));
    gPortalSet->cameraJumped = 1;
    frames(4);
    ASSERT_TRUE(resident(0));
    ASSERT_TRUE(resident(1));
    ASSERT_GE(p.registeredRoom, 0);
    const int holder = p.registeredRoom, other = 1 - holder;
    EXPECT_EQ(cubeIn(holder), p.ambientData);
    EXPECT_EQ(cubeIn(holder), registeredPixels(p.ambientTexture.texture));
    EXPECT_EQ(cubeIn(holder) + 6 * 16 * 4, registeredPixels(p.secondTexture.texture));
    EXPECT_EQ(cubeIn(other), p.roomAmbient[other]);
    EXPECT_EQ(0x41, p.ambientData[0]);

    // The holder goes: the other room's copy is registered instead.
    gPortalSet->rooms[holder].freeStreamingGeometry();
    EXPECT_EQ(other, p.registeredRoom);
    EXPECT_EQ(cubeIn(other), registeredPixels(p.ambientTexture.texture));
    // Compaction moves the other room's block: the probe follows it.
    gBigHeap->garbageCollect(garbageMan);
    EXPECT_EQ(cubeIn(other), p.ambientData);
    EXPECT_EQ(cubeIn(other), registeredPixels(p.ambientTexture.texture));
    EXPECT_EQ(0x41, p.ambientData[0]);
    // The last copy goes: nothing stays registered.
    gPortalSet->rooms[other].freeStreamingGeometry();
    EXPECT_EQ(-1, p.registeredRoom);
    EXPECT_FALSE(CMini3D::isTextureLoaded(&p.ambientTexture.texture));
}

TEST_F(StreamingTest, ResidentRoomsAreFreedLeastNeededFirstAndNeverWhileDrawn)
{
    ASSERT_TRUE(loadSet(chainSet(4)));
    SGeometryStreaming& s = gGeometryStreaming;
    for (int r = 0; r < 4; ++r) {
        gPortalSet->rooms[r].loaded = 1;
        gPortalSet->rooms[r].inUseFrames = 0;
    }
    struct SCase {
        uint8_t priorities[4];
        float distances[4];
        int inUse;  // a room drawn in the last frames, or -1
        int below;
        int expected;
    };
    const SCase cases[] = {
        {{3, 1, 0, 2}, {0, 0, 0, 0}, -1, 5, 2},    // the lowest priority
        {{1, 1, 4, 1}, {5, 9, 0, 9}, -1, 2, 1},    // a tie: the farthest, the first of equals
        {{1, 1, 4, 1}, {5, 9, 0, 9}, 1, 2, 3},     // one drawn lately is passed over
        {{2, 2, 3, 4}, {0, 0, 0, 0}, -1, 2, -1},   // nothing below the priority
        {{0, 0, 0, 0}, {0, 0, 0, 0}, -1, 0, -1},   // findRoomToFree(0) finds nothing
    };
    for (const SCase& c : cases) {
        for (int r = 0; r < 4; ++r) {
            s.roomPriorityList[r] = c.priorities[r];
            s.roomDistList[r] = c.distances[r];
            gPortalSet->rooms[r].inUseFrames = r == c.inUse ? 3 : 0;
        }
        EXPECT_EQ(c.expected, gPortalSet->findRoomToFree(c.below)) << c.below << " " << c.expected;
    }
    // A room without a block, or one that streams nothing, is never chosen.
    for (int r = 0; r < 4; ++r) {
        s.roomPriorityList[r] = 0;
        gPortalSet->rooms[r].inUseFrames = 0;
    }
    gPortalSet->rooms[0].loaded = 0;
    gPortalSet->rooms[1].streamSize = 0;
    gPortalSet->rooms[2].loaded = 0;
    gPortalSet->rooms[3].loaded = 0;
    EXPECT_EQ(-1, gPortalSet->findRoomToFree(5));
    for (int r = 0; r < 4; ++r)
        gPortalSet->rooms[r].loaded = 0;
}

TEST_F(StreamingTest, PrioritiesFollowTheViewsOrTheCinematic)
{
    ASSERT_TRUE(loadSet(chainSet(5)));
    // In room 1 looking down the chain: rooms 1 and 2 are seen, room 0 is in
    // room 1's PVS, room 3 is next to a seen room, room 4 is not needed.
    placeView(CVector(10, 6, 22));
    frames(1);
    const int fromViews[5] = {4, 5, 5, 2, 0};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(fromViews[r], priority(r)) << r;
    EXPECT_EQ(3, gPortalSet->nearRoomCount);
    // A streamed cinematic: the seen rooms, and what it wants, only.
    gPortalSet->cinematicStreaming = 1;
    gPortalSet->rooms[4].wantedByCinematic = 1;
    gPortalSet->rooms[1].wantedByCinematic = 1;
    frames(1);
    const int fromCinematic[5] = {0, 5, 5, 0, 3};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(fromCinematic[r], priority(r)) << r;
    gPortalSet->cinematicStreaming = 0;
    // Two views: each adds what it sees.
    viewCount = 2;
    placeView(CVector(10, 6, 22), 0);
    placeView(CVector(10, 6, 82), 1);
    frames(1);
    EXPECT_EQ(eRoomPriority_Visible, priority(4));
    EXPECT_EQ(eRoomPriority_Visible, priority(1));
}

TEST_F(StreamingTest, AVisibleRoomFreesLessNeededRoomsAndStaysOutWhenStillTooBig)
{
    // Five rooms; the heap holds three.
    ASSERT_TRUE(loadSet(chainSet(5)));
    const int block = (gPortalSet->rooms[0].streamSize + 63) / 64 * 64;
    ASSERT_LT(gGeometryStreaming.geomHeapSize, 4 * block);
    // From room 2: rooms 2 and 3 seen, room 1 in its PVS; all three come in.
    placeView(CVector(10, 6, 42));
    gPortalSet->cameraJumped = 1;
    frames(3);
    for (int r : {1, 2, 3})
        ASSERT_TRUE(resident(r)) << r;
    // Two views cut to both ends: rooms 0, 1 and 4 are seen, room 3 is in
    // room 4's PVS, room 2 is only next to a seen room. Room 2 gives its
    // block up for room 0; room 4 does not fit beside the others.
    viewCount = 2;
    placeView(CVector(10, 6, 2), 0);
    placeView(CVector(10, 6, 82), 1);
    gPortalSet->cameraJumped = 1;
    frames(1);
    const int expected[5] = {5, 5, 2, 4, 5};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(expected[r], priority(r)) << r;
    EXPECT_TRUE(resident(0));
    EXPECT_TRUE(resident(1));
    EXPECT_FALSE(resident(2));
    EXPECT_TRUE(resident(3));
    EXPECT_FALSE(resident(4));
    EXPECT_EQ(nullptr, gPortalSet->rooms[4].streamBlock);
    EXPECT_EQ(gGeometryStreaming.geomHeapSize - 3 * block, freeBytes());
}

using StreamingDeathTest = StreamingTest;

TEST_F(StreamingDeathTest, ABlockThatDoesNotWalkToItsSizeStops)
{
    SSet set = chainSet(1);
    set.rooms[0].streamSizeAdjust = 32;
    ASSERT_TRUE(loadSet(set));
    CRoom& room = gPortalSet->rooms[0];
    const int walked = int(walkRoomStream(room, *gPortalSet, nullptr, nullptr));
    EXPECT_EQ(room.streamSize - 32, walked);
    char message[128];
    std::snprintf(message, sizeof message, "Room stream data size mismatch! \\(expected %d, but read %d\\)",
                  room.streamSize, walked);
    EXPECT_DEATH(
        {
            dropScratchFolder();
            finishedStreamingRoom(0);
        },
        message);
}

TEST(SimDistances, RoomsTakeTheShortestWayThroughAdjacentRooms)
{
    CPortalSet saved = *gPortalSet;
    // Rooms 0, 1, 2 in a row along x (20 wide); room 3 touches nothing.
    CRoom rooms[4];
    for (int r = 0; r < 3; ++r)
        rooms[r].bounds = CBoundingBox3D(CVector(20.0f * r, 0, 0), CVector(20.0f * (r + 1), 10, 20));
    rooms[3].bounds = CBoundingBox3D(CVector(100, 0, 0), CVector(120, 10, 20));
    const int adjacency[3][2] = {{1, -1}, {0, 2}, {1, -1}};
    for (int r = 0; r < 3; ++r)
        for (int a : adjacency[r])
            if (a >= 0)
                rooms[r].adjacentRooms[rooms[r].adjacentRoomCount++] = a;
    gPortalSet->rooms = rooms;
    gPortalSet->roomCount = 4;
    loadRoomBsp(rooms, 4);

    gPortalSet->resetSimDistances();
    for (const CRoom& room : rooms)
        EXPECT_EQ(9000.0f, room.simDistance);
    gPortalSet->updateSimDistancesFromPoint(CVector(5, 5, 10));
    EXPECT_EQ(0.0f, rooms[0].simDistance);
    EXPECT_FLOAT_EQ(15.0f, rooms[1].simDistance);  // to x = 20
    EXPECT_FLOAT_EQ(35.0f, rooms[2].simDistance);  // then on to x = 40
    EXPECT_EQ(9000.0f, rooms[3].simDistance);
    EXPECT_FLOAT_EQ(40.0f, rooms[2].simEntryPoint.x);
    // A second player in room 2 only lowers distances.
    gPortalSet->updateSimDistancesFromPoint(CVector(55, 5, 10));
    EXPECT_EQ(0.0f, rooms[2].simDistance);
    EXPECT_FLOAT_EQ(15.0f, rooms[1].simDistance);
    EXPECT_EQ(0.0f, rooms[0].simDistance);
    // A point in no room, or in a room already at 0, changes nothing.
    gPortalSet->updateSimDistancesFromPoint(CVector(-50, 5, 10));
    gPortalSet->updateSimDistancesFromPoint(CVector(5, 5, 10));
    EXPECT_FLOAT_EQ(15.0f, rooms[1].simDistance);

    CPortalSet::resetBsp();
    gPortalSet->rooms = saved.rooms;
    gPortalSet->roomCount = saved.roomCount;
}

}  // namespace streamtest
