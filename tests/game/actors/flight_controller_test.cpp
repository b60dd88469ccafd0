// The flight controller: the flight frame, the meander point's bounds and
// draws, when a new point is picked, and the flier's move and arrival.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/actors/physics_object.h"
#include "engine/math/random.h"
#include "game/actors/flight_controller.h"
#include "tests/game/actors/ai_fixture.h"

namespace {

// A bodiless actor to fly (a physics object without a definition has no body).
class CFlTestFlier : public CPhysicsObject {
public:
    explicit CFlTestFlier(const CVector& at)
    {
        const CEulerAngles none(0.0f, 0.0f, 0.0f);
        asActorBase(this)->setPosEulerAngles(&at, &none);
    }
};

class FlightControllerTest : public ::testing::Test {
protected:
    void SetUp() override { savedRandom = gRandomNumber; }
    void TearDown() override { gRandomNumber = savedRandom; }

    CFlTestFlier* makeFlier(const CVector& at)
    {
        fliers.emplace_back(new CFlTestFlier(at));
        return fliers.back().get();
    }
    // The point relative to the flier in the frame towards its destination.
    static void inFrame(const CFlightController& flight, const CVector& point, float* ahead, float* across,
                        float* above)
    {
        const CVector from = asActorBase(flight.owner)->pos;
        CVector u = flight.destination - from;
        u = u * (1.0f / u.length());
        CVector side, up;
        CFlightController::buildFlightFrame(u, &side, &up);
        const CVector rel = point - from;
        *ahead = rel * u;
        *across = rel * side;
        *above = rel * up;
    }

    uint32_t savedRandom = 0;
    std::vector<std::unique_ptr<CFlTestFlier>> fliers;
};

TEST_F(FlightControllerTest, FlightFrameIsOrthonormalAndStraightUpUsesTheFixedSideAxis)
{
    struct SFrameCase {
        CVector u;
    } cases[] = {{CVector(0, 0, 1)}, {CVector(1, 0, 0)}, {CVector(0.6f, 0.8f, 0)}, {CVector(0.48f, -0.6f, 0.64f)}};
    for (const SFrameCase& c : cases) {
        CVector side, up;
        CFlightController::buildFlightFrame(c.u, &side, &up);
        EXPECT_NEAR(side * c.u, 0.0f, 1e-5f);
        EXPECT_NEAR(up * c.u, 0.0f, 1e-5f);
        EXPECT_NEAR(side * up, 0.0f, 1e-5f);
        EXPECT_NEAR(side.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(up.length(), 1.0f, 1e-5f);
        EXPECT_GE(up.y, 0.0f);  // up points up unless the flight is vertical
    }
    CVector side, up;
    CFlightController::buildFlightFrame(CVector(0, 1, 0), &side, &up);
    EXPECT_EQ(side.x, 1.0f);
    EXPECT_EQ(side.y, 0.0f);
    EXPECT_EQ(side.z, 0.0f);
    EXPECT_EQ(up.z, -1.0f);
    CFlightController::buildFlightFrame(CVector(0, -1, 0), &side, &up);
    EXPECT_EQ(side.x, 1.0f);
    EXPECT_EQ(up.z, 1.0f);
}

TEST_F(FlightControllerTest, StraightAboveTheMeanderJittersAlongXAndZ)
{
    CFlightController flight(makeFlier(CVector(3, 0, 4)));
    gRandomNumber = 12345;
    flight.setDestination(CVector(3, 40, 4));
    const CVector m = flight.meanderPoint;
    // Ten feet up (half of 40, at most 10); side along x and "up" along -z.
    EXPECT_FLOAT_EQ(m.y, 10.0f);
    EXPECT_LE(std::fabs(m.x - 3.0f), 2.5f);
    EXPECT_LE(std::fabs(m.z - 4.0f), 2.5f);
    EXPECT_NE(m.x, 3.0f);
}

TEST_F(FlightControllerTest, MeanderPointStaysWithinTenFeetAheadAndAQuarterOffTheLine)
{
    CFlightController flight(makeFlier(CVector(0, 0, 0)));
    const CVector destinations[] = {CVector(100, 0, 0),  CVector(0, 0, -7),  CVector(30, 30, 30),
                                    CVector(-3, -50, 1), CVector(0, 12, 0), CVector(1.5f, 0, 0)};
    for (const CVector& d : destinations)
        for (uint32_t seed : {1u, 777u, 99991u, 0x7FFFFFFEu}) {
            gRandomNumber = seed;
            flight.setDestination(d);
            float ahead, across, above;
            inFrame(flight, flight.meanderPoint, &ahead, &across, &above);
            const float expectAhead = std::fmin(d.length() * 0.5f, 10.0f);
            EXPECT_NEAR(ahead, expectAhead, 1e-4f);
            EXPECT_LE(std::fabs(across), 0.25f * expectAhead + 1e-5f);
            EXPECT_LE(std::fabs(above), 0.25f * expectAhead + 1e-5f);
            EXPECT_LE(std::fabs(across), 2.5f + 1e-5f);
        }
}

TEST_F(FlightControllerTest, SideIsDrawnBeforeUpFromTheSharedGenerator)
{
    CFlightController flight(makeFlier(CVector(0, 0, 0)));
    const uint32_t seed = 4242;
    uint32_t next = seed;
    auto draw = [&next]() {
        next = (next * 0x41C64E6Du + 0x3039u) & 0x7FFFFFFFu;
        return -1.0f + 2.0f * float(next) * (1.0f / 2147483648.0f);
    };
    const float a = draw();
    const float b = draw();
    gRandomNumber = seed;
    flight.setDestination(CVector(0, 0, 40));
    // Flying along +z: side is -x... (u.z, 0, -u.x) = (1, 0, 0); up is +y.
    EXPECT_NEAR(flight.meanderPoint.x, 2.5f * a, 1e-5f);
    EXPECT_NEAR(flight.meanderPoint.y, 2.5f * b, 1e-5f);
    EXPECT_NEAR(flight.meanderPoint.z, 10.0f, 1e-5f);
    EXPECT_EQ(gRandomNumber, next);
}

TEST_F(FlightControllerTest, NearTheDestinationOrWithoutMeanderTheFlierAimsStraight)
{
    CFlTestFlier* flier = makeFlier(CVector(0, 0, 0));
    CFlightController flight(flier);
    flight.setDestination(CVector(4.9f, 0, 0));
    flight.meanderPoint = CVector(1, 1, 1);
    flight.processMeander(1.0f / 30.0f);
    EXPECT_EQ(flight.meanderPoint.x, 4.9f);
    EXPECT_EQ(flight.meanderPoint.y, 0.0f);

    flight.setDestination(CVector(50, 0, 0));
    flight.meander = false;
    flight.processMeander(1.0f / 30.0f);
    EXPECT_EQ(flight.meanderPoint.x, 50.0f);
    EXPECT_EQ(flight.meanderPoint.z, 0.0f);
}

TEST_F(FlightControllerTest, ANewPointIsPickedOnlyWhenTheOldOneIsBehindTooFarOrOffTheLine)
{
    struct SPickCase {
        const char* name;
        CVector meanderPoint;
        bool picksNew;
    } cases[] = {
        {"ahead on the line", CVector(8, 0, 0), false},
        {"ahead and off by 9", CVector(8, 9, 0), false},
        {"behind", CVector(0.5f, 0, 0), true},
        {"past the destination less a foot", CVector(19.5f, 0, 0), true},
        {"sideways by 11", CVector(8, 0, 11), true},
        {"up by 11", CVector(8, 11, 0), true},
    };
    CFlightController flight(makeFlier(CVector(0, 0, 0)));
    for (const SPickCase& c : cases) {
        SCOPED_TRACE(c.name);
        flight.setDestination(CVector(20, 0, 0));
        flight.meanderPoint = c.meanderPoint;
        flight.processMeander(1.0f / 30.0f);
        const bool kept = flight.meanderPoint.x == c.meanderPoint.x && flight.meanderPoint.y == c.meanderPoint.y &&
                          flight.meanderPoint.z == c.meanderPoint.z;
        EXPECT_EQ(!kept, c.picksNew);
    }
}

TEST_F(FlightControllerTest, TheFlierReachesItsDestinationAtFlightSpeedAndStops)
{
    CFlTestFlier* flier = makeFlier(CVector(0, 5, 0));
    CFlightController flight(flier);
    gRandomNumber = 31337;
    flight.setDestination(CVector(0, 15, 30));
    const float dt = 1.0f / 30.0f;
    CVector last = asActorBase(flier)->pos;
    int frames = 0;
    while (!flight.hasArrived() && frames < 600) {
        flight.process(dt);
        const CVector now = asActorBase(flier)->pos;
        ASSERT_LE((now - last).length(), kFlightSpeed * dt + 1e-4f);
        last = now;
        ++frames;
    }
    EXPECT_TRUE(flight.hasArrived());
    EXPECT_EQ(flight.getState(), CFlightController::eState_Stopped);
    EXPECT_LE((asActorBase(flier)->pos - CVector(0, 15, 30)).length(), kFlightArrivalDistance);
    // 31.6 feet at 10 feet a second, meandering: a little over 3 seconds.
    EXPECT_GT(frames, 90);
    EXPECT_LT(frames, 240);
    // Stopped, it stays put.
    const CVector stopped = asActorBase(flier)->pos;
    flight.process(dt);
    EXPECT_EQ(asActorBase(flier)->pos.z, stopped.z);
}

TEST_F(FlightControllerTest, TheFlierTurnsToTheActorToFaceAndForgetsItWhenItIsGone)
{
    CFlTestFlier* flier = makeFlier(CVector(0, 0, 0));
    CFlTestFlier* target = makeFlier(CVector(-20, 0, 0));
    CFlightController flight(flier);
    flight.faceActor(target);
    EXPECT_EQ(flight.getFacingMode(), CFlightController::eFacing_Actor);
    flight.setDestination(CVector(0, 0, 80));
    for (int i = 0; i < 60; ++i)
        flight.process(1.0f / 30.0f);
    // Facing the target (off to -x) while flying +z.
    const CVector toTarget = asActorBase(target)->pos - asActorBase(flier)->pos;
    EXPECT_LT(asActorBase(flier)->orient.heading, -1.5f);
    EXPECT_NEAR(asActorBase(flier)->orient.heading, std::atan2(toTarget.x, toTarget.z), 0.02f);
    fliers.pop_back();  // the faced actor is freed
    EXPECT_EQ(flight.getActorToFace(), nullptr);
    for (int i = 0; i < 60; ++i)
        flight.process(1.0f / 30.0f);
    EXPECT_NEAR(asActorBase(flier)->orient.heading, 0.0f, 0.35f);
    flight.faceActor(nullptr);
    EXPECT_EQ(flight.getFacingMode(), CFlightController::eFacing_None);
}

TEST_F(FlightControllerTest, TheSameDestinationAgainKeepsTheMeanderPointAndTheArrival)
{
    CFlTestFlier* flier = makeFlier(CVector(0, 0, 0));
    CFlightController flight(flier);
    gRandomNumber = 99;
    flight.setDestination(CVector(0, 0, 30));
    const CVector first = flight.meanderPoint;
    const uint32_t drawn = gRandomNumber;
    flight.setDestination(CVector(0, 0, 30));
    EXPECT_EQ(flight.meanderPoint.x, first.x);
    EXPECT_EQ(flight.meanderPoint.y, first.y);
    EXPECT_EQ(gRandomNumber, drawn);
    // A new destination draws a new point.
    flight.setDestination(CVector(0, 0, 31));
    EXPECT_NE(gRandomNumber, drawn);
    // Arrived, the same destination leaves it arrived; stopped without
    // arriving, it flies again.
    for (int i = 0; i < 300 && !flight.hasArrived(); ++i)
        flight.process(1.0f / 30.0f);
    ASSERT_TRUE(flight.hasArrived());
    flight.setDestination(CVector(0, 0, 31));
    EXPECT_TRUE(flight.hasArrived());
    EXPECT_EQ(flight.getState(), CFlightController::eState_Stopped);
    flight.stop(false);
    flight.setDestination(CVector(0, 0, 31));
    EXPECT_EQ(flight.getState(), CFlightController::eState_Meander);
}

TEST_F(FlightControllerTest, StoppedFliersDoNotMove)
{
    CFlTestFlier* flier = makeFlier(CVector(0, 0, 0));
    CFlightController flight(flier);
    flight.setDestination(CVector(0, 0, 40));
    flight.stop(false);
    EXPECT_EQ(flight.getState(), CFlightController::eState_StoppedNoArrival);
    flight.process(1.0f / 30.0f);
    EXPECT_EQ(asActorBase(flier)->pos.z, 0.0f);
    EXPECT_FALSE(flight.hasArrived());
    flight.stop(true);
    EXPECT_EQ(flight.getState(), CFlightController::eState_Stopped);
}

// A character of the test subclass flown by its AI: the go-to-point goal
// hands the destination over, the character's own frame steps run the AI,
// which runs the flight controller.
class FlightThroughTheAi : public AiWorldTest {};

TEST_F(FlightThroughTheAi, AFlyingCharacterReachesAPointInTheAirAndItsGoalArrives)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    ASSERT_NE(w, nullptr);
    CAiTestController* ai = w->ai();
    ai->setFlightMode(1);
    gRandomNumber = 4711;
    const CVector target(6, 10, 20);
    goTo(ai, target, 1.0f);
    float lowest = 0.0f;
    int frames = 0;
    while (frames < 300 && !ai->atDest()) {
        runFrames(w, 1);
        lowest = std::fmin(lowest, asActorBase(w)->pos.y);
        ++frames;
    }
    EXPECT_TRUE(ai->atDest());
    EXPECT_LE((asActorBase(w)->pos - target).length(), 1.0f);
    // It flew up there (never dropped to the floor) in about the time the
    // distance takes at flight speed.
    EXPECT_GE(lowest, -0.01f);
    EXPECT_GT(frames, int(target.length() / kFlightSpeed * 30.0f) - 5);
    EXPECT_LT(frames, 200);
}

// Sent again to the point it once reached, a flier that has since been put
// somewhere else flies back before its goal arrives: the old arrival holds
// only while the flier is still there.
TEST_F(FlightThroughTheAi, SentAgainToAPointItLeftTheFlierFliesBackBeforeItArrives)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    ASSERT_NE(w, nullptr);
    CAiTestController* ai = w->ai();
    ai->setFlightMode(1);
    gRandomNumber = 2024;
    const CVector target(-8, 6, 12);
    // A tolerance inside the flight controller's own arrival distance: the
    // flier stops there and counts as arrived.
    goTo(ai, target, 0.25f);
    int frames = 0;
    while (frames < 300 && aiWalkEnds().empty()) {
        runFrames(w, 1);
        ++frames;
    }
    ASSERT_EQ(aiWalkEnds().size(), 1u);
    EXPECT_LE((asActorBase(w)->pos - target).length(), kFlightArrivalDistance);
    ASSERT_NE(ai->flightController, nullptr);
    EXPECT_TRUE(ai->flightController->hasArrived());
    // A few idle frames, then the script puts the flier 15 feet off and
    // sends it to the same point.
    runFrames(w, 5);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    const CVector moved = target + CVector(15, 0, 0);
    asActorBase(w)->setPos(&moved, nullptr);
    goTo(ai, target, 0.25f);
    EXPECT_FALSE(ai->atDest());
    runFrames(w, 1);
    EXPECT_EQ(aiWalkEnds().size(), 1u);
    EXPECT_TRUE(ai->isInGoal(eGoalType_GoToPoint));
    // 15 feet at flight speed: about a second and a half.
    frames = 0;
    while (frames < 300 && aiWalkEnds().size() < 2) {
        runFrames(w, 1);
        ++frames;
    }
    ASSERT_EQ(aiWalkEnds().size(), 2u);
    EXPECT_LE((asActorBase(w)->pos - target).length(), kFlightArrivalDistance);
    EXPECT_GT(frames, int(15.0f / kFlightSpeed * 30.0f) - 5);
}

}  // namespace

namespace {

// A frame time that is not a positive, finite number moves the flier
// nowhere: an endless step would place it at a point that is not a number,
// which stops the program.
TEST_F(FlightControllerTest, AStepThatIsNotAFiniteTimeLeavesTheFlierWhereItIs)
{
    const struct {
        const char* what;
        float dt;
    } cases[] = {
        {"infinite", std::numeric_limits<float>::infinity()},
        {"not a number", std::numeric_limits<float>::quiet_NaN()},
        {"negative", -1.0f / 30.0f},
        {"zero", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFlTestFlier* flier = makeFlier(CVector(0, 5, 0));
        CFlightController flight(flier);
        flight.setDestination(CVector(0, 15, 30));
        flight.process(c.dt);
        const CVector p = asActorBase(flier)->pos;
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 5.0f);
        EXPECT_EQ(p.z, 0.0f);
        // The next ordinary frame flies on.
        flight.process(1.0f / 30.0f);
        EXPECT_GT((asActorBase(flier)->pos - CVector(0, 5, 0)).length(), 0.0f);
    }
}

} // namespace
