// Memory streams and the counting and debug sinks.
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_sinks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// These tests pin down the in-memory input and output streams and two sinks that keep no full copy
// of what they receive, one counting bytes and one holding the current line. Success is a byte, a
// count or 0, while -1 means the end of the data or a full target and -2 a read on a closed
// stream. Seeks answer 1 or 0. Output can be handed to an input stream by detaching, which works
// for growable buffers and is refused for a caller's fixed one.
TEST(FileStreamMemory, InStreamReadsAndSeeks)
{
    const char data[] = "hello";
    CInStreamMemory in(data, 5);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(5, in.getLength());
    EXPECT_EQ('h', in.getChar());
    EXPECT_EQ('e', in.peek());
    EXPECT_EQ(1, in.ungetChar('x')); // the byte is re-read from the data
    EXPECT_EQ('h', in.getChar());
    EXPECT_EQ('o', in.getCharAt(4));
    EXPECT_EQ(-1, in.getCharAt(5));
    EXPECT_EQ(-1, in.getCharAt(-1));
    EXPECT_EQ(1, in.tell());

    char buffer[8] = {};
    // The position is 1, so four of the eight requested bytes are left. A short read returns its
    // count, and -1 comes when nothing remains.
    EXPECT_EQ(4, in.read(buffer, 8));
    EXPECT_STREQ("ello", buffer);
    EXPECT_EQ(-1, in.read(buffer, 8));
    EXPECT_EQ(1, in.eof());
    EXPECT_EQ(-1, in.getChar());

    // Two back from the end of five bytes is position 3, the second 'l'.
    EXPECT_EQ(1, in.seek(-2, 2));
    EXPECT_EQ('l', in.getChar());
    // Position 6 is past the end and refused, while 5, the length itself, is accepted below.
    EXPECT_EQ(0, in.seek(6, 0));
    EXPECT_EQ(0, in.seek(-1, 0));
    EXPECT_EQ(0, in.seek(0, 3));
    EXPECT_EQ(1, in.seek(5, 0));
    // 256 is not a byte value, so it is refused even though there is room to step back.
    EXPECT_EQ(0, in.ungetChar(256));
}

TEST(FileStreamMemory, ClosedInStreamAnswersErrors)
{
    CInStreamMemory in;
    char c;
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(-2, in.getChar());
    EXPECT_EQ(-2, in.read(&c, 1));
    EXPECT_EQ(-2, in.seek(0, 0));
    EXPECT_EQ(-1, in.eof());
    EXPECT_EQ(-1, in.getLength());
    EXPECT_EQ(0, in.ungetChar('a'));
}

TEST(FileStreamMemory, GrowableOutStreamGrowsAndDetaches)
{
    COutStreamMemory out;
    EXPECT_TRUE(out.isGrowable());
    EXPECT_EQ(0, out.putChar('a'));
    // The first byte already brings the starting capacity of 16384, so the 20000 bytes below force
    // a growth.
    EXPECT_EQ(16384, out.getCapacity());

    std::vector<char> big(20000, 'b');
    EXPECT_EQ(20000, out.write(big.data(), 20000));
    EXPECT_EQ(20001, out.getLength());
    EXPECT_GE(out.getCapacity(), 20001);

    // Seeking back and writing keeps the highest position as the length.
    EXPECT_EQ(1, out.seek(0, 0));
    EXPECT_EQ(0, out.putChar('z'));
    EXPECT_EQ(20001, out.getLength());

    CInStreamMemory in;
    // Detaching moves the content to the input stream and leaves the output stream empty, with no
    // buffer.
    EXPECT_TRUE(out.detachToInStreamMemory(in));
    EXPECT_EQ(nullptr, out.getBuffer());
    EXPECT_EQ(0, out.getLength());
    EXPECT_EQ(0, out.getCapacity());
    EXPECT_EQ(20001, in.getLength());
    EXPECT_EQ('z', in.getChar());
    EXPECT_EQ('b', in.getCharAt(20000));
}

TEST(FileStreamMemory, DetachWithNothingWrittenClosesInput)
{
    const char data[] = "x";
    CInStreamMemory in(data, 1);
    COutStreamMemory out;
    // An empty detach still succeeds, and the input stream loses the data it was open on.
    EXPECT_TRUE(out.detachToInStreamMemory(in));
    EXPECT_FALSE(in.ok());
}

TEST(FileStreamMemory, FixedOutStreamStopsAtCapacity)
{
    char buffer[8];
    COutStreamMemory out(buffer, 8);
    EXPECT_EQ(8, out.write("0123456789", 10));
    EXPECT_EQ(0, std::memcmp(buffer, "01234567", 8));
    EXPECT_EQ(-1, out.write("x", 1));
    EXPECT_EQ(-1, out.putChar('x'));
    EXPECT_EQ(0, out.seek(9, 0));
    // Eight back from a length of 8 is position 0. The length stays 8 afterwards.
    EXPECT_EQ(1, out.seek(-8, 2));
    EXPECT_EQ(0, out.tell());
    // A fixed stream cannot be detached and keeps its bytes.
    CInStreamMemory in;
    EXPECT_FALSE(out.detachToInStreamMemory(in));
    EXPECT_EQ(8, out.getLength());
}

TEST(FileStreamMemory, OutStreamPrintfReportsFullBuffer)
{
    char buffer[4];
    COutStreamMemory out(buffer, 4);
    // A conversion's text is written in one go: what fits is kept.
    EXPECT_EQ(4, out.printf("%s", "abcdef"));
    EXPECT_EQ(-1, out.printf("x%d", 1));
}

TEST(FileStreamMemory, GapAfterSeekReadsAsZero)
{
    COutStreamMemory out;
    // A growable stream may seek past its end. Writing at 10 gives length 11, ten gap bytes plus
    // the new one.
    EXPECT_EQ(1, out.seek(10, 0));
    EXPECT_EQ(0, out.putChar('x'));
    EXPECT_EQ(11, out.getLength());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, out.getBuffer()[i]);
}

TEST(FileStreamMemory, CountStreamHonoursLimit)
{
    COutStreamCount count(10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, count.putChar('a'));
    EXPECT_EQ(-1, count.putChar('a'));
    EXPECT_EQ(1, count.seek(5, 0));
    // From position 5 with a limit of 10, five of the twenty bytes count. The next non-empty write
    // gives -1, an empty one 0.
    EXPECT_EQ(5, count.write("01234567890123456789", 20));
    EXPECT_EQ(-1, count.write("x", 1));
    EXPECT_EQ(0, count.write("x", 0));
    EXPECT_EQ(10, count.getLength());
    EXPECT_EQ(0, count.seek(11, 0));
    EXPECT_EQ(1, count.seek(-3, 2));
    EXPECT_EQ(7, count.tell());

    COutStreamCount unlimited;
    // A null source works because the counter needs the size, not the bytes.
    EXPECT_EQ(100, unlimited.write(nullptr, 100));
    EXPECT_EQ(100, unlimited.getLength());
}

TEST(FileStreamMemory, DebugSinkDropsCompletedLines)
{
    COutStreamDebug debug;
    EXPECT_EQ(3, debug.write("ab\n", 3));
    EXPECT_STREQ("", debug.currentLine());
    debug.printf("x=%d", 5);
    EXPECT_STREQ("x=5", debug.currentLine());
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(0, debug.putChar('y'));
    // Without a line feed the line cannot grow past its buffer: extra characters are still
    // accepted, and the text stays shorter than kLineSize.
    EXPECT_LT((int)std::strlen(debug.currentLine()), COutStreamDebug::kLineSize);
    EXPECT_EQ(-1, debug.tell());
    EXPECT_EQ(0, debug.seek(0, 0));
}

} // namespace
