// Rendering services of the actor base: the actor's transform on the display
// list's instance stack and in immediate mode, basic callback nodes carrying
// the caller's data, and the debug box.
#include <cstring>

#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actorbase.h"
#include "engine/platform/ptrword.h"

SActorRenderHooks gActorRenderHooks = {};

namespace {
// Node user data in front of the caller's bytes: the actor, then the pointer
// to the caller's data.
const int kCallbackHeaderSize = 8;
} // namespace

void CActorBase::instance(CDisplayList& list) const
{
    if (gActorRenderHooks.listInstance) gActorRenderHooks.listInstance(list, pos, rotation);
}

void CActorBase::instance() const
{
    if (gActorRenderHooks.miniSetOrigin) gActorRenderHooks.miniSetOrigin(pos);
    if (gActorRenderHooks.miniInstance) gActorRenderHooks.miniInstance(rotation);
}

void CActorBase::instanceRestore() const
{
    if (gActorRenderHooks.miniInstanceRestore) gActorRenderHooks.miniInstanceRestore();
}

void actorBaseBasicDisplayListCallback(void* info)
{
    if (!info || !gActorRenderHooks.callbackUserData) return;
    uint32_t* data = static_cast<uint32_t*>(gActorRenderHooks.callbackUserData(info));
    if (!data) return;
    CActorBase* actor = static_cast<CActorBase*>(wordToPtr(data[0]));
    if (!actor) return;
    actor->basicDisplayListCallback(static_cast<SDisplayListCallbackInfo*>(info), wordToPtr(data[1]));
}

CDisplayListNode* CActorBase::addBasicCallbackToDisplayList(CDisplayList& list, uint32_t passFlags, int userDataSize,
                                                             void* userData, bool trivialReject)
{
    const SActorRenderHooks& h = gActorRenderHooks;
    if (!h.addNode || !h.nodeUserData || userDataSize < 0) return nullptr;
    instance(list);
    CDisplayListNode* node = h.addNode(list, boundingBox, actorBaseBasicDisplayListCallback, passFlags, asActor(this),
                                       userDataSize + kCallbackHeaderSize, trivialReject);
    if (h.listInstanceRestore) h.listInstanceRestore(list);
    if (!node) return nullptr;
    uint32_t* data = static_cast<uint32_t*>(h.nodeUserData(node));
    if (!data) return nullptr;
    data[0] = ptrToWord(this);
    if (userDataSize > 0) {
        data[1] = ptrToWord(data + 2);
        if (userData) std::memcpy(data + 2, userData, size_t(userDataSize));
    } else {
        data[1] = ptrToWord(userData);
    }
    return node;
}

void CActorBase::addMyBoxToDisplayList(CDisplayList& list, uint32_t argb)
{
    if (gActorRenderHooks.addSolidBox) gActorRenderHooks.addSolidBox(list, boundingBox, argb, pos, rotation);
}
