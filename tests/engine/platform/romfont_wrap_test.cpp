#include "engine/core/heap.h"
#include "engine/core/strlist.h"
#include "engine/platform/gcutil.h"
#include "engine/platform/romfont.h"
#include "sdk/os/os.h"
#include "tests/engine/platform/romfont_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> toVector(const CStrList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i)
        out.push_back(list.get(i));
    return out;
}

struct SWrapCase {
    const char* name;
    const char* text;
    float width;
    float scale;
    std::vector<std::string> lines;
};

// Widths at scale 1: 'a', 'b', 'c' and most letters 12, 'i' 4, space 8,
// "{A}" 27.75.
using ROMFontWrap = ROMFontTest;

TEST_F(ROMFontWrap, BreaksAtSpacesAndLineFeedsAndRetriesNarrowerForALoneShortWord)
{
    const SWrapCase cases[] = {
        {"empty", "", 540, 1, {}},
        {"one word", "Hello", 540, 1, {"Hello"}},
        {"line feeds", "One\nTwo", 540, 1, {"One", "Two"}},
        {"blank line kept", "A\n\nB", 540, 1, {"A", "", "B"}},
        {"trailing line feed", "A\n", 540, 1, {"A"}},
        {"only a line feed", "\n", 540, 1, {""}},
        {"wraps at the last space that fits", "aaaa bbbb cccc", 110, 1, {"aaaa bbbb", "cccc"}},
        {"overflow at the end keeps the last word", "aaaa bbbb", 60, 1, {"aaaa", "bbbb"}},
        {"overflow before a line feed", "aaaa bbbb\ncc", 60, 1, {"aaaa", "bbbb", "cc"}},
        {"trailing space adds no line", "aaaa ", 50, 1, {"aaaa"}},
        {"scale widens the text", "aaaa bbbb", 110, 2, {"aaaa", "bbbb"}},
        // 'i' alone is under a fifth of the next width: one narrower pass.
        {"lone short word", "aaaa bbbb i", 110, 1, {"aaaa", "bbbb i"}},
        // The short first line keeps every retry going: five passes, the
        // last at 347 x 0.9^4 (seven words of 32 a line); a sixth would give
        // six a line.
        {"five passes at most", "i\naa aa aa aa aa aa aa aa aa aa aa aa", 347, 1,
         {"i", "aa aa aa aa aa aa aa", "aa aa aa aa aa"}},
        // Buttons measure as their pictures and never split.
        {"button fits", "Press {A} now", 100, 1, {"Press {A}", "now"}},
        {"button moves down", "Press {A} now", 90, 1, {"Press", "{A} now"}},
        {"adjacent buttons are one word", "{ZL}{ZR}", 100, 1, {"{ZL}{ZR}"}},
        // A narrower retry that no longer fits a word keeps the pass before.
        {"retry that cannot fit keeps the lines", "aaaaaaaa i", 100, 1, {"aaaaaaaa", "i"}},
    };
    for (const SWrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        font.scale = c.scale;
        CStrList lines;
        lines.add("left over");
        wrapText(c.text, lines, c.width);
        EXPECT_EQ(toVector(lines), c.lines);
    }
    font.scale = 1.0f;
    CStrList lines;
    wrapText(nullptr, lines, 100);
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(recorder.events.size(), 0u);  // wrapping draws nothing
}

void wrapTooNarrow(const char* text, float width)
{
    CStrList lines;
    wrapText(text, lines, width);
}

TEST_F(ROMFontWrap, AWordWiderThanTheWidthOnItsOwnIsFatal)
{
    EXPECT_EXIT(wrapTooNarrow("short averyveryverylongword", 100),
                testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Msg: wrapText message string too long: \"averyveryverylongword\"\nFile: gcutil\\.cpp");
    EXPECT_EXIT(wrapTooNarrow("toolongforthis more", 50), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "wrapText message string too long: \"toolongforthis\"");
}

TEST_F(ROMFontWrap, MessageMeasuresItsTextAtScaleOne)
{
    const float leading = float(font.fontData->leading);
    CMessage m;
    EXPECT_EQ(m.width, 0.0f);
    EXPECT_EQ(m.height, 0.0f);
    EXPECT_EQ(m.text, nullptr);
    EXPECT_EQ(m.flags, 0u);

    font.scale = 3.0f;
    char source[] = "AB {A}";
    m.setText(source);
    EXPECT_EQ(font.scale, 3.0f);  // put back
    ASSERT_NE(m.text, nullptr);
    EXPECT_NE(m.text, source);
    EXPECT_STREQ(m.text, "AB {A}");
    EXPECT_TRUE(heapContains(&gOurMem2Heap, m.text));
    EXPECT_NEAR(m.width, 24 + 8 + 37.5f * 0.74f, 1e-3f);
    EXPECT_EQ(m.height, leading);

    // The newline's own width opens the second line.
    m.setText("A\nBB\nC");
    EXPECT_EQ(m.width, charWidth(0x7F) + 24);
    EXPECT_EQ(m.height, 3 * leading);
    m.flags = 5;

    // The same text again keeps the first copy; an equal copy elsewhere too.
    char* first = m.text;
    m.setText(first);
    EXPECT_EQ(m.text, first);
    m.setText(std::string("A\nBB\nC").c_str());
    EXPECT_EQ(m.text, first);

    int used = gOurMem2Heap.usedBytes;
    m.setText(nullptr);
    EXPECT_EQ(m.text, nullptr);
    EXPECT_EQ(m.width, 0.0f);
    EXPECT_EQ(m.height, 0.0f);
    EXPECT_EQ(m.flags, 5u);  // the user's flags are left alone
    EXPECT_LT(gOurMem2Heap.usedBytes, used);

    // Empty on empty changes nothing; empty on text clears it.
    m.setText("");
    EXPECT_EQ(m.text, nullptr);
    m.setText("A");
    m.setText("");
    EXPECT_EQ(m.text, nullptr);
    EXPECT_EQ(m.width, 0.0f);
}

TEST_F(ROMFontWrap, MessageReleasesItsCopyWhenDestroyed)
{
    int used = gOurMem2Heap.usedBytes;
    {
        CMessage m;
        m.setText("some text");
        EXPECT_GT(gOurMem2Heap.usedBytes, used);
    }
    EXPECT_EQ(gOurMem2Heap.usedBytes, used);
}

void setTextWithMem2Exhausted()
{
    CMessage m;
    for (int size = 1 << 20; size >= 1; size /= 2)
        while (ourMalloc2(size)) {
        }
    m.setText("text");
}

TEST_F(ROMFontWrap, MessageOutOfMemoryIsFatal)
{
    EXPECT_EXIT(setTextWithMem2Exhausted(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Msg: Out of memory\nFile: gcutil\\.cpp");
}

}  // namespace
