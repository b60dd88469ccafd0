// The glyph designs of the ROM font stand-in (internal to sdk/os).
//
// Each glyph is drawn on a grid of kGlyphDesignRows rows by at most
// kGlyphDesignColumns columns and scaled by kGlyphDesignScale into its cell.
// Row 0 and 1 hold the accents of capitals, rows 2 to 8 the capitals (the
// baseline lies under row 8; small letters start at row 4), rows 9 and 10
// the descenders; row 11 stays empty. A glyph's advance is its width plus
// one empty column.
#pragma once

#include "sdk/os/types.h"

const int kGlyphDesignRows = 12;
const int kGlyphDesignColumns = 8;
const int kGlyphDesignScale = 2;
const int kGlyphBaselineRow = 9;  // first row below the baseline

struct SGlyphBitmap {
    u8 width;                   // columns in use, 1 to kGlyphDesignColumns - 1; 0: no glyph
    u8 rows[kGlyphDesignRows];  // bit 7 is the leftmost column
};

// The glyph of a single-byte code, or null when the font has none for it.
const SGlyphBitmap* findGlyphBitmap(int code);
