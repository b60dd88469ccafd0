// CDeformableModelInstance: drawing at once and through the display list.
#include <cstring>

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/actor.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"

namespace {

// Bits of CDisplayList::checkBox that make a node worth adding.
constexpr int kVisibleBits = 0x807;

// The packets and materials chosen for the node being set up.
const CBonePacket* packetList[kMaxInstancePackets];
// Scratch shared by every instance: slot i of both lists describes the same packet. The contents
// hold only from the filter loop in setupDisplayListData to the copy into the node's data, as the
// next setup writes over them.
CMaterial* materialList[kMaxInstancePackets];

// 8 for a translucent material, else its blend mode (0 and 1 are opaque).
int blendClass(const CMaterial* material)
{
    // A null material counts as 0, so a packet without one goes with the opaque packets.
    return material ? material->getKind() : 0;
}

}  // namespace

CDisplayListNode* CDeformableModelInstance::addToDisplayList(CDisplayList& list, CActor* actor,
                                                             const SDeformableModelRenderOptions& options)
{
    // The box must be current before checkBox tests it, and addNode hands the same box to the
    // list.
    updateBoundingBox();
    int flags = CDisplayList::getFlagsForMaterials(materialCount, materialPalette);
    // Clearing a bit here keeps a pass the caller turned off from counting in the box check.
    if (!options.drawTranslucent) flags &= ~kNodeTransparent;
    if (!options.drawOpaque) flags &= ~kNodeOpaque;
    const int visibility = list.checkBox(boundingBox, flags);
    // One matching bit is enough. The full result of the check, not the material flags, then
    // becomes the node's flags.
    if (!(visibility & kVisibleBits)) return nullptr;
    return addNode(list, visibility, actor, options);
}

CDisplayListNode* CDeformableModelInstance::addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                                            CActor* actor,
                                                                            const SDeformableModelRenderOptions& options)
{
    // No box test is made here, but the list still stores the box with the node, so it must be
    // refreshed.
    updateBoundingBox();
    return addNode(list, flags, actor, options);
}

CDisplayListNode* CDeformableModelInstance::addNode(CDisplayList& list, int flags, CActor* actor,
                                                    const SDeformableModelRenderOptions& options)
{
    // An instance without a model draws nothing.
    if (!model && !options.modelOverride) return nullptr;
    // The data is built before the node, so an instance with no packet to draw leaves no empty
    // node in the list.
    SDeformableModelDisplayListData* data = setupDisplayListData(list, actor, options);
    if (!data) return nullptr;
    CDisplayListNode* node = list.addNodeNoTrivialReject(boundingBox, displayListCallback, flags, actor, 0, data);
    if (node) node->instance = this;
    return node;
}

SDeformableModelDisplayListData* CDeformableModelInstance::setupDisplayListData(
    CDisplayList& list, CActor* actor, const SDeformableModelRenderOptions& options)
{
    const CDeformableModel* drawn = options.modelOverride ? options.modelOverride : model;
    getSkeletonPtr();
    if (!drawn) return nullptr;
    int level = options.level;
    // A negative level asks the model to choose. A fixed level resets lodState to -1, so that the
    // next automatic choice does not start from the state of an older one.
    if (level <= -1) level = drawn->determineLod(actor, lodState);
    else lodState = -1;
    lodUsed = level;
    CMaterial** palette = options.materialOverride ? options.materialOverride : materialPalette;
    // The limit must belong to the palette in use: an override is taken to hold as many entries as
    // the drawn model has materials.
    const int paletteSize = options.materialOverride ? drawn->getMaterialCount() : materialCount;

    const SModelLevel& lod = drawn->getLevel();
    int kept = 0;
    // The cap counts packets kept, not packets looked at, so hidden or filtered ones use up no
    // slot.
    for (int p = 0; p < lod.packetCount && kept < kMaxInstancePackets; ++p) {
        const CBonePacket& packet = lod.packets[p];
        if (!packet.isShown(partStatus)) continue;
        const int index = packet.materialIndex;
        // An index outside the palette gives a null material instead of a read past its end.
        CMaterial* material = palette && index >= 0 && index < paletteSize ? palette[index] : nullptr;
        const int blend = blendClass(material);
        // With drawTranslucent off, a packet of kind 8 or 2 is dropped here. With drawOpaque off,
        // the next test drops kinds 0 and 1.
        if (blend > 1 && !options.drawTranslucent) continue;
        if (blend <= 1 && !options.drawOpaque) continue;
        packetList[kept] = &packet;
        materialList[kept] = material;
        ++kept;
    }
    if (kept == 0) return nullptr;

    SDeformableModelDisplayListData* data = SDeformableModelDisplayListData::allocate(list, boneCount, kept);
    if (!data) return nullptr;
    // The old matrices are saved before the update writes new ones, because lastBones below needs
    // both sets.
    savePreviousMatrices();
    updateAllMatrices();
    data->model = const_cast<CDeformableModel*>(drawn);
    // The node gets its own copy of the matrices, so moving the instance after this call does not
    // change what the callback draws.
    std::memcpy(data->bones, boneMatrices, sizeof(CXForm) * size_t(boneCount));
    std::memcpy(data->lastBones, previousMatrices, sizeof(CXForm) * size_t(boneCount));
    // The pointers are copied out of the shared lists, but they still point to the model's packets
    // and the palette's materials, which must outlive the node.
    for (int i = 0; i < kept; ++i) {
        data->packets[i] = const_cast<CBonePacket*>(packetList[i]);
        data->materials[i] = materialList[i];
    }
    data->morph = nullptr;
    return data;
}

void CDeformableModelInstance::displayListCallback(SDisplayListCallbackInfo* info)
{
    // Drawing uses the node's data alone and never goes back to the instance.
    const SDeformableModelDisplayListData* data = static_cast<const SDeformableModelDisplayListData*>(info->node->userData);
    if (data) data->render(info);
}

void CDeformableModelInstance::render(const SRenderContext& context, const SDeformableModelRenderOptions& options)
{
    if (!model) return;
    SDeformableModelRenderOptions chosen = options;
    // There is no actor to measure by when drawing at once, so the level is chosen from the home
    // pose box.
    if (chosen.level < 0) chosen.level = model->determineLod(homePoseBoundingBox, lodState);
    else lodState = -1;
    lodUsed = chosen.level;
    savePreviousMatrices();
    updateAllMatrices();
    // Only the local copy is filled in, so the caller's options stay as they were.
    if (!chosen.materialOverride) chosen.materialOverride = materialPalette;
    model->render(boneMatrices, partStatus, nullptr, context, chosen, 0, nullptr);
}

int CDeformableModelInstance::getDisplayListFlags() const
{
    // Looks at the instance's own palette only; a material override or a disabled pass plays no
    // part.
    return CDisplayList::getFlagsForMaterials(materialCount, materialPalette);
}
