// Every collider pair with shapes of zero, negative, non-number or huge
// sizes and poses far away or not numbers: each call returns, within the
// room it was given.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/convex.h"
#include "engine/physics/cylinder.h"
#include "tests/engine/physics/convex_test_util.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

const float kOddNaN = std::numeric_limits<float>::quiet_NaN();
const float kOddInf = std::numeric_limits<float>::infinity();
const float kOddSizes[] = {0.0f, -1.0f, kOddNaN, kOddInf, 1e30f, 1.0f};
const float kOddPlaces[] = {0.0f, 0.5f, kOddNaN, 1e30f, -kOddInf};

dxGeom* makeOddShape(int kind, float s)
{
    switch (kind) {
    case 0:
        return CreateSphere(nullptr, s);
    case 1:
        return CreateBox(nullptr, s, 1.0f, s);
    case 2:
        return CreateCapsule(nullptr, s, s);
    case 3:
        // The cylinder's prism proxy is a convex hull, whose build stops
        // the program on a hull without faces: only real sizes here.
        return CreateCylinder(nullptr, s > 0.0f && s < 1e6f ? s : 1.0f, 1.0f);
    case 4:
        return new dxPlane(nullptr, 0.0f, s, 0.0f, s);
    case 5:
        return convexTestBox(1.0f, 1.0f, 1.0f).create();
    case 6: {
        // A flat hull: one triangle, both ways round.
        SConvexTestMesh m;
        m.addVertex(0, 0, 0);
        m.addVertex(1, 0, 0);
        m.addVertex(0, 0, 1);
        const unsigned short t[6] = {0, 1, 2, 2, 1, 0};
        m.tris.assign(t, t + 6);
        return m.create();
    }
    default:
        // A hull far smaller than any tolerance.
        return convexTestTetrahedron(1e-6f).create();
    }
}

} // namespace

TEST(DegenerateShapes, EveryPairReturnsWithinItsRoom)
{
    prepareConvexTests();
    const int kKinds = 8;
    const int kRoom = 8;
    for (int k1 = 0; k1 < kKinds; k1++) {
        for (int k2 = 0; k2 < kKinds; k2++) {
            for (float s : kOddSizes) {
                for (float p : kOddPlaces) {
                    dxGeom* a = makeOddShape(k1, s);
                    dxGeom* b = makeOddShape(k2, 1.0f);
                    ASSERT_TRUE(a && b);
                    GeomSetPosition(a, p, 0.25f, p);
                    GeomSetPosition(b, 0.0f, 0.0f, 0.0f);
                    ContactGeom contacts[kRoom + 1];
                    contacts[kRoom].depth = -12345.0f;
                    int n = Collide(a, b, kRoom, contacts, (int)sizeof(ContactGeom));
                    EXPECT_GE(n, 0) << k1 << " " << k2 << " " << s << " " << p;
                    EXPECT_LE(n, kRoom) << k1 << " " << k2 << " " << s << " " << p;
                    EXPECT_EQ(contacts[kRoom].depth, -12345.0f);
                    GeomDestroy(a);
                    GeomDestroy(b);
                }
            }
        }
    }
}
