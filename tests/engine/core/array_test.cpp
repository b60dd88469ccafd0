// Growable arrays, indirect arrays and fixed arrays.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/qm_indirect_array.h"
#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"

namespace {

// Records constructions and destructions by id.
std::vector<int> gDestroyed;
// Serves as the next id, so ids follow construction order and gDestroyed shows exactly which
// elements went, and in what order.
int gConstructed = 0;

struct STracked {
    STracked() : id(gConstructed++) {}
    ~STracked() { gDestroyed.push_back(id); }
    int id;
};

struct SHundred {
    char bytes[100];
};

// Takes 36 bytes, a 4-byte int plus 32 of padding. The value 7 shows that the constructor ran.
struct SThirtySix {
    SThirtySix() : value(7) {}
    int value;
    char pad[32];
};

class ArrayTest : public testing::Test {
protected:
    // Runs before each test of the fixture, so ids start again at 0 and the expected id lists can
    // be literal.
    void SetUp() override {
        gDestroyed.clear();
        gConstructed = 0;
    }
};

}  // namespace

TEST_F(ArrayTest, GrowthAddsAThird) {
    Array<int> a;
    a.n(10);
    EXPECT_EQ(10, a.capacity);  // an empty array takes exactly what it asks
    a.n(11);
    // A third of 11 is 3, below the floor of 256 / 4 = 64 elements, so the floor applies, plus
    // one: 65.
    EXPECT_EQ(11 + 65, a.capacity);  // at least 256 bytes' worth of extra room
    a.n(300);
    // 300 exceeds the capacity of 76. A third is 100, now above the floor of 64, and one more
    // makes 101.
    EXPECT_EQ(300 + 101, a.capacity);
    for (int i = 0; i < 300; ++i) a[i] = i;
    a.n(401);
    EXPECT_EQ(401, a.capacity);  // fits: no reallocation
    EXPECT_EQ(299, a[299]);       // elements survive the moves
    EXPECT_EQ(0, a[400]);         // new elements are value-initialised
}

// The extra room is a third of the count, held between 256 bytes' and 4 MiB's worth of elements,
// plus one. For 100-byte elements that gives 256 / 100 = 2, so 3, at the low end and 4194304 / 100
// = 41943, so 41944, at the high end.
TEST_F(ArrayTest, GrowthStepBoundsByElementSize) {
    EXPECT_EQ(65, arrayGrowthExtra(11, 4));
    EXPECT_EQ(1048577, arrayGrowthExtra(INT_MAX / 2, 4));
    EXPECT_EQ(3, arrayGrowthExtra(2, 100));
    EXPECT_EQ(41944, arrayGrowthExtra(1000000, 100));
    EXPECT_EQ(8, arrayGrowthExtra(1, 36));
    EXPECT_EQ(116509, arrayGrowthExtra(10000000, 36));

    Array<SHundred> big;
    big.n(1);
    big.n(2);
    EXPECT_EQ(2 + 3, big.capacity);
}

TEST_F(ArrayTest, ShrinkingDestroysLastFirstAndKeepsCapacity) {
    {
        Array<STracked> a;
        a.n(10);
        int capacity = a.capacity;
        a.n(5);
        EXPECT_EQ((std::vector<int>{9, 8, 7, 6, 5}), gDestroyed);
        EXPECT_EQ(capacity, a.capacity);
        EXPECT_EQ(5, a.n());
        // Cleared so that the check after the scope sees only what the array's destructor
        // destroys.
        gDestroyed.clear();
    }
    EXPECT_EQ((std::vector<int>{4, 3, 2, 1, 0}), gDestroyed);
}

TEST_F(ArrayTest, StringElementsReleaseTheirText) {
    FastString shared("shared");
    Array<FastString> a;
    a.n(10);
    for (int i = 0; i < 10; ++i) a[i] = shared;
    // Reads the 32-bit reference count stored four bytes before the text. It starts at 11, for
    // shared and ten elements; cutting five elements leaves 6.
    auto count = [&shared] { return *reinterpret_cast<const int32_t*>(static_cast<const char*>(shared) - 4); };
    EXPECT_EQ(11, count());
    a.n(5);
    EXPECT_EQ(6, count());
    a.n(8);  // new elements are the fast empty string
    EXPECT_EQ(String::fastEmptyString, static_cast<const char*>(a[7]));
    *a.add() = "x";
    EXPECT_EQ(9, a.n());
    EXPECT_STREQ("x", a[8]);
}

TEST_F(ArrayTest, MaximumCountClampsAndIsFatalBeyond) {
    Array<int> a(0, 100);
    a.n(50);
    // Growth would normally ask for 100 + 65 = 165 elements; the maximum cuts that to 100.
    a.n(100);
    EXPECT_EQ(100, a.capacity);
    EXPECT_DEATH(a.n(101), "Attempt to grow array beyond max allowed allocation size of 100");
}

TEST_F(ArrayTest, MinimumCapacityHoldsOnAllocate) {
    Array<int> a(16, INT_MAX);
    a.n(1);
    EXPECT_EQ(16, a.capacity);
    // A request below the minimum of 16 is raised to it, even though one element would fit in 4.
    a.allocate(4);
    EXPECT_EQ(16, a.capacity);
}

TEST_F(ArrayTest, AllocateZeroFreesTheBuffer) {
    Array<int> a;
    a.allocate(8);
    EXPECT_EQ(8, a.capacity);
    EXPECT_NE(nullptr, a.buffer);
    a.allocate(0);
    EXPECT_EQ(0, a.capacity);
    EXPECT_EQ(nullptr, a.buffer);
}

TEST_F(ArrayTest, AllocateBelowCountDestroysTheCutElements) {
    Array<STracked> a;
    a.n(6);
    // Elements 4 and 5 no longer fit, so they are destroyed from the back and the count drops
    // along with the capacity.
    a.allocate(4);
    EXPECT_EQ(4, a.n());
    EXPECT_EQ((std::vector<int>{5, 4}), gDestroyed);
}

TEST_F(ArrayTest, StorageThatCannotBeHadIsFatal) {
    Array<SHundred> a;
    // About 1.07 billion elements of 100 bytes come to over 107 billion bytes, more than 32 bits
    // can hold.
    EXPECT_DEATH(a.n(INT_MAX / 2), "Out of memory allocating [0-9]+ bytes");
}

TEST_F(ArrayTest, NegativeCountIsFatal) {
    Array<int> a;
    EXPECT_DEATH(a.n(-1), "Attempt to set array count to -1");
}

TEST_F(ArrayTest, IndirectElementsNeverMove) {
    IndirectArray<SThirtySix> a;
    a.n(1);
    SThirtySix* first = &a[0];
    EXPECT_EQ(7, first->value);
    a.n(2);
    // 256 / 36 is 7, plus one gives 8. Using the size of an 8-byte pointer instead would give 33.
    EXPECT_EQ(2 + 8, a.capacity);  // the clamp uses the element's size
    a.n(5000);
    EXPECT_EQ(first, &a[0]);
    a.n(3);
    // The buffer holds pointers, and a shrink clears the slots of deleted elements.
    EXPECT_EQ(nullptr, a.buffer[3]);
    EXPECT_EQ(first, &a[0]);
}

TEST_F(ArrayTest, IndirectShrinkDeletesLastFirst) {
    {
        IndirectArray<STracked> a;
        a.n(4);
        a.n(1);
        EXPECT_EQ((std::vector<int>{3, 2, 1}), gDestroyed);
        gDestroyed.clear();
    }
    EXPECT_EQ((std::vector<int>{0}), gDestroyed);
}

TEST_F(ArrayTest, IndirectMaximumIsFatal) {
    IndirectArray<int> a(0, 3);
    a.n(3);
    EXPECT_DEATH(a.n(4), "Attempt to grow array beyond max allowed allocation size of 3");
}

TEST_F(ArrayTest, StaticArrayDropsWhenFull) {
    StaticArray<int, 3> a;
    EXPECT_EQ(0, a.n());
    *a.add() = 1;
    *a.add() = 2;
    *a.add() = 3;
    // A full array returns null, so a caller that may hit the limit must test the result before
    // writing through it.
    EXPECT_EQ(nullptr, a.add());
    EXPECT_TRUE(a.isFull());
    EXPECT_EQ(3, a[2]);
    a.n(0);
    EXPECT_EQ(0, a.n());
}
