// The cloth the clothed-model tests hang: one element from the spine bone,
// its tip one unit above it.
#pragma once

#include <gtest/gtest.h>

#include "engine/anim/cloth_sim.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/jug_builder.h"

namespace spine_cloth {

// Loads the cloth and sets it up on the instance (a fatal failure if either fails).
inline void loadSpineCloth(CClothSim& cloth, CDeformableModelInstance& instance)
{
    CJugBuilder jug;
    SJugBuildElement e;
    e.name = "spine";
    e.tipOffset[1] = 1;
    jug.elements.push_back(e);
    const HostString text = jug.build();
    FastString error;
    CInStreamMemory in(text.data(), int(text.size()));
    ASSERT_TRUE(cloth.load(in, error)) << (const char*)error;
    ASSERT_TRUE(cloth.setup(&instance, error)) << (const char*)error;
}

}  // namespace spine_cloth
