// The trivial reject of the triangle tests: whether a triangle's bounding
// box overlaps a query's swept bounds. Per axis the separation is the larger
// of (box minimum - triangle maximum) and (triangle minimum - box maximum);
// the boxes overlap when the largest separation is below 0, so boxes that
// merely touch do not.
#pragma once

#include "engine/collide/collision_tri.h"
#include "engine/math/box3d.h"

bool triIntersectBox(const CBoundingBox3D& box, const SCollisionTri& tri);
