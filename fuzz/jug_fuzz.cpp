// Cloth files (".jug") and the "_jug" chunk: the input is read as one cloth
// kept for the process (a fatal report leaves its arrays to the next load,
// which frees them first); a cloth that loads is set up on an instance of a
// small rig, stepped on every ground mode, whole and in sub-steps, and
// pushed. The input is then cached as a "_jug" chunk and read back through
// the cache, which is emptied after each input.
#include "engine/anim/cloth_sim.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/dirmat.h"
#include "fuzz/support/skeleton_fuzz.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/jug_builder.h"
#include "tests/support/skb_builder.h"

namespace {

// A standing rig of seven bones (the hips and spine oriented by their
// child) and a model on it; null when it could not be made.
CDeformableModelInstance* clothInstance()
{
    static CDeformableModelInstance* instance = nullptr;
    static bool tried = false;
    if (tried)
        return instance;
    tried = true;
    CSkeleton* skeleton = fuzzSkeleton();
    if (!skeleton)
        return nullptr;
    fuzzGuard([&] {
        CSkbBuilder rig;
        rig.addBone("root", -1);
        rig.addBone("hips", 0);
        rig.addBone("spine", 1);
        rig.addBone("head", 2);
        rig.addBone("legL", 1);
        rig.addBone("legR", 1);
        rig.addBone("prop", 0);
        const HostBytes rigBytes = rig.build();
        CInStreamMemory rigStream(rigBytes.data(), int(rigBytes.size()));
        skeleton->loadStreamBinary(rigStream, "rig.skb");
        FastString error;
        CStrList warnings;
        skeleton->postLoadResolveReferences(error, warnings);

        CBfmBuilder b = smallBfm();
        const float origins[7][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0.5f, 0, 0}, {-0.5f, 0, 0}, {0, 0, 1}};
        for (int i = 0; i < 7; ++i)
            for (int k = 0; k < 3; ++k)
                b.bones[i].origin[k] = origins[i][k];
        b.bones[1].orientingChild = 2;
        b.bones[2].orientingChild = 3;
        const HostBytes modelBytes = b.build();
        CInStreamMemory modelStream(modelBytes.data(), int(modelBytes.size()));
        CDeformableModel* model = new CDeformableModel;
        model->loadHeader(modelStream, "rig.bfm");
        model->loadData(modelStream);
        model->setSkeletonPtr(skeleton, error);
        CDeformableModelInstance* made = new CDeformableModelInstance;
        made->setModelPtr(model);
        instance = made;
    });
    return instance;
}

void stepCloth(CClothSim& cloth, CDeformableModelInstance* instance)
{
    const CVector origin(0, 0.5f, 0);
    CMatrix tilted;
    tilted.genMatrix(CEulerAngles(0.3f, 0.2f, 0.1f));
    CVector move(0.05f, 0, 0);
    cloth.setWorldGroundHeight(0.8f);
    for (int mode = 0; mode < 3; ++mode) {
        cloth.process(1.0f / 30, instance, &move, &origin, mode == 2 ? &tilted : nullptr, mode);
        cloth.process(1.0f / 30, 2, instance, nullptr, &origin, &tilted, mode);
    }
    cloth.applyForceToLocation(CVector(0, 1, 0), CVector(1, 2, 3));
    cloth.applyForceToSystem(CVector(-4, 0, 2), true);
    cloth.process(0.1f, instance, nullptr, &origin, nullptr, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static CClothSim* cloth = nullptr;
    if (!cloth)
        cloth = new CClothSim;
    CDeformableModelInstance* instance = clothInstance();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, int(size));
        FastString error;
        if (!cloth->load(stream, error))
            return;
        volatile float sum = 0;
        for (int i = 0; i < cloth->getElementCount(); ++i)
            sum = sum + cloth->getElement(i)->stiffness + float(cloth->getElement(i)->name[0]);
        if (instance && cloth->setup(instance, error))
            stepCloth(*cloth, instance);
    });
    fuzzGuard([&] {
        const HostBytes text(data, data + size);
        const HostBytes chunk = skeletalSimChunk(text);
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        CSkeletalSimFileCache::packageHandler__jug(0, "fuzz.jug", stream);
        CInStreamMemory cached;
        FastString error;
        if (CSkeletalSimFileCache::cache("FUZZ.jug", cached, error))
            cloth->load(cached, error);
    });
    CSkeletalSimFileCache::reset();
    return 0;
}
