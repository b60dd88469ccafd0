// Skinned model files (".bfm"): the input is read from memory into one model
// kept for the process (a fatal report leaves its tables to the next load,
// which frees them first). A model that loads is bound to a 55-bone chain,
// and its bounds, ray and distance queries and its drawing (at once and
// from a display-list record of its packets) are run with every part on, so
// the reader's checks stand between the input and every table those reads
// index.
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/render_context.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"
#include "sdk/gx/control.h"
#include "tests/support/skb_builder.h"

namespace {

CSkeleton* chainRig()
{
    static CSkeleton* rig = nullptr;
    static bool tried = false;
    if (tried)
        return rig;
    tried = true;
    // The builder's class table names the tree node classes.
    initAnimationSystemClasses();
    CSkbBuilder b;
    for (int i = 0; i < MAX_BONES; ++i)
        b.addBone("b" + hostNumber(i), i - 1);
    const HostBytes bytes = b.build();
    fuzzGuard([&] {
        CSkeleton* made = new CSkeleton;
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        made->loadStreamBinary(stream, "chain.skb");
        rig = made;
    });
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 262144)
        return 0;
    fuzzStartRenderer();
    CSkeleton* rig = chainRig();
    static CDeformableModel* model = nullptr;
    if (!model)
        fuzzGuard([] { model = new CDeformableModel; });
    if (!rig || !model)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, int(size));
        model->loadHeader(stream, "fuzz.bfm");
        model->loadData(stream);
        FastString error;
        model->setSkeletonPtr(rig, error);
        static CXForm bones[MAX_BONES];
        for (CXForm& x : bones)
            x.identity();
        bool partOn[kMaxModelParts];
        for (bool& on : partOn)
            on = true;
        CBoundingBox3D box;
        model->calcBoundingBox(&box, bones, partOn);
        const CVector start(0, 0, -10), delta(0, 0, 20);
        model->approxRayTrace(&start, &delta, bones, partOn);
        model->approxFindDistanceToPoint(CVector(3, 0, 0), bones, partOn, nullptr);
        SRenderContext context;
        context.reset();
        context.renderMode = eRenderMode_WireFrame;
        SDeformableModelRenderOptions options;
        options.setDefaults();
        model->render(bones, partOn, nullptr, context, options);
        // The record an instance would submit: the first packets of the
        // level, drawn in the pass that also sends the last palette.
        static CBonePacket* packets[kMaxBonePacketBatch];
        static CMaterial* materials[kMaxBonePacketBatch];
        const SModelLevel& level = model->getLevel();
        int count = 0;
        for (; count < level.packetCount && count < kMaxBonePacketBatch; ++count) {
            packets[count] = &level.packets[count];
            materials[count] = model->getMaterial(level.packets[count].materialIndex);
        }
        SDeformableModelDisplayListData record = {model, bones, bones, count, packets, materials, nullptr};
        static CDisplayListNode node;
        SDisplayListCallbackInfo info = {};
        info.context = context;
        info.context.renderMode = 18;
        info.node = &node;
        record.render(&info);
    });
    fuzzGuard([] { model->freeMemory(); });
    CMaterialCache::removeUnused();
    GXControlClearLog();
    return 0;
}
