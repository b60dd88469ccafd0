// Archive builder.
#include "tests/support/pod_builder.h"

#include "engine/core/codec/codec.h"
#include "engine/file/qmstream_memory.h"

namespace {

constexpr int kTextField = 80;
constexpr int kTrailingRecord = 264;

void putText(std::vector<uint8_t>& bytes, size_t at, const std::string& text)
{
    for (size_t i = 0; i < text.size() && i < (size_t)kTextField - 1; ++i)
        bytes[at + i] = (uint8_t)text[i];
}

void appendLE32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back((uint8_t)(value >> (8 * i)));
}

} // namespace

void putLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = (uint8_t)(value >> (8 * i));
}

bool compressWithEngineCodec(int type, const std::vector<uint8_t>& plain, std::vector<uint8_t>& packed)
{
    if (type < 0 || type >= eCompressionType_Count)
        return false;
    CCodec* codec = getCompressor((ECompressionType)type, true);
    if (!codec)
        return false;
    CInStreamMemory in(plain.data(), (int)plain.size());
    COutStreamMemory out;
    codec->start();
    bool ok = codec->convertData(in, out) == 1 && codec->end(out) == 1;
    releaseCodec(codec);
    if (!ok)
        return false;
    packed.assign(out.getBuffer(), out.getBuffer() + out.getLength());
    return true;
}

void CPodBuilder::addEntry(const std::string& name, const std::vector<uint8_t>& bytes)
{
    SPodBuildEntry entry;
    entry.name = name;
    entry.stored = bytes;
    entry.uncompressedSize = (uint32_t)bytes.size();
    entry.compressionType = 0;
    mEntries.push_back(entry);
}

void CPodBuilder::addEntry(const std::string& name, const std::string& bytes)
{
    addEntry(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool CPodBuilder::addCompressedEntry(const std::string& name, const std::vector<uint8_t>& bytes, int type)
{
    SPodBuildEntry entry;
    entry.name = name;
    if (!compressWithEngineCodec(type, bytes, entry.stored))
        return false;
    entry.uncompressedSize = (uint32_t)bytes.size();
    entry.compressionType = (uint32_t)type;
    mEntries.push_back(entry);
    return true;
}

std::vector<uint8_t> CPodBuilder::build() const
{
    const int version = header.version;
    std::vector<uint8_t> bytes(version == 5 ? kHeaderSizeV5 : kHeaderSize, 0);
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

    std::vector<uint32_t> dataOffsets;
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
