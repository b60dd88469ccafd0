// A mesh: a render packet with its bounding box. Rigid models and level
// geometry are made of meshes.
#pragma once

#include "engine/math/vector.h"
#include "engine/render/rendpkt.h"

const int kCurrentCMeshVersionBinary = 2;

class CMesh : public CRenderPacket
{
public:
    CMesh() { resetBounds(); }
    ~CMesh() {}
    void freeMemory();

    // Version, bounds, then the packet header; fatal on a bad version.
    void loadHeader(CInStream& stream);
    void loadData(CInStream& stream) { CRenderPacket::loadData(stream); }
    void render();
    void getMemoryUsage(int* header, int* dataBytes, int) const;

    CVector boundsMin;
    CVector boundsMax;

private:
    void resetBounds();
};
