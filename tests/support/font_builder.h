// Writers of bitmap font files: the version 3 description (".fnt") and the
// ".kern" kerning file, in the text layout the engine's font loader reads.
// Shared by the tests, the fuzz seeds and fonttool.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

struct SFontGlyph {
    uint32_t code;  // UTF-8 bytes packed big-endian, first byte on top
    int page, x, y, width, height, yOffset, advance, xOffset;
};

struct SFontHeader {
    int charSpacing = 1, lineHeight = 12, lineGap = 2, shadowX = 2, shadowY = 1;
    int maxHeight = 0, maxWidth = 0;
    int padTop = 0, padRight = 0, padBottom = 0, padLeft = 0;
    int spaceWidth = 0;
};

struct SFontKernPair {
    uint32_t first, next;
    float amount;
};

// The packed code of one character given as UTF-8 (its first character).
uint32_t fontCode(const char* utf8);
// The UTF-8 bytes of a packed code.
HostString fontCodeText(uint32_t code);

class CFontBuilder {
public:
    SFontHeader header;
    HostVector<SFontGlyph> glyphs;
    HostVector<SFontKernPair> kerning;

    // A glyph of width w advancing by w, height h, at (x, y) on page.
    void add(uint32_t code, int x, int y, int w, int h, int page = 0);
    HostString buildFnt() const;
    // The kerning pairs grouped by first character (in order of first use).
    HostString buildKern() const;
};

struct SRastImage;
using STexImage = SRastImage;

// The console's ROM font (sdk/os) laid out on one page: printable ASCII and
// the Latin-1 codes 0xA0-0xFF (as two-byte UTF-8), white with the ink as
// alpha (pixels are RGBA, alpha in the low byte). False with a message when the ROM font cannot be had.
bool buildRomFont(CFontBuilder& font, STexImage& page, HostString& error);
// A picture of cells cellWidth x cellHeight, read row by row as the ASCII
// codes from `first` on (to 0x7E); each glyph is as wide as its inked
// columns (a blank cell keeps the whole width). The picture is the page.
bool buildGridFont(const STexImage& sheet, int cellWidth, int cellHeight, int first, CFontBuilder& font,
                   HostString& error);

// The font's three files: its description, its kerning and its page as a
// console texture (type 17, no mipmaps). False with a message when the page
// cannot be encoded (encodeFailed set) or a file cannot be written.
bool writeFontFiles(const CFontBuilder& font, const STexImage& page, const char* fntPath, const char* kernPath,
                    const char* texPath, HostString& error, bool* encodeFailed = nullptr);
// The game's four fonts on a disc, where the demo disc carries them: a small
// grid font as data/ui/<name>.fnt and .kern with its page art/<name>.tex,
// for font_vaground_16, font_small, font_debug and font_dotmatrix.
bool writeGameFontFiles(const HostString& discRoot, HostString& error);
