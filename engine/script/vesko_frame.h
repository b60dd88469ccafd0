// Typed access to the argument frame of a native script function.
//
// A native proxy receives one pointer to its frame inside the calling
// thread's stack (or an event's argument buffer): the result cell first
// (12 bytes for a vector, 4 otherwise), then the object pointer of a
// method, then every argument by value. Cells are addressed here by byte
// offset and copied with memcpy, since a frame is only word-aligned (the
// machine refuses a script's frame that is not: String cells are String
// objects). Address cells hold 32-bit low addresses (ptrword.h); a
// String cell holds its text's address, and a zero cell is an unconstructed
// string that reads as "".
//
// A call whose frame offset is negative hands the native a null frame: the
// cells of a null frame read as zero (null objects, empty texts) and
// writes to them go nowhere, so a native reached without a frame fails
// as a call on a null object instead of following the null pointer.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_memory.h"

#include <cstdint>
#include <cstring>

inline uint8_t* veskoFrameBytes(void* frame, int offset) { return static_cast<uint8_t*>(frame) + offset; }

inline uint32_t veskoFrameWord(void* frame, int offset)
{
    if (!frame) return 0;
    uint32_t v;
    std::memcpy(&v, veskoFrameBytes(frame, offset), 4);
    return v;
}
inline int32_t veskoFrameInt(void* frame, int offset) { return static_cast<int32_t>(veskoFrameWord(frame, offset)); }
inline bool veskoFrameBool(void* frame, int offset) { return veskoFrameWord(frame, offset) != 0; }
inline float veskoFrameFloat(void* frame, int offset)
{
    if (!frame) return 0.0f;
    float v;
    std::memcpy(&v, veskoFrameBytes(frame, offset), 4);
    return v;
}
inline CVector veskoFrameVector(void* frame, int offset)
{
    if (!frame) return CVector(0.0f, 0.0f, 0.0f);
    float c[3];
    std::memcpy(c, veskoFrameBytes(frame, offset), 12);
    return CVector(c[0], c[1], c[2]);
}
// The text of a String argument; "" for an unconstructed (zero) cell.
inline const char* veskoFrameText(void* frame, int offset)
{
    const char* text = wordToPtr<const char>(veskoFrameWord(frame, offset));
    return text ? text : "";
}
// As veskoFrameText for a cell a script wrote: a word that is no live text
// (vesko_memory.h) reads as "" instead of being followed.
inline const char* veskoFrameScriptText(void* frame, int offset)
{
    const uint32_t word = veskoFrameWord(frame, offset);
    return word && isVeskoScriptText(word) ? wordToPtr<const char>(word) : "";
}
// The native object a pointer cell refers to, or null. The cell comes from
// a script: an address outside script memory (vesko_memory.h) reads as
// null, so the native reports a null object instead of following it.
template <class T> inline T* veskoFrameObject(void* frame, int offset)
{
    const uint32_t word = veskoFrameWord(frame, offset);
    return word && isVeskoScriptMemory(word, 1) ? wordToPtr<T>(word) : nullptr;
}

// Reports "CLASS::METHOD - called on NULL object" as the running native
// function's exception (vesko_vm.cpp).
void veskoReportNullObject(const char* className, const char* method);

// The object a method was called on, or null after reporting the null
// object as the native function's exception.
template <class T>
inline T* veskoFrameObjectOrReport(void* frame, int offset, const char* className, const char* method)
{
    T* object = veskoFrameObject<T>(frame, offset);
    if (!object)
        veskoReportNullObject(className, method);
    return object;
}

inline void setVeskoFrameWord(void* frame, int offset, uint32_t v)
{
    if (frame) std::memcpy(veskoFrameBytes(frame, offset), &v, 4);
}
inline void setVeskoFrameInt(void* frame, int offset, int32_t v) { setVeskoFrameWord(frame, offset, static_cast<uint32_t>(v)); }
inline void setVeskoFrameBool(void* frame, int offset, bool v) { setVeskoFrameWord(frame, offset, v ? 1u : 0u); }
inline void setVeskoFrameFloat(void* frame, int offset, float v)
{
    if (frame) std::memcpy(veskoFrameBytes(frame, offset), &v, 4);
}
inline void setVeskoFrameVector(void* frame, int offset, const CVector& v)
{
    if (!frame) return;
    const float c[3] = {v.x, v.y, v.z};
    std::memcpy(veskoFrameBytes(frame, offset), c, 12);
}
// Euler angles travel in a vector cell as pitch, heading, bank.
inline CEulerAngles veskoFrameAngles(void* frame, int offset)
{
    const CVector v = veskoFrameVector(frame, offset);
    return CEulerAngles(v.x, v.y, v.z);
}
inline void setVeskoFrameAngles(void* frame, int offset, const CEulerAngles& e)
{
    setVeskoFrameVector(frame, offset, CVector(e.pitch, e.heading, e.bank));
}

// The String held in a cell, for assignment to a String result. A zero
// (unconstructed) cell is given the empty text first; so is, when
// `scriptCell` is true, a cell whose word is no live text (a script wrote
// it), so that the assignment never releases a text the cell does not hold.
inline String& veskoFrameString(void* frame, int offset, bool scriptCell = false)
{
    // A null frame's result goes to a cell of its own, which nothing reads.
    alignas(String) static uint32_t nullFrameCell = 0;
    uint8_t* cell = frame ? veskoFrameBytes(frame, offset) : reinterpret_cast<uint8_t*>(&nullFrameCell);
    uint32_t word;
    std::memcpy(&word, cell, 4);
    if (word == 0 || (scriptCell && !isVeskoScriptText(word))) {
        word = ptrToWord(String::fastEmptyString);
        std::memcpy(cell, &word, 4);
    }
    return *reinterpret_cast<String*>(cell);
}
