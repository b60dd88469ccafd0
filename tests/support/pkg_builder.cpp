// Package builder and chunk lister.
#include "tests/support/pkg_builder.h"

#include "tests/support/pod_builder.h"

namespace {

size_t alignUp(size_t n, size_t alignment)
{
    return (n + alignment - 1) / alignment * alignment;
}

uint32_t readLE32At(const uint8_t* bytes, size_t at)
{
    return (uint32_t)bytes[at] | ((uint32_t)bytes[at + 1] << 8) | ((uint32_t)bytes[at + 2] << 16) |
           ((uint32_t)bytes[at + 3] << 24);
}

HostString tagString(uint32_t tag)
{
    HostString text(4, 0);
    for (int i = 0; i < 4; ++i)
        text[i] = (char)(tag >> (24 - 8 * i));
    return text;
}

} // namespace

uint32_t CPkgBuilder::tagNumber(SBytesIn tag)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (uint8_t)(i < tag.size ? tag.data[i] : 0);
    return value;
}

HostBytes CPkgBuilder::header(uint32_t magic, uint32_t tag, uint32_t size, SBytesIn name)
{
    HostBytes bytes(kHeaderSize, 0);
    putLE32(bytes, 0, magic);
    putLE32(bytes, 4, tag);
    putLE32(bytes, 8, size);
    for (size_t i = 0; i < name.size && i < (size_t)kNameSize - 1; ++i)
        bytes[12 + i] = name.data[i];
    return bytes;
}

bool CPkgBuilder::addChunk(SBytesIn tag, SBytesIn name, SBytesIn data)
{
    if (tag.size != 4 || name.size > (size_t)kNameSize - 1)
        return false;
    return addChunk(tag, name, data.copy());
}

bool CPkgBuilder::addChunk(SBytesIn tag, SBytesIn name, HostBytes&& data)
{
    if (tag.size != 4 || name.size > (size_t)kNameSize - 1)
        return false;
    mChunks.push_back(SPkgBuildChunk{tag.text(), name.text(), std::move(data)});
    return true;
}

HostBytes CPkgBuilder::build(bool withEnd) const
{
    size_t total = kHeaderSize;
    for (const SPkgBuildChunk& chunk : mChunks)
        total += alignUp(kHeaderSize + chunk.data.size(), kAlignment);
    HostBytes bytes;
    bytes.reserve(total);
    for (const SPkgBuildChunk& chunk : mChunks) {
        HostBytes head = header(kMagic, tagNumber(chunk.tag), (uint32_t)chunk.data.size(), chunk.name);
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
        bytes.resize(alignUp(bytes.size(), kAlignment), 0);
    }
    if (withEnd) {
        HostBytes end = header(kMagic, tagNumber("NoMo"), 0, "");
        bytes.insert(bytes.end(), end.begin(), end.end());
    }
    return bytes;
}

bool readPackageChunks(SBytesIn in, HostVector<SPkgListedChunk>& out, HostString& error)
{
    out.clear();
    error.clear();
    const uint8_t* bytes = in.data;
    const size_t size = in.size;
    size_t at = 0;
    for (;;) {
        if (size < (size_t)CPkgBuilder::kHeaderSize || at > size - CPkgBuilder::kHeaderSize) {
            error = at >= size ? HostString("package ends without the end chunk \"NoMo\"")
                               : "chunk header cut short at offset " + hostNumber((long long)at);
            return false;
        }
        SPkgListedChunk chunk;
        chunk.offset = (uint32_t)at;
        if (readLE32At(bytes, at) != CPkgBuilder::kMagic) {
            error = "bad chunk magic at offset " + hostNumber((long long)at);
            return false;
        }
        chunk.tag = tagString(readLE32At(bytes, at + 4));
        chunk.size = readLE32At(bytes, at + 8);
        for (size_t i = 0; i < (size_t)CPkgBuilder::kNameSize - 1 && bytes[at + 12 + i]; ++i)
            chunk.name.push_back((char)bytes[at + 12 + i]);
        out.push_back(chunk);
        if (chunk.tag == "NoMo")
            return true;
        if ((size_t)chunk.size > size - at - CPkgBuilder::kHeaderSize) {
            error = "chunk '" + chunk.tag + "' at offset " + hostNumber((long long)at) + " has data cut short";
            return false;
        }
        at = alignUp(at + CPkgBuilder::kHeaderSize + (size_t)chunk.size, CPkgBuilder::kAlignment);
    }
}
