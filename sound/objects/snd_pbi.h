// CSndPBI: one playing of one sound with one source on one game object.
//
// The upper renderer creates it (through the play request's instigator,
// CSndPBIAware::CreatePBI), keeps it in its list and drives its transport;
// the low-level engine gets it through commands (CSndLEngine::EnqueueAction)
// and reads its flags, parameters and positions every audio frame. The
// instance owns what is particular to this playing: effective parameters
// with their random offsets and mute ratios, play/stop and pause/resume
// fades (on a dB scale from -96.3 to 0), its current priority and its place
// in up to three limiters, its positions, its virtual-voice state and the
// seek requests for its source. Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_counter.h"
#include "sound/objects/snd_parameter_node.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_rtpc.h"
#include "sound/snd_transition.h"

class CSndSoundBase;
class CSndSource;
class CSndUsageSlot;
class CSndTransition;
class CSndPath;
class CSndVPLSrcCbxNode;
struct SndPathInfo;
struct SndFeedbackParams;

// Seek times count samples at 32 kHz.
const uint32_t kSndSamplesPerMs = 32;

// The mode of a stop; the system always passes 0 (normal).
enum SndPBIStopMode : uint32_t { eSndPBIStopMode_Normal = 0 };
// What a parent context asked of an instance.
enum SndCtxState : uint32_t {
    eSndCtxState_Stop = 0,
    eSndCtxState_Pause = 1,
    eSndCtxState_Resume = 2,
    eSndCtxState_Play = 3,
    eSndCtxState_Destroy = 4,
};
enum SndCtxDestroyReason : uint32_t {
    eSndCtxDestroy_Finished = 0,
    eSndCtxDestroy_PlayFailed = 1,
};
// Initial states of derived instances.
enum : uint32_t {
    eSndPBIInitial_Play = 0,
    eSndPBIInitial_Paused = 1,
    eSndPBIInitial_Stopped = 2,
};

// What a play request hands to its instance: the post's custom parameter
// and external sources (one reference held), and the playing ID.
struct UserParams {
    uint64_t customParam;
    uint32_t reserved;
    SndExternalSourceArray* externalSources;
    SndPlayingID playingID;
};

// The instance's own positions and listeners.
struct SndSoundPositionRef {
    SndSoundPosition* positions;  // owned
    uint16_t count;
    uint8_t listenerMask;
    int8_t listenerIndex;  // -1: not attached to a listener
    uint8_t multiPositionType;
};

// What the voice hands to the listeners.
struct SndConeParams {
    float inside;
    float outside;
    float outsideVolume;
    float lowPass;
};
struct SndSoundPositioningParams {
    uint32_t positioningType;
    float panLR;
    float panFR;
    float centerPct;  // 0..1
    SndConeParams cone;
    const SndSoundPositionRef* positions;
};

// Something a playing ID can stop: the playing manager's view of an
// instance.
class CSndTransportAware {
public:
    virtual void _Stop(SndPBIStopMode mode, bool fromFade) = 0;
    virtual ~CSndTransportAware() {}
};

class CSndPBI : public CSndTransportAware, public ITransitionable {
public:
    CSndPBI(CSndSoundBase* sound, CSndSource* source, CSndRegisteredObj* gameObject, const UserParams& user,
            const SndPlayHistory& history, uint32_t sequenceID, const PriorityInfoCurrent& priority,
            bool motionTarget, uint32_t sourceOffset, CSndLimiter* actorMixerLimiter, CSndLimiter* busLimiter);
    ~CSndPBI() override;
    // Instances live in the default pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // ---- life ----------------------------------------------------------------
    // Joins the limiters, binds to the playing ID (2 without one), takes the
    // positioning copy; 1 or the first failure (the caller then calls
    // Term(true) and deletes).
    virtual SNDRESULT Init(SndPathInfo* pathInfo);
    // Leaves everything the instance joined and gives back every reference.
    virtual void Term(bool failedToInit);

    // ---- transport -----------------------------------------------------------
    void _InitPlay();
    void _Play(const TransParams& trans, bool paused, bool newSequence);
    void _Stop(SndPBIStopMode mode, bool fromFade) override;
    void _Stop(const TransParams& trans, bool useMinimumTime);
    virtual void _Pause(bool fromFade);
    void _Pause(const TransParams& trans);
    virtual void _Resume();
    void _Resume(const TransParams& trans, bool isMasterResume);
    // The sound plays its current loop to the end, then stops.
    virtual void PlayToEnd(CSndAudioNode* node);
    // Seeks to a time (negative times seek to the start) or a fraction of
    // the duration (kept within 0..1); the source applies it.
    virtual void SeekTimeAbsolute(int32_t ms, bool snapToMarker);
    virtual void SeekPercent(float fraction, bool snapToMarker);
    virtual void SetEstimatedLength(float ms) {}
    virtual void SetPauseStateForContinuous(bool paused) {}
    virtual void PrepareSampleAccurateTransition() {}
    // The effects of the instance's node changed (bypass bits under mask,
    // or the effect of a slot). Voices here run no effect of their own,
    // so the instance has nothing to change; a derived one may.
    virtual void NotifyBypass(uint32_t bits, uint32_t mask) {}
    virtual void UpdateFx(uint32_t slot) {}

    // ---- context control -------------------------------------------------------
    void Play(float duration);
    void Stop();
    void Pause();
    void Resume();
    void NotifAddedAsSA();
    void Destroy(SndCtxDestroyReason reason);
    void ProcessContextNotif(SndCtxState state, SndCtxDestroyReason reason, float duration);

    // ---- fades ---------------------------------------------------------------
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override;
    void CreateTransition(bool playStop, TransitionTargets target, const TransParams& trans, bool fadeOut);
    void CalculateMutedEffectiveVolume();

    // ---- parameters (see snd_pbi_params.cpp) -------------------------------------
    SNDRESULT RefreshParameters(SndSoundParams& params);
    virtual SNDRESULT GetParams(SndSoundParams* out);
    float GetVolume();
    virtual float GetPitch();
    void ParamNotification(NotifParams& params);
    void MuteNotification(float ratio, const SndMutedMapItem& item, bool prioritizeGameObjectItems);
    SNDRESULT SetMuteMapEntry(const SndMutedMapItem& item, float ratio);
    void RecalcNotification();
    void PositioningChangeNotification(float value, uint32_t paramID);
    SNDRESULT SetParam(int16_t paramID, const void* value, uint32_t size);
    void GetPositioningParams(SndSoundPositioningParams* out);
    uint32_t GetPositioningType() const;
    CSndGen3DParams* Get3DSound() const { return m_p3DSound; }
    CSndPath* Path() const { return m_pPath; }
    void GetEnvironmentValues(SndEnvironmentValue* out) const;
    float GetObstructionValue(uint32_t listener) const;
    float GetOcclusionValue(uint32_t listener) const;
    float GetDryLevelValue() const;
    CSndRegisteredObj* GetGameObjectPtr() const { return m_pGameObj; }
    SndFeedbackParams* GetFeedbackParameters();
    void InvalidateFeedbackParameters();

    // ---- voices and limits -----------------------------------------------------
    void Virtualize();
    void Devirtualize(bool allowKick);
    void ForceVirtualize(KickFrom reason);
    SndBelowThresholdBehavior GetVirtualBehavior(SndVirtualQueueBehavior& queue);
    void Kick(KickFrom reason);
    // Leaves the limiters and the sound's play count (once).
    void DecrementPlayCount();
    // Whether the instance counts toward the limit of the node (or bus) with
    // that ID; true for 0.
    bool IsInstanceCountCompatible(uint32_t nodeID) const;
    // -1: no stop offset.
    virtual float GetStopOffset() const { return -1.0f; }
    virtual float GetAndClearStopOffset() { return -1.0f; }
    // 0: nothing to do; 1: the source seeks to the elapsed time; 2: fail.
    virtual uint32_t NotifyVirtualOff(SndVirtualQueueBehavior) { return 0; }

    // ---- accessors -------------------------------------------------------------
    uint32_t GetSoundID() const;
    CSndSoundBase* GetSound() const { return m_pSound; }
    CSndSource* GetSource() const { return m_pSource; }
    SndPlayingID GetPlayingID() const { return m_userParams.playingID; }
    CSndAudioNode* GetBusContext() const;
    bool IsUsingThisSlot(const CSndUsageSlot* slot) const { return slot == m_pUsageSlot; }
    bool IsForFeedbackPipeline() const { return m_bIsForFeedbackPipeline; }
    // Whether a streamed source waits until its stream has buffered enough
    // before its voice starts (set at construction; an instance that must
    // start on its sample clears it).
    bool NeedsPrebuffering() const { return m_bNeedsPrebuffering; }
    void SetNeedsPrebuffering(bool on) { m_bNeedsPrebuffering = on ? 1 : 0; }
    void SetUsageSlot(CSndUsageSlot* slot) { m_pUsageSlot = slot; }  // reference handed over
    void SetMaxDistance(float distance) { m_fMaxDistance = distance; }
    void SetFrameOffset(int32_t offset) { m_iFrameOffset = offset; }
    int32_t FrameOffset() const { return m_iFrameOffset; }
    // The voice pipeline that plays the instance (set by its source).
    void SetPipeline(CSndVPLSrcCbxNode* node) { m_pPipeline = node; }
    CSndVPLSrcCbxNode* Pipeline() const { return m_pPipeline; }
    // The media the instance reads, locked for it (given back in Term).
    void SetData(const uint8_t* data, uint32_t size, uint32_t mediaID)
    {
        m_pDataPtr = data;
        m_uDataSize = size;
        m_uMediaID = mediaID;
    }
    void SetSampleRate(uint32_t rate) { m_uSampleRate = rate; }
    uint32_t SampleRate() const { return m_uSampleRate; }
    const uint8_t* DataPtr() const { return m_pDataPtr; }
    uint32_t DataSize() const { return m_uDataSize; }
    uint32_t PipelineID() const { return m_ulPipelineID; }
    // The notifications the playing ID asked for (SndCallbackType bits).
    uint32_t RegisteredNotifications() const { return m_uRegisteredNotif; }
    uint32_t SequenceID() const { return m_ulSequenceID; }
    float CurrentPriority() const { return m_fCurrentPriority; }
    float BasePriority() const { return m_fBasePriority; }
    float DistanceOffset() const { return m_fDistanceOffset; }
    uint32_t PauseCount() const { return m_ulPauseCount; }
    int16_t LoopCount() const { return m_sLoopCount; }
    float PlayStopFadeRatio() const { return m_fPlayStopFadeRatio; }
    float PauseResumeFadeRatio() const { return m_fPauseResumeFadeRatio; }
    float MutedEffectiveVolume() const { return m_fMutedEffectiveVolume; }
    float MutedEffectiveLFE() const { return m_fMutedEffectiveLFE; }
    uint32_t MuteMapCount() const { return m_muteMap.Count(); }
    const SndPBIModValues& Ranges() const { return m_ranges; }
    const SndSoundPositionRef& PositionRef() const { return m_positionRef; }
    const BaseGenParams& BasePosParams() const { return m_basePosParams; }
    uint32_t SeekPosition() const { return m_uSeekPosition; }
    float SeekFraction() const { return m_fSeekFraction; }
    CSndLimiter* ActorMixerLimiter() const { return m_pAMLimiter; }
    CSndLimiter* BusLimiter() const { return m_pBusLimiter; }

    // Flags the voice and the limiters read.
    bool IsStopped() const { return m_bWasStopped; }
    bool IsPaused() const { return m_bWasPaused; }
    bool IsVirtual() const { return m_bIsVirtual; }
    bool IsKicked() const { return m_bWasKicked; }
    KickFrom KickReason() const { return KickFrom(m_eWasKickedFrom); }
    bool IsForceVirtualRequested() const { return m_bRequiresForceVirtual; }
    void SetForceVirtualRequested(bool on) { m_bRequiresForceVirtual = on; }
    bool IsForcedVirtual() const { return m_bIsForcedToVirtualize; }
    void SetForcedVirtual(bool on) { m_bIsForcedToVirtualize = on; }
    bool IsStopFadeStarted() const { return m_bInitiallyStopFadeStarted; }
    bool IsPlayFailed() const { return m_bPlayFailed; }
    bool IsSeekPending() const { return m_bSeekDirty; }
    bool IsSeekRelative() const { return m_bSeekRelative; }
    bool IsSeekToMarker() const { return m_bSeekToMarker; }
    void ClearSeekPending() { m_bSeekDirty = false; }
    // The seek is taken: position 0, no flags.
    void ClearSeek()
    {
        m_uSeekPosition = 0;
        m_fSeekFraction = 0.0f;
        m_bSeekDirty = m_bSeekRelative = m_bSeekToMarker = 0;
    }
    // The format the instance's source reported: its sample rate and
    // channel mask.
    void SetMediaFormat(uint32_t sampleRate, uint32_t channelMask)
    {
        m_uSampleRate = sampleRate;
        m_uChannelMask = channelMask;
    }
    uint32_t MediaChannelMask() const { return m_uChannelMask; }
    bool IsPriorityChanged() const { return m_bPriorityChanged; }
    void ClearPriorityChanged() { m_bPriorityChanged = false; }
    bool IsPlayCountDecremented() const { return m_bPlayCountDecremented; }
    uint32_t ContextState() const { return m_eCtxState; }
    void SetInitialState(uint32_t state) { m_eInitialState = state & 7; }
    // A fraction of the duration, or a time in samples.
    CSndTransition* PlayStopTransition() const { return m_pPlayStopTransition; }
    CSndTransition* PauseResumeTransition() const { return m_pPauseResumeTransition; }

    // Links: the renderer's list and the sound's list.
    CSndPBI* pNextItem = nullptr;
    CSndPBI* pNextLightItem = nullptr;

    // Unique number of the next instance.
    static uint32_t ms_PBIIDGenerator;

protected:
    CSndParameterNode* SoundNode() const;
    // The three limiters (actor-mixer, bus, global) learn the new priority,
    // then the instance keeps it.
    void UpdatePriority(float priority);
    // The positions array holds count positions (none for 0); false when
    // there are none.
    bool SetPositionCount(uint16_t count);
    // A game-defined 3D instance reads its object's positions and moves its
    // priority with the distance to the nearest listener.
    void ReadGameObjectPositions();
    // A user-defined 3D instance takes the path handed on to it, or a new
    // one loaded with its sound's play list, and becomes its user; 1 or
    // the failure to load the play list.
    SNDRESULT TakePath(const SndPathInfo* pathInfo);
    // Leaves the path (gone with its last user); a continuous path also
    // resets its sound's path state.
    void DropPath();
    void PausePath();
    // Steps 1 and 2 of Term.
    void LeaveCounts();
    void DropPlayStopFade();
    void DropPauseResumeFade();

    CSndUsageSlot* m_pUsageSlot = nullptr;  // reference held
    CSndMuteMap m_muteMap;
    SndPBIModValues m_ranges = {};
    CSndGen3DParams* m_p3DSound = nullptr;  // owned copy, null for 2D
    UserParams m_userParams;
    CSndTransition* m_pPlayStopTransition = nullptr;
    CSndTransition* m_pPauseResumeTransition = nullptr;
    bool m_bPlayStopFadeOut = false;
    bool m_bPauseResumeFadeOut = false;
    uint32_t m_ulSequenceID;
    CSndSoundBase* m_pSound;  // reference held
    CSndSource* m_pSource;
    CSndRegisteredObj* m_pGameObj;  // reference held
    CSndVPLSrcCbxNode* m_pPipeline = nullptr;
    uint32_t m_uSampleRate = 0;
    uint32_t m_uChannelMask;
    float m_fVolume = 0.0f;
    float m_fMutedEffectiveVolume = 0.0f;
    float m_fLFE = 0.0f;
    float m_fMutedEffectiveLFE = 0.0f;
    float m_fPitch = 0.0f;
    float m_fLPF = 0.0f;
    float m_fPlayStopFadeRatio = 1.0f;
    float m_fPauseResumeFadeRatio = 1.0f;
    SndPlayHistory m_playHistory;
    uint32_t m_uSeekPosition;     // samples at 32 kHz
    float m_fSeekFraction = 0.0f;  // of the duration, when relative
    int16_t m_sLoopCount = 1;

    uint32_t m_eInitialState : 3;
    uint32_t m_eCtxState : 4;
    uint32_t m_bGetVirtualBehaviorRead : 1;
    uint32_t m_eBelowThresholdBehavior : 4;
    uint32_t m_eVirtualQueueBehavior : 3;
    uint32_t m_bWasStopped : 1;
    uint32_t m_bPlayFailed : 1;
    uint32_t m_bWasStopProcessed : 1;
    uint32_t m_bAreParametersComputedOnce : 1;
    uint32_t m_bGameObjPositionCached : 1;
    uint32_t m_bAreParametersValid : 1;
    uint32_t m_bPlayCountDecremented : 1;
    uint32_t m_eWasKickedFrom : 3;
    uint32_t m_bWasKicked : 1;
    uint32_t m_bWasPlayStarted : 1;
    uint32_t m_bWasPaused : 1;
    uint32_t m_bInitiallyStopFadeStarted : 1;
    uint32_t m_bRequiresForceVirtual : 1;
    uint32_t m_bSeekToMarker : 1;
    uint32_t m_bSeekRelative : 1;
    uint32_t m_bSeekDirty : 1;
    uint32_t m_bIsForFeedbackPipeline : 1;
    uint32_t m_bFeedbackParametersValid : 1;
    uint32_t m_bPriorityChanged : 1;
    uint32_t m_bNeedsPrebuffering : 1;
    uint32_t m_bIsVirtual : 1;
    uint32_t m_bIsForcedToVirtualize : 1;

    float m_fCurrentPriority;
    uint32_t m_ulPipelineID;
    float m_fBasePriority;
    float m_fDistanceOffset;
    uint32_t m_ulPauseCount = 0;
    int32_t m_iFrameOffset = 0;
    const uint8_t* m_pDataPtr = nullptr;
    uint32_t m_uDataSize = 0;
    uint32_t m_uMediaID = 0;
    uint32_t m_uRegisteredNotif = 0;
    float m_fMaxDistance = 0.0f;
    SndSoundPositionRef m_positionRef;
    BaseGenParams m_basePosParams = {};
    BaseGenParams m_cachedBasePosParams = {};
    float m_cachedSpeakerVolumes[3] = {};
    SndFeedbackParams* m_pFeedbackParams = nullptr;
    CSndPath* m_pPath = nullptr;
    uint32_t m_pathOwnerID = 0;
    CSndLimiter* m_pAMLimiter;
    CSndLimiter* m_pBusLimiter;
};
