// The video player over the video kit stand-in: names become disc paths,
// background videos get their open flags, non-looping videos end at their
// last frame, read errors end playback and the player reopens the video.
#include "engine/core/strlist.h"
#include "engine/game/gamebase.h"
#include "engine/render/bink_video.h"
#include "engine/render/video_player.h"
#include "sdk/ax/ax.h"
#include "sdk/ax/control.h"
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/video/control.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/video_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

OSTime gVideoNow = 0;
OSTime videoNow()
{
    return gVideoNow;
}

const OSTime kVideoFrame = OS_TIMER_CLOCK / 30;

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.init("videoplayer"));
        const std::string disc = std::string(mScratch.path()) + "/disc";
        mkdir(disc.c_str(), 0755);
        mkdir((disc + "/a").c_str(), 0755);
        writeMovie(disc + "/a/b.bik", 3);
        writeMovie(disc + "/a/BG_loop.bik", 2);
        ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
        DVDInit();
        VideoControlReset();
        gVideoNow = 1;
        VideoControlSetClock(videoNow);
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
    static void writeMovie(const std::string& path, uint32_t frames)
    {
        CVideoBuilder b;
        b.width = 4;
        b.height = 2;
        for (uint32_t n = 0; n < frames; ++n)
            b.addRgbaFrame(HostVector<uint32_t>(8, 0x20406080u + n), true);
        const HostBytes bytes = b.build();
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // Runs process once per frame time until it ends; the results in order.
    std::string playToEnd(int most)
    {
        std::string results;
        for (int i = 0; i < most; ++i) {
            const int r = player.process();
            results += char('0' + r);
            if (r <= 0)
                break;
            gVideoNow += kVideoFrame;
        }
        return results;
    }
    CVideoPlayer player;
    ScratchFolder mScratch;
};

TEST_F(VideoPlayerTest, NamesBecomeDiscPathsAndBackgroundVideosGetTheirFlags)
{
    struct Case {
        const char* name;
        const char* path;
        u32 flags;
    } cases[] = {
        {"a\\b", "/a/b.bik", 0x104400},
        {"a\\b.BIK", "/a/b.bik", 0x104400},
        {"a/BG_loop", "/a/BG_loop.bik", 0x106400},
    };
    for (const Case& c : cases) {
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(player.open(c.name, error, warnings)) << c.name << ": " << (const char*)error;
        EXPECT_STREQ(VideoControlGetLastPath(), c.path) << c.name;
        EXPECT_EQ(VideoControlGetLastFlags(), c.flags) << c.name;
        EXPECT_TRUE(player.isOpen());
        EXPECT_NE(gBink, nullptr);
    }
    player.close(true);
    EXPECT_EQ(gBink, nullptr);
    EXPECT_STREQ(player.getFileName(), "");
}

TEST_F(VideoPlayerTest, OpenFailuresSayWhy)
{
    FastString error;
    CStrList warnings;
    EXPECT_FALSE(player.open("a\\b.avi", error, warnings));
    EXPECT_STREQ((const char*)error, "Unable to open file a\\b.avi");
    EXPECT_FALSE(player.open("a\\missing", error, warnings));
    EXPECT_NE(std::string((const char*)error).find("/a/missing.bik"), std::string::npos);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.process(), -1);

    char saved[sizeof CVideoPlayer::defaultFileExt];
    snprintf(saved, sizeof saved, "%s", CVideoPlayer::defaultFileExt);
    CVideoPlayer::defaultFileExt[0] = '\0';
    EXPECT_FALSE(player.open("a\\b", error, warnings));
    EXPECT_STREQ((const char*)error, "No default video file extension set");
    snprintf(CVideoPlayer::defaultFileExt, sizeof CVideoPlayer::defaultFileExt, "%s", saved);
}

TEST_F(VideoPlayerTest, ANonLoopingVideoEndsAtItsLastFrameALoopingOneNever)
{
    ASSERT_TRUE(player.open("a\\b"));
    EXPECT_EQ(player.getLengthInFrames(), 3u);
    // Frame 1 shows; decoding frame 2 advances to frame 3, the last: the end.
    EXPECT_EQ(playToEnd(10), "10");
    EXPECT_EQ(player.getFrame(), 3u);
    ASSERT_TRUE(player.open("a\\b"));
    ASSERT_TRUE(player.setLooping(true));
    EXPECT_EQ(playToEnd(10), "1111111111");
    // Between frames it waits.
    gVideoNow += kVideoFrame / 2;
    ASSERT_TRUE(player.open("a\\b"));
    EXPECT_EQ(player.process(), 1);
    EXPECT_EQ(player.process(), 2);
}

TEST_F(VideoPlayerTest, AReadErrorEndsPlaybackAndReopeningPlaysAgain)
{
    const unsigned tracks[] = {4, 9};
    player.setSoundTrack(2, tracks);
    ASSERT_TRUE(player.open("a\\b"));
    player.setExitInputDelay(2.0f);
    EXPECT_EQ(player.process(), 1);
    gVideoNow += kVideoFrame;
    VideoControlFailReads(1);
    EXPECT_EQ(player.process(), 0);
    EXPECT_FALSE(player.isOpen());

    BinkSetSoundTrack(1, nullptr);  // whatever the kit was told since
    ASSERT_TRUE(player.bReOpen());
    EXPECT_TRUE(player.isOpen());
    EXPECT_STREQ(VideoControlGetLastPath(), "/a/b.bik");
    EXPECT_EQ(VideoControlGetTrackCount(), 2u);
    EXPECT_EQ(VideoControlGetTrack(1), 9u);
    EXPECT_EQ(player.getFrame(), 1u);

    // After close(true) there is nothing to reopen.
    player.close(true);
    EXPECT_TRUE(player.bReOpen());
    EXPECT_FALSE(player.isOpen());
}

// A game object whose exit input is always there, counting the questions.
class CExitAskingGame : public CGameBase {
public:
    void setFrameTime(float seconds) { frameTime = seconds; }
    bool checkForExitVideo() override
    {
        ++asked;
        return true;
    }
    int asked = 0;
};

TEST_F(VideoPlayerTest, ExitInputCountsOnlyAfterTheExitDelay)
{
    CExitAskingGame game;
    game.setFrameTime(0.5f);
    ASSERT_TRUE(player.open("a\\b"));
    ASSERT_TRUE(player.setLooping(true));
    player.setExitInputDelay(2.0f);
    // 2.0 s of frame times: three calls leave 0.5 s, the fourth reaches 0 and asks.
    EXPECT_EQ(playToEnd(10), "1110");
    EXPECT_EQ(game.asked, 1);

    // The default delay (negative) never lets input end the video.
    ASSERT_TRUE(player.open("a\\b"));
    ASSERT_TRUE(player.setLooping(true));
    EXPECT_EQ(playToEnd(6), "111111");
    EXPECT_EQ(game.asked, 1);
}

TEST_F(VideoPlayerTest, VolumeIsScaledAndClampedOnEveryTrack)
{
    const unsigned tracks[] = {1, 2, 3};
    player.setSoundTrack(3, tracks);
    ASSERT_TRUE(player.open("a\\b"));
    struct Case {
        float volume;
        s32 level;
    } cases[] = {{1.5f, 32768}, {1.0f, 32768}, {0.5f, 16384}, {-1.0f, 0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(player.setVolume(c.volume));
        for (u32 track = 0; track < 3; ++track)
            EXPECT_EQ(VideoControlGetVolume(track), c.level) << c.volume;
        EXPECT_FLOAT_EQ(player.getVolume(), c.volume);
    }
}

// The demo disc's logo carries a 660 Hz ping: the player's own open sends
// it to AX, at the player's volume, and closing frees its voice.
TEST_F(VideoPlayerTest, TheDemoLogoSoundsOnAXAtThePlayersVolume)
{
    struct stat st;
    if (stat(VADIV_DEMO_DISC "/video/logo.bik", &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    ASSERT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
    DVDInit();
    AXControlSetClock(AX_CLOCK_MANUAL);
    AXInit();
    AXControlOutputBuffer();
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(player.open("video\\logo", error, warnings)) << (const char*)error;
    EXPECT_TRUE(VideoControlSoundToAX());
    EXPECT_EQ(AXControlAcquiredVoices(), 1u);
    // The first frame is decoded, which starts the sound; the two-frame logo
    // then stands at its last frame.
    EXPECT_EQ(player.process(), 0);
    AXControlTick(20);  // 60 ms
    AXControlLevels levels;
    AXControlMeasure(0, 1920, 0, 1, &levels);
    EXPECT_GT(levels.peak, 1000);
    EXPECT_NEAR(AXControlDominantFrequency(0, 1920, 0), 660.0f, 3.0f);
    // Volume 0 silences it from the next audio frame on.
    EXPECT_TRUE(player.setVolume(0.0f));
    AXControlTick(20);
    AXControlMeasure(1920 + AX_FRAME_SAMPLES, 1920 - AX_FRAME_SAMPLES, 0, 1, &levels);
    EXPECT_EQ(levels.peak, 0);
    player.close(true);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    EXPECT_EQ(AXControlGetStrayReads(), 0u);
    AXControlOutputNone();
    AXQuit();
}

}  // namespace
