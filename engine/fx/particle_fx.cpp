// The particle effects system's face toward the views.
#include "engine/fx/particle_fx.h"

#include "engine/render/base_view.h"

CParticleFx* gFx = nullptr;

CParticleFx::CParticleFx() : viewPosition(0, 0, 0), viewAngles(kZeroEulerAngles) {}

void CParticleFx::setViewForProcess(const CVector& position, const CEulerAngles& angles)
{
    viewPosition = position;
    viewAngles = angles;
}

void CParticleFx::addToDisplayList(CDisplayList&)
{
    // No effect instances exist yet, so there is nothing to add.
}

void CParticleFx::addDebugToDisplayList(CDisplayList&) {}

void installParticleFx()
{
    if (!gFx)
        gFx = new CParticleFx;
    gBaseViewHooks.fxSetViewForProcess = [](const CVector& position, const CEulerAngles& angles) {
        gFx->setViewForProcess(position, angles);
    };
    gBaseViewHooks.fxAddToDisplayList = [](CDisplayList& list) { gFx->addToDisplayList(list); };
    gBaseViewHooks.fxAddDebugToDisplayList = [](CDisplayList& list) { gFx->addDebugToDisplayList(list); };
}
