// CWaterActor: the water patch that levels place. It is CWaterActorBase
// (simulation, buoyancy, queries and drawing, engine/actors) made
// creatable, and adds no field, property, script method or behaviour.
#pragma once

#include "engine/actors/water_actor_base.h"

class CEntityClassTypeRegistry;

class CWaterActor : public CWaterActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CWaterActor() {}
    ~CWaterActor() override {}

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
};
