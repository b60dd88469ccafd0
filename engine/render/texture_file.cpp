// Texture files (".tex" version 7) and the "1tex" package chunk: the
// synchronous loader, the console payload reader and the asynchronous
// loader.
//
// A file is a version word, the asset build dependency list, the 28-byte
// format header and the pixel data of its type. Every size comes from the
// header, which is checked before anything is allocated; blocks handed to
// the back end are rounded up to its 32-byte sizes and zero-filled, so no
// copy reads past what the file gave.
#include "engine/render/texture.h"

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/file/asyncload.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/asset_build_deps.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend_texture.h"

#include <cstdio>
#include <cstring>

namespace {

// Largest side the hardware takes, and the most levels such a side has.
const int kMaxTextureSide = 1024;
// Counts the levels below the largest one, so the loops over a chain run while l <= mipCount. A
// side of 1024 halves ten times to reach 1, which makes eleven levels.
const int kMaxMipCount = 10;
// Where the header and the pixel data start in a file whose dependency
// list is empty.
const int kEmptyListHeaderOffset = 24;
// 24 + 28 = 52, the byte where the pixel data begins. It is also the length of the asynchronous
// header read.
const int kEmptyListDataOffset = kEmptyListHeaderOffset + kTextureFormatFileSize;

// Leaves multiples of 32 unchanged: 52 becomes 64 and 64 stays 64.
int roundUp32(int bytes)
{
    return (bytes + 31) & ~31;
}

// A short read counts as failure. Zero bytes succeed without touching the stream, which lets
// callers pass an absent palette's size without a test of their own.
bool readFully(CInStream& stream, void* buffer, int bytes)
{
    return bytes == 0 || stream.read(buffer, bytes) == bytes;
}

// Moves forward by reading and discarding, so it needs only read() from the stream. 600 bytes go
// as 256, 256 and 88; a count of zero succeeds at once.
bool skipBytes(CInStream& stream, int bytes)
{
    unsigned char scratch[256];
    while (bytes > 0) {
        const int step = bytes < (int)sizeof scratch ? bytes : (int)sizeof scratch;
        if (!readFully(stream, scratch, step))
            return false;
        bytes -= step;
    }
    return true;
}

// Zero-filled block of at least bytes, rounded up to 32; fatal when the
// heap cannot serve it.
unsigned char* allocateBlock(int bytes, const char* message)
{
    // A request for zero bytes still yields a 32-byte block, so callers get a real pointer even
    // for an empty chain.
    const int size = roundUp32(bytes > 0 ? bytes : 1);
    unsigned char* block = (unsigned char*)ourMemAlign2(64, size);
    if (!block)
        GTFO("%s", message);
    std::memset(block, 0, (size_t)size);
    return block;
}

// The first five fields are little-endian in the file and are converted for the host. The last two
// words are copied exactly as stored, without a byte-order conversion. Nothing is checked here;
// plausibleFormat has to run before the sizes are used.
void parseFormat(const unsigned char* bytes, SAPITextureFormat& format)
{
    format.type = (int)readLE32(bytes);
    format.width = (int)readLE32(bytes + 4);
    format.height = (int)readLE32(bytes + 8);
    format.transparency = (int)readLE32(bytes + 12);
    format.mipCount = (int)readLE32(bytes + 16);
    std::memcpy(format.storedWords, bytes + 20, 8);
}

// A header the loaders can size blocks from.
bool plausibleFormat(const SAPITextureFormat& format)
{
    // Fields are signed, so a huge stored value turns negative and fails the lower bounds. The
    // side and level limits also keep the later size sums small and the shifts by level in range.
    return format.width > 0 && format.height > 0 && format.width <= kMaxTextureSide &&
           format.height <= kMaxTextureSide && format.mipCount >= 0 && format.mipCount <= kMaxMipCount &&
           getTextureLoadGroup(format.type) != eTextureLoad_None;
}

// At least one smaller level must exist to take over as the largest. Both sides must exceed 32:
// 64x64 qualifies, while 256x32 does not.
bool eligibleToSkip(const SAPITextureFormat& format)
{
    return gForceSkipFirstMIP && format.mipCount >= 1 && format.type != eTextureType_CubeMap32Bit &&
           format.width > 32 && format.height > 32;
}

// A 256x128 texture with mipCount 3 becomes 128x64 with mipCount 2. Sizes computed from the format
// afterwards describe only the levels that are kept, so this has to precede allocation and size
// calculations, and the bytes to skip must come from droppedBytes.
void dropFirstLevel(STextureEntry& slot)
{
    slot.format.width /= 2;
    slot.format.height /= 2;
    slot.format.mipCount -= 1;
    slot.skippedTopLevel = 1;
}

// Texels of the level chain, one byte each.
int chainBytes(const SAPITextureFormat& format)
{
    int total = 0;
    // For 64x32 with mipCount 2 this adds 2048 + 512 + 128 = 2688. A level with a side that has
    // shifted down to zero adds nothing.
    for (int l = 0; l <= format.mipCount; ++l)
        total += (format.width >> l) * (format.height >> l);
    return total;
}

// The sides are parameters rather than taken from the format so that droppedBytes can ask for the
// doubled size. DXT1 at 16x16 with mipCount 2 gives 16, 4 and 1 blocks of 8 bytes, 168 in total; a
// level under 4 texels wide or high still takes one block.
int blockBytes(const SAPITextureFormat& format, int width, int height)
{
    const int block = format.type == eTextureType_Win32DXT1 ? 8 : 16;
    int total = 0;
    for (int l = 0; l <= format.mipCount; ++l) {
        const int w = (width >> l) / 4, h = (height >> l) / 4;
        total += (w > 1 ? w : 1) * (h > 1 ? h : 1) * block;
    }
    return total;
}

// Bytes of the dropped level by group (width and height already halved).
int droppedBytes(const SAPITextureFormat& format)
{
    // Call this only after dropFirstLevel: the dropped level measured 2w by 2h, hence 4wh texels
    // at one, four or two bytes each. For a paletted 128x128 texture now halved to 64x64 the
    // result is 4 * 64 * 64 = 16384.
    const int w = format.width, h = format.height;
    switch (getTextureLoadGroup(format.type)) {
    case eTextureLoad_Paletted: return 4 * w * h;
    case eTextureLoad_Words: return 16 * w * h;
    case eTextureLoad_Halves: return 8 * w * h;
    case eTextureLoad_Blocks16:
    case eTextureLoad_Blocks8: {
        // A copy with mipCount 0 limits the sum to the one dropped level.
        SAPITextureFormat level = format;
        level.mipCount = 0;
        return blockBytes(level, 2 * w, 2 * h);
    }
    case eTextureLoad_Console: return getConsoleLevelBytes(format.type, 2 * w, 2 * h);
    default: return 0;
    }
}

// Turns little-endian file words into host order in place; on a little-endian host the data stays
// as it was. A tail shorter than four bytes is left alone, and memcpy avoids any alignment demand
// on the data.
void swapWords(unsigned char* data, int bytes)
{
    for (int i = 0; i + 4 <= bytes; i += 4) {
        const uint32_t v = readLE32(data + i);
        std::memcpy(data + i, &v, 4);
    }
}

void swapHalves(unsigned char* data, int bytes)
{
    for (int i = 0; i + 2 <= bytes; i += 2) {
        const uint16_t v = readLE16(data + i);
        std::memcpy(data + i, &v, 2);
    }
}

const char* const kOutOfMemory = "STextureEntry::loadOptimized - Out of memory";

// The console payload block for a texture: palette, then the levels,
// rounded up to what the back end copies.
int consoleBlockSize(int handle, const SAPITextureFormat& format)
{
    // The file's payload is the minimum. If the back end's texture reports more data, the block
    // grows to match, and the extra bytes stay zero from allocateBlock. The handle must therefore
    // already be allocated for the larger size to be seen; with no texture behind it, the payload
    // size alone is used.
    int size = getConsolePayloadSize(format);
    const CTexture* texture = getHardwareTexture(handle);
    if (texture) {
        const int backEnd = getConsolePaletteBytes(format.type) + texture->dataSize;
        if (backEnd > size)
            size = backEnd;
    }
    return size;
}

// The palette leads the block and the levels follow; a type without a palette passes null for it.
// A handle with no texture is ignored. The block stays the caller's, and callers free it as soon
// as this returns.
void uploadConsoleBlock(int handle, int type, unsigned char* block)
{
    CTexture* texture = getHardwareTexture(handle);
    if (!texture)
        return;
    const int paletteBytes = getConsolePaletteBytes(type);
    texture->upload(block + paletteBytes, nullptr, paletteBytes ? block : nullptr);
}

// "art\<name>.tex", the logical name the load manager opens.
const int kAsyncPathSize = kTextureNameSize + 16;
void asyncTexturePath(char* out, const char* name)
{
    // The precision caps the name at 255 characters. With the four-character prefix, an added
    // extension and the terminator, that makes 264 bytes, which fits the buffer.
    std::snprintf(out, kAsyncPathSize, "art\\%.255s", name);
    changeExtension(out, ".tex");
}

bool openTextureFile(CInStreamFile& file, const char* name)
{
    char path[kTextureNameSize + 8];
    std::strncpy(path, name, kTextureNameSize - 1);
    // strncpy writes no terminator when the name fills the limit, so it is set by hand. The eight
    // spare bytes of the array leave room for the extension.
    path[kTextureNameSize - 1] = 0;
    changeExtension(path, ".tex");
    return file.open("art", path, eFileMode_Binary);
}

}  // namespace

// ---- Console payload ----

void loadOptimizedTextureGC(int handle, const SAPITexture* texture, CInStream& stream, int type)
{
    if (getTextureLoadGroup(type) != eTextureLoad_Console)
        return;
    const SAPITextureFormat& format = texture->format;
    const int payload = getConsolePayloadSize(format);
    const int size = consoleBlockSize(handle, format);
    unsigned char* block = allocateBlock(size, "loadOptimizedTextureGC::loadOptimized - Out of memory");
    // Only the payload is read, although the block may be larger; asking for the full block size
    // could run into whatever follows in a package stream.
    if (!readFully(stream, block, payload)) {
        ourFree(block);
        GTFO("Unable to read optimized texture.");
    }
    uploadConsoleBlock(handle, type, block);
    ourFree(block);
}

void loadOptimizedTextureGC(int handle, const SAPITexture* texture, SAsyncLoadRequest& request, int type)
{
    if (getTextureLoadGroup(type) != eTextureLoad_Console)
        return;
    // The destination tells the two calls apart. Null means nothing has been read yet: the block
    // is allocated and the read length set to the file's payload, not the possibly larger block
    // size. On the next call it holds the loaded data, which is uploaded and freed.
    if (!request.destination) {
        const int size = consoleBlockSize(handle, texture->format);
        request.destination = allocateBlock(size, "loadOptimizedTextureGC::loadOptimized - Out of memory");
        request.length = getConsolePayloadSize(texture->format);
        return;
    }
    uploadConsoleBlock(handle, type, static_cast<unsigned char*>(request.destination));
    ourFree(request.destination);
    request.destination = nullptr;
}

// ---- Synchronous loader ----

bool STextureEntry::loadOptimized(const char* textureName, CInStream& stream, bool headerOnly, bool packaged)
{
    // The caller sets cacheControl first and passes a name shorter than kTextureNameSize, since it
    // is copied without a check. The stream is consumed strictly in file order. A wrong version, a
    // bad header or a short read releases the slot and returns false, except that short console
    // payloads and special names are fatal.
    if (checkSpecialType(textureName))
        GTFO("STextureEntry::loadOptimized - Special texture '%s' should not be handled this way", textureName);
    unsigned char word[4];
    if (!readFully(stream, word, 4) || readLE32(word) != (uint32_t)kCurrentTexVersion) {
        release();
        return false;
    }
    skipAssetBuildDependencyList(stream);
    unsigned char header[kTextureFormatFileSize];
    if (!readFully(stream, header, kTextureFormatFileSize)) {
        release();
        return false;
    }
    parseFormat(header, format);
    if (!plausibleFormat(format)) {
        release();
        return false;
    }
    bool dropped = false;
    // Managed slots and header-only loads keep their full size. This test runs after the header
    // check, so the halving works on sides known to be in range.
    if (cacheControl != eTextureCache_Managed && !headerOnly && eligibleToSkip(format)) {
        dropFirstLevel(*this);
        dropped = true;
    }
    (void)packaged;
    std::strcpy(name, textureName);
    // Comes after the possible halving, so the format in the slot already has the reduced size,
    // and before the pixel reads, because the console path needs the hardware handle.
    allocateHardware();
    if (headerOnly)
        return true;

    const int skip = dropped ? droppedBytes(format) : 0;
    const ETextureLoadGroup group = getTextureLoadGroup(format.type);
    bool ok = true;
    switch (group) {
    case eTextureLoad_Paletted: {
        // The block in memory is 1024 bytes for each paletted type. Paletted32 stores it whole;
        // the others store 768 bytes, and the last 256 are filled with 255.
        palette = allocateBlock(1024, kOutOfMemory);
        if (format.type == eTextureType_Paletted32) {
            ok = readFully(stream, palette, 1024);
        } else {
            ok = readFully(stream, palette, 768);
            std::memset(palette + 768, 255, 256);
        }
        const int chain = chainBytes(format);
        // The file order is palette, largest level, smaller levels, so the skip belongs between
        // the palette and the pixels. When nothing was dropped, skip is 0 and the stream does not
        // move.
        ok = ok && skipBytes(stream, skip);
        if (ok) {
            pixels = allocateBlock(chain, kOutOfMemory);
            ok = readFully(stream, pixels, chain);
        }
        if (ok && format.type == eTextureType_PalettedOpacityMap) {
            // The opacity plane is a second full chain with its own largest level, so the same
            // number of bytes is skipped again.
            ok = skipBytes(stream, skip);
            if (ok) {
                opacity = allocateBlock(chain, kOutOfMemory);
                ok = readFully(stream, opacity, chain);
            }
        }
        break;
    }
    case eTextureLoad_Words:
    case eTextureLoad_Halves: {
        const int size = format.getMemorySizeInBytes();
        ok = skipBytes(stream, skip);
        if (ok) {
            pixels = allocateBlock(size, kOutOfMemory);
            ok = readFully(stream, pixels, size);
        }
        // Swapping waits for a complete read; after a failure pixels may still be null.
        if (ok && group == eTextureLoad_Words)
            swapWords(pixels, size);
        else if (ok)
            swapHalves(pixels, size);
        break;
    }
    case eTextureLoad_Console:
        // The dropped level sits after the palette.
        if (skip) {
            const int paletteBytes = getConsolePaletteBytes(format.type);
            // The payload of the reduced format includes the palette, so the remaining read is
            // payload - paletteBytes, placed directly behind the palette. The block ends up laid
            // out as if the dropped level had never been in the file.
            const int payload = getConsolePayloadSize(format);
            const int size = consoleBlockSize(hardwareTexture, format);
            unsigned char* block = allocateBlock(size, "loadOptimizedTextureGC::loadOptimized - Out of memory");
            if (!readFully(stream, block, paletteBytes) || !skipBytes(stream, skip) ||
                !readFully(stream, block + paletteBytes, payload - paletteBytes)) {
                ourFree(block);
                GTFO("Unable to read optimized texture.");
            }
            uploadConsoleBlock(hardwareTexture, format.type, block);
            ourFree(block);
        } else {
            loadOptimizedTextureGC(hardwareTexture, this, stream, format.type);
        }
        // Returns without the shared upload() below: the console block has already gone to the
        // hardware texture and been freed, and the slot holds no pixels.
        return true;
    case eTextureLoad_Blocks16:
    case eTextureLoad_Blocks8: {
        const int size = blockBytes(format, format.width, format.height);
        ok = skipBytes(stream, skip);
        if (ok) {
            pixels = allocateBlock(size, kOutOfMemory);
            ok = readFully(stream, pixels, size);
        }
        break;
    }
    default: ok = false; break;
    }
    if (!ok) {
        // Blocks read so far already hang from the slot's pointers, so releasing the slot also
        // covers a load that failed halfway.
        release();
        return false;
    }
    upload();
    return true;
}

// ---- The "1tex" package chunk ----

bool cacheOptimizedTexture(const char* chunkName, bool managed, CInStream& stream)
{
    textureStruct texture;
    // Tested before setName, which treats an overlong name as fatal; here it only makes the chunk
    // fail.
    if (!chunkName || std::strlen(chunkName) >= (size_t)kTextureNameSize)
        return false;
    texture.setName(chunkName);
    STextureEntry* slot = findSlot(&texture);
    if (!slot) {
        slot = &slotList[findFreeSlot()];
    } else if (slot->cacheControl == eTextureCache_Stream) {
        // A streamed slot is converted in place, so its index stays valid for the handles that
        // hold it. The stage cache is forgotten before the hardware handles go, or a stage could
        // still count this slot as selected. The streamed pixels are only unlinked, not freed.
        forgetTextureStageCache();
        slot->freeHardware();
        slot->streamData = nullptr;
    } else {
        // The texture is already cached as static or managed, so nothing is read from the stream.
        return true;
    }
    // Must be set before the load, since loadOptimized consults it to decide whether the largest
    // level may be dropped.
    slot->cacheControl = managed ? eTextureCache_Managed : eTextureCache_Static;
    return slot->loadOptimized(chunkName, stream, false, true);
}

// ---- Asynchronous loader ----

bool STextureEntry::loadOptimizedAsync(const char* textureName, int priority)
{
    // A non-null name starts the first step, which queues only the 52-byte header read. The header
    // callback calls again with null once the slot's format is filled in and checked.
    if (textureName) {
        if (checkSpecialType(textureName))
            GTFO("STextureEntry::loadOptimizedAsync - Special texture '%s' should not be handled this way",
                 textureName);
        std::strcpy(name, textureName);
        // The version, an empty dependency list and the header; the callback
        // checks that the list was empty and falls back to the synchronous
        // loader otherwise.
        asyncBuffer = allocateBlock(kEmptyListDataOffset, "STextureEntry::loadOptimizedAsync - Out of memory");
        SAsyncLoadRequest request;
        char path[kAsyncPathSize];
        asyncTexturePath(path, textureName);
        request.priority = priority;
        request.destination = asyncBuffer;
        request.fileName = path;
        request.offset = 0;
        request.length = kEmptyListDataOffset;
        request.callback = loadOptimizedAsyncHeaderCallback;
        // The callbacks find the slot through this pointer, so the entry must stay at its address
        // while the request is pending.
        request.userData = this;
        asyncRequest = gAsyncLoadManager->request(request);
        if (asyncRequest < 1) {
            release();
            return false;
        }
        return true;
    }

    // Second step: the header is in the slot.
    bool dropped = false;
    if (eligibleToSkip(format)) {
        dropFirstLevel(*this);
        dropped = true;
    }
    const ETextureLoadGroup group = getTextureLoadGroup(format.type);
    // A request reads one contiguous range. In paletted and console files the dropped level lies
    // between the palette and the levels that are kept, so no single range fits and these cases go
    // to the synchronous loader. The other groups just start reading further into the file.
    const bool asyncForm = group != eTextureLoad_None && !(dropped && (group == eTextureLoad_Paletted ||
                                                                        group == eTextureLoad_Console));
    int requestId = 0;
    if (asyncForm) {
        allocateHardware();
        SAsyncLoadRequest request;
        char path[kAsyncPathSize];
        asyncTexturePath(path, name);
        request.priority = priority;
        request.fileName = path;
        // A four-byte-texel texture reduced from 128x64 to 64x32 starts at 52 + 16 * 64 * 32 =
        // 32820.
        request.offset = kEmptyListDataOffset + (dropped ? droppedBytes(format) : 0);
        request.callback = loadOptimizedAsyncDataCallback;
        request.userData = this;
        switch (group) {
        case eTextureLoad_Paletted: {
            const int chain = chainBytes(format);
            const int planes = format.type == eTextureType_PalettedOpacityMap ? 2 : 1;
            // One block holds palette, pixels and opacity, because one request fills them
            // together. Only the palette pointer is the start of an allocation; the other two
            // point inside it, unlike in loadOptimized, where each has its own block.
            palette = allocateBlock(1024 + planes * chain, "STextureEntry::loadOptimizedAsync - Out of memory");
            pixels = palette + 1024;
            if (planes == 2)
                opacity = pixels + chain;
            request.destination = palette;
            // With a 768-byte palette in the file, the pixels land 256 bytes before the place that
            // pixels points to. The data callback moves them; until then pixels and opacity must
            // not be used.
            request.length = format.type == eTextureType_Paletted32 ? 1024 + chain : 768 + planes * chain;
            break;
        }
        case eTextureLoad_Words:
        case eTextureLoad_Halves:
            pixels = allocateBlock(format.getMemorySizeInBytes(), "STextureEntry::loadOptimizedAsync - Out of memory");
            request.destination = pixels;
            request.length = format.getMemorySizeInBytes();
            break;
        case eTextureLoad_Blocks16:
        case eTextureLoad_Blocks8:
            pixels = allocateBlock(blockBytes(format, format.width, format.height),
                                   "STextureEntry::loadOptimizedAsync - Out of memory");
            request.destination = pixels;
            request.length = blockBytes(format, format.width, format.height);
            break;
        case eTextureLoad_Console:
            // The request has no destination yet, so this call only sizes and allocates the block.
            // It relies on allocateHardware having run above.
            loadOptimizedTextureGC(hardwareTexture, this, request, format.type);
            // Records the block in the slot while the read is pending, since pixels is not used
            // for console data.
            asyncBuffer = static_cast<unsigned char*>(request.destination);
            break;
        default: break;
        }
        requestId = gAsyncLoadManager->request(request);
    }
    if (requestId >= 1) {
        asyncRequest = requestId;
        return true;
    }
    // No asynchronous form: the whole file, synchronously.
    char keep[kTextureNameSize];
    // release() zeroes the slot, so the name and the reference count are saved first; without the
    // count, assets already holding the texture would no longer be counted. The format needs no
    // saving, as the file is read again from the start.
    std::strcpy(keep, name);
    const int references = referenceCount;
    release();
    referenceCount = references;
    CInStreamFile file;
    if (!openTextureFile(file, keep))
        return false;
    return loadOptimized(keep, file, false, false);
}

void loadOptimizedAsyncHeaderCallback(const SAsyncLoadRequest& request)
{
    STextureEntry& slot = *static_cast<STextureEntry*>(request.userData);
    // Cleared before the second step, which stores the id of the data request here. Clearing it
    // later would wipe that id and make a pending load look finished.
    slot.asyncRequest = 0;
    const unsigned char* bytes = slot.asyncBuffer;
    // Version 7 and an empty list: its name byte (after the 16-byte value)
    // is the end marker.
    const bool emptyList = bytes[4 + kAssetBuildDependencyValueSize] == 0;
    // The buffer was zero-filled, so a read that delivered nothing leaves version 0 and ends here.
    if (readLE32(bytes) != (uint32_t)kCurrentTexVersion) {
        slot.release();
        return;
    }
    if (emptyList) {
        // The format is copied out before the buffer is freed, because bytes points into it. The
        // pointer is then cleared so that a later release does not meet a freed block, and so the
        // second step can reuse the field.
        parseFormat(bytes + kEmptyListHeaderOffset, slot.format);
        ourFree(slot.asyncBuffer);
        slot.asyncBuffer = nullptr;
        if (plausibleFormat(slot.format)) {
            // The result needs no handling here: the second step either queues the data or runs
            // the synchronous load itself.
            slot.loadOptimizedAsync(nullptr, request.priority);
            return;
        }
        slot.release();
        return;
    }
    // A dependency list of its own: the synchronous loader skips it.
    char keep[kTextureNameSize];
    std::strcpy(keep, slot.name);
    const int references = slot.referenceCount;
    slot.release();
    slot.referenceCount = references;
    CInStreamFile file;
    if (openTextureFile(file, keep))
        slot.loadOptimized(keep, file, false, false);
}

void loadOptimizedAsyncDataCallback(const SAsyncLoadRequest& request)
{
    STextureEntry& slot = *static_cast<STextureEntry*>(request.userData);
    const int type = slot.format.type;
    switch (getTextureLoadGroup(type)) {
    case eTextureLoad_Paletted:
        if (type != eTextureType_Paletted32) {
            const int chain = chainBytes(slot.format);
            const int planes = type == eTextureType_PalettedOpacityMap ? 2 : 1;
            // The pixels must move up before the 255 fill, which overwrites bytes 768 to 1023,
            // where their first 256 bytes arrived. The ranges overlap once the planes exceed 256
            // bytes, so memmove is required. A 64x64 single level moves 4096 bytes from offset 768
            // to 1024.
            std::memmove(slot.palette + 1024, slot.palette + 768, (size_t)(planes * chain));
            std::memset(slot.palette + 768, 255, 256);
        }
        slot.upload();
        break;
    case eTextureLoad_Words:
        swapWords(slot.pixels, request.length);
        slot.upload();
        break;
    case eTextureLoad_Halves:
        swapHalves(slot.pixels, request.length);
        slot.upload();
        break;
    case eTextureLoad_Console: {
        // The callback's request is const, while the console reader clears the destination, so it
        // works on a copy. The destination is set by now, which selects the upload-and-free call.
        SAsyncLoadRequest filled = request;
        loadOptimizedTextureGC(slot.hardwareTexture, &slot, filled, type);
        // The reader has just freed this same block, so the slot must drop its pointer to it.
        slot.asyncBuffer = nullptr;
        break;
    }
    default: slot.upload(); break;
    }
    // Cleared last, so a non-zero id means the pixels have not yet been converted and uploaded.
    slot.asyncRequest = 0;
}
