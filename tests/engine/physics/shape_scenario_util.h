// Helpers of the shape scenario tests: the level floor made wide with flat
// joins, the game's frame step, and a check of the contacts a pair of geoms
// gives at the moment.
#pragma once

#include "engine/physics/collider_table.h"
#include "engine/physics/geom.h"
#include "tests/engine/physics/set_test_fixture.h"

#include <cmath>
#include <string>

// One game frame: two sub-steps of 0.02 s.
inline void runShapeFrame() { gPhysics->process(0.04f, 2); }

inline bool finiteVec3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Collides a with b and checks every contact written: finite position, unit
// normal, depth neither negative beyond rounding nor maxDepth or more.
// Returns the deepest depth seen (0 without contacts).
inline float checkShapeContacts(dxGeom* a, dxGeom* b, float maxDepth, const std::string& where)
{
    float deepest = 0.0f;
    ContactGeom c[kSetMaxContacts] = {};
    const int n = Collide(a, b, kSetMaxContacts, c, (int)sizeof(ContactGeom));
    EXPECT_GE(n, 0) << where;
    EXPECT_LE(n, kSetMaxContacts) << where;
    for (int i = 0; i < n; i++) {
        const float* nv = c[i].normal;
        EXPECT_TRUE(finiteVec3(c[i].pos)) << where << " contact " << i;
        EXPECT_NEAR(std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]), 1.0f, 1e-3f) << where << " contact " << i;
        EXPECT_TRUE(std::isfinite(c[i].depth)) << where << " contact " << i;
        EXPECT_GT(c[i].depth, -0.01f) << where << " contact " << i;
        EXPECT_LT(c[i].depth, maxDepth) << where << " contact " << i;
        if (c[i].depth > deepest)
            deepest = c[i].depth;
    }
    return deepest;
}

// The set geom fixture over a wide floor whose inner edges join flat
// neighbours, so only the shapes' own contacts matter.
class ShapeScenarioTest : public SetGeomTest {
protected:
    void SetUp() override
    {
        SetGeomTest::SetUp();
        std::vector<SCollisionTri> floor = setTestFloor(30, 1.0f);
        for (SCollisionTri& t : floor)
            t.surfaceFlags = 0;
        buildLevel(floor, 4);
    }
};
