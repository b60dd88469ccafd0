// CEmitter: an invisible placed actor that starts a visual effect at its
// position and orientation, may play a sound event there and adds a glow
// light, possibly flickering, while it emits. Its type decides the pattern:
// 0 a timed one-shot, 1 an on/off cycle with random emit and wait times, 2
// continuous emission; other types never emit. Scripts start, kill and
// release it and can glue it to the main camera.
//
// The effect is owned through its handle (fxHandle, 0 for none) and reached
// through the effects seam (actor_hooks.h); the sound through HSound and
// HSoundInstance. The script methods carry network call members and run
// locally while no network layer sends calls, which in this program is
// always. Random emit and wait times and the flicker draw from
// gRandomNumber in a fixed order, so runs repeat. Main thread only.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/entity/net_entity.h"
#include "engine/entity/net_pack.h"
#include "sound/hsound.h"

class CEntityClassTypeRegistry;

enum EEmitterActiveType {
    eEmitterType_OneShot = 0,
    eEmitterType_OnOff = 1,
    eEmitterType_Continuous = 2,
};

class CEmitter : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CNetEntityClassType NetCEmitter_networkPropertyList;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    // One network call member per script operation.
    class CRPC_start : public CRPC {
    public:
        static constexpr int kPayloadBytes = 0;
        static int32_t propertyIndex;
        explicit CRPC_start(CEmitter* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CEmitter* owner;
    };
    class CRPC_kill : public CRPC {
    public:
        static constexpr int kPayloadBytes = 0;
        static int32_t propertyIndex;
        explicit CRPC_kill(CEmitter* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CEmitter* owner;
    };
    class CRPC_release : public CRPC {
    public:
        static constexpr int kPayloadBytes = 0;
        static int32_t propertyIndex;
        explicit CRPC_release(CEmitter* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CEmitter* owner;
    };
    class CRPC_attachToCamera : public CRPC {
    public:
        static constexpr int kPayloadBytes = 1;
        static int32_t propertyIndex;
        explicit CRPC_attachToCamera(CEmitter* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CEmitter* owner;
    };

    CEmitter();
    ~CEmitter() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // Reads the older key "wavName" into soundName; every other key goes
    // to the actor base.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    // A joining station gets start() while the emitter is active.
    void sendJoinProgressUpdate() override;
    // Moves a live effect along.
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    // Caches the effect (failing with the effects system's message) and the
    // sound; a one-shot is armed to emit once.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // Kills the effect and stops the sound.
    void stopProcessing(EStopProcessingReason reason) override;
    // Stamps the emitter as seen when its box is in view; adds no node.
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    int getAimPointList(CVector* points) override { return 0; }
    // The actor base's state and the enabled byte.
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;

    // Starts emitting (a new random emit time, the sound and the effect
    // when they are not running) or stops (the sound and the effect end
    // at once, except for a one-shot, which lets them run out).
    virtual void activate(bool on);
    // Stops emitting; the effect ends when its particles have died.
    void release();
    void attachToCamera(bool attach) { attachedToCamera = attach; }

    bool effectIsLive() const;
    float randomEmitTime() const;
    float randomWaitTime() const;
    // The frame's glow colour step: each channel moved by a random amount
    // within flickerAmount and held between startColor and endColor.
    void flicker();

    // ---- Data, after CActor's.
    DynamicString fxName;
    int32_t fxHandle;
    int32_t emitterActiveType;
    int32_t emitterState;
    int32_t emitterActive;
    bool attachedToCamera;
    float minEmitTime;
    float maxEmitTime;
    float emitTimer;
    float minWaitTime;
    float maxWaitTime;
    float waitTimer;
    int32_t addGlow;
    float glowRadius;
    int32_t shouldFlicker;
    int32_t flickerAmount;
    uint32_t startColor;
    uint32_t endColor;
    uint32_t currentColor;
    DynamicString soundName;
    int32_t overrideSoundVolume;
    float soundVolume;
    int32_t overrideSoundMinMaxDist;
    float soundMinDist;
    float soundMaxDist;
    HSoundInstance soundInstance;
    HSound sound;
    CRPC_start startRpc;
    CRPC_kill killRpc;
    CRPC_release releaseRpc;
    CRPC_attachToCamera attachToCameraRpc;

private:
    // Starts the sound at the emitter (through the position's address for
    // a one-shot) and hands it the volume and distance overrides.
    void startSound(bool byAddress);
    // Starts the effect at the emitter; a repeating emitter's runs until
    // it is killed (duration 0).
    void startEffect();
    void stopSoundAndEffect();
    void killEffect();
};
