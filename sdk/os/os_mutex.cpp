// Recursive mutexes in the console's 24-byte OSMutex, built on futexes.
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The mutex word moves between 0, 1 and 2 by atomic operations, and the kernel is entered only
// under contention. Lock and try-lock take the word from 0, then record the calling host thread as
// owner with a count of 1; further locks by that thread only raise the count. Unlock lowers it
// and, at 0, frees the word and wakes one sleeper if there may be any.
void futexWait(volatile s32* word, s32 expected)
{
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(volatile s32* word)
{
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

s32 compareExchange(volatile s32* word, s32 expected, s32 desired)
{
    // A failed compare writes the value found into `expected`, so a result equal to the caller's
    // `expected` means the swap happened.
    __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    return expected;
}

}  // namespace

extern "C" {

void OSInitMutex(OSMutex* mutex)
{
    __atomic_store_n(&mutex->word, 0, __ATOMIC_RELEASE);
    mutex->owner = 0;
    mutex->count = 0;
    mutex->reserved[0] = mutex->reserved[1] = mutex->reserved[2] = 0;
}

void OSLockMutex(OSMutex* mutex)
{
    const s32 self = OSControlGetHostThreadId();
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) == self) {
        ++mutex->count;
        return;
    }
    // Three-state futex lock: 0 free, 1 locked, 2 locked with waiters.
    s32 c = compareExchange(&mutex->word, 0, 1);
    if (c != 0) {
        if (c != 2)
            c = __atomic_exchange_n(&mutex->word, 2, __ATOMIC_ACQUIRE);
        while (c != 0) {
            // Returns at once if the word is no longer 2, so a wake between the exchange and the
            // sleep is not lost.
            futexWait(&mutex->word, 2);
            c = __atomic_exchange_n(&mutex->word, 2, __ATOMIC_ACQUIRE);
        }
    }
    __atomic_store_n(&mutex->owner, self, __ATOMIC_RELAXED);
    mutex->count = 1;
}

BOOL OSTryLockMutex(OSMutex* mutex)
{
    const s32 self = OSControlGetHostThreadId();
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) == self) {
        ++mutex->count;
        return TRUE;
    }
    if (compareExchange(&mutex->word, 0, 1) != 0)
        return FALSE;
    __atomic_store_n(&mutex->owner, self, __ATOMIC_RELAXED);
    mutex->count = 1;
    return TRUE;
}

void OSUnlockMutex(OSMutex* mutex)
{
    const s32 self = OSControlGetHostThreadId();
    // Only the owner may unlock, as on the console.
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) != self || mutex->count <= 0)
        return;
    if (--mutex->count > 0)
        return;
    // Cleared while the word is still held: done after the release, it could erase the next
    // holder's id.
    __atomic_store_n(&mutex->owner, 0, __ATOMIC_RELAXED);
    // An old value of 1 becomes 0 and needs no wake; 2 becomes 1, so the word is still to be
    // freed.
    if (__atomic_fetch_sub(&mutex->word, 1, __ATOMIC_RELEASE) != 1) {
        __atomic_store_n(&mutex->word, 0, __ATOMIC_RELEASE);
        futexWake(&mutex->word);
    }
}

}  // extern "C"
