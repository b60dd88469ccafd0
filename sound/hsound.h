// HSound: a cached sound event, one 32-bit sound identifier (0 when none).
//
// The identifier is the sound engine's for the event name: the 32-bit FNV-1
// hash of the lower-cased name (at most kMaxSoundNameLength characters
// count). Cheap to copy; owns nothing.
#pragma once

#include <cstdint>

constexpr int kMaxSoundNameLength = 128;

class HSound {
public:
    HSound() {}
    ~HSound() { mId = 0; }

    // Stores the identifier of the named event; true when it is not 0,
    // false for a null or empty name.
    bool cache(const char* name, bool = false);
    // 0.0: sound lengths are not known here.
    float getLengthInSeconds() const { return 0.0f; }

    uint32_t getId() const { return mId; }

private:
    uint32_t mId = 0;
};
