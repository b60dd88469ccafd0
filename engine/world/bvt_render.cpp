// The collision debug view: a room tree's triangles drawn lit and coloured
// by one of several schemes, with the edge and corner flags of the faces
// drawn as lines just in front of them.
#include "engine/world/bvt_render.h"

#include <cmath>
#include <cstring>

#include "engine/collide/collision_tri.h"
#include "engine/math/random.h"
#include "engine/physics/ground_types.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"
#include "engine/world/portbvt.h"
#include "engine/world/room.h"

namespace {

constexpr uint32_t kShownPartFlag = 0x4000;
constexpr int kLights = 8;
// Lines go out when this many vertices are pending.
constexpr int kEdgeBatchVertices = 254;
// A face word packs three 5-bit vertex indices from bit 0, six edge and corner flags from bit 15
// and the part index from bit 21. For example 10783809 is 5 << 21 | 9 << 15 | 3 << 10 | 2 << 5 |
// 1: part 5, flags 9, vertices 1, 2 and 3.
constexpr int kFacePartShift = 21;
constexpr uint32_t kEdgeAndCornerFlags = 0x3F;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kGroundTypeGrass = 32;

// Set only while CBoundingVolumeTree::render runs its edge pass and null otherwise; edgeVertex
// writes through it without a check.
SD3DLVertex* renderEdgesVertexList = nullptr;
int renderEdgesVertexCount = 0;

// Resetting the count lets the next line start again at the head of the same buffer. With nothing
// pending no draw call is made.
void flushEdges()
{
    if (renderEdgesVertexCount > 0)
        CMini3D::lineList(renderEdgesVertexList, renderEdgesVertexCount, false);
    renderEdgesVertexCount = 0;
}

// Gives null without a room, without a part array or for an index past its end. The shift is
// unsigned, so the index cannot be negative.
const CCollisionPart* partRecord(const CRoom* room, uint32_t word)
{
    const int index = int(word >> kFacePartShift);
    return room && room->collisionParts && index < room->collisionPartCount ? &room->collisionParts[index] : nullptr;
}

// A face of a part the room lacks draws as a part of no flags.
CCollisionPart partOfFace(const CRoom* room, uint32_t word)
{
    const CCollisionPart* part = partRecord(room, word);
    return part ? *part : CCollisionPart();
}

// The caller presets alpha and only scheme 6 changes it. A scheme without a case gives white.
uint32_t schemeColour(const CBoundingVolumeTree::SRenderOptions& options, const CRoom* room,
                      const CBoundingVolumeLeaf* leaf, int face, const SCollisionTri& tri, uint32_t& alpha)
{
    const uint32_t word = leaf->faces[face];
    const CCollisionPart part = partOfFace(room, word);
    switch (options.colorScheme) {
    // The low 24 bits of the record's address serve as the colour, so faces of one part match and
    // a face without a record comes out black.
    case 3:
        return uint32_t(reinterpret_cast<uintptr_t>(partRecord(room, word))) & 0xFFFFFF;
    case 4:
        return uint32_t(reinterpret_cast<uintptr_t>(leaf) + uintptr_t(32 * face)) & 0xFFFFFF;
    // The xor turns each bit into "differs from 0x404E80". With flagMask 0x4000, part flags of 0
    // leave bit 0x4000 set and the face is reddish; flags of 0x4000 clear it and the face is grey.
    // Bit 0x100000 works the other way round and marks a face when set.
    case 5:
        return ((part.flags & 0x504E80u) ^ 0x404E80u) & options.flagMask ? 0xB26666u : 0x808080u;
    // The cosine is about 0.94, so only grass within 20 degrees of level qualifies. The random
    // choice is made per face on every draw.
    case 6:
        if (part.groundType == kGroundTypeGrass && tri.ny > std::cos(0.3490658f) && randomUnit() >= 0.5f)
            alpha = 0;
        return getGroundTypeDebugColor(part.groundType) & 0xFFFFFF;
    default:
        return kWhite;
    }
}

uint32_t litColour(uint32_t rgb, uint32_t alpha, const SCollisionTri& tri)
{
    SVertex v = {};
    v.nx = tri.nx;
    v.ny = tri.ny;
    v.nz = tri.nz;
    float light[4];
    CMini3D::lightPoint(&v, light);
    // light[0] scales blue and light[2] red, following the packed colour from its low byte up. The
    // masks below keep one channel from spilling into the next.
    const uint32_t b = uint32_t(float(rgb & 0xFF) * light[0]);
    const uint32_t g = uint32_t(float((rgb >> 8) & 0xFF) * light[1]);
    const uint32_t r = uint32_t(float((rgb >> 16) & 0xFF) * light[2]);
    return (alpha << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// Faces share no vertices, because each has its own colour. The indices sit in the same temporary
// buffer, behind space for kMaxFaces triangles, so faceCount must not exceed kMaxFaces or the
// vertices would run into them.
void renderLeaf(const CBoundingVolumeLeaf* leaf, const CRoom* room,
                const CBoundingVolumeTree::SRenderOptions& options)
{
    SD3DLVertex* vertices = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    unsigned short* indices =
        reinterpret_cast<unsigned short*>(vertices + 3 * CBoundingVolumeLeaf::kMaxFaces);
    int count = 0;
    for (int f = 0; f < leaf->faceCount; ++f) {
        SCollisionTri tri;
        leaf->getTri(f, tri);
        const CCollisionPart part = partOfFace(room, leaf->faces[f]);
        uint32_t alpha = 255;
        // Mode 2 drops every face whose part lacks the flag, including faces whose part the room
        // does not have.
        if (part.flags & kShownPartFlag)
            alpha = 128;
        else if (options.mode == 2)
            continue;
        uint32_t rgb = schemeColour(options, room, leaf, f, tri, alpha);
        // The random colour replaces the scheme's and changes from draw to draw, which makes the
        // triangle flicker; the alpha chosen above stays.
        if (tri.isSuspicious()) {
            const uint32_t first = randomStep(), second = randomStep(), third = randomStep();
            rgb = ((first * 256u) ^ second ^ (third * 65536u)) & 0xFFFFFF;
        }
        const uint32_t colour = litColour(rgb, alpha, tri);
        for (int k = 0; k < 3; ++k) {
            indices[count] = (unsigned short)count;
            vertices[count] = makeD3DLVertex(tri.vertex(k), colour, 0.0f, 0.0f);
            count++;
        }
    }
    if (count == 0)
        return;
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    CMini3D::polyList(vertices, count, indices, count / 3);
}

void edgeVertex(const CVector& at, uint32_t colour)
{
    renderEdgesVertexList[renderEdgesVertexCount++] = makeD3DLVertex(at, colour, 0.0f, 0.0f);
}

}  // namespace

// Works only while the edge pass has its vertex list set. The count grows by two, so at 252
// another line still fits and at 254 the batch goes out first.
void addRenderEdge(const CVector& a, const CVector& b, unsigned int colour)
{
    if (renderEdgesVertexCount >= kEdgeBatchVertices)
        flushEdges();
    edgeVertex(a, colour);
    edgeVertex(b, colour);
}

void treeRenderCallback(SDisplayListCallbackInfo* info)
{
    CBoundingVolumeNode* root = nullptr;
    if (info->node->userData)
        std::memcpy(&root, info->node->userData, sizeof root);
    CBoundingVolumeTree::SRenderOptions options;
    options.mode = info->context.spareWords[0];
    options.flagMask = uint32_t(info->context.spareWords[0]);
    options.colorScheme = info->context.spareWords[1];
    options.drawEdges = true;
    CBoundingVolumeTree::render(root, options);
}

void CBoundingVolumeTree::addToDisplayList(CDisplayList& list) const
{
    if (!root)
        return;
    const int flags = list.checkBox(root->box, 0x42);
    // The payload is the root pointer itself, which treeRenderCallback copies back out, so the
    // nodes must still exist when the list is drawn.
    if (flags & 0x807)
        list.addNodeNoTrivialReject(root->box, treeRenderCallback, flags, nullptr, int(sizeof root), &root);
}

void CBoundingVolumeTree::render(const SRenderOptions& options) const
{
    render(root, options);
}

// Draws the faces, then the edges, under a fixed set of lights, and puts the caller's lights and
// ambient back at the end. The null test comes before any state changes, so that return has
// nothing to restore.
void CBoundingVolumeTree::render(CBoundingVolumeNode* top, const SRenderOptions& options)
{
    if (!top)
        return;
    float ambient[3];
    CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
    CVector directions[kLights];
    float colours[kLights][3];
    for (int i = 0; i < kLights; ++i) {
        directions[i] = CMini3D::getLightVector(i);
        CMini3D::getLightColor(&colours[i][0], &colours[i][1], &colours[i][2], i);
    }
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    for (int i = 2; i < kLights; ++i) {
        CMini3D::setLightVector(CVector(0, 0, 0), i);
        CMini3D::setLightColor(0, 0, 0, i);
    }
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);

    // Every leaf below is looked up in the top node's room. With no room there, all faces draw as
    // parts without flags.
    CRoom* room = top->room != CBoundingVolumeNode::kSetNodeRoom ? top->room : nullptr;
    renderRecursive(top, room, options);
    if (options.drawEdges) {
        CMini3D::setOrigin(CVector(0, 0, 0));
        // This is the buffer renderLeaf builds its triangles in, so the edge pass can start only
        // after the face pass is through.
        renderEdgesVertexList = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
        renderEdgesVertexCount = 0;
        renderEdgesRecursive(top);
        flushEdges();
        renderEdgesVertexList = nullptr;
    }

    for (int i = 0; i < kLights; ++i) {
        CMini3D::setLightVector(directions[i], i);
        CMini3D::setLightColor(colours[i][0], colours[i][1], colours[i][2], i);
    }
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
}

void CBoundingVolumeTree::renderRecursive(CBoundingVolumeNode* node, CRoom* room, const SRenderOptions& options)
{
    // A false result prunes the whole subtree. A true one has set the clipping for this node's box
    // before its leaf is drawn.
    if (!node || !CMini3D::setClippingWithFog(node->box.min, node->box.max))
        return;
    if (node->isLeafHolder()) {
        renderLeaf(node->leaf(), room, options);
        return;
    }
    renderRecursive(node->child0, room, options);
    renderRecursive(node->secondChild(), room, options);
}

void CBoundingVolumeTree::renderEdgesRecursive(CBoundingVolumeNode* node)
{
    if (!node || !CMini3D::setClippingWithFog(node->box.min, node->box.max))
        return;
    if (!node->isLeafHolder()) {
        renderEdgesRecursive(node->child0);
        renderEdgesRecursive(node->secondChild());
        return;
    }
    const CBoundingVolumeLeaf* leaf = node->leaf();
    const CVector eye = CMini3D::vptr->position;
    const uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;
    for (int f = 0; f < leaf->faceCount; ++f) {
        const uint32_t word = leaf->faces[f];
        const uint32_t flags = (word >> 15) & kEdgeAndCornerFlags;
        CVector v[3] = {leaf->vertices[word & 31], leaf->vertices[(word >> 5) & 31],
                        leaf->vertices[(word >> 10) & 31]};
        // The normal is left unscaled, since only the sign of the comparison matters: a face whose
        // plane has the eye behind it is skipped.
        const CVector n = (v[1] - v[0]).crossProduct(v[2] - v[1]);
        if (!flags || n.dotProduct(eye) < n.dotProduct(v[0]))
            continue;
        // Moving each corner 0.5% of the way to the eye lifts the lines off the face without
        // shifting them on screen. A corner 10 units away ends up 9.95 away.
        for (CVector& p : v)
            p = p + (eye - p) * 0.005f;
        for (int e = 0; e < 3; ++e)
            if (flags & (1u << e))
                addRenderEdge(v[e], v[(e + 1) % 3], black);
        // A second step, from 9.95 to about 9.90 in that example, puts the white corner marks in
        // front of the black edges.
        for (CVector& p : v)
            p = p + (eye - p) * 0.005f;
        // Bits 3 to 5 belong to corners 0 to 2. Each mark is two short lines, a tenth of the way
        // along both edges that meet there; flags 9 thus draw edge 0 and the mark at corner 0.
        for (int c = 0; c < 3; ++c) {
            if (!(flags & (8u << c)))
                continue;
            const CVector& corner = v[c];
            addRenderEdge(corner, corner + (v[(c + 1) % 3] - corner) * 0.1f, white);
            addRenderEdge(corner, corner + (v[(c + 2) % 3] - corner) * 0.1f, white);
        }
    }
}
