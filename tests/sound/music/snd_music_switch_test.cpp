// Music switch containers: reading item 12, the value-to-node look-up,
// children, actions and game-sync preparation.
#include "sound/music/snd_music_switch.h"
#include "sound/objects/snd_container_base.h"
#include "sound/snd_engine_api.h"
#include "tests/sound/music/snd_music_item_fixture.h"

namespace {

// Checks how a music switch container turns a value into a node: bodies are built in memory, read
// into a container, then queried. The tests share one flow, where switchOf describes the
// container, bankMusicSwitchBody turns that into bytes and make reads them, though one test loads
// a whole bank instead. Good bodies are checked for look-up and folding of repeated values, bad or
// oversized ones for failing without leaving a node behind. The last test drives preparation
// through the global state manager, where the order of preparing values, preparing the container
// and undoing both decides the expected counts.
const uint32_t kMsCntr = 0x6100;
const uint32_t kMsGroup = 0x6110;
const uint32_t kMsValA = 0x6121, kMsValB = 0x6122, kMsValC = 0x6123;
const uint32_t kMsN1 = 0x6131, kMsN2 = 0x6132, kMsN3 = 0x6133;

class MusicSwitchCntrTest : public SndMusicItemFixture {
protected:
    // The container's id is kMsCntr in each body built here, so a test can look it up after a load
    // or a failure. Group type 1 is read back as eSndGroupType_State, and a default of 0 matches
    // none of the values used with it.
    static SBankMusicSwitch switchOf(const HostVector<SBankMusicSwitchEntry>& entries, uint32_t defaultSwitch = 0)
    {
        SBankMusicSwitch s;
        s.music = meter(kMsCntr);
        s.rules.push_back(SBankMusicRule());
        s.groupType = 1;
        s.group = kMsGroup;
        s.defaultSwitch = defaultSwitch;
        s.entries = entries;
        return s;
    }
    // Reads the body into a new container under the main lock; null when
    // it did not read (its result in `result`).
    CSndMusicSwitchCntr* make(const HostBytes& body, SNDRESULT& result)
    {
        OSLockMutex(&g_csMain);
        // The id is the first four bytes of the body, big-endian, and is needed to create the
        // container before the rest is read.
        CSndMusicSwitchCntr* c = CSndMusicSwitchCntr::Create(readBE32(body.data()));
        result = c ? c->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false) : SND_Fail;
        OSUnlockMutex(&g_csMain);
        // A container that failed to read is released here, so the caller has nothing to clean up
        // and can expect the id to be gone from the index.
        if (c && result != SND_Success) {
            releaseLocked(c);
            return nullptr;
        }
        if (c)
            mMade.push_back(c);
        return c;
    }
};

TEST_F(MusicSwitchCntrTest, ALaterEntryOfAValueReplacesItsNodeAndTheDefaultCoversTheRest)
{
    SNDRESULT result = SND_Fail;
    // A is listed twice, with N1 and then N3: the later node wins, but A keeps its first position.
    // C has no entry, so it takes the node of the default B, which is N2, and still counts as
    // success.
    CSndMusicSwitchCntr* c =
        make(bankMusicSwitchBody(switchOf({{kMsValA, kMsN1}, {kMsValB, kMsN2}, {kMsValA, kMsN3}}, kMsValB)), result);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->NodeCategory(), 9u);
    EXPECT_EQ(c->GroupID(), kMsGroup);
    EXPECT_EQ(c->GroupType(), eSndGroupType_State);
    EXPECT_TRUE(c->ContinuePlayback());
    // One entry per value, in the order the values first appear.
    ASSERT_EQ(c->EntryCount(), 2u);
    EXPECT_EQ(c->Entry(0).switchID, kMsValA);
    EXPECT_EQ(c->Entry(1).switchID, kMsValB);
    struct {
        uint32_t value, node;
        SNDRESULT result;
    } cases[] = {{kMsValA, kMsN3, SND_Success}, {kMsValB, kMsN2, SND_Success}, {kMsValC, kMsN2, SND_Success}};
    for (const auto& t : cases) {
        // Starts as a value no entry uses, so a look-up that leaves the output unwritten shows up.
        uint32_t node = 0xDEAD;
        EXPECT_EQ(c->GetSwitchNode(t.value, node), t.result) << std::hex << t.value;
        EXPECT_EQ(node, t.node) << std::hex << t.value;
    }
}

TEST_F(MusicSwitchCntrTest, AValueWithoutEntryOrDefaultGivesSilenceAnd57)
{
    SNDRESULT result = SND_Fail;
    // The default C has no entry of its own, so falling back to it for B finds nothing either.
    SBankMusicSwitch s = switchOf({{kMsValA, kMsN1}}, kMsValC);
    s.continuePlayback = 0;
    CSndMusicSwitchCntr* c = make(bankMusicSwitchBody(s), result);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->ContinuePlayback());
    uint32_t node = 0xDEAD;
    EXPECT_EQ(c->GetSwitchNode(kMsValB, node), SND_NoSwitchNode);
    // The output is cleared even though the look-up fails.
    EXPECT_EQ(node, 0u);
}

TEST_F(MusicSwitchCntrTest, ABodyCutShortFailsWhereverItEnds)
{
    const HostBytes body = bankMusicSwitchBody(switchOf({{kMsValA, kMsN1}, {kMsValB, kMsN2}}));
    // Inside the entries, the count, the group fields, the rules.
    for (size_t cut : {size_t(1), size_t(8), size_t(16), size_t(20), size_t(29), size_t(60)}) {
        SNDRESULT result = SND_Success;
        // The cut is counted from the end, where the entries are, at 8 bytes each: 8 drops the
        // second entry whole and 16 drops both, while the count in front of them still says two.
        HostBytes shorter(body.begin(), body.end() - ptrdiff_t(cut));
        EXPECT_EQ(make(shorter, result), nullptr) << cut;
        EXPECT_EQ(result, SND_Fail) << cut;
        EXPECT_EQ(node(kMsCntr), nullptr) << cut;
    }
}

TEST_F(MusicSwitchCntrTest, EntriesThatMemoryCannotHoldFailTheItemWith52)
{
    // The entries read (640 kB of the 1 MB pool) leave no room to keep
    // them: a container missing values would play silence for them, so it
    // does not load, rather than loading as a success with less data.
    HostVector<SBankMusicSwitchEntry> many;
    // The values are all different, so folding cannot shrink the list: 80000 entries of 8 bytes
    // are 640000 bytes.
    for (uint32_t i = 0; i < 80000; ++i)
        many.push_back({i + 1, kMsN1});
    SNDRESULT result = SND_Success;
    EXPECT_EQ(make(bankMusicSwitchBody(switchOf(many)), result), nullptr);
    EXPECT_EQ(result, SND_InsufficientMemory);
    EXPECT_EQ(node(kMsCntr), nullptr);
}

TEST_F(MusicSwitchCntrTest, ManyEntriesOfFewValuesReadQuickly)
{
    // Duplicates fold without a quadratic search.
    HostVector<SBankMusicSwitchEntry> many;
    // The values cycle through A, B and C while the node rises with each entry. 39999 % 3 is 0, so
    // the very last entry belongs to A and its node is the one A must keep.
    for (uint32_t i = 0; i < 40000; ++i)
        many.push_back({kMsValA + (i % 3), kMsN1 + i});
    SNDRESULT result = SND_Fail;
    CSndMusicSwitchCntr* c = make(bankMusicSwitchBody(switchOf(many)), result);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->EntryCount(), 3u);
    uint32_t node = 0;
    EXPECT_EQ(c->GetSwitchNode(kMsValA, node), SND_Success);
    EXPECT_EQ(node, kMsN1 + 39999);
}

TEST_F(MusicSwitchCntrTest, LoadsFromABankWithMusicChildrenOnlyAndRefusesASeek)
{
    CHircBuilder items;
    items.item(10, segmentBody(meter(kMsN1), 1000.0, {0.0, 1000.0}));
    SBankMusicTrack t;
    t.id = kMsN2;
    items.item(11, bankMusicTrackBody(t));
    SBankMusicSwitch s = switchOf({{kMsValA, kMsN1}});
    // Only the segment is named as a child; the track is loaded beside it, to be offered and
    // refused below.
    s.music.children = {kMsN1};
    items.item(12, bankMusicSwitchBody(s));
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndMusicSwitchCntr* c = node<CSndMusicSwitchCntr>(kMsCntr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Children(), 1u);
    OSLockMutex(&g_csMain);
    EXPECT_EQ(c->CanAddChild(track(kMsN2)), SND_WrongChildType);
    ActionParams seek = {};
    seek.eType = eSndActionParam_Seek;
    EXPECT_EQ(c->ExecuteAction(seek), SND_Fail);
    OSUnlockMutex(&g_csMain);
}

// Counts its preparations less their undoing: 1 means prepared once, 2 would show a doubled call
// and a negative number an undo too many.
class CMsPreparedNode : public CSndContainerBase {
public:
    explicit CMsPreparedNode(uint32_t id) : CSndContainerBase(id) {}
    uint32_t NodeCategory() const override { return eSndNodeCategory_MusicSegment; }
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }
    SNDRESULT Play(SndPBIParams&) override { return SND_Fail; }
    SNDRESULT PrepareData() override
    {
        // Refuses before counting, so a refused call leaves nothing to undo.
        if (refuse)
            return SND_Fail;
        ++prepared;
        return SND_Success;
    }
    void UnPrepareData() override { --prepared; }
    int prepared = 0;
    bool refuse = false;
};

TEST_F(MusicSwitchCntrTest, WithGameSyncPreparationOnlyPreparedValuesLoadTheirNodes)
{
    using SND::SoundEngine::g_pStateMgr;
    using SND::SoundEngine::g_settings;
    const uint8_t saved = g_settings.bEnableGameSyncPreparation;
    g_settings.bEnableGameSyncPreparation = 1;
    SNDRESULT result = SND_Fail;
    // Value C has no node (silence): nothing to load for it.
    CSndMusicSwitchCntr* c =
        make(bankMusicSwitchBody(switchOf({{kMsValA, kMsN1}, {kMsValB, kMsN2}, {kMsValC, 0}})), result);
    ASSERT_NE(c, nullptr);
    OSLockMutex(&g_csMain);
    // The nodes enter the index only after the container has been read: its entries hold ids,
    // which need not exist until preparation.
    CMsPreparedNode* n1 = sndEnterIndex(new CMsPreparedNode(kMsN1), eSndIndex_AudioNodes);
    CMsPreparedNode* n2 = sndEnterIndex(new CMsPreparedNode(kMsN2), eSndIndex_AudioNodes);
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_State, kMsGroup, kMsValA, true), SND_Success);
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_State, kMsGroup, kMsValC, true), SND_Success);
    EXPECT_EQ(c->PrepareData(), SND_Success);
    EXPECT_EQ(n1->prepared, 1);
    EXPECT_EQ(n2->prepared, 0);
    // A second preparation changes nothing.
    EXPECT_EQ(c->PrepareData(), SND_Success);
    EXPECT_EQ(n1->prepared, 1);
    // A and C are both prepared values, but C has no node and does not count.
    EXPECT_EQ(c->PreparedCount(), 1u);
    // B's value becomes prepared later: its node loads now, and goes with it.
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_State, kMsGroup, kMsValB, true), SND_Success);
    // No new PrepareData call is made: the prepared container follows changes of its group's
    // values by itself.
    EXPECT_EQ(n2->prepared, 1);
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_State, kMsGroup, kMsValB, false), SND_Success);
    EXPECT_EQ(n2->prepared, 0);
    // One call undoes the preparation, although PrepareData succeeded twice.
    c->UnPrepareData();
    EXPECT_EQ(n1->prepared, 0);
    EXPECT_EQ(c->PreparedCount(), 0u);
    // Unsubscribed: B's value no longer reaches the container.
    ASSERT_EQ(g_pStateMgr->PrepareGameSync(eSndGroupType_State, kMsGroup, kMsValB, true), SND_Success);
    EXPECT_EQ(n2->prepared, 0);
    // A node that refuses leaves nothing of the call prepared.
    n2->refuse = true;
    // A and B are both prepared values by now, so this call needs N1 and N2, and the refusal of N2
    // fails it as a whole.
    EXPECT_EQ(c->PrepareData(), SND_Fail);
    EXPECT_EQ(n1->prepared, 0);
    EXPECT_EQ(c->PreparedCount(), 0u);
    // The three values are still prepared in the global state manager, so they are withdrawn while
    // the nodes exist.
    for (uint32_t v : {kMsValA, kMsValB, kMsValC})
        g_pStateMgr->PrepareGameSync(eSndGroupType_State, kMsGroup, v, false);
    n1->Release();
    n2->Release();
    OSUnlockMutex(&g_csMain);
    g_settings.bEnableGameSyncPreparation = saved;
}

}  // namespace
