// characterRayHits (see character_rays.h).
#include "game/actors/character_rays.h"

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/world/portal_set.h"

// Casts one ray through the loaded portal set, leaving out up to two actors, and works out the
// nearest hit point. The query must be set up completely before collisionDetection runs it and
// fills in earliestT.
bool characterRayHits(const CVector& start, const CVector& end, int purpose, CActor* ignoreA, CActor* ignoreB,
                      CVector* hit)
{
    if (!gPortalSet || gPortalSet->usableRoomCount() == 0)
        return false;
    // The query lives on the scratch stack while it runs.
    CCollisionInfo* scratch = static_cast<CCollisionInfo*>(pushScratchMemory(int(sizeof(CCollisionInfo))));
    scratch->constructor();
    CScratchLocalCleanupHelper<CCollisionInfo> guard(scratch, __FILE__, __LINE__);
    CCollisionInfo& query = *scratch;
    query.setupRay(start, end);
    query.purpose = purpose;
    if (ignoreA)
        query.ignoreActor(ignoreA);
    if (ignoreB && ignoreB != ignoreA)
        query.ignoreActor(ignoreB);
    if (!gPortalSet->collisionDetection(query))
        return false;
    // earliestT is a fraction of the ray: 0.25 on a ray from x 0 to x 8 gives x 2.
    if (hit)
        *hit = start + (end - start) * query.earliestT;
    return true;
}
