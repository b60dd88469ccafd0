// Rooms, doorways and parts of the level set.
#include "engine/world/room.h"

#include <cstring>

bool SPortalNode::addLinkOnce(int32_t link)
{
    for (int i = 0; i < linkCount; ++i)
        if (links[i] == link)
            return true;
    if (linkCount >= kMaxLinks)
        return false;
    links[linkCount++] = link;
    return true;
}

void CRoom::reset()
{
    linkCount = 0;
    outlineCount = 0;
    std::memset(name, 0, sizeof name);
    collisionPartCount = 0;
    collisionParts = nullptr;
    renderPartCount = 0;
    renderParts = nullptr;
    lightmap = SStreamingTexture();
    streamingTextureCount = 0;
    streamingTextures = nullptr;
    probeCount = 0;
    std::memset(probes, 0, sizeof probes);
    probePositions = nullptr;
    isOutdoor = keptFlag = usesSimpleVisibility = seesSky = 0;
    skyIndex = 0;
    keptValues[0] = keptValues[1] = 0;
    keptFloat = 0;
    bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    center = CVector(0, 0, 0);
    simDistance = 0;
    adjacentDoorwayCount = 0;
    adjacentRoomCount = 0;
    pvsCount = 0;
    lightCount = 0;
    streamOffset = -1;
    streamSize = 0;
    streamBlock = nullptr;
    loaded = 0;
    inUseFrames = 0;
    wantedByCinematic = 0;
    simEntryPoint = 0;
    inSimQueue = 0;
}

void CRoom::freeMemory()
{
    delete[] renderParts;
    delete[] collisionParts;
    delete[] streamingTextures;
    delete[] probePositions;
    reset();
}
bool CRoom::allocGeometryMemory(int, int) { return false; }
void CRoom::computeBoundingBox(const SHardwareBrushInstance*, int, const CMesh*, int) {}
int CRoom::enableParts(const char*, int) { return 0; }
bool CRoom::cache(CStrList&) { return true; }
void SDoorway::getBoundingBox(CBoundingBox3D*, CMatrix*) const {}
bool SDoorway::isDegenerate(const CBoundingBox3D&) { return true; }
