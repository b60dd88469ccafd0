/*
 * Serialises an SPacketBuild into nested byte blocks. The innermost is the packet data,
 * big-endian: a 32-byte header, a padded index list, one interleaved vertex array and, for skinned
 * packets, a skin block. A little-endian packet header goes in front and records the data's size,
 * so the data is built first; morph vertices follow it, and the mesh block puts bounds before the
 * whole. The box helper works at the other end, making an SPacketBuild that these functions can
 * take.
 */
#include "tests/support/rendpkt_builder.h"

#include <cmath>
#include <cstring>

namespace {

// Only the low 16 bits are written, which lets putBE32 pass its whole value for the second half.
void putBE16(HostBytes& out, uint32_t v)
{
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

void putBE32(HostBytes& out, uint32_t v)
{
    putBE16(out, v >> 16);
    putBE16(out, v);
}

void putBEFloat(HostBytes& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putBE32(out, bits);
}

void putLE32(HostBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

void putLEFloat(HostBytes& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putLE32(out, bits);
}

// Rounds to the nearest step and clamps instead of wrapping: with 10 fraction bits 1.5 becomes
// 1536, while 40 would be 40960 and stays at 32767.
int16_t fixed(float v, int frac)
{
    const float scaled = std::round(v * (float)(1 << frac));
    return (int16_t)(scaled > 32767 ? 32767 : (scaled < -32768 ? -32768 : scaled));
}

// One is 64 here, so a unit normal's component lies between -64 and 64.
int8_t normalByte(float v)
{
    const float scaled = std::round(v * 64.0f);
    return (int8_t)(scaled > 127 ? 127 : (scaled < -128 ? -128 : scaled));
}

const uint32_t kBaseFlags = 0x19;
const uint32_t kColour = 0x20000, kAlpha = 0x40000, kLightMap = 0x400;

// Bytes of the colour attribute in format 7 (static) or 6 (skinned).
int colourBytes(const SPacketBuild& b)
{
    if (b.skinned)
        return (b.extraFlags & kAlpha) ? 2 : 0;
    if (b.extraFlags & kColour)
        return (b.extraFlags & kAlpha) ? 4 : 2;
    return (b.extraFlags & kAlpha) ? 2 : 0;
}

void putColour(HostBytes& out, const SPacketBuild& b, uint32_t rgba)
{
    const int bytes = colourBytes(b);
    const uint32_t r = rgba >> 24, g = (rgba >> 16) & 255, bl = (rgba >> 8) & 255, a = rgba & 255;
    if (bytes == 4) {
        putBE32(out, rgba);
    } else if (bytes == 2 && (b.extraFlags & kColour)) {
        // For example 0xFF8040FF packs to 0xFC08 here, dropping alpha, and to 0xF84F in the
        // four-bit form below.
        putBE16(out, ((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3));  // RGB565
    } else if (bytes == 2) {
        putBE16(out, ((r >> 4) << 12) | ((g >> 4) << 8) | ((bl >> 4) << 4) | (a >> 4));  // RGBA4
    }
}

}  // namespace

HostBytes buildGCPacketData(const SPacketBuild& b)
{
    const uint32_t flags = kBaseFlags | b.extraFlags;
    // A fraction of 255 marks raw floats in static packets and is not a shift count. Skinned
    // positions always go through fixed(), so they need a real fraction.
    const bool floatPos = !b.skinned && b.positionFrac == 255;
    const bool floatTex = !b.skinned && b.tex0Frac == 255;
    const int texFrac = b.skinned ? 10 : b.tex0Frac;
    const int colours = colourBytes(b) ? 1 : 0;
    const bool lightMap = !b.skinned && (b.extraFlags & kLightMap);
    // Position, normal and texture coordinate always take an index, even in skinned packets, whose
    // positions and normals are stored in the skin block. A plain corner has 3 indices, a
    // coloured, light-mapped one 5.
    const int perCorner = 2 + colours + 1 + (lightMap ? 1 : 0);
    const int format = b.skinned ? 6 : 7;

    HostBytes list;
    list.push_back(0x00);
    list.push_back((uint8_t)(0x90 | format));
    // The count has 16 bits, so a packet can describe at most 65535 indices.
    putBE16(list, (uint32_t)b.indices.size());
    // All attributes of a vertex sit in one record, so the same index is repeated for each of
    // them.
    for (uint16_t index : b.indices)
        for (int k = 0; k < perCorner; ++k)
            putBE16(list, index);
    // Padding is part of the size in the header, which places the array: one plain triangle takes
    // 4 + 18 = 22 bytes and grows to 32.
    while (list.size() % 32 != 0)
        list.push_back(0x00);

    HostBytes array;
    for (const SPacketBuildVertex& v : b.vertices) {
        if (!b.skinned) {
            for (float p : v.pos) {
                if (floatPos)
                    putBEFloat(array, p);
                else
                    putBE16(array, (uint16_t)fixed(p, b.positionFrac));
            }
            for (float n : v.nrm)
                array.push_back((uint8_t)normalByte(n));
        }
        putColour(array, b, v.rgba);
        for (float t : v.uv) {
            if (floatTex)
                putBEFloat(array, t);
            else
                putBE16(array, (uint16_t)fixed(t, texFrac));
        }
        if (lightMap)
            for (float t : v.lightMapUv)
                putBEFloat(array, t);
    }
    // Records are equally long, so the division is exact: fixed-point position, normal and texture
    // coordinate give 6 + 3 + 4 = 13. No vertices means stride 0, not a division by zero.
    const int stride = b.vertices.empty() ? 0 : (int)(array.size() / b.vertices.size());

    HostBytes out;
    putBE32(out, (uint32_t)list.size());
    putBE32(out, flags);
    putBE32(out, (uint32_t)array.size());
    out.push_back((uint8_t)stride);
    out.push_back(b.positionFrac);
    out.push_back(b.skinned ? (uint8_t)10 : b.tex0Frac);
    out.push_back(2);  // 16-bit indices
    out.push_back((uint8_t)format);
    out.push_back(7);  // packet version
    out.push_back(lightMap ? (uint8_t)255 : (uint8_t)0);
    out.push_back(0);
    out.push_back(0);
    out.push_back((uint8_t)perCorner);
    out.push_back((uint8_t)b.skinBlockEntries);
    // The fields above fill 23 bytes; zeros complete the header.
    out.resize(32, 0);
    out.insert(out.end(), list.begin(), list.end());
    out.insert(out.end(), array.begin(), array.end());
    if (b.skinned) {
        // The block opens with zeroed 8-byte entries, as many as the header's last field
        // announces; the vertex records follow them.
        out.resize(out.size() + 8 * (size_t)b.skinBlockEntries, 0);
        for (const SPacketBuildVertex& v : b.vertices) {
            for (float p : v.pos)
                putBE16(out, (uint16_t)fixed(p, b.positionFrac));
            // With 15 fraction bits 1.0 does not fit and clamps to 32767.
            for (float n : v.nrm)
                putBE16(out, (uint16_t)fixed(n, 15));
            // A record takes 13 + 3n bytes, 19 for two influences, so records differ in length and
            // can only be walked in order.
            const int n = v.influences < 1 ? 1 : (v.influences > 4 ? 4 : v.influences);
            out.push_back((uint8_t)n);
            for (int i = 0; i < n; ++i)
                putBE16(out, (uint16_t)fixed(v.weights[i], b.positionFrac));
            for (int i = 0; i < n; ++i)
                out.push_back(v.bones[i]);
        }
    }
    return out;
}

// dataSize covers the packet data alone; morph vertices are described by their own entries here.
HostBytes buildRenderPacketHeader(const SPacketBuild& b, int32_t dataSize)
{
    HostBytes out;
    putLE32(out, 9);
    putLE32(out, (uint32_t)dataSize);
    putLE32(out, b.skinned ? 4 : 6);
    putLE32(out, (uint32_t)b.vertices.size());
    putLE32(out, (uint32_t)(b.indices.size() / 3));
    putLE32(out, (uint32_t)b.reserved);
    putLE32(out, (uint32_t)b.morphs.size());
    for (const SMorphBuildTarget& m : b.morphs) {
        out.push_back((uint8_t)m.index);
        out.push_back((uint8_t)(m.index >> 8));
        putLE32(out, (uint32_t)m.channel);
        // Morph vertices are raw bytes, 28 each, so 56 bytes count as 2; the length must be a
        // multiple of 28.
        putLE32(out, (uint32_t)(m.vertices.size() / 28));
    }
    return out;
}

HostBytes buildRenderPacketBlock(const SPacketBuild& b)
{
    const HostBytes data = buildGCPacketData(b);
    HostBytes out = buildRenderPacketHeader(b, (int32_t)data.size());
    out.insert(out.end(), data.begin(), data.end());
    // Same order as the header's morph entries, which is how their vertices are told apart.
    for (const SMorphBuildTarget& m : b.morphs)
        out.insert(out.end(), m.vertices.begin(), m.vertices.end());
    return out;
}

HostBytes buildMeshBlock(const SPacketBuild& b)
{
    // The bounds start inside out so that the first vertex replaces both; without vertices they
    // are written that way.
    float lo[3] = {1e37f, 1e37f, 1e37f}, hi[3] = {-1e37f, -1e37f, -1e37f};
    for (const SPacketBuildVertex& v : b.vertices)
        for (int i = 0; i < 3; ++i) {
            lo[i] = v.pos[i] < lo[i] ? v.pos[i] : lo[i];
            hi[i] = v.pos[i] > hi[i] ? v.pos[i] : hi[i];
        }
    HostBytes out;
    putLE32(out, 2);
    for (float f : lo)
        putLEFloat(out, f);
    for (float f : hi)
        putLEFloat(out, f);
    const HostBytes packet = buildRenderPacketBlock(b);
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

SPacketBuild buildBoxPacket(const float* min, const float* max, bool lightMapped)
{
    SPacketBuild b;
    if (lightMapped)
        b.extraFlags |= kLightMap;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        // A face with no area is skipped, so a box flat along one axis keeps just the two faces
        // across it. A full box has 6 faces, 24 vertices and 36 indices.
        if (!(max[u] > min[u]) || !(max[v] > min[v]))
            continue;
        for (int side = 0; side < 2; ++side) {
            // Corners in u, v order; the winding turns with the side.
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // Faces share no vertices, since each needs its own normal; its indices count from
            // here.
            const uint16_t first = (uint16_t)b.vertices.size();
            for (const float* c : uv) {
                SPacketBuildVertex vertex;
                vertex.pos[axis] = side ? max[axis] : min[axis];
                vertex.pos[u] = c[0] ? max[u] : min[u];
                vertex.pos[v] = c[1] ? max[v] : min[v];
                vertex.nrm[0] = vertex.nrm[1] = vertex.nrm[2] = 0;
                vertex.nrm[axis] = side ? 1.0f : -1.0f;
                vertex.uv[0] = vertex.lightMapUv[0] = c[0];
                vertex.uv[1] = vertex.lightMapUv[1] = c[1];
                b.vertices.push_back(vertex);
            }
            // As u, v and axis follow in cyclic order, 0, 1, 2 turns counter-clockwise about the
            // positive axis and 0, 2, 1 about the negative one, matching the normals.
            const uint16_t order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
            for (uint16_t k : order[side])
                b.indices.push_back((uint16_t)(first + k));
        }
    }
    return b;
}
