// CSndMarkers: the cue points of one source's media (SndAudioMarker: ID,
// position in sample frames from the data start, label or null), in the
// order of the cue chunk. The array and the labels are owned and come from
// the low-level engine's pool; an empty list has count 0 and no array.
//
// While the source plays it hands each stretch of media it passed to
// NotifyRelevantMarkers, which reports the markers inside it to the playing
// manager when the instance's event asked for marker callbacks.
//
// Audio thread, under g_csMain.
#pragma once

#include "sound/snd_playing_mgr.h"
#include "sound/snd_types.h"

#include <cstdint>

class CSndPBI;

class CSndMarkers {
public:
    CSndMarkers() {}
    ~CSndMarkers() { Free(); }
    CSndMarkers(const CSndMarkers&) = delete;
    CSndMarkers& operator=(const CSndMarkers&) = delete;

    // An array of count markers, labels unset: 1, or 52 (count 0) when the
    // pool has no room. Any earlier list is freed first.
    SNDRESULT Allocate(uint32_t count);
    // Stores a copy of length bytes plus a terminating zero as the label of
    // marker index (replacing and freeing an earlier one): 1, or 52.
    SNDRESULT SetLabel(uint32_t index, const char* text, uint32_t length);
    // Frees every label and the array; count 0.
    void Free();

    // Reports every marker, in list order, whose position p has
    // from <= p < to, when the instance's playing ID asked for markers.
    void NotifyRelevantMarkers(CSndPBI* pbi, uint32_t from, uint32_t to) const;
    // The first marker nearest the position, or null when there is none.
    const SndAudioMarker* GetClosestMarker(uint32_t position) const;
    // Hands the source's play position (sample frames), rate and length to
    // the position repository under the instance's playing ID, this list
    // being the source's key; only when the ID asked for positions.
    void UpdatePositionInfo(CSndPBI* pbi, float rate, uint32_t position, uint32_t duration) const;
    // The playback-rate factor of a pitch in cents (clamped to +-2400; a
    // pitch that is no number gives the low end).
    static float PlaybackRate(float pitchCents);

    uint32_t Count() const { return m_uNumMarkers; }
    const SndAudioMarker* Markers() const { return m_pMarkers; }
    SndAudioMarker* Marker(uint32_t index) { return index < m_uNumMarkers ? &m_pMarkers[index] : nullptr; }
    const SndAudioMarker* Marker(uint32_t index) const
    {
        return index < m_uNumMarkers ? &m_pMarkers[index] : nullptr;
    }

private:
    uint32_t m_uNumMarkers = 0;
    SndAudioMarker* m_pMarkers = nullptr;
};
