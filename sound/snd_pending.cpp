// SndPendingAction, CSndPendingList and the audio manager's operations on
// its pending and paused lists (see snd_pending.h, snd_audio_mgr.h).
#include "sound/snd_pending.h"

#include "sound/snd_action.h"
#include "sound/snd_action_continue.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_memory.h"
#include "sound/snd_node_base.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"
#include "sound/snd_voice_systems.h"

#include <initializer_list>
#include <new>

namespace {

const uint32_t kSamplesPerTick = 96;  // one audio buffer

SndMemPoolId pool()
{
    return SND::SoundEngine::g_DefaultPoolId;
}

// Undoes the AddItemActiveCount of EnqueueOrExecuteAction and has the same conditions, so an
// instance without a playing ID touches no count.
void dropActiveCount(SndPlayingID playingID)
{
    if (playingID && SND::SoundEngine::g_pPlayingMgr)
        SND::SoundEngine::g_pPlayingMgr->RemoveItemActiveCount(playingID);
}

bool isDuck(const SndPendingAction* instance)
{
    return instance->pAction->ActionType() == SndActionType_Duck;
}

// Compares the class bits, so every action type of the resume class matches, whereas isDuck
// compares the whole type.
bool isResume(const SndPendingAction* instance)
{
    return (instance->pAction->ActionType() & kSndActionClassMask) == SndActionClass_Resume;
}

// A null object selects every instance; a given object does not select instances that have none.
bool objectMatches(const SndPendingAction* instance, const CSndRegisteredObj* object)
{
    return !object || instance->pGameObj == object;
}

}  // namespace

SndPendingAction::SndPendingAction(CSndRegisteredObj* object) : pGameObj(object)
{
    if (pGameObj)
        pGameObj->AddRef();
}

SndPendingAction::~SndPendingAction()
{
    // The constructor takes no reference on the external sources, so whoever sets the field must
    // hand one over for this Release.
    if (UserParam.externalSources)
        UserParam.externalSources->Release();
    if (pGameObj)
        pGameObj->Release();
}

void SndPendingAction::TransUpdateValue(uint32_t, float, bool)
{
    // Only continuous plays fade through their instance; none is made here.
}

// Placed in the engine's default pool, so the instance must go back through Destroy and not
// through delete. Null when the pool is exhausted.
SndPendingAction* SndPendingAction::Create(CSndRegisteredObj* object)
{
    void* memory = SND::MemoryMgr::Malloc(pool(), sizeof(SndPendingAction));
    return memory ? new (memory) SndPendingAction(object) : nullptr;
}

void SndPendingAction::Destroy(SndPendingAction* instance)
{
    instance->~SndPendingAction();
    SND::MemoryMgr::Free(pool(), instance);
}

SNDRESULT CSndPendingList::Init()
{
    m_pHead = m_pFree = nullptr;
    m_uCount = 0;
    m_pBlock = static_cast<SNode*>(SND::MemoryMgr::Malloc(pool(), kPreallocated * sizeof(SNode)));
    if (!m_pBlock)
        return SND_InsufficientMemory;
    // Threads the block's nodes onto the free list, so that the first kPreallocated insertions
    // need no allocation.
    for (uint32_t i = 0; i < kPreallocated; ++i) {
        m_pBlock[i].next = m_pFree;
        m_pFree = &m_pBlock[i];
    }
    return SND_Success;
}

// Frees nodes but not the instances they point to, so the list must be flushed first or those
// instances and their references leak.
void CSndPendingList::Term()
{
    while (m_pHead) {
        // Read before freeNode, which overwrites next with the free-list link.
        SNode* next = m_pHead->next;
        freeNode(m_pHead);
        m_pHead = next;
    }
    while (m_pFree) {
        SNode* next = m_pFree->next;
        // Nodes inside the block go with it in one Free below; those takeNode allocated singly,
        // when the block ran out, are returned one by one.
        if (!m_pBlock || m_pFree < m_pBlock || m_pFree >= m_pBlock + kPreallocated)
            SND::MemoryMgr::Free(pool(), m_pFree);
        m_pFree = next;
    }
    if (m_pBlock)
        SND::MemoryMgr::Free(pool(), m_pBlock);
    m_pBlock = nullptr;
}

CSndPendingList::SNode* CSndPendingList::takeNode()
{
    if (SNode* node = m_pFree) {
        m_pFree = node->next;
        return node;
    }
    return static_cast<SNode*>(SND::MemoryMgr::Malloc(pool(), sizeof(SNode)));
}

// A node allocated beyond the block stays on the free list for reuse until Term. The count drops
// here and rises in Insert, so pass just nodes that were linked.
void CSndPendingList::freeNode(SNode* node)
{
    node->next = m_pFree;
    m_pFree = node;
    --m_uCount;
}

// Keeps the list sorted by ascending key. On false nothing was linked and the instance is still
// the caller's to flush.
bool CSndPendingList::Insert(uint32_t key, SndPendingAction* instance)
{
    SNode* node = takeNode();
    if (!node)
        return false;
    node->key = key;
    node->instance = instance;
    SNode** link = &m_pHead;
    // Passing equal keys keeps instances with the same key in order of arrival: 7 inserted into 5,
    // 7, 9 lands between 7 and 9. Working on the link rather than the node lets the same code
    // insert at the head.
    while (*link && (*link)->key <= key)
        link = &(*link)->next;
    node->next = *link;
    *link = node;
    ++m_uCount;
    return true;
}

// Unlinks the first match without flushing the instance. It compares pointers and does not look
// inside the instance, so a pointer to one already destroyed is just not found.
bool CSndPendingList::Remove(SndPendingAction* instance)
{
    bool found = false;
    Filter([&](SndPendingAction* item) {
        bool hit = !found && item == instance;
        found = found || hit;
        return hit;
    });
    return found;
}

bool CSndPendingList::Contains(const SndPendingAction* instance) const
{
    for (const SNode* node = m_pHead; node; node = node->next)
        if (node->instance == instance)
            return true;
    return false;
}

// The key is written only when the list has an entry.
SndPendingAction* CSndPendingList::First(uint32_t* key) const
{
    if (!m_pHead)
        return nullptr;
    if (key)
        *key = m_pHead->key;
    return m_pHead->instance;
}

// --- CSndAudioMgr: running and flushing -----------------------------------

void CSndAudioMgr::EnqueueOrExecuteAction(SndPendingAction* instance)
{
    // The manager takes over the instance here: it may be executed or flushed, and so destroyed,
    // before this call returns. The count taken now keeps the playing ID active while the action
    // waits; flush drops it.
    if (SND::SoundEngine::g_pPlayingMgr && instance->PlayingID)
        SND::SoundEngine::g_pPlayingMgr->AddItemActiveCount(instance->PlayingID);
    // Keeps the action alive as long as the instance points to it; flush releases it.
    instance->pAction->AddRef();
    int32_t delay = instance->pAction->Delay();
    uint32_t samples = delay > 0 ? uint32_t(delay) : 0;
    // Splits the delay into whole buffers and a remainder in samples. A delay of 250 gives 2 ticks
    // (192 samples) and a frame offset of 58; a negative delay counts as 0.
    uint32_t ticks = samples / kSamplesPerTick;
    instance->LaunchTick = GetBufferTick() + ticks;
    instance->LaunchFrameOffset = samples - ticks * kSamplesPerTick;
    // A delay shorter than one buffer runs at once, with its offset telling where in the buffer it
    // starts. When the list has no memory for a node, the action is dropped without running.
    if (ticks == 0)
        execute(instance);
    else if (!m_pendingList.Insert(instance->LaunchTick, instance))
        flush(instance);
}

// The instance is destroyed as soon as the action has run, whatever result Execute gave.
void CSndAudioMgr::execute(SndPendingAction* instance)
{
    instance->pAction->Execute(instance);
    flush(instance);
}

// The one way out for an instance. It does not unlink, so the caller must take it off its list, by
// Remove or by answering true to Filter. Destroy comes last because the two lines before it read
// the instance.
void CSndAudioMgr::flush(SndPendingAction* instance)
{
    dropActiveCount(instance->PlayingID);
    instance->pAction->Release();
    SndPendingAction::Destroy(instance);
}

void CSndAudioMgr::launchDue()
{
    uint32_t key = 0;
    // The head is fetched anew each turn because the action just run may itself have added,
    // stopped or paused pending actions.
    while (SndPendingAction* head = m_pendingList.First(&key)) {
        // The list is sorted by launch tick, so the first entry in the future ends the search. At
        // tick 40, keys 38 and 40 launch and 41 waits.
        if (key > GetBufferTick())
            break;
        // Unlinked before it runs; otherwise an action that stops pending ones could find and
        // flush the instance, and execute would then flush it again.
        m_pendingList.Remove(head);
        execute(head);
        if (gSndVoiceSystems.nextPlayEvent)
            gSndVoiceSystems.nextPlayEvent();
    }
}

void CSndAudioMgr::flushAll()
{
    m_pausedList.Filter([this](SndPendingAction* instance) {
        flush(instance);
        return true;
    });
    m_pendingList.Filter([this](SndPendingAction* instance) {
        flush(instance);
        return true;
    });
}

template <class Sel>
void CSndAudioMgr::flushSelected(Sel sel, bool pending, bool paused)
{
    // The answer tells Filter whether to unlink the node. The selection has to be tested before
    // flush, which destroys the instance.
    auto op = [&](SndPendingAction* instance) {
        if (!sel(instance))
            return false;
        flush(instance);
        return true;
    };
    if (paused)
        m_pausedList.Filter(op);
    if (pending)
        m_pendingList.Filter(op);
}

// The pending node is left to the caller to unlink, even when the insertion fails and the instance
// is flushed.
void CSndAudioMgr::pauseInstance(SndPendingAction* instance, uint32_t pauseCount)
{
    // Resuming uses this tick to work out how long the instance was held.
    instance->PausedTick = GetBufferTick();
    // Counts the pauses beyond the first, so 0 means that one resume is enough.
    instance->ulPauseCount = pauseCount;
    // The paused list is keyed by element ID, not by time.
    if (!m_pausedList.Insert(instance->pAction->ElementID(), instance))
        flush(instance);
}

template <class Sel>
void CSndAudioMgr::pauseSelected(Sel sel)
{
    // Already paused instances are counted before pending ones are moved over. In the other order
    // the moved ones would be met again, get a count of 1 and need two resumes.
    m_pausedList.Filter([&](SndPendingAction* instance) {
        if (sel(instance))
            ++instance->ulPauseCount;
        return false;
    });
    m_pendingList.Filter([&](SndPendingAction* instance) {
        if (!sel(instance))
            return false;
        pauseInstance(instance, 0);
        return true;
    });
}

template <class Sel>
void CSndAudioMgr::resumeSelected(Sel sel, bool master)
{
    m_pausedList.Filter([&](SndPendingAction* instance) {
        if (!sel(instance))
            return false;
        // With a count of 2, two resumes only lower it and the third lets the instance go. A
        // master resume skips the count, which pauseInstance sets afresh at the next pause.
        if (!master && instance->ulPauseCount > 0) {
            --instance->ulPauseCount;
            return false;
        }
        // The remaining delay is kept: it launches as late as it was paused.
        instance->LaunchTick += GetBufferTick() - instance->PausedTick;
        // Inserted under the shifted tick: an instance due at 100, paused at 90 and resumed at 150
        // now launches at 160. If no node can be had, it is dropped.
        if (!m_pendingList.Insert(instance->LaunchTick, instance))
            flush(instance);
        return true;
    });
}

// --- Selections --------------------------------------------------------------

void CSndAudioMgr::StopPendingAction(uint32_t element, CSndRegisteredObj* object)
{
    flushSelected(
        [&](SndPendingAction* i) {
            // Element 0 stands for all elements. The cheap tests come first because IsElementOf
            // may walk the hierarchy.
            return !isDuck(i) && objectMatches(i, object) && (element == 0 || IsElementOf(element, i->pAction->ElementID()));
        },
        true, true);
}

void CSndAudioMgr::StopPendingActionAllExcept(CSndRegisteredObj* object, const CSndAction* exceptions)
{
    flushSelected(
        [&](SndPendingAction* i) {
            // An action without an element is not covered by any exception, so it is stopped too.
            return !isDuck(i) && objectMatches(i, object) && !IsAnException(i->pAction, exceptions);
        },
        true, true);
}

void CSndAudioMgr::PausePendingAction(uint32_t element, CSndRegisteredObj* object, bool includeResumes)
{
    // Without includeResumes a delayed resume keeps its launch time; paused along with the rest,
    // it could not run until something else resumed it.
    pauseSelected([&](SndPendingAction* i) {
        return !isDuck(i) && (includeResumes || !isResume(i)) && objectMatches(i, object) &&
               (element == 0 || IsElementOf(element, i->pAction->ElementID()));
    });
}

void CSndAudioMgr::PausePendingActionAllExcept(CSndRegisteredObj* object, const CSndAction* exceptions,
                                               bool includeResumes)
{
    pauseSelected([&](SndPendingAction* i) {
        return !isDuck(i) && (includeResumes || !isResume(i)) && objectMatches(i, object) &&
               !IsAnException(i->pAction, exceptions);
    });
}

void CSndAudioMgr::ResumePausedPendingAction(uint32_t element, CSndRegisteredObj* object, bool master)
{
    // Ducks are not filtered out here, since PauseAction can put them on the paused list.
    resumeSelected(
        [&](SndPendingAction* i) {
            return objectMatches(i, object) && (element == 0 || IsElementOf(element, i->pAction->ElementID()));
        },
        master);
}

void CSndAudioMgr::ResumePausedPendingActionAllExcept(CSndRegisteredObj* object, const CSndAction* exceptions,
                                                      bool master)
{
    resumeSelected(
        [&](SndPendingAction* i) { return objectMatches(i, object) && !IsAnException(i->pAction, exceptions); },
        master);
}

void CSndAudioMgr::BreakPendingAction(uint32_t element, CSndRegisteredObj* object)
{
    // Plain plays go; a continuous play goes when it has no container left
    // to go on with; a paused one only then.
    auto selected = [&](SndPendingAction* i) {
        return objectMatches(i, object) && (element == 0 || IsElementOf(element, i->pAction->ElementID()));
    };
    auto breaks = [&](SndPendingAction* i) {
        // The type test has to come first, because the cast is unchecked. BreakToNode is asked
        // last, for selected instances only.
        return i->pAction->ActionType() == SndActionType_PlayAndContinue && selected(i) &&
               static_cast<CSndActionPlayAndContinue*>(i->pAction)->BreakToNode(element, object, i);
    };
    // Two passes, because plain plays are flushed from the pending list alone.
    flushSelected(
        [&](SndPendingAction* i) { return (i->pAction->ActionType() == SndActionType_Play && selected(i)) || breaks(i); },
        true, false);
    flushSelected(breaks, false, true);
}

void CSndAudioMgr::PausePendingItems(SndPlayingID playingID)
{
    pauseSelected([&](SndPendingAction* i) { return !isDuck(i) && i->PlayingID == playingID; });
}

void CSndAudioMgr::ResumePausedPendingItems(SndPlayingID playingID)
{
    // Not a master resume, so an instance paused several times loses one pause per call.
    resumeSelected([&](SndPendingAction* i) { return i->PlayingID == playingID; }, false);
}

void CSndAudioMgr::ClearPendingItems(SndPlayingID playingID)
{
    flushSelected([&](SndPendingAction* i) { return i->PlayingID == playingID; }, true, true);
}

void CSndAudioMgr::StopAction(uint32_t actionID)
{
    // Matches by the action's own ID, whatever the element or game object, so every waiting
    // instance of that action goes, ducks included.
    flushSelected([&](SndPendingAction* i) { return i->pAction->key == actionID; }, true, true);
}

void CSndAudioMgr::PauseAction(uint32_t actionID)
{
    pauseSelected([&](SndPendingAction* i) { return i->pAction->key == actionID; });
}

void CSndAudioMgr::ResumeAction(uint32_t actionID)
{
    resumeSelected([&](SndPendingAction* i) { return i->pAction->key == actionID; }, false);
}

void CSndAudioMgr::RemovePendingAction(uint32_t element)
{
    // Element 0 selects nothing here, as IsElementOf refuses it, unlike in StopPendingAction where
    // it selects everything.
    flushSelected([&](SndPendingAction* i) { return !isDuck(i) && IsElementOf(element, i->pAction->ElementID()); },
                  true, false);
}

void CSndAudioMgr::RemovePausedPendingAction(uint32_t element)
{
    flushSelected([&](SndPendingAction* i) { return IsElementOf(element, i->pAction->ElementID()); }, false, true);
}

void CSndAudioMgr::StopPending(SndPendingAction* instance)
{
    // An instance in neither list is left alone: it has already been flushed, and flushing it
    // again would release its references twice.
    if (m_pendingList.Remove(instance) || m_pausedList.Remove(instance))
        flush(instance);
}

void CSndAudioMgr::PausePending(SndPendingAction* instance)
{
    // A continuous play takes over the pauses of its run: it needs as many
    // resumes (the paused list counts those beyond the first), and the
    // action forgets them so that the item it plays once resumed does not
    // start paused again. An instance in neither list has run or been
    // dropped already.
    const bool pending = m_pendingList.Contains(instance);
    if (!pending && !m_pausedList.Contains(instance))
        return;
    // Any action other than a continuous play counts as paused once.
    uint32_t pauses = 1;
    if ((instance->pAction->ActionType() & kSndActionClassMask) == SndActionClass_PlayAndContinue) {
        auto* action = static_cast<CSndActionPlayAndContinue*>(instance->pAction);
        pauses = action->PauseCount();
        action->SetPauseCount(0);
    }
    if (!pending) {
        // Already on the paused list, its first pause is accounted for, so all the new ones are
        // added.
        instance->ulPauseCount += pauses;
        return;
    }
    // Unlinked first, since pauseInstance destroys the instance when the paused list cannot take
    // it.
    m_pendingList.Remove(instance);
    // The move itself is the first pause: 3 pauses store a count of 2 and need three resumes,
    // while 0 or 1 store 0.
    pauseInstance(instance, pauses > 1 ? pauses - 1 : 0);
}

void CSndAudioMgr::ClearCrossFadeOccurence(const CSndPBI* pbi)
{
    // Filter serves as a plain walk here: the callback answers false, so nothing is unlinked.
    // Paused plays are covered because they may still go on later.
    for (CSndPendingList* list : {&m_pendingList, &m_pausedList})
        list->Filter([&](SndPendingAction* i) {
            if ((i->pAction->ActionType() & kSndActionClassMask) == SndActionClass_PlayAndContinue)
                static_cast<CSndActionPlayAndContinue*>(i->pAction)->UnsetFadeBack(pbi);
            return false;
        });
}

// --- Hierarchy tests ---------------------------------------------------------

namespace {

const uint32_t kMaxDepth = 64;  // a hierarchy deeper than this is a loop

// Walks the node and its parents, then the first output bus met and its
// parent buses, calling hit(id) on each ID; true as soon as hit does. False
// when the node does not exist.
template <class Hit>
bool walkUp(uint32_t nodeID, Hit hit)
{
    // The node, or false when it does not exist; then each parent.
    uint32_t firstBus = 0;
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(nodeID);
    if (!node)
        return false;
    for (uint32_t depth = 0; node; ++depth) {
        // Tested, and the IDs below read, while the reference is held; the Release may destroy the
        // node.
        bool found = hit(node->key);
        // The bus nearest to the starting node is kept. For sound 10 in mixer 20, which outputs to
        // bus 30 below bus 40, the IDs tested are 10, 20, 30 and 40.
        if (!firstBus)
            firstBus = node->OutputBusID();
        uint32_t parent = node->ParentID();
        node->Release();
        if (found)
            return true;
        // A missing parent or the depth limit ends this loop only; the bus walk still follows.
        node = parent && depth < kMaxDepth ? sndGetAudioNodeAndAddRef(parent) : nullptr;
    }
    // Then the first output bus met and its parent buses.
    for (uint32_t id = firstBus, depth = 0; id && depth < kMaxDepth; ++depth) {
        // Tested before the lookup, so a bus that is not loaded can still match by its ID, though
        // the walk stops there.
        if (hit(id))
            return true;
        CSndAudioNode* bus = sndGetAudioNodeAndAddRef(id);
        id = bus ? bus->ParentID() : 0;
        if (bus)
            bus->Release();
    }
    return false;
}

}  // namespace

bool CSndAudioMgr::IsElementOf(uint32_t element, uint32_t target)
{
    if (element == 0 || target == 0)
        return false;
    // Answered without a lookup, so an element matches itself even when its node is not loaded.
    if (element == target)
        return true;
    return walkUp(target, [&](uint32_t id) { return id == element; });
}

// An exception covers everything below it: the action is spared when its element, a parent or a
// bus on the way up is listed. A null exceptions action spares nothing.
bool CSndAudioMgr::IsAnException(const CSndAction* action, const CSndAction* exceptions)
{
    if (!exceptions || !action->ElementID())
        return false;
    const uint32_t* list = exceptions->Exceptions();
    uint32_t count = exceptions->ExceptionCount();
    return walkUp(action->ElementID(), [&](uint32_t id) {
        for (uint32_t k = 0; k < count; ++k)
            if (list[k] == id)
                return true;
        return false;
    });
}
