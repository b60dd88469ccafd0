/*
 * Loads the headers of streamed cinematics, keeps the loaded ones in a global list and decodes
 * their frames two at a time. Both ways in, a file opened by name and a chunk of a package, go
 * through loadHeader, which adds up the bytes of the elements to get the frame size that
 * readFrames later steps by. Names are first reduced to one form, so the same cinematic is not
 * listed twice. Decoding keeps the root transforms of the current and the next frame, from which
 * getInterpolationFraction decides whether blending between them makes sense. The install function
 * hooks the package, stop and reset functions into the engine's systems.
 */
#include "engine/anim/streaming_cinemat.h"

#include <cmath>
#include <cstring>

#include "engine/core/strutil.h"
#include "engine/entity/actor.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/gtfo.h"

// The list owns its cinematics. Entries below gStreamingCinematCount are non-null, and the loops
// over the list rely on that.
CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
int gStreamingCinematCount = 0;

namespace {

// Sizes as stored in the file. Within a frame an element holds its camera block (cameras only),
// then its root transform, then one transform per part.
constexpr int kTransformBytes = 20;
constexpr int kElementBytes = 20;
constexpr int kCameraBlockBytes = 68;
constexpr int kFrameVectorBytes = 24;
constexpr int kPartHeaderBytes = 8;

// Bytes left in the stream, or -1 when its length is unknown.
int remainingBytes(CInStream& stream)
{
    const int length = stream.getLength();
    const int position = stream.tell();
    if (length < 0 || position < 0 || position > length)
        return -1;
    return length - position;
}

bool skipBytes(CInStream& stream, int64_t count)
{
    // Skips by reading, so it needs nothing from the stream but `read`. The 64-bit count keeps a
    // record total times the record size from overflowing.
    uint8_t scratch[256];
    while (count > 0) {
        const int chunk = count > int64_t(sizeof scratch) ? int(sizeof scratch) : int(count);
        if (stream.read(scratch, chunk) != chunk)
            return false;
        count -= chunk;
    }
    return true;
}

// With a null target it only steps over the record. The fields take up 18 of the 20 bytes; the
// last two are passed over.
const uint8_t* readTransform(const uint8_t* p, SCinematTransform* t)
{
    if (t) {
        t->x = qmstream_detail::loadLE<float>(p);
        t->y = qmstream_detail::loadLE<float>(p + 4);
        t->z = qmstream_detail::loadLE<float>(p + 8);
        t->pitch = qmstream_detail::loadLE<int16_t>(p + 12);
        t->heading = qmstream_detail::loadLE<int16_t>(p + 14);
        t->bank = qmstream_detail::loadLE<int16_t>(p + 16);
    }
    return p + kTransformBytes;
}

// The difference of two angles in file units, wrapped into -pi..pi radians.
float angleChange(int16_t a, int16_t b)
{
    // The 16-bit wrap picks the short way round: from 32000 to -32000 the difference is -64000,
    // which wraps to 1536, or about 0.147 radians.
    return float(int16_t(uint16_t(b - a))) * 3.14159265f / 32768.0f;
}

bool levelIsLoaded()
{
    return gGameBase && gGameBase->getLevelName()[0] != 0;
}

}  // namespace

// Reads name, part count and parts, then works out how many bytes this element takes in each
// frame. That size must match what readFrames consumes, or every later element would be decoded
// from the wrong place.
bool CStreamingCinemat::CElement::loadHeaderBinary(CInStream& stream, String& error)
{
    frameBytes = kElementBytes;
    type = eElement_Unbound;
    actor = CEntityHandle<CActor>();

    // The name is read four bytes at a time; its terminator lies in the last
    // word read.
    int length = 0;
    bool ended = false;
    while (!ended) {
        uint8_t word[4];
        // "abc" fits in one word with its terminator, while "door" needs a second word that starts
        // with zero. The length test comes before the read so that the word always fits into
        // `name`.
        if (length + 4 > kMaxNameLength || stream.read(word, 4) != 4) {
            error.printf("Element name is truncated or too long");
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            name[length + i] = char(word[i]);
            if (!word[i]) ended = true;
        }
        length += 4;
    }

    int32_t count = 0;
    if (!readBinary(stream, &count) || count < 0) {
        error.printf("Bad part count for %s", name);
        return false;
    }
    const int left = remainingBytes(stream);
    // Checked before the allocation, so a corrupt count cannot ask for more parts than the file
    // could hold. When the stream's length is unknown the check is skipped.
    if (left >= 0 && int64_t(count) * kPartHeaderBytes > left) {
        error.printf("Parts of %s overrun the file", name);
        return false;
    }
    delete[] parts;
    parts = count ? new SPart[count] : nullptr;
    partCount = count;
    for (int i = 0; i < count; ++i) {
        if (!readBinary(stream, &parts[i].boneHash) || !readBinary(stream, &parts[i].boneIndexHint)) {
            error.printf("Parts of %s are truncated", name);
            return false;
        }
    }
    frameBytes += kTransformBytes * count;

    // The camera is no level object, so its name is known before a level
    // loads; actors and breakable parts are bound only inside a level, and
    // those read before it are bound at cue.
    if (!bind() && levelIsLoaded()) {
        error.printf("Could not find actor/breaker for %s", name);
        return false;
    }
    // Has to follow bind(), since the type is still unbound before it. A camera with 3 parts takes
    // 20 + 3 * 20 + 68 = 148 bytes per frame.
    if (type == eElement_Camera)
        frameBytes += kCameraBlockBytes;
    return true;
}

// Drops the directory and the extension and adds ".cinemat", so "cine/intro.max" becomes
// "intro.cinemat". A long stem is shortened to keep the extension whole: with a size of 12,
// "intro" gives "int.cinemat". A buffer too small for the extension gets an empty string, and a
// null name gives the extension alone.
void makeStreamingCinematFileName(const char* name, char* out, int size)
{
    if (size <= 0)
        return;
    const char* base = name ? name : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    int n = 0;
    // Searched only after the directory is gone, so a dot in a directory name is not taken for the
    // extension.
    const char* dot = std::strrchr(base, '.');
    const int stem = dot ? int(dot - base) : int(std::strlen(base));
    static const char kExtension[] = ".cinemat";
    const int room = size - 1 - int(sizeof kExtension - 1);
    for (; n < stem && n < room; ++n)
        out[n] = base[n];
    std::memcpy(out + n, kExtension, room >= 0 ? sizeof kExtension : 1);
    if (room < 0)
        out[0] = 0;
}

// `data` must hold two consecutive frames. The first supplies the lens, the room mask, the root
// and the part transforms; from the second only the vectors and the roots are kept.
bool CStreamingCinemat::readFrames(const uint8_t* data, int size)
{
    // Dividing the size avoids the overflow that doubling a large frameSize could cause. A frame
    // of 148 bytes needs at least 296 bytes of data.
    if (!data || frameSize <= 0 || size / 2 < frameSize)
        return false;
    for (int which = 0; which < 2; ++which) {
        const uint8_t* p = data + which * frameSize;
        if (version >= 9) {
            // The first frame fills vectors 0 and 1, the second fills 2 and 3: `which` 1 with `i`
            // 4 lands in vectors[3][1].
            for (int i = 0; i < 6; ++i)
                vectors[which * 2 + i / 3][i % 3] = qmstream_detail::loadLE<float>(p + 4 * i);
            p += kFrameVectorBytes;
        }
        for (int e = 0; e < elementCount; ++e) {
            CElement& element = elements[e];
            if (element.type == eElement_Camera) {
                if (which == 0) {
                    // Fixed point with 11 fraction bits, so a stored 4096 gives 2.0.
                    lens = float(qmstream_detail::loadLE<uint16_t>(p)) / 2048.0f;
                    std::memcpy(roomMask, p + 4, sizeof roomMask);
                }
                // Advances in both frames, even though the block's contents are used only from the
                // first.
                p += kCameraBlockBytes;
            }
            p = readTransform(p, which == 0 ? &element.root : &element.nextRoot);
            for (int i = 0; i < element.partCount; ++i)
                p = readTransform(p, which == 0 ? &element.parts[i].transform : nullptr);
        }
    }
    return true;
}

// The fraction is the part of the cursor between two frames: a cursor of 0.55 at a rate of 30 is
// frame 16.5 and gives 0.5.
float CStreamingCinemat::getInterpolationFraction() const
{
    const float frames = cursor * frameRate;
    float fraction = frames - std::floor(frames);
    if (!(fraction > 0))
        return 0;
    const float kMaxAngle = 3.14159265f / 6.0f;
    for (int e = 0; e < elementCount; ++e) {
        const CElement& element = elements[e];
        if (element.type != eElement_Camera)
            continue;
        const SCinematTransform& a = element.root;
        const SCinematTransform& b = element.nextRoot;
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        // A camera that moves more than 1 unit or turns more than 30 degrees about one axis within
        // a frame is treated as a cut. Blending across it would show views from in between, so the
        // current frame is held for all elements. The negated distance test also catches NaN.
        if (!(dx * dx + dy * dy + dz * dz <= 1.0f) || std::fabs(angleChange(a.pitch, b.pitch)) > kMaxAngle ||
            std::fabs(angleChange(a.heading, b.heading)) > kMaxAngle ||
            std::fabs(angleChange(a.bank, b.bank)) > kMaxAngle)
            return 0;
    }
    return fraction;
}

// Stops playback while the elements still exist, then frees them. Calling it again is harmless to
// the array, since the pointer is cleared.
void CStreamingCinemat::empty()
{
    stop();
    subtitles.freeMemory();
    delete[] elements;
    elements = nullptr;
    elementCount = 0;
}

bool CStreamingCinemat::loadHeader(CInStream& stream, String& error, const char* name)
{
    // Loading over an earlier cinematic is allowed, because its elements are released here. A null
    // `name` leaves the previous file name in place for the error messages.
    empty();
    std::memset(roomMask, 0, sizeof roomMask);
    hasCameraFlag = false;
    frameCount = 0;
    frameRate = 0;
    frameSize = 0;
    headerSize = 0;
    if (name) {
        std::strncpy(fileName, name, sizeof fileName - 1);
        fileName[sizeof fileName - 1] = 0;
    }
    // The stream may not begin at 0, for example inside a package, so the header size is measured
    // from here.
    const int start = stream.tell();

    uint32_t word = 0;
    if (!readBinary(stream, &word)) {
        error.printf("Could not load cinemat %s. Invalid version %d. Corrupt file?", fileName, 0);
        return false;
    }
    // One word holds both numbers: 0x00010009 means version 9 with a table count of 1.
    version = int(word & 0xffff);
    tableCount = int(word >> 16);
    if (version > kStreamingCinematNewestVersion) {
        error.printf("Could not load cinemat %s. Invalid version %d. Corrupt file?", fileName, version);
        return false;
    }
    if (version < kStreamingCinematOldestVersion) {
        error.printf("Old streaming cinemat %s is version %d (newest is %d)", fileName, version,
                     kStreamingCinematNewestVersion);
        return false;
    }

    int32_t elementTotal = 0;
    bool ok = readBinary(stream, &frameCount) && readBinary(stream, &frameRate) && frameCount >= 0;
    if (ok && tableCount >= 1) {
        int32_t records = 0;
        ok = readBinary(stream, &records) && records >= 0 &&
             skipBytes(stream, int64_t(records) * kStreamingCinematTableRecordSize);
    }
    // Version 8 stores one pair of vectors in the header; from version 9 on each frame carries its
    // own pair, which is why the frame size below starts at 24 bytes.
    if (ok && version == 8)
        for (int i = 0; i < 6 && ok; ++i)
            ok = readBinary(stream, &vectors[i / 3][i % 3]);
    ok = ok && stream.read(roomMask, sizeof roomMask) == int(sizeof roomMask) && readBinary(stream, &elementTotal) &&
         elementTotal >= 0;
    const int left = remainingBytes(stream);
    // An element takes at least 8 bytes, one word of name and the part count, so a larger total
    // cannot be genuine and is refused before the array is allocated.
    if (ok && left >= 0 && int64_t(elementTotal) * 8 > left)
        ok = false;
    if (!ok) {
        error.printf("Could not load cinemat %s. Corrupt file?", fileName);
        return false;
    }

    int64_t size = version >= 9 ? kFrameVectorBytes : 0;
    if (elementTotal)
        elements = new CElement[elementTotal];
    elementCount = elementTotal;
    for (int i = 0; i < elementTotal; ++i) {
        FastString reason;
        if (!elements[i].loadHeaderBinary(stream, reason)) {
            error.printf("Could not load cinemat %s.  %s", fileName, static_cast<const char*>(reason));
            empty();
            return false;
        }
        if (elements[i].getType() == eElement_Camera)
            hasCameraFlag = true;
        // In a version 9 file, a camera without parts and an actor with 3 parts give 24 + 88 + 80
        // = 192 bytes per frame.
        size += elements[i].getFrameBytes();
    }
    if (!elementTotal) {
        error.printf("Could not load cinemat %s. No elements.", fileName);
        return false;
    }
    frameSize = int32_t(size);
    headerSize = stream.tell() - start;
    return true;
}

// Only the header is kept in memory; the stream is closed again before returning, whether the load
// succeeds or not.
bool CStreamingCinemat::load(const char* name, String& error)
{
    char file[kStreamingCinematFileNameLength];
    makeStreamingCinematFileName(name, file, sizeof file);
    CInStreamFile stream;
    if (!stream.open(kCinematDirectory, file, eFileMode_Binary)) {
        error.printf("Could not open cinemat file");
        return false;
    }
    const int start = stream.tell();
    if (!loadHeader(stream, error, file)) {
        stream.close();
        return false;
    }
    // Every frame the parts announce must lie inside the file, or playback
    // would read past its end.
    const int length = stream.getLength();
    // A 400-byte header at position 0 with 100 frames of 192 bytes needs 19600 bytes. The product
    // is taken in 64 bits because both factors come from the file.
    const int64_t needed = int64_t(start) + headerSize + int64_t(frameCount) * frameSize;
    stream.close();
    if (length >= 0 && needed > length) {
        error.printf("Could not load cinemat %s. Its %d frames of %d bytes overrun the file.", fileName, frameCount,
                     frameSize);
        empty();
        return false;
    }
    return true;
}

void CStreamingCinemat::packageHandler__cin(int, const char* chunkName, CInStream& data)
{
    char file[kStreamingCinematFileNameLength];
    makeStreamingCinematFileName(chunkName, file, sizeof file);
    // A cinematic already listed, or a full list, leaves the chunk unread and reports nothing.
    if (findStreamingCinemat(file) || gStreamingCinematCount >= kMaxStreamingCinemats)
        return;
    CStreamingCinemat* cinemat = new CStreamingCinemat;
    FastString error;
    // A bad header in a package goes to GTFO, whereas cacheStreamingCinemat only prints the error
    // and returns false.
    if (!cinemat->loadHeader(data, error, file))
        GTFO("%s", static_cast<const char*>(error));
    gStreamingCinematList[gStreamingCinematCount++] = cinemat;
}

// Expects the form made by makeStreamingCinematFileName; a bare "intro" does not match the entry
// "intro.cinemat".
CStreamingCinemat* findStreamingCinemat(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < gStreamingCinematCount; ++i)
        if (__zel_stricmp(gStreamingCinematList[i]->getFileName(), name) == 0)
            return gStreamingCinematList[i];
    return nullptr;
}

bool cacheStreamingCinemat(const char* name)
{
    char file[kStreamingCinematFileNameLength];
    makeStreamingCinematFileName(name, file, sizeof file);
    if (findStreamingCinemat(file))
        return true;
    if (gStreamingCinematCount >= kMaxStreamingCinemats)
        return false;
    CStreamingCinemat* cinemat = new CStreamingCinemat;
    FastString error;
    if (!cinemat->load(name, error)) {
        REDTEXT("CINEMAT", "%s\n", static_cast<const char*>(error));
        delete cinemat;
        return false;
    }
    // Listed only after a successful load, so every entry added here has a complete header.
    gStreamingCinematList[gStreamingCinematCount++] = cinemat;
    return true;
}

// Stopped cinematics stay in the list and need no new load to be found again.
void stopStreamingCinemats()
{
    for (int i = 0; i < gStreamingCinematCount; ++i)
        if (gStreamingCinematList[i]->getState() != 0)
            gStreamingCinematList[i]->stop();
}

// Pointers obtained from findStreamingCinemat are invalid after this, as the objects themselves
// are deleted.
void resetStreamingCinematCache()
{
    for (int i = 0; i < gStreamingCinematCount; ++i) {
        gStreamingCinematList[i]->stop();
        delete gStreamingCinematList[i];
        gStreamingCinematList[i] = nullptr;
    }
    gStreamingCinematCount = 0;
}

void installStreamingCinemats()
{
    gGameBaseSystems.packageHandlers[eGamePackageHandler_cin] = CStreamingCinemat::packageHandler__cin;
    gGameLoopSystems.stopStreamingCinemats = stopStreamingCinemats;
    gLevelPrepSystems.resetStreamingCinematCache = resetStreamingCinematCache;
}

void uninstallStreamingCinemats()
{
    gLevelPrepSystems.resetStreamingCinematCache = nullptr;
    gGameLoopSystems.stopStreamingCinemats = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_cin] = nullptr;
}
