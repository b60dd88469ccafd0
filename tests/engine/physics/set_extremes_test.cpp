// Level geometry holding triangles without area (a repeated corner, three
// corners on a line, all corners in one point) under bodies of every
// shape: the set geom gives only usable contacts, and bodies dropped on it
// come to rest without going non-finite.
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "tests/engine/physics/set_test_fixture.h"

#include <cmath>

namespace set_extremes_test {

// The floor of the drop scenario with slivers laid into it and just above it.
std::vector<SCollisionTri> sliverFloor()
{
    std::vector<SCollisionTri> tris = setTestFloor(8, 1.0f);
    const CVector p(0.25f, 0.0f, -0.25f), q(1.5f, 0.0f, 1.0f), r(0.25f, 0.2f, -0.25f);
    const CVector corners[][3] = {
        {p, q, q}, {p, p, q}, {p, (p + q) * 0.5f, q}, {p, p, p}, {r, r, r + CVector(1, 0, 0)}, {r, q, r},
    };
    for (const CVector* c : corners) {
        SCollisionTri t;
        for (int k = 0; k < 3; k++)
            t.setVertex(k, c[k]);
        t.computeNormal();
        t.surfaceFlags = 0x3F;
        tris.push_back(t);
    }
    return tris;
}

TEST_F(SetGeomTest, SliversInTheLevelGiveOnlyUsableContacts)
{
    buildLevel(sliverFloor(), 4);
    for (int cls : {eGeomClass_Sphere, eGeomClass_Box, eGeomClass_Capsule, eGeomClass_Cylinder, eGeomClass_Convex}) {
        SCOPED_TRACE(cls);
        dxGeom* resting = addShape(cls, 0.25f, 0.45f, -0.25f);
        const int n = collideWithSet(resting);
        EXPECT_GE(n, 1);
        ASSERT_LE(n, kSetMaxContacts);
        for (int i = 0; i < n; i++) {
            const float* nv = contacts[i].normal;
            EXPECT_TRUE(std::isfinite(nv[0]) && std::isfinite(nv[2]));
            // Only the floor touches: every contact faces straight up.
            EXPECT_NEAR(nv[1], 1.0f, 1e-3f) << "contact " << i;
            for (int k = 0; k < 3; k++)
                EXPECT_TRUE(std::isfinite(contacts[i].pos[k]));
            EXPECT_TRUE(std::isfinite(contacts[i].depth));
        }
        dxBody* body = resting->body;
        GeomDestroy(resting);
        BodyDestroy(body);
    }
}

TEST_F(SetGeomTest, ShapesDroppedOntoSliversComeToRest)
{
    buildLevel(sliverFloor(), 4);
    for (int cls : {eGeomClass_Sphere, eGeomClass_Box, eGeomClass_Capsule, eGeomClass_Cylinder, eGeomClass_Convex}) {
        SCOPED_TRACE(cls);
        dxGeom* g = addShape(cls, 0.25f, 3.0f, -0.25f);
        dxBody* b = g->body;
        for (int f = 0; f < 90; f++) {
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
            const float* p = BodyGetPosition(b);
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << "frame " << f;
            ASSERT_GT(p[1], -0.05f) << "frame " << f;
        }
        EXPECT_NEAR(BodyGetPosition(b)[1], 0.5f, 0.05f);
        GeomDestroy(g);
        BodyDestroy(b);
    }
}

}  // namespace set_extremes_test
