// The console's ROM font on the host: a bitmap font of our own design in the
// shape the console's boot ROM font has.
//
// OSInitFont writes the whole font into a caller's buffer: an OSFontHeader,
// then a table of advance widths, then the glyph sheets. The buffer must be
// 32-byte aligned and hold OS_FONT_SIZE_ANSI bytes (OSGetFontEncode reports
// which encoding the console has; this one always has OS_FONT_ENCODE_ANSI).
// The font writes only the first `fullSize` bytes of it.
//
// The font covers the single-byte codes 0x20 to 0xFF read as Windows-1252:
// printable ASCII, the Latin-1 letters and signs of 0xA0 to 0xFF, and the
// common Windows-1252 signs of 0x80 to 0x9F (euro, quotes, dashes, ellipsis,
// OE ligatures and the caron letters). Every other code (control codes,
// the unassigned codes of 0x80 to 0x9F) is drawn and measured as the font's
// invalid character `invalChar`, a hollow box.
//
// Metrics (pixels): cells of cellWidth x cellHeight; the baseline lies
// `ascent` below the top of a cell and `descent` above its bottom; lines are
// `leading` apart. Each character advances by its entry of the width table,
// never more than `width` and never more than the cell.
//
// Sheets: sheetCount images of sheetWidth x sheetHeight texels in
// sheetFormat, sheetSize bytes each, one after the other. The cell of code c
// (index c - firstChar) is number index % (sheetColumn * sheetRow) of sheet
// index / (sheetColumn * sheetRow), counted row by row. Every cell lies
// inside its sheet. The format is OS_FONT_SHEET_I4: 4-bit intensity in
// blocks of 8 x 8 texels, blocks row by row across the sheet, each block 8
// rows of 4 bytes, the left texel of a pair in the high nibble; ink is 0xF,
// the rest 0.
//
// OSGetFontTexture and OSGetFontWidth answer for the font that OSInitFont
// loaded last; they compute their answers from the font's own tables and
// never read the caller's buffer, and before any font is loaded they give a
// width of 0 and no sheet. Both read one character (one byte in this
// encoding) and return the text after it; at the terminating zero they give
// width 0 and return the text unchanged.
//
// Call from one thread at a time.
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OS_FONT_ENCODE_ANSI 0u
#define OS_FONT_ENCODE_SJIS 1u

// Buffer sizes for the two encodings.
#define OS_FONT_SIZE_ANSI 131360u
#define OS_FONT_SIZE_SJIS 1183488u

// sheetFormat: 4-bit intensity, 8 x 8 texel blocks.
#define OS_FONT_SHEET_I4 0u

typedef struct OSFontHeader {
    u16 fontType;     // OS_FONT_ENCODE_*
    u16 firstChar;    // first code with a cell
    u16 lastChar;     // last code with a cell
    u16 invalChar;    // code drawn for every code without a glyph
    u16 ascent;       // top of a cell to the baseline
    u16 descent;      // baseline to the bottom of a cell
    u16 width;        // widest advance
    u16 leading;      // distance from one line to the next
    u16 cellWidth;
    u16 cellHeight;
    u32 sheetSize;    // bytes of one sheet
    u16 sheetFormat;  // OS_FONT_SHEET_*
    u16 sheetColumn;  // cells across a sheet
    u16 sheetRow;     // cells down a sheet
    u16 sheetWidth;   // texels
    u16 sheetHeight;  // texels
    u16 sheetCount;
    u32 widthTable;   // offset from the header to lastChar - firstChar + 1 advances (u8)
    u32 sheetImage;   // offset from the header to the first sheet, a multiple of 32
    u32 fullSize;     // bytes of the whole font, header included
} OSFontHeader;

// The console's font encoding: OS_FONT_ENCODE_ANSI here.
u16 OSGetFontEncode(void);

// Writes the font into fontData (see above) and makes it the current font.
// FALSE, writing nothing, for a null or misaligned buffer (or when a test
// made loading fail).
BOOL OSInitFont(OSFontHeader* fontData);

// The first character of string: its sheet (inside the current font's
// buffer), the texel position of its cell's top-left corner in that sheet
// and its advance width. Returns the text after the character.
const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width);

// The advance width of the first character of string; returns the text after
// it.
const char* OSGetFontWidth(const char* string, s32* width);

#ifdef __cplusplus
}
#endif
