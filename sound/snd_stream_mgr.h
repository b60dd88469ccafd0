// SND::StreamMgr: the stream manager and its devices, as far as the
// engine's start-up needs them: the manager with its memory pool, the file
// location resolver it is given, and devices with their IO memory. Streams
// and the IO thread come with streamed media.
#pragma once

#include "sound/snd_stream_io.h"

namespace SND {

class ISndStreamMgr {
public:
    virtual ~ISndStreamMgr() {}
    virtual void Destroy() = 0;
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
uint32_t CreateDevice(const SndDeviceSettings& settings, ISndIOHookDeferred* hook);
SNDRESULT DestroyDevice(uint32_t deviceID);

}  // namespace StreamMgr
}  // namespace SND
