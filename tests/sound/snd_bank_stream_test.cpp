// Banks read from the disc: the bank reader over standard streams, loading
// and unloading by name and ID through the resolver and the deferred hook,
// bad bank files, and the demo disc's banks heard by name.
#include "sdk/ax/control.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_pbi.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_bank_reader.h"
#include "sound/snd_file_access.h"
#include "sound/snd_index.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace SND::SoundEngine;

const std::string kBanks = "sound/GeneratedSoundBanks/Wii/";
const uint32_t kStreamSound = 0x5101;
const uint32_t kStreamMedia = 0x6101;
const uint32_t kStreamBus = 0x7101;
const uint32_t kStreamPlay = 0x8101;
const uint32_t kStreamEvent = 0x8102;

HostVector<int16_t> square(size_t samples)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / 8) % 2 ? 8000 : -8000;
    return s;
}

// A bank whose event plays a sound of the given length; 20000 samples make
// a DATA body larger than the reader's buffer.
HostBytes playableBank(const char* name, size_t samples)
{
    CBankBuilder b(bankNameID(name));
    SBankSource source;
    source.sourceID = kStreamMedia;
    b.media({{kStreamMedia, bankRifxWave(square(samples))}});
    SBankAction play;
    play.id = kStreamPlay;
    play.target = kStreamSound;
    CHircBuilder items;
    items.bus(kStreamBus).sound(kStreamSound, source, kStreamBus).action(play).event(kStreamEvent, {kStreamPlay});
    return b.hirc(items).bytes();
}

// Every byte tells its own offset.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

struct SCallbackSeen {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> bankID{0};
    std::atomic<SNDRESULT> result{0};
    std::atomic<void*> cookie{nullptr};
};
SCallbackSeen gSeen;

void onLoaded(uint32_t bankID, SNDRESULT result, SndMemPoolId, void* cookie)
{
    gSeen.bankID = bankID;
    gSeen.result = result;
    gSeen.cookie = cookie;
    gSeen.calls.fetch_add(1);
}

class SndBankStreamTest : public FileTestDisc {
protected:
    void TearDown() override
    {
        if (mStarted) {
            sndStopEngine();
            EXPECT_TRUE(filesClosed()) << "a bank file was left open";
        }
        FileTestDisc::TearDown();
    }
    // Mounts the disc (root, or the scratch disc with the files added so
    // far) and brings the engine up with the game's resolver and device.
    void start(const char* disc = nullptr)
    {
        if (disc)
            ASSERT_TRUE(DVDControlSetRoot(disc));
        else
            mountDisc();
        ASSERT_TRUE(sndStartEngineManagers());
        mStarted = true;
        SND::StreamMgr::SetFileLocationResolver(&sndFileResolver);
        SND::StreamMgr::SndDeviceSettings device;
        SND::StreamMgr::GetDefaultDeviceSettings(device);
        device.uIOMemorySize = 0x10000;
        device.uSchedulerTypeFlags = 2;
        ASSERT_EQ(SND::StreamMgr::CreateDevice(device, &sndIOHookDeferred), 0u);
        ASSERT_TRUE(sndStartEngineCore(0x200000, 0x40000));
        AXControlTick(1);
    }
    void addBank(const std::string& name, SBytesIn bytes)
    {
        addFile(kBanks + name, std::string(reinterpret_cast<const char*>(bytes.data), bytes.size));
    }
    // Loads by name and waits for the bank thread's answer.
    SNDRESULT loadByName(const char* name, uint32_t* id = nullptr)
    {
        SndSyncLoader loader;
        loader.Init();
        uint32_t bankID = 0;
        SNDRESULT result =
            loader.Wait(LoadBank(name, DefaultBankCallbackFunc, &loader, kSndInvalidPoolId, bankID));
        if (id)
            *id = bankID;
        return result;
    }
    // Loads by ID alone (no name known for it), as the bank thread can.
    SNDRESULT loadByID(uint32_t bankID)
    {
        SndSyncLoader loader;
        loader.Init();
        SndBankCommand c = {};
        c.command = eSndBankCommand_Load;
        c.callback = DefaultBankCallbackFunc;
        c.cookie = &loader;
        c.source = eSndBankSource_ID;
        c.bankID = bankID;
        c.poolID = kSndInvalidPoolId;
        return loader.Wait(g_pBankManager->QueueBankCommand(c));
    }
    // A destroyed stream's file is closed by the IO thread soon after.
    static bool filesClosed()
    {
        for (int i = 0; i < 2000 && sndFileResolver.usedSlots() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sndFileResolver.usedSlots() == 0;
    }
    uint32_t nodes() { return g_pIndex->tables[eSndIndex_AudioNodes].count; }
    uint32_t playing()
    {
        OSLockMutex(&g_csMain);
        uint32_t n = CSndPBI::Count();
        OSUnlockMutex(&g_csMain);
        return n;
    }
    // Posts the event and answers the output's peak over the next frames.
    int32_t heardPeak(uint32_t eventID, uint32_t frames)
    {
        if (RegisterGameObj(100) != SND_Success)
            return -1;
        AXControlOutputBuffer();
        if (PostEvent(eventID, 100, 0, nullptr, nullptr, nullptr) == 0)
            return -1;
        RenderAudio();
        AXControlTick(frames);
        AXControlLevels levels;
        AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
        AXControlOutputNone();
        return levels.peak;
    }

    bool mStarted = false;
};

// ---- the reader over a stream --------------------------------------------------

TEST_F(SndBankStreamTest, TheReaderHandsOutItemsInPlaceOrInTheirOwnBlockAndSkipsAcrossBlocks)
{
    const std::string bytes = pattern(100000);
    addBank("Pattern.bnk", bytes);
    start();
    CSndBankReader reader;
    ASSERT_EQ(reader.Init(), SND_Success);
    EXPECT_EQ(reader.Init(), SND_Fail);  // already initialised
    // Opened at an offset off the block: the stream stops on a block, the
    // reader skips the rest.
    ASSERT_EQ(reader.SetFile("Pattern.bnk", 100, nullptr), SND_Success);
    EXPECT_FALSE(reader.IsInMemory());
    const uint8_t* small = reader.GetData(100);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(0, memcmp(small, bytes.data() + 100, 100));
    // 40 KB cross the 32 KB buffer: a block of its own.
    const uint8_t* large = reader.GetData(40000);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(0, memcmp(large, bytes.data() + 200, 40000));
    // A skip longer than the buffer moves the stream; a fill larger than the
    // buffer reads straight into the caller's memory.
    uint32_t skipped = 0;
    EXPECT_EQ(reader.Skip(35000, skipped), SND_Success);
    EXPECT_EQ(skipped, 35000u);
    std::string out(24000, '\0');
    uint32_t read = 0;
    EXPECT_EQ(reader.FillData(&out[0], 24000, read), SND_Success);
    EXPECT_EQ(read, 24000u);
    EXPECT_EQ(out, bytes.substr(75200, 24000));
    EXPECT_EQ(reader.Consumed(), 99100u);
    // The end of the file: short counts, null items, a short skip.
    EXPECT_EQ(reader.GetData(1000), nullptr);
    EXPECT_EQ(reader.FillDataEx(&out[0], 1000), SND_BankReadError);
    reader.CloseFile();
    ASSERT_EQ(reader.SetFile("Pattern.bnk", 0, nullptr), SND_Success);
    EXPECT_EQ(reader.Skip(150000, skipped), SND_Success);
    EXPECT_LT(skipped, 150000u);
    // Opening past the end of the file fails and leaves no stream open.
    EXPECT_EQ(reader.SetFile("Pattern.bnk", 200001, nullptr), SND_Fail);
    EXPECT_EQ(reader.SetFile("Missing.bnk", 0, nullptr), SND_Fail);
    reader.Term();
    EXPECT_TRUE(filesClosed());
}

// ---- loading by name and ID -----------------------------------------------------

TEST_F(SndBankStreamTest, ABankLoadedByNameIsHeardAndUnloadsByItsName)
{
    addBank("Song.bnk", playableBank("Song", 20000));
    start();
    int pools = SND::MemoryMgr::GetNumPools();
    uint32_t id = 0;
    ASSERT_EQ(loadByName("Song", &id), SND_Success);
    EXPECT_EQ(id, GetIDFromString("song"));
    EXPECT_TRUE(g_pBankManager->IsLoaded(id));
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 1u);
    EXPECT_EQ(SND::MemoryMgr::GetNumPools(), pools + 1);  // the bank's own DATA pool
    EXPECT_TRUE(filesClosed());                            // closed once read
    // The name with its extension, in capitals, is the same bank.
    EXPECT_EQ(loadByName("SONG.BNK"), 69);
    EXPECT_GE(heardPeak(kStreamEvent, 40), 8000);
    AXControlTick(200);  // 20000 samples are 209 frames
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(UnloadBank(GetIDFromString("Song"), nullptr), SND_Success);
    EXPECT_FALSE(g_pBankManager->IsLoaded(id));
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    EXPECT_EQ(SND::MemoryMgr::GetNumPools(), pools);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Events].count, 0u);
}

TEST_F(SndBankStreamTest, ABankNamedOnlyByItsIdIsOpenedByID)
{
    const uint32_t id = 0x80000001u;  // a file ID from the top half reads as a negative number
    addFile(kBanks + "-2147483647.wav", CBankBuilder(id).bytes());
    start();
    EXPECT_EQ(loadByID(id), SND_Success);
    EXPECT_TRUE(g_pBankManager->IsLoaded(id));
    EXPECT_EQ(loadByID(0x1234), SND_Fail);  // no such file
    EXPECT_EQ(UnloadBank(id, nullptr), SND_Success);
}

TEST_F(SndBankStreamTest, BadBankFilesGiveTheirResultAndLeaveNothingBehind)
{
    const HostBytes good = playableBank("Good", 20000);
    struct SCase {
        const char* name;
        HostBytes bytes;  // empty: no file
        SNDRESULT expected;
    };
    const SCase cases[] = {
        {"Missing", HostBytes(), SND_Fail},
        {"CutInData", CBankBuilder::cut(good, good.size() / 2), 7},
        {"CutInItem", CBankBuilder::cut(good, 3), SND_BankReadError},
        {"CutInChunkHeader", CBankBuilder::cut(CBankBuilder(1).chunk("HIRC", HostBytes(4)).bytes(), 8), 7},
        {"Version55", CBankBuilder(2, 55).bytes(), SND_WrongBankVersion},
        {"Version57", CBankBuilder(3, 57).bytes(), SND_WrongBankVersion},
        {"NotBKHD", CBankBuilder(4).chunk("HIRC", HostBytes(4)).swap(0, 1).bytes(), 7},
        {"SkipPastTheEnd", CBankBuilder(5).chunk("JUNK", HostBytes(40000)).resize(1, 90000).bytes(), 7},
        // No memory is asked for media the file cannot hold.
        {"DataPastTheEnd", CBankBuilder(6).chunk("DATA", HostBytes(64)).resize(1, 13684992).bytes(), 7},
    };
    for (const SCase& c : cases)
        if (!c.bytes.empty())
            addBank(std::string(c.name) + ".bnk", c.bytes);
    start();
    uint32_t before = nodes();
    int pools = SND::MemoryMgr::GetNumPools();
    for (const SCase& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(loadByName(c.name, &id), c.expected) << c.name;
        EXPECT_FALSE(g_pBankManager->IsLoaded(id)) << c.name;
        EXPECT_EQ(nodes(), before) << c.name;
        EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u) << c.name;
        EXPECT_EQ(g_pBankManager->GetListedCount(), 0u) << c.name;
        EXPECT_EQ(SND::MemoryMgr::GetNumPools(), pools) << c.name;
        EXPECT_TRUE(filesClosed()) << c.name;
    }
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Events].count, 0u);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Actions].count, 0u);
}

TEST_F(SndBankStreamTest, AnAsynchronousLoadCallsBackOnceWithItsCookie)
{
    addBank("Async.bnk", CBankBuilder(bankNameID("Async")).bytes());
    start();
    gSeen.calls = 0;
    int cookie = 0;
    uint32_t id = 0;
    ASSERT_EQ(LoadBank("Async.bnk", onLoaded, &cookie, kSndInvalidPoolId, id), SND_Success);
    for (int i = 0; i < 5000 && gSeen.calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An unload queued behind the load answers only once the load has.
    EXPECT_EQ(UnloadBank(id, nullptr), SND_Success);
    EXPECT_EQ(gSeen.calls.load(), 1);
    EXPECT_EQ(gSeen.cookie.load(), &cookie);
    EXPECT_EQ(gSeen.bankID.load(), id);
    EXPECT_EQ(gSeen.result.load(), SND_Success);
}

// ---- the demo disc ----------------------------------------------------------------

TEST_F(SndBankStreamTest, TheDemoDiscBanksLoadByNameAndTheSongIsHeard)
{
    HostString bin = toolPath("vadiv").c_str();
    bin = bin.substr(0, bin.rfind('/'));
    const HostString disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
    if (!DVDControlSetRoot(disc.c_str()))
        GTEST_SKIP() << "the demo disc is not built";
    start(disc.c_str());
    // "Global_VO.bnk" lies in the language's folder.
    for (const char* name : {"Init.bnk", "Global.bnk", "Global_VO.bnk", "Song_Demo.bnk"})
        ASSERT_EQ(loadByName(name), SND_Success) << name;
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 4u);
    EXPECT_GE(heardPeak(GetIDFromString("Play_Song_Demo"), 80), 4000);
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(UnloadBank(GetIDFromString("Song_Demo"), nullptr), SND_Success);
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 3u);
    EXPECT_EQ(ClearBanks(), SND_Success);
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 0u);
}

}  // namespace
