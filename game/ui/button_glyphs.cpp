// The button tags of menu and HUD texts (see button_glyphs.h).
#include "game/ui/button_glyphs.h"

#include <strings.h>

#include <cstring>

const char* const kButtonGlyphSheet = "ui\\wii_buttons.tga";

namespace {

struct STag {
    const char* name;  // between the angle brackets
    EButtonGlyph glyph;
};

// The menus' select button is A on the Wii Remote.
const STag kTags[] = {
    {"WII_A", eButtonGlyph_A},         {"WII_B", eButtonGlyph_B},       {"WII_1", eButtonGlyph_1},
    {"WII_2", eButtonGlyph_2},         {"WII_PLUS", eButtonGlyph_Plus}, {"WII_MINUS", eButtonGlyph_Minus},
    {"WII_HOME", eButtonGlyph_Home},   {"WII_DPAD", eButtonGlyph_DPad}, {"WII_Z", eButtonGlyph_Z},
    {"WII_C", eButtonGlyph_C},         {"MENU_SELECT", eButtonGlyph_A},
};

// Longer names than any tag's are never read past.
const int kMaxTagName = 16;

}  // namespace

EButtonGlyph eButtonGlyphAt(const char* text, int* bytes)
{
    if (bytes)
        *bytes = 0;
    if (!text || text[0] != '<')
        return eButtonGlyph_None;
    int length = 0;
    while (length <= kMaxTagName && text[1 + length] && text[1 + length] != '>')
        ++length;
    if (length > kMaxTagName || text[1 + length] != '>')
        return eButtonGlyph_None;
    for (const STag& tag : kTags)
        if (int(std::strlen(tag.name)) == length && strncasecmp(text + 1, tag.name, std::size_t(length)) == 0) {
            if (bytes)
                *bytes = length + 2;
            return tag.glyph;
        }
    return eButtonGlyph_None;
}

bool bHasButtonGlyph(const char* text)
{
    for (const char* at = text ? std::strchr(text, '<') : nullptr; at; at = std::strchr(at + 1, '<'))
        if (eButtonGlyphAt(at, nullptr) != eButtonGlyph_None)
            return true;
    return false;
}

void vButtonGlyphU(EButtonGlyph glyph, float* u0, float* u1)
{
    const int cell = (glyph >= 0 && glyph < eButtonGlyph_Count) ? int(glyph) : 0;
    *u0 = float(cell) / float(kButtonGlyphSheetCells);
    *u1 = float(cell + 1) / float(kButtonGlyphSheetCells);
}

bool bNextButtonGlyphRun(const char** at, SButtonGlyphRun* run)
{
    const char* text = *at;
    if (!text || !*text || *text == '\n')
        return false;
    int bytes = 0;
    const EButtonGlyph glyph = eButtonGlyphAt(text, &bytes);
    run->text = text;
    run->glyph = glyph;
    if (glyph != eButtonGlyph_None) {
        run->bytes = bytes;
        *at = text + bytes;
        return true;
    }
    // Text up to a known tag, a line feed or past the spaces after a word
    // (with the spaces before it).
    const char* end = text;
    while (*end == ' ')
        ++end;
    while (*end && *end != '\n' && *end != ' ' && !(*end == '<' && eButtonGlyphAt(end, nullptr) != eButtonGlyph_None))
        ++end;
    while (*end == ' ')
        ++end;
    run->bytes = int(end - text);
    *at = end;
    return true;
}
