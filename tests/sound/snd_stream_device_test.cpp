// Stream devices: settings, IDs, the scheduler's order, the blocking kind
// against the deferred one, deferred opens, stream names and writes.
#include "tests/sound/snd_stream_fixture.h"

#include <limits>

namespace {

// Checks how stream devices are created, choose their next transfer and open files. Most tests
// make a device, open streams on it and read; where order matters they use the hook that holds
// each transfer, so the test decides when the device's only transfer slot comes free. The held
// transfers are numbered from 0 in the order they reach the hook and the numbers keep growing
// through a test. Tests that replace the global file resolver put it back at the end. Streams are
// destroyed by the test that opened them, even after an error.
class SndStreamDeviceTest : public SndStreamTest {};

TEST_F(SndStreamDeviceTest, SettingsAreCheckedAndDestroyedSlotsReused)
{
    struct SCase {
        // Each row changes one or two settings of the first, which is accepted, so a refusal can
        // be put down to the setting that differs.
        uint32_t ioMemory, granularity, flags, maxIO;
        float target;
        bool made;
    } cases[] = {
        {0x1000, 0x100, 2, 8, 380.0f, true},
        {0, 0x100, 2, 8, 380.0f, true},       // no IO memory: automatic streams never get a block
        {0x80, 0x100, 2, 8, 380.0f, false},   // some IO memory, but not one block
        {0x1000, 0, 2, 8, 380.0f, false},
        {0x1000, 0x100, 2, 0, 380.0f, false},
        {0x1000, 0x100, 2, 1025, 380.0f, false},
        {0x1000, 0x100, 1, 0, 380.0f, true},  // the blocking kind needs no concurrency
        {0x1000, 0x100, 0, 8, 380.0f, false},
        {0x1000, 0x100, 2, 8, -1.0f, false},
        {0, 0x100, 2, 8, -1.0f, true},         // the target only matters with IO memory
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        SndDeviceSettings s;
        GetDefaultDeviceSettings(s);
        s.uIOMemorySize = c.ioMemory;
        s.uGranularity = c.granularity;
        s.uSchedulerTypeFlags = c.flags;
        s.uMaxConcurrentIO = c.maxIO;
        s.fTargetAutoStmBufferLength = c.target;
        // Flag bit 1 selects the blocking hook, and other rows get the holding one, so the row
        // with flags 0 is refused for its flags and not for a missing hook. The cast gives both
        // branches one pointer type.
        ISndLowLevelIOHook* h = c.flags & 1 ? static_cast<ISndLowLevelIOHook*>(&sndIOHookBlocking) : &hook;
        const uint32_t id = CreateDevice(s, h);
        EXPECT_EQ(id != kInvalidDeviceID, c.made);
        if (id != kInvalidDeviceID) {
            // Each device that was made is destroyed at once, which leaves slot 0 free for the ID
            // checks after the loop.
            EXPECT_EQ(DestroyDevice(id), SND_Success);
        }
    }
    EXPECT_EQ(makeDevice(&hook, 0x100), 0u);
    EXPECT_EQ(makeDevice(&hook, 0x100), 1u);
    // Slot 0 is emptied while device 1 lives on. A second destroy of 0 and one of 7, which was not
    // created, are refused, and the next device takes 0 again.
    EXPECT_EQ(DestroyDevice(0), SND_Success);
    EXPECT_EQ(DestroyDevice(0), SND_InvalidParameter);
    EXPECT_EQ(DestroyDevice(7), SND_InvalidParameter);
    EXPECT_EQ(makeDevice(&hook, 0x100), 0u);
}

// The cache ratio sizes the memory views: a ratio whose views no 32-bit size
// can hold leaves the device uncreated, and one that is no number means no cache.
TEST_F(SndStreamDeviceTest, ACacheRatioBeyondAnyMemoryMakesNoDevice)
{
    // Not a number compares false with every bound, so it cannot be caught by a plain range check
    // and has a row of its own.
    struct SCase {
        float ratio;
        bool made;
    } cases[] = {
        {33554432.0f, false},  // 2^29 tags and 8 records: views of 2^29 + 8
        {1e30f, false},
        {std::numeric_limits<float>::infinity(), false},
        {std::numeric_limits<float>::quiet_NaN(), true},
        {2.0f, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.ratio);
        SndDeviceSettings s;
        GetDefaultDeviceSettings(s);
        // Sixteen blocks. With the first ratio, 2^25, they make 16 * 2^25 = 2^29 tags, the number
        // its row gives.
        s.uIOMemorySize = 16 * 0x100;
        s.uGranularity = 0x100;
        s.uSchedulerTypeFlags = 2;
        s.uMaxConcurrentIO = 8;
        s.fMaxCacheRatio = c.ratio;
        const uint32_t id = CreateDevice(s, &hook);
        EXPECT_EQ(id != kInvalidDeviceID, c.made);
        if (id != kInvalidDeviceID) {
            EXPECT_EQ(DestroyDevice(id), SND_Success);
        }
    }
}

TEST_F(SndStreamDeviceTest, TheEarliestDeadlineIsServedFirstThenTheHighestPriority)
{
    // A deadline of 0 means the request is already starving; 1e6 and 1e7 are far enough off not to
    // run out during the test. In the last row both are equal, so either order passes.
    struct SCase {
        int8_t priorityA;
        float deadlineA;
        int8_t priorityB;
        float deadlineB;
        int8_t first;
    } cases[] = {
        {10, 0.0f, 90, 0.0f, 90},          // both starving: priority
        {10, 1e6f, 90, 1e7f, 10},          // the earlier deadline, whatever the priority
        {90, 1e7f, 10, 1e6f, 10},
        {10, 0.0f, 90, 1e6f, 10},          // a starving request beats one with time left
        {50, 1e6f, 50, 1e6f, 50},
    };
    makeDevice(&hook, 64, 2, 16, 1);
    ISndStdStream* blocker = open("Data.bnk");
    ISndStdStream* a = open("Data.bnk");
    ISndStdStream* b = open("Data.bnk");
    ASSERT_TRUE(blocker && a && b);
    alignas(32) unsigned char bufs[3][64];
    // Index of the case's first transfer. A case makes three: the blocker's at held, the chosen
    // one at held + 1 and the one left over at held + 2.
    size_t held = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        uint32_t got = 0;
        // The one transfer slot is taken while both requests are made.
        ASSERT_EQ(blocker->Read(bufs[0], 64, false, 100, 0.0f, got), SND_Success);
        // The slot has to be seen taken before a and b ask for it. Otherwise the device could
        // start one of them before the other was queued, and nothing would be compared.
        ASSERT_TRUE(hook.waitHeld(held + 1));
        ASSERT_EQ(a->Read(bufs[1], 64, false, c.priorityA, c.deadlineA, got), SND_Success);
        ASSERT_EQ(b->Read(bufs[2], 64, false, c.priorityB, c.deadlineB, got), SND_Success);
        hook.end(held, SND_Success);
        ASSERT_TRUE(hook.waitHeld(held + 2));
        EXPECT_EQ(hook.priorityOf(held + 1), c.first);
        hook.end(held + 1, SND_Success);
        ASSERT_TRUE(hook.waitHeld(held + 3));
        hook.end(held + 2, SND_Success);
        held += 3;
        // The same streams are read again in the next case, so each has to be done first. Going
        // back to 0 makes it read the same 64 bytes.
        for (ISndStdStream* s : {blocker, a, b}) {
            while (s->GetStatus() == SndStmStatus_Pending)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(s->GetStatus(), SndStmStatus_Completed);
            s->SetPosition(0, SndMoveMethod_Begin, nullptr);
        }
    }
    for (ISndStdStream* s : {blocker, a, b})
        s->Destroy();
}

TEST_F(SndStreamDeviceTest, TheBlockingDeviceReadsWhatTheDeferredOneReads)
{
    std::string reads[2];
    std::string autos[2];
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        ISndLowLevelIOHook* h =
            kind ? static_cast<ISndLowLevelIOHook*>(&sndIOHookBlocking) : static_cast<ISndLowLevelIOHook*>(&sndIOHookDeferred);
        const uint32_t id = makeDevice(h, 0x1000, kind ? 1 : 2, 4);
        ISndStdStream* s = open("Big.bnk");
        ASSERT_NE(s, nullptr);
        // The file is 0x9000 bytes and the read starts at 0x20, so 0x8FE0 bytes arrive and the
        // last 0x60 keep 0xEE. The whole buffer is compared later, which shows a byte that only
        // one kind writes past the end.
        std::vector<unsigned char> buf(0x9000 + 0x40, 0xEE);
        uint32_t got = 0;
        ASSERT_EQ(s->SetPosition(0x20, SndMoveMethod_Begin, nullptr), SND_Success);
        ASSERT_EQ(s->Read(buf.data(), 0x9000, true, 50, 0.0f, got), SND_Success);
        EXPECT_EQ(got, 0x9000u - 0x20);
        bool eos = false;
        EXPECT_EQ(s->GetPosition(&eos), 0x9000u);
        EXPECT_TRUE(eos);
        reads[kind].assign(buf.begin(), buf.end());
        s->Destroy();
        ISndAutoStream* a = openAuto("Big.bnk");
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->Start(), SND_Success);
        EXPECT_EQ(drainAuto(a, autos[kind]), SND_NoMoreData);
        a->Destroy();
        // Destroyed inside the loop, so the second kind's device takes the slot the first one had.
        EXPECT_EQ(DestroyDevice(id), SND_Success);
    }
    EXPECT_TRUE(reads[0] == reads[1]);
    // Comparing with the pattern as well catches both kinds being wrong in the same way.
    EXPECT_EQ(0, memcmp(reads[0].data(), pattern(0x9000).data() + 0x20, 0x9000 - 0x20));
    EXPECT_TRUE(autos[0] == autos[1]);
    EXPECT_TRUE(autos[0] == pattern(0x9000));
}

// Leaves the open for later when asked to, and fails names it is told to.
class CDeferringResolver : public ISndFileLocationResolver {
public:
    SNDRESULT Open(const char* name, SndOpenMode mode, SndFileSystemFlags* flags, bool& openNow,
                   SndFileDesc& desc) override
    {
        ++opens;
        // openNow stays false and the description stays empty, which tells the stream that its
        // file is not open yet. The later call comes with openNow true and goes on to the real
        // resolver, unless failLater is set.
        if (!openNow) {
            desc = SndFileDesc();
            return SND_Success;
        }
        if (failLater)
            return SND_Fail;
        return sndFileResolver.Open(name, mode, flags, openNow, desc);
    }
    SNDRESULT Open(uint32_t, SndOpenMode, SndFileSystemFlags*, bool&, SndFileDesc&) override { return SND_Fail; }
    int opens = 0;
    bool failLater = false;
};

TEST_F(SndStreamDeviceTest, ADeferredOpenHappensBeforeTheFirstTransferOnce)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    CDeferringResolver resolver;
    SetFileLocationResolver(&resolver);
    for (bool failLater : {false, true}) {
        SCOPED_TRACE(failLater);
        resolver.opens = 0;
        resolver.failLater = failLater;
        ISndStdStream* s = nullptr;
        SndFileSystemFlags flags = {};
        // Set to true beforehand so that the check after CreateStd can see it cleared for a
        // standard stream.
        flags.bIsAutomaticStream = true;
        ASSERT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateStd("Data.bnk", &flags, SndOpenMode_Read, s, false),
                  SND_Success);
        EXPECT_FALSE(flags.bIsAutomaticStream);
        SndStreamInfo info;
        s->GetInfo(info);
        EXPECT_FALSE(info.bIsOpen);
        EXPECT_EQ(sndFileResolver.usedSlots(), 0);
        alignas(32) unsigned char buf[64];
        uint32_t got = 0;
        EXPECT_EQ(s->Read(buf, 64, true, 50, 0.0f, got), failLater ? SND_Fail : SND_Success);
        // One call came from CreateStd and one from the first transfer. The second read below adds
        // none, whether the open worked or failed.
        EXPECT_EQ(resolver.opens, 2);
        s->GetInfo(info);
        EXPECT_EQ(info.bIsOpen, !failLater);
        if (!failLater) {
            EXPECT_EQ(info.uSize, 1000u);
            EXPECT_EQ(0, memcmp(buf, pattern(64).data(), 64));
        }
        // A failed open is not tried again.
        EXPECT_EQ(s->Read(buf, 64, true, 50, 0.0f, got), failLater ? SND_Fail : SND_Success);
        EXPECT_EQ(resolver.opens, 2);
        s->Destroy();
        // The slot may come free only after Destroy has returned, so this waits for it before the
        // next round counts slots.
        EXPECT_TRUE(waitFor([] { return sndFileResolver.usedSlots() == 0; }));
    }
    // The local resolver dies with this function, so the global pointer has to leave it first.
    SetFileLocationResolver(&sndFileResolver);
}

TEST_F(SndStreamDeviceTest, StreamsCarryANameAndRefuseWritesTheHookCannotDo)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    ISndStdStream* s = open("Data.bnk");
    ASSERT_NE(s, nullptr);
    SndStreamInfo info;
    s->GetInfo(info);
    EXPECT_EQ(info.pszName, nullptr);
    EXPECT_EQ(info.uSize, 1000u);
    EXPECT_TRUE(info.bIsOpen);
    EXPECT_EQ(info.deviceID, 0u);
    char name[] = "Music stream";
    ASSERT_EQ(s->SetStreamName(name), SND_Success);
    name[0] = 'X';  // the stream keeps its own copy
    s->GetInfo(info);
    EXPECT_STREQ(info.pszName, "Music stream");
    alignas(32) unsigned char buf[64] = {};
    uint32_t got = 0;
    EXPECT_EQ(s->Write(buf, 64, true, 50, 0.0f, got), SND_Fail);
    EXPECT_EQ(s->GetStatus(), SndStmStatus_Error);
    s->Destroy();
}

}  // namespace

namespace {

TEST_F(SndStreamDeviceTest, AFullPoolKillsTheLowestPriorityWaitingStream)
{
    makeDevice(&hook, 64, 2, 16, 1);
    ISndStdStream* blocker = open("Data.bnk");
    ISndStdStream* victim = open("Data.bnk");
    ISndStdStream* spared = open("Data.bnk");
    ASSERT_TRUE(blocker && victim && spared);
    alignas(32) unsigned char bufs[3][64];
    uint32_t got = 0;
    // The one transfer slot is held, so the other two requests wait.
    ASSERT_EQ(blocker->Read(bufs[0], 64, false, 100, 0.0f, got), SND_Success);
    ASSERT_TRUE(hook.waitHeld(1));
    ASSERT_EQ(victim->Read(bufs[1], 64, false, 10, 0.0f, got), SND_Success);
    ASSERT_EQ(spared->Read(bufs[2], 64, false, 20, 0.0f, got), SND_Success);
    std::vector<ISndStdStream*> filler;
    SNDRESULT r = SND_Success;
    // Streams are created until one is refused. The limit of 10000 ends the loop if the pool does
    // not fill, and the check for SND_Fail then reports it.
    while (r == SND_Success && filler.size() < 10000) {
        ISndStdStream* s = nullptr;
        r = SND::ISndStreamMgr::m_pStreamMgr->CreateStd("Data.bnk", nullptr, SndOpenMode_Read, s, true);
        if (s)
            filler.push_back(s);
    }
    EXPECT_EQ(r, SND_Fail);
    // Both requests were waiting, and 10 is below 20, so the victim is the one that fails while
    // the other stays queued.
    EXPECT_EQ(victim->GetStatus(), SndStmStatus_Error);
    EXPECT_EQ(spared->GetStatus(), SndStmStatus_Pending);
    for (ISndStdStream* s : filler)
        s->Destroy();
    // Ending the blocker's transfer frees the slot, and the second transfer to reach the hook is
    // the spared stream's.
    hook.endAll(SND_Success);
    ASSERT_TRUE(hook.waitHeld(2));
    hook.endAll(SND_Success);
    EXPECT_TRUE(waitFor([spared] { return spared->GetStatus() == SndStmStatus_Completed; }));
    for (ISndStdStream* s : {blocker, victim, spared})
        s->Destroy();
}

}  // namespace

namespace {

// The counterpart of the deferring resolver: asked with openNow false, the game's resolver still
// opens the file, so a slot is in use before anything is read. It has to be given back on Destroy
// although no transfer ever ran.
TEST_F(SndStreamDeviceTest, TheGameResolverOpensAtOnceEvenWhenAskedToDefer)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    ISndStdStream* s = nullptr;
    ASSERT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateStd("Data.bnk", nullptr, SndOpenMode_Read, s, false),
              SND_Success);
    SndStreamInfo info;
    s->GetInfo(info);
    EXPECT_TRUE(info.bIsOpen);  // the slot is held now, so the stream closes it
    EXPECT_EQ(sndFileResolver.usedSlots(), 1);
    s->Destroy();
    EXPECT_TRUE(waitFor([] { return sndFileResolver.usedSlots() == 0; }));
}

}  // namespace
