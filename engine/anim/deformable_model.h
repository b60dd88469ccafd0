// CDeformableModel: the shared, read-only skinned mesh of a character or
// prop.
//
// A model holds its parts (named pieces switched on and off by the
// instance that draws it), its bone packets (render packets whose vertices
// are weighted to a palette of bones), its materials, its tags (named
// transforms on bones), each bone's rest position relative to its parent
// and the name of its skeleton. It is read from "skeletal\<name>.bfm" or
// from the "sdfm" / "_dfm" package chunks, bound to its skeleton when it is
// cached, and drawn from posed bone matrices through the render context.
//
// File layout (".bfm", little-endian): four versions (model 23, material,
// render packet, bone packet 6), the asset build dependency list, the
// counts, thirty part flags, the level parameters, the skeleton name, the
// parts, tags, materials, per-bone tables, palettes, morph names and the
// bone packet headers, padded to a multiple of 32 bytes (the header); then
// each packet's data. Every count and index is checked against the tables
// it sizes or indexes; a file that breaks one, or ends early, stops the
// program with a fatal report naming the count and the limit, and nothing
// past the end is read. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/anim_limits.h"
#include "engine/math/box3d.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"
#include "engine/render/rendpkt.h"

class CActor;
class CDeformableModelDecal;
class CDisplayList;
class CInStream;
class CMaterial;
class CSkeleton;
class CStrList;
class String;
struct SBonePalette;
struct SDisplayListCallbackInfo;
struct SGetPoseInfo;
struct SMorph;
struct SRenderContext;

constexpr int kDeformableModelVersion = 23;
constexpr int kBonePacketVersion = 6;
constexpr int kMaxModelLevels = 1;
constexpr int kMaxModelParts = 30;
constexpr int kMaxPaletteBones = 128;
constexpr int kMaxBonePacketParts = 12;
// Packets drawn by one renderBoneMesh call.
constexpr int kMaxBonePacketBatch = 90;
constexpr int kModelPartNameSize = 30;
constexpr int kModelTagNameSize = 24;
constexpr int kModelTagRecordSize = 92;
constexpr int kMorphNameSize = 64;
constexpr int kModelSkeletonNameSize = 128;
constexpr int kModelNameSize = 80;
// Models are read from this disc folder, the placeholder in its place.
constexpr const char* kDeformableModelDirectory = "skeletal";
constexpr const char* kPlaceholderModel = "placeholder.bfm";
// The fraction approxRayTrace returns when nothing is hit.
constexpr float kModelRayMiss = 1.01f;

// A palette as the file gives it; the renderer reads it as an SBonePalette.
struct SModelBonePalette {
    int32_t count;
    int32_t indices[kMaxPaletteBones];

    const SBonePalette* asRenderPalette() const { return reinterpret_cast<const SBonePalette*>(this); }
};

class CBonePacket : public CRenderPacket {
public:
    int32_t materialIndex = 0;
    int32_t showPartCount = 0;
    uint16_t showParts[kMaxBonePacketParts] = {};
    int32_t hidePartCount = 0;
    uint16_t hideParts[kMaxBonePacketParts] = {};
    int32_t paletteIndex = -1;

    // Drawn when a show-part is on and no hide-part is.
    bool isShown(const bool* partOn) const;
};

struct SModelPart {
    char name[kModelPartNameSize];
    int32_t bone;
    CBoundingBox3D box;  // in the canonical space of the bone
};

// The bone of a tag given in body space rather than on a bone.
constexpr int kUnboundTagBone = -1;

struct SModelTag {
    char name[kModelTagNameSize];
    int32_t bone;  // kUnboundTagBone: in body space
    CXForm transform;
};

struct SModelLevel {
    int32_t parameters[2];
    int32_t packetCount;
    CBonePacket* packets;
};

struct SDeformableModelRenderOptions {
    bool drawOpaque;
    bool drawTranslucent;
    int32_t level;  // -1: choose
    CMaterial** materialOverride;
    void* packetData;
    class CDeformableModel* modelOverride;

    void setDefaults();
};

// What a model instance places in the display list for one frame: the
// model, copies of the posed and the previous frame's bone matrices (one per
// skeleton bone) and the packets chosen for drawing with their materials.
// The record and its arrays are one block of the list's per-frame user data,
// so the instance may change its pose after submitting it.
struct SDeformableModelDisplayListData {
    class CDeformableModel* model;
    CXForm* bones;
    CXForm* lastBones;
    int32_t packetCount;
    CBonePacket** packets;
    CMaterial** materials;
    SMorph* morph;  // always null: instances attach no morph

    // One block for `boneCount` bones and `packetCount` packets, the array
    // pointers set, the packet count recorded and the morph null; the
    // caller fills the rest. Null when the list has no user-data area.
    static SDeformableModelDisplayListData* allocate(CDisplayList& list, int boneCount, int packetCount);
    // The display-list callback body: draws the record with its model.
    void render(const SDisplayListCallbackInfo* info) const;
};

class CDeformableModel {
public:
    CDeformableModel();
    virtual ~CDeformableModel();
    // Reference counting belongs to the cache's entries; here they do nothing.
    virtual void addRef() {}
    virtual void removeRef() {}

    // Reads "skeletal\<name>.bfm" (or the placeholder, with a warning);
    // false with "Can't open file '%s'" when neither opens.
    bool load(const char* name, String& error);
    void loadHeader(CInStream& stream, const char* name);
    void loadData(CInStream& stream);
    // The four versions; false with the first mismatch named.
    static bool loadBinaryHeaderVersion(CInStream& stream, String& error, int platform);

    void allocMemory(int levels, int materials, int parts, int tags, int morphNames);
    void freeMemory();

    // Binds the skeleton (through the skeleton cache) and caches materials.
    bool cache(String& error, CStrList& warnings) { return cache(false, error, warnings); }
    bool cache(bool flag, String& error, CStrList& warnings);
    bool setSkeletonPtr(CSkeleton* skeleton, String& error);
    CSkeleton* getSkeletonPtr() const;

    const SModelPart& part(int i) const { return parts[i]; }
    int findPartByName(const char* name, char* error) const;
    int findTagByName(const char* name) const;
    int getMaterialGeometryTypes() const { return 2; }
    int getMemoryUsage(int level, bool headerOnly) const;
    // With a single level there is nothing to choose: 0, the state -1.
    int determineLod(const CBoundingBox3D& box, int& state) const;
    int determineLod(CActor* actor, int& state) const;
    // The skeleton's pose of an animation at a frame, with the bone origins
    // added to the translations of the request's bones (animations move
    // bones relative to their rest positions).
    void getPoseFrame(const SGetPoseInfo& info) const;

    // A bone's canonical orientation (its skeleton's) as a transform.
    CXForm canonicalOrientation(int bone) const;
    // A bone's canonical orientation followed by its body matrix: the
    // transform from the bone's canonical space to body space.
    CXForm canonicalToBody(int bone, const CXForm* bones) const;
    void calcBoundingBox(CBoundingBox3D* box, const CXForm* bones, const bool* partOn) const;
    float approxRayTrace(const CVector* start, const CVector* delta, const CXForm* bones, const bool* partOn) const;
    float approxFindDistanceToPoint(const CVector& point, const CXForm* bones, const bool* partOn,
                                    CVector* nearest) const;
    // The part and body-space unit normal of the last hit of the two queries.
    static int intersectedPart;
    static CVector intersectionNormal;

    // Draws the chosen level's packets with the posed bone matrices. No
    // caller supplies a morph or decals; both are accepted and not drawn.
    void render(const CXForm* bones, const bool* partOn, SMorph* morph, const SRenderContext& context,
                const SDeformableModelRenderOptions& options, int unused = 0,
                const CDeformableModelDecal** decals = nullptr) const;
    // Draws a display-list record: its packets in runs of one palette, the
    // palette sent with the node's bone cache key (and, in the pass that
    // asks for it, the previous frame's matrices too).
    void renderDisplayListData(const SDisplayListCallbackInfo* info, const SDeformableModelDisplayListData* data,
                               const CDeformableModelDecal** decals) const;

    const char* getName() const { return name; }
    const char* getSkeletonName() const { return skeletonName; }
    int getPartCount() const { return partCount; }
    int getLevelCount() const { return levelCount; }
    int getMaterialCount() const { return materialCount; }
    int getTagCount() const { return tagCount; }
    int getPaletteCount() const { return paletteCount; }
    int getHeaderSize() const { return headerSize; }
    const SModelLevel& getLevel() const { return level; }
    CMaterial* getMaterial(int i) const { return materials[i]; }
    const SModelTag& getTag(int i) const { return tags[i]; }
    const SModelBonePalette& getPalette(int i) const { return palettes[i]; }
    const CVector& getBoneOrigin(int i) const { return boneOrigins[i]; }
    const CVector& getBoneBodyOrigin(int i) const { return boneBodyOrigins[i]; }
    int getOrientingChild(int i) const { return orientingChild[i]; }
    int getBoneCountInFile() const { return fileBoneCount; }
    int getPartFlags(int i) const { return partFlags[i]; }
    const char* getMorphName(int i) const { return morphNames[i]; }
    int getMorphNameCount() const { return morphNameCount; }

    bool headerOnly;

protected:
    // The transform from a part's canonical bone space to body space.
    CXForm partToBody(int partIndex, const CXForm* bones) const;
    bool partCounts(int i, const bool* partOn) const;
    // Checks the bone indices of parts, tags and palettes against a bone count.
    void checkBoneIndices(int bones, const char* what) const;

    int32_t levelCount;
    SModelLevel level;
    int32_t materialCount;
    CMaterial** materials;
    CVector boneOrigins[MAX_BONES];
    CVector boneBodyOrigins[MAX_BONES];
    int32_t partCount;
    SModelPart parts[kMaxModelParts];
    int32_t paletteCount;
    SModelBonePalette* palettes;
    int32_t morphNameCount;
    char** morphNames;
    CBoundingBox3D boneBoxes[MAX_BONES];
    int32_t boneValues[MAX_BONES];
    int32_t tagCount;
    SModelTag* tags;
    char skeletonName[kModelSkeletonNameSize];
    CSkeleton* skeleton;
    char name[kModelNameSize];
    int32_t orientingChild[MAX_BONES];
    int32_t headerSize;
    int32_t partFlags[kMaxModelParts];
    int32_t fileBoneCount;

private:
    CDeformableModel(const CDeformableModel&) = delete;
    CDeformableModel& operator=(const CDeformableModel&) = delete;
};
