// SGeomInfo: recognising shape names, fitting meshes to primitives, checking
// convex hulls, creating the geoms and their masses, and the stored form.
#include "engine/physics/geom_desc.h"

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/math/fast_sqrt.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/convex.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/mass.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Face directions of a box mesh: |n . m| above this is the same direction,
// above kPerpendicularDot (and not the same) a bad angle.
const float kSameDirectionDot = 0.99f;
// As angles, 0.99 is about 8 degrees and 0.1 about 84, so two faces may be nearly 6 degrees off
// square and still pass as perpendicular.
const float kPerpendicularDot = 0.1f;
// Start of the fitted box's projection range.
const float kFitHuge = 1e37f;
// Hull flatness tolerance: this fraction of (1 + the largest extent).
const float kHullToleranceScale = 0.02f;

// The stride is in bytes, hence the char pointer: vertex 2 at stride 12 starts at byte 24, the
// seventh float. A larger stride steps over other data stored with each vertex.
CVector vertexAt(const float* verts, int i, int strideBytes)
{
    const float* v = (const float*)((const char*)verts + (long)i * strideBytes);
    return CVector(v[0], v[1], v[2]);
}

// normalise((q - p) x (r - q)); zero for a degenerate triangle.
CVector triangleNormal(const CVector& p, const CVector& q, const CVector& r)
{
    // The winding decides the sign. validConvexHull depends on it pointing outwards; analyzeMesh
    // compares absolute dots, so there either winding works.
    CVector n = (q - p).crossProduct(r - q);
    n.normalize();
    return n;
}

// The axes must be perpendicular unit vectors with a0 x a1 = a2. That is why callers that reorder
// the axes also negate one: otherwise the matrix would mirror instead of rotate.
void setColumns(CMatrix& m, const CVector& a0, const CVector& a1, const CVector& a2)
{
    m.setBodyXAxisInInertialSpace(a0);
    m.setBodyYAxisInInertialSpace(a1);
    m.setBodyZAxisInInertialSpace(a2);
}

// Every coordinate is a finite number.
bool verticesFinite(const float* verts, int vertCount)
{
    // Needed because a NaN compares false: a bad vertex that no triangle uses would slip past both
    // the volume and the flatness test. Reads tightly packed vertices only.
    for (int i = 0; i < 3 * vertCount; ++i)
        if (!std::isfinite(verts[i])) return false;
    return true;
}

// Passes when there are no triangles, so callers that need some must check the count themselves.
bool indicesInRange(const unsigned short* tris, int triCount, int vertCount)
{
    for (int i = 0; i < 3 * triCount; ++i)
        if (tris[i] >= vertCount) return false;
    return true;
}

bool sizeInRange(float s)
{
    // Written so that a NaN fails as well.
    return s >= kGeomInfoMinSize && s <= kGeomInfoMaxSize;
}

// A short read leaves *out untouched, which loadBinary relies on for its material. The bytes are
// decoded as little-endian whatever the host's order is.
bool readInt(CInStream& in, int32_t* out)
{
    uint8_t b[4];
    if (in.read(b, 4) != 4) return false;
    *out = (int32_t)readLE32(b);
    return true;
}

bool readFloat(CInStream& in, float* out)
{
    uint8_t b[4];
    if (in.read(b, 4) != 4) return false;
    *out = readLEFloat(b);
    return true;
}

// Stops at the first short read, so a failure can leave the vector partly updated.
bool readVector(CInStream& in, CVector* v)
{
    return readFloat(in, &v->x) && readFloat(in, &v->y) && readFloat(in, &v->z);
}

}  // namespace

// err must have room for kGeomInfoErrorSize characters; longer text is cut and a null err is
// ignored. The text goes through %s, so percent signs in it are harmless.
void geomInfoSetError(char* err, const char* text)
{
    if (err) std::snprintf(err, kGeomInfoErrorSize, "%s", text);
}

// Rows are four floats apart in R, so row 1, column 2 comes from R[6]. The fourth float of each
// row is ignored.
CMatrix geomInfoMatrixFrom3x4(const float* R)
{
    CMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = R[r * 4 + c];
    return m;
}

// The unused fourth column is zeroed so that no uninitialised floats are passed on.
void geomInfoRotation3x4(const CMatrix& m, float* R)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) R[r * 4 + c] = m.m[r][c];
        R[r * 4 + 3] = 0.0f;
    }
}

// analyzeMesh depends on this for a convex part, because it only ever grows size from its current
// value.
void SGeomInfo::setDefaults()
{
    type = eGeomType_None;
    offset.zero();
    size.zero();
    rotation.identity();
    groundType = 0;
    material = 0;
    vertexCount = 0;
    vertices = nullptr;
    triangleCount = 0;
    triangles = nullptr;
}

// Looks for the tag anywhere in the name, ignoring case, and sets type and material:
// "crate_box_slick" gives a box with material 4. The tag needs its underscore or dot, so plain
// "box" is no shape. Without a shape the result is false and the description is unchanged.
bool SGeomInfo::analyzePartName(const char* name)
{
    struct SSuffix {
        const char* underscore;
        const char* dot;
        EGeomType type;
    };
    static const SSuffix kShapes[] = {
        {"_BOX", ".BOX", eGeomType_Box},
        {"_SPHERE", ".SPHERE", eGeomType_Sphere},
        {"_CYLINDER", ".CYLINDER", eGeomType_Cylinder},
        {"_CAPSULE", ".CAPSULE", eGeomType_Capsule},
        {"_CONVEX", ".CONVEX", eGeomType_Convex},
    };
    if (!name) return false;
    int found = -1;
    // The first table entry that matches wins, so a name with both _BOX and _CONVEX is a box.
    for (int i = 0; i < (int)(sizeof(kShapes) / sizeof(kShapes[0])) && found < 0; ++i)
        if (stristr(name, kShapes[i].underscore) || stristr(name, kShapes[i].dot)) found = i;
    if (found < 0) return false;
    type = kShapes[found].type;
    material = 0;
    if (stristr(name, "_SLICK"))
        material = 4;
    else if (stristr(name, "_STICKY"))
        material = 2;
    else if (stristr(name, "_STONE"))
        material = 14;
    return true;
}

// Needs type to be set already, as analyzePartName does. A convex part keeps its mesh; the others
// are fitted with a box that is then turned to suit the shape. A failure can leave rotation,
// offset and size already overwritten, so the description should be dropped.
bool SGeomInfo::analyzeMesh(const float* verts, int vertCount, int vertStride, const unsigned short* tris,
                            int triCount, char* err)
{
    if (!verts || !tris || vertCount < 1 || triCount < 0 || vertStride < 12 ||
        !indicesInRange(tris, triCount, vertCount)) {
        geomInfoSetError(err, "Mesh has no vertices or a triangle index out of range.");
        return false;
    }
    if (type == eGeomType_Convex) {
        // The hull's mass is worked out below: a hull that has none is an
        // error of the part, not of the program.
        if (vertStride != 12 || !validConvexHull(verts, vertCount, tris, triCount, err))
            return false;
        // The mesh is borrowed, not copied: it has to outlive the calls to createGeom and getMass.
        vertexCount = vertCount;
        vertices = verts;
        triangleCount = triCount;
        triangles = tris;
        Mass m;
        MassSetConvexTotal(&m, 1.0f, verts, vertCount, tris, triCount);
        offset = CVector(m.centre[0], m.centre[1], m.centre[2]);
        for (int i = 0; i < vertCount; ++i) {
            const CVector d = vertexAt(verts, i, vertStride) - offset;
            // Twice the farthest distance from the centre of mass, not the plain extent. With the
            // centre at x = 1 and vertices from 0 to 4, size.x is 2 * 3 = 6.
            size.x = std::max(size.x, 2.0f * std::fabs(d.x));
            size.y = std::max(size.y, 2.0f * std::fabs(d.y));
            size.z = std::max(size.z, 2.0f * std::fabs(d.z));
        }
        rotation.identity();
        return true;
    }

    // Fit a box: the face directions of the triangles at vertex 0.
    CVector dirs[3];
    // Three faces meet at a box corner, so the triangles that use vertex 0 show all three
    // directions. This needs corners shared between faces: if each face had its own copies, only
    // one direction would be found and the mesh refused.
    int dirCount = 0;
    for (int t = 0; t < triCount; ++t) {
        const unsigned short* idx = tris + 3 * t;
        if (idx[0] != 0 && idx[1] != 0 && idx[2] != 0) continue;
        const CVector n = triangleNormal(vertexAt(verts, idx[0], vertStride), vertexAt(verts, idx[1], vertStride),
                                         vertexAt(verts, idx[2], vertStride));
        bool same = false;
        for (int d = 0; d < dirCount && !same; ++d) {
            // The absolute value makes opposite faces one direction, and the second triangle of a
            // face adds nothing new.
            const float dot = std::fabs(n * dirs[d]);
            if (dot > kSameDirectionDot) {
                same = true;
            } else if (dot > kPerpendicularDot) {
                geomInfoSetError(err, "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor "
                              "parallel.");
                return false;
            }
        }
        if (same) continue;
        if (dirCount == 3) {
            geomInfoSetError(err, "Mesh isn't a simple box");
            return false;
        }
        dirs[dirCount++] = n;
    }
    if (dirCount != 3) {
        geomInfoSetError(err, "Mesh isn't a simple box, it's probably a degenerate plane");
        return false;
    }
    // The first direction is kept exactly and the other two axes are rebuilt from cross products,
    // since the measured normals may be a few degrees off square. The third measured direction
    // only had to exist.
    const CVector a0 = dirs[0];
    CVector a2 = a0.crossProduct(dirs[1]);
    a2.normalize();
    CVector a1 = a2.crossProduct(a0);
    a1.normalize();
    setColumns(rotation, a0, a1, a2);

    CVector lo(kFitHuge, kFitHuge, kFitHuge), hi(-kFitHuge, -kFitHuge, -kFitHuge);
    for (int i = 0; i < vertCount; ++i) {
        // In the box's own frame the corners span plain ranges along the axes. The rotation must
        // therefore be set before this loop.
        const CVector p = rotation.xformI2B(vertexAt(verts, i, vertStride));
        lo = CVector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = CVector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // The middle is found along the box's axes and then turned back to the mesh's frame. Ranges
    // 0..2, 0..4 and 0..6 give a middle of (1,2,3) and a size of (2,4,6).
    offset = rotation.xformB2I((lo + hi) * 0.5f);
    size = hi - lo;
    // A mesh with almost no thickness is widened to the smallest size createGeom accepts. The
    // upper limit is left for createGeom to check.
    size.x = std::max(size.x, kGeomInfoMinSize);
    size.y = std::max(size.y, kGeomInfoMinSize);
    size.z = std::max(size.z, kGeomInfoMinSize);

    switch (type) {
    case eGeomType_Box:
    case eGeomType_Sphere:
        return true;
    case eGeomType_Capsule:
        // The longest axis becomes local z.
        if (size.x > size.y && size.x > size.z) {
            // Old x becomes z and old z becomes x, so a size of (6,2,2) turns into (2,2,6). The
            // offset stays valid because it is in the mesh's frame.
            setColumns(rotation, a2, -a1, a0);
            std::swap(size.x, size.z);
        } else if (size.y > size.z) {
            // Here y was the longest: (2,6,3) becomes (2,3,6).
            setColumns(rotation, -a0, a2, a1);
            std::swap(size.y, size.z);
        }
        return true;
    case eGeomType_Cylinder: {
        // The axis (local y) is the one whose other two sizes agree best.
        const float dxy = std::fabs(size.x - size.y);
        const float dxz = std::fabs(size.x - size.z);
        const float dyz = std::fabs(size.y - size.z);
        const CVector old = size;
        // y and z agree best, so old x is the axis: (6,2,2) has differences 0, 4 and 4 and becomes
        // (2,6,2). The larger of the two cross sizes is used, so the cylinder is not narrower than
        // the box on either side.
        if (dyz < dxz && dyz < dxy) {
            setColumns(rotation, a1, a0, -a2);
            size.y = old.x;
            size.x = size.z = std::max(old.y, old.z);
        } else if (dxz < dyz && dxz < dxy) {
            // The axis already lies along y, so the rotation stays as fitted.
            size.x = size.z = std::max(old.x, old.z);
        } else if (dxy < dyz && dxy < dxz) {
            setColumns(rotation, -a0, a2, a1);
            size.y = old.z;
            size.x = size.z = std::max(old.x, old.y);
        } else {
            // Any tie for the smallest difference ends here, not just a cube: (1,2,3) has x-y and
            // y-z both at 1 and is refused.
            geomInfoSetError(err, "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a "
                          "kludge.)");
            return false;
        }
        return true;
    }
    default:
        geomInfoSetError(err, "BUG: bogus shape.");
        return false;
    }
}

// Accepts a mesh with usable data, a positive enclosed volume and no vertex noticeably outside any
// face plane. Vertices must be packed at 12 bytes, and triangles must be wound to face outwards.
bool validConvexHull(const float* verts, int vertCount, const unsigned short* tris, int triCount, char* err)
{
    if (!verts || !tris || vertCount < 1 || triCount < 1 || !indicesInRange(tris, triCount, vertCount) ||
        !verticesFinite(verts, vertCount)) {
        geomInfoSetError(err, "Collision part is not a valid mesh.");
        return false;
    }
    CVector lo = vertexAt(verts, 0, 12), hi = lo;
    for (int i = 1; i < vertCount; ++i) {
        const CVector v = vertexAt(verts, i, 12);
        lo = CVector(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
        hi = CVector(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
    }
    // The enclosed volume, from the triangles' windings: faces turned
    // inwards (or a hull with no room inside) give none, and no mass.
    float volume = 0.0f;
    for (int t = 0; t < triCount; ++t) {
        const unsigned short* idx = tris + 3 * t;
        const CVector p = vertexAt(verts, idx[0], 12);
        // Each term is six times the signed volume of the tetrahedron between the origin and the
        // triangle. For a closed mesh the parts outside cancel, so the position of the origin
        // doesn't matter. A 2 x 2 x 2 cube gives 8, or -8 when wound inwards.
        volume += p * vertexAt(verts, idx[1], 12).crossProduct(vertexAt(verts, idx[2], 12));
    }
    volume /= 6.0f;
    // Written as a negation so that a NaN from overflowing coordinates is refused too.
    if (!(volume > 0.0f)) {
        if (err)
            std::snprintf(err, kGeomInfoErrorSize,
                          "Collision part's faces face inwards or enclose nothing (volume %g ft^3): it can have no "
                          "mass.",
                          volume);
        return false;
    }
    const CVector ext = hi - lo;
    // The allowance grows with the hull: a largest extent of 4 ft gives 0.02 * 5 = 0.1 ft.
    const float tolerance = kHullToleranceScale * (1.0f + std::max(ext.x, std::max(ext.y, ext.z)));
    for (int t = 0; t < triCount; ++t) {
        const unsigned short* idx = tris + 3 * t;
        const CVector p = vertexAt(verts, idx[0], 12);
        const CVector n = triangleNormal(p, vertexAt(verts, idx[1], 12), vertexAt(verts, idx[2], 12));
        const float d = n * p;
        for (int j = 0; j < vertCount; ++j) {
            // Positive means outside the face's plane. Vertices behind it pass however deep they
            // lie, so interior points are accepted.
            const float excess = n * vertexAt(verts, j, 12) - d;
            if (excess > tolerance) {
                if (err)
                    std::snprintf(err, kGeomInfoErrorSize,
                                  "Collision part is not convex.  Vertex %d is %g ft out of spec.  Allowable limit "
                                  "is %gft",
                                  j, excess, tolerance);
                return false;
            }
        }
    }
    return true;
}

// Creates the geom at its own origin, slightly enlarged by kGeomInfoGrowth. The rotation is left
// to createTransform, and so is the offset, which a hull has subtracted here first. The caller
// owns the result; on failure it is null and nothing stays behind.
dxGeom* SGeomInfo::createGeom(dxSpace* space, int categoryBits, int collideBits, char* err) const
{
    // A hull's shape comes from its vertices, so its size field is not checked.
    if (type != eGeomType_Convex && !(sizeInRange(size.x) && sizeInRange(size.y) && sizeInRange(size.z))) {
        if (err) std::snprintf(err, kGeomInfoErrorSize, "Invalid size: %g,%g,%g", size.x, size.y, size.z);
        return nullptr;
    }
    dxGeom* g = nullptr;
    switch (type) {
    case eGeomType_Sphere:
        g = CreateSphere(space, size.x / 2.0f + kGeomInfoGrowth);
        break;
    case eGeomType_Capsule: {
        const float radius = size.x / 2.0f + kGeomInfoGrowth;
        // The length is the straight part without the round ends, so the diameter comes off the
        // total: a size of 2 x 2 x 6 gives 4 plus the growth. A box about as long as it is wide
        // leaves too little and may be refused below.
        const float length = size.z + kGeomInfoGrowth - size.x;
        if (radius < kGeomInfoMinSize || length < kGeomInfoMinSize) {
            if (err)
                std::snprintf(err, kGeomInfoErrorSize, "Invalid bounding box for capsule: X:%f Y:%f Z:%f", size.x,
                              size.y, size.z);
            return nullptr;
        }
        g = CreateCapsule(space, radius, length);
        break;
    }
    case eGeomType_Convex: {
        // Checked again here because a description need not have come through analyzeMesh; one
        // without a mesh is refused at this point.
        if (!validConvexHull(vertices, vertexCount, triangles, triangleCount, err)) return nullptr;
        float* copy = (float*)ourMalloc2(vertexCount * 3 * (int)sizeof(float));
        if (!copy) {
            geomInfoSetError(err, "Out of memory for convex hull");
            return nullptr;
        }
        // Moves the hull so that the offset becomes its origin. Leaving this out would count the
        // offset twice once the transform adds it back.
        for (int i = 0; i < vertexCount; ++i) {
            copy[3 * i + 0] = vertices[3 * i + 0] - offset.x;
            copy[3 * i + 1] = vertices[3 * i + 1] - offset.y;
            copy[3 * i + 2] = vertices[3 * i + 2] - offset.z;
        }
        bool failed = false;
        char hullErr[kConvexErrorTextSize] = {};
        g = CreateConvex(space, copy, vertexCount, triangles, triangleCount, hullErr, &failed);
        ourFree(copy);
        if (failed) {
            // The failed flag can come with a geom, which must be destroyed or it would stay in
            // the space.
            if (g) GeomDestroy(g);
            geomInfoSetError(err, hullErr[0] ? hullErr : "Convex hull could not be built");
            return nullptr;
        }
        break;
    }
    case eGeomType_Cylinder:
        g = CreateCylinder(space, size.x / 2.0f + kGeomInfoGrowth, size.y + kGeomInfoGrowth);
        break;
    // Any type not listed becomes a box; getMass uses the same fallback, so shape and mass agree.
    default:
        g = CreateBox(space, size.x + kGeomInfoGrowth, size.y + kGeomInfoGrowth, size.z + kGeomInfoGrowth);
        break;
    }
    if (!g) {
        geomInfoSetError(err, "Geom could not be created");
        return nullptr;
    }
    GeomSetMaterial(g, material);
    GeomSetGroundType(g, groundType);
    GeomSetCategoryBits(g, (uint32_t)categoryBits);
    GeomSetCollideBits(g, (uint32_t)collideBits);
    return g;
}

// Gives the geom its place in the description's frame. For a list of geoms, CGeomContainer::setup
// later moves the local position to be relative to the common centre of mass.
void SGeomInfo::createTransform(dxGeom* g) const
{
    float R[12];
    geomInfoRotation3x4(rotation, R);
    const float pos[3] = {offset.x, offset.y, offset.z};
    GeomCreateTransform(g, pos, R);
}

// Gives the mass in the description's frame, from the sizes without the growth that createGeom
// adds.
void SGeomInfo::getMass(Mass* m, float density) const
{
    switch (type) {
    case eGeomType_Sphere:
        MassSetSphere(m, density, size.x / 2.0f);
        break;
    case eGeomType_Capsule:
        // Direction 3 is z and, for the cylinder below, 2 is y, matching the axes analyzeMesh
        // picks. The length again excludes the round ends.
        MassSetCapsule(m, density, 3, size.x / 2.0f, size.z - size.x);
        break;
    case eGeomType_Cylinder:
        MassSetCylinder(m, density, 2, size.x / 2.0f, size.y);
        break;
    case eGeomType_Convex: {
        // The vertices are already in the description's frame, so this case returns before the
        // rotation and offset that the other shapes need.
        MassSetConvex(m, density, vertices, vertexCount, triangles, triangleCount);
        // Take the centre out and put it back through the translation, so
        // that the inertia is carried to the body origin.
        const float c[3] = {m->centre[0], m->centre[1], m->centre[2]};
        m->centre[0] = m->centre[1] = m->centre[2] = 0.0f;
        MassTranslate(m, c[0], c[1], c[2]);
        return;
    }
    default:
        MassSetBox(m, density, size.x, size.y, size.z);
        break;
    }
    float R[12];
    geomInfoRotation3x4(rotation, R);
    // The rotation must come first, while the mass is still centred on the origin; after the
    // translation it would swing the offset round as well.
    MassRotate(m, R);
    MassTranslate(m, offset.x, offset.y, offset.z);
}

// Reads type, offset, size, rotation row by row, ground type and material, 72 bytes in all. The
// mesh pointers are not part of the stored form and keep their values, so a convex description
// still needs its mesh supplied. A short read returns false with the earlier fields already
// replaced.
bool SGeomInfo::loadBinary(CInStream& in)
{
    // Type and material share one temporary: a failed material read leaves
    // the type's value there, as the stored form has always been read.
    int32_t temp = 0;
    if (!readInt(in, &temp)) return false;
    type = temp;
    if (!readVector(in, &offset) || !readVector(in, &size)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!readFloat(in, &rotation.m[r][c])) return false;
    if (!readInt(in, &groundType)) return false;
    const bool ok = readInt(in, &temp);
    material = temp;
    return ok;
}
