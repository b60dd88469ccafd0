// A level with a tornado and a gravity shift in the demo set's yard,
// through the game as the program brings it up (CGame::init on a copy of
// the demo disc, nothing installed by the test): the registry makes both
// from the level text with their limits applied, the level script's
// setupLevel starts the shift, the shift swings the chain it took and the
// tornado lifts the other chain at about height / upTime.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "engine/actors/physics_object.h"
#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "game/actors/gravity_shift.h"
#include "game/actors/tornado.h"
#include "engine/actors/bone_sim_actor.h"
#include "engine/anim/soft_body_sim.h"
#include "tests/support/host_file.h"
#include "tests/support/sbs_builder.h"
#include "tests/game/scratch_disc_startup.h"

namespace {

// The values are chosen so the test can see what was changed on loading. Twister asks for more
// shaft divisions and a taller volume than it ends up with, and for a narrower one, while
// Swinger's size is expected back as written. Each shift sits around its own target and filters by
// name, Swung* for one chain and Tail for the bone-simulated actor, so neither should take the
// other's.
const char* const kWhirlLevel = R"(Version = 19
set-filename = demo.bst
<actor-version-list>
	CPhysicsObject = 1
	CTornado = 1
	CGravityShift = 1
	CBoneSimActor = 1
	CWayPoint = 3
</actor-version-list>
<actor-list>
	Twister = CTornado
	Swinger = CGravityShift
	Lifted = CPhysicsObject
	Swung_Chain = CPhysicsObject
	Tail = CBoneSimActor
	Tail_Swinger = CGravityShift
	Viewer = CWayPoint
</actor-list>
<actors>
	<Twister>
		pos = 45, 0, 10
		shaftRPM = 0
		height = 40
		upTime = 8
		shaftDivisions = 25
		tornadoVolume = 5, 500, 5
	</Twister>
	<Swinger>
		pos = 30, 0, 10
		size = 6, 8, 6
		period = 8
		direction = 0, 0, 1
		filterBaseName = Swung*
	</Swinger>
	<Lifted>
		pos = 45, 7, 10
		definitionName = demo_chain
	</Lifted>
	<Swung_Chain>
		pos = 30, 7, 10
		definitionName = demo_chain
	</Swung_Chain>
	<Tail>
		pos = 52, 3, 10
		charInfoFilename = dancer.cit
	</Tail>
	<Tail_Swinger>
		pos = 52, 0, 10
		size = 8, 8, 8
		filterBaseName = Tail
	</Tail_Swinger>
	<Viewer>
		pos = 38, 4, 18
	</Viewer>
</actors>
<list-of-heros>
	hero_0 = Viewer
</list-of-heros>
)";

// setupLevel: Swinger.startShift().
const char* const kWhirlScript = R"vesko(1
16
10
BEGIN EXPORTS
C 0 "void setupLevel()"
C 9 "void __whirl_init()"
END EXPORTS
BEGIN CODE
0 : 1186 40 0 0
4 : 423d 0 0 40
8 : 0
9 : 0
END CODE
BEGIN FIXUPS
D "CGravityShift Swinger"
@2
N "void CGravityShift::startShift{@CGravityShift}()"
@5
END FIXUPS
END PROGRAM
)vesko";

class WhirlStartup : public ScratchDiscStartup {
protected:
    // GoogleTest runs this once, before the suite's first test. The level, script and skeleton
    // must be on the copied disc before startGame. When the copy or the skeleton write fails, it
    // returns without starting the game.
    static void SetUpTestSuite()
    {
        if (!copyDisc("whirldisc", "world/physics.lvl"))
            return;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, well before the game can open it.
        std::ofstream(disc + "/world/whirl.lvl") << kWhirlLevel;
        std::ofstream(disc + "/world/whirl.vesko") << kWhirlScript;
        SSbsBoneDesc hips, spine;
        hips.name = "hips";
        spine.name = "spine";
        if (!writeHostFile(disc + "/skeletal/dancer.sbs", buildSbs(13, {hips, spine}))) {
            disc.clear();
            return;
        }
        startGame();
    }
    // Copies the three components out, so the result is a snapshot that later physics steps don't
    // change. The object must not be null.
    static CVector bodyVelocity(CPhysicsObject* o)
    {
        const float* v = BodyGetLinearVel(o->getODEBody(nullptr));
        return CVector(v[0], v[1], v[2]);
    }
};

TEST_F(WhirlStartup, TheLevelsTornadoLiftsAndItsShiftSwings)
{
    ASSERT_TRUE(prepare("whirl.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* twisterActor = gGame.findActorByName("Twister");
    CActor* swingerActor = gGame.findActorByName("Swinger");
    ASSERT_NE(nullptr, twisterActor);
    ASSERT_NE(nullptr, swingerActor);
    // The class is checked first because the static_casts below don't verify it.
    ASSERT_EQ(&CTornado::registryEntry, twisterActor->getClassType());
    ASSERT_EQ(&CGravityShift::registryEntry, swingerActor->getClassType());
    CTornado* twister = static_cast<CTornado*>(asActorBase(twisterActor));
    CGravityShift* swinger = static_cast<CGravityShift*>(asActorBase(swingerActor));
    // The level text asks for 25.
    EXPECT_EQ(twister->shaftDivisions, 18);
    // The volume 5, 500, 5 is limited in both directions: x and z are raised to 10 and y is cut to
    // 300.
    EXPECT_EQ(twister->tornadoVolume.x, 10.0f);
    EXPECT_EQ(twister->tornadoVolume.y, 300.0f);
    EXPECT_EQ(twister->tornadoVolume.z, 10.0f);
    EXPECT_STREQ(swinger->filterBaseName, "Swung*");
    EXPECT_EQ(swinger->size.y, 8.0f);
    CPhysicsObject* lifted = static_cast<CPhysicsObject*>(asActorBase(gGame.findActorByName("Lifted")));
    CPhysicsObject* swung = static_cast<CPhysicsObject*>(asActorBase(gGame.findActorByName("Swung_Chain")));
    ASSERT_NE(nullptr, lifted->getODEBody(nullptr));
    ASSERT_NE(nullptr, swung->getODEBody(nullptr));

    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    // No frame has been stepped yet, so the shift must already be running when gameLoopStart
    // returns.
    EXPECT_TRUE(swinger->shifting) << "the level script starts the shift";
    ASSERT_EQ(swinger->items.n(), 1);
    EXPECT_EQ(swinger->items[0].actor.ptr(), swung);

    // A quarter cycle in, the shift pulls along +z; the tornado lifts.
    float mostSideways = 0.0f;
    // The peak is kept over all the frames because a swing changes direction, and a reading from
    // the last frame alone could miss it. Starting from 0, only motion towards +z counts.
    for (int frame = 0; frame < 75; ++frame) {
        gGame.simStepPrePhysics();
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        mostSideways = std::max(mostSideways, bodyVelocity(swung).z);
    }
    EXPECT_GT(mostSideways, 1.0f);
    // With height 40 and upTime 8 the lift is 5, so 4.5 to 5.5 passes.
    EXPECT_NEAR(bodyVelocity(lifted).y, 40.0f / 8.0f, 0.5f);
    EXPECT_NEAR(bodyVelocity(lifted).x, 0.0f, 0.5f);

    // A bone-simulated actor is taken by its soft body's root.
    CGravityShift* tailShift = static_cast<CGravityShift*>(asActorBase(gGame.findActorByName("Tail_Swinger")));
    CBoneSimActor* tail = static_cast<CBoneSimActor*>(gGame.findActorByName("Tail"));
    ASSERT_NE(nullptr, tailShift);
    ASSERT_NE(nullptr, tail);
    ASSERT_NE(nullptr, tail->getSoftBodySim());
    // The level script starts only Swinger, so this shift is started by hand.
    tailShift->startShift();
    ASSERT_EQ(tailShift->items.n(), 1);
    EXPECT_EQ(tailShift->items[0].actor.ptr(), tail);
    EXPECT_EQ(CGravityShift::bodyOf(tail), tail->getSoftBodySim()->getBone(0)->body);
}

}  // namespace
