// Save files: header and CRC, writing and reading back, damaged files,
// listing, space, names and the error texts.
#include "engine/core/byteorder.h"
#include "engine/math/random.h"
#include "engine/platform/nanderrors.h"
#include "engine/platform/savebanner.h"
#include "engine/platform/savefile.h"
#include "engine/platform/storagedevice.h"
#include "sdk/nand/control.h"
#include "tests/support/damage.h"
#include "tests/support/nand_scratch.h"
#include "tests/support/save_builder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kSaveSize = 644;

std::vector<uint8_t> saveData()
{
    std::vector<uint8_t> data(kSaveSize);
    for (int i = 0; i < kSaveSize; ++i)
        data[i] = uint8_t(i * 13 + 5);
    return data;
}

class SaveFileTest : public NandScratch {
protected:
    void SetUp() override
    {
        NandScratch::SetUp();
        unloadWiiSaveImages();
        nand.lastError = 0;
        callBackError = 0;
        std::memset(&info, 0, sizeof info);
        std::strcpy(info.name, "GAME9.SAV");
        std::strcpy(info.title, "Tamblor Vadiv");
        std::strcpy(info.subtitle, "Progress");
        std::strcpy(info.description, "Songs and stars");
        info.size = kSaveSize;
        for (int i = 0; i < kFileIconSize; ++i)
            icon.data[i] = uint8_t(i ^ 0x5A);
    }

    // The fields a save of `info` and `icon` should carry.
    SSaveHeaderFields expectedFields(uint32_t time) const
    {
        SSaveHeaderFields f;
        f.title = info.title;
        f.subtitle = info.subtitle;
        f.icon.assign(icon.data, icon.data + kFileIconSize);
        f.length = uint32_t(info.size);
        f.time = time;
        f.description = info.description;
        return f;
    }

    int save(const std::vector<uint8_t>& data)
    {
        return createStorageDeviceFileBegin(0, info, icon, data.data(), -1);
    }

    SConsoleFileInfo info;
    SConsoleFileIcon icon;
};

TEST_F(SaveFileTest, CrcIsTheUnreflectedCrc32WithoutInversion)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update("abc", 3);
    crc.end();
    EXPECT_EQ(0x2C17398Cu, crc.value);
    EXPECT_EQ(0x2C17398Cu, saveCrc(reinterpret_cast<const uint8_t*>("abc"), 3));
    crc.begin();
    EXPECT_EQ(0u, crc.value);
}

// The builder's header, checked against bytes written out by hand.
TEST_F(SaveFileTest, HeaderBuilderLaysOutTheFields)
{
    SSaveHeaderFields f;
    f.title = "AB";
    f.subtitle = "C";
    f.icon = {0x11, 0x22};
    f.length = 644;
    f.time = 0x01020304;
    f.description = "D";
    std::vector<uint8_t> h = buildSaveHeader(f);
    ASSERT_EQ(2560u, h.size());
    EXPECT_EQ(0x41, h[0]);
    EXPECT_EQ(0x42, h[1]);
    EXPECT_EQ(0x00, h[2]);
    EXPECT_EQ(0x43, h[32]);
    EXPECT_EQ(0x11, h[64]);
    EXPECT_EQ(0x22, h[65]);
    const uint8_t length[4] = {0x00, 0x00, 0x02, 0x84};
    EXPECT_EQ(0, std::memcmp(length, &h[2112], 4));
    const uint8_t time[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(0, std::memcmp(time, &h[2116], 4));
    EXPECT_EQ(0x44, h[2120]);
    EXPECT_EQ(saveCrc(h.data(), 2248), readBE32(&h[2248]));
    EXPECT_TRUE(isFileHeaderCrcValid(h.data()));
    for (size_t i = 2252; i < h.size(); ++i)
        ASSERT_EQ(0, h[i]) << i;
}

TEST_F(SaveFileTest, SaveIsWrittenAndReadBackByteExact)
{
    const std::vector<uint8_t> data = saveData();
    ASSERT_EQ(0, save(data));
    EXPECT_EQ(1, storageDeviceFileProcess(nullptr));
    EXPECT_EQ(0, NANDControlGetOpenFileCount());

    std::vector<uint8_t> file = readHost(homeFile("GAME9.SAV"));
    ASSERT_EQ(3232u, file.size());  // 2,560 + 644 rounded up to 32
    const uint32_t time = readBE32(&file[kHeaderTime]);
    EXPECT_EQ(buildSaveFile(expectedFields(time), data), file);
    EXPECT_TRUE(hostExists(homeFile("banner.bin")));

    std::vector<uint8_t> back(kSaveSize, 0);
    ASSERT_EQ(0, loadStorageDeviceFileBegin(0, "GAME9.SAV", back.data(), 0, kSaveSize, -1));
    EXPECT_EQ(1, storageDeviceFileProcess(nullptr));
    EXPECT_EQ(data, back);

    // A part read from a data offset goes through the asynchronous read.
    std::vector<uint8_t> part(100, 0);
    ASSERT_EQ(0, loadStorageDeviceFileBegin(0, "GAME9.SAV", part.data(), 500, 100, -1));
    EXPECT_EQ(1, storageDeviceFileProcess(nullptr));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 500, data.begin() + 600), part);
    EXPECT_EQ(0, nandReadWriteInProgress);
    EXPECT_EQ(0, NANDControlGetOpenFileCount());
}

TEST_F(SaveFileTest, SecondSaveRewritesInPlaceWithAFreshCrc)
{
    std::vector<uint8_t> data = saveData();
    ASSERT_EQ(0, save(data));
    data[0] ^= 0xFF;
    data[643] ^= 0xFF;
    ASSERT_EQ(0, nand.writeFile("GAME9.SAV", data.data(), kSaveSize));
    std::vector<uint8_t> file = readHost(homeFile("GAME9.SAV"));
    ASSERT_EQ(3232u, file.size());
    EXPECT_EQ(buildSaveFile(expectedFields(readBE32(&file[kHeaderTime])), data), file);
}

// A file whose stored length differs (another save layout) is made anew:
// it keeps its texts and icon and gets the new length and a valid CRC.
TEST_F(SaveFileTest, ChangedLengthRecreatesTheFileWithAValidHeader)
{
    ASSERT_EQ(0, save(saveData()));
    std::vector<uint8_t> smaller(100, 0x77);
    ASSERT_EQ(0, nand.writeFile("GAME9.SAV", smaller.data(), 100));
    std::vector<uint8_t> file = readHost(homeFile("GAME9.SAV"));
    ASSERT_EQ(2688u, file.size());
    SSaveHeaderFields f = expectedFields(readBE32(&file[kHeaderTime]));
    f.length = 100;
    EXPECT_EQ(buildSaveFile(f, smaller), file);

    // A brand-new file written without createFile gets a clean header.
    ASSERT_EQ(0, nand.writeFile("NEW.SAV", smaller.data(), 100));
    file = readHost(homeFile("NEW.SAV"));
    SSaveHeaderFields clean;
    clean.length = 100;
    clean.time = readBE32(&file[kHeaderTime]);
    EXPECT_EQ(buildSaveFile(clean, smaller), file);
}

// A save of another length that cannot fit even in the old file's place
// fails before the old file is deleted; one that fits only in its place
// is written.
TEST_F(SaveFileTest, ChangedLengthWithoutRoomKeepsTheOldSave)
{
    const std::vector<uint8_t> data = saveData();
    ASSERT_EQ(0, save(data));
    std::remove(homeFile("banner.bin").c_str());
    const std::vector<uint8_t> before = readHost(homeFile("GAME9.SAV"));
    // One block in all, held by the old file: a two-block save cannot fit.
    NANDControlSetCapacity(1, 32, 1000, 1000);
    std::vector<uint8_t> larger(20000, 0x42);
    EXPECT_EQ(kStorageErrorNoSpace, nand.writeFile("GAME9.SAV", larger.data(), int(larger.size())));
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, nGetLastNANDErrorCode());
    EXPECT_EQ(before, readHost(homeFile("GAME9.SAV")));
    std::vector<uint8_t> back(kSaveSize);
    EXPECT_EQ(0, nand.readFile("GAME9.SAV", back.data(), kSaveSize));
    EXPECT_EQ(data, back);

    // Two blocks and one file in all: the longer save fits once the old
    // file has gone, with no second file entry.
    NANDControlSetCapacity(2, 1, 1000, 1000);
    ASSERT_EQ(0, nand.writeFile("GAME9.SAV", larger.data(), int(larger.size())));
    EXPECT_EQ(size_t(kFileHeaderSize) + larger.size(), readHost(homeFile("GAME9.SAV")).size());
    NANDControlResetCapacity();
}

TEST_F(SaveFileTest, CorruptCrcFailsTheCheckedReadAndShowsInListings)
{
    ASSERT_EQ(0, save(saveData()));
    std::vector<uint8_t> file = readHost(homeFile("GAME9.SAV"));
    file[kHeaderDescription + 1] ^= 0x01;
    writeHost(homeFile("GAME9.SAV"), file);

    std::vector<uint8_t> back(kSaveSize);
    EXPECT_EQ(kStorageErrorCorrupt, loadStorageDeviceFileBegin(0, "GAME9.SAV", back.data(), 8, 64, -1));
    EXPECT_EQ(kStorageErrorCorrupt, storageDeviceFileProcess(nullptr));
    EXPECT_EQ(0, nandReadWriteInProgress);
    EXPECT_EQ(0, NANDControlGetOpenFileCount());
    // The plain read leaves the checking to the save logic.
    EXPECT_EQ(0, nand.readFile("GAME9.SAV", back.data(), kSaveSize));
    EXPECT_EQ(saveData(), back);

    SConsoleFileInfo listed[4];
    ASSERT_EQ(1, nand.listFiles("GAME*", listed, 4));
    EXPECT_STREQ("GAME9.SAV", listed[0].name);
    EXPECT_STREQ("Corrupt File", listed[0].description);
    EXPECT_STREQ("Tamblor Vadiv", listed[0].title);
    EXPECT_EQ(2560 + kSaveSize, listed[0].size);
}

TEST_F(SaveFileTest, TruncatedFilesAreCorrupt)
{
    ASSERT_EQ(0, save(saveData()));
    std::vector<uint8_t> file = readHost(homeFile("GAME9.SAV"));
    std::vector<uint8_t> back(kSaveSize, 0xAB);

    // Data cut short: both reads fail, the destination is left alone.
    std::vector<uint8_t> cut(file.begin(), file.begin() + 2560 + 320);
    writeHost(homeFile("GAME9.SAV"), cut);
    EXPECT_EQ(kStorageErrorCorrupt, nand.readFile("GAME9.SAV", back.data(), kSaveSize));
    EXPECT_EQ(std::vector<uint8_t>(kSaveSize, 0xAB), back);
    ASSERT_EQ(0, loadStorageDeviceFileBegin(0, "GAME9.SAV", back.data(), 300, 300, -1));
    EXPECT_EQ(kStorageErrorCorrupt, storageDeviceFileProcess(nullptr));
    EXPECT_EQ(std::vector<uint8_t>(kSaveSize, 0xAB), back);

    // Header cut short.
    cut.resize(1000);
    writeHost(homeFile("GAME9.SAV"), cut);
    EXPECT_EQ(kStorageErrorCorrupt, nand.readFile("GAME9.SAV", back.data(), kSaveSize));
    EXPECT_EQ(kStorageErrorCorrupt, nand.readFileAsync("GAME9.SAV", back.data(), 8, 8));
    SConsoleFileInfo listed[2];
    ASSERT_EQ(1, nand.listFiles("GAME9", listed, 2));
    EXPECT_STREQ("Corrupt File", listed[0].description);
    EXPECT_EQ(0, NANDControlGetOpenFileCount());
}

// A save of another version whose header promises less data than asked for.
TEST_F(SaveFileTest, ShorterStoredLengthFailsTheCheckedRead)
{
    SSaveHeaderFields f;
    f.title = "old";
    f.length = 600;
    writeHost(homeFile("GAME9.SAV"), buildSaveFile(f, std::vector<uint8_t>(600, 1)));
    std::vector<uint8_t> back(kSaveSize);
    EXPECT_EQ(kStorageErrorCorrupt, nand.readFileAsync("GAME9.SAV", back.data(), 0, kSaveSize));
    EXPECT_EQ(0, nand.readFileAsync("GAME9.SAV", back.data(), 0, 600));
    EXPECT_EQ(std::vector<uint8_t>(600, 1), std::vector<uint8_t>(back.begin(), back.begin() + 600));
}

TEST_F(SaveFileTest, MissingFileIsAFailureNotSuccess)
{
    std::vector<uint8_t> back(8);
    EXPECT_EQ(kStorageErrorFailed, nand.readFile("NONE.SAV", back.data(), 8));
    EXPECT_EQ(NAND_RESULT_NOEXISTS, nGetLastNANDErrorCode());
}

TEST_F(SaveFileTest, OutOfSpaceFailsTheSaveAndRemovesTheBanner)
{
    // Room for the banner alone: the save's own space check fails.
    NANDControlSetCapacity(2, 32, 1000, 1000);
    ASSERT_TRUE(createBannerFile(false));
    NANDControlSetCapacity(2, 32, 1000, 1000);
    EXPECT_EQ(kStorageErrorNoSpace, save(saveData()));
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, nGetLastNANDErrorCode());
    EXPECT_EQ(kStorageErrorNoSpace, storageDeviceFileProcess(nullptr));
    EXPECT_FALSE(hostExists(homeFile("GAME9.SAV")));
    EXPECT_FALSE(hostExists(homeFile("banner.bin")));
    EXPECT_STREQ("There is not enough available space in Wii system memory. Create 1 block of free space either by "
                 "moving data to an SD Card or deleting data in the Wii console's Data Management Screen.",
                 getStorageDeviceErrorMessageString(kStorageErrorNoSpace, 100));

    // Too many files.
    NANDControlSetCapacity(100, 1, 1000, 1000);
    ASSERT_TRUE(createBannerFile(false));
    EXPECT_EQ(kStorageErrorTooManyFiles, save(saveData()));
    EXPECT_EQ(NAND_RESULT_MAXFILES, nGetLastNANDErrorCode());
    EXPECT_FALSE(hostExists(homeFile("banner.bin")));

    // Space for the file but not for the banner written after it.
    NANDControlSetCapacity(1, 32, 1000, 1000);
    EXPECT_EQ(kStorageErrorNoSpace, save(saveData()));
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, nGetLastNANDErrorCode());
    EXPECT_TRUE(hostExists(homeFile("GAME9.SAV")));
    EXPECT_FALSE(hostExists(homeFile("banner.bin")));

    NANDControlResetCapacity();
    EXPECT_TRUE(bCanCreateFileInBlocks(1, 1));
    NANDControlSetCapacity(1, 32, 1000, 1000);
    EXPECT_FALSE(bCanCreateFileInBlocks(1, 1));
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, nGetLastNANDErrorCode());
    NANDControlSetCapacity(100, 1, 1000, 1000);
    EXPECT_FALSE(bCanCreateFileInBlocks(1, 1));
    EXPECT_EQ(NAND_RESULT_MAXFILES, nGetLastNANDErrorCode());
}

TEST_F(SaveFileTest, SizesInBlocks)
{
    EXPECT_EQ(16384, getStorageDeviceFileSize(0, kSaveSize, icon));
    EXPECT_EQ(16384, getStorageDeviceFileSize(0, 16384 - 2560, icon));
    EXPECT_EQ(32768, getStorageDeviceFileSize(0, 16384 - 2560 + 1, icon));
    EXPECT_EQ(0, bytes2UserBlocks(0));
    EXPECT_EQ(1, bytes2UserBlocks(1));
    EXPECT_EQ(1, bytes2UserBlocks(131072));
    EXPECT_EQ(2, bytes2UserBlocks(131073));
    EXPECT_EQ(2, bytes2FSBlocks(16385));
}

TEST_F(SaveFileTest, ErrorTextsWithoutAMessageTableUseTheKeys)
{
    EXPECT_STREQ("There is not enough available space in Wii system memory. Create 2 blocks of free space either by "
                 "moving data to an SD Card or deleting data in the Wii console's Data Management Screen.",
                 getStorageDeviceErrorMessageString(-3, 200000));
    EXPECT_STREQ("There is not enough available space in Wii system memory. Either move data to an SD Card or "
                 "delete data in the Wii console's Data Management Screen.",
                 getStorageDeviceErrorMessageString(-11, 0));
    EXPECT_STREQ("The Wii system memory has been damaged. Refer to the Wii Operations Manual for further instructions.",
                 getStorageDeviceErrorMessageString(-8, 0));
    EXPECT_STREQ("This file cannot be used because the data is corrupted.",
                 getStorageDeviceErrorMessageString(-7, 0));
    EXPECT_STREQ("This file cannot be used because the data is corrupted.",
                 getStorageDeviceErrorMessageString(-6, 0));
    EXPECT_STREQ("Unknown error", getStorageDeviceErrorMessageString(-1, 0));
    EXPECT_STREQ("Unknown error", getStorageDeviceErrorMessageString(0, 0));
}

TEST_F(SaveFileTest, DeviceTableHoldsTheInternalMemory)
{
    pollStorageDevices(true);
    EXPECT_EQ(1, gStorageDeviceCount);
    EXPECT_EQ(0, gStorageDeviceList[0].deviceId);
    EXPECT_EQ(-1, gStorageDeviceList[0].reserved1);
    EXPECT_EQ(2, gStorageDeviceList[0].reserved2);
}

TEST_F(SaveFileTest, ListingCountsAndFillsRecords)
{
    ASSERT_EQ(0, save(saveData()));
    std::strcpy(info.name, "OTHER.SAV");
    ASSERT_EQ(0, save(saveData()));
    EXPECT_EQ(3, nand.listFiles(nullptr, nullptr, 0));  // both saves and the banner
    // The pattern is cut at its last '*', so this one matches every file.
    EXPECT_EQ(3, nand.listFiles("*.SAV", nullptr, 0));
    EXPECT_EQ(2, nand.listFiles(".sav*", nullptr, 0));
    SConsoleFileInfo listed[1];
    EXPECT_EQ(1, nand.listFiles("SAV", listed, 1));
    EXPECT_STREQ("GAME9.SAV", listed[0].name);
    EXPECT_STREQ("Songs and stars", listed[0].description);
    EXPECT_EQ(3232 - 28, listed[0].size);
}

TEST_F(SaveFileTest, NamesMustBeShorterThan64Characters)
{
    std::string ok(63, 'N');
    // The flash refuses such a name, but the length rule lets it through.
    std::vector<uint8_t> back(8);
    EXPECT_EQ(kStorageErrorFailed, nand.readFile(ok.c_str(), back.data(), 8));
    std::string tooLong(64, 'N');
    EXPECT_DEATH(nand.readFile(tooLong.c_str(), back.data(), 8),
                 "Filename too long 64 characters.\nMust be < 64 characters.");
    EXPECT_DEATH(doesStorageDeviceFileExist(tooLong.c_str()), "Filename too long 64");
}

TEST_F(SaveFileTest, EmptyNameGetsARandomName)
{
    info.name[0] = 0;
    gRandomNumber = 12345;
    ASSERT_EQ(0, save(saveData()));
    ASSERT_EQ(7u, std::strlen(info.name));
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE((info.name[i] >= 'A' && info.name[i] <= 'Z') || (info.name[i] >= '0' && info.name[i] <= '9'));
    EXPECT_TRUE(hostExists(homeFile(info.name)));
}

TEST_F(SaveFileTest, RandomNamesDrawAgainOnACollision)
{
    char first[16];
    gRandomNumber = 777;
    generateRandomName(0, "S??", first);
    ASSERT_EQ(3u, std::strlen(first));
    EXPECT_EQ('S', first[0]);
    // The same draws again, with that name taken in another case.
    std::string taken = first;
    for (char& c : taken)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    writeHost(homeFile(taken), std::vector<uint8_t>(32, 0));
    gRandomNumber = 777;
    char second[16];
    testing::internal::CaptureStdout();
    generateRandomName(0, "S??", second);
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_STRNE(first, second);
    EXPECT_EQ("Randomness: " + std::string(first) + " = " + taken + "\n", printed);
}

}  // namespace

namespace {

// A small save cut at every byte and with each byte flipped in turn: the
// checked load either loads it or answers kStorageErrorCorrupt; a cut file
// or a flip in the header (up to its CRC) is always corrupt. The plain read
// and the listing take every copy without harm.
TEST_F(SaveFileTest, EveryCutAndFlipLoadsOrIsCorrupt)
{
    SSaveHeaderFields fields;
    fields.title = "Tamblor Vadiv";
    fields.description = "small";
    fields.length = 64;
    const std::vector<uint8_t> file = buildSaveFile(fields, std::vector<uint8_t>(64, 0x5A));
    int corrupt = 0;
    for (const SDamagedCopy& copy : damagedCopies(file)) {
        writeHost(homeFile("GAME9.SAV"), std::vector<uint8_t>(copy.bytes.begin(), copy.bytes.end()));
        std::vector<uint8_t> back(64);
        // From offset 8: the checked read (offset 0 takes the plain one).
        int result = loadStorageDeviceFileBegin(0, "GAME9.SAV", back.data(), 8, 56, -1);
        if (result == 0)
            result = storageDeviceFileProcess(nullptr);
        ASSERT_TRUE(result == 1 || result == kStorageErrorCorrupt) << copy.describe() << ": " << result;
        if (copy.cut || copy.at < size_t(kHeaderCrc + 4)) {
            EXPECT_EQ(kStorageErrorCorrupt, result) << copy.describe();
        }
        corrupt += result == kStorageErrorCorrupt;
        EXPECT_EQ(0, nandReadWriteInProgress);
        const int plain = nand.readFile("GAME9.SAV", back.data(), 64);
        EXPECT_TRUE(plain == 0 || plain == kStorageErrorCorrupt) << copy.describe() << ": " << plain;
        SConsoleFileInfo listed[2];
        EXPECT_EQ(1, nand.listFiles("GAME9", listed, 2)) << copy.describe();
        EXPECT_EQ(0, NANDControlGetOpenFileCount()) << copy.describe();
    }
    EXPECT_GT(corrupt, int(file.size()));
}

}  // namespace
