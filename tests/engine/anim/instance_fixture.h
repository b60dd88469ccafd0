// A skinned model instance over the spine rig, with animation trees built in
// memory, for the instance, channel and pose tests.
#pragma once

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/support/bfm_builder.h"

// Animations of the rig, by output index (0 plays nothing):
//   kWalk   61 frames, hips x 0 -> 60, root moves +1 z per frame
//   kPose10 31 frames, hips x = 10
//   kPose20 31 frames, hips x = 20
//   kOne     1 frame, hips x = 7
enum { kNone = 0, kWalk = 1, kPose10 = 2, kPose20 = 3, kOne = 4, kAnimationCount = 5 };
constexpr int kHipsBone = 1;
// The model's rest position of the hips (added to animation translations).
constexpr float kHipsRestY = 1.0f;

inline HostBytes instanceAnimationBytes(int frames, float startX, float endX, bool rootMotion)
{
    CAniBuilder b;
    b.frameCount = frames;
    b.tracks.push_back({"hips", {0, {key(0, startX, 0, 0), key(frames - 1, endX, 0, 0)}}});
    if (rootMotion) b.rootTranslation = {0, {key(0, 0, 0, 0), key(frames - 1, 0, 0, float(frames - 1))}};
    HostBytes bytes;
    HostString error;
    EXPECT_TRUE(b.build(bytes, error)) << error;
    return bytes;
}

inline void cacheInstanceAnimation(const char* name, const HostBytes& bytes)
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeletalAnimationFileCache::packageHandler__ani(0, name, stream);
}

// A request for an animation on a channel with a tween time; the other
// values are the defaults.
inline CAnimInfo animRequest(int animation, float tweenTime, int channel = 0)
{
    CAnimInfo request;
    request.animation = animation;
    request.tweenTime = tweenTime;
    request.channel = channel;
    return request;
}

// Drops every reference the animation file cache holds and frees its entries.
inline void releaseAnimationFiles()
{
    for (int i = 0; i < CSkeletalAnimationFileCache::count; ++i)
        CSkeletalAnimationFileCache::entries[i]->refCount = 0;
    CSkeletalAnimationFileCache::removeUnused(true);
}

// Drops every reference the skeletal caches hold and frees their entries:
// the models, then the skeletons they held, then the animation files.
inline void releaseSkeletalCaches()
{
    for (int i = 0; i < CDeformableModelCache::count; ++i)
        CDeformableModelCache::entries[i]->refCount = 0;
    CDeformableModelCache::removeUnused(true);
    for (int i = 0; i < CSkeletonCache::count; ++i)
        CSkeletonCache::entries[i]->refCount = 0;
    CSkeletonCache::removeUnused(true);
    releaseAnimationFiles();
}

// Reads a built model and binds it to the skeleton.
inline void bindBuiltModel(CDeformableModel& m, const CBfmBuilder& b, const char* name, CSkeleton& skeleton)
{
    const HostBytes bytes = b.build();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    m.loadHeader(stream, name);
    m.loadData(stream);
    FastString error;
    m.setSkeletonPtr(&skeleton, error);
}

// Owns the rig, the model and the instance; `setUp` may change the rig's
// trees before they are read.
class CInstanceRig {
public:
    CInstanceRig()
    {
        if (!gScratchMemory) initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        cacheInstanceAnimation("walk.ani", instanceAnimationBytes(61, 0.0f, 60.0f, true));
        cacheInstanceAnimation("x10.ani", instanceAnimationBytes(31, 10.0f, 10.0f, false));
        cacheInstanceAnimation("x20.ani", instanceAnimationBytes(31, 20.0f, 20.0f, false));
        cacheInstanceAnimation("one.ani", instanceAnimationBytes(1, 7.0f, 7.0f, false));
        rig = spineRig();
        rig.outputs = {skbRawTree("none", "x10.ani"), skbRawTree("walk", "walk.ani"), skbRawTree("pose10", "x10.ani"),
                     skbRawTree("pose20", "x20.ani"), skbRawTree("one", "one.ani")};
    }
    ~CInstanceRig()
    {
        skeleton.freeMemory();
        model.freeMemory();
        releaseAnimationFiles();
    }

    // Reads the rig and binds the model to it.
    void load()
    {
        loadSkeleton(skeleton, rig.build());
        CStrList warnings;
        FastString error;
        EXPECT_FALSE(skeleton.postLoadResolveReferences(error, warnings)) << (const char*)error;
        bindModel(model, smallBfm(), "model.bfm");
    }

    // Reads a built model and binds it to the rig's skeleton.
    void bindModel(CDeformableModel& m, const CBfmBuilder& b, const char* name) { bindBuiltModel(m, b, name, skeleton); }

    CSkbBuilder rig;
    CSkeleton skeleton;
    CDeformableModel model;
};

// Collects the warnings redText gives while it lives.
class CWarningCapture {
public:
    CWarningCapture() : previous(gRedTextSink)
    {
        text().clear();
        gRedTextSink = [](const char*, const char* line) { text() += HostString(line) + "\n"; };
    }
    ~CWarningCapture() { gRedTextSink = previous; }
    static HostString& text()
    {
        static HostString all;
        return all;
    }

private:
    RedTextSink previous;
};
