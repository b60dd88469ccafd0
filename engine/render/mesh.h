// A mesh: a render packet with its bounding box. Rigid models and level
// geometry are made of meshes.
//
// CStaticOpaqueMeshList gathers static opaque meshes (mesh, material,
// transform) over a frame and hands them to the display list as one node,
// grouped by material so that each material is selected once per pass.
// Reset every frame before the world adds its geometry; main thread only.
#pragma once

#include "engine/math/vector.h"
#include "engine/math/xform.h"
#include "engine/render/rendpkt.h"

class CDisplayList;
class CMaterial;
struct SDisplayListCallbackInfo;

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

class CStaticOpaqueMeshList
{
public:
    static constexpr int kBucketCount = 1024;
    // Meshes one frame can add; further adds are refused.
    static constexpr int kMaxEntries = 2048;

    struct SEntry {
        CMesh* mesh;
        CMaterial* material;
        CXForm transform;
        SEntry* next;
    };

    CStaticOpaqueMeshList() { reset(); }
    void reset();
    // Files the mesh in its material's bucket, next to the meshes of the
    // same material; false (with a warning) when the frame's entries are
    // used up.
    bool add(CMesh* mesh, CMaterial* material, const CXForm& transform);
    int getCount() const { return count; }
    // The bucket a material's meshes are filed in.
    static int getBucket(const CMaterial* material);
    // One node holding every entry, bucket by bucket; nothing when empty.
    void addToDisplayList(CDisplayList& list) const;
    // Draws the node's meshes with their materials and transforms.
    static void displayListCallback(SDisplayListCallbackInfo* info);

private:
    int count;
    SEntry* buckets[kBucketCount];
    SEntry entries[kMaxEntries];
};

extern CStaticOpaqueMeshList* gStaticOpaqueMeshList;
