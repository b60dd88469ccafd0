// The game's level cinematic events for characters.
#include "game/actors/cinemat_character_events.h"

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/entity/actor.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"

namespace {

// The skinned model instance the actor animates: a character's own, else
// the actor's.
CDeformableModelInstance* modelInstanceOf(CActor* actor)
{
    // A character is asked for its own model instance first, and any other actor falls back to the
    // base's. A null actor gives null, which the callers test before they use the result.
    if (CCharacter* character = asCharacter(actor))
        return character->getModelInstance();
    return actor ? asActorBase(actor)->getDFMInstancePtr() : nullptr;
}

}  // namespace

CINEMAT_EVENT_RECORD(CCinematEventDialog, createCinematEvent<CCinematEventDialog>)
CINEMAT_EVENT_RECORD(CCinematEventAnimation, createCinematEvent<CCinematEventAnimation>)
CINEMAT_EVENT_RECORD(CCinematEventLookat, createCinematEvent<CCinematEventLookat>)

// ---- Dialogue -------------------------------------------------------------------

CCinematEventDialog::CCinematEventDialog() : disableChatAnimation(false), character(nullptr)
{
    // Only the first byte is set: that makes the text empty, and the rest of the buffer stays
    // unset.
    dialogString[0] = 0;
}

void CCinematEventDialog::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CCinematEventDialog C;
    registerCinematEventClass(registry, registryEntry);
    CINEMAT_EVENT_PROPERTY(C, eDataType_HActor, "character", "actor", actor, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Bool, "Disable Chat Animation", "disableChatAnimation", disableChatAnimation, 1);
    CINEMAT_EVENT_PROPERTY(C, eDataType_CString, "Dialog String", "dialogString", dialogString, kCinematEventNameSize);
}

void CCinematEventDialog::preExecute()
{
    // The handle is resolved once here, and execute uses the stored pointer, so this has to run
    // first. An actor that is no character leaves it null, and execute then starts no line.
    character = asCharacter(actor.ptr());
}

int CCinematEventDialog::execute()
{
    // A character under cinematic control is not made to talk. A tag the dialogue database lacks
    // is passed over silently, and the event still runs for its full time.
    if (character && !(asActorBase(character)->actorFlags & kActorFlagCinematControl))
        if (const CDialogDatabaseEntry* entry = VeskoVirtualMachine::findDialogEntryByTag(dialogString))
            character->startTalking(*entry);
    return eCinematEvent_Running;
}

int CCinematEventDialog::process(float time)
{
    if (!isTimeOver(time))
        return eCinematEvent_Running;
    return instance.isActive() ? eCinematEvent_Busy : eCinematEvent_Finished;
}

// ---- Animation ------------------------------------------------------------------

CCinematEventAnimation::CCinematEventAnimation()
    : leftEventIndex(-1), rightEventIndex(-1), animationNumber(-1), channelNumber(0), tweenTime(0.25f),
      exitTweenTime(0.25f), entryFrame(0), targetBlendPct(1), playbackType(0), animationScale2(1),
      animationScale3(1), left(nullptr), right(nullptr), holdsChannel(false)
{
    // With an empty name setup leaves animationNumber at -1, and execute then starts nothing.
    animationName[0] = 0;
    channelName[0] = 0;
}

void CCinematEventAnimation::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CCinematEventAnimation C;
    const CEntityProperty::EFlags noWrite = CEntityProperty::eFlag_NoWrite;
    registerCinematEventClass(registry, registryEntry);
    CINEMAT_EVENT_PROPERTY(C, eDataType_HActor, "character", "actor", actor, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Int, "leftEvent", "leftEventIndex", leftEventIndex, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Int, "rightEvent", "rightEventIndex", rightEventIndex, 4);
    // The number is looked up from animationName in setup, so the name is what identifies the
    // animation and the number carries the no-write flag. channelNumber and channelName below are
    // paired the same way.
    CINEMAT_EVENT_PROPERTY(C, eDataType_Int, "animation", "animationNumber", animationNumber, 4)->setFlag(noWrite, true);
    CINEMAT_EVENT_PROPERTY(C, eDataType_CString, "animationName", "animationName", animationName, kNameSize);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Int, "channel", "channelNumber", channelNumber, 4)->setFlag(noWrite, true);
    CINEMAT_EVENT_PROPERTY(C, eDataType_CString, "channelName", "channelName", channelName, kNameSize);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Entry Tween Time", "tweenTime", tweenTime, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Exit Tween Time", "exitTweenTime", exitTweenTime, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Entry Frame", "entryFrame", entryFrame, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Weight", "targetBlendPct", targetBlendPct, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Int, "Playback Control", "playbackType", playbackType, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Speed", "animationScale2", animationScale2, 4)->setFlag(noWrite, true);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Count", "animationScale3", animationScale3, 4)->setFlag(noWrite, true);
}

// Turns the stored names into numbers for the actor's skeleton and finds the neighbouring events.
// It fails only when an actor is set but has no skeleton; without an actor the numbers keep their
// values and the neighbours are still looked up.
bool CCinematEventAnimation::setup(CCinemat* cinemat, int)
{
    if (CActor* target = actor.ptr()) {
        const CDeformableModelInstance* model = modelInstanceOf(target);
        const CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
        if (!skeleton)
            return false;
        animationNumber = animationName[0] ? skeleton->findAnimationByName(animationName, nullptr) : -1;
        // The model cannot be null here, since the skeleton came from it. A channel name the model
        // does not know falls back to channel 0.
        const int channel = model->findChannelByName(channelName);
        channelNumber = channel >= 0 ? channel : 0;
    }
    // A neighbour is another animation event of the same cinematic.
    auto neighbour = [cinemat](int index) -> CCinematEventAnimation* {
        CCinematEventBase* event = cinemat ? cinemat->getEvent(index) : nullptr;
        // The class check comes before the cast because an index may name an event of another
        // kind. The comparison is exact, so such an event counts as no neighbour.
        return event && event->getClassType() == &registryEntry ? static_cast<CCinematEventAnimation*>(event)
                                                                 : nullptr;
    };
    left = neighbour(leftEventIndex);
    right = neighbour(rightEventIndex);
    return true;
}

float CCinematEventAnimation::animationSeconds() const
{
    const CDeformableModelInstance* model = modelInstanceOf(actor.ptr());
    const CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
    // The number can be -1 (no name, or a name not found), so both ends of the range are checked
    // before the skeleton is indexed.
    if (!skeleton || animationNumber < 0 || animationNumber >= skeleton->getAnimationCount())
        return 0;
    const CSkeletalAnimation* animation = skeleton->getAnimation(animationNumber);
    const float fps = animation ? animation->getFPS(model->getVarContext(), skeleton) : 0;
    // Frames divided by the rate: 60 frames at 30 frames a second give 2 seconds. A rate of zero
    // or less gives 0, which execute takes as unknown.
    return fps > 0 ? float(animation->frameCount) / fps : 0;
}

void CCinematEventAnimation::startAnimation(CAnimInfo& request)
{
    // A character gets the request through its own setAnimation, so that CCharacter takes part in
    // the change; only other actors have their model instance driven directly.
    CActor* target = actor.ptr();
    if (CCharacter* character = asCharacter(target))
        character->setAnimation(request);
    else if (CDeformableModelInstance* model = modelInstanceOf(target))
        model->setAnimation(request);
}

int CCinematEventAnimation::execute()
{
    // With nothing to play, the event still reports that it is running, and process ends it at its
    // usual time.
    if (animationNumber == -1 || !actor.ptr())
        return eCinematEvent_Running;
    CAnimInfo request(animationNumber, entryFrame, tweenTime, channelNumber);
    request.weight = targetBlendPct;
    if (playbackType == 1) {
        request.endAction = -3;
        request.speed = animationScale2;
    } else if (playbackType == 2) {
        // As fast as plays the animation "Count" times within the event.
        const float seconds = animationSeconds();
        request.endAction = -3;
        // An animation of 2 seconds with a count of 3 in an event of 4 seconds plays at 3 * 2 / 4
        // = 1.5. A zero duration or an unknown animation length gives speed 1, which also avoids
        // the division by zero.
        request.speed = duration > 0 && seconds > 0 ? animationScale3 * seconds / duration : 1.0f;
    } else {
        request.endAction = channelNumber == 0 ? -1 : 0;
    }
    startAnimation(request);
    // Channel 0 is never marked as held, so neither the end nor a skip releases it.
    holdsChannel = channelNumber != 0;
    return eCinematEvent_Running;
}

void CCinematEventAnimation::releaseChannel()
{
    // Letting go is itself a request: animation 0 from frame 0 on the same channel, blended in
    // over exitTweenTime.
    CAnimInfo request(0, 0, exitTweenTime, channelNumber);
    startAnimation(request);
}

int CCinematEventAnimation::process(float time)
{
    // The event ends early by the length of the blend that follows it. With a duration of 3 and an
    // exit tween of 0.25 it ends at 2.75; a right neighbour with an entry tween of 0.5 makes that
    // 2.5, so the neighbour's blend fits inside this event's tail.
    const float exitTween = right ? right->tweenTime : exitTweenTime;
    if (timeOffset + time < duration - exitTween)
        return eCinematEvent_Running;
    // With a right neighbour the channel passes on to it.
    if (channelNumber != 0 && !right)
        releaseChannel();
    // Cleared also when the right neighbour takes over, so that a later onSkip cannot release a
    // channel this event no longer owns.
    holdsChannel = false;
    return eCinematEvent_Finished;
}

void CCinematEventAnimation::onSkip()
{
    // Unlike process, this does not look at the right neighbour, because after a skip the
    // neighbour will not take the channel over.
    if (holdsChannel)
        releaseChannel();
    holdsChannel = false;
}

// ---- Look-at --------------------------------------------------------------------

CCinematEventLookat::CCinematEventLookat() : disableLookAt(false), savedLookAtSetting(0), holdsLookAt(false) {}

void CCinematEventLookat::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CCinematEventLookat C;
    registerCinematEventClass(registry, registryEntry);
    CINEMAT_EVENT_PROPERTY(C, eDataType_HActor, "Character", "me", me, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_HActor, "Look at Actor", "actor", actor, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Bool, "Disable Lookat", "disableLookAt", disableLookAt, 1);
}

int CCinematEventLookat::execute()
{
    // Without a character there is nothing to hold or give back, so the event finishes at once.
    CCharacter* character = asCharacter(me.ptr());
    if (!character)
        return eCinematEvent_Finished;
    // Started again while it still holds the character (its cinematic was
    // ended mid-way and begun anew): the setting to give back is the one
    // saved first, not its own.
    if (!holdsLookAt)
        savedLookAtSetting = character->lookAtSetting;
    holdsLookAt = true;
    character->lookAtSetting = disableLookAt ? 1 : 0;
    // Without a target only the setting changes, and whatever the character already looks at
    // stays.
    if (CActor* target = actor.ptr())
        character->lookAt(target);
    return eCinematEvent_Running;
}

void CCinematEventLookat::giveBack()
{
    if (CCharacter* character = asCharacter(me.ptr())) {
        // The target is cleared only if it is still this event's own, so a look-at that other code
        // has started since is kept. The setting is put back in either case.
        if (character->getLookAtTarget() && character->getLookAtTarget() == actor.ptr())
            character->lookAt(nullptr);
        character->lookAtSetting = savedLookAtSetting;
    }
    // Cleared even when the character is gone, so that the next execute saves a fresh setting.
    holdsLookAt = false;
}

int CCinematEventLookat::process(float time)
{
    if (!isTimeOver(time))
        return eCinematEvent_Running;
    giveBack();
    return eCinematEvent_Finished;
}

void CCinematEventLookat::onSkip()
{
    // Without the flag, a skip before execute or after the end would write an outdated
    // savedLookAtSetting over the character's current one.
    if (holdsLookAt)
        giveBack();
}

// ---- Registration ---------------------------------------------------------------

namespace {
bool cinematClassesRegistered = false;
}  // namespace

void initCinematClasses()
{
    // The base classes are initialised on each call, ahead of the test; the flag guards only the
    // three classes below.
    initCinematBaseClasses();
    if (cinematClassesRegistered)
        return;
    cinematClassesRegistered = true;
    CCinematEventDialog::initClass(gCinematEventRegistry);
    CCinematEventAnimation::initClass(gCinematEventRegistry);
    CCinematEventLookat::initClass(gCinematEventRegistry);
}

void killCinematClasses()
{
    // The flag has to fall together with the registry's contents, or the next initCinematClasses
    // would return before registering these classes again.
    cinematClassesRegistered = false;
    killCinematBaseClasses();
}
