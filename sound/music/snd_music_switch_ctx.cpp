// CSndMusicSwitchCtx, CSndPendingSwitchTransition and CSndNullCtx (see
// snd_music_switch_ctx.h).
#include "sound/music/snd_music_switch_ctx.h"

#include "sound/music/snd_matrix_seq.h"
#include "sound/music/snd_music_switch.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_index.h"
#include "sound/snd_playing_mgr.h"

#include <climits>

namespace {

// One audio frame in music samples; a processing slice may be shorter, and offsets within it are
// then moved to count from the frame's start.
const int32_t kFrameSamples = 96;
// Turns fade times in ms into music samples: a 100 ms fade takes 3200, and one frame of 96 lasts 3
// ms.
const int32_t kSamplesPerMs = 32;
// A scheduling walks at most this many buckets before it gives up.
const uint32_t kMaxScheduleSteps = 256;

int32_t maxOf(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

// Times are added in 64 bits and saturated here, so INT32_MAX plus 96 stays INT32_MAX instead of
// wrapping to a time far in the past.
int32_t clampSum(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// Gives none for a missing item, a branch, or a bucket without a segment context, so callers need
// a single test before they use the segment.
CSndMusicSegment* segmentOf(const CSndTimeSequencedItem* item)
{
    if (!item || !item->IsBucket())
        return nullptr;
    const CSndSegmentBucket* bucket = static_cast<const CSndSegmentBucket*>(item);
    return bucket->SegmentCtx() ? bucket->SegmentCtx()->Segment() : nullptr;
}

// Guards the cast to CSndMusicNode in CreateDestinationContext: the audio node index can hold
// nodes that are not music.
bool isMusicNode(const CSndAudioNode* node)
{
    const uint32_t c = node->NodeCategory();
    return c == eSndNodeCategory_MusicSegment || c == eSndNodeCategory_MusicRanSeqCntr ||
           c == eSndNodeCategory_MusicSwitchCntr;
}

// The audio node of the ID with a reference, or none.
CSndAudioNode* findNode(uint32_t id)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (!id || !index)
        return nullptr;
    return static_cast<CSndAudioNode*>(index->tables[eSndIndex_AudioNodes].GetPtrAndAddRef(id));
}

// The node of a chain's owner, or of the owner's parent when it has none.
CSndAudioNode* ownerNode(CSndSegmentChain* chain)
{
    CSndMatrixAwareCtx* owner = chain ? chain->MatrixAwareCtx() : nullptr;
    if (!owner)
        return nullptr;
    if (CSndMusicNode* node = owner->Node())
        return node;
    CSndMatrixAwareCtx* parent = static_cast<CSndMatrixAwareCtx*>(owner->Parent());
    return parent ? parent->Node() : nullptr;
}

}  // namespace

// ---- CSndPendingSwitchTransition ---------------------------------------------------------------

CSndPendingSwitchTransition::CSndPendingSwitchTransition(int32_t branchTime, CSndMusicSwitchCtx* ctx,
                                                         CSndMatrixAwareCtx* destination, bool secondHalf)
    : CSndBranchItem(branchTime, ctx, destination), m_bSecondHalf(secondHalf)
{
}

// The branch has to stay in its chain while it still owes a start or a stop, or holds a
// destination.
bool CSndPendingSwitchTransition::CanUnlink() const
{
    return !m_bDestPlayPending && !m_bSrcStopPending && !m_pDestination;
}

// Gives up one hold: a count of 2 drops to 1 and the item lives on, a count of 1 or 0 deletes it.
// The caller must not touch the item afterwards.
void CSndPendingSwitchTransition::Dispose()
{
    if (m_uLinkCount && --m_uLinkCount)
        return;
    delete this;  // the destructor releases the destination
}

// Counts one more hold for the chain, so that disposing of the item from the context's list need
// not delete it while the chain refers to it.
void CSndPendingSwitchTransition::Linked(CSndSegmentChain* chain)
{
    m_pChain = chain;
    ++m_uLinkCount;
}

// Drops the two pending steps and the destination, the three things CanUnlink looks at. Nothing is
// started or stopped here.
void CSndPendingSwitchTransition::Abandon()
{
    m_bDestPlayPending = false;
    m_bSrcStopPending = false;
    ReleaseDestination();
}

void CSndPendingSwitchTransition::ProcessSwitchTransition(int32_t n)
{
    // T is the time from the start of this slice to the sync point, and the start and stop times
    // are offsets from that point. With T = 200 and a start time of -150, the destination starts
    // 50 samples into the slice.
    const int32_t T = m_iTimeToSyncNow;
    // A slice shorter than a frame is taken as its tail: with n = 40 the lead is 56, so a step 10
    // samples into the slice gets frame offset 66.
    const int32_t lead = kFrameSamples - n;
    CSndMusicSwitchCtx* ctx = static_cast<CSndMusicSwitchCtx*>(m_pSwitchCtx);
    if (m_bDestPlayPending && m_pDestination) {
        const int64_t at = int64_t(T) + m_iDestPlayTime;
        // The range is half open: a step exactly at n is left for the next slice, where T has
        // dropped by n and the step lies at 0.
        if (0 <= at && at < n) {
            m_bDestPlayPending = false;
            m_pDestination->_Play(m_destFade.transitionTime, SndCurveInterpolation(m_destFade.eFadeCurve),
                                  m_destFade.iFadeOffset, uint32_t(at + lead));
        }
    }
    if (m_bSrcStopPending && m_pSource) {
        const int64_t at = int64_t(T) + m_iSrcStopTime;
        if (0 <= at && at < n) {
            m_bSrcStopPending = false;
            const TransParams fade = {m_iSrcStopFadeMs, SndCurveInterpolation(m_eSrcStopCurve)};
            m_pSource->_Stop(fade, uint32_t(at + lead));
        }
    }
    if (CSndMatrixAwareCtx* destination = m_pDestination) {
        // Processing may stop the destination and drop other references to it, so one is held
        // until the last use.
        destination->AddRef();
        if (T < 0) {
            destination->Process(n);
        } else if (T >= n) {
            // The sync point lies beyond this slice, so the destination runs relative to it, which
            // lets its pre-entry sound early.
            destination->ProcessRelative(T, n);
        } else {
            // The sync point falls inside the slice, which is split there. With T = 30 and n = 96,
            // the destination runs 30 samples up to the point, becomes the active one in
            // OnSyncPoint, then runs the other 66. The member is read again because handling the
            // sync point may have dropped the destination.
            destination->ProcessRelative(T, T);
            ctx->OnSyncPoint(this);
            if (m_pDestination)
                m_pDestination->Process(n - T);
        }
        destination->Release();
    }
    // The countdown halts near INT32_MIN: a transition long past would otherwise wrap round and
    // look as if its sync point were still to come.
    if (m_iTimeToSyncNow > INT32_MIN + kFrameSamples)
        m_iTimeToSyncNow -= n;
}

void CSndPendingSwitchTransition::RevertTransition(CSndPendingSwitchTransition* newer, bool restore)
{
    // Undoes a transition that has not taken over. Restoring hands the music back to the source;
    // without it, only the destination and the pending steps go. ScheduleSwitchTransition restores
    // just the oldest of a reverted run, whose source is the one that was playing before it.
    if (restore && m_pSource) {
        if (!m_bSrcStopPending) {
            // Back with a fade-in as long as the fade-out has run.
            int64_t elapsed = -(int64_t(m_iSrcStopTime) + m_iTimeToSyncNow);
            // Time since the fade-out began. A stop time of -3200 with 1600 samples left to the
            // sync point means it has run 1600, so the fade-in lasts 50 ms. A newer transition
            // caps it at its own sync point, so the fade-in does not outlast the source's turn.
            if (newer && elapsed >= newer->SyncTime())
                elapsed = newer->SyncTime();
            if (elapsed < 0)
                elapsed = 0;
            m_pSource->_Play(sndMusicSamplesToMs(clampSum(elapsed)), SndCurveInterpolation(m_eSrcStopCurve), 0, 0);
        }
        m_pSource->RestartPlaying(this);
    }
    m_bSrcStopPending = false;
    m_bDestPlayPending = false;
    if (CSndMatrixAwareCtx* destination = m_pDestination) {
        // The transition's own hold goes first, then the destination is stopped under this
        // temporary reference, which keeps it valid for the call.
        destination->AddRef();
        ReleaseDestination();
        destination->OnStopped(0);
        destination->Release();
    }
    // May delete this item, so it has to come last.
    Dispose();
}

// ---- CSndNullCtx -------------------------------------------------------------------------------

SNDRESULT CSndNullCtx::Init(CSndRegisteredObj* gameObject, UserParams& user, CSndSegmentBucket*& bucket)
{
    bucket = nullptr;
    const SNDRESULT result = CSndMatrixAwareCtx::Init(gameObject, user);
    if (result != SND_Success)
        return result;
    if (CSndNullChain::Init(bucket) != SND_Success)
        return SND_Fail;
    // Taken only once both parts of the set-up have worked, so a failed Init leaves no hold of its
    // own behind. OnStopped gives it back.
    AddRef();
    m_bHoldsItself = true;
    return SND_Success;
}

void CSndNullCtx::OnPlayed(uint32_t offset)
{
    // A repeated start is ignored.
    if (!IsPlaying())
        CSndMatrixAwareCtx::OnPlayed(offset);
}

void CSndNullCtx::OnStopped(uint32_t offset)
{
    // Dropping the context's hold on itself may drop the last reference, so another is kept to the
    // end. The flag is cleared before that Release, so a second stop cannot give the hold back
    // twice. A context that never played also passes here, to clear its chain and let go.
    AddRef();
    if (IsPlaying())
        CSndMatrixAwareCtx::OnStopped(offset);
    ClearChain();
    if (m_bHoldsItself) {
        m_bHoldsItself = false;
        Release();
    }
    Release();
}

// ---- CSndMusicSwitchCtx: life --------------------------------------------------------------------

CSndMusicSwitchCtx::CSndMusicSwitchCtx(CSndMusicSwitchCntr* container, CSndMusicCtx* parent)
    : CSndMatrixAwareCtx(parent), m_pContainer(container)
{
    // Held until the destructor, since the rules and the switch list are read from the container
    // through the context's whole life.
    container->AddRef();
}

CSndMusicSwitchCtx::~CSndMusicSwitchCtx()
{
    // Unsubscribing comes first, so that no switch change reaches a context whose transitions are
    // being taken down.
    UnsubscribeSwitches();
    for (CSndPendingSwitchTransition* t : m_transitions) {
        // Dispose may leave the item alive for the chain that links it; abandoning it first makes
        // sure it neither starts nor stops anything from there.
        t->Abandon();
        t->Dispose();
    }
    m_transitions.Term();
    m_pContainer->Release();
}

CSndMusicNode* CSndMusicSwitchCtx::Node() const
{
    return m_pContainer;
}

CSndPendingSwitchTransition* CSndMusicSwitchCtx::ActiveTransition() const
{
    // With an empty list the index is out of range and there is no active transition.
    return m_uActive < m_transitions.Count() ? m_transitions[m_uActive] : nullptr;
}

CSndSegmentChain* CSndMusicSwitchCtx::GetActiveChain()
{
    CSndPendingSwitchTransition* active = ActiveTransition();
    // A destination may itself be a switch, so the call goes down through nested contexts to the
    // chain at the bottom.
    return active && active->Destination() ? active->Destination()->GetActiveChain() : nullptr;
}

// Wraps a destination that needs no timing of its own as the active transition. On failure the
// destination is not stopped here; that stays with the caller.
bool CSndMusicSwitchCtx::addActive(CSndMatrixAwareCtx* destination)
{
    CSndPendingSwitchTransition* t = new CSndPendingSwitchTransition(-1, this, destination, false);
    if (!t)
        return false;
    // A sync time already past sends ProcessSwitchTransition straight to its plain branch, where
    // the destination just gets each slice.
    t->SetSyncTime(-1);
    if (!m_transitions.Add(t)) {
        t->Dispose();
        return false;
    }
    m_uActive = m_transitions.Count() - 1;
    return true;
}

SNDRESULT CSndMusicSwitchCtx::Init(CSndRegisteredObj* gameObject, UserParams& user, uint32_t group,
                                   SndGroupType type, CSndSegmentBucket*& bucket)
{
    bucket = nullptr;
    m_eGroupType = type;
    SNDRESULT result = CSndMatrixAwareCtx::Init(gameObject, user);
    if (result != SND_Success)
        return result;
    SubscribeSwitch(group, type);
    // Room for eight transitions is made up front, so the usual additions need no memory later.
    if (!m_transitions.Reserve(8))
        return SND_InsufficientMemory;
    // The context keeps itself alive while it plays; OnStopped gives this reference back.
    AddRef();
    m_bHoldsItself = true;
    CSndRegisteredObj* object = m_pSequencer ? m_pSequencer->GameObject() : gameObject;
    const uint32_t switchID = GetSwitchToUse(object, group, type);
    uint32_t nodeID = 0;
    // The result is not needed: when neither the value nor the default has an entry, the node ID
    // is 0, which means silence.
    m_pContainer->GetSwitchNode(switchID, nodeID);
    if (!m_pParent) {
        // From silence to the value's node, by the container's rule.
        CSndSegmentBucket* nullBucket = nullptr;
        // A silent destination is made active first, to give the search below a source to leave
        // and the container's rules a case for starting from nothing.
        CSndMatrixAwareCtx* silence = CreateDestinationContext(0, nullBucket);
        if (!silence)
            return SND_Fail;
        const bool added = addActive(silence);
        if (!added) {
            silence->OnStopped(0);
            return SND_Fail;
        }
        // Silence is the last destination now, so with continue playback on, a value that gives
        // node 0 needs no transition.
        if (!continuesOn(nodeID)) {
            CSndMatrixAwareCtx* destination = CreateDestinationContext(nodeID, bucket);
            if (destination) {
                // Takes the destination by reference and clears it when no transition could be
                // scheduled, hence the tests that follow.
                ScheduleSwitchTransition(nodeID, bucket, destination);
                if (destination)
                    destination->EndInit();
            }
            if (!destination)
                bucket = nullptr;
        }
    } else {
        // The parent's own transition times the entry.
        CSndMatrixAwareCtx* destination = CreateDestinationContext(nodeID, bucket);
        if (!destination)
            return SND_Fail;
        // A destination that could not be stored has no transition to own it, so it is stopped
        // here to make it drop its hold on itself.
        if (!addActive(destination)) {
            destination->OnStopped(0);
            bucket = nullptr;
            return SND_Fail;
        }
    }
    m_uCurrentSwitch = switchID;
    return SND_Success;
}

void CSndMusicSwitchCtx::EndInit()
{
    for (uint32_t i = 0; i < m_transitions.Count(); ++i)
        if (CSndMatrixAwareCtx* destination = m_transitions[i]->Destination())
            destination->EndInit();
}

void CSndMusicSwitchCtx::OnPlayed(uint32_t offset)
{
    // Only the active destination starts with the context; those of pending transitions are
    // started by ProcessSwitchTransition at their own time.
    if (IsPlaying())
        return;
    CSndMatrixAwareCtx::OnPlayed(offset);
    if (CSndPendingSwitchTransition* active = ActiveTransition())
        if (CSndMatrixAwareCtx* destination = active->Destination())
            destination->OnPlayed(offset);
}

void CSndMusicSwitchCtx::OnStopped(uint32_t offset)
{
    // Stopping the subtree and dropping the hold on itself may take the last reference, so one
    // more is kept until the end.
    AddRef();
    // Every destination is a child: the subtree's stop reaches them all.
    CSndMatrixAwareCtx::OnStopped(offset);
    // The transitions are emptied but stay in the list, since a stop may come while Process walks
    // it; the destructor disposes of them.
    for (uint32_t i = 0; i < m_transitions.Count(); ++i)
        m_transitions[i]->Abandon();
    UnsubscribeSwitches();
    if (m_bHoldsItself) {
        m_bHoldsItself = false;
        Release();
    }
    Release();
}

// ---- switch changes ------------------------------------------------------------------------------

bool CSndMusicSwitchCtx::lastPlays(uint32_t nodeID) const
{
    if (!m_transitions.Count())
        return false;
    // The newest transition tells where the music is going, which may differ from what sounds now.
    const CSndMatrixAwareCtx* last = m_transitions[m_transitions.Count() - 1]->Destination();
    if (!last)
        return false;
    // A silent context put in place of a node that could not be loaded matches node 0 and not that
    // node, so a later request for the node tries again.
    if (last->IsNullCtx())
        return nodeID == 0;
    const CSndMusicNode* node = last->Node();
    return node && node->key == nodeID;
}

bool CSndMusicSwitchCtx::continuesOn(uint32_t nodeID) const
{
    // With continue playback off, a value that gives the same node starts it afresh.
    return m_pContainer->ContinuePlayback() && lastPlays(nodeID);
}

bool CSndMusicSwitchCtx::HasOrAscendentHasPendingTransition()
{
    // Transitions behind the active one have not reached their sync point: active index 0 in a
    // list of 2 means one is pending. If there is none here, the contexts above are asked.
    if (m_uActive + 1 < m_transitions.Count())
        return true;
    return CSndMatrixAwareCtx::HasOrAscendentHasPendingTransition();
}

void CSndMusicSwitchCtx::changeTo(uint32_t switchID)
{
    // This change replaces one held back earlier. The value came in by copy, so clearing the
    // member does not lose it when PerformDelayedSwitchChange passes it.
    m_uDelayedSwitch = 0;
    uint32_t nodeID = 0;
    m_pContainer->GetSwitchNode(switchID, nodeID);
    if (continuesOn(nodeID))
        return;
    CSndSegmentBucket* bucket = nullptr;
    CSndMatrixAwareCtx* destination = CreateDestinationContext(nodeID, bucket);
    if (!destination)
        return;
    // The call may give up the destination and clear the pointer, so EndInit runs only on one that
    // was kept.
    ScheduleSwitchTransition(nodeID, bucket, destination);
    if (destination)
        destination->EndInit();
}

void CSndMusicSwitchCtx::performDelayedOnDestinations()
{
    for (uint32_t i = 0; i < m_transitions.Count(); ++i) {
        CSndMatrixAwareCtx* destination = m_transitions[i]->Destination();
        // Passes the word down to nested switches, which may have held a change back while a
        // transition was pending above them.
        if (destination && destination->IsPlaying())
            destination->PerformDelayedSwitchChange();
    }
}

void CSndMusicSwitchCtx::SetSwitch(uint32_t switchID, CSndRegisteredObj* object)
{
    CSndRegisteredObj* own = m_pSequencer ? m_pSequencer->GameObject() : nullptr;
    // Switch values belong to a game object. A call without one sets a global value, so what
    // counts for this object is looked up again; a call for another object is ignored. State
    // groups skip this, as they have one value for the whole game.
    if (m_eGroupType == eSndGroupType_Switch) {
        if (!object)
            switchID = GetSwitchToUse(own, m_pContainer->GroupID(), m_eGroupType);  // a global value
        else if (object != own)
            return;
    }
    if (switchID == m_uCurrentSwitch)
        return;
    // A change can stop contexts and drop references to this one.
    AddRef();
    CSndMatrixAwareCtx* parent = static_cast<CSndMatrixAwareCtx*>(m_pParent);
    if (parent && parent->HasOrAscendentHasPendingTransition()) {
        // A context above is still moving between destinations, so this one may be about to stop.
        // The change waits for PerformDelayedSwitchChange; a newer value overwrites it.
        m_uDelayedSwitch = switchID;
    } else {
        changeTo(switchID);
        if (!HasOrAscendentHasPendingTransition())
            performDelayedOnDestinations();
    }
    // Stored even when the change is held back, so that the same value set again does nothing.
    m_uCurrentSwitch = switchID;
    Release();
}

void CSndMusicSwitchCtx::PerformDelayedSwitchChange()
{
    AddRef();
    // The context's own change goes first. If it leaves a transition pending here, the
    // destinations below keep waiting until OnSyncPoint finds none left.
    if (m_uDelayedSwitch)
        changeTo(m_uDelayedSwitch);
    if (!HasOrAscendentHasPendingTransition())
        performDelayedOnDestinations();
    Release();
}

// ---- destinations --------------------------------------------------------------------------------

CSndMatrixAwareCtx* CSndMusicSwitchCtx::CreateDestinationContext(uint32_t nodeID, CSndSegmentBucket*& bucket)
{
    bucket = nullptr;
    CSndRegisteredObj* object = m_pSequencer ? m_pSequencer->GameObject() : nullptr;
    UserParams none = {};
    UserParams& user = m_pSequencer ? m_pSequencer->GetUserParams() : none;
    if (CSndAudioNode* node = findNode(nodeID)) {
        // A switch whose value leads back to a switch it plays under (a bank
        // that loops) would nest contexts without end: silence instead.
        bool loops = false;
        // Compares the node with that of this context and of each one above it, up to the root.
        for (CSndMusicCtx* up = this; up && !loops; up = up->Parent())
            loops = static_cast<CSndMatrixAwareCtx*>(up)->Node() == node;
        CSndMatrixAwareCtx* ctx = nullptr;
        if (isMusicNode(node) && !loops)
            ctx = static_cast<CSndMusicNode*>(node)->CreateContext(this, object, user, bucket);
        // The lookup's reference is no longer needed: a context that needs its node takes its own,
        // as this class does with its container.
        node->Release();
        if (ctx)
            return ctx;
        bucket = nullptr;
    }
    // Silence: a value without node, a node not loaded, or one that could
    // not be made.
    CSndNullCtx* silence = new CSndNullCtx(this);
    if (!silence)
        return nullptr;
    // Keeps the new context alive through Init and, on failure, through OnStopped. After a
    // successful Init its hold on itself takes over and this one can go.
    silence->AddRef();
    if (silence->Init(object, user, bucket) != SND_Success) {
        bucket = nullptr;
        silence->OnStopped(0);
        silence->Release();
        return nullptr;
    }
    silence->Release();
    return silence;
}

// ---- scheduling ----------------------------------------------------------------------------------

bool CSndMusicSwitchCtx::HandleTransitionsReversal(Iterator& it, int32_t& timeOffset,
                                                   CSndPodArray<CSndPendingSwitchTransition*>& reverted)
{
    // Collects the pending transitions that can still be undone, as an unbroken run at the end of
    // the list. One that cannot be undone also rules out those before it, so the run starts again
    // after it: of A, B and C with B's destination already sounding, only C is kept.
    reverted.Clear();
    for (uint32_t i = m_uActive + 1; i < m_transitions.Count(); ++i) {
        CSndPendingSwitchTransition* t = m_transitions[i];
        CSndMatrixAwareCtx* destination = t->Destination();
        CSndMatrixAwareCtx* source = t->Source();
        const bool undoable = (!destination || !destination->IsPlaying()) && source && source->CanRestartPlaying(t);
        if (!undoable)
            reverted.Clear();
        else if (!reverted.Add(t))
            reverted.Clear();  // cannot remember it: nothing before it can go either
    }
    bool secondHalf = false;
    if (reverted.Count()) {
        // True when the oldest undone transition is the leg out of a transition segment. The leg
        // into it then stays, and the music still goes through that segment.
        secondHalf = reverted[0]->IsSecondHalf();
        for (CSndPendingSwitchTransition* t : reverted)
            t->SetReverted(true);
        // The run is the tail of the list.
        for (uint32_t n = reverted.Count(); n; --n)
            m_transitions.Erase(m_transitions.Count() - 1);
    }
    // A transition that stays pending (its destination already sounds, or
    // its source cannot take it back) is where the music goes: the new one
    // leaves from its destination, not from what plays now.
    const uint32_t last = m_transitions.Count() - 1;
    if (m_transitions.Count() && last != m_uActive) {
        CSndMatrixAwareCtx* destination = m_transitions[last]->Destination();
        CSndSegmentChain* chain = destination ? destination->GetActiveChain() : nullptr;
        // The search starts at the head of that destination's chain, whose timeline begins at its
        // sync point. With the sync point 4000 samples away, the time offset is 4000.
        it.chain = chain;
        it.item = chain ? chain->FirstItem() : nullptr;
        timeOffset = m_transitions[last]->SyncTime();
    }
    return secondHalf;
}

const SndMusicTransitionRule& CSndMusicSwitchCtx::GetTransitionRule(const Iterator& it,
                                                                    CSndMatrixAwareCtx*& destination,
                                                                    CSndSegmentBucket*& destBucket,
                                                                    uint32_t& counter)
{
    // Bounds the lookups of one scheduling; past the limit the panic rule answers instead of
    // another search.
    if (++counter > kMaxRuleLookups)
        return CSndMusicTransAware::GetPanicTransitionRule();
    uint32_t srcID = 0;
    CSndAudioNode* srcNode = nullptr;
    // The source is described by its segment and that segment's parent. When there is no segment,
    // as in silence, the ID stays 0 and the node that owns the chain is used.
    if (CSndMusicSegment* segment = segmentOf(it.item)) {
        srcID = segment->key;
        srcNode = segment->Parent();
    } else {
        srcNode = ownerNode(it.chain);
    }
    uint32_t destID = 0;
    CSndAudioNode* destNode = nullptr;
    if (CSndMusicSegment* segment = segmentOf(destBucket)) {
        destID = segment->key;
        destNode = segment->Parent();
    } else {
        CSndSegmentChain* chain = destination ? destination->GetActiveChain() : nullptr;
        // Without a chain there is nothing to match a rule against.
        if (!chain)
            return CSndMusicTransAware::GetPanicTransitionRule();
        CSndMatrixAwareCtx* owner = chain->MatrixAwareCtx();
        CSndMatrixAwareCtx* parent = owner ? static_cast<CSndMatrixAwareCtx*>(owner->Parent()) : nullptr;
        destNode = parent ? parent->Node() : nullptr;
    }
    bool jump = false;
    const SndMusicTransitionRule& rule =
        m_pContainer->GetTransitionRule(m_pContainer, srcID, srcNode, destID, destNode, jump);
    // May replace the first bucket with the item the rule names. If that item cannot be reached,
    // the destination is stopped and cleared, so callers must test it before using the rule.
    if (jump && destBucket && destination) {
        // The playlist that holds the destination segment starts at the
        // rule's item.
        CSndSegmentChain* chain = destination->GetActiveChain();
        CSndMatrixAwareCtx* owner = chain ? chain->MatrixAwareCtx() : nullptr;
        destBucket = owner ? owner->JumpToSegment(rule.destRule.uJumpToID) : nullptr;
        if (!destBucket) {
            destination->OnStopped(0);
            destination = nullptr;
        }
    }
    return rule;
}

SNDRESULT CSndMusicSwitchCtx::ComputeTransitionData(const SndMusicTransitionRule& rule, const Iterator& it,
                                                    CSndMatrixAwareCtx* destination,
                                                    SndMusicSwitchTransitionData& data)
{
    if (!it.item || !it.item->IsBucket())
        return SND_Fail;
    CSndSegmentBucket* bucket = static_cast<CSndSegmentBucket*>(it.item);
    // The sync point has to leave room for both the destination's look-ahead and the source's
    // fade-out. A 100 ms fade without offset needs 3200 samples; with a look-ahead of 1000, the
    // minimum is 3200. Taking off the time offset turns this into the bucket's own time.
    const int32_t minimum = maxOf(data.destLookAhead,
                                  clampSum(int64_t(rule.srcFade.transitionTime) * kSamplesPerMs -
                                           rule.srcFade.iFadeOffset));
    const bool sameTime = rule.destRule.eEntryType == SndEntryType_SameTime;
    SNDRESULT result = bucket->FindSyncPosition(this, it.chain, clampSum(int64_t(minimum) - data.timeOffset), 0,
                                                rule.eSrcSyncType, !sameTime, true, data.syncTime);
    // Entries that do not depend on the source's position end here, with the look-ahead the caller
    // already worked out.
    if (result != SND_Success || !sameTime || !bucket->SegmentCtx())
        return result;
    CSndTimeSequencedItem* destItem = destination ? destination->GetActiveItem() : nullptr;
    if (!segmentOf(destItem))
        return result;
    // The destination enters where the source stands: its look-ahead must
    // fit before that moment, or the sync point moves on.
    int32_t lookAhead = 0;
    result = destination->Prepare(rule.destRule, bucket->ConvertToSegmentCtxPosition(data.syncTime), lookAhead);
    if (result != SND_Success)
        return result;
    // The room there is before the sync point, to be compared with the look-ahead the destination
    // needs.
    int32_t limit = clampSum(int64_t(data.syncTime) + bucket->ConvertToAbsoluteTime(data.timeOffset));
    // A later sync point also moves the place where the destination enters, and with it the
    // look-ahead. So each round finds the next point, prepares the destination again and compares
    // anew. The count of tries ends a search that does not settle.
    for (uint32_t tries = 0; lookAhead > limit; ++tries) {
        if (tries >= kMaxScheduleSteps)
            return SND_Fail;
        const int32_t position = clampSum(int64_t(lookAhead) + bucket->ConvertToSegmentCtxPosition(data.syncTime));
        result = bucket->FindSyncPosition(this, it.chain, limit, position, rule.eSrcSyncType, false, true,
                                          data.syncTime);
        if (result != SND_Success)
            return result;
        result = destination->Prepare(rule.destRule, bucket->ConvertToSegmentCtxPosition(data.syncTime), lookAhead);
        if (result != SND_Success)
            return result;
        limit = clampSum(int64_t(data.syncTime) + bucket->ConvertToAbsoluteTime(data.timeOffset));
    }
    // Written only on success, since the start time is derived from it.
    data.destLookAhead = lookAhead;
    return result;
}

CSndPendingSwitchTransition* CSndMusicSwitchCtx::CreateSwitch(const Iterator& it, CSndMatrixAwareCtx* destination,
                                                              const SndMusicSwitchTransitionData& data)
{
    // The cast relies on ComputeTransitionData, which fails for anything but a bucket and has to
    // succeed first.
    CSndSegmentBucket* bucket = static_cast<CSndSegmentBucket*>(it.item);
    const int32_t branchTime = bucket->ConvertToAbsoluteTime(data.syncTime);
    // The branch time counts along the bucket, the sync time from now: a bucket that began 500
    // samples ago (offset -500) and is left at 2000 gives 1500.
    const int32_t timeToSync = clampSum(int64_t(data.timeOffset) + branchTime);
    CSndPendingSwitchTransition* t =
        new CSndPendingSwitchTransition(branchTime, this, destination, data.secondHalf);
    if (!t)
        return nullptr;
    // Stored before the chain is touched, so running out of memory here leaves the source's path
    // as it was.
    if (!m_transitions.Add(t)) {
        t->Dispose();
        return nullptr;
    }
    t->SetSyncTime(timeToSync);
    if (CSndTimeSequencedItem* first = destination->GetActiveItem())
        first->SetTimeToSync(0);  // the destination's timeline starts at the branch
    CSndTimeSequencedItem* following = it.chain->InsertBranchItem(bucket, t);
    CSndSegmentBucket* formerNext = nullptr;
    // The sequencer wants the bucket that would have played next. If another branch follows, the
    // search goes on past it.
    if (following) {
        if (following->IsBucket()) {
            formerNext = static_cast<CSndSegmentBucket*>(following);
        } else {
            CSndSegmentChain* chain = it.chain;
            int32_t time = 0;
            formerNext = following->GetNextBucket(this, chain, time);
        }
    }
    if (m_pSequencer)
        m_pSequencer->OnPathChange(bucket, formerNext, branchTime);
    return t;
}

CSndPendingSwitchTransition* CSndMusicSwitchCtx::ScheduleTransition(const SndMusicTransitionRule& rule,
                                                                    const Iterator& it,
                                                                    CSndMatrixAwareCtx* destination,
                                                                    const SndMusicSwitchTransitionData& data)
{
    // Read before CreateSwitch, which appends the new transition to the same list; afterwards the
    // last entry would be the destination itself.
    CSndMatrixAwareCtx* source =
        m_transitions.Count() ? m_transitions[m_transitions.Count() - 1]->Destination() : nullptr;
    CSndPendingSwitchTransition* t = CreateSwitch(it, destination, data);
    if (!t)
        return nullptr;
    CSndSegmentBucket* bucket = static_cast<CSndSegmentBucket*>(it.item);
    // The source's fade-out ends at the sync point plus its offset; one
    // longer than the time left starts now.
    int32_t fadeMs = rule.srcFade.transitionTime;
    int32_t stopTime = 0;
    // A 100 ms fade without offset starts 3200 samples before the sync point. If only 1600 are
    // left, it is cut to 50 ms and starts at once, so it still ends at the same moment.
    if (fadeMs > 0) {
        stopTime = clampSum(int64_t(rule.srcFade.iFadeOffset) - int64_t(fadeMs) * kSamplesPerMs);
        if (-int64_t(stopTime) > t->SyncTime()) {
            fadeMs = sndMusicSamplesToMs(clampSum(int64_t(t->SyncTime()) + rule.srcFade.iFadeOffset));
            stopTime = -t->SyncTime();
        }
    } else if (rule.bSrcPlayPostExit) {
        // Left at its exit cue with the post-exit: the source plays it out,
        // and nothing after it in its chain starts.
        CSndMusicSegment* segment = segmentOf(bucket);
        // This holds just for a sync point that lies on the exit cue. The stop then moves to the
        // end of the post-exit, after the destination has taken over.
        if (segment && data.syncTime == segment->ActiveDuration()) {
            stopTime = segment->PostExitDuration();
            t->DisableChainPlayback();
        }
    }
    t->m_iSrcStopFadeMs = fadeMs;
    t->m_eSrcStopCurve = rule.srcFade.eFadeCurve;
    t->m_iSrcStopTime = stopTime;
    t->m_pSource = source;
    t->m_bSrcStopPending = source != nullptr;
    t->LowerEarliest(stopTime);
    bucket->ForcePostExit(rule.bSrcPlayPostExit);
    t->m_destFade = rule.destRule.fadeParams;
    if (destination->IsNullCtx())
        t->m_destFade.transitionTime = 0;  // silence does not fade in
    // The rule's offset counts from the sync point, but the play call comes earlier by the
    // look-ahead. Adding it keeps the fade in place: offset 0 with a look-ahead of 500 becomes
    // 500.
    if (t->m_destFade.transitionTime > 0)
        t->m_destFade.iFadeOffset = clampSum(int64_t(t->m_destFade.iFadeOffset) + data.destLookAhead);
    // Negative, because the destination must start before the sync point for its entry to fall on
    // it.
    t->m_iDestPlayTime = -data.destLookAhead;
    t->m_bDestPlayPending = true;
    t->LowerEarliest(t->m_iDestPlayTime);
    return t;
}

bool CSndMusicSwitchCtx::scheduleThroughSegment(const SndMusicTransitionRule& rule, const Iterator& it,
                                                CSndMatrixAwareCtx* destination, SndMusicSwitchTransitionData& data,
                                                bool& done, bool& noSync)
{
    // Returns false when the rule has no usable transition segment and the caller should use the
    // plain rule. On true, done means both legs are scheduled, noSync that a later bucket may
    // still do, and neither that the scheduling has failed.
    done = false;
    noSync = false;
    const SndMusicTransitionObject* object = rule.pTransObj;
    CSndAudioNode* node = object ? findNode(object->segmentID) : nullptr;
    if (node && node->NodeCategory() != eSndNodeCategory_MusicSegment) {
        // Only a segment can stand between: otherwise the plain rule.
        node->Release();
        node = nullptr;
    }
    if (!node)
        return false;
    CSndSegmentBucket* segmentBucket = nullptr;
    CSndMusicSegment* segment = static_cast<CSndMusicSegment*>(node);
    CSndRegisteredObj* owner = m_pSequencer ? m_pSequencer->GameObject() : nullptr;
    UserParams none = {};
    UserParams& user = m_pSequencer ? m_pSequencer->GetUserParams() : none;
    CSndMatrixAwareCtx* segmentCtx = segment->CreateContext(this, owner, user, segmentBucket);
    if (!segmentCtx) {
        node->Release();
        return true;  // cannot be made (memory): this scheduling fails
    }
    // Keeps the context valid to the end of this method, also when it is stopped for want of a
    // schedule.
    segmentCtx->AddRef();
    bool scheduled = false;
    // Leg 1: source to the transition segment, entered at its entry cue.
    SndMusicTransitionRule first = rule;
    first.pTransObj = nullptr;
    first.destRule.fadeParams = object->fadeInParams;
    first.destRule.uCueFilterID = 0;
    first.destRule.uJumpToID = 0;
    first.destRule.eEntryType = SndEntryType_EntryMarker;
    first.destRule.bPlayPreEntry = object->bPlayPreEntry;
    int32_t ownLookAhead = 0;
    if (segmentCtx->Prepare(first.destRule, 0, ownLookAhead) == SND_Success) {
        SndMusicSwitchTransitionData firstData = data;
        // The destination may need more look-ahead than the transition segment lasts, and the rest
        // has to fit before the first sync point. With a look-ahead of 5000, an active duration of
        // 3000 and 500 for the segment itself, the first leg asks for 2000.
        firstData.destLookAhead = maxOf(clampSum(int64_t(data.destLookAhead) - segment->ActiveDuration()), ownLookAhead);
        if (ComputeTransitionData(first, it, segmentCtx, firstData) != SND_Success) {
            noSync = true;
        } else {
            // Leg 2: the transition segment, left at its exit cue, to the
            // destination by the rule's own entry.
            SndMusicTransitionRule second = rule;
            second.pTransObj = nullptr;
            second.srcFade = object->fadeOutParams;
            second.eSrcSyncType = SndSyncType_ExitMarker;
            second.bSrcPlayPostExit = object->bPlayPostExit;
            // Entering at the same time would mean the position in the transition segment, not in
            // the music that was left, so the entry cue is used.
            if (second.destRule.eEntryType == SndEntryType_SameTime)
                second.destRule.eEntryType = SndEntryType_EntryMarker;
            CSndSegmentBucket* sourceBucket = static_cast<CSndSegmentBucket*>(it.item);
            // The second leg's time starts where the first one ends: its offset is the time from
            // now to the first sync point.
            SndMusicSwitchTransitionData secondData = {
                0, clampSum(int64_t(firstData.timeOffset) + sourceBucket->ConvertToAbsoluteTime(firstData.syncTime)),
                data.destLookAhead, true};
            Iterator inSegment = {segmentCtx->GetActiveChain(), segmentCtx->GetActiveItem()};
            // Its timeline starts at the branch.
            if (inSegment.item)
                inSegment.item->SetTimeToSync(0);
            // Without an item to leave the transition segment from, this
            // scheduling fails.
            const SNDRESULT secondFound = inSegment.item
                                              ? ComputeTransitionData(second, inSegment, destination, secondData)
                                              : SND_Fail;
            if (inSegment.item && secondFound != SND_Success) {
                noSync = true;
            } else if (secondFound == SND_Success) {
                // The larger value served only to find the sync point; the transition segment
                // itself starts just its own look-ahead ahead.
                firstData.destLookAhead = ownLookAhead;
                scheduled = true;
                // The order matters: ScheduleTransition takes the last transition's destination as
                // its source, so the first leg must be in the list for the second to leave from
                // the transition segment.
                if (ScheduleTransition(first, it, segmentCtx, firstData))
                    done = ScheduleTransition(second, inSegment, destination, secondData) != nullptr;
            }
        }
    }
    // Without a transition to own it, the segment's context has to be stopped here.
    if (!scheduled)
        segmentCtx->OnStopped(0);
    segmentCtx->Release();
    node->Release();
    return true;
}

void CSndMusicSwitchCtx::ScheduleSwitchTransition(uint32_t nodeID, CSndSegmentBucket*& destBucket,
                                                  CSndMatrixAwareCtx*& destination)
{
    // Finds the place to leave the current music for the destination. On return the destination is
    // null if it was given up; otherwise a transition holds it.
    AddRef();
    Iterator it = m_pSequencer ? m_pSequencer->GetCurBucket(this) : Iterator{nullptr, nullptr};
    // With nothing playing there is no place to branch from.
    if (!it.item) {
        destination->OnStopped(0);
        destination = nullptr;
        Release();
        return;
    }
    SndMusicSwitchTransitionData data = {0, 0, 0, false};
    CSndPodArray<CSndPendingSwitchTransition*> reverted(4);
    bool secondHalf = HandleTransitionsReversal(it, data.timeOffset, reverted);
    CSndPendingSwitchTransition* scheduled = nullptr;
    bool failed = false;
    // With A playing and a move to B still pending, a return to A needs no new transition. The
    // reverts at the end bring A back.
    if (reverted.Count() && lastPlays(nodeID)) {
        // Back to what plays now: undoing the transitions is the change.
        destination->OnStopped(0);
        destination = nullptr;
    } else {
        uint32_t counter = 0;
        for (uint32_t step = 0;; ++step) {
            // The search stops at the step limit, at the end of the path, at an item that is not a
            // bucket, or at a bucket marked as reverted.
            if (step >= kMaxScheduleSteps || !it.item || !it.item->IsBucket() ||
                static_cast<CSndSegmentBucket*>(it.item)->IsReverted()) {
                failed = true;
                break;
            }
            // Looked up again for each bucket, since a different source segment may match a
            // different rule. The look-ahead below depends on the rule and is worked out again
            // too.
            const SndMusicTransitionRule& rule = GetTransitionRule(it, destination, destBucket, counter);
            if (!destination) {
                failed = true;
                break;
            }
            data.secondHalf = false;
            if (destination->Prepare(rule.destRule, 0, data.destLookAhead) != SND_Success) {
                failed = true;
                break;
            }
            bool done = false, noSync = false;
            if (scheduleThroughSegment(rule, it, destination, data, done, noSync)) {
                if (done) {
                    // The second leg was added last, and it is the one that leads to the
                    // destination.
                    scheduled = m_transitions[m_transitions.Count() - 1];
                    break;
                }
                if (!noSync) {
                    failed = true;
                    break;
                }
            } else if (ComputeTransitionData(rule, it, destination, data) == SND_Success) {
                scheduled = ScheduleTransition(rule, it, destination, data);
                failed = scheduled == nullptr;
                break;
            }
            // No sync point in this bucket: look further on.
            if (secondHalf && reverted.Count()) {
                // The transition segment plays on: its leg to the old
                // destination comes back and the search goes on after it.
                secondHalf = false;
                CSndPendingSwitchTransition* back = reverted[0];
                if (!m_transitions.Add(back)) {
                    failed = true;
                    break;
                }
                back->SetReverted(false);
                // Taken off the list of reverted transitions so that the clean-up below does not
                // undo it. The search then goes on in its destination, at its sync time.
                reverted.Erase(0);
                CSndMatrixAwareCtx* backDest = back->Destination();
                it.chain = backDest ? backDest->GetActiveChain() : nullptr;
                it.item = it.chain ? it.chain->FirstItem() : nullptr;
                data.timeOffset = back->SyncTime();
                continue;
            }
            int32_t time = 0;
            CSndSegmentBucket* next = it.item->GetNextBucket(this, it.chain, time);
            if (!next) {
                failed = true;
                break;
            }
            it.item = next;
            // Keeps the offset in step with the bucket: moving on by a bucket 8000 samples long
            // adds 8000.
            data.timeOffset = clampSum(int64_t(data.timeOffset) + time);
        }
    }
    if (failed && destination) {
        destination->OnStopped(0);
        destination = nullptr;
    }
    // The newest go first and restore nothing, because their sources are destinations of older
    // reverted transitions. With three in the list this handles 2, then 1, and leaves 0.
    for (uint32_t i = reverted.Count(); i-- > 1;)
        reverted[i]->RevertTransition(nullptr, false);
    // The oldest one's source gets the music back. This waits until the search is over, so that
    // the new transition's sync point can limit the fade-in.
    if (reverted.Count())
        reverted[0]->RevertTransition(scheduled, true);
    reverted.Term();
    Release();
}

// ---- per frame -----------------------------------------------------------------------------------

void CSndMusicSwitchCtx::removeAt(uint32_t i)
{
    CSndPendingSwitchTransition* t = m_transitions[i];
    // Taken out of the list before Dispose, which may delete it. The active index follows the
    // shift: with 2 active, removing 0 makes it 1.
    m_transitions.Erase(i);
    if (m_uActive > i)
        --m_uActive;
    t->Dispose();
}

void CSndMusicSwitchCtx::Process(int32_t n)
{
    AddRef();
    // The index moves on only when the entry stays, because removing one shifts the next into its
    // place. The count is read again each round, as processing can change the list.
    for (uint32_t i = 0; i < m_transitions.Count();) {
        CSndPendingSwitchTransition* t = m_transitions[i];
        CSndMatrixAwareCtx* destination = t->Destination();
        // A transition is worked on while its sync point is ahead, a start or stop is still due,
        // or its destination plays.
        if (t->SyncTime() > 0 || t->SrcStopPending() || t->DestPlayPending() ||
            (destination && destination->IsPlaying())) {
            t->ProcessSwitchTransition(n);
            ++i;
        } else if (i != m_uActive) {
            // Over and no longer the active one. A finished active transition stays, because the
            // active chain is read through it.
            removeAt(i);
        } else {
            ++i;
        }
    }
    Release();
}

void CSndMusicSwitchCtx::ProcessRelative(int32_t t, int32_t n)
{
    // A run relative to a sync point above concerns just the active destination; pending ones are
    // timed by their own transitions.
    if (CSndPendingSwitchTransition* active = ActiveTransition())
        if (CSndMatrixAwareCtx* destination = active->Destination())
            destination->ProcessRelative(t, n);
}

void CSndMusicSwitchCtx::OnSyncPoint(CSndPendingSwitchTransition* transition)
{
    // From here on the active chain is that of the new destination. Older transitions stay in the
    // list until Process finds them finished.
    for (uint32_t i = 0; i < m_transitions.Count(); ++i)
        if (m_transitions[i] == transition)
            m_uActive = i;
    CSndMatrixAwareCtx* owner = m_pSequencer ? m_pSequencer->Owner() : nullptr;
    CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr;
    // The game is told only if it registered for sync points, and only when the new destination
    // has a segment whose grid can be given; entering silence sends nothing.
    if (owner && playing && (owner->GetRegisteredNotif() & SndCallback_MusicSyncPoint)) {
        CSndMatrixAwareCtx* destination = transition->Destination();
        if (CSndMusicSegment* segment = segmentOf(destination ? destination->GetActiveItem() : nullptr))
            playing->NotifyMusic(m_pSequencer->PlayingID(), SndCallback_MusicSyncPoint, segment->GetMusicGrid());
    }
    // The last pending move here and above is over, so changes that nested switches held back can
    // be carried out now.
    if (!HasOrAscendentHasPendingTransition())
        performDelayedOnDestinations();
}

bool CSndMusicSwitchCtx::CanRestartPlaying(CSndTimeSequencedItem* branch)
{
    // HandleTransitionsReversal asks this before undoing a transition that leaves this context.
    // The item must be a branch, which the cast takes for granted.
    return static_cast<CSndBranchItem*>(branch)->CanRestoreChainPlayback();
}

void CSndMusicSwitchCtx::RestartPlaying(CSndTimeSequencedItem* branch)
{
    // RevertTransition calls this on the source, so that its chain may play on past the branch.
    static_cast<CSndBranchItem*>(branch)->RestoreChainPlayback();
}
