// The camera's mode choice by the followed actor, the frame's bookkeeping
// (cut requests, the streamed cinematic's hold), the cinematic modes (path,
// fixed, orbit), the hand-back to the game and the wall push.
#include "tests/game/vadiv_camera/camera_fixture.h"

#include "engine/actors/camera_path_actor.h"
#include "engine/core/scratch.h"
#include "engine/math/math_consts.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "engine/world/world_collision.h"
#include "game/actors/car.h"
#include "game/actors/character.h"
#include "game/actors/flying_camera_hero.h"
#include "game/actors/phys_ball_actor.h"
#include "game/vadiv/game.h"
#include "tests/support/world_room_builder.h"

namespace cameramodestest {

using namespace camera_rig;

// A camera path of keys at the positions, one second apart, with the focal
// lengths.
CCameraPathActor* cameraPath(const std::vector<CVector>& at, float focal, int loopType = 0)
{
    // The caller owns the path. The tests reset the view before they delete it, so that the view
    // is not left following a path that is gone.
    CCameraPathActor* path = new CCameraPathActor;
    path->loopType = loopType;
    path->setKeyCount(int(at.size()));
    for (int i = 0; i < int(at.size()); ++i) {
        auto* key = static_cast<CCameraPathActor::CameraPathSKey*>(path->getKey(i));
        key->position = at[i];
        // A key's duration is the time to the next one, so the last key has none: three keys make
        // a path of 2 seconds, two keys one of 1 second.
        key->duration = i + 1 < int(at.size()) ? 1.0f : 0.0f;
        key->focalLength = focal;
    }
    // The set-up comes last because it works on the finished keys.
    path->setupPath();
    return path;
}

// The camera rig plus the engine's scratch memory. Some tests create their followed actors on the
// stack, others follow the rig's dancer or a way point; each drives the view by calling process
// with a chosen frame time.
class CameraModes : public CameraStage {
protected:
    void SetUp() override
    {
        CameraStage::SetUp();
        // Scratch memory is a global that outlives the test, so it is set up only the first time
        // and no TearDown gives it back.
        if (!gScratchMemory)
            initScratchMemory();
    }
};

TEST_F(CameraModes, TheFollowedActorsClassChoosesTheMode)
{
    // A character's first view word selects its mode, so the same class covers three cases: 0 for
    // standard, 1 for first person and 7 as an example of any other value.
    CPhysBallActor ball;
    CCar car;
    CCharacter standing, aiming, flying;
    standing.viewWords[0] = 0;
    aiming.viewWords[0] = 1;
    flying.viewWords[0] = 7;
    const struct {
        CActor* actor;
        int mode;
        const char* what;
    } cases[] = {
        {&ball, CGameView::eCamMode_Controlled, "a ball"},
        {&car, CGameView::eCamMode_VehicleInertia, "a vehicle"},
        {&standing, CGameView::eCamMode_Standard, "character state 0"},
        {&aiming, CGameView::eCamMode_FirstPerson, "character state 1"},
        {&flying, CGameView::eCamMode_FreeFlying, "another state"},
        {dancer, CGameView::eCamMode_Vadiv, "the lead dancer"},
    };
    for (const auto& c : cases) {
        view->reset(c.actor);
        // The reset has already put in a mode of its own. Overwriting it with -1 means the mode
        // checked below can only come from process.
        view->cameraMode = -1;
        view->process(0.02f);
        EXPECT_EQ(view->cameraMode, c.mode) << c.what;
    }
    EXPECT_EQ(standing.gameView, view.get()) << "a character is given the view as its camera";
    EXPECT_EQ(ball.gameView, view.get());
    // A vehicle's camera falls back to the standard one when the view
    // follows something else.
    view->reset(start);
    // The vehicle mode is set by hand after the reset, because the reset would replace it.
    view->cameraMode = CGameView::eCamMode_VehicleInertia;
    view->process(0.02f);
    EXPECT_EQ(view->cameraMode, CGameView::eCamMode_Standard);
    // Another actor, or none: the frame ends before any mode.
    view->cameraMode = 99;
    view->process(0.02f);
    EXPECT_EQ(view->cameraMode, 99);
    view->reset(nullptr);
    view->position = CVector(3, 3, 3);
    view->process(0.02f);
    expectNear(view->position, CVector(3, 3, 3), "no actor, no camera");
}

TEST_F(CameraModes, AFlyingCameraHeroRunsTheSlewControlsAndCarriesTheCamera)
{
    CFlyingCameraHero hero;
    const CVector at(4, 5, 6);
    const CEulerAngles facing(0.25f, 1.5f, 0.0f);
    hero.setPosEulerAngles(&at, &facing);
    view->reset(&hero);
    view->position = CVector(1, 2, 3);
    // Another made-up value: the hero's branch must place the camera without touching the mode.
    view->cameraMode = 42;
    view->process(0.02f);
    EXPECT_EQ(view->cameraMode, 42);
    // The flag must be down again after the frame, so that slew controls are not left switched on.
    EXPECT_FALSE(gGame.inSlewControls);
    expectNear(view->position, at, "the camera sits on the hero");
    EXPECT_NEAR(view->orientation.heading, 1.5f, kTolerance);
    EXPECT_NEAR(view->orientation.pitch, 0.25f, kTolerance);
    expectNear(view->lookAt, at + orient2Delta(facing), "looking the hero's way");
    EXPECT_EQ(view->cutRequest, CGameView::eCut_None) << "the rest of the frame runs";
    // The shakes still apply; behind an actor no camera follows, the frame
    // ends before them.
    view->shakeDueToScript(1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    view->process(0.31f);
    // Only the distance is checked, not the direction, because the shake's exact offset does not
    // matter here.
    EXPECT_GT(distance(view->position, at), 0.01f);
    view->reset(start);
    view->position = CVector(1, 2, 3);
    view->shakeDueToScript(1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    view->process(0.31f);
    expectNear(view->position, CVector(1, 2, 3), "the frame ended");
    // The cut request raised by the reset is still standing, which shows that the frame ended
    // before the step that clears it.
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Now);
}

TEST_F(CameraModes, ACinematicCameraRunsWhileAFlyingCameraHeroIsFollowed)
{
    CFlyingCameraHero hero;
    const CVector at(4, 5, 6);
    // No angles are given, as only the position is compared.
    hero.setPosEulerAngles(&at, nullptr);
    CCameraPathActor* path = cameraPath({CVector(0, 2, -10), CVector(2, 2, -10)}, 28.0f);
    view->reset(&hero);
    view->setCinematCamPathActor(path, 0.0f, 0.0f, 1.0f, false);
    view->process(0.5f);
    CVector where;
    // The expected place comes from evaluating the path at 0.5 s, the start time of 0 plus the one
    // frame, so the test does not depend on how the path interpolates.
    path->evalCamera(0.5f, &where, nullptr, nullptr);
    expectNear(view->position, where, "on the path, not on the hero");
    // Given back, the camera is the hero's again.
    view->setCinematCamNone(-1, 0.0f);
    view->process(0.02f);
    expectNear(view->position, at, "back on the hero");
    // The view lets go of both the path and the stack hero before either is destroyed.
    view->reset();
    delete path;
}

TEST_F(CameraModes, AStandardCameraStandsBehindAndAboveTheLocalPlayersCharacter)
{
    CCharacter hero;
    hero.viewWords[0] = 0;
    // Driving this character as local player 0 is what makes the camera follow; the second
    // character below goes without an index and is left alone.
    hero.setLocalPlayerIndex(0);
    asActorBase(&hero)->pos = CVector(10, 0, 10);
    view->reset(&hero);
    view->process(0.02f);
    EXPECT_EQ(view->cameraTarget, &hero);
    // Heading 0 looks along +z: the camera is the distance behind the pivot
    // (1 aside, 5.5 up).
    expectNear(view->lookAt, CVector(11, 5.5f, 10), "the pivot");
    // The character stands at (10, 0, 10), so the pivot is (10 + 1, 0 + 5.5, 10). The camera keeps
    // x and y and stands 5 behind in z, at 10 - 5 = 5.
    expectNear(view->position, CVector(11, 5.5f, 5), "behind the pivot", 1e-3f);
    EXPECT_NEAR(view->zoom, CGameView::zoomForFov(sGVarStandard_FOVAngle), 1e-4f);
    // A character no local player drives leaves the camera alone.
    CCharacter other;
    other.viewWords[0] = 0;
    view->reset(&other);
    view->position = CVector(0, 0, 0);
    view->process(0.02f);
    expectNear(view->position, CVector(0, 0, 0), "not a local player's");
}

TEST_F(CameraModes, CutRequestsLastOneFrameAndTimedOnesUntilTheirTimeRunsOut)
{
    view->reset(dancer);
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Now);
    view->process(0.1f);
    EXPECT_EQ(view->cutRequest, CGameView::eCut_None);
    view->cutRequest = CGameView::eCut_Timed3;
    // The time left goes 0.25, 0.15, 0.05 and then below zero, so the request survives two frames
    // and is cleared in the third. An untimed request, as above, is gone after a single frame.
    view->transitionTimeLeft = 0.25f;
    view->process(0.1f);
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Timed3);
    view->process(0.1f);
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Timed3);
    view->process(0.1f);
    EXPECT_EQ(view->cutRequest, CGameView::eCut_None);
    view->resetCamera();
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Now);
}

TEST_F(CameraModes, AStreamedCinematicHoldsTheCameraUnlessAScriptOverridesIt)
{
    followDancer();
    // The hold is checked before the dance runs, so the state stays at its start although the
    // dancer is followed and the set-up is complete.
    view->cinematicCamera = true;
    view->position = CVector(9, 9, 9);
    view->process(0.1f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_Start) << "nothing happens";
    view->cinematicControlOverride = true;
    // With the override the same frame runs normally, and the dance camera moves from (9, 9, 9) to
    // its start point.
    view->process(0.1f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_WaitZoomOut);
    // Under the override a streamed placement is refused.
    view->applyStreamingCinemat(CVector(1, 1, 1), CEulerAngles(0, 0, 0));
    expectNear(view->position, CVector(0, 4, -20), "the dance camera's");
}

TEST_F(CameraModes, APathCameraFollowsThePathsTimeAndHoldsOrWrapsAtItsEnd)
{
    // The path is 2 seconds long. Starting at 1.5 and adding 1 gives 2.5, which is held at 2
    // without a loop and wraps to 2.5 - 2 = 0.5 with one. A start of -3 is raised to 0.
    const struct {
        int loop;
        float start, dt, time;
    } cases[] = {
        {0, 0.5f, 0.25f, 0.75f},  // along the path
        {0, 1.5f, 1.0f, 2.0f},    // held at the end
        {1, 1.5f, 1.0f, 0.5f},    // wrapped round
        {2, 1.0f, 1.5f, 0.5f},    // ping-pong paths wrap too
        {0, -3.0f, 0.0f, 0.0f},   // never before the start
    };
    for (const auto& c : cases) {
        CCameraPathActor* path = cameraPath({CVector(0, 0, 0), CVector(4, 0, 0), CVector(8, 0, 0)}, 36.0f, c.loop);
        view->reset(dancer);
        // The 5 passed as speed is deliberately not 1, so that ignoring it can be seen in the next
        // check.
        view->setCinematCamPathActor(path, 0.0f, c.start, 5.0f, true);
        EXPECT_EQ(view->pathSpeed, 1.0f) << "the speed asked for has no effect";
        EXPECT_TRUE(view->pathQuickLook);
        view->process(c.dt);
        EXPECT_NEAR(view->pathTime, c.time, 1e-4f) << c.loop << " " << c.start;
        CVector where;
        // The path is evaluated at the time the view reports, so a wrong time fails in the check
        // above and a wrong placement fails here.
        path->evalCamera(view->pathTime, &where, nullptr, nullptr);
        expectNear(view->position, where, "the path's camera");
        EXPECT_NEAR(view->zoom, 36.0f, 1e-3f);
        EXPECT_NEAR(view->focalLength, 36.0f, 1e-3f) << "the frame is drawn with the path's lens";
        EXPECT_EQ(view->vadiv.state, CGameView::eDance_Start) << "the dance camera waits";
        view->reset();
        delete path;
    }
}

TEST_F(CameraModes, AFixedCameraSitsOnThePathAndLooksAtItsTarget)
{
    CCameraPathActor* path = cameraPath({CVector(-1, 2, -10), CVector(1, 2, -10)}, 28.0f);
    CWayPoint* target = wayPoint("Target", CVector(0, 0, 0));
    // The bounds centre is set apart from the target's own position at the origin, so the test can
    // tell which of the two the camera looks at.
    asActorBase(target)->worldBoundsCenter = CVector(3, 2, 0);
    view->reset(dancer);
    // The half second is the length of the timed transition, not a start time: the path begins at
    // 0 and stands at 0.25 after the frame below.
    view->setCinematCamFixed(path, target, 0.5f);
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_Fixed);
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Timed3);
    EXPECT_EQ(view->transitionTimeLeft, 0.5f);
    EXPECT_EQ(view->pathTime, 0.0f);
    view->process(0.25f);
    CVector where;
    path->evalCamera(0.25f, &where, nullptr, nullptr);
    expectNear(view->position, where, "on the path");
    expectNear(view->lookAt, CVector(3, 2, 0), "the target's bounding sphere centre");
    const CEulerAngles facing = delta2Orient(CVector(3, 2, 0) - where);
    EXPECT_NEAR(view->orientation.heading, facing.heading, kTolerance);
    EXPECT_NEAR(view->orientation.pitch, facing.pitch, kTolerance);
    view->reset();
    delete path;
}

TEST_F(CameraModes, AnOrbitCirclesItsTargetAndEndsAfterItsTime)
{
    CWayPoint* target = wayPoint("Target", CVector(1, 0, 1));
    // The box reaches from 0 to 2 in y, which gives the target the height of 2 that the look-at
    // point is scaled by.
    asActorBase(target)->setBoundingBox(CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1)));
    view->reset(dancer);
    view->setCinematCamOrbit(nullptr, 5.0f, 1.0f, 0.5f, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_None) << "an orbit needs a target";
    // In order these are the radius, turns a second, the share of the target's height to look at,
    // the camera's height above that point, the start angle and the time limit.
    view->setCinematCamOrbit(target, 5.0f, 0.25f, 0.5f, 2.0f, 0.0f, 3.0f);
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_Orbit);
    // A quarter turn from angle 0 brings the camera to the +x side. From the look-at point (1, 0 +
    // 0.5 * 2, 1) it stands 5 along x and 2 up, at (6, 3, 1).
    view->process(1.0f);
    // A quarter turn a second from angle 0, looking at half the target's
    // height of 2.
    EXPECT_NEAR(view->orbitAngle, kHalfPi, 1e-4f);
    expectNear(view->lookAt, CVector(1, 1, 1), "raised by the target height");
    expectNear(view->position, CVector(6, 3, 1), "radius 5 round, 2 above");
    // Past half a turn the angle wraps into (-pi, pi].
    view->process(1.0f);
    // Exactly half a turn stays at +pi, since that end belongs to the range. The next quarter
    // gives 1.5 pi, which wraps to -pi / 2.
    EXPECT_NEAR(view->orbitAngle, kPi, 1e-4f);
    view->process(1.0f);
    // The angle still advances in the frame in which the time runs out; the mode ends within that
    // same frame.
    EXPECT_NEAR(view->orbitAngle, -kHalfPi, 1e-4f);
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_None) << "three seconds ran out";
    // Without a time limit it keeps turning.
    view->setCinematCamOrbit(target, 5.0f, 0.25f, 0.5f, 0.0f, 0.0f, -1.0f);
    // Forty seconds are ten full turns, far past the three second limit used before.
    for (int i = 0; i < 40; ++i)
        view->process(1.0f);
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_Orbit);
}

TEST_F(CameraModes, TheNormalModeGivesTheCameraBackWithACutOrATimedTransition)
{
    view->reset(dancer);
    view->setCinematCamPathActor(nullptr, 1.0f, 0.0f, 1.0f, false);
    // Target and zoom are given values that the hand-back must replace. Only the first case starts
    // from them; the later ones start from what the hand-back before them left.
    view->cameraTarget = start;
    view->zoom = 90.0f;
    // The camera is 3 away from the dancer at the origin. That is within the first case's limit of
    // 5 but beyond the second's 2, while the third is close enough and lacks only a transition
    // time.
    view->position = CVector(0, 0, -3);
    const struct {
        float distance, time;
        int cut;
        float left;
    } cases[] = {
        {5.0f, 2.0f, CGameView::eCut_None, 2.0f},  // close enough: a transition
        {2.0f, 2.0f, CGameView::eCut_Now, 0.0f},   // too far: a cut
        {5.0f, 0.0f, CGameView::eCut_Now, 0.0f},   // no time: a cut
    };
    for (const auto& c : cases) {
        view->setCinematCamNone(c.distance, c.time);
        EXPECT_EQ(view->cinematMode, CGameView::eCinemat_None);
        EXPECT_EQ(view->cameraTarget, nullptr);
        EXPECT_EQ(view->cutRequest, c.cut) << c.distance << " " << c.time;
        EXPECT_EQ(view->transitionTimeLeft, c.left);
        EXPECT_NEAR(view->zoom, CGameView::zoomForFov(44.0f), 1e-4f);
    }
}

TEST_F(CameraModes, TheSpecialViewModeStoresOneAsZero)
{
    // Each pair is the mode passed in and the mode stored; only 1 changes, the others are kept as
    // they are.
    const int modes[][2] = {{3, 3}, {1, 0}, {0, 0}, {2, 2}};
    for (const auto& m : modes) {
        view->setSpecialViewMode(m[0]);
        EXPECT_EQ(view->specialViewMode, m[1]) << m[0];
    }
}

// The wall push against a room with a wall at x = 5 facing -x.
class CameraWallPush : public CameraModes {
protected:
    void SetUp() override
    {
        CameraModes::SetUp();
        // The hooks are copied before the world services are installed, so that TearDown can put
        // back what was there for the tests that follow.
        savedHooks = gActorBspHooks;
        installWorldBspServices();
        installWorldCollisionServices();
        world_test::SRoomGeometry room;
        room.bounds = CBoundingBox3D(CVector(-40, -10, -40), CVector(40, 40, 40));
        room.parts.push_back(world_test::part(3));
        // The corners span a rectangle at x = 5, from 0 to 20 in y and -40 to 40 in z, split into
        // two triangles along the diagonal from a to c. Their winding makes (b - a) x (c - a)
        // point toward -x, the side the orbit's target is on; reversing it would turn the wall
        // round.
        const CVector a(5, 0, -40), b(5, 0, 40), c(5, 20, 40), d(5, 20, -40);
        room.triangles.push_back(world_test::triangle(a, b, c));
        room.triangles.push_back(world_test::triangle(a, c, d));
        HostVector<world_test::SRoomGeometry> rooms;
        rooms.push_back(room);
        world.reset(new world_test::CTestWorld(rooms));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the test world goes while its services are
        // still installed, then the old hooks return, then the camera rig is freed.
        world.reset();
        gActorBspHooks = savedHooks;
        CameraModes::TearDown();
    }
    std::unique_ptr<world_test::CTestWorld> world;
    SActorBspHooks savedHooks;
};

TEST_F(CameraWallPush, AnOrbitBeyondTheWallIsPulledInFrontOfIt)
{
    CWayPoint* target = wayPoint("Target", CVector(0, 5, 0));
    view->reset(dancer);
    // A start angle of a quarter turn puts the camera on the +x side, at the target's height of 5
    // and so well within the wall. With no turning speed and a frame of no length, only the wall
    // can change its place.
    view->setCinematCamOrbit(target, 10.0f, 0.0f, 0.0f, 0.0f, kHalfPi, -1.0f);
    // The orbit step is called directly, so the rest of the frame cannot alter the result.
    view->processCamCinematOrbit(0.0f);
    // The sphere of 0.35 touches the wall at x = 4.65 of the sweep's 10.
    const float f = (5.0f - 0.35f) / 10.0f;
    EXPECT_NEAR(view->position.x, 10.0f * f, 1e-3f);
    // The drawn position is held back by a further tenth of the sweep: 10 * (0.465 - 0.1) = 3.65,
    // one unit nearer the target than the camera position of 4.65.
    EXPECT_NEAR(view->renderPosition.x, 10.0f * (f - 0.1f), 1e-3f);
    EXPECT_NEAR(view->lookAtDistance, 10.0f * f, 1e-3f);
    // On the near side nothing is hit.
    view->setCinematCamOrbit(target, 3.0f, 0.0f, 0.0f, 0.0f, kHalfPi, -1.0f);
    view->processCamCinematOrbit(0.0f);
    EXPECT_NEAR(view->position.x, 3.0f, 1e-4f);
    // The stack pointer must be back at the base of the scratch memory, or each pushed frame would
    // use up a little more of it.
    EXPECT_EQ(gScratchMemory, gScratchMemoryStackPtr) << "the query's scratch memory is given back";
}

}  // namespace cameramodestest
