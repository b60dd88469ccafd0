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
    bus.motion = true;
    bus.motionBus = 0x8001;
    const HostBytes body = CHircBuilder::busBody(bus);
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
    };
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.end()), std::vector<uint8_t>(expected, expected + sizeof expected));

    // Without effects a plain bus has no bypass byte; an environmental one
    // has it.
    SBankBus plain;
    EXPECT_EQ(CHircBuilder::busBody(plain).size(), 53u);
    plain.environmental = 1;
    EXPECT_EQ(CHircBuilder::busBody(plain).size(), 54u);
}

}  // namespace
