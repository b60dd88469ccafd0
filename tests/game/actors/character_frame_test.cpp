// The character's frame steps and movement control: the navigation
// animation of a control direction, who controls the character, turning,
// timers, spawning, following a camera path, the walk command, and the
// frame steps on a body in a small level.
#include "tests/game/actors/character_anim_fixture.h"
#include "tests/game/actors/character_fixture.h"

#include <cmath>

#include "engine/actors/camera_path_actor.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "game/actors/ai_controller.h"

namespace charframetest {

using namespace charanimfix;

// A plain character for the logic that needs no model and no body.
class CharacterControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        registerCharacterClasses();
        who = new CCharacter;
    }
    void TearDown() override
    {
        deleteActor(who);
        VeskoVirtualMachine::kill();
    }
    CCharacter* who = nullptr;
};

TEST_F(CharacterControl, ControlDirectionsMapToTheSetsNavigationAnimations)
{
    const float d = std::sqrt(0.5f);
    const struct {
        int set;
        CVector control;
        bool strafe;
        int expected;
    } cases[] = {
        // Eight directions.
        {3, CVector(1, 0, 0), true, 5},
        {3, CVector(0, 0, 1), true, 3},
        {3, CVector(-1, 0, 0), true, 9},
        {3, CVector(0, 0, -1), true, 7},
        {3, CVector(d, 0, d), true, 4},
        {3, CVector(-d, 0, d), true, 10},
        {3, CVector(-d, 0, -d), true, 8},
        {3, CVector(d, 0, -d), true, 6},
        {3, CVector(0, 0, 1), false, 3},
        {3, CVector(0, 0, -1), false, 7},
        // Almost purely sideways turns unless the character strafes.
        {3, CVector(1, 0, 0), false, 2},
        {3, CVector(-1, 0, 0), false, 1},
        {3, CVector(1, 0, 0.15f), false, 2},
        {0, CVector(-2, 0, 0.1f), false, 1},
        {3, CVector(0.05f, 0, 0.001f), false, 0},
        {3, CVector(1, 0, 0.25f), false, 5},
        // The other sets.
        {0, CVector(0, 0, -1), false, 3},
        {0, CVector(0.5f, 0, 0.5f), false, 3},
        {1, CVector(0, 0, -1), false, 7},
        {1, CVector(0.2f, 0, 1), false, 3},
        {2, CVector(1, 0, 0), true, 5},
        {2, CVector(-1, 0, 0.5f), false, 9},
        {2, CVector(0.3f, 0, -1), false, 7},
        {2, CVector(0.3f, 0, 1), false, 3},
        {2, CVector(d, 0, d), false, 5},
        {7, CVector(0, 0, 1), false, 0},
        {-1, CVector(0, 0, 1), false, 0},
    };
    for (const auto& c : cases) {
        who->controlFlags = c.strafe ? kCharacterControlStrafe : 0;
        EXPECT_EQ(c.expected, who->animationForControls(ENavigationAnimationSet(c.set), c.control))
            << "set " << c.set << " (" << c.control.x << ", " << c.control.z << ") strafe " << c.strafe;
    }
    // No control is no animation in every set, strafing or not.
    for (int set = 0; set < 4; ++set)
        for (int strafe : {0, kCharacterControlStrafe}) {
            who->controlFlags = strafe;
            EXPECT_EQ(0, who->animationForControls(ENavigationAnimationSet(set), CVector(0, 5, 0))) << set;
        }
    EXPECT_TRUE((who->controlFlags = kCharacterControlStrafe, who->shouldStrafe()));
    EXPECT_FALSE((who->controlFlags = kCharacterControlDriven, who->shouldStrafe()));
}

TEST_F(CharacterControl, AControlThatIsNotANumberGivesNoAnimation)
{
    // The eight-way index is computed from the control's angle; a NaN part
    // must not reach the table as a garbage index.
    const float nan = std::nanf("");
    const CVector controls[] = {CVector(nan, 0, 1), CVector(1, 0, nan), CVector(nan, 0, nan)};
    for (int set = 0; set < 4; ++set)
        for (int strafe : {0, kCharacterControlStrafe})
            for (const CVector& control : controls) {
                who->controlFlags = strafe;
                EXPECT_EQ(0, who->animationForControls(ENavigationAnimationSet(set), control))
                    << "set " << set << " strafe " << strafe << " (" << control.x << ", " << control.z << ")";
            }
}

TEST_F(CharacterControl, TheOverrideNamesWhoControlsInItsOrder)
{
    CCameraPathActor path;
    CCharacter leader;
    CAiControllerBase* ai = new CAiControllerBase(who);
    who->setAiController(ai);
    ai->setup();
    CAiControllerBase::SCommand goThere;
    goThere.type = eGoalType_GoToPoint;

    // Each row adds one source of control on top of the rows below it.
    const struct {
        const char* what;
        void (*give)(CCharacter*, CCameraPathActor*, CCharacter*, CAiControllerBase*);
        ECharacterControl expected;
    } rows[] = {
        {"nothing: the AI", [](CCharacter*, CCameraPathActor*, CCharacter*, CAiControllerBase*) {},
         eCharacterControl_AI},
        {"a local player", [](CCharacter* c, CCameraPathActor*, CCharacter*, CAiControllerBase*) { c->setLocalPlayerIndex(0); },
         eCharacterControl_Player},
        {"a sync master", [](CCharacter* c, CCameraPathActor*, CCharacter* l, CAiControllerBase*) { c->syncMaster = l; },
         eCharacterControl_SyncSlave},
        {"a camera path", [](CCharacter* c, CCameraPathActor* p, CCharacter*, CAiControllerBase*) {
             c->followedSpline = p;
             p->addFollower(c);
         },
         eCharacterControl_Spline},
        {"an action", [](CCharacter* c, CCameraPathActor*, CCharacter*, CAiControllerBase*) { c->commands[0].active = true; },
         eCharacterControl_Action},
        {"a cinematic", [](CCharacter* c, CCameraPathActor*, CCharacter*, CAiControllerBase*) { c->beginCinematControl(); },
         eCharacterControl_Cinematic},
    };
    for (const auto& r : rows) {
        r.give(who, &path, &leader, ai);
        EXPECT_EQ(r.expected, who->processControlOverride(1.0f / 30.0f)) << r.what;
    }
    who->endCinematControl();
    who->commands[0].active = false;
    // A path that let the character go no longer controls it.
    path.removeFollower(who);
    EXPECT_EQ(eCharacterControl_SyncSlave, who->processControlOverride(1.0f / 30.0f));
    EXPECT_EQ(nullptr, who->followedSpline);
    who->syncMaster = nullptr;
    // A player whose AI walks to a point leaves the control to the AI.
    ai->setCommand(goThere);
    EXPECT_EQ(eCharacterControl_AI, who->processControlOverride(1.0f / 30.0f));
    ai->slamToIdleGoal("test");
    EXPECT_EQ(eCharacterControl_Player, who->processControlOverride(1.0f / 30.0f));
}

TEST_F(CharacterControl, AnActionWalkingAPathDrivesTheCharacterWhileItLives)
{
    who->commands[0].active = true;
    const struct {
        int walkMode, dead;
        bool driven;
    } cases[] = {{eWalkMode_SplineWalk, 0, true}, {eWalkMode_SplineWalk, 1, false}, {eWalkMode_Spline, 0, false},
                 {eWalkMode_None, 0, false}};
    for (const auto& c : cases) {
        who->walkMode = c.walkMode;
        who->deadState = c.dead;
        who->controlFlags = 0;
        EXPECT_EQ(eCharacterControl_Action, who->processControlOverride(0.1f));
        EXPECT_EQ(c.driven, (who->controlFlags & kCharacterControlDriven) != 0) << c.walkMode << " " << c.dead;
    }
}

TEST_F(CharacterControl, TurningToFaceUsesTheBudgetOnce)
{
    who->pos = CVector(10, 0, 10);
    who->orient = CEulerAngles(0, 0, 0);
    who->rotation.identity();
    // No budget: no turn, not facing.
    EXPECT_FALSE(who->rotateToFace(CVector(10, 0, 20), 0.1f));
    EXPECT_EQ(0.0f, who->deltaHeading);

    // A point to the right (+x) is a quarter turn away.
    who->turnBudget = 0.5f;
    EXPECT_FALSE(who->rotateToFace(CVector(20, 0, 10), 0.1f));
    EXPECT_FLOAT_EQ(0.5f, std::fabs(who->deltaHeading));
    EXPECT_EQ(0.0f, who->turnBudget);
    // Without a body the heading takes the turn at once.
    const float turn = who->deltaHeading;
    who->applyDeltaHeading();
    EXPECT_FLOAT_EQ(turn, who->orient.heading);
    EXPECT_EQ(0.0f, who->deltaHeading);

    // Straight ahead within the tolerance faces it.
    who->setPosEulerAngles(nullptr, &kZeroEulerAngles);
    who->turnBudget = 1.0f;
    EXPECT_TRUE(who->rotateToFace(CVector(10.5f, 0, 30), 0.1f));
    EXPECT_FALSE((who->turnBudget = 1.0f, who->rotateToFace(CVector(10.5f, 0, 30), 0.01f)));

    // A rotating support's turn joins the frame's.
    who->setPosEulerAngles(nullptr, &kZeroEulerAngles);
    who->deltaHeading = 0.25f;
    who->pendingDeltaHeading = 0.5f;
    who->applyDeltaHeading();
    EXPECT_FLOAT_EQ(0.75f, who->orient.heading);
    EXPECT_EQ(0.0f, who->pendingDeltaHeading);
}

TEST_F(CharacterControl, TimersCountDownToTheirFloors)
{
    who->damageTaken = 40;
    who->damageMemoryTimer = 0.5f;
    who->timers[2] = 0.25f;
    who->voiceSituations[5].timer = 3;
    who->softBodyImpactCooldown = 0.1f;
    who->softBodyBlendTime = 0.2f;
    who->actionTimer = 0.5f;
    who->updateTimers(0.3f);
    EXPECT_FLOAT_EQ(0.2f, who->damageMemoryTimer);
    EXPECT_EQ(40, who->damageTaken);
    EXPECT_EQ(0.0f, who->timers[2]);
    EXPECT_FLOAT_EQ(2.7f, who->voiceSituations[5].timer);
    EXPECT_EQ(0.0f, who->softBodyImpactCooldown);
    EXPECT_EQ(0.0f, who->softBodyBlendTime);
    EXPECT_FLOAT_EQ(0.2f, who->actionTimer);
    who->updateTimers(0.3f);
    // Damage is forgotten when its memory runs out; the action timer runs
    // on below 0 down to -1, where it stops.
    EXPECT_EQ(0.0f, who->damageMemoryTimer);
    EXPECT_EQ(0.0f, who->damageTaken);
    EXPECT_FLOAT_EQ(-0.1f, who->actionTimer);
    who->updateTimers(5.0f);
    EXPECT_EQ(-1.0f, who->actionTimer);
    EXPECT_EQ(0.0f, who->voiceSituations[5].timer);
    // A timer at -1 is stopped and stays there.
    who->updateTimers(1.0f);
    EXPECT_EQ(-1.0f, who->actionTimer);
}

TEST_F(CharacterControl, TheWalkCommandGoesToTheAiController)
{
    CAiControllerBase* ai = new CAiControllerBase(who);
    who->setAiController(ai);
    ai->setup();
    who->setCommandGoToPoint(nullptr, 1);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    EXPECT_EQ(0, ai->getCommandLock());

    // Script words hold low addresses: the actor comes from the heap.
    CActor* target = new CActor;
    asActorBase(target)->pos = CVector(7, 0, 8);
    asActorBase(target)->orient = CEulerAngles(0, 0.25f, 0);
    SScriptWalkInfo info;
    info.setDestActor(target);
    info.wDest = CVector(1, 2, 3);
    info.orient = CEulerAngles(0, 1.5f, 0);
    info.atDestTol = 2.0f;
    info.runDistTol = 9.0f;
    info.facingTolInRadians = 0.3f;
    who->setCommandGoToPoint(&info, 2);
    // A script command: the go-to-point goal runs under lock 2, aimed at
    // the actor's place and heading as they are now.
    ASSERT_TRUE(ai->isInGoal(eGoalType_GoToPoint));
    EXPECT_EQ(2, ai->getCommandLock());
    const CGoToPointGoal* c = static_cast<const CGoToPointGoal*>(ai->getCurrentGoal());
    EXPECT_EQ(target, c->destActor.ptr());
    EXPECT_EQ(eCommandPostureProne, c->posture);
    EXPECT_EQ(2.0f, c->atDestTol);
    EXPECT_EQ(9.0f, c->runDistTol);
    EXPECT_FLOAT_EQ(0.3f * 0.01745329f, c->facingTol);
    EXPECT_EQ(CVector(7, 0, 8), c->destination);
    EXPECT_EQ(0.25f, c->orientation.heading);
    EXPECT_EQ(eGoalType_GoToPoint, ai->getGoalType());
    // The record queues nothing.
    EXPECT_FALSE(who->queueScriptWalkInfo(info, true));
    deleteActor(target);
}

TEST_F(CharacterControl, OnlyASpawnableCharacterThatIsNoHeroSpawns)
{
    const struct {
        int spawnType;
        bool hero, can;
    } cases[] = {{0, false, false}, {1, false, true}, {2, false, true}, {1, true, false}};
    for (const auto& c : cases) {
        who->spawnType = c.spawnType;
        if (c.hero) {
            gHeroList[0] = who;
            gHeroCount = 1;
        }
        EXPECT_EQ(c.can, who->canSpawn()) << c.spawnType << " " << c.hero;
        removeHero(who);
    }
}

// ---------------------------------------------------------------------------
// With a model

class CharacterFrameModel : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (CAnimTestCharacter* c : made)
            rig.release(c);
    }
    CAnimTestCharacter* make(const char* name)
    {
        made.push_back(rig.make(name));
        return made.back();
    }
    CCharacterAnimRig rig;
    std::vector<CAnimTestCharacter*> made;
};

TEST_F(CharacterFrameModel, AScriptAnimationControlsUntilChannelZeroPlaysAnother)
{
    CAnimTestCharacter* who = make("actor");
    who->setAnimation(kWalk, 0.0f, 0.0f, 0);
    who->scriptAnimation = kWalk;
    EXPECT_EQ(eCharacterControl_ScriptAnimation, who->processControlOverride(0.1f));
    // Another animation on channel 0 ends it without script control...
    who->setAnimation(kPose10, 0.0f, 0.0f, 0);
    EXPECT_EQ(eCharacterControl_AI, who->processControlOverride(0.1f));
    EXPECT_EQ(-1, who->scriptAnimation);
    // ...and with it the script animation follows channel 0.
    who->scriptAnimation = kWalk;
    who->scriptAnimationControl = 1;
    EXPECT_EQ(eCharacterControl_ScriptAnimation, who->processControlOverride(0.1f));
    EXPECT_EQ(kPose10, who->scriptAnimation);
}

TEST_F(CharacterFrameModel, TheAutonomyStepAdvancesAndClearsTheFramesRecords)
{
    CAnimTestCharacter* who = make("walker");
    who->setAnimation(kWalk, 0.0f, 0.0f, 0);
    who->animSpeed = 1.0f;
    who->controlFlags = kCharacterControlStrafe | kCharacterControlDriven;
    who->animDisplacement = CVector(1, 2, 3);
    who->softBodyImpactPending = true;
    const float dt = 3.0f / 30.0f;
    who->processAutonomy(dt);
    EXPECT_EQ(0, who->controlFlags);
    EXPECT_EQ(CVector(0, 0, 0), who->animDisplacement);
    EXPECT_FALSE(who->softBodyImpactPending);
    // The cooldown starts at 0.25 s and the same step's timers take dt.
    EXPECT_FLOAT_EQ(0.25f - dt, who->softBodyImpactCooldown);
    EXPECT_NEAR(3.0f, who->getModelInstance()->channels[0].frame, 1e-3f);
    // The walk moves its root 1 foot per frame: the step gathered it.
    EXPECT_NEAR(3.0f, who->getModelInstance()->getMovement().z, 1e-3f);
    who->processAutonomy(dt);
    EXPECT_NEAR(3.0f, who->getModelInstance()->getMovement().z, 1e-3f);
}

TEST_F(CharacterFrameModel, SpawningStartsANewLifeOnAnimationOne)
{
    CAnimTestCharacter* who = make("spawned");
    who->setAnimation(kPose20, 5.0f, 0.0f, 0);
    who->deadState = 1;
    who->deathEvent.setData("void onDeath(@CCharacter character)");
    who->capsuleRadius = 1.0f;
    who->capsuleHeight = 6.0f;
    who->spawn(CVector(5, 0, 5), CEulerAngles(0, 1, 0));
    EXPECT_TRUE(who->spawned);
    EXPECT_EQ(1, who->spawnType);
    EXPECT_EQ(1.0f, who->animSpeed);
    EXPECT_EQ(0, who->deadState);
    EXPECT_STREQ("", who->deathEvent.getCallText());
    EXPECT_EQ(kWalk, who->getModelInstance()->channels[0].animation);
    EXPECT_FALSE(who->characterCollisionDisabled);
    // The caller places the character.
    EXPECT_EQ(CVector(0, 0, 0), who->pos);
}

// ---------------------------------------------------------------------------
// On a body in a level

class CharacterFrameWorld : public CharacterWorldTest {};

TEST_F(CharacterFrameWorld, SlavesAndAttachedCharactersDoNotMoveThemselves)
{
    loadLevel(character_world::bottomless());
    CFixtureCharacter* faller = makeCharacter(CVector(0, 0, 0));
    CFixtureCharacter* slave = makeCharacter(CVector(10, 0, 0));
    CFixtureCharacter* rider = makeCharacter(CVector(-10, 0, 0));
    ASSERT_TRUE(faller && slave && rider);
    slave->syncMaster = faller;
    CActor carrier;
    asActorBase(rider)->attachParent = &carrier;
    for (int i = 0; i < 10; ++i)
        for (CFixtureCharacter* c : {faller, slave, rider}) {
            c->processAutonomy(1.0f / 30.0f);
            c->process(1.0f / 30.0f);
        }
    EXPECT_LT(faller->pos.y, -0.1f);
    EXPECT_EQ(0.0f, slave->pos.y);
    EXPECT_EQ(0.0f, rider->pos.y);
    slave->syncMaster = nullptr;
    asActorBase(rider)->attachParent = nullptr;
}

TEST_F(CharacterFrameWorld, UnspawningDisablesTheCharacterThroughTheGame)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* who = makeCharacter(CVector(0, 0, 0));
    ASSERT_TRUE(who);
    ASSERT_TRUE(asActorBase(who)->isEnabled());
    who->unspawn();
    EXPECT_FALSE(asActorBase(who)->isEnabled());
    // A disabled character keeps its geoms out of the world.
    EXPECT_FALSE(who->shouldGeomsBeEnabled());
}

TEST_F(CharacterFrameWorld, TheHeadingTurnsThroughTheAngularMotorOnABody)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* who = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_TRUE(who && who->angularMotor);
    who->deltaHeading = 0.4f;
    who->pendingDeltaHeading = 0.1f;
    who->applyDeltaHeading();
    const float expected = gPhysics->getImpulseScalar2() * 0.5f;
    EXPECT_FLOAT_EQ(expected, JointGetAMotorParam(who->angularMotor, eJointParam_Velocity));
    EXPECT_EQ(0.0f, JointGetAMotorParam(who->angularMotor, eJointParam_Group1 | eJointParam_Velocity));
    EXPECT_EQ(10000.0f, JointGetAMotorParam(who->angularMotor, eJointParam_MaxForce));
    EXPECT_EQ(0.0f, JointGetAMotorParam(who->angularMotor, eJointParam_Group2 | eJointParam_MaxForce));
    EXPECT_EQ(0.0f, who->deltaHeading);
    EXPECT_EQ(0.0f, who->pendingDeltaHeading);
    // The heading itself waits for the physics step.
    EXPECT_EQ(0.0f, who->orient.heading);
    // In the kinematic mode it turns at once.
    who->setPhysicsMode(CCharacter::ePhysicsMode_Kinematic);
    who->deltaHeading = 0.3f;
    who->applyDeltaHeading();
    EXPECT_FLOAT_EQ(0.3f, who->orient.heading);
}

TEST_F(CharacterFrameWorld, APathRecordWarpsToThePathsStartAtASpeedWithinItsRange)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* who = makeCharacter(CVector(0, 0, 0));
    ASSERT_TRUE(who);
    CCameraPathActor* path = new CCameraPathActor;
    path->setKeyCount(2);
    path->getKey(0)->position = CVector(5, 0, 7);
    path->getKey(1)->position = CVector(15, 0, 7);
    path->setupPath();

    const struct {
        float tolerance;
        bool walk;
        float speed;
        int mode;
    } cases[] = {{0.1f, true, 0.5f, eWalkMode_SplineWalk},
                 {9.0f, false, 5.0f, eWalkMode_Spline},
                 {2.0f, true, 2.0f, eWalkMode_SplineWalk},
                 {NAN, false, 0.5f, eWalkMode_Spline}};
    for (const auto& c : cases) {
        SScriptWalkInfo info;
        info.setDestActor(path);
        info.atDestTol = c.tolerance;
        info.eventFunction = 77;
        who->warpTo(CVector(0, 0, 0), asActorBase(who)->rotation);
        ASSERT_TRUE(who->setFollowSplineInfo(info, c.walk)) << c.tolerance;
        EXPECT_EQ(c.speed, who->splineSpeed) << c.tolerance;
        EXPECT_EQ(c.mode, who->walkMode);
        EXPECT_EQ(77, who->splineEndEvent);
        EXPECT_EQ(path, who->followedSpline);
        EXPECT_NEAR(5.0f, who->pos.x, 1e-4f);
        EXPECT_NEAR(7.0f, who->pos.z, 1e-4f);
        EXPECT_EQ(eCharacterControl_Spline, who->processControlOverride(0.1f));
        // The path carries it at that speed.
        EXPECT_TRUE(path->hasFollower(asActor(who)));
        EXPECT_EQ(c.speed, path->getFollowerSpeed(asActor(who)));
    }
    // A destination that is no camera path is refused; nothing changes.
    CActor* notAPath = new CActor;
    SScriptWalkInfo wrong;
    wrong.setDestActor(notAPath);
    EXPECT_FALSE(who->setFollowSplineInfo(wrong, true));
    EXPECT_EQ(path, who->followedSpline);
    deleteActor(notAPath);
    // No destination: no path at all.
    SScriptWalkInfo none;
    EXPECT_TRUE(who->setFollowSplineInfo(none, true));
    EXPECT_EQ(nullptr, who->followedSpline);
    EXPECT_EQ(eWalkMode_NoPath, who->walkMode);
    EXPECT_FALSE(path->hasFollower(asActor(who)));

    // A path that goes away while followed leaves the character to the AI.
    SScriptWalkInfo again;
    again.setDestActor(path);
    ASSERT_TRUE(who->setFollowSplineInfo(again, true));
    deleteActor(path);
    EXPECT_EQ(eCharacterControl_AI, who->processControlOverride(0.1f));
    EXPECT_EQ(nullptr, who->followedSpline);
    EXPECT_TRUE(who->setFollowSplineInfo(none, false));
    destroyCharacter(who);
}

TEST_F(CharacterFrameWorld, ThePresentationStepsTakeTheBoxAndTheViewsCamera)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* who = makeCharacter(CVector(0, 0, 0));
    ASSERT_TRUE(who);
    installGameCinematicServices();
    installCharacterViewServices();
    who->talkTime = 0.5f;
    who->processPresentationPostPose(0.2f);
    EXPECT_FLOAT_EQ(0.3f, who->talkTime);
    EXPECT_EQ(CVector(-1, 0, -1), asActorBase(who)->getBoundingBox().min);
    EXPECT_EQ(CVector(1, 6, 1), asActorBase(who)->getBoundingBox().max);
    who->processPresentationPostPose(1.0f);
    EXPECT_EQ(0.0f, who->talkTime);

    // Without a following view the view record stays.
    who->processViewDependent(0.1f);
    EXPECT_EQ(CVector(0, 0, 1), who->viewDirection);
    // A view looking down 0.5 rad with a heading of 1 rad.
    CGameView view;
    view.position = CVector(4, 5, 6);
    view.orientation = CEulerAngles(0.5f, 1.0f, 0.0f);
    who->gameView = &view;
    who->processViewDependent(0.1f);
    EXPECT_EQ(CVector(4, 5, 6), who->viewPosition);
    EXPECT_NEAR(std::sin(1.0f) * std::cos(0.5f), who->viewDirection.x, 1e-6f);
    EXPECT_NEAR(-std::sin(0.5f), who->viewDirection.y, 1e-6f);
    EXPECT_NEAR(std::cos(1.0f) * std::cos(0.5f), who->viewDirection.z, 1e-6f);
    who->gameView = nullptr;
}

}  // namespace charframetest
