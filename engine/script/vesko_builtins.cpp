// Program 0 "_native" and the built-in String and Vector natives.
//
// Every proxy takes its argument frame: the result cell first (when the
// function returns a value), then the object pointer, then the arguments.
// Methods called on a null object return their neutral value.
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

#include "engine/file/file_path_manip.h"
#include "engine/platform/gtfo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Finite in a float, whose limit is about 3.4e38. initNativeProgram exports it by address, so it
// must be an object with static storage, not a macro or a local.
float kHugeFloat = 1e32f;

// Frames are addressed in 4-byte cells, so cell 2 starts at byte 8. Copying with memcpy lets the
// same cell be read as an integer, a float or an address without breaking aliasing rules.
uint32_t frameWord(void* frame, int cell)
{
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(frame) + 4 * cell, 4);
    return v;
}
int32_t frameInt(void* frame, int cell) { return static_cast<int32_t>(frameWord(frame, cell)); }
void setFrameInt(void* frame, int cell, int32_t v) { std::memcpy(static_cast<uint8_t*>(frame) + 4 * cell, &v, 4); }
void setFrameFloat(void* frame, int cell, float v) { std::memcpy(static_cast<uint8_t*>(frame) + 4 * cell, &v, 4); }

// The string a cell holds (an unconstructed zero cell becomes empty first).
String& stringCell(void* cell) { return veskoFrameString(cell, 0, true); }
// Cell 0 is the result only for functions that return a value; in a void method the object sits
// there instead.
String& resultString(void* frame) { return stringCell(frame); }
// The object of a String method (cell 1), or null.
String* thisString(void* frame)
{
    // The object comes from a script: only a string cell in script memory counts.
    const uint32_t address = frameWord(frame, 1);
    // Zero is ruled out first, then both tests must pass before the address becomes a pointer.
    // Callers treat nullptr as a null object and return 0 or an empty string.
    return address && isVeskoStringCell(address) && isVeskoScriptMemory(address, 4) ? &stringCell(wordToPtr(address))
                                                                                     : nullptr;
}
int textLength(const String& s) { return static_cast<int>(std::strlen(s)); }

void String_length_proxy(void* frame)
{
    if (!frame) return;
    String* self = thisString(frame);
    setFrameInt(frame, 0, self ? textLength(*self) : 0);
}

void String_getCharacter_proxy(void* frame)
{
    if (!frame) return;
    String* self = thisString(frame);
    // N counts from 0 and goes to substring without a range check here, so its handling of odd
    // positions decides the result.
    if (self) resultString(frame) = self->substring(frameInt(frame, 2), 1);
    else resultString(frame).empty();
}

void String_substring_proxy(void* frame)
{
    if (!frame) return;
    String* self = thisString(frame);
    if (self) resultString(frame) = self->substring(frameInt(frame, 2), frameInt(frame, 3));
    else resultString(frame).empty();
}

void String_left_proxy(void* frame)
{
    if (!frame) return;
    String* self = thisString(frame);
    const int n = frameInt(frame, 2);
    // Zero and negative counts give an empty result and never reach substring.
    if (self && n >= 1) resultString(frame) = self->substring(0, n);
    else resultString(frame).empty();
}

void String_right_proxy(void* frame)
{
    if (!frame) return;
    String* self = thisString(frame);
    const int n = frameInt(frame, 2);
    if (!self || n < 1) {
        resultString(frame).empty();
        return;
    }
    const int length = textLength(*self);
    // Taking the whole string here keeps length - n from going negative. For "hello", n = 3 gives
    // substring(2, 3), "llo", while n = 9 copies all five characters.
    if (n >= length) resultString(frame) = *self;
    else resultString(frame) = self->substring(length - n, n);
}

// atoi with the console's 32-bit long: a number beyond the int range
// saturates instead of wrapping in a wider long.
int32_t textToInt(const char* text)
{
    // Parsing stops at the first character that is not a digit, so "12ab" gives 12 and text with
    // no number gives 0. "3000000000" fits the wide type and is then clamped to 2147483647.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void String_atoi_proxy(void* frame)
{
    if (!frame) return;
    String* self = thisString(frame);
    setFrameInt(frame, 0, self ? textToInt(*self) : 0);
}

void String_atof_proxy(void* frame)
{
    if (!frame) return;
    String* self = thisString(frame);
    setFrameFloat(frame, 0, self ? static_cast<float>(std::atof(*self)) : 0.0f);
}

// The Vector object of a method whose object lies in `cell`.
float* thisVector(void* frame, int cell)
{
    const uint32_t address = frameWord(frame, cell);
    // All 12 bytes must lie in script memory because callers copy three floats at once. The cell
    // is a parameter because void methods hold the object in cell 0 and value-returning ones in
    // cell 1.
    return address && isVeskoScriptMemory(address, 12) ? static_cast<float*>(wordToPtr(address)) : nullptr;
}

void Vector_zero_proxy(void* frame)
{
    if (!frame) return;
    float* v = thisVector(frame, 0);
    if (v) {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(v, zero, 12);
    }
}

float vectorLength(const float* v)
{
    float c[3];
    std::memcpy(c, v, 12);
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

void Vector_length_proxy(void* frame)
{
    if (!frame) return;
    float* v = thisVector(frame, 1);
    setFrameFloat(frame, 0, v ? vectorLength(v) : 0.0f);
}

void Vector_normalize_proxy(void* frame)
{
    if (!frame) return;
    float* v = thisVector(frame, 0);
    if (!v) return;
    const float length = vectorLength(v);
    // Written as a negation so that a NaN length is turned away along with zero; the vector then
    // keeps its old contents.
    if (!(length > 0.0f)) return;
    float c[3];
    std::memcpy(c, v, 12);
    // (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
    for (float& x : c) x /= length;
    std::memcpy(v, c, 12);
}

}  // namespace

void VeskoVirtualMachine::initNativeProgram()
{
    VeskoProgram* program = new (std::nothrow) VeskoProgram;
    // The constructor must leave dialogDatabase set; a null there counts as a failed allocation
    // too.
    if (!program || !program->dialogDatabase) GTFO("Out of memory");
    program->freeMemory();
    copyPath(program->name, kNativeProgramName);
    // The native program names itself as its parent.
    copyPath(program->parentName, kNativeProgramName);
    program->index = 0;
    programList[0] = program;
    programCount = 1;

    // The signature and the proxy must agree on the frame: a return type puts the result in cell 0
    // and shifts the object to cell 1, and the proxies read their cells by fixed number.
    exportNativeFunction("String", "int length()", String_length_proxy);
    exportNativeFunction("String", "String getCharacter(int N)", String_getCharacter_proxy);
    exportNativeFunction("String", "String substring(int start, int run)", String_substring_proxy);
    exportNativeFunction("String", "String left(int n)", String_left_proxy);
    exportNativeFunction("String", "String right(int n)", String_right_proxy);
    exportNativeFunction("String", "int atoi()", String_atoi_proxy);
    exportNativeFunction("String", "float atof()", String_atof_proxy);

    // The size and the offsets 0, 4 and 8 match the three packed floats the Vector proxies copy.
    exportClass("Vector", nullptr, 12);
    exportMemberVariable("Vector", "float x", 0);
    exportMemberVariable("Vector", "float y", 4);
    exportMemberVariable("Vector", "float z", 8);
    exportNativeFunction("Vector", "void zero()", Vector_zero_proxy);
    exportNativeFunction("Vector", "float length()", Vector_length_proxy);
    exportNativeFunction("Vector", "void normalize()", Vector_normalize_proxy);

    exportGlobalVariable("@float gTimeSlice", &gTimeSlice, nullptr, nullptr);
    exportGlobalVariable("float kHugeFloat", &kHugeFloat, nullptr, nullptr);
}
