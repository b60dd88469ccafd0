// Asynchronous loading: CAsyncLoadManager queues load requests (a logical
// file, an offset, a length, a destination and a completion callback) by
// priority and delivers the bytes while the game keeps running.
//
// Requests wait in a binary max-heap (at most kMaxPendingAsyncLoads; a
// higher priority is served first); up to kMaxActiveAsyncLoads are worked
// on at once, and each call of process() advances one of them by one step,
// so a frame's loading work is bounded (a decompression step produces at
// most kAsyncDecompressBudget bytes). Reads go through the disc read slots
// (asyncio.h) in whole 32-byte blocks. Plain files are read straight into
// the destination; compressed files (archive entries with a compression
// type) are read into the destination's tail and decompressed from its
// head, so loading needs no memory beyond the codecs and one 128-byte
// temporary buffer per working slot. A read that fails puts its request
// back into the queue, with a report; a request whose reads fail
// kMaxAsyncLoadReadFailures times in a row takes the disc as unreadable and
// ends on the fatal disc screen. Disc errors while reading bring up the
// disc screens (asyncio.h).
//
// The destination must hold the length rounded up to a multiple of 32 and
// stay valid until the callback has run. Everything runs on the main
// thread; a busy flag keeps process() from re-entering itself when a
// callback or a waiting caller calls it again.
#pragma once

#include "engine/core/qmstring.h"

#include <cstdint>

class CCodec;
struct SFileInfo;

constexpr int kAsyncLoadPriorityMax = 2147483646;
constexpr int kMaxPendingAsyncLoads = 196;
constexpr int kMaxActiveAsyncLoads = 4;
// Each working slot's temporary buffer, for reads too small to go into
// the destination.
constexpr int kAsyncLoadTmpBufSize = 128;
// Codec output held back beyond a room, for codecs that write whole units.
constexpr int kAsyncLoadCarrySize = 16;
// Most bytes one decompression step produces.
constexpr int kAsyncDecompressBudget = 16384;
// Failed reads of one request before the disc counts as unreadable. Disc
// errors the drive reports do not count: their screens wait for the disc.
constexpr int kMaxAsyncLoadReadFailures = 8;

struct SAsyncLoadRequest {
    int priority = 0;             // higher first; stored at most kAsyncLoadPriorityMax
    void* destination = nullptr;  // holds length rounded up to 32
    FastString fileName;          // logical name
    int offset = 0;               // first byte wanted, in the uncompressed file
    int length = 0;               // bytes wanted, more than 0
    void (*callback)(const SAsyncLoadRequest&) = nullptr; // once the bytes are in place
    void* userData = nullptr;
    int id = 0;                   // given by request()
    int failedReads = 0;          // failed reads in a row, kept by the manager
};

// One of the working slots.
struct SActiveLoadRequest {
    SAsyncLoadRequest request;    // an empty name marks a free slot
    int readId = 0;               // read slot in flight, 0 for none
    int readLength = 0;
    CCodec* codec = nullptr;      // null for a plain file
    int physicalPosition = 0;     // next stored byte not consumed
    int logicalPosition = 0;      // uncompressed bytes produced so far
    int storedLength = 0;
    uint8_t* readTarget = nullptr;   // where the current read puts its bytes
    bool readIntoTmp = false;        // the target is the slot's temporary buffer
    uint8_t* input = nullptr;        // compressed bytes not yet consumed
    int inputLeft = 0;
    uint8_t carry[kAsyncLoadCarrySize] = {}; // decoded bytes not yet delivered
    int carryPos = 0;
    int carryCount = 0;
    int tmpIndex = 0;                // which temporary buffer is the slot's
};

// What the manager has done, for diagnostics and tests.
struct SAsyncLoadStats {
    int readsIssued = 0;
    long long bytesRead = 0;      // whole 32-byte blocks asked of the disc
    int lastReadOffset = 0;       // in the stored data of its file
    int lastReadLength = 0;
    bool lastReadIntoTmp = false;
    int requeued = 0;             // requests put back after a failed read
    int largestStep = 0;          // most bytes one decompression step produced
    int completed = 0;            // callbacks run
};

class CAsyncLoadManager {
public:
    CAsyncLoadManager();

    // Queues a copy; its id (1 or more), or 0 when refused (queue full,
    // empty name, null destination, length not positive, negative offset).
    int request(const SAsyncLoadRequest& request);
    // Removes a request that has not started; true when it was found.
    bool cancelPending(int id);
    // Sets (or with add, raises by) the priority of a pending request;
    // results of kAsyncLoadPriorityMax or more become kAsyncLoadPriorityMax.
    // Ids that are not pending are ignored.
    void increasePriority(int id, int value, bool add);
    // Advances one working slot.
    void process();
    // Closes the working slots' reads, returns their codecs and forgets
    // every request (engine shut-down).
    void kill();

    int getPendingCount() const { return mPendingCount; }
    // The pending request with this id, null when it is not pending.
    const SAsyncLoadRequest* findPending(int id) const;
    // True while any working slot holds a request.
    bool isBusy() const;
    const SAsyncLoadStats& getStats() const { return mStats; }
    void resetStats() { mStats = SAsyncLoadStats(); }

private:
    bool processActiveRequest(SActiveLoadRequest& slot);
    void beginActiveRequest(SActiveLoadRequest& slot);
    bool finishPlainRead(SActiveLoadRequest& slot);
    bool decompressStep(SActiveLoadRequest& slot);
    bool issueRead(SActiveLoadRequest& slot, const SFileInfo& info, int position, int length, uint8_t* target,
                   bool intoTmp);
    void planCompressedRead(SActiveLoadRequest& slot, int wanted);
    // Returns the slot's codec and forgets its input and carry.
    void releaseWork(SActiveLoadRequest& slot);
    void complete(SActiveLoadRequest& slot);
    void drop(SActiveLoadRequest& slot);
    void requeue(SActiveLoadRequest& slot);
    uint8_t* tmpBuf(const SActiveLoadRequest& slot) const;

    int pendingIndex(int id) const; // -1 when not pending
    void swapPending(int a, int b);
    // Heap helpers; each returns the element's final index.
    int siftUp(int index);
    int siftDown(int index);
    void removeRoot();
    bool insertPending(const SAsyncLoadRequest& request);

    int mPendingCount = 0;
    SAsyncLoadRequest mPending[kMaxPendingAsyncLoads];
    SActiveLoadRequest mActive[kMaxActiveAsyncLoads];
    int mNextId = 1;
    bool mBusy = false;
    int mCurrentSlot = 0;
    SAsyncLoadStats mStats;
};

extern CAsyncLoadManager theAsyncLoadManager;
extern CAsyncLoadManager* gAsyncLoadManager;
