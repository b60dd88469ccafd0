// Loading of bounding-volume tree blocks.
#include "engine/world/portbvt.h"

#include <cassert>
#include <cstring>

#include "engine/collide/collision_tri.h"
#include "engine/core/heap.h"
#include "engine/math/fast_sqrt.h"
#include "engine/world/world_read.h"

// Reads a tree of boxes and triangles into one block of memory and unpacks its faces on demand.
// loadBinary sizes the block from the figures at the head of the data, then readNode and readLeaf
// place records in the order they arrive. Two tallies run side by side: console bytes charged
// against the figures, and host bytes placed. The root is published after the charges match
// exactly, and every pointer in the tree leads into the block, so one free releases it all. The
// room value 1 below is a marker to compare with, not an object to follow.
CRoom* const CBoundingVolumeNode::kSetNodeRoom = reinterpret_cast<CRoom*>(1);

namespace {

const char* const kEndMessage = "CBoundingVolumeTree::loadBinary - Unexpected end of data";

// Reads one block: places the records in the tree's memory in reading
// order and counts the bytes the console's records would take, refusing a
// record the block's figures have no room for before placing it.
struct SBlockReader {
    CInStream& stream;
    uint8_t* memory;
    size_t capacity;
    size_t used;
    // The console bytes allowed and charged so far. fileUsed stays at or below fileBudget, which
    // charge relies on.
    uint64_t fileBudget;
    uint64_t fileUsed;

    void charge(uint64_t bytes)
    {
        // Comparing with what is left avoids overflow in a sum: with budget 100 and 90 used, a
        // charge of 12 exceeds the remaining 10 and is fatal.
        if (bytes > fileBudget - fileUsed)
            GTFO("CBoundingVolumeTree::loadBinary - Memory mismatch");
        fileUsed += bytes;
    }

    template <class T> T* place(int count)
    {
        // Rounds up to the type's alignment, a power of two: offset 13 with alignment 8 becomes
        // (13 + 7) & ~7 = 16.
        used = (used + alignof(T) - 1) & ~(alignof(T) - 1);
        const size_t bytes = sizeof(T) * (size_t)count;
        // Charging first keeps every placement inside the block.
        assert(used + bytes <= capacity);
        T* out = reinterpret_cast<T*>(memory + used);
        // Later code relies on the zeros: a null child0 marks a leaf holder, and the cache slots
        // and tags start empty.
        std::memset(static_cast<void*>(out), 0, bytes);
        used += bytes;
        return out;
    }

    template <class T> T read() { return readWorldValue<T>(stream, kEndMessage); }
    CVector readVector() { return readWorldVector(stream, kEndMessage); }

    void readLeaf(CBoundingVolumeNode* node)
    {
        charge(CBoundingVolumeTree::kFileLeafBytes);
        CBoundingVolumeLeaf* leaf = place<CBoundingVolumeLeaf>(1);
        node->child1 = leaf;
        // Both counts are checked before they size a charge or a placement, where a negative one
        // would turn into a huge number.
        const int16_t vertexCount = read<int16_t>();
        const int16_t faceCount = read<int16_t>();
        if (vertexCount < 0 || vertexCount > CBoundingVolumeLeaf::kMaxVertices || faceCount < 0 ||
            faceCount > CBoundingVolumeLeaf::kMaxFaces)
            GTFO("CBoundingVolumeTree::loadBinary - Bad leaf");
        leaf->vertexCount = vertexCount;
        leaf->faceCount = faceCount;
        charge((uint64_t)CBoundingVolumeTree::kFileVertexBytes * vertexCount);
        leaf->vertices = place<CVector>(vertexCount);
        for (int i = 0; i < vertexCount; ++i)
            leaf->vertices[i] = readVector();
        charge((uint64_t)CBoundingVolumeTree::kFileFaceBytes * faceCount);
        leaf->faces = place<uint32_t>(faceCount);
        for (int i = 0; i < faceCount; ++i) {
            // Each corner takes five bits: 2083 = 3 + 1 * 32 + 2 * 1024 names vertices 3, 1 and 2,
            // so the leaf needs at least four.
            const uint32_t face = read<uint32_t>();
            // A query reads the vertices a face names: each must exist.
            for (int corner = 0; corner < 3; ++corner)
                if ((int)((face >> (5 * corner)) & 31) >= vertexCount)
                    GTFO("CBoundingVolumeTree::loadBinary - Bad leaf");
            leaf->faces[i] = face;
        }
        // Not charged here, because the leaf's 32 bytes already count the cache slots.
        leaf->cacheSlots = place<void*>(CBoundingVolumeLeaf::kCacheSlots);
        leaf->cacheTags = place<uint16_t>(CBoundingVolumeLeaf::kCacheSlots);
    }

    // The caller has placed and charged this node; the call fills it and pays for what hangs
    // below. The depth test comes first, so corrupt data cannot recurse without end.
    void readNode(CBoundingVolumeNode* node, int depth)
    {
        if (depth > CBoundingVolumeTree::kMaxDepth)
            GTFO("CBoundingVolumeTree::loadBinary - Tree too deep");
        node->box.min = readVector();
        node->box.max = readVector();
        // A word of 0 announces a leaf, any other value two children.
        if (read<uint32_t>() == 0) {
            readLeaf(node);
            return;
        }
        // Both children sit together, then the first child's subtree, then
        // the second's.
        charge(2 * CBoundingVolumeTree::kFileNodeBytes);
        CBoundingVolumeNode* pair = place<CBoundingVolumeNode>(2);
        node->child0 = &pair[0];
        node->child1 = &pair[1];
        readNode(&pair[0], depth + 1);
        readNode(&pair[1], depth + 1);
    }
};

// Host bytes per byte the console's records take: a node of 36 takes 48
// here, a leaf of 32 (record and cache slots) at most 68 with alignment.
constexpr uint64_t kHostBytesPerFileByte = 3;

}  // namespace

CBoundingVolumeTree::~CBoundingVolumeTree()
{
    if (memory) {
        ourFree(memory);
        memory = nullptr;
    }
}

void CBoundingVolumeTree::loadBinary(CInStream& stream, CRoom* room)
{
    // A tree read twice lets go of the first block.
    if (memory) {
        ourFree(memory);
        memory = nullptr;
    }
    // Cleared before reading, so a block of memory size 0 leaves an empty tree even after an
    // earlier load.
    root = nullptr;
    SBlockReader reader{stream, nullptr, 0, 0, 0, 0};
    if (reader.read<int32_t>() != kVersion)
        GTFO("CBoundingVolumeTree::loadBinary - Version mismatch");
    const uint32_t memorySize = reader.read<uint32_t>();
    if (memorySize == 0)
        return;
    const int32_t vertexCount = reader.read<int32_t>();
    if (vertexCount < 0)
        GTFO("CBoundingVolumeTree::loadBinary - Invalid count");
    // The vertices come on top of the memory size. One leaf node with three vertices and a face
    // has size 36 + 32 + 4 = 72 and budget 72 + 36 = 108, which gives a capacity of 3 * 108 + 64 =
    // 388.
    reader.fileBudget = memorySize + (uint64_t)kFileVertexBytes * (uint64_t)vertexCount;
    const uint64_t capacity = kHostBytesPerFileByte * reader.fileBudget + 64;
    // The allocator is given an int, so a larger size must be refused before the cast.
    if (capacity > 0x7FFFFFFF)
        GTFO("CBoundingVolumeTree::loadBinary - Out of memory");
    memory = ourMalloc2((int)capacity);
    if (!memory)
        GTFO("CBoundingVolumeTree::loadBinary - Out of memory");
    reader.memory = static_cast<uint8_t*>(memory);
    reader.capacity = (size_t)capacity;
    reader.charge(kFileNodeBytes);
    CBoundingVolumeNode* top = reader.place<CBoundingVolumeNode>(1);
    reader.readNode(top, 0);
    // charge stops a tree that is too large; this catches one that is smaller than its figures.
    if (reader.fileUsed != reader.fileBudget)
        GTFO("CBoundingVolumeTree::loadBinary - Memory mismatch");
    top->room = room;
    root = top;
}

namespace {

// Console bytes the memory report counts.
constexpr int kReportTreeBytes = 8;
constexpr int kReportNodeBytes = 36;
constexpr int kReportLeafBytes = 20;

// The leaf from the loading example reports 36 + 20 + 36 + 4 = 96, and getMemoryUsage adds 8. An
// inner node needs both children, which readNode always sets.
int memoryUsageRecursive(const CBoundingVolumeNode* node)
{
    int bytes = kReportNodeBytes;
    if (node->isLeafHolder()) {
        const CBoundingVolumeLeaf* leaf = node->leaf();
        return bytes + kReportLeafBytes + (int)CBoundingVolumeTree::kFileVertexBytes * leaf->vertexCount +
               (int)CBoundingVolumeTree::kFileFaceBytes * leaf->faceCount;
    }
    return bytes + memoryUsageRecursive(node->child0) + memoryUsageRecursive(node->secondChild());
}

}  // namespace

int CBoundingVolumeTree::getMemoryUsage() const
{
    return kReportTreeBytes + (root ? memoryUsageRecursive(root) : 0);
}

// The face index is not checked and must be below faceCount; the vertex indices were checked at
// load.
void CBoundingVolumeLeaf::getTri(int face, SCollisionTri& out) const
{
    const uint32_t word = faces[face];
    const CVector a = vertices[word & 31];
    const CVector b = vertices[(word >> 5) & 31];
    const CVector c = vertices[(word >> 10) & 31];
    out.setVertex(0, a);
    out.setVertex(1, b);
    out.setVertex(2, c);
    // The vertex order sets the direction: (0,0,0), (2,0,0), (0,3,0) give (0,0,6), which becomes
    // (0,0,1). Swapping two vertices flips it.
    const CVector n = (b - a).crossProduct(c - a);
    const float length = sqrtfWii(n.x * n.x + n.y * n.y + n.z * n.z);
    out.setNormal(length > 0.0f ? n / length : CVector(0, 0, 0));
    // The mask drops the collision part, which starts at bit 21.
    out.surfaceFlags = (word >> 15) & 0x3Fu;
}
