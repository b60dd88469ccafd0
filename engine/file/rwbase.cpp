// Shared state of the property text reader and writer, and the typed value
// readers and writers.
#include "engine/file/rwbase.h"

#include "engine/core/strutil.h"
#include "engine/core/text_depot.h"
#include "engine/file/qmstream.h"
#include "engine/math/euler_angles.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/vector.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A number is read from the value's first line, which never exceeds a line.
constexpr int kMaxValueLine = CRWBase::kLineBufferSize - 1;

// Radians to the degrees written for Euler angles: the float just below the
// one nearest to 180/pi, as the stored texts have always been written.
constexpr float kRadToDegText = 57.2957763671875f;

bool isTagChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '[' || c == ']';
}

// Within plus or minus the largest float; false for NaN and infinities.
bool isFiniteFloat(float v)
{
    return v >= -FLT_MAX && v <= FLT_MAX;
}

// The leading decimal number of a line as "%d" and "%u" take it (spaces, a
// sign, digits; the rest ignored): its sign and its magnitude, which stops
// at ULLONG_MAX. False when no digit follows. The scans themselves leave a
// number past their type's range undefined (in practice wrapped, so that a
// huge count read negative); the callers saturate instead.
bool scanDecimal(const char* line, bool& negative, unsigned long long& magnitude)
{
    const char* s = line;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return false;
    magnitude = std::strtoull(s, nullptr, 10);
    return true;
}

// "a, b, c" from the value's first line: a comma directly after each of the
// first two numbers.
bool readThreeFloats(CInStream& in, float& a, float& b, float& c, String& error)
{
    char line[CRWBase::kLineBufferSize];
    if (!CRWBase::readText_cstring(in, line, kMaxValueLine, error))
        return false;
    if (std::sscanf(line, "%f, %f, %f", &a, &b, &c) != 3) {
        error = "Failed to read from input stream";
        return false;
    }
    return true;
}

// Writes the whole text; false with the error when the stream refuses it.
bool putText(COutStream& out, const char* text, int length, String& error)
{
    if (length > 0 && out.write(text, length) != length) {
        error = "Failed to write to output stream";
        return false;
    }
    return true;
}

bool putText(COutStream& out, const char* text, String& error)
{
    return putText(out, text, static_cast<int>(std::strlen(text)), error);
}

// "a, b, c" of three components in the float form.
bool putThreeFloats(COutStream& out, float a, float b, float c, String& error)
{
    char ta[CRWBase::kFloatTextSize], tb[CRWBase::kFloatTextSize], tc[CRWBase::kFloatTextSize];
    CRWBase::formatFloatText(ta, a);
    CRWBase::formatFloatText(tb, b);
    CRWBase::formatFloatText(tc, c);
    char text[3 * CRWBase::kFloatTextSize + 8];
    const int length = std::__zel_snprintf(text, sizeof text, "%s, %s, %s", ta, tb, tc);
    return putText(out, text, length, error);
}

} // namespace

CRWBase::CRWBase()
{
    std::memset(mNames, 0, sizeof mNames);
}

CRWBase::~CRWBase() {}

const char* CRWBase::getBlockName(int level) const
{
    if (level < 0 || level >= mDepth)
        return "";
    return mNames[level];
}

bool CRWBase::isValidTag(const char* name, int length)
{
    if (!name || length < 1 || length > kMaxTagLength)
        return false;
    for (int i = 0; i < length; ++i) {
        if (!isTagChar(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool CRWBase::isValidTag(const char* name)
{
    if (!name)
        return false;
    // Look one past the limit only, so an overlong name is not walked whole.
    int length = 0;
    while (length <= kMaxTagLength && name[length])
        ++length;
    return isValidTag(name, length);
}

bool CRWBase::pushName(const char* name)
{
    if (mDepth < 0 || mDepth >= kMaxDepth)
        return false;
    char* entry = mNames[mDepth];
    std::memset(entry, 0, sizeof mNames[0]);
    if (name)
        std::strncpy(entry, name, kMaxTagLength);
    ++mDepth;
    return true;
}

bool CRWBase::popName()
{
    if (mDepth <= 0)
        return false;
    --mDepth;
    std::memset(mNames[mDepth], 0, sizeof mNames[0]);
    return true;
}

// ---------------------------------------------------------------------------
// Typed value readers

bool CRWBase::readText_cstring(CInStream& in, char* dest, int maxLength, String& error)
{
    if (!dest || maxLength < 0) {
        error = "NULL string";
        return false;
    }
    // An empty (or absent) value reads as the empty string.
    if (in.eof() != 0) {
        dest[0] = 0;
        return true;
    }
    // One byte more than a line holds, so an overlong line is recognised.
    char line[kLineBufferSize + 1];
    int length = in.getLine(line, sizeof line);
    if (length < 0) {
        error = "Failed to read from input stream";
        return false;
    }
    // A value whose first line is empty (it began with a line feed) reads as
    // the empty string.
    const int allowed = maxLength < kMaxValueLine ? maxLength : kMaxValueLine;
    if (length > allowed) {
        error.printf("Input value is too long. %d characters allowed", allowed);
        return false;
    }
    std::memcpy(dest, line, length);
    dest[length] = 0;
    return true;
}

bool CRWBase::readText_String(CInStream& in, String* value, String& error)
{
    if (!value) {
        error = "NULL string";
        return false;
    }
    char text[kLineBufferSize];
    if (!readText_cstring(in, text, kMaxValueLine, error))
        return false;
    *value = text;
    return true;
}

bool CRWBase::readText_int(CInStream& in, int* value, String& error)
{
    char line[kLineBufferSize];
    if (!readText_cstring(in, line, kMaxValueLine, error))
        return false;
    bool negative = false;
    unsigned long long magnitude = 0;
    if (!scanDecimal(line, negative, magnitude)) {
        error = "Failed to parse input string";
        return false;
    }
    // Past the int range the value saturates.
    int v = 0;
    if (negative)
        v = magnitude >= 0x80000000ull ? INT_MIN : -static_cast<int>(magnitude);
    else
        v = magnitude > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(magnitude);
    if (value)
        *value = v;
    return true;
}

bool CRWBase::readText_unsigned(CInStream& in, unsigned int* value, String& error)
{
    char line[kLineBufferSize];
    if (!readText_cstring(in, line, kMaxValueLine, error))
        return false;
    bool negative = false;
    unsigned long long magnitude = 0;
    if (!scanDecimal(line, negative, magnitude)) {
        error = "Failed to parse input string";
        return false;
    }
    // As "%u" does within 32 bits: a negative number counts down from 2^32
    // ("-1" is 0xFFFFFFFF); a magnitude past the range saturates.
    unsigned int v = UINT_MAX;
    if (magnitude <= UINT_MAX)
        v = negative ? 0u - static_cast<unsigned int>(magnitude) : static_cast<unsigned int>(magnitude);
    if (value)
        *value = v;
    return true;
}

bool CRWBase::readText_float(CInStream& in, float* value, String& error, bool wrap)
{
    char line[kLineBufferSize];
    if (!readText_cstring(in, line, kMaxValueLine, error))
        return false;
    float v = 0.0f;
    if (std::sscanf(line, "%f", &v) != 1) {
        error = "Failed to read from input stream";
        return false;
    }
    if (wrap)
        v = wrapPi(v);
    if (value)
        *value = v;
    return true;
}

bool CRWBase::readText_bool(CInStream& in, bool* value, String& error)
{
    int v = 0;
    if (!readText_int(in, &v, error))
        return false;
    if (value)
        *value = v > 0;
    return true;
}

bool CRWBase::readText_CVector(CInStream& in, CVector* value, String& error)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!readThreeFloats(in, x, y, z, error))
        return false;
    if (!isFiniteFloat(x) || !isFiniteFloat(y) || !isFiniteFloat(z)) {
        error = "Invalid vector";
        return false;
    }
    if (value)
        *value = CVector(x, y, z);
    return true;
}

bool CRWBase::readText_CEulerAngles(CInStream& in, CEulerAngles* value, String& error, bool wrap)
{
    // The text holds heading, pitch, bank in degrees.
    float heading = 0.0f, pitch = 0.0f, bank = 0.0f;
    if (!readThreeFloats(in, heading, pitch, bank, error))
        return false;
    heading *= kDegToRad;
    pitch *= kDegToRad;
    bank *= kDegToRad;
    if (wrap) {
        heading = wrapPi(heading);
        pitch = wrapPi(pitch);
        bank = wrapPi(bank);
    }
    if (!isFiniteFloat(heading) || !isFiniteFloat(pitch) || !isFiniteFloat(bank)) {
        error = "Invalid Euler Angles";
        return false;
    }
    if (value)
        *value = CEulerAngles(pitch, heading, bank);
    return true;
}

bool CRWBase::readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& error)
{
    if (!value) {
        error = "NULL string";
        return false;
    }
    FastString tag;
    if (!readText_String(in, &tag, error))
        return false;
    value->importTextForTag(tag);
    return true;
}

// ---------------------------------------------------------------------------
// Typed value writers

void CRWBase::formatFloatText(char* text, float value)
{
    std::__zel_snprintf(text, kFloatTextSize, "%g", static_cast<double>(value));
    // Negative zero prints as "-0"; the text form has no signed zero.
    if (std::strcmp(text, "-0") == 0)
        std::strcpy(text, "0");
}

bool CRWBase::writeText_cstring(COutStream& out, const char* value, String& error)
{
    if (!value) {
        error = "NULL string";
        return false;
    }
    return putText(out, value, error);
}

bool CRWBase::writeText_String(COutStream& out, const String* value, String& error)
{
    return writeText_cstring(out, value ? static_cast<const char*>(*value) : nullptr, error);
}

bool CRWBase::writeText_int(COutStream& out, const int* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    char text[16];
    const int length = std::__zel_snprintf(text, sizeof text, "%d", *value);
    return putText(out, text, length, error);
}

bool CRWBase::writeText_unsigned(COutStream& out, const unsigned int* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    char text[16];
    const int length = std::__zel_snprintf(text, sizeof text, "%u", *value);
    return putText(out, text, length, error);
}

bool CRWBase::writeText_float(COutStream& out, const float* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    char text[kFloatTextSize];
    formatFloatText(text, *value);
    return putText(out, text, error);
}

bool CRWBase::writeText_bool(COutStream& out, const bool* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    const int stored = *value ? 1 : 0;
    return writeText_int(out, &stored, error);
}

bool CRWBase::writeText_CVector(COutStream& out, const CVector* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    if (!isFiniteFloat(value->x) || !isFiniteFloat(value->y) || !isFiniteFloat(value->z)) {
        // A broken vector must not poison the document; zeros read back.
        error = "Invalid vector - slammed to zero";
        return putThreeFloats(out, 0.0f, 0.0f, 0.0f, error);
    }
    return putThreeFloats(out, value->x, value->y, value->z, error);
}

bool CRWBase::writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    // The text order is heading, pitch, bank, in degrees.
    const float heading = value->heading * kRadToDegText;
    const float pitch = value->pitch * kRadToDegText;
    const float bank = value->bank * kRadToDegText;
    if (!isFiniteFloat(heading) || !isFiniteFloat(pitch) || !isFiniteFloat(bank)) {
        error = "Invalid Euler Angles - slammed to zero";
        return putThreeFloats(out, 0.0f, 0.0f, 0.0f, error);
    }
    return putThreeFloats(out, heading, pitch, bank, error);
}

bool CRWBase::writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& error)
{
    return writeText_cstring(out, value ? static_cast<const char*>(value->getTag()) : nullptr, error);
}
