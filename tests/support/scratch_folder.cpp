// Scratch folders below one root per test program.
#include "tests/support/scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The root's path travels to death-test children in the environment.
const char kRootVariable[] = "VADIV_TEST_SCRATCH";

// Empty until initScratchRoot succeeds and again after killScratchRoot; while it is empty,
// ScratchFolder::init works below $TMPDIR instead.
HostString sRoot;
// True only in the process that made the root, so a child that took it over leaves its parent's
// folder in place.
bool sOwnRoot = false;

bool isFolder(const char* path)
{
    // lstat does not follow links, so a link to a folder does not count as one.
    struct stat info;
    return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Below $TMPDIR (or /tmp): a fresh folder "<prefix>XXXXXX"; "" on failure.
HostString makeFolder(const char* parent, const char* prefix)
{
    // mkdtemp overwrites the six X's in place, so the path has to sit in a writable buffer.
    HostString pattern = HostString(parent && *parent ? parent : "/tmp") + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(&pattern[0]))
        return HostString();
    return pattern;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    // Zero keeps nftw walking, even after an entry that could not be removed.
    return 0;
}

}  // namespace

bool initScratchRoot()
{
    const char* inherited = std::getenv(kRootVariable);
    if (inherited && *inherited && isFolder(inherited)) {
        sRoot = inherited;
        sOwnRoot = false;
        return true;
    }
    sRoot = makeFolder(std::getenv("TMPDIR"), "vadivtest");
    if (sRoot.empty())
        return false;
    sOwnRoot = true;
    ::setenv(kRootVariable, sRoot.c_str(), 1);
    ::setenv("TMPDIR", sRoot.c_str(), 1);
    return true;
}

void killScratchRoot()
{
    if (sOwnRoot)
        removeFolderTree(sRoot.c_str());
    sRoot.clear();
    sOwnRoot = false;
}

void removeFolderTree(const char* path)
{
    // FTW_DEPTH visits a folder after its contents, because remove() takes only empty folders.
    if (path && *path)
        ::nftw(path, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool ScratchFolder::init(const char* prefix)
{
    kill();
    mPath = makeFolder(sRoot.empty() ? std::getenv("TMPDIR") : sRoot.c_str(), prefix);
    return !mPath.empty();
}

void ScratchFolder::kill()
{
    removeFolderTree(mPath.c_str());
    mPath.clear();
}
