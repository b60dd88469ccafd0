// User data lists: small lists of named values that the asset tools attach
// to data records (animations, animation events), read from a binary block.
//
// Names are not stored: each item is keyed by computeStringHashIgnoreCase of
// its name, and a lookup hashes the asked name the same way. An item holds an
// integer, a float or a text; a text value is a zero-terminated MEM2 copy
// owned by its item. The list owns its item array (MEM2).
//
// Binary block (little-endian): u32 version (1), u32 count, then per item
// u32 key, u32 type and by type: 1 or 2 a u32 value (integer or float
// bits); 0 a binary string field padded to a multiple of 4 bytes; any other
// type nothing.
#pragma once

#include <cstdint>

class CInStream;

enum EUserDataType {
    eUserDataType_Text = 0,
    eUserDataType_Integer = 1,
    eUserDataType_Float = 2,
};

struct CUserDataItem {
    // An integer 0 with key 0.
    void reset();
    // Frees a text value.
    void release();
    // Stores a copy of text (null as "") as the value; out of memory is fatal.
    void setString(const char* text);

    uint32_t key;
    int32_t type;
    union {
        int32_t integer;
        float real;
        char* text;
    } value;
};

class CUserDataList {
public:
    CUserDataList() : count(0), items(nullptr) {}
    ~CUserDataList() { empty(); }

    // Frees every text value and the item array.
    void empty();
    int n() const { return count; }
    // Resizes to newCount items: dropped items free their text, new ones are
    // reset items. Out of memory is fatal.
    void n(int newCount);
    const CUserDataItem& operator[](int i) const { return items[i]; }

    // Replaces the contents with the block read from the stream. A version
    // other than 1 is fatal.
    void loadBinary(CInStream& stream);

    // Value of the first item keyed by the name, as a float; false when there
    // is none or it does not convert.
    bool getFloat(const char* name, float* value) const;

    int count;
    CUserDataItem* items;

private:
    CUserDataList(const CUserDataList&) = delete;
    CUserDataList& operator=(const CUserDataList&) = delete;
};
