// Rigid model file builder.
#include "tests/support/smb_builder.h"

#include <vector>

#include "tests/support/bvt_builder.h"
#include "tests/support/skb_builder.h"

namespace {

// A name field of 48 bytes; a longer name keeps its first 48 bytes and no
// terminating zero.
void appendSmbName(HostBytes& out, const HostString& name)
{
    // Differs from appendNameField, which always keeps a final zero.
    for (size_t i = 0; i < 48; ++i)
        out.push_back(i < name.size() ? (uint8_t)name[i] : 0);
}

// Counts are whole triples, so 7 indices make 2 triangles and the last index is dropped. The
// arrays follow one another without padding, and the tree block built from the same triangles
// comes last.
void appendCollisionPart(HostBytes& out, const SSmbCollisionPart& part)
{
    const size_t vertexCount = part.vertices.size() / 3;
    const size_t triangleCount = part.indices.size() / 3;
    appendLE32(out, 7);
    appendLE32(out, (uint32_t)part.groundType);
    appendLE32(out, (uint32_t)vertexCount);
    appendLE32(out, (uint32_t)triangleCount);
    for (size_t i = 0; i < vertexCount * 3; ++i)
        appendLEFloat(out, part.vertices[i]);
    for (size_t i = 0; i < triangleCount * 3; ++i)
        appendLE16(out, part.indices[i]);
    // One byte per triangle; triangles without an attribute get 0, and surplus attributes are
    // ignored.
    for (size_t i = 0; i < triangleCount; ++i)
        out.push_back(i < part.attributes.size() ? part.attributes[i] : 0);
    // A part without vertices or triangles ends here, with no tree block, and the code below may
    // rely on vertex 0 existing.
    if (vertexCount < 1 || triangleCount < 1)
        return;
    std::vector<SCollisionTri> tris;
    for (size_t t = 0; t < triangleCount; ++t) {
        SCollisionTri tri{};
        for (int k = 0; k < 3; ++k) {
            const uint16_t v = part.indices[t * 3 + k];
            // An index past the vertices uses vertex 0 for the tree only, which avoids reading
            // outside the array; the index list above already holds the bad value unchanged.
            const float* p = v < vertexCount ? &part.vertices[v * 3] : &part.vertices[0];
            tri.setVertex(k, CVector(p[0], p[1], p[2]));
        }
        tris.push_back(tri);
    }
    bvt_test::STestTree tree;
    tree.build(tris, 16);
    const HostBytes block = bvt_test::buildBvtBlock(tree);
    out.insert(out.end(), block.begin(), block.end());
}

// What follows the model's header for a mesh part: its packet data, then
// its morph targets' vertices.
HostBytes smbMeshData(const SPacketBuild& packet)
{
    // Both buildSmbHeader, which cuts these bytes off, and buildSmb, which appends them, rely on
    // this function, so the two stay in step when the data changes.
    HostBytes data = buildGCPacketData(packet);
    for (const SMorphBuildTarget& m : packet.morphs)
        data.insert(data.end(), m.vertices.begin(), m.vertices.end());
    return data;
}

}  // namespace

HostBytes buildSmbHeader(const SSmbBuild& b)
{
    HostBytes out;
    for (int32_t v : b.versions)
        appendLE32(out, (uint32_t)v);
    appendDependencyList(out, HostVector<HostString>());
    appendLE32(out, (uint32_t)b.meshParts.size());
    appendLE32(out, (uint32_t)b.collisionParts.size());
    appendLE32(out, (uint32_t)b.tagParts.size());
    appendLE32(out, (uint32_t)b.materials.size());
    appendLE32(out, (uint32_t)b.frameCount);
    appendLEFloat(out, b.framesPerSecond);
    // The material list sets the number of entries; names beyond it are ignored. A named material
    // is written as its name alone, and its record is left out.
    for (size_t i = 0; i < b.materials.size(); ++i) {
        const HostString name = i < b.materialNames.size() ? b.materialNames[i] : HostString();
        if (!name.empty()) {
            // The name and its zero, padded to 4 bytes from the name's start.
            out.insert(out.end(), name.begin(), name.end());
            // The first pass always writes the terminating zero, then zeros follow up to a
            // multiple of 4: "abc" takes 4 bytes, "abcd" takes 8.
            for (size_t n = name.size(); n == name.size() || n % 4 != 0; ++n)
                out.push_back(0);
            continue;
        }
        // Four zero bytes stand where a name would be, an empty name with its padding, and the
        // full record follows.
        appendLE32(out, 0);
        const HostBytes record = buildMaterial(b.materials[i]);
        out.insert(out.end(), record.begin(), record.end());
    }
    for (const SSmbCollisionPart& part : b.collisionParts) {
        appendSmbName(out, part.name);
        appendCollisionPart(out, part);
    }
    for (const HostString& tag : b.tagParts)
        appendSmbName(out, tag);
    for (float f : b.box)
        appendLEFloat(out, f);
    for (const SSmbMeshPart& part : b.meshParts) {
        appendSmbName(out, part.name);
        appendLE32(out, (uint32_t)part.materialIndex);
        // The mesh block is the mesh header and packet header, then the
        // packet data and morph data, which go after the model's header.
        const HostBytes mesh = buildMeshBlock(part.packet);
        // Keeps only the front of the block by cutting off as many bytes as the data has: a block
        // of 1000 bytes with 900 of data adds 100 here. This holds only while buildMeshBlock ends
        // with exactly the bytes smbMeshData returns.
        out.insert(out.end(), mesh.begin(), mesh.end() - (long)smbMeshData(part.packet).size());
    }
    if (b.animated()) {
        // The tree and key lists may be shorter than the model needs: missing tree entries become
        // 0 and missing keys a default SSmbKey, so the section always has its full size.
        const int total = b.totalParts();
        for (int p = 0; p < total; ++p)
            appendLE16(out, p < (int)b.partTree.size() ? b.partTree[p] : 0);
        for (int i = 0; i < b.frameCount * total; ++i) {
            const SSmbKey key = i < (int)b.keys.size() ? b.keys[i] : SSmbKey();
            for (float f : key.quat)
                appendLEFloat(out, f);
            for (float f : key.pos)
                appendLEFloat(out, f);
        }
    }
    // Makes the first mesh part's data start at a multiple of 16 bytes in the file.
    while (out.size() % 16 != 0)
        out.push_back(0);
    return out;
}

HostBytes buildSmb(const SSmbBuild& b)
{
    HostBytes out = buildSmbHeader(b);
    // The data goes in the same part order as the headers; only the header is padded, so nothing
    // is inserted between parts.
    for (const SSmbMeshPart& part : b.meshParts) {
        const HostBytes data = smbMeshData(part.packet);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Gives a right triangle in the z = 0 plane with unit legs and indices 0, 1, 2. Other vertex and
// packet fields keep their defaults.
SSmbMeshPart smbTrianglePart(const char* name, int32_t materialIndex)
{
    SSmbMeshPart part;
    part.name = name;
    part.materialIndex = materialIndex;
    const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : corners) {
        SPacketBuildVertex v;
        for (int k = 0; k < 3; ++k)
            v.pos[k] = c[k];
        part.packet.vertices.push_back(v);
    }
    for (uint16_t i = 0; i < 3; ++i)
        part.packet.indices.push_back(i);
    return part;
}

SMaterialBuild smbPlainMaterial(int32_t blendMode)
{
    SMaterialBuild m;
    m.blendMode = blendMode;
    return m;
}
