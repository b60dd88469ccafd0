// Stream devices: the IO thread, the scheduler, transfers and their ends,
// and the part of a stream task that every stream kind shares (see
// snd_stream_device.h).
#include "sound/snd_stream_device.h"

#include "sound/snd_alloc_hooks.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"

#include <cstring>
#include <new>

namespace SND {
namespace StreamMgr {

namespace {

const OSTime kRetryTicks = OSMillisecondsToTicks(100);  // IO thread stopping while transfers are in flight
const uint32_t kMaxConcurrentIOLimit = 1024;

// Whether task t (deadline d) should be served before the candidate c
// (deadline dc): a signalled task beats an unsignalled one; then the earlier
// positive deadline; a starving task (deadline 0) beats a lower priority
// and any task with time left; between starving tasks of equal priority
// the one whose last transfer began earlier.
bool servesBefore(const CSndStmTask* t, float d, bool tSignalled, const CSndStmTask* c, float dc, bool cSignalled)
{
    if (tSignalled != cSignalled)
        return tSignalled;
    if (d != 0.0f)
        return d < dc;
    if (t->priority > c->priority)
        return true;
    if (dc > 0.0f)
        return true;
    return t->priority == c->priority && t->lastTransfer < c->lastTransfer;
}

}  // namespace

float StmTicksToMs(OSTime ticks)
{
    // The engine's tick ratio once it runs; the timer's own rate before.
    const float ratio = SoundEngine::g_fFreqRatio;
    return ratio > 0.0f ? float(ticks) / ratio : float(OSTicksToMilliseconds(ticks));
}

// ---- Stream task ----------------------------------------------------------

CSndStmTask::CSndStmTask(CSndDeviceBase* d, const SndFileDesc& fd, bool automatic)
    : device(d), desc(fd), isAuto(automatic)
{
}

CSndStmTask::~CSndStmTask()
{
    if (fileOpen)
        device->hook->Close(desc);
    if (deferredOpen) {
        if (deferredOpen->pszName)
            MemoryMgr::Free(device->pool, deferredOpen->pszName);
        MemoryMgr::Free(device->pool, deferredOpen);
    }
    if (name)
        MemoryMgr::Free(device->pool, name);
}

namespace {

char* copyName(SndMemPoolId pool, const char* text)
{
    size_t n = strlen(text) + 1;
    char* copy = n <= 0xFFFFFFFFu ? static_cast<char*>(MemoryMgr::Malloc(pool, uint32_t(n))) : nullptr;
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

}  // namespace

SNDRESULT CSndStmTask::SetName(const char* text)
{
    char* copy = nullptr;
    if (text && !(copy = copyName(device->pool, text)))
        return SND_InsufficientMemory;
    if (name)
        MemoryMgr::Free(device->pool, name);
    name = copy;
    return SND_Success;
}

SNDRESULT CSndStmTask::ComputeSeek(int64_t offset, SndMoveMethod method, uint64_t current, uint64_t& position,
                                   int64_t* realOffset) const
{
    int64_t origin = 0;
    if (method == SndMoveMethod_Current)
        origin = int64_t(current);
    else if (method == SndMoveMethod_End)
        origin = desc.iFileSize;
    else if (method != SndMoveMethod_Begin)
        return SND_InvalidParameter;
    int64_t target = 0;
    if (__builtin_add_overflow(origin, offset, &target) || target < 0)
        return SND_InvalidParameter;  // before the start, or past any position
    position = uint64_t(target - target % int64_t(blockSize));
    if (realOffset)
        *realOffset = int64_t(position) - origin;
    return SND_Success;
}

void CSndStmTask::FillInfo(SndStreamInfo& info) const
{
    info.deviceID = device->deviceID;
    info.pszName = name;
    info.uSize = desc.iFileSize > 0 ? uint64_t(desc.iFileSize) : 0;
    info.bIsOpen = fileOpen;
}

SNDRESULT CSndStmTask::SetDeferredFileOpen(const char* fileName, uint32_t fileID, const SndFileSystemFlags* flags,
                                           SndOpenMode mode)
{
    SndDeferredOpenData* data =
        static_cast<SndDeferredOpenData*>(MemoryMgr::Malloc(device->pool, sizeof(SndDeferredOpenData)));
    if (!data)
        return SND_Fail;
    *data = SndDeferredOpenData();
    data->fileID = fileID;
    data->eOpenMode = mode;
    if (flags) {
        data->flags = *flags;
        data->bHasFlags = true;
    }
    if (fileName && !(data->pszName = copyName(device->pool, fileName))) {
        MemoryMgr::Free(device->pool, data);
        return SND_Fail;
    }
    deferredOpen = data;
    return SND_Success;
}

// The open is tried once: the data is freed whatever the result.
SNDRESULT CSndStmTask::EnsureFileIsOpen()
{
    if (!deferredOpen || toBeDestroyed)
        return SND_Success;
    ISndFileLocationResolver* resolver = GetFileLocationResolver();
    SNDRESULT r = SND_Fail;
    if (resolver) {
        bool openNow = true;
        SndFileSystemFlags* flags = deferredOpen->bHasFlags ? &deferredOpen->flags : nullptr;
        r = deferredOpen->pszName
                ? resolver->Open(deferredOpen->pszName, deferredOpen->eOpenMode, flags, openNow, desc)
                : resolver->Open(deferredOpen->fileID, deferredOpen->eOpenMode, flags, openNow, desc);
        if (r == SND_Success && !openNow)
            r = SND_Fail;  // the resolver deferred it again: nothing to read from
    }
    if (deferredOpen->pszName)
        MemoryMgr::Free(device->pool, deferredOpen->pszName);
    MemoryMgr::Free(device->pool, deferredOpen);
    deferredOpen = nullptr;
    if (r == SND_Success) {
        fileOpen = true;
        OnSetFileSize();
    }
    return r;
}

void CSndStmTask::AppendPending(SView* v)
{
    v->pNext = nullptr;
    v->status = kViewPending;
    if (pendingTail)
        pendingTail->pNext = v;
    else
        pendingHead = v;
    pendingTail = v;
}

namespace {

// Unlinks v from a singly linked list; tail (may be null) follows.
bool unlink(SView*& head, SView** tail, SView* v)
{
    SView* prev = nullptr;
    for (SView* it = head; it; prev = it, it = it->pNext) {
        if (it != v)
            continue;
        if (prev)
            prev->pNext = v->pNext;
        else
            head = v->pNext;
        if (tail && *tail == v)
            *tail = prev;
        v->pNext = nullptr;
        return true;
    }
    return false;
}

}  // namespace

void CSndStmTask::GiveBack(SView* v)
{
    if (v->pBlock) {
        device->ioMem.ReleaseBlock(v->pBlock);
        device->NotifyMemChange();
    }
    device->FreeView(v);
}

void CSndStmTask::Update(SView* v, SNDRESULT result)
{
    if (v->status == kViewCancelled) {
        unlink(cancelledHead, nullptr, v);
        GiveBack(v);
        --device->inFlight;
    } else if (result == SND_Success && v != pendingHead) {
        // Ends before an earlier transfer: waits for it.
        v->status = kViewCompleted;
        return;
    } else {
        unlink(pendingHead, &pendingTail, v);
        AddMemView(v, result);
        --device->inFlight;
        while (pendingHead && pendingHead->status == kViewCompleted) {
            SView* next = pendingHead;
            unlink(pendingHead, &pendingTail, next);
            AddMemView(next, SND_Success);
            --device->inFlight;
        }
        UpdateTaskStatus(result);
    }
    device->WakeClients();
    device->Wake();
}

void CSndStmTask::CancelPendingTransfers(uint64_t position)
{
    SView* prev = nullptr;
    SView* v = pendingHead;
    while (v && v->uPosition + v->uSize <= position) {
        prev = v;
        v = v->pNext;
    }
    if (!v)
        return;
    // Cut the queue after the kept views.
    if (prev)
        prev->pNext = nullptr;
    else
        pendingHead = nullptr;
    pendingTail = prev;
    bool first = true;
    while (v) {
        SView* next = v->pNext;
        v->pNext = nullptr;
        if (v->status == kViewCompleted) {
            GiveBack(v);
            --device->inFlight;
        } else {
            v->status = kViewCancelled;
            v->pNext = cancelledHead;
            cancelledHead = v;
            STransfer* t = v->pTransfer;
            // A transfer that other streams wait on through the cache runs on.
            const bool own = t && t->pViews == v && !v->pNextWaiting && t->pOwner == this;
            if (own) {
                if (v->pBlock)
                    device->ioMem.UntagBlock(v->pBlock);
                // The first call asks the hook to cancel every transfer of
                // the file, unless the file's blocks are shared through the cache.
                const bool shared = isAuto && device->ioMem.CacheOn();
                if ((first || shared) && t->bSent && !t->bCancelled && !device->blocking) {
                    bool all = !shared;
                    static_cast<ISndIOHookDeferred*>(device->hook)->Cancel(desc, t->info, all);
                }
                t->bCancelled = true;
            }
            first = false;
        }
        v = next;
    }
    device->WakeClients();
    device->Wake();
}

void CSndStmTask::WaitForTransfer()
{
    ++waiters;
    OSSleepThread(&device->clientQueue);
    --waiters;
}

// ---- Device ---------------------------------------------------------------

SNDRESULT CSndDeviceBase::Init(const SndDeviceSettings& s, uint32_t id, ISndLowLevelIOHook* ioHook,
                               SndMemPoolId memPool)
{
    pool = memPool;
    hook = ioHook;
    deviceID = id;
    blocking = (s.uSchedulerTypeFlags & 1) != 0;
    OSInitThreadQueue(&ioQueue);
    OSInitThreadQueue(&clientQueue);
    if (!hook || s.uGranularity == 0 || (s.uIOMemorySize != 0 && s.fTargetAutoStmBufferLength < 0.0f))
        return SND_InvalidParameter;
    if (!blocking && (s.uMaxConcurrentIO < 1 || s.uMaxConcurrentIO > kMaxConcurrentIOLimit))
        return SND_InvalidParameter;
    granularity = s.uGranularity;
    targetBufferLength = s.fTargetAutoStmBufferLength;
    // The blocking device runs one transfer at a time.
    maxConcurrentIO = blocking ? 1 : s.uMaxConcurrentIO;
    if (ioMem.Init(s, pool) != SND_Success)
        return SND_Fail;
    // Views for every transfer and every cache tag: a count whose array no
    // 32-bit size holds cannot be had.
    const uint64_t numViews = uint64_t(maxConcurrentIO) + ioMem.Budget();
    if (numViews * sizeof(SView) > 0xFFFFFFFFu)
        return SND_Fail;
    views = static_cast<SView*>(MemoryMgr::Malloc(pool, uint32_t(sizeof(SView) * numViews)));
    records = static_cast<STransfer*>(MemoryMgr::Malloc(pool, uint32_t(sizeof(STransfer) * maxConcurrentIO)));
    if (!views || !records)
        return SND_Fail;
    for (uint64_t i = 0; i < numViews; ++i) {
        views[i] = SView();
        views[i].pNext = freeViews;
        freeViews = &views[i];
    }
    for (uint32_t i = 0; i < maxConcurrentIO; ++i) {
        records[i] = STransfer();
        records[i].pNext = freeRecords;
        freeRecords = &records[i];
    }
    const uint32_t stackSize = s.threadProperties.uStackSize;
    stack = AllocHook(stackSize);
    if (!stack)
        return SND_Fail;
    run = true;
    inFlight = 0;
    void* top = static_cast<uint8_t*>(stack) + stackSize;
    if (!OSCreateThread(&thread, threadMain, this, top, stackSize, s.threadProperties.nPriority, 0)) {
        run = false;
        FreeHook(stack);
        stack = nullptr;
        return SND_Fail;
    }
    OSResumeThread(&thread);
    return SND_Success;
}

void CSndDeviceBase::Destroy()
{
    if (stack) {
        {
            SIntLock lock;
            run = false;
            Wake();
        }
        OSJoinThread(&thread, nullptr);
        FreeHook(stack);
        stack = nullptr;
    }
    if (records)
        MemoryMgr::Free(pool, records);
    if (views)
        MemoryMgr::Free(pool, views);
    ioMem.Term();
    SndMemPoolId own = pool;
    this->~CSndDeviceBase();
    MemoryMgr::Free(own, this);
}

void CSndDeviceBase::AddTask(CSndStmTask* task)
{
    SIntLock lock;
    task->nextTask = tasks;
    tasks = task;
    Wake();
}

SView* CSndDeviceBase::TakeView()
{
    SView* v = freeViews;
    if (v) {
        freeViews = v->pNext;
        *v = SView();
    }
    return v;
}

void CSndDeviceBase::FreeView(SView* v)
{
    v->pNext = freeViews;
    freeViews = v;
}

STransfer* CSndDeviceBase::TakeTransfer()
{
    STransfer* t = freeRecords;
    if (t) {
        freeRecords = t->pNext;
        *t = STransfer();
    }
    return t;
}

void CSndDeviceBase::FreeTransfer(STransfer* t)
{
    t->pNext = freeRecords;
    freeRecords = t;
}

STransfer* CSndDeviceBase::AttachTransfer(CSndStmTask* owner, SView* v, uint8_t* buffer, uint64_t filePosition,
                                          uint32_t bufferSize, uint32_t requestedSize, bool write)
{
    STransfer* t = TakeTransfer();
    if (!t)
        return nullptr;
    v->pOwner = owner;
    v->pNextWaiting = nullptr;
    t->pOwner = owner;
    t->info.uFilePosition = filePosition;
    t->info.uBufferSize = bufferSize;
    t->info.uRequestedSize = requestedSize;
    t->info.pBuffer = buffer;
    t->info.pCallback = onTransferEnd;
    t->info.pCookie = t;
    t->pViews = v;
    t->bWrite = write;
    v->pTransfer = t;
    return t;
}

void CSndDeviceBase::NotifyMemChange()
{
    if (memIdle) {
        memIdle = false;
        Wake();
    }
}

void CSndDeviceBase::DeleteTask(CSndStmTask* task)
{
    task->~CSndStmTask();
    MemoryMgr::Free(pool, task);
}

void CSndDeviceBase::cleanDestroyable()
{
    for (CSndStmTask** link = &tasks; *link;) {
        CSndStmTask* t = *link;
        if (t->toBeDestroyed && t->CanBeDestroyed()) {
            *link = t->nextTask;
            DeleteTask(t);
            continue;
        }
        link = &t->nextTask;
    }
}

void CSndDeviceBase::ForceCleanup(bool killLowest, int8_t prio)
{
    SIntLock lock;
    cleanDestroyable();
    if (!killLowest)
        return;
    CSndStmTask* lowest = nullptr;
    for (CSndStmTask* t = tasks; t; t = t->nextTask)
        if (!t->toBeDestroyed && t->RequiresScheduling() && t->priority < prio &&
            (!lowest || t->priority < lowest->priority))
            lowest = t;
    if (lowest)
        lowest->Kill();
}

CSndStmTask* CSndDeviceBase::SchedulerFindNextTask(float& deadline)
{
    timeStamp = OSGetTime();
    cleanDestroyable();
    CSndStmTask* best = nullptr;
    float bestDeadline = 0.0f;
    bool bestSignalled = false;
    for (CSndStmTask* t = tasks; t; t = t->nextTask) {
        // Short of IO memory only standard streams are served.
        if (t->toBeDestroyed || !t->RequiresScheduling() || (memIdle && t->isAuto))
            continue;
        const bool signalled = t->Signalled();
        const float d = t->EffectiveDeadline();
        if (!best || servesBefore(t, d, signalled, best, bestDeadline, bestSignalled)) {
            best = t;
            bestDeadline = d;
            bestSignalled = signalled;
        }
    }
    deadline = bestDeadline;
    return bestSignalled ? best : nullptr;
}

bool CSndDeviceBase::hasWork() const
{
    if (inFlight >= maxConcurrentIO || !freeRecords)
        return false;
    for (const CSndStmTask* t = tasks; t; t = t->nextTask) {
        if (t->toBeDestroyed) {
            if (t->CanBeDestroyed())
                return true;
        } else if (t->RequiresScheduling() && t->Signalled() && !(memIdle && t->isAuto)) {
            return true;
        }
    }
    return false;
}

bool CSndDeviceBase::clearStreams()
{
    for (CSndStmTask* t = tasks; t; t = t->nextTask)
        if (!t->toBeDestroyed)
            t->MarkDestroyed();
    cleanDestroyable();
    return tasks == nullptr;
}

// One scheduling step: the chosen stream prepares a transfer, which the
// hook then runs (blocking) or takes (deferred).
void CSndDeviceBase::performIO()
{
    SView* view = nullptr;
    CSndStmTask* task = nullptr;
    SndFileDesc fd;
    SndIoHeuristics heuristics = {0.0f, 0};
    {
        SIntLock lock;
        float deadline = 0.0f;
        task = SchedulerFindNextTask(deadline);
        if (!task)
            return;
        if (task->EnsureFileIsOpen() != SND_Success) {
            task->UpdateTaskStatus(SND_Fail);
            WakeClients();
            return;
        }
        view = task->PrepareTransfer();
        if (!view) {
            // Nothing to transfer, or no IO block (memory idle): a reader
            // waiting for this stream must learn that nothing is coming.
            if (memIdle)
                WakeClients();
            return;
        }
        ++inFlight;
        // The stream cache had the data: complete already, or on its way
        // through another stream's transfer.
        if (!view->pTransfer) {
            task->Update(view, SND_Success);
            return;
        }
        if (view->pTransfer->bSent)
            return;
        view->pTransfer->bSent = true;
        fd = task->desc;
        heuristics.fDeadline = deadline;
        heuristics.priority = task->priority;
    }
    STransfer* t = view->pTransfer;
    SNDRESULT r;
    if (blocking) {
        SndIOTransferInfo info = {t->info.uFilePosition, t->info.uBufferSize, t->info.uRequestedSize};
        ISndIOHookBlocking* h = static_cast<ISndIOHookBlocking*>(hook);
        r = t->bWrite ? h->Write(fd, heuristics, t->info.pBuffer, info) : h->Read(fd, heuristics, t->info.pBuffer, info);
        onTransferEnd(&t->info, r);
        return;
    }
    // The hook gets a copy of the descriptor: the stream may be deleted
    // as soon as the callback has run, possibly before Read returns.
    ISndIOHookDeferred* h = static_cast<ISndIOHookDeferred*>(hook);
    r = t->bWrite ? h->Write(fd, heuristics, t->info) : h->Read(fd, heuristics, t->info);
    // A refused transfer ends here; the hook will not call back.
    if (r != SND_Success)
        onTransferEnd(&t->info, SND_Fail);
}

void CSndDeviceBase::onTransferEnd(SndAsyncIOTransferInfo* info, SNDRESULT result)
{
    STransfer* t = static_cast<STransfer*>(info->pCookie);
    SIntLock lock;
    SView* v = t->pViews;
    CSndDeviceBase* d = t->pOwner->device;
    const SNDRESULT r = result == SND_Success ? SND_Success : SND_Fail;
    if (v && v->pBlock) {
        v->pBlock->pTransfer = nullptr;
        // No later reader may take bad data for good.
        if (r != SND_Success)
            d->ioMem.UntagBlock(v->pBlock);
    }
    d->FreeTransfer(t);
    // Every view that waited on it, the one that caused it first.
    while (v) {
        SView* next = v->pNextWaiting;
        v->pNextWaiting = nullptr;
        v->pTransfer = nullptr;
        v->pOwner->Update(v, r);
        v = next;
    }
}

void* CSndDeviceBase::threadMain(void* self)
{
    CSndDeviceBase* d = static_cast<CSndDeviceBase*>(self);
    {
        SIntLock lock;
        d->timeStamp = OSGetTime();
    }
    for (;;) {
        bool running;
        {
            SIntLock lock;
            while (d->run && !d->hasWork())
                OSSleepThread(&d->ioQueue);
            running = d->run;
            if (!running && d->clearStreams())
                return nullptr;
        }
        if (!running) {
            OSSleepTicks(kRetryTicks);
            continue;
        }
        d->performIO();
    }
}

// ---- Task creation ----------------------------------------------------------

void* AllocTask(CSndDeviceBase* device, uint32_t size, int8_t priority)
{
    void* memory = MemoryMgr::Malloc(device->pool, size);
    if (!memory) {
        ForceCleanupAll(device, priority);
        memory = MemoryMgr::Malloc(device->pool, size);
    }
    return memory;
}

}  // namespace StreamMgr
}  // namespace SND
