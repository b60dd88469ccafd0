// Model instance benchmark: 40 instances of a 55-bone rig, each playing
// three channels (the whole body, the upper body at half weight, the arm),
// advanced and posed every frame, against sampling the same keys into poses
// and blending them in a plain loop. Inputs come from fixed seeds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/keyframes.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/skeleton_animation.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/ani_builder.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/skb_builder.h"

namespace {

const int kInstances = 40;
// Frames are numbered 0 to 30, so one loop is kFrames - 1 = 30 frames long; the baseline wraps by
// that amount.
const int kFrames = 31;
const float kFrameTime = 1.0f / 60.0f;
// Channels: root bone and weight; channel 0 is the instance's base.
const int kChannelRoots[3] = {0, 20, 40};
const float kChannelWeights[3] = {1.0f, 0.5f, 1.0f};

// The animation tracks and the rig both take their names from here, since tracks are matched to
// bones by the hash of the name.
std::string boneName(int i)
{
    return "b" + std::to_string(i);
}

// A file with a translation and a rotation list on every bone.
HostBytes animationBytes(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    CAniBuilder b;
    b.frameCount = kFrames;
    for (int bone = 0; bone < MAX_BONES; ++bone) {
        SAniBuildTrack move;
        move.bone = boneName(bone).c_str();
        move.list.type = 0;
        SAniBuildTrack turn;
        turn.bone = move.bone;
        turn.list.type = 9;
        // A key on every third frame puts the eleventh and last one exactly on frame 30, so any
        // position in the loop has a key at or after it.
        for (int f = 0; f < kFrames; f += 3) {
            move.list.keys.push_back({f, {value(rng), value(rng), value(rng), 0}});
            const CQuat q = quatHPB(value(rng), value(rng), value(rng));
            turn.list.keys.push_back({f, {q.w, q.x, q.y, q.z}});
        }
        b.tracks.push_back(move);
        b.tracks.push_back(turn);
    }
    HostBytes bytes;
    HostString error;
    b.build(bytes, error);
    return bytes;
}

// The rig, model and instances of the engine side, with the baseline's own copy of the animations
// and its own playback positions. Both sides start from the same keys, start frames and weights,
// then advance independently.
struct SScene {
    CSkeleton skeleton;
    CDeformableModel model;
    CSkeletalAnimationFile files[3];
    std::unique_ptr<CDeformableModelInstance> instances[kInstances];
    // The baseline's poses and per-frame times of each instance's channels.
    std::vector<SPoseBone> poses[kInstances];
    float frames[kInstances][3];
    // The bone each track of each file drives.
    std::vector<int> trackBones[3];

    SScene()
    {
        // The benchmark library may call the benchmark function several times in one process,
        // building a new scene each time, so scratch memory left by an earlier scene is kept.
        if (!gScratchMemory) initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        const char* names[3] = {"a.ani", "b.ani", "c.ani"};
        for (int i = 0; i < 3; ++i) {
            const HostBytes bytes = animationBytes(0xB0 + unsigned(i));
            // The same bytes are read twice through separate streams, each starting at the first
            // byte: once into the cache under the file's name, for the engine, and once into
            // files[i], which the baseline samples directly.
            CInStreamMemory cached(bytes.data(), int(bytes.size()));
            CSkeletalAnimationFileCache::packageHandler__ani(0, names[i], cached);
            CInStreamMemory own(bytes.data(), int(bytes.size()));
            FastString error;
            files[i].loadStreamBinary(own, error);
        }
        CSkbBuilder rig;
        rig.addBone(boneName(0).c_str(), -1);
        // Each bone hangs from the one before it, making a single chain. The bones below bone 20
        // are therefore exactly those with higher indices, which lets the baseline test a
        // channel's range with one comparison.
        for (int i = 1; i < MAX_BONES; ++i) rig.addBone(boneName(i).c_str(), i - 1);
        // The order matters: channel ch requests animation 1 + ch, so entries 1, 2 and 3 must be
        // a, b and c. Entry 0 is not requested.
        rig.outputs = {skbRawTree("none", "a.ani"), skbRawTree("a", "a.ani"), skbRawTree("b", "b.ani"),
                       skbRawTree("c", "c.ani")};
        const HostBytes skb = rig.build();
        CInStreamMemory skbStream(skb.data(), int(skb.size()));
        skeleton.loadStreamBinary(skbStream, "bench.skb");
        FastString error;
        CStrList warnings;
        skeleton.postLoadResolveReferences(error, warnings);
        // Track names are resolved once here, after the skeleton has loaded, to keep the lookup
        // out of the baseline's timed loop.
        for (int i = 0; i < 3; ++i)
            for (int t = 0; t < files[i].trackCount; ++t)
                trackBones[i].push_back(skeleton.findBoneByNameHash(files[i].tracks[t].nameHash, nullptr));

        CBfmBuilder body = smallBfm();
        // Gives the model as many bones as the rig built above.
        body.bones.resize(MAX_BONES);
        const HostBytes bfm = body.build();
        CInStreamMemory bfmStream(bfm.data(), int(bfm.size()));
        model.loadHeader(bfmStream, "bench.bfm");
        model.loadData(bfmStream);
        model.setSkeletonPtr(&skeleton, error);

        std::mt19937 rng(0x1A57);
        std::uniform_real_distribution<float> start(0.0f, float(kFrames - 1));
        for (int i = 0; i < kInstances; ++i) {
            instances[i].reset(new CDeformableModelInstance);
            CDeformableModelInstance& inst = *instances[i];
            inst.setModelPtr(&model);
            // The two channels are added in the order of kChannelRoots, because the loop below
            // addresses them as 1 and 2.
            inst.addChannel(1.0f, kChannelRoots[1], "upper", eChannelType_Replace);
            inst.addChannel(2.0f, kChannelRoots[2], "arm", eChannelType_Replace);
            poses[i].resize(MAX_BONES);
            for (int ch = 0; ch < 3; ++ch) {
                CAnimInfo request;
                request.animation = 1 + ch;
                request.startFrame = start(rng);
                // No tween is requested, as the baseline has no counterpart for one.
                request.tweenTime = 0.0f;
                request.weight = kChannelWeights[ch];
                request.channel = ch;
                inst.setAnimation(request);
                // The baseline starts each channel on the same random frame as the engine.
                frames[i][ch] = request.startFrame;
            }
        }
    }
    // Instances point to the model, and the model to the skeleton. The instances are released
    // first because the memory behind both is freed here, before the members' own destructors run.
    ~SScene()
    {
        for (auto& inst : instances) inst.reset();
        skeleton.freeMemory();
        model.freeMemory();
    }

    void engineFrame()
    {
        for (auto& inst : instances) {
            inst->advance(kFrameTime);
            inst->poseToAnimation();
        }
        // Using one bone of the result keeps the compiler from treating the posing work as unused.
        benchmark::DoNotOptimize(instances[0]->getPosePtr()[MAX_BONES - 1]);
    }

    // The same keys sampled bone by bone and blended with a lerp and an
    // nlerp, each channel over its bone range, with the frames looped.
    void baselineFrame()
    {
        for (int i = 0; i < kInstances; ++i) {
            SPoseBone* pose = poses[i].data();
            for (int bone = 0; bone < MAX_BONES; ++bone) {
                // Every pose restarts from identity, so nothing carries over from the last frame.
                // Channel 0 has weight 1 and replaces this wherever its file has a track.
                pose[bone].rotation = CQuat(1, 0, 0, 0);
                pose[bone].scale = CVector(1, 1, 1);
                pose[bone].translation = CVector(0, 0, 0);
            }
            for (int ch = 0; ch < 3; ++ch) {
                float& frame = frames[i][ch];
                // At 30 animation frames a second, each call moves 0.5 frame, so a loop takes 60
                // calls.
                frame += kFrameTime * 30.0f;
                // One subtraction is enough because the step is far shorter than the loop, and it
                // keeps the fraction: 30.2 becomes 0.2.
                if (frame >= float(kFrames - 1)) frame -= float(kFrames - 1);
                const CSkeletalAnimationFile& file = files[ch];
                const float w = kChannelWeights[ch];
                for (int t = 0; t < file.trackCount; ++t) {
                    const int bone = trackBones[ch][size_t(t)];
                    if (bone < kChannelRoots[ch]) continue;
                    SPoseBone& out = pose[bone];
                    const SKeyFrameList& list = file.tracks[t].list;
                    if (list.type == eKeyFrame_Translation) {
                        // Channels blend in order over the result so far. If a, b and c give bone
                        // 45 an x of 0.2, 0.4 and 0.1, it goes to 0.2, then 0.3 at half weight,
                        // then 0.1 at full weight.
                        const CVector v = list.vector(frame);
                        out.translation = out.translation + (v - out.translation) * w;
                    } else {
                        const CQuat q = list.quat(frame);
                        CQuat r(out.rotation.w + (q.w - out.rotation.w) * w, out.rotation.x + (q.x - out.rotation.x) * w,
                                out.rotation.y + (q.y - out.rotation.y) * w, out.rotation.z + (q.z - out.rotation.z) * w);
                        // A lerp between unit quaternions comes out shorter than one: halfway
                        // between rotations 90 degrees apart, the length is about 0.92. Dividing
                        // by it makes the result a pure rotation again.
                        const float n = std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
                        out.rotation = CQuat(r.w / n, r.x / n, r.y / n, r.z / n);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(poses[0][MAX_BONES - 1]);
    }
};

void BM_AdvanceAndPose40Instances(benchmark::State& state)
{
    // Built before the loop, so loading and setup stay out of the timed rounds. Playback positions
    // carry on from one round to the next.
    SScene scene;
    SPairClock clock;
    for (auto _ : state) clock.round(state, [&] { scene.engineFrame(); }, [&] { scene.baselineFrame(); });
    // An item is one instance advanced and posed, so the figures are per instance, not per frame
    // of all 40.
    state.SetItemsProcessed(state.iterations() * kInstances);
    clock.report(state, double(state.iterations()) * kInstances);
}
BENCHMARK(BM_AdvanceAndPose40Instances)->UseManualTime();

}  // namespace
