// SND::StreamMgr (see snd_stream_mgr.h).
#include "sound/snd_stream_mgr.h"

#include "sound/snd_memory.h"
#include "sound/snd_stream_device.h"

#include <cstring>
#include <new>

namespace SND {

using namespace StreamMgr;

// Keeps the one stream manager, the table of IO devices and the file resolver as file-level state,
// and turns open requests into streams on those devices. A create call runs open, which asks the
// resolver for a descriptor and looks up the device it names, then a maker that builds the
// stream's task, then finish, which settles the file state and gives the task to the device.
// Create must come before CreateDevice, and a resolver must be set before a stream can be made.
// Destroy clears all of this state, so a later Create needs its resolver and devices set up again.
ISndStreamMgr* ISndStreamMgr::m_pStreamMgr = nullptr;

namespace {

SndMemPoolId sStreamMgrPoolId = kSndInvalidPoolId;
ISndFileLocationResolver* sResolver = nullptr;
CSndDeviceBase** sDevices = nullptr;  // indexed by device ID; a destroyed device leaves null
// Counts table slots, empty ones included, so it does not drop when a device is destroyed; Destroy
// sets it back to zero.
uint32_t sNumDevices = 0;

// Gives null both for an ID past the table and for an empty slot, so callers need one test.
// kInvalidDeviceID is the largest 32-bit value and fails the range check.
CSndDeviceBase* deviceOf(uint32_t id)
{
    return id < sNumDevices ? sDevices[id] : nullptr;
}

// How a stream's file was named, for the deferred open.
struct SFileName {
    const char* name;  // null: by file ID
    uint32_t fileID;
};

class CSndStreamMgr : public ISndStreamMgr {
public:
    void Destroy() override;
    SNDRESULT CreateStd(const char* fileName, SndFileSystemFlags* flags, SndOpenMode mode, ISndStdStream*& out,
                        bool openNow) override
    {
        // Cleared before the name is checked, so a refused call also leaves the caller with null.
        out = nullptr;
        if (!fileName)
            return SND_InvalidParameter;
        return createStd({fileName, 0}, flags, mode, out, openNow);
    }
    SNDRESULT CreateStd(uint32_t fileID, SndFileSystemFlags* flags, SndOpenMode mode, ISndStdStream*& out,
                        bool openNow) override
    {
        out = nullptr;
        return createStd({nullptr, fileID}, flags, mode, out, openNow);
    }
    SNDRESULT CreateAuto(const char* fileName, SndFileSystemFlags* flags, const SndAutoStmHeuristics& heuristics,
                         SndAutoStmBufSettings* bufferSettings, ISndAutoStream*& out, bool openNow) override
    {
        out = nullptr;
        if (!fileName)
            return SND_InvalidParameter;
        return createAuto({fileName, 0}, flags, heuristics, bufferSettings, out, openNow);
    }
    SNDRESULT CreateAuto(uint32_t fileID, SndFileSystemFlags* flags, const SndAutoStmHeuristics& heuristics,
                         SndAutoStmBufSettings* bufferSettings, ISndAutoStream*& out, bool openNow) override
    {
        out = nullptr;
        return createAuto({nullptr, fileID}, flags, heuristics, bufferSettings, out, openNow);
    }

private:
    SNDRESULT open(const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode, bool& openNow,
                   SndFileDesc& desc, CSndDeviceBase*& device);
    SNDRESULT finish(CSndStmTask* task, const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode,
                     bool openNow);
    template <class FMake>
    SNDRESULT create(const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode, bool openNow, FMake make);
    SNDRESULT createStd(const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode, ISndStdStream*& out,
                        bool openNow);
    SNDRESULT createAuto(const SFileName& file, SndFileSystemFlags* flags, const SndAutoStmHeuristics& heuristics,
                         SndAutoStmBufSettings* bufferSettings, ISndAutoStream*& out, bool openNow);
};

// Opens the file through the resolver and finds its device.
SNDRESULT CSndStreamMgr::open(const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode, bool& openNow,
                              SndFileDesc& desc, CSndDeviceBase*& device)
{
    device = nullptr;
    if (!sResolver)
        return SND_Fail;
    desc = SndFileDesc();
    // openNow came in by reference: the value it holds after this call decides in create and
    // finish whether the file counts as open or gets a deferred open.
    SNDRESULT r = file.name ? sResolver->Open(file.name, mode, flags, openNow, desc)
                            : sResolver->Open(file.fileID, mode, flags, openNow, desc);
    if (r != SND_Success)
        return r;
    // The device ID comes from the resolver, so it may name a slot that is empty or was never
    // made; that ends as SND_Fail.
    device = deviceOf(desc.deviceID);
    return device ? SND_Success : SND_Fail;
}

// Marks the new stream's file open, or records how to open it before its
// first transfer, and hands the stream to its device.
SNDRESULT CSndStreamMgr::finish(CSndStmTask* task, const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode,
                                bool openNow)
{
    // A deferred open needs its name or ID, flags and mode stored with the task. If that fails,
    // the task is deleted here; no file is open yet, so there is none to close.
    if (!openNow && task->SetDeferredFileOpen(file.name, file.fileID, flags, mode) != SND_Success) {
        task->device->DeleteTask(task);
        return SND_Fail;
    }
    {
        SIntLock lock;
        task->fileOpen = openNow;
        if (openNow)
            task->OnSetFileSize();
    }
    // Comes last, so the device receives a task whose open state and size are already settled.
    task->device->AddTask(task);
    return SND_Success;
}

template <class FMake>
SNDRESULT CSndStreamMgr::create(const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode, bool openNow,
                                FMake make)
{
    SndFileDesc desc;
    CSndDeviceBase* device;
    SNDRESULT r = open(file, flags, mode, openNow, desc, device);
    if (r != SND_Success)
        return r;
    // The maker hides the stream type: it stores the typed stream pointer in its caller's variable
    // and returns the task that finish works on.
    CSndStmTask* task = make(device, desc);
    if (!task) {
        // Without a task nothing owns the opened file, so it is closed here through the device's
        // hook. With a deferred open there is nothing to close.
        if (openNow)
            device->hook->Close(desc);
        return SND_Fail;
    }
    return finish(task, file, flags, mode, openNow);
}

SNDRESULT CSndStreamMgr::createStd(const SFileName& file, SndFileSystemFlags* flags, SndOpenMode mode,
                                   ISndStdStream*& out, bool openNow)
{
    if (flags)
        flags->bIsAutomaticStream = false;
    ISndStdStream* stream = nullptr;
    SNDRESULT r = create(file, flags, mode, openNow, [&](CSndDeviceBase* device, const SndFileDesc& desc) {
        return CreateStdOnDevice(device, desc, mode, stream);
    });
    // finish can delete the task after the maker has set stream, so the pointer is passed on only
    // when the whole chain succeeded.
    out = r == SND_Success ? stream : nullptr;
    return r;
}

SNDRESULT CSndStreamMgr::createAuto(const SFileName& file, SndFileSystemFlags* flags,
                                    const SndAutoStmHeuristics& heuristics, SndAutoStmBufSettings* bufferSettings,
                                    ISndAutoStream*& out, bool openNow)
{
    if (heuristics.fThroughput < 0.0f || heuristics.priority < 0 || heuristics.priority > 100)
        return SND_InvalidParameter;
    // Written into the caller's own flags before the resolver is asked, so the resolver can tell
    // the kind of stream.
    if (flags)
        flags->bIsAutomaticStream = true;
    // Only files known by ID (and not asked out of it) share the stream cache.
    const uint32_t cacheID = file.name || (flags && flags->uCompanyID != 0) ? kUntagged : file.fileID;
    ISndAutoStream* stream = nullptr;
    // File ID 1234 with null flags goes in with cacheID 1234; the same file opened by name goes in
    // as kUntagged.
    SNDRESULT r = create(file, flags, SndOpenMode_Read, openNow, [&](CSndDeviceBase* device, const SndFileDesc& desc) {
        return CreateAutoOnDevice(device, desc, cacheID, heuristics, bufferSettings, stream);
    });
    out = r == SND_Success ? stream : nullptr;
    return r;
}

void CSndStreamMgr::Destroy()
{
    // From here on open fails at its first test, so no new stream can reach a device that is being
    // torn down.
    sResolver = nullptr;
    // Devices go before the table and the pool, because their memory comes from that pool.
    for (uint32_t id = 0; id < sNumDevices; ++id)
        if (sDevices[id])
            sDevices[id]->Destroy();
    if (sDevices)
        MemoryMgr::Free(sStreamMgrPoolId, sDevices);
    sDevices = nullptr;
    sNumDevices = 0;
    m_pStreamMgr = nullptr;
    if (MemoryMgr::IsInitialized() && sStreamMgrPoolId != kSndInvalidPoolId) {
        // The object was built with placement new in the pool, so it is destroyed and freed by
        // hand. What follows uses file-level state and no member.
        this->~CSndStreamMgr();
        MemoryMgr::Free(sStreamMgrPoolId, this);
    }
    MemoryMgr::DestroyPool(sStreamMgrPoolId);
    sStreamMgrPoolId = kSndInvalidPoolId;
}

}  // namespace

namespace StreamMgr {

// Passes the cleanup on to each live device and tells the requester apart from the others by the
// first argument.
void ForceCleanupAll(CSndDeviceBase* requester, int8_t priority)
{
    for (uint32_t id = 0; id < sNumDevices; ++id)
        if (sDevices[id])
            sDevices[id]->ForceCleanup(sDevices[id] == requester, priority);
}

void GetDefaultSettings(SndStreamMgrSettings& settings)
{
    settings.uMemorySize = 0x10000;
}

void GetDefaultDeviceSettings(SndDeviceSettings& settings)
{
    settings.pIOMemory = nullptr;
    // With the granularity below, this gives 0x200000 / 0x4000 = 128 IO blocks.
    settings.uIOMemorySize = 0x200000;
    settings.uIOMemoryAlignment = 32;
    settings.ePoolAttributes = SndMemAttr_MEM2;
    settings.uGranularity = 0x4000;
    // Selects the blocking device, so uMaxConcurrentIO below matters only once a caller changes
    // this to the deferred kind.
    settings.uSchedulerTypeFlags = 1;
    settings.threadProperties.nPriority = 8;
    settings.threadProperties.uStackSize = 0x4000;
    settings.fTargetAutoStmBufferLength = 380.0f;
    settings.uMaxConcurrentIO = 8;
    settings.fMaxCacheRatio = 1.0f;
}

ISndStreamMgr* Create(const SndStreamMgrSettings& settings)
{
    if (!MemoryMgr::IsInitialized())
        return nullptr;
    // A second call returns the existing manager and ignores its settings; the pool keeps its
    // first size.
    if (ISndStreamMgr::m_pStreamMgr)
        return ISndStreamMgr::m_pStreamMgr;
    // The pool comes first because the manager object itself is allocated from it. If that
    // allocation fails, the pool is taken down again and its ID reset, so Create can be tried
    // again.
    sStreamMgrPoolId = MemoryMgr::CreatePool(nullptr, settings.uMemorySize, 32, SndMemAttr_MEM1, 0);
    if (sStreamMgrPoolId == kSndInvalidPoolId)
        return nullptr;
    MemoryMgr::SetPoolName(sStreamMgrPoolId, "Stream Manager");
    void* memory = MemoryMgr::Malloc(sStreamMgrPoolId, sizeof(CSndStreamMgr));
    if (!memory) {
        MemoryMgr::DestroyPool(sStreamMgrPoolId);
        sStreamMgrPoolId = kSndInvalidPoolId;
        return nullptr;
    }
    ISndStreamMgr::m_pStreamMgr = new (memory) CSndStreamMgr;
    return ISndStreamMgr::m_pStreamMgr;
}

void SetFileLocationResolver(ISndFileLocationResolver* resolver)
{
    sResolver = resolver;
}

ISndFileLocationResolver* GetFileLocationResolver()
{
    return sResolver;
}

uint32_t CreateDevice(const SndDeviceSettings& settings, ISndLowLevelIOHook* hook)
{
    if (!ISndStreamMgr::m_pStreamMgr)
        return kInvalidDeviceID;
    if (!(settings.uSchedulerTypeFlags & 3))
        return kInvalidDeviceID;
    // Takes the first empty slot. With devices 0, 1 and 2 and device 1 destroyed, the new one gets
    // ID 1, so an ID must not be kept after DestroyDevice.
    uint32_t id = 0;
    while (id < sNumDevices && sDevices[id])
        ++id;
    if (id == sNumDevices) {
        // The array grows by one slot.
        CSndDeviceBase** grown = static_cast<CSndDeviceBase**>(
            MemoryMgr::Malloc(sStreamMgrPoolId, uint32_t(sizeof(CSndDeviceBase*) * (sNumDevices + 1))));
        // The old table is still in place at this point, so running out of memory leaves the
        // existing devices as they were.
        if (!grown)
            return kInvalidDeviceID;
        if (sDevices) {
            memcpy(grown, sDevices, sizeof(CSndDeviceBase*) * sNumDevices);
            MemoryMgr::Free(sStreamMgrPoolId, sDevices);
        }
        // The new slot starts empty; if a later step fails, it stays that way and the next
        // CreateDevice takes it.
        grown[sNumDevices] = nullptr;
        sDevices = grown;
        ++sNumDevices;
    }
    void* memory = MemoryMgr::Malloc(sStreamMgrPoolId, sizeof(CSndDeviceBase));
    if (!memory)
        return kInvalidDeviceID;
    CSndDeviceBase* device = new (memory) CSndDeviceBase;
    if (device->Init(settings, id, hook, sStreamMgrPoolId) != SND_Success) {
        device->Destroy();
        return kInvalidDeviceID;
    }
    // Entered only after Init has succeeded, so deviceOf cannot return a device that failed to
    // start.
    sDevices[id] = device;
    return id;
}

SNDRESULT DestroyDevice(uint32_t deviceID)
{
    CSndDeviceBase* device = deviceOf(deviceID);
    if (!device)
        return SND_InvalidParameter;
    device->Destroy();
    // The slot is emptied but the table is not compacted, which keeps the IDs of the other devices
    // valid.
    sDevices[deviceID] = nullptr;
    return SND_Success;
}

}  // namespace StreamMgr
}  // namespace SND
