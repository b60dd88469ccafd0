// The disc's table of entries, listed from the host folder (internal to the
// disc stand-in).
//
// Entries are stored in pre-order, as the console's file table: a directory
// is followed by its subtree and records the index one past it. The table
// is rebuilt only by DVDControlSetRoot/DVDInit, under the table lock, after
// reads have drained.
#pragma once

#include "sdk/os/hostmem.h"
#include "sdk/os/types.h"

#include <cstdint>
#include <mutex>

namespace dvd {

struct Entry {
    HostString name;      // the entry's own name as the host spells it
    HostString hostPath;  // resolved host path (files only)
    bool isDir = false;
    u32 next = 0;         // directories: one past the last entry of the subtree
    uint64_t size = 0;    // files: length in bytes
};

// In host memory, as the rest of the stand-in's lists: a disc of any size
// lists without touching the engine's heaps (a host that cannot hold it
// ends the program with one line, sdk/os/hostmem.h).
struct Table {
    HostString root;                              // host folder, "" when none
    HostVector<Entry> entries;                    // entry 0 is the root
    HostMap<HostString, s32, SHostStringHash> byPath;  // lower-case "a/b/c" to entry
};

// The table and the lock that guards it.
Table& table();
std::mutex& tableLock();

// Lists hostDir into a fresh table; false (and an empty table) when it is
// not a folder. Caller holds the table lock.
bool listFolder(Table& t, const char* hostDir);
// Entry of a disc name, -1 when none or refused. Caller holds the table lock.
s32 lookup(const Table& t, const char* path);

}  // namespace dvd
