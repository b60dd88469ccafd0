// The actors' render hooks filled from the display list and CMini3D.
#include "engine/render/actor_render_services.h"

#include "engine/entity/actor.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"

namespace {

// The actors' basic callback, typed as the display list calls it.
void basicNodeCallback(SDisplayListCallbackInfo* info)
{
    // The hook takes a void pointer and the display list a typed one. This wrapper converts the
    // argument, so neither function is called through a pointer of the wrong type.
    actorBaseBasicDisplayListCallback(info);
}

CDisplayListNode* addActorNode(CDisplayList& list, const CBoundingBox3D& box, void (*callback)(void* info),
                               uint32_t passFlags, CActor* owner, int userDataSize, bool trivialReject)
{
    // Every caller hands the actors' basic callback; another one is refused
    // rather than called through the wrong type.
    if (callback != actorBaseBasicDisplayListCallback)
        return nullptr;
    // Both calls pass the same arguments; the flag only selects whether the list may reject the
    // node by its box. The list's result goes back to the actor unchanged.
    if (trivialReject)
        return list.addNode(box, basicNodeCallback, int(passFlags), owner, userDataSize, nullptr);
    return list.addNodeNoTrivialReject(box, basicNodeCallback, int(passFlags), owner, userDataSize, nullptr);
}

}  // namespace

void installActorRenderServices()
{
    // The lambdas capture nothing, which lets them convert to the plain function pointers of the
    // hook table.
    SActorRenderHooks& h = gActorRenderHooks;
    h.listInstance = [](CDisplayList& list, const CVector& position, const CMatrix& rotation) {
        list.instance(position, rotation);
    };
    h.listInstanceRestore = [](CDisplayList& list) { list.instanceRestore(); };
    h.addNode = addActorNode;
    // A null node, such as addActorNode returns for a refused callback, gives null data instead of
    // a crash.
    h.nodeUserData = [](CDisplayListNode* node) { return node ? node->userData : nullptr; };
    h.callbackUserData = [](void* info) {
        CDisplayListNode* node = info ? static_cast<SDisplayListCallbackInfo*>(info)->node : nullptr;
        return node ? node->userData : nullptr;
    };
    h.miniSetOrigin = CMini3D::setOrigin;
    // The offset is fixed at zero, so this hook adds only a rotation; the position is set through
    // miniSetOrigin.
    h.miniInstance = [](const CMatrix& rotation) { CMini3D::instance(rotation, CVector(0.0f, 0.0f, 0.0f), false); };
    h.miniInstanceRestore = CMini3D::instanceRestore;
}

void uninstallActorRenderServices()
{
    // Clears each hook that the install function sets, in reverse order.
    gActorRenderHooks.miniInstanceRestore = nullptr;
    gActorRenderHooks.miniInstance = nullptr;
    gActorRenderHooks.miniSetOrigin = nullptr;
    gActorRenderHooks.callbackUserData = nullptr;
    gActorRenderHooks.nodeUserData = nullptr;
    gActorRenderHooks.addNode = nullptr;
    gActorRenderHooks.listInstanceRestore = nullptr;
    gActorRenderHooks.listInstance = nullptr;
}
