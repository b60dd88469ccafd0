// The set geom's access to the level tree through the tree walks.
#include "engine/physics/set_tree.h"

#include "engine/collide/collide_world_hooks.h"
#include "engine/physics/geom.h"

CBoundingVolumeNode* setTreeRoot() { return gCollisionTreeWalks.setRoot ? gCollisionTreeWalks.setRoot() : nullptr; }

void setTreeIgnoreRoomParts(int32_t flags)
{
    if (gCollisionTreeWalks.setRoomPartFlagsToIgnore)
        gCollisionTreeWalks.setRoomPartFlagsToIgnore(flags);
}

// The purpose indexes the table unchecked, so it must be a valid entry.
int32_t setRoomPartFlagsFor(const dxGeom* geom, int purpose)
{
    if (geom->roomPartFlagsOverride >= 0)
        return geom->roomPartFlagsOverride;
    return ignoreRoomPartFlagsForPurposeTable[purpose];
}

CBoundingVolumeNode** setTreeGatherLeaves(const CBoundingBox3D& box, CBoundingVolumeNode** out, int room)
{
    // The walk is not told how much room there is, so this test beforehand is the only bound on
    // its writing. Null therefore means "too little room", while a missing tree or walk returns
    // out unchanged, an empty list.
    if (room < kBvtMaxTriListLeaves)
        return nullptr;
    CBoundingVolumeNode* root = setTreeRoot();
    if (!root || !gCollisionTreeWalks.intersectAABBCreateTriListList)
        return out;
    return gCollisionTreeWalks.intersectAABBCreateTriListList(root, box, out);
}

bool setTreeTriListODE(CCollisionInfo* query, CBoundingVolumeNode** first, CBoundingVolumeNode** last)
{
    // An empty range returns false without calling the walk, just like a walk that is not
    // installed.
    if (!gCollisionTreeWalks.intersectTriListODE || first == last)
        return false;
    return gCollisionTreeWalks.intersectTriListODE(query, first, last);
}
