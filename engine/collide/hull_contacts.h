// Shared pieces of the convex-hull penetration tests: the tuning values of
// their separating-axis searches and contact choices, the closest-points
// function of two segments, and the hull-against-hull face reporter's point
// list helpers. The contact reporters themselves are CCollisionInfo members
// (collision_info.h); box and hull tests share them.
//
// Normals of the hull tests point from the other shape towards the query's
// hull (the way the hull must move to separate). Nothing here allocates.
#pragma once

#include "engine/collide/convex_hull.h"
#include "engine/math/vector.h"

// Contacts of overlaps deeper than this are reduced to one.
const float kHullDeepThreshold = 10.0500002f;
// A face faces the contact normal when their dot product is below this.
const float kHullParallelFace = -0.995000005f;
// An edge lies in a face when its squared sine with the face normal exceeds this.
const float kHullEdgeInFace = 0.990024984f;
// Squared length at or below which a cross product or segment is degenerate.
const float kHullDegenerateSq = 9.99999975e-05f;
// Penalty of the line-of-centres axis, so a real axis of equal overlap wins.
const float kHullCentreAxisPenalty = 0.00999999978f;
// Segment agreement: |closest distance - depth| must be below base + base * depth.
const float kHullSegmentAgreement = 0.100000001f;
// Depth below which a clipped edge end no longer counts as touching.
const float kHullEdgeEndSlack = -0.00999999978f;
// Starting value of the least overlap of an axis search.
const float kHullNoOverlap = 32767.0f;

// Squared distance between the segments p0 + s*d0 and p1 + t*d1 (s, t in
// [0, 1]), never below 0; s and t are written where the pointers are set.
float sqDistSegmentSegment(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1, float* s,
                           float* t);
// Whether an edge search (findEdgeVert, getEdgeVertPerp) found a vertex.
inline bool hullVertexFound(const SCollisionConvexHull& h, int k) { return k != kHullNoVertex && h.validVertex(k); }

class CCollisionInfo;
struct SCollidePointList;

// The contacts of a hull face clipped against another shape's face, the
// list holding the clipped polygon: nothing (false) below 3 points; for a
// deep overlap one contact at the polygon's mean with the given depth;
// otherwise a contact at every point below the plane planeN.x = planeD, with
// its own depth planeD - planeN.p. All with normal n.
bool reportClippedFace(CCollisionInfo& query, const SCollidePointList& list, const CVector& n, float depth,
                       const CVector& planeN, float planeD);

// The capsule test's axis from hull vertex v to capsule end a (b the other
// end, r the radius; c is not used): false when it does not apply (a too
// close to v, a not the end nearer the hull along the axis, or v on the far
// side of the hull's centre), else the overlap and h's extreme vertex.
bool chVertIntersectSpheres(float& overlap, const CVector& a, const CVector& b, float r, const CVector& c,
                            const CVector* v, int& index, const SCollisionConvexHull& h);
