// Builds rigid model (".smb") files in memory, for the tests, the fuzz seeds,
// smbtool and the demo disc.
//
// Layout written, little-endian: five version words (19, 0x6001A, 2, 9, 7),
// the asset build dependency list, the part, collision part, tag part,
// material and frame counts and the frame rate; per material a zero word and
// an inline material record, or the name of a material file; per collision part its 48-byte name, version
// 7, ground type, vertex and triangle counts, the vertices, the indices,
// the attribute bytes and (with both counts at least 1) a bounding-volume
// tree block over the triangles; per tag part its name; the box; per mesh
// part its name, material index and mesh header; for an animated model (more
// than one frame or any tag part) the part tree and, frame by frame and part
// by part, a quaternion (w first) and a position; zero padding to a multiple
// of 16; then each mesh part's packet data. Names of 48 characters or more
// are written as their first 48 bytes, without a terminating zero.
#pragma once

#include <cstdint>

#include "sdk/os/hostmem.h"
#include "tests/support/material_builder.h"
#include "tests/support/rendpkt_builder.h"

struct SSmbMeshPart {
    HostString name;
    int32_t materialIndex = 0;
    SPacketBuild packet;
};

struct SSmbCollisionPart {
    HostString name;
    int32_t groundType = 0;
    HostVector<float> vertices;  // three per vertex
    HostVector<uint16_t> indices;  // three per triangle
    HostVector<uint8_t> attributes;  // one per triangle; 0 when missing
};

struct SSmbKey {
    float quat[4] = {1, 0, 0, 0};  // w, x, y, z
    float pos[3] = {0, 0, 0};
};

struct SSmbBuild {
    int32_t versions[5] = {19, 0x6001A, 2, 9, 7};
    HostVector<SMaterialBuild> materials;
    // One per material when given: a non-empty name makes that palette
    // entry the material file of the name (written as the name, zero-ended
    // and padded to 4 bytes) instead of the inline record.
    HostVector<HostString> materialNames;
    HostVector<SSmbMeshPart> meshParts;
    HostVector<SSmbCollisionPart> collisionParts;
    HostVector<HostString> tagParts;
    int32_t frameCount = 1;
    float framesPerSecond = 30.0f;
    float box[6] = {-1, -1, -1, 1, 1, 1};
    // One per part when animated; zeros when missing.
    HostVector<uint16_t> partTree;
    // frameCount x total parts when animated, frame by frame; identity keys
    // when missing.
    HostVector<SSmbKey> keys;

    int totalParts() const { return (int)(meshParts.size() + collisionParts.size() + tagParts.size()); }
    bool animated() const { return frameCount > 1 || !tagParts.empty(); }
};

// Items up to the padding: the bytes of an "ssmf" chunk.
HostBytes buildSmbHeader(const SSmbBuild& build);
// The whole file: the header and the mesh data (an "_smf" chunk).
HostBytes buildSmb(const SSmbBuild& build);

// A one-triangle mesh part drawn with material `materialIndex`.
SSmbMeshPart smbTrianglePart(const char* name, int32_t materialIndex);
// A material record with that blend mode and no textures.
SMaterialBuild smbPlainMaterial(int32_t blendMode = 0);
