// Collide mesh (a small closed triangle mesh, in this program an oriented
// box) against a plane, the simple shapes and one level triangle. Contact
// normals point from the mesh into the other shape.
#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/gjk.h"
#include "engine/collide/separating_axis.h"
#include "engine/math/xform.h"

namespace {

// Width by which the triangle is widened beyond its inner edges for GJK.
const float kTriangleWiden = 0.100000001f;
// |cos| within this of 1 snaps the GJK direction onto the triangle normal.
const float kNormalSnap = 1e-05f;

// Normals at least this parallel make two mesh triangles one flat face.
const float kCoplanarCos = 0.99999f;

bool hasVertex(const SCollisionTri& t, const CVector& p)
{
    return t.vertex(0) == p || t.vertex(1) == p || t.vertex(2) == p;
}

// The mesh triangle as the shape tests take it. A collide mesh is closed and
// convex: its corners are real vertices, and an edge is a real edge unless
// the triangle across it lies in the same plane (the diagonal of a box face),
// so a shape over a face's diagonal is not given an edge contact there.
SCollisionTri meshTriangle(const SCollisionCollideMesh& m, int i)
{
    SCollisionTri t = m.faces[i].tri;
    t.surfaceFlags = kTriVertex0Exposed | kTriVertex1Exposed | kTriVertex2Exposed;
    for (int k = 0; k < 3; k++) {
        const CVector a = t.vertex(k), b = t.vertex((k + 1) % 3);
        bool inner = false;
        for (int j = 0; j < m.faceCount && !inner; j++) {
            const SCollisionTri& o = m.faces[j].tri;
            inner = j != i && hasVertex(o, a) && hasVertex(o, b) && o.normal() * t.normal() > kCoplanarCos;
        }
        if (!inner)
            t.surfaceFlags |= kTriEdge0Exposed << k;
    }
    return t;
}

bool near(float x, float target) { return std::fabs(x - target) <= kCollideEpsilon; }

bool exposed(const SCollisionTri& t, unsigned int bit) { return (t.surfaceFlags & bit) != 0; }

// Whether the GJK witness on the triangle (s along P1 - P0, u along P2 - P0)
// may give the contact direction: strictly inside, and on an inner edge only
// where it sits at an exposed vertex.
bool witnessUsable(const SCollisionTri& t, float s, float u)
{
    if (!(s > 0.0f && u > 0.0f && s + u < 1.0f))
        return false;
    if (near(s, 0.0f) && !exposed(t, kTriEdge2Exposed) && !(exposed(t, kTriVertex0Exposed) && near(u, 0.0f)) &&
        !(exposed(t, kTriVertex2Exposed) && near(u, 1.0f)))
        return false;
    if (near(u, 0.0f) && !exposed(t, kTriEdge0Exposed) && !(exposed(t, kTriVertex0Exposed) && near(s, 0.0f)) &&
        !(exposed(t, kTriVertex1Exposed) && near(s, 1.0f)))
        return false;
    if (near(s + u, 1.0f) && !exposed(t, kTriEdge1Exposed) && !(exposed(t, kTriVertex1Exposed) && near(u, 0.0f)) &&
        !(exposed(t, kTriVertex2Exposed) && near(s, 0.0f)))
        return false;
    return true;
}

// Barycentric pair of p in the triangle's plane; false for a degenerate triangle.
bool barycentric(const SCollisionTri& t, const CVector& p, float& s, float& u)
{
    const CVector P0 = t.vertex(0);
    const CVector w = p - P0;
    if (w.lengthSq() <= kCollideEpsilon) {
        s = u = 0.0f;
        return true;
    }
    const CVector e1 = t.vertex(1) - P0, e2 = t.vertex(2) - P0;
    const float d00 = e1 * e1, d01 = e1 * e2, d11 = e2 * e2;
    const float denom = d00 * d11 - d01 * d01;
    if (!(std::fabs(denom) > 0.0f))
        return false;
    s = (d11 * (w * e1) - d01 * (w * e2)) / denom;
    u = (d00 * (w * e2) - d01 * (w * e1)) / denom;
    return true;
}

} // namespace

bool CCollisionInfo::meshPenetratePlane(const SCollisionCollideMesh& m, float a, float b, float c, float w)
{
    const CVector n(a, b, c);
    bool made = false;
    for (int i = 0; i < m.faceCount && m.faces; i++) {
        for (int k = 0; k < 3; k++) {
            const CVector p = m.faces[i].tri.vertex(k);
            const float s = n * p + w;
            if (s < 0.0f && createResult(p.x, p.y, p.z, -a, -b, -c, -s, nullptr, 0.0f, 0.0f, nullptr))
                made = true;
        }
    }
    return made;
}

int CCollisionInfo::meshPenetrateSphere(const SCollisionCollideMesh& m, const SCollisionSphere& s)
{
    for (int i = 0; i < m.faceCount && m.faces; i++) {
        const SCollisionTri t = meshTriangle(m, i);
        spherePenetrateTriangle(s, t);
    }
    return 0;
}

int CCollisionInfo::meshPenetrateCapsule(const SCollisionCollideMesh& m, const SCollisionCapsule& c)
{
    for (int i = 0; i < m.faceCount && m.faces; i++) {
        const SCollisionTri t = meshTriangle(m, i);
        capsulePenetrateTriangle(c, t);
    }
    return 0;
}

int CCollisionInfo::meshPenetrateBox(const SCollisionCollideMesh& m, const SCollisionBox& b)
{
    for (int i = 0; i < m.faceCount && m.faces; i++) {
        const SCollisionTri t = meshTriangle(m, i);
        boxPenetrateTriangle(b, t);
    }
    return 0;
}

int CCollisionInfo::meshPenetrateTriangle(const SCollisionCollideMesh& m, const SCollisionTri& t)
{
    if (!m.faces || m.faceCount <= 0)
        return 0;
    const CVector n = t.normal();
    const CVector P[3] = {t.vertex(0), t.vertex(1), t.vertex(2)};
    CVector side[3];
    float offset[3];
    for (int k = 0; k < 3; k++) {
        side[k] = n.crossProduct(P[(k + 1) % 3] - P[k]);
        side[k].normalize();
        offset[k] = side[k] * P[k];
    }

    // The query's bounds against the triangle's prism.
    bool anyOutside = false;
    for (int k = 0; k < 3; k++) {
        int outside = 0;
        for (int i = 0; i < 8; i++)
            if (side[k] * bounds.corner(i) < offset[k])
                outside++;
        if (outside == 8)
            return 0;
        if (outside > 0)
            anyOutside = true;
    }
    if (!anyOutside)
        return meshPenetratePlane(m, n.x, n.y, n.z, -(n * P[0])) ? 1 : 0;

    // The triangle as a flat collide mesh, widened beyond its inner edges
    // with mitred corners so that GJK does not find the inner edges.
    const float dl = kTriangleWiden;
    const CVector verts[12] = {
        P[0],
        P[1],
        P[2],
        P[0] - side[0] * dl,
        P[1] - side[0] * dl,
        P[1] - side[0] * dl - side[1] * dl,
        P[1] - side[1] * dl,
        P[2] - side[1] * dl,
        P[2] - side[1] * dl - side[2] * dl,
        P[2] - side[2] * dl,
        P[0] - side[2] * dl,
        P[0] - side[2] * dl - side[0] * dl,
    };
    static const uint16_t kWiden[3][4][3] = {
        {{0, 11, 3}, {0, 3, 1}, {1, 3, 4}, {1, 4, 5}},
        {{1, 5, 6}, {1, 6, 7}, {1, 7, 2}, {2, 7, 8}},
        {{2, 8, 9}, {2, 9, 10}, {0, 2, 10}, {0, 10, 11}},
    };
    uint16_t indices[13][3] = {{0, 1, 2}};
    int triCount = 1;
    for (int k = 0; k < 3; k++) {
        if (exposed(t, kTriEdge0Exposed << k))
            continue;
        for (int j = 0; j < 4; j++, triCount++)
            for (int v = 0; v < 3; v++)
                indices[triCount][v] = kWiden[k][j][v];
    }
    SCollisionCollideMesh::SMeshSetup setup(CBoundingBox3D(P[0], P[0]));
    setup.vertices = verts;
    setup.vertexCount = 12;
    setup.indices = indices;
    setup.triangleCount = triCount;
    SCollisionCollideMesh triMesh;
    triMesh.constructor();
    triMesh.meshKind = eCollideMesh_Static;
    triMesh.resize(triCount, false);
    CXForm identity;
    identity.identity();
    triMesh.initStart(setup, identity);

    // Start the search along the line between the two shapes.
    CVector meanA(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < m.faceCount; i++)
        for (int k = 0; k < 3; k++)
            meanA += m.faces[i].tri.vertex(k);
    meanA = meanA * (1.0f / (3.0f * float(m.faceCount)));
    CVector start = meanA - (P[0] + P[1] + P[2]) * (1.0f / 3.0f);
    if (start.lengthSq() <= 0.0f)
        start = n;
    float v[3], pa[3], pb[3];
    storeVec(v, start);
    CCollide_GJK gjk;
    const int penetrated = gjk.penetrate(v, pa, pb, &m, &triMesh);
    triMesh.reset();

    CVector nc = -n;
    float e = -(n * P[0]);
    float s = 0.0f, u = 0.0f;
    if (penetrated && barycentric(t, loadVec(pb), s, u) && witnessUsable(t, s, u)) {
        nc = loadVec(v);
        nc.normalize();
        if (nc * n > 0.0f)
            return 0;
        if (std::fabs(std::fabs(nc * n) - 1.0f) <= kNormalSnap)
            nc = -n;
        e = nc * loadVec(pb);
    }

    SEdgeTri edgeTri;
    buildEdgeTri(edgeTri, t, false);
    for (int i = 0; i < m.faceCount; i++) {
        SCollidePointList list;
        list.clear();
        for (int k = 0; k < 3; k++)
            list.addPoint(m.faces[i].tri.vertex(k), nc);
        clipTri(list, edgeTri);
        for (int j = 0; j < list.count; j++) {
            const CVector q = list.point(j);
            if (e - nc * q <= 0.0f)
                createResult(q.x, q.y, q.z, nc.x, nc.y, nc.z, nc * q - e, &t, 0.0f, 0.0f, nullptr);
        }
    }
    return 1;
}
