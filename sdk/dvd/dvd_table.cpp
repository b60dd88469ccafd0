// Listing the disc folder and looking names up in it.
#include "sdk/dvd/dvd_table.h"

#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace dvd {
namespace {

// Walks a host folder into a flat pre-order list of entries plus a map from lower-case disc path
// to entry index, and answers the C disc calls from them. listFolder resets the table, puts the
// root at entry 0 and lets listDir recurse; lookup reduces a game's path to the key form listDir
// stored, so the two must agree on case, separators and the missing leading slash. DVDOpenDir
// turns an entry into a cursor that DVDReadDir advances. The C calls that touch the table take its
// lock themselves, and the mutex is not recursive, so code already holding it must not call them.
const int kMaxDepth = 64;
Table sTable;
std::mutex sTableLock;

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

HostString lowerCopy(const HostString& s)
{
    HostString out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// The slash test keeps out siblings that share the prefix: with root "/a/disc", the path
// "/a/disc2/x" matches seven characters but has '2' at index 7. The root itself does not count as
// inside.
bool isInside(const HostString& realRoot, const HostString& realPath)
{
    return realPath.size() > realRoot.size() && realPath.compare(0, realRoot.size(), realRoot) == 0 &&
           realPath[realRoot.size()] == '/';
}

void listDir(Table& t, const HostString& realRoot, const HostString& hostDir, const HostString& discDir,
             int depth)
{
    // The root is depth 0. A directory found at depth 64 still gets its entry, but its listing
    // stops here and it reads as empty.
    if (depth > kMaxDepth)
        return;
    DIR* d = opendir(hostDir.c_str());
    if (!d)
        return;
    HostVector<HostString> names;
    while (dirent* de = readdir(d)) {
        const char* n = de->d_name;
        if (!strcmp(n, ".") || !strcmp(n, ".."))
            continue;
        // A backslash in a host name would read as a separator on the disc.
        if (strchr(n, '\\'))
            continue;
        names.push_back(n);
    }
    // Closed before the recursion below, so one directory handle at a time is open however deep
    // the tree goes.
    closedir(d);
    // readdir promises no order; sorting gives an unchanged folder the same entry numbers on each
    // listing.
    std::sort(names.begin(), names.end());
    for (const HostString& name : names) {
        HostString hostPath = hostDir + "/" + name;
        struct stat st;
        if (lstat(hostPath.c_str(), &st) != 0)
            continue;
        HostString resolved = hostPath;
        if (S_ISLNK(st.st_mode)) {
            // A link is listed only when it ends inside the folder, and only
            // when it names a file: directory links could loop.
            char buf[PATH_MAX];
            if (!realpath(hostPath.c_str(), buf) || !isInside(realRoot, buf))
                continue;
            // Refills st from the link's target, so the type and size used below are the file's
            // and not the link's.
            if (stat(buf, &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            resolved = buf;
        }
        HostString discPath = discDir.empty() ? lowerCopy(name) : discDir + "/" + lowerCopy(name);
        if (S_ISDIR(st.st_mode)) {
            // An index and not a reference, since the recursion appends to the same vector and may
            // move it. A directory at 1 holding two files at 2 and 3 gets next = 4, where its
            // following sibling lands.
            s32 index = s32(t.entries.size());
            Entry e;
            e.name = name;
            e.isDir = true;
            t.entries.push_back(e);
            t.byPath.emplace(discPath, index);
            listDir(t, realRoot, hostPath, discPath, depth + 1);
            t.entries[size_t(index)].next = u32(t.entries.size());
        } else if (S_ISREG(st.st_mode)) {
            Entry e;
            e.name = name;
            e.hostPath = resolved;
            e.size = uint64_t(st.st_size);
            e.next = u32(t.entries.size() + 1);
            // With names that differ only in case the first in name order wins.
            t.byPath.emplace(discPath, s32(t.entries.size()));
            t.entries.push_back(e);
        }
    }
}

}  // namespace

Table& table()
{
    return sTable;
}

std::mutex& tableLock()
{
    return sTableLock;
}

// On failure the table still holds a root with next = 1, so the root opens as an empty directory
// and entries[0] can be read.
bool listFolder(Table& t, const char* hostDir)
{
    // A large disc's table is given back, not kept for the next one.
    t.root.clear();
    HostVector<Entry>().swap(t.entries);
    decltype(t.byPath)().swap(t.byPath);
    Entry root;
    root.isDir = true;
    root.next = 1;
    t.entries.push_back(root);
    if (!hostDir || !*hostDir)
        return false;
    char buf[PATH_MAX];
    struct stat st;
    if (!realpath(hostDir, buf) || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The resolved form is needed: isInside compares it as text with resolved link targets.
    t.root = buf;
    listDir(t, t.root, t.root, HostString(), 0);
    t.entries[0].next = u32(t.entries.size());
    return true;
}

// Builds the key part by part, always from the root: "\Data//./Map.BIN" becomes "data/map.bin". A
// path of only separators or "." is the root, entry 0; a ".." or a part with a colon refuses the
// whole path.
s32 lookup(const Table& t, const char* path)
{
    if (!path)
        return -1;
    HostString key;
    const char* p = path;
    while (*p) {
        while (*p == '/' || *p == '\\')
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        HostString part(start, size_t(p - start));
        if (part == ".")
            continue;
        if (part == ".." || part.find(':') != HostString::npos)
            return -1;
        if (!key.empty())
            key += '/';
        key += lowerCopy(part);
    }
    if (key.empty())
        return 0;
    auto it = t.byPath.find(key);
    return it == t.byPath.end() ? -1 : it->second;
}

}  // namespace dvd

extern "C" {

s32 DVDConvertPathToEntrynum(const char* path)
{
    std::lock_guard<std::mutex> lock(dvd::tableLock());
    return dvd::lookup(dvd::table(), path);
}

BOOL DVDOpenDir(const char* dirName, DVDDir* dir)
{
    if (!dir)
        return FALSE;
    std::lock_guard<std::mutex> lock(dvd::tableLock());
    const dvd::Table& t = dvd::table();
    s32 entry = dvd::lookup(t, dirName);
    if (entry < 0 || !t.entries[size_t(entry)].isDir)
        return FALSE;
    dir->entryNum = u32(entry);
    // In pre-order the first child sits right after its directory. An empty directory has next
    // equal to this, so the first read already ends.
    dir->location = u32(entry) + 1;
    dir->next = t.entries[size_t(entry)].next;
    return TRUE;
}

BOOL DVDReadDir(DVDDir* dir, DVDDirEntry* dirent)
{
    if (!dir || !dirent)
        return FALSE;
    std::lock_guard<std::mutex> lock(dvd::tableLock());
    const dvd::Table& t = dvd::table();
    // The second test covers a cursor opened before the table was rebuilt with fewer entries.
    if (dir->location >= dir->next || dir->location >= t.entries.size())
        return FALSE;
    const dvd::Entry& e = t.entries[dir->location];
    dirent->entryNum = dir->location;
    dirent->isDir = e.isDir ? TRUE : FALSE;
    // Points into the table, so the name lasts only until the folder is listed again.
    dirent->name = e.name.c_str();
    // Steps over a subdirectory's whole subtree: from a directory at 3 with next = 7 the cursor
    // goes to 7.
    dir->location = e.isDir ? e.next : dir->location + 1;
    return TRUE;
}

BOOL DVDCloseDir(DVDDir* dir)
{
    (void)dir;
    return TRUE;
}

s32 DVDControlGetEntryCount(void)
{
    std::lock_guard<std::mutex> lock(dvd::tableLock());
    return s32(dvd::table().entries.size());
}

}  // extern "C"
