// The flash folder, paths, directories, capacity, injected errors and the
// banner record of the flash-storage stand-in.
#include "sdk/nand/control.h"
#include "sdk/nand/nand.h"
#include "sdk/nand/nand_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nandsdk {

namespace {

// Never destroyed: the read worker may still use them while the program exits.
alignas(std::mutex) unsigned char sLockStorage[sizeof(std::mutex)];
alignas(State) unsigned char sStateStorage[sizeof(State)];

// stat follows links, so a link that leads to a folder counts as one here, unlike in entryType.
bool isFolder(const HostString& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; false when a part exists as something other than a folder.
bool makeFolders(const HostString& path)
{
    // Starting at 1 skips a leading '/', and the path is cut at each later one: "/a/b" makes "/a",
    // then "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            HostString part = path.substr(0, i);
            // EEXIST doesn't tell a folder from a file, so the isFolder test at the end decides.
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return isFolder(path);
}

// Variables that are unset or don't hold an absolute path are passed over. XDG_DATA_HOME "/x"
// gives "/x/vadiv/nand"; the last choice is relative, and setRoot makes it absolute.
HostString defaultRoot()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return HostString(xdg) + "/" NAND_CONTROL_DEFAULT_DIR;
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return HostString(home) + "/.local/share/" NAND_CONTROL_DEFAULT_DIR;
    return NAND_CONTROL_DEFAULT_DIR;
}

// Counts blocks and entries below a host folder; links are skipped.
void countTree(const HostString& hostDir, u32* blocks, u32* files)
{
    // A folder that can't be opened adds nothing to the totals.
    DIR* dir = opendir(hostDir.c_str());
    if (!dir)
        return;
    while (struct dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        HostString path = hostDir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        // Directories add an entry but no blocks, and hostDir itself is not counted. A folder
        // holding one directory with a 20000-byte file in it gives 2 entries and 2 blocks.
        ++*files;
        if (S_ISDIR(st.st_mode))
            countTree(path, blocks, files);
        else if (S_ISREG(st.st_mode))
            *blocks += blocksOf(u64(st.st_size));
    }
    closedir(dir);
}

}  // namespace

// This one mutex guards the slots, the read queue, the limits and the injections. It is not
// recursive: helpers that expect it held must not take it, and public calls must not call each
// other while holding it.
std::mutex& lock()
{
    static std::mutex* m = new (sLockStorage) std::mutex;
    return *m;
}

State& state()
{
    static State* s = new (sStateStorage) State;
    return *s;
}

// The caller holds lock(). Every test that can refuse the folder comes before the first change, so
// a refusal leaves the old root and its open files as they were.
bool setRoot(const char* hostDir)
{
    if (!hostDir || !isFolder(hostDir))
        return false;
    char resolved[PATH_MAX];
    // An absolute root keeps the flash in place if the process later changes its working
    // directory.
    if (!realpath(hostDir, resolved))
        return false;
    State& s = state();
    closeAll();
    s.root = resolved;
    if (s.root.size() > 1 && s.root.back() == '/')
        s.root.pop_back();
    s.currentDir = "/";
    // Set here as well as through ensureInit, so a folder chosen before the first NAND call is not
    // replaced by the default one.
    s.initialised = true;
    makeFolders(s.root + NAND_CONTROL_HOME_DIR);
    return true;
}

// The caller holds lock(). When the setup fails the flag stays false, so the next call tries
// again.
s32 ensureInit()
{
    State& s = state();
    if (s.initialised)
        return NAND_RESULT_OK;
    HostString root = defaultRoot();
    if (!makeFolders(root) || !setRoot(root.c_str()))
        return NAND_RESULT_FATAL_ERROR;
    return NAND_RESULT_OK;
}

// Takes a length because resolvePath passes pieces of a longer string that don't end in a zero
// byte. Only "." and ".." are refused among dotted names; "..." and ".a" pass.
bool isValidName(const char* name, size_t length)
{
    if (length == 0 || length > NAND_MAX_NAME)
        return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\')
            return false;
    }
    return true;
}

HostString hostPathOf(const HostString& nandPath)
{
    return nandPath == "/" ? state().root : state().root + nandPath;
}

// A link answers NONE like a missing entry, and only the flag tells them apart; callers use it to
// choose ACCESS over NOEXISTS. Devices and sockets also answer NONE. Pass null when the difference
// doesn't matter.
u8 entryType(const HostString& nandPath, bool* isLink)
{
    struct stat st;
    if (isLink)
        *isLink = false;
    if (lstat(hostPathOf(nandPath).c_str(), &st) != 0)
        return NAND_TYPE_NONE;
    if (S_ISLNK(st.st_mode)) {
        if (isLink)
            *isLink = true;
        return NAND_TYPE_NONE;
    }
    if (S_ISDIR(st.st_mode))
        return NAND_TYPE_DIR;
    return S_ISREG(st.st_mode) ? NAND_TYPE_FILE : NAND_TYPE_NONE;
}

HostString leafOf(const HostString& nandPath)
{
    return nandPath.substr(nandPath.rfind('/') + 1);
}

// "/a/b" gives "/a". For "/a" the only slash is at index 0, and the root is returned instead of an
// empty string.
HostString parentOf(const HostString& nandPath)
{
    size_t slash = nandPath.rfind('/');
    return slash == 0 ? HostString("/") : nandPath.substr(0, slash);
}

// True only strictly below the home directory, not for the directory itself. The test for '/' at
// index n keeps out a sibling such as ".../data2/x", which shares the prefix.
bool isUnderHome(const HostString& nandPath)
{
    const size_t n = strlen(NAND_CONTROL_HOME_DIR);
    return nandPath.size() > n && nandPath.compare(0, n, NAND_CONTROL_HOME_DIR) == 0 && nandPath[n] == '/';
}

// Builds the absolute path component by component. The last component is not looked up, so the
// create calls can use this for names that don't exist yet; resolveEntry adds that lookup.
s32 resolvePath(const char* path, HostString* nandPath)
{
    if (!path || strnlen(path, NAND_MAX_PATH) >= NAND_MAX_PATH)
        return NAND_RESULT_INVALID;
    const State& s = state();
    // The root is held as an empty string while building, since each step appends '/' and a name;
    // "/" would give a double slash.
    HostString out = path[0] == '/' ? HostString() : (s.currentDir == "/" ? HostString() : s.currentDir);
    const char* p = path[0] == '/' ? path + 1 : path;
    if (path[0] != '/' && *p == 0)
        return NAND_RESULT_INVALID;
    while (*p) {
        const char* end = strchr(p, '/');
        // Two slashes in a row give a length of 0, which isValidName refuses.
        size_t length = end ? size_t(end - p) : strlen(p);
        if (!isValidName(p, length))
            return NAND_RESULT_INVALID;
        // Every component before this one must be a real directory.
        if (!out.empty()) {
            bool link = false;
            u8 type = entryType(out, &link);
            if (link)
                return NAND_RESULT_ACCESS;
            if (type != NAND_TYPE_DIR)
                return NAND_RESULT_NOEXISTS;
        }
        out += '/';
        out.append(p, length);
        p += length;
        if (*p == '/') {
            ++p;
            if (*p == 0)
                return NAND_RESULT_INVALID;  // a trailing separator names nothing
        }
    }
    if (out.empty())
        out = "/";
    // The first length test saw only the argument. A relative path can pass it and still be too
    // long once joined: a 51-character current directory, '/' and a 12-character name make 64.
    if (out.size() >= NAND_MAX_PATH)
        return NAND_RESULT_INVALID;
    *nandPath = out;
    return NAND_RESULT_OK;
}

// Like resolvePath, but the entry must exist. Passing NAND_TYPE_NONE as want accepts files and
// directories alike; an entry of the wrong kind answers INVALID.
s32 resolveEntry(const char* path, u8 want, HostString* nandPath, u8* type)
{
    s32 r = resolvePath(path, nandPath);
    if (r != NAND_RESULT_OK)
        return r;
    bool link = false;
    *type = *nandPath == "/" ? NAND_TYPE_DIR : entryType(*nandPath, &link);
    if (link)
        return NAND_RESULT_ACCESS;
    if (*type == NAND_TYPE_NONE)
        return NAND_RESULT_NOEXISTS;
    if (want != NAND_TYPE_NONE && *type != want)
        return NAND_RESULT_INVALID;
    return NAND_RESULT_OK;
}

// Walks the host folder anew on each call, so nothing has to be kept in step with writes or with
// changes made from outside. Home entries are counted in both pairs of totals.
void usage(u32* homeBlocks, u32* homeFiles, u32* sysBlocks, u32* sysFiles)
{
    *homeBlocks = *homeFiles = *sysBlocks = *sysFiles = 0;
    countTree(hostPathOf(NAND_CONTROL_HOME_DIR), homeBlocks, homeFiles);
    countTree(state().root, sysBlocks, sysFiles);
}

// blocks and files are what would be added. The home limits apply only to paths below the home
// directory, the flash limits to all paths.
s32 checkRoom(const HostString& nandPath, u32 blocks, u32 files)
{
    const State& s = state();
    u32 hb, hf, sb, sf;
    usage(&hb, &hf, &sb, &sf);
    const bool home = isUnderHome(nandPath);
    // The sums are 64-bit so a huge request can't wrap to a small number. Reaching a limit exactly
    // is allowed: 2047 + 1 blocks fit a limit of 2048.
    if (u64(sb) + blocks > s.sysBlocks || (home && u64(hb) + blocks > s.homeBlocks))
        return NAND_RESULT_MAXBLOCKS;
    if (u64(sf) + files > s.sysFiles || (home && u64(hf) + files > s.homeFiles))
        return NAND_RESULT_MAXFILES;
    return NAND_RESULT_OK;
}

// Uses up one injection of op. On true the caller must answer *result at once and do nothing else.
bool takeInjected(NANDControlOp op, s32* result)
{
    State& s = state();
    if (op < 0 || op >= NAND_CONTROL_OP_COUNT || s.injectedCount[op] <= 0)
        return false;
    --s.injectedCount[op];
    *result = s.injectedResult[op];
    return true;
}

s32 resultOfErrno(int error)
{
    switch (error) {
    case ENOENT: return NAND_RESULT_NOEXISTS;
    case EEXIST: return NAND_RESULT_EXISTS;
    case ENOSPC: case EDQUOT: return NAND_RESULT_MAXBLOCKS;
    case EACCES: case EPERM: case ELOOP: return NAND_RESULT_ACCESS;
    case ENOTEMPTY: return NAND_RESULT_NOTEMPTY;
    case EMFILE: case ENFILE: return NAND_RESULT_MAXFD;
    case ENOMEM: return NAND_RESULT_ALLOC_FAILED;
    default: return NAND_RESULT_UNKNOWN;
    }
}

}  // namespace nandsdk

using namespace nandsdk;

namespace {

// Takes the lock and sets up the folder; `result` is what to answer when
// that fails.
#define NAND_ENTER()                                   \
    std::lock_guard<std::mutex> guard(lock());         \
    do {                                               \
        s32 initResult = ensureInit();                 \
        if (initResult != NAND_RESULT_OK)              \
            return initResult;                         \
    } while (0)

// Also true for a directory with an open file somewhere below it. The added "/" makes "/a" match
// "/a/b" but not "/ab".
bool fileIsOpen(const HostString& nandPath)
{
    for (const OpenFile& f : state().files)
        if (f.used && (f.nandPath == nandPath || f.nandPath.compare(0, nandPath.size() + 1, nandPath + "/") == 0))
            return true;
    return false;
}

s32 createEntry(const char* path, bool directory, NANDControlOp op)
{
    // The lock guard is declared in this function's own scope, so it holds until createEntry
    // returns.
    NAND_ENTER();
    s32 injected;
    if (takeInjected(op, &injected))
        return injected;
    HostString nandPath;
    s32 r = resolvePath(path, &nandPath);
    if (r != NAND_RESULT_OK)
        return r;
    if (nandPath == "/")
        return NAND_RESULT_EXISTS;
    bool link = false;
    // A link answers NONE, so the flag is tested too; its name is taken as well.
    if (entryType(nandPath, &link) != NAND_TYPE_NONE || link)
        return NAND_RESULT_EXISTS;
    // A new file or directory is empty: it needs one entry and no blocks. NANDWrite checks blocks
    // when the file grows.
    r = checkRoom(nandPath, 0, 1);
    if (r != NAND_RESULT_OK)
        return r;
    const HostString host = hostPathOf(nandPath);
    if (directory) {
        if (mkdir(host.c_str(), 0755) != 0)
            return resultOfErrno(errno);
    } else {
        // O_EXCL makes the host refuse a name that appeared after the check above, instead of
        // opening that file.
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return resultOfErrno(errno);
        close(fd);
    }
    return NAND_RESULT_OK;
}

}  // namespace

extern "C" {

s32 NANDInit(void)
{
    std::lock_guard<std::mutex> guard(lock());
    return ensureInit();
}

s32 NANDGetHomeDir(char path[NAND_MAX_PATH])
{
    NAND_ENTER();
    // The home path has 29 characters, so with its zero byte it fits well within NAND_MAX_PATH.
    strcpy(path, NAND_CONTROL_HOME_DIR);
    return NAND_RESULT_OK;
}

s32 NANDGetCurrentDir(char path[NAND_MAX_PATH])
{
    NAND_ENTER();
    snprintf(path, NAND_MAX_PATH, "%s", state().currentDir.c_str());
    return NAND_RESULT_OK;
}

s32 NANDChangeDir(const char* path)
{
    NAND_ENTER();
    s32 injected;
    if (takeInjected(NAND_CONTROL_OP_CHANGE_DIR, &injected))
        return injected;
    HostString nandPath;
    u8 type;
    s32 r = resolveEntry(path, NAND_TYPE_DIR, &nandPath, &type);
    if (r != NAND_RESULT_OK)
        return r;
    // The resolved absolute path is stored, so later relative paths build on it: from "/title",
    // changing to "00010000" stores "/title/00010000".
    state().currentDir = nandPath;
    return NAND_RESULT_OK;
}

s32 NANDCreate(const char* path, u8 perm, u8 attr)
{
    return createEntry(path, false, NAND_CONTROL_OP_CREATE);
}

s32 NANDCreateDir(const char* path, u8 perm, u8 attr)
{
    // Directories draw on the same injected errors as files.
    return createEntry(path, true, NAND_CONTROL_OP_CREATE);
}

s32 NANDDelete(const char* path)
{
    NAND_ENTER();
    s32 injected;
    if (takeInjected(NAND_CONTROL_OP_DELETE, &injected))
        return injected;
    HostString nandPath;
    u8 type;
    s32 r = resolveEntry(path, NAND_TYPE_NONE, &nandPath, &type);
    if (r != NAND_RESULT_OK)
        return r;
    if (nandPath == "/" || nandPath == NAND_CONTROL_HOME_DIR)
        return NAND_RESULT_ACCESS;
    // Tested before the host is asked, so a directory with an open file below it answers OPENFD
    // rather than NOTEMPTY.
    if (fileIsOpen(nandPath))
        return NAND_RESULT_OPENFD;
    const HostString host = hostPathOf(nandPath);
    // POSIX lets rmdir report a non-empty directory as EEXIST or ENOTEMPTY. EEXIST is caught here
    // because resultOfErrno would turn it into EXISTS.
    if ((type == NAND_TYPE_DIR ? rmdir(host.c_str()) : unlink(host.c_str())) != 0)
        return errno == EEXIST ? NAND_RESULT_NOTEMPTY : resultOfErrno(errno);
    return NAND_RESULT_OK;
}

s32 NANDMove(const char* path, const char* destDir)
{
    NAND_ENTER();
    HostString from, to;
    s32 r = resolvePath(path, &from);
    if (r != NAND_RESULT_OK)
        return r;
    r = resolvePath(destDir, &to);
    if (r != NAND_RESULT_OK)
        return r;
    bool link = false;
    if (from == "/" || from == NAND_CONTROL_HOME_DIR)
        return NAND_RESULT_ACCESS;
    if (entryType(from, &link) == NAND_TYPE_NONE)
        return link ? NAND_RESULT_ACCESS : NAND_RESULT_NOEXISTS;
    if (to != "/" && entryType(to, &link) != NAND_TYPE_DIR)
        return link ? NAND_RESULT_ACCESS : NAND_RESULT_NOEXISTS;
    HostString target = (to == "/" ? HostString() : to) + "/" + leafOf(from);
    // The second test compares with slashes added: moving "/a" into "/a/b" finds "/a/" at the
    // start of "/a/b/" and is refused, while "/ab" is a valid destination.
    if (target.size() >= NAND_MAX_PATH || (to + "/").compare(0, from.size() + 1, from + "/") == 0)
        return NAND_RESULT_INVALID;  // too long, or into itself
    // Moving an entry into the directory it is already in does nothing. This must come before the
    // next test, which would find the entry itself and answer EXISTS.
    if (target == from)
        return NAND_RESULT_OK;
    if (entryType(target, &link) != NAND_TYPE_NONE || link)
        return NAND_RESULT_EXISTS;
    // Open slots remember their path, and a move would leave that path pointing at the old place.
    if (fileIsOpen(from))
        return NAND_RESULT_OPENFD;
    // A move doesn't change the totals of the whole flash, so only an entry coming into the home
    // directory from outside needs room.
    if (isUnderHome(target) && !isUnderHome(from)) {
        // files starts at 1 for the moved entry itself, which countTree leaves out when given a
        // directory.
        u32 blocks = 0, files = 1;
        if (entryType(from, nullptr) == NAND_TYPE_DIR)
            countTree(hostPathOf(from), &blocks, &files);
        else {
            struct stat st;
            if (stat(hostPathOf(from).c_str(), &st) == 0)
                blocks = blocksOf(u64(st.st_size));
        }
        u32 hb, hf, sb, sf;
        usage(&hb, &hf, &sb, &sf);
        if (u64(hb) + blocks > state().homeBlocks)
            return NAND_RESULT_MAXBLOCKS;
        if (u64(hf) + files > state().homeFiles)
            return NAND_RESULT_MAXFILES;
    }
    if (rename(hostPathOf(from).c_str(), hostPathOf(target).c_str()) != 0)
        return resultOfErrno(errno);
    return NAND_RESULT_OK;
}

s32 NANDGetType(const char* path, u8* type)
{
    NAND_ENTER();
    HostString nandPath;
    *type = NAND_TYPE_NONE;
    // On a missing entry, a link or a bad path the error is returned and *type stays NONE.
    return resolveEntry(path, NAND_TYPE_NONE, &nandPath, type);
}

s32 NANDCheck(u32 fsBlocks, u32 inodes, u32* answer)
{
    NAND_ENTER();
    s32 injected;
    if (takeInjected(NAND_CONTROL_OP_CHECK, &injected))
        return injected;
    const State& s = state();
    u32 hb, hf, sb, sf;
    usage(&hb, &hf, &sb, &sf);
    // Each limit is tested on its own, so several bits may be set, and the call still answers OK.
    // With 31 of 32 home files used, asking for 2 gives 33 and sets NAND_CHECK_HOME_INSINODE.
    u32 bits = 0;
    if (u64(hb) + fsBlocks > s.homeBlocks)
        bits |= NAND_CHECK_HOME_INSSPACE;
    if (u64(hf) + inodes > s.homeFiles)
        bits |= NAND_CHECK_HOME_INSINODE;
    if (u64(sb) + fsBlocks > s.sysBlocks)
        bits |= NAND_CHECK_SYS_INSSPACE;
    if (u64(sf) + inodes > s.sysFiles)
        bits |= NAND_CHECK_SYS_INSINODE;
    *answer = bits;
    return NAND_RESULT_OK;
}

s32 NANDReadDir(const char* path, char* nameList, u32* num)
{
    NAND_ENTER();
    s32 injected;
    if (takeInjected(NAND_CONTROL_OP_READ_DIR, &injected))
        return injected;
    if (!num)
        return NAND_RESULT_INVALID;
    HostString nandPath;
    u8 type;
    s32 r = resolveEntry(path, NAND_TYPE_DIR, &nandPath, &type);
    if (r != NAND_RESULT_OK)
        return r;
    DIR* dir = opendir(hostPathOf(nandPath).c_str());
    if (!dir)
        return resultOfErrno(errno);
    HostVector<HostString> names;
    while (struct dirent* e = readdir(dir)) {
        if (!isValidName(e->d_name, strlen(e->d_name)))
            continue;  // ".", ".." and names the flash could not hold
        // Lists only what the other calls could reach: links, special files and entries whose full
        // path would be too long are left out.
        HostString child = (nandPath == "/" ? HostString() : nandPath) + "/" + e->d_name;
        if (child.size() < NAND_MAX_PATH && entryType(child, nullptr) != NAND_TYPE_NONE)
            names.push_back(e->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order, so all names are gathered and sorted before the limit applies;
    // a short list then holds the first names in order.
    std::sort(names.begin(), names.end());
    if (!nameList) {
        *num = u32(names.size());
        return NAND_RESULT_OK;
    }
    u32 written = 0;
    char* out = nameList;
    for (const HostString& name : names) {
        // On entry *num is the room in names, not bytes. With *num 2 and entries "a", "bb" and
        // "c", five bytes are written, "a" and "bb" with their zero bytes, and *num stays 2.
        if (written >= *num)
            break;
        memcpy(out, name.c_str(), name.size() + 1);
        out += name.size() + 1;
        ++written;
    }
    *num = written;
    return NAND_RESULT_OK;
}

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment)
{
    // Clearing first also supplies the zero after a text shorter than the field, and leaves the
    // field of a null text all zero.
    memset(banner, 0, sizeof *banner);
    banner->signature = NAND_BANNER_SIGNATURE;
    banner->flag = flag;
    banner->iconSpeed = NAND_BANNER_DEFAULT_ICON_SPEED;
    const u16* texts[2] = {title, comment};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; texts[t] && i < NAND_BANNER_TITLE_MAX && texts[t][i]; ++i)
            banner->comment[t][i] = texts[t][i];
}

BOOL NANDControlSetRoot(const char* hostDir)
{
    // Must come before the lock, which waitIdle takes itself. Reads already queued finish on the
    // old folder.
    waitIdle();
    std::lock_guard<std::mutex> guard(lock());
    return setRoot(hostDir) ? TRUE : FALSE;
}

const char* NANDControlGetRoot(void)
{
    std::lock_guard<std::mutex> guard(lock());
    // The pointer leads into the shared state, so copy the text if it is needed after the root may
    // have changed.
    return state().root.c_str();
}

void NANDControlSetCapacity(u32 homeBlocks, u32 homeFiles, u32 sysBlocks, u32 sysFiles)
{
    std::lock_guard<std::mutex> guard(lock());
    State& s = state();
    s.homeBlocks = homeBlocks;
    s.homeFiles = homeFiles;
    s.sysBlocks = sysBlocks;
    s.sysFiles = sysFiles;
}

void NANDControlResetCapacity(void)
{
    // Takes no lock here, because NANDControlSetCapacity does.
    NANDControlSetCapacity(NAND_CONTROL_DEFAULT_HOME_BLOCKS, NAND_CONTROL_DEFAULT_HOME_FILES,
                           NAND_CONTROL_DEFAULT_SYS_BLOCKS, NAND_CONTROL_DEFAULT_SYS_FILES);
}

void NANDControlInjectError(NANDControlOp op, s32 result, s32 count)
{
    std::lock_guard<std::mutex> guard(lock());
    if (op < 0 || op >= NAND_CONTROL_OP_COUNT)
        return;
    // Replaces what was left of an earlier injection for op instead of adding to it.
    state().injectedResult[op] = result;
    state().injectedCount[op] = count > 0 ? count : 0;
}

void NANDControlClearErrors(void)
{
    std::lock_guard<std::mutex> guard(lock());
    for (int i = 0; i < NAND_CONTROL_OP_COUNT; ++i)
        state().injectedCount[i] = 0;
}

s32 NANDControlGetOpenFileCount(void)
{
    std::lock_guard<std::mutex> guard(lock());
    s32 n = 0;
    for (const OpenFile& f : state().files)
        n += f.used ? 1 : 0;
    return n;
}

}  // extern "C"
