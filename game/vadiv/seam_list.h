// The program's seams: every function table through which a lower library
// reaches a higher one, each entry with the library that fills it.
//
// The list lives in seam_list.cpp, one row per entry, each naming the
// library (or the part of one, "engine_render/model") whose start-up code
// fills it. A library marked built fills every entry of its rows during the
// program's start-up, before the game object's init returns, and its
// shut-down empties them again; a part that is not built yet leaves its
// entries empty and the framework skips them. Only named parts are marked
// not built, never a whole library the program links. checkProgramSeams runs at the
// end of start-up in builds with assertions on and names every entry a built
// library leaves empty, so the list always shows what is left.
//
// Adding a table: list each of its entries with SEAM(global, entry,
// "library") under a comment naming the table's header. Building a
// subsystem: mark its library built in kSeamLibraries and fill its rows.
#pragma once

struct SSeamEntry {
    const char* table;    // the global table, e.g. "gGameBaseSystems"
    const char* entry;    // the entry, e.g. "initMini3D"
    const char* library;  // the library that fills it
    bool (*isFilled)();
};

struct SSeamLibrary {
    const char* name;
    bool built;
};

extern const SSeamEntry kSeamEntries[];
extern const int kSeamEntryCount;
extern const SSeamLibrary kSeamLibraries[];
extern const int kSeamLibraryCount;

// True when the library is listed and built; an unknown name counts as not
// built, so a typing slip shows up in the seam list's own test.
bool isSeamLibraryBuilt(const char* library);

// Reports (OSReport) every entry of the given rows whose library is built
// and which is empty; returns how many.
int checkSeams(const SSeamEntry* entries, int count);

// checkSeams over the program's whole list; nothing in builds without
// assertions. Returns the count of empty entries reported.
int checkProgramSeams();
