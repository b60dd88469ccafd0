// The physics ball: its set-up (hidden parts, radius, a new body each
// time), the jump and burst latches, the stick's dead zone and the torque
// axes from the main view, the damping and limits of every frame, the
// ball's centre, and the script setters with setMass keeping the inertia.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/mass.h"
#include "engine/platform/ptrword.h"
#include "game/vadiv/game_controls.h"
#include "tests/game/actors/boat_ball_fixture.h"
#include "tests/support/native_call.h"

namespace {

using boat_ball::world;

// Cases call the ball's process by hand and read what it left on its body. processOnce takes no
// physics step, so gravity and contacts play no part in the forces read back.
class PhysBallTest : public boat_ball::BoatBallTest {
protected:
    // The ball processed once with cleared external forces; its external
    // force and torque afterwards.
    void processOnce()
    {
        // Loads stay on a body until something clears them, and no step does so here. Without
        // this, the jump force of one frame would be read again as the force of the next.
        for (int i = 0; i < 3; ++i)
            ball->body->externalForce[i] = ball->body->externalTorque[i] = 0.0f;
        ball->process(1.0f / 30.0f);
    }
    CVector ballForce() const { return external(ball->body->externalForce); }
    CVector ballTorque() const { return external(ball->body->externalTorque); }
    static void expectNear(const CVector& a, const CVector& b, const char* what)
    {
        // The tolerance is absolute because the angles are floats: float(M_PI / 2) leaves a cosine
        // near 4e-8, which at a burst of 5000 gives about 0.0002 where zero is expected.
        EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
    }
};

TEST_F(PhysBallTest, TheLatchFiresOncePerPress)
{
    const int downs[] = {0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1};
    const int fires[] = {0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    // The 7 is a value the latch never answers with, so the first frame, with the button up, shows
    // that the call writes 0 and does not leave the output alone.
    int32_t latch = 0, now = 7;
    for (size_t i = 0; i < sizeof downs / sizeof downs[0]; ++i) {
        updateButtonLatch(downs[i] != 0, latch, now);
        EXPECT_EQ(now, fires[i]) << "frame " << i;
        // The latch holds the button state just seen, which the next call compares with. At frame
        // 1 it goes from 0 to 1 and fires; at frames 2 to 4 it is already 1 and nothing fires; the
        // release at frame 5 opens it for frame 7.
        EXPECT_EQ(latch, downs[i]) << "frame " << i;
    }
}

TEST_F(PhysBallTest, SetUpHidesTheBrokenPartsAndBuildsASphereOnTheBox)
{
    const CVector at(3, 20, -4);
    ASSERT_TRUE(setUpBall(at, float(M_PI / 2))) << text(error);
    CPhysBallActor& b = *ball;
    EXPECT_EQ(b.getBoundingBox().min, boat_ball::kDrumLo);
    EXPECT_EQ(b.getBoundingBox().max, boat_ball::kDrumHi);
    EXPECT_FLOAT_EQ(b.ballRadius, 2.0f);
    EXPECT_TRUE(b.actorFlags & kActorFlagCollidable);
    EXPECT_TRUE(b.actorFlags & kActorFlagRenderable);
    const struct {
        const char* part;
        bool shown;
    } parts[] = {{"drum", true}, {"lid_chunk", false}, {"side_damaged", false}, {"Wheel01", false}, {"hubcap", true}};
    for (const auto& p : parts) {
        // The part must exist before its status means anything; a misspelt name would give an
        // index below zero. The drum and hubcap rows show that set-up does not simply hide all
        // parts but one.
        const int index = b.modelInstance.findPartByName(p.part);
        ASSERT_GE(index, 0) << p.part;
        EXPECT_EQ(b.modelInstance.getPartStatus(index), p.shown) << p.part;
    }
    ASSERT_NE(b.body, nullptr);
    EXPECT_FLOAT_EQ(BodyGetMassValue(b.body), 5.0f);
    EXPECT_TRUE(BodyIsEnabled(b.body));
    // One sphere of the ball's radius on the box's centre, which is the cog.
    ASSERT_EQ(b.geoms.getGeomCount(), 1);
    dxGeom* sphere = b.geoms.getGeom(0);
    EXPECT_EQ(GeomGetClass(sphere), eGeomClass_Sphere);
    EXPECT_NEAR(GeomSphereGetRadius(sphere), 2.0f, 0.1f);
    EXPECT_TRUE(GeomIsEnabled(sphere));
    // The body stands at its centre of gravity, not at the actor's origin. With the actor at y 20
    // the body is at y 22, and a turn about the vertical leaves the offset (0, 2, 0) as it is.
    EXPECT_EQ(b.cog, CVector(0, 2, 0));
    expectNear(position(b.body), at + CVector(0, 2, 0), "body");
    expectNear(b.getCenterOfBall(), at + CVector(0, 2, 0), "centre");

    // Every set-up builds the body anew, leaving no other behind.
    const int bodies = gPhysics->mainWorld->bodyCount;
    // The speed marks the old body. A set-up that reused it would still show -30 below, and one
    // that forgot to destroy it would raise the body count.
    BodySetLinearVel(b.body, 0, -30, 0);
    ASSERT_TRUE(b.setup(error, warnings)) << text(error);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);
    EXPECT_EQ(BodyGetLinearVel(b.body)[1], 0.0f);
}

TEST_F(PhysBallTest, TheCentreOfTheBallTurnsWithIt)
{
    ASSERT_TRUE(setUpBall(CVector(0, 0, 0))) << text(error);
    // Tipped a quarter turn about x, the box's centre swings off the
    // vertical with it.
    CMatrix tipped;
    tipped.genMatrix(CEulerAngles(float(M_PI / 2), 0, 0));
    const CVector at(10, 1, 1);
    ball->warpTo(at, tipped);
    expectNear(ball->getCenterOfBall(), at + tipped.xformB2I(CVector(0, 2, 0)), "tipped");
    // The expected centre above comes from the same matrix, so this checks that the matrix really
    // tips: the 2 units of height must have gone almost wholly into z. The sign is left open.
    EXPECT_GT(std::fabs(tipped.xformB2I(CVector(0, 2, 0)).z), 1.9f);
}

TEST_F(PhysBallTest, HoldingJumpManyFramesJumpsOnceAndAgainAfterRelease)
{
    ASSERT_TRUE(setUpBall(CVector(0, 10, 0))) << text(error);
    // A new ball has player index -1 and nobody driving; with index 0 it reads the pad of player
    // 0.
    ball->setLocalPlayerIndex(0);
    SController& pad = boat_ball::BoatBallTest::pad();
    const int held[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1};
    std::vector<int> jumps;
    for (int down : held) {
        pad.setButtonState(boat_ball::kJumpButton, down);
        processOnce();
        // The compare can be exact: 1000 is the default jump force, and nothing else pushes the
        // ball upwards in a frame without a physics step.
        jumps.push_back(ballForce().y == 1000.0f ? 1 : 0);
        EXPECT_EQ(ball->jumpButtonDown, down);
    }
    // The presses begin at frames 0 and 12. The ten held frames give one jump, and the two frames
    // with the button up are what allow the second.
    const std::vector<int> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(jumps, expected);

    // The burst has its own latch and goes along the view's direction.
    world().viewOn = true;
    // A heading of a quarter turn looks along +x, so the whole burst of 5000 must appear in x.
    world().viewAngles = CEulerAngles(0, float(M_PI / 2), 0);
    pad.setButtonState(boat_ball::kBurstButton, 1);
    processOnce();
    expectNear(ballForce(), CVector(5000, 0, 0), "burst");
    // The jump button is still down from the loop above. The press of the burst must not open the
    // jump's latch again, so this frame has no upward force.
    EXPECT_EQ(ball->jumpNow, 0);
    processOnce();
    expectNear(ballForce(), CVector(0, 0, 0), "held burst");
}

TEST_F(PhysBallTest, SmallStickDeflectionsGiveNoTorque)
{
    ASSERT_TRUE(setUpBall(CVector(0, 10, 0))) << text(error);
    ball->setLocalPlayerIndex(0);
    world().viewOn = true;  // looking along +z: d = (0, 0, 1), a = (-1, 0, 0)
    SController& pad = boat_ball::BoatBallTest::pad();
    // With the torque setting of 500, the rows follow 500 * (z * a - x * d), where x and z are the
    // stick. For z = 0.5 that is 250 * (-1, 0, 0). A deflection of exactly 0.1 still counts as
    // none, and beyond it the stick acts in full, without rescaling: -0.2 gives 100. The two sides
    // are not limited together, so (1, 1) gives 500 on both axes.
    const struct {
        float x, z;
        CVector torque;
    } cases[] = {
        {0.1f, 0.0f, CVector(0, 0, 0)},
        {-0.1f, 0.1f, CVector(0, 0, 0)},
        {0.0f, -0.1f, CVector(0, 0, 0)},
        {0.0f, 0.5f, CVector(-250, 0, 0)},
        {0.0f, -1.0f, CVector(500, 0, 0)},
        {0.5f, 0.0f, CVector(0, 0, -250)},
        {-0.2f, 0.0f, CVector(0, 0, 100)},
        // One side past the dead zone acts alone.
        {0.05f, 0.2f, CVector(-100, 0, 0)},
        {1.0f, 1.0f, CVector(-500, 0, -500)},
    };
    for (const auto& c : cases) {
        pad.axes[boat_ball::kStickXAxis] = c.x;
        pad.axes[boat_ball::kStickZAxis] = c.z;
        processOnce();
        // The inputs keep the raw stick, even inside the dead zone: the small values are dropped
        // when the torque is made, not when the stick is read.
        EXPECT_FLOAT_EQ(ball->moveInputX, c.x);
        EXPECT_FLOAT_EQ(ball->moveInputZ, c.z);
        const std::string what = std::to_string(c.x) + ", " + std::to_string(c.z);
        expectNear(ballTorque(), c.torque, what.c_str());
    }
}

TEST_F(PhysBallTest, TheViewsHeadingTurnsTheAxesAndAViewStraightDownLeavesNone)
{
    ASSERT_TRUE(setUpBall(CVector(0, 10, 0))) << text(error);
    ball->setLocalPlayerIndex(0);
    SController& pad = boat_ball::BoatBallTest::pad();
    pad.axes[boat_ball::kStickXAxis] = 1.0f;
    pad.axes[boat_ball::kStickZAxis] = 1.0f;
    const float half = float(M_PI / 2);
    // Only the direction of the view's horizontal part counts, not its length: pitched down by 0.6
    // the torque stays 500, where an unscaled part would give about 413. Looking straight down,
    // rounding still leaves a horizontal part near 4e-8, which must count as no direction and not
    // be stretched to full length.
    const struct {
        bool view;
        CEulerAngles angles;
        CVector torque;
    } cases[] = {
        // Heading +x: d = (1, 0, 0), a = (0, 0, 1); pitched down it still
        // rolls along its heading.
        {true, CEulerAngles(0, half, 0), CVector(-500, 0, 500)},
        {true, CEulerAngles(0.6f, half, 0), CVector(-500, 0, 500)},
        // Straight down or up, or no view at all: no horizontal direction.
        {true, CEulerAngles(half, 0, 0), CVector(0, 0, 0)},
        {true, CEulerAngles(-half, 1, 0), CVector(0, 0, 0)},
        {false, CEulerAngles(0, 0, 0), CVector(0, 0, 0)},
    };
    for (const auto& c : cases) {
        world().viewOn = c.view;
        world().viewAngles = c.angles;
        processOnce();
        expectNear(ballTorque(), c.torque, "torque");
    }
    // Nor does a burst go anywhere then.
    pad.setButtonState(boat_ball::kBurstButton, 1);
    // The last row left the view off, and this is the first press of the burst button in this
    // test, so the missing force comes from the missing direction and not from a closed latch.
    processOnce();
    expectNear(ballForce(), CVector(0, 0, 0), "burst");
}

TEST_F(PhysBallTest, EveryFrameDampsAndLimitsWhoeverDrives)
{
    ASSERT_TRUE(setUpBall(CVector(0, 10, 0))) << text(error);
    // Nobody drives: the inputs keep their last values.
    ball->moveInputZ = 0.7f;
    // The kept input needs a view to give a torque. Looking along +z, 0.7 of 500 acts along -x,
    // which is the -350 expected at the end.
    world().viewOn = true;
    BodySetLinearVel(ball->body, 10, 0, 0);
    BodySetAngularVel(ball->body, 0, 4, 0);
    // A timer at zero stands for a ball about to be put to sleep; process must wind it up to its
    // maximum again, even with nobody driving.
    ball->body->autoDisableTimer = 0.0f;
    // The factor applies per call, not per second: one frame of a thirtieth takes 10 to 5. Spread
    // over a second it would leave about 9.77.
    ball->setDampening(0.5f);
    ball->setMaxAngularVelocity(7.0f);
    // The limit is below the starting speed on purpose of order: 10 must become 5, while a cut to
    // 9 before the damping would give 4.5.
    ball->setMaxLinearVelocity(9.0f);
    processOnce();
    EXPECT_FLOAT_EQ(BodyGetLinearVel(ball->body)[0], 5.0f);
    EXPECT_FLOAT_EQ(BodyGetAngularVel(ball->body)[1], 2.0f);
    EXPECT_EQ(ball->body->angularVelLimit, 7.0f);
    EXPECT_EQ(ball->body->linearVelLimit, 9.0f);
    EXPECT_EQ(ball->body->autoDisableTimer, kAutoDisableTimerMax);
    EXPECT_FLOAT_EQ(ball->moveInputZ, 0.7f);
    expectNear(ballTorque(), CVector(-350, 0, 0), "kept input");
}

TEST_F(PhysBallTest, TheBallDrawsInViewAsAShadowCasterAndNotOutOfIt)
{
    ASSERT_TRUE(setUpBall(CVector(10, 0, 20))) << text(error);
    CDisplayList list;
    resetDrawList(list);
    // Drawing changes the transform stack on the way, so the depth before it is the measure for
    // both outcomes, the node added here and the early return below.
    const int depth = list.transformDepth;
    CDisplayListNode* node = ball->addToDisplayList(list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list.transformDepth, depth);
    EXPECT_EQ(list.nodeCount, 1);
    // An opaque model casts a shadow.
    EXPECT_TRUE(node->flags & kNodeOpaque);
    EXPECT_TRUE(node->flags & kNodeShadowCaster);
    expectNear(node->position, CVector(10, 0, 20), "node");

    // Far outside every volume nothing is added, and the stack is put back.
    CMatrix identity;
    identity.identity();
    ball->warpTo(CVector(2000, 0, 0), identity);
    // The list is emptied first, or the node of the visible ball would still be counted.
    resetDrawList(list);
    EXPECT_EQ(ball->addToDisplayList(list), nullptr);
    EXPECT_EQ(list.nodeCount, 0);
    EXPECT_EQ(list.transformDepth, depth);
}

TEST_F(PhysBallTest, ScriptSettersReachTheBallAndSetMassKeepsTheInertia)
{
    ASSERT_TRUE(setUpBall(CVector(0, 10, 0))) << text(error);
    Mass before;
    BodyGetMass(ball->body, &before);
    const struct {
        const char* declaration;
        float value;
        float CPhysBallActor::*field;
    } setters[] = {
        {"void setMass(float _mass)", 12.0f, &CPhysBallActor::mass},
        {"void setTorque(float _torque)", 42.0f, &CPhysBallActor::torque},
        {"void setMaxAngularVelocity(float _max)", 3.0f, &CPhysBallActor::maxAngularVelocity},
        {"void setMaxLinearVelocity(float _max)", 4.0f, &CPhysBallActor::maxLinearVelocity},
        {"void setDampening(float _dampen)", 0.75f, &CPhysBallActor::dampeningForce},
        {"void setBurstForce(float _busrt)", 6.0f, &CPhysBallActor::burstForce},
        {"void setJumpForce(float _jump)", 7.0f, &CPhysBallActor::jumpForce},
    };
    for (const auto& s : setters) {
        // A native call takes its arguments as 32-bit words, the object first. The float is copied
        // bit by bit, since converting it to an integer would turn 0.75 into 0.
        uint32_t frame[2] = {ptrToWord(ball.get()), 0};
        std::memcpy(&frame[1], &s.value, 4);
        callNativeExport("CPhysBallActor", s.declaration, frame);
        EXPECT_EQ((*ball).*s.field, s.value) << s.declaration;

        // A null object fails the call and names the method.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        // The argument stays valid and only the object word is zero, so the failure can come from
        // nothing else.
        uint32_t none[2] = {0, frame[1]};
        callNativeExport("CPhysBallActor", s.declaration, none);
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10);
        // The name lies between the five characters of "void " and the bracket: in "void
        // setMass(float _mass)" the bracket is at 12, and 12 - 5 leaves the 7 letters of setMass.
        const std::string method(s.declaration + 5, std::strchr(s.declaration, '(') - s.declaration - 5);
        EXPECT_EQ(std::string((const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage),
                  "CPhysBallActor::" + method + " - called on NULL object");
    }
    // The exception code is static and outlives the test, so the last failure provoked above is
    // cleared.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    Mass after;
    BodyGetMass(ball->body, &after);
    EXPECT_EQ(after.mass, 12.0f);
    EXPECT_FLOAT_EQ(ball->body->invMass, 1.0f / 12.0f);
    // The mass went from 5 to 12. An inertia scaled along with it would be 2.4 times as large, so
    // the entries are compared exactly.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(after.inertia[i], before.inertia[i]) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(after.centre[i], before.centre[i]) << i;
}

TEST_F(PhysBallTest, TheClassIsAVehicleWithItsPropertiesInOrder)
{
    EXPECT_EQ(CPhysBallActor::registryEntry.parent, &CVehicle::registryEntry);
    // This ball is never set up, so the values read from it are those its constructor gives.
    CPhysBallActor fresh;
    EXPECT_STREQ(fresh.modelInstance.getModelName(), "50GallonDrumGreen.smf");
    EXPECT_EQ(fresh.ballRadius, 2.0f);
    EXPECT_EQ(fresh.cameraPitch, 22.5f);
    EXPECT_EQ(fresh.getLocalPlayerIndex(), -1);
    const struct {
        const char* key;
        float CPhysBallActor::*field;
        float value;
    } props[] = {
        {"mass", &CPhysBallActor::mass, 5},
        {"torque", &CPhysBallActor::torque, 500},
        {"maxAngularVelocity", &CPhysBallActor::maxAngularVelocity, 25},
        {"maxLinearVelocity", &CPhysBallActor::maxLinearVelocity, 50},
        {"dampeningForce", &CPhysBallActor::dampeningForce, 0.99f},
        {"burstForce", &CPhysBallActor::burstForce, 5000},
        {"jumpForce", &CPhysBallActor::jumpForce, 1000},
    };
    const CEntityProperty* model = CPhysBallActor::registryEntry.findPropertyByKey("modelInstance");
    ASSERT_NE(model, nullptr);
    // The float properties must follow the model directly, one index after another. A property
    // added between them or moved fails here.
    int index = model->index;
    for (const auto& p : props) {
        const CEntityProperty* prop = CPhysBallActor::registryEntry.findPropertyByKey(p.key);
        ASSERT_NE(prop, nullptr) << p.key;
        EXPECT_EQ(prop->index, ++index) << p.key;
        EXPECT_EQ(prop->dataType, CEntityProperty::eDataType_Float) << p.key;
        EXPECT_EQ(fresh.*p.field, p.value) << p.key;
    }
}

}  // namespace

// The vehicles name the game's logical controls by number (the game's table
// sits above the actor library): the two lists must agree.
static_assert(int(kVehicleControlAction3) == int(eControlAction3), "jump");
// These are checked while compiling: a control renumbered in one list alone stops the build, where
// the ball would otherwise read another button.
static_assert(int(kVehicleControlAction5) == int(eControlAction5), "burst");
static_assert(int(kVehicleControlTurn) == int(eControlCharacterTurn), "steering");
static_assert(int(kVehicleControlX) == int(eControlCharacterX), "sideways stick");
static_assert(int(kVehicleControlZ) == int(eControlCharacterZ), "forward stick");
static_assert(int(kVehicleControlCameraH) == int(eControlCameraH), "camera heading");
static_assert(int(kVehicleControlCameraP) == int(eControlCameraP), "camera pitch");

namespace {

// The name gives these cases a suite of their own, with the helpers of PhysBallTest.
class PhysBallHostileTest : public PhysBallTest {};

// A script value that is not a number, or that overflows, must not reach the
// body: a ball moved to a NaN place would stop the program.
TEST_F(PhysBallHostileTest, ValuesThatAreNotNumbersNeverReachTheBody)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A bad jump or burst force is used only on a press, so those rows hold their button down; the
    // dampening and mass rows need none.
    const struct {
        const char* what;
        void (CPhysBallActor::*set)(float);
        float value;
        int jumpDown, burstDown;
    } cases[] = {
        {"dampening NaN", &CPhysBallActor::setDampening, nan, 0, 0},
        {"dampening infinite", &CPhysBallActor::setDampening, inf, 0, 0},
        {"mass NaN", &CPhysBallActor::setMass, nan, 0, 0},
        {"mass infinite", &CPhysBallActor::setMass, inf, 0, 0},
        {"jump force NaN", &CPhysBallActor::setJumpForce, nan, 1, 0},
        {"burst force infinite", &CPhysBallActor::setBurstForce, inf, 0, 1},
        {"burst force NaN", &CPhysBallActor::setBurstForce, nan, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(setUpBall(CVector(0, 20, 0))) << text(error);
        const float massBefore = BodyGetMassValue(ball->body);
        (ball.get()->*c.set)(c.value);
        ball->setLocalPlayerIndex(0);
        world().viewOn = true;
        // The burst needs a direction. Without a view it would be dropped before its bad force was
        // ever used, and the case would pass for nothing.
        world().viewAngles = CEulerAngles(0, float(M_PI / 2), 0);
        pad().setButtonState(boat_ball::kJumpButton, c.jumpDown);
        pad().setButtonState(boat_ball::kBurstButton, c.burstDown);
        for (int i = 0; i < 30; ++i) {
            // Process comes before the step, because the step is what carries a bad force or speed
            // on into the body's position.
            ball->process(1.0f / 30.0f);
            physicsFrames(1);
        }
        pad().setButtonState(boat_ball::kJumpButton, 0);
        pad().setButtonState(boat_ball::kBurstButton, 0);
        const CVector p = position(ball->body);
        // Finite numbers alone would also fit a ball left hanging at its start, with its centre at
        // y 22, so its height is checked as well.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        // The ball still fell and came to rest on the ground.
        EXPECT_LT(p.y, 5.0f);
        EXPECT_TRUE(std::isfinite(BodyGetMassValue(ball->body)));
        // Here the bad value must be refused whole: the body keeps the mass it had before the
        // call.
        if (c.set == &CPhysBallActor::setMass) {
            EXPECT_EQ(massBefore, BodyGetMassValue(ball->body));
        }
    }
}

TEST_F(PhysBallHostileTest, ALevelMassThatIsNotANumberFailsTheSetUp)
{
    for (float mass : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // The ball is made by hand because the mass has to be in place before setup runs. A bad
        // mass given later is ignored by setMass, but in set-up it is an error.
        ball.reset(new CPhysBallActor);
        std::snprintf(ball->name, CActorBase::kNameSize, "%s", "Ball");
        ball->modelInstance.setModelName("drum");
        ball->mass = mass;
        // Cleared for each round, so the text searched for "mass" below is from this set-up and
        // not from the one before.
        error = "";
        EXPECT_FALSE(ball->setup(error, warnings));
        EXPECT_NE(std::string(text(error)).find("mass"), std::string::npos) << text(error);
        EXPECT_EQ(ball->body, nullptr);
    }
}

} // namespace
