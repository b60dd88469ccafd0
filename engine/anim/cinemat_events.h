// The engine's level cinematic events: a script call, a sound, a screen
// fade, a camera path, a depth-of-field change and an effect; and
// CCinematMaxMaya, which plays a streamed cinematic but is not registered,
// so no level file can create it.
//
// Each class is an entity class derived from CCinematEventBase whose
// reflected properties the level file fills by key (initCinematBaseClasses
// registers them in gCinematEventRegistry). The fade and the camera reach
// the game through gGameCinematicHooks, effects through
// gAnimationEffectHooks; a missing hook skips its step. Main thread only.
#pragma once

#include "engine/anim/cinemat.h"
#include "engine/anim/streaming_cinemat.h"
#include "engine/entity/entity_handle.h"
#include "engine/math/vector.h"
#include "engine/render/post_process.h"
#include "engine/script/event_command.h"
#include "sound/hsound.h"

class CActor;

// Registers an event class below CCinematEventBase: its record, the base's
// properties, and its script class.
void registerCinematEventClass(CEntityClassTypeRegistry* registry, CEntityClassType& type);

template <class T>
CEntity* createCinematEvent()
{
    return new T();
}

// An event class's record (file version 1, parent CCinematEventBase) and
// the declarations that go with it.
#define CINEMAT_EVENT_RECORD(Class, create)                                                                       \
    int32_t Class::fileVersion = 1;                                                                               \
    CEntityClassType Class::registryEntry(#Class, create, &Class::fileVersion, 1, &CCinematEventBase::registryEntry, \
                                          static_cast<int32_t>(sizeof(Class)), nullptr);

// Adds a property of a member of the class; gives the property.
#define CINEMAT_EVENT_PROPERTY(Class, type, label, key, member, size) \
    Class::registryEntry.add(CEntityProperty::type, label, key, ENTITY_MEMBER_OFFSET(Class, member), true, size)

#define CINEMAT_EVENT_CLASS_RECORD()                                                \
    static CEntityClassType registryEntry;                                          \
    static int32_t fileVersion;                                                     \
    static void initClass(CEntityClassTypeRegistry* registry);                      \
    const CEntityClassType* getClassType() const override { return &registryEntry; }

class CCinematEventScript : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventScript();
    int execute() override;

    CEventCommand command;
};

// A sound event with nothing to play; no level creates one.
class CCinematEventSound : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    int execute() override { return eCinematEvent_Finished; }
};

class CCinematEventPlaySound : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    bool setup(CCinemat* cinemat, int index) override;
    int execute() override;
    int executePreview() override { return execute(); }
    void onSkip() override;

    DynamicString soundFileName;
    CEntityHandle<CActor> actor;
    HSound sound;
    HSoundInstance instance;
};

// Fade type 0 fades the picture in from the colour, any other type out to
// it, over the event's duration. The colour is 0xRRGGBB. The event starts
// the game's screen fade; the game's frame steps it from then on.
class CCinematEventFade : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventFade();
    int execute() override;
    int executePreview() override { return execute(); }
    int process(float time) override;
    int processPreview(float time) override;
    void onSkip() override;

    int32_t fadeType;
    uint32_t fadeColor;
};

class CCinematEventCameraPath : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventCameraPath();
    bool setup(CCinemat* cinemat, int index) override;
    int execute() override;
    int executePreview() override;
    int process(float time) override;
    int processPreview(float time) override;
    void onSkip() override;

    CEntityHandle<CActor> actor;
    bool cinematKeepsCamera;
    float transitionIn;
    float transitionOut;
    // The handle's actor when it is a camera path actor, else null.
    CActor* path;
    // The event has put the camera on its path and not given it back.
    bool holdsCamera;
};

class CCinematEventDOF : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventDOF();
    ~CCinematEventDOF() override;
    int execute() override;
    int executePreview() override { return execute(); }
    int process(float time) override;
    int processPreview(float time) override;
    void onSkip() override;

    float nearStartDepthBegin, nearEndDepthBegin, farStartDepthBegin, farEndDepthBegin;
    float nearStartDepthEnd, nearEndDepthEnd, farStartDepthEnd, farEndDepthEnd;
    bool savedEnable;
    SDOFPlanes savedPlanes;

private:
    // Between execute and the end of the event (or a skip): only then has
    // it changed the depth of field that a skip gives back.
    bool holdsDOF;

    void save();
    void restore();
    // The planes u of the way from the "Begin" to the "End" values.
    void blendPlanes(float u);
};

class CCinematEventQuintaraEffect : public CCinematEventBase {
public:
    static constexpr int kBoneNameSize = 64;
    static constexpr int kTagNameSize = 64;

    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventQuintaraEffect();
    ~CCinematEventQuintaraEffect() override;
    bool setup(CCinemat* cinemat, int index) override;
    int execute() override;
    int executePreview() override { return execute(); }
    int process(float time) override;
    int processPreview(float time) override { return process(time); }
    void onSkip() override;
    void restart() override { onSkip(); }

    DynamicString effectFileName;
    bool bFireAndForget;
    CEntityHandle<CActor> hActor;
    int32_t boneNumber;
    char boneName[kBoneNameSize];
    CVector posOffset;
    int32_t tagNumber;
    char tagName[kTagNameSize];
    int32_t effect;
    bool skeletalEmitter;

private:
    // Places the effect at the actor's position plus the turned offset.
    void placeAtActor(CActor* actor) const;
    // The effect follows the actor itself (no bone, tag or emitter).
    bool followsPlainActor(CActor* actor) const;
};

// A streamed cinematic played by name; not registered.
class CCinematMaxMaya : public CCinematEventBase {
public:
    static constexpr int kNameBufferSize = 256;
    // The start waits for its first frames in polls this far apart, at
    // most this many times (two seconds).
    static constexpr float kReadyPollSeconds = 0.005f;
    static constexpr int kMaxReadyPolls = 400;

    CINEMAT_EVENT_CLASS_RECORD()
    CCinematMaxMaya();
    bool setup(CCinemat* cinemat, int index) override;
    // While a level is loaded: cues it at its start and waits until it can
    // play.
    void startup() override;
    // Plays it from the event's time offset.
    int execute() override;
    void onSkip() override;
    void restart() override { onSkip(); }

    FastString cinematName;
    char nameBuffer[kNameBufferSize];
    // The key it is cached under (set up).
    char fileName[kStreamingCinematFileNameLength];
};
