// Helpers of the set geom tests: the physics manager started with the
// program's level-set code over a test level tree (a flat floor of square
// cells at y = 0, two triangles each, facing up) walked by the world's own
// tree walks, the tree standing as the level's set root; and shapes on
// bodies. The room-part flags handed to the world are recorded.
#pragma once

#include "engine/physics/set_geom.h"
#include "engine/physics/sweep_space.h"
#include "tests/engine/physics/physics_manager_fixture.h"
#include "tests/support/bvt_builder.h"

#include <memory>
#include <vector>

// A floor of cells x cells squares of side `cell` centred on the origin at
// height y, its triangles facing +y.
std::vector<SCollisionTri> setTestFloor(int cells, float cell, float y = 0.0f);

class SetGeomTest : public PhysicsManagerTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Rebuilds the level tree from the triangles (leaves of leafSize).
    void buildLevel(const std::vector<SCollisionTri>& tris, int leafSize);
    // Whether the set root answers the tree (false: no level is loaded).
    bool hasLevel() const { return levelLoaded; }
    CBoundingVolumeNode* levelRoot() { return tree.root(); }
    // A geom of the class (sphere radius 0.5, box 1 x 1 x 1, capsule and
    // cylinder radius 0.5 length 1, convex cube of side 1) in the main
    // space on a new enabled body at (x, y, z).
    dxGeom* addShape(int geomClass, float x, float y, float z);
    // Puts the geom's body at `to`, having been at `from` before the step.
    static void moveBody(dxGeom* g, const CVector& from, const CVector& to);
    // Collide(g, set) into contacts (room for kSetMaxContacts).
    int collideWithSet(dxGeom* g);

    bvt_test::STestTree tree;
    std::unique_ptr<bvt_test::STreeScope> scope;
    // The room-part flags handed to the set walks, in order.
    std::vector<int32_t> setFlagsSeen;
    bool levelLoaded = false;
    SSweepSetCollisionHooks savedSweepHooks;
    dxGeom* set = nullptr;
    ContactGeom contacts[kSetMaxContacts];
};
