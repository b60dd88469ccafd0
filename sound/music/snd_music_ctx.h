// Music contexts: the running tree of one played music node.
//
// Playing a music node for one game object builds a tree: a matrix-aware
// context at the top (registered with the music renderer, which gives it
// its sequencer), segment contexts below it, and the music playback
// instances that play the tracks' sources at the leaves. CSndChildCtx is the
// link and interface of everything a context holds as a child;
// CSndMusicCtx is the base of every context: its children, the reference
// count that holds the tree together and the transport (play, stop, pause,
// resume), which it applies as volume fades to every instance below it.
//
// A context never changes an instance's volume itself: it hands each child
// one of its two fade keys (the address of its own ratio field) with a ratio
// from 0 (silent) to 1 (full); an instance keeps one mute entry per key and
// multiplies them, so the fades of nested contexts combine.
//
// Life: a context lives while its reference count is above 0. Each child
// holds one reference of its parent; every operation that may end with the
// context gone holds one of its own for its duration. When the count falls
// to 0 the context leaves its parent (which may go too) or, at the top, the
// music renderer, and is destroyed. Contexts live in the default pool.
// Audio thread, under g_csMain.
#pragma once

#include "sound/objects/snd_pbi.h"
#include "sound/snd_transition.h"

#include <cstdint>

class CSndMusicCtx;
class CSndRegisteredObj;

// A sub-frame offset that asks for no sample-accurate position.
const uint32_t kSndNoSubFrameOffset = 0xFFFFFFFFu;

// Music fades run from silence (kSndMinDB) to 0 dB; a ratio is
// (dB + 96.3) / 96.3.
inline float sndMusicFadeRatio(float dB)
{
    // The transition's end values come back through a dB table: keep the
    // ratio within its range.
    const float ratio = (dB - kSndMinDB) / -kSndMinDB;
    return ratio < 0.0f ? 0.0f : ratio > 1.0f ? 1.0f : ratio;
}

class CSndChildCtx {
public:
    explicit CSndChildCtx(CSndMusicCtx* parent) : m_pParent(parent) {}
    virtual void OnPlayed(uint32_t offset) = 0;
    virtual void OnStopped(uint32_t offset) = 0;
    virtual void OnPaused() = 0;
    virtual void OnResumed() = 0;
    virtual void SetPBIFade(void* key, float ratio) = 0;
    virtual void VirtualAddRef() = 0;
    virtual void VirtualRelease() = 0;
    virtual ~CSndChildCtx() {}

    // Becomes a child of the parent (none: connects nowhere).
    void Connect();
    CSndMusicCtx* Parent() const { return m_pParent; }

    CSndChildCtx* pNextChild = nullptr;

protected:
    CSndMusicCtx* m_pParent;
};

class CSndMusicCtx : public CSndChildCtx, public CSndTransportAware, public ITransitionable {
public:
    explicit CSndMusicCtx(CSndMusicCtx* parent) : CSndChildCtx(parent) {}
    ~CSndMusicCtx() override;
    // Contexts live in the default pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Connects to the parent.
    void Init(CSndRegisteredObj* gameObject, const UserParams& user);

    // ---- children and references -------------------------------------------------------
    void AddChild(CSndChildCtx* child);
    void RemoveChild(CSndChildCtx* child);
    void AddRef() { ++m_uRefCount; }
    void Release();
    void VirtualAddRef() override { AddRef(); }
    void VirtualRelease() override { Release(); }
    uint32_t RefCount() const { return m_uRefCount; }
    CSndChildCtx* FirstChild() const { return m_pFirstChild; }

    // ---- transport (each answers 1) --------------------------------------------------------
    // Starts with a fade-in of fadeMs whose start waits fadeOffset samples.
    SNDRESULT _Play(const TransParams& fade, uint32_t offset);
    SNDRESULT _Play(int32_t fadeMs, SndCurveInterpolation curve, int32_t fadeOffset, uint32_t offset);
    SNDRESULT _Stop(const TransParams& fade, uint32_t offset);
    SNDRESULT _Pause(const TransParams& fade);
    SNDRESULT _Resume(const TransParams& fade, bool isMasterResume);
    // The playing ID's stop: a context stops through its sequencer.
    void _Stop(SndPBIStopMode, bool) override {}

    // ---- notifications down the tree -------------------------------------------------------
    void OnPlayed(uint32_t offset) override;
    void OnStopped(uint32_t offset) override;
    void OnPaused() override;
    void OnResumed() override;
    void SetPBIFade(void* key, float ratio) override;
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override;

    bool IsPlaying() const { return m_bPlaying; }
    bool IsPaused() const { return m_bPaused; }
    uint16_t PauseCount() const { return m_uPauseCount; }
    float PlayStopFadeRatio() const { return m_fPlayStopFadeRatio; }
    float PauseFadeRatio() const { return m_fPauseFadeRatio; }
    CSndTransition* PlayStopTransition() const { return m_pPlayStopTransition; }
    CSndTransition* PauseResumeTransition() const { return m_pPauseResumeTransition; }
    void* PlayStopFadeKey() { return &m_fPlayStopFadeRatio; }
    void* PauseFadeKey() { return &m_fPauseFadeRatio; }

    // The play request's callback flags (SndCallbackType bits).
    void SetRegisteredNotif(uint32_t flags) { m_uRegisteredNotif = flags; }
    uint32_t GetRegisteredNotif() const { return m_uRegisteredNotif; }

protected:
    // Stops every child at once (the context itself plays on).
    void StopChildren(uint32_t offset);
    // A context whose count reached 0 and that has no parent leaves the
    // music renderer here (the matrix-aware contexts).
    virtual void OnLastReleaseAtTop() {}

private:
    // A fade of the key from start to end dB; null when the manager refused.
    CSndTransition* addFade(TransitionTargets target, float start, float end, int32_t ms, SndCurveInterpolation curve);

    uint32_t m_uRegisteredNotif = 0;
    CSndTransition* m_pPlayStopTransition = nullptr;
    CSndTransition* m_pPauseResumeTransition = nullptr;
    CSndChildCtx* m_pFirstChild = nullptr;
    uint32_t m_uRefCount = 0;
    float m_fPlayStopFadeRatio = 0.0f;
    float m_fPauseFadeRatio = 1.0f;
    uint16_t m_uPauseCount = 0;
    uint8_t m_bPlaying = 0;
    uint8_t m_bPaused = 0;
};
