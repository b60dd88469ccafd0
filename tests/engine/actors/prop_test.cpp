// Props: collision geoms shaped by part name and placed with the prop, the
// failures that leave a prop without geoms, and camera-facing rotations.
#include "engine/actors/prop.h"
#include "engine/core/strlist.h"
#include "engine/math/euler_angles.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/render/display_list.h"
#include "tests/engine/render/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A collision part spanning the box from lo to hi (two triangles).
SSmbCollisionPart propPart(const char* name, const CVector& lo, const CVector& hi)
{
    SSmbCollisionPart p;
    p.name = name;
    // The four corners form a sloping sheet: a bottom edge at lo.z and a top edge at hi.z. Between
    // them they touch both ends of every axis, so their bounding box is exactly lo to hi. With
    // lo.y equal to hi.y the sheet lies flat.
    p.vertices = {lo.x, lo.y, lo.z, hi.x, lo.y, lo.z, lo.x, hi.y, hi.z, hi.x, hi.y, hi.z};
    // The triangles share the diagonal 1-2 and run along it in opposite directions, so both face
    // the same way.
    p.indices = {0, 1, 2, 1, 3, 2};
    return p;
}

// Builds a one-model disc and a prop that uses it. addPropModel has to run before setUpProp, which
// refers to the model by name.
class PropTest : public RenderModelTest {
protected:
    // A one-mesh model carrying the given collision parts.
    void addPropModel(const char* name, std::initializer_list<SSmbCollisionPart> parts)
    {
        SSmbBuild b = oneMeshModel();
        for (const SSmbCollisionPart& p : parts)
            b.collisionParts.push_back(p);
        addModel(name, b);
        mountDisc();
    }
    // A prop of that model with collision parts asked for, set up at pos.
    bool setUpProp(CProp& prop, const char* model, const CVector& at = CVector(0, 0, 0))
    {
        // The model name and the collision flag are inputs to setup, so both are in place before
        // it is called.
        prop.modelInstance.setModelName(model);
        prop.useCollisionParts = true;
        // The prop is placed before setup, so the geoms setup builds can be checked at this
        // position without a further warp.
        prop.warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        // True does not mean that geoms exist: setup also succeeds when collision parts are absent
        // or unusable, and tells of it through error, warnings and a cleared useCollisionParts.
        return prop.setup(error, warnings);
    }
    // Copies the characters, so that comparisons look at the text and not at pointers.
    static std::string text(const String& s) { return (const char*)s; }

    FastString error;
    CStrList warnings;
};

TEST_F(PropTest, PartNamesChooseTheGeomShapes)
{
    // Case is ignored and text may follow the shape word, as in sphere01. A box word wins over a
    // later sphere. Names without a shape word become boxes, and "spherical" is one of them, since
    // it does not contain "sphere" in full.
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"crate_sphere01", eGeomType_Sphere},   {"pillar.cylinder", eGeomType_Cylinder},
        {"wall", eGeomType_Box},                {"rock_box_sphere", eGeomType_Box},
        {"barrel_CAPSULE", eGeomType_Capsule},  {"pole.Sphere", eGeomType_Sphere},
        {"spherical", eGeomType_Box},           {"", eGeomType_Box},
    };
    for (const auto& c : cases)
        EXPECT_EQ(propGeomTypeForPartName(c.name), c.type) << c.name;

    addPropModel("yard", {propPart("crate_sphere01", CVector(0, 0, 0), CVector(1, 1, 1)),
                          propPart("pillar.cylinder", CVector(0, 0, 0), CVector(1, 2, 2)),
                          propPart("wall", CVector(0, 0, 0), CVector(4, 2, 2)),
                          propPart("rock_box_sphere", CVector(0, 0, 0), CVector(1, 1, 1))});
    CProp prop;
    ASSERT_TRUE(setUpProp(prop, "yard")) << text(error);
    EXPECT_TRUE(prop.useCollisionParts);
    EXPECT_TRUE(prop.actorFlags & kActorFlagCollidable);
    EXPECT_FALSE(prop.actorFlags & kActorFlagWantsProcessing);
    ASSERT_EQ(prop.geomList.n(), 4);
    // Geoms keep the order of the model's parts, so index i here is also part i above.
    const int classes[] = {eGeomClass_Sphere, eGeomClass_Cylinder, eGeomClass_Box, eGeomClass_Box};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(prop.geomList[i], nullptr);
        EXPECT_EQ(GeomGetClass(prop.geomList[i]->getGeom(0)), classes[i]) << i;
    }
}

TEST_F(PropTest, FlatPartsGetHalfUnitThickBoxesPlacedWithTheProp)
{
    // The box has no height at y = 1, so it is widened by a quarter unit each way, to 0.75 and
    // 1.25. The x and z extents, already thick enough, stay as they are.
    const CBoundingBox3D widened = propGeomBox(CBoundingBox3D(CVector(0, 1, 0), CVector(2, 1, 3)));
    EXPECT_EQ(widened.min, CVector(0, 0.75f, 0));
    EXPECT_EQ(widened.max, CVector(2, 1.25f, 3));

    addPropModel("floor", {propPart("floor", CVector(0, 0, 0), CVector(2, 0, 3))});
    CProp prop;
    ASSERT_TRUE(setUpProp(prop, "floor", CVector(10, 0, 0))) << text(error);
    ASSERT_EQ(prop.geomList.n(), 1);
    CGeomContainer* geom = prop.geomList[0];
    EXPECT_EQ(geom->singleSize, CVector(2, 0.5f, 3));
    // The geom sits at the centre of its part, not at the prop's origin: local centre (1, 0, 1.5)
    // plus the prop's (10, 0, 0) gives (11, 0, 1.5).
    const float* p = GeomGetPosition(geom->getGeom(0));
    EXPECT_NEAR(p[0], 11, 1e-5f);
    EXPECT_NEAR(p[1], 0, 1e-5f);
    EXPECT_NEAR(p[2], 1.5f, 1e-5f);

    // Moving and turning the prop carries the geom along; the old place is
    // kept for the motion-blur velocity.
    CMatrix quarter;
    quarter.genMatrix(CEulerAngles(0, float(M_PI / 2), 0));
    const CVector to(0, 5, 0);
    prop.warpTo(to, quarter);
    EXPECT_EQ(prop.prevPos, CVector(10, 0, 0));
    // The local centre is a row vector, so it goes on the left of the matrix.
    const CVector expected = CVector(1, 0, 1.5f) * prop.getLocalToWorld();
    p = GeomGetPosition(geom->getGeom(0));
    EXPECT_NEAR(p[0], expected.x, 1e-5f);
    EXPECT_NEAR(p[1], 5, 1e-5f);
    EXPECT_NEAR(p[2], expected.z, 1e-5f);
    // Shows that the turn really took effect. Unturned, the centre would stay at x 1, z 1.5 and
    // this sum would be 0; a quarter turn swaps the two distances and flips one sign, which gives
    // 3.
    EXPECT_GT(std::fabs(expected.x - 1) + std::fabs(expected.z - 1.5f), 0.5f);

    // Disabling keeps the geom in the list and only switches it off, so the same geom can be
    // switched on again.
    prop.onEnabled(false);
    EXPECT_FALSE(GeomIsEnabled(geom->getGeom(0)));
    prop.onEnabled(true);
    EXPECT_TRUE(GeomIsEnabled(geom->getGeom(0)));
}

TEST_F(PropTest, ModelWithoutCollisionPartsLeavesThePropWithoutGeoms)
{
    addPropModel("statue", {});
    CProp prop;
    // Missing collision parts are not fatal: the prop is still set up, but without collision.
    ASSERT_TRUE(setUpProp(prop, "statue"));
    EXPECT_FALSE(prop.useCollisionParts);
    EXPECT_FALSE(prop.actorFlags & kActorFlagCollidable);
    EXPECT_EQ(prop.geomList.n(), 0);
    EXPECT_EQ(text(error),
              "Model 'statue' does not have any collision parts. Turn off 'Use Collision Parts' flag.");
    ASSERT_GE(warnings.count, 1);
    EXPECT_NE(std::string(warnings[warnings.count - 1]).find("'statue'"), std::string::npos);
}

TEST_F(PropTest, AGeomThatCannotBeMadeDestroysTheGeomsAlreadyBuilt)
{
    // The second part is larger than any geom may be.
    addPropModel("tower", {propPart("base", CVector(0, 0, 0), CVector(1, 1, 1)),
                           propPart("mast", CVector(0, 0, 0), CVector(1, 200000, 1))});
    CProp prop;
    ASSERT_TRUE(setUpProp(prop, "tower"));
    EXPECT_FALSE(prop.useCollisionParts);
    // The first part alone would make a valid geom, yet none is left: a prop gets geoms for all
    // its parts or for none.
    EXPECT_EQ(prop.geomList.n(), 0);
    const std::string message = text(error);
    // Finding the text at position 0 means that the message starts with it.
    EXPECT_EQ(message.rfind("CProp::addCollisionGeom: ", 0), 0u) << message;
    EXPECT_NE(message.find(" - adding part: masts"), std::string::npos) << message;
    ASSERT_GE(warnings.count, 1);
    EXPECT_EQ(std::string(warnings[warnings.count - 1]), message);
}

TEST_F(PropTest, BillboardFlagsTurnHeadingAndPitchTowardTheCamera)
{
    CProp prop;
    // Three different non-zero angles, so a kept angle can be told from a replaced one.
    prop.warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0.3f, 1.0f, 0.2f));
    // The camera is up and to the +x side: heading pi/2, pitch -pi/4.
    const CVector camera = CVector(1, 2, 3) + CVector(10, 10, 0);
    // Bit 2 turns the heading and bit 4 the pitch; an angle whose bit is clear keeps the prop's
    // own value. Bank comes out as 0 in all three cases, though the prop's own is 0.2.
    const struct {
        uint32_t flags;
        float pitch, heading;
    } cases[] = {
        {2, 0.3f, float(M_PI / 2)},
        {6, float(-M_PI / 4), float(M_PI / 2)},
        {4, float(-M_PI / 4), 1.0f},
    };
    for (const auto& c : cases) {
        prop.propFlags = c.flags;
        const CEulerAngles e = prop.displayRotation(camera).extractPBH();
        EXPECT_NEAR(e.pitch, c.pitch, 1e-4f) << c.flags;
        EXPECT_NEAR(e.heading, c.heading, 1e-4f) << c.flags;
        EXPECT_NEAR(e.bank, 0, 1e-4f) << c.flags;
    }
    prop.propFlags = 1;
    const CMatrix own = prop.displayRotation(camera);
    // Without a billboard bit the rotation is handed back byte for byte, bank included, and not
    // rebuilt from angles.
    EXPECT_EQ(std::memcmp(&own, &prop.rotation, sizeof(CMatrix)), 0);
}

TEST_F(PropTest, DrawingAddsOneNodePerPassAndAShadowOnlyWhenAsked)
{
    // One part per material, of these blend modes (8 is transparent).
    const auto model = [](std::initializer_list<int> blendModes) {
        SSmbBuild b;
        int i = 0;
        for (int blend : blendModes) {
            b.materials.push_back(smbPlainMaterial(blend));
            // The index ties this part to the material just added, so both lists must grow
            // together.
            b.meshParts.push_back(smbTrianglePart(("part" + std::to_string(i)).c_str(), i));
            ++i;
        }
        return b;
    };
    addModel("solid", model({0}));
    addModel("glass", model({8}));
    addModel("lamp", model({0, 8}));
    mountDisc();
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    const struct {
        const char* model;
        uint32_t propFlags;
        bool opaque, transparent, shadow;
    } cases[] = {
        {"solid", 0, true, false, false}, {"solid", 1, true, false, true}, {"glass", 1, false, true, false},
        {"lamp", 1, true, true, true},
    };
    for (const auto& c : cases) {
        // One list serves all cases, so it is emptied first to keep nodes of the previous prop
        // out.
        list->reset();
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        list->masterClipVolume = list->visibleClipVolume;
        CProp prop;
        prop.modelInstance.setModelName(c.model);
        prop.propFlags = c.propFlags;
        ASSERT_TRUE(prop.setup(error, warnings)) << text(error);
        CDisplayListNode* node = prop.addToDisplayList(*list);
        ASSERT_NE(node, nullptr) << c.model;
        // Any transform pushed while adding the prop must have been popped again.
        EXPECT_EQ(list->transformDepth, 0) << c.model;
        EXPECT_EQ(bool(node->flags & kNodeOpaque), c.opaque) << c.model;
        // A shadow needs both the flag and an opaque pass: "glass" asks for one with flag 1 and
        // still gets none.
        EXPECT_EQ(bool(node->flags & kNodeShadowCaster), c.shadow) << c.model << c.propFlags;
        CDisplayListNode* second = node->linkedNode;
        // Only "lamp" has both kinds of material, so only it gets a linked node: the first node
        // holds the opaque pass, the second the transparent one.
        EXPECT_EQ(second != nullptr, c.opaque && c.transparent) << c.model;
        if (second) {
            EXPECT_TRUE(second->flags & kNodeTransparent);
            EXPECT_FALSE(second->flags & kNodeOpaque);
            EXPECT_FALSE(node->flags & kNodeTransparent);
        }
        if (!c.opaque) {
            EXPECT_TRUE(node->flags & kNodeTransparent) << c.model;
        }
    }
}

} // namespace
