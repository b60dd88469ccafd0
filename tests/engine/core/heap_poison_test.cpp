// In AddressSanitizer builds the engine heaps poison headers, free blocks
// and the padding after each request: touching them ends the program with
// the sanitizer's report. Other builds have nothing to show.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_HEAP_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_HEAP_POISONS 1
#endif
#endif

namespace {

#ifdef TEST_HEAP_POISONS

TEST(HeapPoisonDeathTest, WritingPastTheRequestIsCaught) {
    volatile char* a = static_cast<char*>(ourMalloc2(40));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 40; ++i) a[i] = 1;  // the whole request is usable
    EXPECT_DEATH(a[40] = 1, "use-after-poison");
    ourFree2(const_cast<char*>(a));
}

TEST(HeapPoisonDeathTest, OverrunIntoTheNextBlockHeaderIsCaught) {
    // 56 bytes fill the smallest block: the next byte is the next header.
    volatile char* a = static_cast<char*>(ourMalloc2(56));
    void* b = ourMalloc2(56);
    ASSERT_NE(a, nullptr);
    EXPECT_DEATH(a[56] = 1, "use-after-poison");
    ourFree2(b);
    ourFree2(const_cast<char*>(a));
}

TEST(HeapPoisonDeathTest, UseAfterFreeIsCaught) {
    // MEM1, where the death test's own allocations do not go.
    volatile char* a = static_cast<char*>(ourMalloc(64));
    void* keep = ourMalloc(64);  // keeps the freed block from merging away
    ourFree(const_cast<char*>(a));
    EXPECT_DEATH((void)a[8], "use-after-poison");
    ourFree(keep);
}

TEST(HeapPoisonDeathTest, ObjectUseAfterDeleteIsCaught) {
    // Objects made with new live in the engine heap too. The size is one
    // the death test's own small allocations will not take over.
    int* object = new int[1000];
    int* keep = new int[1000];  // keeps the freed block from merging away
    asm volatile("" : : "r"(object) : "memory");  // keeps the pair from being optimised away
    delete[] object;
    asm volatile("" : "+r"(object));  // the compiler must not know it was freed
    volatile int* p = object;
    EXPECT_DEATH(p[0] = 1, "use-after-poison");
    delete[] keep;
}

TEST(HeapPoison, ReallocCopiesAndReusedBlocksAreUsable) {
    char* a = static_cast<char*>(ourMalloc2(10));
    std::memset(a, 'x', 10);
    char* b = static_cast<char*>(ourRealloc2(a, 100));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(b, "xxxxxxxxxx", 10), 0);
    std::memset(b, 0, 100);
    ourFree2(b);
    char* c = static_cast<char*>(ourMalloc2(100));  // may reuse freed memory
    std::memset(c, 1, 100);
    ourFree2(c);
}

#else

TEST(HeapPoison, OnlySanitizerBuildsPoison) { GTEST_SKIP() << "not an AddressSanitizer build"; }

#endif

}  // namespace
