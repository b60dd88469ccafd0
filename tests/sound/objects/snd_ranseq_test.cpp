// Random/sequence containers read from banks and played: the children
// they pick in step and continuous style (seeded), their bank item, and
// continuous runs heard in the mix with each transition mode.
#include "sound/objects/snd_continuous_pbi.h"
#include "sound/objects/snd_ranseq.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_audio_thread.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/snd_engine_start.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

const uint32_t kRsMaster = 0x7100, kRsCntr = 0x7200, kRsOuter = 0x7201, kRsEmpty = 0x7202;
const uint32_t kRsSoundA = 0x7301;  // A, B, C, D: 0x7301..0x7304; the broken sound 0x7309
const uint32_t kRsBroken = 0x7309;
const uint32_t kRsMediaA = 0x7401;

// A tone of that many samples at that level: constant (dc) or alternating
// every sample.
HostVector<int16_t> rsTone(size_t samples, int16_t level, bool alternating = false)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = alternating && (i % 2) ? int16_t(-level) : level;
    return s;
}

struct SRsSounds {
    size_t samples[4] = {960, 960, 960, 960};
    int16_t level[4] = {4000, 4000, 4000, 4000};
    bool alternating[4] = {false, false, false, false};
};

class SndRanSeqTest : public SndNodeFixture {
protected:
    void TearDown() override
    {
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    // Sounds A-D (and a sound whose media is not in the bank), then the
    // container over the children given by letter.
    void loadContainer(SBankRanSeq c, const std::string& letters, const SRsSounds& sounds = SRsSounds(),
                       const std::vector<uint8_t>& weights = {})
    {
        CBankBuilder bank(0xB00);
        HostVector<SBankMedia> media;
        for (int i = 0; i < 4; ++i)
            media.push_back({kRsMediaA + uint32_t(i),
                             bankRifxWave(rsTone(sounds.samples[i], sounds.level[i], sounds.alternating[i]))});
        bank.media(media);
        CHircBuilder items;
        items.bus(kRsMaster);
        for (int i = 0; i < 4; ++i) {
            SBankSource source;
            source.sourceID = kRsMediaA + uint32_t(i);
            items.sound(kRsSoundA + uint32_t(i), source, kRsMaster);
        }
        SBankSource missing;
        missing.sourceID = 0x7499;
        items.sound(kRsBroken, missing, kRsMaster);
        c.id = c.id ? c.id : kRsCntr;
        c.node.bus = kRsMaster;
        for (size_t i = 0; i < letters.size(); ++i) {
            const uint32_t id = idOf(letters[i]);
            if (std::find(c.children.begin(), c.children.end(), id) == c.children.end())
                c.children.push_back(id);
            c.playlist.push_back({id, i < weights.size() ? weights[i] : uint8_t(50)});
        }
        items.ranSeq(c);
        mExtra(items);
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
    }
    static uint32_t idOf(char letter) { return letter == 'X' ? kRsBroken : kRsSoundA + uint32_t(letter - 'A'); }
    static char letterOf(uint32_t id) { return id == kRsBroken ? 'X' : char('A' + (id - kRsSoundA)); }

    // The children that new instances play, frame by frame, until nothing
    // plays (or frames run out).
    std::string heardOrder(uint32_t node = kRsCntr, uint32_t maxFrames = 400)
    {
        std::string order;
        EXPECT_EQ(sndPlayNode(node), SND_Success);
        uint32_t seen = 0;
        bool any = false;
        for (uint32_t f = 0; f < maxFrames; ++f) {
            OSLockMutex(&g_csMain);
            std::vector<std::pair<uint32_t, uint32_t>> fresh;
            for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
                if (!any || p->PipelineID() > seen)
                    fresh.push_back({p->PipelineID(), p->GetSoundID()});
            const bool idle = !CSndURenderer::FirstPBI() && SND::SoundEngine::g_pAudioMgr->GetPendingCount() == 0;
            OSUnlockMutex(&g_csMain);
            std::sort(fresh.begin(), fresh.end());
            for (auto& p : fresh) {
                order += letterOf(p.second);
                seen = p.first;
                any = true;
            }
            if (idle && f > 0)
                break;
            AXControlTick(1);
        }
        return order;
    }
    // Step style: the child of each of n plays.
    std::string stepOrder(int n)
    {
        std::string order;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(sndPlayNode(kRsCntr), SND_Success);
            OSLockMutex(&g_csMain);
            uint32_t newest = 0, id = 0;
            for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
                if (p->PipelineID() >= newest)
                    newest = p->PipelineID(), id = p->GetSoundID();
            OSUnlockMutex(&g_csMain);
            order += letterOf(id);
            AXControlTick(12);  // the 960-sample sounds end
        }
        return order;
    }
    std::function<void(CHircBuilder&)> mExtra = [](CHircBuilder&) {};
};

// ---- orders --------------------------------------------------------------------------

TEST_F(SndRanSeqTest, StepStyleSequencesPlayInOrderAndPingPong)
{
    const struct {
        uint8_t pingPong;
        const char* order;
    } cases[] = {{0, "ABCABC"}, {1, "ABCBAB"}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.order);
        SBankRanSeq c;
        c.pingPong = t.pingPong;
        loadContainer(c, "ABC");
        EXPECT_EQ(stepOrder(6), t.order);
        ASSERT_EQ(unload(), SND_Success);
    }
}

TEST_F(SndRanSeqTest, ContinuousRunsPlayTheirLoopsAndStop)
{
    const struct {
        uint8_t pingPong;
        uint16_t loops;
        const char* playlist;
        const char* order;
    } cases[] = {
        {1, 2, "ABC", "ABCBABCBA"},
        {1, 1, "ABC", "ABCBA"},
        {0, 2, "ABC", "ABCABC"},
        {0, 3, "A", "AAA"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.order);
        SBankRanSeq c;
        c.continuous = 1;
        c.pingPong = t.pingPong;
        c.loopCount = t.loops;
        loadContainer(c, t.playlist);
        EXPECT_EQ(heardOrder(), t.order);
        ASSERT_EQ(unload(), SND_Success);
    }
}

TEST_F(SndRanSeqTest, RandomStepPicksFollowTheRules)
{
    SNDRANDOM::g_uiRandom = 99;
    SBankRanSeq c;
    c.mode = 0;
    c.avoidRepeat = 1;
    loadContainer(c, "ABCD");
    const std::string avoid = stepOrder(30);
    for (size_t i = 1; i < avoid.size(); ++i)
        EXPECT_NE(avoid[i], avoid[i - 1]) << avoid;
    ASSERT_EQ(unload(), SND_Success);
    // Shuffle: each child once per cycle of four.
    c.randomMode = 1;
    c.avoidRepeat = 0;
    loadContainer(c, "ABCD");
    const std::string shuffle = stepOrder(12);
    for (size_t cycle = 0; cycle < 3; ++cycle) {
        std::string one = shuffle.substr(cycle * 4, 4);
        std::sort(one.begin(), one.end());
        EXPECT_EQ(one, "ABCD") << shuffle;
    }
    for (size_t i = 1; i < shuffle.size(); ++i)
        EXPECT_NE(shuffle[i], shuffle[i - 1]) << shuffle;
}

TEST_F(SndRanSeqTest, ASingleEntryAlwaysPlaysItsChildAndKeepsNoState)
{
    SBankRanSeq c;
    c.mode = 0;
    loadContainer(c, "B");
    EXPECT_EQ(stepOrder(3), "BBB");
    EXPECT_EQ(node<CSndRanSeqCntr>(kRsCntr)->StateCount(), 0u);
}

TEST_F(SndRanSeqTest, AllZeroWeightsPlayTheFirstChildAndEndARunWithoutACrash)
{
    SBankRanSeq c;
    c.mode = 0;
    c.continuous = 1;
    loadContainer(c, "ABC", SRsSounds(), {0, 0, 0});
    EXPECT_EQ(heardOrder(), "A");
}

// ---- the bank item ----------------------------------------------------------------------

TEST_F(SndRanSeqTest, ARandomPlaylistListingAnIDTwiceFailsWith35ASequenceAcceptsIt)
{
    SBankRanSeq c;
    c.id = 0x7210;
    c.playlist = {{kRsSoundA, 50}, {kRsSoundA, 50}};
    for (uint8_t mode : {0, 1}) {
        c.mode = mode;
        const HostBytes body = CHircBuilder::ranSeqBody(c);
        CSndRanSeqCntr* cntr = CSndRanSeqCntr::Create(0x7210, eSndContainerMode_Sequence);
        ASSERT_NE(cntr, nullptr);
        EXPECT_EQ(cntr->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false),
                  mode == 0 ? SND_ElementAlreadyInList : SND_Success);
        EXPECT_EQ(cntr->GetPlaylistLength(), mode == 0 ? 1u : 2u);
        cntr->Release();
    }
}

TEST_F(SndRanSeqTest, ABodyCutShortFailsWithTwo)
{
    SBankRanSeq c;
    c.id = 0x7211;
    c.playlist = {{kRsSoundA, 50}, {kRsSoundA + 1, 70}};
    const HostBytes body = CHircBuilder::ranSeqBody(c);
    // The container's own fields start 30 bytes before the end (28 fixed,
    // the child count is 4 bytes, then the playlist of 2 + 10 bytes).
    for (size_t cut = 1; cut <= 40; ++cut) {
        CSndRanSeqCntr* cntr = CSndRanSeqCntr::Create(0x7211, eSndContainerMode_Sequence);
        ASSERT_NE(cntr, nullptr);
        EXPECT_EQ(cntr->SetInitialValues(body.data(), uint32_t(body.size() - cut), nullptr, false), SND_Fail) << cut;
        cntr->Release();
    }
}

TEST_F(SndRanSeqTest, ATransitionOf1000PlusMinus200MsFallsIn800To1200)
{
    SBankRanSeq c;
    c.transitionMs = 1000.0f;
    c.transitionMinMs = -200.0f;
    c.transitionMaxMs = 200.0f;
    loadContainer(c, "AB");
    CSndRanSeqCntr* cntr = node<CSndRanSeqCntr>(kRsCntr);
    float low = 2000.0f, high = 0.0f;
    for (uint32_t seed = 1; seed < 400; seed += 3) {
        SNDRANDOM::g_uiRandom = seed * 7919u;
        const float t = cntr->TransitionTime(nullptr);
        low = std::min(low, t);
        high = std::max(high, t);
    }
    EXPECT_GE(low, 800.0f);
    EXPECT_LE(high, 1200.0f);
    EXPECT_LT(low, 850.0f);
    EXPECT_GT(high, 1150.0f);
    ASSERT_EQ(unload(), SND_Success);
    // Without a range no number is drawn.
    c.transitionMinMs = c.transitionMaxMs = 0.0f;
    loadContainer(c, "AB");
    SNDRANDOM::g_uiRandom = 5;
    EXPECT_EQ(node<CSndRanSeqCntr>(kRsCntr)->TransitionTime(nullptr), 1000.0f);
    EXPECT_EQ(SNDRANDOM::g_uiRandom, 5u);
}

}  // namespace
