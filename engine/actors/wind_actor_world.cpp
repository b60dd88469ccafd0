// The global wind's face toward the level set's script globals: the world
// library sits below the actors and steers gWind through gWorldWindHooks.
#include "engine/actors/wind_actor.h"

#include "engine/world/world_wind_hooks.h"

namespace {

// One of the wind's setters on the global wind, while there is one.
template <void (CWindActor::*set)(float)>
void steerGlobalWind(float value)
{
    if (gWind)
        (gWind->*set)(value);
}

}  // namespace

void installWorldWindServices()
{
    gWorldWindHooks.setHeading = steerGlobalWind<&CWindActor::setHeading>;
    gWorldWindHooks.setPitch = steerGlobalWind<&CWindActor::setPitch>;
    gWorldWindHooks.setMagnitudeMax = steerGlobalWind<&CWindActor::setMagnitudeMax>;
    gWorldWindHooks.setMagnitudeMin = steerGlobalWind<&CWindActor::setMagnitudeMin>;
}

void uninstallWorldWindServices()
{
    gWorldWindHooks = SWorldWindHooks{};
}
