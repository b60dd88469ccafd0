// The AI controller's goals and commands: the standard list, choice by
// desirability, the command locks, clearing and resetting, the go-to-point
// goal's arrival and facing, the follow and patrol goals, and the frame
// step that runs the controller.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>

#include "engine/core/vartable.h"
#include "tests/game/actors/ai_fixture.h"

namespace {

class AiGoals : public AiWalkerTest {
protected:
    // An actor of the level at `at` with a name (deleted in TearDown).
    CActor* addMarker(const char* name, const CVector& at)
    {
        CActor* a = new CActor;
        std::snprintf(asActorBase(a)->name, CActorBase::kNameSize, "%s", name);
        asActorBase(a)->setPosEulerAngles(&at, nullptr);
        game->addActorToList(a);
        markers.push_back(a);
        return a;
    }
    void TearDown() override
    {
        for (CActor* a : markers) {
            game->removeActorFromList(a);
            delete a;
        }
        markers.clear();
        AiWorldTest::TearDown();
    }
    CFollowActorGoal* follow() { return static_cast<CFollowActorGoal*>(ai->findGoal(eGoalType_FollowActor)); }
    CGoToPointGoal* goToPoint() { return static_cast<CGoToPointGoal*>(ai->findGoal(eGoalType_GoToPoint)); }
    CPatrolGoal* patrol() { return static_cast<CPatrolGoal*>(ai->findGoal(eGoalType_Patrol)); }

    std::vector<CActor*> markers;
};

TEST_F(AiGoals, SetupListsTheFourGoalsByPriorityAndStartsIdle)
{
    const char* const names[] = {"Follow Actor", "Go To Point", "Patrol", "Idle"};
    const float priorities[] = {3.0f, 3.0f, 1.2f, 1.0f};
    ASSERT_EQ(4, ai->getGoalCount());
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(names[i], ai->getGoal(i)->getName());
        EXPECT_EQ(priorities[i], ai->getGoal(i)->getPriority());
    }
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    EXPECT_EQ(0, ai->getCommandLock());
    EXPECT_STREQ("CCharacter::setup", ai->getIdleReason());
    // A second set-up adds nothing.
    ai->setup();
    EXPECT_EQ(4, ai->getGoalCount());
    // Only the idle goal may converse; follow and patrol may glance about.
    EXPECT_TRUE(ai->findGoal(eGoalType_Idle)->allowedToConverse());
    EXPECT_FALSE(follow()->allowedToConverse());
    EXPECT_TRUE(follow()->allowedToAmbientLookAt());
    EXPECT_FALSE(goToPoint()->allowedToAmbientLookAt());
}

TEST_F(AiGoals, TheMostDesirableGoalRunsAndTiesKeepTheEarlierOne)
{
    CActor* leader = addMarker("leader", CVector(10, 0, 0));
    addMarker("post1", CVector(0, 0, 10));
    const struct {
        const char* what;
        bool follow, goTo, patrol;
        EGoalType expected;
    } rows[] = {
        {"nothing wanted: idle", false, false, false, eGoalType_Idle},
        {"a route: patrol beats idle", false, false, true, eGoalType_Patrol},
        {"a point: go to it", false, true, true, eGoalType_GoToPoint},
        {"follow and go-to-point both at 3.0: follow", true, true, true, eGoalType_FollowActor},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ai->slamToIdleGoal("test");
        follow()->actorToFollow = CEntityHandle<CActor>(r.follow ? leader : nullptr);
        goToPoint()->pending = r.goTo;
        patrol()->pointCount = 0;
        if (r.patrol) {
            ASSERT_TRUE(ai->setupPatrolRoute("post*"));
        }
        const int enteredBefore = counts(r.expected).enters;
        ai->processGoals(kAiFrame);
        EXPECT_TRUE(ai->isInGoal(r.expected));
        if (r.expected != eGoalType_Idle) {
            EXPECT_EQ(enteredBefore + 1, counts(r.expected).enters);
        }
        // The new goal first runs on the next frame.
        const int processedBefore = counts(r.expected).processed;
        ai->processGoals(kAiFrame);
        EXPECT_EQ(processedBefore + 1, counts(r.expected).processed);
    }
}

TEST_F(AiGoals, WithoutAnIdleGoalAndNothingWantedNoGoalRuns)
{
    // Drop the idle goal from the end of the list.
    ai->slamToIdleGoal("test");
    delete ai->goals[3];
    ai->goals.n(3);
    ai->currentGoal = -1;
    ai->processGoals(kAiFrame);
    EXPECT_EQ(-1, ai->getCurrentGoalIndex());
    EXPECT_EQ(0, counts(eGoalType_FollowActor).processed + counts(eGoalType_GoToPoint).processed +
                     counts(eGoalType_Patrol).processed);
}

TEST_F(AiGoals, AScriptCommandHoldsAgainstGameCommandsAndUnforcedClears)
{
    CActor* leader = addMarker("leader", CVector(10, 0, 0));
    CAiControllerBase::SCommand gameGoTo;
    gameGoTo.type = eGoalType_GoToPoint;
    gameGoTo.destination = CVector(5, 0, 5);
    ai->setCommand(gameGoTo);
    EXPECT_TRUE(ai->isInGoal(eGoalType_GoToPoint));
    EXPECT_EQ(1, ai->getCommandLock());

    CAiControllerBase::SCommand scriptFollow;
    scriptFollow.type = eGoalType_FollowActor;
    scriptFollow.fromScript = true;
    scriptFollow.actor = leader;
    scriptFollow.xOffset = 2.0f;
    scriptFollow.zOffset = -1.0f;
    scriptFollow.run = true;
    scriptFollow.posture = eCommandPostureCrouch;
    ai->setCommand(scriptFollow);
    EXPECT_TRUE(ai->isInGoal(eGoalType_FollowActor));
    EXPECT_EQ(2, ai->getCommandLock());
    EXPECT_EQ(leader, follow()->actorToFollow.ptr());
    EXPECT_EQ(2.0f, follow()->xOffset);
    EXPECT_EQ(-1.0f, follow()->zOffset);
    EXPECT_TRUE(follow()->run);
    EXPECT_EQ(eCommandPostureCrouch, follow()->posture);

    // A game command cannot displace it (its values still reach the goal).
    ai->setCommand(gameGoTo);
    EXPECT_TRUE(ai->isInGoal(eGoalType_FollowActor));
    EXPECT_EQ(2, ai->getCommandLock());
    // Nor does the lock give way to desirability.
    ai->processGoals(kAiFrame);
    EXPECT_TRUE(ai->isInGoal(eGoalType_FollowActor));
    // An unforced clear keeps it; a forced one goes back to idle.
    ai->clearCommand(false, "test");
    EXPECT_TRUE(ai->isInGoal(eGoalType_FollowActor));
    EXPECT_EQ(2, ai->getCommandLock());
    const int leavesBefore = counts(eGoalType_FollowActor).leaves;
    ai->clearCommand(true, "test");
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    EXPECT_EQ(0, ai->getCommandLock());
    EXPECT_EQ(leavesBefore + 1, counts(eGoalType_FollowActor).leaves);
    // Leaving forgot the actor: following is no longer wanted.
    EXPECT_EQ(0.0f, follow()->getDesirability());
}

TEST_F(AiGoals, ACommandForTheCurrentGoalReentersOnlyFromAScript)
{
    CAiControllerBase::SCommand command;
    command.type = eGoalType_GoToPoint;
    command.destination = CVector(5, 0, 5);
    ai->setCommand(command);
    const SAiGoalCounts before = counts(eGoalType_GoToPoint);
    // From the game: nothing changes.
    ai->setCommand(command);
    EXPECT_EQ(before.enters, counts(eGoalType_GoToPoint).enters);
    EXPECT_EQ(before.leaves, counts(eGoalType_GoToPoint).leaves);
    EXPECT_EQ(1, ai->getCommandLock());
    // From a script: left, entered again, lock 2.
    command.fromScript = true;
    ai->setCommand(command);
    EXPECT_EQ(before.enters + 1, counts(eGoalType_GoToPoint).enters);
    EXPECT_EQ(before.leaves + 1, counts(eGoalType_GoToPoint).leaves);
    EXPECT_EQ(2, ai->getCommandLock());
    // A command type with no goal in the list is ignored.
    ai->removeAllGoals();
    ai->setCommand(command);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
}

TEST_F(AiGoals, AScriptCommandThatReentersItsGoalKeepsTheActorItNames)
{
    CActor* first = addMarker("first", CVector(-6, 0, 8));
    CActor* second = addMarker("second", CVector(6, 0, 8));
    CAiControllerBase::SCommand command;
    command.fromScript = true;

    // Following one leader, a script tells the walker to follow another.
    command.type = eGoalType_FollowActor;
    command.actor = first;
    ai->setCommand(command);
    command.actor = second;
    ai->setCommand(command);
    EXPECT_TRUE(ai->isInGoal(eGoalType_FollowActor));
    EXPECT_EQ(second, follow()->actorToFollow.ptr());
    EXPECT_EQ(3.0f, follow()->getDesirability());
    runFrames(walker, 1);
    EXPECT_NEAR(6.0f, ai->destination.x, 1.5f);
    EXPECT_NEAR(8.0f, ai->destination.z, 1.5f);

    // Walking to one actor, a script sends the walker to another: the
    // arrival names the second.
    command = CAiControllerBase::SCommand();
    command.fromScript = true;
    command.type = eGoalType_GoToPoint;
    command.actor = first;
    ai->setCommand(command);
    command.actor = second;
    ai->setCommand(command);
    EXPECT_EQ(second, goToPoint()->destActor.ptr());
    aiWalkEnds().clear();
    runFrames(walker, 150);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_EQ("second", aiWalkEnds()[0].destination);
}

TEST_F(AiGoals, AnInvalidGoalTypeGivesNoGoalAndNamesTheType)
{
    for (int type : {-1, 4, 7}) {
        CAiControllerBase plain(walker);
        EXPECT_EQ(nullptr, plain.createNewGoal(EGoalType(type)));
        char expected[96];
        std::snprintf(expected, sizeof expected, "CAiControllerBase::createNewGoal - invalid goal type %d.", type);
        EXPECT_STREQ(expected, plain.getLastError());
    }
    std::unique_ptr<CAIGoal> idle(ai->createNewGoal(eGoalType_Idle));
    ASSERT_NE(nullptr, idle);
    EXPECT_EQ(eGoalType_Idle, idle->getType());
    EXPECT_EQ(walker, idle->owner);
    EXPECT_EQ(walker, idle->character);
}

TEST_F(AiGoals, RemovingAllGoalsLeavesALoneIdleGoalNotEntered)
{
    CAiControllerBase::SCommand command;
    command.type = eGoalType_GoToPoint;
    command.fromScript = true;
    ai->setCommand(command);
    const int idleEnters = counts(eGoalType_Idle).enters;
    const int goLeaves = counts(eGoalType_GoToPoint).leaves;
    ai->removeAllGoals();
    ASSERT_EQ(1, ai->getGoalCount());
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    EXPECT_EQ(idleEnters, counts(eGoalType_Idle).enters);
    EXPECT_EQ(goLeaves, counts(eGoalType_GoToPoint).leaves);
    EXPECT_EQ(2, ai->getCommandLock());
    EXPECT_FALSE(ai->setFollowActor(nullptr));
    EXPECT_FALSE(ai->setupPatrolRoute("post*"));
}

TEST_F(AiGoals, ArrivalWithoutADestinationActorPassesBogusAndEndsTheCommand)
{
    CActor* door = addMarker("door", CVector(0.5f, 0, 0));
    const struct {
        CActor* actor;
        const char* name;
    } rows[] = {{nullptr, "bogus"}, {door, "door"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        aiWalkEnds().clear();
        goTo(ai, CVector(0.5f, 0, 0), 1.0f, r.actor);
        EXPECT_EQ(3.0f, goToPoint()->getDesirability());
        runFrames(walker, 3);
        ASSERT_EQ(1u, aiWalkEnds().size());
        EXPECT_EQ(walker, aiWalkEnds()[0].who);
        EXPECT_EQ(r.name, aiWalkEnds()[0].destination);
        // Finished: lock 0, nothing pending, and idle takes over.
        EXPECT_EQ(0, ai->getCommandLock());
        EXPECT_EQ(0.0f, goToPoint()->getDesirability());
        EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    }
}

TEST_F(AiGoals, AFacingToleranceMakesTheArrivalWaitForTheHeading)
{
    CAiControllerBase::SCommand command;
    command.type = eGoalType_GoToPoint;
    command.fromScript = true;
    command.destination = CVector(0, 0, 0);
    command.orientation = CEulerAngles(0, 1.0f, 0);
    command.facingTol = 5.0f;  // degrees
    ai->setCommand(command);
    // At the point but facing 1 radian off: turns, by at most the frame's
    // budget, and does not finish.
    runFrames(walker, 1);
    EXPECT_TRUE(aiWalkEnds().empty());
    EXPECT_NEAR(kAiTurnRate * kAiFrame, asActorBase(walker)->orient.heading, 1e-4f);
    runFrames(walker, 30);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_NEAR(1.0f, asActorBase(walker)->orient.heading, 5.0f * 0.01745329f);

    // The script record's default (1e30 degrees) never waits for a heading.
    aiWalkEnds().clear();
    command.orientation = CEulerAngles(0, -2.0f, 0);
    command.facingTol = 1e30f;
    ai->setCommand(command);
    runFrames(walker, 1);
    EXPECT_EQ(1u, aiWalkEnds().size());
}

TEST_F(AiGoals, AWalkCommandBringsTheWalkerThereThroughItsOwnFrames)
{
    SScriptWalkInfo info;
    info.wDest = CVector(0, 0, 12);
    info.atDestTol = 1.0f;
    walker->setCommandGoToPoint(&info, eCommandPostureStand);
    EXPECT_EQ(2, ai->getCommandLock());
    // The record names no event function; the test's recorder listens.
    walker->walkEndEvent.setData(kWalkEndEvent);
    runFrames(walker, 90);
    EXPECT_NEAR(12.0f, asActorBase(walker)->pos.z, 1.05f);
    EXPECT_NEAR(0.0f, asActorBase(walker)->pos.x, 0.1f);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    // The walker's animation filter ran each frame the AI moved it.
    EXPECT_GT(walker->walkFilterCalls, 0);
}

TEST_F(AiGoals, TheAiRunsOnlyWhileItControlsTheCharacter)
{
    goTo(ai, CVector(0, 0, 12));
    const struct {
        const char* what;
        void (*give)(CAiWalker*);
        void (*take)(CAiWalker*);
        bool moves;
    } rows[] = {
        {"the AI steers", [](CAiWalker*) {}, [](CAiWalker*) {}, true},
        {"a player steers", [](CAiWalker* w) { w->setLocalPlayerIndex(0); },
         [](CAiWalker* w) { w->setLocalPlayerIndex(-1); }, true},
        {"a cinematic", [](CAiWalker* w) { w->beginCinematControl(); }, [](CAiWalker* w) { w->endCinematControl(); },
         false},
        {"suspended", [](CAiWalker* w) { w->ai()->suspended = 2; }, [](CAiWalker* w) { w->ai()->suspended = 0; },
         false},
        {"the stop-AI switch", [](CAiWalker*) { gGameBase->setCheat(kCheatStopAI, 1); },
         [](CAiWalker*) { gGameBase->setCheat(kCheatStopAI, 0); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.give(walker);
        const CVector before = asActorBase(walker)->pos;
        runFrames(walker, 5);
        // A player whose AI walks to a point leaves the walk to the AI.
        EXPECT_EQ(r.moves, asActorBase(walker)->pos != before);
        r.take(walker);
    }
}

TEST_F(AiGoals, ASuspensionOfOneEndsWithItsTimer)
{
    ai->suspended = 1;
    ai->suspensionTimer = 0.1f;
    ai->stuckTimer = 0.05f;
    ai->updateTimers(0.06f);
    EXPECT_EQ(1, ai->suspended);
    EXPECT_EQ(0.0f, ai->stuckTimer);
    ai->updateTimers(0.06f);
    EXPECT_EQ(0.0f, ai->suspensionTimer);
    EXPECT_EQ(0, ai->suspended);
    // Any other value stays until it is cleared.
    ai->suspended = 2;
    ai->updateTimers(1.0f);
    EXPECT_EQ(2, ai->suspended);
}

TEST_F(AiGoals, ScriptAiControlSkipsTheGoalsButNotTheNavigation)
{
    CActor* leader = addMarker("leader", CVector(10, 0, 0));
    ai->scriptAIControl = true;
    ai->setFollowActor(leader);
    // The idle goal switched navigation off; the script's own point is
    // walked on the navigation mesh.
    ai->navMode = eAiNavMode_NavMesh;
    ai->passNearPoint(CVector(0, 0, 10), 1.0f, false, "test");
    runFrames(walker, 10);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    EXPECT_GT(asActorBase(walker)->pos.z, 0.5f);
}

TEST_F(AiGoals, TheFollowGoalAimsAtTheOffsetInTheLeadersAxesOnTheMesh)
{
    CActor* leader = addMarker("leader", CVector(10, 0, 0));
    const CEulerAngles quarter(0, 1.5707964f, 0);  // the leader's +z is world +x
    asActorBase(leader)->setPosEulerAngles(nullptr, &quarter);
    CAiControllerBase::SCommand command;
    command.type = eGoalType_FollowActor;
    command.actor = leader;
    command.xOffset = 0.0f;
    command.zOffset = -4.0f;  // four feet behind it
    ai->setCommand(command);
    ai->processGoals(kAiFrame);
    EXPECT_NEAR(6.0f, ai->destination.x, 1e-3f);
    EXPECT_NEAR(0.0f, ai->destination.z, 1e-3f);
    EXPECT_EQ(1.0f, ai->atDestTol);
    // Not running: the walk bit is set.
    EXPECT_NE(0, walker->controlFlags & kCharacterControlDriven);

    // A point off the mesh is pulled onto it, the character's radius in.
    asActorBase(leader)->setPosEulerAngles(&(const CVector&)CVector(45, 0, 0), nullptr);
    ai->processGoals(kAiFrame);
    EXPECT_NEAR(40.0f - CFixtureCharacter::kRadius, ai->destination.x, 1e-3f);

    // A deleted leader is no longer followed.
    game->removeActorFromList(leader);
    delete leader;
    markers.erase(std::find(markers.begin(), markers.end(), leader));
    EXPECT_EQ(0.0f, follow()->getDesirability());
}

TEST_F(AiGoals, APatrolWalksItsPointsInNameOrderRoundAndRound)
{
    EXPECT_FALSE(ai->setupPatrolRoute("post*"));
    EXPECT_EQ(0.0f, patrol()->getDesirability());
    addMarker("post2", CVector(0, 0, 8));
    addMarker("post1", CVector(8, 0, 0));
    addMarker("gate", CVector(-8, 0, 0));
    ASSERT_TRUE(ai->setupPatrolRoute("POST*"));
    EXPECT_EQ(2, patrol()->pointCount);
    EXPECT_EQ(1.2f, patrol()->getDesirability());
    EXPECT_STREQ("post1", asActorBase(patrol()->points[0].ptr())->name);
    EXPECT_STREQ("post2", asActorBase(patrol()->points[1].ptr())->name);

    ai->processGoals(kAiFrame);  // enters the patrol
    ASSERT_TRUE(ai->isInGoal(eGoalType_Patrol));
    ai->processGoals(kAiFrame);
    EXPECT_EQ(CPatrolGoal::eStatus_EnRoute, patrol()->status);
    EXPECT_EQ(CVector(8, 0, 0), ai->destination);
    EXPECT_EQ(5.0f, ai->atDestTol);
    // On the way the point stays.
    ai->processGoals(kAiFrame);
    EXPECT_EQ(CVector(8, 0, 0), ai->destination);
    // Arrived: at the point, and with no wait on to the next one.
    ai->stop("test");
    ai->processGoals(kAiFrame);
    EXPECT_EQ(CPatrolGoal::eStatus_EnRoute, patrol()->status);
    EXPECT_EQ(CVector(0, 0, 8), ai->destination);
    // After the last point the route starts again.
    ai->stop("test");
    ai->processGoals(kAiFrame);
    EXPECT_EQ(CVector(8, 0, 0), ai->destination);
    // A waiting patroller stays at its point until the timer runs out.
    ai->stop("test");
    patrol()->status = CPatrolGoal::eStatus_AtPoint;
    patrol()->waitTimer = 0.5f;
    ai->processGoals(kAiFrame);
    EXPECT_EQ(CPatrolGoal::eStatus_AtPoint, patrol()->status);
    ai->updateTimers(0.5f);
    ai->processGoals(kAiFrame);
    EXPECT_EQ(CVector(0, 0, 8), ai->destination);
    // The patrol asks for walking, whatever happened.
    EXPECT_NE(0, walker->controlFlags & kCharacterControlDriven);
}

TEST_F(AiGoals, APatrolPointDeletedSinceTheRouteWasBuiltKeepsThePatrollerWhereItIs)
{
    CActor* post = addMarker("post1", CVector(8, 0, 0));
    ASSERT_TRUE(ai->setupPatrolRoute("post1"));
    game->removeActorFromList(post);
    delete post;
    markers.clear();
    asActorBase(walker)->pos = CVector(1, 0, 2);
    EXPECT_EQ(CVector(1, 0, 2), patrol()->getNextPointToWalkTo());
}

TEST_F(AiGoals, TheLookAtPointIsOnlyGivenWithAPriority)
{
    CVector out(1, 2, 3);
    EXPECT_FALSE(ai->getWLookAtPos(out));
    EXPECT_EQ(CVector(0, 0, 0), out);
    ai->lookAtPriority = 4;
    ai->lookAtPoint = CVector(4, 5, 6);
    EXPECT_TRUE(ai->getWLookAtPos(out));
    EXPECT_EQ(CVector(4, 5, 6), out);
    // Set-up clears it.
    ai->setup();
    EXPECT_FALSE(ai->getWLookAtPos(out));
}

TEST_F(AiGoals, TheDeveloperVariablesAndEnumerationsAreRegistered)
{
    insertBaseAIGVars();
    EXPECT_NE(nullptr, gGVars->findMember("Base AI", "Render NavMesh Path"));
    EXPECT_NE(nullptr, gGVars->findMember("Base AI", "Render Full Obstacle Avoidance"));
    AIGlobals::initClass();
    const struct {
        const char* key;
        int value;
    } values[] = {{"ECommandPosture eCommandPostureStand", 0}, {"ECommandPosture eCommandPostureCrouch", 1},
                  {"ECommandPosture eCommandPostureProne", 2}, {"EMood eMoodNormal", 0},
                  {"EMood eMoodAware", 1},                     {"EMood eMoodAggressive", 2}};
    for (const auto& v : values) {
        const VeskoExport* e = VeskoVirtualMachine::findExport(v.key);
        ASSERT_NE(nullptr, e) << v.key;
        EXPECT_EQ(v.value, e->value) << v.key;
    }
}

}  // namespace

namespace {

TEST_F(AiGoals, AWalkToAPointThatIsNoNumberLeavesTheWalkerWhereItIs)
{
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float value : bad) {
        SCOPED_TRACE(value);
        goTo(ai, CVector(value, 0, 4), 1.0f);
        runFrames(walker, 5);
        const CVector at = asActorBase(walker)->pos;
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
        EXPECT_LT(at.length(), 0.01f);
        ai->clearCommand(true, "test");
    }
}

}  // namespace

namespace {

TEST_F(AiGoals, AFollowerTurnsWalksUpBehindItsLeaderAndStops)
{
    // The leader stands to the walker's right (+x), facing +x; the walker
    // faces +z, so it must turn a quarter first.
    CActor* leader = addMarker("leader", CVector(12, 0, 0));
    const CEulerAngles east(0, 1.5707964f, 0);
    asActorBase(leader)->setPosEulerAngles(nullptr, &east);
    CAiControllerBase::SCommand command;
    command.type = eGoalType_FollowActor;
    command.actor = leader;
    command.zOffset = -3.0f;
    ai->setCommand(command);
    runFrames(walker, 1);
    // The first frame turns by the budget before it walks far.
    EXPECT_NEAR(kAiTurnRate * kAiFrame, asActorBase(walker)->orient.heading, 1e-4f);
    runFrames(walker, 120);
    EXPECT_NEAR(9.0f, asActorBase(walker)->pos.x, 1.05f);
    EXPECT_NEAR(0.0f, asActorBase(walker)->pos.z, 0.5f);
    const CVector stoppedAt = asActorBase(walker)->pos;
    runFrames(walker, 30);
    EXPECT_LT(distance(stoppedAt, asActorBase(walker)->pos), 0.01f);
    EXPECT_TRUE(ai->isInGoal(eGoalType_FollowActor));
}

}  // namespace

namespace {

// A walk-end handler that empties the walker's goal list (the script's
// clearAITaskList), as a level script may do on arrival.
void clearGoalsOnWalkEnd(void* frame)
{
    recordAiWalkEnd(frame);
    if (CCharacter* c = asCharacter(wordToPtr<CActor>(veskoFrameWord(frame, 0))))
        if (CAiControllerBase* controller = c->getAiController())
            controller->removeAllGoals();
}

TEST_F(AiGoals, AnArrivalHandlerThatClearsTheGoalsEndsTheWalkSafely)
{
    const char* const kClearingEvent = "void AiWalker_onWalkEndClearing(@CCharacter character, String destination)";
    char reason[kVeskoErrorBufferSize] = {};
    ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kClearingEvent,
                                                      int(ptrToWord(reinterpret_cast<void*>(&clearGoalsOnWalkEnd))),
                                                      reason))
        << reason;
    walker->walkEndEvent.setData(kClearingEvent);
    goTo(ai, CVector(0.5f, 0, 0), 1.0f);
    // The handler deletes the goal that is arriving, from inside its step.
    runFrames(walker, 3);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_EQ("bogus", aiWalkEnds()[0].destination);
    // A lone idle goal is left and takes over; the walker stays put.
    ASSERT_EQ(1, ai->getGoalCount());
    runFrames(walker, 3);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    EXPECT_EQ(1u, aiWalkEnds().size());
    EXPECT_LT(asActorBase(walker)->pos.length(), 0.6f);
}

// A walk-end handler that sends the walker on once more, on its first
// arrival: to the actor it names (moved on 6 feet first) or, without one, to
// a plain point 6 feet further on.
CActor* sChainActor = nullptr;
CVector sChainPoint;

void walkOnOnceOnWalkEnd(void* frame)
{
    recordAiWalkEnd(frame);
    if (aiWalkEnds().size() != 1)
        return;
    CCharacter* c = asCharacter(wordToPtr<CActor>(veskoFrameWord(frame, 0)));
    CAiControllerBase* controller = c ? c->getAiController() : nullptr;
    if (!controller)
        return;
    if (sChainActor) {
        const CVector on = asActorBase(sChainActor)->pos + CVector(0, 0, 6);
        asActorBase(sChainActor)->setPosEulerAngles(&on, nullptr);
    }
    CAiControllerBase::SCommand command;
    command.type = eGoalType_GoToPoint;
    command.fromScript = true;
    command.actor = sChainActor;
    command.destination = sChainPoint;
    command.atDestTol = 1.0f;
    controller->setCommand(command);
}

TEST_F(AiGoals, AnArrivalHandlerThatSendsTheWalkerOnKeepsTheNewWalkWhole)
{
    const char* const kChainEvent = "void AiWalker_onWalkEndChain(@CCharacter character, String destination)";
    char reason[kVeskoErrorBufferSize] = {};
    ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kChainEvent,
                                                      int(ptrToWord(reinterpret_cast<void*>(&walkOnOnceOnWalkEnd))),
                                                      reason))
        << reason;
    CActor* gate = addMarker("gate", CVector(0, 0, 4));
    const struct {
        CActor* actor;
        const char* name;
    } rows[] = {{gate, "gate"}, {nullptr, "bogus"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const CVector start(0, 0, 0);
        asActorBase(walker)->setPos(&start, nullptr);
        const CVector gateAt(0, 0, 4);
        asActorBase(gate)->setPosEulerAngles(&gateAt, nullptr);
        aiWalkEnds().clear();
        sChainActor = r.actor;
        sChainPoint = CVector(0, 0, 10);
        walker->walkEndEvent.setData(kChainEvent);
        goTo(ai, CVector(0, 0, 4), 1.0f, r.actor);
        int frames = 0;
        while (aiWalkEnds().empty() && frames++ < 120)
            runFrames(walker, 1);
        ASSERT_EQ(1u, aiWalkEnds().size());
        EXPECT_EQ(r.name, aiWalkEnds()[0].destination);
        // The handler's walk is under way: it holds its script lock and
        // the goal still wants to run it.
        EXPECT_TRUE(ai->isInGoal(eGoalType_GoToPoint));
        EXPECT_EQ(2, ai->getCommandLock());
        EXPECT_EQ(3.0f, goToPoint()->getDesirability());
        frames = 0;
        while (aiWalkEnds().size() < 2 && frames++ < 120)
            runFrames(walker, 1);
        ASSERT_EQ(2u, aiWalkEnds().size());
        // The second arrival names the same destination as the walk it ends.
        EXPECT_EQ(r.name, aiWalkEnds()[1].destination);
        EXPECT_NEAR(10.0f, asActorBase(walker)->pos.z, 1.05f);
        runFrames(walker, 2);
        EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
        EXPECT_EQ(0.0f, goToPoint()->getDesirability());
        EXPECT_EQ(2u, aiWalkEnds().size());
    }
    sChainActor = nullptr;
}

}  // namespace
