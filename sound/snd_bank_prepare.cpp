// CSndBankMgr's preparation: content loaded for events rather than whole
// banks (see snd_bank_mgr.h).
//
// Preparing an event prepares, for each of its play actions, the action's
// bank (its structure) and then the media of the action's target, each
// counted; unpreparing gives them back in the same steps. A prepared bank
// is a listed slot with a preparation count: it stays listed, with its
// objects, until the last preparation goes, whether or not it is also
// loaded as a bank.
#include "sound/snd_bank_mgr.h"

#include "sound/snd_action.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_event.h"
#include "sound/snd_index.h"
#include "sound/snd_node_base.h"
#include "sound/snd_state.h"

#include <cstring>

namespace {

const SNDRESULT kAlreadyLoaded = 69;

uint32_t playBankID(const CSndAction* action)
{
    return static_cast<const CSndActionPlay*>(action)->BankID();
}

bool isPlay(const CSndAction* action)
{
    return action->ActionType() == SndActionType_Play;
}

// The event IDs or game-sync values of a command: the one, or its array.
const uint32_t* commandIDs(const SndBankCommand& c)
{
    return c.count == 1 ? &c.id : c.ids;
}

}  // namespace

SNDRESULT CSndBankMgr::PrepareBankInternal(const SndBankCommand& c, uint32_t bankID, uint32_t mode,
                                           bool isPrepareBank)
{
    OSLockMutex(&m_bankListLock);
    CSndUsageSlot* slot = FindSlot(bankID);
    if (slot) {
        __atomic_add_fetch(&slot->prepareCount, 1, __ATOMIC_ACQ_REL);
        if (isPrepareBank)
            ++slot->prepareBankCount;
        if (mode == eSndLoadMode_Structure || (slot->flags & kSndSlotMediaPrepared)) {
            OSUnlockMutex(&m_bankListLock);
            return SND_Success;
        }
        mode = eSndLoadMode_Media;
    }
    OSUnlockMutex(&m_bankListLock);
    bool created = slot == nullptr;
    if (created) {
        if (!(slot = NewSlot(bankID, kSndInvalidPoolId)))
            return SND_Fail;
        slot->prepareCount = 1;
        slot->prepareBankCount = isPrepareBank ? 1 : 0;
    }
    SNDRESULT result = LoadBank(c, slot, mode);
    if (result == SND_Success) {
        if (created) {
            OSLockMutex(&m_bankListLock);
            ListSlot(slot);
            OSUnlockMutex(&m_bankListLock);
        }
        return result;
    }
    if (result == kAlreadyLoaded)
        return result;
    // A failed preparation gives its count back; a slot it made goes.
    if (isPrepareBank && slot->prepareBankCount > 0)
        --slot->prepareBankCount;
    slot->ReleasePrepare(false);
    return result;
}

SNDRESULT CSndBankMgr::UnprepareBank(uint32_t bankID, bool all)
{
    OSLockMutex(&m_bankListLock);
    CSndUsageSlot* slot = FindSlot(bankID);
    bool prepared = slot && slot->prepareBankCount > 0;
    if (prepared)
        --slot->prepareBankCount;
    OSUnlockMutex(&m_bankListLock);
    // Only a standing prepare-bank request is given back.
    if (prepared)
        slot->ReleasePrepare(all);
    return SND_Success;
}

void CSndBankMgr::ReleasePreparedBank(uint32_t bankID)
{
    OSLockMutex(&m_bankListLock);
    CSndUsageSlot* slot = FindSlot(bankID);
    OSUnlockMutex(&m_bankListLock);
    if (slot)
        slot->ReleasePrepare(false);
}

void CSndBankMgr::UnPrepareAllBank()
{
    // IDs first: a release may free the slot and change the list.
    OSLockMutex(&m_bankListLock);
    uint32_t count = 0;
    for (CSndUsageSlot* slot : m_banks)
        for (; slot; slot = slot->next)
            count += slot->prepareBankCount > 0 ? 1 : 0;
    uint32_t* ids = count ? static_cast<uint32_t*>(sndBankAlloc(count * sizeof(uint32_t))) : nullptr;
    uint32_t n = 0;
    for (CSndUsageSlot* slot : m_banks)
        for (; slot && ids; slot = slot->next)
            if (slot->prepareBankCount > 0)
                ids[n++] = slot->bankID;
    OSUnlockMutex(&m_bankListLock);
    for (uint32_t i = 0; i < n; ++i)
        UnprepareBank(ids[i], true);
    sndBankFree(ids);
}

// ---- events ---------------------------------------------------------------------

SNDRESULT CSndBankMgr::PrepareEvent(const SndBankCommand& c, uint32_t eventID)
{
    CSndEvent* event = CSndEvent::GetAndAddRef(eventID);
    if (!event)
        return SND_IDNotFound;
    SNDRESULT result = SND_Success;
    if (event->m_uPrepareCount == 0) {
        uint32_t plays = 0;
        for (CSndAction* action = event->FirstAction(); action && result == SND_Success;
             action = action->pNextInEvent) {
            if (!isPlay(action))
                continue;
            const uint32_t bankID = playBankID(action);
            result = PrepareBankInternal(c, bankID, eSndLoadMode_Structure, false);
            if (result != SND_Success)
                break;
            result = CSndAudioNode::PrepareNodeData(action->ElementID());
            if (result != SND_Success) {
                ReleasePreparedBank(bankID);
                break;
            }
            ++plays;
        }
        if (result != SND_Success) {
            UnpreparePlays(event, plays);
            event->Release();
            return result;
        }
        event->AddRef();  // the preparation's own reference
    }
    ++event->m_uPrepareCount;
    event->Release();
    return SND_Success;
}

void CSndBankMgr::UnprepareEvent(CSndEvent* event, bool all)
{
    if (event->m_uPrepareCount == 0)
        return;
    event->m_uPrepareCount = all ? 0 : event->m_uPrepareCount - 1;
    if (event->m_uPrepareCount > 0)
        return;
    UnpreparePlays(event, event->ActionCount());
    event->Release();
}

void CSndBankMgr::UnpreparePlays(CSndEvent* event, uint32_t count)
{
    uint32_t done = 0;
    for (CSndAction* action = event->FirstAction(); action && done < count; action = action->pNextInEvent) {
        if (!isPlay(action))
            continue;
        CSndAudioNode::UnPrepareNodeData(action->ElementID());
        ReleasePreparedBank(playBankID(action));
        ++done;
    }
}

SNDRESULT CSndBankMgr::PrepareEvents(const SndBankCommand& c)
{
    const uint32_t* ids = commandIDs(c);
    if (!ids)
        return SND_Fail;
    for (uint32_t i = 0; i < c.count; ++i) {
        SNDRESULT result = PrepareEvent(c, ids[i]);
        if (result == SND_Success)
            continue;
        // The events prepared before the failure are unprepared, last first.
        while (i-- > 0) {
            if (CSndEvent* event = CSndEvent::GetAndAddRef(ids[i])) {
                UnprepareEvent(event, false);
                event->Release();
            }
        }
        return result;
    }
    return SND_Success;
}

SNDRESULT CSndBankMgr::UnprepareEvents(const SndBankCommand& c)
{
    const uint32_t* ids = commandIDs(c);
    if (!ids)
        return SND_Fail;
    for (uint32_t i = 0; i < c.count; ++i) {
        CSndEvent* event = CSndEvent::GetAndAddRef(ids[i]);
        if (!event)
            return SND_IDNotFound;
        UnprepareEvent(event, false);
        event->Release();
    }
    return SND_Success;
}

void CSndBankMgr::ClearPreparedEvents()
{
    if (!SND::SoundEngine::g_pIndex)
        return;
    // The prepared events are collected with a reference under the index
    // lock, then unprepared one by one under the main lock.
    CSndIndexTable& events = SND::SoundEngine::g_pIndex->tables[eSndIndex_Events];
    OSLockMutex(&g_csMain);
    for (;;) {
        CSndEvent* prepared = nullptr;
        OSLockMutex(&events.lock);
        for (uint32_t b = 0; b < CSndIndexTable::kBuckets && !prepared; ++b)
            for (CSndIndexable* item = events.buckets[b]; item && !prepared; item = item->nextItem)
                if (static_cast<CSndEvent*>(item)->m_uPrepareCount > 0)
                    prepared = static_cast<CSndEvent*>(item);
        if (prepared)
            prepared->AddRef();
        OSUnlockMutex(&events.lock);
        if (!prepared)
            break;
        UnprepareEvent(prepared, true);
        prepared->Release();
    }
    OSUnlockMutex(&g_csMain);
}

// ---- game syncs ----------------------------------------------------------------

SNDRESULT CSndBankMgr::PrepareGameSync(const SndBankCommand& c)
{
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    const uint32_t* values = commandIDs(c);
    if (!states || !values)
        return SND_Fail;
    const SndGroupType type = SndGroupType(c.groupType);
    for (uint32_t i = 0; i < c.count; ++i) {
        SNDRESULT result = states->PrepareGameSync(type, c.groupID, values[i], c.prepare);
        if (result == SND_Success)
            continue;
        // A failed preparation of several values unprepares those before it.
        if (c.prepare)
            while (i-- > 0)
                states->PrepareGameSync(type, c.groupID, values[i], false);
        return result;
    }
    return SND_Success;
}
