// CCameraPathActor: a path that cameras and bone-simulated actors can
// follow. Levels place it by class name; cinematics and actors that are
// handed one check its class before they use it. The path's keys and its
// following come with the rest of the placeable actor library.
#pragma once

#include "engine/entity/actor.h"

class CEntityClassTypeRegistry;

class CCameraPathActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Neither drawn nor processed.
    bool setup(String& error, CStrList& warnings) override;
};
