// User data lists: binary loading and lookup.
#include "engine/file/userdata.h"

#include <cstdio>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"

namespace {

// Loads keyed values from a binary block into an owned array and looks them up by name hash as
// floats. loadBinary empties the list, checks the version, sizes the array through n() and then
// fills the items in stream order. An item's type says which union member is live and whether
// release must free it, so type and value have to change together.
constexpr uint32_t kUserDataVersion = 1;
// Smallest item in a block: its key and its type.
constexpr int kMinItemBytes = 8;
// Items read from a stream of unknown length are capped here, so a corrupt
// count cannot ask for an absurd array.
constexpr int kMaxItemsOfUnknownLength = 65536;

}  // namespace

// The pointer is cleared before the integer because it may be the wider member; together they
// leave the whole union zero.
void CUserDataItem::reset() {
    key = 0;
    type = eUserDataType_Integer;
    value.text = nullptr;
    value.integer = 0;
}

// Ends in the reset state, so releasing an item twice does not free its text twice.
void CUserDataItem::release() {
    if (type == eUserDataType_Text && value.text) ourFree(value.text);
    reset();
}

// The item must already be reset or hold a value, since its old type decides whether a pointer is
// freed.
void CUserDataItem::setString(const char* text) {
    if (!text) text = "";
    int bytes = static_cast<int>(std::strlen(text)) + 1;
    char* copy = static_cast<char*>(ourMalloc2(bytes));
    if (!copy) GTFO("CUserDataItem::setString - out of memory");
    std::memcpy(copy, text, bytes);
    // Freed only after the copy is made, so text may point into the item's own current value.
    if (type == eUserDataType_Text && value.text) ourFree(value.text);
    type = eUserDataType_Text;
    value.text = copy;
}

void CUserDataList::empty() {
    for (int i = 0; i < count; ++i) items[i].release();
    if (items) ourFree(items);
    items = nullptr;
    count = 0;
}

void CUserDataList::n(int newCount) {
    if (newCount <= 0) {
        empty();
        return;
    }
    if (newCount == count) return;
    // Texts must be freed before the array shrinks, while the dropped items can still be reached.
    for (int i = newCount; i < count; ++i) items[i].release();
    // Computed in 64 bits because the allocator takes an int; a size past INT32_MAX skips the call
    // and ends in the fatal branch.
    int64_t bytes = static_cast<int64_t>(newCount) * static_cast<int64_t>(sizeof(CUserDataItem));
    void* moved = nullptr;
    if (bytes <= INT32_MAX) moved = ourRealloc2(items, static_cast<int>(bytes));
    if (!moved) {
        if (newCount < count) count = newCount;  // the dropped items are already released
        GTFO("CUserDataList::n - out of memory");
    }
    items = static_cast<CUserDataItem*>(moved);
    for (int i = count; i < newCount; ++i) items[i].reset();
    count = newCount;
}

void CUserDataList::loadBinary(CInStream& stream) {
    empty();
    uint32_t version = 0;
    // The version starts at 0, so a read that stores nothing also fails the check below.
    readBinary(stream, &version);
    if (version != kUserDataVersion) GTFO("CUserDataList - Bad file version");

    uint32_t fileCount = 0;
    readBinary(stream, &fileCount);
    // Never more items than the rest of the data can hold.
    int64_t limit = kMaxItemsOfUnknownLength;
    int length = stream.getLength();
    int position = stream.tell();
    // With length 100 and position 8, the 92 bytes left allow at most 11 items, so a count of 1000
    // becomes 11. At or past the end the limit is 0 and the list stays empty.
    if (length >= 0 && position >= 0) limit = length > position ? (length - position) / kMinItemBytes : 0;
    int itemCount = static_cast<int>(fileCount < limit ? fileCount : limit);
    n(itemCount);

    for (int i = 0; i < itemCount; ++i) {
        CUserDataItem& item = items[i];
        uint32_t key = 0;
        int32_t type = 0;
        // A truncated block leaves the remaining items reset.
        if (!readBinary(stream, &key) || !readBinary(stream, &type)) break;
        item.key = key;
        item.type = type;
        switch (type) {
        case eUserDataType_Integer:
            readBinary(stream, &item.value.integer);
            break;
        case eUserDataType_Float:
            readBinary(stream, &item.value.real);
            break;
        case eUserDataType_Text: {
            FastString text;
            text.readBinary(stream, -4);
            // The type is already text here, so setString would free any pointer left in the
            // union; null prevents that.
            item.value.text = nullptr;
            item.setString(text);
            break;
        }
        // An unknown type consumes no value bytes and keeps its zero value; getFloat later refuses
        // it.
        default:
            break;
        }
    }
}

// The seed and hash function must match those that produced the stored keys, otherwise no name is
// found.
bool CUserDataList::getFloat(const char* name, float* value) const {
    uint32_t key = computeStringHashIgnoreCase(name, 0);
    for (int i = 0; i < count; ++i) {
        const CUserDataItem& item = items[i];
        // The first match decides: if it does not convert, a later item with the same key is not
        // tried.
        if (item.key != key) continue;
        float result;
        switch (item.type) {
        case eUserDataType_Text:
            // Only a leading number is needed: "12.5abc" gives 12.5, while "abc" fails.
            if (!item.value.text || std::sscanf(item.value.text, "%f", &result) != 1) return false;
            break;
        case eUserDataType_Integer:
            // Integers beyond 2^24 may round: 16777217 becomes 16777216.
            result = static_cast<float>(item.value.integer);
            break;
        case eUserDataType_Float:
            result = item.value.real;
            break;
        default:
            return false;
        }
        // A null value pointer just tests that a convertible item exists; on failure the caller's
        // float is left unchanged.
        if (value) *value = result;
        return true;
    }
    return false;
}
