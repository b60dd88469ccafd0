// CWayPoint: a named place with an orientation that level scripts hand to
// other code (the dance camera takes its positions from waypoints). Not
// drawn, does not collide, not processed. Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"

class CEntityClassTypeRegistry;

class CWayPoint : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    ~CWayPoint() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Takes the actor off the render, collision and process lists; a unit
    // box standing on the actor's position.
    bool setup(String& error, CStrList& warnings) override;

    // Read from the level and kept; nothing reads it.
    CEntityHandle<CActor> hAutojumpToWaypoint;
};
