// The game's level cinematic events for characters: a dialogue line, an
// animation on one of the character's channels, and looking at an actor.
//
// They live beside CCharacter, which they drive; initCinematClasses
// registers the engine's event classes and then these in
// gCinematEventRegistry. An actor that is not a CCharacter is animated
// through its skinned model instance alone, and talks and looks at nothing.
// Main thread only.
#pragma once

#include "engine/anim/cinemat_events.h"

class CAnimInfo;
class CCharacter;

class CCinematEventDialog : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventDialog();
    void preExecute() override;
    int execute() override;
    int process(float time) override;

    CEntityHandle<CActor> actor;
    bool disableChatAnimation;
    char dialogString[kCinematEventNameSize];
    HSoundInstance instance;
    CCharacter* character;
};

class CCinematEventAnimation : public CCinematEventBase {
public:
    static constexpr int kNameSize = 64;

    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventAnimation();
    bool setup(CCinemat* cinemat, int index) override;
    int execute() override;
    int process(float time) override;
    // Skipped while it plays on a channel other than 0, it lets the channel
    // go as at its end: no later event of the cinematic will.
    void onSkip() override;

    CEntityHandle<CActor> actor;
    int32_t leftEventIndex;
    int32_t rightEventIndex;
    int32_t animationNumber;
    char animationName[kNameSize];
    int32_t channelNumber;
    char channelName[kNameSize];
    float tweenTime;
    float exitTweenTime;
    float entryFrame;
    float targetBlendPct;
    int32_t playbackType;
    float animationScale2;
    float animationScale3;
    CCinematEventAnimation* left;
    CCinematEventAnimation* right;

private:
    // Started on a channel other than 0 and not ended yet.
    bool holdsChannel;
    // Fades the channel out over the exit tween.
    void releaseChannel();
    // Starts the request on the character, or on the actor's instance.
    void startAnimation(CAnimInfo& request);
    // Seconds one play of the animation takes; 0 when unknown.
    float animationSeconds() const;
};

class CCinematEventLookat : public CCinematEventBase {
public:
    CINEMAT_EVENT_CLASS_RECORD()
    CCinematEventLookat();
    int execute() override;
    int process(float time) override;
    // Skipped while it runs, it gives the character back as at its end.
    void onSkip() override;

    CEntityHandle<CActor> me;
    CEntityHandle<CActor> actor;
    bool disableLookAt;
    int32_t savedLookAtSetting;

private:
    // Between execute and the end (or a skip): the character's look-at is
    // the event's, and savedLookAtSetting is the one to give back.
    bool holdsLookAt;
    void giveBack();
};

// Registers every level cinematic event class (once, until
// killCinematClasses empties the event registry again).
void initCinematClasses();
void killCinematClasses();
