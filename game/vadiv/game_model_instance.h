// CGameDefModelInstance: the skinned model instance every animated actor of
// the dance stage owns (dancers, props, hot-streak objects, light bulbs).
//
// It is its own poser, so the animation events of its own animations reach
// animationEventHandler, which turns them into sounds and effects placed at
// the owning actor. On top of the engine instance it plays animations by
// name, by an owner-defined enumeration value (through a lookup table the
// owner keeps alive) or by index on the nine blend channels, answers whether
// an animation plays or is complete, ends a looping channel at its next end,
// finds bones in world space and swaps materials.
//
// Nothing here stops the game: a bad name, index or channel prints a
// diagnostic on the "SKELETON" warning channel and returns a neutral result
// (false, -1, null, the zero vector or the actor's position). The owning
// actor is held by handle and resolved at every use, so a stale owner is
// harmless; effects its events attached to it are detached when it goes.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/entity_handle.h"
#include "engine/math/vector.h"

class CActor;
class CSkeletalAnimation;
class CStrList;
class String;
struct SAnimationEvent;

// Blend channels a play request may name: 0 .. kGameDefChannels - 1.
constexpr int kGameDefChannels = 9;
// Running effects of animation events the instance keeps track of: they
// follow the instance and its actor, so the instance frees them from both
// when it goes. With more running at once, the oldest tracked one stops
// following to make room.
constexpr int kGameDefEventEffects = 32;

class CGameDefModelInstance : public CDeformableModelInstance, public IDeformableModelPoser {
public:
    // One entry of an owner's table: the owner fills value and name,
    // vAnimation_SetLookupArray fills index (-1 when unresolved).
    struct SAnimationLookup {
        int32_t value;
        const char* name;
        int32_t index;
    };

    CGameDefModelInstance();
    ~CGameDefModelInstance() override;

    // Loads the model (the name set with setModelName); false, untouched,
    // when it cannot. Then binds the actor, forgets any lookup table and
    // makes the instance its own poser.
    virtual bool setup(CActor* actor, String& error, CStrList& warnings);
    void vSetActor(CActor* actor);
    // The owning actor, null when the handle no longer resolves.
    CActor* getActor() const;
    void vUseDFMAsPoser() { setPoser(this); }
    // Replaces the model by name and loads it; a name holding the folder
    // "skeletal\" anywhere drops everything up to and including it. False
    // for a null name or a model that cannot be loaded.
    bool bSetDFMModel(const char* name);

    // With a skeleton: poses from the active channels, then advances them.
    void process(float dt);

    // Stores the table (owned by the caller) and resolves every entry by
    // name; the same pointer and count again changes nothing. Without a
    // skeleton every entry resolves to -1.
    void vAnimation_SetLookupArray(SAnimationLookup* table, int count);
    const SAnimationLookup* getLookupArray() const { return m_poLookup; }
    int getLookupCount() const { return m_nLookupCount; }

    // Starts an animation on a channel. Without restart, the animation that
    // already plays on that channel and has not reached its end is left
    // running (true). loopMode: -3 loops, -2 holds at the end, -1 default.
    bool bAnimation_PlayByIndex(int index, int channel, bool restart, float tweenTime, float startFrame,
                                float speed, int loopMode);
    bool bAnimation_PlayByName(const char* name, int channel, bool restart, float tweenTime, float startFrame,
                               bool reportErrors, float speed, int loopMode);
    bool bAnimation_PlayByEnum(int value, int channel, bool restart, float tweenTime, float startFrame,
                               bool reportErrors, float speed, int loopMode);

    CSkeletalAnimation* poAnimation_GetAnimationByName(const char* name) const;
    // A negative channel searches all nine channels; otherwise the channel
    // asked for.
    bool bAnimation_PlayingByName(const char* name, int channel) const;
    // True when the channel's animation reached its end (or it has none).
    // With checkLooping, a channel looping without end counts as complete.
    bool bAnimation_Complete(int channel, bool checkLooping) const;
    // A channel looping without end plays to its end and then holds.
    void vAnimation_SetLastLoop(int channel);
    // The channel's current animation index, -1 for none or a bad channel.
    int nAnimation_GetAnimationIndexCurrent(int channel) const;

    int nBone_GetIndex(const char* bone) const;
    CVector vecBone_GetPos(const char* bone);
    CVector vecBone_GetPos(int bone);

    // Replaces the material of a palette slot by a named one; an unknown
    // material or a slot outside the palette keeps what is there.
    void vMaterial_Swap(int slot, const char* material);
    // First palette slot whose material has this name (case ignored), -1.
    int nMaterial_ID(const char* material) const;

    // Sound and effect events of the instance's own animations.
    void animationEventHandler(const SAnimationEvent* event) override;

    CEntityHandle<CActor> m_hActor_This;

private:
    // The channel record, null with a diagnostic for a channel above 8.
    const CBlendChannel* blendChannel(int channel) const;
    bool bAnimation_LoopingCurrent(int channel) const;
    // Current frame / end frame of the channel's animation, capped at 1; 1
    // without an animation or with an end frame of 0 or less.
    float fAnimation_Progress(int channel) const;
    bool validAnimationIndex(int index) const;
    // Keeps an event's running effect to detach it when the instance goes.
    void trackEventEffect(int handle);

    SAnimationLookup* m_poLookup;
    int32_t m_nLookupCount;
    int32_t m_anEventEffects[kGameDefEventEffects];
    int32_t m_nNextEventEffect;
};
