// Banks read from the disc: the bank reader over standard streams, loading
// and unloading by name and ID through the resolver and the deferred hook,
// bad bank files, and the demo disc's banks heard by name.
#include "sound/snd_bank_reader.h"
#include "tests/sound/disc_root_back.h"
#include "tests/sound/snd_bank_disc_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A mono 2D sound at the centre of the pan plays at sqrt(0.375) of its
// level (8000) on each stereo side.
const int32_t kCentredPeak = 4890;

using namespace SND::SoundEngine;

using namespace sndDiscBank;

// A bank whose event plays a sound of the given length; 20000 samples make
// a DATA body larger than the reader's buffer.
HostBytes playableBank(const char* name, size_t samples)
{
    CBankBuilder b(bankNameID(name));
    SBankSource source;
    source.sourceID = kMedia;
    b.media({{kMedia, bankRifxWave(sndSquareWave(samples))}});
    SBankAction play;
    play.id = kPlay;
    play.target = kSound;
    CHircBuilder items;
    items.bus(kBus).sound(kSound, source, kBus).action(play).event(kEvent, {kPlay});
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

class SndBankStreamTest : public SndBankDiscFixture {};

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

// Records what each open asks for and lets the game's resolver answer.
class CRecordingResolver : public SND::StreamMgr::ISndFileLocationResolver {
public:
    struct SOpen {
        std::string name;  // empty: by ID
        uint32_t codec;
        void* cookie;
        bool languageSpecific;
    };
    SNDRESULT Open(const char* name, SND::StreamMgr::SndOpenMode mode, SND::StreamMgr::SndFileSystemFlags* flags,
                   bool& openNow, SND::StreamMgr::SndFileDesc& desc) override
    {
        opens.push_back({name, flags->uCodecID, flags->pCustomParam, flags->bIsLanguageSpecific});
        return sndFileResolver.Open(name, mode, flags, openNow, desc);
    }
    SNDRESULT Open(uint32_t id, SND::StreamMgr::SndOpenMode mode, SND::StreamMgr::SndFileSystemFlags* flags,
                   bool& openNow, SND::StreamMgr::SndFileDesc& desc) override
    {
        opens.push_back({"", flags->uCodecID, flags->pCustomParam, flags->bIsLanguageSpecific});
        return sndFileResolver.Open(id, mode, flags, openNow, desc);
    }
    std::vector<SOpen> opens;
};

TEST_F(SndBankStreamTest, AFileNotFoundAsLanguageSpecificIsLookedForOnceMoreAsACommonOne)
{
    addBank("Pattern.bnk", pattern(100));
    start();
    CRecordingResolver resolver;
    SND::StreamMgr::SetFileLocationResolver(&resolver);
    CSndBankReader reader;
    ASSERT_EQ(reader.Init(), SND_Success);
    int cookie = 0;
    EXPECT_EQ(reader.SetFile("Missing.bnk", 0, &cookie), SND_Fail);
    ASSERT_EQ(resolver.opens.size(), 2u);
    EXPECT_TRUE(resolver.opens[0].languageSpecific);
    EXPECT_FALSE(resolver.opens[1].languageSpecific);
    EXPECT_EQ(resolver.opens[1].cookie, &cookie);
    EXPECT_EQ(resolver.opens[1].codec, 0u);
    // By ID: a retry only for a language-specific file.
    resolver.opens.clear();
    EXPECT_EQ(reader.SetFile(1234u, 0, 5, nullptr, false), SND_Fail);
    ASSERT_EQ(resolver.opens.size(), 1u);
    EXPECT_EQ(resolver.opens[0].codec, 5u);
    resolver.opens.clear();
    EXPECT_EQ(reader.SetFile("Pattern.bnk", 0, nullptr), SND_Success);
    EXPECT_EQ(resolver.opens.size(), 1u);
    reader.Term();
    SND::StreamMgr::SetFileLocationResolver(&sndFileResolver);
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
    EXPECT_GE(heardPeak(kEvent, 40), kCentredPeak);
    AXControlTick(200);  // 20000 samples are 209 frames
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(UnloadBank(GetIDFromString("Song"), nullptr), SND_Success);
    EXPECT_FALSE(g_pBankManager->IsLoaded(id));
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    EXPECT_EQ(SND::MemoryMgr::GetNumPools(), pools);
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Events].count, 0u);
}

TEST_F(SndBankStreamTest, TheCallersBlockPoolHoldsTheMediaOnlyInABlockLargeEnough)
{
    addBank("Song.bnk", playableBank("Song", 960));
    start();
    const uint32_t blocks = SndMemAttr_MEM2 | SndMemAttr_FixedSizeBlocks;
    SndMemPoolId small = SND::MemoryMgr::CreatePool(nullptr, 4 * 256, 256, blocks, 32);
    SndMemPoolId large = SND::MemoryMgr::CreatePool(nullptr, 0x1000, 0x1000, blocks, 32);
    ASSERT_NE(small, kSndInvalidPoolId);
    ASSERT_NE(large, kSndInvalidPoolId);
    uint32_t id = 0;
    EXPECT_EQ(loadByName("Song", &id, small), SND_Fail);  // the media do not fit a block
    EXPECT_FALSE(g_pBankManager->IsLoaded(id));
    SND::MemoryMgr::PoolMemInfo info;
    SND::MemoryMgr::GetPoolMemoryUsed(small, info);
    EXPECT_EQ(info.uUsed, 0u);
    ASSERT_EQ(loadByName("Song", &id, large), SND_Success);
    SND::MemoryMgr::GetPoolMemoryUsed(large, info);
    EXPECT_EQ(info.uUsed, 0x1000u);
    EXPECT_GE(heardPeak(kEvent, 20), kCentredPeak);
    SndMemPoolId reported = kSndInvalidPoolId;
    EXPECT_EQ(UnloadBank(id, &reported), SND_Success);
    EXPECT_EQ(reported, large);  // so that the caller can destroy it
    SND::MemoryMgr::GetPoolMemoryUsed(large, info);
    EXPECT_EQ(info.uUsed, 0u);
    SND::MemoryMgr::DestroyPool(small);
    SND::MemoryMgr::DestroyPool(large);
}

TEST_F(SndBankStreamTest, ABankNamedOnlyByItsIdIsOpenedByID)
{
    const uint32_t id = 0x80000001u;  // a file ID from the top half reads as a negative number
    addFile(sndBankFolder() + "-2147483647.wav", CBankBuilder(id).bytes());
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
    const HostString disc = demoDiscFolder().c_str();
    CDiscRootBack rootBack;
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
