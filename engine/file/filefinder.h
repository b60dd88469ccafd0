// CFileFinder: a directory search over the disc by a wildcard list.
//
// The list uses the wildcard-list syntax of getFileWildcardList (items
// separated by "," or ";", later items of a group relative to its first).
// Matches are files only (directories are skipped), compared with the
// pattern ignoring case, in the disc's listing order, wildcard by wildcard.
// One search holds one open disc directory at a time.
#pragma once

#include "engine/file/file_path_manip.h"
#include "sdk/dvd/dvd.h"

#include <cstdint>

class CFileFinder {
public:
    CFileFinder() {}
    ~CFileFinder() { close(); }

    // Starts a search (closing a running one) at its first match; false
    // when there is none.
    bool open(const char* wildcardList);
    // The next match; false (and the search closed) when none is left.
    // Calling it on a search that is not open is fatal.
    bool next();
    void close();

    // The current match's name (without its directory).
    const char* getName() const { return mMatchName; }
    // The directory of the current wildcard, with forward slashes.
    const char* getDirectory() const { return mDirectory; }
    bool isOpen() const { return mOpen; }

private:
    bool nextWildcard();
    bool findMatch();

    char mMatchName[kMaxPathLength] = {};
    char mWildcards[kMaxPathLength] = {};
    char mDirectory[kMaxPathLength] = {};
    char mPattern[kMaxPathLength] = {};
    int mWildcardIndex = -1;
    bool mOpen = false;
    bool mDirOpen = false;
    DVDDir mDir = {};
    DVDDirEntry mEntry = {};
};
