// Standard streams (see snd_std_stream.h).
#include "sound/snd_std_stream.h"

#include "sound/snd_stream_device.h"

#include <new>

namespace SND {
namespace StreamMgr {

namespace {

// Read and Write only record a request and wake the device. Its IO thread then calls
// PrepareTransfer once per part, and AddMemView and UpdateTaskStatus as the parts end. Client and
// IO thread share the fields below, so both touch them under SIntLock. One request runs at a time.
class CSndStdStream : public CSndStmTask, public ISndStdStream {
public:
    // Passing false marks the task as not automatic, so the scheduler still serves it while
    // memIdle is set.
    CSndStdStream(CSndDeviceBase* d, const SndFileDesc& fd) : CSndStmTask(d, fd, false) {}

    // ISndStdStream
    void Destroy() override;
    uint32_t GetBlockSize() override { return blockSize; }
    SNDRESULT Read(void* data, uint32_t bytes, bool wait, int8_t prio, float deadline, uint32_t& outSize) override
    {
        return executeOp(false, data, bytes, wait, prio, deadline, outSize);
    }
    SNDRESULT Write(void* data, uint32_t bytes, bool wait, int8_t prio, float deadline, uint32_t& outSize) override
    {
        return executeOp(true, data, bytes, wait, prio, deadline, outSize);
    }
    uint64_t GetPosition(bool* endOfStream) override;
    SNDRESULT SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset) override;
    void Cancel() override;
    void* GetData(uint32_t& size) override;
    SndStmStatus GetStatus() override;
    void GetInfo(SndStreamInfo& info) override
    {
        SIntLock lock;
        FillInfo(info);
    }
    SNDRESULT SetStreamName(const char* text) override
    {
        SIntLock lock;
        return SetName(text);
    }

    // CSndStmTask (interrupts disabled)
    void MarkDestroyed() override;
    void Kill() override;
    SView* PrepareTransfer() override;
    void AddMemView(SView* view, SNDRESULT result) override;
    void UpdateTaskStatus(SNDRESULT result) override;
    float EffectiveDeadline() const override;
    // False once all bytes are handed out, although status stays Pending until the last transfer
    // ends.
    bool RequiresScheduling() const override { return !toBeDestroyed && status == SndStmStatus_Pending && handed < size; }
    bool Signalled() const override { return RequiresScheduling(); }

    SNDRESULT init(SndOpenMode mode);

private:
    SNDRESULT executeOp(bool isWrite, void* data, uint32_t bytes, bool wait, int8_t prio, float deadline,
                        uint32_t& outSize);
    void cancelTransfers();

    // Start of the current request; moves on only when the whole request has completed.
    uint64_t position = 0;
    uint8_t* buffer = nullptr;
    // Length of the current request, after any clamping at the file's end.
    uint32_t size = 0;
    uint32_t handed = 0;  // bytes given to transfers
    float deadlineMs = 0.0f;
    SndStmStatus status = SndStmStatus_Idle;
    bool write = false;
    bool lastPartArrived = false;
};

SNDRESULT CSndStdStream::init(SndOpenMode)
{
    if (desc.iFileSize < 0)
        return SND_InvalidParameter;
    blockSize = device->hook->GetBlockSize(desc);
    // Granularity must be a whole number of blocks so that each part after the first also starts
    // on a block boundary: 16384 with blocks of 2048 passes, with blocks of 32768 it fails.
    if (blockSize == 0 || blockSize > device->granularity || device->granularity % blockSize)
        return SND_Fail;
    return SND_Success;
}

SNDRESULT CSndStdStream::executeOp(bool isWrite, void* data, uint32_t bytes, bool wait, int8_t prio, float deadline,
                                   uint32_t& outSize)
{
    outSize = 0;
    if (!data || prio < 0 || prio > 100 || deadline < 0.0f)
        return SND_InvalidParameter;
    SIntLock lock;
    // After a cancel or an error, old transfers may still be using the previous buffer, so status
    // alone is not enough.
    if (status == SndStmStatus_Pending || HasTransfersInFlight())
        return SND_Fail;
    // Tested before the clamp, so a read's tail may be shorter than a block: with blocks of 2048
    // and a file of 5000, asking for 2048 at 4096 reads 904.
    if (bytes % blockSize)
        return SND_Fail;
    const uint64_t fileSize = uint64_t(desc.iFileSize);
    if (!isWrite && fileOpen) {
        if (position >= fileSize)
            bytes = 0;
        else if (position + bytes > fileSize)
            bytes = uint32_t(fileSize - position);
    }
    write = isWrite;
    buffer = static_cast<uint8_t*>(data);
    size = bytes;
    handed = 0;
    lastPartArrived = false;
    priority = prio;
    deadlineMs = deadline;
    // Completes here without the IO thread; outSize stays 0.
    if (bytes == 0) {
        endOfFile = !isWrite && position >= fileSize;
        status = SndStmStatus_Completed;
        return SND_Success;
    }
    // Starts the clock EffectiveDeadline measures against until the first transfer is made.
    lastTransfer = OSGetTime();
    status = SndStmStatus_Pending;
    outSize = bytes;
    device->Wake();
    if (!wait)
        return SND_Success;
    // The client queue belongs to the whole device, so a wake-up may concern another stream.
    while (status == SndStmStatus_Pending)
        WaitForTransfer();
    return status == SndStmStatus_Completed ? SND_Success : SND_Fail;
}

SView* CSndStdStream::PrepareTransfer()
{
    if (!RequiresScheduling())
        return nullptr;
    // A request made before a deferred open knew no file size: once the
    // file is open, a read stops at its end like any other.
    if (!write && handed == 0 && fileOpen) {
        const uint64_t fileSize = uint64_t(desc.iFileSize);
        if (position >= fileSize)
            size = 0;
        else if (position + size > fileSize)
            size = uint32_t(fileSize - position);
        if (size == 0) {
            endOfFile = true;
            status = SndStmStatus_Completed;
            // Needed here because performIO wakes clients on a null view only when memIdle is set.
            device->WakeClients();
            return nullptr;
        }
    }
    SView* v = device->TakeView();
    if (!v)
        return nullptr;
    // A request of 40000 with granularity 16384 becomes parts of 16384, 16384 and 7232.
    uint32_t part = size - handed;
    if (part > device->granularity)
        part = device->granularity;
    // uSector counts blocks from which the file's data starts; the cast keeps the product in 64
    // bits. The view's uPosition below leaves it out.
    const uint64_t filePosition = position + handed + uint64_t(desc.uSector) * blockSize;
    if (!device->AttachTransfer(this, v, buffer + handed, filePosition, part, part, write)) {
        device->FreeView(v);
        return nullptr;
    }
    v->pData = buffer + handed;
    v->uPosition = position + handed;
    v->uOffset = handed;
    v->uSize = part;
    AppendPending(v);
    // Advanced only after the transfer is attached, so a step that found no view or record is
    // retried at the same offset.
    handed += part;
    lastTransfer = device->timeStamp;
    return v;
}

// Update delivers views in the order they were requested, so the view reaching the end of the
// request comes after all the others.
void CSndStdStream::AddMemView(SView* v, SNDRESULT result)
{
    if (result == SND_Success && !toBeDestroyed && status == SndStmStatus_Pending && v->uOffset + v->uSize >= size)
        lastPartArrived = true;
    GiveBack(v);
}

void CSndStdStream::UpdateTaskStatus(SNDRESULT result)
{
    if (status != SndStmStatus_Pending)
        return;
    // The failure must be tested first: Update may deliver later, already completed views after a
    // failed one, which sets lastPartArrived although a part is missing.
    if (result != SND_Success) {
        status = SndStmStatus_Error;
    } else if (lastPartArrived) {
        position += size;
        if (!write && position >= uint64_t(desc.iFileSize))
            endOfFile = true;
        status = SndStmStatus_Completed;
    }
    device->WakeClients();
}

float CSndStdStream::EffectiveDeadline() const
{
    const uint32_t remaining = size - handed;
    const uint32_t transfers = (remaining + device->granularity - 1) / device->granularity;
    if (transfers == 0)
        return 0.0f;
    const float elapsed = StmTicksToMs(device->timeStamp - lastTransfer);
    const float d = deadlineMs / float(transfers) - elapsed;
    return d > 0.0f ? d : 0.0f;
}

void CSndStdStream::cancelTransfers()
{
    if (status == SndStmStatus_Pending)
        status = SndStmStatus_Cancelled;
    // Every view ends beyond 0, so none is kept.
    CancelPendingTransfers(0);
}

// Does not wait: clearStreams calls it on the IO thread with the lock held, and threadMain retries
// until the transfers have ended.
void CSndStdStream::MarkDestroyed()
{
    toBeDestroyed = true;
    cancelTransfers();
}

// Used by ForceCleanup on a low-priority stream. Nothing more is scheduled and a blocked caller
// gets SND_Fail, but transfers in flight run on.
void CSndStdStream::Kill()
{
    status = SndStmStatus_Error;
    device->WakeClients();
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
    uint64_t target = 0;
    int64_t real = 0;
    // Works on locals so that a refused seek changes nothing. With blocks of 2048, moving 3000
    // from 4096 gives 7096, rounded down to 6144, and a real offset of 2048.
    SNDRESULT r = ComputeSeek(offset, method, position, target, &real);
    if (r != SND_Success)
        return r;
    if (status == SndStmStatus_Pending || HasTransfersInFlight())
        return SND_Fail;
    position = target;
    endOfFile = false;
    if (realOffset)
        *realOffset = real;
    return SND_Success;
}

// Waits until the transfers in flight have ended: they write into the
// client's buffer, which the client may reuse once this returns.
void CSndStdStream::Cancel()
{
    SIntLock lock;
    cancelTransfers();
    while (HasTransfersInFlight())
        WaitForTransfer();
}

void CSndStdStream::Destroy()
{
    SIntLock lock;
    toBeDestroyed = true;
    cancelTransfers();
    while (HasTransfersInFlight())
        WaitForTransfer();
    // The IO thread deletes the stream once this lock is given up.
    device->Wake();
}

// The size is that of the request, set before any data arrives; the buffer is filled only once the
// status is Completed.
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
    return HasTransfersInFlight() ? SndStmStatus_Pending : status;
}

}  // namespace

CSndStmTask* CreateStdOnDevice(CSndDeviceBase* device, const SndFileDesc& desc, SndOpenMode mode, ISndStdStream*& out)
{
    CSndStdStream* s = NewTask<CSndStdStream>(device, desc, 100, [mode](CSndStdStream* t) { return t->init(mode); });
    // The same object through its two bases: the interface for the client, the task for the
    // device.
    out = s;
    return s;
}

}  // namespace StreamMgr
}  // namespace SND
