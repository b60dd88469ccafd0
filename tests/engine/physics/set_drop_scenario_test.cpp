// Bodies of every shape dropped from a height onto the level floor and run
// frame by frame through the physics manager: they land without passing
// through, come to rest on the floor, fall asleep, and a kick later moves
// them along the floor without losing it.
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "tests/engine/physics/set_test_fixture.h"

namespace {

// The game's frame: two sub-steps of 0.02 s.
void runFrames(int frames)
{
    for (int i = 0; i < frames; i++)
        gPhysics->process(0.04f, 2);
}

// The lowest point of the geom's box.
float bottom(dxGeom* g)
{
    g->computeAABB();
    return g->aabb[2];
}

} // namespace

TEST_F(SetGeomTest, ShapesDroppedOntoTheFloorLandRestSleepAndSlideWithoutFallingThrough)
{
    // A wide floor whose inner edges join flat neighbours (none exposed).
    std::vector<SCollisionTri> floor = setTestFloor(24, 1.0f);
    for (SCollisionTri& t : floor)
        t.surfaceFlags = 0;
    buildLevel(floor, 4);

    const int classes[] = {eGeomClass_Sphere, eGeomClass_Box, eGeomClass_Capsule, eGeomClass_Cylinder,
                           eGeomClass_Convex};
    for (int geomClass : classes) {
        SCOPED_TRACE(geomClass);
        dxGeom* g = addShape(geomClass, 0.5f, 25.0f, -0.5f);
        dxBody* b = g->body;

        // About 1.2 s of fall: the last steps cover more than the shape's
        // size, so only the tunnelling check keeps it above the floor. (The
        // check looks at the last step's motion, so for one frame the shape
        // may sit up to its centre in the floor.)
        for (int frame = 0; frame < 60; frame++) {
            runFrames(1);
            ASSERT_GT(BodyGetPosition(b)[1], -0.05f) << "fell through the floor at frame " << frame;
        }

        // Resting on the floor, and asleep a little later.
        runFrames(60);
        EXPECT_NEAR(bottom(g), 0.0f, 0.1f);
        EXPECT_FALSE(BodyIsEnabled(b));

        // Kicked along the floor: it moves off and stays on top of it.
        BodyEnable(b);
        BodySetLinearVel(b, 8.0f, 0.0f, 0.0f);
        for (int frame = 0; frame < 10; frame++) {
            runFrames(1);
            EXPECT_GT(bottom(g), -0.1f) << "frame " << frame;
        }
        EXPECT_GT(BodyGetPosition(b)[0], 1.0f);

        dxBody* body = g->body;
        GeomDestroy(g);
        BodyDestroy(body);
    }
}
