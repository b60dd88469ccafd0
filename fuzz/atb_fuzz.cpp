// Transition files (".atb"): the input is read from memory into one
// skeleton kept for the process, emptied before each load; every row and
// entry that loads is read back.
#include "engine/anim/skeleton.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/skeleton_fuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    CSkeleton* skeleton = fuzzSkeleton();
    if (!skeleton || size > 65536)
        return 0;
    fuzzGuard([skeleton] { skeleton->transitions.n(0); });
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        skeleton->loadStreamBinary_ATB(stream, "fuzz.atb");
        volatile size_t sum = 0;
        for (int r = 0; r < skeleton->getTransitionCount(); ++r) {
            const CAnimTransitionNode& row = skeleton->getTransition(r);
            sum = sum + std::strlen(static_cast<const char*>(row.name));
            for (int c = 0; c < row.children.n(); ++c)
                sum = sum + std::strlen(static_cast<const char*>(row.children[c].name));
        }
    });
    fuzzGuard([skeleton] { skeleton->transitions.n(0); });
    return 0;
}
