// Sample memory where AX reads it: a copy of the bytes in the engine's MEM2
// heap (the voices read by physical address, and host memory, as sanitizer
// builds give it to standard containers, lies outside the arenas).
#pragma once

#include "engine/core/heap.h"

#include <cstdint>
#include <cstring>
#include <vector>

class CArenaSamples {
public:
    explicit CArenaSamples(const std::vector<uint8_t>& bytes) : mSize(bytes.size())
    {
        mData = static_cast<uint8_t*>(ourMemAlign2(32, int(mSize ? mSize : 32)));
        if (mData && mSize)
            memcpy(mData, bytes.data(), mSize);
    }
    ~CArenaSamples() { ourFree2(mData); }
    CArenaSamples(const CArenaSamples&) = delete;
    CArenaSamples& operator=(const CArenaSamples&) = delete;
    uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    uint8_t* mData;
    size_t mSize;
};
