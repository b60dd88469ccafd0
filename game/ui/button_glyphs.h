// Button tags in the menus' and the HUD's texts ("<WII_A> Select"): each
// known tag draws as the icon of its button, a cell of the button sheet
// "ui\wii_buttons.tga" (square cells in one row, left to right in the
// order of EButtonGlyph). A text is cut into runs of plain text and icons,
// so that the text fields can measure, wrap and draw them.
#pragma once

enum EButtonGlyph {
    eButtonGlyph_None = -1,
    eButtonGlyph_A = 0,
    eButtonGlyph_B,
    eButtonGlyph_1,
    eButtonGlyph_2,
    eButtonGlyph_Plus,
    eButtonGlyph_Minus,
    eButtonGlyph_Home,
    eButtonGlyph_DPad,
    eButtonGlyph_Z,
    eButtonGlyph_C,
    eButtonGlyph_Count
};

extern const char* const kButtonGlyphSheet;
// Cells the sheet is wide (its width over its height).
constexpr int kButtonGlyphSheetCells = 16;

// The icon of the tag that starts at text ("<WII_A>", names compared
// without regard to case), with the tag's bytes in *bytes; None (and 0
// bytes) when text does not start a known tag.
EButtonGlyph eButtonGlyphAt(const char* text, int* bytes);
// Whether the text holds a known tag anywhere.
bool bHasButtonGlyph(const char* text);
// The cell's horizontal texture coordinates on the sheet.
void vButtonGlyphU(EButtonGlyph glyph, float* u0, float* u1);

// One run of a text: plain text (bytes of it at text) or one icon.
struct SButtonGlyphRun {
    const char* text;
    int bytes;
    EButtonGlyph glyph;  // None: a text run
};

// The next run of text at *at, which moves past it; false at the end of the
// text or at a line feed (which *at then points at). A text run is one word
// with the spaces before and after it.
bool bNextButtonGlyphRun(const char** at, SButtonGlyphRun* run);
