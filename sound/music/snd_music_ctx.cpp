// CSndChildCtx and CSndMusicCtx (see snd_music_ctx.h).
#include "sound/music/snd_music_ctx.h"

#include "sound/snd_array.h"
#include "sound/snd_bank_mgr.h"

namespace {

// Carries play, stop, pause and resume through a tree of contexts as volume fades. Transport calls
// start or retarget one of two transitions per context, and TransUpdateValue turns each reported
// level into a ratio for the children. The final update of a stop or pause fade also runs
// OnStopped or OnPaused, whereas play and resume notify at once. Connected children hold
// references on their parent, so releases can cascade upward and delete contexts mid-call.
CSndTransitionManager* musicTransitions()
{
    return SND::SoundEngine::g_pTransitionManager;
}

// A fade offset in samples delays a fade's start by whole buffer ticks.
const int32_t kTickSamples = 96;

}  // namespace

// Construction only stores the parent pointer; until this runs the child is in no list and holds
// no reference on its parent.
void CSndChildCtx::Connect()
{
    if (m_pParent)
        m_pParent->AddChild(this);
}

void* CSndMusicCtx::operator new(size_t size) noexcept
{
    // As the operator is noexcept, a null block makes the new expression yield null without
    // running the constructor.
    return sndBankAlloc(uint32_t(size));
}

void CSndMusicCtx::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

CSndMusicCtx::~CSndMusicCtx()
{
    // Withdraws from fades still running, so that no later update is addressed to a destroyed
    // context.
    if (CSndTransitionManager* manager = musicTransitions()) {
        if (m_pPlayStopTransition)
            manager->RemoveTransitionUser(m_pPlayStopTransition, this);
        if (m_pPauseResumeTransition)
            manager->RemoveTransitionUser(m_pPauseResumeTransition, this);
    }
    m_pPlayStopTransition = m_pPauseResumeTransition = nullptr;
    m_pFirstChild = nullptr;
}

void CSndMusicCtx::Init(CSndRegisteredObj*, const UserParams&)
{
    Connect();
}

void CSndMusicCtx::AddChild(CSndChildCtx* child)
{
    // Inserts at the head, so children connected as A, B, C are walked as C, B, A.
    child->pNextChild = m_pFirstChild;
    m_pFirstChild = child;
    AddRef();
}

void CSndMusicCtx::RemoveChild(CSndChildCtx* child)
{
    for (CSndChildCtx** link = &m_pFirstChild; *link; link = &(*link)->pNextChild) {
        if (*link != child)
            continue;
        // The child keeps its successor: a walk that is stopping it reads
        // it after the call.
        *link = child->pNextChild;
        // Gives back the reference AddChild took, and only when the child was found. This may
        // delete the context, so no member may be touched afterwards.
        Release();
        return;
    }
}

void CSndMusicCtx::Release()
{
    // A new context starts at 0, and a release at 0 does nothing rather than wrap the unsigned
    // count.
    if (m_uRefCount == 0 || --m_uRefCount > 0)
        return;
    // The parent is still alive here because a connected child holds a reference on it; unlinking
    // gives that up and may destroy the parent too.
    if (m_pParent)
        m_pParent->RemoveChild(this);
    else
        OnLastReleaseAtTop();
    delete this;
}

// ---- transport ---------------------------------------------------------------------------

CSndTransition* CSndMusicCtx::addFade(TransitionTargets target, float start, float end, int32_t ms,
                                      SndCurveInterpolation curve)
{
    CSndTransitionManager* manager = musicTransitions();
    if (!manager)
        return nullptr;
    TransitionParameters p = {this, target, start, end, ms, curve, true, false};
    return manager->AddTransitionToList(p, true, eSndTransitionCategory_Other);
}

SNDRESULT CSndMusicCtx::_Play(const TransParams& fade, uint32_t offset)
{
    return _Play(fade.TransitionTime, fade.eFadeCurve, 0, offset);
}

SNDRESULT CSndMusicCtx::_Play(int32_t fadeMs, SndCurveInterpolation curve, int32_t fadeOffset, uint32_t offset)
{
    // The matching Release takes a context nobody else holds from 1 to 0 and deletes it, so a
    // reference must exist before playing.
    AddRef();
    if (m_pPlayStopTransition) {
        if (CSndTransitionManager* manager = musicTransitions())
            manager->ChangeParameter(m_pPlayStopTransition, eTransTarget_Play, 0.0f, fadeMs, curve,
                                     SndValueMeaning_Default);
    } else if (fadeMs > 0) {
        m_pPlayStopTransition = addFade(eTransTarget_Play, kSndMinDB, 0.0f, fadeMs, curve);
        // A refused fade jumps straight to full volume. Otherwise the delay rounds down to whole
        // ticks: 200 samples give 2, 95 give 0.
        if (!m_pPlayStopTransition)
            TransUpdateValue(eTransTarget_Play, 0.0f, true);
        else if (fadeOffset != 0)
            m_pPlayStopTransition->DelayStart(float(fadeOffset / kTickSamples));
    }
    OnPlayed(offset);
    Release();
    return SND_Success;
}

SNDRESULT CSndMusicCtx::_Stop(const TransParams& fade, uint32_t offset)
{
    AddRef();
    // A fade already running is retargeted even when the new time is 0. The offset reaches the
    // children only in the immediate case; a faded stop ends with kSndNoSubFrameOffset.
    if (m_pPlayStopTransition) {
        if (CSndTransitionManager* manager = musicTransitions())
            manager->ChangeParameter(m_pPlayStopTransition, eTransTarget_Stop, kSndMinDB, fade.TransitionTime,
                                     fade.eFadeCurve, SndValueMeaning_Default);
    } else if (fade.TransitionTime > 0) {
        m_pPlayStopTransition = addFade(eTransTarget_Stop, 0.0f, kSndMinDB, fade.TransitionTime, fade.eFadeCurve);
        if (!m_pPlayStopTransition)
            TransUpdateValue(eTransTarget_Stop, kSndMinDB, true);
    } else {
        OnStopped(offset);
    }
    Release();
    return SND_Success;
}

SNDRESULT CSndMusicCtx::_Pause(const TransParams& fade)
{
    AddRef();
    ++m_uPauseCount;
    if (m_pPauseResumeTransition) {
        if (CSndTransitionManager* manager = musicTransitions())
            manager->ChangeParameter(m_pPauseResumeTransition, eTransTarget_Pause, kSndMinDB, fade.TransitionTime,
                                     fade.eFadeCurve, SndValueMeaning_Default);
    } else {
        // Also without fade time: the pause lands on the next tick.
        m_pPauseResumeTransition = addFade(eTransTarget_Pause, 0.0f, kSndMinDB, fade.TransitionTime, fade.eFadeCurve);
        // Without a transition, this finished update sets the ratio to 0 and runs OnPaused before
        // returning.
        if (!m_pPauseResumeTransition)
            TransUpdateValue(eTransTarget_Pause, kSndMinDB, true);
    }
    Release();
    return SND_Success;
}

SNDRESULT CSndMusicCtx::_Resume(const TransParams& fade, bool isMasterResume)
{
    // Pauses nest: after three, the first two resumes only lower the count to 1 and the third
    // restores sound. A master resume skips the counting.
    if (!isMasterResume && m_uPauseCount > 1) {
        --m_uPauseCount;
        return SND_Success;
    }
    AddRef();
    m_uPauseCount = 0;
    // A new fade starts at the level matching the current ratio: 0.25 gives -96.3 + 24.075 =
    // -72.225 dB, which converts back to 0.25.
    if (m_pPauseResumeTransition) {
        if (CSndTransitionManager* manager = musicTransitions())
            manager->ChangeParameter(m_pPauseResumeTransition, eTransTarget_Resume, 0.0f, fade.TransitionTime,
                                     fade.eFadeCurve, SndValueMeaning_Default);
    } else if (fade.TransitionTime > 0) {
        // From the present level up.
        m_pPauseResumeTransition = addFade(eTransTarget_Resume, kSndMinDB - kSndMinDB * m_fPauseFadeRatio, 0.0f,
                                           fade.TransitionTime, fade.eFadeCurve);
        if (!m_pPauseResumeTransition)
            TransUpdateValue(eTransTarget_Resume, 0.0f, true);
    } else {
        m_fPauseFadeRatio = 1.0f;
        SetPBIFade(PauseFadeKey(), 1.0f);
    }
    // Children resume while the volume rises.
    OnResumed();
    Release();
    return SND_Success;
}

// ---- notifications ---------------------------------------------------------------------------

void CSndMusicCtx::OnPlayed(uint32_t)
{
    m_bPlaying = 1;
}

void CSndMusicCtx::StopChildren(uint32_t offset)
{
    AddRef();
    // Each child is held while it stops and until the walk is over, so one
    // that leaves the list in its OnStopped is still there to give its
    // successor and to be released. The held children are remembered, not
    // found again in the list they may have left.
    CSndPodArray<CSndChildCtx*> held(16);
    for (CSndChildCtx* child = m_pFirstChild; child;) {
        child->VirtualAddRef();
        child->OnStopped(offset);
        // Read after the stop, since OnStopped may have taken the following sibling out of the
        // list.
        CSndChildCtx* next = child->pNextChild;
        if (!held.Add(child))
            child->VirtualRelease();  // no room to remember it: let go now
        child = next;
    }
    for (CSndChildCtx* child : held)
        child->VirtualRelease();
    held.Term();
    Release();
}

void CSndMusicCtx::OnStopped(uint32_t offset)
{
    AddRef();
    StopChildren(offset);
    // The stopped children may have dropped the other references; the one taken above keeps this
    // write valid.
    m_bPlaying = 0;
    Release();
}

void CSndMusicCtx::OnPaused()
{
    for (CSndChildCtx* child = m_pFirstChild; child; child = child->pNextChild)
        child->OnPaused();
    m_bPaused = 1;
}

void CSndMusicCtx::OnResumed()
{
    m_bPaused = 0;
    for (CSndChildCtx* child = m_pFirstChild; child; child = child->pNextChild)
        child->OnResumed();
}

// Nested contexts forward an ancestor's key unchanged and leave their own ratios alone.
void CSndMusicCtx::SetPBIFade(void* key, float ratio)
{
    for (CSndChildCtx* child = m_pFirstChild; child; child = child->pNextChild)
        child->SetPBIFade(key, ratio);
}

void CSndMusicCtx::TransUpdateValue(TransitionTargets target, float value, bool finished)
{
    // Linear in dB: -48.15 gives 0.5.
    const float ratio = sndMusicFadeRatio(value);
    if (target == eTransTarget_Play || target == eTransTarget_Stop) {
        AddRef();
        m_fPlayStopFadeRatio = ratio;
        SetPBIFade(PlayStopFadeKey(), ratio);
        if (finished) {
            // Cleared before OnStopped, so a play or stop issued from there starts a new fade
            // instead of altering the finished one.
            m_pPlayStopTransition = nullptr;
            if (target == eTransTarget_Stop)
                OnStopped(kSndNoSubFrameOffset);
        }
        Release();
    } else if (target == eTransTarget_Pause || target == eTransTarget_Resume) {
        m_fPauseFadeRatio = ratio;
        SetPBIFade(PauseFadeKey(), ratio);
        if (finished) {
            // A finished resume needs no notification, as _Resume already sent it.
            m_pPauseResumeTransition = nullptr;
            if (target == eTransTarget_Pause)
                OnPaused();
        }
    }
}
