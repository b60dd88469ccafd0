// CClipVolume: a convex region given as up to 16 slabs.
//
// A slab is a unit normal with a minimum and a maximum distance; the volume is
// every point p with min <= normal . p <= max for every slab. The empty volume
// has one slab whose minimum lies above its maximum, so nothing is inside.
// Plain data of the maths library: convex polyhedra clip against it, and
// the renderer builds its views' volumes with it.
#pragma once

#include "engine/math/vector.h"

class CBoundingBox3D;

class CConvexPolyhedron;

struct SClipSlab
{
    CVector normal;
    float min;
    float max;
};

class CClipVolume
{
public:
    static constexpr int kMaxSlabs = 16;

    int count;
    SClipSlab slabs[kMaxSlabs];

    CClipVolume() : count(0) {}

    // One inverted slab: nothing is inside.
    void setEmpty();
    // The slabs of the polyhedron's faces, most orthogonal and thinnest first,
    // at most 16; false (and empty) for a polyhedron without faces or with a
    // face direction of no thickness.
    bool setup(const CConvexPolyhedron& poly);
    // Three axis slabs of the box; an inverted box gives the empty volume.
    void setToBox(const CBoundingBox3D& box);
    // -1 wholly outside (touching counts as outside unless
    // touchingIsInside), 1 wholly inside, 0 crossing.
    int classifyBox(const CBoundingBox3D& box, bool touchingIsInside = false) const;
};
