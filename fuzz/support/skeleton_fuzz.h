// The skeleton the skeleton and transition harnesses read into: one for
// the process, since a fatal report leaves a skeleton's arrays behind and
// the next load empties them.
#pragma once

#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/core/scratch.h"
#include "fuzz/support/fuzz_support.h"

// Null when it could not be made.
inline CSkeleton* fuzzSkeleton()
{
    static CSkeleton* skeleton = nullptr;
    if (!skeleton)
        fuzzGuard([] {
            // Skeleton files name their tree nodes through these classes;
            // tree poses take their temporaries from the scratch stack.
            initAnimationSystemClasses();
            if (!gScratchMemory)
                initScratchMemory();
            skeleton = new CSkeleton;
        });
    return skeleton;
}
