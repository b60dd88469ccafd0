// Two modules that do more than draw: CQuintaraSoundEffect (type 22) plays
// a sound when its instance becomes active and another when the instance is
// released or destroyed, from a sound game object that follows the
// instance; CQuintaraCameraShake (type 33) shakes every game view once, a
// given time after an instance started. Neither draws. Each keeps a small
// block per instance in the instance's module memory. Main thread only.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/fx/quintara_module.h"
#include "sound/hsound.h"

constexpr int kQuintaraModuleType_SoundEffect = 22;
constexpr int kQuintaraModuleType_CameraShake = 33;

class CQuintaraSoundEffect : public CQuintaraModule {
public:
    QUINTARA_MODULE_ASSIGN(CQuintaraSoundEffect)
    // What an instance's block holds.
    enum EPlayState {
        ePlayState_Nothing = 0,       // no sound started yet
        ePlayState_StartPlayed = 1,   // the start sound was started
        ePlayState_ReleasePlayed = 2, // the release sound was started too
    };
    struct SInstanceBlock {
        int playState;
        HSoundInstance playing;  // the last sound started for the instance
    };

    int getType() const override { return kQuintaraModuleType_SoundEffect; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    // Resolves both sound names (an unknown name leaves its handle empty).
    void cache() override;
    // Starts the start sound once the instance is Active, the release sound
    // once it is Released, and moves the instance's game object with it.
    void process(float dt, CEffectInstance* instance) override;
    // The block, and the instance's sound game object; false when the
    // instance heap has no room.
    bool setupInstance(CEffectInstance* instance) override;
    // Starts the release sound unless it was started already (and only
    // after the start sound), forgets the playing handle, unregisters the
    // game object and frees the block.
    void killInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    // The base record, then the start and release sound names.
    void loadBinary(CInStream& stream) override;

    SInstanceBlock* getBlock(CEffectInstance* instance) const;

    DynamicString startSoundName;
    HSound startSound;
    DynamicString releaseSoundName;
    HSound releaseSound;

private:
    void startRelease(CEffectInstance* instance, SInstanceBlock* block);
};

class CQuintaraCameraShake : public CQuintaraModule {
public:
    QUINTARA_MODULE_ASSIGN(CQuintaraCameraShake)
    // The shake values copied per instance at set-up.
    struct SInstanceBlock {
        float strength, duration, rampUpTime, rampDownTime, speed;
    };

    CQuintaraCameraShake();
    int getType() const override { return kQuintaraModuleType_CameraShake; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    // Once the instance is older than triggerTime and no instance has shaken
    // since the latest set-up: marks the module triggered and, with a
    // strength, shakes every game view in list order.
    void process(float dt, CEffectInstance* instance) override;
    // Copies the shake values and clears `triggered`; false when the
    // instance heap has no room.
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    // The base record, then triggerTime, duration, strength, rampUpTime,
    // rampDownTime and speed.
    void loadBinary(CInStream& stream) override;

    float triggerTime;
    // Shared by every instance of the effect.
    bool triggered;
    float strength, duration, rampUpTime, rampDownTime, speed;
};

// A sound or camera-shake module for its type code; null for other codes.
CQuintaraModule* createQuintaraSoundShakeModule(int type);
