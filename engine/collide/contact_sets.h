// Contact points of segments and intersecting triangles, and the entry and
// exit times of a moving point on a widened tube.
//
// Results go into an SCollidePointList (points with one normal each); every
// function starts the list afresh.
#pragma once

#include "engine/collide/collision_primitives.h"
#include "engine/collide/point_list.h"
#include "engine/collide/separating_axis.h"

void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b);
// Overlap of two parallel segments (zero normals).
void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b);
// Where B's line meets the plane through A spanned by A's direction and c.
void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, const CVector& c);
void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
// Times at which p + t*v lies at distance (tube radius + r) from the tube's
// axis line; false for a too short tube, r < 0 or a motion along the axis.
bool contactTubeLn(const SCollisionTube& tube, float r, const float* p, const float* v, float& t0, float& t1);
