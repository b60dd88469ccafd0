// The car: set-up from a model built here (wheel tags, collision parts,
// damage parts), the rename of the retired model, the "Wheel" part a model
// must have, steering stops, axle motors, downforce, the stick of a local
// player, the damage push, drawing and the release of every body.
#include "game/actors/car.h"

#include <cmath>
#include <memory>
#include <string>

#include "engine/entity/damage_info.h"
#include "engine/game/controls.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/physics.h"
#include "engine/platform/controller.h"
#include "engine/render/display_list.h"
#include "game/actors/vehicle_controls.h"
#include "tests/engine/actors/phys_world_fixture.h"
#include "tests/game/actors/car_fixture.h"
#include "tests/engine/render/model_fixture.h"

namespace car_test {

using namespace car_fixture;

// Radians in one degree. Headings go into the actor multiplied by it, and joint stops are divided
// by it so that the tables can be written in degrees.
const float kDeg = 0.01745329f;

// Player 0 gets the one set of controls and every other index gets null, so a test can also drive
// the car with a player who has none.
class CCarTestGame : public CPhysWorldTestGame {
public:
    SControlInstance* getControlInstance(int player) override { return player == 0 ? &controls : nullptr; }
    SControlInstance controls;
};

// Each test runs on its own disc of built models, game and physics world. Tests make cars through
// place() or placed(), then drive them by hand with process() and the physics step, since nothing
// here runs on its own.
class CarTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        addModel("vehicles/LTD_Red/LTD_Red", carModel(SCarModel()));
        SCarModel six;
        // One part more than the five a car turns into geoms, so the limit is really reached.
        six.chassisParts = 6;
        addModel("vehicles/six", carModel(six));
        SCarModel none;
        none.chassisParts = 0;
        addModel("vehicles/bare", carModel(none));
        SCarModel wheelless;
        wheelless.wheel = false;
        addModel("vehicles/bus", carModel(wheelless));
        SCarModel bigWheels;
        bigWheels.wheelScale = 1.5f;
        addModel("vehicles/truck", carModel(bigWheels));
        mountDisc();
        // Kept so that TearDown can put the global back once this fixture's game is gone;
        // otherwise later tests could follow a pointer to a deleted game.
        savedGame = gGameBase;
        game.reset(new CCarTestGame);
        startPhysicsTestWorld(500.0f);
    }
    void TearDown() override
    {
        // The car goes first, because its five bodies live in the physics world that is stopped
        // two lines below.
        car.reset();
        // The controllers are global, so stick values set by one test would otherwise still be
        // there in the next.
        gController[0] = SController();
        stopPhysicsTestWorld();
        game.reset();
        gGameBase = savedGame;
        RenderModelTest::TearDown();
    }
    // A car of the model at `at` turned by `heading` degrees; set up.
    bool place(const char* model = kCarDefaultModel, const CVector& at = CVector(0, 10, 0), float heading = 0.0f)
    {
        // Any earlier car is destroyed here, before the new one is set up, so calling place() in a
        // loop does not pile up bodies in the world.
        car.reset(new CCar);
        // The name is the first word of the set-up error that the wheelless model is expected to
        // give.
        std::snprintf(car->name, CActorBase::kNameSize, "Cab");
        // A null model leaves the name that the constructor chose.
        if (model)
            car->modelInstance.setModelName(model);
        // The pose must be given before setup(), which creates the chassis and wheel bodies at the
        // place where the actor stands.
        car->warpToEulerAngles(at, CEulerAngles(0, heading * kDeg, 0));
        return car->setup(error, warnings);
    }
    // A default car 10 feet up. A failed set-up is reported but does not stop the test, which then
    // goes on with a car that may have no bodies.
    CCar& placed(float heading = 0.0f)
    {
        EXPECT_TRUE(place(kCarDefaultModel, CVector(0, 10, 0), heading)) << (const char*)error;
        return *car;
    }
    // The cast is unchecked: it needs a joint that exists and is a hinge-2. The first test checks
    // that type for all four wheels.
    static dxJointHinge2* hinge(const SCarTire& t) { return static_cast<dxJointHinge2*>(t.joint); }
    static CVector vec(const float* v) { return CVector(v[0], v[1], v[2]); }
    // Compares each component by itself, not the distance. A tolerance of 0 demands exactly equal
    // values.
    static void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
    // Counts the whole world's bodies, so tests compare it with a count taken beforehand instead
    // of with a fixed number.
    int bodyCount() const { return gPhysics->mainWorld->bodyCount; }

    std::unique_ptr<CCarTestGame> game;
    CGameBase* savedGame = nullptr;
    std::unique_ptr<CCar> car;
    FastString error;
    CStrList warnings;
};

TEST_F(CarTest, SetUpHangsFourWheelsOnTheChassisWhereTheTagsSay)
{
    const int before = bodyCount();
    const CVector at(10, 5, -3);
    // The quarter turn shows whether the wheel places are rotated with the car. The left front
    // wheel at (-2.8, 0.5, 5) turns to (5, 0.5, 2.8) and so belongs at (15, 5.5, -0.2) in the
    // world.
    ASSERT_TRUE(place(kCarDefaultModel, at, 90.0f)) << (const char*)error;
    CCar& c = *car;
    // One chassis and four wheels.
    EXPECT_EQ(bodyCount(), before + 5);
    ASSERT_NE(c.body, nullptr);
    EXPECT_FLOAT_EQ(c.chassisWeight, CCar::kChassisWeight);
    EXPECT_TRUE(c.actorFlags & kActorFlagCollidable);
    EXPECT_TRUE(c.actorFlags & kActorFlagRenderable);
    EXPECT_TRUE(BodyIsEnabled(c.body));
    const CMatrix& R = c.rotation;
    for (int i = 0; i < CCar::kTireCount; ++i) {
        const SCarTire& t = c.tires[i];
        SCOPED_TRACE(kTagNames[i]);
        expectNear(t.localPos, kWheelLocal[i]);
        EXPECT_FLOAT_EQ(t.radius, 1.0f);
        expectNear(t.wheelCentre, CVector(0, 0, 0));
        expectNear(t.wheelSize, kWheelHi - kWheelLo);
        ASSERT_NE(t.body, nullptr);
        ASSERT_NE(t.geom, nullptr);
        ASSERT_NE(t.joint, nullptr);
        EXPECT_NE(t.wheelMesh, nullptr);
        expectNear(vec(BodyGetPosition(t.body)), at + R.xformB2I(t.localPos));
        EXPECT_FLOAT_EQ(GeomSphereGetRadius(t.geom), 1.0f);
        EXPECT_EQ(GeomGetBody(t.geom), t.body);
        // The wheel's geom names the car as its actor, so something that touches a wheel finds the
        // car.
        EXPECT_EQ(GeomGetActor(t.geom), asActor(&c));
        EXPECT_EQ(GeomGetMaterial(t.geom), 6);
        EXPECT_EQ(GeomGetCollideBits(t.geom), 0x410C7u);
        EXPECT_TRUE(BodyIsEnabled(t.body));
        // The joint: chassis first, the wheel second, axis 1 up, axis 2
        // sideways, no steering yet, the suspension's values.
        dxJointHinge2* h = hinge(t);
        EXPECT_EQ(h->vtable->type, eJointType_Hinge2);
        EXPECT_EQ(JointGetBody(t.joint, 0), c.body);
        EXPECT_EQ(JointGetBody(t.joint, 1), t.body);
        // Equal stops leave the steering axis no play. Both at 0 hold the wheel straight ahead.
        EXPECT_EQ(h->limitMotor1.loStop, 0.0f);
        EXPECT_EQ(h->limitMotor1.hiStop, 0.0f);
        EXPECT_FLOAT_EQ(h->suspensionERP, 0.25f);
        EXPECT_FLOAT_EQ(h->suspensionCFM, 0.1f);
    }
    // Wheels and damage parts are hidden, the body shows.
    const CModelInstance& m = c.modelInstance;
    // The wheels are drawn by the tires' own model instances. If the car's instance showed its
    // "Wheel" part too, an extra wheel would appear at the model's origin.
    for (const char* part : {"Wheel", "Hood_damaged", "Door_chunk"})
        EXPECT_FALSE(m.getPartStatus(m.findPartByName(part))) << part;
    EXPECT_TRUE(m.getPartStatus(m.findPartByName("Body")));
}

TEST_F(CarTest, ASecondSetUpKeepsTheBodiesAndReadsTheWheelPlacesAgain)
{
    CCar& c = placed();
    dxBody* chassis = c.body;
    dxBody* wheel = c.tires[2].body;
    dxJoint* joint = c.tires[2].joint;
    const int before = bodyCount();
    // Spoiled on purpose, like the weight below: finding the right values afterwards proves that
    // setup() worked them out again and did not just leave them alone.
    c.tires[2].localPos = CVector(99, 99, 99);
    c.chassisWeight = 32.0f;
    ASSERT_TRUE(c.setup(error, warnings)) << (const char*)error;
    EXPECT_EQ(c.body, chassis);
    EXPECT_EQ(c.tires[2].body, wheel);
    EXPECT_EQ(c.tires[2].joint, joint);
    EXPECT_EQ(bodyCount(), before);
    expectNear(c.tires[2].localPos, kWheelLocal[2]);
    EXPECT_FLOAT_EQ(c.chassisWeight, CCar::kChassisWeight);
}

TEST_F(CarTest, TheRetiredModelBecomesTheDefaultInAnyCase)
{
    // Letter case is ignored but everything else must match: one extra letter or a forward slash
    // instead of a backslash leaves the name as given.
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"vehicles\\ford_f150.smf", kCarDefaultModel},
        {"VEHICLES\\FORD_F150.SMF", kCarDefaultModel},
        {"Vehicles\\Ford_F150.Smf", kCarDefaultModel},
        {"vehicles\\ford_f150b.smf", "vehicles\\ford_f150b.smf"},
        {"vehicles/ford_f150.smf", "vehicles/ford_f150.smf"},
    };
    for (const auto& c : cases) {
        const bool ok = place(c.given);
        EXPECT_STREQ(car->modelInstance.getModelName(), c.expected) << c.given;
        // The renamed model carries everything a car needs; the others are
        // not on the disc.
        EXPECT_EQ(ok, c.expected == kCarDefaultModel) << c.given << ": " << (const char*)error;
    }
}

TEST_F(CarTest, AtMostFiveChassisPartsBecomeGeoms)
{
    const struct {
        const char* model;
        int geoms;
    } cases[] = {{"vehicles\\six.smf", 5}, {kCarDefaultModel, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(place(c.model)) << (const char*)error;
        // The default model has two collision parts but gives one geom:
        // "Chassis_Damaged.Collision01" is not counted, as its name does not begin with the intact
        // chassis's.
        EXPECT_EQ(car->geoms.getGeomCount(), c.geoms) << c.model;
        for (int i = 0; i < car->geoms.getGeomCount(); ++i) {
            EXPECT_EQ(GeomGetBody(car->geoms.getGeom(i)), car->body);
            EXPECT_EQ(GeomGetActor(car->geoms.getGeom(i)), asActor(car.get()));
        }
    }
    // Five 2-foot slices from z = -6 to 4: the centre of gravity lies at
    // their middle, not the middle of all six.
    ASSERT_TRUE(place("vehicles\\six.smf"));
    // The five slices have their centres at z = -5, -3, -1, 1 and 3, which average -1. The sixth
    // would move the average to 0. The height 1 is the middle of 0 to 2.
    expectNear(car->cog, CVector(0, 1, -1));
}

TEST_F(CarTest, AModelWithoutChassisPartsFailsWithTheGeomError)
{
    const int before = bodyCount();
    EXPECT_FALSE(place("vehicles\\bare.smf"));
    EXPECT_STREQ((const char*)error, "Must have at least one geom");
    EXPECT_EQ(car->body, nullptr);
    // The failed set-up must leave no body behind in the world, neither a chassis nor wheels.
    EXPECT_EQ(bodyCount(), before);
    car->process(1.0f / 30);  // a failed car may still be processed
}

TEST_F(CarTest, AModelWithoutAWheelFailsSetUpWithTheReason)
{
    const int before = bodyCount();
    EXPECT_FALSE(place("vehicles\\bus.smf"));
    EXPECT_STREQ((const char*)error, "Cab - model vehicles\\bus.smf doesn't have a part 'Wheel'");
    EXPECT_EQ(car->body, nullptr);
    EXPECT_EQ(bodyCount(), before);
    // A model the disc lacks fails with the model's error.
    EXPECT_FALSE(place("vehicles\\lost.smf"));
    // The name asked for ends in ".smf", but the file looked for is the ".smb" of the same name
    // under "models".
    EXPECT_STREQ((const char*)error, "Can't open file models\\vehicles\\lost.smb");
    EXPECT_EQ(car->body, nullptr);
}

TEST_F(CarTest, SteeringTurnsTheOuterFrontWheelFurther)
{
    // Full steer is 30 degrees, and one front wheel gets a quarter more: 30 * 1.25 = 37.5. The
    // sign of the steer picks which one. At 0.01 both wheels get the same 0.3, so the extra
    // quarter is left out for a steer that small.
    const struct {
        float steer;
        float leftDeg;
        float rightDeg;
    } cases[] = {
        {1.0f, -30.0f, -37.5f}, {-1.0f, 37.5f, 30.0f}, {0.5f, -15.0f, -18.75f},
        {0.01f, -0.3f, -0.3f},  {-0.01f, 0.3f, 0.3f},  {0.0f, 0.0f, 0.0f},
    };
    // One car serves all rows, so each row also shows that the new angle replaces the last one and
    // is not added to it. The final row brings the wheels back to straight.
    CCar& c = placed();
    for (const auto& k : cases) {
        c.setSteer(k.steer);
        c.process(1.0f / 30);
        const dxJointHinge2* lf = hinge(c.tires[CCar::kLeftFront]);
        const dxJointHinge2* rf = hinge(c.tires[CCar::kRightFront]);
        // Both stops move to the same angle, which pins the wheel there.
        EXPECT_NEAR(lf->limitMotor1.loStop / kDeg, k.leftDeg, 1e-3f) << k.steer;
        EXPECT_NEAR(lf->limitMotor1.hiStop / kDeg, k.leftDeg, 1e-3f) << k.steer;
        EXPECT_NEAR(rf->limitMotor1.loStop / kDeg, k.rightDeg, 1e-3f) << k.steer;
        EXPECT_NEAR(rf->limitMotor1.hiStop / kDeg, k.rightDeg, 1e-3f) << k.steer;
        for (int rear : {CCar::kLeftRear, CCar::kRightRear}) {
            EXPECT_EQ(hinge(c.tires[rear])->limitMotor1.loStop, 0.0f);
            EXPECT_EQ(hinge(c.tires[rear])->limitMotor1.hiStop, 0.0f);
        }
    }
}

TEST_F(CarTest, TheAxleMotorsDriveBrakeOrLetTheCarRoll)
{
    // Throttles up to 0.05 either way give no force. Beyond that the force is 2, except when speed
    // and throttle have opposite signs and the speed is above 25: then it drops to 0 and the car
    // rolls.
    const struct {
        float throttle;
        float forward;  // speed along the car's own z
        float force;
    } cases[] = {
        {0.05f, 0, 0},     {-0.05f, 0, 0},   {0.051f, 0, 2},   {-0.051f, 0, 2},   {0, 0, 0},
        {-0.5f, 30, 0},    // fast against the throttle: roll
        {-0.5f, 20, 2},    // slower: brake
        {-0.5f, 24.9f, 2}, // not above the limit yet
        {0.5f, 30, 2},     // with the throttle
        {0.5f, -30, 0},    {0.5f, -20, 2},
    };
    // Turned, so that only the car's own frame gives the forward speed.
    CCar& c = placed(90.0f);
    const CVector ahead = c.rotation.getBodyZAxisInInertialSpace();
    for (const auto& k : cases) {
        c.setThrottle(k.throttle);
        // No physics step runs in this loop, so the speed set here is exactly what process() sees.
        BodySetLinearVel(c.body, ahead.x * k.forward, ahead.y * k.forward, ahead.z * k.forward);
        c.process(1.0f / 30);
        for (const SCarTire& t : c.tires) {
            EXPECT_FLOAT_EQ(hinge(t)->limitMotor2.maxForce, k.force) << k.throttle << " at " << k.forward;
            // The target speed is written even when the force is 0, so the force alone decides
            // whether a motor acts. A throttle of -0.5 asks for 50.
            EXPECT_FLOAT_EQ(hinge(t)->limitMotor2.velocity, -100.0f * k.throttle) << k.throttle;
        }
    }
    // The edges themselves: a throttle of exactly 0.05, a speed of exactly 25.
    EXPECT_EQ(CCar::motorForce(0.05f, 0), 0.0f);
    // The limit itself still brakes; just above it the car rolls. These edges call motorForce
    // directly, because a speed turned into world axes and back could be rounded to the wrong side
    // of 25.
    EXPECT_EQ(CCar::motorForce(-0.5f, 25.0f), 2.0f);
    EXPECT_EQ(CCar::motorForce(-0.5f, 25.01f), 0.0f);
    EXPECT_EQ(CCar::motorForce(0.5f, -25.01f), 0.0f);
}

TEST_F(CarTest, DownforceGrowsWithTheSquaredSpeedUpToItsCap)
{
    // The force is the speed squared, at most 25: 4.9 gives 24.01, 5 reaches the cap, and 8 would
    // give 64 but stays at 25. Squaring drops the sign, so reversing presses down as well.
    const struct {
        float speed;
        float downforce;
    } cases[] = {{0, 0}, {3, 9}, {4.9f, 24.01f}, {5, 25}, {8, 25}, {-40, 25}};
    for (const auto& k : cases) {
        // A new car for each row, so the force read below holds nothing from the row before.
        CCar& c = placed();
        BodySetLinearVel(c.body, 0, 0, k.speed);
        c.process(1.0f / 30);
        EXPECT_NEAR(c.body->externalForce[1], -k.downforce, 1e-3f) << k.speed;
        EXPECT_EQ(c.body->externalForce[0], 0.0f);
        EXPECT_EQ(c.body->externalForce[2], 0.0f);
    }
}

TEST_F(CarTest, EveryFrameKeepsTheCarAwakeAndCopiesTheWheelPoses)
{
    CCar& c = placed(45.0f);
    // With the timers at zero, a positive value after process() can be seen to come from the car
    // keeping its bodies awake.
    c.body->autoDisableTimer = 0;
    for (SCarTire& t : c.tires)
        t.body->autoDisableTimer = 0;
    // The steps let the car fall away from its set-up pose, so wheel poses left over from set-up
    // would not match the bodies any more.
    for (int frame = 0; frame < 5; ++frame)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    c.process(1.0f / 30);
    EXPECT_GT(c.body->autoDisableTimer, 0.0f);
    for (const SCarTire& t : c.tires) {
        EXPECT_GT(t.body->autoDisableTimer, 0.0f);
        // Zero tolerance: the pose is a plain copy of the body's, with no arithmetic that could
        // round it.
        expectNear(t.worldPos, vec(BodyGetPosition(t.body)), 0.0f);
        EXPECT_TRUE(t.worldOrient.isEqualToWithinTolerance(geomInfoMatrixFrom3x4(BodyGetRotation(t.body)), 0.0f));
    }
}

TEST_F(CarTest, TheDrivingPlayersStickSteersAndThrottles)
{
    SControlInstance& controls = game->controls;
    controls.mappings.n(kVehicleControlCameraP + 1);
    // Every control starts as a plain button entry; then the turn and the throttle are mapped to
    // axes 0 and 1.
    for (int i = 0; i < controls.mappings.n(); ++i)
        controls.mappings[i] = SControlMapping{0, 0, 0, 0, 0, eControlSource_Button, -1};
    controls.mappings[kVehicleControlTurn] = SControlMapping{0, 0, 0, 0, 0, eControlSource_Axis, -1};
    controls.mappings[kVehicleControlZ] = SControlMapping{1, 0, 0, 0, 0, eControlSource_Axis, -1};
    controls.controllerIndex = 0;
    gController[0].type = kControllerType_Remote;
    gController[0].axes[0] = 0.5f;
    gController[0].axes[1] = 1.0f;

    CCar& c = placed();
    // Nobody drives: the values last set stay.
    c.setSteer(-0.25f);
    // Both values differ from what the stick would give, so a stick read without a driver would
    // show.
    c.setThrottle(0.3f);
    c.process(1.0f / 30);
    EXPECT_FLOAT_EQ(c.steer, -0.25f);
    EXPECT_FLOAT_EQ(c.throttle, 0.3f);
    // Player 0 drives: the stick sets both.
    c.setLocalPlayerIndex(0);
    c.process(1.0f / 30);
    EXPECT_FLOAT_EQ(c.steer, 0.5f);
    // The stick pushed fully to 1 gives a throttle of -0.4: the sign turns round and the size is
    // scaled down. The steer above is taken as it is.
    EXPECT_FLOAT_EQ(c.throttle, -0.4f);
    // The stick reaches the joint within the same process() call: half of the right wheel's 37.5
    // degrees.
    EXPECT_NEAR(hinge(c.tires[CCar::kRightFront])->limitMotor1.loStop / kDeg, -18.75f, 1e-3f);
    // A player the game has no controls for leaves them alone.
    c.setLocalPlayerIndex(2);
    // The stick is moved away from 0.5, so the steer would change if it were still being read.
    gController[0].axes[0] = -1.0f;
    c.process(1.0f / 30);
    EXPECT_FLOAT_EQ(c.steer, 0.5f);
}

TEST_F(CarTest, OneAttackPushesTheCarOnceWithItsWeight)
{
    CCar& c = placed();
    SDamageInfo hit;
    hit.wSourceOfDamage = CVector(0, 10, -5);
    hit.notify.otherVelocity = CVector(0, 0, 10);
    EXPECT_TRUE(c.getHurt(hit));
    // 2000 lbs is a mass of 2; a car takes a tenth of it.
    const float expected = 10.0f * gPhysics->getImpulseScalar() * 0.2f;
    EXPECT_FLOAT_EQ(c.body->force[2], expected);
    // The same hit a second time is refused, and the force below must not have doubled.
    EXPECT_FALSE(c.getHurt(hit));
    EXPECT_FLOAT_EQ(c.body->force[2], expected);
}

TEST_F(CarTest, TheWheelsComeFromTheCarsOwnModel)
{
    // The truck's wheels are half as big again as the default car's.
    ASSERT_TRUE(place("vehicles\\truck.smf")) << (const char*)error;
    for (const SCarTire& t : car->tires) {
        EXPECT_STREQ(t.modelInstance.getModelName(), "vehicles\\truck.smf");
        // Each tire has its own model instance, but all of them share the car's loaded model.
        EXPECT_EQ(t.modelInstance.getModelPtr(), car->modelInstance.getModelPtr());
        // Half the length of the wheel part: 2 * 1.5 = 3 long, so a radius of 1.5.
        EXPECT_FLOAT_EQ(t.radius, 1.5f);
        EXPECT_FLOAT_EQ(GeomSphereGetRadius(t.geom), 1.5f);
        expectNear(t.wheelSize, (kWheelHi - kWheelLo) * 1.5f);
    }
}

TEST_F(CarTest, EachWheelDrawsAtItsBodysPose)
{
    CCar& c = placed(30.0f);
    for (int frame = 0; frame < 3; ++frame)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    // Drawing uses the wheel poses copied here. Without this call they would be those from before
    // the physics steps.
    c.process(1.0f / 30);
    CDisplayList list;
    list.reset();
    // Large enough to hold the whole car, so no node is left out by clipping.
    const CBoundingBox3D all(CVector(-500, -500, -500), CVector(500, 500, 500));
    list.visibleClipVolume.setToBox(all);
    list.masterClipVolume.setToBox(all);
    const int depth = list.transformDepth;
    CDisplayListNode* chassis = c.addToDisplayList(list);
    ASSERT_NE(chassis, nullptr);
    // Whatever transforms the car and its wheels push while drawing must be popped again.
    EXPECT_EQ(list.transformDepth, depth);
    ASSERT_EQ(list.nodeCount, 1 + CCar::kTireCount);
    for (int i = 0; i < CCar::kTireCount; ++i) {
        // The wheels are the last four nodes, in the order of the tires.
        const CDisplayListNode& node = list.nodes[list.nodeCount - CCar::kTireCount + i];
        const SCarTire& t = c.tires[i];
        // The wheel's centre, not its mesh origin, sits on the body, so the turned centre is taken
        // off. It is zero for this model, which puts the node right at the body.
        expectNear(node.position, t.worldPos - t.worldOrient.xformB2I(t.wheelCentre), 1e-3f);
    }
}

TEST_F(CarTest, DestroyingTheCarReleasesEveryBody)
{
    const int before = bodyCount();
    placed();
    EXPECT_EQ(bodyCount(), before + 5);
    car.reset();
    EXPECT_EQ(bodyCount(), before);
}

TEST_F(CarTest, OnTheGroundTheThrottleDrivesTheCarAlongItsLength)
{
    // A floor whose top is at y = 0; the wheels (radius 1, 0.5 above the
    // actor) stand on it with the actor at 0.5.
    SPhysTestBox floor;
    char err[kGeomInfoErrorSize] = {};
    CVector centre;
    // The floor is built from a box alone, without a model. Its centre comes back as (0, -1, 0),
    // and the geoms still have to be moved there.
    ASSERT_TRUE(floor.geoms.setup((CModel*)nullptr, nullptr, 0.0f, eGeomType_Box,
                                  CBoundingBox3D(CVector(-300, -2, -300), CVector(300, 0, 300)), 0x1, -1, &centre,
                                  err))
        << err;
    floor.geoms.setPosition(centre);
    // Where the car stands after three seconds at the throttle.
    auto drive = [&](float throttle, float steer = 0.0f) {
        // A new car for each drive, a tenth of a foot above its resting height of 0.5, so it
        // settles on the wheels without a hard drop.
        EXPECT_TRUE(place(kCarDefaultModel, CVector(0, 0.6f, 0)));
        car->setThrottle(throttle);
        car->setSteer(steer);
        for (int frame = 0; frame < 90; ++frame) {
            // The car runs before the physics step, so the motor and steering values it sets act
            // in that same step.
            car->process(1.0f / 30);
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        }
        return car->pos;
    };
    // 0.05 is the largest throttle that still gives the motors no force, so this run shows how far
    // the car drifts by itself.
    const CVector idle = drive(0.05f);
    const CVector one = drive(-0.4f);
    const CVector other = drive(0.4f);
    EXPECT_LT(std::fabs(idle.z), 0.5f);  // no motor force: it stays
    EXPECT_GT(std::fabs(one.z), 20.0f);
    EXPECT_GT(std::fabs(other.z), 20.0f);
    // The product is negative when the two ends lie on opposite sides of the start. The test
    // leaves open which throttle sign goes which way.
    EXPECT_LT(one.z * other.z, 0.0f);  // the opposite throttle the other way
    for (const CVector& at : {idle, one, other}) {
        EXPECT_LT(std::fabs(at.x), 1.0f);  // straight ahead
        EXPECT_GT(at.y, -0.5f);            // still on the floor
    }
    // Steering one way and the other turns it off the straight line to
    // opposite sides.
    const CVector left = drive(-0.4f, -1.0f);
    const CVector right = drive(-0.4f, 1.0f);
    EXPECT_GT(std::fabs(left.x), 5.0f);
    EXPECT_GT(std::fabs(right.x), 5.0f);
    EXPECT_LT(left.x * right.x, 0.0f);
    // Car and floor are released while the physics world still stands; TearDown stops it after
    // this test's locals are gone.
    car.reset();
    floor.geoms.freeMemory();
}

}  // namespace car_test
