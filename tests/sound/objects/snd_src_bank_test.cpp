// In-memory sources: the start checks of PCM and DSP-ADPCM media, seeks
// folded into the loop, and the markers and loops counted while the
// source keeps time without a voice.
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_src_bank.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/support/rifx_writer.h"

#include <cmath>

namespace {

// Drives in-memory sources by hand, without voices, over media written by writeRifx(). instance()
// loads the media in a bank of its own, registers a playing ID with markerCallback and makes the
// playing instance on which a test builds its PCM or DSP-ADPCM source. StartStream() then checks
// the media and works out the start position, so a seek is set on the instance before it.
// TimeSkip() moves time on, and the markers it passes arrive in gHeardMarkers. The tests hold
// g_csMain from building the source to StopStream().
const uint32_t kSrcSound = 0x6A01, kSrcMedia = 0x6A02, kSrcPlaying = 0x6A03;

struct SHeardMarker {
    uint32_t id;
    uint32_t position;
};
// Global because markerCallback is a plain function with no fixture to write to. SetUp() empties
// it, so markers from one test do not count in the next.
HostVector<SHeardMarker> gHeardMarkers;

void markerCallback(uint32_t type, void* data)
{
    // The type has to be checked first: the cast below is valid for marker callbacks alone.
    if (type != SndCallback_Marker)
        return;
    const SndMarkerCallbackInfo* info = static_cast<const SndMarkerCallbackInfo*>(data);
    gHeardMarkers.push_back({info->uIdentifier, info->uPosition});
}

HostVector<int16_t> mediaSamples(uint32_t frames, uint16_t channels = 1)
{
    HostVector<int16_t> samples(size_t(frames) * channels);
    // A ramp in steps of 37 that wraps at 4000, well inside 16 bits: entry 108 is 3996 and entry
    // 109 is 33. With two channels, neighbouring entries belong to different channels.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i * 37) % 4000);
    return samples;
}

class SndSrcBankTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        gHeardMarkers.clear();
    }
    void TearDown() override
    {
        // The instances go first, under the engine's lock, before the base fixture takes down what
        // they were made from.
        OSLockMutex(&g_csMain);
        sndDestroyPBIs(mMade);
        OSUnlockMutex(&g_csMain);
        SndNodeFixture::TearDown();
    }
    // An instance (loop count `loops`, marker callbacks on) of a sound
    // playing these media bytes; null when the bank did not load.
    CSndPBI* instance(const HostBytes& media, int16_t loops)
    {
        // A new number for each call gives every instance its own bank, sound, media and playing
        // ID, so a case cannot pick up the media of an earlier one. The first call uses bank 0xC01
        // and sound 0x6A02.
        ++mBank;
        SBankSource source;
        source.sourceID = kSrcMedia + mBank;
        SBankLoop loop;
        loop.count = loops;
        CHircBuilder items;
        items.sound(kSrcSound + mBank, source, SBankNode(), loop);
        if (load(CBankBuilder(0xC00 + mBank).media({{kSrcMedia + mBank, media}}).hirc(items).bytes()) != SND_Success)
            return nullptr;
        OSLockMutex(&g_csMain);
        const SndPlayingID playing = kSrcPlaying + mBank;
        // The playing ID is registered before the instance is made under it, and with marker
        // callbacks asked for; they are what fills gHeardMarkers.
        SND::SoundEngine::g_pPlayingMgr->AddPlayingID(playing, 0, nullptr, markerCallback, nullptr, SndCallback_Marker,
                                                      1);
        CSndPBI* pbi = sndMakeSourcePBI(node<CSndSound>(kSrcSound + mBank), playing);
        EXPECT_NE(pbi, nullptr);
        if (pbi)
            mMade.push_back(pbi);
        OSUnlockMutex(&g_csMain);
        return pbi;
    }
    // Keeps time without a voice, 96 output samples a tick, until the
    // source reports its end (at most `ticks`); the ticks taken.
    static uint32_t skipToEnd(CSndSrcBankBase& source, uint32_t ticks)
    {
        for (uint32_t i = 1; i <= ticks; ++i)
            if (source.TimeSkip(AX_FRAME_SAMPLES) == SND_NoMoreData)
                return i;
        // One more than the limit, so a source that never ended cannot be mistaken for one that
        // ended on the last tick allowed.
        return ticks + 1;
    }

    HostVector<CSndPBI*> mMade;
    uint32_t mBank = 0;
};

SRifxMedia pcm(uint32_t frames, uint16_t channels = 1)
{
    SRifxMedia media;
    media.channels = channels;
    media.samples = mediaSamples(frames, channels);
    return media;
}

TEST_F(SndSrcBankTest, StartChecksTheMediaAndItsLoop)
{
    SRifxMedia threeChannels = pcm(1000);
    HostBytes three = writeRifx(threeChannels);
    three[12 + 8 + 23] = 0x07;  // channel mask: three channels
    // A loop end names the last sample played, so 1000 samples end at 999. An end of 1001 is
    // refused, while 1000 is accepted and pulled back to 999.
    SRifxMedia loopPast = pcm(1000);
    loopPast.loop = true, loopPast.loopStart = 0, loopPast.loopEnd = 1001;
    SRifxMedia loopAtCount = pcm(1000);
    loopAtCount.loop = true, loopAtCount.loopStart = 0, loopAtCount.loopEnd = 1000;
    SRifxMedia shortLoop = pcm(1000);
    shortLoop.loop = true, shortLoop.loopStart = 0, shortLoop.loopEnd = 200;
    SRifxMedia adpcm = pcm(1000);
    adpcm.codec = SRifxMedia::eCodec_ADPCM;
    HostBytes trailing = writeRifx(pcm(1000));
    trailing.push_back(0);
    HostBytes adpcmLong = writeRifx(adpcm);
    adpcmLong[12 + 8 + 24 + 2] = 0x10;  // sample count 0x1003E8: more than its frames hold
    struct SCase {
        const char* name;
        HostBytes media;
        bool isAdpcm;
        int16_t loops;
        SNDRESULT result;
        uint32_t loopEnd;
    };
    // A loop count of 0 is forever. Played once, a sound does not use its loop points, so the loop
    // of 201 samples that fails when looped starts well here and ends at 999. Without loop points,
    // PCM loops over its whole length, but DSP-ADPCM refuses to loop.
    const SCase cases[] = {
        {"PCM without loop points looped twice", writeRifx(pcm(1000)), false, 2, SND_Success, 999},
        {"stereo PCM", writeRifx(pcm(1000, 2)), false, 0, SND_Success, 999},
        {"DSP-ADPCM without loop points looped twice", writeRifx(adpcm), true, 2, SND_Fail, 0},
        {"DSP-ADPCM played once", writeRifx(adpcm), true, 1, SND_Success, 999},
        {"three channels", three, false, 1, SND_InvalidFile, 0},
        {"PCM media in a DSP-ADPCM source", writeRifx(pcm(1000)), true, 1, SND_InvalidFile, 0},
        {"a loop ending past the data", writeRifx(loopPast), false, 0, SND_Fail, 0},
        {"a loop ending one past the last sample", writeRifx(loopAtCount), false, 0, SND_Success, 999},
        {"a loop under 384 samples", writeRifx(shortLoop), false, 0, SND_Fail, 0},
        {"the same loop played once", writeRifx(shortLoop), false, 1, SND_Success, 999},
        {"bytes after the data", trailing, false, 1, SND_Fail, 0},
        {"a sample count its frames cannot hold", adpcmLong, true, 1, SND_InvalidFile, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSndPBI* pbi = instance(c.media, c.loops);
        ASSERT_NE(pbi, nullptr);
        OSLockMutex(&g_csMain);
        CSndSrcBankPCM pcmSource(pbi, nullptr);
        CSndSrcBankADPCM adpcmSource(pbi, nullptr);
        // The two source classes are different types, so one arm is cast to the base for the
        // conditional to give a base reference.
        CSndSrcBankBase& source = c.isAdpcm ? static_cast<CSndSrcBankBase&>(adpcmSource) : pcmSource;
        EXPECT_EQ(source.StartStream(), c.result);
        if (c.result == SND_Success) {
            EXPECT_EQ(source.LoopEnd(), c.loopEnd);
            // Samples are counted per channel: the stereo case holds 2000 values and still gives
            // 1000.
            EXPECT_EQ(source.SampleCount(), 1000u);
            EXPECT_EQ(pbi->SampleRate(), 32000u);
        }
        source.StopStream();
        OSUnlockMutex(&g_csMain);
    }
}

TEST_F(SndSrcBankTest, ASeekIsFoldedIntoTheLoopAndCountsItsPlays)
{
    // A loop of 1600 samples (50 ms) over the whole media, 4 plays.
    SRifxMedia media = pcm(1600);
    media.cues = {{1, 300}, {2, 1200}};
    const HostBytes bytes = writeRifx(media);
    struct SCase {
        const char* name;
        int32_t ms;
        bool snap;
        int16_t loops;
        SNDRESULT result;
        uint32_t position;
        uint16_t loopsLeft;
    };
    // 125 ms is 4000 samples, or two loops of 1600 and 800 more: position 800, with 4 - 2 = 2
    // plays left. Snapping moves 800 to the marker at 1200, 400 away, and not to 300, 500 away.
    // 160 ms is 5120 samples, past the 3200 of two plays, so the start fails and its last two
    // columns are not compared. Forever, 32000 samples are exactly 20 loops: position 0.
    const SCase cases[] = {
        {"2.5 loop lengths into 4 plays", 125, false, 4, SND_Success, 800, 2},
        {"snapped to the nearest marker", 125, true, 4, SND_Success, 1200, 2},
        {"into the last play", 160, false, 2, SND_Fail, 0, 1},
        {"forever", 1000, false, 0, SND_Success, 0, 0},
        {"inside the first play", 10, false, 3, SND_Success, 320, 3},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSndPBI* pbi = instance(bytes, c.loops);
        ASSERT_NE(pbi, nullptr);
        OSLockMutex(&g_csMain);
        // The seek waits on the instance until StartStream() takes it up, which is why it is set
        // first and must no longer be pending after a successful start.
        pbi->SeekTimeAbsolute(c.ms, c.snap);
        CSndSrcBankPCM source(pbi, nullptr);
        EXPECT_EQ(source.StartStream(), c.result);
        if (c.result == SND_Success) {
            EXPECT_EQ(source.Position(), c.position);
            EXPECT_EQ(source.LoopsLeft(), c.loopsLeft);
            EXPECT_FALSE(pbi->IsSeekPending());
        }
        source.StopStream();
        OSUnlockMutex(&g_csMain);
    }
}

TEST_F(SndSrcBankTest, AMarkerOnTheLoopEndIsReportedOnTheLastPassOnly)
{
    // Markers at the start, inside, and on the loop's last sample.
    SRifxMedia media = pcm(960);
    media.cues = {{1, 0}, {2, 500}, {3, 959}};
    CSndPBI* pbi = instance(writeRifx(media), 2);
    ASSERT_NE(pbi, nullptr);
    OSLockMutex(&g_csMain);
    CSndSrcBankPCM source(pbi, nullptr);
    ASSERT_EQ(source.StartStream(), SND_Success);
    // Two plays of 960 samples: 20 ticks of 96.
    EXPECT_EQ(skipToEnd(source, 100), 20u);
    source.StopStream();
    OSUnlockMutex(&g_csMain);
    // The first pass reports 1 and 2, then jumps back from sample 959 without reporting 3. The
    // second pass runs to the end and reports all three.
    const uint32_t expected[] = {1, 2, 1, 2, 3};
    ASSERT_EQ(gHeardMarkers.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(gHeardMarkers[i].id, expected[i]) << i;
}

TEST_F(SndSrcBankTest, DurationsCountTheLoopsAndStopLoopingMakesThisPlayTheLast)
{
    SRifxMedia media = pcm(3200);
    // Both ends belong to the loop: 2399 - 1600 + 1 = 800 samples.
    media.loop = true, media.loopStart = 1600, media.loopEnd = 2399;
    CSndPBI* pbi = instance(writeRifx(media), 3);
    ASSERT_NE(pbi, nullptr);
    OSLockMutex(&g_csMain);
    CSndSrcBankPCM source(pbi, nullptr);
    ASSERT_EQ(source.StartStream(), SND_Success);
    // 3200 + 2 x 800 samples at 32 kHz.
    EXPECT_FLOAT_EQ(source.GetDuration(), 150.0f);
    EXPECT_FLOAT_EQ(source.GetDurationNoLoop(), 100.0f);
    // Called before any time has passed, so the whole media is still to come but neither repeat
    // is. With the repeats, 4800 samples would take 50 ticks.
    EXPECT_EQ(source.StopLooping(), SND_Success);
    EXPECT_EQ(source.LoopsLeft(), 1u);
    // Once the last play: 3200 samples, 34 ticks of 96.
    EXPECT_EQ(skipToEnd(source, 100), 34u);
    source.StopStream();
    OSUnlockMutex(&g_csMain);
}

}  // namespace
