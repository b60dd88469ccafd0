// Animation events: what a blend tree node asks its owner to do at a frame.
//
// Each node owns three lists: its events, and the sound and effect records
// that events of those kinds point into. A sound event names a sound played
// at a bone, a tag or without position; an effect event names an effect
// attached to a bone or a tag; a generic event carries a value and user data
// for its owner. The node record of the skeleton file holds the two record
// lists first and then the events, whose sound and effect indices are
// checked against the lists and turned into pointers as they are read.
// Records live as long as their node (the lists never move them).
//
// Names are resolved when the skeleton is cached: sounds into HSound
// handles, effects into the effects system's cache (through
// gAnimationEffectHooks, which the effects system fills at start-up). A
// channel fires the events it passes into the instance's poser; the owner
// then calls the handlers below. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qm_indirect_array.h"
#include "engine/file/userdata.h"
#include "sound/hsound.h"

class CDeformableModelInstance;
class CInStream;
class CMatrix;
class CSkeleton;
class CStrList;
class CVector;
class CXForm;
class String;

enum EAnimationEventType {
    eAnimationEvent_Generic = 0,
    eAnimationEvent_Sound = 1,
    eAnimationEvent_Effect = 2,
};

// Sizes of the record fields on disc.
constexpr int kAnimationSoundNameSize = 64;
constexpr int kAnimationSoundTagSize = 24;
constexpr int kAnimationEffectNameSize = 44;
constexpr int kAnimationEffectTagSize = 28;
constexpr int kAnimationSoundRecordSize = 100;
constexpr int kAnimationEffectRecordSize = 80;

struct SAnimationSoundEventData {
    char soundName[kAnimationSoundNameSize];  // zero-terminated
    float probability;                        // played when a draw falls below it
    int32_t bone;                             // >= 0: at that bone's origin
    char tag[kAnimationSoundTagSize];         // with bone < 0: at this tag
    int32_t unused;                           // stored, not used
    HSound sound;                             // resolved when caching
};

struct SAnimationEffectEventData {
    char effectName[kAnimationEffectNameSize];  // zero-terminated
    float probability;
    int32_t bone;                          // >= 0: attached to that bone
    char tag[kAnimationEffectTagSize];     // with bone < 0: attached to this tag
};

struct SAnimationEvent {
    SAnimationEvent() : frame(0), type(eAnimationEvent_Generic), value(0) {}
    // Empties the user data and marks the event unused.
    ~SAnimationEvent();

    int16_t frame;  // the whole frame the event fires at
    int16_t type;   // EAnimationEventType
    CUserDataList userData;
    union {
        SAnimationSoundEventData* sound;    // type 1
        SAnimationEffectEventData* effect;  // type 2
        int32_t value;                      // any other type
    };
};

// The three event lists of one node.
struct SAnimationEventLists {
    IndirectArray<SAnimationEvent> events;
    IndirectArray<SAnimationSoundEventData> soundData;
    IndirectArray<SAnimationEffectEventData> effectData;

    void empty();
    // Reads the sound records, the effect records and the events of a node
    // record. A short record or an event whose index lies outside its list
    // stops the program with a message naming the node and the index.
    void loadBinary(CInStream& stream, const char* nodeName, const CSkeleton* skeleton);
    // Resolves sound names into handles and caches the effects; an effect
    // that cannot be cached adds its error to the warnings. Always true.
    bool cacheSoundsAndEffects(String& error, CStrList& warnings);
    // Index of the first event (stored order) whose frame is not below
    // the frame; the event count when none.
    int firstEventAtOrAfter(float frame) const;
};

// The effects system's services that events use. Filled by the effects
// system at start-up (installParticleFx); a null entry means effects are not
// available: caching succeeds, starting gives no effect.
struct SAnimationEffectHooks {
    // CParticleFx::cacheEffect: false with an error text when it cannot.
    bool (*cacheEffect)(const char* name, String& error, CStrList& warnings);
    // CParticleFx::startEffect: a handle, 0 or less for none.
    int (*startEffect)(const char* name, int group, bool useInstanceHeap);
    // CParticleFx::attachEffectToDeformableModelBone and ...Tag: keep the
    // effect on the bone or tag of the instance placed at position and
    // orientation (read by address every frame).
    bool (*attachToBone)(int handle, const CDeformableModelInstance* model, const CVector* position,
                         const CMatrix* orientation, int bone);
    bool (*attachToTag)(int handle, const CDeformableModelInstance* model, const CVector* position,
                        const CMatrix* orientation, const char* tag);
    // CParticleFx::setEffectPositionAndOrientation, releaseEffect and
    // killEffect (level cinematic effects place and end theirs).
    bool (*placeEffect)(int handle, const CXForm& xform);
    bool (*releaseEffect)(int handle);
    bool (*killEffect)(int handle);
    // CQuintara::getEffect: the cached effect's length in seconds and
    // whether any of its modules is a skeletal emitter; false when the
    // effect is not cached.
    bool (*describeEffect)(const char* name, float* length, bool* skeletalEmitter);
    // CQuintara::attachEffectSkeletalEmitterToDeformableModel: the effect's
    // skeletal emitters follow the instance placed at position and
    // orientation (read by address every frame).
    bool (*attachSkeletalEmitter)(int handle, const CDeformableModelInstance* model, const CVector* position,
                                  const CMatrix* orientation);
};
extern SAnimationEffectHooks gAnimationEffectHooks;

// One draw of the engine's random generator against an event's
// probability: 0 never passes, 1 always does.
bool animationEventDrawPasses(float probability);

// The sound of a sound event: nothing when its handle is empty or the draw
// fails; else the sound at the world position, or on the actor's sound
// object without one. True when the sound was started.
bool playAnimationSoundEvent(const SAnimationSoundEventData& data, const CVector* worldPosition, void* actor,
                             HSoundInstance* instance = nullptr);

// The effect of an effect event: nothing when the draw fails or the event
// names neither a bone nor a tag; else the effect started in group 0 and
// attached to the bone (or the tag) of the model placed at position and
// orientation. The effect handle, 0 when none started.
int startAnimationEffectEvent(const SAnimationEffectEventData& data, const CDeformableModelInstance* model,
                              const CVector* position, const CMatrix* orientation);
