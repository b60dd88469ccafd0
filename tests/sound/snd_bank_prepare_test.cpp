// Preparation on the bank thread: events whose play actions prepare their
// bank's structure and their target's media, banks prepared with or without
// their media, counts, failures that undo what they did, and a bank that
// preparations hold staying listed.
#include "engine/core/heap.h"
#include "sound/snd_state.h"
#include "tests/sound/snd_bank_disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// A mono 2D sound at the centre of the pan plays at sqrt(0.375) of its
// level (8000) on each stereo side.
const int32_t kCentredPeak = 4890;

using namespace SND::SoundEngine;

using namespace sndDiscBank;

const uint32_t kOrphanPlay = 0x8203;
const uint32_t kOrphanEvent = 0x8204;

// "Media.bnk": the bus and the sound with its media. The sound's source
// names the bank file and the media's place in it, as banks made for
// preparation do.
HostBytes mediaBank()
{
    const HostBytes wave = bankRifxWave(sndSquareWave(960));
    SBankSource source;
    source.sourceID = kMedia;
    source.fileID = bankNameID("Media");
    source.mediaSize = uint32_t(wave.size());
    auto build = [&](uint32_t offset) {
        CBankBuilder b(bankNameID("Media"));
        b.media({{kMedia, wave}});
        source.fileOffset = offset;
        CHircBuilder items;
        items.bus(kBus).sound(kSound, source, kBus);
        return b.hirc(items).bytes();
    };
    // The media lie before the hierarchy, so their offset does not move.
    HostBytes first = build(0);
    static const char kRifx[] = {'R', 'I', 'F', 'X'};
    const uint8_t* at = static_cast<const uint8_t*>(memmem(first.data(), first.size(), kRifx, 4));
    return build(at ? uint32_t(at - first.data()) : 0);
}

// "Bad.bnk": an index entry whose media run past DATA.
HostBytes badMediaBank()
{
    return CBankBuilder(bankNameID("Bad"))
        .chunk("DIDX", HostBytes{0, 0, 0x61, 1, 0, 0, 0, 0, 0, 0x10, 0, 0})
        .chunk("DATA", HostBytes(64))
        .bytes();
}

// "Events.bnk": an event playing the sound of "Media.bnk", which its STID
// names (with "Bad.bnk"), and one whose play names a bank no file holds.
HostBytes eventBank()
{
    CBankBuilder b(bankNameID("Events"));
    SBankAction play;
    play.id = kPlay;
    play.target = kSound;
    play.bankID = bankNameID("Media");
    SBankAction orphan = play;
    orphan.id = kOrphanPlay;
    orphan.bankID = 0x4444;
    CHircBuilder items;
    items.action(play).event(kEvent, {kPlay}).action(orphan).event(kOrphanEvent, {kOrphanPlay});
    return b.stid({{bankNameID("Media"), "Media"}, {bankNameID("Bad"), "Bad"}}).hirc(items).bytes();
}

class SndBankPrepareTest : public SndBankDiscFixture {
protected:
    void startWithBanks()
    {
        addBank("Media.bnk", mediaBank());
        addBank("Events.bnk", eventBank());
        start();
        ASSERT_EQ(loadByName("Events"), SND_Success);
    }
    static SNDRESULT events(uint32_t kind, uint32_t id) { return run(command(kind, id)); }
    static SNDRESULT bank(uint32_t kind, uint32_t mode)
    {
        SndBankCommand c = command(kind, bankNameID("Media"));
        c.mode = mode;
        return run(c);
    }
    static uint32_t media() { return g_pBankManager->GetMediaCount(); }
    static uint32_t listed() { return g_pBankManager->GetListedCount(); }
};

TEST_F(SndBankPrepareTest, APreparedEventLoadsItsMediaOnceAndIsHeardUntilItsLastUnprepare)
{
    startWithBanks();
    const uint32_t before = nodes();
    EXPECT_EQ(heardPeak(kEvent, 20), 0);  // nothing to play yet
    ASSERT_EQ(events(eSndBankCommand_PrepareEvents, kEvent), SND_Success);
    // The action's bank is listed for the preparation, not loaded.
    EXPECT_EQ(listed(), 2u);
    EXPECT_FALSE(g_pBankManager->IsLoaded(bankNameID("Media")));
    EXPECT_EQ(nodes(), before + 2);
    EXPECT_EQ(media(), 1u);
    EXPECT_GE(heardPeak(kEvent, 20), kCentredPeak);
    // A second preparation only counts.
    ASSERT_EQ(events(eSndBankCommand_PrepareEvents, kEvent), SND_Success);
    EXPECT_EQ(media(), 1u);
    EXPECT_EQ(events(eSndBankCommand_UnprepareEvents, kEvent), SND_Success);
    EXPECT_EQ(media(), 1u);
    EXPECT_EQ(listed(), 2u);
    EXPECT_EQ(events(eSndBankCommand_UnprepareEvents, kEvent), SND_Success);
    EXPECT_EQ(media(), 0u);
    EXPECT_EQ(listed(), 1u);
    EXPECT_EQ(nodes(), before);
    // Events that are not loaded.
    EXPECT_EQ(events(eSndBankCommand_PrepareEvents, 0x9999), SND_IDNotFound);
    EXPECT_EQ(events(eSndBankCommand_UnprepareEvents, 0x9999), SND_IDNotFound);
}

TEST_F(SndBankPrepareTest, AFailedPreparationUndoesTheEventsBeforeIt)
{
    startWithBanks();
    const uint32_t before = nodes();
    // The orphan's bank has no file.
    EXPECT_EQ(events(eSndBankCommand_PrepareEvents, kOrphanEvent), SND_Fail);
    EXPECT_EQ(listed(), 1u);
    // Two events in one command: the second fails, the first is undone.
    SndBankCommand c = command(eSndBankCommand_PrepareEvents);
    c.count = 2;
    c.ids = static_cast<uint32_t*>(sndBankAlloc(2 * sizeof(uint32_t)));
    ASSERT_NE(c.ids, nullptr);
    c.ids[0] = kEvent;
    c.ids[1] = kOrphanEvent;
    EXPECT_EQ(run(c), SND_Fail);
    EXPECT_EQ(media(), 0u);
    EXPECT_EQ(listed(), 1u);
    EXPECT_EQ(nodes(), before);
    // Nothing was left counted: one preparation and one unpreparation
    // leave nothing either.
    ASSERT_EQ(events(eSndBankCommand_PrepareEvents, kEvent), SND_Success);
    ASSERT_EQ(events(eSndBankCommand_UnprepareEvents, kEvent), SND_Success);
    EXPECT_EQ(media(), 0u);
    EXPECT_EQ(listed(), 1u);
}

TEST_F(SndBankPrepareTest, ABankThatPreparationsHoldStaysListedWhenUnloaded)
{
    startWithBanks();
    const uint32_t mediaBankID = bankNameID("Media");
    ASSERT_EQ(events(eSndBankCommand_PrepareEvents, kEvent), SND_Success);
    // Unloading a bank listed only through preparation: success, and it
    // stays for the preparation.
    EXPECT_EQ(UnloadBank(mediaBankID, nullptr), SND_Success);
    EXPECT_EQ(listed(), 2u);
    EXPECT_GE(heardPeak(kEvent, 20), kCentredPeak);
    // Loaded as a bank too, then unloaded: the preparation keeps it, its
    // objects and its media.
    ASSERT_EQ(loadByName("Media"), SND_Success);
    EXPECT_TRUE(g_pBankManager->IsLoaded(mediaBankID));
    EXPECT_EQ(UnloadBank(mediaBankID, nullptr), SND_Success);
    EXPECT_FALSE(g_pBankManager->IsLoaded(mediaBankID));
    EXPECT_EQ(listed(), 2u);
    EXPECT_EQ(media(), 1u);
    EXPECT_GE(heardPeak(kEvent, 20), kCentredPeak);
    // Clearing prepared events lets it go.
    EXPECT_EQ(ClearPreparedEvents(), SND_Success);
    EXPECT_EQ(listed(), 1u);
    EXPECT_EQ(media(), 0u);
}

TEST_F(SndBankPrepareTest, MediaOfALoadedBankAreCopiedForThePreparationAndOutliveIt)
{
    startWithBanks();
    ASSERT_EQ(loadByName("Media"), SND_Success);
    ASSERT_EQ(events(eSndBankCommand_PrepareEvents, kEvent), SND_Success);
    EXPECT_EQ(media(), 1u);
    EXPECT_EQ(UnloadBank(bankNameID("Media"), nullptr), SND_Success);
    EXPECT_EQ(media(), 1u);  // the preparation's own copy
    EXPECT_GE(heardPeak(kEvent, 20), kCentredPeak);
    EXPECT_EQ(events(eSndBankCommand_UnprepareEvents, kEvent), SND_Success);
    EXPECT_EQ(media(), 0u);
    EXPECT_EQ(listed(), 1u);
}

TEST_F(SndBankPrepareTest, PreparedBanksBringTheirMediaOnlyWhenAsked)
{
    addBank("Bad.bnk", badMediaBank());
    startWithBanks();
    const uint32_t before = nodes();
    // Structure only: the objects, no media; a standing request is needed
    // to give it back.
    ASSERT_EQ(bank(eSndBankCommand_PrepareBank, 0), SND_Success);
    EXPECT_EQ(nodes(), before + 2);
    EXPECT_EQ(media(), 0u);
    // Media and structure on top: the media are read from the bank's body.
    ASSERT_EQ(bank(eSndBankCommand_PrepareBank, 1), SND_Success);
    EXPECT_EQ(media(), 1u);
    uint32_t size = 0;
    CSndUsageSlot* holder = nullptr;
    const uint8_t* bytes = g_pBankManager->GetMedia(kMedia, size, holder);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(holder, nullptr);  // an own copy, not the bank's block
    EXPECT_EQ(0, memcmp(bytes, "RIFX", 4));
    g_pBankManager->ReleaseMedia(kMedia);
    EXPECT_EQ(bank(eSndBankCommand_UnprepareBank, 0), SND_Success);
    EXPECT_EQ(listed(), 2u);
    EXPECT_EQ(bank(eSndBankCommand_UnprepareBank, 0), SND_Success);
    EXPECT_EQ(listed(), 1u);
    EXPECT_EQ(media(), 0u);
    EXPECT_EQ(nodes(), before);
    // An unprepare with no standing request changes nothing.
    EXPECT_EQ(bank(eSndBankCommand_UnprepareBank, 0), SND_Success);
    // Media whose index runs past DATA: 7 and nothing left.
    SndBankCommand c = command(eSndBankCommand_PrepareBank, bankNameID("Bad"));
    c.mode = 1;
    EXPECT_EQ(run(c), 7);
    EXPECT_EQ(listed(), 1u);
    EXPECT_EQ(media(), 0u);
    EXPECT_EQ(nodes(), before);
}

// A bank that preparations hold (structure only, no media) and whose load
// then fails after its media: the load leaves neither media nor index, so
// nothing points into the data the caller frees, and the next load of the
// bank reads its own index.
TEST_F(SndBankPrepareTest, AFailedLoadOfAPreparedBankLeavesNoMediaBehind)
{
    CHircBuilder structure;
    structure.bus(kBus);
    addBank("Media.bnk", CBankBuilder(bankNameID("Media")).hirc(structure).bytes());
    start();
    g_pBankManager->UpdateBankName(bankNameID("Media"), "Media");
    ASSERT_EQ(bank(eSndBankCommand_PrepareBank, 0), SND_Success);
    ASSERT_EQ(media(), 0u);
    // The blocks stay until the test ends, so that a stale pointer reads
    // the old bytes rather than whatever the heap put there.
    struct SBlock {
        explicit SBlock(const HostBytes& bytes) : size(uint32_t(bytes.size()))
        {
            data = ourMemAlign2(32, int((size + 31) & ~31u));
            memcpy(data, bytes.data(), size);
        }
        ~SBlock() { ourFree2(data); }
        void* data;
        uint32_t size;
    };
    SBankSource badPlugin;
    badPlugin.sourceID = kMedia;
    badPlugin.pluginID = 3;  // an unknown plug-in type fails the item
    CHircBuilder broken;
    broken.sound(kSound, badPlugin, kBus);
    SBlock first(CBankBuilder(bankNameID("Media")).media({{kMedia, HostBytes(64, 1)}}).hirc(broken).bytes());
    uint32_t id = 0;
    EXPECT_EQ(LoadBank(first.data, first.size, id), SND_Fail);
    EXPECT_EQ(media(), 0u);
    uint32_t size = 0;
    CSndUsageSlot* holder = nullptr;
    const uint8_t* stale = g_pBankManager->GetMedia(kMedia, size, holder);
    EXPECT_EQ(stale, nullptr);
    if (stale)
        g_pBankManager->ReleaseMedia(kMedia);
    if (holder)
        holder->Release(true);  // what a voice would give back
    holder = nullptr;
    // The same bank again, its media longer: served from the new block.
    SBlock second(CBankBuilder(bankNameID("Media")).media({{kMedia, HostBytes(100, 2)}}).hirc(structure).bytes());
    ASSERT_EQ(LoadBank(second.data, second.size, id), SND_Success);
    const uint8_t* bytes = g_pBankManager->GetMedia(kMedia, size, holder);
    ASSERT_NE(bytes, nullptr);
    const uint8_t* start = static_cast<const uint8_t*>(second.data);
    EXPECT_TRUE(bytes >= start && bytes + size <= start + second.size);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(bytes[0], 2);
    g_pBankManager->ReleaseMedia(kMedia);
    ASSERT_NE(holder, nullptr);
    holder->Release(true);
    EXPECT_EQ(UnloadBank(id, nullptr), SND_Success);
    EXPECT_EQ(bank(eSndBankCommand_UnprepareBank, 0), SND_Success);
    EXPECT_EQ(media(), 0u);
}

// Content that a state's values select, counting what it is asked.
struct CValueContent : CSndPreparationAware {
    uint32_t refused = 0;  // the value whose preparation fails
    std::vector<std::pair<uint32_t, bool>> calls;
    SNDRESULT ModifyActiveState(uint32_t value, bool prepare) override
    {
        calls.push_back({value, prepare});
        return prepare && value == refused ? SND_InsufficientMemory : SND_Success;
    }
};

TEST_F(SndBankPrepareTest, GameSyncValuesArePreparedOneByOneAndAFailureUndoesThoseBefore)
{
    start();
    const uint32_t kGroup = 0x55;
    CValueContent content;
    CSndStateMgr::PreparationStateItem* item = g_pStateMgr->GetPreparationItem(kGroup, eSndGroupType_State);
    ASSERT_NE(item, nullptr);
    item->subscribers.Add(&content);
    SndBankCommand one = command(eSndBankCommand_PrepareGameSync, 7);
    one.groupType = eSndGroupType_State;
    one.groupID = kGroup;
    one.prepare = true;
    EXPECT_EQ(run(one), SND_Success);
    EXPECT_EQ(item->values.Count(), 1u);
    // Three values, the third refused: the two before are unprepared again.
    content.refused = 3;
    SndBankCommand three = one;
    three.count = 3;
    three.ids = static_cast<uint32_t*>(sndBankAlloc(3 * sizeof(uint32_t)));
    ASSERT_NE(three.ids, nullptr);
    three.ids[0] = 1;
    three.ids[1] = 2;
    three.ids[2] = 3;
    EXPECT_EQ(run(three), SND_InsufficientMemory);
    EXPECT_EQ(item->values.Count(), 1u);  // 7 only
    const std::vector<std::pair<uint32_t, bool>> expected = {{7, true}, {1, true}, {2, true}, {3, true},
                                                             {2, false}, {1, false}};
    EXPECT_EQ(content.calls, expected);
    one.prepare = false;
    EXPECT_EQ(run(one), SND_Success);
    EXPECT_EQ(item->values.Count(), 0u);
    item->subscribers.EraseSwap(0);
}

}  // namespace
