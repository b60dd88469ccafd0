// registerActorClasses (see actor_classes.h).
#include "game/actors/actor_classes.h"

#include "engine/actors/animated_model.h"
#include "engine/actors/barrier.h"
#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/actors/conbelt.h"
#include "engine/actors/curtain.h"
#include "engine/actors/emitter.h"
#include "engine/actors/glass.h"
#include "engine/actors/platform.h"
#include "engine/actors/joint_actors.h"
#include "engine/actors/physics_box_test.h"
#include "engine/actors/prop.h"
#include "engine/actors/sign.h"
#include "engine/actors/snd_environment.h"
#include "engine/actors/spinner.h"
#include "engine/actors/vol_fog.h"
#include "engine/actors/water_actor_base.h"
#include "engine/actors/vol_lite.h"
#include "engine/actors/trigger.h"
#include "engine/actors/vehicle.h"
#include "engine/actors/waypoint.h"
#include "engine/actors/wind_actor.h"
#include "engine/anim/character_base.h"
#include "game/actors/ai_node.h"
#include "game/actors/ai_spline_path.h"
#include "game/actors/boat.h"
#include "game/actors/car.h"
#include "game/actors/character.h"
#include "game/actors/crowd_walker.h"
#include "game/actors/stunt_walker.h"
#include "game/actors/cinematic_skeleton_model.h"
#include "game/actors/flying_camera_hero.h"
#include "game/actors/path_point.h"
#include "game/actors/phys_ball_actor.h"
#include "game/actors/sound_emitter.h"
#include "game/actors/water_actor.h"
#include "game/actors/gravity_shift.h"
#include "game/actors/tornado.h"

// The order of the calls matters: a class copies its parent's property list at the moment it
// registers, so a property the parent gains later would not reach it. Put a new class anywhere
// after its parent, and register the framework's base classes before calling this.
void registerActorClasses(CEntityClassTypeRegistry* registry)
{
    CBoneSimActorBase::initClass(registry);
    CBoneSimActor::initClass(registry);
    CCharacterBase::initClass(registry);
    CCharacter::initClass(registry);
    // Keep this ahead of the camera path and the AI path below, and in the same way each class
    // with Base in its name ahead of its namesake.
    CSplinePath::initClass(registry);
    CCameraPathActor::initClass(registry);
    CAiSplinePath::initClass(registry);
    CWayPoint::initClass(registry);
    CPathPoint::initClass(registry);
    CWindActor::initClass(registry);
    CProp::initClass(registry);
    CVolFog::initClass(registry);
    // This call takes no registry, so it is given no access to the class list being filled here;
    // the same holds for AnimatedModelGlobals below. This one follows its actor class, while the
    // animated model's comes before.
    VolFogGlobals::initClass();
    CVolLite::initClass(registry);
    CSign::initClass(registry);
    // The animated model's play patterns, then the model, the effect and
    // the sound emitters.
    AnimatedModelGlobals::initClass();
    CAnimatedModel::initClass(registry);
    CEmitter::initClass(registry);
    CSoundEmitter::initClass(registry);
    CSndEnvironment::initClass(registry);
    CTrigger::initClass(registry);
    CPlatform::initClass(registry);
    CSpinner::initClass(registry);
    CConbelt::initClass(registry);
    CBarrier::initClass(registry);
    CGlass::initClass(registry);
    CCurtain::initClass(registry);
    CBoxTest::initClass(registry);
    CHingeActor::initClass(registry);
    CUniversalJointActor::initClass(registry);
    CFixedJointActor::initClass(registry);
    CCinematicSkeletonModel::initClass(registry);
    // The general water class goes in before the game's own, so that a property list taken over
    // from it is complete.
    CWaterActorBase::initClass(registry);
    CWaterActor::initClass(registry);
    // The general vehicle comes first, then the car and the boat; a new kind of vehicle belongs
    // after this line too.
    CVehicle::initClass(registry);
    CCar::initClass(registry);
    CBoat::initClass(registry);
    CPhysBallActor::initClass(registry);
    CGravityShift::initClass(registry);
    CTornado::initClass(registry);
    CAINode::initClass(registry);
    // The character a level places with its AI, walking AI nodes.
    CCrowdWalker::initClass(registry);
    CFlyingCameraHero::initClass(registry);
    // The character that goes limp, gets up and walks on, in its cloth.
    CStuntWalker::initClass(registry);
}
