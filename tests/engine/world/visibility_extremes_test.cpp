// Portal visibility, the portal cull and the room BSP's actor searches with
// the values a running game meets now and then: cameras at NaN, infinite or
// huge positions, inside a wall or on a doorway's plane, with a zero or NaN
// zoom, a far plane at infinity or a window of no size; doorways of no area,
// with collinear or NaN points, facing away or joining a room to itself; a
// room without doorways; actors with a NaN box or moved between rooms every
// frame.
//
//   room 0: x -50..50      room 1: x 50..150      room 2: z 50..150 above room 0
//   d0 open doorway at x = 50 between rooms 0 and 1; d1 to d4 degenerate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "engine/entity/actorbase_hooks.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/convex_polyhedron.h"
#include "engine/render/view_world.h"
#include "engine/world/portal_visibility.h"
#include "engine/world/portbsp.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/filed_actor.h"

namespace visibilityextremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

constexpr int kRooms = 3, kDoorways = 5;

// PVS lists mix rooms and doorways in one int array: a plain number is a room, a number with
// kDoorwayLinkBit set is a doorway. doorEntry(4) is therefore the bit plus 4, and masking the bit
// off again gives doorway 4.
int32_t doorEntry(int d)
{
    return static_cast<int32_t>(kDoorwayLinkBit | uint32_t(d));
}

// Rejects infinities as well as NaN. The slab checks use it for normals, while a slab's min and
// max are tested for NaN alone, so an infinite bound passes there.
bool finite(const CVector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A camera as the game view hands it over.
struct SCamera {
    const char* name;
    CVector position;
    float facing[3][3];  // rows of the orientation; columns right, up, forward
    float zoom, nearClip, farClip;
    // A size, not a second corner: frame() adds it to x and y where the clip region wants corners.
    float window[4];     // x, y, width, height
    int projection = 0;  // 1: orthographic, as shadow-map scenes use
};

// Read down the columns: the third is forward, here (1, 0, 0), and the first is right, here (0, 0,
// -1).
const float kLookX[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};  // forward +x
const float kLookZ[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};   // forward +z
const float kZero[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
const float kNaNs[3][3] = {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}};

// Installs a three-room set in the global gPortalSet and runs cameras through one
// CPortalVisibility, v. Since v lives as long as the test, whatever one frame leaves in it is
// there when the next begins.
class VisibilityExtremesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        saved = *gPortalSet;
        savedHooks = gViewWorldHooks;
        installWorldViewServices();
        // Rooms 0 and 1 share the face x = 50, rooms 0 and 2 the face z = 50. The point (50, 0,
        // 50) touches all three boxes, which is why the first test uses it as a place inside the
        // wall.
        const CBoundingBox3D boxes[kRooms] = {
            CBoundingBox3D(CVector(-50, 0, -50), CVector(50, 100, 50)),
            CBoundingBox3D(CVector(50, 0, -50), CVector(150, 100, 50)),
            CBoundingBox3D(CVector(-50, 0, 50), CVector(50, 100, 150)),
        };
        for (int r = 0; r < kRooms; ++r) {
            rooms[r].bounds = boxes[r];
            rooms[r].outlineCount = 8;
            for (int k = 0; k < 8; ++k)
                rooms[r].outline[k] = boxes[r].corner(k);
        }
        // d0 open; d1 a single point; d2 collinear points; d3 points that are
        // not numbers; d4 joins room 1 to itself.
        const CVector open[] = {CVector(50, 20, -20), CVector(50, 20, 20), CVector(50, 80, 20), CVector(50, 80, -20)};
        // The one usable opening from room 0 to room 1: a rectangle on x = 50, 40 wide in z and 60
        // high in y. Doorways 1 to 3 join the same two rooms, so seeing room 1 does not by itself
        // tell which doorway was passed.
        setDoorway(0, open, 4, 0, 1);
        const CVector point[] = {CVector(50, 50, 0), CVector(50, 50, 0), CVector(50, 50, 0), CVector(50, 50, 0)};
        setDoorway(1, point, 4, 0, 1);
        const CVector line[] = {CVector(50, 10, 0), CVector(50, 30, 0), CVector(50, 60, 0)};
        setDoorway(2, line, 3, 0, 1);
        const CVector odd[] = {CVector(kNaN, 50, 0), CVector(50, kNaN, 0), CVector(50, 50, kNaN)};
        setDoorway(3, odd, 3, 0, 1);
        // Unlike doorways 1 to 3 this triangle has a real area; what is odd is that both its sides
        // are room 1, so passing it leads back to the room just left.
        const CVector inner[] = {CVector(100, 20, -20), CVector(100, 20, 20), CVector(100, 80, 20)};
        setDoorway(4, inner, 3, 1, 1);
        // Room 0 may see every doorway and both other rooms; room 2 has no
        // doorway at all.
        const int32_t pvs[] = {doorEntry(0), doorEntry(1), doorEntry(2), doorEntry(3), doorEntry(4), 1, 2, 0};
        // Appends at the room's own count, so a new CRoom has to start with pvsCount 0. Room 0
        // ends with eight entries, its own number last; nothing is appended for room 2.
        for (int32_t entry : pvs)
            rooms[0].pvs[rooms[0].pvsCount++] = entry;
        rooms[1].pvs[rooms[1].pvsCount++] = doorEntry(4);
        gPortalSet->rooms = rooms;
        gPortalSet->roomCount = kRooms;
        gPortalSet->doorways = doorways;
        gPortalSet->doorwayCount = kDoorways;
        // Works on gPortalSet itself, so it has to come after the arrays and counts are attached
        // and the doorways have been filled in.
        gPortalSet->computeSceneGraph();
        loadRoomBsp(rooms, kRooms);
    }
    void TearDown() override
    {
        // The rooms and doorways are members of this fixture and die with it, so the global set
        // must not keep pointing at them. The saved copy gets null for both pointers before it is
        // put back.
        CPortalSet::resetBsp();
        gViewWorldHooks = savedHooks;
        saved.rooms = nullptr;
        saved.doorways = nullptr;
        *gPortalSet = saved;
    }
    // Writes the outline and the two room numbers and nothing else: the counts that close a
    // doorway are left alone, and the rooms' own lists are not touched. The number of points must
    // fit the outline array.
    void setDoorway(int d, const CVector* points, int count, int a, int b)
    {
        doorways[d].outlineCount = count;
        for (int k = 0; k < count; ++k)
            doorways[d].outline[k] = points[k];
        doorways[d].rooms[0] = a;
        doorways[d].rooms[1] = b;
    }
    // The main view's order of calls (the game view's computeVisibility).
    void frame(const SCamera& c)
    {
        CMatrix facing;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                facing.m[r][k] = c.facing[r][k];
        v.setWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
        v.setProjection(c.projection, c.zoom, c.zoom, c.nearClip, c.farClip);
        v.setView(c.position, facing);
        gViewWorldHooks.setVisPos(&v, c.position);
        // Turns position and size into two corners: {0, 0, 640, 480} gives (0, 0) to (640, 480).
        // The inverted window {640, 480, -640, -480} gives (640, 480) to (0, 0), so the region's
        // corners arrive swapped, which is the case it is there to try.
        gViewWorldHooks.setClipRegion2D(&v, c.window[0], c.window[1], c.window[0] + c.window[2],
                                        c.window[1] + c.window[3]);
        CConvexPolyhedron frustum;
        CClipVolume* volume = gViewWorldHooks.getVisibleVolume(&v);
        // When no frustum can be made, the volume is emptied instead of left alone; otherwise the
        // slabs of the previous camera would still cull this one, as v is reused. This comes
        // before computeVisibility so that the flood starts with the volume of the present camera.
        if (gViewWorldHooks.get3DClipVolumeFromViewFrustum(&v, &frustum))
            volume->setup(frustum);
        else
            volume->count = 0;
        gViewWorldHooks.computeVisibility(&v);
        // Last, because it publishes the finished result: the first test compares gPortalSet's
        // camera room with the one in v.
        gViewWorldHooks.copyToPortalGlobals(&v);
    }
    std::vector<int> seen() const { return std::vector<int>(v.visibleRooms, v.visibleRooms + v.visibleRoomCount); }

    CPortalSet saved;
    SViewWorldHooks savedHooks;
    CRoom rooms[kRooms];
    SDoorway doorways[kDoorways];
    CPortalVisibility v;
};

TEST_F(VisibilityExtremesTest, OddCamerasSeeOnlyRoomsOfTheSetAndLeaveNoNaNInTheVolumes)
{
    const SCamera ordinary = {"ordinary", CVector(0, 50, 0), {}, 1, 1, 2048, {0, 0, 640, 480}};
    std::vector<SCamera> cameras;
    // Takes the camera by value, so filling in the orientation does not change the caller's copy.
    // The facing in "ordinary" is all zeros and becomes usable here.
    auto add = [&](SCamera c, const float (*facing)[3]) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                c.facing[r][k] = facing[r][k];
        cameras.push_back(c);
    };
    add(ordinary, kLookX);
    SCamera c = ordinary;
    const struct {
        const char* name;
        CVector position;
    } places[] = {
        {"NaN x", CVector(kNaN, 50, 0)},
        {"NaN everywhere", CVector(kNaN, kNaN, kNaN)},
        {"infinite", CVector(kInf, 50, 0)},
        {"minus infinite", CVector(0, -kInf, 0)},
        {"huge", CVector(3.0e38f, 50, -3.0e38f)},
        {"in the wall", CVector(50, 0, 50)},
        {"on the doorway plane", CVector(50, 50, 0)},
        {"on the collinear doorway", CVector(50, 30, 0)},
        {"in the room without doorways", CVector(0, 50, 100)},
    };
    for (const auto& p : places) {
        // Starting again from the ordinary camera keeps the cases apart: one odd value is tried at
        // a time, and a failure points to that value.
        c = ordinary;
        c.name = p.name;
        c.position = p.position;
        add(c, kLookX);
        add(c, kLookZ);
    }
    const struct {
        const char* name;
        float zoom, nearClip, farClip;
    } lenses[] = {
        {"zero zoom", 0, 1, 2048},       {"NaN zoom", kNaN, 1, 2048},   {"infinite zoom", kInf, 1, 2048},
        {"near at far", 1, 10, 10},      {"NaN near", 1, kNaN, 2048},   {"infinite far", 1, 1, kInf},
        {"zero near", 1, 0, 2048},       {"huge zoom", 1e30f, 1, 2048}, {"tiny zoom", 1e-30f, 1, 2048},
    };
    for (const auto& l : lenses) {
        c = ordinary;
        c.name = l.name;
        c.zoom = l.zoom;
        c.nearClip = l.nearClip;
        c.farClip = l.farClip;
        add(c, kLookX);
    }
    const struct {
        const char* name;
        float window[4];
    } windows[] = {
        {"zero window", {0, 0, 0, 0}},
        {"NaN window", {kNaN, 0, kNaN, 480}},
        {"inverted window", {640, 480, -640, -480}},
        {"huge window", {-3e38f, -3e38f, 3e38f, 3e38f}},
    };
    for (const auto& w : windows) {
        c = ordinary;
        c.name = w.name;
        for (int i = 0; i < 4; ++i)
            c.window[i] = w.window[i];
        add(c, kLookX);
    }
    // The same lenses once more with the orthographic projection, where zoom and clip distances go
    // through the other branch of the set-up's projection argument.
    for (const auto& l : lenses) {
        c = ordinary;
        c.name = l.name;
        c.zoom = l.zoom;
        c.nearClip = l.nearClip;
        c.farClip = l.farClip;
        c.projection = 1;
        add(c, kLookZ);
    }
    // The loop before left projection at 1 in c; without this reset the two odd orientations would
    // be tried as orthographic cameras.
    c = ordinary;
    c.name = "zero orientation";
    add(c, kZero);
    c.name = "NaN orientation";
    add(c, kNaNs);

    // There are 43 cameras: the ordinary one, 9 places facing two ways, 9 lenses, 4 windows, the 9
    // lenses again as orthographic, and 2 orientations.
    for (const SCamera& camera : cameras) {
        // The second pass starts from what the same odd camera left behind in v, so a bad value
        // that survives a frame gets the chance to show.
        for (int repeat = 0; repeat < 2; ++repeat) {
            // The printed facing element is -1 for kLookX and 0 for kLookZ, which tells apart the
            // two cameras that share a place's name.
            SCOPED_TRACE(testing::Message() << camera.name << " facing " << camera.facing[2][0] << " projection "
                                            << camera.projection);
            frame(camera);
            // Each room of the set at most once; the camera's room first.
            ASSERT_LE(v.visibleRoomCount, kRooms);
            std::set<int> distinct;
            for (int room : seen()) {
                EXPECT_TRUE(room >= 0 && room < kRooms) << room;
                distinct.insert(room);
            }
            // A repeated room makes the set smaller than the count: a list 0, 1, 1 has count 3 but
            // two distinct rooms.
            EXPECT_EQ(size_t(v.visibleRoomCount), distinct.size());
            EXPECT_TRUE(v.cameraRoom >= -1 && v.cameraRoom < kRooms);
            // Room 2 has an empty PVS, so a camera standing there is not held to this rule. The
            // count is asserted first because visibleRooms[0] means nothing in an empty list.
            if (v.cameraRoom >= 0 && gPortalSet->rooms[v.cameraRoom].pvsCount > 0) {
                ASSERT_GE(v.visibleRoomCount, 1);
                EXPECT_EQ(v.cameraRoom, v.visibleRooms[0]);
            }
            for (int i = 0; i < v.numPvsRooms; ++i) {
                const uint32_t entry = uint32_t(v.pvsRooms[i]);
                // The limit depends on the kind of entry: a doorway must be below 5 once its bit
                // is masked off, a room below 3. The comparison is unsigned, so a negative number
                // cannot slip under the limit.
                EXPECT_LT(entry & ~kDoorwayLinkBit, uint32_t(entry & kDoorwayLinkBit ? kDoorways : kRooms));
            }
            EXPECT_EQ(v.cameraRoom, gPortalSet->cameraRoom);
            // The volumes the display list culls with hold numbers only.
            for (const CClipVolume* volume : {&v.visibleVolume, &v.sideClipVolume}) {
                for (int s = 0; s < volume->count; ++s) {
                    const SClipSlab& slab = volume->slabs[s];
                    // Every ordering comparison with a NaN is false, so a single one in a slab
                    // would make the cull's answer depend on how its test happens to be written.
                    EXPECT_TRUE(finite(slab.normal) && !std::isnan(slab.min) && !std::isnan(slab.max))
                        << "slab " << s;
                }
            }
        }
    }
    // The same object still sees what an ordinary camera sees.
    frame(cameras[0]);
    // The check on lasting damage: after 86 odd and ordinary frames through the same v, the first
    // camera must give its usual two rooms.
    EXPECT_EQ((std::vector<int>{0, 1}), seen());
}

TEST_F(VisibilityExtremesTest, RoomsOfHugeOrNaNBoundsAndASetWithoutRoomsKeepTheVolumesNumbers)
{
    const SCamera look = {"", CVector(0, 50, 0), {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, 1, 1, 2048, {0, 0, 640, 480}};
    const CBoundingBox3D odd[] = {
        CBoundingBox3D(CVector(50, -3e38f, -3e38f), CVector(3e38f, 3e38f, 3e38f)),
        CBoundingBox3D(CVector(50, -kInf, -50), CVector(kInf, 100, 50)),
        CBoundingBox3D(CVector(kNaN, 0, -50), CVector(150, kNaN, 50)),
    };
    for (const CBoundingBox3D& box : odd) {
        SCOPED_TRACE(testing::Message() << box.min.x << " " << box.max.x);
        // Bounds and outline are changed together so that they describe the same box. The BSP from
        // SetUp is not loaded again and still divides space by the original boxes.
        rooms[1].bounds = box;
        for (int k = 0; k < 8; ++k)
            rooms[1].outline[k] = box.corner(k);
        // Both ways of finding rooms are tried on each box. In the second round the trivial
        // visibility runs on top of a finished portal frame and replaces its result.
        for (bool portals : {true, false}) {
            frame(look);
            if (!portals)
                gViewWorldHooks.computeTrivialVisibility(&v);
            for (int s = 0; s < v.visibleVolume.count; ++s) {
                const SClipSlab& slab = v.visibleVolume.slabs[s];
                EXPECT_TRUE(finite(slab.normal) && !std::isnan(slab.min) && !std::isnan(slab.max)) << s;
            }
            EXPECT_LE(v.visibleRoomCount, kRooms);
            EXPECT_EQ(0, v.visibleRooms[0]);
        }
    }
    // No rooms at all: nothing is seen, the cull hides nothing it cannot
    // know about, and neither sky nor water finds a room.
    CPortalSet::resetBsp();
    // The BSP goes before the rooms do: its leaves name rooms 0 to 2, which a set with a room
    // count of 0 no longer has.
    gPortalSet->roomCount = 0;
    gPortalSet->doorwayCount = 0;
    frame(look);
    EXPECT_EQ(-1, v.cameraRoom);
    EXPECT_EQ(0, v.visibleRoomCount);
    EXPECT_EQ(0, v.numPvsRooms);
    CMatrix identity;
    identity.identity();
    // This box lies straight ahead of the eye, so the window gives no reason to hide it, and
    // without rooms there is no portal reason either.
    EXPECT_EQ(0, gPortalSet->cullOrientedBoxWithPortalVisibility(CVector(100, 50, 0), identity, CVector(1, 1, 1), 2,
                                                                 &v));
    EXPECT_FALSE(gPortalSet->shouldRenderGlobalWater(&v));
}

TEST_F(VisibilityExtremesTest, DegenerateDoorwaysOpenNothingAndAClosedOpenDoorwayHidesTheNextRoom)
{
    const SCamera look = {"", CVector(0, 50, 0), {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, 1, 1, 2048, {0, 0, 640, 480}};
    frame(look);
    EXPECT_EQ((std::vector<int>{0, 1}), seen());
    // Room 1 is visible through doorway 0 anyway, so the list of rooms cannot show whether these
    // three let anything through; their own states can. Doorway 4 is left out because it has a
    // real area inside room 1.
    for (int d : {1, 2, 3}) {
        SCOPED_TRACE(d);
        EXPECT_NE(eVisState_Visible, v.doorwayVis[d].state);
    }
    // With the open doorway closed, the point, the line and the NaN points
    // show nothing of room 1.
    doorways[0].counts[0] = doorways[0].counts[1] = 1;
    // Now room 1 could be reached through doorways 1 to 3 alone, so a list of just room 0 proves
    // that they open nothing.
    frame(look);
    EXPECT_EQ((std::vector<int>{0}), seen());
    // Facing away, the open doorway is behind the eye.
    doorways[0].counts[0] = doorways[0].counts[1] = 0;
    // The forward column is (-1, 0, 0), the reverse of the first camera. Room 0 stays in the list
    // because the eye stands in it.
    const SCamera away = {"", CVector(0, 50, 0), {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, 1, 1, 2048, {0, 0, 640, 480}};
    frame(away);
    EXPECT_EQ((std::vector<int>{0}), seen());
}

TEST_F(VisibilityExtremesTest, ThePortalCullOfOddBoxesAnswersWithoutReadingOutsideTheRecords)
{
    const SCamera look = {"", CVector(0, 50, 0), {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, 1, 1, 2048, {0, 0, 640, 480}};
    frame(look);
    CMatrix identity;
    identity.identity();
    // The ordinary case passes radius 2 for half sizes of 1, whose half diagonal is about 1.73, so
    // the sphere encloses the box. Later rows break one such relation or value at a time.
    const struct {
        const char* name;
        CVector centre, extents;
        float radius;
        int culled;  // -1: either answer
    } cases[] = {
        {"ordinary in room 1", CVector(100, 50, 0), CVector(1, 1, 1), 2, 0},
        {"NaN centre", CVector(kNaN, 50, 0), CVector(1, 1, 1), 2, 1},
        {"NaN extents", CVector(100, 50, 0), CVector(kNaN, kNaN, kNaN), 2, 1},
        {"NaN radius", CVector(100, 50, 0), CVector(1, 1, 1), kNaN, -1},
        {"infinite centre", CVector(kInf, 50, 0), CVector(1, 1, 1), 2, -1},
        {"around the eye", CVector(0, 50, 0), CVector(1e30f, 1e30f, 1e30f), 1e30f, 0},
        {"zero size on the doorway", CVector(50, 50, 0), CVector(0, 0, 0), 0, -1},
        {"negative extents", CVector(100, 50, 0), CVector(-1, -1, -1), -2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int culled = gPortalSet->cullOrientedBoxWithPortalVisibility(c.centre, identity, c.extents, c.radius, &v);
        // Also holds for the rows marked -1: which answer comes out is left open there, but it
        // must still be a plain 0 or 1.
        EXPECT_TRUE(culled == 0 || culled == 1);
        if (c.culled >= 0) {
            EXPECT_EQ(c.culled, culled);
        }
    }
}

// Two rooms split at x = 10: room 0 behind (x < 10), room 1 in front.
class BspExtremesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Just the count is saved, as this fixture attaches no room array; the leaves below refer
        // to rooms by number.
        savedRooms = gPortalSet->roomCount;
        savedHooks = gActorBspHooks;
        gPortalSet->roomCount = 2;
        installWorldBspServices();
        bsp_write::SBsp bsp;
        bsp.root = 0;
        bsp.nodes.resize(3);
        // The side follows from x - 10: x = 20 gives 10 and goes to the front child, node 1; x = 0
        // gives -10 and goes to the back child, node 2. Node and room numbers do not match: node 2
        // is room 0.
        bsp.nodes[0].normal = CVector(1, 0, 0);
        bsp.nodes[0].distance = 10;
        bsp.nodes[0].front = 1;
        bsp.nodes[0].back = 2;
        bsp.nodes[1].room = 1;
        bsp.nodes[2].room = 0;
        const HostBytes block = bsp_write::writeBspBlock(bsp);
        CInStreamMemory stream(block.data(), (int)block.size());
        DynamicString error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a tree
        // that did not load.
        ASSERT_TRUE(gPortalSet->loadBspBinary(stream, error));
    }
    void TearDown() override
    {
        // The actors are destroyed while the tree they are filed in and the hooks they were filed
        // through still stand; the reverse order would leave them referring to nodes already
        // reset.
        actors.clear();
        CPortalSet::resetBsp();
        gPortalSet->roomCount = savedRooms;
        gActorBspHooks = savedHooks;
    }
    // The fixture's actors vector owns the result and the caller merely borrows it. Box and
    // position are set before the insertion so that the actor is filed by its final place.
    CFiledActor* place(const CVector& at, const CBoundingBox3D& box)
    {
        CFiledActor* actor = new CFiledActor;
        actors.emplace_back(actor);
        actor->setBoundingBox(box);
        actor->setPos(&at, nullptr);
        actor->insertIntoBsp();
        return actor;
    }
    // Entries over every node for the actor.
    static int entriesOf(const CActor* actor)
    {
        // Adds 1 for every entry that points to the actor, so a duplicate in the same node or in
        // another one shows as 2, and a lost actor as 0.
        int found = 0;
        for (int n = 0; n < bspNodeCount; ++n)
            for (int i = 0; i < bspNodeList[n].actors.n(); ++i)
                found += bspNodeList[n].actors[i].actor == actor;
        return found;
    }

    int savedRooms = 0;
    SActorBspHooks savedHooks{};
    std::vector<std::unique_ptr<CActorBase>> actors;
};

// With a filter that turns nobody away, the callback search has to agree with the other two.
bool acceptAll(CActor*)
{
    return true;
}

TEST_F(BspExtremesTest, AnActorWithANaNBoxIsNearNothingAndANaNQueryFindsNobody)
{
    const CBoundingBox3D unit(CVector(-1, -1, -1), CVector(1, 1, 1));
    CFiledActor* ordinary = place(CVector(0, 0, 0), unit);
    CFiledActor* ahead = place(CVector(20, 0, 0), unit);
    // Its sphere is not a number: it goes behind every plane.
    place(CVector(30, 0, 0), CBoundingBox3D(CVector(kNaN, kNaN, kNaN), CVector(kNaN, kNaN, kNaN)));
    // The NaN actor is filed on the back side, so the queries at x = -100 and x = 0 can come
    // across its entry and must not return it. The actor at x = 20 is far outside a radius of 1
    // around x = 0.
    const struct {
        const char* name;
        CVector pos;
        float radius;
        std::vector<CActor*> found;
    } cases[] = {
        {"far from all, behind the plane", CVector(-100, 0, 0), 1, {}},
        {"far from all, in front", CVector(100, 0, 0), 1, {}},
        {"at the ordinary actor", CVector(0, 0, 0), 1, {asActor(ordinary)}},
        {"at the actor ahead", CVector(20, 0, 0), 1, {asActor(ahead)}},
        {"NaN point", CVector(kNaN, 0, 0), 1, {}},
        {"NaN radius", CVector(0, 0, 0), kNaN, {}},
        {"infinite point", CVector(kInf, 0, 0), 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CActor* out[8] = {};
        // The three overloads (type pointer, callback, class name) share one output array, so each
        // result is read only up to the count its own call returned.
        const int typed = gPortalSet->findActorsInVicinity(c.pos, c.radius, out, 8, nullptr, 0xFFFFFFFFu);
        EXPECT_EQ(c.found, std::vector<CActor*>(out, out + typed));
        const int accepted = gPortalSet->findActorsInVicinity(c.pos, c.radius, out, 8, 0xFFFFFFFFu, acceptAll);
        EXPECT_EQ(c.found, std::vector<CActor*>(out, out + accepted));
        const int byClass = gPortalSet->findActorsInVicinity(c.pos, c.radius, out, 8, "CFiledActor", 0xFFFFFFFFu);
        EXPECT_EQ(c.found, std::vector<CActor*>(out, out + byClass));
    }
}

TEST_F(BspExtremesTest, AnActorMovedBetweenRoomsEveryFrameKeepsOneEntryAndGivesItsStorageBack)
{
    const CBoundingBox3D unit(CVector(-1, -1, -1), CVector(1, 1, 1));
    CFiledActor* still = place(CVector(0, 0, 0), unit);
    CFiledActor* mover = place(CVector(0, 0, 0), unit);
    // Inside each room, across the plane, exactly on it and at the edge of
    // the world; every fifth frame its box spans the world and back.
    const CVector stops[] = {CVector(0, 0, 0),         CVector(20, 0, 0),        CVector(10, 0, 0),
                             CVector(10.5f, 0, 0),     CVector(32767, 0, 0),     CVector(-32767, 0, 0),
                             CVector(9.999f, 32767, -32767)};
    const CBoundingBox3D huge(CVector(-1e30f, -1e30f, -1e30f), CVector(1e30f, 1e30f, 1e30f));
    for (int frame = 0; frame < 3000; ++frame) {
        const CVector& at = stops[frame % (sizeof stops / sizeof stops[0])];
        // No insertIntoBsp follows, so the entry checked below is what the two setters leave.
        // After a frame with the huge box, the actor is moved while still that large and shrinks
        // only on the next line.
        mover->setPos(&at, nullptr);
        // With 7 stops and every fifth frame huge, the pairs repeat after 35 frames, so each stop
        // gets both sizes: frame 4 is huge at x = 32767, frame 9 on the plane at x = 10.
        mover->setBoundingBox(frame % 5 == 4 ? huge : unit);
        // One entry even when the box crosses the plane: at x = 10.5 it spans 9.5 to 11.5 and
        // touches both rooms, which shows in roomCount and not in a second entry.
        ASSERT_EQ(1, entriesOf(asActor(mover))) << frame;
        ASSERT_EQ(1, entriesOf(asActor(still))) << frame;
        ASSERT_EQ(2, actorsInNodesCount) << frame;
        ASSERT_TRUE(mover->roomCount >= 1 && mover->roomCount <= 2) << frame;
        for (int i = 0; i < mover->roomCount; ++i)
            ASSERT_TRUE(mover->rooms[i] == 0 || mover->rooms[i] == 1) << frame;
    }
    // Both gone: no entry is left and every node's storage is given back.
    mover->removeFromBsp();
    still->removeFromBsp();
    EXPECT_EQ(0, actorsInNodesCount);
    for (int n = 0; n < bspNodeCount; ++n) {
        EXPECT_EQ(0, bspNodeList[n].actors.n()) << n;
        // Being empty is not enough: a node's list that grew during the 3000 moves must also have
        // shrunk back to its smallest capacity.
        EXPECT_EQ(bspNodeList[n].actors.minCapacity, bspNodeList[n].actors.capacity) << n;
    }
}

}  // namespace visibilityextremes
