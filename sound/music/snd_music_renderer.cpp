// CSndMusicRenderer: contexts, instances and actions (see
// snd_music_renderer.h); the delayed state changes are in
// snd_music_states.cpp.
#include "sound/music/snd_music_renderer.h"

#include "sdk/ax/control.h"
#include "sound/music/snd_music_pbi.h"
#include "sound/music/snd_music_track.h"
#include "sound/objects/snd_counter.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"

#include <initializer_list>

// Keeps the list of playing top-level contexts and drives them from it. AddChild links a context
// and gives it a sequencer, PerformNextFrameBehavior runs those sequencers, and RemoveChild
// unlinks the context and destroys its sequencer. The action methods walk the same list and pass
// the request to the contexts whose node, and where given object and playing ID, match. Play is
// separate: it admits one track instance against the limits and starts it. Term empties the list,
// either by sleeping until RemoveChild wakes it or by stopping the contexts itself.
void* CSndMusicRenderer::m_pMusicRenderer = nullptr;
SndMusicSettings CSndMusicRenderer::m_musicSettings = {1.0f};
CSndMusicRenderer::SCtxList CSndMusicRenderer::m_listCtx = {nullptr, nullptr, 0};
SndStateChangeRecord* CSndMusicRenderer::m_pStateChanges = nullptr;
SndStateChangeRecord* CSndMusicRenderer::m_pFreeStateChanges = nullptr;
CSndMusicRenderer::STermEvent CSndMusicRenderer::m_hTermEvent = {nullptr, 0};

namespace {

// Audio frames come by themselves only with a running audio thread and a
// real-time AX clock; otherwise nobody would empty the list for Term.
bool audioFramesRunOnTheirOwn()
{
    // Term asks this before it waits and again after each wake, since the answer can change while
    // it sleeps.
    CSndAudioMgr* audio = SND::SoundEngine::g_pAudioMgr;
    return SND::SoundEngine::IsInitialized() && audio && audio->Thread().Exists() &&
           AXControlGetClock() == AX_CLOCK_REALTIME;
}

// A null object matches every context, even one without a sequencer. A given object needs a
// sequencer to compare with, so a context that has none does not match.
bool objectMatches(const CSndMatrixSequencer* seq, const CSndRegisteredObj* object)
{
    return !object || (seq && seq->GameObject() == object);
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------

SNDRESULT CSndMusicRenderer::Init(const SndMusicSettings* settings)
{
    // Nothing is stored in this block: its non-null address is what marks the music engine as
    // running, for IsInitialized, AddChild and Term. Because the settings are taken inside this
    // branch, a second Init without a Term between keeps the first settings.
    if (!m_pMusicRenderer) {
        m_pMusicRenderer = sndBankAlloc(1);
        if (!m_pMusicRenderer)
            return SND_Fail;
        if (settings)
            m_musicSettings = *settings;
        else
            m_musicSettings.fStreamingLookAheadRatio = 1.0f;
        m_listCtx = {nullptr, nullptr, 0};
        m_pStateChanges = m_pFreeStateChanges = nullptr;
        m_hTermEvent = {nullptr, 0};
    }
    // Registered again on every call: a sound engine started again forgets
    // its behaviours while the music engine stays up.
    SND::SoundEngine::AddBehavioralExtension(PerformNextFrameBehavior);
    SND::SoundEngine::AddExternalStateHandler(SetState);
    SND::SoundEngine::AddExternalBankHandler(SndMusicBank::LoadBankItem);
    return SND_Success;
}

void CSndMusicRenderer::Term()
{
    // This makes Term without Init, or a second Term, do nothing.
    if (!m_pMusicRenderer)
        return;
    if (SND::SoundEngine::IsInitialized()) {
        SND::SoundEngine::StopAll(kSndInvalidGameObject);
        // The game's thread waits here instead of rendering: the stop must
        // reach the audio thread without it.
        SND::SoundEngine::RenderAudio();
    }
    if (audioFramesRunOnTheirOwn()) {
        // The audio thread stops the music and removes each context; every
        // removal wakes this thread.
        while (m_listCtx.count) {
            // Interrupts stay off from the test of the flag to the suspend. Otherwise RemoveChild
            // could signal and resume in between, before this thread sleeps, and the wake would be
            // lost. The inner loop tests the flag and the count again after each resume.
            const BOOL level = OSDisableInterrupts();
            while (!m_hTermEvent.signalled && m_listCtx.count) {
                m_hTermEvent.waiting = OSGetCurrentThread();
                OSSuspendThread(m_hTermEvent.waiting);
            }
            // Clearing the flag makes the next pass wait for another removal. A flag left over
            // from a removal before Term costs one extra pass, because the outer loop goes by the
            // count.
            m_hTermEvent.signalled = 0;
            m_hTermEvent.waiting = nullptr;
            OSRestoreInterrupts(level);
            // If the audio thread is gone or its clock is no longer real-time, no more wakes can
            // be counted on, so the contexts still listed are left to the block below.
            if (!audioFramesRunOnTheirOwn())
                break;
        }
    }
    if (m_listCtx.count) {
        // No audio frame will come to do it: stop every context here and
        // take it off the list. A context still held by instances goes
        // with its last instance, when the sound engine ends them.
        OSLockMutex(&g_csMain);
        // The added reference keeps the context alive through OnStopped and RemoveChild, which may
        // drop others. RemoveChild runs only if the context is still at the head; this takes each
        // one off the list, so the loop moves on.
        while (CSndMatrixAwareCtx* ctx = m_listCtx.first) {
            ctx->AddRef();
            ctx->OnStopped(0);
            if (m_listCtx.first == ctx)
                RemoveChild(ctx);
            ctx->Release();
        }
        OSUnlockMutex(&g_csMain);
    }
    m_listCtx = {nullptr, nullptr, 0};
    // Banks loaded from now on hold no music the engine could play.
    if (SND::SoundEngine::GetExternalBankHandler() == SndMusicBank::LoadBankItem)
        SND::SoundEngine::AddExternalBankHandler(nullptr);
    // Records waiting and records kept for reuse are both freed. The head is moved to the next
    // record before the block goes, as the link lies inside it.
    for (SndStateChangeRecord** list : {&m_pStateChanges, &m_pFreeStateChanges})
        while (SndStateChangeRecord* r = *list) {
            *list = r->next;
            sndBankFree(r);
        }
    sndBankFree(m_pMusicRenderer);
    m_pMusicRenderer = nullptr;
}

// ---- instances -------------------------------------------------------------------------------

SNDRESULT CSndMusicRenderer::Play(CSndMusicCtx* parent, CSndSoundBase* track, CSndSource* source,
                                  CSndRegisteredObj* gameObject, const TransParams& fade, const UserParams& user,
                                  const SndTrackSrc* trackSource, uint32_t sourceOffset, uint32_t frameOffset,
                                  CSndMusicPBI*& out)
{
    // Cleared first, so that the caller gets a null instance on every path but the successful one.
    out = nullptr;
    if (!track)
        return SND_InvalidParameter;
    float maxRadius = 0.0f;
    const PriorityInfoCurrent priority = CSndURenderer::_CalcInitialPriority(track, gameObject, maxRadius);
    uint32_t reason = 0;
    // This check comes before the play is counted, so a plain refusal can return at once with
    // nothing to undo.
    const SNDRESULT limits = CSndURenderer::ValidateLimits(priority.current, reason);
    if (limits == SND_Fail)
        return kSndMusicNotPlayed;
    CounterParameters counter = sndCounterParams(priority.current, gameObject, true);
    const SNDRESULT counted = track->IncrementPlayCount(counter);
    bool played = true;
    // Either check can ask for a virtual voice. The track's own virtual behaviour then decides:
    // action 0 means it is not started, any other action lets it start.
    if (counted == SND_MustBeVirtual || limits == SND_MustBeVirtual) {
        SndVirtualQueueBehavior queue;
        if (CSndURenderer::GetVirtualBehaviorAction(track->GetVirtualBehavior(queue)) == 0)
            played = false;
    } else if (counted == SND_Fail) {
        played = false;
    }
    if (played) {
        static const SndPlayHistory kNoHistory = {};
        CSndMusicPBI* pbi = new CSndMusicPBI(parent, track, source, gameObject, user, trackSource, kNoHistory, 0,
                                             priority, sourceOffset, counter.pNodeLimiter, counter.pBusLimiter);
        // The play was counted above, but there is no instance to carry it, so the count is taken
        // back here.
        if (!pbi) {
            CounterParameters undo = sndCounterParams(0.0f, gameObject, true);
            track->DecrementPlayCount(undo);
            return SND_Fail;
        }
        // An instance whose Init failed is terminated before it is deleted, and it has not been
        // enqueued yet, so no list has to let go of it.
        if (pbi->Init(nullptr) != SND_Success) {
            pbi->Term(true);
            delete pbi;
            return SND_Fail;
        }
        // Distance and frame offset are set before the instance is enqueued and started, so both
        // are in place when _InitPlay and _Play run.
        pbi->SetMaxDistance(maxRadius);
        pbi->SetFrameOffset(int32_t(frameOffset));
        CSndURenderer::EnqueueContext(pbi);
        pbi->_InitPlay();
        pbi->_Play(fade, false, true);
        out = pbi;
        return SND_Success;
    }
    // Every refusal after the count takes it back, including the one where IncrementPlayCount
    // itself returned SND_Fail. The result is 3 and not 2, so the caller can tell a limit from an
    // error.
    CounterParameters undo = sndCounterParams(0.0f, gameObject, true);
    track->DecrementPlayCount(undo);
    return kSndMusicNotPlayed;
}

// ---- actions -----------------------------------------------------------------------------------

SNDRESULT CSndMusicRenderer::Stop(CSndMusicNode* node, CSndRegisteredObj* gameObject, const TransParams& fade,
                                  uint32_t playingID)
{
    for (CSndMatrixAwareCtx* ctx = m_listCtx.first; ctx;) {
        // A stop can remove the context: the next one is taken first.
        CSndMatrixAwareCtx* next = ctx->pNextTopLevel;
        // Playing ID 0 stands for any. Another value needs a sequencer that carries the same ID.
        // The result is success even when no context matched.
        const CSndMatrixSequencer* seq = ctx->Sequencer();
        if (ctx->Node() == node && objectMatches(seq, gameObject) &&
            (playingID == 0 || (seq && seq->PlayingID() == playingID)))
            ctx->_Stop(fade, kSndNoSubFrameOffset);
        ctx = next;
    }
    return SND_Success;
}

void CSndMusicRenderer::StopBank(const CSndUsageSlot* bank)
{
    if (!bank || !bank->itemsBegin)
        return;
    static const TransParams kNoFade = {0, eSndCurve_Linear};
    for (CSndMatrixAwareCtx* ctx = m_listCtx.first; ctx;) {
        CSndMatrixAwareCtx* next = ctx->pNextTopLevel;
        const CSndIndexable* node = ctx->Node();
        // Items are compared by address, so this finds contexts whose own node is in the bank; a
        // context without a node is passed over. The break keeps a context from being stopped
        // twice.
        for (uint32_t i = 0; node && i < bank->itemCount; ++i) {
            if (bank->itemsBegin[i] == node) {
                ctx->_Stop(kNoFade, kSndNoSubFrameOffset);
                break;
            }
        }
        ctx = next;
    }
}

SNDRESULT CSndMusicRenderer::Pause(CSndMusicNode* node, CSndRegisteredObj* gameObject, const TransParams& fade)
{
    for (CSndMatrixAwareCtx* ctx = m_listCtx.first; ctx;) {
        CSndMatrixAwareCtx* next = ctx->pNextTopLevel;
        if (ctx->Node() == node && objectMatches(ctx->Sequencer(), gameObject))
            ctx->_Pause(fade);
        ctx = next;
    }
    return SND_Success;
}

SNDRESULT CSndMusicRenderer::Resume(CSndMusicNode* node, CSndRegisteredObj* gameObject, const TransParams& fade,
                                    bool isMasterResume)
{
    for (CSndMatrixAwareCtx* ctx = m_listCtx.first; ctx;) {
        CSndMatrixAwareCtx* next = ctx->pNextTopLevel;
        // Node and object select the contexts as in Pause; isMasterResume is handed on unread.
        if (ctx->Node() == node && objectMatches(ctx->Sequencer(), gameObject))
            ctx->_Resume(fade, isMasterResume);
        ctx = next;
    }
    return SND_Success;
}

void CSndMusicRenderer::SeekTimeAbsolute(CSndMusicNode* node, CSndRegisteredObj* gameObject, int32_t ms,
                                         bool snapToMarker)
{
    for (CSndMatrixAwareCtx* ctx = m_listCtx.first; ctx;) {
        CSndMatrixAwareCtx* next = ctx->pNextTopLevel;
        CSndMatrixSequencer* seq = ctx->Sequencer();
        // The order of the tests matters: the seek acts on the context, so it must come after the
        // node and object tests. The playing manager is told only of a seek that succeeded.
        if (ctx->Node() == node && objectMatches(seq, gameObject) &&
            ctx->SeekTimeAbsolute(ms, snapToMarker) == SND_Success && seq && SND::SoundEngine::g_pPlayingMgr)
            SND::SoundEngine::g_pPlayingMgr->NotifyMusicPlayStarted(seq->PlayingID());
        ctx = next;
    }
}

void CSndMusicRenderer::SeekPercent(CSndMusicNode* node, CSndRegisteredObj* gameObject, float fraction,
                                    bool snapToMarker)
{
    for (CSndMatrixAwareCtx* ctx = m_listCtx.first; ctx;) {
        CSndMatrixAwareCtx* next = ctx->pNextTopLevel;
        CSndMatrixSequencer* seq = ctx->Sequencer();
        // Same rule as in SeekTimeAbsolute: match first, then seek, then notify on success.
        if (ctx->Node() == node && objectMatches(seq, gameObject) &&
            ctx->SeekPercent(fraction, snapToMarker) == SND_Success && seq && SND::SoundEngine::g_pPlayingMgr)
            SND::SoundEngine::g_pPlayingMgr->NotifyMusicPlayStarted(seq->PlayingID());
        ctx = next;
    }
}

// ---- top-level contexts ------------------------------------------------------------------------

SNDRESULT CSndMusicRenderer::AddChild(CSndMatrixAwareCtx* ctx, UserParams& user, CSndRegisteredObj* gameObject)
{
    // After Term no music plays, even from nodes that are still loaded.
    if (!m_pMusicRenderer)
        return SND_Fail;
    CSndMatrixSequencer* seq = new CSndMatrixSequencer(ctx);
    if (!seq)
        return SND_Fail;
    // Until the list is changed below, a failure destroys only the sequencer; the context is not
    // linked and stays with the caller.
    SNDRESULT result = seq->Init(user, gameObject);
    if (result != SND_Success) {
        seq->Term();
        delete seq;
        return result;
    }
    if (CSndMusicNode* node = ctx->Node()) {
        // The decrement follows even a failed increment, so a refused context leaves the node's
        // activity count balanced.
        if (!node->IncrementActivityCount(3)) {
            node->DecrementActivityCount(3);
            seq->Term();
            delete seq;
            return SND_InsufficientMemory;
        }
    }
    // New contexts go in at the head, so last changes only when the list was empty. A context
    // added while PerformNextFrameBehavior walks the list is therefore not reached in that walk.
    ctx->pNextTopLevel = m_listCtx.first;
    m_listCtx.first = ctx;
    if (!m_listCtx.last)
        m_listCtx.last = ctx;
    ++m_listCtx.count;
    ctx->SetSequencer(seq);
    if (!user.playingID)
        return SND_Success;
    CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr;
    if (!playing)
        return SND_Success;
    uint32_t flags = 0;
    // The context is already linked and has its sequencer here, so a failure returned from SetPBI
    // does not undo that; RemoveChild does.
    result = playing->SetPBI(user.playingID, ctx, &flags);
    ctx->SetRegisteredNotif(flags);
    playing->NotifyMusicPlayStarted(user.playingID);
    return result;
}

void CSndMusicRenderer::RemoveChild(CSndMatrixAwareCtx* ctx)
{
    // The previous link is needed because the list is singly linked. Removing C from A, B, C sets
    // B's link to null, makes B last and takes the count from 3 to 2. A context not on the list
    // changes nothing here.
    CSndMatrixAwareCtx* prev = nullptr;
    for (CSndMatrixAwareCtx* c = m_listCtx.first; c; prev = c, c = c->pNextTopLevel) {
        if (c != ctx)
            continue;
        (prev ? prev->pNextTopLevel : m_listCtx.first) = c->pNextTopLevel;
        if (m_listCtx.last == c)
            m_listCtx.last = prev;
        --m_listCtx.count;
        c->pNextTopLevel = nullptr;
        break;
    }
    // This undoes AddChild. The playing ID is read before the sequencer goes, and the context's
    // pointer is cleared before the delete so that it does not dangle. A second call finds no
    // sequencer and skips the block.
    if (CSndMatrixSequencer* seq = ctx->Sequencer()) {
        if (seq->PlayingID() && SND::SoundEngine::g_pPlayingMgr)
            SND::SoundEngine::g_pPlayingMgr->Remove(seq->PlayingID(), ctx);
        if (CSndMusicNode* node = ctx->Node())
            node->DecrementActivityCount(3);
        ctx->SetSequencer(nullptr);
        seq->Term();
        delete seq;
    }
    // The flag is set even when nobody waits, so a Term about to sleep sees it. Clearing waiting
    // ensures that one sleep gets one resume.
    const BOOL level = OSDisableInterrupts();
    m_hTermEvent.signalled = 1;
    if (OSThread* waiting = m_hTermEvent.waiting) {
        m_hTermEvent.waiting = nullptr;
        OSResumeThread(waiting);
    }
    OSRestoreInterrupts(level);
}

void CSndMusicRenderer::PerformNextFrameBehavior(bool)
{
    for (CSndMatrixAwareCtx* ctx = m_listCtx.first; ctx;) {
        // Execute may end the music and remove its context, so the link is read beforehand.
        CSndMatrixAwareCtx* next = ctx->pNextTopLevel;
        if (CSndMatrixSequencer* seq = ctx->Sequencer())
            seq->Execute();
        ctx = next;
    }
}
