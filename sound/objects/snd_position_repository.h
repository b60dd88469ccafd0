// CSndPositionRepository: the play positions of sounds whose playing IDs
// asked for position queries.
//
// A source of such a playing ID reports its position once a frame on the
// audio thread (UpdatePositionInfo, with the source as its key: the first
// source to report keeps the entry); the game reads it on its own thread
// through SND::SoundEngine::GetSourcePlayPosition, extrapolated from the
// report by the time since and the rate. A pause reports rate 0. Every
// access to the table is made under the repository's lock. The table holds
// kMaxEntries playing IDs; a report that finds it full fails and the ID
// stays without an entry. The sound engine's Init and Term call Init and
// Term.
#pragma once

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
    static constexpr int kMaxEntries = 64;

    static SNDRESULT Init();
    static void Term();
    // 1, or 2 when another source of the ID owns the entry or the table is
    // full.
    static SNDRESULT UpdatePositionInfo(SndPlayingID playingID, const SndBufferPosInformation* info,
                                        const void* sourceKey);
    static void SetRate(SndPlayingID playingID, float rate);
    // 1 with the position in milliseconds (never beyond the source's end),
    // or 2 with 0 when the ID has no entry.
    static SNDRESULT GetCurrPosition(SndPlayingID playingID, int32_t* positionMs, bool extrapolate);
    static SNDRESULT RemovePlayingID(SndPlayingID playingID);
    static int GetEntryCount();
};

// Fills the core's entries for the repository; part of the voices'
// start-up, beside installSoundVoiceSystems.
void installSoundPositionRepository();
