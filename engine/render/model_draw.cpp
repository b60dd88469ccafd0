// Rigid models: drawing at once and through the display list.
#include <cstring>

#include "engine/core/scratch.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/model.h"
#include "engine/render/model_rigid.h"
#include "engine/render/render_context.h"

namespace {

// The lists an immediate draw gathers into; a model with more drawn parts
// than this draws the first kModelRenderListSize.
CMesh* renderMeshList[kModelRenderListSize];
// Runs parallel to renderMeshList: entry n is the material for mesh n. Both lists are shared by
// every immediate draw, so each call to render overwrites the previous contents.
CMaterial* renderMaterialList[kModelRenderListSize];

}  // namespace

// A blendFunction from 1 to 3 counts as transparent whatever the blendMode; otherwise a blendMode
// of 2 or more does. Function 2 with mode 0 gives 8, so true; function 0 with mode 1 gives false.
// The material must not be null.
bool isModelMaterialTransparent(const CMaterial* material)
{
    const int effective = (material->blendFunction >= 1 && material->blendFunction <= 3) ? 8 : material->blendMode;
    return effective >= 2;
}

// The index is checked against the model's own materialCount even with an override, so an override
// list needs that many entries.
CMaterial* CModel::getPartMaterial(int part, const SModelRenderOptions& options) const
{
    const int index = parts[part].materialIndex;
    if (index < 0 || index >= materialCount)
        return nullptr;
    return options.materialOverride ? options.materialOverride[index] : materialPal[index];
}

// A part without a material passes whichever of the two render options is set. The choice between
// opaque and transparent follows the override material when there is one.
bool CModel::partPassesOptions(int part, const bool* partEnabled, const SModelRenderOptions& options) const
{
    if (partEnabled && !partEnabled[part])
        return false;
    const CMaterial* material = getPartMaterial(part, options);
    if (!material)
        return true;
    return isModelMaterialTransparent(material) ? options.renderTransparent : options.renderOpaque;
}

void CModel::render(const bool* partEnabled, const CXForm* partXforms, const SRenderContext& context,
                    const SModelRenderOptions& options, const CModelDecal**, int) const
{
    const int partCount = parts.n();
    const int scratchBytes = partCount * (int)sizeof(CXForm);
    // Sized for every part, since the number that will pass is not known yet. Without part
    // transforms it stays null, and renderMesh gets no transforms.
    CXForm* transforms = partXforms && partCount > 0 ? static_cast<CXForm*>(pushScratchMemory(scratchBytes)) : nullptr;
    int count = 0;
    for (int i = 0; i < partCount && count < kModelRenderListSize; ++i) {
        if (partEnabled && !partEnabled[i])
            continue;
        const int index = parts[i].materialIndex;
        // The opaque or transparent choice here follows the model's own palette, while the
        // material drawn comes from getPartMaterial and may be an override.
        const CMaterial* palette = index >= 0 && index < materialCount ? materialPal[index] : nullptr;
        if (palette && !(isModelMaterialTransparent(palette) ? options.renderTransparent : options.renderOpaque))
            continue;
        renderMeshList[count] = parts[i].mesh;
        renderMaterialList[count] = getPartMaterial(i, options);
        // Transforms are packed like the meshes: if parts 0 and 2 pass, partXforms[2] lands in
        // entry 1.
        if (transforms)
            transforms[count] = partXforms[i];
        ++count;
    }
    context.renderMesh(renderMeshList, renderMaterialList, count, transforms);
    // Released only after renderMesh has read the transforms, and with the same byte count that
    // was pushed.
    if (transforms)
        popScratchMemory(scratchBytes);
}

// Walks the parts twice, because the block's size must be known before it is filled; both walks
// need the same test or the lists would overrun or fall short. Returns null when no part passes or
// there is no arena. Transforms are left unfilled for setupDisplayListData.
SModelDisplayListData* CModel::setupDisplayListDataCommon(CDisplayList& list, const bool* partEnabled,
                                                          bool withXforms, const SModelRenderOptions& options) const
{
    int count = 0;
    for (int i = 0; i < parts.n(); ++i)
        if (partPassesOptions(i, partEnabled, options))
            ++count;
    if (count == 0)
        return nullptr;
    SModelDisplayListData* data = SModelDisplayListData::allocate(list, count, withXforms);
    if (!data)
        return nullptr;
    int listed = 0;
    for (int i = 0; i < parts.n(); ++i) {
        if (!partPassesOptions(i, partEnabled, options))
            continue;
        data->meshes[listed] = parts[i].mesh;
        data->materials[listed] = getPartMaterial(i, options);
        ++listed;
    }
    data->spare = 0;
    return data;
}

SModelDisplayListData* CModel::setupDisplayListData(CDisplayList& list, const bool* partEnabled,
                                                    const CXForm* partXforms,
                                                    const SModelRenderOptions& options) const
{
    SModelDisplayListData* data = setupDisplayListDataCommon(list, partEnabled, partXforms != nullptr, options);
    if (!data || !partXforms)
        return data;
    // Repeats the same walk with the same test, so transform n belongs to mesh n.
    int listed = 0;
    for (int i = 0; i < parts.n(); ++i)
        if (partPassesOptions(i, partEnabled, options))
            data->transforms[listed++] = partXforms[i];
    return data;
}

CDisplayListNode* CModel::addToDisplayList(CDisplayList& list, CActorBase* actor, const bool* partEnabled,
                                           const CXForm* partXforms, const CBoundingBox3D& box,
                                           const SModelRenderOptions& options) const
{
    int flags = list.checkBox(box, CDisplayList::getFlagsForMaterials(materialCount, materialPal));
    // This exit comes before the options clear any bits, so a model whose only kind of part is
    // switched off is dropped further down, when no part passes.
    if ((flags & 0x807) == 0)
        return nullptr;
    if (!options.renderOpaque)
        flags &= ~0x1;
    if (!options.renderTransparent)
        flags &= ~0x2;
    // Built after the box test, so a model rejected there takes no arena space.
    SModelDisplayListData* data = setupDisplayListData(list, partEnabled, partXforms, options);
    if (!data)
        return nullptr;
    // checkBox has already tested this box, so the node goes in without a second test.
    return list.addNodeNoTrivialReject(box, SModelDisplayListData::displayListCallback, flags, actor, 0, data);
}
