/*
 * Tests a small video container and the movie player on top of it, from header bytes to audible
 * sound. Movies are built in memory: the container tests parse and decode those bytes directly,
 * while the fixture tests write them to a scratch disc folder and open them by path. Picture
 * timing follows a hand-set clock and sound a manually ticked audio output, so results do not hang
 * on real time. Player, disc and audio settings are global, which is why the fixtures set them
 * before a movie is opened and undo them in TearDown.
 */
#include "engine/core/heap.h"
#include "sdk/ax/ax.h"
#include "sdk/ax/control.h"
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/control.h"
#include "sdk/video/bink.h"
#include "sdk/video/bink_movie.h"
#include "sdk/video/control.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/video_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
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
        // Chroma is halved on both sides, so a 2x2 picture needs four luminance bytes but one byte
        // of each chroma. The two chroma values differ so that swapped planes would show.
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
    // Numbers are big-endian: 28 fixed bytes, then an offset and a size for each frame, so a
    // single frame starts at 36. The last byte of the size is left off here and pushed first by
    // both cases below.
    const uint8_t header[] = {'V', 'K', 'V', '1', 0, 1, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2,
                              0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 36, 0, 0, 0};
    HostBytes raw = flatMovie(1, false).build();
    HostBytes expectRaw(header, header + sizeof header);
    for (uint8_t b : {7, 0, 10, 10, 10, 10, 0x80, 0x81})
        expectRaw.push_back(b);
    EXPECT_EQ(raw, expectRaw);

    HostBytes rle = flatMovie(1, true).build();
    HostBytes expectRle(header, header + sizeof header);
    // Size 7 is one encoding byte plus three count and value pairs: four 10s, one 0x80, one 0x81.
    // The raw form also takes 7 bytes (1 + 4 + 1 + 1), so both cases share the header.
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
        // Frame indices count from 0 here: index 2 holds 10 + 2 = 12, and index 3 of a three-frame
        // movie is refused, not wrapped.
        ASSERT_TRUE(VideoControlDecodeFrame(movie, 2, y, cr, cb));
        EXPECT_EQ(y[3], 12);
        EXPECT_EQ(cr[0], 0x80);
        EXPECT_EQ(cb[0], 0x81);
        EXPECT_FALSE(VideoControlDecodeFrame(movie, 3, y, cr, cb));
        VideoControlFreeMovie(movie);
    }
}

// Overwrites four bytes in the container's big-endian order. The write is 32 bits wide even over
// 16-bit fields, so a patch at 4 sets the version and the track count together. The vector must
// already hold at + 4 bytes.
void patch(HostBytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// flatMovie(1, false) with sound: track 0 of two samples, track 1 silent.
CVideoBuilder soundMovie()
{
    CVideoBuilder b = flatMovie(1, false);
    b.sampleRate = 16000;
    // One entry for two tracks leaves track 1 without samples. The negative sample checks that the
    // sign survives, as 0xFF 0xFE.
    b.sound.push_back({0x1234, -2});
    return b;
}

TEST(VideoContainer, SoundTracksFollowTheFrameTable)
{
    // The sound block is 4 bytes of rate plus 8 for each of two tracks, 20 in all, which moves the
    // frame from 36 to 56. Its 7 bytes then put the samples at 63.
    const uint8_t expect[] = {'V', 'K', 'V', '1', 0, 2, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2,  // version 2, 2 tracks
                              0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 56, 0, 0, 0, 7,
                              0, 0, 0x3E, 0x80,                                      // 16000 Hz
                              0, 0, 0, 63, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,        // track 0 at 63, track 1 none
                              0, 10, 10, 10, 10, 0x80, 0x81,                          // frame at 56
                              0x12, 0x34, 0xFF, 0xFE};
    const HostBytes bytes = soundMovie().build();
    EXPECT_EQ(bytes, HostBytes(expect, expect + sizeof expect));
    const char* error = nullptr;
    BinkMovie* movie = VideoControlParseMovie(bytes.data(), uint32_t(bytes.size()), &error);
    ASSERT_NE(movie, nullptr) << error;
    EXPECT_EQ(movie->sampleRate, 16000u);
    EXPECT_EQ(movie->soundOffset[0], 63u);
    EXPECT_EQ(movie->soundCount[0], 2u);
    EXPECT_EQ(movie->soundCount[1], 0u);
    VideoControlFreeMovie(movie);

    // Without sound the file stays version 1 and its tracks are silent.
    movie = VideoControlParseMovie(flatMovie(1, false).build().data(), 43, &error);
    // The length 43 is 36 bytes of header and table plus the 7-byte frame. The bytes were a
    // temporary that is gone by now, so from here on only fields of the movie itself are read.
    ASSERT_NE(movie, nullptr) << error;
    EXPECT_EQ(movie->soundCount[1], 0u);
    VideoControlFreeMovie(movie);
}

TEST(VideoContainer, BadSoundTablesAreRefused)
{
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t keep;  // bytes kept, 0 for all
    };
    // The good file is 67 bytes long with its samples at 63. Three samples would need 63 + 6 = 69,
    // and offset 68 starts beyond the end. Doubling 0x80000000 wraps to 0 in 32 bits, so a size
    // check done in that width would accept it. The last row writes the same rate back and only
    // cuts the file at 50, inside track 1's entry.
    const Case cases[] = {
        {"rate too low", 36, 7999, 0},        {"rate too high", 36, 48001, 0},
        {"samples past the end", 44, 3, 0},   {"offset past the end", 40, 68, 0},
        {"count overflows", 44, 0x80000000u, 0}, {"table cut short", 36, 16000, 50},
    };
    for (const Case& c : cases) {
        HostBytes bytes = soundMovie().build();
        patch(bytes, c.at, c.value);
        if (c.keep)
            bytes.resize(c.keep);
        // Starts as null so that a refusal without a message is caught too.
        const char* error = nullptr;
        EXPECT_EQ(VideoControlParseMovie(bytes.data(), uint32_t(bytes.size()), &error), nullptr) << c.what;
        EXPECT_NE(error, nullptr) << c.what;
    }
}

TEST(VideoContainer, BadHeadersAreRefused)
{
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // At 4, 0x00030002 means version 3 with 2 tracks, and 0x00010011 version 1 with 17 tracks. A
    // count of 1000 frames would need an 8000-byte table in a 43-byte file. Offsets 28 and 32 are
    // the first frame's own offset and size.
    const Case cases[] = {
        {"magic", 0, 0x564B5632},     {"version", 4, 0x00030002}, {"tracks", 4, 0x00010011},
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
        // Either outcome is accepted, because the length decides where a cut is noticed; what
        // counts is that no shortened file yields a picture.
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
    // Byte 36 is the frame's encoding and 37 the count of its first run. These files still parse,
    // since the faults lie inside the frame and surface only on decoding: a run of 5 overruns the
    // 4-byte luminance plane.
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

const uint32_t kToneRate = 16000;
const uint32_t kTonePeriod = 16;  // 1 kHz
const int16_t kToneLevel = 8000;

// A movie of 8 frames at 30 Hz whose track 0 is a 1 kHz tone as long as the
// movie, track 1 silent.
HostBytes toneMovie()
{
    CVideoBuilder b = flatMovie(8, true);
    b.sampleRate = kToneRate;
    // 16000 * 8 / 30 rounds down to 4266 samples, about 0.267 s. A period of 16 samples at 16000
    // Hz gives the 1000 Hz that the sound tests look for.
    HostVector<int16_t> tone(kToneRate * 8 / 30);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(kToneLevel * std::sin(2.0 * M_PI * double(i) / kTonePeriod)));
    b.sound.push_back(tone);
    return b.build();
}

// The player's time in OS ticks. The clock hook is a plain function without a context argument, so
// the time lives at file level, where tests move it by hand.
OSTime gNow = 0;
OSTime fakeNow()
{
    return gNow;
}

// Gives each test its own disc folder with a silent movie, a malformed one and one with sound,
// plus a clock that stands still until gNow is changed. Paths given to BinkOpen are relative to
// that folder, so the files and the disc root have to be in place first.
class VideoKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.init("videokit"));
        std::string disc = std::string(mScratch.path()) + "/disc";
        mkdir(disc.c_str(), 0755);
        mkdir((disc + "/movies").c_str(), 0755);
        write(disc + "/movies/three.bik", flatMovie(3, true).build());
        // 40 bytes are enough for the 28 fixed header bytes, so it is the content that is wrong
        // and not just the length.
        write(disc + "/movies/bad.bik", HostBytes(40, 'x'));
        write(disc + "/movies/tone.bik", toneMovie());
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
        // Sets the count of injected read failures to 0, in case a test stopped before using up
        // its own.
        DVDControlFailReads(0, DVD_STATE_FATAL_ERROR);
        DVDControlSetRoot(nullptr);
        // The folder goes last, once the disc root no longer points into it.
        mScratch.kill();
    }
    // Writes a whole file, replacing one of the same name. The return type has to be void because
    // ASSERT_NE leaves the function with a plain return.
    static void write(const std::string& path, const HostBytes& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    ScratchFolder mScratch;
};

// One frame's time in clock ticks, matching the rate of 30 / 1 that flatMovie sets.
const OSTime kFrame = OS_TIMER_CLOCK / 30;

TEST_F(VideoKit, FramesComeOnTheClockAndWrapAfterTheLast)
{
    HBINK bink = BinkOpen("/movies/three.bik", 0x104400);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    EXPECT_EQ(bink->Frames, 3u);
    EXPECT_EQ(bink->FrameNum, 1u);
    BINKFRAMEBUFFERS fb;
    // The player describes the planes first; the test fills in only the buffer pointers and
    // registers the result. BinkDoFrame decodes into these local arrays, so they have to outlive
    // its calls.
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
    // Frame numbers on the handle count from 1, so two steps go from 2 to 3 and back to 1. This is
    // the fourth frame in play order, due three frame times after the first, which is just how far
    // gNow has moved.
    BinkNextFrame(bink);
    BinkNextFrame(bink);
    EXPECT_EQ(bink->FrameNum, 1u);

    // Paused time does not count.
    EXPECT_EQ(BinkPause(bink, 1), 1);
    EXPECT_NE(BinkWait(bink), 0);
    // If these ten frame times counted, the movie would be far behind after resuming and
    // BinkShouldSkip would return nonzero.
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
    // Makes one disc read fail, so a movie that is present and well formed breaks while being read
    // and gets a message of its own.
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    EXPECT_EQ(BinkOpen("/movies/three.bik", 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()).find("Error reading"), std::string::npos);
}

TEST_F(VideoKit, InjectedReadErrorsShowOnTheHandle)
{
    HBINK bink = BinkOpen("/movies/three.bik", 0);
    ASSERT_NE(bink, nullptr);
    // Injected after the open has succeeded, so the failure hits the step to the next frame:
    // ReadError is set and FrameNum stays where it was.
    VideoControlFailReads(1);
    BinkNextFrame(bink);
    EXPECT_NE(bink->ReadError, 0u);
    EXPECT_EQ(bink->FrameNum, 1u);
    BinkClose(bink);
}

TEST_F(VideoKit, RecordsTracksVolumesReadingAndSoundOutput)
{
    // These are track ids, not positions. VideoControlGetTrack(1) returns the second entry, 5,
    // while volumes are set and read by the id itself; -1 is reported for id 3, whose volume was
    // not set.
    const u32 ids[] = {3, 5};
    BinkSetSoundTrack(2, ids);
    BinkSetSoundSystem(BinkOpenAX, nullptr, nullptr);
    BinkSetIOSize(0x200000);
    // The test does not start AX itself, so the expected routing follows whatever state AX is in
    // when the movie is opened.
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

// Hands the player 32-byte aligned blocks. It pairs with kitFree, so the two have to be installed
// together.
void* kitAlloc(u32 bytes)
{
    return ourMemAlign2(32, int(bytes));
}
void kitFree(void* memory)
{
    ourFree2(memory);
}

// The kit's sound on the AX stand-in, playing toneMovie's track 0.
class VideoSound : public VideoKit {
protected:
    // AX is not started here because one case needs a movie opened without it; tests call startAX
    // when they want it. With the manual clock, audio advances only through AXControlTick. The
    // allocators and the track choice are set before any BinkOpen.
    void SetUp() override
    {
        VideoKit::SetUp();
        AXControlSetClock(AX_CLOCK_MANUAL);
        BinkSetMemory(kitAlloc, kitFree);
        BinkSetSoundSystem(BinkOpenAX, kitAlloc, kitFree);
        const u32 track0 = 0;
        BinkSetSoundTrack(1, &track0);
    }
    void TearDown() override
    {
        // A test may have left AX off or quit it already. The stray-read count is taken while AX
        // is still up, and AX is stopped before the player's allocators are withdrawn.
        if (AXIsInit()) {
            EXPECT_EQ(AXControlGetStrayReads(), 0u);
            AXControlOutputNone();
            AXQuit();
        }
        BinkSetSoundSystem(nullptr, nullptr, nullptr);
        BinkSetMemory(nullptr, nullptr);
        VideoKit::TearDown();
    }
    static void startAX()
    {
        AXInit();
        AXControlOutputBuffer();
    }
    // The left channel's peak over the output samples [first, first + count).
    static s32 peak(u32 first, u32 count)
    {
        AXControlLevels levels;
        AXControlMeasure(first, count, 0, 1, &levels);
        return levels.peak;
    }
    // The current sample address of the video's voice, counted from its
    // first sample (the voice of the video is the only one held).
    static u32 voicePosition(u32 start)
    {
        // A held voice is told by its nonzero priority. Passing 0 as start returns the raw
        // address, which a caller can keep as the base for later calls; ~0u means that no voice is
        // held.
        for (u32 i = 0; i < AX_MAX_VOICES; ++i) {
            AXControlVoiceInfo info;
            if (AXControlGetVoiceInfo(i, &info) && info.priority != 0)
                return info.currentAddress - start;
        }
        return ~0u;
    }
};

// 32000 / 30 rounds down to 1066 samples.
const u32 kFrameSamples = AX_SAMPLE_RATE / 30;  // output samples per video frame

TEST_F(VideoSound, AToneReachesTheMixAtTheVolumeSet)
{
    struct Case {
        // The value -2 means that BinkSetVolume is not called, so its row checks the default
        // volume. Full volume is 32768, and 16384 halves the 8000 tone to 4000.
        s32 volume;
        s32 low, high;  // expected left peak
    };
    // Full volume is the tone itself; the voice's volume scales it; 0 is
    // silence; above full is clamped to full.
    const Case cases[] = {{-2, kToneLevel - 40, kToneLevel + 40},
                          {32768, kToneLevel - 40, kToneLevel + 40},
                          {16384, kToneLevel / 2 - 40, kToneLevel / 2 + 40},
                          {0, 0, 0},
                          {99999, kToneLevel - 40, kToneLevel + 40}};
    startAX();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        AXControlClearBuffer();
        HBINK bink = BinkOpen("/movies/tone.bik", 0);
        ASSERT_NE(bink, nullptr) << BinkGetError();
        EXPECT_TRUE(VideoControlSoundToAX());
        EXPECT_EQ(AXControlAcquiredVoices(), 1u);
        if (c.volume != -2)
            BinkSetVolume(bink, 0, c.volume);
        // Nothing sounds before the first frame is decoded.
        AXControlTick(10);
        // Ten ticks of 96 samples fill output 0 to 960. The voice is held from the open on, but it
        // starts only with the first decoded frame.
        EXPECT_EQ(peak(0, 960), 0);
        ASSERT_EQ(BinkDoFrame(bink), 1);
        AXControlTick(60);  // 180 ms, longer than the 8 frames
        // Measures from 960, where the sound begins, over four frames or 4264 samples, well inside
        // the 8-frame track.
        const s32 heard = peak(960, 4 * kFrameSamples);
        EXPECT_GE(heard, c.low);
        EXPECT_LE(heard, c.high);
        if (c.volume != 0) {
            EXPECT_NEAR(AXControlDominantFrequency(960, 4 * kFrameSamples, 0), 1000.0f, 2.0f);
        }
        // The track is as long as the movie: silence after it.
        EXPECT_EQ(peak(960 + 9 * kFrameSamples, 600), 0);
        // Closing gives the voice back, which the next row needs because it expects exactly one to
        // be held.
        BinkClose(bink);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    }
}

TEST_F(VideoSound, TheVoiceKeepsInStepWithTheFrames)
{
    startAX();
    HBINK bink = BinkOpen("/movies/tone.bik", 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    // Read before any tick, so this is the address of the track's first sample, the base for the
    // positions below.
    const u32 start = voicePosition(0);
    ASSERT_NE(start, ~0u);
    ASSERT_EQ(BinkDoFrame(bink), 1);
    AXControlTick(1);
    // 16 kHz: half a sample per output sample, and the resampler's look-ahead.
    const u32 step = voicePosition(start);
    EXPECT_NEAR(double(step), AX_FRAME_SAMPLES / 2.0, 3.0);
    // Skipping to frame 5 puts the voice at its time.
    for (int i = 0; i < 4; ++i)
        BinkNextFrame(bink);
    // Frame 5 begins 4 / 30 s into the movie, at sample 4 * 16000 / 30 = 2133. One tick plays 96
    // output samples, 48 of the track, so the voice should end near 2181.
    ASSERT_EQ(BinkDoFrame(bink), 1);
    AXControlTick(1);
    const u32 half = AX_FRAME_SAMPLES / 2u;
    EXPECT_NEAR(double(voicePosition(start)), 4 * kToneRate / 30 + half, 3.0);
    // Within a frame of its time the voice is left alone.
    ASSERT_EQ(BinkDoFrame(bink), 1);
    // Decoding frame 5 again finds the voice 48 samples past the frame's start, less than the 533
    // samples of one frame, so it plays on to about 2229. Moving it back to the frame's start
    // would leave it near 2181, far outside the tolerance of 3.
    AXControlTick(1);
    EXPECT_NEAR(double(voicePosition(start)), 4 * kToneRate / 30 + 2 * half, 3.0);
    // Paused, nothing is heard; resumed, the next frame starts it again.
    BinkPause(bink, 1);
    AXControlClearBuffer();
    AXControlTick(10);
    EXPECT_EQ(peak(0, 960), 0);
    // Decoding while paused must not restart the voice, so the second block of ten ticks, output
    // 960 to 1920, stays silent as well.
    ASSERT_EQ(BinkDoFrame(bink), 1);
    AXControlTick(10);
    EXPECT_EQ(peak(960, 960), 0);
    BinkPause(bink, 0);
    ASSERT_EQ(BinkDoFrame(bink), 1);
    AXControlTick(10);
    // This is the third block of ten ticks since the buffer was cleared, hence the start at 2 *
    // 960 = 1920.
    EXPECT_GT(peak(1920, 960), kToneLevel - 40);
    // After the last frame the movie loops and its sound starts over.
    for (int i = 0; i < 4; ++i)
        BinkNextFrame(bink);
    // Four steps from frame 5 pass 6, 7 and 8 and wrap to 1. The voice is then expected near
    // sample 48, as after the very first decode.
    EXPECT_EQ(bink->FrameNum, 1u);
    ASSERT_EQ(BinkDoFrame(bink), 1);
    AXControlTick(1);
    EXPECT_NEAR(double(voicePosition(start)), half, 3.0);
    BinkClose(bink);
}

TEST_F(VideoSound, SoundIsDroppedWithoutAXAnAllocatorOrASoundTrack)
{
    struct Case {
        const char* what;
        bool ax;
        bool memory;
        u32 track;
    };
    // Each row takes away one thing that sound depends on; the movie still has to open and decode
    // its pictures.
    const Case cases[] = {
        {"no AX at open", false, true, 0},
        {"no allocator", true, false, 0},
        {"a silent track", true, true, 1},
        {"a track the file lacks", true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ax)
            startAX();
        // BinkSetSoundSystem gets no allocators in this test, so the row's choice here decides
        // whether the player has one.
        BinkSetMemory(c.memory ? kitAlloc : nullptr, c.memory ? kitFree : nullptr);
        BinkSetSoundSystem(BinkOpenAX, nullptr, nullptr);
        BinkSetSoundTrack(1, &c.track);
        HBINK bink = BinkOpen("/movies/tone.bik", 0);
        ASSERT_NE(bink, nullptr) << BinkGetError();
        // Reports whether AX was running at the open, even for rows whose sound is then dropped
        // for another reason.
        EXPECT_EQ(VideoControlSoundToAX(), c.ax ? TRUE : FALSE);
        // Starting AX after the open must not bring the sound back; the voice and output checks
        // below then run with AX up in every row.
        if (!c.ax)
            startAX();
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        BinkSetVolume(bink, c.track, 32768);
        ASSERT_EQ(BinkDoFrame(bink), 1);
        AXControlTick(20);
        EXPECT_EQ(peak(0, 1920), 0);
        BinkClose(bink);
        AXControlOutputNone();
        // Quitting inside the loop lets the next row choose afresh whether AX runs. TearDown then
        // finds AX off and skips its own shutdown, including the stray-read check.
        AXQuit();
    }
}

}  // namespace
