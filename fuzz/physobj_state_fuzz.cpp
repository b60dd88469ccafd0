// Saved states of physics objects as CPhysicsObjectBase::loadState reads
// them: the five-part chain object of the tests (its definition made once
// with the file builder) set up in a physics world, then loaded from the
// input.
#include "engine/actors/physics_object.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/debris.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/sweep_objects.h"
#include "engine/script/vesko_vm.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/support/physobj_chain_builder.h"

namespace {

void setUpWorldOnce()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    gChunks.init();
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
    gPhysics->init();
    initScratchMemory();
    VeskoVirtualMachine::init();
    const std::vector<uint8_t> file = chainFile();
    CInStreamMemory stream(file.data(), int(file.size()));
    packageHandler_phy2(0, "Chain", stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 4096)
        return 0;
    setUpWorldOnce();
    // A state naming an actor the world lacks is fatal: the object made
    // here goes even then, or every such input would keep one.
    CPhysicsObject* object = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    if (!object)
        return 0;  // the heap is full
    fuzzGuard([&] {
        object->definitionName = "Chain";
        FastString error;
        CStrList warnings;
        if (object->setupGracefully(error, warnings)) {
            CInStreamMemory stream(data, int(size));
            object->loadState(stream, error);
        }
    });
    fuzzGuard([&] { delete object; });
    return 0;
}
