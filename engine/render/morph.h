// Morph targets of a render packet: an index, a vertex channel and a block
// of 28-byte vertex records (MEM2) kept as stored; the deformable models of
// the animation system read them.
#pragma once

class CInStream;

const int kMorphVertexSize = 28;

class CMorphTarget
{
public:
    CMorphTarget() : index(0xFFFF), vertexChannel(-1), vertices(nullptr), vertexCount(0), allocatedCount(0) {}
    ~CMorphTarget();

    int getVertexCount() const { return vertexCount; }
    // Header: index, channel and count; a count above what is held grows
    // the block. Fatal on a short read or a negative count.
    bool loadHeader(CInStream& stream);
    // The vertex records; fatal on a short read.
    bool loadData(CInStream& stream);

    unsigned short index;
    int vertexChannel;
    unsigned char* vertices;
    int vertexCount;

private:
    void setMorphCount(int count);
    int allocatedCount;
};
