/*
 * Prints the contacts that Collide finds between a cylinder and a box, for reading by eye rather
 * than against expectations. One test places two loose geoms by hand and varies the cylinder's
 * radius; the other lets the physics step both bodies on a floor and prints their pose and
 * contacts after each step.
 */
#include "engine/physics/body.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "tests/engine/physics/set_test_fixture.h"
#include <cstdio>
TEST_F(SetGeomTest, ZZProbeCylBox)
{
    float radii[] = {0.5f, 0.49f, 0.3f, 0.6f};
    for (float r : radii) {
        dxGeom* cyl = CreateCylinder(nullptr, r, 1.0f);
        dxGeom* box = CreateBox(nullptr, 1, 1, 1);
        // The unit box spans y 0 to 1. A cylinder standing along y reaches down to 1.49 - 0.5 =
        // 0.99, so the two overlap by 0.01 whatever the radius.
        GeomSetPosition(box, 0, 0.5f, 0);
        GeomSetPosition(cyl, 0, 1.49f, 0);
        cyl->computeAABB(); box->computeAABB();
        ContactGeom c[12] = {};
        int n = Collide(cyl, box, 12, c, sizeof(ContactGeom));
        printf("r=%g n=%d\n", r, n);
        for (int i = 0; i < n; i++) printf("  %.3f %.3f %.3f d=%.4f n=%.2f %.2f %.2f\n", c[i].pos[0], c[i].pos[1], c[i].pos[2], c[i].depth, c[i].normal[0], c[i].normal[1], c[i].normal[2]);
        GeomDestroy(cyl); GeomDestroy(box);
    }
}
TEST_F(SetGeomTest, ZZProbeCylOnBoxTrace)
{
    std::vector<SCollisionTri> floor = setTestFloor(24, 1.0f);
    for (SCollisionTri& t : floor) t.surfaceFlags = 0;
    buildLevel(floor, 4);
    dxGeom* box = addShape(eGeomClass_Box, 0, 0.5f, 0);
    dxGeom* cyl = addShape(eGeomClass_Cylinder, 0, 1.5f, 0);
    for (int f = 0; f < 60; f++) {
        gPhysics->process(0.04f, 2);
        const float* p = BodyGetPosition(cyl->body);
        // Rows are four floats apart, so elements 1, 5 and 9 give the body's own y axis in world
        // space: 0 1 0 while it is upright.
        const float* R = BodyGetRotation(cyl->body);
        const float* q = BodyGetPosition(box->body);
        const float* Q = BodyGetRotation(box->body);
        ContactGeom c[12] = {};
        int n = Collide(cyl, box, 12, c, sizeof(ContactGeom));
        printf("f%d cyl %.4f %.4f %.4f ax %.4f %.4f %.4f | box %.4f %.4f %.4f ax %.4f %.4f %.4f en %d%d n=%d:", f, p[0], p[1], p[2], R[1], R[5], R[9], q[0], q[1], q[2], Q[1], Q[5], Q[9], BodyIsEnabled(box->body), BodyIsEnabled(cyl->body), n);
        for (int i = 0; i < n; i++) printf(" (%.3f %.3f %.3f d%.3f)", c[i].pos[0], c[i].pos[1], c[i].pos[2], c[i].depth);
        printf("\n");
    }
}
