// Squared distances between segments, points and triangles, with the
// parameters of the closest points.
//
// Segments are a start point and a direction (parameter 0 at the start, 1 at
// the end); triangle points are P0 + s*(P1 - P0) + t*(P2 - P0). All inputs
// are raw float triples. A clamped parameter is exactly 0 or 1, so callers
// may compare them exactly. Degenerate triangles give -kCollideFloatMax,
// which every caller treats as "no contact". Output pointers may be null.
#pragma once

#include "engine/collide/collision_tri.h"

// Segment (p, d) to point x; u the segment parameter.
float dt2SGPT(const float* p, const float* d, const float* x, float* u);
// Segment (pA, dA) to segment (pB, dB); u on A, w on B. Parallel segments
// take the first of a fixed list of candidate pairs among equal distances.
float dt2SGSG(const float* pA, const float* dA, const float* pB, const float* dB, float* u, float* w);
// Triangle to point; s and t are left unset for a degenerate triangle.
float dt2TRPT(const SCollisionTri& tri, const float* x, float* s, float* t);
// Triangle to segment (p, d); the triangle point's (s, t) and segment parameter u.
float dt2TRSG(const SCollisionTri& tri, const float* p, const float* d, float* s, float* t, float* u);
