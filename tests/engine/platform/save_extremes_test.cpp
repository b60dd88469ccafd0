// Save files in the flash at and past their limits: files that fill the
// space exactly and one byte more, rewrites of a full flash, and reads of
// lengths and offsets at, past and before the stored data.
#include "engine/platform/nanderrors.h"
#include "engine/platform/savefile.h"
#include "engine/platform/storagedevice.h"
#include "sdk/nand/control.h"
#include "tests/support/nand_scratch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace save_extremes {

// Two 16 KB blocks: the largest file that fits them holds this much data.
const int kTwoBlockData = 2 * 16384 - kFileHeaderSize;

std::vector<uint8_t> pattern(int size, int seed)
{
    std::vector<uint8_t> data(size);
    for (int i = 0; i < size; ++i)
        data[i] = uint8_t(i * 31 + seed);
    return data;
}

class SaveExtremes : public NandScratch {
protected:
    void SetUp() override
    {
        NandScratch::SetUp();
        nand.lastError = 0;
        callBackError = 0;
    }
    // The data of a save as read back, or empty when the read fails.
    std::vector<uint8_t> readBack(const char* name, int length)
    {
        std::vector<uint8_t> back(length > 0 ? length : 1);
        if (nand.readFile(name, back.data(), length) != kStorageErrorNone)
            return {};
        back.resize(length);
        return back;
    }
};

// A flash of two blocks takes a file of exactly two blocks; one byte more
// is refused before anything is written, and nothing is left behind.
TEST_F(SaveExtremes, FileAtTheSpaceLimitAndOneByteBeyond)
{
    struct SCase {
        int length;
        int result;
        size_t hostSize; // 0: no file
    };
    const SCase cases[] = {
        {0, kStorageErrorNone, size_t(kFileHeaderSize)},
        {1, kStorageErrorNone, size_t(kFileHeaderSize) + 32},
        {kTwoBlockData, kStorageErrorNone, 2 * 16384},
        {kTwoBlockData + 1, kStorageErrorNoSpace, 0},
        {kTwoBlockData * 100, kStorageErrorNoSpace, 0},
        {-1, kStorageErrorFailed, 0},
        {INT_MIN, kStorageErrorFailed, 0},
        {INT_MAX, kStorageErrorFailed, 0},
    };
    for (const SCase& c : cases) {
        NANDControlSetCapacity(2, 4, 1000, 1000);
        std::remove(homeFile("FULL.SAV").c_str());
        const std::vector<uint8_t> data = pattern(c.length > 0 && c.length <= kTwoBlockData * 100 ? c.length : 1, 3);
        EXPECT_EQ(c.result, nand.writeFile("FULL.SAV", data.data(), c.length)) << c.length;
        EXPECT_EQ(c.hostSize != 0, hostExists(homeFile("FULL.SAV"))) << c.length;
        if (c.hostSize) {
            EXPECT_EQ(c.hostSize, readHost(homeFile("FULL.SAV")).size()) << c.length;
            EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + c.length), readBack("FULL.SAV", c.length))
                << c.length;
        }
    }
    NANDControlResetCapacity();
}

// With the flash full, a save of the same length is rewritten in place; a
// save one byte longer is refused and the old one stays readable.
TEST_F(SaveExtremes, FullFlashRewrites)
{
    NANDControlSetCapacity(2, 1, 1000, 1000);
    const std::vector<uint8_t> first = pattern(kTwoBlockData, 1);
    ASSERT_EQ(kStorageErrorNone, nand.writeFile("FULL.SAV", first.data(), kTwoBlockData));

    const std::vector<uint8_t> second = pattern(kTwoBlockData, 2);
    EXPECT_EQ(kStorageErrorNone, nand.writeFile("FULL.SAV", second.data(), kTwoBlockData));
    EXPECT_EQ(second, readBack("FULL.SAV", kTwoBlockData));

    const std::vector<uint8_t> longer = pattern(kTwoBlockData + 1, 3);
    EXPECT_EQ(kStorageErrorNoSpace, nand.writeFile("FULL.SAV", longer.data(), kTwoBlockData + 1));
    EXPECT_EQ(second, readBack("FULL.SAV", kTwoBlockData));

    // A shorter save replaces it and gives the space back.
    const std::vector<uint8_t> shorter = pattern(100, 4);
    EXPECT_EQ(kStorageErrorNone, nand.writeFile("FULL.SAV", shorter.data(), 100));
    EXPECT_EQ(shorter, readBack("FULL.SAV", 100));
    EXPECT_EQ(size_t(kFileHeaderSize) + 128, readHost(homeFile("FULL.SAV")).size());
    NANDControlResetCapacity();
}

// Reads of the stored data: the whole or less succeeds; more than is stored,
// or a part reaching past it, is a damaged file; offsets and lengths below
// zero or beyond any file are refused without a read.
TEST_F(SaveExtremes, ReadsAtAndPastTheStoredData)
{
    // 100 bytes of data in a file padded to 32: the padding is not data.
    const std::vector<uint8_t> data = pattern(100, 7);
    ASSERT_EQ(kStorageErrorNone, nand.writeFile("S.SAV", data.data(), 100));
    ASSERT_EQ(size_t(kFileHeaderSize) + 128, readHost(homeFile("S.SAV")).size());

    std::vector<uint8_t> back(4096, 0xEE);
    EXPECT_EQ(kStorageErrorNone, nand.readFile("S.SAV", back.data(), 0));
    EXPECT_EQ(0xEE, back[0]);
    EXPECT_EQ(data, readBack("S.SAV", 100));
    EXPECT_EQ(kStorageErrorCorrupt, nand.readFile("S.SAV", back.data(), 4000));
    EXPECT_EQ(kStorageErrorFailed, nand.readFile("S.SAV", back.data(), -1));
    EXPECT_EQ(kStorageErrorFailed, nand.readFile("S.SAV", back.data(), INT_MAX));

    struct SCase {
        int offset, length, begin, process;
    };
    const SCase cases[] = {
        {0, 100, kStorageErrorNone, 1},
        {99, 1, kStorageErrorNone, 1},
        {100, 0, kStorageErrorNone, 1},
        {1, 100, kStorageErrorCorrupt, kStorageErrorCorrupt},  // into the padding
        {90, 20, kStorageErrorCorrupt, kStorageErrorCorrupt},
        {120, 8, kStorageErrorCorrupt, kStorageErrorCorrupt},
        {4000, 8, kStorageErrorCorrupt, kStorageErrorCorrupt}, // past the file
        {-1, 8, kStorageErrorFailed, kStorageErrorFailed},
        {INT_MIN, 8, kStorageErrorFailed, kStorageErrorFailed},
        {0, -1, kStorageErrorFailed, kStorageErrorFailed},
        {INT_MAX, 1, kStorageErrorFailed, kStorageErrorFailed},
        {1, INT_MAX, kStorageErrorFailed, kStorageErrorFailed},
    };
    for (const SCase& c : cases) {
        std::fill(back.begin(), back.end(), 0xEE);
        EXPECT_EQ(c.begin, loadStorageDeviceFileBegin(0, "S.SAV", back.data(), c.offset, c.length, -1))
            << c.offset << "+" << c.length;
        EXPECT_EQ(c.process, storageDeviceFileProcess(nullptr)) << c.offset << "+" << c.length;
        EXPECT_EQ(0, nandReadWriteInProgress);
        if (c.process == 1 && c.length > 0) {
            EXPECT_EQ(std::vector<uint8_t>(data.begin() + c.offset, data.begin() + c.offset + c.length),
                      std::vector<uint8_t>(back.begin(), back.begin() + c.length))
                << c.offset << "+" << c.length;
        }
        if (c.process != 1)
            EXPECT_EQ(0xEE, back[0]) << c.offset << "+" << c.length;
    }
}

// Reads of nothing at every page phase of the data, the first page's
// included, finish at once without data.
TEST_F(SaveExtremes, EmptyReadsAtPageBoundaries)
{
    const std::vector<uint8_t> data = pattern(1100, 9);
    ASSERT_EQ(kStorageErrorNone, nand.writeFile("P.SAV", data.data(), 1100));
    uint8_t back[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    for (int offset : {1, 511, 512, 513, 1024, 1100}) {
        EXPECT_EQ(kStorageErrorNone, nand.readFileAsync("P.SAV", back, offset, 0)) << offset;
        EXPECT_EQ(1, storageDeviceFileProcess(nullptr)) << offset;
        EXPECT_EQ(0xEE, back[0]) << offset;
    }
    EXPECT_EQ(kStorageErrorNone, nand.readFileAsync("P.SAV", back, 1024, 4));
    EXPECT_EQ(1, storageDeviceFileProcess(nullptr));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1024, data.begin() + 1028), std::vector<uint8_t>(back, back + 4));
}

} // namespace save_extremes
