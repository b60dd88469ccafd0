// Arena stack of short-lived physics objects (joints made in joint groups).
//
// A stack is a chain of arenas. Each arena starts with a header (next arena,
// used bytes, arena size) rounded up to 16 bytes; objects follow it, each at
// a multiple of 16 bytes from the arena start. Allocation is a bump in the
// last arena; reset makes the first arena current again without freeing, so
// arenas are reused in chain order from step to step. Arenas are freed only
// by freeAll. Main thread only.
#pragma once

#include <cstdint>

struct SObjectArena {
    SObjectArena* next;
    int32_t used;
    int32_t size;
};

// Bytes from an arena's start to its first object.
const int kObjectArenaHeaderSize = (int)((sizeof(SObjectArena) + 15) & ~15);
// Size of the arenas made on demand.
const int kObjectArenaSize = 16384;

struct dxObjectStack {
    SObjectArena* first;
    SObjectArena* last;      // the arena being filled
    SObjectArena* readArena;
    int32_t readOffset;

    void init();
    // Gives the stack a first arena of exactly `size` bytes.
    void preAlloc(int size);
    // n bytes, 16-byte aligned; fatal when memory runs out.
    void* alloc(int n);
    // Makes the first arena current again with nothing used.
    void reset();
    void freeAll();

    // Walk of the objects in the order they were made: rewind, read the
    // current object (null past the end), then advance by that object's size.
    void rewind();
    void* current();
    void advance(int size);
};
