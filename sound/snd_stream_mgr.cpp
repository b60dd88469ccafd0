// SND::StreamMgr (see snd_stream_mgr.h).
#include "sound/snd_stream_mgr.h"

#include "sound/snd_memory.h"

#include <new>

namespace SND {

using StreamMgr::ISndFileLocationResolver;
using StreamMgr::ISndIOHookDeferred;

ISndStreamMgr* ISndStreamMgr::m_pStreamMgr = nullptr;

namespace {

const uint32_t kMaxDevices = 4;

class CSndStreamMgr : public ISndStreamMgr {
public:
    explicit CSndStreamMgr(SndMemPoolId memPool) : pool(memPool) {}
    void Destroy() override
    {
        SndMemPoolId own = pool;
        for (uint32_t i = 0; i < kMaxDevices; ++i)
            StreamMgr::DestroyDevice(i);
        m_pStreamMgr = nullptr;
        this->~CSndStreamMgr();
        MemoryMgr::DestroyPool(own);
    }
    SNDRESULT CreateStd(const char* fileName, StreamMgr::SndFileSystemFlags* flags, StreamMgr::SndOpenMode mode,
                        StreamMgr::ISndStdStream*& out, bool openNow) override
    {
        out = nullptr;
        if (!fileName)
            return SND_InvalidParameter;
        if (!resolver)
            return SND_Fail;
        StreamMgr::SndFileDesc desc = {};
        SNDRESULT r = resolver->Open(fileName, mode, flags, openNow, desc);
        return r == SND_Success ? createStdOn(desc, out) : r;
    }
    SNDRESULT CreateStd(uint32_t fileID, StreamMgr::SndFileSystemFlags* flags, StreamMgr::SndOpenMode mode,
                        StreamMgr::ISndStdStream*& out, bool openNow) override
    {
        out = nullptr;
        if (!resolver)
            return SND_Fail;
        StreamMgr::SndFileDesc desc = {};
        SNDRESULT r = resolver->Open(fileID, mode, flags, openNow, desc);
        return r == SND_Success ? createStdOn(desc, out) : r;
    }
    // The stream on the descriptor's device; the file is closed again when
    // no stream can be made.
    SNDRESULT createStdOn(StreamMgr::SndFileDesc& desc, StreamMgr::ISndStdStream*& out)
    {
        if (desc.deviceID < kMaxDevices && devices[desc.deviceID].deferred &&
            StreamMgr::CreateDeferredStd(devices[desc.deviceID].deferred, desc, out) == SND_Success)
            return SND_Success;
        if (desc.deviceID < kMaxDevices && devices[desc.deviceID].hook)
            devices[desc.deviceID].hook->Close(desc);
        return SND_Fail;
    }

    SndMemPoolId pool;
    ISndFileLocationResolver* resolver = nullptr;
    struct SDevice {
        bool used;
        ISndIOHookDeferred* hook;
        SndMemPoolId ioPool;
        StreamMgr::SndDeviceSettings settings;
        StreamMgr::CSndDeviceDeferredLinedUp* deferred;  // the device's IO thread and streams
    } devices[kMaxDevices] = {};
};

CSndStreamMgr* manager()
{
    return static_cast<CSndStreamMgr*>(ISndStreamMgr::m_pStreamMgr);
}

}  // namespace

namespace StreamMgr {

void GetDefaultSettings(SndStreamMgrSettings& settings)
{
    settings.uMemorySize = 0x10000;
}

void GetDefaultDeviceSettings(SndDeviceSettings& settings)
{
    settings.uIOMemorySize = 0x200000;
    settings.uIOMemoryAlignment = 32;
    settings.uGranularity = 0x8000;
    settings.uSchedulerTypeFlags = 1;
    settings.threadPriority = 8;
    settings.threadStackSize = 0x4000;
    settings.fTargetAutoStmBufferLength = 380.0f;
    settings.uMaxConcurrentIO = 8;
}

ISndStreamMgr* Create(const SndStreamMgrSettings& settings)
{
    if (ISndStreamMgr::m_pStreamMgr || !MemoryMgr::IsInitialized())
        return nullptr;
    SndMemPoolId pool = MemoryMgr::CreatePool(nullptr, settings.uMemorySize, 32, SndMemAttr_MEM1, 0);
    if (pool == kSndInvalidPoolId)
        return nullptr;
    MemoryMgr::SetPoolName(pool, "Stream Manager");
    void* memory = MemoryMgr::Malloc(pool, sizeof(CSndStreamMgr));
    if (!memory) {
        MemoryMgr::DestroyPool(pool);
        return nullptr;
    }
    ISndStreamMgr::m_pStreamMgr = new (memory) CSndStreamMgr(pool);
    return ISndStreamMgr::m_pStreamMgr;
}

void SetFileLocationResolver(ISndFileLocationResolver* resolver)
{
    if (CSndStreamMgr* m = manager())
        m->resolver = resolver;
}

ISndFileLocationResolver* GetFileLocationResolver()
{
    CSndStreamMgr* m = manager();
    return m ? m->resolver : nullptr;
}

uint32_t CreateDevice(const SndDeviceSettings& settings, ISndIOHookDeferred* hook)
{
    CSndStreamMgr* m = manager();
    if (!m || settings.uGranularity == 0)
        return kInvalidDeviceID;
    for (uint32_t id = 0; id < kMaxDevices; ++id) {
        CSndStreamMgr::SDevice& d = m->devices[id];
        if (d.used)
            continue;
        // The IO memory: fixed blocks of the granularity from MEM2.
        d.ioPool = MemoryMgr::CreatePool(nullptr, settings.uIOMemorySize, settings.uGranularity,
                                         SndMemAttr_MEM2 | SndMemAttr_FixedSizeBlocks, settings.uIOMemoryAlignment);
        if (d.ioPool == kSndInvalidPoolId)
            return kInvalidDeviceID;
        d.deferred = nullptr;
        if (!(settings.uSchedulerTypeFlags & 1) && (settings.uSchedulerTypeFlags & 2) && hook) {
            d.deferred = StreamMgr::CreateDeferredDevice(settings.uGranularity, settings.uMaxConcurrentIO,
                                                         settings.threadPriority, settings.threadStackSize, hook,
                                                         m->pool);
            if (!d.deferred) {
                MemoryMgr::DestroyPool(d.ioPool);
                return kInvalidDeviceID;
            }
        }
        d.used = true;
        d.hook = hook;
        d.settings = settings;
        return id;
    }
    return kInvalidDeviceID;
}

SNDRESULT DestroyDevice(uint32_t deviceID)
{
    CSndStreamMgr* m = manager();
    if (!m || deviceID >= kMaxDevices || !m->devices[deviceID].used)
        return SND_Fail;
    StreamMgr::DestroyDeferredDevice(m->devices[deviceID].deferred);
    MemoryMgr::DestroyPool(m->devices[deviceID].ioPool);
    m->devices[deviceID] = {};
    return SND_Success;
}

}  // namespace StreamMgr
}  // namespace SND
