// User data lists read from their binary block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/strutil.h"
#include "engine/file/userdata.h"
#include "tests/engine/file/stream_fixture.h"
#include "tests/support/userdata_builder.h"

namespace {

// The builder yields bytes while the test stream takes a string. Copying by range keeps the zero
// bytes that fill most integer fields; a copy through a C string would stop at the first one.
std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A stream that does not know its length, like a decompressing pipe.
class CUnknownLengthStream : public CTestInStream {
public:
    using CTestInStream::CTestInStream;
    // With -1 the loader can't limit the stated item count by the bytes that remain, so the tests
    // using this stream exercise a fixed cap and reads that run dry.
    int getLength() override { return -1; }
};

}  // namespace

// Pins the builder to literal bytes first, since the other tests here trust it to make their
// input.
TEST(UserDataBuilder, MatchesHandWrittenBytes) {
    // 'abc' hashes to 2670266166 = 0x9F290736.
    std::vector<uint8_t> expected = {
        0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,                          // version 1, 3 items
        0x36, 0x07, 0x29, 0x9F, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,  // abc: integer -2
        0x36, 0x07, 0x29, 0x9F, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F,  // abc: float 1.5
        0x36, 0x07, 0x29, 0x9F, 0x00, 0x00, 0x00, 0x00, 'x', 'y', 'z', 0x00,     // abc: text "xyz"
    };
    // "abc" and "ABC" must give the same key. -2 is stored as 0xFFFFFFFE and 1.5f as 0x3FC00000,
    // low byte first; "xyz" and its NUL fill four bytes, so no padding follows.
    EXPECT_EQ(expected, CUserDataBuilder().addInt("abc", -2).addFloat("ABC", 1.5f).addText("abc", "xyz").build());
    // Block header, then key and type, then the text: "abcd" with its NUL takes 5 bytes and is
    // padded to 8.
    EXPECT_EQ(8u + 8u + 8u, CUserDataBuilder().addText("n", "abcd").build().size());
}

TEST(UserData, EmptyBlock) {
    CTestInStream in(asText(CUserDataBuilder().build()));
    CUserDataList list;
    list.loadBinary(in);
    EXPECT_EQ(0, list.n());
    float f = 0;
    EXPECT_FALSE(list.getFloat("anything", &f));
}

// Integers and numeric texts are converted to float on lookup. The item of type 9 sits before
// "tail", so misjudging its size would also spoil the item after it.
TEST(UserData, LooksUpByNameIgnoringCase) {
    CTestInStream in(asText(CUserDataBuilder()
                                .addFloat("speed", 1.5f)
                                .addInt("count", 3)
                                .addText("label", "2.25")
                                .addText("word", "abc")
                                .addRaw(computeStringHashIgnoreCase("odd", 0), 9, {})
                                .addInt("tail", 4)
                                .build()));
    CUserDataList list;
    list.loadBinary(in);
    ASSERT_EQ(6, list.n());
    float f = 0;
    EXPECT_TRUE(list.getFloat("SPEED", &f));
    EXPECT_EQ(1.5f, f);
    EXPECT_TRUE(list.getFloat("count", &f));
    EXPECT_EQ(3.0f, f);
    EXPECT_TRUE(list.getFloat("Label", &f));
    EXPECT_EQ(2.25f, f);
    // A value no item holds, to show that a failed lookup leaves the caller's variable alone.
    f = -1;
    EXPECT_FALSE(list.getFloat("word", &f));
    EXPECT_EQ(-1, f);
    EXPECT_FALSE(list.getFloat("odd", &f));
    EXPECT_TRUE(list.getFloat("tail", &f));  // an unknown type has no value bytes
    EXPECT_EQ(4.0f, f);
    EXPECT_FALSE(list.getFloat("missing", &f));
    // The loader must consume exactly the block; a leftover byte would mean some item was measured
    // wrongly.
    EXPECT_TRUE(in.rest().empty());
}

// "k" and "K" hash to the same key, so both items match and only their order decides which value
// is returned.
TEST(UserData, FirstOfTwoEqualKeysWins) {
    CTestInStream in(asText(CUserDataBuilder().addInt("k", 1).addInt("K", 2).build()));
    CUserDataList list;
    list.loadBinary(in);
    float f = 0;
    EXPECT_TRUE(list.getFloat("k", &f));
    EXPECT_EQ(1.0f, f);
}

TEST(UserData, ResizingKeepsAndResets) {
    CTestInStream in(asText(CUserDataBuilder().addText("a", "one").addInt("b", 2).addText("c", "three").build()));
    CUserDataList list;
    list.loadBinary(in);
    // Growing from 3 to 5 must carry the loaded items over, texts included, and give the two new
    // slots key 0, integer type and value 0.
    list.n(5);
    ASSERT_EQ(5, list.n());
    EXPECT_STREQ("one", list[0].value.text);
    EXPECT_EQ(2, list[1].value.integer);
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(0u, list[i].key);
        EXPECT_EQ(eUserDataType_Integer, list[i].type);
        EXPECT_EQ(0, list[i].value.integer);
    }
    list.n(1);  // frees the dropped texts
    EXPECT_EQ(1, list.n());
    EXPECT_STREQ("one", list[0].value.text);
    // Size zero also drops the array itself, so the pointer must be null and not refer to freed
    // items.
    list.n(0);
    EXPECT_EQ(nullptr, list.items);
}

// Loading into a filled list must not append: after the second load the count is 1, not 3, and the
// old key "a" is no longer found.
TEST(UserData, ReloadReplacesContents) {
    CUserDataList list;
    CTestInStream first(asText(CUserDataBuilder().addText("a", "x").addInt("b", 1).build()));
    list.loadBinary(first);
    CTestInStream second(asText(CUserDataBuilder().addInt("c", 7).build()));
    list.loadBinary(second);
    ASSERT_EQ(1, list.n());
    float f = 0;
    EXPECT_FALSE(list.getFloat("a", &f));
    EXPECT_TRUE(list.getFloat("c", &f));
}

TEST(UserData, EmptyTextIsStoredAsEmpty) {
    CTestInStream in(asText(CUserDataBuilder().addText("t", "").build()));
    CUserDataList list;
    list.loadBinary(in);
    ASSERT_EQ(1, list.n());
    // An empty text still needs a real pointer, because this comparison fails on a null one.
    EXPECT_STREQ("", list[0].value.text);
}

TEST(UserData, CountBeyondTheDataIsCut) {
    // The second argument of build overrides the stated count, here far above the two items
    // present and negative if taken as a signed int.
    CTestInStream in(asText(CUserDataBuilder().addInt("a", 1).addInt("b", 2).build(1, 0xFFFFFFF0u)));
    CUserDataList list;
    list.loadBinary(in);
    ASSERT_EQ(3, list.n());  // 24 bytes of items hold at most 3 minimal items
    float f = 0;
    EXPECT_TRUE(list.getFloat("b", &f));
    EXPECT_EQ(2.0f, f);
    EXPECT_EQ(0u, list[2].key);  // nothing left to read: a reset item
}

TEST(UserData, TruncatedBlockLeavesResetItems) {
    std::vector<uint8_t> bytes = CUserDataBuilder().addInt("a", 1).addInt("b", 2).build(1, 2);
    // 32 bytes become 26. The first item ends at byte 20, so the second keeps its 4-byte key and
    // only half of its type.
    bytes.resize(bytes.size() - 6);  // cut into the second item
    CUnknownLengthStream in(asText(bytes));
    CUserDataList list;
    list.loadBinary(in);
    ASSERT_EQ(2, list.n());
    EXPECT_EQ(1, list[0].value.integer);
    // The builder wrote 2 here; the incomplete item must show the reset value, not a partly read
    // one.
    EXPECT_EQ(0, list[1].value.integer);

    CUnknownLengthStream huge(asText(CUserDataBuilder().build(1, 0x7FFFFFFF)));
    list.loadBinary(huge);  // capped, then every item stays reset
    EXPECT_LE(list.n(), 65536);
}

// The builder writes version 1 unless told otherwise. The death test runs the load in a child
// process, so the abort does not end the test run.
TEST(UserData, WrongVersionIsFatal) {
    EXPECT_DEATH(
        {
            CTestInStream in(asText(CUserDataBuilder().build(2)));
            CUserDataList list;
            list.loadBinary(in);
        },
        "CUserDataList - Bad file version");
}
