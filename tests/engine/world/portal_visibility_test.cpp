// Portal visibility over three rooms in a row along +z: the camera's room 0
// joins room 1 through a small and a larger doorway in their shared face;
// room 2 lies beyond room 1 with no doorway.
#include "engine/world/portal_visibility.h"

#include "engine/math/convex_polyhedron.h"

#include "tests/support/bsp_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace portalvisibilitytest {

class PortalVisibilityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        saved = *gPortalSet;
        for (int i = 0; i < 3; ++i) {
            const float z0 = -50.0f + 100.0f * i;
            rooms[i].bounds = CBoundingBox3D(CVector(-50, 0, z0), CVector(50, 100, z0 + 100));
            rooms[i].outlineCount = 8;
            for (int k = 0; k < 8; ++k)
                rooms[i].outline[k] = CVector(k & 1 ? 50.0f : -50.0f, k & 2 ? 100.0f : 0.0f, k & 4 ? z0 + 100 : z0);
        }
        // x0, x1, y0, y1 of each doorway at z = 50.
        const float spans[2][4] = {{-10, 10, 40, 60}, {20, 45, 10, 90}};
        for (int d = 0; d < 2; ++d) {
            doorways[d].outlineCount = 4;
            for (int k = 0; k < 4; ++k)
                doorways[d].outline[k] = CVector(spans[d][k & 1], spans[d][2 + (k >> 1)], 50.0f);
            doorways[d].links[0] = 0;
            doorways[d].links[1] = 1;
            doorways[d].linkCount = 2;
            for (int r = 0; r < 2; ++r)
                rooms[r].links[rooms[r].linkCount++] = door(d);
        }
        const int32_t pvs[] = {door(0), door(1), 1, 2};
        for (int k = 0; k < 4; ++k)
            rooms[0].pvs[k] = pvs[k];
        rooms[0].pvsCount = 4;
        gPortalSet->rooms = rooms;
        gPortalSet->roomCount = 3;
        gPortalSet->doorways = doorways;
        gPortalSet->doorwayCount = 2;
        loadRoomBsp(rooms, 3);
        look(CVector(0, 50, 0), 1.0f);
    }
    void TearDown() override
    {
        CPortalSet::resetBsp();
        saved.rooms = nullptr;
        saved.doorways = nullptr;
        *gPortalSet = saved;
    }
    static int32_t door(int d) { return static_cast<int32_t>(kDoorwayLinkBit | d); }
    // Looks along +z (facing 1) or -z (facing -1) from the point.
    void look(const CVector& at, float facing)
    {
        CMatrix m;
        m.identity();
        m.m[0][0] = m.m[2][2] = facing;
        v.setWindow(0, 0, 640, 480);
        v.setProjection(0, 1.0f, 1.0f, 1.0f, 2048.0f);
        v.setView(at, m);
        v.setDefaultClipRegion2D();
        v.setVisPos(at);
    }
    std::vector<int> seen() const { return std::vector<int>(v.visibleRooms, v.visibleRooms + v.visibleRoomCount); }

    CPortalSet saved;
    CRoom rooms[3];
    SDoorway doorways[2];
    CPortalVisibility v;
};

TEST_F(PortalVisibilityTest, APointOnTheEyePlaneKeepsItsSideBitsAndWritesNothing)
{
    const float world[3] = {5, 53, 0};  // right of and above the eye, at its depth
    float screen[2] = {-7, -7};
    EXPECT_EQ(0x80000010u | 1u | 4u, v.worldToScreen(screen, world));
    EXPECT_EQ(-7.0f, screen[0]);
    EXPECT_EQ(-7.0f, screen[1]);
    const float ahead[3] = {0, 50, 100};
    EXPECT_EQ(0u, v.worldToScreen(screen, ahead));
    EXPECT_FLOAT_EQ(320.0f, screen[0]);
    EXPECT_FLOAT_EQ(240.0f, screen[1]);
}

TEST_F(PortalVisibilityTest, TheFloodReachesRoomsThroughOpenDoorwaysOnly)
{
    v.computeVisibility();
    EXPECT_EQ(0, v.cameraRoom);
    // Room 2 is in the PVS but no doorway leads there.
    EXPECT_EQ((std::vector<int>{0, 1}), seen());
    EXPECT_EQ((std::vector<int32_t>{0, door(0), door(1), 1, 2}),
              std::vector<int32_t>(v.pvsRooms, v.pvsRooms + v.numPvsRooms));
    EXPECT_EQ(eVisState_OnScreen, v.roomVis[2].state);
}

TEST_F(PortalVisibilityTest, ARoomSeenThroughTwoDoorwaysGetsTheUnionOfTheirRectangles)
{
    v.computeVisibility();
    const float* small = v.doorwayVis[0].screenRect;
    const float* large = v.doorwayVis[1].screenRect;
    const float* room = v.roomVis[1].clipRect;
    EXPECT_FLOAT_EQ(small[0], room[0]);
    EXPECT_FLOAT_EQ(large[1], room[1]);
    EXPECT_FLOAT_EQ(large[2], room[2]);
    EXPECT_FLOAT_EQ(large[3], room[3]);
    EXPECT_LT(small[2], large[0]);
}

TEST_F(PortalVisibilityTest, DoorwaysBehindTheEyeStayHidden)
{
    look(CVector(0, 50, 0), -1.0f);
    v.computeVisibility();
    EXPECT_EQ((std::vector<int>{0}), seen());
    EXPECT_EQ(eVisState_Hidden, v.doorwayVis[0].state);
    EXPECT_EQ(eVisState_Hidden, v.doorwayVis[1].state);
}

TEST_F(PortalVisibilityTest, EqualClosingCountsAboveZeroCloseADoorway)
{
    struct {
        int counts[2];
        std::vector<int> rooms;
    } cases[] = {
        {{2, 2}, {0}},
        {{0, 0}, {0, 1}},
        {{1, 2}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counts[0] << ", " << c.counts[1]);
        for (SDoorway& d : doorways) {
            d.counts[0] = c.counts[0];
            d.counts[1] = c.counts[1];
        }
        v.computeVisibility();
        EXPECT_EQ(c.rooms, seen());
    }
}

TEST_F(PortalVisibilityTest, WithoutACameraRoomEveryRoomInTheFrustumIsSeen)
{
    look(CVector(0, 50, -400), 1.0f);
    EXPECT_EQ(-1, v.cameraRoom);
    v.frustumVolume.count = 0;
    v.computeVisibility();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), seen());
    // Behind a camera outside the set, nothing is inside the frustum.
    look(CVector(0, 50, -400), -1.0f);
    CConvexPolyhedron frustum;
    v.get3DClipVolumeFromViewFrustum(&frustum, false);
    ASSERT_TRUE(v.frustumVolume.setup(frustum));
    v.computeVisibility();
    EXPECT_EQ(std::vector<int>{}, seen());
}

TEST_F(PortalVisibilityTest, LoopsInTheLinksAndCamerasThatAreNotNumbersEndTheFlood)
{
    // Every room and doorway links to every node, itself included, and room
    // 2 joins room 1 through the large doorway too: the flood meets each
    // node again and again.
    const int32_t all[] = {0, 1, 2, door(0), door(1)};
    for (CRoom& room : rooms) {
        room.linkCount = 5;
        for (int k = 0; k < 5; ++k)
            room.links[k] = all[k];
    }
    for (SDoorway& d : doorways) {
        d.linkCount = 5;
        for (int k = 0; k < 5; ++k)
            d.links[k] = all[k];
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const CVector eyes[] = {CVector(0, 50, 0), CVector(0, 50, 120), CVector(nan, 50, 0), CVector(0, nan, 0),
                            CVector(inf, 50, 0), CVector(0, 50, -inf), CVector(3.0e38f, 50, 0)};
    for (const CVector& eye : eyes) {
        for (float facing : {1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << eye.x << " " << eye.y << " " << eye.z << " " << facing);
            look(eye, facing);
            // The camera room of a position that is not a number is the
            // BSP's answer for it; the flood runs from there.
            v.setVisPos(CVector(0, 50, eye.z == eye.z && std::fabs(eye.z) < 1000 ? eye.z : 0));
            v.computeVisibility();
            EXPECT_LE(v.visibleRoomCount, 3);
            for (int i = 0; i < v.visibleRoomCount; ++i)
                EXPECT_TRUE(v.visibleRooms[i] >= 0 && v.visibleRooms[i] < 3);
            EXPECT_LT(v.nodesQueued, 1000);
        }
    }
    // A window that is not a number sees nothing past the camera's room.
    look(CVector(0, 50, 0), 1.0f);
    v.setWindow(0, 0, nan, nan);
    v.setDefaultClipRegion2D();
    v.computeVisibility();
    EXPECT_LE(v.visibleRoomCount, 3);
    EXPECT_LT(v.nodesQueued, 1000);
}

}  // namespace portalvisibilitytest
