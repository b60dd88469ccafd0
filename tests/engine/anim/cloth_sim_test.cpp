// The cloth on a model instance: set-up against the skeleton, gravity and
// the bone turned to its tip, the step clamp and sleeping, links, limits,
// collide bones, the ground, outside forces and sub-steps.
#include "engine/anim/cloth_sim.h"
#include "engine/math/dirmat.h"
#include "engine/math/random.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/support/jug_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

enum { kRootBone = 0, kHips = 1, kSpine = 2, kHead = 3, kLegL = 4, kLegR = 5, kProp = 6 };

// The spine rig standing up: hips at (0, 1, 0), spine (0, 2, 0), head
// (0, 3, 0), legs at (+-0.5, 1, 0), the prop at (0, 0, 1); the hips and the
// spine are oriented by their child.
CBfmBuilder standingModel()
{
    CBfmBuilder b = smallBfm();
    const float origins[7][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0.5f, 0, 0}, {-0.5f, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 3; ++k)
            b.bones[i].origin[k] = origins[i][k];
    b.bones[kHips].orientingChild = kSpine;
    b.bones[kSpine].orientingChild = kHead;
    return b;
}

SJugBuildElement element(const char* name, float x, float y, float z, float gravity = 32)
{
    SJugBuildElement e;
    e.name = name;
    e.tipOffset[0] = x, e.tipOffset[1] = y, e.tipOffset[2] = z;
    e.gravity = gravity;
    return e;
}

void expectNear(const CVector& a, const CVector& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class Cloth : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.load();
        rig.bindModel(model, standingModel(), "standing.bfm");
        instance.setModelPtr(&model);
    }

    void loadCloth(const CJugBuilder& b)
    {
        const HostString text = b.build();
        CInStreamMemory in(text.data(), int(text.size()));
        ASSERT_TRUE(cloth.load(in, error)) << (const char*)error;
    }
    void setUpCloth(const CJugBuilder& b)
    {
        loadCloth(b);
        ASSERT_TRUE(cloth.setup(&instance, error));
    }
    void step(int count, float dt = 1.0f / 30, CVector* move = nullptr, int groundMode = 0)
    {
        for (int i = 0; i < count; ++i)
            cloth.process(dt, &instance, move, &origin, nullptr, groundMode);
    }
    // Steps with the instance posed by its "animation" (the home pose)
    // before each, as owners do.
    void animatedStep(int count)
    {
        for (int i = 0; i < count; ++i) {
            instance.poseToHome(nullptr);
            step(1);
        }
    }
    // Where the element's bone puts its tip offset now.
    CVector boneTip(int i)
    {
        const SBoneSim& e = *cloth.getElement(i);
        return e.tipOffset * instance.getOneMatrix(e.bone);
    }

    CInstanceRig rig;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CClothSim cloth;
    FastString error;
    CVector origin = CVector(0, 0, 0);
};

TEST_F(Cloth, SetUpPlacesTipsOnTheirBones)
{
    CJugBuilder b;
    b.elements = {element("LEGL", 1, 0, 0), element("root", 0, 0, 0)};
    setUpCloth(b);
    const SBoneSim& leg = *cloth.getElement(0);
    EXPECT_EQ(leg.bone, kLegL);
    EXPECT_EQ(leg.parentBone, kHips);
    EXPECT_STREQ(leg.name, "legL");
    EXPECT_NEAR(leg.restLength, 1.0f, 1e-6f);
    expectNear(leg.tip, CVector(1.5f, 1, 0), 1e-6f);
    expectNear(leg.boneOrigin, CVector(0.5f, 1, 0), 1e-6f);
    EXPECT_EQ(leg.velocity, CVector(0, 0, 0));
    // A root element without a tip offset stays at its bone's origin.
    const SBoneSim& root = *cloth.getElement(1);
    EXPECT_EQ(root.parentBone, -1);
    EXPECT_EQ(root.restLength, 0.0f);
    step(30);
    expectNear(root.tip, CVector(0, 0, 0), 1e-5f);

    // Old files name the bone by index; the name comes from the rig.
    CJugBuilder old;
    old.version = 7;
    SJugBuildElement byIndex = element("", 0, 1, 0);
    byIndex.bone = kSpine;
    old.elements = {byIndex};
    setUpCloth(old);
    EXPECT_STREQ(cloth.getElement(0)->name, "spine");
    expectNear(cloth.getElement(0)->tip, CVector(0, 3, 0), 1e-6f);
}

TEST_F(Cloth, SetUpFailuresAreFatal)
{
    CJugBuilder unknown;
    unknown.elements = {element("tail", 1, 0, 0)};
    loadCloth(unknown);
    EXPECT_DEATH(cloth.setup(&instance, error), "Can't find bone tail in skeleton");

    CJugBuilder badIndex;
    badIndex.version = 5;
    badIndex.elements = {element("", 1, 0, 0)};
    badIndex.elements[0].bone = 7;
    loadCloth(badIndex);
    EXPECT_DEATH(cloth.setup(&instance, error), "SBoneSim::setup - invalid bone index");

    CJugBuilder childless;
    childless.elements = {element("legL", 1, 0, 0)};
    SJugBuildCollide collide;
    collide.name = "legR";
    childless.collideBones = {collide};
    loadCloth(childless);
    EXPECT_DEATH(cloth.setup(&instance, error), "Can't orient bone with no children!");
    childless.collideBones[0].name = "tail";
    loadCloth(childless);
    EXPECT_DEATH(cloth.setup(&instance, error), "Can't setup collide bone.  Can't find bone tail");

    // Two elements on one linked bone.
    CJugBuilder doubled;
    doubled.elements = {element("legL", 1, 0, 0), element("legL", 0, 1, 0), element("legR", -1, 0, 0)};
    SJugBuildLink link;
    link.firstName = "legL";
    link.secondName = "legR";
    doubled.links = {link};
    loadCloth(doubled);
    EXPECT_DEATH(cloth.setup(&instance, error), "CClothSim::setupLinks - Didn't find two");
    // A link to a bone no element carries.
    doubled.elements.pop_back();
    doubled.elements.pop_back();
    loadCloth(doubled);
    EXPECT_DEATH(cloth.setup(&instance, error), "CClothSim::setupLinks - Didn't find two");

    CJugBuilder crowded;
    crowded.elements = {element("legL", 1, 0, 0), element("legR", -1, 0, 0)};
    crowded.links.assign(9, link);
    loadCloth(crowded);
    EXPECT_DEATH(cloth.setup(&instance, error), "Too many bone links");
}

// A horizontal element falls, keeps its length, the bone follows its tip,
// and once everything is slower than 0.1 for a second the cloth sleeps.
TEST_F(Cloth, GravitySwingsTheBoneDownUntilItSleeps)
{
    CJugBuilder b;
    b.elements = {element("legL", 1, 0, 0)};
    setUpCloth(b);
    step(3);
    const SBoneSim& leg = *cloth.getElement(0);
    EXPECT_LT(leg.tip.y, 1.0f);
    EXPECT_NEAR(distance(leg.tip, leg.boneOrigin), 1.0f, 1e-4f);
    expectNear(boneTip(0), leg.tip, 1e-4f);

    int steps = 3;
    while (!cloth.isAsleep() && steps < 3000) {
        step(1);
        ++steps;
    }
    ASSERT_TRUE(cloth.isAsleep());
    expectNear(leg.tip, CVector(0.5f, 0, 0), 0.05f);
    expectNear(boneTip(0), leg.tip, 1e-4f);
    // Asleep, the cloth no longer writes the pose.
    instance.poseToHome(nullptr);
    step(1);
    expectNear(boneTip(0), CVector(1.5f, 1, 0), 1e-5f);
}

TEST_F(Cloth, StepsAreClampedAndARestingClothSleepsAfterOneSecond)
{
    CJugBuilder b;
    b.elements = {element("legL", 1, 0, 0, 0)};
    setUpCloth(b);
    struct SCase {
        float dt;
        float used;
    } cases[] = {{0.1f, 1.0f / 30}, {0.001f, 1.0f / 60}, {0.02f, 0.02f}, {0.0f, 1.0f / 60}, {-1.0f, 1.0f / 60}};
    for (const SCase& c : cases) {
        cloth.pump();
        step(1, c.dt);
        EXPECT_NEAR(cloth.getPump(), 1.0f - c.used, 1e-6f) << c.dt;
    }
    // Two sub-steps of a 1/30 frame are each clamped up to 1/60.
    cloth.pump();
    cloth.process(1.0f / 30, 2, &instance, nullptr, &origin, nullptr, 0);
    EXPECT_NEAR(cloth.getPump(), 1.0f - 2.0f / 60, 1e-6f);

    cloth.pump();
    step(29);
    EXPECT_FALSE(cloth.isAsleep());
    step(2);
    EXPECT_TRUE(cloth.isAsleep());
    CVector still(0, 0, 0);
    step(1, 1.0f / 30, &still);
    EXPECT_TRUE(cloth.isAsleep());
    CVector moved(0, 0, 0.01f);
    step(1, 1.0f / 30, &moved);
    EXPECT_FALSE(cloth.isAsleep());
    step(40);
    cloth.applyForceToLocation(CVector(0, 0, 0), CVector(0, 0, 0));
    EXPECT_EQ(cloth.getPump(), 1.0f);
    step(40);
    cloth.applyForceToSystem(CVector(0, 0, 0), false);
    EXPECT_EQ(cloth.getPump(), 1.0f);
}

TEST_F(Cloth, MovingModelLeavesTheTipBehindAndStiffnessBringsItBack)
{
    CJugBuilder b;
    b.elements = {element("legL", 1, 0, 0, 0)};
    b.elements[0].stiffness = 50;
    b.elements[0].inertia = 0.5f;
    setUpCloth(b);
    CVector move(0, 0, 0.1f);
    step(1, 1.0f / 30, &move);
    const SBoneSim& leg = *cloth.getElement(0);
    EXPECT_LT(leg.tip.z, -0.04f);
    EXPECT_NEAR(distance(leg.tip, leg.boneOrigin), 1.0f, 1e-4f);
    // The pull is towards where the animation puts the tip.
    animatedStep(300);
    expectNear(leg.tip, CVector(1.5f, 1, 0), 0.01f);
}

TEST_F(Cloth, LinksKeepTipsTogether)
{
    CJugBuilder b;
    b.elements = {element("legL", 0, 0, 1, 0), element("legR", 0, 0, 1, 0)};
    SJugBuildLink link;
    link.firstName = "legR";
    link.secondName = "legL";
    b.links = {link};
    b.linkLengthScale = 1.5f;
    setUpCloth(b);
    ASSERT_EQ(cloth.getElement(0)->linkCount, 1);
    EXPECT_EQ(cloth.getElement(0)->links[0], cloth.getElement(1));
    EXPECT_EQ(cloth.getElement(1)->links[0], cloth.getElement(0));
    // The bones' origins are a foot apart; the scale stretches the link.
    EXPECT_FLOAT_EQ(cloth.getLink(0)->length, 1.0f);
    EXPECT_FLOAT_EQ(cloth.getElement(0)->linkLengths[0], 1.5f);

    // The left tip is flung away; its link drags the right one after it.
    cloth.getElement(0)->velocity = CVector(60, 0, 0);
    step(1);
    const CVector rightBefore = cloth.getElement(1)->tip;
    step(1);
    EXPECT_GT(cloth.getElement(1)->tip.x, rightBefore.x);
    for (int i = 0; i < 20; ++i) {
        step(1);
        EXPECT_LE(distance(cloth.getElement(0)->tip, cloth.getElement(1)->tip), 1.5f * 1.5f);
    }
}

TEST_F(Cloth, OpenLimitsNeverMoveTheTipAndTightOnesHoldIt)
{
    CJugBuilder free;
    free.elements = {element("legL", 1, 0, 0)};
    setUpCloth(free);
    animatedStep(20);
    const CVector unlimited = cloth.getElement(0)->tip;

    CJugBuilder open = free;
    open.elements[0].limits = 1;
    setUpCloth(open);
    animatedStep(20);
    EXPECT_EQ(cloth.getElement(0)->tip, unlimited);

    // The limits hold in the animated bone's canonical frame (the rig's is
    // the model's): a tip kept within 0.1 of heading pi/2 and pitch 0
    // stays near +x although gravity pulls.
    CJugBuilder tight = open;
    tight.elements[0].pitchMin = -0.1f, tight.elements[0].pitchMax = 0.1f;
    tight.elements[0].headingMin = 1.47f, tight.elements[0].headingMax = 1.67f;
    setUpCloth(tight);
    animatedStep(60);
    const SBoneSim& leg = *cloth.getElement(0);
    EXPECT_GT(leg.tip.y, 1.0f - 0.11f);
    EXPECT_NEAR(distance(leg.tip, leg.boneOrigin), 1.0f, 1e-4f);
}

TEST_F(Cloth, CollideBonesPushTipsOut)
{
    CJugBuilder b;
    b.elements = {element("legL", -0.45f, 0.5f, 0, 0)};
    b.elements[0].collide = 1;
    SJugBuildCollide hips;
    hips.name = "hips";
    hips.radiusX = hips.radiusY = 0.25f;
    b.collideBones = {hips};
    setUpCloth(b);
    const SCollideBone& volume = *cloth.getCollideBone(0);
    EXPECT_EQ(volume.bone, kHips);
    EXPECT_FLOAT_EQ(volume.length, 1.0f);
    EXPECT_FLOAT_EQ(volume.radiusZ, 0.25f);
    // The tip starts inside the volume, 0.05 off its axis.
    expectNear(cloth.getElement(0)->tip, CVector(0.05f, 1.5f, 0), 1e-6f);
    step(1);
    const CVector tip = cloth.getElement(0)->tip;
    EXPECT_NEAR(std::sqrt(tip.x * tip.x + tip.z * tip.z), 0.25f + 0.0625f, 1e-4f);
    EXPECT_GT(tip.x, 0.0f);
    EXPECT_GT(cloth.getElement(0)->velocity.x, 0.0f);

    // Without the collide flag the volume is ignored.
    b.elements[0].collide = 0;
    setUpCloth(b);
    step(1);
    EXPECT_NEAR(cloth.getElement(0)->tip.x, 0.05f, 1e-5f);
}

// The volume: a cylinder of radii (a, b) along z from 0 to its length, closed
// by half-ellipsoids; every test inflates it by the point's radius.
TEST(ClothCollideVolume, PushesPointsToItsSurface)
{
    SCollideBone v;
    v.radiusX = 1, v.radiusY = 0.5f, v.radiusZ = 0.75f, v.length = 2;
    v.volumeOrigin = CVector(10, 0, 0);
    struct SCase {
        CVector point;
        float radius;
        bool moved;
        CVector result;
    } cases[] = {
        {CVector(10.5f, 0, 1), 0, true, CVector(11, 0, 1)},
        {CVector(10, 0.25f, 1.5f), 0, true, CVector(10, 0.5f, 1.5f)},
        {CVector(10.5f, 0, 1), 0.5f, true, CVector(11.5f, 0, 1)},
        {CVector(10, 0, 2.5f), 0, true, CVector(10, 0, 2.75f)},
        {CVector(10, 0, -0.25f), 0, true, CVector(10, 0, -0.75f)},
        {CVector(11.5f, 0, 1), 0, false, CVector(11.5f, 0, 1)},
        {CVector(10, 0, 3), 0, false, CVector(10, 0, 3)},
        {CVector(10, 0, 1), 0, true, CVector(10, 0, 1)},  // on the axis: no direction
    };
    for (const SCase& c : cases) {
        CVector p = c.point;
        EXPECT_EQ(v.pushOut(p, c.radius), c.moved) << c.point.x << "," << c.point.y << "," << c.point.z;
        expectNear(p, c.result, 1e-5f);
    }
}

TEST_F(Cloth, GroundHoldsTipsAboveIt)
{
    CJugBuilder b;
    b.elements = {element("legL", 1, 0, 0)};
    setUpCloth(b);
    cloth.setWorldGroundHeight(0.75f);
    EXPECT_EQ(cloth.getGroundHeight(), 0.75f);
    // The world ground with the model raised: the tip rests its radius above.
    origin = CVector(0, 0.5f, 0);
    CMatrix upright;
    upright.identity();
    float lowest = 10;
    for (int i = 0; i < 120; ++i) {
        cloth.process(1.0f / 30, &instance, nullptr, &origin, &upright, 2);
        lowest = std::min(lowest, cloth.getElement(0)->tip.y + origin.y);
    }
    EXPECT_GE(lowest, 0.75f + 0.0625f - 1e-4f);
    // Model-space ground: the same height in the model.
    origin = CVector(0, 0, 0);
    setUpCloth(b);
    lowest = 10;
    for (int i = 0; i < 120; ++i) {
        step(1, 1.0f / 30, nullptr, 1);
        lowest = std::min(lowest, cloth.getElement(0)->tip.y);
    }
    EXPECT_GE(lowest, 0.75f + 0.0625f - 1e-4f);
    // No ground: it hangs straight down.
    setUpCloth(b);
    step(120);
    EXPECT_LT(cloth.getElement(0)->tip.y, 0.5f);
}

TEST_F(Cloth, ForcesPushTheNearestTipOrEveryTip)
{
    CJugBuilder b;
    b.elements = {element("legL", 1, 0, 0, 0), element("legR", -1, 0, 0, 0)};
    b.elements[1].inertia = 0.5f;
    setUpCloth(b);
    cloth.applyForceToLocation(CVector(-2, 1, 0), CVector(0, 0, 4));
    EXPECT_EQ(cloth.getElement(0)->velocity, CVector(0, 0, 0));
    EXPECT_EQ(cloth.getElement(1)->velocity, CVector(0, 0, 2));

    setUpCloth(b);
    cloth.applyForceToSystem(CVector(1, 0, -2), false);
    expectNear(cloth.getElement(0)->velocity, CVector(0.99f, 0, -1.98f), 1e-6f);
    expectNear(cloth.getElement(1)->velocity, CVector(0.5f, 0, -1), 1e-6f);

    // Randomized: each component varies by up to a tenth, drawn x, y, z per
    // element from the shared generator.
    setUpCloth(b);
    gRandomNumber = 1234;
    cloth.applyForceToSystem(CVector(10, 0, -20), true);
    gRandomNumber = 1234;
    for (int i = 0; i < 2; ++i) {
        const float x = 10 - 1 + randomUnit() * 2;
        randomUnit();
        const float z = -20 - 2 + randomUnit() * 4;
        const float keep = 1 - cloth.getElement(i)->inertia;
        expectNear(cloth.getElement(i)->velocity, CVector(x * keep, 0, z * keep), 1e-5f);
        EXPECT_NE(cloth.getElement(i)->velocity.x, 10 * keep);
    }
}

// Sub-steps tween the animated pose from the last result: a model whose
// animation jumps moves the tip less in the first sub-step.
TEST_F(Cloth, SubStepsAndVerletStepsFollowTheBone)
{
    CJugBuilder b;
    b.elements = {element("legL", 1, 0, 0)};
    setUpCloth(b);
    cloth.process(1.0f / 30, 2, &instance, nullptr, &origin, nullptr, 0);
    const CVector subStepped = cloth.getElement(0)->tip;
    EXPECT_LT(subStepped.y, 1.0f);
    expectNear(boneTip(0), subStepped, 1e-4f);

    // Verlet: the force moves the tip, but no motion carries over.
    CJugBuilder verlet = b;
    verlet.elements[0].verlet = 1;
    verlet.elements[0].gravity = 0;
    setUpCloth(verlet);
    cloth.getElement(0)->velocity = CVector(0, 0, 3);
    step(1);
    expectNear(cloth.getElement(0)->tip, CVector(1.5f, 1, 0), 1e-6f);
    verlet.elements[0].gravity = 32;
    setUpCloth(verlet);
    step(5);
    EXPECT_LT(cloth.getElement(0)->tip.y, 1.0f);
    EXPECT_NEAR(distance(cloth.getElement(0)->tip, cloth.getElement(0)->boneOrigin), 1.0f, 1e-4f);
    expectNear(boneTip(0), cloth.getElement(0)->tip, 1e-4f);
}

}  // namespace
