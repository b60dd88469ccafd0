// CSndPositionRepository: the play positions of sounds whose playing IDs
// asked for position queries (SndCallback_EnableGetSourcePlayPosition).
//
// A source of such a playing ID reports its position once a frame on the
// audio thread (UpdatePositionInfo, with the source as its key: the first
// source to report keeps the entry); the game reads it on its own thread
// through SND::SoundEngine::GetSourcePlayPosition, extrapolated from the
// report by the time since and the rate. A pause reports rate 0. Every
// access to the table is made under the repository's lock; the lookups
// made before taking it only read the table, which only the audio thread
// changes.
//
// The table starts with room for kInitialEntries in the default pool and
// grows by one entry at a time; a report that cannot grow it fails and the
// ID stays without an entry. The time stamp is set by the low-level engine
// at the start of each frame's voice update (audio thread, without the
// lock); every report of that frame carries it. The sound engine's Init and
// Term call Init and Term; the playing manager removes an ID when it ends.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_types.h"

#include <cstdint>

// A source's position as it reports it.
struct SndBufferPosInformation {
    uint32_t uSampleFramePos;  // play position in sample frames
    float fLastRate;           // playback-rate factor, 0 while paused
    uint32_t uFileEnd;         // the source's length in sample frames
    uint32_t uSampleRate;      // Hz
};

class CSndPositionRepository {
public:
    static constexpr uint32_t kInitialEntries = 8;

    // 1, or 52 when the first room cannot be had.
    static SNDRESULT Init();
    static void Term();
    // 1, or 2 when another source of the ID owns the entry or the table
    // cannot grow.
    static SNDRESULT UpdatePositionInfo(SndPlayingID playingID, const SndBufferPosInformation* info,
                                        const void* sourceKey);
    // A pause (rate 0) or resume of the source that owns the ID's entry;
    // another source of the ID changes nothing, as its reports do not.
    static void SetRate(SndPlayingID playingID, float rate, const void* sourceKey);
    // 1 with the position in milliseconds (never beyond the source's end),
    // or 2 with 0 when the ID has no entry.
    static SNDRESULT GetCurrPosition(SndPlayingID playingID, int32_t* positionMs, bool extrapolate);
    static SNDRESULT RemovePlayingID(SndPlayingID playingID);
    // The start of a frame's voice update: its reports carry this time.
    static void SetTimeStamp();
    static uint32_t GetEntryCount();
    static uint32_t GetCapacity();
};

// Fills the core's entries for the repository; called by
// installSoundVoiceSystems.
void installSoundPositionRepository();
void uninstallSoundPositionRepository();
