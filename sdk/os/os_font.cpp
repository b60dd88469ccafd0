// The ROM font calls: the font's layout, its loading into a caller's buffer
// and the per-character lookups.
#include "sdk/os/os_font.h"
#include "sdk/os/os_font_control.h"
#include "sdk/os/os_font_glyphs.h"

#include <stdint.h>
#include <string.h>

namespace {

// Layout of the font (see os_font.h). Cells are the design grid scaled up.
const u16 kFirstChar = 0x20;
const u16 kLastChar = 0xFF;
// Lies inside the range kFirstChar to kLastChar, so it has a cell like other codes. It must also
// have a bitmap, because advanceOf and drawGlyph use the looked-up glyph without a null check.
const u16 kInvalChar = 0x7F;
const int kCharCount = kLastChar - kFirstChar + 1;
const u16 kCellWidth = kGlyphDesignColumns * kGlyphDesignScale;                // 16
const u16 kCellHeight = kGlyphDesignRows * kGlyphDesignScale;                  // 24
const u16 kAscent = kGlyphBaselineRow * kGlyphDesignScale;                     // 18
const u16 kDescent = kCellHeight - kAscent;                                    // 6
const u16 kLeading = kCellHeight + 2;                                          // a little air between lines
const u16 kSheetWidth = 256;
const u16 kSheetHeight = 256;
const u16 kSheetColumn = kSheetWidth / kCellWidth;                             // 16
const u16 kSheetRow = kSheetHeight / kCellHeight;                              // 10
const int kCellsPerSheet = kSheetColumn * kSheetRow;
// Rounded up: 224 characters at 160 cells a sheet need 2 sheets.
const u16 kSheetCount = (kCharCount + kCellsPerSheet - 1) / kCellsPerSheet;
const u32 kSheetSize = u32(kSheetWidth) * kSheetHeight / 2;                    // 4 bits a texel
const u32 kWidthTableOffset = 64;
// Rounded up to a multiple of 32, so sheets in a 32-byte aligned buffer are aligned too. Here 64 +
// 224 is already 288, a multiple of 32.
const u32 kSheetImageOffset = (kWidthTableOffset + kCharCount + 31) & ~31u;
const u32 kFullSize = kSheetImageOffset + kSheetCount * kSheetSize;

static_assert(sizeof(OSFontHeader) <= kWidthTableOffset, "header fits before the width table");
static_assert(kFullSize <= OS_FONT_SIZE_ANSI, "the font fits the buffer of its encoding");
static_assert(kSheetWidth % 8 == 0 && kSheetHeight % 8 == 0, "sheets are whole I4 blocks");

OSFontHeader* sCurrentFont = nullptr;
bool sLoadFails = false;

// The glyph of a code after the fallback to the invalid character.
int glyphCode(u8 c)
{
    if (c < kFirstChar || c > kLastChar || !findGlyphBitmap(c))
        return kInvalChar;
    return c;
}

// The code must have a glyph, as any result of glyphCode does. The added column is the gap to the
// next character: a width of 5 advances (5 + 1) * 2 = 12 texels.
s32 advanceOf(int code)
{
    return (findGlyphBitmap(code)->width + 1) * kGlyphDesignScale;
}

// For 0x41 the index is 33, which gives sheet 0, column 1, row 2 and so x 16, y 48. For 0xFF the
// index is 223, cell 63 of sheet 1, at x 240, y 72.
void cellOf(int code, int* sheet, s32* x, s32* y)
{
    int index = code - kFirstChar;
    int cell = index % kCellsPerSheet;
    *sheet = index / kCellsPerSheet;
    *x = (cell % kSheetColumn) * kCellWidth;
    *y = (cell / kSheetColumn) * kCellHeight;
}

void setTexel(u8* sheet, int x, int y)
{
    // A block takes 32 bytes and 32 blocks make a row across the sheet. Texel (17, 50) is in block
    // 6 * 32 + 2 = 194, at byte 6208; its row 2 adds 8, and the odd x picks the low nibble. The
    // nibble is OR-ed in to keep its neighbour, so the sheet must start out zeroed.
    u8* block = sheet + ((y / 8) * (kSheetWidth / 8) + x / 8) * 32;
    u8* pair = block + (y % 8) * 4 + (x % 8) / 2;
    *pair |= (x & 1) ? 0x0F : 0xF0;
}

void drawGlyph(u8* sheets, int code)
{
    const SGlyphBitmap* g = findGlyphBitmap(code);
    int sheet;
    s32 x0, y0;
    cellOf(code, &sheet, &x0, &y0);
    u8* image = sheets + sheet * kSheetSize;
    for (int r = 0; r < kGlyphDesignRows; ++r)
        for (int c = 0; c < kGlyphDesignColumns; ++c) {
            if (!(g->rows[r] & (0x80u >> c)))
                continue;
            // Each set design bit becomes a 2 x 2 square of ink. The 8 x 12 grid then fills at
            // most 16 x 24 texels, so a glyph cannot spill into the next cell.
            for (int dy = 0; dy < kGlyphDesignScale; ++dy)
                for (int dx = 0; dx < kGlyphDesignScale; ++dx)
                    setTexel(image, x0 + c * kGlyphDesignScale + dx, y0 + r * kGlyphDesignScale + dy);
        }
}

// One character of string: its glyph code, or -1 at the terminator.
int readChar(const char*& string)
{
    // A null string counts as ended, and the pointer is not moved, so repeated calls at the end
    // stay there.
    if (!string || !*string)
        return -1;
    // Where char is signed, codes from 0x80 up would be negative without the cast.
    u8 c = u8(*string++);
    return glyphCode(c);
}

}  // namespace

extern "C" {

u16 OSGetFontEncode(void)
{
    return OS_FONT_ENCODE_ANSI;
}

BOOL OSInitFont(OSFontHeader* fontData)
{
    // Checked before the first write, so a failed load leaves both the buffer and the current font
    // as they were.
    if (!fontData || (reinterpret_cast<uintptr_t>(fontData) & 31) != 0 || sLoadFails)
        return FALSE;
    u8* base = reinterpret_cast<u8*>(fontData);
    // setTexel only adds ink, so old buffer contents would show through without this. It also
    // leaves a width of 0 for codes that the loop below skips.
    memset(base, 0, kFullSize);

    OSFontHeader& h = *fontData;
    h.fontType = OS_FONT_ENCODE_ANSI;
    h.firstChar = kFirstChar;
    h.lastChar = kLastChar;
    h.invalChar = kInvalChar;
    h.ascent = kAscent;
    h.descent = kDescent;
    h.leading = kLeading;
    h.cellWidth = kCellWidth;
    h.cellHeight = kCellHeight;
    h.sheetSize = kSheetSize;
    h.sheetFormat = OS_FONT_SHEET_I4;
    h.sheetColumn = kSheetColumn;
    h.sheetRow = kSheetRow;
    h.sheetWidth = kSheetWidth;
    h.sheetHeight = kSheetHeight;
    h.sheetCount = kSheetCount;
    h.widthTable = kWidthTableOffset;
    h.sheetImage = kSheetImageOffset;
    h.fullSize = kFullSize;

    u8* widths = base + kWidthTableOffset;
    u16 widest = 0;
    for (int code = kFirstChar; code <= kLastChar; ++code) {
        if (!findGlyphBitmap(code))
            continue;  // no cell of its own: measured and drawn as invalChar
        s32 advance = advanceOf(code);
        widths[code - kFirstChar] = u8(advance);
        if (advance > widest)
            widest = u16(advance);
        drawGlyph(base + kSheetImageOffset, code);
    }
    h.width = widest;

    // Only the pointer is kept, so the buffer must outlive its use: OSGetFontTexture hands out
    // addresses inside it.
    sCurrentFont = fontData;
    return TRUE;
}

const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width)
{
    const char* next = string;
    int code = readChar(next);
    void* sheetImage = nullptr;
    s32 cx = 0, cy = 0, advance = 0;
    // Without a loaded font the outputs stay null and 0, yet the returned text has still moved
    // past the character, so a caller's loop ends.
    if (code >= 0 && sCurrentFont) {
        int sheet;
        cellOf(code, &sheet, &cx, &cy);
        sheetImage = reinterpret_cast<u8*>(sCurrentFont) + kSheetImageOffset + sheet * kSheetSize;
        advance = advanceOf(code);
    }
    if (image)
        *image = sheetImage;
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    if (width)
        *width = advance;
    return next;
}

const char* OSGetFontWidth(const char* string, s32* width)
{
    const char* next = string;
    int code = readChar(next);
    if (width)
        *width = (code >= 0 && sCurrentFont) ? advanceOf(code) : 0;
    return next;
}

void OSControlSetFontLoadFails(BOOL fail)
{
    // Affects later loads only; a font already loaded stays current.
    sLoadFails = fail != FALSE;
}

void OSControlForgetFont(void)
{
    sCurrentFont = nullptr;
}

}  // extern "C"
