// How an effect instance reaches the display list (CEffect::addToDisplayList
// in effect_display_list.cpp): the user data each effect node carries and
// the render callback of every effect node.
#pragma once

#include "engine/fx/quintara_effect.h"

struct SDisplayListCallbackInfo;

// The node's private copy: the effect, the instance and the render groups
// whose modules passed the visibility tests, each group ordered by
// sortDistance (squared camera distance to the module's box), farthest
// first; count -1 ends the groups.
struct SQntEffectNodeData {
    CEffect* effect;
    CEffectInstance* instance;
    SQntRenderGroup groups[kMaxQuintaraRenderGroups];
};

// Recomputes the instance's frames for the scene's camera, then renders the
// node's modules group by group, farthest first, skipping a module that
// (or whose parent) is disabled.
void effectRenderCallback(SDisplayListCallbackInfo* info);
