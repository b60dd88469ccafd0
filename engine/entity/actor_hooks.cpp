// The seam tables of actor_hooks.h, empty until their owners fill them.
#include "engine/entity/actor_hooks.h"

SActorPhysicsHooks gActorPhysicsHooks = {};
SActorWorldHooks gActorWorldHooks = {};
SActorModelHooks gActorModelHooks = {};
SActorDebugDrawHooks gActorDebugDrawHooks = {};
SActorEffectHooks gActorEffectHooks = {};
SCameraPathHooks gCameraPathHooks = {};
SActorSpawnHooks gActorSpawnHooks = {};
