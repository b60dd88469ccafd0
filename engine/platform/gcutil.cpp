// The word wrapper and CMessage over the ROM font.
#include "engine/platform/gcutil.h"

#include <cstring>

#include "engine/core/heap.h"
#include "engine/core/strlist.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/romfont.h"

namespace {

char* copyText(const char* text)
{
    std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(ourMalloc2(int(length + 1)));
    if (!copy)
        GTFO("Out of memory");
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Width of [begin, end) with the ROM font; text is writable, so the end is
// marked in place for the measure.
float measure(char* begin, char* end)
{
    char saved = *end;
    *end = '\0';
    float width = gROMFont->getTextWidth(begin);
    *end = saved;
    return width;
}

void addLine(CStrList& lines, char* begin, char* end, float& narrowest)
{
    char saved = *end;
    *end = '\0';
    lines.add(begin);
    float width = gROMFont->getTextWidth(begin);
    *end = saved;
    if (width > 0.0f && width < narrowest)
        narrowest = width;
}

// One pass over text. At every space, newline and the end, the line so far
// is measured; when it is too wide it ends at the previous space and the
// same position is looked at again for the next line. Otherwise a newline
// ends the line and the end of the text ends the last one (when it holds
// anything), and a space becomes the candidate break. Returns false when a
// word alone is wider than width, with that word in [*wordBegin, *wordEnd).
bool wrapPass(char* text, CStrList& lines, float width, float& narrowest, char** wordBegin,
              char** wordEnd)
{
    lines.removeAll();
    narrowest = 3.0e38f;
    char* lineStart = text;
    char* lastSpace = nullptr;
    for (char* p = text;; ++p) {
        char c = *p;
        if (c != ' ' && c != '\n' && c != '\0')
            continue;
        while (measure(lineStart, p) > width) {
            if (!lastSpace) {
                *wordBegin = lineStart;
                *wordEnd = p;
                return false;
            }
            addLine(lines, lineStart, lastSpace, narrowest);
            lineStart = lastSpace + 1;
            lastSpace = nullptr;
        }
        if (c == '\n') {
            addLine(lines, lineStart, p, narrowest);
            lineStart = p + 1;
            lastSpace = nullptr;
        } else if (c == ' ') {
            lastSpace = p;
        } else {
            if (p > lineStart)
                addLine(lines, lineStart, p, narrowest);
            return true;
        }
    }
}

}  // namespace

void wrapText(const char* text, CStrList& lines, float width)
{
    lines.removeAll();
    if (!text || !*text)
        return;
    char* copy = copyText(text);
    float narrowest;
    char* wordBegin;
    char* wordEnd;
    if (!wrapPass(copy, lines, width, narrowest, &wordBegin, &wordEnd)) {
        *wordEnd = '\0';
        GTFO("wrapText message string too long: \"%s\"", wordBegin);
    }
    // Narrower retries keep the last line from holding a lone short word. A
    // retry that no longer fits a word keeps the lines of the pass before.
    CStrList trial;
    for (int pass = 1; pass < kWrapTextMaxPasses; ++pass) {
        width *= kWrapTextNarrowing;
        if (!(narrowest < kWrapTextShortLine * width))
            break;
        float trialNarrowest;
        if (!wrapPass(copy, trial, width, trialNarrowest, &wordBegin, &wordEnd))
            break;
        lines.removeAll();
        for (int i = 0; i < trial.count; ++i)
            lines.add(trial.items[i]);
        narrowest = trialNarrowest;
    }
    ourFree2(copy);
}

CMessage::CMessage() : width(0.0f), height(0.0f), text(nullptr), flags(0) {}

CMessage::~CMessage()
{
    setText(nullptr);
}

void CMessage::setText(const char* newText)
{
    if (newText && text && std::strcmp(newText, text) == 0)
        return;
    bool newEmpty = !newText || !*newText;
    if (newEmpty && (!text || !*text))
        return;
    width = 0.0f;
    height = 0.0f;
    ourFree2(text);
    text = nullptr;
    if (newEmpty)
        return;
    text = copyText(newText);

    CROMFont& font = *gROMFont;
    float savedScale = font.scale;
    font.scale = 1.0f;
    width = font.getTextWidth(text);
    int lineCount = 1;
    for (const char* p = text; *p; ++p)
        if (*p == '\n')
            ++lineCount;
    height = font.fontData ? float(lineCount) * float(font.fontData->leading) : 0.0f;
    font.scale = savedScale;
}
