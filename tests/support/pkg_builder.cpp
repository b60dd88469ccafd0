// Package builder and chunk lister.
#include "tests/support/pkg_builder.h"

#include "engine/file/qmstream_memory.h"
#include "tests/support/host_stream.h"
#include "tests/support/pod_builder.h"

#include <cassert>
#include <climits>

namespace {

// Division instead of a bit mask, so any non-zero alignment works. A multiple stays as it is: with
// 32, 96 gives 96, while 101 gives 132 / 32 * 32 = 128.
uint64_t alignUp(uint64_t n, uint64_t alignment)
{
    return (n + alignment - 1) / alignment * alignment;
}

// Shifts the bytes together, so the result does not depend on the host's byte order; at + 3 must
// lie inside the array.
uint32_t readLE32At(const uint8_t* bytes, size_t at)
{
    return (uint32_t)bytes[at] | ((uint32_t)bytes[at + 1] << 8) | ((uint32_t)bytes[at + 2] << 16) |
           ((uint32_t)bytes[at + 3] << 24);
}

HostString tagString(uint32_t tag)
{
    HostString text(4, 0);
    // The inverse of tagNumber, top byte first: 0x4E6F4D6F gives "NoMo". The text is four
    // characters long even when some are zero.
    for (int i = 0; i < 4; ++i)
        text[i] = (char)(tag >> (24 - 8 * i));
    return text;
}

} // namespace

uint32_t CPkgBuilder::tagNumber(SBytesIn tag)
{
    uint32_t value = 0;
    // A short tag is filled with zero bytes at the low end and characters past the fourth are
    // ignored: "AB" gives 0x41420000.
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
    // Stopping at 83 characters leaves the last byte of the zero-filled name field untouched, so
    // the name stays terminated.
    for (size_t i = 0; i < name.size && i < (size_t)kNameSize - 1; ++i)
        bytes[12 + i] = name.data[i];
    return bytes;
}

bool CPkgBuilder::addChunk(SBytesIn tag, SBytesIn name, SBytesIn data)
{
    // Checked here as well as in the moving overload, so that a refused chunk costs no copy of its
    // data.
    if (tag.size != 4 || name.size > (size_t)kNameSize - 1)
        return false;
    return addChunk(tag, name, data.copy());
}

bool CPkgBuilder::addFileChunk(SBytesIn tag, SBytesIn name, const char* path, uint64_t size)
{
    if (tag.size != 4 || name.size > (size_t)kNameSize - 1)
        return false;
    SPkgBuildChunk chunk{tag.text(), name.text(), HostBytes()};
    // A non-empty path is what makes dataSize and emit take the chunk from the host file; its data
    // member stays empty. The file is not opened here.
    chunk.sourcePath = path;
    chunk.sourceSize = size;
    mChunks.push_back(std::move(chunk));
    return true;
}

bool CPkgBuilder::addChunk(SBytesIn tag, SBytesIn name, HostBytes&& data)
{
    if (tag.size != 4 || name.size > (size_t)kNameSize - 1)
        return false;
    mChunks.push_back(SPkgBuildChunk{tag.text(), name.text(), std::move(data)});
    return true;
}

namespace {

// build's target: the package's bytes in memory.
struct SPkgMemoryOut {
    HostBytes& bytes;
    void write(const void* data, size_t size) { hostAppend(bytes, data, size); }
    // emit names both calls in one body, so this target needs a copyFrom to compile.
    void copyFrom(const char*, uint64_t) { assert(!"chunks of host files are written by writeTo"); }
};

} // namespace

// One walk serves both targets, which keeps build and writeTo byte for byte alike. The sums in
// size() must follow any change of layout made here.
template <class Out>
void CPkgBuilder::emit(Out& out, bool withEnd) const
{
    // The gap after a chunk is at most 31 bytes, so one alignment's worth of zeros is enough.
    static const uint8_t kPadding[kAlignment] = {};
    for (const SPkgBuildChunk& chunk : mChunks) {
        const uint64_t size = chunk.dataSize();
        const HostBytes head = header(kMagic, tagNumber(chunk.tag), (uint32_t)size, chunk.name);
        out.write(head.data(), head.size());
        if (chunk.sourcePath.empty())
            out.write(chunk.data.data(), chunk.data.size());
        else
            out.copyFrom(chunk.sourcePath.c_str(), size);
        // Counted from the chunk's own start, which is itself a multiple of 32. Five bytes of data
        // give 96 + 5 = 101, so 27 zeros follow; empty data needs none.
        out.write(kPadding, alignUp(kHeaderSize + size, kAlignment) - (kHeaderSize + size));
    }
    if (withEnd) {
        // The bare header is 96 bytes, already a multiple of 32, so no padding follows it.
        const HostBytes end = header(kMagic, tagNumber("NoMo"), 0, "");
        out.write(end.data(), end.size());
    }
}

uint64_t CPkgBuilder::size(bool withEnd) const
{
    // One chunk of five bytes plus the end chunk comes to 128 + 96 = 224.
    uint64_t total = withEnd ? kHeaderSize : 0;
    for (const SPkgBuildChunk& chunk : mChunks)
        total += alignUp(kHeaderSize + chunk.dataSize(), kAlignment);
    return total;
}

HostBytes CPkgBuilder::build(bool withEnd) const
{
    HostBytes bytes;
    bytes.reserve((size_t)size(withEnd));
    SPkgMemoryOut out{bytes};
    emit(out, withEnd);
    return bytes;
}

bool CPkgBuilder::writeTo(const char* path, HostString& error) const
{
    CHostFileOut out;
    if (!out.open(path, error))
        return false;
    // emit returns nothing, so success is known only from finish.
    emit(out, true);
    return out.finish(error);
}

bool readPackageChunks(CInStream& in, HostVector<SPkgListedChunk>& out, HostString& error)
{
    out.clear();
    error.clear();
    const int length = in.getLength();
    // A negative length counts as an empty package and ends in the missing end chunk error below.
    const size_t size = length > 0 ? (size_t)length : 0;
    size_t at = 0;
    for (;;) {
        // The first test keeps the unsigned subtraction from wrapping; the second asks whether a
        // whole header still fits at this offset.
        if (size < (size_t)CPkgBuilder::kHeaderSize || at > size - CPkgBuilder::kHeaderSize) {
            // The offset can pass the size when the last chunk's padding is absent: 101 bytes
            // holding one five-byte chunk put the next header at 128. An offset below the size
            // means a few stray bytes are left.
            error = at >= size ? HostString("package ends without the end chunk \"NoMo\"")
                               : "chunk header cut short at offset " + hostNumber((long long)at);
            return false;
        }
        uint8_t bytes[CPkgBuilder::kHeaderSize];
        if (in.seek((int)at, 0) != 1 || in.read(bytes, CPkgBuilder::kHeaderSize) != CPkgBuilder::kHeaderSize) {
            error = "cannot read the chunk header at offset " + hostNumber((long long)at);
            return false;
        }
        SPkgListedChunk chunk;
        chunk.offset = (uint32_t)at;
        if (readLE32At(bytes, 0) != CPkgBuilder::kMagic) {
            error = "bad chunk magic at offset " + hostNumber((long long)at);
            return false;
        }
        chunk.tag = tagString(readLE32At(bytes, 4));
        chunk.size = readLE32At(bytes, 8);
        for (size_t i = 0; i < (size_t)CPkgBuilder::kNameSize - 1 && bytes[12 + i]; ++i)
            chunk.name.push_back((char)bytes[12 + i]);
        // Listed before its size is checked, so a chunk with data cut short is still in the list,
        // and so is the end chunk.
        out.push_back(chunk);
        // The walk stops here whatever size the end chunk gives, and bytes after it are not looked
        // at.
        if (chunk.tag == "NoMo")
            return true;
        // The header check above guarantees at + 96 <= size, so the subtraction cannot wrap.
        if ((size_t)chunk.size > size - at - CPkgBuilder::kHeaderSize) {
            error = "chunk '" + chunk.tag + "' at offset " + hostNumber((long long)at) + " has data cut short";
            return false;
        }
        // Each step moves on by at least a header, so the loop ends even when chunks are empty.
        at = (size_t)alignUp(at + CPkgBuilder::kHeaderSize + (size_t)chunk.size, CPkgBuilder::kAlignment);
    }
}

bool readPackageChunks(SBytesIn bytes, HostVector<SPkgListedChunk>& out, HostString& error)
{
    // A memory stream over no memory is not open: give an empty input a place.
    static const uint8_t kNothing = 0;
    // The memory stream takes its length as an int.
    if (bytes.size > (size_t)INT_MAX) {
        out.clear();
        error = "package too large";
        return false;
    }
    CInStreamMemory in(bytes.size ? bytes.data : &kNothing, (int)bytes.size);
    return readPackageChunks(in, out, error);
}
