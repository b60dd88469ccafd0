// Archive builder.
#include "tests/support/pod_builder.h"

#include "engine/core/codec/codec.h"
#include "engine/file/qmstream_memory.h"

#include <climits>

namespace {

constexpr int kTextField = 80;
constexpr int kTrailingRecord = 264;

// Codec output is collected in pieces of this size.
constexpr int kCodecPiece = 64 * 1024;

void putText(HostBytes& bytes, size_t at, const HostString& text)
{
    for (size_t i = 0; i < text.size() && i < (size_t)kTextField - 1; ++i)
        bytes[at + i] = (uint8_t)text[i];
}

void appendLE32(HostBytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back((uint8_t)(value >> (8 * i)));
}

} // namespace

bool compressWithEngineCodec(int type, SBytesIn plain, HostBytes& packed)
{
    packed.clear();
    if (type < 0 || type >= eCompressionType_Count || plain.size > (size_t)INT_MAX)
        return false;
    CCodec* codec = getCompressor((ECompressionType)type, true);
    if (!codec)
        return false;
    // A memory stream over no memory is not open: give an empty input a place.
    static const uint8_t kNothing = 0;
    CInStreamMemory in(plain.size ? plain.data : &kNothing, (int)plain.size);
    HostBytes piece(kCodecPiece);
    codec->start();
    bool ended = false;
    int result;
    do {
        COutStreamMemory out(piece.data(), kCodecPiece);
        result = ended ? codec->end(out) : codec->convertData(in, out);
        packed.insert(packed.end(), piece.data(), piece.data() + out.tell());
        if (result == 1 && !ended) {
            ended = true;
            result = 2;
        }
    } while (result == 2);
    releaseCodec(codec);
    return result == 1;
}

void CPodBuilder::addEntry(SBytesIn name, SBytesIn bytes)
{
    addEntry(name, bytes.copy());
}

void CPodBuilder::addEntry(SBytesIn name, HostBytes&& bytes)
{
    SPodBuildEntry entry;
    entry.name = name.text();
    entry.uncompressedSize = (uint32_t)bytes.size();
    entry.stored = std::move(bytes);
    entry.compressionType = 0;
    mEntries.push_back(std::move(entry));
}

bool CPodBuilder::addCompressedEntry(SBytesIn name, SBytesIn bytes, int type)
{
    SPodBuildEntry entry;
    entry.name = name.text();
    if (!compressWithEngineCodec(type, bytes, entry.stored))
        return false;
    entry.uncompressedSize = (uint32_t)bytes.size;
    entry.compressionType = (uint32_t)type;
    mEntries.push_back(std::move(entry));
    return true;
}

HostBytes CPodBuilder::build() const
{
    const int version = header.version;
    size_t total = version == 5 ? kHeaderSizeV5 : kHeaderSize;
    for (const SPodBuildEntry& entry : mEntries)
        total += entry.stored.size() + directoryRecordSize(version) + entry.name.size() + 1;
    HostBytes bytes(version == 5 ? kHeaderSizeV5 : kHeaderSize, 0);
    bytes.reserve(total + (size_t)header.trailingCount * kTrailingRecord);
    bytes[0] = 'P';
    bytes[1] = 'O';
    bytes[2] = 'D';
    bytes[3] = (uint8_t)('0' + version);
    putText(bytes, 8, header.comment);
    putLE32(bytes, kEntryCountAt, (uint32_t)mEntries.size());
    putLE32(bytes, 92, header.kept92);
    putLE32(bytes, 96, header.kept96);
    putLE32(bytes, kPriorityAt, header.priority);
    putText(bytes, 104, header.text1);
    putText(bytes, 184, header.text2);
    if (version == 5)
        putText(bytes, kNextArchiveAt, header.nextArchive);

    HostVector<uint32_t> dataOffsets;
    for (const SPodBuildEntry& entry : mEntries) {
        dataOffsets.push_back((uint32_t)bytes.size());
        bytes.insert(bytes.end(), entry.stored.begin(), entry.stored.end());
    }

    putLE32(bytes, kDirectoryAt, (uint32_t)bytes.size());
    uint32_t nameOffset = 0;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const SPodBuildEntry& entry = mEntries[i];
        appendLE32(bytes, nameOffset);
        appendLE32(bytes, (uint32_t)entry.stored.size());
        appendLE32(bytes, dataOffsets[i]);
        if (version != 3) {
            appendLE32(bytes, entry.uncompressedSize);
            appendLE32(bytes, entry.compressionType);
        }
        bytes.insert(bytes.end(), 8, 0);
        nameOffset += (uint32_t)entry.name.size() + 1;
    }
    putLE32(bytes, kNameTableSizeAt, nameOffset);
    for (const SPodBuildEntry& entry : mEntries) {
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        bytes.push_back(0);
    }
    putLE32(bytes, kTrailingCountAt, header.trailingCount);
    bytes.insert(bytes.end(), (size_t)header.trailingCount * kTrailingRecord, 0);
    return bytes;
}
