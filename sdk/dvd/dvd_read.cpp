// Opening disc files, reads, drive states and the injected faults.
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/dvd/dvd_table.h"
#include "sdk/os/control.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <new>
#include <thread>

namespace {

const u32 kCommandRead = 1;
const u32 kCommandCheckDisk = 2;

// The lock and wake-ups live for the whole process and are never destroyed:
// the worker thread still waits on them while the program exits.
struct Sync {
    std::mutex lock;
    std::condition_variable wake;  // worker: work may be runnable
    std::condition_variable idle;  // waiters: a command finished
};
alignas(Sync) unsigned char sSyncStorage[sizeof(Sync)];
Sync& discSync()
{
    static Sync* s = new (sSyncStorage) Sync;
    return *s;
}

// Queue of commands not yet finished and the injected state, under the sync lock.
HostDeque<DVDCommandBlock*> sQueue;
int sRunning = 0;
s32 sInjectedState = DVD_STATE_END;
bool sDiscPresent = true;
s32 sFailCount = 0;
s32 sFailEndState = DVD_STATE_FATAL_ERROR;
s32 sReadsStarted = 0;
u32 sLastReadLength = 0;
s32 sShortCount = 0;
u32 sShortBytes = 0;
bool sWorkerStarted = false;
s32 sBusyPolls = 0;
s32 sRefuseCount = 0;
// Reads that stay busy for their remaining status polls.
struct Delayed {
    const DVDCommandBlock* block;
    s32 polls;
};
HostVector<Delayed> sDelayed;

bool isDelayed(const DVDCommandBlock* block)
{
    for (const Delayed& d : sDelayed)
        if (d.block == block)
            return true;
    return false;
}

void forgetDelayed(const DVDCommandBlock* block)
{
    for (size_t i = 0; i < sDelayed.size(); ++i) {
        if (sDelayed[i].block == block) {
            sDelayed.erase(sDelayed.begin() + long(i));
            return;
        }
    }
}
HostString sRootText;

bool deterministic()
{
    return OSControlIsDeterministic() != FALSE;
}

void setState(DVDCommandBlock* block, s32 state)
{
    __atomic_store_n(&block->state, state, __ATOMIC_RELEASE);
}

// Reads the block's request from the host; returns the result for the
// callback and sets the block's final state. Never holds discSync().lock.
s32 performRead(DVDFileInfo* file, bool fail, s32 failState, u32 limit)
{
    DVDCommandBlock* block = &file->cb;
    if (fail) {
        setState(block, failState);
        return DVD_RESULT_FATAL_ERROR;
    }
    HostString hostPath;
    {
        std::lock_guard<std::mutex> lock(dvd::tableLock());
        const dvd::Table& t = dvd::table();
        if (file->startAddr < t.entries.size() && !t.entries[file->startAddr].isDir)
            hostPath = t.entries[file->startAddr].hostPath;
    }
    char* out = static_cast<char*>(block->addr);
    // An injected short read transfers only its first bytes; the rest of
    // the buffer is left as it was.
    const u32 length = block->length < limit ? block->length : limit;
    int fd = hostPath.empty() ? -1 : open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        setState(block, DVD_STATE_FATAL_ERROR);
        return DVD_RESULT_FATAL_ERROR;
    }
    u32 done = 0;
    while (done < length) {
        ssize_t n = pread(fd, out + done, length - done, off_t(block->offset) + off_t(done));
        if (n < 0) {
            close(fd);
            setState(block, DVD_STATE_FATAL_ERROR);
            return DVD_RESULT_FATAL_ERROR;
        }
        if (n == 0)
            break;
        done += u32(n);
    }
    close(fd);
    // Past the end of the file the disc reads as zeros.
    if (done < length)
        memset(out + done, 0, length - done);
    block->transferredSize = length;
    setState(block, DVD_STATE_END);
    return s32(length);
}

// Runs one command that has left the queue and calls its callback.
void execute(DVDCommandBlock* block, bool fail, s32 failState, bool discPresent, u32 limit)
{
    if (block->command == kCommandCheckDisk) {
        setState(block, DVD_STATE_END);
        if (block->callback)
            block->callback(discPresent ? 1 : 0, block);
        return;
    }
    DVDFileInfo* file = reinterpret_cast<DVDFileInfo*>(block);
    s32 result = performRead(file, fail, failState, limit);
    if (file->callback)
        file->callback(result, file);
}

// A command taken off the queue with the fault settings it runs under.
struct Taken {
    DVDCommandBlock* block = nullptr;
    bool fail = false;
    s32 failState = DVD_STATE_FATAL_ERROR;
    bool discPresent = true;
    u32 limit = 0xFFFFFFFFu;  // most bytes the read may transfer
};

// Takes the first runnable command off the queue (caller holds the sync
// lock): disc checks always run, reads only while no drive state is
// injected. False when nothing can run.
bool takeRunnable(Taken& taken)
{
    for (auto it = sQueue.begin(); it != sQueue.end(); ++it) {
        DVDCommandBlock* block = *it;
        if (block->command == kCommandRead && (sInjectedState != DVD_STATE_END || isDelayed(block)))
            continue;
        sQueue.erase(it);
        taken.block = block;
        taken.fail = false;
        taken.failState = sFailEndState;
        taken.discPresent = sDiscPresent;
        if (block->command == kCommandRead && sFailCount > 0) {
            --sFailCount;
            taken.fail = true;
        } else if (block->command == kCommandRead && sShortCount > 0) {
            --sShortCount;
            taken.limit = sShortBytes;
        }
        if (block->command == kCommandRead) {
            ++sReadsStarted;
            sLastReadLength = block->length;
        }
        setState(block, DVD_STATE_BUSY);
        ++sRunning;
        return true;
    }
    return false;
}

// Runs a taken command without the lock, then marks it finished.
void runTaken(const Taken& taken)
{
    execute(taken.block, taken.fail, taken.failState, taken.discPresent, taken.limit);
    std::lock_guard<std::mutex> lock(discSync().lock);
    --sRunning;
    discSync().idle.notify_all();
}

void workerMain()
{
    for (;;) {
        Taken taken;
        {
            std::unique_lock<std::mutex> lock(discSync().lock);
            while (!takeRunnable(taken))
                discSync().wake.wait(lock);
        }
        runTaken(taken);
    }
}

// Deterministic mode: runs every runnable command now, on this thread.
void drainNow()
{
    for (;;) {
        Taken taken;
        {
            std::lock_guard<std::mutex> lock(discSync().lock);
            if (!takeRunnable(taken))
                return;
        }
        runTaken(taken);
    }
}

void submit(DVDCommandBlock* block)
{
    {
        std::lock_guard<std::mutex> lock(discSync().lock);
        setState(block, DVD_STATE_WAITING);
        sQueue.push_back(block);
        if (block->command == kCommandRead && sBusyPolls > 0)
            sDelayed.push_back(Delayed{block, sBusyPolls});
        if (!deterministic() && !sWorkerStarted) {
            sWorkerStarted = true;
            std::thread(workerMain).detach();
        }
    }
    if (deterministic())
        drainNow();
    else
        discSync().wake.notify_all();
}

void waitIdleLocked(std::unique_lock<std::mutex>& lock)
{
    // Held reads cannot run; everything else must finish.
    auto idle = [] {
        if (sRunning)
            return false;
        for (DVDCommandBlock* b : sQueue)
            if (b->command != kCommandRead || (sInjectedState == DVD_STATE_END && !isDelayed(b)))
                return false;
        return true;
    };
    while (!idle())
        discSync().idle.wait(lock);
}

}  // namespace

extern "C" {

void DVDInit(void)
{
    std::lock_guard<std::mutex> lock(dvd::tableLock());
    // A disc set before start-up stays; otherwise the drive holds an empty disc.
    if (dvd::table().entries.empty())
        dvd::listFolder(dvd::table(), nullptr);
}

BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo)
{
    if (!fileInfo)
        return FALSE;
    std::lock_guard<std::mutex> lock(dvd::tableLock());
    const dvd::Table& t = dvd::table();
    if (entrynum < 0 || size_t(entrynum) >= t.entries.size() || t.entries[size_t(entrynum)].isDir)
        return FALSE;
    const dvd::Entry& e = t.entries[size_t(entrynum)];
    memset(fileInfo, 0, sizeof(*fileInfo));
    fileInfo->startAddr = u32(entrynum);
    // Disc files are at most 4 GB; the console's length field is 32 bits.
    fileInfo->length = e.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(e.size);
    fileInfo->cb.state = DVD_STATE_END;
    return TRUE;
}

BOOL DVDOpen(const char* fileName, DVDFileInfo* fileInfo)
{
    return DVDFastOpen(DVDConvertPathToEntrynum(fileName), fileInfo);
}

BOOL DVDClose(DVDFileInfo* fileInfo)
{
    return fileInfo ? TRUE : FALSE;
}

BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio)
{
    (void)prio;
    if (!fileInfo || !addr || length <= 0 || (length & 31) || offset < 0 || (offset & 3) ||
        (reinterpret_cast<uintptr_t>(addr) & 31))
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(discSync().lock);
        if (sRefuseCount > 0) {
            --sRefuseCount;
            return FALSE;
        }
    }
    DVDCommandBlock* block = &fileInfo->cb;
    block->command = kCommandRead;
    block->addr = addr;
    block->length = u32(length);
    block->offset = u32(offset);
    block->transferredSize = 0;
    fileInfo->callback = callback;
    submit(block);
    return TRUE;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block)
{
    if (!block)
        return DVD_STATE_FATAL_ERROR;
    bool released = false;
    {
        std::lock_guard<std::mutex> lock(discSync().lock);
        for (size_t i = 0; i < sDelayed.size(); ++i) {
            if (sDelayed[i].block != block)
                continue;
            if (--sDelayed[i].polls <= 0) {
                sDelayed.erase(sDelayed.begin() + long(i));
                released = true;
            }
            break;
        }
        if (!released && isDelayed(block))
            return DVD_STATE_BUSY;
    }
    if (released) {
        // The last busy poll lets the read run; it still answers busy.
        if (deterministic())
            drainNow();
        else
            discSync().wake.notify_all();
        return DVD_STATE_BUSY;
    }
    return __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
}

s32 DVDCancel(DVDCommandBlock* block)
{
    if (!block)
        return -1;
    bool dequeued = false;
    {
        std::unique_lock<std::mutex> lock(discSync().lock);
        for (auto it = sQueue.begin(); it != sQueue.end(); ++it) {
            if (*it == block) {
                sQueue.erase(it);
                forgetDelayed(block);
                dequeued = true;
                break;
            }
        }
        // A running command cannot be stopped: wait until it has finished.
        while (!dequeued && sRunning && __atomic_load_n(&block->state, __ATOMIC_ACQUIRE) == DVD_STATE_BUSY)
            discSync().idle.wait(lock);
        if (dequeued)
            discSync().idle.notify_all();
    }
    if (!dequeued)
        return 0;
    setState(block, DVD_STATE_CANCELED);
    if (block->command == kCommandCheckDisk) {
        if (block->callback)
            block->callback(DVD_RESULT_CANCELED, block);
    } else {
        DVDFileInfo* file = reinterpret_cast<DVDFileInfo*>(block);
        if (file->callback)
            file->callback(DVD_RESULT_CANCELED, file);
    }
    return 0;
}

s32 DVDGetDriveStatus(void)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    if (sInjectedState != DVD_STATE_END)
        return sInjectedState;
    return (sRunning || !sQueue.empty()) ? DVD_STATE_BUSY : DVD_STATE_END;
}

BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback)
{
    if (!block)
        return FALSE;
    block->command = kCommandCheckDisk;
    block->callback = callback;
    submit(block);
    return TRUE;
}

BOOL DVDControlSetRoot(const char* hostDir)
{
    {
        std::unique_lock<std::mutex> lock(discSync().lock);
        waitIdleLocked(lock);
    }
    std::lock_guard<std::mutex> lock(dvd::tableLock());
    bool ok = dvd::listFolder(dvd::table(), hostDir);
    sRootText = dvd::table().root;
    return ok ? TRUE : FALSE;
}

const char* DVDControlGetRoot(void)
{
    return sRootText.c_str();
}

void DVDControlSetDriveStatus(s32 state)
{
    {
        std::lock_guard<std::mutex> lock(discSync().lock);
        sInjectedState = state;
        if (state == DVD_STATE_END)
            sDiscPresent = true;
    }
    if (state == DVD_STATE_END) {
        if (deterministic())
            drainNow();
        else
            discSync().wake.notify_all();
    }
}

void DVDControlSetDiscPresent(BOOL present)
{
    {
        std::lock_guard<std::mutex> lock(discSync().lock);
        sDiscPresent = present != FALSE;
    }
    DVDControlSetDriveStatus(present ? DVD_STATE_END : DVD_STATE_NO_DISK);
}

void DVDControlFailReads(s32 count, s32 endState)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    sFailCount = count < 0 ? 0 : count;
    sFailEndState = endState;
}

void DVDControlSetBusyPolls(s32 polls)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    sBusyPolls = polls < 0 ? 0 : polls;
}

void DVDControlRefuseReads(s32 count)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    sRefuseCount = count < 0 ? 0 : count;
}

void DVDControlShortReads(s32 count, u32 bytes)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    sShortCount = count < 0 ? 0 : count;
    sShortBytes = bytes;
}

s32 DVDControlGetReadsStarted(void)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    return sReadsStarted;
}

u32 DVDControlGetLastReadLength(void)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    return sLastReadLength;
}

s32 DVDControlGetPendingReads(void)
{
    std::lock_guard<std::mutex> lock(discSync().lock);
    s32 n = sRunning;
    for (DVDCommandBlock* b : sQueue)
        if (b->command == kCommandRead)
            ++n;
    return n;
}

void DVDControlWaitIdle(void)
{
    std::unique_lock<std::mutex> lock(discSync().lock);
    waitIdleLocked(lock);
}

}  // extern "C"
