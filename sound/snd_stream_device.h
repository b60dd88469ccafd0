// The stream manager's inside: devices with their IO thread, scheduler and
// IO memory, the stream tasks they serve, and the memory views and transfer
// records that carry data between them. Only the stream manager's own files
// include this.
//
// Locking: the device lists, IO memory, views, transfer records and every
// stream's state are changed with interrupts disabled (one process-wide
// lock, held briefly). A client that waits for a transfer sleeps on the
// device's client queue, which gives the lock up while asleep. The hooks'
// Read and Write are called without it; their completion callbacks take it.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_std_stream.h"
#include "sound/snd_stream_mgr.h"

#include <new>

namespace SND {
namespace StreamMgr {

// Interrupts disabled for a scope.
struct SIntLock {
    BOOL level = OSDisableInterrupts();
    ~SIntLock() { OSRestoreInterrupts(level); }
    SIntLock() = default;
    SIntLock(const SIntLock&) = delete;
    SIntLock& operator=(const SIntLock&) = delete;
};

struct STransfer;
class CSndStmTask;
class CSndDeviceBase;

const uint32_t kUntagged = 0xFFFFFFFFu;

// One IO block: granularity bytes of the device's IO memory.
struct SndMemBlock {
    uint64_t uPosition;      // file position of its data
    uint8_t* pData;
    STransfer* pTransfer;    // the transfer filling it, or null
    uint32_t uAvailableSize; // valid data
    uint32_t uFileID;        // kUntagged, or the file whose data it keeps
    uint16_t uRefCount;
    SndMemBlock* pNextFree;
};

// The IO memory: one pool block cut into blocks of the granularity, handed
// out oldest-free first. A released untagged block is reused first; a
// tagged one goes to the tail so that its data stays as long as possible.
class CSndIOMemMgr {
public:
    SNDRESULT Init(const SndDeviceSettings& settings, SndMemPoolId descriptorPool);
    void Term();
    SndMemBlock* GetOldestFreeBlock();
    // The references left; at 0 the block is free again.
    uint16_t ReleaseBlock(SndMemBlock* block);
    void TagBlock(SndMemBlock* block, STransfer* transfer, uint32_t fileID, uint64_t position, uint32_t size);
    void UntagBlock(SndMemBlock* block);
    // The stream cache: a block of the file whose data (in flight or
    // arrived) holds position, with from there to its end a multiple of
    // alignment, at least minSize and at most size bytes; size becomes that
    // length and the block gains a reference. The offset of position in the
    // block, or -1 on a miss.
    int64_t GetCachedBlock(uint32_t fileID, uint64_t position, uint32_t minSize, uint32_t alignment, uint32_t& size,
                           SndMemBlock*& block);
    bool CacheOn() const { return cache; }

    uint32_t NumBlocks() const { return numBlocks; }
    uint32_t FreeCount() const { return freeCount; }
    uint32_t Budget() const { return budget; }

private:
    SndMemPoolId ioPool = kSndInvalidPoolId;
    SndMemPoolId descPool = kSndInvalidPoolId;
    uint8_t* base = nullptr;
    SndMemBlock* blocks = nullptr;
    SndMemBlock* freeHead = nullptr;
    SndMemBlock* freeTail = nullptr;
    uint32_t numBlocks = 0;
    uint32_t freeCount = 0;
    uint32_t budget = 0;
    bool cache = false;
};

enum EViewStatus : uint8_t {
    kViewPending = 0,
    kViewCompleted = 1,  // arrived while an earlier view of its stream is still in flight
    kViewCancelled = 2,
};

// One piece of data on its way to a stream: part of a standard request, or
// one IO block of an automatic stream.
struct SView {
    SView* pNext;          // the device's free list or a stream's queue
    SView* pNextWaiting;   // the next view waiting on the same transfer
    CSndStmTask* pOwner;
    SndMemBlock* pBlock;   // automatic streams
    uint8_t* pData;
    uint64_t uPosition;    // stream position of the data
    uint32_t uSize;        // bytes asked for
    uint32_t uOffset;      // standard streams: offset in the request
    STransfer* pTransfer;
    uint8_t status;
};

// One transfer handed to the hook.
struct STransfer {
    SndAsyncIOTransferInfo info;
    SView* pViews;     // waiting on it: the view that caused it first, then views of the stream cache
    CSndStmTask* pOwner;
    bool bSent;
    STransfer* pNext;  // free list
    bool bWrite;
    bool bCancelled;   // the hook's Cancel was called once
};

// Deferred-open data: the file is opened before the stream's first transfer.
struct SndDeferredOpenData {
    char* pszName;  // a private copy, or null when opened by file ID
    uint32_t fileID;
    SndFileSystemFlags flags;
    bool bHasFlags;
    SndOpenMode eOpenMode;
};

// A stream in a device's task list. The IO thread asks it for transfers
// and tells it when they end; the ends are taken in request order.
class CSndStmTask {
public:
    CSndStmTask(CSndDeviceBase* device, const SndFileDesc& desc, bool automatic);
    virtual ~CSndStmTask();

    // Everything below runs with interrupts disabled.
    // No transfer of the stream in flight and no client inside it.
    virtual bool CanBeDestroyed() const { return !pendingHead && !cancelledHead && waiters == 0; }
    // Marks the stream to be destroyed without waiting (device shutdown).
    virtual void MarkDestroyed() = 0;
    virtual void Kill() = 0;
    virtual void OnSetFileSize() {}
    // The next transfer's view, attached to a transfer record; null when
    // there is nothing to do or no IO block.
    virtual SView* PrepareTransfer() = 0;
    // Takes the data of a view that arrived in order (result success) or
    // gives the view back.
    virtual void AddMemView(SView* view, SNDRESULT result) = 0;
    virtual void UpdateTaskStatus(SNDRESULT result) = 0;
    virtual float EffectiveDeadline() const = 0;
    // Competes for transfers (a standard request not yet handed out; a
    // running automatic stream short of its end).
    virtual bool RequiresScheduling() const = 0;
    // Wants a transfer now.
    virtual bool Signalled() const = 0;

    // The lined-up rule: a view that arrives before an earlier one waits.
    void Update(SView* view, SNDRESULT result);
    // Cancels the pending transfers from the first view that does not end
    // before position on; completed ones are given back at once.
    void CancelPendingTransfers(uint64_t position);
    // Gives a view back to the device (and its block to the IO memory).
    void GiveBack(SView* view);
    // The client waits here until one of the stream's transfers ends.
    void WaitForTransfer();
    bool HasTransfersInFlight() const { return pendingHead || cancelledHead; }
    void AppendPending(SView* view);

    SNDRESULT EnsureFileIsOpen();
    SNDRESULT SetDeferredFileOpen(const char* name, uint32_t fileID, const SndFileSystemFlags* flags, SndOpenMode mode);
    SNDRESULT SetName(const char* name);
    // The position a seek reaches from current (method 1) or the file's
    // end (2), rounded down to the block size; realOffset gets it relative
    // to the method's origin. SND_InvalidParameter for another method or a
    // position before the start.
    SNDRESULT ComputeSeek(int64_t offset, SndMoveMethod method, uint64_t current, uint64_t& position,
                          int64_t* realOffset) const;
    void FillInfo(SndStreamInfo& info) const;

    CSndDeviceBase* device;
    CSndStmTask* nextTask = nullptr;
    SndDeferredOpenData* deferredOpen = nullptr;
    SndFileDesc desc;
    OSTime lastTransfer = 0;
    char* name = nullptr;
    uint32_t blockSize = 0;
    int8_t priority = 50;
    bool isAuto;
    bool endOfFile = false;
    bool toBeDestroyed = false;
    bool fileOpen = false;
    SView* pendingHead = nullptr;  // in request order
    SView* pendingTail = nullptr;
    SView* cancelledHead = nullptr;
    uint32_t waiters = 0;  // clients asleep in the stream
};

class CSndDeviceBase {
public:
    // Checks the settings, makes the IO memory, the views and transfer
    // records, and starts the IO thread.
    SNDRESULT Init(const SndDeviceSettings& settings, uint32_t deviceID, ISndLowLevelIOHook* hook,
                   SndMemPoolId pool);
    // Stops the IO thread once every stream is gone, then frees everything.
    void Destroy();

    void AddTask(CSndStmTask* task);
    // Deletes the streams waiting to be destroyed; with killLowest, kills the
    // stream that wants IO with the lowest priority below priority.
    void ForceCleanup(bool killLowest, int8_t priority);
    // Wakes the IO thread (work may have appeared).
    void Wake() { OSWakeupThread(&ioQueue); }
    void WakeClients() { OSWakeupThread(&clientQueue); }
    void NotifyMemChange();
    SView* TakeView();
    void FreeView(SView* view);
    STransfer* TakeTransfer();
    void FreeTransfer(STransfer* transfer);
    void DeleteTask(CSndStmTask* task);
    // A transfer record for the view, filled and attached; null when every
    // record is in flight.
    STransfer* AttachTransfer(CSndStmTask* owner, SView* view, uint8_t* buffer, uint64_t filePosition,
                              uint32_t bufferSize, uint32_t requestedSize, bool write);

    ISndLowLevelIOHook* hook = nullptr;
    bool blocking = false;
    SndMemPoolId pool = kSndInvalidPoolId;
    uint32_t deviceID = kInvalidDeviceID;
    uint32_t granularity = 0;
    float targetBufferLength = 0.0f;
    uint32_t maxConcurrentIO = 1;
    uint32_t inFlight = 0;
    bool memIdle = false;
    OSTime timeStamp = 0;
    CSndIOMemMgr ioMem;
    CSndStmTask* tasks = nullptr;
    OSThreadQueue clientQueue;

    // Scheduling: the task to serve next and its deadline (tests reach it
    // through the IO thread only).
    CSndStmTask* SchedulerFindNextTask(float& deadline);

private:
    bool hasWork() const;
    bool clearStreams();
    void performIO();
    void cleanDestroyable();
    static void* threadMain(void* self);
    static void onTransferEnd(SndAsyncIOTransferInfo* info, SNDRESULT result);

    SView* views = nullptr;
    SView* freeViews = nullptr;
    STransfer* records = nullptr;
    STransfer* freeRecords = nullptr;
    OSThread thread;
    void* stack = nullptr;
    bool run = false;
    OSThreadQueue ioQueue;
};

// Milliseconds of the time base's ticks.
float StmTicksToMs(OSTime ticks);

// Task creation on a device: the stream object comes from the manager's
// pool, with one forced clean-up and retry when it is full.
// Null when no stream can be made; the task is not yet in the device's list.
CSndStmTask* CreateStdOnDevice(CSndDeviceBase* device, const SndFileDesc& desc, SndOpenMode mode,
                               ISndStdStream*& out);
CSndStmTask* CreateAutoOnDevice(CSndDeviceBase* device, const SndFileDesc& desc, uint32_t fileID,
                                const SndAutoStmHeuristics& heuristics, const SndAutoStmBufSettings* bufferSettings,
                                ISndAutoStream*& out);
// Every device drops its destroyable streams; the requester also kills its
// lowest-priority stream below priority.
void ForceCleanupAll(CSndDeviceBase* requester, int8_t priority);
// Allocates in the manager's pool, running a forced clean-up once when it is full.
void* AllocTask(CSndDeviceBase* device, uint32_t size, int8_t priority);

// A new stream of kind T on the device, initialised by init(T*); deleted
// again, with null returned, when init gives anything but SND_Success.
template <class T, class FInit>
T* NewTask(CSndDeviceBase* device, const SndFileDesc& desc, int8_t priority, FInit init)
{
    void* memory = AllocTask(device, sizeof(T), priority);
    if (!memory)
        return nullptr;
    T* task = new (memory) T(device, desc);
    if (init(task) != SND_Success) {
        device->DeleteTask(task);
        return nullptr;
    }
    return task;
}

}  // namespace StreamMgr
}  // namespace SND
