// CCollide_GJK: overlap and penetration depth of two convex point sets.
//
// The sets are collide meshes seen only through their support function (the
// vertex farthest along a direction). intersect runs the GJK distance
// iteration on the Minkowski difference A - B with Johnson's sub-algorithm
// over a simplex of at most four points; penetrate then grows a polytope
// from the final simplex towards the boundary of A - B (expanding polytope)
// and returns the penetration vector with a witness point on each set.
//
// Everything lives inside the object (about 13 KB, meant for the stack): at
// most 100 polytope vertices, 100 faces and 200 silhouette edges per step;
// running out of any of them ends the expansion with the face at hand. When
// GJK ends on a simplex no polytope can grow from (the origin on a face of
// the seed, as on a symmetry plane of two boxes), penetrate starts again
// from other directions with the origin moved a hair along each, and
// measures the face it finds from the true origin: overlapping sets give
// their penetration whatever the caller's start direction. Every
// loop is bounded, so degenerate or non-finite input ends with a result of
// 0 instead of a hang. One object serves one query at a time; penetrate
// resets the face pool, so the object may be reused.
#pragma once

#include <cstdint>

#include "engine/collide/collide_mesh.h"
#include "engine/math/vector.h"

class CCollide_GJK
{
public:
    static const int kMaxVertices = 100;
    static const int kMaxFaces = 100;
    static const int kMaxSilhouetteEdges = 200;
    // Safety bound on the GJK loop; a converging run needs far fewer steps.
    static const int kMaxIterations = 128;

    struct SEdgeBuffer;

    struct SFaceGJK {
        int32_t vertex[3];     // indices into points, counter-clockwise seen from outside
        float distSq;          // |closest|^2
        float detFace;         // |e1|^2 |e2|^2 - (e1.e2)^2
        float lambda1, lambda2;  // weights of closest along e1, e2, times detFace
        CVector closest;       // point of the face's plane nearest the origin
        int32_t adjEdge[3];    // edge index in the neighbour across edge i
        SFaceGJK* adjFace[3];
        uint8_t valid;         // 1 while the face belongs to the polytope
        SFaceGJK* next;        // heap or free list link

        // Walks from this face across the polytope: faces that see w are
        // removed, the edges where that stops go into the buffer. False when
        // the buffer overflowed.
        bool silhouette(int edge, const CVector& w, SEdgeBuffer& buffer);
    };

    struct SEdgeBuffer {
        struct SEntry {
            SFaceGJK* face;
            int32_t edge;
        };
        SEntry entries[kMaxSilhouetteEdges];
        int32_t count;
        bool overflow;
    };

    float det[16][4];
    float dotProducts[4][4];
    CVector supportA[kMaxVertices];
    CVector supportB[kMaxVertices];
    CVector points[kMaxVertices];
    float squaredLengths[4];
    float maxSquaredLength;
    uint32_t bits;
    uint32_t lastIndex;
    uint32_t lastBit;
    uint32_t allBits;
    float relTolerance;
    float expandTolerance;
    SFaceGJK* heap;
    SFaceGJK* freeFaces;
    SFaceGJK faces[kMaxFaces];
    // Where the origin of A - B is taken to lie: zero, except while
    // penetrate retries a degenerate seed from a point a hair off it.
    CVector originShift;

    CCollide_GJK();

    // 1 when A and B overlap, else 0. v: the starting search direction on
    // entry, the last closest point on exit (zero when overlapping).
    int intersect(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    // 1 with v = the penetration vector (the point of the boundary of A - B
    // nearest the origin), pa on A and pb on B with pa - pb = v; 0 when the
    // sets do not overlap or the expansion cannot start. v is also the
    // starting search direction on entry.
    int penetrate(float* v, float* pa, float* pb, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);

    // Steps, public for tests.
    int calcSupportPointsFromAxis(const float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    void calcDeterminants();
    int calcAxisAndSimplex(float* v);
    void getAxis(float* v, uint32_t s);
    SFaceGJK* addFace(int i0, int i1, int i2, float lower, float upper);
    int expandLineToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    int expandTriangleToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);

private:
    bool validSubset(uint32_t s) const;
    void resetFacePool();
    // New polytope vertex slot: support of A along dir, of B against it.
    void supportDifference(int slot, const CVector& dir, const SCollisionCollideMesh* a,
                           const SCollisionCollideMesh* b);
    void copyVertex(int to, int from);
    // The finishing face's vector and witness points, measured from the
    // true origin.
    int finish(const SFaceGJK* f, float* v, float* pa, float* pb) const;
    // GJK from v, then the seed tetrahedron's four faces (linked, queued):
    // 1 ready, 0 degenerate (no polytope grows from this simplex), -1 apart.
    int seedPolytope(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b, SFaceGJK** seed);
    // Grows the seeded polytope to the boundary: 1 with the result, 0 when
    // the polytope cannot grow (an empty silhouette).
    int expand(float* v, float* pa, float* pb, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
};

// Whether the origin lies strictly inside the tetrahedron p0 p1 p2 p3.
bool isOriginContained(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3);
