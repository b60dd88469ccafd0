// Line-filtering text stream.
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The line-filtering stream takes its text from another input stream, drops or trims parts of each
// line according to its flags, and serves the result one character at a time. It ends each line it
// delivers with a single line feed, even when the source has none at its end. The helper collects
// characters until a negative code, which for this stream is -2 at the end of the text. The source
// is consumed on the way, so each case needs a fresh one.
std::string drain(CInStream& in)
{
    std::string out;
    for (int c = in.getChar(); c >= 0; c = in.getChar())
        out += (char)c;
    return out;
}

TEST(FileStreamText, FiltersAndSkipsLines)
{
    const char text[] = "a\n\n  b  \n";
    CInStreamMemory source(text, (int)std::strlen(text));
    CInStreamText in(source, 23, 64);
    EXPECT_EQ('a', in.getChar());
    EXPECT_EQ('\n', in.getChar());
    EXPECT_EQ(3, in.getLineNumber());
    EXPECT_EQ('b', in.getChar());
    EXPECT_EQ('\n', in.getChar());
    EXPECT_EQ(-2, in.getChar());
    EXPECT_EQ(1, in.eof());
}

TEST(FileStreamText, FlagTable)
{
    const char text[] = "  x // note\r\n\n y\t";
    // Removing the comment from the first line leaves "x " with a blank at its end, which the
    // third row shows being stripped, so trimming must follow comment removal. Stripping alone
    // keeps empty lines; they vanish with kSkipEmptyLines.
    struct Case {
        int flags;
        const char* expected;
    } cases[] = {
        {0, "  x // note\n\n y\t\n"},
        {CInStreamText::kRemoveComments, "  x \n\n y\t\n"},
        {CInStreamText::kRemoveComments | CInStreamText::kStripTrailing, "  x\n\n y\n"},
        {CInStreamText::kStripLeading, "x // note\n\ny\t\n"},
        {CInStreamText::kSkipEmptyLines | CInStreamText::kStripLeading, "x // note\ny\t\n"},
    };
    for (const Case& c : cases) {
        CInStreamMemory source(text, (int)std::strlen(text));
        CInStreamText in(source, c.flags, 64);
        EXPECT_EQ(c.expected, drain(in)) << c.flags;
    }
}

TEST(FileStreamText, LongLinesAreCut)
{
    const char text[] = "0123456789\nab\n";
    CInStreamMemory source(text, (int)std::strlen(text));
    CInStreamText in(source, 0, 8);
    // A buffer of 8 delivers six characters and the line feed. The remaining "6789" is dropped and
    // does not turn into a line of its own.
    EXPECT_EQ("012345\nab\n", drain(in));
}

TEST(FileStreamText, LineNumbersFollowUngetChar)
{
    const char text[] = "ab\ncd\n";
    CInStreamMemory source(text, (int)std::strlen(text));
    CInStreamText in(source, 0, 16);
    EXPECT_EQ(1, in.getLineNumber());
    in.getChar();
    in.getChar();
    EXPECT_EQ('\n', in.getChar());
    EXPECT_EQ(1, in.ungetChar('\n'));
    // Stepping back over a line feed also takes the line number back from 2 to 1.
    EXPECT_EQ(1, in.getLineNumber());
    EXPECT_EQ('\n', in.getChar());
    EXPECT_EQ(2, in.getLineNumber());
    int value = 0;
    CInStreamMemory numbers("12 34\n56", 8);
    CInStreamText numberText(numbers, 0, 16);
    EXPECT_EQ(1, numberText.scanf("%d", &value));
    EXPECT_EQ(12, value);
    // The second scan crosses the line end: it stores 34, then overwrites it with 56 from the next
    // line.
    EXPECT_EQ(2, numberText.scanf("%d %d", &value, &value));
    EXPECT_EQ(56, value);
}

TEST(FileStreamText, ReadKeepsWhatItCopied)
{
    const char text[] = "abc";
    CInStreamMemory source(text, 3);
    CInStreamText in(source, 0, 16);
    char buffer[16] = {};
    // Three characters and the added line feed make 4. Reaching the end after copying something
    // returns the count, and the next read gives -1.
    EXPECT_EQ(4, in.read(buffer, 16));
    EXPECT_STREQ("abc\n", buffer);
    EXPECT_EQ(-1, in.read(buffer, 16));
}

TEST(FileStreamText, ClosedAndTinyBuffers)
{
    CInStreamText closed;
    EXPECT_EQ(-2, closed.getChar());
    EXPECT_EQ(-1, closed.eof());
    EXPECT_EQ(0, closed.getLineNumber());
    CInStreamMemory source("abc", 3);
    CInStreamText tiny;
    // A refused size leaves the stream closed, yet the same object can be opened again with a
    // valid one.
    EXPECT_FALSE(tiny.open(source, 0, 2));
    EXPECT_FALSE(tiny.ok());
    ASSERT_TRUE(tiny.open(source, 0, CInStreamText::kMinBufferSize));
    EXPECT_EQ("a\n", drain(tiny)); // the rest of a long line is dropped
}

TEST(FileStreamText, RandomAccessIsFatal)
{
    CInStreamMemory source("abc", 3);
    CInStreamText in(source, 0, 16);
    EXPECT_DEATH(in.getCharAt(0), "CInStreamText::getCharAt not supported");
    EXPECT_DEATH(in.seek(0, 0), "seek/tell not supported for CInStreamText");
    EXPECT_DEATH(in.tell(), "seek/tell not supported for CInStreamText");
    // Peeking consumes nothing, so there is no character to put back, and the ungetChar below ends
    // the program.
    in.peek();
    EXPECT_DEATH(in.ungetChar('a'), "not supported at end of line");
}

} // namespace
