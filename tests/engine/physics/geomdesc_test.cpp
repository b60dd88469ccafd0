// Geom descriptions: shape names, mesh fitting, hull checks, geom creation,
// masses and the stored form.
#include "engine/file/qmstream_memory.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/convex.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/mass.h"
#include "tests/engine/physics/geomdesc_mesh.h"
#include "tests/support/geom_info_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using testing::HasSubstr;

namespace {

void expectVector(const CVector& v, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// |a . b| = 1: the column is parallel to the direction.
void expectParallel(const CVector& a, const CVector& b)
{
    // Both vectors need unit length. The sign is dropped because a fitted axis may point either
    // way along an edge; 1e-4 allows about 0.014 radians, or 0.8 degrees, of tilt.
    EXPECT_NEAR(std::fabs(a * b), 1.0f, 1e-4f);
}

// setDefaults has to run before the type is stored, since it puts the type back to eGeomType_None.
SGeomInfo infoOfType(EGeomType type)
{
    SGeomInfo info;
    info.setDefaults();
    info.type = type;
    return info;
}

class GeomDescTest : public testing::Test {
protected:
    void SetUp() override { prepareConvexTests(); }
};

// Fits info to the mesh with a stride of 12 bytes, three packed floats per vertex. A given error
// string is replaced on success as well, so text from an earlier failed call does not linger.
bool fit(SGeomInfo& info, const GeomDescMesh& mesh, std::string* error = nullptr)
{
    char err[kGeomInfoErrorSize] = {};
    const bool ok = info.analyzeMesh(mesh.v.data(), mesh.vertexCount(), 12, mesh.tris.data(),
                                     mesh.triangleCount(), err);
    if (error) *error = err;
    return ok;
}

}  // namespace

// The record is filled with 0x5a first so that a field missed by setDefaults would show up as junk
// instead of happening to be zero.
TEST_F(GeomDescTest, DefaultsAreEmpty)
{
    SGeomInfo info;
    std::memset(&info, 0x5a, sizeof(info));
    info.setDefaults();
    EXPECT_EQ(info.type, eGeomType_None);
    expectVector(info.offset, 0, 0, 0, 0);
    expectVector(info.size, 0, 0, 0, 0);
    CMatrix identity;
    identity.identity();
    EXPECT_TRUE(info.rotation == identity);
    EXPECT_EQ(info.groundType, 0);
    EXPECT_EQ(info.material, 0);
    EXPECT_EQ(info.vertexCount, 0);
    EXPECT_EQ(info.vertices, nullptr);
    EXPECT_EQ(info.triangleCount, 0);
    EXPECT_EQ(info.triangles, nullptr);
}

// Material 77 is preset to tell the outcomes apart: an accepted name without a material word
// resets it to 0, while a refused name leaves it as it was. In boxcar the letters box have no _ or
// . before them, so they do not count as a shape.
TEST_F(GeomDescTest, PartNamesGiveShapeAndMaterial)
{
    struct Case {
        const char* name;
        bool accepted;
        int type;
        int material;
    };
    const Case cases[] = {
        {"crate_box_stone", true, eGeomType_Box, 14},
        {"Pole.Cylinder_Sticky", true, eGeomType_Cylinder, 2},
        {"ball_SPHERE", true, eGeomType_Sphere, 0},
        {"pill.capsule_slick", true, eGeomType_Capsule, 4},
        {"rock_convex_sticky_slick", true, eGeomType_Convex, 4},
        // The first shape in the fixed order wins, whatever the name order.
        {"thing_sphere_box", true, eGeomType_Box, 0},
        {"door", false, eGeomType_None, 77},
        {"boxcar", false, eGeomType_None, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGeomInfo info = infoOfType(eGeomType_None);
        info.material = 77;
        EXPECT_EQ(info.analyzePartName(c.name), c.accepted);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.material, c.material);
    }
    SGeomInfo info = infoOfType(eGeomType_None);
    EXPECT_FALSE(info.analyzePartName(nullptr));
}

TEST_F(GeomDescTest, BoxFitGivesCentreSizeAndFrame)
{
    const GeomDescMesh mesh = makeBoxMesh(CVector(1, 2, 3), CVector(2, 3, 4));
    SGeomInfo info = infoOfType(eGeomType_Box);
    ASSERT_TRUE(fit(info, mesh));
    expectVector(info.offset, 1, 2, 3);
    expectVector(info.size, 2, 3, 4);
    // Frame from the faces at vertex 0: -x, then -y, completed right-handed.
    expectVector(info.rotation.getBodyXAxisInInertialSpace(), -1, 0, 0);
    expectVector(info.rotation.getBodyYAxisInInertialSpace(), 0, -1, 0);
    // (-1, 0, 0) x (0, -1, 0) = (0, 0, 1), so the third axis points away from the -z face that
    // also meets vertex 0.
    expectVector(info.rotation.getBodyZAxisInInertialSpace(), 0, 0, 1);
}

// The box is turned by 30 degrees (0.5235988 radians). Sizes are compared in order, so each fitted
// axis must match its own box axis, though only up to sign.
TEST_F(GeomDescTest, TurnedBoxFitFollowsItsFaces)
{
    CMatrix axes;
    axes.genMatrix(CEulerAngles(0.0f, 0.5235988f, 0.0f));
    const GeomDescMesh mesh = makeBoxMesh(CVector(-2, 1, 0.5f), CVector(1, 2, 3), &axes);
    SGeomInfo info = infoOfType(eGeomType_Box);
    ASSERT_TRUE(fit(info, mesh));
    expectVector(info.offset, -2, 1, 0.5f);
    expectVector(info.size, 1, 2, 3);
    expectParallel(info.rotation.getBodyXAxisInInertialSpace(), axes.getBodyXAxisInInertialSpace());
    expectParallel(info.rotation.getBodyYAxisInInertialSpace(), axes.getBodyYAxisInInertialSpace());
    expectParallel(info.rotation.getBodyZAxisInInertialSpace(), axes.getBodyZAxisInInertialSpace());
}

// Two separate adjustments are checked. Fitting lifts the 0.1 side to 0.5 and stores that;
// creation then adds 0.025 to each full length, so the sides come to 2.025, 0.525 and 1.025.
TEST_F(GeomDescTest, ThinBoxIsRaisedToHalfAFootAndGrownWhenCreated)
{
    const GeomDescMesh mesh = makeBoxMesh(CVector(0, 0, 0), CVector(2, 0.1f, 1));
    SGeomInfo info = infoOfType(eGeomType_Box);
    ASSERT_TRUE(fit(info, mesh));
    expectVector(info.size, 2, 0.5f, 1);
    char err[kGeomInfoErrorSize] = {};
    dxGeom* g = info.createGeom(nullptr, 0x3, 0x5, err);
    ASSERT_NE(g, nullptr) << err;
    float side[3];
    GeomBoxGetLengths(g, side);
    EXPECT_NEAR(side[0], 2.025f, 1e-5f);
    EXPECT_NEAR(side[1], 0.525f, 1e-5f);
    EXPECT_NEAR(side[2], 1.025f, 1e-5f);
    EXPECT_EQ(g->categoryBits, 0x3u);
    EXPECT_EQ(g->collideBits, 0x5u);
    GeomDestroy(g);
}

// The fit reorders the sizes so that the longest comes last, and turns the frame to match. For (1,
// 4, 1.5) this exchanges y and z, which alone would mirror the frame, so a sign has to change too;
// isMirrored checks that the result is still a rotation.
TEST_F(GeomDescTest, CapsuleTakesItsLongestAxisAsZ)
{
    struct Case {
        CVector size;
        CVector expectedSize;
        CVector zDirection;
    };
    const Case cases[] = {
        {CVector(1, 1, 3), CVector(1, 1, 3), CVector(0, 0, 1)},
        {CVector(4, 1, 1), CVector(1, 1, 4), CVector(1, 0, 0)},
        {CVector(1, 4, 1.5f), CVector(1, 1.5f, 4), CVector(0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.x * 100 + c.size.y * 10 + c.size.z);
        SGeomInfo info = infoOfType(eGeomType_Capsule);
        ASSERT_TRUE(fit(info, makeBoxMesh(CVector(0, 0, 0), c.size)));
        expectVector(info.size, c.expectedSize.x, c.expectedSize.y, c.expectedSize.z);
        expectParallel(info.rotation.getBodyZAxisInInertialSpace(), c.zDirection);
        EXPECT_FALSE(info.rotation.isMirrored());
    }
    SGeomInfo info = infoOfType(eGeomType_Capsule);
    ASSERT_TRUE(fit(info, makeBoxMesh(CVector(0, 0, 0), CVector(4, 1, 1))));
    char err[kGeomInfoErrorSize] = {};
    dxGeom* g = info.createGeom(nullptr, 0, 0, err);
    ASSERT_NE(g, nullptr) << err;
    float radius, length;
    GeomCapsuleGetParams(g, &radius, &length);
    // The radius is half the width 1, plus 0.025. The length leaves out the two round ends: 4 - 2
    // x 0.5 = 3, again plus 0.025.
    EXPECT_NEAR(radius, 0.525f, 1e-5f);
    EXPECT_NEAR(length, 3.025f, 1e-5f);
    GeomDestroy(g);
}

// The two sizes that agree give the cross-section, and 1 and 1.2 are close enough to count. The
// larger becomes the diameter on both x and z, so (3, 1, 1.2) ends as (1.2, 3, 1.2) with the axis
// moved to y.
TEST_F(GeomDescTest, CylinderAxisIsTheOneWhoseOtherSizesAgree)
{
    struct Case {
        CVector size;
        CVector expectedSize;
        CVector yDirection;
    };
    const Case cases[] = {
        {CVector(1, 3, 1.2f), CVector(1.2f, 3, 1.2f), CVector(0, 1, 0)},
        {CVector(3, 1, 1.2f), CVector(1.2f, 3, 1.2f), CVector(1, 0, 0)},
        {CVector(1.2f, 1, 3), CVector(1.2f, 3, 1.2f), CVector(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.x * 100 + c.size.y * 10 + c.size.z);
        SGeomInfo info = infoOfType(eGeomType_Cylinder);
        ASSERT_TRUE(fit(info, makeBoxMesh(CVector(0, 0, 0), c.size)));
        expectVector(info.size, c.expectedSize.x, c.expectedSize.y, c.expectedSize.z);
        expectParallel(info.rotation.getBodyYAxisInInertialSpace(), c.yDirection);
        EXPECT_FALSE(info.rotation.isMirrored());
    }
    SGeomInfo info = infoOfType(eGeomType_Cylinder);
    ASSERT_TRUE(fit(info, makeBoxMesh(CVector(0, 0, 0), CVector(1, 3, 1))));
    char err[kGeomInfoErrorSize] = {};
    dxGeom* g = info.createGeom(nullptr, 0, 0, err);
    ASSERT_NE(g, nullptr) << err;
    float radius, length;
    dxGeom* proxy;
    GeomCylinderGetParams(g, &radius, &length, &proxy);
    EXPECT_NEAR(radius, 0.525f, 1e-5f);
    // Unlike the capsule, nothing is taken off for round ends: the length is the full 3 plus
    // 0.025.
    EXPECT_NEAR(length, 3.025f, 1e-5f);
    GeomDestroy(g);
}

TEST_F(GeomDescTest, MeshesThatAreNotSimpleBoxesFail)
{
    std::string error;
    SGeomInfo cube = infoOfType(eGeomType_Cylinder);
    // With all sizes equal, each axis has two others that agree, so none can be picked.
    EXPECT_FALSE(fit(cube, makeBoxMesh(CVector(0, 0, 0), CVector(2, 2, 2)), &error));
    EXPECT_EQ(error, "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a kludge.)");

    SGeomInfo sheared = infoOfType(eGeomType_Box);
    EXPECT_FALSE(fit(sheared, makeShearedBoxMesh(), &error));
    EXPECT_EQ(error, "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor parallel.");

    GeomDescMesh flat;
    for (int i = 0; i < 4; ++i) flat.addVertex((i & 1) ? 1.0f : 0.0f, 0, (i & 2) ? 1.0f : 0.0f);
    const float below[3] = {0.5f, -1, 0.5f};
    // Both triangles lie in the plane y = 0, so there are no faces in other directions from which
    // to build a frame.
    flat.addPolygon({0, 1, 3, 2}, below);
    SGeomInfo plane = infoOfType(eGeomType_Box);
    EXPECT_FALSE(fit(plane, flat, &error));
    EXPECT_EQ(error, "Mesh isn't a simple box, it's probably a degenerate plane");

    SGeomInfo bogus = infoOfType(eGeomType_CollisionParts);
    EXPECT_FALSE(fit(bogus, makeBoxMesh(CVector(0, 0, 0), CVector(1, 2, 3)), &error));
    EXPECT_EQ(error, "BUG: bogus shape.");
}

TEST_F(GeomDescTest, MeshIndicesOutsideTheVerticesAreRefused)
{
    GeomDescMesh mesh = makeBoxMesh(CVector(0, 0, 0), CVector(1, 2, 3));
    // A box has vertices 0 to 7, so 8 is the first index past the end. The fit and the direct hull
    // check below must each catch it on their own.
    mesh.tris[5] = 8;
    std::string error;
    SGeomInfo box = infoOfType(eGeomType_Box);
    EXPECT_FALSE(fit(box, mesh, &error));
    EXPECT_FALSE(error.empty());
    char err[kGeomInfoErrorSize] = {};
    EXPECT_FALSE(validConvexHull(mesh.v.data(), mesh.vertexCount(), mesh.tris.data(),
                                 mesh.triangleCount(), err));
}

TEST_F(GeomDescTest, ConvexKeepsTheMeshAndCentresOnItsMass)
{
    const GeomDescMesh mesh = makePrismMesh(3.0f);
    SGeomInfo info = infoOfType(eGeomType_Convex);
    ASSERT_TRUE(fit(info, mesh));
    // The pointers are compared, not the contents: a convex info borrows the mesh arrays, so the
    // mesh has to outlive the info's use of them.
    EXPECT_EQ(info.vertices, mesh.v.data());
    EXPECT_EQ(info.vertexCount, 6);
    EXPECT_EQ(info.triangles, mesh.tris.data());
    EXPECT_EQ(info.triangleCount, 8);
    // The centre of a right triangle lies a third of the way along each leg, 3 / 3 = 1, and the
    // prism's centre is halfway up, 3 / 2 = 1.5.
    expectVector(info.offset, 1, 1, 1.5f);
    // Twice the largest distance from the centre along each axis.
    expectVector(info.size, 4, 4, 3);

    char err[kGeomInfoErrorSize] = {};
    dxGeom* g = info.createGeom(nullptr, 0, 0, err);
    ASSERT_NE(g, nullptr) << err;
    EXPECT_EQ(GeomGetClass(g), eGeomClass_Convex);
    // The hull is built around the offset.
    const dxConvex* hull = (const dxConvex*)g;
    // Vertex 1 is (3, 0, 0) in the mesh; less the offset (1, 1, 1.5) it gives (2, -1, -1.5), with
    // no padding added.
    expectVector(hull->localVertices[1], 2, -1, -1.5f);
    GeomDestroy(g);
}

TEST_F(GeomDescTest, HullToleranceGrowsWithItsExtent)
{
    // A hull 0.5 across allows 0.02 x 1.5 = 0.03 ft outside a face plane.
    const float kSlant = 0.70710678f;
    for (float excess : {0.029f, 0.031f}) {
        SCOPED_TRACE(excess);
        GeomDescMesh mesh = makePrismMesh(0.5f);
        // The slanted face has its middle at (0.25, 0.25, 0.25) and the unit normal (kSlant,
        // kSlant, 0), so this point stands exactly excess outside it. No triangle uses the point,
        // so the face planes stay the same, and with x and y below 0.28 it does not widen the
        // hull.
        mesh.addVertex(0.25f + excess * kSlant, 0.25f + excess * kSlant, 0.25f);
        char err[kGeomInfoErrorSize] = {};
        const bool ok = validConvexHull(mesh.v.data(), mesh.vertexCount(), mesh.tris.data(),
                                        mesh.triangleCount(), err);
        EXPECT_EQ(ok, excess < 0.03f);
        if (!ok) {
            EXPECT_THAT(std::string(err), HasSubstr("Collision part is not convex.  Vertex 6 is 0.031"));
            EXPECT_THAT(std::string(err), HasSubstr("Allowable limit is 0.03ft"));
        }
    }
}

// The limits apply to all three components, even for a sphere, and a nan must fail them too. The
// capsule's sizes are each in range, but 2 - 2 x 1 leaves no straight part between its round ends.
TEST_F(GeomDescTest, SizesOutsideTheLimitsAreRefused)
{
    struct Case {
        int type;
        CVector size;
        const char* error;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {eGeomType_Box, CVector(0.4f, 1, 1), "Invalid size: 0.4,1,1"},
        {eGeomType_Sphere, CVector(1, 1, 100000), "Invalid size: 1,1,100000"},
        {eGeomType_Box, CVector(1, nan, 1), "Invalid size: 1,nan,1"},
        {eGeomType_Capsule, CVector(2, 2, 2), "Invalid bounding box for capsule: X:2.000000 Y:2.000000 Z:2.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SGeomInfo info = infoOfType((EGeomType)c.type);
        // The size is set by hand because a fit would raise a thin side to 0.5; creation has to
        // check for itself.
        info.size = c.size;
        char err[kGeomInfoErrorSize] = {};
        EXPECT_EQ(info.createGeom(nullptr, 0, 0, err), nullptr);
        EXPECT_STREQ(err, c.error);
    }
}

TEST_F(GeomDescTest, CreatedGeomsCarryMaterialAndGroundType)
{
    struct Case {
        int type;
        int geomClass;
    };
    // eGeomType_None is not refused here: it gives a box.
    const Case cases[] = {{eGeomType_Box, eGeomClass_Box},
                          {eGeomType_Sphere, eGeomClass_Sphere},
                          {eGeomType_Capsule, eGeomClass_Capsule},
                          {eGeomType_Cylinder, eGeomClass_Cylinder},
                          {eGeomType_None, eGeomClass_Box}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SGeomInfo info = infoOfType((EGeomType)c.type);
        info.size = CVector(1, 2, 3);
        info.material = 14;
        info.groundType = 9;
        char err[kGeomInfoErrorSize] = {};
        dxGeom* g = info.createGeom(nullptr, 0, 0, err);
        ASSERT_NE(g, nullptr) << err;
        EXPECT_EQ(GeomGetClass(g), c.geomClass);
        EXPECT_EQ(GeomGetMaterial(g), 14);
        EXPECT_EQ(GeomGetGroundType(g), 9);
        if (c.type == eGeomType_Sphere) {
            // The sphere takes 1, not 2 or 3, as its diameter: 1 / 2 + 0.025 = 0.525.
            EXPECT_NEAR(GeomSphereGetRadius(g), 0.525f, 1e-6f);
        }
        GeomDestroy(g);
    }
}

TEST_F(GeomDescTest, MassSitsAtTheOffset)
{
    SGeomInfo box = infoOfType(eGeomType_Box);
    box.size = CVector(1, 2, 3);
    box.offset = CVector(4, 5, 6);
    Mass m;
    // Volume 1 x 2 x 3 = 6 at density 2 gives 12, so the mass uses the described size without the
    // 0.025 that creation adds.
    box.getMass(&m, 2.0f);
    EXPECT_NEAR(m.mass, 12.0f, 1e-4f);
    EXPECT_NEAR(m.centre[0], 4.0f, 1e-4f);
    EXPECT_NEAR(m.centre[1], 5.0f, 1e-4f);
    EXPECT_NEAR(m.centre[2], 6.0f, 1e-4f);

    SGeomInfo sphere = infoOfType(eGeomType_Sphere);
    sphere.size = CVector(2, 2, 2);
    sphere.getMass(&m, 1.0f);
    EXPECT_NEAR(m.mass, 4.18879f, 1e-3f);

    // A convex mass keeps its centre where the mesh puts it.
    const GeomDescMesh prism = makePrismMesh(3.0f);
    SGeomInfo hull = infoOfType(eGeomType_Convex);
    ASSERT_TRUE(fit(hull, prism));
    hull.getMass(&m, 1.0f);
    // The triangle's area 4.5 times the height 3 gives 13.5. The fitted offset already equals the
    // mesh's centre, so adding it again would give 2 and 3 below.
    EXPECT_NEAR(m.mass, 13.5f, 1e-3f);
    EXPECT_NEAR(m.centre[0], 1.0f, 1e-4f);
    EXPECT_NEAR(m.centre[2], 1.5f, 1e-4f);
}

TEST_F(GeomDescTest, BuilderWritesTheStoredLayout)
{
    SGeomInfoFields f;
    f.type = 3;
    f.offset[0] = 1.0f;
    f.size[2] = -2.0f;
    f.groundType = 0x01020304;
    f.material = 14;
    const std::vector<uint8_t> bytes = buildGeomInfo(f);
    // This has to be an ASSERT, as the std::equal calls below read at fixed positions without
    // bounds checks.
    ASSERT_EQ(bytes.size(), (size_t)kGeomInfoBinarySize);
    const uint8_t head[] = {0x03, 0, 0, 0, 0x00, 0x00, 0x80, 0x3f};
    EXPECT_TRUE(std::equal(head, head + 8, bytes.begin()));
    const uint8_t sizeZ[] = {0x00, 0x00, 0x00, 0xc0};
    // The type takes 4 bytes and the offset 12, so the size starts at 16 and its z at 24; the nine
    // rotation floats run from 28 up to 64.
    EXPECT_TRUE(std::equal(sizeZ, sizeZ + 4, bytes.begin() + 24));
    const uint8_t rot00[] = {0x00, 0x00, 0x80, 0x3f};
    EXPECT_TRUE(std::equal(rot00, rot00 + 4, bytes.begin() + 28));
    // Four different bytes in the ground type show the byte order: lowest first.
    const uint8_t tail[] = {0x04, 0x03, 0x02, 0x01, 0x0e, 0, 0, 0};
    EXPECT_TRUE(std::equal(tail, tail + 8, bytes.begin() + 64));
}

TEST_F(GeomDescTest, StoredFormLoadsFieldByField)
{
    SGeomInfoFields f;
    f.type = eGeomType_Cylinder;
    f.offset[0] = 1.5f;
    f.offset[1] = -2.0f;
    f.offset[2] = 3.25f;
    f.size[0] = 1;
    f.size[1] = 2;
    f.size[2] = 3;
    // The matrix is not symmetric, so reading it by columns instead of rows would exchange the 1
    // and the -1 checked below.
    const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    std::copy(rot, rot + 9, f.rotation);
    f.groundType = 21;
    f.material = 4;
    std::vector<uint8_t> bytes = buildGeomInfo(f);
    bytes.push_back(0xee);  // the next block's first byte stays unread
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    SGeomInfo info;
    info.setDefaults();
    ASSERT_TRUE(info.loadBinary(in));
    EXPECT_EQ(in.tell(), kGeomInfoBinarySize);
    EXPECT_EQ(info.type, eGeomType_Cylinder);
    expectVector(info.offset, 1.5f, -2.0f, 3.25f, 0);
    expectVector(info.size, 1, 2, 3, 0);
    EXPECT_EQ(info.rotation.m[0][2], 1.0f);
    EXPECT_EQ(info.rotation.m[2][0], -1.0f);
    EXPECT_EQ(info.groundType, 21);
    EXPECT_EQ(info.material, 4);
    EXPECT_EQ(info.vertices, nullptr);
}

// Lengths run from 0 to one byte short of a full record. A failed load still leaves the fields it
// got through: the type is in place from 4 bytes on and the ground type from 68, so false does not
// mean an untouched info.
TEST_F(GeomDescTest, EveryShortReadIsRefused)
{
    SGeomInfoFields f;
    f.type = eGeomType_Sphere;
    f.size[0] = 2;
    f.groundType = 7;
    f.material = 14;
    const std::vector<uint8_t> bytes = buildGeomInfo(f);
    for (int length = 0; length < kGeomInfoBinarySize; ++length) {
        SCOPED_TRACE(length);
        CInStreamMemory in(bytes.data(), length);
        SGeomInfo info;
        info.setDefaults();
        info.material = 99;
        EXPECT_FALSE(info.loadBinary(in));
        EXPECT_EQ(info.type, length >= 4 ? eGeomType_Sphere : eGeomType_None);
        EXPECT_EQ(info.groundType, length >= 68 ? 7 : 0);
        // The material shares the type's temporary: a failed material read
        // leaves the type's value.
        EXPECT_EQ(info.material, length >= 68 ? eGeomType_Sphere : 99);
    }
}
