// A convex cube resting on the level floor across the seams between floor
// triangles, with boxes stacked on it: the seams give only the floor's
// normal, so the stack neither leans nor creeps and stays upright.
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "tests/engine/physics/shape_scenario_util.h"

#include <cmath>
#include <string>
#include <vector>

namespace convex_floor_seam {

class ConvexFloorSeamTest : public ShapeScenarioTest {};

// The cosine between the body's own y axis and the world's.
float uprightness(dxBody* b) { return BodyGetRotation(b)[5]; }

TEST_F(ConvexFloorSeamTest, StackOnAConvexCubeAcrossFloorSeamsStaysUpright)
{
    // The cube over a cell corner (all four cells meet under it), across a
    // cell diagonal, and across a side seam; one or four boxes on top.
    struct SCase {
        float x, z;
        int boxes;
    };
    const SCase cases[] = {{0.0f, 0.0f, 1}, {0.3f, 0.2f, 1}, {0.5f, 0.25f, 1}, {0.3f, 0.2f, 4}, {0.0f, 0.0f, 4}};
    for (const SCase& sc : cases) {
        const std::string what = "at " + std::to_string(sc.x) + " " + std::to_string(sc.z) + " with " +
                                 std::to_string(sc.boxes) + " boxes";
        SCOPED_TRACE(what);
        std::vector<dxGeom*> stack = {addShape(eGeomClass_Convex, sc.x, 0.5f, sc.z)};
        for (int i = 0; i < sc.boxes; i++)
            stack.push_back(addShape(eGeomClass_Box, sc.x, 1.5f + i, sc.z));

        // 3 s of game frames.
        for (int frame = 0; frame < 75; frame++) {
            runShapeFrame();
            for (size_t i = 0; i < stack.size(); i++) {
                ASSERT_GT(uprightness(stack[i]->body), 0.99f) << "body " << i << " leans at frame " << frame;
                ASSERT_NEAR(BodyGetPosition(stack[i]->body)[1], 0.5f + i, 0.1f) << "body " << i << " frame " << frame;
            }
        }
        for (dxGeom* g : stack) {
            EXPECT_NEAR(BodyGetPosition(g->body)[0], sc.x, 0.05f);
            EXPECT_NEAR(BodyGetPosition(g->body)[2], sc.z, 0.05f);
        }

        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            dxBody* b = (*it)->body;
            GeomDestroy(*it);
            BodyDestroy(b);
        }
    }
}

} // namespace convex_floor_seam
