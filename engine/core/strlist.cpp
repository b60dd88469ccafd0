// CStrList; see strlist.h.
#include "engine/core/strlist.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"

namespace {

const int kGrowSlots = 20;
const int kFormatBuffer = 1024;

// qsort passes pointers to table slots, so each argument is dereferenced once to reach its text.
int compareItems(const void* a, const void* b) {
    return __zel_stricmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

}  // namespace

CStrList::CStrList() : count(0), capacity(0), items(nullptr) {}

CStrList::~CStrList() { removeAll(); }

// The items go before the table that leads to them. The reset fields let add start over with a
// null table.
void CStrList::removeAll() {
    for (int i = 0; i < count; ++i) ourFree2(items[i]);
    ourFree2(items);
    items = nullptr;
    count = 0;
    capacity = 0;
}

int CStrList::add(const char* text) {
    if (count < 0) GTFO("CStrList::insert - invalid index");
    if (count == INT_MAX) GTFO("CStrList::allocate - Can't shrink list!");
    int newCount = count + 1;
    // The first add allocates 1 + 20 = 21 slots; the 22nd finds them full and grows the table to
    // 42.
    if (newCount > capacity) {
        // Tested before the addition, which would otherwise overflow int.
        if (newCount > INT_MAX - kGrowSlots) GTFO("CStrList::allocate - Can't shrink list!");
        int newCapacity = newCount + kGrowSlots;
        if (newCapacity < 1) GTFO("CStrList::allocate - invalid count: %d", newCapacity);
        long bytes = static_cast<long>(newCapacity) * static_cast<long>(sizeof(char*));
        if (bytes > INT_MAX) GTFO("CStrList::insert - out of memory");
        // The result is checked before items and capacity change, so the two always describe the
        // same table.
        char** table = static_cast<char**>(ourRealloc2(items, static_cast<int>(bytes)));
        if (!table) GTFO("CStrList::insert - out of memory");
        items = table;
        capacity = newCapacity;
    }
    if (!text) text = "";
    // Growing moves only the pointer table, so text may itself be an item of this list.
    std::size_t len = std::strlen(text);
    if (len >= static_cast<std::size_t>(INT_MAX)) GTFO("CStrList::insert - out of memory");
    char* copy = static_cast<char*>(ourMalloc2(static_cast<int>(len + 1)));
    if (!copy) GTFO("CStrList::insert - out of memory");
    std::memcpy(copy, text, len + 1);
    // The slot is filled before count includes it, and the old count is the new item's index.
    items[count] = copy;
    count = newCount;
    return newCount - 1;
}

int CStrList::addf(const char* format, ...) {
    char buffer[kFormatBuffer];
    // A null format leaves the buffer empty, which adds an empty item.
    buffer[0] = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    buffer[kFormatBuffer - 1] = 0;
    return add(buffer);
}

const char* CStrList::get(int index) const {
    if (index < 0 || index >= count) GTFO("CStrList::get - invalid index %d", index);
    return items[index];
}

void CStrList::sortRange(int first, int last) {
    // Tested before the bounds, so sorting 0 to -1 of an empty list does nothing instead of being
    // fatal.
    if (first >= last) return;
    if (first < 0 || last >= count) GTFO("CStrList::sort - invalid range!");
    // Only pointers move, and both ends count: 2 to 5 sorts four items. Items equal but for case
    // end up in no guaranteed order.
    std::qsort(items + first, static_cast<std::size_t>(last - first + 1), sizeof(char*), compareItems);
}

void CStrList::swap(int a, int b) {
    if (a < 0 || a >= count || b < 0 || b >= count) GTFO("CStrList::swap - invalid indices");
    if (a == b) return;
    char* t = items[a];
    items[a] = items[b];
    items[b] = t;
}
