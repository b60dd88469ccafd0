// Automatic streams: read-ahead into IO blocks through the game's deferred
// hook and through a hook that holds its transfers, looping, ends of file,
// IO errors and a device short of IO memory.
#include "sdk/os/control.h"
#include "tests/sound/snd_stream_fixture.h"

#include <limits>

namespace {

class SndAutoStreamTest : public SndStreamTest {};

SNDRESULT tryBuffer(ISndAutoStream* s, uint64_t* position = nullptr, uint32_t* size = nullptr)
{
    void* data = nullptr;
    uint32_t n = 0;
    if (position)
        *position = s->GetPosition(nullptr);
    SNDRESULT r = s->GetBuffer(data, n, false);
    if (size)
        *size = n;
    return r;
}

TEST_F(SndAutoStreamTest, DeliversTheFileInOrderUnderShortAndLateDiscReads)
{
    struct SCase {
        bool deterministic;  // false: disc reads complete on the drive's own thread
        int shortReads;
    } cases[] = {{true, 0}, {true, 3}, {false, 0}, {false, 2}};
    // 9 buffers through 4 IO blocks: blocks are reused while the client reads.
    makeDevice(&sndIOHookDeferred, 0x1000, 2, 4);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.shortReads);
        OSControlSetDeterministic(c.deterministic ? TRUE : FALSE);
        DVDControlShortReads(c.shortReads, 0x60);
        ISndAutoStream* s = openAuto("Big.bnk");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Start(), SND_Success);
        std::string got;
        EXPECT_EQ(drainAuto(s, got), SND_NoMoreData);
        EXPECT_TRUE(got == pattern(0x9000)) << got.size();
        bool eos = false;
        EXPECT_EQ(s->GetPosition(&eos), 0x9000u);
        EXPECT_TRUE(eos);
        s->Destroy();
    }
    OSControlSetDeterministic(TRUE);
}

TEST_F(SndAutoStreamTest, TransfersEndingInReverseReachTheClientInOrder)
{
    hook.content = pattern(1000);
    makeDevice(&hook, 64, 2, 16, 2);
    ISndAutoStream* s = openAuto("Data.bnk");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Start(), SND_Success);
    std::string got;
    for (size_t pair = 0; pair < 8; ++pair) {
        ASSERT_TRUE(hook.waitHeld(2 * pair + 2));
        EXPECT_LT(hook.positionOf(2 * pair), hook.positionOf(2 * pair + 1));
        hook.end(2 * pair + 1, SND_Success);
        // The later transfer waits for the earlier one.
        uint32_t buffered = 7;
        EXPECT_EQ(s->QueryBufferingStatus(buffered), SND_NoDataReady);
        EXPECT_EQ(buffered, 0u);
        EXPECT_EQ(tryBuffer(s), SND_NoDataReady);
        hook.end(2 * pair, SND_Success);
        for (int i = 0; i < 2; ++i) {
            void* data = nullptr;
            uint32_t size = 0;
            ASSERT_EQ(s->GetBuffer(data, size, false), SND_DataReady);
            got.append(static_cast<const char*>(data), size);
            EXPECT_EQ(s->ReleaseBuffer(), SND_Success);
        }
    }
    EXPECT_TRUE(got == pattern(1000)) << got.size();
    EXPECT_EQ(tryBuffer(s), SND_NoMoreData);
    EXPECT_EQ(s->ReleaseBuffer(), SND_Fail);  // none granted
    s->Destroy();
}

TEST_F(SndAutoStreamTest, AnEmptyFileHasNoMoreDataAtOnce)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    ISndAutoStream* s = openAuto("Empty.bnk");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tryBuffer(s), SND_NoMoreData);
    ASSERT_EQ(s->Start(), SND_Success);
    void* data = nullptr;
    uint32_t size = 5;
    EXPECT_EQ(getBufferBounded(s, data, size), SND_NoMoreData);
    EXPECT_EQ(size, 0u);
    uint32_t buffered = 0;
    EXPECT_EQ(s->QueryBufferingStatus(buffered), SND_NoMoreData);
    s->Destroy();
}

// The nominal buffering is the throughput times the device's target; a
// throughput too large for that to be counted answers the largest count.
TEST_F(SndAutoStreamTest, TheNominalBufferingOfAHugeThroughputIsTheLargestCount)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    struct SCase {
        float throughput;
        uint32_t expected;
    } cases[] = {
        {0.5f, 380u},  // at least 1 byte per millisecond
        {1000.0f, 380000u},
        {1e12f, 0xFFFFFFFFu},
        {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.throughput);
        ISndAutoStream* s = openAuto("Data.bnk", c.throughput);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetNominalBuffering(), c.expected);
        s->Destroy();
    }
}

TEST_F(SndAutoStreamTest, FollowsThePredictedLoopOrDropsItWhenTheClientReadsOn)
{
    makeDevice(&sndIOHookDeferred, 64);
    ISndAutoStream* s = openAuto("Data.bnk", 1000.0f, 50, 0, 128);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Start(), SND_Success);
    const std::string file = pattern(1000);
    auto take = [&](bool wait) {
        void* data = nullptr;
        uint32_t size = 0;
        SNDRESULT r = s->GetBuffer(data, size, wait);
        std::string bytes = r == SND_DataReady ? std::string(static_cast<const char*>(data), size) : std::string();
        if (r == SND_DataReady)
            s->ReleaseBuffer();
        return bytes;
    };
    EXPECT_TRUE(take(true) == file.substr(0, 64));
    EXPECT_TRUE(take(true) == file.substr(64, 64));
    // The client loops back: the data read ahead from the loop start is used.
    int64_t real = -1;
    ASSERT_EQ(s->SetPosition(0, SndMoveMethod_Begin, &real), SND_Success);
    EXPECT_EQ(real, 0);
    EXPECT_TRUE(take(true) == file.substr(0, 64));
    EXPECT_TRUE(take(true) == file.substr(64, 64));
    // The client reads on past the loop end: once the next loop's data is
    // there, no buffer is given, looping is off and reading goes on from 128.
    EXPECT_TRUE(waitFor([s] {
        uint32_t buffered = 0;
        s->QueryBufferingStatus(buffered);
        return buffered > 0;
    }));
    EXPECT_EQ(tryBuffer(s), SND_NoDataReady);
    SndAutoStmHeuristics h;
    s->GetHeuristics(h);
    EXPECT_EQ(h.uLoopEnd, 0u);
    EXPECT_TRUE(take(true) == file.substr(128, 64));
    // A seek rounds down to the block size and reports the real offset.
    ASSERT_EQ(s->SetPosition(-50, SndMoveMethod_End, &real), SND_Success);
    EXPECT_EQ(real, -72);  // 950 rounded down to 928
    std::string tail;
    EXPECT_EQ(drainAuto(s, tail), SND_NoMoreData);
    EXPECT_TRUE(tail == file.substr(928)) << tail.size();
    s->Destroy();
}

}  // namespace

namespace {

TEST_F(SndAutoStreamTest, AFailedOrRefusedTransferStopsTheStreamForGood)
{
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        CHoldingHook local;
        local.refuse = refuse;
        const uint32_t id = makeDevice(&local, 64, 2, 16, 1);
        ISndAutoStream* s = openAuto("Data.bnk");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Start(), SND_Success);
        ASSERT_TRUE(local.waitHeld(1));
        if (!refuse)
            local.end(0, SND_Fail);
        void* data = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(getBufferBounded(s, data, size), SND_Fail);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(s->Start(), SND_Fail);
        uint32_t buffered = 0;
        EXPECT_EQ(s->QueryBufferingStatus(buffered), SND_Fail);
        // No further transfer is asked for.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(local.count(), 1u);
        s->Destroy();
        EXPECT_EQ(DestroyDevice(id), SND_Success);
    }
}

TEST_F(SndAutoStreamTest, BadArgumentsAreRefused)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    struct SCase {
        const char* name;
        float throughput;
        int8_t priority;
        SndAutoStmBufSettings buffers;
        bool withBuffers;
        SNDRESULT result;
    } cases[] = {
        {nullptr, 1.0f, 50, {}, false, SND_InvalidParameter},
        {"Data.bnk", -1.0f, 50, {}, false, SND_InvalidParameter},
        {"Data.bnk", 1.0f, 101, {}, false, SND_InvalidParameter},
        {"Data.bnk", 1.0f, -1, {}, false, SND_InvalidParameter},
        {"Missing.bnk", 1.0f, 50, {}, false, SND_Fail},
        {"Data.bnk", 1.0f, 50, {0x200, 0, 0}, true, SND_Fail},   // above the granularity
        {"Data.bnk", 1.0f, 50, {0x50, 0, 0}, true, SND_Fail},    // off the block
        {"Data.bnk", 1.0f, 50, {0, 0x101, 0}, true, SND_Fail},   // minimum above the buffer
        {"Data.bnk", 1.0f, 50, {0x80, 0, 0}, true, SND_Success},
        {"Data.bnk", 1.0f, 50, {0, 0x41, 0}, true, SND_Success},
        {"Data.bnk", 1.0f, 50, {0, 0, 0x30}, true, SND_Success},  // alignment 96
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        SndAutoStmHeuristics h = {c.throughput, 0, 0, 0, c.priority};
        SndAutoStmBufSettings buffers = c.buffers;
        ISndAutoStream* s = reinterpret_cast<ISndAutoStream*>(1);
        EXPECT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateAuto(c.name, nullptr, h, c.withBuffers ? &buffers : nullptr,
                                                              s, true),
                  c.result);
        EXPECT_EQ(s != nullptr, c.result == SND_Success);
        if (s)
            s->Destroy();
    }
    ISndAutoStream* s = openAuto("Data.bnk");
    ASSERT_NE(s, nullptr);
    void* data = nullptr;
    uint32_t size = 0;
    // Waiting on a stopped stream gives up at once.
    EXPECT_EQ(getBufferBounded(s, data, size), SND_Fail);
    SndAutoStmHeuristics h = {2.0f, 0, 0, 0, 101};
    EXPECT_EQ(s->SetHeuristics(h), SND_InvalidParameter);
    EXPECT_EQ(s->SetMinimalBufferSize(0x101), SND_Fail);
    EXPECT_EQ(s->Start(), SND_Fail);  // an impossible minimum is an IO error
    s->Destroy();
}

TEST_F(SndAutoStreamTest, StandardStreamsAreServedWhileEveryIOBlockIsWithTheClient)
{
    makeDevice(&sndIOHookDeferred, 64, 2, 2);
    ISndAutoStream* a = openAuto("Data.bnk");
    ISndStdStream* b = open("Small.bnk");
    ASSERT_TRUE(a && b);
    // Both blocks are granted: the device finds itself short of IO memory.
    ASSERT_TRUE(holdEveryIOBlock(a));
    alignas(32) unsigned char buf[128];
    uint32_t got = 0;
    ASSERT_EQ(b->Read(buf, 128, true, 10, 0.0f, got), SND_Success);
    EXPECT_EQ(0, memcmp(buf, pattern(100).data(), 100));
    // Releasing a block wakes the read-ahead again.
    EXPECT_EQ(a->ReleaseBuffer(), SND_Success);
    void* third = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(getBufferBounded(a, third, size), SND_DataReady);
    EXPECT_EQ(0, memcmp(third, pattern(1000).data() + 128, 64));
    a->Destroy();
    b->Destroy();
}

TEST_F(SndAutoStreamTest, DestroyWithATransferInFlightClosesTheFileWhenItEnds)
{
    makeDevice(&hook, 64, 2, 16, 1);
    ISndAutoStream* s = openAuto("Data.bnk");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Start(), SND_Success);
    ASSERT_TRUE(hook.waitHeld(1));
    s->Destroy();  // does not wait
    EXPECT_EQ(sndFileResolver.usedSlots(), 1);
    hook.endAll(SND_Success);
    EXPECT_TRUE(waitFor([] { return sndFileResolver.usedSlots() == 0; }));
    EXPECT_EQ(hook.count(), 1u);
}

}  // namespace

namespace {

ISndAutoStream* openByID(uint32_t fileID)
{
    SndAutoStmHeuristics h = {1000.0f, 0, 0, 1, 50};
    ISndAutoStream* s = nullptr;
    EXPECT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateAuto(fileID, nullptr, h, nullptr, s, true), SND_Success);
    return s;
}

TEST_F(SndAutoStreamTest, TheStreamCacheServesASecondStreamWithoutReadingAgain)
{
    makeDevice(&sndIOHookDeferred, 64, 2, 16, 8, 2.0f);
    std::string got[2];
    int reads[2];
    for (int i = 0; i < 2; ++i) {
        ISndAutoStream* s = openByID(8);
        ASSERT_NE(s, nullptr);
        const int before = DVDControlGetReadsStarted();
        ASSERT_EQ(s->Start(), SND_Success);
        EXPECT_EQ(drainAuto(s, got[i]), SND_NoMoreData);
        reads[i] = DVDControlGetReadsStarted() - before;
        s->Destroy();
    }
    EXPECT_TRUE(got[0] == pattern(1024));
    EXPECT_TRUE(got[1] == got[0]);
    EXPECT_EQ(reads[0], 16);
    EXPECT_EQ(reads[1], 0);
    // Opened by name, a file stays out of the cache.
    ISndAutoStream* s = openAuto("8.wav");
    ASSERT_NE(s, nullptr);
    const int before = DVDControlGetReadsStarted();
    ASSERT_EQ(s->Start(), SND_Success);
    std::string again;
    EXPECT_EQ(drainAuto(s, again), SND_NoMoreData);
    EXPECT_EQ(DVDControlGetReadsStarted() - before, 16);
    s->Destroy();
}

TEST_F(SndAutoStreamTest, AStreamWaitsOnAnotherStreamsTransferThroughTheCache)
{
    hook.content = pattern(1024);
    // Room for one transfer beyond the four views of a and b, so that the
    // device goes on trying until it runs out of IO blocks.
    makeDevice(&hook, 64, 2, 2, 5, 2.0f);
    ISndAutoStream* a = openByID(8);
    ISndAutoStream* b = openByID(8);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->Start(), SND_Success);
    ASSERT_TRUE(hook.waitHeld(2));  // both IO blocks
    ASSERT_EQ(b->Start(), SND_Success);
    // Starting b frees the device to serve streams again; b, with the least
    // in flight, is served before a, so the device runs out of IO blocks
    // again only once b has joined both of a's transfers. Had a's transfers
    // ended first, a would take both blocks and b would wait until a
    // released one.
    ASSERT_TRUE(waitFor([b] {
        uint32_t bytes = 0;
        return b->QueryBufferingStatus(bytes) == SND_NoMoreData && bytes == 0;
    }));
    EXPECT_EQ(hook.count(), 2u);  // b asked for nothing of its own
    hook.end(1, SND_Success);
    hook.end(0, SND_Success);
    for (ISndAutoStream* s : {a, b}) {
        for (uint32_t at = 0; at < 128; at += 64) {
            void* data = nullptr;
            uint32_t size = 0;
            ASSERT_EQ(getBufferBounded(s, data, size), SND_DataReady);
            ASSERT_EQ(size, 64u);
            EXPECT_EQ(0, memcmp(data, pattern(1024).data() + at, 64));
        }
    }
    EXPECT_EQ(hook.count(), 2u);
    a->Destroy();
    b->Destroy();
    hook.endAll(SND_Success);
    EXPECT_TRUE(waitFor([] { return sndFileResolver.usedSlots() == 0; }));
}

}  // namespace

namespace {

TEST_F(SndAutoStreamTest, ALoopStartPastTheEndStopsTheReadAhead)
{
    makeDevice(&sndIOHookDeferred, 64);
    ISndAutoStream* s = openAuto("Data.bnk", 1000.0f, 50, 2048, 128);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Start(), SND_Success);
    std::string got;
    // Two buffers up to the loop end, then nothing is left to wait for.
    EXPECT_EQ(drainAuto(s, got), SND_NoDataReady);
    EXPECT_TRUE(got == pattern(128));
    s->Destroy();
}

}  // namespace
