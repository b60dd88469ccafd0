// CConvexPolyhedron: a winged-edge model kept convex, cut by planes and clip
// volumes and grown by points.
//
// Faces stay convex and planar with outward unit normals. Every operation that
// can empty the polyhedron returns false when nothing is left, and then leaves
// the model empty; callers treat that as "not visible". Degenerate faces made
// by cutting or growing are removed rather than reported. A vertex within
// 0.01 + 0.001 |d| of a cutting plane counts as on it, so faces are planar and
// convex to about that tolerance. Records come from the shared winged-edge
// pools; main thread only.
#pragma once

#include "engine/math/winged_edge.h"

class CClipVolume;

class CConvexPolyhedron : public CWingedEdgeModel
{
public:
    // Planes queued at most at once by intersectHalfSpaces.
    static constexpr int kMaxQueuedPlanes = 32;

    CConvexPolyhedron() = default;
    CConvexPolyhedron(const CConvexPolyhedron& o) = default;
    CConvexPolyhedron& operator=(const CConvexPolyhedron& o) = default;

    // Keeps the part with n . p <= d.
    bool intersectHalfSpace(const CVector& n, float d);
    // All of them, in order.
    bool intersectHalfSpaces(int count, const CVector* normals, const float* distances);
    // Every slab of the volume.
    bool intersectClipVolume(const CClipVolume& v);
    // Grows to the convex hull of itself and p; points inside or within 0.2
    // of the surface change nothing.
    void addPoint(const CVector& p);

private:
    bool classifyForPlane(const CVector& n, float d, bool* anyOutside, bool* anyInside);
    void trimFace(SFace* f);
    void removeFaceEdges(SFace* f);
    void buildCaps();
    void makeCapFace(SEdge** edges, int count);
    void mergeIntoFace(SFace* f);
    void fanToPoint(SFace* f, const CVector& p);
};
