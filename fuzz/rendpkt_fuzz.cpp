// Mesh and render packet blocks as models and level sets store them: the
// first byte chooses a mesh block (even) or a bare packet block (odd), the
// rest is the stream. A block that loads is drawn through the GX back end,
// skinned ones both through the cache and directly, so the checks of the
// packet data stand between the input and every read that drawing makes.
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/mesh.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"
#include "sdk/gx/control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size < 1 || size > 262144)
        return 0;
    fuzzStartRenderer();
    static CMesh mesh;
    fuzzGuard([&] {
        mesh.freeMemory();
        CInStreamMemory stream(data + 1, (int)size - 1);
        if (data[0] & 1) {
            CRenderPacket& packet = mesh;
            packet.loadHeader(stream);
        } else {
            mesh.loadHeader(stream);
        }
        mesh.loadData(stream);
        for (int key : {0, 1}) {
            CMini3D::boneCacheID = key;
            mesh.render();
        }
        CMini3D::boneCacheID = 0;
    });
    fuzzGuard([] { mesh.freeMemory(); });
    GXControlClearLog();
    return 0;
}
