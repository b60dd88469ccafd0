// CTaggedTextParser: tags, line breaking, positioning and drawing.
#include "engine/render/tagged_text.h"

#include "engine/core/heap.h"
#include "engine/core/newmsg.h"
#include "engine/core/qmstring.h"
#include "engine/core/strutil.h"
#include "engine/math/mathutil.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"
#include "engine/render/bitfont.h"
#include "engine/render/font.h"
#include "engine/render/font_game.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>
#include <cstring>
#include <new>

// Turns a string with tags in angle brackets into a list of text and icon elements, lays them out
// and draws them. parse walks the string once, going back only to wrap a line, and stamps each
// element with its line number, size, colour and opacity. position then turns line numbers and
// sizes into screen coordinates, and render draws the elements in list order. The calls must come
// in that order, since each step reads what the one before wrote. Font, shadow colour and opacity
// are taken from the parser while it parses, so they have to be set before parse.
textureStruct controllerIconsTexture;
const char* const kWiiControllerIconFilename = "ui\\wii_controller.tga";

namespace {

constexpr int kTagBufferSize = 64;
constexpr int kIconHeight = 30;
// Spare pixels a tag's element must leave at the end of a line; plain text runs may fill the line
// completely.
constexpr int kBreakSlack = 10;
constexpr int kIconClampMode = 3;

const STagIconLayout kTagButtonLayoutInfo[] = {
    {"???", -1, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, ""},
    {"ButtonA", 0, 64, 64, 0, 0.144531f, 0.453125f, 0.734375f, 0, 0, 0, 0, ""},
    {"ButtonB", 1, 64, 64, 0.148438f, 0.285156f, 0.453125f, 0.773438f, 0, 0, 0, 0, ""},
    {"Button1", 2, 64, 64, 0.355469f, 0.46875f, 0.296875f, 0.515625f, 0, 0, 0, 0, ""},
    {"Button2", 3, 64, 64, 0.464844f, 0.578125f, 0.296875f, 0.515625f, 0, 0, 0, 0, ""},
    {"ButtonPlus", 4, 64, 64, 0.28125f, 0.35546875f, 0.296875f, 0.445313f, 0, 0, 0, 0, ""},
    {"ButtonMinus", 5, 64, 64, 0.203125f, 0.27734375f, 0.296875f, 0.445313f, 0, 0, 0, 0, ""},
    {"ButtonZ", 7, 64, 64, 0.285156f, 0.43359375f, 0.523438f, 0.796875f, 0, 0, 0, 0, ""},
    {"ButtonC", 8, 64, 64, 0.570313f, 0.7265625f, 0.296875f, 0.515625f, 0, 0, 0, 0, ""},
    {"ButtonDPadLeft", 9, 64, 64, 0, 1, 0, 0.25f, 0, 0, 1, 0, ""},
    {"ButtonDPadRight", 10, 64, 64, 0, 1, 0.25f, 0.5f, 0, 0, 0, 1, ""},
    {"ButtonDPadUp", 11, 64, 64, 0, 1, 0.5f, 0.75f, 1, 0, 0, 0, ""},
    {"ButtonDPadDown", 12, 64, 64, 0, 1, 0.75f, 1, 0, 1, 0, 0, ""},
};

// These codes are a numbering of their own: 11 and 12 here have nothing to do with rows 11 and 12
// of the button table.
const STagIconLayout kTagAxisLayoutInfo[] = {
    {"AxisXLeft", 11, 64, 64, 0.5f, 0.75f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisYLeft", 12, 64, 64, 0.5f, 0.75f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisXRight", 8, 64, 64, 0.75f, 1, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisYRight", 9, 64, 64, 0.75f, 1, 0.25f, 0.5f, 0, 0, 0, 0, ""},
};

// The four arrows lie side by side from u 0.25 in steps of 0.1875, each
// 0.18359375 wide; the right arrow is the fourth.
const STagIconLayout kTagBigArrowLayoutInfo[] = {
    {"BigArrowUp", 0, 48, 48, 0.25f, 0.43359375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"BigArrowDown", 0, 48, 48, 0.4375f, 0.62109375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"BigArrowLeft", 0, 48, 48, 0.625f, 0.80859375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"BigArrowRight", 0, 48, 48, 0.8125f, 0.99609375f, 0.75f, 1, 0, 0, 0, 0, ""},
};

// The arrows drawn over a direction-pad icon: the big arrows' rectangles.
const STagIconLayout kTagArrowLayoutInfo[] = {
    {"ArrowUp", 0, 48, 48, 0.25f, 0.43359375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"ArrowDown", 0, 48, 48, 0.4375f, 0.62109375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"ArrowLeft", 0, 48, 48, 0.625f, 0.80859375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"ArrowRight", 0, 48, 48, 0.8125f, 0.99609375f, 0.75f, 1, 0, 0, 0, 0, ""},
};

// The counts follow the tables, so a new row needs no change here.
constexpr int kButtonCount = int(sizeof kTagButtonLayoutInfo / sizeof kTagButtonLayoutInfo[0]);
constexpr int kAxisCount = int(sizeof kTagAxisLayoutInfo / sizeof kTagAxisLayoutInfo[0]);
constexpr int kBigArrowCount = int(sizeof kTagBigArrowLayoutInfo / sizeof kTagBigArrowLayoutInfo[0]);

// A pixel size as an int: truncated, limited to the int range, NaN as 0.
// Font scales and measures may be any value; sizes must not wrap negative.
int toSize(double v) { return truncateToInt32(v); }

int lineHeightOf(const CBitFont* font)
{
    return font ? toSize((double)(font->maxCharHeight * font->scale)) : 0;
}

// The colour's alpha times the opacity; an opacity a fade overshoots is
// held to 0..1 so the alpha never wraps round.
uint32_t scaledAlpha(uint32_t colour, float opacity)
{
    // Alpha 255 at opacity 0.5 gives 127.5, cut to 127; at opacity 1.5 it gives 382.5, held at
    // 255. A NaN opacity fails the first test below and gives 0.
    const float a = 255.0f * ((colour >> 24) / 255.0f * opacity);
    const uint32_t alpha = a > 0.0f ? (a < 255.0f ? (uint32_t)a : 255u) : 0u;
    return (colour & 0x00FFFFFFu) | alpha << 24;
}

// One quad of the icon sheet, alpha blended and clamped.
void drawIconQuad(textureStruct* sheet, int x, int y, int width, int height, int alignX, int alignY, float u0,
                  float v0, float u1, float v1, uint32_t colour)
{
    CHUDPoly poly;
    poly.texture = sheet;
    poly.x = (float)x;
    poly.y = (float)y;
    poly.width = (float)width;
    poly.height = (float)height;
    poly.alignX = alignX;
    poly.alignY = alignY;
    poly.leftU = u0;
    poly.topV = v0;
    poly.rightU = u1;
    poly.bottomV = v1;
    poly.colour = colour;
    poly.draw(ePolyBlend_Alpha, kIconClampMode);
}

}  // namespace

void CTaggedTextElement::render() const
{
    // Opacity is applied at draw time, so the stored colour keeps its own alpha.
    const uint32_t c = scaledAlpha(colour, opacity);
    if (kind == eIcon) {
        renderIcon(c);
        return;
    }
    // An empty element, such as the blank line of doubleNewLine, takes up room in the layout but
    // draws nothing.
    if (!font || !text[0])
        return;
    const uint32_t s = shadowColour ? scaledAlpha(shadowColour, opacity) : 0;
    font->drawText(x, y, c, s, text);
}

void CTaggedTextElement::renderIcon(uint32_t c) const
{
    // Glyphs wait in their font's batch: send them first so the stream
    // keeps the elements' order.
    flushAllFonts();
    // This method is const and the quad wants a non-const texture pointer, so it gets a local
    // copy.
    textureStruct sheet = texture;
    // x is the icon's left edge and y its vertical middle, which is how position places icons.
    drawIconQuad(&sheet, x, y, width, height, eHUDAlign_Start, eHUDAlign_Centre, u0, v0, u1, v1, c);

    // Direction-pad arrows over the pad's edges, 48 pixels square.
    struct SArrow {
        uint8_t on;
        int x, y, alignX, alignY;
    } const arrows[4] = {
        {arrowUp, x + width / 2, y - height / 2, eHUDAlign_Centre, eHUDAlign_Start},
        {arrowDown, x + width / 2, y + height / 2, eHUDAlign_Centre, eHUDAlign_End},
        {arrowLeft, x, y, eHUDAlign_Start, eHUDAlign_Centre},
        {arrowRight, x + width, y, eHUDAlign_End, eHUDAlign_Centre},
    };
    // The array above and kTagArrowLayoutInfo share the order up, down, left, right and must be
    // changed together. For a 30 by 30 icon at (100, 50) the anchors are (115, 35), (115, 65),
    // (100, 50) and (130, 50), so each arrow starts at an edge and reaches inwards.
    for (int i = 0; i < 4; ++i) {
        if (!arrows[i].on)
            continue;
        const STagIconLayout& r = kTagArrowLayoutInfo[i];
        drawIconQuad(&sheet, arrows[i].x, arrows[i].y, (int)r.width, (int)r.height, arrows[i].alignX,
                     arrows[i].alignY, r.u0, r.v0, r.u1, r.v1, c);
    }
}

// A null font is tolerated: text then measures 0 by 0 and icons use scale 1.
CTaggedTextParser::CTaggedTextParser() : font(getTitleFont()) {}

CTaggedTextParser::~CTaggedTextParser()
{
    // Element destructors are not run, and append moves the elements as raw bytes, so an element
    // must not own memory or point into itself.
    ourFree(elements);
}

CTaggedTextElement* CTaggedTextParser::append()
{
    // Capacity goes 16, 32, 64 and so on. Growing may move the array, so a pointer from an earlier
    // append is good only until the next one; code that needs an element for longer keeps its
    // index.
    if (elementCount == capacity) {
        const int grown = capacity ? capacity * 2 : 16;
        void* moved = ourRealloc(elements, grown * (int)sizeof(CTaggedTextElement));
        if (!moved)
            GTFO("Out of memory");
        elements = static_cast<CTaggedTextElement*>(moved);
        capacity = grown;
    }
    // Constructing in place also resets a slot that parseBody gave up by lowering elementCount.
    CTaggedTextElement* e = new (&elements[elementCount++]) CTaggedTextElement;
    return e;
}

// Makes e a text element in the parser's font, cut to the element's buffer and measured after the
// cut. The colour is left to the caller. The height includes the font's line gap, unlike that of
// the plain runs in parseBody, so a tag that yields text can change the height of its line.
void CTaggedTextParser::fillText(CTaggedTextElement* e, const char* text)
{
    e->kind = CTaggedTextElement::eText;
    e->font = font;
    e->shadowColour = shadowColour;
    std::snprintf(e->text, sizeof e->text, "%s", text);
    e->width = font ? toSize(font->getTextWidth(e->text)) : 0;
    e->height = font ? toSize((double)font->lineGap + lineHeightOf(font)) : 0;
}

bool CTaggedTextParser::fillIcon(const STagIconLayout* table, int count, int index, CTaggedTextElement* e)
{
    const STagIconLayout* entry = nullptr;
    for (int i = 0; i < count && !entry; ++i)
        if (table[i].index == index)
            entry = &table[i];
    if (!entry || entry->textKey[0]) {
        fillText(e, entry ? messageLookup(entry->textKey) : "???");
        return true;
    }
    const float scale = font ? font->scale : 1.0f;
    e->kind = CTaggedTextElement::eIcon;
    e->texture = controllerIconsTexture;
    e->u0 = entry->u0;
    e->u1 = entry->u1;
    e->v0 = entry->v0;
    e->v1 = entry->v1;
    e->arrowUp = entry->up;
    e->arrowDown = entry->down;
    e->arrowLeft = entry->left;
    e->arrowRight = entry->right;
    // The icon is 30 pixels high times the font scale, and its width keeps the proportions of the
    // table entry: a 64 by 64 entry becomes 30 by 30 at scale 1 and 15 by 15 at scale 0.5.
    e->width = toSize(entry->width * kIconHeight / entry->height * scale);
    e->height = toSize(kIconHeight * scale);
    return true;
}

bool CTaggedTextParser::fillInPhysicalButtonElement(int button, CTaggedTextElement* e)
{
    return fillIcon(kTagButtonLayoutInfo, kButtonCount, button, e);
}

bool CTaggedTextParser::fillInPhysicalAxisElement(int axis, CTaggedTextElement* e)
{
    return fillIcon(kTagAxisLayoutInfo, kAxisCount, axis, e);
}

bool CTaggedTextParser::fillInBigArrowElement(int arrow, CTaggedTextElement* e)
{
    if (arrow < 0 || arrow >= kBigArrowCount)
        return false;
    // The big arrow rows all carry index 0, so a search of the whole table would find the first
    // one every time. The wanted row is copied into a table of one instead.
    const STagIconLayout one = kTagBigArrowLayoutInfo[arrow];
    return fillIcon(&one, 1, one.index, e);
}

// Resolves a tag in a fixed order: startButtonName, the game's control mappings, selectButtonName,
// then the big arrows. A logical control that shares a name with one of the later tags therefore
// wins. An unknown tag sets error and ends the whole parse.
bool CTaggedTextParser::parseTag(const char* tag, CTaggedTextElement* e, String& error)
{
    if (__zel_stricmp(tag, "startButtonName") == 0)
        return fillInPhysicalButtonElement(4, e);
    // Axes are asked before buttons, so a control mapped to both shows its axis. Without a game
    // object the mappings are skipped and the fixed names still work.
    if (gGameBase) {
        const int axis = gGameBase->getAxisMappingForLogicalControl(tag, 0);
        if (axis >= 0)
            return fillInPhysicalAxisElement(axis, e);
        const int button = gGameBase->getButtonMappingForLogicalControl(tag, 0);
        if (button >= 0)
            return fillInPhysicalButtonElement(button, e);
    }
    if (__zel_stricmp(tag, "selectButtonName") == 0) {
        fillText(e, messageLookup("BACK"));
        return true;
    }
    for (int i = 0; i < kBigArrowCount; ++i)
        if (__zel_stricmp(tag, kTagBigArrowLayoutInfo[i].name) == 0)
            return fillInBigArrowElement(i, e);
    error.printf("Unknown tag '%s'", tag);
    return false;
}

bool CTaggedTextParser::parse(const char* text, int maxWidth, String& error)
{
    // The colour on entry is what color=restore returns to. It is put back after the parse, even a
    // failed one, so a colour tag does not carry over into the next string. Elements added before
    // a failure stay in the list.
    baseColour = currentColour;
    const bool ok = parseBody(text ? text : "", maxWidth, error);
    currentColour = baseColour;
    return ok;
}

// The last break point of the line: where parsing resumes on the next line,
// and the element (with its text length) that the line is cut back to.
struct STagBreak {
    const char* resume = nullptr;
    // An index rather than a pointer, because append may move the array.
    int element = -1;
    int textLength = 0;
    uint32_t colour = 0;  // the colour new text had there
};

bool CTaggedTextParser::parseBody(const char* text, int maxWidth, String& error)
{
    const bool french = getCurrentLanguage() == eLanguage_French;
    const char* p = text;
    int line = 0;
    bool lineStart = true;
    // used is the width in pixels of the finished elements on the current line, and firstOnLine
    // the index its first element has or will get.
    int used = 0, firstOnLine = elementCount;
    STagBreak brk;
    // Ends the line; with a break point the line is cut back to it (elements
    // after it are dropped, so nothing is drawn twice) and parsing resumes
    // there.
    auto nextLine = [&](const char* resume) {
        if (brk.resume) {
            CTaggedTextElement& e = elements[brk.element];
            e.text[brk.textLength] = 0;
            // Trailing spaces are cut and the width is measured again, so that centred and
            // right-aligned lines are not shifted by blanks nobody sees.
            for (int n = brk.textLength; n > 0 && isTextWhiteSpace(e.text[n - 1]); --n)
                e.text[n - 1] = 0;
            e.width = e.font ? toSize(e.font->getTextWidth(e.text)) : 0;
            elementCount = brk.element + 1;
            // If only blanks stood before the break, the element goes as well.
            if (!e.text[0])
                --elementCount;
            resume = brk.resume;
            // Colour tags after the break will be parsed a second time, so the colour goes back to
            // what it was there.
            currentColour = brk.colour;
        }
        p = resume;
        ++line;
        lineStart = true;
    };
    while (true) {
        if (lineStart) {
            // Blanks at the start of a line are dropped, including those at the start of the
            // string.
            while (isTextWhiteSpace(*p))
                ++p;
            lineStart = false;
            used = 0;
            firstOnLine = elementCount;
            brk = STagBreak();
        }
        if (!*p)
            return true;
        if (*p == '<') {
            const char* close = std::strchr(p, '>');
            if (!close) {
                error.printf("Syntax error starting at '%.20s'", p);
                return false;
            }
            // The length counts both brackets, so at most 61 characters stand between them, which
            // leaves room for the terminator.
            if (close - p + 1 >= kTagBufferSize)
                GTFO("Buffer overrun");
            char tag[kTagBufferSize];
            const char* s = p + 1;
            const char* end = close;
            while (s < end && *s == ' ')
                ++s;
            while (end > s && end[-1] == ' ')
                --end;
            std::memcpy(tag, s, end - s);
            tag[end - s] = 0;
            const char* after = close + 1;
            if (__zel_stricmp(tag, "newline") == 0 || __zel_stricmp(tag, "nl") == 0) {
                // A forced line end must forget the break point, or nextLine would cut the line
                // back to its last space and parse the rest again.
                brk = STagBreak();
                nextLine(after);
                continue;
            }
            if (__zel_stricmp(tag, "doubleNewLine") == 0) {
                ++line;
                CTaggedTextElement* e = append();
                fillText(e, "");
                e->line = line;
                e->height = lineHeightOf(font);
                brk = STagBreak();
                nextLine(after);
                continue;
            }
            if (__zel_strnicmp(tag, "color=", 6) == 0) {
                if (__zel_stricmp(tag + 6, "restore") == 0) {
                    currentColour = baseColour;
                } else {
                    unsigned value = 0;
                    // The value is hexadecimal with the alpha in the top byte: FFFF0000 is opaque,
                    // while FF0000 has alpha 0. A value that cannot be read leaves the colour as
                    // it is.
                    if (std::sscanf(tag + 6, "%x", &value) == 1)
                        currentColour = value;
                }
                p = after;
                continue;
            }
            // Built outside the list first, because a wrap discards it and parses the tag again on
            // the next line.
            CTaggedTextElement element;
            element.colour = currentColour;
            element.opacity = opacity;
            if (!parseTag(tag, &element, error))
                return false;
            // With 270 of 300 pixels used, a 30-pixel icon needs 310 with the slack and wraps. The
            // element count test lets an icon that is first on its line stay there even if it is
            // too wide; otherwise it would wrap for ever.
            if ((long long)used + element.width + kBreakSlack > maxWidth && elementCount > firstOnLine) {
                nextLine(p);
                continue;
            }
            element.line = line;
            *append() = element;
            used = toSize((double)used + element.width);
            p = after;
            continue;
        }
        // A run of text up to the next tag.
        const int index = elementCount;
        // The pointer stays good for the whole run, as nothing else is appended until the run
        // ends.
        CTaggedTextElement* e = append();
        e->colour = currentColour;
        e->opacity = opacity;
        e->font = font;
        e->shadowColour = shadowColour;
        e->line = line;
        e->height = lineHeightOf(font);
        int length = 0;
        bool ended = false;
        while (*p && *p != '<') {
            int n = CBitFont::getCharBytes(p);
            // If the string ends inside a multi-byte character, only the bytes before the
            // terminator are copied.
            for (int i = 1; i < n; ++i)
                if (!p[i]) {
                    n = i;
                    break;
                }
            if (length + n > kTaggedTextLength - 1)
                break;  // the run goes on in a new element
            std::memcpy(e->text + length, p, n);
            e->text[length + n] = 0;
            const int width = font ? toSize(font->getTextWidth(e->text)) : 0;
            if ((long long)used + width > maxWidth) {
                // Take back the character that did not fit. If it was the first on an empty line,
                // no later line could hold it either, so the parse fails instead of looping.
                e->text[length] = 0;
                if (!length && index == firstOnLine) {
                    error.printf("Width of %d could not fit text '%.64s'", maxWidth, text);
                    return false;
                }
                e->width = font ? toSize(font->getTextWidth(e->text)) : 0;
                if (!brk.resume && index == firstOnLine) {
                    // A word wider than the whole line is cut where it
                    // overflows rather than moved on for ever.
                    used = toSize((double)used + e->width);
                    nextLine(p);
                } else if (!brk.resume) {
                    // No break point on the line: the run moves whole.
                    elementCount = index;
                    // p has already moved length bytes into the run, so stepping back restarts it
                    // on the next line. There it is the first element, and if it is still too wide
                    // the cut above applies.
                    nextLine(p - length);
                } else {
                    nextLine(p);
                }
                // nextLine has already settled the element and the position, so the width
                // bookkeeping after the loop must be skipped.
                ended = true;
                break;
            }
            e->width = width;
            length += n;
            const char c = *p;
            p += n;
            // A blank is a break point, except in French before an exclamation or question mark,
            // which is written with a space in front: in "Oui !" the mark must not start a line
            // alone. Two blanks before the mark are covered as well.
            if (isTextWhiteSpace(c) && !(french && *p == '!') && !(french && *p == '?') &&
                !(french && isTextWhiteSpace(*p) && (p[1] == '!' || p[1] == '?'))) {
                // For "red green" overflowing inside "green", the break holds the 4 characters
                // "red " and resumes at the g; nextLine then trims the line to "red".
                brk = STagBreak{p, index, length, currentColour};
            }
            // After a hyphen that follows a character and fitted the line.
            if (c == '-' && length > 1)
                brk = STagBreak{p, index, length, currentColour};
        }
        if (ended)
            continue;
        if (!length)
            --elementCount;
        else
            used = toSize((double)used + e->width);
    }
}

// x is the left edge, centre or right edge of a box of the given width, depending on alignX; y is
// the top, middle or bottom of the text block. Only x and y of the elements are written, so the
// same parse can be positioned again elsewhere.
void CTaggedTextParser::position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY)
{
    // Sums are taken in 64 bits: elements of a font scaled far beyond the
    // screen must not wrap the pen round to the other side.
    long long left, right;
    switch (alignX) {
    case eTextAlignX_Center:
        left = (long long)x - width / 2;
        right = (long long)x + width / 2;
        break;
    case eTextAlignX_Right:
        left = (long long)x - width;
        right = x;
        break;
    default:
        left = x;
        right = (long long)x + width;
        break;
    }
    long long top = y, total = 0;
    for (int first = 0; first < elementCount;) {
        long long lineWidth = 0;
        int last = first, lineHeight = 0;
        // A line is a run of neighbouring elements with the same number, and its tallest element
        // sets its height.
        for (; last < elementCount && elements[last].line == elements[first].line; ++last) {
            lineWidth += elements[last].width;
            if (elements[last].height > lineHeight)
                lineHeight = elements[last].height;
        }
        long long pen = alignX == eTextAlignX_Center ? (left + right - lineWidth) / 2
                        : alignX == eTextAlignX_Right ? right - lineWidth
                                                      : left;
        for (int i = first; i < last; ++i) {
            CTaggedTextElement& e = elements[i];
            e.x = toSize((double)pen);
            e.y = toSize((double)top +
                         (e.kind == CTaggedTextElement::eIcon ? lineHeight / 2 : (long long)lineHeight - e.height));
            pen += e.width;
        }
        top += lineHeight;
        total += lineHeight;
        first = last;
    }
    // The block's height is known only after all lines are placed, so vertical alignment is a
    // second pass: a block 90 high moves up 45 for centre and 90 for bottom.
    const long long shift = alignY == eTextAlignY_Center ? total / 2 : alignY == eTextAlignY_Bottom ? total : 0;
    for (int i = 0; i < elementCount; ++i)
        elements[i].y = toSize((double)elements[i].y - (double)shift);
}

void CTaggedTextParser::render()
{
    for (int i = 0; i < elementCount; ++i)
        elements[i].render();
}

// fillIcon copies controllerIconsTexture into each icon element, so the sheet must be set up here
// before a string with icons is parsed.
void CTaggedTextParser::cache()
{
    controllerIconsTexture.setName(kWiiControllerIconFilename);
    CMini3D::cacheTextureUngracefully(&controllerIconsTexture);
}

// Scripts refer to the alignments by these strings, so renaming one breaks scripts that use it;
// the numbers come straight from the C++ enums and stay in step with them.
void TaggedTextGlobals::initClass()
{
    VeskoVirtualMachine::exportEnum("ETextAlignX");
    VeskoVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Left", eTextAlignX_Left);
    VeskoVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Center", eTextAlignX_Center);
    VeskoVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Right", eTextAlignX_Right);
    VeskoVirtualMachine::exportEnum("ETextAlignY");
    VeskoVirtualMachine::exportEnumValue("ETextAlignY", "eTextAlignY_Top", eTextAlignY_Top);
    VeskoVirtualMachine::exportEnumValue("ETextAlignY", "eTextAlignY_Center", eTextAlignY_Center);
    VeskoVirtualMachine::exportEnumValue("ETextAlignY", "eTextAlignY_Bottom", eTextAlignY_Bottom);
}
