// Asynchronous loading by priority, with in-place decompression.
#include "engine/file/asyncload.h"

#include "engine/core/codec/codec.h"
#include "engine/file/asyncio.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/discerror.h"
#include "engine/platform/gtfo.h"
#include "sdk/os/os.h"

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

// Rounds towards minus infinity, also below zero: 100 gives 96 and -21 gives -32.
// beginActiveRequest passes a negative value when alignment shifts the start past the end of a
// short destination.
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

// A codec may leave bytes it cannot use yet (a block header cut by the end
// of a read). They are dropped and read again with what follows them, since
// the physical position only moves over consumed bytes; at the end of the
// stored data they are a block cut short.
void keepBackInput(SActiveLoadRequest& slot)
{
    // With 8192 bytes stored, 5 bytes left at position 4091 are dropped and the next read starts
    // at 4064. With 4096 stored they are the last ones, and no read could complete them.
    if ((int64_t)slot.physicalPosition + slot.inputLeft >= slot.storedLength)
        decompressionError();
    slot.inputLeft = 0;
}

[[noreturn]] void outOfInput()
{
    GTFO("Out of physical file input without reaching desired output length.");
}

// Output of one decoding call: the first `room` bytes go to the destination
// (or are dropped when it is null, while skipping) and up to
// kAsyncLoadCarrySize more to the slot's carry, to be delivered next. So a
// codec that writes whole units never stalls on a room that is not a
// multiple of its unit. Seeking back withdraws bytes, as codecs do with a
// unit that did not fit.
class CSplitOut : public COutStream {
public:
    CSplitOut(uint8_t* destination, int room, uint8_t* carry) : mDest(destination), mRoom(room), mCarry(carry) {}

    int putChar(unsigned char c) override { return write(&c, 1) == 1 ? 0 : -1; }
    // One position runs over both targets. With room 10 and position 8, five bytes split into 2
    // for the destination and 3 at the start of the carry.
    int write(const void* data, int count) override
    {
        if (count < 1)
            return 0;
        const int space = mRoom + kAsyncLoadCarrySize - mPos;
        if (space <= 0)
            return -1;
        if (count > space)
            count = space;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        int toDest = mRoom - mPos;
        if (toDest < 0)
            toDest = 0;
        if (toDest > count)
            toDest = count;
        if (toDest > 0 && mDest)
            std::memcpy(mDest + mPos, bytes, toDest);
        if (count > toDest)
            std::memcpy(mCarry + (mPos + toDest - mRoom), bytes + toDest, count - toDest);
        mPos += count;
        if (mPos > mHigh)
            mHigh = mPos;
        return count;
    }
    int seek(int offset, int origin) override
    {
        int64_t base = origin == 0 ? 0 : origin == 1 ? mPos : mHigh;
        int64_t target = base + offset;
        if (target < 0 || target > mHigh)
            return 0;
        mPos = (int)target;
        return 1;
    }
    int tell() override { return mPos; }

    // Counted from the current position rather than the high mark, so bytes a codec withdrew by
    // seeking back are not delivered.
    int produced() const { return mPos < mRoom ? mPos : mRoom; }
    int carried() const { return mPos > mRoom ? mPos - mRoom : 0; }

private:
    uint8_t* mDest;
    int mRoom;
    uint8_t* mCarry;
    int mPos = 0;
    int mHigh = 0;
};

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

// The pointer leads into the heap array, so it holds good only until a later call moves the
// entries.
const SAsyncLoadRequest* CAsyncLoadManager::findPending(int id) const
{
    const int i = pendingIndex(id);
    return i >= 0 ? &mPending[i] : nullptr;
}

// A non-empty file name marks a slot as taken, also during its completion callback. Requests that
// still wait in the queue do not count.
bool CAsyncLoadManager::isBusy() const
{
    for (const SActiveLoadRequest& slot : mActive)
        if (!slot.request.fileName.isEmpty())
            return true;
    return false;
}

// ---- Pending queue ----------------------------------------------------------

void CAsyncLoadManager::swapPending(int a, int b)
{
    SAsyncLoadRequest held = mPending[a];
    mPending[a] = mPending[b];
    mPending[b] = held;
}

int CAsyncLoadManager::pendingIndex(int id) const
{
    for (int i = 0; i < mPendingCount; ++i)
        if (mPending[i].id == id)
            return i;
    return -1;
}

int CAsyncLoadManager::siftUp(int index)
{
    while (index > 0) {
        int parent = (index - 1) / 2;
        if (mPending[parent].priority >= mPending[index].priority)
            break;
        swapPending(parent, index);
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
        swapPending(child, index);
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

// Returns the new id, or 0 when refused. The sum check keeps offset plus length within an int,
// which the slots' int positions rely on.
int CAsyncLoadManager::request(const SAsyncLoadRequest& request)
{
    if (mPendingCount >= kMaxPendingAsyncLoads || request.fileName.isEmpty() || !request.destination ||
        request.length <= 0 || request.offset < 0 || (int64_t)request.offset + request.length > INT_MAX)
        return 0;
    SAsyncLoadRequest copy = request;
    // Keeps ordinary requests below kCancelPriority, so that a cancelled one outranks them.
    if (copy.priority > kAsyncLoadPriorityMax)
        copy.priority = kAsyncLoadPriorityMax;
    copy.id = mNextId;
    copy.failedReads = 0;
    // Ids wrap to 1, not 0, because 0 is the refusal.
    mNextId = mNextId == INT_MAX ? 1 : mNextId + 1;
    insertPending(copy);
    return copy.id;
}

// Finds waiting requests only: one that a slot has taken over has left the heap, and the answer is
// false.
bool CAsyncLoadManager::cancelPending(int id)
{
    const int i = pendingIndex(id);
    if (i < 0)
        return false;
    mPending[i].priority = kCancelPriority;
    if (siftUp(i) != 0)
        GTFO("Apparently 0x7fffffff isn't the largest signed integer around.");
    removeRoot();
    return true;
}

void CAsyncLoadManager::increasePriority(int id, int value, bool add)
{
    const int i = pendingIndex(id);
    if (i < 0)
        return;
    const int old = mPending[i].priority;
    int64_t wanted = add ? (int64_t)old + value : (int64_t)value;
    if (wanted >= kAsyncLoadPriorityMax)
        wanted = kAsyncLoadPriorityMax;
    if (wanted < INT_MIN)
        wanted = INT_MIN;
    mPending[i].priority = (int)wanted;
    int at = i;
    // An entry that rose can only be out of order with its parents, one that fell only with its
    // children, so one sift is enough.
    if (wanted > old)
        at = siftUp(i);
    else if (wanted < old)
        at = siftDown(i);
    if (mPending[at].id != id)
        GTFO("Hell froze.");
}

// ---- Working slots ----------------------------------------------------------

void CAsyncLoadManager::process()
{
    const bool stagingSaved = gShouldNotHitTheDisk;
    // Staging lookups read the disc synchronously.
    if (gUseStagingArea)
        gShouldNotHitTheDisk = false;
    // A completion callback may call back in here while its slot is not yet cleared. mBusy makes
    // that inner call skip the slots; otherwise a new request could start in a slot whose name
    // complete() then empties.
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
        // Closing comes first: it cancels or waits for the read, so the disc no longer writes into
        // the destination or the temporary buffer once the slot is cleared. No callbacks run.
        if (slot.readId)
            asyncLoadClose(slot.readId);
        slot.readId = 0;
        releaseWork(slot);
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
    // The request is copied but stays at the root until the end of this method, so a refused read
    // loses nothing.
    slot.request = mPending[0];
    slot.readId = 0;
    releaseWork(slot);
    SFileInfo info;
    lookUpOrDie(slot.request, info);
    slot.storedLength = info.storedLength;

    const SAsyncLoadRequest& r = slot.request;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    if (info.compressionType == eCompressionType_None) {
        slot.physicalPosition = (int)roundDown32(r.offset);
        // The direct read goes to the first aligned address in the destination and ends inside it.
        // With offset 100, length 1000 and a destination 12 bytes short of alignment, it reads 960
        // bytes from position 96; finishPlainRead moves them into place and fetches the rest.
        uint8_t* aligned = (uint8_t*)(((uintptr_t)dest + kDiscBlock - 1) & ~(uintptr_t)(kDiscBlock - 1));
        int64_t readLength = roundDown32((int64_t)r.length - (aligned - dest));
        uint8_t* target = aligned;
        const bool intoTmp = readLength <= kAsyncLoadTmpBufSize;
        if (intoTmp) {
            target = tmpBuf(slot);
            // When the whole span of blocks fits, one read does it: offset 100 and length 20 cover
            // 96 to 128, so 32 bytes. A longer span leaves readLength as it was, at least 64 here,
            // and a second read follows.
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
            // Input goes to the back of the destination while output grows from the front. Length
            // 1000 with 600 stored reads 608 bytes to offset 392; with 5000 stored, 1024 exceeds
            // the limit, so 992 go to offset 8.
            uint8_t* target = intoTmp ? tmpBuf(slot) : dest + r.length - readLength;
            if (!issueRead(slot, info, 0, (int)readLength, target, intoTmp)) {
                // The codec has been started, so it must go back before the slot is freed. The
                // request is still at the root, and the next try gets a new codec.
                releaseWork(slot);
                slot.request.fileName.empty();
                return;
            }
        }
    }
    removeRoot();
}

void CAsyncLoadManager::releaseWork(SActiveLoadRequest& slot)
{
    releaseCodec(slot.codec);
    slot.codec = nullptr;
    slot.input = nullptr;
    slot.inputLeft = 0;
    slot.carryPos = slot.carryCount = 0;
}

// The codec goes before the callback, but the name is emptied after it, so the slot still counts
// as taken and the callback gets the request intact.
void CAsyncLoadManager::complete(SActiveLoadRequest& slot)
{
    releaseWork(slot);
    ++mStats.completed;
    if (slot.request.callback)
        slot.request.callback(slot.request);
    slot.request.fileName.empty();
}

void CAsyncLoadManager::drop(SActiveLoadRequest& slot)
{
    releaseWork(slot);
    slot.request.fileName.empty();
}

void CAsyncLoadManager::requeue(SActiveLoadRequest& slot)
{
    releaseWork(slot);
    SAsyncLoadRequest& r = slot.request;
    ++r.failedReads;
    OSReport("CAsyncLoadManager::process - read of %s failed (%d of %d tries)\n", (const char*)r.fileName, r.failedReads,
             kMaxAsyncLoadReadFailures);
    if (r.failedReads >= kMaxAsyncLoadReadFailures) {
        // The drive is fine but this data cannot be read: the disc is bad.
        checkDVDStatusCode(DVD_STATE_FATAL_ERROR);
        GTFO("Couldn't read %s from the disc", (const char*)r.fileName);
    }
    // Goes back through insertPending, not request, so that the id and the failure count are kept.
    // The load starts over from its first byte, with a new codec if it needs one.
    if (insertPending(r))
        ++mStats.requeued;
    else
        OSReport("CAsyncLoadManager::process - queue full, load of %s dropped\n", (const char*)r.fileName);
    r.fileName.empty();
}

// True means the slot is free and process may give it a new request; false means it needs more
// turns.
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
        slot.request.failedReads = 0;
        if (!slot.request.callback) {
            drop(slot);
            return true;
        }
        if (slot.codec) {
            // The aligned read began before the physical position; bytes
            // past the stored data are not input.
            const int lead = slot.physicalPosition % kDiscBlock;
            slot.input = slot.readTarget + lead;
            // With 1000 bytes stored and position 995, a 32-byte read from 992 has a lead of 3 and
            // holds 29 bytes after it, of which 5 are input.
            slot.inputLeft = (int)minOf(slot.readLength - lead, (int64_t)slot.storedLength - slot.physicalPosition);
            if (slot.inputLeft < 0)
                slot.inputLeft = 0;
            // Decoding starts on the slot's next turn, when readId is 0 and the codec is still
            // set.
            return false;
        }
        return finishPlainRead(slot);
    default:
        GTFO("Invalid async IO status %d", status);
    }
}

// Copies the arrived blocks into place and, when the end is still missing, reads it through the
// temporary buffer. For offset 100 and length 1000, 960 bytes read from 96 yield 956 after a skip
// of 4; the position becomes 1056 and 44 bytes remain, read as 64.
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
        // Alignment leaves at most 31 bytes each for the skipped lead, the shifted start and the
        // rounded length: 93, or 96 as blocks, which fits in 128.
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
    // The wanted count is output still missing, including bytes to skip. Asking for no more input
    // than that keeps a read at the back clear of delivered output: with 700 of 1000 bytes
    // written, 300 rounds down to 288 and lands at offset 712.
    const int64_t remaining = minOf(r.length, wanted);
    const int64_t whole = roundDown32(remaining);
    const bool intoTmp = whole <= kAsyncLoadTmpBufSize;
    int64_t readLength = intoTmp ? kAsyncLoadTmpBufSize : whole;
    // The read starts on the block before the physical position; it covers
    // what is left of the stored data from there.
    const int64_t start = roundDown32(slot.physicalPosition);
    // Stored data remains here, since decompressStep ends the codec itself once all is consumed,
    // so the read is at least one block. With 1000 stored and position 995 it is 32 bytes from
    // 992.
    readLength = roundUp32(minOf(readLength, (int64_t)slot.storedLength - start));
    const int64_t limit = intoTmp ? kAsyncLoadTmpBufSize : r.length;
    while (readLength > limit)
        readLength -= kDiscBlock;
    uint8_t* target = intoTmp ? tmpBuf(slot) : dest + r.length - readLength;
    SFileInfo info;
    lookUpOrDie(slot.request, info);
    // When the read cannot start, the next turn plans it again.
    issueRead(slot, info, (int)start, (int)readLength, target, intoTmp);
}

// One turn of decoding: skip to the offset, decode into the destination within a budget, flush the
// codec if all stored bytes are used, then plan the next read or complete. The positions live in
// the slot, so the next turn goes on where this one stopped. True means the request is done.
bool CAsyncLoadManager::decompressStep(SActiveLoadRequest& slot)
{
    const SAsyncLoadRequest& r = slot.request;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    uint8_t* const tmp = tmpBuf(slot);
    const int64_t end = (int64_t)r.offset + r.length;
    CCodec& codec = *slot.codec;

    auto inTmp = [tmp](const uint8_t* p) { return p >= tmp && p < tmp + kAsyncLoadTmpBufSize; };
    // physicalPosition moves over consumed bytes alone, which is what lets the step throw away
    // unread input and have it read again.
    auto consume = [&slot](int consumed, int produced) {
        slot.input += consumed;
        slot.inputLeft -= consumed;
        slot.physicalPosition += consumed;
        slot.logicalPosition += produced;
    };
    // Takes the bytes a split output passed on beyond its room.
    auto takeCarry = [&slot](const CSplitOut& out) {
        slot.carryPos = 0;
        slot.carryCount = out.carried();
    };

    // Decode and discard up to the offset.
    while (slot.logicalPosition < r.offset) {
        // Carried bytes come before anything the codec produces next, so they are used up first.
        if (slot.carryPos < slot.carryCount) {
            const int n = (int)minOf(slot.carryCount - slot.carryPos, r.offset - slot.logicalPosition);
            slot.carryPos += n;
            slot.logicalPosition += n;
            continue;
        }
        if (slot.inputLeft <= 0)
            break;
        const int want = (int)(r.offset - slot.logicalPosition);
        CInStreamMemory in(slot.input, slot.inputLeft);
        const int produced = codec.skipData(in, want, false);
        if (produced < 0)
            decompressionError();
        consume(in.tell(), produced);
        if (in.tell() > 0 || produced > 0)
            continue;
        // Stalled short of the target (a unit wider than what is left to
        // skip): decode on, passing what lies past the target to the carry.
        CInStreamMemory rest(slot.input, slot.inputLeft);
        // With 10 bytes left to skip and a codec that writes 16, 10 are dropped and 6 wait in the
        // carry as the first bytes of the output.
        CSplitOut out(nullptr, want, slot.carry);
        if (codec.convertData(rest, out) == 0)
            decompressionError();
        consume(rest.tell(), out.produced());
        takeCarry(out);
        if (rest.tell() == 0 && out.tell() == 0)
            keepBackInput(slot);
    }

    int budget = kAsyncDecompressBudget;
    // Records the step's output when it ends, whichever way.
    struct SStepMeter {
        const int& budget;
        int& largest;
        ~SStepMeter()
        {
            if (kAsyncDecompressBudget - budget > largest)
                largest = kAsyncDecompressBudget - budget;
        }
    } meter{budget, mStats.largestStep};
    bool release = false; // the codec could not move: free room in the destination
    while (slot.logicalPosition >= r.offset && slot.logicalPosition < end &&
           (slot.carryPos < slot.carryCount || slot.inputLeft > 0)) {
        uint8_t* out = dest + (slot.logicalPosition - r.offset);
        int64_t room = end - slot.logicalPosition;
        bool inDest = slot.inputLeft > 0 && !inTmp(slot.input);
        if (inDest) {
            // A short remainder moves to the temporary buffer, which opens the whole rest of the
            // destination to output.
            if (slot.inputLeft <= kAsyncLoadTmpBufSize) {
                std::memcpy(tmp, slot.input, slot.inputLeft);
                slot.input = tmp;
                inDest = false;
            } else {
                // Output must stop where unread input begins: input at offset 392 and output at
                // 100 leave 292 bytes.
                room = minOf(room, slot.input - out);
            }
        }
        // The turn's share is spent. Input in the destination stays where it is; input in the
        // temporary buffer moves to its front, with memmove as the ranges may overlap.
        if (budget <= 0) {
            if (!inDest && slot.inputLeft > 0 && slot.input != tmp)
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
            // With 1000 bytes left, 750 are kept and moved to the very end, which opens at least
            // 250 bytes for output.
            int keep = (int)((int64_t)slot.inputLeft * 3 / 4);
            if (keep >= slot.inputLeft)
                keep = 0;
            // With 160 left, keep is 120: the first 128 bytes go to the temporary buffer, 32 are
            // given up and the whole rest of the destination is free.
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
        if (slot.carryPos < slot.carryCount) {
            const int n = (int)minOf(slot.carryCount - slot.carryPos, room);
            std::memcpy(out, slot.carry + slot.carryPos, n);
            slot.carryPos += n;
            slot.logicalPosition += n;
            budget -= n;
            continue;
        }
        CInStreamMemory in(slot.input, slot.inputLeft);
        CSplitOut output(out, (int)room, slot.carry);
        const int result = codec.convertData(in, output);
        if (result == 0)
            decompressionError();
        const int consumed = in.tell();
        consume(consumed, output.produced());
        takeCarry(output);
        // Carried bytes are charged when a later pass copies them out, so they are not counted
        // twice.
        budget -= output.produced();
        // The codec took what it could and wants more. Dropping the tail empties the input, the
        // loop ends, and the read planned below starts on the block that holds the tail.
        if (result == 1 && slot.inputLeft > 0) {
            keepBackInput(slot);
        } else if (consumed == 0 && output.tell() == 0) {
            // Stuck with room to spare in the temporary buffer: the data is
            // bad. In the destination, make room and try once more.
            if (!(slot.inputLeft > 0 && !inTmp(slot.input)))
                decompressionError();
            // This cannot go on for ever: each such pass gives up a quarter until the input fits
            // in the temporary buffer, where a further stall is an error.
            release = true;
        }
    }

    // Holds at once for a file with nothing stored. Otherwise no input is buffered any more,
    // because the position counts consumed bytes.
    if (slot.physicalPosition >= slot.storedLength && slot.logicalPosition < end) {
        // All input is gone: what the codec still holds ends the output.
        while (slot.logicalPosition < end) {
            const bool skipping = slot.logicalPosition < r.offset;
            // While skipping, the room ends at the offset: with offset 100 and position 60, 40
            // bytes are dropped, and what follows is written from the start of the destination.
            const int64_t room = (skipping ? r.offset : end) - slot.logicalPosition;
            if (slot.carryPos < slot.carryCount) {
                const int n = (int)minOf(slot.carryCount - slot.carryPos, room);
                if (!skipping)
                    std::memcpy(dest + (slot.logicalPosition - r.offset), slot.carry + slot.carryPos, n);
                slot.carryPos += n;
                slot.logicalPosition += n;
                continue;
            }
            CSplitOut output(skipping ? nullptr : dest + (slot.logicalPosition - r.offset), (int)room, slot.carry);
            // The codec is asked again until the end is reached. A pass without output ends in
            // outOfInput, so the loop cannot spin.
            const int result = endCodec(codec, output);
            slot.logicalPosition += output.produced();
            takeCarry(output);
            // Output the codec holds beyond the request (result 2) is not
            // wanted; running dry before the end is.
            if (result == 0 || output.tell() == 0)
                outOfInput();
        }
    }

    if (slot.logicalPosition < end) {
        // The input ran dry first. The count includes bytes still to be skipped, and the next
        // turns poll the new read.
        planCompressedRead(slot, (int)(end - slot.logicalPosition));
        return false;
    }
    complete(slot);
    return true;
}
