// The global player over a whole session: a video played frame by frame,
// paused while time passes, resumed, set looping across its end, closed,
// opened again, and a second video after the first.
#include "engine/core/strlist.h"
#include "engine/render/bink_video.h"
#include "engine/render/video_player.h"
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/video/control.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/video_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace videosession {

OSTime gClock = 0;
OSTime clockNow()
{
    return gClock;
}

const OSTime kFrame = OS_TIMER_CLOCK / 30;

class VideoSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.init("videosession"));
        const std::string disc = std::string(mScratch.path()) + "/disc";
        mkdir(disc.c_str(), 0755);
        mkdir((disc + "/movies").c_str(), 0755);
        writeMovie(disc + "/movies/five.bik", 5, 8, 4);
        writeMovie(disc + "/movies/two.bik", 2, 6, 2);
        ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
        DVDInit();
        VideoControlReset();
        gClock = 1;
        VideoControlSetClock(clockNow);
        CVideoPlayer::initPlatformVideoFileExtensions();
    }
    void TearDown() override
    {
        player.close(true);
        VideoControlSetClock(nullptr);
        VideoControlReset();
        DVDControlSetRoot(nullptr);
        mScratch.kill();
    }
    static void writeMovie(const std::string& path, uint32_t frames, uint32_t width, uint32_t height)
    {
        CVideoBuilder b;
        b.width = width;
        b.height = height;
        // Frame n (from 1) is grey 50 x n - 30: 20, 70, 120, ...
        for (uint32_t n = 1; n <= frames; ++n) {
            const uint32_t g = 50 * n - 30;
            b.addRgbaFrame(HostVector<uint32_t>(width * height, g << 24 | g << 16 | g << 8 | 0xFFu), true);
        }
        const HostBytes bytes = b.build();
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // The frame whose picture the planes hold: the grey nearest to the
    // luminance (full or video range alike), 0 without a video.
    int shownFrame()
    {
        const CBinkVideo* video = static_cast<const CBinkVideo*>(player.getVideo());
        if (!video || !video->getFrameBuffers() || !video->getFrameBuffers()->YPlane.Buffer)
            return 0;
        const int y = video->getFrameBuffers()->YPlane.Buffer[0];
        int best = 0, bestDistance = 1000;
        for (int n = 1; n <= 5; ++n) {
            const int d = std::abs(y - (50 * n - 30));
            if (d < bestDistance) {
                best = n;
                bestDistance = d;
            }
        }
        return best;
    }
    // One game frame: process unless paused (9); the result, the frame
    // number after it and the picture held, as "result@frame#picture".
    std::string step(OSTime advance = kFrame)
    {
        const int r = player.isPaused() ? 9 : player.process();
        const std::string out =
            std::to_string(r) + "@" + std::to_string(player.getFrame()) + "#" + std::to_string(shownFrame());
        gClock += advance;
        return out;
    }
    std::string steps(int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += (i ? " " : "") + step();
        return out;
    }
    CVideoPlayer player;
    ScratchFolder mScratch;
};

TEST_F(VideoSessionTest, PausedResumedLoopedClosedAndOpenedAgain)
{
    ASSERT_TRUE(player.open("movies\\five"));
    int w = 0, h = 0;
    ASSERT_TRUE(player.getVideoSize(&w, &h));
    EXPECT_EQ(8, w);
    EXPECT_EQ(4, h);
    EXPECT_EQ("1@2#1 1@3#2", steps(2));
    // Paused: the caller stops calling process; time runs on.
    ASSERT_TRUE(player.setPaused(true));
    EXPECT_TRUE(player.isPaused());
    EXPECT_EQ("9@3#2 9@3#2 9@3#2 9@3#2 9@3#2 9@3#2", steps(6));
    // Even asked while paused, the kit has no frame due.
    EXPECT_EQ(2, player.process());
    ASSERT_TRUE(player.setPaused(false));
    EXPECT_FALSE(player.isPaused());
    // Playback goes on at the next frame, skipping none of the paused time.
    // (The picture is the frame decoded before the number moved on; a
    // video that does not loop ends before its last frame is decoded.)
    EXPECT_EQ("1@4#3", step());
    // Looping set before the end: it passes its last frame and starts over.
    ASSERT_TRUE(player.setLooping(true));
    EXPECT_EQ("1@5#4 1@1#5 1@2#1 1@3#2 1@4#3 1@5#4 1@1#5", steps(7));
    // Not looping any more: it ends when it reaches its last frame.
    ASSERT_TRUE(player.setLooping(false));
    EXPECT_EQ("1@2#1 1@3#2 1@4#3 0@5#4", steps(4));
    player.close(true);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(nullptr, gBink);
    EXPECT_EQ(-1, player.process());

    // Opened again: from its first frame, neither paused nor looping.
    ASSERT_TRUE(player.open("movies\\five"));
    EXPECT_FALSE(player.isPaused());
    EXPECT_FALSE(player.isLooping());
    EXPECT_EQ(1u, player.getFrame());
    EXPECT_EQ("1@2#1 1@3#2 1@4#3 0@5#4", steps(4));
}

TEST_F(VideoSessionTest, ASecondVideoAfterTheFirstStartsOnItsOwnTerms)
{
    ASSERT_TRUE(player.open("movies\\five"));
    player.setExitInputDelay(3.0f);
    ASSERT_TRUE(player.setLooping(true));
    ASSERT_TRUE(player.setPaused(true));
    HBINK first = gBink;
    // The next video replaces it without a close in between.
    ASSERT_TRUE(player.open("movies/two"));
    EXPECT_NE(nullptr, gBink);
    EXPECT_STREQ("/movies/two.bik", VideoControlGetLastPath());
    EXPECT_STREQ("movies/two", player.getFileName());
    EXPECT_FALSE(player.isPaused());
    EXPECT_FALSE(player.isLooping());
    EXPECT_EQ(2u, player.getLengthInFrames());
    int w = 0, h = 0;
    ASSERT_TRUE(player.getVideoSize(&w, &h));
    EXPECT_EQ(6, w);
    EXPECT_EQ(2, h);
    (void)first;
    EXPECT_EQ("0@2#1", steps(1));
    player.close(true);
    EXPECT_EQ(nullptr, gBink);
    EXPECT_STREQ("", player.getFileName());
}

}  // namespace videosession
