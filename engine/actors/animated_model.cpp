// CAnimatedModel (see animated_model.h).
#include "engine/actors/animated_model.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_net_calls.h"
#include "engine/actors/actor_script.h"
#include "engine/core/byteorder.h"
#include "engine/entity/actor_net.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/model_rigid.h"
#include "engine/script/vesko_vm.h"

// Turns time into an animation fraction from 0 to 1 and poses the model with it, by stepping the
// current fraction or by sampling a wave. Script calls enter through the proxies; play, stop and
// setFrame then pass a send helper, which runs the operation here or packs it for
// unpack_exec_local to run elsewhere. While playing, process applies the speed ramp, advances the
// pose and then moves the geoms. These paths share speed, speedRate, waveTime and waveform. Both
// play and setFrame end up in setupWaveform, which overwrites waveTime, so code that needs its own
// wave time must set it afterwards.
const char* const kPlaceholderModelName = "placeholder_ani.smf";

int32_t CAnimatedModel::fileVersion = 1;
CNetEntityClassType CAnimatedModel::NetCAnimatedModel_networkPropertyList;
CEntityClassType CAnimatedModel::registryEntry("CAnimatedModel", &CAnimatedModel::CreateFunc,
                                               &CAnimatedModel::fileVersion, 1, &CProp::registryEntry,
                                               sizeof(CAnimatedModel),
                                               &CAnimatedModel::NetCAnimatedModel_networkPropertyList);

// Each index stays -1 until initClass registers its call; the send helpers pass it on to name the
// call.
int32_t CAnimatedModel::CRPC_net_setAnimFrameAndTimer::propertyIndex = -1;
int32_t CAnimatedModel::CRPC_play::propertyIndex = -1;
int32_t CAnimatedModel::CRPC_stop::propertyIndex = -1;
int32_t CAnimatedModel::CRPC_setFrame::propertyIndex = -1;

namespace {

const char* const kClass = "CAnimatedModel";

// The calls that go to other stations: with a network layer that sends
// calls the payload is handed to it, otherwise the call runs here.
void sendPlay(CAnimatedModel* m, bool forward, int pattern, float speed, float rampTime)
{
    if (actorNetworkCallsStayLocal()) {
        m->play(forward, pattern, speed, rampTime);
        return;
    }
    uint8_t payload[CAnimatedModel::CRPC_play::kPayloadBytes];
    // Four big-endian words, in the order CRPC_play::unpack_exec_local reads them. The pattern
    // travels as uint32_t and is cast back to int32_t there, so a negative value survives.
    writeBE32(payload, forward ? 1u : 0u);
    writeBE32(payload + 4, uint32_t(pattern));
    writeBEFloat(payload + 8, speed);
    writeBEFloat(payload + 12, rampTime);
    sendActorNetworkCall(m, CAnimatedModel::CRPC_play::propertyIndex, payload, sizeof payload);
}

// Serves the calls that take a single float. propertyIndex and local must name the same operation:
// one identifies the call that is sent, the other is what runs here.
void sendFloatCall(CAnimatedModel* m, int32_t propertyIndex, void (CAnimatedModel::*local)(float), float value)
{
    if (actorNetworkCallsStayLocal()) {
        (m->*local)(value);
        return;
    }
    uint8_t payload[4];
    writeBEFloat(payload, value);
    sendActorNetworkCall(m, propertyIndex, payload, sizeof payload);
}

void sendFrameAndTimer(CAnimatedModel* m, float frame, float time)
{
    if (actorNetworkCallsStayLocal()) {
        m->setFrameAndTimer(frame, time);
        return;
    }
    uint8_t payload[CAnimatedModel::CRPC_net_setAnimFrameAndTimer::kPayloadBytes];
    writeBEFloat(payload, frame);
    writeBEFloat(payload + 4, time);
    sendActorNetworkCall(m, CAnimatedModel::CRPC_net_setAnimFrameAndTimer::propertyIndex, payload, sizeof payload);
}

// On a null object this raises the script exception and returns null, so the proxies must test the
// result; they then leave any result cell unwritten.
CAnimatedModel* model(void* frame, int offset, const char* method)
{
    return actorScriptObject<CAnimatedModel>(frame, offset, kClass, method);
}

// Arguments follow the object in four-byte cells: object at 0, forward at 4, pattern at 8, speed
// at 12, ramp time at 16.
void CAnimatedModel_play_proxy(void* frame)
{
    if (CAnimatedModel* m = model(frame, kActorScriptObjectNoResult, "play"))
        sendPlay(m, veskoFrameBool(frame, 4), veskoFrameInt(frame, 8), veskoFrameFloat(frame, 12),
                 veskoFrameFloat(frame, 16));
}

void CAnimatedModel_stop_proxy(void* frame)
{
    if (CAnimatedModel* m = model(frame, kActorScriptObjectNoResult, "stop"))
        sendFloatCall(m, CAnimatedModel::CRPC_stop::propertyIndex, &CAnimatedModel::stop, veskoFrameFloat(frame, 4));
}

// The result cell takes offset 0 here, which moves the object to offset 4.
void CAnimatedModel_isPlaying_proxy(void* frame)
{
    if (CAnimatedModel* m = model(frame, kActorScriptObjectScalarResult, "isPlaying"))
        setVeskoFrameBool(frame, 0, m->isPlaying());
}

void CAnimatedModel_setFrame_proxy(void* frame)
{
    if (CAnimatedModel* m = model(frame, kActorScriptObjectNoResult, "setFrame"))
        sendFloatCall(m, CAnimatedModel::CRPC_setFrame::propertyIndex, &CAnimatedModel::setFrame,
                      veskoFrameFloat(frame, 4));
}

void CAnimatedModel_getFrame_proxy(void* frame)
{
    if (CAnimatedModel* m = model(frame, kActorScriptObjectScalarResult, "getFrame"))
        setVeskoFrameFloat(frame, 0, m->getFrame());
}

void CAnimatedModel_getLastFrame_proxy(void* frame)
{
    if (CAnimatedModel* m = model(frame, kActorScriptObjectScalarResult, "getLastFrame"))
        setVeskoFrameFloat(frame, 0, m->getLastFrame());
}

// Each declaration has to agree with the offsets its proxy reads: a new result or an inserted
// parameter shifts the cells after it.
const SActorScriptMethod kMethods[] = {
    {"void play(bool forward = true, EAnimatedModelPlayPattern pattern = eAnimatedModelPlayPattern_None, "
     "float newSpeed = 1.0f, float rampTime = 0.0f)",
     CAnimatedModel_play_proxy},
    {"void stop(float rampTime = 0.0f)", CAnimatedModel_stop_proxy},
    {"bool isPlaying()", CAnimatedModel_isPlaying_proxy},
    {"void setFrame(float frame)", CAnimatedModel_setFrame_proxy},
    {"float getFrame()", CAnimatedModel_getFrame_proxy},
    {"float getLastFrame()", CAnimatedModel_getLastFrame_proxy},
};

} // namespace

// The unpackers call the operation itself, not its send helper, so a received call is not sent out
// again.
void CAnimatedModel::CRPC_net_setAnimFrameAndTimer::unpack_exec_local(void* payload)
{
    const uint8_t* b = static_cast<const uint8_t*>(payload);
    owner->setFrameAndTimer(readBEFloat(b), readBEFloat(b + 4));
}

void CAnimatedModel::CRPC_play::unpack_exec_local(void* payload)
{
    const uint8_t* b = static_cast<const uint8_t*>(payload);
    owner->play(readBE32(b) != 0, int32_t(readBE32(b + 4)), readBEFloat(b + 8), readBEFloat(b + 12));
}

void CAnimatedModel::CRPC_stop::unpack_exec_local(void* payload)
{
    owner->stop(readBEFloat(payload));
}

void CAnimatedModel::CRPC_setFrame::unpack_exec_local(void* payload)
{
    owner->setFrame(readBEFloat(payload));
}

// Returns null instead of throwing when memory runs out.
CEntity* CAnimatedModel::CreateFunc()
{
    return new (std::nothrow) CAnimatedModel;
}

// A null registry skips only the registration; the properties, network calls and script exports
// are still set up.
void CAnimatedModel::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    CNetEntityClassType& net = NetCAnimatedModel_networkPropertyList;
    t.inheritProperties();
    beginActorNetworkCalls(t, net);
    // Calls and plain properties are added in the order of the data members in the class.
    addActorNetworkCall(t, net, "CAnimatedModel_CRPC_net_setAnimFrameAndTimer",
                        ENTITY_MEMBER_OFFSET(CAnimatedModel, setAnimFrameAndTimerRpc),
                        CRPC_net_setAnimFrameAndTimer::kPayloadBytes, &CRPC_net_setAnimFrameAndTimer::propertyIndex);
    t.add(P::eDataType_Int, "Wave Form", "playPattern", ENTITY_MEMBER_OFFSET(CAnimatedModel, playPattern), true,
          sizeof(int32_t));
    t.add(P::eDataType_Bool, "Play", "playing", ENTITY_MEMBER_OFFSET(CAnimatedModel, playing), true, sizeof(bool));
    t.add(P::eDataType_Float, "Speed", "speed", ENTITY_MEMBER_OFFSET(CAnimatedModel, speed), true, sizeof(float));
    t.add(P::eDataType_Bool, "Play forward", "playsForward", ENTITY_MEMBER_OFFSET(CAnimatedModel, playsForward), true,
          sizeof(bool));
    addActorNetworkCall(t, net, "CAnimatedModel_CRPC_play", ENTITY_MEMBER_OFFSET(CAnimatedModel, playRpc),
                        CRPC_play::kPayloadBytes, &CRPC_play::propertyIndex);
    addActorNetworkCall(t, net, "CAnimatedModel_CRPC_stop", ENTITY_MEMBER_OFFSET(CAnimatedModel, stopRpc),
                        CRPC_stop::kPayloadBytes, &CRPC_stop::propertyIndex);
    addActorNetworkCall(t, net, "CAnimatedModel_CRPC_setFrame", ENTITY_MEMBER_OFFSET(CAnimatedModel, setFrameRpc),
                        CRPC_setFrame::kPayloadBytes, &CRPC_setFrame::propertyIndex);
    VeskoVirtualMachine::exportClass(kClass, "CProp", -1);
    exportActorScriptMethods(kClass, kMethods);
}

// The script declaration of play names this enumeration and its None value, so renaming either
// here means changing that text too.
void AnimatedModelGlobals::initClass()
{
    static const struct {
        const char* name;
        int value;
    } kValues[] = {
        {"eAnimatedModelPlayPattern_None", eAnimatedModelPlayPattern_None},
        {"eAnimatedModelPlayPattern_Saw", eAnimatedModelPlayPattern_Saw},
        {"eAnimatedModelPlayPattern_Triangle", eAnimatedModelPlayPattern_Triangle},
        {"eAnimatedModelPlayPattern_Sine", eAnimatedModelPlayPattern_Sine},
        {"eAnimatedModelPlayPattern_Max", eAnimatedModelPlayPattern_Max},
    };
    VeskoVirtualMachine::exportEnum("EAnimatedModelPlayPattern");
    for (const auto& v : kValues)
        VeskoVirtualMachine::exportEnumValue("EAnimatedModelPlayPattern", v.name, v.value);
}

CAnimatedModel::CAnimatedModel()
    : setAnimFrameAndTimerRpc(this), playPattern(eAnimatedModelPlayPattern_Saw), playing(false), speed(1.0f),
      playsForward(true), playRpc(this), stopRpc(this), setFrameRpc(this), targetSpeed(1.0f), speedRate(0.0f),
      waveTime(0.0f)
{
    modelInstance.setModelName(kPlaceholderModelName);
    waveform.reset();
}

bool CAnimatedModel::setup(String& error, CStrList& warnings)
{
    if (!CProp::setup(error, warnings))
        return false;
    actorFlags |= kActorFlagWantsProcessing;
    // For pattern None setupWaveform leaves the wave's shape alone, so the reset gives it a known
    // one first.
    waveform.reset();
    setupWaveform();
    // Has to follow setupWaveform, which derives waveTime from the model's current position.
    waveTime = 0.0f;
    return true;
}

float CAnimatedModel::animationLength() const
{
    if (!modelInstance.hasModel())
        return 0.0f;
    const CModel* m = modelInstance.getModelPtr();
    // Written as a negated comparison so that a frame rate that is not a number is turned away as
    // well.
    if (m->frameCount < 2 || !(m->framesPerSecond > 0.0f))
        return 0.0f;
    // There is one interval fewer than there are frames: 31 frames at 30 per second last 30 / 30 =
    // 1 second.
    return float(m->frameCount - 1) / m->framesPerSecond;
}

void CAnimatedModel::setupWaveform()
{
    const float length = animationLength();
    // One cycle per animation length; a length of 0 gives frequency 0 instead of a division by
    // zero.
    waveform.frequency = length > 0.0f ? 1.0f / length : 0.0f;
    waveTime = speed * length * (modelInstance.hasModel() ? modelInstance.getCurrentPercent() : 0.0f);
    switch (playPattern) {
    case eAnimatedModelPlayPattern_Saw:
        // A wave left offset by an earlier sine would play only part of the
        // animation: each pattern starts from a plain wave.
        waveform.bias = waveform.phaseShift = 0.0f;
        waveform.type = eWaveType_Saw;
        waveform.amplitude = 1.0f;
        break;
    case eAnimatedModelPlayPattern_Triangle:
        waveform.bias = waveform.phaseShift = 0.0f;
        waveform.type = eWaveType_Triangle;
        // A triangle cycle runs to the end and back, which takes two lengths: a 1 second animation
        // gets frequency 0.5 and a 2 second cycle.
        waveform.frequency *= 0.5f;
        waveform.amplitude = 1.0f;
        waveTime *= 0.5f;
        break;
    case eAnimatedModelPlayPattern_Sine:
        waveform.type = eWaveType_Sine;
        waveform.frequency *= 0.5f;
        waveform.phaseShift = 0.75f;
        // A sine swings between -1 and 1, so amplitude 0.5 with bias 0.5 maps it to 0 through 1,
        // the range of the animation fraction.
        waveform.amplitude = 0.5f;
        waveform.bias = 0.5f;
        waveTime *= 0.5f;
        break;
    // Pattern None needs no wave, since advanceAnimation steps the model's own fraction.
    default:
        break;
    }
}

// Poses the model and takes the bounding box from the new pose. Under pattern None it also clears
// playing when the animation passes its end, or its start when going backwards.
float CAnimatedModel::advanceAnimation(float dt)
{
    if (!modelInstance.hasModel())
        return 0.0f;
    const float scaled = speed > 0.0f ? dt * speed : dt;
    float fraction;
    if (playPattern == eAnimatedModelPlayPattern_None) {
        // The speed scales both the time and the step: it counts twice.
        const CModel* m = modelInstance.getModelPtr();
        // At speed 1, with 31 frames at 30 per second and dt 0.1, the step is 0.1 * 30 / 30 = 0.1.
        // With fewer than two frames or no frame rate the step is 1, the whole range at once.
        const float step = m->frameCount > 1 && m->framesPerSecond > 0.0f
                               ? scaled * (speed * m->framesPerSecond / float(m->frameCount - 1))
                               : 1.0f;
        const float current = modelInstance.getCurrentPercent();
        if (playsForward) {
            fraction = current + step;
            // The comparison is strict: landing exactly on 1 leaves playing set, and the next step
            // that goes past 1 is clamped and ends it.
            if (fraction > 1.0f) {
                fraction = 1.0f;
                playing = false;
            }
        } else {
            fraction = current - step;
            if (fraction < 0.0f) {
                fraction = 0.0f;
                playing = false;
            }
        }
    } else {
        waveTime += scaled;
        fraction = waveform.compute(waveTime);
        // Backwards mirrors the wave: 0.25 becomes 0.75.
        if (!playsForward)
            fraction = 1.0f - fraction;
    }
    modelInstance.setToPercent(fraction);
    setBoundingBox(modelInstance.getBoundingBox());
    return fraction;
}

void CAnimatedModel::process(float dt)
{
    if (playing) {
        // A speed that is not a number (a level's) counts as 0: the model
        // stops instead of playing on for ever at no frame in particular.
        if (std::isnan(speed))
            speed = 0.0f;
        // The ramp runs before the stop test at the end of this block. A play that ramps up from
        // speed 0 has therefore gained some speed by then, given a dt above 0; tested first, it
        // would end on its first frame.
        if (std::fabs(speedRate) > kMinSpeedRate) {
            speed += speedRate * dt;
            // The rate's sign tells from which side the target is approached, so an overshoot is
            // caught both ways. With target 1, speed 0.9, rate 1 and dt 0.2, the speed reaches
            // 1.1, is set to 1, and the ramp ends.
            if ((speedRate > 0.0f && speed >= targetSpeed) || (speedRate < 0.0f && speed <= targetSpeed)) {
                speed = targetSpeed;
                speedRate = 0.0f;
            }
            // Slowing down from an infinite speed gives infinity minus
            // infinity: that too ends at 0.
            if (!(speed >= 0.0f))
                speed = 0.0f;
        }
        advanceAnimation(dt);
        // Comes after advanceAnimation because the geoms follow the pose it has just set.
        updateGeoms();
        // A ramped stop ends here: stop only aims the speed at 0, and playing is cleared once it
        // arrives.
        if (speed <= 0.0f)
            playing = false;
    }
    positionAttachedActors();
}

void CAnimatedModel::play(bool forward, int pattern, float newSpeed, float rampTime)
{
    playing = true;
    playsForward = forward;
    playPattern = pattern;
    // The ramp starts from the current speed: going from 1 to 3 over 2 seconds gives a rate of 1
    // per second. A negative or not-a-number newSpeed fails this test and takes the immediate
    // branch.
    if (rampTime > 0.0f && newSpeed >= 0.0f) {
        targetSpeed = newSpeed;
        speedRate = (newSpeed - speed) / rampTime;
        // A ramp so short (or between speeds so far apart) that its rate is
        // no finite number is no ramp: the speed is set at once, since a
        // frame of no length would make infinity times 0 of it.
        if (!std::isfinite(speedRate)) {
            speed = newSpeed;
            speedRate = 0.0f;
        }
    } else {
        // A speed set at once ends any ramp still running: a stop's slow-down
        // left over would otherwise carry on and halt the new play.
        speed = newSpeed;
        targetSpeed = newSpeed;
        speedRate = 0.0f;
    }
    // A negative speed, or one that is not a number, plays as 0.
    if (!(speed >= 0.0f))
        speed = 0.0f;
    // Has to come last, as it reads the pattern and speed settled above.
    setupWaveform();
}

void CAnimatedModel::stop(float rampTime)
{
    if (rampTime > 0.0f) {
        targetSpeed = 0.0f;
        // From speed 2 over 4 seconds the rate is -0.5. From speed 0 there is no ramp, and process
        // ends playing on its next run.
        speedRate = -speed / rampTime;
    } else {
        // The ramp's fields can stay as they are: process does not read them while playing is
        // false, and play replaces them.
        playing = false;
    }
}

void CAnimatedModel::setFrame(float frame)
{
    if (!modelInstance.hasModel())
        return;
    // Taken before the jump and compared after it, so a request that ends on the same frame skips
    // the geom update.
    const float old = modelInstance.getCurrentFrame();
    modelInstance.setToFrame(frame);
    setBoundingBox(modelInstance.getBoundingBox());
    setupWaveform();
    if (modelInstance.getCurrentFrame() != old && useCollisionParts)
        updateGeoms();
}

void CAnimatedModel::setFrameAndTimer(float frame, float time)
{
    setFrame(frame);
    // Must follow setFrame, whose setupWaveform call overwrites waveTime.
    waveTime = time;
}

void CAnimatedModel::sendJoinProgressUpdate()
{
    CActor::sendJoinProgressUpdate();
    if (!playing)
        return;
    // Saved first because a sendPlay that runs locally rebuilds the wave and replaces waveTime.
    // The frame-and-timer call at the end puts the saved value back.
    const float keptTime = waveTime;
    // A running ramp is passed on with the time it has left: at speed 2, heading for 3 at 0.5 per
    // second, that is (3 - 2) / 0.5 = 2 seconds.
    if (std::fabs(speedRate) > kMinSpeedRate)
        sendPlay(this, playsForward, playPattern, targetSpeed, (targetSpeed - speed) / speedRate);
    else
        sendPlay(this, playsForward, playPattern, speed, 0.0f);
    sendFrameAndTimer(this, getFrame(), keptTime);
}
