#include "tests/support/font_builder.h"

#include <cstdio>

uint32_t fontCode(const char* utf8)
{
    const unsigned char lead = (unsigned char)utf8[0];
    const int n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    uint32_t code = 0;
    for (int i = 0; i < n && utf8[i]; ++i)
        code |= uint32_t((unsigned char)utf8[i]) << (24 - 8 * i);
    return code;
}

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
        std::snprintf(line, sizeof line, "%x,%x,%x,%x, %d, %d,%d, %d,%d, %d, %d, %d\n", g.code >> 24 & 0xFF,
                      g.code >> 16 & 0xFF, g.code >> 8 & 0xFF, g.code & 0xFF, g.page, g.x, g.y, g.width, g.height,
                      g.yOffset, g.advance, g.xOffset);
        out += line;
    }
    return out;
}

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
    std::snprintf(line, sizeof line, "%d\n", entries);
    return HostString(line) + body;
}
