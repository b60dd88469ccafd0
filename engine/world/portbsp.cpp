// The room BSP: loading, room queries, actor filing and vicinity searches.
#include "engine/world/portbsp.h"

#include "engine/entity/actorbase_hooks.h"
#include "engine/world/portal_set.h"

SBspNode* bspNodeList = nullptr;
int bspNodeCount = 0;
int bspRoot = -1;
int actorsInNodesCount = 0;
uint8_t visitedRoomList[kBspMaxRooms] = {};

bool CPortalSet::loadBspBinary(CInStream&, String&)
{
    return true;
}

void CPortalSet::resetBsp() {}

void CPortalSet::putActorIntoBsp(CActor*) {}

void CPortalSet::removeActorFromBsp(CActor*) {}

int CPortalSet::findActorsInVicinity(const CVector&, float, CActor**, int, const char*, unsigned int) const
{
    return 0;
}

int CPortalSet::findActorsInVicinity(const CVector&, float, CActor**, int, unsigned int, bool (*)(CActor*)) const
{
    return 0;
}

void CPortalSet::notifyActorsGeometryChanged(const CVector&, float) const {}

int classifyActorOnPlane(const CActor*, const SBspNode*)
{
    return 0;
}

void findActorRoomsRecursive(CActor*, int) {}

void installWorldBspServices() {}
