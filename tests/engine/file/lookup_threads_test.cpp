// File lookups from two threads at once, as the sound's stream opens on the
// audio thread look files up while the main thread loads.
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "file_test_disc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace lookup_threads_test {

using LookupThreads = FileTestDisc;

// Normalises `in` `rounds` times once `go` is set; counts results other than `out`.
int normaliseRounds(const char* in, const char* out, int rounds, const std::atomic<bool>& go)
{
    while (!go.load())
        std::this_thread::yield();
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
        char path[kMaxPathLength];
        copyPath(path, in);
        handleRelativePathTokens(path);
        if (std::strcmp(path, out) != 0)
            ++wrong;
    }
    return wrong;
}

TEST(LookupThreadsPaths, PathsNormalisedOnTwoThreadsAtOnceStayTheirOwn)
{
    const int kRounds = 20000;
    std::atomic<bool> go{false};
    int otherWrong = 0;
    std::thread other([&] {
        otherWrong = normaliseRounds("sound/./streams/../streams/a_rather_long_stream_name.wem",
                                     "sound/streams/a_rather_long_stream_name.wem", kRounds, go);
    });
    go = true;
    const int mainWrong = normaliseRounds("world\\levels\\..\\x.lvl", "world\\x.lvl", kRounds, go);
    other.join();
    EXPECT_EQ(0, mainWrong);
    EXPECT_EQ(0, otherWrong);
}

// The staging lookup clears the guard on synchronous opens and restores it,
// while the stream IO thread reads it before each of its reads.
TEST_F(LookupThreads, TheDiscGuardIsReadOnAnotherThreadWhileLookupsClearAndRestoreIt)
{
    addFile("editdata/staging/wii/world/x.lvl", "platform");
    mountDisc();
    addGetFileInfoHook(getStagingAreaFileInfo);
    gShouldNotHitTheDisk = true;
    std::atomic<bool> done{false};
    long reads = 0;
    std::thread reader([&] {
        while (!done.load()) {
            reads += gShouldNotHitTheDisk ? 1 : 0;
            std::this_thread::yield();
        }
    });
    int found = 0;
    for (int i = 0; i < 200; ++i) {
        SFileInfo info;
        info.setName(nullptr, "world\\x.lvl");
        found += getFileInfo(&info) ? 1 : 0;
    }
    done = true;
    reader.join();
    EXPECT_EQ(200, found);
    EXPECT_TRUE(gShouldNotHitTheDisk);
    gShouldNotHitTheDisk = false;
}

}  // namespace lookup_threads_test
