// Standard streams on the deferred lined-up device.
//
// A standard stream reads a client-chosen number of bytes (a multiple of
// the file's block size) at its position into the client's buffer. The
// device's IO thread cuts each request into transfers of at most the
// granularity, hands up to the maximum concurrent IO of them to the game's
// deferred hook, and takes their ends in any order; each stream still
// accounts them in the order it asked for them (lined up). All state of the
// device and its streams is changed with interrupts disabled; the hook's
// Read is never called with them disabled. A stream object is deleted by the IO
// thread once it is marked for destruction and no transfer of it is in
// flight; Destroy and Cancel wait for the stream's transfers.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_stream_io.h"

namespace SND {
namespace StreamMgr {

enum SndMoveMethod : uint32_t {
    SndMoveMethod_Begin = 0,
    SndMoveMethod_Current = 1,
    SndMoveMethod_End = 2,
};

enum SndStmStatus : uint32_t {
    SndStmStatus_Idle = 0,
    SndStmStatus_Completed = 1,
    SndStmStatus_Pending = 2,
    SndStmStatus_Cancelled = 3,
    SndStmStatus_Error = 4,
};

class ISndStdStream {
public:
    virtual ~ISndStdStream() {}
    // Cancels the request, waits for the stream's transfers and lets the
    // IO thread delete the stream.
    virtual void Destroy() = 0;
    virtual uint32_t GetBlockSize() = 0;
    // SND_Success, SND_Fail (pending, size off the block, failed), or
    // SND_InvalidParameter. Reads are clamped at the file's end.
    virtual SNDRESULT Read(void* buffer, uint32_t size, bool wait, int8_t priority, float deadline,
                           uint32_t& outSize) = 0;
    virtual uint64_t GetPosition(bool* endOfStream) = 0;
    virtual SNDRESULT SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset) = 0;
    virtual void Cancel() = 0;
    virtual void* GetData(uint32_t& size) = 0;
    virtual SndStmStatus GetStatus() = 0;
};

class CSndDeviceDeferredLinedUp;

// Creates the device's IO thread and transfer records; null on failure.
CSndDeviceDeferredLinedUp* CreateDeferredDevice(uint32_t granularity, uint32_t maxConcurrentIO, int32_t priority,
                                                uint32_t stackSize, ISndIOHookDeferred* hook, uint32_t memPool);
// Stops the IO thread once every stream can be destroyed, then frees the device.
void DestroyDeferredDevice(CSndDeviceDeferredLinedUp* device);
// A standard stream over an open descriptor; SND_Fail when the block size
// is refused or memory runs out.
SNDRESULT CreateDeferredStd(CSndDeviceDeferredLinedUp* device, const SndFileDesc& desc, ISndStdStream*& out);

}  // namespace StreamMgr
}  // namespace SND
