// The level set's opaque node, pass by pass: the lit colour pass buckets
// the visible rooms' parts by material, lighting list and instance kind and
// draws them; the light passes read those buckets; the shadow, depth and
// geometry passes walk the rooms themselves. renderSetWithinBox draws the
// parts inside a box for dynamic lights and shadow receivers.
#include "engine/world/set_display_list.h"

#include <cstdlib>

#include "engine/core/qmarray.h"
#include "engine/render/display_list.h"
#include "engine/render/light_context.h"
#include "engine/render/light_info.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/render_context.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_visibility.h"

using namespace set_draw;

namespace {

// A scene of this kind (distortion) draws no set lighting.
constexpr int kDistortionScene = 12;
// inUseFrames of a room the colour pass drew: renderSetWithinBox draws it.
constexpr int kDrawnThisFrame = 3;
// Parts one sorted renderSetWithinBox draws per room.
constexpr int kMaxSortedParts = 256;
// Blend modes of the callback info, in the renderer's order.
constexpr int kBlendLightMapped = 0;
constexpr int kBlendVertexLit = 2;
constexpr int kBlendPlain = 4;

// The colour pass's buckets: part chains per material, lighting list and
// instance kind, kept in part order.
struct SMaterialBuckets {
    CRenderPart* head[CPortalSet::kMaxMaterials][kLightingLists][kInstanceKinds];
    CRenderPart* tail[CPortalSet::kMaxMaterials][kLightingLists][kInstanceKinds];
    bool used[CPortalSet::kMaxMaterials];

    void clear()
    {
        for (int m = 0; m < CPortalSet::kMaxMaterials; ++m) {
            if (!used[m])
                continue;
            for (int l = 0; l < kLightingLists; ++l)
                for (int k = 0; k < kInstanceKinds; ++k)
                    head[m][l][k] = tail[m][l][k] = nullptr;
            used[m] = false;
        }
    }
    void chain(int m, int list, int kind, CRenderPart* part)
    {
        part->nextInList = nullptr;
        if (tail[m][list][kind])
            tail[m][list][kind]->nextInList = part;
        else
            head[m][list][kind] = part;
        tail[m][list][kind] = part;
        used[m] = true;
    }
};
SMaterialBuckets materialRenderList;

// A flying breaker piece is drawn alone through its transform, not batched
// where it rested.
int instanceKind(const CRenderPart& part)
{
    return part.isHardwareBrush() ? kKindBrush : (part.transform ? kKindOwnTransform : kKindPlain);
}

bool unlitList(const SDisplayListCallbackInfo& info)
{
    return info.list && info.list->renderOptions.lightingMode == eLightingMode_Unlit;
}

// The scene's visible rooms that the set has and whose geometry is in.
template <typename F>
void forEachDrawableRoom(CPortalSet& set, const SDisplayListCallbackInfo& info, bool roomInClipVolume, F step)
{
    const CPortalVisibility* v = info.scene ? info.scene->visibility : nullptr;
    if (!v)
        return;
    const int seen = v->visibleRoomCount < CPortalVisibility::kMaxVisibleRooms ? v->visibleRoomCount
                                                                               : CPortalVisibility::kMaxVisibleRooms;
    for (int i = 0; i < seen; ++i) {
        const int r = v->visibleRooms[i];
        if (r < 0 || r >= set.usableRoomCount())
            continue;
        CRoom& room = set.rooms[r];
        if (!room.isStreamingGeometryLoaded() || (roomInClipVolume && outsideClipVolume(info, room.bounds)))
            continue;
        step(r, room);
    }
}

// Appends a plain part; until the batch needs clipping, each part is first
// tested against the view.
void appendClipTested(CRenderPart& part)
{
    SSetPacketBatch& batch = gSetPacketBatch;
    if (batch.count == SSetPacketBatch::kMaxPackets)
        batch.draw();
    if (!batch.needsClipping) {
        const CBoundingBox3D box = localBox(part);
        if (CMini3D::setClipping(box.min, box.max) && CMini3D::getClipEnable() != 0)
            batch.needsClipping = true;
    }
    batch.append(&part);
}

bool visibleToView(const CBoundingBox3D& box)
{
    return CMini3D::setClipping(box.min, box.max);
}

// The lit colour pass's drawing of one material's lighting lists.
class CColourPassMaterial
{
public:
    CColourPassMaterial(CPortalSet& s, SDisplayListCallbackInfo& i, int m, bool lit)
        : set(s), info(i), material(m), perPartLighting(lit)
    {
    }

    // List 0: every part alone with its light context.
    void drawDynamicallyLit()
    {
        CMini3D::setMultiTextureBlend(info.context.multiTextureBlend[kBlendPlain]);
        for (int kind = 0; kind < kInstanceKinds; ++kind)
            for (CRenderPart* p = materialRenderList.head[material][0][kind]; p; p = p->nextInList)
                drawLitAlone(*p, true);
    }

    // Lists 1 (with the rooms' light maps) and 2.
    void drawBaked(int list)
    {
        const bool lightMapped = list == 1;
        CMini3D::setMultiTextureBlend(info.context.multiTextureBlend[lightMapped ? kBlendLightMapped : kBlendVertexLit]);
        int previousRoom = -2;
        for (int kind = 0; kind < kInstanceKinds; ++kind) {
            for (CRenderPart* p = materialRenderList.head[material][list][kind]; p; p = p->nextInList) {
                if (lightMapped && p->lastRoom != previousRoom) {
                    gSetPacketBatch.draw();
                    selectRoomLightMap(set, p->lastRoom);
                    previousRoom = p->lastRoom;
                }
                if (perPartLighting || kind != kKindPlain)
                    drawLitAlone(*p, perPartLighting);
                else
                    appendClipTested(*p);
            }
            gSetPacketBatch.draw();
        }
    }

private:
    void drawLitAlone(CRenderPart& part, bool withContext)
    {
        if (!visibleToView(part.bounds))
            return;
        if (withContext && info.list)
            partLightContext(set, part, *info.list)->setRenderState(part.bounds.center(), false, -1);
        drawPartAlone(set, part);
    }

    CPortalSet& set;
    SDisplayListCallbackInfo& info;
    int material;
    bool perPartLighting;
};

struct SShadowPart {
    CRenderPart* part;
    int material;
};

void drawShadowParts(CPortalSet& set, Array<SShadowPart>& parts, bool selectMaterials)
{
    int selected = -1;
    for (int i = 0; i < parts.n(); ++i) {
        CRenderPart& part = *parts[i].part;
        if (selectMaterials && parts[i].material != selected) {
            gSetPacketBatch.draw();
            selected = parts[i].material;
            if (CMaterial* m = partMaterial(set, part))
                m->select();
        }
        drawPartByPacket(set, part);
    }
    gSetPacketBatch.draw();
}

}  // namespace

// ---- The opaque node -------------------------------------------------------

void CPortalSet::opaqueDisplayListCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !gPortalSet)
        return;
    CPortalSet& set = *gPortalSet;
    const SSetCallbackStates saved;
    CMini3D::setOrigin(CVector(0, 0, 0));
    gSetPacketBatch.count = 0;
    gSetPacketBatch.needsClipping = false;
    gSetPacketBatch.alwaysClip = false;
    switch (info->context.renderMode) {
    case 0:
    case 3:
        // The set draws with the one lighting model of this renderer.
        set.opaqueGen2DisplayListCallback(info);
        break;
    case 4:
    case 9:
        set.opaqueAccumulateLightDisplayListCallback(info);
        break;
    case 8:
        set.opaqueShadowMapDisplayListCallback(info);
        break;
    case 11:
        set.rawDisplayListCallback(info);
        break;
    case 12:
        set.zPrepareDisplayListCallback(info);
        break;
    case 14:
    case 15:
        set.opaqueCheapShadowDisplayListCallback(info);
        break;
    case 16:
        set.opaqueAmbientOcclusionDisplayListCallback(info);
        break;
    case 17:
        set.opaqueNormalDepthDisplayListCallback(info);
        set.zPrepareDisplayListCallback(info);
        break;
    case 18:
        set.opaqueMotionBlurDisplayListCallback(info);
        break;
    case 19:
        set.opaqueAccumulateFastLightDisplayListCallback(info);
        break;
    default:
        break;
    }
}

void CPortalSet::opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info)
{
    materialRenderList.clear();
    const bool unlit = unlitList(*info);
    forEachDrawableRoom(*this, *info, false, [&](int r, CRoom& room) {
        for (int k = 0; k < room.renderPartCount; ++k) {
            CRenderPart& part = room.renderParts[k];
            if ((part.flags & kPartFlag_Off) || outsideClipVolume(*info, part.bounds) ||
                part.renderType == kRenderTypeSkyBox)
                continue;
            part.lastRoom = (int16_t)r;
            const int list = lightingList(part, unlit);
            if (list < 0)
                continue;
            room.inUseFrames = kDrawnThisFrame;
            const CMaterial* material = partMaterial(*this, part);
            if (!material || blendClass(*material) > 1 || (material->flags & kMaterialForceTransparent))
                continue;
            materialRenderList.chain(part.materialIndex, list, instanceKind(part), &part);
            ++gSetDisplayListStats.partsBucketed;
        }
    });
    for (int m = 0; m < materialCount && m < kMaxMaterials; ++m) {
        if (!materialRenderList.used[m] || !materials[m])
            continue;
        CMaterial& material = *materials[m];
        material.select();
        if (blendClass(material) == 0)
            CMini3D::blendFlag = 0;
        CColourPassMaterial pass(*this, *info, m, needsPerPartLighting(material));
        pass.drawDynamicallyLit();
        if (gRenderLightMappedSetGeometry)
            pass.drawBaked(1);
        if (gRenderVertexLitSetGeometry)
            pass.drawBaked(2);
        gSetPacketBatch.draw();
    }
    if (gRenderDynamicLightsOnSetGeometry)
        renderDynamicLightsOnSet();
}

void CPortalSet::renderSetWithinBox(const CBoundingBox3D& box, bool sorted)
{
    if (!CMini3D::setClipping(box.min, box.max))
        return;
    int found[kMaxRooms];
    const int roomsFound = findRoomsForBoundingBox(box, found, kMaxRooms);
    const bool savedAlwaysClip = gSetPacketBatch.alwaysClip;
    gSetPacketBatch.alwaysClip = true;
    for (int i = 0; i < roomsFound; ++i) {
        const int r = found[i];
        if (r < 0 || r >= usableRoomCount())
            continue;
        CRoom& room = rooms[r];
        if (room.inUseFrames < kDrawnThisFrame || !room.isStreamingGeometryLoaded())
            continue;
        CRenderPart* sortedParts[kMaxSortedParts];
        int sortedCount = 0;
        // Sorted parts go by material, a full collection at a time, so that
        // a room with more than fit still draws them all.
        auto drawSorted = [&] {
            qsort(sortedParts, (size_t)sortedCount, sizeof sortedParts[0], renderPartSortByMaterial);
            int selected = -1;
            for (int k = 0; k < sortedCount; ++k) {
                if (sortedParts[k]->materialIndex != selected) {
                    gSetPacketBatch.draw();
                    selected = sortedParts[k]->materialIndex;
                    partMaterial(*this, *sortedParts[k])->select();
                }
                gSetPacketBatch.append(sortedParts[k]);
            }
            gSetPacketBatch.draw();
            sortedCount = 0;
        };
        for (int k = 0; k < room.renderPartCount; ++k) {
            CRenderPart& part = room.renderParts[k];
            const CMaterial* material = partMaterial(*this, part);
            // A flying piece (own transform) is left out, as brushes are.
            if ((part.flags & kPartFlag_Off) || part.transform || part.isHardwareBrush() || !material ||
                (material->flags & (kMaterialNotWithinBox | kMaterialForceTransparent)))
                continue;
            const int blend = blendClass(*material);
            if (blend >= 2 || (!sorted && blend != 0))
                continue;
            const CBoundingBox3D& b = part.bounds;
            const bool overlaps = b.min.x <= box.max.x && b.max.x >= box.min.x && b.min.y <= box.max.y &&
                                  b.max.y >= box.min.y && b.min.z <= box.max.z && b.max.z >= box.min.z;
            if (!overlaps || !CMini3D::setClipping(b.min, b.max))
                continue;
            if (!sorted) {
                gSetPacketBatch.append(&part);
                continue;
            }
            if (sortedCount == kMaxSortedParts)
                drawSorted();
            sortedParts[sortedCount++] = &part;
        }
        if (sortedCount > 0)
            drawSorted();
        gSetPacketBatch.draw();
    }
    gSetPacketBatch.alwaysClip = savedAlwaysClip;
}

int CPortalSet::renderPartSortByMaterial(const void* a, const void* b)
{
    const int ma = (*static_cast<CRenderPart* const*>(a))->materialIndex;
    const int mb = (*static_cast<CRenderPart* const*>(b))->materialIndex;
    return ma < mb ? -1 : (ma > mb ? 1 : 0);
}

// ---- Shadow and light passes ---------------------------------------------

void CPortalSet::opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info)
{
    // The renderer's context carries no shadow-map blend of its own: the
    // pass keeps the blend the view set.
    CMini3D::setDefaultMaterialStates();
    int partCount = 0;
    forEachDrawableRoom(*this, *info, false, [&](int, CRoom& room) { partCount += room.renderPartCount; });
    Array<SShadowPart> solid, alphaTested;
    solid.allocate(partCount);
    alphaTested.allocate(partCount);
    const bool forLight = info->context.light != nullptr;
    forEachDrawableRoom(*this, *info, true, [&](int, CRoom& room) {
        for (int k = 0; k < room.renderPartCount; ++k) {
            CRenderPart& part = room.renderParts[k];
            const CMaterial* material = partMaterial(*this, part);
            if (!material || (part.flags & kPartFlag_Off) || (forLight && (part.flags & kPartNotInLightShadow)) ||
                outsideClipVolume(*info, part.bounds))
                continue;
            const int blend = blendClass(*material);
            if (blend > 1)
                continue;
            SShadowPart* entry = blend == 0 ? solid.add() : alphaTested.add();
            entry->part = &part;
            entry->material = part.materialIndex;
        }
    });
    const int blendFlag = CMini3D::blendFlag;
    CMini3D::blendFlag = 0;
    drawShadowParts(*this, solid, false);
    CMini3D::blendFlag = blendFlag;
    CMini3D::setCullMode(CMini3D::saveCullMode);
    if (gRenderSetTransparentShadowPieces)
        drawShadowParts(*this, alphaTested, true);
}

void CPortalSet::opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info)
{
    if (info->scene && info->scene->kind == kDistortionScene)
        return;
    // The light pass keeps the blend the view set for it (the renderer's
    // context carries no light-pass blend).
    // The set's probe, or the black cube and default environment, which
    // the set caches only when it has probes: a set without any keeps what
    // is selected.
    if (setProbe || probeCount > 0)
        CLightingProbe::select(setProbe);
    const CBasicLightInfo* light = info->context.light;
    const bool fast = info->context.renderMode == 19;
    // A light that leaves baked geometry alone skips the light-mapped and
    // vertex-lit lists.
    const int firstList = light && light->skipSwitch1 && light->skipSwitch2 ? 3 : 1;
    for (int m = 0; m < materialCount && m < kMaxMaterials; ++m) {
        if (!materialRenderList.used[m] || !materials[m])
            continue;
        bool selected = false;
        for (int list = firstList; list < kLightingLists; ++list) {
            for (int kind = 0; kind < kInstanceKinds; ++kind) {
                for (CRenderPart* p = materialRenderList.head[m][list][kind]; p; p = p->nextInList) {
                    if (outsideClipVolume(*info, p->bounds) || (!fast && light && !light->isBoxVisible(p->bounds)))
                        continue;
                    if (!selected) {
                        materials[m]->select();
                        selected = true;
                    }
                    if (kind == kKindPlain) {
                        gSetPacketBatch.append(p);
                        continue;
                    }
                    if (info->list)
                        partLightContext(*this, *p, *info->list)->setRenderState(p->bounds.center(), false, -1);
                    drawPartAlone(*this, *p);
                }
                gSetPacketBatch.draw();
            }
        }
    }
}

void CPortalSet::opaqueAccumulateFastLightDisplayListCallback(SDisplayListCallbackInfo* info)
{
    opaqueAccumulateLightDisplayListCallback(info);
}

// ---- Geometry-only passes -------------------------------------------------

namespace {

// Parts of rooms inside the clip volume, not switched off, inside the clip
// volume and of a blend class at most maxBlend, drawn by packet without
// their materials; brushes alone unless left out.
void drawPlainGeometry(CPortalSet& set, SDisplayListCallbackInfo& info, int maxBlend, bool withBrushes)
{
    forEachDrawableRoom(set, info, true, [&](int, CRoom& room) {
        for (int k = 0; k < room.renderPartCount; ++k) {
            CRenderPart& part = room.renderParts[k];
            const CMaterial* material = partMaterial(set, part);
            if (!material || (part.flags & kPartFlag_Off) || blendClass(*material) > maxBlend ||
                outsideClipVolume(info, part.bounds) || (!withBrushes && part.isHardwareBrush()))
                continue;
            drawPartByPacket(set, part);
        }
        gSetPacketBatch.draw();
    });
}

// Opaque and alpha-tested parts: a new batch whenever an alpha-tested
// part's material, or the alpha-tested state, changes.
void drawSolidGeometry(CPortalSet& set, SDisplayListCallbackInfo& info)
{
    int alphaMaterial = -1;
    bool alphaTested = false;
    forEachDrawableRoom(set, info, true, [&](int, CRoom& room) {
        for (int k = 0; k < room.renderPartCount; ++k) {
            CRenderPart& part = room.renderParts[k];
            CMaterial* material = partMaterial(set, part);
            if (!material || (part.flags & kPartFlag_Off) || blendClass(*material) > 1 ||
                outsideClipVolume(info, part.bounds))
                continue;
            const bool tested = blendClass(*material) == 1;
            if (tested != alphaTested || (tested && part.materialIndex != alphaMaterial)) {
                gSetPacketBatch.draw();
                alphaTested = tested;
                alphaMaterial = tested ? part.materialIndex : -1;
                if (tested)
                    material->select();
                else
                    CMini3D::setDefaultMaterialStates();
            }
            drawPartByPacket(set, part);
        }
        gSetPacketBatch.draw();
    });
}

// The raw geometry of the lit parts; the depth prepare takes opaque parts
// only and selects each one's material first.
void drawRawGeometry(CPortalSet& set, SDisplayListCallbackInfo& info, bool depthPrepare)
{
    const bool unlit = unlitList(info);
    forEachDrawableRoom(set, info, false, [&](int r, CRoom& room) {
        for (int k = 0; k < room.renderPartCount; ++k) {
            CRenderPart& part = room.renderParts[k];
            CMaterial* material = partMaterial(set, part);
            // Flying pieces (own transform) and brushes are left out.
            if (!material || (part.flags & kPartFlag_Off) || part.renderType == kRenderTypeSkyBox || part.transform ||
                part.isHardwareBrush())
                continue;
            if (depthPrepare) {
                if (blendClass(*material) != 0)
                    continue;
                material->select();
            }
            if (outsideClipVolume(info, part.bounds) || lightingList(part, unlit) < 0)
                continue;
            part.lastRoom = (int16_t)r;
            gSetPacketBatch.append(&part);
        }
        gSetPacketBatch.draw();
    });
}

}  // namespace

void CPortalSet::opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info)
{
    drawPlainGeometry(*this, *info, 0, false);
}

void CPortalSet::opaqueAmbientOcclusionDisplayListCallback(SDisplayListCallbackInfo* info)
{
    drawPlainGeometry(*this, *info, 0, false);
}

void CPortalSet::opaqueNormalDepthDisplayListCallback(SDisplayListCallbackInfo* info)
{
    drawSolidGeometry(*this, *info);
}

void CPortalSet::opaqueMotionBlurDisplayListCallback(SDisplayListCallbackInfo* info)
{
    drawSolidGeometry(*this, *info);
}

void CPortalSet::rawDisplayListCallback(SDisplayListCallbackInfo* info)
{
    drawRawGeometry(*this, *info, false);
}

void CPortalSet::zPrepareDisplayListCallback(SDisplayListCallbackInfo* info)
{
    drawRawGeometry(*this, *info, true);
}
