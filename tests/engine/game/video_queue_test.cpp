// The video queue: queued paths, playing in order with the sound stopped
// around the videos, open retries, and the exit buttons.
#include "tests/engine/game/video_recorder.h"

#include "engine/file/dosio.h"
#include "engine/platform/controller.h"

using VideoQueueTest = VideoTest;

TEST_F(VideoQueueTest, QueuedNamesBecomeVideoPathsWithoutFolderOrExtension)
{
    // Only the base name survives queueing: "movies\\intro.bik" loses its folder and extension and
    // gains the "video\\" prefix, while the plain "outro" just gains the prefix.
    CVideoTestGame game;
    game.queueVideo("movies\\intro.bik", 0);
    game.queueVideo("outro", 1);
    // Credits are expected to queue like a video named "credits" with flags 1.
    game.queueCredits();
    ASSERT_EQ(game.getQueuedVideoCount(), 3);
    EXPECT_STREQ(game.getQueuedVideoPath(0), "video\\intro");
    EXPECT_EQ(game.getQueuedVideoFlags(0), 0u);
    EXPECT_STREQ(game.getQueuedVideoPath(1), "video\\outro");
    EXPECT_STREQ(game.getQueuedVideoPath(2), "video\\credits");
    EXPECT_EQ(game.getQueuedVideoFlags(2), 1u);
}

TEST_F(VideoQueueTest, NinthQueuedVideoIsFatal)
{
    CVideoTestGame game;
    // Filling the queue to kMaxQueuedVideos is legal; one call more ends the process. EXPECT_EXIT
    // runs that call in a child process, so this run goes on.
    for (int i = 0; i < kMaxQueuedVideos; ++i)
        game.queueVideo("a", 0);
    EXPECT_EXIT(game.queueVideo("b", 0), ::testing::ExitedWithCode(1), "CGame::queueVideo - too many");
}

TEST_F(VideoQueueTest, EmptyQueuePlaysNothingAndLeavesSoundAlone)
{
    CVideoTestGame game;
    game.playQueuedVideos(false, true);
    EXPECT_EQ(trace(), "");
}

TEST_F(VideoQueueTest, SoundStopsBeforeFirstVideoAndRestartsAfterLast)
{
    CVideoTestGame game;
    game.queueVideo("a", 0);
    game.queueVideo("b", 0);
    game.playQueuedVideos(false, true);
    // With sound control on, the sound stops once before the first open and restarts once after
    // the last close, with no sound calls between the two videos. The script of process results is
    // empty, so each video ends at once and no renderVideo appears.
    EXPECT_EQ(trace(),
              "stopMusic, stopAmbience, pause(1), open video\\a, close, open video\\b, close, processSound, "
              "startMusic, startAmbience, pause(0), invalidateTextureStages");
    EXPECT_EQ(game.getQueuedVideoCount(), 0);
}

TEST_F(VideoQueueTest, BackgroundMusicFollowsEachVideosFlag)
{
    // Each entry of flags queues one video. With {1, 1, 0}, music goes off before the first video,
    // needs no call for the second as it is already off, and comes back on before the third.
    struct Case {
        bool keepStopped;
        bool controlSound;
        std::vector<unsigned> flags;
        const char* expected;
    } cases[] = {
        {false, true, {1, 1, 0},
         "stopMusic, stopAmbience, pause(1), disableBGM, open video\\v, close, open video\\v, close, enableBGM, "
         "open video\\v, close, processSound, startMusic, startAmbience, pause(0), invalidateTextureStages"},
        // Still off after the last video: switched on at the end.
        {true, true, {0, 1},
         "stopMusic, stopAmbience, pause(1), open video\\v, close, disableBGM, open video\\v, close, processSound, "
         "enableBGM, invalidateTextureStages"},
        // Without sound control the flags are not looked at.
        {false, false, {1, 0}, "open video\\v, close, open video\\v, close, invalidateTextureStages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The trace is shared by all cases, so it is cleared here; the new game object gives an
        // empty queue.
        gVideoTrace.clear();
        CVideoTestGame game;
        for (unsigned flags : c.flags)
            game.queueVideo("v", flags);
        game.playQueuedVideos(c.keepStopped, c.controlSound);
        EXPECT_EQ(trace(), c.expected);
    }
}

TEST_F(VideoQueueTest, PlayerGetsTracksAndExitDelayThenTheyReset)
{
    CVideoTestGame game;
    game.setSoundTracks(2, 7);
    game.setVideoExitInputDelay(1.5f);
    game.queueVideo("a", 0);
    game.playQueuedVideos(false, false);
    // These recorder fields start at -1, so the values 2, 7 and 1.5 show that the settings reached
    // the player.
    EXPECT_EQ(gFakeVideoPlayer.soundTrackCount, 2);
    EXPECT_EQ(gFakeVideoPlayer.firstSoundTrack, 7);
    EXPECT_FLOAT_EQ(gFakeVideoPlayer.exitInputDelay, 1.5f);
    // The settings last for one run of the queue, then fall back to one track and no delay.
    EXPECT_EQ(game.getSoundTrackCount(), 1);
    EXPECT_FLOAT_EQ(game.getVideoExitInputDelay(), 0.0f);
}

TEST_F(VideoQueueTest, NewFramesAreDrawnUntilTheVideoEnds)
{
    CVideoTestGame game;
    // Four non-zero results give just two renderVideo calls, so a non-zero result keeps the video
    // running without always drawing. The 0 returned once the script is used up ends it.
    gFakeVideoPlayer.processResults = {2, 1, 3, 1};
    EXPECT_TRUE(game.playVideo("video\\a"));
    EXPECT_EQ(trace(), "open video\\a, renderVideo, renderVideo, close");
    EXPECT_TRUE(gFakeVideoPlayer.processResults.empty());
}

TEST_F(VideoQueueTest, VideoThatCannotOpenFails)
{
    CVideoTestGame game;
    gFakeVideoPlayer.unopenable = {"video\\a"};
    EXPECT_FALSE(game.playVideo("video\\a"));
    // The fake notes successful opens only, so an empty trace also proves that nothing was closed.
    EXPECT_EQ(trace(), "");
}

TEST_F(VideoQueueTest, MissingVideoGetsOneLastAttemptAndTheRestPlay)
{
    CVideoTestGame game;
    gFakeVideoPlayer.unopenable = {"video\\gone"};
    game.queueVideo("gone", 0);
    game.queueVideo("b", 0);
    game.playQueuedVideos(false, false);
    // Two attempts for "gone" and one for "b".
    EXPECT_EQ(gFakeVideoPlayer.openCount, 3);
    EXPECT_EQ(trace(), "open video\\b, close, invalidateTextureStages");
}

namespace {
// Makes any file look present, so a failed open counts as something worth retrying.
bool everyFileExists(SFileInfo*)
{
    return true;
}
}  // namespace

TEST_F(VideoQueueTest, PresentButUnopenableVideoIsRetriedForABoundedTime)
{
    CVideoTestGame game;
    gFakeVideoPlayer.unopenable = {"video\\stuck"};
    addGetFileInfoHook(everyFileExists);
    game.queueVideo("stuck", 0);
    game.playQueuedVideos(false, false);
    // The hook is global and must come off again, or later tests would also see missing files as
    // present.
    removeGetFileInfoHook(everyFileExists);
    // More than the two attempts a missing file gets, but with a ceiling that catches endless
    // retrying. The entry leaves the queue even though it never played.
    EXPECT_GT(gFakeVideoPlayer.openCount, 2);
    EXPECT_LE(gFakeVideoPlayer.openCount, 1000);
    EXPECT_EQ(game.getQueuedVideoCount(), 0);
}

TEST_F(VideoQueueTest, ExitButtonsAreTestedAndClearedInOrder)
{
    const int exitButtons[] = {4, 28, 31, 5, 29, 30, 22, 23, 32};
    CVideoTestGame game;
    for (int button : exitButtons) {
        for (int port : {0, 7}) {
            SCOPED_TRACE(button * 10 + port);
            gController[port].pressed[button] = 1;
            // The first call uses up the press, so the second finds nothing and one press cannot
            // end two videos.
            EXPECT_TRUE(game.checkForExitVideo());
            EXPECT_EQ(gController[port].pressed[button], 0);
            EXPECT_FALSE(game.checkForExitVideo());
        }
    }
    // Other buttons do not end a video.
    gController[0].pressed[eButton_Home] = 1;
    gController[0].pressed[eButton_Z] = 1;
    EXPECT_FALSE(game.checkForExitVideo());
    // SetUp does not reset gController, so these presses are cleared by hand to keep them out of
    // later tests.
    gController[0].pressed[eButton_Home] = 0;
    gController[0].pressed[eButton_Z] = 0;

    // One edge is taken per call: PLUS before A.
    gController[0].pressed[28] = 1;
    gController[0].pressed[4] = 1;
    // Button 4 is used up first although 28 was set before it; the second call then takes 28 and
    // the third finds nothing left.
    EXPECT_TRUE(game.checkForExitVideo());
    EXPECT_EQ(gController[0].pressed[4], 0);
    EXPECT_EQ(gController[0].pressed[28], 1);
    EXPECT_TRUE(game.checkForExitVideo());
    EXPECT_FALSE(game.checkForExitVideo());
}
