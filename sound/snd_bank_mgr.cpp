// CSndBankMgr: the bank thread, its commands, the bank list and the
// callbacks (see snd_bank_mgr.h).
#include "sound/snd_bank_mgr.h"

#include "engine/core/byteorder.h"
#include "sound/snd_alloc_hooks.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_memory.h"
#include "sound/snd_state.h"
#include "sound/snd_voice_systems.h"

#include <cstring>

namespace {

// Each tag is its four ASCII letters read as one big-endian word: the bytes 42 4B 48 44 at the
// start of a bank give 0x424B4844. LoadBank compares the results of readBE32 with these values
// directly.
const uint32_t kTagBKHD = 0x424B4844u;
const uint32_t kTagDIDX = 0x44494458u;
const uint32_t kTagDATA = 0x44415441u;
const uint32_t kTagHIRC = 0x48495243u;
const uint32_t kTagSTID = 0x53544944u;
const uint32_t kTagSTMG = 0x53544D47u;
const uint32_t kTagENVS = 0x454E5653u;
const uint32_t kHeaderBytes = 16;  // BKHD fields read
// The cookie array grows by this many records at a time, so its capacity goes 0, 5, 10 and so on.
const uint32_t kCookieGrowth = 5;
const uint32_t kDataAlignment = 32;  // media blocks the DSP reads
const SNDRESULT kMalformedChunk = 7;
const SNDRESULT kAlreadyLoaded = 69;

}  // namespace

// Answers null both when no default pool exists and when the pool is full, so callers treat the
// two cases alike.
void* sndBankAlloc(uint32_t size)
{
    const SndMemPoolId pool = SND::SoundEngine::g_DefaultPoolId;
    return pool == kSndInvalidPoolId ? nullptr : SND::MemoryMgr::Malloc(pool, size);
}

// Null is accepted, which lets cleanup paths pass pointers that were not allocated.
void sndBankFree(void* block)
{
    // After the engine's end its pools are gone, and what they held with
    // them.
    const SndMemPoolId pool = SND::SoundEngine::g_DefaultPoolId;
    if (block && pool != kSndInvalidPoolId)
        SND::MemoryMgr::Free(pool, block);
}

// ---- CSndUsageSlot ----------------------------------------------------------

void CSndUsageSlot::AddRef()
{
    __atomic_add_fetch(&refCount, 1, __ATOMIC_ACQ_REL);
}

// Drops one load reference. The last one frees the data and media, takes the slot off the list
// unless preparations hold it, and then reports to the callback stored by BeginUnload. The slot
// may be freed on return, so the caller must not touch it afterwards.
void CSndUsageSlot::Release(bool skipCallback)
{
    CSndBankMgr* mgr = SND::SoundEngine::g_pBankManager;
    // The count drops under the list lock, so LoadBankPre, which adds its reference under the same
    // lock, cannot revive a slot halfway through its last release.
    OSLockMutex(&mgr->m_bankListLock);
    if (__atomic_sub_fetch(&refCount, 1, __ATOMIC_ACQ_REL) > 0) {
        OSUnlockMutex(&mgr->m_bankListLock);
        return;
    }
    mgr->FreeSlotData(this);
    mgr->UnloadMedia(this);
    // Clearing the flags ends the wait in LoadBankPre for a bank with this ID that stayed listed.
    flags &= uint8_t(~(kSndSlotLoadedAsBank | kSndSlotBeingUnloaded));
    // A bank that preparations hold stays listed for them.
    bool keep = __atomic_load_n(&prepareCount, __ATOMIC_ACQUIRE) > 0;
    // An unload without preparations has already unlisted the slot; UnlistSlot then finds nothing
    // and leaves the count alone.
    if (!keep)
        mgr->UnlistSlot(this);
    // The list lock is given up before the callback, so that user code does not run while holding
    // it.
    OSUnlockMutex(&mgr->m_bankListLock);
    if (!skipCallback)
        mgr->DoCallback(callback, bankID, SND_Success, poolID, cookie);
    // A slot that stays for its preparations must not carry this unload's callback into a later
    // release.
    callback = nullptr;
    cookie = nullptr;
    if (!keep) {
        mgr->ReleaseBankItems(this);  // those preparations held until now
        mgr->FreeSlot(this);
    }
}

// Drops one preparation, or the whole count when all is set. At zero the prepared media go, and
// the slot goes too unless the bank is also loaded. In that case the later Release finds
// prepareCount at 0 and does the unlisting and freeing itself.
void CSndUsageSlot::ReleasePrepare(bool all)
{
    CSndBankMgr* mgr = SND::SoundEngine::g_pBankManager;
    OSLockMutex(&mgr->m_bankListLock);
    int32_t left = all ? 0 : __atomic_sub_fetch(&prepareCount, 1, __ATOMIC_ACQ_REL);
    if (all)
        __atomic_store_n(&prepareCount, 0, __ATOMIC_RELEASE);
    if (left > 0) {
        OSUnlockMutex(&mgr->m_bankListLock);
        return;
    }
    mgr->UnPrepareMedia(this);
    bool loaded = (flags & kSndSlotLoadedAsBank) != 0;
    if (!loaded)
        mgr->UnlistSlot(this);
    OSUnlockMutex(&mgr->m_bankListLock);
    if (!loaded) {
        mgr->ReleaseBankItems(this);
        // The data go before the slot, since FreeSlotData reads the pool and the ownership flags
        // from it.
        mgr->FreeSlotData(this);
        mgr->FreeSlot(this);
    }
}

// ---- start and stop ---------------------------------------------------------

SNDRESULT CSndBankMgr::Init(int32_t priority, uint32_t stackSize)
{
    // The locks and the wait queue must be ready before the thread starts, because its first act
    // is to look at the queue.
    OSInitMutex(&m_mediaLock);
    OSInitMutex(&m_bankListLock);
    OSInitMutex(&m_callbackLock);
    OSInitThreadQueue(&m_queueWait);
    m_prepareMediaPool = SND::SoundEngine::g_settings.uPrepareEventMemoryPoolID;
    if (m_prepareMediaPool == kSndInvalidPoolId)
        m_prepareMediaPool = SND::SoundEngine::g_DefaultPoolId;
    SNDRESULT result = m_reader.Init();
    if (result != SND_Success)
        return result;
    m_pHead = m_pTail = nullptr;
    m_bStop = false;
    m_bMasterBusLoaded = false;
    m_pStack = SND::AllocHook(stackSize);
    if (!m_pStack)
        return SND_Fail;
    // Stacks grow downwards on this platform, so OSCreateThread takes the address just past the
    // block's end.
    void* top = static_cast<uint8_t*>(m_pStack) + stackSize;
    if (!OSCreateThread(&m_thread, BankThreadFunc, this, top, stackSize, priority, 0)) {
        SND::FreeHook(m_pStack);
        m_pStack = nullptr;
        return SND_Fail;
    }
    m_bThreadExists = true;
    // OSCreateThread leaves the thread suspended, so BankThreadFunc starts running here, with all
    // the members above already set.
    OSResumeThread(&m_thread);
    return SND_Success;
}

void CSndBankMgr::SignalLastBankUnloaded()
{
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    if (!states)
        return;
    OSLockMutex(&g_csMain);
    states->RemoveAllStateGroups(true);
    OSUnlockMutex(&g_csMain);
}

// Ends the bank thread after the command it is running; commands still queued stay in the list for
// Term. A second call does nothing, since m_bThreadExists is cleared.
void CSndBankMgr::StopThread()
{
    if (!m_bThreadExists)
        return;
    // With interrupts off, the flag and the wakeup cannot fall between the thread's check of
    // m_bStop and its sleep, where the wakeup would be lost.
    BOOL level = OSDisableInterrupts();
    m_bStop = true;
    OSWakeupThread(&m_queueWait);
    OSRestoreInterrupts(level);
    // The join comes before the free because the thread runs on this stack until it returns.
    OSJoinThread(&m_thread, nullptr);
    SND::FreeHook(m_pStack);
    m_pStack = nullptr;
    m_bThreadExists = false;
}

// The thread stops first, so that nothing else takes from the queue or loads a bank while the
// lists are emptied.
void CSndBankMgr::Term()
{
    StopThread();
    // Commands never run are dropped with their nodes and arrays.
    while (m_pHead) {
        SndBankCommand* next = m_pHead->next;
        if (m_pHead->count != 1)
            sndBankFree(m_pHead->ids);
        sndBankFree(m_pHead);
        m_pHead = next;
    }
    m_pTail = nullptr;
    ClearPreparedEvents();
    UnPrepareAllBank();
    // Every listed bank goes, without callbacks.
    for (;;) {
        // Each pass takes one slot and starts again from the first bucket. That is enough because
        // the slot found is unlisted before the lock is dropped.
        OSLockMutex(&m_bankListLock);
        CSndUsageSlot* slot = nullptr;
        for (uint32_t b = 0; b < kBankBuckets && !slot; ++b)
            slot = m_banks[b];
        if (slot) {
            UnlistSlot(slot);
            // With the preparations at zero, Release sees no reason to keep the slot and frees it.
            __atomic_store_n(&slot->prepareCount, 0, __ATOMIC_RELEASE);
        }
        OSUnlockMutex(&m_bankListLock);
        if (!slot)
            break;
        ReleaseBankItems(slot);
        if (slot->flags & kSndSlotLoadedAsBank) {
            // Whatever references are left, setting the count to 1 makes the next Release the last
            // one.
            __atomic_store_n(&slot->refCount, 1, __ATOMIC_RELEASE);
            slot->Release(true);
        } else {
            FreeSlot(slot);
        }
    }
    // The media tables go after the banks, since each Release above still calls UnloadMedia.
    TermMedia();
    for (SNameNode*& head : m_names) {
        while (head) {
            SNameNode* next = head->next;
            sndBankFree(head->name);
            sndBankFree(head);
            head = next;
        }
    }
    // Records of callbacks that did not run are dropped here with the whole array.
    sndBankFree(m_cookies);
    m_cookies = nullptr;
    m_cookieCount = m_cookieCapacity = 0;
    m_reader.Term();
}

// ---- queue ------------------------------------------------------------------

SNDRESULT CSndBankMgr::QueueBankCommand(const SndBankCommand& command)
{
    // Without the thread nothing would take the command from the queue, so it is refused at once.
    if (!m_bThreadExists)
        return SND_Fail;
    // The cookie is registered before the command is queued. The thread could otherwise finish the
    // command first, and DoCallback would find no record and skip the callback.
    if (command.callback && AddCookie(command.cookie) != SND_Success)
        return SND_InsufficientMemory;
    SndBankCommand* node = static_cast<SndBankCommand*>(sndBankAlloc(sizeof(SndBankCommand)));
    if (!node) {
        // The registration is taken back, as no command will use it up.
        if (command.callback)
            RemoveOneCookie(command.cookie);
        return SND_Fail;
    }
    *node = command;
    // The queue owns a copy of the caller's command, and any link the copy brought along must not
    // lead into the list.
    node->next = nullptr;
    // Interrupts are off while the node is appended, which keeps the head, the tail and the
    // thread's check-then-sleep consistent.
    BOOL level = OSDisableInterrupts();
    if (m_pTail)
        m_pTail->next = node;
    else
        m_pHead = node;
    m_pTail = node;
    OSWakeupThread(&m_queueWait);
    OSRestoreInterrupts(level);
    return SND_Success;
}

// Takes commands one at a time in the order they were queued. It sleeps while the queue is empty
// and returns once m_bStop is set.
void* CSndBankMgr::BankThreadFunc(void* argument)
{
    CSndBankMgr* self = static_cast<CSndBankMgr*>(argument);
    for (;;) {
        BOOL level = OSDisableInterrupts();
        // The condition is checked again after each wakeup, since StopThread and QueueBankCommand
        // wake the same queue.
        while (!self->m_pHead && !self->m_bStop)
            OSSleepThread(&self->m_queueWait);
        // Stop is tested before a command is taken, so it wins over commands that are still
        // waiting.
        if (self->m_bStop) {
            OSRestoreInterrupts(level);
            return nullptr;
        }
        SndBankCommand* node = self->m_pHead;
        self->m_pHead = node->next;
        // When the last node leaves, the tail must be cleared too, or the next append would write
        // through a freed node.
        if (!self->m_pHead)
            self->m_pTail = nullptr;
        OSRestoreInterrupts(level);
        // The command is copied to the stack and its node freed before the work begins. An ID
        // array it points to lives on until ExecuteCommand frees it.
        SndBankCommand command = *node;
        sndBankFree(node);
        self->ExecuteCommand(command);
    }
}

// Runs one command on the bank thread. The work stands as an argument of DoCallback, so it is
// finished before the callback can be reached.
void CSndBankMgr::ExecuteCommand(const SndBankCommand& c)
{
    switch (c.command) {
    case eSndBankCommand_Load:
        DoCallback(c.callback, c.bankID, LoadBankPre(c), c.poolID, c.cookie);
        break;
    case eSndBankCommand_Unload:
        // The callback comes from the bank's last release, or at once.
        UnloadBankPre(c);
        break;
    case eSndBankCommand_PrepareEvents:
        // A single ID is reported back to the callback; for several, the callback gets 0.
        DoCallback(c.callback, c.count == 1 ? c.id : 0, PrepareEvents(c), kSndInvalidPoolId, c.cookie);
        break;
    case eSndBankCommand_UnprepareEvents:
        DoCallback(c.callback, c.count == 1 ? c.id : 0, UnprepareEvents(c), kSndInvalidPoolId, c.cookie);
        break;
    case eSndBankCommand_PrepareGameSync:
        DoCallback(c.callback, 0, PrepareGameSync(c), kSndInvalidPoolId, c.cookie);
        break;
    case eSndBankCommand_UnprepareAllEvents:
        ClearPreparedEvents();
        DoCallback(c.callback, 0, SND_Success, kSndInvalidPoolId, c.cookie);
        break;
    case eSndBankCommand_PrepareBank: {
        // Mode 1 prepares media and structure; any other mode prepares the structure alone.
        uint32_t mode = c.mode == 1 ? eSndLoadMode_MediaAndStructure : eSndLoadMode_Structure;
        DoCallback(c.callback, c.bankID, PrepareBankInternal(c, c.bankID, mode, true), kSndInvalidPoolId, c.cookie);
        break;
    }
    case eSndBankCommand_UnprepareBank:
        DoCallback(c.callback, c.bankID, UnprepareBank(c.bankID, false), kSndInvalidPoolId, c.cookie);
        break;
    case eSndBankCommand_ClearBanks:
        DoCallback(c.callback, 0, ClearBanksInternal(), kSndInvalidPoolId, c.cookie);
        break;
    // Here bankID is the key of a media node. Success means the node was freed: a node going from
    // 1 reference to 0 reports SND_Success, one going from 2 to 1 stays and reports SND_Fail.
    case eSndBankCommand_ReleaseMedia: {
        OSLockMutex(&m_mediaLock);
        SNDRESULT result = SND_Fail;
        if (SMediaNode* node = FindMedia(c.bankID)) {
            if (--node->refCount <= 0) {
                // The node leaves the table before it is freed, so a lookup cannot meet it
                // afterwards.
                RemoveMedia(node);
                FreeMediaNode(node);
                result = SND_Success;
            }
        }
        OSUnlockMutex(&m_mediaLock);
        DoCallback(c.callback, c.bankID, result, kSndInvalidPoolId, c.cookie);
        break;
    }
    case 9:
    case 11:
        break;
    default:
        // Unknown commands are dropped.
        if (c.callback)
            RemoveOneCookie(c.cookie);
        break;
    }
    // The ID arrays of the event and game-sync commands go with them.
    if (c.command >= eSndBankCommand_PrepareEvents && c.command <= eSndBankCommand_PrepareGameSync && c.count != 1)
        sndBankFree(c.ids);
}

// ---- bank list and names ----------------------------------------------------

CSndUsageSlot* CSndBankMgr::FindSlot(uint32_t bankID)
{
    // The caller holds m_bankListLock; the chain may change under it otherwise. The result is null
    // when no slot in the bucket has this key.
    CSndUsageSlot* slot = m_banks[bankID % kBankBuckets];
    while (slot && slot->key != bankID)
        slot = slot->next;
    return slot;
}

// Puts the slot at the front of its bucket. It does not look for a duplicate key, so callers check
// with FindSlot first and hold m_bankListLock.
void CSndBankMgr::ListSlot(CSndUsageSlot* slot)
{
    CSndUsageSlot*& head = m_banks[slot->key % kBankBuckets];
    slot->next = head;
    head = slot;
    ++m_bankCount;
}

bool CSndBankMgr::UnlistSlot(CSndUsageSlot* slot)
{
    // Walking the links rather than the slots lets the first slot of a bucket be removed in the
    // same way as a later one.
    for (CSndUsageSlot** link = &m_banks[slot->key % kBankBuckets]; *link; link = &(*link)->next) {
        if (*link == slot) {
            *link = slot->next;
            slot->next = nullptr;
            --m_bankCount;
            return true;
        }
    }
    // A slot that is not listed is no error: Release and Term count on being able to ask twice.
    return false;
}

// Gives back the media data, then the pool if the bank made it. The fields are reset, so a second
// call does nothing.
void CSndBankMgr::FreeSlotData(CSndUsageSlot* slot)
{
    // In-memory banks keep their data in the caller's block: nothing to free.
    if (slot->ownsData && slot->data) {
        void* block = const_cast<uint8_t*>(slot->data);
        // This mirrors ProcessDataChunk: a block from GetBlock goes back with ReleaseBlock, one
        // from Malign with Falign.
        if (SND::MemoryMgr::GetPoolAttributes(slot->poolID) & SndMemAttr_FixedSizeBlocks)
            SND::MemoryMgr::ReleaseBlock(slot->poolID, block);
        else
            SND::MemoryMgr::Falign(slot->poolID, block);
    }
    slot->data = nullptr;
    slot->dataSize = 0;
    slot->ownsData = false;
    // The pool goes after its block. A pool named by the caller is left alone.
    if (slot->ownsPool && slot->poolID != kSndInvalidPoolId) {
        SND::MemoryMgr::DestroyPool(slot->poolID);
        slot->poolID = kSndInvalidPoolId;
        slot->ownsPool = false;
    }
}

void CSndBankMgr::FreeSlot(CSndUsageSlot* slot)
{
    // An index that the slot does not own may lie in the caller's in-memory bank and must not be
    // freed here.
    if (slot->flags & kSndSlotOwnsIndex)
        sndBankFree(const_cast<uint8_t*>(slot->index));
    sndBankFree(slot->itemsBegin);
    sndBankFree(slot);
}

// Remembers the file name for a bank ID, for LoadBank to open later. The first name recorded for
// an ID stays. If memory runs out, nothing is recorded and LoadBank opens the file by ID instead.
void CSndBankMgr::UpdateBankName(uint32_t bankID, const char* stem)
{
    size_t length = strlen(stem);
    OSLockMutex(&m_bankListLock);
    SNameNode*& head = m_names[bankID % kBankBuckets];
    SNameNode* node = head;
    while (node && node->bankID != bankID)
        node = node->next;
    if (!node && length < 0x10000) {
        // The 5 extra bytes are ".bnk" and its terminator: the stem "Init" takes 4 + 5 = 9 bytes.
        char* name = static_cast<char*>(sndBankAlloc(uint32_t(length + 5)));
        node = name ? static_cast<SNameNode*>(sndBankAlloc(sizeof(SNameNode))) : nullptr;
        if (node) {
            memcpy(name, stem, length);
            memcpy(name + length, ".bnk", 5);
            node->bankID = bankID;
            node->name = name;
            node->next = head;
            head = node;
        } else {
            // Reached when either allocation failed; name may be null or a block without a node to
            // own it.
            sndBankFree(name);
        }
    }
    OSUnlockMutex(&m_bankListLock);
}

// The pointer stays in use after the lock is dropped. It belongs to the name table, which Term
// frees.
const char* CSndBankMgr::GetBankFileName(uint32_t bankID)
{
    OSLockMutex(&m_bankListLock);
    SNameNode* node = m_names[bankID % kBankBuckets];
    while (node && node->bankID != bankID)
        node = node->next;
    OSUnlockMutex(&m_bankListLock);
    return node ? node->name : nullptr;
}

uint32_t CSndBankMgr::GetBankIDFromInMemorySpace(const void* data, uint32_t size)
{
    // 24 bytes are the 8 of the chunk's tag and size plus the kHeaderBytes of its fields. The ID
    // is the second field, at 8 + 4 = 12, after the version. The tag itself is not checked here.
    if (!data || size < 24)
        return 0;
    return readBE32(static_cast<const uint8_t*>(data) + 12);
}

// A bank that is merely prepared is listed but not loaded, and answers false.
bool CSndBankMgr::IsLoaded(uint32_t bankID)
{
    OSLockMutex(&m_bankListLock);
    CSndUsageSlot* slot = FindSlot(bankID);
    bool loaded = slot && (slot->flags & kSndSlotLoadedAsBank);
    OSUnlockMutex(&m_bankListLock);
    return loaded;
}

uint32_t CSndBankMgr::GetLoadedCount()
{
    uint32_t n = 0;
    OSLockMutex(&m_bankListLock);
    for (CSndUsageSlot* slot : m_banks)
        for (; slot; slot = slot->next)
            n += (slot->flags & kSndSlotLoadedAsBank) ? 1 : 0;
    OSUnlockMutex(&m_bankListLock);
    return n;
}

// Prepared banks count here too, so the result can be larger than GetLoadedCount's.
uint32_t CSndBankMgr::GetListedCount()
{
    OSLockMutex(&m_bankListLock);
    uint32_t n = m_bankCount;
    OSUnlockMutex(&m_bankListLock);
    return n;
}

// ---- loading ----------------------------------------------------------------

SNDRESULT CSndBankMgr::LoadBankPre(const SndBankCommand& c)
{
    OSLockMutex(&m_bankListLock);
    CSndUsageSlot* slot = FindSlot(c.bankID);
    // A bank that preparations keep listed stays loaded until its unload's
    // last release on the audio thread: a load behind that unload waits for
    // the release instead of finding the bank about to go.
    auto stopping = [this] {
        // m_bStop is read with interrupts off, the same way StopThread writes it.
        BOOL level = OSDisableInterrupts();
        bool stop = m_bStop;
        OSRestoreInterrupts(level);
        return stop;
    };
    // The wait has to end on a stop as well: it runs on the bank thread, which StopThread joins,
    // and the audio thread may no longer make the release.
    while (slot && (slot->flags & kSndSlotBeingUnloaded) && !stopping()) {
        // Release needs this lock to clear the flag, so it is dropped for the sleep. The slot is
        // then looked up again, because that release may have freed it.
        OSUnlockMutex(&m_bankListLock);
        OSSleepTicks(OSMillisecondsToTicks(1));
        OSLockMutex(&m_bankListLock);
        slot = FindSlot(c.bankID);
    }
    if (slot && (slot->flags & kSndSlotBeingUnloaded)) {
        OSUnlockMutex(&m_bankListLock);
        return SND_Fail;  // the engine is stopping
    }
    if (slot && (slot->flags & kSndSlotLoadedAsBank)) {
        OSUnlockMutex(&m_bankListLock);
        return kAlreadyLoaded;
    }
    // A new slot belongs to this load alone and is listed after it succeeds, so other threads
    // cannot find a half-loaded bank.
    bool created = slot == nullptr;
    if (slot)
        slot->AddRef();  // a prepared bank, now also loaded
    OSUnlockMutex(&m_bankListLock);
    if (created) {
        if (!(slot = NewSlot(c.bankID, c.poolID)))
            return SND_Fail;
        slot->refCount = 1;
    } else if (slot->poolID == kSndInvalidPoolId) {
        // A pool that the slot already has is kept; the load's pool fills in where there is none.
        slot->poolID = c.poolID;
    }
    // Marks where this load's items begin. If preparations left 12 items and the load adds 30
    // before it fails, items 12 to 41 are released and the first 12 stay.
    const uint32_t itemsBefore = slot->itemCount;
    const bool hadIndex = slot->index != nullptr;
    SNDRESULT result = LoadBank(c, slot, eSndLoadMode_Bank);
    if (result == SND_Success) {
        OSLockMutex(&m_bankListLock);
        // The flag and the listing change under one lock, so a lookup does not see a listed bank
        // without its flag.
        slot->flags |= kSndSlotLoadedAsBank;
        if (created)
            ListSlot(slot);
        OSUnlockMutex(&m_bankListLock);
        return result;
    }
    // A failed load leaves nothing behind (a prepared bank keeps what its
    // preparations read).
    ReleaseBankItems(slot, itemsBefore);
    if (created) {
        OSLockMutex(&m_bankListLock);
        // The media go before the data they point into.
        UnloadMedia(slot);
        OSUnlockMutex(&m_bankListLock);
        FreeSlotData(slot);
        FreeSlot(slot);
    } else {
        // The media this load registered point into the data it drops, and
        // an index it read may lie in the caller's block.
        OSLockMutex(&m_bankListLock);
        UnloadMedia(slot);
        OSUnlockMutex(&m_bankListLock);
        FreeSlotData(slot);
        // An index that was there before this load belongs to the preparations and stays.
        if (!hadIndex && slot->index) {
            if (slot->flags & kSndSlotOwnsIndex)
                sndBankFree(const_cast<uint8_t*>(slot->index));
            slot->flags &= uint8_t(~kSndSlotOwnsIndex);
            slot->index = nullptr;
            slot->indexCount = 0;
        }
        // The reference is taken back directly. Release would treat a count of zero as the end of
        // the bank and run the whole unload path, callback included.
        __atomic_sub_fetch(&slot->refCount, 1, __ATOMIC_ACQ_REL);
    }
    return result;
}

// Reads the first chunk, which must be BKHD, and leaves the reader at the next one. A header of
// size 24 has 16 bytes read as fields and the other 8 skipped.
SNDRESULT CSndBankMgr::ProcessBankHeader()
{
    uint8_t header[8];
    uint32_t read = 0;
    m_reader.FillData(header, 8, read);
    if (read != 8 || readBE32(header) != kTagBKHD)
        return kMalformedChunk;
    uint32_t size = readBE32(header + 4);
    if (size < kHeaderBytes)
        return kMalformedChunk;  // the header fields would come from the next chunk
    uint8_t fields[kHeaderBytes];
    if (m_reader.FillDataEx(fields, kHeaderBytes) != SND_Success)
        return SND_BankReadError;
    // The version is checked before the remaining chunks are read, since their layout depends on
    // it.
    if (readBE32(fields) != kVersion)
        return SND_WrongBankVersion;
    m_bFeedbackInBank = readBE32(fields + 12) != 0;
    uint32_t skipped = 0;
    m_reader.Skip(size - kHeaderBytes, skipped);
    return skipped == size - kHeaderBytes ? SND_Success : SND_BankReadError;
}

CSndUsageSlot* CSndBankMgr::NewSlot(uint32_t bankID, SndMemPoolId poolID)
{
    CSndUsageSlot* slot = static_cast<CSndUsageSlot*>(sndBankAlloc(sizeof(CSndUsageSlot)));
    if (slot) {
        // Zeroing leaves the slot with no data, no items, no flags and no ownership, so the free
        // functions can take it at any stage of a load.
        memset(slot, 0, sizeof *slot);
        slot->key = slot->bankID = bankID;
        slot->poolID = poolID;
    }
    return slot;
}

// Opens the bank from the source that the mode and command call for, checks its header, then
// handles the chunks in file order until the end or the first error. What was read before an error
// stays in the slot, and the caller cleans it up.
SNDRESULT CSndBankMgr::LoadBank(const SndBankCommand& c, CSndUsageSlot* slot, uint32_t mode)
{
    m_reader.Reset();
    SNDRESULT result;
    if (mode == eSndLoadMode_Bank && c.source == eSndBankSource_Memory) {
        result = m_reader.SetFile(c.data, c.size);
    } else if (mode == eSndLoadMode_Bank && c.source == eSndBankSource_ID) {
        result = m_reader.SetFile(c.bankID, 0, 0, nullptr, true);
    } else {
        // Preparations come here whatever the command's source says, as do loads by name. Without
        // a recorded name the file is opened by its ID.
        const char* name = GetBankFileName(slot->bankID);
        result = name ? m_reader.SetFile(name, 0, nullptr) : m_reader.SetFile(slot->bankID, 0, 0, nullptr, true);
    }
    if (result != SND_Success)
        return result;
    result = ProcessBankHeader();
    while (result == SND_Success) {
        uint8_t header[8];
        uint32_t read = 0;
        m_reader.FillData(header, 8, read);
        if (read == 0)
            break;  // the bank is complete
        // A few bytes left over, too few for a tag and a size, mean the file was cut short.
        if (read != 8) {
            result = kMalformedChunk;
            break;
        }
        uint32_t size = readBE32(header + 4);
        switch (readBE32(header)) {
        case kTagDATA:
            // Structure mode passes over the media, a preparation with media hands the chunk to
            // PrepareMedia, and a full load keeps the body in the slot and registers its media.
            if (mode == eSndLoadMode_Structure) {
                result = SkipChunk(size);
            } else if (mode != eSndLoadMode_Bank) {
                result = PrepareMedia(slot, size);
            } else {
                result = ProcessDataChunk(slot, size);
                if (result == SND_Success)
                    result = LoadMedia(slot);
            }
            break;
        case kTagDIDX:
            result = mode == eSndLoadMode_Structure ? SkipChunk(size) : LoadMediaIndex(slot, size);
            break;
        case kTagHIRC:
            result = ProcessHircChunk(slot, size);
            break;
        case kTagSTID:
            result = ProcessStringMappingChunk(size);
            break;
        case kTagSTMG:
            result = ProcessGlobalSettingsChunk(size);
            break;
        case kTagENVS:
            result = ProcessEnvSettingsChunk(size);
            break;
        default:
            // A tag not known here is passed over by its size and does not fail the load.
            result = SkipChunk(size);
            break;
        }
    }
    // Chunk errors leave the loop and come through here too, so a file that was opened is closed.
    m_reader.CloseFile();
    return result;
}

SNDRESULT CSndBankMgr::SkipChunk(uint32_t size)
{
    uint32_t skipped = 0;
    m_reader.Skip(size, skipped);
    // Fewer bytes skipped than asked for means the chunk claims to run past the end of the bank.
    return skipped == size ? SND_Success : kMalformedChunk;
}

SNDRESULT CSndBankMgr::ProcessDataChunk(CSndUsageSlot* slot, uint32_t size)
{
    // A bank in memory keeps its media in the caller's block, in place.
    if (m_reader.IsInMemory()) {
        const uint8_t* body = m_reader.GetData(size);
        if (!body)
            return kMalformedChunk;
        // The first DATA chunk is the one kept. ownsData stays false, so FreeSlotData leaves the
        // caller's block alone.
        if (!slot->data) {
            slot->data = body;
            slot->dataSize = size;
        }
        return SND_Success;
    }
    if (slot->data || size == 0)
        return SkipChunk(size);  // a second DATA chunk adds nothing; an empty one holds nothing
    if (size > m_reader.LeftAtMost())
        return kMalformedChunk;  // runs past the file: no memory is taken for it
    // From a file the body is copied in one block: from a pool of the
    // bank's own when the caller gave none.
    if (slot->poolID == kSndInvalidPoolId) {
        // Rounds up to the next multiple of 32: 100 becomes 131 with the low five bits cleared,
        // which is 128.
        uint32_t blockSize = (size + kDataAlignment - 1) & ~(kDataAlignment - 1);
        // Near the top of the range the sum wraps: 0xFFFFFFF0 + 31 gives 15, which rounds down to
        // 0. The smaller result reveals it.
        if (blockSize < size)
            return SND_Fail;
        // The pool's size equals its block size, so it holds exactly the one block this bank
        // needs.
        slot->poolID = SND::MemoryMgr::CreatePool(nullptr, blockSize, blockSize,
                                                  SndMemAttr_FixedSizeBlocks | SndMemAttr_MEM2, kDataAlignment);
        if (slot->poolID == kSndInvalidPoolId)
            return SND_Fail;
        // Set after the pool exists, so FreeSlotData does not try to destroy one that was not
        // created.
        slot->ownsPool = true;
    } else if (SND::MemoryMgr::CheckPoolId(slot->poolID) != SND_Success) {
        return SND_InvalidPoolId;
    }
    // A block pool gives one block, which must hold the whole body.
    const bool blocks = SND::MemoryMgr::GetPoolAttributes(slot->poolID) & SndMemAttr_FixedSizeBlocks;
    if (blocks && SND::MemoryMgr::GetPoolBlockSize(slot->poolID) < size)
        return SND_Fail;
    void* block = blocks ? SND::MemoryMgr::GetBlock(slot->poolID)
                         : SND::MemoryMgr::Malign(slot->poolID, size, kDataAlignment);
    if (!block)
        return SND_Fail;
    // The slot takes the block before the read, so that after a short read the failure path of
    // LoadBankPre frees it through FreeSlotData.
    slot->data = static_cast<const uint8_t*>(block);
    slot->dataSize = size;
    slot->ownsData = true;
    uint32_t read = 0;
    m_reader.FillData(block, size, read, true);
    return read == size ? SND_Success : kMalformedChunk;
}

// ---- releasing --------------------------------------------------------------

void CSndBankMgr::AddLoadedItem(CSndUsageSlot* bank, CSndIndexable* item)
{
    // The list does not grow here: an item beyond itemCapacity is left out and gets no reference,
    // which keeps references and entries matched.
    if (bank && item && bank->itemCount < bank->itemCapacity) {
        item->AddRef();
        bank->itemsBegin[bank->itemCount++] = item;
    }
}

// Releases the items from first onwards and leaves the earlier ones. With first at 0 the array
// goes too, and a later call returns at once.
void CSndBankMgr::ReleaseBankItems(CSndUsageSlot* slot, uint32_t first)
{
    if (!slot->itemsBegin)
        return;
    OSLockMutex(&g_csMain);
    for (uint32_t i = first; i < slot->itemCount; ++i) {
        // The main lock is opened briefly after each kReleaseBatch items, so that a large bank
        // does not keep other threads out for the whole loop. The test i > first avoids doing so
        // before any item is released.
        if (i > first && (i - first) % kReleaseBatch == 0) {
            OSUnlockMutex(&g_csMain);
            OSLockMutex(&g_csMain);
        }
        slot->itemsBegin[i]->Release();
    }
    OSUnlockMutex(&g_csMain);
    slot->itemCount = first;
    if (first == 0) {
        sndBankFree(slot->itemsBegin);
        slot->itemsBegin = nullptr;
        slot->itemCapacity = 0;
    }
}

namespace {

// Hands a bank's last release to the audio thread, which runs it once the
// voices of the frame are done with the bank's media.
void postKillBank(CSndUsageSlot* slot)
{
    SndQueuedMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.type = SndQueuedMsgType_KillBank;
    // The message carries just the pointer, so the slot must stay alive until the message is
    // handled.
    msg.body.killBank.slot = slot;
    CSndAudioMgr* audio = SND::SoundEngine::g_pAudioMgr;
    // With no audio manager or no room in its queue, the release happens here at once, so the
    // unload still completes and its callback still comes.
    if (!audio || audio->Enqueue(msg, SndQueuedMsg::Sizeof_KillBank()) != SND_Success) {
        slot->Release(false);
        return;
    }
    SND::SoundEngine::RenderAudio();
}

}  // namespace

// Starts the unload of a loaded bank, which ends in Release, possibly on another thread. The held
// argument must match what the caller did with the list: true when the slot stays listed for its
// preparations.
void CSndBankMgr::BeginUnload(CSndUsageSlot* slot, bool held, SndBankCallbackFunc callback, void* cookie)
{
    // Music played from the bank's nodes ends with it.
    if (gSndMusicSystems.stopBank) {
        // The music nodes are stopped while the bank's items still exist, since ReleaseBankItems
        // may drop them right after.
        OSLockMutex(&g_csMain);
        gSndMusicSystems.stopBank(slot);
        OSUnlockMutex(&g_csMain);
    }
    // Objects that preparations hold stay until the last preparation goes.
    if (!held)
        ReleaseBankItems(slot);
    // Release takes the callback and cookie from the slot, so they are stored before the message
    // is posted.
    slot->callback = callback;
    slot->cookie = cookie;
    OSLockMutex(&m_bankListLock);
    // Set before the post as well: set afterwards, the flag could land on a slot that is already
    // released. Nothing here may touch the slot once postKillBank has run.
    slot->flags |= kSndSlotBeingUnloaded;
    OSUnlockMutex(&m_bankListLock);
    postKillBank(slot);
}

SNDRESULT CSndBankMgr::UnloadBankPre(const SndBankCommand& c)
{
    OSLockMutex(&m_bankListLock);
    CSndUsageSlot* slot = FindSlot(c.bankID);
    bool loaded = slot && (slot->flags & kSndSlotLoadedAsBank);
    // A bank that preparations hold stays listed for them.
    bool held = loaded && __atomic_load_n(&slot->prepareCount, __ATOMIC_ACQUIRE) > 0;
    // Unlisting at once lets a load queued behind this unload make a new slot for the same ID
    // while the old one winds down.
    if (loaded && !held)
        UnlistSlot(slot);
    OSUnlockMutex(&m_bankListLock);
    if (!loaded) {
        // Unloading a bank that is not loaded counts as success, and no later release will report
        // it, so the callback runs now.
        DoCallback(c.callback, c.bankID, SND_Success, c.poolID, c.cookie);
        return SND_Success;
    }
    BeginUnload(slot, held, c.callback, c.cookie);
    return SND_Success;
}

SNDRESULT CSndBankMgr::ClearBanksInternal()
{
    // The loaded banks leave the list together (those that preparations
    // hold stay listed), then go one by one, last first, each waited for
    // until its last release.
    OSLockMutex(&m_bankListLock);
    uint32_t count = 0;
    for (CSndUsageSlot* slot : m_banks)
        for (; slot; slot = slot->next)
            count += (slot->flags & kSndSlotLoadedAsBank) ? 1 : 0;
    // With no bank loaded nothing is allocated, and the null arrays are not taken for a shortage
    // of memory below.
    CSndUsageSlot** slots = count ? static_cast<CSndUsageSlot**>(sndBankAlloc(count * sizeof(CSndUsageSlot*))) : nullptr;
    bool* held = count ? static_cast<bool*>(sndBankAlloc(count)) : nullptr;
    uint32_t n = 0;
    if (slots && held) {
        for (uint32_t b = 0; b < kBankBuckets; ++b) {
            CSndUsageSlot** link = &m_banks[b];
            while (*link) {
                CSndUsageSlot* slot = *link;
                if (!(slot->flags & kSndSlotLoadedAsBank)) {
                    link = &slot->next;
                    continue;
                }
                // The answer is stored because the preparation count may change once the lock is
                // dropped, while BeginUnload must know what was decided about the list here.
                held[n] = __atomic_load_n(&slot->prepareCount, __ATOMIC_ACQUIRE) > 0;
                slots[n++] = slot;
                if (held[n - 1]) {
                    link = &slot->next;
                } else {
                    *link = slot->next;
                    // The link stays where it is after a removal, as it already points to the next
                    // slot.
                    --m_bankCount;
                }
            }
        }
    }
    OSUnlockMutex(&m_bankListLock);
    // Without both arrays the loop above did not run, so the banks are all still listed and
    // loaded.
    if (count && (!slots || !held)) {
        sndBankFree(slots);
        sndBankFree(held);
        return SND_InsufficientMemory;
    }
    while (n > 0) {
        --n;
        SND::SoundEngine::SndSyncLoader waiter;
        // The waiter lives on this stack and its address serves as the cookie, so it must outlast
        // the callback; waiting below ensures that.
        waiter.Init();
        SNDRESULT registered = AddCookie(&waiter);
        // If the cookie could not be registered, DoCallback would not call back and a wait would
        // not end. The bank is then unloaded with no callback and no wait.
        BeginUnload(slots[n], held[n], registered == SND_Success ? SND::SoundEngine::DefaultBankCallbackFunc : nullptr,
                    &waiter);
        if (registered == SND_Success)
            waiter.Wait(SND_Success);
    }
    sndBankFree(slots);
    sndBankFree(held);
    return SND_Success;
}

// ---- callbacks --------------------------------------------------------------

SNDRESULT CSndBankMgr::AddCookie(void* cookie)
{
    OSLockMutex(&m_callbackLock);
    for (uint32_t i = 0; i < m_cookieCount; ++i) {
        if (m_cookies[i].cookie == cookie) {
            ++m_cookies[i].pending;
            OSUnlockMutex(&m_callbackLock);
            return SND_Success;
        }
    }
    if (m_cookieCount == m_cookieCapacity) {
        uint32_t capacity = m_cookieCapacity + kCookieGrowth;
        SCookie* grown = static_cast<SCookie*>(sndBankAlloc(capacity * sizeof(SCookie)));
        if (!grown) {
            OSUnlockMutex(&m_callbackLock);
            return SND_InsufficientMemory;
        }
        // The first growth has no old array to copy from.
        if (m_cookieCount)
            memcpy(grown, m_cookies, m_cookieCount * sizeof(SCookie));
        sndBankFree(m_cookies);
        m_cookies = grown;
        m_cookieCapacity = capacity;
    }
    m_cookies[m_cookieCount++] = {cookie, 1, 0};
    OSUnlockMutex(&m_callbackLock);
    return SND_Success;
}

// Takes back one registration without calling anything, for a command that will not report. An
// unknown cookie changes nothing.
void CSndBankMgr::RemoveOneCookie(void* cookie)
{
    OSLockMutex(&m_callbackLock);
    for (uint32_t i = 0; i < m_cookieCount; ++i) {
        if (m_cookies[i].cookie != cookie)
            continue;
        if (m_cookies[i].pending > 1) {
            --m_cookies[i].pending;
        } else {
            // Closes the gap and keeps the order: with 4 records and i at 1, the 2 behind it move
            // down.
            memmove(&m_cookies[i], &m_cookies[i + 1], (m_cookieCount - i - 1) * sizeof(SCookie));
            --m_cookieCount;
        }
        break;
    }
    OSUnlockMutex(&m_callbackLock);
}

// Uses up one pending registration of the cookie and calls back unless it was cancelled. A cookie
// with no record gets no call.
void CSndBankMgr::DoCallback(SndBankCallbackFunc callback, uint32_t id, SNDRESULT result, SndMemPoolId pool,
                             void* cookie)
{
    // Commands without a callback registered no cookie, so there is no record to use up.
    if (!callback)
        return;
    OSLockMutex(&m_callbackLock);
    bool call = false;
    for (uint32_t i = 0; i < m_cookieCount; ++i) {
        SCookie& record = m_cookies[i];
        if (record.cookie != cookie)
            continue;
        // A cancellation swallows one callback: with pending 3 and cancelled 1, this call is
        // skipped and leaves 2 and 0, so the next one goes through.
        call = record.cancelled == 0;
        if (record.pending > 1) {
            --record.pending;
            if (record.cancelled)
                --record.cancelled;
        } else {
            // The record goes before the callback runs, and the reference to it is stale from here
            // on. That is why the decision was copied into call.
            memmove(&m_cookies[i], &m_cookies[i + 1], (m_cookieCount - i - 1) * sizeof(SCookie));
            --m_cookieCount;
        }
        break;
    }
    // The callback runs under m_callbackLock, so another thread that needs the cookie list waits
    // until it returns. The callback itself may queue a new command, because an OS mutex can be
    // locked again by its owner.
    if (call)
        callback(id, result, pool, cookie);
    OSUnlockMutex(&m_callbackLock);
}
