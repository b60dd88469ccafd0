// A character's network data carried from an owner to a copy over many
// frames, the way a network layer would run it: the frame's sync marks
// what changed, the record crosses in its wire form and is applied on the
// copy; the copy's position and heading are steered each frame toward the
// values in its network history; the owner decides when it must send.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/entity/net_entity.h"
#include "engine/entity/net_pack.h"
#include "engine/math/mathutil.h"
#include "engine/physics/body.h"
#include "game/actors/character_net.h"
#include "tests/game/actors/character_anim_fixture.h"
#include "tests/game/actors/character_fixture.h"

namespace character_net_flow {

constexpr float kFrame = 1.0f / 30.0f;

// A one-record network history holding the values received.
template <class T>
struct SReceived {
    explicit SReceived(const T& value) { set(value); }
    void set(const T& value)
    {
        std::memcpy(bytes, &value, sizeof value);
        history = CNetworkHistory{0, 1, bytes, int32_t(sizeof value)};
    }
    alignas(8) uint8_t bytes[sizeof(T)] = {};
    CNetworkHistory history{};
};

// ---- Animation channels and the movement request -------------------------------------------

class CharacterNetStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = make("Owner");
        copy = make("Copy");
    }
    void TearDown() override
    {
        for (charanimfix::CAnimTestCharacter* c : made)
            rig.release(c);
    }
    charanimfix::CAnimTestCharacter* make(const char* name)
    {
        made.push_back(rig.make(name));
        return made.back();
    }

    // One frame of the owner (its model advanced, then the frame's sync)
    // and of the copy (its interpolation, and any update that came).
    // Returns whether an update went out.
    bool frame(charanimfix::CAnimTestCharacter* to)
    {
        owner->getModelInstance()->advance(kFrame);
        owner->onSyncFrameBegin(kFrame);
        bool sent = false;
        if (CCharacter_modelNetData_shouldUpdate(owner, nullptr, kFrame, 0, 0.0f, -1)) {
            deliver(to);
            sent = true;
        }
        owner->onSyncFrameEnd();
        CCharacter_modelNetData_interp(to, nullptr, kFrame);
        return sent;
    }
    void deliver(charanimfix::CAnimTestCharacter* to)
    {
        uint8_t wire[kCharacterModelNetMaxBytes] = {};
        const unsigned long n = CCharacter_modelNetData_pack(owner, nullptr, wire);
        ASSERT_GE(n, 2u);
        ASSERT_NE(0u, CCharacter_modelNetData_unpack(to, nullptr, wire, &to->modelNetData));
        CCharacter_modelNetData_recv(to, nullptr, &to->modelNetData, false);
    }
    static const CBlendChannel& channel(CCharacter* c, int i) { return c->getModelInstance()->channels[i]; }

    charanimfix::CCharacterAnimRig rig;
    std::vector<charanimfix::CAnimTestCharacter*> made;
    charanimfix::CAnimTestCharacter* owner = nullptr;
    charanimfix::CAnimTestCharacter* copy = nullptr;
};

// The owner walks, holds a pose, walks again, each started mid-stream; the
// copy plays what the owner plays, within the frame the wire truncates,
// and is sent only when a channel changes. A station joining late gets
// the channel that plays from the join snapshot.
TEST_F(CharacterNetStream, TheCopyPlaysTheOwnersAnimationsAcrossChanges)
{
    const struct {
        int frame;
        int animation;
        float start;
    } changes[] = {{3, kWalk, 0.0f}, {25, kPose20, 4.5f}, {40, kWalk, 12.0f}};
    int sends = 0;
    size_t next = 0;
    for (int f = 0; f < 75; ++f) {
        if (next < sizeof changes / sizeof changes[0] && changes[next].frame == f) {
            owner->getModelInstance()->setAnimation(changes[next].animation, changes[next].start, 0.0f, 0);
            ++next;
        }
        sends += frame(copy) ? 1 : 0;
        ASSERT_EQ(channel(owner, 0).animation, channel(copy, 0).animation) << f;
        EXPECT_NEAR(channel(owner, 0).frame, channel(copy, 0).frame, 1.0f) << f;
    }
    // The first frame sends the channels as the model starts them; then one
    // update for each change.
    EXPECT_EQ(4, sends);

    charanimfix::CAnimTestCharacter* late = make("Late");
    owner->sendJoinProgressUpdate();
    deliver(late);
    owner->onSyncFrameEnd();
    EXPECT_EQ(kWalk, channel(late, 0).animation);
    EXPECT_NEAR(channel(owner, 0).frame, channel(late, 0).frame, 1.0f);
    // The join snapshot is not sent again to the others on the next frame.
    EXPECT_FALSE(frame(copy));
}

// Updates that name animations or channels the copy's model does not have
// (a corrupt or foreign packet) leave the copy playing what it played.
TEST_F(CharacterNetStream, UpdatesNamingWhatTheModelLacksLeaveTheCopyAsItWas)
{
    owner->getModelInstance()->setAnimation(kWalk, 0.0f, 0.0f, 0);
    frame(copy);
    ASSERT_EQ(kWalk, channel(copy, 0).animation);
    const int channels = copy->getModelInstance()->channelCount;
    const std::vector<uint8_t> packets[] = {
        {0x00, 0x01, 0x7F, 0xFF, 0x00, 0x05},                // animation 32767
        {0x00, 0x01, 0xFF, 0xFB, 0x00, 0x05},                // animation -5
        {0x01, 0x00, 0x00, 0x02, 0x00, 0x00},                // channel 8
        {0x00, 0x01, 0x00, 0x02, 0x80, 0x00},                // time -32768
    };
    for (const std::vector<uint8_t>& p : packets) {
        uint8_t wire[kCharacterModelNetMaxBytes] = {};
        std::memcpy(wire, p.data(), p.size());
        ASSERT_NE(0u, CCharacter_modelNetData_unpack(copy, nullptr, wire, &copy->modelNetData));
        CCharacter_modelNetData_recv(copy, nullptr, &copy->modelNetData, false);
        CCharacter_modelNetData_interp(copy, nullptr, kFrame);
        EXPECT_EQ(channels, copy->getModelInstance()->channelCount);
        const int played = channel(copy, 0).animation;
        EXPECT_TRUE(played == kWalk || played == kPose10) << played;
        EXPECT_GE(channel(copy, 0).frame, 0.0f);
        for (const SCharacterChannelNetRecord& r : copy->modelNetData.channels)
            EXPECT_FALSE(r.changed);
    }
}

// The movement request crosses as a 16-bit vector each frame it changes,
// including back to nothing when the owner stops asking.
TEST_F(CharacterNetStream, TheMovementRequestFollowsTheOwnerFrameByFrame)
{
    CNetEntityClassType& net = CCharacter::NetCCharacter_networkPropertyList;
    const CSynchronizedProperty* request = nullptr;
    for (int i = 0; i < net.getNumProperties(); ++i)
        if (net.getSynchronizedPropertyByIndex(i)->getPropertyIndex() == CCharacter::movementRequestNetIndex)
            request = net.getSynchronizedPropertyByIndex(i);
    ASSERT_NE(nullptr, request);
    const CVector asks[] = {CVector(0, 0, 1), CVector(0, 0, 1), CVector(0.5f, 0, 0.25f), CVector(0, 0, 0)};
    for (const CVector& ask : asks) {
        owner->movementRequest = ask;
        owner->onSyncFrameBegin(kFrame);
        EXPECT_EQ(ask, owner->movementRequestNet);
        uint8_t wire[16] = {};
        ASSERT_EQ(6u, request->packFunction(owner, request, wire));
        CVector received(9, 9, 9);
        request->unpackFunction(copy, request, wire, &received);
        request->recvFunction(copy, request, &received, false);
        EXPECT_EQ(ask, copy->movementRequest);
        owner->onSyncFrameEnd();
    }
}

// ---- Position and heading ------------------------------------------------------------------

class CharacterNetSteering : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        loadLevel(character_world::flatFloor());
    }
    // One frame of the copy: steered, then moved and turned as its frame
    // step does.
    void steerFrame(CCharacter* c, CNetworkHistory* position, CNetworkHistory* orientation)
    {
        if (position)
            steerCharacterPosition(c, position);
        if (orientation)
            steerCharacterOrientation(c, orientation);
        moveFrames(c, 1, kFrame);
        c->applyDeltaHeading();
    }
};

// The owner walks along x at 3 ft/s from 2 ft away; the copy, steered from
// the one update it got, closes the gap and walks on with it. A later
// update restarts the prediction from the new values.
TEST_F(CharacterNetSteering, ACopyClosesOnAWalkingOwnerAndFollowsLaterUpdates)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    SReceived<SCharacterPositionNetData> received({CVector(2, 0, 0), CVector(3, 0, 0)});
    CCharacter_PositionData_recv(c, nullptr, nullptr, false);
    for (int f = 0; f < 60; ++f)
        steerFrame(c, &received.history, nullptr);
    EXPECT_NEAR(2.0f + 3.0f * 60 * kFrame, c->pos.x, 0.1f);
    EXPECT_NEAR(0.0f, c->pos.z, 1e-3f);

    // The owner turned: it is at (9, 0, 1) going along z.
    received.set({CVector(9, 0, 1), CVector(0, 0, 3)});
    CCharacter_PositionData_recv(c, nullptr, nullptr, false);
    for (int f = 0; f < 60; ++f)
        steerFrame(c, &received.history, nullptr);
    EXPECT_NEAR(9.0f, c->pos.x, 0.1f);
    EXPECT_NEAR(1.0f + 3.0f * 60 * kFrame, c->pos.z, 0.1f);
}

// In a multiplayer game an update far from a turned copy jumps it to the
// predicted place along world axes, keeping its heading, and it walks on
// with the owner from there.
TEST_F(CharacterNetSteering, AFarUpdateJumpsATurnedCopyToThePredictedPlace)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    const CEulerAngles turned(0, 1.2f, 0);
    c->setPosEulerAngles(nullptr, &turned);
    c->setLocalRole(1, 1);
    gMultiplayer = true;
    SReceived<SCharacterPositionNetData> received({CVector(8, 0, -2), CVector(0, 0, 2)});
    CCharacter_PositionData_recv(c, nullptr, nullptr, false);
    steerFrame(c, &received.history, nullptr);
    EXPECT_NEAR(8.0f, c->pos.x, 0.05f);
    EXPECT_NEAR(-2.0f + 2 * 2 * kFrame, c->pos.z, 0.05f);
    EXPECT_NEAR(1.2f, c->orient.heading, 1e-4f);
    for (int f = 1; f < 30; ++f)
        steerFrame(c, &received.history, nullptr);
    gMultiplayer = false;
    c->setLocalRole(0, 0);
    EXPECT_NEAR(8.0f, c->pos.x, 0.05f);
    EXPECT_NEAR(-2.0f + 2.0f * 31 * kFrame, c->pos.z, 0.1f);
}

// The copy turns toward the received heading a little each frame, the
// short way round, also across the half turn where the angles wrap.
TEST_F(CharacterNetSteering, TheCopyTurnsTheShortWayTowardTheReceivedHeading)
{
    const struct {
        float from, to;
    } cases[] = {{0.0f, 1.0f}, {1.0f, -0.5f}, {3.0f, -3.0f}, {-3.1f, 3.1f}};
    for (const auto& k : cases) {
        CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
        ASSERT_NE(nullptr, c);
        const CEulerAngles start(0, k.from, 0);
        c->setPosEulerAngles(nullptr, &start);
        SReceived<SCharacterOrientNetData> received({CEulerAngles(0, k.to, 0), CVector(0, 0, 0)});
        CCharacter_OrientData_recv(c, nullptr, nullptr, false);
        float turned = 0.0f;
        float last = c->orient.heading;
        for (int f = 0; f < 60; ++f) {
            steerFrame(c, nullptr, &received.history);
            const float step = wrapPi(c->orient.heading - last);
            last = c->orient.heading;
            turned += step;
        }
        const float wanted = wrapPi(k.to - k.from);
        EXPECT_NEAR(wanted, turned, 0.05f) << k.from << " -> " << k.to;
        EXPECT_NEAR(0.0f, wrapPi(c->orient.heading - k.to), 0.05f) << k.from << " -> " << k.to;
        destroyCharacter(c);
    }
}

// The owner's side: a character walking on as it was last sent needs no
// update; once it turns away from that path, it is sent within a few
// frames, however fast it walks.
TEST_F(CharacterNetSteering, AnOwnerThatLeavesItsSentPathIsSentAgainSoon)
{
    for (float speed : {2.0f, 10.0f}) {
        CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
        ASSERT_NE(nullptr, c);
        SReceived<SCharacterPositionNetData> sent({CVector(0, 0, 0), CVector(speed, 0, 0)});
        CCharacter_PositionData_send(c, nullptr, nullptr, 0);
        CVector at(0, 0, 0);
        for (int f = 0; f < 15; ++f) {
            at.x += speed * kFrame;
            c->setPos(&at, nullptr);
            BodySetLinearVel(c->body, speed, 0, 0);
            EXPECT_FALSE(characterPositionNeedsSend(c, &sent.history)) << speed << " " << f;
        }
        int sentAt = -1;
        for (int f = 0; f < 30 && sentAt < 0; ++f) {
            at.z += speed * kFrame;
            c->setPos(&at, nullptr);
            BodySetLinearVel(c->body, 0, 0, speed);
            if (characterPositionNeedsSend(c, &sent.history))
                sentAt = f;
        }
        EXPECT_GE(sentAt, 0) << speed;
        EXPECT_LE(sentAt, 5) << speed;
        destroyCharacter(c);
    }
}

// The same for the heading: an owner turning steadily as it was sent needs
// no update; once it stops turning it is sent at once.
TEST_F(CharacterNetSteering, AnOwnerThatStopsTurningIsSentAgain)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    const float spin = 2.0f;
    const CEulerAngles start(0, 0.5f, 0);
    c->setPosEulerAngles(nullptr, &start);
    SReceived<SCharacterOrientNetData> sent({start, CVector(0, spin, 0)});
    CCharacter_OrientData_send(c, nullptr, nullptr, 0);
    float heading = start.heading;
    for (int f = 0; f < 20; ++f) {
        heading += spin * kFrame;
        const CEulerAngles now(0, heading, 0);
        c->setPosEulerAngles(nullptr, &now);
        EXPECT_FALSE(characterOrientNeedsSend(c, &sent.history)) << f;
    }
    EXPECT_TRUE(characterOrientNeedsSend(c, &sent.history)) << "it stopped turning";
}

// Histories without a usable current record steer nothing and ask for
// nothing, while the timers still run.
TEST_F(CharacterNetSteering, UnusableHistoriesSteerNothing)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    SCharacterPositionNetData far = {CVector(3, 0, 0), CVector(1, 0, 0)};
    const struct {
        int32_t head, count, recordSize;
    } unusable[] = {{0, 1, 8}, {4, 2, int32_t(sizeof far)}, {0, 0, int32_t(sizeof far)}};
    for (const auto& u : unusable) {
        CNetworkHistory h{u.head, u.count, reinterpret_cast<uint8_t*>(&far), u.recordSize};
        c->animDisplacement.zero();
        steerCharacterPosition(c, &h);
        steerCharacterOrientation(c, &h);
        EXPECT_EQ(CVector(0, 0, 0), c->animDisplacement);
        EXPECT_EQ(0.0f, c->deltaHeading);
        EXPECT_FALSE(characterPositionNeedsSend(c, &h));
        EXPECT_FALSE(characterOrientNeedsSend(c, &h));
    }
    EXPECT_NEAR(3 * 2 * kFrame, c->positionNetTimer, 1e-5f);
}

}  // namespace character_net_flow
