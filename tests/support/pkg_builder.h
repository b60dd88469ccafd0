// Builds packages (files of tagged 32-byte-aligned chunks) in memory or
// straight into a host file, for tests and for the pkgtool program, and
// reads their chunk list back.
//
// Layout written, little-endian: per chunk a 96-byte header (u32 magic
// 0x596F6461, u32 tag with the tag's first character in the most
// significant byte, u32 data size, 84-byte zero-terminated name), the data,
// and zero padding to the next multiple of 32; then the end chunk "NoMo"
// (size 0, empty name). The builder keeps its own copy of the layout so that
// it cannot share a misreading with the engine's loader; it is checked
// against hand-written bytes.
#pragma once

#include "tests/support/byte_view.h"

#include <cstdint>

class CInStream;

struct SPkgBuildChunk {
    HostString tag;             // exactly four characters
    HostString name;            // at most 83 characters are kept
    HostBytes data;
    // A chunk of a host file (addFileChunk): the file's first sourceSize
    // bytes are its data, read when the package is written.
    HostString sourcePath;
    uint64_t sourceSize = 0;

    uint64_t dataSize() const { return sourcePath.empty() ? data.size() : sourceSize; }
};

// One chunk as read back by readPackageChunks.
struct SPkgListedChunk {
    uint32_t offset = 0;        // of the chunk's header in the file
    HostString tag;
    HostString name;
    uint32_t size = 0;
};

class CPkgBuilder {
public:
    static constexpr uint32_t kMagic = 0x596F6461;
    static constexpr int kHeaderSize = 96;
    static constexpr int kNameSize = 84;
    static constexpr int kAlignment = 32;

    // False (nothing added) when the tag is not four characters or the name
    // is longer than 83. Moved-in data is taken over without a copy.
    bool addChunk(SBytesIn tag, SBytesIn name, SBytesIn data);
    bool addChunk(SBytesIn tag, SBytesIn name, HostBytes&& data);
    // Adds a chunk whose data is the first size bytes of a host file;
    // writeTo copies them a piece at a time (build does not take such
    // chunks). False as addChunk.
    bool addFileChunk(SBytesIn tag, SBytesIn name, const char* path, uint64_t size);
    const HostVector<SPkgBuildChunk>& chunks() const { return mChunks; }

    // The package; withEnd false leaves out the end chunk.
    HostBytes build(bool withEnd = true) const;
    // The package (with its end chunk) written to a host file, the same
    // bytes as build gives; false with a reason in error.
    bool writeTo(const char* path, HostString& error) const;
    // The package's size in bytes.
    uint64_t size(bool withEnd = true) const;

    // One chunk header with a raw magic, tag number and size.
    static HostBytes header(uint32_t magic, uint32_t tag, uint32_t size, SBytesIn name);
    // The number of a four-character tag.
    static uint32_t tagNumber(SBytesIn tag);

private:
    // Writes the package to out (a write and a copyFrom of host files, as
    // CHostFileOut has them).
    template <class Out>
    void emit(Out& out, bool withEnd) const;

    HostVector<SPkgBuildChunk> mChunks;
};

// Walks a package's chunks up to and including the end chunk. False with a
// reason in error when a header is cut short, a magic is wrong or the file
// ends without the end chunk; chunks read so far stay in out.
bool readPackageChunks(SBytesIn bytes, HostVector<SPkgListedChunk>& out, HostString& error);
// The same over a stream holding the package from its start (a package
// file too large to hold, say); the stream's position is left anywhere.
bool readPackageChunks(CInStream& in, HostVector<SPkgListedChunk>& out, HostString& error);
