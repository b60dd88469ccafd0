// CEmitter (see emitter.h).
#include "engine/actors/emitter.h"

#include <new>

#include "engine/actors/actor_enabled_state.h"
#include "engine/actors/actor_game_services.h"
#include "engine/actors/actor_net_calls.h"
#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/actor_net.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/script/vesko_vm.h"

// Runs a placed effect source that starts a visual effect, a sound and an optional glow light, and
// decides each frame in process() whether it is emitting. Script proxies, received network calls
// and a station's join all end in activate(), release() or attachToCamera(), which set the state
// that process() then acts on. The shared state is emitterActive (the master switch), emitterState
// (the current phase), the two timers and fxHandle, where 0 means no effect is held. setup() has
// to run before the first process(), since it loads the emit timer and caches the effect and the
// sound.
int32_t CEmitter::fileVersion = 32;
CNetEntityClassType CEmitter::NetCEmitter_networkPropertyList;
CEntityClassType CEmitter::registryEntry("CEmitter", &CEmitter::CreateFunc, &CEmitter::fileVersion, 32,
                                         &CActor::registryEntry, sizeof(CEmitter),
                                         &CEmitter::NetCEmitter_networkPropertyList);

// The four indices stay -1 until initClass() passes their addresses to addActorNetworkCall; the
// proxies read them when a call has to be sent.
int32_t CEmitter::CRPC_start::propertyIndex = -1;
int32_t CEmitter::CRPC_kill::propertyIndex = -1;
int32_t CEmitter::CRPC_release::propertyIndex = -1;
int32_t CEmitter::CRPC_attachToCamera::propertyIndex = -1;

namespace {

const char* const kClass = "CEmitter";
const uint32_t kDefaultGlowColor = 0xFF8040;
// The box the emitter answers collision queries with and tests for view.
const float kEmitterHalfSize = 0.5f;
// Scene flags of the view test, and the result bits that mean "in view".
const int kEmitterViewTestFlags = 0x42;
const int kEmitterInViewBits = 0x807;
// The largest flicker step range taken from a level.
const int kMaxFlickerAmount = 0xFFFF;

// The script operations: sent to the other stations by a network layer
// that sends calls, run here otherwise.
void sendOrRun(CEmitter* e, int32_t propertyIndex, void (*local)(CEmitter*))
{
    // The local function is a plain pointer, so the lambdas passed in cannot capture anything; an
    // operation with arguments needs its own path, as attachToCamera has.
    if (actorNetworkCallsStayLocal())
        local(e);
    else
        sendActorNetworkCall(e, propertyIndex, nullptr, 0);
}

CEmitter* emitter(void* frame, const char* method)
{
    // A null return makes each proxy below do nothing. These methods return nothing, so the object
    // is looked up with the no-result frame layout.
    return actorScriptObject<CEmitter>(frame, kActorScriptObjectNoResult, kClass, method);
}

void CEmitter_start_proxy(void* frame)
{
    if (CEmitter* e = emitter(frame, "start"))
        sendOrRun(e, CEmitter::CRPC_start::propertyIndex, [](CEmitter* x) { x->activate(true); });
}

void CEmitter_kill_proxy(void* frame)
{
    if (CEmitter* e = emitter(frame, "kill"))
        sendOrRun(e, CEmitter::CRPC_kill::propertyIndex, [](CEmitter* x) { x->activate(false); });
}

void CEmitter_release_proxy(void* frame)
{
    if (CEmitter* e = emitter(frame, "release"))
        sendOrRun(e, CEmitter::CRPC_release::propertyIndex, [](CEmitter* x) { x->release(); });
}

void CEmitter_attachToCamera_proxy(void* frame)
{
    CEmitter* e = emitter(frame, "attachToCamera");
    if (!e)
        return;
    // The object takes the first four bytes of the frame, so the argument starts at 4. It is read
    // before the branch because both the local and the sent form need it.
    const bool attach = veskoFrameBool(frame, 4);
    if (actorNetworkCallsStayLocal()) {
        e->attachToCamera(attach);
        return;
    }
    // The flag travels as one byte, matching CRPC_attachToCamera::kPayloadBytes; unpack_exec_local
    // reads back the same byte and treats nonzero as true.
    const uint8_t payload = attach ? 1 : 0;
    sendActorNetworkCall(e, CEmitter::CRPC_attachToCamera::propertyIndex, &payload, 1);
}

// The signature strings are what scripts bind to, so a changed argument list must be matched in
// the proxy's frame offsets.
const SActorScriptMethod kMethods[] = {
    {"void start()", CEmitter_start_proxy},
    {"void kill()", CEmitter_kill_proxy},
    {"void release()", CEmitter_release_proxy},
    {"void attachToCamera(bool bAttach)", CEmitter_attachToCamera_proxy},
};

// One 8-bit channel of a 0xRRGGBB colour.
int channel(uint32_t color, int shift)
{
    // For 0xFF8040, shifts 16, 8 and 0 give 255, 128 and 64.
    return int((color >> shift) & 0xFF);
}

} // namespace

void CEmitter::CRPC_start::unpack_exec_local(void*)
{
    // Acts on the owner directly and not through sendOrRun, so a received call is not sent out
    // again.
    owner->activate(true);
}

void CEmitter::CRPC_kill::unpack_exec_local(void*)
{
    owner->activate(false);
}

void CEmitter::CRPC_release::unpack_exec_local(void*)
{
    owner->release();
}

void CEmitter::CRPC_attachToCamera::unpack_exec_local(void* payload)
{
    owner->attachToCamera(*static_cast<const uint8_t*>(payload) != 0);
}

CEntity* CEmitter::CreateFunc()
{
    return new (std::nothrow) CEmitter;
}

// Builds the property table, the network calls and the script class. A null registry skips only
// the registration; the rest is still built.
void CEmitter::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    CNetEntityClassType& net = NetCEmitter_networkPropertyList;
    // The inherited properties go in first, so the emitter's own are added after them.
    t.inheritProperties();
    beginActorNetworkCalls(t, net);
    // Each row ties an editor label and a key to a member by offset and size, so a member that
    // changes type needs its row changed too. The sound name is also accepted under another key in
    // readPropertyText().
    const SActorProperty kProperties[] = {
        {P::eDataType_String, "Effect", "fxName", ENTITY_MEMBER_OFFSET(CEmitter, fxName), sizeof(DynamicString)},
        {P::eDataType_Int, "Type", "emitterActiveType", ENTITY_MEMBER_OFFSET(CEmitter, emitterActiveType), 4},
        {P::eDataType_Int, "Current State", "emitterState", ENTITY_MEMBER_OFFSET(CEmitter, emitterState), 4},
        {P::eDataType_Int, "Active (Master on/off)", "emitterActive", ENTITY_MEMBER_OFFSET(CEmitter, emitterActive),
         4},
        {P::eDataType_Float, "Min emit time", "minEmitTime", ENTITY_MEMBER_OFFSET(CEmitter, minEmitTime), 4},
        {P::eDataType_Float, "Max emit time", "maxEmitTime", ENTITY_MEMBER_OFFSET(CEmitter, maxEmitTime), 4},
        {P::eDataType_Float, "Min wait time", "minWaitTime", ENTITY_MEMBER_OFFSET(CEmitter, minWaitTime), 4},
        {P::eDataType_Float, "Max wait time", "maxWaitTime", ENTITY_MEMBER_OFFSET(CEmitter, maxWaitTime), 4},
        {P::eDataType_Int, "Add Glow ?", "addGlow", ENTITY_MEMBER_OFFSET(CEmitter, addGlow), 4},
        {P::eDataType_Float, "Glow radius", "glowRadius", ENTITY_MEMBER_OFFSET(CEmitter, glowRadius), 4},
        {P::eDataType_Int, "Should Flicker ?", "shouldFlicker", ENTITY_MEMBER_OFFSET(CEmitter, shouldFlicker), 4},
        {P::eDataType_Int, "Range to flicker", "flickerAmount", ENTITY_MEMBER_OFFSET(CEmitter, flickerAmount), 4},
        {P::eDataType_Unsigned, "Start color", "startColor", ENTITY_MEMBER_OFFSET(CEmitter, startColor), 4},
        {P::eDataType_Unsigned, "End color", "endColor", ENTITY_MEMBER_OFFSET(CEmitter, endColor), 4},
        {P::eDataType_Unsigned, "Current color", "currentColor", ENTITY_MEMBER_OFFSET(CEmitter, currentColor), 4},
        {P::eDataType_String, "Sound", "soundName", ENTITY_MEMBER_OFFSET(CEmitter, soundName), sizeof(DynamicString)},
        {P::eDataType_Int, "Set volume ?", "overrideSoundVolume", ENTITY_MEMBER_OFFSET(CEmitter, overrideSoundVolume),
         4},
        {P::eDataType_Float, "Volume", "soundVolume", ENTITY_MEMBER_OFFSET(CEmitter, soundVolume), 4},
        {P::eDataType_Int, "Set 3D properties ?", "overrideSoundMinMaxDist",
         ENTITY_MEMBER_OFFSET(CEmitter, overrideSoundMinMaxDist), 4},
        {P::eDataType_Float, "Minimum distance", "soundMinDist", ENTITY_MEMBER_OFFSET(CEmitter, soundMinDist), 4},
        {P::eDataType_Float, "Maximum distance", "soundMaxDist", ENTITY_MEMBER_OFFSET(CEmitter, soundMaxDist), 4},
    };
    addActorProperties(t, kProperties);
    addActorNetworkCall(t, net, "CEmitter_CRPC_start", ENTITY_MEMBER_OFFSET(CEmitter, startRpc),
                        CRPC_start::kPayloadBytes, &CRPC_start::propertyIndex);
    addActorNetworkCall(t, net, "CEmitter_CRPC_kill", ENTITY_MEMBER_OFFSET(CEmitter, killRpc),
                        CRPC_kill::kPayloadBytes, &CRPC_kill::propertyIndex);
    addActorNetworkCall(t, net, "CEmitter_CRPC_release", ENTITY_MEMBER_OFFSET(CEmitter, releaseRpc),
                        CRPC_release::kPayloadBytes, &CRPC_release::propertyIndex);
    addActorNetworkCall(t, net, "CEmitter_CRPC_attachToCamera", ENTITY_MEMBER_OFFSET(CEmitter, attachToCameraRpc),
                        CRPC_attachToCamera::kPayloadBytes, &CRPC_attachToCamera::propertyIndex);
    VeskoVirtualMachine::exportClass(kClass, "CActor", -1);
    exportActorScriptMethods(kClass, kMethods);
}

// The defaults describe a continuous emitter that is already switched on, so it emits without any
// script call. All emit and wait times start at zero, and the three colours are equal, which
// leaves flicker() no room to move until a level sets them apart.
CEmitter::CEmitter()
    : fxHandle(0), emitterActiveType(eEmitterType_Continuous), emitterState(1), emitterActive(1),
      attachedToCamera(false), minEmitTime(0.0f), maxEmitTime(0.0f), emitTimer(0.0f), minWaitTime(0.0f),
      maxWaitTime(0.0f), waitTimer(0.0f), addGlow(0), glowRadius(0.0f), shouldFlicker(0), flickerAmount(50),
      startColor(kDefaultGlowColor), endColor(kDefaultGlowColor), currentColor(kDefaultGlowColor),
      overrideSoundVolume(0), soundVolume(0.0f), overrideSoundMinMaxDist(0), soundMinDist(0.0f), soundMaxDist(0.0f),
      startRpc(this), killRpc(this), releaseRpc(this), attachToCameraRpc(this)
{
}

CEmitter::~CEmitter()
{
    // The effect is killed through its handle here because nothing else would hold that handle
    // once the emitter is gone. The playing instance is then let go before the sound it came from.
    killEffect();
    soundInstance.release();
    sound.release();
}

bool CEmitter::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // The comparison ignores case, and a null tag falls through to the actor base.
    if (tag && __zel_stricmp(tag, "wavName") == 0)
        return CRWBase::readText_String(in, &soundName, error);
    return CActor::readPropertyText(tag, in, error);
}

void CEmitter::sendJoinProgressUpdate()
{
    CActor::sendJoinProgressUpdate();
    // When calls stay local this runs activate(true) on this emitter itself, which draws a new
    // emit time but leaves a running sound or effect alone.
    if (emitterActive == 1)
        sendOrRun(this, CRPC_start::propertyIndex, [](CEmitter* x) { x->activate(true); });
}

void CEmitter::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // The base moves the actor first, so the effect is placed from the new pos and orient.
    CActorBase::setPos(position, rotationMatrix);
    if (!fxName.isEmpty() && effectIsLive() && gActorEffectHooks.placeEffect)
        gActorEffectHooks.placeEffect(fxHandle, pos, orient);
}

bool CEmitter::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // The first emit period is the full maximum and uses no random draw; later ones come from
    // randomEmitTime() in activate().
    emitTimer = maxEmitTime;
    // Without a cacheEffect hook the step is skipped and set-up goes on; only a hook that reports
    // failure stops it.
    if (!fxName.isEmpty() && gActorEffectHooks.cacheEffect &&
        !gActorEffectHooks.cacheEffect(fxName, error, warnings))
        return false;
    setBoundingBox(CBoundingBox3D(CVector(-kEmitterHalfSize, -kEmitterHalfSize, -kEmitterHalfSize),
                                  CVector(kEmitterHalfSize, kEmitterHalfSize, kEmitterHalfSize)));
    // Setting up again must not leave an effect from the earlier run playing, so the handle is
    // killed and cleared along with the sound instance.
    killEffect();
    soundInstance = 0;
    if (!soundName.isEmpty())
        sound.cache(soundName, error, warnings, true);
    // A one-shot is armed whatever state the level gave it; the other types keep the level's
    // values.
    if (emitterActiveType == eEmitterType_OneShot) {
        emitterState = 1;
        emitterActive = 1;
    }
    return true;
}

bool CEmitter::effectIsLive() const
{
    // Needs both a handle and a hook that confirms it. An effect that has run out keeps its
    // nonzero handle but counts as not live, so process() can start it again.
    return fxHandle != 0 && gActorEffectHooks.isEffectActive && gActorEffectHooks.isEffectActive(fxHandle);
}

float CEmitter::randomEmitTime() const
{
    // Blends linearly between the bounds: with 1 and 3, a draw of 0.25 gives 1.5. Equal bounds
    // give a fixed time but still use up one draw.
    return minEmitTime + (maxEmitTime - minEmitTime) * randomUnit();
}

float CEmitter::randomWaitTime() const
{
    return minWaitTime + (maxWaitTime - minWaitTime) * randomUnit();
}

void CEmitter::startSound(bool byAddress)
{
    // The overrides below act on the instance, so they can only be applied once it has been
    // started.
    soundInstance = byAddress ? sound.start(&pos, this) : sound.start(pos, this);
    if (overrideSoundVolume)
        soundInstance.setCueVolume(soundVolume);
    if (overrideSoundMinMaxDist)
        soundInstance.setMinMaxDist(soundMinDist, soundMaxDist);
}

void CEmitter::startEffect()
{
    if (!gActorEffectHooks.startEffect)
        return;
    fxHandle = gActorEffectHooks.startEffect(fxName, 0, true);
    // A one-shot keeps the effect's own duration so that it can finish by itself.
    if (emitterActiveType != eEmitterType_OneShot && gActorEffectHooks.setEffectDuration)
        gActorEffectHooks.setEffectDuration(fxHandle, 0.0f);
    if (gActorEffectHooks.placeEffect)
        gActorEffectHooks.placeEffect(fxHandle, pos, orient);
}

void CEmitter::killEffect()
{
    if (fxHandle && gActorEffectHooks.killEffect)
        gActorEffectHooks.killEffect(fxHandle);
    // Cleared even without a hook, so a second kill does nothing.
    fxHandle = 0;
}

void CEmitter::stopSoundAndEffect()
{
    soundInstance.stop(false, false);
    killEffect();
}

// Starting twice is harmless to what already plays: the timer is redrawn, but a running sound or
// live effect is not started again. Stopping resets the phase and the master switch together,
// which is why the on/off cycle in process() has to switch the emitter back on afterwards.
void CEmitter::activate(bool on)
{
    if (!on) {
        emitTimer = 0.0f;
        emitterState = 0;
        emitterActive = 0;
        if (emitterActiveType != eEmitterType_OneShot)
            stopSoundAndEffect();
        // A one-shot's effect runs out on its own.
        fxHandle = 0;
        return;
    }
    emitterActive = 1;
    emitterState = 1;
    // Drawn on every start, whether or not the type or the sound uses it, so the number of random
    // draws per start stays the same.
    emitTimer = randomEmitTime();
    if (sound && !soundInstance.isActive()) {
        startSound(emitterActiveType == eEmitterType_OneShot);
        // Once its sound or effect has started, a one-shot is finished as far as process() is
        // concerned: the switch goes off and nothing is started again. With neither to start, the
        // switch stays on and process() runs the emit timer, for instance for a glow alone.
        if (emitterActiveType == eEmitterType_OneShot)
            emitterActive = 0;
    }
    if (!fxName.isEmpty() && !effectIsLive()) {
        startEffect();
        if (emitterActiveType == eEmitterType_OneShot)
            emitterActive = 0;
    }
}

// Differs from activate(false) in handing the effect to releaseEffect instead of killing it.
void CEmitter::release()
{
    emitTimer = 0.0f;
    emitterState = 0;
    emitterActive = 0;
    if (emitterActiveType != eEmitterType_OneShot) {
        soundInstance.stop(false, false);
        if (fxHandle && gActorEffectHooks.releaseEffect)
            gActorEffectHooks.releaseEffect(fxHandle);
    }
    // The handle must be dropped here: the next process() finds the emitter off and calls
    // stopSoundAndEffect(), which would kill the released effect at once if the handle were still
    // held.
    fxHandle = 0;
}

void CEmitter::flicker()
{
    // A level's range far beyond a channel's would overflow the draw.
    const int amount = flickerAmount < -kMaxFlickerAmount  ? -kMaxFlickerAmount
                       : flickerAmount > kMaxFlickerAmount ? kMaxFlickerAmount
                                                           : flickerAmount;
    // One draw ahead of the channels' three.
    randomStep();
    // The top byte is always set in the result, and the loop fills red, green and blue in that
    // order, one draw each.
    uint32_t color = 0xFF000000u;
    for (int shift = 16; shift >= 0; shift -= 8) {
        // With a range of 50, start 0x804020 and end 0xFF8040, a red of 255 that draws -30 becomes
        // 225 and stays, while a blue of 64 that draws +20 becomes 84 and is held at 64.
        int value = channel(currentColor, shift) + iRand(-amount, amount);
        if (value < channel(startColor, shift))
            value = channel(startColor, shift);
        else if (value > channel(endColor, shift))
            value = channel(endColor, shift);
        color |= uint32_t(value) << shift;
    }
    currentColor = color;
}

// Advances the timers, decides whether this frame emits, then either feeds the glow, effect and
// sound or stops them.
void CEmitter::process(float dt)
{
    CVector cameraPos;
    CEulerAngles cameraAngles;
    // Done first so that the glow, effect and sound below all use this frame's position. If no
    // camera is available, the emitter stays where it was.
    if (attachedToCamera && getMainViewCamera(&cameraPos, &cameraAngles))
        setPosEulerAngles(&cameraPos, &cameraAngles);

    bool emits = false;
    // Only the exact value 1 counts as on.
    if (emitterActive != 1) {
        emitterState = 0;
    } else {
        emitTimer -= dt;
        switch (emitterActiveType) {
        case eEmitterType_OneShot:
            // With no emit time the one-shot emits for a single frame: the phase is 1 on the first
            // pass, is cleared here, and fails the test from then on.
            if (maxEmitTime == 0.0f) {
                emits = emitterState == 1;
                emitterState = 0;
            } else if (emitTimer > 0.0f) {
                emits = true;
                emitterState = 1;
            } else {
                // The time is up. The handle is forgotten without a kill, so the effect plays to
                // its end.
                activate(false);
            }
            break;
        case eEmitterType_OnOff:
            if (emitterState == 1) {
                if (emitTimer > 0.0f) {
                    emits = true;
                } else {
                    activate(false);
                    // activate(false) has just cleared the master switch; without setting it again
                    // the cycle would end after one burst. The phase stays 0, which sends the next
                    // frame into the waiting branch.
                    emitterActive = 1;
                    waitTimer = randomWaitTime();
                }
            } else {
                waitTimer -= dt;
                if (waitTimer <= 0.0f) {
                    // Draws the next emit time and starts the sound and effect, so the new burst
                    // begins in the same frame the wait ends.
                    activate(true);
                    emits = true;
                }
            }
            break;
        case eEmitterType_Continuous:
            // A continuous emitter restarts its sound whenever it has ended.
            if (sound && !soundInstance.isActive())
                startSound(false);
            emitterState = 1;
            emits = true;
            break;
        default:
            break;
        }
    }

    if (emits) {
        if (addGlow) {
            if (shouldFlicker)
                flicker();
            // Queued again in each emitting frame, for the next frame only.
            gDynamicLightQueue->addGlowNextFrame(&pos, glowRadius, currentColor, 0, 0, 0);
        }
        // Restarts an effect that ran out or was killed while the emitter is still meant to emit.
        if (!fxName.isEmpty() && !effectIsLive())
            startEffect();
        soundInstance.setPosition(pos);
    } else if (emitterActiveType != eEmitterType_OneShot) {
        // Reached in each silent frame of a repeating emitter; killEffect() does nothing when no
        // handle is held. A one-shot is left out so its effect and sound can finish.
        stopSoundAndEffect();
    }
}

void CEmitter::stopProcessing(EStopProcessingReason reason)
{
    // Leaves the switch, phase and timers alone, so when processing resumes process() starts the
    // effect again if the emitter is still emitting.
    CActor::stopProcessing(reason);
    killEffect();
    soundInstance.stop(false, false);
}

CDisplayListNode* CEmitter::addToDisplayList(CDisplayList& list)
{
    // The box is relative to the actor, so it is tested under the actor's transform, which must be
    // restored before returning.
    list.instance(pos, rotation);
    if (list.checkBox(getBoundingBox(), kEmitterViewTestFlags) & kEmitterInViewBits)
        markVisible();
    list.instanceRestore();
    return nullptr;
}

int CEmitter::getSaveStateSize()
{
    // Has to equal what saveState() writes and loadState() reads, so the three change together.
    // The emit and wait timers are not added here.
    return CActor::getSaveStateSize() + kActorEnabledStateBytes;
}

void CEmitter::saveState(COutStream& out)
{
    saveActorEnabledState(*this, out);
}

bool CEmitter::loadState(CInStream& in, String& error)
{
    return loadActorEnabledState(*this, kClass, in, error);
}
