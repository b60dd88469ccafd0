// The pieces of a level set: rooms, their render and collision parts, the
// doorways that join rooms, streamed textures and hardware brush
// instances.
//
// The set (CPortalSet, portal_set.h) owns every room, doorway and part; a
// room owns its part arrays, its streaming textures, its probe position
// table and its collision tree. None of these types is polymorphic: each
// has explicit reset and freeMemory steps. Every per-room table has the
// fixed capacity named below, and the loader refuses a file whose counts
// exceed it. Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/render/texture_format.h"
#include "engine/world/portbvt.h"

class CInStream;
class CLightingProbe;
class CXForm;
class CStrList;

// Flags of render and collision parts.
constexpr uint32_t kPartFlag_Backdrop2 = 0x2;           // cleared on backdrop parts
constexpr uint32_t kPartFlag_Off = 0x1000;             // switched off
constexpr uint32_t kPartFlag_HardwareBrush = 0x20000;  // draws a hardware brush instance
constexpr uint32_t kPartFlag_Switchable = 0x100000;    // switched by name (enableParts)
constexpr uint32_t kPartFlag_Backdrop = 0x80000000u;   // backdrop part

// The top bit of a scene-graph link or PVS entry marks a doorway index.
constexpr uint32_t kDoorwayLinkBit = 0x80000000u;

// The texture half of a streamed texture record: 8 bytes of slot
// bookkeeping (taken as stored) and a 256-byte name; an empty name means
// no texture.
struct SStreamingTexture {
    static constexpr int kRecordBytes = 292;
    static constexpr int kTextureBytes = 264;
    static constexpr int kBookkeepingBytes = 8;

    textureStruct texture;
    uint32_t bookkeeping[2] = {0, 0};
    SAPITextureFormat format;

    bool hasName() const { return texture.name[0] != 0; }
};

// Where a probe a room lists stands, for the nearest-probe search.
struct SLightingProbePosAndIndex {
    CVector position;
    int32_t probeIndex;
};

// The scene-graph node part that rooms and doorways begin with.
struct SPortalNode {
    static constexpr int kMaxLinks = 30;
    static constexpr int kMaxOutline = 11;

    int32_t linkCount = 0;
    int32_t links[kMaxLinks] = {};
    int32_t outlineCount = 0;
    CVector outline[kMaxOutline] = {};

    // Appends the link unless it is there already; false when it is new
    // and the table is full.
    bool addLinkOnce(int32_t link);
};

class CRenderPart : public CMesh
{
public:
    uint32_t flags = 0;
    int32_t renderType = 0;  // lighting type; 5 marks a sky-box part
    int32_t sortType = 0;    // 0: no sort reference
    float sortBias = 0;
    int16_t materialIndex = 0;
    int16_t lastRoom = -1;   // written by the display list
    uint32_t nameHash = 0;
    int32_t brushInstance = -1;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    CLightingProbe* lightingProbe = nullptr;
    void* lightContext = nullptr;
    // The display list's chain of parts of one material and lighting list.
    CRenderPart* nextInList = nullptr;
    // Set while the part belongs to a breaker piece that flew off: the part
    // is drawn through it (from its resting place to where the piece is).
    const CXForm* transform = nullptr;

    bool isHardwareBrush() const { return (flags & kPartFlag_HardwareBrush) != 0; }
};

class CCollisionPart
{
public:
    // The name and eight words in the file.
    static constexpr int kRecordBytes = 64;

    int32_t groundType = 0;
    uint32_t flags = 0;
    int32_t breakerIndex = -1;
    uint32_t nameHash = 0;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
};

struct SDoorway : SPortalNode {
    static constexpr int kRecordBytes = 280;

    int32_t kept = 0;
    int32_t rooms[2] = {-1, -1};
    int32_t counts[2] = {0, 0};

    // The axis-aligned box of the outline points; with a matrix the best
    // oriented box and its orientation.
    void getBoundingBox(CBoundingBox3D* box, CMatrix* orientation) const;
    // Degenerate unless exactly one axis of the box is thinner than 0.5.
    static bool isDegenerate(const CBoundingBox3D& box);
};

struct SHardwareBrushInstance {
    CVector position = CVector(0, 0, 0);
    CMatrix orientation;
    int32_t meshIndex = 0;
};

class CRoom : public SPortalNode
{
public:
    static constexpr int kNameSize = 64;
    static constexpr int kMaxProbes = 64;
    static constexpr int kMaxPVS = 200;
    static constexpr int kMaxLights = 128;
    static constexpr int kMaxAdjacentRooms = 32;
    static constexpr int kMaxAdjacentDoorways = 24;

    CRoom() { reset(); }
    ~CRoom() { freeMemory(); }

    char name[kNameSize];

    int collisionPartCount;
    CCollisionPart* collisionParts;
    int renderPartCount;
    CRenderPart* renderParts;

    SStreamingTexture lightmap;
    int streamingTextureCount;
    SStreamingTexture* streamingTextures;

    int probeCount;
    int32_t probes[kMaxProbes];
    SLightingProbePosAndIndex* probePositions;

    uint8_t isOutdoor;
    uint8_t keptFlag;
    uint8_t usesSimpleVisibility;
    uint8_t seesSky;
    int32_t skyIndex;
    int32_t keptValues[2];
    float keptFloat;

    CBoundingVolumeTree tree;
    CBoundingBox3D bounds;
    CVector center;
    float simDistance;

    int adjacentDoorwayCount;
    int32_t adjacentDoorways[kMaxAdjacentDoorways];
    int adjacentRoomCount;
    int32_t adjacentRooms[kMaxAdjacentRooms];
    int pvsCount;
    int32_t pvs[kMaxPVS];
    int lightCount;
    int32_t lights[kMaxLights];

    // Streaming (the room's block of the set file, streaming.cpp): the
    // block's place in the file, its address in the streaming heap (null
    // when none), whether its load has completed, the frames for which the
    // display list still draws from it, and the sim distance search's
    // entry point and queue flag.
    int32_t streamOffset;
    int32_t streamSize;
    void* streamBlock;
    uint8_t loaded;
    int inUseFrames;
    uint8_t wantedByCinematic;
    CVector simEntryPoint;
    uint8_t inSimQueue;

    // Every count 0, pointers null, name empty, streamOffset -1.
    void reset();
    // Frees the parts, streaming textures, probe table and tree; resets.
    void freeMemory();
    // Frees the room's geometry and makes the part arrays and an empty tree;
    // false when an allocation fails.
    bool allocGeometryMemory(int renderCount, int collisionCount);

    // Part bounds, then centre and outline from the room's bounds.
    void computeBoundingBox(const SHardwareBrushInstance* instances, int instanceCount, const CMesh* meshes,
                            int meshCount);
    // Queues the switch of every switchable part whose name hashes like
    // partName; flag 0 or 1 queues, other values only count. The count of
    // matching parts.
    int enableParts(const char* partName, int flag);
    // Caches the lightmap's and streaming textures' headers.
    bool cache(CStrList& errors);
    // Forgets the parts' packet data and, once loaded, unregisters the
    // room's streamed textures and gives its block back to the heap.
    void freeStreamingGeometry();
    // Loaded, or nothing to stream.
    bool isStreamingGeometryLoaded() const { return streamSize > 0 ? loaded != 0 : true; }
};
