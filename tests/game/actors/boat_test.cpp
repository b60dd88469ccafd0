// The boat: its contacts' lift, drag and damping, the contact and hull
// set-up with the weight split, the failures of a model without "body" or
// without collision parts, floating on the level's water inside the
// physics step, the player's throttle and steering, the damping, and the
// damage push's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/actors/water_actor_base.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/physics/joint.h"
#include "engine/physics/mass.h"
#include "tests/game/actors/boat_ball_fixture.h"

namespace {

using boat_ball::world;

class BoatTest : public boat_ball::BoatBallTest {
protected:
    // A contact of `pounds` on a bare hull body at the origin, its body
    // at `at` (offset from an identity hull frame).
    SBoatContact& contactAt(const CVector& at, float pounds = 600.0f)
    {
        hull = BodyCreate(gPhysics->mainWorld);
        Mass m;
        MassSetBoxTotal(&m, 1.0f, 1, 1, 1);
        BodySetMass(hull, &m);
        CMatrix identity;
        identity.identity();
        probe.offset = at;
        EXPECT_TRUE(probe.setup(CVector(0, 0, 0), identity, hull, pounds, error, warnings)) << text(error);
        return probe;
    }
    void TearDown() override
    {
        probe.destroy();
        if (hull)
            BodyDestroy(hull);
        hull = nullptr;
        boat_ball::BoatBallTest::TearDown();
    }
    // Game frames of the boat alone: processed, then the physics step.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            boat->process(kPhysicsFrameTime);
            physicsFrames(1);
        }
    }
    dxBody* hull = nullptr;
    SBoatContact probe;
};

TEST_F(BoatTest, AContactHangsFromTheHullWithANinthOfTheWeightAndNoGravity)
{
    hull = BodyCreate(gPhysics->mainWorld);
    CMatrix quarter;
    quarter.genMatrix(CEulerAngles(0, float(M_PI / 2), 0));
    probe.offset = CVector(2, 1, 0);
    ASSERT_TRUE(probe.setup(CVector(10, 5, 0), quarter, hull, 600.0f, error, warnings)) << text(error);
    ASSERT_NE(probe.body, nullptr);
    ASSERT_NE(probe.joint, nullptr);
    EXPECT_EQ(probe.weight, 600.0f);
    // A sphere of radius 1 weighing a sixth of what it was handed.
    const float m = CPhysics::convertLbsToMass(100.0f);
    EXPECT_FLOAT_EQ(BodyGetMassValue(probe.body), m);
    Mass mass;
    BodyGetMass(probe.body, &mass);
    EXPECT_NEAR(mass.inertia[0], 0.4f * m, 1e-7f);
    EXPECT_EQ(probe.body->gravityScale, 0.0f);
    // Placed at pos + R * offset: the offset's x turns onto -z.
    const CVector at = position(probe.body);
    const CVector expected = CVector(10, 5, 0) + quarter.xformB2I(CVector(2, 1, 0));
    EXPECT_NEAR(at.x, expected.x, 1e-5f);
    EXPECT_NEAR(at.y, 6.0f, 1e-5f);
    EXPECT_NEAR(at.z, expected.z, 1e-5f);
    EXPECT_NEAR(at.z, -2.0f, 1e-5f);
    EXPECT_EQ(JointGetBody(probe.joint, 0), hull);
    EXPECT_EQ(JointGetBody(probe.joint, 1), probe.body);
    EXPECT_EQ(probe.body->notifyContext, &probe);
    EXPECT_EQ(probe.body->derivativeCallback, &SBoatContact::derivativeCallback);
    EXPECT_TRUE(BodyIsEnabled(probe.body));

    // A second set-up keeps what is there.
    dxBody* const first = probe.body;
    const int bodies = gPhysics->mainWorld->bodyCount;
    EXPECT_TRUE(probe.setup(CVector(0, 0, 0), quarter, hull, 30.0f, error, warnings));
    EXPECT_EQ(probe.body, first);
    EXPECT_EQ(probe.weight, 600.0f);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);

    probe.destroy();
    EXPECT_EQ(probe.body, nullptr);
    EXPECT_EQ(probe.joint, nullptr);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies - 1);
}

TEST_F(BoatTest, LiftIsADampedSpringThatNeverPullsDown)
{
    world().waterOn = true;
    world().waterHeight = 10.0f;
    SBoatContact& c = contactAt(CVector(0, 0, 0));
    const float m = BodyGetMassValue(c.body);
    const struct {
        float depth, vy, lift;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},          // at the surface: nothing
        {-0.5f, -3.0f, 0.0f},        // above it, falling: nothing
        {0.5f, 0.0f, 32.0f * m},     // 64 m x
        {1.0f, -2.0f, 80.0f * m},    // sinking adds 8 m |v|
        {1.0f, 1.0f, 56.0f * m},     // rising takes 8 m v off
        {1.5f, 0.0f, 96.0f * m},     // the deepest it feels
        {3.0f, 0.0f, 96.0f * m},     // deeper feels as 1.5
        {1.0f, 100.0f, 64.0f * m},   // rising fast: the spring alone
        {3.0f, 50.0f, 96.0f * m},    // ... with the depth limited
    };
    for (const auto& k : cases) {
        BodySetLinearVel(c.body, 0, k.vy, 0);
        CVector force(9, 9, 9), torque(9, 9, 9);
        c.applyBuoyancy(CVector(0, 10.0f - k.depth, 0), force, torque);
        EXPECT_NEAR(force.y, k.lift, 1e-5f * (k.lift + m)) << "depth " << k.depth << " v " << k.vy;
        EXPECT_GE(force.y, 0.0f);
        EXPECT_EQ(force.x, 0.0f);
        EXPECT_EQ(force.z, 0.0f);
    }
}

TEST_F(BoatTest, UnderWaterTheDragIsQuadraticAndLevelAndSpinIsDamped)
{
    world().waterOn = true;
    world().waterHeight = 0.0f;
    SBoatContact& c = contactAt(CVector(0, 0, 0));
    const float m = BodyGetMassValue(c.body);
    BodySetLinearVel(c.body, 3, 0, -4);
    BodySetAngularVel(c.body, 2, -1, 0.5f);
    CVector force, torque;
    c.applyBuoyancy(CVector(0, -1, 0), force, torque);
    EXPECT_NEAR(force.x, -0.01f * m * 5 * 3, 1e-6f);
    EXPECT_NEAR(force.z, -0.01f * m * 5 * -4, 1e-6f);
    EXPECT_NEAR(force.y, 64.0f * m, 1e-4f);
    EXPECT_NEAR(torque.x, -0.125f * m * 2, 1e-7f);
    EXPECT_NEAR(torque.y, -0.125f * m * -1, 1e-7f);
    EXPECT_NEAR(torque.z, -0.125f * m * 0.5f, 1e-7f);
    // The vertical part of the drag is left out.
    BodySetLinearVel(c.body, 0, -5, 0);
    c.applyBuoyancy(CVector(0, -1, 0), force, torque);
    EXPECT_NEAR(force.y, 64.0f * m + 40.0f * m, 1e-4f);
    EXPECT_EQ(force.x, 0.0f);

    // Without water (or out of it) nothing at all, however it moves.
    world().waterOn = false;
    c.applyBuoyancy(CVector(0, -1, 0), force, torque);
    EXPECT_EQ(force, CVector(0, 0, 0));
    EXPECT_EQ(torque, CVector(0, 0, 0));
}

TEST_F(BoatTest, TheIntegratorAsksTheContactOnlyDuringTheStep)
{
    world().waterOn = true;
    world().waterHeight = 5.0f;
    SBoatContact& c = contactAt(CVector(0, 4, 0));
    const float m = BodyGetMassValue(c.body);
    float force[3] = {7, 7, 7}, torque[3] = {7, 7, 7};
    // After the step the world calls without force and torque; a zero dt
    // or no context changes nothing either.
    SBoatContact::derivativeCallback(&c, nullptr, nullptr, 0.0f);
    SBoatContact::derivativeCallback(&c, force, torque, 0.0f);
    SBoatContact::derivativeCallback(nullptr, force, torque, 0.02f);
    EXPECT_EQ(force[1], 7.0f);
    SBoatContact::derivativeCallback(&c, force, torque, 0.02f);
    EXPECT_NEAR(force[1], 64.0f * m, 1e-4f);
    EXPECT_EQ(force[0], 0.0f);
    EXPECT_EQ(torque[0], 0.0f);
}

TEST_F(BoatTest, SetUpSplitsTheWeightAndHangsSixContactsAtTheWaterLine)
{
    const CVector at(5, 10, -3);
    ASSERT_TRUE(setUpBoat("tug", at, float(M_PI / 2))) << text(error);
    CBoat& b = *boat;
    EXPECT_EQ(b.getBoundingBox().min, boat_ball::kTugLo);
    EXPECT_EQ(b.getBoundingBox().max, boat_ball::kTugHi);
    EXPECT_TRUE(b.actorFlags & kActorFlagCollidable);
    EXPECT_TRUE(b.actorFlags & kActorFlagRenderable);
    ASSERT_NE(b.body, nullptr);
    // A third of 320 pounds in the hull, a ninth in each contact.
    EXPECT_FLOAT_EQ(BodyGetMassValue(b.body), CPhysics::convertLbsToMass(320.0f / 3));
    EXPECT_TRUE(BodyIsEnabled(b.body));
    // The one box geom sits at the box's centre, which is the cog.
    EXPECT_NEAR(b.cog.y, 1.5f, 1e-5f);
    const CVector hullAt = position(b.body);
    const CVector expectedHull = at + b.rotation.xformB2I(b.cog);
    EXPECT_NEAR(distance(hullAt, expectedHull), 0.0f, 1e-4f);

    // Bow pair, middle pair, stern pair, left first, 1 foot above the
    // bottom of the body part.
    const CVector offsets[6] = {CVector(-2, 1, 5), CVector(2, 1, 5),  CVector(-2, 1, 0),
                                CVector(2, 1, 0),  CVector(-2, 1, -5), CVector(2, 1, -5)};
    for (int i = 0; i < CBoat::kContactCount; ++i) {
        const SBoatContact& c = b.contacts[i];
        const CVector expected = offsets[i] + CVector(b.cog.x, 0, b.cog.z);
        EXPECT_NEAR(distance(c.offset, expected), 0.0f, 1e-5f) << i;
        ASSERT_NE(c.body, nullptr) << i;
        EXPECT_FLOAT_EQ(BodyGetMassValue(c.body), CPhysics::convertLbsToMass(320.0f * 2 / 3 / 6)) << i;
        EXPECT_NEAR(distance(position(c.body), at + b.rotation.xformB2I(c.offset)), 0.0f, 1e-4f) << i;
        EXPECT_EQ(JointGetBody(c.joint, 0), b.body) << i;
    }

    // A second set-up keeps the hull and the contacts.
    dxBody* const hullBody = b.body;
    dxBody* const contactBody = b.contacts[3].body;
    ASSERT_TRUE(b.setup(error, warnings)) << text(error);
    EXPECT_EQ(b.body, hullBody);
    EXPECT_EQ(b.contacts[3].body, contactBody);
}

TEST_F(BoatTest, AWaterLineAndWeightFromTheLevelMoveTheContacts)
{
    boat.reset(new CBoat);
    boat->modelInstance.setModelName("tug");
    boat->weightLBS = 900.0f;
    boat->waterLine = 2.5f;
    ASSERT_TRUE(boat->setup(error, warnings)) << text(error);
    for (const SBoatContact& c : boat->contacts) {
        EXPECT_FLOAT_EQ(c.offset.y, 2.5f);
        EXPECT_FLOAT_EQ(c.weight, 600.0f);
    }
    EXPECT_FLOAT_EQ(BodyGetMassValue(boat->body), CPhysics::convertLbsToMass(300.0f));
}

TEST_F(BoatTest, AModelTheBoatCannotUseFailsSetUpWithItsReason)
{
    const struct {
        const char* model;
        const char* message;
    } cases[] = {
        {"raft", "Tug - model raft doesn't have a part 'body'"},
        {"bare", "Must have at least one geom"},
    };
    for (const auto& c : cases) {
        const int bodies = gPhysics->mainWorld->bodyCount;
        error = "";
        EXPECT_FALSE(setUpBoat(c.model, CVector(0, 0, 0))) << c.model;
        EXPECT_EQ(text(error), c.message);
        // Nothing is left half built.
        EXPECT_EQ(boat->body, nullptr) << c.model;
        for (const SBoatContact& contact : boat->contacts)
            EXPECT_EQ(contact.body, nullptr) << c.model;
        EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies) << c.model;
    }
}

TEST_F(BoatTest, ItFloatsOnTheLevelsWaterAndSinksWithout)
{
    world().waterOn = true;
    world().waterHeight = 0.0f;
    ASSERT_TRUE(setUpBoat("tug", CVector(0, 1, 0))) << text(error);
    frames(150);
    // Six contacts of 2.28 units per foot carry the hull's 3.4: they settle
    // about a quarter of a foot deep, the hull's bottom a foot below them.
    const float bottom = boat->pos.y;
    EXPECT_NEAR(bottom, -1.25f, 0.2f);
    EXPECT_LT(boat->getSpeed(), 0.5f);
    for (const SBoatContact& c : boat->contacts)
        EXPECT_NEAR(position(c.body).y, -0.25f, 0.2f);

    world().waterOn = false;
    frames(25);
    EXPECT_LT(boat->pos.y, bottom - 5.0f);
}

TEST_F(BoatTest, ItsContactsFeelTheLevelsWaterAndNotAWaterActorsPatch)
{
    // A patch 40 feet across and 8 deep, in the frame's list of water
    // actors, and no level water: the patch floats bodies itself; the
    // contacts ask the level's water alone and feel nothing.
    CWaterActorBase::resetShared();
    std::unique_ptr<CWaterActorBase> pond(new CWaterActorBase);
    pond->size = CVector(40, 8, 40);
    pond->maxWaterX = pond->maxWaterZ = 8;
    pond->isReflective = 0;
    pond->warpToEulerAngles(CVector(0, -8, 0), CEulerAngles(0, 0, 0));
    ASSERT_TRUE(pond->setup(error, warnings)) << text(error);
    float surface = 1.0f;
    ASSERT_TRUE(pond->getWaterHeight(CVector(0, 0, 0), &surface));
    SGameBaseActorLists& lists = game->lists();
    lists.water[0] = asActor(pond.get());
    lists.waterCount = 1;
    SBoatContact& c = contactAt(CVector(0, 0, 0));
    const CVector underPatch(0, surface - 1.0f, 0);
    CVector force(9, 9, 9), torque(9, 9, 9);
    c.applyBuoyancy(underPatch, force, torque);
    EXPECT_EQ(force.y, 0.0f);
    // The level's water at the same height lifts it.
    world().waterOn = true;
    world().waterHeight = surface;
    c.applyBuoyancy(underPatch, force, torque);
    EXPECT_NEAR(force.y, 64.0f * BodyGetMassValue(c.body), 1e-3f);
    lists.waterCount = 0;
    lists.water[0] = nullptr;
    pond.reset();
    CWaterActorBase::resetShared();
}

TEST_F(BoatTest, BelowTheWorldsFloorTheBoatStopsContactsAndAll)
{
    ASSERT_TRUE(setUpBoat("tug", CVector(0, -995, 0))) << text(error);
    int frame = 0;
    while (boat->pos.y >= CVehicle::kFallOutHeight && frame++ < 100)
        frames(1);
    ASSERT_LT(boat->pos.y, CVehicle::kFallOutHeight);
    frames(2);
    const CVector stopped = boat->pos;
    CVector contactsAt[CBoat::kContactCount];
    for (int i = 0; i < CBoat::kContactCount; ++i)
        contactsAt[i] = position(boat->contacts[i].body);
    frames(20);
    EXPECT_FALSE(BodyIsEnabled(boat->body));
    EXPECT_EQ(boat->pos, stopped);
    for (int i = 0; i < CBoat::kContactCount; ++i) {
        EXPECT_FALSE(BodyIsEnabled(boat->contacts[i].body)) << i;
        EXPECT_EQ(position(boat->contacts[i].body), contactsAt[i]) << i;
    }

    // A push wakes the hull, and the contacts go with it.
    SDamageInfo hit;
    hit.wSourceOfDamage = CVector(0, 1, 0);
    ASSERT_TRUE(boat->getHurt(hit));
    physicsFrames(1);
    EXPECT_LT(boat->pos.y, stopped.y);
    for (int i = 0; i < CBoat::kContactCount; ++i)
        EXPECT_LT(position(boat->contacts[i].body).y, contactsAt[i].y) << i;
}

TEST_F(BoatTest, ThePlayerSteersAlwaysAndDrivesOnlyWithTheSternInTheWater)
{
    world().waterOn = true;
    ASSERT_TRUE(setUpBoat("tug", CVector(0, 0, 0))) << text(error);
    Mass mass;
    BodyGetMass(boat->body, &mass);
    const float iyy = mass.inertia[5];
    boat->setLocalPlayerIndex(0);
    boat_ball::BoatBallTest::pad().axes[boat_ball::kTurnAxis] = 0.5f;
    boat_ball::BoatBallTest::pad().axes[boat_ball::kStickZAxis] = 1.0f;
    const struct {
        float water;
        bool pushes;
    } cases[] = {
        {0.0f, true},    // the stern's bottom (y = 0) at the surface
        {2.0f, true},
        {-0.01f, false}, // just above it
    };
    for (const auto& k : cases) {
        world().waterHeight = k.water;
        BodySetLinearVel(boat->body, 0, 0, 0);
        BodySetAngularVel(boat->body, 0, 0, 0);
        BodySetForce(boat->body, 0, 0, 0);
        for (int i = 0; i < 3; ++i)
            boat->body->externalForce[i] = boat->body->externalTorque[i] = 0.0f;
        boat->process(1.0f / 30.0f);
        const CVector f = external(boat->body->externalForce);
        // Throttle 1 pushes along -z (the stick's forward reads negative).
        EXPECT_NEAR(f.z, k.pushes ? -5.0f : 0.0f, 1e-5f) << k.water;
        EXPECT_NEAR(f.x, 0.0f, 1e-5f);
        EXPECT_NEAR(boat->body->externalTorque[1], 3.0f * 0.5f * iyy, 1e-6f) << k.water;
    }

    // Nobody driving: no stick is read, only the damping acts.
    boat->setLocalPlayerIndex(-1);
    for (int i = 0; i < 3; ++i)
        boat->body->externalForce[i] = boat->body->externalTorque[i] = 0.0f;
    boat->process(1.0f / 30.0f);
    EXPECT_EQ(external(boat->body->externalForce), CVector(0, 0, 0));
    EXPECT_EQ(external(boat->body->externalTorque), CVector(0, 0, 0));
}

TEST_F(BoatTest, SpinAndSidewaysMotionAreDampedEveryFrame)
{
    ASSERT_TRUE(setUpBoat("tug", CVector(0, 0, 0), float(M_PI / 2))) << text(error);
    Mass mass;
    BodyGetMass(boat->body, &mass);
    const float inertia = CVector(mass.inertia[0], mass.inertia[5], mass.inertia[10]).length();
    const float m = BodyGetMassValue(boat->body);
    // Turned a quarter, the boat's side is the world's -z; it slides that
    // way and along its keel, and spins.
    const CVector side = boat->rotation.getBodyXAxisInInertialSpace();
    ASSERT_NEAR(side.z, -1.0f, 1e-5f);
    BodySetLinearVel(boat->body, 4, 0, 2);
    BodySetAngularVel(boat->body, 0.5f, 1, 0);
    boat->process(1.0f / 30.0f);
    // Sliding 2 towards its left (-side), it is pushed back by 10 m 2.
    const CVector f = external(boat->body->externalForce);
    EXPECT_NEAR(f.z, -20.0f * m, 1e-4f);
    EXPECT_NEAR(f.x, 0.0f, 1e-4f);
    const CVector t = external(boat->body->externalTorque);
    EXPECT_NEAR(t.x, -inertia * 0.5f, 1e-6f);
    EXPECT_NEAR(t.y, -inertia * 1.0f, 1e-6f);
}

TEST_F(BoatTest, OneAttackPushesOnceByAThirtySecondOfTheWeight)
{
    ASSERT_TRUE(setUpBoat("tug", CVector(0, 0, 0))) << text(error);
    SDamageInfo hit;
    hit.wSourceOfDamage = CVector(1, 0, 0);
    hit.notify.otherVelocity = CVector(0, 0, 2);
    BodySetForce(boat->body, 0, 0, 0);
    EXPECT_TRUE(boat->getHurt(hit));
    const float scale = gPhysics->getImpulseScalar() * 320.0f * 0.03125f;
    EXPECT_NEAR(boat->body->force[2], 2 * scale, 1e-3f);
    EXPECT_FALSE(boat->getHurt(hit));
    EXPECT_NEAR(boat->body->force[2], 2 * scale, 1e-3f);
}

TEST_F(BoatTest, TheBoatDrawsItsModelWhereItStands)
{
    ASSERT_TRUE(setUpBoat("tug", CVector(-30, 2, 40), float(M_PI / 2))) << text(error);
    CDisplayList list;
    resetDrawList(list);
    const int depth = list.transformDepth;
    CDisplayListNode* node = boat->addToDisplayList(list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list.transformDepth, depth);
    EXPECT_EQ(list.nodeCount, 1);
    EXPECT_NEAR(distance(node->position, CVector(-30, 2, 40)), 0.0f, 1e-4f);
    EXPECT_TRUE(node->flags & kNodeOpaque);
}

TEST_F(BoatTest, TheClassIsAVehicleWithThreeLevelProperties)
{
    EXPECT_EQ(CBoat::registryEntry.parent, &CVehicle::registryEntry);
    CBoat fresh;
    EXPECT_STREQ(fresh.modelInstance.getModelName(), "veh_tugBoat.smf");
    EXPECT_EQ(fresh.weightLBS, 320.0f);
    EXPECT_EQ(fresh.waterLine, 1.0f);
    EXPECT_EQ(fresh.body, nullptr);
    const char* keys[] = {"modelInstance", "weightLBS", "waterLine"};
    const int types[] = {CEntityProperty::eDataType_CModelInstance, CEntityProperty::eDataType_Float,
                         CEntityProperty::eDataType_Float};
    const CEntityProperty* last = nullptr;
    for (int i = 0; i < 3; ++i) {
        const CEntityProperty* p = CBoat::registryEntry.findPropertyByKey(keys[i]);
        ASSERT_NE(p, nullptr) << keys[i];
        EXPECT_EQ(p->dataType, types[i]) << keys[i];
        if (last) {
            EXPECT_EQ(p->index, last->index + 1) << keys[i];
        }
        last = p;
    }
}

}  // namespace
