// Render packets: loaded geometry in its final GX form.
//
// A packet's data starts with the 32-byte packet header (SGCPacketHeader),
// then a GX display list, the interleaved vertex array and, for skinned
// packets, a skipped block and the skinning stream. The data is big-endian
// as GX reads it and is drawn without conversion; the header is read
// through the accessors below. The packet owns data it loaded (loadData)
// and only borrows data attached for streaming (loadStreamingData).
//
// Loaded data is checked once against the packet (sizes, strides, indices,
// skin bone indices against the 55-bone palette); a packet that fails is
// kept but never drawn, with a warning at load and at draw.
#pragma once

#include "engine/core/byteorder.h"

#include <cstdint>

class CInStream;
class CMorphTarget;

const int kGCPacketHeaderSize = 32;
const int kGCPacketVersion = 7;
const int kRenderPacketVersion = 9;
const int kMaxVertexCount = 27200;
const int kMaxFaceCount = 27200;
const int kMaxSkinnedVertexCount = 4096;

enum ERenderPacketVertexType {
    eRenderPacket_Skinned = 4,
    eRenderPacket_Static = 6,
};

struct SGCPacketHeader {
    uint8_t bytes[kGCPacketHeaderSize];

    uint32_t displayListSize() const { return readBE32(bytes + 0); }
    uint32_t vertexFlags() const { return readBE32(bytes + 4); }
    uint32_t vertexArraySize() const { return readBE32(bytes + 8); }
    uint8_t vertexStride() const { return bytes[12]; }
    uint8_t positionFrac() const { return bytes[13]; }
    uint8_t tex0Frac() const { return bytes[14]; }
    uint8_t indexSize() const { return bytes[15]; }
    uint8_t vertexFormat() const { return bytes[16]; }
    uint8_t version() const { return bytes[17]; }
    uint8_t lightMapFrac() const { return bytes[18]; }
    uint8_t extra1Frac() const { return bytes[19]; }
    uint8_t extra2Frac() const { return bytes[20]; }
    uint8_t indicesPerCorner() const { return bytes[21]; }
    uint8_t skinBlockEntries() const { return bytes[22]; }

    bool isIndexed() const { return indexSize() == 1 || indexSize() == 2; }
    const uint8_t* displayList() const { return bytes + kGCPacketHeaderSize; }
    const uint8_t* vertexArray() const { return displayList() + displayListSize(); }
    // The display list's vertex count (its bytes 2 and 3).
    int displayListVertexCount() const { return readBE16(displayList() + 2); }
    // The skinning stream: after the vertex array and the skipped block.
    const uint8_t* skinStream() const { return vertexArray() + vertexArraySize() + 8 * skinBlockEntries(); }

    // Binds the vertex arrays of an indexed packet and calls its display list.
    void render() const;
};

// Bytes of an interleaved vertex record as the header describes it.
int gcPacketVertexRecordSize(const SGCPacketHeader& header);
// Checks the data of a packet (dataSize bytes, the counts of its header);
// false with the first fault in `fault` (at least 96 bytes).
bool checkGCPacketData(const uint8_t* data, int dataSize, int vertexType, int vertexCount, int faceCount,
                       char* fault, int faultSize);

class CRenderPacket
{
public:
    CRenderPacket();
    ~CRenderPacket();
    void freeMemory();

    // Reads the packet header of a model or level stream; fatal on a bad
    // version or vertex type.
    void loadHeader(CInStream& stream);
    // Reads the packet data (and the morph targets' data); fatal when there
    // is none or it is out of date.
    void loadData(CInStream& stream);
    // Attaches data the caller loaded and keeps; not freed here.
    void loadStreamingData(unsigned char* data);
    void freeStreamingData();
    bool isStreamingDataLoaded() const { return data != nullptr; }

    // 64-byte aligned MEM2 memory, or null when it cannot be had.
    static unsigned char* allocPacketMemory(int size);
    static void freePacketMemory(unsigned char* memory);

    void getMemoryUsage(int* header, int* dataBytes, int) const;

    const SGCPacketHeader* header() const { return reinterpret_cast<const SGCPacketHeader*>(data); }
    // False for data that failed its checks: never drawn.
    bool isDrawable() const { return data != nullptr && dataChecked; }

    static void renderPacketList(CRenderPacket** list, int count);

    int dataSize;
    int vertexType;
    int vertexCount;
    int faceCount;
    int reserved;
    int morphTargetCount;
    CMorphTarget* morphTargets;
    unsigned char* data;
    unsigned char* streamingData;
    bool ownsData;
    bool dataChecked;

private:
    void checkData();
};
