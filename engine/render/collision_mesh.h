// Collision geometry of a rigid model's collision part: triangles in model
// space, one attribute byte per triangle, the part's ground type and a
// bounding-volume tree over the triangles for the collision and physics code.
//
// The tree's block is read by the world library's tree reader, which this
// library reaches through gCollisionTreeHooks (filled at start-up by
// installCollisionTreeServices in engine/world).
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"

class CBoundingVolumeTree;
class CInStream;

struct SCollisionTreeHooks {
    // A new empty tree; null when out of memory.
    CBoundingVolumeTree* (*create)();
    // Reads one tree block (no room) into the tree; fatal on a bad block.
    void (*load)(CBoundingVolumeTree* tree, CInStream& stream);
    void (*destroy)(CBoundingVolumeTree* tree);
};
extern SCollisionTreeHooks gCollisionTreeHooks;

const int kCollisionMeshVersion = 7;

class CCollisionMesh
{
public:
    CCollisionMesh();
    ~CCollisionMesh() { freeMemory(); }

    // Frees, then (only when both counts are at least 1) makes the tree and
    // the arrays; every attribute 255.
    void allocMemory(int vertexCount, int triangleCount);
    void freeMemory();
    // One collision mesh record; false with the reason when the stream ends
    // early or a count is negative or larger than the stream holds; fatal
    // on another version.
    bool loadBinary(CInStream& stream, const char** reason);

    CBoundingVolumeTree* tree;
    int32_t vertexCount;
    CVector* vertices;
    int32_t triangleCount;
    uint16_t* indices;
    uint8_t* triangleAttributes;
    CBoundingBox3D box;
    int32_t groundType;

private:
    CCollisionMesh(const CCollisionMesh&) = delete;
    CCollisionMesh& operator=(const CCollisionMesh&) = delete;
};

// A box with minimum 1.0e37 and maximum -1.0e37 on every axis.
CBoundingBox3D emptyModelBox();
