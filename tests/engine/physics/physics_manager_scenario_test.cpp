// Runs of the physics manager over many frames: bodies falling onto the
// level, settling, sleeping, being woken by a newcomer and going again; the
// level set replaced midway; a whole jointed chain locked and released; a
// crowd whose contacts fill several arenas; a pinched box squeezed out; a
// resting body losing its geom; a sleeper destroyed in the sub-step that
// woke it.
#include "tests/engine/physics/physics_manager_fixture.h"

#include "engine/math/vector.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <cmath>

namespace {

// Frames of the game's step until the world sleeps, at most `limit`.
int framesUntilAsleep(dxWorld* w, int limit)
{
    for (int f = 1; f <= limit; f++) {
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        if (w->activeCount == 0)
            return f;
    }
    return -1;
}

int scenarioActiveListLength(dxWorld* w)
{
    int n = 0;
    for (dxBody* b = w->firstActive; b; b = b->nextActive)
        n++;
    return n;
}

void destroyBodyBox(dxGeom* g)
{
    dxBody* b = g->body;
    GeomDestroy(g);
    BodyDestroy(b);
}

} // namespace

TEST_F(PhysicsManagerTest, ScenarioLandSleepWakeByNewcomerAndSleepAgain)
{
    loadLevelSet();
    dxWorld* w = gPhysics->mainWorld;
    dxGeom* low = addMainBox(2.0f, 0.6f, -3.0f, 1.0f, 2.0f);

    // Lands, settles, and the island goes to sleep within a few seconds.
    int f1 = framesUntilAsleep(w, 200);
    ASSERT_GT(f1, 0);
    EXPECT_EQ(BodyIsEnabled(low->body), 0);
    EXPECT_NEAR(low->body->position[1], 0.5f, 0.05f);
    EXPECT_EQ(low->body->linearVel[1], 0.0f);
    EXPECT_EQ(BodyGetPrevContactCount(low->body), 0);
    const float restY = low->body->position[1];

    // Sleeping frames move nothing.
    for (int f = 0; f < 10; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_EQ(low->body->position[1], restY);
    EXPECT_EQ(w->activeCount, 0);

    // A second box dropped onto it wakes it on touching; both end in one
    // island, settle stacked and sleep together.
    dxGeom* high = addMainBox(2.0f, 2.2f, -3.0f, 1.0f, 1.0f);
    bool sawBothAwake = false;
    bool sawSplitSleep = false;
    for (int f = 0; f < 300 && w->activeCount > 0; f++) {
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        const bool a = BodyIsEnabled(low->body) != 0;
        const bool b = BodyIsEnabled(high->body) != 0;
        if (a && b) {
            sawBothAwake = true;
            EXPECT_EQ(low->body->islandId, high->body->islandId);
        }
        if (sawBothAwake && a != b)
            sawSplitSleep = true;
        EXPECT_EQ(scenarioActiveListLength(w), w->activeCount);
    }
    EXPECT_TRUE(sawBothAwake);
    EXPECT_FALSE(sawSplitSleep);
    EXPECT_EQ(w->activeCount, 0);
    EXPECT_NEAR(low->body->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(high->body->position[1], 1.5f, 0.08f);

    // Taking the top box away leaves the lower one asleep and in place.
    destroyBodyBox(high);
    for (int f = 0; f < 5; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_EQ(BodyIsEnabled(low->body), 0);
    EXPECT_NEAR(low->body->position[1], 0.5f, 0.05f);
    EXPECT_EQ(w->bodyCount, 1);
    destroyBodyBox(low);
    EXPECT_EQ(w->bodyCount, 0);
    EXPECT_EQ(w->activeCount, 0);
}

TEST_F(PhysicsManagerTest, ScenarioLevelSetReplacedUnderARestingBody)
{
    loadLevelSet();
    dxWorld* w = gPhysics->mainWorld;
    dxGeom* g = addMainBox(-4.0f, 0.52f, 1.0f, 1.0f, 3.0f);
    for (int f = 0; f < 10; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    ASSERT_EQ(BodyIsEnabled(g->body), 1);

    // The level goes away and comes back while the body is awake on it.
    gPhysics->killSet();
    EXPECT_EQ(BodyGetPrevContactCount(g->body), 0);
    loadLevelSet();
    BodySetAutoDisableTimerToMax(g->body);
    for (int f = 0; f < 20; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    // The new set holds it where the old one did.
    EXPECT_NEAR(g->body->position[1], 0.5f, 0.05f);
    EXPECT_EQ(w->contactJointCount, 0);

    int f2 = framesUntilAsleep(w, 200);
    EXPECT_GT(f2, 0);
    destroyBodyBox(g);
}

TEST_F(PhysicsManagerTest, ScenarioLockedChainHangsStillUntilUnlockedAndEnabled)
{
    dxWorld* w = gPhysics->mainWorld;
    // Three boxes in a row hanging from a fixed point by ball joints.
    dxGeom* boxes[3];
    for (int i = 0; i < 3; i++)
        boxes[i] = addMainBox(1.5f * (float)(i + 1), 10.0f, 0.0f, 1.0f);
    dxJoint* top = JointCreateBall(w, nullptr);
    JointAttach(top, boxes[0]->body, nullptr);
    JointSetBallAnchor(top, 0.0f, 10.0f, 0.0f);
    dxJoint* links[2];
    for (int i = 0; i < 2; i++) {
        links[i] = JointCreateBall(w, nullptr);
        JointAttach(links[i], boxes[i]->body, boxes[i + 1]->body);
        JointSetBallAnchor(links[i], 1.5f * (float)(i + 1) + 0.75f, 10.0f, 0.0f);
    }

    for (int f = 0; f < 5; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    for (int i = 0; i < 3; i++)
        EXPECT_LT(boxes[i]->body->position[1], 10.0f);

    // Locking the middle box locks and stops the whole chain.
    BodyLock(boxes[1]->body);
    EXPECT_EQ(w->activeCount, 0);
    float frozen[3];
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(BodyIsLocked(boxes[i]->body), 1);
        frozen[i] = boxes[i]->body->position[1];
    }
    for (int f = 0; f < 5; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(boxes[i]->body->position[1], frozen[i]);

    // Unlocking the last one frees all; nothing moves until one is enabled,
    // and enabling the first wakes the chain.
    BodyUnlock(boxes[2]->body);
    gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(BodyIsLocked(boxes[i]->body), 0);
        EXPECT_EQ(boxes[i]->body->position[1], frozen[i]);
    }
    BodyEnable(boxes[0]->body);
    EXPECT_EQ(w->activeCount, 3);
    gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    for (int i = 0; i < 3; i++) {
        EXPECT_NE(boxes[i]->body->position[1], frozen[i]);
        EXPECT_EQ(boxes[i]->body->islandId, boxes[0]->body->islandId);
    }

    // Destroying the middle box detaches both of its joints; the rest go on.
    destroyBodyBox(boxes[1]);
    EXPECT_EQ(JointGetBody(links[0], 0), nullptr);
    EXPECT_EQ(JointGetBody(links[0], 1), nullptr);
    EXPECT_EQ(JointGetBody(links[1], 0), nullptr);
    EXPECT_EQ(JointGetBody(links[1], 1), nullptr);
    EXPECT_EQ(w->jointCount, 3);
    for (int f = 0; f < 5; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_NE(boxes[0]->body->islandId, boxes[2]->body->islandId);
    EXPECT_EQ(scenarioActiveListLength(w), w->activeCount);
    EXPECT_EQ(w->activeCount, 2);

    JointDestroy(top);
    JointDestroy(links[0]);
    JointDestroy(links[1]);
    destroyBodyBox(boxes[0]);
    destroyBodyBox(boxes[2]);
    EXPECT_EQ(w->jointCount, 0);
}

TEST_F(PhysicsManagerTest, ScenarioDebrisLandsAndSleepsOnFrameSteps)
{
    loadLevelSet();
    dxWorld* d = gPhysics->debrisWorld;
    dxGeom* g = addDebrisBox(3.0f, 2.0f, 3.0f, 0.5f);
    int frames = framesUntilAsleep(d, 300);
    ASSERT_GT(frames, 0);
    EXPECT_NEAR(g->body->position[1], 0.25f, 0.05f);
    // A second start with the same box: it is woken, lifted and lands again.
    BodySetPosition(g->body, 3.0f, 2.0f, 3.0f);
    BodyEnable(g->body);
    int frames2 = framesUntilAsleep(d, 300);
    EXPECT_GT(frames2, 0);
    EXPECT_NEAR(g->body->position[1], 0.25f, 0.05f);
    EXPECT_LE(std::abs(frames2 - frames), 2);
    destroyBodyBox(g);
}

namespace {

struct SCrowdCounter {
    int calls = 0;
    int badGroups = 0;
};

void countCrowdContact(void* context, const dxJointContactGroup* group)
{
    SCrowdCounter* c = (SCrowdCounter*)context;
    c->calls++;
    // Every group handed out is whole: its joints name the notified geom's
    // body and lie on the ground plane.
    if (group->count < 1 || group->count > 12)
        c->badGroups++;
    else
        for (int i = 0; i < group->count; i++) {
            const ContactGeom& cg = contactGroupJoints((dxJointContactGroup*)group)[i].contact.geom;
            if (std::fabs(cg.pos[1]) > 0.1f || cg.normal[1] < 0.9f)
                c->badGroups++;
        }
}

} // namespace

TEST_F(PhysicsManagerTest, ScenarioCrowdOnAFloorFillsSeveralArenasEverySubStep)
{
    // The floor is a plain static box: contacts with the level set are kept
    // from step to step without callbacks, these are made anew every step.
    addStaticBox(0.0f, -20.0f, 0.0f, 40.0f);
    dxWorld* w = gPhysics->mainWorld;
    const int kSide = 7;
    dxGeom* boxes[kSide * kSide];
    SCrowdCounter counter;
    for (int i = 0; i < kSide * kSide; i++) {
        boxes[i] = addMainBox(-9.0f + 2.5f * (float)(i % kSide), 0.55f + 0.01f * (float)(i % 3),
                              -9.0f + 2.5f * (float)(i / kSide), 1.0f);
        GeomSetNotifyContext(boxes[i], &counter);
        GeomSetNotifyContactCallback(boxes[i], countCrowdContact);
    }

    // While they land and rest, each box's callback fires at most once per
    // sub-step; once all touch, exactly once.
    int restingFrames = 0;
    for (int f = 0; f < 15; f++) {
        counter.calls = 0;
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        EXPECT_LE(counter.calls, kSide * kSide * kPhysicsSubSteps);
        if (f >= 5) {
            EXPECT_EQ(counter.calls, kSide * kSide * kPhysicsSubSteps) << "frame " << f;
            restingFrames++;
        }
    }
    EXPECT_EQ(restingFrames, 10);
    EXPECT_EQ(counter.badGroups, 0);
    // A sub-step's contacts did not fit one arena.
    dxJointGroup* group = gPhysics->mainContactGroup;
    ASSERT_NE(group->stackA->first, nullptr);
    EXPECT_NE(group->stackA->first->next, nullptr);
    EXPECT_NE(group->stackB->first->next, nullptr);

    int frames = framesUntilAsleep(w, 200);
    EXPECT_GT(frames, 0);
    for (dxGeom* g : boxes) {
        EXPECT_NEAR(g->body->position[1], 0.5f, 0.05f);
        EXPECT_NEAR(g->body->quaternion[0], 1.0f, 1e-3f);
    }
    // Asleep, no callbacks.
    counter.calls = 0;
    gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_EQ(counter.calls, 0);
    for (dxGeom* g : boxes)
        destroyBodyBox(g);
}

TEST_F(PhysicsManagerTest, ScenarioPinchedLightBoxIsSqueezedOutOverSeveralFrames)
{
    gPhysics->setGravity(CVector(0.0f, 0.0f, 0.0f));
    dxGeom* box = addMainBox(0.0f, 0.2f, 0.0f, 1.0f, 0.1f);
    dxGeom* left = CreateSphere(gPhysics->mainSpace, 0.6f);
    dxGeom* right = CreateSphere(gPhysics->mainSpace, 0.6f);
    GeomSetBody(left, makeTestBody(gPhysics->mainWorld, -1.0f, 0.0f, 0.0f, 2.0f));
    GeomSetBody(right, makeTestBody(gPhysics->mainWorld, 1.0f, 0.0f, 0.0f, 2.0f));
    dxJoint* j = JointCreateBall(gPhysics->mainWorld, nullptr);
    JointAttach(j, left->body, right->body);
    JointSetBallAnchor(j, 0.0f, -2.0f, 0.0f);

    int framesInGrip = 0;
    for (int f = 0; f < 60; f++) {
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        for (dxGeom* g : {box, left, right})
            for (int k = 0; k < 3; k++)
                ASSERT_TRUE(std::isfinite(g->body->position[k])) << "frame " << f;
        if (box->body->position[1] < 1.0f)
            framesInGrip++;
    }
    // It left upwards, away from the line between the balls, and does not
    // come back; the balls stay joined.
    EXPECT_GT(box->body->position[1], 1.0f);
    EXPECT_LT(framesInGrip, 30);
    float a1[3], a2[3];
    JointGetBallAnchor(j, a1);
    JointGetBallAnchor2(j, a2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a1[k], a2[k], 0.05f);

    JointDestroy(j);
    for (dxGeom* g : {box, left, right})
        destroyBodyBox(g);
}

namespace {

enum ERestingGeomLoss { eLoss_Destroyed, eLoss_Detached, eLoss_MovedToAnotherBody, eLoss_Disabled, eLoss_NoLevelBit };

struct SRestingGeomLossCase {
    const char* name;
    ERestingGeomLoss loss;
};

const SRestingGeomLossCase kRestingGeomLossCases[] = {
    {"destroyed", eLoss_Destroyed},
    {"detached", eLoss_Detached},
    {"moved to another body", eLoss_MovedToAnotherBody},
    {"disabled", eLoss_Disabled},
    {"no longer colliding with the level", eLoss_NoLevelBit},
};

} // namespace

// A body at rest on the level keeps its level contacts from step to step
// without colliding again; once its only geom is gone it has nothing left
// to rest on and must fall.
TEST_F(PhysicsManagerTest, ScenarioBodyThatLosesItsRestingGeomFalls)
{
    loadLevelSet();
    for (const SRestingGeomLossCase& c : kRestingGeomLossCases) {
        SCOPED_TRACE(c.name);
        dxGeom* g = addMainBox(5.0f, 0.55f, 5.0f, 1.0f);
        dxBody* b = g->body;
        // Settle until the body rests exactly (its level contacts are kept).
        int frames = 0;
        while (frames < 20 && !(b->position[1] == b->prevPosition[1] && BodyGetPrevContactCount(b))) {
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
            frames++;
        }
        ASSERT_LT(frames, 20);
        ASSERT_EQ(BodyIsEnabled(b), 1);
        const float restY = b->position[1];

        switch (c.loss) {
        case eLoss_Destroyed:
            GeomDestroy(g);
            g = nullptr;
            break;
        case eLoss_Detached:
            GeomSetBody(g, nullptr);
            break;
        case eLoss_MovedToAnotherBody: {
            // Handed to a body far away; the geom goes with it.
            dxGeom* other = addMainBox(-5.0f, 10.0f, -5.0f, 1.0f);
            GeomSetBody(g, other->body);
            GeomDestroy(other);
            break;
        }
        case eLoss_Disabled:
            GeomDisable(g);
            break;
        case eLoss_NoLevelBit:
            GeomSetCollideBits(g, 0xFFFFFFFEu);
            break;
        }
        BodySetAutoDisableTimerToMax(b);
        for (int f = 0; f < 5; f++)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        // Five frames of free fall from rest: 0.5 * 32 * 0.2^2 = 0.64.
        EXPECT_LT(b->position[1], restY - 0.5f);
        EXPECT_LT(b->linearVel[1], -5.0f);

        if (g) {
            dxBody* carrier = g->body;
            GeomDestroy(g);
            if (carrier && carrier != b)
                BodyDestroy(carrier);
        }
        BodyDestroy(b);
    }
}

namespace {

// A contact callback that breaks the thing it lands on: destroys the other
// box (geom and body) at the first contact.
struct SBreakOnLanding {
    dxGeom* victim = nullptr;
    dxGeom* replacement = nullptr;  // made in the callback, far away
    int calls = 0;
};

void breakVictimOnContact(void* context, const dxJointContactGroup*)
{
    SBreakOnLanding* s = (SBreakOnLanding*)context;
    s->calls++;
    if (!s->victim)
        return;
    dxBody* b = s->victim->body;
    GeomDestroy(s->victim);
    BodyDestroy(b);
    s->victim = nullptr;
    // What breaks off is put somewhere else (it may take the memory just
    // given back).
    s->replacement = CreateBox(gPhysics->mainSpace, 1.0f, 1.0f, 1.0f);
    GeomSetBody(s->replacement, makeTestBody(gPhysics->mainWorld, -8.0f, 0.5f, -8.0f));
}

std::vector<int>* gScenarioIslandWalks = nullptr;
void recordScenarioIslandWalk(int sweepId, bool) { gScenarioIslandWalks->push_back(sweepId); }

} // namespace

// A box lands on a sleeping one, which is woken in that sub-step (its geom
// is queued for the island walk after the step); the lander's contact
// callback destroys the sleeper before that walk. The walk must not visit
// the destroyed geom, and the frame goes on.
TEST_F(PhysicsManagerTest, ScenarioSleeperWokenAndDestroyedInOneSubStepIsNotWalked)
{
    std::vector<int> walks;
    gScenarioIslandWalks = &walks;
    gPhysicsLevelSetHooks.activateIslandRecursive = recordScenarioIslandWalk;

    addStaticBox(0.0f, -20.0f, 0.0f, 40.0f);
    dxGeom* sleeper = addMainBox(1.0f, 0.5f, 1.0f, 1.0f);
    dxGeom* other = addMainBox(6.0f, 0.5f, 1.0f, 1.0f);  // asleep too, woken later
    BodyDisable(sleeper->body);
    BodyDisable(other->body);
    dxGeom* lander = addMainBox(1.0f, 1.45f, 1.0f, 1.0f);
    SBreakOnLanding breaker;
    breaker.victim = sleeper;
    GeomSetNotifyContext(lander, &breaker);
    GeomSetNotifyContactCallback(lander, breakVictimOnContact);

    gPhysics->process(0.02f, 1);
    EXPECT_EQ(breaker.victim, nullptr);
    EXPECT_GE(breaker.calls, 1);
    ASSERT_NE(breaker.replacement, nullptr);
    // The only geom queued for a walk is gone, and nothing touched the
    // replacement: no walk at all.
    EXPECT_TRUE(walks.empty()) << walks.size() << " walks, the first from " << (walks.empty() ? 0 : walks[0]);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, 3);

    // The frames go on: the lander falls onto the floor; the other sleeper
    // is untouched.
    for (int f = 0; f < 30; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_NEAR(lander->body->position[1], 0.5f, 0.05f);
    EXPECT_EQ(BodyIsEnabled(other->body), 0);
    gScenarioIslandWalks = nullptr;
    destroyBodyBox(lander);
    destroyBodyBox(other);
    destroyBodyBox(breaker.replacement);
}
