// Host memory: standard containers over it grow past the engine heaps, and
// a request the host cannot meet ends with one line instead of a null.
#include "sdk/os/hostmem.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

TEST(HostMemory, ContainersGrowBeyondTheEngineHeap)
{
    // The engine's operator new cannot give this much: MEM2 is smaller.
    const size_t size = 200u << 20;
    void* engine = ::operator new(size, std::nothrow);
    EXPECT_EQ(nullptr, engine);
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

TEST(HostMemory, ARequestTheHostCannotMeetEndsWithOneLine)
{
    EXPECT_EXIT(OSHostAlloc(SIZE_MAX / 2), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "^Out of host memory allocating [0-9]+ bytes\n$");
    EXPECT_EXIT(HostBytes(SIZE_MAX / 4), testing::ExitedWithCode(OS_EXIT_CODE_FATAL), "Out of host memory");
}

} // namespace
