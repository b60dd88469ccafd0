// Streamed sources heard through the mixer: the same media streamed and in
// memory sound the same (mono, stereo, PCM, DSP-ADPCM, looped, with a
// prefetched head), starvation delays the audio and the markers alike, a
// sound streamed and one in memory of one event start in one frame, and
// the play position a streamed voice reports; a sound started samples
// ahead of its place, DSP-ADPCM loop points and seeks inside frames, a
// sample-accurate stop (also one taken before the first sample), media
// asked to play faster than a voice reads, and pre-buffering.
#include "engine/core/heap.h"
#include "sdk/os/control.h"
#include "sound/objects/snd_position_repository.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_src_file.h"
#include "sound/objects/snd_urenderer.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/sound/snd_stop_at_pbi.h"
#include "tests/support/bank_builder.h"
#include "tests/support/rifx_writer.h"

#include <cmath>
#include <memory>

namespace {

using namespace sndtest;

const uint32_t kMasterBus = 0x9401;
const uint32_t kCodecPCM = 0x10001, kCodecADPCM = 0x50001;
const uint32_t kObject = 100;

// A tone that differs on each channel and ends on 28 silent samples (two
// DSP-ADPCM frames: the decoder's history is 0 there).
HostVector<int16_t> toneSamples(uint32_t frames, uint16_t channels)
{
    HostVector<int16_t> s(size_t(frames) * channels);
    for (uint32_t i = 0; i + 28 < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] = int16_t(((i / (8 + 4 * c)) % 2 ? 6000 : -6000) + int(i % 50) * 20);
    return s;
}

struct SMediaCase {
    const char* name;
    SRifxMedia::ECodec codec;
    uint16_t channels;
    uint32_t frames;
    int16_t loops;
    bool loop;
    uint32_t loopStart, loopEnd;
    bool prefetch;
};

SRifxMedia makeMedia(const SMediaCase& c)
{
    SRifxMedia m;
    m.codec = c.codec;
    m.channels = c.channels;
    m.samples = toneSamples(c.frames, c.channels);
    m.loop = c.loop;
    m.loopStart = c.loopStart;
    m.loopEnd = c.loopEnd;
    return m;
}

HostBytes streamedBytes(SRifxMedia m)
{
    m.streamed = true;
    return writeRifx(m);
}

class SndSrcFileTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        mDevice.reset(new CSndMemStreamDevice());
        registerObject(kObject);
        gMarkers.clear();
    }
    void TearDown() override
    {
        // The engine's own manager goes down with the engine; the sources'
        // streams still reach this device until then.
        mDevice->uninstall();
        SndEventTest::TearDown();
        EXPECT_EQ(mDevice->live, 0) << "every stream destroyed";
        mDevice.reset();
        for (void* block : mBlocks)
            ourFree2(block);
    }
    void loadBank(CBankBuilder& bank)
    {
        const HostBytes bytes = bank.bytes();
        void* block = ourMemAlign2(32, int((bytes.size() + 31) & ~size_t(31)));
        memcpy(block, bytes.data(), bytes.size());
        mBlocks.push_back(block);
        uint32_t id = 0;
        ASSERT_EQ(SND::SoundEngine::LoadBank(block, uint32_t(bytes.size()), id), SND_Success);
    }
    // A play event of the sounds; its ID.
    uint32_t playEvent(uint32_t sound, uint32_t second = 0)
    {
        const uint32_t first = mNextID++;
        action(first, 0x4011, sound);
        if (second)
            action(mNextID++, 0x4011, second);
        const uint32_t id = mNextID++;
        if (second)
            event(id, {first, first + 1});
        else
            event(id, {first});
        return id;
    }
    // A bank of one streamed sound (file fileID holding the media) on the
    // master bus; loads it and gives the device the file.
    void loadStreamed(uint32_t bankID, uint32_t soundID, uint32_t fileID, const SRifxMedia& media)
    {
        CBankBuilder bank(bankID);
        CHircBuilder items;
        items.bus(kMasterBus);
        addSound(items, soundID, kCodecPCM, 1, soundID + 1, fileID, 0, 1);
        bank.hirc(items);
        loadBank(bank);
        mDevice->addFile(fileID, streamedBytes(media));
    }
    static void addSound(CHircBuilder& items, uint32_t id, uint32_t codec, uint32_t streamType, uint32_t sourceID,
                         uint32_t fileID, uint32_t headSize, int16_t loops)
    {
        SBankSource source;
        source.pluginID = codec;
        source.streamType = streamType;
        source.sourceID = sourceID;
        source.fileID = fileID;
        source.mediaSize = headSize;
        SBankNode node;
        node.bus = kMasterBus;
        SBankLoop loop;
        loop.count = loops;
        items.sound(id, source, node, loop);
    }
    // The mixed output of frameCount frames after posting the event.
    HostVector<int16_t> render(uint32_t eventID, uint32_t frameCount, uint32_t flags = 0)
    {
        AXControlOutputBuffer();
        post(eventID, kObject, flags, flags ? onMarker : nullptr);
        frames(frameCount);
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        HostVector<int16_t> out(samples, samples + 2 * count);
        AXControlOutputNone();
        return out;
    }
    static size_t firstLoud(const HostVector<int16_t>& mix)
    {
        for (size_t i = 0; i < mix.size(); i += 2)
            if (std::abs(mix[i]) > 1000)
                return i / 2;
        return SIZE_MAX;
    }
    struct SMarkerHeard {
        uint32_t id;
        u64 frame;
    };
    static void onMarker(uint32_t type, void* data)
    {
        if (type == SndCallback_Marker)
            gMarkers.push_back({static_cast<const SndMarkerCallbackInfo*>(data)->uIdentifier, AXControlGetFrameCount()});
    }
    static HostVector<SMarkerHeard> gMarkers;

    std::unique_ptr<CSndMemStreamDevice> mDevice;
    HostVector<void*> mBlocks;
    uint32_t mNextID = 0x9E00;
};

HostVector<SndSrcFileTest::SMarkerHeard> SndSrcFileTest::gMarkers;

TEST_F(SndSrcFileTest, AStreamedRenderEqualsTheInMemoryOneOfTheSameMedia)
{
    const SMediaCase cases[] = {
        {"mono PCM", SRifxMedia::eCodec_PCM, 1, 12000, 1, false, 0, 0, false},
        {"stereo PCM", SRifxMedia::eCodec_PCM, 2, 12000, 1, false, 0, 0, false},
        {"mono DSP-ADPCM", SRifxMedia::eCodec_ADPCM, 1, 12012, 1, false, 0, 0, false},
        {"stereo DSP-ADPCM", SRifxMedia::eCodec_ADPCM, 2, 12012, 1, false, 0, 0, false},
        {"mono PCM looped three times", SRifxMedia::eCodec_PCM, 1, 12000, 3, true, 2000, 7999, false},
        {"stereo PCM looped three times", SRifxMedia::eCodec_PCM, 2, 12000, 3, true, 2000, 7999, false},
        {"stereo DSP-ADPCM looped twice", SRifxMedia::eCodec_ADPCM, 2, 6006, 2, true, 0, 6005, false},
        {"mono PCM with a prefetched head", SRifxMedia::eCodec_PCM, 1, 12000, 1, false, 0, 0, true},
        {"stereo PCM looped, prefetched", SRifxMedia::eCodec_PCM, 2, 12000, 2, true, 2000, 7999, true},
    };
    uint32_t n = 0;
    for (const SMediaCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const SRifxMedia media = makeMedia(c);
        const HostBytes file = streamedBytes(media);
        const uint32_t memoryMedia = 0x9100 + n, headMedia = 0x9180 + n, fileID = 500 + n;
        const uint32_t inMemory = 0x9000 + 2 * n, streamed = 0x9001 + 2 * n;
        const uint32_t headSize = 8192;
        CBankBuilder bank(0xB80 + n);
        HostVector<SBankMedia> mediaList = {{memoryMedia, writeRifx(media)}};
        if (c.prefetch)
            mediaList.push_back({headMedia, HostBytes(file.begin(), file.begin() + headSize)});
        bank.media(mediaList);
        CHircBuilder items;
        if (n == 1)
            items.bus(kMasterBus);
        const uint32_t codec = c.codec == SRifxMedia::eCodec_PCM ? kCodecPCM : kCodecADPCM;
        addSound(items, inMemory, codec, 0, memoryMedia, 0, 0, c.loops);
        addSound(items, streamed, codec, c.prefetch ? 2 : 1, c.prefetch ? headMedia : 0x9200 + n, fileID,
                 c.prefetch ? headSize : 0, c.loops);
        bank.hirc(items);
        loadBank(bank);
        mDevice->addFile(fileID, file);
        const uint32_t playMemory = playEvent(inMemory), playStreamed = playEvent(streamed);

        const uint32_t ticks = 24000 / 96 + 40;
        const HostVector<int16_t> expected = render(playMemory, ticks);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u) << "the in-memory sound ended";
        const int buffersBefore = mDevice->buffers;
        const HostVector<int16_t> heard = render(playStreamed, ticks);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u) << "the streamed sound ended";
        EXPECT_GT(mDevice->buffers - buffersBefore, 0) << "read from the stream";
        ASSERT_EQ(heard.size(), expected.size());
        ASSERT_NE(firstLoud(expected), SIZE_MAX);
        size_t differ = 0, first = SIZE_MAX;
        for (size_t i = 0; i < heard.size(); ++i)
            if (heard[i] != expected[i]) {
                ++differ;
                first = first == SIZE_MAX ? i / 2 : first;
            }
        EXPECT_EQ(differ, 0u) << "first differing output sample " << first;
    }
}

// Media of silence with a tone from a marked frame on, streamed; the
// device starves for `starve` requests from the fifth frame on. The first
// loud output sample and the frame of the marker's report.
struct SStarveRun {
    size_t onset;
    u64 markerFrame;
    uint32_t starved;
};

TEST_F(SndSrcFileTest, StarvationOnTheDeviceDelaysTheAudioAndTheMarkersAlike)
{
    const uint32_t kToneAt = 9000, kFrames = 16000;
    SRifxMedia media;
    media.channels = 2;
    media.samples.assign(size_t(kFrames) * 2, 0);
    for (uint32_t i = kToneAt; i < kFrames; ++i)
        media.samples[2 * i] = media.samples[2 * i + 1] = (i / 8) % 2 ? 7000 : -7000;
    media.cues = {{7, kToneAt}};
    loadStreamed(0xB90, 0x9301, 601, media);
    const uint32_t play = playEvent(0x9301);

    auto run = [&](int starve) {
        gMarkers.clear();
        AXControlOutputBuffer();
        const u64 start = AXControlGetFrameCount();
        post(play, kObject, SndCallback_Marker, onMarker);
        frames(4);
        mDevice->starve = starve;
        frames(220);
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        HostVector<int16_t> mix(samples, samples + 2 * count);
        AXControlOutputNone();
        EXPECT_EQ(mDevice->starve, 0) << "every starved request was made";
        EXPECT_EQ(gMarkers.size(), 1u);
        return SStarveRun{firstLoud(mix), gMarkers.empty() ? 0 : gMarkers[0].frame - start, 0};
    };
    const SStarveRun fed = run(0);
    const SStarveRun starved = run(3);
    ASSERT_NE(fed.onset, SIZE_MAX);
    ASSERT_NE(starved.onset, SIZE_MAX);
    const int64_t audioDelay = int64_t(starved.onset) - int64_t(fed.onset);
    const int64_t markerDelay = (int64_t(starved.markerFrame) - int64_t(fed.markerFrame)) * AX_FRAME_SAMPLES;
    // Three starved requests: each leaves the rest of a half of the ring
    // silent.
    EXPECT_GE(audioDelay, int64_t(CSndSrcFileBase::kHalfFrames));
    EXPECT_NEAR(double(markerDelay), double(audioDelay), double(AX_FRAME_SAMPLES));
}

TEST_F(SndSrcFileTest, SoundsStreamedAndInMemoryOfOneEventStartInOneFrame)
{
    SRifxMedia media = makeMedia({"", SRifxMedia::eCodec_PCM, 2, 8000, 1, false, 0, 0, false});
    CBankBuilder bank(0xBA0);
    bank.media({{0x9502, writeRifx(media)}});
    CHircBuilder items;
    items.bus(kMasterBus);
    addSound(items, 0x9501, kCodecPCM, 0, 0x9502, 0, 0, 1);
    addSound(items, 0x9503, kCodecPCM, 1, 0x9504, 602, 0, 1);
    bank.hirc(items);
    loadBank(bank);
    mDevice->addFile(602, streamedBytes(media));
    const uint32_t both = playEvent(0x9501, 0x9503);
    // The stream's first buffer comes late: the whole event waits for it.
    for (int late : {0, 5}) {
        SCOPED_TRACE(late);
        mDevice->starve = late;
        SND::SoundEngine::PostEvent(both, kObject, 0, nullptr, nullptr, nullptr);
        SND::SoundEngine::RenderAudio();
        int startedAt = -1;
        for (int tick = 0; tick < 20 && startedAt < 0; ++tick) {
            frames(1);
            const u32 running = AXControlRunningVoices();
            if (running) {
                EXPECT_EQ(running, 4u) << "both stereo sounds in the same frame";
                startedAt = tick;
            }
        }
        // A frame asks for the first buffer twice at most.
        EXPECT_GE(startedAt, late / 2) << "not before the stream's data";
        EXPECT_LE(startedAt, late + 1);
        frames(120);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    }
}

TEST_F(SndSrcFileTest, AStreamedVoiceReportsItsPositionUntilItsPlayingIdEnds)
{
    loadStreamed(0xBB0, 0x9601, 603, makeMedia({"", SRifxMedia::eCodec_PCM, 1, 32000, 1, false, 0, 0, false}));
    const uint32_t play = playEvent(0x9601);
    const SndPlayingID id = post(play, kObject, SndCallback_EnableGetSourcePlayPosition);
    frames(99);
    // 100 frames of 96 samples at 32 kHz: 300 ms.
    int32_t ms = -1;
    EXPECT_EQ(SND::SoundEngine::GetSourcePlayPosition(id, &ms, false), SND_Success);
    EXPECT_NEAR(ms, 300, 3);
    EXPECT_EQ(CSndPositionRepository::GetEntryCount(), 1u);
    frames(300);
    EXPECT_EQ(SND::SoundEngine::GetSourcePlayPosition(id, &ms, false), SND_Fail) << "the ID has ended";
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(CSndPositionRepository::GetEntryCount(), 0u);
}

}  // namespace

namespace {

TEST_F(SndSrcFileTest, AFileCutShortEndsTheSoundWhereItsDataEnd)
{
    SRifxMedia media = makeMedia({"", SRifxMedia::eCodec_PCM, 2, 16000, 1, false, 0, 0, false});
    media.cues = {{1, 1000}, {2, 15000}};
    HostBytes bytes = streamedBytes(media);
    bytes.resize(bytes.size() / 2);  // about 7,900 of the 16,000 frames
    CBankBuilder bank(0xBC0);
    CHircBuilder items;
    items.bus(kMasterBus);
    addSound(items, 0x9701, kCodecPCM, 1, 0x9702, 604, 0, 1);
    bank.hirc(items);
    loadBank(bank);
    mDevice->addFile(604, bytes);
    const uint32_t play = playEvent(0x9701);
    gMarkers.clear();
    const HostVector<int16_t> mix = render(play, 200, SndCallback_Marker);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u) << "the sound ended";
    size_t last = 0;
    for (size_t i = 0; i < mix.size(); i += 2)
        if (mix[i])
            last = i / 2;
    EXPECT_NEAR(double(last), 7900.0, 200.0) << "heard up to where the file ends";
    ASSERT_GE(gMarkers.size(), 1u);
    EXPECT_EQ(gMarkers[0].id, 1u);
    for (const SMarkerHeard& m : gMarkers)
        EXPECT_NE(m.id, 2u) << "the marker past the cut is in no data heard";
}

}  // namespace

// ---- starting ahead, sample positions inside DSP-ADPCM frames, stops and pre-buffering --------

namespace {

class SndSrcFileTimingTest : public SndSrcFileTest {
protected:
    // The media of the case, loud everywhere but its last frame, so that
    // the last loud sample heard is the last one played.
    static SRifxMedia makeLoudMedia(const SMediaCase& m)
    {
        SRifxMedia rifx = makeMedia(m);
        for (size_t i = 0; i + 28 * m.channels < rifx.samples.size(); ++i)
            rifx.samples[i] = int16_t((i / (4 * m.channels)) % 2 ? 9000 : -9000);
        return rifx;
    }
    // A bank of the media twice: in memory (sound `inMemory`) and streamed
    // from file fileID (sound inMemory + 1), with the file's first headSize
    // bytes prefetched in the bank when headSize is not 0.
    void loadBoth(uint32_t bankID, uint32_t inMemory, uint32_t fileID, const SRifxMedia& media, int16_t loops = 1,
                  uint32_t headSize = 0)
    {
        const uint32_t codec = media.codec == SRifxMedia::eCodec_PCM ? kCodecPCM : kCodecADPCM;
        const HostBytes file = streamedBytes(media);
        CBankBuilder bank(bankID);
        HostVector<SBankMedia> mediaList = {{inMemory + 0x100, writeRifx(media)}};
        if (headSize)
            mediaList.push_back({inMemory + 0x101, HostBytes(file.begin(), file.begin() + headSize)});
        bank.media(mediaList);
        CHircBuilder items;
        if (!mBusLoaded)
            items.bus(kMasterBus);
        mBusLoaded = true;
        addSound(items, inMemory, codec, 0, inMemory + 0x100, 0, 0, loops);
        addSound(items, inMemory + 1, codec, headSize ? 2 : 1, inMemory + 0x101, fileID, headSize, loops);
        bank.hirc(items);
        loadBank(bank);
        mDevice->addFile(fileID, file);
    }
    // The mix of ticks frames after the sound is played with a frame offset
    // (samples into the frame at which it is to start, any number of
    // frames ahead), through the instigator when one is given.
    HostVector<int16_t> renderNode(uint32_t sound, uint32_t frameOffset, uint32_t ticks,
                                   CStopAtMaker* maker = nullptr, uint32_t stopTick = 0, float stop = -1.0f)
    {
        AXControlOutputBuffer();
        if (maker)
            playWith(maker, sound, frameOffset);
        else
            EXPECT_EQ(sndPlayNode(sound, frameOffset), SND_Success);
        SND::SoundEngine::RenderAudio();
        for (uint32_t t = 0; t < ticks; ++t) {
            if (maker && t == stopTick && stop >= 0.0f) {
                OSLockMutex(&g_csMain);
                EXPECT_NE(maker->made, nullptr);
                if (maker->made)
                    maker->made->m_fStop = stop;
                OSUnlockMutex(&g_csMain);
            }
            frames(1);
        }
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        HostVector<int16_t> out(samples, samples + 2 * count);
        AXControlOutputNone();
        return out;
    }
    // Plays the sound (playing ID 1) with an instance the maker makes.
    static void playWith(CStopAtMaker* maker, uint32_t sound, uint32_t frameOffset)
    {
        OSLockMutex(&g_csMain);
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(sound);
        EXPECT_NE(node, nullptr);
        if (node) {
            SndPBIParams params = {nullptr, 1, frameOffset, 0, 0};
            params.instigator = maker;
            CSndSound* s = static_cast<CSndSound*>(node);
            EXPECT_EQ(CSndURenderer::Play(s, &s->Source(), params), SND_Success);
            node->Release();
        }
        OSUnlockMutex(&g_csMain);
    }
    static size_t differences(const HostVector<int16_t>& a, const HostVector<int16_t>& b, size_t& first)
    {
        size_t n = 0;
        first = SIZE_MAX;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) {
                ++n;
                first = first == SIZE_MAX ? i / 2 : first;
            }
        return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }
    static size_t lastLoud(const HostVector<int16_t>& mix)
    {
        size_t last = SIZE_MAX;
        for (size_t i = 0; i < mix.size(); i += 2)
            if (std::abs(mix[i]) > 1000)
                last = i / 2;
        return last;
    }
    bool mBusLoaded = false;
};

// The music starts streamed clips ahead of their place: the stream reads
// during the wait, and the first sample sounds exactly where the same
// media in memory, started with the same offset, sounds.
TEST_F(SndSrcFileTimingTest, AStreamedSoundStartedAheadOfItsPlaceSoundsOnItsSample)
{
    const SMediaCase media[] = {
        {"mono PCM", SRifxMedia::eCodec_PCM, 1, 12000, 1, false, 0, 0, false},
        {"stereo DSP-ADPCM", SRifxMedia::eCodec_ADPCM, 2, 12012, 1, false, 0, 0, false},
    };
    uint32_t n = 0;
    for (const SMediaCase& m : media) {
        const uint32_t sound = 0x9C00 + 4 * n;
        loadBoth(0xBD0 + n, sound, 620 + n, makeMedia(m));
        ++n;
        for (uint32_t offset : {0u, 50u, 4000u, 4033u}) {
            SCOPED_TRACE(testing::Message() << m.name << ", " << offset << " samples ahead");
            const HostVector<int16_t> expected = renderNode(sound, offset, 200);
            const HostVector<int16_t> heard = renderNode(sound + 1, offset, 200);
            size_t first = 0;
            EXPECT_EQ(differences(heard, expected, first), 0u) << "first differing output sample " << first;
            const size_t onset = firstLoud(heard);
            ASSERT_NE(onset, SIZE_MAX);
            EXPECT_GE(onset, offset);
            EXPECT_LT(onset, offset + 2 * AX_FRAME_SAMPLES);
            EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        }
    }
}

// Loop points inside DSP-ADPCM frames: the stream jumps back to the loop
// start's frame, and the decoder takes the loop's state there, so the
// streamed loop sounds as the voice looping the media in memory does.
TEST_F(SndSrcFileTimingTest, DspAdpcmLoopPointsInsideFramesSoundAsInMemory)
{
    const SMediaCase cases[] = {
        {"mono, loop [2005, 7998]", SRifxMedia::eCodec_ADPCM, 1, 12012, 3, true, 2005, 7998, false},
        {"stereo, loop [1003, 5000]", SRifxMedia::eCodec_ADPCM, 2, 12012, 3, true, 1003, 5000, false},
        {"stereo, loop [14, 6010] to the last play's end", SRifxMedia::eCodec_ADPCM, 2, 8008, 2, true, 14, 6010,
         false},
    };
    uint32_t n = 0;
    for (const SMediaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t sound = 0x9C40 + 4 * n;
        loadBoth(0xBE0 + n, sound, 640 + n, makeMedia(c), c.loops);
        ++n;
        const HostVector<int16_t> expected = renderNode(sound, 0, 400);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        const HostVector<int16_t> heard = renderNode(sound + 1, 0, 400);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        size_t first = 0;
        EXPECT_EQ(differences(heard, expected, first), 0u) << "first differing output sample " << first;
    }
}

// A seek to a sample inside a DSP-ADPCM frame starts on that sample: the
// frame is decoded from its start (its history is then exact after
// silence) and the samples before the one asked for are dropped.
TEST_F(SndSrcFileTimingTest, ADspAdpcmSeekInsideAFrameStartsOnItsSample)
{
    // 100 ms is sample 3200, the 9th sample of frame 228; the tone starts
    // at that frame's start, after silence.
    const uint32_t kSeek = 3200, kToneAt = 3192;
    SRifxMedia media;
    media.codec = SRifxMedia::eCodec_ADPCM;
    media.samples.assign(9800, 0);
    for (uint32_t i = kToneAt; i + 28 < media.samples.size(); ++i)
        media.samples[i] = int16_t((i / 11) % 2 ? 7000 : -7000) + int16_t(i % 37 * 40);
    loadBoth(0xBF0, 0x9C80, 660, media);
    const uint32_t play = playEvent(0x9C81);
    const HostVector<int16_t> whole = render(play, 120);
    AXControlOutputBuffer();
    post(play, kObject);
    frames(3);
    SND::SoundEngine::SeekOnEvent(play, kObject, 100, false);
    SND::SoundEngine::RenderAudio();
    frames(57);
    uint32_t count = 0;
    const s16* samples = AXControlGetBuffer(&count);
    const HostVector<int16_t> sought(samples, samples + 2 * count);
    AXControlOutputNone();
    frames(60);
    ASSERT_EQ(AXControlAcquiredVoices(), 0u);
    // The whole play's voice started at (onset - kToneAt); the sought one
    // started again on the frame where its tone sounds (it was silent
    // before). From there it is the whole play from sample kSeek on.
    const size_t onset = firstLoud(whole), soughtOnset = firstLoud(sought);
    ASSERT_NE(onset, SIZE_MAX);
    ASSERT_NE(soughtOnset, SIZE_MAX);
    const size_t restart = soughtOnset / AX_FRAME_SAMPLES * AX_FRAME_SAMPLES;
    const size_t shift = onset - kToneAt + kSeek - restart;
    size_t same = 0, compared = 0;
    for (size_t i = restart + AX_FRAME_SAMPLES; i < restart + 2400 && 2 * (i + shift) < whole.size(); ++i) {
        ++compared;
        same += sought[2 * i] == whole[2 * (i + shift)];
    }
    EXPECT_GT(compared, 2000u);
    const bool matched = same == compared;
    EXPECT_TRUE(matched) << "the sought play is the whole one from sample " << kSeek;
}

// A sample-accurate stop (a music clip's end) stops a streamed voice on the
// same sample as the media in memory, whether the stop lies in the ring
// already or beyond it.
TEST_F(SndSrcFileTimingTest, AStopOffsetStopsTheStreamedVoiceOnItsSample)
{
    const SMediaCase media[] = {
        {"stereo PCM", SRifxMedia::eCodec_PCM, 2, 20000, 1, false, 0, 0, false},
        {"mono DSP-ADPCM", SRifxMedia::eCodec_ADPCM, 1, 20006, 1, false, 0, 0, false},
    };
    uint32_t n = 0;
    for (const SMediaCase& m : media) {
        const uint32_t sound = 0x9CC0 + 4 * n;
        loadBoth(0xC00 + n, sound, 680 + n, makeLoudMedia(m));
        ++n;
        for (float stop : {0.0f, 1.0f, 500.0f, 2500.0f}) {
            SCOPED_TRACE(testing::Message() << m.name << ", stop " << stop);
            CStopAtMaker memoryMaker, streamMaker;
            const HostVector<int16_t> expected = renderNode(sound, 0, 150, &memoryMaker, 40, stop);
            const HostVector<int16_t> heard = renderNode(sound + 1, 0, 150, &streamMaker, 40, stop);
            EXPECT_EQ(AXControlAcquiredVoices(), 0u) << "the stopped instance ended";
            size_t first = 0;
            EXPECT_EQ(differences(heard, expected, first), 0u) << "first differing output sample " << first;
            const size_t last = lastLoud(heard);
            const size_t start = firstLoud(heard);
            ASSERT_NE(last, SIZE_MAX);
            // Taken in tick 40, when the voice has played 40 frames: it
            // plays `stop` samples of the frame about to be mixed and on,
            // and none of it for a stop at its start. Within the two samples
            // the voice has read past its place, it stops at once.
            const size_t played = stop > 2 ? size_t(stop) : 0;
            EXPECT_EQ(last - start + 1, 40 * AX_FRAME_SAMPLES + played);
        }
    }
}

// A clip started ahead of its place with its stop already given, or given
// in the frame it starts in: the voice still plays the silence before its
// first sample when it takes the stop. In memory as streamed, it plays
// the stop's samples less that silence; a stop within the silence plays
// nothing.
TEST_F(SndSrcFileTimingTest, AStopOffsetTakenBeforeTheFirstSampleCountsTheSilenceBeforeIt)
{
    const SMediaCase media[] = {
        {"stereo PCM", SRifxMedia::eCodec_PCM, 2, 20000, 1, false, 0, 0, false},
        {"mono DSP-ADPCM", SRifxMedia::eCodec_ADPCM, 1, 20006, 1, false, 0, 0, false},
    };
    // 52 frames and 8 samples ahead: the voice starts in tick 52, with 8
    // samples of silence.
    const uint32_t kAhead = 5000, kStartTick = kAhead / AX_FRAME_SAMPLES, kLead = kAhead % AX_FRAME_SAMPLES;
    uint32_t n = 0;
    for (const SMediaCase& m : media) {
        const uint32_t sound = 0x9CE0 + 4 * n;
        loadBoth(0xC20 + n, sound, 700 + n, makeLoudMedia(m));
        ++n;
        for (uint32_t tick : {0u, kStartTick}) {
            for (float stop : {0.0f, float(kLead), 150.0f, 500.0f, 2500.0f}) {
                SCOPED_TRACE(testing::Message() << m.name << ", stop " << stop << " given in tick " << tick);
                CStopAtMaker memoryMaker, streamMaker;
                const HostVector<int16_t> expected = renderNode(sound + 1, kAhead, 100, &streamMaker, tick, stop);
                const HostVector<int16_t> heard = renderNode(sound, kAhead, 100, &memoryMaker, tick, stop);
                EXPECT_EQ(AXControlAcquiredVoices(), 0u) << "the stopped instance ended";
                size_t first = 0;
                EXPECT_EQ(differences(heard, expected, first), 0u) << "first differing output sample " << first;
                const size_t start = firstLoud(heard), last = lastLoud(heard);
                if (stop <= float(kLead)) {
                    EXPECT_EQ(last, SIZE_MAX) << "nothing heard";
                } else {
                    ASSERT_NE(last, SIZE_MAX);
                    EXPECT_EQ(start, (kStartTick + 1) * AX_FRAME_SAMPLES + kLead);
                    EXPECT_EQ(last - start + 1, size_t(stop) - kLead);
                }
            }
        }
        // A stop within what the voice reads in the frame it starts in
        // comes too early for it to take as the end of its media: it stops
        // at once, and does not play on.
        SCOPED_TRACE(m.name);
        CStopAtMaker maker;
        const HostVector<int16_t> heard = renderNode(sound, kAhead, 100, &maker, kStartTick, 50.0f);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        EXPECT_EQ(lastLoud(heard), SIZE_MAX);
    }
}

// A voice started from a seek position takes a stop in the frame it starts
// in before AX has mixed it: it has read nothing ahead, and plays the
// stop's samples in full, in memory as streamed.
TEST_F(SndSrcFileTimingTest, AStopTakenInTheFrameASoughtVoiceStartsInPlaysAllItsSamples)
{
    const SMediaCase media[] = {
        {"mono PCM", SRifxMedia::eCodec_PCM, 1, 20000, 1, false, 0, 0, false},
        {"stereo DSP-ADPCM", SRifxMedia::eCodec_ADPCM, 2, 20006, 1, false, 0, 0, false},
    };
    uint32_t n = 0;
    for (const SMediaCase& m : media) {
        const uint32_t sound = 0x9F80 + 4 * n;
        loadBoth(0xC70 + n, sound, 770 + n, makeLoudMedia(m));
        ++n;
        for (uint32_t tick : {0u, 1u}) {
            for (uint32_t streamed = 0; streamed < 2; ++streamed) {
                SCOPED_TRACE(testing::Message() << m.name << (streamed ? ", streamed" : ", in memory") << ", tick "
                                                << tick);
                CStopAtMaker maker;
                AXControlOutputBuffer();
                playWith(&maker, sound + streamed, 0);
                OSLockMutex(&g_csMain);
                maker.made->SeekTimeAbsolute(100, false);
                OSUnlockMutex(&g_csMain);
                SND::SoundEngine::RenderAudio();
                for (uint32_t t = 0; t < 60; ++t) {
                    if (t == tick) {
                        OSLockMutex(&g_csMain);
                        maker.made->m_fStop = 500.0f;
                        OSUnlockMutex(&g_csMain);
                    }
                    frames(1);
                }
                uint32_t count = 0;
                const s16* samples = AXControlGetBuffer(&count);
                const HostVector<int16_t> out(samples, samples + 2 * count);
                AXControlOutputNone();
                EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                ASSERT_NE(lastLoud(out), SIZE_MAX);
                // Started in tick 0: the stop counts from the start of the
                // frame that takes it.
                EXPECT_EQ(lastLoud(out) - firstLoud(out) + 1, tick * AX_FRAME_SAMPLES + 500u);
            }
        }
    }
}

// An AX voice reads at most 8 media samples per output sample: 96 kHz
// media at +2400 cents (12 asked for) play at 8, and their markers, their
// end and a stop offset follow the voice, in memory as streamed; 48 kHz
// media at +2400 cents play at 6.
TEST_F(SndSrcFileTimingTest, MediaAskedToPlayFasterThanAVoiceReadsKeepTheVoicesPace)
{
    struct SCase {
        uint32_t rate;
        uint32_t played;  // media samples per output sample
    };
    const SCase cases[] = {{48000, 6}, {96000, 8}};
    const uint32_t kLoud = 96000, kMarkerAt = 60000;
    for (const SCase& c : cases) {
        const uint32_t sound = 0x9F40 + c.rate / 1000, fileID = 800 + c.rate / 1000;
        SRifxMedia media;
        media.sampleRate = c.rate;
        media.samples = HostVector<int16_t>(kLoud + 4000, 0);
        for (size_t i = 0; i < kLoud; ++i)
            media.samples[i] = int16_t((i / 4) % 2 ? 9000 : -9000);
        media.cues = {{5, kMarkerAt}};
        CBankBuilder bank(0xC80 + c.rate / 1000);
        bank.media({{sound + 0x100, writeRifx(media)}});
        CHircBuilder items;
        if (!mBusLoaded)
            items.bus(kMasterBus);
        mBusLoaded = true;
        for (uint32_t streamed = 0; streamed < 2; ++streamed) {
            SBankSource source;
            source.pluginID = kCodecPCM;
            source.streamType = streamed;
            source.sourceID = sound + 0x100;
            source.fileID = streamed ? fileID : 0;
            SBankNode node;
            node.bus = kMasterBus;
            node.pitch.value = 2400.0f;
            SBankLoop once;
            once.count = 1;
            items.sound(sound + streamed, source, node, once);
        }
        bank.hirc(items);
        loadBank(bank);
        mDevice->addFile(fileID, streamedBytes(media));
        for (uint32_t streamed = 0; streamed < 2; ++streamed) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << (streamed ? "streamed" : "in memory"));
            // Whole, with its marker.
            gMarkers.clear();
            AXControlOutputBuffer();
            const u64 start = AXControlGetFrameCount();
            OSLockMutex(&g_csMain);
            SND::SoundEngine::g_pPlayingMgr->AddPlayingID(1, 0, nullptr, onMarker, nullptr, SndCallback_Marker, 1);
            OSUnlockMutex(&g_csMain);
            CStopAtMaker maker;
            playWith(&maker, sound + streamed, 0);
            SND::SoundEngine::RenderAudio();
            frames(200);
            uint32_t count = 0;
            const s16* samples = AXControlGetBuffer(&count);
            const HostVector<int16_t> whole(samples, samples + 2 * count);
            AXControlOutputNone();
            const size_t first = firstLoud(whole), last = lastLoud(whole);
            ASSERT_NE(last, SIZE_MAX);
            EXPECT_NEAR(double(last - first + 1), double(kLoud / c.played), 2.0);
            ASSERT_EQ(gMarkers.size(), 1u);
            // Reported in the update after the frame that played it.
            const double heardIn = double(first + kMarkerAt / c.played) / AX_FRAME_SAMPLES;
            EXPECT_NEAR(double(gMarkers[0].frame - start), heardIn, 2.0);
            // Stopped 500 output samples into tick 20.
            CStopAtMaker stopMaker;
            const HostVector<int16_t> stopped = renderNode(sound + streamed, 0, 150, &stopMaker, 20, 500.0f);
            ASSERT_NE(lastLoud(stopped), SIZE_MAX);
            EXPECT_EQ(lastLoud(stopped) - firstLoud(stopped) + 1, 20 * AX_FRAME_SAMPLES + 500u);
        }
    }
}

// Pre-buffering: the voice waits, silent and with its position and markers
// still, until the stream holds its nominal buffering; an instance that
// asks for none starts at once.
TEST_F(SndSrcFileTimingTest, PreBufferingHoldsTheVoiceUntilTheStreamHoldsEnough)
{
    SRifxMedia media = makeMedia({"", SRifxMedia::eCodec_PCM, 1, 16000, 1, false, 0, 0, false});
    media.cues = {{5, 3000}};
    loadBoth(0xC10, 0x9D00, 690, media);
    struct SRun {
        size_t onset;
        u64 markerFrame;
    };
    auto run = [&](bool prebuffer, uint32_t fillingTicks) {
        gMarkers.clear();
        CStopAtMaker maker;
        maker.prebuffer = prebuffer;
        mDevice->filling = fillingTicks > 0;
        AXControlOutputBuffer();
        const u64 start = AXControlGetFrameCount();
        OSLockMutex(&g_csMain);
        SND::SoundEngine::g_pPlayingMgr->AddPlayingID(1, 0, nullptr, onMarker, nullptr, SndCallback_Marker, 1);
        OSUnlockMutex(&g_csMain);
        // Played, then held for fillingTicks frames.
        playWith(&maker, 0x9D01, 0);
        SND::SoundEngine::RenderAudio();
        frames(fillingTicks);
        mDevice->filling = false;
        frames(200);
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        HostVector<int16_t> mix(samples, samples + 2 * count);
        AXControlOutputNone();
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        return SRun{firstLoud(mix), gMarkers.empty() ? 0 : gMarkers[0].frame - start};
    };
    // The deterministic mode (every fetch waits for its data) does not wait
    // for the stream to fill: how far the IO thread has read ahead would
    // decide the frame the voice starts in.
    const SRun deterministic = run(true, 10);
    // Pre-buffering is for the program's own time.
    OSControlSetDeterministic(FALSE);
    const SRun ready = run(true, 0);
    const int queries = mDevice->queries;
    const SRun held = run(true, 10);
    EXPECT_GT(mDevice->queries, queries + 5) << "asked the stream each tick while waiting";
    const SRun eager = run(false, 10);
    OSControlSetDeterministic(TRUE);
    EXPECT_EQ(deterministic.onset, ready.onset);
    ASSERT_NE(ready.onset, SIZE_MAX);
    ASSERT_NE(held.onset, SIZE_MAX);
    EXPECT_GE(held.onset, ready.onset + 9 * AX_FRAME_SAMPLES);
    EXPECT_LE(held.onset, ready.onset + 11 * AX_FRAME_SAMPLES);
    EXPECT_EQ(eager.onset, ready.onset) << "no wait for an instance that asks for none";
    ASSERT_NE(ready.markerFrame, 0u);
    EXPECT_EQ(int64_t(held.markerFrame - ready.markerFrame) * AX_FRAME_SAMPLES,
              int64_t(held.onset - ready.onset) / AX_FRAME_SAMPLES * AX_FRAME_SAMPLES)
        << "the marker waits as long as the audio";
}

}  // namespace

namespace {

// Stream buffers come in multiples of 8 bytes: a stereo DSP-ADPCM frame
// pair (16 bytes) may be split between two buffers, and a block size that
// is no multiple of 16 puts the stream's start inside a pair. Each channel
// still decodes its own frames, across buffer joins and loop seams.
TEST_F(SndSrcFileTimingTest, StereoDspAdpcmFramePairsSplitBetweenBuffersSoundAsInMemory)
{
    struct SCase {
        const char* name;
        uint32_t bufferSize, blockSize, headSize;
        SMediaCase media;
    };
    const SCase cases[] = {
        {"buffers of 6280 bytes", 6280, 8, 0, {"", SRifxMedia::eCodec_ADPCM, 2, 12012, 1, false, 0, 0, false}},
        {"buffers of 8200 bytes, looped", 8200, 8, 0,
         {"", SRifxMedia::eCodec_ADPCM, 2, 12012, 3, true, 1003, 5000, false}},
        {"buffers of 6296 bytes, looped to the end", 6296, 8, 0,
         {"", SRifxMedia::eCodec_ADPCM, 2, 8008, 2, true, 14, 8007, false}},
        {"blocks of 24 bytes, looped", 6288, 24, 0,
         {"", SRifxMedia::eCodec_ADPCM, 2, 12012, 3, true, 2019, 7998, false}},
        // After a prefetched head (which holds the header), buffers smaller
        // than a frame pair.
        {"buffers of 8 bytes after a head, looped", 8, 8, 4096,
         {"", SRifxMedia::eCodec_ADPCM, 2, 12012, 3, true, 1003, 5000, false}},
    };
    uint32_t n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t sound = 0x9E40 + 4 * n;
        loadBoth(0xC20 + n, sound, 700 + n, makeMedia(c.media), c.media.loops, c.headSize);
        ++n;
        const HostVector<int16_t> expected = renderNode(sound, 0, 400);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        mDevice->bufferSize = c.bufferSize;
        mDevice->blockSize = c.blockSize;
        const HostVector<int16_t> heard = renderNode(sound + 1, 0, 400);
        mDevice->bufferSize = 8192;
        mDevice->blockSize = 32;
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        ASSERT_NE(firstLoud(expected), SIZE_MAX);
        size_t first = 0;
        EXPECT_EQ(differences(heard, expected, first), 0u) << "first differing output sample " << first;
    }
}

}  // namespace
