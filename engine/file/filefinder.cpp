// Directory search over the disc.
#include "engine/file/filefinder.h"

#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"

#include <cstring>

// Walks the disc directories named by a wildcard list and stops at one matching file per call.
// Both open and next end in findMatch, which drains the open directory and asks nextWildcard for
// another when it runs out; mDir and mWildcardIndex keep the place between calls. When the list is
// used up, findMatch calls close, so a further next is fatal.
bool CFileFinder::open(const char* wildcardList)
{
    close();
    copyPath(mWildcards, wildcardList);
    mOpen = true;
    mWildcardIndex = -1;
    return findMatch();
}

bool CFileFinder::next()
{
    if (!mOpen)
        GTFO("CFileFinder::open - search not opened!");
    return findMatch();
}

void CFileFinder::close()
{
    if (mDirOpen)
        DVDCloseDir(&mDir);
    mDirOpen = false;
    mOpen = false;
    mWildcardIndex = -1;
    mMatchName[0] = 0;
    mDirectory[0] = 0;
    mPattern[0] = 0;
}

bool CFileFinder::nextWildcard()
{
    if (mDirOpen)
        DVDCloseDir(&mDir);
    mDirOpen = false;
    char wildcard[kMaxPathLength];
    while (getFileWildcardList(mWildcards, ++mWildcardIndex, wildcard)) {
        // The directory is the wildcard up to its file pattern.
        char name[kMaxPathLength], ext[kMaxPathLength];
        splitFilename(wildcard, nullptr, nullptr, name, ext);
        size_t patternLength = std::strlen(name) + std::strlen(ext);
        copyPath(mDirectory, wildcard);
        mDirectory[std::strlen(wildcard) - patternLength] = 0;
        copyPath(mPattern, wildcard + std::strlen(wildcard) - patternLength);
        for (char* p = mDirectory; *p; ++p)
            if (*p == '\\')
                *p = '/';
        for (char* p = mPattern; *p; ++p)
            if (*p == '\\')
                *p = '/';
        // A directory that cannot be opened is passed over and the next item is tried.
        if (DVDOpenDir(mDirectory, &mDir)) {
            mDirOpen = true;
            return true;
        }
    }
    return false;
}

bool CFileFinder::findMatch()
{
    for (;;) {
        while (mDirOpen && DVDReadDir(&mDir, &mEntry)) {
            if (mEntry.isDir || !mEntry.name)
                continue;
            if (simplePatternMatch(mPattern, mEntry.name, false)) {
                copyPath(mMatchName, mEntry.name);
                return true;
            }
        }
        if (!nextWildcard()) {
            close();
            return false;
        }
    }
}
