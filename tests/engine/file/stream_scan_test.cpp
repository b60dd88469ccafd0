// Formatted reading of the input stream base.
#include <gtest/gtest.h>

#include "tests/engine/file/stream_fixture.h"

// Checks the input stream's own scanf, which differs from the C library's in several places. Each
// test scans a short string and compares the result, the stored values and often the unread rest.
// The result counts conversions that stored a value; it is -1 when the input ends before the first
// of them, or on a read error or a refused put-back. A character that ends a conversion is put
// back, so the next conversion sees it.
TEST(StreamScan, DecimalAndWordSkippingWhitespace) {
    CTestInStream in("  -12   word rest");
    int value = 0;
    char word[16] = {};
    EXPECT_EQ(2, in.scanf("%d %s", &value, word));
    EXPECT_EQ(-12, value);
    EXPECT_STREQ("word", word);
    EXPECT_EQ(" rest", in.rest());
}

// One scan of a single integer: the expected result, the variable afterwards and the unread input.
struct ScanIntCase {
    const char* format;
    const char* input;
    int result;
    int value;
    const char* rest;
};

class StreamScanInt : public testing::TestWithParam<ScanIntCase> {};

TEST_P(StreamScanInt, ReadsValueAndLeavesRest) {
    const ScanIntCase& c = GetParam();
    CTestInStream in(c.input);
    // A value no row reads, so rows with result 0 or -1 can show that nothing was stored.
    int value = -777;
    EXPECT_EQ(c.result, in.scanf(c.format, &value)) << c.format << " on '" << c.input << "'";
    EXPECT_EQ(c.value, value) << c.format << " on '" << c.input << "'";
    EXPECT_EQ(c.rest, in.rest()) << c.format << " on '" << c.input << "'";
}

// %i picks the base from the prefix: "010" is octal 8, "0x10" is 16 and "10" is ten. Blank or
// empty input gives -1, while a wrong character gives 0 and stays unread. 4294967297 is 2^32 + 1,
// so 32 bits keep 1.
INSTANTIATE_TEST_SUITE_P(Conversions, StreamScanInt, testing::Values(
    ScanIntCase{"%x", "0x1F", 1, 31, ""},
    ScanIntCase{"%x", "-ff;", 1, -255, ";"},
    ScanIntCase{"%i", "010", 1, 8, ""},
    ScanIntCase{"%i", "0x10", 1, 16, ""},
    ScanIntCase{"%i", "10", 1, 10, ""},
    ScanIntCase{"%i", "0", 1, 0, ""},
    ScanIntCase{"%i", "-0X1a ", 1, -26, " "},
    ScanIntCase{"%d", "12A", 1, 12, "A"},
    ScanIntCase{"%d", "+7", 1, 7, ""},
    ScanIntCase{"%o", "78", 1, 7, "8"},
    ScanIntCase{"%u", "-5", 0, -777, "-5"},  // no sign accepted: the '-' is not a digit
    ScanIntCase{"%p", "0x10", 1, 0, "x10"},  // no prefix: only the zero is read
    ScanIntCase{"%3d", "12345", 1, 123, "45"},
    ScanIntCase{"%d", "abc", 0, -777, "abc"},
    ScanIntCase{"%d", "", -1, -777, ""},
    ScanIntCase{"%d", "   ", -1, -777, ""},
    ScanIntCase{"%d", "4294967297", 1, 1, ""}  // wraps in 32 bits
));

TEST(StreamScan, UnmatchedConversionContinuesWithRest) {
    CTestInStream in("abc");
    int value = -1;
    char word[8] = {};
    // Unlike the C library's scanf, a failed conversion does not end the scan: %d puts the 'a'
    // back and %s then reads the whole word.
    EXPECT_EQ(1, in.scanf("%d%s", &value, word));
    EXPECT_EQ(-1, value);
    EXPECT_STREQ("abc", word);
}

TEST(StreamScan, SuppressedConversionStoresNothing) {
    CTestInStream in("1 2");
    int value = 0;
    // The starred conversion reads the 1 but takes no argument and is not counted.
    EXPECT_EQ(1, in.scanf("%*d %d", &value));
    EXPECT_EQ(2, value);
}

TEST(StreamScan, ShortStoresSixteenBits) {
    CTestInStream in("70000 -3");
    // The third element is a guard: a store of four bytes through the second %hd would overwrite
    // it.
    short values[3] = {11, 11, 11};
    EXPECT_EQ(2, in.scanf("%hd %hd", &values[0], &values[1]));
    EXPECT_EQ(static_cast<short>(70000), values[0]);
    EXPECT_EQ(-3, values[1]);
    EXPECT_EQ(11, values[2]);
}

TEST(StreamScan, FloatsAsFloatOrDouble) {
    {
        CTestInStream in("1.5e2");
        float f = 0;
        EXPECT_EQ(1, in.scanf("%f", &f));
        EXPECT_EQ(150.0f, f);
    }
    {
        CTestInStream in("  -0.25E-1x");
        double d = 0;
        EXPECT_EQ(1, in.scanf("%lf", &d));
        EXPECT_DOUBLE_EQ(-0.025, d);
        EXPECT_EQ("x", in.rest());
    }
    {
        // Digits are needed on only one side of the point.
        CTestInStream in("+3. .5 7");
        float a = 0, b = 0, c = 0;
        EXPECT_EQ(3, in.scanf("%g %e %G", &a, &b, &c));
        EXPECT_EQ(3.0f, a);
        EXPECT_EQ(0.5f, b);
        EXPECT_EQ(7.0f, c);
    }
    {
        CTestInStream in("123456");
        float f = 0;
        EXPECT_EQ(1, in.scanf("%3f", &f));
        EXPECT_EQ(123.0f, f);
        EXPECT_EQ("456", in.rest());
    }
}

TEST(StreamScan, FloatWithoutDigitsMatchesNothing) {
    CTestInStream in("-.x");
    float f = 9.0f;
    EXPECT_EQ(0, in.scanf("%f", &f));
    EXPECT_EQ(9.0f, f);
}

TEST(StreamScan, HugeExponentEndsQuickly) {
    // The exponents are far too large to be worked off one power of ten at a time; the results
    // overflow past 1e308 and underflow to exactly 0.
    CTestInStream in("1e999999999 1e-999999999");
    double big = 0, small = 1;
    EXPECT_EQ(2, in.scanf("%lf %lf", &big, &small));
    EXPECT_TRUE(big > 1e308);
    EXPECT_EQ(0.0, small);
}

TEST(StreamScan, LineFeedInFormatSkipsRestOfLine) {
    CTestInStream in("1 junk\n2");
    int a = 0, b = 0;
    // A line feed in the format is more than white space here: it discards " junk" up to and
    // including the line feed in the input.
    EXPECT_EQ(2, in.scanf("%d\n%d", &a, &b));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
}

TEST(StreamScan, LineFeedAtEndOfInputEndsScan) {
    CTestInStream in("5 junk");
    int a = 0, b = 0;
    // The search for the line feed runs into the end, which returns the count so far instead of
    // -1.
    EXPECT_EQ(1, in.scanf("%d\n%d", &a, &b));
    EXPECT_EQ(5, a);
}

TEST(StreamScan, CharsReadWhitespaceWithoutTerminator) {
    CTestInStream in(" ab");
    char out[4] = {'x', 'x', 'x', 'x'};
    // %c does not skip leading white space, so the blank is one of the two characters. The result
    // is 1 because it counts conversions, not characters.
    EXPECT_EQ(1, in.scanf("%2c", out));
    EXPECT_EQ(' ', out[0]);
    EXPECT_EQ('a', out[1]);
    EXPECT_EQ('x', out[2]);
    EXPECT_EQ("b", in.rest());
}

TEST(StreamScan, ScanSets) {
    {
        CTestInStream in("name(x)");
        char name[16] = {};
        int consumed = -1;
        // %n stores the 4 characters consumed but does not add to the result.
        EXPECT_EQ(1, in.scanf("%[^(]%n", name, &consumed));
        EXPECT_STREQ("name", name);
        EXPECT_EQ(4, consumed);
    }
    {
        CTestInStream in("]za]b-");
        char out[16] = {};
        EXPECT_EQ(1, in.scanf("%[]z-a]", out));  // ']' first is a member; a reversed range
        EXPECT_STREQ("]za]b", out);
        // The hyphen in the set only forms the range, so it is not a member and stops the scan.
        EXPECT_EQ("-", in.rest());
    }
    {
        CTestInStream in("abc123");
        char out[16] = {};
        EXPECT_EQ(1, in.scanf("%2[a-z]", out));
        EXPECT_STREQ("ab", out);
        EXPECT_EQ("c123", in.rest());
    }
    {
        CTestInStream in("123");
        char out[4] = {'q', 0};
        // A set that matches nothing writes no terminator either, so the old text survives.
        EXPECT_EQ(0, in.scanf("%[a-z]", out));
        EXPECT_STREQ("q", out);
    }
}

TEST(StreamScan, LiteralsAndPercent) {
    {
        CTestInStream in("x=5%");
        int v = 0;
        EXPECT_EQ(1, in.scanf("x=%d%%", &v));
        EXPECT_EQ(5, v);
        EXPECT_EQ("", in.rest());
    }
    {
        CTestInStream in("y=5");
        int v = 0;
        EXPECT_EQ(0, in.scanf("x=%d", &v));
        EXPECT_EQ("y=5", in.rest());  // the mismatching character is put back
    }
    {
        CTestInStream in("1q2");
        int a = 0, b = 0;
        const char* format = "%d%q%d";  // %q is no conversion: it matches 'q'
        EXPECT_EQ(2, in.scanf(format, &a, &b));
        EXPECT_EQ(2, b);
    }
}

TEST(StreamScan, CountOfCharactersConsumed) {
    CTestInStream in("  42 rest");
    int v = 0, n = 0;
    short hn = 0;
    // The count includes skipped white space: two blanks and "42" make 4, and the blank in the
    // format consumes one more.
    EXPECT_EQ(1, in.scanf("%d%n %hn", &v, &n, &hn));
    EXPECT_EQ(4, n);
    EXPECT_EQ(5, hn);
}

TEST(StreamScan, ReadErrorGivesMinusOne) {
    CTestInStream in("12 34");
    // Position 3 is the '3' of "34", so the first number is already stored when the error comes.
    // The error still replaces the count of 1.
    in.failAt(3);
    int a = 0, b = 0;
    EXPECT_EQ(-1, in.scanf("%d %d", &a, &b));
    EXPECT_EQ(12, a);
}

TEST(StreamScan, RefusedPutBackIsAnError) {
    CTestInStream in("12 34");
    // %d has to read the blank after "12" to know the number is over, and then cannot return it.
    in.refuseUnget();
    int a = 0;
    EXPECT_EQ(-1, in.scanf("%d", &a));
}

TEST(StreamScan, EndAfterMatchIsNotAFailure) {
    CTestInStream in("7");
    int a = 0, b = 0;
    // The input ends before the second number, but one conversion has succeeded, so the result is
    // 1 rather than -1.
    EXPECT_EQ(1, in.scanf("%d %d", &a, &b));
    EXPECT_EQ(7, a);
}
