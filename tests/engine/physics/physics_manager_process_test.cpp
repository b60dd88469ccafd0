// The physics manager's frame: sub-steps of the main world, the order of
// the collision pass, step and notifications, the debris world's single
// step, and the contents and rules of the notifications.
#include "tests/engine/physics/physics_manager_fixture.h"

#include "engine/math/vector.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"
#include "engine/physics/sweep_objects.h"

#include <algorithm>
#include <cmath>

namespace {

int countOf(const std::vector<std::string>& events, const std::string& e)
{
    return (int)std::count(events.begin(), events.end(), e);
}

// Height and vertical speed of a lone unit box falling from y0 after the
// given steps, stepped in a world of its own.
void referenceFall(float y0, const float* steps, int n, float* y, float* vy)
{
    // A world without the manager gives the expected values from the same stepper, so tests can
    // compare results closely instead of repeating the integration by hand.
    dxWorld* w = WorldCreate();
    WorldSetGravity(w, 0.0f, kPhysicsGravityY, 0.0f);
    dxBody* b = BodyCreate(w);
    Mass m;
    MassSetBoxTotal(&m, 1.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(b, &m);
    BodySetPosition(b, 0.0f, y0, 0.0f);
    BodyEnable(b);
    for (int i = 0; i < n; i++)
        WorldStepFast1(w, steps[i], 1);
    *y = b->position[1];
    *vy = b->linearVel[1];
    // The results are copied out first, because destroying the world takes its body with it.
    WorldDestroy(w);
}

// The hook gets no context pointer, so the running test leaves its vector here before the first
// frame that may walk an island.
std::vector<int>* gIslandWalks = nullptr;
void recordIslandWalk(int sweepId, bool collideWithSet)
{
    EXPECT_FALSE(collideWithSet);
    gIslandWalks->push_back(sweepId);
}

} // namespace

TEST_F(PhysicsManagerTest, MainWorldAdvancesInTwoSubStepsOfTheFrame)
{
    dxGeom* g = addMainBox(0.0f, 10.0f, 0.0f, 1.0f);
    gPhysics->process(0.04f, 2);

    const float two[2] = {0.02f, 0.02f};
    float y, vy;
    referenceFall(10.0f, two, 2, &y, &vy);
    EXPECT_FLOAT_EQ(g->body->position[1], y);
    EXPECT_FLOAT_EQ(g->body->linearVel[1], vy);
    EXPECT_NEAR(vy, -32.0f * 0.04f, 1e-5f);

    // One step of the whole frame would land elsewhere.
    const float one[1] = {0.04f};
    float y1, vy1;
    // Velocity is updated before position, so the step count shows in the height. Two steps of
    // 0.02 fall 0.0128 + 0.0256 = 0.0384, one of 0.04 falls 0.0512, while both end at a speed of
    // -1.28.
    referenceFall(10.0f, one, 1, &y1, &vy1);
    EXPECT_GT(std::fabs(y1 - y), 1e-3f);
}

TEST_F(PhysicsManagerTest, EachSubStepCollidesStepsAndNotifiesBeforeTheMovedCallbacks)
{
    WorldSetGravity(gPhysics->mainWorld, 0.0f, kPhysicsGravityY, 0.0f);
    dxGeom* a = addMainBox(0.0f, 5.0f, 0.0f, 1.0f);
    // The facing sides lie at x 0.5 and 0.45, an overlap of 0.05 that a fall along y does not
    // change, so both sub-steps find the contact.
    dxGeom* s = addStaticBox(0.95f, 5.0f, 0.0f, 1.0f);
    record(a, "a");
    // The wall gets a filter but no contact callback, so it logs "s collide" and never "s
    // contact".
    SRecorded wall = {"s", &log, nullptr};
    GeomSetNotifyContext(s, &wall);
    GeomSetCollideFilterCallback(s, recordCollide);

    gPhysics->process(0.04f, 2);

    // Collide and contact come once per sub-step, moved and derivative once per frame after both.
    const std::vector<std::string> expected = {"s collide", "a contact", "s collide", "a contact", "a moved",
                                               "a derivative"};
    EXPECT_EQ(log.events, expected);
    ASSERT_EQ(log.contacts.size(), 2u);
    // Each contact callback comes after its sub-step's step.
    EXPECT_LT(log.contacts[0].height, 5.0f);
    EXPECT_LT(log.contacts[1].height, log.contacts[0].height);
    // The last contact callback already sees the final height, so no step follows it.
    EXPECT_FLOAT_EQ(log.contacts[1].height, a->body->position[1]);
    // The callback is handed the group of the pair with its contacts.
    const SPhysicsEventLog::SContactSeen& seen = log.contacts[0];
    ASSERT_TRUE((seen.geom1 == a && seen.geom2 == s) || (seen.geom1 == s && seen.geom2 == a));
    EXPECT_GE(seen.count, 1);
    // From the second geom towards the first.
    EXPECT_NEAR(seen.normal[0], seen.geom1 == a ? -1.0f : 1.0f, 1e-4f);
    EXPECT_NEAR(seen.depth, 0.05f, 1e-4f);
}

TEST_F(PhysicsManagerTest, ZeroFrameTimeOnlyRefreshesTheBoxes)
{
    dxGeom* g = addMainBox(0.0f, 10.0f, 0.0f, 1.0f);
    // Gives the body a falling speed, and is run before record() so that the log starts empty.
    gPhysics->process(0.04f, 2);
    placeBody(g, 3.0f, 10.0f, 0.0f);
    // Moving the body has left the geom's box out of date; the first pass below must refresh it to
    // 3 - 0.5 and 3 + 0.5 in x.
    ASSERT_TRUE(g->flags & eGeomFlag_Dirty);
    const float vy = g->body->linearVel[1];
    record(g, "g");

    for (float dt : {0.0f, -0.04f}) {
        // A negative time must count as no time too: stepping by it would change the speed and the
        // height.
        gPhysics->process(dt, 2);
        EXPECT_FALSE(g->flags & (eGeomFlag_Dirty | eGeomFlag_BoxBad));
        EXPECT_FLOAT_EQ(g->aabb[0], 2.5f);
        EXPECT_FLOAT_EQ(g->aabb[1], 3.5f);
        EXPECT_EQ(g->body->linearVel[1], vy);
        EXPECT_EQ(g->body->position[1], 10.0f);
    }
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PhysicsManagerTest, DebrisWorldStepsOnceByItsFixedRateOnlyAfterTheLevelSet)
{
    dxGeom* chunk = addDebrisBox(0.0f, 10.0f, 0.0f, 0.5f);
    gPhysics->process(0.04f, 2);
    EXPECT_EQ(chunk->body->position[1], 10.0f) << "no debris step before the level set";

    loadLevelSet();
    ASSERT_NE(odeSetID, nullptr);
    gPhysics->process(0.04f, 2);
    // The debris world takes one step of this length, not the frame's 0.04 nor its two halves.
    const float one[1] = {1.0f / kMaxFrameRate};
    float y, vy;
    referenceFall(10.0f, one, 1, &y, &vy);
    EXPECT_FLOAT_EQ(chunk->body->position[1], y);
    EXPECT_FLOAT_EQ(chunk->body->linearVel[1], vy);
    // Whatever the frame time.
    gPhysics->process(0.1f, 2);
    // Free fall adds the same speed in each step, so a second step of the same length doubles it,
    // although this frame is 0.1 long.
    EXPECT_NEAR(chunk->body->linearVel[1], 2.0f * vy, 1e-5f);
}

TEST_F(PhysicsManagerTest, DebrisChunksRestOnTheLevelSet)
{
    loadLevelSet();
    // Starts 0.05 deep in the ground, since half its size is 0.25. Without contacts it would sink
    // far out of the tolerance.
    dxGeom* chunk = addDebrisBox(0.0f, 0.2f, 0.0f, 0.5f);
    for (int frame = 0; frame < 25; frame++)
        gPhysics->process(0.04f, 2);
    EXPECT_NEAR(chunk->body->position[1], 0.25f, 0.05f);
}

TEST_F(PhysicsManagerTest, TwoBodiesWithCallbacksHearOfTheirContactOncePerSubStep)
{
    gPhysics->setGravity(CVector(0.0f, 0.0f, 0.0f));
    // Both creation orders, so that either body may be walked first.
    for (int order = 0; order < 2; order++) {
        SCOPED_TRACE(order);
        // The log is emptied in place, so the pointers to it in earlier records stay valid.
        log = SPhysicsEventLog();
        dxGeom* a = addMainBox(order ? 0.9f : 0.0f, 5.0f, 0.0f, 1.0f);
        dxGeom* b = addMainBox(order ? 0.0f : 0.9f, 5.0f, 0.0f, 1.0f);
        record(a, "a");
        record(b, "b");
        gPhysics->process(0.04f, 2);
        // One call per sub-step for each body: a pair found from both sides must not be reported
        // twice to either.
        EXPECT_EQ(countOf(log.events, "a contact"), 2);
        EXPECT_EQ(countOf(log.events, "b contact"), 2);
        for (const SPhysicsEventLog::SContactSeen& c : log.contacts) {
            EXPECT_TRUE((c.geom1 == a && c.geom2 == b) || (c.geom1 == b && c.geom2 == a));
        }
        // Both boxes must go before the next order, which puts new ones in the same places.
        BodyDestroy(a->body);
        BodyDestroy(b->body);
        GeomDestroy(a);
        GeomDestroy(b);
    }
}

TEST_F(PhysicsManagerTest, ThresholdHoldsBackTheCallbackOfSlowContacts)
{
    gPhysics->setGravity(CVector(0.0f, 0.0f, 0.0f));
    struct SCase {
        float speed;
        bool heard;
    } cases[] = {{12.0f, true}, {10.5f, true}, {5.0f, false}, {0.0f, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.speed);
        log = SPhysicsEventLog();
        dxGeom* a = addMainBox(0.0f, 5.0f, 0.0f, 1.0f);
        dxGeom* s = addStaticBox(0.95f, 5.0f, 0.0f, 1.0f);
        record(a, "a");
        GeomSetNotifyContactThreshold(a, 10.0f);
        // The box slides along z while the contact normal lies along x, so the speed held against
        // the threshold is not just the speed of approach.
        BodySetLinearVel(a->body, 0.0f, 0.0f, c.speed);
        gPhysics->process(0.02f, 1);
        EXPECT_EQ(countOf(log.events, "a contact"), c.heard ? 1 : 0);
        BodyDestroy(a->body);
        GeomDestroy(a);
        GeomDestroy(s);
    }
}

TEST_F(PhysicsManagerTest, BodyBelowTheWorldIsDisabledWithoutItsCallbacks)
{
    dxGeom* low = addMainBox(0.0f, -40000.0f, 0.0f, 1.0f);
    dxGeom* high = addMainBox(5.0f, 10.0f, 0.0f, 1.0f);
    record(low, "low");
    record(high, "high");
    gPhysics->process(0.04f, 2);
    // The builder enabled this body, so it is the frame that put it to sleep. It has the same
    // callbacks as the other one, yet none of them may appear in the log.
    EXPECT_FALSE(BodyIsEnabled(low->body));
    EXPECT_TRUE(BodyIsEnabled(high->body));
    const std::vector<std::string> expected = {"high moved", "high derivative"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(PhysicsManagerTest, ExternalForcesActInBothSubStepsAndAreGoneNextFrame)
{
    dxGeom* g = addMainBox(0.0f, 10.0f, 0.0f, 1.0f);
    dxBody* b = g->body;
    // Holds the body against gravity for one frame.
    BodyAddExternalForce(b, 0.0f, 32.0f * b->mass.mass, 0.0f);
    gPhysics->process(0.04f, 2);
    // The force cancels gravity only if it acts in both sub-steps. Applied in the first alone, it
    // would leave a speed of -32 * 0.02 = -0.64.
    EXPECT_NEAR(b->linearVel[1], 0.0f, 1e-5f);
    EXPECT_NEAR(b->position[1], 10.0f, 1e-5f);
    EXPECT_EQ(b->externalForce[1], 0.0f);

    // With the force cleared, this frame falls in full, to -1.28.
    gPhysics->process(0.04f, 2);
    EXPECT_NEAR(b->linearVel[1], -32.0f * 0.04f, 1e-4f);
}

TEST_F(PhysicsManagerTest, MovedNotificationClearsTheInputNextFrameMark)
{
    dxGeom* g = addMainBox(0.0f, 10.0f, 0.0f, 1.0f);
    BodyInputNextFrame(g->body);
    gPhysics->process(0.04f, 2);
    // No moved callback is hooked here; the mark must be cleared all the same.
    EXPECT_FALSE(g->body->flags & eBodyFlag_InputNextFrame);
}

TEST_F(PhysicsManagerTest, SleepingBodyTouchedIsWokenAndMeetsTheLevelInTheSameSubStep)
{
    loadLevelSet();
    std::vector<int> walks;
    gIslandWalks = &walks;
    gPhysicsLevelSetHooks.activateIslandRecursive = recordIslandWalk;

    // Centres at 0.45 put the boxes 0.05 into the ground, so level contacts exist from the first
    // sub-step. This awake box also overlaps b by 0.1, and that touch is what wakes b.
    addMainBox(0.0f, 0.45f, 0.0f, 1.0f);
    dxGeom* b = addMainBox(0.9f, 0.45f, 0.0f, 1.0f);
    dxGeom* far = addMainBox(20.0f, 0.45f, 0.0f, 1.0f);
    BodyDisable(b->body);
    BodyDisable(far->body);
    record(b, "b");

    gPhysics->process(0.02f, 1);
    EXPECT_TRUE(BodyIsEnabled(b->body));
    // This box overlaps the ground just as b does, but no awake body touches it: the level alone
    // wakes nothing.
    EXPECT_FALSE(BodyIsEnabled(far->body));
    // b's contacts of the sub-step include the level's.
    bool metLevel = false;
    for (const SPhysicsEventLog::SContactSeen& c : log.contacts)
        metLevel |= (c.geom1 == b && c.geom2 == odeSetID);
    // b was asleep when the sub-step began, so its level contacts can only come from being
    // collided after it was woken.
    EXPECT_TRUE(metLevel);
    // The woken body's island is walked after the step.
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0], b->sweepId);
    EXPECT_EQ(gPhysics->wakeList.count, 1);
    // The vector dies with the test. The hook stays set until TearDown, so no further frame may
    // run here.
    gIslandWalks = nullptr;
}

TEST_F(PhysicsManagerTest, BodyRestingOnTheLevelSettles)
{
    loadLevelSet();
    // Starts 0.1 above its resting height, and 50 frames of 0.04 give it two seconds to land and
    // lose its bounce.
    dxGeom* g = addMainBox(0.0f, 0.6f, 0.0f, 1.0f);
    for (int frame = 0; frame < 50; frame++)
        gPhysics->process(0.04f, 2);
    EXPECT_NEAR(g->body->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(g->body->linearVel[1], 0.0f, 0.1f);
}

TEST_F(PhysicsManagerTest, PinchedLightObjectIsSqueezedOutDuringTheFrame)
{
    gPhysics->setGravity(CVector(0.0f, 0.0f, 0.0f));
    // Two jointed balls grip a light box that sits a little above the line
    // between them; their contacts with it are horizontal.
    dxGeom* box = addMainBox(0.0f, 0.3f, 0.0f, 1.0f, 0.1f);
    // Each ball reaches x 0.4 on its side, 0.1 into the box, whose sides are at 0.5. The balls'
    // centres lie within the height of those sides, from -0.2 to 0.8, so the untilted normals have
    // no upward part.
    dxGeom* left = CreateSphere(gPhysics->mainSpace, 0.6f);
    dxGeom* right = CreateSphere(gPhysics->mainSpace, 0.6f);
    GeomSetBody(left, makeTestBody(gPhysics->mainWorld, -1.0f, 0.0f, 0.0f));
    GeomSetBody(right, makeTestBody(gPhysics->mainWorld, 1.0f, 0.0f, 0.0f));
    dxJoint* j = JointCreateBall(gPhysics->mainWorld, nullptr);
    JointAttach(j, left->body, right->body);
    // The anchor is far below the box, so the joint ties the balls together without passing
    // through what they grip.
    JointSetBallAnchor(j, 0.0f, -2.0f, 0.0f);
    record(box, "box");

    gPhysics->process(0.02f, 1);
    // Before the step both grips were tilted to push the box upwards, once
    // from each ball's jointed-list entry, and stayed unit length.
    ASSERT_EQ(gPhysics->jointedList.count, 2);
    // One group for each ball, as the frame has a single sub-step.
    ASSERT_EQ(log.contacts.size(), 2u);
    for (const SPhysicsEventLog::SContactSeen& c : log.contacts) {
        // Normals point towards the first geom, so the sign is turned when the box is the second,
        // giving the push on the box in either order.
        const float upOnBox = (c.geom1 == box) ? c.normal[1] : -c.normal[1];
        EXPECT_GT(upOnBox, 0.15f);
        EXPECT_LT(upOnBox, 0.2f);
        EXPECT_NEAR(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2], 1.0f, 1e-5f);
    }
}
