// Voice playback control on the AX stand-in: address conversion, regions
// chained without a gap, sample-accurate stops; and the double buffer.
#include "sdk/ax/control.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_double_buffer.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_voice_ctrl.h"
#include "tests/sdk/ax/arena_samples.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/adpcm_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A source's voices: one per channel, channel 0 mixed left, channel 1 right.
class CVoices : public CSndVoicePlaybackCtrl {
public:
    explicit CVoices(uint32_t channels)
    {
        SND::SndAudioFormat format = {32000, 0};
        format.SetChannelMask(channels == 2 ? 0x3 : 0x4);
        CacheMediaFormat(format);
        for (uint32_t c = 0; c < channels; ++c) {
            m_pVoice[c] = AXAcquireVoice(16, nullptr, 0);
            AXPBMIX mix = {};
            (c == 0 ? mix.vL : mix.vR) = AX_VOLUME_UNITY;
            AXSetVoiceMix(m_pVoice[c], &mix);
        }
    }
    ~CVoices() override
    {
        for (AXVPB* voice : m_pVoice)
            if (voice)
                AXFreeVoice(voice);
    }
};

int gCallbacks = 0;
void countCallback(CSndVoicePlaybackCtrl*)
{
    ++gCallbacks;
}

std::vector<int16_t> ramp(size_t count, int16_t first)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(first + int16_t(i % 4000));
    return out;
}

uint32_t addr16(const CArenaSamples& data, uint32_t sample)
{
    return CSndVoicePlaybackCtrl::PCMSampleOffsetToVoiceAddr(data.data(), sample, true);
}

// The output of one channel (0 left, 1 right) so far.
std::vector<int16_t> heard(int channel)
{
    uint32_t n = 0;
    const int16_t* data = AXControlGetBuffer(&n);
    std::vector<int16_t> out(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = data[i * 2 + channel];
    return out;
}

// Samples from the first to the last non-zero one.
uint32_t audibleLength(const std::vector<int16_t>& samples)
{
    uint32_t last = 0;
    for (uint32_t i = 0; i < samples.size(); ++i)
        if (samples[i])
            last = i + 1;
    return last;
}

class SndVoiceCtrlTest : public SndEngineFixture {
protected:
    void SetUp() override
    {
        SndEngineFixture::SetUp();
        start();
        gCallbacks = 0;
        AXControlOutputBuffer();
    }
    void TearDown() override
    {
        AXControlOutputNone();
        SndEngineFixture::TearDown();
    }
    // One frame, then the source's per-frame follow-up; false when the voice
    // ran past its data.
    static bool frame(CSndVoicePlaybackCtrl& voices)
    {
        AXControlTick(1);
        return voices.ProcessSubmitCallback();
    }
};

TEST_F(SndVoiceCtrlTest, SampleOffsetsBecomeVoiceAddressesAndBack)
{
    CArenaSamples data(std::vector<uint8_t>(256, 0));
    const uint32_t p = OSCachedToPhysical(data.data());
    struct SCase {
        uint32_t offset;
        uint32_t adpcm;  // the ADPCM nibble address
    };
    // Each 8-byte frame holds a header byte and 14 samples.
    const SCase cases[] = {{0, 2 * p + 2}, {13, 2 * p + 15}, {14, 2 * p + 18}, {15, 2 * p + 19}, {28, 2 * p + 34}};
    for (const SCase& c : cases) {
        uint32_t a = CSndVoicePlaybackCtrl::ADPCMSampleOffsetToVoiceAddr(data.data(), c.offset);
        EXPECT_EQ(a, c.adpcm) << c.offset;
        EXPECT_EQ(CSndVoicePlaybackCtrl::ADPCMVoiceToAbsoluteCachedAddr(a), data.data() + (a / 2 - p))
            << c.offset;
        // PCM: one address unit per sample, in samples or in bytes.
        uint32_t a16 = CSndVoicePlaybackCtrl::PCMSampleOffsetToVoiceAddr(data.data(), c.offset, true);
        EXPECT_EQ(a16, addr16(data, 0) + c.offset);
        EXPECT_EQ(CSndVoicePlaybackCtrl::PCMVoiceToAbsoluteCachedAddr(a16, true), data.data() + 2 * c.offset);
        uint32_t a8 = CSndVoicePlaybackCtrl::PCMSampleOffsetToVoiceAddr(data.data(), c.offset, false);
        EXPECT_EQ(a8, p + c.offset);
        EXPECT_EQ(CSndVoicePlaybackCtrl::PCMVoiceToAbsoluteCachedAddr(a8, false), data.data() + c.offset);
    }
}

TEST_F(SndVoiceCtrlTest, TwoChainedRegionsPlayGapFreeAsTheirConcatenatedSamples)
{
    // Two channels a stride apart in each region; the right one negated.
    const uint32_t kFirst = 1000, kSecond = 700;
    std::vector<int16_t> left = ramp(kFirst + kSecond, 100);
    auto region = [&](uint32_t from, uint32_t count) {
        std::vector<int16_t> both(left.begin() + from, left.begin() + from + count);
        for (uint32_t i = 0; i < count; ++i)
            both.push_back(int16_t(-left[from + i]));
        return pcm16BigEndian(both);
    };
    CArenaSamples first(region(0, kFirst)), second(region(kFirst, kSecond));
    CVoices voices(2);
    voices.SubmitData(addr16(first, 0), addr16(first, kFirst - 1), kFirst, false, countCallback, AX_FORMAT_PCM16);
    EXPECT_EQ(gCallbacks, 0);  // pending until the voice arrives
    voices.StartPlayback();
    ASSERT_TRUE(frame(voices));
    EXPECT_EQ(gCallbacks, 1);
    // Completing the first submission leaves each channel its own end.
    EXPECT_EQ(voices.Voice(0)->pb.addr.endAddress, addr16(first, kFirst - 1));
    EXPECT_EQ(voices.Voice(1)->pb.addr.endAddress, addr16(first, 2 * kFirst - 1));
    // The second region follows the first by its loop address alone: the
    // end address stays until the voice has entered it.
    voices.SubmitData(addr16(second, 0), addr16(second, kSecond - 1), kSecond, true, countCallback,
                      AX_FORMAT_PCM16);
    EXPECT_TRUE(voices.Flags() & CSndVoicePlaybackCtrl::kFlag_Pending);
    EXPECT_EQ(voices.Voice(0)->pb.addr.endAddress, addr16(first, kFirst - 1));
    EXPECT_EQ(voices.Voice(1)->pb.addr.loopAddress, addr16(second, kSecond));
    int frames = 1;
    while (gCallbacks < 2 && frames < 40) {
        ASSERT_TRUE(frame(voices)) << frames;
        ++frames;
    }
    EXPECT_EQ(gCallbacks, 2);
    EXPECT_EQ(voices.Voice(0)->pb.addr.endAddress, addr16(second, kSecond - 1));
    EXPECT_EQ(voices.Voice(1)->pb.addr.endAddress, addr16(second, 2 * kSecond - 1));
    EXPECT_EQ(voices.Voice(0)->pb.addr.looping, 0);
    while (frames++ < 25)
        frame(voices);
    EXPECT_EQ(AXGetVoiceState(voices.Voice(0)), AX_VOICE_STOP);
    EXPECT_EQ(AXGetVoiceState(voices.Voice(1)), AX_VOICE_STOP);
    // After the first frame's mix ramp, every sample as stored, then silence.
    std::vector<int16_t> l = heard(0), r = heard(1);
    ASSERT_GE(l.size(), size_t(kFirst + kSecond + 100));
    for (uint32_t i = AX_FRAME_SAMPLES; i < kFirst + kSecond; ++i) {
        ASSERT_EQ(l[i], left[i]) << i;
        ASSERT_EQ(r[i], -left[i]) << i;
    }
    EXPECT_EQ(audibleLength(l), kFirst + kSecond);
    EXPECT_EQ(audibleLength(r), kFirst + kSecond);
}

TEST_F(SndVoiceCtrlTest, ASampleAccurateStopLeavesExactlyTheSamplesUpToIt)
{
    const uint32_t kLength = 1000;
    CArenaSamples data(pcm16BigEndian(std::vector<int16_t>(kLength, 12000)));
    struct SCase {
        const char* name;
        int64_t stop;  // sample offset; -1: the current position
        uint32_t heard;
        bool stoppedAtOnce;
    };
    // After one frame the voice has read 98 samples (two ahead of the 96 played).
    const SCase cases[] = {
        {"inside the data", 500 - 1, 500, false},
        {"already passed: the current position", 10, 99, false},
        {"beyond the data: its end", 5000, kLength, false},
    };
    for (const SCase& c : cases) {
        AXControlClearBuffer();
        CVoices voices(1);
        voices.SubmitData(addr16(data, 0), addr16(data, kLength - 1), 0, false, nullptr, AX_FORMAT_PCM16);
        voices.StartPlayback();
        frame(voices);
        const uint32_t current = voices.GetCurPosition();
        EXPECT_EQ(current, addr16(data, 98)) << c.name;
        voices.StopSampleAccurate(addr16(data, uint32_t(c.stop)), current, 0);
        EXPECT_TRUE(voices.Flags() & CSndVoicePlaybackCtrl::kFlag_StopAccurate) << c.name;
        EXPECT_TRUE(voices.Flags() & CSndVoicePlaybackCtrl::kFlag_LastRegion) << c.name;
        for (int i = 0; i < 15; ++i)
            frame(voices);
        EXPECT_EQ(audibleLength(heard(0)), c.heard) << c.name;
        EXPECT_EQ(AXGetVoiceState(voices.Voice(0)), AX_VOICE_STOP) << c.name;
    }
}

TEST_F(SndVoiceCtrlTest, AStopBeyondTheSubmittedDataStopsTheVoiceAtOnceAndALoopKeepsLooping)
{
    CArenaSamples data(pcm16BigEndian(std::vector<int16_t>(300, 12000)));
    CVoices looping(1);
    looping.SubmitData(addr16(data, 0), addr16(data, 299), 0, false, nullptr, AX_FORMAT_PCM16);
    looping.StartPlayback();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(frame(looping));  // 960 samples over a 300-sample loop
    EXPECT_EQ(audibleLength(heard(0)), 960u);
    // Both the stop and the earliest allowed stop lie past the end.
    looping.StopSampleAccurate(addr16(data, 400), addr16(data, 350), 0);
    EXPECT_EQ(AXGetVoiceState(looping.Voice(0)), AX_VOICE_STOP);
    AXControlTick(2);
    EXPECT_EQ(audibleLength(heard(0)), 960u);
}

// A sound started inside a frame: a silence in memory of its own, then the
// data, whose region stays pending until the voice jumps into it. The voice
// takes the data's end however short they are, and a stop taken before it
// got there ends the data.
TEST_F(SndVoiceCtrlTest, AShortRegionAfterASilenceElsewhereIsEnteredAndAStopEndsIt)
{
    const uint32_t kLead = 40, kLength = 200;
    CArenaSamples silence(pcm16BigEndian(std::vector<int16_t>(kLead, 0)));
    CArenaSamples data(pcm16BigEndian(std::vector<int16_t>(kLength, 12000)));
    struct SCase {
        const char* name;
        int64_t stop;  // sample of the data; -1: none
        uint32_t heard;
    };
    const SCase cases[] = {
        {"no stop", -1, kLength},
        {"a stop inside the data", 119, 120},
        {"a stop past the data: their end", 5000, kLength},
    };
    for (const SCase& c : cases) {
        AXControlClearBuffer();
        gCallbacks = 0;
        CVoices voices(1);
        voices.SubmitData(addr16(silence, 0), addr16(silence, kLead - 1), 0, false, nullptr, AX_FORMAT_PCM16);
        voices.SubmitData(addr16(data, 0), addr16(data, kLength - 1), 0, true, countCallback, AX_FORMAT_PCM16);
        ASSERT_TRUE(voices.Flags() & CSndVoicePlaybackCtrl::kFlag_Pending) << c.name;
        voices.StartPlayback();
        if (c.stop >= 0) {
            voices.StopSampleAccurate(addr16(data, uint32_t(c.stop)), addr16(data, 0), 0);
            // The silence still plays to its end.
            EXPECT_EQ(AXGetVoiceState(voices.Voice(0)), AX_VOICE_RUN) << c.name;
            EXPECT_EQ(voices.Voice(0)->pb.addr.endAddress, addr16(silence, kLead - 1)) << c.name;
        }
        // In the first frame the voice leaves the silence for the data.
        EXPECT_TRUE(frame(voices)) << c.name;
        EXPECT_EQ(gCallbacks, 1) << c.name;
        EXPECT_FALSE(voices.Flags() & CSndVoicePlaybackCtrl::kFlag_Pending) << c.name;
        AXControlTick(4);
        EXPECT_EQ(AXGetVoiceState(voices.Voice(0)), AX_VOICE_STOP) << c.name;
        EXPECT_EQ(audibleLength(heard(0)), kLead + c.heard) << c.name;
    }
}

TEST_F(SndVoiceCtrlTest, ResettingCompletesThePendingSubmissionAndSetsUpAgain)
{
    CArenaSamples data(pcm16BigEndian(ramp(800, 10)));
    CVoices voices(1);
    voices.SubmitData(addr16(data, 0), addr16(data, 399), 0, false, nullptr, AX_FORMAT_PCM16);
    voices.SubmitData(addr16(data, 400), addr16(data, 799), 0, true, countCallback, AX_FORMAT_PCM16);
    EXPECT_TRUE(voices.Flags() & CSndVoicePlaybackCtrl::kFlag_Pending);
    uint32_t loop = 0, end = 0, stride = 1;
    voices.GetLoopingAX(loop, end, stride);
    EXPECT_EQ(loop, addr16(data, 400));
    EXPECT_EQ(end, addr16(data, 399));
    voices.ResetPlayback();
    EXPECT_EQ(gCallbacks, 1);
    EXPECT_FALSE(voices.Flags() & (CSndVoicePlaybackCtrl::kFlag_Pending | CSndVoicePlaybackCtrl::kFlag_LastRegion));
    // The next submission sets the voice up from its start again.
    voices.SubmitData(addr16(data, 100), addr16(data, 199), 0, true, nullptr, AX_FORMAT_PCM16);
    EXPECT_EQ(voices.Voice(0)->pb.addr.currentAddress, addr16(data, 100));
    EXPECT_EQ(voices.Voice(0)->pb.addr.looping, 0);
}

// ---- The double buffer ------------------------------------------------------------

class SndDoubleBufferTest : public SndEngineFixture {
protected:
    void SetUp() override
    {
        SndEngineFixture::SetUp();
        start();
    }
    static uint32_t lowLevelUsed()
    {
        SND::MemoryMgr::PoolMemInfo info = {};
        SND::MemoryMgr::GetPoolMemoryUsed(g_LEngineDefaultPoolId, info);
        return info.uUsed;
    }
};

TEST_F(SndDoubleBufferTest, TheProgramsStartUpMakesTheLowLevelPool)
{
    ASSERT_NE(g_LEngineDefaultPoolId, kSndInvalidPoolId);
    EXPECT_EQ(SND::MemoryMgr::CheckPoolId(g_LEngineDefaultPoolId), SND_Success);
}

TEST_F(SndDoubleBufferTest, TheVoiceCrossingAHalfAsksOnceForThatHalf)
{
    const uint32_t kSize = 0x400;
    const uint32_t before = lowLevelUsed();
    CSndDoubleBuffer buffer;
    ASSERT_EQ(buffer.Alloc(kSize, 2), SND_Success);
    EXPECT_GT(lowLevelUsed(), before);
    EXPECT_EQ(uintptr_t(buffer.Channel(0)) % 32, 0u);
    EXPECT_EQ(buffer.Channel(1), buffer.Channel(0) + kSize);
    for (uint32_t i = 0; i < 2 * kSize; ++i)
        ASSERT_EQ(buffer.Channel(0)[i], 0) << i;
    const uint32_t p = OSCachedToPhysical(buffer.Channel(0));
    struct SStep {
        uint32_t position;
        bool needed;
        uint32_t writeOffset;
    };
    const SStep steps[] = {
        {p + 100, false, 0},                // first half
        {p + kSize / 2, true, 0},           // enters the second: the first is free
        {p + kSize / 2, false, 0},          // the same position again
        {p + kSize - 2, false, 0},
        {p + 4, true, kSize / 2},           // wrapped: the second is free
        {p + 4, false, kSize / 2},
        {p + kSize / 2 + 8, true, 0},
    };
    for (const SStep& s : steps) {
        EXPECT_EQ(buffer.IsDataNeeded(s.position), s.needed) << s.position - p;
        EXPECT_EQ(buffer.WriteOffset(), s.writeOffset) << s.position - p;
    }
    // Clearing touches only the half to fill.
    memset(buffer.Channel(0), 0x55, 2 * kSize);
    buffer.ClearWriteHalf(1);
    EXPECT_EQ(buffer.Channel(0)[0], 0);
    EXPECT_EQ(buffer.Channel(0)[kSize / 2 - 1], 0);
    EXPECT_EQ(buffer.Channel(0)[kSize / 2], 0x55);
    EXPECT_EQ(buffer.Channel(1)[0], 0x55);  // channel 1 not asked for
    buffer.Reset(kSize);
    EXPECT_EQ(buffer.Channel(0)[kSize - 1], 0);
    EXPECT_EQ(buffer.Channel(1)[0], 0x55);
    EXPECT_EQ(buffer.WriteOffset(), 0u);
    EXPECT_FALSE(buffer.IsDataNeeded(p + 10));
    buffer.Free();
    EXPECT_EQ(buffer.Channel(0), nullptr);
    EXPECT_EQ(lowLevelUsed(), before);
}

TEST_F(SndDoubleBufferTest, ABufferThePoolCannotHoldIsRefused)
{
    CSndDoubleBuffer buffer;
    EXPECT_EQ(buffer.Alloc(0x40000000u, 2), SND_InsufficientMemory);
    EXPECT_EQ(buffer.Alloc(0x100, 3), SND_InsufficientMemory);
    EXPECT_EQ(buffer.Channel(0), nullptr);
    buffer.Free();  // nothing to free
}

}  // namespace
