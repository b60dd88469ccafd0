// The cloth: one step of a 64-element cloth on a model instance (eight
// strands of four bones hanging from the root, two elements on each bone,
// one collide bone), against a plain Verlet loop over the same 64 points
// (gravity, damping and the same bone-length constraint to the same
// origins, no bones written). Paired in each iteration (see bench_pair.h).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_pair.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/jug_builder.h"
#include "tests/support/skb_builder.h"

namespace {

const int kStrands = 8;
const int kRows = 4;
const int kElements = kStrands * kRows * 2;
const float kStep = 1.0f / 30;

// The rig: the root, a trunk, then the strands around it.
struct SClothRig {
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CClothSim cloth;
};

HostString boneName(int strand, int row)
{
    return "s" + HostString(1, char('0' + strand)) + "r" + HostString(1, char('0' + row));
}

bool buildRig(SClothRig& rig)
{
    initAnimationSystemClasses();
    if (!gScratchMemory)
        initScratchMemory();
    CSkbBuilder skb;
    skb.addBone("root", -1);
    skb.addBone("trunk", 0);
    CBfmBuilder bfm = smallBfm();
    bfm.skeleton = "cloth.skb";
    bfm.bones.assign(2 + kStrands * kRows, SBfmBuildBone());
    bfm.bones[1].origin[1] = 2;
    bfm.bones[1].orientingChild = 2;
    for (int s = 0; s < kStrands; ++s)
        for (int r = 0; r < kRows; ++r) {
            const int index = skb.addBone(boneName(s, r), r == 0 ? 1 : 2 + s * kRows + r - 1);
            SBfmBuildBone& bone = bfm.bones[size_t(index)];
            if (r == 0)
                bone.origin[0] = 0.3f * float(s - kStrands / 2), bone.origin[2] = 0.2f;
            else
                bone.origin[1] = -0.25f;
        }
    const HostBytes skbBytes = skb.build();
    CInStreamMemory skbStream(skbBytes.data(), int(skbBytes.size()));
    rig.skeleton.loadStreamBinary(skbStream, "cloth.skb");
    FastString error;
    CStrList warnings;
    rig.skeleton.postLoadResolveReferences(error, warnings);
    const HostBytes bfmBytes = bfm.build();
    CInStreamMemory bfmStream(bfmBytes.data(), int(bfmBytes.size()));
    rig.model.loadHeader(bfmStream, "cloth.bfm");
    rig.model.loadData(bfmStream);
    if (!rig.model.setSkeletonPtr(&rig.skeleton, error))
        return false;
    rig.instance.setModelPtr(&rig.model);

    CJugBuilder jug;
    for (int s = 0; s < kStrands; ++s)
        for (int r = 0; r < kRows; ++r)
            for (int side = 0; side < 2; ++side) {
                SJugBuildElement e;
                e.name = boneName(s, r);
                e.tipOffset[0] = side ? 0.1f : 0.0f;
                e.tipOffset[1] = -0.25f;
                e.tipOffset[2] = 0.1f;
                e.stiffness = 5;
                e.collide = 1;
                jug.elements.push_back(e);
            }
    SJugBuildCollide trunk;
    trunk.name = "trunk";
    jug.collideBones.push_back(trunk);
    const HostString text = jug.build();
    CInStreamMemory jugStream(text.data(), int(text.size()));
    return rig.cloth.load(jugStream, error) && rig.cloth.setup(&rig.instance, error) &&
           rig.cloth.getElementCount() == kElements;
}

// The same points stepped as a plain Verlet system: previous positions
// carry the motion, gravity and damping act, and each point is kept at its
// length from its origin.
struct SVerletPoints {
    std::vector<CVector> points, previous, origins;
    std::vector<float> lengths;

    void step(float dt)
    {
        const CVector gravity(0, -32 * dt * dt, 0);
        for (size_t i = 0; i < points.size(); ++i) {
            const CVector p = points[i];
            points[i] += (p - previous[i]) * 0.98f + gravity;
            previous[i] = p;
            const CVector d = points[i] - origins[i];
            const float len = d.length();
            if (len > 0)
                points[i] = origins[i] + d * (lengths[i] / len);
        }
    }
};

void BM_ClothStepAgainstVerletLoop(benchmark::State& state)
{
    SClothRig rig;
    if (!buildRig(rig)) {
        state.SkipWithError("the cloth rig did not build");
        return;
    }
    SVerletPoints verlet;
    for (int i = 0; i < kElements; ++i) {
        const SBoneSim& e = *rig.cloth.getElement(i);
        verlet.points.push_back(e.tip);
        verlet.previous.push_back(e.tip);
        verlet.origins.push_back(e.boneOrigin);
        verlet.lengths.push_back(e.restLength);
    }
    const CVector origin(0, 0, 0);
    SPairClock clock;
    for (auto _ : state) {
        // The animation's pose comes from the owner, outside the timing.
        rig.instance.poseToHome(nullptr);
        clock.round(
            state,
            [&] {
                rig.cloth.pump();
                rig.cloth.process(kStep, &rig.instance, nullptr, &origin, nullptr, 0);
            },
            [&] { verlet.step(kStep); });
        benchmark::DoNotOptimize(verlet.points.data());
    }
    clock.report(state, double(state.iterations()) * kElements);
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_ClothStepAgainstVerletLoop)->UseManualTime();

}  // namespace
