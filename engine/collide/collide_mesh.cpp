/*
 * Builds a small triangle mesh from corner points, carries it into other frames and answers
 * bounds, support point and pose questions about it. The arrays are sized by resize, which must
 * run before initStart because initStart fills no more than faceCount triangles. meshKind steers
 * the rest: it decides whether end records exist, how far each face's box is swept, and which
 * displacement moves a vertex. constructor has to run before any other call on raw memory, since
 * reset and resize free whatever the two pointers hold.
 */
#include "engine/collide/collide_mesh.h"

#include <cstring>

#include "engine/collide/collide_constants.h"
#include "engine/collide/collision_primitives.h"
#include "engine/platform/gtfo.h"

// Each consecutive pair of rows is one side of the box split along a shared diagonal, such as 0-3
// in the first pair. The order within a row fixes which way edgeNormal points, so swapping two
// indices turns that triangle's normal round.
const uint16_t kBoxTri[12][3] = {
    {0, 2, 3}, {0, 3, 1}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5},
    {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3}, {5, 7, 6}, {5, 6, 4},
};

namespace {

void setEdges(float edge[3][4], const SCollisionTri& tri)
{
    // The index wraps, so row 2 is P0 - P2 and the three rows sum to zero.
    for (int k = 0; k < 3; k++) {
        const CVector e = tri.vertex((k + 1) % 3) - tri.vertex(k);
        storeVec(edge[k], e);
        edge[k][3] = 0.0f;
    }
}

// Normal of edge0 x edge1, normalised when it is not zero.
CVector edgeNormal(const SCollisionTri& tri)
{
    // With P0 (0,0,0), P1 (1,0,0) and P2 (0,1,0) the edges are (1,0,0) and (-1,1,0), and their
    // cross product is (0,0,1): counter-clockwise vertices face the viewer.
    const CVector e0 = tri.vertex(1) - tri.vertex(0);
    const CVector e1 = tri.vertex(2) - tri.vertex(1);
    CVector n = e0.crossProduct(e1);
    n.normalize();
    return n;
}

// The triangle moved into a frame, its edge rows recomputed; the flags word
// of the destination is left as it is.
void instanceTri(SCollisionTri& d, float edge[3][4], const SCollisionTri& s, const CVector& position,
                 const CMatrix& rotation)
{
    for (int k = 0; k < 3; k++)
        d.setVertex(k, toLocalPoint(s.vertex(k), position, rotation));
    // The normal is a direction, so only the rotation applies to it. The edges come last because
    // they are taken from the vertices just written.
    d.setNormal(toLocalDir(s.normal(), rotation));
    setEdges(edge, d);
}

} // namespace

SCollisionCollideMesh::SMeshSetup::SMeshSetup(const CBoundingBox3D& box)
{
    for (int i = 0; i < 8; i++)
        inlineVerts[i] = box.corner(i);
    // vertices points into this same object, so a member-wise copy would still refer to the
    // original's corners and must not outlive it.
    vertices = inlineVerts;
    vertexCount = 8;
    indices = kBoxTri;
    triangleCount = 12;
}

void SCollisionCollideMesh::constructor()
{
    // Nothing is freed here. Calling this on a mesh that still owns arrays would leak them; reset
    // is the call for that.
    meshKind = eCollideMesh_Unset;
    meshMotion = CVector(0.0f, 0.0f, 0.0f);
    centroid = CVector(0.0f, 0.0f, 0.0f);
    rotationData = CVector(0.0f, 0.0f, 0.0f);
    faceCount = 0;
    faces = nullptr;
    faceEnds = nullptr;
    faceCapacity = 0;
}

void SCollisionCollideMesh::reset()
{
    delete[] faces;
    delete[] faceEnds;
    constructor();
}

void SCollisionCollideMesh::resize(int count, bool withEnds)
{
    if (count < 0)
        count = 0;
    // Reuse changes only the count and leaves old contents in place, so the caller must overwrite
    // every record. With capacity 12, a request for 4 keeps both arrays and sets faceCount to 4.
    if (count <= faceCapacity && faces && ((faceEnds != nullptr) == withEnds)) {
        faceCount = count;
        return;
    }
    delete[] faces;
    delete[] faceEnds;
    faces = nullptr;
    faceEnds = nullptr;
    // The counts are cleared together with the pointers, so a request for zero triangles leaves a
    // consistent empty mesh.
    faceCount = 0;
    faceCapacity = 0;
    if (count == 0)
        return;
    faces = new SFaceStart[count]();
    if (!faces)
        GTFO("SCollisionCollideMesh::resize - Out of memory");
    if (withEnds) {
        faceEnds = new SFaceEnd[count]();
        if (!faceEnds)
            GTFO("SCollisionCollideMesh::resize - Out of memory");
    }
    faceCount = count;
    faceCapacity = count;
}

void SCollisionCollideMesh::copy(const SCollisionCollideMesh& src)
{
    // Without this test, resize could free the very arrays that are about to be read.
    if (&src == this)
        return;
    meshKind = src.meshKind;
    meshMotion = src.meshMotion;
    centroid = src.centroid;
    rotationData = src.rotationData;
    // The kind decides, not the source's pointer: a copy of a mesh that does not rotate has no end
    // records.
    const bool withEnds = src.meshKind == eCollideMesh_Rotation;
    resize(src.faces ? src.faceCount : 0, withEnds);
    for (int i = 0; i < faceCount; i++)
        faces[i] = src.faces[i];
    if (faceEnds && src.faceEnds) {
        for (int i = 0; i < faceCount; i++)
            faceEnds[i] = src.faceEnds[i];
    }
}

void SCollisionCollideMesh::initStart(const SMeshSetup& setup, const CXForm& xform)
{
    centroid = CVector(0.0f, 0.0f, 0.0f);
    int used = 0;
    for (int i = 0; i < setup.triangleCount && i < faceCount; i++) {
        SFaceStart& f = faces[i];
        // Cleared first, so a triangle rejected for a bad index is left as zeros and not as data
        // from an earlier use of the array.
        std::memset(&f.tri, 0, sizeof f.tri);
        bool valid = true;
        for (int k = 0; k < 3; k++)
            valid = valid && setup.indices[i][k] < setup.vertexCount;
        if (!valid)
            continue;
        for (int k = 0; k < 3; k++) {
            const CVector p = setup.vertices[setup.indices[i][k]] * xform;
            f.tri.setVertex(k, p);
            centroid += p;
        }
        setEdges(f.edge, f.tri);
        f.tri.setNormal(edgeNormal(f.tri));
        used++;
    }
    // This is the mean over triangle corners, not over distinct vertices: a full box divides by
    // 36, with corner 0 counted six times and corner 4 three times. Rejected triangles do not
    // count.
    if (used > 0)
        centroid = centroid * (1.0f / (3.0f * float(used)));
}

void SCollisionCollideMesh::instance(const SCollisionCollideMesh& src, const CVector& position,
                                     const CMatrix& rotation)
{
    meshKind = src.meshKind;
    // A displacement has no origin, so it is rotated but not shifted by position.
    meshMotion = toLocalDir(src.meshMotion, rotation);
    centroid = toLocalDir(src.centroid, rotation);
    rotationData = toLocalDir(src.rotationData, rotation);
    const bool withEnds = src.meshKind == eCollideMesh_Rotation;
    resize(src.faces ? src.faceCount : 0, withEnds);
    // Only the triangle and its edges are rebuilt; the face's bounds are not valid in the new
    // frame until calcBoundingBox runs.
    for (int i = 0; i < faceCount; i++)
        instanceTri(faces[i].tri, faces[i].edge, src.faces[i].tri, position, rotation);
    if (faceEnds && src.faceEnds) {
        for (int i = 0; i < faceCount; i++)
            instanceTri(faceEnds[i].tri, faceEnds[i].edge, src.faceEnds[i].tri, position, rotation);
    }
}

void SCollisionCollideMesh::calcAABBLinear(CBoundingBox3D& box, int i, float t) const
{
    box.empty();
    for (int k = 0; k < 3; k++)
        box.add(faces[i].tri.vertex(k));
    addMotionToBox(box, meshMotion * t);
    box.expand(kCollideBoundsMargin);
}

void SCollisionCollideMesh::calcAABBRotate(CBoundingBox3D& box, int i, float t) const
{
    box.empty();
    for (int k = 0; k < 3; k++) {
        const CVector p = faces[i].tri.vertex(k);
        box.add(p);
        // Each vertex adds its start and its displaced position. A vertex at x = 1 with a
        // displacement of 4 adds 1 and 3 for t = 0.5.
        if (faceEnds)
            box.add(p + faceEnds[i].vertexDisp[k] * t);
    }
    box.expand(kCollideBoundsMargin);
}

void SCollisionCollideMesh::calcBoundingBox(CBoundingBox3D& box, float t)
{
    // Emptied before the early return, so a mesh without triangles gives an empty box and not the
    // caller's old one.
    box.empty();
    if (!faces || faceCount <= 0)
        return;
    for (int i = 0; i < faceCount; i++) {
        CBoundingBox3D& fb = faces[i].bounds;
        switch (meshKind) {
        case eCollideMesh_Static:
            fb.empty();
            for (int k = 0; k < 3; k++)
                fb.add(faces[i].tri.vertex(k));
            fb.expand(kCollideBoundsMargin);
            break;
        case eCollideMesh_Linear:
            calcAABBLinear(fb, i, t);
            break;
        case eCollideMesh_Rotation:
            calcAABBRotate(fb, i, t);
            break;
        default:
            GTFO("Unknown mesh type");
        }
        box.add(fb);
    }
}

void SCollisionCollideMesh::getSupportPoint(CVector* out, const CVector* dir) const
{
    if (!out || !dir || !faces || faceCount <= 0)
        return;
    float best = -kCollideFloatMax;
    for (int i = 0; i < faceCount; i++) {
        for (int k = 0; k < 3; k++) {
            const CVector p = faces[i].tri.vertex(k);
            const float d = p * *dir;
            // Strictly greater, so the first of several equally far vertices wins. Only
            // comparisons matter, so dir need not be unit length.
            if (d > best) {
                best = d;
                *out = p;
            }
        }
    }
}

void SCollisionCollideMesh::interpolateTri(SCollisionTri& out, int i, float t, bool perVertex) const
{
    if (!faces || i < 0 || i >= faceCount)
        return;
    const SCollisionTri& s = faces[i].tri;
    for (int k = 0; k < 3; k++) {
        CVector disp;
        // Per-vertex displacements let the triangle turn and deform, while the common one shifts
        // it as a whole. This is why the normal is recomputed afterwards.
        if (meshKind == eCollideMesh_Rotation && faceEnds)
            disp = perVertex ? faceEnds[i].vertexDisp[k] : faceEnds[i].commonDisp;
        else
            disp = meshMotion;
        out.setVertex(k, s.vertex(k) + disp * t);
    }
    out.setNormal(triangleNormal(out.vertex(0), out.vertex(1), out.vertex(2)));
}

void SCollisionCollideMesh::backInterpolateTri(SCollisionTri& out, int i, float t, bool perVertex) const
{
    if (!faces || i < 0 || i >= faceCount)
        return;
    if (!faceEnds) {
        // Only rotating meshes have end records; others stay at their start.
        for (int k = 0; k < 3; k++)
            out.setVertex(k, faces[i].tri.vertex(k));
        out.setNormal(faces[i].tri.normal());
        return;
    }
    const SFaceEnd& e = faceEnds[i];
    // Here t runs backwards from the end pose. For an end at x = 5 and a displacement of 4, t =
    // 0.25 gives 4, and t = 0 gives the end itself.
    for (int k = 0; k < 3; k++)
        out.setVertex(k, e.tri.vertex(k) - (perVertex ? e.vertexDisp[k] : e.commonDisp) * t);
    out.setNormal(triangleNormal(out.vertex(0), out.vertex(1), out.vertex(2)));
}
