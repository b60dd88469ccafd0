// CSndMusicSegment (see snd_music_segment.h).
#include "sound/music/snd_music_segment.h"

#include "engine/core/byteorder.h"
#include "sound/music/snd_music_track.h"
#include "sound/objects/snd_node_syncs.h"
#include "sound/snd_audio_thread.h"

#include <cstdlib>

namespace {

// Reads a segment's duration and cues from its bank body and answers where the segment can be left
// or entered. Cues are stored as samples from the segment's start, while positions passed in and
// out count from the first cue, the entry cue; the last one is the exit cue. So negative positions
// lie in the pre-entry part. The searches take the cues as ascending and need at least one, which
// Create and SetInitialValues see to. A cue record is 12 bytes: a 4-byte ID and an 8-byte double.
const size_t kCueBytes = 12;

// Clamps to the 32-bit range instead of wrapping: 3000000000 becomes 2147483647.
int32_t saturate(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

}  // namespace

CSndMusicSegment* CSndMusicSegment::Create(uint32_t id)
{
    CSndMusicSegment* segment = new CSndMusicSegment(id);
    if (!segment)
        return nullptr;
    const SndMusicMarker first = {0, 0};
    // The two cues at 0 serve as entry and exit until a body brings its own, so a new segment has
    // an active duration of 0.
    if (!segment->m_markers.Add(first) || !segment->m_markers.Add(first)) {
        delete segment;
        return nullptr;
    }
    return sndEnterIndex(segment, eSndIndex_AudioNodes);
}

CSndMusicSegment::~CSndMusicSegment()
{
    m_markers.Term();
}

SNDRESULT CSndMusicSegment::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial)
{
    CByteReader in(body, size);
    SNDRESULT result = SetMusicNodeParams(in, partial);
    if (result != SND_Success)
        return result;
    const double duration = in.beDouble();
    const uint32_t count = in.be32();
    // The whole cue table must be present before the duration or cues are touched, so a short body
    // leaves both as they were.
    if (!in.ok() || !in.has(size_t(count) * kCueBytes))
        return SND_Fail;
    m_duration = SndMusicMsToSamples(duration);
    // Without cues in the body the present ones stay. After Create these are the two at 0, so the
    // whole duration counts as post-exit.
    if (!count)
        return SND_Success;
    // Room first: the list is never left empty (every query reads the
    // entry and exit cues).
    if (!m_markers.Reserve(count))
        return SND_Fail;
    m_markers.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        SndMusicMarker cue;
        cue.id = in.be32();
        cue.position = SndMusicMsToSamples(in.beDouble());
        if (!m_markers.Add(cue))
            return SND_Fail;
    }
    return SND_Success;
}

SNDRESULT CSndMusicSegment::CanAddChild(CSndAudioNode* child)
{
    return MusicChildChecks(child, eSndNodeCategory_MusicTrack);
}

CSndMusicTrack* CSndMusicSegment::Track(uint16_t index) const
{
    // The cast relies on CanAddChild, which asks for music tracks as children.
    return index < Children() ? static_cast<CSndMusicTrack*>(Child(index).node) : nullptr;
}

SNDRESULT CSndMusicSegment::ExecuteAction(ActionParams& params)
{
    // A seek goes to the renderer, which finds the playing contexts of this node. Without seek
    // data it does nothing and still succeeds.
    if (params.eType == eSndActionParam_Seek) {
        if (params.seek)
            SeekToRenderer(params.gameObject, *params.seek);
        return SND_Success;
    }
    return CSndMusicNode::ExecuteAction(params);
}

SNDRESULT CSndMusicSegment::ExecuteActionExcept(ActionParamsExcept& params)
{
    if (params.eType == eSndActionParam_Seek) {
        if (params.seek)
            SeekToRenderer(params.gameObject, *params.seek);
        return SND_Success;
    }
    return CSndMusicNode::ExecuteActionExcept(params);
}

int32_t CSndMusicSegment::PreEntryDuration() const
{
    return m_markers[0].position;
}

int32_t CSndMusicSegment::PostExitDuration() const
{
    // With a duration of 480000 and the exit cue at 432000 this gives 48000. It is negative when
    // the exit cue lies past the duration.
    return saturate(int64_t(m_duration) - m_markers[m_markers.Count() - 1].position);
}

int32_t CSndMusicSegment::ActiveDuration() const
{
    return saturate(int64_t(m_markers[m_markers.Count() - 1].position) - m_markers[0].position);
}

SNDRESULT CSndMusicSegment::GetExitSyncPos(int32_t minPosition, SndSyncType syncType, bool skipEntryCue,
                                           int32_t& position) const
{
    const int64_t entry = m_markers[0].position;
    const int64_t active = ActiveDuration();
    int64_t p = minPosition;
    // The earliest position is the entry cue when that is to be skipped, otherwise the segment's
    // start. With the entry cue at 1000, a request for -5000 becomes 0 or -1000.
    if (skipEntryCue && p < 0)
        p = 0;
    else if (p < -int64_t(PreEntryDuration()))
        p = -int64_t(PreEntryDuration());
    // The exit cue itself is still allowed; anything after it has no sync point.
    if (p > active)
        return SND_Fail;
    const uint32_t last = m_markers.Count() - 1;
    switch (syncType) {
    case SndSyncType_Immediate:
        position = int32_t(p);
        return SND_Success;
    case SndSyncType_NextGrid:
    case SndSyncType_NextBar:
    case SndSyncType_NextBeat: {
        const SndMusicGrid& grid = GetMusicGrid();
        // Bars and beats are counted from the entry cue; only the grid has an offset of its own.
        int64_t value = syncType == SndSyncType_NextGrid ? grid.uGridOffset : 0;
        const int64_t step = syncType == SndSyncType_NextGrid  ? grid.uGridDuration
                             : syncType == SndSyncType_NextBar ? grid.uBarDuration
                                                               : grid.uBeatDuration;
        if (value < p) {
            if (step <= 0)
                return SND_Fail;  // a grid without lines: no sync point ahead
            // The first line at or after p, in one step: a corrupt meter
            // can make the lines a sample apart.
            value += (p - value + step - 1) / step * step;
        }
        // A line on the exit cue counts, one beyond it does not.
        if (value > active)
            return SND_Fail;
        position = int32_t(value);
        return SND_Success;
    }
    case SndSyncType_NextMarker: {
        position = 0;
        const uint32_t target = uint32_t(p + entry);
        // A cue exactly at the target counts. As p is not past the exit cue, that cue is the last
        // resort; the preset 0 remains when a single cue is skipped.
        for (uint32_t i = skipEntryCue ? 1 : 0; i <= last; ++i) {
            if (uint32_t(m_markers[i].position) >= target) {
                position = saturate(int64_t(m_markers[i].position) - entry);
                break;
            }
        }
        return SND_Success;
    }
    case SndSyncType_NextUserMarker:
        // Entry and exit cues are left out, and the cue must lie strictly after p. With cues at
        // 1000, 5000 and 9000 and p = 4000, NextMarker gives 4000 but this case fails.
        for (uint32_t i = 1; i < last; ++i) {
            if (m_markers[i].position > p + entry) {
                position = saturate(int64_t(m_markers[i].position) - entry);
                return SND_Success;
            }
        }
        return SND_Fail;
    case SndSyncType_EntryMarker:
        if (p > 0 || skipEntryCue)
            return SND_Fail;
        position = 0;
        return SND_Success;
    case SndSyncType_ExitMarker:
        position = int32_t(active);
        return SND_Success;
    default:
        return SND_Fail;
    }
}

SNDRESULT CSndMusicSegment::GetEntrySyncPos(const SndMusicTransDestRule& rule, int32_t sourcePosition,
                                            int32_t& position) const
{
    const int64_t entry = m_markers[0].position;
    const uint32_t count = m_markers.Count();
    switch (rule.eEntryType) {
    case SndEntryType_EntryMarker:
        position = 0;
        return SND_Success;
    case SndEntryType_SameTime:
        // The exit cue is excluded: with an active duration of 8000, 7999 is kept and 8000 fails.
        if (sourcePosition >= ActiveDuration())
            return SND_Fail;
        position = sourcePosition;
        return SND_Success;
    case SndEntryType_RandomMarker: {
        // Any cue but the exit cue; a segment of one cue enters at it.
        const uint32_t pick = count > 1 ? SNDRANDOM::Random() % (count - 1) : 0;
        position = saturate(int64_t(m_markers[pick].position) - entry);
        return SND_Success;
    }
    case SndEntryType_RandomUserMarker: {
        if (count <= 2) {
            position = 0;
            return SND_Success;
        }
        // Leaves out the first and last cues: four cues give a pick of 1 or 2. Two or fewer have
        // no user cue, and the modulo would have no valid divisor at two.
        const uint32_t pick = 1 + SNDRANDOM::Random() % (count - 2);
        position = saturate(int64_t(m_markers[pick].position) - entry);
        return SND_Success;
    }
    default:
        return SND_Fail;
    }
}

uint32_t CSndMusicSegment::GetNumUserCuesInRange(int32_t start, int32_t end) const
{
    const int64_t entry = m_markers[0].position;
    const uint32_t from = uint32_t(int64_t(start) + entry);
    const uint32_t to = uint32_t(int64_t(end) + entry);
    uint32_t count = 0;
    // Counts cues between entry and exit from start up to but not including end, so a cue on the
    // border of two adjoining ranges is counted once. The break relies on ascending cues.
    for (uint32_t i = 1; i + 1 < m_markers.Count(); ++i) {
        const uint32_t at = uint32_t(m_markers[i].position);
        if (at < from)
            continue;
        if (at >= to)
            break;
        ++count;
    }
    return count;
}

int32_t CSndMusicSegment::GetClosestCuePosition(int32_t position) const
{
    const int64_t entry = m_markers[0].position;
    const int64_t target = int64_t(position) + entry;
    // The exit cue is no candidate unless it is the only cue. With cues at 0, 4000 and 8000,
    // position 7900 gives 4000.
    const uint32_t candidates = m_markers.Count() > 1 ? m_markers.Count() - 1 : 1;
    uint32_t best = 0;
    int64_t bestDistance = -1;
    for (uint32_t i = 0; i < candidates; ++i) {
        const int64_t distance = std::llabs(m_markers[i].position - target);
        // A distance of -1 means none found yet. The strict comparison lets the earlier cue win a
        // tie: 2000 between cues at 0 and 4000 gives 0.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return saturate(int64_t(m_markers[best].position) - entry);
}

bool CSndMusicSegment::GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list)
{
    // The tracks are asked before the segment itself, and the first true ends the search, so the
    // list may then lack the groups of those not yet asked.
    for (uint16_t i = 0; i < Children(); ++i)
        if (Track(i)->GetStateSyncTypes(group, list))
            return true;
    return CSndParameterNodeBase::GetStateSyncTypes(group, list);
}
