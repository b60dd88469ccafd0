// Tagged property text writer: blocks, properties and the value encoding.
#include "engine/file/writer.h"

#include "engine/core/strutil.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/platform/gtfo.h"

#include <cstring>

DynamicString gIgnoreErrMsg;

namespace {

// Caller-given names are clipped in messages so that a message always fits
// the string's print buffer.
constexpr int kMaxQuotedName = 1024;

// The widest indentation: every level open plus the continuation tab.
constexpr int kMaxIndent = CRWBase::kMaxDepth + 1;

bool isWhite(uint8_t c)
{
    return (gCharTypeTable[c] & kCharSpace) != 0;
}

// Characters that take a backslash in a value.
bool needsEscape(uint8_t c)
{
    return c == '<' || c == '=' || c == '>' || c == '\\' || c == '"';
}

// Length of one raw line once escaped.
int escapedLength(const uint8_t* raw, int length)
{
    int n = 0;
    for (int i = 0; i < length; ++i)
        n += (needsEscape(raw[i]) || raw[i] == '\t') ? 2 : 1;
    return n;
}

// A line is quoted when it is empty or its escaped form has white space at
// either end (a tab never does: it is written as "\t").
bool needsQuotes(const uint8_t* raw, int length)
{
    if (length == 0)
        return true;
    const uint8_t first = raw[0];
    const uint8_t last = raw[length - 1];
    return (first != '\t' && isWhite(first)) || (last != '\t' && isWhite(last));
}

// The value stream grows in the heap; a refusal means the heap is gone.
void putEncoded(COutStream& out, uint8_t c)
{
    if (out.putChar(c) < 0)
        GTFO("CWriter::endProperty - out of memory for a property value");
}

const char* nameOrEmpty(const char* name)
{
    return name ? name : "";
}

} // namespace

CWriter::CWriter(COutStream& destination) : mDestination(destination) {}

CWriter::~CWriter()
{
    // A writer that failed is discarded wherever it stopped; one that did
    // not must have closed everything it opened.
    if (mDepth > 0 && !mFailed)
        GTFO("Not all blocks were closed before dying.");
    mValue.close();
}

bool CWriter::refuse(String& error, const char* message)
{
    mFailed = true;
    error = message;
    return false;
}

bool CWriter::put(const char* text, int length, String& error)
{
    if (length > 0 && mDestination.write(text, length) != length)
        return refuse(error, "Failed to write to output stream");
    return true;
}

bool CWriter::putIndent(int tabs, String& error)
{
    static const char kTabs[kMaxIndent + 1] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    if (tabs < 0)
        tabs = 0;
    if (tabs > kMaxIndent)
        tabs = kMaxIndent;
    return put(kTabs, tabs, error);
}

// ---------------------------------------------------------------------------
// Blocks

bool CWriter::beginBlock(const char* name, String& error)
{
    if (mFailed) {
        error = "The stream failed on previous call";
        return false;
    }
    if (!isValidTag(name)) {
        mFailed = true;
        error.printf("Invalid tag (%.*s).", kMaxQuotedName, nameOrEmpty(name));
        return false;
    }
    if (mDepth >= kMaxDepth)
        return refuse(error, "Hierarchy is too deep. Please reconsider organization.");
    if (mPropertyOpen)
        return refuse(error, "Previous property wasn't closed");

    if (!putIndent(mDepth, error) || !put("<", 1, error) || !put(name, (int)std::strlen(name), error) ||
        !put(">\n", 2, error))
        return false;
    pushName(name);
    return true;
}

bool CWriter::endBlock(String& error)
{
    if (mFailed) {
        error = "The stream failed on previous call";
        return false;
    }
    if (mDepth <= 0)
        return refuse(error, "No block to close");
    // The top of the stack is the property's name while one is open; closing
    // it as a block would write a block end for a property.
    if (mPropertyOpen)
        return refuse(error, "Previous property wasn't closed");

    const int depth = mDepth - 1;
    const char* name = mNames[depth];
    if (!putIndent(depth, error) || !put("</", 2, error) || !put(name, (int)std::strlen(name), error) ||
        !put(">\n", 2, error))
        return false;
    popName();
    return true;
}

// ---------------------------------------------------------------------------
// Properties

COutStream* CWriter::beginProperty(const char* name, String& error)
{
    if (mFailed) {
        error = "The stream failed on previous call";
        return nullptr;
    }
    if (mDepth >= kMaxDepth) {
        refuse(error, "Hierarchy too deep. Please reconsider organization");
        return nullptr;
    }
    if (mPropertyOpen) {
        refuse(error, "Please property was never closed");
        return nullptr;
    }
    if (!isValidTag(name)) {
        mFailed = true;
        error.printf("Invalid tag (%.*s).", kMaxQuotedName, nameOrEmpty(name));
        return nullptr;
    }
    mPropertyOpen = true;
    pushName(name);
    mValue.close();
    return &mValue;
}

bool CWriter::encodeValue(const uint8_t* raw, int length, int indent, bool& multiLine, String& error)
{
    multiLine = length > 0 && std::memchr(raw, '\n', length) != nullptr;
    if (length <= 0) {
        putEncoded(mValue, '"');
        putEncoded(mValue, '"');
        return true;
    }
    // The reader takes a value line of at most kLineBufferSize - 1
    // characters, continuation tabs included; a longer line could never be
    // read back, so it is refused here.
    const int continuation = multiLine ? indent + 1 : 0;
    const int allowed = kLineBufferSize - 1 - continuation;

    int start = 0;
    for (;;) {
        int end = start;
        while (end < length && raw[end] != '\n')
            ++end;
        const int lineLength = end - start;
        const bool quoted = needsQuotes(raw + start, lineLength);
        if (escapedLength(raw + start, lineLength) + (quoted ? 2 : 0) > allowed) {
            mFailed = true;
            error.printf("Value line too long. %d characters allowed.", allowed);
            return false;
        }
        if (quoted)
            putEncoded(mValue, '"');
        for (int i = start; i < end; ++i) {
            const uint8_t c = raw[i];
            if (c == '\t') {
                putEncoded(mValue, '\\');
                putEncoded(mValue, 't');
            } else {
                if (needsEscape(c))
                    putEncoded(mValue, '\\');
                putEncoded(mValue, c);
            }
        }
        if (quoted)
            putEncoded(mValue, '"');
        if (end >= length)
            break;
        putEncoded(mValue, '\n');
        for (int t = 0; t < continuation; ++t)
            putEncoded(mValue, '\t');
        start = end + 1;
    }
    return true;
}

bool CWriter::endProperty(String& error)
{
    if (mFailed) {
        error = "The stream failed on previous call";
        return false;
    }
    if (mDepth < 1)
        return refuse(error, "No property to end");
    if (!mPropertyOpen)
        return refuse(error, "Property was never started");

    const int depth = mDepth - 1;
    mPropertyOpen = false;

    // Take the raw value out, encode it back into the value stream, then
    // take the encoded text out in turn.
    CInStreamMemory raw;
    mValue.detachToInStreamMemory(raw);
    bool multiLine = false;
    const bool encoded = encodeValue(raw.getData(), raw.getData() ? raw.getLength() : 0, depth, multiLine, error);
    raw.close();
    CInStreamMemory text;
    mValue.detachToInStreamMemory(text);
    if (!encoded)
        return false;

    const char* name = mNames[depth];
    bool ok = putIndent(depth, error) && put(name, (int)std::strlen(name), error);
    if (multiLine)
        ok = ok && put(" = <\n", 5, error) && putIndent(depth + 1, error);
    else
        ok = ok && put(" = ", 3, error);
    if (ok && text.getData())
        ok = put(reinterpret_cast<const char*>(text.getData()), text.getLength(), error);
    if (multiLine)
        ok = ok && put("\n", 1, error) && putIndent(depth, error) && put(">\n", 2, error);
    else
        ok = ok && put("\n", 1, error);
    if (!ok)
        return false;
    popName();
    return true;
}

// ---------------------------------------------------------------------------
// Typed properties

#define WRITE_TYPED_PROPERTY(writer)                                                                        \
    COutStream* out = beginProperty(name, error);                                                           \
    if (!out || !writer(*out, value, error))                                                                \
        return false;                                                                                       \
    return endProperty(error)

bool CWriter::write_int(const char* name, const int* value, String& error)
{
    WRITE_TYPED_PROPERTY(writeText_int);
}

bool CWriter::write_float(const char* name, const float* value, String& error)
{
    WRITE_TYPED_PROPERTY(writeText_float);
}

bool CWriter::write_bool(const char* name, const bool* value, String& error)
{
    WRITE_TYPED_PROPERTY(writeText_bool);
}

bool CWriter::write_String(const char* name, const String* value, String& error)
{
    WRITE_TYPED_PROPERTY(writeText_String);
}

bool CWriter::write_CVector(const char* name, const CVector* value, String& error)
{
    WRITE_TYPED_PROPERTY(writeText_CVector);
}

bool CWriter::write_CEulerAngles(const char* name, const CEulerAngles* value, String& error)
{
    WRITE_TYPED_PROPERTY(writeText_CEulerAngles);
}

bool CWriter::write_textureStruct(const char* name, const textureStruct* value, String& error)
{
    WRITE_TYPED_PROPERTY(writeText_textureStruct);
}

#undef WRITE_TYPED_PROPERTY
