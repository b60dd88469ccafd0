// SGeomInfo: one collision shape of a body, described rather than built.
//
// A description holds a shape type, its centre and local axes in the body
// frame and the full extents of the box fitted to it; convex hulls also
// point at a triangle mesh they do not own (the model's data). Descriptions
// come from a model's named collision parts (analyzePartName, then
// analyzeMesh) or from physics definition files (loadBinary, 72 bytes
// little-endian). createGeom turns one into a geom; getMass gives the
// shape's mass at its offset and rotation. Mesh and size problems are
// reported in a caller's error buffer of kGeomInfoErrorSize characters.
// Main thread only.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

#include <cstdint>

class CInStream;
struct Mass;
struct dxGeom;
struct dxSpace;

// Room every error buffer handed to these functions must have.
const int kGeomInfoErrorSize = 512;
// Bytes of one description in a binary stream.
const int kGeomInfoBinarySize = 72;
// Every primitive is made this much larger than fitted.
const float kGeomInfoGrowth = 0.025f;
// Fitted extents are raised to this; created sizes must lie in
// [kGeomInfoMinSize, kGeomInfoMaxSize].
const float kGeomInfoMinSize = 0.5f;
const float kGeomInfoMaxSize = 99999.8984f;

enum EGeomType {
    eGeomType_None = 0,
    eGeomType_Box = 1,
    eGeomType_Sphere = 2,
    eGeomType_Capsule = 3,
    eGeomType_Cylinder = 4,
    eGeomType_CollisionParts = 5,  // one geom per suitably named collision part
    eGeomType_Convex = 6,
};

struct SGeomInfo {
    int32_t type;             // EGeomType
    CVector offset;           // centre in the body frame
    CVector size;             // full extents along the local axes
    CMatrix rotation;         // columns: the local axes in the body frame
    int32_t groundType;
    int32_t material;         // EGeomMaterial
    int32_t vertexCount;      // convex hulls only; not owned
    const float* vertices;
    int32_t triangleCount;
    const unsigned short* triangles;

    void setDefaults();
    // Type and material from a collision part name; false (nothing changed)
    // when the name has no shape suffix.
    bool analyzePartName(const char* name);
    // Fits the mesh to the type already set; vertStride is the byte distance
    // between vertices.
    bool analyzeMesh(const float* verts, int vertCount, int vertStride, const unsigned short* tris, int triCount,
                     char* err);
    dxGeom* createGeom(dxSpace* space, int categoryBits, int collideBits, char* err) const;
    // Gives g a transform attribute at offset with rotation.
    void createTransform(dxGeom* g) const;
    void getMass(Mass* m, float density) const;
    // Reads the 72-byte stored form; false on a short read (the fields read
    // so far are kept).
    bool loadBinary(CInStream& in);
};

// True when the triangles enclose a positive volume (outward winding) and
// every vertex lies within tolerance inside every triangle's plane;
// otherwise err says which test failed (and names the offending vertex).
bool validConvexHull(const float* verts, int vertCount, const unsigned short* tris, int triCount, char* err);

// The 3x4 physics rotation (rows of four, fourth column 0) of a matrix,
// and the matrix of a 3x4 rotation.
void geomInfoRotation3x4(const CMatrix& m, float* R);
CMatrix geomInfoMatrixFrom3x4(const float* R);
// Copies text into a caller's error buffer (kGeomInfoErrorSize); null is
// allowed.
void geomInfoSetError(char* err, const char* text);
