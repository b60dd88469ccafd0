// Dynamic sequences (opened and filled through the tests' door, since the
// engine has no operation that does it) and dialogue events read from
// banks.
#include "sound/objects/snd_dialogue.h"
#include "sound/objects/snd_dynamic_seq.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"
#include "tests/sound/objects/snd_ranseq_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The tests' way in: opens a sequence and fills its playlist.
class CSndDynamicSequenceTestDoor {
public:
    // The caller owns the reference that comes with the new sequence and has to release it. The
    // tests call this with the main lock held.
    static CSndDynamicSequence* Open(uint32_t id, SndPlayingID playingID, uint32_t type)
    {
        return CSndDynamicSequence::Create(id, playingID, type);
    }
    static bool Add(CSndDynamicSequence* s, uint32_t nodeID, void* info = nullptr, int32_t delayMs = 0)
    {
        // The item takes the delay before the custom info, the other way round from this
        // function's parameters.
        return s->AddItem({nodeID, delayMs, info, nullptr});
    }
    // Makes a node current by hand, so a test need not render until that item is reached.
    static void SetCurrent(CSndDynamicSequence* s, uint32_t nodeID) { s->m_ulCurrentNodeID = nodeID; }
};

namespace {

using namespace SND::SoundEngine;
using Door = CSndDynamicSequenceTestDoor;

const uint32_t kDsMaster = 0x7C00, kDsSeq = 0x7C10;
// Only A and B are loaded, as two sounds with IDs in a row. kDsMissing lies outside them and names
// no node.
const uint32_t kDsA = 0x7C31, kDsB = 0x7C32, kDsMissing = 0x7C3F;
const uint32_t kDsMedia = 0x7C41;
const SndGameObjectID kDsObject = 9;
const SndPlayingID kDsPlaying = 0x7C77;
const int32_t kDsLinear = 4;

// The node ID and custom info of each ended item, in the order reported. It is global and outlives
// a test, so SetUp clears it.
std::vector<std::pair<uint32_t, void*>> gEnded;

// Receives the callbacks of kDsPlaying and keeps only the ends of sequence items.
void onItemEnd(uint32_t type, void* info)
{
    if (type == SndCallback_EndOfDynamicSequenceItem) {
        const auto* item = static_cast<SndDynamicSequenceItemCallbackInfo*>(info);
        gEnded.push_back({item->audioNodeID, item->pCustomInfo});
    }
}

class SndDynamicSequenceTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        gEnded.clear();
        CBankBuilder bank(0xB00);
        CHircBuilder items;
        addToneSounds(bank, items, kDsMaster, kDsMedia, kDsA, 2, [](uint32_t) { return rsTone(32000, 4000); });
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
        ASSERT_EQ(RegisterGameObj(kDsObject), SND_Success);
        RenderAudio();
        AXControlTick(1);
        OSLockMutex(&g_csMain);
        // This adds a reference, which TearDown gives back.
        mObject = g_pRegistryMgr->GetObjAndAddref(kDsObject);
        // The playing ID has to be known before a sequence plays under it, since the item ends are
        // reported to the callback registered here.
        g_pPlayingMgr->AddPlayingID(kDsPlaying, kDsObject, nullptr, onItemEnd, nullptr,
                                    SndCallback_EndOfDynamicSequenceItem, 0);
        OSUnlockMutex(&g_csMain);
        // Checked after unlocking, because a failing ASSERT returns from SetUp and would leave the
        // main lock held.
        ASSERT_NE(mObject, nullptr);
    }
    // Runs even when SetUp stopped at a failed ASSERT, so both pointers may still be null. mSeq is
    // also null when a test has released its sequence itself.
    void TearDown() override
    {
        OSLockMutex(&g_csMain);
        if (mSeq)
            mSeq->Release();
        if (mObject)
            mObject->Release();
        OSUnlockMutex(&g_csMain);
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    // A sequence on the object with these items.
    void open(const std::vector<std::pair<uint32_t, void*>>& items, uint32_t type = 0)
    {
        OSLockMutex(&g_csMain);
        mSeq = Door::Open(kDsSeq, kDsPlaying, type);
        OSUnlockMutex(&g_csMain);
        ASSERT_NE(mSeq, nullptr);
        // Without an object the sequence would go to the playing state but take no item from its
        // list.
        mSeq->SetGameObject(mObject);
        for (auto& item : items)
            ASSERT_TRUE(Door::Add(mSeq, item.first, item.second));
    }
    // Runs a command under the engine's lock.
    template <class F>
    void locked(F f)
    {
        OSLockMutex(&g_csMain);
        f();
        OSUnlockMutex(&g_csMain);
    }
    // The sounds with instances, by letter, and how many are paused.
    static std::string playing(int* paused = nullptr)
    {
        std::string s;
        int p = 0;
        OSLockMutex(&g_csMain);
        for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem) {
            // The IDs follow each other, so the distance from kDsA picks the letter: 0x7C32 -
            // 0x7C31 = 1 gives B. A sound with two instances appears twice.
            s += char('A' + (pbi->GetSoundID() - kDsA));
            p += pbi->IsPaused() ? 1 : 0;
        }
        OSUnlockMutex(&g_csMain);
        if (paused)
            *paused = p;
        return s;
    }
    CSndRegisteredObj* mObject = nullptr;
    CSndDynamicSequence* mSeq = nullptr;
};

// Only the addresses matter: they are the custom info by which the tests tell items apart.
int gC1, gC2;

TEST_F(SndDynamicSequenceTest, AnEmptyItemEndsAtOnceAndTheNextOneStarts)
{
    open({{0, &gC1}, {kDsA, &gC2}, {kDsB, nullptr}});
    locked([&] { EXPECT_EQ(mSeq->Play(0, kDsLinear), SND_Success); });
    // Node ID 0 has nothing to play, so its end is reported from within Play, before any frame is
    // rendered.
    ASSERT_EQ(gEnded.size(), 1u);
    EXPECT_EQ(gEnded[0], std::make_pair(0u, static_cast<void*>(&gC1)));
    EXPECT_EQ(playing(), "A");
    EXPECT_EQ(mSeq->State(), CSndDynamicSequence::eState_Playing);
    // A has an instance already but still counts as the next node, not the current one.
    EXPECT_EQ(mSeq->NextNodeID(), kDsA);
    // Of three items the empty one and A have been taken, which leaves 1.
    EXPECT_EQ(mSeq->PlaylistCount(), 1u);  // B waits
    EXPECT_NE(mSeq->SequenceID(), 0u);
    // A second Play while playing starts nothing.
    locked([&] { mSeq->Play(0, kDsLinear); });
    EXPECT_EQ(playing(), "A");
}

TEST_F(SndDynamicSequenceTest, AnItemThatCannotPlayIsReportedAndTheSequenceWaits)
{
    open({{kDsMissing, &gC2}});
    locked([&] { mSeq->Play(0, kDsLinear); });
    ASSERT_EQ(gEnded.size(), 1u);
    EXPECT_EQ(gEnded[0], std::make_pair(kDsMissing, static_cast<void*>(&gC2)));
    // The failed item is used up and reported like one that ended. With the list empty the
    // sequence waits instead of stopping.
    EXPECT_EQ(mSeq->State(), CSndDynamicSequence::eState_Waiting);
    EXPECT_EQ(playing(), "");
    locked([&] { mSeq->ResumeWaiting(); });  // nothing to resume with
    EXPECT_EQ(mSeq->State(), CSndDynamicSequence::eState_Waiting);
    // Items added later: ResumeWaiting plays the next.
    ASSERT_TRUE(Door::Add(mSeq, kDsB));
    locked([&] { mSeq->ResumeWaiting(); });
    EXPECT_EQ(mSeq->State(), CSndDynamicSequence::eState_Playing);
    EXPECT_EQ(playing(), "B");
}

TEST_F(SndDynamicSequenceTest, TwoPausesNeedTwoResumes)
{
    open({{kDsA, nullptr}});
    locked([&] { mSeq->Play(0, kDsLinear); });
    AXControlTick(2);
    locked([&] {
        mSeq->Pause(0, kDsLinear);
        mSeq->Pause(0, kDsLinear);
        // Two pauses less one resume leave a count of 1, so the sound stays paused. Only the
        // resume that brings the count to 0 lets it go on.
        mSeq->Resume(0, kDsLinear);
    });
    AXControlTick(2);
    int paused = 0;
    EXPECT_EQ(playing(&paused), "A");
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(mSeq->PauseCount(), 1u);
    locked([&] { mSeq->Resume(0, kDsLinear); });
    AXControlTick(2);
    EXPECT_EQ(playing(&paused), "A");
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(mSeq->PauseCount(), 0u);
}

TEST_F(SndDynamicSequenceTest, BreakLetsTheItemsPlayAndStopEndsThem)
{
    struct SCase {
        bool breakIt;
        const char* after;
    } cases[] = {{true, "AB"}, {false, ""}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.breakIt);
        open({{kDsA, nullptr}, {kDsB, nullptr}});
        locked([&] { mSeq->Play(0, kDsLinear); });
        // A is now the current node, B the prepared next one.
        Door::SetCurrent(mSeq, kDsA);
        // This stop of type Break lets the next Play bring in B while A goes on, so both sounds
        // have instances when the case's own command comes.
        locked([&] { mSeq->_Stop(eSndDynamicSequence_Break, 0, kDsLinear); });
        locked([&] {
            mSeq->Play(0, kDsLinear);  // B starts
            if (c.breakIt)
                mSeq->Break();
            else
                mSeq->Stop(0, kDsLinear);
        });
        // Stopped instances leave the list only as frames go by. Sounds that Break left alone are
        // still there after these 20 frames.
        for (int f = 0; f < 20; ++f) {
            RenderAudio();
            AXControlTick(1);
        }
        std::string now = playing();
        // Sorted because the order of the instance list is not what is tested.
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, c.after);
        EXPECT_EQ(mSeq->State(), CSndDynamicSequence::eState_Stopped);
        EXPECT_EQ(mSeq->SequenceID(), 0u);
        // After Break, A and B still play. They have to end here or the next case would find them
        // in its list.
        ASSERT_EQ(StopAll(), SND_Success);
        AXControlTick(4);
        locked([&] { mSeq->Release(); });
        // open overwrites mSeq, so the old sequence is released first, and the null keeps TearDown
        // from releasing it again if the loop ends here.
        mSeq = nullptr;
    }
}

TEST_F(SndDynamicSequenceTest, ATypeZeroSequencePlayedAgainTakesANewSequenceID)
{
    open({{kDsA, nullptr}, {kDsB, nullptr}});
    locked([&] { mSeq->Play(0, kDsLinear); });
    const uint32_t first = mSeq->SequenceID();
    EXPECT_NE(first, 0u);
    locked([&] {
        mSeq->Stop(0, kDsLinear);
        mSeq->Play(0, kDsLinear);
    });
    // A stopped sequence has ID 0, so a value other than 0 shows that the second Play took an ID,
    // and the next check that it is not the old one.
    EXPECT_NE(mSeq->SequenceID(), 0u);
    EXPECT_NE(mSeq->SequenceID(), first);
}

TEST_F(SndDynamicSequenceTest, AnotherTypePlaysWithoutASequenceID)
{
    open({{kDsA, nullptr}}, 1);
    locked([&] { mSeq->Play(0, kDsLinear); });
    EXPECT_EQ(playing(), "A");
    EXPECT_EQ(mSeq->SequenceID(), 0u);
}

TEST_F(SndDynamicSequenceTest, WithoutAGameObjectNothingIsTaken)
{
    OSLockMutex(&g_csMain);
    // Opened without the open helper, which would set the object.
    mSeq = Door::Open(kDsSeq, kDsPlaying, 0);
    OSUnlockMutex(&g_csMain);
    ASSERT_TRUE(Door::Add(mSeq, kDsA));
    locked([&] { mSeq->Play(0, kDsLinear); });
    EXPECT_EQ(mSeq->State(), CSndDynamicSequence::eState_Playing);
    // The item stays in the list although the state says playing. Asking for the node directly
    // fails for the same reason.
    EXPECT_EQ(mSeq->PlaylistCount(), 1u);
    EXPECT_EQ(playing(), "");
    EXPECT_EQ(mSeq->_PlayNode(kDsA, 0, 0, kDsLinear), SND_Fail);
}

TEST_F(SndDynamicSequenceTest, AnItemsDelayBecomesItsStartOffsetAndANegativeOneStartsAtOnce)
{
    const struct {
        int32_t delayMs;
        int32_t offset;
    } cases[] = {{100, 3200}, {0, 0}, {-100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        open({});
        // Added by hand because the open helper passes no delay.
        ASSERT_TRUE(Door::Add(mSeq, kDsA, nullptr, c.delayMs));
        // No case expects -1, so a Play that made no instance fails the comparison below.
        int32_t offset = -1;
        locked([&] {
            mSeq->Play(0, kDsLinear);
            // Read before a frame is rendered, so this is still the offset that Play gave.
            if (CSndPBI* pbi = CSndURenderer::FirstPBI())
                offset = pbi->FrameOffset();
            mSeq->Stop(0, kDsLinear);
            mSeq->Release();
        });
        mSeq = nullptr;
        EXPECT_EQ(offset, c.offset);
        // Waits up to 10 frames for the stopped instance to go, since the next case reads the
        // first instance in the list and must not find this one.
        for (int f = 0; f < 10 && !playing().empty(); ++f) {
            RenderAudio();
            AXControlTick(1);
        }
        ASSERT_EQ(playing(), "");
    }
}

TEST_F(SndDynamicSequenceTest, TheAllActionsReachSequencesOfTheirObject)
{
    open({{kDsA, nullptr}, {kDsB, nullptr}});
    locked([&] { mSeq->Play(0, kDsLinear); });
    // A made-up pointer that matches no sequence's object, so the pause for it changes nothing. It
    // is good for comparing only and must not be followed.
    CSndRegisteredObj* other = reinterpret_cast<CSndRegisteredObj*>(&gC1);
    locked([&] { CSndDynamicSequence::AllExecAll(eSndActionParam_Pause, other); });
    EXPECT_EQ(mSeq->PauseCount(), 0u);
    locked([&] { CSndDynamicSequence::AllExecAll(eSndActionParam_Pause, mObject); });
    EXPECT_EQ(mSeq->PauseCount(), 1u);
    // Null stands for all objects, so this resume reaches the sequence as well.
    locked([&] { CSndDynamicSequence::AllExecAll(eSndActionParam_Resume, nullptr); });
    EXPECT_EQ(mSeq->PauseCount(), 0u);
    locked([&] { CSndDynamicSequence::AllExecAll(eSndActionParam_Stop, nullptr); });
    EXPECT_EQ(mSeq->State(), CSndDynamicSequence::eState_Stopped);
    // A was still the next node when the stop came, and stopping clears it.
    EXPECT_EQ(mSeq->NextNodeID(), 0u);
}

// ---- dialogue events ------------------------------------------------------------------------

class SndDialogueEventTest : public SndNodeFixture {
protected:
    // The lookup adds a reference that is dropped at once, so callers get a borrowed pointer that
    // lasts only as long as a loaded bank holds the event. The reference counts checked below thus
    // include none from this helper.
    static CSndDialogueEvent* event(uint32_t id)
    {
        CSndIndexable* found = g_pIndex->tables[eSndIndex_DialogueEvents].GetPtrAndAddRef(id);
        if (found)
            found->Release();
        return static_cast<CSndDialogueEvent*>(found);
    }
};

TEST_F(SndDialogueEventTest, TheIDsAndTreeAreKeptAndAnEmptyEventLoadsEmpty)
{
    SBankDialogueEvent full;
    full.id = 0x7D01;
    full.ids = {0x7D11, 0x7D12};
    full.first = 7;
    full.second = 9;
    full.tree = {1, 2, 3, 4, 5};
    SBankDialogueEvent empty;
    empty.id = 0x7D02;
    CHircBuilder items;
    items.dialogueEvent(full).dialogueEvent(empty);
    ASSERT_EQ(loadItems(items), SND_Success);
    const CSndDialogueEvent* e = event(0x7D01);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->IDCount(), 2u);
    EXPECT_EQ(e->IDs()[0], 0x7D11u);
    EXPECT_EQ(e->IDs()[1], 0x7D12u);
    ASSERT_EQ(e->Tree().m_size, 5u);
    EXPECT_EQ(e->Tree().m_pData[4], 5);
    EXPECT_EQ(e->Tree().m_first, 7);
    EXPECT_EQ(e->Tree().m_second, 9);
    const CSndDialogueEvent* none = event(0x7D02);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->IDCount(), 0u);
    // An event without IDs or a tree has null pointers here, so check the counts before reading.
    EXPECT_EQ(none->IDs(), nullptr);
    EXPECT_EQ(none->Tree().m_pData, nullptr);
    // A second bank with the same ID shares the event.
    CHircBuilder again;
    again.dialogueEvent(empty);
    ASSERT_EQ(loadItems(again, 0xB01), SND_Success);
    EXPECT_EQ(event(0x7D02), none);
    // One reference for each of the two banks. Unloading the second takes back its own and leaves
    // the event to the first.
    EXPECT_EQ(none->refCount, 2);
    ASSERT_EQ(unload(0xB01), SND_Success);
    EXPECT_EQ(none->refCount, 1);
}

TEST_F(SndDialogueEventTest, ABodyShorterThanItsCountsFails)
{
    SBankDialogueEvent e;
    e.id = 0x7D03;
    e.ids = {1, 2, 3};
    e.tree = {1, 2, 3, 4};
    const HostBytes body = CHircBuilder::dialogueEventBody(e);
    OSLockMutex(&g_csMain);
    // Tries each length from 0 up to the whole body, and only the whole body may load. The memory
    // behind the data stays complete, so a short length has to be caught by checking the length
    // given.
    for (size_t cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A new event for each length, so nothing a failed load left behind can affect the next.
        CSndDialogueEvent* event = CSndDialogueEvent::Create(0x7D03);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->SetInitialValues(body.data(), uint32_t(cut), nullptr, false),
                  cut == body.size() ? SND_Success : SND_Fail);
        event->Release();
    }
    // A count far beyond the body is refused before any room is made.
    HostBytes huge = body;
    // Only this byte changes and the length passed stays true, so the refusal comes from the count
    // alone.
    huge[4] = 0x7F;
    CSndDialogueEvent* event = CSndDialogueEvent::Create(0x7D03);
    EXPECT_EQ(event->SetInitialValues(huge.data(), uint32_t(huge.size()), nullptr, false), SND_Fail);
    event->Release();
    OSUnlockMutex(&g_csMain);
}

}  // namespace
