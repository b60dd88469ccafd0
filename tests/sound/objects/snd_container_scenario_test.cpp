// Containers over many frames, heard in the mix: sequences played over
// and over while earlier plays still sound, continuous runs paused,
// stopped and started again, switch values changed while playing, and
// layer crossfades swept across their range.
#include "sound/objects/snd_layer_cntr.h"
#include "sound/objects/snd_switch_cntr.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_registry.h"
#include "tests/sound/objects/snd_ranseq_fixture.h"
#include "tests/sound/snd_engine_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace SND::SoundEngine;

// The left channel of everything mixed so far.
std::vector<int32_t> scnMix()
{
    uint32_t count = 0;
    const s16* samples = AXControlGetBuffer(&count);
    std::vector<int32_t> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = samples[2 * i];
    return out;
}

int64_t scnSum(const std::vector<int32_t>& mix, size_t from = 0, size_t to = SIZE_MAX)
{
    int64_t sum = 0;
    for (size_t i = from; i < mix.size() && i < to; ++i)
        sum += mix[i];
    return sum;
}

uint32_t scnInstances()
{
    uint32_t n = 0;
    OSLockMutex(&g_csMain);
    for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
        ++n;
    OSUnlockMutex(&g_csMain);
    return n;
}

// The sounds of the instances alive now, by letter, oldest first.
std::string scnLetters(uint32_t firstSound)
{
    std::vector<std::pair<uint32_t, char>> found;
    OSLockMutex(&g_csMain);
    for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
        found.push_back({p->PipelineID(), char('A' + (p->GetSoundID() - firstSound))});
    OSUnlockMutex(&g_csMain);
    std::sort(found.begin(), found.end());
    std::string s;
    for (auto& f : found)
        s += f.second;
    return s;
}

// ---- random/sequence containers ---------------------------------------------------------

class SndScnRanSeqTest : public SndRanSeqFixture {
protected:
    // Sounds A, B, C, D of the given lengths at 1000, 2000, 3000 and 4000.
    static SRsSounds levels(size_t samples = 960)
    {
        SRsSounds s;
        for (int i = 0; i < 4; ++i) {
            s.samples[i] = samples;
            s.level[i] = int16_t(1000 * (i + 1));
        }
        return s;
    }
    // What one sample at the level becomes in the mix.
    double gain()
    {
        return mGain;
    }
    void measureGain()
    {
        // One play of A alone, from a silent mix.
        SBankRanSeq c;
        loadContainer(c, "A", levels());
        ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
        AXControlTick(20);
        const std::vector<int32_t> mix = scnMix();
        mGain = double(scnSum(mix)) / (960.0 * 1000.0);
        ASSERT_GT(mGain, 0.0);
        ASSERT_EQ(unload(), SND_Success);
    }
    void stopContainer(int32_t ms = 0)
    {
        OSLockMutex(&g_csMain);
        CSndAudioNode* n = sndGetAudioNodeAndAddRef(kRsCntr);
        n->Stop(nullptr, 0, ms, 4);
        n->Release();
        OSUnlockMutex(&g_csMain);
    }
    void tickUntilIdle(uint32_t max = 200)
    {
        for (uint32_t i = 0; i < max && (scnInstances() || g_pAudioMgr->GetPendingCount()); ++i)
            AXControlTick(1);
    }
    double mGain = 0.0;
};

TEST_F(SndScnRanSeqTest, AStepSequencePlayedOverItsOwnTailPlaysEachChildWholeInTurn)
{
    measureGain();
    // Seven plays 4 frames apart over 10-frame sounds: up to three sound
    // at once, and each play takes the next child of A B C.
    SBankRanSeq c;
    loadContainer(c, "ABC", levels());
    std::string order;
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
        const std::string now = scnLetters(kRsSoundA);
        order += now.back();
        AXControlTick(4);
    }
    EXPECT_EQ(order, "ABCABCA");
    tickUntilIdle();
    EXPECT_EQ(scnInstances(), 0u);
    // Every child heard whole: 960 samples at its level each.
    const double expected = 960.0 * (1000 + 2000 + 3000 + 1000 + 2000 + 3000 + 1000) * gain();
    EXPECT_NEAR(double(scnSum(scnMix())), expected, expected * 0.002);
    EXPECT_EQ(node<CSndRanSeqCntr>(kRsCntr)->StateCount(), 1u);
}

TEST_F(SndScnRanSeqTest, AnEndlessRunStoppedAfterManyChildrenLeavesNothingAndStartsAgainFromTheTop)
{
    SBankRanSeq c;
    c.continuous = 1;
    c.loopCount = 0;
    loadContainer(c, "ABC", levels(480));
    const uint32_t pool = poolUsedSteady();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
        // 5-frame children: about twenty of them in 110 frames.
        std::string order;
        uint32_t last = 0;
        for (int f = 0; f < 110; ++f) {
            OSLockMutex(&g_csMain);
            for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
                if (p->PipelineID() > last) {
                    last = p->PipelineID();
                    order += letterOf(p->GetSoundID());
                }
            OSUnlockMutex(&g_csMain);
            AXControlTick(1);
        }
        ASSERT_GE(order.size(), 15u);
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], "ABC"[i % 3]) << order;
        stopContainer();
        tickUntilIdle();
        EXPECT_EQ(scnInstances(), 0u);
        EXPECT_EQ(g_pAudioMgr->GetPendingCount(), 0u);
        // Silence once stopped: nothing goes on being chosen.
        const size_t before = scnMix().size();
        AXControlTick(20);
        const std::vector<int32_t> mix = scnMix();
        EXPECT_EQ(scnSum(mix, before), 0);
        EXPECT_EQ(scnInstances(), 0u);
    }
    EXPECT_EQ(poolUsedSettled(pool), pool);
}

TEST_F(SndScnRanSeqTest, RunsThatKeepTheirPlaceStartWithTheChildTheLastRunChoseLast)
{
    // Each complete run of A B C ends having chosen C last: the next run
    // of the container starts with C, and the sequence ends there.
    SBankRanSeq c;
    c.continuous = 1;
    c.resetAtEachPlay = 0;
    loadContainer(c, "ABC", levels(480));
    EXPECT_EQ(heardOrder(), "ABC");
    EXPECT_EQ(heardOrder(), "C");
    EXPECT_EQ(heardOrder(), "C");
}

TEST_F(SndScnRanSeqTest, AStepSequenceWithAMissingChildSkipsItEveryPass)
{
    SBankRanSeq c;
    loadContainer(c, "AXB", levels());
    // X is a sound whose media is missing: it is found and played, and
    // fails; the sequence goes on with B.
    std::string order;
    for (int i = 0; i < 6; ++i) {
        const SNDRESULT r = sndPlayNode(kRsCntr);
        const std::string now = scnLetters(kRsSoundA);
        order += r == SND_Success && !now.empty() ? now.back() : '-';
        tickUntilIdle();
    }
    EXPECT_EQ(order.substr(0, 1), "A");
    EXPECT_EQ(order[2], 'B');
    EXPECT_EQ(order[3], 'A');
    EXPECT_EQ(order[5], 'B');
}

// ---- switch containers ------------------------------------------------------------------

const uint32_t kScMaster = 0x7C00, kScCntr = 0x7C10, kScGroup = 0x7C20;
const uint32_t kScA = 0x7C31, kScB = 0x7C32;  // sounds
const uint32_t kScMedia = 0x7C41;
const uint32_t kScValA = 0x7C51, kScValB = 0x7C52;
const SndGameObjectID kScObject = 9;

class SndScnSwitchTest : public SndNodeFixture {
protected:
    void TearDown() override
    {
        if (mObject) {
            OSLockMutex(&g_csMain);
            mObject->Release();
            OSUnlockMutex(&g_csMain);
        }
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    // A: 3200 samples at 1000, B: 3200 samples at 2000; value A plays A,
    // value B plays B; continuous validation.
    void loadSwitch(const HostVector<SBankSwitchNodeParams>& params)
    {
        CBankBuilder bank(0xB00);
        CHircBuilder items;
        addToneSounds(bank, items, kScMaster, kScMedia, kScA, 2, [](uint32_t i) { return rsTone(3200, int16_t(1000 * (i + 1))); });
        SBankSwitchCntr c;
        c.id = kScCntr;
        c.node.bus = kScMaster;
        c.group = kScGroup;
        c.continuousValidation = 1;
        c.defaultSwitch = kScValA;
        c.children = {kScA, kScB};
        c.switches = {{kScValA, {kScA}}, {kScValB, {kScB}}};
        c.nodeParams = params;
        items.switchCntr(c);
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
        ASSERT_EQ(RegisterGameObj(kScObject), SND_Success);
        RenderAudio();
        AXControlTick(1);
        mObject = g_pRegistryMgr->GetObjAndAddref(kScObject);
        ASSERT_NE(mObject, nullptr);
        mStart = scnMix().size();
    }
    void setSwitch(uint32_t value)
    {
        OSLockMutex(&g_csMain);
        g_pRTPCMgr->SetSwitchInternal(kScGroup, value, mObject);
        OSUnlockMutex(&g_csMain);
    }
    SNDRESULT play(SndPlayingID playingID = 1)
    {
        OSLockMutex(&g_csMain);
        SNDRESULT result = SND_Fail;
        if (CSndAudioNode* n = sndGetAudioNodeAndAddRef(kScCntr)) {
            SndPBIParams params = {mObject, playingID, 0, 0, 0};
            result = n->Play(params);
            n->Release();
        }
        OSUnlockMutex(&g_csMain);
        return result;
    }
    CSndSwitchCntr* cntr() { return node<CSndSwitchCntr>(kScCntr); }
    void ticks(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            RenderAudio();
            AXControlTick(1);
        }
    }
    void untilIdle()
    {
        for (int i = 0; i < 400 && scnInstances(); ++i)
            ticks(1);
        EXPECT_EQ(scnInstances(), 0u);
    }
    // The mix since the bank was loaded, in units of a 1000-level sample.
    double heardUnits(double gainPerUnit)
    {
        return double(scnSum(scnMix(), mStart)) / gainPerUnit;
    }
    CSndRegisteredObj* mObject = nullptr;
    size_t mStart = 0;
};

TEST_F(SndScnSwitchTest, PlayToEndLetsTheOldNodeFinishWhileTheNewOneStartsAndBack)
{
    loadSwitch({});  // every node: play to end, no fades
    setSwitch(kScValA);
    ASSERT_EQ(play(), SND_Success);
    untilIdle();
    const double unit = double(scnSum(scnMix(), mStart)) / 3200.0;  // A heard whole: 3200 samples
    ASSERT_GT(unit, 0.0);
    mStart = scnMix().size();
    // The first play's record still follows the value, so a second play
    // makes two records: each change starts the new value's node once per
    // record, and the old nodes play on to their end.
    ASSERT_EQ(play(), SND_Success);
    EXPECT_EQ(scnLetters(kScA), "A");
    ticks(10);
    setSwitch(kScValB);
    EXPECT_EQ(scnLetters(kScA), "ABB");
    ticks(10);
    setSwitch(kScValA);
    EXPECT_EQ(scnLetters(kScA), "ABBAA");
    ticks(16);  // 36 frames in: the first A (33.3 frames) reached its end
    EXPECT_EQ(scnLetters(kScA), "BBAA");
    untilIdle();
    EXPECT_EQ(cntr()->ContPlaybackCount(), 2u);
    // Heard whole: three A (level 1) and two B (level 2), 3200 samples each.
    EXPECT_NEAR(heardUnits(unit), 3200.0 * (3 * 1 + 2 * 2), 3200.0 * 0.01);
    // The value set again to what it is starts nothing.
    setSwitch(kScValA);
    EXPECT_EQ(scnLetters(kScA), "");
}

TEST_F(SndScnSwitchTest, EachRecordedPlayStartsTheNewValuesNodeOnce)
{
    loadSwitch({});
    setSwitch(kScValA);
    ASSERT_EQ(play(1), SND_Success);
    ASSERT_EQ(play(2), SND_Success);
    EXPECT_EQ(scnLetters(kScA), "AA");
    setSwitch(kScValB);
    EXPECT_EQ(scnLetters(kScA), "AABB");
    // Stopping one playing ID ends its following only.
    OSLockMutex(&g_csMain);
    ASSERT_EQ(cntr()->Stop(mObject, 1, 0, 4), SND_Success);
    OSUnlockMutex(&g_csMain);
    untilIdle();
    EXPECT_EQ(cntr()->ContPlaybackCount(), 1u);
    setSwitch(kScValA);
    EXPECT_EQ(scnLetters(kScA), "A");
    untilIdle();
    OSLockMutex(&g_csMain);
    ASSERT_EQ(cntr()->Stop(nullptr, 0, 0, 4), SND_Success);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(cntr()->ContPlaybackCount(), 0u);
    setSwitch(kScValB);
    EXPECT_EQ(scnLetters(kScA), "");
}

TEST_F(SndScnSwitchTest, ANodeStartedPausedIsHeardWholeOnceResumed)
{
    SBankSwitchNodeParams a;
    a.nodeID = kScA;
    a.onSwitchMode = 1;
    loadSwitch({a});
    setSwitch(kScValA);
    ASSERT_EQ(play(), SND_Success);
    ticks(5);
    OSLockMutex(&g_csMain);
    ASSERT_EQ(cntr()->Pause(nullptr, 0, 0, 4), SND_Success);
    OSUnlockMutex(&g_csMain);
    ticks(2);
    setSwitch(kScValB);  // A stops at once, B starts paused
    ticks(30);
    EXPECT_EQ(scnLetters(kScA), "B");
    const size_t pausedAt = scnMix().size();
    EXPECT_EQ(scnSum(scnMix(), pausedAt - 96 * 25), 0);
    OSLockMutex(&g_csMain);
    ASSERT_EQ(cntr()->Resume(nullptr, 0, 0, 4), SND_Success);
    OSUnlockMutex(&g_csMain);
    untilIdle();
    // B (level 2000) heard whole after the resume: 3200 samples.
    const std::vector<int32_t> mix = scnMix();
    size_t heard = 0;
    for (size_t i = pausedAt; i < mix.size(); ++i)
        heard += mix[i] != 0;
    EXPECT_EQ(heard, 3200u);
}

// ---- layer containers -------------------------------------------------------------------

const uint32_t kSlMaster = 0x7D00, kSlCntr = 0x7D10;
const uint32_t kSlA = 0x7D31, kSlB = 0x7D32;  // sounds
const uint32_t kSlMedia = 0x7D41;
const uint32_t kSlLayer = 0x7D61, kSlFade = 0x7D71;

class SndScnLayerTest : public SndNodeFixture {
protected:
    void TearDown() override
    {
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    // A (1000) and B (2000), 2 s each, crossfaded by one game parameter:
    // A full at 0 and silent at 100, B the other way round.
    void loadLayer()
    {
        CBankBuilder bank(0xB00);
        CHircBuilder items;
        addToneSounds(bank, items, kSlMaster, kSlMedia, kSlA, 2, [](uint32_t i) { return rsTone(64000, int16_t(1000 * (i + 1))); });
        SBankLayer l;
        l.id = kSlLayer;
        l.crossfadeRTPC = kSlFade;
        l.children = {{kSlA, {{0.0f, 0.0f, 4}, {100.0f, kSndMinDB, 4}}},
                      {kSlB, {{0.0f, kSndMinDB, 4}, {100.0f, 0.0f, 4}}}};
        SBankLayerCntr c;
        c.id = kSlCntr;
        c.node.bus = kSlMaster;
        c.children = {kSlA, kSlB};
        c.layers = {l};
        items.layerCntr(c);
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
    }
    void setFade(float value)
    {
        OSLockMutex(&g_csMain);
        g_pRTPCMgr->SetRTPCInternal(kSlFade, value, nullptr, TransParams{0, eSndCurve_Linear});
        OSUnlockMutex(&g_csMain);
    }
    // The mean of the last frame mixed.
    static double lastFrame()
    {
        const std::vector<int32_t> mix = scnMix();
        return mix.size() < 96 ? 0.0 : double(scnSum(mix, mix.size() - 96)) / 96.0;
    }
};

TEST_F(SndScnLayerTest, SweepingTheCrossfadeMovesTheMixFromOneChildToTheOther)
{
    loadLayer();
    setFade(0.0f);
    ASSERT_EQ(sndPlayNode(kSlCntr), SND_Success);
    AXControlTick(25);
    const double a = lastFrame();  // A alone
    ASSERT_GT(a, 0.0);
    struct {
        float value;
        double units;  // of A's level
    } steps[] = {{50.0f, 1.5}, {100.0f, 2.0}, {150.0f, 2.0}, {-20.0f, 1.0}, {25.0f, 0.75 + 0.5}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        setFade(s.value);
        AXControlTick(25);  // the new level reaches the mix and its ramp ends
        EXPECT_NEAR(lastFrame() / a, s.units, 0.02);
        EXPECT_EQ(scnInstances(), 2u);
    }
    // Stopped and played again with the parameter at its top: only B is
    // heard, from its first frame.
    OSLockMutex(&g_csMain);
    CSndAudioNode* n = sndGetAudioNodeAndAddRef(kSlCntr);
    n->Stop(nullptr, 0, 0, 4);
    n->Release();
    OSUnlockMutex(&g_csMain);
    for (int i = 0; i < 20 && scnInstances(); ++i)
        AXControlTick(1);
    ASSERT_EQ(scnInstances(), 0u);
    setFade(100.0f);
    const size_t from = scnMix().size();
    ASSERT_EQ(sndPlayNode(kSlCntr), SND_Success);
    EXPECT_EQ(scnInstances(), 2u);
    AXControlTick(4);
    const std::vector<int32_t> mix = scnMix();
    int32_t maxSeen = 0;
    for (size_t i = from; i < mix.size(); ++i)
        maxSeen = std::max(maxSeen, std::abs(mix[i]));
    // A never sounds: nothing above B's level at any sample.
    EXPECT_NEAR(double(maxSeen) / a, 2.0, 0.02);
    EXPECT_NEAR(lastFrame() / a, 2.0, 0.02);
}

}  // namespace
