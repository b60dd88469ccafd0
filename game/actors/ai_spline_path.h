// CAiSplinePath: the game's placeable spline path for the AI, a CSplinePath
// with the plain key record whose keys are timed by their length: after
// every build (set-up, a warped key) each key lasts as many seconds as its
// segment is long (the last key 0), so that its whole timing is by
// distance. Scripts use it through the spline path's methods and ask
// "bool isOccupied()", which is always false. Main thread only.
#pragma once

#include "engine/actors/spline_path.h"

class CEntityClassTypeRegistry;

class CAiSplinePath : public CSplinePath {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // The spline path's set-up (which builds the path by distance); not
    // drawn, collided with or processed.
    bool setup(String& error, CStrList& warnings) override;
    // The spline path's build with the durations from the segment lengths.
    void setupPath() override;

    bool isOccupied() const { return false; }
};
