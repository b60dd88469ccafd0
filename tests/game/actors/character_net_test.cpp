// The character's network data: the three wire forms against hand-written
// big-endian bytes, their sizes and round trips, short or bad records
// refused, the four networked properties of the class, and the frame's
// synchronisation of the animation channels and the movement request.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "game/actors/character_net.h"
#include "tests/game/actors/character_fixture.h"

namespace {

using NetBytes = std::vector<uint8_t>;

// Turns the written part of an output buffer into a vector, so one EXPECT_EQ compares length and
// content together and a mismatch prints every byte.
NetBytes netBytes(const uint8_t* data, size_t n)
{
    return NetBytes(data, data + n);
}

// Fills channels from 0 upward in list order. The value-initialised struct leaves the remaining
// channels at animation 0, time 0 and unchanged. The index has no bounds check, so the list must
// not be longer than the channels array.
SCharacterModelNetData modelRecords(std::initializer_list<SCharacterChannelNetRecord> first)
{
    SCharacterModelNetData d = {};
    int i = 0;
    for (const SCharacterChannelNetRecord& r : first)
        d.channels[i++] = r;
    return d;
}

TEST(CharacterNetWire, ModelDataIsAMaskThenAnimationAndTimePerChangedChannel)
{
    SCharacterModelNetData d = {};
    // Times travel as whole numbers, cut toward zero: 2.9 is sent as 2 and 300.5 as 300 (0x012C).
    // The animation is a signed 16-bit value, so -2 goes out as 0xFFFE.
    d.channels[0] = {7, 2.9f, true};
    d.channels[3] = {-2, 300.5f, true};
    // Holds data but is not marked changed, so it must add neither a mask bit nor a record.
    d.channels[5] = {9, 1.0f, false};
    uint8_t out[kCharacterModelNetMaxBytes] = {};
    const size_t n = packCharacterModelNetData(d, out);
    // Mask 0x0009 has bits 0 and 3 set, one bit per channel number, and the records follow in
    // rising channel order. Two channels make 2 + 2 * 4 = 10 bytes.
    const NetBytes expected = {0x00, 0x09, 0x00, 0x07, 0x00, 0x02, 0xFF, 0xFE, 0x01, 0x2C};
    EXPECT_EQ(expected, netBytes(out, n));

    // Channels 0 and 1 start out marked changed. The mask names 0 but not 1, so unpacking has to
    // clear the stale flag on 1 as well as set the flags it finds.
    SCharacterModelNetData back = modelRecords({{1, 1, true}, {1, 1, true}});
    ASSERT_EQ(n, unpackCharacterModelNetData(out, n, back));
    EXPECT_EQ(7, back.channels[0].animation);
    EXPECT_EQ(2.0f, back.channels[0].time);
    EXPECT_TRUE(back.channels[0].changed);
    EXPECT_FALSE(back.channels[1].changed);
    EXPECT_EQ(-2, back.channels[3].animation);
    EXPECT_EQ(300.0f, back.channels[3].time);
    EXPECT_TRUE(back.channels[3].changed);
}

TEST(CharacterNetWire, EachFormPacksToItsSizeAndReadsBackTheSame)
{
    // Model data: 2 + 4k for k changed channels.
    for (int k = 0; k <= kCharacterNetChannels; ++k) {
        SCharacterModelNetData d = {};
        // Fills from the last channel downward, so small k exercises the highest mask bits. The
        // times are whole numbers, which lets the round trip be compared exactly despite the
        // truncation.
        for (int i = 0; i < k; ++i)
            d.channels[kCharacterNetChannels - 1 - i] = {i * 3 + 1, float(i * 10), true};
        uint8_t out[kCharacterModelNetMaxBytes] = {};
        const size_t n = packCharacterModelNetData(d, out);
        EXPECT_EQ(size_t(2 + 4 * k), n) << k;
        SCharacterModelNetData back = {};
        ASSERT_EQ(n, unpackCharacterModelNetData(out, n, back)) << k;
        for (int i = 0; i < kCharacterNetChannels; ++i) {
            EXPECT_EQ(d.channels[i].changed, back.channels[i].changed) << k << " " << i;
            if (d.channels[i].changed) {
                EXPECT_EQ(d.channels[i].animation, back.channels[i].animation);
                EXPECT_EQ(d.channels[i].time, back.channels[i].time);
            }
        }
    }

    // Position data: 12 bytes of half floats.
    SCharacterPositionNetData p = {CVector(1, -2, 0.5f), CVector(100, 0, -0.25f)};
    uint8_t pos[kCharacterPositionNetBytes] = {};
    ASSERT_EQ(size_t(12), packCharacterPositionNetData(p, pos));
    // Each value is a big-endian half float, position first and then velocity. For example 100 =
    // 1.5625 * 2^6 gives 0x5640, and -0.25 gives 0xB400. All six values are exact in half
    // precision, so the read-back can be tested for equality.
    const NetBytes halves = {0x3C, 0x00, 0xC0, 0x00, 0x38, 0x00, 0x56, 0x40, 0x00, 0x00, 0xB4, 0x00};
    EXPECT_EQ(halves, netBytes(pos, sizeof pos));
    SCharacterPositionNetData pBack = {};
    ASSERT_EQ(size_t(12), unpackCharacterPositionNetData(pos, sizeof pos, pBack));
    EXPECT_EQ(p.position, pBack.position);
    EXPECT_EQ(p.velocity, pBack.velocity);

    // Orientation data: 1 + 2k for the k values of 0.001 or more.
    const struct {
        CEulerAngles angles;
        CVector spin;
        size_t size;
    } cases[] = {
        {CEulerAngles(0, 0, 0), CVector(0, 0, 0), 1},
        {CEulerAngles(0.5f, 0, 0), CVector(0, 0.0005f, 0), 3},
        {CEulerAngles(0.5f, -1.25f, 3), CVector(0.002f, -2, 30), 13},
        {CEulerAngles(0, 0.0009f, 0), CVector(0, 0, -0.001f), 3},
    };
    // The cases cover no value, one value, all six (1 + 2 * 6 = 13 bytes) and the threshold
    // itself: 0.0009 is dropped while -0.001 is still sent.
    for (const auto& k : cases) {
        SCharacterOrientNetData o = {k.angles, k.spin};
        uint8_t out[kCharacterOrientNetMaxBytes] = {};
        const size_t n = packCharacterOrientNetData(o, out);
        EXPECT_EQ(k.size, n);
        // Starting from 9 everywhere shows that unpacking writes 0 into the values whose flag is
        // absent, instead of leaving the old ones.
        SCharacterOrientNetData back = {CEulerAngles(9, 9, 9), CVector(9, 9, 9)};
        ASSERT_EQ(n, unpackCharacterOrientNetData(out, n, back));
        const float sent[6] = {k.angles.pitch, k.angles.heading, k.angles.bank, k.spin.x, k.spin.y, k.spin.z};
        const float got[6] = {back.angles.pitch, back.angles.heading, back.angles.bank,
                              back.angularVelocity.x, back.angularVelocity.y, back.angularVelocity.z};
        for (int i = 0; i < 6; ++i) {
            // Kept to the nearest thousandth toward zero; absent values read 0.
            const float expected = std::fabs(sent[i]) >= 0.001f ? sent[i] : 0.0f;
            // Truncation can lose almost a full thousandth, so the tolerance is slightly wider
            // than 0.001 to leave room for float rounding.
            EXPECT_NEAR(expected, got[i], 0.0011f) << n << " " << i;
        }
    }
}

TEST(CharacterNetWire, OrientationSendsWrappedAnglesAsThousandthsWithFlagBits)
{
    // Bank -4 wraps to 2.2832; the angular velocity's y is too small to send.
    SCharacterOrientNetData o = {CEulerAngles(0.5f, 0, -4.0f), CVector(0, 0.0005f, 3.0f)};
    uint8_t out[kCharacterOrientNetMaxBytes] = {};
    const size_t n = packCharacterOrientNetData(o, out);
    // value / 0.001 truncated: 0.5 / 0.001f is 499.99997 in floats, so 499;
    // 2.2832 gives 2283; 3 gives 2999.
    const NetBytes expected = {0x25, 0x01, 0xF3, 0x08, 0xEB, 0x0B, 0xB7};
    EXPECT_EQ(expected, netBytes(out, n));
    // Values too large for 16 bits are held at the limit.
    SCharacterOrientNetData fast = {CEulerAngles(0, 0, 0), CVector(-50, 0, 0)};
    // -50 would be -50000 thousandths, below the signed 16-bit minimum, so it is held at -32768
    // (0x8000). Flag 0x08 is bit 3, spin x.
    ASSERT_EQ(size_t(3), packCharacterOrientNetData(fast, out));
    EXPECT_EQ(NetBytes({0x08, 0x80, 0x00}), netBytes(out, 3));
}

TEST(CharacterNetWire, ShortOrBadRecordsAreRefusedAndChangeNothing)
{
    const uint8_t model[] = {0x00, 0x09, 0x00, 0x07, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02};
    // Bit 9 lies beyond the channels. The buffer has the full 6 bytes that one record needs, so
    // the refusal comes from the mask and not from the length.
    const uint8_t wideMask[] = {0x02, 0x00, 0, 0, 0, 0};
    const uint8_t orient[] = {0x25, 0x01, 0xF3, 0x08, 0xEB, 0x0B, 0xB7};
    // Bit 6 lies beyond the six values, and 3 bytes would be enough for one value, so here too the
    // flags cause the refusal.
    const uint8_t badFlags[] = {0x40, 0, 0};
    const uint8_t position[12] = {0x3C, 0x00};
    SCharacterModelNetData m = modelRecords({{4, 4, true}});
    for (size_t n = 0; n < sizeof model; ++n) {
        EXPECT_EQ(0u, unpackCharacterModelNetData(model, n, m)) << n;
        // From 6 bytes on, channel 0's record is complete while channel 3's is cut short. The old
        // animation must survive even then, so a partly readable record may not be applied in
        // part.
        EXPECT_EQ(4, m.channels[0].animation);
    }
    EXPECT_EQ(0u, unpackCharacterModelNetData(wideMask, sizeof wideMask, m));
    EXPECT_EQ(0u, unpackCharacterModelNetData(nullptr, 10, m));
    SCharacterOrientNetData o = {CEulerAngles(1, 1, 1), CVector(1, 1, 1)};
    for (size_t n = 0; n < sizeof orient; ++n)
        EXPECT_EQ(0u, unpackCharacterOrientNetData(orient, n, o)) << n;
    EXPECT_EQ(0u, unpackCharacterOrientNetData(badFlags, sizeof badFlags, o));
    EXPECT_EQ(CVector(1, 1, 1), o.angularVelocity);
    SCharacterPositionNetData p = {CVector(5, 5, 5), CVector(5, 5, 5)};
    EXPECT_EQ(0u, unpackCharacterPositionNetData(position, 11, p));
    EXPECT_EQ(CVector(5, 5, 5), p.position);
}

class CharacterNet : public CharacterWorldTest {};

// The order of the table matters: entry i must be the network list's property i.
// PropertiesPackTheCharactersOwnData relies on it when it takes index 1 for the position and index
// 2 for the orientation.
TEST_F(CharacterNet, TheClassCarriesFourNetworkedProperties)
{
    const struct {
        const char* key;
        int type;
    } expected[] = {
        {"modelNetData", CEntityProperty::eDataType_NetworkData2},
        {"PositionData", CEntityProperty::eDataType_NetworkData3},
        {"OrientData", CEntityProperty::eDataType_NetworkData3},
        {"movementRequestNet", CEntityProperty::eDataType_CVector},
    };
    CNetEntityClassType& net = CCharacter::NetCCharacter_networkPropertyList;
    ASSERT_EQ(4, net.getNumProperties());
    for (int i = 0; i < 4; ++i) {
        const CEntityProperty* p = CCharacter::registryEntry.findPropertyByKey(expected[i].key);
        ASSERT_NE(nullptr, p) << expected[i].key;
        EXPECT_EQ(expected[i].type, int(p->dataType)) << expected[i].key;
        EXPECT_TRUE(p->flags & CEntityProperty::eFlag_Network1) << expected[i].key;
        EXPECT_TRUE(p->flags & CEntityProperty::eFlag_NoWrite) << expected[i].key;
        // Ties the two lookups together: the property found by key and the one at this place in
        // the network list must carry the same index.
        EXPECT_EQ(p->index, net.getSynchronizedPropertyByIndex(i)->getPropertyIndex()) << expected[i].key;
        EXPECT_NE(nullptr, net.getSynchronizedPropertyByIndex(i)->packFunction) << expected[i].key;
        EXPECT_NE(nullptr, net.getSynchronizedPropertyByIndex(i)->unpackFunction) << expected[i].key;
    }
    // Registering the class again does not add them twice.
    CCharacter::initClass(nullptr);
    EXPECT_EQ(4, net.getNumProperties());
}

TEST_F(CharacterNet, PropertiesPackTheCharactersOwnData)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(3, 0, -1), CCharacter::ePhysicsMode_Free);
    ASSERT_NE(nullptr, c);
    c->positionData.update(c);
    EXPECT_EQ(CVector(3, 0, -1), c->positionData.data.position);
    CNetEntityClassType& net = CCharacter::NetCCharacter_networkPropertyList;
    // 16 bytes hold either form used here: 12 for the position, at most 13 for the orientation.
    uint8_t out[16] = {};
    EXPECT_EQ(12u, net.getSynchronizedPropertyByIndex(1)->packFunction(c, net.getSynchronizedPropertyByIndex(1), out));
    SCharacterPositionNetData back = {};
    // The result goes into the separate struct passed last, which starts at zero, so the check
    // below cannot pass on leftover data.
    net.getSynchronizedPropertyByIndex(1)->unpackFunction(c, net.getSynchronizedPropertyByIndex(1), out, &back);
    EXPECT_EQ(CVector(3, 0, -1), back.position);
    c->orientData.update(c);
    // The character was placed without turning or spinning, so all six values fall under the
    // threshold and just the flag byte is written.
    EXPECT_EQ(1u, net.getSynchronizedPropertyByIndex(2)->packFunction(c, net.getSynchronizedPropertyByIndex(2), out));
    // Send and receive restart the timers; with no network nothing is reckoned.
    c->positionNetTimer = c->orientNetTimer = 2;
    // Like the timers, this is set to something other than zero first, so the zeros checked
    // afterwards prove that the two callbacks reset it.
    c->animDisplacement = CVector(1, 1, 1);
    CCharacter_PositionData_recv(c, nullptr, nullptr, false);
    CCharacter_OrientData_send(c, nullptr, nullptr, 0);
    EXPECT_EQ(0.0f, c->positionNetTimer);
    EXPECT_EQ(0.0f, c->orientNetTimer);
    EXPECT_EQ(CVector(0, 0, 0), c->animDisplacement);
    EXPECT_FALSE(CCharacter_PositionData_shouldUpdate(c, net.getSynchronizedPropertyByIndex(1), 0, 0, 0, 0));
    EXPECT_EQ(nullptr, CCharacter_PositionData_interp(c, net.getSynchronizedPropertyByIndex(1), 0));
}

TEST_F(CharacterNet, TheFrameSyncTakesChangedChannelsAndClearsThemAtItsEnd)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    // A new character has nothing to send.
    for (const SCharacterChannelNetRecord& r : c->modelNetData.channels)
        EXPECT_EQ(0, int(reinterpret_cast<const uint8_t&>(r.changed)));
    // The property pointer is null and the numbers are zero, so the answer has to come from the
    // channel flags: false here, true once the frame's start has taken a change, false again after
    // its end.
    EXPECT_FALSE(CCharacter_modelNetData_shouldUpdate(c, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(CVector(0, 0, 0), c->movementRequestNet);
    CDeformableModelInstance model;
    model.channelCount = 3;
    model.channels[0].animation = 4;
    model.channels[0].frame = 1.5f;
    // This channel has an animation but no pending change. The frame's sync must skip it, while
    // the join update further down must include it.
    model.channels[0].changed = false;
    model.channels[2].animation = 6;
    model.channels[2].frame = 12.0f;
    model.channels[2].changed = true;
    c->modelInstance = &model;
    c->movementRequest = CVector(0, 0, 1);

    // Moves a pending change from the model to the network data: channel 2's animation, frame and
    // flag are taken over and the model's own flag is cleared, so the same change is not picked up
    // again next frame. The movement request is copied in the same call.
    c->onSyncFrameBegin(1.0f / 30.0f);
    EXPECT_FALSE(c->modelNetData.channels[0].changed);
    EXPECT_TRUE(c->modelNetData.channels[2].changed);
    EXPECT_EQ(6, c->modelNetData.channels[2].animation);
    EXPECT_EQ(12.0f, c->modelNetData.channels[2].time);
    EXPECT_FALSE(model.channels[2].changed);
    EXPECT_EQ(CVector(0, 0, 1), c->movementRequestNet);
    EXPECT_TRUE(CCharacter_modelNetData_shouldUpdate(c, nullptr, 0, 0, 0, 0));

    c->onSyncFrameEnd();
    EXPECT_FALSE(c->modelNetData.channels[2].changed);
    // Ending the frame drops the flag but keeps the last animation.
    EXPECT_EQ(6, c->modelNetData.channels[2].animation);
    EXPECT_FALSE(CCharacter_modelNetData_shouldUpdate(c, nullptr, 0, 0, 0, 0));

    // A joining station gets every channel that plays.
    c->sendJoinProgressUpdate();
    EXPECT_TRUE(c->modelNetData.channels[0].changed);
    EXPECT_EQ(4, c->modelNetData.channels[0].animation);
    EXPECT_TRUE(c->modelNetData.channels[2].changed);
    // Channel 1 is within the model's channelCount but was given no animation, so it does not
    // count as playing.
    EXPECT_FALSE(c->modelNetData.channels[1].changed);
    // The model lives on this test's stack and the character outlives it, so the pointer has to be
    // cleared before the function returns.
    c->modelInstance = nullptr;
}

}  // namespace
