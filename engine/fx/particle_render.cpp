// Helpers the particle renderers share.
#include "engine/fx/particle_render.h"

#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"

// Tests and small calculations for drawing particles, plus the hand-over of data to a draw
// callback. collectParticleRenderData fills a record the caller owns, callWithRenderData lends its
// address to the node for one callback, and renderDataOf reads it back inside that callback. The
// address must not be kept after the call returns.
bool isFirstPass(int renderMode)
{
    return renderMode == 0 || renderMode == 3 || renderMode == 18;
}

void setMultiTextureBlend(SDisplayListCallbackInfo* info)
{
    if (!info)
        return;
    // The display list's lighting model is the material path it is built
    // for; model 2 draws particles with blend 0.
    if (info->list && info->list->renderMode == 2) {
        CMini3D::setMultiTextureBlend(0);
        return;
    }
    if (info->context.renderMode == 3)
        CMini3D::setMultiTextureBlend(info->context.multiTextureBlend[info->context.sunLight ? 5 : 4]);
}

bool collectParticleRenderData(CParticleSystemModule* module, CEffectInstance* instance, SParticleRenderData& out)
{
    // Set before the checks, so a false result leaves null in what was not reached.
    out = SParticleRenderData{instance, nullptr, nullptr, module, nullptr, nullptr};
    if (!module || !instance)
        return false;
    out.system = module->getSystem();
    if (!out.system)
        return false;
    out.data = out.system->getInstanceData(instance);
    if (!out.data)
        return false;
    out.moduleFrame = module->moduleFrame(instance);
    out.systemFrame = module->systemFrame(instance);
    return out.moduleFrame && out.systemFrame;
}

void callWithRenderData(SDisplayListCallbackInfo* info, SParticleRenderData& data,
                        void (*callback)(SDisplayListCallbackInfo*, int, bool), int pass, bool twoPass)
{
    CDisplayListNode standIn{};
    CDisplayListNode* const ownNode = info->node;
    CDisplayListNode* node = ownNode ? ownNode : &standIn;
    void* const ownData = node->userData;
    info->node = node;
    node->userData = &data;
    callback(info, pass, twoPass);
    node->userData = ownData;
    info->node = ownNode;
}

SParticleRenderData* renderDataOf(SDisplayListCallbackInfo* info)
{
    return info && info->node ? static_cast<SParticleRenderData*>(info->node->userData) : nullptr;
}

int getLodAlpha(float k, int alpha)
{
    if (alpha < 0)
        alpha = 0;
    if (alpha > 255)
        alpha = 255;
    // Negated so that a NaN factor becomes 0 too.
    if (!(k > 0.0f))
        k = 0.0f;
    if (k > 1.0f)
        k = 1.0f;
    const float scaled = 255.0f * k;
    const int row = static_cast<int>(scaled);
    // The last row has no next one to blend with. Below it, k = 0.5 gives scaled 127.5, half way
    // between rows 127 and 128.
    if (row >= 255)
        return CQuintara::lodAlpha[255][alpha];
    const int a0 = CQuintara::lodAlpha[row][alpha];
    const int a1 = CQuintara::lodAlpha[row + 1][alpha];
    if (a0 == a1)
        return a0;
    return static_cast<int>(static_cast<float>(a0) + (scaled - static_cast<float>(row)) * static_cast<float>(a1 - a0) +
                            0.5f);
}

unsigned int blendAlpha(unsigned int colour, float f)
{
    float a = static_cast<float>(colour >> 24) * f;
    // Also turns a NaN into 0. Alpha 200 with f 0.5 becomes 100.
    if (!(a > 0.0f))
        a = 0.0f;
    if (a > 255.0f)
        a = 255.0f;
    return (colour & 0x00FFFFFFu) | (static_cast<unsigned int>(a) << 24);
}
