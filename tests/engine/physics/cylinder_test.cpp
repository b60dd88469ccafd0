// The cylinder geom, its proxy mesh, the shared cylinder helpers and the
// cylinder's colliders against spheres, planes and capsules.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Captures what the cylinder hands the convex class.
struct ProxyCapture {
    int vertexCount = -1;
    int triangleCount = -1;
    float vertices[3 * kCylinderProxyMaxVertices];
    unsigned short triangles[3 * kCylinderProxyMaxTriangles];
    int destroyed = 0;
};
ProxyCapture gCapture;

struct FakeProxy : dxGeom {
    FakeProxy() : dxGeom(nullptr, true) { classId = eGeomClass_Convex; }
    ~FakeProxy() override { gCapture.destroyed++; }
    void computeAABB() override {}
};

dxGeom* captureProxy(dxSpace* space, const float* v, int nv, const unsigned short* t, int nt, char*, bool* failed)
{
    EXPECT_EQ(space, nullptr);
    EXPECT_FALSE(*failed);
    gCapture.vertexCount = nv;
    gCapture.triangleCount = nt;
    for (int i = 0; i < 3 * nv; i++)
        gCapture.vertices[i] = v[i];
    for (int i = 0; i < 3 * nt; i++)
        gCapture.triangles[i] = t[i];
    return new FakeProxy();
}

TEST(CylinderGeom, ProxySidesFollowTheRadius)
{
    const struct {
        float radius;
        int sides;
    } table[] = {{0.5f, 4}, {0.999f, 4}, {1.0f, 6}, {1.99f, 6}, {2.0f, 8}, {4.0f, 10}, {6.0f, 12},
                 {8.0f, 14}, {15.9f, 14}, {16.0f, 16}, {100.0f, 16}};
    for (const auto& row : table)
        EXPECT_EQ(cylinderProxySides(row.radius), row.sides) << row.radius;
}

TEST(CylinderGeom, ProxyIsAnOutwardWoundPrismOwnedByTheCylinder)
{
    gCapture = ProxyCapture();
    gCylinderProxyCreate = captureProxy;
    dxGeom* g = CreateCylinder(nullptr, 0.5f, 2.0f);
    gCylinderProxyCreate = nullptr;
    EXPECT_EQ(GeomGetClass(g), eGeomClass_Cylinder);
    EXPECT_EQ(gCapture.vertexCount, 8);
    EXPECT_EQ(gCapture.triangleCount, 12);
    dxGeom* proxy = nullptr;
    float r, l;
    GeomCylinderGetParams(g, &r, &l, &proxy);
    EXPECT_NE(proxy, nullptr);

    // Vertex 0 sits at angle 0 on the top cap: (0, L/2, r).
    expectVec(gCapture.vertices, 0, 1, 0.5f);
    expectVec(gCapture.vertices + 3 * 4, 0, -1, 0.5f);
    // Every triangle faces away from the axis or out of its cap.
    for (int t = 0; t < 12; t++) {
        const float* p0 = gCapture.vertices + 3 * gCapture.triangles[3 * t];
        const float* p1 = gCapture.vertices + 3 * gCapture.triangles[3 * t + 1];
        const float* p2 = gCapture.vertices + 3 * gCapture.triangles[3 * t + 2];
        float e1[3], e2[3], n[3], c[3];
        for (int k = 0; k < 3; k++) {
            e1[k] = p1[k] - p0[k];
            e2[k] = p2[k] - p0[k];
            c[k] = (p0[k] + p1[k] + p2[k]) / 3.0f;
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        EXPECT_GT(n[0] * c[0] + n[1] * c[1] + n[2] * c[2], 0.0f) << "triangle " << t;
    }
    GeomDestroy(g);
    EXPECT_EQ(gCapture.destroyed, 1);

    gCylinderProxyCreate = captureProxy;
    g = CreateCylinder(nullptr, 16.0f, 1.0f);
    gCylinderProxyCreate = nullptr;
    EXPECT_EQ(gCapture.vertexCount, 32);
    EXPECT_EQ(gCapture.triangleCount, 60);
    GeomDestroy(g);
}

// ---- helpers ----

SLocalContact_BaseCylinder unitView(const float* P, const float* R)
{
    SLocalContact_BaseCylinder v;
    v.position = P;
    v.rotation = R;
    v.halfLength = 1.0f;
    v.radius = 1.0f;
    v.radiusSq = 1.0f;
    return v;
}

TEST(CylinderHelpers, ClipSegmentToCylinder)
{
    float R[12];
    dRSetIdentity(R);
    const float P[3] = {0, 0, 0};
    SLocalContact_BaseCylinder cyl = unitView(P, R);
    float t[2];
    // Across the axis: the chord from x = -1 to 1.
    const float a0[3] = {-2, 0, 0}, a1[3] = {2, 0, 0};
    ASSERT_EQ(clipSegToCylinder(t, a0, a1, cyl, nullptr, 0), 1);
    EXPECT_NEAR(t[0], 0.25f, 1e-5f);
    EXPECT_NEAR(t[1], 0.75f, 1e-5f);
    // Wholly inside.
    const float b0[3] = {0.1f, -5, 0}, b1[3] = {0.2f, 5, 0};
    ASSERT_EQ(clipSegToCylinder(t, b0, b1, cyl, nullptr, 0), 1);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 1.0f);
    // With a cap plane y = 1 (inside below): the part below it.
    const float up[3] = {0, 1, 0};
    ASSERT_EQ(clipSegToCylinder(t, b0, b1, cyl, up, 1.0f), 1);
    EXPECT_NEAR(t[1], 0.6f, 1e-5f);
    const float c0[3] = {0, 2, 0}, c1[3] = {0, 3, 0};
    EXPECT_EQ(clipSegToCylinder(t, c0, c1, cyl, up, 1.0f), 0);
    // Parallel to the axis and outside it.
    const float d0[3] = {1.5f, -1, 0}, d1[3] = {1.5f, 1, 0};
    EXPECT_EQ(clipSegToCylinder(t, d0, d1, cyl, nullptr, 0), 0);
    // Pointing away from outside, and missing.
    const float e0[3] = {2, 0, 0}, e1[3] = {3, 0, 0};
    EXPECT_EQ(clipSegToCylinder(t, e0, e1, cyl, nullptr, 0), 0);
    const float f0[3] = {-2, 0, 1.5f}, f1[3] = {2, 0, 1.5f};
    EXPECT_EQ(clipSegToCylinder(t, f0, f1, cyl, nullptr, 0), 0);
}

TEST(CylinderHelpers, ParallelTubeContactAtTheEndOfTheOverlap)
{
    float a0[3] = {0, -1, 0}, a1[3] = {0, 1, 0};
    float b0[3] = {0.7f, 2.5f, 0}, b1[3] = {0.7f, 0.5f, 0};   // runs the other way
    const float normal[3] = {1, 0, 0};
    ContactGeom c[2];
    ContactGeom* out = c;
    ASSERT_EQ(parallelTubeContact(a0, a1, 0.5f, b0, b1, 0.25f, normal, 0.0f, out, sizeof(ContactGeom)), 1);
    EXPECT_EQ(out, c + 1);
    EXPECT_EQ(b0[1], 0.5f);   // swapped in place
    expectVec(c[0].normal, -1, 0, 0);
    EXPECT_NEAR(c[0].depth, 0.05f, 1e-5f);
    EXPECT_EQ(c[0].surface, 0);
    EXPECT_NEAR(c[0].pos[1], 1.0f, 1e-5f);   // level with the first tube's end
    float far0[3] = {2, -1, 0}, far1[3] = {2, 1, 0};
    float n0[3] = {0, -1, 0}, n1[3] = {0, 1, 0};
    out = c;
    EXPECT_EQ(parallelTubeContact(n0, n1, 0.5f, far0, far1, 0.25f, normal, 0.0f, out, sizeof(ContactGeom)), 0);
    EXPECT_EQ(out, c);
}

// ---- colliders ----

TEST(CylinderColliders, SphereOnTheCapBesideTheSideAndAtTheRim)
{
    dxGeom* cyl = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* s = CreateSphere(nullptr, 0.5f);
    const float rimDepth = 0.5f - sqrtf(0.08f);
    // Normals point from the sphere toward the cylinder.
    const SSingleContactCase cases[] = {
        {{0, 1.3f, 0}, 1, {0, -1, 0}, 0.2f, {0, 0.8f, 0}},
        {{0, -1.2f, 0.3f}, 1, {0, 1, 0}, 0.3f, {0, -0.7f, 0.3f}},
        {{1.3f, 0, 0}, 1, {-1, 0, 0}, 0.2f, {0.8f, 0, 0}},
        {{1.2f, 1.2f, 0}, 1, {-0.70710677f, -0.70710677f, 0}, rimDepth,
         {1.2f - 0.35355339f, 1.2f - 0.35355339f, 0}},
        {{0, 1.5f, 0}, 1, {0, -1, 0}, 0.0f, {0, 1.0f, 0}},   // separation exactly 0
        {{0, 1.6f, 0}, 0, {0, 0, 0}, 0, {0, 0, 0}},
        {{1.4f, 1.4f, 0}, 0, {0, 0, 0}, 0, {0, 0, 0}},     // beyond the rim
    };
    checkSingleContactCases(s, cyl, s, cases, (int)(sizeof(cases) / sizeof(cases[0])), true);
    // A sphere centre on the axis inside: the radial direction falls back to
    // (1, 0, 0), but the axis wins.
    GeomSetPosition(s, 0, 0.2f, 0);
    TestContacts t = collideTest(cyl, s, 1);
    ASSERT_EQ(t.count, 1);
    EXPECT_NEAR(t.c[0].depth, 1.3f, 1e-5f);
    GeomDestroy(cyl);
    GeomDestroy(s);
}

TEST(CylinderColliders, PlaneUnderACapAndUnderTheSide)
{
    dxGeom* p = createTestPlane(0, 1, 0, 0);
    dxGeom* cyl = CreateCylinder(nullptr, 1.0f, 2.0f);
    // Tilted about a diagonal: three points on the lower cap's rim, each as
    // deep as it lies under the plane.
    float R[12];
    testRotation(R, 0.70710677f, 0, 0.70710677f, 0.2f);
    GeomSetRotation(cyl, R);
    // The two mirror points lie level with the cap's centre, so they count
    // only while the centre is under the plane.
    GeomSetPosition(cyl, 0, 1.1f, 0);
    EXPECT_EQ(collideTest(cyl, p, 5).count, 1);
    GeomSetPosition(cyl, 0, 0.9f, 0);
    TestContacts t = collideTest(cyl, p, 5);
    ASSERT_EQ(t.count, 3);
    const float capCentre[3] = {-R[1], 0.9f - R[5], -R[9]};
    for (int i = 0; i < 3; i++) {
        expectVec(t.c[i].normal, 0, 1, 0);
        EXPECT_NEAR(t.c[i].depth, -t.c[i].pos[1], 1e-5f);
        float d2 = 0;
        for (int k = 0; k < 3; k++)
            d2 += (t.c[i].pos[k] - capCentre[k]) * (t.c[i].pos[k] - capCentre[k]);
        EXPECT_NEAR(d2, 1.0f, 1e-4f);   // on the rim
    }
    EXPECT_GT(t.c[0].depth, t.c[1].depth);   // the deepest first

    // Lying on its side (exactly a quarter turn about z): the two ends of
    // the lowest line.
    const float side[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    GeomSetRotation(cyl, side);
    GeomSetPosition(cyl, 0, 0.9f, 0);
    t = collideTest(cyl, p, 5);
    ASSERT_EQ(t.count, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(t.c[i].depth, 0.1f, 1e-5f);
        EXPECT_NEAR(fabsf(t.c[i].pos[0]), 1.0f, 1e-5f);
        EXPECT_NEAR(t.c[i].pos[1], -0.1f, 1e-5f);
    }
    GeomSetPosition(cyl, 0, 0.99999f, 0);   // barely touching
    EXPECT_EQ(collideTest(cyl, p, 5).count, 2);
    GeomSetPosition(cyl, 0, 1.01f, 0);
    EXPECT_EQ(collideTest(cyl, p, 5).count, 0);
    // Plane first.
    GeomSetPosition(cyl, 0, 0.9f, 0);
    t = collideTest(p, cyl, 5);
    ASSERT_EQ(t.count, 2);
    expectVec(t.c[0].normal, 0, -1, 0);
    GeomDestroy(p);
    GeomDestroy(cyl);
}

TEST(CylinderColliders, CapsuleAcrossACapGivesTheChordEnds)
{
    dxGeom* cyl = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* cap = CreateCapsule(nullptr, 0.25f, 1.0f);
    float R[12];
    testRotation(R, 0, 1, 0, 1.5707964f);   // capsule along x
    GeomSetRotation(cap, R);
    GeomSetPosition(cap, 0.2f, 1.2f, 0.1f);
    TestContacts t = collideTest(cyl, cap, 5);
    ASSERT_EQ(t.count, 2);
    for (int i = 0; i < 2; i++) {
        expectVec(t.c[i].normal, 0, -1, 0);
        EXPECT_NEAR(t.c[i].depth, 0.05f, 1e-5f);
        EXPECT_NEAR(t.c[i].pos[1], 1.0f, 1e-5f);
        EXPECT_NEAR(t.c[i].pos[2], 0.1f, 1e-5f);
    }
    EXPECT_NEAR(fminf(t.c[0].pos[0], t.c[1].pos[0]), -0.3f, 1e-5f);
    EXPECT_NEAR(fmaxf(t.c[0].pos[0], t.c[1].pos[0]), 0.7f, 1e-5f);
    // Hanging past the rim: the chord stops at the rim.
    GeomSetPosition(cap, 0.8f, 1.2f, 0.0f);
    t = collideTest(cyl, cap, 5);
    ASSERT_EQ(t.count, 2);
    EXPECT_NEAR(fmaxf(t.c[0].pos[0], t.c[1].pos[0]), 1.0f, 1e-4f);
    GeomDestroy(cyl);
    GeomDestroy(cap);
}

TEST(CylinderColliders, CapsuleAlongsidePastOneEndGivesTwoContacts)
{
    dxGeom* cyl = CreateCylinder(nullptr, 0.5f, 2.0f);   // y from -1 to 1
    dxGeom* cap = CreateCapsule(nullptr, 0.25f, 2.0f);
    float R[12];
    testRotation(R, 1, 0, 0, -1.5707964f);   // capsule along y
    GeomSetRotation(cap, R);
    GeomSetPosition(cap, 0.7f, 1.5f, 0);     // segment y from 0.5 to 2.5
    TestContacts t = collideTest(cyl, cap, 5);
    ASSERT_EQ(t.count, 2);
    float ys[2];
    for (int i = 0; i < 2; i++) {
        expectVec(t.c[i].normal, -1, 0, 0, 1e-5f);
        EXPECT_NEAR(t.c[i].depth, 0.05f, 1e-5f);
        ys[i] = t.c[i].pos[1];
    }
    // One at each end of the overlap of the two axes (0.5 to 1).
    EXPECT_NEAR(fminf(ys[0], ys[1]), 0.5f, 1e-4f);
    EXPECT_NEAR(fmaxf(ys[0], ys[1]), 1.0f, 1e-4f);

    // Crossing the side at right angles: one contact.
    testRotation(R, 0, 1, 0, 1.5707964f);
    GeomSetRotation(cap, R);
    GeomSetPosition(cap, 0, 0.2f, 0.7f);
    testRotation(R, 0, 1, 0, 0.0f);
    float Rz[12];
    testRotation(Rz, 0, 0, 1, 0.0f);
    (void)Rz;
    t = collideTest(cyl, cap, 5);
    ASSERT_EQ(t.count, 1);
    EXPECT_NEAR(t.c[0].depth, 0.05f, 1e-4f);
    expectVec(t.c[0].normal, 0, 0, -1, 1e-4f);

    GeomSetPosition(cap, 0, 0.2f, 0.8f);
    EXPECT_EQ(collideTest(cyl, cap, 5).count, 0);
    // Capsule first.
    GeomSetPosition(cap, 0, 0.2f, 0.7f);
    t = collideTest(cap, cyl, 5);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 0, 0, 1, 1e-4f);
    GeomDestroy(cyl);
    GeomDestroy(cap);
}

TEST(CylinderColliders, CapsuleEndOnTheRim)
{
    dxGeom* cyl = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* cap = CreateCapsule(nullptr, 0.3f, 2.0f);
    // Standing on end beside the top rim, its lower end over the rim point
    // (1, 1, 0) toward (1.15, 1.15, 0).
    float R[12];
    testRotation(R, 1, 0, 0, -1.5707964f);
    GeomSetRotation(cap, R);
    GeomSetPosition(cap, 1.15f, 2.15f, 0);
    TestContacts t = collideTest(cyl, cap, 5);
    ASSERT_EQ(t.count, 1);
    float dist = sqrtf(2 * 0.15f * 0.15f);
    EXPECT_NEAR(t.c[0].depth, 0.3f - dist, 1e-4f);
    expectVec(t.c[0].normal, -0.70710677f, -0.70710677f, 0, 1e-4f);
    GeomDestroy(cyl);
    GeomDestroy(cap);
}

TEST(CylinderGeom, SetParamsStoresWithoutRebuilding)
{
    gCapture = ProxyCapture();
    gCylinderProxyCreate = captureProxy;
    dxGeom* g = CreateCylinder(nullptr, 0.5f, 1.0f);
    gCylinderProxyCreate = nullptr;
    gCapture.vertexCount = -1;
    GeomCylinderSetParams(g, 3.0f, 4.0f);
    EXPECT_EQ(gCapture.vertexCount, -1);
    g->computeAABB();
    EXPECT_FLOAT_EQ(g->aabb[3], 2.0f);   // half length along y
    EXPECT_FLOAT_EQ(g->aabb[1], 3.0f);
    GeomDestroy(g);
}

}  // namespace
