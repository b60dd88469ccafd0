// HSound: cached sound event identifiers.
#include "sound/hsound.h"

#include "sound/snd_engine_api.h"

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
    mId = SND::SoundEngine::GetIDFromString(copy);
    return mId != 0;
}
