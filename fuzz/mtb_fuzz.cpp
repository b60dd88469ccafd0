// Material records (".mtb" files, records embedded in level sets and
// models, and "_mat" package chunks): the input is read as one record, as a
// stream of embedded records and as a chunk. The material cache is emptied
// after each input.
#include "engine/file/qmstream_memory.h"
#include "engine/render/material.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > (1u << 20))
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        CMaterialGen2 material;
        material.loadBinary(stream);
    });
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        // Each record takes at least one byte; stop when one reads nothing.
        for (int i = 0; i < 8; ++i) {
            const int before = stream.tell();
            CMaterialCache::loadBinary(stream, 63);
            if (stream.tell() == before)
                break;
        }
    });
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        CMaterialCache::packageHandler__mat(0, "sets\\fuzz.mtb", stream);
    });
    fuzzEmptyMaterialCache();
    return 0;
}
