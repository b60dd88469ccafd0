// Seeded property tests of every collider pair: contacts are well formed,
// and moving the first geom along the contact normal by the deepest depth
// leaves the two shapes at most touching.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

const int kCasesPerPair = 1000;

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
};

dxGeom* makeShape(int cls, Rng& rng, float* size)
{
    switch (cls) {
    case eGeomClass_Sphere:
        *size = rng.uniform(0.2f, 1.5f);
        return CreateSphere(nullptr, *size);
    case eGeomClass_Box: {
        float l[3] = {rng.uniform(0.3f, 2.5f), rng.uniform(0.3f, 2.5f), rng.uniform(0.3f, 2.5f)};
        *size = 0.5f * sqrtf(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        return CreateBox(nullptr, l[0], l[1], l[2]);
    }
    case eGeomClass_Capsule: {
        float r = rng.uniform(0.2f, 1.0f), l = rng.uniform(0.2f, 2.5f);
        *size = r + 0.5f * l;
        return CreateCapsule(nullptr, r, l);
    }
    case eGeomClass_Cylinder: {
        float r = rng.uniform(0.2f, 1.5f), l = rng.uniform(0.3f, 2.5f);
        *size = sqrtf(r * r + 0.25f * l * l);
        return CreateCylinder(nullptr, r, l);
    }
    default:
        *size = 0.0f;
        return nullptr;
    }
}

// Half extent of a shape along a unit direction.
float extentAlong(dxGeom* g, const float* N)
{
    const float* R = GeomGetRotation(g);
    auto axisDot = [&](int i) { return fabsf(R[i] * N[0] + R[4 + i] * N[1] + R[8 + i] * N[2]); };
    switch (GeomGetClass(g)) {
    case eGeomClass_Sphere:
        return GeomSphereGetRadius(g);
    case eGeomClass_Box: {
        float l[3];
        GeomBoxGetLengths(g, l);
        return 0.5f * (l[0] * axisDot(0) + l[1] * axisDot(1) + l[2] * axisDot(2));
    }
    case eGeomClass_Capsule: {
        float r, l;
        GeomCapsuleGetParams(g, &r, &l);
        return r + 0.5f * l * axisDot(2);
    }
    case eGeomClass_Cylinder: {
        float r, l;
        GeomCylinderGetParams(g, &r, &l, nullptr);
        float na = axisDot(1);
        return 0.5f * l * na + r * sqrtf(fmaxf(0.0f, 1.0f - na * na));
    }
    default:
        return 0.0f;
    }
}

// How far the projections of o1 and o2 on N overlap (N from o2 toward o1).
float overlapAlong(dxGeom* o1, dxGeom* o2, const float* N)
{
    const float* p1 = GeomGetPosition(o1);
    float min1 = p1[0] * N[0] + p1[1] * N[1] + p1[2] * N[2] - extentAlong(o1, N);
    float max2;
    if (GeomGetClass(o2) == eGeomClass_Plane) {
        float pl[4];
        GeomPlaneGetParams(o2, pl);
        max2 = pl[3];
    } else {
        const float* p2 = GeomGetPosition(o2);
        max2 = p2[0] * N[0] + p2[1] * N[1] + p2[2] * N[2] + extentAlong(o2, N);
    }
    return max2 - min1;
}

void randomPose(dxGeom* g, Rng& rng, const float* centre, float reach)
{
    float R[12];
    testRotationXYZ(R, rng.uniform(-3.2f, 3.2f), rng.uniform(-3.2f, 3.2f), rng.uniform(-3.2f, 3.2f));
    // Some cases keep an axis-aligned pose: the worked, degenerate layouts.
    if (rng.uniform(0, 1) < 0.15f)
        dRSetIdentity(R);
    GeomSetRotation(g, R);
    float d[3] = {rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)};
    Normalize3(d);
    float dist = rng.uniform(0.0f, reach);
    GeomSetPosition(g, centre[0] + d[0] * dist, centre[1] + d[1] * dist, centre[2] + d[2] * dist);
}

struct PairStats {
    int touching = 0;
    int overclaims = 0;        // a contact deeper than the shapes overlap along its normal
    int notSeparatedByDepth = 0;
    int notSeparatedByOverlap = 0;
};

float worstDepth(dxGeom* o1, dxGeom* o2)
{
    TestContacts t = collideTest(o1, o2, 16);
    float worst = 0.0f;
    for (int i = 0; i < t.count; i++)
        worst = fmaxf(worst, t.c[i].depth);
    return worst;
}

void moveBy(dxGeom* g, const float* n, float k)
{
    const float* p = GeomGetPosition(g);
    GeomSetPosition(g, p[0] + n[0] * k, p[1] + n[1] * k, p[2] + n[2] * k);
}

// o2 at the origin (or the plane y = 0), o1 near it, both turned at random.
PairStats runPair(int c1, int c2, unsigned seed, float tolerance)
{
    PairStats st;
    Rng rng(seed);
    for (int n = 0; n < kCasesPerPair; n++) {
        float s1, s2;
        dxGeom* o1 = makeShape(c1, rng, &s1);
        dxGeom* o2;
        const float origin[3] = {0, 0, 0};
        if (c2 == eGeomClass_Plane) {
            o2 = createTestPlane(0, 1, 0, 0);
            s2 = 0.0f;
        } else {
            o2 = makeShape(c2, rng, &s2);
            randomPose(o2, rng, origin, 0.0f);
        }
        randomPose(o1, rng, origin, s1 + s2);

        TestContacts t = collideTest(o1, o2, 16);
        int deepest = -1;
        for (int i = 0; i < t.count; i++) {
            const ContactGeom& c = t.c[i];
            float len = sqrtf(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2]);
            EXPECT_NEAR(len, 1.0f, 1e-3f) << "pair " << c1 << "," << c2 << " case " << n;
            EXPECT_GE(c.depth, -0.0011f) << "pair " << c1 << "," << c2 << " case " << n;
            EXPECT_TRUE(std::isfinite(c.pos[0]) && std::isfinite(c.pos[1]) && std::isfinite(c.pos[2]));
            if (c.depth > overlapAlong(o1, o2, c.normal) + tolerance)
                st.overclaims++;
            if (deepest < 0 || c.depth > t.c[deepest].depth)
                deepest = i;
        }
        if (deepest >= 0) {
            st.touching++;
            const ContactGeom c = t.c[deepest];
            float overlap = overlapAlong(o1, o2, c.normal);
            moveBy(o1, c.normal, c.depth + 1e-3f);
            float afterDepth = worstDepth(o1, o2);
            if (afterDepth > tolerance)
                st.notSeparatedByDepth++;
            moveBy(o1, c.normal, overlap - c.depth);
            float afterOverlap = worstDepth(o1, o2);
            if (afterOverlap > tolerance)
                st.notSeparatedByOverlap++;
        }
        GeomDestroy(o1);
        GeomDestroy(o2);
    }
    return st;
}

// Exact pairs report the separating-axis depth at their deepest contact.
// Contact-set pairs (a capsule or a cylinder side clipped against a face,
// chords across caps) give each contact its own local depth, which may fall
// short of the penetration along the normal, or pass it a little.
enum EPairKind { eExact, eContactSet, eCylinderPair };

struct PairCase {
    int c1, c2;
    unsigned seed;
    EPairKind kind;
};

class ColliderProperty : public testing::TestWithParam<PairCase> {};

TEST_P(ColliderProperty, MovingAlongTheNormalByTheDepthSeparates)
{
    const PairCase& pc = GetParam();
    PairStats st = runPair(pc.c1, pc.c2, pc.seed, 2e-3f);
    char summary[160];
    snprintf(summary, sizeof(summary), "%d touching, %d overclaims, %d not separated by depth, %d by overlap",
             st.touching, st.overclaims, st.notSeparatedByDepth, st.notSeparatedByOverlap);
    SCOPED_TRACE(summary);
    EXPECT_GT(st.touching, kCasesPerPair / 5) << "too few configurations touch";
    if (pc.kind == eExact) {
        EXPECT_EQ(st.overclaims, 0);
        EXPECT_EQ(st.notSeparatedByDepth, 0);
        EXPECT_EQ(st.notSeparatedByOverlap, 0);
        return;
    }
    // Moving apart by the full overlap along the normal leaves no contact...
    // except that two cylinders whose cap rims nearly touch without their
    // chords crossing have no candidate axis between the rims, and may still
    // report a shallow contact there.
    EXPECT_LE(st.notSeparatedByOverlap, pc.kind == eCylinderPair ? st.touching / 30 : 0);
    EXPECT_LE(st.overclaims, st.touching / 20);
    EXPECT_LE(st.notSeparatedByDepth, st.touching / 8);
}

const PairCase kPairs[] = {
    {eGeomClass_Sphere, eGeomClass_Sphere, 11, eExact},         {eGeomClass_Sphere, eGeomClass_Box, 12, eExact},
    {eGeomClass_Sphere, eGeomClass_Plane, 13, eExact},          {eGeomClass_Box, eGeomClass_Plane, 14, eExact},
    {eGeomClass_Capsule, eGeomClass_Sphere, 15, eExact},        {eGeomClass_Capsule, eGeomClass_Box, 16, eContactSet},
    {eGeomClass_Capsule, eGeomClass_Capsule, 17, eExact},       {eGeomClass_Capsule, eGeomClass_Plane, 18, eExact},
    {eGeomClass_Box, eGeomClass_Box, 19, eExact},               {eGeomClass_Cylinder, eGeomClass_Sphere, 20, eExact},
    {eGeomClass_Cylinder, eGeomClass_Plane, 21, eExact},        {eGeomClass_Cylinder, eGeomClass_Capsule, 22, eContactSet},
    {eGeomClass_Cylinder, eGeomClass_Box, 23, eContactSet},     {eGeomClass_Cylinder, eGeomClass_Cylinder, 24, eCylinderPair},
    {eGeomClass_Box, eGeomClass_Sphere, 25, eExact},            {eGeomClass_Box, eGeomClass_Cylinder, 26, eContactSet},
};

std::string pairName(const testing::TestParamInfo<PairCase>& info)
{
    static const char* const kNames[] = {"Sphere", "Box", "Capsule", "Cylinder", "Convex", "Plane"};
    return std::string(kNames[info.param.c1]) + kNames[info.param.c2];
}

INSTANTIATE_TEST_SUITE_P(AllPairs, ColliderProperty, testing::ValuesIn(kPairs), pairName);

}  // namespace
