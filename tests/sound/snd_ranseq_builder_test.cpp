// The bank builder's random/sequence container items against hand-written
// bytes.
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(RanSeqBuilder, WritesTheContainerFieldsChildrenAndPlaylistAfterTheNodeBlock)
{
    SBankRanSeq c;
    c.id = 0x7005;
    c.loopCount = 2;
    c.transitionMs = 1000.0f;
    c.transitionMinMs = -200.0f;
    c.transitionMaxMs = 200.0f;
    c.avoidRepeat = 3;
    c.transitionMode = 4;
    c.randomMode = 1;
    c.mode = 0;
    c.unused = 9;
    c.resetAtEachPlay = 0;
    c.pingPong = 1;
    c.continuous = 1;
    c.global = 0;
    c.children = {0x7101, 0x7102};
    c.playlist = {{0x7101, 50}, {0x7102, 150}};
    const HostBytes body = CHircBuilder::ranSeqBody(c);
    HostBytes head;
    head.insert(head.end(), {0, 0, 0x70, 0x05});
    bankNodeBlock(head, c.node, false);
    ASSERT_GT(body.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), body.begin()));
    const uint8_t expected[] = {
        0, 2,                    // loop count
        0x44, 0x7A, 0, 0,        // transition 1000 ms
        0xC3, 0x48, 0, 0,        // minimum -200
        0x43, 0x48, 0, 0,        // maximum 200
        0, 3,                    // avoid-repeat count
        4, 1, 0, 9,              // transition mode, random mode, container mode, a byte
        0, 1, 1, 0,              // reset at each play, ping-pong, continuous, global
        0, 0, 0, 2,              // two children
        0, 0, 0x71, 0x01, 0, 0, 0x71, 0x02,
        0, 2,                    // two entries
        0, 0, 0x71, 0x01, 50,    // ID, weight
        0, 0, 0x71, 0x02, 150,
    };
    ASSERT_EQ(body.size(), head.size() + sizeof expected);
    EXPECT_TRUE(std::equal(expected, expected + sizeof expected, body.begin() + long(head.size())));
}

}  // namespace
