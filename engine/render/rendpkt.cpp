// Render packets: loading, streaming attachment and the checks of loaded
// data. Drawing is in wiirend_packet.cpp.
#include "engine/render/rendpkt.h"

#include "engine/core/heap.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/morph.h"
#include "engine/render/wiirend_tev.h"
#include "sdk/gx/gx.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Loads a render packet's header and data from a stream, or attaches data the caller loaded, and
// checks the data before it may be drawn. loadHeader has to come first, because loadData and
// loadStreamingData use the size, vertex type and counts it read. Both test the packet version,
// then run checkGCPacketData and keep its answer in dataChecked, which isDrawable reads. ownsData
// decides who frees the data: memory from loadData is freed here, attached memory is left to the
// caller. The small functions at the top turn vertex flags into the sizes and index counts the
// check needs.
int texSetBytes(uint8_t frac)
{
    return frac == 255 ? 8 : 4;
}

// Has to test the flags in the same order as colourCount, since one gives the bytes and the other
// the indices of the same layout. Color with Alpha and Color1 is 4 + 2 = 6 bytes and two indices;
// Alpha with LightMap but without Color is 2 bytes and one index, whatever Color1 says.
int colourBytes(uint32_t f)
{
    if (f & eWiiVtx_Color)
        return ((f & eWiiVtx_Alpha) ? 4 : 2) + ((f & eWiiVtx_Color1) ? 2 : 0);
    if ((f & eWiiVtx_Alpha) && (f & eWiiVtx_LightMap))
        return 2;
    if (f & eWiiVtx_Alpha)
        return 2 + ((f & eWiiVtx_Color1) ? 2 : 0);
    return 0;
}

int colourCount(uint32_t f)
{
    if (f & eWiiVtx_Color)
        return (f & eWiiVtx_Color1) ? 2 : 1;
    if ((f & eWiiVtx_Alpha) && (f & eWiiVtx_LightMap))
        return 1;
    if (f & eWiiVtx_Alpha)
        return (f & eWiiVtx_Color1) ? 2 : 1;
    return 0;
}

// The first texture set is present whatever the flags are, so the result runs from 1 to 4.
int texSetCount(uint32_t f)
{
    return 1 + ((f & eWiiVtx_LightMap) ? 1 : 0) + ((f & eWiiVtx_Extra1) ? 1 : 0) + ((f & eWiiVtx_Extra2) ? 1 : 0);
}

// Returns false in every case, so a check can write its message and leave in one statement.
// vsnprintf cuts a message that is longer than the buffer.
bool fail(char* fault, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
bool fail(char* fault, int size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(fault, (size_t)size, fmt, args);
    va_end(args);
    return false;
}

// The low three bits of a GX draw opcode hold the vertex format, so they are masked off here and
// compared with the header's format by the caller.
bool validDrawCommand(uint8_t op)
{
    switch (op & 0xF8) {
    case GX_QUADS: case GX_TRIANGLES: case GX_TRIANGLESTRIP: case GX_TRIANGLEFAN: return true;
    default: return false;
    }
}

// The corner records of the display list: each corner's indices are below
// `limit`; the first of each corner also below `firstLimit`.
bool checkCorners(const uint8_t* corners, int count, int perCorner, int indexBytes, uint32_t limit,
                  uint32_t firstLimit, char* fault, int faultSize)
{
    // Reads count * perCorner * indexBytes bytes without a bound of its own, so the caller must
    // first have shown that the list holds them.
    for (int c = 0; c < count; ++c) {
        for (int k = 0; k < perCorner; ++k) {
            const uint8_t* p = corners + ((size_t)c * perCorner + k) * indexBytes;
            const uint32_t index = indexBytes == 2 ? readBE16(p) : p[0];
            if (index >= limit || (k == 0 && index >= firstLimit))
                return fail(fault, faultSize, "corner %d index %u past the %u vertices", c, index,
                            k == 0 && firstLimit < limit ? firstLimit : limit);
        }
    }
    return true;
}

}  // namespace

// A fraction of 255 marks floats: 12 bytes for a position and 8 for a texture set, against 6 and 4
// for 16-bit values. Float positions, a plain normal, Color alone and a float first set make 12 +
// 3 + 2 + 8 = 25 bytes. The check uses this as the least stride of an indexed static packet and as
// the exact corner size of a direct one.
int gcPacketVertexRecordSize(const SGCPacketHeader& h)
{
    const uint32_t f = h.vertexFlags();
    int size = h.positionFrac() == 255 ? 12 : 6;
    size += (f & eWiiVtx_NBT) ? 9 : 3;
    size += colourBytes(f);
    size += texSetBytes(h.tex0Frac());
    if (f & eWiiVtx_LightMap)
        size += texSetBytes(h.lightMapFrac());
    if (f & eWiiVtx_Extra1)
        size += texSetBytes(h.extra1Frac());
    if (f & eWiiVtx_Extra2)
        size += texSetBytes(h.extra2Frac());
    return size;
}

bool checkGCPacketData(const uint8_t* data, int dataSize, int vertexType, int vertexCount, int faceCount,
                       char* fault, int faultSize)
{
    // Comes before any header accessor is used, as those read the 32 bytes without checking.
    if (dataSize < kGCPacketHeaderSize)
        return fail(fault, faultSize, "%d bytes hold no packet header", dataSize);
    const SGCPacketHeader& h = *reinterpret_cast<const SGCPacketHeader*>(data);
    const uint32_t f = h.vertexFlags();
    // Both sizes are 32-bit values from the data; widened to 64 bits, their sum cannot wrap round
    // and pass the next test.
    const uint64_t listSize = h.displayListSize(), arraySize = h.vertexArraySize();
    if (kGCPacketHeaderSize + listSize + arraySize > (uint64_t)dataSize)
        return fail(fault, faultSize, "display list %u and vertex array %u bytes past the %d of the packet",
                    (unsigned)listSize, (unsigned)arraySize, dataSize);
    // An empty list would pass the multiple of 32, so the lower bound is tested too. It also makes
    // the opcode and count in bytes 0 to 3 readable below.
    if (listSize < 4 || listSize % 32 != 0)
        return fail(fault, faultSize, "display list of %u bytes", (unsigned)listSize);
    if (h.vertexFormat() > 7)
        return fail(fault, faultSize, "vertex format %d", h.vertexFormat());
    if (vertexCount < 0 || faceCount < 0)
        return fail(fault, faultSize, "negative counts");
    const uint8_t* list = h.displayList();
    const bool skinned = vertexType == eRenderPacket_Skinned;
    const int indexBytes = h.indexSize() == 2 ? 2 : 1;
    const int perCorner = h.indicesPerCorner();
    // A skinned packet's faces are read from the list's corners, which a
    // 16-bit count bounds.
    const int64_t cornersWanted = skinned ? 3 * (int64_t)faceCount : h.displayListVertexCount();
    // The list must start with one NOP and then the draw command, which puts the 16-bit vertex
    // count at bytes 2 and 3 and the corners at byte 4.
    if (list[0] != GX_NOP || !validDrawCommand(list[1]) || (list[1] & 7) != h.vertexFormat())
        return fail(fault, faultSize, "display list opens with 0x%02x 0x%02x", list[0], list[1]);
    if (skinned && h.displayListVertexCount() < cornersWanted)
        return fail(fault, faultSize, "%d faces need more than the list's %d corners", faceCount,
                    h.displayListVertexCount());
    // The narrowing loses nothing: the count is either the list's own 16-bit one or, for a skinned
    // packet, was just shown not to exceed it.
    const int corners = (int)cornersWanted;
    int recordSize = gcPacketVertexRecordSize(h);
    if (skinned) {
        // Skinned vertices are float positions and normals (format 6);
        // the array binds only vertex alpha colours and plain sets.
        if (h.vertexFormat() != 6 || (f & (eWiiVtx_Color | eWiiVtx_LightMap | eWiiVtx_NBT)) ||
            ((f & eWiiVtx_Color1) && !(f & eWiiVtx_Alpha)) || h.positionFrac() > 15)
            return fail(fault, faultSize, "a skinned packet in format %d with flags 0x%x", h.vertexFormat(),
                        (unsigned)f);
        // The array holds what the skinned positions and normals do not.
        recordSize = colourBytes(f) + 4 * texSetCount(f);
    }
    // Stays 0 for direct data, which has no vertex array to index.
    uint32_t vertices = 0;
    if (h.isIndexed()) {
        // One index for each of position, normal, colours and texture sets.
        const int expected = 2 + colourCount(f) + texSetCount(f);
        // Color with one texture set gives 2 + 1 + 1 = 4 indices per corner.
        if (perCorner != expected)
            return fail(fault, faultSize, "%d indices per corner where the layout has %d", perCorner, expected);
        // Also keeps the division below from dividing by zero, since recordSize is at least 4 for
        // skinned packets and 13 for static ones.
        if (h.vertexStride() < recordSize)
            return fail(fault, faultSize, "stride %d below the %d bytes of a vertex", h.vertexStride(), recordSize);
        // 300 corners of four 16-bit indices need 4 + 300 * 4 * 2 = 2404 bytes, so the smallest
        // list that fits, in steps of 32, is 2432. This must pass before checkCorners reads the
        // indices.
        if ((uint64_t)4 + (uint64_t)corners * perCorner * indexBytes > listSize)
            return fail(fault, faultSize, "%d corners past the %u bytes of the display list", corners,
                        (unsigned)listSize);
        // Rounds down, so an incomplete record at the end of the array cannot be indexed.
        vertices = (uint32_t)(arraySize / h.vertexStride());
        // The first index of a corner is its position. In a skinned packet it selects one of the
        // vertexCount skinned vertices, while the other indices may reach the whole array.
        const uint32_t firstLimit = skinned ? (uint32_t)vertexCount : vertices;
        if (!checkCorners(list + 4, corners, perCorner, indexBytes, vertices, firstLimit, fault, faultSize))
            return false;
        // What follows the primitive is padding.
        for (uint64_t i = 4 + (uint64_t)corners * perCorner * indexBytes; i < listSize; ++i)
            if (list[i] != GX_NOP)
                return fail(fault, faultSize, "a second command at display list byte %u", (unsigned)i);
    } else {
        if (skinned)
            return fail(fault, faultSize, "a skinned packet with direct data");
        // Direct data holds full vertex records in the list itself, so each corner takes
        // recordSize bytes.
        if ((uint64_t)4 + (uint64_t)corners * recordSize > listSize)
            return fail(fault, faultSize, "%d direct corners past the %u bytes of the display list", corners,
                        (unsigned)listSize);
    }
    if (!skinned)
        return true;
    if ((uint32_t)vertexCount > vertices)
        return fail(fault, faultSize, "%d skinned vertices past the %u of the vertex array", vertexCount, vertices);
    // The skinning stream: one record per vertex, bone indices within the
    // palette.
    uint64_t at = kGCPacketHeaderSize + listSize + arraySize + 8u * h.skinBlockEntries();
    // A record is 12 bytes, an influence count, 2 bytes for each influence and then one bone index
    // for each. With two influences it is 13 + 6 = 19 bytes long and its bone indices are at
    // offsets 17 and 18.
    for (int v = 0; v < vertexCount; ++v) {
        if (at + 13 > (uint64_t)dataSize)
            return fail(fault, faultSize, "skin record %d past the end", v);
        int n = data[at + 12];
        if (n == 0)
            return fail(fault, faultSize, "skin record %d without influences", v);
        // Any count above 3 is taken as four influences, which makes the record 25 bytes. The walk
        // depends on this, as a wrong length would misplace the records that follow.
        if (n > 3)
            n = 4;
        if (at + 13 + 3 * n > (uint64_t)dataSize)
            return fail(fault, faultSize, "skin record %d past the end", v);
        for (int i = 0; i < n; ++i) {
            const int bone = data[at + 13 + 2 * n + i];
            if (bone >= CMini3D::kMaxBones)
                return fail(fault, faultSize, "skin record %d names bone %d of %d", v, bone, CMini3D::kMaxBones);
        }
        at += 13 + 3 * n;
    }
    return true;
}

CRenderPacket::CRenderPacket()
    : dataSize(0), vertexType(0), vertexCount(0), faceCount(0), reserved(0), morphTargetCount(0),
      morphTargets(nullptr), data(nullptr), streamingData(nullptr), ownsData(false), dataChecked(false)
{
}

CRenderPacket::~CRenderPacket()
{
    freeMemory();
}

void CRenderPacket::freeMemory()
{
    // Attached streaming memory is only forgotten here, because its owner still has to free it.
    if (data && ownsData)
        ourFree(data);
    delete[] morphTargets;
    dataSize = vertexType = vertexCount = faceCount = reserved = morphTargetCount = 0;
    morphTargets = nullptr;
    data = streamingData = nullptr;
    ownsData = dataChecked = false;
}

void CRenderPacket::loadHeader(CInStream& stream)
{
    uint8_t b[4];
    // Each call takes the next four bytes of the stream, so the order of the calls below is the
    // file layout. These fields are little-endian, unlike the big-endian packet data.
    auto next = [&]() -> int {
        if (stream.read(b, 4) != 4)
            GTFO("CRenderPacket::loadBinary - unable to read header.");
        return (int)readLE32(b);
    };
    const int version = next();
    if (version != kRenderPacketVersion)
        GTFO("CRenderPacket::loadBinary - Unknown version : %d", version);
    dataSize = next();
    vertexType = next();
    if (vertexType != eRenderPacket_Static && vertexType != eRenderPacket_Skinned)
        GTFO("Unsupported vertex type.  Please rebuild assets non-incrementally.");
    vertexCount = next();
    faceCount = next();
    reserved = next();
    // A second reading of the header (a package's header chunk, then its
    // full chunk) replaces the morph targets the first one made.
    delete[] morphTargets;
    morphTargets = nullptr;
    morphTargetCount = 0;
    const int count = next();
    if (count > 0) {
        if (count > 0xFFFF)
            GTFO("CRenderPacket::loadBinary - %d morph targets", count);
        morphTargets = new CMorphTarget[count];
        if (!morphTargets)
            GTFO("Out of memory");
        // Set once the array exists, so the count does not promise targets that were not
        // allocated. A count of zero or less leaves the packet without any.
        morphTargetCount = count;
        for (int i = 0; i < count; ++i)
            morphTargets[i].loadHeader(stream);
    }
}

void CRenderPacket::loadData(CInStream& stream)
{
    if (dataSize <= 0)
        GTFO("No data has been stored. Plonk!!");
    // Skinned data is read by the CPU every frame: MEM1. Static data only
    // by the GPU: MEM2.
    if (data && ownsData)
        ourFree(data);
    // With 64-byte alignment and a 32-byte header, the display list starts on the 32-byte boundary
    // GX requires.
    data = static_cast<unsigned char*>(vertexType == eRenderPacket_Skinned ? ourMemAlign(64, dataSize)
                                                                            : ourMemAlign2(64, dataSize));
    if (!data)
        GTFO("Out of memory");
    ownsData = true;
    streamingData = nullptr;
    if (stream.read(data, dataSize) != dataSize)
        GTFO("CRenderPacket::loadData - unable to read %d bytes.", dataSize);
    // The size is tested first so that version() does not read past a short block.
    if (dataSize < kGCPacketHeaderSize || header()->version() != kGCPacketVersion)
        GTFO("Render packet version out of date.  Rebuild all sets/model non-incrementally!");
    checkData();
    // The host has no data cache to flush; the vertex cache is dropped.
    GXInvalidateVtxCache();
    // The targets' data follows the packet data in the stream, in the order loadHeader read their
    // headers.
    for (int i = 0; i < morphTargetCount; ++i)
        morphTargets[i].loadData(stream);
}

void CRenderPacket::loadStreamingData(unsigned char* memory)
{
    if (data && ownsData)
        ourFree(data);
    data = memory;
    ownsData = false;
    streamingData = nullptr;
    // Null is accepted and simply leaves the packet without data, which isDrawable reports as not
    // drawable.
    if (!data)
        return;
    if (dataSize < kGCPacketHeaderSize || header()->version() != kGCPacketVersion)
        GTFO("Render packet version out of date.  Rebuild all sets/model non-incrementally!");
    checkData();
    GXInvalidateVtxCache();
}

void CRenderPacket::freeStreamingData()
{
    // Data from loadData stays in place, so calling this on a packet that is not streamed does no
    // harm.
    if (ownsData)
        return;
    data = streamingData = nullptr;
    dataChecked = false;
}

void CRenderPacket::checkData()
{
    // Failure is not fatal: the packet keeps its data, but dataChecked stays false and a warning
    // gives the first fault found.
    char fault[128];
    dataChecked = checkGCPacketData(data, dataSize, vertexType, vertexCount, faceCount, fault, sizeof fault);
    if (!dataChecked)
        REDTEXT(DEBUG_CHANNEL_MODEL, "CRenderPacket - bad packet data, not drawn: %s", fault);
}

// A size of zero or less also gives null, without asking the heap.
unsigned char* CRenderPacket::allocPacketMemory(int size)
{
    // Null when the memory is not there: the caller reports it (the
    // streaming heap's "Can't allocate" error).
    return size > 0 ? static_cast<unsigned char*>(ourMemAlign2(64, size)) : nullptr;
}

void CRenderPacket::freePacketMemory(unsigned char* memory)
{
    if (memory)
        ourFree(memory);
}

// Either pointer may be null. The data figure is the size from the header, so it is reported even
// while no data is attached, and it leaves out the morph targets.
void CRenderPacket::getMemoryUsage(int* headerBytes, int* dataBytes, int) const
{
    if (headerBytes)
        *headerBytes = (int)sizeof(CRenderPacket);
    if (dataBytes)
        *dataBytes = dataSize;
}
