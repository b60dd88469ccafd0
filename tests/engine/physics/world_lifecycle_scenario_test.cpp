// Worlds run over many steps while bodies are destroyed, locked, put to
// sleep and woken in mid-flight; a jointed assembly swung and cut apart; and
// a broad phase that follows stepped bodies across level reloads.
#include "engine/math/box3d.h"
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/sweep_test_util.h"

#include <cmath>
#include <set>

namespace {

// The active list as the stepper sees it; checks that its links and its
// count agree and that every member is enabled.
int walkActiveList(dxWorld* w)
{
    int n = 0;
    dxBody* prev = nullptr;
    for (dxBody* b = w->firstActive; b; b = b->nextActive) {
        EXPECT_EQ(b->prevActive, prev);
        EXPECT_TRUE(BodyIsEnabled(b));
        prev = b;
        n++;
    }
    EXPECT_EQ(n, w->activeCount);
    return n;
}

void step(dxWorld* w, int steps)
{
    for (int i = 0; i < steps; i++)
        WorldStepFast1(w, 0.02f, 1);
}

float dist(dxBody* a, dxBody* b)
{
    const float* p = BodyGetPosition(a);
    const float* q = BodyGetPosition(b);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

} // namespace

TEST_F(PhysicsWorldTest, LimbDestroyedMidSwingLeavesBarJointsThatCanHoldAgain)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* a = makeTestBody(w, 0.0f, 10.0f, 0.0f);
    dxBody* b = makeTestBody(w, 1.0f, 10.0f, 0.0f);
    dxBody* c = makeTestBody(w, 2.0f, 10.0f, 0.0f);
    dxJoint* j1 = JointCreateBall(w, nullptr);
    dxJoint* j2 = JointCreateBall(w, nullptr);
    JointAttach(j1, a, b);
    JointSetBallAnchor(j1, 0.5f, 10.0f, 0.0f);
    JointAttach(j2, b, c);
    JointSetBallAnchor(j2, 1.5f, 10.0f, 0.0f);
    // A push on one end swings the chain while it falls.
    BodySetLinearVel(a, 0.0f, 0.0f, 4.0f);
    step(w, 10);
    EXPECT_EQ(walkActiveList(w), 3);
    EXPECT_NEAR(dist(a, b), 1.0f, 0.05f);
    EXPECT_NEAR(dist(b, c), 1.0f, 0.05f);

    BodyDestroy(b);
    EXPECT_EQ(w->bodyCount, 2);
    EXPECT_EQ(walkActiveList(w), 2);
    EXPECT_EQ(w->jointCount, 2);
    for (dxJoint* j : {j1, j2}) {
        EXPECT_EQ(JointGetBody(j, 0), nullptr);
        EXPECT_EQ(JointGetBody(j, 1), nullptr);
    }
    EXPECT_EQ(a->firstJoint, nullptr);
    EXPECT_EQ(c->firstJoint, nullptr);

    // The two ends now fall on their own: the orphaned joints hold nothing.
    const float gapBefore = dist(a, c);
    BodySetLinearVel(a, 0.0f, 0.0f, 3.0f);
    BodySetLinearVel(c, 0.0f, 0.0f, -3.0f);
    step(w, 20);
    EXPECT_GT(dist(a, c), gapBefore + 1.0f);
    EXPECT_EQ(walkActiveList(w), 2);

    // One joint is hung between the two ends again: it holds them together
    // and sleep and waking follow it.
    const float* pa = BodyGetPosition(a);
    const float* pc = BodyGetPosition(c);
    JointAttach(j1, a, c);
    JointSetBallAnchor(j1, 0.5f * (pa[0] + pc[0]), 0.5f * (pa[1] + pc[1]), 0.5f * (pa[2] + pc[2]));
    BodySetLinearVel(a, 0.0f, 0.0f, 2.0f);
    BodySetLinearVel(c, 0.0f, 0.0f, 0.0f);
    step(w, 20);
    float anchor1[3], anchor2[3];
    JointGetBallAnchor(j1, anchor1);
    JointGetBallAnchor2(j1, anchor2);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(anchor1[i], anchor2[i], 0.05f);
    // The push on one end has reached the other.
    EXPECT_GT(BodyGetLinearVel(c)[2], 0.5f);
    EXPECT_TRUE(AreConnectedExcluding(a, c, 5));

    BodyDisable(a);
    BodyDisable(c);
    EXPECT_EQ(walkActiveList(w), 0);
    BodyEnable(c);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_EQ(walkActiveList(w), 2);

    JointDestroy(j1);
    JointDestroy(j2);
    EXPECT_EQ(w->jointCount, 0);
    step(w, 5);
    EXPECT_EQ(walkActiveList(w), 2);
}

TEST_F(PhysicsWorldTest, JointedPairSleepsIsWokenLockedMidFlightAndSleepsAgain)
{
    dxBody* a = makeTestBody(w, 0.0f, 5.0f, 0.0f);
    dxBody* b = makeTestBody(w, 0.0f, 5.0f, 2.0f);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, a, b);
    JointSetBallAnchor(j, 0.0f, 5.0f, 1.0f);

    // Quiet from the start: the pair sleeps together on the 51st step.
    step(w, 50);
    EXPECT_EQ(walkActiveList(w), 2);
    step(w, 1);
    EXPECT_EQ(walkActiveList(w), 0);
    EXPECT_FALSE(BodyIsEnabled(a));
    EXPECT_FALSE(BodyIsEnabled(b));

    // Woken through one body and thrown: both move together.
    BodyEnable(b);
    EXPECT_EQ(walkActiveList(w), 2);
    BodySetLinearVel(a, 6.0f, 0.0f, 0.0f);
    BodySetLinearVel(b, 6.0f, 0.0f, 0.0f);
    step(w, 10);
    const float ax = BodyGetPosition(a)[0];
    EXPECT_NEAR(ax, 1.2f, 0.05f);
    EXPECT_NEAR(BodyGetPosition(b)[0], ax, 0.05f);

    // Locked in mid-flight: both stop where they are and stay through steps
    // and through attempts to wake them.
    BodyLock(a);
    EXPECT_TRUE(BodyIsLocked(b));
    EXPECT_EQ(walkActiveList(w), 0);
    const float* vb = BodyGetLinearVel(b);
    EXPECT_EQ(vb[0], 0.0f);
    const float bx = BodyGetPosition(b)[0];
    BodyEnable(a);
    BodyEnable(b);
    step(w, 20);
    EXPECT_EQ(walkActiveList(w), 0);
    EXPECT_EQ(BodyGetPosition(b)[0], bx);

    // Unlocked they stay asleep until enabled, then run and sleep again.
    BodyUnlock(b);
    EXPECT_FALSE(BodyIsLocked(a));
    EXPECT_EQ(walkActiveList(w), 0);
    BodyEnable(a);
    EXPECT_EQ(walkActiveList(w), 2);
    BodySetLinearVel(a, 0.0f, 0.0f, -5.0f);
    step(w, 5);
    EXPECT_LT(BodyGetPosition(b)[2], 2.0f - 0.1f);
    BodySetLinearVel(a, 0.0f, 0.0f, 0.0f);
    BodySetLinearVel(b, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(a, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(b, 0.0f, 0.0f, 0.0f);
    step(w, 51);
    EXPECT_EQ(walkActiveList(w), 0);
    EXPECT_EQ(w->bodyCount, 2);
    JointDestroy(j);
}

namespace {

class SweepWorldScenario : public SweepTest {
protected:
    // Steps the world and collides the space; checks that the reported pairs
    // are exactly the overlapping ones and that the lists stay sorted.
    void stepAndCheck(int steps)
    {
        for (int i = 0; i < steps; i++) {
            SCOPED_TRACE(i);
            WorldStepFast1(w, 0.02f, 1);
            std::set<GeomPair> seen;
            for (const GeomPair& p : collide())
                EXPECT_TRUE(seen.insert(sortedPair(p.first, p.second)).second) << "pair reported twice";
            EXPECT_EQ(seen, bruteForcePairs());
            expectListsConsistent();
        }
    }
    // A row of boxes flying at each other along x from both sides.
    void launchRow(std::vector<dxGeom*>& geoms, float z)
    {
        for (int i = 0; i < 4; i++) {
            dxGeom* g = addBox(-12.0f + 2.5f * i, 1.0f, z, 1.0f, 1.0f, 1.0f);
            BodySetLinearVel(GeomGetBody(g), 8.0f, 0.0f, 0.0f);
            geoms.push_back(g);
            g = addBox(12.0f - 2.5f * i, 1.0f, z, 1.0f, 1.0f, 1.0f);
            BodySetLinearVel(GeomGetBody(g), -8.0f, 0.0f, 0.0f);
            geoms.push_back(g);
        }
    }
};

} // namespace

TEST_F(SweepWorldScenario, SteppedBodiesKeepExactPairsThroughDestroyLockSleepAndAReload)
{
    std::vector<dxGeom*> geoms;
    launchRow(geoms, 0.0f);
    launchRow(geoms, 0.5f);
    // A static crate in the middle of the crossing.
    dxGeom* crate = addBox(0.0f, 1.0f, 0.25f, 2.0f, 2.0f, 2.0f, true);
    geoms.push_back(crate);
    stepAndCheck(40);

    // Mid-crossing: one body is destroyed (its geom stays, bodiless), one is
    // locked (asleep and out of the step, still a partner of awake boxes).
    dxGeom* leftBehind = geoms[0];
    BodyDestroy(GeomGetBody(leftBehind));
    EXPECT_EQ(GeomGetBody(leftBehind), nullptr);
    BodyLock(GeomGetBody(geoms[3]));
    // Detached without a move, the geom is out of the broad phase until it
    // is placed again; then it stays where it is as a static obstacle.
    EXPECT_EQ(leftBehind->sweepId, -1);
    for (const GeomPair& p : collide())
        EXPECT_TRUE(p.first != leftBehind && p.second != leftBehind);
    const float* at = GeomGetPosition(leftBehind);
    GeomSetPosition(leftBehind, at[0], at[1], at[2]);
    const float leftX = GeomGetPosition(leftBehind)[0];
    stepAndCheck(40);
    EXPECT_EQ(GeomGetPosition(leftBehind)[0], leftX);

    // The rest comes to a stop and falls asleep; sleepers report nothing.
    for (dxGeom* g : geoms)
        if (dxBody* b = GeomGetBody(g))
            if (BodyIsEnabled(b))
                BodySetLinearVel(b, 0.0f, 0.0f, 0.0f);
    stepAndCheck(55);
    EXPECT_EQ(w->activeCount, 0);
    EXPECT_TRUE(collide().empty());

    // One sleeper is woken and pushed through the others again.
    dxBody* waker = GeomGetBody(geoms[5]);
    BodyEnable(waker);
    BodySetLinearVel(waker, 10.0f, 0.0f, 0.0f);
    stepAndCheck(30);

    // Level unloads: the bodies' geoms go, the sweep is reset and the tree
    // freed (in either order); each next level lies elsewhere.
    for (int reload = 0; reload < 2; reload++) {
        SCOPED_TRACE(reload);
        for (dxGeom* g : geoms)
            GeomDestroy(g);
        geoms.clear();
        EXPECT_EQ(gSweepObjects->objectCount, 0);
        EXPECT_EQ(gSweepObjects->multiBody.pairCount, 0);
        if (reload == 0) {
            gSweepObjects->reset();
            gSweepObjects->freeQuadtree();
        } else {
            gSweepObjects->freeQuadtree();
            gSweepObjects->reset();
        }
        const float base = reload == 0 ? 300.0f : -400.0f;
        gSweepObjects->initQuadtree(
            CBoundingBox3D(CVector(base - 100, -50, base - 100), CVector(base + 200, 50, base + 100)));

        for (int i = 0; i < 6; i++) {
            dxGeom* g = addBox(base + 3.0f * i, 0.0f, base, 1.5f, 1.5f, 1.5f);
            BodySetLinearVel(GeomGetBody(g), i % 2 ? -6.0f : 6.0f, 0.0f, 0.0f);
            geoms.push_back(g);
        }
        stepAndCheck(40);
    }
    for (dxGeom* g : geoms)
        GeomDestroy(g);
}


TEST_F(PhysicsWorldTest, LampOnAUniversalJointSwingsWithoutTwistingUntilItsShadeIsCut)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* arm = makeTestBody(w, 0.0f, 9.0f, 0.0f, 2.0f);
    dxBody* shade = makeTestBody(w, 0.0f, 8.0f, 0.0f, 1.0f);
    dxJoint* hang = JointCreateUniversal(w, nullptr);
    JointAttach(hang, arm, nullptr);
    JointSetUniversalAnchor(hang, 0.0f, 10.0f, 0.0f);
    JointSetUniversalAxis1(hang, 1.0f, 0.0f, 0.0f);
    JointSetUniversalAxis2(hang, 0.0f, 0.0f, 1.0f);
    dxJoint* weld = JointCreateFixed(w, nullptr);
    JointAttach(weld, arm, shade);
    JointSetFixed(weld, 0.8f, 1e-5f);

    // Swung sideways and twisted about the hanging line, over four seconds.
    BodySetLinearVel(shade, 6.0f, 0.0f, 3.0f);
    for (int i = 0; i < 200; i++) {
        SCOPED_TRACE(i);
        BodyAddTorque(arm, 0.0f, 20.0f, 0.0f);
        WorldStepFast1(w, 0.02f, 1);
        if (i % 20 != 19)
            continue;
        float a1[3], a2[3];
        JointGetUniversalAnchor(hang, a1);
        JointGetUniversalAnchor2(hang, a2);
        for (int k = 0; k < 3; k++)
            ASSERT_NEAR(a1[k], a2[k], 0.05f);
        // The shade stays one foot below the arm along the arm's own axis.
        const float* R = BodyGetRotation(arm);
        const float* pa = BodyGetPosition(arm);
        const float* ps = BodyGetPosition(shade);
        for (int k = 0; k < 3; k++)
            ASSERT_NEAR(ps[k] - pa[k], -R[4 * k + 1], 0.05f);
        // The twist is held: the arm's own x axis stays square to the
        // world's z axis, the two axes of the cross piece.
        ASSERT_NEAR(R[8], 0.0f, 0.05f);
    }
    EXPECT_TRUE(BodyIsEnabled(shade));

    // Cut loose, the shade falls away while the arm keeps hanging.
    JointAttach(weld, nullptr, nullptr);
    const float shadeY = BodyGetPosition(shade)[1];
    step(w, 25);
    EXPECT_LT(BodyGetPosition(shade)[1], shadeY - 3.0f);
    float a1[3], a2[3];
    JointGetUniversalAnchor(hang, a1);
    JointGetUniversalAnchor2(hang, a2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a1[k], a2[k], 0.05f);
    JointDestroy(weld);
    JointDestroy(hang);
}
