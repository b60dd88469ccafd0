// CSndMarkers (see snd_markers.h).
#include "sound/objects/snd_markers.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_position_repository.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"

#include <cmath>
#include <cstring>

// Keeps the cue points of a source in one pool array and answers three questions about them: which
// were passed, which is nearest, and where playback stands. Allocate comes first, since SetLabel
// only reaches entries that exist. Labels are separate pool blocks owned by the array, so Free
// releases them before the array itself. The notifying methods only read the list and do nothing
// unless the instance registered for that kind of callback.
SNDRESULT CSndMarkers::Allocate(uint32_t count)
{
    Free();
    // The product is formed in 64 bits because the pool takes a 32-bit size and a wrapped one
    // would give too small an array.
    if (count == 0 || uint64_t(count) * sizeof(SndAudioMarker) > UINT32_MAX)
        return SND_InsufficientMemory;
    void* block = SND::MemoryMgr::Malloc(g_LEngineDefaultPoolId, uint32_t(count * sizeof(SndAudioMarker)));
    if (!block)
        return SND_InsufficientMemory;
    m_pMarkers = static_cast<SndAudioMarker*>(block);
    // SetLabel and Free release a label that is not null, so every entry must start with null.
    for (uint32_t i = 0; i < count; ++i)
        m_pMarkers[i] = SndAudioMarker{0, 0, nullptr};
    m_uNumMarkers = count;
    return SND_Success;
}

SNDRESULT CSndMarkers::SetLabel(uint32_t index, const char* text, uint32_t length)
{
    SndAudioMarker* marker = Marker(index);
    // A length of UINT32_MAX would make length + 1 wrap to 0.
    if (!marker || length == UINT32_MAX)
        return SND_InsufficientMemory;
    // The copy is made before the old label goes, so a failed allocation leaves that label in
    // place.
    char* copy = static_cast<char*>(SND::MemoryMgr::Malloc(g_LEngineDefaultPoolId, length + 1));
    if (!copy)
        return SND_InsufficientMemory;
    memcpy(copy, text, length);
    copy[length] = 0;
    // A later label for the same cue replaces the earlier one.
    if (marker->strLabel)
        SND::MemoryMgr::Free(g_LEngineDefaultPoolId, const_cast<char*>(marker->strLabel));
    marker->strLabel = copy;
    return SND_Success;
}

void CSndMarkers::Free()
{
    if (m_pMarkers) {
        for (uint32_t i = 0; i < m_uNumMarkers; ++i)
            if (m_pMarkers[i].strLabel)
                SND::MemoryMgr::Free(g_LEngineDefaultPoolId, const_cast<char*>(m_pMarkers[i].strLabel));
        SND::MemoryMgr::Free(g_LEngineDefaultPoolId, m_pMarkers);
    }
    m_pMarkers = nullptr;
    m_uNumMarkers = 0;
}

void CSndMarkers::NotifyRelevantMarkers(CSndPBI* pbi, uint32_t from, uint32_t to) const
{
    if (m_uNumMarkers == 0 || !pbi || !(pbi->RegisteredNotifications() & SndCallback_Marker))
        return;
    CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr;
    if (!playing)
        return;
    for (uint32_t i = 0; i < m_uNumMarkers; ++i) {
        const uint32_t p = m_pMarkers[i].dwPosition;
        // The end is excluded so that adjoining stretches report a marker once: with 0 to 512 and
        // then 512 to 1024, a marker at 512 belongs to the second.
        if (from <= p && p < to)
            playing->NotifyMarker(pbi->GetPlayingID(), &m_pMarkers[i]);
    }
}

const SndAudioMarker* CSndMarkers::GetClosestMarker(uint32_t position) const
{
    const SndAudioMarker* best = nullptr;
    uint32_t bestDistance = 0;
    for (uint32_t i = 0; i < m_uNumMarkers; ++i) {
        const int32_t difference = int32_t(m_pMarkers[i].dwPosition - position);
        // The magnitude of the signed difference, taken without overflow.
        const uint32_t distance = difference < 0 ? 0u - uint32_t(difference) : uint32_t(difference);
        // A tie keeps the earlier entry: for position 200, markers at 100 and 300 give the one at
        // 100.
        if (!best || distance < bestDistance) {
            best = &m_pMarkers[i];
            bestDistance = distance;
        }
    }
    return best;
}

void CSndMarkers::UpdatePositionInfo(CSndPBI* pbi, float rate, uint32_t position, uint32_t duration) const
{
    if (!pbi || !(pbi->RegisteredNotifications() & SndCallback_EnableGetSourcePlayPosition))
        return;
    const SndBufferPosInformation info = {position, rate, duration, pbi->SampleRate()};
    CSndPositionRepository::UpdatePositionInfo(pbi->GetPlayingID(), &info, this);
}

float CSndMarkers::PlaybackRate(float pitchCents)
{
    // Held to the voice's range; a pitch that is no number plays at the low
    // end, as the voice plays it, so the rate stays a number.
    const float cents = !(pitchCents >= -2400.0f) ? -2400.0f : pitchCents > 2400.0f ? 2400.0f : pitchCents;
    // 1200 cents double the rate, so the result runs from 0.25 at -2400 to 4 at 2400.
    return powf(2.0f, cents / 1200.0f);
}
