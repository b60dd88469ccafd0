// CSndBankMgr: the bank thread, its command queue, the loaded banks
// (CSndUsageSlot), the media table and the bank name map.
//
// Bank commands run one at a time on the bank thread, in posting order;
// each ends with its callback (bank ID, result, pool ID, cookie) on that
// thread, except an unload, whose callback comes from the bank's last
// release (the audio thread, once no voice plays its media). A bank's
// objects are created under g_csMain one at a time and released under it in
// batches of 255, so the audio thread is never kept out for a whole bank.
//
// Locks, in the order they may be taken: the bank list lock, then the media
// lock. The queue is changed with interrupts disabled.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_bank_reader.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_hirc.h"

class CSndEvent;

// The engine's default pool (the bank manager's and the sound objects'
// memory); null while the engine is not up.
void* sndBankAlloc(uint32_t size);
void sndBankFree(void* block);

enum ESndBankCommand : uint32_t {
    eSndBankCommand_Load = 0,
    eSndBankCommand_Unload = 1,
    eSndBankCommand_PrepareEvents = 2,
    eSndBankCommand_UnprepareEvents = 3,
    eSndBankCommand_PrepareGameSync = 4,
    eSndBankCommand_UnprepareAllEvents = 5,
    eSndBankCommand_PrepareBank = 6,
    eSndBankCommand_UnprepareBank = 7,
    eSndBankCommand_ClearBanks = 8,
    eSndBankCommand_ReleaseMedia = 10,
};

enum ESndBankSource : uint32_t {
    eSndBankSource_Name = 0,
    eSndBankSource_Memory = 1,
    eSndBankSource_ID = 2,
};

// How LoadBank reads a bank: loaded as a bank, or prepared (media and
// structure, structure only, or media only).
enum ESndLoadMode : uint32_t {
    eSndLoadMode_Bank = 0,
    eSndLoadMode_MediaAndStructure = 1,
    eSndLoadMode_Structure = 2,
    eSndLoadMode_Media = 3,
};

struct SndBankCommand {
    uint32_t command;
    SndBankCallbackFunc callback;
    void* cookie;
    uint32_t source;      // load: ESndBankSource
    uint32_t bankID;      // load, unload, prepare bank; media ID for release media
    SndMemPoolId poolID;  // load: -1 makes the bank a pool of its own
    const void* data;     // load from memory
    uint32_t size;
    uint32_t mode;        // prepare bank: 1 media and structure, else structure only
    // Prepare and unprepare events: count event IDs, the one in id when
    // count is 1, else the array ids. Prepare game syncs: count values of
    // the group, likewise. An array is the bank manager's block
    // (sndBankAlloc), freed by the bank thread after the command.
    uint32_t count;
    uint32_t id;
    uint32_t* ids;
    uint32_t groupType;  // game syncs: SndGroupType
    uint32_t groupID;
    bool prepare;        // game syncs: prepare, else unprepare
    SndBankCommand* next;
};

// Slot flags.
enum : uint8_t {
    kSndSlotLoadedAsBank = 0x80,
    kSndSlotOwnsIndex = 0x40,
    kSndSlotMediaPrepared = 0x20,
    kSndSlotBeingUnloaded = 0x10,
};

// One loaded or prepared bank. Its counts and flags change under the bank
// list lock; the reference count also by atomic add.
class CSndUsageSlot {
public:
    uint32_t key;  // bank ID (bank list)
    CSndUsageSlot* next;
    uint32_t bankID;
    const uint8_t* data;  // the DATA body: the bank's copy or the caller's memory
    uint32_t dataSize;
    SndMemPoolId poolID;
    bool ownsPool;
    bool ownsData;  // data is the bank's copy, from poolID
    uint32_t loadedMediaCount;    // DIDX entries handled by the media load
    uint32_t preparedMediaCount;  // DIDX entries handled by the media preparation
    uint32_t indexCount;          // DIDX entries
    const uint8_t* index;       // DIDX entries (12 bytes each, big-endian)
    SndBankCallbackFunc callback;  // for the unload
    void* cookie;
    CSndIndexable** itemsBegin;  // objects the bank holds a reference on
    uint32_t itemCount;
    uint32_t itemCapacity;
    volatile int32_t refCount;
    volatile int32_t prepareCount;
    uint8_t flags;
    int32_t prepareBankCount;

    void AddRef();
    // Drops a reference; the last one frees the bank's data and media and
    // calls the unload callback unless skipped.
    void Release(bool skipCallback);
    // Drops one preparation (every one with all); the last one unprepares
    // the media and frees a slot not loaded as a bank.
    void ReleasePrepare(bool all);
};

class CSndBankMgr {
public:
    static const uint32_t kVersion = 56;
    static const uint32_t kBankBuckets = 31;
    static const uint32_t kMediaBuckets = 193;
    static const uint32_t kReleaseBatch = 255;

    SNDRESULT Init(int32_t priority, uint32_t stackSize);
    void StopThread();
    void Term();

    // Copies the command into the queue; 2 when it cannot be queued, 52
    // when its cookie cannot be registered.
    SNDRESULT QueueBankCommand(const SndBankCommand& command);
    // Stores stem + ".bnk" under the ID unless the ID has a name already.
    void UpdateBankName(uint32_t bankID, const char* stem);
    // The bank's file name, or null. Bank thread.
    const char* GetBankFileName(uint32_t bankID);
    // The u32 at offset 12 of a bank in memory (its ID), 0 below 24 bytes.
    static uint32_t GetBankIDFromInMemorySpace(const void* data, uint32_t size);
    bool IsLoaded(uint32_t bankID);
    uint32_t GetLoadedCount();
    // Listed slots (loaded or prepared).
    uint32_t GetListedCount();

    // The source record of a sound-object body (body at the record; both
    // advance past it); 1, 2 for a plug-in or stream type it does not know,
    // 7 when the record runs past the body.
    static SNDRESULT LoadSource(const uint8_t*& body, uint32_t& remaining, SndBankSourceData& source);
    // Appends an object made by the external bank handler to the bank's
    // loaded items (while there is room).
    void AddLoadedItem(CSndUsageSlot* bank, CSndIndexable* item);
    // The feedback flag of the bank being read.
    bool FeedbackInBank() const { return m_bFeedbackInBank; }
    // The master bus was destroyed: the next bus read becomes it.
    void ClearMasterBusLoaded() { m_bMasterBusLoaded = false; }
    // The master bus went: state groups without members go too, under the
    // main lock.
    void SignalLastBankUnloaded();

    // One source's media for a prepared event, and giving them back. Bank
    // thread.
    SNDRESULT LoadSingleMedia(const SndBankSourceData& source);
    void ReleaseSingleMedia(uint32_t mediaID);

    // Media table. GetMedia answers the media and, when they lie in a bank,
    // that bank with a reference taken; null and 0 when none is loaded.
    const uint8_t* GetMedia(uint32_t mediaID, uint32_t& size, CSndUsageSlot*& bank);
    void ReleaseMedia(uint32_t mediaID);
    uint32_t GetMediaCount();

    // The reader, at the body of the item given to the external handler.
    CSndBankReader& Reader() { return m_reader; }
    // Bank thread: the chunk readers (snd_bank_chunks.cpp).
    SNDRESULT ProcessHircChunk(CSndUsageSlot* slot, uint32_t size);
    SNDRESULT ProcessStringMappingChunk(uint32_t size);
    SNDRESULT ProcessGlobalSettingsChunk(uint32_t size);
    SNDRESULT ProcessEnvSettingsChunk(uint32_t size);

private:
    friend class CSndUsageSlot;
    struct SMediaRecord {
        CSndUsageSlot* bank;
        const uint8_t* data;
        uint32_t size;
    };
    struct SMediaNode {
        SMediaNode* next;
        uint32_t mediaID;
        uint8_t* ownData;  // a copy of its own (prepared media), or null
        uint32_t ownSize;
        SMediaRecord* records;
        uint32_t recordCount;
        int32_t refCount;
    };
    struct SNameNode {
        SNameNode* next;
        uint32_t bankID;
        char* name;
    };
    struct SCookie {
        void* cookie;
        uint32_t pending;
        uint32_t cancelled;
    };

    static void* BankThreadFunc(void* argument);
    void ExecuteCommand(const SndBankCommand& command);
    SNDRESULT LoadBankPre(const SndBankCommand& command);
    SNDRESULT LoadBank(const SndBankCommand& command, CSndUsageSlot* slot, uint32_t mode);
    // A slot for the bank, not listed; null when memory runs out.
    CSndUsageSlot* NewSlot(uint32_t bankID, SndMemPoolId poolID);
    SNDRESULT ProcessBankHeader();
    SNDRESULT ProcessDataChunk(CSndUsageSlot* slot, uint32_t size);
    // Skips a chunk body; 7 when the bank ends first.
    SNDRESULT SkipChunk(uint32_t size);
    SNDRESULT UnloadBankPre(const SndBankCommand& command);
    // Hands a loaded bank to its last release (the audio thread) with the
    // callback for it; held: preparations keep its objects.
    void BeginUnload(CSndUsageSlot* slot, bool held, SndBankCallbackFunc callback, void* cookie);
    SNDRESULT ClearBanksInternal();
    SNDRESULT ReadItem(CSndUsageSlot* slot, uint8_t type, const uint8_t* body, uint32_t size);
    SNDRESULT ReadAction(const uint8_t* body, uint32_t size, CSndIndexable*& item);
    SNDRESULT ReadExternalItem(CSndUsageSlot* slot, const SndBank::SNDBKSubHircSection& section);
    SNDRESULT ReadEvent(const uint8_t* body, uint32_t size, CSndIndexable*& item);
    // Releases the bank's objects from the first'th on (the array goes with
    // them all).
    void ReleaseBankItems(CSndUsageSlot* slot, uint32_t first = 0);
    // Frees the bank's copy of its DATA and the pool the slot made for it.
    void FreeSlotData(CSndUsageSlot* slot);
    void FreeSlot(CSndUsageSlot* slot);

    // Preparation (snd_bank_prepare.cpp).
    SNDRESULT PrepareBankInternal(const SndBankCommand& command, uint32_t bankID, uint32_t mode, bool isPrepareBank);
    // Gives back one prepare-bank request of the bank (with all, every
    // preparation of it); 1.
    SNDRESULT UnprepareBank(uint32_t bankID, bool all);
    SNDRESULT PrepareEvents(const SndBankCommand& command);
    SNDRESULT PrepareEvent(const SndBankCommand& command, uint32_t eventID);
    SNDRESULT UnprepareEvents(const SndBankCommand& command);
    void UnprepareEvent(CSndEvent* event, bool all);
    // Gives back the first count play actions of the event: the target's
    // media, then the bank they came with.
    void UnpreparePlays(CSndEvent* event, uint32_t count);
    void ClearPreparedEvents();
    SNDRESULT PrepareGameSync(const SndBankCommand& command);
    void UnPrepareAllBank();
    // Gives back one preparation of the bank (found by ID).
    void ReleasePreparedBank(uint32_t bankID);

    // Bank list (under m_bankListLock).
    CSndUsageSlot* FindSlot(uint32_t bankID);
    void ListSlot(CSndUsageSlot* slot);
    bool UnlistSlot(CSndUsageSlot* slot);

    // Media table (snd_bank_media.cpp).
    SNDRESULT LoadMediaIndex(CSndUsageSlot* slot, uint32_t chunkSize);
    SNDRESULT LoadMedia(CSndUsageSlot* slot);
    void UnloadMedia(CSndUsageSlot* slot);
    SNDRESULT PrepareMedia(CSndUsageSlot* slot, uint32_t chunkSize);
    void UnPrepareMedia(CSndUsageSlot* slot);
    // Under the media lock: the node with one more reference, made when
    // there is none; null when memory runs out.
    SMediaNode* TakeMediaNode(uint32_t mediaID);
    // Under the media lock: an own copy from a loaded bank that holds the
    // media; 2 when none does, 52 when memory runs out.
    SNDRESULT CopyFromLoadedBank(SMediaNode* node);
    // Reads size bytes at the reader into the node's own copy; 2 when short.
    SNDRESULT ReadOwnMedia(uint32_t mediaID, uint32_t size);
    // Takes one reference from the media; true when that freed them.
    bool DropMediaRef(uint32_t mediaID);
    uint8_t* AllocOwnMedia(uint32_t size);
    void FreeOwnMedia(uint8_t* data);
    SMediaNode* FindMedia(uint32_t mediaID);
    void RemoveMedia(SMediaNode* node);
    void FreeMediaNode(SMediaNode* node);
    void TermMedia();

    // Callbacks.
    SNDRESULT AddCookie(void* cookie);
    void RemoveOneCookie(void* cookie);
    void DoCallback(SndBankCallbackFunc callback, uint32_t id, SNDRESULT result, SndMemPoolId pool, void* cookie);

    CSndBankReader m_reader;
    OSThread m_thread = {};
    void* m_pStack = nullptr;
    bool m_bThreadExists = false;
    bool m_bStop = false;                 // interrupts disabled
    SndBankCommand* m_pHead = nullptr;    // interrupts disabled
    SndBankCommand* m_pTail = nullptr;
    OSThreadQueue m_queueWait;
    OSMutex m_mediaLock;
    bool m_bMasterBusLoaded = false;
    SndMemPoolId m_prepareMediaPool = kSndInvalidPoolId;  // own copies of prepared media
    SMediaNode* m_media[kMediaBuckets] = {};
    uint32_t m_mediaCount = 0;
    OSMutex m_bankListLock;
    CSndUsageSlot* m_banks[kBankBuckets] = {};
    uint32_t m_bankCount = 0;
    SNameNode* m_names[kBankBuckets] = {};
    bool m_bFeedbackInBank = false;
    OSMutex m_callbackLock;
    SCookie* m_cookies = nullptr;
    uint32_t m_cookieCount = 0;
    uint32_t m_cookieCapacity = 0;
};
