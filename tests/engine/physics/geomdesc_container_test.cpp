// Geom containers: a body's geoms built from descriptions or a model's
// collision parts, handled together, and queried one at a time.
#include "engine/collide/collision_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "tests/engine/physics/geom_test_util.h"
#include "tests/engine/physics/geomdesc_mesh.h"
#include "tests/support/geom_info_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Gives each test an empty space, a world with one body and a container to fill. The space stands
// in for the global main space during the test, so space.count tells how many geoms the container
// has registered.
class GeomContainerTest : public testing::Test {
protected:
    void SetUp() override
    {
        prepareConvexTests();
        // The main space is global state, so the former one is kept and put back in TearDown.
        // Otherwise later tests would be left with a pointer to a destroyed fixture member.
        savedSpace = gPhysics->mainSpace;
        gPhysics->mainSpace = &space;
        world = WorldCreate();
        body = BodyCreate(world);
    }
    void TearDown() override
    {
        // The geoms have to go first: the count below checks that none stays behind in the space,
        // and they are attached to a body of the world destroyed last.
        container.freeMemory();
        EXPECT_EQ(space.count, 0);
        gPhysics->mainSpace = savedSpace;
        WorldDestroy(world);
    }

    // The offset is the box's centre and the size holds full side lengths, not halves. Fields not
    // set here, the rotation among them, keep what setDefaults gave them.
    static SGeomInfo box(const CVector& offset, const CVector& size)
    {
        SGeomInfo info;
        info.setDefaults();
        info.type = eGeomType_Box;
        info.offset = offset;
        info.size = size;
        return info;
    }
    bool setup(int n, const SGeomInfo* infos, float mass = 10.0f)
    {
        // Clearing the text first means that a message found afterwards comes from this call and
        // not from an earlier failure in the same test.
        err[0] = 0;
        // The 0x1 and 0x2 arrive in the geoms as category and collide bits. The body gets the
        // whole mass, and centre receives the centre of mass in the coordinates of the
        // descriptions.
        return container.setup(n, infos, body, mass, 0x1, 0x2, &centre, err);
    }
    bool setupModel(GeomDescModel& model, EGeomType type, float mass = 10.0f)
    {
        err[0] = 0;
        // These bounds have their centre at (0, 2, 0) and sides 2, 4 and 4. Shapes fitted to the
        // bounds are checked against those numbers; shapes made from parts take their size from
        // the meshes.
        const CBoundingBox3D bounds(CVector(-1, 0, -2), CVector(1, 4, 2));
        return container.setup(model.asModel(), body, mass, type, bounds, 0x1, 0x2, &centre, err);
    }

    TestListSpace space;
    dxSpace* savedSpace = nullptr;
    dxWorld* world = nullptr;
    dxBody* body = nullptr;
    CGeomContainer container;
    CVector centre;
    char err[kGeomInfoErrorSize] = {};
};

void expectTransformX(dxGeom* g, float x)
{
    // The assertion keeps the next line from reading a transform that is not there. It leaves only
    // this helper, so the calling test carries on after a failure.
    ASSERT_TRUE(GeomIsTransformed(g));
    EXPECT_NEAR(GeomGetTransformPosition(g)[0], x, 1e-5f);
}

}  // namespace

TEST_F(GeomContainerTest, NoDescriptionIsAnError)
{
    // The array is null here, so the count must be refused before a description is read.
    EXPECT_FALSE(setup(0, nullptr));
    EXPECT_STREQ(err, "Must have at least one geom");
    EXPECT_EQ(container.getGeomCount(), 0);
}

TEST_F(GeomContainerTest, AnUnturnedDescriptionBecomesTheSingleGeom)
{
    SGeomInfo info = box(CVector(1, 2, 3), CVector(2, 2, 2));
    // Diagonal elements of at least 0.999 count as the identity.
    info.rotation.m[0][1] = 0.02f;
    ASSERT_TRUE(setup(1, &info)) << err;
    ASSERT_NE(container.singleGeom, nullptr);
    // A lone geom without a transform is held in singleGeom and singleSize, and the array fields
    // stay empty. Code that walks geoms up to count would miss it, while getGeom and getGeomCount
    // cover both forms.
    EXPECT_EQ(container.count, 0);
    EXPECT_EQ(container.geoms, nullptr);
    EXPECT_FALSE(GeomIsTransformed(container.singleGeom));
    EXPECT_EQ(GeomGetBody(container.singleGeom), body);
    EXPECT_EQ(centre, CVector(1, 2, 3));
    EXPECT_EQ(container.singleSize, CVector(2, 2, 2));
    EXPECT_NEAR(BodyGetMassValue(body), 10.0f, 1e-4f);
    // The offset went into centre, so the body's own mass lies at its origin and the geom needs no
    // transform to sit there.
    EXPECT_NEAR(body->mass.centre[0], 0.0f, 1e-5f);
    EXPECT_EQ(space.count, 1);
}

TEST_F(GeomContainerTest, ATurnedDescriptionGetsATransform)
{
    SGeomInfo info = box(CVector(0, 1, 0), CVector(1, 2, 3));
    info.rotation.genMatrix(CEulerAngles(0.0f, 0.7853982f, 0.0f));
    ASSERT_TRUE(setup(1, &info)) << err;
    // A turn needs a transform, so even one geom now goes into the arrays and singleGeom stays
    // null: the form depends on the rotation as well as on the number of descriptions.
    EXPECT_EQ(container.singleGeom, nullptr);
    ASSERT_EQ(container.count, 1);
    dxGeom* g = container.geoms[0];
    ASSERT_TRUE(GeomIsTransformed(g));
    // The geom is placed relative to the centre of mass, here its own centre.
    const float* p = GeomGetTransformPosition(g);
    EXPECT_NEAR(p[0], 0.0f, 1e-5f);
    EXPECT_NEAR(p[1], 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 1.0f, 1e-5f);
    // The local rotation is stored as rows of four floats, so index 2 is row 0, column 2.
    EXPECT_NEAR(g->transform->localRotation[2], info.rotation.m[0][2], 1e-6f);
    EXPECT_EQ(container.sizes[0], CVector(1, 2, 3));
}

TEST_F(GeomContainerTest, TwoBoxesAreCentredOnTheirCommonMass)
{
    struct Case {
        float x0, x1;
        float centreX;
    };
    // The boxes weigh the same, so the centre is the mean of their offsets: 0 and 2 give 1. Taking
    // that away places them at 0 - 1 = -1 and 2 - 1 = 1, the same local positions as in the first
    // case.
    const Case cases[] = {{-1, 1, 0}, {0, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        const SGeomInfo infos[2] = {box(CVector(c.x0, 0, 0), CVector(1, 1, 1)),
                                    box(CVector(c.x1, 0, 0), CVector(1, 1, 1))};
        // The second pass fills the same container without freeing it, so setup has to replace the
        // earlier geoms rather than add to them.
        ASSERT_TRUE(setup(2, infos, 4.0f)) << err;
        ASSERT_EQ(container.count, 2);
        EXPECT_NEAR(centre.x, c.centreX, 1e-5f);
        expectTransformX(container.geoms[0], -1.0f);
        expectTransformX(container.geoms[1], 1.0f);
        // The mass passed in is the total for the body, 2 for each box. In the inertia below,
        // index 5 is the yy element of a matrix with rows of four, about 4.667 here.
        EXPECT_NEAR(BodyGetMassValue(body), 4.0f, 1e-4f);
        EXPECT_NEAR(body->mass.centre[0], 0.0f, 1e-5f);
        // Two unit boxes 1 ft either side of the axis: 2 x (1/6 + 1) x 2 lb.
        EXPECT_NEAR(body->mass.inertia[5], 4.0f * (1.0f / 6.0f + 1.0f), 1e-3f);
    }
}

TEST_F(GeomContainerTest, AFailingDescriptionLeavesTheContainerEmpty)
{
    // Only the third box is bad, with an x side of 0.1. The two valid ones before it must leave
    // nothing behind either, neither in the arrays nor in the space.
    const SGeomInfo infos[3] = {box(CVector(0, 0, 0), CVector(1, 1, 1)), box(CVector(1, 0, 0), CVector(1, 1, 1)),
                                box(CVector(2, 0, 0), CVector(0.1f, 1, 1))};
    EXPECT_FALSE(setup(3, infos));
    EXPECT_STREQ(err, "Invalid size: 0.1,1,1");
    EXPECT_EQ(container.count, 0);
    EXPECT_EQ(container.geoms, nullptr);
    EXPECT_EQ(container.sizes, nullptr);
    EXPECT_EQ(space.count, 0);
}

TEST_F(GeomContainerTest, SettingsReachEveryGeom)
{
    const SGeomInfo infos[3] = {box(CVector(0, 0, 0), CVector(1, 1, 1)), box(CVector(1, 0, 0), CVector(1, 1, 1)),
                                box(CVector(2, 0, 0), CVector(1, 1, 1))};
    ASSERT_TRUE(setup(3, infos)) << err;
    int context = 0;
    // The actor is just the address of a local integer. It may be stored and compared but not
    // dereferenced.
    CActor* actor = reinterpret_cast<CActor*>(&context);
    // The lambda captures nothing, so it converts to a plain function pointer that can be compared
    // with the one stored in each geom.
    GeomContainerFilterFn filter = [](void*, dxGeom*, dxGeom*) { return true; };
    container.setActor(actor);
    container.setMaterial(14);
    container.setNotifyContext(&context);
    container.setCollideFilterCallback(filter);
    container.disable();
    for (int i = 0; i < 3; ++i) {
        dxGeom* g = container.getGeom(i);
        EXPECT_EQ(GeomGetActor(g), actor);
        EXPECT_EQ(GeomGetMaterial(g), 14);
        EXPECT_EQ(g->notifyContext, &context);
        EXPECT_EQ(g->collideFilter, filter);
        EXPECT_FALSE(GeomIsEnabled(g));
    }
    container.enable();
    container.setBody(nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(GeomIsEnabled(container.getGeom(i)));
        EXPECT_EQ(GeomGetBody(container.getGeom(i)), nullptr);
    }
    // An index outside 0..2 gives null instead of reading past the array.
    EXPECT_EQ(container.getGeom(3), nullptr);
    EXPECT_EQ(container.getGeom(-1), nullptr);
}

TEST_F(GeomContainerTest, ASingleGeomIsMovedAndTurned)
{
    SGeomInfo info = box(CVector(0, 0, 0), CVector(1, 1, 1));
    // Without a body the geom holds its own pose, which setPosition and setRotation then change
    // directly. The fixture's helper is bypassed because it passes the body.
    ASSERT_TRUE(container.setup(1, &info, nullptr, 1.0f, 0, 0, &centre, err)) << err;
    container.setPosition(CVector(3, 4, 5));
    CMatrix R;
    R.genMatrix(CEulerAngles(0.0f, 1.5707964f, 0.0f));
    container.setRotation(R);
    const float* p = GeomGetPosition(container.singleGeom);
    EXPECT_EQ(p[0], 3.0f);
    EXPECT_EQ(p[2], 5.0f);
    const float* r = GeomGetRotation(container.singleGeom);
    // Indices 2 and 8 are elements [0][2] and [2][0], which mirror each other across the diagonal.
    // A transposed copy would swap them. Index 3 is the padding of the first row and must be zero.
    EXPECT_NEAR(r[2], R.m[0][2], 1e-6f);
    EXPECT_EQ(r[3], 0.0f);
    EXPECT_NEAR(r[8], R.m[2][0], 1e-6f);
}

TEST_F(GeomContainerTest, ModelPartsWithShapeNamesBecomeGeoms)
{
    GeomDescModelHooks hooks;
    GeomDescModel model;
    model.parts.push_back({"crate_box_stone", makeBoxMesh(CVector(-2, 0, 0), CVector(1, 1, 1)), 5});
    // This name holds no shape word, so the part is passed over without an error, and the third
    // part becomes geoms[1].
    model.parts.push_back({"door", makeBoxMesh(CVector(0, 0, 0), CVector(1, 1, 1)), 0});
    // The shape word is found after a dot as well as an underscore, and in capitals. The sides 1,
    // 3, 1 single out y as the cylinder's axis.
    model.parts.push_back({"Pole.Cylinder_Sticky", makeBoxMesh(CVector(2, 0, 0), CVector(1, 3, 1)), 6});
    ASSERT_TRUE(setupModel(model, eGeomType_CollisionParts)) << err;
    ASSERT_EQ(container.count, 2);
    EXPECT_EQ(GeomGetClass(container.geoms[0]), eGeomClass_Box);
    EXPECT_EQ(GeomGetMaterial(container.geoms[0]), 14);
    EXPECT_EQ(GeomGetGroundType(container.geoms[0]), 5);
    EXPECT_EQ(GeomGetClass(container.geoms[1]), eGeomClass_Cylinder);
    EXPECT_EQ(GeomGetMaterial(container.geoms[1]), 2);
    EXPECT_EQ(GeomGetGroundType(container.geoms[1]), 6);
    EXPECT_EQ(container.geoms[0]->categoryBits, 0x1u);
    EXPECT_EQ(container.geoms[1]->collideBits, 0x2u);
    EXPECT_NEAR(BodyGetMassValue(body), 10.0f, 1e-4f);
    // The geoms are placed about the centre of mass, which lies between them.
    EXPECT_GT(centre.x, -2.0f);
    EXPECT_LT(centre.x, 2.0f);
    // The difference does not depend on where the common centre falls: the parts lie at x = -2 and
    // x = 2, so their geoms stay 4 apart.
    EXPECT_NEAR(GeomGetTransformPosition(container.geoms[1])[0] - GeomGetTransformPosition(container.geoms[0])[0],
                4.0f, 1e-4f);
}

TEST_F(GeomContainerTest, ModelPartFailuresAreReported)
{
    GeomDescModelHooks hooks;
    GeomDescModel doors;
    doors.parts.push_back({"door", makeBoxMesh(CVector(0, 0, 0), CVector(1, 1, 1)), 0});
    // With its only part passed over, the model yields no geom and ends in the same error as an
    // empty list of descriptions.
    EXPECT_FALSE(setupModel(doors, eGeomType_CollisionParts));
    EXPECT_STREQ(err, "Must have at least one geom");

    GeomDescModel cube;
    // All three sides are equal, so none stands out as the axis. The message names the part, which
    // tells a model's author where to look.
    cube.parts.push_back({"cube_cylinder", makeBoxMesh(CVector(0, 0, 0), CVector(1, 1, 1)), 0});
    EXPECT_FALSE(setupModel(cube, eGeomType_CollisionParts));
    EXPECT_STREQ(err, "Error with part 'cube_cylinder'.  Can't determine cylinder axis from box size.  (Box can't be "
                      "a cube.  Yes, this is a kludge.)");
    EXPECT_EQ(space.count, 0);
}

TEST_F(GeomContainerTest, AHullWithoutVolumeIsAnErrorOfItsPart)
{
    // Turned inside out (every triangle's winding reversed) or squashed
    // flat, a hull has no mass: the part fails with the reason and the
    // program goes on.
    GeomDescMesh inward = makePrismMesh(3.0f);
    // Exchanging two corners of a triangle reverses its winding and leaves the vertices where they
    // are.
    for (size_t t = 0; t + 2 < inward.tris.size(); t += 3)
        std::swap(inward.tris[t + 1], inward.tris[t + 2]);
    GeomDescMesh flat = makePrismMesh(3.0f);
    // Vertices are packed as x, y, z, so starting at 2 and stepping by 3 sets each z to zero and
    // leaves no volume.
    for (size_t v = 2; v < flat.v.size(); v += 3)
        flat.v[v] = 0.0f;
    GeomDescModelHooks hooks;
    for (const GeomDescMesh* mesh : {&inward, &flat}) {
        GeomDescModel model;
        model.parts.push_back({"hull_convex", *mesh, 0});
        EXPECT_FALSE(setupModel(model, eGeomType_CollisionParts));
        // Finding the text at position 0 means that the message begins with it. Built as a single
        // convex hull, the same mesh need only give the reason somewhere in its message.
        EXPECT_EQ(std::string(err).rfind("Error with part 'hull_convex'.  Collision part's faces face inwards or "
                                         "enclose nothing",
                                         0),
                  0u)
            << err;
        EXPECT_EQ(space.count, 0);
        EXPECT_FALSE(setupModel(model, eGeomType_Convex));
        EXPECT_NE(std::string(err).find("face inwards or enclose nothing"), std::string::npos) << err;
    }
    // The same prism left as it was is accepted, so the failures above come from the changes to
    // the mesh.
    GeomDescModel outward;
    outward.parts.push_back({"hull_convex", makePrismMesh(3.0f), 0});
    EXPECT_TRUE(setupModel(outward, eGeomType_CollisionParts)) << err;
}

TEST_F(GeomContainerTest, AtMostThirtyOneShapedParts)
{
    GeomDescModelHooks hooks;
    GeomDescModel model;
    for (int i = 0; i < 31; ++i)
        model.parts.push_back({"part_box", makeBoxMesh(CVector(2.0f * i, 0, 0), CVector(1, 1, 1)), 0});
    // This makes 32 parts but still 31 shaped ones: the limit counts geoms, not parts. Its empty
    // mesh does no harm, as the name asks for no shape.
    model.parts.push_back({"skipped", GeomDescMesh(), 0});
    ASSERT_TRUE(setupModel(model, eGeomType_CollisionParts)) << err;
    EXPECT_EQ(container.count, 31);
    model.parts.push_back({"one_more_box", makeBoxMesh(CVector(-2, 0, 0), CVector(1, 1, 1)), 0});
    EXPECT_FALSE(setupModel(model, eGeomType_CollisionParts));
    EXPECT_STREQ(err, "Too many geoms");
    // The container held 31 geoms before this call. A failed setup drops those too and does not
    // keep the earlier contents.
    EXPECT_EQ(container.count, 0);
}

TEST_F(GeomContainerTest, FittedPrimitivesComeFromTheBounds)
{
    GeomDescModel model;
    // The model has no parts at all: a fitted box needs only the bounds.
    ASSERT_TRUE(setupModel(model, eGeomType_Box)) << err;
    ASSERT_NE(container.singleGeom, nullptr);
    EXPECT_EQ(centre, CVector(0, 2, 0));
    EXPECT_EQ(container.singleSize, CVector(2, 4, 4));
    float side[3];
    GeomBoxGetLengths(container.singleGeom, side);
    // The geom's y side is 0.025 longer than the 4 kept in singleSize, so the two must not be used
    // in place of each other.
    EXPECT_NEAR(side[1], 4.025f, 1e-5f);

    ASSERT_TRUE(setupModel(model, eGeomType_Sphere)) << err;
    EXPECT_EQ(GeomGetClass(container.singleGeom), eGeomClass_Sphere);

    // No shape: nothing is made, and that is not an error.
    EXPECT_TRUE(setupModel(model, eGeomType_None));
    EXPECT_EQ(container.getGeomCount(), 0);
}

TEST_F(GeomContainerTest, AConvexModelNeedsExactlyOnePart)
{
    GeomDescModelHooks hooks;
    GeomDescModel model;
    EXPECT_FALSE(setupModel(model, eGeomType_Convex));
    EXPECT_STREQ(err, "Can't find single collision part for convex hull");

    // The name has no shape word, yet the part is taken: here the requested type decides the
    // shape.
    model.parts.push_back({"hull", makePrismMesh(3.0f), 0});
    ASSERT_TRUE(setupModel(model, eGeomType_Convex, 27.0f)) << err;
    ASSERT_NE(container.singleGeom, nullptr);
    EXPECT_EQ(GeomGetClass(container.singleGeom), eGeomClass_Convex);
    // The prism's centre of mass lies a third of its size along x and half along z, so size 3
    // gives 1 and 1.5. The mass of 27 is again the total, not a density.
    EXPECT_NEAR(centre.x, 1.0f, 1e-4f);
    EXPECT_NEAR(centre.z, 1.5f, 1e-4f);
    EXPECT_NEAR(BodyGetMassValue(body), 27.0f, 1e-3f);
    EXPECT_EQ(container.singleGeom->collideBits, 0x2u);

    // A second part is refused with the same message as none at all, since there is no telling
    // which hull is meant.
    model.parts.push_back({"hull2", makePrismMesh(1.0f), 0});
    EXPECT_FALSE(setupModel(model, eGeomType_Convex));
    EXPECT_STREQ(err, "Can't find single collision part for convex hull");
}

TEST_F(GeomContainerTest, AModelInstanceIsReadThroughItsModel)
{
    GeomDescModelHooks hooks;
    GeomDescModel model;
    model.parts.push_back({"a_box", makeBoxMesh(CVector(0, 0, 0), CVector(1, 1, 1)), 0});
    // The pointer really leads to the test's model, so it serves as an opaque handle and no true
    // instance field may be read through it.
    CModelInstance* instance = reinterpret_cast<CModelInstance*>(&model);
    const CBoundingBox3D bounds(CVector(0, 0, 0), CVector(1, 1, 1));
    ASSERT_TRUE(container.setup(instance, body, 1.0f, eGeomType_CollisionParts, bounds, 0, 0, &centre, err)) << err;
    EXPECT_EQ(container.getGeomCount(), 1);
}

TEST_F(GeomContainerTest, QueriesAreAnsweredInTheGeomsFrame)
{
    SGeomInfo info = box(CVector(0, 0, 0), CVector(1, 1, 1));
    ASSERT_TRUE(setup(1, &info)) << err;
    float R[12];
    testRotation(R, 0, 1, 0, 1.5707964f);
    // The pose is handed to the query and need not be the geom's own. The box then spans x = 1.5
    // to 2.5, so a ray coming from -5 meets it at 1.5.
    const float pos[3] = {2, 0, 0};
    const CBoundingBox3D local(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));

    CCollisionInfo hit;
    hit.setupRay(CVector(-5, 0, 0), CVector(5, 0, 0));
    ASSERT_TRUE(collideGeom(container.singleGeom, pos, R, hit, local));
    ASSERT_GE(hit.resultCount, 1);
    EXPECT_NEAR(hit.results[0].point.x, 1.5f, 1e-4f);
    // The quarter turn leaves a cube's outline unchanged but not its axes. The normal comes out
    // along -x only if it is turned back from the geom's frame to the world.
    EXPECT_NEAR(hit.results[0].normal.x, -1.0f, 1e-4f);

    CCollisionInfo miss;
    miss.setupRay(CVector(-5, 2, 0), CVector(5, 2, 0));
    EXPECT_FALSE(collideGeom(container.singleGeom, pos, R, miss, local));
}

TEST_F(GeomContainerTest, RaysMeetAConvexGeomsFaces)
{
    GeomDescModelHooks hooks;
    GeomDescModel model;
    model.parts.push_back({"hull", makePrismMesh(2.0f), 0});
    ASSERT_TRUE(setupModel(model, eGeomType_Convex)) << err;
    float R[12];
    testRotation(R, 0, 1, 0, 0.0f);
    const float pos[3] = {0, 0, 0};
    // A box far larger than the hull: a hit must come from the faces.
    const CBoundingBox3D big(CVector(-10, -10, -10), CVector(10, 10, 10));

    CCollisionInfo hit;
    hit.setupRay(CVector(-5, 0, 0), CVector(5, 0, 0));
    ASSERT_TRUE(collideGeom(container.singleGeom, pos, R, hit, big));
    ASSERT_GE(hit.resultCount, 1);
    // The hull sits about its centre of mass: its -x face at x = -2/3.
    EXPECT_NEAR(hit.results[0].point.x, -2.0f / 3.0f, 1e-3f);

    CCollisionInfo miss;
    // At y = 3 the ray still runs inside the big box but passes above the hull, so the box alone
    // must not produce a hit.
    miss.setupRay(CVector(-5, 3, 0), CVector(5, 3, 0));
    EXPECT_FALSE(collideGeom(container.singleGeom, pos, R, miss, big));
}

TEST_F(GeomContainerTest, StoredDescriptionsBuildTheBody)
{
    SGeomInfoFields a, b;
    a.type = eGeomType_Box;
    a.offset[0] = -1;
    a.size[0] = a.size[1] = a.size[2] = 1;
    a.material = 14;
    b.type = eGeomType_Sphere;
    b.offset[0] = 1;
    b.size[0] = b.size[1] = b.size[2] = 1;
    b.groundType = 3;
    std::vector<uint8_t> bytes;
    appendGeomInfo(bytes, a);
    appendGeomInfo(bytes, b);
    // Both records lie in one stream, so loading the first must consume exactly its own bytes or
    // the second would be read from the wrong place.
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    SGeomInfo infos[2];
    for (SGeomInfo& info : infos) {
        info.setDefaults();
        ASSERT_TRUE(info.loadBinary(in));
    }
    ASSERT_TRUE(setup(2, infos)) << err;
    ASSERT_EQ(container.count, 2);
    EXPECT_EQ(GeomGetClass(container.geoms[0]), eGeomClass_Box);
    EXPECT_EQ(GeomGetMaterial(container.geoms[0]), 14);
    EXPECT_EQ(GeomGetClass(container.geoms[1]), eGeomClass_Sphere);
    EXPECT_EQ(GeomGetGroundType(container.geoms[1]), 3);

    // A stored size that is not a number is refused when the geom is made.
    b.size[1] = std::nanf("");
    // Assigning new bytes ends the use of the first stream, which was given the old buffer, so a
    // second stream is made for the new record.
    bytes = buildGeomInfo(b);
    CInStreamMemory bad(bytes.data(), (int)bytes.size());
    infos[0].setDefaults();
    // Loading accepts the NaN and only setup refuses it. Ordered comparisons with NaN are false,
    // so a plain test for a size below a minimum would let it pass.
    ASSERT_TRUE(infos[0].loadBinary(bad));
    EXPECT_FALSE(setup(1, infos));
    EXPECT_STREQ(err, "Invalid size: 1,nan,1");
    EXPECT_EQ(container.getGeomCount(), 0);
}
