// In-memory sources heard through the mixer: loops of PCM media without
// loop points, the same DSP-ADPCM media refused, a stereo DSP-ADPCM loop on
// two voices, and short sounds that end anywhere in an audio frame.
#include "engine/core/heap.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/rifx_writer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace {

using namespace sndtest;

const uint32_t kMasterBus = 0x9301;
const uint32_t kPcmTwice = 0x9001, kAdpcmTwice = 0x9002, kPcmOnce = 0x9003, kStereoLoop = 0x9004,
               kMarkedTwice = 0x9005, kPcm8Once = 0x9006;
const uint32_t kPcmMedia = 0x9101, kAdpcmMedia = 0x9102, kStereoMedia = 0x9103, kMarkedMedia = 0x9104,
               kPcm8Media = 0x9105;
const uint32_t kMediaFrames = 3200;
const uint32_t kCodecPCM = 0x10001, kCodecADPCM = 0x50001;

// A square tone that never rests at 0, so every sample played is heard.
HostVector<int16_t> square(uint32_t frames, uint16_t channels)
{
    HostVector<int16_t> s(size_t(frames) * channels);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i / channels / 8) % 2 ? 8000 : -8000;
    return s;
}

// Cues at the start, the middle and the last sample (the loop's end when
// the media have no loop points).
const SRifxCue kMarkedCues[] = {{1, 0}, {2, kMediaFrames / 2}, {3, kMediaFrames - 1}};

HostVector<uint32_t> gMarkersHeard;

void onMarker(uint32_t type, void* data)
{
    if (type == SndCallback_Marker)
        gMarkersHeard.push_back(static_cast<const SndMarkerCallbackInfo*>(data)->uIdentifier);
}

HostBytes media(SRifxMedia::ECodec codec, uint16_t channels, bool loop, bool marked = false)
{
    SRifxMedia m;
    if (marked)
        m.cues.assign(std::begin(kMarkedCues), std::end(kMarkedCues));
    m.codec = codec;
    m.channels = channels;
    m.samples = square(kMediaFrames, channels);
    m.loop = loop;
    m.loopEnd = loop ? kMediaFrames - 1 : 0;
    return writeRifx(m);
}

// 8-bit PCM media (the writer makes 16-bit ones): the square at half
// scale, with the three cues.
HostBytes pcm8Media()
{
    HostBytes fmt = rifxPcmFormat(32000, 1);
    fmt[13] = 1;   // block align
    fmt[15] = 8;   // bits per sample
    HostBytes cue = {0, 0, 0, 3};
    for (const SRifxCue& c : kMarkedCues) {
        const uint8_t record[24] = {0, 0, 0, uint8_t(c.id), uint8_t(c.position >> 24), uint8_t(c.position >> 16),
                                    uint8_t(c.position >> 8), uint8_t(c.position)};
        cue.insert(cue.end(), record, record + 24);
    }
    HostBytes data(kMediaFrames);
    for (uint32_t i = 0; i < kMediaFrames; ++i)
        data[i] = uint8_t((i / 8) % 2 ? 64 : -64);
    HostBytes chunks;
    rifxAppendChunk(chunks, "fmt ", fmt);
    rifxAppendChunk(chunks, "cue ", cue);
    rifxAppendChunk(chunks, "data", data);
    return rifxForm(chunks);
}

class SndSrcHeardTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        CBankBuilder bank(0xB70);
        bank.media({{kPcmMedia, media(SRifxMedia::eCodec_PCM, 1, false)},
                    {kAdpcmMedia, media(SRifxMedia::eCodec_ADPCM, 1, false)},
                    {kStereoMedia, media(SRifxMedia::eCodec_ADPCM, 2, true)},
                    {kMarkedMedia, media(SRifxMedia::eCodec_PCM, 1, false, true)},
                    {kPcm8Media, pcm8Media()}});
        CHircBuilder items;
        items.bus(kMasterBus);
        SBankNode onMaster;
        onMaster.bus = kMasterBus;
        addMediaSound(items, kPcmTwice, kPcmMedia, kCodecPCM, onMaster, 2);
        addMediaSound(items, kAdpcmTwice, kAdpcmMedia, kCodecADPCM, onMaster, 2);
        addMediaSound(items, kPcmOnce, kPcmMedia, kCodecPCM, onMaster, 1);
        addMediaSound(items, kStereoLoop, kStereoMedia, kCodecADPCM, onMaster, 0);
        addMediaSound(items, kMarkedTwice, kMarkedMedia, kCodecPCM, onMaster, 2);
        addMediaSound(items, kPcm8Once, kPcm8Media, kCodecPCM, onMaster, 1);
        bank.hirc(items);
        const HostBytes bytes = bank.bytes();
        mBlock = ourMemAlign2(32, int((bytes.size() + 31) & ~size_t(31)));
        memcpy(mBlock, bytes.data(), bytes.size());
        uint32_t id = 0;
        ASSERT_EQ(SND::SoundEngine::LoadBank(mBlock, uint32_t(bytes.size()), id), SND_Success);
        uint32_t next = 0x9E00;
        for (uint32_t sound : {kPcmTwice, kAdpcmTwice, kPcmOnce, kStereoLoop, kMarkedTwice, kPcm8Once}) {
            action(next, 0x4011, sound);
            event(next + 1, {next});
            mEvent[sound] = next + 1;
            next += 2;
        }
        registerObject(100);
    }
    void TearDown() override
    {
        SndEventTest::TearDown();
        ourFree2(mBlock);
    }
    // Plays the sound's event on a fresh buffer for `frameCount` frames; the
    // samples from the first to the last one heard on a channel, 0 when
    // nothing was.
    uint32_t heardSpan(uint32_t sound, uint32_t frameCount, int channel = 0)
    {
        AXControlOutputBuffer();
        post(mEvent[sound], 100);
        frames(frameCount);
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        int64_t first = -1, last = -1;
        for (uint32_t i = 0; i < count; ++i)
            if (std::abs(samples[2 * i + channel]) > 100) {
                if (first < 0)
                    first = i;
                last = i;
            }
        AXControlOutputNone();
        return first < 0 ? 0 : uint32_t(last - first + 1);
    }
    void* mBlock = nullptr;
    std::map<uint32_t, uint32_t> mEvent;
};

TEST_F(SndSrcHeardTest, PcmWithoutLoopPointsLoopedTwicePlaysItsMediaTwiceAndAdpcmIsRefused)
{
    // 3200 samples a play; the mixer's ramp from silence hides a few of
    // the first ones.
    const uint32_t once = heardSpan(kPcmOnce, 120);
    EXPECT_NEAR(double(once), double(kMediaFrames), 16.0);
    const uint32_t twice = heardSpan(kPcmTwice, 120);
    EXPECT_NEAR(double(twice), 2.0 * kMediaFrames, 16.0);
    EXPECT_EQ(twice - once, kMediaFrames);
    // The same DSP-ADPCM media cannot loop: a loop end of 0 is under 383.
    EXPECT_EQ(heardSpan(kAdpcmTwice, 120), 0u);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
}

TEST_F(SndSrcHeardTest, AMarkerOnTheLoopEndOfAPlayingVoiceIsReportedOnTheLastPassOnly)
{
    gMarkersHeard.clear();
    post(mEvent[kMarkedTwice], 100, SndCallback_Marker, onMarker);
    frames(120);
    const HostVector<uint32_t> expected = {1, 2, 1, 2, 3};
    EXPECT_EQ(gMarkersHeard, expected);
}

TEST_F(SndSrcHeardTest, EightBitPcmPlaysItsSamplesAndMarkersInPlace)
{
    // The 16-bit square's level, then the 8-bit one's: 64 << 8 against 8000.
    int peaks[2] = {0, 0};
    uint32_t heard = 0;
    for (int i = 0; i < 2; ++i) {
        gMarkersHeard.clear();
        AXControlOutputBuffer();
        post(mEvent[i == 0 ? kPcmOnce : kPcm8Once], 100, SndCallback_Marker, onMarker);
        frames(60);
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        heard = 0;
        for (uint32_t n = 0; n < count; ++n) {
            peaks[i] = std::max(peaks[i], std::abs(int(samples[2 * n])));
            heard += std::abs(samples[2 * n]) > 100;
        }
        AXControlOutputNone();
    }
    ASSERT_GT(peaks[0], 0);
    EXPECT_NEAR(double(peaks[1]) / peaks[0], 16384.0 / 8000.0, 0.01);
    EXPECT_NEAR(double(heard), double(kMediaFrames), 16.0);
    const HostVector<uint32_t> expected = {1, 2, 3};
    EXPECT_EQ(gMarkersHeard, expected);
}

TEST_F(SndSrcHeardTest, ASeekWhilePlayingMovesTheVoiceWithoutReportingWhatItSkipped)
{
    gMarkersHeard.clear();
    AXControlOutputBuffer();
    post(mEvent[kMarkedTwice], 100, SndCallback_Marker, onMarker);
    frames(10);
    // 100 ms is 3200 samples: past the first play, the start of the last.
    SND::SoundEngine::SeekOnEvent(mEvent[kMarkedTwice], 100, 100, false);
    SND::SoundEngine::RenderAudio();
    frames(120);
    const HostVector<uint32_t> expected = {1, 1, 2, 3};
    EXPECT_EQ(gMarkersHeard, expected);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    AXControlOutputNone();
}

TEST_F(SndSrcHeardTest, AStereoAdpcmLoopPlaysOnTwoVoicesUntilStopped)
{
    AXControlOutputBuffer();
    post(mEvent[kStereoLoop], 100);
    frames(200);
    EXPECT_EQ(AXControlAcquiredVoices(), 2u);
    uint32_t count = 0;
    const s16* samples = AXControlGetBuffer(&count);
    ASSERT_GE(count, 200u * 96u);
    // Past the start, both channels keep the square's level through the
    // loop's jumps (3200, 6400, ... samples in).
    for (int channel = 0; channel < 2; ++channel) {
        uint32_t quiet = 0;
        for (uint32_t i = 1000; i < count; ++i)
            quiet += std::abs(samples[2 * i + channel]) < 1000;
        EXPECT_LT(quiet, count / 50) << channel;
    }
    AXControlOutputNone();
    // A stop ramps the voices down before they go.
    SND::SoundEngine::StopAll(100);
    SND::SoundEngine::RenderAudio();
    frames(40);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
}

// One-shot PCM sounds of 960 + r samples for r from 0 to 95, so that their
// last sample falls on every position of an audio frame.
class SndSrcEndTest : public SndEventTest {
protected:
    static const uint32_t kLengths = AX_FRAME_SAMPLES;
    static const uint32_t kShortest = 10 * AX_FRAME_SAMPLES;
    static const uint32_t kFirstSound = 0x9400, kFirstMedia = 0x9500, kFirstAction = 0x9600;
    void SetUp() override
    {
        SndEventTest::SetUp();
        CBankBuilder bank(0xB71);
        HostVector<SBankMedia> all;
        CHircBuilder items;
        items.bus(kMasterBus);
        SBankNode onMaster;
        onMaster.bus = kMasterBus;
        for (uint32_t r = 0; r < kLengths; ++r) {
            SRifxMedia m;
            m.samples = square(kShortest + r, 1);
            all.push_back({kFirstMedia + r, writeRifx(m)});
            SBankSource source;
            source.pluginID = kCodecPCM;
            source.sourceID = kFirstMedia + r;
            SBankLoop once;
            once.count = 1;
            items.sound(kFirstSound + r, source, onMaster, once);
        }
        bank.media(all);
        bank.hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        for (uint32_t r = 0; r < kLengths; ++r) {
            action(kFirstAction + 2 * r, 0x4011, kFirstSound + r);
            event(kFirstAction + 2 * r + 1, {kFirstAction + 2 * r});
        }
        registerObject(100);
    }
};

TEST_F(SndSrcEndTest, AShortSoundKeepsOneVoiceAndFreesItInTheFrameAfterItsLastSample)
{
    for (uint32_t r = 0; r < kLengths; ++r) {
        SCOPED_TRACE(r);
        AXControlOutputBuffer();
        post(kFirstAction + 2 * r + 1, 100);
        // Per frame: a voice held after the frame was mixed and updated.
        HostVector<uint32_t> held;
        for (int f = 0; f < 20; ++f) {
            frames(1);
            held.push_back(AXControlAcquiredVoices());
        }
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        int64_t first = -1, last = -1;
        for (uint32_t i = 0; i < count; ++i)
            if (std::abs(samples[2 * i]) > 100) {
                if (first < 0)
                    first = i;
                last = i;
            }
        AXControlOutputNone();
        ASSERT_GE(first, 0);
        // Every sample once, the first ones under the ramp from silence.
        EXPECT_NEAR(double(last - first + 1), double(kShortest + r), 16.0);
        // The voice stops on the sample after its last one and goes in that
        // frame's update (the next frame's when the last sample ends a
        // frame), and no voice is taken again. held[k] is the state after
        // output frame k + 1 (the post's frame is output frame 0).
        const uint32_t lastFrame = uint32_t(last / AX_FRAME_SAMPLES);
        const bool endsTheFrame = last % AX_FRAME_SAMPLES == AX_FRAME_SAMPLES - 1;
        uint32_t freedIn = 0;
        while (freedIn < held.size() && held[freedIn])
            ++freedIn;
        EXPECT_EQ(freedIn + 1, lastFrame + (endsTheFrame ? 1 : 0));
        for (uint32_t f = freedIn; f < held.size(); ++f)
            EXPECT_EQ(held[f], 0u) << "after output frame " << f + 1;
    }
}

}  // namespace
