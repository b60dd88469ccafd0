// Disc archives (".POD", versions 3, 4 and 5) and the set of mounted ones.
//
// A CPodFile is one mounted archive: its directory of entries (logical
// name, stored size, data offset, uncompressed size, compression type),
// sorted by name (or by name hash when hashed), read once at mount and
// checked against the archive's size: a bad magic, an entry count above
// kMaxPodEntries, a directory or name table that does not fit the file, a
// name table without its final zero or a name offset outside it is refused
// as "File is corrupt". Entry bytes stay on the disc and are read in place.
//
// CPod (the global ourPodSystem, reached through gPod) owns at most
// kMaxMountedPods archives in search order, lowest mount priority first.
// The archive hook getFileInfoPod answers every name an archive holds. A
// POD5 header may name a further archive to mount after it; a chain that
// leads back to one of its own archives is refused as corrupt.
//
// The set changes only at start-up and shut-down, on the main thread.
#pragma once

#include "engine/file/dosio.h"

#include <cstdint>

class CInStream;
class COutStream;

constexpr int kMaxMountedPods = 100;
constexpr uint32_t kMaxPodEntries = 9999999;
constexpr int kPodTextLength = 80;
// Size of the error text buffers that mount and mountPodSet fill.
constexpr int kPodErrorTextSize = 256;
// Mount priority and kept header value of an archive with nothing mounted.
constexpr int kPodUnmountedPriority = 1000;

struct fileEntryStruct {
    const char* name;  // into the name table; null when the archive is hashed
    uint32_t hash;     // computeStringHashIgnoreCase of the name when hashed
    uint32_t storedSize;
    uint32_t dataOffset;
    uint32_t uncompressedSize;
    uint32_t compressionType;
};

class CPodFile {
public:
    CPodFile() {}
    ~CPodFile() { dismount(); }

    // Reads the archive's header, directory and names; false with a message
    // in errorText (kPodErrorTextSize, may be null) on failure.
    bool mount(const char* name, char* errorText);
    // Reads header, directory and names from an open archive stream of
    // fileLength bytes (mount's second half; tools list archives with it).
    bool readArchive(CInStream& file, int64_t fileLength, char* errorText);
    void dismount();
    // Index of the entry with that logical name (ignoring case), or -1.
    int find(const char* name) const { return find(name, podNameKey(name)); }
    // The same with the name's podNameKey already computed, so a lookup
    // over several archives hashes the name once.
    int find(const char* name, uint32_t nameKey) const;
    // The entry find would return, copied into `entry` (its name and hash
    // left null and 0); false when there is none. The index holds a copy
    // of each entry's fields, so a hit reads one index record and no more.
    bool findEntry(const char* name, uint32_t nameKey, fileEntryStruct& entry) const;
    // Key of a logical name in the lookup index of archives that keep their
    // names: a hash of its bytes folded as __zel_stricmp folds them.
    static uint32_t podNameKey(const char* name);
    // Starts fetching the index tag and the records where find(name, nameKey)
    // begins, so a lookup over several archives waits for them together.
    void prefetchSlot(uint32_t nameKey) const;

    void setHashed(bool hashed) { mHashed = hashed; }
    bool isHashed() const { return mHashed; }
    int getVersion() const { return mVersion; } // 300, 400 or 500; 0 when not mounted
    const char* getPath() const { return mPath; }
    const char* getComment() const { return mComment; }
    const char* getNextName() const { return mNextName; }
    int getPriority() const { return mPriority; }
    int getTime() const { return mTime; }
    const SPhysicalFileInfo& getPhysical() const { return mPhysical; }
    int getEntryCount() const { return mEntryCount; }
    const fileEntryStruct& getEntry(int index) const { return mEntries[index]; }
    int getTrailingRecordCount() const { return mTrailingCount; }
    int64_t getTrailingRecordStart() const { return mTrailingStart; }
    int64_t getTrailingRecordEnd() const { return mTrailingEnd; }
    // Bytes the mounted archive takes in memory, for the memory report.
    int getMemoryUsage() const;

private:
    bool fail(char* errorText, const char* message, const char* path = nullptr);
    void freeDirectory();
    // The index returned by a binary search of the sorted entries.
    int searchSorted(const char* name, int32_t hash) const;
    // Hash table over the sorted entries: each distinct name (or hash, when
    // hashed) maps to the entry the binary search finds for it. Without it
    // (no memory) lookups binary-search.
    void buildIndex();
    // One slot's record: a cache line holding what a hit needs, the name
    // to check included when it fits.
    static constexpr int kIndexNameBytes = 40;
    struct SIndexRecord {
        uint32_t key;       // podNameKey of the name, or its hash when hashed
        int32_t entry;      // the entry's index, kIndexLongName set when the
                            // name is not held here (too long)
        uint32_t storedSize;
        uint32_t dataOffset;
        uint32_t uncompressedSize;
        uint32_t compressionType;
        char name[kIndexNameBytes];
    };
    static constexpr int32_t kIndexLongName = 0x40000000;
    // The record of the name, or null; linear probing over the tags, which
    // are small enough to stay cached, touches a record only when its tag
    // matches.
    const SIndexRecord* findRecord(const char* name, uint32_t nameKey) const;
    // Files entry `target` under `key` in an empty slot.
    void fileRecord(uint32_t slot, uint32_t key, int target);

    int mVersion = 0;
    char mPath[kMaxPathLength] = {};
    int mTime = 0;
    char mComment[kPodTextLength + 1] = {};
    char mText1[kPodTextLength + 1] = {};
    char mText2[kPodTextLength + 1] = {};
    char mNextName[kPodTextLength + 1] = {};
    int mPriority = kPodUnmountedPriority;
    uint32_t mHeader96 = kPodUnmountedPriority;
    uint32_t mHeader92 = 0;
    bool mHashed = false;
    SPhysicalFileInfo mPhysical = {-1};
    int mEntryCount = 0;
    fileEntryStruct* mEntries = nullptr;
    char* mNames = nullptr;
    void* mIndexBlock = nullptr;      // the allocation holding both below
    SIndexRecord* mIndex = nullptr;   // one record a slot, cache-line aligned
    uint16_t* mIndexTags = nullptr;   // a slot's tag, 0 for an empty slot
    uint32_t mIndexMask = 0;
    int64_t mTrailingStart = 0;
    int64_t mTrailingEnd = 0;
    int mTrailingCount = 0;
};

// A wildcard search over the entries of every mounted archive.
struct SPodFileSearch {
    SFileInfo info;                  // the current match
    char wildcards[kMaxPathLength];  // the wildcard list
    int podIndex;
    int entryIndex;
    int wildcardIndex;
    char wildcard[kMaxPathLength];   // the current wildcard
};

class CPod {
public:
    CPod() {}
    virtual ~CPod();

    // Dismounts everything, then mounts the default set.
    void init();
    // Dismounts and deletes every archive.
    void kill();

    virtual void mountDefaultPodFiles();
    // Orders the archives by mount priority, lowest first; equal priorities
    // keep their mount order.
    virtual void enforceMountPriority();

    // Mounts an archive and the chain of archives its header names; false
    // with a message in errorText (kPodErrorTextSize, may be null).
    bool mountPodSet(const char* name, char* errorText, bool hashed);

    bool findFirstFile(const char* wildcards, SPodFileSearch* search);
    bool findNextFile(SPodFileSearch* search);

    void getMemoryUsageReport(COutStream& out, bool perArchive);

    int getPodCount() const { return mPodCount; }
    CPodFile* getPod(int index) const { return mPods[index]; }

private:
    void removePod(int index);

    int mPodCount = 0;
    CPodFile* mPods[kMaxMountedPods] = {};
};

extern CPod ourPodSystem;
extern CPod* gPod;

// The archive hook of the lookup chain.
bool getFileInfoPod(SFileInfo* info);
