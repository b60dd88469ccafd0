// Open files of the flash-storage stand-in: open, close, reads, writes,
// seeks and the asynchronous read with its worker.
#include "sdk/nand/control.h"
#include "sdk/nand/nand.h"
#include "sdk/nand/nand_state.h"
#include "sdk/os/control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

namespace nandsdk {

namespace {

// Wake-ups of the read worker; never destroyed (see lock()).
struct Async {
    std::condition_variable wake;  // worker: a read was queued
    std::condition_variable idle;  // waiters: a read finished
    HostDeque<NANDCommandBlock*> queue;
    // Counts reads taken off the queue whose callback has not returned yet. Such a read is no
    // longer in the queue, so waitIdle must test both.
    int running = 0;
    bool workerStarted = false;
};
alignas(Async) unsigned char sAsyncStorage[sizeof(Async)];
Async& async()
{
    // Placement new into static storage: the static pointer makes the construction happen once
    // even with several threads, and no destructor runs, so the detached worker can keep waiting
    // on these objects during exit.
    static Async* a = new (sAsyncStorage) Async;
    return *a;
}

// Tests the low five bits: 0x1020 & 31 is 0 and passes, 0x1010 & 31 is 16 and fails.
bool aligned32(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 31) == 0; }

// Turns a caller's handle into its slot, or null for a null, out-of-range or closed handle. The
// slots are shared, so the caller must hold lock().
OpenFile* fileOf(NANDFileInfo* info)
{
    if (!info || info->slot < 0 || info->slot >= NAND_MAX_OPEN_FILES)
        return nullptr;
    OpenFile& f = state().files[info->slot];
    return f.used ? &f : nullptr;
}

s32 lengthOf(const OpenFile& f, u32* length)
{
    // The length is asked from the host each time, so it includes earlier writes. Values above
    // 0x7FFFFFFF are clamped to keep them within an s32.
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return resultOfErrno(errno);
    *length = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFFu : u32(st.st_size);
    return NAND_RESULT_OK;
}

// Reads at the file's position and moves it; the byte count or an error.
s32 readAt(OpenFile& f, void* buffer, u32 length)
{
    if (!(f.access & NAND_ACCESS_READ))
        return NAND_RESULT_ACCESS;
    // pread may deliver less than asked, so the loop goes on from what has arrived: at position 64
    // with length 96, a first answer of 32 makes the next call read 64 bytes at offset 96.
    u32 done = 0;
    while (done < length) {
        ssize_t n = pread(f.fd, static_cast<char*>(buffer) + done, length - done, off_t(f.position) + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The position moves only after the loop, so a failed read leaves it where it was.
            return resultOfErrno(errno);
        }
        // End of file: a 64-byte read from the start of a 40-byte file answers 40, and the next
        // one answers 0.
        if (n == 0)
            break;
        done += u32(n);
    }
    f.position += done;
    return s32(done);
}

// The checks every read shares; NAND_RESULT_OK when the read may go on.
s32 checkRead(NANDFileInfo* info, void* buffer, u32 length, OpenFile** file)
{
    *file = fileOf(info);
    if (!*file)
        return NAND_RESULT_INVALID;
    // 0x7FFFFFE0 is the largest multiple of 32 that fits an s32, so a byte count can't be mistaken
    // for a negative result. Length 0 passes and reads nothing.
    if (!buffer || !aligned32(buffer) || (length & 31) || length > 0x7FFFFFE0u)
        return NAND_RESULT_INVALID;
    return NAND_RESULT_OK;
}

// Performs one queued read and runs its callback (without the lock).
void runRead(NANDCommandBlock* block)
{
    s32 result;
    {
        // The lock covers the transfer but is released before the callback. The mutex is not
        // recursive, so a callback that calls back into this library would otherwise deadlock.
        std::lock_guard<std::mutex> guard(lock());
        OpenFile* f = fileOf(block->fileInfo);
        if (block->injected)
            result = block->injected;
        else
            result = f ? readAt(*f, block->buffer, block->length) : NAND_RESULT_INVALID;
    }
    if (block->callback)
        block->callback(result, block);
}

// One thread takes one block at a time, which keeps reads and their callbacks in queue order.
void worker()
{
    Async& a = async();
    for (;;) {
        NANDCommandBlock* block;
        {
            std::unique_lock<std::mutex> guard(lock());
            a.wake.wait(guard, [&] { return !a.queue.empty(); });
            block = a.queue.front();
            a.queue.pop_front();
            // Raised under the same lock as the pop, so no waiter can see an empty queue while
            // this read is still uncounted.
            ++a.running;
        }
        runRead(block);
        {
            std::lock_guard<std::mutex> guard(lock());
            --a.running;
        }
        a.idle.notify_all();
    }
}

}  // namespace

// Takes no lock itself: setRoot calls it with lock() already held. Callers' handles are not
// touched, so they keep their old slot numbers.
void closeAll()
{
    for (OpenFile& f : state().files) {
        if (f.used)
            close(f.fd);
        f = OpenFile();
    }
}

// Call it without holding lock(), and not from a read callback: the running count drops only after
// the callback returns, so the wait would never end.
void waitIdle()
{
    Async& a = async();
    std::unique_lock<std::mutex> guard(lock());
    a.idle.wait(guard, [&] { return a.queue.empty() && a.running == 0; });
}

}  // namespace nandsdk

using namespace nandsdk;

extern "C" {

s32 NANDOpen(const char* path, NANDFileInfo* info, u8 access)
{
    std::lock_guard<std::mutex> guard(lock());
    s32 r = ensureInit();
    if (r != NAND_RESULT_OK)
        return r;
    if (!info)
        return NAND_RESULT_INVALID;
    // The handle is marked closed before anything can fail, so after an error, injected ones
    // included, fileOf rejects it.
    info->slot = -1;
    info->access = 0;
    if (takeInjected(NAND_CONTROL_OP_OPEN, &r))
        return r;
    if (access < NAND_ACCESS_READ || access > NAND_ACCESS_RW)
        return NAND_RESULT_INVALID;
    HostString nandPath;
    u8 type;
    r = resolveEntry(path, NAND_TYPE_FILE, &nandPath, &type);
    if (r != NAND_RESULT_OK)
        return r;
    State& s = state();
    int slot = -1;
    // The scan goes on after a free slot is found, because a later slot may already hold the same
    // path.
    for (int i = 0; i < NAND_MAX_OPEN_FILES; ++i) {
        if (s.files[i].used && s.files[i].nandPath == nandPath)
            return NAND_RESULT_OPENFD;
        if (!s.files[i].used && slot < 0)
            slot = i;
    }
    if (slot < 0)
        return NAND_RESULT_MAXFD;
    int flags = (access == NAND_ACCESS_READ ? O_RDONLY : access == NAND_ACCESS_WRITE ? O_WRONLY : O_RDWR);
    // O_NOFOLLOW makes the host refuse a link as the last component even if one appeared after
    // resolveEntry looked; resultOfErrno turns that ELOOP into ACCESS.
    int fd = open(hostPathOf(nandPath).c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return resultOfErrno(errno);
    OpenFile& f = s.files[slot];
    f.used = true;
    f.fd = fd;
    f.access = access;
    f.position = 0;
    f.nandPath = nandPath;
    info->slot = slot;
    info->access = access;
    return NAND_RESULT_OK;
}

s32 NANDClose(NANDFileInfo* info)
{
    std::lock_guard<std::mutex> guard(lock());
    s32 r;
    if (takeInjected(NAND_CONTROL_OP_CLOSE, &r))
        return r;
    OpenFile* f = fileOf(info);
    if (!f)
        return NAND_RESULT_INVALID;
    // A read still queued for this file would find it closed.
    for (NANDCommandBlock* block : async().queue)
        if (block->fileInfo == info)
            return NAND_RESULT_BUSY;
    close(f->fd);
    *f = OpenFile();
    info->slot = -1;
    return NAND_RESULT_OK;
}

s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length)
{
    std::lock_guard<std::mutex> guard(lock());
    s32 r;
    if (takeInjected(NAND_CONTROL_OP_READ, &r))
        return r;
    OpenFile* f;
    r = checkRead(info, buffer, length, &f);
    if (r != NAND_RESULT_OK)
        return r;
    return readAt(*f, buffer, length);
}

s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback, NANDCommandBlock* block)
{
    Async& a = async();
    {
        std::lock_guard<std::mutex> guard(lock());
        OpenFile* f;
        // Bad arguments and missing read access are answered directly, and the callback does not
        // run for them.
        s32 r = checkRead(info, buffer, length, &f);
        if (r != NAND_RESULT_OK)
            return r;
        if (!block)
            return NAND_RESULT_INVALID;
        if (!(f->access & NAND_ACCESS_READ))
            return NAND_RESULT_ACCESS;
        // The queue holds only the block's pointer and the worker reads these fields later, so
        // block, handle and buffer must stay valid until the callback.
        block->fileInfo = info;
        block->buffer = buffer;
        block->length = length;
        block->callback = callback;
        block->injected = 0;
        s32 injected;
        // In the block 0 means "no injection", so an injected result of 0 is replaced by UNKNOWN;
        // otherwise the real read would run.
        if (takeInjected(NAND_CONTROL_OP_READ_ASYNC, &injected))
            block->injected = injected ? injected : NAND_RESULT_UNKNOWN;
        // In the deterministic mode control leaves this scope, which releases the lock that
        // runRead takes again.
        if (OSControlIsDeterministic() == FALSE) {
            if (!a.workerStarted) {
                std::thread(worker).detach();
                a.workerStarted = true;
            }
            a.queue.push_back(block);
            a.wake.notify_one();
            return NAND_RESULT_OK;
        }
    }
    // Deterministic: the read completes before the call returns.
    runRead(block);
    // OK means only that the read was accepted; a failure of the read itself reaches the callback
    // alone.
    return NAND_RESULT_OK;
}

s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length)
{
    std::lock_guard<std::mutex> guard(lock());
    s32 r;
    if (takeInjected(NAND_CONTROL_OP_WRITE, &r))
        return r;
    OpenFile* f = fileOf(info);
    if (!f || !buffer || !aligned32(buffer) || (length & 31) || length > 0x7FFFFFE0u)
        return NAND_RESULT_INVALID;
    if (!(f->access & NAND_ACCESS_WRITE))
        return NAND_RESULT_ACCESS;
    u32 current;
    r = lengthOf(*f, &current);
    if (r != NAND_RESULT_OK)
        return r;
    const u64 end = u64(f->position) + length;
    if (end > 0x7FFFFFFFu)
        return NAND_RESULT_INVALID;
    // Only added blocks need room. Growing from 16000 to 16032 bytes stays in one block and skips
    // the check; growing to 16416 bytes needs 2 - 1 = 1 more.
    if (end > current) {
        u32 more = blocksOf(end) - blocksOf(current);
        r = more ? checkRoom(f->nandPath, more, 0) : NAND_RESULT_OK;
        if (r != NAND_RESULT_OK)
            return r;
    }
    u32 done = 0;
    while (done < length) {
        ssize_t n = pwrite(f->fd, static_cast<const char*>(buffer) + done, length - done,
                           off_t(f->position) + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return resultOfErrno(errno);
        }
        done += u32(n);
    }
    f->position += done;
    return s32(done);
}

s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence)
{
    std::lock_guard<std::mutex> guard(lock());
    s32 r;
    if (takeInjected(NAND_CONTROL_OP_SEEK, &r))
        return r;
    OpenFile* f = fileOf(info);
    if (!f)
        return NAND_RESULT_INVALID;
    u32 length;
    r = lengthOf(*f, &length);
    if (r != NAND_RESULT_OK)
        return r;
    // An unknown whence yields -1, which the next test refuses; the real bases are never negative.
    s64 base = whence == NAND_SEEK_SET ? 0 : whence == NAND_SEEK_CUR ? s64(f->position)
             : whence == NAND_SEEK_END ? s64(length) : -1;
    if (base < 0)
        return NAND_RESULT_INVALID;
    // Added in 64 bits so that a large base and offset can't overflow. With length 100, an offset
    // of -36 from the end gives 64, while +1 gives 101 and is refused.
    s64 target = base + offset;
    if (target < 0 || target > s64(length))
        return NAND_RESULT_INVALID;
    f->position = u32(target);
    return s32(target);
}

s32 NANDGetLength(NANDFileInfo* info, u32* length)
{
    std::lock_guard<std::mutex> guard(lock());
    OpenFile* f = fileOf(info);
    if (!f || !length)
        return NAND_RESULT_INVALID;
    return lengthOf(*f, length);
}

void NANDControlWaitIdle(void)
{
    waitIdle();
}

}  // extern "C"
