// SndRSIterator (see snd_rs_iterator.h).
#include "sound/music/snd_rs_iterator.h"

namespace {

// A walk that selects this many times per tree node without reaching a
// segment gives up (a random group whose only playable child has weight 0
// among empty groups would otherwise pick empty groups for ever).
const uint32_t kWalkStepsPerNode = 64;

}  // namespace

// ---- stack items ---------------------------------------------------------------------------------

SNDRESULT SndRSIterator::RSStackItem::Init(CSndRSSub* group)
{
    // The loop count is kept twice: loop is what the selection functions count down, stepLoops is
    // what applyStepRule counts down once per finished child. A count of 0 means endless in both.
    pGroup = group;
    stepLoops = group->LoopCount();
    loop.count = group->LoopCount();
    loop.flags = SndLoop::kEnabled | (loop.count == 0 ? SndLoop::kInfinite : 0);
    pOwnState = nullptr;
    switch (group->Type()) {
    case eSndRSGroup_ContinuousSequence:
    case eSndRSGroup_ContinuousRandom:
        // The new play state belongs to this stack record. pop destroys it, so each run of a
        // continuous group begins with a fresh one.
        pOwnState = group->NewPlayState();
        return pOwnState ? SND_Success : SND_Fail;
    case eSndRSGroup_StepSequence:
    case eSndRSGroup_StepRandom:
        // A step group never ends by itself: its loops count per step.
        loop.flags |= SndLoop::kInfinite;
        return SND_Success;
    default:
        return SND_Fail;
    }
}

CSndContainerBaseInfo* SndRSIterator::RSStackItem::PlayState() const
{
    // Null is a possible result for a step group; select then reports the group as exhausted and
    // forceSelect does nothing.
    return pGroup->IsStep() ? pGroup->GetGlobalRSInfo() : pOwnState;
}

// ---- stack and saved copies ----------------------------------------------------------------------

bool SndRSIterator::push(CSndRSSub* group)
{
    RSStackItem item;
    if (item.Init(group) != SND_Success)
        return false;
    // Until the record is on the stack nothing else holds its play state, so a failed Add has to
    // destroy it here.
    if (!m_stack.Add(item)) {
        if (item.pOwnState)
            item.pOwnState->Destroy();
        return false;
    }
    return true;
}

void SndRSIterator::pop()
{
    // The stack must not be empty: the count is unsigned, and 0 - 1 would wrap to a huge index.
    const uint32_t last = m_stack.Count() - 1;
    if (m_stack[last].pOwnState)
        m_stack[last].pOwnState->Destroy();
    m_stack.Erase(last);
}

void SndRSIterator::emptyStack()
{
    // Records are popped one by one because each may own a play state.
    while (m_stack.Count())
        pop();
}

void SndRSIterator::dropSaved()
{
    for (SSavedState& saved : m_saved)
        saved.pCopy->Destroy();
    m_saved.Clear();
}

void SndRSIterator::saveShared(CSndRSSub* group)
{
    // Called before the state is changed; outside look-ahead, or with no shared state, there is
    // nothing to keep.
    CSndContainerBaseInfo* state = group->SharedState();
    if (!m_bLookAhead || !state)
        return;
    // One copy per group, the oldest. A later copy would already contain look-ahead changes, and
    // JumpTo would bring those back.
    for (const SSavedState& saved : m_saved)
        if (saved.pGroup == group)
            return;
    // A copy that cannot be made or kept is skipped: the changes then stand.
    CSndContainerBaseInfo* copy = state->Clone(group->ChildCount());
    if (!copy)
        return;
    const SSavedState saved = {group, copy};
    if (!m_saved.Add(saved))
        copy->Destroy();
}

// ---- selection -----------------------------------------------------------------------------------

uint16_t SndRSIterator::select(RSStackItem& item, bool& exhausted)
{
    exhausted = false;
    CSndRSSub* group = item.pGroup;
    CSndContainerBaseInfo* state = item.PlayState();
    if (!state) {
        exhausted = true;
        return 0;
    }
    // The copy has to be taken before the selection below alters the state. A continuous group's
    // own state needs none, since JumpTo throws it away with the stack.
    if (state == group->SharedState())
        saveShared(group);
    // Rules is given the address of this view, so the view is a named local that lives as long as
    // the rules are used.
    const CSndRSPlayListView view(group);
    const SndPlaylistRules rules = group->Rules(&view);
    bool valid = true;
    uint16_t position = 0;
    if (state->Type() == eSndContainerMode_Sequence)
        position = SndSelectSequentially(rules, static_cast<CSndSequenceInfo*>(state), valid, &item.loop);
    else
        position = SndSelectRandomly(rules, static_cast<CSndRandomInfo*>(state), valid, &item.loop);
    // The position means something only while exhausted is false.
    exhausted = !valid;
    return position;
}

void SndRSIterator::forceSelect(RSStackItem& item, CSndRSNode* next)
{
    CSndRSSub* group = item.pGroup;
    uint16_t position = 0;
    CSndContainerBaseInfo* state = item.PlayState();
    if (!state || !group->PositionOf(next, position))
        return;
    if (state == group->SharedState())
        saveShared(group);
    if (state->Type() == eSndContainerMode_Sequence) {
        // The child counts as the one just played, so the next selection goes on from it.
        static_cast<CSndSequenceInfo*>(state)->m_i16LastPositionPlayed = int16_t(position);
        return;
    }
    // The forced child is the first pick of a new cycle.
    CSndRandomInfo* info = static_cast<CSndRandomInfo*>(state);
    // Earlier picks may still hold this child back. Its block and its avoid entry are cleared
    // before the cycle restarts and the child is entered as picked.
    info->FlagAsUnBlocked(position);
    for (uint32_t i = 0; i < info->m_listAvoid.Count(); ++i)
        if (info->m_listAvoid[i] == position) {
            info->m_listAvoid.Erase(i);
            break;
        }
    const CSndRSPlayListView view(group);
    const SndPlaylistRules rules = group->Rules(&view);
    SndStartRandomCycle(rules, info);
    SndUpdateRandomItem(rules, info, position);
}

// ---- the walk ------------------------------------------------------------------------------------

void SndRSIterator::setSegment(const CSndRSSegment* leaf)
{
    m_uCurrentSegment = leaf->SegmentID();
    // A leaf with segment ID 0 makes the iterator invalid, unlike the regular end of the playlist,
    // where the ID is 0 and m_bValid stays true.
    m_bValid = m_uCurrentSegment != 0;
    m_uCurrentItem = leaf->PlaylistItemID();
    m_iSegmentLoops = leaf->LoopCount();
}

void SndRSIterator::endWithoutSegment()
{
    emptyStack();
    dropSaved();
    m_uCurrentSegment = 0;
}

bool SndRSIterator::applyStepRule()
{
    // Runs after a child has finished. With stepLoops 3 the first two children leave 2 and then 1,
    // and the third pops the group: three children in all. A continuous group on top ends the loop
    // at once, as its own loop count decides.
    while (m_stack.Count()) {
        RSStackItem& top = m_stack[m_stack.Count() - 1];
        if (!top.pGroup->IsStep() || top.stepLoops == 0)
            return true;
        if (top.stepLoops > 1) {
            --top.stepLoops;
            return true;
        }
        // The finished step group is itself a finished child of the group below it on the stack,
        // so the rule is applied again there.
        pop();
    }
    return false;
}

CSndRSNode* SndRSIterator::selectInTop(bool stepRule)
{
    for (;;) {
        // Hitting the step bound looks to the caller like an empty stack: both give null and end
        // the walk.
        if (!m_stack.Count() || ++m_uSteps > stepBound())
            return nullptr;
        bool exhausted = false;
        // The reference is fetched anew on each pass because pop removes the record it refers to.
        RSStackItem& top = m_stack[m_stack.Count() - 1];
        const uint16_t position = select(top, exhausted);
        if (!exhausted)
            return top.pGroup->Child(position);
        // Ascending: the exhausted group is one finished child of the group
        // above.
        pop();
        if (stepRule && !applyStepRule())
            return nullptr;
    }
}

SndRSIterator::EWalk SndRSIterator::selectAndDescend(bool strict, bool stepRule)
{
    CSndRSNode* next = selectInTop(stepRule);
    return next ? descend(next, strict, stepRule) : eWalk_End;
}

SndRSIterator::EWalk SndRSIterator::descend(CSndRSNode* node, bool strict, bool stepRule)
{
    while (node) {
        if (++m_uSteps > stepBound())
            return eWalk_End;
        if (node->IsSegment()) {
            setSegment(static_cast<CSndRSSegment*>(node));
            return eWalk_Segment;
        }
        CSndRSSub* group = static_cast<CSndRSSub*>(node);
        // A group without a playable leaf is not pushed in a lenient walk; the selection is then
        // simply repeated in the group that holds it.
        if (strict || (group->ChildCount() && group->HasSegmentLeaf())) {
            if (!push(group))
                return eWalk_Fail;
        } else if (!group->Parent()) {
            return eWalk_End;
        }
        // Select in the top group: this one, or the one that holds a
        // skipped group.
        node = selectInTop(stepRule);
    }
    return eWalk_End;
}

uint32_t SndRSIterator::stepBound() const
{
    // Ten nodes allow 64 * 11 = 704 steps. Both descend and selectInTop count, so one level down
    // costs two steps.
    return kWalkStepsPerNode * (m_pContainer->NodeCount() + 1);
}

SNDRESULT SndRSIterator::Init()
{
    // Leftovers of an earlier play go first, and look-ahead is switched on before the walk so that
    // its very first change is already covered.
    emptyStack();
    dropSaved();
    m_bLookAhead = true;
    m_uCurrentSegment = 0;
    m_bValid = true;
    m_uSteps = 0;
    if (descend(&m_pContainer->Root(), false, false) != eWalk_Segment) {
        endWithoutSegment();
        return SND_Fail;
    }
    return SND_Success;
}

void SndRSIterator::EndInit()
{
    dropSaved();
    m_bLookAhead = false;
}

void SndRSIterator::Term()
{
    // The records' play states must be destroyed before the array that lists them is released.
    emptyStack();
    m_stack.Term();
    dropSaved();
    m_saved.Term();
}

void SndRSIterator::JumpNext()
{
    // The segment repeats while its leaf says so (0: for ever).
    if (m_uCurrentSegment != 0) {
        // A leaf with 3 loops returns here twice (3 to 2, 2 to 1) and moves on at the third call,
        // so the segment plays three times.
        if (m_iSegmentLoops > 1) {
            --m_iSegmentLoops;
            return;
        }
        if (m_iSegmentLoops == 0)
            return;
    }
    if (m_uCurrentSegment == 0) {
        m_bValid = false;
        return;
    }
    // Set before anything can return, so that each early exit below reads as a regular end.
    m_uCurrentSegment = 0;
    m_bValid = true;
    if (!m_stack.Count())
        return;
    m_uSteps = 0;
    // The segment has finished: one step of the step groups above.
    if (!applyStepRule())
        return;
    if (selectAndDescend(false, true) == eWalk_Fail)
        endWithoutSegment();
}

SNDRESULT SndRSIterator::JumpNextInternal()
{
    // No step rule is applied before the first selection, because no segment has finished here.
    m_uCurrentSegment = 0;
    m_bValid = true;
    if (!m_stack.Count())
        return SND_Fail;
    m_uSteps = 0;
    const EWalk walk = selectAndDescend(true, true);
    if (walk == eWalk_Segment)
        return SND_Success;
    if (walk == eWalk_Fail)
        endWithoutSegment();
    return SND_Fail;
}

SNDRESULT SndRSIterator::findAndSelect(CSndRSNode* node, uint32_t itemID, CSndPodArray<CSndRSNode*>& path,
                                       bool& found, uint32_t depth)
{
    // The path grows on the way down and loses its last node on the way back, so on success it
    // holds exactly the nodes from the root to the item.
    if (depth > kSndMaxPlaylistDepth + 1 || !path.Add(node))
        return SND_Fail;
    if (node->PlaylistItemID() == itemID) {
        found = true;
        return SND_Success;
    }
    if (!node->IsSegment()) {
        const CSndRSSub* group = static_cast<CSndRSSub*>(node);
        for (uint32_t i = 0; i < group->ChildCount(); ++i) {
            const SNDRESULT result = findAndSelect(group->Child(i), itemID, path, found, depth + 1);
            if (result != SND_Success || found)
                return result;
        }
    }
    path.Erase(path.Count() - 1);
    return SND_Success;
}

SNDRESULT SndRSIterator::JumpTo(uint32_t playlistItemID)
{
    // Undo what the look-ahead changed.
    for (SSavedState& saved : m_saved)
        saved.pGroup->SetSharedState(saved.pCopy);
    // Cleared without Destroy, unlike in dropSaved, because the copies have been handed to their
    // groups. m_bLookAhead is left alone: while it is set, the changes made by this jump are saved
    // afresh.
    m_saved.Clear();
    emptyStack();
    m_bValid = true;
    m_uCurrentSegment = 0;
    CSndPodArray<CSndRSNode*> path{8};
    bool found = false;
    if (findAndSelect(&m_pContainer->Root(), playlistItemID, path, found, 0) != SND_Success || !found)
        return SND_Fail;
    for (uint32_t i = 0; i < path.Count(); ++i) {
        CSndRSNode* node = path[i];
        if (node->IsSegment()) {
            setSegment(static_cast<CSndRSSegment*>(node));
            return SND_Success;
        }
        if (!push(static_cast<CSndRSSub*>(node))) {
            endWithoutSegment();
            return SND_Fail;
        }
        // A group as the target: its next child as a walk would choose it.
        if (i + 1 == path.Count())
            return JumpNextInternal();
        // Each group is set to the child on the path, so that a later JumpNext continues after
        // that child.
        forceSelect(m_stack[m_stack.Count() - 1], path[i + 1]);
    }
    return SND_Fail;
}
