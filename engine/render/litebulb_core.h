// The part of a light bulb actor that CLiteBulb and CLiteBulbFast share:
// the on and flicker colours, the switch, the lightning link, the bulb
// model with its "light_on" / "light_off" parts, and up to ten influencing
// actors that move and tilt the light.
//
// Each bulb class holds one SLiteBulbCore (member `bulb`) beside its own
// light info and calls its steps from setup and process; the core never
// owns the actor. The light reaches the renderer only through the dynamic
// light queue, one copy per frame. Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/entity_handle.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/render/model_cache.h"

class CActor;
class CActorBase;
class CDisplayList;
class CDisplayListNode;
class CDynamicLightInfo;
class CEntityClassType;
class CStrList;
class CInStream;
class CWriter;

// Each 8-bit channel a + t (b - a), truncated toward zero, clamped to 0-255.
unsigned lerpARGB(unsigned a, unsigned b, float t);

struct SLiteBulbCore {
    static constexpr int kMaxInfluences = 10;

    SLiteBulbCore();
    ~SLiteBulbCore();

    // Registers "Color", "Intensity" and "Is initially ON" of the class whose
    // core member starts at coreOffset.
    static void addOnProperties(CEntityClassType& type, unsigned long coreOffset);
    // Registers the lightning switches, the model, collision, flicker,
    // offset and influence properties, in that order.
    static void addSharedProperties(CEntityClassType& type, unsigned long coreOffset);

    // Whether a model name is set.
    bool hasModelName() const { return modelInstance.getModelName()[0] != 0; }
    // The light takes the actor's name and pose, and its derived values.
    void takeActorPose(const CActorBase& actor, CDynamicLightInfo& light) const;
    // Set-up of the light from the actor and the on colour, of the model
    // and its parts, and of the actor's box (the light's body box joined
    // with the model's); false when the model fails.
    bool setupLight(CActorBase& actor, CDynamicLightInfo& light, String& error, CStrList& warnings);
    // Actor flags from the model and "Should collide"; the influences and
    // the rest pose.
    void setupActor(CActorBase& actor);
    // The first steps of a frame: influences, then flicker.
    void beginFrame(CActorBase& actor, float dt);
    // isOn and the parts.
    void activate(bool on);
    // Moves and tilts the actor after its influences.
    void processInfluences(CActorBase& actor);
    // Counts down the flicker phase and starts the next one.
    void processFlicker(float dt);
    // On only while the sky flashes, jittering about the rest position.
    void processLightning(CActorBase& actor);
    // Colour and intensity of this frame (0: dark, the rest is skipped);
    // the effect groups. False when the light is dark.
    bool updateColour(const CActorBase& actor, CDynamicLightInfo& light) const;
    // Queues the lit light for the next frame.
    void queueLight(CActorBase& actor, const CDynamicLightInfo& light) const;
    // The actor's transform with the model.
    CDisplayListNode* addToDisplayList(const CActorBase& actor, CDisplayList& list);
    CModelInstance* getModelInstancePtr() { return hasModelName() ? &modelInstance : nullptr; }

    // Registered properties.
    uint32_t onRGB;
    float onIntensity;
    bool isOn;
    bool connectToLightning;
    bool turnOffDuringLightning;
    CModelInstance modelInstance;
    int32_t collisionFlag;
    int32_t groundType;
    bool useFlicker;
    uint32_t offRGB;
    float offIntensity;
    bool interpolateFlicker;
    float minFlickerOnTime, maxFlickerOnTime;
    float minFlickerOffTime, maxFlickerOffTime;
    float heightOffset;
    float deltaMultiplier;
    CEntityHandle<CActor> hActor[kMaxInfluences];

    // State.
    int32_t lightOnPart, lightOffPart;
    bool partsValid;
    bool flickerOn;
    float flickerDuration;
    float flickerTimer;
    int32_t influenceCount;
    CActor* influences[kMaxInfluences];
    CVector restPosition;
    CEulerAngles restOrientation;

private:
    bool setupModel(String& error, CStrList& warnings);
    SLiteBulbCore(const SLiteBulbCore&) = delete;
    SLiteBulbCore& operator=(const SLiteBulbCore&) = delete;
    void showParts(bool on);
    // The average focus point of the influences still alive; false when
    // none is.
    bool influenceCentre(CVector& centre) const;
};

// The sky's lightning flash brightness, 0 without a sky box.
float liteBulbLightning();

// The light info keys of the level text that are not registered
// properties: "lightInfo.lightMode" (stored as the light type) and the
// floats "lightInfo.innerFalloff", "lightInfo.fallOff",
// "lightInfo.focalLength" and "lightInfo.nearClip". `handled` tells whether
// the tag was one of them; the result is whether its value read.
bool readLiteBulbLightText(const char* tag, CInStream& in, CDynamicLightInfo& light, String& error, bool& handled);
// Writes the four floats, stopping at the first failure.
bool writeLiteBulbLightText(CWriter& writer, const CDynamicLightInfo& light, String& error);
