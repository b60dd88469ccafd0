// Physics object files (".phys2b") as the engine's reader reads them; a file
// that loads has its definitions looked up by name.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/physobj_def.h"
#include "fuzz/support/fuzz_support.h"
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    // A fatal file leaves the guard early: the object goes even then.
    CPhysicsFile* file = new (std::nothrow) CPhysicsFile;
    if (!file)
        return 0;  // the heap is full
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        FastString error;
        if (file->loadBinary(stream, error)) {
            for (int i = 0; i < file->definitions.n(); ++i) {
                const CPhysicsObjectDefinition& d = file->definitions[i];
                if (file->findObjectByName(d.name) < 0 || !d.file)
                    __builtin_trap();
                d.getProperties();
            }
        }
    });
    fuzzGuard([&] { delete file; });
    return 0;
}
