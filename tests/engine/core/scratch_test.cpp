// Scratch stack: capacity, guards, imbalance, and the scope guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/core/scratch.h"

namespace {

// Exercises a stack of temporary memory, where a push hands out the current top and moves it up by
// the length rounded to 16 plus 16 guard bytes, and a pop must name the same length to undo that.
// The fixture starts and ends the stack around each test, so a test begins with it empty. Misuse
// ends the process, so those calls run as death tests, whose child process leaves the parent's
// stack as it was.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }
};

struct SQuery {
    int hits = 5;
    char pad[40];
    void setDefaults() { hits = 0; }
};

// Copies hits out while the guard is alive, since the block is reset and popped by the time the
// caller can look.
int gSetDefaultsSeen = -1;

void useScratchQuery() {
    SQuery* q = static_cast<SQuery*>(pushScratchMemory(sizeof(SQuery)));
    CScratchLocalCleanupHelper<SQuery> guard(q, __FILE__, __LINE__);
    q->hits = 3;
    gSetDefaultsSeen = q->hits;
}

}  // namespace

TEST_F(ScratchTest, InitAlignsTheBase) {
    ASSERT_NE(gScratchMemoryAlloc, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(gScratchMemory) % 16, 0u);
    EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);
}

TEST_F(ScratchTest, PushAdvancesByRoundedLengthPlusGuard) {
    // A length of 17 rounds to 32 and gains 16 guard bytes, giving 48; a length of 0 still costs
    // the guard's 16.
    struct Case { int length; long advance; } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {100, 128}};
    for (const Case& c : cases) {
        unsigned char* before = gScratchMemoryStackPtr;
        void* p = pushScratchMemory(c.length);
        EXPECT_EQ(p, before);
        EXPECT_EQ(gScratchMemoryStackPtr - before, c.advance) << c.length;
        std::memset(p, 0xAB, size_t((c.length + 15) & ~15));  // the whole rounded block is usable
        popScratchMemory(c.length);
        EXPECT_EQ(gScratchMemoryStackPtr, before);
    }
}

TEST_F(ScratchTest, NestedPushesPopInOrder) {
    void* a = pushScratchMemory(100);
    void* b = pushScratchMemory(200);
    EXPECT_EQ(static_cast<unsigned char*>(b) - static_cast<unsigned char*>(a), 128);
    popScratchMemory(200);
    popScratchMemory(100);
    EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);
}

TEST_F(ScratchTest, FullCapacityFits) {
    void* p = pushScratchMemory(65520);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 65520);
    EXPECT_EQ(gScratchMemoryStackPtr - gScratchMemory, 65536);
    popScratchMemory(65520);
}

TEST_F(ScratchTest, OneByteMoreOverflows) {
    // 65521 rounds up to 65536, which leaves no room for the guard.
    EXPECT_DEATH(pushScratchMemory(65521), "pushScratchMemory - stack overflow");
    pushScratchMemory(65000);
    // 65000 takes 65008 + 16 = 65024 bytes, leaving 512, while 600 needs 608 + 16 = 624.
    EXPECT_DEATH(pushScratchMemory(600), "pushScratchMemory - stack overflow");
    // Rounded like the others, -1 would become 0 and fit, so a negative length must be refused in
    // its own right.
    EXPECT_DEATH(pushScratchMemory(-1), "pushScratchMemory - stack overflow");
    popScratchMemory(65000);
}

TEST_F(ScratchTest, OverrunIsReportedAtPop) {
    unsigned char* p = static_cast<unsigned char*>(pushScratchMemory(20));
    p[32] = 0;  // one byte past the rounded length
    EXPECT_DEATH(popScratchMemory(20), "popScratchMemory - Overrun detected");
}

TEST_F(ScratchTest, MismatchedPopsAreReported) {
    EXPECT_DEATH(popScratchMemory(16), "popScratchMemory - stack imbalance");
    pushScratchMemory(16);
    EXPECT_DEATH(popScratchMemory(64), "popScratchMemory - stack imbalance");
}

TEST_F(ScratchTest, CleanupHelperResetsAndPopsOnScopeExit) {
    useScratchQuery();
    EXPECT_EQ(gSetDefaultsSeen, 3);
    EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);
    // The object was reset before the pop.
    EXPECT_EQ(reinterpret_cast<SQuery*>(gScratchMemory)->hits, 0);
}
