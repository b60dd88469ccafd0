// Actor base placement as the lifecycle uses it: the bounding box, setPos
// and warpTo, attachment and riders on a moving support.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/math/math_consts.h"
#include "engine/math/random.h"
#include "tests/engine/entity/actor_fixture.h"

using namespace actor_test;

namespace {

// An actor that reports a physics body.
class CBodyActor : public CTestActor {
public:
    // The actor's own address serves as a non-null mark that a body exists. It is no real body, so
    // nothing may read through it.
    dxBody* getODEBody(CVector*) override { return reinterpret_cast<dxBody*>(this); }
};

CMatrix headingMatrix(float heading)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(0.0f, heading, 0.0f));
    return m;
}

void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST_F(ActorTest, AFlatBoundingBoxIsGivenTheMinimumExtent)
{
    CTestActor* a = make("Flat");
    a->setBoundingBox(CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(1.0f, 0.0f, 1.0f)));
    // The flat y axis is widened by 0.005 to each side, 0.01 in all, so the centre does not shift;
    // x and z already have extent and stay as given.
    EXPECT_EQ(a->getBoundingBox().min, CVector(0.0f, -0.005f, 0.0f));
    EXPECT_EQ(a->getBoundingBox().max, CVector(1.0f, 0.005f, 1.0f));
    EXPECT_EQ(a->worldBoundsCenter, CVector(0.5f, 0.0f, 0.5f));
    delete a;
}

TEST_F(ActorTest, MovingAFiledActorRefilesIt)
{
    CTestActor* a = makeReady("Mover");
    // Counted after set-up, so only the filing caused by the move is measured.
    const int puts = world.bspPuts;
    const CVector to(5.0f, 0.0f, 0.0f);
    a->setPos(&to, nullptr);
    EXPECT_EQ(world.bspPuts, puts + 1);
    EXPECT_EQ(a->worldBoundsCenter, CVector(5.0f, 4.0f, 0.0f));
    const uint32_t bit = CEntity::dirtyMaskBit(CActorBase::CNetVar_pos::propertyIndex);
    EXPECT_TRUE(a->dirtyMaskA[0] & bit);
}

TEST_F(ActorTest, PositionsBeyondTheWorldStopTheProgramWithoutABody)
{
    CTestActor* a = makeReady("Edge");
    // The limit is inclusive: exactly 32767 in either direction is accepted, and half a unit more
    // stops the program. The message gives the refused position first and then the current one,
    // which is why the actor is put on the edge beforehand.
    const CVector edge(32767.0f, 0.0f, -32767.0f);
    a->setPos(&edge, nullptr);
    EXPECT_EQ(a->pos, edge);
    EXPECT_DEATH(
        {
            const CVector beyond(32767.5f, 0.0f, 0.0f);
            a->setPos(&beyond, nullptr);
        },
        "Actor Edge tried to move to invalid position 32767.5,0,0 actor pos 32767,0,-32767");
}

TEST_F(ActorTest, APhysicalActorWithABadPositionDropsBelowTheLevel)
{
    CBodyActor* a = new CBodyActor;
    const CVector start(1.0f, 5.0f, 2.0f);
    a->setPos(&start, nullptr);
    // The drop height is random, so the generator gets a fixed start to make the run repeatable.
    gRandomNumber = 12345;
    // NaN compares false with everything, so a check that only looks for values above or below the
    // limits would let it through.
    const CVector bad(std::nanf(""), 0.0f, 0.0f);
    a->setPos(&bad, nullptr);
    // Only the height is replaced: x and z keep their last good values, and y lands from -3000 up
    // to but not including -2000.
    EXPECT_EQ(a->pos.x, 1.0f);
    EXPECT_EQ(a->pos.z, 2.0f);
    EXPECT_GE(a->pos.y, -3000.0f);
    EXPECT_LT(a->pos.y, -2000.0f);

    // Already far below: it stays where it is.
    const CVector deep(1.0f, -1500.0f, 2.0f);
    a->setPos(&deep, nullptr);
    // At -1500 the actor is low enough already, so the bad position is dropped and no new height
    // is drawn.
    a->setPos(&bad, nullptr);
    EXPECT_EQ(a->pos, deep);
    delete a;
}

TEST_F(ActorTest, WarpingToTheCurrentPoseMovesNothingButEndsResting)
{
    CTestActor* support = makeReady("Support");
    CTestActor* a = makeReady("Still");
    a->restOnActor(asActor(support), 0);
    // Set-up and resting may have marked fields as changed, so the mask is cleared to show only
    // what the warp marks.
    std::memset(a->dirtyMaskA, 0, sizeof a->dirtyMaskA);
    const int puts = world.bspPuts;
    a->warpTo(a->pos, a->rotation, false);
    EXPECT_EQ(world.bspPuts, puts);
    EXPECT_EQ(a->dirtyMaskA[0], 0u);
    // Even a warp that moves nothing ends the resting, on the rider's side and in the support's
    // list. Code that needs the rider to stay on must rest it again.
    EXPECT_EQ(a->restingOn, nullptr);
    EXPECT_EQ(support->firstRestingActor, nullptr);
}

TEST_F(ActorTest, AnAttachedChildKeepsItsPlaceAndFollowsItsParent)
{
    CTestActor* parent = makeReady("Parent");
    CTestActor* child = makeReady("Child");
    const CVector at(0.0f, 0.0f, 10.0f);
    child->setPos(&at, nullptr);
    parent->attachActor(asActor(child));
    EXPECT_EQ(child->attachParent, asActor(parent));
    EXPECT_EQ(parent->firstAttachedChild, asActor(child));
    EXPECT_EQ(child->attachNotifies, 1);
    expectNear(child->pos, at);

    const CMatrix quarter = headingMatrix(kHalfPi);
    // A null position turns the parent in place; the child's offset of 10 along +Z swings onto +X,
    // and its heading turns with the parent.
    parent->setPos(nullptr, &quarter);
    // Heading +pi/2 turns local +Z onto +X.
    expectNear(child->pos, CVector(10.0f, 0.0f, 0.0f));
    EXPECT_NEAR(child->orient.heading, kHalfPi, 1e-5f);

    child->attachToActor(nullptr);
    EXPECT_EQ(child->attachParent, nullptr);
    EXPECT_EQ(parent->firstAttachedChild, nullptr);
    // The two counters sit on different actors: the child is told of the attachment, the parent of
    // the detachment.
    EXPECT_EQ(parent->detachNotifies, 1);
}

TEST_F(ActorTest, ChildrenOnATagJumpThereOrKeepTheirOffset)
{
    CTestActor* parent = makeReady("Holder");
    parent->hasHand = true;
    parent->handOffset = CVector(1.0f, 2.0f, 0.0f);
    const CVector parentAt(10.0f, 0.0f, 0.0f);
    parent->setPos(&parentAt, nullptr);

    CTestActor* jumper = makeReady("Jumper");
    parent->attachActorToTag(asActor(jumper), "hand", false);
    // Without keeping its offset the child lands on the tag itself: 10 + 1 = 11 along x and 2 up.
    expectNear(jumper->pos, CVector(11.0f, 2.0f, 0.0f));
    EXPECT_STREQ(jumper->attachedToTagName, "hand");

    CTestActor* keeper = makeReady("Keeper");
    const CVector keeperAt(0.0f, 0.0f, 5.0f);
    keeper->setPos(&keeperAt, nullptr);
    parent->attachActorToTag(asActor(keeper), "hand", true);
    expectNear(keeper->pos, keeperAt);
    const CVector parentMoved(20.0f, 0.0f, 0.0f);
    parent->setPos(&parentMoved, nullptr);
    // The parent moved 10 along x, so both children move by 10: the keeper from 0 to 10 and the
    // jumper from 11 to 21.
    expectNear(keeper->pos, CVector(10.0f, 0.0f, 5.0f));
    expectNear(jumper->pos, CVector(21.0f, 2.0f, 0.0f));

    // Set-up redoes a tag attachment made before it.
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(jumper->setupGracefully(error, warnings));
    EXPECT_EQ(jumper->attachParent, asActor(parent));
    EXPECT_STREQ(jumper->attachedToTagName, "hand");
}

TEST_F(ActorTest, AnAttachmentCycleStopsTheProgram)
{
    CTestActor* a = makeReady("A");
    CTestActor* b = makeReady("B");
    // A is now a child of B, so attaching B to A would close the loop, and every move passed down
    // to the children would come back round.
    b->attachActor(asActor(a));
    EXPECT_DEATH(a->attachActor(asActor(b)), "CActorBase::attachActor - circular involving 'A' and 'B'");
}

TEST_F(ActorTest, ASupportTurningInPlaceCarriesItsRiderAroundItsOrigin)
{
    CTestActor* support = makeReady("Turntable");
    CTestActor* rider = makeReady("Rider");
    const CVector at(10.0f, 0.0f, 0.0f);
    rider->setPos(&at, nullptr);
    rider->restOnActor(asActor(support), 0);
    const CMatrix quarter = headingMatrix(kHalfPi);
    support->setPos(nullptr, &quarter);
    // Heading +pi/2 turns local +X onto -Z.
    expectNear(rider->pos, CVector(0.0f, 0.0f, -10.0f));
    // Type 1 tells the rider that it is carried along, and it arrives once for the move.
    EXPECT_EQ(rider->restNotifyTypes, std::vector<int>{1});
}

TEST_F(ActorTest, ASupportThatRefusesRidersDropsThemWhenItMoves)
{
    CTestActor* support = makeReady("Slippery");
    support->restOnActorValid = false;
    CTestActor* r1 = makeReady("R1");
    CTestActor* r2 = makeReady("R2");
    // Resting is still accepted here; the refusal takes effect only when the support moves.
    r1->restOnActor(asActor(support), 0);
    r2->restOnActor(asActor(support), 0);
    const CVector to(0.0f, 1.0f, 0.0f);
    support->setPos(&to, nullptr);
    EXPECT_EQ(support->firstRestingActor, nullptr);
    // Type 0 tells the rider that it was dropped. It does not get the support's step of 1 upwards
    // and stays at the origin.
    EXPECT_EQ(r1->restNotifyTypes, std::vector<int>{0});
    EXPECT_EQ(r2->restingOn, nullptr);
    EXPECT_EQ(r1->pos, CVector(0.0f, 0.0f, 0.0f));
}

TEST_F(ActorTest, RestingIsRefusedOnNullSelfAndWhileAttached)
{
    CTestActor* support = makeReady("Support");
    CTestActor* a = makeReady("A");
    a->restOnActor(nullptr, 0);
    a->restOnActor(asActor(a), 0);
    EXPECT_EQ(a->restingOn, nullptr);
    // An attached child already follows its parent, so resting on that parent as well is refused
    // without an error, just like null and the actor itself.
    support->attachActor(asActor(a));
    a->restOnActor(asActor(support), 0);
    EXPECT_EQ(a->restingOn, nullptr);
}
