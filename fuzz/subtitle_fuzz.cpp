// Subtitle sets (".subb" files and "_sub" package chunks): the input is the
// set's data, read as a package chunk under two names (the second finds it
// cached or reads it again) and as a set of its own; an instance then steps
// through the chunk's set at times taken from the input's last bytes. The
// cache is stopped after each input.
#include "engine/core/byteorder.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/subtitle.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > (1u << 20))
        return 0;
    CSubtitleCache::init();
    // What a fatal report jumps out of keeps its memory, so the streams, the
    // set and the error text live outside the guards.
    for (const char* name : {"cut", "CUT"}) {
        CInStreamMemory in(data, int(size));
        fuzzGuard([&] { CSubtitleCache::packageHandler__sub(int(size), name, in); });
    }
    {
        CSubtitleSet set;
        CInStreamMemory in(data, int(size));
        FastString error;
        fuzzGuard([&] { set.loadBinary(in, error); });
    }
    fuzzGuard([&] {
        // Only a set the chunk left cached: an instance's own load would go
        // to the disc, which this harness has none of.
        if (!CSubtitleCache::find("cut"))
            return;
        CSubtitleSetInstance instance;
        FastString error;
        CStrList warnings;
        if (!instance.cache("cut", error, warnings))
            return;
        for (size_t at = size >= 32 ? size - 32 : 0; at + 4 <= size; at += 4) {
            instance.update(readLEFloat(data + at));
            float duration = 0.0f;
            if (const char* text = instance.getCurrentText(&duration))
                (void)text[0];
        }
    });
    CSubtitleCache::kill();
    return 0;
}
