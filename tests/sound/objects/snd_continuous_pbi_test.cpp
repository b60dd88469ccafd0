// Continuous runs heard in the mix: where the next child starts and how
// the two overlap in each transition mode, a child that cannot play, and a
// branch that cannot play continuing the run above it.
#include "sound/objects/snd_path.h"
#include "tests/sound/objects/snd_ranseq_fixture.h"

#include <cstdlib>
#include <limits>

namespace {

class SndContinuousTest : public SndRanSeqFixture {
protected:
    struct SLife {
        uint32_t sound;
        uint32_t firstTick;  // the tick (from 1, after the play) in which the instance was made
        uint32_t lastTick;   // the tick in which it went
    };
    // Plays the node, mixes tick by tick until everything is over, keeps
    // the left channel and when each instance lived.
    void run(uint32_t node = kRsCntr, uint32_t maxTicks = 2500)
    {
        AXControlOutputBuffer();
        mLives.clear();
        ASSERT_EQ(sndPlayNode(node), SND_Success);
        std::vector<std::pair<uint32_t, uint32_t>> listed = instances();
        for (auto& l : listed)
            mLives.push_back({l.first, l.second, 0, 0});
        for (uint32_t tick = 1; tick <= maxTicks; ++tick) {
            AXControlTick(1);
            const std::vector<std::pair<uint32_t, uint32_t>> now = instances();
            for (auto& n : now)
                if (std::none_of(mLives.begin(), mLives.end(), [&](const SLifeOf& l) { return l.pipeline == n.first; }))
                    mLives.push_back({n.first, n.second, tick, 0});
            for (SLifeOf& l : mLives)
                if (!l.lastTick && std::none_of(now.begin(), now.end(), [&](auto& n) { return n.first == l.pipeline; }))
                    l.lastTick = tick;
            if (now.empty() && SND::SoundEngine::g_pAudioMgr->GetPendingCount() == 0)
                break;
        }
        takeMix();
    }
    // The left channel of everything mixed so far.
    void takeMix()
    {
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        mMix.assign(count, 0);
        for (uint32_t i = 0; i < count; ++i)
            mMix[i] = samples[2 * i];
    }
    SLife life(size_t i) const
    {
        return i < mLives.size() ? SLife{mLives[i].sound, mLives[i].firstTick, mLives[i].lastTick} : SLife{0, 0, 0};
    }
    // The first index from `from` on where pred holds, or -1.
    template <class Pred>
    int32_t first(Pred pred, int32_t from = 0) const
    {
        for (size_t i = size_t(std::max(from, 0)); i + 1 < mMix.size(); ++i)
            if (pred(int32_t(i)))
                return int32_t(i);
        return -1;
    }
    int32_t positive(int32_t from = 0) const
    {
        return first([&](int32_t i) { return mMix[size_t(i)] > 0; }, from);
    }
    int32_t negative(int32_t from = 0) const
    {
        return first([&](int32_t i) { return mMix[size_t(i)] < 0; }, from);
    }
    // The constant and the alternating part of the mix at i (a constant
    // tone and an every-sample tone played together).
    int32_t dc(int32_t i) const { return (mMix[size_t(i)] + mMix[size_t(i) + 1]) / 2; }
    int32_t alternating(int32_t i) const { return std::abs(mMix[size_t(i)] - mMix[size_t(i) + 1]) / 2; }
    // A continuous run over the playlist; the onset of its negative tone.
    int32_t negativeOnset(SBankRanSeq c, const char* playlist, const SRsSounds& sounds)
    {
        c.continuous = 1;
        loadContainer(c, playlist, sounds);
        run();
        EXPECT_EQ(unload(), SND_Success);
        return negative();
    }

private:
    struct SLifeOf {
        uint32_t pipeline;
        uint32_t sound;
        uint32_t firstTick;
        uint32_t lastTick;
    };
    static std::vector<std::pair<uint32_t, uint32_t>> instances()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        OSLockMutex(&g_csMain);
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
            out.push_back({p->PipelineID(), p->GetSoundID()});
        OSUnlockMutex(&g_csMain);
        return out;
    }
    std::vector<SLifeOf> mLives;

protected:
    std::vector<int16_t> mMix;
};

// A positive tone A of a samples, then a negative tone B of b samples.
SRsSounds positiveThenNegative(size_t a = 960, size_t b = 960)
{
    SRsSounds s;
    s.samples[0] = a;
    s.samples[1] = b;
    s.level[1] = -4000;
    return s;
}

SBankRanSeq transition(uint8_t mode, float ms)
{
    SBankRanSeq c;
    c.transitionMode = mode;
    c.transitionMs = ms;
    return c;
}

TEST_F(SndContinuousTest, ModeNoneStartsTheNextChildInTheFrameTheCurrentOneEnds)
{
    SBankRanSeq c;
    c.continuous = 1;
    loadContainer(c, "AB", positiveThenNegative(1000));
    run();
    const SLife a = life(0), b = life(1);
    ASSERT_EQ(a.sound, kRsSoundA);
    ASSERT_EQ(b.sound, kRsSoundA + 1);
    // B's instance is made in the tick that mixes A's last sample and ends
    // A's instance.
    const int32_t aStart = positive(), bStart = negative();
    ASSERT_GE(aStart, 0);
    const int32_t aLast = aStart + 999;
    EXPECT_GT(mMix[size_t(aLast)], 0);
    EXPECT_EQ(mMix[size_t(aLast) + 1], 0);
    EXPECT_EQ(uint32_t(aLast / 96) + 1, a.lastTick);
    EXPECT_EQ(b.firstTick, a.lastTick);
    // It is heard as the run's first child was: one tick for its voice,
    // from the first sample of the frame after.
    EXPECT_EQ(bStart - int32_t(96 * b.firstTick), aStart - 0);
}

TEST_F(SndContinuousTest, ModeDelayOf500MsStartsTheNextChild16000SamplesAfterTheCurrentOneEnds)
{
    SBankRanSeq c = transition(3, 500.0f);
    c.continuous = 1;
    loadContainer(c, "AB", positiveThenNegative(1000));
    run();
    // A's instance ends with the frame of its last sample; B starts 16,000
    // samples after that frame.
    const int32_t aEnd = int32_t(96 * life(0).lastTick);
    EXPECT_EQ(uint32_t(positive() + 999) / 96 + 1, life(0).lastTick);
    EXPECT_EQ(negative() - aEnd, 16000);
}

TEST_F(SndContinuousTest, ADelayBeyondTheSampleCounterWaitsInsteadOfStartingTheNextChildAtOnce)
{
    // 1e9 ms and an infinite time are more samples than a delay holds: the
    // next child is held back as long as a delay can be, never started early.
    // The same holds for a start interval (mode 5) of that length.
    for (int mode : {3, 5})
        for (float ms : {1.0e9f, std::numeric_limits<float>::infinity()}) {
            SBankRanSeq c = transition(mode, ms);
            c.continuous = 1;
            loadContainer(c, "AB", positiveThenNegative(1000));
            run(kRsCntr, 400);
            EXPECT_EQ(life(0).sound, kRsSoundA) << mode << " " << ms;
            EXPECT_EQ(life(1).sound, 0u) << mode << " " << ms;
            EXPECT_EQ(negative(), -1) << mode << " " << ms;
            ASSERT_EQ(unload(), SND_Success);
        }
}

TEST_F(SndContinuousTest, ModeCrossFadeOf2000MsOverA3000MsChildStartsTheNext48000SamplesInAndFadesOver1500Ms)
{
    SRsSounds s;
    s.samples[0] = s.samples[1] = 96000;  // 3000 ms each
    s.level[0] = s.level[1] = 8000;
    s.alternating[1] = true;
    SBankRanSeq c = transition(1, 2000.0f);
    c.continuous = 1;
    loadContainer(c, "AB", s);
    run();
    // B's action runs 1,500 ms (the fade takes half of A) after A's voice
    // started (in the first tick), and B is heard from that sample on.
    const SLife a = life(0), b = life(1);
    ASSERT_EQ(b.sound, kRsSoundA + 1);
    EXPECT_EQ(96 * (b.firstTick - 1), 48000u);
    const int32_t aStart = positive();
    ASSERT_GE(aStart, 0);
    const int32_t bStart = aStart + 48000;
    const int32_t full = dc(aStart + 1000);
    ASSERT_GT(full, 1000);
    const int32_t bHeard = first([&](int32_t i) { return alternating(i) != 0; }, aStart + 2);
    EXPECT_GE(bHeard, bStart);
    EXPECT_LT(bHeard, bStart + 1500);  // from silence up
    // A fades out over the 1,500 ms while B fades in, and A is over when
    // the fade is.
    const int32_t fade = 48000;
    int32_t lastA = full + 1, lastB = -1;
    for (int32_t step = 1; step < 8; ++step) {
        const int32_t at = bStart + fade * step / 8;
        EXPECT_LT(dc(at), lastA) << at - bStart;
        EXPECT_GT(alternating(at), lastB) << at - bStart;
        lastA = dc(at);
        lastB = alternating(at);
    }
    EXPECT_NEAR(dc(bStart + fade / 2), full / 2, full / 10);
    EXPECT_NEAR(alternating(bStart + fade / 2), full / 2, full / 10);
    EXPECT_EQ(dc(bStart + fade + 96), 0);
    EXPECT_NEAR(alternating(bStart + fade + 96), full, full / 20);
    EXPECT_LE(a.lastTick, b.firstTick + uint32_t(fade / 96) + 1);
}

TEST_F(SndContinuousTest, ModeSampleAccurateJoinsTheChildrenOnTheSample)
{
    // 1000 samples end in the middle of a frame.
    SBankRanSeq c = transition(4, 0.0f);
    c.continuous = 1;
    loadContainer(c, "AB", positiveThenNegative(1000, 960));
    run();
    const int32_t aStart = positive();
    ASSERT_GE(aStart, 0);
    const int16_t levelA = mMix[size_t(aStart) + 500], levelB = mMix[size_t(aStart) + 1500];
    ASSERT_GT(levelA, 0);
    ASSERT_LT(levelB, 0);
    // The mix is A then B, nothing between and nothing after: their
    // concatenation.
    for (int32_t i = aStart + 1; i < aStart + 1000 + 960; ++i)
        ASSERT_EQ(mMix[size_t(i)], i < aStart + 1000 ? levelA : levelB) << i - aStart;
    EXPECT_EQ(first([&](int32_t i) { return mMix[size_t(i)] != 0; }, aStart + 1000 + 960), -1);
    // B shared A's voice: its instance joined A's continuous sequence.
    EXPECT_EQ(life(1).sound, kRsSoundA + 1);
}

TEST_F(SndContinuousTest, ModeSampleAccurateJoinsOnTheSampleWhereverInAFrameTheFirstChildEnds)
{
    // A ends inside a frame, on its last sample, on the first sample of the
    // next, and just before its last: B follows A's last sample at once,
    // whatever the voice had read when A's end came near.
    for (size_t a : {400u, 1055u, 1056u, 1057u, 1151u, 1152u, 1153u}) {
        SBankRanSeq c = transition(4, 0.0f);
        c.continuous = 1;
        loadContainer(c, "AB", positiveThenNegative(a, 960));
        run();
        EXPECT_EQ(unload(), SND_Success);
        const int32_t aStart = positive();
        ASSERT_GE(aStart, 0) << a;
        const int32_t bStart = negative(aStart);
        EXPECT_EQ(bStart, aStart + int32_t(a)) << a;
        // A then B, nothing between.
        int32_t silent = -1;
        for (int32_t i = aStart; i < aStart + int32_t(a) + 960 && silent < 0; ++i)
            if (mMix[size_t(i)] == 0)
                silent = i - aStart;
        EXPECT_EQ(silent, -1) << a;
    }
}

TEST_F(SndContinuousTest, ASwitchOfTwoNodesInASampleAccurateRunJoinsItsFirstNodeOnTheSample)
{
    // E: a switch container whose value lists B and C. In a sample-accurate
    // run only its first node plays, and it carries the run's sequence: B
    // follows A on the sample, as a single child would.
    for (const char* values : {"B", "BC"}) {
        mExtra = [values](CHircBuilder& items) {
            SBankSwitchCntr sw;
            sw.id = kRsEmpty;
            sw.node.bus = kRsMaster;
            sw.defaultSwitch = 0x7A51;
            sw.children = {kRsSoundA + 1, kRsSoundA + 2};
            SBankSwitchList list = {0x7A51, {}};
            for (const char* v = values; *v; ++v)
                list.nodes.push_back(kRsSoundA + uint32_t(*v - 'A'));
            sw.switches = {list};
            items.switchCntr(sw);
        };
        SRsSounds s = positiveThenNegative(1000, 960);
        s.samples[2] = 960;
        SBankRanSeq c = transition(4, 0.0f);
        c.continuous = 1;
        loadContainer(c, "AE", s);
        run();
        const int32_t aStart = positive();
        ASSERT_GE(aStart, 0) << values;
        const int16_t levelA = mMix[size_t(aStart) + 500], levelB = mMix[size_t(aStart) + 1500];
        ASSERT_GT(levelA, 0) << values;
        ASSERT_LT(levelB, 0) << values;
        for (int32_t i = aStart + 1; i < aStart + 1000 + 960; ++i)
            ASSERT_EQ(mMix[size_t(i)], i < aStart + 1000 ? levelA : levelB) << values << " " << i - aStart;
        EXPECT_EQ(first([&](int32_t i) { return mMix[size_t(i)] != 0; }, aStart + 1000 + 960), -1) << values;
        EXPECT_EQ(life(1).sound, kRsSoundA + 1) << values;
        EXPECT_EQ(life(2).sound, 0u) << values;  // C is not played
        ASSERT_EQ(unload(), SND_Success);
    }
}

TEST_F(SndContinuousTest, ModeIntervalStartsEachChildItsTimeAfterThePreviousStarted)
{
    // A and C positive, B negative, each 480 samples.
    SRsSounds s = positiveThenNegative(480, 480);
    s.samples[2] = 480;
    for (float ms : {100.0f, 50.0f}) {
        SBankRanSeq c = transition(5, ms);
        c.continuous = 1;
        loadContainer(c, "ABC", s);
        run();
        ASSERT_EQ(life(2).sound, kRsSoundA + 2) << ms;
        const int32_t a = positive(), b = negative(), cStart = positive(b + 480);
        EXPECT_EQ(b - a, int32_t(ms * 32)) << ms;
        EXPECT_EQ(cStart - b, int32_t(ms * 32)) << ms;
        ASSERT_EQ(unload(), SND_Success);
    }
    // No time: each starts one audio frame after the one before.
    SBankRanSeq c = transition(5, 0.0f);
    c.continuous = 1;
    loadContainer(c, "ABC", s);
    run();
    ASSERT_EQ(life(2).sound, kRsSoundA + 2);
    EXPECT_EQ(life(1).firstTick, 2u);  // A's voice started in the first tick
    EXPECT_EQ(life(2).firstTick, 3u);
}

TEST_F(SndContinuousTest, AChildThatCannotPlayDelaysTheNextByItsDelayOrAtLeast240Ms)
{
    const struct {
        uint8_t mode;
        float ms;
        uint32_t ticks;  // from the broken child's end to B's instance (16,000 samples: 166 ticks and 64)
    } cases[] = {{0, 0.0f, 80}, {3, 500.0f, 166}, {3, 100.0f, 80}};
    int32_t onset[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        SBankRanSeq c = transition(cases[i].mode, cases[i].ms);
        c.continuous = 1;
        loadContainer(c, "XB", positiveThenNegative());
        run();
        const SLife x = life(0), b = life(1);
        EXPECT_EQ(x.sound, kRsBroken);
        EXPECT_EQ(b.sound, kRsSoundA + 1);
        EXPECT_EQ(b.firstTick - x.lastTick, cases[i].ticks) << i;
        onset[i] = negative();
        ASSERT_EQ(unload(), SND_Success);
    }
    // In the mix: 240 ms (7,680 samples), or 500 ms (16,000).
    EXPECT_EQ(onset[1] - onset[0], 16000 - 7680);
    EXPECT_EQ(onset[2], onset[0]);
}

TEST_F(SndContinuousTest, APausedRunHoldsTheNextChildOfAChildThatCannotPlayUntilResumedAsOftenAsPaused)
{
    SBankRanSeq c = transition(3, 500.0f);
    c.continuous = 1;
    loadContainer(c, "XB", positiveThenNegative());
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    CSndAudioMgr& manager = *SND::SoundEngine::g_pAudioMgr;
    OSLockMutex(&g_csMain);
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(kRsCntr);
    node->Pause(nullptr, 0, 0, 4);
    node->Pause(nullptr, 0, 0, 4);
    node->Release();
    OSUnlockMutex(&g_csMain);
    for (int i = 0; i < 10 && CSndURenderer::FirstPBI(); ++i)
        AXControlTick(1);
    ASSERT_EQ(CSndURenderer::FirstPBI(), nullptr);
    // X could not play: B waits paused, well past its 500 ms.
    EXPECT_EQ(manager.GetPausedCount(), 1u);
    EXPECT_EQ(manager.GetPendingCount(), 0u);
    AXControlTick(200);
    EXPECT_EQ(CSndURenderer::FirstPBI(), nullptr);
    // Paused twice, it needs two resumes.
    for (uint32_t paused : {1u, 0u}) {
        OSLockMutex(&g_csMain);
        manager.ResumePausedPendingAction(kRsCntr, nullptr, false);
        OSUnlockMutex(&g_csMain);
        EXPECT_EQ(manager.GetPausedCount(), paused);
    }
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    for (int i = 0; i < 200 && !CSndURenderer::FirstPBI(); ++i)
        AXControlTick(1);
    ASSERT_NE(CSndURenderer::FirstPBI(), nullptr);
    EXPECT_EQ(CSndURenderer::FirstPBI()->GetSoundID(), kRsSoundA + 1);
}

TEST_F(SndContinuousTest, AChildStartingDuringTheRunsStopFadeJoinsTheFadeAndEndsWithIt)
{
    // A of 10 frames, then B of 2 s; the run is stopped with a 1,000 ms
    // fade while A plays, so B starts inside the fade.
    SBankRanSeq c;
    c.continuous = 1;
    loadContainer(c, "AB", positiveThenNegative(960, 64000));
    AXControlOutputBuffer();
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    AXControlTick(2);
    OSLockMutex(&g_csMain);
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(kRsCntr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Stop(nullptr, 0, 1000, eSndCurve_Linear), SND_Success);
    node->Release();
    OSUnlockMutex(&g_csMain);
    const int32_t stopAt = 2 * 96;
    uint32_t ticks = 0;
    for (; ticks < 1000 && (CSndURenderer::FirstPBI() || SND::SoundEngine::g_pAudioMgr->GetPendingCount()); ++ticks)
        AXControlTick(1);
    takeMix();
    const int32_t bStart = negative();
    ASSERT_GT(bStart, 0);  // B did start, inside the fade
    EXPECT_LT(bStart, stopAt + 32000);
    // B starts at the fade's level, below A's full level, and keeps fading.
    const int32_t aStart = positive();
    ASSERT_GE(aStart, 0);
    EXPECT_LT(-mMix[size_t(bStart)], mMix[size_t(aStart)]);
    EXPECT_GT(mMix[size_t(bStart) + 8000], mMix[size_t(bStart)]);
    // It ends with the fade, a second after the stop (within the frames the
    // fade and the voice's ramp take to reach silence), long before its own end.
    int32_t last = bStart;
    for (int32_t i = bStart; i < int32_t(mMix.size()); ++i)
        if (mMix[size_t(i)] != 0)
            last = i;
    EXPECT_LE(last, stopAt + 32000 + 16 * 96);
    EXPECT_LT(last, bStart + 48000);
    EXPECT_LT(ticks, 400u);
}

TEST_F(SndContinuousTest, AChildJoiningAPauseFadeTurnedIntoAResumeStillFadesOutWhenStopped)
{
    // Interval run: A (dc) posts B (alternating) at its voice start, 300 ms
    // on, while A is pausing; the run is resumed before B starts, so B joins
    // a fade that now resumes. A stop with a 1,000 ms fade must fade B out,
    // not cut it as a paused child would be.
    SRsSounds s = positiveThenNegative(9600, 96000);
    s.alternating[1] = true;
    SBankRanSeq c = transition(5, 300.0f);
    c.continuous = 1;
    loadContainer(c, "AB", s);
    AXControlOutputBuffer();
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    auto control = [](int what, int32_t ms) {
        OSLockMutex(&g_csMain);
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(kRsCntr);
        ASSERT_NE(node, nullptr);
        if (what == 0)
            EXPECT_EQ(node->Pause(nullptr, 0, ms, eSndCurve_Linear), SND_Success);
        else if (what == 1) {
            // As a resume action does: the instances, then the delayed plays.
            EXPECT_EQ(node->Resume(nullptr, 0, ms, eSndCurve_Linear), SND_Success);
            SND::SoundEngine::g_pAudioMgr->ResumePausedPendingAction(kRsCntr, nullptr, false);
        }
        else
            EXPECT_EQ(node->Stop(nullptr, 0, ms, eSndCurve_Linear), SND_Success);
        node->Release();
        OSUnlockMutex(&g_csMain);
    };
    control(0, 2000);
    AXControlTick(3);
    control(1, 4000);
    // B starts 300 ms after A, inside the resume fade; A is over by then.
    uint32_t ticks = 3;
    for (; ticks < 300; ++ticks) {
        AXControlTick(1);
        const CSndPBI* p = CSndURenderer::FirstPBI();
        if (p && p->GetSoundID() == kRsSoundA + 1 && !p->pNextItem)
            break;
    }
    ASSERT_LT(ticks, 300u);
    AXControlTick(10);
    ticks += 10;
    control(2, 1000);
    const int32_t stopAt = int32_t(ticks) * 96;
    for (uint32_t i = 0; i < 1000 && CSndURenderer::FirstPBI(); ++i)
        AXControlTick(1);
    takeMix();
    ASSERT_GT(int32_t(mMix.size()), stopAt + 32000);
    // B is heard before the stop, still heard half-way through the stop
    // fade at a lower level, and silent once the fade is over (within the
    // frames the fade and the voice's ramp take).
    const int32_t before = alternating(stopAt - 96 * 2);
    EXPECT_GT(before, 1000);
    const int32_t halfway = alternating(stopAt + 16000);
    EXPECT_GT(halfway, before / 4);
    EXPECT_LT(halfway, before);
    int32_t last = stopAt;
    for (int32_t i = stopAt; i < int32_t(mMix.size()); ++i)
        if (mMix[size_t(i)] != 0)
            last = i;
    EXPECT_LE(last, stopAt + 32000 + 16 * 96);
}

TEST_F(SndContinuousTest, TheNextChildGoesOnAlongTheRunsPath)
{
    // The container moves its children along 40 vertices, one a frame.
    SBankRanSeq c;
    c.continuous = 1;
    SBankPositioning& p = c.node.positioning;
    p.overrideParent = 1;
    p.is3D = 1;
    p.type = eSndPositioning_3DUserDef;
    p.spatialized = 1;
    p.pathMode = eSndPathMode_Continuous;
    for (int i = 1; i <= 40; ++i)
        p.vertices.push_back({float(i), 0, 0, 0});
    p.items = {{0, 40, 0, 0}};
    loadContainer(c, "AB", positiveThenNegative(960, 9600));
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    CSndPath* path = nullptr;
    float bX = 0.0f;
    for (int tick = 0; tick < 40 && bX == 0.0f; ++tick) {
        AXControlTick(1);
        OSLockMutex(&g_csMain);
        for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem) {
            if (pbi->GetSoundID() == kRsSoundA && !path)
                path = pbi->Path();
            if (pbi->GetSoundID() == kRsSoundA + 1) {
                EXPECT_EQ(pbi->Path(), path);
                bX = pbi->Get3DSound()->position.X;
            }
        }
        EXPECT_LE(g_pPathManager->Count(), 1u);  // one path for the whole run
        OSUnlockMutex(&g_csMain);
    }
    ASSERT_NE(path, nullptr);
    // A's ten frames carried the path on: B does not start from the first vertex.
    EXPECT_GE(bX, 10.0f);
}

TEST_F(SndContinuousTest, ABreakOnTheContainerLetsTheCurrentChildEndAndEndsTheRun)
{
    SBankRanSeq c;
    c.continuous = 1;
    c.loopCount = 0;  // for ever, but for the break
    loadContainer(c, "ABC", positiveThenNegative());
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    AXControlTick(3);  // A plays, B is chosen
    OSLockMutex(&g_csMain);
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(kRsCntr);
    EXPECT_EQ(node->PlayToEnd(nullptr, kRsCntr, 0), SND_Success);
    node->Release();
    OSUnlockMutex(&g_csMain);
    uint32_t ticks = 0;
    for (; ticks < 100 && CSndURenderer::FirstPBI(); ++ticks) {
        EXPECT_EQ(CSndURenderer::FirstPBI()->GetSoundID(), kRsSoundA);
        AXControlTick(1);
    }
    // A played to its end (its 10 frames), and nothing followed it.
    EXPECT_GE(ticks, 7u);
    EXPECT_EQ(CSndURenderer::FirstPBI(), nullptr);
    EXPECT_EQ(SND::SoundEngine::g_pAudioMgr->GetPendingCount(), 0u);
}

TEST_F(SndContinuousTest, SeeksBelowCrossFadesAndIntervalsAreIgnoredAndBelowSampleAccurateOnlyTheFirstSeeks)
{
    const struct {
        uint8_t mode;
        bool firstSeeks;
        bool secondSeeks;  // mode 4: B's instance exists from A's voice start
    } cases[] = {{0, true, false}, {1, false, false}, {2, false, false}, {3, true, false}, {4, true, false},
                 {5, false, false}};
    for (const auto& t : cases) {
        SBankRanSeq c = transition(t.mode, 1000.0f);
        c.continuous = 1;
        loadContainer(c, "AB", positiveThenNegative(9600, 9600));
        ASSERT_EQ(node<CSndRanSeqCntr>(kRsCntr)->TransitionMode(), t.mode);
        ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
        AXControlTick(3);
        OSLockMutex(&g_csMain);
        uint32_t seen = 0;
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem, ++seen) {
            p->SeekTimeAbsolute(10, false);
            EXPECT_EQ(p->IsSeekPending(), seen == 0 ? t.firstSeeks : t.secondSeeks) << int(t.mode) << " " << seen;
        }
        OSUnlockMutex(&g_csMain);
        EXPECT_EQ(seen, t.mode == 4 ? 2u : 1u) << int(t.mode);
        OSLockMutex(&g_csMain);
        // As a stop action does: what plays below stops, what waits goes.
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(kRsCntr);
        node->Stop(nullptr, 0, 0, 4);
        node->Release();
        SND::SoundEngine::g_pAudioMgr->StopPendingAction(kRsCntr, nullptr);
        OSUnlockMutex(&g_csMain);
        for (int i = 0; i < 20 && CSndURenderer::FirstPBI(); ++i)
            AXControlTick(1);
        ASSERT_EQ(unload(), SND_Success);
    }
}

TEST_F(SndContinuousTest, ABranchThatCannotPlayContinuesTheRunAbove240MsLater)
{
    // E: a step container with nothing to play, inside the run.
    mExtra = [](CHircBuilder& items) {
        SBankRanSeq empty;
        empty.id = kRsEmpty;
        empty.node.bus = kRsMaster;
        items.ranSeq(empty);
    };
    SBankRanSeq c;
    c.continuous = 1;
    loadContainer(c, "AB", positiveThenNegative());
    run();
    const int32_t direct = negative();
    ASSERT_EQ(unload(), SND_Success);
    loadContainer(c, "AEB", positiveThenNegative());
    run();
    // E's play posts B 7,680 samples (80 ticks) after A ended; in the mix
    // that is one tick less than B's voice took after a direct start.
    EXPECT_EQ(life(1).sound, kRsSoundA + 1);
    EXPECT_EQ(life(1).firstTick - life(0).lastTick, 80u);
    EXPECT_EQ(negative() - direct, 7680 - 96);
}

TEST_F(SndContinuousTest, AChildThatEndsWhileItsDelayRunIsPausedLeavesTheNextToPlayOnceResumed)
{
    // Delay mode (15 ms) over A (positive), B (negative) and C, 960 samples
    // each. The run is paused as a pause action does it (instances, then
    // delayed plays) early enough that A plays out while it ramps down or
    // fades. Resumed 30 ticks later, the run must go on to its end: without
    // a fade B and C are heard whole, each 15 ms after its predecessor
    // (with a fade, B joins the pause fade and mostly passes in silence).
    const struct {
        uint32_t pauseTick;
        int32_t fadeMs;
    } cases[] = {{3, 0}, {9, 0}, {3, 60}};
    CSndAudioMgr& manager = *SND::SoundEngine::g_pAudioMgr;
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "pause at " << t.pauseTick << " fade " << t.fadeMs);
        SBankRanSeq c = transition(3, 15.0f);
        c.continuous = 1;
        loadContainer(c, "ABC", positiveThenNegative());
        AXControlOutputBuffer();
        ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
        auto control = [&](bool pause) {
            OSLockMutex(&g_csMain);
            CSndAudioNode* node = sndGetAudioNodeAndAddRef(kRsCntr);
            if (pause) {
                node->Pause(nullptr, 0, t.fadeMs, eSndCurve_Linear);
                manager.PausePendingAction(kRsCntr, nullptr, false);
            } else {
                node->Resume(nullptr, 0, t.fadeMs, eSndCurve_Linear);
                manager.ResumePausedPendingAction(kRsCntr, nullptr, false);
            }
            node->Release();
            OSUnlockMutex(&g_csMain);
        };
        const uint32_t resumeTick = t.pauseTick + 30;
        uint32_t tick = 0;
        for (; tick < 300; ++tick) {
            if (tick == t.pauseTick)
                control(true);
            if (tick == resumeTick)
                control(false);
            AXControlTick(1);
            if (tick > resumeTick && !CSndURenderer::FirstPBI() && !manager.GetPendingCount() &&
                !manager.GetPausedCount())
                break;
        }
        // B and C played and the run ended: nothing is left playing,
        // waiting or held.
        EXPECT_LT(tick, 300u);
        EXPECT_EQ(CSndURenderer::FirstPBI(), nullptr);
        if (t.fadeMs) {
            ASSERT_EQ(unload(), SND_Success);
            continue;
        }
        takeMix();
        // A is over before the resume; B starts its 15 ms after it.
        const int32_t bStart = negative();
        ASSERT_GT(bStart, 0);
        EXPECT_GE(bStart, int32_t(resumeTick * 96 + 480 - 96));
        uint32_t bHeard = 0, cHeard = 0;
        for (size_t i = size_t(bStart); i < mMix.size(); ++i) {
            bHeard += mMix[i] < -100;
            cHeard += mMix[i] > 100;
        }
        // Whole but for the first samples coming up from silence.
        EXPECT_GE(bHeard, 960u - 96);
        EXPECT_LE(bHeard, 960u);
        EXPECT_EQ(cHeard, 960u);
        ASSERT_EQ(unload(), SND_Success);
    }
}

}  // namespace

TEST_F(SndContinuousTest, ACrossFadeOverAChildOfACorruptPitchIsPlacedOverTheLengthItPlays)
{
    // A corrupt pitch range (no number, or far below the voice's range)
    // plays A at the voice's lowest pitch: the cross-fade is placed over
    // the length A really lasts, as for a pitch of -2400 cents, even with
    // an endless transition time.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float pitch;
        float ms;
    } cases[] = {{-2400.0f, 2000.0f}, {nan, 2000.0f}, {-1.0e30f, 2000.0f}, {-1.0e30f, inf}};
    SLife lowA = {}, lowB = {};
    for (const auto& k : cases) {
        SBankRanSeq c = transition(1, k.ms);
        c.continuous = 1;
        c.node.pitch.min = c.node.pitch.max = k.pitch;
        loadContainer(c, "AB", positiveThenNegative());
        run(kRsCntr, 400);
        const SLife a = life(0), b = life(1);
        EXPECT_EQ(a.sound, kRsSoundA) << k.pitch << " " << k.ms;
        ASSERT_EQ(b.sound, kRsSoundA + 1) << k.pitch << " " << k.ms;
        EXPECT_GT(a.lastTick, 2u) << k.pitch << " " << k.ms;
        if (k.pitch == -2400.0f) {
            // B enters while A still plays: a cross-fade.
            EXPECT_LT(b.firstTick, a.lastTick);
            lowA = a;
            lowB = b;
        } else {
            EXPECT_EQ(a.lastTick, lowA.lastTick) << k.pitch << " " << k.ms;
            EXPECT_EQ(b.firstTick, lowB.firstTick) << k.pitch << " " << k.ms;
        }
        ASSERT_EQ(unload(), SND_Success);
    }
}
