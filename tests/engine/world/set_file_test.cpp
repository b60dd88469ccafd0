// The level set file: the writer against hand-written bytes, a full set
// read back, the version header, the table limits and short files that
// fail cleanly, probe tables, bounds, doorway adjacency and the scene
// graph, and part switches by name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "engine/actors/wind_actor.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase.h"
#include "engine/game/gameloop_systems.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "engine/platform/gtfo.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_visibility.h"
#include "sdk/dvd/control.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/bst_writer.h"
#include "tests/support/byte_view.h"
#include "tests/engine/world/set_disc_fixture.h"
#include "tests/support/host_file.h"
#include "tests/support/native_call.h"
#include "tests/support/material_builder.h"
#include "tests/support/nav_builder.h"
#include "tests/support/rendpkt_builder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skb_builder.h"

namespace setfiletest {

using namespace bst_write;

// A room as a box with a floor triangle.
SRoom boxRoom(const char* name, const CVector& low, const CVector& high, bool outdoor)
{
    SRoom room;
    room.name = name;
    room.isOutdoor = outdoor;
    room.bounds = CBoundingBox3D(low, high);
    bvt_write::STriangle floor;
    floor.v[0] = CVector(low.x, low.y, low.z);
    floor.v[1] = CVector(low.x, low.y, high.z);
    floor.v[2] = CVector(high.x, low.y, low.z);
    room.triangles.push_back(floor);
    SCollisionPart part;
    part.name = "floor";
    part.groundType = 3;
    part.bounds = CBoundingBox3D(low, CVector(high.x, low.y, high.z));
    room.collisionParts.push_back(part);
    return room;
}

bst_write::SDoorway doorway(int a, int b)
{
    bst_write::SDoorway door;
    door.rooms[0] = a;
    door.rooms[1] = b;
    door.outline = {CVector(10, 0, 0), CVector(10, 0, 4), CVector(10, 8, 4), CVector(10, 8, 0)};
    return door;
}

// An indoor and an outdoor room joined by one doorway, with a light and
// a probe in the first room.
SSet twoRoomSet()
{
    SSet set;
    set.rooms.push_back(boxRoom("hall", CVector(0, 0, 0), CVector(10, 10, 10), false));
    set.rooms.push_back(boxRoom("yard", CVector(10, 0, 0), CVector(30, 20, 10), true));
    set.rooms[0].adjacentRooms = {1};
    set.rooms[1].adjacentRooms = {0};
    set.rooms[0].pvs = {1, (int32_t)0x80000000};
    set.rooms[0].lights = {0};
    set.rooms[0].probes = {0};
    set.doorways.push_back(doorway(0, 1));
    SPortalLightBuild lamp;
    lamp.name = "lamp";
    lamp.position[1] = 8;
    set.lights.push_back(lamp);
    SProbe probe;
    probe.position = CVector(5, 2, 5);
    probe.ambient.name = "probe_a.tex";
    probe.second.name = "probe_b.tex";
    set.probes.push_back(probe);
    set.settings.ambient[0] = 0.25f;
    set.settings.fogColor[2] = 200;
    set.settings.fogEnd = 300;
    return set;
}

// Part switches report to the game base.
class CNotifyGame : public CGameBase
{
public:
    int notifications = 0;
    void notifySetGeometryPartStatusChanged() override { ++notifications; }
};

class SetFileTest : public SetDiscTest
{
protected:
    SetFileTest() : SetDiscTest("bst") {}

    void write(const char* name, const HostBytes& bytes)
    {
        ASSERT_TRUE(writeHostFile(root + "/sets/" + name, bytes));
        // The disc lists its folder when its root is set.
        ASSERT_TRUE(DVDControlSetRoot(root.c_str()));
    }
    // Writes and loads "test.bst"; the error of a failed load.
    bool load(const HostBytes& bytes, std::string* error = nullptr)
    {
        write("test.bst", bytes);
        FastString text;
        CStrList warnings;
        const bool ok = gPortalSet->load("test.bst", text, warnings);
        if (error)
            *error = (const char*)text;
        return ok;
    }
};

TEST(SetWriter, AnEmptySetMatchesTheBytesOfItsDefinition)
{
    SSet set;
    set.writeBsp = true;
    const HostBytes bytes = writeSet(set);
    HostBytes expected;
    for (uint32_t v : {133u, 7u, 0x6001Au, 2u, 9u, 11u, 3u, 1u, 43u})
        appendLE32(expected, v);
    expected.insert(expected.end(), 20, 0);  // empty dependency list
    for (uint32_t v : {0u, 0u, 0u})          // heap sizes, shadow maps
        appendLE32(expected, v);
    for (int i = 0; i < 6; ++i)  // ambient, moon ambient
        appendLE32(expected, 0);
    appendLE32(expected, 1);  // moon flag
    appendLE32(expected, 1);  // kept
    const HostBytes sky = emptySkyBlock();
    expected.insert(expected.end(), sky.begin(), sky.end());
    appendLE32(expected, 0);           // moon lights actors
    appendLE32(expected, 1);           // fog on
    for (int i = 0; i < 3; ++i)        // fog colour
        appendLE32(expected, 0);
    appendLE32(expected, 0);           // fog begin 0.0
    appendLE32(expected, 0x437F0000);  // fog end 255.0
    appendLE32(expected, 0x3F800000);  // fog maximum 1.0
    appendLE32(expected, 0);           // volumetric fog off
    appendLE32(expected, 1000);
    appendLE32(expected, 0x42200000);  // 40.0
    appendLE32(expected, 0x42000000);  // 32.0
    for (int i = 0; i < 4; ++i)        // drift, kept word
        appendLE32(expected, 0);
    for (uint32_t v : {0x44FA0000u, 0x461C4000u, 0u, 64u, 255u, 255u, 255u})  // 2000, 10000, 0; 64, 255 x3
        appendLE32(expected, v);
    appendLE32(expected, 0);           // water off
    appendLE32(expected, 0);           // water height
    for (uint32_t v : {2u, 136u, 130u, 0x3F400000u, 0u})  // water colour, alpha 0.75, texture flag
        appendLE32(expected, v);
    appendLE32(expected, 0);           // empty texture name: its zero and padding
    for (uint32_t v : {0x41000000u, 0x41000000u, 0x3E99999Au, 1u, 0u, 0u, 0u})  // 8, 8, 0.3, 1, 0, large, kept
        appendLE32(expected, v);
    for (int i = 0; i < 8; ++i)  // materials, rooms, lights, probes, doorways, breakers, brushes x2
        appendLE32(expected, 0);
    appendLE32(expected, 0);            // BSP: no node
    appendLE32(expected, 0xFFFFFFFFu);  // root -1
    appendLE32(expected, 62);           // navigation version
    for (int i = 0; i < 5; ++i)
        appendLE32(expected, 0);
    EXPECT_EQ(expected, bytes);
}

TEST_F(SetFileTest, ATwoRoomSetReadsBackItsRoomsPartsDoorwayLightAndProbe)
{
    std::string error;
    ASSERT_TRUE(load(writeSet(twoRoomSet()), &error)) << error;
    const CPortalSet& set = *gPortalSet;
    EXPECT_STREQ("test", set.setName);
    EXPECT_STREQ("test.pst", set.streamFileName);
    ASSERT_EQ(2, set.roomCount);
    EXPECT_STREQ("hall", set.rooms[0].name);
    EXPECT_STREQ("yard", set.rooms[1].name);
    EXPECT_EQ(1, set.rooms[1].isOutdoor);
    EXPECT_EQ(-1, set.rooms[0].lightmap.texture.slot);
    ASSERT_EQ(1, set.rooms[0].collisionPartCount);
    EXPECT_EQ(3, set.rooms[0].collisionParts[0].groundType);
    EXPECT_EQ(computeStringHashIgnoreCase("FLOOR", 0), set.rooms[0].collisionParts[0].nameHash);
    EXPECT_FALSE(set.rooms[0].tree.isEmpty());
    ASSERT_EQ(1, set.doorwayCount);
    EXPECT_EQ(4, set.doorways[0].outlineCount);
    ASSERT_EQ(1, set.lightCount);
    EXPECT_STREQ("lamp", set.lights[0].name);
    EXPECT_FLOAT_EQ(8, set.lights[0].position.y);
    ASSERT_EQ(1, set.probeCount);
    EXPECT_FLOAT_EQ(5, set.rooms[0].probePositions[0].position.x);
    EXPECT_FLOAT_EQ(0.25f, set.ambient[0]);
    EXPECT_EQ(200, set.fogColor[2]);
    EXPECT_FLOAT_EQ(300, set.fogEnd);
    EXPECT_EQ(1, set.globalWaterVis[1]);

    // Finishing: each room lists the doorway, the scene graph joins them
    // through it, the set's box holds both rooms and the rooms have centres.
    EXPECT_EQ(1, set.rooms[0].adjacentDoorwayCount);
    EXPECT_EQ(1, set.rooms[1].adjacentDoorwayCount);
    ASSERT_EQ(2, set.doorways[0].linkCount);
    EXPECT_EQ(0, set.doorways[0].links[0]);
    EXPECT_EQ(1, set.doorways[0].links[1]);
    ASSERT_EQ(1, set.rooms[0].linkCount);
    EXPECT_EQ((int32_t)0x80000000, set.rooms[0].links[0]);
    EXPECT_FLOAT_EQ(30, set.bounds.max.x);
    EXPECT_FLOAT_EQ(0, set.bounds.min.x);
    EXPECT_EQ(CVector(5, 5, 5), set.rooms[0].center);
    EXPECT_EQ(8, set.rooms[0].outlineCount);
    EXPECT_EQ(1, set.findRoomForPoint(CVector(20, 5, 5)));
    EXPECT_EQ(1, set.findRoomByName("YARD"));

    EXPECT_TRUE(set.areRoomsAdjacent(0, 1));
    EXPECT_FALSE(set.areRoomsAdjacent(-1, 0));
    EXPECT_TRUE(set.canPossiblySeeRoomFromOtherRoom(0, 1));
    EXPECT_TRUE(set.canPossiblySeeRoomFromOtherRoom(1, 1));
    EXPECT_FALSE(set.canPossiblySeeRoomFromOtherRoom(1, 0));
    EXPECT_FALSE(set.canPossiblySeeRoomFromOtherRoom(5, 0));

    gPortalSet->unload();
    EXPECT_EQ(0, gPortalSet->roomCount);
    EXPECT_EQ(nullptr, gPortalSet->rooms);
    EXPECT_EQ(0, gPortalSet->lightCount);
    EXPECT_STREQ("", gPortalSet->setName);
}

TEST_F(SetFileTest, EachVersionWordIsCheckedAndAMismatchReadsNothingMore)
{
    struct SCase {
        int word;
        const char* message;
    };
    const SCase cases[] = {
        {0, "Wrong .BST version 132, current version is 133."},
        {1, "Wrong Texture version 6, current version is 7"},
        {2, "Wrong Material version 393241, current version is 393242"},
        {3, "Wrong mesh version 1, current version is 2"},
        {4, "Wrong render packet version 8, current version is 9"},
        {5, "Wrong breaker version 10, current version is 11"},
        {6, "Wrong breaker properties version 2, current version is 3"},
        {7, "Wrong event version 0, current version is 1"},
        {8, "Wrong light properties version 42, current version is 43"},
    };
    for (const SCase& c : cases) {
        SSet set = twoRoomSet();
        set.versions[c.word] -= 1;
        HostBytes bytes = writeSet(set);
        // Nothing after the mismatching word: a loader that read on would
        // report the short file instead.
        bytes.resize(4 * (c.word + 1));
        std::string error;
        EXPECT_FALSE(load(bytes, &error)) << c.word;
        EXPECT_EQ(std::string("Error loading set test.bst. ") + c.message, error) << c.word;
        EXPECT_EQ(0, gPortalSet->roomCount);

        FastString initError;
        int a = 0, b = 0;
        bool shadows = false;
        EXPECT_FALSE(CPortalSet::loadInitializationData("test.bst", &a, &b, &shadows, initError));
        EXPECT_STREQ(c.message, (const char*)initError);
    }
}

TEST_F(SetFileTest, InitializationDataGivesTheHeapSizesAndTheShadowFlag)
{
    SSet set;
    set.settings.heapSize1 = 300000;
    set.settings.heapSize2 = 500000;
    set.settings.outdoorShadowMaps = 7;
    write("init.bst", writeSet(set));
    int a = 0, b = 0;
    bool shadows = false;
    FastString error;
    ASSERT_TRUE(CPortalSet::loadInitializationData("init.lvl", &a, &b, &shadows, error)) << (const char*)error;
    EXPECT_EQ(300000, a);
    EXPECT_EQ(500000, b);
    EXPECT_TRUE(shadows);

    EXPECT_FALSE(CPortalSet::loadInitializationData("missing", &a, &b, &shadows, error));
    EXPECT_STREQ("Can't open missing.bst", (const char*)error);
    CStrList warnings;
    EXPECT_FALSE(gPortalSet->load("missing.bst", error, warnings));
    EXPECT_STREQ("Error loading set missing.bst. Can't open missing.bst.", (const char*)error);
}

TEST_F(SetFileTest, ASetWithoutRoomsSpansPlusMinus8191_75)
{
    SSet set;
    set.settings.largeAllOutdoor = 1;
    std::string error;
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FLOAT_EQ(-8191.75f, (&gPortalSet->bounds.min.x)[axis]);
        EXPECT_FLOAT_EQ(8191.75f, (&gPortalSet->bounds.max.x)[axis]);
    }
    EXPECT_EQ(0, gPortalSet->largeAllOutdoorSetFlag);
}

TEST_F(SetFileTest, AProbeWithoutBothTexturesStandsFarAwayInEveryRoomTable)
{
    SSet set = twoRoomSet();
    SProbe bare;
    bare.position = CVector(1, 1, 1);
    bare.ambient.name = "only_one.tex";
    set.probes.push_back(bare);
    set.rooms[0].probes = {1, 0};
    set.rooms[1].probes = {1};
    std::string error;
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    const CVector far(99999.9f, 99999.9f, 99999.9f);
    EXPECT_EQ(far, gPortalSet->rooms[0].probePositions[0].position);
    EXPECT_EQ(1, gPortalSet->rooms[0].probePositions[0].probeIndex);
    EXPECT_EQ(CVector(5, 2, 5), gPortalSet->rooms[0].probePositions[1].position);
    EXPECT_EQ(far, gPortalSet->rooms[1].probePositions[0].position);
    // The far probe is never the nearest.
    EXPECT_EQ(&gPortalSet->probes[0], gPortalSet->findLightingProbeForPoint(CVector(1, 1, 1), 0));
}

TEST_F(SetFileTest, CountsBeyondTheTablesFailNamingTheFault)
{
    struct SCase {
        const char* name;
        std::function<void(SSet&)> change;
        const char* message;
    };
    const SCase cases[] = {
        {"rooms", [](SSet& s) { s.rooms.resize(6, s.rooms[0]); }, "Too many rooms: 6, at most 5"},
        {"PVS", [](SSet& s) { s.rooms[0].pvs.assign(201, 1); }, "Too many PVS entries: 201, at most 200"},
        {"probes", [](SSet& s) { s.rooms[0].probes.assign(65, 0); }, "Too many room probes: 65, at most 64"},
        {"lights", [](SSet& s) { s.rooms[0].lights.assign(129, 0); }, "Too many room lights: 129, at most 128"},
        {"adjacent", [](SSet& s) { s.rooms[0].adjacentRooms.assign(33, 1); },
         "Too many adjacent rooms: 33, at most 32"},
        {"links", [](SSet& s) { s.doorways[0].links.assign(31, 0); }, "Doorway has 31 links, at most 30"},
        {"outline", [](SSet& s) { s.doorways[0].outline.assign(12, CVector(0, 0, 0)); },
         "Doorway has 12 outline points, at most 11"},
        {"materials", [](SSet& s) { s.materials.assign(769, materialNameRecord("m")); },
         "Too many materials: 769, at most 768"},
        {"doorway room", [](SSet& s) { s.doorways[0].rooms[1] = 2; }, "Doorway joins room 2 of 2"},
        {"light index", [](SSet& s) { s.rooms[1].lights = {1}; }, "Room yard lists light 1 of 1"},
        {"light values", [](SSet& s) { s.lights[0].values.assign(65, 7); }, "Too many light values: 65, at most 64"},
        {"PVS doorway", [](SSet& s) { s.rooms[1].pvs = {(int32_t)0x80000001}; },
         "Room yard lists PVS entry 0x80000001 that names nothing"},
    };
    for (const SCase& c : cases) {
        SSet set = twoRoomSet();
        c.change(set);
        // Outline points beyond the record's 11 are not written: the count
        // alone is beyond the table.
        HostBytes bytes = writeSet(set);
        std::string error;
        EXPECT_FALSE(load(bytes, &error)) << c.name;
        EXPECT_EQ(std::string("Error loading set test.bst. ") + c.message, error) << c.name;
        EXPECT_EQ(0, gPortalSet->roomCount) << c.name;
    }
}

// Byte offsets inside a file; every cut short of the end fails cleanly.
TEST_F(SetFileTest, AFileCutShortFailsWithTheBlockItWasReading)
{
    SSet set = twoRoomSet();
    // A tree block is read whole by the tree's own reader: write the rooms
    // without trees so that every cut lands in a record the set reads.
    for (SRoom& room : set.rooms)
        room.triangles.clear();
    const HostBytes bytes = writeSet(set);
    std::string error;
    ASSERT_TRUE(load(bytes, &error)) << error;
    int failures = 0;
    for (size_t cut = 0; cut + 1 < bytes.size(); cut += 37) {
        HostBytes shortFile(bytes.begin(), bytes.begin() + cut);
        EXPECT_FALSE(load(shortFile, &error)) << cut;
        EXPECT_EQ(0u, error.find("Error loading set test.bst. ")) << cut << ": " << error;
        EXPECT_EQ(0, gPortalSet->roomCount) << cut;
        ++failures;
    }
    EXPECT_GT(failures, 50);
}

TEST_F(SetFileTest, ABreakerCountBeyondTheFileIsRefused)
{
    SSet set = twoRoomSet();
    set.writeBsp = false;
    HostBytes head = writeSet(set);
    // Breaker count: the word after the doorways, before the two brush
    // counts and the water visibility bytes; the file cannot hold one.
    putLE32(head, head.size() - 2 - 12, 1);
    std::string error;
    EXPECT_FALSE(load(head, &error));
    EXPECT_NE(std::string::npos, error.find("Bad breaker count 1")) << error;
}

TEST_F(SetFileTest, TheNavigationBlockLoadsIntoTheGlobalMesh)
{
    nav_write::SMesh mesh;
    HostString buildError;
    nav_write::SOutline floor;
    floor.corners = {CVector(0, 0, 0), CVector(0, 0, 10), CVector(10, 0, 10), CVector(10, 0, 0)};
    ASSERT_TRUE(nav_write::buildMesh({floor}, {nav_write::namedPart("floor")}, &mesh, buildError));
    SSet set = twoRoomSet();
    set.navBlock = nav_write::writeNavBlock(mesh);
    std::string error;
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    EXPECT_EQ(1, gNavMesh->numPolys);
    EXPECT_TRUE(gNavMesh->getPartEnabledByName("floor"));

    // A polygon naming a vertex past the count: the set loads, the mesh
    // stays empty.
    mesh.polys[0].verts[2] = 4;
    set.navBlock = nav_write::writeNavBlock(mesh);
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    EXPECT_EQ(0, gNavMesh->numPolys);

    // A block that ends early is a bad file: the vertex count is the file's
    // fifth word from the end of an empty block.
    HostBytes nav = writeSet(twoRoomSet());
    putLE32(nav, nav.size() - 20, 3);
    EXPECT_FALSE(load(nav, &error));
    EXPECT_NE(std::string::npos, error.find("Unexpected end of file reading navigation block")) << error;

    // Unloading the set empties the mesh.
    mesh.polys[0].verts[2] = 2;
    set.navBlock = nav_write::writeNavBlock(mesh);
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    EXPECT_EQ(1, gNavMesh->numPolys);
    gPortalSet->unload();
    EXPECT_EQ(0, gNavMesh->numPolys);
}

TEST_F(SetFileTest, WithoutWaterNoWaterFileIsRead)
{
    // A file that is not a water file: reading it would fail the load.
    write("test.wdf", HostBytes(8, 0xFF));
    std::string error;
    EXPECT_TRUE(load(writeSet(twoRoomSet()), &error)) << error;
    SSet wet = twoRoomSet();
    wet.settings.waterEnabled = 1;
    EXPECT_FALSE(load(writeSet(wet), &error));
}

using SetFileDeathTest = SetFileTest;

TEST_F(SetFileDeathTest, TwentyFourDoorwaysLoadAndATwentyFifthStops)
{
    SSet set = twoRoomSet();
    set.doorways.assign(24, doorway(0, 1));
    std::string error;
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    EXPECT_EQ(24, gPortalSet->rooms[0].adjacentDoorwayCount);
    set.doorways.push_back(doorway(0, 1));
    const HostBytes bytes = writeSet(set);
    EXPECT_DEATH(load(bytes), "Too many adjacent doorways in room hall");
}

TEST_F(SetFileTest, RoomsWithInvertedBoundsGetNoCentreAndDoNotWidenTheSet)
{
    SSet set = twoRoomSet();
    set.rooms[1].bounds = CBoundingBox3D(CVector(50, 50, 50), CVector(40, 40, 40));
    set.bspBlock.clear();
    // Keep the BSP over valid boxes.
    HostVector<CBoundingBox3D> boxes = {set.rooms[0].bounds, CBoundingBox3D(CVector(10, 0, 0), CVector(30, 20, 10))};
    set.bspBlock = bsp_write::writeBspBlock(bsp_write::buildRoomBsp(boxes));
    std::string error;
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    EXPECT_EQ(CVector(0, 0, 0), gPortalSet->rooms[1].center);
    EXPECT_EQ(0, gPortalSet->rooms[1].outlineCount);
    EXPECT_FLOAT_EQ(10, gPortalSet->bounds.max.x);
}

TEST_F(SetFileTest, PartSwitchesQueueAndNotifyTheGameOncePerRoom)
{
    SSet set = twoRoomSet();
    SRenderPart door;
    door.name = "gate";
    door.flags = 0x100000;
    set.materials.push_back(materialNameRecord("stock\\white_diffuse"));
    set.rooms[0].renderParts.push_back(door);
    set.rooms[0].collisionParts[0].name = "gate";
    set.rooms[0].collisionParts[0].flags = 0x100000;
    set.rooms[1].collisionParts[0].name = "gate";  // not switchable
    std::string error;
    ASSERT_TRUE(load(writeSet(set), &error)) << error;
    CNotifyGame game;
    CRoom& hall = gPortalSet->rooms[0];

    EXPECT_EQ(0, hall.enableParts("nothing", 0));
    EXPECT_EQ(0, gPortalSet->rooms[1].enableParts("gate", 0));
    EXPECT_EQ(0, gPortalSet->queuedEnablePartCount);

    EXPECT_EQ(2, hall.enableParts("GATE", 0));
    EXPECT_EQ(2, hall.enableParts("gate", 0));
    EXPECT_EQ(2, hall.enableParts("gate", 7));  // counted, not queued
    EXPECT_EQ(2, gPortalSet->queuedEnablePartCount);
    gPortalSet->processQueuedEnableRoomParts();
    EXPECT_EQ(1, game.notifications);
    EXPECT_TRUE(hall.renderParts[0].flags & kPartFlag_Off);
    EXPECT_TRUE(hall.collisionParts[0].flags & kPartFlag_Off);

    // Switching off what is off changes nothing and tells nobody.
    hall.enableParts("gate", 0);
    gPortalSet->processQueuedEnableRoomParts();
    EXPECT_EQ(1, game.notifications);

    hall.enableParts("gate", 1);
    gPortalSet->processQueuedEnableRoomParts();
    EXPECT_EQ(2, game.notifications);
    EXPECT_FALSE(hall.renderParts[0].flags & kPartFlag_Off);

    // A reset switches every part back on.
    hall.enableParts("gate", 0);
    gPortalSet->processQueuedEnableRoomParts();
    gPortalSet->resetState();
    EXPECT_FALSE(hall.collisionParts[0].flags & kPartFlag_Off);
}

}  // namespace setfiletest

namespace setfiletest {

// Calls the set's script function of that declaration (a global when
// className is null) with the frame.
void callExport(const char* className, const char* declaration, uint32_t* frame)
{
    callNativeExport(className, declaration, frame);
}

TEST_F(SetFileTest, ScriptsFindRoomsSwitchLightsAndReportNullRooms)
{
    std::string error;
    ASSERT_TRUE(load(writeSet(twoRoomSet()), &error)) << error;
    VeskoVirtualMachine::init();
    PortalGlobals::initClass();

    const float yard[3] = {20, 5, 5};
    uint32_t frame[4] = {};
    std::memcpy(frame + 1, yard, sizeof yard);
    callExport(nullptr, "@CRoom findRoomForPoint(vector wPos)", frame);
    EXPECT_EQ(ptrToWord(&gPortalSet->rooms[1]), frame[0]);

    const float outside[3] = {-100, 5, 5};
    std::memcpy(frame + 1, outside, sizeof outside);
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    callExport(nullptr, "@CRoom findRoomForPoint(vector wPos)", frame);
    EXPECT_EQ(0u, frame[0]);
    EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode);
    EXPECT_STREQ("WARNING: findRoomForPoint - failed?  There aren't any rooms!",
                 (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);

    uint32_t nullRoom[4] = {};
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    callExport("CRoom", "int enablePart(string partName, bool flag)", nullRoom);
    EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode);
    EXPECT_STREQ("CRoom::enableParts - called on NULL object",
                 (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);

    uint32_t off[1] = {0};
    callExport(nullptr, "void enableAllLights(bool flag)", off);
    EXPECT_EQ(0, gPortalSet->lights[0].enabled);
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    VeskoVirtualMachine::kill();
}

TEST_F(SetFileTest, TheMemoryReportHasARowPerRoomAndTheSetsTotals)
{
    std::string error;
    ASSERT_TRUE(load(writeSet(twoRoomSet()), &error)) << error;
    char text[8192] = {};
    COutStreamMemory out(text, sizeof text - 1);
    gPortalSet->getMemoryUsageReport(out, true);
    const std::string report(text);
    for (const char* piece : {"Room ", "hall ", "yard ", "TOTAL ", "Non-streamed data: ", "\t1 lights: ",
                              "\t1 doorways: ", "\tCollision geometry: 2 parts, 0 polys, ", "Streamed data: "})
        EXPECT_NE(std::string::npos, report.find(piece)) << piece << "\n" << report;
}

// "PVS Streamed" is what the streaming heap must hold for the room: the
// streamed blocks of the room and of the rooms its PVS names; the total
// row shows the largest. The heap line gives the heap's size.
TEST_F(SetFileTest, TheMemoryReportShowsTheStreamedPVSBlocksAndTheHeapSize)
{
    std::string error;
    ASSERT_TRUE(load(writeSet(twoRoomSet()), &error)) << error;
    // The hall sees the yard; the yard sees nothing but itself.
    gPortalSet->rooms[0].streamSize = 4096;
    gPortalSet->rooms[1].streamSize = 8192;
    FastString heapError;
    ASSERT_TRUE(gPortalSet->initStreamingHeap(gPortalSet->calculateStreamingHeapSize(false), heapError));
    char text[8192] = {};
    COutStreamMemory out(text, sizeof text - 1);
    gPortalSet->getMemoryUsageReport(out, true);
    const std::string report(text);
    // The fourth column of the row that starts with the name.
    const auto pvsColumn = [&](const char* name) {
        const size_t at = report.find(std::string("\n") + name + " ");
        if (at == std::string::npos)
            return std::string("(no row)");
        std::istringstream row(report.substr(at + 1, report.find('\n', at + 1) - at - 1));
        std::string column;
        for (int i = 0; i < 4; ++i)
            row >> column;
        return column;
    };
    EXPECT_EQ("12.0K", pvsColumn("hall")) << report;
    EXPECT_EQ("8.0K", pvsColumn("yard")) << report;
    EXPECT_EQ("12.0K", pvsColumn("TOTAL")) << report;
    char heap[64];
    CEditorTools::formatMemorySizeStringApprox(12288 + 0x20000, heap);
    EXPECT_NE(std::string::npos, report.find(std::string("Streaming geometry heap: ") + heap + "\n")) << report;
    gPortalSet->freeStreamingHeap();
}

}  // namespace setfiletest

namespace setfiletest {

// The global wind is still until scripts give it a strength; the set's
// frame step draws it a fresh one. Scripts steer it through the actors'
// fill of the world's wind seam.
TEST(GlobalWind, TheSetsFrameStepGustsTheWindThatScriptsSteer)
{
    const SGameLoopSystems saved = gGameLoopSystems;
    installWindServices();
    installWorldWindServices();
    ASSERT_NE(nullptr, gWind);
    ASSERT_EQ(gWind, gGameLoopSystems.getGlobalWind());
    CVector velocity(1, 1, 1);
    ASSERT_TRUE(gGameLoopSystems.getWindVel(gWind, CVector(0, 0, 0), &velocity));
    EXPECT_EQ(CVector(0, 0, 0), velocity);

    VeskoVirtualMachine::init();
    PortalGlobals::initClass();
    const float heading = 90, low = 2, high = 6;
    uint32_t frame[1];
    std::memcpy(frame, &heading, 4);
    callExport(nullptr, "void setGlobalWindHeading(float angle)", frame);
    std::memcpy(frame, &low, 4);
    callExport(nullptr, "void setGlobalWindMagnitudeMin(float mag)", frame);
    ASSERT_TRUE(gGameLoopSystems.getWindVel(gWind, CVector(0, 0, 0), &velocity));
    EXPECT_EQ(CVector(0, 0, 0), velocity);  // no greatest strength yet
    std::memcpy(frame, &high, 4);
    callExport(nullptr, "void setGlobalWindMagnitudeMax(float mag)", frame);
    VeskoVirtualMachine::kill();

    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(gGameLoopSystems.getWindVel(gWind, CVector(float(i), 0, 0), &velocity));
        EXPECT_GE(velocity.x, 2 - 1e-4f);  // along +x, between the strengths
        EXPECT_LE(velocity.x, 6 + 1e-4f);
        EXPECT_NEAR(0, velocity.z, 1e-4f);
    }
    gPortalSet->process(1.0f / 30);
    EXPECT_GE(gWind->windVel.length(), 2 - 1e-4f);
    EXPECT_LE(gWind->windVel.length(), 6 + 1e-4f);
    EXPECT_FALSE(gGameLoopSystems.getWindVel(nullptr, CVector(0, 0, 0), &velocity));
    gWind->setMagnitudeMin(0);
    gWind->setMagnitudeMax(0);
    gWind->setHeading(0);
    uninstallWorldWindServices();
    gGameLoopSystems = saved;
}

// Without the actors' fill of the seam the scripts' wind calls do nothing.
TEST(GlobalWind, WithoutTheWindSeamTheScriptsCallsDoNothing)
{
    const SGameLoopSystems saved = gGameLoopSystems;
    installWindServices();
    uninstallWorldWindServices();
    ASSERT_NE(nullptr, gWind);
    VeskoVirtualMachine::init();
    PortalGlobals::initClass();
    const float strength = 5;
    uint32_t frame[1];
    std::memcpy(frame, &strength, 4);
    callExport(nullptr, "void setGlobalWindMagnitudeMin(float mag)", frame);
    callExport(nullptr, "void setGlobalWindMagnitudeMax(float mag)", frame);
    VeskoVirtualMachine::kill();
    EXPECT_EQ(0.0f, gWind->magMin);
    EXPECT_EQ(0.0f, gWind->magMax);
    gGameLoopSystems = saved;
}

}  // namespace setfiletest

namespace setfiletest {

// A part that draws a hardware brush instance takes the box of its mesh
// placed by the instance; backdrop parts lose flag 0x2 and brush ones are
// listed.
TEST_F(SetFileTest, BrushPartsTakeTheirInstancesBoxAndBackdropsAreListed)
{
    SSet set = twoRoomSet();
    SPacketBuild mesh;
    for (const float* p : {(const float[3]){0, 0, 0}, (const float[3]){2, 0, 0}, (const float[3]){0, 4, 1}}) {
        SPacketBuildVertex v;
        std::memcpy(v.pos, p, sizeof v.pos);
        mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 2};
    set.brushMeshes.push_back(buildMeshBlock(mesh));
    SBrushInstance turned;
    turned.position = CVector(5, 1, 5);
    const float quarterTurn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // x goes to -z
    std::memcpy(turned.orientation, quarterTurn, sizeof quarterTurn);
    set.brushInstances.push_back(turned);
    set.materials.push_back(materialNameRecord("stock\\white_diffuse"));
    SRenderPart brush;
    brush.name = "statue";
    brush.flags = 0x20000 | 0x80000000u | 0x2;
    brush.brushInstance = 0;
    set.rooms[0].renderParts.push_back(brush);
    SRenderPart plain;
    plain.flags = 0x80000000u | 0x2;
    plain.meshBounds = CBoundingBox3D(CVector(1, 1, 1), CVector(2, 2, 2));
    set.rooms[0].renderParts.push_back(plain);
    std::string error;
    ASSERT_TRUE(load(writeSet(set), &error)) << error;

    ASSERT_EQ(1, gPortalSet->hardwareBrushMeshCount);
    EXPECT_EQ(1, gPortalSet->hardwareBrushMeshes[0].faceCount);
    const CRenderPart& part = gPortalSet->rooms[0].renderParts[0];
    EXPECT_EQ(CVector(5, 1, 3), part.bounds.min);
    EXPECT_EQ(CVector(6, 5, 5), part.bounds.max);
    EXPECT_EQ(CVector(1, 1, 1), gPortalSet->rooms[0].renderParts[1].bounds.min);
    ASSERT_EQ(1, gPortalSet->backdropPartCount);
    EXPECT_EQ(&part, gPortalSet->backdropParts[0]);
    EXPECT_FALSE(part.flags & 0x2);
    EXPECT_FALSE(gPortalSet->rooms[0].renderParts[1].flags & 0x2);

    // An instance naming a mesh the set lacks is refused.
    set.brushInstances[0].mesh = 1;
    EXPECT_FALSE(load(writeSet(set), &error));
    EXPECT_EQ("Error loading set test.bst. Hardware brush instance 0 names mesh 1 of 1", error);
}

}  // namespace setfiletest

namespace setfiletest {

// Five rooms in a row along x, each joined to the next by a doorway and the
// last to the first by one more, so that the doorways form a loop; every
// room's PVS lists every room and doorway.
SSet ringSet()
{
    SSet set;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "ring" + std::to_string(i);
        set.rooms.push_back(boxRoom(name.c_str(), CVector(10.0f * i, 0, 0), CVector(10.0f * i + 10, 10, 10), false));
    }
    for (int i = 0; i < 5; ++i) {
        bst_write::SDoorway door = doorway(i, (i + 1) % 5);
        for (CVector& p : door.outline)
            p.x = 10.0f * (i + 1);
        set.doorways.push_back(door);
    }
    for (int i = 0; i < 5; ++i) {
        SRoom& room = set.rooms[i];
        room.adjacentRooms = {(i + 1) % 5, (i + 4) % 5};
        for (int k = 0; k < 5; ++k)
            if (k != i)
                room.pvs.push_back(k);
        for (int d = 0; d < 5; ++d)
            room.pvs.push_back((int32_t)(0x80000000u | d));
    }
    return set;
}

// What a frame asks of the loaded set: the camera's room, a visibility
// flood, a ray onto a floor and a path.
void useLoadedSet(CPortalVisibility& vis, const CVector& eye, int wantedRoom)
{
    CMatrix facing;
    facing.identity();
    vis.setWindow(0, 0, 640, 480);
    vis.setProjection(0, 1.0f, 1.0f, 1.0f, 2048.0f);
    vis.setView(eye, facing);
    vis.setDefaultClipRegion2D();
    vis.setVisPos(eye);
    EXPECT_EQ(wantedRoom, vis.cameraRoom);
    vis.computeVisibility();
    EXPECT_GE(vis.visibleRoomCount, 1);
    for (int i = 0; i < vis.visibleRoomCount; ++i)
        EXPECT_LT(vis.visibleRooms[i], gPortalSet->roomCount);
    SNavMeshPathQuery path;
    path.start = CVector(1, 0, 1);
    path.goal = CVector(9, 0, 9);
    gNavMesh->solve(&path);
    EXPECT_EQ(eSolveStatus_Solved, path.status);
}

TEST_F(SetFileTest, SetsLoadOneAfterAnotherAndAgainAfterAFailedLoad)
{
    nav_write::SMesh mesh;
    HostString buildError;
    nav_write::SOutline floor;
    floor.corners = {CVector(0, 0, 0), CVector(0, 0, 10), CVector(10, 0, 10), CVector(10, 0, 0)};
    ASSERT_TRUE(nav_write::buildMesh({floor}, {nav_write::namedPart("floor")}, &mesh, buildError));
    SSet ring = ringSet();
    ring.navBlock = nav_write::writeNavBlock(mesh);
    SSet pair = twoRoomSet();
    pair.navBlock = ring.navBlock;
    HostBytes corrupt = writeSet(ring);
    // Cut inside the navigation block, which the set reads itself.
    corrupt.resize(corrupt.size() - 10);

    CPortalVisibility vis;
    std::string error;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(load(writeSet(ring), &error)) << error;
        ASSERT_EQ(5, gPortalSet->roomCount);
        ASSERT_EQ(5, gPortalSet->doorwayCount);
        useLoadedSet(vis, CVector(45, 5, 5), 4);

        // The smaller set replaces it; the visibility keeps its records.
        ASSERT_TRUE(load(writeSet(pair), &error)) << error;
        ASSERT_EQ(2, gPortalSet->roomCount);
        useLoadedSet(vis, CVector(5, 5, 5), 0);
        EXPECT_EQ(-1, gPortalSet->findRoomForPoint(CVector(45, 5, 5)));

        EXPECT_FALSE(load(corrupt, &error));
        EXPECT_EQ(0, gPortalSet->roomCount);
        EXPECT_EQ(0, gNavMesh->numPolys);
        vis.setVisPos(CVector(45, 5, 5));
        vis.computeVisibility();
        EXPECT_EQ(0, vis.visibleRoomCount);
        gPortalSet->unload();
    }
}

}  // namespace setfiletest
