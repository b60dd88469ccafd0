// Animation benchmarks: sampling a key list of each encoding at scattered
// frames (type 0, plain float vector keys, is the baseline), and the bone
// matrices of a 55-bone pose against the same products done with the
// general transform product in a loop. Inputs come from fixed seeds.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/skeleton_animation.h"
#include "engine/core/scratch.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/ani_builder.h"
#include "tests/support/skb_builder.h"

namespace {

const int kKeys = 120;
const int kSamples = 1024;

// A file with one 120-key list of the type, keys every frame.
struct SEncodedList {
    CSkeletalAnimationFile file;
    std::vector<float> frames;
};

void buildList(int type, SEncodedList& out)
{
    std::mt19937 rng(0xA11 + type);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    CAniBuilder b;
    b.frameCount = kKeys;
    SAniBuildTrack track;
    track.bone = "bone";
    track.list.type = type;
    for (int f = 0; f < kKeys; ++f) {
        SAniBuildKey k;
        k.frame = f;
        if (type >= 9) {
            const CQuat q = quatHPB(angle(rng), angle(rng) * 0.5f, angle(rng));
            k.v[0] = q.w, k.v[1] = q.x, k.v[2] = q.y, k.v[3] = q.z;
        } else {
            for (float& v : k.v)
                v = angle(rng);
        }
        track.list.keys.push_back(k);
    }
    b.tracks.push_back(track);
    HostBytes bytes;
    HostString error;
    b.build(bytes, error);
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    FastString why;
    out.file.loadStreamBinary(stream, why);
    std::uniform_real_distribution<float> frame(0.0f, float(kKeys - 1));
    for (int i = 0; i < kSamples; ++i)
        out.frames.push_back(frame(rng));
}

void BM_SampleKeys(benchmark::State& state)
{
    const int type = int(state.range(0));
    SEncodedList list;
    buildList(type, list);
    const SKeyFrameList& keys = list.file.tracks[0].list;
    for (auto _ : state) {
        for (float t : list.frames) {
            if (type <= 1)
                benchmark::DoNotOptimize(keys.vector(t));
            else
                benchmark::DoNotOptimize(keys.quat(t));
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel("type " + std::to_string(type));
}
BENCHMARK(BM_SampleKeys)->DenseRange(0, 10);

// A 55-bone chain with branches every fifth bone.
void buildPose(CSkeleton& skeleton, std::vector<SPoseBone>& pose)
{
    CSkbBuilder b;
    for (int i = 0; i < MAX_BONES; ++i)
        b.addBone("b" + hostNumber(i), i == 0 ? -1 : (i % 5 == 0 ? i - 5 : i - 1));
    const HostBytes bytes = b.build();
    // The file's class table names the tree node classes.
    initAnimationSystemClasses();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    skeleton.loadStreamBinary(stream, "bench.skb");
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    pose.resize(MAX_BONES);
    for (SPoseBone& p : pose) {
        p.rotation = quatHPB(u(rng), u(rng), u(rng));
        p.scale = CVector(1.0f, 1.0f, 1.0f);
        p.translation = CVector(u(rng), u(rng) + 1.0f, u(rng));
    }
}

void BM_ComputeMatricesForPose(benchmark::State& state)
{
    if (!gScratchMemory)
        initScratchMemory();
    CSkeleton skeleton;
    std::vector<SPoseBone> pose;
    buildPose(skeleton, pose);
    CXForm out[MAX_BONES];
    for (auto _ : state) {
        skeleton.computeMatricesForPose(out, pose.data());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MAX_BONES);
}
BENCHMARK(BM_ComputeMatricesForPose);

// Baseline: the same bone-to-parent matrices chained with CXForm's product.
void BM_XFormProductsInALoop(benchmark::State& state)
{
    CSkeleton skeleton;
    std::vector<SPoseBone> pose;
    buildPose(skeleton, pose);
    CXForm out[MAX_BONES];
    for (auto _ : state) {
        for (int i = 0; i < MAX_BONES; ++i) {
            CXForm local;
            pose[size_t(i)].computeBoneToParentMatrix(&local);
            const int parent = skeleton.getBone(i).parent;
            out[i] = parent < 0 ? local : local * out[parent];
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MAX_BONES);
}
BENCHMARK(BM_XFormProductsInALoop);

}  // namespace
