// CSndMusicTrack and CSndMusicSource (see snd_music_track.h).
#include "sound/music/snd_music_track.h"

#include "engine/core/byteorder.h"
#include "sound/music/snd_music_engine.h"
#include "sound/music/snd_music_node.h"
#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_node_syncs.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_bank_mgr.h"

#include <new>

namespace {

// Loads a music track from a bank body and answers what its segment needs to play it.
// SetInitialValues reads sources, clips, the node block and, on a full read, the sub-track
// selection and look-ahead, strictly in body order, because each step leaves the shared reader
// where the next one begins. Clips name their sources by ID, which GetSourcePtr resolves. A track
// owns its sources, yet one may outlive it: Retire and the instance count together decide when a
// source is destroyed.
const size_t kClipBytes = 40;

}  // namespace

// ---- CSndMusicSource -----------------------------------------------------------------------------

void CSndMusicSource::ReleaseInstance()
{
    // The count is tested before it is lowered, so a call at zero cannot wrap it to 4294967295.
    // Once Destroy has run, nothing may touch this object.
    if (m_uInstances)
        --m_uInstances;
    if (!m_uInstances && m_bRetired)
        CSndSource::Destroy(this);
}

void CSndMusicSource::Retire()
{
    m_bRetired = true;
    if (!m_uInstances)
        CSndSource::Destroy(this);
}

// ---- CSndMusicTrack ------------------------------------------------------------------------------

CSndMusicTrack* CSndMusicTrack::Create(uint32_t id)
{
    CSndMusicTrack* track = new CSndMusicTrack(id);
    if (!track)
        return nullptr;
    track->Loop(true, true, 0, 0, 0);
    return sndEnterIndex(track, eSndIndex_AudioNodes);
}

CSndMusicTrack::~CSndMusicTrack()
{
    m_playlist.Clear();
    m_uNumSubTrack = 0;
    // Sources are retired rather than destroyed outright, since a music instance may still be
    // playing one; its last ReleaseInstance then destroys it.
    for (SSourceEntry& entry : m_sources)
        if (entry.source)
            entry.source->Retire();
    m_sources.Term();
    m_playlist.Term();
}

int32_t CSndMusicTrack::FindSource(uint32_t sourceID) const
{
    for (uint32_t i = 0; i < m_sources.Count(); ++i)
        if (m_sources[i].sourceID == sourceID)
            return int32_t(i);
    return -1;
}

CSndMusicSource* CSndMusicTrack::GetSourcePtr(uint32_t sourceID) const
{
    const int32_t at = FindSource(sourceID);
    return at < 0 ? nullptr : m_sources[uint32_t(at)].source;
}

SNDRESULT CSndMusicTrack::ReadSources(CByteReader& in)
{
    const uint32_t count = in.be32();
    if (!in.ok())
        return SND_Fail;
    for (uint32_t i = 0; i < count; ++i) {
        SndBankSourceData data;
        SNDRESULT result = ReadSourceRecord(in, data);
        if (result != SND_Success)
            return result;
        // A known ID gets a new source only when the record carries params. An unknown ID first
        // gets an entry with a null source, filled at the end of the loop.
        int32_t at = FindSource(data.sourceID);
        // Media already in the track stay as they are.
        if (at >= 0 && !data.params)
            continue;
        bool added = false;
        if (at < 0) {
            const SSourceEntry entry = {data.sourceID, nullptr};
            if (!m_sources.Add(entry))
                return SND_Fail;
            at = int32_t(m_sources.Count() - 1);
            added = true;
        }
        CSndMusicSource* source = new CSndMusicSource;
        if (!source) {
            if (added)
                m_sources.Erase(uint32_t(at));
            return SND_Fail;
        }
        // The new source is set up before it takes the old one's place. On a first read the
        // look-ahead is still 0 here and SetInitialValues passes on the real one later; a partial
        // re-read stops before that, so the value kept from the earlier full read is used.
        SetSourceFromBank(*source, data);
        source->StreamingLookAhead(m_iLookAheadTime);
        // A plug-in source the re-read replaces lives on while instances
        // still play it.
        if (CSndMusicSource* old = m_sources[uint32_t(at)].source)
            old->Retire();
        m_sources[uint32_t(at)].source = source;
    }
    return SND_Success;
}

SNDRESULT CSndMusicTrack::ReadClips(CByteReader& in)
{
    const uint32_t count = in.be32();
    if (!in.ok())
        return SND_Fail;
    // A body without clips has no sub-track count either, so nothing more may be read here. Clips
    // already in the playlist stay.
    if (!count)
        return SND_Success;
    // A clip is two 32-bit values and four doubles, 2 * 4 + 4 * 8 = 40 bytes; the extra 4 are the
    // sub-track count behind the last clip. For 3 clips, 124 bytes must remain. Testing this first
    // lets the loop below read without checking each field.
    if (!in.has(size_t(count) * kClipBytes + 4)) {
        in.fail();
        return SND_Fail;
    }
    SndTrackSrcInfo* clips = static_cast<SndTrackSrcInfo*>(sndBankAlloc(uint32_t(sizeof(SndTrackSrcInfo) * count)));
    if (!clips)
        return SND_Fail;
    for (uint32_t i = 0; i < count; ++i) {
        clips[i].trackID = in.be32();
        clips[i].sourceID = in.be32();
        clips[i].fPlayAt = in.beDouble();
        clips[i].fBeginTrimOffset = in.beDouble();
        clips[i].fEndTrimOffset = in.beDouble();
        clips[i].fSrcDuration = in.beDouble();
    }
    m_uNumSubTrack = in.be32();
    // Clips are replaced, not merged by ID as sources are, so a re-read does not double them.
    m_playlist.Clear();
    if (!m_playlist.Reserve(count)) {
        sndBankFree(clips);
        return SND_Fail;
    }
    for (uint32_t i = 0; i < count; ++i)
        AddPlaylistItem(clips[i]);
    sndBankFree(clips);
    return SND_Success;
}

SNDRESULT CSndMusicTrack::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    SNDRESULT result = ReadSources(in);
    if (result != SND_Success)
        return result;
    result = ReadClips(in);
    if (result != SND_Success)
        return result;
    result = ReadNodeBlockAndLoop(in, partial);
    if (partial || result != SND_Success)
        return result;
    const uint32_t selection = in.be32();
    const int32_t lookAheadMs = int32_t(in.be32());
    // Both values are checked before either is stored, so a body that ends here leaves the old
    // selection and look-ahead in place.
    if (!in.ok())
        return SND_Fail;
    m_eRSType = selection;
    const float scaled = float(lookAheadMs) * SND::MusicEngine::GetSettings().fStreamingLookAheadRatio;
    m_iLookAheadTime = SndMusicMsToSamples(double(scaled));
    // ReadSources created these before the look-ahead had been read, so it has to be handed to
    // them now.
    for (SSourceEntry& entry : m_sources)
        if (entry.source)
            entry.source->StreamingLookAhead(m_iLookAheadTime);
    return SND_Success;
}

SNDRESULT CSndMusicTrack::AddPlaylistItem(const SndTrackSrcInfo& info)
{
    // With a 4000 ms source, begin trim 500, end trim -250 and play-at 1000, the clip lasts 3250
    // ms, is heard from 1500 and starts 500 ms into the source.
    const double length = info.fSrcDuration + info.fEndTrimOffset - info.fBeginTrimOffset;
    // Written as a negation so that a NaN length is left out too.
    if (!(length > 0))
        return SND_Success;
    SndTrackSrc clip;
    clip.uSubTrackIndex = info.trackID;
    clip.srcID = info.sourceID;
    clip.iPlayAt = SndMusicMsToSamples(info.fPlayAt + info.fBeginTrimOffset);
    clip.iClipDuration = SndMusicMsToSamples(length);
    clip.iSrcDuration = SndMusicMsToSamples(info.fSrcDuration);
    // A source of no length (or a negative one) has nowhere to trim into:
    // the clip starts at the source's start.
    clip.iSourceTrimOffset = 0;
    if (clip.iSrcDuration > 0) {
        // The remainder brings the start inside the source but keeps the sign of the trim. In ms
        // terms, a begin trim of -500 on a 4000 ms source gives -500, and adding 4000 makes it
        // 3500.
        int32_t trim = SndMusicMsToSamples(info.fBeginTrimOffset) % clip.iSrcDuration;
        if (trim < 0)
            trim += clip.iSrcDuration;
        clip.iSourceTrimOffset = trim;
    }
    return m_playlist.Add(clip) ? SND_Success : SND_Fail;
}

uint16_t CSndMusicTrack::GetNextRS()
{
    switch (m_eRSType) {
    case SndRSType_Random:
        // Without sub-tracks the remainder would divide by zero.
        return m_uNumSubTrack ? uint16_t(SNDRANDOM::Random() % m_uNumSubTrack) : 0;
    case SndRSType_Sequence:
        // The index starts at 0xFFFF, so the first step wraps it to 0; with 3 sub-tracks the picks
        // run 0, 1, 2, 0. Each call moves on, so asking without playing skips a sub-track.
        ++m_uSequenceIndex;
        if (m_uSequenceIndex >= m_uNumSubTrack)
            m_uSequenceIndex = 0;
        return m_uSequenceIndex;
    default:
        return 0;
    }
}

bool CSndMusicTrack::GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list)
{
    if (Syncs().CheckSyncTypes(group, list))
        return true;
    // The bus is asked only when the track's own syncs return false. The category test is what
    // makes the cast valid.
    CSndAudioNode* bus = ParentBus();
    if (bus && bus->NodeCategory() == eSndNodeCategory_Bus)
        return static_cast<CSndBus*>(bus)->GetStateSyncTypes(group, list);
    return false;
}

SNDRESULT CSndMusicTrack::PrepareData()
{
    for (uint32_t i = 0; i < m_sources.Count(); ++i) {
        SNDRESULT result = m_sources[i].source->PrepareData();
        if (result != SND_Success) {
            // The source that failed is not unprepared: a failure at index 2 undoes 0 and 1 only.
            for (uint32_t j = 0; j < i; ++j)
                m_sources[j].source->UnPrepareData();
            return result;
        }
    }
    return SND_Success;
}

void CSndMusicTrack::UnPrepareData()
{
    for (SSourceEntry& entry : m_sources)
        entry.source->UnPrepareData();
}

SNDRESULT CSndMusicTrack::ExecuteAction(ActionParams& params)
{
    if (params.isMasterCall)
        PauseTransitions(params.eType == eSndActionParam_Pause);
    return SND_Success;
}

SNDRESULT CSndMusicTrack::ExecuteActionExcept(ActionParamsExcept& params)
{
    // A null game object plays the part that isMasterCall has in ExecuteAction. Any type but pause
    // resumes.
    if (!params.gameObject)
        PauseTransitions(params.eType == eSndActionParam_Pause);
    return SND_Success;
}
