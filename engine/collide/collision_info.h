// CCollisionInfo: the one query object of the collision library.
//
// A caller fills it with exactly one primitive (set-up functions or the type
// and member written directly), optional motion, filters, a purpose and a
// result list, then hands it to tests. Every test writes its hits into the
// result list and, for swept primitives, lowers earliestT, so that later
// tests only look for earlier hits; the last recorded result of a
// single-result query is the earliest hit. The physics uses the same object
// (SCollisionInfoODE) with a caller-owned result list and createResult.
//
// Ownership: a result list installed with setResultList stays the caller's;
// the query frees only a list it allocated itself (operator=, instance) and
// the storage of a collide-mesh or convex-hull member. setDefaults releases
// both and makes the query reusable; the destructor does the same. A type
// value above 24 behaves as type 0 everywhere. Main thread only.
#pragma once

#include <cstdint>

#include "engine/collide/collide_constants.h"
#include "engine/collide/collide_mesh.h"
#include "engine/collide/collision_primitives.h"
#include "engine/collide/collision_result.h"
#include "engine/collide/collision_tri.h"
#include "engine/collide/convex_hull.h"
#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

class CActor;
class CBoundingVolumeNode;
class CBoundingVolumeTree;
class CCollisionMesh;
struct dxGeom;
struct SEdgeTri;
struct SAxisResult;
struct SCollidePointList;

enum ECollisionPrimitiveType : int32_t {
    eCollisionPrimitive_None = 0,
    eCollisionPrimitive_Ray = 1,
    eCollisionPrimitive_Sphere = 2,
    eCollisionPrimitive_MovingSphere = 3,
    eCollisionPrimitive_Particle = 4,
    eCollisionPrimitive_SphereGather = 5,
    eCollisionPrimitive_SpareMovingCylinder = 6,
    eCollisionPrimitive_MovingCylinder = 7,
    eCollisionPrimitive_MovingCapsule = 8,
    eCollisionPrimitive_AITree = 9,
    eCollisionPrimitive_Mesh = 10,
    eCollisionPrimitive_MovingMesh = 11,
    eCollisionPrimitive_MovingMeshB = 12,
    eCollisionPrimitive_PhysicsBox = 13,
    eCollisionPrimitive_PhysicsSphere = 14,
    eCollisionPrimitive_Capsule = 15,
    eCollisionPrimitive_Cylinder = 16,
    eCollisionPrimitive_PhysicsMesh = 17,
    eCollisionPrimitive_MovingBox = 18,
    eCollisionPrimitive_MovingSphereB = 19,
    eCollisionPrimitive_SpareCapsule = 20,
    eCollisionPrimitive_SpareCylinder = 21,
    eCollisionPrimitive_SpareMesh = 22,
    eCollisionPrimitive_ConvexHull = 23,
    eCollisionPrimitive_MovingMeshC = 24,
    eCollisionPrimitive_Count = 25,
};

// Query purposes named by the collision library; the others belong to callers.
enum ECollisionPurpose {
    eCollisionPurpose_General = 0,
    eCollisionPurpose_Camera = 4,
    eCollisionPurpose_Placement = 8,
    eCollisionPurpose_PhysicsContacts = 10,
    eCollisionPurpose_PhysicsTunnelling = 11,
    eCollisionPurpose_NavigationGrid = 15,
};

// An interval of the particle path, (start, end).
struct SInterval {
    float start;
    float end;
};
// Room the interval operations keep; a clip that would need more merges
// its last pieces (keeping more of the path, never less).
const int kMaxIntervals = 5;

class CCollisionInfo
{
public:
    // Type sets: the collide-mesh member, the convex-hull member, and the
    // types whose motion block instance() transforms.
    static const uint32_t meshType = 0x1421C00;
    static const uint32_t convexHullType = 0x800000;
    static const uint32_t movingType = 0x14419C8;
    static const float kLengthTolSq;
    static const float kNearTolSq;
    static const float kTimeOverlapRange;
    static const uint16_t kTri[3];

    union UPrimitive {
        SCollisionRay ray;
        SCollisionSphere sphere;
        SCollisionParticle particle;
        SCollisionTube tube;
        SCollisionCapsule capsule;
        SCollisionCylinder cylinder;
        SCollisionBox box;
        SCollisionCollideMesh mesh;
        SCollisionConvexHull hull;
        UPrimitive() {}
    };

    ECollisionPrimitiveType type;
    CBoundingBox3D bounds;         // the primitive over its motion up to earliestT
    UPrimitive prim;
    bool hasMotionHint;
    float motionLength;
    float invMotionLength;
    float motionLengthSq;
    CVector motion;                // displacement over the query's time 0 to 1
    CVector motionDir;
    SCollisionResult* results;
    int32_t resultCount;
    int32_t resultCapacity;
    bool keepAllResults;
    SCollisionContext context;     // copied into each result
    bool ownsResults;
    int32_t purpose;
    int32_t ignoreRoomPartFlags;   // -1: the purpose's default
    CActor* sourceActor;
    bool cullBackFaces;
    bool stopAtFirstHit;
    bool skipWorld;
    bool testWater;
    bool ignoreBreakableParts;
    float floorSlopeLimitSq;
    SCollisionTri* gatherTris;     // type 5 only
    int32_t gatherCapacity;
    int32_t gatherCount;
    uint32_t walkScratch[4];
    float minHitTime;
    const CBoundingVolumeTree* aiTree;  // type 9 only
    float earliestT;
    float sweepHitT;
    SCollisionResult singleResult;
    const SCollisionTri* currentTri;
    bool constructed;
    int32_t ignoredActorCount;
    CActor* ignoredActors[kCollideMaxIgnoredActors];
    char ignoredActorTypes[kCollideIgnoredTypesLength];

    CCollisionInfo();
    ~CCollisionInfo();
    CCollisionInfo(const CCollisionInfo&) = delete;
    // Copies everything, the member and the results included.
    CCollisionInfo& operator=(const CCollisionInfo& other);

    // Construction in place (scratch memory): the state after construction.
    void constructor();
    // Restores every default and releases what the query owns.
    void setDefaults();
    void resetIntersectionResults();
    // Everything but the member and the result list.
    void copyCommon(const CCollisionInfo& other);

    // The type with values above 24 taken as 0.
    int effectiveType() const { return (uint32_t)type > 24u ? 0 : (int)type; }
    static bool typeInSet(int t, uint32_t set) { return t >= 0 && t <= 24 && (set & (1u << t)) != 0; }

    // Set-up.
    void setupRay(const CVector& start, const CVector& end);
    void setupSphereODE(const float* centre, float radius);
    void setupMovingSphere(const CVector& centre, float radius, const CVector& motion);
    void setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration, float T);
    void setupCapsule(const CVector& a, const CVector& b, float radius);
    void setupCapsule(const CVector& a, const CVector& b, float radius, const CVector& motion);
    void setupCapsuleODE(const float* position, const float* rotation, float length, float radius);
    void setupCylinder(const CVector& a, const CVector& b, float radius);
    void setupCylinder(const CVector& a, const CVector& b, float radius, const CVector& motion);
    void setupCylinderODE(const float* position, const float* rotation, float length, float radius);
    void setupOrientedBox(const CBoundingBox3D& box, const CVector& position, const CMatrix& rotation,
                          const CVector& motion);
    void setupBoxODE(const float* position, const float* rotation, const float* lengths);
    void setupBoxHintODE(const float* position, const float* rotation, const float* lengths, float vx, float vy,
                         float vz);
    void setupConvexHull(dxGeom* geom);
    void setupGeomODE(dxGeom* geom);
    // Fills the motion block from a displacement.
    void setMotion(const CVector& m);

    // Records t as the new earliest hit time and shrinks the swept bounds.
    void updateIntersectT(float t);

    // Result list (SCollisionInfoODE).
    void setResultList(SCollisionResult* list, int count, int capacity);
    SCollisionResult* nextResult(float key);
    void setPrimitiveType(int newType);
    bool createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                      const SCollisionTri* triangle, float time, float timeEnd, const char* name);
    bool tubeSweepSphere(const SCollisionTube& tube, const SBaseSphere& sphere);
    bool tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float r);
    // Penetration contacts of the query's primitive against a triangle list
    // (box, sphere, capsule and convex-hull queries; other types give false).
    bool intersectTriListODE(const SCollisionTri* tris, int count);
    // Physics contacts of a collide-mesh (types 10, 17, 24) or convex-hull
    // (type 23) query against a shape; false for every other type. The
    // plane (a, b, c, d) goes to the mesh and hull plane tests unchanged.
    bool penetrateSphere(const SCollisionSphere& sphere);
    bool penetrateCapsule(const SCollisionCapsule& capsule);
    bool penetratePlane(float a, float b, float c, float d);
    bool penetrateBox(const SCollisionBox& box);
    bool penetrateConvexHull(const SCollisionConvexHull& hull);

    // Sphere against triangles and round shapes (sphere_tri.cpp).
    // Cosine above which a contact direction is replaced by the face normal.
    static const float kNormalTol;
    bool spherePenetrateTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri);
    bool spherePenetrateTriangleODE(const SCollisionSphere& sphere, const SCollisionTri& tri);
    bool spherePenetrateSphere(const SCollisionSphere& sphere, const CVector& centre, float radius);
    bool spherePenetrateCapsule(const SCollisionSphere& sphere, const CVector& a, const CVector& b, float radius);
    bool sphereSweepTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri);
    bool sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& sphere, const SCollisionTri& tri, float dn);
    bool sphereSweepSphere(const SBaseSphere& sphere, const CVector& centre, float radius);
    bool sphereSweepTube(const SCollisionSphere& sphere, const SCollisionTube& tube);
    bool sphereSweepTube(const SCollisionSphere& sphere, const CVector& a, const CVector& b, float radius);

    // Capsule and tube against triangles (capsule_tri.cpp). Tube results:
    // 0 a contact was made, 1 none (the end spheres still run), 2 none possible.
    bool capsulePenetrateTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri);
    int tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& tri);
    int tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SEdgeTri& tri);
    int tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri& tri);
    bool capsulePenetrateTriangle_SphereInternal(const float* centre, float radius, const SCollisionTri& tri,
                                                 float distSq, float s, float t);
    bool capsuleSweepTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri);

    // Cylinder against triangles (cylinder_tri.cpp). The result builders
    // return 1 when they made at least one result.
    bool cylinderPenetrateTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);
    int resultCylAxis_Tri(const SCollisionCylinder& cylinder, const SEdgeTri& tri);
    int resultCylCap_Tri(const SCollisionCylinder& cylinder, const SEdgeTri& tri);
    int resultClipTriToCyl(const SAxisResult& axis, const SCollisionCylinder& cylinder, const SEdgeTri& tri);
    bool cylinderSweepTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);

    // Oriented box against triangles (box_tri.cpp).
    int boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& tri);
    int boxClipFaceReportResults(const SCollisionBox& box, int face, const SCollisionTri& tri, const CVector& normal,
                                 float depth);
    bool boxPenetrateTriList(const SCollisionBox& box, const SCollisionTri* tris, int count);
    bool boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& tri);

    // Frames.
    void instance(const CVector& position, const CMatrix& rotation, CCollisionInfo* out) const;
    void instanceRestore(const CVector& position, const CMatrix& rotation, const CCollisionInfo& instanced);

    // Trivial rejects: true when the primitive cannot touch the shape.
    bool trivialRejectSphere(const CVector& centre, float radius) const;
    bool trivialRejectBox(const CBoundingBox3D& box) const;
    static int intersectInverval(int count, SInterval* intervals, float lo, float hi);
    static int updateIntervalsInsidePlane(int count, SInterval* intervals, float c, float b, float a);

    // Convex hull queries: 1 when contact was considered (contacts may have
    // been made), 0 when separated. Normals point towards the query's hull.
    int convexHullPenetrateConvexHull(const SCollisionConvexHull& a, const SCollisionConvexHull& b);
    int convexHullPenetrateTriangle(const SCollisionConvexHull& h, const SCollisionTri& t);
    int convexHullPenetrateBox(const SCollisionConvexHull& h, const SCollisionBox& b);
    int convexHullPenetrateSphere(const SCollisionConvexHull& h, const SCollisionSphere& s);
    int convexHullPenetrateCapsule(const SCollisionConvexHull& h, const SCollisionCapsule& c);
    // The plane n.x + w = 0, solid where n.x + w < 0.
    int convexHullPenetratePlane(const SCollisionConvexHull& h, const CVector& n, float w);
    // 1 when a hit result was recorded.
    int rayIntersectConvexHull(const SCollisionRay& r, const SCollisionConvexHull& h);
    // Collide mesh queries; normals point from the mesh into the other shape.
    bool meshPenetratePlane(const SCollisionCollideMesh& m, float a, float b, float c, float w);
    int meshPenetrateSphere(const SCollisionCollideMesh& m, const SCollisionSphere& s);
    int meshPenetrateCapsule(const SCollisionCollideMesh& m, const SCollisionCapsule& c);
    int meshPenetrateBox(const SCollisionCollideMesh& m, const SCollisionBox& b);
    int meshPenetrateTriangle(const SCollisionCollideMesh& m, const SCollisionTri& t);

    // Contact reporters of the hull and box tests; each returns whether it
    // reported. Face faceA of a clipped by the side planes of face faceB of b.
    bool chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b, int faceA, int faceB,
                                 const CVector& n, float depth);
    // A hull face (its outline) clipped by the triangle's edge planes.
    bool clipFaceReportResults(const uint8_t* faceVerts, int vertexCount, const CVector* vertices,
                               const SCollisionTri& t, const CVector& n, float depth);
    // A segment clipped by the side planes of a hull face.
    bool chClipEdgeReportResults(CVector p0, CVector p1, int face, const SCollisionConvexHull& h, const CVector& n,
                                 float depth);
    // A segment clipped by the triangle's edge planes.
    bool chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& t, const CVector& n, float depth);
    // Triangle edge triangleEdge (p0 to p1) clipped by the side planes of a hull face.
    bool chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& t, int triangleEdge, int face,
                                 const SCollisionConvexHull& h, const CVector& n, float depth);
    // Vertex `vertex` of hull v inside face `face` of hull f (m: that face's normal).
    int chVertVsFace(const SCollisionConvexHull& v, const SCollisionConvexHull& f, int vertex, int face,
                     const CVector& n, const CVector& m, float depth);
    // One contact between two segments when their distance agrees with depth.
    bool chEdgeEdge(const CVector* p0, const CVector* d0, const CVector* p1, const CVector* d1, const CVector& n,
                    float depth, const SCollisionTri* t);
    // A hull face clipped by the side slabs of box face boxFace.
    bool chClipFaceReportResults(const SCollisionConvexHull& h, const SCollisionBox& b, int hullFace, int boxFace,
                                 const CVector& n, float depth);
    // A segment clipped by the side slabs of box face boxFace.
    bool chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionBox& b, int boxFace, const CVector& n,
                                 float depth);

    // ---- Queries against triangles, trees and shapes, and the actor filters
    // (collision_queries.cpp, collision_exact.cpp, mesh_sweep.cpp,
    // collision_filters.cpp). Each returns whether it recorded a hit. ----
    // One triangle, by the query's type.
    bool intersectTriangle(const SCollisionTri& tri);
    // A packed array of triangles, in order; the context's triangleIndex is
    // each triangle's index during its test and -1 afterwards. With
    // stopAtFirstHit the walk returns after the first hit.
    bool intersectTriList(const SCollisionTri* tris, int count);
    bool intersectTriList_noTrivialReject(const SCollisionTri* tris, int count);
    // A level bounding-volume tree, walked through gCollisionTreeWalks.
    bool intersectBVT(CBoundingVolumeNode* node);
    bool intersectCollisionMesh(CCollisionMesh* mesh);
    bool intersectBox(const CBoundingBox3D& box);
    bool intersectSphere(const CVector& centre, float radius);
    bool intersectCylinder(const CVector& a, const CVector& b, float radius);
    bool intersectCapsule(const CVector& a, const CVector& b, float radius);
    // Records a hit at t (updateIntersectT) and takes a slot for it
    // (nextResult with key), the context copied in; null when no slot.
    SCollisionResult* recordHit(float t, float key);
    // Exact tests.
    bool checkIfTriangleIsInSphere(const SCollisionSphere& sphere, const SCollisionTri& tri);
    bool rayIntersectTriangle(const SCollisionRay& ray, const SCollisionTri& tri);
    bool rayIntersectCylinder(const SCollisionRay& ray, const SCollisionCylinder& cylinder);
    bool particleIntersectTriangle(const SCollisionParticle& particle, const SCollisionTri& tri);
    bool cylinderIntersectTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);
    // Collide mesh against a triangle: static overlap (a distance) and sweep.
    bool meshIntersectTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    bool meshSweepTriangle(SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    // First touch of mesh face `face` against the triangle: contact points
    // into points, the time into sweepHitT; true when earlier than earliestT.
    bool bisectmotion(const SCollisionCollideMesh& mesh, int face, const SEdgeTri& edgeTri,
                      SCollidePointList& points);
    // Filters: actors (and actor classes) that the world walk and the
    // actors' own collision hooks skip.
    void ignoreActor(CActor* actor);
    void ignoreActorType(const char* className);
    // Whether the actor is listed or of an ignored class.
    bool isIgnoredActor(const CActor* actor) const;
    // ---- end of queries against triangles, trees and shapes ----

private:
    // Capsule and cylinder set-up: static without a motion, moving with one.
    void setupTube(ECollisionPrimitiveType tubeType, const CVector& a, const CVector& b, float radius,
                   const CVector* motion);
    // Bounds of the member for the current earliestT.
    void recomputeBounds();
    // Writes one contact into a slot of the list.
    bool writeContact(int slot, const CVector& p, const CVector& n, float depth, const SCollisionTri* tri,
                      float time, float timeEnd);
    // The copy of the current triangle into a sweep result.
    void fillSweepTriangle(SCollisionResult* r) const;
    void rejectSphereAgainstBounds(const CVector& centre, float r, bool& reject) const;
};

typedef CCollisionInfo SCollisionInfoODE;
