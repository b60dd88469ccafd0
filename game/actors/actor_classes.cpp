// registerActorClasses (see actor_classes.h).
#include "game/actors/actor_classes.h"

#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/actors/prop.h"
#include "engine/actors/trigger.h"
#include "engine/actors/waypoint.h"
#include "engine/actors/wind_actor.h"
#include "engine/anim/character_base.h"
#include "game/actors/ai_spline_path.h"
#include "game/actors/character.h"
#include "game/actors/path_point.h"

void registerActorClasses(CEntityClassTypeRegistry* registry)
{
    CBoneSimActorBase::initClass(registry);
    CBoneSimActor::initClass(registry);
    CCharacterBase::initClass(registry);
    CCharacter::initClass(registry);
    CSplinePath::initClass(registry);
    CCameraPathActor::initClass(registry);
    CAiSplinePath::initClass(registry);
    CWayPoint::initClass(registry);
    CPathPoint::initClass(registry);
    CWindActor::initClass(registry);
    CProp::initClass(registry);
    CTrigger::initClass(registry);
}
