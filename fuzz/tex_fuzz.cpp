// Texture files (".tex") and the "1tex" package chunk: the input is read
// from memory by the synchronous loader into a fresh slot of the texture
// table (with and without the skip-first-level switch) and handed to the
// chunk handler, with the GX back end up as the program has it. The table
// is emptied after each input.
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/engine/render/texture_bringup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static const bool ready = bringUpTextureTable();
    if (!ready || size > (1u << 20))
        return 0;
    for (bool skip : {false, true}) {
        gForceSkipFirstMIP = skip;
        fuzzGuard([&] {
            CInStreamMemory stream(data, (int)size);
            slotList[findFreeSlot()].loadOptimized("fuzz.tga", stream, false, false);
        });
        fuzzGuard([] { CMini3D::resetTextureCache(); });
    }
    gForceSkipFirstMIP = false;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        cacheOptimizedTexture("chunk.tga", false, stream);
        CInStreamMemory again(data, (int)size);
        cacheOptimizedTexture("chunk.tga", false, again);
    });
    fuzzGuard([] { CMini3D::resetTextureCache(); });
    return 0;
}
