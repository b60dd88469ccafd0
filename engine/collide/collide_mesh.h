// SCollisionCollideMesh: the collide-mesh member of a collision query.
//
// A small triangle mesh (every mesh this program builds is an oriented box
// of 12 triangles) that is static, moves linearly by meshMotion, or rotates
// (end records with per-vertex displacements, filled by whoever builds such
// a mesh). The header lives in the query's union; the two triangle arrays
// are owned by the member and freed by reset. faceCount triangles are in
// use out of faceCapacity allocated; copies always carry exactly the
// source's triangles.
#pragma once

#include <cstdint>

#include "engine/collide/collision_tri.h"
#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

enum ECollideMeshKind {
    eCollideMesh_Unset = -1,
    eCollideMesh_Static = 0,
    eCollideMesh_Linear = 1,
    eCollideMesh_Rotation = 2,
};

struct SCollisionCollideMesh {
    // One triangle at time 0: the triangle, its edges P1-P0, P2-P1, P0-P2 as
    // rows of four floats (the fourth unused), and its bounds.
    struct SFaceStart {
        SCollisionTri tri;
        float edge[3][4];
        CBoundingBox3D bounds;
    };
    // One triangle at the end of a rotation, with its displacements.
    struct SFaceEnd {
        SCollisionTri tri;
        float edge[3][4];
        CVector vertexDisp[3];
        CVector commonDisp;
    };
    // Vertices and index triples a mesh is built from.
    struct SMeshSetup {
        const CVector* vertices;
        int vertexCount;
        const uint16_t (*indices)[3];
        int triangleCount;
        CVector inlineVerts[8];

        // The box's 8 corners in corner order and the 12 triangles of kBoxTri.
        explicit SMeshSetup(const CBoundingBox3D& box);
    };

    int32_t meshKind;
    CVector meshMotion;
    CVector centroid;
    CVector rotationData;
    int32_t faceCount;
    SFaceStart* faces;
    SFaceEnd* faceEnds;
    int32_t faceCapacity;

    void constructor();
    void reset();
    // Makes room for count triangles (with end records when asked); existing
    // arrays are kept when they are large enough and of the right kind.
    void resize(int count, bool withEnds);
    void copy(const SCollisionCollideMesh& src);
    // Triangles of the set-up, transformed by xform (p R + t).
    void initStart(const SMeshSetup& setup, const CXForm& xform);
    void instance(const SCollisionCollideMesh& src, const CVector& position, const CMatrix& rotation);
    void calcAABBLinear(CBoundingBox3D& box, int i, float t) const;
    void calcAABBRotate(CBoundingBox3D& box, int i, float t) const;
    // Union of the triangles' boxes at time t (-1: static); each triangle
    // keeps its own box. An unknown kind is fatal.
    void calcBoundingBox(CBoundingBox3D& box, float t);
    void getSupportPoint(CVector* out, const CVector* dir) const;
    void interpolateTri(SCollisionTri& out, int i, float t, bool perVertex) const;
    void backInterpolateTri(SCollisionTri& out, int i, float t, bool perVertex) const;
};

// The 12 triangles of a box over its corners.
extern const uint16_t kBoxTri[12][3];
