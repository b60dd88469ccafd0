/*
 * Loads and draws meshes, each a render packet with a bounding box, and collects opaque meshes
 * into one display list node. Adding a mesh files it in a hash bucket chosen by its material's
 * address, with equal materials side by side. Building the node walks the buckets and copies their
 * entries into display list data, which a callback later draws. Entries pile up until the list is
 * reset.
 */
#include "engine/render/mesh.h"

#include "engine/core/byteorder.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/model.h"

#include <cstdint>

void CMesh::resetBounds()
{
    // An inside-out box, so that growing it by a first point sets both corners to that point.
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
    // Reuses the buffer, as the version is already decoded. The 24 bytes are six little-endian
    // floats, minimum corner first.
    if (stream.read(b, 24) != 24)
        GTFO("CMesh::loadHeader - unable to read bounds.");
    boundsMin = CVector(readLEFloat(b), readLEFloat(b + 4), readLEFloat(b + 8));
    boundsMax = CVector(readLEFloat(b + 12), readLEFloat(b + 16), readLEFloat(b + 20));
    // The packet header follows the bounds in the stream, so it must be read last.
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

// ---- The static opaque mesh list ----

namespace {

CStaticOpaqueMeshList ourMeshList;

// Half the extent of the list's node box: it holds the whole level.
const float kWholeLevelExtent = 9999.9f;

}  // namespace

int CStaticOpaqueMeshList::getBucket(const CMaterial* material)
{
    // Address 0x12340 becomes 0x1234, the fold by 10 bits gives 0x1230, and modulo 1024 that is
    // bucket 560.
    uintptr_t h = reinterpret_cast<uintptr_t>(material) >> 4;
    h ^= h >> 10;
    return (int)(h % kBucketCount);
}

CStaticOpaqueMeshList* gStaticOpaqueMeshList = &ourMeshList;

void CStaticOpaqueMeshList::reset()
{
    // The entries needn't be cleared, because add fills in every field of a slot it hands out.
    count = 0;
    for (SEntry*& head : buckets)
        head = nullptr;
}

bool CStaticOpaqueMeshList::add(CMesh* mesh, CMaterial* material, const CXForm& transform)
{
    if (count >= kMaxEntries) {
        REDTEXT(DEBUG_CHANNEL_MODEL, "CStaticOpaqueMeshList::add - More than %d meshes", kMaxEntries);
        return false;
    }
    SEntry* e = &entries[count++];
    e->mesh = mesh;
    e->material = material;
    e->transform = transform;
    // Behind the bucket's first entry of the same material, else at its head.
    SEntry** link = &buckets[getBucket(material)];
    for (SEntry* at = *link; at; at = at->next)
        if (at->material == material) {
            // A bucket of A1, B1 becomes A1, A2, B1 when A2 is added.
            link = &at->next;
            break;
        }
    e->next = *link;
    *link = e;
    return true;
}

void CStaticOpaqueMeshList::addToDisplayList(CDisplayList& list) const
{
    if (count == 0)
        return;
    CXForm identity;
    // The node sits in an identity frame because each entry brings its own transform.
    identity.identity();
    list.instance(identity);
    SModelDisplayListData* data = SModelDisplayListData::allocate(list, count, true);
    if (data) {
        int n = 0;
        for (SEntry* head : buckets)
            for (const SEntry* e = head; e; e = e->next) {
                // Meshes and materials are copied as pointers, so they must stay alive until the
                // node is drawn.
                data->meshes[n] = e->mesh;
                data->materials[n] = e->material;
                data->transforms[n] = e->transform;
                ++n;
            }
        const CVector extent(kWholeLevelExtent, kWholeLevelExtent, kWholeLevelExtent);
        list.addNodeNoTrivialReject(CBoundingBox3D(-extent, extent), displayListCallback,
                                    kNodeOpaque | kNodeShadowCaster, nullptr, 0, data);
    }
    // Outside the test on data, so the instance is undone even when the allocation fails.
    list.instanceRestore();
}

void CStaticOpaqueMeshList::displayListCallback(SDisplayListCallbackInfo* info)
{
    SModelDisplayListData::displayListCallback(info);
}
