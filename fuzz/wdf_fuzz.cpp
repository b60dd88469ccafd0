// The water file of a level set. A file that loads is stepped through its
// frames, asked for heights around the origin and drawn over the sky, as a
// level would use it.
#include "engine/file/qmstream_memory.h"
#include "engine/math/vector.h"
#include "engine/render/water.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    fuzzStartRenderer();
    if (size > 65536 * 4)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        FastString error;
        if (gWater->loadBinary(stream, error)) {
            gWater->setHeight(1.0f, 0);
            for (int frame = 0; frame < 3; ++frame) {
                gWater->process(0.25f);
                for (float x = -7.5f; x <= 7.5f; x += 3.75f) {
                    const CVector p(x, 0, -x * 1.3f);
                    (void)gWater->getDynamicHeight(&p);
                }
            }
        }
        gWater->kill();
    });
    return 0;
}
