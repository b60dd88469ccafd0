// Names behind IDs and the unknown-event report (see snd_event_names.h).
#include "sound/snd_event_names.h"

#include "sdk/os/os.h"

#include <cstring>

namespace SND {
namespace SoundEngine {
namespace {

// 256 remembered names; a later name with the same low byte replaces one.
const uint32_t kNameSlots = 256;
// Includes the terminator, so a remembered name is cut to 63 characters.
const uint32_t kNameLength = 64;
// Distinct unknown events kept for the count; more are still logged once
// each as long as there is room, then counted without a log.
const uint32_t kMaxUnknown = 128;

// An ID of 0 marks a slot that was never filled, which is why RememberName refuses that ID.
struct SNameSlot {
    uint32_t id;
    char name[kNameLength];
};

struct SNames {
    SNames() { OSInitMutex(&lock); }
    OSMutex lock;
    SNameSlot slots[kNameSlots] = {};
    uint32_t unknown[kMaxUnknown] = {};
    uint32_t unknownCount = 0;
    uint32_t overflow = 0;
};

SNames& names()
{
    // Built on the first call, so the mutex is ready for whichever function is used first.
    static SNames s;
    return s;
}

}  // namespace

void RememberName(uint32_t id, const char* name)
{
    if (!id || !name)
        return;
    SNames& n = names();
    OSLockMutex(&n.lock);
    // The low byte picks the slot: 0x1234 and 0x5634 both land in slot 0x34, and the later one
    // overwrites the earlier.
    SNameSlot& slot = n.slots[id & (kNameSlots - 1)];
    slot.id = id;
    strncpy(slot.name, name, kNameLength - 1);
    slot.name[kNameLength - 1] = 0;
    OSUnlockMutex(&n.lock);
}

const char* NameOf(uint32_t id, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return nullptr;
    SNames& n = names();
    OSLockMutex(&n.lock);
    const SNameSlot& slot = n.slots[id & (kNameSlots - 1)];
    // The whole ID is compared, since the slot may now belong to another ID with the same low
    // byte. An ID of 0 would otherwise match an empty slot.
    const bool known = id && slot.id == id;
    if (known) {
        // Copied out under the lock, so the caller's text stays whole if another thread replaces
        // the slot.
        strncpy(buffer, slot.name, size - 1);
        buffer[size - 1] = 0;
    }
    OSUnlockMutex(&n.lock);
    return known ? buffer : nullptr;
}

void ReportUnknownEvent(uint32_t eventID)
{
    SNames& n = names();
    OSLockMutex(&n.lock);
    bool seen = false;
    for (uint32_t i = 0; i < n.unknownCount && !seen; ++i)
        seen = n.unknown[i] == eventID;
    // Decided under the lock, so two threads posting the same new event produce one log line.
    const bool log = !seen && n.unknownCount < kMaxUnknown;
    if (log)
        n.unknown[n.unknownCount++] = eventID;
    else if (!seen)
        ++n.overflow;
    // Released before the name lookup and the print, so slow log output does not hold up other
    // threads.
    OSUnlockMutex(&n.lock);
    if (!log)
        return;
    char name[kNameLength];
    if (NameOf(eventID, name, sizeof name))
        OSReport("SND::SoundEngine::PostEvent - unknown event \"%s\" (0x%08X): no loaded bank holds it\n", name,
                 eventID);
    else
        OSReport("SND::SoundEngine::PostEvent - unknown event 0x%08X: no loaded bank holds it\n", eventID);
}

uint32_t GetUnknownEventCount()
{
    SNames& n = names();
    OSLockMutex(&n.lock);
    const uint32_t count = n.unknownCount + n.overflow;
    OSUnlockMutex(&n.lock);
    return count;
}

uint32_t GetUnknownEvent(uint32_t index)
{
    SNames& n = names();
    OSLockMutex(&n.lock);
    // Only stored IDs can be returned. With 128 stored and an overflow of 2 the count is 130, yet
    // indices 128 and 129 give 0.
    const uint32_t id = index < n.unknownCount ? n.unknown[index] : 0;
    OSUnlockMutex(&n.lock);
    return id;
}

void ResetUnknownEvents()
{
    SNames& n = names();
    OSLockMutex(&n.lock);
    // Lowering the count is enough, as the old entries lie beyond it and are not read. Remembered
    // names are kept.
    n.unknownCount = 0;
    n.overflow = 0;
    OSUnlockMutex(&n.lock);
}

}  // namespace SoundEngine
}  // namespace SND
