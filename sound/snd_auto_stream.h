// Automatic streams: a file read ahead into the device's IO memory while
// the client plays it. Each running stream keeps about throughput x the
// device's target buffer length buffered, follows a predicted loop (loop
// end back to loop start) and hands the client one IO block at a time, in
// place. Buffers are released in the order they were granted. A client
// that reads on where the loop predicted a jump switches looping off: what
// was read ahead is dropped and reading continues where the client is.
#pragma once

#include "sound/snd_std_stream.h"

namespace SND {
namespace StreamMgr {

struct SndAutoStmHeuristics {
    float fThroughput;      // bytes per millisecond the client consumes
    uint32_t uLoopStart;    // rounded down to the block size
    uint32_t uLoopEnd;      // 0: no loop
    uint8_t uMinNumBuffers;
    int8_t priority;        // 0 to 100
};

// 0 means no constraint for each field.
struct SndAutoStmBufSettings {
    uint32_t uBufferSize;
    uint32_t uMinBufferSize;
    uint32_t uBlockSize;
};

class ISndAutoStream {
public:
    virtual ~ISndAutoStream() {}
    // Drops everything buffered (granted buffers included); the IO thread
    // deletes the stream once no transfer of it is in flight.
    virtual void Destroy() = 0;
    virtual void GetInfo(SndStreamInfo& info) = 0;
    virtual void GetHeuristics(SndAutoStmHeuristics& heuristics) = 0;
    virtual SNDRESULT SetHeuristics(const SndAutoStmHeuristics& heuristics) = 0;
    virtual SNDRESULT SetMinimalBufferSize(uint32_t minSize) = 0;
    virtual SNDRESULT SetStreamName(const char* name) = 0;
    virtual uint32_t GetBlockSize() = 0;
    // SND_DataReady, SND_NoDataReady, SND_NoMoreData or SND_Fail (IO error);
    // bytes: data buffered and not yet granted.
    virtual SNDRESULT QueryBufferingStatus(uint32_t& bytes) = 0;
    virtual uint32_t GetNominalBuffering() = 0;
    virtual SNDRESULT Start() = 0;
    virtual SNDRESULT Stop() = 0;
    virtual uint64_t GetPosition(bool* endOfStream) = 0;
    virtual SNDRESULT SetPosition(int64_t offset, SndMoveMethod method, int64_t* realOffset) = 0;
    // SND_DataReady with the next buffer, SND_NoDataReady, SND_NoMoreData
    // (the end of the file was handed out) or SND_Fail (IO error, or a wait
    // on a stopped stream).
    virtual SNDRESULT GetBuffer(void*& buffer, uint32_t& size, bool wait) = 0;
    // SND_Fail when no buffer is granted.
    virtual SNDRESULT ReleaseBuffer() = 0;
};

}  // namespace StreamMgr
}  // namespace SND
