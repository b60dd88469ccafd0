// The level set's nodes in a view's display list, and the callbacks of its
// transparent parts, backdrop parts and doorways. The opaque node's passes
// are in set_display_list_passes.cpp.
#include "engine/world/set_display_list.h"

#include <cmath>
#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/light_context.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/render_context.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_visibility.h"

// Switches off the opaque, transparent and backdrop nodes together. Actors, collision trees and
// doorways have their own conditions in addToDisplayList and are still added.
bool gRenderSet = true;
bool gRenderOpaqueSet = true;
bool gRenderTransparentSet = true;
bool gRenderLightMappedSetGeometry = true;
bool gRenderVertexLitSetGeometry = true;
bool gRenderDynamicLightsOnSetGeometry = true;
bool gRenderSetTransparentShadowPieces = true;
bool gRenderDoorways = false;

SSetDisplayListStats gSetDisplayListStats;
SSetPacketBatch gSetPacketBatch;

namespace {

// Places a flying breaker piece for the scope: its transform, when it has
// one, is the current instance.
class CPartPlacement
{
public:
    explicit CPartPlacement(const CRenderPart& part) : placed(part.transform != nullptr)
    {
        // The destructor tests the stored flag and not the part's pointer, so the restore matches
        // the push even if the part's transform changes within the scope.
        if (placed)
            CMini3D::instance(*part.transform);
    }
    ~CPartPlacement()
    {
        if (placed)
            CMini3D::instanceRestore();
    }
    // A copy would pop the instance a second time.
    CPartPlacement(const CPartPlacement&) = delete;
    CPartPlacement& operator=(const CPartPlacement&) = delete;

private:
    bool placed;
};

// Node flags of the set's nodes.
constexpr int kOpaqueNodeFlags = 0x5025;
constexpr int kTransparentNodeFlags = 0x22;
constexpr int kBackdropNodeFlags = 0x41;
constexpr int kDoorwayNodeFlags = 0x52;
// Sort depths: the opaque geometry first (last in a large outdoor set),
// the backdrop behind everything.
constexpr float kOpaqueNodeDepth = -10000.0f;
constexpr float kOpaqueNodeDepthLargeOutdoor = 10000.0f;
constexpr float kBackdropNodeDepth = -100000.0f;

// Actor flag the set reads besides kActorFlagAllRooms: added without the
// sphere test.
constexpr uint32_t kActorFlagNoSphereTest = 0x100;
// checkSphere's mask for actors.
constexpr int kActorSphereMask = 0x807;
// Actors nearer than this to the camera are drawn at full detail; in a
// large outdoor set, actors under this many pixels high are left out.
constexpr float kActorFullDetailDistance = 10.0f;
constexpr float kActorMinPixelHeight = 5.0f;
// Materials of parts nearer than this are needed at full detail.
constexpr float kFullDetailDistance = 50.0f;
constexpr float kFullDetailDistanceLargeOutdoor = 1000.0f;
constexpr int32_t kFullDetailDemand = 2;
// The scene bit of shadow scenes in a room's scene mask.
constexpr uint8_t kShadowSceneBit = 4;
// Doorway colours: plain, and flashing while the engine clock's bit is set.
constexpr unsigned int kDoorwayColour = 0xc8640000u;
constexpr unsigned int kDoorwayFlashColour = 0xffff00ffu;
constexpr unsigned int kDoorwayFlashBit = 0x4000;
constexpr int kDebugPolyFlag = 0x40;

// Demand per material, not per part: one near part raises it for every part that shares the
// material. addToDisplayList zeroes the list before the set's parts are added, and
// getMaterialMipDemand reads it afterwards.
int32_t materialMipDemandList[CPortalSet::kMaxMaterials];

CVector firstSceneCamera(const CDisplayList& list)
{
    // Without a scene the origin stands in for the camera, so the distance tests still run,
    // measured from there.
    return list.sceneCount > 0 ? list.scenes[0].camera.position : CVector(0, 0, 0);
}

// One flag per room of the first scene's potentially visible rooms.
void markPvsRooms(const CDisplayList& list, int roomCount, bool* marked)
{
    // The caller's array is uninitialised and addActors may index it up to kMaxRooms, so the whole
    // array is cleared and not just roomCount entries.
    for (int r = 0; r < CPortalSet::kMaxRooms; ++r)
        marked[r] = false;
    const CPortalVisibility* v = list.sceneCount > 0 ? list.scenes[0].visibility : nullptr;
    if (!v || !v->pvsRooms)
        return;
    for (int i = 0; i < v->numPvsRooms; ++i) {
        const int32_t entry = v->pvsRooms[i];
        // Entries with kDoorwayLinkBit set are negative as int32_t, so the first test drops
        // doorways: 0x80000003 is doorway 3, not a room.
        if (entry >= 0 && entry < roomCount && entry < CPortalSet::kMaxRooms)
            marked[entry] = true;
    }
}

// The collision debug view: the trees of the rooms the first scene sees.
void addCollisionTrees(const CPortalSet& set, CDisplayList& list)
{
    const CPortalVisibility* v = list.sceneCount > 0 ? list.scenes[0].visibility : nullptr;
    if (!v || !set.rooms)
        return;
    const int roomCount = set.usableRoomCount();
    for (int i = 0; i < v->visibleRoomCount && i < CPortalVisibility::kMaxVisibleRooms; ++i) {
        const int room = v->visibleRooms[i];
        if (room >= 0 && room < roomCount)
            set.rooms[room].tree.addToDisplayList(list);
    }
}

void addActors(const CPortalSet& set, CDisplayList& list, const bool* marked)
{
    if (!gGameBase)
        return;
    CMini3D::setOrigin(CVector(0, 0, 0));
    const CVector camera = firstSceneCamera(list);
    for (CActor* a = gGameBase->getFirstActor(); a;) {
        CActorBase* actor = asActorBase(a);
        // The next actor is fetched before the body, so each continue below moves on and the walk
        // does not read this actor again after its callbacks.
        a = actor->getNextActor();
        if (!(actor->actorFlags & kActorFlagRenderable))
            continue;
        const int room = actor->centerRoom;
        const bool inSeenRoom = room >= 0 && room < CPortalSet::kMaxRooms && marked[room];
        if (!inSeenRoom && !(actor->actorFlags & kActorFlagAllRooms)) {
            // renderPrepared remembers the last state reported, so prepareRender runs only when an
            // actor comes into or goes out of the seen rooms, not in each build.
            if (actor->renderPrepared) {
                actor->renderPrepared = false;
                actor->prepareRender(false);
                ++gSetDisplayListStats.actorsHidden;
            }
            continue;
        }
        // This comes before the size and sphere tests. An actor those tests leave out therefore
        // stays prepared, and turning the camera does not make it prepare again.
        if (!actor->renderPrepared) {
            actor->renderPrepared = true;
            actor->prepareRender(true);
            ++gSetDisplayListStats.actorsShown;
        }
        const CVector& centre = actor->worldBoundsCenter;
        const float radius = actor->boundingSphereRadius;
        if (set.largeAllOutdoorSetFlag && list.getPixelHeight(centre, radius) < kActorMinPixelHeight)
            continue;
        if (!(actor->actorFlags & kActorFlagNoSphereTest) && !list.checkSphere(centre, radius, kActorSphereMask))
            continue;
        // The distance is taken to the surface of the sphere: a centre 14 away with radius 5 gives
        // 9, which is near enough for full detail.
        if ((centre - camera).length() - radius < kActorFullDetailDistance)
            actor->setMipDemand(kFullDetailDemand);
        actor->addToDisplayList(list);
        // Each actor must pop the transforms it pushes. One left behind would move the nodes of
        // everything added after it, so the build stops at the actor that caused it.
        if (list.transformDepth != 0)
            GTFO("Actor '%s' left display list stack unbalanced", actor->getName());
    }
}

// Marks the material when the part's world box comes near the camera.
void demandFullDetail(const CPortalSet& set, const CRenderPart& part, const CVector& camera)
{
    const int m = part.materialIndex;
    // A material already at full demand needs no further distance test.
    if (m < 0 || m >= CPortalSet::kMaxMaterials || materialMipDemandList[m] == kFullDetailDemand)
        return;
    const float limit = set.largeAllOutdoorSetFlag ? kFullDetailDistanceLargeOutdoor : kFullDetailDistance;
    // Squared distances avoid a root: the limit of 50 is compared as 2500.
    if (part.bounds.distanceSqToPoint(camera) < limit * limit)
        materialMipDemandList[m] = kFullDetailDemand;
}

void addTransparentParts(CPortalSet& set, CDisplayList& list)
{
    const CVector camera = firstSceneCamera(list);
    for (int r = 0; r < set.usableRoomCount(); ++r) {
        CRoom& room = set.rooms[r];
        // A room that only shadow scenes see is skipped: bits 4 leave 0, while bits 5 leave 1 and
        // pass.
        if (!(list.getRoomSceneBits(r) & ~kShadowSceneBit) || !room.isStreamingGeometryLoaded())
            continue;
        for (int k = 0; k < room.renderPartCount; ++k) {
            CRenderPart& part = room.renderParts[k];
            const CMaterial* material = set_draw::partMaterial(set, part);
            if (!material || !set_draw::isTransparentMaterial(*material))
                continue;
            // Written before the off test, so switched-off parts record their room too.
            // partLightContext later passes this value to the light setup.
            part.lastRoom = (int16_t)r;
            if (part.flags & kPartFlag_Off)
                continue;
            // The same flag decides the push and the pop, so a brush with a bad index leaves the
            // instance stack balanced.
            const bool brush = part.isHardwareBrush() && part.brushInstance >= 0 &&
                               part.brushInstance < set.hardwareBrushInstanceCount;
            if (brush) {
                const SHardwareBrushInstance& instance = set.hardwareBrushInstances[part.brushInstance];
                list.instance(instance.position, instance.orientation);
            }
            // A flying piece is sorted and seen where its chunk is.
            const CBoundingBox3D box = part.transform ? part.bounds : set_draw::localBox(part);
            // The room index travels with the part because the callback needs it to pick the
            // room's light map.
            const SSetPartNodeData data = {&part, part.lightingProbe, r};
            CDisplayListNode* node = list.addNode(box, CPortalSet::transparentDisplayListCallback,
                                                  kTransparentNodeFlags, nullptr, (int)sizeof data, &data);
            if (node) {
                // An unsorted part is biased by minus half its box diagonal: a 6 x 8 x 0 box has
                // diagonal 10 and gets -5. Parts with a sort type get 0 here.
                node->sortBias = part.sortType == 0 ? -0.5f * (box.max - box.min).length() : 0.0f;
                node->sortType = part.sortType;
                node->actorSortBias = part.sortBias;
                // Demand is raised only for parts that got a node, so a part addNode turns down
                // does not ask for detail.
                demandFullDetail(set, part, camera);
            }
            if (brush)
                list.instanceRestore();
        }
    }
}

void addBackdropParts(CPortalSet& set, CDisplayList& list)
{
    const CVector camera = firstSceneCamera(list);
    // Needs a non-null dynamicProbe, which addToDisplayList checks before it calls.
    CLightingProbe* probe = set.dynamicProbe->getProbe();
    const int count = set.backdropPartCount < CPortalSet::kMaxBackdropParts ? set.backdropPartCount
                                                                            : CPortalSet::kMaxBackdropParts;
    for (int i = 0; i < count; ++i) {
        CRenderPart* part = set.backdropParts[i];
        if (!part)
            continue;
        // Room -1, as a backdrop part is taken from the set's own list and not from a room.
        const SSetPartNodeData data = {part, probe, -1};
        CDisplayListNode* node = list.addNode(part->bounds, CPortalSet::backdropDisplayListCallback,
                                              kBackdropNodeFlags, nullptr, (int)sizeof data, &data);
        if (!node)
            continue;
        node->sortBias = kBackdropNodeDepth;
        demandFullDetail(set, *part, camera);
    }
}

void addDoorways(const CPortalSet& set, CDisplayList& list)
{
    for (int i = 0; i < set.doorwayCount; ++i) {
        CBoundingBox3D box;
        CMatrix orientation;
        // With a matrix the box is expressed in the doorway's own orientation, so that orientation
        // must be the current instance while the node is added.
        set.doorways[i].getBoundingBox(&box, &orientation);
        list.instance(CVector(0, 0, 0), orientation);
        // The user data is the index itself, cast to a pointer, with size 0. Doorway 0 thus
        // becomes a null pointer, which is why renderDoorwayCallback must not reject null user
        // data as nodePart does.
        list.addNode(box, CPortalSet::renderDoorwayCallback, kDoorwayNodeFlags, nullptr, 0,
                     reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        list.instanceRestore();
    }
}

// Shared entry check of the transparent and backdrop callbacks. Doorway nodes must not pass
// through it, because their user data is an index and not a record.
const SSetPartNodeData* nodePart(const SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return nullptr;
    const SSetPartNodeData* data = static_cast<const SSetPartNodeData*>(info->node->userData);
    return data->part ? data : nullptr;
}

}  // namespace

// ---- Shared pieces ---------------------------------------------------------

SSetCallbackStates::SSetCallbackStates() : alphaRef(CMini3D::alphaRef)
{
    saveRenderState();
}

SSetCallbackStates::~SSetCallbackStates()
{
    // The alpha reference is put back by its own call, from the value copied when the object was
    // built.
    restoreRenderState();
    CMini3D::setAlphaRef(alphaRef);
    mini3d.restore();
}

void SSetPacketBatch::append(CRenderPacket* packet)
{
    // A full batch is drawn before the new packet is stored, so the array cannot overflow. The
    // last, partly filled batch waits until someone calls draw.
    if (count == kMaxPackets)
        draw();
    packets[count++] = packet;
}

void SSetPacketBatch::draw()
{
    if (count > 0) {
        if (needsClipping || alwaysClip)
            CMini3D::enableClipping();
        else
            CMini3D::disableClipping();
        CRenderPacket::renderPacketList(packets, count);
        SSetDisplayListStats& s = gSetDisplayListStats;
        // Sizes are recorded only for the first kRecordedBatches batches, but the totals below
        // keep counting.
        if (s.batchesDrawn < SSetDisplayListStats::kRecordedBatches)
            s.batchSizes[s.batchesDrawn] = count;
        ++s.batchesDrawn;
        s.packetsDrawn += count;
    }
    // Runs for an empty batch too, so a clipping request does not carry over to the next one.
    // alwaysClip is left as it is.
    count = 0;
    needsClipping = false;
}

namespace set_draw {

CDisplayListNode* setNode = nullptr;
CLightingProbe* setProbe = nullptr;

CMaterial* partMaterial(const CPortalSet& set, const CRenderPart& part)
{
    // The index must lie within both the loaded count and the fixed table. Null means the part has
    // no usable material, and the callers here then skip it or leave the selection alone.
    const int m = part.materialIndex;
    return m >= 0 && m < set.materialCount && m < CPortalSet::kMaxMaterials ? set.materials[m] : nullptr;
}

int blendClass(const CMaterial& material)
{
    return material.getKind();
}

bool isTransparentMaterial(const CMaterial& material)
{
    // Kinds are ordered: everything from kKindTransparent upwards counts as transparent, and the
    // material flag can force the rest.
    return blendClass(material) >= CMaterialGen2::kKindTransparent || (material.flags & kMaterialForceTransparent);
}

bool needsPerPartLighting(const CMaterial& material)
{
    // A map counts only when it has a name and its global switch is on, so turning both switches
    // off removes per-part lighting altogether.
    return (material.specularMap[0].name[0] && gSpecMapFlag) || (material.bumpMap[0].name[0] && gBumpMapFlag);
}

// Returns 1 for light-mapped parts, 2 for vertex-lit ones, 0 for those with neither and -1 for
// parts to leave out. Type 5, a sky-box part, gives -1, but in the unlit list or as a hardware
// brush any type gives 0.
int lightingList(const CRenderPart& part, bool unlitList)
{
    if (unlitList || part.isHardwareBrush())
        return 0;
    switch (part.renderType) {
    case 1:
    case 6:
        return 1;
    case 2:
    case 3:
    case 4:
    case 8:
        return 2;
    case 7:
        return 0;
    default:
        return -1;
    }
}

bool outsideClipVolume(const SDisplayListCallbackInfo& info, const CBoundingBox3D& box)
{
    // A flat part on a bound of the volume (a floor on the room's box) is
    // seen: only a box wholly beyond a bound is outside.
    return info.clipVolume && info.clipVolume->count > 0 && info.clipVolume->classifyBox(box, true) == -1;
}

CBoundingBox3D localBox(const CRenderPart& part)
{
    return CBoundingBox3D(part.boundsMin, part.boundsMax);
}

void drawPartAlone(const CPortalSet& set, CRenderPart& part)
{
    if (!part.isHardwareBrush()) {
        CRenderPacket* packet = &part;
        const CPartPlacement placement(part);
        CRenderPacket::renderPacketList(&packet, 1);
        return;
    }
    // Both indices are checked before the instance is pushed, so a bad one draws nothing and
    // leaves no transform behind. The mesh belongs to the set, so several parts can draw the same
    // one in different places.
    const int b = part.brushInstance;
    if (b < 0 || b >= set.hardwareBrushInstanceCount)
        return;
    const SHardwareBrushInstance& instance = set.hardwareBrushInstances[b];
    if (instance.meshIndex < 0 || instance.meshIndex >= set.hardwareBrushMeshCount)
        return;
    CRenderPacket* packet = &set.hardwareBrushMeshes[instance.meshIndex];
    CMini3D::instance(instance.orientation, instance.position, false);
    CRenderPacket::renderPacketList(&packet, 1);
    CMini3D::instanceRestore();
}

void drawPartByPacket(const CPortalSet& set, CRenderPart& part)
{
    // A batch is drawn under one transform, so a part with its own placement cannot join it. Such
    // a part is drawn at once, ahead of packets already waiting in the batch.
    if (part.isHardwareBrush() || part.transform)
        drawPartAlone(set, part);
    else
        gSetPacketBatch.append(&part);
}

SGen2SimpleLightContext* partLightContext(CPortalSet& set, CRenderPart& part, CDisplayList& list)
{
    static SGen2SimpleLightContext cache[kMaxLightContexts];
    // The first request fills a slot and later ones return it unchanged. Slots are handed out in
    // order through lightContextsUsed, so whoever restarts that counter must also clear the parts'
    // lightContext pointers, or two parts would share a slot.
    if (part.lightContext)
        return static_cast<SGen2SimpleLightContext*>(part.lightContext);
    if (set.lightContextsUsed >= kMaxLightContexts || set.lightContextsUsed < 0)
        GTFO("Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global.h!");
    SGen2SimpleLightContext* context = &cache[set.lightContextsUsed++];
    *context = SGen2SimpleLightContext{};
    // The lights are chosen for the sphere around the part's box: a 6 x 8 x 0 box gives radius 5.
    // lastRoom must already be set.
    const CVector half = (part.bounds.max - part.bounds.min) * 0.5f;
    context->setup(part.bounds.center(), half.length(), part.lastRoom, list, true, false);
    part.lightContext = context;
    return context;
}

void selectRoomLightMap(const CPortalSet& set, int room)
{
    constexpr int kLightMapStage = 3;
    textureStruct* map = room >= 0 && room < set.usableRoomCount() ? &set.rooms[room].lightmap.texture : nullptr;
    // Falling back to white keeps the previous room's map from staying on the stage when this room
    // has none or it is not loaded yet.
    if (map && map->name[0] && CMini3D::isTextureLoaded(map))
        CMini3D::texture(map, kLightMapStage);
    else
        CMini3D::selectWhiteTexture(kLightMapStage);
}

}  // namespace set_draw

// ---- Building the list -----------------------------------------------------

void CPortalSet::addToDisplayList(CDisplayList& list)
{
    bool marked[kMaxRooms];
    markPvsRooms(list, usableRoomCount(), marked);
    if (gRenderActors)
        addActors(*this, list, marked);
    if (gRenderSet) {
        set_draw::setProbe = nullptr;
        // Must precede the part loops below, which raise the demands again for the current camera.
        for (int32_t& demand : materialMipDemandList)
            demand = 0;
        // A collisionGeometry of 0 shows the set alone, 1 the collision trees alone, and other
        // values both.
        if (list.renderOptions.collisionGeometry != 1) {
            if (gRenderOpaqueSet) {
                CDisplayListNode* node = list.addNodeNoTrivialReject(bounds, opaqueDisplayListCallback,
                                                                     kOpaqueNodeFlags, nullptr, 0, nullptr);
                if (node)
                    node->sortBias = largeAllOutdoorSetFlag ? kOpaqueNodeDepthLargeOutdoor : kOpaqueNodeDepth;
                set_draw::setNode = node;
            }
            if (gRenderTransparentSet)
                addTransparentParts(*this, list);
            if (dynamicProbe)
                addBackdropParts(*this, list);
        }
    }
    if (list.renderOptions.collisionGeometry != 0)
        addCollisionTrees(*this, list);
    if (gRenderDoorways)
        addDoorways(*this, list);
}

int32_t set_draw::getMaterialMipDemand(int material)
{
    // An index outside the table reports no demand.
    return material >= 0 && material < CPortalSet::kMaxMaterials ? materialMipDemandList[material] : 0;
}

// ---- Node callbacks --------------------------------------------------------

void CPortalSet::transparentDisplayListCallback(SDisplayListCallbackInfo* info)
{
    const SSetPartNodeData* data = nodePart(info);
    if (!data || !gPortalSet)
        return;
    CPortalSet& set = *gPortalSet;
    CRenderPart& part = *data->part;
    // The node can be reached while the part's data is absent, and then there is nothing to draw.
    if (!part.isStreamingDataLoaded())
        return;
    // A piece of a breaker that flew off is drawn (and tested against the
    // view) where the piece is.
    const CPartPlacement placement(part);
    const CBoundingBox3D box = set_draw::localBox(part);
    if (!CMini3D::setClipping(box.min, box.max))
        return;
    CMaterial* material = set_draw::partMaterial(set, part);
    const int lighting = set_draw::lightingList(part, info->list && info->list->renderOptions.lightingMode ==
                                                                          eLightingMode_Unlit);
    // Tested before any state is saved or changed, so these returns have nothing to undo beyond
    // the placement.
    if (!material || lighting < 0)
        return;
    if ((lighting == 1 && !gRenderLightMappedSetGeometry) || (lighting == 2 && !gRenderVertexLitSetGeometry))
        return;
    // Every return from here puts the states back.
    const SSetCallbackStates saved;
    const int mode = info->context.renderMode;
    bool draw = true;
    if (part.flags & set_draw::kPartDrawnAsPoints)
        CMini3D::polyFlag = kDebugPolyFlag;
    // Only modes 0 and 3 set up the part's baked lighting and its own light context. A part of
    // list 0 sets no blend here but still gets a context when its material needs one.
    if (mode == 0 || mode == 3) {
        if (lighting == 1) {
            CMini3D::setMultiTextureBlend(info->context.multiTextureBlend[0]);
            set_draw::selectRoomLightMap(set, data->room);
        } else if (lighting == 2) {
            CMini3D::setMultiTextureBlend(info->context.multiTextureBlend[2]);
        }
        if (set_draw::needsPerPartLighting(*material) && info->list) {
            SGen2SimpleLightContext* context = set_draw::partLightContext(set, part, *info->list);
            context->setRenderState(part.bounds.center(), false, -1);
        }
    } else if (mode == 4) {
        const CBasicLightInfo* light = info->context.light;
        if (light) {
            // A light with both skip switches set passes over light-mapped and vertex-lit parts,
            // while parts of list 0, such as hardware brushes, can still receive it. The light
            // must also light the set and reach the part's box.
            const bool leavesBaked = light->skipSwitch1 && light->skipSwitch2;
            if ((leavesBaked && (lighting == 1 || lighting == 2)) || !light->lightSetFlag ||
                !light->isBoxVisible(part.bounds))
                draw = false;
        }
    }
    if (!draw)
        return;
    // Mode 11 draws with whatever material state is already current.
    if (mode != 11)
        material->select();
    CRenderPacket* packet = &part;
    CRenderPacket::renderPacketList(&packet, 1);
}

void CPortalSet::backdropDisplayListCallback(SDisplayListCallbackInfo* info)
{
    const SSetPartNodeData* data = nodePart(info);
    // Falls back to 0 for a null info, so the mode can be read before the combined test below
    // rejects the call.
    const int mode = info ? info->context.renderMode : 0;
    if (!data || !gPortalSet || mode == 4 || mode == 9)
        return;
    const CPortalSet& set = *gPortalSet;
    const SSetCallbackStates saved;
    if (mode == 3) {
        // Blend 5 is used when the moon colour sums to more than 0 and moonFlag is clear,
        // otherwise blend 4. Modes other than 3 leave blend and material untouched.
        const bool moonOn = set.moonColor[0] + set.moonColor[1] + set.moonColor[2] > 0 && !set.moonFlag;
        CMini3D::setMultiTextureBlend(info->context.multiTextureBlend[moonOn ? 5 : 4]);
        if (CMaterial* material = set_draw::partMaterial(set, *data->part))
            material->select();
    }
    set_draw::drawPartAlone(set, *data->part);
}

void CPortalSet::renderDoorwayCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !gPortalSet || !gEd)
        return;
    const CDisplayListNode& node = *info->node;
    const int index = (int)reinterpret_cast<intptr_t>(node.userData);
    const SMini3DSavedStates saved;
    // Kept by hand and put back at the end, so a new early return after the setOrigin call below
    // would have to restore it itself.
    const CVector origin = CMini3D::getOrigin();
    CMini3D::polyFlag = kDebugPolyFlag;
    // The test looks only at the box's size, so one centred on the origin serves as well as the
    // placed one.
    const bool degenerate = SDoorway::isDegenerate(CBoundingBox3D(-node.halfExtents, node.halfExtents));
    // Bit 0x4000 is 16384, so the flash colour alternates with the plain one every 16384 units of
    // the clock.
    const bool flash = degenerate && (getTime() & kDoorwayFlashBit);
    CMini3D::setARGB(flash ? kDoorwayFlashColour : kDoorwayColour);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::instance(node.orientation, node.centre, false);
    gEd->drawBoxSolid(-node.halfExtents, node.halfExtents);
    // Popped before the outline is drawn, because the outline points are not relative to the box
    // and would be turned and shifted by its instance.
    CMini3D::instanceRestore();
    if (degenerate && index >= 0 && index < gPortalSet->doorwayCount) {
        // The doorway's outline, edge by edge.
        const SDoorway& doorway = gPortalSet->doorways[index];
        const int n = doorway.outlineCount < SPortalNode::kMaxOutline ? doorway.outlineCount : SPortalNode::kMaxOutline;
        // The remainder closes the loop: with 5 points the last edge runs from point 4 back to
        // point 0.
        for (int i = 0; i < n; ++i)
            CMini3D::line(doorway.outline[i], doorway.outline[(i + 1) % n]);
    }
    CMini3D::setOrigin(origin);
    saved.restore();
}
