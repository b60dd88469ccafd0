// Bounding-volume tree blocks as rooms and collision meshes store them. A
// block that loads is walked node by node and every face's vertices are
// read, so the loader's checks stand between the input and each read a
// query makes.
#include "engine/file/qmstream_memory.h"
#include "engine/world/portbvt.h"
#include "fuzz/support/fuzz_support.h"

namespace {

float walk(const CBoundingVolumeNode* node)
{
    float sum = node->box.min.x + node->box.max.z;
    if (!node->isLeafHolder())
        return sum + walk(node->child0) + walk(node->secondChild());
    const CBoundingVolumeLeaf* leaf = node->leaf();
    for (int f = 0; f < leaf->faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            sum += leaf->vertices[(leaf->faces[f] >> (5 * k)) & 31].y;
    return sum + (leaf->cacheSlots[1] ? 1.0f : 0.0f) + leaf->cacheTags[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 262144)
        return 0;
    // One tree for the process: loading lets go of the block a fatal
    // report left behind.
    static CBoundingVolumeTree tree;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        tree.loadBinary(stream, nullptr);
        if (!tree.isEmpty()) {
            volatile float sink = walk(tree.getTree());
            (void)sink;
        }
    });
    return 0;
}
