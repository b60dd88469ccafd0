// CDeformableModelInstance: drawing at once and through the display list.
#include "engine/anim/deformable_model_instance.h"
#include "engine/render/display_list.h"

void CDeformableModelInstance::render(const SRenderContext& context, const SDeformableModelRenderOptions& options)
{
    if (!model) return;
    SDeformableModelRenderOptions chosen = options;
    if (chosen.level < 0) chosen.level = model->determineLod(homePoseBoundingBox, lodState);
    else lodState = -1;
    lodUsed = chosen.level;
    savePreviousMatrices();
    updateAllMatrices();
    if (!chosen.materialOverride) chosen.materialOverride = materialPalette;
    model->render(boneMatrices, partStatus, nullptr, context, chosen, 0, nullptr);
}

int CDeformableModelInstance::getDisplayListFlags() const
{
    return CDisplayList::getFlagsForMaterials(materialCount, materialPalette);
}
