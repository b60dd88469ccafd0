// Asynchronous loading: the queue (ids, refusals, priorities, cancelling),
// plain reads through aligned blocks, in-place decompression of archive
// entries at any offset, and recovery after failed reads. Disc errors with
// their screens: tests/engine/platform/asyncread_discerror_test.cpp.
#include "engine/core/codec/codec.h"
#include "engine/file/asyncio.h"
#include "engine/file/asyncload.h"
#include "engine/file/pod.h"
#include "file_test_disc.h"
#include "sdk/dvd/control.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGuard = 64;
// The whole allocation starts with this value, the destination included, so a load that writes
// nothing doesn't leave convenient zeros there.
constexpr uint8_t kGuardByte = 0xC5;

// Compressible data: each value lasts 37 bytes and the next is 7 higher, modulo 256. Bytes 0 to 36
// are 0, byte 37 is 7, and run 37 holds 259 - 256 = 3.
std::vector<uint8_t> runsData(int count)
{
    std::vector<uint8_t> bytes(count);
    for (int i = 0; i < count; ++i)
        bytes[i] = (uint8_t)((i / 37) * 7);
    return bytes;
}

// Text-like data from a fixed seed, so every run of the tests sees the same bytes and a shorter
// result is a prefix of a longer one. The last word is cut to meet count exactly.
std::vector<uint8_t> wordsData(int count)
{
    static const char* const kWords[] = {"dance ", "floor ", "step ", "beat ", "spin ", "groove ", "move ", "\n"};
    std::vector<uint8_t> bytes;
    uint32_t state = 12345;
    while ((int)bytes.size() < count) {
        state = state * 1103515245u + 12345u;
        // The higher bits of the state pick the word, since the low bits of such a generator
        // repeat after a short cycle.
        const char* word = kWords[(state >> 16) % 8];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    bytes.resize(count);
    return bytes;
}

// Data with little to compress, again from a fixed seed, taking bits 16 to 23 of the state for
// each byte.
std::vector<uint8_t> noiseData(int count)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = 99;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (uint8_t)(state >> 16);
    }
    return bytes;
}

// A destination inside guard bytes; `misalign` moves it off a 32-byte
// boundary.
class CGuardedBuffer {
public:
    // The 64 extra bytes pay for alignment: rounding up costs at most 31 and misalign, which must
    // stay within 0 to 31, at most 31 more. The data thus starts 64 to 126 bytes in, which leaves
    // at least 66 guard bytes behind it.
    CGuardedBuffer(int length, int misalign)
        : mLength(length), mMemory((size_t)length + 2 * kGuard + 64, kGuardByte)
    {
        uintptr_t base = (uintptr_t)mMemory.data() + kGuard;
        base = (base + 31) & ~(uintptr_t)31;
        mData = (uint8_t*)base + misalign;
    }
    uint8_t* data() { return mData; }
    // True when nothing outside [data, data + length) was written.
    bool guardsIntact() const
    {
        for (const uint8_t* p = mMemory.data(); p < mData; ++p)
            if (*p != kGuardByte)
                return false;
        // The rear guard runs to the end of the allocation, so its size varies with the alignment;
        // the front one is checked from the first allocated byte.
        for (const uint8_t* p = mData + mLength; p < mMemory.data() + mMemory.size(); ++p)
            if (*p != kGuardByte)
                return false;
        return true;
    }

private:
    int mLength;
    std::vector<uint8_t> mMemory;
    uint8_t* mData;
};

// Ids in the order their callbacks ran, shared by all tests of the fixture. SetUp clears both
// lists, and a test that runs several rounds clears this one itself.
std::vector<int> gCompletedIds;
std::vector<bool> gDiskFlagInCallback;

void recordCompletion(const SAsyncLoadRequest& request)
{
    gCompletedIds.push_back(request.id);
    // The flag is sampled here because the staging test needs its value during the callback, which
    // can differ from the value before and after process.
    gDiskFlagInCallback.push_back(gShouldNotHitTheDisk);
    // userData is either null or an int counter that must outlive the load; runUntil watches that
    // counter.
    if (request.userData)
        ++*static_cast<int*>(request.userData);
}

class AsyncLoad : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        initAsyncIO();
        ourPodSystem.kill();
        manager.reset(new CAsyncLoadManager);
        gCompletedIds.clear();
        gDiskFlagInCallback.clear();
    }
    void TearDown() override
    {
        // The manager drops its loads while asynchronous I/O is still up; killAsyncIO comes after
        // it for that reason.
        if (manager)
            manager->kill();
        manager.reset();
        // The simulated drive's state is global, so a failure a test left armed would otherwise
        // reach the next test.
        DVDControlSetDriveStatus(DVD_STATE_END);
        DVDControlFailReads(0, DVD_STATE_END);
        killAsyncIO();
        ourPodSystem.kill();
        gUseStagingArea = false;
        FileTestDisc::TearDown();
    }

    // Mounts an archive of entries and puts the archive ahead of the disc.
    void mountArchive(const CPodBuilder& builder)
    {
        addFile("DATA.POD", builder.build());
        mountDisc();
        char error[kPodErrorTextSize] = {};
        ASSERT_TRUE(ourPodSystem.mountPodSet("DATA.POD", error, false)) << error;
        addGetFileInfoHook(getFileInfoPod);
        addGetFileInfoHook(getLocalFileInfo);
    }

    // Queues one load with recordCompletion as its callback and returns the id, or 0 when the
    // manager refuses it. Nothing is read until process is called.
    int request(const char* name, int offset, int length, void* destination, int priority = 0,
                int* done = nullptr)
    {
        SAsyncLoadRequest r;
        r.fileName = name;
        r.offset = offset;
        r.length = length;
        r.destination = destination;
        r.priority = priority;
        r.callback = recordCompletion;
        r.userData = done;
        return manager->request(r);
    }

    // Calls process until the counter reaches `target`; false when it does
    // not within the limit.
    bool runUntil(const int& counter, int target, int limit = 200000)
    {
        // Callbacks raise the counter from inside process, so it is read afresh on each turn. The
        // limit turns a stuck load into a failed assertion instead of a hang.
        for (int i = 0; i < limit && counter < target; ++i)
            manager->process();
        return counter >= target;
    }

    // Loads a byte range and checks it lands exactly in the destination.
    void loadAndCompare(const char* name, const std::vector<uint8_t>& expected, int offset, int length,
                        int misalign = 0)
    {
        SCOPED_TRACE(std::string(name) + " @" + std::to_string(offset) + "+" + std::to_string(length) + " mis " +
                     std::to_string(misalign));
        // The buffer is exactly as long as the request, so any rounding up to whole blocks that
        // spills into the destination's surroundings shows in the guards.
        CGuardedBuffer buffer(length, misalign);
        int done = 0;
        ASSERT_GT(request(name, offset, length, buffer.data(), 0, &done), 0);
        ASSERT_TRUE(runUntil(done, 1));
        // Offsets count from the start of the uncompressed file, so for a compressed entry
        // expected is the source data, not the stored bytes.
        EXPECT_EQ(0, std::memcmp(buffer.data(), expected.data() + offset, length));
        EXPECT_TRUE(buffer.guardsIntact());
        // The callback has run by now, and the working slot must be free again as well.
        EXPECT_FALSE(manager->isBusy());
    }

    std::unique_ptr<CAsyncLoadManager> manager;
};

TEST_F(AsyncLoad, RequestsGetIdsAndBadOnesAreRefused)
{
    alignas(32) static uint8_t destination[64];
    // No disc is mounted and a.bin doesn't exist, yet the requests are accepted: the name is
    // looked up in process, not here. Ids count up from 1 in a new manager.
    EXPECT_EQ(1, request("a.bin", 0, 10, destination));
    EXPECT_EQ(2, request("a.bin", 0, 10, destination));
    EXPECT_EQ(3, request("a.bin", 0, 10, destination));
    EXPECT_EQ(0, request("", 0, 10, destination));
    EXPECT_EQ(0, request("a.bin", 0, 10, nullptr));
    EXPECT_EQ(0, request("a.bin", 0, 0, destination));
    EXPECT_EQ(0, request("a.bin", 0, -5, destination));
    EXPECT_EQ(0, request("a.bin", -1, 10, destination));
    // The end of this range, 0x7FFFFFF0 + 0x100, is 2147483888, past the largest int, 2147483647.
    // It has to be refused before any code adds the two.
    EXPECT_EQ(0, request("a.bin", 0x7FFFFFF0, 0x100, destination));
    while (manager->getPendingCount() < kMaxPendingAsyncLoads)
        ASSERT_GT(request("a.bin", 0, 10, destination), 0);
    // With the queue full a valid request gets 0 too, and the count stays where it was.
    EXPECT_EQ(0, request("a.bin", 0, 10, destination));
    EXPECT_EQ(kMaxPendingAsyncLoads, manager->getPendingCount());
}

TEST_F(AsyncLoad, HigherPriorityStartsFirst)
{
    std::vector<uint8_t> bytes = wordsData(4000);
    addFile("f.bin", bytes);
    mountDisc();
    alignas(32) uint8_t a[64], b[64], c[64];
    int done = 0;
    // All three are queued before the first process call, so their order depends on priority and
    // not on arrival.
    int five = request("f.bin", 0, 40, a, 5, &done);
    int nine = request("f.bin", 100, 40, b, 9, &done);
    int seven = request("f.bin", 200, 40, c, 7, &done);
    ASSERT_TRUE(runUntil(done, 3));
    EXPECT_EQ((std::vector<int>{nine, seven, five}), gCompletedIds);
    EXPECT_EQ(0, std::memcmp(b, bytes.data() + 100, 40));
}

TEST_F(AsyncLoad, PriorityChangesReorderTheQueue)
{
    addFile("f.bin", wordsData(1000));
    mountDisc();
    alignas(32) uint8_t d[4][64];
    int done = 0;
    int low = request("f.bin", 0, 8, d[0], 1, &done);
    int mid = request("f.bin", 0, 8, d[1], 2, &done);
    int high = request("f.bin", 0, 8, d[2], 3, &done);
    int top = request("f.bin", 0, 8, d[3], 0x7FFFFFFF, &done);
    // A priority above the maximum is clamped when the request is made.
    EXPECT_EQ(kAsyncLoadPriorityMax, manager->findPending(top)->priority);

    // With true the amount is added to the current priority, here 1 + 10 = 11; with false it
    // replaces it.
    manager->increasePriority(low, 10, true);
    EXPECT_EQ(11, manager->findPending(low)->priority);
    manager->increasePriority(high, 0, false);
    manager->increasePriority(mid, 0x7FFFFFFF, false);
    EXPECT_EQ(kAsyncLoadPriorityMax, manager->findPending(mid)->priority);
    // Adding 0x7FFFFFFF to 11 would overflow an int, so the sum has to be limited without being
    // formed as a plain int.
    manager->increasePriority(low, 0x7FFFFFFF, true);
    EXPECT_EQ(kAsyncLoadPriorityMax, manager->findPending(low)->priority);
    manager->increasePriority(low, -20, true);
    EXPECT_EQ(kAsyncLoadPriorityMax - 20, manager->findPending(low)->priority);
    manager->increasePriority(999, 5, false); // not pending: ignored

    ASSERT_TRUE(runUntil(done, 4));
    ASSERT_EQ(4u, gCompletedIds.size());
    // top and mid are tied at the maximum, so their order is left open. low follows at the maximum
    // less 20, and high comes last with 0.
    EXPECT_EQ(low, gCompletedIds[2]);
    EXPECT_EQ(high, gCompletedIds[3]);
}

TEST_F(AsyncLoad, CancelledRequestsNeverStart)
{
    addFile("f.bin", wordsData(1000));
    mountDisc();
    alignas(32) uint8_t d[3][64];
    int done = 0;
    int first = request("f.bin", 0, 8, d[0], 9, &done);
    int second = request("f.bin", 0, 8, d[1], 5, &done);
    int third = request("f.bin", 0, 8, d[2], 1, &done);
    // Cancelling takes the request out of the queue, so a second attempt with the same id finds
    // nothing and returns false.
    EXPECT_TRUE(manager->cancelPending(second));
    EXPECT_FALSE(manager->cancelPending(second));
    manager->process(); // the first starts
    // A load that has started is no longer pending and can't be cancelled.
    EXPECT_FALSE(manager->cancelPending(first));
    EXPECT_FALSE(manager->cancelPending(12345));
    ASSERT_TRUE(runUntil(done, 2));
    // The extra turns give the cancelled request time to show up wrongly before the list is
    // compared.
    for (int i = 0; i < 100; ++i)
        manager->process();
    EXPECT_EQ((std::vector<int>{first, third}), gCompletedIds);
}

TEST_F(AsyncLoad, SmallPlainReadGoesThroughOneAlignedBlockRead)
{
    std::vector<uint8_t> bytes = wordsData(300);
    addFile("f.bin", bytes);
    mountDisc();
    CGuardedBuffer buffer(28, 0);
    int done = 0;
    request("f.bin", 24, 28, buffer.data(), 0, &done);
    ASSERT_TRUE(runUntil(done, 1));
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes.data() + 24, 28));
    EXPECT_TRUE(buffer.guardsIntact());
    const SAsyncLoadStats& stats = manager->getStats();
    EXPECT_EQ(1, stats.readsIssued);
    // Bytes 24 to 51 are wanted. Rounded out to 32-byte limits that is 0 to 64, so one 64-byte
    // read covers them. It goes through the temporary buffer, as 64 bytes don't fit the 28-byte
    // destination.
    EXPECT_EQ(64, stats.bytesRead);
    EXPECT_EQ(0, stats.lastReadOffset);
    EXPECT_TRUE(stats.lastReadIntoTmp);
}

TEST_F(AsyncLoad, LargePlainReadGoesStraightInAndFetchesTheTail)
{
    std::vector<uint8_t> bytes = noiseData(110000);
    addFile("f.bin", bytes);
    mountDisc();
    CGuardedBuffer buffer(100000, 0);
    int done = 0;
    request("f.bin", 1000, 100000, buffer.data(), 0, &done);
    ASSERT_TRUE(runUntil(done, 1));
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes.data() + 1000, 100000));
    EXPECT_TRUE(buffer.guardsIntact());
    const SAsyncLoadStats& stats = manager->getStats();
    EXPECT_EQ(2, stats.readsIssued);
    // Offset 1000 rounds down to 992, and 100000 is a multiple of 32, so the first read covers 992
    // to 100992. The request ends at 101000, which leaves 8 bytes for a second, 32-byte read at
    // 100992.
    EXPECT_EQ(100000 + 32, stats.bytesRead);
    EXPECT_EQ(100992, stats.lastReadOffset);
    EXPECT_EQ(32, stats.lastReadLength);
    // The tail read must use the temporary buffer: 24 of its 32 bytes lie past the requested range
    // and would overwrite the rear guard.
    EXPECT_TRUE(stats.lastReadIntoTmp);
}

// Any offset, length and destination alignment: exactly the asked bytes
// arrive and nothing around the destination is touched.
TEST_F(AsyncLoad, PlainReadsOfEveryShape)
{
    std::vector<uint8_t> bytes = noiseData(5000);
    addFile("f.bin", bytes);
    CPodBuilder pod;
    // The 3001-byte length is no multiple of 32, and the second entry's data is shifted by 7
    // bytes, so reading from the wrong entry or place gives different bytes.
    pod.addEntry("odd\\entry.bin", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3001));
    pod.addEntry("second.bin", std::vector<uint8_t>(bytes.begin() + 7, bytes.begin() + 4007));
    mountArchive(pod);
    std::vector<uint8_t> second(bytes.begin() + 7, bytes.begin() + 4007);

    // The shapes sit around the 32-byte limits: inside one block, exactly one block, across one or
    // more. The furthest ends at 3000, within the shortest source of 3001 bytes.
    const int shapes[][2] = {{0, 1},   {0, 32},  {1, 31},   {31, 1},   {24, 28},  {5, 127},  {7, 129},
                             {31, 150}, {33, 200}, {64, 640}, {13, 1000}, {0, 2999}, {2990, 10}};
    for (const auto& shape : shapes)
        for (int misalign : {0, 1, 17, 31}) {
            loadAndCompare("f.bin", bytes, shape[0], shape[1], misalign);
            // The same range is read from a disc file and from two archive entries, the first
            // asked for in another case than it was stored in.
            loadAndCompare("ODD\\ENTRY.BIN", bytes, shape[0], shape[1], misalign);
            loadAndCompare("second.bin", second, shape[0], shape[1], misalign);
        }
}


class AsyncLoadCompressed : public AsyncLoad, public ::testing::WithParamInterface<int> {};

// Compressed entries decompress inside the destination, from the start of
// the file or from any offset, whatever the data does to their size.
TEST_P(AsyncLoadCompressed, DeliversTheUncompressedBytes)
{
    const int type = GetParam();
    const int size = 40000;
    const std::vector<uint8_t> sources[] = {runsData(size), wordsData(size), noiseData(size)};
    const char* const names[] = {"runs.bin", "words.bin", "noise.bin"};
    CPodBuilder pod;
    pod.addEntry("pad.bin", std::string(13, 'p')); // entries start off a 32-byte boundary
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pod.addCompressedEntry(names[i], sources[i], type));
    mountArchive(pod);

    // The whole file, a middle part, the last 10 bytes, short reads near the start, and a length
    // 300 over 16 KB, so that its output can't be made in one bounded step.
    const int shapes[][2] = {{0, size}, {12345, 20000}, {size - 10, 10}, {5, 100}, {0, 129}, {777, 16384 + 300}};
    for (int i = 0; i < 3; ++i)
        for (const auto& shape : shapes)
            loadAndCompare(names[i], sources[i], shape[0], shape[1], shape[0] == 0 ? 0 : 3);
    // Nothing was set to fail here, so a load that had to start again would point to a fault even
    // though its bytes came out right.
    EXPECT_EQ(0, manager->getStats().requeued);
}

// Range leaves out its end, so the last type tested is eCompressionType_Count - 1.
INSTANTIATE_TEST_SUITE_P(EveryType, AsyncLoadCompressed, ::testing::Range(1, (int)eCompressionType_Count));

// A destination of exactly the file's length holds the compressed input in
// its tail while the output grows from its head.
TEST_F(AsyncLoad, WholeCompressedEntryNeedsNoRoomBeyondItsLength)
{
    // Noise grows when compressed: the first read fills the whole
    // destination and the output has to make its own room.
    std::vector<uint8_t> bytes = noiseData(30000);
    CPodBuilder pod;
    ASSERT_TRUE(pod.addCompressedEntry("level.bin", bytes, eCompressionType_LZW));
    mountArchive(pod);
    loadAndCompare("level.bin", bytes, 0, 30000);
    // The stored entry is larger than the destination that receives it, so one read can't bring it
    // all in.
    EXPECT_GT(manager->getStats().readsIssued, 1);
}

// A frame's share of decompression is bounded: no step makes more than
// 16 KB, however well the data compresses.
TEST_F(AsyncLoad, DecompressionStepsAreBounded)
{
    std::vector<uint8_t> bytes = runsData(100000);
    CPodBuilder pod;
    ASSERT_TRUE(pod.addCompressedEntry("runs.bin", bytes, eCompressionType_RLE));
    mountArchive(pod);
    loadAndCompare("runs.bin", bytes, 10, 99000);
    // Equality checks both sides: no step went over the budget, and at least one used all of it.
    // Making output up to byte 99010 takes at least seven steps of 16 KB.
    EXPECT_EQ(kAsyncDecompressBudget, manager->getStats().largestStep);
}

// Many loads at once, plain and compressed, at seeded random places, with
// every working slot busy: each destination gets exactly its bytes.
TEST_F(AsyncLoad, ManyLoadsAtOnceLandInTheirOwnDestinations)
{
    const int types[] = {eCompressionType_None, eCompressionType_RLE, eCompressionType_Huffman,
                         eCompressionType_Fibonacci, eCompressionType_RLE16, eCompressionType_RLE32};
    const int size = 12000;
    std::vector<std::vector<uint8_t>> sources;
    CPodBuilder pod;
    for (int t = 0; t < 6; ++t) {
        // Noise and words alternate over the types: the uncompressed entry holds noise, the RLE
        // one words, the Huffman one noise, and so on.
        sources.push_back(t % 2 ? wordsData(size) : noiseData(size));
        ASSERT_TRUE(pod.addCompressedEntry("m" + std::to_string(t), sources.back(), types[t]));
    }
    mountArchive(pod);

    struct SLoad {
        int source;
        int offset;
        int length;
        std::unique_ptr<CGuardedBuffer> buffer;
    };
    std::vector<SLoad> loads;
    uint32_t state = 2024;
    // Returns 0 to range - 1, so range must be at least 1. The fixed seed makes the same 60 loads
    // on each run.
    auto draw = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 8) % (uint32_t)range);
    };
    int done = 0;
    for (int i = 0; i < 60; ++i) {
        SLoad load;
        load.source = draw(6);
        // Every third load is short, 1 to 200 bytes; the others go up to the whole 12000. The
        // offset is drawn afterwards from what the length leaves, so the range stays inside the
        // file.
        load.length = 1 + draw(i % 3 == 0 ? 200 : size);
        load.offset = draw(size - load.length + 1);
        load.buffer.reset(new CGuardedBuffer(load.length, draw(32)));
        ASSERT_GT(request(("m" + std::to_string(load.source)).c_str(), load.offset, load.length,
                          load.buffer->data(), draw(10), &done),
                  0);
        // The manager holds raw pointers into these buffers. Growing the vector moves the
        // unique_ptr but not the buffer it owns, so the pointers stay valid.
        loads.push_back(std::move(load));
    }
    // All 60 were queued before the first process call, so finished slots are refilled from a long
    // queue.
    ASSERT_TRUE(runUntil(done, 60));
    for (size_t i = 0; i < loads.size(); ++i) {
        const SLoad& load = loads[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(0, std::memcmp(load.buffer->data(), sources[load.source].data() + load.offset, load.length));
        EXPECT_TRUE(load.buffer->guardsIntact());
    }
}

TEST_F(AsyncLoad, FailedReadIsQueuedAgainAndCompletes)
{
    std::vector<uint8_t> plain = noiseData(3000);
    std::vector<uint8_t> noise = noiseData(20000);
    CPodBuilder pod;
    pod.addEntry("plain.bin", plain);
    ASSERT_TRUE(pod.addCompressedEntry("noise.bin", noise, eCompressionType_Huffman));
    mountArchive(pod);

    // One read fails, and the load must still deliver its bytes without the caller asking again;
    // the counter shows that it went back to the queue once.
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    loadAndCompare("plain.bin", plain, 100, 2000);
    EXPECT_EQ(1, manager->getStats().requeued);

    // A failure half-way through a compressed entry starts it again.
    manager->resetStats();
    CGuardedBuffer buffer(15000, 0);
    int done = 0;
    request("noise.bin", 4000, 15000, buffer.data(), 0, &done);
    // Stops as soon as the second read is issued, so the failure armed below meets a load that is
    // under way and may already have written to the destination.
    for (int i = 0; i < 1000 && manager->getStats().readsIssued < 2; ++i)
        manager->process();
    // If the entry had needed fewer reads, the failure would hit nothing and the test would prove
    // nothing.
    ASSERT_EQ(2, manager->getStats().readsIssued);
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    ASSERT_TRUE(runUntil(done, 1));
    EXPECT_EQ(1, manager->getStats().requeued);
    EXPECT_EQ(0, std::memcmp(buffer.data(), noise.data() + 4000, 15000));
    EXPECT_TRUE(buffer.guardsIntact());
}

TEST_F(AsyncLoad, RequestWithoutCallbackIsDropped)
{
    addFile("f.bin", wordsData(500));
    mountDisc();
    alignas(32) uint8_t destination[64];
    SAsyncLoadRequest r;
    r.fileName = "f.bin";
    r.length = 10;
    r.destination = destination;
    // A request with no callback still gets an id; it is dropped later, in process, and isn't
    // counted as completed.
    ASSERT_GT(manager->request(r), 0);
    for (int i = 0; i < 20; ++i)
        manager->process();
    EXPECT_FALSE(manager->isBusy());
    EXPECT_EQ(0, manager->getPendingCount());
    EXPECT_EQ(0, manager->getStats().completed);
}

TEST_F(AsyncLoad, StagingAreaLetsTheCallLookUpFiles)
{
    addFile("f.bin", wordsData(500));
    mountDisc();
    gUseStagingArea = true;
    // The flag is set before the load, must be off while the callback runs, and must be back on
    // afterwards.
    gShouldNotHitTheDisk = true;
    alignas(32) uint8_t destination[64];
    int done = 0;
    request("f.bin", 0, 10, destination, 0, &done);
    ASSERT_TRUE(runUntil(done, 1));
    EXPECT_TRUE(gShouldNotHitTheDisk);
    ASSERT_EQ(1u, gDiskFlagInCallback.size());
    EXPECT_FALSE(gDiskFlagInCallback[0]);
}

TEST_F(AsyncLoad, KillForgetsEveryRequest)
{
    addFile("f.bin", wordsData(5000));
    mountDisc();
    alignas(32) static uint8_t destination[2048];
    int done = 0;
    for (int i = 0; i < 6; ++i)
        request("f.bin", 0, 2000, destination, i, &done);
    // Two turns put loads into working slots while the rest stay queued, so kill has both kinds to
    // forget.
    manager->process();
    manager->process();
    manager->kill();
    EXPECT_EQ(0, manager->getPendingCount());
    EXPECT_FALSE(manager->isBusy());
    for (int i = 0; i < 50; ++i)
        manager->process();
    // No callback may run for a killed request, even after further turns.
    EXPECT_EQ(0, done);
}

TEST_F(AsyncLoad, MissingFileIsFatal)
{
    mountDisc();
    alignas(32) static uint8_t destination[64];
    request("nothing.bin", 0, 10, destination);
    // The death check runs in a child process, so in this one the request is still queued and
    // TearDown drops it.
    EXPECT_DEATH(manager->process(), "Couldn't get file info for nothing.bin");
}

TEST_F(AsyncLoad, CompressedEntryShorterThanItsLengthIsFatal)
{
    CPodBuilder pod;
    SPodBuildEntry entry;
    entry.name = "short.bin";
    ASSERT_TRUE(compressWithEngineCodec(eCompressionType_LZW, wordsData(1000), entry.stored));
    // The entry is intact and states its true size of 1000. The request for 1500 is what goes
    // wrong: the input ends 500 bytes short of the wanted output.
    entry.uncompressedSize = 1000;
    entry.compressionType = eCompressionType_LZW;
    pod.addRawEntry(entry);
    mountArchive(pod);
    alignas(32) static uint8_t destination[2048];
    int done = 0;
    request("short.bin", 0, 1500, destination, 0, &done);
    EXPECT_DEATH(runUntil(done, 1), "Out of physical file input without reaching desired output length.");
}

} // namespace

namespace {

// A callback receives just the request, so the chained one finds the manager here. The test sets
// it before its first request and clears it at the end.
CAsyncLoadManager* gChainManager = nullptr;
// 96 is a multiple of 32, so all three destinations start aligned, with 6 spare bytes after each
// 90-byte part.
alignas(32) uint8_t gChainDestination[3][96];

// Each completion of the first load asks for the next part of the file from
// inside the callback, as level loading chains its reads.
void chainNext(const SAsyncLoadRequest& request)
{
    recordCompletion(request);
    // Offsets 0, 90 and 180 give parts 0, 1 and 2. Part 2 ends the chain; without that stop the
    // next destination would lie outside the array.
    const int part = request.offset / 90;
    if (part + 1 >= 3)
        return;
    // The copy keeps the file, length, callback and counter, so the chain carries on and all parts
    // count in the same place.
    SAsyncLoadRequest next = request;
    next.offset = (part + 1) * 90;
    next.destination = gChainDestination[part + 1];
    gChainManager->request(next);
}

} // namespace

TEST_F(AsyncLoad, QueueChangesWhileEveryWorkingSlotIsBusy)
{
    std::vector<uint8_t> bytes = wordsData(9000);
    addFile("f.bin", bytes);
    mountDisc();
    alignas(32) static uint8_t d[8][1056];
    std::memset(d, 0xEE, sizeof d);
    int done = 0;
    // Seven loads of 1,000 bytes at odd offsets, priorities 1 to 7.
    std::vector<int> ids;
    for (int i = 0; i < 7; ++i)
        ids.push_back(request("f.bin", 1000 * i + 13, 1000, d[i] + 3, i + 1, &done));
    // One turn per working slot: the four highest start, three stay queued.
    for (int i = 0; i < kMaxActiveAsyncLoads; ++i)
        manager->process();
    // Priorities 7, 6, 5 and 4 have started, which are ids[6] down to ids[3]. ids[0] to ids[2]
    // still wait.
    EXPECT_EQ(3, manager->getPendingCount());
    EXPECT_TRUE(manager->isBusy());
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(nullptr, manager->findPending(ids[i]));

    EXPECT_FALSE(manager->cancelPending(ids[6])); // already being worked on
    EXPECT_TRUE(manager->cancelPending(ids[1]));
    manager->increasePriority(ids[0], 20, true); // 1 -> 21
    // With ids[1] gone, the queue now holds ids[0] at 21, this one at 5 and ids[2] at 3. The
    // raised priority doesn't displace the four loads already started.
    const int late = request("f.bin", 7777, 1000, d[7] + 3, 5, &done);

    // Four started loads plus three queued make seven; the 200 turns after this would reveal an
    // eighth completion.
    ASSERT_TRUE(runUntil(done, 7));
    for (int i = 0; i < 200; ++i)
        manager->process();
    EXPECT_EQ(7, done);
    ASSERT_EQ(7u, gCompletedIds.size());
    // The started ones first, then the queue in its new order.
    EXPECT_EQ((std::vector<int>{ids[6], ids[5], ids[4], ids[3]}),
              std::vector<int>(gCompletedIds.begin(), gCompletedIds.begin() + 4));
    EXPECT_EQ((std::vector<int>{ids[0], late, ids[2]}), std::vector<int>(gCompletedIds.begin() + 4, gCompletedIds.end()));
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        if (i == 1) {
            for (uint8_t b : d[1])
                ASSERT_EQ(0xEE, b); // the cancelled load wrote nothing
            continue;
        }
        EXPECT_EQ(0, std::memcmp(d[i] + 3, bytes.data() + 1000 * i + 13, 1000));
        // The data occupies indices 3 to 1002, so these are the bytes directly before and after
        // it.
        EXPECT_EQ(0xEE, d[i][2]);
        EXPECT_EQ(0xEE, d[i][1003]);
    }
    EXPECT_EQ(0, std::memcmp(d[7] + 3, bytes.data() + 7777, 1000));
    EXPECT_EQ(0xEE, d[7][1003]);
    EXPECT_FALSE(manager->isBusy());
    EXPECT_EQ(0, manager->getPendingCount());

    // Shut down half-way through a second round, then a third round runs as
    // the first did, with ids going on from where they were.
    for (int i = 0; i < 3; ++i)
        request("f.bin", 100 * i, 500, d[i], 1, &done);
    manager->process();
    manager->kill();
    gCompletedIds.clear();
    done = 0;
    const int again = request("f.bin", 4321, 1000, d[0] + 3, 0, &done);
    // The three killed requests used late + 1 to late + 3, and kill doesn't set the id counter
    // back.
    EXPECT_EQ(late + 4, again);
    ASSERT_TRUE(runUntil(done, 1));
    // None of the killed requests may complete in this round.
    EXPECT_EQ(std::vector<int>{again}, gCompletedIds);
    EXPECT_EQ(0, std::memcmp(d[0] + 3, bytes.data() + 4321, 1000));
}

TEST_F(AsyncLoad, CallbackQueuesTheNextLoad)
{
    std::vector<uint8_t> plain = noiseData(400);
    std::vector<uint8_t> words = wordsData(400);
    CPodBuilder pod;
    pod.addEntry("plain.bin", plain);
    ASSERT_TRUE(pod.addCompressedEntry("words.bin", words, eCompressionType_RLE));
    mountArchive(pod);
    gChainManager = manager.get();
    for (const char* name : {"plain.bin", "words.bin"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t>& source = name[0] == 'p' ? plain : words;
        gCompletedIds.clear();
        // Cleared between the passes, so parts left over from the plain file can't stand in for
        // missing ones of the compressed file.
        std::memset(gChainDestination, 0, sizeof gChainDestination);
        int done = 0;
        SAsyncLoadRequest r;
        r.fileName = name;
        r.offset = 0;
        r.length = 90;
        r.destination = gChainDestination[0];
        r.callback = chainNext;
        r.userData = &done;
        ASSERT_GT(manager->request(r), 0);
        ASSERT_TRUE(runUntil(done, 3));
        // Further turns after the third completion show that the chain really ended.
        for (int i = 0; i < 50; ++i)
            manager->process();
        EXPECT_EQ(3, done);
        for (int part = 0; part < 3; ++part)
            EXPECT_EQ(0, std::memcmp(gChainDestination[part], source.data() + 90 * part, 90)) << part;
        EXPECT_FALSE(manager->isBusy());
    }
    gChainManager = nullptr;
}
