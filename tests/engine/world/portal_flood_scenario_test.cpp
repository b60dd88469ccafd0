// The portal flood over frames, on one visibility object: room 1 is reached
// first through a small doorway and later, by way of a side room, through a
// large one, so its rectangle grows after it was processed and room 2 beyond
// it must be flooded again; then a doorway closes, the camera leaves the set
// and comes back.
//
//   room 0 (camera) --d0 small--> room 1 --d2--> room 2
//   room 0 --d3 wide--> room 3 --d1 large--> room 1
#include "engine/world/portal_visibility.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/math/convex_polyhedron.h"
#include "tests/support/bsp_writer.h"

namespace portalfloodscenario {

constexpr int kRooms = 4, kDoorways = 4;

int32_t doorLink(int d)
{
    return static_cast<int32_t>(kDoorwayLinkBit | uint32_t(d));
}

struct SRect {
    float x0, y0, x1, y1;
};

SRect rectOf(const float* r)
{
    return {r[0], r[1], r[2], r[3]};
}

SRect intersect(const SRect& a, const SRect& b)
{
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
}

SRect unite(const SRect& a, const SRect& b)
{
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
            a.y1 > b.y1 ? a.y1 : b.y1};
}

void expectRect(const SRect& expected, const float* actual)
{
    EXPECT_FLOAT_EQ(expected.x0, actual[0]);
    EXPECT_FLOAT_EQ(expected.y0, actual[1]);
    EXPECT_FLOAT_EQ(expected.x1, actual[2]);
    EXPECT_FLOAT_EQ(expected.y1, actual[3]);
}

class PortalFloodScenarioTest : public testing::Test
{
protected:
    void SetUp() override
    {
        saved = *gPortalSet;
        // Rooms 0, 1, 2 along +z, 100 deep; room 3 beside room 1.
        const CBoundingBox3D bounds[kRooms] = {
            CBoundingBox3D(CVector(-50, 0, -50), CVector(50, 100, 50)),
            CBoundingBox3D(CVector(-50, 0, 50), CVector(50, 100, 150)),
            CBoundingBox3D(CVector(-50, 0, 150), CVector(50, 100, 250)),
            CBoundingBox3D(CVector(50, 0, 50), CVector(150, 100, 150)),
        };
        for (int i = 0; i < kRooms; ++i) {
            rooms[i].bounds = bounds[i];
            rooms[i].outlineCount = 8;
            for (int k = 0; k < 8; ++k)
                rooms[i].outline[k] = CVector(k & 1 ? bounds[i].max.x : bounds[i].min.x,
                                              k & 2 ? bounds[i].max.y : bounds[i].min.y,
                                              k & 4 ? bounds[i].max.z : bounds[i].min.z);
        }
        // x0, x1, y0, y1, z and the two rooms of each doorway.
        const struct {
            float x0, x1, y0, y1, z;
            int a, b;
        } spans[kDoorways] = {
            {-10, 10, 40, 60, 50, 0, 1},   // d0: small, room 0 to room 1
            {20, 45, 10, 90, 50, 3, 1},    // d1: large, room 3 to room 1
            {-40, 40, 5, 95, 150, 1, 2},   // d2: room 1 to room 2
            {-45, 45, 5, 95, 50, 0, 3},    // d3: wide, room 0 to room 3
        };
        for (int d = 0; d < kDoorways; ++d) {
            doorways[d].outlineCount = 4;
            for (int k = 0; k < 4; ++k)
                doorways[d].outline[k] = CVector(k & 1 ? spans[d].x1 : spans[d].x0,
                                                 k & 2 ? spans[d].y1 : spans[d].y0, spans[d].z);
            doorways[d].links[doorways[d].linkCount++] = spans[d].a;
            doorways[d].links[doorways[d].linkCount++] = spans[d].b;
        }
        const int32_t roomLinks[kRooms][3] = {
            {doorLink(0), doorLink(3), -1},
            {doorLink(0), doorLink(1), doorLink(2)},
            {doorLink(2), -1, -1},
            {doorLink(3), doorLink(1), -1},
        };
        for (int r = 0; r < kRooms; ++r)
            for (int32_t link : roomLinks[r])
                if (link != -1)
                    rooms[r].links[rooms[r].linkCount++] = link;
        const int32_t pvs[] = {doorLink(0), doorLink(1), doorLink(2), doorLink(3), 1, 2, 3};
        for (int32_t entry : pvs)
            rooms[0].pvs[rooms[0].pvsCount++] = entry;
        gPortalSet->rooms = rooms;
        gPortalSet->roomCount = kRooms;
        gPortalSet->doorways = doorways;
        gPortalSet->doorwayCount = kDoorways;
        loadRoomBsp(rooms, kRooms);
    }
    void TearDown() override
    {
        CPortalSet::resetBsp();
        saved.rooms = nullptr;
        saved.doorways = nullptr;
        *gPortalSet = saved;
    }
    // The main view's order: position, clip region, frustum volume, flood.
    void frame(const CVector& eye)
    {
        CMatrix m;
        m.identity();
        v.setWindow(0, 0, 640, 480);
        v.setProjection(0, 1.0f, 1.0f, 1.0f, 2048.0f);
        v.setView(eye, m);
        v.setVisPos(eye);
        v.setDefaultClipRegion2D();
        CConvexPolyhedron frustum;
        v.get3DClipVolumeFromViewFrustum(&frustum, false);
        ASSERT_TRUE(v.frustumVolume.setup(frustum));
        v.computeVisibility();
    }
    std::vector<int> seen() const { return std::vector<int>(v.visibleRooms, v.visibleRooms + v.visibleRoomCount); }
    SRect clip() const { return rectOf(v.clipRegion); }
    SRect doorScreen(int d) const { return intersect(rectOf(v.doorwayVis[d].screenRect), clip()); }

    CPortalSet saved;
    CRoom rooms[kRooms];
    SDoorway doorways[kDoorways];
    CPortalVisibility v;
};

TEST_F(PortalFloodScenarioTest, ARoomWhoseRectangleGrowsLateFloodsItsNeighboursAgain)
{
    const CVector eye(0, 50, 0);
    frame(eye);
    ASSERT_EQ(0, v.cameraRoom);
    // Room 1 first through d0, room 3 through d3, room 2 through d2 (with
    // d0's share only); d1 then grows room 1, which floods room 2 again.
    EXPECT_EQ((std::vector<int>{0, 1, 3, 2}), seen());
    const SRect room1 = unite(doorScreen(0), intersect(doorScreen(1), rectOf(v.roomVis[3].clipRect)));
    expectRect(room1, v.roomVis[1].clipRect);
    const SRect room2 = intersect(doorScreen(2), room1);
    expectRect(room2, v.roomVis[2].clipRect);
    expectRect(room2, v.doorwayVis[2].clipRect);
    // d1 reaches further right than d0: without the second flood room 2
    // would stop at d0's right edge.
    ASSERT_GT(room2.x1, doorScreen(0).x1);
    const float first[4] = {v.roomVis[2].clipRect[0], v.roomVis[2].clipRect[1], v.roomVis[2].clipRect[2],
                            v.roomVis[2].clipRect[3]};
    const std::vector<int> firstSeen = seen();

    // Next frame d0 is closed: room 1 only through room 3 and d1, whose
    // share lies right of d2's; room 2 is not seen.
    doorways[0].counts[0] = doorways[0].counts[1] = 1;
    frame(eye);
    EXPECT_EQ((std::vector<int>{0, 3, 1}), seen());
    EXPECT_EQ(eVisState_Hidden, v.doorwayVis[0].state);
    EXPECT_NE(eVisState_Visible, v.roomVis[2].state);
    expectRect(intersect(doorScreen(1), rectOf(v.roomVis[3].clipRect)), v.roomVis[1].clipRect);

    // The camera leaves the set (every room in the frustum is seen), then
    // comes back with d0 open: the flood gives the first frame's answer.
    frame(CVector(0, 50, -400));
    EXPECT_EQ(-1, v.cameraRoom);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), seen());
    doorways[0].counts[0] = doorways[0].counts[1] = 0;
    frame(eye);
    EXPECT_EQ(firstSeen, seen());
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(first[i], v.roomVis[2].clipRect[i]) << i;
    // The set takes the main view's answer.
    v.copyToPortalGlobals();
    EXPECT_EQ(0, gPortalSet->cameraRoom);
    EXPECT_EQ(firstSeen, std::vector<int>(gPortalSet->visibleRooms, gPortalSet->visibleRooms + gPortalSet->visibleRoomCount));
}

}  // namespace portalfloodscenario
