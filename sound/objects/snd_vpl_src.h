// CSndVPLSrcNode: the source of a voice pipeline, base of every source class
// (in-memory, streamed, plug-in). It owns its instance's AX voices (one mono
// voice per media channel, at most two), decides every frame whether the
// instance plays on a voice, turns virtual, is killed or takes a voice
// again, and keeps the voices' volumes, pitch, low-pass filter and priority
// in line with the instance (snd_volumes.cpp). Allocated from the low-level
// pool; audio thread under g_csMain, with interrupts disabled around the AX
// work because OnVoiceKicked comes from the AX voice callback.
#pragma once

#include "sound/objects/snd_parameter_node_base.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_speaker_pan.h"
#include "sound/objects/snd_voice_ctrl.h"
#include "sound/snd_engine_api.h"

class CSndVPLSrcCbxNode;

// The per-frame buffer record the low-level engine hands to a pipeline.
struct SndAudioBufferCbx {
    void* data;        // motion path only
    void* data2;       // motion path only
    uint32_t channelMask;
    uint16_t maxFrames;
    uint16_t validFrames;
    SndAudioMix dryNext;
    SndAudioMix dryPrevious;
    SndAudioMix envNext;
    SndAudioMix envPrevious;
    float obstructionLPF;
    void Clear();
};

class CSndVPLSrcNode : public CSndVoicePlaybackCtrl {
public:
    // Source flags.
    enum : uint8_t {
        kSrc_VoiceDropped = 0x01,  // AX took a voice away
        kSrc_NoVoice = 0x02,       // waiting to take a voice again
        kSrc_Remote = 0x04,        // Wii Remote output on
        kSrc_Below = 0x08,         // below the threshold at the last update
        kSrc_Audible = 0x10,       // audible at the last update
        kSrc_FirstUpdate = 0x20,
        kSrc_StreamStarted = 0x40,
        kSrc_Started = 0x80,
        kSrc_Constructed = 0x38,
    };
    enum : uint8_t { kThreshold_Below = 0x80 };
    // Frames between two volume computations, and a ramp's output samples.
    static const uint16_t kVolumeCountdown = 7;
    static const uint32_t kRampSamples = 768;
    static const uint8_t kUnchangedLimit = 8;

    CSndVPLSrcNode(CSndPBI* ctx, CSndVPLSrcCbxNode* node);
    ~CSndVPLSrcNode() override {}
    // Sources live in the low-level pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // The source class that plays the instance's source type and codec, or
    // null (the instance is then destroyed with reason 1).
    static CSndVPLSrcNode* Create(CSndPBI* ctx, CSndVPLSrcCbxNode* node);

    // ---- operations of the source classes ------------------------------------
    virtual SNDRESULT StopLooping() = 0;
    virtual bool IsPreBuffering() { return false; }
    virtual void NotifySourceStarvation() {}
    virtual void* GetPluginParam() { return nullptr; }
    virtual bool IsVirtual() { return m_pVoice[0] == nullptr; }
    // A motion source that renders for the device manager (no voices).
    virtual bool IsFeedbackSource() const { return false; }
    // A motion source: whether it rendered since the last call (clearing
    // the mark), and the frames per channel it put into the motion buffer.
    bool TakeMotionRendered()
    {
        const bool rendered = m_bMotionRendered;
        m_bMotionRendered = false;
        return rendered;
    }
    uint16_t MotionFrames() const { return m_uMotionFrames; }
    // True when the data ends within the next frame; frames: data left.
    virtual bool IsEndNear(uint32_t& frames) { (void)frames; return false; }
    virtual float GetDuration() = 0;  // ms, loops included
    virtual SNDRESULT ChangeSourcePosition() = 0;
    // Takes and starts the voices so that the sound begins frameOffset
    // output samples into the current frame.
    virtual SNDRESULT AcquireVoice(int32_t frameOffset) = 0;
    virtual SNDRESULT TimeSkip(uint32_t frames) { return GetBuffer(frames); }
    // 1 ready, 63 the format is not available yet.
    virtual SNDRESULT StartStream() = 0;
    virtual void StopStream() = 0;
    // 45 data ready, 46 starving, 17 no more data.
    virtual SNDRESULT GetBuffer(uint32_t frames) = 0;
    virtual void VirtualOn(SndVirtualQueueBehavior behaviour) = 0;
    virtual SNDRESULT VirtualOff(SndVirtualQueueBehavior behaviour, bool seek) = 0;
    // What the source reports its play position under (null: it reports
    // none).
    virtual const void* PositionKey() const { return nullptr; }

    // ---- transport (the pipeline node) ---------------------------------------
    void Term(SndCtxDestroyReason reason);
    void Start();
    void Stop();
    void Pause();
    void Resume();
    SNDRESULT Seek();
    void NotifyCtxStart();
    void NotifyCtxPause();
    void NotifyCtxResume();
    SNDRESULT Update(SndAudioBufferCbx& buffer, uint32_t& budget, bool& pause);
    SNDRESULT TryEnsureStreamStarted();

    // ---- voices ----------------------------------------------------------------
    // One AX voice per media channel at this source's AX priority; 2 (and
    // the instance virtual, waiting) when AX has none.
    SNDRESULT GetHardwareVoices();
    void FreeVoices(bool keepInstanceAudible);
    bool IsInitiallyUnderThreshold();
    void OnVoiceKicked(AXVPB* voice);

    // ---- volumes, pitch, filter (snd_volumes.cpp) --------------------------------
    // 1 when the volumes were computed, 0 while the countdown runs.
    uint32_t GetVolumes(CSndPBI* ctx, SndAudioBufferCbx* buffer, bool& below);
    void ApplyVolumes(CSndPBI* ctx, SndAudioBufferCbx* buffer);
    float GetPitchSRRatio();
    // The input samples the voice moves over in one audio frame at that
    // ratio, rounded up.
    uint32_t FrameAdvance();
    // The playback speed the pitch asks for (2 an octave up), clamped as
    // the voices' pitch is.
    float GetPitchRate() const;
    void SetPitch();
    void UpdateLPF();
    void UpdateRemoteControllers(AXVPB* voice);
    void UpdateAllSourceParams();
    // AX priority of an instance priority (0..100): 2..30.
    static uint8_t AXPriorityOf(float priority);
    // The AX filter coefficient b0 of a low-pass value (0..100).
    static uint16_t LPFCoefficient(float lowPass);

    // ---- accessors ---------------------------------------------------------------
    CSndPBI* Context() const { return m_pCtx; }
    CSndVPLSrcCbxNode* Node() const { return m_pNode; }
    uint8_t SrcFlags() const { return m_uSrcFlags; }
    bool IsStreamStarted() const { return (m_uSrcFlags & kSrc_StreamStarted) != 0; }
    uint8_t AXPriority() const { return m_uAXPriority; }
    float RateRatio() const { return m_fRateRatio; }
    const SndSoundParams& Params() const { return m_params; }
    const SndAudioMix& StoredDry() const { return m_storedDry; }
    uint16_t VolumeCountdown() const { return m_uVolumeCountdown; }
    uint8_t UnchangedCount() const { return m_uUnchangedCount; }
    void ClearVolumeCountdown() { m_uVolumeCountdown = 0, m_uUnchangedCount = 0; }

protected:
    void SetSrcFlag(uint8_t flag, bool on)
    {
        m_uSrcFlags = on ? uint8_t(m_uSrcFlags | flag) : uint8_t(m_uSrcFlags & ~flag);
    }
    // Gives back every held voice and forgets it.
    void ReleaseVoices();
    void ReleaseVoice(uint32_t channel, bool free);
    // The source becomes virtual (queueOn: by its virtual queue behaviour)
    // and gives back its voices.
    void Virtualize(bool queueOn);
    // AX dropped a voice or the voice ran past its data: by the below-
    // threshold behaviour the pipeline is killed or the source turns
    // virtual; the voices go and the source waits for one.
    void LoseVoices();
    // A motion source put `frames` frames per channel into the motion buffer.
    void MarkMotionRendered(uint16_t frames)
    {
        m_uMotionFrames = frames;
        m_bMotionRendered = true;
    }

    CSndPBI* m_pCtx;
    CSndVPLSrcCbxNode* m_pNode;
    float m_fLastPitch = 0.0f;
    float m_fLastLPF = 0.0f;
    SndAudioMix m_storedDry;
    SndAudioMix m_storedEnv;
    SndSoundParams m_params;
    SndEnvironmentValue m_lastEnv[3];
    uint32_t m_uEnvBusMask = 0;
    float m_fRateRatio = 1.0f;
    uint16_t m_uVolumeCountdown = 0;
    uint8_t m_uUnchangedCount = 0;
    uint8_t m_uAXPriority = 2;
    uint8_t m_uSrcFlags = kSrc_Constructed;
    // The voices were stopped for a pause that ended before the node itself
    // was paused (so no Resume will start them): the next update does.
    bool m_bStoppedForPause = false;
    uint8_t m_uThresholdFlags = kThreshold_Below;
    uint8_t m_uVoicePriority[kMaxChannels] = {};  // the priority each voice is counted at
    bool m_bPitchKnown = false;
    // What the last 2D computation used; a pan of kPanInvalid (outside
    // -100..100) forces the next one.
    static constexpr float kPanInvalid = 101.0f;
    float m_fCachePanLR = kPanInvalid;
    float m_fCachePanFR = 0.0f;
    float m_fCacheCenter = 0.0f;
    float m_fCacheVolume = 0.0f;
    float m_fCacheEnv = 0.0f;
    bool m_bCachePanner = false;
    bool m_bLPFKnown = false;
    uint16_t m_uMotionFrames = 0;
    bool m_bMotionRendered = false;
};
