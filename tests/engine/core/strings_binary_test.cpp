// The binary string field of asset files.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/core/qmstring.h"
#include "tests/engine/file/stream_fixture.h"

namespace {
std::string withZero(const std::string& text) { return text + std::string(1, '\0'); }
}  // namespace

struct BinaryCase {
    int align;
    int consumed;
};

class StringsBinary : public testing::TestWithParam<BinaryCase> {};

TEST_P(StringsBinary, ConsumesFieldAndFiller) {
    const BinaryCase& c = GetParam();
    CTestInStream in(withZero("abc") + std::string(80, 'P'));
    FastString s("old");
    s.readBinary(in, c.align);
    EXPECT_STREQ("abc", s);
    EXPECT_TRUE(s.isFast());
    EXPECT_EQ(c.consumed, in.position()) << "align " << c.align;
}

INSTANTIATE_TEST_SUITE_P(Aligns, StringsBinary, testing::Values(
    BinaryCase{-4, 4}, BinaryCase{8, 8}, BinaryCase{0, 4}, BinaryCase{4, 4}, BinaryCase{-8, 8},
    BinaryCase{-1, 4}, BinaryCase{64, 64}));

TEST(StringsBinaryMore, PaddingCountsFromFieldStart) {
    CTestInStream in(withZero("abcd") + "xyz" + withZero("e") + "pp" + "NEXT");
    FastString first, second;
    first.readBinary(in, -4);
    second.readBinary(in, -4);
    EXPECT_STREQ("abcd", first);
    EXPECT_STREQ("e", second);
    EXPECT_EQ("NEXT", in.rest());
}

TEST(StringsBinaryMore, HighByteEndsText) {
    CTestInStream in(std::string("ab\xE9" "cd") + "ZZZZ");
    FastString s;
    s.readBinary(in, -4);
    EXPECT_STREQ("ab", s);
    // Three bytes read (the 0xE9 counted), one of filler.
    EXPECT_EQ(4, in.position());
}

TEST(StringsBinaryMore, EndOfStreamEndsText) {
    CTestInStream in("abc");
    DynamicString d;
    d = "previous";
    d.readBinary(in, -4);
    EXPECT_STREQ("abc", d);
    EXPECT_FALSE(d.isFast());
    EXPECT_EQ(3, in.position());

    CTestInStream empty("");
    FastString f("x");
    f.readBinary(empty, 128);
    EXPECT_TRUE(f.isEmpty());
}

TEST(StringsBinaryMore, LongTextCrossesChunks) {
    std::string text;
    for (int i = 0; i < 1300; ++i) text.push_back(static_cast<char>('a' + i % 26));
    CTestInStream in(withZero(text) + "TAIL");
    DynamicString d;
    d.readBinary(in, 0);
    EXPECT_EQ(text, static_cast<const char*>(d));
    EXPECT_EQ("TAIL", in.rest());
}

// A filler that runs past the end of the stream stops there instead of
// reading the rest of a huge field byte by byte; the most negative align
// (whose step does not fit an int) pads like any other.
TEST(StringsBinaryMore, FillerPastTheEndStopsAtTheEnd) {
    for (int align : {INT_MIN, INT_MAX, -(1 << 30)}) {
        CTestInStream in(withZero("abc") + "PPPP");
        FastString s;
        s.readBinary(in, align);
        EXPECT_STREQ("abc", s) << align;
        EXPECT_EQ(8, in.position()) << align;
    }
}

TEST(StringsBinaryDeathTest, FieldTooShortIsFatal) {
    EXPECT_DEATH(
        {
            CTestInStream in(withZero("abc"));
            FastString s;
            s.readBinary(in, 3);
        },
        "FastString - Alignment error");
}
