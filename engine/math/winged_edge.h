// CWingedEdgeModel: a polyhedron held as faces, edges and vertices with full
// adjacency.
//
// Every record comes from three fixed pools shared by the whole program (512
// faces, 512 vertices, 2048 edges); running out is fatal, so owners reset or
// destroy their models as soon as they are done. The pools are linked on the
// construction of the first model. Each face is a circular doubly linked ring
// of edges wound counter-clockwise seen from outside (its Newell normal points
// out of the solid); an edge starts at its vertex and ends at the next edge's
// vertex; its twin is the opposite edge of the neighbouring face. New faces
// and vertices go to the front of the model's lists. Main thread only: the
// pools have no lock.
#pragma once

#include "engine/math/box3d.h"
#include "engine/math/vector.h"

class CWingedEdgeModel
{
public:
    static constexpr int kMaxFaces = 512;
    static constexpr int kMaxVerts = 512;
    static constexpr int kMaxEdges = 2048;

    // Side codes while cutting; face codes while growing.
    enum
    {
        kCodeOnPlane = 0,
        kCodeOutside = 1,
        kCodeInside = 2,
        kCodeKept = 4,
        kCodeVisible = 1,
        kCodeHidden = 2,
        kCodeNew = 3,
    };

    struct SFace;
    struct SEdge;

    struct SVert
    {
        CVector pos;
        SVert* next; // in the model's list or the free list
        int code;    // side code or mark
        float dist;  // signed distance to the current cutting plane
        SVert* copy; // while copying a model
    };

    struct SEdge
    {
        SFace* face;
        SEdge* next; // around the face (or in the free list)
        SEdge* prev;
        SEdge* twin; // opposite edge of the neighbouring face, or null
        SVert* vert; // start vertex
        int code;
        SEdge* copy; // while copying a model

        SVert* endVert() const { return next->vert; }
        // Unlinks the edge from its ring and twin and frees it.
        void deleteMe();
    };

    struct SFace
    {
        SEdge* firstEdge; // null for an empty face
        CVector normal;   // outward; n . p = d on the face
        float d;
        float area;
        SFace* next; // in the model's list or the free list
        int code;
        SFace* copy; // while copying a model

        // Appends a new edge at the end of the ring (its vertex unset).
        SEdge* addEdge();
        // Deletes a two-edge face's edges and joins their twins.
        bool deleteIfOnlyTwoEdges();
        // Newell normal, area and plane through the centroid; false for a
        // face with fewer than three edges or almost no area.
        bool computePlane();
        int edgeCount() const;
    };

    SFace* firstFace;
    SVert* firstVert;

    CWingedEdgeModel();
    CWingedEdgeModel(const CWingedEdgeModel& o);
    ~CWingedEdgeModel();
    CWingedEdgeModel& operator=(const CWingedEdgeModel& o);

    // Returns every record to the pools; the model becomes empty.
    void reset();
    bool isEmpty() const { return firstFace == nullptr; }

    SVert* allocVert();
    SFace* allocFace();
    static SEdge* allocEdge();
    static void freeEdge(SEdge* e);

    // Six quadrilaterals from eight corners numbered as CBoundingBox3D::corner.
    void setToBox(const CBoundingBox3D& box);
    void setToBox(const CVector* corners);
    // p[4] the apex, p[0] to p[3] the base.
    void setToPyramidFrustum(const CVector* p);

    void findEdgeTwins();
    // Merges e's face into the face of e's twin, dropping e and its twin.
    void deleteEdgeAndMergeFaces(SEdge* e);
    void deleteEmptyFacesAndIsolatedVertices();
    void deleteDegenerateFaces();

    int faceCount() const;
    int vertCount() const;
    int edgeCount() const;

    // Pool diagnostics: records still free.
    static int freeFaceCount();
    static int freeVertCount();
    static int freeEdgeCount();

protected:
    void freeFace(SFace* f); // f must already be unlinked from the model
    void freeVert(SVert* v);
    // Faces listed as consecutive runs of point indices, sizes[i] per face.
    void buildFaces(const CVector* points, int pointCount, const int* indices, const int* sizes,
                    int count);

private:
    static void linkPools();
};
