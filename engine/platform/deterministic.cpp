// The mode flag lives with the OS stand-in so that every sdk/ library can
// read it too.
#include "engine/platform/deterministic.h"

#include "sdk/os/control.h"

void setDeterministicMode(bool on)
{
    OSControlSetDeterministic(on ? TRUE : FALSE);
}

bool isDeterministicMode()
{
    return OSControlIsDeterministic() != FALSE;
}
