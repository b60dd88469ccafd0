// The character's look-at controller: scoring a point in the view (cone,
// distance, level geometry, the following camera), the object list (who
// counts, talking three times, best first, new ones), the states (the best
// object, glances, the script's target while visible, targets that go)
// and the character's own frame running it.
#include <cmath>
#include <vector>

#include "engine/math/euler_angles.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character_lookat.h"
#include "game/actors/character_view_hooks.h"
#include "tests/game/actors/character_fixture.h"

namespace lookat_ctl {

using LC = CCharacterLookatController;

const float kWallX = 30.0f;

// A character a test can hide.
class CHideableCharacter : public CFixtureCharacter {
public:
    bool hidden = false;
    bool isHidden() const override { return hidden; }
};

class CharacterLookat : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        // A wall at x = 30 stands across the floor.
        loadLevel(character_world::floorAndWall(kWallX));
        gRandomNumber = 31;
        viewer = makeCharacter(CVector(0, 0, 0));
        ASSERT_NE(viewer, nullptr);
    }
    void TearDown() override
    {
        gCharacterViewHooks = savedViewHooks;
        CharacterWorldTest::TearDown();
    }
    // Another character standing at (x, 0, z).
    CHideableCharacter* other(float x, float z)
    {
        return makeCharacterOf<CHideableCharacter>(CVector(x, 0, z));
    }
    // The viewer's controller run for `seconds` at 30 frames a second.
    void run(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f)
            viewer->lookat.process(1.0f / 30.0f);
    }
    static float expectedScore(float off, float along)
    {
        const float t = std::tan(1.3962634f);
        if (!(along > 0.0f) || !(off < along * t))
            return 0.0f;
        return (1.0f - off / (along * t)) * (1.0f - off / (70.0f * t));
    }
    CFixtureCharacter* viewer = nullptr;
    SCharacterViewHooks savedViewHooks = gCharacterViewHooks;
};

TEST_F(CharacterLookat, APointIsScoredByItsPlaceInTheViewWithin70Feet)
{
    // The viewer's eye is 5.5 above its feet; it faces +z.
    const struct {
        CVector point;
        bool visible;
        float score;
    } cases[] = {
        {CVector(0, 5.5f, 10), true, 1.0f},
        {CVector(10, 5.5f, 10), true, expectedScore(10, 10)},
        {CVector(0, 5.5f, -10), true, 0.0f},            // behind
        {CVector(20, 5.5f, 0), true, 0.0f},             // beside: along 0
        {CVector(-60, 5.5f, 1), true, 0.0f},            // outside the 80-degree cone
        {CVector(0, 5.5f, 69.9f), true, 1.0f},
        {CVector(0, 5.5f, 70.1f), false, 0.0f},         // farther than 70 feet
        {CVector(50, 5.5f, 50), false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.z);
        float score = -1.0f;
        EXPECT_EQ(LC::testLookatObjectHelper(viewer, c.point, score), c.visible);
        EXPECT_NEAR(score, c.score, 1e-5f);
    }
    float score = -1.0f;
    EXPECT_FALSE(LC::testLookatObjectHelper(nullptr, CVector(0, 0, 1), score));
}

TEST_F(CharacterLookat, LevelGeometryHidesAPointAndTheFollowingCameraAimsTheCone)
{
    float score = 0.0f;
    // Through the wall: not visible, the score as computed.
    EXPECT_FALSE(LC::testLookatObjectHelper(viewer, CVector(40, 5.5f, 40), score));
    EXPECT_NEAR(score, expectedScore(40, 40), 1e-5f);
    EXPECT_TRUE(LC::testLookatObjectHelper(viewer, CVector(20, 5.5f, 20), score));
    EXPECT_NEAR(score, expectedScore(20, 20), 1e-5f);

    // A camera following the viewer and looking back (-z): what is behind
    // the character is ahead of its view.
    gCharacterViewHooks.getCamera = [](const CGameView*, CVector* position, CEulerAngles* angles) {
        *position = CVector(0, 6, 5);
        *angles = delta2Orient(CVector(0, 0, -1));
    };
    int dummyView = 0;
    viewer->gameView = reinterpret_cast<CGameView*>(&dummyView);
    EXPECT_TRUE(LC::testLookatObjectHelper(viewer, CVector(0, 5.5f, -10), score));
    EXPECT_NEAR(score, 1.0f, 1e-5f);
    LC::testLookatObjectHelper(viewer, CVector(0, 5.5f, 10), score);
    EXPECT_EQ(score, 0.0f);
    viewer->gameView = nullptr;
}

TEST_F(CharacterLookat, OnlyLivingVisibleCharactersInViewAreObjectsBestFirst)
{
    CHideableCharacter* ahead = other(5, 10);
    CHideableCharacter* central = other(0, 10);
    other(0, -10);                        // behind
    other(0, 75);                         // too far
    CHideableCharacter* dead = other(-1, 8);
    dead->setDeadState(kCharacterDead);
    CHideableCharacter* hidden = other(2, 6);
    hidden->hidden = true;

    EXPECT_EQ(viewer->lookat.buildObjectList(), 0);
    ASSERT_EQ(viewer->lookat.getObjectCount(), 2);
    EXPECT_EQ(viewer->lookat.getObject(0).getActor(), central);
    EXPECT_EQ(viewer->lookat.getObject(1).getActor(), ahead);
    EXPECT_EQ(viewer->lookat.getObject(0).kind, LC::eLookatObject_Actor);
    EXPECT_GT(viewer->lookat.getObject(0).score, viewer->lookat.getObject(1).score);
    EXPECT_FALSE(viewer->lookat.getObject(0).seenBefore);
    // Scanned again, nobody is new.
    EXPECT_EQ(viewer->lookat.buildObjectList(), -1);
    EXPECT_TRUE(viewer->lookat.getObject(0).seenBefore);
    // A newcomer is reported by its place in the list.
    CHideableCharacter* late = other(3, 30);
    const int fresh = viewer->lookat.buildObjectList();
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(viewer->lookat.getObject(fresh).getActor(), late);
    EXPECT_FALSE(viewer->lookat.getObject(fresh).seenBefore);
}

TEST_F(CharacterLookat, ATalkingCharacterCountsThreeTimes)
{
    CHideableCharacter* silent = other(-3, 10);
    CHideableCharacter* talker = other(3, 10);
    talker->talkTime = 1.5f;
    viewer->lookat.buildObjectList();
    ASSERT_EQ(viewer->lookat.getObjectCount(), 2);
    EXPECT_EQ(viewer->lookat.getObject(0).getActor(), talker);
    EXPECT_EQ(viewer->lookat.getObject(1).getActor(), silent);
    EXPECT_NEAR(viewer->lookat.getObject(0).score, 3.0f * viewer->lookat.getObject(1).score, 1e-5f);
}

TEST_F(CharacterLookat, ItLooksAtTheBestAndGlancesAtObjectOneWhenThereAreTwo)
{
    CHideableCharacter* best = other(0, 10);
    CHideableCharacter* second = other(6, 12);
    run(0.1f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Best);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), best);
    run(4.5f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Best);
    // After more than five seconds on the best one: a glance at object 1,
    // whatever the random generator says.
    for (uint32_t seed : {1u, 2u, 77u}) {
        gRandomNumber = seed;
        viewer->lookat.setState(LC::eLookat_Glance);
        EXPECT_EQ(viewer->lookat.getPending().getActor(), second);
    }
    viewer->lookat.setState(LC::eLookat_Best);
    run(5.2f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Glance);
    EXPECT_EQ(viewer->lookat.getPending().getActor(), second);
    // The head keeps following the target while it glances, and after
    // two seconds it settles back on the best.
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), best);
    run(2.2f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Best);

    // With more objects a glance picks one of objects 1 to count - 2.
    other(-4, 12);
    other(-6, 20);
    run(0.5f);
    ASSERT_EQ(viewer->lookat.getObjectCount(), 4);
    for (uint32_t seed = 1; seed < 20; ++seed) {
        gRandomNumber = seed;
        viewer->lookat.setState(LC::eLookat_Glance);
        CActor* p = viewer->lookat.getPending().getActor();
        EXPECT_TRUE(p == viewer->lookat.getObject(1).getActor() || p == viewer->lookat.getObject(2).getActor());
    }
}

TEST_F(CharacterLookat, ANewcomerIsNotedAndTheBestChangesWhenTheListDoes)
{
    CHideableCharacter* first = other(8, 20);
    run(0.5f);
    ASSERT_EQ(viewer->lookat.getState(), LC::eLookat_Best);
    CHideableCharacter* closer = other(0, 10);
    // The next scan finds the newcomer: state 3 with it pending; the head
    // settles on the new best two seconds later.
    run(0.4f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_NewObject);
    EXPECT_EQ(viewer->lookat.getPending().getActor(), closer);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), first);
    run(2.2f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Best);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), closer);

    // Everyone leaves the view: it looks nowhere.
    first->setDeadState(kCharacterDead);
    closer->hidden = true;
    run(0.5f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Nowhere);
    EXPECT_EQ(viewer->lookat.getObjectCount(), 0);
    EXPECT_EQ(viewer->lookat.getTarget().kind, LC::eLookatObject_None);
}

TEST_F(CharacterLookat, TheScriptTargetWinsOnlyWhileItIsInView)
{
    CHideableCharacter* crowd = other(2, 8);
    CHideableCharacter* star = other(-3, 15);
    viewer->lookAt(star);
    run(0.1f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_ScriptTarget);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), star);
    // It is scored every frame while it wins.
    EXPECT_EQ(viewer->lookAtScanTimer, 0.0f);
    run(1.0f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_ScriptTarget);

    // Behind the viewer it no longer wins: the scanned best does (and, as
    // the first scan since, it counts as a newcomer too).
    const CVector behind(0, 0, -10);
    star->setPos(&behind, nullptr);
    run(0.5f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_NewObject);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), crowd);
    EXPECT_EQ(viewer->lookat.getPending().getActor(), crowd);
    EXPECT_EQ(viewer->getLookAtTarget(), star);

    // Back in view it wins again; deleted, the controller lets it go.
    const CVector back(-3, 0, 15);
    star->setPos(&back, nullptr);
    run(0.5f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_ScriptTarget);
    destroyCharacter(star);
    run(0.5f);
    EXPECT_EQ(viewer->getLookAtTarget(), nullptr);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Best);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), crowd);
}

TEST_F(CharacterLookat, TheAisLookAtPointWinsOverTheScriptTargetWhileInView)
{
    CHideableCharacter* crowd = other(2, 8);
    CHideableCharacter* star = other(-3, 15);
    viewer->lookAt(star);
    CAiControllerBase* ai = new CAiControllerBase(viewer);
    viewer->setAiController(ai);
    ai->lookAtPoint = CVector(4, 5.5f, 12);
    ai->lookAtPriority = 1;
    run(0.1f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_AiPoint);
    EXPECT_EQ(viewer->lookat.getTarget().kind, LC::eLookatObject_Point);
    EXPECT_EQ(viewer->lookat.getTarget().point, CVector(4, 5.5f, 12));
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), nullptr);
    // The point moves; the target follows it.
    ai->lookAtPoint = CVector(-4, 5.5f, 12);
    run(0.1f);
    EXPECT_EQ(viewer->lookat.getTarget().point, CVector(-4, 5.5f, 12));

    // A point behind the viewer scores 0 and the script target is not
    // tried then: the scan's best takes over.
    ai->lookAtPoint = CVector(0, 5.5f, -12);
    run(0.5f);
    EXPECT_NE(viewer->lookat.getState(), LC::eLookat_AiPoint);
    EXPECT_NE(viewer->lookat.getState(), LC::eLookat_ScriptTarget);
    EXPECT_EQ(viewer->lookat.getObjectCount(), 2);
    // No point any more: the script target wins again.
    ai->lookAtPriority = 0;
    run(0.5f);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_ScriptTarget);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), star);
    EXPECT_NE(crowd, nullptr);
}

TEST_F(CharacterLookat, TheCharactersOwnFrameRunsIt)
{
    CHideableCharacter* ahead = other(0, 9);
    const float dt = 1.0f / 30.0f;
    for (int i = 0; i < 10; ++i)
        viewer->advanceAnimation(dt);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Best);
    EXPECT_EQ(viewer->lookat.getTarget().getActor(), ahead);
    EXPECT_GT(viewer->lookAtScanTimer, 0.0f);
    EXPECT_LE(viewer->lookAtScanTimer, 0.35f);
    // Its target deleted under it, the look ends cleanly at the next scan.
    destroyCharacter(ahead);
    for (int i = 0; i < 15; ++i)
        viewer->advanceAnimation(dt);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Nowhere);
    // A new life starts with no objects.
    viewer->init();
    EXPECT_EQ(viewer->lookat.getObjectCount(), 0);
    EXPECT_EQ(viewer->lookat.getState(), LC::eLookat_Nowhere);
}

}  // namespace lookat_ctl
