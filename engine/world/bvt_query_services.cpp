// The collision library's tree walks, filled with the bounding-volume tree
// queries.
#include "engine/collide/collide_world_hooks.h"
#include "engine/render/collision_mesh.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"

// Connects the collision library to the tree queries by filling its table of entry points,
// gCollisionTreeWalks, and empties the table again on removal. Most entries only forward to the
// node they are given, reordering arguments where needed, while others supply the world's root
// node, its bounds or a mesh's tree. Walks through the table can use these queries only between
// installing and uninstalling.
void installBvtQueryServices()
{
    SCollisionTreeWalks& w = gCollisionTreeWalks;
    // The node is called without a null check, as in the other walk entries up to the box walk, so
    // the caller must pass a real one.
    w.raytrace = [](CBoundingVolumeNode* node, CCollisionInfo* query, const CVector& start, const CVector& delta,
                    float earliestT) { return node->raytrace(query, start, delta, earliestT); };
    w.intersectSphere = [](CBoundingVolumeNode* node, CCollisionInfo* query, const CVector& centre, float radius) {
        return node->intersectSphere(query, centre, radius);
    };
    w.intersectMovingSphere = [](CBoundingVolumeNode* node, CCollisionInfo* query, const CVector& centre,
                                 float radius, const CVector& motion) {
        return node->intersectMovingSphere(query, centre, radius, motion);
    };
    w.intersectParticle = [](CBoundingVolumeNode* node, CCollisionInfo* query) {
        return node->intersectParticle(query);
    };
    w.intersectAIBVT = [](CBoundingVolumeNode* node, CCollisionInfo* query, const CBoundingVolumeTree* tree) {
        return node->intersectAIBVT(query, tree);
    };
    w.intersectAABB = [](CBoundingVolumeNode* node, CCollisionInfo* query, const CBoundingBox3D& box) {
        return node->intersectAABB(query, box);
    };
    w.collisionMeshRoot = [](CCollisionMesh* mesh) -> CBoundingVolumeNode* {
        // A mesh without a tree yields null, which the caller has to handle before starting a
        // walk. The mesh itself must not be null.
        return mesh->tree ? mesh->tree->getTree() : nullptr;
    };
    w.setRoomPartFlagsToIgnore = [](int32_t flags) { bvt_setRoomPartFlagsToIgnore(flags); };
    // Reads the root at each call, so a root set after installation is picked up.
    w.setRoot = [] { return CBoundingVolumeNode::root; };
    w.setBounds = [](CBoundingBox3D& out) {
        // With no set or no usable rooms the output is emptied, so the caller never keeps old
        // bounds.
        if (gPortalSet && gPortalSet->usableRoomCount() > 0)
            out = gPortalSet->bounds;
        else
            out.empty();
    };
    w.intersectAABBCreateTriListList = [](CBoundingVolumeNode* node, const CBoundingBox3D& box,
                                          CBoundingVolumeNode** out) {
        // A null node returns out unchanged. Start and end are then equal, an empty range over
        // which intersectTriListODE does nothing.
        return node ? node->intersectAABBCreateTriListList(box, out) : out;
    };
    w.intersectTriListODE = CBoundingVolumeNode::intersectTriListODE;
    w.resetGeomCache = CBoundingVolumeNode::resetGeomCache;
    w.releaseGeom = CBoundingVolumeNode::releaseGeom;
}

void uninstallBvtQueryServices()
{
    // Resets each entry that installing sets; an entry added there needs its line here too.
    gCollisionTreeWalks.releaseGeom = nullptr;
    gCollisionTreeWalks.resetGeomCache = nullptr;
    gCollisionTreeWalks.intersectTriListODE = nullptr;
    gCollisionTreeWalks.intersectAABBCreateTriListList = nullptr;
    gCollisionTreeWalks.setBounds = nullptr;
    gCollisionTreeWalks.setRoot = nullptr;
    gCollisionTreeWalks.setRoomPartFlagsToIgnore = nullptr;
    gCollisionTreeWalks.collisionMeshRoot = nullptr;
    gCollisionTreeWalks.intersectAABB = nullptr;
    gCollisionTreeWalks.intersectAIBVT = nullptr;
    gCollisionTreeWalks.intersectParticle = nullptr;
    gCollisionTreeWalks.intersectMovingSphere = nullptr;
    gCollisionTreeWalks.intersectSphere = nullptr;
    gCollisionTreeWalks.raytrace = nullptr;
}
