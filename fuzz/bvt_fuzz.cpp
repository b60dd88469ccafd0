// Bounding-volume tree blocks as rooms and collision meshes store them. A
// block that loads is walked node by node and every face's vertices are
// read, so the loader's checks stand between the input and each read a
// query makes; then the world's queries run on it as a room of two
// collision parts (faces may name parts the room lacks), in and out of
// damage-world mode.
#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/breaker.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"
#include "engine/world/room.h"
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

// Every kind of query over the tree, from the box's corner to its middle.
void query(CBoundingVolumeNode* root)
{
    const CVector lo = root->box.min, mid = root->box.center();
    CCollisionInfo ray;
    ray.setupRay(lo - CVector(1, 1, 1), mid);
    ray.cullBackFaces = false;
    ray.intersectBVT(root);
    CCollisionInfo moving;
    moving.setupMovingSphere(lo, 0.5f, mid - lo);
    moving.intersectBVT(root);
    CCollisionInfo particle;
    particle.setupParticle(lo, mid - lo, CVector(0, -1, 0), 1.0f);
    particle.intersectBVT(root);
    CCollisionInfo sphere;
    const float centre[3] = {mid.x, mid.y, mid.z};
    sphere.setupSphereODE(centre, 1.0f);
    sphere.intersectBVT(root);

    const float lengths[3] = {2, 2, 2};
    const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    SCollisionResult results[8];
    CCollisionInfo box;
    box.setupBoxODE(centre, rotation, lengths);
    box.bounds = CBoundingBox3D(mid - CVector(1, 1, 1), mid + CVector(1, 1, 1));
    box.setResultList(results, 0, 8);
    CBoundingVolumeNode* leaves[kBvtMaxTriListLeaves];
    CBoundingVolumeNode** end = root->intersectAABBCreateTriListList(box.bounds, leaves);
    CBoundingVolumeNode::intersectTriListODE(&box, leaves, end);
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
    static CRoom room;
    static CBreaker breakers[1];
    if (!room.collisionParts) {
        installBvtQueryServices();
        room.allocGeometryMemory(0, 2);
        room.collisionParts[1].breakerIndex = 0;
        room.collisionParts[1].flags = 0x1000;
        gPortalSet->breakers = breakers;
        gPortalSet->breakerCount = 1;
    }
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        tree.loadBinary(stream, &room);
        if (!tree.isEmpty()) {
            volatile float sink = walk(tree.getTree());
            (void)sink;
            for (bool damage : {false, true}) {
                bvt_setRoomPartFlagsToIgnore(damage ? 0 : 0x5004);
                bvt_setDamageWorldFlag(damage);
                query(tree.getTree());
            }
            bvt_setDamageWorldFlag(false);
        }
    });
    return 0;
}
