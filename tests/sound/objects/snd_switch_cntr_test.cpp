// Switch containers: which nodes a play starts for the group's value, how
// a recorded play follows a change of the value, how the bank item is
// read, and which nodes a prepared value loads.
#include "sound/objects/snd_switch_cntr.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_registry.h"
#include "tests/sound/objects/snd_ranseq_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace SND::SoundEngine;

// The three sound IDs must stay consecutive and in this order: loadSwitch creates three sounds
// counting up from kSwA, and playing() turns a sound ID into a letter by its distance from kSwA.
const uint32_t kSwMaster = 0x7A00, kSwCntr = 0x7A10, kSwGroup = 0x7A20;
const uint32_t kSwA = 0x7A31, kSwB = 0x7A32, kSwC = 0x7A33;  // sounds
const uint32_t kSwMedia = 0x7A41;
// kValNone appears in no value list that twoValues() builds, so setting it exercises the path for
// a value the container does not know.
const uint32_t kValA = 0x7A51, kValB = 0x7A52, kValDefault = 0x7A53, kValNone = 0x7A5F;
const SndGameObjectID kSwObject = 7;

// Each test describes a container with twoValues(), loads it with loadSwitch(), then drives it
// with setSwitch() and play(), and reads the outcome from the renderer's list of instances.
// playing() tells which instance of a sound is there, while letters() gives the sounds alone as a
// short string.
class SndSwitchCntrTest : public SndNodeFixture {
protected:
    // mObject is a counted reference taken in loadSwitch. It goes back under the audio lock before
    // the base class tears the engine down. Tests that release it themselves set it to null, so
    // that it is not released twice.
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
    // Three sounds of a second each and the container over them.
    void loadSwitch(SBankSwitchCntr c)
    {
        // The IDs, bus, group and children set here overwrite whatever the caller put into c.
        // Callers choose just the value lists, the default, the validation flag and the node
        // parameters.
        CBankBuilder bank(0xB00);
        CHircBuilder items;
        addToneSounds(bank, items, kSwMaster, kSwMedia, kSwA, 3, [](uint32_t i) { return rsTone(32000, 4000); });
        c.id = kSwCntr;
        c.node.bus = kSwMaster;
        c.group = kSwGroup;
        c.children = {kSwA, kSwB, kSwC};
        items.switchCntr(c);
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
        ASSERT_EQ(RegisterGameObj(kSwObject), SND_Success);
        RenderAudio();
        AXControlTick(1);
        // The lookup comes after a rendered frame, once the registration has had its chance to
        // take effect. The reference it adds belongs to the fixture until TearDown or the test
        // gives it back.
        mObject = g_pRegistryMgr->GetObjAndAddref(kSwObject);
        ASSERT_NE(mObject, nullptr);
    }
    // Goes straight to the manager under the audio lock instead of queueing a request, so a
    // container that follows the value reacts before this returns. The paused-play test depends on
    // that: it looks for sound B without rendering a frame.
    void setSwitch(uint32_t value)
    {
        OSLockMutex(&g_csMain);
        g_pRTPCMgr->SetSwitchInternal(kSwGroup, value, mObject);
        OSUnlockMutex(&g_csMain);
    }
    // Holds the audio lock from the lookup to the release of the node, so the container cannot
    // change in between. A container that is not found gives SND_Fail, the same answer as a play
    // that fails.
    SNDRESULT play()
    {
        OSLockMutex(&g_csMain);
        SNDRESULT result = SND_Fail;
        if (CSndAudioNode* node = sndGetAudioNodeAndAddRef(kSwCntr)) {
            SndPBIParams params = {mObject, 1, 0, 0, 0};
            result = node->Play(params);
            node->Release();
        }
        OSUnlockMutex(&g_csMain);
        return result;
    }
    // Sound letter -> the pipeline of its instance, for what plays now.
    std::map<char, uint32_t> playing()
    {
        // One entry per sound: with two instances of the same sound the one listed later replaces
        // the earlier. Tests that need the number of instances count them in the list themselves.
        std::map<char, uint32_t> out;
        OSLockMutex(&g_csMain);
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
            out[char('A' + (p->GetSoundID() - kSwA))] = p->PipelineID();
        OSUnlockMutex(&g_csMain);
        return out;
    }
    // Stops everything and lets the stop fades end.
    void stopAll()
    {
        ASSERT_EQ(StopAll(), SND_Success);
        // At most 60 frames are run, and the loop ends as soon as nothing is listed. The check
        // below then fails if a fade has outlasted them.
        for (int i = 0; i < 60 && !letters().empty(); ++i) {
            RenderAudio();
            AXControlTick(1);
        }
        ASSERT_EQ(letters(), "");
    }
    std::string letters()
    {
        // The map is ordered by its key, so the letters come out sorted whatever the order in the
        // renderer's list: C started before A still reads "AC".
        std::string s;
        for (auto& p : playing())
            s += p.first;
        return s;
    }
    // Value A lists sounds A and C, value B lists B and C, and the default lists B alone. Sharing
    // C between the two values lets a change from A to B show all three outcomes: A leaves, B
    // starts and C carries on.
    static SBankSwitchCntr twoValues(bool validation)
    {
        SBankSwitchCntr c;
        c.continuousValidation = validation ? 1 : 0;
        c.defaultSwitch = kValDefault;
        c.switches = {{kValA, {kSwA, kSwC}}, {kValB, {kSwB, kSwC}}, {kValDefault, {kSwB}}};
        SBankSwitchNodeParams a;
        a.nodeID = kSwA;
        // Together with the fade time below this makes sound A fade out over 300 ms when a
        // followed change leaves it behind. B has no entry, so it gets cleared parameters.
        a.onSwitchMode = 1;
        a.fadeOutMs = 300;
        SBankSwitchNodeParams cp;
        cp.nodeID = kSwC;
        cp.continueToPlay = 1;
        c.nodeParams = {a, cp};
        return c;
    }
    CSndRegisteredObj* mObject = nullptr;
};

// Value A starts both sounds of its list. kValNone has no list, so the default value's list is
// used and B plays.
TEST_F(SndSwitchCntrTest, TheValuesListPlaysAndAValueWithoutOneFallsBackToTheDefault)
{
    loadSwitch(twoValues(false));
    setSwitch(kValA);
    EXPECT_EQ(play(), SND_Success);
    EXPECT_EQ(letters(), "AC");
    // Without this the sounds of the first play would still be listed and would mix into the
    // second result.
    stopAll();
    setSwitch(kValNone);
    EXPECT_EQ(play(), SND_Success);
    EXPECT_EQ(letters(), "B");
}

TEST_F(SndSwitchCntrTest, WithoutADefaultListANormalPlayFails)
{
    SBankSwitchCntr c = twoValues(false);
    // The default now names a value without a list either, so neither the lookup nor the fallback
    // finds nodes to start.
    c.defaultSwitch = kValNone;
    loadSwitch(c);
    setSwitch(kValNone);
    EXPECT_EQ(play(), SND_Fail);
    EXPECT_EQ(letters(), "");
}

// A is marked first-only. The second play under value A leaves it out, so one instance is counted.
// Playing under value B and returning to A makes the next play a first one again, which brings the
// count to two. No frame runs in between, so the earlier instance is still listed.
TEST_F(SndSwitchCntrTest, FirstOnlyNodesPlayOnlyOnTheFirstPlayOfAValue)
{
    SBankSwitchCntr c = twoValues(false);
    SBankSwitchNodeParams a;
    a.nodeID = kSwA;
    a.firstOnly = 1;
    c.nodeParams = {a};
    loadSwitch(c);
    // letters() would show a single A for one instance or for two, so the instances are counted
    // here.
    auto countA = [&]() {
        int n = 0;
        OSLockMutex(&g_csMain);
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
            n += p->GetSoundID() == kSwA;
        OSUnlockMutex(&g_csMain);
        return n;
    };
    setSwitch(kValA);
    play();
    play();
    EXPECT_EQ(countA(), 1);
    setSwitch(kValB);
    play();
    setSwitch(kValA);
    play();
    EXPECT_EQ(countA(), 2);
}

TEST_F(SndSwitchCntrTest, ContinuousValidationFadesTheOldNodesAndStartsTheNew)
{
    loadSwitch(twoValues(true));
    setSwitch(kValA);
    ASSERT_EQ(play(), SND_Success);
    // The pipeline IDs are kept from before the change. They tell an instance that played on from
    // a new one of the same sound, which the letters alone cannot.
    const std::map<char, uint32_t> before = playing();
    ASSERT_EQ(letters(), "AC");
    setSwitch(kValB);
    // A fades out over 300 ms (100 frames): still there 40 frames in, when
    // a stop without fade has long ended.
    for (int i = 0; i < 40; ++i) {
        RenderAudio();
        AXControlTick(1);
    }
    // 40 frames of 3 ms are 120 ms, less than half of A's fade, while B has already started beside
    // it.
    EXPECT_EQ(letters(), "ABC");
    // These bring the total to 140 frames, or 420 ms: past A's fade of 300 ms but well inside the
    // one second that B and C last.
    for (int i = 0; i < 100; ++i) {
        RenderAudio();
        AXControlTick(1);
    }
    const std::map<char, uint32_t> after = playing();
    EXPECT_EQ(letters(), "BC");
    // C is listed under both values with continue-to-play: the same instance.
    ASSERT_TRUE(after.count('C'));
    EXPECT_EQ(after.at('C'), before.at('C'));
    // A stop action ends the following of the value.
    stopAll();
    OSLockMutex(&g_csMain);
    // The container must have dropped its record of the play along with the stopped sounds.
    // Otherwise the value set next would start A and C again.
    EXPECT_EQ(node<CSndSwitchCntr>(kSwCntr)->ContPlaybackCount(), 0u);
    OSUnlockMutex(&g_csMain);
    setSwitch(kValA);
    EXPECT_EQ(letters(), "");
}

TEST_F(SndSwitchCntrTest, FadeTimesBeyondTheFadesRangeAreHeldAtItsEndNotCut)
{
    // The bank's u32 times past what a fade carries are the longest fade,
    // never a negative time that ends the old node at once.
    for (uint32_t ms : {0x80000000u, 0xFFFFFFFFu}) {
        SBankSwitchCntr c = twoValues(true);
        // Read as signed 32-bit numbers the two times are negative: 0x80000000 is the lowest value
        // and 0xFFFFFFFF is -1. A plain cast would therefore end the fade at once, and A would be
        // missing after the 40 frames.
        c.nodeParams[0].fadeOutMs = ms;
        loadSwitch(c);
        setSwitch(kValA);
        ASSERT_EQ(play(), SND_Success);
        setSwitch(kValB);
        for (int i = 0; i < 40; ++i) {
            RenderAudio();
            AXControlTick(1);
        }
        EXPECT_EQ(letters(), "ABC") << ms;
        stopAll();
        // The next pass loads the same items and registers the same object again, so the
        // reference, the registration and the bank all have to go first. The null keeps TearDown
        // from releasing the old pointer.
        OSLockMutex(&g_csMain);
        mObject->Release();
        mObject = nullptr;
        OSUnlockMutex(&g_csMain);
        ASSERT_EQ(UnregisterGameObj(kSwObject), SND_Success);
        ASSERT_EQ(unload(), SND_Success);
    }
}

TEST_F(SndSwitchCntrTest, AnUnregisteredGameObjectNoLongerFollowsTheValue)
{
    // A play recorded for an object that the game then unregisters follows
    // no later change: a global change neither reads the gone object nor
    // starts nodes for it.
    loadSwitch(twoValues(true));
    setSwitch(kValA);
    ASSERT_EQ(play(), SND_Success);
    // The sounds are left to run out by themselves, as 400 frames of 3 ms cover their one second.
    // stopAll() would not do here, because a stop ends the following of the value and would hide
    // what this test is about.
    for (int i = 0; i < 400 && !letters().empty(); ++i) {
        RenderAudio();
        AXControlTick(1);
    }
    ASSERT_EQ(letters(), "");
    OSLockMutex(&g_csMain);
    mObject->Release();
    mObject = nullptr;
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(UnregisterGameObj(kSwObject), SND_Success);
    // Gives the engine a frame to carry out the unregistration before the container's records are
    // counted.
    RenderAudio();
    AXControlTick(1);
    OSLockMutex(&g_csMain);
    CSndSwitchCntr* cntr = node<CSndSwitchCntr>(kSwCntr);
    EXPECT_EQ(cntr->ContPlaybackCount(), 0u);
    // The null object stands for a change that applies to all objects, so it would reach a record
    // left over from the unregistered one.
    cntr->SetSwitch(kValB, nullptr);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(letters(), "");
}

TEST_F(SndSwitchCntrTest, WithoutContinuousValidationAChangeLeavesWhatPlays)
{
    loadSwitch(twoValues(false));
    setSwitch(kValA);
    ASSERT_EQ(play(), SND_Success);
    const std::map<char, uint32_t> before = playing();
    setSwitch(kValB);
    for (int i = 0; i < 30; ++i) {
        RenderAudio();
        AXControlTick(1);
    }
    // Comparing the whole maps checks the pipeline IDs too, so a sound that was stopped and
    // started again would fail even though its letter is the same.
    EXPECT_EQ(playing(), before);
}

TEST_F(SndSwitchCntrTest, APausedPlayStartsTheNewValuesNodesPaused)
{
    loadSwitch(twoValues(true));
    setSwitch(kValA);
    ASSERT_EQ(play(), SND_Success);
    OSLockMutex(&g_csMain);
    CSndSwitchCntr* cntr = node<CSndSwitchCntr>(kSwCntr);
    ASSERT_EQ(cntr->Pause(nullptr, 0, 0, 4), SND_Success);
    OSUnlockMutex(&g_csMain);
    // The change comes while the recorded play is paused, and B's instance is inspected before any
    // frame runs.
    setSwitch(kValB);
    OSLockMutex(&g_csMain);
    bool sawB = false;
    for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
        if (p->GetSoundID() == kSwB) {
            sawB = true;
            EXPECT_TRUE(p->IsPaused());
        }
    OSUnlockMutex(&g_csMain);
    // The loop checks nothing when B is not listed, so this makes sure that an instance was really
    // seen.
    EXPECT_TRUE(sawB);
}

// ---- the bank item ----------------------------------------------------------------------------

struct SReadCase {
    const char* what;
    HostVector<SBankSwitchList> switches;
    size_t cut;  // bytes taken off the end
    SNDRESULT expected;
};

class SndSwitchReadTest : public SndNodeFixture {};

// Each case builds a complete item, shortens it and feeds it to a new container, which must answer
// with the expected result. The node parameters follow the value lists, so taking 3 bytes off
// damages just the parameters, while 26 bytes reach back into the list.
TEST_F(SndSwitchReadTest, ListsAreCheckedAsTheyAreRead)
{
    const SReadCase cases[] = {
        {"two values", {{1, {kSwA}}, {2, {kSwA, kSwB}}}, 0, SND_Success},
        {"a node twice under one value", {{1, {kSwA, kSwB, kSwA}}}, 0, SND_IDAlreadyInList},
        {"node ID 0", {{1, {0}}}, 0, SND_InvalidParameter},
        {"a list that ends early", {{1, {kSwA, kSwB}}}, 26, SND_Fail},
        {"node parameters that end early", {{1, {kSwA}}}, 3, SND_Fail},
    };
    for (const SReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        SBankSwitchCntr s;
        s.id = kSwCntr;
        s.switches = c.switches;
        SBankSwitchNodeParams p;
        p.nodeID = kSwA;
        s.nodeParams = {p};
        HostBytes body = CHircBuilder::switchCntrBody(s);
        // The cut is made after the item is built, so what stands before it still announces the
        // full lists and entries. The reader has to notice for itself that the bytes run out.
        body.resize(body.size() - c.cut);
        OSLockMutex(&g_csMain);
        CSndSwitchCntr* cntr = CSndSwitchCntr::Create(kSwCntr);
        ASSERT_NE(cntr, nullptr);
        EXPECT_EQ(cntr->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false), c.expected);
        // A container that refused its data is released like one that accepted it, which frees the
        // ID for the next case.
        cntr->Release();
        OSUnlockMutex(&g_csMain);
    }
}

TEST_F(SndSwitchReadTest, NodeParametersAreReadAndAMissingEntryIsAllClear)
{
    SBankSwitchCntr s;
    s.id = kSwCntr;
    SBankSwitchNodeParams p;
    p.nodeID = kSwA;
    // firstOnly is a flag, so 3 must read back as 1. In the mode below, 0xF9 is 11111001 in binary
    // and its low three bits give 1.
    p.firstOnly = 3;
    p.continueToPlay = 1;
    p.onSwitchMode = 0xF9;  // low 3 bits kept
    p.fadeOutMs = 250;
    p.fadeInMs = 125;
    s.nodeParams = {p};
    const HostBytes body = CHircBuilder::switchCntrBody(s);
    OSLockMutex(&g_csMain);
    CSndSwitchCntr* cntr = CSndSwitchCntr::Create(kSwCntr);
    ASSERT_EQ(cntr->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false), SND_Success);
    // Both results are held as copies, so they can still be checked after the container is
    // released.
    const SndSwitchNodeParams a = cntr->NodeParams(kSwA), b = cntr->NodeParams(kSwB);
    cntr->Release();
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(a.firstOnly, 1);
    EXPECT_EQ(a.continueToPlay, 1);
    EXPECT_EQ(a.onSwitchMode, 1);
    EXPECT_EQ(a.fadeOutMs, 250u);
    EXPECT_EQ(a.fadeInMs, 125u);
    EXPECT_EQ(b.firstOnly | b.continueToPlay | b.onSwitchMode, 0);
    EXPECT_EQ(b.fadeOutMs + b.fadeInMs, 0u);
}

// ---- preparation -----------------------------------------------------------------------------

// A node that counts how often its media is prepared.
class CPreparedNode : public CSndContainerBase {
public:
    explicit CPreparedNode(uint32_t id) : CSndContainerBase(id) {}
    // Reports itself as a sound although it derives from the container base, so the switch
    // container meets it as a playable leaf.
    uint32_t NodeCategory() const override { return eSndNodeCategory_Sound; }
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }
    SNDRESULT Play(SndPBIParams&) override { return SND_Fail; }
    SNDRESULT PrepareData() override
    {
        ++prepared;
        return SND_Success;
    }
    void UnPrepareData() override { --prepared; }
    // A balance rather than a total: 1 means the media is held once, and 0 that each preparation
    // has been undone.
    int prepared = 0;
};

TEST_F(SndSwitchReadTest, APreparedValueLoadsOnlyItsNodes)
{
    // The setting is global to the engine, so the old value is put back at the end for the tests
    // that follow.
    const uint8_t saved = g_settings.bEnableGameSyncPreparation;
    g_settings.bEnableGameSyncPreparation = 1;
    OSLockMutex(&g_csMain);
    // The stand-alone nodes are entered in the audio node index under the IDs that the container's
    // lists name, since no bank is loaded that would supply them.
    CPreparedNode* a = sndEnterIndex(new CPreparedNode(kSwA), eSndIndex_AudioNodes);
    CPreparedNode* b = sndEnterIndex(new CPreparedNode(kSwB), eSndIndex_AudioNodes);
    ASSERT_TRUE(a && b);
    SBankSwitchCntr s;
    s.id = kSwCntr;
    s.group = kSwGroup;
    s.switches = {{kValA, {kSwA}}, {kValB, {kSwB}}};
    const HostBytes body = CHircBuilder::switchCntrBody(s);
    CSndSwitchCntr* cntr = CSndSwitchCntr::Create(kSwCntr);
    ASSERT_EQ(cntr->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false), SND_Success);
    // Value A is prepared before the container is, so preparing the container loads A's node and
    // leaves B's alone.
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_Switch, kSwGroup, kValA, true), SND_Success);
    EXPECT_EQ(CSndAudioNode::PrepareNodeData(kSwCntr), SND_Success);
    EXPECT_EQ(a->prepared, 1);
    EXPECT_EQ(b->prepared, 0);
    // B's value becomes prepared: its node loads now; unprepared, it goes.
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_Switch, kSwGroup, kValB, true), SND_Success);
    // The test makes no call on the container here: being prepared already, it follows changes to
    // the prepared values of its group.
    EXPECT_EQ(b->prepared, 1);
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_Switch, kSwGroup, kValB, false), SND_Success);
    EXPECT_EQ(b->prepared, 0);
    CSndAudioNode::UnPrepareNodeData(kSwCntr);
    EXPECT_EQ(a->prepared, 0);
    EXPECT_EQ(cntr->PreparedCount(), 0u);
    // Undoes the first PrepareGameSync, so that value A does not stay prepared after this test.
    g_pStateMgr->PrepareGameSync(eSndGroupType_Switch, kSwGroup, kValA, false);
    cntr->Release();
    a->Release();
    b->Release();
    OSUnlockMutex(&g_csMain);
    g_settings.bEnableGameSyncPreparation = saved;
}

}  // namespace
