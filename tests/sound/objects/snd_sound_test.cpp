// Sounds and their source descriptions: what a bank's sound item becomes,
// the loop, the source's own rules, media locks, seeks and play-to-end.
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_source.h"
#include "tests/sound/objects/snd_node_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Checks what a bank's sound items turn into and how the source descriptions behind them behave,
// from raw record bytes to actions on playing instances. The bank tests build items with
// CHircBuilder, load them through the fixture and read the resulting CSndSound back by ID.
// loadPlayable() adds a bus and real media for the tests that lock data or play the sound. The
// action tests need that load first, then sndPlayNode(), and hold g_csMain while they touch the
// instance list. Other tests drive CSndSource directly, where the point is who owns a file name or
// the media.
const uint32_t kSoundBus = 0x7A00;
const uint32_t kSoundMedia = 0x7A01;

// The IDs, offset and size are fixed and all different, so a field read from the wrong place shows
// up as another field's value. Parameters stay empty; callers that need them add them.
SBankSource sourceOf(uint32_t plugin, uint32_t stream, uint8_t flags)
{
    SBankSource s;
    s.pluginID = plugin;
    s.streamType = stream;
    s.sourceID = 0x6100;
    s.fileID = 0x6200;
    s.fileOffset = 0x40;
    s.mediaSize = 0x800;
    s.flags = flags;
    return s;
}

class SndSoundTest : public SndNodeFixture {
protected:
    CSndSound* sound(uint32_t id) { return node<CSndSound>(id); }
    // A bank with a bus, media and one in-memory sound of it.
    SNDRESULT loadPlayable(uint32_t soundID, const SBankLoop& loop = SBankLoop())
    {
        CHircBuilder items;
        SBankNode n;
        n.bus = kSoundBus;
        SBankSource s;
        // The sound names its media by ID alone, so the bank has to carry a wave under this same
        // ID for locks and playback to find it.
        s.sourceID = kSoundMedia;
        items.bus(kSoundBus).sound(soundID, s, n, loop);
        return load(CBankBuilder(0xB10).media({{kSoundMedia, bankRifxWave(sndSquareWave(32000))}}).hirc(items).bytes());
    }
};

// ---- the source record ---------------------------------------------------------------------

TEST(SndSourceRecord, TheBuilderWritesEachKindAsTheFormatDefinesIt)
{
    struct SCase {
        const char* name;
        SBankSource source;
        HostBytes bytes;
    };
    SBankSource plugin = sourceOf(0x20002, 0, 3);
    plugin.params = {7, 8};
    // Numbers are big-endian, so 0x6100 reads 0, 0, 0x61, 0. Plug-in ID, stream type, source ID
    // and file ID take four bytes each, then come offset and size, then one flag byte. Stream type
    // 1 leaves out offset and size, which makes its record 17 bytes instead of 25. The source
    // plug-in adds a four-byte parameter size and the parameters themselves.
    const SCase cases[] = {
        {"in memory", sourceOf(0x10001, 0, 1),
         {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0x40, 0, 0, 8, 0, 1}},
        {"streamed: no offset and size", sourceOf(0x10001, 1, 2),
         {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0x61, 0, 0, 0, 0x62, 0, 2}},
        {"prefetched", sourceOf(0x50001, 2, 0),
         {0, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0x40, 0, 0, 8, 0, 0}},
        {"source plug-in: its parameters", plugin,
         {0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0x40, 0, 0, 8, 0, 3, 0, 0, 0, 2, 7, 8}},
    };
    for (const SCase& c : cases) {
        HostBytes out;
        CHircBuilder::sourceRecord(out, c.source);
        EXPECT_EQ(out, c.bytes) << c.name;
    }
}

// ---- bank items ------------------------------------------------------------------------------

TEST_F(SndSoundTest, EachSourceKindBecomesItsDescription)
{
    struct SCase {
        const char* name;
        SBankSource source;
        uint32_t plugin;  // as the sound keeps it
        uint32_t type;
        bool prefetch, language, lfe;
        uint32_t size, offset;
    };
    SBankSource plugin = sourceOf(0x20002, 0, 3);
    plugin.params = {1, 2, 3};
    SBankSource emptyPlugin = sourceOf(0x20002, 1, 0);  // parameter size 0
    SBankSource motion = sourceOf(0x30005, 0, 0);
    motion.params = {9};
    // In the flags, 1 means language-specific and 2 means LFE. The codecs take these over, while
    // the plug-in written with flags 3 ends up with neither. A streamed codec has no offset and
    // size in its record, so both read 0; with prefetch they are kept. Plug-in sources lose their
    // offset and size, and their plug-in ID becomes kSndPluginIDBySource.
    const SCase cases[] = {
        {"codec in memory", sourceOf(0x10001, 0, 1), 0x10001, eSndSourceType_InMemory, false, true, false, 0x800, 0x40},
        {"codec streamed", sourceOf(0x50001, 1, 2), 0x50001, eSndSourceType_Streamed, false, false, true, 0, 0},
        {"codec streamed with prefetch", sourceOf(0x10001, 2, 0), 0x10001, eSndSourceType_Streamed, true, false,
         false, 0x800, 0x40},
        {"source plug-in", plugin, kSndPluginIDBySource, eSndSourceType_Plugin, false, false, false, 0, 0},
        {"source plug-in without parameters", emptyPlugin, kSndPluginIDBySource, eSndSourceType_Plugin, false,
         false, false, 0, 0},
        {"motion plug-in", motion, kSndPluginIDBySource, eSndSourceType_Plugin, false, false, false, 0, 0},
    };
    uint32_t id = 0x5100;
    CHircBuilder items;
    // IDs follow the table order from 0x5100. The checking loop starts again at the same ID and
    // has to walk the table the same way to pair each sound with its case.
    for (const SCase& c : cases)
        items.sound(id++, c.source);
    ASSERT_EQ(loadItems(items), SND_Success);
    id = 0x5100;
    for (const SCase& c : cases) {
        CSndSound* s = sound(id++);
        ASSERT_NE(s, nullptr) << c.name;
        const CSndSource& src = s->Source();
        const SndMediaInformation& info = src.MediaInfo();
        EXPECT_EQ(src.PluginID(), c.plugin) << c.name;
        EXPECT_EQ(src.SourceType(), c.type) << c.name;
        EXPECT_EQ(info.sourceID, 0x6100u) << c.name;
        EXPECT_TRUE(src.IsSourceSet()) << c.name;
        EXPECT_EQ(info.Has(SndMediaInformation::kPrefetch), c.prefetch) << c.name;
        EXPECT_EQ(info.Has(SndMediaInformation::kLanguageSpecific), c.language) << c.name;
        EXPECT_EQ(info.Has(SndMediaInformation::kLFE), c.lfe) << c.name;
        EXPECT_FALSE(info.Has(SndMediaInformation::kExternal)) << c.name;
        EXPECT_EQ(info.inMemorySize, c.size) << c.name;
        EXPECT_EQ(info.fileOffset, c.offset) << c.name;
        // The records of plug-ins hold file ID 0x6200 too, but a plug-in reads no file, so the
        // description has the invalid ID instead.
        EXPECT_EQ(info.fileID, c.type == eSndSourceType_Plugin ? 0xFFFFFFFFu : 0x6200u) << c.name;
        EXPECT_EQ(src.DataPtr(), nullptr) << c.name;
    }
}

TEST_F(SndSoundTest, LoopCountAndModifierComeFromTheItemAndAPartialReadKeepsThem)
{
    // A sound without a source is read again, partly, by the next bank.
    SBankSource none = sourceOf(0x0, 0, 0);
    SBankNode n;
    CHircBuilder first;
    // Plug-in ID 0 is what leaves the source unset: the record still holds source ID 0x6100.
    first.sound(0x5200, none, n, SBankLoop{0, 2, 2});
    ASSERT_EQ(loadItems(first, 0xB20), SND_Success);
    CSndSound* s = sound(0x5200);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsSourceSet());
    EXPECT_EQ(s->LoopCount(), 0);
    // Loop forever plus a modifier of 2 gives the modifier, not 0.
    EXPECT_EQ(s->Loop(), 2);
    CHircBuilder second;
    // The second load fills in the source on the object that already exists, so s stays valid. The
    // count of 7 in this item is passed over, which is why the loop checks below still expect 0
    // and 2.
    second.sound(0x5200, sourceOf(0x10001, 0, 0), n, SBankLoop{7, 0, 0});
    ASSERT_EQ(loadItems(second, 0xB21), SND_Success);
    EXPECT_TRUE(s->IsSourceSet());
    EXPECT_EQ(s->Source().MediaInfo().sourceID, 0x6100u);
    EXPECT_EQ(s->LoopCount(), 0);
    EXPECT_EQ(s->Loop(), 2);
    // The live setter.
    s->Loop(true, false, 4, 0, 0);
    EXPECT_EQ(s->Loop(), 4);
    // Forever wins here over the count of 4 and the modifiers of 3, giving 0. The bank item above
    // differs: there, forever with a modifier of 2 gave 2.
    s->Loop(true, true, 4, 3, 3);
    EXPECT_EQ(s->Loop(), 0);
    // With looping off, the forever flag, count and modifiers no longer matter: the sound plays
    // once.
    s->Loop(false, true, 4, 3, 3);
    EXPECT_EQ(s->Loop(), 1);
}

TEST_F(SndSoundTest, BadSoundItemsFailBeforeTheyAreKept)
{
    struct SCase {
        const char* name;
        HostBytes body;
    };
    // Takes a well-formed item and drops `cut` bytes from its end. The header is stripped because
    // items.item() below wraps the body again.
    auto body = [](const SBankSource& source, size_t cut) {
        CHircBuilder items;
        items.sound(0x5300, source);
        HostBytes b = items.body();
        HostBytes item(b.begin() + 4 + 5, b.end() - cut);  // past the count and the item header
        return item;
    };
    // The last body holds the whole object ID, 0x5300, and then just two of the plug-in ID's four
    // bytes. The read therefore breaks off inside the source, after the ID that the check below
    // looks up.
    const SCase cases[] = {
        {"unknown plug-in type", body(sourceOf(0x10003, 0, 0), 0)},
        {"codec with stream type 3", body(sourceOf(0x10001, 3, 0), 0)},
        {"loop fields cut", body(sourceOf(0x10001, 0, 0), 2)},
        {"cut in the source", HostBytes{0, 0, 0x53, 0, 0, 1}},
    };
    for (const SCase& c : cases) {
        CHircBuilder items;
        items.item(2, c.body);
        EXPECT_NE(loadItems(items, 0xB30), SND_Success) << c.name;
        EXPECT_EQ(sound(0x5300), nullptr) << c.name;
        // The cases share bank ID 0xB30, so it is unloaded before the next case loads under it.
        unload(0xB30);
    }
}

// ---- the source itself ---------------------------------------------------------------------

TEST_F(SndSoundTest, SourcesResetAndKeepOnlyWhatEachSetterGives)
{
    CSndSource fresh;
    EXPECT_EQ(fresh.MediaInfo().sourceID, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.MediaInfo().fileID, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.PluginID(), kSndPluginIDBySource);
    EXPECT_EQ(fresh.SourceType(), eSndSourceType_None);

    // Pool use is taken before the first allocation and compared once both sources are destroyed,
    // so a name copy left behind by either of them shows as a difference.
    const uint32_t used = poolUsed();
    CSndSource* named = new CSndSource;
    ASSERT_NE(named, nullptr);
    char name[] = "stream.wav";
    named->SetSource(0x10, 0x10001, name, true, true);
    name[0] = 'X';  // the source keeps its own copy
    ASSERT_NE(named->FileName(), nullptr);
    EXPECT_STREQ(named->FileName(), "stream.wav");
    EXPECT_EQ(named->SourceType(), eSndSourceType_Streamed);
    EXPECT_TRUE(named->MediaInfo().Has(SndMediaInformation::kLFE));
    EXPECT_TRUE(named->MediaInfo().Has(SndMediaInformation::kExternal));
    EXPECT_EQ(named->MediaInfo().fileID, 0xFFFFFFFFu);
    // A clone owns a copy of the name: each frees its own.
    CSndSource* clone = named->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->FileName(), "stream.wav");
    EXPECT_NE(clone->FileName(), named->FileName());
    // The original goes first on purpose: the clone's name must still be readable afterwards,
    // which it would not be if the two shared one buffer.
    CSndSource::Destroy(named);
    EXPECT_STREQ(clone->FileName(), "stream.wav");
    CSndSource::Destroy(clone);
    EXPECT_EQ(poolUsed(), used);

    // A plug-in by ID clears the top flags and keeps the 22 low bits.
    SndMediaInformation info = {1, 2, 3, 4, 0};
    info.SetSourceType(eSndSourceType_Streamed);
    info.Set(SndMediaInformation::kPrefetch | SndMediaInformation::kLanguageSpecific | SndMediaInformation::kLFE |
                 SndMediaInformation::kExternal | 0x5,
             true);
    CSndSource s;
    s.SetSource(0x10001, info);
    EXPECT_EQ(s.MediaInfo().flags, info.flags | SndMediaInformation::kSourceSet);
    s.SetSource(0x99);
    EXPECT_EQ(s.PluginID(), kSndPluginIDBySource);
    EXPECT_EQ(s.SourceType(), eSndSourceType_Plugin);
    EXPECT_EQ(s.MediaInfo().sourceID, 0x99u);
    // The whole flag word is compared. The type sits from bit 25 up, the stray 0x5 survives from
    // the earlier description, and prefetch, language, LFE and external are gone.
    EXPECT_EQ(s.MediaInfo().flags, SndMediaInformation::kSourceSet | (eSndSourceType_Plugin << 25) | 0x5);

    // Media given with a streamed description stay the caller's.
    uint8_t data[16] = {};
    CSndSource given;
    // The description says streamed, but the pointer is media and not a name, so FileName() has to
    // be null. The array lives on the stack, and a reset that took it for an owned name would free
    // it.
    given.SetSource(0x10001, data, info);
    EXPECT_EQ(given.FileName(), nullptr);
    void* locked = nullptr;
    uint32_t size = 0;
    given.LockDataPtr(locked, size, static_cast<CSndPBI*>(nullptr));
    EXPECT_EQ(locked, data);
    // The size is the 4 given in the description, not the 16 bytes of the array.
    EXPECT_EQ(size, 4u);
    given.UnLockDataPtr();
    given.SetSource(0x5);  // the reset frees nothing of the caller's
    EXPECT_EQ(given.DataPtr(), nullptr);
}

TEST_F(SndSoundTest, LockingMediaTakesTheBankThatHoldsThemAndNothingWhenNoneIsLoaded)
{
    ASSERT_EQ(loadPlayable(0x5400), SND_Success);
    CSndSound* s = sound(0x5400);
    ASSERT_NE(s, nullptr);
    void* data = nullptr;
    uint32_t size = 0;
    CSndUsageSlot* bank = nullptr;
    // This form also hands back the bank that holds the media, with a reference for the caller to
    // give up. UnLockDataPtr() ends the lock, and the Release() below lets go of the bank.
    s->Source().LockDataPtr(data, size, bank);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, bankRifxWave(sndSquareWave(32000)).size());
    EXPECT_NE(bank, nullptr);
    EXPECT_EQ(memcmp(data, "RIFX", 4), 0);
    s->Source().UnLockDataPtr();
    bank->Release(false);

    CSndSource missing;
    SndMediaInformation info = {0x4444, 0xFFFFFFFFu, 0, 0, 0};
    info.SetSourceType(eSndSourceType_InMemory);
    missing.SetSource(0x10001, info);
    // All three outputs now hold leftovers: data is set here, size and bank come from the lock
    // above. The checks below thus prove that a lock that finds nothing clears them.
    data = &size;
    missing.LockDataPtr(data, size, bank);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bank, nullptr);
}

// ---- actions on playing instances ------------------------------------------------------------

TEST_F(SndSoundTest, SeeksAreClampedBeforeTheyReachTheInstances)
{
    ASSERT_EQ(loadPlayable(0x5500), SND_Success);
    ASSERT_EQ(sndPlayNode(0x5500), SND_Success);
    struct SCase {
        const char* name;
        uint8_t flags;
        float percent;
        int32_t ms;
        float fraction;     // what the instance is given
        uint32_t position;  // samples
    };
    // Relative cases go by the percentage, the others by milliseconds, and just the matching
    // result column is compared. 1.5 is cut to 1.0 and -0.5 raised to 0. -20 ms becomes sample 0,
    // and 250 ms at 32 kHz is 250 x 32 = 8000 samples.
    const SCase cases[] = {
        {"1.5 relative", SeekActionParams::kRelative, 1.5f, 0, 1.0f, 0},
        {"-0.5 relative", SeekActionParams::kRelative, -0.5f, 0, 0.0f, 0},
        {"-20 ms", 0, 0.0f, -20, 0.0f, 0},
        {"250 ms", SeekActionParams::kSnapToMarker, 0.0f, 250, 0.0f, 250 * 32},
    };
    for (const SCase& c : cases) {
        SeekActionParams seek = {c.percent, c.ms, c.flags};
        ActionParams p = {};
        p.eType = eSndActionParam_Seek;
        p.seek = &seek;
        // The lock covers everything from the lookup to the last check, so the instance list and
        // the seek values cannot change between the action and the reads.
        OSLockMutex(&g_csMain);
        CSndSound* s = sound(0x5500);
        ASSERT_NE(s, nullptr);
        // Fractions 0.25 and 1000 ms before, so each case shows its own.
        for (CSndPBI* pbi = s->ActivityChunk()->pFirstPBI; pbi; pbi = pbi->pNextLightItem) {
            // If the action did nothing, the checks would read 0.25 or 32000 samples, values that
            // no case expects.
            pbi->SeekPercent(0.25f, false);
            pbi->SeekTimeAbsolute(1000, false);
        }
        EXPECT_EQ(s->ExecuteAction(p), SND_Success);
        const CSndPBI* pbi = s->ActivityChunk()->pFirstPBI;
        ASSERT_NE(pbi, nullptr);
        if (c.flags & SeekActionParams::kRelative)
            EXPECT_EQ(pbi->SeekFraction(), c.fraction) << c.name;
        else
            EXPECT_EQ(pbi->SeekPosition(), c.position) << c.name;
        OSUnlockMutex(&g_csMain);
    }
}

TEST_F(SndSoundTest, PlayToEndLooksTheTargetUpOnlyWhenAnInstanceMatches)
{
    // A loop count of 0 is forever, so an instance that PlayToEnd() reaches shows it by going from
    // 0 to 1.
    ASSERT_EQ(loadPlayable(0x5600, SBankLoop{0, 0, 0}), SND_Success);
    CSndSound* s = sound(0x5600);
    ASSERT_NE(s, nullptr);
    OSLockMutex(&g_csMain);
    // Nothing plays: success, whatever the target.
    EXPECT_EQ(s->PlayToEnd(nullptr, 0xDEAD, 0), SND_Success);
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(sndPlayNode(0x5600), SND_Success);
    OSLockMutex(&g_csMain);
    EXPECT_EQ(s->ActivityChunk()->pFirstPBI->LoopCount(), 0);  // loops forever
    // A playing ID that matches nothing: no lookup either.
    EXPECT_EQ(s->PlayToEnd(nullptr, 0xDEAD, 77), SND_Success);
    // Playing ID 0 matches the instance, so now the target is looked up. Nothing has ID 0xDEAD:
    // the call fails, and the loop count must stay as it was.
    EXPECT_EQ(s->PlayToEnd(nullptr, 0xDEAD, 0), SND_Fail);
    EXPECT_EQ(s->ActivityChunk()->pFirstPBI->LoopCount(), 0);
    // Here the target exists and playing ID 1 matches the instance started above, so the call gets
    // as far as changing the loop count.
    EXPECT_EQ(s->PlayToEnd(nullptr, 0x5600, 1), SND_Success);
    EXPECT_EQ(s->ActivityChunk()->pFirstPBI->LoopCount(), 1);  // ends after this pass
    OSUnlockMutex(&g_csMain);
}

}  // namespace
