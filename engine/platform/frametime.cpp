/*
 * Defines both frame-time variables, constant-initialised before any constructor runs.
 */
#include "engine/platform/frametime.h"

int deltaT = kInitialDeltaT;
float videoDeltaT = 1.0f / 30.0f;
