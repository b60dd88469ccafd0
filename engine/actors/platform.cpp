// CPlatform: class record, properties, script methods, set-up and the
// commands that start and stop a move (see platform.h; the frame step, the
// body and the collision answers are in platform_motion.cpp).
#include "engine/actors/platform.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/physics/body.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/joint.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"

int32_t CPlatform::fileVersion = 30;
CEntityClassType CPlatform::registryEntry("CPlatform", &CPlatform::CreateFunc, &CPlatform::fileVersion, 30,
                                          &CActor::registryEntry, sizeof(CPlatform), nullptr);

namespace {

// Frames of the conditions (the platform and the answer) and commands.
const int kPlatformConditionFrame = 8;
const int kPlatformCommandFrame = 4;
// Key index rounding of moveToNextKey / moveToPrevKey.
const float kPlatformKeyTolerance = 0.0001f;

// ---- Script proxies. Frames: a one-cell result when there is one, the
// object, then the arguments.

CPlatform* platformObject(void* frame, int offset, const char* method)
{
    return actorScriptObject<CPlatform>(frame, offset, "CPlatform", method);
}

void CPlatform_getParameter_proxy(void* frame)
{
    // With a scalar result the answer sits at offset 0 and the object after it, so arguments start
    // at 8, as in enableParts; without a result the object comes first and arguments start at 4.
    if (CPlatform* p = platformObject(frame, kActorScriptObjectScalarResult, "getParameter"))
        setVeskoFrameFloat(frame, 0, p->param);
}

void CPlatform_setParameter_proxy(void* frame)
{
    // Goes through the method because a new time must also end the resting states and reposition
    // the platform, which writing param alone would not do.
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "setParameter"))
        p->setParameter(veskoFrameFloat(frame, 4));
}

void CPlatform_startMoving_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "startMoving"))
        p->startMoving(veskoFrameFloat(frame, 4), veskoFrameFloat(frame, 8));
}

void CPlatform_moveToStart_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "moveToStart"))
        p->moveToStart();
}

void CPlatform_moveToEnd_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "moveToEnd"))
        p->moveToEnd();
}

void CPlatform_moveToNextKey_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "moveToNextKey"))
        p->moveToNextKey(veskoFrameFloat(frame, 4));
}

void CPlatform_moveToPrevKey_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "moveToPrevKey"))
        p->moveToPrevKey(veskoFrameFloat(frame, 4));
}

void CPlatform_moveToKey_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "moveToKey"))
        p->moveToKey(veskoFrameInt(frame, 4), veskoFrameFloat(frame, 8));
}

void CPlatform_stopMoving_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "stopMoving"))
        p->stopMoving();
}

void CPlatform_getPathTotalTime_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectScalarResult, "getPathTotalTime"))
        setVeskoFrameFloat(frame, 0, p->getPathTotalTime());
}

void CPlatform_getMovementRate_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectScalarResult, "getMovementRate"))
        setVeskoFrameFloat(frame, 0, p->movementRate);
}

void CPlatform_setMovementRate_proxy(void* frame)
{
    // Stored as given, without the cases startMoving makes for zero and negative rates, and
    // without touching goal or state.
    if (CPlatform* p = platformObject(frame, kActorScriptObjectNoResult, "setMovementRate"))
        p->movementRate = veskoFrameFloat(frame, 4);
}

void CPlatform_enableParts_proxy(void* frame)
{
    if (CPlatform* p = platformObject(frame, kActorScriptObjectScalarResult, "enableParts")) {
        const char* pattern = veskoFrameText(frame, 8);
        const int result = p->modelInstance.hasModel()
                               ? p->modelInstance.enablePartsByNamePattern(pattern ? pattern : "",
                                                                           veskoFrameBool(frame, 12))
                               : 0;
        setVeskoFrameInt(frame, 0, result);
    }
}

// The texts and the offsets read in the proxies must agree: in startMoving goalParam is read at 4
// and movementRate at 8, so adding or reordering a parameter here needs the same change in its
// proxy.
const SActorScriptMethod kPlatformMethods[] = {
    {"float getParameter()", CPlatform_getParameter_proxy},
    {"void setParameter(float param)", CPlatform_setParameter_proxy},
    {"void startMoving(float goalParam, float movementRate)", CPlatform_startMoving_proxy},
    {"void moveToStart()", CPlatform_moveToStart_proxy},
    {"void moveToEnd()", CPlatform_moveToEnd_proxy},
    {"void moveToNextKey(float movementRate)", CPlatform_moveToNextKey_proxy},
    {"void moveToPrevKey(float movementRate)", CPlatform_moveToPrevKey_proxy},
    {"void moveToKey(int keyIndex, float movementRate)", CPlatform_moveToKey_proxy},
    {"void stopMoving()", CPlatform_stopMoving_proxy},
    {"float getPathTotalTime()", CPlatform_getPathTotalTime_proxy},
    {"float getMovementRate()", CPlatform_getMovementRate_proxy},
    {"void setMovementRate(float movementRate)", CPlatform_setMovementRate_proxy},
    {"int enableParts(string namePattern, bool flag)", CPlatform_enableParts_proxy},
};

int clampKey(int key, int count)
{
    // The upper limit comes first so that an empty list ends at 0 and not at -1. With 5 keys, 7
    // becomes 4 and -2 becomes 0.
    if (key > count - 1)
        key = count - 1;
    return key < 0 ? 0 : key;
}

}  // namespace

CEntity* CPlatform::CreateFunc()
{
    return new (std::nothrow) CPlatform;
}

void CPlatform::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // A row gives type, label, key, offset and size. The size must be that of the member at the
    // offset. The key hPathActor is also compared in readPropertyText, so the two must be renamed
    // together.
    const SActorProperty kProperties[] = {
        {P::eDataType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CPlatform, modelInstance),
         int(sizeof(CModelInstance))},
        {P::eDataType_Int, "State", "state", ENTITY_MEMBER_OFFSET(CPlatform, state), 4},
        {P::eDataType_Int, "Ground Type", "groundType", ENTITY_MEMBER_OFFSET(CPlatform, groundType), 4},
        {P::eDataType_Float, "Current time", "param", ENTITY_MEMBER_OFFSET(CPlatform, param), 4},
        {P::eDataType_Float, "Forward movement rate", "forwardMovementRate",
         ENTITY_MEMBER_OFFSET(CPlatform, forwardMovementRate), 4},
        {P::eDataType_Float, "Backward movement rate", "backwardMovementRate",
         ENTITY_MEMBER_OFFSET(CPlatform, backwardMovementRate), 4},
        {P::eDataType_HActor, "Path", "hPathActor", ENTITY_MEMBER_OFFSET(CPlatform, hPathActor),
         int(sizeof(CEntityHandle<CActor>))},
        {P::eDataType_CEventCondition, "Move to start condition", "toStartCondition",
         ENTITY_MEMBER_OFFSET(CPlatform, toStartCondition), int(sizeof(CEventCondition))},
        {P::eDataType_CEventCondition, "Move to end condition", "toEndCondition",
         ENTITY_MEMBER_OFFSET(CPlatform, toEndCondition), int(sizeof(CEventCondition))},
        {P::eDataType_CEventCondition, "Stop condition", "stopCondition",
         ENTITY_MEMBER_OFFSET(CPlatform, stopCondition), int(sizeof(CEventCondition))},
        {P::eDataType_CEventCommand, "Arrive at End Event", "arriveAtEndEvent",
         ENTITY_MEMBER_OFFSET(CPlatform, arriveAtEndEvent), int(sizeof(CEventCommand))},
        {P::eDataType_CEventCommand, "Arrive at Start Event", "arriveAtStartEvent",
         ENTITY_MEMBER_OFFSET(CPlatform, arriveAtStartEvent), int(sizeof(CEventCommand))},
        {P::eDataType_String, "Start sound", "startSound", ENTITY_MEMBER_OFFSET(CPlatform, startSound),
         int(sizeof(DynamicString))},
        {P::eDataType_String, "Stop sound", "stopSound", ENTITY_MEMBER_OFFSET(CPlatform, stopSound),
         int(sizeof(DynamicString))},
        {P::eDataType_String, "Active sound", "activeSound", ENTITY_MEMBER_OFFSET(CPlatform, activeSound),
         int(sizeof(DynamicString))},
        {P::eDataType_Int, "One Shot", "oneShot", ENTITY_MEMBER_OFFSET(CPlatform, oneShot), 4},
        {P::eDataType_Int, "Plot as a box in shadow", "plotAsBoxInShadow",
         ENTITY_MEMBER_OFFSET(CPlatform, plotAsBoxInShadow), 4},
        {P::eDataType_Int, "Plot in shadow flag", "plotInShadowFlag",
         ENTITY_MEMBER_OFFSET(CPlatform, plotInShadowFlag), 4},
        {P::eDataType_CEventCommand, "Event to raise when moving", "movingEvent",
         ENTITY_MEMBER_OFFSET(CPlatform, movingEvent), int(sizeof(CEventCommand))},
        {P::eDataType_Bool, "Is always Visible ?", "alwaysVisible", ENTITY_MEMBER_OFFSET(CPlatform, alwaysVisible),
         1},
        {P::eDataType_Bool, "Should we ignore Rotation from interactions?", "ignoreRot",
         ENTITY_MEMBER_OFFSET(CPlatform, ignoreRot), 1},
        {P::eDataType_Float, "Weight (lbs)", "m_fWeightInLBS", ENTITY_MEMBER_OFFSET(CPlatform, m_fWeightInLBS), 4},
        {P::eDataType_Bool, "Push Camera ?", "pushCamera", ENTITY_MEMBER_OFFSET(CPlatform, pushCamera), 1},
        {P::eDataType_Int, "Should loop ?", "loop", ENTITY_MEMBER_OFFSET(CPlatform, loop), 4},
        {P::eDataType_Int, "Damage style", "damageStyle", ENTITY_MEMBER_OFFSET(CPlatform, damageStyle), 4},
        {P::eDataType_Int, "Damage type", "damageType", ENTITY_MEMBER_OFFSET(CPlatform, damageType), 4},
        {P::eDataType_Int, "Geom type", "geomType", ENTITY_MEMBER_OFFSET(CPlatform, geomType), 4},
        {P::eDataType_Int, "Geom material type", "geomMaterial", ENTITY_MEMBER_OFFSET(CPlatform, geomMaterial), 4},
        {P::eDataType_Int, "Model type", "modelType", ENTITY_MEMBER_OFFSET(CPlatform, modelType), 4},
    };
    addActorProperties(t, kProperties);
    exportScriptClass();
}

void CPlatform::exportScriptClass()
{
    VeskoVirtualMachine::exportClass("CPlatform", "CActor", -1);
    // Scripts read this member from its offset, so they see what the last getPath call stored, not
    // a fresh lookup.
    VeskoVirtualMachine::exportMemberVariable("CPlatform", "@CCameraPathActor pathActor",
                                              long(ENTITY_MEMBER_OFFSET(CPlatform, pathActor)));
    exportActorScriptMethods("CPlatform", kPlatformMethods);
}

// A new platform rests at time 0 with no movement rate, and startMoving with a rate of 0 would
// leave it so. The frame sizes must fit the signatures: 4 bytes for the platform, 4 more for a
// condition's answer.
CPlatform::CPlatform()
    : modelInstance("placeholder.smf"), state(ePlatformState_AtStart), groundType(0), param(0), goalParam(0),
      movementRate(0), forwardMovementRate(1.0f), backwardMovementRate(1.0f), pathActor(0),
      toStartCondition("bool <actor>_shouldMoveToStart(@CPlatform platform)", kPlatformConditionFrame),
      toEndCondition("bool <actor>_shouldMoveToEnd(@CPlatform platform)", kPlatformConditionFrame),
      stopCondition("bool <actor>_shouldStop(@CPlatform platform)", kPlatformConditionFrame),
      arriveAtEndEvent("void <actor>_onArriveAtEnd(@CPlatform platform)", kPlatformCommandFrame),
      arriveAtStartEvent("void <actor>_onArriveAtStart(@CPlatform platform)", kPlatformCommandFrame),
      oneShot(0), plotAsBoxInShadow(0), plotInShadowFlag(1),
      movingEvent("void <actor>_onMoving(@CPlatform platform)", kPlatformCommandFrame), goTransparent(0),
      alwaysVisible(false), ignoreRot(false), m_fWeightInLBS(200.0f), pushCamera(true), loop(0), damageStyle(0),
      damageType(100), lastPathPos(pos), damageTimer(0), attackId(0), geomContainer(nullptr), geomType(1),
      geomMaterial(0), bodyOffset(0, 0, 0), body(nullptr), angularMotor(nullptr), linearMotor(nullptr), modelType(0)
{
    processPriority = kProcessPriority;
}

CPlatform::~CPlatform()
{
    destroyODEStuff();
    activeSoundInstance.stop(false, false);
    hPathActor = CEntityHandle<CActor>();
}

void CPlatform::destroyODEStuff()
{
    // Run by both setup and the destructor. Each pointer is cleared once its object is gone, so a
    // second call finds nothing to destroy twice.
    delete geomContainer;
    geomContainer = nullptr;
    // The motors first: they hold the body.
    if (linearMotor)
        JointDestroy(linearMotor);
    linearMotor = nullptr;
    if (angularMotor)
        JointDestroy(angularMotor);
    angularMotor = nullptr;
    if (body)
        BodyDestroy(body);
    body = nullptr;
}

CCameraPathActor* CPlatform::getPath()
{
    // An empty handle or an actor of another class gives null; the cast goes by the name hash of
    // the path's class.
    CActor* actor = hPathActor.ptr();
    CCameraPathActor* path =
        actor ? static_cast<CCameraPathActor*>(
                    CEntity::cast(asActorBase(actor), CCameraPathActor::registryEntry.nameHash))
              : nullptr;
    // Written also when no path is found, so the word that scripts read does not keep an old path.
    pathActor = ptrToWord(path);
    return path;
}

bool CPlatform::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (!CActorBase::readPropertyText(tag, in, error))
        return false;
    // The base has just read the new handle, while pathActor still holds the word of the former
    // one; the lookup is made for its side effect.
    if (tag && !__zel_stricmp(tag, "hPathActor"))
        getPath();
    return true;
}

bool CPlatform::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    if (modelType != ePlatformModel_None && !modelInstance.cache(error, warnings, true))
        return false;

    // Both flags are cleared first because set-up can run again after the model type has changed;
    // a flag left from before would otherwise survive.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    if (modelType == ePlatformModel_CollisionOnly) {
        actorFlags |= kActorFlagCollidable;
    } else if (modelType == ePlatformModel_None) {
        // Zero here also keeps the test further down from making a platform without a model
        // collidable, whatever geom type its properties gave.
        geomType = 0;
        damageStyle = 0;
    } else {
        actorFlags |= kActorFlagRenderable | kActorFlagCollidable;
    }
    if (geomType != 0)
        actorFlags |= kActorFlagCollidable;

    // Without a model the bounds are a cube of 0.5 units, centred on the origin in x and z and
    // reaching from 0 to 0.5 in y.
    if (modelType == ePlatformModel_None)
        setBoundingBox(CBoundingBox3D(CVector(-0.25f, 0, -0.25f), CVector(0.25f, 0.5f, 0.25f)));
    else
        setBoundingBox(modelInstance.getBoundingBox());

    // A repeated set-up would otherwise lose the former body, motors and geoms without freeing
    // them.
    destroyODEStuff();
    if (!createODEStuff(error))
        return false;
    getPath();
    // Comes after createODEStuff and getPath, so that body and path are in place when the platform
    // is positioned.
    positionPlatform(false);
    if (body)
        BodyDisable(body);

    CEventBase* events[] = {&toStartCondition, &toEndCondition, &stopCondition,
                            &arriveAtEndEvent, &arriveAtStartEvent, &movingEvent};
    for (CEventBase* e : events)
        if (!e->setup(error))
            return false;

    setProcessRadius(kProcessRadius);
    // The handles are let go before the names are looked up, so a repeated set-up does not stay
    // with the sounds of former names.
    activeSoundHandle.release();
    stopSoundHandle.release();
    startSoundHandle.release();
    activeSoundHandle.find(activeSound);
    stopSoundHandle.find(stopSound);
    startSoundHandle.find(startSound);
    return true;
}

// ---- Commands ----------------------------------------------------------------------------

float CPlatform::getPathTotalTime()
{
    CCameraPathActor* path = getPath();
    return path ? path->getTotalTime() : 0.0f;
}

void CPlatform::playStartSound()
{
    if (!startSound.isEmpty())
        startSoundHandle.start(&pos, this);
}

void CPlatform::playStopSound()
{
    if (!stopSound.isEmpty())
        stopSoundHandle.start(&pos, this);
}

void CPlatform::startMoving(float goal, float rate)
{
    // The goal is held between 0 and the path's total time: with a total of 10, a goal of 15
    // becomes 10. Without a path the total is 0, and so is the goal. NaN fails both comparisons,
    // which is why it has its own test after them.
    const float total = getPathTotalTime();
    if (goal < 0)
        goal = 0;
    else if (goal > total)
        goal = total;
    // A goal that is not a number goes nowhere: it stays at the current time.
    if (!(goal == goal))
        goal = param;
    goalParam = goal;
    // The direction comes from comparing goal and present time: from 4 to 10 is towards the end.
    // When they are equal neither branch is taken and the state stays as it was.
    if (goal > param)
        state = ePlatformState_MovingToEnd;
    else if (goal < param)
        state = ePlatformState_MovingToStart;
    // A positive rate is used as it is, zero keeps the rate already set, and a negative one asks
    // for the configured rate of the direction. That last case reads the state chosen just above,
    // so the order matters.
    if (rate > 0)
        movementRate = rate;
    else if (rate < 0) {
        if (state == ePlatformState_MovingToEnd)
            movementRate = forwardMovementRate;
        else if (state == ePlatformState_MovingToStart)
            movementRate = backwardMovementRate;
    }
    playStartSound();
    if (body)
        BodyUnlock(body);
}

void CPlatform::stopMoving()
{
    // Keeps a repeated stop from playing the stop sound again. A platform resting at either end is
    // not caught here: it becomes stopped too, with the sound.
    if (state == ePlatformState_Stopped)
        return;
    // goalParam and movementRate keep their values, so a later startMoving with a rate of 0 goes
    // on at the old speed.
    state = ePlatformState_Stopped;
    playStopSound();
}

void CPlatform::setParameter(float value)
{
    param = value;
    // Once the time is set by hand, the platform can no longer be taken to rest at an end. A
    // moving one keeps its state, goal and rate.
    if (state == ePlatformState_AtStart || state == ePlatformState_AtEnd)
        state = ePlatformState_Stopped;
    positionPlatform(false);
}

void CPlatform::moveToStart()
{
    startMoving(0, backwardMovementRate);
}

void CPlatform::moveToEnd()
{
    startMoving(getPathTotalTime(), forwardMovementRate);
}

float CPlatform::keyPositionOfParam()
{
    CCameraPathActor* path = getPath();
    // The result may lie between two keys; moveToNextKey and moveToPrevKey round it down to find
    // the key they count from.
    return path ? path->getKeyForTime(param) : 0.0f;
}

float CPlatform::keyStartTime(int key)
{
    CCameraPathActor* path = getPath();
    // The -1 stands for no key, and callers start a move only for times of 0 or more. An empty
    // path must be caught here, since clampKey would still give index 0.
    if (!path || path->getKeyCount() < 1)
        return -1.0f;
    // Numbers outside the list give the first or last key's time, so callers may ask for one
    // before the first or past the last.
    return path->getKey(clampKey(key, path->getKeyCount()))->startTime;
}

void CPlatform::moveToNextKey(float rate)
{
    if (!getPath())
        return;
    // The tolerance makes a time just short of a key count as on it: 2.99995 becomes 3.00005,
    // rounds down to 3, and key 4 is next. Without it the target would be key 3, where the
    // platform practically stands.
    int key = int(std::floor(keyPositionOfParam() + kPlatformKeyTolerance)) + 1;
    if (key < 1)
        key = 1;
    const float time = keyStartTime(key);
    if (time >= 0)
        startMoving(time, rate);
}

void CPlatform::moveToPrevKey(float rate)
{
    if (!getPath())
        return;
    // The same rounding: at 2.99995 the base is key 3 and the target key 2; without the tolerance
    // it would be key 1. At key 0 the result is -1, which keyStartTime takes as key 0.
    const int key = int(std::floor(keyPositionOfParam() + kPlatformKeyTolerance)) - 1;
    const float time = keyStartTime(key);
    if (time >= 0)
        startMoving(time, rate);
}

void CPlatform::moveToKey(int keyIndex, float rate)
{
    // No test for a path is needed here, since keyStartTime answers -1 without one. The key is
    // clamped, so 99 on a path of 5 keys goes to key 4.
    const float time = keyStartTime(keyIndex);
    if (time >= 0)
        startMoving(time, rate);
}
