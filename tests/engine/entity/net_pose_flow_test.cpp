// An actor's pose sent to a proxy frame by frame through the actor base's
// table of synchronised properties, with the packets two frames in flight:
// the sender is deleted mid-flight and its handle slot reused, and packed
// actor handles in calls still on their way resolve to nothing, never to
// the slot's new occupant, whatever bytes arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/core/byteorder.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/net_entity.h"
#include "tests/engine/entity/actor_fixture.h"

namespace net_pose_flow_test {

using actor_test::ActorTest;
using actor_test::CTestActor;

// One synchronised property's value on its way.
struct SPacket {
    int frame;
    const CSynchronizedProperty* property;
    std::vector<uint8_t> bytes;
};

class NetPoseFlowTest : public ActorTest {
protected:
    static constexpr int kLatency = 2;

    // Packs every property of the actor base's table that has a packing function.
    void send(const CEntity* sender, int frame)
    {
        CNetEntityClassType& table = CActorBase::NetCActorBase_networkPropertyList;
        for (int i = 0; i < table.getNumProperties(); ++i) {
            const CSynchronizedProperty* s = table.getSynchronizedPropertyByIndex(i);
            if (!s->packFunction) continue;
            uint8_t buffer[16];
            const unsigned long n = s->packFunction(sender, s, buffer);
            ASSERT_LE(n, sizeof buffer);
            inFlight.push_back({frame, s, std::vector<uint8_t>(buffer, buffer + n)});
        }
    }
    // Unpacks what has been in flight long enough into the proxy's members.
    void receive(CEntity* proxy, int frame)
    {
        while (!inFlight.empty() && inFlight.front().frame + kLatency <= frame) {
            SPacket& p = inFlight.front();
            float value[3];
            ASSERT_EQ(p.property->unpackFunction(proxy, p.property, p.bytes.data(), value), p.bytes.size());
            const CEntityProperty* member = proxy->getClassType()->getPropertyByIndex(p.property->getPropertyIndex());
            ASSERT_NE(member, nullptr);
            std::memcpy(member->getAs_void(proxy), value, sizeof value);
            inFlight.pop_front();
        }
    }

    std::deque<SPacket> inFlight;
};

TEST_F(NetPoseFlowTest, AProxyTrailsTheSenderAndOutlivesItsSlot)
{
    CTestActor* sender = makeReady("Sender");
    CTestActor* proxy = makeReady("Proxy");
    std::vector<CVector> sentPos;
    std::vector<CEulerAngles> sentOrient;
    const NetHActor senderHandle(sender);

    const int kFrames = 40;
    const int kSenderGone = 25;
    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(frame);
        if (frame < kSenderGone) {
            sender->pos = CVector(frame * 1.5f, 100.0f - frame, -frame * 0.25f);
            sender->orient = CEulerAngles(0.01f * frame, -0.05f * frame, 0.5f);
            sentPos.push_back(sender->pos);
            sentOrient.push_back(sender->orient);
            send(sender, frame);
        } else if (frame == kSenderGone) {
            // Gone while its last packets are still on their way; the next
            // actor takes its slot.
            const uint16_t slot = sender->getHandleIndex();
            deleteActor(asActor(sender));
            sender = nullptr;
            CTestActor* next = make("Next");
            EXPECT_EQ(next->getHandleIndex(), slot);
            EXPECT_EQ(senderHandle.getPtr(), nullptr);
            EXPECT_NE(NetHActor(next).packed, senderHandle.packed);
            delete next;
        }
        receive(proxy, frame);
        const int shown = frame - kLatency;
        if (shown < 0) continue;
        const int k = shown < kSenderGone ? shown : kSenderGone - 1;
        for (int c = 0; c < 3; ++c) {
            const float want = (&sentPos[k].x)[c];
            EXPECT_NEAR((&proxy->pos.x)[c], want, 1e-3f + std::fabs(want) / 1024.0f);
        }
        EXPECT_NEAR(proxy->orient.pitch, sentOrient[k].pitch, 2e-3f);
        EXPECT_NEAR(proxy->orient.heading, sentOrient[k].heading, 2e-3f);
        EXPECT_NEAR(proxy->orient.bank, sentOrient[k].bank, 2e-3f);
    }
    EXPECT_TRUE(inFlight.empty());
}

// Packed handles as a call's payload carries them (big-endian word, then
// the flag byte): whatever arrives resolves to a live actor whose handle
// it is, or to nothing.
TEST_F(NetPoseFlowTest, PackedHandlesFromAnyBytesResolveSafely)
{
    CTestActor* live = makeReady("Live");
    const NetHActor good(live);
    const uint16_t index = live->getHandleIndex();
    const uint16_t serial = live->getHandleSerial();
    struct Case {
        uint32_t word;
        uint8_t flag;
        bool resolves;
    } cases[] = {
        {static_cast<uint32_t>(good.packed), 0, true},
        {static_cast<uint32_t>(good.packed), 1, false},  // as a network handle: none exist
        {0, 0, false},
        {0xFFFFFFFFu, 0, false},
        {uint32_t(index) << 16, 0, false},                           // serial 0
        {uint32_t(serial), 0, false},                                // index 0
        {(uint32_t(kMaxEntities) << 16) | serial, 0, false},         // past the table
        {(uint32_t(index) << 16) | uint16_t(serial + 1), 0, false},  // another serial
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        uint8_t payload[5];
        writeBE32(payload, c.word);
        payload[4] = c.flag;
        NetHActor h;
        h.packed = static_cast<int32_t>(readBE32(payload));
        h.isNetHandle = payload[4] != 0;
        EXPECT_EQ(h.getPtr(), c.resolves ? static_cast<CEntity*>(live) : nullptr);
    }
    // Random words never reach anything but the live actor.
    uint32_t x = 0x12345678u;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1664525u + 1013904223u;
        NetHActor h;
        h.packed = static_cast<int32_t>(x);
        CEntity* e = h.getPtr();
        if (e) EXPECT_EQ(e, static_cast<CEntity*>(live));
    }
}

}  // namespace net_pose_flow_test
