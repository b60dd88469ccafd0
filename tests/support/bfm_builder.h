// Builds skinned model (".bfm") files in memory, for the tests, the fuzz
// seeds and bfmtool.
//
// Layout written, little-endian: the versions (model 23, material 0x6001A,
// render packet 9, bone packet 6), the asset build dependency list, the
// counts (levels, parts, bones, materials, tags, palettes, morph names),
// thirty part flags, each level's two parameters, the 128-byte skeleton
// name, the parts (30-byte name, bone, box), the tags (24-byte name, bone,
// sixteen floats), inline material records (a zero word, then the record of
// material_builder.h), the bone origins, boxes, values and orienting
// children, the palettes (count, indices), 64-byte morph names, then per
// level its packet count and each bone packet header (version, material,
// palette, show-part count and uint16 parts, hide-part count and parts,
// the render packet header of rendpkt_builder.h); zero bytes up to a
// multiple of 32 from the first version word; then every packet's data.
// The builder keeps its own copy of this layout so that it cannot share a
// misreading with the engine's reader; it is checked against hand-written
// bytes.
#pragma once

#include "sdk/os/hostmem.h"
#include "tests/support/material_builder.h"
#include "tests/support/rendpkt_builder.h"

#include <cstdint>

struct SBfmBuildPart {
    HostString name;
    int32_t bone = 0;
    float box[6] = {-1, -1, -1, 1, 1, 1};  // min x, y, z, max x, y, z
};

struct SBfmBuildTag {
    HostString name;
    int32_t bone = 0;
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct SBfmBuildBone {
    float origin[3] = {0, 0, 0};
    float box[6] = {1e37f, 1e37f, 1e37f, -1e37f, -1e37f, -1e37f};
    int32_t value = 0;
    int32_t orientingChild = -1;
};

struct SBfmBuildPacket {
    int32_t version = 6;
    int32_t material = 0;
    int32_t palette = 0;
    HostVector<uint16_t> showParts;
    HostVector<uint16_t> hideParts;
    SPacketBuild packet;  // skinned
};

struct SBfmBuildLevel {
    int32_t parameters[2] = {100, 0};
    HostVector<SBfmBuildPacket> packets;
};

struct CBfmBuilder {
    int32_t versions[4] = {23, 0x6001A, 9, 6};
    HostVector<HostString> dependencies;
    HostVector<SBfmBuildLevel> levels;
    HostVector<SBfmBuildPart> parts;
    int32_t partFlags[30];
    HostString skeleton;
    HostVector<SBfmBuildTag> tags;
    HostVector<SMaterialBuild> materials;
    // Per material (when given and not empty): the name of a material file
    // the model names instead of its inline record.
    HostVector<HostString> materialNames;
    HostVector<SBfmBuildBone> bones;
    HostVector<HostVector<int32_t>> palettes;
    HostVector<HostString> morphNames;

    CBfmBuilder();
    // The file. With `prefix`, that many 0xEE bytes come first and every
    // alignment counts from the start of the buffer, as a stream positioned
    // after them reads it; `headerEnd` (when given) gets the unpadded
    // header's size.
    HostBytes build(size_t prefix = 0, size_t* headerEnd = nullptr) const;
};

// A skinned packet of one triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) weighted
// to one palette position, at `positionFrac` fraction bits.
SBfmBuildPacket triangleBonePacket(uint8_t bone, uint8_t positionFrac);

// A small model on the spine rig of the tests (seven bones): one level, one
// material, the parts "body" (bone 1) and "head" (bone 3), a tag "hand"
// and one skinned packet of one triangle shown by "body".
CBfmBuilder smallBfm();
