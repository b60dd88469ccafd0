// SND::StreamMgr: the stream manager and its devices, as far as the
// engine's start-up needs them: the manager with its memory pool, the file
// location resolver it is given, and devices with their IO memory. Streams
// and the IO thread come with streamed media.
#pragma once

#include "sound/snd_std_stream.h"
#include "sound/snd_stream_io.h"

namespace SND {

class ISndStreamMgr {
public:
    virtual ~ISndStreamMgr() {}
    virtual void Destroy() = 0;
    // Opens the file through the resolver and a standard stream on the
    // device its descriptor names: SND_Success, SND_InvalidParameter for
    // a null name, SND_Fail, or the resolver's own result.
    virtual SNDRESULT CreateStd(const char* fileName, StreamMgr::SndFileSystemFlags* flags,
                                StreamMgr::SndOpenMode mode, StreamMgr::ISndStdStream*& out, bool openNow) = 0;
    virtual SNDRESULT CreateStd(uint32_t fileID, StreamMgr::SndFileSystemFlags* flags, StreamMgr::SndOpenMode mode,
                                StreamMgr::ISndStdStream*& out, bool openNow) = 0;
    static ISndStreamMgr* m_pStreamMgr;
};

namespace StreamMgr {

struct SndStreamMgrSettings {
    uint32_t uMemorySize;
};

struct SndDeviceSettings {
    uint32_t uIOMemorySize;
    uint32_t uIOMemoryAlignment;
    uint32_t uGranularity;
    uint32_t uSchedulerTypeFlags;  // 2: deferred lined-up device
    int32_t threadPriority;
    uint32_t threadStackSize;
    float fTargetAutoStmBufferLength;
    uint32_t uMaxConcurrentIO;
};

const uint32_t kInvalidDeviceID = 0xFFFFFFFFu;

void GetDefaultSettings(SndStreamMgrSettings& settings);
void GetDefaultDeviceSettings(SndDeviceSettings& settings);
// The manager, with its pool of settings.uMemorySize bytes; null when it
// exists already or memory runs out.
ISndStreamMgr* Create(const SndStreamMgrSettings& settings);
void SetFileLocationResolver(ISndFileLocationResolver* resolver);
ISndFileLocationResolver* GetFileLocationResolver();
// A device over the hook with its IO memory; kInvalidDeviceID on failure.
// Scheduler flags 2 with a hook give the deferred lined-up device with its
// IO thread; the blocking device (flags 1) has no IO thread yet.
uint32_t CreateDevice(const SndDeviceSettings& settings, ISndIOHookDeferred* hook);
SNDRESULT DestroyDevice(uint32_t deviceID);

}  // namespace StreamMgr
}  // namespace SND
