// Island stepping and auto-disable.
//
// One step of a world: wake sleeping bodies jointed to awake ones, sort the
// awake bodies into islands (connected through joints and contacts), solve
// all islands together in one solver instance, then mark the moved geoms,
// turn each body's contact list into its previous contact list and put
// quiet islands to sleep as a whole. Between steps the active list holds the
// awake bodies in island order with their island ids. Locked bodies never
// join an island. Main thread only.
#pragma once

#include "engine/physics/body.h"

// Squared linear and angular speeds below which an island counts as quiet.
const float kAutoDisableLinearSpeedSq = 1.0f;
const float kAutoDisableAngularSpeedSq = 1.0f;

// Steps w by dt; the solver picks its own iteration count, so maxIterations
// is not used.
void WorldStepFast1(dxWorld* w, float dt, int maxIterations);
void processBodiesAndJoints(dxWorld* w, float dt);
void postSolverStep(dxWorld* w, float dt);
