// Effects built in memory for the effect benchmarks: a module joins the
// effect's flat list and becomes a child of its parent.
#pragma once

#include "engine/fx/quintara_effect.h"

inline void benchAdoptModule(CEffect& effect, CQuintaraModule* parent, CQuintaraModule* module)
{
    module->index = effect.moduleCount;
    module->effect = &effect;
    module->parent = parent;
    effect.modules[effect.moduleCount++] = module;
    parent->children[parent->childCount++] = module;
}
