// The vehicle base on a small vehicle of the tests' own: the pose that
// follows the body (centre of gravity off the actor's origin), the fall out
// of the world, the queries that pass through, the speed, the damage push
// that one attack gives once, and the driving player's controls.
#include "engine/actors/vehicle.h"

#include <cmath>
#include <memory>

#include "engine/collide/collision_info.h"
#include "engine/entity/damage_info.h"
#include "engine/game/controls.h"
#include "engine/game/heroes.h"
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/platform/controller.h"
#include "tests/engine/actors/phys_world_fixture.h"
#include "tests/engine/render/model_fixture.h"

namespace {

// A vehicle of one box geom whose centre lies `geomCentre` from the actor's
// origin, so its centre of gravity does too.
class CTestVehicle : public CVehicle {
public:
    // The name must match the model that the fixture adds before any vehicle is set up.
    CTestVehicle() : model("vehicle_box") {}
    // Model, bounding box, body and geoms are built in that order, and a failing step returns at
    // once with its error. The renderable flag comes last, so a vehicle whose set-up failed does
    // not get it here.
    bool setup(String& error, CStrList& warnings) override
    {
        if (!setupActorAndModel(model, error, warnings))
            return false;
        setBoundingBox(model.getBoundingBox());
        actorFlags |= kActorFlagCollidable;
        // A second set-up keeps the existing body and geoms rather than making them again.
        if (!body) {
            const float mass = CPhysics::convertLbsToMass(100.0f);
            Mass m;
            // The sides are the same 2, 1 and 4 as the geom's below, so the inertia fits the shape
            // that collides.
            MassSetBoxTotal(&m, mass, 2, 1, 4);
            if (!createBody(m, error))
                return false;
            SGeomInfo info;
            info.setDefaults();
            info.type = eGeomType_Box;
            // This moves the geom off the actor's origin, and the geom set-up hands the resulting
            // centre of gravity back in cog.
            info.offset = geomCentre;
            info.size = CVector(2, 1, 4);
            char geomError[kGeomInfoErrorSize] = {};
            if (!geoms.setup(1, &info, body, mass, 0x4, 0x10D7, &cog, geomError))
                return geomSetupFailed(geomError, error);
            finishBodySetup();
        }
        actorFlags |= kActorFlagRenderable;
        return true;
    }
    CModelInstance model;
    CVector geomCentre = CVector(1.0f, 0.5f, -2.0f);
};

class CVehicleTestGame : public CPhysWorldTestGame {
public:
    // Player 1 alone has controls; null for the rest lets a test name a player without any.
    SControlInstance* getControlInstance(int player) override { return player == 1 ? &controls : nullptr; }
    SControlInstance controls;
};

class VehicleTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        SSmbBuild b = oneMeshModel();
        addModel("vehicle_box", b);
        mountDisc();
        // Remembered before the test game is created, so that TearDown can put the earlier one
        // back.
        savedGame = gGameBase;
        game.reset(new CVehicleTestGame);
        startPhysicsTestWorld(2000.0f);
    }
    void TearDown() override
    {
        // The vehicle goes first, while the physics world that holds its body and geoms is still
        // running.
        vehicle.reset();
        stopPhysicsTestWorld();
        game.reset();
        gGameBase = savedGame;
        RenderModelTest::TearDown();
    }
    // A vehicle set up at `at` turned by `heading` degrees.
    CTestVehicle& place(const CVector& at, float heading = 0.0f)
    {
        // This destroys the vehicle of an earlier call, so a reference returned before is no
        // longer valid.
        vehicle.reset(new CTestVehicle);
        std::snprintf(vehicle->name, CActorBase::kNameSize, "Van");
        // The pose is given before set-up, so the body is created for an actor already in place.
        // The factor turns degrees into radians: 90 becomes about 1.5708.
        vehicle->warpToEulerAngles(at, CEulerAngles(0, heading * 0.01745329f, 0));
        EXPECT_TRUE(vehicle->setup(error, warnings)) << (const char*)error;
        return *vehicle;
    }
    static void step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    }
    // Each component is compared by itself, and a tolerance of 0 asks for exact equality.
    static void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }

    std::unique_ptr<CVehicleTestGame> game;
    CGameBase* savedGame = nullptr;
    std::unique_ptr<CTestVehicle> vehicle;
    FastString error;
    CStrList warnings;
};

TEST_F(VehicleTest, WithoutABodyAVehicleStandsStill)
{
    // Without a call to setup there is no body, and each query has to answer without one.
    CTestVehicle v;
    EXPECT_EQ(v.getSpeed(), 0.0f);
    EXPECT_EQ(v.getLocalPlayerIndex(), -1);
    EXPECT_EQ(v.drivingControls(), nullptr);
    EXPECT_TRUE(v.isAIObstacle(nullptr));
    // The nines must be overwritten: leaving the output alone would not count as zero force.
    CVector force(9, 9, 9);
    v.calcInertialForce(CVector(1, 2, 3), force);
    expectNear(force, CVector(0, 0, 0));
    // Moving it, or a stray moved notification, touches no body.
    const CVector at(3, 4, 5);
    v.setPos(&at, nullptr);
    v.simUpdate();
    expectNear(v.pos, at);
}

TEST_F(VehicleTest, TheSpeedIsTheLengthOfTheBodysVelocity)
{
    CTestVehicle& v = place(CVector(0, 10, 0));
    // The lengths form a 3-4-5 triangle: the root of 9 + 0 + 16 is 5. No step is run, so gravity
    // adds nothing.
    BodySetLinearVel(v.body, 3, 0, -4);
    EXPECT_FLOAT_EQ(v.getSpeed(), 5.0f);
}

TEST_F(VehicleTest, PlacedWithAnOffCentreCogTheActorStaysWhereItWasPut)
{
    CTestVehicle& v = place(CVector(0, 10, 0), 90.0f);
    expectNear(v.cog, v.geomCentre);
    // Without gravity the resting body stays put during the step, and a shift of the actor can
    // only come from a wrong offset.
    BodySetGravityScale(v.body, 0.0f);
    // A warp and a plain move both end in setPos; each must put the body at
    // pos + R*cog, or the next step drags the actor off by the offset.
    const CVector targets[] = {CVector(5, 20, -7), CVector(-12.5f, 3, 40)};
    for (int i = 0; i < 2; ++i) {
        CMatrix R;
        R.genMatrix(CEulerAngles(0.3f, 1.0f + i, -0.2f));
        if (i == 0)
            v.warpTo(targets[i], R);
        else
            v.setPos(&targets[i], &R);
        // The offset is in the vehicle's own axes and must be turned into the world's before it is
        // added.
        const CVector expectedBody = targets[i] + R.xformB2I(v.cog);
        const float* b = BodyGetPosition(v.body);
        expectNear(CVector(b[0], b[1], b[2]), expectedBody);
        // The step copies the pose back from body to actor, taking the turned offset off again;
        // the target must come out unchanged.
        step();
        expectNear(v.pos, targets[i]);
        EXPECT_TRUE(v.rotation.isEqualToWithinTolerance(R, 1e-4f));
    }
}

TEST_F(VehicleTest, AfterEachStepTheActorFollowsTheBody)
{
    CTestVehicle& v = place(CVector(0, 50, 0), 30.0f);
    BodySetLinearVel(v.body, 4, 0, 0);
    // The spin makes the actor's origin circle the centre of gravity, so copying the body's
    // position or its movement alone would not pass.
    BodySetAngularVel(v.body, 0, 1.5f, 0);
    step(10);
    const float* b = BodyGetPosition(v.body);
    const CMatrix R = v.bodyRotation();
    EXPECT_TRUE(v.rotation.isEqualToWithinTolerance(R, 1e-5f));
    expectNear(v.pos + R.xformB2I(v.cog), CVector(b[0], b[1], b[2]));
    EXPECT_LT(v.pos.y, 50.0f);  // it falls
    EXPECT_GT(v.pos.x, 1.0f);   // and drifts
}

TEST_F(VehicleTest, BelowTheFallOutHeightItStops)
{
    CTestVehicle& v = place(CVector(0, -995, 0));
    BodySetLinearVel(v.body, 0, -60, 0);
    int frames = 0;
    // The limit keeps a vehicle that never stops from hanging the test; the assertion after the
    // loop then reports it.
    while (BodyIsEnabled(v.body) && frames < 100) {
        step();
        ++frames;
    }
    ASSERT_FALSE(BodyIsEnabled(v.body));
    EXPECT_LT(v.pos.y, CVehicle::kFallOutHeight);
    EXPECT_FALSE(GeomIsEnabled(v.geoms.getGeom(0)));
    // Another 20 frames must not move it at all, and its speed reads 0 despite the 60 it was
    // given.
    const CVector stopped = v.pos;
    step(20);
    expectNear(v.pos, stopped, 0.0f);
    EXPECT_EQ(v.getSpeed(), 0.0f);
}

TEST_F(VehicleTest, QueriesTestTheBoxAndOnlyPlainOnesWakeTheVehicle)
{
    const struct {
        int32_t kind;
        bool hits;
        bool wakes;
    } cases[] = {
        {0, true, true},    // plain query
        {1, false, false},  // line of sight
        {4, false, false},  // game camera push
        {7, true, false},   // bounding-box query
        {8, true, false},   // floor probe
    };
    for (const auto& c : cases) {
        CTestVehicle& v = place(CVector(0, 10, 0));
        // Put to sleep first, so that waking can be told from having been awake.
        v.disableBodyAndGeoms();
        CCollisionInfo query;
        query.setupRay(CVector(0, 30, 0), CVector(0, -30, 0));
        query.purpose = c.kind;
        // A marker value: a hit has to replace it with 0.
        query.context.surface = 77;
        EXPECT_EQ(v.collideWithMe(query), c.hits) << c.kind;
        EXPECT_EQ(query.resultCount > 0, c.hits) << c.kind;
        if (c.hits) {
            EXPECT_EQ(query.context.surface, 0u) << c.kind;
        }
        // Body and geom must agree; a bounding-box query or a floor probe gets its hit and leaves
        // both asleep.
        EXPECT_EQ(BodyIsEnabled(v.body) != 0, c.wakes) << c.kind;
        EXPECT_EQ(GeomIsEnabled(v.geoms.getGeom(0)) != 0, c.wakes) << c.kind;
    }
    // A plain query that misses wakes nothing.
    CTestVehicle& v = place(CVector(0, 10, 0));
    v.disableBodyAndGeoms();
    CCollisionInfo miss;
    miss.setupRay(CVector(50, 30, 0), CVector(50, -30, 0));
    EXPECT_FALSE(v.collideWithMe(miss));
    EXPECT_FALSE(BodyIsEnabled(v.body));
}

TEST_F(VehicleTest, OneAttackPushesTheVehicleOnce)
{
    CTestVehicle& v = place(CVector(0, 10, 0));
    // The push has to wake the vehicle itself, as a force on a sleeping body would have no effect.
    v.disableBodyAndGeoms();
    SDamageInfo hit;
    hit.wSourceOfDamage = CVector(0, 10, -5);
    hit.notify.otherVelocity = CVector(0, 0, 8);
    const float scale = 0.25f;
    ASSERT_TRUE(v.damagePush(hit, scale));
    EXPECT_TRUE(BodyIsEnabled(v.body));
    // The push is velocity times impulse scalar times scale, here 8 * 0.25 = 2 times the scalar
    // along z.
    const float expected = 8.0f * gPhysics->getImpulseScalar() * scale;
    EXPECT_FLOAT_EQ(v.body->force[2], expected);
    EXPECT_FLOAT_EQ(v.body->force[0], 0.0f);

    // The same record again, as a second contact of the same blast would.
    EXPECT_FALSE(v.damagePush(hit, scale));
    // A repeated push would have added up to twice this value.
    EXPECT_FLOAT_EQ(v.body->force[2], expected);

    // A new attack pushes again.
    SDamageInfo second;
    // This record has a shooter but no position, and either one is enough for a push.
    second.setWhoFired(asActor(vehicle.get()));
    second.notify.otherVelocity = CVector(2, 0, 0);
    EXPECT_TRUE(v.damagePush(second, scale));
    EXPECT_FLOAT_EQ(v.body->force[0], 2.0f * gPhysics->getImpulseScalar() * scale);
}

TEST_F(VehicleTest, ARecordFromNowhereByNobodyPushesNothingButIsRemembered)
{
    CTestVehicle& v = place(CVector(0, 10, 0));
    v.disableBodyAndGeoms();
    SDamageInfo blank;
    blank.notify.otherVelocity = CVector(0, 0, 8);
    // With neither a position nor a shooter the push is refused, yet the attack's id is stored
    // before the vehicle returns.
    EXPECT_FALSE(v.damagePush(blank, 1.0f));
    EXPECT_FALSE(BodyIsEnabled(v.body));
    EXPECT_EQ(v.lastAttackId, blank.attackId);
    // Given a source later, the same attack still counts as done.
    blank.wSourceOfDamage = CVector(1, 1, 1);
    EXPECT_FALSE(v.damagePush(blank, 1.0f));
    EXPECT_FALSE(BodyIsEnabled(v.body));
}

TEST_F(VehicleTest, TheDrivingPlayersControlsAreTheGames)
{
    CTestVehicle& v = place(CVector(0, 10, 0));
    EXPECT_EQ(v.drivingControls(), nullptr);
    v.setLocalPlayerIndex(1);
    EXPECT_EQ(v.getLocalPlayerIndex(), 1);
    EXPECT_EQ(v.drivingControls(), &game->controls);
    // The index is accepted as it is, so callers must be ready for null controls even with a
    // player set.
    v.setLocalPlayerIndex(0);  // a player the game has no controls for
    EXPECT_EQ(v.drivingControls(), nullptr);
}

TEST_F(VehicleTest, DestroyingAVehicleTakesItOffTheHeroList)
{
    CTestVehicle& v = place(CVector(0, 10, 0));
    CActor* other = asActor(new CTestVehicle);
    gHeroList[0] = asActor(&v);
    gHeroList[1] = other;
    gHeroCount = 2;
    // Destruction closes the gap: the second hero moves to slot 0, the freed slot becomes null and
    // the count drops to 1.
    vehicle.reset();
    EXPECT_EQ(gHeroList[0], other);
    EXPECT_EQ(gHeroList[1], nullptr);
    EXPECT_EQ(gHeroCount, 1);
    // Taken off by hand before it is deleted, which leaves the global list empty for later tests.
    removeHero(other);
    delete asActorBase(other);
}

TEST_F(VehicleTest, TheClassCannotBePlacedBare)
{
    // The class hangs directly below CActor in the registry, and being abstract it can only serve
    // as a base.
    EXPECT_EQ(CVehicle::registryEntry.parent, &CActor::registryEntry);
    EXPECT_TRUE(CVehicle::registryEntry.isAbstract());
}

}  // namespace
