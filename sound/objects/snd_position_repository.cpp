// The play position repository.
#include "sound/objects/snd_position_repository.h"

#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_voice_systems.h"

namespace {

struct SEntry {
    SndPlayingID playingID;
    SndBufferPosInformation info;
    OSTime time;
    const void* sourceKey;
};

SEntry s_entries[CSndPositionRepository::kMaxEntries];
int s_count = 0;
OSMutex s_lock;
bool s_initialized = false;

// Index of the playing ID's entry, or -1; under the lock.
int find(SndPlayingID playingID)
{
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].playingID == playingID)
            return i;
    return -1;
}

}  // namespace

SNDRESULT CSndPositionRepository::Init()
{
    if (!s_initialized)
        OSInitMutex(&s_lock);
    s_initialized = true;
    s_count = 0;
    return SND_Success;
}

void CSndPositionRepository::Term()
{
    if (!s_initialized)
        return;
    OSLockMutex(&s_lock);
    s_count = 0;
    OSUnlockMutex(&s_lock);
}

SNDRESULT CSndPositionRepository::UpdatePositionInfo(SndPlayingID playingID, const SndBufferPosInformation* info,
                                                     const void* sourceKey)
{
    if (!s_initialized || !info || !playingID)
        return SND_Fail;
    OSLockMutex(&s_lock);
    int at = find(playingID);
    if (at >= 0 && s_entries[at].sourceKey != sourceKey) {
        OSUnlockMutex(&s_lock);
        return SND_Fail;
    }
    if (at < 0) {
        if (s_count >= kMaxEntries) {
            OSUnlockMutex(&s_lock);
            return SND_Fail;
        }
        at = s_count++;
        s_entries[at].playingID = playingID;
        s_entries[at].sourceKey = sourceKey;
    }
    s_entries[at].info = *info;
    s_entries[at].time = OSGetTime();
    OSUnlockMutex(&s_lock);
    return SND_Success;
}

void CSndPositionRepository::SetRate(SndPlayingID playingID, float rate)
{
    if (!s_initialized)
        return;
    OSLockMutex(&s_lock);
    const int at = find(playingID);
    if (at >= 0) {
        s_entries[at].time = OSGetTime();
        s_entries[at].info.fLastRate = rate;
    }
    OSUnlockMutex(&s_lock);
}

SNDRESULT CSndPositionRepository::GetCurrPosition(SndPlayingID playingID, int32_t* positionMs, bool extrapolate)
{
    *positionMs = 0;
    if (!s_initialized)
        return SND_Fail;
    OSLockMutex(&s_lock);
    const int at = find(playingID);
    if (at < 0 || s_entries[at].info.uSampleRate == 0) {
        OSUnlockMutex(&s_lock);
        return SND_Fail;
    }
    const SEntry& e = s_entries[at];
    const float rate = float(e.info.uSampleRate);
    float position = 1000.0f * float(e.info.uSampleFramePos) / rate;
    const uint32_t end = uint32_t(1000.0f * float(e.info.uFileEnd) / rate);
    const float ticksPerMs = SND::SoundEngine::g_fFreqRatio;
    if (extrapolate && ticksPerMs > 0)
        position += float(OSGetTime() - e.time) / ticksPerMs * e.info.fLastRate;
    const uint32_t ms = position > 0 ? uint32_t(position) : 0;
    *positionMs = int32_t(ms < end ? ms : end);
    OSUnlockMutex(&s_lock);
    return SND_Success;
}

SNDRESULT CSndPositionRepository::RemovePlayingID(SndPlayingID playingID)
{
    if (!s_initialized)
        return SND_Success;
    OSLockMutex(&s_lock);
    const int at = find(playingID);
    if (at >= 0) {
        for (int i = at + 1; i < s_count; ++i)
            s_entries[i - 1] = s_entries[i];
        --s_count;
    }
    OSUnlockMutex(&s_lock);
    return SND_Success;
}

int CSndPositionRepository::GetEntryCount()
{
    return s_count;
}

void installSoundPositionRepository()
{
    gSndVoiceSystems.positionRepositoryInit = CSndPositionRepository::Init;
    gSndVoiceSystems.positionRepositoryTerm = CSndPositionRepository::Term;
    gSndVoiceSystems.getCurrPosition = CSndPositionRepository::GetCurrPosition;
}
