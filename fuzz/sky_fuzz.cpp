// The sky box block of a level set. A block that loads is restarted, run
// for a few frames and drawn (with a flash), as a level would use it.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/skybox.h"
#include "engine/render/texture.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    fuzzStartRenderer();
    if (!slotList)
        initTexture(kTextureTableSize);
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        FastString error;
        CStrList log;
        if (gSkyBox->LoadBinary(stream, error, log) && gSkyBox->reinit(error, log)) {
            gSkyBox->setLightning(0.1f, 0.1f, 0.1f);
            CMini3D::beginScene();
            for (int frame = 0; frame < 3; ++frame) {
                gSkyBox->process(0.25f);
                for (int group = 0; group < 2; ++group)
                    gSkyBox->draw(group);
            }
            CMini3D::endScene();
        }
        gSkyBox->freeMemory();
    });
    return 0;
}
