// The video player at the edges: headers with extreme sizes and rates, files
// cut inside a frame, seeks and volumes out of range (NaN included), a video
// paused, resumed, closed and reopened within one frame and two players
// running side by side.
#include "engine/core/strlist.h"
#include "engine/render/bink_video.h"
#include "engine/render/video_player.h"
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/control.h"
#include "sdk/gx/rast/rast.h"
#include "sdk/gx/rast/rast_image.h"
#include "sdk/video/control.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/video_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace video_extremes {

OSTime gClock = 0;
OSTime clockNow()
{
    return gClock;
}

const OSTime kTick30 = OS_TIMER_CLOCK / 30;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A flat grey movie of the given size, rate and frame count (run-length
// planes, so even the largest size stays small on the disc).
HostBytes flatMovie(uint32_t width, uint32_t height, uint32_t frames, uint32_t rate, uint32_t div)
{
    CVideoBuilder b;
    b.width = width;
    b.height = height;
    b.frameRate = rate;
    b.frameRateDiv = div;
    const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (uint32_t n = 0; n < frames; ++n) {
        SVideoFrame f;
        f.y = HostBytes(size_t(width) * height, uint8_t(40 + n));
        f.cr = HostBytes(size_t(cw) * ch, 0x80);
        f.cb = HostBytes(size_t(cw) * ch, 0x80);
        f.runLength = true;
        b.frames.push_back(f);
    }
    return b.build();
}

class VideoExtremesTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(scratch.init("videoextremes"));
        disc = std::string(scratch.path()) + "/disc";
        mkdir(disc.c_str(), 0755);
        put("three", flatMovie(4, 2, 3, 30, 1));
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
        scratch.kill();
        RenderTest::TearDown();
    }
    void put(const char* name, const HostBytes& bytes)
    {
        FILE* f = fopen((disc + "/" + name + ".bik").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        // The disc stand-in lists its files when the root is set.
        ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    }
    // Steps the clock one frame at a time; true once process shows a frame.
    static bool showsAFrameWithin(CVideoPlayer& p, int steps)
    {
        for (int i = 0; i < steps; ++i) {
            if (p.process() == 1)
                return true;
            gClock += kTick30;
        }
        return false;
    }

    std::string disc;
    ScratchFolder scratch;
    CVideoPlayer player;
};

TEST_F(VideoExtremesTest, HeadersAtAndPastTheLimitsOpenOrFailWithAReason)
{
    struct Case {
        const char* what;
        uint32_t width, height, frames, rate, div;
        bool opens;
    };
    const Case cases[] = {
        {"one frame", 4, 2, 1, 30, 1, true},
        {"one pixel", 1, 1, 2, 30, 1, true},
        {"one frame an hour", 4, 2, 2, 1, 3600, true},
        {"the slowest rate", 4, 2, 2, 1, 0xFFFFFFFFu, true},
        {"a thousand a second", 4, 2, 2, 1000, 1, true},
        {"zero frames", 4, 2, 0, 30, 1, false},
        {"zero width", 0, 2, 1, 30, 1, false},
        {"rate 0", 4, 2, 1, 0, 1, false},
        {"divisor 0", 4, 2, 1, 30, 0, false},
        // So fast that every frame falls on the same clock tick.
        {"rate past the clock", 4, 2, 2, 0xFFFFFFFFu, 1, false},
    };
    for (const Case& c : cases) {
        put("edge", flatMovie(c.width, c.height, c.frames, c.rate, c.div));
        FastString error;
        CStrList warnings;
        const bool opened = player.open("edge", error, warnings);
        EXPECT_EQ(opened, c.opens) << c.what;
        if (!opened) {
            EXPECT_STRNE((const char*)error, "") << c.what;
            continue;
        }
        EXPECT_TRUE(std::isfinite(player.getLengthInSeconds())) << c.what;
        EXPECT_GT(player.getFramesPerSecond(), 0.0f) << c.what;
        // Looping, the first frame shows; the calls after it return.
        player.setLooping(true);
        EXPECT_EQ(player.process(), 1) << c.what;
        for (int i = 0; i < 20; ++i) {
            gClock += kTick30;
            EXPECT_GE(player.process(), 1) << c.what;
        }
        player.close(true);
    }
}

// Frames up to GX's largest texture play; larger ones the kit can read
// fail to open with the texture set's error, making no GX texture.
TEST_F(VideoExtremesTest, FramesPastTheLargestTextureFailToOpen)
{
    struct Case {
        uint32_t width, height;
        bool opens;
    };
    const Case cases[] = {{1024, 1024, true}, {1025, 2, false}, {2, 4096, false}, {4096, 4096, false}};
    for (const Case& c : cases) {
        put("big", flatMovie(c.width, c.height, 2, 30, 1));
        const u32 errorsBefore = GXControlGetErrorCount();
        FastString error;
        CStrList warnings;
        EXPECT_EQ(player.open("big", error, warnings), c.opens) << c.width << "x" << c.height;
        EXPECT_EQ(GXControlGetErrorCount(), errorsBefore) << GXControlGetFirstError();
        if (c.opens) {
            int w = 0, h = 0;
            ASSERT_TRUE(player.getVideoSize(&w, &h));
            EXPECT_EQ(w, int(c.width));
            EXPECT_EQ(h, int(c.height));
            player.setLooping(true);
            EXPECT_EQ(player.process(), 1);
        } else {
            EXPECT_STREQ((const char*)error, "unable to create textureSet");
            EXPECT_FALSE(player.isOpen());
            EXPECT_EQ(gBink, nullptr);
        }
        player.close(true);
        EXPECT_EQ(gBink, nullptr);
    }
}

TEST_F(VideoExtremesTest, AFileCutInsideAFrameIsRefusedWithAReason)
{
    const HostBytes whole = flatMovie(8, 8, 3, 30, 1);
    for (size_t cut : {size_t(27), whole.size() / 2, whole.size() - 1}) {
        put("cut", HostBytes(whole.begin(), whole.begin() + long(cut)));
        FastString error;
        CStrList warnings;
        EXPECT_FALSE(player.open("cut", error, warnings)) << cut;
        EXPECT_STRNE((const char*)error, "") << cut;
        EXPECT_FALSE(player.isOpen());
        EXPECT_EQ(player.process(), -1);
    }
}

// Setting a time or frame out of the video's range (or from a NaN) must
// neither stall the video nor leave its frame number outside 1..count.
TEST_F(VideoExtremesTest, SeeksOutOfRangeKeepTheVideoPlaying)
{
    struct Case {
        const char* what;
        bool byFrame;
        unsigned frame;
        float seconds;
    };
    const Case cases[] = {
        {"time 0", false, 0, 0.0f},        {"time -1", false, 0, -1.0f},     {"time NaN", false, 0, kNaN},
        {"time inf", false, 0, kInf},      {"time 1e30", false, 0, 1e30f},   {"time past the end", false, 0, 5.0f},
        {"frame 0", true, 0, 0.0f},        {"frame 4", true, 4, 0.0f},       {"frame max", true, 0xFFFFFFFFu, 0.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(player.open("three"));
        player.setLooping(true);
        ASSERT_TRUE(showsAFrameWithin(player, 2)) << c.what;
        gClock += kTick30;
        if (c.byFrame)
            EXPECT_TRUE(player.setFrame(c.frame)) << c.what;
        else
            EXPECT_TRUE(player.setTime(c.seconds)) << c.what;
        EXPECT_TRUE(showsAFrameWithin(player, 5)) << c.what;
        EXPECT_GE(player.getFrame(), 1u) << c.what;
        EXPECT_LE(player.getFrame(), 3u) << c.what;
        EXPECT_TRUE(std::isfinite(player.getTime())) << c.what;
        player.close(true);
    }
}

TEST_F(VideoExtremesTest, VolumesOutOfRangeReachTheKitClamped)
{
    struct Case {
        float volume;
        s32 expected;
    };
    const Case cases[] = {{kNaN, 0}, {-kInf, 0}, {kInf, 32768}, {-0.5f, 0}, {1e30f, 32768}, {0.5f, 16384}};
    ASSERT_TRUE(player.open("three"));
    for (const Case& c : cases) {
        EXPECT_TRUE(player.setVolume(c.volume));
        EXPECT_EQ(VideoControlGetVolume(0), c.expected) << c.volume;
    }
}

TEST_F(VideoExtremesTest, PausedResumedClosedAndReopenedInOneFrame)
{
    ASSERT_TRUE(player.open("three"));
    ASSERT_TRUE(showsAFrameWithin(player, 2));
    EXPECT_TRUE(player.setPaused(true));
    EXPECT_TRUE(player.setPaused(false));
    EXPECT_TRUE(player.setPaused(true));
    player.close(false);
    EXPECT_FALSE(player.setPaused(false));  // nothing open
    ASSERT_TRUE(player.bReOpen());
    EXPECT_FALSE(player.isPaused());
    EXPECT_EQ(player.getFrame(), 1u);
    EXPECT_TRUE(showsAFrameWithin(player, 2));
}

TEST_F(VideoExtremesTest, TwoPlayersStartedTogetherRunApart)
{
    put("other", flatMovie(6, 6, 5, 15, 1));
    CVideoPlayer second;
    ASSERT_TRUE(player.open("three"));
    ASSERT_TRUE(second.open("other"));
    player.setLooping(true);
    // Missing tracks asked for the next open are taken without harm.
    const unsigned tracks[3] = {2, 7, 99};
    second.setSoundTrack(3, tracks);
    EXPECT_EQ(player.process(), 1);
    EXPECT_EQ(second.process(), 1);
    gClock += kTick30;
    EXPECT_EQ(player.process(), 1);
    EXPECT_EQ(second.process(), 2);  // half the rate: not yet
    EXPECT_EQ(player.getFrame(), 3u);
    EXPECT_EQ(second.getFrame(), 2u);
    // Closing the one opened first leaves the other playing.
    player.close(true);
    EXPECT_NE(gBink, nullptr);
    gClock += kTick30;
    EXPECT_EQ(second.process(), 1);
    ASSERT_TRUE(second.bReOpen());
    EXPECT_EQ(second.process(), 1);
    second.close(true);
    EXPECT_EQ(gBink, nullptr);
}

void keepFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

// Through the rasteriser: a one-pixel video fills the largest centred
// square, a wide four-row video a thin band across the middle, and windows
// of no size or turned inside out show no picture, only the cleared screen.
// Each frame is kept as a picture in the build tree (video_extremes_*.png).
TEST_F(VideoExtremesTest, OddSizesAndWindowsShowWhereTheyShould)
{
    put("dot", flatMovie(1, 1, 1, 30, 1));
    put("strip", flatMovie(1000, 4, 1, 30, 1));
    struct Case {
        const char* name;
        const char* video;
        float window[4];
        bool picture;  // the middle of the screen shows the picture
    };
    const Case cases[] = {
        {"dot", "dot", {0, 0, 640, 480}, true},
        {"strip", "strip", {0, 0, 640, 480}, true},
        {"no_size", "dot", {320, 240, 320, 240}, false},
        {"inside_out", "dot", {600, 400, 40, 80}, false},
    };
    CRasterizer rast;
    rast.init();
    ASSERT_TRUE(rast.attach());
    SRastImage shown;
    rast.setFrameSink(keepFrame, &shown);
    wiiReInit(true);
    CMini3D::setValidStates();
    cacheTwoDTexturesForTest();
    ::mkdir(VADIV_PICTURE_DIR, 0777);
    for (const Case& c : cases) {
        ASSERT_TRUE(player.open(c.video));
        player.setLooping(true);
        ASSERT_EQ(1, player.process());
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::beginScene();
        CMini3D::clear(1);  // the last case's picture goes
        CMini3D::setWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
        player.render();
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::endScene();
        CMini3D::toggle();
        player.close(true);
        ASSERT_GT(shown.width, 0) << c.name;
        HostString error;
        const std::string path = std::string(VADIV_PICTURE_DIR) + "/video_extremes_" + c.name + ".png";
        EXPECT_TRUE(rastWritePng(path.c_str(), shown, false, error)) << error;
        auto at = [&](int x, int y) {
            const size_t row = size_t(y * shown.height / 480), column = size_t(x * shown.width / 640);
            return shown.rgba[row * size_t(shown.width) + column] >> 8;
        };
        // The corner lies outside every picture: cleared to black. The
        // picture is the movie's flat grey (luminance 40).
        EXPECT_EQ(0u, at(2, 2)) << c.name;
        const u32 middle = at(320, 240);
        if (c.picture) {
            EXPECT_NEAR(int(middle >> 16), 0x1E, 12) << c.name << " " << std::hex << middle;
            EXPECT_NEAR(int(middle & 0xFF), int(middle >> 16), 12) << c.name << " " << std::hex << middle;
        } else {
            EXPECT_EQ(0u, middle) << c.name;
        }
    }
    EXPECT_EQ(0u, rast.problemCount());
    rast.kill();
}

}  // namespace video_extremes
