// CSndVPLSrcCbxNode: a voice pipeline (see snd_vpl_src_cbx.h).
#include "sound/objects/snd_vpl_src_cbx.h"

#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"

namespace {

// AddSrc's answer for a sound that starts under the threshold and whose
// voice is killed there: nothing plays.
const SNDRESULT kKilledUnderThreshold = 3;

}  // namespace

// It is noexcept, so when Alloc returns null the new expression yields null without running the
// constructor.
void* CSndVPLSrcCbxNode::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndVPLSrcCbxNode::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

// Expected before AddSrc: the slots are nulled without destroying what they hold, and the flag
// byte is written whole, which also clears the voice-killed and next-to-start bits.
SNDRESULT CSndVPLSrcCbxNode::Init(bool hasMixingBus)
{
    m_eState = eState_Created;
    m_pSrc[0] = m_pSrc[1] = nullptr;
    m_uFlags = hasMixingBus ? kNode_MixingBus : 0;
    return SND_Success;
}

// Creates the source, decides whether its stream starts now, then either keeps the source in a
// slot or destroys it. The result of that decision is returned in both cases, so the caller can
// tell a pending stream from a refused one.
SNDRESULT CSndVPLSrcCbxNode::AddSrc(CSndPBI* ctx, bool first)
{
    CSndVPLSrcNode* src = CSndVPLSrcNode::Create(ctx, this);
    if (!src) {
        // Without a source there is nothing for DestroySrc to end, so the context is destroyed
        // directly.
        ctx->Destroy(eSndCtxDestroy_PlayFailed);
        return SND_Fail;
    }
    ctx->SetPipeline(this);
    // The two behaviours belong to the whole pipeline. Only the first instance sets them, and a
    // following one is judged by the same values.
    if (first) {
        SndVirtualQueueBehavior queue = eSndVirtualQueue_FromBeginning;
        m_eBelowBehaviour = ctx->GetVirtualBehavior(queue);
        // A sound that goes on playing below the threshold keeps its elapsed time, whatever queue
        // behaviour its context answered.
        m_eQueueBehaviour = m_eBelowBehaviour == eSndBelowThreshold_ContinueToPlay ? eSndVirtualQueue_FromElapsedTime
                                                                                   : queue;
    }
    const bool under = m_eBelowBehaviour != eSndBelowThreshold_ContinueToPlay && src->IsInitiallyUnderThreshold();
    SNDRESULT r;
    if (under && m_eBelowBehaviour == eSndBelowThreshold_KillVoice)
        r = kKilledUnderThreshold;
    else if (under && first && m_eQueueBehaviour == eSndVirtualQueue_FromBeginning)
        r = SND_Success;  // its stream starts once it is heard
    else
        r = src->TryEnsureStreamStarted();
    // A stream still waiting for data or for its format is kept like a started one, and later
    // calls try it again.
    if (r == SND_Success || r == SND_NoDataReady || r == SND_FormatNotReady) {
        if (!m_pSrc[0]) {
            m_pSrc[0] = src;
        } else {
            m_pSrc[1] = src;
            // Marks the second source as not yet started. Update starts it at the handover and
            // then clears the bit.
            m_uFlags = uint8_t(m_uFlags | kNode_NextToStart);
        }
        return r;
    }
    // Both a stream failure and the kill under the threshold end here, before any slot points to
    // the source.
    DestroySrc(src, eSndCtxDestroy_PlayFailed);
    return r;
}

SNDRESULT CSndVPLSrcCbxNode::AddPipelineDeferred(CSndPBI* ctx)
{
    CSndVPLSrcNode* src = m_pSrc[0];
    if (!src)
        return SND_Fail;
    const SNDRESULT r = src->TryEnsureStreamStarted();
    if (r == SND_FormatNotReady)
        return r;
    if (r == SND_Success) {
        const int32_t motionFrames = 2;
        const int32_t frame = ctx->IsForFeedbackPipeline() ? motionFrames : int32_t(CSndLEngine::kFrameSize);
        // A start offset of a whole frame or more lies beyond this frame, so the pipeline goes on
        // waiting. On a feedback pipeline the frame counts as 2, so an offset of 1 is ready and 2
        // is not.
        return ctx->FrameOffset() >= frame ? SND_FormatNotReady : SND_Success;
    }
    DestroySrc(src, eSndCtxDestroy_PlayFailed);
    // Slot 1 is filled only behind slot 0, so the follower moves up when the first source goes.
    m_pSrc[0] = m_pSrc[1];
    m_pSrc[1] = nullptr;
    return SND_Fail;
}

// Term gives the source the reason before the memory goes. The slot is not cleared here, so a
// caller whose slot holds the source must overwrite it.
void CSndVPLSrcCbxNode::DestroySrc(CSndVPLSrcNode* src, SndCtxDestroyReason reason)
{
    src->Term(reason);
    delete src;
}

void CSndVPLSrcCbxNode::Term()
{
    const SndCtxDestroyReason reason =
        CheckVoiceKilled() ? eSndCtxDestroy_PlayFailed : eSndCtxDestroy_Finished;
    // The loop variable is a reference to the slot, so writing null really empties it.
    for (CSndVPLSrcNode*& src : m_pSrc)
        if (src) {
            DestroySrc(src, reason);
            src = nullptr;
        }
}

// Stops the sources without destroying them; they stay in their slots until Term. The dirty flag
// tells the low-level engine that the set of pipelines has changed.
void CSndVPLSrcCbxNode::StopNode()
{
    if (m_pSrc[0])
        m_pSrc[0]->Stop();
    if (m_pSrc[1])
        m_pSrc[1]->Stop();
    m_eState = eState_Stopped;
    CSndLEngine::m_bIsPipelineDirty = true;
}

// Only a newly created pipeline starts. One that is playing or paused is stopped by a second
// Start, and a stopped one stays as it is. Slot 1 is left for Update to start.
void CSndVPLSrcCbxNode::Start()
{
    if (m_eState == eState_Created) {
        if (m_pSrc[0]) {
            m_pSrc[0]->NotifyCtxStart();
            m_pSrc[0]->Start();
        }
        m_eState = eState_Playing;
    } else if (m_eState != eState_Stopped) {
        StopNode();
    }
}

void CSndVPLSrcCbxNode::Stop()
{
    StopNode();
}

void CSndVPLSrcCbxNode::Pause()
{
    // A pipeline that is not playing, such as one not yet started, is stopped instead of paused.
    if (m_eState != eState_Playing) {
        StopNode();
        return;
    }
    if (m_pSrc[0]) {
        m_pSrc[0]->NotifyCtxPause();
        m_pSrc[0]->Pause();
    }
    // The second context gets no pause notice, because it is told of its start only when Update
    // moves it to slot 0.
    if (m_pSrc[1])
        m_pSrc[1]->Pause();
    m_eState = eState_Paused;
}

void CSndVPLSrcCbxNode::Resume()
{
    if (m_eState != eState_Paused)
        return;
    if (m_pSrc[0]) {
        m_pSrc[0]->NotifyCtxResume();
        m_pSrc[0]->Resume();
    }
    if (m_pSrc[1])
        m_pSrc[1]->Resume();
    m_eState = eState_Playing;
}

void CSndVPLSrcCbxNode::StopLooping(CSndPBI* ctx)
{
    CSndVPLSrcNode* src = nullptr;
    for (CSndVPLSrcNode* s : m_pSrc)
        if (s && s->Context() == ctx)
            src = s;
    if (!src)
        return;
    // A stream that has not started, or a source that refuses, cannot play out its last loop, so
    // the whole pipeline stops.
    if (!src->IsStreamStarted() || src->StopLooping() != SND_Success)
        StopNode();
}

void CSndVPLSrcCbxNode::SeekSource()
{
    CSndVPLSrcNode* src = m_pSrc[0];
    if (!src)
        return;
    if (m_eQueueBehaviour == eSndVirtualQueue_FromBeginning &&
        m_eBelowBehaviour == eSndBelowThreshold_SetAsVirtualVoice) {
        // A sound that restarts when heard again has nowhere to seek.
        src->Context()->ClearSeek();
        return;
    }
    if (src->Seek() != SND_Success)
        StopNode();
}

// Updates the current source, then, if another is queued, either prepares its stream, starts it or
// updates it in the same frame. Both sources work on the same buffer and budget.
SNDRESULT CSndVPLSrcCbxNode::Update(SndAudioBufferCbx& buffer, uint32_t& budget, bool& pause)
{
    pause = false;
    if (m_eState != eState_Playing || !m_pSrc[0])
        return SND_DataReady;
    SNDRESULT r = m_pSrc[0]->Update(buffer, budget, pause);
    // The AX callback can set the flag while a source updates, so it is read again after each
    // source's update.
    if (r == SND_Fail || CheckVoiceKilled())
        return SND_Fail;
    if (!m_pSrc[1] || m_eState != eState_Playing)
        return r;
    // Sample-accurate handover to the next source.
    CSndVPLSrcNode* next = nullptr;
    // Stays 0 when the current source has already run out, so the next one's frame offset is then
    // unchanged.
    uint32_t skip = 0;
    if (r == SND_NoMoreData) {
        CSndVPLSrcNode* ended = m_pSrc[0];
        // If the follower was started in an earlier frame, the next-to-start bit is already clear
        // and the move to slot 0 is all it needs.
        ended->Stop();
        DestroySrc(ended, eSndCtxDestroy_Finished);
        m_pSrc[0] = m_pSrc[1];
        m_pSrc[1] = nullptr;
        m_pSrc[0]->NotifyCtxStart();
        next = m_pSrc[0];
    } else if (!(m_uFlags & kNode_NextToStart) || (r == SND_DataReady && m_pSrc[0]->IsEndNear(skip))) {
        // Starts in this frame or the next (skip counts from this frame's
        // start); the current one ends on its own. Once started, the next
        // source is updated every frame, also while the current one plays
        // out the samples it read last and no longer tells its end.
        next = m_pSrc[1];
    } else {
        // The end is not near yet, so the follower's stream is only got ready. A format still
        // pending is no error, but other results replace the current source's.
        const SNDRESULT n = m_pSrc[1]->TryEnsureStreamStarted();
        if (n != SND_Success && n != SND_FormatNotReady)
            r = n;
        return r;
    }
    if (m_uFlags & kNode_NextToStart) {
        next->Start();
        const SNDRESULT s = next->TryEnsureStreamStarted();
        // The bit stays set, so the start is tried again in the next frame.
        if (s == SND_FormatNotReady)
            return SND_NoDataReady;
        if (s != SND_Success)
            return SND_Fail;
        m_uFlags = uint8_t(m_uFlags & ~kNode_NextToStart);
        // Once: it starts on the sample where the current one's data ends
        // (skip counts from the start of this frame).
        CSndPBI* ctx = next->Context();
        // With a frame offset of 0 and an end 100 samples into the frame, the offset becomes 100.
        // Clearing the bit above keeps this from being added twice.
        ctx->SetFrameOffset(ctx->FrameOffset() + int32_t(skip));
    }
    bool pause2 = false;
    r = next->Update(buffer, budget, pause2);
    if (CheckVoiceKilled())
        return SND_Fail;
    // The voice may pause only when both sources asked for it.
    pause = pause && pause2;
    return r;
}

bool CSndVPLSrcCbxNode::IsVirtualVoice()
{
    return m_pSrc[0] ? m_pSrc[0]->IsVirtual() : false;
}

void CSndVPLSrcCbxNode::OnVoiceKicked(AXVPB* voice)
{
    for (CSndVPLSrcNode* src : m_pSrc)
        if (src)
            src->OnVoiceKicked(voice);
}

void CSndVPLSrcCbxNode::NotifyVoiceKilled()
{
    BOOL level = OSDisableInterrupts();
    // The OR reads and writes the whole flag byte, so interrupts are off to keep it one step;
    // volatile alone would not.
    m_uFlags = uint8_t(m_uFlags | kNode_VoiceKilled);
    OSRestoreInterrupts(level);
}

// Reading does not clear the flag. It stays set until Init rewrites the byte, so later checks in
// the same frame and Term see it too.
bool CSndVPLSrcCbxNode::CheckVoiceKilled()
{
    BOOL level = OSDisableInterrupts();
    const bool killed = (m_uFlags & kNode_VoiceKilled) != 0;
    OSRestoreInterrupts(level);
    return killed;
}
