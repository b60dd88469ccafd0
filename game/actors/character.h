// CCharacter: the game's walking, talking characters.
//
// A character drives one model instance (given by its owner once the model
// is set up) with a look-at controller on it: lookAt turns head and eyes
// toward another actor, followed each frame, until lookAt(null). It keeps
// the last animation request it started. The class has no create function,
// so no level places a plain character; the game's characters derive from
// it. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/blend_channel.h"
#include "engine/anim/character_base.h"
#include "engine/anim/lookat_controller.h"
#include "engine/entity/entity_handle.h"

class CDeformableModelInstance;
class CDisplayList;
class CDialogDatabaseEntry;
class CEntityClassTypeRegistry;

// Seconds over which looking at something fades in and out.
constexpr float kCharacterLookTweenTime = 0.5f;

class CCharacter : public CCharacterBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);

    CCharacter();
    ~CCharacter() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool isJumping() const override { return false; }
    // Follows the look-at target and runs the look-at controller.
    void process(float dt) override;

    // The instance the character animates; sets up look-at on it. Null
    // detaches it.
    void setModelInstance(CDeformableModelInstance* instance);
    CDeformableModelInstance* getModelInstance() const { return modelInstance; }

    // Looks at the actor from now on; null stops looking.
    void lookAt(CActor* target);
    // The actor looked at; null when none or when it is gone.
    CActor* getLookAtTarget() const { return lookAtTarget.ptr(); }

    // Starts an animation on the instance and remembers the request.
    void setAnimation(CAnimInfo& request);
    void setAnimation(int animation, float startFrame, float tweenTime, int channel);
    const CAnimInfo& getCurrentAnimation() const { return currentAnimation; }

    // Speaks a dialogue line; the line is kept as the one being spoken.
    void startTalking(const CDialogDatabaseEntry& entry) { currentDialog = &entry; }
    const CDialogDatabaseEntry* getCurrentDialog() const { return currentDialog; }

    // Debug drawing of the character's animation, its general state and its
    // AI, asked for by the game's debug views. A plain character draws
    // nothing; the game's characters add their own.
    virtual void addDebugAniToDisplayList(CDisplayList&) {}
    virtual void addDebugToDisplayList(CDisplayList&) {}
    virtual void addAIDebugToDisplayList(CDisplayList&) {}

    CDeformableModelInstance* modelInstance;
    CLookatController lookat;
    CEntityHandle<CActor> lookAtTarget;
    // Look-at setting saved and replaced by the cinematic look-at event.
    int32_t lookAtSetting;
    // The last animation request started.
    CAnimInfo currentAnimation;
    const CDialogDatabaseEntry* currentDialog = nullptr;
};
