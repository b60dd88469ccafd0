// Host memory: standard containers over it grow past the engine heaps, and
// a request the host cannot meet ends with one line instead of a null.
#include "sdk/os/hostmem.h"
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(HostMemory, ContainersGrowBeyondTheEngineHeap)
{
    // More than the whole MEM2 arena, which the engine's operator new uses.
    void* lo = nullptr;
    void* hi = nullptr;
    OSControlGetArenaRange(1, &lo, &hi);
    const size_t size = (size_t)((char*)hi - (char*)lo) + (1u << 20);
    HostBytes bytes(size, 7);
    bytes.push_back(9);
    EXPECT_EQ(size + 1, bytes.size());
    EXPECT_EQ(7, bytes[size - 1]);
    EXPECT_EQ(9, bytes.back());
    HostString text(1000, 'x');
    text += hostNumber(-42);
    EXPECT_EQ("-42", text.substr(1000));
    HostVector<HostString> list(3, "abc");
    EXPECT_EQ(3u, list.size());
}

TEST(HostMemory, AppendCopiesBlocksEvenFromItself)
{
    HostBytes bytes;
    hostAppend(bytes, "abc", 3);
    hostAppend(bytes, nullptr, 0);
    EXPECT_EQ(3u, bytes.size());
    // From its own bytes, while the room grows and moves.
    bytes.shrink_to_fit();
    hostAppend(bytes, bytes.data() + 1, 2);
    hostAppend(bytes, bytes.data(), bytes.size());
    EXPECT_EQ(HostString("abcbcabcbc"), HostString(bytes.begin(), bytes.end()));
}

TEST(HostMemory, ARequestTheHostCannotMeetEndsWithOneLine)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator reports such a request itself";
#endif
    EXPECT_EXIT(OSHostAlloc(SIZE_MAX / 2), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "^Out of host memory allocating [0-9]+ bytes\n$");
    EXPECT_EXIT(HostBytes(SIZE_MAX / 4), testing::ExitedWithCode(OS_EXIT_CODE_FATAL), "Out of host memory");
}

} // namespace
