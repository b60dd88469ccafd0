// Physics debug drawing: state colours and one primitive set per geom class.
#include "engine/physics/physics_debug_draw.h"

#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/convex.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/physics.h"
#include "engine/physics/space.h"

// Turns geoms into SPhysicsDebugPrim records and passes them to the installed hook.
// physicsAddDebug3DToDisplayList walks a space, picks a colour for each geom and calls
// addGeomToDisplayList, which emits the body's axis cross and then primitives chosen by geom
// class. Each record starts from setDefaults, gets the fields its kind uses and leaves through
// emit. Plane vertices and hull index lists are local arrays, so they are gone once the drawing
// function returns.
SPhysicsDebugDrawHooks gPhysicsDebugDrawHooks = {};

namespace {

// Room for a hull's face list: per face a count and up to 16 indices.
const int kHullFaceIndexRoom = kConvexMaxFaces * (1 + kHullMaxFaceVerts);
// Ends a face with fewer than kHullMaxFaceVerts indices. A full face needs no end mark, so the
// scan also stops at that count.
const uint8_t kFaceEnd = 255;

void emit(CDisplayList& list, const SPhysicsDebugPrim& prim)
{
    if (gPhysicsDebugDrawHooks.addPrim3D) gPhysicsDebugDrawHooks.addPrim3D(list, prim);
}

void addSphere(CDisplayList& list, const CVector& centre, float radius, uint32_t colour)
{
    SPhysicsDebugPrim prim;
    prim.setDefaults();
    prim.kind = ePhysicsDebugPrim_Sphere;
    prim.centre = centre;
    prim.radius = radius;
    prim.colour = colour;
    emit(list, prim);
}

void addCylinder(CDisplayList& list, const CVector& a, const CVector& b, float radius, uint32_t colour)
{
    SPhysicsDebugPrim prim;
    prim.setDefaults();
    prim.kind = ePhysicsDebugPrim_Cylinder;
    prim.end0 = a;
    prim.end1 = b;
    prim.radius = radius;
    prim.colour = colour;
    emit(list, prim);
}

// The square from -10 to +10 in the two coordinates other than the first
// whose coefficient is not 0; that one solves the plane's equation.
void addPlane(CDisplayList& list, dxGeom* g, uint32_t colour)
{
    // The plane is p[0] x + p[1] y + p[2] z = p[3].
    float p[4];
    GeomPlaneGetParams(g, p);
    int axis = -1;
    for (int i = 0; i < 3 && axis < 0; ++i)
        if (p[i] != 0.0f) axis = i;
    // A zero normal leaves no coordinate to solve for, and the division below would be by zero.
    if (axis < 0) return;
    // The cyclic step keeps u, v, axis right-handed, which the corner order relies on: axis 1
    // gives u = 2 and v = 0.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    static const float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    // The corners in this order face the solved axis's positive side; a
    // plane whose normal points the other way takes them in reverse, so
    // that its face is seen from the side it faces.
    const bool reversed = p[axis] < 0.0f;
    CVector verts[4];
    for (int k = 0; k < 4; ++k) {
        const float* corner = kCorners[reversed ? 3 - k : k];
        float c[3];
        c[u] = corner[0] * kPhysicsDebugPlaneHalfExtent;
        c[v] = corner[1] * kPhysicsDebugPlaneHalfExtent;
        // For p = (0.6, 0.8, 0, 4) the axis is 0; the corner y = z = -10 gives x = (4 + 8 - 0) /
        // 0.6 = 20.
        c[axis] = (p[3] - p[u] * c[u] - p[v] * c[v]) / p[axis];
        verts[k] = CVector(c[0], c[1], c[2]);
    }
    // One face: its index count, then four indices.
    static const int32_t kFace[5] = {4, 0, 1, 2, 3};
    SPhysicsDebugPrim prim;
    prim.setDefaults();
    prim.kind = ePhysicsDebugPrim_SimpleMesh;
    prim.colour = colour;
    prim.vertices = verts;
    prim.vertexCount = 4;
    prim.faceIndices = kFace;
    prim.faceIndexCount = 5;
    prim.faceCount = 1;
    emit(list, prim);
}

}  // namespace

// A local primitive starts with indeterminate plain fields, so each one is reset here before use.
// The identity orientation and zero centre also let plane vertices, which are already in world
// coordinates, pass through the mesh placement unchanged.
void SPhysicsDebugPrim::setDefaults()
{
    kind = ePhysicsDebugPrim_Axis;
    colour = kPhysicsDebugAxisColour;
    centre.zero();
    orientation.identity();
    size = 0.0f;
    radius = 0.0f;
    boxMin.zero();
    boxMax.zero();
    end0.zero();
    end1.zero();
    vertices = nullptr;
    vertexCount = 0;
    faceIndices = nullptr;
    faceIndexCount = 0;
    faceCount = 0;
}

// The order of the tests decides which state shows. A locked body shows as locked even if its geom
// is disabled, and a disabled geom hides whether its body is asleep, drowsy or awake.
uint32_t physicsDebugColour(dxGeom* g)
{
    dxBody* body = GeomGetBody(g);
    const bool enabled = GeomIsEnabled(g) != 0;
    if (!body) return enabled ? kPhysicsDebugStaticEnabled : kPhysicsDebugGeomDisabled;
    if (BodyIsLocked(body)) return kPhysicsDebugBodyLocked;
    if (!enabled) return kPhysicsDebugGeomDisabled;
    if (!BodyIsEnabled(body)) return kPhysicsDebugBodyAsleep;
    if (BodyIsAutoDisableCandidate(body)) return kPhysicsDebugBodyDrowsy;
    return kPhysicsDebugBodyAwake;
}

void physicsAddDebug3DToDisplayList(CDisplayList& list, dxSpace* space)
{
    if (!gPhysics || !gPhysics->mainSpace || !gPhysics->mainSpace->first) return;
    if (!space) space = gPhysics->mainSpace;
    for (dxGeom* g = space->first; g; g = g->next) addGeomToDisplayList(list, g, physicsDebugColour(g), nullptr, nullptr);
}

void addGeomToDisplayList(CDisplayList& list, dxGeom* g, uint32_t colour, CVector* position, CMatrix* rotation)
{
    // The cross is emitted per geom, so a body with three geoms in the walk gets three coinciding
    // crosses.
    if (dxBody* body = GeomGetBody(g)) {
        SPhysicsDebugPrim axis;
        axis.setDefaults();
        axis.kind = ePhysicsDebugPrim_Axis;
        const float* p = BodyGetPosition(body);
        axis.centre = CVector(p[0], p[1], p[2]);
        axis.orientation = geomInfoMatrixFrom3x4(BodyGetRotation(body));
        axis.size = kPhysicsDebugAxisSize;
        axis.colour = kPhysicsDebugAxisColour;
        emit(list, axis);
    }
    const int cls = GeomGetClass(g);
    // Planes must be handled before the placeable test: they are drawn from their equation and
    // have no pose to read.
    if (cls == eGeomClass_Plane) {
        addPlane(list, g, colour);
        return;
    }
    if (!(g->flags & eGeomFlag_Placeable)) return;

    CVector pos;
    CMatrix R;
    // One pointer without the other is ignored, and the geom's own pose is used.
    if (position && rotation) {
        pos = *position;
        R = *rotation;
    } else {
        const float* p = GeomGetPosition(g);
        pos = CVector(p[0], p[1], p[2]);
        R = geomInfoMatrixFrom3x4(GeomGetRotation(g));
    }
    switch (cls) {
    case eGeomClass_Sphere:
        addSphere(list, pos, GeomSphereGetRadius(g), colour);
        break;
    case eGeomClass_Box: {
        float side[3];
        GeomBoxGetLengths(g, side);
        SPhysicsDebugPrim box;
        box.setDefaults();
        box.kind = ePhysicsDebugPrim_BoxSolid3D;
        box.centre = pos;
        box.orientation = R;
        // The lengths are full sides, so half of each goes either way from the centre: sides 2, 4,
        // 6 give boxMax (1, 2, 3) and boxMin (-1, -2, -3).
        box.boxMax = CVector(side[0], side[1], side[2]) * 0.5f;
        box.boxMin = -box.boxMax;
        box.colour = colour;
        emit(list, box);
        break;
    }
    case eGeomClass_Capsule: {
        float radius, length;
        GeomCapsuleGetParams(g, &radius, &length);
        // A capsule lies along its local z axis, and length is the distance between the cap
        // centres: length 4 and radius 1 put the spheres 2 from the middle, 6 from tip to tip.
        const CVector half = R.getBodyZAxisInInertialSpace() * (0.5f * length);
        addCylinder(list, pos + half, pos - half, radius, colour);
        addSphere(list, pos + half, radius, colour);
        addSphere(list, pos - half, radius, colour);
        break;
    }
    case eGeomClass_Cylinder: {
        float radius, length;
        dxGeom* proxy;
        GeomCylinderGetParams(g, &radius, &length, &proxy);
        // A cylinder lies along its local y axis, unlike the capsule, and its length is the whole
        // height, so no end spheres are added.
        const CVector half = R.getBodyYAxisInInertialSpace() * (0.5f * length);
        addCylinder(list, pos + half, pos - half, radius, colour);
        break;
    }
    case eGeomClass_Convex:
        addCollisionConvex(g, list, colour);
        break;
    default:
        break;
    }
}

// Rewrites the hull's end-marked faces as the counted lists that a mesh primitive takes, then
// places the local vertices by the geom's pose. Nothing is drawn when the hull has no vertex or
// face data.
void addCollisionConvex(dxGeom* g, CDisplayList& list, uint32_t colour)
{
    CVector* verts = nullptr;
    int vertCount = 0, faceCount = 0, edgeCount = 0;
    const SCollisionConvexHull::FaceIndices* faces = nullptr;
    const SCollisionConvexHull::SEdge* edges = nullptr;
    CVector centre;
    GeomConvexGetParamsLocal(g, &verts, &vertCount, &faces, &faceCount, &edges, &edgeCount, &centre);
    if (!verts || !faces) return;

    int32_t indices[kHullFaceIndexRoom];
    int used = 0;
    // The cap keeps the writes inside indices, since each face adds at most 1 + kHullMaxFaceVerts
    // entries.
    const int drawnFaces = faceCount < kConvexMaxFaces ? faceCount : kConvexMaxFaces;
    for (int f = 0; f < drawnFaces; ++f) {
        int n = 0;
        while (n < kHullMaxFaceVerts && faces[f][n] != kFaceEnd) ++n;
        // The count goes in front and the end mark is dropped: 5, 2, 7, 255 becomes 3, 5, 2, 7.
        indices[used++] = n;
        for (int k = 0; k < n; ++k) indices[used++] = faces[f][k];
    }
    // The hull's data is local: the mesh is placed by the geom's pose.
    const float* p = GeomGetPosition(g);
    const CVector pos(p[0], p[1], p[2]);
    const CMatrix R = geomInfoMatrixFrom3x4(GeomGetRotation(g));
    SPhysicsDebugPrim mesh;
    mesh.setDefaults();
    mesh.kind = ePhysicsDebugPrim_SimpleMesh;
    mesh.colour = colour;
    mesh.centre = pos;
    mesh.orientation = R;
    mesh.vertices = verts;
    mesh.vertexCount = vertCount;
    mesh.faceIndices = indices;
    mesh.faceIndexCount = used;
    mesh.faceCount = drawnFaces;
    emit(list, mesh);
    // The centre is local like the vertices, so it is rotated and then moved by the geom's
    // position. addSphere takes a world position.
    addSphere(list, pos + R.xformB2I(centre), kPhysicsDebugHullCentreRadius, colour);
}

void CPhysics::addDebug3DToDisplayList(CDisplayList& list, dxSpace* space)
{
    // The default space comes from gPhysics, not from the object this is called on.
    physicsAddDebug3DToDisplayList(list, space);
}
