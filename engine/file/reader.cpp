// Tagged property text reader: items, blocks and properties.
#include "engine/file/reader.h"

#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"

#include <cstring>

namespace {

// Parses tagged text, made of nested blocks and properties, from a stream. readTag takes one item
// and classifies it, peek does the same and rewinds, and readValue decodes what follows a
// property's '=' into mValue. Callers either pair beginProperty with endProperty and read the
// value stream themselves, or use a typed reader that handles the whole property in one call.
// Blocks are paired in the same way, and endBlock passes over whatever was left unread. Failures
// fill an error text and note a source position, which getErrorLine can turn into a line number.
bool isWhite(int c)
{
    return c >= 0 && c <= 255 && (gCharTypeTable[c] & kCharSpace) != 0;
}

// Caller-given names are clipped in messages so that a message always fits
// the string's print buffer.
constexpr int kMaxQuotedName = 1024;

// A decoded value that cannot grow means the heap is exhausted.
void putDecoded(COutStream& out, int c)
{
    if (out.putChar(static_cast<unsigned char>(c)) < 0)
        GTFO("CReader::readValue - out of memory for a property value");
}

} // namespace

// The source is held by reference and must outlive the reader. Reading an item calls tell, and
// peek also seeks back, so a CInStreamText, where both are fatal, cannot serve as the source.
CReader::CReader(CInStream& source) : mSource(source) {}

CReader::~CReader()
{
    mValue.close();
}

// ---------------------------------------------------------------------------
// Items

int CReader::skipWhiteSpace()
{
    // The source is peeked only while eof reports data. The result is 0 with data left, positive
    // at the end and negative on an error, and callers choose their message by that sign.
    while (mSource.eof() == 0 && isWhite(mSource.peek()))
        mSource.getChar();
    return mSource.eof();
}

// Consumes one item and returns its kind, leaving the source just after the '=' or '>'. For a
// property that is where readValue has to start. Callers treat kinds above zero as readable items
// and the others as failures whose place is already noted.
int CReader::readTag(String& tag, String& error)
{
    if (mPropertyOpen) {
        error = "Property stream already in use";
        noteProblemHere();
        return eTagKind_PropertyOpen;
    }
    int state = mSource.eof();
    if (state != 0) {
        error = state > 0 ? "End of file" : "Stream is empty";
        noteProblemHere();
        return eTagKind_End;
    }
    state = skipWhiteSpace();
    if (state != 0) {
        noteProblemHere();
        if (state > 0) {
            error = "End of file";
            return eTagKind_End;
        }
        error = "Stream error";
        return eTagKind_Invalid;
    }

    // Taken after the white space, so a message points at the item's first character. It stays
    // valid after the return, and callers use it to report an item of the wrong kind.
    mTagPosition = mSource.tell();
    // The item runs up to and including the first '=' or '>', or to the end
    // of the data.
    char text[kLineBufferSize];
    int length = 0;
    for (;;) {
        int c = mSource.getChar();
        if (c == -1)
            break;
        if (c < 0) {
            error = "Stream error";
            noteProblemAt(mTagPosition);
            return eTagKind_Invalid;
        }
        // One byte is kept back for the terminating zero, and name below is as large as text, so
        // any name cut from it fits.
        if (length >= kLineBufferSize - 1) {
            error.printf("Line too long. %d characters allowed.", kLineBufferSize);
            noteProblemAt(mTagPosition);
            return eTagKind_LineTooLong;
        }
        text[length++] = static_cast<char>(c);
        if (c == '=' || c == '>')
            break;
    }
    while (length > 0 && isWhite(static_cast<unsigned char>(text[length - 1])))
        --length;
    text[length] = 0;

    // Block start "< name ...>" (the name stops at '/' or '>'), block end
    // "</ name>" (the name stops at '>'), property "name ...=" (the name
    // stops at a space or '=').
    int kind = eTagKind_Invalid;
    int nameStart = 0;
    int nameEnd = 0;
    if (length > 0 && text[0] == '<') {
        int i = 1;
        while (i < length && isWhite(static_cast<unsigned char>(text[i])))
            ++i;
        nameStart = i;
        while (i < length && text[i] != '/' && text[i] != '>')
            ++i;
        nameEnd = i;
        // For "<Foo>" the name is "Foo". For "</Foo>" the scan stops at once on the slash and the
        // name is empty, which leads to the block end branch.
        if (nameEnd > nameStart) {
            kind = eTagKind_BlockStart;
        } else if (length > 1 && text[1] == '/') {
            // The slash has to follow '<' directly: in "< /Foo>" text[1] is a space, so the item
            // is invalid.
            i = 2;
            while (i < length && isWhite(static_cast<unsigned char>(text[i])))
                ++i;
            nameStart = i;
            while (i < length && text[i] != '>')
                ++i;
            nameEnd = i;
            if (nameEnd > nameStart)
                kind = eTagKind_BlockEnd;
        }
    } else {
        // In "Size =" the name ends at the space and is "Size"; a lone '=' gives an empty name and
        // stays invalid.
        int i = 0;
        while (i < length && text[i] != ' ' && text[i] != '=')
            ++i;
        nameEnd = i;
        if (nameEnd > 0)
            kind = eTagKind_Property;
    }
    if (kind == eTagKind_Invalid) {
        error.printf("No valid tag information found on the line (%s).", text);
        tag = "";
        noteProblemAt(mTagPosition);
        return eTagKind_Invalid;
    }

    char name[kLineBufferSize];
    const int nameLength = nameEnd - nameStart;
    std::memcpy(name, text + nameStart, nameLength);
    name[nameLength] = 0;
    if (!isValidTag(name, nameLength)) {
        error.printf("Invalid character in tag (%s).", name);
        tag = "";
        noteProblemAt(mTagPosition);
        return eTagKind_Invalid;
    }
    tag = name;
    return kind;
}

int CReader::peek(String& tag, String& error)
{
    // Remembers the place before any white space, so the item can be read again in full by
    // readTag. mTagPosition is not rewound and still names the item that was looked at.
    const int position = mSource.tell();
    const int kind = readTag(tag, error);
    if (position >= 0)
        mSource.seek(position, 0);
    return kind;
}

// ---------------------------------------------------------------------------
// Values

bool CReader::readValue(String& error)
{
    // Set before anything can fail and again once the first character of the value is found;
    // typedResult reports this place.
    mValuePosition = mSource.tell();
    int state = mSource.eof();
    if (state != 0) {
        error = state > 0 ? "End of file." : "Stream error";
        noteProblemHere();
        return false;
    }
    state = skipWhiteSpace();
    if (state != 0) {
        error = state > 0 ? "End of file." : "Stream error.";
        noteProblemHere();
        return false;
    }
    bool multiLine = false;
    // A '<' opens a value that runs over several lines until one ends in an unescaped '>'. Without
    // it the value is the rest of one line.
    if (mSource.peek() == '<') {
        mSource.getChar();
        skipWhiteSpace();
        multiLine = true;
    }
    mValuePosition = mSource.tell();

    COutStreamMemory decoded;
    bool pendingBreak = false;
    // One byte more than a line holds, so an overlong line is recognised.
    char line[kLineBufferSize + 1];
    for (;;) {
        const int lineStart = mSource.tell();
        int length = mSource.getLine(line, sizeof line);
        if (length < 0) {
            // The data ended (or failed) before the line ending in '>'.
            error = length == -1 ? "End of file." : "Stream error.";
            noteProblemAt(lineStart);
            return false;
        }
        if (length > kLineBufferSize - 1) {
            error.printf("Too may chars on a single line. %d chars allowed.", kLineBufferSize);
            noteProblemAt(lineStart);
            return false;
        }
        bool last = !multiLine;
        if (multiLine && length > 0 && line[length - 1] == '>') {
            // An escaped '>' (after an odd run of backslashes) is text: the
            // writer escapes a '>' that ends a line of the value.
            int backslashes = 0;
            // In "a\>" one backslash precedes the '>', so it is text and the value goes on. In
            // "a\\>" there are two, which form an escaped backslash, so the '>' closes the value.
            while (backslashes < length - 1 && line[length - 2 - backslashes] == '\\')
                ++backslashes;
            if ((backslashes & 1) == 0) {
                last = true;
                // The closing '>' is cut off because decodeValueLine rejects an unescaped one.
                --length;
            }
        }
        if (!decodeValueLine(line, length, last, pendingBreak, decoded, error)) {
            noteProblemAt(lineStart);
            return false;
        }
        if (last)
            break;
    }
    // An empty value leaves the value stream closed: it reads as at its end.
    decoded.detachToInStreamMemory(mValue);
    return true;
}

// Decodes one raw line and appends it to out. A line break is not written when a line ends but
// remembered in pendingBreak and written before the next text, so none trails the value. The lines
// "a", "b" and ">" give "a", a break and "b", while "a" and "b>" give "ab".
bool CReader::decodeValueLine(char* line, int length, bool last, bool& pendingBreak, COutStream& out,
                              String& error)
{
    int start = 0;
    while (start < length && isWhite(static_cast<unsigned char>(line[start])))
        ++start;
    while (length > start && isWhite(static_cast<unsigned char>(line[length - 1])))
        --length;
    const char* text = line + start;
    int count = length - start;

    // Two double quotes alone stand for an empty line.
    if (count == 2 && text[0] == '"' && text[1] == '"') {
        // The break owed by the line before is written now and a new one is owed for this empty
        // line: "a", two quotes and "b" give "a", two breaks and "b".
        if (pendingBreak)
            putDecoded(out, '\n');
        pendingBreak = true;
        return true;
    }
    // Quotes around a line keep its outer white space.
    if (count >= 2 && text[0] == '"' && text[count - 1] == '"') {
        ++text;
        count -= 2;
    }

    bool first = true;
    bool escape = false;
    for (int i = 0; i < count; ++i) {
        int c = static_cast<unsigned char>(text[i]);
        if (escape) {
            escape = false;
            // Apart from "\t", an escape stands for the character itself, and only characters with
            // a meaning in this format may be escaped.
            switch (c) {
            case 't':
                c = '\t';
                break;
            case '"':
            case '\\':
            case '/':
            case '<':
            case '>':
            case '=':
                break;
            default:
                error.printf("Invalid escape character (%c).", c);
                return false;
            }
        } else if (c == '\\') {
            escape = true;
            // These characters are accepted only in escaped form, since unescaped they would be
            // confused with the markup; a tab inside the text has to be written as "\t".
            continue;
        } else if (c == '<' || c == '=' || c == '>' || c == '"' || c == '\t' || c == '\n') {
            error = "Unexpected character in value";
            return false;
        }
        // Done at the first decoded character rather than at the start of the line, so a blank
        // line adds no break of its own.
        if (first) {
            // Text before the closing '>' joins the previous line directly.
            if (pendingBreak && !last)
                putDecoded(out, '\n');
            pendingBreak = false;
            first = false;
        }
        putDecoded(out, c);
    }
    pendingBreak = true;
    return true;
}

// ---------------------------------------------------------------------------
// Blocks

bool CReader::beginBlock(const char* expected, String& error)
{
    DynamicString tag;
    const int kind = readTag(tag, error);
    if (kind != eTagKind_BlockStart) {
        // A readable item of another kind leaves no message of its own.
        if (kind > 0) {
            error.printf("Expected block start but instead found '%s'", (const char*)tag);
            noteProblemAt(mTagPosition);
        }
        return false;
    }
    // Also bounds the recursion between skip and skipRestOfBlock, since each nested level enters
    // through here.
    if (mDepth >= kMaxDepth) {
        error = "Hierarchy is too deep. Please reconsider organization.";
        noteProblemAt(mTagPosition);
        return false;
    }
    // A differing name fills error and notes the place, but the block is still entered, so a true
    // result does not mean that the names matched. A null expected accepts any name.
    if (expected && __zel_stricmp(expected, tag) != 0) {
        error.printf("Expected block '%.*s' but found block '%s'", kMaxQuotedName, expected, (const char*)tag);
        noteProblemAt(mTagPosition);
    }
    pushName(tag);
    return true;
}

bool CReader::endBlock(String& error)
{
    if (mPropertyOpen) {
        error = "Property stream already in use";
        noteProblemHere();
        return false;
    }
    if (mDepth <= 0) {
        error = "No block to close";
        noteProblemHere();
        return false;
    }
    // Items the caller did not read are passed over up to the block's end; data that runs out
    // first is a failure here.
    return skipRestOfBlock(false, error);
}

// Discards items until the end of the innermost open block and closes it. Nested blocks go through
// skip, which calls back here, so their end items are consumed at their own level. endOfDataResult
// decides whether running out of data also counts as the end: skip passes true, endBlock false.
bool CReader::skipRestOfBlock(bool endOfDataResult, String& error)
{
    DynamicString tag;
    for (;;) {
        // Peeked messages go to a separate string, so an end of data that is accepted leaves the
        // caller's error untouched.
        DynamicString detail;
        const int kind = peek(tag, detail);
        switch (kind) {
        case eTagKind_Property:
            if (!discardProperty(error))
                return false;
            break;
        case eTagKind_BlockStart:
            if (!skip(error))
                return false;
            break;
        case eTagKind_BlockEnd:
            // peek went back to the start of the item, so it has to be read again to get past it.
            // Whatever name it carries, it closes the innermost block.
            readTag(tag, detail);
            popName();
            return true;
        case eTagKind_End:
            if (endOfDataResult) {
                popName();
                return true;
            }
            error = detail;
            return false;
        default:
            error = detail;
            return false;
        }
    }
}

bool CReader::skip(String& error)
{
    DynamicString tag;
    DynamicString detail;
    const int kind = peek(tag, detail);
    if (kind == eTagKind_Property)
        return discardProperty(error);
    if (kind != eTagKind_BlockStart) {
        error = "Next item is neither a block start nor a property";
        if (kind > 0)
            noteProblemAt(mTagPosition);
        return false;
    }
    // The null name turns off the name check, as any block may be skipped.
    if (!beginBlock(nullptr, error))
        return false;
    return skipRestOfBlock(true, error);
}

// ---------------------------------------------------------------------------
// Properties

CInStream* CReader::beginProperty(String& error)
{
    DynamicString tag;
    const int kind = readTag(tag, error);
    if (kind != eTagKind_Property) {
        error = "Next thing is not a property";
        // A readable item of another kind left no place of its own.
        if (kind > 0)
            noteProblemAt(mTagPosition);
        return nullptr;
    }
    DynamicString detail;
    // The whole value is decoded before the caller sees any of it, so the source already stands
    // behind it, and a caller may stop reading early without disturbing the next item.
    if (!readValue(detail)) {
        error.printf("Failed to read value for tag \"%s\". %s", (const char*)tag, (const char*)detail);
        return nullptr;
    }
    // Set only on success: a null result needs no endProperty. While it is set, readTag refuses to
    // read another item. The returned stream belongs to the reader and is closed by endProperty.
    mPropertyOpen = true;
    return &mValue;
}

bool CReader::endProperty(String& error)
{
    if (!mPropertyOpen) {
        error = "Wasn't reading a property";
        noteProblemHere();
        return false;
    }
    mValue.close();
    mPropertyOpen = false;
    return true;
}

bool CReader::discardProperty(String& error)
{
    // A skipped property is still decoded, so a malformed value makes the skip fail too.
    if (!beginProperty(error))
        return false;
    return endProperty(error);
}

// Reads a property's name and value in one step for the typed readers. The value is left in mValue
// without setting mPropertyOpen, so no endProperty is needed and the next item can follow at once.
bool CReader::expectPropertyTag(const char* expected, String& error)
{
    DynamicString tag;
    DynamicString detail;
    const int kind = readTag(tag, detail);
    if (kind != eTagKind_Property) {
        error.printf("Parse error. Next item is not a property. %s", (const char*)detail);
        if (kind > 0)
            noteProblemAt(mTagPosition);
        return false;
    }
    // The tag is already consumed when the names differ, so trying another name afterwards does
    // not work; a caller unsure of the next name uses peek first. Case is ignored.
    if (expected && __zel_stricmp(expected, tag) != 0) {
        error.printf("Tag mis-match, found (\"%s\"), expecting (\"%.*s\")", (const char*)tag, kMaxQuotedName,
                     expected);
        noteProblemAt(mTagPosition);
        return false;
    }
    detail = "";
    if (!readValue(detail)) {
        error.printf("Failed to parse the value. %s", (const char*)detail);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Typed property readers

bool CReader::typedResult(bool ok)
{
    // The parsers work on the decoded copy, whose positions do not match the source, so a failure
    // is placed at the start of the value.
    if (!ok)
        noteProblemAt(mValuePosition);
    return ok;
}

bool CReader::read_int(const char* name, int* value, String& error)
{
    // The && matters for the order: the text is parsed only once mValue holds this property's
    // value, and a failure in expectPropertyTag keeps the place it noted itself. The other typed
    // readers follow the same pattern.
    return expectPropertyTag(name, error) && typedResult(readText_int(mValue, value, error));
}

bool CReader::read_float(const char* name, float* value, String& error, bool wrap)
{
    return expectPropertyTag(name, error) && typedResult(readText_float(mValue, value, error, wrap));
}

bool CReader::read_bool(const char* name, bool* value, String& error)
{
    return expectPropertyTag(name, error) && typedResult(readText_bool(mValue, value, error));
}

bool CReader::read_cstring(const char* name, char* value, int maxLength, String& error)
{
    return expectPropertyTag(name, error) && typedResult(readText_cstring(mValue, value, maxLength, error));
}

bool CReader::read_String(const char* name, String* value, String& error)
{
    return expectPropertyTag(name, error) && typedResult(readText_String(mValue, value, error));
}

bool CReader::read_HActor(const char* name, CEntityHandle<CActor>* value, String& error)
{
    return expectPropertyTag(name, error) && typedResult(readText_HActor(mValue, value, error));
}

bool CReader::read_CVector(const char* name, CVector* value, String& error)
{
    return expectPropertyTag(name, error) && typedResult(readText_CVector(mValue, value, error));
}

bool CReader::read_CEulerAngles(const char* name, CEulerAngles* value, String& error, bool wrap)
{
    return expectPropertyTag(name, error) && typedResult(readText_CEulerAngles(mValue, value, error, wrap));
}

// ---------------------------------------------------------------------------
// Diagnostics

int CReader::getErrorLine()
{
    if (mProblemPosition < 0)
        return 0;
    const int saved = mSource.tell();
    // Counting starts from the beginning of the source, so it needs a source that can tell and
    // seek; otherwise the line is reported as 0, as it is when no problem was noted.
    if (saved < 0 || mSource.seek(0, 0) != 1)
        return 0;
    int line = 1;
    int remaining = mProblemPosition;
    char buffer[512];
    while (remaining > 0) {
        // Never reads past the problem: for position 1000 the reads ask for 512 and then 488
        // bytes.
        const int want = remaining < (int)sizeof buffer ? remaining : (int)sizeof buffer;
        const int got = mSource.read(buffer, want);
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i) {
            if (buffer[i] == '\n')
                ++line;
        }
        remaining -= got;
    }
    // Puts the source back where it was, so asking for the line does not disturb further reading.
    mSource.seek(saved, 0);
    return line;
}
