// Packages: the chunk loader and its handler registry.
#include "engine/file/package.h"

#include "engine/core/byteorder.h"
#include "engine/core/newmsg.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/quit_request.h"
#include "engine/platform/gtfo.h"

#include <cstdio>
#include <cstring>

// Loads a package by reading its chunks in order and passing each one's data to the function
// registered for its tag. The registry is two parallel arrays sharing packageLoadHandlerCount, so
// both must change together. loadPackage(name) opens the file and turns a failure message from the
// stream version into a fatal report. The stream version counts the bytes that should have been
// passed and skips whatever a handler left unread, so handlers must be registered before a package
// using their tags is loaded.
int packageLoadHandlerTagList[kMaxPackageLoadHandlers];
PackageLoadHandler packageLoadHandlerFuncList[kMaxPackageLoadHandlers];
int packageLoadHandlerCount = 0;

namespace {

constexpr int kEndTag = makePackageTag('N', 'o', 'M', 'o');
constexpr int kSkipBlockSize = 32;

PackageTextureCache sTextureCache = nullptr;

PackageLoadHandler findHandler(int tag)
{
    // Searching upwards makes the earliest registration win when a tag appears twice.
    for (int i = 0; i < packageLoadHandlerCount; ++i)
        if (packageLoadHandlerTagList[i] == tag)
            return packageLoadHandlerFuncList[i];
    return nullptr;
}

// Reads (never seeks) from the stream until `count` bytes are passed: blocks
// of 32 while more than 32 remain, then single bytes. Stops early when the
// data ends, so a short file cannot hold the loader here; the next header
// read then reports it.
void skipByReading(CInStream& stream, int64_t count)
{
    uint8_t scratch[kSkipBlockSize];
    while (count > kSkipBlockSize) {
        if (stream.read(scratch, kSkipBlockSize) != kSkipBlockSize)
            return;
        count -= kSkipBlockSize;
    }
    // A count of 64 takes one block and then 32 single reads. Zero or a negative count, as after a
    // handler that read past its chunk, runs neither loop.
    while (count > 0) {
        if (stream.getChar() < 0)
            return;
        --count;
    }
}

// Undoes makePackageTag, most significant byte first, and adds the zero that lets an unknown tag
// be printed with %s.
void tagText(int tag, char out[5])
{
    out[0] = (char)((uint32_t)tag >> 24);
    out[1] = (char)((uint32_t)tag >> 16);
    out[2] = (char)((uint32_t)tag >> 8);
    out[3] = (char)tag;
    out[4] = 0;
}

} // namespace

void addPackageLoadHandler(const char* tag, PackageLoadHandler handler)
{
    if (!tag || std::strlen(tag) != 4)
        GTFO("addPackageLoadHandler - Invalid tag name '%s'", tag ? tag : "");
    if (packageLoadHandlerCount >= kMaxPackageLoadHandlers)
        GTFO("addPackageLoadHandler - too many!");
    packageLoadHandlerTagList[packageLoadHandlerCount] = makePackageTag(tag[0], tag[1], tag[2], tag[3]);
    packageLoadHandlerFuncList[packageLoadHandlerCount] = handler;
    ++packageLoadHandlerCount;
}

void removePackageLoadHandler(const char* tag, PackageLoadHandler handler)
{
    if (!tag || std::strlen(tag) != 4)
        return;
    const int wanted = makePackageTag(tag[0], tag[1], tag[2], tag[3]);
    for (int i = 0; i < packageLoadHandlerCount; ++i) {
        if (packageLoadHandlerTagList[i] != wanted || packageLoadHandlerFuncList[i] != handler)
            continue;
        // Closes the gap by moving later entries down one place in both arrays. Swapping in the
        // last entry instead would change which duplicate findHandler meets first.
        for (int j = i + 1; j < packageLoadHandlerCount; ++j) {
            packageLoadHandlerTagList[j - 1] = packageLoadHandlerTagList[j];
            packageLoadHandlerFuncList[j - 1] = packageLoadHandlerFuncList[j];
        }
        --packageLoadHandlerCount;
        packageLoadHandlerTagList[packageLoadHandlerCount] = 0;
        packageLoadHandlerFuncList[packageLoadHandlerCount] = nullptr;
        return;
    }
}

bool loadPackage(const char* name)
{
    CInStreamFile file;
    if (!file.open(kPackageDirectory, name, eFileMode_Binary))
        return false;
    char message[kPackageMessageSize];
    if (!loadPackage(file, message))
        GTFO("Error loading %s: %s", name, message);
    return true;
}

bool loadPackage(CInStream& stream, char* message)
{
    message[0] = 0;
    // The stream need not stand at zero on entry, so later positions are measured against this
    // one.
    const int start = stream.tell();
    if (start < 0) {
        std::snprintf(message, kPackageMessageSize, "I/O error or file is corrupt");
        return false;
    }
    int64_t expected = 0; // from the stream's position on entry
    // The flags are tested only between chunks: a handler that has begun runs to its end, and a
    // load cut short here still returns true.
    while (!isQuitRequested() && !gtfoCalled) {
        if (expected % kPackageAlignment != 0)
            GTFO("Unaligned file position while reading from package.");

        uint8_t header[kPackageChunkHeaderSize];
        if (stream.read(header, kPackageChunkHeaderSize) != kPackageChunkHeaderSize) {
            std::snprintf(message, kPackageMessageSize, "I/O error or file is corrupt");
            return false;
        }
        const uint32_t magic = readLE32(header + 0);
        // Because the number is little-endian with the first character on top, "NoMo" lies in the
        // file as the bytes "oMoN".
        const int tag = (int)readLE32(header + 4);
        const uint32_t size = readLE32(header + 8);
        char name[kPackageChunkNameSize];
        std::memcpy(name, header + 12, kPackageChunkNameSize);
        // The name field may fill all 84 bytes, so the last one is forced to zero before handlers
        // or the message treat it as a string.
        name[kPackageChunkNameSize - 1] = 0;
        expected += kPackageChunkHeaderSize;

        if (magic != kPackageChunkMagic) {
            std::snprintf(message, kPackageMessageSize, "File is corrupt - magic value mismatch in chunk head");
            return false;
        }
        // Returns before the size is looked at, leaving the stream just after the end chunk's
        // header.
        if (tag == kEndTag)
            return true;

        PackageLoadHandler handler = findHandler(tag);
        if (!handler) {
            char text[5];
            tagText(tag, text);
            std::snprintf(message, kPackageMessageSize, "Unknown tag '%s', name '%s'", text, name);
            return false;
        }
        // The name points into a buffer local to this pass, so a handler that needs it later must
        // copy it.
        handler(tag, name, stream);

        // Rounds up to the next chunk start. A first chunk with 100 bytes of data gives 96 + 100 =
        // 196, rounded to 224; if the handler read exactly its data, 28 padding bytes are left to
        // skip. The 64-bit sum keeps a large size from wrapping.
        expected = (expected + size + kPackageAlignment - 1) / kPackageAlignment * kPackageAlignment;
        const int position = stream.tell();
        if (position < 0) {
            std::snprintf(message, kPackageMessageSize, "I/O error or file is corrupt");
            return false;
        }
        skipByReading(stream, expected - (position - start));
    }
    return true;
}

void getPackageName(const char* base, char* out)
{
    // A null base is treated as empty and yields ".pkg".
    std::snprintf(out, kMaxPathLength, "%s.pkg", base ? base : "");
}

void getLocalizedPackageName(const char* base, char* out)
{
    std::snprintf(out, kMaxPathLength, "%s_%s.pkg", getLanguageCode(getCurrentLanguage()), base ? base : "");
}

void setPackageTextureCache(PackageTextureCache cache)
{
    sTextureCache = cache;
}

void packageHandler_1tex(int, const char* name, CInStream& stream)
{
    if (sTextureCache)
        sTextureCache(name, false, stream);
}
