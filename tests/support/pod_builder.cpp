// Archive builder.
#include "tests/support/pod_builder.h"

#include "engine/core/codec/codec.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_stream.h"

#include <cassert>

#include <climits>

namespace {

constexpr int kTextField = 80;
constexpr int kTrailingRecord = 264;

// Codec output is collected in pieces of this size.
constexpr int kCodecPiece = 64 * 1024;

// Copies at most 79 characters and writes no terminator: the field must already be zeroed.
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

// Runs the codec in two phases, convertData until the input is used up, then end until the codec
// is flushed. A result of 2 means another pass and 1 means the phase is done; anything else stops
// the loop as a failure.
bool compressWithEngineCodec(int type, CInStream& plain, CodecPieceSink sink, void* user)
{
    if (type < 0 || type >= eCompressionType_Count)
        return false;
    CCodec* codec = getCompressor((ECompressionType)type, true);
    if (!codec)
        return false;
    HostBytes piece(kCodecPiece);
    codec->start();
    bool ended = false;
    int result;
    do {
        // Each pass writes over the same piece from its start, so the sink must use or copy the
        // bytes before it returns.
        COutStreamMemory out(piece.data(), kCodecPiece);
        result = ended ? codec->end(out) : codec->convertData(plain, out);
        sink(user, piece.data(), (size_t)out.tell());
        // The end of the input is not the end of the output. Turning the result into 2 forces at
        // least one pass through end.
        if (result == 1 && !ended) {
            ended = true;
            result = 2;
        }
    } while (result == 2);
    // Reached after a failed pass too, so the codec is given back either way. Pieces already
    // passed to the sink are not withdrawn.
    releaseCodec(codec);
    return result == 1;
}

bool compressWithEngineCodec(int type, SBytesIn plain, HostBytes& packed)
{
    packed.clear();
    if (plain.size > (size_t)INT_MAX)
        return false;
    // A memory stream over no memory is not open: give an empty input a place.
    static const uint8_t kNothing = 0;
    CInStreamMemory in(plain.size ? plain.data : &kNothing, (int)plain.size);
    // The lambda captures nothing, so that it converts to the plain sink pointer; the target
    // vector travels through user.
    return compressWithEngineCodec(
        type, in, [](void* user, const uint8_t* data, size_t size) { hostAppend(*(HostBytes*)user, data, size); },
        &packed);
}

void CPodBuilder::addEntry(SBytesIn name, SBytesIn bytes)
{
    addEntry(name, bytes.copy());
}

void CPodBuilder::addFileEntry(SBytesIn name, const char* path, uint64_t size)
{
    SPodBuildEntry entry;
    entry.name = name.text();
    entry.uncompressedSize = (uint32_t)size;
    entry.sourcePath = path;
    entry.sourceSize = size;
    mEntries.push_back(std::move(entry));
}

void CPodBuilder::addEntry(SBytesIn name, HostBytes&& bytes)
{
    SPodBuildEntry entry;
    entry.name = name.text();
    // Must be read before the next line moves the bytes away.
    entry.uncompressedSize = (uint32_t)bytes.size();
    entry.stored = std::move(bytes);
    entry.compressionType = 0;
    mEntries.push_back(std::move(entry));
}

bool CPodBuilder::addCompressedEntry(SBytesIn name, SBytesIn bytes, int type)
{
    SPodBuildEntry entry;
    entry.name = name.text();
    // The entry joins the list only after the codec succeeds, so a failure leaves the archive as
    // it was.
    if (!compressWithEngineCodec(type, bytes, entry.stored))
        return false;
    entry.uncompressedSize = (uint32_t)bytes.size;
    entry.compressionType = (uint32_t)type;
    mEntries.push_back(std::move(entry));
    return true;
}

uint64_t CPodBuilder::size() const
{
    uint64_t total = (uint64_t)headSize() + (uint64_t)header.trailingCount * kTrailingRecord;
    // The one extra byte is the zero that ends the name in the name table.
    for (const SPodBuildEntry& entry : mEntries)
        total += entry.storedSize() + directoryRecordSize(header.version) + entry.name.size() + 1;
    return total;
}

HostBytes CPodBuilder::headBytes() const
{
    const int version = header.version;
    // Zero-filled, which ends the text fields and leaves fields not set below at zero.
    HostBytes bytes(headSize(), 0);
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
    // The directory follows the data of all entries, packed without gaps: stored sizes of 10 and
    // 20 put it at headSize() + 30.
    uint64_t directoryAt = headSize();
    uint32_t nameTableSize = 0;
    for (const SPodBuildEntry& entry : mEntries) {
        directoryAt += entry.storedSize();
        nameTableSize += (uint32_t)entry.name.size() + 1;
    }
    putLE32(bytes, kDirectoryAt, (uint32_t)directoryAt);
    putLE32(bytes, kNameTableSizeAt, nameTableSize);
    putLE32(bytes, kTrailingCountAt, header.trailingCount);
    return bytes;
}

// Builds what follows the data: directory records, names, then zeroed trailing records. The
// offsets are running sums, so they hold only while the data and the names are written in the
// order of mEntries.
HostBytes CPodBuilder::tailBytes() const
{
    HostBytes bytes;
    uint32_t nameOffset = 0;
    uint64_t dataOffset = headSize();
    for (const SPodBuildEntry& entry : mEntries) {
        appendLE32(bytes, nameOffset);
        appendLE32(bytes, (uint32_t)entry.storedSize());
        appendLE32(bytes, (uint32_t)dataOffset);
        // Version 3 records lack these two fields: 12 + 8 = 20 bytes against 28 for the others.
        // size() relies on directoryRecordSize giving the same lengths.
        if (header.version != 3) {
            appendLE32(bytes, entry.uncompressedSize);
            appendLE32(bytes, entry.compressionType);
        }
        bytes.insert(bytes.end(), 8, 0);
        // Offsets count from the start of the name table: after a five-character name at 0, the
        // next one is at 6.
        nameOffset += (uint32_t)entry.name.size() + 1;
        dataOffset += entry.storedSize();
    }
    for (const SPodBuildEntry& entry : mEntries) {
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), (size_t)header.trailingCount * kTrailingRecord, 0);
    return bytes;
}

HostBytes CPodBuilder::build() const
{
    HostBytes bytes = headBytes();
    bytes.reserve((size_t)size());
    // No padding between entries, since headBytes and tailBytes add up the bare stored sizes.
    for (const SPodBuildEntry& entry : mEntries) {
        assert(entry.sourcePath.empty() && "entries of host files are written by writeTo");
        hostAppend(bytes, entry.stored.data(), entry.stored.size());
    }
    const HostBytes tail = tailBytes();
    hostAppend(bytes, tail.data(), tail.size());
    return bytes;
}

bool CPodBuilder::writeTo(const char* path, HostString& error) const
{
    CHostFileOut out;
    if (!out.open(path, error))
        return false;
    // The head can go out first because its offsets come from the recorded sizes, without reading
    // host files. Each copy must therefore supply exactly sourceSize bytes, or later offsets would
    // be wrong.
    const HostBytes head = headBytes();
    out.write(head.data(), head.size());
    for (const SPodBuildEntry& entry : mEntries) {
        if (entry.sourcePath.empty())
            out.write(entry.stored.data(), entry.stored.size());
        else
            out.copyFrom(entry.sourcePath.c_str(), entry.sourceSize);
    }
    const HostBytes tail = tailBytes();
    out.write(tail.data(), tail.size());
    return out.finish(error);
}
