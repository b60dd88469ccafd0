// Collision meshes of rigid models.
#include "engine/render/collision_mesh.h"

#include <cstring>

#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"
#include "engine/render/model_stream.h"

// Owns the arrays and tree of a collision mesh and fills them from a binary record. loadBinary
// checks the header against the stream, has allocMemory make the storage if there are no vertices
// yet, then reads vertices, indices and attributes in that order, passes the stream on to the
// tree's reader and rebuilds the box. The tree is made, read and destroyed through these hooks, so
// create and load have to be set before a mesh with triangles is loaded.
SCollisionTreeHooks gCollisionTreeHooks;

CBoundingBox3D emptyModelBox()
{
    // The minimum lies above the maximum, so the first point added can replace both ends.
    return CBoundingBox3D(CVector(1.0e37f, 1.0e37f, 1.0e37f), CVector(-1.0e37f, -1.0e37f, -1.0e37f));
}

CCollisionMesh::CCollisionMesh()
    : tree(nullptr), vertexCount(0), vertices(nullptr), triangleCount(0), indices(nullptr),
      triangleAttributes(nullptr), box(emptyModelBox()), groundType(0)
{
}

// Returns the mesh to its constructed state apart from groundType. Clearing the pointers lets
// allocMemory and the destructor call it repeatedly.
void CCollisionMesh::freeMemory()
{
    if (tree && gCollisionTreeHooks.destroy)
        gCollisionTreeHooks.destroy(tree);
    tree = nullptr;
    delete[] vertices;
    delete[] indices;
    delete[] triangleAttributes;
    vertices = nullptr;
    indices = nullptr;
    triangleAttributes = nullptr;
    vertexCount = 0;
    triangleCount = 0;
    box = emptyModelBox();
}

void CCollisionMesh::allocMemory(int newVertexCount, int newTriangleCount)
{
    freeMemory();
    // Counts below 1 leave an empty mesh with null arrays, which loadBinary takes as not yet
    // allocated.
    if (newVertexCount < 1 || newTriangleCount < 1)
        return;
    if (!gCollisionTreeHooks.create)
        GTFO("CModel::allocCollisionMemory - Out of memory");
    tree = gCollisionTreeHooks.create();
    vertices = new CVector[newVertexCount];
    indices = new uint16_t[newTriangleCount * 3];
    triangleAttributes = new uint8_t[newTriangleCount];
    if (!tree || !vertices || !indices || !triangleAttributes)
        GTFO("CModel::allocCollisionMemory - Out of memory");
    std::memset(triangleAttributes, 255, (size_t)newTriangleCount);
    // The counts are set last, so they are nonzero only while the arrays exist.
    vertexCount = newVertexCount;
    triangleCount = newTriangleCount;
}

// A false result after the allocation leaves the arrays in place and partly filled.
bool CCollisionMesh::loadBinary(CInStream& stream, const char** reason)
{
    int32_t head[4];
    if (!readModelWords(stream, head, 4)) {
        *reason = kModelTruncated;
        return false;
    }
    // The four words are the version, the ground type, the vertex count and the triangle count.
    if (head[0] != kCollisionMeshVersion)
        GTFO("CCollisionMesh::loadBinary - Bad version %d must be %d", head[0], kCollisionMeshVersion);
    const int32_t newVertexCount = head[2];
    const int32_t newTriangleCount = head[3];
    // Indices are 16 bits wide and reach vertices 0 to 65535, hence the limit of 65536.
    if (newVertexCount < 0 || newTriangleCount < 0 || newVertexCount > 65536) {
        *reason = "CCollisionMesh::loadBinary - Bad count";
        return false;
    }
    // Every vertex takes 12 bytes and every triangle 7: counts the stream
    // cannot hold are refused before anything is allocated.
    if (!modelStreamHolds(stream, (int64_t)newVertexCount * 12 + (int64_t)newTriangleCount * 7)) {
        *reason = kModelTruncated;
        return false;
    }
    groundType = head[1];
    const bool both = newVertexCount >= 1 && newTriangleCount >= 1;
    // A mesh that already has vertices is read into the same arrays, so pointers to them stay
    // valid.
    if (!vertices) {
        allocMemory(newVertexCount, newTriangleCount);
    } else if (newVertexCount != vertexCount || newTriangleCount != triangleCount) {
        // A second reading of the same model carries the same counts.
        *reason = "CCollisionMesh::loadBinary - Counts differ from the mesh in memory";
        return false;
    }
    // Arrays exist only when both counts are at least 1; a file with one
    // count 0 still carries the other's records, which are skipped.
    for (int i = 0; i < newVertexCount; ++i) {
        float v[3];
        if (!readModelFloats(stream, v, 3)) {
            *reason = kModelTruncated;
            return false;
        }
        if (both)
            vertices[i] = CVector(v[0], v[1], v[2]);
    }
    for (int i = 0; i < newTriangleCount * 3; ++i) {
        uint16_t index;
        if (!readBinary(stream, &index)) {
            *reason = kModelTruncated;
            return false;
        }
        // When one count is 0 the index is dropped unread by anyone, so its range does not matter.
        if (both && index >= newVertexCount) {
            *reason = "CCollisionMesh::loadBinary - Index past the vertices";
            return false;
        }
        if (both)
            indices[i] = index;
    }
    for (int i = 0; i < newTriangleCount; ++i) {
        uint8_t attribute;
        if (!readBinary(stream, &attribute)) {
            *reason = kModelTruncated;
            return false;
        }
        if (both)
            triangleAttributes[i] = attribute;
    }
    // The tree block follows the attributes directly, so the stream must stand exactly here.
    if (both)
        gCollisionTreeHooks.load(tree, stream);
    // The box comes from the vertices read, not from the record; it stays inverted for an empty
    // mesh.
    box = emptyModelBox();
    for (int i = 0; both && i < vertexCount; ++i)
        box.add(vertices[i]);
    return true;
}
