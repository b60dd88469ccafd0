// CCharacter: the frame steps, heading changes, the navigation animation of
// a control direction, who controls the character, timers, spawning and
// following a camera path (see character.h).
#include <cmath>
#include <initializer_list>

#include "engine/actors/camera_path_actor.h"
#include "engine/anim/character_info.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/physics.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"
#include "game/actors/character_view_hooks.h"

namespace {

// Cooldown after a soft-body impact was taken in.
const float kSoftBodyImpactCooldown = 0.25f;
// A control this sideways after normalising turns rather than moves.
const float kTurnOnlySideways = 0.98f;
// Least sideways part of a control that turns.
const float kTurnSideways = 0.1f;
// The heading motor's force limit.
const float kHeadingMotorForce = 10000.0f;

// Counts a timer down to 0.
void countDown(float& timer, float dt)
{
    timer -= dt;
    if (timer < 0.0f)
        timer = 0.0f;
}

}  // namespace

void CCharacter::processAutonomy(float dt)
{
    // The pose the last frame ended with: the cloth step measures this
    // frame's movement from it (the game loop runs no interpolation step).
    lastPos = pos;
    lastOrient = orient;
    if (modelInstance)
        modelInstance->resetMovement();
    animDisplacement = CVector(0.0f, 0.0f, 0.0f);
    // What the AI asked for last frame is not asked for again.
    movementRequest = CVector(0.0f, 0.0f, 0.0f);
    controlFlags = 0;

    shouldIDieNow();
    refreshIgnoredCharacters();

    if (softBodyImpactPending) {
        softBodyImpactPending = false;
        softBodyImpactCooldown = kSoftBodyImpactCooldown;
    }
    if (softBodyStartRequest && softBodySim) {
        // An impulse starts it first; the point and direction then start
        // it again (carrying on where it runs).
        softBodyStartRequest = false;
        if (softBodyImpulse != CVector(0.0f, 0.0f, 0.0f))
            startSoftBodySim(&softBodyImpulse, nullptr, -1);
        startSoftBodySim(&softBodyPoint, &softBodyDirection, -1);
    }

    if (shouldUpdateSimFromLastFrame()) {
        const CVector before = pos;
        const CEulerAngles beforeOrient = orient;
        simUpdate();
        lastPos = before;
        lastOrient = beforeOrient;
    }
    if (!isSoftBodyActive())
        advanceAnimation(dt * getSpeedForAdvanceAnimation());
    updateTimers(dt);
    processAI(dt);
}

void CCharacter::processAI(float dt)
{
    // The AI steers only when nothing else controls the character (and
    // never while it lies in its soft body): its timers run, it gets the
    // frame's turn budget, then it chooses, navigates and moves. The move
    // step that follows carries out what it asked for.
    if (!aiController || isSoftBodyActive() || !isEnabled())
        return;
    if (processControlOverride(dt) != eCharacterControl_AI)
        return;
    aiController->updateTimers(dt);
    turnBudget = kAiTurnRate * dt;
    aiController->process(dt);
}

void CCharacter::process(float dt)
{
    // While the soft body runs it moves the character instead.
    if (isSoftBodyActive())
        processSoftBodySim(dt);
    else if (!syncMaster && !attachParent)
        handleCollisionDetection(dt, !shouldAddGravity());
    applyDeltaHeading();
    if (!isSoftBodyActive() && isEnabled() && modelInstance)
        modelInstance->poseToAnimation();
    touchingWorld = touchingOther = false;
    if (contactTimerRunning)
        contactTimer += dt;
}

void CCharacter::processInterpolation(float dt)
{
    lastPos = pos;
    lastOrient = orient;
    CCharacterBase::processInterpolation(dt);
}

void CCharacter::updateBoundingBoxFromPose()
{
    if (modelInstance && modelInstance->getModelPtr()) {
        setBoundingBox(modelInstance->getGoodBoundingBox());
        return;
    }
    const float r = capsuleRadius;
    const float h = capsuleHeight > 0.0f ? capsuleHeight : kCharacterDefaultBoxHeight;
    setBoundingBox(CBoundingBox3D(CVector(-r, 0.0f, -r), CVector(r, h, r)));
}

void CCharacter::processPresentationPostPose(float dt)
{
    updateBoundingBoxFromPose();
    countDown(talkTime, dt);
}

void CCharacter::processViewDependent(float dt)
{
    CVector position;
    CEulerAngles angles;
    if (!characterViewCamera(gameView, &position, &angles))
        return;
    const float p = angles.pitch, h = angles.heading;
    viewPosition = position;
    viewDirection = CVector(std::sin(h) * std::cos(p), -std::sin(p), std::cos(h) * std::cos(p));
}

void CCharacter::applyDeltaHeading()
{
    if (pendingDeltaHeading != 0.0f) {
        deltaHeading += pendingDeltaHeading;
        pendingDeltaHeading = 0.0f;
    }
    if (physicsMode == 1 || !body) {
        if (deltaHeading != 0.0f) {
            CEulerAngles angles = orient;
            angles.heading += deltaHeading;
            deltaHeading = 0.0f;
            setPosEulerAngles(nullptr, &angles);
        }
        return;
    }
    if (!angularMotor)
        return;
    const float inf = INFINITY;
    const float scalar = gPhysics ? gPhysics->getImpulseScalar2() : 0.0f;
    const float velocity = JointGetAMotorParam(angularMotor, eJointParam_Velocity) + scalar * deltaHeading;
    JointSetAMotorParam(angularMotor, eJointParam_Velocity, velocity);
    JointSetAMotorParam(angularMotor, eJointParam_Group1 | eJointParam_Velocity, 0.0f);
    JointSetAMotorParam(angularMotor, eJointParam_Group2 | eJointParam_Velocity, 0.0f);
    JointSetAMotorParam(angularMotor, eJointParam_MaxForce, kHeadingMotorForce);
    JointSetAMotorParam(angularMotor, eJointParam_Group1 | eJointParam_MaxForce, 0.0f);
    JointSetAMotorParam(angularMotor, eJointParam_Group2 | eJointParam_MaxForce, 0.0f);
    JointSetAMotorParam(angularMotor, eJointParam_CFM, 0.0f);
    JointSetAMotorParam(angularMotor, eJointParam_LoStop, -inf);
    JointSetAMotorParam(angularMotor, eJointParam_HiStop, inf);
    for (int axis : {eJointParam_Group1, eJointParam_Group2}) {
        JointSetAMotorParam(angularMotor, axis | eJointParam_LoStop, 0.0f);
        JointSetAMotorParam(angularMotor, axis | eJointParam_HiStop, 0.0f);
    }
    deltaHeading = 0.0f;
}

bool CCharacter::rotateToFace(const CVector& point, float tolerance)
{
    if (!(turnBudget > 0.0f))
        return false;
    const CVector local = rotation.xformI2B(point - pos);
    const float yaw = delta2Orient(local).heading;
    if (std::isnan(yaw)) {
        // A point that is not a number has no direction: no turn, or the
        // heading would stop being a number too.
        turnBudget = 0.0f;
        return false;
    }
    deltaHeading = clampAngularDisplacement(yaw, turnBudget);
    turnBudget = 0.0f;
    return std::fabs(yaw) <= tolerance;
}

int CCharacter::animationForControls(ENavigationAnimationSet set, CVector control) const
{
    const float x = control.x, z = control.z;
    // A NaN control has no direction (and must not reach the eight-way
    // table through an undefined float-to-int conversion).
    if ((x == 0.0f && z == 0.0f) || std::isnan(x) || std::isnan(z))
        return eNavAnim_None;
    const float length = std::sqrt(x * x + z * z);
    const bool turnOnly = !shouldStrafe() && std::fabs(x / length) >= kTurnOnlySideways;
    if (turnOnly) {
        if (std::fabs(x) >= kTurnSideways)
            return x < 0.0f ? eNavAnim_TurnLeft : eNavAnim_TurnRight;
        return eNavAnim_None;
    }
    switch (set) {
    case eNavAnimSet_Forward:
        return eNavAnim_Forward;
    case eNavAnimSet_ForwardBack:
        return z < 0.0f ? eNavAnim_Back : eNavAnim_Forward;
    case eNavAnimSet_FourWay:
        if (std::fabs(x) >= std::fabs(z) && x > 0.0f)
            return eNavAnim_Right;
        if (std::fabs(x) >= std::fabs(z) && x < 0.0f)
            return eNavAnim_Left;
        return z < 0.0f ? eNavAnim_Back : eNavAnim_Forward;
    case eNavAnimSet_EightWay: {
        static const int kEightWay[8] = {eNavAnim_Right,    eNavAnim_ForwardRight, eNavAnim_Forward,
                                         eNavAnim_ForwardLeft, eNavAnim_Left,     eNavAnim_BackLeft,
                                         eNavAnim_Back,     eNavAnim_BackRight};
        int k = static_cast<int>(std::floor(8.5f + std::atan2(z, x) * 4.0f / kPi)) % 8;
        if (k < 0)
            k += 8;
        return kEightWay[k];
    }
    }
    return eNavAnim_None;
}

ECharacterControl CCharacter::processControlOverride(float dt)
{
    if (actorFlags & kActorFlagCinematControl)
        return eCharacterControl_Cinematic;
    if (scriptAnimation != -1) {
        const int playing = modelInstance && modelInstance->getChannelCount() > 0
                                ? modelInstance->channels[0].animation
                                : -1;
        if (scriptAnimation != playing)
            scriptAnimation = scriptAnimationControl ? playing : -1;
        if (scriptAnimation != -1) {
            if (modelInstance) {
                const CQuat& q = modelInstance->getRotation();
                // The heading of the root motion's turn about the vertical.
                const float vectorLength = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
                if (vectorLength > 0.0f)
                    deltaHeading += (q.y / vectorLength) * wrapPi(2.0f * std::atan2(vectorLength, q.w));
            }
            return eCharacterControl_ScriptAnimation;
        }
    }
    if (commands[0].active) {
        if (!processCurrentAction(dt) && walkMode == eWalkMode_SplineWalk)
            controlFlags |= kCharacterControlDriven;
        return eCharacterControl_Action;
    }
    if (followsSpline())
        return eCharacterControl_Spline;
    if (syncMaster)
        return eCharacterControl_SyncSlave;
    if (localPlayerIndex >= 0 && !(aiController && aiController->isInGoal(eGoalType_GoToPoint)))
        return eCharacterControl_Player;
    return eCharacterControl_AI;
}

void CCharacter::updateTimers(float dt)
{
    if (damageMemoryTimer > 0.0f) {
        countDown(damageMemoryTimer, dt);
        if (damageMemoryTimer == 0.0f)
            damageTaken = 0.0f;
    }
    for (float& t : timers)
        countDown(t, dt);
    countDown(softBodyBlendTime, dt);
    countDown(softBodyStillTimer, dt);
    for (SCharacterVoiceSituation& v : voiceSituations)
        countDown(v.timer, dt);
    countDown(softBodyImpactCooldown, dt);
    if (actionTimer > -1.0f) {
        actionTimer -= dt;
        if (actionTimer < -1.0f)
            actionTimer = -1.0f;
    }
}

bool CCharacter::canSpawn()
{
    return spawnType != 0 && !isHero(this);
}

void CCharacter::spawn(const CVector& position, const CEulerAngles& angles)
{
    // The caller places the character; spawning starts a new life.
    // init forgets the followed path, so the path lets the character go
    // first rather than go on carrying one that no longer follows it.
    leaveFollowedSpline();
    if (attachParent)
        asActorBase(attachParent)->attachActor(this);
    // A new life starts outside any sync: init forgets the links, so the
    // partner is released first and keeps no pointer to this character.
    if (syncMaster)
        stopSyncingAnimation(syncMaster->syncSlave == this ? syncMaster : nullptr, this);
    if (syncSlave && syncSlave->syncMaster == this)
        stopSyncingAnimation(this, syncSlave);
    init();
    // init starts the motor mode; a character its parent carries stays
    // kinematic, as attaching made it, so its body does not fall away.
    if (attachParent)
        setPhysicsMode(ePhysicsMode_Kinematic);
    callEventCommandPassingThis(aiInitEvent);
    CStrList warnings;
    verifyCollisionSetup(warnings);
    updateBoundingBoxFromPose();
    animSpeed = 1.0f;
    spawned = true;
    disableCharacterCollision(true);
    disableCharacterCollision(false);
    deathEvent.setData("");
    spawnType = 1;
    stopSoftBodySim();
    setAnimation(getAni(1), 0.0f, -1.0f, 0);
    if (variant && charInfo && modelInstance == &ownModel) {
        FastString ignored;
        charInfo->setupVariantModelInstance(variant, &ownModel, ignored);
    }
}

void CCharacter::unspawn()
{
    if (gGameBase)
        gGameBase->enableActor(this, false);
}

bool CCharacter::setFollowSplineInfo(const SScriptWalkInfo& info, bool walk)
{
    CActor* destination = info.getDestActor();
    if (!destination) {
        leaveFollowedSpline();
        walkMode = eWalkMode_NoPath;
        return true;
    }
    CEntity* path = CEntity::cast(destination, CCameraPathActor::registryEntry.nameHash);
    if (!path)
        return false;
    leaveFollowedSpline();
    followedSpline = static_cast<CCameraPathActor*>(path);
    float speed = info.atDestTol;
    if (!(speed >= kCharacterMinSplineSpeed))
        speed = kCharacterMinSplineSpeed;
    if (speed > kCharacterMaxSplineSpeed)
        speed = kCharacterMaxSplineSpeed;
    splineSpeed = speed;
    splineEndEvent = int32_t(info.eventFunction);
    walkMode = walk ? eWalkMode_SplineWalk : eWalkMode_Spline;
    CCameraPathActor::CameraPathSKey start;
    followedSpline->wEval(0.0f, &start);
    warpTo(start.position, rotation);
    // The path carries the character along at the spline speed.
    followedSpline->addFollower(this);
    followedSpline->setFollowerSpeed(this, splineSpeed);
    return true;
}

bool CCharacter::followsSpline()
{
    // The path holds its followers as attached children; one that let the
    // character go (or went away) is forgotten.
    if (followedSpline && attachParent != static_cast<CActor*>(followedSpline))
        followedSpline = nullptr;
    return followedSpline != nullptr;
}

void CCharacter::leaveFollowedSpline()
{
    if (followsSpline())
        followedSpline->removeFollower(this);
    followedSpline = nullptr;
}

void CCharacter::setCommandGoToPoint(const SScriptWalkInfo* info, int posture)
{
    if (!info)
        return;
    CAiControllerBase::SCommand command;
    command.type = eGoalType_GoToPoint;
    command.canAttack = false;
    command.squad = -1;
    command.fromScript = true;
    command.actor = info->getDestActor();
    command.posture = ECommandPosture(posture);
    command.atDestTol = info->atDestTol;
    command.runDistTol = info->runDistTol;
    command.facingTol = info->facingTolInRadians;
    command.destination = info->wDest;
    command.orientation = info->orient;
    walkEndEvent.setFunctionAddress(info->eventFunction);
    if (aiController)
        aiController->setCommand(command);
}
