#include "engine/render/mesh.h"

#include "engine/core/byteorder.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

void CMesh::resetBounds()
{
    boundsMin = CVector(1e37f, 1e37f, 1e37f);
    boundsMax = CVector(-1e37f, -1e37f, -1e37f);
}

void CMesh::freeMemory()
{
    CRenderPacket::freeMemory();
    resetBounds();
}

void CMesh::loadHeader(CInStream& stream)
{
    uint8_t b[28];
    if (stream.read(b, 4) != 4)
        GTFO("CMesh::loadHeader - unable to read version.");
    const int version = (int)readLE32(b);
    if (version != kCurrentCMeshVersionBinary)
        GTFO("CMesh::loadHeader - Bad version %d must be %d", version, kCurrentCMeshVersionBinary);
    if (stream.read(b, 24) != 24)
        GTFO("CMesh::loadHeader - unable to read bounds.");
    boundsMin = CVector(readLEFloat(b), readLEFloat(b + 4), readLEFloat(b + 8));
    boundsMax = CVector(readLEFloat(b + 12), readLEFloat(b + 16), readLEFloat(b + 20));
    CRenderPacket::loadHeader(stream);
}

void CMesh::render()
{
    CRenderPacket* self = this;
    CRenderPacket::renderPacketList(&self, 1);
}

void CMesh::getMemoryUsage(int* header, int* dataBytes, int unused) const
{
    CRenderPacket::getMemoryUsage(header, dataBytes, unused);
    if (header)
        *header = (int)(2 * sizeof(CVector));
}
