// The flash-storage stand-in: paths stay in the folder, files and
// directories behave as on the console, capacity is enforced and errors can
// be injected.
#include "engine/core/heap.h"
#include "sdk/nand/control.h"
#include "sdk/nand/nand.h"
#include "sdk/os/control.h"
#include "tests/support/nand_scratch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// NANDRead and NANDWrite want buffers on a 32-byte boundary, which the alignment gives and a plain
// byte array would not.
struct alignas(32) Page {
    uint8_t bytes[512];
};

// makeFile leaves the home directory current, so tests can afterwards open the file by its bare
// name. An ASSERT inside it returns from the helper only, not from the calling test.
class NandTest : public NandScratch {
protected:
    // Creates a home-directory file holding `bytes` (a multiple of 32).
    void makeFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(NAND_RESULT_OK, NANDChangeDir(NAND_CONTROL_HOME_DIR));
        ASSERT_EQ(NAND_RESULT_OK, NANDCreate(name, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0));
        NANDFileInfo info;
        ASSERT_EQ(NAND_RESULT_OK, NANDOpen(name, &info, NAND_ACCESS_WRITE));
        // The contents pass through one aligned page, so bytes may hold at most 512.
        Page page{};
        std::memcpy(page.bytes, bytes.data(), bytes.size());
        ASSERT_EQ(s32(bytes.size()), NANDWrite(&info, page.bytes, u32(bytes.size())));
        ASSERT_EQ(NAND_RESULT_OK, NANDClose(&info));
    }
};

TEST_F(NandTest, HomeDirectoryExistsAndBecomesCurrent)
{
    char home[NAND_MAX_PATH];
    char current[NAND_MAX_PATH];
    ASSERT_EQ(NAND_RESULT_OK, NANDGetHomeDir(home));
    EXPECT_STREQ(NAND_CONTROL_HOME_DIR, home);
    ASSERT_EQ(NAND_RESULT_OK, NANDGetCurrentDir(current));
    // The current directory starts at the root, so a test that uses relative names for home files
    // has to change directory first.
    EXPECT_STREQ("/", current);
    ASSERT_EQ(NAND_RESULT_OK, NANDChangeDir(home));
    ASSERT_EQ(NAND_RESULT_OK, NANDGetCurrentDir(current));
    EXPECT_STREQ(home, current);
    EXPECT_EQ(NAND_RESULT_NOEXISTS, NANDChangeDir("/nothing"));
}

TEST_F(NandTest, WrittenBytesReadBackAndLandInTheHostFolder)
{
    std::vector<uint8_t> bytes(64);
    // The values differ for all 64 indices, since 7 shares no factor with 256. A read from a wrong
    // offset therefore cannot match by accident.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    makeFile("SAVE.DAT", bytes);
    EXPECT_EQ(bytes, readHost(homeFile("SAVE.DAT")));

    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("SAVE.DAT", &info, NAND_ACCESS_READ));
    u32 length = 0;
    ASSERT_EQ(NAND_RESULT_OK, NANDGetLength(&info, &length));
    EXPECT_EQ(64u, length);
    // A successful seek returns the new absolute position. From 32, the 64-byte request below
    // finds only the last 32 bytes.
    EXPECT_EQ(32, NANDSeek(&info, 32, NAND_SEEK_SET));
    Page page{};
    // Reading past the end gives what is there.
    ASSERT_EQ(32, NANDRead(&info, page.bytes, 64));
    EXPECT_EQ(0, std::memcmp(page.bytes, bytes.data() + 32, 32));
    EXPECT_EQ(0, NANDRead(&info, page.bytes, 32));
    // The position is now 64, the end of the file. One past the end would be 65 and 64 - 65 would
    // be -1, so both seeks are refused, while 64 - 64 = 0 is still inside.
    EXPECT_EQ(NAND_RESULT_INVALID, NANDSeek(&info, 1, NAND_SEEK_END));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDSeek(&info, -65, NAND_SEEK_CUR));
    EXPECT_EQ(0, NANDSeek(&info, -64, NAND_SEEK_END));
    // A read-only file cannot be written.
    EXPECT_EQ(NAND_RESULT_ACCESS, NANDWrite(&info, page.bytes, 32));
    ASSERT_EQ(NAND_RESULT_OK, NANDClose(&info));
    // Closing ends the use of info, so a second close is an error rather than a silent success.
    EXPECT_EQ(NAND_RESULT_INVALID, NANDClose(&info));
}

TEST_F(NandTest, BuffersMustBeAlignedAndWholeUnits)
{
    makeFile("A", std::vector<uint8_t>(32, 1));
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("A", &info, NAND_ACCESS_RW));
    Page page{};
    // Each call breaks one rule: the address is off by 1 or 4 bytes, or the length, 33 or 16, is
    // not a multiple of 32.
    EXPECT_EQ(NAND_RESULT_INVALID, NANDRead(&info, page.bytes + 1, 32));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDRead(&info, page.bytes, 33));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDWrite(&info, page.bytes + 4, 32));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDWrite(&info, page.bytes, 16));
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
}

TEST_F(NandTest, PathsNeverLeaveTheFolder)
{
    // A file beside the flash folder that a path must not reach.
    writeHost(outer + "/secret", std::vector<uint8_t>(32, 9));
    ::symlink((outer + "/secret").c_str(), homeFile("link").c_str());
    ::symlink(outer.c_str(), (root + "/dirlink").c_str());

    NANDFileInfo info;
    // Opening and creating agree in all rows but the last. There the link's own name is already
    // taken, so creation answers that it exists, while opening would have to follow it out of the
    // folder.
    struct Case {
        const char* path;
        s32 result;
        s32 createResult;
    } cases[] = {
        {"../secret", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"/../secret", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"/title/../../secret", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"./x", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"a\\b", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"/title/", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"//title", NAND_RESULT_INVALID, NAND_RESULT_INVALID},
        {"ABCDEFGHIJKLM", NAND_RESULT_INVALID, NAND_RESULT_INVALID},  // 13 characters
        {"/dirlink/secret", NAND_RESULT_ACCESS, NAND_RESULT_ACCESS},
        {NAND_CONTROL_HOME_DIR "/link", NAND_RESULT_ACCESS, NAND_RESULT_EXISTS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, NANDOpen(c.path, &info, NAND_ACCESS_READ)) << c.path;
        EXPECT_EQ(c.createResult, NANDCreate(c.path, 0x30, 0)) << c.path;
    }
    // Parts of 11 characters pass the name limit of 12, and a missing parent would answer
    // NAND_RESULT_NOEXISTS. NAND_RESULT_INVALID here thus comes from the length of the whole path.
    std::string longPath = "/";
    for (int i = 0; i < 6; ++i)
        longPath += "ABCDEFGHIJK/";
    longPath += "X";  // 73 characters
    EXPECT_EQ(NAND_RESULT_INVALID, NANDCreate(longPath.c_str(), 0x30, 0));
    EXPECT_FALSE(hostExists(outer + "/x"));
    // No test step has changed directory, so the relative name lands directly in the root.
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("ABCDEFGHIJKL", 0x30, 0));  // 12 characters
    EXPECT_TRUE(hostExists(root + "/ABCDEFGHIJKL"));
}

TEST_F(NandTest, CreateDeleteMoveAndListing)
{
    ASSERT_EQ(NAND_RESULT_OK, NANDChangeDir(NAND_CONTROL_HOME_DIR));
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("b.bin", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_EXISTS, NANDCreate("b.bin", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("a.bin", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_OK, NANDCreateDir("sub", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("sub/c", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_NOEXISTS, NANDCreate("none/c", 0x34, 0));

    u32 count = 0;
    // With a null list the call only reports the number of entries. It is 3 for a.bin, b.bin and
    // sub; sub/c lies one level deeper and is not counted.
    ASSERT_EQ(NAND_RESULT_OK, NANDReadDir(NAND_CONTROL_HOME_DIR, nullptr, &count));
    ASSERT_EQ(3u, count);
    char names[3 * (NAND_MAX_NAME + 1)] = {};
    // On input count is the room in the list, on output the entries written, so the third name is
    // left out.
    count = 2;
    ASSERT_EQ(NAND_RESULT_OK, NANDReadDir(NAND_CONTROL_HOME_DIR, names, &count));
    EXPECT_EQ(2u, count);
    EXPECT_STREQ("a.bin", names);
    // Names are packed one after another with their terminators: "a.bin" takes 6 bytes, so the
    // next starts at 6. The order is by name, as b.bin was created first.
    EXPECT_STREQ("b.bin", names + 6);

    EXPECT_EQ(NAND_RESULT_NOTEMPTY, NANDDelete("sub"));
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("sub/c", &info, NAND_ACCESS_READ));
    NANDFileInfo again;
    // While one handle is open the file can be neither opened again nor deleted, and the close
    // below must come before the move.
    EXPECT_EQ(NAND_RESULT_OPENFD, NANDOpen("sub/c", &again, NAND_ACCESS_READ));
    EXPECT_EQ(NAND_RESULT_OPENFD, NANDDelete("sub/c"));
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
    // The second argument is the directory to move into, and the file keeps its name. This one
    // becomes c in the home directory, which the type query at the end relies on.
    EXPECT_EQ(NAND_RESULT_OK, NANDMove("sub/c", NAND_CONTROL_HOME_DIR));
    EXPECT_EQ(NAND_RESULT_OK, NANDMove("a.bin", NAND_CONTROL_HOME_DIR "/sub"));
    // A new a.bin takes the name left free by the move, so moving the old one back collides.
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("a.bin", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_EXISTS, NANDMove("sub/a.bin", NAND_CONTROL_HOME_DIR));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDMove("sub", NAND_CONTROL_HOME_DIR "/sub"));
    EXPECT_EQ(NAND_RESULT_OK, NANDDelete("sub/a.bin"));
    EXPECT_EQ(NAND_RESULT_OK, NANDDelete("sub"));
    EXPECT_EQ(NAND_RESULT_NOEXISTS, NANDDelete("sub"));
    // The home directory still holds files here, yet the answer is the access error and not
    // NAND_RESULT_NOTEMPTY.
    EXPECT_EQ(NAND_RESULT_ACCESS, NANDDelete(NAND_CONTROL_HOME_DIR));
    u8 type = 0;
    EXPECT_EQ(NAND_RESULT_OK, NANDGetType("c", &type));
    EXPECT_EQ(NAND_TYPE_FILE, type);
}

// The stand-in's paths and lists live in host memory: listing a folder the
// host filled and opening a file in it leave the engine's MEM2 heap alone.
TEST_F(NandTest, ListingAFullFolderLeavesTheEngineHeapAlone)
{
    const int kFiles = 3000;
    char name[32];
    // The files are written straight to the host folder, so filling it does not go through the
    // NAND calls.
    for (int i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "s%05d.dat", i);
        std::ofstream(homeFile(name)).put('x');
    }
    // Allocated before the baselines are read, so the list's own memory cannot affect the
    // comparison.
    std::vector<char> names(size_t(kFiles) * (NAND_MAX_NAME + 1));
    // Not even a passing block: every block the heap gives back is pushed
    // onto its free list, and a split on taking one pushes its remainder.
    const int usedBefore = gOurMem2Heap.usedBytes;
    const unsigned long long pushesBefore = gOurMem2Heap.pushCount;
    u32 count = 0;
    ASSERT_EQ(NAND_RESULT_OK, NANDReadDir(NAND_CONTROL_HOME_DIR, nullptr, &count));
    EXPECT_EQ(u32(kFiles), count);
    // count still holds 3000 from the first call and now serves as the room available in names.
    ASSERT_EQ(NAND_RESULT_OK, NANDReadDir(NAND_CONTROL_HOME_DIR, names.data(), &count));
    EXPECT_STREQ("s00000.dat", names.data());
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen(NAND_CONTROL_HOME_DIR "/s02999.dat", &info, NAND_ACCESS_READ));
    // Checked while the file is open, to catch a heap block held by the handle. The push count is
    // compared after the close, so a block given back there would show too.
    EXPECT_EQ(usedBefore, gOurMem2Heap.usedBytes);
    ASSERT_EQ(NAND_RESULT_OK, NANDClose(&info));
    EXPECT_EQ(pushesBefore, gOurMem2Heap.pushCount);
}

TEST_F(NandTest, OpenFilesAreLimited)
{
    ASSERT_EQ(NAND_RESULT_OK, NANDChangeDir(NAND_CONTROL_HOME_DIR));
    // One slot more than the limit, because the loop makes one extra open that must fail with
    // NAND_RESULT_MAXFD.
    NANDFileInfo files[NAND_MAX_OPEN_FILES + 1];
    // Room for 100 files keeps the capacity limits from stopping NANDCreate before the handle
    // limit is reached.
    NANDControlSetCapacity(100, 100, 1000, 1000);
    for (int i = 0; i <= NAND_MAX_OPEN_FILES; ++i) {
        std::string name = "f" + std::to_string(i);
        ASSERT_EQ(NAND_RESULT_OK, NANDCreate(name.c_str(), 0x34, 0));
        s32 r = NANDOpen(name.c_str(), &files[i], NAND_ACCESS_READ);
        EXPECT_EQ(i < NAND_MAX_OPEN_FILES ? NAND_RESULT_OK : NAND_RESULT_MAXFD, r) << i;
    }
    EXPECT_EQ(NAND_MAX_OPEN_FILES, NANDControlGetOpenFileCount());
    // The last slot is skipped, since its open failed and there is nothing to close.
    for (int i = 0; i < NAND_MAX_OPEN_FILES; ++i)
        NANDClose(&files[i]);
    EXPECT_EQ(0, NANDControlGetOpenFileCount());
}

TEST_F(NandTest, CapacityLimitsChecksCreationAndGrowth)
{
    // The home limit is 2 blocks and 2 files, the system limit 100 of each. Asking for 3 and 3
    // exceeds both home limits, while 101 blocks and 1 file exceeds the block limits of home and
    // system only.
    NANDControlSetCapacity(2, 2, 100, 100);
    u32 answer = 99;
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(2, 2, &answer));
    EXPECT_EQ(0u, answer);
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(3, 3, &answer));
    EXPECT_EQ(u32(NAND_CHECK_HOME_INSSPACE | NAND_CHECK_HOME_INSINODE), answer);
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(101, 1, &answer));
    EXPECT_EQ(u32(NAND_CHECK_HOME_INSSPACE | NAND_CHECK_SYS_INSSPACE), answer);

    ASSERT_EQ(NAND_RESULT_OK, NANDChangeDir(NAND_CONTROL_HOME_DIR));
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("one", 0x34, 0));
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("one", &info, NAND_ACCESS_RW));
    std::vector<uint8_t> big(3 * NAND_BLOCK_SIZE + 64);
    // Rounds the address up to a multiple of 32: one ending in 0x10 becomes 0x20. This skips at
    // most 31 bytes, which the 64 spare bytes in big cover.
    uint8_t* buffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(big.data()) + 31) & ~uintptr_t(31));
    // Two blocks fit, a third does not.
    EXPECT_EQ(2 * NAND_BLOCK_SIZE, NANDWrite(&info, buffer, 2 * NAND_BLOCK_SIZE));
    // The file fills its two blocks exactly, so even 32 more bytes would need a third.
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, NANDWrite(&info, buffer, 32));
    // Rewriting within the file needs no more blocks.
    EXPECT_EQ(0, NANDSeek(&info, 0, NAND_SEEK_SET));
    EXPECT_EQ(NAND_BLOCK_SIZE, NANDWrite(&info, buffer, NAND_BLOCK_SIZE));
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("two", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_MAXFILES, NANDCreate("three", 0x34, 0));
    // A request for nothing fits even when the limits are used up, but one more block already
    // raises the space flag.
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(0, 0, &answer));
    EXPECT_EQ(0u, answer);
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(1, 0, &answer));
    EXPECT_EQ(u32(NAND_CHECK_HOME_INSSPACE), answer);
}

TEST_F(NandTest, InjectedErrorsAnswerTheChosenResultForTheirCount)
{
    makeFile("A", std::vector<uint8_t>(32, 5));
    // The count is used up per call: two opens answer the chosen error and the third succeeds.
    NANDControlInjectError(NAND_CONTROL_OP_OPEN, NAND_RESULT_CORRUPT, 2);
    NANDFileInfo info;
    EXPECT_EQ(NAND_RESULT_CORRUPT, NANDOpen("A", &info, NAND_ACCESS_READ));
    EXPECT_EQ(NAND_RESULT_CORRUPT, NANDOpen("A", &info, NAND_ACCESS_READ));
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("A", &info, NAND_ACCESS_READ));
    NANDControlInjectError(NAND_CONTROL_OP_READ, NAND_RESULT_ECC_CRASH, 1);
    Page page{};
    EXPECT_EQ(NAND_RESULT_ECC_CRASH, NANDRead(&info, page.bytes, 32));
    // The full 32 bytes still arrive, so the injected failure did not move the file position.
    EXPECT_EQ(32, NANDRead(&info, page.bytes, 32));
    // Any number can be injected, not just a named result, and it comes back unchanged.
    NANDControlInjectError(NAND_CONTROL_OP_SEEK, -77, 1);
    EXPECT_EQ(-77, NANDSeek(&info, 0, NAND_SEEK_SET));
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
    NANDControlInjectError(NAND_CONTROL_OP_CHECK, NAND_RESULT_BUSY, 5);
    // Five errors are pending, and clearing drops them all before the check can meet one.
    NANDControlClearErrors();
    u32 answer;
    EXPECT_EQ(NAND_RESULT_OK, NANDCheck(1, 1, &answer));
}

// Reached through the command block's userData. Counting the calls shows a callback that ran twice
// or not at all, which the result alone would hide.
struct AsyncRecord {
    int calls = 0;
    s32 result = 0;
};

void recordCallback(s32 result, NANDCommandBlock* block)
{
    AsyncRecord* r = static_cast<AsyncRecord*>(block->userData);
    ++r->calls;
    r->result = result;
}

TEST_F(NandTest, AsynchronousReadCompletesAtOnceWhenDeterministic)
{
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(200 - i);
    makeFile("A", bytes);
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("A", &info, NAND_ACCESS_READ));
    AsyncRecord record;
    NANDCommandBlock block{};
    block.userData = &record;
    Page page{};
    // The return value only says the request was accepted; the byte count goes to the callback. Of
    // the 512 bytes asked for, the file has 64. In deterministic mode the callback has run by the
    // time the call returns.
    ASSERT_EQ(NAND_RESULT_OK, NANDReadAsync(&info, page.bytes, 512, recordCallback, &block));
    EXPECT_EQ(1, record.calls);
    EXPECT_EQ(64, record.result);
    EXPECT_EQ(0, std::memcmp(page.bytes, bytes.data(), 64));

    // An injected asynchronous error travels the same way: the call itself still answers
    // NAND_RESULT_OK and the callback gets the error.
    NANDControlInjectError(NAND_CONTROL_OP_READ_ASYNC, NAND_RESULT_AUTHENTICATION, 1);
    ASSERT_EQ(NAND_RESULT_OK, NANDReadAsync(&info, page.bytes, 32, recordCallback, &block));
    EXPECT_EQ(2, record.calls);
    EXPECT_EQ(NAND_RESULT_AUTHENTICATION, record.result);
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
}

TEST_F(NandTest, AsynchronousReadRunsOnTheWorkerInRealTime)
{
    makeFile("A", std::vector<uint8_t>(32, 0x5A));
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("A", &info, NAND_ACCESS_READ));
    AsyncRecord record;
    NANDCommandBlock block{};
    block.userData = &record;
    Page page{};
    OSControlSetDeterministic(FALSE);
    ASSERT_EQ(NAND_RESULT_OK, NANDReadAsync(&info, page.bytes, 32, recordCallback, &block));
    // The worker fills page and record, both on this stack frame, so they must not be read or go
    // out of scope before it is idle.
    NANDControlWaitIdle();
    OSControlSetDeterministic(TRUE);
    EXPECT_EQ(1, record.calls);
    EXPECT_EQ(32, record.result);
    EXPECT_EQ(0x5A, page.bytes[31]);
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
}

TEST_F(NandTest, InitBannerFillsHeaderAndTitles)
{
    // The 0xCC fill makes the zero checks below meaningful: those bytes are zero only if
    // NANDInitBanner wrote them.
    std::vector<uint8_t> storage(sizeof(NANDBanner), 0xCC);
    NANDBanner* banner = reinterpret_cast<NANDBanner*>(storage.data());
    // 39 letters are more than the 32 units of a banner line. The last unit kept is index 31, and
    // 31 % 26 = 5 makes it 'f', so a full line has no terminator.
    u16 title[40];
    for (int i = 0; i < 39; ++i)
        title[i] = u16('a' + i % 26);
    title[39] = 0;
    const u16 comment[] = {'H', 'i', 0};
    NANDInitBanner(banner, 0x4, title, comment);
    EXPECT_EQ(61600u, sizeof(NANDBanner));
    EXPECT_EQ(NAND_BANNER_SIGNATURE, banner->signature);
    EXPECT_EQ(0x4u, banner->flag);
    EXPECT_EQ(NAND_BANNER_DEFAULT_ICON_SPEED, banner->iconSpeed);
    EXPECT_EQ(u16('a' + 31 % 26), banner->comment[0][31]);  // cut at 32 units
    EXPECT_EQ(u16('H'), banner->comment[1][0]);
    EXPECT_EQ(0, banner->comment[1][2]);
    EXPECT_EQ(0, banner->bannerTexture[0]);
    EXPECT_EQ(0, banner->iconTexture[7][NAND_BANNER_ICON_SIZE - 1]);
}

TEST_F(NandTest, SetRootRefusesWhatIsNotAFolder)
{
    // A refused folder leaves the earlier root in force, with its home directory still there.
    EXPECT_FALSE(NANDControlSetRoot((outer + "/missing").c_str()));
    EXPECT_EQ(root, std::string(NANDControlGetRoot()));
    EXPECT_TRUE(hostExists(root + NAND_CONTROL_HOME_DIR));
}

}  // namespace
