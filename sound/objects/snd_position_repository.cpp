// The play position repository (see snd_position_repository.h).
#include "sound/objects/snd_position_repository.h"

#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"
#include "sound/snd_voice_systems.h"

#include <cstring>

namespace {

// The last position reported for one playing ID, with the time and rate from which GetCurrPosition
// extrapolates.
struct SEntry {
    SndPlayingID playingID;
    SndBufferPosInformation info;
    OSTime time;
    // Identifies the source that owns the entry; it is only compared, never dereferenced.
    const void* sourceKey;
};

// Entries 0 to s_count - 1 are in use without gaps; s_capacity counts the allocated ones.
SEntry* s_entries = nullptr;
uint32_t s_count = 0;
uint32_t s_capacity = 0;
// Shared by all entries: updates take this stamp rather than reading the clock each time.
OSTime s_timeStamp = 0;
OSMutex s_lock;
bool s_lockReady = false;

// Index of the playing ID's entry, or -1.
int find(SndPlayingID playingID)
{
    for (uint32_t i = 0; i < s_count; ++i)
        if (s_entries[i].playingID == playingID)
            return int(i);
    return -1;
}

// Room for one more entry, the entries moved: false when the pool has none.
bool grow()
{
    // Grows by a single entry, so each add beyond the capacity moves the array. On failure the old
    // array and its capacity stay as they were.
    const uint32_t capacity = s_capacity + 1;
    SEntry* room = static_cast<SEntry*>(
        SND::MemoryMgr::Malloc(SND::SoundEngine::g_DefaultPoolId, uint32_t(capacity * sizeof(SEntry))));
    if (!room)
        return false;
    if (s_count)
        memcpy(room, s_entries, s_count * sizeof(SEntry));
    if (s_entries)
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, s_entries);
    s_entries = room;
    s_capacity = capacity;
    return true;
}

}  // namespace

SNDRESULT CSndPositionRepository::Init()
{
    // The mutex is initialised once and outlives Term, so a repeated Init does not set it up
    // again.
    if (!s_lockReady)
        OSInitMutex(&s_lock);
    s_lockReady = true;
    // Frees the array of an earlier Init. s_lockReady must be set by now, or Term would return at
    // once.
    Term();
    s_entries = static_cast<SEntry*>(SND::MemoryMgr::Malloc(SND::SoundEngine::g_DefaultPoolId,
                                                            uint32_t(kInitialEntries * sizeof(SEntry))));
    // Term left the capacity at 0, so the repository is empty but consistent.
    if (!s_entries)
        return SND_InsufficientMemory;
    s_capacity = kInitialEntries;
    return SND_Success;
}

void CSndPositionRepository::Term()
{
    if (!s_lockReady)
        return;
    OSLockMutex(&s_lock);
    if (s_entries)
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, s_entries);
    s_entries = nullptr;
    s_count = s_capacity = 0;
    OSUnlockMutex(&s_lock);
}

SNDRESULT CSndPositionRepository::UpdatePositionInfo(SndPlayingID playingID, const SndBufferPosInformation* info,
                                                     const void* sourceKey)
{
    if (!s_lockReady || !info)
        return SND_Fail;
    int at = find(playingID);
    // The first source to report an ID keeps it until RemovePlayingID; reports from others are
    // refused.
    if (at >= 0 && s_entries[at].sourceKey != sourceKey)
        return SND_Fail;  // another source of the ID reported first
    OSLockMutex(&s_lock);
    if (at < 0) {
        // Searches again under the lock, as the ID may have been added since the first look.
        at = find(playingID);
        if (at < 0) {
            if (s_count == s_capacity && !grow()) {
                OSUnlockMutex(&s_lock);
                return SND_Fail;
            }
            at = int(s_count++);
            s_entries[at].playingID = playingID;
        }
        // A new entry reads the clock itself, because SetTimeStamp does nothing while the
        // repository is empty and the shared stamp may be old.
        s_timeStamp = OSGetTime();
        s_entries[at].sourceKey = sourceKey;
    }
    s_entries[at].info = *info;
    s_entries[at].time = s_timeStamp;
    OSUnlockMutex(&s_lock);
    return SND_Success;
}

void CSndPositionRepository::SetRate(SndPlayingID playingID, float rate, const void* sourceKey)
{
    if (!s_lockReady)
        return;
    const int at = find(playingID);
    if (at < 0 || s_entries[at].sourceKey != sourceKey)
        return;
    OSLockMutex(&s_lock);
    // Restarts the extrapolation at the shared stamp, so the new rate does not apply to time
    // before it. A rate of 0 holds the position still.
    s_entries[at].time = s_timeStamp;
    s_entries[at].info.fLastRate = rate;
    OSUnlockMutex(&s_lock);
}

SNDRESULT CSndPositionRepository::GetCurrPosition(SndPlayingID playingID, int32_t* positionMs, bool extrapolate)
{
    *positionMs = 0;
    if (!s_lockReady)
        return SND_Fail;
    OSLockMutex(&s_lock);
    const int at = find(playingID);
    // A sample rate of 0 counts as no position, since both conversions below divide by it.
    if (at < 0 || s_entries[at].info.uSampleRate == 0) {
        OSUnlockMutex(&s_lock);
        return SND_Fail;
    }
    const SEntry& e = s_entries[at];
    const float rate = float(e.info.uSampleRate);
    // Frames to milliseconds: frame 24000 at 48000 Hz is 500 ms.
    float position = 1000.0f * float(e.info.uSampleFramePos) / rate;
    const float endMs = 1000.0f * float(e.info.uFileEnd) / rate;
    // Limited before the cast, as converting a float too large for uint32_t is undefined.
    const uint32_t end = endMs >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(endMs);
    const float ticksPerMs = SND::SoundEngine::g_fFreqRatio;
    // Adds the time since the entry's stamp, scaled by the rate: 20 ms at rate 0.5 adds 10 ms.
    if (extrapolate && ticksPerMs > 0)
        position += float(OSGetTime() - e.time) / ticksPerMs * e.info.fLastRate;
    const uint32_t ms = position <= 0 ? 0 : position >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(position);
    // Extrapolation may run past the end of the file, so the answer stops there: 2100 ms in a 2000
    // ms file reads 2000.
    const uint32_t out = ms < end ? ms : end;
    *positionMs = out > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(out);
    OSUnlockMutex(&s_lock);
    return SND_Success;
}

// An unknown ID is not an error: the call succeeds with nothing removed.
SNDRESULT CSndPositionRepository::RemovePlayingID(SndPlayingID playingID)
{
    if (!s_lockReady)
        return SND_Success;
    OSLockMutex(&s_lock);
    const int at = find(playingID);
    if (at >= 0) {
        // Closes the gap so the entries in use stay contiguous; the capacity is kept for later
        // IDs.
        for (uint32_t i = uint32_t(at) + 1; i < s_count; ++i)
            s_entries[i - 1] = s_entries[i];
        --s_count;
    }
    OSUnlockMutex(&s_lock);
    return SND_Success;
}

void CSndPositionRepository::SetTimeStamp()
{
    if (s_count)
        s_timeStamp = OSGetTime();
}

uint32_t CSndPositionRepository::GetEntryCount()
{
    return s_count;
}

uint32_t CSndPositionRepository::GetCapacity()
{
    return s_capacity;
}

// Hooks up only these four calls; position updates, rates and time stamps do not go through the
// table.
void installSoundPositionRepository()
{
    gSndVoiceSystems.positionRepositoryInit = CSndPositionRepository::Init;
    gSndVoiceSystems.positionRepositoryTerm = CSndPositionRepository::Term;
    gSndVoiceSystems.getCurrPosition = CSndPositionRepository::GetCurrPosition;
    gSndVoiceSystems.removePlayingID = CSndPositionRepository::RemovePlayingID;
}

// Clears the pointers only. The entries stay allocated unless Term has run, and after this it can
// no longer be reached through the table.
void uninstallSoundPositionRepository()
{
    gSndVoiceSystems.removePlayingID = nullptr;
    gSndVoiceSystems.getCurrPosition = nullptr;
    gSndVoiceSystems.positionRepositoryTerm = nullptr;
    gSndVoiceSystems.positionRepositoryInit = nullptr;
}
