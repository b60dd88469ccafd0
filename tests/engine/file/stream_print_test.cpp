// Formatted writing of the output stream base.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/file/stream_fixture.h"

// Runs the output stream's printf into a capacity-limited string and checks both the text and the
// result, which is the number of characters written, or -1 when the target is full.
TEST(StreamPrint, ConversionsOneAtATime) {
    CTestOutStream out;
    EXPECT_EQ(9, out.printf("%5.2f|%s|%%", 3.14159, "x"));
    EXPECT_EQ(" 3.14|x|%", out.text());
}

TEST(StreamPrint, ArgumentsStayInStep) {
    CTestOutStream out;
    long long big = 1LL << 40;
    // The old upper-case letters are not known to the compiler's checks.
    const char* format = "%%%d %*d %-*.*s %lld %c %p %hd %lu|%D %O|";
    // Each star takes an int of its own: 4 and 2 print as "   2", then 5 and 2 cut "abcdef" to
    // "ab" padded to five. %hd reduces 70000 to 4464 (70000 - 65536), and %O prints 8 in octal as
    // 10.
    int written = out.printf(format, 1, 4, 2, 5, 2, "abcdef", big, 'z',
                             static_cast<void*>(nullptr), 70000, 9ul, 10, 8);
    std::string expected = std::string("%1    2 ab    1099511627776 z ") + "(nil)" + " 4464 9|10 10|";
    EXPECT_EQ(expected, out.text());
    EXPECT_EQ(static_cast<int>(expected.size()), written);
}

TEST(StreamPrint, CountStoresCharactersSoFar) {
    CTestOutStream out;
    int n = -1;
    short hn = -1;
    EXPECT_EQ(6, out.printf("abc%n%3d%hn", &n, 7, &hn));
    EXPECT_EQ(3, n);
    EXPECT_EQ(6, hn);
    EXPECT_EQ("abc  7", out.text());
}

TEST(StreamPrint, FullFixedTargetReportsMinusOne) {
    CTestOutStream out(4);
    EXPECT_EQ(-1, out.printf("abcdef"));
    EXPECT_EQ("abcd", out.text());

    // "123" would make five characters, and the target's write takes all or nothing, so no digit
    // arrives.
    CTestOutStream conv(4);
    EXPECT_EQ(-1, conv.printf("ab%d", 123));
    EXPECT_EQ("ab", conv.text());
}

TEST(StreamPrint, LongConversionIsCutNotOverrun) {
    CTestOutStream out;
    std::string big(5000, 'q');
    int written = out.printf("<%s>", big.c_str());
    // One conversion yields at most 2047 characters; the two brackets are literals outside that
    // limit, giving 2049.
    EXPECT_EQ(2 + 2047, written);
    EXPECT_EQ('<', out.text().front());
    EXPECT_EQ('>', out.text().back());
}

// The format is deliberately not a literal: the compiler would reject the
// unfinished directive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
TEST(StreamPrint, UnfinishedSpecificationIsWrittenAsIs) {
    CTestOutStream out;
    const char* format = "ab%-3";
    EXPECT_EQ(5, out.printf(format));
    EXPECT_EQ("ab%-3", out.text());
}
#pragma GCC diagnostic pop
