// SND::SoundEngine: bank loading and unloading through the bank thread, and
// the synchronous wait on its answer.
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"

#include <cstdint>
#include <cstring>

namespace SND {
namespace SoundEngine {

namespace {

// Turns bank loads, unloads and clears into SndBankCommand records for the bank manager's queue.
// The named LoadBank returns once its command is queued and leaves the answer to the caller's
// callback. The other calls go through runSynchronously, which passes a SndSyncLoader on its own
// stack as the cookie and sleeps until DefaultBankCallbackFunc signals it; result and pool ID come
// back in that loader. Without an initialised engine bankManager gives null and nothing is queued.
CSndBankMgr* bankManager()
{
    return IsInitialized() ? g_pBankManager : nullptr;
}

// Queues a command answered through a sync loader and waits for it.
SNDRESULT runSynchronously(SndBankCommand command, SndMemPoolId* poolID)
{
    CSndBankMgr* banks = bankManager();
    if (!banks)
        return SND_Fail;
    SndSyncLoader loader;
    loader.Init();
    command.callback = DefaultBankCallbackFunc;
    command.cookie = &loader;
    // The queued command holds the address of this stack frame's loader, so the function must not
    // return before the answer. If queueing fails, Wait hands that result straight back and poolID
    // receives the invalid ID set by Init.
    SNDRESULT result = loader.Wait(banks->QueueBankCommand(command));
    if (poolID)
        *poolID = loader.memPoolId;
    return result;
}

SndBankCommand command(uint32_t kind)
{
    SndBankCommand c;
    memset(&c, 0, sizeof c);
    c.command = kind;
    c.poolID = kSndInvalidPoolId;
    return c;
}

}  // namespace

SNDRESULT SndSyncLoader::Init()
{
    result = SND_Fail;
    memPoolId = kSndInvalidPoolId;
    waitingThread = nullptr;
    signalled = false;
    return SND_Success;
}

SNDRESULT SndSyncLoader::Wait(SNDRESULT startResult)
{
    if (startResult != SND_Success)
        return startResult;
    // Interrupts stay off from the flag test to the suspend. Otherwise the callback could run
    // between the two, find no waiting thread to resume, and leave this one asleep for good.
    BOOL level = OSDisableInterrupts();
    while (!signalled) {
        waitingThread = OSGetCurrentThread();
        OSSuspendThread(static_cast<OSThread*>(waitingThread));
    }
    signalled = false;
    OSRestoreInterrupts(level);
    return result;
}

void DefaultBankCallbackFunc(uint32_t, SNDRESULT result, SndMemPoolId poolID, void* cookie)
{
    SndSyncLoader* loader = static_cast<SndSyncLoader*>(cookie);
    if (!loader)
        return;
    // The answer is stored before signalled is raised, because the waiter reads it as soon as it
    // sees the flag.
    loader->result = result;
    loader->memPoolId = poolID;
    BOOL level = OSDisableInterrupts();
    loader->signalled = true;
    if (OSThread* thread = static_cast<OSThread*>(loader->waitingThread)) {
        loader->waitingThread = nullptr;
        OSResumeThread(thread);
    }
    OSRestoreInterrupts(level);
}

SNDRESULT LoadBank(const char* name, SndBankCallbackFunc callback, void* cookie, SndMemPoolId poolID,
                   uint32_t& bankID)
{
    CSndBankMgr* banks = bankManager();
    if (!banks || !name)
        return SND_Fail;
    char stem[kMaxNameLength + 1];
    strncpy(stem, name, kMaxNameLength);
    stem[kMaxNameLength] = 0;
    // The ID is hashed from the name up to its first dot, so "Init.bnk" and "Init" give the same
    // bank.
    if (char* dot = strchr(stem, '.'))
        *dot = 0;
    bankID = GetIDFromString(stem);
    banks->UpdateBankName(bankID, stem);
    SndBankCommand c = command(eSndBankCommand_Load);
    c.callback = callback;
    c.cookie = cookie;
    c.source = eSndBankSource_Name;
    c.bankID = bankID;
    c.poolID = poolID;
    return banks->QueueBankCommand(c);
}

SNDRESULT LoadBank(const void* data, uint32_t size, uint32_t& bankID)
{
    // The address must be a multiple of 32: 0x1010 is refused because 0x1010 & 31 is 16. The
    // command carries the pointer itself, not a copy of the data.
    if (!data || (uintptr_t(data) & 31) || size < 24)
        return SND_InvalidParameter;
    bankID = CSndBankMgr::GetBankIDFromInMemorySpace(data, size);
    SndBankCommand c = command(eSndBankCommand_Load);
    c.source = eSndBankSource_Memory;
    c.bankID = bankID;
    c.data = data;
    c.size = size;
    return runSynchronously(c, nullptr);
}

SNDRESULT UnloadBank(uint32_t bankID, SndMemPoolId* poolID)
{
    SndBankCommand c = command(eSndBankCommand_Unload);
    c.bankID = bankID;
    return runSynchronously(c, poolID);
}

SNDRESULT ClearBanks()
{
    if (!bankManager())
        return SND_Fail;
    SNDRESULT result = runSynchronously(command(eSndBankCommand_UnprepareAllEvents), nullptr);
    // The banks are cleared only after the events were unprepared; a failure there is returned and
    // the banks stay.
    if (result == SND_Success)
        result = runSynchronously(command(eSndBankCommand_ClearBanks), nullptr);
    return result;
}

SNDRESULT ClearPreparedEvents()
{
    return runSynchronously(command(eSndBankCommand_UnprepareAllEvents), nullptr);
}

}  // namespace SoundEngine
}  // namespace SND
