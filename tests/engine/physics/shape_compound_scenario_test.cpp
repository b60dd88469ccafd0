// Round shapes rolled across a fixed block and off its edge, and bodies of
// several geoms built from descriptions dropped onto a resting box, freed
// in mid-flight and built again, all run frame by frame through the physics
// manager over the level floor.
#include "engine/physics/body.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/shape_scenario_util.h"

#include <cmath>
#include <string>

namespace {

class ShapeCompoundScenarioTest : public ShapeScenarioTest {};

SGeomInfo describe(EGeomType type, const CVector& offset, const CVector& size)
{
    SGeomInfo info;
    info.setDefaults();
    info.type = type;
    info.offset = offset;
    info.size = size;
    return info;
}

} // namespace

// A sphere, a capsule and a cylinder lying on its side roll across the top
// of a fixed 4 x 4 x 4 block and off its far edge: on the block they ride its
// top face (never dipping into it), then drop to the floor and roll on.
TEST_F(ShapeCompoundScenarioTest, RoundShapesRollAcrossABlockAndOffItsEdge)
{
    dxGeom* block = addStaticBox(0.0f, 2.0f, 0.0f, 4.0f);
    const int classes[] = {eGeomClass_Sphere, eGeomClass_Capsule, eGeomClass_Cylinder};
    // A cylinder's axis is its y axis: turned to lie along z. A capsule's is
    // its z axis already.
    const dMatrix3x4 lying = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    for (int geomClass : classes) {
        SCOPED_TRACE(geomClass);
        dxGeom* g = addShape(geomClass, -1.5f, 4.5f, 0.0f);
        dxBody* b = g->body;
        if (geomClass == eGeomClass_Cylinder)
            BodySetRotation(b, lying);
        BodySetLinearVel(b, 4.0f, 0.0f, 0.0f);
        BodySetAngularVel(b, 0.0f, 0.0f, -8.0f);

        bool leftBlock = false;
        // 2.4 s: well short of the floor's far edge.
        for (int f = 0; f < 60; f++) {
            runShapeFrame();
            const std::string where = "frame " + std::to_string(f);
            const float* p = BodyGetPosition(b);
            ASSERT_TRUE(finiteVec3(p)) << where;
            ASSERT_TRUE(finiteVec3(BodyGetLinearVel(b))) << where;
            checkShapeContacts(g, block, 0.3f, where);
            // Over the block's top (the shape's whole width inside it): resting
            // on it, radius 0.5 above the top face.
            if (std::fabs(p[0]) < 1.4f && std::fabs(p[2]) < 1.4f && !leftBlock) {
                ASSERT_GT(p[1], 4.4f) << where << ": sank into the block";
            }
            if (p[0] > 2.6f)
                leftBlock = true;
            // Never through the floor (a landing may dip into it for a frame),
            // never inside the block from the side.
            ASSERT_GT(p[1], 0.0f) << where;
            if (leftBlock) {
                ASSERT_GT(p[0], 2.4f) << where << ": back inside the block";
            }
        }
        EXPECT_TRUE(leftBlock) << "never rolled off the block";
        EXPECT_NEAR(BodyGetPosition(b)[1], 0.5f, 0.1f) << "not on the floor after the drop";

        GeomDestroy(g);
        BodyDestroy(b);
    }
    GeomDestroy(block);
}

// A body of three geoms (two boxes side by side and a cylinder standing on
// one of them) dropped onto a resting box: it lands, settles and sleeps
// with every part's contacts sane. Freed in mid-flight while falling again,
// the box under it is left alone; built again on the same body, the body
// lands again.
TEST_F(ShapeCompoundScenarioTest, CompoundBodyLandsSleepsAndSurvivesFreeAndRebuild)
{
    dxGeom* lower = addShape(eGeomClass_Box, 0.0f, 0.5f, 0.0f);
    const SGeomInfo infos[3] = {
        describe(eGeomType_Box, CVector(-0.5f, 0.0f, 0.0f), CVector(1.0f, 0.5f, 1.0f)),
        describe(eGeomType_Box, CVector(0.5f, 0.0f, 0.0f), CVector(1.0f, 0.5f, 1.0f)),
        describe(eGeomType_Cylinder, CVector(0.5f, 0.5f, 0.0f), CVector(0.5f, 0.5f, 0.5f)),
    };

    dxBody* body = BodyCreate(gPhysics->mainWorld);
    CGeomContainer container;
    char err[kGeomInfoErrorSize] = "";
    CVector centre;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(container.setup(3, infos, body, 2.0f, 0x1, 0xFFFF, &centre, err)) << err;
        ASSERT_EQ(container.getGeomCount(), 3);
        // The description frame's origin 2 above the box's top.
        BodySetPosition(body, centre.x, 3.0f + centre.y, centre.z);
        dMatrix3x4 identity;
        dRSetIdentity(identity);
        BodySetRotation(body, identity);
        BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
        BodyEnable(body);

        for (int f = 0; f < 150; f++) {
            runShapeFrame();
            const std::string where = "frame " + std::to_string(f);
            ASSERT_TRUE(finiteVec3(BodyGetPosition(body))) << where;
            ASSERT_LT(std::fabs(BodyGetLinearVel(body)[1]), 20.0f) << where;
            for (int i = 0; i < container.getGeomCount(); i++)
                checkShapeContacts(container.getGeom(i), lower, 0.5f, where);
            // The compound's boxes never pass down through the box under it.
            ASSERT_GT(BodyGetPosition(body)[1], 0.5f) << where;
        }
        // At rest, on the box or beside it on the floor, asleep.
        EXPECT_FALSE(BodyIsEnabled(body));
        EXPECT_LT(std::fabs(BodyGetLinearVel(body)[1]), 0.05f);
        EXPECT_NEAR(BodyGetPosition(lower->body)[1], 0.5f, 0.05f);

        // Lifted and dropped again; freed half way down.
        BodySetPosition(body, BodyGetPosition(body)[0], 4.0f, BodyGetPosition(body)[2]);
        BodyEnable(body);
        for (int f = 0; f < 5; f++)
            runShapeFrame();
        container.freeMemory();
        EXPECT_EQ(container.getGeomCount(), 0);
        for (int f = 0; f < 20; f++)
            runShapeFrame();
        EXPECT_TRUE(finiteVec3(BodyGetPosition(lower->body)));
        EXPECT_NEAR(BodyGetPosition(lower->body)[1], 0.5f, 0.05f);
    }
    BodyDestroy(body);
    dxBody* lb = lower->body;
    GeomDestroy(lower);
    BodyDestroy(lb);
}
