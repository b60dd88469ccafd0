// Package builder and chunk lister.
#include "tests/support/pkg_builder.h"

#include "tests/support/pod_builder.h"

namespace {

size_t alignUp(size_t n, size_t alignment)
{
    return (n + alignment - 1) / alignment * alignment;
}

uint32_t readLE32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return (uint32_t)bytes[at] | ((uint32_t)bytes[at + 1] << 8) | ((uint32_t)bytes[at + 2] << 16) |
           ((uint32_t)bytes[at + 3] << 24);
}

std::string tagString(uint32_t tag)
{
    std::string text(4, 0);
    for (int i = 0; i < 4; ++i)
        text[i] = (char)(tag >> (24 - 8 * i));
    return text;
}

} // namespace

uint32_t CPkgBuilder::tagNumber(const std::string& tag)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (uint8_t)(i < tag.size() ? tag[i] : 0);
    return value;
}

std::vector<uint8_t> CPkgBuilder::header(uint32_t magic, uint32_t tag, uint32_t size, const std::string& name)
{
    std::vector<uint8_t> bytes(kHeaderSize, 0);
    putLE32(bytes, 0, magic);
    putLE32(bytes, 4, tag);
    putLE32(bytes, 8, size);
    for (size_t i = 0; i < name.size() && i < (size_t)kNameSize - 1; ++i)
        bytes[12 + i] = (uint8_t)name[i];
    return bytes;
}

bool CPkgBuilder::addChunk(const std::string& tag, const std::string& name, const std::vector<uint8_t>& data)
{
    if (tag.size() != 4 || name.size() > (size_t)kNameSize - 1)
        return false;
    mChunks.push_back(SPkgBuildChunk{tag, name, data});
    return true;
}

bool CPkgBuilder::addChunk(const std::string& tag, const std::string& name, const std::string& data)
{
    return addChunk(tag, name, std::vector<uint8_t>(data.begin(), data.end()));
}

std::vector<uint8_t> CPkgBuilder::build(bool withEnd) const
{
    std::vector<uint8_t> bytes;
    for (const SPkgBuildChunk& chunk : mChunks) {
        std::vector<uint8_t> head = header(kMagic, tagNumber(chunk.tag), (uint32_t)chunk.data.size(), chunk.name);
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
        bytes.resize(alignUp(bytes.size(), kAlignment), 0);
    }
    if (withEnd) {
        std::vector<uint8_t> end = header(kMagic, tagNumber("NoMo"), 0, "");
        bytes.insert(bytes.end(), end.begin(), end.end());
    }
    return bytes;
}

bool readPackageChunks(const std::vector<uint8_t>& bytes, std::vector<SPkgListedChunk>& out, std::string& error)
{
    out.clear();
    error.clear();
    size_t at = 0;
    for (;;) {
        if (bytes.size() < (size_t)CPkgBuilder::kHeaderSize || at > bytes.size() - CPkgBuilder::kHeaderSize) {
            error = at >= bytes.size() ? "package ends without the end chunk \"NoMo\""
                                       : "chunk header cut short at offset " + std::to_string(at);
            return false;
        }
        SPkgListedChunk chunk;
        chunk.offset = (uint32_t)at;
        if (readLE32At(bytes, at) != CPkgBuilder::kMagic) {
            error = "bad chunk magic at offset " + std::to_string(at);
            return false;
        }
        chunk.tag = tagString(readLE32At(bytes, at + 4));
        chunk.size = readLE32At(bytes, at + 8);
        for (size_t i = 0; i < (size_t)CPkgBuilder::kNameSize - 1 && bytes[at + 12 + i]; ++i)
            chunk.name.push_back((char)bytes[at + 12 + i]);
        out.push_back(chunk);
        if (chunk.tag == "NoMo")
            return true;
        if ((size_t)chunk.size > bytes.size() - at - CPkgBuilder::kHeaderSize) {
            error = "chunk '" + chunk.tag + "' at offset " + std::to_string(at) + " has data cut short";
            return false;
        }
        at = alignUp(at + CPkgBuilder::kHeaderSize + (size_t)chunk.size, CPkgBuilder::kAlignment);
    }
}
