// Bounding-volume trees over collision triangles: one per room of a level
// set, and one per collision mesh of a rigid model.
//
// A tree is read from one block (version 4) into a single MEM2 allocation
// that the tree owns and frees; nothing in it changes afterwards except the
// room references and the leaves' cache slots. The block's memory size is
// the byte count of the records on the 32-bit console; this host's records
// are larger, so the loader keeps the console's count beside its own
// placement and accepts exactly the blocks whose figures add up. Every
// fault of a block is fatal.
//
// After a level set has loaded, the set tree joins the rooms' trees: its
// inner nodes (room kSetNodeRoom) are allocated one by one and owned by the
// set tree, its leaves are the rooms' tree roots, which the rooms own. The
// set tree must be freed before any room tree goes away. Main thread only
// (level loading and unloading).
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"

class CBoundingVolumeTree;
class CBreaker;
class CCollisionInfo;
class CDisplayList;
struct SDisplayListCallbackInfo;
class CInStream;
class CRoom;
struct SBvtRayInfo;
struct SCollisionTri;
struct dxGeom;

class CBoundingVolumeLeaf
{
public:
    // A face addresses its vertices with 5 bits; a triangle-list cache entry
    // holds 16 faces.
    static constexpr int kMaxVertices = 32;
    static constexpr int kMaxFaces = 16;
    // Job threads, each with a cache slot and tag per leaf.
    static constexpr int kCacheSlots = 2;

    int16_t vertexCount;
    int16_t faceCount;
    CVector* vertices;
    // Bits 0-14: three 5-bit vertex indices; 15-20: edge and corner flags;
    // 21-31: the room's collision part.
    uint32_t* faces;
    void** cacheSlots;
    uint16_t* cacheTags;

    // The collision triangle of one face: its three vertices, the unit
    // normal of (second - first) x (third - first) (zero for a degenerate
    // face) and the edge and corner flags in bits 0-5.
    void getTri(int face, SCollisionTri& out) const;

    // ---- Queries (bvt_query.cpp) ----
    // The leaf's faces that the current filter keeps, as triangles, from
    // this thread's cache; the face index of each triangle in faceIndices.
    // The query (null for the physics) decides whether breakable parts go.
    const SCollisionTri* cacheTriList(const CCollisionInfo* query, int* count, const int** faceIndices);
    // Tests the query against the filtered list; results get leaf face
    // indices and the part data of the current room.
    bool intersectTriList(CCollisionInfo* query);
    // Traces the ray through the kept faces, recording accepted hits.
    void raytrace(SBvtRayInfo& ray);
    // Hit time of the ray on one face (Moller-Trumbore), 1e30 for a miss.
    float raytraceFace(int face, const SBvtRayInfo& ray) const;
};

class CBoundingVolumeNode
{
public:
    // The room value of an inner node of the set-wide tree.
    static CRoom* const kSetNodeRoom;

    CBoundingVolumeNode* child0;
    // An inner node's second child, or a leaf holder's leaf.
    void* child1;
    CRoom* room;
    CBoundingBox3D box;

    bool isLeafHolder() const { return !child0 && room != kSetNodeRoom; }
    CBoundingVolumeNode* secondChild() const { return static_cast<CBoundingVolumeNode*>(child1); }
    CBoundingVolumeLeaf* leaf() const { return static_cast<CBoundingVolumeLeaf*>(child1); }

    // ---- The set tree over the rooms of gPortalSet ----
    // Its root (null when there is none), the deepest level the last build
    // reached and the room trees it hung in.
    static CBoundingVolumeNode* root;
    static int maxDepth;
    static int leafCount;

    // Builds the set tree over every room whose tree is not empty, freeing
    // the previous one first. With no such room the root has no children
    // and an empty box. Fatal: "CBoundingVolumeTree::buildSetBVT - Out of
    // memory", "- Bad room count".
    static void buildSetBVT();
    // Frees the set tree's own nodes (the room trees stay) and clears root.
    static void freeSetBVT();
    // The geometry cache of the set's queries keeps nothing to reset.
    static void resetGeomCache() {}

    // Fills this set-tree node from a list of room indices: its box holds
    // the rooms' bounds; the rooms split at their mean box centre along the
    // box's longest axis (the next axis, up to three, when a side stays
    // empty; by list order when all three fail); a side of one room is that
    // room's tree. Fatal: "CBoundingVolumeTree::buildFromRoomListRecursive
    // - Out of memory".
    void buildFromRoomListRecursive(int* roomIndices, int count, int depth);

    // ---- Queries on the tree below this node (bvt_query.cpp) ----
    // Each returns whether it recorded a hit.
    bool raytrace(CCollisionInfo* query, const CVector& start, const CVector& delta, float maxTime);
    bool intersectAABB(CCollisionInfo* query, const CBoundingBox3D& box);
    bool intersectSphere(CCollisionInfo* query, const CVector& centre, float radius);
    bool intersectMovingSphere(CCollisionInfo* query, const CVector& start, float radius, const CVector& motion);
    bool intersectParticle(CCollisionInfo* query);
    // The AI trees take no part in world queries: always false.
    bool intersectAIBVT(CCollisionInfo* query, const CBoundingVolumeTree* tree);
    // The leaf holders whose boxes overlap box, at most
    // kBvtMaxTriListLeaves, written at out; the position after the last.
    CBoundingVolumeNode** intersectAABBCreateTriListList(const CBoundingBox3D& box, CBoundingVolumeNode** out);
    // A physics query against the filtered triangles of the leaf holders
    // from first up to last.
    static bool intersectTriListODE(CCollisionInfo* query, CBoundingVolumeNode** first, CBoundingVolumeNode** last);
    static void releaseGeom(dxGeom*) {}
};

class CBoundingVolumeTree
{
public:
    // The block version this loader reads.
    static constexpr int32_t kVersion = 4;
    // Bytes the console's records take, which the block's memory size counts.
    static constexpr uint32_t kFileNodeBytes = 36;
    static constexpr uint32_t kFileLeafBytes = 32;
    static constexpr uint32_t kFileFaceBytes = 4;
    static constexpr uint32_t kFileVertexBytes = 12;
    // Deeper trees are refused; the builder's trees stay far below this.
    static constexpr int kMaxDepth = 256;

    CBoundingVolumeTree() : root(nullptr), memory(nullptr) {}
    ~CBoundingVolumeTree();

    bool isEmpty() const { return root == nullptr; }
    CBoundingVolumeNode* getTree() const { return root; }

    // Bytes the tree accounts for in the room memory report, at the
    // console's sizes: 8 for the tree, 36 per node, and per leaf 20 plus 12
    // per vertex and 4 per face (cache slots not counted).
    int getMemoryUsage() const;

    // Reads one block and records the room in the root (a collision mesh
    // passes none). A memory size of 0 leaves the tree empty. Fatal:
    // "CBoundingVolumeTree::loadBinary - Version mismatch", "- Invalid
    // count", "- Out of memory", "- Memory mismatch" (figures that do not
    // add up), "- Unexpected end of data", "- Bad leaf" (more than 32
    // vertices or 16 faces, or a face naming a missing vertex), "- Tree too
    // deep".
    void loadBinary(CInStream& stream, CRoom* room);

    // ---- The collision debug view (bvt_render.cpp) ----
    struct SRenderOptions {
        // 2: only faces of parts with flag 0x4000.
        int mode;
        // 2 white, 3 by part, 4 by face, 5 by flags (flagMask), 6 by ground
        // type; any other white.
        int colorScheme;
        uint32_t flagMask;
        // Also the edge and corner flags, as lines.
        bool drawEdges;
    };
    // Adds a node that draws the tree when the root's box is in view.
    void addToDisplayList(CDisplayList& list) const;
    // Draws the tree's triangles, lit and coloured by the scheme, and its
    // edge flags; the lights and ambient are put back afterwards.
    void render(const SRenderOptions& options) const;
    static void render(CBoundingVolumeNode* root, const SRenderOptions& options);
    static void renderRecursive(CBoundingVolumeNode* node, CRoom* room, const SRenderOptions& options);
    static void renderEdgesRecursive(CBoundingVolumeNode* node);

    // The breakers the last damage-world queries gathered, each once
    // (bvt_query.cpp).
    static void resetIntersectedBreakerCount();
    static int getIntersectedBreakerCount();
    static CBreaker* getIntersectedBreaker(int i);

private:
    CBoundingVolumeTree(const CBoundingVolumeTree&) = delete;
    CBoundingVolumeTree& operator=(const CBoundingVolumeTree&) = delete;

    CBoundingVolumeNode* root;
    void* memory;
};
