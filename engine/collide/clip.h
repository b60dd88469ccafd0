// Convex clipping of small point sets, and the contact sets of the moving
// triangle tests.
//
// A plane is a normal (not necessarily unit) and an offset; the kept side is
// dot(normal, x) >= offset. A list of two points is a segment, any other
// count a convex polygon in cyclic order; a point created at a crossing takes
// the normal of the point after it on the outline. An empty list ends a
// multi-plane clip at once. Lists never grow beyond kCollideMaxPoints.
#pragma once

#include "engine/collide/collision_primitives.h"
#include "engine/collide/convex_hull.h"
#include "engine/collide/point_list.h"
#include "engine/collide/separating_axis.h"

void clipPolyPln(SCollidePointList& list, const float* normal, float offset);
// As clipPolyPln; points it creates are marked in the mask when the edge is
// not exposed.
void clipPolyPlnValid(SCollidePointListValid& list, const float* normal, float offset, bool exposed);
// To the prism of the triangle's three edges.
void clipTri(SCollidePointList& list, const SEdgeTri& tri);
void clipTriValid(SCollidePointListValid& list, const SEdgeTri& tri);
void clipRect(SCollidePointList& list, const SBaseRect& rect);
// To the slabs of the two box axes other than k.
void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int k);
// To the prism of a hull face.
void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const uint8_t* indices,
                const SCollisionConvexHull& hull);
// Segment a-b on edge `edge` of the triangle, clipped to the prism of hull
// face `face`; the exposed outputs take the triangle's vertex flags and
// become the edge's exposed flag where an end is cut. 1 when part remains.
int clipChSegment(CVector& a, CVector& b, unsigned int& startExposed, unsigned int& endExposed,
                  const SCollisionTri& tri, int edge, int face, const SCollisionConvexHull& hull);
// The same without flags, with unit normals and a 0.01 allowance.
int clipChSegment(CVector& a, CVector& b, int face, const SCollisionConvexHull& hull);
// Line parameters (0 to 2) where p + t*d crosses the finite cylinder's surface.
int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cylinder, float t[2]);

// Contact sets at the first contact of the moving tests (record filled by
// axisFind; the first triangle already moved to the contact).
void findTriTriContactSet(SCollidePointList& list, const STriTriAS& record, const float* relVel);
void findBoxTriContactSet(SCollidePointList& list, const SBoxTriAS& record, const float* velocity);
