// The level set's breakers: the breaker block of the set file, the
// collision parts' marks and resetting.
#include "engine/world/portal_set.h"

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"
#include "engine/world/breaker.h"

// Fills the set's breaker array from a stream, marks the room collision parts that belong to a
// breaker, and resets or frees the array. Loading checks each part reference against the rooms, so
// the rooms and their part counts must be in place first. The marks are a separate step after
// loading. A failure inside a record leaves the array allocated with breakerCount set, and
// freeBreakers, which loading itself calls first, releases it.
bool CPortalSet::loadBreakers(CInStream& in, String& error)
{
    freeBreakers();
    int32_t count = 0;
    if (!readBinary(in, &count)) {
        error = "Unexpected end of file reading breaker block";
        return false;
    }
    const int length = in.getLength(), position = in.tell();
    // A remainder of -1 means the stream cannot tell its size, and the size check is then skipped.
    // Otherwise the count must fit the bytes left before anything is allocated: if the smallest
    // record were 40 bytes, a count of 3 would need 120 and fail with 100 left.
    const long long left = length >= 0 && position >= 0 ? (long long)length - position : -1;
    if (count < 0 || count > 0x7FFF || (left >= 0 && (long long)count * CBreaker::kMinRecordBytes > left)) {
        error.printf("Bad breaker count %d", count);
        return false;
    }
    if (count == 0)
        return true;
    breakers = new CBreaker[count];
    if (!breakers)
        GTFO("Out of memory");
    breakerCount = count;
    for (int b = 0; b < count; ++b) {
        CBreaker& breaker = breakers[b];
        if (!breaker.loadBinary(in, error))
            return false;
        for (int i = 0; i < breaker.partRefCount; ++i) {
            const SBreakerPartRef& ref = breaker.partRefs[i];
            const bool roomKnown = ref.room >= 0 && ref.room < usableRoomCount();
            // An unknown room gives 0 parts without indexing rooms, and the test below then
            // refuses the reference.
            const int parts = !roomKnown                ? 0
                              : ref.isCollision() ? rooms[ref.room].collisionPartCount
                                                  : rooms[ref.room].renderPartCount;
            if (ref.logicalPart < 0 || ref.logicalPart >= breaker.logicalPartCount || !roomKnown ||
                ref.partIndex() >= parts) {
                error.printf("Breaker %s: part reference %d names part %d of room %d, logical part %d", breaker.name,
                             i, ref.partIndex(), ref.room, ref.logicalPart);
                return false;
            }
        }
    }
    return true;
}

void CPortalSet::freeBreakers()
{
    resetChunks();
    // The render parts of flying pieces point into the breakers' parts.
    for (int r = 0; rooms && r < roomCount; ++r)
        for (int k = 0; k < rooms[r].renderPartCount; ++k)
            rooms[r].renderParts[k].transform = nullptr;
    // Deleted only after the transforms are cleared, as they would otherwise dangle.
    delete[] breakers;
    breakers = nullptr;
    breakerCount = 0;
}

void CPortalSet::pointRoomPartsToBreakerParts()
{
    for (int b = 0; breakers && b < breakerCount; ++b)
        breakers[b].recordRestingBounds();
    // All marks are cleared before any is set, so a part that no breaker names ends at -1. If two
    // breakers name the same part, the later one wins.
    for (int r = 0; r < usableRoomCount(); ++r)
        for (int k = 0; k < rooms[r].collisionPartCount; ++k)
            rooms[r].collisionParts[k].breakerIndex = -1;
    for (int b = 0; breakers && b < breakerCount; ++b)
        for (int i = 0; i < breakers[b].partRefCount; ++i) {
            const SBreakerPartRef& ref = breakers[b].partRefs[i];
            if (!ref.isCollision() || ref.room < 0 || ref.room >= usableRoomCount() ||
                ref.partIndex() >= rooms[ref.room].collisionPartCount)
                continue;
            rooms[ref.room].collisionParts[ref.partIndex()].breakerIndex = b;
        }
}

void CPortalSet::resetBreakers()
{
    for (int b = 0; breakers && b < breakerCount; ++b)
        breakers[b].resetState();
}
