// CSndMusicPBI: a playback instance of one source of one music track,
// inside a segment context.
//
// It is a CSndPBI for everything that concerns the voice, and a child of
// its segment context (CSndChildCtx): the context tree starts, stops,
// pauses, resumes and fades it, the sequencer decides its start delay and
// its sample-accurate stop point. It is never pitched, never seeks by
// itself and never waits to pre-buffer. The music renderer creates it; its
// life is the upper renderer's, not the context's reference counts. A stop
// with a stop offset leaves the voice to its source, which ends it on that
// sample of the tick. Audio thread, under g_csMain.
#pragma once

#include "sound/music/snd_music_ctx.h"
#include "sound/music/snd_music_track.h"

class CSndSegmentCtx;

class CSndMusicPBI : public CSndPBI, public CSndChildCtx {
public:
    CSndMusicPBI(CSndMusicCtx* parent, CSndSoundBase* track, CSndSource* source, CSndRegisteredObj* gameObject,
                 const UserParams& user, const SndTrackSrc* trackSource, const SndPlayHistory& history,
                 uint32_t sequenceID, const PriorityInfoCurrent& priority, uint32_t sourceOffset,
                 CSndLimiter* actorMixerLimiter, CSndLimiter* busLimiter);
    ~CSndMusicPBI() override {}

    SNDRESULT Init(SndPathInfo* pathInfo) override;
    void Term(bool failedToInit) override;
    using CSndPBI::_Stop;
    void _Stop(uint32_t offset) { OnStopped(offset); }

    // Music seeks go through the contexts.
    void SeekTimeAbsolute(int32_t, bool) override {}
    void SeekPercent(float, bool) override {}
    SNDRESULT GetParams(SndSoundParams* out) override;
    float GetPitch() override { return 0.0f; }
    float GetStopOffset() const override { return float(m_iStopOffset); }
    float GetAndClearStopOffset() override;
    // The voice is back from virtual: restart where the segment context
    // says (1), or fail (2) when it no longer knows the instance.
    uint32_t NotifyVirtualOff(SndVirtualQueueBehavior) override;

    // ---- child of the context ----------------------------------------------------------
    void OnPlayed(uint32_t offset) override;
    void OnStopped(uint32_t offset) override;
    void OnPaused() override;
    void OnResumed() override;
    void SetPBIFade(void* key, float ratio) override;
    void VirtualAddRef() override {}
    void VirtualRelease() override {}

    // The clip this instance plays, as it was when the instance started.
    const SndTrackSrc* TrackSource() const { return m_bHasTrackSource ? &m_trackSource : nullptr; }
    int32_t StopOffset() const { return m_iStopOffset; }
    bool IsStoppedByContext() const { return m_bStoppedByCtx != 0; }
    CSndSegmentCtx* SegmentCtx() const;

private:
    int32_t m_iStopOffset = -1;
    // A copy, not the track's entry: another bank holding the track
    // rebuilds its clip list while the instance plays.
    SndTrackSrc m_trackSource = {};
    bool m_bHasTrackSource = false;
    uint8_t m_bStoppedByCtx = 0;
    // The start delay left when the context paused the instance, or -1: the
    // low-level engine counts a delay down paused or not, while the music
    // stands still, so the resume puts it back.
    int32_t m_iPausedDelay = -1;
};
