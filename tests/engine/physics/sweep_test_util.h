// Helpers of the sweep-and-prune tests: a fixture with the sweep objects
// ready over a level box, a sweep space, box geoms on bodies, a collide that
// records the reported pairs, the brute-force pair set and a check of the
// endpoint lists.
#pragma once

#include "engine/physics/physics.h"
#include "engine/physics/sweep_objects.h"
#include "engine/physics/sweep_space.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

typedef std::pair<dxGeom*, dxGeom*> GeomPair;

// Orders a pair by address so that sets compare regardless of order.
inline GeomPair sortedPair(dxGeom* a, dxGeom* b) { return a < b ? GeomPair(a, b) : GeomPair(b, a); }

class SweepTest : public PhysicsWorldTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A box geom of the given size in the space at (x, y, z), on a new
    // enabled body unless staticGeom.
    dxGeom* addBox(float x, float y, float z, float sx, float sy, float sz, bool staticGeom = false);
    // Collides the space; returns the pairs reported in order.
    std::vector<GeomPair> collide();
    // Every pair of the space's geoms the broad phase should report: boxes
    // overlap (touching counts), both enabled with collide bits other than
    // exactly 1, bits match both ways, bodies differ and one is awake. Each
    // such geom must hold a sweep slot.
    std::set<GeomPair> bruteForcePairs() const;
    // Checks that each axis list runs from the head to the tail sentinel in
    // (key, rank) order and holds every box in use and the anchors.
    void expectListsConsistent() const;

    dxSweepSpace* space = nullptr;
    SPhysicsContext context;
};
