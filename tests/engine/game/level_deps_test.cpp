// The asset build dependency list is skipped whole, padding included, and a
// list cut off inside a name stops the program.
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> value(uint8_t fill)
{
    return std::vector<uint8_t>(kAssetBuildDependencyValueSize, fill);
}

void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void appendName(std::vector<uint8_t>& bytes, const std::string& name)
{
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
}

// Skips from `start` and returns the position reached.
int skipFrom(const std::vector<uint8_t>& bytes, int start)
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    stream.seek(start, 0);
    skipAssetBuildDependencyList(stream);
    return stream.tell();
}

TEST(AssetBuildDependencyList, EmptyListIsTwentyBytes)
{
    std::vector<uint8_t> bytes = value(0xEE);
    bytes.push_back(0);
    append(bytes, {0, 0, 0, 0x7F});
    EXPECT_EQ(20, skipFrom(bytes, 0));
}

TEST(AssetBuildDependencyList, NamesAndValuesAreSkippedToTheNextWord)
{
    std::vector<uint8_t> bytes = value(1);
    appendName(bytes, "a");
    append(bytes, value(2));
    appendName(bytes, "models\\dancer.smf");
    append(bytes, value(3));
    bytes.push_back(0);
    const int listEnd = int(bytes.size());
    append(bytes, {0, 0, 0, 0, 0x55, 0x55});
    const int expected = (listEnd + 3) & ~3;
    EXPECT_EQ(expected, skipFrom(bytes, 0));
}

TEST(AssetBuildDependencyList, PaddingFollowsTheStreamPosition)
{
    // A list that starts one byte into the stream ends on the stream's
    // 4-byte boundary, not the list's.
    std::vector<uint8_t> bytes = {0x42};
    append(bytes, value(0));
    bytes.push_back(0);  // position 18 after the terminator
    append(bytes, {0, 0, 0, 0});
    EXPECT_EQ(20, skipFrom(bytes, 1));
}

TEST(AssetBuildDependencyList, PaddingStopsAtTheEndOfTheData)
{
    std::vector<uint8_t> bytes = value(0);
    bytes.push_back(0);
    EXPECT_EQ(17, skipFrom(bytes, 0));
}

TEST(AssetBuildDependencyListDeathTest, NameRunningIntoTheEndIsFatal)
{
    std::vector<uint8_t> bytes = value(0);
    bytes.push_back('x');
    bytes.push_back('y');
    EXPECT_DEATH(skipFrom(bytes, 0), "Corrupt skipping asset build dependency list");
}

TEST(AssetBuildDependencyListDeathTest, ListCutInsideAValueIsFatal)
{
    std::vector<uint8_t> bytes(10, 0x20);
    EXPECT_DEATH(skipFrom(bytes, 0), "Corrupt skipping asset build dependency list");
}

}  // namespace
