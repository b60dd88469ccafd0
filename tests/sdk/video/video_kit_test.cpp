#include "sdk/ax/ax.h"
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/control.h"
#include "sdk/video/bink.h"
#include "sdk/video/control.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/video_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

// A 2x2 movie whose frame n has every luminance byte 10 + n.
CVideoBuilder flatMovie(uint32_t frames, bool runLength)
{
    CVideoBuilder b;
    b.width = 2;
    b.height = 2;
    b.frameRate = 30;
    b.frameRateDiv = 1;
    b.trackCount = 2;
    for (uint32_t n = 0; n < frames; ++n) {
        SVideoFrame f;
        f.y = HostBytes(4, uint8_t(10 + n));
        f.cr = HostBytes(1, 0x80);
        f.cb = HostBytes(1, 0x81);
        f.runLength = runLength;
        b.frames.push_back(f);
    }
    return b;
}

TEST(VideoContainer, BuilderWritesTheExpectedBytes)
{
    const uint8_t header[] = {'V', 'K', 'V', '1', 0, 1, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2,
                              0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 36, 0, 0, 0};
    HostBytes raw = flatMovie(1, false).build();
    HostBytes expectRaw(header, header + sizeof header);
    for (uint8_t b : {7, 0, 10, 10, 10, 10, 0x80, 0x81})
        expectRaw.push_back(b);
    EXPECT_EQ(raw, expectRaw);

    HostBytes rle = flatMovie(1, true).build();
    HostBytes expectRle(header, header + sizeof header);
    for (uint8_t b : {7, 1, 4, 10, 1, 0x80, 1, 0x81})
        expectRle.push_back(b);
    EXPECT_EQ(rle, expectRle);
}

TEST(VideoContainer, RawAndRunLengthFramesDecodeToTheSamePlanes)
{
    for (bool rle : {false, true}) {
        HostBytes bytes = flatMovie(3, rle).build();
        const char* error = nullptr;
        BinkMovie* movie = VideoControlParseMovie(bytes.data(), uint32_t(bytes.size()), &error);
        ASSERT_NE(movie, nullptr) << error;
        uint8_t y[4], cr[1], cb[1];
        ASSERT_TRUE(VideoControlDecodeFrame(movie, 2, y, cr, cb));
        EXPECT_EQ(y[3], 12);
        EXPECT_EQ(cr[0], 0x80);
        EXPECT_EQ(cb[0], 0x81);
        EXPECT_FALSE(VideoControlDecodeFrame(movie, 3, y, cr, cb));
        VideoControlFreeMovie(movie);
    }
}

void patch(HostBytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

TEST(VideoContainer, BadHeadersAreRefused)
{
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"magic", 0, 0x564B5632},     {"version", 4, 0x00020002}, {"tracks", 4, 0x00010011},
        {"width 0", 8, 0},            {"width huge", 8, 4097},    {"height 0", 12, 0},
        {"rate 0", 16, 0},            {"divisor 0", 20, 0},       {"no frames", 24, 0},
        {"table past end", 24, 1000}, {"frame offset", 28, 9999}, {"frame size", 32, 9999},
    };
    for (const Case& c : cases) {
        HostBytes bytes = flatMovie(1, false).build();
        patch(bytes, c.at, c.value);
        const char* error = nullptr;
        EXPECT_EQ(VideoControlParseMovie(bytes.data(), uint32_t(bytes.size()), &error), nullptr) << c.what;
        EXPECT_NE(error, nullptr) << c.what;
    }
}

TEST(VideoContainer, TruncatedOrCorruptFramesNeverReadPastTheirData)
{
    HostBytes good = flatMovie(1, true).build();
    // Every truncation either fails to parse or fails to decode.
    for (size_t n = 0; n < good.size(); ++n) {
        BinkMovie* movie = VideoControlParseMovie(good.data(), uint32_t(n), nullptr);
        if (movie) {
            uint8_t y[4], cr[1], cb[1];
            EXPECT_FALSE(VideoControlDecodeFrame(movie, 0, y, cr, cb)) << n;
            VideoControlFreeMovie(movie);
        }
    }
    // A run longer than its plane, a zero run, an unknown encoding.
    struct Case {
        size_t at;
        uint8_t value;
    } cases[] = {{37, 5}, {37, 0}, {36, 2}};
    for (const Case& c : cases) {
        HostBytes bad = good;
        bad[c.at] = c.value;
        BinkMovie* movie = VideoControlParseMovie(bad.data(), uint32_t(bad.size()), nullptr);
        ASSERT_NE(movie, nullptr);
        uint8_t y[4], cr[1], cb[1];
        EXPECT_FALSE(VideoControlDecodeFrame(movie, 0, y, cr, cb)) << c.at;
        VideoControlFreeMovie(movie);
    }
}

OSTime gNow = 0;
OSTime fakeNow()
{
    return gNow;
}

class VideoKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.init("videokit"));
        std::string disc = std::string(mScratch.path()) + "/disc";
        mkdir(disc.c_str(), 0755);
        mkdir((disc + "/movies").c_str(), 0755);
        write(disc + "/movies/three.bik", flatMovie(3, true).build());
        write(disc + "/movies/bad.bik", HostBytes(40, 'x'));
        ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
        DVDInit();
        VideoControlReset();
        gNow = 1000;
        VideoControlSetClock(fakeNow);
    }
    void TearDown() override
    {
        VideoControlSetClock(nullptr);
        VideoControlReset();
        DVDControlFailReads(0, DVD_STATE_FATAL_ERROR);
        DVDControlSetRoot(nullptr);
        mScratch.kill();
    }
    static void write(const std::string& path, const HostBytes& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    ScratchFolder mScratch;
};

const OSTime kFrame = OS_TIMER_CLOCK / 30;

TEST_F(VideoKit, FramesComeOnTheClockAndWrapAfterTheLast)
{
    HBINK bink = BinkOpen("/movies/three.bik", 0x104400);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    EXPECT_EQ(bink->Frames, 3u);
    EXPECT_EQ(bink->FrameNum, 1u);
    BINKFRAMEBUFFERS fb;
    BinkGetFrameBuffersInfo(bink, &fb);
    uint8_t y[4] = {}, cr[1] = {}, cb[1] = {};
    fb.YPlane.Buffer = y;
    fb.cRPlane.Buffer = cr;
    fb.cBPlane.Buffer = cb;
    BinkRegisterFrameBuffers(bink, &fb);

    EXPECT_EQ(BinkWait(bink), 0);  // frame 1 is due at once
    ASSERT_EQ(BinkDoFrame(bink), 1);
    EXPECT_EQ(y[0], 10);
    BinkNextFrame(bink);
    EXPECT_NE(BinkWait(bink), 0);  // frame 2 not yet
    gNow += kFrame;
    EXPECT_EQ(BinkWait(bink), 0);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    gNow += kFrame * 2;  // two frames behind now
    EXPECT_NE(BinkShouldSkip(bink), 0);
    BinkNextFrame(bink);
    BinkNextFrame(bink);
    EXPECT_EQ(bink->FrameNum, 1u);

    // Paused time does not count.
    EXPECT_EQ(BinkPause(bink, 1), 1);
    EXPECT_NE(BinkWait(bink), 0);
    gNow += kFrame * 10;
    EXPECT_EQ(BinkPause(bink, 0), 0);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    BinkClose(bink);
}

TEST_F(VideoKit, OpenFailuresNameTheFile)
{
    EXPECT_EQ(BinkOpen("/movies/none.bik", 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()).find("/movies/none.bik"), std::string::npos);
    EXPECT_EQ(BinkOpen("/movies/bad.bik", 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()).find("not a video file"), std::string::npos);
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    EXPECT_EQ(BinkOpen("/movies/three.bik", 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()).find("Error reading"), std::string::npos);
}

TEST_F(VideoKit, InjectedReadErrorsShowOnTheHandle)
{
    HBINK bink = BinkOpen("/movies/three.bik", 0);
    ASSERT_NE(bink, nullptr);
    VideoControlFailReads(1);
    BinkNextFrame(bink);
    EXPECT_NE(bink->ReadError, 0u);
    EXPECT_EQ(bink->FrameNum, 1u);
    BinkClose(bink);
}

TEST_F(VideoKit, RecordsTracksVolumesReadingAndSoundOutput)
{
    const u32 ids[] = {3, 5};
    BinkSetSoundTrack(2, ids);
    BinkSetSoundSystem(BinkOpenAX, nullptr, nullptr);
    BinkSetIOSize(0x200000);
    bool axWasOn = AXIsInit() != FALSE;
    HBINK bink = BinkOpen("/movies/three.bik", 0x106400);
    ASSERT_NE(bink, nullptr);
    EXPECT_EQ(VideoControlSoundToAX(), axWasOn ? TRUE : FALSE);
    EXPECT_EQ(VideoControlGetLastFlags(), 0x106400u);
    EXPECT_EQ(VideoControlGetIOSize(), 0x200000u);
    EXPECT_EQ(bink->NumTracks, 2u);
    EXPECT_EQ(VideoControlGetTrack(1), 5u);
    BinkSetVolume(bink, 5, 32768);
    EXPECT_EQ(VideoControlGetVolume(5), 32768);
    EXPECT_EQ(VideoControlGetVolume(3), -1);
    EXPECT_EQ(BinkControlBackgroundIO(bink, BINKIO_SUSPEND), 1);
    EXPECT_EQ(VideoControlGetBackgroundIO(), u32(BINKIO_SUSPEND));
    VideoControlSetReadBuffer(100, 90);
    BINKREALTIME rt;
    BinkGetRealtime(bink, &rt, 0);
    EXPECT_EQ(rt.ReadBufferUsed, 90u);
    BinkClose(bink);
}

}  // namespace
