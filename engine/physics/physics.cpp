// The physics manager's instance and its per-pass geom lists.
#include "engine/physics/physics.h"

// Static storage: every field starts zero (no worlds, empty lists).
static CPhysics ourPhysics;
CPhysics* gPhysics = &ourPhysics;
dxGeom* odeSetID = nullptr;

void CPhysics::clearContactLists()
{
    wakeList.count = 0;
    jointedList.count = 0;
}
