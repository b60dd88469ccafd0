// Level set files whose values are extreme but well formed: room bounds that
// are not numbers, infinite or inverted, doorways joining a room to itself
// or nothing, doorway points that are not numbers, sky indices and fog
// particle counts far out of range. Each loads (or fails with its message),
// the set's bounds hold no NaN, and a frame of visibility from an ordinary
// and an odd camera sees only rooms of the set.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/core/strlist.h"
#include "engine/math/convex_polyhedron.h"
#include "engine/world/portal_visibility.h"
#include "tests/engine/world/set_disc_fixture.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/bst_writer.h"
#include "tests/support/host_file.h"

namespace setfileextremes {

using namespace bst_write;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The two boxes share the face x = 10, so a point such as (10, 5, 5) lies on the boundary of both
// rooms.
const CBoundingBox3D kHall(CVector(0, 0, 0), CVector(10, 10, 10));
const CBoundingBox3D kYard(CVector(10, 0, 0), CVector(30, 20, 10));

// Two rooms side by side joined by a doorway at x = 10; the BSP is built
// over their ordinary boxes whatever bounds the records are given.
SSet sideBySide()
{
    SSet set;
    const CBoundingBox3D boxes[] = {kHall, kYard};
    for (int r = 0; r < 2; ++r) {
        SRoom room;
        room.name = r ? "yard" : "hall";
        room.bounds = boxes[r];
        // An entry with the top bit set names a doorway by its low bits, and any other entry is a
        // room index. Room 0 gets {1, doorway 0} and room 1 gets {0, doorway 0}.
        room.pvs = {1 - r, (int32_t)0x80000000};
        set.rooms.push_back(room);
    }
    bst_write::SDoorway door;
    door.rooms[0] = 0;
    door.rooms[1] = 1;
    // The opening is a square in the shared plane, from 2 to 8 in y and z, so it lies inside the
    // touching faces of both boxes.
    door.outline = {CVector(10, 2, 2), CVector(10, 2, 8), CVector(10, 8, 8), CVector(10, 8, 2)};
    set.doorways.push_back(door);
    set.bspBlock = bsp_write::writeBspBlock(bsp_write::buildRoomBsp({kHall, kYard}));
    return set;
}

// Only NaN is rejected; an infinite bound passes, as the cases with infinite boxes may need.
bool noNaN(const CBoundingBox3D& box)
{
    const float v[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    for (float f : v)
        if (std::isnan(f))
            return false;
    return true;
}

class SetFileExtremesTest : public SetDiscTest
{
protected:
    SetFileExtremesTest() : SetDiscTest("bstx") {}

    // The root is set again after each write because the disc lists its folder at that moment. The
    // checks here are EXPECT, since a fatal ASSERT cannot be used in a function that returns a
    // value.
    bool load(const SSet& set, std::string* error)
    {
        EXPECT_TRUE(writeHostFile(root + "/sets/odd.bst", writeSet(set)));
        EXPECT_TRUE(DVDControlSetRoot(root.c_str()));
        FastString text;
        CStrList warnings;
        const bool ok = gPortalSet->load("odd.bst", text, warnings);
        *error = (const char*)text;
        return ok;
    }
    // One frame of the flood from the point, looking along +x.
    void look(const CVector& eye)
    {
        CMatrix facing;
        facing.identity();
        // Together with the two entries below this makes a quarter turn about y: the rows become
        // (0, 0, 1), (0, 1, 0), (-1, 0, 0). The determinant stays 1, so the view is rotated and
        // not mirrored.
        facing.m[0][0] = facing.m[2][2] = 0;
        facing.m[0][2] = 1;
        facing.m[2][0] = -1;
        v.setWindow(0, 0, 640, 480);
        v.setProjection(0, 1, 1, 0.5f, 1000);
        v.setView(eye, facing);
        v.setVisPos(eye);
        v.setDefaultClipRegion2D();
        CConvexPolyhedron frustum;
        // The clip volume is derived from the window, projection and view, so those must be set
        // first, and the volume must be in place before the flood runs.
        v.get3DClipVolumeFromViewFrustum(&frustum, false);
        v.frustumVolume.setup(frustum);
        v.computeVisibility();
        v.copyToPortalGlobals();
    }

    // One object serves every case and eye, so whatever a NaN or distant eye leaves in it is
    // carried into the next look.
    CPortalVisibility v;
};

TEST_F(SetFileExtremesTest, OddButWellFormedValuesLoadAndTheSetStaysUsable)
{
    struct SCase {
        const char* name;
        std::function<void(SSet&)> change;
    };
    const SCase cases[] = {
        {"NaN room bounds",
         [](SSet& s) { s.rooms[1].bounds = CBoundingBox3D(CVector(kNaN, 0, 0), CVector(30, kNaN, 10)); }},
        {"infinite room bounds",
         [](SSet& s) {
             s.rooms[1].bounds = CBoundingBox3D(CVector(-kInf, -kInf, -kInf), CVector(kInf, kInf, kInf));
         }},
        {"huge room bounds",
         [](SSet& s) {
             // Each bound is finite, but the extent in y is 3e38 + 3e38, which overflows a float
             // to infinity.
             s.rooms[1].bounds = CBoundingBox3D(CVector(10, -3e38f, -3e38f), CVector(3e38f, 3e38f, 3e38f));
         }},
        {"every room inverted",
         [](SSet& s) {
             // Swapping the corners gives the hall a minimum of (10, 10, 10) and a maximum of (0,
             // 0, 0).
             for (SRoom& room : s.rooms)
                 room.bounds = CBoundingBox3D(room.bounds.max, room.bounds.min);
         }},
        {"doorway to its own room", [](SSet& s) { s.doorways[0].rooms[1] = 0; }},
        {"doorway to no room", [](SSet& s) { s.doorways[0].rooms[0] = s.doorways[0].rooms[1] = -1; }},
        {"doorway of NaN points", [](SSet& s) { s.doorways[0].outline.assign(4, CVector(kNaN, kNaN, kNaN)); }},
        {"doorway of one point", [](SSet& s) { s.doorways[0].outline.assign(4, CVector(10, 5, 5)); }},
        {"doorway without points", [](SSet& s) { s.doorways[0].outline.clear(); }},
        {"rooms seeing themselves", [](SSet& s) {
             s.rooms[0].pvs = {0, 0, 0};
             s.rooms[1].pvs = {1};
         }},
        {"sky indices far out", [](SSet& s) {
             // The lowest int is written as a subtraction because 2147483648 does not fit an int
             // literal.
             s.rooms[0].skyIndex = -2147483647 - 1;
             s.rooms[1].skyIndex = 2147483647;
         }},
        {"fog particles below zero", [](SSet& s) {
             s.settings.volFogEnabled = 1;
             s.settings.volFogCount = -5;
         }},
        {"fog particles far too many", [](SSet& s) {
             s.settings.volFogEnabled = 1;
             s.settings.volFogCount = 2147483647;
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh set, so changes do not add up from one case to the next.
        SSet set = sideBySide();
        c.change(set);
        std::string error;
        ASSERT_TRUE(load(set, &error)) << error;
        EXPECT_EQ(2, gPortalSet->roomCount);
        EXPECT_TRUE(noNaN(gPortalSet->bounds));
        for (int r = 0; r < 2; ++r) {
            const CRoom& room = gPortalSet->rooms[r];
            // A room has either the eight corners of its box or, as with inverted bounds, no
            // outline at all.
            EXPECT_TRUE(room.outlineCount == 0 || room.outlineCount == 8) << r;
            // The set has a single doorway, so even one that joins a room to itself may be listed
            // only once there.
            EXPECT_LE(room.adjacentDoorwayCount, 1) << r;
        }
        gPortalSet->initVolFog();
        EXPECT_LE(gPortalSet->fogPosCount, CPortalSet::kMaxVolFogParticles);
        gPortalSet->processVolFog(1.0f / 30);
        gPortalSet->killVolFog();
        // The eyes are inside the hall, at a NaN x, exactly in the doorway's plane and far outside
        // both rooms.
        for (const CVector& eye : {CVector(5, 5, 5), CVector(kNaN, 5, 5), CVector(10, 5, 5), CVector(1e30f, 5, 5)}) {
            look(eye);
            EXPECT_LE(v.visibleRoomCount, 2);
            for (int i = 0; i < v.visibleRoomCount; ++i)
                EXPECT_TRUE(v.visibleRooms[i] == 0 || v.visibleRooms[i] == 1);
        }
        // After the odd eyes, an ordinary point must still be placed in the hall, even in the case
        // where the hall's own bounds are inverted.
        look(CVector(5, 5, 5));
        EXPECT_EQ(0, v.cameraRoom);
        gPortalSet->unload();
    }
}

}  // namespace setfileextremes
