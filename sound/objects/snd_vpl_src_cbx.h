// CSndVPLSrcCbxNode: one voice pipeline: the source of a playing instance
// and, for a sample-accurate continuation, the source of the instance that
// follows it, which takes over in the frame where the first one's data
// ends. The low-level engine creates, updates and destroys pipelines; a
// stopped one is destroyed at the end of the frame. Allocated from the
// low-level pool; audio thread, except the voice-killed flag, which the AX
// voice callback sets.
#pragma once

#include "sound/objects/snd_vpl_src.h"

class CSndVPLSrcCbxNode {
public:
    enum State : uint32_t { eState_Created = 0, eState_Playing = 1, eState_Stopped = 2, eState_Paused = 3 };
    enum : uint8_t {
        kNode_VoiceKilled = 0x20,
        kNode_NextToStart = 0x40,
        kNode_MixingBus = 0x80,
    };

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    SNDRESULT Init(bool hasMixingBus);
    // Creates the instance's source and puts it in the first free slot.
    SNDRESULT AddSrc(CSndPBI* ctx, bool first);
    // A waiting pipeline tries to connect: 63 not yet, 1 ready, 2 failed.
    SNDRESULT AddPipelineDeferred(CSndPBI* ctx);
    void Term();

    void Start();
    void Stop();
    void Pause();
    void Resume();
    void StopLooping(CSndPBI* ctx);
    void SeekSource();
    SNDRESULT Update(SndAudioBufferCbx& buffer, uint32_t& budget, bool& pause);

    bool IsVirtualVoice();
    void OnVoiceKicked(AXVPB* voice);
    void NotifyVoiceKilled();
    bool CheckVoiceKilled();

    State GetState() const { return m_eState; }
    bool IsPlaying() const { return m_eState == eState_Playing; }
    bool IsStopped() const { return m_eState == eState_Stopped; }
    bool HasMixingBus() const { return (m_uFlags & kNode_MixingBus) != 0; }
    CSndVPLSrcNode* Source(uint32_t i) const { return i < 2 ? m_pSrc[i] : nullptr; }
    SndVirtualQueueBehavior QueueBehaviour() const { return m_eQueueBehaviour; }
    SndBelowThresholdBehavior BelowBehaviour() const { return m_eBelowBehaviour; }

    CSndVPLSrcCbxNode* pNext = nullptr;

private:
    void StopNode();
    void DestroySrc(CSndVPLSrcNode* src, SndCtxDestroyReason reason);

    State m_eState = eState_Created;
    CSndVPLSrcNode* m_pSrc[2] = {nullptr, nullptr};
    SndVirtualQueueBehavior m_eQueueBehaviour = SndVirtualQueueBehavior(0);
    SndBelowThresholdBehavior m_eBelowBehaviour = SndBelowThresholdBehavior(0);
    volatile uint8_t m_uFlags = 0;
};
