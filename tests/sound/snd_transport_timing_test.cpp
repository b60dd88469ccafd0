// Transport calls landing on every frame around each other and around a
// sound's end: pauses, resumes, stops and seeks, with and without fades, a
// voice taken away by AX, a voice pool of one and an instance limit, on
// mono, stereo and looped in-memory sounds heard through the mixer. Each
// sound must be heard again after a resume, end once (one end-of-event, no
// instance and no voice left) and never be heard after a stop has ramped
// down.
#include "engine/core/heap.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/rifx_writer.h"

#include <cstdlib>
#include <map>

namespace {

using namespace sndtest;

const uint32_t kMasterBus = 0xA301;
const uint32_t kMono = 0xA001, kStereo = 0xA002, kLooped = 0xA003, kVirtualMono = 0xA004, kLimitedKill = 0xA005,
               kLimitedVirtual = 0xA006;
const uint32_t kMonoMedia = 0xA101, kStereoMedia = 0xA102, kShortMedia = 0xA103;
const uint32_t kMediaFrames = 1920;  // 20 audio frames
const uint32_t kShortFrames = 960;   // played three times
const uint32_t kCodecPCM = 0x10001, kCodecADPCM = 0x50001;

HostVector<int16_t> square(uint32_t frames, uint16_t channels)
{
    HostVector<int16_t> s(size_t(frames) * channels);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i / channels / 8) % 2 ? 8000 : -8000;
    return s;
}

HostBytes media(SRifxMedia::ECodec codec, uint16_t channels, uint32_t frames)
{
    SRifxMedia m;
    m.codec = codec;
    m.channels = channels;
    m.samples = square(frames, channels);
    return writeRifx(m);
}

int gEnds = 0;

void onEnd(uint32_t type, void*)
{
    if (type == SndCallback_EndOfEvent)
        ++gEnds;
}

class SndTransportTimingTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        CBankBuilder bank(0xB71);
        bank.media({{kMonoMedia, media(SRifxMedia::eCodec_PCM, 1, kMediaFrames)},
                    {kStereoMedia, media(SRifxMedia::eCodec_ADPCM, 2, kMediaFrames)},
                    {kShortMedia, media(SRifxMedia::eCodec_PCM, 1, kShortFrames)}});
        CHircBuilder items;
        items.bus(kMasterBus);
        SBankNode onMaster;
        onMaster.bus = kMasterBus;
        addMediaSound(items, kMono, kMonoMedia, kCodecPCM, onMaster, 1);
        addMediaSound(items, kStereo, kStereoMedia, kCodecADPCM, onMaster, 1);
        addMediaSound(items, kLooped, kShortMedia, kCodecPCM, onMaster, 3);
        SBankNode virtualNode = onMaster;
        virtualNode.belowThreshold = 2;
        virtualNode.virtualQueue = 1;
        virtualNode.virtualOverride = 1;
        addMediaSound(items, kVirtualMono, kMonoMedia, kCodecPCM, virtualNode, 1);
        // One instance at a time: the oldest is killed, or goes virtual.
        SBankNode limited = onMaster;
        limited.maxInstances = 1;
        limited.maxInstOverride = 1;
        addMediaSound(items, kLimitedKill, kMonoMedia, kCodecPCM, limited, 1);
        limited.overLimitVirtual = 1;
        limited.virtualQueue = 1;
        limited.virtualOverride = 1;
        addMediaSound(items, kLimitedVirtual, kMonoMedia, kCodecPCM, limited, 1);
        bank.hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        uint32_t next = 0xAE00;
        for (uint32_t sound : {kMono, kStereo, kLooped, kVirtualMono, kLimitedKill, kLimitedVirtual}) {
            action(next, 0x4011, sound);
            event(next + 1, {next});
            mPlay[sound] = next + 1;
            next += 2;
            for (int32_t ms : {0, 30}) {
                action(actionBody(next, 0x2010, sound, 0, 0, 0, transportBlock(ms)));
                event(next + 1, {next});
                mPause[sound][ms] = next + 1;
                next += 2;
                action(actionBody(next, 0x3010, sound, 0, 0, 0, transportBlock(ms)));
                event(next + 1, {next});
                mResume[sound][ms] = next + 1;
                next += 2;
            }
        }
        registerObject(100);
    }
    static Body transportBlock(int32_t ms)
    {
        Body b;
        transition(b, ms).u32(0).u32(0).u32(0).u32(0).u32(0);
        return b;
    }
    SndPlayingID play(uint32_t sound)
    {
        gEnds = 0;
        AXControlOutputBuffer();
        const SndPlayingID id =
            SND::SoundEngine::PostEvent(mPlay[sound], 100, SndCallback_EndOfEvent, onEnd, nullptr, nullptr);
        SND::SoundEngine::RenderAudio();
        return id;
    }
    // Samples heard on the left channel from sample `from` on.
    static uint32_t heardFrom(uint32_t from)
    {
        uint32_t count = 0, n = 0;
        const s16* samples = AXControlGetBuffer(&count);
        for (uint32_t i = from; i < count; ++i)
            if (std::abs(samples[2 * i]) > 100)
                ++n;
        return n;
    }
    static uint32_t bufferLength()
    {
        uint32_t count = 0;
        AXControlGetBuffer(&count);
        return count;
    }
    // Runs frames until the playing ID ends (at most `limit`).
    void runOut(SndPlayingID id, uint32_t limit = 400)
    {
        for (uint32_t i = 0; i < limit && SND::SoundEngine::g_pPlayingMgr->IsActive(id); ++i)
            frames(1);
        frames(2);
    }
    // A post whose end is counted, carried out in the next frame.
    SndPlayingID postCounted(uint32_t eventID)
    {
        const SndPlayingID id =
            SND::SoundEngine::PostEvent(eventID, 100, SndCallback_EndOfEvent, onEnd, nullptr, nullptr);
        SND::SoundEngine::RenderAudio();
        return id;
    }
    void post(uint32_t eventID)
    {
        SND::SoundEngine::PostEvent(eventID, 100, 0, nullptr, nullptr, nullptr);
        SND::SoundEngine::RenderAudio();
    }
    std::map<uint32_t, uint32_t> mPlay;
    std::map<uint32_t, std::map<int32_t, uint32_t>> mPause, mResume;
};

struct SoundCase {
    uint32_t sound;
    uint32_t samples;  // samples it plays in all
};

const SoundCase kSounds[] = {{kMono, kMediaFrames}, {kStereo, kMediaFrames}, {kLooped, 3 * kShortFrames},
                             {kVirtualMono, kMediaFrames}};

// Pause (with or without a fade) after `before` frames, resume after
// `paused` more: the sound is heard to its end once, and ends once.
TEST_F(SndTransportTimingTest, APausedAndResumedSoundPlaysItsSamplesOnceAndEndsOnce)
{
    for (const SoundCase& s : kSounds)
        for (int32_t fade : {0, 30})
            for (uint32_t before = 0; before < 34; ++before)
                for (uint32_t paused : {1u, 2u, 3u, 4u, 5u, 8u, 11u, 12u, 13u}) {
                    SCOPED_TRACE(testing::Message() << std::hex << s.sound << std::dec << " fade " << fade
                                                    << " pause after " << before << " for " << paused);
                    const SndPlayingID id = play(s.sound);
                    frames(before);
                    post(mPause[s.sound][fade]);
                    frames(paused);
                    post(mResume[s.sound][fade]);
                    runOut(id);
                    EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
                    EXPECT_EQ(gEnds, 1);
                    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                    // Never more than the sound holds; the fades and a pause
                    // landing on the end may take some of it.
                    EXPECT_LE(heardFrom(0), s.samples + 16);
                    // A resume that comes before the paused voice stopped
                    // is heard from the next volume computation on.
                    EXPECT_GE(heardFrom(0) + 1000, s.samples);
                    AXControlOutputNone();
                }
}


// A stop after a pause (landing on every frame of the pause's fade and of
// the voice's stop), followed by a resume: nothing is heard once the stop
// has ramped down, the resume starts nothing, and the sound ends once.
TEST_F(SndTransportTimingTest, AStopDuringOrAfterAPauseIsNeverUndoneByAResume)
{
    for (const SoundCase& s : kSounds)
        for (int32_t fade : {0, 30})
            for (uint32_t before : {2u, 9u, 15u})
                for (uint32_t after = 0; after < 20; ++after)
                    for (int32_t stopFade : {0, 30}) {
                        SCOPED_TRACE(testing::Message() << std::hex << s.sound << std::dec << " fade " << fade
                                                        << " pause after " << before << " stop " << after
                                                        << " later, fade " << stopFade);
                        const SndPlayingID id = play(s.sound);
                        frames(before);
                        post(mPause[s.sound][fade]);
                        frames(after);
                        SND::SoundEngine::StopPlayingID(id, stopFade, SndCurveInterpolation(4));
                        SND::SoundEngine::RenderAudio();
                        frames(1);
                        post(mResume[s.sound][fade]);
                        // The stop's fade and the voice's ramp down, then silence.
                        frames(30);
                        const uint32_t from = bufferLength();
                        frames(30);
                        EXPECT_EQ(heardFrom(from), 0u);
                        EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
                        EXPECT_EQ(gEnds, 1);
                        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                        AXControlOutputNone();
                        if (HasFailure())
                            return;
                    }
}


// AX takes one voice away (as a higher-priority acquisition does) on every
// frame around a pause and its resume: the sound carries on virtual and
// takes a voice again, is never heard longer than it lasts, and ends once.
TEST_F(SndTransportTimingTest, AVoiceTakenAwayAroundAPauseLeavesASoundThatEndsOnce)
{
    for (const SoundCase& s : kSounds)
        for (int32_t fade : {0, 30})
            for (uint32_t before : {3u, 10u})
                for (uint32_t drop = 0; drop < 18; ++drop)
                    for (uint32_t channel : {0u, 1u}) {
                        SCOPED_TRACE(testing::Message() << std::hex << s.sound << std::dec << " fade " << fade
                                                        << " pause after " << before << " drop at " << drop
                                                        << " voice " << channel);
                        const SndPlayingID id = play(s.sound);
                        for (uint32_t f = 0; f < 30; ++f) {
                            if (f == before)
                                post(mPause[s.sound][fade]);
                            if (f == before + 12)
                                post(mResume[s.sound][fade]);
                            if (f == drop) {
                                uint32_t held = 0;
                                for (uint32_t v = 0; v < AX_MAX_VOICES; ++v) {
                                    AXControlVoiceInfo info;
                                    if (AXControlGetVoiceInfo(v, &info) && info.priority && held++ == channel) {
                                        AXControlDropVoice(v);
                                        break;
                                    }
                                }
                            }
                            frames(1);
                        }
                        runOut(id);
                        EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
                        EXPECT_EQ(gEnds, 1);
                        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                        // Taken up again where its last update left it: what the
                        // other channel's voice played in the frame of the
                        // drop may be heard twice.
                        EXPECT_LE(heardFrom(0), s.samples + AX_FRAME_SAMPLES + 16);
                        AXControlOutputNone();
                    }
}


// Seeks on every frame around a pause and its resume, to the start, the
// middle, the last frame and past the end: the sound ends once, with no
// voice left, and plays no more than what the seeks ask for.
TEST_F(SndTransportTimingTest, ASeekAroundAPauseLeavesASoundThatEndsOnce)
{
    for (const SoundCase& s : kSounds)
        for (int32_t seekMs : {0, 30, 58, 200})
            for (uint32_t at = 0; at < 18; ++at) {
                SCOPED_TRACE(testing::Message() << std::hex << s.sound << std::dec << " seek to " << seekMs
                                                << " at frame " << at);
                const SndPlayingID id = play(s.sound);
                for (uint32_t f = 0; f < 24; ++f) {
                    if (f == 4)
                        post(mPause[s.sound][30]);
                    if (f == 16)
                        post(mResume[s.sound][0]);
                    if (f == at)
                        SND::SoundEngine::SeekOnEvent(mPlay[s.sound], 100, seekMs, false);
                    frames(1);
                }
                runOut(id);
                EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
                EXPECT_EQ(gEnds, 1);
                EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                EXPECT_LE(heardFrom(0), 2 * s.samples);
                AXControlOutputNone();
            }
}


// One AX voice for two sounds: the second waits as a virtual voice while
// the first holds it, paused or not, and takes it once it is free (within
// the frame's budget, or with none left). Both end once, no voice is left
// and neither is heard longer than it lasts.
TEST_F(SndTransportTimingTest, ASoundWaitingForTheVoiceOfAPausedOneEndsOnce)
{
    ASSERT_TRUE(AXControlSetVoicePool(1));
    for (uint32_t dsp : {0u, AX_MAX_DSP_CYCLES})
        for (uint32_t second = 0; second < 8; ++second)
            for (uint32_t pauseAt = 0; pauseAt < 24; pauseAt += 2) {
                SCOPED_TRACE(testing::Message() << "dsp " << dsp << " second at " << second << " pause at "
                                                << pauseAt);
                AXControlForceDspCycles(dsp);
                const SndPlayingID first = play(kMono);
                SndPlayingID next = 0;
                for (uint32_t f = 0; f < 40; ++f) {
                    if (f == second)
                        next = postCounted(mPlay[kLooped]);
                    if (f == pauseAt)
                        post(mPause[kMono][30]);
                    if (f == pauseAt + 12)
                        post(mResume[kMono][30]);
                    frames(1);
                }
                runOut(first);
                runOut(next);
                AXControlForceDspCycles(0);
                EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(first));
                EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(next));
                EXPECT_EQ(gEnds, 2);
                EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                EXPECT_LE(heardFrom(0), kMediaFrames + 3 * kShortFrames + 16);
                AXControlOutputNone();
                if (HasFailure())
                    break;
            }
    AXControlSetVoicePool(AX_MAX_VOICES);
}


// A second instance over the node's limit of one, posted on every frame
// around a pause of the first and its resume: the first is killed or goes
// virtual (and may come back). Both end once and no voice is left.
TEST_F(SndTransportTimingTest, AnInstanceOverTheLimitAroundAPauseLeavesBothToEndOnce)
{
    for (uint32_t sound : {kLimitedKill, kLimitedVirtual})
        for (uint32_t second = 0; second < 26; ++second) {
            SCOPED_TRACE(testing::Message() << std::hex << sound << std::dec << " second at " << second);
            const SndPlayingID first = play(sound);
            SndPlayingID next = 0;
            for (uint32_t f = 0; f < 30; ++f) {
                if (f == second)
                    next = postCounted(mPlay[sound]);
                if (f == 3)
                    post(mPause[sound][30]);
                if (f == 18)
                    post(mResume[sound][30]);
                frames(1);
            }
            runOut(first);
            runOut(next);
            EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(first));
            EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(next));
            EXPECT_EQ(gEnds, 2);
            EXPECT_EQ(AXControlAcquiredVoices(), 0u);
            EXPECT_LE(heardFrom(0), 2 * kMediaFrames + 16);
            AXControlOutputNone();
        }
}


// A stop on every frame of a sound, its first and last included, and a
// second stop a frame later: nothing is heard once the stop has ramped
// down, and the sound ends once.
TEST_F(SndTransportTimingTest, AStopOnAnyFrameEndsTheSoundOnce)
{
    for (const SoundCase& s : kSounds)
        for (int32_t stopFade : {0, 30})
            for (uint32_t at = 0; at < s.samples / AX_FRAME_SAMPLES + 3; ++at) {
                SCOPED_TRACE(testing::Message() << std::hex << s.sound << std::dec << " stop at " << at << " fade "
                                                << stopFade);
                const SndPlayingID id = play(s.sound);
                frames(at);
                SND::SoundEngine::StopPlayingID(id, stopFade, SndCurveInterpolation(4));
                SND::SoundEngine::RenderAudio();
                frames(1);
                SND::SoundEngine::StopPlayingID(id, 0, SndCurveInterpolation(4));
                SND::SoundEngine::RenderAudio();
                frames(20);
                const uint32_t from = bufferLength();
                frames(20);
                EXPECT_EQ(heardFrom(from), 0u);
                EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
                EXPECT_EQ(gEnds, 1);
                EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                AXControlOutputNone();
            }
}

}  // namespace
