/*
 * Supports collider tests from the broad phase to a stepped world. The list space refreshes stale
 * boxes before it looks for overlapping pairs. Narrow collisions go through collideTest into
 * guarded records, and the case runner builds on that to check one contact in one or both argument
 * orders. collideAndStep instead turns contacts into joints that live for a single world step.
 */
#include "tests/engine/physics/geom_test_util.h"

#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

void TestListSpace::cleanGeoms()
{
    lockCount++;
    // The walk ends at the first clean geom, so it relies on dirty geoms standing together at the
    // front of the list.
    for (dxGeom* g = first; g && (g->flags & eGeomFlag_Dirty); g = g->next) {
        if (g->flags & eGeomFlag_BoxBad)
            g->computeAABB();
        g->flags &= ~(eGeomFlag_Dirty | eGeomFlag_BoxBad);
    }
    lockCount--;
}

static bool boxesOverlap(const float* a, const float* b)
{
    // Bounds are stored as min, max per axis. The comparisons are strict, so boxes that only
    // touch, such as 0..1 and 1..2, count as overlapping.
    for (int i = 0; i < 3; i++)
        if (a[2 * i] > b[2 * i + 1] || b[2 * i] > a[2 * i + 1])
            return false;
    return true;
}

void TestListSpace::collide(void* data, NearCallback callback)
{
    cleanGeoms();
    lockCount++;
    for (dxGeom* a = first; a; a = a->next)
        for (dxGeom* b = a->next; b; b = b->next)
            if ((a->flags & eGeomFlag_Enabled) && (b->flags & eGeomFlag_Enabled) && boxesOverlap(a->aabb, b->aabb))
                callback(data, a, b);
    lockCount--;
}

void TestListSpace::collide2(void* data, dxGeom* geom, NearCallback callback)
{
    cleanGeoms();
    // Unlike collide, this walk tests no enabled flag. If geom is not in this list, its box is
    // used as it stands.
    for (dxGeom* a = first; a; a = a->next)
        if (a != geom && boxesOverlap(a->aabb, geom->aabb))
            callback(data, a, geom);
}

void testRotation(float* R, float ax, float ay, float az, float angle)
{
    // The quaternion has w first and takes half the angle: a quarter turn about y gives about
    // (0.707, 0, 0.707, 0).
    float q[4] = {cosf(0.5f * angle), ax * sinf(0.5f * angle), ay * sinf(0.5f * angle), az * sinf(0.5f * angle)};
    dQtoR(q, R);
}

void testRotationXYZ(float* R, float rx, float ry, float rz)
{
    float Rx[12], Ry[12], Rz[12], t[12];
    testRotation(Rx, 1, 0, 0, rx);
    testRotation(Ry, 0, 1, 0, ry);
    testRotation(Rz, 0, 0, 1, rz);
    // Starting from the identity gives the fourth column a value too, whatever the 3x3 product
    // writes.
    dRSetIdentity(t);
    dMultiply33(t, Ry, Rx);
    dRSetIdentity(R);
    dMultiply33(R, Rz, t);
}

namespace {
struct PaddedContact {
    ContactGeom geom;
    uint32_t guard[5];
};
const uint32_t kGuard = 0xC0FFEE11u;
}  // namespace

TestContacts collideTest(dxGeom* o1, dxGeom* o2, int flags)
{
    PaddedContact raw[16];
    memset(raw, 0, sizeof(raw));
    for (auto& r : raw)
        for (auto& g : r.guard)
            g = kGuard;
    TestContacts out;
    out.count = Collide(o1, o2, flags, &raw[0].geom, (int)sizeof(PaddedContact));
    for (int i = 0; i < 16; i++) {
        for (auto g : raw[i].guard)
            EXPECT_EQ(g, kGuard) << "contact " << i << " wrote past its record";
        out.c[i] = raw[i].geom;
    }
    return out;
}

dxGeom* createTestPlane(float a, float b, float c, float d) { return new dxPlane(nullptr, a, b, c, d); }

void checkSingleContactCases(dxGeom* moving, dxGeom* o1, dxGeom* o2, const SSingleContactCase* cases, int n,
                             bool reversed)
{
    for (int k = 0; k < n; k++) {
        const SSingleContactCase& c = cases[k];
        SCOPED_TRACE(testing::Message() << "case " << k);
        GeomSetPosition(moving, c.p[0], c.p[1], c.p[2]);
        TestContacts t = collideTest(o1, o2, 1);
        ASSERT_EQ(t.count, c.count);
        // With no contact expected there is no record to compare, and the reversed order is not
        // tried either.
        if (!c.count)
            continue;
        expectVec(t.c[0].normal, c.normal[0], c.normal[1], c.normal[2], 1e-4f);
        EXPECT_NEAR(t.c[0].depth, c.depth, 1e-4f);
        expectVec(t.c[0].pos, c.pos[0], c.pos[1], c.pos[2], 1e-4f);
        if (!reversed)
            continue;
        TestContacts r = collideTest(o2, o1, 1);
        ASSERT_EQ(r.count, 1);
        expectVec(r.c[0].normal, -c.normal[0], -c.normal[1], -c.normal[2], 1e-4f);
        EXPECT_EQ(r.c[0].depth, t.c[0].depth);
    }
}

void collideAndStep(dxWorld* w, dxJointGroup* group, dxGeom* const (*pairs)[2], int pairCount, float dt)
{
    for (int p = 0; p < pairCount; p++) {
        ContactGeom c[16];
        // At most 5 contacts per pair are asked for, within the 16 records.
        int n = Collide(pairs[p][0], pairs[p][1], 5, c, sizeof(ContactGeom));
        for (int i = 0; i < n; i++) {
            const float pos[1][3] = {{c[i].pos[0], c[i].pos[1], c[i].pos[2]}};
            makeTestContacts(w, group, GeomGetBody(pairs[p][0]), GeomGetBody(pairs[p][1]), 1, pos, c[i].normal,
                             c[i].depth, 0.8f);
        }
    }
    // The joints must outlast the step that solves them. Clearing them afterwards keeps old
    // contacts out of the next call.
    WorldStepFast1(w, dt, 0);
    JointGroupClear(group);
}
