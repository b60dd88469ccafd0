// Asynchronous loading by priority, with in-place decompression.
#include "engine/file/asyncload.h"

#include "engine/core/codec/codec.h"
#include "engine/file/asyncio.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_sinks.h"
#include "engine/platform/gtfo.h"

#include <climits>
#include <cstdint>
#include <cstring>

CAsyncLoadManager theAsyncLoadManager;
CAsyncLoadManager* gAsyncLoadManager = &theAsyncLoadManager;

namespace {

constexpr int kDiscBlock = 32;
// Only cancelling raises a request this high, so it always reaches the root.
constexpr int kCancelPriority = 0x7FFFFFFF;

// One 128-byte temporary buffer per working slot, each 32-byte aligned as
// the disc wants.
alignas(32) uint8_t bigTmpBuf[kMaxActiveAsyncLoads * kAsyncLoadTmpBufSize];

int64_t roundDown32(int64_t n)
{
    return n >= 0 ? n / kDiscBlock * kDiscBlock : -((-n + kDiscBlock - 1) / kDiscBlock * kDiscBlock);
}

int64_t roundUp32(int64_t n)
{
    return roundDown32(n + kDiscBlock - 1);
}

int64_t minOf(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

void lookUpOrDie(const SAsyncLoadRequest& request, SFileInfo& info)
{
    info.setName(nullptr, request.fileName);
    if (!getFileInfo(&info))
        GTFO("Couldn't get file info for %s", (const char*)request.fileName);
}

[[noreturn]] void decompressionError()
{
    GTFO("Decompression error in asynchronous load manager");
}

[[noreturn]] void outOfInput()
{
    GTFO("Out of physical file input without reaching desired output length.");
}

// Flushes what a codec still holds once its input is gone: an empty
// convertData first (output it kept back when the room ran out), then end.
int endCodec(CCodec& codec, COutStream& out)
{
    static const uint8_t kNothing = 0;
    CInStreamMemory none(&kNothing, 0);
    int result = codec.convertData(none, out);
    if (result != 1)
        return result;
    return codec.end(out);
}

} // namespace

CAsyncLoadManager::CAsyncLoadManager()
{
    for (int i = 0; i < kMaxActiveAsyncLoads; ++i)
        mActive[i].tmpIndex = i;
}

uint8_t* CAsyncLoadManager::tmpBuf(const SActiveLoadRequest& slot) const
{
    return bigTmpBuf + slot.tmpIndex * kAsyncLoadTmpBufSize;
}

bool CAsyncLoadManager::isBusy() const
{
    for (const SActiveLoadRequest& slot : mActive)
        if (!slot.request.fileName.isEmpty())
            return true;
    return false;
}

// ---- Pending queue ----------------------------------------------------------

int CAsyncLoadManager::siftUp(int index)
{
    while (index > 0) {
        int parent = (index - 1) / 2;
        if (mPending[parent].priority >= mPending[index].priority)
            break;
        SAsyncLoadRequest held = mPending[parent];
        mPending[parent] = mPending[index];
        mPending[index] = held;
        index = parent;
    }
    return index;
}

int CAsyncLoadManager::siftDown(int index)
{
    for (;;) {
        int left = index * 2 + 1;
        if (left >= mPendingCount)
            break;
        int child = left;
        // The right child only when strictly higher.
        if (left + 1 < mPendingCount && mPending[left + 1].priority > mPending[left].priority)
            child = left + 1;
        if (mPending[index].priority >= mPending[child].priority)
            break;
        SAsyncLoadRequest held = mPending[child];
        mPending[child] = mPending[index];
        mPending[index] = held;
        index = child;
    }
    return index;
}

void CAsyncLoadManager::removeRoot()
{
    if (mPendingCount <= 0)
        return;
    --mPendingCount;
    if (mPendingCount > 0) {
        mPending[0] = mPending[mPendingCount];
        siftDown(0);
    }
    mPending[mPendingCount].fileName.empty();
}

bool CAsyncLoadManager::insertPending(const SAsyncLoadRequest& request)
{
    if (mPendingCount >= kMaxPendingAsyncLoads)
        return false;
    mPending[mPendingCount] = request;
    siftUp(mPendingCount++);
    return true;
}

int CAsyncLoadManager::request(const SAsyncLoadRequest& request)
{
    if (mPendingCount >= kMaxPendingAsyncLoads || request.fileName.isEmpty() || !request.destination ||
        request.length <= 0 || request.offset < 0 || (int64_t)request.offset + request.length > INT_MAX)
        return 0;
    SAsyncLoadRequest copy = request;
    if (copy.priority > kAsyncLoadPriorityMax)
        copy.priority = kAsyncLoadPriorityMax;
    copy.id = mNextId;
    mNextId = mNextId == INT_MAX ? 1 : mNextId + 1;
    insertPending(copy);
    return copy.id;
}

bool CAsyncLoadManager::cancelPending(int id)
{
    for (int i = 0; i < mPendingCount; ++i) {
        if (mPending[i].id != id)
            continue;
        mPending[i].priority = kCancelPriority;
        if (siftUp(i) != 0)
            GTFO("Apparently 0x7fffffff isn't the largest signed integer around.");
        removeRoot();
        return true;
    }
    return false;
}

void CAsyncLoadManager::increasePriority(int id, int value, bool add)
{
    for (int i = 0; i < mPendingCount; ++i) {
        if (mPending[i].id != id)
            continue;
        const int old = mPending[i].priority;
        int64_t wanted = add ? (int64_t)old + value : (int64_t)value;
        if (wanted >= kAsyncLoadPriorityMax)
            wanted = kAsyncLoadPriorityMax;
        if (wanted < INT_MIN)
            wanted = INT_MIN;
        mPending[i].priority = (int)wanted;
        int at = i;
        if (wanted > old)
            at = siftUp(i);
        else if (wanted < old)
            at = siftDown(i);
        if (mPending[at].id != id)
            GTFO("Hell froze.");
        return;
    }
}

// ---- Working slots ----------------------------------------------------------

void CAsyncLoadManager::process()
{
    const bool stagingSaved = gShouldNotHitTheDisk;
    // Staging lookups read the disc synchronously.
    if (gUseStagingArea)
        gShouldNotHitTheDisk = false;
    if (!mBusy) {
        mBusy = true;
        SActiveLoadRequest& slot = mActive[mCurrentSlot];
        if (processActiveRequest(slot))
            beginActiveRequest(slot);
        mCurrentSlot = (mCurrentSlot + 1) % kMaxActiveAsyncLoads;
        mBusy = false;
    }
    if (gUseStagingArea)
        gShouldNotHitTheDisk = stagingSaved;
}

void CAsyncLoadManager::kill()
{
    for (SActiveLoadRequest& slot : mActive) {
        if (slot.readId)
            asyncLoadClose(slot.readId);
        slot.readId = 0;
        releaseCodec(slot.codec);
        slot.codec = nullptr;
        slot.input = nullptr;
        slot.inputLeft = 0;
        slot.request.fileName.empty();
    }
    for (int i = 0; i < mPendingCount; ++i)
        mPending[i].fileName.empty();
    mPendingCount = 0;
    mCurrentSlot = 0;
}

bool CAsyncLoadManager::issueRead(SActiveLoadRequest& slot, const SFileInfo& info, int position, int length,
                                  uint8_t* target, bool intoTmp)
{
    int id = asyncLoadBegin(info, position, length, target);
    if (!id)
        return false;
    slot.readId = id;
    slot.readLength = length;
    slot.readTarget = target;
    slot.readIntoTmp = intoTmp;
    ++mStats.readsIssued;
    mStats.bytesRead += length;
    mStats.lastReadOffset = position;
    mStats.lastReadLength = length;
    mStats.lastReadIntoTmp = intoTmp;
    return true;
}

void CAsyncLoadManager::beginActiveRequest(SActiveLoadRequest& slot)
{
    if (mPendingCount == 0)
        return;
    slot.request = mPending[0];
    slot.readId = 0;
    slot.codec = nullptr;
    slot.input = nullptr;
    slot.inputLeft = 0;
    SFileInfo info;
    lookUpOrDie(slot.request, info);
    slot.storedLength = info.storedLength;

    const SAsyncLoadRequest& r = slot.request;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    if (info.compressionType == eCompressionType_None) {
        slot.physicalPosition = (int)roundDown32(r.offset);
        uint8_t* aligned = (uint8_t*)(((uintptr_t)dest + kDiscBlock - 1) & ~(uintptr_t)(kDiscBlock - 1));
        int64_t readLength = roundDown32((int64_t)r.length - (aligned - dest));
        uint8_t* target = aligned;
        const bool intoTmp = readLength <= kAsyncLoadTmpBufSize;
        if (intoTmp) {
            target = tmpBuf(slot);
            int64_t span = roundUp32((int64_t)r.offset + r.length) - slot.physicalPosition;
            if (span <= kAsyncLoadTmpBufSize)
                readLength = span;
        }
        if (!issueRead(slot, info, slot.physicalPosition, (int)readLength, target, intoTmp)) {
            // Stays at the top of the queue; this slot tries again next turn.
            slot.request.fileName.empty();
            return;
        }
    } else {
        slot.codec = getCompressor((ECompressionType)info.compressionType, false);
        if (!slot.codec)
            GTFO("Out of memory");
        slot.codec->start();
        slot.physicalPosition = 0;
        slot.logicalPosition = 0;
        // Nothing stored: the decompression step ends the codec at once.
        if (slot.storedLength > 0) {
            int64_t readLength = minOf(r.length, slot.storedLength);
            const bool intoTmp = readLength <= kAsyncLoadTmpBufSize;
            if (intoTmp)
                readLength = minOf(kAsyncLoadTmpBufSize, slot.storedLength);
            const int64_t limit = intoTmp ? kAsyncLoadTmpBufSize : r.length;
            readLength = roundUp32(readLength);
            while (readLength > limit)
                readLength -= kDiscBlock;
            uint8_t* target = intoTmp ? tmpBuf(slot) : dest + r.length - readLength;
            if (!issueRead(slot, info, 0, (int)readLength, target, intoTmp)) {
                releaseCodec(slot.codec);
                slot.codec = nullptr;
                slot.request.fileName.empty();
                return;
            }
        }
    }
    removeRoot();
}

void CAsyncLoadManager::complete(SActiveLoadRequest& slot)
{
    releaseCodec(slot.codec);
    slot.codec = nullptr;
    slot.input = nullptr;
    slot.inputLeft = 0;
    ++mStats.completed;
    if (slot.request.callback)
        slot.request.callback(slot.request);
    slot.request.fileName.empty();
}

void CAsyncLoadManager::drop(SActiveLoadRequest& slot)
{
    releaseCodec(slot.codec);
    slot.codec = nullptr;
    slot.input = nullptr;
    slot.inputLeft = 0;
    slot.request.fileName.empty();
}

void CAsyncLoadManager::requeue(SActiveLoadRequest& slot)
{
    releaseCodec(slot.codec);
    slot.codec = nullptr;
    slot.input = nullptr;
    slot.inputLeft = 0;
    // Dropped when the queue is full.
    if (insertPending(slot.request))
        ++mStats.requeued;
    slot.request.fileName.empty();
}

bool CAsyncLoadManager::processActiveRequest(SActiveLoadRequest& slot)
{
    if (slot.readId == 0) {
        if (!slot.codec)
            return true;
        if (!slot.request.callback) {
            drop(slot);
            return true;
        }
        return decompressStep(slot);
    }
    const int status = asyncLoadGetStatus(slot.readId);
    switch (status) {
    case eAsyncRead_InProgress:
        return false;
    case eAsyncRead_Failed:
        asyncLoadClose(slot.readId);
        slot.readId = 0;
        requeue(slot);
        return true;
    case eAsyncRead_Free:
        GTFO("Why is the async load we requested inactive? That makes no sense.");
    case eAsyncRead_Complete:
        asyncLoadClose(slot.readId);
        slot.readId = 0;
        if (!slot.request.callback) {
            drop(slot);
            return true;
        }
        if (slot.codec) {
            // The aligned read began before the physical position; bytes
            // past the stored data are not input.
            const int lead = slot.physicalPosition % kDiscBlock;
            slot.input = slot.readTarget + lead;
            slot.inputLeft = (int)minOf(slot.readLength - lead, (int64_t)slot.storedLength - slot.physicalPosition);
            if (slot.inputLeft < 0)
                slot.inputLeft = 0;
            return false;
        }
        return finishPlainRead(slot);
    default:
        GTFO("Invalid async IO status %d", status);
    }
}

bool CAsyncLoadManager::finishPlainRead(SActiveLoadRequest& slot)
{
    const SAsyncLoadRequest& r = slot.request;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    const int64_t end = (int64_t)r.offset + r.length;
    const int64_t physical = slot.physicalPosition;

    const uint8_t* input = slot.readTarget;
    int64_t inputLeft = slot.readLength;
    uint8_t* out = dest;
    if (physical < r.offset) {
        const int64_t skip = r.offset - physical;
        if (skip >= slot.readLength)
            GTFO("Tried to skip our entire buffer for alignment issues? Should be impossible.");
        input += skip;
        inputLeft -= skip;
    } else {
        out = dest + (physical - r.offset);
    }
    const int64_t wanted = end - (physical > r.offset ? physical : (int64_t)r.offset);
    const int64_t count = minOf(inputLeft, wanted);
    if (count > 0)
        std::memmove(out, input, (size_t)count);
    slot.physicalPosition += slot.readLength;

    const int64_t rest = end - slot.physicalPosition;
    if (rest > 0) {
        const int64_t readLength = roundUp32(rest);
        if (readLength > kAsyncLoadTmpBufSize)
            GTFO("That's unpossible!");
        SFileInfo info;
        lookUpOrDie(slot.request, info);
        if (!issueRead(slot, info, slot.physicalPosition, (int)readLength, tmpBuf(slot), true))
            GTFO("Failed to start asynchronous load!");
        return false;
    }
    complete(slot);
    return true;
}

void CAsyncLoadManager::planCompressedRead(SActiveLoadRequest& slot, int wanted)
{
    const SAsyncLoadRequest& r = slot.request;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    const int64_t remaining = minOf(r.length, wanted);
    const int64_t whole = roundDown32(remaining);
    const bool intoTmp = whole <= kAsyncLoadTmpBufSize;
    int64_t readLength = intoTmp ? kAsyncLoadTmpBufSize : whole;
    readLength = roundUp32(minOf(readLength, (int64_t)slot.storedLength - slot.physicalPosition));
    const int64_t limit = intoTmp ? kAsyncLoadTmpBufSize : r.length;
    while (readLength > limit)
        readLength -= kDiscBlock;
    uint8_t* target = intoTmp ? tmpBuf(slot) : dest + r.length - readLength;
    SFileInfo info;
    lookUpOrDie(slot.request, info);
    // When the read cannot start, the next turn plans it again.
    issueRead(slot, info, (int)roundDown32(slot.physicalPosition), (int)readLength, target, intoTmp);
}

bool CAsyncLoadManager::decompressStep(SActiveLoadRequest& slot)
{
    const SAsyncLoadRequest& r = slot.request;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    uint8_t* const tmp = tmpBuf(slot);
    const int64_t end = (int64_t)r.offset + r.length;
    CCodec& codec = *slot.codec;

    auto consume = [&slot](int consumed, int produced) {
        slot.input += consumed;
        slot.inputLeft -= consumed;
        slot.physicalPosition += consumed;
        slot.logicalPosition += produced;
    };

    // Decode and discard up to the offset.
    while (slot.logicalPosition < r.offset && slot.inputLeft > 0) {
        CInStreamMemory in(slot.input, slot.inputLeft);
        const int produced = codec.skipData(in, (int)(r.offset - slot.logicalPosition), false);
        if (produced < 0)
            decompressionError();
        const int consumed = in.tell();
        if (consumed == 0 && produced == 0)
            decompressionError();
        consume(consumed, produced);
    }

    int budget = kAsyncDecompressBudget;
    bool release = false; // the codec could not move: free room in the destination
    while (slot.inputLeft > 0 && slot.physicalPosition < slot.storedLength && slot.logicalPosition < end) {
        uint8_t* out = dest + (slot.logicalPosition - r.offset);
        int64_t room = end - slot.logicalPosition;
        bool inDest = slot.input < tmp || slot.input >= tmp + kAsyncLoadTmpBufSize;
        if (inDest) {
            if (slot.inputLeft <= kAsyncLoadTmpBufSize) {
                std::memcpy(tmp, slot.input, slot.inputLeft);
                slot.input = tmp;
                inDest = false;
            } else {
                room = minOf(room, slot.input - out);
            }
        }
        if (budget <= 0) {
            if (!inDest && slot.input != tmp)
                std::memmove(tmp, slot.input, slot.inputLeft);
            if (!inDest)
                slot.input = tmp;
            return false;
        }
        room = minOf(room, budget);
        if (room <= 0 || (release && inDest)) {
            // The output has caught up with the input: give up the back
            // quarter of the input; it is read again from the disc later,
            // since the physical position only moves over consumed bytes.
            if (!inDest)
                GTFO("No output space, even when using the temp buffer!");
            int keep = (int)((int64_t)slot.inputLeft * 3 / 4);
            if (keep >= slot.inputLeft)
                keep = 0;
            if (keep <= kAsyncLoadTmpBufSize) {
                const int count = (int)minOf(kAsyncLoadTmpBufSize, slot.inputLeft);
                std::memcpy(tmp, slot.input, count);
                slot.input = tmp;
                slot.inputLeft = count;
                room = minOf(end - slot.logicalPosition, budget);
            } else {
                uint8_t* moved = dest + r.length - keep;
                std::memmove(moved, slot.input, keep);
                slot.input = moved;
                slot.inputLeft = keep;
                room = minOf(moved - out, budget);
            }
            release = false;
        }
        CInStreamMemory in(slot.input, slot.inputLeft);
        COutStreamMemory output(out, (int)room);
        if (codec.convertData(in, output) == 0)
            decompressionError();
        const int consumed = in.tell();
        const int produced = output.tell();
        consume(consumed, produced);
        budget -= produced;
        if (consumed == 0 && produced == 0) {
            // Stuck with room to spare in the temporary buffer: the data is
            // bad. In the destination, make room and try once more.
            const bool stillInDest = slot.input < tmp || slot.input >= tmp + kAsyncLoadTmpBufSize;
            if (!stillInDest)
                decompressionError();
            release = true;
        }
    }

    if (slot.physicalPosition >= slot.storedLength && slot.logicalPosition < end) {
        // All input is gone: what the codec still holds ends the output.
        if (slot.logicalPosition < r.offset) {
            COutStreamCount skipped((int)(r.offset - slot.logicalPosition));
            const int result = endCodec(codec, skipped);
            slot.logicalPosition += skipped.tell();
            if (result == 0 || slot.logicalPosition < r.offset)
                outOfInput();
        }
        const int64_t room = end - slot.logicalPosition;
        if (room <= 0)
            GTFO("Don't have enough output space, even with all input gone!");
        COutStreamMemory output(dest + (slot.logicalPosition - r.offset), (int)room);
        const int result = endCodec(codec, output);
        slot.logicalPosition += output.tell();
        // Output the codec holds beyond the request (result 2) is not wanted.
        if (result == 0 || slot.logicalPosition < end)
            outOfInput();
    }

    if (slot.logicalPosition < end) {
        planCompressedRead(slot, (int)(end - slot.logicalPosition));
        return false;
    }
    complete(slot);
    return true;
}
