// The AX stand-in: what the mixer makes of voices, heard through the buffer
// and the WAV output.
#include "sdk/ax/ax.h"
#include "sdk/ax/control.h"
#include "sdk/os/control.h"
#include "sdk/os/os.h"
#include "tests/sdk/ax/arena_samples.h"
#include "tests/support/adpcm_builder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const int16_t kAmplitude = 16000;
const int kSinePeriod = 32;  // 1 kHz at 32 kHz

std::vector<int16_t> sine(int count, int period, int16_t amplitude)
{
    std::vector<int16_t> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * i / period)));
    return out;
}

// The voice address of the first byte of data in the format's unit.
uint32_t voiceBase(const void* data, uint16_t format)
{
    uint32_t physical = OSCachedToPhysical(data);
    return format == AX_FORMAT_PCM16 ? physical / 2 : format == AX_FORMAT_ADPCM ? physical * 2 : physical;
}

class AXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        AXInit();
        AXControlOutputBuffer();
    }
    void TearDown() override
    {
        // Every sample a test plays lies in MEM1 or MEM2.
        EXPECT_EQ(AXControlGetStrayReads(), mExpectedStrays);
        AXControlOutputNone();
        AXQuit();
    }

    // A running voice over the memory, full volume, main mix only; end and
    // loopAddress count from the memory's start.
    AXVPB* startVoice(const CArenaSamples& memory, uint16_t format, uint32_t end, bool loop,
                      uint32_t loopAddress = 0)
    {
        AXVPB* voice = AXAcquireVoice(15, nullptr, 0);
        EXPECT_NE(voice, nullptr);
        const uint32_t base = voiceBase(memory.data(), format);
        AXPBADDR addr = {uint16_t(loop ? 1 : 0), format, base + loopAddress, base + end, base};
        AXSetVoiceAddr(voice, &addr);
        AXPBMIX mix = {};
        mix.vL = mix.vR = AX_VOLUME_UNITY;
        AXSetVoiceMix(voice, &mix);
        AXSetVoiceState(voice, AX_VOICE_RUN);
        return voice;
    }

    std::vector<int16_t> left()
    {
        uint32_t n = 0;
        const int16_t* data = AXControlGetBuffer(&n);
        std::vector<int16_t> out(n);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = data[i * 2];
        return out;
    }

    // startVoice's voice sending to one remote at the given level.
    AXVPB* startRemoteVoice(const CArenaSamples& memory, uint32_t end, bool loop, int remote, uint16_t level)
    {
        AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, end, loop);
        AXPBRMTMIX rmt = {};
        rmt.vMain[remote] = level;
        AXSetVoiceRmtMix(voice, &rmt);
        AXSetVoiceRmtOn(voice, 1);
        return voice;
    }

    // A running voice over the addresses, full volume on the left only.
    static AXVPB* runVoice(const AXPBADDR& addr)
    {
        AXVPB* voice = AXAcquireVoice(15, nullptr, 0);
        EXPECT_NE(voice, nullptr);
        AXSetVoiceAddr(voice, &addr);
        AXPBMIX mix = {};
        mix.vL = AX_VOLUME_UNITY;
        AXSetVoiceMix(voice, &mix);
        AXSetVoiceState(voice, AX_VOICE_RUN);
        return voice;
    }
    // A voice with the sound's decoder coefficients.
    static AXVPB* adpcmVoice(const SAdpcmSound& sound)
    {
        AXVPB* voice = AXAcquireVoice(15, nullptr, 0);
        EXPECT_NE(voice, nullptr);
        AXPBADPCM adpcm = {};
        memcpy(adpcm.coefs, sound.coefs, sizeof adpcm.coefs);
        AXSetVoiceAdpcm(voice, &adpcm);
        return voice;
    }

    uint32_t mExpectedStrays = 0;
};

TEST_F(AXTest, LoopedPcmSineFillsEveryFrameAtItsPeak)
{
    CArenaSamples memory(pcm16BigEndian(sine(320, kSinePeriod, kAmplitude)));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 319, true);
    AXControlTick(100);
    uint32_t n = 0;
    AXControlGetBuffer(&n);
    EXPECT_EQ(n, 9600u);
    EXPECT_EQ(AXControlGetFrameCount(), 100u);
    EXPECT_EQ(AXGetVoiceState(voice), AX_VOICE_RUN);
    // A mix set without a delta holds from the first sample: the sine is
    // exact throughout.
    AXControlLevels levels;
    AXControlMeasure(0, 9600, 0, 0, &levels);
    EXPECT_EQ(levels.peak, kAmplitude);
    EXPECT_NEAR(levels.rms, kAmplitude / std::sqrt(2.0), 2.0);
    std::vector<int16_t> heard = left();
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ(heard[i], int16_t(std::lround(kAmplitude * std::sin(2.0 * M_PI * (i % 320) / kSinePeriod)))) << i;
    EXPECT_EQ(heard[8], kAmplitude);
}

TEST_F(AXTest, WavReadsBackWithThePeakAndRepeatsByteForByte)
{
    CArenaSamples memory(pcm16BigEndian(sine(320, kSinePeriod, kAmplitude)));
    std::string paths[2] = {::testing::TempDir() + "ax_run1.wav", ::testing::TempDir() + "ax_run2.wav"};
    for (const std::string& path : paths) {
        AXQuit();
        AXInit();
        ASSERT_TRUE(AXControlOutputWav(path.c_str()));
        AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 319, true);
        AXControlTick(100);
        AXControlCloseOutput();
        AXFreeVoice(voice);
    }
    SF_INFO info = {};
    SNDFILE* file = sf_open(paths[0].c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, 9600);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, AX_SAMPLE_RATE);
    std::vector<short> samples(size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    int peak = 0;
    for (short s : samples)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_EQ(peak, kAmplitude);
    std::ifstream a(paths[0], std::ios::binary), b(paths[1], std::ios::binary);
    std::vector<char> bytesA((std::istreambuf_iterator<char>(a)), {}), bytesB((std::istreambuf_iterator<char>(b)), {});
    EXPECT_FALSE(bytesA.empty());
    EXPECT_EQ(bytesA, bytesB);
}

TEST_F(AXTest, AWavNotYetClosedReadsBackWithWhatWasMixed)
{
    // A fatal error ends the process without closing the output: the file
    // must hold every frame mixed so far all the same.
    CArenaSamples memory(pcm16BigEndian(sine(320, kSinePeriod, kAmplitude)));
    const std::string path = ::testing::TempDir() + "ax_open.wav";
    ASSERT_TRUE(AXControlOutputWav(path.c_str()));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 319, true);
    // Strict readers take the sizes in the header as they stand.
    auto word = [](const std::vector<char>& bytes, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(bytes[at + i]);
        return v;
    };
    uint32_t frames = 0;
    for (int ticks : {50, 30}) {
        AXControlTick(ticks);
        frames += uint32_t(ticks) * AX_FRAME_SAMPLES;
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(word(bytes, 4), bytes.size() - 8);  // the RIFF chunk
        const std::string text(bytes.begin(), bytes.end());
        const size_t data = text.find("data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(word(bytes, data + 4), frames * 4);  // 2 channels of 16 bits
        EXPECT_EQ(bytes.size(), data + 8 + frames * 4);
    }
    AXControlCloseOutput();
    AXFreeVoice(voice);
}

TEST_F(AXTest, WavToAFolderThatDoesNotExistIsRefused)
{
    EXPECT_FALSE(AXControlOutputWav("/nonexistent-folder/out.wav"));
    AXControlTick(1);  // no output, no crash
}

TEST_F(AXTest, AdpcmDecodesExactlyAndWithinTheFormatsError)
{
    const int count = 2800;
    std::vector<int16_t> original = sine(count, 45, kAmplitude);
    SAdpcmSound sound = buildAdpcm(original);
    AXVPB* voice = adpcmVoice(sound);
    const CArenaSamples frames(sound.data);
    const uint32_t base = voiceBase(frames.data(), AX_FORMAT_ADPCM);
    AXPBADDR addr = {0, AX_FORMAT_ADPCM, base, base + sound.endNibble, base};
    AXSetVoiceAddr(voice, &addr);
    AXPBMIX mix = {};
    mix.vL = mix.vR = AX_VOLUME_UNITY;
    AXSetVoiceMix(voice, &mix);
    AXSetVoiceState(voice, AX_VOICE_RUN);
    AXControlTick(32);  // 3,072 samples: past the sound's end
    std::vector<int16_t> heard = left();
    double errorSum = 0.0;
    int worst = 0;
    for (int i = 96; i < count; ++i) {
        ASSERT_EQ(heard[i], sound.decoded[i]) << i;
        int diff = std::abs(heard[i] - original[i]);
        worst = std::max(worst, diff);
        errorSum += double(diff) * diff;
    }
    // Four bits a sample: a sine this smooth stays within a few hundredths.
    EXPECT_LT(std::sqrt(errorSum / (count - 96)), kAmplitude * 0.01);
    EXPECT_LT(worst, kAmplitude / 20);
    for (int i = count; i < 3072; ++i)
        ASSERT_EQ(heard[i], 0) << i;
    EXPECT_EQ(AXGetVoiceState(voice), AX_VOICE_STOP);
}

TEST_F(AXTest, AdpcmLoopRestoresTheLoopFramesState)
{
    std::vector<int16_t> original = sine(28 * 10, 28, kAmplitude);
    SAdpcmSound sound = buildAdpcm(original);
    AXVPB* voice = adpcmVoice(sound);
    // Loops from frame 2's start.
    AXPBADPCMLOOP loop = {sound.frameHeaders[2], sound.frameYn1[2], sound.frameYn2[2]};
    AXSetVoiceAdpcmLoop(voice, &loop);
    const CArenaSamples frames(sound.data);
    const uint32_t base = voiceBase(frames.data(), AX_FORMAT_ADPCM);
    AXPBADDR addr = {1, AX_FORMAT_ADPCM, base + 32, base + sound.endNibble, base};
    AXSetVoiceAddr(voice, &addr);
    AXPBMIX mix = {};
    mix.vL = AX_VOLUME_UNITY;
    AXSetVoiceMix(voice, &mix);
    AXSetVoiceState(voice, AX_VOICE_RUN);
    AXControlTick(10);
    std::vector<int16_t> heard = left();
    // After the end (280 samples) playback continues at sample 28.
    for (int i = 280; i < 960; ++i)
        ASSERT_EQ(heard[i], sound.decoded[28 + (i - 280) % 252]) << i;
}

// The decoder at the ends of its fields: coefficients of nearly 16 on a
// full-scale history, with the largest nibble of the same sign. Every
// prediction lies far beyond 16 bits and saturates, keeping its sign.
struct SAdpcmLimitCase {
    const char* name;
    s16 coef;
    s16 history;
    u8 nibbles;  // every byte of the frame after its header
    int16_t expected;
};

TEST_F(AXTest, AdpcmPredictionsBeyondSixteenBitsSaturateWithTheirSign)
{
    const SAdpcmLimitCase cases[] = {
        {"rising", 0x7FFF, 32767, 0x77, 32767},
        {"falling", 0x7FFF, -32768, 0x88, -32768},
    };
    for (const SAdpcmLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        AXControlClearBuffer();
        std::vector<uint8_t> frame(8, c.nibbles);
        frame[0] = 0x0B;  // predictor 0, scale 11
        const CArenaSamples memory(frame);
        AXVPB* voice = AXAcquireVoice(15, nullptr, 0);
        ASSERT_NE(voice, nullptr);
        AXPBADPCM adpcm = {};
        adpcm.coefs[0] = adpcm.coefs[1] = c.coef;
        adpcm.yn1 = adpcm.yn2 = c.history;
        AXSetVoiceAdpcm(voice, &adpcm);
        const uint32_t base = voiceBase(memory.data(), AX_FORMAT_ADPCM);
        AXPBADDR addr = {0, AX_FORMAT_ADPCM, base, base + 15, base};
        AXSetVoiceAddr(voice, &addr);
        AXPBMIX mix = {};
        mix.vL = AX_VOLUME_UNITY;
        AXSetVoiceMix(voice, &mix);
        AXSetVoiceState(voice, AX_VOICE_RUN);
        AXControlTick(1);
        std::vector<int16_t> heard = left();
        ASSERT_GE(heard.size(), 14u);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(heard[i], c.expected) << i;
        AXFreeVoice(voice);
    }
}

struct SEndCase {
    const char* name;
    uint16_t format;
    uint32_t bytes;     // memory given to the voice
    uint32_t end;       // end address
    uint32_t expected;  // samples heard before silence
};

TEST_F(AXTest, VoicesStopAtTheirEnd)
{
    const SEndCase cases[] = {
        {"pcm16 end", AX_FORMAT_PCM16, 400, 149, 150},
        {"pcm8 end", AX_FORMAT_PCM8, 400, 299, 300},
    };
    for (const SEndCase& c : cases) {
        AXControlClearBuffer();
        CArenaSamples memory(std::vector<uint8_t>(c.bytes, 0x40));  // every sample positive
        AXVPB* voice = startVoice(memory, c.format, c.end, false);
        AXControlTick(5);
        std::vector<int16_t> heard = left();
        uint32_t loud = 0;
        while (loud < heard.size() && heard[loud] != 0)
            ++loud;
        // The ramp starts at 0: count from the first sound.
        uint32_t first = 0;
        while (first < heard.size() && heard[first] == 0)
            ++first;
        while (loud < heard.size() && heard[loud] == 0 && loud < first)
            ++loud;
        uint32_t last = first;
        while (last < heard.size() && heard[last] != 0)
            ++last;
        EXPECT_EQ(last, c.expected) << c.name;
        EXPECT_EQ(AXGetVoiceState(voice), AX_VOICE_STOP) << c.name;
        AXFreeVoice(voice);
    }
}

TEST_F(AXTest, RateTwoPlaysInHalfTheTime)
{
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(960, 1000)));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 959, false);
    AXSetVoiceSrcRatio(voice, 2 * AX_SRC_UNITY);
    AXControlTick(10);
    std::vector<int16_t> heard = left();
    EXPECT_NE(heard[470], 0);
    EXPECT_EQ(heard[482], 0);
}

void countDrop(AXVPB*);
int gDropped = 0;
void countDrop(AXVPB*)
{
    ++gDropped;
}

TEST_F(AXTest, APriorityAboveTheLowestTakesItsVoice)
{
    gDropped = 0;
    std::vector<AXVPB*> voices;
    for (int i = 0; i < AX_MAX_VOICES; ++i)
        voices.push_back(AXAcquireVoice(i == 40 ? 3 : 5, countDrop, uint32_t(i)));
    EXPECT_EQ(AXControlAcquiredVoices(), uint32_t(AX_MAX_VOICES));
    EXPECT_EQ(AXAcquireVoice(3, nullptr, 0), nullptr);  // nothing lower than 3
    AXVPB* taken = AXAcquireVoice(10, nullptr, 777);
    EXPECT_EQ(taken, voices[40]);  // the lowest priority loses
    EXPECT_EQ(gDropped, 1);
    EXPECT_EQ(AXGetVoiceUserContext(taken), 777u);
    AXVPB* next = AXAcquireVoice(10, nullptr, 0);
    EXPECT_EQ(next, voices[0]);  // then the first of the equals
}

int gFrames = 0;
void onFrame()
{
    ++gFrames;
}

void auxHalf(int32_t** data, void* context)
{
    ++*static_cast<int*>(context);
    for (int i = 0; i < AX_FRAME_SAMPLES; ++i) {
        data[0][i] /= 2;
        data[1][i] /= 2;
    }
}

TEST_F(AXTest, FrameCallbackRunsOncePerFrameAndAuxReturnsIntoTheMix)
{
    gFrames = 0;
    AXUserCallback before = AXRegisterCallback(onFrame);
    EXPECT_EQ(before, nullptr);
    int auxCalls = 0;
    AXRegisterAuxBCallback(auxHalf, &auxCalls);
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, 8000)));
    AXVPB* voice = AXAcquireVoice(15, nullptr, 0);
    const uint32_t base = voiceBase(memory.data(), AX_FORMAT_PCM16);
    AXPBADDR addr = {0, AX_FORMAT_PCM16, base, base + 3999, base};
    AXSetVoiceAddr(voice, &addr);
    AXPBMIX mix = {};
    mix.vL = AX_VOLUME_UNITY;
    mix.vAuxBR = AX_VOLUME_UNITY;
    AXSetVoiceMix(voice, &mix);
    AXSetVoiceState(voice, AX_VOICE_RUN);
    AXControlTick(3);
    EXPECT_EQ(gFrames, 3);
    EXPECT_EQ(auxCalls, 3);
    uint32_t n = 0;
    const int16_t* data = AXControlGetBuffer(&n);
    EXPECT_EQ(data[200 * 2], 8000);      // main left
    EXPECT_EQ(data[200 * 2 + 1], 4000);  // right only through aux B, halved
    EXPECT_EQ(AXRegisterCallback(nullptr), onFrame);
}

// Each aux bus hands its left, right and surround to its effect in place
// and returns the result at its return volume; without an effect the sends
// come back unchanged.
TEST_F(AXTest, AuxBusesRunTheirEffectOnLeftRightAndSurroundOrPassThrough)
{
    const int32_t kIn = 8000;
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, int16_t(kIn))));
    void (*const reg[3])(AXAuxCallback, void*) = {AXRegisterAuxACallback, AXRegisterAuxBCallback,
                                                  AXRegisterAuxCCallback};
    void (*const ret[3])(u16) = {AXSetAuxAReturnVolume, AXSetAuxBReturnVolume, AXSetAuxCReturnVolume};
    struct SCase {
        int bus;
        bool effect;
        u16 returnVolume;
        int32_t leftAndRight;  // before the surround folds into the left
    };
    const SCase cases[] = {
        {0, true, AX_VOLUME_UNITY, kIn / 2},      {1, true, AX_VOLUME_UNITY, kIn / 2},
        {2, true, AX_VOLUME_UNITY, kIn / 2},      {0, false, AX_VOLUME_UNITY, kIn},
        {2, false, AX_VOLUME_UNITY, kIn},         {1, true, AX_VOLUME_UNITY / 2, kIn / 4},
        {1, false, AX_VOLUME_UNITY / 4, kIn / 4}, {2, true, 0, 0},
    };
    const int32_t fold = 23170;
    for (const SCase& c : cases) {
        int calls = 0;
        if (c.effect)
            reg[c.bus](
                [](s32** data, void* context) {
                    ++*static_cast<int*>(context);
                    for (int ch = 0; ch < 3; ++ch)
                        for (int i = 0; i < AX_FRAME_SAMPLES; ++i)
                            data[ch][i] /= 2;
                },
                &calls);
        ret[c.bus](c.returnVolume);
        AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 3999, true);
        AXPBMIX mix = {};
        u16* fields[3][3] = {{&mix.vAuxAL, &mix.vAuxAR, &mix.vAuxAS},
                             {&mix.vAuxBL, &mix.vAuxBR, &mix.vAuxBS},
                             {&mix.vAuxCL, &mix.vAuxCR, &mix.vAuxCS}};
        for (u16* field : fields[c.bus])
            *field = AX_VOLUME_UNITY;
        AXSetVoiceMix(voice, &mix);
        AXControlClearBuffer();
        AXControlTick(1);
        uint32_t n = 0;
        const int16_t* data = AXControlGetBuffer(&n);
        const int32_t surround = c.leftAndRight;
        const int32_t left = c.leftAndRight + int32_t((int64_t(surround) * fold) >> 15);
        SCOPED_TRACE(testing::Message() << "bus " << c.bus << " effect " << c.effect << " return "
                                        << c.returnVolume);
        EXPECT_EQ(calls, c.effect ? 1 : 0);
        EXPECT_NEAR(AXControlGetSurroundFrame(0)[50], surround, 1);
        EXPECT_NEAR(data[50 * 2], left, 2);
        EXPECT_NEAR(data[50 * 2 + 1], c.leftAndRight, 1);
        AXFreeVoice(voice);
        reg[c.bus](nullptr, nullptr);
        ret[c.bus](AX_VOLUME_UNITY);
    }
}

TEST_F(AXTest, VolumeDeltaLowPassAndMonoShapeTheSound)
{
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, 10000)));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 3999, false);
    AXControlTick(1);  // past the mix ramp
    AXPBVE ve = {AX_VOLUME_UNITY, -100};
    AXSetVoiceVe(voice, &ve);
    AXControlTick(1);
    std::vector<int16_t> heard = left();
    EXPECT_EQ(heard[96], 10000);
    EXPECT_LT(heard[191], heard[96]);
    EXPECT_EQ(heard[191], int16_t((10000 * (0x8000 - 95 * 100)) >> 15));
    ve = {AX_VOLUME_UNITY, 0};
    AXSetVoiceVe(voice, &ve);
    AXPBLPF lpf = {1, 0, 0x2000, 0x6000};  // y = x/4 + 3y/4
    AXSetVoiceLpf(voice, &lpf);
    AXSetMode(AX_MODE_MONO);
    AXPBMIX mix = {};
    mix.vL = AX_VOLUME_UNITY;
    mix.vR = AX_VOLUME_UNITY;
    AXSetVoiceMix(voice, &mix);
    AXControlClearBuffer();
    AXControlTick(1);
    uint32_t n = 0;
    const int16_t* data = AXControlGetBuffer(&n);
    EXPECT_EQ(data[0], 2500);  // the filter rises from 0
    EXPECT_GT(data[95 * 2], 9900);
    EXPECT_EQ(data[10 * 2], data[10 * 2 + 1]);
}

TEST_F(AXTest, RemoteMixFeedsTheRemoteSpeakerFrame)
{
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, 6000)));
    startRemoteVoice(memory, 3999, false, 1, AX_VOLUME_UNITY / 2);
    AXControlTick(1);
    EXPECT_EQ(AXControlGetRemoteFrame(1)[50], 3000);
    EXPECT_EQ(AXControlGetRemoteFrame(0)[50], 0);
    EXPECT_EQ(AXControlGetRemoteFrame(4), nullptr);
}

// The remote rings: 18 samples at 6 kHz per frame, read per remote without
// moving, moved on for all four at once, the oldest dropped when full.
TEST_F(AXTest, RemoteRingsTakeEighteenSamplesAFrameAndShareOneReadPosition)
{
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(32000, 6000)));
    startRemoteVoice(memory, 31999, true, 1, AX_VOLUME_UNITY / 2);
    AXControlTick(10);
    ASSERT_EQ(AXRmtGetSamplesLeft(), 180u);
    int16_t one[40], zero[40];
    ASSERT_EQ(AXRmtGetSamples(1, one, 40), 40u);
    ASSERT_EQ(AXRmtGetSamples(0, zero, 40), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(one[i], 3000) << i;
        EXPECT_EQ(zero[i], 0) << i;
    }
    EXPECT_EQ(AXRmtGetSamplesLeft(), 180u);  // reading does not move
    EXPECT_EQ(AXRmtAdvancePtr(40), 40u);
    EXPECT_EQ(AXRmtGetSamplesLeft(), 140u);
    EXPECT_EQ(AXRmtAdvancePtr(1000), 140u);
    EXPECT_EQ(AXRmtGetSamples(1, one, 40), 0u);
    // Bad remotes and buffers take nothing.
    AXControlTick(3);
    EXPECT_EQ(AXRmtGetSamples(4, one, 40), 0u);
    EXPECT_EQ(AXRmtGetSamples(-1, one, 40), 0u);
    EXPECT_EQ(AXRmtGetSamples(1, nullptr, 40), 0u);
    // A ring nobody drains keeps its newest 400 ms.
    AXRmtAdvancePtr(AX_RMT_RING_SAMPLES);
    AXControlTick(140);
    EXPECT_EQ(AXRmtGetSamplesLeft(), uint32_t(AX_RMT_RING_SAMPLES));
    EXPECT_EQ(AXControlGetRemoteDropped(), 140u * AX_RMT_FRAME_SAMPLES - AX_RMT_RING_SAMPLES);
}

// A 1 kHz tone reaches the 6 kHz ring as a 6-sample period near its level.
TEST_F(AXTest, ARemoteRingKeepsAToneAtSixKilohertz)
{
    CArenaSamples memory(pcm16BigEndian(sine(320, kSinePeriod, kAmplitude)));
    startRemoteVoice(memory, 319, true, 2, AX_VOLUME_UNITY);
    AXControlTick(20);
    std::vector<int16_t> ring(360);
    ASSERT_EQ(AXRmtGetSamples(2, ring.data(), 360), 360u);
    int peak = 0;
    for (int k = 18; k + 6 < 360; ++k) {
        ASSERT_EQ(ring[k], ring[k + 6]) << k;
        peak = std::max(peak, std::abs(int(ring[k])));
    }
    EXPECT_GT(peak, kAmplitude * 75 / 100);
}

// The remote filter acts on the remote outputs alone: a constant 6000 at
// half the remote volume is 3000 unfiltered.
TEST_F(AXTest, TheRemoteFilterShapesOnlyWhatTheVoiceSendsToTheRemotes)
{
    const struct {
        const char* what;
        AXPBRMTIIR iir;
        int16_t first, settled;
    } cases[] = {
        {"off", {0, 0x4000, 0, 0, 0, 0, 0, 0, 0, 0}, 3000, 3000},
        {"half", {1, 0x4000, 0, 0, 0, 0, 0, 0, 0, 0}, 1500, 1500},
        // y = x/2 + y[-1]/2 rises from its empty history toward x.
        {"one pole", {1, 0x4000, 0, 0, -0x4000, 0, 0, 0, 0, 0}, 1500, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, 6000)));
        AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 3999, false);
        AXPBRMTMIX rmt = {{0, AX_VOLUME_UNITY / 2, 0, 0}};
        AXSetVoiceRmtMix(voice, &rmt);
        AXSetVoiceRmtOn(voice, 1);
        AXSetVoiceRmtIIR(voice, &c.iir);
        AXPBMIX mix = {};
        mix.vL = AX_VOLUME_UNITY;
        AXSetVoiceMix(voice, &mix);
        AXControlClearBuffer();
        AXControlTick(1);
        EXPECT_EQ(AXControlGetRemoteFrame(1)[0], c.first);
        EXPECT_NEAR(AXControlGetRemoteFrame(1)[95], c.settled, 1);
        uint32_t n = 0;
        EXPECT_EQ(AXControlGetBuffer(&n)[95 * 2], 6000);  // the main output is not filtered
        AXFreeVoice(voice);
    }
}

}  // namespace

// ---- Addresses, sync bits and the voice pool ---------------------------------

uint8_t gOutsideTheArenas[400];

TEST_F(AXTest, SamplesOutsideTheArenasAreNeverReadAndAreCounted)
{
    for (uint8_t& b : gOutsideTheArenas)
        b = 0x40;
    const uint32_t stray = OSCachedToPhysical(gOutsideTheArenas);
    AXVPB* voice = runVoice({0, AX_FORMAT_PCM8, stray, stray + 399, stray});
    AXControlTick(2);
    AXControlLevels levels;
    AXControlMeasure(0, 192, 0, 1, &levels);
    EXPECT_EQ(levels.peak, 0);
    EXPECT_EQ(AXGetVoiceState(voice), AX_VOICE_STOP);
    EXPECT_EQ(AXControlGetStrayReads(), 1u);
    EXPECT_EQ(AXControlGetLastStrayAddress(), stray);
    mExpectedStrays = 1;
}

TEST_F(AXTest, DirectAddressWritesTakeEffectOnlyWithTheirBlockMarked)
{
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(2000, 9000)));
    const uint32_t base = voiceBase(memory.data(), AX_FORMAT_PCM16);
    struct SCase {
        const char* name;
        bool viaSetAddr;   // the whole block marked in the same frame
        uint32_t heard;    // samples before silence
    };
    const SCase cases[] = {{"unmarked: the write is lost", false, 2000}, {"marked: it rides along", true, 300}};
    for (const SCase& c : cases) {
        AXControlClearBuffer();
        AXVPB* voice = runVoice({0, AX_FORMAT_PCM16, base, base + 1999, base});
        if (!c.viaSetAddr)
            AXControlTick(1);  // the block is taken over: nothing marked now
        EXPECT_EQ((voice->sync & AX_SYNC_ADDR) != 0, c.viaSetAddr) << c.name;
        voice->pb.addr.endAddress = base + 299;
        AXControlTick(25);
        std::vector<int16_t> heard = left();
        uint32_t last = 0;
        for (uint32_t i = 0; i < heard.size(); ++i)
            if (heard[i])
                last = i + 1;
        EXPECT_EQ(last, c.heard) << c.name;
        EXPECT_EQ(voice->sync, 0u) << c.name;
        AXFreeVoice(voice);
    }
}

TEST_F(AXTest, AddressAndDecoderStateAreWrittenBackEveryFrame)
{
    std::vector<int16_t> original = sine(28 * 20, 28, kAmplitude);
    SAdpcmSound sound = buildAdpcm(original);
    AXVPB* voice = adpcmVoice(sound);
    const CArenaSamples frames(sound.data);
    const uint32_t base = voiceBase(frames.data(), AX_FORMAT_ADPCM);
    AXPBADDR addr = {0, AX_FORMAT_ADPCM, base, base + sound.endNibble, base};
    AXSetVoiceAddr(voice, &addr);
    AXSetVoiceState(voice, AX_VOICE_RUN);
    EXPECT_EQ(voice->sync, AX_SYNC_ADPCM | AX_SYNC_ADDR | AX_SYNC_STATE);
    AXControlTick(1);
    EXPECT_EQ(voice->sync, 0u);
    // The mixer reads two samples ahead of what it has played: 98 decoded,
    // the last of them sample 97, the last of frame 6 (nibble 2 + 13).
    EXPECT_EQ(voice->pb.addr.currentAddress, base + 16 * 6 + 2 + 13 + 1);
    EXPECT_EQ(voice->pb.adpcm.yn1, sound.decoded[97]);
    EXPECT_EQ(voice->pb.adpcm.yn2, sound.decoded[96]);
    EXPECT_EQ(voice->pb.adpcm.predScale, sound.frameHeaders[6]);
    EXPECT_EQ(AXGetVoiceCurrentAddr(voice), voice->pb.addr.currentAddress);
}

struct SDropRecord {
    uint32_t voiceIndex;
    uint32_t priorityAtDrop;  // what the dropped voice still held
    uint32_t contextAtDrop;
};
std::vector<SDropRecord> gDrops;
void recordDrop(AXVPB* voice)
{
    gDrops.push_back({voice->index, voice->priority, AXGetVoiceUserContext(voice)});
}

TEST_F(AXTest, WithFourVoicesAFifthOfHigherPriorityStealsTheLowestAfterItsCallback)
{
    gDrops.clear();
    ASSERT_TRUE(AXControlSetVoicePool(4));
    AXQuit();
    AXInit();
    EXPECT_EQ(AXControlGetVoicePool(), 4u);
    const uint32_t priorities[4] = {9, 4, 12, 7};
    AXVPB* held[4];
    for (uint32_t i = 0; i < 4; ++i) {
        held[i] = AXAcquireVoice(priorities[i], recordDrop, 100 + i);
        ASSERT_NE(held[i], nullptr);
    }
    EXPECT_EQ(AXControlFreeVoices(), 0u);
    EXPECT_EQ(AXAcquireVoice(4, recordDrop, 0), nullptr);  // nothing below 4
    EXPECT_TRUE(gDrops.empty());
    AXVPB* fifth = AXAcquireVoice(20, recordDrop, 555);
    ASSERT_EQ(fifth, held[1]);
    ASSERT_EQ(gDrops.size(), 1u);
    // The owner heard of it while the voice was still its own.
    EXPECT_EQ(gDrops[0].voiceIndex, held[1]->index);
    EXPECT_EQ(gDrops[0].priorityAtDrop, 4u);
    EXPECT_EQ(gDrops[0].contextAtDrop, 101u);
    EXPECT_EQ(fifth->priority, 20u);
    EXPECT_EQ(AXGetVoiceUserContext(fifth), 555u);
    // A forced drop tells the owner and frees the voice.
    EXPECT_TRUE(AXControlDropVoice(held[3]->index));
    EXPECT_EQ(gDrops.size(), 2u);
    EXPECT_EQ(gDrops[1].contextAtDrop, 103u);
    EXPECT_EQ(AXControlFreeVoices(), 1u);
    EXPECT_FALSE(AXControlDropVoice(held[3]->index));  // not held any more
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    AXControlDump(out);
    fclose(out);
    std::string dump(text, length);
    free(text);
    EXPECT_NE(dump.find("priority 20"), std::string::npos) << dump;
    EXPECT_NE(dump.find("user 0x22B"), std::string::npos) << dump;
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3);
    EXPECT_FALSE(AXControlSetVoicePool(0));
    EXPECT_FALSE(AXControlSetVoicePool(AX_MAX_VOICES + 1));
    ASSERT_TRUE(AXControlSetVoicePool(AX_MAX_VOICES));
}

namespace {

// Levels of one field in output units: what a constant input of `in`
// becomes at level `level` (0x8000 = 1.0).
int32_t scaled(int32_t in, int32_t level)
{
    return int32_t((int64_t(in) * level) >> 15);
}

}  // namespace

TEST_F(AXTest, AMixDeltaRampsAcrossFramesUntilTheFieldIsSetAgain)
{
    const int16_t kIn = 16384;
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, kIn)));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 3999, false);
    AXPBMIX mix = {};
    mix.vDeltaL = 42;  // 0 to about 1.0 over 768 samples (8 frames)
    AXSetVoiceMix(voice, &mix);
    EXPECT_EQ(AXGetVoiceMixerCtrl(voice), AX_MIXCTRL_L | AX_MIXCTRL_LR_RAMP);
    AXControlClearBuffer();
    AXControlTick(8);
    std::vector<int16_t> heard = left();
    ASSERT_EQ(heard.size(), 768u);
    for (int n : {0, 95, 96, 400, 767})
        EXPECT_NEAR(heard[n], scaled(kIn, 42 * n), 1) << n;
    AXControlVoiceInfo info;
    ASSERT_TRUE(AXControlGetVoiceInfo(AXGetVoiceIndex(voice), &info));
    EXPECT_EQ(info.mixLevel[0], 42 * 768);
    // Set again without a delta: the level holds.
    mix.vL = 0x6000;
    mix.vDeltaL = 0;
    AXSetVoiceMix(voice, &mix);
    AXControlClearBuffer();
    AXControlTick(2);
    heard = left();
    EXPECT_EQ(heard[0], scaled(kIn, 0x6000));
    EXPECT_EQ(heard[191], scaled(kIn, 0x6000));
    // The mixer control narrows what the voice feeds.
    AXSetVoiceMixerCtrl(voice, 0);
    AXControlClearBuffer();
    AXControlTick(1);
    EXPECT_EQ(left()[10], 0);
}

TEST_F(AXTest, SurroundModesFoldTheirSurroundsAndProLogicTakesAuxCForTheRightSurround)
{
    const int16_t kIn = 16000;
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, kIn)));
    int auxCCalls = 0;
    AXRegisterAuxCCallback([](s32**, void* calls) { ++*static_cast<int*>(calls); }, &auxCCalls);
    struct SCase {
        u32 mode;
        u16 vS, vAuxCL;
        int32_t left, right, surroundL, surroundR;
        int auxC;
    };
    const int32_t fold = scaled(kIn, 23170);
    const SCase cases[] = {
        // Mode 1: one surround channel behind both sides.
        {AX_MODE_SURROUND, AX_VOLUME_UNITY, 0, fold, fold, kIn, 0, 1},
        // Mode 2: aux C's left is the right surround, no effect bus.
        {AX_MODE_DPL2, 0, AX_VOLUME_UNITY, 0, fold, 0, kIn, 0},
        {AX_MODE_DPL2, AX_VOLUME_UNITY, 0, fold, 0, kIn, 0, 0},
        // Stereo: aux C is an effect bus (one that leaves the sound as it
        // is) returning into the main mix.
        {AX_MODE_STEREO, 0, AX_VOLUME_UNITY, kIn, 0, 0, 0, 1},
    };
    for (const SCase& c : cases) {
        AXSetMode(c.mode);
        AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 3999, true);
        AXPBMIX mix = {};
        mix.vS = c.vS;
        mix.vAuxCL = c.vAuxCL;
        AXSetVoiceMix(voice, &mix);
        auxCCalls = 0;
        AXControlClearBuffer();
        AXControlTick(1);
        uint32_t n = 0;
        const int16_t* data = AXControlGetBuffer(&n);
        EXPECT_NEAR(data[50 * 2], c.left, 1) << c.mode;
        EXPECT_NEAR(data[50 * 2 + 1], c.right, 1) << c.mode;
        EXPECT_EQ(AXControlGetSurroundFrame(0)[50], c.surroundL) << c.mode;
        EXPECT_EQ(AXControlGetSurroundFrame(1)[50], c.surroundR) << c.mode;
        EXPECT_EQ(auxCCalls, c.auxC) << c.mode;
        AXFreeVoice(voice);
    }
    AXRegisterAuxCCallback(nullptr, nullptr);
}

TEST_F(AXTest, SrcOffPlaysOneSamplePerOutputSampleWhateverTheRatio)
{
    std::vector<int16_t> ramp(2000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i * 10);
    CArenaSamples memory(pcm16BigEndian(ramp));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 1999, false);
    AXSetVoiceSrcRatio(voice, 2 * AX_SRC_UNITY);
    AXSetVoiceSrcType(voice, AX_SRC_TYPE_NONE);
    AXControlTick(1);
    std::vector<int16_t> heard = left();
    EXPECT_EQ(heard[50], 500);
    // Linear at 1.5: each output sample lies half-way between two inputs.
    AXSetVoiceSrcType(voice, AX_SRC_TYPE_LINEAR);
    AXSetVoiceSrcRatio(voice, AX_SRC_UNITY * 3 / 2);
    AXControlClearBuffer();
    AXControlTick(1);
    heard = left();
    EXPECT_EQ(heard[11] - heard[10], 15);
}

TEST_F(AXTest, LowPassCoefficientsChangeWithoutLosingTheFilterHistory)
{
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, 10000)));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 3999, false);
    AXPBLPF lpf = {1, 0, 0x2000, 0x6000};
    AXSetVoiceLpf(voice, &lpf);
    AXControlTick(1);
    const int16_t last = left()[95];
    AXSetVoiceLpfCoefs(voice, 0x4000, 0x4000);
    AXControlClearBuffer();
    AXControlTick(1);
    // y = x/2 + y[-1]/2 from where the filter was.
    EXPECT_NEAR(left()[0], (10000 + last) / 2, 1);
}

TEST_F(AXTest, DspCyclesFollowTheRunningVoicesUnlessForced)
{
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, 100)));
    AXControlTick(1);
    EXPECT_EQ(AXGetDspCycles(), AX_DSP_FRAME_CYCLES);
    startVoice(memory, AX_FORMAT_PCM16, 3999, true);
    startVoice(memory, AX_FORMAT_PCM16, 3999, true);
    AXControlTick(1);
    EXPECT_EQ(AXGetDspCycles(), AX_DSP_FRAME_CYCLES + 2 * AX_DSP_VOICE_CYCLES);
    EXPECT_EQ(AXGetMaxDspCycles(), AX_MAX_DSP_CYCLES);
    AXControlForceDspCycles(AX_MAX_DSP_CYCLES);
    AXControlTick(1);
    EXPECT_EQ(AXGetDspCycles(), AX_MAX_DSP_CYCLES);
    AXControlForceDspCycles(0);
    AXControlTick(1);
    EXPECT_EQ(AXGetDspCycles(), AX_DSP_FRAME_CYCLES + 2 * AX_DSP_VOICE_CYCLES);
}

TEST_F(AXTest, TheCompressorScalesAClippingFrameToFitAndRecovers)
{
    CArenaSamples loud(pcm16BigEndian(std::vector<int16_t>(8000, 30000)));
    AXVPB* a = startVoice(loud, AX_FORMAT_PCM16, 7999, true);
    AXVPB* b = startVoice(loud, AX_FORMAT_PCM16, 7999, true);
    AXControlTick(1);
    EXPECT_EQ(left()[10], 32767);  // clipped without it
    AXSetCompressor(1);
    AXControlClearBuffer();
    AXControlTick(1);
    std::vector<int16_t> heard = left();
    EXPECT_NEAR(heard[10], 32767, 1);  // 60000 scaled to fit
    EXPECT_EQ(heard[10], heard[90]);
    // Quiet again: the gain comes back towards unity over the frames.
    AXFreeVoice(b);
    AXControlClearBuffer();
    AXControlTick(100);
    heard = left();
    EXPECT_LT(heard[10], 30000);
    EXPECT_EQ(heard[99 * 96 + 10], 30000);
    AXSetCompressor(0);
    (void)a;
}

TEST_F(AXTest, TheDominantFrequencyOfATone)
{
    // 440 Hz at 32 kHz, two seconds.
    std::vector<int16_t> tone(64000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(12000 * std::sin(2.0 * M_PI * 440.0 * double(i) / AX_SAMPLE_RATE)));
    CArenaSamples memory(pcm16BigEndian(tone));
    startVoice(memory, AX_FORMAT_PCM16, 63999, false);
    AXControlTick(200);
    EXPECT_NEAR(AXControlDominantFrequency(0, 16000, 0), 440.0f, 0.2f);
    EXPECT_EQ(AXControlDominantFrequency(0, 100, 0), 0.0f);     // too short
    EXPECT_EQ(AXControlDominantFrequency(1u << 30, 1000, 0), 0.0f);  // past the buffer
}

// The console mixes and writes the voices' blocks back in its audio
// interrupt: a program that reads a block with interrupts disabled sees no
// frame go by until it enables them again.
TEST_F(AXTest, TheRealTimeMixerWaitsWhileInterruptsAreDisabled)
{
    AXQuit();
    AXControlSetClock(AX_CLOCK_REALTIME);
    AXInit();
    CArenaSamples memory(pcm16BigEndian(std::vector<int16_t>(4000, 9000)));
    AXVPB* voice = startVoice(memory, AX_FORMAT_PCM16, 3999, true);
    // Frames go by within the limit (2 s of real time).
    const auto framesGoBy = [] {
        const u64 from = AXControlGetFrameCount();
        for (int i = 0; i < 2000 && AXControlGetFrameCount() < from + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return AXControlGetFrameCount() >= from + 2;
    };
    ASSERT_TRUE(framesGoBy());
    BOOL level = OSDisableInterrupts();
    const u64 framesBefore = AXControlGetFrameCount();
    const u32 addressBefore = voice->pb.addr.currentAddress;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // twenty frames' time
    const u32 addressAfter = voice->pb.addr.currentAddress;
    const u64 framesAfter = AXControlGetFrameCount();
    OSRestoreInterrupts(level);
    EXPECT_EQ(framesBefore, framesAfter);
    EXPECT_EQ(addressBefore, addressAfter);
    EXPECT_TRUE(framesGoBy());
    AXFreeVoice(voice);
    AXControlSetClock(AX_CLOCK_MANUAL);
}
