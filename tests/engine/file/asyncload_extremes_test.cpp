// Asynchronous loads asking for bytes at and past the end of their file: an
// archive entry must give what a disc file of the same bytes gives (its
// bytes, then zeros), never the bytes of the entry stored after it.
#include "engine/file/asyncio.h"
#include "engine/file/asyncload.h"
#include "engine/file/pod.h"
#include "file_test_disc.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace asyncload_extremes {

int gDone = 0;
void countDone(const SAsyncLoadRequest&)
{
    ++gDone;
}

// An entry of 100 bytes followed in the archive by one of 'Z's; the same
// 100 bytes are also a plain disc file.
class AsyncLoadPastEnd : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        initAsyncIO();
        ourPodSystem.kill();
        gDone = 0;
        for (int i = 0; i < 100; ++i)
            bytes += (char)('a' + i % 26);
        CPodBuilder pod;
        pod.addEntry("entry.bin", bytes);
        pod.addEntry("next.bin", std::string(400, 'Z'));
        addFile("DATA.POD", pod.build());
        addFile("plain.bin", bytes);
        mountDisc();
        char error[kPodErrorTextSize] = {};
        ASSERT_TRUE(ourPodSystem.mountPodSet("DATA.POD", error, false)) << error;
        addGetFileInfoHook(getFileInfoPod);
        addGetFileInfoHook(getLocalFileInfo);
    }
    void TearDown() override
    {
        loader.kill();
        killAsyncIO();
        ourPodSystem.kill();
        FileTestDisc::TearDown();
    }

    // Loads through the manager into memory filled with '.' and returns the
    // destination; "<not done>" when the load does not complete.
    std::string load(const char* name, int offset, int length, int misalign)
    {
        std::vector<uint8_t> memory((size_t)length + 96, '.');
        uint8_t* destination =
            (uint8_t*)(((uintptr_t)memory.data() + 31) & ~(uintptr_t)31) + misalign;
        SAsyncLoadRequest r;
        r.fileName = name;
        r.offset = offset;
        r.length = length;
        r.destination = destination;
        r.callback = countDone;
        gDone = 0;
        if (loader.request(r) <= 0)
            return "<refused>";
        for (int i = 0; i < 1000 && !gDone; ++i)
            loader.process();
        if (!gDone)
            return "<not done>";
        return std::string((const char*)destination, length);
    }

    std::string bytes;
    CAsyncLoadManager loader;
};

TEST_F(AsyncLoadPastEnd, EntryReadsAsADiscFileOfTheSameBytes)
{
    struct SCase {
        int offset, length, misalign;
    } const cases[] = {
        {50, 100, 0}, {50, 100, 3}, {96, 300, 0}, {96, 300, 17}, {0, 101, 0},  {0, 1000, 0},
        {0, 1000, 5}, {99, 2, 0},   {100, 10, 0}, {100, 10, 1},  {200, 100, 0}, {64, 200, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length) + " mis " +
                     std::to_string(c.misalign));
        std::string expected(c.length, '\0');
        if (c.offset < 100)
            expected.replace(0, 100 - c.offset, bytes, c.offset, 100 - c.offset);
        const std::string entry = load("entry.bin", c.offset, c.length, c.misalign);
        EXPECT_EQ(std::string::npos, entry.find('Z'));
        EXPECT_EQ(expected, entry);
        EXPECT_EQ(expected, load("plain.bin", c.offset, c.length, c.misalign));
    }
    EXPECT_FALSE(loader.isBusy());
}

// The read slots alone: a read running past the entry ends in zeros, in the
// caller's buffer and through a bounce buffer alike.
TEST_F(AsyncLoadPastEnd, ReadSlotStopsAtTheEntry)
{
    SFileInfo info;
    info.setName(nullptr, "entry.bin");
    ASSERT_TRUE(getFileInfo(&info));
    ASSERT_EQ(100, info.storedLength);
    for (int misalign : {0, 1}) {
        SCOPED_TRACE(misalign);
        alignas(32) uint8_t buffer[256 + 32];
        std::memset(buffer, '.', sizeof buffer);
        const int id = asyncLoadBegin(info, 64, 200, buffer + misalign);
        ASSERT_GT(id, 0);
        EXPECT_EQ(eAsyncRead_Complete, asyncLoadGetStatus(id));
        asyncLoadClose(id);
        const std::string got((const char*)buffer + misalign, 200);
        EXPECT_EQ(bytes.substr(64) + std::string(164, '\0'), got);
    }
}

} // namespace asyncload_extremes
