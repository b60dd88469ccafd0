// The sound file resolver and IO hooks over a scratch disc.
#include "engine/file/dosio.h"
#include "sdk/dvd/control.h"
#include "sdk/os/control.h"
#include "sdk/sc/control.h"
#include "sdk/sc/sc.h"
#include "sound/snd_file_access.h"
#include "sound/snd_stream_mgr.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace SND::StreamMgr;

namespace {

// The disc files are added with forward slashes, while the names the resolver looks up carry the
// same folders with backslashes.
const std::string kWii = "sound/GeneratedSoundBanks/Wii/";

std::vector<std::string> gLookups;

// Keeps a copy of each name looked up, in order, then hands the request on unchanged, so recording
// does not alter which files are found.
bool recordingLookup(SFileInfo* info)
{
    gLookups.push_back(info->name);
    return getLocalFileInfo(info);
}

// What the last transfer's callback reported. The call count is kept apart from the result because
// a result still at 0 could not show by itself whether the callback ran.
struct TransferSeen {
    int calls = 0;
    SNDRESULT result = 0;
};
TransferSeen gSeen;

void onTransfer(SndAsyncIOTransferInfo*, SNDRESULT result)
{
    ++gSeen.calls;
    gSeen.result = result;
}

// Bytes that depend on their position. i * 7 alone repeats every 256 bytes; the i / 251 term
// shifts each repeat, so byte 0 is 0, byte 256 is 1 and byte 0x8000 is 130. A piece copied from
// the wrong block then fails the compare. A shorter pattern is the start of a longer one.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// Runs in a child: the language is read once per process.
void frenchLookups()
{
    // Has to come before the first Open, or the child would keep the language read earlier.
    SCControlSetLanguage(SC_LANG_FRENCH);
    addGetFileInfoHook(recordingLookup);
    SndFileDesc a, b;
    bool openNow = true;
    bool ok = sndFileResolver.Open("Init.bnk", SndOpenMode_Read, nullptr, openNow, a) == SND_Success &&
              sndFileResolver.Open("Other.bnk", SndOpenMode_Read, nullptr, openNow, b) == SND_Success;
    // Init.bnk misses in the language folder and is found in the platform folder, two lookups;
    // Other.bnk is found in the language folder at once, one more. The count is tested first so
    // that the indexing stays in range.
    ok = ok && gLookups.size() == 3 && gLookups[0] == "sound\\GeneratedSoundBanks\\Wii\\French(France)\\Init.bnk" &&
         gLookups[1] == "sound\\GeneratedSoundBanks\\Wii\\Init.bnk" &&
         gLookups[2] == "sound\\GeneratedSoundBanks\\Wii\\French(France)\\Other.bnk";
    // The sizes tell which copy was opened: "platform" has 8 bytes and "french" has 6.
    ok = ok && a.iFileSize == 8 && b.iFileSize == 6;
    // The exit code carries the verdict to the parent. _Exit skips destructors and the fixture's
    // TearDown, so the two slots still open here are not counted as left behind.
    std::_Exit(ok ? 0 : 1);
}

class SndFileAccessTest : public FileTestDisc {
protected:
    void TearDown() override
    {
        // Every test has to close what it opens, since the resolver's slot table outlives the
        // fixture.
        EXPECT_EQ(sndFileResolver.usedSlots(), 0) << "a test left a slot open";
        // The fault settings are global too; zero counts keep one that a test armed but did not
        // use up from reaching the next test.
        DVDControlFailReads(0, DVD_STATE_FATAL_ERROR);
        DVDControlShortReads(0, 0);
        gLookups.clear();
        FileTestDisc::TearDown();
    }
    SNDRESULT open(const char* name, SndFileDesc& desc)
    {
        bool openNow = true;
        return sndFileResolver.Open(name, SndOpenMode_Read, nullptr, openNow, desc);
    }
    // A disc holding only "Data.bnk" of size pattern bytes, opened into desc.
    std::string openData(size_t size, SndFileDesc& desc)
    {
        const std::string bytes = pattern(size);
        addFile(kWii + "Data.bnk", bytes);
        mountDisc();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(open("Data.bnk", desc), SND_Success);
        return bytes;
    }
    // Reads size bytes at position through the deferred hook into a buffer
    // whose bytes past size are 0xEE.
    SNDRESULT readDeferred(SndFileDesc& desc, uint64_t position, uint32_t size, std::vector<unsigned char>& out)
    {
        // The 64 spare bytes catch a copy of the whole rounded-up disc block: a read of 33 bytes
        // takes 64 from the disc, but out[33] must still be 0xEE.
        out.assign(size + 64, 0xEE);
        SndAsyncIOTransferInfo t = {};
        t.uFilePosition = position;
        t.uBufferSize = size;
        t.uRequestedSize = size;
        t.pBuffer = out.data();
        t.pCallback = onTransfer;
        // Cleared for each read, so the call count a test checks belongs to its latest read alone.
        gSeen = TransferSeen();
        SndIoHeuristics h = {0.0f, 50};
        return sndIOHookDeferred.Read(desc, h, t);
    }
};

TEST_F(SndFileAccessTest, FrenchConsoleTriesTheLanguageFolderThenThePlatformFolder)
{
    addFile(kWii + "Init.bnk", "platform");
    addFile(kWii + "French(France)/Other.bnk", "french");
    addFile(kWii + "Other.bnk", "platform");
    mountDisc();
    EXPECT_EXIT(frenchLookups(), testing::ExitedWithCode(0), "");
}

TEST_F(SndFileAccessTest, ABareNameAndAFolderNameShareOneSlotUntilTheLastClose)
{
    addFile(kWii + "dir/Name.BNK", "0123456789");
    addFile(kWii + "Second.bnk", "x");
    addFile(kWii + "Third.bnk", "y");
    mountDisc();
    SndFileDesc first, bare, second, third;
    ASSERT_EQ(open("dir\\Name.BNK", first), SND_Success);
    // The platform folder itself holds no Name.BNK. The bare name is matched to the slot already
    // open for the file in dir, which gives the same handle and a use count of 2.
    ASSERT_EQ(open("Name.BNK", bare), SND_Success);
    EXPECT_EQ(bare.hFile, first.hFile);
    EXPECT_EQ(CFileLocationResolver::slotOf(first)->useCount, 2);
    EXPECT_EQ(bare.iFileSize, 10);
    ASSERT_EQ(open("Second.bnk", second), SND_Success);
    EXPECT_NE(second.hFile, first.hFile);
    EXPECT_EQ(sndFileResolver.usedSlots(), 2);

    // A second reader keeps the slot: one close does not free it.
    sndIOHookDeferred.Close(first);
    EXPECT_EQ(sndFileResolver.usedSlots(), 2);
    ASSERT_EQ(open("Third.bnk", third), SND_Success);
    EXPECT_NE(third.hFile, bare.hFile) << "a held slot was handed to another file";
    std::vector<unsigned char> out;
    ASSERT_EQ(readDeferred(bare, 0, 10, out), SND_Success);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 10), "0123456789");

    sndIOHookDeferred.Close(bare);
    // Closed through the other hook: both hooks give slots back to the same table.
    sndIOHookBlocking.Close(second);
    sndIOHookDeferred.Close(third);
    EXPECT_EQ(sndFileResolver.usedSlots(), 0);
}

TEST_F(SndFileAccessTest, MissingFilesAndAFullTableGiveFail)
{
    // One file more than there are slots, so the last open fails for want of a slot and not for
    // want of a file.
    for (int i = 0; i < CFileLocationResolver::kMaxSlots + 1; ++i)
        addFile(kWii + std::to_string(i) + ".wav", "w");
    mountDisc();
    SndFileDesc missing;
    EXPECT_EQ(open("Missing.bnk", missing), SND_Fail);
    // A failed lookup must not keep a slot.
    EXPECT_EQ(sndFileResolver.usedSlots(), 0);
    std::vector<SndFileDesc> held(CFileLocationResolver::kMaxSlots);
    bool openNow = true;
    for (int i = 0; i < CFileLocationResolver::kMaxSlots; ++i)
        ASSERT_EQ(sndFileResolver.Open(uint32_t(i), SndOpenMode_Read, nullptr, openNow, held[size_t(i)]),
                  SND_Success);
    SndFileDesc extra;
    EXPECT_EQ(sndFileResolver.Open(uint32_t(CFileLocationResolver::kMaxSlots), SndOpenMode_Read, nullptr, openNow,
                                   extra),
              SND_Fail);
    for (SndFileDesc& d : held)
        sndIOHookDeferred.Close(d);
}

TEST_F(SndFileAccessTest, AFileIdFromTheTopHalfIsANegativeName)
{
    addFile(kWii + "-2147483648.wav", "neg");
    mountDisc();
    SndFileDesc desc;
    bool openNow = true;
    // The ID is written as a signed 32-bit number to form the name, so 0x80000000 becomes
    // -2147483648.
    ASSERT_EQ(sndFileResolver.Open(0x80000000u, SndOpenMode_Read, nullptr, openNow, desc), SND_Success);
    EXPECT_EQ(desc.iFileSize, 3);
    EXPECT_STREQ(CFileLocationResolver::slotOf(desc)->info.name, "sound\\GeneratedSoundBanks\\Wii\\-2147483648.wav");
    sndIOHookDeferred.Close(desc);
}

TEST_F(SndFileAccessTest, DeferredReadsGoThroughTheBounceBufferInWholeBlocks)
{
    // The 100 extra bytes keep the second case, which ends at 32 + 0x10000, inside the file.
    const std::string bytes = pattern(0x10000 + 100);
    addFile(kWii + "Big.bnk", bytes);
    mountDisc();
    SndFileDesc desc;
    ASSERT_EQ(open("Big.bnk", desc), SND_Success);
    // Lengths are rounded up to 32 bytes and split at 0x8000. 33 bytes become one read of 64;
    // 0x10000 becomes two of 0x8000; 0x8001 becomes one of 0x8000 and one of 32 for the last byte.
    struct Case {
        uint64_t position;
        uint32_t size;
        s32 reads;
        u32 lastLength;
    } cases[] = {
        {0, 33, 1, 64},
        {32, 0x10000, 2, 0x8000},
        {64, 0x8001, 2, 32},
    };
    std::vector<unsigned char> out;
    for (const Case& c : cases) {
        // The counter runs on across reads, so only the difference belongs to this case.
        s32 before = DVDControlGetReadsStarted();
        ASSERT_EQ(readDeferred(desc, c.position, c.size, out), SND_Success) << c.size;
        EXPECT_EQ(DVDControlGetReadsStarted() - before, c.reads) << c.size;
        EXPECT_EQ(DVDControlGetLastReadLength(), c.lastLength) << c.size;
        EXPECT_EQ(gSeen.calls, 1);
        EXPECT_EQ(gSeen.result, SND_Success);
        EXPECT_EQ(0, memcmp(out.data(), bytes.data() + c.position, c.size)) << c.size;
        EXPECT_EQ(out[c.size], 0xEE) << "copied past the transfer";
    }
    // Nothing asked: no disc read, and the transfer ends well.
    s32 before = DVDControlGetReadsStarted();
    ASSERT_EQ(readDeferred(desc, 0, 0, out), SND_Success);
    EXPECT_EQ(DVDControlGetReadsStarted(), before);
    // The callback still runs once for an empty transfer, unlike for a failed one.
    EXPECT_EQ(gSeen.calls, 1);
    sndIOHookDeferred.Close(desc);
}

TEST_F(SndFileAccessTest, DiscFaultsFailTheTransferWithoutItsCallback)
{
    SndFileDesc desc;
    const std::string bytes = openData(4096, desc);
    std::vector<unsigned char> out;
    // A disc error; a read of no bytes; a read that stops off a 4-byte
    // position.
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    EXPECT_EQ(readDeferred(desc, 0, 64, out), SND_Fail);
    EXPECT_EQ(gSeen.calls, 0);
    DVDControlShortReads(1, 0);
    // A read that brings no bytes counts as a failure; carrying on from it would make no progress.
    EXPECT_EQ(readDeferred(desc, 0, 64, out), SND_Fail);
    EXPECT_EQ(gSeen.calls, 0);
    DVDControlShortReads(1, 5);
    EXPECT_EQ(readDeferred(desc, 0, 64, out), SND_Fail);
    EXPECT_EQ(gSeen.calls, 0);
    // A short read on a block boundary is carried on from where it stopped.
    DVDControlShortReads(1, 32);
    // The first read stops after 32 bytes and the next fetches the other 32, so the caller sees
    // one complete transfer.
    EXPECT_EQ(readDeferred(desc, 0, 64, out), SND_Success);
    EXPECT_EQ(0, memcmp(out.data(), pattern(64).data(), 64));
    gShouldNotHitTheDisk = true;
    EXPECT_EQ(readDeferred(desc, 0, 64, out), SND_Fail);
    // Put back at once, because the flag is global and would make later reads fail.
    gShouldNotHitTheDisk = false;
    EXPECT_EQ(gSeen.calls, 0);
    sndIOHookDeferred.Close(desc);
}

TEST_F(SndFileAccessTest, DeferredReadsWaitForAWorkerCompletion)
{
    SndFileDesc desc;
    const std::string bytes = openData(0x9000, desc);
    std::vector<unsigned char> out;
    OSControlSetDeterministic(FALSE);
    // 0x8800 bytes are more than one 0x8000 piece, so the read has to wait for a completion twice.
    SNDRESULT r = readDeferred(desc, 0x40, 0x8800, out);
    // Restored before the ASSERT, which would leave the test on failure and keep the setting off
    // for later tests.
    OSControlSetDeterministic(TRUE);
    ASSERT_EQ(r, SND_Success);
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(0, memcmp(out.data(), bytes.data() + 0x40, 0x8800));
    sndIOHookDeferred.Close(desc);
}

TEST_F(SndFileAccessTest, BlockingReadsFailShortReads)
{
    SndFileDesc desc;
    const std::string bytes = openData(100, desc);
    std::vector<unsigned char> out(128, 0xEE);
    SndIoHeuristics h = {0.0f, 50};
    // Ends exactly at the file's last byte, 4 + 96 = 100, the longest read that can succeed from
    // there.
    SndIOTransferInfo t = {4, 96, 96};
    EXPECT_EQ(sndIOHookBlocking.Read(desc, h, out.data(), t), SND_Success);
    EXPECT_EQ(0, memcmp(out.data(), bytes.data() + 4, 96));
    t = {64, 64, 64};  // 36 bytes are left
    EXPECT_EQ(sndIOHookBlocking.Read(desc, h, out.data(), t), SND_Fail);
    sndIOHookBlocking.Close(desc);
}

TEST(SndIOHookDevice, DescriptionsNameTheDeviceOnlyOnceItExists)
{
    SndDeviceDesc d;
    // Filled with junk so that a zero size or a false flag below must have been written by the
    // call.
    memset(&d, 0x55, sizeof(d));
    sndIOHookDeferred.GetDeviceDesc(d);
    // Without the fixture, whether the device exists depends on what ran earlier in the process,
    // so both answers are accepted and each is checked for consistency.
    if (d.deviceID == kInvalidDeviceID) {
        EXPECT_EQ(d.uStringSize, 0u);
        EXPECT_FALSE(d.bCanRead);
    } else {
        EXPECT_EQ(d.uStringSize, 9u);
        EXPECT_EQ(d.szDeviceName[0], 'D');
        EXPECT_TRUE(d.bCanRead);
        EXPECT_FALSE(d.bCanWrite);
    }
}

}  // namespace
