// Geometric routines shared by the physics colliders: the sphere pair
// contact, closest points of lines, segments and a segment and a box, the
// segment-segment squared distance, a line against a sphere, and the
// clipping of a segment to a box. Points are raw float triples; rotations
// are the core's 3x4 matrices whose columns are the local axes. Nothing here
// allocates or keeps state.
#pragma once

#include "engine/math/vector.h"
#include "engine/physics/contact.h"

// Contact of two spheres: 1 with position, normal (from sphere 2 towards
// sphere 1) and depth when they touch, else 0. Coincident centres give the
// normal (1, 0, 0).
int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c);
// Parameters of the closest points of the lines pa + alpha ua and
// pb + beta ub (unit directions); both 0 for nearly parallel lines.
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta);
// Closest points of the segments a1-a2 and b1-b2.
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float cp1[3],
                              float cp2[3]);
// Closest point of segment p1-p2 to the box (centre c, rotation R, full
// sides side) and the nearest box point.
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float lret[3], float bret[3]);
// Squared distance of segments p0-p1 and q0-q1; s and t (either may be null)
// take the parameters of the closest points, both in [0, 1].
float ClosestSegSeg(const float* p0, const float* p1, const float* q0, const float* q1, float* s, float* t);
// Parameters (ascending for a positive |d|^2) where the line p + t d meets
// the sphere of centre c and radius r; returns how many (0, 1 or 2).
int ClipLineCircle(const float* p, const float* d, const float* c, float r, float t[2]);
// Clips the box-relative segment a-b to the slab |x . axis| <= h (axis read
// with a stride of 4 floats, a column of a 3x4 rotation). 0 when all of it
// lies beyond one plane, else 2.
int clipSegToBoxAxis(CVector& a, CVector& b, const float* axis, float h);
// Clips segment a-b to a box; 0 (a and b unchanged) when it misses, else 1
// with the clipped ends written back.
int clipSegToBox(CVector& a, CVector& b, const CVector& centre, const float* R, const CVector& halfSides);
