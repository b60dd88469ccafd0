// CWindActor (see wind_actor.h).
#include "engine/actors/wind_actor.h"

#include <cmath>
#include <new>

#include "engine/game/gameloop_systems.h"

CWindActor* gWind = nullptr;

void CWindActor::process(float dt)
{
    gustTime = std::fmod(gustTime + dt, kGustPeriod);
    if (gustTime < 0)
        gustTime += kGustPeriod;
}

bool CWindActor::getWindVel(const CVector&, CVector* velocity) const
{
    // A smooth swing from the least magnitude to the greatest and back.
    const float phase = 0.5f - 0.5f * std::cos(gustTime / kGustPeriod * 6.2831853f);
    const float magnitude = magnitudeMin + (magnitudeMax - magnitudeMin) * phase;
    const float flat = std::cos(pitch);
    *velocity = CVector(std::sin(heading) * flat, std::sin(pitch), std::cos(heading) * flat) * magnitude;
    return true;
}

void installWindServices()
{
    if (!gWind)
        gWind = new (std::nothrow) CWindActor;
    gGameLoopSystems.getGlobalWind = []() -> CActor* { return gWind; };
    gGameLoopSystems.getWindVel = [](CActor* actor, const CVector& point, CVector* velocity) {
        // Only the global wind blows until placeable wind actors exist.
        return actor && actor == gWind && gWind->getWindVel(point, velocity);
    };
}
