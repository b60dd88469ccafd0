// String utilities: comparisons, search, pattern match, hash, trimming,
// escapes, wide conversions and the character tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/strutil.h"

// Checks the C-string helpers one group at a time, mostly through tables of input and expected
// result. Case folding covers only ASCII letters, and the comparisons treat bytes from 0x80 up as
// negative, so those sort before letters. The trimming, comment, escape and upper-case helpers
// edit their argument in place, which is why the tests hand them writable arrays. Many of the
// helpers also accept null, each with a result fixed here.
TEST(StrUtil, CharacterTables) {
    EXPECT_EQ(gCharToLowerTable[unsigned('A')], 'a');
    EXPECT_EQ(gCharToLowerTable[unsigned('a')], 'a');
    EXPECT_EQ(gCharToLowerTable[0xC9], 0xC9);
    EXPECT_EQ(gCharToUpperTable[unsigned('z')], 'Z');
    EXPECT_EQ(gCharToUpperTable[unsigned('[')], '[');
    // The whole flag byte is compared, so an extra flag fails as surely as a missing one. 'A'
    // counts as a hex digit and 'g' does not; byte 200 has no flags at all.
    struct Case { unsigned char c; unsigned char flags; } cases[] = {
        {' ', kCharSpace}, {'\t', kCharSpace | kCharControl}, {'\r', kCharSpace | kCharControl},
        {'A', kCharUpper | kCharAlpha | kCharHexDigit}, {'g', kCharLower | kCharAlpha},
        {'7', kCharDigit | kCharHexDigit}, {'_', kCharPunct}, {'~', kCharPunct},
        {0, kCharControl}, {127, kCharControl}, {200, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gCharTypeTable[c.c], c.flags) << int(c.c);
}

TEST(StrUtil, StricmpFoldsCaseAndOrdersHighBytesFirst) {
    // Results are exactly -1, 0 or 1. Two nulls give -1, not 0, so null never compares equal, even
    // to itself.
    struct Case { const char* a; const char* b; int result; } cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1}, {"ab", "abc", -1}, {"abc", "ab", 1},
        {"\xE9", "a", -1}, {"a", "\xE9", 1}, {"[", "a", -1},  // '[' sorts before 'a', not after 'A'
        {nullptr, nullptr, -1}, {nullptr, "a", -1}, {"a", nullptr, 1}, {"", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(__zel_stricmp(c.a, c.b), c.result) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
}

TEST(StrUtil, StrnicmpAndMemicmp) {
    EXPECT_EQ(__zel_strnicmp("HelloX", "helloY", 5), 0);
    // The sixth characters, X and Y, are the first to differ, so a limit of 6 sees them and a
    // limit of 5 does not.
    EXPECT_EQ(__zel_strnicmp("HelloX", "helloY", 6), -1);
    EXPECT_EQ(__zel_strnicmp("ab", "AB", 10), 0);  // stops after a common terminator
    EXPECT_EQ(__zel_strnicmp("a", "b", 0), 0);
    // A zero or negative limit compares nothing and reports equality.
    EXPECT_EQ(__zel_strnicmp("a", "b", -3), 0);
    EXPECT_EQ(__zel_strnicmp(nullptr, "b", 3), -1);
    // The memory version carries on past the zero byte, so the letters after it decide the result.
    EXPECT_EQ(__zel_memicmp("ab\0cD", "AB\0Cd", 5), 0);
    EXPECT_NE(__zel_memicmp("ab\0cD", "AB\0Ce", 5), 0);
    EXPECT_EQ(__zel_memicmp(nullptr, "a", 1), -1);
}

TEST(StrUtil, Stristr) {
    const char* text = "The Quick Brown Fox";
    EXPECT_EQ(stristr(text, "quick"), text + 4);
    EXPECT_EQ(stristr(text, "FOX"), text + 16);
    EXPECT_EQ(stristr(text, ""), text);
    EXPECT_EQ(stristr(text, "foxes"), nullptr);
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    EXPECT_EQ(stristr(text, nullptr), nullptr);
}

TEST(StrUtil, Strupr) {
    char text[] = "mixed Case 12\xE9";
    EXPECT_EQ(__zel_strupr(text), text);
    EXPECT_STREQ(text, "MIXED CASE 12\xE9");
    EXPECT_EQ(__zel_strupr(nullptr), nullptr);
}

TEST(StrUtil, PatternMatch) {
    // Only * and ? are special; the parentheses in \"void *()\" match themselves. For \"*ab\"
    // against \"aab\", the star must first try an empty match, fail at the second letter, then
    // take one more character and retry.
    struct Case { const char* pattern; const char* text; bool caseSensitive; bool match; } cases[] = {
        {"*.TEX", "wall.tex", false, true},
        {"*.TEX", "wall.tex", true, false},
        {"a?c", "ac", false, false},
        {"a?c", "abc", false, true},
        {"*", "", false, true},
        {"a*", "a", false, true},
        {"abc", "abcd", false, false},
        {"abc", "ab", false, false},
        {"?", "", false, false},
        {"a*b*c", "aXXbYYc", false, true},
        {"a*b*c", "aXXbYY", false, false},
        {"*ab", "aab", false, true},
        {"**x", "yx", false, true},
        {"void *()", "void main()", false, true},
        {"void *()", "int main()", false, false},
        {"Door*", "DOOR_01", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(simplePatternMatch(c.pattern, c.text, c.caseSensitive), c.match) << c.pattern << " ~ " << c.text;
}

TEST(StrUtil, PatternMatchWithManyStarsStaysFast) {
    std::string text(5000, 'a');
    std::string pattern;
    // With 31 stars over 5000 letters, trying every way to divide the text among the stars would
    // practically never finish. Going back only to the latest star is enough, and keeps the work
    // near text length times pattern length.
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_FALSE(simplePatternMatch(pattern.c_str(), text.c_str(), false));
    text += "b";
    EXPECT_TRUE(simplePatternMatch(pattern.c_str(), text.c_str(), false));
}

TEST(StrUtil, HashIgnoresCase) {
    EXPECT_EQ(computeStringHashIgnoreCase("abc", 0), 2670266166u);
    EXPECT_EQ(computeStringHashIgnoreCase("ABC", 0), 2670266166u);
    EXPECT_EQ(computeStringHashIgnoreCase("aBc", 0), 2670266166u);
    // Null returns the starting value unchanged.
    EXPECT_EQ(computeStringHashIgnoreCase(nullptr, 77), 77u);
    EXPECT_EQ(computeStringHashIgnoreCase("", 0), 0u);
    // One step by hand: ('A' + 0) * 314159821 mod 4294967291.
    EXPECT_EQ(computeStringHashIgnoreCase("a", 0), static_cast<unsigned>((65ull * 314159821ull) % 4294967291ull));
    // High bytes add as negative values.
    unsigned long long h = (0ull + static_cast<unsigned long long>(-23ll)) * 314159821ull % 4294967291ull;
    // 0xE9 is -23 as a signed char. Its product wraps at 64 bits before the remainder is taken, so
    // the intermediate type is part of the result and changing it would change the hash.
    EXPECT_EQ(computeStringHashIgnoreCase("\xE9", 0), static_cast<unsigned>(h));
    EXPECT_NE(computeStringHashIgnoreCase("abc", 0), computeStringHashIgnoreCase("abd", 0));
}

TEST(StrUtil, TrimmingAndComments) {
    struct Case { const char* in; const char* trimmed; const char* noSpace; } cases[] = {
        {"  hello world \t\n", "hello world", "helloworld"},
        {" \t\r\n ", "", ""},
        {"x", "x", "x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char a[64], b[64];
        std::strcpy(a, c.in);
        std::strcpy(b, c.in);
        trimSpace(a);
        removeAllWhiteSpace(b);
        EXPECT_STREQ(a, c.trimmed);
        EXPECT_STREQ(b, c.noSpace);
    }
    char line[] = "value = 3; // note // more";
    removeCPlusPlusComments(line);
    // The cut falls at the first //, and the space before it stays.
    EXPECT_STREQ(line, "value = 3; ");
    char noComment[] = "a / b";
    removeCPlusPlusComments(noComment);
    EXPECT_STREQ(noComment, "a / b");
    trimSpace(nullptr);
    removeAllWhiteSpace(nullptr);
    removeCPlusPlusComments(nullptr);
}

TEST(StrUtil, DecodeEscapeSequences) {
    // A pair of backslashes becomes one, and the n after it is not decoded again. Unknown escapes
    // such as \\x and a lone backslash at the end stay as they are.
    struct Case { const char* in; const char* out; } cases[] = {
        {"a\\nb", "a\nb"}, {"\\\\", "\\"}, {"\\x", "\\x"}, {"\\t\\\"\\'", "\t\"'"},
        {"end\\", "end\\"}, {"\\\\n", "\\n"}, {"plain", "plain"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        decodeEscapeSequences(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(StrUtil, AsciiToUnicode) {
    wchar_t out[8];
    // Bytes 0x8C and 0x9C are translated to 0x152 and 0x153, while 0xE9 keeps its value.
    asciiToUnicode(out, "A\x8C\x9C\xE9", 8);
    EXPECT_EQ(out[0], L'A');
    EXPECT_EQ(out[1], wchar_t(0x152));
    EXPECT_EQ(out[2], wchar_t(0x153));
    EXPECT_EQ(out[3], wchar_t(0xE9));
    EXPECT_EQ(out[4], 0);
    asciiToUnicode(out, "abcdef", 3);  // at most n - 1 characters
    EXPECT_EQ(out[1], L'b');
    EXPECT_EQ(out[2], 0);
}

TEST(StrUtil, UnicodeToAscii) {
    // Values from 0x80 to 0x9F are looked up first: 0x85 becomes the UTF-8 bytes of U+2026, while
    // 0x81 and 0x8D are encoded as they stand. 0x7F takes the two-byte form, and 0x152 and 0x153
    // get a 0x7F byte in front of their UTF-8 bytes.
    struct Case { wchar_t in; const char* bytes; } cases[] = {
        {L'A', "A"}, {0x7F, "\xC1\xBF"}, {0x80, "\xEF\xBB\xBF"}, {0x81, "\xC2\x81"},
        {0x85, "\xE2\x80\xA6"}, {0x92, "\xE2\x80\x99"}, {0x99, "\xE2\x84\xA2"}, {0x8D, "\xC2\x8D"},
        {0xE9, "\xC3\xA9"}, {0x152, "\x7F\xC5\x92"}, {0x153, "\x7F\xC5\x93"},
    };
    for (const Case& c : cases) {
        wchar_t in[2] = {c.in, 0};
        char out[16];
        unicodeToAscii(out, in, 16);
        EXPECT_STREQ(out, c.bytes) << int(c.in);
    }
}

TEST(StrUtil, UnicodeToAsciiNeverOverrunsItsBuffer) {
    const wchar_t in[] = {L'a', 0x85, L'b', 0};
    char out[8];
    std::memset(out, '#', sizeof out);
    // The size includes the terminator: \"a\", three bytes and a zero need 5. With 4, the
    // character that does not fit is dropped whole, so no partial sequence is left behind.
    unicodeToAscii(out, in, 4);  // "a" fits, the three bytes of 0x85 do not
    EXPECT_STREQ(out, "a");
    // The '#' fill shows that nothing was written beyond the given size.
    EXPECT_EQ(out[4], '#');
    unicodeToAscii(out, in, 5);
    EXPECT_STREQ(out, "a\xE2\x80\xA6");
    unicodeToAscii(out, in, 1);
    EXPECT_STREQ(out, "");
}

TEST(StrUtil, SprintfWrappers) {
    char out[32];
    EXPECT_EQ(std::__zel_sprintf(out, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(out, "7-x");
    // The return value is the full length of 6, though only three characters and the terminator
    // are stored, so a result of at least the buffer size means the text was cut.
    EXPECT_EQ(std::__zel_snprintf(out, 4, "%s", "abcdef"), 6);
    EXPECT_STREQ(out, "abc");
}
