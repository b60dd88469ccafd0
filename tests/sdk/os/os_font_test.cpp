/*
 * Checks the ANSI font through its header, its width table and the texture lookup, down to single
 * texels. The fixture loads a font into an aligned buffer filled with a marker byte, so the tests
 * can see both what the loader wrote and where it stopped. Glyph tests ask the lookup for a sheet
 * and a cell position, decode the texels there and compare the resulting text pictures. The
 * lookups take no font argument and work on the one loaded last, which is why the case without a
 * font runs in a child process.
 */
#include "sdk/os/os_font.h"
#include "sdk/os/os_font_control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A font buffer one block larger than the font may use, to catch writes
// past its end.
struct alignas(32) SFontBuffer {
    // The 64 extra bytes lie beyond the largest font allowed, so a write past the end still lands
    // in memory the test owns and can inspect.
    unsigned char bytes[OS_FONT_SIZE_ANSI + 64];
};

OSFontHeader* header(SFontBuffer& b) { return reinterpret_cast<OSFontHeader*>(b.bytes); }

// One texel of an I4 sheet (8 x 8 blocks, left texel in the high nibble).
int texel(const OSFontHeader& f, const void* sheet, int x, int y)
{
    const unsigned char* s = static_cast<const unsigned char*>(sheet);
    // Blocks are 32 bytes, stored row by row, with 4 bytes for each texel row. Texel (9, 10) is in
    // block sheetWidth / 8 + 1, at byte 2 * 4 + 0 = 8 of it, and x is odd, so it is the low
    // nibble.
    unsigned char pair = s[((y / 8) * (f.sheetWidth / 8) + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
    return (x & 1) ? (pair & 0x0F) : (pair >> 4);
}

// The ink of a character's cell as text rows, one string per texel row.
std::vector<std::string> cellPicture(const OSFontHeader& f, unsigned char c)
{
    // The lookup reads a string, so the single character needs its terminator.
    char text[2] = {char(c), 0};
    void* sheet = nullptr;
    s32 x = 0, y = 0, w = 0;
    OSGetFontTexture(text, &sheet, &x, &y, &w);
    std::vector<std::string> rows;
    for (int r = 0; r < f.cellHeight; ++r) {
        std::string row;
        // Any level above zero counts as ink, so faint edge texels show in the picture as well.
        for (int col = 0; col < f.cellWidth; ++col)
            row += texel(f, sheet, x + col, y + r) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

class OSFont : public testing::Test {
protected:
    void SetUp() override
    {
        // aligned_alloc wants a size that is a multiple of the alignment; alignas(32) on the
        // struct makes sizeof one.
        buffer = static_cast<SFontBuffer*>(std::aligned_alloc(32, sizeof(SFontBuffer)));
        // The marker must be in place before the load, as the header test later looks for it from
        // fullSize to the end of the buffer.
        std::memset(buffer->bytes, 0xAB, sizeof(buffer->bytes));
        ASSERT_TRUE(OSInitFont(header(*buffer)));
        font = header(*buffer);
    }
    // If loading fails in SetUp this still runs, and free accepts a null pointer.
    void TearDown() override { std::free(buffer); }

    SFontBuffer* buffer = nullptr;
    OSFontHeader* font = nullptr;
};

TEST_F(OSFont, HeaderMetricsAreConsistentAndTheFontStaysInsideItsBuffer)
{
    const OSFontHeader& f = *font;
    EXPECT_EQ(OSGetFontEncode(), OS_FONT_ENCODE_ANSI);
    EXPECT_EQ(f.fontType, OS_FONT_ENCODE_ANSI);
    EXPECT_EQ(f.firstChar, 0x20);
    EXPECT_EQ(f.lastChar, 0xFF);
    EXPECT_EQ(f.invalChar, 0x7F);
    EXPECT_EQ(f.cellWidth, 16);
    EXPECT_EQ(f.cellHeight, 24);
    EXPECT_EQ(f.ascent + f.descent, f.cellHeight);
    EXPECT_GE(f.leading, f.cellHeight);
    EXPECT_EQ(f.sheetFormat, OS_FONT_SHEET_I4);
    EXPECT_LE(f.sheetColumn * f.cellWidth, f.sheetWidth);
    EXPECT_LE(f.sheetRow * f.cellHeight, f.sheetHeight);
    // I4 packs two texels into a byte, hence the half.
    EXPECT_EQ(f.sheetSize, u32(f.sheetWidth) * f.sheetHeight / 2);
    // 0xFF - 0x20 + 1 = 224 characters, each with a one-byte entry in the width table.
    int chars = f.lastChar - f.firstChar + 1;
    EXPECT_GE(f.sheetCount * f.sheetColumn * f.sheetRow, chars);
    EXPECT_GE(f.widthTable, sizeof(OSFontHeader));
    // The width table must end before the first sheet begins, or one would overwrite the other.
    EXPECT_LE(f.widthTable + chars, f.sheetImage);
    EXPECT_EQ(f.sheetImage % 32, 0u);
    EXPECT_EQ(f.fullSize, f.sheetImage + f.sheetCount * f.sheetSize);
    EXPECT_LE(f.fullSize, OS_FONT_SIZE_ANSI);

    // The widest advance is the header's width and fits a cell.
    const unsigned char* widths = buffer->bytes + f.widthTable;
    int widest = 0;
    for (int i = 0; i < chars; ++i)
        widest = std::max(widest, int(widths[i]));
    EXPECT_EQ(widest, f.width);
    EXPECT_LE(f.width, f.cellWidth);

    // Nothing written past the font.
    for (size_t i = f.fullSize; i < sizeof(buffer->bytes); ++i)
        ASSERT_EQ(buffer->bytes[i], 0xAB) << "offset " << i;
}

// One expected lookup. When glyph differs from code, the character has no cell of its own and
// takes that of 0x7F, the box.
struct SLookupCase {
    unsigned char code;
    unsigned char glyph;  // the code whose cell is used
    s32 width;
};

TEST_F(OSFont, LookupGivesTheCellAndWidthOfEachCharacterAndTheBoxForUnknownOnes)
{
    const SLookupCase cases[] = {
        {'A', 'A', 12},  {'a', 'a', 12},  {'i', 'i', 4},   {'l', 'l', 6},   {' ', ' ', 8},
        {'!', '!', 4},   {'W', 'W', 12},  {'{', '{', 10},  {'}', '}', 10},  {0xE9, 0xE9, 12},
        {0xC5, 0xC5, 12}, {0xA9, 0xA9, 16}, {0xDF, 0xDF, 12}, {0xEF, 0xEF, 8}, {0x80, 0x80, 12},
        {0x7F, 0x7F, 12},
        // Control codes and the unassigned Windows-1252 codes use the box.
        {0x01, 0x7F, 12}, {'\n', 0x7F, 12}, {0x1F, 0x7F, 12}, {0x81, 0x7F, 12}, {0x8D, 0x7F, 12},
        {0x90, 0x7F, 12}, {0x9D, 0x7F, 12},
    };
    const OSFontHeader& f = *font;
    for (const SLookupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(c.code));
        // The trailing x gives the lookup something to run on into: a result of text + 1 shows
        // that exactly one character was consumed.
        char text[3] = {char(c.code), 'x', 0};
        void* sheet = nullptr;
        // Starting at -1 makes an output that was never written fail the comparisons.
        s32 x = -1, y = -1, w = -1, w2 = -1;
        EXPECT_EQ(OSGetFontTexture(text, &sheet, &x, &y, &w), text + 1);
        EXPECT_EQ(OSGetFontWidth(text, &w2), text + 1);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(w2, c.width);
        // Cells are numbered from firstChar, row by row and sheet by sheet: 'A' is 0x41 - 0x20 =
        // 33, and the box is 0x7F - 0x20 = 95.
        int index = c.glyph - f.firstChar;
        int perSheet = f.sheetColumn * f.sheetRow;
        int cell = index % perSheet;
        EXPECT_EQ(sheet, buffer->bytes + f.sheetImage + (index / perSheet) * f.sheetSize);
        EXPECT_EQ(x, (cell % f.sheetColumn) * f.cellWidth);
        EXPECT_EQ(y, (cell / f.sheetColumn) * f.cellHeight);
        // For a code shown as the box, index belongs to the box and not to the code, so the table
        // is compared only where the two are the same.
        if (c.glyph == c.code) {
            EXPECT_EQ(buffer->bytes[f.widthTable + index], c.width);
        }
    }
    // The terminator is not passed and has no width.
    const char* empty = "";
    s32 w = -1;
    // Any non-null value will do, so that the null expected below must have been stored by the
    // call. The null x and y show that unwanted outputs may be left out.
    void* sheet = &w;
    EXPECT_EQ(OSGetFontWidth(empty, &w), empty);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(OSGetFontTexture(empty, &sheet, nullptr, nullptr, &w), empty);
    EXPECT_EQ(sheet, nullptr);
    EXPECT_EQ(w, 0);
}

TEST_F(OSFont, EveryCodeMapsInsideTheSheetsWithInkInsideItsAdvance)
{
    const OSFontHeader& f = *font;
    const unsigned char* firstSheet = buffer->bytes + f.sheetImage;
    // Code 0 is left out because it ends the string.
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        char text[2] = {char(code), 0};
        void* sheet = nullptr;
        s32 x, y, w;
        OSGetFontTexture(text, &sheet, &x, &y, &w);
        const unsigned char* s = static_cast<const unsigned char*>(sheet);
        ASSERT_GE(s, firstSheet);
        ASSERT_LT(s, firstSheet + f.sheetCount * f.sheetSize);
        // The pointer must name the start of a sheet; the place within the sheet is told by x and
        // y alone.
        ASSERT_EQ((s - firstSheet) % f.sheetSize, 0);
        ASSERT_GE(x, 0);
        ASSERT_GE(y, 0);
        ASSERT_LE(x + f.cellWidth, f.sheetWidth);
        ASSERT_LE(y + f.cellHeight, f.sheetHeight);
        ASSERT_GT(w, 0);
        ASSERT_LE(w, f.width);
        // Ink stays left of the advance's spacing column and inside the cell.
        std::vector<std::string> rows = cellPicture(f, u8(code));
        int inked = 0;
        for (const std::string& row : rows)
            for (int col = 0; col < f.cellWidth; ++col)
                if (row[col] == '#') {
                    ++inked;
                    // The last two columns of the advance stay empty to keep neighbours apart. For
                    // 'i', with an advance of 4, ink may be in columns 0 and 1 only.
                    EXPECT_LT(col, w - 2) << "ink outside the advance";
                }
        // The space and the no-break space are the two codes allowed to have no ink, and they must
        // have none.
        bool blank = code == ' ' || code == 0xA0;
        EXPECT_EQ(inked == 0, blank);
    }
}

TEST_F(OSFont, GlyphsAreDistinctApartFromTheIntendedTwins)
{
    // Codes that share a picture on purpose.
    const std::set<std::pair<int, int>> twins = {
        {' ', 0xA0}, {'-', 0xAD}, {',', 0x82},
    };
    // Maps a picture to the first code that showed it. Codes are visited in rising order, so the
    // twins above are written with the lower code first.
    std::map<std::vector<std::string>, int> seen;
    char box[2] = {0x7F, 0};
    void* boxSheet;
    s32 boxX, boxY, w;
    OSGetFontTexture(box, &boxSheet, &boxX, &boxY, &w);
    for (int code = 0x20; code < 256; ++code) {
        char text[2] = {char(code), 0};
        void* sheet;
        s32 x, y;
        OSGetFontTexture(text, &sheet, &x, &y, &w);
        // Codes without a glyph share the box's cell and would all be reported as twins of 0x7F.
        // The box itself stays in, so a real glyph drawn like it is still found.
        if (code != 0x7F && sheet == boxSheet && x == boxX && y == boxY)
            continue;  // no glyph of its own
        std::vector<std::string> picture = cellPicture(*font, u8(code));
        auto it = seen.find(picture);
        if (it != seen.end()) {
            EXPECT_TRUE(twins.count({it->second, code}))
                << "codes " << it->second << " and " << code << " look the same";
        } else {
            seen[picture] = code;
        }
    }
}

TEST_F(OSFont, AccentedLettersKeepTheirBaseLetterUnderTheAccent)
{
    const struct {
        unsigned char accented, base;
        bool capital;
    } cases[] = {{0xC9, 'E', true}, {0xE9, 'e', false}, {0xD1, 'N', true}, {0xF1, 'n', false},
                 {0xFC, 'u', false}, {0xC7, 'C', true}, {0xE7, 'c', false}, {0x8A, 'S', true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.accented));
        std::vector<std::string> accented = cellPicture(*font, c.accented);
        std::vector<std::string> base = cellPicture(*font, c.base);
        int differing = 0;
        for (int r = 0; r < font->cellHeight; ++r)
            for (int col = 0; col < font->cellWidth; ++col) {
                if (base[r][col] == '#') {
                    // Checked in one direction: the accent may add ink but not remove any of the
                    // letter's.
                    EXPECT_EQ(accented[r][col], '#');
                }
                differing += accented[r][col] != base[r][col];
            }
        // Without this, an accented code drawn exactly like its base letter would pass.
        EXPECT_GT(differing, 0);
        // Capitals carry their accent above the cap height (except the
        // cedilla, which hangs below the baseline).
        if (c.capital && c.accented != 0xC7) {
            // Looks at the top row and the third row, so accents of different heights are both
            // accepted.
            bool above = accented[0].find('#') != std::string::npos ||
                         accented[2].find('#') != std::string::npos;
            EXPECT_TRUE(above);
        }
    }
}

TEST(OSFontLoad, RefusesBadBuffersAndTheInjectedFailureWithoutWriting)
{
    static SFontBuffer b;
    std::memset(b.bytes, 0xCD, sizeof(b.bytes));
    EXPECT_FALSE(OSInitFont(nullptr));
    // Four bytes into a 32-byte aligned buffer, so the address is misaligned although the memory
    // is there.
    EXPECT_FALSE(OSInitFont(reinterpret_cast<OSFontHeader*>(b.bytes + 4)));
    OSControlSetFontLoadFails(TRUE);
    // The buffer is a good one here, so the refusal comes from the injected failure alone.
    EXPECT_FALSE(OSInitFont(header(b)));
    OSControlSetFontLoadFails(FALSE);
    for (unsigned char byte : b.bytes)
        ASSERT_EQ(byte, 0xCD);
    // The same buffer loads once the failure is switched off, which shows that the refusals leave
    // no lasting effect.
    EXPECT_TRUE(OSInitFont(header(b)));
}

// Returns its verdict as a bool because it runs in the child process of a death test, where the
// exit code carries the result back. With no font the lookups still step over the character, but
// give a null sheet and zeros.
bool nothingLoadedAnswersNothing()
{
    // Points at itself just to be non-null before the call.
    void* sheet = &sheet;
    s32 x = -1, y = -1, w = -1, w2 = -1;
    const char* text = "A";
    return OSGetFontTexture(text, &sheet, &x, &y, &w) == text + 1 && sheet == nullptr && x == 0 &&
           y == 0 && w == 0 && OSGetFontWidth(text, &w2) == text + 1 && w2 == 0;
}

TEST(OSFontLoad, LookupsBeforeAnyFontIsLoadedGiveNothing)
{
    // A fresh process, so that no other test has loaded a font; the engine's
    // start-up code may have loaded one before main, so it is forgotten first.
    EXPECT_EXIT((OSControlForgetFont(), std::exit(nothingLoadedAnswersNothing() ? 0 : 1)),
                testing::ExitedWithCode(0), "");
}

}  // namespace
