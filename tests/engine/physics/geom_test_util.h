// Helpers of the geom and collider tests: a plain list space, poses, and a
// collide-and-step loop that turns collider contacts into contact joints.
#pragma once

#include "engine/physics/collider_table.h"
#include "engine/physics/space.h"

#include <gtest/gtest.h>

#include <cstdint>

// The simplest concrete space: cleaning as the base contract says, and a
// collide walk over every pair whose boxes overlap.
struct TestListSpace : dxSpace {
    explicit TestListSpace(dxSpace* parent = nullptr) : dxSpace(parent) { classId = eGeomClass_Space; }
    void cleanGeoms() override;
    int getSizeInBytes() const override { return (int)sizeof(*this); }
    void collide(void* data, NearCallback callback) override;
    void collide2(void* data, dxGeom* geom, NearCallback callback) override;
};

// Rotation (3x4) about a unit axis by an angle in radians.
void testRotation(float* R, float ax, float ay, float az, float angle);
// Rotation from Euler angles applied x, then y, then z.
void testRotationXYZ(float* R, float rx, float ry, float rz);

// Contacts of one collision, read back from a stride-padded array.
struct TestContacts {
    int count = 0;
    ContactGeom c[16];
};
// Collide with flags and a stride larger than the record, as the physics
// manager embeds it; the padding must stay untouched.
TestContacts collideTest(dxGeom* o1, dxGeom* o2, int flags);

// A plane geom (the game creates none; tests make their own).
dxGeom* createTestPlane(float a, float b, float c, float d);

// Three components against expected values.
inline void expectVec(const float* v, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

// A single-contact collider case: the moving geom placed at p, then o1
// collided against o2.
struct SSingleContactCase {
    float p[3];
    int count;
    float normal[3];
    float depth;
    float pos[3];
};
// Runs the cases; with `reversed` also collides o2 against o1 and expects
// the same contact with the normal turned round.
void checkSingleContactCases(dxGeom* moving, dxGeom* o1, dxGeom* o2, const SSingleContactCase* cases, int n,
                             bool reversed);

struct dxWorld;
struct dxJointGroup;
// One sub-step of the full loop: collide each pair, make one contact joint
// per contact (friction 0.8) between the geoms' bodies, step the world and
// empty the group.
void collideAndStep(dxWorld* w, dxJointGroup* group, dxGeom* const (*pairs)[2], int pairCount, float dt);
