// Line helpers of the input stream base.
#include <gtest/gtest.h>

#include "tests/engine/file/stream_fixture.h"

// Checks the line and delimiter helpers of the input stream base, then the defaults of both bases.
// Each helper runs on a short string, and three things are compared: the returned count or code,
// the text stored, and the input left over as shown by rest(). The end of the data gives -1 and a
// read error -2, but text read before the end still counts as a result.
TEST(StreamLines, GetLineDropsCarriageReturns) {
    CTestInStream in("ab\r\ncd");
    char line[16];
    EXPECT_EQ(2, in.getLine(line, sizeof line));
    EXPECT_STREQ("ab", line);
    // The last line has no line feed, yet it is returned with its length; only a call that finds
    // nothing at all gives -1.
    EXPECT_EQ(2, in.getLine(line, sizeof line));
    EXPECT_STREQ("cd", line);
    EXPECT_EQ(-1, in.getLine(line, sizeof line));
    EXPECT_STREQ("", line);
}

TEST(StreamLines, GetLineDiscardsOverlongRest) {
    CTestInStream in("abcdefg\nnext");
    char line[4];
    // Four bytes hold three characters and the terminator. The rest, "defg" and the line feed, is
    // consumed too, so the next read starts on a fresh line.
    EXPECT_EQ(3, in.getLine(line, sizeof line));
    EXPECT_STREQ("abc", line);
    EXPECT_EQ("next", in.rest());
}

TEST(StreamLines, GetLineEmptyLineAndError) {
    CTestInStream in("\nab");
    // Position 0 is the line feed and 1 the 'a', so the second call stores one character before
    // the error. An empty line gives 0, which keeps it distinct from the end.
    in.failAt(2);
    char line[8];
    EXPECT_EQ(0, in.getLine(line, sizeof line));
    EXPECT_STREQ("", line);
    EXPECT_EQ(-2, in.getLine(line, sizeof line));
    EXPECT_STREQ("a", line);
}

TEST(StreamLines, GetLineWithoutRoomStillConsumesLine) {
    CTestInStream in("abc\nd");
    EXPECT_EQ(0, in.getLine(nullptr, 0));
    EXPECT_EQ("d", in.rest());
}

TEST(StreamLines, SkipLine) {
    CTestInStream two("a\nb\nc");
    EXPECT_EQ(2, two.skipLine(2));
    EXPECT_EQ("c", two.rest());

    CTestInStream shortOne("a\nb\n");
    // Only two lines exist, so the result is -1 and not the number of lines already skipped.
    EXPECT_EQ(-1, shortOne.skipLine(3));

    CTestInStream broken("abc\n");
    broken.failAt(1);
    EXPECT_EQ(-2, broken.skipLine(1));
}

TEST(StreamLines, ReadToDelimiterConsumingOrNot) {
    char buffer[16];
    char found = 'x';
    CTestInStream a("key=value");
    EXPECT_EQ(3, a.readToDel(buffer, sizeof buffer, "=", &found, true));
    EXPECT_STREQ("key", buffer);
    EXPECT_EQ('=', found);
    EXPECT_EQ("value", a.rest());

    CTestInStream b("key=value");
    found = 'x';
    // A delimiter left in the stream is not reported: found becomes 0, and the caller meets the
    // '=' as the next character.
    EXPECT_EQ(3, b.readToDel(buffer, sizeof buffer, "=", &found, false));
    EXPECT_EQ(0, found);
    EXPECT_EQ("=value", b.rest());
}

TEST(StreamLines, ReadToDelimiterLimitsAndEdges) {
    char buffer[8] = {'z', 'z', 0};
    char found = 'x';
    CTestInStream in("abcdef");
    // A size of 1 has room for the terminator only, so the buffer is emptied and no input is
    // consumed. The three calls after it lack a size, a buffer or a delimiter set and also leave
    // the stream alone.
    EXPECT_EQ(0, in.readToDel(buffer, 1, ",", &found, true));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0, in.readToDel(buffer, 0, ",", &found, true));
    EXPECT_EQ(0, in.readToDel(nullptr, 8, ",", &found, true));
    EXPECT_EQ(0, in.readToDel(buffer, 8, nullptr, &found, true));
    EXPECT_EQ("abcdef", in.rest());

    EXPECT_EQ(3, in.readToDel(buffer, 4, ",", &found, true));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(0, found);  // stopped by the size, not a delimiter
    // The found pointer may be null. Reaching the end after "def" gives the count 3, not -1.
    EXPECT_EQ(3, in.readToDel(buffer, 8, ",", nullptr, true));
    EXPECT_STREQ("def", buffer);

    std::string withZero("ab");
    withZero.push_back('\0');
    withZero += "cd";
    CTestInStream z(withZero);
    // A zero byte stops the read although it is not in the delimiter set.
    EXPECT_EQ(2, z.readToDel(buffer, 8, ";", &found, false));
    EXPECT_STREQ("ab", buffer);
}

namespace {

// Implements only what the bases leave pure.
class CBareInStream : public CInStream {
public:
    int close() override { return 1; }
    int getChar() override { return -1; }
    int getCharAt(int) override { return -1; }
    int peek() override { return -1; }
    int read(void*, int) override { return -1; }
    bool ok() override { return true; }
    int eof() override { return 1; }
};

class CBareOutStream : public COutStream {
public:
    int putChar(unsigned char) override { return 0; }
    int write(const void*, int count) override { return count; }
};

}  // namespace

TEST(StreamBase, OptionalOperationsFailByDefault) {
    CBareInStream in;
    EXPECT_EQ(0, in.ungetChar('a'));
    EXPECT_EQ(0, in.seek(0, 0));
    EXPECT_EQ(-1, in.tell());
    EXPECT_EQ(kInvalidFileHandle, in.getHandle());
    EXPECT_EQ(0, in.getFilePos0());
    EXPECT_EQ(-1, in.getLength());

    CBareOutStream out;
    EXPECT_EQ(0, out.seek(0, 0));
    EXPECT_EQ(-1, out.tell());

    // Destroyed through the base pointer.
    CInStream* owned = new CBareInStream;
    // This needs the virtual destructor of CInStream; without one the delete would be undefined
    // behaviour.
    delete owned;
}
