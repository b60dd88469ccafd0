// A tornado and a gravity shift over many frames of the running game: the
// shift stopped, started again and one of its actors deleted mid-swing;
// the tornado switched off and on, set up again mid-lift and its lifted
// body deleted while in the funnel; the level prepared a second time with
// the tornado lifting again.
#include <gtest/gtest.h>

#include <fstream>


#include "engine/actors/physics_object.h"
#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "game/actors/gravity_shift.h"
#include "game/actors/tornado.h"
#include "tests/game/scratch_disc_startup.h"

namespace {

const char* const kFlowLevel = R"(Version = 19
set-filename = demo.bst
<actor-version-list>
	CPhysicsObject = 1
	CTornado = 1
	CGravityShift = 1
	CWayPoint = 3
</actor-version-list>
<actor-list>
	Funnel = CTornado
	Shaker = CGravityShift
	Riser = CPhysicsObject
	Shaken_A = CPhysicsObject
	Shaken_B = CPhysicsObject
	Eye = CWayPoint
</actor-list>
<actors>
	<Funnel>
		pos = 45, 0, 10
		shaftRPM = 0
		height = 80
		upTime = 16
		tornadoVolume = 20, 100, 20
	</Funnel>
	<Shaker>
		pos = 20, 0, 10
		size = 10, 60, 10
		direction = -1, 0, 0
	</Shaker>
	<Riser>
		pos = 45, 20, 10
		definitionName = demo_chain
	</Riser>
	<Shaken_A>
		pos = 17, 50, 10
		definitionName = demo_chain
	</Shaken_A>
	<Shaken_B>
		pos = 23, 50, 10
		definitionName = demo_chain
	</Shaken_B>
	<Eye>
		pos = 38, 4, 18
	</Eye>
</actors>
<list-of-heros>
	hero_0 = Eye
</list-of-heros>
)";

// The funnel's lift: height / upTime.
const float kRiseSpeed = 80.0f / 16.0f;

// A script of nothing but its start-up function.
const char* const kFlowScript = "1\n16\n1\nBEGIN EXPORTS\nC 0 \"void __whirlflow_init()\"\nEND EXPORTS\n"
                                "BEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n";

class WhirlFlow : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("whirlflowdisc", "world/physics.lvl"))
            return;
        std::ofstream(disc + "/world/whirlflow.lvl") << kFlowLevel;
        std::ofstream(disc + "/world/whirlflow.vesko") << kFlowScript;
        startGame();
    }
    template <class T> static T* actorNamed(const char* name)
    {
        CActor* a = gGame.findActorByName(name);
        return a ? static_cast<T*>(asActorBase(a)) : nullptr;
    }
    static CVector velocityOf(CPhysicsObject* o)
    {
        const float* v = BodyGetLinearVel(o->getODEBody(nullptr));
        return CVector(v[0], v[1], v[2]);
    }
    static void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            gGame.simStepPrePhysics();
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        }
    }
    void start()
    {
        ASSERT_TRUE(prepare("whirlflow.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
        ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    }
    // start(), then the funnel (processed always) and the body it lifts;
    // false, with the failure added, when either is missing.
    bool startLift(CTornado*& funnel, CPhysicsObject*& riser)
    {
        start();
        if (HasFatalFailure())
            return false;
        funnel = actorNamed<CTornado>("Funnel");
        riser = actorNamed<CPhysicsObject>("Riser");
        if (!funnel || !riser) {
            ADD_FAILURE() << "the level has no funnel or no riser";
            return false;
        }
        asActorBase(funnel)->actorFlags |= kActorFlagAlwaysProcess;
        return true;
    }
};

TEST_F(WhirlFlow, AShiftStoppedStartedAgainAndLosingAnActorMidSwing)
{
    start();
    if (HasFatalFailure())
        return;
    CGravityShift* shaker = actorNamed<CGravityShift>("Shaker");
    CPhysicsObject* a = actorNamed<CPhysicsObject>("Shaken_A");
    CPhysicsObject* b = actorNamed<CPhysicsObject>("Shaken_B");
    ASSERT_NE(nullptr, shaker);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    asActorBase(shaker)->actorFlags |= kActorFlagAlwaysProcess;

    shaker->startShift();
    ASSERT_EQ(shaker->items.n(), 2);
    frames(20);
    EXPECT_TRUE(shaker->shifting);

    // Stopped, the swing ends at the next frame and the world's pull takes
    // over: the bodies fall.
    shaker->stopShift();
    frames(1);
    EXPECT_FALSE(shaker->shifting);
    const float before = velocityOf(a).y;
    frames(15);
    EXPECT_NEAR(velocityOf(a).y, before - 32.0f * 15 * kPhysicsFrameTime, 2.0f);

    // Started again, it keeps its two actors (each once) and swings on.
    shaker->startShift();
    EXPECT_EQ(shaker->items.n(), 2);
    frames(5);
    EXPECT_TRUE(shaker->shifting);

    // One actor deleted mid-swing: the other swings on, and a later start
    // lists only the one that is left.
    deleteActor(gGame.findActorByName("Shaken_A"));
    frames(10);
    EXPECT_TRUE(shaker->shifting);
    shaker->stopShift();
    frames(1);
    shaker->startShift();
    ASSERT_EQ(shaker->items.n(), 1);
    EXPECT_EQ(shaker->items[0].actor.ptr(), b);
    frames(5);
    EXPECT_TRUE(shaker->shifting);
}

TEST_F(WhirlFlow, ATornadoSwitchedOffAndOnAndItsBodyDeletedInTheFunnel)
{
    CTornado* funnel = nullptr;
    CPhysicsObject* riser = nullptr;
    ASSERT_TRUE(startLift(funnel, riser));

    frames(120);
    EXPECT_NEAR(velocityOf(riser).y, kRiseSpeed, 0.5f);

    // Off: the body is no longer held up.
    funnel->tornadoIsActive = false;
    frames(15);
    EXPECT_LT(velocityOf(riser).y, 0.0f);

    // On again: it is taken up once more.
    funnel->tornadoIsActive = true;
    frames(120);
    EXPECT_NEAR(velocityOf(riser).y, kRiseSpeed, 0.5f);

    // Set up again mid-lift: a new capture box, and the lift goes on.
    CStrList setupWarnings;
    ASSERT_TRUE(funnel->setup(error, setupWarnings)) << (const char*)error;
    frames(60);
    EXPECT_NEAR(velocityOf(riser).y, kRiseSpeed, 0.5f);

    // Deleted while in the funnel: the tornado whirls on over nothing.
    deleteActor(gGame.findActorByName("Riser"));
    frames(30);
    EXPECT_EQ(nullptr, gGame.findActorByName("Riser"));
}

TEST_F(WhirlFlow, TheLevelPreparedASecondTimeLiftsAgain)
{
    for (int round = 0; round < 2; ++round) {
        if (round)
            gGame.unloadLevel();
        CTornado* funnel = nullptr;
        CPhysicsObject* riser = nullptr;
        ASSERT_TRUE(startLift(funnel, riser)) << "round " << round;
        frames(120);
        EXPECT_NEAR(velocityOf(riser).y, kRiseSpeed, 0.5f) << "round " << round;
    }
}

}  // namespace
