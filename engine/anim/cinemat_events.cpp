// The engine's level cinematic events: their class records and what each
// does when it starts, runs, is skipped or restarted.
#include "engine/anim/cinemat_events.h"

#include <cstdio>
#include <cstring>

#include "engine/anim/animation_event.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/game_cinematic_hooks.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/xform.h"
#include "engine/platform/rezuv.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "sound/sound_engine.h"

namespace {

// Gives the level events their behaviour: script calls, sounds, screen fades, camera paths, depth
// of field, effects and streamed cinematics. Class set-up describes each type to the registry and
// the script machine; after that an event prepares in setup or startup, begins in execute, watches
// its duration in process and cleans up in onSkip. The screen, camera and effects are reached
// through hook pointers that may be null, in which case that step is passed over. Events that
// change the camera or the depth of field keep a flag saying they hold it, and effects keep a
// handle, so that a skip knows what to give back.
bool underCinematControl(const CActorBase* actor)
{
    return (actor->actorFlags & kActorFlagCinematControl) != 0;
}

// The actor's local-to-world transform.
CXForm actorToWorld(const CActorBase* actor)
{
    CXForm xform;
    xform.setupLocalToParent(actor->pos, actor->orient);
    return xform;
}

}  // namespace

// Shared first step of the event classes' initClass; their own properties are added after it. A
// null registry skips just the registration.
void registerCinematEventClass(CEntityClassTypeRegistry* registry, CEntityClassType& type)
{
    if (registry)
        registry->registerEntityClassType(&type);
    type.inheritProperties();
    VeskoVirtualMachine::exportClass(type.name, "CCinematEventBase", -1);
}

// CCinematEventSound is given no create function, so the registry has no means to make one by
// class name; the others can be named by an event block.
CINEMAT_EVENT_RECORD(CCinematEventScript, createCinematEvent<CCinematEventScript>)
CINEMAT_EVENT_RECORD(CCinematEventSound, nullptr)
CINEMAT_EVENT_RECORD(CCinematEventPlaySound, createCinematEvent<CCinematEventPlaySound>)
CINEMAT_EVENT_RECORD(CCinematEventFade, createCinematEvent<CCinematEventFade>)
CINEMAT_EVENT_RECORD(CCinematEventCameraPath, createCinematEvent<CCinematEventCameraPath>)
CINEMAT_EVENT_RECORD(CCinematEventDOF, createCinematEvent<CCinematEventDOF>)
CINEMAT_EVENT_RECORD(CCinematEventQuintaraEffect, createCinematEvent<CCinematEventQuintaraEffect>)
CINEMAT_EVENT_RECORD(CCinematMaxMaya, createCinematEvent<CCinematMaxMaya>)

// ---- Script -------------------------------------------------------------------

CCinematEventScript::CCinematEventScript() : command("void <actor>_cinematEvent()", 0) {}

void CCinematEventScript::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
    CINEMAT_EVENT_PROPERTY(CCinematEventScript, eDataType_CEventCommand, "Event", "command", command, 4);
}

// The command is called once and its error text is not asked for, so a failing script cannot hold
// up the cinematic. The duration plays no part.
int CCinematEventScript::execute()
{
    command.call(nullptr, 0, nullptr);
    return eCinematEvent_Finished;
}

// ---- Sound --------------------------------------------------------------------

void CCinematEventSound::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
}

void CCinematEventPlaySound::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
    CINEMAT_EVENT_PROPERTY(CCinematEventPlaySound, eDataType_String, "Sound File", "soundFileName", soundFileName, 4);
    CINEMAT_EVENT_PROPERTY(CCinematEventPlaySound, eDataType_HActor, "Attach to Actor", "actor", actor, 4);
}

// True even without a file name, so an event with no sound does not fail the whole cinematic.
// Caching here also keeps the loading out of execute.
bool CCinematEventPlaySound::setup(CCinemat*, int)
{
    if (!soundFileName.isEmpty())
        sound.cache(soundFileName, true);
    return true;
}

int CCinematEventPlaySound::execute()
{
    // Without a running sound layer there is nothing to play on.
    if (!sound || !gSound)
        return eCinematEvent_Finished;
    // A handle that gives no actor is not an error: the sound then starts without a position.
    CActor* target = actor.ptr();
    if (target) {
        const CActorBase* base = asActorBase(target);
        const CVector position = underCinematControl(base) ? base->getBoundsCenter() : base->pos;
        instance = sound.start(position, target);
    } else {
        instance = sound.start(static_cast<void*>(nullptr));
    }
    // Finished at once, as the sound plays on by itself. The instance is kept so that onSkip can
    // still stop it.
    return eCinematEvent_Finished;
}

void CCinematEventPlaySound::onSkip()
{
    instance.stop(false, false);
}

// ---- Fade ---------------------------------------------------------------------

CCinematEventFade::CCinematEventFade() : fadeType(0), fadeColor(0) {}

void CCinematEventFade::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
    CINEMAT_EVENT_PROPERTY(CCinematEventFade, eDataType_Int, "Fade Type", "fadeType", fadeType, 4);
    CINEMAT_EVENT_PROPERTY(CCinematEventFade, eDataType_Unsigned, "Fade Color", "fadeColor", fadeColor, 4);
}

int CCinematEventFade::execute()
{
    if (SScreenFade* fade = gGameCinematicHooks.getScreenFade ? gGameCinematicHooks.getScreenFade() : nullptr) {
        // The colour is unpacked from 0xRRGGBB: 0xFF8000 gives 255, 128 and 0. Current and target
        // get the same three values, so just the fourth, the opacity, changes during the fade.
        const uint8_t rgb[3] = {uint8_t(fadeColor >> 16), uint8_t(fadeColor >> 8), uint8_t(fadeColor)};
        for (int i = 0; i < 3; ++i)
            fade->current[i] = fade->target[i] = rgb[i];
        // Type 0 fades in from the colour, any other type out to it.
        fade->current[3] = fadeType == 0 ? 255 : 0;
        fade->target[3] = fadeType == 0 ? 0 : 255;
        fade->remaining = duration;
    }
    // Stepped once now, so that the fade takes hold on this frame instead of at the game's next
    // step.
    if (gGameCinematicHooks.processScreenFade)
        gGameCinematicHooks.processScreenFade();
    // Running even for a duration of 0; the first process call then finds the time over.
    return eCinematEvent_Running;
}

int CCinematEventFade::process(float time)
{
    // The game's frame steps the screen fade once a frame already; stepping
    // it here too would run the fade twice as fast as its duration.
    return isTimeOver(time) ? eCinematEvent_Finished : eCinematEvent_Running;
}

// Works the opacity out from the time alone and does not rely on the game stepping the fade. For
// type 0 with a duration of 2, at 0.5 seconds u is 0.25 and the value is 255 - 63.75, stored as
// 191.
int CCinematEventFade::processPreview(float time)
{
    if (isTimeOver(time))
        return eCinematEvent_Finished;
    if (SScreenFade* fade = gGameCinematicHooks.getScreenFade ? gGameCinematicHooks.getScreenFade() : nullptr) {
        const float u = duration > 0 ? (timeOffset + time) / duration : 1.0f;
        const float from = fadeType == 0 ? 255.0f : 0.0f;
        const float to = 255.0f - from;
        fade->current[3] = uint8_t(from + (to - from) * u);
    }
    return eCinematEvent_Running;
}

// The event keeps no record of having started, so the reset is made on any skip, even when the
// fade was still to come.
void CCinematEventFade::onSkip()
{
    if (gGameCinematicHooks.resetScreenFade)
        gGameCinematicHooks.resetScreenFade();
}

// ---- Camera path --------------------------------------------------------------

CCinematEventCameraPath::CCinematEventCameraPath()
    : cinematKeepsCamera(false), transitionIn(0), transitionOut(0), path(nullptr), holdsCamera(false)
{
}

void CCinematEventCameraPath::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
    CINEMAT_EVENT_PROPERTY(CCinematEventCameraPath, eDataType_HActor, "Camera Path", "actor", actor, 4);
    CINEMAT_EVENT_PROPERTY(CCinematEventCameraPath, eDataType_Bool, "Cinemat Keeps Camera", "cinematKeepsCamera",
                   cinematKeepsCamera, 1);
    CINEMAT_EVENT_PROPERTY(CCinematEventCameraPath, eDataType_Float, "Transition In", "transitionIn", transitionIn, 4);
    CINEMAT_EVENT_PROPERTY(CCinematEventCameraPath, eDataType_Float, "Transition Out", "transitionOut", transitionOut, 4);
}

// Leaves path null when there is no actor or it is of another class; execute then ends at once, so
// this is no reason to fail the cinematic. path is a plain pointer taken here, so the actor has to
// outlive the playing of the event.
bool CCinematEventCameraPath::setup(CCinemat*, int)
{
    // Static, so the hash is computed once, at the first set-up.
    static const int32_t pathHash = CEntityClassTypeRegistry::computeHash("CCameraPathActor");
    CActor* target = actor.ptr();
    // The cast serves as a test of the class; what is kept is the actor's own pointer.
    path = target && CEntity::cast(asActorBase(target), pathHash) ? target : nullptr;
    return true;
}

int CCinematEventCameraPath::execute()
{
    if (!path)
        return eCinematEvent_Finished;
    // A camera path actor is an actor whose class derives from CActor alone,
    // so the actor's address is the path's.
    if (gGameCinematicHooks.setCinematCamPathActor)
        gGameCinematicHooks.setCinematCamPathActor(reinterpret_cast<CCameraPathActor*>(path), transitionIn, 0, 1,
                                                   false);
    // Tells onSkip that the camera has to be given back.
    holdsCamera = true;
    return eCinematEvent_Running;
}

// Reports whether there is a path to follow but leaves the game's camera alone, so holdsCamera
// does not change either.
int CCinematEventCameraPath::executePreview()
{
    return path ? eCinematEvent_Running : eCinematEvent_Finished;
}

int CCinematEventCameraPath::process(float time)
{
    if (!isTimeOver(time))
        return eCinematEvent_Running;
    // With cinematKeepsCamera set, the camera stays as it is when the time is over. The flag below
    // is cleared either way, as the event no longer holds the camera.
    if (!cinematKeepsCamera && gGameCinematicHooks.setCinematCamNone)
        gGameCinematicHooks.setCinematCamNone(-1, transitionOut);
    holdsCamera = false;
    return eCinematEvent_Finished;
}

int CCinematEventCameraPath::processPreview(float time)
{
    return isTimeOver(time) ? eCinematEvent_Finished : eCinematEvent_Running;
}

// Does not look at cinematKeepsCamera, unlike the normal end: a skip during the path returns even
// a camera that was to be kept.
void CCinematEventCameraPath::onSkip()
{
    // A skip while the path holds the camera gives it back.
    if ((timeOffset > 0 || holdsCamera) && gGameCinematicHooks.setCinematCamNone)
        gGameCinematicHooks.setCinematCamNone(-1, transitionOut);
    holdsCamera = false;
}

// ---- Depth of field -----------------------------------------------------------

CCinematEventDOF::CCinematEventDOF()
    : nearStartDepthBegin(0), nearEndDepthBegin(0), farStartDepthBegin(0), farEndDepthBegin(0),
      nearStartDepthEnd(0), nearEndDepthEnd(0), farStartDepthEnd(0), farEndDepthEnd(0), holdsDOF(false)
{
    // Gives restore real values to put back even if execute has not run.
    save();
}

void CCinematEventDOF::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
    typedef CCinematEventDOF C;
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Near Start Depth", "nearStartDepthBegin", nearStartDepthBegin, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Near End Depth", "nearEndDepthBegin", nearEndDepthBegin, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Far Start Depth", "farStartDepthBegin", farStartDepthBegin, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Far End Depth", "farEndDepthBegin", farEndDepthBegin, 4);
    // The labels repeat those of the begin planes; the member name is what tells the two sets
    // apart.
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Near Start Depth", "nearStartDepthEnd", nearStartDepthEnd, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Near End Depth", "nearEndDepthEnd", nearEndDepthEnd, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Far Start Depth", "farStartDepthEnd", farStartDepthEnd, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Float, "Far End Depth", "farEndDepthEnd", farEndDepthEnd, 4);
}

// The depth of field is one global setting, so the switch and the planes are saved and restored as
// a pair. Events of this kind must not overlap: a second would take the first one's blend for the
// setting to return to.
void CCinematEventDOF::save()
{
    savedEnable = CPostProcessFx::enableDOF;
    savedPlanes = CPostProcessFx::dofPlanes;
}

void CCinematEventDOF::restore()
{
    CPostProcessFx::enableDOF = savedEnable;
    CPostProcessFx::dofPlanes = savedPlanes;
}

// u runs from 0 at the begin planes to 1 at the end planes. A near start going from 10 to 30 is
// 0.75 * 10 + 0.25 * 30 = 15 at u = 0.25.
void CCinematEventDOF::blendPlanes(float u)
{
    SDOFPlanes& p = CPostProcessFx::dofPlanes;
    p.nearStartDepth = (1 - u) * nearStartDepthBegin + u * nearStartDepthEnd;
    p.nearEndDepth = (1 - u) * nearEndDepthBegin + u * nearEndDepthEnd;
    p.farStartDepth = (1 - u) * farStartDepthBegin + u * farStartDepthEnd;
    p.farEndDepth = (1 - u) * farEndDepthBegin + u * farEndDepthEnd;
}

CCinematEventDOF::~CCinematEventDOF()
{
    // Freed with its level mid-change: the next level starts with the depth
    // of field found before the change, not the change's.
    onSkip();
}

int CCinematEventDOF::execute()
{
    // Started again while it still holds the depth of field (its cinematic
    // was ended mid-change and begun anew): what it holds is its own
    // change, and the setting to give back is the one saved first.
    if (!holdsDOF)
        save();
    holdsDOF = true;
    CPostProcessFx::enableDOF = true;
    // The begin planes go in together with the switch, so the first frame does not show the
    // level's old planes.
    blendPlanes(0);
    return eCinematEvent_Running;
}

int CCinematEventDOF::process(float time)
{
    if (isTimeOver(time)) {
        // The end planes do not outlast the event: once its time is over, the setting found at the
        // start comes back.
        restore();
        holdsDOF = false;
        return eCinematEvent_Finished;
    }
    // Not over, so the duration is above the elapsed time and not 0.
    blendPlanes((timeOffset + time) / duration);
    return eCinematEvent_Running;
}

// process moves the planes but does not switch the depth of field on, which is execute's work in
// play, so the preview does it here.
int CCinematEventDOF::processPreview(float time)
{
    const int state = process(time);
    if (state == eCinematEvent_Running)
        CPostProcessFx::enableDOF = true;
    return state;
}

void CCinematEventDOF::onSkip()
{
    // Before its start or after its end the depth of field is not the
    // event's: a skip then leaves what the level has set alone.
    if (holdsDOF)
        restore();
    holdsDOF = false;
}

// ---- Effect -------------------------------------------------------------------

CCinematEventQuintaraEffect::CCinematEventQuintaraEffect()
    : bFireAndForget(false), boneNumber(-1), posOffset(0, 0, 0), tagNumber(-1), effect(0), skeletalEmitter(false)
{
    boneName[0] = 0;
    tagName[0] = 0;
}

// The handle is lost with the event, so an effect that is still alive has to be stopped first.
CCinematEventQuintaraEffect::~CCinematEventQuintaraEffect()
{
    onSkip();
}

void CCinematEventQuintaraEffect::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
    typedef CCinematEventQuintaraEffect C;
    CINEMAT_EVENT_PROPERTY(C, eDataType_String, "VFX File", "effectFileName", effectFileName, 4);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Bool, "Fire and Forget", "bFireAndForget", bFireAndForget, 1);
    CINEMAT_EVENT_PROPERTY(C, eDataType_HActor, "Actor", "hActor", hActor, 4);
    // The number is not written to the file. The bone's name is, and execute looks the bone up by
    // that name.
    CINEMAT_EVENT_PROPERTY(C, eDataType_Int, "Bone", "boneNumber", boneNumber, 4)->setFlag(CEntityProperty::eFlag_NoWrite, true);
    CINEMAT_EVENT_PROPERTY(C, eDataType_CString, "boneName", "boneName", boneName, kBoneNameSize);
    CINEMAT_EVENT_PROPERTY(C, eDataType_CVector, "Offset", "posOffset", posOffset, 12);
    CINEMAT_EVENT_PROPERTY(C, eDataType_Int, "Tag", "tagNumber", tagNumber, 4)->setFlag(CEntityProperty::eFlag_NoWrite, true);
    CINEMAT_EVENT_PROPERTY(C, eDataType_CString, "tagName", "tagName", tagName, kTagNameSize);
}

bool CCinematEventQuintaraEffect::setup(CCinemat*, int)
{
    // Cleared first, so that the early return below does not leave the answer of an earlier
    // set-up.
    skeletalEmitter = false;
    if (effectFileName.isEmpty() || !gAnimationEffectHooks.cacheEffect)
        return true;
    // A failed cache leaves the event without an effect; the level still runs.
    FastString error;
    CStrList warnings;
    gAnimationEffectHooks.cacheEffect(effectFileName, error, warnings);
    // An effect with a length of its own runs for that long, whatever the
    // event's duration said.
    float length = 0;
    bool skeletal = false;
    if (gAnimationEffectHooks.describeEffect &&
        gAnimationEffectHooks.describeEffect(effectFileName, &length, &skeletal)) {
        skeletalEmitter = skeletal;
        // A length of 0 leaves the event's own time in force: 2 seconds stay 2, while a length of
        // 3.5 makes them 3.5.
        if (length > 0)
            duration = length;
    }
    return true;
}

// True when process has to move the effect itself on each frame. An actor with a model is left
// out: execute has either attached its effect or placed it once. The same goes for an event with a
// tag name.
bool CCinematEventQuintaraEffect::followsPlainActor(CActor* actor) const
{
    return !bFireAndForget && !skeletalEmitter && !asActorBase(actor)->getDFMInstancePtr() && tagName[0] == 0;
}

void CCinematEventQuintaraEffect::placeAtActor(CActor* actor) const
{
    if (!gAnimationEffectHooks.placeEffect)
        return;
    CXForm offset;
    offset.setupTranslate(posOffset);
    // The offset stands on the left, so it is applied in the actor's own space and turns with the
    // actor.
    gAnimationEffectHooks.placeEffect(effect, offset * actorToWorld(asActorBase(actor)));
}

// Starts the effect and ties it to the first thing that fits: the whole skeleton, a bone, a tag,
// then the actor's position. It reports Running even when nothing was started; process then sees a
// handle of 0 and finishes the event.
int CCinematEventQuintaraEffect::execute()
{
    if (effectFileName.isEmpty() || !gAnimationEffectHooks.startEffect)
        return eCinematEvent_Running;
    // Started again (the cinematic played anew) while the last start still
    // lives: that effect is let go as at its end, or its handle would be
    // lost with the effect still running.
    if (effect != 0 && gAnimationEffectHooks.releaseEffect)
        gAnimationEffectHooks.releaseEffect(effect);
    effect = gAnimationEffectHooks.startEffect(effectFileName, 0, true);
    // A result of 0 or less means no effect. Storing 0 for all of them keeps the tests for a live
    // effect in the other methods simple.
    if (effect <= 0) {
        effect = 0;
        return eCinematEvent_Running;
    }
    // Without an actor the effect stays where startEffect has put it.
    CActor* actor = hActor.ptr();
    if (!actor)
        return eCinematEvent_Running;
    CActorBase* base = asActorBase(actor);
    const CDeformableModelInstance* model = base->getDFMInstancePtr();
    const CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
    char findError[256];
    // Stays -1 without a name or a skeleton, and the choice moves on to the tag or the actor. A
    // bone of 0 or more implies a skeleton and so a model, which is why the bone branch uses model
    // without testing it.
    const int bone = boneName[0] && skeleton ? skeleton->findBoneByName(boneName, findError) : -1;
    if (skeletalEmitter && model) {
        // The attach hooks get the addresses of the actor's position and rotation, not a finished
        // transform. process does not move an attached effect, so following the actor is left to
        // them.
        if (gAnimationEffectHooks.attachSkeletalEmitter)
            gAnimationEffectHooks.attachSkeletalEmitter(effect, model, &base->pos, &base->rotation);
    } else if (bone >= 0) {
        if (bFireAndForget) {
            // The bone's matrix as the pose stands now; the instance's matrix
            // table is only brought up to date when the model is drawn.
            if (gAnimationEffectHooks.placeEffect)
                gAnimationEffectHooks.placeEffect(effect, model->getOneMatrix(bone) * actorToWorld(base));
        } else if (gAnimationEffectHooks.attachToBone) {
            gAnimationEffectHooks.attachToBone(effect, model, &base->pos, &base->rotation, bone);
        }
    } else if (tagName[0] && model) {
        CXForm tag;
        float weight = 0;
        if (bFireAndForget) {
            // A tag that is not found leaves the effect where it was started; the actor's position
            // is not tried instead.
            if (model->getTagToBodyMatrix(tagName, &tag, &weight, -1) && gAnimationEffectHooks.placeEffect)
                gAnimationEffectHooks.placeEffect(effect, tag * actorToWorld(base));
        } else if (gAnimationEffectHooks.attachToTag) {
            gAnimationEffectHooks.attachToTag(effect, model, &base->pos, &base->rotation, tagName);
        }
    } else {
        // posOffset counts just for this placement; the bone and tag branches do not add it.
        placeAtActor(actor);
    }
    return eCinematEvent_Running;
}

int CCinematEventQuintaraEffect::process(float time)
{
    // Covers an effect that did not start, so the event does not wait out its duration for
    // nothing.
    if (effect == 0)
        return eCinematEvent_Finished;
    const float elapsed = timeOffset + time;
    if (elapsed >= duration || elapsed <= 0) {
        // A released effect ends once its particles have died.
        if (gAnimationEffectHooks.releaseEffect)
            gAnimationEffectHooks.releaseEffect(effect);
        // Dropped with the release, so that a later skip or restart does not touch an effect the
        // event has let go.
        effect = 0;
        return eCinematEvent_Finished;
    }
    // The handle is resolved on each frame. Once it gives no actor, the effect stays where it was
    // last placed and still ends on time.
    CActor* actor = hActor.ptr();
    if (actor && followsPlainActor(actor))
        placeAtActor(actor);
    return eCinematEvent_Running;
}

// Calls killEffect where the normal end calls releaseEffect. The handle goes to 0 in either case,
// so a second call, as from the destructor, does nothing.
void CCinematEventQuintaraEffect::onSkip()
{
    if (effect != 0 && gAnimationEffectHooks.killEffect)
        gAnimationEffectHooks.killEffect(effect);
    effect = 0;
}

// ---- Streamed cinematic -------------------------------------------------------

CCinematMaxMaya::CCinematMaxMaya()
{
    nameBuffer[0] = 0;
    fileName[0] = 0;
}

void CCinematMaxMaya::initClass(CEntityClassTypeRegistry* registry)
{
    registerCinematEventClass(registry, registryEntry);
}

// A stream that cannot be cached fails the set-up, and with it the whole cinematic's, unlike a
// missing sound, path or effect. The file name made here is the key the other methods find the
// stream by, so they depend on setup having run.
bool CCinematMaxMaya::setup(CCinemat*, int)
{
    std::snprintf(nameBuffer, sizeof nameBuffer, "%s", (const char*)cinematName);
    makeStreamingCinematFileName(nameBuffer, fileName, sizeof fileName);
    if (cacheStreamingCinemat(nameBuffer))
        return true;
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CINEMAT: *ERROR* '%s' was NOT FOUND!", nameBuffer);
    return false;
}

void CCinematMaxMaya::startup()
{
    if (!gGameBase || !gGameBase->getLevelName()[0])
        return;
    // Cued when the cinematic begins, well before execute if the event starts late, so the data
    // can be there by the time it has to play.
    cueStreamingCinemat(fileName, 0);
    CStreamingCinemat* cinemat = findStreamingCinemat(fileName);
    if (!cinemat)
        return;
    // Waits for the first two frames; a cinematic that cannot play ends
    // the wait, and so does a disc that never delivers them.
    FastString message;
    // Any result other than 0 ends the wait. Since begin calls startup, the caller is held up
    // meanwhile, for at most kMaxReadyPolls sleeps of kReadyPollSeconds.
    for (int poll = 0; poll < kMaxReadyPolls && cinemat->isReadyToPlay(message) == 0; ++poll)
        sleepThread(kReadyPollSeconds);
}

// Finished at once, as the stream runs on its own and the event's duration is not watched. A
// stream that is not found is passed over.
int CCinematMaxMaya::execute()
{
    if (findStreamingCinemat(fileName))
        playStreamingCinemat(fileName, timeOffset);
    return eCinematEvent_Finished;
}

// The stream outlives the event's run, so it is looked up by name and stopped even after execute
// has reported the event finished.
void CCinematMaxMaya::onSkip()
{
    if (CStreamingCinemat* cinemat = findStreamingCinemat(fileName))
        cinemat->stop();
}

// ---- Registration -------------------------------------------------------------

namespace {
bool cinematBaseClassesRegistered = false;
}  // namespace

void initCinematBaseClasses()
{
    if (cinematBaseClassesRegistered)
        return;
    cinematBaseClassesRegistered = true;
    CEntityClassTypeRegistry* r = gCinematEventRegistry;
    // The base goes first because the others inherit its properties and name it as their parent in
    // the script machine. CCinematMaxMaya is not in this list, so its own initClass has to be
    // called before a level can name it.
    CCinematEventBase::initClass(r);
    CCinematEventScript::initClass(r);
    CCinematEventSound::initClass(r);
    CCinematEventPlaySound::initClass(r);
    CCinematEventFade::initClass(r);
    CCinematEventCameraPath::initClass(r);
    CCinematEventDOF::initClass(r);
    CCinematEventQuintaraEffect::initClass(r);
}

// Empties the whole registry, including classes registered from elsewhere. Clearing the flag lets
// the next initCinematBaseClasses fill it again.
void killCinematBaseClasses()
{
    gCinematEventRegistry->unregisterAll();
    cinematBaseClassesRegistered = false;
}
