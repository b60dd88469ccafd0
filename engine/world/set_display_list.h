// The level set's share of a view's display list: the shared pieces of the
// node callbacks (set_display_list.cpp) and the per-pass drawing of the
// opaque node (set_display_list_passes.cpp).
//
// Everything here is static working storage reused every frame: the packet
// batch, the material buckets the colour pass fills and the light passes
// read, and the light contexts handed to parts (kept until the set's scene
// starts again). The batch and buckets make every callback non-re-entrant;
// main thread only.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/render/mini3d_saved_states.h"

class CDisplayList;
class CDisplayListNode;
class CMaterial;
class CPortalSet;
class CRenderPacket;
class CRenderPart;
class CLightingProbe;
struct SDisplayListCallbackInfo;
struct SGen2SimpleLightContext;

// Developer switches of the set's drawing, all on at start.
extern bool gRenderSet;
extern bool gRenderOpaqueSet;
extern bool gRenderTransparentSet;
extern bool gRenderLightMappedSetGeometry;
extern bool gRenderVertexLitSetGeometry;
extern bool gRenderDynamicLightsOnSetGeometry;
extern bool gRenderSetTransparentShadowPieces;
// Off at start: each doorway adds a debug box node.
extern bool gRenderDoorways;

// What the set's drawing did in the current frame (for the developer's
// statistics, and for tests): parts chained into the colour pass's buckets,
// packet batches drawn and the sizes of the first batches.
struct SSetDisplayListStats {
    static constexpr int kRecordedBatches = 8;
    int partsBucketed = 0;
    int batchesDrawn = 0;
    int packetsDrawn = 0;
    int batchSizes[kRecordedBatches] = {};
    // Actors told they became visible or invisible.
    int actorsShown = 0;
    int actorsHidden = 0;

    void reset() { *this = SSetDisplayListStats(); }
};
extern SSetDisplayListStats gSetDisplayListStats;

// What a set callback puts back when it returns: the materials' states
// (saveRenderState, which also lets materials change them) and the blend,
// fog, colour, lighting, polygon flags and alpha reference that the set's
// own steps and its materials set.
struct SSetCallbackStates {
    SMini3DSavedStates mini3d;
    int alphaRef;

    SSetCallbackStates();
    ~SSetCallbackStates();
    SSetCallbackStates(const SSetCallbackStates&) = delete;
    SSetCallbackStates& operator=(const SSetCallbackStates&) = delete;
};

// The node data of a transparent or backdrop part.
struct SSetPartNodeData {
    CRenderPart* part;
    CLightingProbe* lightingProbe;
    int room;
};

// Render parts drawn by packet: a batch of up to 2048 drawn in one call.
// Appending to a full batch draws it first. The batch is drawn with the
// back end's clipping on when needsClipping is set (or alwaysClip), off
// otherwise, and needsClipping is then cleared.
struct SSetPacketBatch {
    static constexpr int kMaxPackets = 2048;
    CRenderPacket* packets[kMaxPackets];
    int count = 0;
    bool needsClipping = false;
    bool alwaysClip = false;

    void append(CRenderPacket* packet);
    void draw();
};
extern SSetPacketBatch gSetPacketBatch;

namespace set_draw {

// The opaque node of the last addToDisplayList, and the lighting probe the
// light passes select.
extern CDisplayListNode* setNode;
extern CLightingProbe* setProbe;
// 2 for a material whose textures the frame needs at full detail, else 0.
int32_t getMaterialMipDemand(int material);

// Lighting lists of the colour pass and the buckets' instance kinds.
constexpr int kLightingLists = 7;
constexpr int kInstanceKinds = 3;
constexpr int kKindPlain = 0;
constexpr int kKindOwnTransform = 1;
constexpr int kKindBrush = 2;
// Light contexts handed to parts before the set's scene starts again.
constexpr int kMaxLightContexts = 1024;

// Material flags the set reads: the transparent path, and left out of
// renderSetWithinBox.
constexpr int32_t kMaterialForceTransparent = 0x80000;
constexpr int32_t kMaterialNotWithinBox = 0x1;

// Render part flags of the display list.
constexpr uint32_t kPartNotInLightShadow = 0x1000000;
constexpr uint32_t kPartDrawnAsPoints = 0x40000000;
// Lighting type of a sky-box part.
constexpr int kRenderTypeSkyBox = 5;

// The part's material, or null for an index outside the set's table.
CMaterial* partMaterial(const CPortalSet& set, const CRenderPart& part);
// 8 for material types 1 to 3, else the blend mode: 0 opaque, 1 alpha
// tested, 2 and more blended.
int blendClass(const CMaterial& material);
// Goes by the transparent path: blend class 8 or more, or the flag.
bool isTransparentMaterial(const CMaterial& material);
// The material's textures need per-part lighting (specular or bump map
// with its switch on).
bool needsPerPartLighting(const CMaterial& material);
// The lighting list of the colour pass (0 dynamic, 1 light-mapped, 2
// vertex-lit), or -1 when the part is not drawn lit.
int lightingList(const CRenderPart& part, bool unlitList);
// Wholly beyond a bound of the scene's clip volume (none: inside).
bool outsideClipVolume(const SDisplayListCallbackInfo& info, const CBoundingBox3D& box);
// The part's own local box.
CBoundingBox3D localBox(const CRenderPart& part);
// Draws the part alone: a hardware brush as its brush mesh under the
// instance's placement, otherwise its packet.
void drawPartAlone(const CPortalSet& set, CRenderPart& part);
// Draws the part by packet (brushes alone).
void drawPartByPacket(const CPortalSet& set, CRenderPart& part);
// The part's light context, set up on first use; fatal when the cache is
// used up.
SGen2SimpleLightContext* partLightContext(CPortalSet& set, CRenderPart& part, CDisplayList& list);
// Selects the room's light map on texture stage 3 (the white texture when
// it has none loaded).
void selectRoomLightMap(const CPortalSet& set, int room);

}  // namespace set_draw
