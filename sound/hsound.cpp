// HSound: cached sound event identifiers.
#include "sound/hsound.h"

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;

// The sound engine's identifier of an event name: FNV-1 (multiply, then
// xor) over the lower-cased characters.
uint32_t soundIdFromName(const char* name)
{
    uint32_t hash = kFnvOffsetBasis;
    for (const char* p = name; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c >= 'A' && c <= 'Z')
            c = (unsigned char)(c - 'A' + 'a');
        hash *= kFnvPrime;
        hash ^= c;
    }
    return hash;
}

} // namespace

bool HSound::cache(const char* name, bool)
{
    mId = 0;
    if (!name || !name[0])
        return false;
    char copy[kMaxSoundNameLength + 1];
    int i = 0;
    for (; i < kMaxSoundNameLength && name[i]; ++i)
        copy[i] = name[i];
    copy[i] = 0;
    mId = soundIdFromName(copy);
    return mId != 0;
}
