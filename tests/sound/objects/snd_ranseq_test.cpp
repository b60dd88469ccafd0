// Random/sequence containers read from banks and played: the children
// they pick in step and continuous style (seeded), their bank item, and
// continuous runs heard in the mix with each transition mode.
#include "sound/snd_registry.h"
#include "tests/sound/objects/snd_ranseq_fixture.h"

#include "sound/snd_registry.h"

#include <algorithm>

namespace {

// Loads random/sequence containers from a bank built in memory and checks what they play on the
// running engine. Step-style tests play the container once per child and collect the letters with
// stepOrder; continuous tests play it once and let heardOrder follow the run until nothing sounds.
// Others ask the node itself for its next child or its transition time, or feed it an item body
// without a bank. Tests that load several times unload in between, because the bank and node IDs
// are the same each time.
class SndRanSeqTest : public SndRanSeqFixture {};

// ---- orders --------------------------------------------------------------------------

TEST_F(SndRanSeqTest, StepStyleSequencesPlayInOrderAndPingPong)
{
    // The container remembers its place between plays, so six separate plays walk the playlist as
    // one run would.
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
    // Two ping-pong loops share the A between them, so they give 5 + 4 = 9 sounds. A single entry
    // still counts its loops: three loops play A three times.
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
    // Mode 0 makes the playlist a random one; randomMode below then switches it from standard
    // random to shuffle.
    c.mode = 0;
    c.avoidRepeat = 1;
    loadContainer(c, "ABCD");
    const std::string avoid = stepOrder(30);
    for (size_t i = 1; i < avoid.size(); ++i)
        EXPECT_NE(avoid[i], avoid[i - 1]) << avoid;
    ASSERT_EQ(unload(), SND_Success);
    // Shuffle: each child once per cycle of four.
    c.randomMode = 1;
    // With avoid-repeat off, the last check below shows that shuffle by itself keeps a child from
    // closing one cycle and opening the next.
    c.avoidRepeat = 0;
    // loadContainer takes c by value, so the children it added for the first bank are not in this
    // c and the same settings can be loaded again.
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
    // With one entry there is nothing to remember, so three plays leave no state behind.
    EXPECT_EQ(node<CSndRanSeqCntr>(kRsCntr)->StateCount(), 0u);
}

TEST_F(SndRanSeqTest, AllZeroWeightsPlayTheFirstChildAndEndARunWithoutACrash)
{
    SBankRanSeq c;
    c.mode = 0;
    c.continuous = 1;
    loadContainer(c, "ABC", SRsSounds(), {0, 0, 0});
    // heardOrder stops once nothing plays or is pending, so the lone A shows that no second child
    // was started.
    EXPECT_EQ(heardOrder(), "A");
}

// A playlist or switch list may name any node, the container itself
// included: such a play fails instead of playing itself until the stack
// runs out, and starts no sound.
class SndRanSeqLoopTest : public SndRanSeqTest {
protected:
    void expectPlayFailsSilently(uint32_t node)
    {
        // The return value alone would miss a sound started before the failure was noticed, so two
        // frames later the renderer's list is checked too, under the lock that guards it.
        EXPECT_EQ(sndPlayNode(node), SND_Fail);
        AXControlTick(2);
        OSLockMutex(&g_csMain);
        EXPECT_EQ(CSndURenderer::FirstPBI(), nullptr);
        OSUnlockMutex(&g_csMain);
    }
    // A switch container over one list naming the given node.
    void switchNaming(uint32_t named)
    {
        // The lambda runs later, inside loadContainer, so it copies the ID and switchNaming has to
        // be called first.
        mExtra = [named](CHircBuilder& items) {
            SBankSwitchCntr s;
            s.id = kRsOuter;
            s.node.bus = kRsMaster;
            // No switch is set in these tests, so the default picks the one list there is.
            s.defaultSwitch = 5;
            s.switches = {{5, {named}}};
            items.switchCntr(s);
        };
    }
};

TEST_F(SndRanSeqLoopTest, AStepPlaylistNamingItsOwnContainerFails)
{
    SBankRanSeq c;
    // The letters have no code for the container itself, so its entry is pushed by hand.
    c.playlist.push_back({kRsCntr, 50});
    loadContainer(c, "");
    expectPlayFailsSilently(kRsCntr);
}

TEST_F(SndRanSeqLoopTest, AContinuousPlaylistNamingItsOwnContainerFails)
{
    SBankRanSeq c;
    c.continuous = 1;
    c.loopCount = 0;
    // This entry comes before the A that loadContainer appends, so the sequence meets itself on
    // its first pick.
    c.playlist.push_back({kRsCntr, 50});
    loadContainer(c, "A");
    expectPlayFailsSilently(kRsCntr);
}

TEST_F(SndRanSeqLoopTest, ASwitchListNamingItsOwnContainerFails)
{
    switchNaming(kRsOuter);
    loadContainer(SBankRanSeq(), "A");
    expectPlayFailsSilently(kRsOuter);
}

TEST_F(SndRanSeqLoopTest, AContainerReachedAgainThroughAnotherOneFails)
{
    // The switch plays the container, whose only entry is the switch.
    switchNaming(kRsCntr);
    SBankRanSeq c;
    c.playlist.push_back({kRsOuter, 50});
    loadContainer(c, "");
    // Both ways into the circle are tried: switch, container, switch, and container, switch,
    // container.
    expectPlayFailsSilently(kRsOuter);
    expectPlayFailsSilently(kRsCntr);
}

TEST_F(SndRanSeqTest, AContinuousSequenceThatKeepsItsPlaceStartsWhereAStoppedRunLastChose)
{
    SBankRanSeq c;
    c.continuous = 1;
    c.resetAtEachPlay = 0;
    loadContainer(c, "ABC");
    // Waits until the stopped sounds are gone, for up to 50 frames: heardOrder counts whatever
    // plays when it first looks, so a leftover sound would be taken for the first child of the
    // next run.
    auto stopAll = [] {
        OSLockMutex(&g_csMain);
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(kRsCntr);
        node->Stop(nullptr, 0, 0, 4);
        node->Release();
        OSUnlockMutex(&g_csMain);
        for (int i = 0; i < 50 && CSndURenderer::FirstPBI(); ++i)
            AXControlTick(1);
        EXPECT_EQ(CSndURenderer::FirstPBI(), nullptr);
    };
    // Stopped while B plays, with C already chosen: the next run starts
    // with C.
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    AXControlTick(16);  // A (10 frames) is over, B has started
    stopAll();
    EXPECT_EQ(heardOrder().substr(0, 1), "C");
    // Stopped before anything started: nothing was chosen after A, so the
    // next run starts with A again.
    ASSERT_EQ(unload(), SND_Success);
    loadContainer(c, "ABC");
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    // No frame has passed since the play, so the run is stopped before A is heard.
    stopAll();
    EXPECT_EQ(heardOrder().substr(0, 1), "A");
    // With the reset flag every run starts with A.
    ASSERT_EQ(unload(), SND_Success);
    c.resetAtEachPlay = 1;
    loadContainer(c, "ABC");
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    AXControlTick(16);
    stopAll();
    EXPECT_EQ(heardOrder().substr(0, 1), "A");
}

TEST_F(SndRanSeqTest, PerObjectStatesAreKeptApartAndGoWithTheirObject)
{
    SBankRanSeq c;
    c.global = 0;
    loadContainer(c, "ABC");
    for (SndGameObjectID id : {201u, 202u})
        SND::SoundEngine::RegisterGameObj(id);
    // The registrations are queued; the objects can be fetched once the engine has processed a
    // frame.
    SND::SoundEngine::RenderAudio();
    AXControlTick(1);
    CSndRegisteredObj* one = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(201);
    CSndRegisteredObj* two = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(202);
    ASSERT_TRUE(one && two);
    CSndRanSeqCntr* cntr = node<CSndRanSeqCntr>(kRsCntr);
    auto next = [&](CSndRegisteredObj* object) {
        OSLockMutex(&g_csMain);
        uint16_t position = 0;
        uint32_t id = 0;
        // The child comes back with a reference that the caller has to release, and may be null.
        // Asking for it moves the object's place on without playing a sound.
        CSndAudioNode* child = cntr->GetNextToPlay(object, position, id);
        if (child)
            child->Release();
        OSUnlockMutex(&g_csMain);
        return letterOf(id);
    };
    std::string order;
    // Each object walks the sequence by itself: 201 gets A, B and C, 202 gets A and B, which
    // interleaved read A, B, A, C, B in the order of calls: 201, 201, 202, 201, 202.
    for (CSndRegisteredObj* object : {one, one, two, one, two})
        order += next(object);
    EXPECT_EQ(order, "ABACB");
    EXPECT_EQ(cntr->StateCount(), 2u);
    one->Release();
    two->Release();
    SND::SoundEngine::UnregisterGameObj(201);
    SND::SoundEngine::RenderAudio();
    AXControlTick(1);
    EXPECT_EQ(cntr->StateCount(), 1u);
}

// ---- the bank item ----------------------------------------------------------------------

TEST_F(SndRanSeqTest, ARandomPlaylistListingAnIDTwiceFailsWith35ASequenceAcceptsIt)
{
    SBankRanSeq c;
    c.id = 0x7210;
    c.playlist = {{kRsSoundA, 50}, {kRsSoundA, 50}};
    // The container is created as a sequence both times; the mode in the body decides which kind
    // of playlist it reads.
    for (uint8_t mode : {0, 1}) {
        c.mode = mode;
        const HostBytes body = CHircBuilder::ranSeqBody(c);
        CSndRanSeqCntr* cntr = CSndRanSeqCntr::Create(0x7210, eSndContainerMode_Sequence);
        ASSERT_NE(cntr, nullptr);
        EXPECT_EQ(cntr->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false),
                  mode == 0 ? SND_ElementAlreadyInList : SND_Success);
        // The failed read keeps what came before the duplicate, so one entry is left.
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
        // The size passed is short but the buffer is whole, so the reader has to stop by the size
        // and cannot count on running out of bytes.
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
    // The 133 seeds must reach within 50 ms of both ends, which shows that the draw covers the
    // range and does not merely stay inside it.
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
    // An unchanged generator proves that nothing was drawn, so a container without a range does
    // not shift the seeded orders of others.
    EXPECT_EQ(SNDRANDOM::g_uiRandom, 5u);
}

TEST_F(SndRanSeqTest, AGameParameterCurveOnTheTransitionTimeAddsItsSeconds)
{
    SBankRanSeq c;
    c.transitionMs = 1000.0f;
    // 0..100 gives 0..2 seconds more.
    c.node.curves = {{0x40, eSndParam_TransitionTime, 1, 0, {{0.0f, 0.0f, 4}, {100.0f, 2.0f, 4}}}};
    loadContainer(c, "AB");
    // 50 is halfway along the curve and gives 1 second; the curve counts in seconds and the
    // transition in milliseconds, so 1000 + 1000 = 2000.
    ASSERT_EQ(SND::SoundEngine::SetRTPCValue(0x40, 50.0f, kSndInvalidGameObject, 0, 4), SND_Success);
    SND::SoundEngine::RenderAudio();
    AXControlTick(1);
    OSLockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(node<CSndRanSeqCntr>(kRsCntr)->TransitionTime(nullptr), 2000.0f);
    OSUnlockMutex(&g_csMain);
}

}  // namespace
