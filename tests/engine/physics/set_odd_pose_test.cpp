// Shapes meeting the level set from poses far away, endless or not numbers
// (and having come from such poses): every call returns within its room.
#include "engine/physics/body.h"
#include "tests/engine/physics/set_test_fixture.h"

#include <limits>

// Runs each shape through all 64 pairs of start and end pose, first through its collider and then
// through the node lists. Only the bounds of the results are checked, not the contact values,
// since an odd pose has no right answer.
TEST_F(SetGeomTest, OddPosesAgainstTheSetStayWithinTheirRoom)
{
    buildLevel(setTestFloor(8, 1.0f), 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first pose is an ordinary resting one, so the pairs also cover moves from a good pose to
    // an odd one and back. Comparisons with NaN are false, so a range test can take an unexpected
    // branch.
    const CVector poses[] = {CVector(0.25f, 0.45f, 0.25f), CVector(nan, 0.45f, 0), CVector(0, nan, 0),
                             CVector(1e30f, 0.45f, 1e30f), CVector(0, -1e30f, 0), CVector(inf, 0, -inf),
                             CVector(0, inf, 0), CVector(0, -inf, 0)};
    for (int cls : {eGeomClass_Sphere, eGeomClass_Box, eGeomClass_Capsule, eGeomClass_Cylinder, eGeomClass_Convex}) {
        for (const CVector& from : poses) {
            for (const CVector& to : poses) {
                SCOPED_TRACE(testing::Message() << "class " << cls << " from " << from.x << "," << from.y << ","
                                                << from.z << " to " << to.x << "," << to.y << "," << to.z);
                dxGeom* g = addShape(cls, 0, 0, 0);
                moveBody(g, from, to);
                const int n = collideWithSet(g);
                EXPECT_GE(n, 0);
                EXPECT_LE(n, kSetMaxContacts);
                CBoundingVolumeNode* nodes[kBvtMaxTriListLeaves + 2];
                // A guard entry beyond the room given; a write that reaches it shows up in the
                // last check.
                nodes[kBvtMaxTriListLeaves + 1] = nullptr;
                CBoundingVolumeNode** end = CollideSetCreateTriList(g, nodes, kBvtMaxTriListLeaves);
                // Null hands the geom to its collider, so there is no list end to check.
                if (end) {
                    EXPECT_GE(end, nodes);
                    EXPECT_LE(end, nodes + kBvtMaxTriListLeaves);
                }
                EXPECT_EQ(nodes[kBvtMaxTriListLeaves + 1], nullptr);
            }
        }
    }
}
