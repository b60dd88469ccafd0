// The level set's life: unloading, finishing a load, scene start, part
// switches, caching and its queries.
#include "engine/world/portal_set.h"

void CPortalSet::unload() {}
void CPortalSet::allocRoomMemory(int) {}
void CPortalSet::freeRoomMemory() {}
void CPortalSet::finishedLoading(bool) {}
void CPortalSet::computeSceneGraph() {}
void CPortalSet::findBackdropParts() {}
void CPortalSet::resetState() {}
bool CPortalSet::setupEvents(CStrList&) { return true; }
bool CPortalSet::initScene(String&) { return true; }
bool CPortalSet::cache(CStrList&, CStrList&) { return true; }
void CPortalSet::queueEnableRoomPart(int, uint32_t, int) {}
void CPortalSet::processQueuedEnableRoomParts() {}
bool CPortalSet::areRoomsAdjacent(int, int) const { return false; }
bool CPortalSet::canPossiblySeeRoomFromOtherRoom(int, int) const { return false; }
int CPortalSet::findRoomByName(const char*) const { return -1; }
void CPortalSet::getMemoryUsageReport(COutStream&, bool) const {}
