// File lookup through the hook chain, the disc, the staging area and ".qmz"
// compressed files.
#include "engine/file/dosio.h"

#include "engine/core/newmsg.h"

#include "engine/core/byteorder.h"
#include "engine/core/codec/codec.h"
#include "engine/file/qmstream_file.h"
#include "engine/platform/gtfo.h"
#include "sdk/dvd/dvd.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Turns a logical file name into an SFileInfo saying where its bytes lie and how long they are.
// getFileInfo walks the hooks in the order they were added, or goes straight to getLocalFileInfo
// when there are none. The staging lookup builds candidate names and tries each on the disc,
// directly or through getQMZFileInfo, which reads the file's header and narrows the range to the
// data behind it. Candidates travel in info->name itself, so the functions that change it restore
// the caller's name before they return.
GetFileInfoHook getFileInfoHookList[kMaxGetFileInfoHooks];
int getFileInfoHookCount = 0;

bool gUseStagingArea = false;
bool gUsePods = false;
bool gCompressedStagingArea = false;
std::atomic<bool> gShouldNotHitTheDisk{false};

namespace {

// Header of a ".qmz" file: "qmz\0", u16 0, u16 compression type, u32 length.
constexpr int kQMZHeaderSize = 12;
constexpr const char* kQMZExtension = ".qmz";
constexpr const char* kStagingRoot = "editData\\staging";

// The staging-area entry cache; nothing fills it on this platform.
void* stagingFileEntries = nullptr;

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// above 127 can be.
void lowerCase(char* text)
{
    for (; *text; ++text)
        *text = (char)std::tolower((unsigned char)*text);
}

} // namespace

void defaultNameConcatenationFcn(char* out, const char* directory, const char* name)
{
    std::snprintf(out, kMaxPathLength, "%s\\%s", directory ? directory : "", name ? name : "");
}

void SFileInfo::setName(const char* directory, const char* fileName)
{
    // A name cut short could name another file, so one that does not fit
    // is left empty and no lookup finds it.
    size_t length = fileName ? std::strlen(fileName) : 0;
    // One more for the backslash between the two: directory "snd" and name "a.wav" need 3 + 1 + 5
    // = 9 characters, plus the terminator.
    if (directory && directory[0])
        length += std::strlen(directory) + 1;
    if (length >= (size_t)kMaxPathLength)
        name[0] = 0;
    else if (directory && directory[0])
        defaultNameConcatenationFcn(name, directory, fileName);
    else
        copyPath(name, fileName);
}

bool getFileInfo(SFileInfo* info)
{
    if (!info)
        return false;
    // Cleared first because the test after the lookup reads it, and callers such as dosFileLength
    // pass an SFileInfo that only has its name set.
    info->compressionType = 0;
    bool found = false;
    if (getFileInfoHookCount == 0) {
        found = getLocalFileInfo(info);
    } else {
        for (int i = 0; i < getFileInfoHookCount && !found; ++i)
            found = getFileInfoHookList[i](info);
    }
    // For plainly stored bytes a reader sees exactly what is stored, so a hook may leave length
    // unset when it reports compression type 0.
    if (found && info->compressionType == 0)
        info->length = info->storedLength;
    return found;
}

void addGetFileInfoHook(GetFileInfoHook hook)
{
    if (getFileInfoHookCount >= kMaxGetFileInfoHooks)
        GTFO("addGetFileInfoHook - too many!");
    getFileInfoHookList[getFileInfoHookCount++] = hook;
}

void removeGetFileInfoHook(GetFileInfoHook hook)
{
    for (int i = 0; i < getFileInfoHookCount; ++i) {
        if (getFileInfoHookList[i] == hook) {
            // Closing the gap by shifting keeps the remaining hooks in order, which decides who
            // answers first. Only the first match goes; a hook that is not in the list changes
            // nothing.
            for (int j = i + 1; j < getFileInfoHookCount; ++j)
                getFileInfoHookList[j - 1] = getFileInfoHookList[j];
            getFileInfoHookList[--getFileInfoHookCount] = nullptr;
            return;
        }
    }
}

void resetGetFileInfoHooks()
{
    for (int i = 0; i < kMaxGetFileInfoHooks; ++i)
        getFileInfoHookList[i] = nullptr;
    getFileInfoHookCount = 0;
}

bool getLocalFileInfo(SFileInfo* info)
{
    if (!info || !info->name[0])
        return false;
    char path[kMaxPathLength];
    // Work on a copy: info->name stays the logical name. Separators become '/' before the tokens
    // are resolved, so a separator put back for a leading ".." is '/' too and the loop below
    // strips it. "..\data\a.bin" becomes "/data/a.bin" and then "data/a.bin".
    copyPath(path, info->name);
    for (char* p = path; *p; ++p)
        if (*p == '\\')
            *p = '/';
    handleRelativePathTokens(path);
    // Names are relative to the disc's root: a leading separator (also what
    // a leading ".." leaves) names the root itself, never the host's.
    const char* discPath = path;
    while (*discPath == '/')
        ++discPath;
    if (!*discPath)
        return false;

    s32 entry = DVDConvertPathToEntrynum(discPath);
    if (entry < 0)
        return false;
    DVDFileInfo file;
    if (!DVDFastOpen(entry, &file))
        return false;
    u32 length = file.length;
    DVDClose(&file);
    // The SFileInfo fields are signed 32-bit, so a larger file is refused rather than given a
    // negative length.
    if (length > (u32)INT32_MAX)
        return false;

    // Nothing in info is written before this point, so a failed lookup leaves it as it was.
    copyPath(info->physicalPath, discPath);
    info->offset = 0;
    info->storedLength = (int32_t)length;
    info->length = (int32_t)length;
    info->compressionType = 0;
    info->location = eFileLocation_Disc;
    info->time = 0;
    info->containerTime = 0;
    info->physical.entryNum = entry;
    return true;
}

bool getQMZFileInfo(SFileInfo* info, bool (*lookup)(SFileInfo*))
{
    int nameLength = (int)std::strlen(info->name);
    // Leaves room for the four characters of the extension and the terminator, which strcat does
    // not check.
    if (nameLength >= kMaxPathLength - 4)
        return false;
    std::strcat(info->name, kQMZExtension);
    bool found = lookup(info);
    if (found) {
        found = false;
        uint8_t header[kQMZHeaderSize];
        CInStreamRawFile file;
        // The four bytes compared include the zero after "qmz". The header is read with the offset
        // and lengths the lookup gave, before they are moved below.
        if (file.open(*info) && file.read(header, kQMZHeaderSize) == kQMZHeaderSize &&
            std::memcmp(header, "qmz", 4) == 0 && readLE16(header + 4) == 0) {
            uint32_t type = readLE16(header + 6);
            uint32_t length = readLE32(header + 8);
            if (type < eCompressionType_Count && length <= (uint32_t)INT32_MAX &&
                info->storedLength >= kQMZHeaderSize) {
                info->compressionType = (int32_t)type;
                info->length = (int32_t)length;
                // Offset and stored length move together, so the range still ends where the file
                // ends: 512 stored bytes at offset 0 become 500 at offset 12.
                info->storedLength -= kQMZHeaderSize;
                info->offset += kQMZHeaderSize;
                found = true;
            }
        }
    }
    // Cuts the extension off again whether or not the header was accepted, so the caller can try
    // the same name uncompressed.
    info->name[nameLength] = 0;
    return found;
}

bool getStagingAreaFileInfo(SFileInfo* info)
{
    if (!info || !info->name[0])
        return false;
    char logicalName[kMaxPathLength];
    copyPath(logicalName, info->name);

    bool found = false;
    bool platformFormBuilt = false;
    char platformDir[kMaxPathLength];
    appendPath(kStagingRoot, getPlatformCode(kCurrentPlatform), platformDir);
    // A name that does not fit is not looked up cut short.
    if (std::strlen(platformDir) + 1 + std::strlen(logicalName) < (size_t)kMaxPathLength) {
        appendPath(platformDir, logicalName, info->name);
        lowerCase(info->name);
        platformFormBuilt = true;
        if (gCompressedStagingArea)
            found = getQMZFileInfo(info, getLocalFileInfo);
    }

    if (!found) {
        // The plain lookups and the common directory are tried with the flag down; the caller's
        // value is put back afterwards, found or not.
        bool savedShouldNotHitTheDisk = gShouldNotHitTheDisk;
        gShouldNotHitTheDisk = false;
        if (platformFormBuilt)
            found = getLocalFileInfo(info);
        if (!found) {
            // Second choice, the common directory. This path is six characters longer than the
            // platform one, so it can overflow where that one fitted; that is treated as fatal.
            int n = std::snprintf(info->name, kMaxPathLength, "%s\\%scommon\\%s", kStagingRoot,
                                  getPlatformCode(kCurrentPlatform), logicalName);
            if (n < 0 || n >= kMaxPathLength)
                GTFO("getStagingAreaFileInfo: Tried to copy too many characters into the buffer "
                     "when building a platform specific path");
            lowerCase(info->name);
            if (gCompressedStagingArea)
                found = getQMZFileInfo(info, getLocalFileInfo);
            if (!found)
                found = getLocalFileInfo(info);
        }
        gShouldNotHitTheDisk = savedShouldNotHitTheDisk;
    }

    // info->name held the candidate paths; the caller gets its logical name back on success and on
    // failure.
    copyPath(info->name, logicalName);
    return found;
}

bool checkUseStagingArea()
{
    // Asks the disc directly, so the answer does not depend on which hooks are installed.
    SFileInfo info;
    info.setName(nullptr, "staging.yes");
    return getLocalFileInfo(&info);
}

int dosFileLength(const char* directory, const char* name)
{
    SFileInfo info;
    info.setName(directory, name);
    return getFileInfo(&info) ? info.length : -1;
}

int getFileTime(const char* directory, const char* name)
{
    SFileInfo info;
    info.setName(directory, name);
    return getFileInfo(&info) ? info.time : 0;
}

void killFileInfoCache()
{
    stagingFileEntries = nullptr;
}

bool getEmbeddedFile(const char* name, CInStreamMemory* stream)
{
    return false;
}
