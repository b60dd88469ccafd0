// Packages: files of tagged chunks that bring a level's ready-made assets in
// one sequential read.
//
// A package (little-endian) is a run of chunks, each starting at a multiple
// of 32 bytes from the start of the file: a 96-byte header (magic
// 0x596F6461, a four-character tag, the data size, an 84-byte zero-
// terminated asset name) followed by the data and zero padding up to the
// next multiple of 32. The chunk tagged "NoMo" ends the package.
//
// The loader knows nothing of the assets: the subsystem that owns an asset
// type registers a handler for its tag at start-up (at most
// kMaxPackageLoadHandlers). For each chunk the loader calls the first
// handler registered for its tag with the stream standing at the chunk's
// data, then skips by reading (never seeking, so decompressing streams
// work) to the next chunk. A handler that reads more than its chunk is not
// corrected. Packages are loaded on the main thread; the registry is filled
// at start-up, only read afterwards and emptied again at shut-down.
#pragma once

#include <cstdint>

class CInStream;

typedef void (*PackageLoadHandler)(int tag, const char* name, CInStream& stream);

constexpr int kMaxPackageLoadHandlers = 25;
constexpr uint32_t kPackageChunkMagic = 0x596F6461;
constexpr int kPackageChunkHeaderSize = 96;
constexpr int kPackageChunkNameSize = 84;
constexpr int kPackageAlignment = 32;
// Size of the message buffer loadPackage(stream, message) writes into.
constexpr int kPackageMessageSize = 512;
// Directory that loadPackage(name) opens packages from.
constexpr const char* kPackageDirectory = "package";

// Tags as 32-bit numbers, first character in the most significant byte.
extern int packageLoadHandlerTagList[kMaxPackageLoadHandlers];
extern PackageLoadHandler packageLoadHandlerFuncList[kMaxPackageLoadHandlers];
extern int packageLoadHandlerCount;

// The 32-bit form of a four-character tag.
constexpr int makePackageTag(char a, char b, char c, char d)
{
    return (int)(((uint32_t)(uint8_t)a << 24) | ((uint32_t)(uint8_t)b << 16) |
                 ((uint32_t)(uint8_t)c << 8) | (uint32_t)(uint8_t)d);
}

// Registers a handler for a tag of exactly four characters (fatal
// otherwise); a registration beyond kMaxPackageLoadHandlers is fatal. A tag
// registered twice keeps both entries and the first is used.
void addPackageLoadHandler(const char* tag, PackageLoadHandler handler);

// Removes the first registration of that tag with that handler, keeping the
// order of the others; a pair not registered is ignored. Shut-down removes
// what start-up registered, so that a second start-up finds the registry
// as the first did.
void removePackageLoadHandler(const char* tag, PackageLoadHandler handler);

// Opens "package\<name>" in binary mode and loads it. False when the file
// cannot be opened (nothing is reported); a damaged package is fatal
// ("Error loading %s: %s").
bool loadPackage(const char* name);

// Reads chunks from the stream's current position until the end chunk, the
// quit request or a fatal report (true), or an error (false, with the
// reason in message, which holds kPackageMessageSize characters and is
// cleared first).
bool loadPackage(CInStream& stream, char* message);

// "%s.pkg" and "%s_%s.pkg" (the current language's code first) into out,
// which holds kMaxPathLength characters; longer results are cut.
void getPackageName(const char* base, char* out);
void getLocalizedPackageName(const char* base, char* out);

// The "1tex" handler: hands the texture to the renderer's texture cache
// (cacheOptimizedTexture(name, false, stream)), which the renderer installs
// with setPackageTextureCache. Without one the chunk is skipped.
typedef void (*PackageTextureCache)(const char* name, bool streamed, CInStream& stream);
void setPackageTextureCache(PackageTextureCache cache);
void packageHandler_1tex(int tag, const char* name, CInStream& stream);
