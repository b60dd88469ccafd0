// 16-bit packing of vector and angle properties, and the vector send test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/entity/net_entity.h"
#include "engine/entity/net_pack.h"
#include "tests/engine/entity/entity_fixture.h"
#include "tests/engine/entity/net_fake_network.h"

using namespace entity_test;

namespace {

class NetPackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes are registered before the two look-ups by key, which read the property table
        // of CProp.
        registerTestEntityClasses();
        offsetProperty.init(CProp::registryEntry.findPropertyByKey("offset"), &CProp::registryEntry);
        anglesProperty.init(CProp::registryEntry.findPropertyByKey("angles"), &CProp::registryEntry);
    }

    CProp prop;
    CSynchronizedProperty offsetProperty;
    CSynchronizedProperty anglesProperty;
};

// Half floats keep 11 significant bits.
float halfTolerance(float v)
{
    // 1/2048 is half of a 10-bit mantissa step, taken relative to the value: 1000.3 may be off by
    // about 0.49.
    return std::fabs(v) * (1.0f / 2048.0f);
}

}  // namespace

TEST_F(NetPackTest, VectorsPackIntoSixBigEndianBytes)
{
    prop.offset = CVector(1.0f, -2.5f, 0.0f);
    uint8_t bytes[8];
    // The filler shows how far the packer writes: the last two bytes must still be 0xAA
    // afterwards.
    std::memset(bytes, 0xAA, sizeof bytes);
    EXPECT_EQ(CVector_16BitPack(&prop, &offsetProperty, bytes), 6u);
    // 1.0 is 0x3C00. -2.5 is -1.25 × 2, so sign bit, exponent 16 and a quarter mantissa give
    // 0xC100, high byte first.
    const uint8_t expected[8] = {0x3C, 0x00, 0xC1, 0x00, 0x00, 0x00, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    // Starting from 9 proves that all three components are written, the zero included.
    CVector out(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(CVector_16BitUnpack(&prop, &offsetProperty, bytes, &out), 6u);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, -2.5f);
    EXPECT_EQ(out.z, 0.0f);
}

TEST_F(NetPackTest, VectorsRoundTripWithinHalfFloatPrecision)
{
    // -131000 lies past 65504, the largest IEEE half, so it needs the top exponent to hold
    // ordinary numbers. 3.0e-5 lies below 2^-14, where steps are a fixed 2^-24 (about 6e-8); the
    // extra 1e-7 in the checks covers that, as the relative tolerance there is only about 1.5e-8.
    const CVector cases[] = {
        {0.1f, -0.333f, 12.34f}, {1000.3f, -4095.7f, 0.0078125f}, {65504.0f, -131000.0f, 3.0e-5f}};
    for (const CVector& v : cases) {
        prop.offset = v;
        uint8_t bytes[6];
        CVector_16BitPack(&prop, &offsetProperty, bytes);
        CVector out;
        CVector_16BitUnpack(&prop, &offsetProperty, bytes, &out);
        EXPECT_NEAR(out.x, v.x, halfTolerance(v.x) + 1e-7f);
        EXPECT_NEAR(out.y, v.y, halfTolerance(v.y) + 1e-7f);
        EXPECT_NEAR(out.z, v.z, halfTolerance(v.z) + 1e-7f);
    }
    // Beyond the largest half float the value saturates.
    prop.offset = CVector(200000.0f, -200000.0f, 0.0f);
    uint8_t bytes[6];
    CVector_16BitPack(&prop, &offsetProperty, bytes);
    CVector out;
    CVector_16BitUnpack(&prop, &offsetProperty, bytes, &out);
    // 131008 is (2 - 1/1024) × 65536: all ten mantissa bits set under the top exponent.
    EXPECT_EQ(out.x, 131008.0f);
    EXPECT_EQ(out.y, -131008.0f);
}

TEST_F(NetPackTest, AnglesPackPitchHeadingBank)
{
    prop.angles = CEulerAngles(0.5f, 1.5707964f, -3.1415927f);
    uint8_t bytes[6];
    EXPECT_EQ(CEulerAngles_16BitPack(&prop, &anglesProperty, bytes), 6u);
    // 0.5 is 2^-1, biased exponent 14, hence 0x3800; finding it in the first two bytes shows that
    // pitch leads.
    EXPECT_EQ(bytes[0], 0x38);  // 0.5
    EXPECT_EQ(bytes[1], 0x00);
    CEulerAngles out;
    EXPECT_EQ(CEulerAngles_16BitUnpack(&prop, &anglesProperty, bytes, &out), 6u);
    EXPECT_EQ(out.pitch, 0.5f);
    EXPECT_NEAR(out.heading, 1.5707964f, halfTolerance(1.5707964f));
    EXPECT_NEAR(out.bank, -3.1415927f, halfTolerance(3.1415927f));
}

TEST_F(NetPackTest, APropertyIndexOutsideTheClassIsFatal)
{
    CSynchronizedProperty bad;
    bad.init(CProp::registryEntry.findPropertyByKey("offset"), &CProp::registryEntry);
    // Changed on a local property after init, so the fixture's own properties keep their valid
    // index.
    bad.propertyIndex = 99;
    uint8_t bytes[6];
    // The death test runs the call in a child process, so the abort does not end the test program.
    EXPECT_DEATH(CVector_16BitPack(&prop, &bad, bytes), "CProp Property Index 99 Out of Bounds");
}

TEST_F(NetPackTest, VectorsAreNeverSentWithoutANetwork)
{
    ASSERT_EQ(gNetwork, nullptr);
    const int index = offsetProperty.getPropertyIndex();
    // Marked dirty so that the missing network is the only reason left for a refusal. The mask has
    // 32 properties a word: index 37 would be in word 1.
    prop.dirtyMaskA[index / 32] |= CEntity::dirtyMaskBit(index);
    EXPECT_FALSE(vector_generic_shouldUpdate(&prop, &offsetProperty, 0.0f, 0, 0.0f, 0));
}

TEST_F(NetPackTest, WithANetworkOnlyDirtyVectorsAreConsidered)
{
    // Declared before the scope, so gNetwork is null again before the network is destroyed.
    net_test::CFakeNetwork network;
    net_test::CNetworkScope scope(&network);
    const int index = offsetProperty.getPropertyIndex();
    EXPECT_FALSE(vector_generic_shouldUpdate(&prop, &offsetProperty, 0.0f, 0, 0.0f, 0));
    prop.dirtyMaskA[index / 32] |= CEntity::dirtyMaskBit(index);
    // Nothing has been recorded for the property, so it goes out.
    EXPECT_TRUE(vector_generic_shouldUpdate(&prop, &offsetProperty, 0.0f, 0, 0.0f, 0));
}
