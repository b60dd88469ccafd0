// A physics object's movement record carried from an owner to a copy over
// many frames of physics, the way a network layer would: the owner decides
// when to send, its record crosses in the 24-byte wire form, lands in the
// copy's network history as received values, and the copy is steered
// toward it every frame. Also a copy that sleeps between updates, one far
// off, and histories that hold nothing usable.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/actors/physobj_movement.h"
#include "engine/entity/net_entity.h"
#include "engine/math/quat.h"
#include "tests/engine/actors/physics_object_fixture.h"

namespace physobj_movement_flow {

using namespace physobj_test;

// A frame: the physics step that frames() runs.
const float kFrame = kPhysicsFrameTime;

// A one-record network history holding received values, as the network
// layer leaves it after unpacking an update.
struct SReceivedHistory {
    SReceivedHistory() { set(SPhysicsObjectMovementData{}); }
    void set(const SPhysicsObjectMovementData& d)
    {
        std::memcpy(bytes.data(), &d, sizeof d);
        history = CNetworkHistory{0, 1, bytes.data(), int32_t(sizeof d)};
    }
    std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(SPhysicsObjectMovementData));
    CNetworkHistory history{};
};

// a then b, both about world axes: b × a.
CMatrix worldTurn(const CMatrix& a, const CEulerAngles& b)
{
    CMatrix t;
    t.genMatrix(b);
    CMatrix out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = t.m[i][0] * a.m[0][j] + t.m[i][1] * a.m[1][j] + t.m[i][2] * a.m[2][j];
    return out;
}

class PhysObjMovementFlowTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        savedGame = gGameBase;
        PhysicsObjectTest::SetUp();
        loadFile("Block", blockFile());
    }
    void TearDown() override
    {
        PhysicsObjectTest::TearDown();
        gGameBase = savedGame;
    }

    // The owner's record as the copy receives it: packed, sent, unpacked.
    static SPhysicsObjectMovementData overTheWire(CPhysicsObjectBase* owner)
    {
        owner->movementData.update(owner);
        uint8_t wire[kMovementDataWireBytes];
        EXPECT_EQ(kMovementDataWireBytes, packMovementData(owner->movementData.data, wire));
        SPhysicsObjectMovementData received = {};
        EXPECT_EQ(kMovementDataWireBytes, unpackMovementData(wire, received));
        return received;
    }

    // An update from the owner reaches the copy, which stands `side` away
    // from it: the copy's history takes the received values.
    static void deliver(CPhysicsObjectBase* owner, CPhysicsObjectBase* copy, const CVector& side,
                        SReceivedHistory& received)
    {
        SPhysicsObjectMovementData d = overTheWire(owner);
        d.position = d.position + side;
        received.set(d);
        CPhysicsObjectBase_MovementData_send(owner, nullptr, nullptr, 0);
        receivePhysicsObjectMovement(copy, &received.history, false);
    }

    // How far the copy is from where it should stand, in frames of the
    // owner's own motion at 30 frames a second (what the owner's drift
    // test lets build up before it sends again), beyond a tenth of a foot.
    static float lagInFrames(CPhysicsObjectBase* owner, CPhysicsObjectBase* copy, const CVector& side)
    {
        const float off = (copy->pos - (owner->pos + side)).length();
        const float frame = speedOf(owner).length() / 30.0f;
        return off <= 0.1f ? 0.0f : (off - 0.1f) / (frame > 0.0f ? frame : 1e-6f);
    }

    static CVector speedOf(CPhysicsObjectBase* o)
    {
        const float* v = BodyGetLinearVel(o->body);
        return CVector(v[0], v[1], v[2]);
    }

    CGameBase* savedGame = nullptr;
};

// A falling block is followed by a copy 20 ft to its side: the owner sends
// only when the copy's prediction would go wrong or the half second runs
// out, and the copy, steered each frame, stays with it.
TEST_F(PhysObjMovementFlowTest, ACopyFollowsAFallingOwnerFromItsUpdates)
{
    const CVector side(20, 0, 0);
    CPhysicsObject* owner = place("Block", CVector(0, 40, 0));
    CPhysicsObject* copy = place("Block", CVector(0, 40, 0) + side);
    owner->wakeUp();
    copy->wakeUp();
    SReceivedHistory received;
    deliver(owner, copy, side, received);
    int sent = 0;
    float worst = 0.0f;
    for (int frame = 0; frame < 45; ++frame) {
        frames(1);
        steerPhysicsObjectMovement(copy, &received.history, kFrame);
        if (CPhysicsObjectBase_MovementData_shouldUpdate(owner, nullptr, kFrame, 0, 0, 0)) {
            deliver(owner, copy, side, received);
            ++sent;
        }
        worst = std::max(worst, lagInFrames(owner, copy, side));
    }
    EXPECT_LT(owner->pos.y, 30.0f) << "the owner fell";
    EXPECT_GE(sent, 2);
    EXPECT_LT(sent, 45) << "an owner on its predicted path is not sent every frame";
    EXPECT_LT(worst, 2.0f) << "the copy kept within the drift the owner allows itself";
}

// A copy asleep a hair from the received state (inside the static error)
// is neither woken nor pushed: nothing piles up to throw it when something
// else wakes it later.
TEST_F(PhysObjMovementFlowTest, ASleepingCopyStoresNoPushForLater)
{
    CPhysicsObject* copy = place("Block", CVector(0, 40, 0));
    ASSERT_FALSE(BodyIsEnabled(copy->body));
    SReceivedHistory received;
    SPhysicsObjectMovementData d = {};
    d.position = copy->pos + CVector(0.05f, 0, 0);
    d.angles = copy->orient;
    received.set(d);
    receivePhysicsObjectMovement(copy, &received.history, false);
    for (int frame = 0; frame < 300; ++frame) {
        steerPhysicsObjectMovement(copy, &received.history, kFrame);
        frames(1);
    }
    EXPECT_FALSE(BodyIsEnabled(copy->body)) << "a static error does not wake it";
    // Woken by something else (a hit, a script): it moves off gently.
    copy->wakeUp();
    frames(1);
    const CVector v = speedOf(copy);
    EXPECT_LT(std::fabs(v.x), 1.0f) << "sideways speed after waking";
}

// An update far from the copy (beyond the continuity break) puts it there
// at once, still; a copy attached to another actor is left alone.
TEST_F(PhysObjMovementFlowTest, AFarUpdateMovesTheCopyAtOnceAndAnAttachedCopyStays)
{
    CPhysicsObject* copy = place("Block", CVector(0, 40, 0));
    copy->wakeUp();
    BodySetLinearVel(copy->body, 3, 0, 0);
    SReceivedHistory received;
    SPhysicsObjectMovementData d = {};
    d.position = CVector(30, 40, 0);
    d.angles = CEulerAngles(0, 1.0f, 0);
    received.set(d);
    receivePhysicsObjectMovement(copy, &received.history, false);
    steerPhysicsObjectMovement(copy, &received.history, kFrame);
    EXPECT_NEAR(30.0f, copy->pos.x, 1e-3f);
    EXPECT_NEAR(1.0f, copy->orient.heading, 1e-3f);
    EXPECT_EQ(CVector(0, 0, 0), speedOf(copy));

    CPhysicsObject* carrier = place("Block", CVector(-10, 40, 0));
    asActorBase(carrier)->attachActor(copy);
    const CVector at = copy->pos;
    d.position = CVector(-30, 40, 0);
    received.set(d);
    steerPhysicsObjectMovement(copy, &received.history, kFrame);
    EXPECT_EQ(at, copy->pos);
    EXPECT_EQ(CVector(0, 0, 0), copy->pendingImpulse);
    EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(copy, nullptr, 1.0f, 0, 0, 0));
}

// The history's current record is what an update with warp jumps to: the
// newest of a ring, read as the values received; a record too small to
// hold them, or a ring without a current record, moves nothing.
TEST_F(PhysObjMovementFlowTest, AWarpGoesToTheNewestReceivedStateAndIgnoresUnusableHistories)
{
    CPhysicsObject* copy = place("Block", CVector(0, 40, 0));
    SPhysicsObjectMovementData ring[3] = {};
    for (int i = 0; i < 3; ++i) {
        ring[i].position = CVector(float(i + 1), 41.5f, -3.25f);
        ring[i].angles = CEulerAngles(0, 0.5f * float(i), 0);
    }
    CNetworkHistory history{2, 3, reinterpret_cast<uint8_t*>(ring), int32_t(sizeof ring[0])};
    copy->timeSinceSent[0] = 0.3f;
    receivePhysicsObjectMovement(copy, &history, true);
    EXPECT_EQ(0.0f, copy->timeSinceSent[0]);
    EXPECT_EQ(CVector(3, 41.5f, -3.25f), copy->pos);
    EXPECT_NEAR(1.0f, copy->orient.heading, 1e-5f);
    // The same update again changes nothing.
    receivePhysicsObjectMovement(copy, &history, true);
    EXPECT_EQ(CVector(3, 41.5f, -3.25f), copy->pos);

    const struct {
        int32_t head, count, recordSize;
    } unusable[] = {
        {0, 1, int32_t(sizeof ring[0]) - 4},  // too small for the values
        {5, 3, int32_t(sizeof ring[0])},      // head past the ring
        {0, 0, int32_t(sizeof ring[0])},      // nothing recorded
    };
    for (const auto& u : unusable) {
        CNetworkHistory bad{u.head, u.count, reinterpret_cast<uint8_t*>(ring), u.recordSize};
        receivePhysicsObjectMovement(copy, &bad, true);
        steerPhysicsObjectMovement(copy, &bad, kFrame);
        EXPECT_EQ(CVector(3, 41.5f, -3.25f), copy->pos) << u.head << " " << u.count << " " << u.recordSize;
        EXPECT_EQ(CVector(0, 0, 0), copy->pendingImpulse);
    }
}

// Rotation is predicted and corrected about world axes: a tilted owner
// turning steadily about the world's y axis, as it was sent, needs no
// update before the half second; a tilted copy turned off the received
// orientation about world x is brought back to it by the physics.
TEST_F(PhysObjMovementFlowTest, TiltedObjectsArePredictedAndSteeredAboutWorldAxes)
{
    const CEulerAngles start(0.4f, 0.7f, 0.2f);
    CMatrix r0;
    r0.genMatrix(start);
    CPhysicsObject* owner = place("Block", CVector(0, 40, 0));
    owner->warpTo(owner->pos, r0);
    owner->movementData.update(owner);
    owner->movementData.data.angularVelocity = CVector(0, 2.0f, 0);
    CPhysicsObjectBase_MovementData_send(owner, nullptr, nullptr, 0);
    owner->wakeUp();
    for (int frame = 1; frame < 12; ++frame) {
        owner->warpTo(owner->pos, worldTurn(r0, CEulerAngles(0, 2.0f * kFrame * float(frame), 0)));
        BodyEnable(owner->body);
        EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(owner, nullptr, kFrame, 0, 0, 0)) << frame;
    }

    // The copy, 20 ft to the side, starts turned 0.3 about world x from
    // the owner; both fall, and every frame brings an update.
    const CVector side(20, 0, 0);
    owner->warpTo(CVector(0, 40, 0), r0);
    owner->wakeUp();
    CPhysicsObject* copy = place("Block", CVector(0, 40, 0) + side);
    copy->warpTo(copy->pos, worldTurn(r0, CEulerAngles(0.3f, 0, 0)));
    copy->wakeUp();
    auto turnedOff = [&] {
        CMatrix a, b;
        a.genMatrix(copy->orient);
        b.genMatrix(owner->orient);
        float angle = 0.0f;
        (conjugate(a.toQuatL2P()) * b.toQuatL2P()).extractAngleAndAxis(&angle, nullptr);
        return std::fabs(angle);
    };
    EXPECT_NEAR(0.3f, turnedOff(), 1e-3f);
    SReceivedHistory received;
    deliver(owner, copy, side, received);
    float last = turnedOff();
    for (int frame = 0; frame < 45; ++frame) {
        frames(1);
        steerPhysicsObjectMovement(copy, &received.history, kFrame);
        deliver(owner, copy, side, received);
        const float now = turnedOff();
        EXPECT_LT(now, last + 0.01f) << "the copy does not swing past the owner: frame " << frame;
        last = now;
    }
    EXPECT_LT(last, 0.02f) << "the copy turned to the owner's orientation";
    EXPECT_LT(lagInFrames(owner, copy, side), 1.0f);
}

// A spinning owner sent only now and then: the copy spins with it between
// updates instead of being held back at the orientation last received.
TEST_F(PhysObjMovementFlowTest, ACopyKeepsTurningWithASpinningOwnerBetweenUpdates)
{
    const CVector side(20, 0, 0);
    CPhysicsObject* owner = place("Block", CVector(0, 40, 0));
    CPhysicsObject* copy = place("Block", CVector(0, 40, 0) + side);
    owner->wakeUp();
    copy->wakeUp();
    BodySetAngularVel(owner->body, 0, 3.0f, 0);
    BodySetAngularVel(copy->body, 0, 3.0f, 0);
    // A frame first, so that the owner's average spin is its spin.
    frames(1);
    SReceivedHistory received;
    deliver(owner, copy, side, received);
    float worst = 0.0f;
    for (int frame = 0; frame < 40; ++frame) {
        frames(1);
        steerPhysicsObjectMovement(copy, &received.history, kFrame);
        if (frame % 6 == 5)
            deliver(owner, copy, side, received);
        CMatrix a, b;
        a.genMatrix(copy->orient);
        b.genMatrix(owner->orient);
        float angle = 0.0f;
        (conjugate(a.toQuatL2P()) * b.toQuatL2P()).extractAngleAndAxis(&angle, nullptr);
        worst = std::max(worst, std::fabs(angle));
    }
    EXPECT_LT(worst, 0.05f) << "the copy turned along with the owner";
}

// The owner side over a sleep: nothing is sent while the body sleeps or is
// locked, however long; once it moves again the half-second rule and the
// drift test pick up where they were.
TEST_F(PhysObjMovementFlowTest, AnOwnerSendsNothingWhileAsleepOrLockedAndResumesAfter)
{
    CPhysicsObject* owner = place("Block", CVector(0, 40, 0));
    overTheWire(owner);
    CPhysicsObjectBase_MovementData_send(owner, nullptr, nullptr, 0);
    for (int frame = 0; frame < 90; ++frame)
        EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(owner, nullptr, kFrame, 0, 0, 0)) << frame;
    owner->wakeUp();
    owner->lockInPlace(true);
    for (int frame = 0; frame < 30; ++frame)
        EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(owner, nullptr, kFrame, 0, 0, 0)) << frame;
    owner->lockInPlace(false);
    owner->wakeUp();
    ASSERT_TRUE(BodyIsEnabled(owner->body));
    int firstSend = -1;
    for (int frame = 0; frame < 30 && firstSend < 0; ++frame) {
        frames(1);
        if (CPhysicsObjectBase_MovementData_shouldUpdate(owner, nullptr, kFrame, 0, 0, 0))
            firstSend = frame;
    }
    EXPECT_GE(firstSend, 0) << "a falling owner is sent again";
    EXPECT_LT(firstSend, 16) << "within the half second";
}

}  // namespace physobj_movement_flow
