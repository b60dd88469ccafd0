// Writes level set files (".bst") for the set tool, the tests and the fuzz
// seeds.
//
// Little-endian, in file order: nine version words (133, 7, 0x6001A, 2, 9,
// 11, 3, 1, 43); an empty asset build dependency list (16 zero bytes, a
// zero byte, padding to a multiple of 4); the heap sizes and the
// shadow-map flag; the first settings group (ambient, moon ambient, moon
// flag, a kept word); the sky box block; the second settings group (moon
// lights actors, fog, volumetric fog, kept values, water with its texture
// name padded to a multiple of 4, kept values, the large-outdoor flag, a
// kept word); the materials (count, records, one 16-bit streamed mask
// each); the rooms; the lights; the lighting probes; the doorways (280
// bytes each); the breaker count and records; the hardware brush counts, instances
// (mesh index, position, 3 x 3 orientation) and mesh blocks; one water
// visibility byte per room; the room BSP block; the navigation block
// (version 62, then five counts and the mesh; see nav_builder.h).
//
// A room record: a 64-byte name, eight words (outdoor, kept flag, simple
// visibility, sees sky, two kept words, a skipped word, the sky index), the
// lightmap and the streaming textures (292-byte records: 8 bookkeeping
// bytes, a 256-byte name, seven format words), the probe indices, the
// render and collision part counts, the render parts (16-bit material,
// 32-byte name, flags, render type, sort type, sort bias, then a brush
// instance index or a mesh header), the collision parts (32-byte name,
// ground type, flags, box), the collision tree block, the PVS, light and
// adjacent room lists, the stream offset and size and the bounds.
//
// A room written with writeStream gets a streamed block after the rest of
// the file (each block starting on a multiple of 32 in the file), and its
// stream offset and size point at it. The block, relative to its start: the
// packet data of each render part that is not a hardware brush part, in
// part order; then, each starting on a multiple of 64, the data of the
// lightmap, of each streaming texture and of each listed probe's ambient and
// second textures, for those that have a name; zero padding to a multiple
// of 32 ends it. Texture data are written as given (the caller sizes them
// from the texture's format).
//
// Floats are written little-endian everywhere, the render parts' sort bias
// included. The writer keeps its own copy of the layout so that it cannot
// share a misreading with the engine's loader.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"
#include "sdk/os/hostmem.h"
#include "tests/support/bvt_writer.h"
#include "tests/support/portal_light_builder.h"
#include "tests/support/rendpkt_builder.h"

namespace bst_write {

constexpr int kVersionWords = 9;
extern const int32_t kCurrentVersions[kVersionWords];

struct STexture {
    HostString name;
    // Type, width, height, transparency, levels after the first, two kept
    // words.
    int32_t format[7] = {0, 0, 0, 0, 0, 0, 0};
    // The texture's streamed data (named textures of a streamed room).
    HostBytes data;
};

struct SRenderPart {
    HostString name = "part";
    int16_t material = 0;
    uint32_t flags = 0;
    int32_t renderType = 0;
    int32_t sortType = 0;
    float sortBias = 0;
    // With flag 0x20000: the hardware brush instance.
    int32_t brushInstance = 0;
    // Otherwise the mesh header: its bounds and an empty render packet, or
    // with streamsPacket the packet's header, its data going to the room's
    // streamed block.
    CBoundingBox3D meshBounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    bool streamsPacket = false;
    SPacketBuild packet;
};

struct SCollisionPart {
    HostString name = "part";
    int32_t groundType = 0;
    uint32_t flags = 0;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
};

struct SRoom {
    HostString name = "room";
    int32_t isOutdoor = 0;
    int32_t keptFlag = 0;
    int32_t simpleVisibility = 0;
    int32_t seesSky = 0;
    int32_t kept[2] = {0, 0};
    int32_t skyIndex = 0;
    STexture lightmap;
    HostVector<STexture> streamingTextures;
    HostVector<int32_t> probes;
    HostVector<SRenderPart> renderParts;
    HostVector<SCollisionPart> collisionParts;
    // The collision tree: built over the triangles with
    // bvt_write::buildBvtNodes unless a block is given.
    HostVector<bvt_write::STriangle> triangles;
    HostBytes treeBlock;
    HostVector<int32_t> pvs;
    HostVector<int32_t> lights;
    HostVector<int32_t> adjacentRooms;
    // Taken as given unless writeStream is set.
    int32_t streamOffset = -1;
    int32_t streamSize = 0;
    bool writeStream = false;
    // Added to the streamed block's size (extra zero bytes are written).
    int32_t streamSizeAdjust = 0;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
};

struct SProbe {
    CVector position = CVector(0, 0, 0);
    CVector angles = CVector(0, 0, 0);
    CVector direction = CVector(0, -1, 0);
    STexture ambient;
    STexture second;
};

struct SDoorway {
    HostVector<int32_t> links;
    HostVector<CVector> outline;
    int32_t rooms[2] = {0, 0};
    int32_t counts[2] = {0, 0};
};

// A logical part of a breaker: kind (1 intact, 2 damage stage, 3 wreck,
// 4 piece, 5 loose piece, 6 fixed), level, and its resting box.
struct SBreakerPart {
    int32_t kind = 1;
    int32_t level = 0;
    CVector orientation = CVector(0, 0, 0);
    CVector centre = CVector(0, 0, 0);
    CVector size = CVector(1, 1, 1);
};

// A room part of a logical part: a render part, or with collision a
// collision part (bit 15 of the stored part number).
struct SBreakerPartRef {
    int16_t logicalPart = 0;
    int16_t room = 0;
    int16_t part = 0;
    bool collision = false;
};

// A breaker record: version, a 32-byte name, the properties (version,
// hit points, threshold, weight, the get-hurt and broken events as event
// records, the break sound, break effect and piece sound names padded to a
// multiple of 4, an unused word), orientation, an unused word, bounds, the
// two counts, the logical parts (44 bytes each), the references (three
// 16-bit values each).
struct SBreaker {
    int32_t version = 11;
    HostString name = "breaker";
    int32_t propertiesVersion = 3;
    float maxHitPoints = 100, damageThreshold = 0, weightInLbs = 50;
    HostString getHurtEvent, brokenEvent;
    HostString breakSound, breakEffect, pieceSound;
    CVector orientation = CVector(0, 0, 0);
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    HostVector<SBreakerPart> parts;
    HostVector<SBreakerPartRef> refs;
};

// One breaker record as stored.
HostBytes writeBreakerRecord(const SBreaker& breaker);

struct SSettings {
    int32_t heapSize1 = 0;
    int32_t heapSize2 = 0;
    int32_t outdoorShadowMaps = 0;
    float ambient[3] = {0, 0, 0};
    float moonAmbient[3] = {0, 0, 0};
    int32_t moonFlag = 1;
    int32_t moonLightsActors = 0;
    int32_t fogEnabled = 1;
    int32_t fogColor[3] = {0, 0, 0};
    float fogBegin = 0, fogEnd = 255, fogMax = 1;
    int32_t volFogEnabled = 0;
    int32_t volFogCount = 1000;
    float volFogSize = 40, volFogAlpha = 32;
    float volFogDrift[3] = {0, 0, 0};
    int32_t waterEnabled = 0;
    float waterHeight = 0;
    int32_t waterColor[3] = {2, 136, 130};
    float waterAlpha = 0.75f;
    int32_t waterTextureFlag = 0;
    HostString waterTexture;
    int32_t largeAllOutdoor = 0;
};

struct SBrushInstance {
    int32_t mesh = 0;
    CVector position = CVector(0, 0, 0);
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct SSet {
    int32_t versions[kVersionWords] = {133, 7, 0x6001A, 2, 9, 11, 3, 1, 43};
    SSettings settings;
    // The sky box block (sky_builder's buildSkyBlock); empty: no layers.
    HostBytes skyBlock;
    // Material records as stored (materialNameRecord for a by-name one).
    HostVector<HostBytes> materials;
    HostVector<uint16_t> streamedMasks;  // one per material; missing ones 0
    HostVector<SRoom> rooms;
    HostVector<SPortalLightBuild> lights;
    HostVector<SProbe> probes;
    HostVector<SDoorway> doorways;
    HostVector<SBreaker> breakers;
    // Hardware brushes: whole mesh blocks (rendpkt_builder's
    // buildMeshBlock) and their instances.
    HostVector<HostBytes> brushMeshes;
    HostVector<SBrushInstance> brushInstances;
    HostVector<uint8_t> waterVis;  // one per room; missing ones 1
    // The room BSP block; empty: one built over the rooms' bounds.
    HostBytes bspBlock;
    bool writeBsp = true;
    // The navigation block with its version (nav_builder's writeNavBlock);
    // empty: version 62 and an empty mesh.
    HostBytes navBlock;
};

// A material record that names a material file ("stock\\white_diffuse").
HostBytes materialNameRecord(const HostString& name);
// The sky box block with no layer, the moon pointing down.
HostBytes emptySkyBlock();
HostBytes writeSet(const SSet& set);
// The streamed block of a room of the set (see above), without the size
// adjustment.
HostBytes writeRoomStream(const SSet& set, const SRoom& room);

}  // namespace bst_write
