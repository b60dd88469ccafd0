// CParticleFx (gFx): the particle effects system.
//
// So far it holds the camera of the scene being drawn (effects face and
// sort against it) and the hooks through which a view lets the effects add
// their render nodes and debug drawing; effect instances come later and
// add nothing yet. installParticleFx makes gFx and fills the views' effect
// hooks; the program's start-up calls it. Main thread only.
#pragma once

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CDisplayList;

class CParticleFx
{
public:
    CParticleFx();

    // The camera of the scene being drawn: its position and its pitch,
    // heading and bank.
    void setViewForProcess(const CVector& position, const CEulerAngles& angles);
    const CVector& getViewPosition() const { return viewPosition; }
    const CEulerAngles& getViewAngles() const { return viewAngles; }

    // The effects' render nodes, and their debug drawing.
    void addToDisplayList(CDisplayList& list);
    void addDebugToDisplayList(CDisplayList& list);

private:
    CVector viewPosition;
    CEulerAngles viewAngles;
};

extern CParticleFx* gFx;

// Makes gFx (once) and fills the views' effect hooks.
void installParticleFx();
