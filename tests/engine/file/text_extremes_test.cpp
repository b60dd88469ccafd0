// Text readers at their limits: lines at and past the buffer, data without a
// final line feed, lone carriage returns and NUL bytes, for the line
// functions, the line-filtering text stream and the property text reader.
#include "engine/file/qmstream_text.h"
#include "reader_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace text_extremes {

std::string bytes(const char* text, size_t size)
{
    return std::string(text, size);
}

// Every character the text stream delivers, with the line number before
// each line feed, as "text|n1,n2,...", and its state at the end.
std::string drain(const std::string& source, int flags, int bufferSize)
{
    CInStreamMemory in(source.data(), (int)source.size());
    CInStreamText text(in, flags, bufferSize);
    std::string out;
    std::string lines;
    for (int guard = 0; guard < 100000; ++guard) {
        if (text.peek() == '\n')
            lines += std::to_string(text.getLineNumber()) + ",";
        int c = text.getChar();
        if (c < 0) {
            out += "|" + lines + (c == -2 && text.eof() == 1 ? "end" : "?");
            return out;
        }
        out += (char)c;
    }
    return out + "|no end";
}

TEST(TextExtremes, TextStreamAtItsEdges)
{
    struct SCase {
        std::string source;
        int flags;
        int bufferSize;
        std::string expected;
    };
    const std::string full(6, 'f');
    const std::vector<SCase> cases = {
        {"", 0, 8, "|end"},
        {"\n", 0, 8, "\n|1,end"},
        {"abc", 0, 8, "abc\n|1,end"},                    // no final line feed
        {"a\rb\r", 0, 8, "ab\n|1,end"},                  // carriage returns dropped
        {full + "\n" + full, 0, 8, full + "\n" + full + "\n|1,2,end"}, // lines at the limit
        {full + "g\nx", 0, 8, full + "\nx\n|1,2,end"},   // one over: cut
        {std::string(100000, 'L'), 0, 8, std::string(6, 'L') + "\n|1,end"},
        {"abc", 0, 3, "a\n|1,end"},                       // smallest buffer
        {"ab\ncd", 0, 3, "a\nc\n|1,2,end"},
        {"\n\n\n\nz", 16, 8, "z\n|5,end"},               // skipped lines still counted
        {std::string(5000, '\n'), 16, 8, "|end"},
        {"   \n \t \n", 1 | 2 | 16, 8, "|end"},
        {bytes("a\0b\nc", 5), 0, 8, "a\nc\n|1,2,end"},   // a NUL ends the line's text
        {bytes("\0\0\nc", 4), 16, 8, "c\n|2,end"},
        {bytes("x\0", 2), 0, 8, "x\n|1,end"},
        {"// only\n", 4 | 16, 8, "|end"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.expected, drain(c.source, c.flags, c.bufferSize))
            << "source of " << c.source.size() << " bytes, flags " << c.flags << ", buffer " << c.bufferSize;
}

TEST(TextExtremes, TextStreamReadCountsAndBadBuffers)
{
    CInStreamMemory in("ab", 2);
    CInStreamText text(in, 0, 8);
    char buffer[16] = {};
    EXPECT_EQ(0, text.read(buffer, 0));
    EXPECT_EQ(0, text.read(buffer, INT_MIN));
    EXPECT_EQ(3, text.read(buffer, INT_MAX));
    EXPECT_EQ("ab\n", std::string(buffer, 3));
    EXPECT_EQ(-1, text.read(buffer, 1));
    EXPECT_EQ(1, text.eof());

    for (int size : {INT_MIN, -1, 0, 2}) {
        CInStreamText tiny;
        EXPECT_FALSE(tiny.open(in, 0, size)) << size;
        EXPECT_FALSE(tiny.ok());
        EXPECT_EQ(-2, tiny.getChar());
        EXPECT_EQ(0, tiny.getLineNumber());
    }
}

// getLine at its edges: sizes of 0 and below store nothing and still consume
// the line; a NUL byte is stored like any other; the last line needs no line
// feed.
TEST(TextExtremes, LineFunctionsAtTheirEdges)
{
    struct SCase {
        std::string source;
        int size;
        std::vector<int> results;
        std::string firstLine;
    };
    const std::vector<SCase> cases = {
        {"abc\ndef", 8, {3, 3, -1}, "abc"},
        {"abc\ndef", 0, {0, 0, -1}, ""},
        {"abc\ndef", -5, {0, 0, -1}, ""},
        {"abc\ndef", INT_MIN, {0, 0, -1}, ""},
        {"abc\ndef", 1, {0, 0, -1}, ""},
        {"abc\ndef", 3, {2, 2, -1}, "ab"},
        {bytes("a\0c\n", 4), 8, {3, -1}, bytes("a\0c", 3)},
        {"\r\r\r", 8, {0, -1}, ""},
        {"\n", 8, {0, -1}, ""},
    };
    for (const SCase& c : cases) {
        CInStreamMemory in(c.source.data(), (int)c.source.size());
        char buffer[16];
        std::memset(buffer, 0x5A, sizeof buffer);
        char* target = c.size >= 0 ? buffer : nullptr;
        std::vector<int> results;
        std::string first;
        for (size_t i = 0; i < c.results.size(); ++i) {
            int r = in.getLine(target, c.size);
            results.push_back(r);
            if (i == 0 && r > 0)
                first.assign(buffer, r);
        }
        EXPECT_EQ(c.results, results) << c.source << " size " << c.size;
        EXPECT_EQ(c.firstLine, first) << c.source << " size " << c.size;
        if (c.size <= 0)
            EXPECT_EQ(0x5A, (unsigned char)buffer[0]) << "size " << c.size;
    }

    CInStreamMemory lines("a\nb\n", 4);
    EXPECT_EQ(0, lines.skipLine(0));
    EXPECT_LE(lines.skipLine(-5), 0);
    EXPECT_EQ(0, lines.tell());
    EXPECT_EQ(-1, lines.skipLine(INT_MAX));
    EXPECT_EQ(4, lines.tell());
}

// The property reader with NUL bytes and without a final line feed: a NUL in
// a name makes it invalid; a value keeps it; the last line of a document
// needs no line feed.
TEST(TextExtremes, PropertyTextWithNulBytesAndNoFinalLineFeed)
{
    EXPECT_EQ("5", valueOf("a = 5"));
    EXPECT_EQ(std::string(2047, 'v'), valueOf("a = " + std::string(2047, 'v')));
    EXPECT_EQ(bytes("x\0y", 3), valueOf(bytes("a = x\0y\n", 8)));
    EXPECT_EQ("ab", valueOf("a = <\nab>"));
    EXPECT_EQ("<fail: Failed to read value for tag \"a\". End of file.>", valueOf("a = <\nab"));

    CReaderOver r(bytes("n\0m = 1\n", 8));
    DynamicString tag, error;
    EXPECT_EQ(-3, r.reader().peek(tag, error));
    EXPECT_STREQ("", (const char*)tag);

    CReaderOver last("<Block>\nx = 1\n</Block>");
    EXPECT_TRUE(last.reader().beginBlock("Block", error));
    int x = 0;
    EXPECT_TRUE(last.reader().read_int("x", &x, error)) << (const char*)error;
    EXPECT_EQ(1, x);
    EXPECT_TRUE(last.reader().endBlock(error)) << (const char*)error;
    EXPECT_EQ(0, last.reader().peek(tag, error));
}

} // namespace text_extremes
