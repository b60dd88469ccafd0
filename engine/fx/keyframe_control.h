// CKeyFrameControl: a float track of (time, value) keys, evaluated by
// linear interpolation, held at its ends (once) or wrapped (loop).
//
// Binary record (little-endian): u32 version (1, anything else is fatal),
// u32 mode, u32 key count n, n x (f32 time, f32 value). Keys are kept in
// file order and expected ascending. Plain value, one thread at a time.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"

class CInStream;

class CKeyFrameControl
{
public:
    static constexpr uint32_t kVersion = 1;
    // Heap bytes per allocated key in memory reports.
    static constexpr int kKeyBytes = 8;

    enum EMode {
        eMode_None = 0,
        eMode_Once = 1,
        eMode_Loop = 2,
    };

    struct SKeyFrame
    {
        float time;
        float value;
    };

    uint32_t mode;
    Array<SKeyFrame> keys;

    CKeyFrameControl() : mode(eMode_None) {}

    // Reads the record. A wrong version is fatal; a short record keeps what
    // was read (the keys read so far).
    void loadBinary(CInStream& in);
    // The track at t: 0 without keys, the one key's value with one; mode 0
    // gives 0, an unknown mode the first key. A looping track whose last key
    // lies at 0 gives its first key.
    float compute(float t) const;
    // Smallest and largest key value; 0 without keys.
    float getMinValue() const;
    float getMaxValue() const;
    int getMemorySizeInBytes() const { return keys.capacity * kKeyBytes; }

private:
    float computeOnce(float t) const;
    float computeLoop(float t) const;
};
