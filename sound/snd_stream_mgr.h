// SND::StreamMgr: the stream manager and its devices.
//
// The manager opens files through the game's file location resolver and
// creates standard and automatic streams on the device that the file's
// descriptor names. Each device owns an IO thread, IO memory cut into
// blocks of the granularity, and a scheduler that gives the next transfer
// to the stream that will run dry first (deadline, then priority, then the
// longest wait). A blocking device (scheduler flags bit 0) runs one
// transfer at a time inside its hook; a deferred lined-up device (bit 1)
// keeps up to the maximum concurrent IO in flight and delivers them to each
// stream in request order. Everything lives in the manager's own pool.
#pragma once

#include "sound/snd_auto_stream.h"
#include "sound/snd_std_stream.h"
#include "sound/snd_stream_io.h"

namespace SND {

class ISndStreamMgr {
public:
    virtual ~ISndStreamMgr() {}
    virtual void Destroy() = 0;
    // The manager has no profiling interface.
    virtual void* GetStreamMgrProfile() { return nullptr; }
    // Opens the file through the resolver and a standard stream on the
    // device its descriptor names: SND_Success, SND_InvalidParameter for
    // a null name, SND_Fail, or the resolver's own result.
    virtual SNDRESULT CreateStd(const char* fileName, StreamMgr::SndFileSystemFlags* flags,
                                StreamMgr::SndOpenMode mode, StreamMgr::ISndStdStream*& out, bool openNow) = 0;
    virtual SNDRESULT CreateStd(uint32_t fileID, StreamMgr::SndFileSystemFlags* flags, StreamMgr::SndOpenMode mode,
                                StreamMgr::ISndStdStream*& out, bool openNow) = 0;
    // As CreateStd, opened for reading, with the heuristics checked first
    // (negative throughput or a priority outside 0 to 100: SND_InvalidParameter).
    // The stream is created stopped.
    virtual SNDRESULT CreateAuto(const char* fileName, StreamMgr::SndFileSystemFlags* flags,
                                 const StreamMgr::SndAutoStmHeuristics& heuristics,
                                 StreamMgr::SndAutoStmBufSettings* bufferSettings, StreamMgr::ISndAutoStream*& out,
                                 bool openNow) = 0;
    virtual SNDRESULT CreateAuto(uint32_t fileID, StreamMgr::SndFileSystemFlags* flags,
                                 const StreamMgr::SndAutoStmHeuristics& heuristics,
                                 StreamMgr::SndAutoStmBufSettings* bufferSettings, StreamMgr::ISndAutoStream*& out,
                                 bool openNow) = 0;
    static ISndStreamMgr* m_pStreamMgr;
};

namespace StreamMgr {

struct SndStreamMgrSettings {
    uint32_t uMemorySize;  // the manager's pool: streams, devices, records, names
};

struct SndThreadProperties {
    int32_t nPriority;
    uint32_t uStackSize;
};

struct SndDeviceSettings {
    void* pIOMemory;               // null: the IO pool takes its own memory
    uint32_t uIOMemorySize;        // 0: no IO memory (automatic streams never get a block)
    uint32_t uIOMemoryAlignment;
    uint32_t ePoolAttributes;      // the device adds fixed-size blocks
    uint32_t uGranularity;         // one IO block and the largest transfer; not 0
    uint32_t uSchedulerTypeFlags;  // bit 0: blocking device, bit 1: deferred lined-up device
    SndThreadProperties threadProperties;
    float fTargetAutoStmBufferLength;  // ms each running automatic stream keeps buffered
    uint32_t uMaxConcurrentIO;         // deferred device: 1 to 1024
    float fMaxCacheRatio;              // cache tags per IO block
};

const uint32_t kInvalidDeviceID = 0xFFFFFFFFu;

void GetDefaultSettings(SndStreamMgrSettings& settings);
void GetDefaultDeviceSettings(SndDeviceSettings& settings);
// The manager with its pool; the existing one when it exists already; null
// when the memory manager is not up or memory runs out.
ISndStreamMgr* Create(const SndStreamMgrSettings& settings);
void SetFileLocationResolver(ISndFileLocationResolver* resolver);
ISndFileLocationResolver* GetFileLocationResolver();
// A device of the kind the scheduler flags name, over a hook of that kind
// (ISndIOHookBlocking or ISndIOHookDeferred); kInvalidDeviceID when the
// settings are refused or memory or the thread cannot be had. The slot of a
// destroyed device is reused.
uint32_t CreateDevice(const SndDeviceSettings& settings, ISndLowLevelIOHook* hook);
// SND_InvalidParameter for an unknown ID. Waits until every stream of the
// device can be destroyed.
SNDRESULT DestroyDevice(uint32_t deviceID);

}  // namespace StreamMgr
}  // namespace SND
