// Standard streams on the deferred lined-up device (see snd_std_stream.h).
#include "sound/snd_std_stream.h"

#include "sound/snd_alloc_hooks.h"
#include "sound/snd_memory.h"

#include <new>

namespace SND {
namespace StreamMgr {

namespace {

const OSTime kRetryTicks = OSMillisecondsToTicks(100);  // IO thread stopping with transfers in flight

// Interrupts disabled for a scope: the lock of the device and its streams.
struct SIntLock {
    BOOL level = OSDisableInterrupts();
    ~SIntLock() { OSRestoreInterrupts(level); }
};

}  // namespace

class CSndStdStream;

// One transfer handed to the hook; the stream's queue keeps them in the
// order they were asked for.
struct STransfer {
    SndAsyncIOTransferInfo info;
    CSndStdStream* stream;
    STransfer* next;  // free list, or the stream's queue
    SNDRESULT result;
    bool done;
};

class CSndDeviceDeferredLinedUp {
public:
    uint32_t pool = 0;
    ISndIOHookDeferred* hook = nullptr;
    uint32_t granularity = 0;
    uint32_t maxConcurrentIO = 0;
    STransfer* records = nullptr;
    STransfer* freeRecords = nullptr;
    uint32_t inFlight = 0;
    CSndStdStream* tasks = nullptr;
    OSThread thread;
    void* stack = nullptr;
    bool run = false;
    OSThreadQueue ioQueue;      // the IO thread waits for work here
    OSThreadQueue clientQueue;  // clients wait for their transfers here

    bool hasWork() const;
    CSndStdStream* nextTask();
    bool clearStreams();
    static void* threadMain(void* self);
    static void onTransferEnd(SndAsyncIOTransferInfo* info, SNDRESULT result);
};

class CSndStdStream : public ISndStdStream {
public:
    CSndStdStream(CSndDeviceDeferredLinedUp* d, const SndFileDesc& fd, uint32_t block)
        : device(d), desc(fd), blockSize(block)
    {
    }
    ~CSndStdStream() override { device->hook->Close(desc); }

    void Destroy() override;
    uint32_t GetBlockSize() override { return blockSize; }
    SNDRESULT Read(void* buffer, uint32_t size, bool wait, int8_t priority, float deadline,
                   uint32_t& outSize) override;
    uint64_t GetPosition(bool* endOfStream) override;
    SNDRESULT SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset) override;
    void Cancel() override;
    void* GetData(uint32_t& size) override;
    SndStmStatus GetStatus() override;

    // Interrupts disabled for all below.
    bool needsIO() const { return !toBeDestroyed && status == SndStmStatus_Pending && handed < size; }
    // No transfer in flight and no client still inside Cancel or Destroy.
    bool canBeDestroyed() const { return queue == nullptr && waiters == 0; }
    void takeEnded();
    void cancelAndWait();

    CSndDeviceDeferredLinedUp* device;
    SndFileDesc desc;
    uint32_t blockSize;
    CSndStdStream* nextTask = nullptr;
    uint64_t position = 0;
    unsigned char* buffer = nullptr;
    uint32_t size = 0;
    uint32_t handed = 0;   // bytes given to transfers
    uint32_t arrived = 0;  // bytes accounted, in order
    int8_t priority = 50;
    SndStmStatus status = SndStmStatus_Idle;
    bool endOfFile = false;
    bool toBeDestroyed = false;
    STransfer* queue = nullptr;  // in request order
    uint32_t waiters = 0;        // clients waiting in cancelAndWait
};

bool CSndDeviceDeferredLinedUp::hasWork() const
{
    if (inFlight >= maxConcurrentIO || !freeRecords)
        return false;
    for (const CSndStdStream* t = tasks; t; t = t->nextTask)
        if (t->needsIO() || (t->toBeDestroyed && t->canBeDestroyed()))
            return true;
    return false;
}

// Deletes streams that are done with, and picks the stream with the
// highest priority that needs a transfer (the first found among equals).
CSndStdStream* CSndDeviceDeferredLinedUp::nextTask()
{
    CSndStdStream* best = nullptr;
    for (CSndStdStream** link = &tasks; *link;) {
        CSndStdStream* t = *link;
        if (t->toBeDestroyed && t->canBeDestroyed()) {
            *link = t->nextTask;
            t->~CSndStdStream();
            MemoryMgr::Free(pool, t);
            continue;
        }
        if (t->needsIO() && (!best || t->priority > best->priority))
            best = t;
        link = &t->nextTask;
    }
    return best;
}

bool CSndDeviceDeferredLinedUp::clearStreams()
{
    for (CSndStdStream* t = tasks; t; t = t->nextTask)
        if (!t->toBeDestroyed) {
            t->toBeDestroyed = true;
            t->status = SndStmStatus_Cancelled;
        }
    nextTask();
    return tasks == nullptr;
}

void* CSndDeviceDeferredLinedUp::threadMain(void* self)
{
    CSndDeviceDeferredLinedUp* d = static_cast<CSndDeviceDeferredLinedUp*>(self);
    for (;;) {
        STransfer* rec = nullptr;
        CSndStdStream* task = nullptr;
        bool running;
        {
            SIntLock lock;
            while (d->run && !d->hasWork())
                OSSleepThread(&d->ioQueue);
            running = d->run;
            if (!running) {
                if (d->clearStreams())
                    return nullptr;
            } else if ((task = d->nextTask())) {
                rec = d->freeRecords;
                d->freeRecords = rec->next;
                uint32_t part = task->size - task->handed;
                if (part > d->granularity)
                    part = d->granularity;
                rec->info = SndAsyncIOTransferInfo();
                rec->info.uFilePosition = task->position + task->handed + uint64_t(task->desc.uSector) * task->blockSize;
                rec->info.uBufferSize = part;
                rec->info.uRequestedSize = part;
                rec->info.pBuffer = task->buffer + task->handed;
                rec->info.pCallback = onTransferEnd;
                rec->info.pCookie = rec;
                rec->stream = task;
                rec->next = nullptr;
                rec->done = false;
                rec->result = SND_Success;
                STransfer** tail = &task->queue;
                while (*tail)
                    tail = &(*tail)->next;
                *tail = rec;
                task->handed += part;
                ++d->inFlight;
            }
        }
        if (!running) {
            OSSleepTicks(kRetryTicks);
            continue;
        }
        if (!rec)
            continue;
        SndIoHeuristics heuristics = {0.0f, task->priority};
        SNDRESULT r = d->hook->Read(task->desc, heuristics, rec->info);
        // A refused transfer ends here; the hook will not call back.
        if (r != SND_Success)
            onTransferEnd(&rec->info, SND_Fail);
    }
}

void CSndDeviceDeferredLinedUp::onTransferEnd(SndAsyncIOTransferInfo* info, SNDRESULT result)
{
    STransfer* rec = static_cast<STransfer*>(info->pCookie);
    SIntLock lock;
    rec->done = true;
    rec->result = result == SND_Success ? SND_Success : SND_Fail;
    rec->stream->takeEnded();
}

// Accounts the ended transfers at the head of the queue, in request order.
void CSndStdStream::takeEnded()
{
    while (queue && queue->done) {
        STransfer* rec = queue;
        queue = rec->next;
        if (status == SndStmStatus_Pending || status == SndStmStatus_Idle) {
            if (rec->result != SND_Success) {
                status = SndStmStatus_Error;
            } else {
                arrived += rec->info.uRequestedSize;
                if (arrived >= size) {
                    if (desc.iFileSize >= 0 && position + size >= uint64_t(desc.iFileSize))
                        endOfFile = true;
                    position += size;
                    status = SndStmStatus_Completed;
                }
            }
        }
        rec->next = device->freeRecords;
        device->freeRecords = rec;
        --device->inFlight;
    }
    OSWakeupThread(&device->clientQueue);
    OSWakeupThread(&device->ioQueue);
}

SNDRESULT CSndStdStream::Read(void* data, uint32_t bytes, bool wait, int8_t prio, float deadline, uint32_t& outSize)
{
    outSize = 0;
    if (!data || prio < 0 || prio > 100 || deadline < 0.0f)
        return SND_InvalidParameter;
    SIntLock lock;
    if (status == SndStmStatus_Pending || queue)
        return SND_Fail;
    if (bytes % blockSize)
        return SND_Fail;
    const uint64_t fileSize = uint64_t(desc.iFileSize);
    if (position >= fileSize)
        bytes = 0;
    else if (position + bytes > fileSize)
        bytes = uint32_t(fileSize - position);
    buffer = static_cast<unsigned char*>(data);
    size = bytes;
    handed = 0;
    arrived = 0;
    priority = prio;
    if (bytes == 0) {
        endOfFile = position >= fileSize;
        status = SndStmStatus_Completed;
        return SND_Success;
    }
    status = SndStmStatus_Pending;
    outSize = bytes;
    OSWakeupThread(&device->ioQueue);
    if (!wait)
        return SND_Success;
    while (status == SndStmStatus_Pending)
        OSSleepThread(&device->clientQueue);
    return status == SndStmStatus_Completed ? SND_Success : SND_Fail;
}

uint64_t CSndStdStream::GetPosition(bool* endOfStream)
{
    SIntLock lock;
    if (endOfStream)
        *endOfStream = endOfFile;
    return position;
}

SNDRESULT CSndStdStream::SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset)
{
    SIntLock lock;
    if (status == SndStmStatus_Pending || queue)
        return SND_Fail;
    int64_t origin = 0;
    if (method == SndMoveMethod_Current)
        origin = int64_t(position);
    else if (method == SndMoveMethod_End)
        origin = desc.iFileSize;
    else if (method != SndMoveMethod_Begin)
        return SND_InvalidParameter;
    int64_t target = origin + offset;
    if (target < 0)
        return SND_InvalidParameter;
    target -= target % int64_t(blockSize);
    position = uint64_t(target);
    endOfFile = false;
    if (realOffset)
        *realOffset = target - origin;
    return SND_Success;
}

// Interrupts disabled: no new transfer starts; waits until the ones in
// flight have ended (the hook cannot take back a transfer it was given).
void CSndStdStream::cancelAndWait()
{
    if (status == SndStmStatus_Pending)
        status = SndStmStatus_Cancelled;
    ++waiters;
    while (queue)
        OSSleepThread(&device->clientQueue);
    --waiters;
}

void CSndStdStream::Cancel()
{
    SIntLock lock;
    cancelAndWait();
}

void CSndStdStream::Destroy()
{
    SIntLock lock;
    toBeDestroyed = true;
    cancelAndWait();
    // The IO thread deletes the stream once this lock is given up.
    OSWakeupThread(&device->ioQueue);
}

void* CSndStdStream::GetData(uint32_t& outSize)
{
    SIntLock lock;
    outSize = size;
    return buffer;
}

SndStmStatus CSndStdStream::GetStatus()
{
    SIntLock lock;
    // Pending while any transfer is in flight.
    return queue ? SndStmStatus_Pending : status;
}

CSndDeviceDeferredLinedUp* CreateDeferredDevice(uint32_t granularity, uint32_t maxConcurrentIO, int32_t priority,
                                                uint32_t stackSize, ISndIOHookDeferred* hook, uint32_t memPool)
{
    if (!hook || granularity == 0 || maxConcurrentIO < 1 || maxConcurrentIO > 1024)
        return nullptr;
    void* memory = MemoryMgr::Malloc(memPool, sizeof(CSndDeviceDeferredLinedUp));
    if (!memory)
        return nullptr;
    CSndDeviceDeferredLinedUp* d = new (memory) CSndDeviceDeferredLinedUp;
    d->pool = memPool;
    d->hook = hook;
    d->granularity = granularity;
    d->maxConcurrentIO = maxConcurrentIO;
    OSInitThreadQueue(&d->ioQueue);
    OSInitThreadQueue(&d->clientQueue);
    d->records = static_cast<STransfer*>(MemoryMgr::Malloc(memPool, uint32_t(sizeof(STransfer) * maxConcurrentIO)));
    d->stack = AllocHook(stackSize);
    bool ok = d->records && d->stack;
    if (ok) {
        for (uint32_t i = 0; i < maxConcurrentIO; ++i) {
            d->records[i] = STransfer();
            d->records[i].next = d->freeRecords;
            d->freeRecords = &d->records[i];
        }
        d->run = true;
        void* top = static_cast<uint8_t*>(d->stack) + stackSize;
        ok = OSCreateThread(&d->thread, CSndDeviceDeferredLinedUp::threadMain, d, top, stackSize, priority, 0) != FALSE;
    }
    if (!ok) {
        if (d->stack)
            FreeHook(d->stack);
        if (d->records)
            MemoryMgr::Free(memPool, d->records);
        d->~CSndDeviceDeferredLinedUp();
        MemoryMgr::Free(memPool, d);
        return nullptr;
    }
    OSResumeThread(&d->thread);
    return d;
}

void DestroyDeferredDevice(CSndDeviceDeferredLinedUp* d)
{
    if (!d)
        return;
    {
        SIntLock lock;
        d->run = false;
        OSWakeupThread(&d->ioQueue);
    }
    OSJoinThread(&d->thread, nullptr);
    FreeHook(d->stack);
    uint32_t pool = d->pool;
    MemoryMgr::Free(pool, d->records);
    d->~CSndDeviceDeferredLinedUp();
    MemoryMgr::Free(pool, d);
}

SNDRESULT CreateDeferredStd(CSndDeviceDeferredLinedUp* d, const SndFileDesc& desc, ISndStdStream*& out)
{
    out = nullptr;
    if (!d || desc.iFileSize < 0)
        return SND_InvalidParameter;
    SndFileDesc fd = desc;
    uint32_t block = d->hook->GetBlockSize(fd);
    if (block == 0 || block > d->granularity || d->granularity % block)
        return SND_Fail;
    void* memory = MemoryMgr::Malloc(d->pool, sizeof(CSndStdStream));
    if (!memory)
        return SND_Fail;
    CSndStdStream* s = new (memory) CSndStdStream(d, desc, block);
    SIntLock lock;
    s->nextTask = d->tasks;
    d->tasks = s;
    out = s;
    return SND_Success;
}

}  // namespace StreamMgr
}  // namespace SND
