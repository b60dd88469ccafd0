// The AI with the values a running level meets now and then: destinations
// that are not numbers, far off the level, at the walker's feet or out of
// reach; paths of no or one point, with repeated points or a corner at the
// end; turn budgets and root-motion steps of zero, below zero, not numbers
// or endless; a walker put somewhere far every frame; goals reset or
// cleared while they run, more goals than the list holds, a followed
// character deleted; frame steps of zero and huge ones; a flier whose
// destination lies straight above or below, or is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/math/random.h"
#include "game/actors/flight_controller.h"
#include "tests/game/actors/ai_fixture.h"

namespace ai_extremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const CEulerAngles& a)
{
    return std::isfinite(a.pitch) && std::isfinite(a.heading) && std::isfinite(a.bank);
}

class AiExtremes : public AiWalkerTest {
protected:
    CVector pos() const { return asActorBase(walker)->pos; }
    // Back at the origin facing +z, standing.
    void reset()
    {
        CMatrix facingZ;
        facingZ.identity();
        walker->warpTo(CVector(0, 0, 0), facingZ);
        ai->clearCommand(true, "test");
        runFrames(walker, 1);
    }
    CEulerAngles orient() const { return asActorBase(walker)->orient; }
    // What others read of the walker stays a number.
    void expectWalkerSound(const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(finite(pos())) << pos().x << " " << pos().y << " " << pos().z;
        EXPECT_TRUE(finite(orient())) << orient().heading;
        EXPECT_TRUE(finite(walker->velocity));
        EXPECT_TRUE(finite(walker->animDisplacement));
        EXPECT_TRUE(std::isfinite(walker->deltaHeading));
        EXPECT_TRUE(finite(asActorBase(walker)->rotation.xformB2I(CVector(0, 0, 1))));
    }
};

// A walk to a place that is not a number, or far beyond the level, in each
// navigation mode: the walker stays a number; to a place that is not a
// number it neither turns nor walks, and the walk never ends.
TEST_F(AiExtremes, AWalkToAPlaceThatIsNoNumberOrFarBeyondTheLevel)
{
    const struct {
        const char* what;
        CVector where;
    } places[] = {
        {"x not a number", CVector(kNaN, 0, 4)},
        {"z not a number", CVector(4, 0, kNaN)},
        {"y not a number", CVector(4, kNaN, 4)},
        {"endless", CVector(kInf, 0, -kInf)},
        {"far beyond the level", CVector(3e38f, 0, 3e38f)},
    };
    const int modes[] = {eAiNavMode_NavMesh, eAiNavMode_Straight};
    for (int mode : modes)
        for (const auto& p : places) {
            SCOPED_TRACE(testing::Message() << p.what << ", navigation mode " << mode);
            const CVector start = pos();
            aiWalkEnds().clear();
            goTo(ai, p.where, 1.0f);
            ai->navMode = mode;
            runFrames(walker, 10);
            expectWalkerSound(p.what);
            // A place that is a number is turned to (and in the straight
            // mode walked to); one that is not is neither, and the walk to it
            // never ends.
            if (!finite(p.where)) {
                EXPECT_LT(distance(start, pos()), 0.01f);
                EXPECT_EQ(0.0f, orient().heading);
                EXPECT_TRUE(aiWalkEnds().empty());
                EXPECT_TRUE(ai->isInGoal(eGoalType_GoToPoint));
            }
            reset();
        }
}

// A walk to the walker's own feet ends at once, with one walk-end call,
// and the walker does not stir.
TEST_F(AiExtremes, AWalkToTheWalkersOwnFeetEndsAtOnce)
{
    const int modes[] = {eAiNavMode_NavMesh, eAiNavMode_Straight};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        aiWalkEnds().clear();
        goTo(ai, pos(), 1.0f);
        ai->navMode = mode;
        runFrames(walker, 5);
        EXPECT_EQ(1u, aiWalkEnds().size());
        EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
        EXPECT_LT(pos().length(), 1e-4f);
        EXPECT_EQ(0.0f, orient().heading);
        reset();
    }
}

// Paths of no point, one point, repeated points: the start is not smoothed
// into something else, and nothing is read past the count.
TEST_F(AiExtremes, ShortOrRepeatedPathsAreLeftAsTheyAre)
{
    const CVector a(0, 0, 0), b(0, 0, 5);
    const struct {
        const char* what;
        std::vector<CVector> in;
    } rows[] = {
        {"no point", {}},
        {"one point", {a}},
        {"one point twice", {a, a}},
        {"the start four times", {a, a, a, a}},
        {"a repeated end", {a, b, b, b}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SNavMeshPathQuery q;
        for (CVector& p : q.path)
            p = CVector(kNaN, kNaN, kNaN);
        q.numPathPoints = int(r.in.size());
        for (size_t i = 0; i < r.in.size(); ++i)
            q.path[i] = r.in[i];
        ai->smoothPathStart(q);
        ASSERT_EQ(int(r.in.size()), q.numPathPoints);
        for (size_t i = 0; i < r.in.size(); ++i)
            EXPECT_EQ(r.in[i], q.path[i]) << i;
    }
}

// The mesh's own corner as the destination: the path's last corner is the
// destination, and the walker gets there and stops.
TEST_F(AiExtremes, AWalkToACornerOfTheMeshEndsThere)
{
    const CVector corner(39.0f, 0, 39.0f);
    goTo(ai, corner, 1.0f);
    int frames = 0;
    while (aiWalkEnds().empty() && frames++ < 600)
        runFrames(walker, 1);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_LE(distance(pos(), corner), 1.05f);
    runFrames(walker, 30);
    EXPECT_LE(distance(pos(), corner), 1.05f);
    expectWalkerSound("at the corner");
}

// The steering point turned into movement with turn budgets and root-motion
// steps that are zero, below zero, not numbers or endless: no number that
// is not one reaches the heading or the displacement, and the walker never
// steps past the point.
TEST_F(AiExtremes, TurnBudgetsAndStepsOfAnyValueGiveMovementThatIsANumber)
{
    const float budgets[] = {0.0f, -1.0f, kNaN, kInf, 1e30f, 0.5f};
    const float steps[] = {0.0f, -0.2f, kNaN, kInf, 1e30f, 0.2f};
    const CVector points[] = {CVector(3, 0, 4), CVector(0, 0, -4), CVector(kNaN, 0, 4), CVector(3e38f, 0, 3e38f),
                              CVector(-3e38f, 0, 3e38f)};
    for (const CVector& point : points)
        for (float budget : budgets)
            for (float step : steps)
                for (bool strafe : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "point " << point.x << ", " << point.z << " budget " << budget
                                                    << " step " << step << " strafe " << strafe);
                    walker->deltaHeading = 0.0f;
                    walker->movementRequest = CVector(0, 0, 0);
                    walker->animDisplacement = CVector(0, 0, 0);
                    walker->turnBudget = budget;
                    ai->intermediatePoint = point;
                    walker->getModelInstance()->movement = CVector(0, 0, step);
                    ai->computeMovementFromPathFind(kAiFrame, strafe);
                    EXPECT_TRUE(std::isfinite(walker->deltaHeading));
                    EXPECT_TRUE(finite(walker->movementRequest));
                    EXPECT_TRUE(finite(walker->animDisplacement));
                    if (finite(point)) {
                        EXPECT_LE(walker->animDisplacement.length(), distance(point, pos()) * 1.0001f);
                    }
                }
}

// A go-to-point arrival that waits for a heading, with turn budgets and
// facing tolerances of any value: the heading stays a number, and an exact
// facing (no tolerance) is reached and ends the walk.
TEST_F(AiExtremes, TheArrivalHeadingWithAnyBudgetOrToleranceStaysANumber)
{
    const struct {
        const char* what;
        float facingDegrees;
        bool ends;
    } rows[] = {
        {"exact", 0.0f, true},
        {"not a number", kNaN, true},
        {"endless", kInf, true},
        {"a few degrees", 5.0f, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        aiWalkEnds().clear();
        CAiControllerBase::SCommand command;
        command.type = eGoalType_GoToPoint;
        command.fromScript = true;
        command.destination = pos();
        command.orientation = CEulerAngles(0, 2.0f, 0);
        command.facingTol = r.facingDegrees;
        ai->setCommand(command);
        runFrames(walker, 60);
        expectWalkerSound(r.what);
        EXPECT_EQ(r.ends ? 1u : 0u, aiWalkEnds().size());
        reset();
    }
    // Budgets set straight on the goal's step.
    CGoToPointGoal* go = static_cast<CGoToPointGoal*>(ai->findGoal(eGoalType_GoToPoint));
    for (float budget : {-1.0f, kNaN, kInf, 1e30f}) {
        SCOPED_TRACE(budget);
        CAiControllerBase::SCommand command;
        command.type = eGoalType_GoToPoint;
        command.fromScript = true;
        command.destination = pos();
        command.orientation = CEulerAngles(0, 2.0f, 0);
        command.facingTol = 1.0f;
        ai->setCommand(command);
        ai->navState = eAiNav_Complete;
        walker->turnBudget = budget;
        walker->deltaHeading = 0.0f;
        walker->movementRequest = CVector(0, 0, 0);
        go->process(kAiFrame);
        EXPECT_TRUE(std::isfinite(walker->deltaHeading));
        EXPECT_TRUE(finite(walker->movementRequest));
        reset();
    }
}

// Put somewhere far (to the level's limits, high above it, back) every
// frame while it walks, with each obstacle-avoidance mode: no number that
// is not one, and once left alone the walker still gets to its destination.
TEST_F(AiExtremes, AWalkerPutFarAwayEveryFrameRecoversItsWalk)
{
    // Within the level's coordinate range: a place beyond it is refused by
    // the actor base (the actor drops below the level).
    const CVector far[] = {CVector(32000, 0, -32000), CVector(0, 5000, 0), CVector(10, 0, 10),
                           CVector(-32000, -900, 32000)};
    const int avoidance[] = {eAiAvoid_None, eAiAvoid_Global, eAiAvoid_Separation, eAiAvoid_SimpleProbe,
                             eAiAvoid_Grid};
    CMatrix facingZ;
    facingZ.identity();
    for (int mode : avoidance) {
        SCOPED_TRACE(mode);
        aiWalkEnds().clear();
        ASSERT_TRUE(walker->isEnabled());
        ai->avoidanceMode = mode;
        const CVector target(12, 0, 12);
        goTo(ai, target, 1.0f);
        for (int i = 0; i < 20; ++i) {
            walker->warpTo(far[i % 4], facingZ);
            runFrames(walker, 1);
            expectWalkerSound("put far");
        }
        walker->warpTo(CVector(0, 0, 0), facingZ);
        int frames = 0;
        while (aiWalkEnds().empty() && frames++ < 300)
            runFrames(walker, 1);
        EXPECT_EQ(1u, aiWalkEnds().size());
        EXPECT_LE(distance(pos(), target), 1.5f);
        reset();
    }
}

// Goals reset, cleared or set up again while a walk runs, many times over:
// the list never grows past the four goals, exactly one is current, and
// the walker stands once it is idle.
TEST_F(AiExtremes, GoalsClearedOrResetMidWalkLeaveASoundList)
{
    const struct {
        const char* what;
        void (*act)(CAiControllerBase*);
        bool stands;
    } rows[] = {
        {"cleared", [](CAiControllerBase* c) { c->clearCommand(true, "test"); }, true},
        {"slammed to idle", [](CAiControllerBase* c) { c->slamToIdleGoal("test"); }, true},
        {"set up again", [](CAiControllerBase* c) { c->setup(); }, false},
        {"all removed", [](CAiControllerBase* c) { c->removeAllGoals(); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (int round = 0; round < 50; ++round) {
            ai->setup();
            ASSERT_EQ(4, ai->getGoalCount());
            goTo(ai, CVector(0, 0, 20), 1.0f);
            runFrames(walker, 3);
            r.act(ai);
            ASSERT_LE(ai->getGoalCount(), 4);
            ASSERT_NE(nullptr, ai->getCurrentGoal());
            runFrames(walker, 2);
        }
        if (r.stands) {
            const CVector at = pos();
            runFrames(walker, 10);
            EXPECT_LT(distance(at, pos()), 1e-3f);
        }
        expectWalkerSound(r.what);
        ai->setup();
        reset();
    }
}

// A followed character that the walker overlaps (and so passes through),
// near it on the obstacle grid, is deleted mid-walk: nothing reads it
// again, and the walker stands once its goal has no one to follow.
TEST_F(AiExtremes, AFollowedCharacterNearByDeletedMidWalk)
{
    CFixtureCharacter* leader = makeCharacter(CVector(0, 0, 2.5f));
    ASSERT_NE(nullptr, leader);
    ai->avoidanceMode = eAiAvoid_Grid;
    walker->disableCharacterCollision(true);
    walker->disableCharacterCollision(false);
    CAiControllerBase::SCommand command;
    command.type = eGoalType_FollowActor;
    command.actor = leader;
    command.zOffset = 6.0f;
    ai->setCommand(command);
    runFrames(walker, 15);
    destroyCharacter(leader);
    for (int i = 0; i < 30; ++i) {
        runFrames(walker, 1);
        expectWalkerSound("after the delete");
    }
    EXPECT_EQ(nullptr, ai->blockingActor.ptr());
    EXPECT_EQ(0.0f, ai->findGoal(eGoalType_FollowActor)->getDesirability());
    const CVector at = pos();
    runFrames(walker, 10);
    EXPECT_LT(distance(at, pos()), 1e-3f);
}

// A controller that would hold more goals than its list allows stops the
// program with the array's fatal report.
class CAiOverfullController : public CAiControllerBase {
public:
    using CAiControllerBase::CAiControllerBase;
    void overfill()
    {
        for (int i = 0; i <= kAiMaxGoals; ++i)
            insertGoal(createNewGoal(eGoalType_Idle));
    }
};

TEST(AiExtremesDeath, MoreGoalsThanTheListHoldsIsFatal)
{
    EXPECT_DEATH(
        {
            CAiOverfullController c(nullptr);
            c.overfill();
        },
        "Attempt to grow array beyond max allowed allocation size of 8");
}

// Frame steps of zero move nothing; a huge step never carries the walker
// past its destination; then it arrives as usual.
TEST_F(AiExtremes, FrameStepsOfZeroAndHugeOnes)
{
    const CVector target(0, 0, 10);
    goTo(ai, target, 1.0f);
    runFrames(walker, 5);
    const CVector at = pos();
    runFrames(walker, 10, 0.0f);
    EXPECT_EQ(at, pos());
    expectWalkerSound("zero");
    const float huge[] = {1e6f, 1e30f, kInf};
    for (float dt : huge) {
        SCOPED_TRACE(dt);
        runFrames(walker, 1, dt);
        expectWalkerSound("huge");
        EXPECT_LE(pos().z, target.z + 1.0f);
    }
    int frames = 0;
    while (aiWalkEnds().empty() && frames++ < 120)
        runFrames(walker, 1);
    EXPECT_EQ(1u, aiWalkEnds().size());
    EXPECT_LE(distance(pos(), target), 1.05f);
}

// A flier sent straight up or down, to its own place, or to a place that
// is not a number or too far for a float distance: it stays a number, and
// reaches the places it can.
TEST_F(AiExtremes, AFlierSentStraightUpDownOrNowhere)
{
    ai->setFlightMode(1);
    const struct {
        const char* what;
        CVector offset;
        bool arrives;
    } rows[] = {
        {"straight up", CVector(0, 30, 0), true},
        {"straight down", CVector(0, -30, 0), true},
        {"almost straight up", CVector(1e-5f, 30, 0), true},
        {"its own place", CVector(0, 0, 0), true},
        {"not a number", CVector(kNaN, 10, 0), false},
        {"endless", CVector(0, kInf, 0), false},
        {"too far", CVector(3e38f, 0, 3e38f), false},
    };
    CMatrix facingZ;
    facingZ.identity();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        gRandomNumber = 99;
        aiWalkEnds().clear();
        const CVector start(0, 40, 0);
        walker->warpTo(start, facingZ);
        const CVector target = start + r.offset;
        goTo(ai, target, 1.0f);
        int frames = 0;
        while (aiWalkEnds().empty() && frames++ < 200) {
            runFrames(walker, 1);
            expectWalkerSound(r.what);
            ASSERT_LE(distance(pos(), start), kFlightSpeed * kAiFrame * frames + 1e-3f);
        }
        EXPECT_EQ(r.arrives ? 1u : 0u, aiWalkEnds().size());
        if (r.arrives) {
            EXPECT_LE(distance(pos(), target), 1.0f);
        }
        ai->clearCommand(true, "test");
        runFrames(walker, 1);
    }
}

}  // namespace ai_extremes
