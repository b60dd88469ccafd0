// Effects on the display list: each instance becomes at most two nodes (the
// modules drawn in the transparent passes, and those drawn with opaque
// geometry), each carrying its own copy of the render groups sorted far to
// near for the list's camera. Instances nobody can see and that nothing
// keeps alive hibernate here, and hibernating ones wake when their old
// bounds come back into view.
#include "engine/fx/effect_display_list.h"

#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara_effect.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"

namespace {

// What the first node takes (transparent passes), what the second takes.
constexpr int kFirstNodeModules = kNodeTransparent;
constexpr int kSecondNodeModules = kNodeOpaque;
// Every effect node starts from these: transparent, no material, sorted by
// depth.
constexpr uint32_t kEffectNodeFlags = kNodeTransparent | kNodeNoMaterial | kNodeSortByDepth;
// A module's box counts as seen when any of these survive the visibility
// test: either colour pass, shadow casting or cheap shadow.
constexpr int kEffectVisibleBits = kNodeOpaque | kNodeTransparent | kNodeShadowCaster | kNodeCheapShadow;
// The sphere around an instance's position that keeps it awake.
constexpr float kHibernateTestRadius = 1.0f;

bool isBoxEmpty(const CBoundingBox3D& box)
{
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

// The module, and its parent when it has one, are enabled.
bool isModuleLive(const CQuintaraModule* module)
{
    return module && module->enabled && (!module->parent || module->parent->enabled);
}

struct SNodeBuild {
    SQntEffectNodeData data;
    bool any;  // at least one module passed
};

// Walks the effect's groups, taking the modules whose display-list flags
// hold `want`. Returns whether some module lacked `want` (the other node is
// needed); a module that passes is boxed, added to the bounds and the node
// box and sorted into its group's copy, farthest first.
bool collectNode(CEffect& effect, CEffectInstance& instance, CDisplayList& list, const CVector& camera, int want,
                 CBoundingBox3D& nodeBox, uint32_t& nodeFlags, SNodeBuild& build)
{
    bool otherNeeded = false;
    build.any = false;
    build.data.effect = &effect;
    build.data.instance = &instance;
    for (int g = 0; g < kMaxQuintaraRenderGroups; ++g) {
        const SQntRenderGroup& source = effect.renderGroups[g];
        SQntRenderGroup& copy = build.data.groups[g];
        if (source.count == -1) {
            copy.count = -1;
            break;
        }
        copy.count = 0;
        const int n = source.count < kMaxQuintaraRenderGroupModules ? source.count : kMaxQuintaraRenderGroupModules;
        for (int m = 0; m < n; ++m) {
            CQuintaraModule* module = effect.getModuleFromIndex(source.moduleIndex[m]);
            if (!isModuleLive(module))
                continue;
            const int flags = module->getDisplayListFlags();
            if (!(flags & want)) {
                otherNeeded = true;
                continue;
            }
            if (want == kFirstNodeModules)
                nodeFlags |= module->getNodeFlagBits();
            CBoundingBox3D box;
            box.empty();
            module->calculateBoundingBox(box, &instance);
            if (isBoxEmpty(box))
                continue;
            instance.bounds.add(box);
            if (!(list.checkBox(box, flags) & kEffectVisibleBits))
                continue;
            nodeBox.add(box);
            if (!(flags & kNodeNoMaterial))
                nodeFlags &= ~uint32_t(kNodeNoMaterial);
            if (flags & 0x80)
                nodeFlags |= 0x80;
            const float distance = box.distanceSqToPoint(camera);
            int at = 0;
            while (at < copy.count && copy.sortDistance[at] >= distance)
                ++at;
            for (int k = copy.count; k > at; --k) {
                copy.moduleIndex[k] = copy.moduleIndex[k - 1];
                copy.sortDistance[k] = copy.sortDistance[k - 1];
            }
            copy.moduleIndex[at] = module->index;
            copy.sortDistance[at] = distance;
            ++copy.count;
            build.any = true;
        }
    }
    return otherNeeded;
}

// Adds one node; false when the list refused it.
bool addEffectNode(CDisplayList& list, CEffect& effect, CEffectInstance& instance, const CBoundingBox3D& box,
                   uint32_t flags, const SQntEffectNodeData& data)
{
    CDisplayListNode* node = list.addNodeNoTrivialReject(box, effectRenderCallback, int(flags), nullptr,
                                                         int(sizeof data), &data);
    if (!node)
        return false;
    node->sortBias = effect.sortBias;
    if (instance.chainCallback)
        instance.chainCallback(list, node, instance.chainData);
    return true;
}

}  // namespace

void CEffect::addToDisplayList(CDisplayList& list, CEffectInstance* instance)
{
    if (!enabled || !instance || instance->state == eEffectInstance_Queued)
        return;
    if (instance->state == eEffectInstance_Hibernating) {
        if (!(list.checkBox(instance->bounds, kNodeTransparent) & kNodeTransparent))
            return;
        instance->state = eEffectInstance_Active;
    }
    instance->bounds.empty();
    CBoundingBox3D nodeBox;
    nodeBox.empty();
    uint32_t nodeFlags = kEffectNodeFlags;
    const CVector camera = list.view ? list.view->position : CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);

    SNodeBuild first, second;
    const bool secondNeeded =
        collectNode(*this, *instance, list, camera, kFirstNodeModules, nodeBox, nodeFlags, first);
    // The second walk shares the node box and the 0x40 / 0x80 adjustments:
    // both nodes carry the same flags but for the pass bit.
    if (secondNeeded)
        collectNode(*this, *instance, list, camera, kSecondNodeModules, nodeBox, nodeFlags, second);

    if (isBoxEmpty(nodeBox)) {
        // Only an instance that runs until released may rest: one given a
        // lifetime of its own must still age to its end while unseen.
        if (duration == 0 && instance->duration == 0 && instance->state == eEffectInstance_Active &&
            !list.checkSphere(instance->position, kHibernateTestRadius, kNodeTransparent) &&
            instance->attachType == eEffectAttach_None && codeInputCount <= 0)
            instance->state = eEffectInstance_Hibernating;
        return;
    }
    if (first.any && !addEffectNode(list, *this, *instance, nodeBox, nodeFlags, first.data))
        return;
    if (secondNeeded)
        addEffectNode(list, *this, *instance, nodeBox, (nodeFlags & ~uint32_t(kNodeTransparent)) | kNodeOpaque,
                      second.data);
}

void effectRenderCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return;
    const auto* data = static_cast<const SQntEffectNodeData*>(info->node->userData);
    CEffect* effect = data->effect;
    CEffectInstance* instance = data->instance;
    if (!effect || !instance)
        return;
    // Frames that follow the camera follow this scene's camera.
    effect->frames.computeAllXForms(instance->age, instance);
    for (int g = 0; g < kMaxQuintaraRenderGroups; ++g) {
        const SQntRenderGroup& group = data->groups[g];
        if (group.count == -1)
            break;
        for (int m = 0; m < group.count && m < kMaxQuintaraRenderGroupModules; ++m) {
            CQuintaraModule* module = effect->getModuleFromIndex(group.moduleIndex[m]);
            if (isModuleLive(module))
                module->render(info, instance);
        }
    }
}
