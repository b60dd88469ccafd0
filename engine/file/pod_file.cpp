// One mounted archive: header, directory and name table.
#include "engine/file/pod.h"

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/core/newmsg.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Archive layout (little-endian; offsets from the start of the file).
constexpr int kHeaderSize = 288;      // POD3 and POD4
constexpr int kHeaderSizePod5 = 368;  // POD5 adds the next archive's name
constexpr int kHeaderCommentOffset = 8;
constexpr int kHeaderEntryCountOffset = 88;
constexpr int kHeaderKept92Offset = 92;
constexpr int kHeaderKept96Offset = 96;
constexpr int kHeaderPriorityOffset = 100;
constexpr int kHeaderText1Offset = 104;
constexpr int kHeaderText2Offset = 184;
constexpr int kHeaderDirectoryOffset = 264;
constexpr int kHeaderNameTableSizeOffset = 272;
constexpr int kHeaderTrailingCountOffset = 276;
constexpr int kHeaderNextNameOffset = 288;
constexpr int kEntrySizePod3 = 20;    // name, stored size, offset, 8 unused
constexpr int kEntrySizePod4 = 28;    // + uncompressed size, compression type
constexpr int kTrailingRecordSize = 264;
constexpr int kMaxNameBytesPerEntry = 256;
// The report's cost of one entry.
constexpr int kReportBytesPerEntry = 20;

// Error texts; they pass through the message table (messageLookup), which
// returns the key itself for a text it does not hold.
constexpr const char* kFileNotFound = "File not found";
constexpr const char* kUnableToOpen = "Unable to open file";
constexpr const char* kIOError = "I/O Error accessing file, or file is corrupt";
constexpr const char* kCorrupt = "File is corrupt";
constexpr const char* kOutOfMemory = "Out of memory";

void copyText(char* out, const uint8_t* field)
{
    std::memcpy(out, field, kPodTextLength);
    out[kPodTextLength] = 0;
}

} // namespace

bool CPodFile::fail(char* errorText, const char* message, const char* path)
{
    if (errorText) {
        if (path)
            std::snprintf(errorText, kPodErrorTextSize, "%s '%s'", messageLookup(message), path);
        else
            std::snprintf(errorText, kPodErrorTextSize, "%s", messageLookup(message));
    }
    dismount();
    return false;
}

void CPodFile::freeDirectory()
{
    if (mEntries)
        ourFree2(mEntries);
    if (mNames)
        ourFree2(mNames);
    if (mIndexBlock)
        ourFree2(mIndexBlock);
    mEntries = nullptr;
    mNames = nullptr;
    mIndexBlock = nullptr;
    mIndex = nullptr;
    mIndexTags = nullptr;
    mIndexMask = 0;
    mEntryCount = 0;
}

void CPodFile::dismount()
{
    freeDirectory();
    mVersion = 0;
    mPath[0] = 0;
    mTime = 0;
    mComment[0] = mText1[0] = mText2[0] = mNextName[0] = 0;
    mPriority = kPodUnmountedPriority;
    mHeader96 = kPodUnmountedPriority;
    mHeader92 = 0;
    mPhysical.entryNum = -1;
    mTrailingStart = mTrailingEnd = 0;
    mTrailingCount = 0;
}

bool CPodFile::mount(const char* name, char* errorText)
{
    bool hashed = mHashed;
    dismount();
    mHashed = hashed;

    SFileInfo info;
    info.setName(nullptr, name);
    if (!getLocalFileInfo(&info))
        return fail(errorText, kFileNotFound);
    copyPath(mPath, info.physicalPath);
    mTime = info.time;
    mPhysical = info.physical;

    CInStreamFile file;
    if (!file.open(info, eFileMode_Binary))
        return fail(errorText, kUnableToOpen, info.physicalPath);
    return readArchive(file, info.storedLength, errorText);
}

bool CPodFile::readArchive(CInStream& file, int64_t fileLength, char* errorText)
{
    freeDirectory();
    uint8_t header[kHeaderSizePod5] = {};
    if (file.read(header, 4) != 4)
        return fail(errorText, kIOError);
    file.seek(0, 0);
    if (header[0] != 'P' || header[1] != 'O' || header[2] != 'D' || header[3] < '3' || header[3] > '5')
        return fail(errorText, kCorrupt);
    int version = (header[3] - '0') * 100;
    int headerSize = version == 500 ? kHeaderSizePod5 : kHeaderSize;
    if (file.read(header, headerSize) != headerSize)
        return fail(errorText, kIOError);
    mVersion = version;

    copyText(mComment, header + kHeaderCommentOffset);
    copyText(mText1, header + kHeaderText1Offset);
    copyText(mText2, header + kHeaderText2Offset);
    if (version == 500)
        copyText(mNextName, header + kHeaderNextNameOffset);
    uint32_t entryCount = readLE32(header + kHeaderEntryCountOffset);
    mHeader92 = readLE32(header + kHeaderKept92Offset);
    mHeader96 = readLE32(header + kHeaderKept96Offset);
    mPriority = (int)readLE32(header + kHeaderPriorityOffset);
    uint32_t directoryOffset = readLE32(header + kHeaderDirectoryOffset);
    uint32_t nameTableSize = readLE32(header + kHeaderNameTableSizeOffset);
    uint32_t trailingCount = readLE32(header + kHeaderTrailingCountOffset);

    if (entryCount > kMaxPodEntries)
        return fail(errorText, kCorrupt);
    // The directory and the name table must fit in the file before any
    // memory is taken for them.
    const int entrySize = version == 300 ? kEntrySizePod3 : kEntrySizePod4;
    int64_t directoryEnd = (int64_t)directoryOffset + (int64_t)entryCount * entrySize;
    if (directoryEnd > fileLength)
        return fail(errorText, kCorrupt);
    if (nameTableSize < entryCount || (int64_t)nameTableSize > (int64_t)entryCount * kMaxNameBytesPerEntry ||
        directoryEnd + nameTableSize > fileLength)
        return fail(errorText, kCorrupt);

    mEntryCount = (int)entryCount;
    if (entryCount > 0) {
        mEntries = static_cast<fileEntryStruct*>(ourMalloc2((int)(entryCount * sizeof(fileEntryStruct))));
        if (!mEntries)
            return fail(errorText, kOutOfMemory);
    }
    if (file.seek((int)directoryOffset, 0) != 1)
        return fail(errorText, kIOError);
    for (uint32_t i = 0; i < entryCount; ++i) {
        uint8_t record[kEntrySizePod4];
        if (file.read(record, entrySize) != entrySize)
            return fail(errorText, kIOError);
        fileEntryStruct& entry = mEntries[i];
        entry.name = nullptr;
        entry.hash = readLE32(record + 0); // the name offset until the table is read
        entry.storedSize = readLE32(record + 4);
        entry.dataOffset = readLE32(record + 8);
        if (version == 300) {
            entry.uncompressedSize = entry.storedSize;
            entry.compressionType = 0;
        } else {
            entry.uncompressedSize = readLE32(record + 12);
            entry.compressionType = readLE32(record + 16);
        }
    }

    if (nameTableSize > 0) {
        mNames = static_cast<char*>(ourMalloc2((int)nameTableSize));
        if (!mNames)
            return fail(errorText, kOutOfMemory);
        if (file.read(mNames, (int)nameTableSize) != (int)nameTableSize)
            return fail(errorText, kIOError);
        // Every name must end inside the table.
        if (mNames[nameTableSize - 1] != 0)
            return fail(errorText, kCorrupt);
    }
    mTrailingStart = directoryEnd + nameTableSize;
    mTrailingCount = (int)std::min<uint32_t>(trailingCount, INT32_MAX);
    mTrailingEnd = mTrailingStart + (int64_t)trailingCount * kTrailingRecordSize;
    if (!file.ok())
        return fail(errorText, kIOError);

    for (int i = 0; i < mEntryCount; ++i) {
        uint32_t offset = mEntries[i].hash;
        if (offset >= nameTableSize)
            return fail(errorText, kCorrupt);
        mEntries[i].name = mNames + offset;
        mEntries[i].hash = 0;
    }

    if (mHashed) {
        for (int i = 0; i < mEntryCount; ++i) {
            mEntries[i].hash = computeStringHashIgnoreCase(mEntries[i].name, 0);
            mEntries[i].name = nullptr;
        }
        if (mNames)
            ourFree2(mNames);
        mNames = nullptr;
        std::stable_sort(mEntries, mEntries + mEntryCount, [](const fileEntryStruct& a, const fileEntryStruct& b) {
            return (int32_t)a.hash < (int32_t)b.hash;
        });
    } else {
        std::stable_sort(mEntries, mEntries + mEntryCount, [](const fileEntryStruct& a, const fileEntryStruct& b) {
            return __zel_stricmp(a.name, b.name) < 0;
        });
    }
    buildIndex();
    return true;
}

namespace {

// Spreads a 32-bit key over the index's slots.
inline uint32_t slotOf(uint32_t key, uint32_t mask)
{
    return (uint32_t)(((uint64_t)key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// A slot's tag: the key's low bits (the slot comes from its high bits),
// never 0, which marks an empty slot.
inline uint16_t tagOf(uint32_t key)
{
    uint16_t tag = (uint16_t)key;
    return tag ? tag : 1;
}

constexpr uintptr_t kCacheLine = 64;

} // namespace

uint32_t CPodFile::podNameKey(const char* name)
{
    // FNV-1a over the folded bytes: names equal to __zel_stricmp get one key.
    uint32_t h = 2166136261u;
    if (name)
        for (const unsigned char* p = (const unsigned char*)name; *p; ++p)
            h = (h ^ gCharToLowerTable[*p]) * 16777619u;
    return h;
}

int CPodFile::searchSorted(const char* name, int32_t hash) const
{
    int low = 0;
    int high = mEntryCount - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        const fileEntryStruct& entry = mEntries[middle];
        int order;
        if (mHashed)
            order = hash < (int32_t)entry.hash ? -1 : (hash > (int32_t)entry.hash ? 1 : 0);
        else
            order = __zel_stricmp(name, entry.name);
        if (order == 0)
            return middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

void CPodFile::buildIndex()
{
    static_assert(sizeof(SIndexRecord) == kCacheLine, "an index record is one cache line");
    if (mEntryCount <= 0)
        return;
    // A quarter more slots than entries keeps probe runs over the tags
    // short; records are only read on a tag match.
    uint32_t slots = 16;
    while (slots < (uint32_t)mEntryCount + (uint32_t)mEntryCount / 4)
        slots *= 2;
    int64_t bytes = (int64_t)slots * (int64_t)(sizeof(SIndexRecord) + sizeof(uint16_t)) + (int64_t)kCacheLine;
    if (bytes > INT32_MAX)
        return;
    mIndexBlock = ourMalloc2((int)bytes);
    if (!mIndexBlock)
        return;
    mIndex = reinterpret_cast<SIndexRecord*>(((uintptr_t)mIndexBlock + kCacheLine - 1) & ~(kCacheLine - 1));
    mIndexTags = reinterpret_cast<uint16_t*>(mIndex + slots);
    mIndexMask = slots - 1;
    std::memset(mIndexTags, 0, slots * sizeof(uint16_t));
    auto same = [this](int a, int b) {
        return mHashed ? mEntries[a].hash == mEntries[b].hash : __zel_stricmp(mEntries[a].name, mEntries[b].name) == 0;
    };
    auto placedAt = [this](uint32_t slot, int target) {
        return mIndexTags[slot] != 0 && (mIndex[slot].entry & ~kIndexLongName) == target;
    };
    // A lookup fetches the records of a name's first slot and the next one
    // ahead of the probe, so names are placed in three rounds to put as many
    // as possible there: each at its first slot when that is free, then
    // those left at the next slot when free, then the rest where linear
    // probing finds room. A name never sits beyond an empty slot of its run:
    // a name left out of a round found its slot taken, and slots only fill.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < mEntryCount; ++i) {
            // Equal names sit together after sorting; the first of a run
            // files the one the binary search would find.
            if (i > 0 && same(i - 1, i))
                continue;
            int target = i;
            if (i + 1 < mEntryCount && same(i, i + 1))
                target = searchSorted(mEntries[i].name, (int32_t)mEntries[i].hash);
            const fileEntryStruct& entry = mEntries[target];
            uint32_t key = mHashed ? entry.hash : podNameKey(entry.name);
            const uint32_t home = slotOf(key, mIndexMask);
            const uint32_t next = (home + 1) & mIndexMask;
            uint32_t slot = home;
            if (round == 0) {
                if (mIndexTags[home] != 0)
                    continue;
            } else if (placedAt(home, target)) {
                continue;
            } else if (round == 1) {
                if (mIndexTags[next] != 0)
                    continue;
                slot = next;
            } else {
                if (placedAt(next, target))
                    continue;
                while (mIndexTags[slot] != 0)
                    slot = (slot + 1) & mIndexMask;
            }
            fileRecord(slot, key, target);
        }
    }
}

void CPodFile::fileRecord(uint32_t slot, uint32_t key, int target)
{
    const fileEntryStruct& entry = mEntries[target];
    mIndexTags[slot] = tagOf(key);
    SIndexRecord& record = mIndex[slot];
    std::memset(&record, 0, sizeof record);
    record.key = key;
    record.entry = target;
    record.storedSize = entry.storedSize;
    record.dataOffset = entry.dataOffset;
    record.uncompressedSize = entry.uncompressedSize;
    record.compressionType = entry.compressionType;
    if (!mHashed) {
        size_t length = std::strlen(entry.name);
        if (length < (size_t)kIndexNameBytes)
            std::memcpy(record.name, entry.name, length + 1);
        else
            record.entry |= kIndexLongName;
    }
}

void CPodFile::prefetchSlot(uint32_t nameKey) const
{
    if (!mIndex || mHashed)
        return;
    // The tag and the records of the name's first two slots together: a
    // hit usually sits there (see buildIndex), and its record then arrives
    // with the tag rather than after it. In an archive without the name the
    // record lines are fetched for nothing, which costs less than the wait
    // they save.
    const uint32_t slot = slotOf(nameKey, mIndexMask);
    __builtin_prefetch(&mIndexTags[slot]);
    __builtin_prefetch(&mIndex[slot]);
    __builtin_prefetch(&mIndex[(slot + 1) & mIndexMask]);
}

const CPodFile::SIndexRecord* CPodFile::findRecord(const char* name, uint32_t key) const
{
    uint16_t tag = tagOf(key);
    for (uint32_t slot = slotOf(key, mIndexMask);; slot = (slot + 1) & mIndexMask) {
        uint16_t here = mIndexTags[slot];
        if (here == 0)
            return nullptr;
        if (here != tag)
            continue;
        const SIndexRecord& record = mIndex[slot];
        if (record.key != key)
            continue;
        if (mHashed)
            return &record;
        const char* stored = (record.entry & kIndexLongName) ? mEntries[record.entry & ~kIndexLongName].name
                                                             : record.name;
        if (__zel_stricmp(name, stored) == 0)
            return &record;
    }
}

int CPodFile::find(const char* name, uint32_t nameKey) const
{
    if (!name || mEntryCount == 0)
        return -1;
    int32_t hash = mHashed ? (int32_t)computeStringHashIgnoreCase(name, 0) : 0;
    if (!mIndex)
        return searchSorted(name, hash);
    const SIndexRecord* record = findRecord(name, mHashed ? (uint32_t)hash : nameKey);
    return record ? (record->entry & ~kIndexLongName) : -1;
}

bool CPodFile::findEntry(const char* name, uint32_t nameKey, fileEntryStruct& entry) const
{
    if (!name || mEntryCount == 0)
        return false;
    if (!mIndex) {
        int index = find(name, nameKey);
        if (index < 0)
            return false;
        entry = mEntries[index];
        entry.name = nullptr;
        entry.hash = 0;
        return true;
    }
    uint32_t key = mHashed ? computeStringHashIgnoreCase(name, 0) : nameKey;
    const SIndexRecord* record = findRecord(name, key);
    if (!record)
        return false;
    entry.name = nullptr;
    entry.hash = 0;
    entry.storedSize = record->storedSize;
    entry.dataOffset = record->dataOffset;
    entry.uncompressedSize = record->uncompressedSize;
    entry.compressionType = record->compressionType;
    return true;
}

int CPodFile::getMemoryUsage() const
{
    int64_t size = (int64_t)sizeof(CPodFile) + (int64_t)mEntryCount * kReportBytesPerEntry;
    if (!mHashed) {
        for (int i = 0; i < mEntryCount; ++i)
            size += (int64_t)std::strlen(mEntries[i].name) + 1;
    }
    return (int)std::min<int64_t>(size, INT32_MAX);
}
