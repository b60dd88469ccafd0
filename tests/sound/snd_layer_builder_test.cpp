// The bank builder's layer container and dialogue event items against
// hand-written bytes.
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(LayerBuilder, WritesChildrenThenLayerRecordsAfterTheNodeBlock)
{
    SBankLayerCntr c;
    c.id = 0x7009;
    c.children = {0x7101};
    SBankLayer l;
    l.id = 0x7201;
    l.curves = {{0x7301, 0, 5, 2, {{1.0f, -2.0f, 4}}}};
    l.crossfadeRTPC = 0x7302;
    l.crossfadeDefault = 50.0f;
    l.children = {{0x7101, {{0.0f, 0.0f, 9}}}};
    c.layers = {l};
    const HostBytes body = CHircBuilder::layerCntrBody(c);
    HostBytes head;
    head.insert(head.end(), {0, 0, 0x70, 0x09});
    bankNodeBlock(head, c.node, false);
    ASSERT_GT(body.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), body.begin()));
    const uint8_t expected[] = {
        0, 0, 0, 1, 0, 0, 0x71, 0x01,  // one child
        0, 0, 0, 1,                    // one layer
        0, 0, 0x72, 0x01,              // its ID
        0, 1,                          // one curve
        0, 0, 0x73, 0x01, 0, 0, 0, 0, 0, 0, 0, 5, 2,  // game parameter, parameter 0, curve 5, scaling 2
        0, 1, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 4,  // one point: 1, -2, linear
        0, 0, 0x73, 0x02,              // crossfade game parameter
        0x42, 0x48, 0, 0,              // default 50
        0, 0, 0, 1,                    // one associated child
        0, 0, 0x71, 0x01, 0, 0, 0, 1,  // its ID, a u32 point count
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9,
    };
    ASSERT_EQ(body.size(), head.size() + sizeof expected);
    EXPECT_TRUE(std::equal(expected, expected + sizeof expected, body.begin() + long(head.size())));
}

TEST(DialogueEventBuilder, WritesTheIDsThenTheTreeSizeSettingsAndBytes)
{
    SBankDialogueEvent e;
    e.id = 0x700F;
    e.ids = {0x7101, 0x7102};
    e.first = 3;
    e.second = 4;
    e.tree = {0xAA, 0xBB, 0xCC};
    const HostBytes expected = {
        0, 0, 0x70, 0x0F,                          // ID
        0, 0, 0, 2, 0, 0, 0x71, 0x01, 0, 0, 0x71, 0x02,  // two IDs
        0, 0, 0, 3,                                // tree size
        3, 4,                                      // settings
        0xAA, 0xBB, 0xCC,
    };
    EXPECT_EQ(CHircBuilder::dialogueEventBody(e), expected);
}

}  // namespace
