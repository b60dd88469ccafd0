// The Flash kit stand-in's behaviour registry and the plain clip.
#include "sdk/flash/gfx_behaviour.h"

#include <cstring>

namespace {

const int kMaxBehaviours = 32;
const int kMaxNameSize = 32;

// Plain data, zero before any static initialiser runs, so behaviours may
// register from static initialisation in any order.
struct SBehaviourEntry {
    char name[kMaxNameSize];
    GFxBehaviourMaker maker;
};
SBehaviourEntry sBehaviours[kMaxBehaviours];
int sBehaviourCount;

const SBehaviourEntry* findBehaviour(const char* name)
{
    for (int i = 0; name && i < sBehaviourCount; ++i)
        if (std::strcmp(sBehaviours[i].name, name) == 0)
            return &sBehaviours[i];
    return nullptr;
}

}  // namespace

bool GFxBehaviour::OnInvoke(GFxMovieView&, GFxObjectNode& target, const char* method, const GFxValue* args,
                            unsigned argCount, GFxValue* result)
{
    if (result)
        result->SetUndefined();
    if (std::strcmp(method, "gotoAndPlay") == 0 && target.IsDisplayObject() && argCount >= 1 && args[0].IsString())
        target.SetFrameLabel(args[0].GetString());
    return true;
}

bool GFxRegisterBehaviour(const char* name, GFxBehaviourMaker maker)
{
    if (!name || !*name || !maker || std::strlen(name) >= std::size_t(kMaxNameSize) || findBehaviour(name) ||
        sBehaviourCount >= kMaxBehaviours)
        return false;
    std::strcpy(sBehaviours[sBehaviourCount].name, name);
    sBehaviours[sBehaviourCount].maker = maker;
    ++sBehaviourCount;
    return true;
}

bool GFxIsBehaviourRegistered(const char* name)
{
    return findBehaviour(name) != nullptr;
}

GFxBehaviour* GFxMakeBehaviour(const char* name)
{
    const SBehaviourEntry* entry = findBehaviour(name);
    return entry ? entry->maker() : nullptr;
}

namespace {

// The plain clip: the base behaviour as it stands.
class CPlainClipBehaviour : public GFxBehaviour {};

}  // namespace

GFX_REGISTER_BEHAVIOUR(clip, CPlainClipBehaviour);
