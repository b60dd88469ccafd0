// Soft-body files (".sbs"): the input is read from memory as one soft body;
// what loads is walked bone by bone and extra joint by extra joint.
#include "engine/anim/soft_body_sim.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        static CSoftBodySim sim;
        FastString error;
        if (!sim.load(stream, error))
            return;
        volatile float sum = 0;
        for (int i = 0; i < sim.getBoneCount(); ++i) {
            const CSoftBodyBone* bone = sim.getBone(i);
            sum = sum + bone->mass + bone->size[2] + float(std::strlen(bone->name));
        }
        for (int i = 0; i < sim.getExtraJointCount(); ++i)
            sum = sum + float(std::strlen(sim.getExtraJoint(i)->name[0]) + std::strlen(sim.getExtraJoint(i)->name[1]));
    });
    return 0;
}
