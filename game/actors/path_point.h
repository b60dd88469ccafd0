// CPathPoint: a marker box that level designers place, carrying a side
// flag, type bits and a flee-cell rule for the AI. Nothing reads them yet:
// the class only keeps its data. Not drawn, does not collide, not
// processed, and nothing may rest on it. Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "engine/math/vector.h"

class CEntityClassTypeRegistry;

class CPathPoint : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CPathPoint();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Off the render, collision and process lists, nothing rests on it; the
    // local box is size wide and deep, standing size.y high on the position.
    bool setup(String& error, CStrList& warnings) override;

    bool leftSide;
    uint32_t typeFlags;
    int32_t fleeCellRule;
    CVector size;
};
