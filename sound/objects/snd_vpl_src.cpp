// CSndVPLSrcNode: creation, transport, the per-frame update and the voices
// (see snd_vpl_src.h).
#include "sound/objects/snd_vpl_src.h"

#include "sdk/os/os.h"
#include "sound/objects/snd_feedback_src_gen.h"
#include "sound/objects/snd_feedback_src_media.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_position_repository.h"
#include "sound/objects/snd_source.h"
#include "sound/objects/snd_src_bank.h"
#include "sound/objects/snd_src_file.h"
#include "sound/objects/snd_src_physmodel.h"
#include "sound/objects/snd_vpl_src_cbx.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"

#include <cmath>
#include <cstring>

namespace {

// Interrupts off for the AX voice work of one scope.
struct SNoInterrupts {
    SNoInterrupts() : level(OSDisableInterrupts()) {}
    ~SNoInterrupts() { OSRestoreInterrupts(level); }
    BOOL level;
};

const uint32_t kCodecPCM = 1;
const uint32_t kCodecADPCM = 5;
// The remotes' bits in a game object's active-controller mask.
const uint32_t kRemoteMask = 0xF;

}  // namespace

void* CSndVPLSrcNode::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndVPLSrcNode::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

void SndAudioBufferCbx::Clear()
{
    memset(this, 0, sizeof *this);
}

CSndVPLSrcNode::CSndVPLSrcNode(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : m_pCtx(ctx), m_pNode(node)
{
    memset(&m_storedDry, 0, sizeof m_storedDry);
    memset(&m_storedEnv, 0, sizeof m_storedEnv);
    memset(&m_params, 0, sizeof m_params);
    memset(m_lastEnv, 0, sizeof m_lastEnv);
}

CSndVPLSrcNode* CSndVPLSrcNode::Create(CSndPBI* ctx, CSndVPLSrcCbxNode* node)
{
    const CSndSource* source = ctx->GetSource();
    if (!source)
        return nullptr;
    const uint32_t type = source->SourceType();
    const uint32_t codec = source->PluginID() >> 16;
    if (ctx->IsForFeedbackPipeline() && type != eSndSourceType_Plugin) {
        // Motion sources read PCM media in memory; nothing else has one.
        if (type == eSndSourceType_InMemory && codec == kCodecPCM)
            return new CSndFeedbackSrcMedia(ctx, node);
        return nullptr;
    }
    if (type == eSndSourceType_InMemory && codec == kCodecPCM)
        return new CSndSrcBankPCM(ctx, node);
    if (type == eSndSourceType_InMemory && codec == kCodecADPCM)
        return new CSndSrcBankADPCM(ctx, node);
    if (type == eSndSourceType_Streamed && codec == kCodecPCM)
        return new CSndSrcFilePCM(ctx, node);
    if (type == eSndSourceType_Streamed && codec == kCodecADPCM)
        return new CSndSrcFileADPCM(ctx, node);
    if (type == eSndSourceType_Plugin && ctx->IsForFeedbackPipeline())
        return new CSndFeedbackSrcGen(ctx, node);
    if (type == eSndSourceType_Plugin)
        return new CSndSrcPhysModel(ctx, node);
    // No software codec exists for any other codec.
    return nullptr;
}

// ---- transport ---------------------------------------------------------------------------------

void CSndVPLSrcNode::Term(SndCtxDestroyReason reason)
{
    {
        SNoInterrupts off;
        ReleaseVoices();
        ResetPlayback();
    }
    m_pCtx->Destroy(reason);
    StopStream();
}

void CSndVPLSrcNode::Start()
{
    SetSrcFlag(kSrc_Started, true);
}

void CSndVPLSrcNode::Stop()
{
    m_pCtx->Stop();
    SetSrcFlag(kSrc_Started, false);
}

void CSndVPLSrcNode::Pause()
{
    SetSrcFlag(kSrc_Started, false);
    if (m_pCtx->RegisteredNotifications() & SndCallback_EnableGetSourcePlayPosition)
        CSndPositionRepository::SetRate(m_pCtx->GetPlayingID(), 0.0f, PositionKey());
}

void CSndVPLSrcNode::Resume()
{
    {
        SNoInterrupts off;
        if (m_pVoice[0])
            StartPlayback();
        m_bStoppedForPause = false;
    }
    m_uUnchangedCount = 0;
    m_uVolumeCountdown = 0;
    SetSrcFlag(kSrc_Started, true);
    if (m_pCtx->RegisteredNotifications() & SndCallback_EnableGetSourcePlayPosition)
        CSndPositionRepository::SetRate(m_pCtx->GetPlayingID(), CSndMarkers::PlaybackRate(m_pCtx->GetPitch()),
                                        PositionKey());
}

SNDRESULT CSndVPLSrcNode::Seek()
{
    if (!IsStreamStarted() || !m_pCtx->IsSeekPending())
        return SND_Success;
    m_uUnchangedCount = 0;
    m_uVolumeCountdown = 0;
    SNoInterrupts off;
    const SNDRESULT r = ChangeSourcePosition();
    // A paused source's new voices wait at the new position for the resume:
    // run now, they would play it out unheard.
    if (!(m_uSrcFlags & kSrc_Started) && m_pVoice[0])
        StopPlayback();
    return r;
}

void CSndVPLSrcNode::NotifyCtxStart()
{
    const float duration = IsStreamStarted() ? GetDuration() : 0.0f;
    // The rate the voice plays at: its pitch held to the voice's range.
    const float rate = CSndMarkers::PlaybackRate(m_pCtx->GetPitch());
    m_pCtx->Play(duration / rate);
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
        playing->NotifyDuration(m_pCtx->GetPlayingID(), duration, duration / rate, m_pCtx->GetSoundID());
}

void CSndVPLSrcNode::NotifyCtxPause()
{
    m_pCtx->Pause();
}

void CSndVPLSrcNode::NotifyCtxResume()
{
    m_pCtx->Resume();
}

SNDRESULT CSndVPLSrcNode::TryEnsureStreamStarted()
{
    if (IsStreamStarted())
        return SND_Success;
    const SNDRESULT r = StartStream();
    if (r == SND_Success)
        SetSrcFlag(kSrc_StreamStarted, true);
    return r;
}

bool CSndVPLSrcNode::IsInitiallyUnderThreshold()
{
    m_pCtx->GetParams(&m_params);
    return CSndListener::IsInitiallyUnderThreshold(m_pCtx, m_params, m_pNode && m_pNode->HasMixingBus());
}

// ---- voices ------------------------------------------------------------------------------------

SNDRESULT CSndVPLSrcNode::GetHardwareVoices()
{
    m_uAXPriority = AXPriorityOf(m_pCtx->CurrentPriority());
    const uint32_t channels = ChannelCount() ? ChannelCount() : 1;
    const CSndRegisteredObj* object = m_pCtx->GetGameObjectPtr();
    const bool remote = object && (object->activeControllers & kRemoteMask);
    for (uint32_t c = 0; c < channels && c < kMaxChannels; ++c) {
        AXVPB* voice = AXAcquireVoice(m_uAXPriority, CSndLEngine::CallbackVoice, OSCachedToPhysical(m_pNode));
        if (!voice) {
            ReleaseVoices();
            m_pCtx->Virtualize();
            ResetPlayback();
            SetSrcFlag(kSrc_NoVoice, true);
            return SND_Fail;
        }
        m_pVoice[c] = voice;
        m_uVoicePriority[c] = m_uAXPriority;
        if (c == 0)
            m_pCtx->Devirtualize(true);
        const AXPBMIX silent = {};
        AXSetVoiceMix(voice, &silent);
        const AXPBVE ve = {AX_VOLUME_UNITY, 0};
        AXSetVoiceVe(voice, &ve);
        if (remote) {
            SetSrcFlag(kSrc_Remote, true);
            AXSetVoiceRmtOn(voice, 1);
            UpdateRemoteControllers(voice);
            CSndWiimoteMgr::SetupRmtIIR(voice);
        }
        CSndLEngine::m_priorityHolder.Add(m_uAXPriority);
    }
    // The converter starts afresh with the voice's pitch.
    m_bPitchKnown = false;
    SetSrcFlag(kSrc_NoVoice, false);
    return SND_Success;
}

void CSndVPLSrcNode::ReleaseVoice(uint32_t channel, bool free)
{
    AXVPB* voice = m_pVoice[channel];
    if (!voice)
        return;
    if (free)
        AXFreeVoice(voice);
    CSndLEngine::m_priorityHolder.Remove(m_uVoicePriority[channel]);
    m_pVoice[channel] = nullptr;
}

void CSndVPLSrcNode::ReleaseVoices()
{
    for (uint32_t c = 0; c < kMaxChannels; ++c)
        ReleaseVoice(c, true);
    m_bStoppedForPause = false;
}

void CSndVPLSrcNode::FreeVoices(bool keepInstanceAudible)
{
    {
        SNoInterrupts off;
        ReleaseVoices();
    }
    if (!keepInstanceAudible)
        m_pCtx->Virtualize();
    ResetPlayback();
}

void CSndVPLSrcNode::Virtualize(bool queueOn)
{
    if (queueOn)
        VirtualOn(m_pNode->QueueBehaviour());
    ReleaseVoices();
    m_pCtx->Virtualize();
    ResetPlayback();
}

void CSndVPLSrcNode::LoseVoices()
{
    if (m_pNode->BelowBehaviour() == eSndBelowThreshold_KillVoice)
        m_pNode->NotifyVoiceKilled();
    else
        VirtualOn(m_pNode->QueueBehaviour());
    ReleaseVoices();
    m_pCtx->Virtualize();
    ResetPlayback();
    SetSrcFlag(kSrc_VoiceDropped, false);
    SetSrcFlag(kSrc_NoVoice, true);
}

void CSndVPLSrcNode::OnVoiceKicked(AXVPB* voice)
{
    for (uint32_t c = 0; c < kMaxChannels; ++c)
        if (m_pVoice[c] == voice) {
            // AX has the voice back already.
            ReleaseVoice(c, false);
            SetSrcFlag(kSrc_VoiceDropped, true);
        }
}

// ---- the frame -----------------------------------------------------------------------------------

SNDRESULT CSndVPLSrcNode::Update(SndAudioBufferCbx& buffer, uint32_t& budget, bool& pause)
{
    if (!(m_uSrcFlags & kSrc_Started))
        return SND_DataReady;
    CSndPBI* P = m_pCtx;
    CSndVPLSrcCbxNode* N = m_pNode;
    const SndBelowThresholdBehavior below_behaviour = N->BelowBehaviour();
    const SndVirtualQueueBehavior queue = N->QueueBehaviour();
    const bool motion = P->IsForFeedbackPipeline();
    P->GetParams(&m_params);
    buffer.channelMask = P->MediaChannelMask();
    bool below = false;
    bool changed = GetVolumes(P, &buffer, below) != 0;
    below = below || P->IsForceVirtualRequested();
    // Inaudible only after two updates under the threshold.
    bool audible = !((m_uSrcFlags & kSrc_Below) && below);
    if (audible && !IsStreamStarted()) {
        const SNDRESULT r = StartStream();
        if (r != SND_Success) {
            SetSrcFlag(kSrc_Audible, false);
            SetSrcFlag(kSrc_Below, below);
            return r;
        }
        SetSrcFlag(kSrc_StreamStarted, true);
        m_fCachePanLR = kPanInvalid;
        ClearVolumeCountdown();
        buffer.channelMask = P->MediaChannelMask();
        changed = GetVolumes(P, &buffer, below) != 0;
    }
    if (P->FrameOffset() >= int32_t(buffer.maxFrames)) {
        // The sound starts in a later frame.
        P->SetFrameOffset(P->FrameOffset() - int32_t(buffer.maxFrames));
        return SND_DataReady;
    }
    SNoInterrupts off;
    if (m_uSrcFlags & kSrc_VoiceDropped)
        LoseVoices();
    if (!N->IsPlaying())
        return SND_DataReady;
    if (N->CheckVoiceKilled())
        return SND_Fail;
    if (!m_pVoice[0] || motion) {
        if (P->IsStopped())
            return SND_NoMoreData;
        if (P->IsPaused()) {
            pause = true;
            return SND_DataReady;
        }
    } else if (!audible && (P->IsStopped() || P->IsPaused())) {
        StopPlayback();
        m_bStoppedForPause = !P->IsStopped();
    } else if (m_bStoppedForPause) {
        // Resumed while its stop was still on the way: the node was never
        // paused, so nothing else starts the voices again (nor computes
        // their volumes anew from the next frame, as its resume does).
        m_bStoppedForPause = false;
        if (!P->IsStopped()) {
            StartPlayback();
            m_uUnchangedCount = 0;
            m_uVolumeCountdown = 0;
        }
    }
    const bool leavingBelow = (m_uSrcFlags & kSrc_Below) && !below;
    if (m_pVoice[0] || (motion && !leavingBelow)) {
        const bool firstRuns = m_pVoice[0] && AXGetVoiceState(m_pVoice[0]) == AX_VOICE_RUN;
        if (!audible && (motion || firstRuns)) {
            if (below_behaviour == eSndBelowThreshold_SetAsVirtualVoice) {
                if (m_uSrcFlags & kSrc_Audible)
                    Virtualize(true);
            } else if (below_behaviour == eSndBelowThreshold_KillVoice) {
                N->Stop();
                ReleaseVoices();
                ResetPlayback();
            }
        }
        if (m_pVoice[0] && !ProcessSubmitCallback()) {
            const bool running = AXGetVoiceState(m_pVoice[0]) == AX_VOICE_RUN;
            // A voice that stopped by itself past the end of its last region
            // has played the sound out, paused or not: started again, it
            // would read past the data.
            const bool playedOut = !running && !(m_pVoice[0]->sync & AX_SYNC_STATE) && IsPlayingOutLastRegion();
            if (!running && (!P->IsPaused() || playedOut)) {
                // The sound ended: the source reports what its last frame played.
                GetBuffer(buffer.maxFrames);
                return SND_NoMoreData;
            }
            // Past the end of its last region the voice plays out what it
            // read ahead and stops by itself in the next frame; taking its
            // voice away would start the sound anew. Past any other region
            // it starved while still playing.
            if (!IsPlayingOutLastRegion())
                LoseVoices();
        }
    }
    if (!m_pVoice[0]) {
        bool acquire = false, devirtualize = false, keepCounters = false, clearVolumes = false;
        int32_t offset = 0;
        if (m_uSrcFlags & kSrc_FirstUpdate) {
            if (audible || below_behaviour == eSndBelowThreshold_ContinueToPlay) {
                acquire = true;
                offset = P->FrameOffset();
            } else if (below_behaviour == eSndBelowThreshold_SetAsVirtualVoice) {
                P->Virtualize();
                if (queue == eSndVirtualQueue_FromBeginning) {
                    SetSrcFlag(kSrc_Audible, audible);
                    SetSrcFlag(kSrc_Below, below);
                    SetSrcFlag(kSrc_FirstUpdate, false);
                    return SND_DataReady;
                }
                VirtualOn(queue);
            } else {
                N->NotifyVoiceKilled();
            }
        } else if (m_uSrcFlags & kSrc_NoVoice) {
            if (audible || below_behaviour == eSndBelowThreshold_ContinueToPlay) {
                if (budget > 0) {
                    --budget;
                    acquire = true;
                } else {
                    // AX steals a voice of lower priority, if any.
                    acquire = CSndLEngine::m_priorityHolder.lowest < AXPriorityOf(P->CurrentPriority());
                }
                devirtualize = clearVolumes = acquire;
            }
        } else if (audible && below_behaviour == eSndBelowThreshold_SetAsVirtualVoice) {
            acquire = true;
            if (!(m_uSrcFlags & kSrc_Audible))
                devirtualize = keepCounters = true;
        }
        if (acquire && devirtualize) {
            const uint32_t r = (m_uSrcFlags & kSrc_NoVoice) ? 0 : P->NotifyVirtualOff(queue);
            if (r == SND_Fail)
                return SND_Fail;
            if (r == 1) {
                if (VirtualOff(queue, true) != SND_Success)
                    return SND_Fail;
                if (P->FrameOffset() >= int32_t(buffer.maxFrames)) {
                    P->SetFrameOffset(P->FrameOffset() - int32_t(buffer.maxFrames));
                    SetSrcFlag(kSrc_Audible, audible);
                    SetSrcFlag(kSrc_Below, below);
                    return SND_DataReady;
                }
            } else if (VirtualOff(queue, false) != SND_Success) {
                return SND_Fail;
            }
        }
        if (acquire) {
            // A motion source plays without voices.
            if (AcquireVoice(offset) == SND_Success && (m_pVoice[0] || IsFeedbackSource())) {
                // A first voice has no mix levels yet: they go out in this
                // frame, or it is silent up to the next one. A stream that
                // started frames ago counts down between computations: its
                // levels are computed anew, the countdown kept.
                if (!changed && (m_uSrcFlags & kSrc_FirstUpdate)) {
                    const uint32_t countdown = m_uVolumeCountdown;
                    m_uVolumeCountdown = 0;
                    m_fCachePanLR = kPanInvalid;
                    changed = GetVolumes(P, &buffer, below) != 0;
                    m_uVolumeCountdown = countdown;
                }
                if (!keepCounters)
                    ClearVolumeCountdown();
                if (clearVolumes) {
                    // The volume ramps up from silence.
                    changed = true;
                    memset(&buffer.dryPrevious, 0, sizeof buffer.dryPrevious);
                    memset(&buffer.envPrevious, 0, sizeof buffer.envPrevious);
                }
            } else if (!(m_uSrcFlags & kSrc_NoVoice)) {
                // Not for want of a voice: the source cannot play.
                return SND_Fail;
            } else {
                // AX has no voice: the instance waits as a virtual voice.
                audible = false;
                if (below_behaviour == eSndBelowThreshold_KillVoice)
                    N->NotifyVoiceKilled();
                else if (devirtualize)
                    VirtualOn(queue);
            }
        }
    }
    SetSrcFlag(kSrc_Audible, audible);
    SetSrcFlag(kSrc_Below, below);
    SetSrcFlag(kSrc_FirstUpdate, false);
    SNDRESULT r = SND_DataReady;
    if (m_pVoice[0]) {
        if (changed)
            ApplyVolumes(P, &buffer);
        r = GetBuffer(buffer.maxFrames);
        const bool gone = !m_pVoice[0] || (AXGetVoiceState(m_pVoice[0]) != AX_VOICE_RUN &&
                                           !(m_pVoice[0]->sync & AX_SYNC_STATE));
        if (gone && (r == SND_DataReady || r == SND_NoDataReady)) {
            if (P->IsStopped()) {
                r = SND_NoMoreData;
            } else if (P->IsPaused()) {
                pause = true;
                r = SND_DataReady;
            }
        }
        if (r == SND_NoDataReady) {
            // Starving: the ramp is redone from this buffer's volumes.
            m_fCachePanLR = kPanInvalid;
            ClearVolumeCountdown();
            m_storedDry = buffer.dryPrevious;
            m_storedEnv = buffer.envPrevious;
        }
    } else if (motion && !IsVirtual()) {
        r = GetBuffer(buffer.maxFrames);
    } else if (queue == eSndVirtualQueue_FromElapsedTime && below_behaviour != eSndBelowThreshold_KillVoice) {
        r = TimeSkip(buffer.maxFrames);  // a virtual voice keeps time
    }
    return r;
}
