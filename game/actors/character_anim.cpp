// CCharacter: animation ranges, starting and advancing animations, the
// events animations fire (signals, sounds, effects), footsteps, the
// hand-over with cinematics and master/slave syncing (see character.h).
#include <cmath>
#include <cstdio>

#include "engine/anim/skeleton.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/core/qmstring.h"
#include "engine/core/vartable.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/physics/body.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list.h"
#include "game/actors/anim_sync.h"
#include "game/actors/character.h"
#include "game/actors/character_view_hooks.h"

// Drives a character's skeletal animation and what follows from it. findAniRanges turns the names
// below into the indices in animRanges, and isPlayingRange reads those, so it has to run before a
// range test can succeed. setAnimation records a request and hands it to the model,
// advanceAnimation moves the model on, and events reaching animationEventHandler become footsteps,
// physics mode changes, shakes, sounds or effects. Syncing ties two characters by a pair of
// pointers, syncMaster on the slave and syncSlave on the master, which have to be set and cleared
// together. The slave then takes its frame from the master.
const char* const kCharacterAniRangeNames[kCharacterAnimRanges] = {
    "standAni",  "turnAni",    "dodgeAni",      "jumpAni",       "noGravity",      "noCollision",
    "hurtAni",   "bigHurtAni", "getupAni",      "weaponAni",     "firingAni",      "recoilAni",
    "masterSyncAni", "slaveSyncAni", "lockedTransAni", "noCodeLookAt",
};

// Either switch turns the label on. With this one alone the label shows the name and just the
// first channel in channel order.
bool gShowAnimationsInfo = false;
bool gShowAnimationChannelsInfo = false;

namespace {

// Used as a format with one argument, the name of the character that is busy, so it has to keep
// exactly one string specifier.
const char* const kBusySyncError = "'%s' can't start new sync - already involved in syncing with someone else";
// Defaults of the camera-shake signal's user data.
const float kShakeStrength = 0.1f;
const float kShakeDuration = 1.0f;

// The instance's skeleton, null without one (getSkeletonPtr is fatal).
const CSkeleton* skeletonOf(const CDeformableModelInstance* instance)
{
    // A null instance is accepted too, so callers can test for model and skeleton in one go.
    return instance ? instance->skeleton : nullptr;
}

// Looks at channel 0 only. The -1 for nothing playing differs from an index that
// startSyncingAnimation has resolved, so a character without channels gets the sync animation set.
int playingAnimation(const CDeformableModelInstance* instance)
{
    return instance && instance->getChannelCount() > 0 ? instance->channels[0].animation : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ranges and animations

void CCharacter::findAniRanges()
{
    // While modelInstance is null the ranges are read from the character's own model.
    const CDeformableModelInstance* instance = modelInstance ? modelInstance : &ownModel;
    const CSkeleton* skeleton = skeletonOf(instance);
    // Without a skeleton the earlier contents of animRanges stay as they are.
    if (!skeleton)
        return;
    for (int r = 0; r < kCharacterAnimRanges; ++r) {
        // The skeleton answers 0 for a missing range; its error says so.
        char error[512];
        // Cleared for each name, because a message left by an earlier missing range would mark
        // this one as missing too.
        error[0] = 0;
        const int value = skeleton->findRangeByName(kCharacterAniRangeNames[r], error);
        // Index 0 can be a real range, so a missing one is stored as -1, which isPlayingRange
        // takes as not playing.
        animRanges[r] = error[0] ? -1 : value;
    }
}

bool CCharacter::isPlayingRange(ECharacterAniRange range) const
{
    // A range the skeleton lacks simply reads as not playing: a model without a jump range is
    // never jumping. The bounds test comes first because it guards the array read.
    if (range < 0 || range >= kCharacterAnimRanges || animRanges[range] < 0)
        return false;
    if (!modelInstance || !skeletonOf(modelInstance) || modelInstance->getChannelCount() <= 0)
        return false;
    return modelInstance->isInRange(animRanges[range], 0);
}

void CCharacter::setAnimation(int animation, float startFrame, float tweenTime, int channel)
{
    // Goes through the other overload, so both ways of starting an animation share its handling of
    // negative indices.
    CAnimInfo request(animation, startFrame, tweenTime, channel);
    setAnimation(request);
}

void CCharacter::setAnimation(CAnimInfo& request)
{
    // A negative index, such as the -1 of a failed lookup, plays animation 1 instead. The change
    // is written into the caller's object, since the request comes in by reference.
    if (request.animation < 0)
        request.animation = 1;
    // Recorded before the model is tested, so a character without a model still remembers what it
    // was asked to play.
    currentAnimation = request;
    if (modelInstance)
        modelInstance->setAnimation(request);
}

void CCharacter::advanceAnimation(float dt)
{
    // A slave leaves here, as its frame comes from the master's own call. The negated comparison
    // also turns away a NaN time step, along with zero and negative ones.
    if (syncMaster || !(dt > 0.0f))
        return;
    // Look-at is worked out before the model test, so it runs for characters without a model too,
    // but not for heroes.
    if (!isHero(this))
        processLookAt(dt);
    if (!modelInstance)
        return;
    // The master moves first, so the slave is given the frame just reached and not the one from
    // the tick before.
    modelInstance->advance(dt);
    // The master's animation drives its slave's: the slave plays at the
    // master's frame (it does not advance itself).
    if (syncSlave && syncSlave->modelInstance)
        animSyncFollowLeaderFrame(*syncSlave->modelInstance, modelInstance);
}

// ---------------------------------------------------------------------------
// Animation events

void CCharacter::animationEventHandler(const SAnimationEvent* event)
{
    if (!event)
        return;
    switch (event->type) {
    case eAnimationEvent_Generic:
        processAnimationSignal(event);
        break;
    case eAnimationEvent_Sound: {
        const SAnimationSoundEventData* data = event->sound;
        if (!data || !data->sound)
            return;
        CVector at;
        const CVector* where = nullptr;
        CXForm tag;
        // A bone wins over a tag. If the bone index is beyond the model's bones the tag is not
        // tried, and the position stays null.
        if (data->bone >= 0) {
            if (modelInstance && data->bone < modelInstance->getBoneCount()) {
                at = pos + rotation.xformB2I(modelInstance->getBoneOrgInBodySpace(data->bone));
                where = &at;
            }
        } else if (data->tag[0]) {
            // Bone and tag positions are in body space, hence the rotation and the added pos. A
            // tag the model lacks falls back to the centre of the world bounds.
            at = getTagToBodyMatrix(data->tag, &tag) ? pos + rotation.xformB2I(tag.extractTrans())
                                                     : worldBoundsCenter;
            where = &at;
        }
        // A null position here means that neither a bone nor a tag gave a point. The actor is
        // passed along in both cases.
        playAnimationSoundEvent(*data, where, static_cast<CActor*>(this));
        break;
    }
    case eAnimationEvent_Effect:
        if (event->effect) {
            // A bone the model lacks starts nothing (the draw still counts).
            const SAnimationEffectEventData& data = *event->effect;
            // A negative index means no bone was asked for, so only an index of 0 or more has to
            // exist in the model.
            if (data.bone >= 0 && (!modelInstance || data.bone >= modelInstance->getBoneCount())) {
                animationEventDrawPasses(data.probability);
                return;
            }
            startAnimationEffectEvent(data, modelInstance, &pos, &rotation);
        }
        break;
    default:
        break;
    }
}

void CCharacter::processAnimationSignal(const SAnimationEvent* event)
{
    // The type is tested again here, so a direct call with a sound or effect event does nothing.
    if (!event || event->type != eAnimationEvent_Generic)
        return;
    switch (event->value) {
    case eAnimSignal_LeftFootstep:
    case eAnimSignal_RightFootstep:
        // Steps sound only with the feet near the floor, above or below it, so a walk cycle played
        // in mid-air stays silent.
        if (std::fabs(pos.y - getFloorHeight()) <= kCharacterFootstepFloorTolerance) {
            const int bone = event->value == eAnimSignal_LeftFootstep ? getLeftFootBone() : getRightFootBone();
            playFootstep(event->value, bone);
        }
        break;
    case eAnimSignal_PhysicsKinematic:
        // setPhysicsMode returns at once when the mode is already set, so a signal repeated by a
        // looping animation changes nothing.
        setPhysicsMode(1);
        break;
    case eAnimSignal_PhysicsMotor:
        setPhysicsMode(0);
        break;
    case eAnimSignal_PhysicsFree:
        setPhysicsMode(2);
        break;
    case eAnimSignal_CameraShake: {
        // Preset with the defaults, which the event's own values then replace.
        float strength = kShakeStrength;
        float duration = kShakeDuration;
        event->userData.getFloat("strength", &strength);
        event->userData.getFloat("duration", &duration);
        // Written as a negated comparison so that NaN becomes 0 as well. With the next test this
        // keeps strength within 0 to 1: -0.2 gives 0 and 1.7 gives 1.
        if (!(strength >= 0.0f))
            strength = 0.0f;
        if (strength > 1.0f)
            strength = 1.0f;
        characterShakeCameras(strength, duration, 0.0f, duration);
        break;
    }
    default:
        break;
    }
}

bool CCharacter::playFootstep(int signal, int bone)
{
    // An unusable bone index falls back to bone 0 and does not cancel the step.
    if (bone < 0 || bone >= kCharacterFootstepBoneLimit)
        bone = 0;
    // The character's own position serves when there is no model, no skeleton or no such bone.
    CVector foot = pos;
    if (modelInstance && skeletonOf(modelInstance) && bone < modelInstance->getBoneCount())
        foot = pos + rotation.xformB2I(modelInstance->getBoneOrgInBodySpace(bone));
    const CVector away = foot - pos;
    // Compared as a squared distance, which spares a square root. A foot this far from the
    // character makes no sound, and the caller gets false.
    if (away.x * away.x + away.y * away.y + away.z * away.z > kCharacterFootstepMaxDistanceSq)
        return false;
    int ground = getGroundTypeForFootstepSfx();
    // Ground type 1 is silent. The other two tests keep the index inside footstepSounds.
    if (ground == 1 || ground < 0 || ground >= kCharacterFootstepSounds)
        return false;
    // Ground type 0 has no footstep of its own and sounds like ground 2.
    if (ground == 0)
        ground = 2;
    footstepSounds[ground].start(foot, static_cast<CActor*>(this));
    return true;
}

// ---------------------------------------------------------------------------
// Developer display

namespace {

// Colours of the display (alpha, red, green, blue).
const uint32_t kDebugNameColour = 0xFFFFFFFFu;
const uint32_t kDebugInactiveColour = 0xFFC00000u;
const uint32_t kDebugActiveColour = 0xFF00C000u;
// The label stands this far above the model's root.
const float kDebugLabelHeight = 3.0f;
// Line height when the debug font is not loaded.
const float kDebugLineHeight = 10.0f;

// One line of the label, `line` lines below the anchor.
void addDebugLine(CDisplayList& list, const CVector& anchor, int line, float lineHeight, uint32_t colour,
                  const char* text)
{
    CDisplayListPrim_Text3DPos prim;
    prim.setDefaults();
    prim.colour = colour;
    prim.position = anchor;
    prim.yOffset = float(line) * lineHeight;
    // The text goes through a string specifier, so a percent sign in a character's name is not
    // read as a format. Text that is too long is cut to the buffer.
    std::snprintf(prim.text, sizeof prim.text, "%s", text);
    list.addPrim2D(prim, kDebugAniLayer);
}

}  // namespace

void registerCharacterDebugVariables()
{
    if (!gGVars)
        return;
    // The table is given the address of the flag, so a change made there takes effect at the next
    // draw.
    gGVars->insertBool("Character", "Show Animations Info", &gShowAnimationsInfo);
    gGVars->insertBool("Character", "Show Animation Channels Info", &gShowAnimationChannelsInfo);
}

void CCharacter::addDebugAniToDisplayList(CDisplayList& list)
{
    if (!gShowAnimationsInfo && !gShowAnimationChannelsInfo)
        return;
    const CDeformableModelInstance* instance = modelInstance;
    // At least one bone is needed because the anchor is taken from matrix 0.
    if (!instance || !skeletonOf(instance) || instance->getBoneCount() <= 0)
        return;
    // Above the model's root, in the world; the text drops out where the
    // point falls off the screen.
    const CVector root = instance->getOneMatrix(0).extractTrans() + CVector(0.0f, kDebugLabelHeight, 0.0f);
    const CVector anchor = pos + rotation.xformB2I(root);
    CBitFont* font = const_cast<CBitFont*>(gEdFont);
    const float lineHeight = font ? float(font->getTextHeight("A")) * font->scale : kDebugLineHeight;

    int line = 0;
    addDebugLine(list, anchor, line++, lineHeight, kDebugNameColour, getName());
    const int channels = gShowAnimationChannelsInfo ? instance->getChannelCount() : 1;
    for (int i = 0; i < channels && i < instance->getChannelCount(); ++i) {
        // Channels are listed in the model's own order, so the position has to be mapped to an
        // index, which is checked before the array is read.
        const int index = instance->getChannelOrder(i);
        if (index < 0 || index >= instance->getChannelCount())
            continue;
        const CBlendChannel& c = instance->channels[index];
        const uint32_t colour = c.isActive() ? kDebugActiveColour : kDebugInactiveColour;
        char text[kDisplayListPrimTextLength + 1];
        addDebugLine(list, anchor, line++, lineHeight, colour, c.name);
        const CSkeletalAnimation* current = instance->getCurrentAnimationPtr(index);
        if (current)
            std::snprintf(text, sizeof text, "Current: %s - %5.2f", static_cast<const char*>(current->name), c.frame);
        else
            std::snprintf(text, sizeof text, "Current: NONE");
        addDebugLine(list, anchor, line++, lineHeight, colour, text);
        // Once the tween has run out the share is 0, and the tween line then reads NONE even if a
        // tween animation is still set.
        const float tweenPct = c.tweenRemaining > 0.0f ? tweenInterpFunctionOverride(c.tweenRemaining, c.tweenFlags)
                                                        : 0.0f;
        const CSkeletalAnimation* tween = instance->getTweenAnimationPtr(index);
        if (tweenPct > 0.0f && tween)
            std::snprintf(text, sizeof text, "Tween: %s - %5.2f", static_cast<const char*>(tween->name), c.tweenFrame);
        else
            std::snprintf(text, sizeof text, "Tween: NONE");
        addDebugLine(list, anchor, line++, lineHeight, colour, text);
        std::snprintf(text, sizeof text, "tweenPct: %5.2f", tweenPct);
        addDebugLine(list, anchor, line++, lineHeight, colour, text);
    }
}

// ---------------------------------------------------------------------------
// Cinematics

void CCharacter::endCinematControl()
{
    // A character that is dead but enabled when the cinematic lets go is handed to the soft body
    // simulation, before the base class ends its control.
    if (getDeadState() != 0 && isEnabled() && softBodySim)
        softBodySim->startSBS(this, modelInstance, &pos, &rotation, nullptr, nullptr, 0);
    CCharacterBase::endCinematControl();
}

void CCharacter::onCinematApplied(bool applied)
{
    CCharacterBase::onCinematApplied(applied);
    // The bounds and the cloth depend on the pose, so both come after the base class has done its
    // part. Without a game base the cloth gets a time step of 0.
    updateBoundingBoxFromPose();
    processClothSim(gGameBase ? gGameBase->getFrameTime() : 0.0f);
}

// ---------------------------------------------------------------------------
// Syncing

int CCharacter::resolveAnimationForSyncing(const char* name)
{
    const CSkeleton* skeleton = skeletonOf(modelInstance);
    // Yields -1 for a missing model or skeleton as well as for a null name. Unlike findAniRanges
    // it does not fall back to the character's own model.
    return skeleton && name ? skeleton->findAnimationByName(name, nullptr) : -1;
}

bool CCharacter::okToSyncMe()
{
    // A sync range that is still playing counts as busy even when both links are already gone.
    if (syncMaster || syncSlave || isPlayingRange(eAniRange_MasterSync) || isPlayingRange(eAniRange_SlaveSync))
        return false;
    // The soft body has to be inactive, at rest and done tweening before the character may be used
    // in a sync.
    if (softBodySim && (softBodySim->isSBSActive() || !softBodySim->isSBSAtRest() || softBodySim->isTweeningActive()))
        return false;
    if (!modelInstance)
        return true;
    return !isPlayingRange(eAniRange_Getup);
}

// The checks come before the changes, and on failure the error text names the character at fault.
// Starting again with the same partner passes them all, so a linked pair can go from one sync
// animation to the next without being released. okToSyncMe is not consulted here, so a caller who
// cares about its conditions has to ask first.
bool CCharacter::startSyncingAnimation(CCharacter* master, CCharacter* slave, const char* animName, String& error)
{
    if (!master) {
        error = "CCharacter::startSyncingAnimation called with NULL 'master' ptr";
        return false;
    }
    if (!slave) {
        error = "CCharacter::startSyncingAnimation called with NULL 'slave' ptr";
        return false;
    }
    // Each side looks the name up in its own skeleton, so the same animation may be number 12 for
    // the master and 7 for the slave.
    const int masterAnim = master->resolveAnimationForSyncing(animName);
    const int slaveAnim = slave->resolveAnimationForSyncing(animName);
    if (masterAnim == -1 || slaveAnim == -1) {
        const CCharacter* failed = masterAnim == -1 ? master : slave;
        error = FastString("Syncing error - '%s' can't find/resolve animation '%s'", failed->getName(),
                           animName ? animName : "");
        return false;
    }
    // A slave does not advance its own animation, so it cannot carry one
    // along: a character leading itself, a slave asked to lead or a master
    // asked to follow would leave the pair frozen. Such a sync is refused.
    if (master == slave) {
        error = FastString("Syncing error - '%s' can't sync with itself", master->getName());
        return false;
    }
    if (master->syncMaster) {
        error = FastString(kBusySyncError, master->getName());
        return false;
    }
    if (slave->syncSlave) {
        error = FastString(kBusySyncError, slave->getName());
        return false;
    }
    // A slave busy with another master refuses first, with its own name.
    if (slave->syncMaster && slave->syncMaster != master)
        return slave->startSyncingAsSlave(master, slaveAnim, error);
    // A master that leads another slave refuses before the slave is
    // touched: the slave keeps its animation, body and links and only
    // stands upright (pitch and bank 0), as a released slave does.
    if (master->syncSlave && master->syncSlave != slave) {
        error = FastString(kBusySyncError, master->getName());
        animSyncKeepOnlyHeading(*slave);
        return false;
    }
    // The slave goes first, so if it refuses, the master has not yet changed its animation or its
    // link.
    if (!slave->startSyncingAsSlave(master, slaveAnim, error))
        return false;
    // An animation already playing in channel 0 is left to run on and is not restarted from frame
    // 0.
    if (masterAnim != playingAnimation(master->modelInstance)) {
        master->setAnimation(masterAnim, 0.0f, -1.0f, 0);
        master->scriptAnimation = -1;
    }
    master->syncSlave = slave;
    return true;
}

bool CCharacter::startSyncingAsSlave(CCharacter* master, int animation, String& error)
{
    if (!master)
        return false;
    if (syncMaster && syncMaster != master) {
        error = FastString(kBusySyncError, getName());
        return false;
    }
    if (animation != playingAnimation(modelInstance)) {
        setAnimation(animation, 0.0f, -1.0f, 0);
        scriptAnimation = -1;
    }
    // Only for a slave that is not linked yet. On a second animation with the same master the mode
    // is already 1; saving it again would lose the original, say 0, and the release would leave
    // the slave in mode 1.
    if (!syncMaster) {
        savedPhysicsMode = physicsMode;
        setPhysicsMode(1);
        disableCharacterCollision(true);
        if (body)
            BodyDisable(body);
        animSyncRaiseFollowerPriority(*this, *master, savedProcessPriority);
    }
    syncMaster = master;
    // Has to follow the assignment of syncMaster, since shouldGeomsBeEnabled reads it to switch a
    // slave's geoms off.
    updateGeom();
    return true;
}

// Either argument may be null, which ends the sync from the side that is known.
void CCharacter::stopSyncingAnimation(CCharacter* master, CCharacter* slave)
{
    // A sync ended from either side ends on both: the master of the slave
    // named forgets it, and the slave of the master named is released, so
    // no partner keeps driving, or pointing at, the other.
    if (master) {
        CCharacter* led = master->syncSlave;
        // Cleared before the nested call below. That call passes no master, so it goes no deeper
        // than one level.
        master->syncSlave = nullptr;
        if (led && led != slave && led->syncMaster == master)
            stopSyncingAnimation(nullptr, led);
    }
    if (!slave)
        return;
    // The slave's real master may differ from the one passed in, or none may have been passed. Its
    // pointer is cleared only if it still names this slave.
    if (slave->syncMaster && slave->syncMaster->syncSlave == slave)
        slave->syncMaster->syncSlave = nullptr;
    // Noted before the link is cleared: the saved mode and priority mean something only if a sync
    // had stored them.
    const bool wasSlave = slave->syncMaster != nullptr;
    slave->syncMaster = nullptr;
    if (wasSlave) {
        animSyncRestoreFollowerPriority(*slave, slave->savedProcessPriority);
        slave->setPhysicsMode(slave->savedPhysicsMode);
    }
    slave->disableCharacterCollision(false);
    animSyncKeepOnlyHeading(*slave);
    // Comes after syncMaster is cleared, otherwise the geoms would stay off.
    slave->updateGeom();
}

void CCharacter::releaseSyncLinks()
{
    // A partner must not keep a pointer to a character that goes away.
    if (syncSlave) {
        CCharacter* slave = syncSlave;
        // A slave that points back is released in full and gets its physics mode, priority and
        // collision back. If the links disagree, only the pointer here is dropped.
        if (slave->syncMaster == this)
            stopSyncingAnimation(this, slave);
        syncSlave = nullptr;
    }
    // When the character leaving is itself the slave, only the two pointers are cleared. Its own
    // mode and priority are not restored.
    if (syncMaster) {
        if (syncMaster->syncSlave == this)
            syncMaster->syncSlave = nullptr;
        syncMaster = nullptr;
    }
}
