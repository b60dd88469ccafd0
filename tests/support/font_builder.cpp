/*
 * Gathers glyphs and kerning in a CFontBuilder, turns them into the two text files and writes
 * these with the encoded page. The ROM font and a picture of cells are two sources for the same
 * builder; each replaces it whole, so kerning and header changes must come after the filling call.
 * Characters are handled throughout as UTF-8 bytes packed from the top byte down.
 */
#include "tests/support/font_builder.h"

#include <sys/stat.h>

#include <cstdio>

#include "tests/support/host_file.h"
#include "tests/support/tex_builder.h"

// The lead byte gives the length; one that fits no longer form counts as a single byte. C3 A9
// packs to 0xC3A90000. The loop also ends at a zero, so a text cut inside a character is not read
// past its end.
uint32_t fontCode(const char* utf8)
{
    const unsigned char lead = (unsigned char)utf8[0];
    const int n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    uint32_t code = 0;
    for (int i = 0; i < n && utf8[i]; ++i)
        code |= uint32_t((unsigned char)utf8[i]) << (24 - 8 * i);
    return code;
}

// Stops at the first zero byte from the top: 0x41000000 gives "A", and code 0 gives an empty text.
HostString fontCodeText(uint32_t code)
{
    HostString out;
    for (int shift = 24; shift >= 0 && (code >> shift & 0xFF); shift -= 8)
        out += char(code >> shift & 0xFF);
    return out;
}

void CFontBuilder::add(uint32_t code, int x, int y, int w, int h, int page)
{
    glyphs.push_back(SFontGlyph{code, page, x, y, w, h, 0, w, 0});
}

HostString CFontBuilder::buildFnt() const
{
    HostString out = "; bitmap font\n3\n; spacing,lineHeight,lineGap,shadowX,shadowY,maxH,maxW,pad T,R,B,L,space\n";
    // Room for twelve ints at their longest: 12 x 11 characters, 11 commas, the line break and the
    // zero make 145.
    char line[160];
    const SFontHeader& h = header;
    std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", h.charSpacing, h.lineHeight, h.lineGap,
                  h.shadowX, h.shadowY, h.maxHeight, h.maxWidth, h.padTop, h.padRight, h.padBottom, h.padLeft,
                  h.spaceWidth);
    out += line;
    out += "; characters\n";
    std::snprintf(line, sizeof line, "%d\n", (int)glyphs.size());
    out += line;
    for (const SFontGlyph& g : glyphs) {
        // The code always takes four hex fields, unused bytes as 0, so "A" starts its row with
        // 41,0,0,0. After the size come yOffset, advance and xOffset, which is not the order in
        // the struct's name list for the position fields.
        std::snprintf(line, sizeof line, "%x,%x,%x,%x, %d, %d,%d, %d,%d, %d, %d, %d\n", g.code >> 24 & 0xFF,
                      g.code >> 16 & 0xFF, g.code >> 8 & 0xFF, g.code & 0xFF, g.page, g.x, g.y, g.width, g.height,
                      g.yOffset, g.advance, g.xOffset);
        out += line;
    }
    return out;
}

// Writes one head row per first character with its pair count, then a row for each of its pairs.
// Pairs of one first character need not be neighbours in the list, and repeated pairs are kept.
HostString CFontBuilder::buildKern() const
{
    HostVector<uint32_t> firsts;
    for (const SFontKernPair& k : kerning) {
        bool seen = false;
        for (uint32_t f : firsts)
            seen = seen || f == k.first;
        if (!seen)
            firsts.push_back(k.first);
    }
    HostString body;
    int entries = 0;
    char line[64];
    for (uint32_t f : firsts) {
        int pairs = 0;
        for (const SFontKernPair& k : kerning)
            pairs += k.first == f;
        std::snprintf(line, sizeof line, " %d\n", pairs);
        body += fontCodeText(f) + line;
        ++entries;
        for (const SFontKernPair& k : kerning) {
            if (k.first != f)
                continue;
            std::snprintf(line, sizeof line, " %g\n", k.amount);
            body += fontCodeText(k.next) + line;
            ++entries;
        }
    }
    // The total counts head rows as well as pairs, so AV, AW and TO give 2 + 3 = 5. It leads the
    // file but is known only after the body is built.
    std::snprintf(line, sizeof line, "%d\n", entries);
    return HostString(line) + body;
}

#include "sdk/os/os_font.h"
#include "tests/support/tex_builder.h"

#include <cstdlib>

namespace {

// Never below 8: 5 gives 8, 100 gives 128.
int nextPowerOfTwo(int v)
{
    int p = 8;
    while (p < v)
        p *= 2;
    return p;
}

// Intensity 0..15 of a texel of an I4 sheet (8 x 8 blocks, row by row).
int sheetTexel(const uint8_t* sheet, int sheetWidth, int x, int y)
{
    // A block holds 32 bytes, 4 to a row, two texels to a byte with the left one in the high half.
    // On a sheet 16 wide, texel (9, 2) is in block 1, byte 32 + 8 + 0 = 40, low half.
    const int block = (y / 8) * (sheetWidth / 8) + x / 8;
    const uint8_t pair = sheet[block * 32 + (y % 8) * 4 + (x % 8) / 2];
    return x % 2 ? pair & 0x0F : pair >> 4;
}

}  // namespace

bool buildRomFont(CFontBuilder& font, STexImage& page, HostString& error)
{
    void* buffer = std::aligned_alloc(32, OS_FONT_SIZE_ANSI);
    if (!buffer || !OSInitFont(static_cast<OSFontHeader*>(buffer))) {
        std::free(buffer);
        error = "the ROM font cannot be loaded";
        return false;
    }
    const OSFontHeader h = *static_cast<OSFontHeader*>(buffer);
    HostVector<int> codes;
    for (int c = 0x20; c <= 0x7E; ++c)
        codes.push_back(c);
    for (int c = 0xA0; c <= 0xFF; ++c)
        codes.push_back(c);
    const int columns = 16;
    // Rounds up so that a part-filled last row gets its space: 95 + 96 = 191 codes take 12 rows.
    const int rows = (int(codes.size()) + columns - 1) / columns;
    page.width = nextPowerOfTwo(columns * h.cellWidth);
    page.height = nextPowerOfTwo(rows * h.cellHeight);
    // White with zero alpha, so whatever the cells leave uncovered stays transparent.
    page.rgba.assign(size_t(page.width) * page.height, 0xFFFFFF00u);
    font = CFontBuilder();
    font.header.charSpacing = 0;
    font.header.lineHeight = h.leading;
    font.header.lineGap = 0;
    font.header.shadowX = font.header.shadowY = 1;
    font.header.maxHeight = h.cellHeight;
    font.header.maxWidth = h.width;
    for (size_t i = 0; i < codes.size(); ++i) {
        // The OS call gets the code as a single byte; the UTF-8 form is made below for the font
        // file alone.
        const char text[2] = {char(codes[i]), 0};
        void* sheet = nullptr;
        s32 sx = 0, sy = 0, width = 0;
        OSGetFontTexture(text, &sheet, &sx, &sy, &width);
        const int px = int(i % columns) * h.cellWidth, py = int(i / columns) * h.cellHeight;
        for (int y = 0; y < h.cellHeight; ++y)
            for (int x = 0; x < h.cellWidth; ++x) {
                const int ink = sheet ? sheetTexel(static_cast<const uint8_t*>(sheet), h.sheetWidth, sx + x, sy + y) : 0;
                // Times 17 spreads 0..15 evenly over 0..255: 15 becomes 255.
                page.rgba[size_t(py + y) * page.width + px + x] = 0xFFFFFF00u | uint32_t(ink * 17);
            }
        const int c = codes[i];
        // ASCII is one byte on top. From 0xA0 on it takes two: 0xE9 gives 0xC3 and 0xA9, packed as
        // 0xC3A90000.
        const uint32_t code = c < 0x80 ? uint32_t(c) << 24 : (uint32_t(0xC0 | c >> 6) << 24 | uint32_t(0x80 | (c & 0x3F)) << 16);
        font.add(code, px, py, width, h.cellHeight);
        if (c == ' ')
            font.header.spaceWidth = width;
    }
    std::free(buffer);
    return true;
}

// Both checks come before the builder is reset, so a refused call leaves font as it was.
bool buildGridFont(const STexImage& sheet, int cellWidth, int cellHeight, int first, CFontBuilder& font,
                   HostString& error)
{
    if (cellWidth <= 0 || cellHeight <= 0 || cellWidth > sheet.width || cellHeight > sheet.height) {
        error = "the cells do not fit the picture";
        return false;
    }
    if (first < 0x20 || first > 0x7E) {
        error = "the first code must lie in 0x20-0x7E";
        return false;
    }
    font = CFontBuilder();
    font.header.lineHeight = cellHeight;
    font.header.maxHeight = cellHeight;
    font.header.maxWidth = cellWidth;
    // Whole cells only: a strip left over at the right or bottom is ignored.
    const int columns = sheet.width / cellWidth, rows = sheet.height / cellHeight;
    for (int i = 0; i < columns * rows && first + i <= 0x7E; ++i) {
        const int px = (i % columns) * cellWidth, py = (i / columns) * cellHeight;
        // Ends as the rightmost inked column plus one, over all rows. Ink in columns 2 to 5 gives
        // width 6, as blank columns on the left still count.
        int inked = 0;
        for (int y = 0; y < cellHeight; ++y)
            for (int x = 0; x < cellWidth; ++x)
                if (sheet.rgba[size_t(py + y) * sheet.width + px + x] & 0xFF)
                    inked = x + 1 > inked ? x + 1 : inked;
        const int width = inked ? inked : cellWidth;
        font.add(uint32_t(first + i) << 24, px, py, width, cellHeight);
        // A grid that starts after the space never gets here, and spaceWidth stays 0.
        if (first + i == ' ')
            font.header.spaceWidth = width;
    }
    return true;
}

// Encodes the page before writing anything, so a page that fails leaves no files behind. The
// writes stop at the first failure, and files already written remain.
bool writeFontFiles(const CFontBuilder& font, const STexImage& page, const char* fntPath, const char* kernPath,
                    const char* texPath, HostString& error, bool* encodeFailed)
{
    const int kFontPageType = 17;
    CTexBuilder texture;
    const bool encoded = encodeConsoleTexture(page, kFontPageType, 0, texture, error);
    // Set on success too, so false from the function with this flag false means that a file could
    // not be written.
    if (encodeFailed)
        *encodeFailed = !encoded;
    if (!encoded)
        return false;
    const HostString fnt = font.buildFnt(), kern = font.buildKern();
    const HostBytes tex = texture.build();
    return writeHostFile(fntPath, fnt.data(), fnt.size(), error) &&
           writeHostFile(kernPath, kern.data(), kern.size(), error) &&
           writeHostFile(texPath, tex.data(), tex.size(), error);
}

bool writeGameFontFiles(const HostString& discRoot, HostString& error)
{
    static const char* const kGameFonts[] = {"font_vaground_16", "font_small", "font_debug", "font_dotmatrix"};
    // Sixty-four solid 8 x 8 cells from the space on. (Not the ROM font:
    // loading it would leave the console's current font in a buffer of
    // ours, under a game started in the same process.)
    const int kCell = 8, kSide = 64;
    STexImage page;
    page.width = page.height = kSide;
    page.rgba.assign(size_t(kSide) * kSide, 0xFFFFFFFFu);
    CFontBuilder font;
    // The 64 cells cover 0x20 to 0x5F, so these fonts have no lower-case letters.
    if (!buildGridFont(page, kCell, kCell, ' ', font, error))
        return false;
    // mkdir makes one level at a time, so /data must come before /data/ui. Its result is ignored
    // because the folders may already exist.
    for (const char* folder : {"/data", "/data/ui", "/art"})
        ::mkdir((discRoot + folder).c_str(), 0755);
    for (const char* name : kGameFonts) {
        const HostString base = discRoot + "/data/ui/" + name;
        if (!writeFontFiles(font, page, (base + ".fnt").c_str(), (base + ".kern").c_str(),
                            (discRoot + "/art/" + name + ".tex").c_str(), error))
            return false;
    }
    return true;
}
