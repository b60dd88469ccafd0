// Skeletons and animation files built in memory for the animation tests.
#pragma once

#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/skeleton_animation.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/ani_builder.h"
#include "tests/support/skb_builder.h"

#include <gtest/gtest.h>

#include <vector>

// A spine rig: root(0) > hips(1) > spine(2) > head(3); hips > legL(4),
// legR(5) mirrored; root > prop(6). The root's name is the caller's.
inline CSkbBuilder spineRig(const char* rootName = "root")
{
    CSkbBuilder b;
    b.addBone(rootName, -1);
    b.addBone("hips", 0);
    b.addBone("spine", 1);
    b.addBone("head", 2);
    b.addBone("legL", 1, 5);
    b.addBone("legR", 1, 4);
    b.addBone("prop", 0);
    b.headBone = 3;
    return b;
}

inline void loadSkeleton(CSkeleton& skeleton, const HostBytes& bytes, const char* name = "rig.skb")
{
    initAnimationSystemClasses();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    skeleton.loadStreamBinary(stream, name);
}

// The builder's file; a build failure fails the test.
inline HostBytes builtAnimation(const CAniBuilder& builder)
{
    HostBytes bytes;
    HostString why;
    EXPECT_TRUE(builder.build(bytes, why)) << why;
    return bytes;
}

inline bool loadAnimation(CSkeletalAnimationFile& file, const CAniBuilder& builder, String& error)
{
    HostBytes bytes;
    HostString why;
    EXPECT_TRUE(builder.build(bytes, why)) << why;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    return file.loadStreamBinary(stream, error);
}

inline SAniBuildKey key(int frame, float a = 0, float b = 0, float c = 0, float d = 0)
{
    SAniBuildKey k;
    k.frame = frame;
    k.v[0] = a;
    k.v[1] = b;
    k.v[2] = c;
    k.v[3] = d;
    return k;
}
