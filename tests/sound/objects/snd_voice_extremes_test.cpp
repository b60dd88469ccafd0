// Voices fed values a running game meets now and then: emitters and
// listeners at NaN, infinite, huge or identical positions, listener
// orientations that are no basis, and game parameters driving volume, pitch
// and low-pass past their ends (through curves with repeated and unsorted
// points). Every voice keeps finite volumes within unity, a bad object's
// values never reach another object's voice, and the ordinary level comes
// back once the values are ordinary again.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_vpl_src.h"
#include "sound/objects/snd_vpl_src_cbx.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_queue.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

namespace snd_voice_extremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kMax = std::numeric_limits<float>::max();

const uint32_t kMaster = 0x7E0, kAtt = 0x7E1, kMedia = 0x8E00;
const uint32_t kObjA = 410, kObjB = 411;
const uint32_t k3D = 0x9E1, k2D = 0x9E2;            // sounds
const uint32_t kPlay3D = 0x9E8, kPlay2D = 0x9E9;    // events
const uint32_t kVolParam = 0xAE1, kPitchParam = 0xAE2, kLpfParam = 0xAE3;

class SndVoiceExtremesTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        SBankAttenuation att;
        att.id = kAtt;
        att.slots[0] = 0;
        att.curves = {{0, {{0.0f, 0.0f, 4}, {50.0f, -12.0f, 4}, {100.0f, -96.3f, 4}}}};
        CHircBuilder items;
        items.attenuation(att).bus(kMaster);
        SBankSource source;
        source.sourceID = kMedia;
        SBankLoop forever;
        forever.count = 0;
        SBankNode n3;
        n3.bus = kMaster;
        n3.positioning.overrideParent = 1;
        n3.positioning.is3D = 1;
        n3.positioning.type = 3;
        n3.positioning.dynamic = 1;
        n3.positioning.spatialized = 1;
        n3.positioning.attenuationID = kAtt;
        // The 2D sound's volume, pitch and low-pass follow game parameters
        // through curves a tool may write: a repeated point, points out of
        // order, and an identity over a huge range.
        SBankNode n2;
        n2.bus = kMaster;
        n2.curves = {
            {kVolParam, eSndParam_Volume, 0x10, 0,
             {{0.0f, -96.3f, 4}, {50.0f, -6.0f, 4}, {50.0f, -20.0f, 4}, {100.0f, 0.0f, 4}, {75.0f, -3.0f, 4}}},
            {kPitchParam, eSndParam_Pitch, 0x11, 0, {{-1e9f, -1e9f, 4}, {1e9f, 1e9f, 4}}},
            {kLpfParam, eSndParam_LPF, 0x12, 0, {{0.0f, 0.0f, 4}, {0.0f, 50.0f, 4}, {100.0f, 100.0f, 4}, {50.0f, 80.0f, 4}}},
        };
        SBankAction play3;
        play3.id = 0x9EC;
        play3.target = k3D;
        SBankAction play2;
        play2.id = 0x9ED;
        play2.target = k2D;
        items.sound(k3D, source, n3, forever).action(play3).event(kPlay3D, {play3.id});
        items.sound(k2D, source, n2, forever).action(play2).event(kPlay2D, {play2.id});
        HostVector<int16_t> tone(960, 8000);
        const HostVector<SBankMedia> media = {{kMedia, bankRifxWave(tone)}};
        ASSERT_EQ(load(CBankBuilder(0xBE0).media(media).hirc(items).bytes()), SND_Success);
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kObjA), SND_Success);
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kObjB), SND_Success);
        listener({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        moveTo(kObjA, {10.0f, 0.0f, 0.0f});
        moveTo(kObjB, {-10.0f, 0.0f, 0.0f});
        setParams(100.0f, 0.0f, 0.0f);
        AXControlOutputBuffer();
    }
    void TearDown() override
    {
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    struct SV {
        float x, y, z;
    };
    static void moveTo(uint32_t object, SV p)
    {
        const SndSoundPosition at = {{p.x, p.y, p.z}, {0.0f, 0.0f, 1.0f}};
        ASSERT_EQ(SND::SoundEngine::SetPosition(object, at, uint32_t(-1)), SND_Success);
    }
    static void listener(SV front, SV top, SV p)
    {
        const SndListenerPosition at = {{front.x, front.y, front.z}, {top.x, top.y, top.z}, {p.x, p.y, p.z}};
        ASSERT_EQ(SND::SoundEngine::SetListenerPosition(at, 0), SND_Success);
    }
    static void setParams(float volume, float pitch, float lpf)
    {
        ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kVolParam, volume, kSndInvalidGameObject, 0, eSndCurve_Linear),
                  SND_Success);
        ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kPitchParam, pitch, kSndInvalidGameObject, 0, eSndCurve_Linear),
                  SND_Success);
        ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kLpfParam, lpf, kSndInvalidGameObject, 0, eSndCurve_Linear),
                  SND_Success);
    }
    static void post(uint32_t event, uint32_t object)
    {
        ASSERT_NE(SND::SoundEngine::PostEvent(event, object, 0, nullptr, nullptr, nullptr), 0u);
    }
    static int32_t settle()
    {
        sndRenderFrames(30);
        return axPeakOfLastFrames(4);
    }
    // The stored dry volumes of the audible voice of each game object's
    // instance; NaN for an object without one.
    struct SObjectVolume {
        uint32_t object;
        float loudest;
        bool finite;
        float ratio;
    };
    static HostVector<SObjectVolume> voices()
    {
        HostVector<SObjectVolume> out;
        OSLockMutex(&g_csMain);
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem) {
            SObjectVolume v = {p->GetGameObjectPtr() ? uint32_t(p->GetGameObjectPtr()->id) : 0u, kNaN, true, kNaN};
            CSndVPLSrcCbxNode* node = p->Pipeline();
            CSndVPLSrcNode* src = node ? node->Source(0) : nullptr;
            if (src) {
                v.loudest = 0.0f;
                for (const SndSIMDSpeakerVolumes& c : src->StoredDry().channel)
                    for (float f : c.volumes) {
                        v.finite = v.finite && std::isfinite(f);
                        v.loudest = std::isfinite(f) && f > v.loudest ? f : v.loudest;
                    }
                v.ratio = src->RateRatio();
            }
            out.push_back(v);
        }
        OSUnlockMutex(&g_csMain);
        return out;
    }
    static float loudestOf(uint32_t object)
    {
        for (const SObjectVolume& v : voices())
            if (v.object == object)
                return v.loudest;
        return kNaN;
    }
    static uint32_t queueChunks() { return SND::SoundEngine::g_pAudioMgr->GetChunkCount(); }
    // The pool holds what it held then, give or take the chunks the command
    // queue grew by since (it keeps them, and their records, for later
    // frames).
    static void expectOnlyQueueGrew(uint32_t then, uint32_t chunksThen)
    {
        const uint32_t now = poolUsedSteady(), grown = queueChunks() - chunksThen;
        EXPECT_GE(now, then);
        EXPECT_LE(now - then, grown * (SndSparseChunkRing::kSparseChunkSize + 256u)) << grown << " chunks";
    }
    static void expectSane(const char* what)
    {
        SCOPED_TRACE(what);
        for (const SObjectVolume& v : voices()) {
            EXPECT_TRUE(v.finite) << v.object;
            if (!std::isnan(v.loudest))
                EXPECT_LE(v.loudest, 1.0001f) << v.object;
            if (!std::isnan(v.ratio)) {
                EXPECT_TRUE(std::isfinite(v.ratio)) << v.object;
                EXPECT_GT(v.ratio, 0.0f) << v.object;
            }
        }
    }
};

struct SPositionCase {
    const char* name;
    float x, y, z;
};

TEST_F(SndVoiceExtremesTest, AnEmitterAtAnyPositionStaysFiniteAndLeavesTheOtherObjectAlone)
{
    post(kPlay3D, kObjA);
    post(kPlay3D, kObjB);
    ASSERT_GT(settle(), 0);
    const float aNear = loudestOf(kObjA), bNear = loudestOf(kObjB);
    ASSERT_GT(aNear, 0.0f);
    ASSERT_GT(bNear, 0.0f);
    const SPositionCase cases[] = {
        {"NaN x", kNaN, 0.0f, 0.0f},        {"all NaN", kNaN, kNaN, kNaN},
        {"+inf", kInf, 0.0f, 0.0f},         {"-inf z", 0.0f, 0.0f, -kInf},
        {"inf and -inf", kInf, 0.0f, -kInf}, {"float max", kMax, kMax, kMax},
        {"1e30", 1e30f, 0.0f, -1e30f},      {"denormal", 1e-40f, 0.0f, 1e-40f},
        {"at the listener", 0.0f, 0.0f, 0.0f}, {"above the listener", 0.0f, 5.0f, 0.0f},
    };
    for (const SPositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        moveTo(kObjA, {c.x, c.y, c.z});
        const int32_t peak = settle();
        expectSane(c.name);
        EXPECT_GE(peak, 0);
        // The other object is heard as it was.
        EXPECT_FLOAT_EQ(loudestOf(kObjB), bNear);
        // Back at its place, the object is heard as before.
        moveTo(kObjA, {10.0f, 0.0f, 0.0f});
        settle();
        EXPECT_NEAR(loudestOf(kObjA), aNear, 1e-4f);
    }
}

TEST_F(SndVoiceExtremesTest, AListenerAtAnyPlaceOrOrientationKeepsEveryVoiceFinite)
{
    post(kPlay3D, kObjA);
    post(kPlay3D, kObjB);
    const int32_t near = settle();
    ASSERT_GT(near, 0);
    const float aNear = loudestOf(kObjA);
    struct SListenerCase {
        const char* name;
        SV front, top, position;
    } cases[] = {
        {"NaN position", {0, 0, 1}, {0, 1, 0}, {kNaN, 0, 0}},
        {"infinite position", {0, 0, 1}, {0, 1, 0}, {-kInf, kInf, 0}},
        {"huge position", {0, 0, 1}, {0, 1, 0}, {kMax, 0, -kMax}},
        {"front along top", {0, 1, 0}, {0, 1, 0}, {0, 0, 0}},
        {"zero orientation", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"NaN front", {kNaN, kNaN, kNaN}, {0, 1, 0}, {0, 0, 0}},
        {"NaN top", {0, 0, 1}, {kNaN, 0, 0}, {0, 0, 0}},
        {"infinite front", {kInf, 0, 1}, {0, 1, 0}, {0, 0, 0}},
        {"huge unnormalised", {0, 0, 1e30f}, {0, 1e30f, 0}, {0, 0, 0}},
    };
    for (const SListenerCase& c : cases) {
        SCOPED_TRACE(c.name);
        listener(c.front, c.top, c.position);
        EXPECT_GE(settle(), 0);
        expectSane(c.name);
        listener({0, 0, 1}, {0, 1, 0}, {0, 0, 0});
        EXPECT_NEAR(settle(), near, 2);
        EXPECT_NEAR(loudestOf(kObjA), aNear, 1e-4f);
    }
}

TEST_F(SndVoiceExtremesTest, GameParametersPastTheirEndsKeepVolumePitchAndFilterInRange)
{
    post(kPlay2D, kObjA);
    const int32_t full = settle();
    ASSERT_GT(full, 0);
    const float fullVolume = loudestOf(kObjA);
    const float values[] = {kNaN, kInf, -kInf, kMax, -kMax, 1e30f, -1e30f, 50.0f, -0.0f, 1e-40f};
    for (float v : values) {
        SCOPED_TRACE(v);
        setParams(v, v, v);
        const int32_t peak = settle();
        expectSane("parameters");
        // Never louder than the sound at full volume.
        EXPECT_LE(peak, full + 2);
        EXPECT_LE(loudestOf(kObjA), fullVolume + 1e-4f);
        setParams(100.0f, 0.0f, 0.0f);
        EXPECT_NEAR(settle(), full, 2);
    }
}

TEST_F(SndVoiceExtremesTest, AParameterRampTowardNaNOrInfinityStaysInRange)
{
    post(kPlay2D, kObjA);
    const int32_t full = settle();
    ASSERT_GT(full, 0);
    const float targets[] = {kNaN, kInf, -kInf};
    for (float target : targets) {
        SCOPED_TRACE(target);
        ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kVolParam, target, kSndInvalidGameObject, 200, eSndCurve_Linear),
                  SND_Success);
        ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kPitchParam, target, kSndInvalidGameObject, 200, eSndCurve_Linear),
                  SND_Success);
        for (int i = 0; i < 6; ++i) {
            sndRenderFrames(5);
            expectSane("ramp");
        }
        setParams(100.0f, 0.0f, 0.0f);
        EXPECT_NEAR(settle(), full, 2);
    }
}

// Media of no sample, one sample and a few, played once, a few times and
// for ever (a loop of next to nothing), also at the top pitch: each plays
// without hanging the audio thread, the finite ones end by themselves and
// everything gives its memory back.
TEST_F(SndVoiceExtremesTest, TinyMediaAndTinyLoopsPlayEndAndGiveTheirMemoryBack)
{
    const uint32_t kTinyBank = 0xBE1, kTinyMedia = 0x8E10, kTinySound = 0x9F00, kTinyEvent = 0x9F80;
    const uint32_t lengths[] = {0, 1, 2, 3, 16};
    const int16_t loops[] = {1, 3, 0};  // once, three times, for ever
    CHircBuilder items;
    HostVector<SBankMedia> media;
    uint32_t n = 0;
    for (uint32_t li = 0; li < 5; ++li) {
        media.push_back({kTinyMedia + li, bankRifxWave(HostVector<int16_t>(lengths[li], 8000))});
        for (int16_t loop : loops) {
            SBankSource source;
            source.sourceID = kTinyMedia + li;
            SBankLoop l;
            l.count = loop;
            SBankNode node;
            node.bus = kMaster;
            node.pitch.value = 2400.0f;  // the top: a whole tiny loop per few output samples
            SBankAction play;
            play.id = kTinyEvent + 0x40 + n;
            play.target = kTinySound + n;
            items.sound(kTinySound + n, source, node, l).action(play).event(kTinyEvent + n, {play.id});
            ++n;
        }
    }
    const HostBytes bank = CBankBuilder(kTinyBank).media(media).hirc(items).bytes();
    // The second round of loading, playing and unloading ends with the
    // memory the first ended with.
    uint32_t settled = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(load(bank), SND_Success);
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const int16_t loop = loops[i % 3];
            ASSERT_NE(SND::SoundEngine::PostEvent(kTinyEvent + i, kObjA, 0, nullptr, nullptr, nullptr), 0u);
            sndRenderFrames(40);
            expectSane("tiny");
            // A finite play of a few samples is over long before now.
            if (loop != 0)
                EXPECT_TRUE(voices().empty()) << lengths[i / 3] << " samples";
            ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
            sndRenderFrames(10);
            EXPECT_TRUE(voices().empty());
        }
        ASSERT_EQ(SND::SoundEngine::UnloadBank(kTinyBank, nullptr), SND_Success);
        if (round == 0)
            settled = poolUsedSteady();
        else
            EXPECT_EQ(poolUsedSettled(settled), settled);
    }
}

// Thousands of plays posted in one frame or over a few: with an instance
// limit exactly the limit plays (the newest, the older ones stolen);
// without one the instances the hardware has no voice for wait virtual,
// and those the voice memory has no room for are refused. A stop gives
// every instance's memory back; a second flood takes no more than the
// first (the command queue keeps the chunks it grew to).
TEST_F(SndVoiceExtremesTest, ThousandsOfPlaysKeepTheLimitsAndGiveTheMemoryBack)
{
    const uint32_t kFloodBank = 0xBE2, kLimited = 0x9F40, kFree = 0x9F41;
    const uint32_t kLimitedEvent = 0x9F48, kFreeEvent = 0x9F49;
    CHircBuilder items;
    SBankSource source;
    source.sourceID = kMedia;
    SBankLoop forever;
    forever.count = 0;
    SBankNode limited;
    limited.bus = kMaster;
    limited.maxInstOverride = 1;
    limited.maxInstances = 4;
    SBankNode free;
    free.bus = kMaster;
    free.belowThreshold = eSndBelowThreshold_SetAsVirtualVoice;
    free.virtualOverride = 1;
    SBankAction playLimited, playFree;
    playLimited.id = 0x9F50;
    playLimited.target = kLimited;
    playFree.id = 0x9F51;
    playFree.target = kFree;
    items.sound(kLimited, source, limited, forever).action(playLimited).event(kLimitedEvent, {playLimited.id});
    items.sound(kFree, source, free, forever).action(playFree).event(kFreeEvent, {playFree.id});
    const uint32_t before = poolUsedSteady();
    ASSERT_EQ(load(CBankBuilder(kFloodBank).hirc(items).bytes()), SND_Success);
    struct SFloodCase {
        uint32_t event;
        uint32_t posts;
        uint32_t perFrame;
    } cases[] = {
        {kLimitedEvent, 1000, 1000}, {kLimitedEvent, 3000, 500}, {kFreeEvent, 90, 90}, {kFreeEvent, 400, 400},
        {kFreeEvent, 2000, 250},
    };
    for (const SFloodCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.event << " " << c.posts);
        uint32_t settled = 0, chunks = 0;
        for (int round = 0; round < 2; ++round) {
            for (uint32_t i = 0; i < c.posts; ++i) {
                ASSERT_NE(SND::SoundEngine::PostEvent(c.event, i % 2 ? kObjA : kObjB, 0, nullptr, nullptr, nullptr),
                          0u);
                if ((i + 1) % c.perFrame == 0)
                    sndRenderFrames(1);
            }
            sndRenderFrames(20);
            expectSane("flood");
            const size_t listed = voices().size();
            if (c.event == kLimitedEvent)
                EXPECT_EQ(listed, 4u);
            else if (c.posts <= 96)
                EXPECT_EQ(listed, c.posts);  // a voice each
            else
                EXPECT_LE(listed, c.posts);
            EXPECT_EQ(listed - CSndURenderer::m_uNumVirtualizedSounds, c.event == kLimitedEvent ? 4u : std::min(c.posts, 96u));
            EXPECT_GT(axPeakOfLastFrames(4), 0);
            ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
            sndRenderFrames(20);
            EXPECT_TRUE(voices().empty());
            EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
            if (round == 0) {
                settled = poolUsedSteady();
                chunks = queueChunks();
            } else {
                expectOnlyQueueGrew(settled, chunks);
            }
        }
    }
    ASSERT_EQ(SND::SoundEngine::UnloadBank(kFloodBank, nullptr), SND_Success);
    EXPECT_GE(poolUsedSettled(before), before);
}

// More plays of a limited sound in one frame than the default pool holds
// at once: the plays past the pool's end are refused, the engine carries
// on, and the sound plays again afterwards with its memory given back.
TEST_F(SndVoiceExtremesTest, AFloodPastTheDefaultPoolIsRefusedAndTheSoundPlaysAgain)
{
    post(kPlay2D, kObjA);
    const int32_t one = settle();
    ASSERT_GT(one, 0);
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(20);
    const uint32_t idle = poolUsedSteady();
    for (uint32_t i = 0; i < 4000; ++i)
        ASSERT_NE(SND::SoundEngine::PostEvent(kPlay2D, kObjA, 0, nullptr, nullptr, nullptr), 0u);
    sndRenderFrames(20);
    expectSane("flood");
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(20);
    EXPECT_TRUE(voices().empty());
    // The command queue keeps the chunks the flood made it grow to, and
    // nothing else.
    const uint32_t afterFlood = poolUsedSteady(), chunks = queueChunks();
    post(kPlay2D, kObjA);
    EXPECT_NEAR(settle(), one, 2);
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(20);
    expectOnlyQueueGrew(afterFlood, chunks);
    EXPECT_GE(afterFlood, idle);
}

}  // namespace snd_voice_extremes
