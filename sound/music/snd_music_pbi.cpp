// CSndMusicPBI (see snd_music_pbi.h).
#include "sound/music/snd_music_pbi.h"

#include "sound/music/snd_music_track.h"
#include "sound/music/snd_segment_ctx.h"
#include "sound/objects/snd_lengine.h"

CSndMusicPBI::CSndMusicPBI(CSndMusicCtx* parent, CSndSoundBase* track, CSndSource* source,
                           CSndRegisteredObj* gameObject, const UserParams& user, const SndTrackSrc* trackSource,
                           const SndPlayHistory& history, uint32_t sequenceID, const PriorityInfoCurrent& priority,
                           uint32_t sourceOffset, CSndLimiter* actorMixerLimiter, CSndLimiter* busLimiter)
    : CSndPBI(track, source, gameObject, user, history, sequenceID, priority, false, sourceOffset, actorMixerLimiter,
              busLimiter),
      CSndChildCtx(parent)
{
    if (trackSource) {
        m_trackSource = *trackSource;
        m_bHasTrackSource = true;
    }
    m_bNeedsPrebuffering = 0;
    // A parent context drives the instance: a stop without fade leaves a
    // stored stop offset to the source instead of cutting the voice.
    m_eCtxState = eSndCtxState_Play;
    // A source a track re-read replaced lives until its last instance ends.
    if (source)
        static_cast<CSndMusicSource*>(source)->AddInstance();
}

CSndSegmentCtx* CSndMusicPBI::SegmentCtx() const
{
    // The parent of a music instance is always a segment context.
    return static_cast<CSndSegmentCtx*>(m_pParent);
}

SNDRESULT CSndMusicPBI::Init(SndPathInfo* pathInfo)
{
    Connect();
    return CSndPBI::Init(pathInfo);
}

void CSndMusicPBI::Term(bool failedToInit)
{
    if (m_pParent) {
        if (!m_bStoppedByCtx)
            SegmentCtx()->RemoveAllReferences(this);
        CSndMusicCtx* parent = m_pParent;
        m_pParent = nullptr;
        parent->RemoveChild(this);
    }
    CSndMusicSource* source = static_cast<CSndMusicSource*>(m_pSource);
    CSndPBI::Term(failedToInit);
    if (source)
        source->ReleaseInstance();
}

SNDRESULT CSndMusicPBI::GetParams(SndSoundParams* out)
{
    const SNDRESULT result = CSndPBI::GetParams(out);
    if (out)
        out->Pitch = 0.0f;
    return result;
}

float CSndMusicPBI::GetAndClearStopOffset()
{
    const int32_t offset = m_iStopOffset;
    m_iStopOffset = -1;
    return float(offset);
}

uint32_t CSndMusicPBI::NotifyVirtualOff(SndVirtualQueueBehavior)
{
    int32_t delay = 0;
    uint32_t sourceOffset = 0;
    if (!m_pParent || !SegmentCtx()->GetSourceInfoForPlaybackRestart(this, delay, sourceOffset))
        return SND_Fail;
    m_iFrameOffset = delay;
    m_uSeekPosition = sourceOffset;
    m_bSeekDirty = 1;
    m_bSeekRelative = 0;
    m_bSeekToMarker = 0;
    return SND_Success;
}

void CSndMusicPBI::OnPlayed(uint32_t)
{
    m_bStoppedByCtx = 0;
    m_bWasStopped = 0;
}

void CSndMusicPBI::OnStopped(uint32_t offset)
{
    // The earlier stop wins; "none" never replaces a stored offset.
    const int32_t given = int32_t(offset);
    if (offset != kSndNoSubFrameOffset && given >= 0 && (m_iStopOffset < 0 || given < m_iStopOffset))
        m_iStopOffset = given;
    m_bStoppedByCtx = 1;
    static const TransParams kNoFade = {0, eSndCurve_Linear};
    CSndPBI::_Stop(kNoFade, m_iStopOffset < 0);
}

void CSndMusicPBI::OnPaused()
{
    // The pause takes hold after the music's step of this frame and before
    // the voices' step, which still counts this frame off the delay.
    const int32_t frame = static_cast<int32_t>(CSndLEngine::kFrameSize);
    if (m_iPausedDelay < 0 && m_iFrameOffset > 0)
        m_iPausedDelay = m_iFrameOffset > frame ? m_iFrameOffset - frame : 0;
    _Pause(true);
}

void CSndMusicPBI::OnResumed()
{
    if (m_iPausedDelay >= 0) {
        m_iFrameOffset = m_iPausedDelay;
        m_iPausedDelay = -1;
    }
    _Resume();
    m_fPauseResumeFadeRatio = 1.0f;
    CalculateMutedEffectiveVolume();
}

void CSndMusicPBI::SetPBIFade(void* key, float ratio)
{
    const SndMutedMapItem item = {key, kSndMutedMapPersistent};
    SetMuteMapEntry(item, ratio);
}
