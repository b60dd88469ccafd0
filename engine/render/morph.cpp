/*
 * Loads morph targets from a stream in two steps: the header gives the index, the channel and the
 * record count and sizes the block, then the data step fills that block with raw records. The
 * header has to be loaded first, because the data step takes its byte count from it. The object
 * owns the block and frees it when destroyed.
 */
#include "engine/render/morph.h"

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <cstring>

CMorphTarget::~CMorphTarget()
{
    if (vertices)
        ourFree(vertices);
}

bool CMorphTarget::loadHeader(CInStream& stream)
{
    uint8_t b[4];
    if (stream.read(b, 2) != 2)
        GTFO("CMorphTarget::loadHeader - unable to read index.");
    index = readLE16(b);
    if (stream.read(b, 4) != 4)
        GTFO("CMorphTarget::loadHeader - unable to read vertexChannel.");
    vertexChannel = (int)readLE32(b);
    if (stream.read(b, 4) != 4)
        GTFO("CMorphTarget::loadHeader - unable to read vertexCount.");
    setMorphCount((int)readLE32(b));
    return true;
}

void CMorphTarget::setMorphCount(int count)
{
    if (count < 0)
        GTFO("CMorphTarget::setMorphCount - %d is not valid", count);
    // A block that is already large enough is kept, so its old records stay until loadData
    // overwrites them.
    if (count <= allocatedCount) {
        vertexCount = count;
        return;
    }
    // The byte size must fit an int: at 28 bytes a record, 76695844 is the largest count accepted.
    if ((long long)count * kMorphVertexSize > 0x7FFFFFFF)
        GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", count);
    unsigned char* grown = static_cast<unsigned char*>(ourMalloc2(count * kMorphVertexSize));
    if (!grown)
        GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", count);
    if (vertices) {
        std::memcpy(grown, vertices, (size_t)vertexCount * kMorphVertexSize);
        ourFree(vertices);
    }
    // Growing from 10 to 25 records copies 280 bytes and clears the 420 after them.
    std::memset(grown + (size_t)vertexCount * kMorphVertexSize, 0, (size_t)(count - vertexCount) * kMorphVertexSize);
    vertices = grown;
    vertexCount = allocatedCount = count;
}

bool CMorphTarget::loadData(CInStream& stream)
{
    if (vertexCount == 0)
        return true;
    const int bytes = vertexCount * kMorphVertexSize;
    if (stream.read(vertices, bytes) != bytes)
        GTFO("CMorphTarget::loadData - unable to read vertexList.");
    return true;
}
