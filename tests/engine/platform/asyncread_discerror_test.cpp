// Asynchronous reads meeting disc errors: a read the drive holds brings up
// the disc screen once and completes when the disc is back; a fatal drive
// ends on the fatal disc screen; a read that keeps failing does not loop;
// shutting down with the disc out does not hang.
#include "engine/file/asyncio.h"
#include "engine/file/asyncload.h"
#include "engine/platform/discerror.h"
#include "sdk/dvd/control.h"
#include "sdk/os/control.h"
#include "tests/engine/platform/consolescreen_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is 36,
// so data read 256 bytes off fails the comparison.
std::string sampleBytes(int count)
{
    std::string bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = (char)(i * 13 + i / 7);
    return bytes;
}

void countCompletion(const SAsyncLoadRequest& request)
{
    // Counts rather than sets a flag; userData must point to an int that outlives the request.
    ++*static_cast<int*>(request.userData);
}

class AsyncReadDiscError : public ConsoleScreenTest {
protected:
    void SetUp() override
    {
        ConsoleScreenTest::SetUp();
        initAsyncIO();
        bytes = sampleBytes(5000);
        addFile("f.bin", bytes);
        mountDisc();
        manager.reset(new CAsyncLoadManager);
    }
    void TearDown() override
    {
        // The manager goes before the async layer it was created on, the reverse of SetUp. The
        // shutdown test has already made both calls, so they run twice there.
        manager->kill();
        killAsyncIO();
        ConsoleScreenTest::TearDown();
    }

    int request(int offset, int length)
    {
        SAsyncLoadRequest r;
        r.fileName = "f.bin";
        r.offset = offset;
        r.length = length;
        r.destination = destination;
        r.callback = countCompletion;
        r.userData = &done;
        return manager->request(r);
    }
    // Bounded by process() calls, not by time, so a stuck read fails the test instead of hanging
    // it. A caller making a second request must zero done first, or this returns at once.
    bool runUntilDone(int limit = 1000)
    {
        for (int i = 0; i < limit && !done; ++i)
            manager->process();
        return done != 0;
    }

    std::string bytes;
    std::unique_ptr<CAsyncLoadManager> manager;
    // Disc reads want 32-byte alignment. Requests here stay within 1000 bytes.
    alignas(32) char destination[2048];
    int done = 0;
};

TEST_F(AsyncReadDiscError, AHeldReadShowsTheDiscScreenOnceAndCompletesWhenTheDiscIsBack)
{
    for (int state : {DVD_STATE_WRONG_DISK, DVD_STATE_NO_DISK, DVD_STATE_RETRY}) {
        SCOPED_TRACE(state);
        events().clear();
        done = 0;
        int frames = 0;
        onFrame() = [&frames](int frame) {
            ++frames;
            // Frames count from 0, so the drive recovers during the fifth call, which is why 5
            // frames are expected below.
            if (frame == 4)
                DVDControlSetDriveStatus(DVD_STATE_END);
        };
        DVDControlSetDriveStatus(state);
        // Wipes the bytes left by the previous drive state, which would otherwise satisfy the
        // comparison without a new read.
        std::memset(destination, 0, sizeof destination);
        ASSERT_GT(request(50, 1000), 0);
        ASSERT_TRUE(runUntilDone());
        EXPECT_EQ(0, std::memcmp(destination, bytes.data() + 50, 1000));
        EXPECT_EQ(5, frames);
        EXPECT_EQ(1, countEvents("postDiskErrorFunction"));
        // A held read is waiting, not failed, so the manager has nothing to queue again.
        EXPECT_EQ(0, manager->getStats().requeued);
        EXPECT_EQ(0, DVDControlGetPendingReads());
    }
}

TEST_F(AsyncReadDiscError, TheSameReadSlotCompletesAfterTheScreen)
{
    SFileInfo info;
    info.setName(nullptr, "f.bin");
    ASSERT_TRUE(getFileInfo(&info));
    onFrame() = [](int frame) {
        if (frame == 2)
            DVDControlSetDriveStatus(DVD_STATE_END);
    };
    DVDControlSetDriveStatus(DVD_STATE_WRONG_DISK);
    // The destination is deliberately off its 32-byte alignment, so this also covers a read into
    // an unaligned buffer.
    int id = asyncLoadBegin(info, 64, 100, destination + 1);
    ASSERT_GT(id, 0);
    // Nothing is polled in a loop here: the first status query must already report completion,
    // with the disc screen having come and gone by then.
    EXPECT_EQ(eAsyncRead_Complete, asyncLoadGetStatus(id));
    EXPECT_EQ(0, std::memcmp(destination + 1, bytes.data() + 64, 100));
    asyncLoadClose(id);
    EXPECT_EQ(1, countEvents("postDiskErrorFunction"));
}

TEST_F(AsyncReadDiscError, ADriveThatStaysFatalShowsTheFatalDiscScreen)
{
    DVDControlSetDriveStatus(DVD_STATE_FATAL_ERROR);
    ASSERT_GT(request(0, 100), 0);
    // The statement runs in a child process and its error output is matched. In the parent, done
    // stays 0 and the read is still outstanding when TearDown kills the manager.
    EXPECT_EXIT(runUntilDone(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL), "An error has occurred");
}

TEST_F(AsyncReadDiscError, AReadThatKeepsFailingEndsOnTheFatalDiscScreen)
{
    // Every read fails while the drive reports nothing wrong.
    DVDControlFailReads(1000, DVD_STATE_FATAL_ERROR);
    ASSERT_GT(request(0, 100), 0);
    EXPECT_EXIT(runUntilDone(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL), "An error has occurred");
}

TEST_F(AsyncReadDiscError, AFewFailedReadsAreRetriedAndComplete)
{
    // One failure short of the limit: each failed read is queued again once, and the next attempt
    // succeeds without any screen event.
    DVDControlFailReads(kMaxAsyncLoadReadFailures - 1, DVD_STATE_FATAL_ERROR);
    ASSERT_GT(request(10, 1000), 0);
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(kMaxAsyncLoadReadFailures - 1, manager->getStats().requeued);
    EXPECT_EQ(0, std::memcmp(destination, bytes.data() + 10, 1000));
    EXPECT_TRUE(events().empty());
}

// Shutting down with the disc out: the reads the drive holds are cancelled
// instead of waited for.
TEST_F(AsyncReadDiscError, ShutDownWithTheDiscOutEnds)
{
    static int loadingThread;
    // A lambda without captures can still name a static, and its address serves merely as a
    // non-null thread. With this hook set, polling leaves the read held and brings up no screen.
    gConsoleScreenHooks.loadingThread = [] { return (void*)&loadingThread; };
    DVDControlSetDriveStatus(DVD_STATE_NO_DISK);
    ASSERT_GT(request(0, 1000), 0);
    for (int i = 0; i < 20; ++i)
        manager->process();
    EXPECT_EQ(0, done);
    EXPECT_TRUE(manager->isBusy());

    SFileInfo info;
    info.setName(nullptr, "f.bin");
    ASSERT_TRUE(getFileInfo(&info));
    alignas(32) static char other[64];
    int id = asyncLoadBegin(info, 0, 64, other);
    ASSERT_GT(id, 0);
    EXPECT_EQ(eAsyncRead_InProgress, asyncLoadGetStatus(id));
    // One read belongs to the manager, the other was started directly on the async layer, so
    // shutdown has to clear both kinds.
    EXPECT_EQ(2, DVDControlGetPendingReads());

    manager->kill();
    killAsyncIO();
    EXPECT_EQ(0, DVDControlGetPendingReads());
    // The id may still be queried after shutdown and reads as a free slot.
    EXPECT_EQ(eAsyncRead_Free, asyncLoadGetStatus(id));
    // A cancelled request does not run its completion callback.
    EXPECT_EQ(0, done);
    EXPECT_TRUE(events().empty());
}

} // namespace
