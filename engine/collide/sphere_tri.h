// Edge helpers of the one-sided triangle tests: the inward edge planes of a
// triangle and the rule that gives a contact on a shared inner edge to
// exactly one of the two triangles that share it.
//
// The sphere tests themselves are members of CCollisionInfo (sphere_tri.cpp);
// the capsule and box tests use these helpers too. Edge k runs from Pk to
// P(k+1 mod 3); a point of the triangle is P0 + s*(P1 - P0) + t*(P2 - P0).
#pragma once

#include "engine/collide/collision_tri.h"

// Length of edge 0 (P0-P1), 1 (P1-P2) or 2 (P2-P0); writes n x (unit edge),
// the in-plane unit normal of the edge pointing into the triangle (zero for
// a zero-length edge), into a, b, c.
float calcEdgePlane0(float* a, float* b, float* c, const SCollisionTri& tri);
float calcEdgePlane1(float* a, float* b, float* c, const SCollisionTri& tri);
float calcEdgePlane2(float* a, float* b, float* c, const SCollisionTri& tri);
// The function above for edge k (0 to 2), into a vector.
float calcEdgePlane(int k, CVector& inward, const SCollisionTri& tri);

// True when a contact at (s, t) lies on an inner edge (its exposed bit
// clear) and, by the lexicographic order of the edge's two vertices, the
// neighbour that shares the edge reports it instead. Exposed vertices of the
// edge always keep their contacts.
bool isTriEdgeIgnored(const SCollisionTri& tri, float s, float t);
