// Builds render packets and mesh blocks in memory, for the tests, the fuzz
// seeds and the model and level builders.
//
// Packet data (big-endian, as GX reads it): the 32-byte packet header
// (display-list size, vertex flags, vertex-array size, stride, position and
// texture-set fraction bytes, index size, vertex format, version 7, the
// light-map and extra-set fraction bytes (255, floats, for a light-map set),
// indices per corner, skin block entries, 9 zero bytes), the display list (a NOP, one triangle-list
// command, a 16-bit corner count, each corner's indices, NOPs to a multiple
// of 32), the interleaved vertex array and, for skinned packets, the zero
// block and the skinning stream. Static packets are written in vertex
// format 7 with 16-bit indices; skinned ones in format 6.
//
// Stream blocks (little-endian): the mesh header (version 2, bounds), the
// packet header (version 9, data size, vertex type, counts, reserved, morph
// target count and headers), then the packet data and the morph targets'
// vertex records. The builder keeps its own copy of these layouts so that
// it cannot share a misreading with the engine's reader; it is checked
// against hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

struct SPacketBuildVertex {
    float pos[3] = {0, 0, 0};
    float nrm[3] = {0, 1, 0};
    uint32_t rgba = 0xFFFFFFFFu;  // used with a colour flag
    float uv[2] = {0, 0};
    float lightMapUv[2] = {0, 0};  // used with the light-map flag
    // Skinned vertices: up to 4 bones and weights.
    int influences = 1;
    uint8_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {1, 0, 0, 0};
};

struct SMorphBuildTarget {
    uint16_t index = 0;
    int32_t channel = 0;
    HostBytes vertices;  // 28 bytes a vertex, written as given
};

struct SPacketBuild {
    bool skinned = false;
    // Static: 0x20000 (colour), 0x40000 (alpha) and 0x400 (a second
    // texture set, the light map's, as floats after the first) may be
    // added to the position, normal and texture flags; skinned: 0x40000.
    uint32_t extraFlags = 0;
    uint8_t positionFrac = 255;  // 255: floats (static); skinned streams use 0..15
    uint8_t tex0Frac = 255;      // 255: floats (static)
    HostVector<SPacketBuildVertex> vertices;
    HostVector<uint16_t> indices;  // three per triangle
    int skinBlockEntries = 0;
    int32_t reserved = 0;
    HostVector<SMorphBuildTarget> morphs;
};

// The packet data block.
HostBytes buildGCPacketData(const SPacketBuild& build);
// The packet header of a stream (version 9), dataSize bytes of data.
HostBytes buildRenderPacketHeader(const SPacketBuild& build, int32_t dataSize);
// Packet header then packet data and morph data, as a packet is stored.
HostBytes buildRenderPacketBlock(const SPacketBuild& build);
// Mesh header (version 2 and bounds from the vertices), packet header,
// packet data, morph data.
HostBytes buildMeshBlock(const SPacketBuild& build);

// A static packet of the faces of the box min..max (two triangles a face,
// facing out, normals along the face's axis); faces of zero area are left
// out, so a flat box gives its two sides. Each face maps the whole texture;
// with lightMapped, the light map's too.
SPacketBuild buildBoxPacket(const float* min, const float* max, bool lightMapped = false);
