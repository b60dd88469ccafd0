// Reading the level set file "sets\<name>.bst": the version header, the
// settings, the sky box, the materials, the rooms with their parts and
// trees, the lights, probes, doorways, breakers, hardware brushes, water
// visibility, the room BSP and the navigation block.
//
// Every field is read on its own, little-endian. Every count is checked
// against the table it fills and against the bytes left in the file before
// anything is allocated, so that a bad file ends in an error (the load
// fails with "Error loading set %s. %s") instead of a write past a table.
#include "engine/world/portal_set.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_light.h"

// Entry i pairs with message i of kVersionMessages, because loadVersionHeaderBinary indexes both
// with one counter. A word added here needs its message at the same place.
const int32_t CPortalSet::kVersionWords[CPortalSet::kVersionWordCount] = {133, 7, 0x6001A, 2, 9, 11, 3, 1, 43};

namespace {

const char kSetDirectory[] = "sets";
// openSetFile writes up to this many bytes through a bare pointer, so a path buffer handed to it
// must have this size.
constexpr int kPathSize = 256;
// Bytes of the records that have a fixed size.
constexpr int kRoomNameBytes = 64;
// Width of the name field in render and collision part records. nameHash reads that many bytes
// from the file however short the name is.
constexpr int kPartNameBytes = 32;
// Three vectors of 12 bytes make 36, and two texture records follow. The assert below pins the sum
// at 620, which leaves 292 bytes for one texture record.
constexpr int kProbeRecordBytes = 3 * 12 + 2 * SStreamingTexture::kRecordBytes;
// A light record: name, position, angles, 13 words (focal length to near
// clip), size, intensity and the value count, then the values and three
// texture names.
constexpr int kLightHeadBytes = 32 + 12 + 12 + 4 * 13 + 12 + 4 + 4;
// The fewest bytes a light record can take (no values).
constexpr int kMinLightRecordBytes = kLightHeadBytes + 3 * CPortalLight::kTextureNameField;
// Mesh index, position and a 3 by 3 matrix of floats, 52 bytes together, in the order in which
// loadBstStream reads them.
constexpr int kBrushInstanceRecordBytes = 4 + 12 + 36;
// A mesh header without morph targets: version, bounds, packet header.
constexpr int kMinMeshHeaderBytes = 4 + 24 + 28;
// An asset build dependency list without entries.
constexpr int kEmptyDependencyListBytes = 20;
// Characters of the water texture name, its zero included.
constexpr int kWaterNameLimit = CPortalSet::kWaterMaterialNameSize;
// Version word messages, in header order.
const char* const kVersionMessages[CPortalSet::kVersionWordCount] = {
    "Wrong .BST version %d, current version is %d.",
    "Wrong Texture version %d, current version is %d",
    "Wrong Material version %d, current version is %d",
    "Wrong mesh version %d, current version is %d",
    "Wrong render packet version %d, current version is %d",
    "Wrong breaker version %d, current version is %d",
    "Wrong breaker properties version %d, current version is %d",
    "Wrong event version %d, current version is %d",
    "Wrong light properties version %d, current version is %d",
};

// The terms follow the reads in readDoorway: link count, all link slots, outline count, all
// outline slots, then five words for the kept value, two rooms and two counts.
static_assert(SDoorway::kRecordBytes == 4 + 4 * SPortalNode::kMaxLinks + 4 + 12 * SPortalNode::kMaxOutline + 5 * 4,
              "doorway record layout");
// The 7 words are the type, width, height, transparency, mip count and two stored words that
// readStreamingTexture takes after the texture name.
static_assert(SStreamingTexture::kRecordBytes == SStreamingTexture::kTextureBytes + 7 * 4, "texture record layout");
// The 8 words are the ground type, the flags and the six floats of the bounds, which makes 64
// bytes with the name.
static_assert(CCollisionPart::kRecordBytes == kPartNameBytes + 8 * 4, "collision part record layout");
static_assert(kProbeRecordBytes == 620, "probe record layout");

// Reads the set file's values in order. The first fault is kept in the
// error; every read after it fails, so a loader can chain reads and test
// once.
class CSetFileReader
{
public:
    // Stream and error are held by reference and must outlive the reader. Several readers may work
    // on one stream in turn, but the failed flag belongs to one reader, so a failure in another
    // has to be passed on by its return value.
    CSetFileReader(CInStream& in, String& error) : in(in), error(error) {}

    // Lets a run of unchecked reads be tested once at its end. The test must come before the read
    // values are used, since a failed read leaves its target as it was or partly filled.
    bool ok() const { return !failed; }

    // Returns false in every case, so a loader can write "return r.fail(...)". The attribute
    // numbers are 2 and 3 because the hidden this pointer counts as argument 1.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // A later failure is usually a consequence of the first one, so the first message is kept.
        if (failed)
            return false;
        failed = true;
        char text[512];
        va_list args;
        va_start(args, format);
        // Cuts the message at 511 characters, so a long room name cannot run past the buffer.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        error = text;
        return false;
    }

    // Bytes left in the file, or -1 when the stream does not know.
    int remaining()
    {
        const int length = in.getLength();
        const int position = in.tell();
        if (length < 0 || position < 0)
            return -1;
        // A position at or past the end gives 0 rather than a negative number, which need would
        // take for an unknown length.
        return length > position ? length - position : 0;
    }

    // The record of `bytes` bytes fits in what is left of the file.
    bool need(long long bytes, const char* what)
    {
        // Checks without consuming anything. With an unknown length (-1) the check passes, and a
        // file that is too short is then found by the read itself. The size is 64 bits wide so
        // that a product of count and record size cannot wrap before the comparison.
        if (failed)
            return false;
        const int left = remaining();
        if (left >= 0 && bytes > left)
            return fail("Unexpected end of file reading %s", what);
        return true;
    }

    bool bytes(void* out, int count, const char* what)
    {
        if (failed)
            return false;
        // A short read is a failure, although part of the buffer may already have been overwritten
        // by then.
        if (in.read(out, count) != count)
            return fail("Unexpected end of file reading %s", what);
        return true;
    }

    // The type of the target decides how many bytes are consumed, so changing the type of a field
    // that is loaded this way changes the file layout as well.
    template <class T> bool value(T* out, const char* what)
    {
        if (failed)
            return false;
        if (!readBinary(in, out))
            return fail("Unexpected end of file reading %s", what);
        return true;
    }

    // A flag takes a whole 32-bit word in the file and becomes 0 or 1. Comparing with zero
    // matters: a stored 256 gives 1, where cutting the word to a byte would give 0.
    bool flag(uint8_t* out, const char* what)
    {
        int32_t word = 0;
        if (!value(&word, what))
            return false;
        *out = word != 0;
        return true;
    }

    bool vector(CVector* out, const char* what)
    {
        // The parts go through a local array so that the target changes only when all three floats
        // were read.
        float v[3];
        if (!value(&v[0], what) || !value(&v[1], what) || !value(&v[2], what))
            return false;
        *out = CVector(v[0], v[1], v[2]);
        return true;
    }

    bool box(CBoundingBox3D* out, const char* what)
    {
        // The low corner is stored first, then the high one, 24 bytes in all.
        CVector low, high;
        if (!vector(&low, what) || !vector(&high, what))
            return false;
        *out = CBoundingBox3D(low, high);
        return true;
    }

    // A count of records of at least recordBytes each: 0 to limit, and
    // no more records than the file can hold.
    bool count(int32_t* out, int limit, int recordBytes, const char* what)
    {
        // The value lands in the target before it is checked, so after a failure the target may
        // hold a bad count. Callers must not use it unless this returns true.
        if (!value(out, what))
            return false;
        if (*out < 0)
            return fail("Bad %s count %d", what, *out);
        if (*out > limit)
            return fail("Too many %s: %d, at most %d", what, *out, limit);
        // The product is formed in 64 bits: 10,000,000 records of 292 bytes are 2,920,000,000
        // bytes, more than a 32-bit int holds. The test is a lower bound, as some records are
        // longer than recordBytes.
        return need((long long)*out * recordBytes, what);
    }

    // A fixed-size name field; it must hold its terminating zero.
    bool name(char* out, int size, const char* what)
    {
        if (!bytes(out, size, what))
            return false;
        // The zero may stand anywhere in the field. What follows it is kept in the buffer but is
        // not part of the name.
        if (!std::memchr(out, 0, size)) {
            // Ends the text even on this failure path, so that code which still prints the name
            // stops inside the field.
            out[size - 1] = 0;
            return fail("Name without end in %s", what);
        }
        return true;
    }

    // A name hashed ignoring case; only the hash is kept.
    bool nameHash(uint32_t* out, const char* what)
    {
        // The field is read at its full width of 32 bytes, so the text holds at most 31
        // characters.
        char text[kPartNameBytes];
        if (!name(text, sizeof text, what))
            return false;
        *out = computeStringHashIgnoreCase(text, 0);
        return true;
    }

    // A string stored as its characters, a zero and zero padding to a
    // multiple of 4 bytes; at most `size` bytes with the zero.
    bool paddedString(char* out, int size, const char* what)
    {
        // Clearing first leaves zeros behind the string, whatever the buffer held before. The size
        // must be a multiple of 4, because the loop reads whole groups.
        std::memset(out, 0, size);
        for (int at = 0; at < size; at += 4) {
            if (!bytes(out + at, 4, what))
                return false;
            // The group that holds the zero is the last one. "abc" takes 4 bytes, while "abcd"
            // takes 8, since its zero needs a group of its own.
            if (std::memchr(out + at, 0, 4))
                return true;
        }
        out[size - 1] = 0;
        return fail("Name without end in %s", what);
    }

    // For loaders that read from the bare stream. They move the same file position but cannot set
    // this reader's failed flag, so callers check with need beforehand that at least the smallest
    // record is left.
    CInStream& stream() { return in; }

private:
    CInStream& in;
    String& error;
    bool failed = false;
};

// Reads one record of kRecordBytes: the bookkeeping bytes, the texture name, then seven words. The
// order of the reads is the layout, so none of them can be moved.
bool readStreamingTexture(CSetFileReader& r, SStreamingTexture* out, const char* what)
{
    uint8_t head[SStreamingTexture::kBookkeepingBytes];
    if (!r.bytes(head, sizeof head, what))
        return false;
    std::memcpy(out->bookkeeping, head, sizeof head);
    if (!r.name(out->texture.name, (int)sizeof out->texture.name, what))
        return false;
    // All seven words are read before the first is assigned, so a record that is cut short leaves
    // the format untouched.
    int32_t words[7];
    for (int32_t& word : words)
        if (!r.value(&word, what))
            return false;
    out->format.type = words[0];
    out->format.width = words[1];
    out->format.height = words[2];
    out->format.transparency = words[3];
    out->format.mipCount = words[4];
    out->format.storedWords[0] = (uint32_t)words[5];
    out->format.storedWords[1] = (uint32_t)words[6];
    return true;
}

// One int32 index list of a room: a count up to limit, then the entries.
bool readIndexList(CSetFileReader& r, int* count, int32_t* entries, int limit, const char* what)
{
    // Read into a local so that the caller's count is set only once it is known to fit the fixed
    // array. The entries are not checked against their tables here; checkRoomIndices does that
    // when those tables are loaded.
    int32_t n = 0;
    if (!r.count(&n, limit, 4, what))
        return false;
    *count = n;
    for (int i = 0; i < n; ++i)
        if (!r.value(&entries[i], what))
            return false;
    return true;
}

// A part comes in two forms that share their first 50 bytes. A hardware brush part ends with the
// index of its instance, while any other part goes on with a mesh header.
bool readRenderPart(CSetFileReader& r, CRenderPart& part)
{
    const char* what = "render part";
    if (!r.need(2 + kPartNameBytes + 16, what) || !r.value(&part.materialIndex, what) ||
        !r.nameHash(&part.nameHash, what) || !r.value(&part.flags, what) || !r.value(&part.renderType, what) ||
        !r.value(&part.sortType, what))
        return false;
    // The sort bias is little-endian like the record's other values, as the
    // set writer stores it.
    if (!r.value(&part.sortBias, what))
        return false;
    // The instance index cannot be checked yet, because the instances come much later in the file.
    // checkRoomIndices does it.
    if (part.isHardwareBrush())
        return r.value(&part.brushInstance, what);
    // Marks a part that uses no hardware brush instance.
    part.brushInstance = -1;
    // loadHeader takes the bare stream and returns nothing that is tested here, so the smallest
    // header, 56 bytes, must be known to be present first.
    if (!r.need(kMinMeshHeaderBytes, "render part mesh header"))
        return false;
    part.loadHeader(r.stream());
    return true;
}

bool readCollisionPart(CSetFileReader& r, CCollisionPart& part)
{
    const char* what = "collision part";
    // The size check covers the whole 64-byte record, and the chain then stops at the first read
    // that fails.
    return r.need(CCollisionPart::kRecordBytes, what) && r.nameHash(&part.nameHash, what) &&
           r.value(&part.groundType, what) && r.value(&part.flags, what) && r.box(&part.bounds, what);
}

// Reads one room in file order. Material indices are checked on the spot, since the materials are
// loaded before the rooms. Indices of probes, lights, rooms, doorways and brush instances have to
// wait for checkRoomIndices.
bool readRoom(CSetFileReader& r, CRoom& room, int materialCount)
{
    // The word is read to keep the file position right and is then dropped.
    int32_t unused = 0;
    if (!r.name(room.name, kRoomNameBytes, "room name") || !r.flag(&room.isOutdoor, "room") ||
        !r.flag(&room.keptFlag, "room") || !r.flag(&room.usesSimpleVisibility, "room") ||
        !r.flag(&room.seesSky, "room") || !r.value(&room.keptValues[0], "room") ||
        !r.value(&room.keptValues[1], "room") || !r.value(&unused, "room") || !r.value(&room.skyIndex, "room"))
        return false;
    if (!readStreamingTexture(r, &room.lightmap, "room lightmap"))
        return false;
    room.lightmap.texture.slot = -1;

    int32_t textures = 0;
    // This table is allocated to fit, so the limit merely keeps the byte size within an int: with
    // 292-byte records it is 7,354,395. The bytes left in the file are the tighter bound in
    // practice.
    if (!r.count(&textures, 0x7fffffff / SStreamingTexture::kRecordBytes, SStreamingTexture::kRecordBytes,
                 "streaming textures"))
        return false;
    if (textures > 0) {
        room.streamingTextures = new SStreamingTexture[textures];
        if (!room.streamingTextures)
            GTFO("Out of memory");
        // Set before the records are read, so that the room already describes its table correctly
        // if one of them fails.
        room.streamingTextureCount = textures;
        for (int i = 0; i < textures; ++i)
            if (!readStreamingTexture(r, &room.streamingTextures[i], "streaming texture"))
                return false;
    }
    if (!readIndexList(r, &room.probeCount, room.probes, CRoom::kMaxProbes, "room probes"))
        return false;

    // Both counts stand ahead of the parts in the file, and allocGeometryMemory needs the two
    // together.
    int32_t renderCount = 0, collisionCount = 0;
    if (!r.count(&renderCount, 0x7fffffff / 64, 2 + kPartNameBytes + 16, "render parts") ||
        !r.count(&collisionCount, 0x7fffffff / 64, CCollisionPart::kRecordBytes, "collision parts"))
        return false;
    if (!room.allocGeometryMemory(renderCount, collisionCount))
        GTFO("Out of memory");
    for (int i = 0; i < renderCount; ++i) {
        CRenderPart& part = room.renderParts[i];
        if (!readRenderPart(r, part))
            return false;
        // Materials are numbered from 0, so with 12 materials the index 11 passes and 12 fails the
        // load.
        if (part.materialIndex < 0 || part.materialIndex >= materialCount)
            return r.fail("Render part %d of room %s names material %d of %d", i, room.name, part.materialIndex,
                          materialCount);
    }
    for (int i = 0; i < collisionCount; ++i)
        if (!readCollisionPart(r, room.collisionParts[i]))
            return false;

    // The tree reads from the bare stream, so its first 8 bytes must be known to be there. It is
    // also handed the room, whose parts are filled by now.
    if (!r.need(8, "room collision tree"))
        return false;
    room.tree.loadBinary(r.stream(), &room);

    // The chain follows the file order and stops at the first failure. The limits are the sizes of
    // the room's fixed arrays.
    return readIndexList(r, &room.pvsCount, room.pvs, CRoom::kMaxPVS, "PVS entries") &&
           readIndexList(r, &room.lightCount, room.lights, CRoom::kMaxLights, "room lights") &&
           readIndexList(r, &room.adjacentRoomCount, room.adjacentRooms, CRoom::kMaxAdjacentRooms,
                         "adjacent rooms") &&
           r.value(&room.streamOffset, "room") && r.value(&room.streamSize, "room") &&
           r.box(&room.bounds, "room bounds");
}

// A light record is taken whole into memory first, so a record cut short or
// with more values than a light holds fails the load instead of stopping the
// program in the light's own reader.
bool readLight(CSetFileReader& r, CPortalLight& light)
{
    constexpr int kHeadBytes = kLightHeadBytes;
    // Sized for the largest record allowed, one with kMaxValues values, so the second read below
    // fits once the value count has passed its check.
    uint8_t record[kHeadBytes + 4 * CPortalLight::kMaxValues + 3 * CPortalLight::kTextureNameField];
    if (!r.bytes(record, kHeadBytes, "light"))
        return false;
    // The count is the last word of the head. The head is 128 bytes long, so the count is at
    // offset 124.
    int32_t valueCount;
    std::memcpy(&valueCount, record + kHeadBytes - 4, 4);  // little-endian, as the file
    if (valueCount < 0 || valueCount > CPortalLight::kMaxValues)
        return r.fail("Too many light values: %d, at most %d", valueCount, CPortalLight::kMaxValues);
    // With 10 values the rest is 40 bytes plus the three texture name fields. The names follow the
    // values directly, so their offset depends on the count.
    const int restBytes = 4 * valueCount + 3 * CPortalLight::kTextureNameField;
    if (!r.bytes(record + kHeadBytes, restBytes, "light"))
        return false;
    // The memory stream ends exactly where the record does, so the light's reader cannot run on
    // into the next record of the file.
    CInStreamMemory in(record, kHeadBytes + restBytes);
    light.loadBinary(in);
    return true;
}

bool readProbe(CSetFileReader& r, CLightingProbe& probe)
{
    const char* what = "lighting probe";
    // The angles are stored as a plain vector between position and direction, and are turned into
    // Euler angles once the reads have succeeded.
    CVector angles;
    if (!r.need(kProbeRecordBytes, what) || !r.vector(&probe.position, what) || !r.vector(&angles, what) ||
        !r.vector(&probe.direction, what))
        return false;
    probe.orientation = CEulerAngles(angles.x, angles.y, angles.z);
    return readStreamingTexture(r, &probe.ambientTexture, what) &&
           readStreamingTexture(r, &probe.secondTexture, what);
}

// The record has a fixed size: all link and outline slots are stored, whatever the two counts say.
// That is why the loops run over the whole arrays and the counts are checked afterwards.
bool readDoorway(CSetFileReader& r, SDoorway& door, int roomCount)
{
    const char* what = "doorway";
    if (!r.need(SDoorway::kRecordBytes, what) || !r.value(&door.linkCount, what))
        return false;
    for (int32_t& link : door.links)
        if (!r.value(&link, what))
            return false;
    if (!r.value(&door.outlineCount, what))
        return false;
    for (CVector& point : door.outline)
        if (!r.vector(&point, what))
            return false;
    if (!r.value(&door.kept, what) || !r.value(&door.rooms[0], what) || !r.value(&door.rooms[1], what) ||
        !r.value(&door.counts[0], what) || !r.value(&door.counts[1], what))
        return false;
    if (door.linkCount < 0 || door.linkCount > SPortalNode::kMaxLinks)
        return r.fail("Doorway has %d links, at most %d", door.linkCount, SPortalNode::kMaxLinks);
    if (door.outlineCount < 0 || door.outlineCount > SPortalNode::kMaxOutline)
        return r.fail("Doorway has %d outline points, at most %d", door.outlineCount, SPortalNode::kMaxOutline);
    // -1 is accepted as a room value, and any other value must name a loaded room. This needs the
    // final room count, so doorways are read after the rooms.
    for (int32_t room : door.rooms)
        if (room < -1 || room >= roomCount)
            return r.fail("Doorway joins room %d of %d", room, roomCount);
    return true;
}

// Indices the rooms list into tables read after them.
bool checkRoomIndices(CSetFileReader& r, const CPortalSet& set)
{
    // Runs when all tables are loaded and before anything follows these indices. The first bad
    // index fails the whole set and is reported with the name of its room.
    for (int i = 0; i < set.roomCount; ++i) {
        const CRoom& room = set.rooms[i];
        for (int k = 0; k < room.probeCount; ++k)
            if (room.probes[k] < 0 || room.probes[k] >= set.probeCount)
                return r.fail("Room %s lists probe %d of %d", room.name, room.probes[k], set.probeCount);
        for (int k = 0; k < room.lightCount; ++k)
            if (room.lights[k] < 0 || room.lights[k] >= set.lightCount)
                return r.fail("Room %s lists light %d of %d", room.name, room.lights[k], set.lightCount);
        for (int k = 0; k < room.adjacentRoomCount; ++k)
            if (room.adjacentRooms[k] < 0 || room.adjacentRooms[k] >= set.roomCount)
                return r.fail("Room %s lists adjacent room %d of %d", room.name, room.adjacentRooms[k],
                              set.roomCount);
        for (int k = 0; k < room.pvsCount; ++k) {
            // A PVS entry names a doorway when kDoorwayLinkBit is set and a room otherwise. In a
            // set with 5 rooms and 8 doorways, a plain 5 is refused, while 5 with the bit set
            // names doorway 5.
            const uint32_t entry = (uint32_t)room.pvs[k];
            const bool door = (entry & kDoorwayLinkBit) != 0;
            const uint32_t index = entry & ~kDoorwayLinkBit;
            // Both sides are unsigned, so an entry that was negative in the file turns into a
            // large index and is refused by this one comparison.
            if (index >= (uint32_t)(door ? set.doorwayCount : set.roomCount))
                return r.fail("Room %s lists PVS entry 0x%08x that names nothing", room.name, entry);
        }
        for (int k = 0; k < room.renderPartCount; ++k) {
            const CRenderPart& part = room.renderParts[k];
            // Applies to hardware brush parts alone; the others hold -1 here, which would fail the
            // range test.
            if (part.isHardwareBrush() &&
                (part.brushInstance < 0 || part.brushInstance >= set.hardwareBrushInstanceCount))
                return r.fail("Room %s names hardware brush instance %d of %d", room.name, part.brushInstance,
                              set.hardwareBrushInstanceCount);
        }
    }
    return true;
}

// Probe positions of each room's probes; probes without both textures
// stand far away so that they are never the nearest.
void buildProbePositionTables(CPortalSet& set)
{
    // Far away but still a finite position, so distance calculations need no special case for such
    // probes.
    static const CVector kFarAway(99999.9f, 99999.9f, 99999.9f);
    for (int i = 0; i < set.roomCount; ++i) {
        CRoom& room = set.rooms[i];
        // A room without probes gets no table, so its count must be looked at before its positions
        // are used.
        if (room.probeCount < 1)
            continue;
        room.probePositions = new SLightingProbePosAndIndex[room.probeCount];
        if (!room.probePositions)
            GTFO("CPortalSet::loadBst - Out of memory");
        for (int k = 0; k < room.probeCount; ++k) {
            // The index is used without a check, so checkRoomIndices must have passed before this
            // function runs.
            const int index = room.probes[k];
            const CLightingProbe& probe = set.probes[index];
            room.probePositions[k].position = probe.hasTextures() ? probe.position : kFarAway;
            // Stores the index into the set's probe table, not the place in the room's own list,
            // so a search result leads straight to the probe.
            room.probePositions[k].probeIndex = index;
        }
    }
}

// Builds the file name in the caller's buffer, which must hold kPathSize bytes. The buffer is
// filled even when opening fails, because callers print it in their error message.
bool openSetFile(CInStreamFile& file, const char* name, char* path)
{
    std::snprintf(path, kPathSize, "%s", name);
    changeExtension(path, "bst");
    return file.open(kSetDirectory, path, eFileMode_Binary);
}

// Shared by the full load and by loadInitializationData, so both read the same layout. The outputs
// change only if all three values were read.
bool readInitializationValues(CSetFileReader& r, int* size1, int* size2, uint8_t* shadows)
{
    int32_t a = 0, b = 0;
    if (!r.value(&a, "initialisation values") || !r.value(&b, "initialisation values") ||
        !r.flag(shadows, "initialisation values"))
        return false;
    *size1 = a;
    *size2 = b;
    return true;
}

}  // namespace

bool CPortalSet::loadVersionHeaderBinary(CInStream& in, String& error, int platform)
{
    (void)platform;  // the material version is the same for every platform
    CSetFileReader r(in, error);
    // Nine words, 36 bytes in all, must match exactly; a newer version is refused just like an
    // older one. Comparing while reading reports the first word that differs.
    for (int i = 0; i < kVersionWordCount; ++i) {
        int32_t word = 0;
        if (!r.value(&word, "version header"))
            return false;
        if (word != kVersionWords[i])
            return r.fail(kVersionMessages[i], word, kVersionWords[i]);
    }
    return true;
}

// Reads just the front of the file, up to the heap sizes and the shadow flag, and stores nothing
// in the set. It has to follow the same order as the start of loadBstStream.
bool CPortalSet::loadInitializationData(const char* name, int* heapSize1, int* heapSize2, bool* outdoorShadowMaps,
                                        String& error)
{
    CInStreamFile file;
    char path[kPathSize];
    if (!openSetFile(file, name, path)) {
        error.printf("Can't open %s", path);
        return false;
    }
    if (!loadVersionHeaderBinary(file, error, 0))
        return false;
    CSetFileReader r(file, error);
    // The skip function works on the bare stream, so at least an empty list, 20 bytes, must be
    // left before it is called.
    if (!r.need(kEmptyDependencyListBytes, "asset build dependency list"))
        return false;
    skipAssetBuildDependencyList(file);
    uint8_t shadows = 0;
    if (!readInitializationValues(r, heapSize1, heapSize2, &shadows))
        return false;
    *outdoorShadowMaps = shadows != 0;
    file.close();
    return true;
}

// Reads the last block that loadBstStream takes from the file. Without a navigation mesh object
// the version is still checked, but the body stays unread, which does no harm because nothing is
// read after it.
bool CPortalSet::loadNavBinary(CInStream& in, String& error)
{
    CSetFileReader r(in, error);
    int32_t version = 0;
    if (!r.value(&version, "navigation block"))
        return false;
    // A wrong version goes to GTFO instead of the error string, unlike the other faults found
    // here.
    if (version != kNavVersion)
        GTFO("Bad Navigation data file version. Current version is %d", kNavVersion);
    // A mesh with bad counts or indices, or one that memory cannot hold,
    // leaves the mesh empty (a warning) and the set loads; a block that ends
    // early is a bad file.
    bool truncated = false;
    // A mesh that failed for another reason than a short block leaves truncated false, and the
    // function still returns true.
    if (gNavMesh && !gNavMesh->loadBinary(in, &truncated) && truncated)
        return r.fail("Unexpected end of file reading navigation block");
    return true;
}

bool CPortalSet::loadBst(const char* name, String& error)
{
    // Emptied before the file is opened, so a set that cannot be opened does not leave the
    // previous one in place.
    unload();
    CInStreamFile file;
    char path[kPathSize];
    if (!openSetFile(file, name, path)) {
        error.printf("Can't open %s.", path);
        return false;
    }
    return loadBstStream(file, path, error);
}

// Loads the whole set from an open stream. The statements follow the file order, and later blocks
// are checked against earlier counts. On failure the set stays partly filled; load then calls
// unload, and a caller that comes here directly has to do the same.
bool CPortalSet::loadBstStream(CInStream& file, const char* path, String& error)
{
    // On the way in from load this is the third call in a row, so unload must cope with a set that
    // is already empty.
    unload();
    if (!loadVersionHeaderBinary(file, error, 0))
        return false;
    CSetFileReader r(file, error);
    if (!r.need(kEmptyDependencyListBytes, "asset build dependency list"))
        return false;
    skipAssetBuildDependencyList(file);
    // The water file is found by the set's file name until load names it.
    std::snprintf(setName, sizeof setName, "%s", path);

    const char* settings = "settings";
    // The results of these calls are ignored on purpose: after a failure the reader turns the rest
    // into no-ops, and the ok test below catches it.
    readInitializationValues(r, &streamingHeapSize1, &streamingHeapSize2, &wantsOutdoorShadowMaps);
    for (float& c : ambient)
        r.value(&c, settings);
    for (float& c : moonAmbient)
        r.value(&c, settings);
    r.flag(&moonFlag, settings);
    r.value(&keptSetting1, settings);
    // Needed before loadSkyBox, which gets the stream and not the reader and so would read on
    // after a failure here.
    if (!r.ok())
        return false;

    if (!loadSkyBox(file, error))
        return false;

    // The settings go on after the sky box with the same reader. Reordering two lines of this run
    // shifts every later value.
    r.flag(&moonLightsActors, settings);
    r.flag(&fogEnabled, settings);
    for (int& c : fogColor)
        r.value(&c, settings);
    r.value(&fogBegin, settings);
    r.value(&fogEnd, settings);
    r.value(&fogMax, settings);
    r.flag(&volFogEnabled, settings);
    r.value(&volFogParticleCount, settings);
    r.value(&volFogParticleSize, settings);
    r.value(&volFogAlpha, settings);
    r.vector(&volFogDrift, settings);
    r.value(&keptSetting2, settings);
    for (float& v : keptSetting3)
        r.value(&v, settings);
    for (uint32_t& v : keptSetting4)
        r.value(&v, settings);
    r.flag(&waterEnabled, settings);
    r.value(&waterHeight, settings);
    for (int& c : waterColor)
        r.value(&c, settings);
    r.value(&waterAlpha, settings);
    r.value(&waterTextureFlag, settings);
    // The field has no fixed length: a 5-character name takes 8 bytes and a 3-character name takes
    // 4. The settings after it therefore have no fixed offset in the file.
    r.paddedString(waterMaterialName, kWaterNameLimit, "water texture name");
    for (float& v : keptSetting5)
        r.value(&v, settings);
    r.value(&keptSetting6, settings);
    for (int32_t& v : keptSetting7)
        r.value(&v, settings);
    r.flag(&largeAllOutdoorSetFlag, settings);
    r.value(&keptSetting8, settings);
    // Must stand before the light and fog calls, which would otherwise work with values that were
    // not read.
    if (!r.ok())
        return false;
    // The ambient light and fog take their values at once: the file's
    // values are both the current and the target state.
    setAmbientLight(ambient[0], ambient[1], ambient[2], 0);
    setFog(fogColor[0], fogColor[1], fogColor[2], fogBegin, fogEnd, fogMax, 0);

    int32_t count = 0;
    // The material table has a fixed size, so here the limit guards the array itself.
    if (!r.count(&count, kMaxMaterials, 4, "materials"))
        return false;
    for (int i = 0; i < count; ++i) {
        CMaterial* material = CMaterialCache::loadBinary(file, 4);
        if (!material)
            return r.fail("Bad material record %d", i);
        // Counted after it has loaded, so a bad record is not included and materialCount covers
        // exactly the pointers that were stored.
        materials[materialCount++] = material;
    }
    // The masks form a table of their own behind all material records, one for each material in
    // the same order.
    for (int i = 0; i < count; ++i)
        if (!r.value(&streamedTextureMask[i], "material texture masks"))
            return false;

    if (!r.count(&count, kMaxRooms, kRoomNameBytes, "rooms"))
        return false;
    // The loop below runs to roomCount, so it relies on this call to set it.
    allocRoomMemory(count);
    for (int i = 0; i < roomCount; ++i)
        if (!readRoom(r, rooms[i], materialCount))
            return false;

    if (!r.count(&count, 0x7fffffff / kMinLightRecordBytes, kMinLightRecordBytes, "lights"))
        return false;
    if (count > 0) {
        lights = new CPortalLight[count];
        if (!lights)
            GTFO("CPortalSet::allocLightMemory - Out of memory");
        // As with the room tables, the count is set before the records are read, so it matches the
        // allocated array even if a light fails.
        lightCount = count;
        for (int i = 0; i < count; ++i)
            if (!readLight(r, lights[i]))
                return false;
    }

    // The division keeps count times 620 within an int, which allows at most 3,463,683 probes.
    if (!r.count(&count, 0x7fffffff / kProbeRecordBytes, kProbeRecordBytes, "lighting probes"))
        return false;
    if (count > 0) {
        probes = new CLightingProbe[count];
        if (!probes)
            GTFO("CPortalSet::allocLightingProbeMemory - Out of memory");
        probeCount = count;
        for (int i = 0; i < count; ++i)
            if (!readProbe(r, probes[i]))
                return false;
    }

    if (!r.count(&count, 0x7fffffff / SDoorway::kRecordBytes, SDoorway::kRecordBytes, "doorways"))
        return false;
    if (count > 0) {
        doorways = new SDoorway[count];
        if (!doorways)
            GTFO("CPortalSet::allocDoorwayMemory - Out of memory");
        doorwayCount = count;
        // The room count is final here, and readDoorway checks both sides of the doorway against
        // it.
        for (int i = 0; i < count; ++i)
            if (!readDoorway(r, doorways[i], roomCount))
                return false;
    }

    if (!loadBreakers(file, error))
        return false;

    int32_t meshes = 0, instances = 0;
    // Both counts come first, then the instances, then the meshes. The instances are read before
    // the meshes they refer to.
    if (!r.count(&meshes, 0x7fffffff / kMinMeshHeaderBytes, kMinMeshHeaderBytes, "hardware brush meshes") ||
        !r.count(&instances, 0x7fffffff / kBrushInstanceRecordBytes, kBrushInstanceRecordBytes,
                 "hardware brush instances"))
        return false;
    if (instances > 0) {
        hardwareBrushInstances = new SHardwareBrushInstance[instances];
        if (!hardwareBrushInstances)
            GTFO("CPortalSet::allocHardwareBrushMemory - Out of memory");
        hardwareBrushInstanceCount = instances;
        for (int i = 0; i < instances; ++i) {
            SHardwareBrushInstance& instance = hardwareBrushInstances[i];
            r.value(&instance.meshIndex, "hardware brush instance");
            r.vector(&instance.position, "hardware brush instance");
            for (auto& row : instance.orientation.m)
                for (float& v : row)
                    r.value(&v, "hardware brush instance");
            if (!r.ok())
                return false;
            // Compared with the local count, because hardwareBrushMeshCount is not set until the
            // meshes are allocated further down.
            if (instance.meshIndex < 0 || instance.meshIndex >= meshes)
                return r.fail("Hardware brush instance %d names mesh %d of %d", i, instance.meshIndex, meshes);
        }
    }
    if (meshes > 0) {
        hardwareBrushMeshes = new CMesh[meshes];
        if (!hardwareBrushMeshes)
            GTFO("CPortalSet::allocHardwareBrushMemory - Out of memory");
        hardwareBrushMeshCount = meshes;
        for (int i = 0; i < meshes; ++i) {
            if (!r.need(kMinMeshHeaderBytes, "hardware brush mesh"))
                return false;
            // Header and data alternate mesh by mesh, and the header must be loaded first. The
            // rooms' render parts, by contrast, take just a header from this file.
            hardwareBrushMeshes[i].loadHeader(file);
            hardwareBrushMeshes[i].loadData(file);
        }
    }

    // One byte for each room, in room order, with no count of its own in the file.
    for (int i = 0; i < roomCount; ++i)
        if (!r.bytes(&globalWaterVis[i], 1, "water visibility"))
            return false;

    // The earliest point at which all tables named by the rooms exist. It has to stay ahead of the
    // next call, which uses the probe indices unchecked.
    if (!checkRoomIndices(r, *this))
        return false;
    buildProbePositionTables(*this);

    // The BSP comes first in the file. If it fails, the navigation block is not tried, as the file
    // position would mean nothing.
    if (!loadBspBinary(file, error) || !loadNavBinary(file, error))
        return false;
    // Done after the last read from the set file, and skipped when the settings turn water off. A
    // failure here fails the set.
    if (waterEnabled && !loadWater(error))
        return false;
    // Reached only when every block has loaded, so a set that failed is not marked as finished.
    finishedLoading(false);
    return true;
}

// The full load: reads the set file, fixes the names, then sets up the streaming heap. Each
// failure path unloads, so false leaves no half-loaded set behind.
bool CPortalSet::load(const char* name, String& error, CStrList& warnings)
{
    (void)warnings;
    char drive[kPathSize], directory[kPathSize], base[kPathSize], extension[kPathSize];
    splitFilename(name, drive, directory, base, extension);
    unload();
    // Holds the reason by itself, so the message can be wrapped: a missing file gives "Error
    // loading set attic. Can't open attic.bst."
    FastString inner;
    if (!loadBst(name, inner)) {
        error.printf("Error loading set %s. %s", name, (const char*)inner);
        unload();
        return false;
    }
    // Replaces the file name that loadBstStream stored for the water lookup, so it must come after
    // loadBst. From here on the name has neither directory nor extension.
    std::snprintf(setName, sizeof setName, "%s", base);
    std::snprintf(streamFileName, sizeof streamFileName, "%s.pst", base);
    // The message of a heap failure is passed on as it is, without the "Error loading set" prefix.
    if (!initStreamingHeap(calculateStreamingHeapSize(false), error)) {
        unload();
        return false;
    }
    checkStreamingHeap();
    return true;
}

bool CPortalSet::platformStreamsRoomTextures(int platform)
{
    // A number that is not listed gives false, so a new platform that streams room textures has to
    // be added here.
    return platform == 3 || platform == 7 || platform == 8 || platform == 9 || platform == 10;
}
