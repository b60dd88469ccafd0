// Actor placement queries and edge cases: the floor probe, velocities and
// mass through the physics seam, aim points, model tags through the model
// seam, warps from transforms and through the network layer, and the
// attachment and rider cases that must not corrupt the lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/byteorder.h"
#include "engine/entity/actor_hooks.h"
#include "engine/math/half_float.h"
#include "engine/math/math_consts.h"
#include "tests/engine/entity/actor_lookup_fixture.h"
#include "tests/engine/entity/actor_place_network.h"

using namespace actor_test;

namespace {

// The tolerance is absolute and holds for each component on its own. Near 30000 neighbouring
// floats lie about 0.002 apart, so a check at such coordinates has to pass a wider tolerance than
// the default.
void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The heading is the second Euler angle, in radians, and the other two stay zero. In this
// convention +pi/2 turns local +Z onto world +X and local +X onto world -Z; the expected positions
// below rest on that.
CMatrix headingMatrix(float heading)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(0.0f, heading, 0.0f));
    return m;
}

// ---- Stand-ins behind the seams -------------------------------------------------

struct SFloorProbe {
    // Holds only the latest cast. The purpose starts at -1, so a probe that never ran cannot pass
    // for the expected 8, and by default every cast misses.
    int calls = 0;
    CVector start, end;
    int purpose = -1;
    CActor* ignored = nullptr;
    bool hit = false;
    float t = 0.0f;
} gProbe;

bool rayHitTime(const CVector& start, const CVector& end, int purpose, CActor* ignore, float* t)
{
    ++gProbe.calls;
    gProbe.start = start;
    gProbe.end = end;
    gProbe.purpose = purpose;
    gProbe.ignored = ignore;
    // The time is written only on a hit, so after a miss the caller's variable still holds what it
    // held before and must not be taken for a result.
    if (gProbe.hit) *t = gProbe.t;
    return gProbe.hit;
}

// A "body" is the address of one of these.
struct SFakeBody {
    CVector linear;
    CVector angular;
    float mass;
};
// These three undo the cast made in CRichActor::getODEBody and do not test for null. The velocity
// test queries an actor without a body while they are installed, so the base has to check the body
// before it calls them.
CVector bodyLinearVel(dxBody* b) { return reinterpret_cast<SFakeBody*>(b)->linear; }
CVector bodyAngularVel(dxBody* b) { return reinterpret_cast<SFakeBody*>(b)->angular; }
float bodyMass(dxBody* b) { return reinterpret_cast<SFakeBody*>(b)->mass; }

// A model instance is the address of one of these: tags by name.
struct SFakeModel {
    const char* tag;
    CVector offset;
};
bool fakeTag(const SFakeModel* model, const char* tagName, CXForm* out)
{
    // A missing model, a null name and a name that does not match all give false and leave the
    // output untouched, so a caller may read the transform only after true.
    if (!model || !tagName || std::strcmp(tagName, model->tag) != 0) return false;
    out->setupTranslate(model->offset);
    return true;
}
bool modelTagToBody(CModelInstance* m, const char* tag, CXForm* out)
{
    // Both instance types are really an SFakeModel here, so one search serves the rigid and the
    // skinned hook. Nothing may use these pointers as real model instances.
    return fakeTag(reinterpret_cast<SFakeModel*>(m), tag, out);
}
bool dfmTagToBody(CDeformableModelInstance* m, const char* tag, CXForm* out)
{
    return fakeTag(reinterpret_cast<SFakeModel*>(m), tag, out);
}

struct SDrawCall {
    int a, r, g, b;
    CVector point;
    int size;
};
std::vector<SDrawCall> gDraws;
int gColour[4];
// The colour is state that outlasts the call: drawAnX3D copies whatever was set last into its
// record, so the colour has to be set before the draw it is meant for.
void setARGB(int a, int r, int g, int b)
{
    gColour[0] = a;
    gColour[1] = r;
    gColour[2] = g;
    gColour[3] = b;
}
void drawAnX3D(const CVector& p, int size)
{
    gDraws.push_back({gColour[0], gColour[1], gColour[2], gColour[3], p, size});
}

// An actor with a physics body, aim points and model instances.
class CRichActor : public CTestActor {
public:
    dxBody* getODEBody(CVector*) override { return body ? reinterpret_cast<dxBody*>(body) : nullptr; }
    int getAimPointList(CVector* points) override
    {
        // Copies without a bound, because the interface passes no size: the caller's array must
        // have room for as many points as a test puts into the list. An empty list returns 0 and
        // writes nothing.
        for (size_t i = 0; i < aim.size(); ++i) points[i] = aim[i];
        return static_cast<int>(aim.size());
    }
    CModelInstance* getModelInstancePtr() override { return reinterpret_cast<CModelInstance*>(rigid); }
    CDeformableModelInstance* getDFMInstancePtr() override
    {
        return reinterpret_cast<CDeformableModelInstance*>(skinned);
    }
    // Asks the models, not the fixture's hand.
    bool getTagToBodyMatrix(const char* tagName, CXForm* out) override
    {
        return CActorBase::getTagToBodyMatrix(tagName, out);
    }
    // The role decides whether a received warp call is applied and whether a join update takes
    // effect without a network, so the network tests set it by hand.
    void setRole(int32_t role) { localRole = role; }

    // The body and the two model pointers are borrowed. Tests point them at locals of the test
    // body, which must outlive every query made through the actor.
    SFakeBody* body = nullptr;
    std::vector<CVector> aim;
    SFakeModel* rigid = nullptr;
    SFakeModel* skinned = nullptr;
};

// A rider that gets off its support when told the support moved (the
// base warp ends resting).
class CJumpyRider : public CTestActor {};

class ActorPlaceQueryTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        // The probe record and the draw list are globals shared by the tests, so they are reset
        // here; otherwise a hit set up by one test would carry over into the next.
        gProbe = SFloorProbe();
        gDraws.clear();
        gActorWorldHooks = SActorWorldHooks{rayHitTime, nullptr};
        gActorPhysicsHooks = SActorPhysicsHooks{bodyLinearVel, bodyAngularVel, bodyMass};
        gActorModelHooks = SActorModelHooks{};
        gActorModelHooks.modelTagToBody = modelTagToBody;
        gActorModelHooks.dfmTagToBody = dfmTagToBody;
        gActorDebugDrawHooks = SActorDebugDrawHooks{setARGB, drawAnX3D};
    }
    void TearDown() override
    {
        gActorWorldHooks = SActorWorldHooks{};
        gActorPhysicsHooks = SActorPhysicsHooks{};
        gActorModelHooks = SActorModelHooks{};
        gActorDebugDrawHooks = SActorDebugDrawHooks{};
        ActorTest::TearDown();
    }
    CRichActor* makeRich(const char* name)
    {
        CRichActor* a = new CRichActor;
        std::snprintf(a->name, sizeof a->name, "%s", name);
        // The actor joins the world list before it is set up, so set-up runs on a listed actor.
        asActorBase(asActor(a))->addToEndOfList(&world.head, &world.tail);
        DynamicString error;
        CStrList warnings;
        // An ASSERT macro needs a function returning void, so a failed set-up is only recorded
        // here and the actor is still returned.
        EXPECT_TRUE(a->setupGracefully(error, warnings));
        return a;
    }
};

}  // namespace

TEST_F(ActorPlaceQueryTest, TheFloorProbeCastsARayDownFromAboveTheActor)
{
    CTestActor* a = makeReady("Walker");
    const CVector at(3.0f, 10.0f, -4.0f);
    a->setPos(&at, nullptr);

    // Nothing below: 98 under the actor.
    EXPECT_FLOAT_EQ(a->getFloorHeight(), 10.0f - 98.0f);
    // The ray starts 2 above the actor and is 100 long: 10 + 2 = 12 at the top and 12 - 100 = -88
    // at the bottom. A miss therefore gives the ray's lower end, the same as 10 - 98.
    EXPECT_EQ(gProbe.start, CVector(3.0f, 12.0f, -4.0f));
    EXPECT_EQ(gProbe.end, CVector(3.0f, -88.0f, -4.0f));
    EXPECT_EQ(gProbe.purpose, 8);
    EXPECT_EQ(gProbe.ignored, asActor(a));

    gProbe.hit = true;
    gProbe.t = 0.25f;
    // The hit time is a fraction of the ray and not a distance: 0.25 of 100 is 25, which puts the
    // floor at 12 - 25 = -13.
    EXPECT_FLOAT_EQ(a->getFloorHeight(), 12.0f - 25.0f);

    // Without a level nothing is hit.
    gActorWorldHooks = SActorWorldHooks{};
    EXPECT_FLOAT_EQ(a->getFloorHeight(), -88.0f);
}

TEST_F(ActorPlaceQueryTest, VelocitiesAndMassComeFromTheBodyOrTheParent)
{
    CRichActor* a = makeRich("Ball");
    // With neither a body nor a parent, the velocities and the mass are zero.
    EXPECT_EQ(a->getInertialVelocity(), CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(a->getAngularVelocity(), CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(a->getMass(), 0.0f);

    SFakeBody body{CVector(1.0f, 0.0f, 0.0f), CVector(0.0f, 1.0f, 0.0f), 7.0f};
    a->body = &body;
    EXPECT_EQ(a->getInertialVelocity(), CVector(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(a->getAngularVelocity(), CVector(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(a->getMass(), 7.0f);
    // v + w x r: spinning about +Y, a point at +X moves towards -Z.
    expectNear(a->getPointVelocity(CVector(1.0f, 0.0f, 0.0f)), CVector(1.0f, 0.0f, -1.0f));

    // A child rides the parent: its velocity is the parent's at its place.
    CTestActor* child = makeReady("Rider");
    const CVector at(0.0f, 0.0f, 2.0f);
    child->setPos(&at, nullptr);
    a->attachActor(asActor(child));
    // The child sits at r = (0, 0, 2) from the parent, so w x r = (2, 0, 0); added to the linear
    // (1, 0, 0) this gives 3 along x.
    expectNear(child->getInertialVelocity(), CVector(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(child->getAngularVelocity(), CVector(0.0f, 1.0f, 0.0f));
    // Unlike the velocities, mass is not taken from the parent: the child reports 0 although the
    // parent's body weighs 7.
    EXPECT_EQ(child->getMass(), 0.0f);

    // Without the physics seam a body tells nothing.
    gActorPhysicsHooks = SActorPhysicsHooks{};
    EXPECT_EQ(a->getInertialVelocity(), CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(a->getMass(), 0.0f);
}

TEST_F(ActorPlaceQueryTest, LookFocusCogAndAimPoints)
{
    CRichActor* a = makeRich("Target");
    const CVector at(10.0f, 0.0f, 0.0f);
    const CMatrix quarter = headingMatrix(kHalfPi);
    a->setPos(&at, &quarter);
    // The actor stands at x = 10 and is turned, yet the centre of gravity comes back without that
    // offset, so it is in body space. The look-at point is in world space, 0.25 above the
    // position.
    EXPECT_EQ(a->getBodyCog(), CVector(0.0f, 4.0f, 0.0f));
    EXPECT_EQ(a->getLookAtPoint(), CVector(10.0f, 0.25f, 0.0f));
    EXPECT_EQ(a->getFocusPoint(), a->worldBoundsCenter);
    EXPECT_EQ(a->getBoundsCenter(), a->worldBoundsCenter);
    // Without aim points the target falls back to the centre of the world bounds.
    EXPECT_EQ(a->getWTargetPos(), a->worldBoundsCenter);
    a->debugAimPoints();
    EXPECT_TRUE(gDraws.empty());

    // The target comes from the first point alone: (0, 1, 2) turns into (2, 1, 0) and lands at
    // (12, 1, 0). An average of both points would land elsewhere.
    a->aim = {CVector(0.0f, 1.0f, 2.0f), CVector(5.0f, 0.0f, 0.0f)};
    // Local +Z faces world +X after a quarter turn.
    expectNear(a->getWTargetPos(), CVector(12.0f, 1.0f, 0.0f));
    a->debugAimPoints();
    // The earlier debug call drew nothing, so both entries come from the second one. The count has
    // to be asserted because the loop indexes the list.
    ASSERT_EQ(gDraws.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(gDraws[i].a, 255);
        EXPECT_EQ(gDraws[i].r, 255);
        EXPECT_EQ(gDraws[i].g, 0);
        EXPECT_EQ(gDraws[i].b, 0);
        EXPECT_EQ(gDraws[i].point, a->aim[i]);
        EXPECT_EQ(gDraws[i].size, 2);
    }
}

TEST_F(ActorPlaceQueryTest, CarryHooksOfTheBaseDoNothing)
{
    CTestActor* a = makeReady("Crate");
    CTestActor* b = makeReady("Porter");
    a->startBeingCarried(asActor(b));
    CVector v(1.0f, 2.0f, 3.0f);
    a->stopBeingCarried(&v);
    b->stopCarryingObject(asActor(a), &v);
    EXPECT_STREQ(b->getTagNameForCarryHand(0), "unknown");
    // The base neither records a carrier nor attaches the actor, so a class that can be carried
    // has to do both in its own overrides.
    EXPECT_EQ(a->whoIsCarryingMe(), nullptr);
    EXPECT_EQ(v, CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(a->attachParent, nullptr);
}

TEST_F(ActorPlaceQueryTest, ModelTagsComeFromTheRigidThenTheSkinnedInstance)
{
    CRichActor* holder = makeRich("Holder");
    CXForm out;
    EXPECT_FALSE(holder->getTagToBodyMatrix("hand", &out));

    SFakeModel skinned{"hand", CVector(0.0f, 3.0f, 0.0f)};
    SFakeModel rigid{"grip", CVector(1.0f, 0.0f, 0.0f)};
    holder->skinned = &skinned;
    ASSERT_TRUE(holder->getTagToBodyMatrix("hand", &out));
    EXPECT_EQ(out.extractTrans(), CVector(0.0f, 3.0f, 0.0f));
    // A rigid instance is asked first and alone.
    holder->rigid = &rigid;
    // The skinned instance still has this tag, but a miss in the rigid one is final and there is
    // no fall-back to the other.
    EXPECT_FALSE(holder->getTagToBodyMatrix("hand", &out));
    ASSERT_TRUE(holder->getTagToBodyMatrix("grip", &out));
    EXPECT_EQ(out.extractTrans(), CVector(1.0f, 0.0f, 0.0f));

    // A child snapped onto the model's tag follows the tag.
    const CMatrix quarter = headingMatrix(kHalfPi);
    holder->setPos(nullptr, &quarter);
    CTestActor* cup = makeReady("Cup");
    holder->attachActorToTag(asActor(cup), "grip", false);
    // Tag +X of the body lies on world -Z after a quarter turn.
    expectNear(cup->pos, CVector(0.0f, 0.0f, -1.0f));
    CXForm identity;
    identity.identity();
    // The snapped child keeps no offset of its own; its whole displacement comes from the tag, so
    // it moves with the tag exactly.
    EXPECT_TRUE(cup->attachXform == identity);
    const CVector moved(0.0f, 5.0f, 0.0f);
    holder->setPos(&moved, nullptr);
    // The null rotation leaves the quarter turn in place, so the tag offset is still (0, 0, -1)
    // and only the height of 5 is added.
    expectNear(cup->pos, CVector(0.0f, 5.0f, -1.0f));

    // Without the model seam there are no tags.
    gActorModelHooks = SActorModelHooks{};
    EXPECT_FALSE(holder->getTagToBodyMatrix("grip", &out));
}

TEST_F(ActorPlaceQueryTest, AnUnknownTagAttachesToTheParentItselfAndKeepsTheName)
{
    CTestActor* parent = makeReady("Parent");
    CTestActor* child = makeReady("Child");
    const CVector at(0.0f, 0.0f, 4.0f);
    child->setPos(&at, nullptr);
    parent->attachActorToTag(asActor(child), "nowhere", false);
    EXPECT_EQ(child->attachParent, asActor(parent));
    EXPECT_STREQ(child->attachedToTagName, "nowhere");
    // Identity offset: the first parent move puts the child on the parent.
    const CVector to(1.0f, 0.0f, 0.0f);
    // The child's earlier distance of 4 is dropped: had it been kept, the child would end at (1,
    // 0, 4) and not at the parent's own position.
    parent->setPos(&to, nullptr);
    EXPECT_EQ(child->pos, to);
}

TEST_F(ActorPlaceQueryTest, AChildPushedOutOfTheWorldGoesToTheOrigin)
{
    CTestActor* parent = makeReady("Parent");
    CTestActor* child = makeReady("Child");
    const CVector offset(0.0f, 0.0f, 30000.0f);
    child->setPos(&offset, nullptr);
    parent->attachActor(asActor(child));
    const CVector far(0.0f, 0.0f, 10000.0f);
    const CMatrix quarter = headingMatrix(kHalfPi);
    // Position and rotation have to change in one call. The turn swings the 30000 offset onto x,
    // where it is in range; moving first without turning would put the child at z = 40000, past
    // the limit of 32767.
    parent->setPos(&far, &quarter);
    expectNear(child->pos, CVector(30000.0f, 0.0f, 10000.0f), 0.01f);
    const CVector farther(0.0f, 0.0f, 32000.0f);
    const CMatrix none = headingMatrix(0.0f);
    // Without the turn the child would land at z = 32000 + 30000 = 62000. The parent itself is in
    // range, and the child is sent to the origin with the parent's rotation instead of stopping
    // the program.
    parent->setPos(&farther, &none);
    EXPECT_EQ(child->pos, CVector(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(child->rotation == none);
}

TEST_F(ActorPlaceQueryTest, ADetachFromAParentThatLostTheChildStopsTheProgram)
{
    CTestActor* parent = makeReady("Parent");
    CTestActor* a = makeReady("A");
    CTestActor* b = makeReady("B");
    parent->attachActor(asActor(a));
    parent->attachActor(asActor(b));
    // The statement runs in a separate process, so the broken sibling link and the abort never
    // reach this one, where the list stays whole. New children go to the head, which makes the
    // order B, then A.
    EXPECT_DEATH(
        {
            // Forget A: B no longer links to it.
            b->nextAttachedSibling = nullptr;
            a->detachMe();
        },
        "Attach list corruption detected detaching 'A'");
}

TEST_F(ActorPlaceQueryTest, ARiderGettingOffInsideItsNotifyDoesNotStopTheOthers)
{
    CTestActor* support = makeReady("Lift");
    CJumpyRider* jumpy = new CJumpyRider;
    std::snprintf(jumpy->name, sizeof jumpy->name, "Jumpy");
    asActorBase(asActor(jumpy))->addToEndOfList(&world.head, &world.tail);
    CStickyRider* calm = new CStickyRider;
    std::snprintf(calm->name, sizeof calm->name, "Calm");
    asActorBase(asActor(calm))->addToEndOfList(&world.head, &world.tail);
    calm->restOnActor(asActor(support), 0);
    jumpy->restOnActor(asActor(support), 1);  // head of the list, told first
    EXPECT_EQ(support->firstRestingActor, asActor(jumpy));

    const CVector up(0.0f, 2.0f, 0.0f);
    // Jumpy's warp takes it off the list while the support is still walking that list. The walk
    // must not depend on the told rider's link afterwards, or Calm could be missed and stay at the
    // origin.
    support->setPos(&up, nullptr);
    EXPECT_EQ(jumpy->pos, up);
    EXPECT_EQ(jumpy->restingOn, nullptr);
    EXPECT_EQ(calm->pos, up);
    EXPECT_EQ(calm->restingOn, asActor(support));
    EXPECT_EQ(support->firstRestingActor, asActor(calm));
    EXPECT_EQ(calm->nextRestingActor, nullptr);
}

TEST_F(ActorPlaceQueryTest, WarpingFromATransformUsesItsTranslationAndRotation)
{
    CTestActor* a = makeReady("Warper");
    CXForm x;
    // All three angles differ from zero, so a wrong order or a swapped axis shows up in the matrix
    // comparison.
    const CEulerAngles angles(0.2f, 1.0f, -0.3f);
    const CVector where(4.0f, 5.0f, 6.0f);
    x.setupLocalToParent(where, angles);
    a->warpToObjectToWorld(x);
    expectNear(a->pos, where);
    CMatrix expected;
    expected.genMatrix(angles);
    EXPECT_TRUE(a->rotation.isEqualToWithinTolerance(expected, 1e-5f));
    EXPECT_NEAR(a->orient.heading, 1.0f, 1e-4f);
}

TEST_F(ActorPlaceQueryTest, WarpsAreSentWhenTheNetworkLayerSendsCalls)
{
    CRichActor* a = makeRich("Netted");
    // Declared outside the scope so that the recorded calls can still be read once the layer is no
    // longer installed.
    CSendingNetwork network;
    {
        net_test::CNetworkScope scope(&network);
        const CVector where(1.0f, 2.0f, 3.0f);
        a->warpTo(where, headingMatrix(0.5f), false);
        // The local warp happens first.
        EXPECT_EQ(a->pos, where);
    }
    ASSERT_EQ(network.calls.size(), 1u);
    EXPECT_EQ(network.calls[0].entity, static_cast<CEntity*>(a));
    EXPECT_EQ(network.calls[0].index, CActorBase::CRPC_net_warpToProxy::propertyIndex);
    // Six big-endian half floats of 2 bytes each: the position at offsets 0, 2 and 4, then the
    // angles, with the heading at 8. 1, 2 and 3 are exact as halves, so the position can be
    // compared for equality.
    ASSERT_EQ(network.calls[0].payload.size(), 12u);
    const uint8_t* p = network.calls[0].payload.data();
    EXPECT_EQ(halfToFloat(readBE16(p)), 1.0f);
    EXPECT_EQ(halfToFloat(readBE16(p + 2)), 2.0f);
    EXPECT_EQ(halfToFloat(readBE16(p + 4)), 3.0f);
    EXPECT_NEAR(halfToFloat(readBE16(p + 8)), 0.5f, 1e-3f);

    // Executing the call warps the actor on a station with a role only.
    const CVector home(0.0f, 0.0f, 0.0f);
    a->warpTo(home, headingMatrix(0.0f), false);
    EXPECT_EQ(a->pos, home);
    // Replays the very bytes that were sent, so packing and unpacking are checked against each
    // other. Before a role is set the call is ignored and the actor stays at home.
    a->warpRpc.unpack_exec_local(network.calls[0].payload.data());
    EXPECT_EQ(a->pos, home);
    a->setRole(2);
    a->warpRpc.unpack_exec_local(network.calls[0].payload.data());
    EXPECT_EQ(a->pos, CVector(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(a->orient.heading, 0.5f, 1e-3f);
}

TEST_F(ActorPlaceQueryTest, JoinUpdatesSendTheEnableStateOnlyThroughANetwork)
{
    CRichActor* a = makeRich("Joiner");
    a->enable(false);
    a->sendJoinProgressUpdate();
    EXPECT_EQ(a->createStatus, kCreateStatusDisabled);
    // Role 1 applies the state locally as the call would.
    a->setRole(1);
    a->createStatus = kCreateStatusEnabled;
    // Cleared so that the next check can tell that the update wrote the frame.
    a->enabledFrame = 0;
    a->sendJoinProgressUpdate();
    EXPECT_EQ(a->enabledFrame, world.frame);

    CSendingNetwork network;
    {
        net_test::CNetworkScope scope(&network);
        a->sendJoinProgressUpdate();
        a->createStatus = kCreateStatusDestroyed;
        a->sendJoinProgressUpdate();
        a->createStatus = kCreateStatusEnabled;
    }
    // Only the update made while enabled is recorded: the earlier ones ran without a network, and
    // a destroyed actor sends nothing.
    ASSERT_EQ(network.calls.size(), 1u);
    EXPECT_EQ(network.calls[0].index, CActorBase::CRPC_net_enableProxy::propertyIndex);
    EXPECT_EQ(network.calls[0].payload, std::vector<uint8_t>{1});
}
