// The skeleton the skeleton and transition harnesses read into: one for
// the process, since a fatal report leaves a skeleton's arrays behind and
// the next load empties them.
#pragma once

#include "engine/anim/skeleton.h"
#include "fuzz/support/fuzz_support.h"

// Null when it could not be made.
inline CSkeleton* fuzzSkeleton()
{
    static CSkeleton* skeleton = nullptr;
    if (!skeleton)
        fuzzGuard([] { skeleton = new CSkeleton; });
    return skeleton;
}
