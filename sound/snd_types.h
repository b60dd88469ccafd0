// Basic types of the sound engine: result codes and identifiers.
#pragma once

#include <cstdint>

typedef uint32_t SNDRESULT;

// Result codes of the sound engine's functions.
enum : SNDRESULT {
    SND_Success = 1,
    SND_Fail = 2,
    SND_NotAvailable = 4,
    SND_InvalidFile = 7,  // a malformed bank chunk or item body
    SND_InvalidPoolId = 14,
    SND_InvalidID = 14,
    SND_IDNotFound = 15,
    SND_InvalidInstance = 16,  // a state object that is not loaded
    SND_NoMoreData = 17,  // a stream is at its end
    SND_InvalidParameter = 31,
    SND_DataReady = 45,
    SND_NoDataReady = 46,
    SND_InsufficientMemory = 52,
    SND_NothingToTransfer = 53,  // a stream had no transfer to make; not an error
    SND_BankReadError = 56,
    SND_FormatNotReady = 63,  // a stream has not delivered its format yet
    SND_WrongBankVersion = 64,
    SND_MemManagerNotInitialized = 74,
    SND_StreamMgrNotInitialized = 75,
    SND_DeviceNotReady = 77,  // the Wii Remote speakers are busy
    SND_MustBeVirtual = 80,   // over an instance limit: the new instance starts virtual
};

typedef uint32_t SndUniqueID;      // FNV-1 of a lower-cased name; 0 is none
typedef uint32_t SndGameObjectID;  // 0 and kSndInvalidGameObject are reserved
typedef uint32_t SndPlayingID;     // 0 is none
typedef int32_t SndMemPoolId;      // -1 is none

const SndGameObjectID kSndInvalidGameObject = 0xFFFFFFFFu;  // also "all objects"
const SndMemPoolId kSndInvalidPoolId = -1;
