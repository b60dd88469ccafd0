// Standard streams: a client-chosen number of bytes (a multiple of the
// file's block size) read or written at the stream's position, straight
// into or out of the client's buffer.
//
// The device's IO thread cuts each request into transfers of at most the
// granularity; on the deferred device up to the maximum concurrent IO of
// them run at once and may end in any order, but the stream accounts them
// in the order it asked for them. Destroy and Cancel wait for the stream's
// transfers in flight; the IO thread deletes a destroyed stream once none
// is left.
#pragma once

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
    // Rounded down to the block size; SND_Fail while a request is pending.
    virtual SNDRESULT SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset) = 0;
    virtual void Cancel() = 0;
    virtual void* GetData(uint32_t& size) = 0;
    virtual SndStmStatus GetStatus() = 0;
    // As Read, through the hook's Write; never clamped.
    virtual SNDRESULT Write(void* buffer, uint32_t size, bool wait, int8_t priority, float deadline,
                            uint32_t& outSize) = 0;
    virtual void GetInfo(SndStreamInfo& info) = 0;
    // A private copy of the name; SND_InsufficientMemory when it cannot be made.
    virtual SNDRESULT SetStreamName(const char* name) = 0;
};

}  // namespace StreamMgr
}  // namespace SND
