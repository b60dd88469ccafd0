// The records and interfaces through which the stream manager reaches the
// game's file code: the resolver turns a bank name or a streamed file ID
// into a file descriptor, and a low-level IO hook reads byte ranges of the
// described file for one device. The game implements them (snd_file_access.h);
// the stream manager only calls them.
#pragma once

#include "sound/snd_types.h"

namespace SND {
namespace StreamMgr {

enum SndOpenMode : uint32_t {
    SndOpenMode_Read = 0,
    SndOpenMode_Write = 1,
    SndOpenMode_WriteOvrwr = 2,
    SndOpenMode_ReadWrite = 3,
};

struct SndFileSystemFlags {
    uint32_t uCompanyID;
    uint32_t uCodecID;
    uint32_t uCustomParamSize;
    void* pCustomParam;
    bool bIsLanguageSpecific;
    bool bIsAutomaticStream;  // set by the stream manager: true for automatic streams
};

// Filled by the resolver, handed back to the hook on every call. A
// transfer's file position is the stream position + uSector x block size.
struct SndFileDesc {
    int64_t iFileSize;  // negative is invalid
    uint32_t uSector;
    uint32_t uCustomParamSize;
    uint32_t uCustomParam;
    void* hFile;        // the resolver's and the hook's own use
    uint32_t deviceID;
};

// What a stream tells about itself.
struct SndStreamInfo {
    uint32_t deviceID;
    const char* pszName;  // null when the stream has no name
    uint64_t uSize;
    bool bIsOpen;
};

struct SndIoHeuristics {
    float fDeadline;   // milliseconds
    int8_t priority;   // 0 to 100
};

// A blocking hook's transfer.
struct SndIOTransferInfo {
    uint64_t uFilePosition;
    uint32_t uBufferSize;
    uint32_t uRequestedSize;
};

struct SndAsyncIOTransferInfo;
typedef void (*SndIOCallback)(SndAsyncIOTransferInfo* transfer, SNDRESULT result);

// A deferred hook's transfer; the hook ends it through pCallback.
struct SndAsyncIOTransferInfo {
    uint64_t uFilePosition;
    uint32_t uBufferSize;
    uint32_t uRequestedSize;
    void* pBuffer;
    SndIOCallback pCallback;
    void* pCookie;      // the device's transfer record
    void* pCustomData;
};

const uint32_t kDeviceNameLength = 16;  // UTF-16 units, the terminating zero included

struct SndDeviceDesc {
    uint32_t deviceID;
    bool bCanWrite;
    bool bCanRead;
    uint16_t szDeviceName[kDeviceNameLength];
    uint32_t uStringSize;  // the name's length plus one, 0 for none
};

class ISndFileLocationResolver {
public:
    virtual ~ISndFileLocationResolver() {}
    // SND_Success when found; any other result goes back to the stream's
    // creator. openNow is left true when the descriptor is complete.
    virtual SNDRESULT Open(const char* fileName, SndOpenMode mode, SndFileSystemFlags* flags, bool& openNow,
                           SndFileDesc& desc) = 0;
    virtual SNDRESULT Open(uint32_t fileID, SndOpenMode mode, SndFileSystemFlags* flags, bool& openNow,
                           SndFileDesc& desc) = 0;
};

class ISndLowLevelIOHook {
public:
    virtual ~ISndLowLevelIOHook() {}
    virtual SNDRESULT Close(SndFileDesc& desc) = 0;
    virtual uint32_t GetBlockSize(SndFileDesc& desc) = 0;  // 0 is refused
    virtual void GetDeviceDesc(SndDeviceDesc& desc) = 0;
    virtual uint32_t GetDeviceData() = 0;
};

// Reads and writes complete before they return.
class ISndIOHookBlocking : public ISndLowLevelIOHook {
public:
    virtual SNDRESULT Read(SndFileDesc& desc, const SndIoHeuristics& heuristics, void* buffer,
                           SndIOTransferInfo& transfer) = 0;
    virtual SNDRESULT Write(SndFileDesc& desc, const SndIoHeuristics& heuristics, void* buffer,
                            SndIOTransferInfo& transfer) = 0;
};

// A transfer ends through its callback, now or later; a result other than
// SND_Success means the callback will not be called.
class ISndIOHookDeferred : public ISndLowLevelIOHook {
public:
    virtual SNDRESULT Read(SndFileDesc& desc, const SndIoHeuristics& heuristics,
                           SndAsyncIOTransferInfo& transfer) = 0;
    virtual SNDRESULT Write(SndFileDesc& desc, const SndIoHeuristics& heuristics,
                            SndAsyncIOTransferInfo& transfer) = 0;
    virtual void Cancel(SndFileDesc& desc, SndAsyncIOTransferInfo& transfer,
                        bool& cancelAllTransfersForThisFile) = 0;
};

}  // namespace StreamMgr
}  // namespace SND
