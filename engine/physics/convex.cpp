// The convex geom: building the hull from a triangle mesh, its interior
// centre, its bounds and world data, and the class's installation.
#include "engine/physics/convex.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/collide/collide_geom_hooks.h"
#include "engine/collide/collision_tri.h"
#include "engine/core/heap.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/cylinder.h"
#include "engine/platform/gtfo.h"

namespace {

// Normals (and edge directions) this parallel are the same plane (direction).
const float kSameDirectionCos = 0.999992013f;
// A face corner this straight is reported (about 179.77 degrees).
const float kStraightCornerCos = 0.999991775f;
const float kDegreesPerRadian = 57.2957764f;
// The centre search.
const int kCenterMaxIterations = 5000;
// About 177.4 degrees between the two normals: nearly parallel, facing sides.
const float kOpposedFacesCos = -0.999f;
const float kCenterGap = 0.01f;
const float kCenterMinStep = 0.005f;
const float kCenterMaxStep = 0.01f;

// The outline of one face plane as directed vertex pairs, in no particular order until
// addFaceVerts chains them. Edges keep the winding of their triangles, which that chaining relies
// on.
struct SFaceEdgeData {
    int count;
    uint8_t edges[kConvexMaxOutlineEdges][2];
};

// Edges of one direction, whichever way they run. dir is the running mean of their unit
// directions, and the edge list serves to recognise an edge that was already counted.
struct SParEdges {
    CVector dir;
    int count;
    uint8_t edges[kConvexMaxEdgesPerClass][2];
};

// The working tables of one build.
struct SConvexBuild {
    const CVector* v;
    int vertexCount;
    SCollisionConvexHull::SFace faces[kConvexMaxFaces];
    SFaceEdgeData outlines[kConvexMaxFaces];
    int faceCount;
    SParEdges classes[kConvexMaxEdgeClasses];
    SCollisionConvexHull::SEdge out[kConvexMaxEdgeClasses];
    int edgeCount;
};

// The direction is ignored because two neighbouring triangles with the same winding run along
// their common edge in opposite ways.
bool sameEdge(const uint8_t* e, int a, int b) { return (e[0] == a && e[1] == b) || (e[0] == b && e[1] == a); }

// Adds a triangle to the face with its normal, or opens a new face. The winding decides which way
// the normal points, and it has to be outwards for the distances in findCenter to be positive
// inside the hull.
void addTri(SConvexBuild& B, int i0, int i1, int i2)
{
    const CVector e0 = B.v[i1] - B.v[i0];
    const CVector e1 = B.v[i2] - B.v[i1];
    CVector n = e0.crossProduct(e1);
    const float len = n.length();
    // A zero-area triangle has no plane; it adds nothing to the hull.
    if (!(len > 0.0f))
        return;
    n = n / len;
    const float d = n * B.v[i0];
    int f = 0;
    // Faces are matched by normal alone, without comparing d, since a convex hull has a single
    // face for each outward direction. The plane stays that of the first triangle.
    while (f < B.faceCount && !(n * B.faces[f].getNormal() > kSameDirectionCos))
        f++;
    const int tri[3][2] = {{i0, i1}, {i1, i2}, {i2, i0}};
    if (f == B.faceCount) {
        if (B.faceCount >= kConvexMaxFaces)
            GTFO("dxConvex::setParams - more than %d face planes", kConvexMaxFaces);
        storeVec(B.faces[f].normal, n);
        B.faces[f].d = d;
        B.faces[f].vertexCount = 0;
        B.faceCount++;
        SFaceEdgeData& o = B.outlines[f];
        for (int k = 0; k < 3; k++) {
            o.edges[k][0] = (uint8_t)tri[k][0];
            o.edges[k][1] = (uint8_t)tri[k][1];
        }
        o.count = 3;
        return;
    }
    // Coplanar with face f: shared edges cancel, the others join the outline.
    SFaceEdgeData& o = B.outlines[f];
    // The side of a square made of two triangles shows the effect: the first gives 3 edges, the
    // common diagonal of the second removes one, and its other two edges bring the outline to 4.
    for (int k = 0; k < 3; k++) {
        int at = 0;
        while (at < o.count && !sameEdge(o.edges[at], tri[k][0], tri[k][1]))
            at++;
        if (at < o.count) {
            // Closing the gap by shifting keeps the order of the remaining edges, so the chain in
            // addFaceVerts starts from the oldest one left.
            for (int j = at; j + 1 < o.count; j++) {
                o.edges[j][0] = o.edges[j + 1][0];
                o.edges[j][1] = o.edges[j + 1][1];
            }
            o.count--;
        } else {
            if (o.count >= kConvexMaxOutlineEdges)
                GTFO("dxConvex::setParams - more than %d outline edges on one face", kConvexMaxOutlineEdges);
            o.edges[o.count][0] = (uint8_t)tri[k][0];
            o.edges[o.count][1] = (uint8_t)tri[k][1];
            o.count++;
        }
    }
}

// Files an edge under its direction and makes a new class when none is parallel. An edge between
// two faces arrives once from each, and the second arrival is dropped here or in the list check
// below.
void addEdge(SConvexBuild& B, int a, int b)
{
    CVector dir = B.v[b] - B.v[a];
    dir.normalize();
    int cls = -1;
    for (int j = 0; j < B.edgeCount; j++) {
        const SCollisionConvexHull::SEdge& e = B.out[j];
        if ((e.first() == a && e.second() == b) || (e.first() == b && e.second() == a))
            return;
        const float dot = dir * B.classes[j].dir;
        if (std::fabs(dot) > kSameDirectionCos) {
            // Turned to agree with the class, because opposite directions would cancel in the
            // mean.
            if (dot < 0.0f)
                dir = -dir;
            cls = j;
            break;
        }
    }
    if (cls < 0) {
        if (B.edgeCount >= kConvexMaxEdgeClasses)
            GTFO("dxConvex::setParams - more than %d edge directions", kConvexMaxEdgeClasses);
        // The first edge of a class stands for the whole class in the finished hull, with its
        // first vertex in the high byte and its second in the low byte.
        B.out[B.edgeCount].verts = (uint16_t)((a << 8) | b);
        cls = B.edgeCount++;
    }
    SParEdges& c = B.classes[cls];
    for (int i = 0; i < c.count; i++)
        if (sameEdge(c.edges[i], a, b))
            return;
    if (c.count >= kConvexMaxEdgesPerClass)
        GTFO("dxConvex::setParams - more than %d parallel edges", kConvexMaxEdgesPerClass);
    c.edges[c.count][0] = (uint8_t)a;
    c.edges[c.count][1] = (uint8_t)b;
    // The old mean is weighted with the edges it stands for. For a new class the count is 0, so
    // the result is just dir; this relies on the table having been zeroed.
    CVector mean = c.dir * (float)c.count + dir;
    mean.normalize();
    c.dir = mean;
    c.count++;
}

// Chains the outline into the face's vertex list; returns its length.
int addFaceVerts(const SFaceEdgeData& o, uint8_t* face)
{
    // Slots after the last vertex keep the end mark, so a reader can find the length of the list
    // without a count.
    std::memset(face, kHullNoVertex, kHullMaxFaceVerts);
    if (o.count <= 0)
        return 0;
    if (o.count > kHullMaxFaceVerts)
        GTFO("dxConvex::setParams - a face with more than %d vertices", kHullMaxFaceVerts);
    int n = 0;
    face[n++] = o.edges[0][0];
    face[n++] = o.edges[0][1];
    int last = 0;
    // The first edge gives two vertices and the last one only leads back to the start, so an
    // outline of 4 edges needs 2 steps. If no edge continues the chain, nothing is added and the
    // list comes out shorter than the outline.
    for (int step = 0; step < o.count - 2; step++) {
        for (int j = 1; j < o.count; j++) {
            if (j != last && o.edges[j][0] == face[n - 1]) {
                face[n++] = o.edges[j][1];
                last = j;
                break;
            }
        }
    }
    return n;
}

// Looks for corners where the outline runs almost straight on. It reports them without changing
// the face. err and failed may each be null; failed is set but not cleared here, so the caller
// must start it at false, and a later corner overwrites the text of an earlier one.
void checkCorners(const CVector* v, const uint8_t* face, int n, int outlineCount, char* err, bool* failed)
{
    if (n < 2)
        return;
    // Starting with the last vertex and the edge that leads to it makes the first pass test the
    // corner where the outline closes.
    CVector p = v[face[n - 1]];
    CVector q = p - v[face[n - 2]];
    for (int i = 0; i < outlineCount && i < n; i++) {
        const CVector cur = v[face[i]];
        const CVector e = cur - p;
        // The absolute value makes an edge that folds back count as straight too. Comparing with
        // the product of the lengths avoids a division, and an edge of zero length fails the
        // strict test.
        const float dot = std::fabs(e * q);
        const float lens = sqrtf(e.lengthSq() * q.lengthSq());
        if (dot > kStraightCornerCos * lens) {
            if (err) {
                const float limit = 180.0f - kDegreesPerRadian * acosf(kSameDirectionCos);
                float c = lens > 0.0f ? dot / lens : 1.0f;
                if (c > 1.0f)
                    c = 1.0f;
                const float is = 180.0f - kDegreesPerRadian * acosf(c);
                snprintf(err, kConvexErrorTextSize,
                         "Two edges are nearly co-linear, must be less than %6.2f deg, is %6.2f\n", limit, is);
            }
            if (failed)
                *failed = true;
        }
        p = cur;
        q = e;
    }
}

// Distance from c to the face plane, positive on the inner side.
float faceDist(const SCollisionConvexHull::SFace& f, const CVector& c) { return f.d - f.getNormal() * c; }

// The interior centre and the radius of the sphere about it inside the hull.
void findCenter(dxConvex* g, const SCollisionConvexHull::SFace* faces, int faceCount)
{
    // The search starts at the origin of the local frame, which need not lie inside the hull; a
    // face it lies beyond has a negative distance and is picked as the nearest.
    CVector center(0.0f, 0.0f, 0.0f);
    CVector prevMove(0.0f, 0.0f, 0.0f);
    for (int it = 0; it < kCenterMaxIterations; it++) {
        int A = 0;
        for (int f = 1; f < faceCount; f++)
            if (faceDist(faces[f], center) < faceDist(faces[A], center))
                A = f;
        // A is the face with the smallest distance. B is then the nearest of those that face
        // against it, the ones that limit how far the centre can move away from A.
        const CVector nA = faces[A].getNormal();
        int B = -1;
        for (int f = 0; f < faceCount; f++)
            if (faces[f].getNormal() * nA < 0.0f && (B < 0 || faceDist(faces[f], center) < faceDist(faces[B], center)))
                B = f;
        // With nothing opposite A the centre could retreat without end, so the search gives up and
        // minDistOut is left unchanged.
        if (B < 0) {
            g->center = center;
            return;
        }
        const CVector nB = faces[B].getNormal();
        const float gapB = faceDist(faces[B], center) - faceDist(faces[A], center);
        if (nA * nB < kOpposedFacesCos) {
            // Half the difference makes two facing sides equally far. With distances 1 and 3 the
            // centre moves 1 away from A, and both become 2; no other move can improve on that
            // pair.
            center -= nA * (0.5f * gapB);
            break;
        }
        // B is still clearly farther than A, so the centre backs away from A and the nearest faces
        // are chosen anew.
        if (gapB > kCenterGap) {
            center -= nA * (0.5f * gapB);
            continue;
        }
        int C = -1;
        for (int f = 0; f < faceCount; f++)
            if (f != A && f != B && (C < 0 || faceDist(faces[f], center) < faceDist(faces[C], center)))
                C = f;
        if (C < 0)
            break;
        const CVector nC = faces[C].getNormal();
        const float gapC = faceDist(faces[C], center) - faceDist(faces[A], center);
        // A and B are now about equally near. Moving against the sum of their normals takes the
        // centre away from both at the same rate.
        CVector m = nA + nB;
        m.normalize();
        if (m * nC > 0.0f) {
            // C can be escaped together with A and B, so the move goes against all three. The gap
            // is held between 0.005 and 0.01 and then halved: a gap of 0.2 gives a move of 0.005,
            // and a gap of 0 still gives 0.0025.
            float step = gapC;
            if (step < kCenterMinStep)
                step = kCenterMinStep;
            if (step > kCenterMaxStep)
                step = kCenterMaxStep;
            CVector move = m + nC;
            move.normalize();
            move = move * (0.5f * step);
            // A move that exactly reverses the last one has a dot product of minus its squared
            // length. The centre would then swing between two points until the iteration limit, so
            // the search ends.
            if (move * prevMove == -(0.5f * step) * (0.5f * step))
                break;
            center -= move;
            prevMove = move;
        } else if (gapC >= kCenterGap) {
            // C lies in the way of the move but is still farther off, so the centre goes half the
            // gap towards it.
            center -= m * (0.5f * gapC);
        } else {
            // A, B and C are within the gap of each other and C blocks the way out, so the centre
            // is good enough.
            break;
        }
    }
    g->center = center;
    // Measured again over all faces, because the last move may have changed which one is nearest.
    float best = faceDist(faces[0], center);
    for (int f = 1; f < faceCount; f++)
        if (faceDist(faces[f], center) < best)
            best = faceDist(faces[f], center);
    g->minDistOut = best;
}

// ---- the class's seams ----

dxGeom* createProxy(dxSpace* space, const float* vertices, int vertexCount, const unsigned short* triangles,
                    int triangleCount, char* err, bool* failed)
{
    return CreateConvex(space, vertices, vertexCount, triangles, triangleCount, err, failed);
}

bool hookConvexGetParams(dxGeom* g, SCollisionConvexSource* out)
{
    if (!g || g->classId != eGeomClass_Convex)
        return false;
    // Hands out the world arrays, which hold zeros until computeAABB has run for the geom. The out
    // record is filled even when the result is false for an empty hull.
    GeomConvexGetParams(g, &out->vertices, &out->vertexCount, &out->faces, &out->faceCount, &out->edges,
                        &out->edgeCount, &out->centre);
    return out->vertices && out->vertexCount > 0 && out->faces && out->faceCount > 0 && out->edges &&
           out->edgeCount > 0;
}

// Installed at start-up; CreateConvex installs again in case a caller
// replaced a seam since.
struct SConvexClassInstaller {
    SConvexClassInstaller() { initConvexClass(); }
} gConvexClassInstaller;

} // namespace

// May run more than once: the two hooks are simply set again, and registerCollider leaves cells
// that are already filled alone. Each pair is registered with the convex first, and the table's
// swap covers the other order.
void initConvexClass()
{
    gCylinderProxyCreate = createProxy;
    gCollisionGeomHooks.convexGetParams = hookConvexGetParams;
    registerCollider(eGeomClass_Convex, eGeomClass_Sphere, CollideConvexSphere, kConvexMaxContacts);
    registerCollider(eGeomClass_Convex, eGeomClass_Plane, CollideConvexPlane, kConvexMaxContacts);
    registerCollider(eGeomClass_Convex, eGeomClass_Box, CollideConvexBox, kConvexMaxContacts);
    registerCollider(eGeomClass_Convex, eGeomClass_Cylinder, CollideConvexCylinder, kConvexMaxContacts);
    registerCollider(eGeomClass_Convex, eGeomClass_Capsule, CollideConvexCapsule, kConvexMaxContacts);
    registerCollider(eGeomClass_Convex, eGeomClass_Convex, CollideConvexConvex, kConvexMaxContacts);
}

// Makes an empty hull with null arrays and zero counts, so that destroying it or calling setParams
// next finds nothing to free.
dxConvex::dxConvex(dxSpace* space) : dxGeom(space, true)
{
    classId = eGeomClass_Convex;
    center = CVector(0.0f, 0.0f, 0.0f);
    worldCenter = center;
    minDistOut = 0.0f;
    localVertices = nullptr;
    worldVertices = nullptr;
    vertexCount = 0;
    faces = nullptr;
    faceCount = 0;
    edges = nullptr;
    edgeCount = 0;
}

dxConvex::~dxConvex() { freeBlocks(); }

// faces and edges are not freed by themselves, because they point into the block that starts at
// worldVertices. Clearing all pointers and counts lets setParams and the destructor both call
// this.
void dxConvex::freeBlocks()
{
    if (localVertices)
        ourFree2(localVertices);
    if (worldVertices)
        ourFree2(worldVertices);
    localVertices = nullptr;
    worldVertices = nullptr;
    faces = nullptr;
    edges = nullptr;
    vertexCount = faceCount = edgeCount = 0;
}

void dxConvex::setParams(const float* vertices, int nVerts, const unsigned short* triangles, int nTris, char* err,
                         bool* failed)
{
    // The old arrays go first, so the same geom can be given a new hull; vertices must therefore
    // not point into this geom's own arrays. The input is copied and is not needed after the call.
    freeBlocks();
    // Indices are 8-bit with 255 as the end mark: at most 255 vertices.
    if (nVerts <= 0 || nVerts > kConvexMaxVertices || !vertices)
        GTFO("dxConvex::setParams - %d verts, must be 1 to %d", nVerts, kConvexMaxVertices);
    if (nTris < 0 || (nTris > 0 && !triangles))
        GTFO("dxConvex::setParams - ConvexHull with no faces, and %d tri faces", nTris);
    localVertices = (CVector*)ourMalloc2(nVerts * (int)sizeof(CVector));
    if (!localVertices)
        GTFO("dxConvex::setParams - Can't alloc %d verts", nVerts);
    for (int i = 0; i < nVerts; i++)
        localVertices[i] = CVector(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
    vertexCount = nVerts;

    SConvexBuild B;
    // addEdge counts on classes that start with a count of 0 and a zero direction.
    std::memset(&B, 0, sizeof B);
    B.v = localVertices;
    B.vertexCount = nVerts;
    for (int t = 0; t < nTris; t++) {
        const int i0 = triangles[3 * t], i1 = triangles[3 * t + 1], i2 = triangles[3 * t + 2];
        // Checked before addTri, which uses the indices on the vertex array directly and then
        // stores them in 8 bits.
        if (i0 >= nVerts || i1 >= nVerts || i2 >= nVerts)
            GTFO("dxConvex::setParams - triangle %d names a vertex beyond %d", t, nVerts);
        addTri(B, i0, i1, i2);
    }
    if (!(B.faceCount > 0))
        GTFO("dxConvex::setParams - ConvexHull with no faces, and %d tri faces", nTris);
    // Edges are gathered once all triangles are in, since an outline edge can still be cancelled
    // by a later triangle of the same plane.
    for (int f = 0; f < B.faceCount; f++)
        for (int k = 0; k < B.outlines[f].count; k++)
            addEdge(B, B.outlines[f].edges[k][0], B.outlines[f].edges[k][1]);
    // A solid has at least three edge directions. A box just passes, its 12 edges falling into 3
    // classes, while a flat rectangle has 2.
    if (B.edgeCount < 3)
        GTFO("dxConvex::setParams - ConvexHull not at least 3 edges, %d edges", B.edgeCount);

    // One block holds the world vertices, then the face lists, then the edges. The sizes here must
    // match the offsets used below.
    const int bytes = nVerts * (int)sizeof(CVector) + B.faceCount * (int)sizeof(SCollisionConvexHull::FaceIndices) +
                      B.edgeCount * (int)sizeof(SCollisionConvexHull::SEdge);
    char* block = (char*)ourMalloc2(bytes);
    if (!block)
        GTFO("dxConvex::setParams - Can't alloc %d bytes", bytes);
    worldVertices = (CVector*)block;
    for (int i = 0; i < nVerts; i++)
        worldVertices[i] = CVector(0.0f, 0.0f, 0.0f);
    faces = (SCollisionConvexHull::FaceIndices*)(block + nVerts * sizeof(CVector));
    edges = (SCollisionConvexHull::SEdge*)((char*)faces + B.faceCount * sizeof(SCollisionConvexHull::FaceIndices));
    faceCount = B.faceCount;
    edgeCount = B.edgeCount;
    for (int e = 0; e < edgeCount; e++)
        edges[e] = B.out[e];
    for (int f = 0; f < faceCount; f++) {
        // The chained length can be less than the outline's, so it is passed on next to the edge
        // count to bound the corner check.
        const int n = addFaceVerts(B.outlines[f], faces[f]);
        B.faces[f].vertexCount = n;
        checkCorners(localVertices, faces[f], n, B.outlines[f].count, err, failed);
    }
    findCenter(this, B.faces, faceCount);
}

// With a transform the pose is brought up to date first, because rotation and position are read
// right after.
void dxConvex::computeAABB()
{
    if (transform)
        geomUpdateTransformPoseForBox(this);
    computeAABB(rotation, position);
}

// Refreshes the world vertices and the world centre along with the bounds. Whoever reads those
// gets the pose of the last call, so it has to run again after the geom has moved.
void dxConvex::computeAABB(const float* R, const float* pos)
{
    // The bounds start as the geom's own position, so they take in that point as well. With pos x
    // = 10, no rotation and local x from 2 to 3, they run from 10 to 13. Without vertices they
    // shrink to the point.
    float lo[3] = {pos[0], pos[1], pos[2]};
    float hi[3] = {pos[0], pos[1], pos[2]};
    auto place = [&](const CVector& v) {
        return CVector(R[0] * v.x + R[1] * v.y + R[2] * v.z + pos[0], R[4] * v.x + R[5] * v.y + R[6] * v.z + pos[1],
                       R[8] * v.x + R[9] * v.y + R[10] * v.z + pos[2]);
    };
    for (int i = 0; i < vertexCount; i++) {
        const CVector w = place(localVertices[i]);
        worldVertices[i] = w;
        const float c[3] = {w.x, w.y, w.z};
        for (int k = 0; k < 3; k++) {
            if (c[k] < lo[k])
                lo[k] = c[k];
            if (c[k] > hi[k])
                hi[k] = c[k];
        }
    }
    for (int k = 0; k < 3; k++) {
        // The bounds are stored as a minimum and maximum pair for each axis in turn.
        aabb[2 * k] = lo[k];
        aabb[2 * k + 1] = hi[k];
    }
    worldCenter = place(center);
}

dxGeom* CreateConvex(dxSpace* space, const float* vertices, int vertexCount, const unsigned short* triangles,
                     int triangleCount, char* err, bool* failed)
{
    initConvexClass();
    dxConvex* g = new dxConvex(space);
    if (!g)
        GTFO("dCreateConvex - Unable to allocate memory for geom");
    // A straight corner is reported through err and failed, but the geom is still built and
    // returned.
    g->setParams(vertices, vertexCount, triangles, triangleCount, err, failed);
    return g;
}

void GeomConvexGetParams(dxGeom* g, CVector** vertices, int* vertexCount,
                         const SCollisionConvexHull::FaceIndices** faces, int* faceCount,
                         const SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* centre)
{
    // The class is not checked, so g must be a convex geom. The arrays still belong to the geom
    // and are valid until its next setParams or its destruction.
    dxConvex* c = (dxConvex*)g;
    *vertices = c->worldVertices;
    *vertexCount = c->vertexCount;
    *faces = c->faces;
    *faceCount = c->faceCount;
    *edges = c->edges;
    *edgeCount = c->edgeCount;
    *centre = c->worldCenter;
}

void GeomConvexGetParamsLocal(dxGeom* g, CVector** vertices, int* vertexCount,
                              const SCollisionConvexHull::FaceIndices** faces, int* faceCount,
                              const SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* centre)
{
    // The same ownership holds here, but the vertices and centre are in the geom's frame and do
    // not depend on computeAABB. The face and edge lists are the same ones, as they hold indices.
    dxConvex* c = (dxConvex*)g;
    *vertices = c->localVertices;
    *vertexCount = c->vertexCount;
    *faces = c->faces;
    *faceCount = c->faceCount;
    *edges = c->edges;
    *edgeCount = c->edgeCount;
    *centre = c->center;
}

// The distance from the centre to the nearest face plane, fixed when the hull is built; it stays 0
// on a new geom whose centre search found no opposing face.
float GeomConvexMinDistOut(dxGeom* g) { return ((dxConvex*)g)->minDistOut; }
