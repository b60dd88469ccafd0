// Continuation lists and the steps that continue a run (see
// snd_continuation.h).
#include "sound/objects/snd_continuation.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_multiplay.h"
#include "sound/objects/snd_path.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_ranseq.h"
#include "sound/snd_action_continue.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_pending.h"

#include <cstdint>
#include <new>

// Moves a continuous run from one node to the next. A walk over the continuation list takes
// finished levels off its end until a container yields a node or a multi-play item decides who
// goes on; posting then turns that node into a pending play-and-continue action carrying the run's
// history, fades and pauses. A branch that cannot play goes through both steps in
// PlayAndContinueAlternate. Lists are reference counted and edited in place, so every holder of a
// list sees a removed level vanish. The core reaches list counting, path users and fade-back stops
// through table entries that must be installed first.
int32_t sndContinuousSamples(float ms)
{
    // Worked in double so that large times keep their precision: 240 ms gives 240 * 32000 / 1000 =
    // 7680 samples.
    const double samples = double(ms) * 32000.0 / 1000.0;
    // A time beyond the delay's range (a bank may give any float) is held
    // at its end; no time at all is none.
    if (samples != samples)
        return 0;
    // Both range checks must come before the cast below, since converting an out-of-range double
    // to int32_t is undefined.
    if (samples >= double(INT32_MAX))
        return INT32_MAX;
    if (samples <= double(INT32_MIN))
        return INT32_MIN;
    // The cast cuts towards zero, so half is added on the value's own side: 1.6 becomes 2.1 and
    // then 2, -1.6 becomes -2.1 and then -2.
    return int32_t(samples > 0.0 ? samples + 0.5 : samples - 0.5);
}

// ---- items and lists --------------------------------------------------------------------

void CSndContinueListItem::Destroy()
{
    // The multi-play pointers are merely cleared at the end; giving back a branch's count is left
    // to CSndContinuationList::Release.
    if (m_pContainerInfo)
        m_pContainerInfo->Destroy();
    if (m_pContainer)
        m_pContainer->Release();
    *this = {};
}

bool CSndContinueListItem::Assign(const CSndContinueListItem& from)
{
    // Taken before the old container is released: if both items hold the same one, the release
    // could otherwise drop its last reference.
    if (from.m_pContainer)
        from.m_pContainer->AddRef();
    if (m_pContainer)
        m_pContainer->Release();
    m_pContainer = from.m_pContainer;
    if (m_pContainerInfo)
        m_pContainerInfo->Destroy();
    m_pContainerInfo = nullptr;
    // The clone is sized by the container's playlist, so a state without a container is not
    // copied.
    if (from.m_pContainerInfo && from.m_pContainer)
        m_pContainerInfo = from.m_pContainerInfo->Clone(from.m_pContainer->GetPlaylistLength());
    m_LoopingInfo = from.m_LoopingInfo;
    m_pMultiPlayNode = from.m_pMultiPlayNode;
    m_pAlternateContList = from.m_pAlternateContList;
    // On failure the other fields are already copied and the container reference is held, so the
    // item still needs Destroy.
    return m_pContainerInfo || !from.m_pContainerInfo;
}

CSndContinuationList* CSndContinuationList::Create()
{
    // The new list already counts its creator. Hand it over with CSndContinuationRef::Adopt; Set
    // would add a second reference and leave the first to be released.
    return new (std::nothrow) CSndContinuationList();
}

void CSndContinuationList::Release()
{
    if (__atomic_sub_fetch(&m_lRefCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    // A branch that ends without reaching its multi-play item still leaves
    // its node's count.
    for (CSndContinueListItem& item : m_listItems)
        if (item.m_pMultiPlayNode && item.m_pAlternateContList)
            item.m_pMultiPlayNode->ContUnrefList(item.m_pAlternateContList);
    // The destructor destroys the items through RemoveAll, so the loop above has to read their
    // multi-play pointers before this.
    delete this;
}

CSndContinueListItem* CSndContinuationList::AddItem()
{
    // The returned pointer refers to the array's own element; do not keep it across a later change
    // to the list.
    if (!m_listItems.Add(CSndContinueListItem{}))
        return nullptr;
    return &Last();
}

void CSndContinuationList::RemoveLast()
{
    // Count() is unsigned: on an empty list, Count() - 1 would wrap to a huge index.
    if (IsEmpty())
        return;
    // Destroying may release a container, which touches no list.
    CSndContinueListItem item = Last();
    // Erased before it is destroyed, so the list never shows an item whose references are already
    // gone. The local copy is then the sole owner.
    m_listItems.Erase(m_listItems.Count() - 1);
    item.Destroy();
}

void CSndContinuationList::RemoveAll()
{
    while (!IsEmpty())
        RemoveLast();
}

void CSndContinuationRef::Set(CSndContinuationList* list)
{
    // Counting the new list first keeps it alive when it is the one already held.
    if (list)
        list->AddRef();
    Adopt(list);
}

void CSndContinuationRef::Adopt(CSndContinuationList* list)
{
    if (m_pList)
        m_pList->Release();
    m_pList = list;
}

// ---- continuing a run ---------------------------------------------------------------------

namespace {

// Whether the join through a multi-play item reaches a container that
// starts by interval: only then is it made before the instance ends.
bool joinsIntoInterval(const CSndContinueListItem& item)
{
    // Follows the last item of each upper list, since that is where the run would resume after the
    // join.
    const CSndContinueListItem* at = &item;
    // The limit of 64 steps ends the walk even if the lists lead back to one another; the test
    // after the loop then answers false.
    for (uint32_t guard = 0; guard < 64 && at->m_pMultiPlayNode; ++guard) {
        CSndContinuationList* up = at->m_pAlternateContList;
        if (!up || up->IsEmpty())
            return false;
        at = &up->Last();
    }
    return !at->m_pMultiPlayNode && at->m_pContainer &&
           at->m_pContainer->TransitionMode() == eSndTransitionMode_TriggerRate;
}

bool usesTransitionTime(uint8_t mode)
{
    // The other modes have no time of their own, and sndFindNextInRun reports 0 ms for them.
    return mode == eSndTransitionMode_CrossFadeAmp || mode == eSndTransitionMode_CrossFadePower ||
           mode == eSndTransitionMode_Delay || mode == eSndTransitionMode_TriggerRate;
}

}  // namespace

ESndRunStep sndFindNextInRun(CSndContinuationRef& list, CSndRegisteredObj* object, SndPlayHistory& history,
                             bool preliminary, SndNextInRun& next)
{
    // Cleared first, so a result other than eSndRunStep_Next leaves nodeID at 0.
    next = {0, 0, 0.0f};
    // With levels A then B, a finished B is removed and A is asked next; if A is finished too, the
    // list is empty and the run is over.
    while (list.Get() && !list.Get()->IsEmpty()) {
        CSndContinueListItem& item = list.Get()->Last();
        if (!item.m_pMultiPlayNode) {
            uint16_t position = 0;
            uint32_t id = 0;
            CSndRanSeqCntr* container = item.m_pContainer;
            CSndAudioNode* node = container ? container->GetNextToPlayContinuous(
                                                  object, position, id, item.m_pContainerInfo, item.m_LoopingInfo)
                                            : nullptr;
            if (node) {
                history.SetTop(position);
                next.nodeID = id;
                next.transitionMode = container->TransitionMode();
                next.transitionTime = usesTransitionTime(next.transitionMode) ? container->TransitionTime(object) : 0.0f;
                // The node's reference ends here and just its ID is passed on, so a later user has
                // to look the node up again.
                node->Release();
                return eSndRunStep_Next;
            }
            // This level's run is over: the level above goes on.
            if (history.depth)
                --history.depth;
            history.TrimToContinuous();
            list.Get()->RemoveLast();
            continue;
        }
        // Returns before the node is asked or the item removed, so a later call without
        // preliminary can still make the join.
        if (preliminary && !joinsIntoInterval(item))
            return eSndRunStep_Deferred;
        // Both pointers are copied out because RemoveLast below invalidates the item reference.
        CSndMultiPlayNode* node = item.m_pMultiPlayNode;
        CSndContinuationList* alternate = item.m_pAlternateContList;
        CSndContinuationList* back = node->ContGetList(alternate);
        // Taken before the item goes: the registry entry holds it meanwhile.
        CSndContinuationRef hold(back);
        // Removed before this list is let go; otherwise its last release would find the item and
        // unregister the branch as well.
        list.Get()->RemoveLast();
        if (!back) {
            list.Set(nullptr);
            return eSndRunStep_Kept;
        }
        // The walk goes on in the upper list, whose last item is the level above the joined
        // branches.
        list.Set(back);
    }
    return eSndRunStep_Over;
}

SNDRESULT sndPostContinue(const SndContinuePost& post)
{
    CSndAudioMgr* manager = SND::SoundEngine::g_pAudioMgr;
    if (!manager)
        return SND_Fail;
    CSndActionPlayAndContinue* action =
        CSndActionPlayAndContinue::Create(SndActionType_PlayAndContinue, 0, post.list);
    if (!action)
        return SND_Fail;
    SndPendingAction* pending = SndPendingAction::Create(post.object);
    // The action is not yet attached to the pending entry, so on failure each has to be given back
    // separately.
    if (!pending || action->Delay(post.delaySamples, 0, 0) != SND_Success) {
        if (pending)
            SndPendingAction::Destroy(pending);
        action->Release();
        return SND_Fail;
    }
    // Both fades are tried before either result is judged. Without fadesMustAttach a failure is
    // ignored and the node is posted all the same.
    const SNDRESULT playStop = action->SetPlayStopTransition(post.playStop, post.playStopFading);
    const SNDRESULT pauseResume = action->SetPauseResumeTransition(post.pauseResume, post.pauseResumeFading);
    if (post.fadesMustAttach && (playStop != SND_Success || pauseResume != SND_Success)) {
        SndPendingAction::Destroy(pending);
        action->Release();
        return SND_Fail;
    }
    action->SetPathInfo(post.path);
    action->SetPauseCount(post.pauseCount);
    if (post.history)
        action->SetHistory(*post.history);
    action->SetElementID(post.nodeID);
    action->SetInstigator(post.instigator);
    action->SetSAInfo(post.sequenceID);
    action->SetIsFirstPlay(post.firstPlay);
    if (post.startPaused)
        action->StartAsPaused();
    if (post.fadeBack)
        action->SetFadeBack(post.fadeBack, post.fadeBackMs, post.fadeBackCurve);
    // Attached once nothing more can fail, and before the manager gets the entry, which it may
    // execute at once.
    pending->pAction = action;
    pending->UserParam.customParam = post.customParam;
    pending->PlayingID = post.playingID;
    manager->EnqueueOrExecuteAction(pending);
    // A delayed instance waits in the pending list until it launches.
    if (post.pauseWhenDelayed && post.delaySamples >= int32_t(CSndLEngine::kFrameSize))
        manager->PausePending(pending);
    action->Release();
    return SND_Success;
}

SNDRESULT CSndParameterNode::PlayAndContinueAlternate(SndPBIParams& params)
{
    ContParams* cont = params.pContinuationParams;
    if (params.playKind == eSndPlayKind_Normal || !cont || !cont->pContinuationList)
        return SND_Fail;
    // A local copy, so trimming and the new position do not alter the request's own history.
    SndPlayHistory history = params.history ? *params.history : SndPlayHistory{};
    history.TrimToContinuous();
    CSndContinuationRef list(cont->pContinuationList);
    SndNextInRun next;
    // Not preliminary: there is no playing instance whose end a join could wait for, so Deferred
    // cannot come back.
    const ESndRunStep step = sndFindNextInRun(list, params.gameObject, history, false, next);
    // Distinct from success and failure: nothing was posted here, yet the run lives on in another
    // branch.
    if (step == eSndRunStep_Kept)
        return 3;
    if (step != eSndRunStep_Next)
        return SND_Fail;
    // Zeroed fields leave out a cross-fade and holding the pending action paused, and let the post
    // succeed even if a fade cannot attach.
    SndContinuePost post = {};
    post.list = list.Get();
    post.nodeID = next.nodeID;
    post.instigator = static_cast<CSndAudioNode*>(params.instigator);
    post.history = &history;
    post.object = params.gameObject;
    post.playingID = params.playingID;
    post.customParam = params.customParam;
    post.pauseCount = cont->ulPauseCount;
    post.sequenceID = params.sequenceID;
    post.firstPlay = params.firstPlay;
    post.startPaused = params.initialState == eSndPBIInitial_Paused;
    post.playStop = cont->pPlayStopTransition;
    post.playStopFading = cont->bIsPlayStopTransitionFading;
    post.pauseResume = cont->pPauseResumeTransition;
    post.pauseResumeFading = cont->bIsPauseResumeTransitionFading;
    if (cont->pPathInfo)
        post.path = *cont->pPathInfo;
    // A branch that could not play paces the run: 240 ms, or the delay.
    post.delaySamples = next.transitionMode == eSndTransitionMode_Delay ? sndContinuousSamples(next.transitionTime)
                                                                          : kSndContinuousRetrySamples;
    // The post points at the local list reference and history, which stay alive until this call
    // returns.
    return sndPostContinue(post);
}

// ---- the program's fill of the core's table ---------------------------------------------

namespace {

void addRefContinuation(CSndContinuationList* list)
{
    list->AddRef();
}

void releaseContinuation(CSndContinuationList* list)
{
    list->Release();
}

void pathPotentialUser(CSndPath* path, bool add)
{
    // Without a path manager there are no users to count, so the call does nothing.
    if (!g_pPathManager)
        return;
    if (add)
        g_pPathManager->AddPotentialUser(path);
    else
        g_pPathManager->RemovePotentialUser(path);
}

void stopFadeBack(CSndPBI* pbi, int32_t ms, uint32_t curve)
{
    const TransParams fade = {ms, curve};
    pbi->_Stop(fade, false);
}

}  // namespace

void installSndContinuationSystems()
{
    gSndObjectSystems.addRefContinuation = addRefContinuation;
    gSndObjectSystems.releaseContinuation = releaseContinuation;
    gSndObjectSystems.stopFadeBack = stopFadeBack;
    gSndObjectSystems.pathPotentialUser = pathPotentialUser;
}

void uninstallSndContinuationSystems()
{
    // Cleared in the reverse order of installing.
    gSndObjectSystems.pathPotentialUser = nullptr;
    gSndObjectSystems.stopFadeBack = nullptr;
    gSndObjectSystems.releaseContinuation = nullptr;
    gSndObjectSystems.addRefContinuation = nullptr;
}
