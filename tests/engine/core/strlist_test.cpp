// CStrList: growth, owned copies, formatting limit, sorting and swapping.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/heap.h"
#include "engine/core/strlist.h"

// Checks a growable list that owns its strings: adding copies the text into gOurMem2Heap, where
// the pointer table also lives, and returns the new index. Removing everything, or destroying the
// list, gives those blocks back. Sorting and swapping rearrange items by index, and an index
// outside the list is fatal.
TEST(StrList, AddCopiesTextIntoMem2AndGrowsByTwenty) {
    CStrList list;
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    char text[] = "first";
    EXPECT_EQ(list.add(text), 0);
    EXPECT_EQ(list.capacity, 21);
    text[0] = 'X';  // the list holds its own copy
    EXPECT_STREQ(list.get(0), "first");
    EXPECT_TRUE(heapContains(&gOurMem2Heap, list.get(0)));
    EXPECT_TRUE(heapContains(&gOurMem2Heap, list.items));
    for (int i = 1; i < 21; ++i) EXPECT_EQ(list.add("x"), i);
    EXPECT_EQ(list.capacity, 21);
    EXPECT_EQ(list.add("22nd"), 21);
    // A full table grows to the new item count plus 20: 1 + 20 = 21 at first, then 22 + 20 = 42.
    EXPECT_EQ(list.capacity, 42);
    EXPECT_STREQ(list[21], "22nd");
    EXPECT_STREQ(list[0], "first");
    // Null is stored as an empty string and still takes an index.
    EXPECT_EQ(list.add(nullptr), 22);
    EXPECT_STREQ(list[22], "");
}

TEST(StrList, RemoveAllFreesItemsAndTable) {
    int before = gOurMem2Heap.usedBlocks;
    {
        CStrList list;
        list.add("a");
        list.add("b");
        // Three blocks are in use: two texts and the table.
        EXPECT_EQ(gOurMem2Heap.usedBlocks, before + 3);
        list.removeAll();
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.capacity, 0);
        EXPECT_EQ(list.items, nullptr);
        EXPECT_EQ(gOurMem2Heap.usedBlocks, before);
        // The list can be used again after removeAll(), and this item gives the destructor
        // something to free.
        list.add("c");
    }
    EXPECT_EQ(gOurMem2Heap.usedBlocks, before);  // the destructor frees
}

TEST(StrList, AddfCutsAt1023Characters) {
    CStrList list;
    std::string longText(2000, 'q');
    EXPECT_EQ(list.addf("%s", longText.c_str()), 0);
    // Longer output is cut silently, not treated as fatal.
    EXPECT_EQ(std::string(list[0]), std::string(1023, 'q'));
    list.addf("%d-%s", 42, "x");
    EXPECT_STREQ(list[1], "42-x");
}

TEST(StrList, SortRangeIgnoresCaseAndHighBytesSortFirst) {
    CStrList list;
    list.add("cherry");
    list.add("apple");
    list.add("Banana");
    list.add("\xE9t\xE9");
    // Both ends are inclusive, hence count - 1.
    list.sortRange(0, list.count - 1);
    EXPECT_STREQ(list[0], "\xE9t\xE9");
    EXPECT_STREQ(list[1], "apple");
    EXPECT_STREQ(list[2], "Banana");
    EXPECT_STREQ(list[3], "cherry");
}

TEST(StrList, SortRangeTouchesOnlyTheRange) {
    CStrList list;
    for (const char* s : {"d", "c", "b", "a"}) list.add(s);
    list.sortRange(1, 2);
    EXPECT_STREQ(list[0], "d");
    EXPECT_STREQ(list[1], "b");
    EXPECT_STREQ(list[2], "c");
    EXPECT_STREQ(list[3], "a");
    list.sortRange(3, 3);  // nothing
    // An empty range returns before the bounds are checked, so a start of 5 in a list of four is
    // accepted.
    list.sortRange(5, 2);  // nothing
    EXPECT_STREQ(list[3], "a");
}

TEST(StrList, BadRangesAndIndicesAreFatal) {
    CStrList list;
    list.add("a");
    list.add("b");
    list.add("c");
    EXPECT_DEATH(list.sortRange(-1, 2), "CStrList::sort - invalid range!");
    // With three items the last valid end is 2.
    EXPECT_DEATH(list.sortRange(0, 3), "CStrList::sort - invalid range!");
    EXPECT_DEATH(list.swap(0, 3), "CStrList::swap - invalid indices");
    EXPECT_DEATH(list.swap(-1, 0), "CStrList::swap - invalid indices");
    EXPECT_DEATH(list.get(3), "CStrList::get - invalid index 3");
    EXPECT_DEATH(list[-1], "CStrList::get - invalid index -1");
}

TEST(StrList, SwapExchangesItems) {
    CStrList list;
    list.add("a");
    list.add("b");
    list.swap(0, 1);
    EXPECT_STREQ(list[0], "b");
    EXPECT_STREQ(list[1], "a");
    list.swap(1, 1);
    EXPECT_STREQ(list[1], "a");
}
