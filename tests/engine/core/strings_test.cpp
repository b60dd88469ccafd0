// Reference-counted fast strings, dynamic strings and their operations.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/qmstring.h"
#include "engine/core/remote_heap.h"

namespace {

// Checks strings of two kinds: fast ones share a reference-counted block from a pool heap until
// one of them gets new text, while dynamic ones keep a copy of their own. An assignment copies
// text but leaves the destination's kind alone. The tests detect sharing by comparing text
// addresses, by reading the count stored in the four bytes before a fast string's text, and by
// watching the pool's used blocks. The last tests use up the pool's block records to see which
// allocations still work.
int refCountOf(const String& s) { return *reinterpret_cast<const int32_t*>(static_cast<const char*>(s) - 4); }

// The pool is shared by the whole process, so tests compare this with a reading taken at their
// start, not with a fixed number.
int fastUsedBlocks() { return String::getFastHeap().usedBlocks; }

}  // namespace

TEST(Strings, CellIsOneWord) { EXPECT_EQ(4u, sizeof(FastString)); }

TEST(Strings, EmptyStringsOfEachKind) {
    FastString f;
    DynamicString d;
    EXPECT_TRUE(f.isEmpty());
    EXPECT_TRUE(d.isEmpty());
    // Each kind has its own empty text, so the address is compared: the characters alone could not
    // tell the two apart.
    EXPECT_EQ(String::fastEmptyString, static_cast<const char*>(f));
    EXPECT_EQ(String::dynamicEmptyString, static_cast<const char*>(d));
    EXPECT_TRUE(f.isFast());
    EXPECT_FALSE(d.isFast());
}

TEST(Strings, FastCopiesShareUntilWritten) {
    int before = fastUsedBlocks();
    {
        FastString a("abc");
        FastString b;
        b = a;
        EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
        EXPECT_EQ(2, refCountOf(a));
        EXPECT_EQ(before + 1, fastUsedBlocks());

        FastString c(a);  // copy construction shares too
        EXPECT_EQ(3, refCountOf(a));
        c.empty();
        EXPECT_EQ(String::fastEmptyString, static_cast<const char*>(c));

        // New text detaches only this string. The count of \"abc\" went from 3 to 2 when c was
        // emptied and now drops to 1, while \"different\" takes a second block.
        a = "different";
        EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(b));
        EXPECT_EQ(1, refCountOf(b));
        EXPECT_STREQ("abc", b);
        EXPECT_EQ(before + 2, fastUsedBlocks());

        b.empty();  // the last release frees the block
        EXPECT_EQ(before + 1, fastUsedBlocks());
        b = b;      // self-assignment keeps everything
        // The source is the string's own text with a count of 1, so releasing the old block before
        // taking the new text would free what is being read.
        a = static_cast<const char*>(a);
        EXPECT_STREQ("different", a);
        EXPECT_EQ(1, refCountOf(a));
    }
    EXPECT_EQ(before, fastUsedBlocks());
}

TEST(Strings, KindsCopyAcrossOnAssignment) {
    DynamicString d;
    d = "dynamic";
    FastString f;
    f = d;
    EXPECT_TRUE(f.isFast());
    EXPECT_FALSE(d.isFast());
    EXPECT_NE(static_cast<const char*>(f), static_cast<const char*>(d));
    EXPECT_STREQ("dynamic", f);
    EXPECT_EQ(1, refCountOf(f));

    FastString g("fast");
    DynamicString e;
    e = g;
    EXPECT_FALSE(e.isFast());
    EXPECT_STREQ("fast", e);
    // The count stays at 1 because a dynamic string copies the characters and holds no reference
    // to the fast block.
    EXPECT_EQ(1, refCountOf(g));

    // Through the base class the destination keeps its kind too.
    String& base = e;
    base = "other text";
    EXPECT_FALSE(e.isFast());
    base = g;
    EXPECT_FALSE(e.isFast());
    EXPECT_STREQ("fast", e);

    DynamicString copy(e);
    EXPECT_FALSE(copy.isFast());
    // Unlike a fast string, a dynamic one gets its own block even in copy construction.
    EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(e));
    EXPECT_STREQ("fast", copy);
}

TEST(Strings, DynamicRewriteOfSameLengthStaysInPlace) {
    DynamicString d;
    d = "abcd";
    const char* block = d;
    d = "WXYZ";
    // The block is overwritten, so a pointer taken before the assignment now reads the new text.
    EXPECT_EQ(block, static_cast<const char*>(d));
    EXPECT_STREQ("WXYZ", d);
    d = "";
    EXPECT_EQ(String::dynamicEmptyString, static_cast<const char*>(d));
    d = nullptr;
    EXPECT_TRUE(d.isEmpty());
}

TEST(Strings, EmptyingKeepsTheKind) {
    FastString f("x");
    DynamicString d;
    d = "y";
    f.empty();
    d.empty();
    EXPECT_EQ(String::fastEmptyString, static_cast<const char*>(f));
    EXPECT_EQ(String::dynamicEmptyString, static_cast<const char*>(d));
    f = nullptr;
    EXPECT_EQ(String::fastEmptyString, static_cast<const char*>(f));
}

TEST(Strings, Concatenation) {
    FastString f("ab");
    f += "cd";
    f += nullptr;
    f += "";
    EXPECT_STREQ("abcd", f);
    EXPECT_TRUE(f.isFast());

    DynamicString d;
    d += "x";  // an empty string is simply assigned
    d += "yz";
    EXPECT_STREQ("xyz", d);
    EXPECT_FALSE(d.isFast());

    // The sum is a fast string even when the left operand is dynamic.
    FastString sum = d + "!";
    EXPECT_TRUE(sum.isFast());
    EXPECT_STREQ("xyz!", sum);
    EXPECT_STREQ("xyzxyz", d + d);
    EXPECT_STREQ("abcdxyz", f + d);

    // With nothing to add, the result shares the fast text.
    FastString same = f + nullptr;
    EXPECT_EQ(static_cast<const char*>(f), static_cast<const char*>(same));

    // The text being appended is also the text being replaced, so it must stay readable until the
    // joined result is built.
    f += f;  // appending a string to itself
    EXPECT_STREQ("abcdabcd", f);
}

TEST(Strings, TextPlusStringIsNeverFormatted) {
    FastString empty;
    // If the literal were taken as a format, %d would read an argument that was never passed.
    FastString verbatim = "100%d" + empty;
    EXPECT_STREQ("100%d", verbatim);
    FastString joined = "a%s" + FastString("b");
    EXPECT_STREQ("a%sb", joined);
    FastString formatted("%d%%", 100);
    EXPECT_STREQ("100%", formatted);
    FastString alone = nullptr + formatted;
    EXPECT_EQ(static_cast<const char*>(formatted), static_cast<const char*>(alone));
}

struct SubstringCase {
    int start;
    int count;
    const char* expected;
};

class StringsSubstring : public testing::TestWithParam<SubstringCase> {};

TEST_P(StringsSubstring, ClipsToText) {
    const SubstringCase& c = GetParam();
    DynamicString source;
    source = "abcdef";
    // A negative start moves to 0 without shortening the count, so (-3, 2) gives \"ab\". A count
    // past the end is cut, so (4, 10) gives \"ef\".
    FastString part = source.substring(c.start, c.count);
    EXPECT_STREQ(c.expected, part) << c.start << "," << c.count;
    EXPECT_TRUE(part.isFast());
    if (!c.expected[0]) {
        // An empty result must use the shared empty text, not a block of its own.
        EXPECT_EQ(String::fastEmptyString, static_cast<const char*>(part));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StringsSubstring, testing::Values(
    SubstringCase{-3, 2, "ab"}, SubstringCase{4, 10, "ef"}, SubstringCase{6, 1, ""},
    SubstringCase{2, 0, ""}, SubstringCase{1, 3, "bcd"}, SubstringCase{0, 6, "abcdef"},
    SubstringCase{100, 2, ""}, SubstringCase{2, -1, ""}));

TEST(Strings, ComparisonIgnoresCase) {
    FastString s("Hello");
    EXPECT_TRUE(s == "hELLO");
    EXPECT_FALSE(s == "Hell");
    // Null equals no string, not even an empty one, as the last check shows.
    EXPECT_FALSE(s == nullptr);
    EXPECT_TRUE(s == static_cast<const char*>(s));
    FastString e;
    EXPECT_TRUE(e == "");
    EXPECT_FALSE(e == nullptr);
}

TEST(Strings, PrintfKeepsKind) {
    DynamicString d;
    d.printf("%s-%03d", "n", 7);
    EXPECT_STREQ("n-007", d);
    EXPECT_FALSE(d.isFast());
    d.printf("%s", "");
    EXPECT_EQ(String::dynamicEmptyString, static_cast<const char*>(d));

    FastString f;
    f.printf("%s+%s", "a", "b");
    EXPECT_TRUE(f.isFast());
    EXPECT_STREQ("a+b", f);
    // Formatting may read the string's own text.
    f.printf("[%s]", static_cast<const char*>(f));
    EXPECT_STREQ("[a+b]", f);

    // 4095 characters plus the terminator make 4096 bytes, the longest result that fits; the death
    // test below formats one character more.
    std::string longest(4095, 'x');
    f.printf("%s", longest.c_str());
    EXPECT_EQ(longest, static_cast<const char*>(f));
}

TEST(StringsDeathTest, PrintfOverrunIsFatal) {
    EXPECT_DEATH(
        {
            FastString f;
            f.printf("%4096d", 1);
        },
        "FastString::vsprintf - string buffer overrun");
}

// Four threads raise and drop the same count while also allocating from the pool. A lost update
// would leave the final count at something other than 1, which is read only after all threads have
// joined.
TEST(Strings, SharedTextAcrossThreads) {
    FastString shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i) {
                FastString copy(shared);
                FastString other;
                other = copy;
                FastString own("t%d", i);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, refCountOf(shared));
    EXPECT_STREQ("shared text", shared);
}

// Fills the pool's record table: every record but the one of the trailing
// free block is a used block.
class StringsPoolFull : public testing::Test {
protected:
    void fill() {
        // Reserving up front keeps the vector from reallocating, which would move or copy the
        // strings while the pool is being filled.
        strings.reserve(String::kFastPoolMaxBlocks);
        int i = 0;
        while (String::getFastHeap().spareRecordCount > 0) strings.emplace_back("s%07d", i++);
    }
    std::vector<FastString> strings;
};

TEST_F(StringsPoolFull, ExactFitStillAllocates) {
    fill();
    ASSERT_GT(strings.size(), 100u);
    // Free a block between two used ones and reuse it with the same size.
    strings[50].empty();
    // Eight characters, like the strings from fill(), fit the freed block exactly. No split is
    // needed, so no spare record is either.
    FastString again("r%07d", 1);
    EXPECT_STREQ("r0000001", again);
}

TEST_F(StringsPoolFull, SplittingWithoutRecordsIsFatal) {
    // The request is 29 characters, a terminator and the 4-byte count, 34 bytes in all. Only the
    // trailing free block could hold it, and splitting that needs a record. Filling inside the
    // death statement keeps the parent's pool usable.
    EXPECT_DEATH(
        {
            fill();
            FastString longer("a longer text than the others");
        },
        "Unable to allocate 34 bytes.  String heap full");
}
