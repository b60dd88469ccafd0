// Conveyor belts: the box and its geom, "size" in the level text, the step
// along each direction of a turned belt for resting and attached actors,
// the collision answers, the script method, the contact processing's view
// of the belt and a body carried by the physics step.
#include "engine/actors/conbelt.h"
#include "engine/actors/waypoint.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/geom.h"
#include "engine/physics/mass.h"
#include "tests/engine/actors/mover_fixture.h"

#include <cmath>

namespace {

using namespace mover_test;

// Tests conveyor belts from their level text and set-up through to the motion they give. Most
// tests make a belt with makeBelt(), fill in its fields, call setUp() and then run process(),
// either directly or through frame(), to see how far a resting or attached actor is moved. Others
// ask the belt for ray hits, call its script method, or read it through the contact hooks. The
// last one runs the real physics step, where a body is carried by contact and not by the actor
// code. Belts must be set up after their fields are set, since the box and geom come from them.
const float kQuarterTurn = 1.5707963f;

// Saves the global contact hooks before installing the conveyor ones and puts them back after the
// base teardown, so other tests do not inherit them and they remain in place while the base class
// cleans up.
class ConbeltTest : public MoverTest {
protected:
    void SetUp() override
    {
        MoverTest::SetUp();
        savedContactHooks = gContactActorHooks;
        installConveyorServices();
    }
    void TearDown() override
    {
        MoverTest::TearDown();
        gContactActorHooks = savedContactHooks;
    }
    // Leaves setUp() to the caller, so that a test can still change size, direction and speed
    // first.
    CConbelt* makeBelt(float heading = 0.0f, const char* name = "Belt")
    {
        CConbelt* b = make<CConbelt>(name);
        b->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, heading, 0));
        return b;
    }
    // A small actor standing at `at`, resting on the support.
    CWayPoint* makeRider(CActor* support, const CVector& at, const char* name = "Crate")
    {
        CWayPoint* w = make<CWayPoint>(name);
        EXPECT_TRUE(setUp(w)) << lastError();
        w->warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        w->restOnActor(support, -1);
        return w;
    }
    // One frame: the rider rests again first, as a character standing on
    // the belt finds its floor each frame.
    static void frame(CConbelt* belt, CWayPoint* rider, float dt)
    {
        if (rider && !rider->restingOn)
            rider->restOnActor(belt, -1);
        belt->process(dt);
    }

    SContactActorHooks savedContactHooks = {};
};

TEST_F(ConbeltTest, WithoutASizeTheBeltIsFourByOneByFourStandingOnItsOrigin)
{
    CConbelt* b = makeBelt();
    b->warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0, 0, 0));
    ASSERT_TRUE(setUp(b)) << lastError();
    EXPECT_EQ(b->getBoundingBox().min, CVector(-2, 0, -2));
    EXPECT_EQ(b->getBoundingBox().max, CVector(2, 1, 2));
    EXPECT_TRUE(b->actorFlags & kActorFlagCollidable);
    EXPECT_TRUE(b->actorFlags & kActorFlagWantsProcessing);
    EXPECT_FALSE(b->actorFlags & kActorFlagRenderable);
    ASSERT_NE(b->geom, nullptr);
    EXPECT_EQ(GeomGetMaterial(b->geom), eGeomMaterial_Conveyor);
    EXPECT_EQ(GeomGetActor(b->geom), b);
    // The cast gives access to the box's full side lengths; it holds only because the belt's geom
    // is a box.
    const dxBox* box = static_cast<const dxBox*>(b->geom);
    EXPECT_EQ(box->side[0], 4.0f);
    EXPECT_EQ(box->side[1], 1.0f);
    EXPECT_EQ(box->side[2], 4.0f);
    // The actor's origin is at the bottom of the box while a geom's position is its centre: y 2
    // plus half the height of 1 is 2.5.
    const float* at = GeomGetPosition(b->geom);
    EXPECT_EQ(CVector(at[0], at[1], at[2]), CVector(1, 2.5f, 3));
    EXPECT_EQ(b->geom->categoryBits, uint32_t(CConbelt::kCategoryBits));
    EXPECT_EQ(b->geom->collideBits, uint32_t(CConbelt::kCollideBits));
    // The reported size has to include more than the object itself.
    EXPECT_GT(b->getMemorySizeInBytes(), int(sizeof(CConbelt)));
    EXPECT_EQ(b->getInertialVelocity(), CVector(0, 0, 0));
}

TEST_F(ConbeltTest, TheSizeKeyIsReadAndWrittenByTheBeltItself)
{
    CConbelt* b = makeBelt();
    const char value[] = "6, 2, 8";
    CInStreamMemory in(value, int(sizeof value - 1));
    // The key is matched whatever its case: upper case here, lower case in the failing read below.
    ASSERT_TRUE(b->readPropertyText("SIZE", in, error)) << lastError();
    EXPECT_EQ(b->size, CVector(6, 2, 8));
    const char speed[] = "2.5";
    CInStreamMemory speedIn(speed, int(sizeof speed - 1));
    ASSERT_TRUE(b->readPropertyText("movementSpeed", speedIn, error)) << lastError();
    EXPECT_EQ(b->movementSpeed, 2.5f);
    const char bad[] = "six";
    CInStreamMemory badIn(bad, int(sizeof bad - 1));
    EXPECT_FALSE(b->readPropertyText("size", badIn, error));

    // The bounds come from 6, 2, 8, so the failed read of "six" left the earlier size alone. Width
    // and depth are halved about the origin, while the height runs from 0 to 2.
    ASSERT_TRUE(setUp(b)) << lastError();
    EXPECT_EQ(b->getBoundingBox().min, CVector(-3, 0, -4));
    EXPECT_EQ(b->getBoundingBox().max, CVector(3, 2, 4));

    // The buffer is zeroed and its last byte is kept from the stream, so the text is always
    // terminated.
    char buffer[16384] = {};
    COutStreamMemory out(buffer, sizeof buffer - 1);
    CWriter writer(out);
    ASSERT_TRUE(b->writeText(writer, error)) << lastError();
    const std::string text(buffer);
    EXPECT_NE(text.find("size"), std::string::npos) << text;
    EXPECT_NE(text.find("movementSpeed"), std::string::npos) << text;
    // The belt's own "size" key comes after the other property. The two checks above matter here,
    // since a missing "size" would give npos and pass this comparison.
    EXPECT_LT(text.find("movementSpeed"), text.find("size"));
}

TEST_F(ConbeltTest, SidesTooSmallOrNotNumbersBecomeTheSmallestSide)
{
    // A side that is negative, zero, infinite or not a number becomes 0.01. In x and z the upper
    // bound is half of that, 0.005, but in y it is the whole 0.01, as the box stands on its
    // origin.
    const struct {
        CVector size;
        CVector max;
    } cases[] = {
        {CVector(-4, 1, 4), CVector(0.005f, 1, 2)},
        {CVector(std::nanf(""), 1, 4), CVector(0.005f, 1, 2)},
        {CVector(4, INFINITY, 4), CVector(2, 0.01f, 2)},
        {CVector(4, 1, 0), CVector(2, 1, 0.005f)},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter moves on here, so the messages below print one more than the index of the
        // case.
        CConbelt* b = makeBelt(0.0f, ("Odd" + std::to_string(n++)).c_str());
        b->size = c.size;
        ASSERT_TRUE(setUp(b)) << lastError();
        EXPECT_NEAR(b->getBoundingBox().max.x, c.max.x, 1e-6f) << n;
        EXPECT_NEAR(b->getBoundingBox().max.y, c.max.y, 1e-6f) << n;
        EXPECT_NEAR(b->getBoundingBox().max.z, c.max.z, 1e-6f) << n;
        const dxBox* box = static_cast<const dxBox*>(b->geom);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_GE(box->side[axis], 0.01f) << n;
    }
}

TEST_F(ConbeltTest, EachDirectionCarriesRidersAlongTheBeltsOwnAxes)
{
    // Turned a quarter turn in heading, the belt's own z axis is the
    // world's column 2 of its matrix.
    const struct {
        float heading;
        int direction;
        CVector local;
    } cases[] = {
        {0, 1, CVector(0, 0, 1)},           {0, 2, CVector(0, 0, -1)},
        {0, 3, CVector(-1, 0, 0)},          {0, 4, CVector(1, 0, 0)},
        {kQuarterTurn, 1, CVector(0, 0, 1)}, {kQuarterTurn, 3, CVector(-1, 0, 0)},
        {kQuarterTurn, 0, CVector(0, 0, 0)}, {0, 5, CVector(0, 0, 0)},
        {0, -1, CVector(0, 0, 0)},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "Belt" + std::to_string(n);
        const std::string riderName = "Crate" + std::to_string(n++);
        CConbelt* b = makeBelt(c.heading, name.c_str());
        b->currentDirection = c.direction;
        b->movementSpeed = 2.0f;
        ASSERT_TRUE(setUp(b)) << lastError();
        CWayPoint* rider = makeRider(b, CVector(0.5f, 1, 0.5f), riderName.c_str());
        // Four frames of 0.25 s at speed 2 add up to a distance of 2.
        for (int i = 0; i < 4; ++i)
            frame(b, rider, 0.25f);
        // Two feet in one second along the direction, in world space.
        const CVector want = CVector(0.5f, 1, 0.5f) + b->rotation.xformB2I(c.local) * 2.0f;
        EXPECT_NEAR(rider->pos.x, want.x, 1e-4f) << c.heading << " dir " << c.direction;
        EXPECT_NEAR(rider->pos.y, want.y, 1e-4f) << c.heading << " dir " << c.direction;
        EXPECT_NEAR(rider->pos.z, want.z, 1e-4f) << c.heading << " dir " << c.direction;
        // The belt moves its riders and stays where it is.
        EXPECT_EQ(b->pos, CVector(0, 0, 0));
    }
    // The turned belt's z axis runs along world x.
    CConbelt* turned = makeBelt(kQuarterTurn, "Turned");
    // The absolute value leaves open which way along world x the turned axis points.
    EXPECT_NEAR(std::fabs(turned->rotation.getBodyZAxisInInertialSpace().x), 1.0f, 1e-6f);
}

TEST_F(ConbeltTest, ABeltThatCarriesNothingStillCollides)
{
    for (int direction : {0, 5}) {
        CConbelt* b = makeBelt(0.0f, direction ? "Five" : "Zero");
        b->currentDirection = direction;
        ASSERT_TRUE(setUp(b)) << lastError();
        CWayPoint* rider = makeRider(b, CVector(0, 1, 0), direction ? "OnFive" : "OnZero");
        frame(b, rider, 1.0f);
        EXPECT_EQ(rider->pos, CVector(0, 1, 0));
        // The ray runs down through the belt's middle, crossing the box between y 1 and 0.
        const CVector above(0, 5, 0), below(0, -5, 0);
        EXPECT_TRUE(rayHits(b, above, below, 0));
        EXPECT_TRUE(rayHits(b, above, below, 7));
        // Purpose 1 and the camera push pass through every belt.
        EXPECT_FALSE(rayHits(b, above, below, 1));
        EXPECT_FALSE(rayHits(b, above, below, 4));
    }
}

TEST_F(ConbeltTest, AttachedActorsAreCarriedFrameAfterFrame)
{
    CConbelt* b = makeBelt();
    b->currentDirection = eConbelt_PlusX;
    b->movementSpeed = 4.0f;
    ASSERT_TRUE(setUp(b)) << lastError();
    CWayPoint* box = make<CWayPoint>("Box");
    ASSERT_TRUE(setUp(box)) << lastError();
    box->warpToEulerAngles(CVector(-1, 1, 0), CEulerAngles(0, 0, 0));
    // Attaching is enough to be carried, without resting on the belt and without being renewed
    // each frame. At speed 4 a frame of 0.25 s moves the box by 1, so x goes from -1 to 0, 1 and
    // 2.
    b->attachActor(box);
    for (int i = 0; i < 3; ++i) {
        b->process(0.25f);
        EXPECT_NEAR(box->pos.x, -1.0f + float(i + 1), 1e-5f) << i;
    }
    EXPECT_EQ(box->attachParent, b);
}

TEST_F(ConbeltTest, SetSpeedStopsOrReversesTheBeltAndANullBeltIsRefused)
{
    CConbelt* b = makeBelt();
    ASSERT_TRUE(setUp(b)) << lastError();
    CWayPoint* rider = makeRider(b, CVector(0, 1, 0));
    // The rider is not put back between cases, so each one measures the change in z over a
    // one-second frame, which equals the speed: 0, then -3, then 1.5.
    const struct {
        float speed;
        float dz;
    } cases[] = {{0.0f, 0.0f}, {-3.0f, -3.0f}, {1.5f, 1.5f}};
    for (const auto& c : cases) {
        uint8_t callFrame[16] = {};
        // The script call frame holds the belt at offset 0 and the speed at offset 4.
        setVeskoFrameWord(callFrame, 0, ptrToWord(b));
        setVeskoFrameFloat(callFrame, 4, c.speed);
        callMethod("CConbelt", "void setSpeed(float speed)", callFrame);
        EXPECT_EQ(b->movementSpeed, c.speed);
        const float z = rider->pos.z;
        frame(b, rider, 1.0f);
        EXPECT_NEAR(rider->pos.z - z, c.dz, 1e-5f) << c.speed;
    }
    expectNullObjectMessages("CConbelt",
                             {{"void setSpeed(float speed)", "CConbelt::setConveyorSpeed - called on NULL object"}});
}

TEST_F(ConbeltTest, TheContactProcessingReadsTheBeltsState)
{
    ASSERT_NE(gContactActorHooks.getConveyor, nullptr);
    CConbelt* b = makeBelt(kQuarterTurn);
    b->currentDirection = 2;
    b->movementSpeed = 6.0f;
    ASSERT_TRUE(setUp(b)) << lastError();
    // The hook copies direction, speed, enabled state and rotation into a plain struct, the matrix
    // row by row, with element i, j at 3 * i + j.
    SConveyorState state = {};
    ASSERT_TRUE(gContactActorHooks.getConveyor(b, &state));
    EXPECT_EQ(state.currentDirection, 2);
    EXPECT_EQ(state.movementSpeed, 6.0f);
    EXPECT_TRUE(state.enabled);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(state.orientation[3 * i + j], b->rotation.m[i][j]);
    CWayPoint* other = make<CWayPoint>("Other");
    // Any actor that is not a belt, or no actor at all, gives false, so a caller must check the
    // result before using the state.
    EXPECT_FALSE(gContactActorHooks.getConveyor(other, &state));
    EXPECT_FALSE(gContactActorHooks.getConveyor(nullptr, &state));
}

TEST_F(ConbeltTest, ABodyOnTheBeltIsPushedAlongIt)
{
    startPhysics();
    CConbelt* b = makeBelt(kQuarterTurn);
    // The default belt ends 2 units from the origin; this one reaches 10, which leaves the body
    // room to travel.
    b->size = CVector(20, 1, 20);
    b->movementSpeed = 3.0f;
    ASSERT_TRUE(setUp(b)) << lastError();
    const CVector along = b->rotation.getBodyZAxisInInertialSpace();
    dxBody* body = BodyCreate(gPhysics->mainWorld);
    Mass m;
    MassSetBoxTotal(&m, 1.0f, 1, 1, 1);
    BodySetMass(body, &m);
    // A box of side 1 centred at 1.5 starts exactly on the belt's top at y 1.
    BodySetPosition(body, 0, 1.5f, 0);
    BodyEnable(body);
    dxGeom* box = CreateBox(gPhysics->mainSpace, 1, 1, 1);
    GeomSetBody(box, body);
    for (int i = 0; i < 60; ++i)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    const float* p = BodyGetPosition(body);
    const CVector moved(p[0], p[1], p[2]);
    // Carried along the belt's z axis, resting on its top.
    EXPECT_GT(moved * along, 1.0f);
    EXPECT_NEAR(moved.y, 1.5f, 0.3f);
    // The cross product in the horizontal plane gives the sideways drift, whichever way the belt
    // is turned.
    const float across = std::fabs(moved.z * along.x - moved.x * along.z);
    EXPECT_LT(across, 0.5f);
    // The geom goes before the body it is attached to, and both, with the belt, go before the
    // physics world is shut down.
    GeomDestroy(box);
    BodyDestroy(body);
    remove(b);
    stopPhysics();
}

}  // namespace
