// Cylinders in the full loop (collide, contact joints, world step): dropped
// on a plane and onto a box, they come to rest.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/mass.h"
#include "tests/engine/physics/geom_test_util.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CylinderLoop : public PhysicsWorldTest {
protected:
    dxBody* dropCylinder(dxGeom* g, float x, float y, float z, const float* R)
    {
        dxBody* b = BodyCreate(w);
        Mass m;
        MassSetBoxTotal(&m, 1, 1, 1, 1);
        BodySetMass(b, &m);
        BodySetRotation(b, R);
        BodySetPosition(b, x, y, z);
        BodyEnable(b);
        GeomSetBody(g, b);
        return b;
    }
};

// The height of the cylinder's axis column above the ground when at rest.
float axisUp(const dxBody* b) { return fabsf(b->rotation[5]); }

TEST_F(CylinderLoop, UprightCylinderDroppedOnAPlaneRestsOnItsCap)
{
    WorldSetGravity(w, 0, -32, 0);
    dxGeom* plane = createTestPlane(0, 1, 0, 0);
    dxGeom* cyl = CreateCylinder(nullptr, 0.5f, 1.0f);
    float R[12];
    testRotation(R, 0.70710677f, 0, 0.70710677f, 0.1f);
    dxBody* b = dropCylinder(cyl, 0, 1.5f, 0, R);
    dxGeom* const pairs[1][2] = {{cyl, plane}};
    int step = 0;
    for (; step < 600 && BodyIsEnabled(b); step++)
        collideAndStep(w, group, pairs, 1, 0.02f);
    EXPECT_FALSE(BodyIsEnabled(b)) << "still awake after " << step << " steps";
    EXPECT_GT(step, 20);   // it fell and settled before sleeping
    EXPECT_NEAR(b->position[1], 0.5f, 0.05f);
    EXPECT_GT(axisUp(b), 0.99f);
    GeomDestroy(cyl);
    GeomDestroy(plane);
}

TEST_F(CylinderLoop, CylinderLyingOnABoxRestsOnItsSide)
{
    WorldSetGravity(w, 0, -32, 0);
    dxGeom* box = CreateBox(nullptr, 4, 1, 4);   // static, top at y = 0.5
    dxGeom* cyl = CreateCylinder(nullptr, 0.5f, 1.5f);
    float R[12];
    testRotation(R, 0, 0, 1, 1.5707964f);
    dxBody* b = dropCylinder(cyl, 0, 1.5f, 0, R);
    dxGeom* const pairs[1][2] = {{cyl, box}};
    int step = 0;
    for (; step < 600 && BodyIsEnabled(b); step++)
        collideAndStep(w, group, pairs, 1, 0.02f);
    EXPECT_FALSE(BodyIsEnabled(b)) << "still awake after " << step << " steps";
    EXPECT_GT(step, 20);   // it fell and settled before sleeping
    EXPECT_NEAR(b->position[1], 1.0f, 0.05f);
    EXPECT_LT(axisUp(b), 0.05f);
    GeomDestroy(cyl);
    GeomDestroy(box);
}

}  // namespace
