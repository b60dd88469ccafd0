// Standard streams through the stream manager: the game's resolver and
// deferred hook over a scratch disc, and a hook that holds its transfers
// until the test ends them, in any order.
#include "tests/sound/snd_stream_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST_F(SndStdStreamTest, ReadsThroughTheDiscHookAndClampAtTheEnd)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    ISndStdStream* s = open("Data.bnk");
    ASSERT_NE(s, nullptr);
    alignas(32) unsigned char buf[1024];
    uint32_t got = 0;
    bool eos = true;
    // Four transfers of the granularity.
    ASSERT_EQ(s->Read(buf, 0x400 - 0x40, true, 50, 0.0f, got), SND_Success);
    EXPECT_EQ(got, 0x3C0u);
    EXPECT_EQ(0, memcmp(buf, pattern(0x3C0).data(), 0x3C0));
    EXPECT_EQ(s->GetPosition(&eos), 0x3C0u);
    EXPECT_FALSE(eos);
    // 1000 bytes: a read of 64 at 960 gets 40, with end of file.
    memset(buf, 0xEE, sizeof(buf));
    ASSERT_EQ(s->Read(buf, 64, true, 50, 0.0f, got), SND_Success);
    EXPECT_EQ(got, 40u);
    EXPECT_EQ(0, memcmp(buf, pattern(1000).data() + 960, 40));
    EXPECT_EQ(buf[40], 0xEE);
    EXPECT_EQ(s->GetPosition(&eos), 1000u);
    EXPECT_TRUE(eos);
    EXPECT_EQ(s->GetStatus(), SndStmStatus_Completed);
    // At the end: nothing more.
    ASSERT_EQ(s->Read(buf, 32, true, 50, 0.0f, got), SND_Success);
    EXPECT_EQ(got, 0u);
    s->Destroy();
}

TEST_F(SndStdStreamTest, BadRequestsAreRefused)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    ISndStdStream* s = open("Small.bnk");
    ASSERT_NE(s, nullptr);
    alignas(32) unsigned char buf[64];
    uint32_t got = 7;
    EXPECT_EQ(s->Read(buf, 33, true, 50, 0.0f, got), SND_Fail);  // off the block
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Read(nullptr, 32, true, 50, 0.0f, got), SND_InvalidParameter);
    EXPECT_EQ(s->Read(buf, 32, true, 101, 0.0f, got), SND_InvalidParameter);
    EXPECT_EQ(s->Read(buf, 32, true, 50, -1.0f, got), SND_InvalidParameter);
    int64_t real = 0;
    EXPECT_EQ(s->SetPosition(-1, SndMoveMethod_Begin, &real), SND_InvalidParameter);
    EXPECT_EQ(s->SetPosition(-30, SndMoveMethod_End, &real), SND_Success);
    EXPECT_EQ(real, -36);  // 70 rounded down to the block
    EXPECT_EQ(s->GetPosition(nullptr), 64u);
    // A move past the largest position is refused, not wrapped.
    EXPECT_EQ(s->SetPosition(INT64_MAX, SndMoveMethod_End, &real), SND_InvalidParameter);
    EXPECT_EQ(s->SetPosition(INT64_MAX, SndMoveMethod_Current, &real), SND_InvalidParameter);
    EXPECT_EQ(s->GetPosition(nullptr), 64u);
    s->Destroy();
    ISndStdStream* none = nullptr;
    EXPECT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateStd("Missing.bnk", nullptr, SndOpenMode_Read, none, true),
              SND_Fail);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateStd(nullptr, nullptr, SndOpenMode_Read, none, true),
              SND_InvalidParameter);
    EXPECT_EQ(SND::ISndStreamMgr::m_pStreamMgr->GetStreamMgrProfile(), nullptr);
}

TEST_F(SndStdStreamTest, TransfersEndingInReverseReachTheStreamInOrder)
{
    makeDevice(&hook, 64);
    ISndStdStream* s = open("Data.bnk");
    ASSERT_NE(s, nullptr);
    alignas(32) unsigned char buf[192];
    uint32_t got = 0;
    ASSERT_EQ(s->Read(buf, 192, false, 50, 0.0f, got), SND_Success);
    ASSERT_TRUE(hook.waitHeld(3));
    EXPECT_EQ(hook.positionOf(0), 0u);
    EXPECT_EQ(hook.positionOf(2), 128u);
    hook.end(2, SND_Success);
    hook.end(1, SND_Success);
    EXPECT_EQ(s->GetStatus(), SndStmStatus_Pending);
    EXPECT_EQ(s->GetPosition(nullptr), 0u);
    hook.end(0, SND_Success);
    EXPECT_EQ(s->GetStatus(), SndStmStatus_Completed);
    EXPECT_EQ(s->GetPosition(nullptr), 192u);
    EXPECT_EQ(buf[0], 0x10);
    EXPECT_EQ(buf[191], 0x12);
    // A failed transfer fails the request, whatever ends after it.
    ASSERT_EQ(s->Read(buf, 128, false, 50, 0.0f, got), SND_Success);
    ASSERT_TRUE(hook.waitHeld(5));
    hook.end(4, SND_Success);
    hook.end(3, SND_Fail);
    EXPECT_EQ(s->GetStatus(), SndStmStatus_Error);
    EXPECT_EQ(s->GetPosition(nullptr), 192u);
    s->Destroy();
}

TEST_F(SndStdStreamTest, DestroyWaitsForTheTransferInFlight)
{
    makeDevice(&hook, 64);
    ISndStdStream* s = open("Data.bnk");
    ASSERT_NE(s, nullptr);
    alignas(32) unsigned char buf[64];
    uint32_t got = 0;
    ASSERT_EQ(s->Read(buf, 64, false, 50, 0.0f, got), SND_Success);
    ASSERT_TRUE(hook.waitHeld(1));
    std::atomic<bool> destroyed(false);
    std::thread client([&] {
        s->Destroy();
        destroyed = true;
    });
    // Destroy asks the hook to cancel the file's transfers, then waits for
    // the one in flight to end.
    ASSERT_TRUE(hook.waitCancels(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed.load());
    hook.end(0, SND_Success);
    client.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(hook.cancels, 1);
}

TEST_F(SndStdStreamTest, AWaitingReaderIsWokenByTheLastTransfer)
{
    makeDevice(&hook, 64);
    ISndStdStream* s = open("Small.bnk");
    ASSERT_NE(s, nullptr);
    alignas(32) unsigned char buf[128];
    std::atomic<int> result(-1);
    std::thread client([&] {
        uint32_t got = 0;
        result = int(s->Read(buf, 128, true, 50, 0.0f, got));
    });
    ASSERT_TRUE(hook.waitHeld(2));
    hook.end(1, SND_Success);
    hook.end(0, SND_Success);
    client.join();
    EXPECT_EQ(result.load(), int(SND_Success));
    bool eos = false;
    EXPECT_EQ(s->GetPosition(&eos), 100u);
    EXPECT_TRUE(eos);
    s->Destroy();
}

}  // namespace

namespace {

// Leaves the open of every stream created without openNow to the IO
// thread: the stream knows its device, not its file's size.
class CDeferringResolver : public ISndFileLocationResolver {
public:
    SNDRESULT Open(const char* name, SndOpenMode mode, SndFileSystemFlags* flags, bool& openNow,
                   SndFileDesc& desc) override
    {
        if (openNow)
            return sndFileResolver.Open(name, mode, flags, openNow, desc);
        SNDRESULT r = sndFileResolver.Open(name, mode, flags, openNow, desc);
        if (r == SND_Success) {
            sndFileResolver.release(desc);
            const uint32_t device = desc.deviceID;
            desc = SndFileDesc();
            desc.deviceID = device;
        }
        openNow = false;
        return r;
    }
    SNDRESULT Open(uint32_t id, SndOpenMode mode, SndFileSystemFlags* flags, bool& openNow,
                   SndFileDesc& desc) override
    {
        return sndFileResolver.Open(id, mode, flags, openNow, desc);
    }
};

TEST_F(SndStdStreamTest, AReadBeforeADeferredOpenStopsAtTheFilesEnd)
{
    makeDevice(&sndIOHookDeferred, 0x100);
    CDeferringResolver resolver;
    SetFileLocationResolver(&resolver);
    ISndStdStream* s = nullptr;
    ASSERT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateStd("Small.bnk", nullptr, SndOpenMode_Read, s, false),
              SND_Success);
    ASSERT_NE(s, nullptr);
    alignas(32) unsigned char buf[0x200];
    memset(buf, 0xEE, sizeof(buf));
    uint32_t got = 0;
    // 100 bytes: the part of the request beyond them is not read, and the
    // request ends there, with end of file.
    EXPECT_EQ(s->Read(buf, 0x200, true, 50, 0.0f, got), SND_Success);
    EXPECT_EQ(s->GetStatus(), SndStmStatus_Completed);
    EXPECT_EQ(0, memcmp(buf, pattern(100).data(), 100));
    EXPECT_EQ(buf[100], 0xEE);
    uint32_t size = 0;
    EXPECT_EQ(s->GetData(size), buf);
    EXPECT_EQ(size, 100u);
    bool eos = false;
    EXPECT_EQ(s->GetPosition(&eos), 100u);
    EXPECT_TRUE(eos);
    // At the end: nothing more.
    EXPECT_EQ(s->Read(buf, 32, true, 50, 0.0f, got), SND_Success);
    EXPECT_EQ(got, 0u);
    s->Destroy();
    // A position already past the end reads nothing.
    ASSERT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateStd("Small.bnk", nullptr, SndOpenMode_Read, s, false),
              SND_Success);
    ASSERT_EQ(s->SetPosition(0x100, SndMoveMethod_Begin, nullptr), SND_Success);
    memset(buf, 0xEE, sizeof(buf));
    EXPECT_EQ(s->Read(buf, 64, true, 50, 0.0f, got), SND_Success);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(s->GetPosition(&eos), 0x100u);
    EXPECT_TRUE(eos);
    s->Destroy();
    SetFileLocationResolver(&sndFileResolver);
}

}  // namespace
