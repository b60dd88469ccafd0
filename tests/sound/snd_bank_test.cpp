// Sound banks: the builder's bytes, loading and refusing banks, the media
// table and sharing between banks, and sounds playing their media.
#include "engine/core/byteorder.h"
#include "sdk/ax/control.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_index.h"
#include "sound/snd_node_base.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_state.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// A mono 2D sound at the centre of the pan plays at sqrt(0.375) of its
// level (8000) on each stereo side.
const int32_t kCentredPeak = 4890;
// Frames within which a voice ramped to silence has stopped.
const uint32_t kSilencingFrames = 30;

using namespace SND::SoundEngine;

const uint32_t kSound = 0x5001;
const uint32_t kMedia = 0x6001;
const uint32_t kMasterBus = 0x7001;

HostVector<int16_t> tone(size_t samples, int16_t level = 8000)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / 8) % 2 ? level : int16_t(-level);
    return s;
}

SBankSource inMemory(uint32_t media)
{
    SBankSource s;
    s.sourceID = media;
    return s;
}

// A bank with the master bus, one sound and its media.
CBankBuilder soundBank(uint32_t bankID, size_t samples = 960)
{
    CBankBuilder b(bankID);
    b.media({{kMedia, bankRifxWave(tone(samples))}});
    CHircBuilder items;
    items.bus(kMasterBus).sound(kSound, inMemory(kMedia), kMasterBus);
    return b.hirc(items);
}

std::atomic<int> gUnloaded{0};
void onUnloaded(uint32_t, SNDRESULT, SndMemPoolId, void*)
{
    gUnloaded.fetch_add(1);
}

class SndBankTest : public SndBankMemoryFixture {
protected:
    uint32_t nodes() { return g_pIndex->tables[eSndIndex_AudioNodes].count; }
    // Plays the node on the audio thread's side of the main lock.
    SNDRESULT play(uint32_t id, uint32_t frameOffset = 0)
    {
        return sndPlayNode(id, frameOffset);
    }
    void act(CSndAudioNode* node, ESndActionParamType type, bool master = false)
    {
        OSLockMutex(&g_csMain);
        ActionParams params = {type, nullptr, 0, 0, 4, master, false};
        node->ExecuteAction(params);
        OSUnlockMutex(&g_csMain);
    }
    uint32_t playing()
    {
        OSLockMutex(&g_csMain);
        uint32_t n = CSndURenderer::PBICount();
        OSUnlockMutex(&g_csMain);
        return n;
    }
};

// ---- the builder ------------------------------------------------------------------

TEST(BankBuilder, WritesTheChunksAsTheFormatDefinesThem)
{
    CHircBuilder items;
    items.state(0x11, 1.0f, 0, 0, 0).bus(0x22, 0);
    SBankAction stop;
    stop.id = 0x33;
    stop.type = 0x1010;
    stop.target = 0x22;
    stop.delay[0] = 10;
    stop.exceptions = {0x44};
    items.action(stop).event(0x55, {0x33});
    const HostBytes bank =
        CBankBuilder(0xABCD).media({{0x66, HostBytes{1, 2, 3}}}).hirc(items).stid({{0x77, "Song"}}).bytes();
    const uint8_t expected[] = {
        'B', 'K', 'H', 'D', 0, 0, 0, 28, 0, 0, 0, 56, 0, 0, 0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // padding: the data start on a 16-byte boundary
        'D', 'I', 'D', 'X', 0, 0, 0, 12, 0, 0, 0, 0x66, 0, 0, 0, 0, 0, 0, 0, 3,
        'D', 'A', 'T', 'A', 0, 0, 0, 3, 1, 2, 3,
        'H', 'I', 'R', 'C', 0, 0, 0, 174, 0, 0, 0, 4,
        // state: type, size, ID, volume 1.0, three zeros
        1, 0, 0, 0, 20, 0, 0, 0, 0x11, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // bus: ID, parent bus, volume, LFE, pitch, LPF, kill newest, use
        // virtual, maximum instances, override, channels 63, a byte,
        // compressor, environmental, recovery, maximum duck -96.3, no ducks,
        // no effects, no curves, no state groups
        8, 0, 0, 0, 53, 0, 0, 0, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 63, 0, 0, 0, 0, 0, 0, 0, 0xC2, 0xC0, 0x99, 0x9A, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0,
        // stop action: ID, type, target, delay 10 0 0, block size 37,
        // transition 0 0 0 curve 4, 16 bytes, one exception
        3, 0, 0, 0, 65, 0, 0, 0, 0x33, 0, 0, 0x10, 0x10, 0, 0, 0, 0x22, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 1, 0, 0, 0, 0x44,
        // event: ID, count, action
        4, 0, 0, 0, 12, 0, 0, 0, 0x55, 0, 0, 0, 1, 0, 0, 0, 0x33,
        'S', 'T', 'I', 'D', 0, 0, 0, 17, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x77, 4, 'S', 'o', 'n', 'g',
    };
    EXPECT_EQ(std::vector<uint8_t>(bank.begin(), bank.end()), std::vector<uint8_t>(expected, expected + sizeof expected));
    EXPECT_EQ(bankNameID("none"), 0x2CA33BDBu);
    EXPECT_EQ(bankNameID("NONE"), 0x2CA33BDBu);
}

TEST(BankBuilder, WritesSettingsCurvesSoundsAndWaves)
{
    SBankSettings s;
    s.volumeThreshold = 0.0f;
    s.maxVoices = 3;
    s.stateGroups = {{0x10, 500, {1, 2, 300}}};
    s.switchGroups = {{0x20, 0x21, {{1.0f, 0x22, 4}}}};
    s.gameParameters = {{0x30, 1.0f}};
    const HostBytes settings = CBankBuilder(1).stmg(s).bytes();
    const uint8_t expectedSettings[] = {
        'S', 'T', 'M', 'G', 0, 0, 0, 74, 0, 0, 0, 0, 0, 3,
        0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 1, 0xF4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1, 0x2C,
        0, 0, 0, 1, 0, 0, 0, 0x20, 0, 0, 0, 0x21, 0, 0, 0, 1, 0x3F, 0x80, 0, 0, 0, 0, 0, 0x22, 0, 0, 0, 4,
        0, 0, 0, 1, 0, 0, 0, 0x30, 0x3F, 0x80, 0, 0,
    };
    EXPECT_EQ(std::vector<uint8_t>(settings.begin() + 24, settings.end()), std::vector<uint8_t>(expectedSettings, expectedSettings + sizeof expectedSettings));

    SBankCurve curves[4];
    curves[1].enabled = 1;
    curves[1].scaling = 2;
    curves[1].points = {{0.0f, 1.0f, 4}};
    const HostBytes envs = CBankBuilder(1).envs(curves).bytes();
    const uint8_t expectedEnvs[] = {'E', 'N', 'V', 'S', 0, 0, 0, 28, 0, 0, 0, 0, 1, 2, 0, 1, 0, 0, 0, 0,
                                    0x3F, 0x80, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(envs.begin() + 24, envs.end()), std::vector<uint8_t>(expectedEnvs, expectedEnvs + sizeof expectedEnvs));

    SBankSource plugin;
    plugin.pluginID = 0x12;
    plugin.streamType = 1;
    plugin.sourceID = 5;
    plugin.params = {9, 9};
    CHircBuilder items;
    items.sound(0x40, plugin, 0, 0x41);
    const HostBytes sound = items.body();
    const uint8_t expectedSound[] = {
        0, 0, 0, 1, 2, 0, 0, 0, 111, 0, 0, 0, 0x40, 0, 0, 0, 0x12, 0, 0, 0, 1,
        0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 2, 9, 9,
        0, 0,                                            // effects: no override, none (no bypass byte)
        0, 0, 0, 0, 0, 0, 0, 0x41,                       // bus, parent
        50, 0, 0, 0,                                     // priority, override, distance flag, offset
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // volume, min, max
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // LFE
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // pitch
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // low-pass
        0,                                               // positioning: the parent's
        0, 0, 0, 0, 0, 1, 0, 0, 0,                       // advanced settings (global limit)
        0, 0, 0, 0,                                      // no state groups
        0, 0,                                            // no curves
        0, 1, 0, 0, 0, 0,                                // loop once, no modifier
    };
    EXPECT_EQ(std::vector<uint8_t>(sound.begin(), sound.end()), std::vector<uint8_t>(expectedSound, expectedSound + sizeof expectedSound));

    const HostBytes wave = bankRifxWave({1, -2});
    const uint8_t expectedWave[] = {'R', 'I', 'F', 'X', 0, 0, 0, 48, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    0, 0, 0, 24, 0xFF, 0xFE, 0, 1, 0, 0, 0x7D, 0, 0, 0, 0xFA, 0, 0, 2, 0, 16,
                                    0, 0, 0, 0, 0, 0, 0, 4,
                                    'd', 'a', 't', 'a', 0, 0, 0, 4, 0, 1, 0xFF, 0xFE};
    EXPECT_EQ(std::vector<uint8_t>(wave.begin(), wave.end()), std::vector<uint8_t>(expectedWave, expectedWave + sizeof expectedWave));
    EXPECT_EQ(CBankBuilder::cut(wave, 4).size(), wave.size() - 4);
    const HostBytes content = CBankBuilder::packageContent(HostBytes{7, 8});
    EXPECT_EQ(content, (HostBytes{2, 0, 0, 0, 7, 8}));
}

// ---- loading and refusing --------------------------------------------------------

TEST_F(SndBankTest, AHeaderOnlyBankLoadsEmpty)
{
    start();
    uint32_t before = nodes();
    EXPECT_EQ(load(CBankBuilder(0x100).bytes()), SND_Success);
    EXPECT_TRUE(g_pBankManager->IsLoaded(0x100));
    EXPECT_EQ(nodes(), before);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    EXPECT_EQ(UnloadBank(0x100, nullptr), SND_Success);
    EXPECT_FALSE(g_pBankManager->IsLoaded(0x100));
}

TEST_F(SndBankTest, BadBanksAreRefusedAndLeaveNothingBehind)
{
    start();
    ASSERT_EQ(load(CBankBuilder(0x200).bytes()), SND_Success);
    const HostBytes good = soundBank(0x300).bytes();
    SBankCurve flat[4];
    SBankSettings settings;
    CHircBuilder tooMany;
    tooMany.countOverride = 1000;
    CHircBuilder badPlugin;
    SBankSource plugin = inMemory(kMedia);
    plugin.pluginID = 3;
    badPlugin.sound(kSound, plugin);
    CHircBuilder missingBus;
    missingBus.sound(kSound, inMemory(kMedia), 0x999);
    CHircBuilder missingAction;
    missingAction.event(0x900, {0x901});
    CHircBuilder actionZero;
    SBankAction play;
    play.id = 0x902;
    actionZero.action(play).event(0x903, {0x902, 0});
    CHircBuilder unknownClass;
    SBankAction odd;
    odd.id = 0x904;
    odd.type = 0x5011;  // continuations are made by containers, not banks
    unknownClass.action(odd);
    HostBytes oddIndex = CBankBuilder(0x300).chunk("DIDX", HostBytes(13)).bytes();
    HostBytes shortHeader = CBankBuilder(0x300).resize(0, 8).bytes();
    HostBytes notFirst = CBankBuilder(0x300).chunk("HIRC", HostBytes(4)).swap(0, 1).bytes();
    // An index entry whose media run past DATA.
    HostBytes pastData = CBankBuilder(0x300)
                             .chunk("DIDX", HostBytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3})
                             .chunk("DATA", HostBytes{1, 2, 3, 4})
                             .bytes();
    struct SCase {
        const char* name;
        HostBytes bytes;
        SNDRESULT expected;
    };
    const SCase cases[] = {
        {"version 55", CBankBuilder(0x301, 55).bytes(), SND_WrongBankVersion},
        {"version 57", CBankBuilder(0x302, 57).bytes(), SND_WrongBankVersion},
        {"first chunk not BKHD", notFirst, 7},
        {"header body too short", shortHeader, 7},
        {"cut item", CBankBuilder::cut(good, 3), SND_BankReadError},
        {"reload", CBankBuilder(0x200).bytes(), 69},
        {"empty ENVS", CBankBuilder(0x303).chunk("ENVS", HostBytes()).bytes(), SND_Fail},
        {"ENVS curve past the chunk", CBankBuilder(0x304).envs(flat).resize(1, 15).bytes(), 7},
        {"STMG counts past the chunk", CBankBuilder(0x305).stmg(settings).resize(1, 12).bytes(), 7},
        {"item count past the chunk", CBankBuilder(0x306).hirc(tooMany).bytes(), 7},
        {"unknown plug-in type", CBankBuilder(0x307).hirc(badPlugin).bytes(), SND_Fail},
        {"output bus not loaded", CBankBuilder(0x308).hirc(missingBus).bytes(), SND_Fail},
        {"index not whole entries", oddIndex, 7},
        {"event naming a missing action", CBankBuilder(0x309).hirc(missingAction).bytes(), SND_Fail},
        {"event naming action ID 0", CBankBuilder(0x30A).hirc(actionZero).bytes(), 14},  // invalid ID
        {"action of no class banks make", CBankBuilder(0x30B).hirc(unknownClass).bytes(), SND_Fail},
        {"index entry outside DATA", pastData, 7},
    };
    uint32_t before = nodes();
    for (const SCase& c : cases) {
        EXPECT_EQ(load(c.bytes), c.expected) << c.name;
        EXPECT_EQ(nodes(), before) << c.name;
        EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u) << c.name;
    }
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Events].count, 0u);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Actions].count, 0u);
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 1u);
}

TEST_F(SndBankTest, ChunksCutShortInsideTheirBodyAreCaughtByTheirReader)
{
    start();
    // Sizes that cut a record: the reader sees the chunk end first.
    SBankSettings settings;
    settings.stateGroups = {{0x10, 0, {1, 2, 3}}};
    HostBytes stmg = CBankBuilder(0x400).stmg(settings).bytes();
    // Declare 5 custom transitions where 1 is written, then pad the chunk.
    HostBytes padded = CBankBuilder(0x401).chunk("STMG", HostBytes(stmg.begin() + 32, stmg.end())).bytes();
    padded[24 + 8 + 21] = 5;  // the group's transition count
    EXPECT_EQ(load(padded), 7);
    CHircBuilder items;
    items.item(1, HostBytes{0, 0, 0, 1});  // a state of 4 bytes
    EXPECT_EQ(load(CBankBuilder(0x402).hirc(items).bytes()), 7);
    HostBytes stid = CBankBuilder(0x403).stid({{1, "Name"}}).bytes();
    stid[24 + 8 + 12] = 40;  // a name longer than the chunk
    EXPECT_EQ(load(stid), 7);
}

// A hierarchy chunk claiming more items than a list can count: the list
// for them cannot be had, so the chunk ends with 2 before any item is read.
TEST_F(SndBankTest, AnItemCountNoListCanHoldEndsTheChunk)
{
    start();
    CHircBuilder items;
    for (uint32_t i = 0; i < 64; ++i)
        items.state(0x800 + i, 1.0f, 0, 0, 0);
    const uint32_t before = g_pIndex->tables[eSndIndex_States].count;
    for (uint32_t count : {0x20000001u, 0x20000000u, 0x30000000u}) {
        items.countOverride = count;
        EXPECT_EQ(load(CBankBuilder(0x310).hirc(items).resize(1, 0xFFFFFFFFu).bytes()), SND_Fail) << count;
        EXPECT_EQ(g_pIndex->tables[eSndIndex_States].count, before) << count;
    }
    // The bank manager still loads and unloads banks afterwards.
    items.countOverride = 0xFFFFFFFFu;
    ASSERT_EQ(load(CBankBuilder(0x311).hirc(items).bytes()), SND_Success);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_States].count, before + 64);
    EXPECT_EQ(UnloadBank(0x311, nullptr), SND_Success);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_States].count, before);
}

TEST_F(SndBankTest, ItemsWithoutAHandlerAreSkippedAndStatesAreIndexed)
{
    start();
    CHircBuilder items;
    items.item(12, HostBytes{0, 0, 0, 9, 1, 2, 3}).item(0, HostBytes{0, 0, 0, 8}).item(25, HostBytes{})
        .state(0x51, -3.0f, 0, 0, 0);
    ASSERT_EQ(load(CBankBuilder(0x500).hirc(items).bytes()), SND_Success);
    CSndIndexable* state = g_pIndex->tables[eSndIndex_States].GetPtrAndAddRef(0x51);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(static_cast<CSndState*>(state)->volume, -3.0f);
    state->Release();
    EXPECT_EQ(g_pIndex->tables[eSndIndex_AudioNodes].GetPtrAndAddRef(9), nullptr);
    EXPECT_EQ(UnloadBank(0x500, nullptr), SND_Success);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_States].GetPtrAndAddRef(0x51), nullptr);
}

TEST_F(SndBankTest, OnlyTheFirstPlainBusIsTheMasterBusAndSharedSourcesAreReadAgainUntilSet)
{
    start();
    // A motion bus first: the master bus is the first plain bus after it.
    CHircBuilder first;
    SBankBus motionBus;
    motionBus.id = 0x61;
    first.item(16, CHircBuilder::busBody(motionBus)).bus(0x62).bus(0x63, 0x62);
    ASSERT_EQ(load(CBankBuilder(0xD00).hirc(first).bytes()), SND_Success);
    CSndAudioNode* master = sndGetMasterBusAndAddRef();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->key, 0x62u);
    master->Release();
    // A sound without a source reads its body again in the next bank.
    SBankSource none;
    none.pluginID = 0;
    CHircBuilder noSource;
    noSource.sound(0x64, none, 0x63);
    ASSERT_EQ(load(CBankBuilder(0xD01).hirc(noSource).bytes()), SND_Success);
    CHircBuilder withSource;
    withSource.sound(0x64, inMemory(kMedia), 0x63);
    ASSERT_EQ(load(CBankBuilder(0xD02).hirc(withSource).bytes()), SND_Success);
    CHircBuilder otherSource;
    otherSource.sound(0x64, inMemory(0x999), 0x63);
    ASSERT_EQ(load(CBankBuilder(0xD03).hirc(otherSource).bytes()), SND_Success);
    CSndAudioNode* sound = sndGetAudioNodeAndAddRef(0x64);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(static_cast<CSndSound*>(sound)->Source().MediaInfo().sourceID, kMedia);  // set once, then kept
    EXPECT_EQ(sound->refCount, 4);  // three banks and this test
    EXPECT_TRUE(sound->IsOrIsChildOf(0x64));
    EXPECT_TRUE(sound->IsOrIsChildOf(0x63));   // its bus
    EXPECT_TRUE(sound->IsOrIsChildOf(0x62));   // and the bus's parent
    EXPECT_FALSE(sound->IsOrIsChildOf(0x61));
    sound->Release();
}

// An external handler (as the music engine's): reads music items' bodies
// through the bank manager's reader and leaves other types.
uint32_t gTaken[4];
int gTakenCount = 0;
SNDRESULT musicHandler(const SndBank::SNDBKSubHircSection& section, CSndUsageSlot*, unsigned long bankID)
{
    if (section.eHircType < 10 || section.eHircType > 13)
        return 3;
    const uint8_t* body = g_pBankManager->Reader().GetData(section.eHircType == 13 ? section.dwSectionSize + 1 : 4);
    if (!body)
        return SND_BankReadError;
    if (section.eHircType == 12 && gTakenCount < 4)
        gTaken[gTakenCount++] = readBE32(body);
    return section.eHircType == 11 ? SND_Fail : SND_Success;
}

TEST_F(SndBankTest, TheExternalHandlerReadsTheItemsItTakesAndNoMore)
{
    start();
    AddExternalBankHandler(musicHandler);
    gTakenCount = 0;
    CHircBuilder items;
    items.item(12, HostBytes{0, 0, 0, 0x71, 9, 9, 9}).item(20, HostBytes{1, 2}).item(12, HostBytes{0, 0, 0, 0x72})
        .state(0x73, 0, 0, 0, 0);
    EXPECT_EQ(load(CBankBuilder(0xE00).hirc(items).bytes()), SND_Success);
    ASSERT_EQ(gTakenCount, 2);
    EXPECT_EQ(gTaken[0], 0x71u);
    EXPECT_EQ(gTaken[1], 0x72u);
    CSndIndexable* state = g_pIndex->tables[eSndIndex_States].GetPtrAndAddRef(0x73);
    EXPECT_NE(state, nullptr);
    if (state)
        state->Release();
    CHircBuilder failing;
    failing.item(11, HostBytes{0, 0, 0, 1});
    EXPECT_EQ(load(CBankBuilder(0xE01).hirc(failing).bytes()), SND_Fail);
    CHircBuilder greedy;
    greedy.item(13, HostBytes{0, 0, 0, 1}).item(1, HostBytes(20));
    EXPECT_EQ(load(CBankBuilder(0xE02).hirc(greedy).bytes()), 7);
    AddExternalBankHandler(nullptr);
}

TEST_F(SndBankTest, GlobalSettingsAndNamesApply)
{
    start();
    SBankSettings settings;
    settings.volumeThreshold = -50.0f;
    settings.maxVoices = 12;
    ASSERT_EQ(load(CBankBuilder(0x600).stmg(settings).stid({{0x61, "First"}, {0x61, "Second"}}).bytes()),
              SND_Success);
    EXPECT_FLOAT_EQ(g_fVolumeThresholdDB, -50.0f);
    EXPECT_EQ(CSndURenderer::m_GlobalLimiter.MaxInstances(), 12);
    EXPECT_STREQ(g_pBankManager->GetBankFileName(0x61), "First.bnk");
    // An empty STMG is accepted.
    EXPECT_EQ(load(CBankBuilder(0x601).chunk("STMG", HostBytes()).bytes()), SND_Success);
}

// ---- media and sharing --------------------------------------------------------------

TEST_F(SndBankTest, DataBeforeItsIndexRegistersNoMedia)
{
    start();
    HostBytes swapped = soundBank(0x700).swap(1, 2).bytes();  // DATA, then DIDX
    ASSERT_EQ(load(swapped), SND_Success);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    // The renderer makes the instance; without media it gets no voice and
    // ends at the next audio frame.
    EXPECT_EQ(play(kSound), SND_Success);
    AXControlTick(1);
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(UnloadBank(0x700, nullptr), SND_Success);
}

TEST_F(SndBankTest, ASoundInTwoBanksIsOneObjectPlayingFromTheBankThatStays)
{
    start();
    ASSERT_EQ(load(soundBank(0x801, 3200).bytes()), SND_Success);
    ASSERT_EQ(load(soundBank(0x802, 3200).bytes()), SND_Success);
    CSndAudioNode* sound = sndGetAudioNodeAndAddRef(kSound);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->refCount, 3);  // two banks and this test
    sound->Release();
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 1u);

    // The first bank serves the media; unloading it stops what plays them
    // and its callback comes with the voice's release.
    ASSERT_EQ(play(kSound), SND_Success);
    AXControlTick(2);
    EXPECT_EQ(playing(), 1u);
    gUnloaded = 0;
    SndBankCommand unload = {};
    unload.command = eSndBankCommand_Unload;
    unload.callback = onUnloaded;
    unload.bankID = 0x801;
    unload.poolID = kSndInvalidPoolId;
    ASSERT_EQ(g_pBankManager->QueueBankCommand(unload), SND_Success);
    while (gUnloaded.load() == 0)
        OSYieldThread();
    EXPECT_FALSE(g_pBankManager->IsLoaded(0x801));
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 1u);

    // The media now play from the bank that stays.
    AXControlOutputBuffer();
    ASSERT_EQ(play(kSound), SND_Success);
    AXControlTick(40);  // 3200 samples are 34 frames
    EXPECT_EQ(playing(), 0u);
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
    EXPECT_GE(levels.peak, kCentredPeak);
    AXControlOutputNone();
    sound = sndGetAudioNodeAndAddRef(kSound);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->refCount, 2);
    sound->Release();
    EXPECT_EQ(UnloadBank(0x802, nullptr), SND_Success);
    EXPECT_EQ(sndGetAudioNodeAndAddRef(kSound), nullptr);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
}

TEST_F(SndBankTest, ABankBeingUnloadedGivesOutNoMedia)
{
    start();
    ASSERT_EQ(load(soundBank(0x811).bytes()), SND_Success);
    uint32_t size = 0;
    CSndUsageSlot* bank = nullptr;
    // A holder of the media keeps the bank until it gives them back.
    const uint8_t* media = g_pBankManager->GetMedia(kMedia, size, bank);
    ASSERT_NE(media, nullptr);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(memcmp(media, "RIFX", 4), 0);
    gUnloaded = 0;
    SndBankCommand unload = {};
    unload.command = eSndBankCommand_Unload;
    unload.callback = onUnloaded;
    unload.bankID = 0x811;
    unload.poolID = kSndInvalidPoolId;
    ASSERT_EQ(g_pBankManager->QueueBankCommand(unload), SND_Success);
    while (g_pBankManager->IsLoaded(0x811))
        OSYieldThread();
    AXControlTick(1);
    EXPECT_EQ(gUnloaded.load(), 0);
    CSndUsageSlot* again = nullptr;
    EXPECT_EQ(g_pBankManager->GetMedia(kMedia, size, again), nullptr);
    EXPECT_EQ(again, nullptr);
    g_pBankManager->ReleaseMedia(kMedia);
    bank->Release(false);
    EXPECT_EQ(gUnloaded.load(), 1);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
}

// A bank loaded again while a holder still keeps its unloaded self: the
// holder's last release takes only the old copy's media away.
TEST_F(SndBankTest, ABankLoadedAgainBeforeItsOldSelfIsReleasedKeepsItsMedia)
{
    start();
    ASSERT_EQ(load(soundBank(0x821, 3200).bytes()), SND_Success);
    uint32_t size = 0;
    CSndUsageSlot* old = nullptr;
    ASSERT_NE(g_pBankManager->GetMedia(kMedia, size, old), nullptr);
    ASSERT_NE(old, nullptr);
    gUnloaded = 0;
    SndBankCommand unload = {};
    unload.command = eSndBankCommand_Unload;
    unload.callback = onUnloaded;
    unload.bankID = 0x821;
    unload.poolID = kSndInvalidPoolId;
    ASSERT_EQ(g_pBankManager->QueueBankCommand(unload), SND_Success);
    while (g_pBankManager->IsLoaded(0x821))
        OSYieldThread();
    AXControlTick(1);
    EXPECT_EQ(gUnloaded.load(), 0);

    // Loaded again: a bank of its own, not the one being unloaded.
    ASSERT_EQ(load(soundBank(0x821, 3200).bytes()), SND_Success);
    EXPECT_TRUE(g_pBankManager->IsLoaded(0x821));
    CSndUsageSlot* fresh = nullptr;
    const uint8_t* media = g_pBankManager->GetMedia(kMedia, size, fresh);
    ASSERT_NE(media, nullptr);
    EXPECT_NE(fresh, old);
    g_pBankManager->ReleaseMedia(kMedia);
    fresh->Release(false);

    // The old holder lets go: its callback comes, the new bank's media stay.
    g_pBankManager->ReleaseMedia(kMedia);
    old->Release(false);
    EXPECT_EQ(gUnloaded.load(), 1);
    EXPECT_TRUE(g_pBankManager->IsLoaded(0x821));
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 1u);
    fresh = nullptr;
    ASSERT_NE(g_pBankManager->GetMedia(kMedia, size, fresh), nullptr);
    ASSERT_NE(fresh, nullptr);
    g_pBankManager->ReleaseMedia(kMedia);
    fresh->Release(false);

    // And the sound is heard from it.
    AXControlOutputBuffer();
    ASSERT_EQ(play(kSound), SND_Success);
    AXControlTick(40);
    EXPECT_EQ(playing(), 0u);
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
    EXPECT_GE(levels.peak, kCentredPeak);
    AXControlOutputNone();
    EXPECT_EQ(UnloadBank(0x821, nullptr), SND_Success);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    EXPECT_EQ(sndGetAudioNodeAndAddRef(kSound), nullptr);
}

// The engine stopped while a sound plays and a fade runs, then started
// again in the same process: nothing of the first run is left, and the
// second run loads, plays and ends the sound as the first did.
TEST_F(SndBankTest, ASecondStartAfterATermMidPlayBehavesLikeTheFirst)
{
    const uint32_t kParam = 0xD1;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        start();
        EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
        EXPECT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, nullptr), 0.0f);
        ASSERT_EQ(load(soundBank(0x831, 3200).bytes()), SND_Success);
        AXControlOutputBuffer();
        ASSERT_EQ(play(kSound), SND_Success);
        AXControlTick(20);
        EXPECT_EQ(playing(), 1u);
        AXControlTick(20);  // 3200 samples are 34 frames
        EXPECT_EQ(playing(), 0u);
        AXControlLevels levels;
        AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
        EXPECT_GE(levels.peak, kCentredPeak);
        AXControlOutputNone();
        // Stopped with a sound playing, a fade halfway and the bank loaded.
        ASSERT_EQ(SetRTPCValue(kParam, 50.0f, kSndInvalidGameObject, 3000, 4), SND_Success);
        RenderAudio();
        AXControlTick(5);
        EXPECT_GT(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, nullptr), 0.0f);
        ASSERT_EQ(play(kSound), SND_Success);
        AXControlTick(2);
        EXPECT_EQ(playing(), 1u);
        Term();
        EXPECT_FALSE(IsInitialized());
        EXPECT_EQ(g_pBankManager, nullptr);
    }
}

// ---- playback -------------------------------------------------------------------------

TEST_F(SndBankTest, APlayStartsAtItsFrameOffset)
{
    start();
    ASSERT_EQ(load(soundBank(0x900).bytes()), SND_Success);
    int32_t onsets[3];
    const uint32_t offsets[3] = {0, 64, 32};
    for (int i = 0; i < 3; ++i) {
        AXControlOutputBuffer();
        ASSERT_EQ(play(kSound, offsets[i]), SND_Success);
        AXControlTick(15);
        EXPECT_EQ(playing(), 0u);
        onsets[i] = axFirstRise();
    }
    ASSERT_GE(onsets[0], 0);
    EXPECT_EQ(onsets[1] - onsets[0], 64);
    EXPECT_EQ(onsets[2] - onsets[0], 32);
    AXControlOutputNone();
}

TEST_F(SndBankTest, StopPauseAndResumeReachTheVoiceThroughTheNodeAndTheMasterBus)
{
    start();
    ASSERT_EQ(load(soundBank(0xA00, 32000).bytes()), SND_Success);
    CSndAudioNode* sound = sndGetAudioNodeAndAddRef(kSound);
    CSndAudioNode* master = sndGetMasterBusAndAddRef();
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->key, kMasterBus);
    EXPECT_TRUE(sound->IsOrIsChildOf(kSound));
    ASSERT_EQ(play(kSound), SND_Success);
    AXControlTick(2);
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    // Two pauses need two resumes, or one master resume. A pause ramps the
    // voice to silence, which stops it once it is below the threshold at
    // two volume computations (8 frames apart).
    act(sound, eSndActionParam_Pause);
    act(master, eSndActionParam_Pause);
    AXControlTick(kSilencingFrames);
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    act(sound, eSndActionParam_Resume);
    AXControlTick(2);
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    act(master, eSndActionParam_Resume, true);
    AXControlTick(2);
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    EXPECT_EQ(playing(), 1u);
    act(master, eSndActionParam_Stop);
    // The instance ends once its voice has ramped down and stopped.
    AXControlTick(kSilencingFrames);
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    sound->Release();
    master->Release();
}

TEST_F(SndBankTest, InstancesWithoutAVoiceWaitAsVirtualVoicesTouchingNoneAndPlayOnceOneIsFree)
{
    start();
    ASSERT_EQ(load(soundBank(0xB00, 32000).bytes()), SND_Success);
    HostVector<AXVPB*> others;
    for (int i = 0; i < AX_MAX_VOICES - 1; ++i)
        others.push_back(AXAcquireVoice(AX_PRIORITY_NODROP, nullptr, 0));
    ASSERT_EQ(play(kSound), SND_Success);
    EXPECT_EQ(play(kSound), SND_Success);
    EXPECT_EQ(playing(), 2u);
    AXVPB* taker = AXAcquireVoice(AX_PRIORITY_NODROP, nullptr, 0);
    ASSERT_NE(taker, nullptr);
    AXControlTick(2);
    // No voice to be had: both wait as virtual voices.
    EXPECT_EQ(playing(), 2u);
    OSLockMutex(&g_csMain);
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 2u);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(AXControlAcquiredVoices(), uint32_t(AX_MAX_VOICES));
    for (AXVPB* v : others)
        AXFreeVoice(v);
    AXFreeVoice(taker);
    AXControlTick(2);
    EXPECT_EQ(AXControlAcquiredVoices(), 2u);
    ASSERT_EQ(play(kSound), SND_Success);
    EXPECT_EQ(playing(), 3u);
}

// ---- events from banks ------------------------------------------------------------------

std::atomic<int> gDurations{0}, gEnds{0}, gEndsWhilePlaying{0};
std::atomic<uint32_t> gPlaying{0};
void onEvent(uint32_t type, void*)
{
    if (type == 8)
        gDurations.fetch_add(1);
    if (type == 1) {
        gEnds.fetch_add(1);
        gEndsWhilePlaying.fetch_add(CSndURenderer::PBICount() ? 1 : 0);
    }
}

TEST_F(SndBankTest, AnEventFromABankIsHeardWithItsDurationAndOneEndAfterTheVoice)
{
    start();
    CBankBuilder b(0xC00);
    b.media({{kMedia, bankRifxWave(tone(960))}});
    CHircBuilder items;
    SBankAction play;
    play.id = 0xC01;
    play.target = kSound;
    items.bus(kMasterBus).sound(kSound, inMemory(kMedia), kMasterBus).action(play).event(0xC02, {0xC01});
    ASSERT_EQ(load(b.hirc(items).bytes()), SND_Success);
    ASSERT_EQ(RegisterGameObj(100), SND_Success);
    AXControlOutputBuffer();
    gDurations = gEnds = gEndsWhilePlaying = 0;
    ASSERT_NE(PostEvent(0xC02, 100, 9, onEvent, nullptr, nullptr), 0u);
    RenderAudio();
    AXControlTick(3);
    EXPECT_EQ(gDurations.load(), 1);
    EXPECT_EQ(gEnds.load(), 0);
    EXPECT_EQ(playing(), 1u);
    AXControlTick(15);  // 960 samples are 10 frames
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(gEnds.load(), 1);
    EXPECT_EQ(gEndsWhilePlaying.load(), 0);
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
    EXPECT_GE(levels.peak, kCentredPeak);
    AXControlOutputNone();
    // The bank's event and action go with it.
    EXPECT_EQ(UnloadBank(0xC00, nullptr), SND_Success);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Events].count, 0u);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Actions].count, 0u);
}

// A bank unloaded while its event waits on a delayed play: the play finds
// nothing to play, the event still ends once, and the bank loaded again
// plays the same event from the start.
TEST_F(SndBankTest, ABankUnloadedUnderADelayedPlayEndsItsEventOnceAndPlaysAgainWhenReloaded)
{
    start();
    CBankBuilder b(0xC10);
    b.media({{kMedia, bankRifxWave(tone(960))}});
    CHircBuilder items;
    SBankAction play;
    play.id = 0xC11;
    play.target = kSound;
    play.delay[0] = 60;  // 20 buffers
    items.bus(kMasterBus).sound(kSound, inMemory(kMedia), kMasterBus).action(play).event(0xC12, {0xC11});
    const HostBytes bank = b.hirc(items).bytes();
    ASSERT_EQ(load(bank), SND_Success);
    ASSERT_EQ(RegisterGameObj(100), SND_Success);
    gDurations = gEnds = gEndsWhilePlaying = 0;
    const SndPlayingID first = PostEvent(0xC12, 100, 9, onEvent, nullptr, nullptr);
    ASSERT_NE(first, 0u);
    RenderAudio();
    AXControlTick(3);
    EXPECT_EQ(g_pAudioMgr->GetPendingCount(), 1u);
    EXPECT_EQ(UnloadBank(0xC10, nullptr), SND_Success);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Actions].count, 1u);  // held by the delayed instance
    AXControlTick(30);
    EXPECT_EQ(g_pAudioMgr->GetPendingCount(), 0u);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Actions].count, 0u);
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(gDurations.load(), 0);
    EXPECT_EQ(gEnds.load(), 1);
    EXPECT_FALSE(g_pPlayingMgr->IsActive(first));
    EXPECT_EQ(g_pPlayingMgr->GetCount(), 0u);

    ASSERT_EQ(load(bank), SND_Success);
    AXControlOutputBuffer();
    ASSERT_NE(PostEvent(0xC12, 100, 9, onEvent, nullptr, nullptr), 0u);
    RenderAudio();
    AXControlTick(15);
    EXPECT_EQ(playing(), 0u);  // not yet: 20 buffers late
    AXControlTick(10);
    EXPECT_EQ(playing(), 1u);
    EXPECT_EQ(gDurations.load(), 1);
    AXControlTick(15);
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(gEnds.load(), 2);
    EXPECT_EQ(gEndsWhilePlaying.load(), 0);
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
    EXPECT_GE(levels.peak, kCentredPeak);
    AXControlOutputNone();
    EXPECT_EQ(UnloadBank(0xC10, nullptr), SND_Success);
    EXPECT_EQ(g_pPlayingMgr->GetCount(), 0u);
}

// ---- the demo disc --------------------------------------------------------------------

TEST_F(SndBankTest, TheDemoDiscBanksLoadInOrderAndTheSongIsHeard)
{
    HostString bin = toolPath("vadiv").c_str();
    bin = bin.substr(0, bin.rfind('/'));
    const HostString banks = bin.substr(0, bin.rfind('/')) + "/data/demo_disc/sound/GeneratedSoundBanks/Wii/";
    const char* const kBanks[] = {"Init.bnk", "Global.bnk", "English(US)/Global_VO.bnk", "Song_Demo.bnk"};
    HostBytes bytes[4];
    for (int i = 0; i < 4; ++i)
        if (!readHostFile((banks + kBanks[i]).c_str(), bytes[i]))
            GTEST_SKIP() << "the demo disc is not built";
    start();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(load(bytes[i]), SND_Success) << kBanks[i];
    EXPECT_EQ(CSndURenderer::m_GlobalLimiter.MaxInstances(), 64);
    CSndAudioNode* master = sndGetMasterBusAndAddRef();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->key, bankNameID("Master_Audio_Bus"));
    master->Release();
    // The in-memory sounds of the four banks: the clicks, chimes, stars,
    // claps and voice lines (the music streams).
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 21u);
    ASSERT_EQ(RegisterGameObj(100), SND_Success);
    AXControlOutputBuffer();
    ASSERT_NE(PostEvent(GetIDFromString("Play_Song_Demo"), 100, 0, nullptr, nullptr, nullptr), 0u);
    RenderAudio();
    AXControlTick(80);  // 200 ms
    EXPECT_EQ(playing(), 0u);
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
    EXPECT_GE(levels.peak, 4000);
    AXControlOutputNone();
    EXPECT_EQ(ClearBanks(), SND_Success);
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 0u);
    EXPECT_EQ(sndGetMasterBusAndAddRef(), nullptr);
}

}  // namespace
