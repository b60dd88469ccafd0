// The convex geom (class 4): a closed convex hull built from a triangle
// mesh, its mass from exact volume integration, and its colliders.
//
// The build merges coplanar triangles into polygon faces (at most 16
// vertices each, ended by 255 when fewer), keeps one edge per distinct
// direction and finds an interior centre with the radius of the largest
// sphere about it inside every face plane. Input beyond the build's fixed
// tables (255 vertices, 36 face planes, 28 outline edges per face, 48 edge
// directions, 16 edges per direction) or with indices outside the vertex
// array stops the program with a fatal report; zero-area triangles add no
// face. The geom owns two MEM2 blocks: the local vertices, and the world
// vertices followed by the faces and the edges. World data is valid after
// computeAABB. The colliders run the collision library's hull tests on a
// scratch query with 12 result slots and write at most 12 contacts, normals
// from the other geom towards the hull. Main thread only.
#pragma once

#include "engine/collide/convex_hull.h"
#include "engine/math/vector.h"
#include "engine/physics/geom.h"

struct Mass;
class CCollisionInfo;
struct SCollisionResult;

// Fixed tables of the build (the limits a hull must respect).
const int kConvexMaxVertices = 255;
const int kConvexMaxFaces = 36;
const int kConvexMaxOutlineEdges = 28;
const int kConvexMaxEdgeClasses = 48;
const int kConvexMaxEdgesPerClass = 16;
// Contacts one convex collision can give (the query's result list).
const int kConvexMaxContacts = 12;
// Room the build's warning text may use in the caller's buffer.
const int kConvexErrorTextSize = 256;

struct dxConvex : dxGeom {
    CVector center;          // interior point, geom frame
    CVector worldCenter;     // center in world space (computeAABB)
    float minDistOut;        // radius of the sphere about center inside the hull
    CVector* localVertices;  // owned block
    CVector* worldVertices;  // owned block, also holding faces and edges
    int vertexCount;
    SCollisionConvexHull::FaceIndices* faces;
    int faceCount;
    SCollisionConvexHull::SEdge* edges;
    int edgeCount;

    explicit dxConvex(dxSpace* space);
    ~dxConvex() override;
    void computeAABB() override;
    // The same with an explicit rotation (rows of four) and position.
    void computeAABB(const float* R, const float* pos);
    // Builds (or rebuilds) the hull. err (kConvexErrorTextSize chars) and
    // failed may be null; they are only written when a warning is found.
    void setParams(const float* vertices, int vertexCount, const unsigned short* triangles, int triangleCount,
                   char* err, bool* failed);

private:
    void freeBlocks();
};

// Installs the class: its colliders in the table, the cylinder's prism
// creator and the collision query's access to convex geoms. Idempotent;
// runs at start-up and from CreateConvex.
void initConvexClass();

dxGeom* CreateConvex(dxSpace* space, const float* vertices, int vertexCount, const unsigned short* triangles,
                     int triangleCount, char* err, bool* failed);
// World-space (after computeAABB) or local data; the geom's own arrays.
void GeomConvexGetParams(dxGeom* g, CVector** vertices, int* vertexCount,
                         const SCollisionConvexHull::FaceIndices** faces, int* faceCount,
                         const SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* centre);
void GeomConvexGetParamsLocal(dxGeom* g, CVector** vertices, int* vertexCount,
                              const SCollisionConvexHull::FaceIndices** faces, int* faceCount,
                              const SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* centre);
float GeomConvexMinDistOut(dxGeom* g);

// Mass of a closed, outward-wound triangle mesh: density 1, a density, or a
// total mass. The centre of mass stays where the mesh puts it; the inertia
// is about that centre.
void massUniformDensityConvex(Mass* m, const float* vertices, int vertexCount, const unsigned short* triangles,
                              int triangleCount);
void MassSetConvex(Mass* m, float density, const float* vertices, int vertexCount, const unsigned short* triangles,
                   int triangleCount);
void MassSetConvexTotal(Mass* m, float total, const float* vertices, int vertexCount,
                        const unsigned short* triangles, int triangleCount);

// Prepares a query as this geom's hull with the caller's list of 12
// results (purpose physics contacts, every actor ignored); returns 1.
int setupInfoConvex(CCollisionInfo* info, SCollisionResult* results, dxGeom* geom);
// Copies the query's results (at most 12) into contacts; results whose
// auxFlag is clear are skipped. Returns the number written.
int processContactList(CCollisionInfo* info, dxGeom* o1, dxGeom* o2, ContactGeom* contacts, int skip, int flag);

int CollideConvexSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideConvexPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideConvexBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideConvexCylinder(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideConvexCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideConvexConvex(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
