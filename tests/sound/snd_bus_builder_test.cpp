// The bank builder's bus items against hand-written bytes.
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BusBuilder, WritesEveryFieldDucksAndEffectsAsTheFormatDefinesThem)
{
    SBankBus bus;
    bus.id = 0x7002;
    bus.parent = 0x7001;
    bus.volume = -6.0f;
    bus.lfe = 2.0f;
    bus.killNewest = 1;
    bus.maxInstances = 0x0102;
    bus.maxOverride = 1;
    bus.channels = 3;
    bus.compressor = 1;
    bus.recoveryMs = 250;
    bus.maxDuckVolume = -12.0f;
    bus.ducks = {{0x7003, -10.0f, 100, 200, 1}};
    bus.bypass = 0x11;
    bus.effects = {{0, 0x9001, 1, 0}};
    bus.motionBus = 0x8001;
    bus.motionVolume = {-1.0f, 0.0f, 0.0f};
    const HostBytes body = CHircBuilder::busBody(bus, true);
    const uint8_t expected[] = {
        0, 0, 0x70, 0x02,                      // ID
        0, 0, 0x70, 0x01,                      // parent bus
        0xC0, 0xC0, 0, 0,                      // volume -6
        0x40, 0, 0, 0,                         // LFE 2
        0, 0, 0, 0, 0, 0, 0, 0,                // pitch, LPF
        1, 0, 0x01, 0x02, 1,                   // kill newest, use virtual, maximum, override
        0, 3, 0, 1, 0,                         // channels, a byte, compressor, environmental
        0, 0, 0, 250,                          // recovery ms
        0xC1, 0x40, 0, 0,                      // maximum duck -12
        0, 0, 0, 1,                            // one duck:
        0, 0, 0x70, 0x03, 0xC1, 0x20, 0, 0,    //   target, -10 dB
        0, 0, 0, 100, 0, 0, 0, 200, 1,         //   fade out, fade in, curve
        1, 0x11,                               // one effect, bypass bits
        0, 0, 0, 0x90, 0x01, 1, 0,             //   index, ID, share set, a byte
        0, 0,                                  // no curves
        0, 0, 0, 0,                            // no state groups
        0, 0, 0x80, 0x01,                      // motion bus
        0xBF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // motion volume -1, its range
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // motion low-pass and its range
    };
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.end()), std::vector<uint8_t>(expected, expected + sizeof expected));

    // Without effects a plain bus has no bypass byte; an environmental one
    // has it. A motion bus ID of 0 is four bytes with nothing after it.
    SBankBus plain;
    EXPECT_EQ(CHircBuilder::busBody(plain).size(), 53u);
    EXPECT_EQ(CHircBuilder::busBody(plain, true).size(), 57u);
    plain.environmental = 1;
    EXPECT_EQ(CHircBuilder::busBody(plain).size(), 54u);
    // Curves come before state groups.
    SBankBus synced;
    synced.curves = {{0x30, 0, 0x31, 2, {{0.0f, -6.0f, 4}}}};
    synced.stateGroups = {{0x40, 3, {{0x41, 0x51}}}};
    const HostBytes tail = CHircBuilder::busBody(synced);
    const uint8_t expectedTail[] = {
        0, 0,                                           // end of the duck count, no effects
        0, 1, 0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0, 0x31, 2,  // one curve: game parameter, parameter, ID, scaling
        0, 1, 0, 0, 0, 0, 0xC0, 0xC0, 0, 0, 0, 0, 0, 4,  //   one point: 0 -> -6, curve 4
        0, 0, 0, 1, 0, 0, 0, 0x40, 3, 0, 1,             // one state group: ID, sync type 3, one state
        0, 0, 0, 0x41, 0, 0, 0, 0x51,                   //   state, state object
    };
    ASSERT_GE(tail.size(), sizeof expectedTail);
    EXPECT_EQ(std::vector<uint8_t>(tail.end() - sizeof expectedTail, tail.end()),
              std::vector<uint8_t>(expectedTail, expectedTail + sizeof expectedTail));
}

}  // namespace
