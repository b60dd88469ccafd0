// CBitFont: fitting text into a width and wrapping it into rows.
#include "engine/render/bitfont.h"

#include <cstring>

// Copies as much of a text as fits a pixel width, and builds wrapped rows from such pieces.
// fitText adds one character at a time, measures the whole output with getTextWidth and falls back
// to the last break point when it gets too wide, reporting why it stopped and how many source
// bytes it used. wrapText and wrapText2 call it in a loop and advance by that byte count, the
// first filling rows of fixed size, the second one buffer with line feeds between the lines.
bool isTextWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

namespace {

// Skips white space; stops at a line feed when stopAtFeed is set.
const char* skipWhite(const char* p, bool stopAtFeed)
{
    // A feed left in place lets the next fitText call end an empty line on it, which is how blank
    // lines survive wrapping.
    while (isTextWhiteSpace(*p) && !(stopAtFeed && *p == '\n'))
        ++p;
    return p;
}

}  // namespace

// Returns 0 when the text ended, 1 when the buffer is full or unusable, 2 when the width is
// exceeded and 3 when a line feed ended the line.
int CBitFont::fitText(const char* text, char* out, int outSize, int maxWidth, int flags, int* consumed)
{
    if (!text)
        text = "";
    if (consumed)
        *consumed = 0;
    if (!out || outSize <= 0)
        return 1;
    if (!(flags & eFit_Append))
        out[0] = 0;
    // When appending, the text already in out counts toward the width. The bounded length also
    // puts a terminator into a buffer that has none.
    const int startLen = (int)strnlen(out, outSize - 1);
    out[startLen] = 0;
    const bool feedEnds = (flags & eFit_LineFeedEndsLine) != 0;
    const char* p = text;
    if (flags & eFit_SkipLeadingSpace)
        p = skipWhite(p, feedEnds);
    const char* lineStart = p;
    int len = startLen;
    // breakLen and breakAt belong together: the output length and the source position to return
    // to. A null breakAt means no break has been seen yet.
    int breakLen = -1;
    const char* breakAt = nullptr;
    int result = 0;
    for (;;) {
        const char c = *p;
        if (!c) {
            result = 0;
            break;
        }
        if (c == '\r') {
            ++p;
            continue;
        }
        if (c == '\n') {
            if (feedEnds) {
                ++p;
                result = 3;
                break;
            }
            // The feed is not copied; it merely marks a place to break, just behind itself.
            breakLen = len;
            breakAt = ++p;
            continue;
        }
        int n = getCharBytes(p);
        for (int i = 1; i < n; ++i)
            if (!p[i]) {
                n = i;
                break;
            }
        const bool white = isTextWhiteSpace(c);
        int overflow = 0;
        if (len + n > outSize - 1) {
            overflow = 1;
        } else {
            // The character is written first and taken back if too wide, because kerning and the
            // last-character rule make the width depend on its neighbours.
            std::memcpy(out + len, p, n);
            out[len + n] = 0;
            if (getTextWidth(out) > (float)maxWidth) {
                out[len] = 0;
                overflow = 2;
            }
        }
        if (overflow) {
            result = overflow;
            // For "hello world" with room for "hello wo", the output goes back to "hello" and p to
            // the space. With eFit_CutLongWord a word that has no break before it keeps the part
            // that fits.
            if (!white && !(flags & eFit_BreakInWord) && !((flags & eFit_CutLongWord) && !breakAt)) {
                // Back to the last break point (the line's start without one).
                len = breakAt ? breakLen : startLen;
                p = breakAt ? breakAt : lineStart;
                out[len] = 0;
            }
            break;
        }
        if (white) {
            breakLen = len;
            breakAt = p;
        }
        len += n;
        p += n;
    }
    if (flags & eFit_TrimTrailingSpace) {
        // Stopping at startLen protects the text that was there before an append.
        while (len > startLen && isTextWhiteSpace(out[len - 1]))
            out[--len] = 0;
    }
    if ((flags & eFit_SkipTrailingSpace) && result != 0)
        p = skipWhite(p, feedEnds);
    if (consumed)
        *consumed = (int)(p - text);
    return result;
}

int CBitFont::wrapText(const char* text, char* rows, int rowCount, int rowSize, int maxWidth)
{
    if (!rows || rowCount <= 0 || rowSize <= 0)
        return 0;
    std::memset(rows, 0, (size_t)rowCount * rowSize);
    const char* p = text ? text : "";
    int filled = 0;
    while (filled < rowCount) {
        char* row = rows + (size_t)filled * rowSize;
        int used = 0;
        // 0x2F is every flag except eFit_BreakInWord and eFit_Append.
        const int r = fitText(p, row, rowSize, maxWidth, 0x2F, &used);
        p += used;
        // The remainder counts as a row when it holds something, so "a\n" gives one row while
        // "a\n\nb" gives three.
        if (r == 0) {
            if (row[0])
                ++filled;
            break;
        }
        // Nothing fitted and nothing was consumed: every further row would
        // be empty too.
        if (!used && !row[0])
            break;
        ++filled;
    }
    return filled;
}

int CBitFont::wrapText2(const char* text, char* out, int size, int maxWidth)
{
    if (!out || size <= 0)
        return 0;
    std::memset(out, 0, size);
    const char* p = text ? text : "";
    int lines = 0;
    int pos = 0;
    while (pos < size - 1) {
        int used = 0;
        const int r = fitText(p, out + pos, size - pos, maxWidth, 0x2F, &used);
        const int lineLen = (int)std::strlen(out + pos);
        p += used;
        // Result 1 ends the loop here, unlike in wrapText, since all lines share one buffer and it
        // is full.
        if (r == 0 || r == 1) {
            if (lineLen)
                ++lines;
            break;
        }
        // A character wider than the whole line never fits: stop rather
        // than emit empty lines for ever.
        if (!used && !lineLen)
            break;
        ++lines;
        pos += lineLen;
        if (pos >= size - 1)
            break;
        // pos is at most size - 2 before this write, so the last byte stays 0 as the terminator.
        out[pos++] = '\n';
    }
    return lines;
}
