// SCollisionConvexHull: the convex hull member of a collision query.
//
// The hull points at the physics geom's vertex, face and edge arrays (owned
// by the geom) unless instanceConvexHull has made a local copy of the
// vertices (ownsVertices). Faces list up to 16 vertex indices in order
// counter-clockwise about the outward normal, ended by 255 when fewer. The
// face planes are computed on demand into an owned array. Indices that do
// not name a vertex of the hull are skipped, never followed.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

const int kHullMaxFaceVerts = 16;
const uint8_t kHullNoVertex = 255;

struct SCollisionConvexHull {
    struct SFace {
        float normal[3];
        float d;
        int32_t vertexCount;

        CVector getNormal() const { return CVector(normal[0], normal[1], normal[2]); }
        // 1 when p lies on this face (within 0.01 of its plane and inside its
        // edges grown by 0.01), else 0.
        int containsPointCH(const CVector& p, const uint8_t* indices, const CVector* vertices) const;
    };
    // Two vertex indices packed in 16 bits: high byte first, low byte second.
    struct SEdge {
        uint16_t verts;
        int first() const { return verts >> 8; }
        int second() const { return verts & 0xFF; }
    };
    typedef uint8_t FaceIndices[kHullMaxFaceVerts];

    int32_t vertexCount;
    int32_t edgeCount;
    int32_t faceCount;
    mutable int32_t planeCapacity;
    CVector centre;
    CVector* vertices;
    mutable SFace* planes;
    const SEdge* edges;
    const FaceIndices* faceVerts;
    bool ownsVertices;
    mutable bool planesValid;

    void constructorConvexHull();
    // Frees the planes and any owned vertex copy.
    void destructorConvexHull();
    void setupConvexHull(const CVector& c, CVector* verts, int nVerts, const FaceIndices* faces, int nFaces,
                         const SEdge* edgeList, int nEdges);
    // Computes the face planes from the vertices (Newell sum of each face).
    void setupConvexHullFaces() const;
    // Local copy of src in the frame (position, rotation).
    void instanceConvexHull(const SCollisionConvexHull& src, const CVector& position, const CMatrix& rotation);
    // Field-for-field copy; owned vertices and computed planes are duplicated.
    void copyConvexHull(const SCollisionConvexHull& src);
    void calcBoundingBox(CBoundingBox3D& box) const;
    // 1 outside a face plane by more than the tolerance, 0 on the surface, -1 inside.
    int containsPointCH(const CVector& p) const;
    int faceHasVert(int face, int vertex) const;
    float computeIntervalMinVert(float x, float y, float z, int* index) const;
    float computeIntervalMaxVert(float x, float y, float z, int* index) const;
    // The vertex at the other end of an edge of `vertex` parallel (or
    // antiparallel) to the direction, or 255.
    int findEdgeVert(int vertex, const SEdge& edge) const;
    int findEdgeVert(int vertex, const CVector& dir) const;
    // The edge of `vertex` most square to dir: its other vertex, and the
    // squared sine in best.
    int getEdgeVertPerp(int vertex, const CVector& dir, float* best) const;
    // The face whose normal is most opposed to dir.
    int mostParallelFace(const CVector& dir, float* dot, CVector* normal) const;

    // Frees an owned vertex copy and takes src's counts and shared arrays.
    void adoptTopology(const SCollisionConvexHull& src);
    void allocOwnVertices();
    // Makes room for a plane per face.
    void reservePlanes() const;

    // Number of vertex indices of a face (up to the first 255, at most 16).
    int faceVertexCount(int face) const;
    bool validVertex(int v) const { return v >= 0 && v < vertexCount && vertices; }
    // Calls fn(other) for every face edge from `vertex` to a valid `other`,
    // face by face; stops early when fn returns true.
    template <typename Fn>
    void forEachEdgeOfVertex(int vertex, Fn fn) const
    {
        for (int f = 0; f < faceCount; f++) {
            const int n = faceVertexCount(f);
            for (int i = 0; i < n; i++) {
                const int a = faceVerts[f][i];
                const int b = faceVerts[f][(i + 1) % n];
                if ((a != vertex && b != vertex) || !validVertex(a) || !validVertex(b))
                    continue;
                if (fn(a == vertex ? b : a))
                    return;
            }
        }
    }
};
