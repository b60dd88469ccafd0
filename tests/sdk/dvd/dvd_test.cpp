/*
 * Exercises the DVD calls against a disc that is really a host folder: name lookup, opening,
 * listing, asynchronous reads and the faults a test can inject. The fixture writes a small tree,
 * mounts it through DVDControlSetRoot and resets the control settings afterwards, since these
 * outlive a single test. Read outcomes travel through onRead into gLastRead, which is cleared
 * before a sequence and compared after it. An undisturbed read finishes inside the call that
 * starts it; the real-time test hands reads to a worker instead, so it must wait for idle before
 * looking at the result.
 */
#include "engine/core/heap.h"
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/control.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT_NE returns from this helper alone, so the caller carries on. The failure still counts
    // as fatal for the test, and after one in SetUp googletest skips the test body.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A disc folder inside a scratch folder, with a secret file beside it that
// no disc name may reach:
//   <tmp>/secret.txt
//   <tmp>/disc/Data/Songs/Song1.XML, data/readme.txt, world/en/msglist.txt,
//   <tmp>/disc/outlink -> ../secret.txt, inlink -> Data/readme.txt
class DiscTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tree has to be complete before DVDControlSetRoot at the end, because mounting lists
        // the folder into the entry table.
        ASSERT_TRUE(mScratch.init("dvdtest"));
        mTmp = mScratch.path();
        mDisc = mTmp + "/disc";
        mkdir(mDisc.c_str(), 0755);
        mkdir((mDisc + "/Data").c_str(), 0755);
        mkdir((mDisc + "/Data/Songs").c_str(), 0755);
        mkdir((mDisc + "/world").c_str(), 0755);
        mkdir((mDisc + "/world/en").c_str(), 0755);
        writeFile(mTmp + "/secret.txt", "SECRET");
        writeFile(mDisc + "/Data/Songs/Song1.XML", "<song/>");
        writeFile(mDisc + "/Data/readme.txt", std::string(100, 'r'));
        writeFile(mDisc + "/world/en/msglist.txt", "key=value\n");
        // A link's target is resolved from the folder that holds the link, so "../secret.txt"
        // means <tmp>/secret.txt, just outside the disc.
        ASSERT_EQ(symlink("../secret.txt", (mDisc + "/outlink").c_str()), 0);
        ASSERT_EQ(symlink("Data/readme.txt", (mDisc + "/inlink").c_str()), 0);
        // This link leads to the scratch folder itself, so "updir/secret.txt" would reach the
        // secret without any ".." in the name.
        ASSERT_EQ(symlink("..", (mDisc + "/updir").c_str()), 0);
        ASSERT_TRUE(DVDControlSetRoot(mDisc.c_str()));
        DVDInit();
    }
    // Googletest runs this even when SetUp failed. Counts left over from a test, such as unspent
    // failures or refusals, would otherwise hit the reads of the next one. The disc is unmounted
    // before its folder is deleted.
    void TearDown() override
    {
        DVDControlSetDriveStatus(DVD_STATE_END);
        DVDControlFailReads(0, DVD_STATE_FATAL_ERROR);
        DVDControlShortReads(0, 0);
        DVDControlSetBusyPolls(0);
        DVDControlRefuseReads(0);
        DVDControlSetRoot(nullptr);
        mScratch.kill();
    }

    ScratchFolder mScratch;
    std::string mTmp;
    std::string mDisc;
};

struct ReadResult {
    // A start value that no test expects, so a callback that never ran cannot pass for a finished
    // read.
    s32 result = 12345;
    int calls = 0;
};

// Global because the callback gets no user pointer. Assigning a fresh ReadResult restarts the call
// count, so the counts below are relative to the last reset.
ReadResult gLastRead;

void onRead(s32 result, DVDFileInfo*)
{
    gLastRead.result = result;
    ++gLastRead.calls;
}

TEST_F(DiscTest, NamesMatchIgnoringCaseWithEitherSeparator)
{
    s32 e = DVDConvertPathToEntrynum("Data/Songs/Song1.XML");
    // Entry 0 is the root folder and -1 means not found, so a file's number must be above 0.
    ASSERT_GT(e, 0);
    // Besides case and separators, these cover a leading separator, a doubled one and "." parts,
    // none of which may change the entry found.
    const char* same[] = {"data\\songs\\song1.xml", "DATA/SONGS/SONG1.XML", "/data/songs/song1.xml",
                          "\\Data\\Songs\\Song1.xml", "data//songs/./song1.xml", "./data/songs/song1.xml"};
    for (const char* name : same)
        EXPECT_EQ(DVDConvertPathToEntrynum(name), e) << name;
    EXPECT_EQ(DVDConvertPathToEntrynum("data/songs/song2.xml"), -1);
    // An empty name and a lone separator both mean the root, which is a valid entry and not a
    // failure.
    EXPECT_EQ(DVDConvertPathToEntrynum(""), 0);
    EXPECT_EQ(DVDConvertPathToEntrynum("/"), 0);
}

TEST_F(DiscTest, HostileNamesNeverLeaveTheFolder)
{
    // Climbing is refused even where it would end inside the disc: "data/.." comes back to the
    // root, yet gives -1 rather than 0. Drive letters and absolute host paths are not found
    // either.
    const char* hostile[] = {
        "../secret.txt",
        "..\\secret.txt",
        "data/../../secret.txt",
        "data\\..\\..\\secret.txt",
        "data/..",
        "..",
        "outlink",  // a link that ends outside the folder is not listed
        "updir/secret.txt",
        "updir",
        "C:\\secret.txt",
        "c:secret.txt",
        (std::string(mTmp) + "/secret.txt").c_str(),
        "/etc/passwd",
        "data/songs/../../../secret.txt",
    };
    std::string abs = mTmp + "/secret.txt";
    hostile[11] = abs.c_str();
    for (const char* name : hostile) {
        // Lookup and open are checked separately, so neither can accept a name that the other
        // refuses.
        EXPECT_EQ(DVDConvertPathToEntrynum(name), -1) << name;
        DVDFileInfo fi;
        EXPECT_FALSE(DVDOpen(name, &fi)) << name;
    }
    // A link that stays inside is an ordinary file.
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("INLINK", &fi));
    // The length is that of the file the link points to, the 100 bytes of Data/readme.txt, not the
    // length of the link's own text.
    EXPECT_EQ(fi.length, 100u);
}

TEST_F(DiscTest, OpenGivesLengthAndRefusesDirectories)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("world/en/msglist.txt", &fi));
    EXPECT_EQ(fi.length, 10u);
    EXPECT_TRUE(DVDClose(&fi));
    EXPECT_FALSE(DVDOpen("world/en", &fi));
    // DVDFastOpen takes an entry number. 0 is the root, which is a directory; -1 is what a failed
    // lookup returns; the entry count is one past the last valid number.
    EXPECT_FALSE(DVDFastOpen(0, &fi));
    EXPECT_FALSE(DVDFastOpen(-1, &fi));
    EXPECT_FALSE(DVDFastOpen(DVDControlGetEntryCount(), &fi));
}

TEST_F(DiscTest, ReadsCompleteAtOnceAndZeroFillPastTheEnd)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[128];
    // The filler differs from both 'r' and 0, so a byte the read did not touch shows up in either
    // loop.
    memset(buf, 0xEE, sizeof(buf));
    gLastRead = ReadResult();
    // The file has 100 bytes, so from offset 64 only 36 are left: buf[0] to buf[35] get file data
    // and the other 92 bytes become zero. The result is still the full 128 asked for.
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 128, 64, onRead, 2));
    EXPECT_EQ(gLastRead.calls, 1);
    EXPECT_EQ(gLastRead.result, 128);
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_END);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(buf[i], 'r') << i;
    for (int i = 36; i < 128; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    // Wholly past the end: all zeros.
    memset(buf, 0xEE, sizeof(buf));
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 4096, onRead, 2));
    EXPECT_EQ(gLastRead.result, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
}

TEST_F(DiscTest, MisalignedReadsAreRefused)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[96];
    // One rule is broken at a time: the buffer must be 32-byte aligned, the length a non-zero
    // multiple of 32, and the offset a multiple of 4 and not negative. A refusal is the FALSE
    // returned by the call itself.
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf + 1, 32, 0, onRead, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 33, 0, onRead, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 0, 0, onRead, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 32, 2, onRead, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 32, -4, onRead, 2));
}

TEST_F(DiscTest, InjectedDriveStatesHoldReadsUntilCleared)
{
    const s32 states[] = {DVD_STATE_BUSY, DVD_STATE_WAITING, DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK,
                          DVD_STATE_CANCELED, DVD_STATE_RETRY, DVD_STATE_FATAL_ERROR};
    for (s32 state : states) {
        SCOPED_TRACE(state);
        DVDFileInfo fi;
        ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
        alignas(32) unsigned char buf[32];
        gLastRead = ReadResult();
        // The state is set before the read starts, so the read is accepted but held. Its own block
        // says WAITING whatever the drive reports, for example NO_DISK.
        DVDControlSetDriveStatus(state);
        EXPECT_EQ(DVDGetDriveStatus(), state);
        ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
        EXPECT_EQ(gLastRead.calls, 0);
        EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_WAITING);
        EXPECT_EQ(DVDControlGetPendingReads(), 1);
        // Going back to END runs the held read inside this call, so its callback has already fired
        // on the next line. It also leaves the drive ready for the next state in the loop.
        DVDControlSetDriveStatus(DVD_STATE_END);
        EXPECT_EQ(gLastRead.calls, 1);
        EXPECT_EQ(gLastRead.result, 32);
        EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_END);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    }
}

TEST_F(DiscTest, CancellingAHeldReadEndsItAtOnce)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[32];
    gLastRead = ReadResult();
    DVDControlSetDriveStatus(DVD_STATE_NO_DISK);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    // The callback runs from within DVDCancel, once, with the cancelled result; the read then no
    // longer counts as pending.
    EXPECT_EQ(0, DVDCancel(&fi.cb));
    EXPECT_EQ(gLastRead.calls, 1);
    EXPECT_EQ(gLastRead.result, DVD_RESULT_CANCELED);
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_CANCELED);
    EXPECT_EQ(DVDControlGetPendingReads(), 0);
    // Clearing the state later runs nothing more; a finished read is left as it is.
    DVDControlSetDriveStatus(DVD_STATE_END);
    EXPECT_EQ(gLastRead.calls, 1);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    // This read finished when it was started, so cancelling succeeds but changes nothing: the
    // count stays at 2 and the result at 32.
    EXPECT_EQ(0, DVDCancel(&fi.cb));
    EXPECT_EQ(gLastRead.calls, 2);
    EXPECT_EQ(gLastRead.result, 32);
    EXPECT_EQ(-1, DVDCancel(nullptr));
}

TEST_F(DiscTest, FailedReadsReportAnErrorAndEndInTheChosenState)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[32];
    // The second argument is the state left in the command block. The callback gets the fatal
    // error result in either case, so code that looks only at the block's state would take this
    // failure for a success.
    DVDControlFailReads(2, DVD_STATE_END);
    gLastRead = ReadResult();
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_EQ(gLastRead.result, DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_END);
    // The new count replaces the one failure still left from the 2 above. If they added up, the
    // third read would fail too.
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_EQ(gLastRead.result, DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_FATAL_ERROR);
    // The fault is used up.
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_EQ(gLastRead.result, 32);
    EXPECT_EQ(gLastRead.calls, 3);
}

TEST_F(DiscTest, ShortReadsReportTheirCountAndLeaveTheRest)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[64];
    // Nothing, part of a block and a full block. With 5, the result is 5, buf[0] to buf[4] hold
    // 'r' and buf[5] to buf[63] keep the filler, unlike the zero fill past the end of a file.
    const u32 cases[] = {0, 5, 32};
    for (u32 bytes : cases) {
        DVDControlShortReads(1, bytes);
        memset(buf, 0xEE, sizeof(buf));
        gLastRead = ReadResult();
        ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 64, 0, onRead, 2));
        EXPECT_EQ(gLastRead.result, s32(bytes)) << bytes;
        for (u32 i = 0; i < 64; ++i)
            EXPECT_EQ(buf[i], i < bytes ? 'r' : 0xEE) << bytes << " " << i;
    }
    // Used up: a whole read again.
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 64, 0, onRead, 2));
    EXPECT_EQ(gLastRead.result, 64);
}

TEST_F(DiscTest, BusyReadsRunOnlyAfterTheirStatusPolls)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[32];
    memset(buf, 0xEE, sizeof(buf));
    gLastRead = ReadResult();
    DVDControlSetBusyPolls(3);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    // Waiting for idle does not run it either: it is not runnable yet.
    DVDControlWaitIdle();
    EXPECT_EQ(DVDControlGetPendingReads(), 1);
    // Asking for the block's status is what moves the read on, so it comes last in the loop body.
    // The third query still answers BUSY, but the read has completed by the time it returns.
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(gLastRead.calls, 0) << poll;
        EXPECT_EQ(buf[0], 0xEE) << poll;
        EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_BUSY) << poll;
    }
    EXPECT_EQ(gLastRead.calls, 1);
    EXPECT_EQ(gLastRead.result, 32);
    EXPECT_EQ(buf[0], 'r');
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_END);

    // A busy read can be cancelled; its polls are then forgotten.
    gLastRead = ReadResult();
    // The setting of 3 polls applies to each new read, not just to the first, so this one is busy
    // as well.
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_BUSY);
    EXPECT_EQ(0, DVDCancel(&fi.cb));
    EXPECT_EQ(gLastRead.result, DVD_RESULT_CANCELED);
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_CANCELED);
    EXPECT_EQ(DVDControlGetPendingReads(), 0);

    // Turned off: reads complete at once again.
    DVDControlSetBusyPolls(0);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    // Two calls since the last reset: the cancelled read and this one.
    EXPECT_EQ(gLastRead.calls, 2);
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_END);
}

TEST_F(DiscTest, RefusedReadsDoNotStartUntilUsedUp)
{
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[32];
    gLastRead = ReadResult();
    // The counter runs on across reads, so the test compares against its value here and not
    // against zero.
    const s32 before = DVDControlGetReadsStarted();
    DVDControlRefuseReads(2);
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_EQ(gLastRead.calls, 0);
    EXPECT_EQ(DVDControlGetReadsStarted(), before);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_EQ(gLastRead.result, 32);
    // A malformed request is refused on its own and uses up no refusal.
    DVDControlRefuseReads(1);
    // Length 33 fails the alignment rule first and leaves the refusal in place. The next,
    // well-formed read spends it, and the one after that starts.
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 33, 0, onRead, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
}

TEST_F(DiscTest, DiscRemovalShowsInStatusAndDiscCheck)
{
    // Static, so that the lambda can use them without a capture; only a lambda without captures
    // converts to a plain callback pointer.
    static s32 checkResult;
    static int checks;
    checks = 0;
    DVDCommandBlock block;
    auto cb = [](s32 result, DVDCommandBlock*) {
        checkResult = result;
        ++checks;
    };
    ASSERT_TRUE(DVDCheckDiskAsync(&block, cb));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(checkResult, 1);
    DVDControlSetDiscPresent(FALSE);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
    // The check starts even with no disc in the drive. Its return value says that it was started,
    // and the callback's result says whether a disc is there: 1 or 0.
    ASSERT_TRUE(DVDCheckDiskAsync(&block, cb));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(checkResult, 0);
    DVDControlSetDiscPresent(TRUE);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
}

TEST_F(DiscTest, DirectoriesListInNameOrder)
{
    DVDDir dir;
    ASSERT_TRUE(DVDOpenDir("DATA", &dir));
    std::vector<std::string> names;
    DVDDirEntry de;
    while (DVDReadDir(&dir, &de))
        names.push_back(std::string(de.name) + (de.isDir ? "/" : ""));
    EXPECT_TRUE(DVDCloseDir(&dir));
    // The order is by byte value, not ignoring case as lookup does: 'S' comes before 'r', so
    // "Songs" is first.
    EXPECT_EQ(names, (std::vector<std::string>{"Songs/", "readme.txt"}));
    ASSERT_TRUE(DVDOpenDir("", &dir));
    names.clear();
    while (DVDReadDir(&dir, &de))
        names.push_back(de.name);
    // outlink and updir are missing because they lead out of the disc folder; inlink stays inside
    // and is listed.
    EXPECT_EQ(names, (std::vector<std::string>{"Data", "inlink", "world"}));
    EXPECT_FALSE(DVDOpenDir("data/readme.txt", &dir));
    EXPECT_FALSE(DVDOpenDir("../", &dir));
}

TEST(DiscRoot, AMissingFolderGivesAnEmptyDisc)
{
    EXPECT_FALSE(DVDControlSetRoot("/nonexistent/folder/for/sure"));
    // The one entry left is the root, which exists even when nothing is mounted.
    EXPECT_EQ(DVDControlGetEntryCount(), 1);
    EXPECT_EQ(DVDConvertPathToEntrynum("anything"), -1);
    EXPECT_STREQ(DVDControlGetRoot(), "");
}

TEST_F(DiscTest, RealTimeReadsCompleteOnTheWorker)
{
    OSControlSetDeterministic(FALSE);
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("data/readme.txt", &fi));
    alignas(32) unsigned char buf[64];
    gLastRead = ReadResult();
    DVDControlSetDriveStatus(DVD_STATE_RETRY);
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 64, 64, onRead, 2));
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_WAITING);
    DVDControlSetDriveStatus(DVD_STATE_END);
    // The worker may still be busy after the state is cleared. Waiting here makes sure that
    // gLastRead and buf are final before they are checked.
    DVDControlWaitIdle();
    OSControlSetDeterministic(TRUE);
    EXPECT_EQ(gLastRead.calls, 1);
    EXPECT_EQ(gLastRead.result, 64);
    EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_END);
    EXPECT_EQ(buf[63], 0);
    EXPECT_EQ(buf[0], 'r');
}

// The table lives in host memory: a disc of 200,000 files (more than the
// engine's MEM2 heap could list) mounts, leaves that heap as it was, and
// every file is found and read.
TEST(DiscRoot, AFolderOfManyFilesMountsOutsideTheEngineHeap)
{
    const int kFiles = 200000;
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("dvdmany"));
    const std::string disc = std::string(scratch.path()) + "/disc";
    ASSERT_EQ(0, mkdir(disc.c_str(), 0755));
    // Empty files made as links to a few empty files: the host makes those
    // several times faster than new files (and allows some 65,000 links to
    // one file).
    const int kLinksPerFile = 50000;
    char name[64];
    std::string empty;
    for (int i = 0; i < kFiles; ++i) {
        // A new source file starts at 0, 50000, 100000 and 150000, so four files carry all 200,000
        // links.
        if (i % kLinksPerFile == 0) {
            empty = std::string(scratch.path()) + "/empty" + std::to_string(i / kLinksPerFile);
            writeFile(empty, "");
        }
        std::snprintf(name, sizeof name, "/file_with_a_long_name_%06d.bin", i);
        ASSERT_EQ(0, link(empty.c_str(), (disc + name).c_str())) << name;
    }
    writeFile(disc + "/LAST.TXT", "last");

    // Every block the heap gives back is pushed onto its free list: not even
    // a passing block is taken.
    const int usedBefore = gOurMem2Heap.usedBytes;
    const unsigned long long pushesBefore = gOurMem2Heap.pushCount;
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    EXPECT_EQ(usedBefore, gOurMem2Heap.usedBytes);
    EXPECT_EQ(pushesBefore, gOurMem2Heap.pushCount);
    // The root, the 200,000 links and LAST.TXT.
    EXPECT_EQ(kFiles + 2, DVDControlGetEntryCount());
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen("FILE_WITH_A_LONG_NAME_199999.BIN", &fi));
    EXPECT_EQ(0u, fi.length);
    // Upper case sorts before lower case, so LAST.TXT is entry 1, file 000000 is entry 2 and file
    // 199999 is entry 200001. The zero-padded numbers keep name order equal to number order.
    EXPECT_EQ(s32(kFiles + 1), DVDConvertPathToEntrynum("file_with_a_long_name_199999.bin"));
    ASSERT_TRUE(DVDOpen("last.txt", &fi));
    alignas(32) unsigned char buf[32];
    gLastRead = ReadResult();
    ASSERT_TRUE(DVDReadAsyncPrio(&fi, buf, 32, 0, onRead, 2));
    EXPECT_EQ(32, gLastRead.result);
    EXPECT_EQ(0, std::memcmp(buf, "last", 4));
    DVDControlSetRoot(nullptr);
    EXPECT_EQ(1, DVDControlGetEntryCount());
}

}  // namespace
