// Automatic streams (see snd_auto_stream.h).
//
// The stream's buffer queue holds the views that arrived, oldest first: the
// first `granted` of them are with the client. Virtual buffering is what
// the client has not been given yet, buffered or in flight, counted up to
// the loop end; it is computed from the queues whenever it is needed.
#include "sound/snd_auto_stream.h"

#include "sound/snd_stream_device.h"

#include <new>

namespace SND {
namespace StreamMgr {

namespace {

// Euclid's algorithm, used to find the least common multiple of two block sizes. For 2048 and 36
// the remainders are 32, 4 and 0, so the result is 4.
uint32_t gcd(uint32_t a, uint32_t b)
{
    while (b) {
        uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// PrepareTransfer picks the next position to read and queues a pending view, AddMemView moves it
// to the buffered queue, GetBuffer grants it to the client and ReleaseBuffer gives it back. Each
// change ends in updateSchedulingStatus, which decides whether more reads are wanted. The client's
// calls take the interrupt lock themselves, while the task calls expect it held.
class CSndAutoStream : public CSndStmTask, public ISndAutoStream {
public:
    CSndAutoStream(CSndDeviceBase* d, const SndFileDesc& fd) : CSndStmTask(d, fd, true) {}

    // ISndAutoStream
    void Destroy() override;
    void GetInfo(SndStreamInfo& info) override
    {
        SIntLock lock;
        FillInfo(info);
    }
    void GetHeuristics(SndAutoStmHeuristics& h) override;
    SNDRESULT SetHeuristics(const SndAutoStmHeuristics& h) override;
    SNDRESULT SetMinimalBufferSize(uint32_t minSize) override;
    SNDRESULT SetStreamName(const char* text) override
    {
        SIntLock lock;
        return SetName(text);
    }
    uint32_t GetBlockSize() override { return blockSize; }
    SNDRESULT QueryBufferingStatus(uint32_t& bytes) override;
    uint32_t GetNominalBuffering() override
    {
        // A throughput too large to count in bytes answers the largest count.
        const double bytes = double(throughput) * double(device->targetBufferLength);
        // The limit is tested before the cast, because converting a double that is out of range is
        // undefined. Zero, negative and NaN products answer 0.
        return bytes >= 4294967295.0 ? 0xFFFFFFFFu : bytes > 0.0 ? uint32_t(bytes) : 0u;
    }
    SNDRESULT Start() override;
    SNDRESULT Stop() override;
    uint64_t GetPosition(bool* endOfStream) override;
    SNDRESULT SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset) override;
    SNDRESULT GetBuffer(void*& buffer, uint32_t& size, bool wait) override;
    SNDRESULT ReleaseBuffer() override;

    // CSndStmTask (interrupts disabled)
    void MarkDestroyed() override { destroy(); }
    void Kill() override;
    void OnSetFileSize() override;
    SView* PrepareTransfer() override;
    void AddMemView(SView* view, SNDRESULT result) override;
    void UpdateTaskStatus(SNDRESULT result) override;
    // How long the data ahead of the client will last. The throughput is kept at 1 or more, so the
    // division is valid even with nothing buffered.
    float EffectiveDeadline() const override { return float(virtualBuffering()) / throughput; }
    bool RequiresScheduling() const override { return requiresScheduling; }
    // Asks for more data while less than the device's target length is ahead of the client.
    bool Signalled() const override
    {
        return requiresScheduling && !ioError && float(virtualBuffering()) < throughput * device->targetBufferLength;
    }

    SNDRESULT init(uint32_t fileID, const SndAutoStmHeuristics& h, const SndAutoStmBufSettings* settings);

private:
    uint64_t fileSize() const { return desc.iFileSize > 0 ? uint64_t(desc.iFileSize) : 0; }
    // The part of a view the client has yet to play: up to the loop end
    // when the loop end falls inside it.
    uint32_t useful(const SView* v) const
    {
        // With a loop end of 10000, a view of 4096 bytes at 8192 counts only 1808.
        if (loopEnd && v->uPosition < loopEnd && v->uPosition + v->uSize > loopEnd)
            return uint32_t(loopEnd - v->uPosition);
        return v->uSize;
    }
    SView* firstUngranted() const;
    SView* lastUngranted() const;
    uint32_t virtualBuffering() const;
    uint64_t virtualFilePosition() const;
    void updateSchedulingStatus();
    // Gives back the ungranted buffered views from `from` on.
    void releaseBufferedFrom(SView* from);
    void flush();
    void destroy();
    void stop();
    SNDRESULT setBufferingSettings(const SndAutoStmBufSettings* settings);
    void flushSmallBuffersAndPendingTransfers(uint32_t minSize);

    uint64_t expected = 0;  // where the client reads next
    uint32_t cacheFileID = kUntagged;
    float throughput = 1.0f;
    // Kept on a block boundary, because reads start here after a wrap. The loop end may fall
    // anywhere.
    uint32_t loopStart = 0;
    // 0 means that the stream does not loop.
    uint32_t loopEnd = 0;
    // The largest piece one transfer asks for; a multiple of the alignment.
    uint32_t bufferSize = 0;
    uint32_t minBufferSize = 0;
    uint32_t alignment = 0;
    SView* bufferedHead = nullptr;
    SView* bufferedTail = nullptr;
    uint32_t bufferedCount = 0;
    // Never more than bufferedCount; the granted views are always at the front of the queue.
    uint8_t granted = 0;
    uint8_t minNumBuffers = 1;
    bool running = false;
    // Nothing in the class clears it: after an error the stream reads no more and GetBuffer fails.
    bool ioError = false;
    bool requiresScheduling = false;
};

SNDRESULT CSndAutoStream::init(uint32_t fileID, const SndAutoStmHeuristics& h, const SndAutoStmBufSettings* settings)
{
    if (desc.iFileSize < 0)
        return SND_InvalidParameter;
    blockSize = device->hook->GetBlockSize(desc);
    // IO blocks are one granularity long, so that length must hold a whole number of file blocks.
    if (blockSize == 0 || device->granularity % blockSize)
        return SND_Fail;
    cacheFileID = fileID;
    throughput = h.fThroughput > 1.0f ? h.fThroughput : 1.0f;
    // Rounded down to a block: with blocks of 2048, a start of 5000 becomes 4096.
    loopStart = h.uLoopStart - h.uLoopStart % blockSize;
    loopEnd = uint64_t(h.uLoopEnd) < fileSize() ? h.uLoopEnd : uint32_t(fileSize());
    minNumBuffers = h.uMinNumBuffers ? h.uMinNumBuffers : 1;
    priority = h.priority;
    alignment = blockSize;
    return setBufferingSettings(settings);
}

// Works out the alignment and the largest and smallest buffer sizes. The fields are changed before
// a failure is known, so the caller must not go on streaming after one.
SNDRESULT CSndAutoStream::setBufferingSettings(const SndAutoStmBufSettings* settings)
{
    const uint32_t granularity = device->granularity;
    alignment = blockSize;
    // The least common multiple, so that a buffer holds whole file blocks and whole client blocks:
    // 2048 and 36 give 18432. Dividing first keeps the intermediate value small.
    if (settings && settings->uBlockSize)
        alignment = blockSize / gcd(blockSize, settings->uBlockSize) * settings->uBlockSize;
    minBufferSize = alignment;
    // The largest multiple that fits: a granularity of 32768 and an alignment of 18432 give 18432.
    // An alignment above the granularity gives 0, which the returns below turn into a failure.
    bufferSize = granularity - granularity % alignment;
    if (!settings)
        return bufferSize ? SND_Success : SND_Fail;
    if (settings->uBufferSize) {
        if (settings->uBufferSize > granularity || settings->uBufferSize % alignment)
            return SND_Fail;
        bufferSize = minBufferSize = settings->uBufferSize;
    } else if (settings->uMinBufferSize > alignment) {
        // Rounded up in 64 bits so that the sum cannot wrap: a minimum of 5000 with an alignment
        // of 2048 becomes 6144.
        const uint64_t rounded = (uint64_t(settings->uMinBufferSize) + alignment - 1) / alignment * alignment;
        if (rounded > bufferSize)
            return SND_Fail;
        minBufferSize = uint32_t(rounded);
    }
    return bufferSize ? SND_Success : SND_Fail;
}

SView* CSndAutoStream::firstUngranted() const
{
    SView* v = bufferedHead;
    for (uint32_t i = 0; v && i < granted; ++i)
        v = v->pNext;
    return v;
}

SView* CSndAutoStream::lastUngranted() const
{
    // When every buffered view is granted, the tail belongs to the client and must not be
    // returned.
    return bufferedCount > granted ? bufferedTail : nullptr;
}

uint32_t CSndAutoStream::virtualBuffering() const
{
    uint32_t total = 0;
    for (const SView* v = firstUngranted(); v; v = v->pNext)
        total += useful(v);
    for (const SView* v = pendingHead; v; v = v->pNext)
        total += useful(v);
    return total;
}

// Where the next read continues. Pending views follow the buffered ones, so the last pending view
// decides, then the last ungranted one. With neither, reading goes on where the client is.
uint64_t CSndAutoStream::virtualFilePosition() const
{
    if (pendingTail)
        return pendingTail->uPosition + pendingTail->uSize;
    if (const SView* v = lastUngranted())
        return v->uPosition + v->uSize;
    return expected;
}

void CSndAutoStream::updateSchedulingStatus()
{
    // Only a stream without a loop reaches the end; a looping one wraps in PrepareTransfer and
    // stays scheduled while it runs.
    if (!loopEnd && fileOpen && virtualFilePosition() >= fileSize()) {
        endOfFile = true;
        requiresScheduling = false;
    } else {
        endOfFile = false;
        requiresScheduling = running && !toBeDestroyed;
    }
    // The IO thread may have work; a waiting client may have nothing left to wait for.
    device->Wake();
    device->WakeClients();
}

void CSndAutoStream::OnSetFileSize()
{
    // A loop end beyond the file would never be reached by the reads, so they would not wrap.
    if (loopEnd > fileSize())
        loopEnd = uint32_t(fileSize());
    updateSchedulingStatus();
}

// Reserves one view for the next piece of the file and queues it as pending. Returns null when
// nothing is wanted, or when a view, a block or a transfer cannot be had; whatever was taken by
// then is given back.
SView* CSndAutoStream::PrepareTransfer()
{
    if (!requiresScheduling || toBeDestroyed || ioError)
        return nullptr;
    uint64_t pos = virtualFilePosition();
    // A read may run past the loop end, and only the next one wraps. With a loop from 4096 to
    // 10000, a view covering 8192 to 16384 is followed by one at 4096.
    if (loopEnd && pos >= loopEnd)
        pos = loopStart;
    if (pos >= fileSize()) {
        // A loop start at or past the end: nothing more can be read.
        endOfFile = true;
        requiresScheduling = false;
        device->WakeClients();
        return nullptr;
    }
    // Shortened at the end of the file: at 16384 in a file of 20000 bytes, a buffer of 8192
    // becomes 3616.
    uint32_t size = fileSize() - pos < bufferSize ? uint32_t(fileSize() - pos) : bufferSize;
    SView* v = device->TakeView();
    if (!v) {
        // Tells GetBuffer and QueryBufferingStatus that IO memory has run out, so that a client
        // does not wait for data that cannot come.
        device->memIdle = true;
        return nullptr;
    }
    SndMemBlock* block = nullptr;
    const int64_t offset = device->ioMem.GetCachedBlock(cacheFileID, pos, minBufferSize, alignment, size, block);
    if (block) {
        // The data is in an IO block already, or on its way into one.
        v->pOwner = this;
        v->pBlock = block;
        v->pData = block->pData + offset;
        // The block is still being filled, so the view joins the end of the transfer's waiting
        // list instead of starting a second read.
        if (STransfer* t = block->pTransfer) {
            SView* last = t->pViews;
            while (last && last->pNextWaiting)
                last = last->pNextWaiting;
            (last ? last->pNextWaiting : t->pViews) = v;
            v->pTransfer = t;
        }
    } else {
        block = device->ioMem.GetOldestFreeBlock();
        if (!block) {
            device->FreeView(v);
            device->memIdle = true;
            return nullptr;
        }
        // The stream's position is relative to its file, which starts at a sector: sector 100 with
        // blocks of 2048 and position 4096 gives 208896.
        const uint64_t filePosition = pos + uint64_t(desc.uSector) * blockSize;
        STransfer* t = device->AttachTransfer(this, v, block->pData, filePosition, device->granularity, size, false);
        if (!t) {
            device->ioMem.ReleaseBlock(block);
            device->FreeView(v);
            return nullptr;
        }
        device->ioMem.TagBlock(block, t, cacheFileID, pos, size);
        v->pBlock = block;
        v->pData = block->pData;
    }
    // Must be set before the view is appended, since updateSchedulingStatus reads the end of the
    // last pending view to see whether the file is finished.
    v->uPosition = pos;
    v->uSize = size;
    AppendPending(v);
    updateSchedulingStatus();
    lastTransfer = device->timeStamp;
    return v;
}

void CSndAutoStream::AddMemView(SView* v, SNDRESULT result)
{
    // Data that arrives after a failure or during destruction is handed back at once and never
    // reaches the queue.
    if (result != SND_Success || toBeDestroyed || ioError) {
        GiveBack(v);
        return;
    }
    v->pNext = nullptr;
    if (bufferedTail)
        bufferedTail->pNext = v;
    else
        bufferedHead = v;
    bufferedTail = v;
    ++bufferedCount;
}

void CSndAutoStream::UpdateTaskStatus(SNDRESULT result)
{
    if (result != SND_Success) {
        // An error also ends scheduling, as updateSchedulingStatus requires a running stream. The
        // clients are woken so that one blocked in GetBuffer sees the failure.
        ioError = true;
        running = false;
    }
    updateSchedulingStatus();
    device->WakeClients();
}

// The view must be in the queue, or be null for nothing to do. The queue is cut and its tail
// corrected first, then the detached views are given back.
void CSndAutoStream::releaseBufferedFrom(SView* from)
{
    if (!from)
        return;
    SView* prev = nullptr;
    for (SView* v = bufferedHead; v != from; v = v->pNext)
        prev = v;
    if (prev)
        prev->pNext = nullptr;
    else
        bufferedHead = nullptr;
    bufferedTail = prev;
    while (from) {
        // Read before GiveBack, after which the view is no longer ours.
        SView* next = from->pNext;
        --bufferedCount;
        GiveBack(from);
        from = next;
    }
}

// Drops everything in flight and every buffer the client has not been given.
void CSndAutoStream::flush()
{
    // Views already granted stay with the client. Once the rest is gone, the next read position
    // falls back to where the client reads next.
    CancelPendingTransfers(0);
    releaseBufferedFrom(firstUngranted());
    updateSchedulingStatus();
}

void CSndAutoStream::destroy()
{
    toBeDestroyed = true;
    requiresScheduling = false;
    // With nothing counted as granted, the flush also gives back the buffers the client still
    // holds.
    granted = 0;
    flush();
    device->WakeClients();
}

void CSndAutoStream::stop()
{
    // Cleared before the flush, whose status update would otherwise schedule the stream again.
    running = false;
    requiresScheduling = false;
    flush();
}

void CSndAutoStream::Destroy()
{
    SIntLock lock;
    destroy();
}

// Ends the stream for good: the error is set first, so a client waiting in GetBuffer wakes to a
// failure.
void CSndAutoStream::Kill()
{
    ioError = true;
    stop();
    device->WakeClients();
}

// Reports the values in use, so a throughput below 1 or an unaligned loop start does not come back
// as it was given.
void CSndAutoStream::GetHeuristics(SndAutoStmHeuristics& h)
{
    SIntLock lock;
    h.fThroughput = throughput;
    h.uLoopStart = loopStart;
    h.uLoopEnd = loopEnd;
    h.uMinNumBuffers = minNumBuffers;
    h.priority = priority;
}

SNDRESULT CSndAutoStream::SetHeuristics(const SndAutoStmHeuristics& h)
{
    // Checked before anything changes, so a bad priority leaves the stream as it was.
    if (h.priority < 0 || h.priority > 100)
        return SND_InvalidParameter;
    SIntLock lock;
    priority = h.priority;
    throughput = h.fThroughput > 1.0f ? h.fThroughput : 1.0f;
    minNumBuffers = h.uMinNumBuffers ? h.uMinNumBuffers : 1;
    uint32_t newEnd = h.uLoopEnd;
    // The size is known only once the file is open; until then the loop end is kept as given and
    // OnSetFileSize limits it.
    if (fileOpen && uint64_t(newEnd) > fileSize())
        newEnd = uint32_t(fileSize());
    const uint32_t newStart = h.uLoopStart - h.uLoopStart % blockSize;
    if (newEnd != loopEnd || newStart != loopStart) {
        // Data read ahead for the old loop stays only where it is still
        // played in order with the new one.
        uint32_t p = loopEnd && newEnd ? (loopEnd < newEnd ? loopEnd : newEnd) : (loopEnd ? loopEnd : newEnd);
        // Views are kept up to the earlier loop end, including the one that crosses it. With ends
        // of 10000 and 6000, views of 4096 bytes at 0 and 4096 stay and the one at 8192 goes.
        SView* v = firstUngranted();
        bool straddles = false;
        while (v && !straddles && v->uPosition < p) {
            straddles = v->uPosition + v->uSize > p;
            v = v->pNext;
        }
        releaseBufferedFrom(v);
        // When a buffered view already crosses the end, every pending view comes after it and is
        // cancelled.
        CancelPendingTransfers(straddles ? 0 : p);
        loopEnd = newEnd;
        loopStart = newStart;
    }
    updateSchedulingStatus();
    return SND_Success;
}

// Drops the first ungranted piece below the new minimum and everything after it, since a gap in
// the middle would break the reading order. If a buffered view went, all pending ones go too;
// otherwise they go from the first small one on.
void CSndAutoStream::flushSmallBuffersAndPendingTransfers(uint32_t minSize)
{
    SView* v = firstUngranted();
    while (v && v->uSize >= minSize)
        v = v->pNext;
    const bool released = v != nullptr;
    releaseBufferedFrom(v);
    SView* p = pendingHead;
    while (!released && p && p->uSize >= minSize)
        p = p->pNext;
    if (p)
        CancelPendingTransfers(released ? 0 : p->uPosition);
    updateSchedulingStatus();
}

SNDRESULT CSndAutoStream::SetMinimalBufferSize(uint32_t minSize)
{
    SIntLock lock;
    const uint32_t before = minBufferSize;
    SndAutoStmBufSettings settings = {0, minSize, 0};
    if (setBufferingSettings(&settings) != SND_Success) {
        // Settings that cannot be met are treated as an IO error, so the stream stops and later
        // GetBuffer calls fail.
        ioError = true;
        stop();
        device->WakeClients();
        return SND_Fail;
    }
    // A smaller minimum leaves all data already read acceptable, so only a larger one flushes.
    if (minBufferSize > before)
        flushSmallBuffersAndPendingTransfers(minBufferSize);
    return SND_Success;
}

SNDRESULT CSndAutoStream::QueryBufferingStatus(uint32_t& bytes)
{
    SIntLock lock;
    bytes = 0;
    if (ioError)
        return SND_Fail;
    for (const SView* v = firstUngranted(); v; v = v->pNext)
        bytes += v->uSize;
    // No more data is reported when nothing further is wanted or on its way, or when IO memory has
    // run out. The byte count is filled in even then.
    if ((!Signalled() && bytes >= virtualBuffering()) || device->memIdle)
        return SND_NoMoreData;
    return bytes ? SND_DataReady : SND_NoDataReady;
}

SNDRESULT CSndAutoStream::Start()
{
    SIntLock lock;
    if (!running) {
        running = true;
        updateSchedulingStatus();
        device->NotifyMemChange();
        lastTransfer = device->timeStamp;
    }
    return ioError ? SND_Fail : SND_Success;
}

// Keeps the client's position and granted buffers, so a later Start reads on from the same place.
SNDRESULT CSndAutoStream::Stop()
{
    SIntLock lock;
    stop();
    return SND_Success;
}

uint64_t CSndAutoStream::GetPosition(bool* endOfStream)
{
    SIntLock lock;
    // The oldest buffer the client has not released marks the position, not the end of what it was
    // given.
    const uint64_t pos = bufferedHead ? bufferedHead->uPosition : expected;
    if (endOfStream)
        *endOfStream = pos >= fileSize();
    return pos;
}

SNDRESULT CSndAutoStream::SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset)
{
    SIntLock lock;
    const uint64_t current = bufferedHead ? bufferedHead->uPosition : expected;
    SNDRESULT r = ComputeSeek(offset, method, current, expected, realOffset);
    if (r != SND_Success)
        return r;
    // Data read ahead survives only if its first view starts where the client now reads, as when
    // it seeks back to a loop start already read.
    if (SView* first = firstUngranted()) {
        if (first->uPosition != expected)
            flush();
    } else {
        CancelPendingTransfers(0);
    }
    updateSchedulingStatus();
    return SND_Success;
}

SNDRESULT CSndAutoStream::GetBuffer(void*& out, uint32_t& size, bool wait)
{
    SIntLock lock;
    out = nullptr;
    size = 0;
    for (;;) {
        if (SView* v = firstUngranted()) {
            if (v->uPosition == expected) {
                // The view stays in the queue until ReleaseBuffer. Granting it lowers the virtual
                // buffering, so the status update may bring the next read.
                ++granted;
                expected = v->uPosition + v->uSize;
                size = v->uSize;
                out = v->pData;
                updateSchedulingStatus();
            } else {
                // The client did not follow the predicted loop: looping is
                // off and reading goes on from where the client is.
                loopEnd = 0;
                flush();
            }
        }
        if (out || !wait || ioError)
            break;
        // A stopped stream schedules no reads, so waiting would not end. The test is repeated
        // after every wait, which also covers a Stop made meanwhile.
        if (!running)
            return SND_Fail;
        if (!Signalled() && virtualBuffering() == 0)
            break;  // nothing more will come
        // Out of IO memory with no transfer of ours on the way: nothing
        // comes until another stream gives a block back, which may have
        // to happen on this very thread.
        if (device->memIdle && !pendingHead)
            break;
        // Waking proves nothing by itself, so the loop examines the whole state again.
        WaitForTransfer();
    }
    if (ioError)
        return SND_Fail;
    if (out)
        return SND_DataReady;
    // The end is reported only once the client has been given everything up to it; otherwise it
    // may ask again.
    return endOfFile && expected >= fileSize() ? SND_NoMoreData : SND_NoDataReady;
}

// Buffers go back oldest first, whatever order the client has finished with them. Fails when the
// client holds none.
SNDRESULT CSndAutoStream::ReleaseBuffer()
{
    SIntLock lock;
    if (granted == 0 || !bufferedHead)
        return SND_Fail;
    SView* v = bufferedHead;
    bufferedHead = v->pNext;
    if (!bufferedHead)
        bufferedTail = nullptr;
    --bufferedCount;
    --granted;
    GiveBack(v);
    updateSchedulingStatus();
    return SND_Success;
}

}  // namespace

CSndStmTask* CreateAutoOnDevice(CSndDeviceBase* device, const SndFileDesc& desc, uint32_t fileID,
                                const SndAutoStmHeuristics& heuristics, const SndAutoStmBufSettings* bufferSettings,
                                ISndAutoStream*& out)
{
    CSndAutoStream* s = NewTask<CSndAutoStream>(device, desc, heuristics.priority, [&](CSndAutoStream* t) {
        return t->init(fileID, heuristics, bufferSettings);
    });
    // The same object is returned under both of its base classes: as the client's stream and as
    // the device's task.
    out = s;
    return s;
}

}  // namespace StreamMgr
}  // namespace SND
