// CSndBankMgr: the bank thread and its command queue.
//
// Bank commands run one at a time on the bank thread, in posting order;
// each ends with its callback (bank ID, result, pool ID, cookie) on that
// thread. This is the least the engine's start-up needs: in-memory banks
// are checked (header, version 56, chunk framing) and recorded as loaded;
// their items are not read yet, and banks by name answer 56 until banks
// are read from the disc.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"

enum ESndBankCommand : uint32_t {
    eSndBankCommand_Load = 0,
    eSndBankCommand_Unload = 1,
    eSndBankCommand_UnprepareAllEvents = 5,
    eSndBankCommand_ClearBanks = 8,
};

enum ESndBankSource : uint32_t {
    eSndBankSource_Name = 0,
    eSndBankSource_Memory = 1,
};

struct SndBankCommand {
    uint32_t command;
    SndBankCallbackFunc callback;
    void* cookie;
    uint32_t source;
    uint32_t bankID;
    SndMemPoolId poolID;
    const void* data;
    uint32_t size;
    SndBankCommand* next;
};

class CSndBankMgr {
public:
    static const uint32_t kVersion = 56;
    static const uint32_t kMaxBanks = 64;
    static const uint32_t kMaxNameLength = 260;

    // Starts the bank thread; 1, or 2 when it cannot be started.
    SNDRESULT Init(int32_t priority, uint32_t stackSize);
    void StopThread();
    void Term();

    // Copies the command into the queue; 52 when out of memory, 2 when the
    // thread does not run.
    SNDRESULT QueueBankCommand(const SndBankCommand& command);
    void UpdateBankName(uint32_t bankID, const char* stem);
    // The u32 at offset 12 of a bank in memory (its ID), 0 below 24 bytes.
    static uint32_t GetBankIDFromInMemorySpace(const void* data, uint32_t size);
    // Checks an in-memory bank: 1, 64 for another version, 7 for a chunk
    // that runs past the end or a missing header.
    static SNDRESULT CheckBank(const uint8_t* data, uint32_t size);
    bool IsLoaded(uint32_t bankID);
    uint32_t GetLoadedCount();

private:
    static void* BankThreadFunc(void* argument);
    SNDRESULT execute(const SndBankCommand& command);

    OSThread m_thread = {};
    void* m_pStack = nullptr;
    bool m_bThreadExists = false;
    bool m_bStop = false;                 // interrupts disabled
    SndBankCommand* m_pHead = nullptr;    // interrupts disabled
    SndBankCommand* m_pTail = nullptr;
    OSThreadQueue m_queueWait;
    OSMutex m_banksLock;
    uint32_t m_loaded[kMaxBanks] = {};
    uint32_t m_loadedCount = 0;
    struct SName {
        uint32_t bankID;
        char name[kMaxNameLength];
    };
    SName m_names[kMaxBanks] = {};
};
