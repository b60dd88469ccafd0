// CStrList: an ordered list of owned, zero-terminated texts.
//
// Loaders append their warnings to one, file searches collect names in one.
// Every item is its own MEM2 block (ourMalloc2) of length + 1 bytes, owned by
// the list; the table of item pointers grows in steps of 20 slots through
// ourRealloc2. Out of memory is a fatal report. One thread at a time.
#pragma once

class CStrList {
public:
    CStrList();
    virtual ~CStrList();

    // Frees every item and the table.
    virtual void removeAll();
    // Sorts items first..last inclusive ignoring case; nothing when
    // first >= last; a range outside the list is fatal.
    virtual void sortRange(int first, int last);
    // Exchanges two items; an index outside the list is fatal.
    virtual void swap(int a, int b);

    // Appends a copy of text (null counts as ""); returns its index.
    int add(const char* text);
    // Appends formatted text, cut at 1023 characters; returns its index.
    int addf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // An index outside the list is fatal.
    const char* get(int index) const;
    const char* operator[](int index) const { return get(index); }

    int count;     // number of items
    int capacity;  // slots in the table
    char** items;  // the first `count` slots point at the items

private:
    CStrList(const CStrList&) = delete;
    CStrList& operator=(const CStrList&) = delete;
};
