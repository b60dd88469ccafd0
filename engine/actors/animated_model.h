// CAnimatedModel: a prop whose rigid model plays its key-framed part
// animation. It plays once through (pattern None, forwards or backwards)
// or endlessly along a saw, triangle or sine wave, at a speed that can ramp
// to a target over a given time; its collision geoms follow the animated
// parts. Unlike a plain prop it is processed every frame while in range.
//
// The script methods (play, stop, setFrame) carry network call members;
// with no network layer sending calls they run locally, which in this
// program they always do. AnimatedModelGlobals exports the play-pattern
// enumeration. Main thread only.
#pragma once

#include "engine/actors/prop.h"
#include "engine/entity/net_entity.h"
#include "engine/entity/net_pack.h"
#include "engine/render/waveform.h"

enum EAnimatedModelPlayPattern {
    eAnimatedModelPlayPattern_None = 0,
    eAnimatedModelPlayPattern_Saw = 1,
    eAnimatedModelPlayPattern_Triangle = 2,
    eAnimatedModelPlayPattern_Sine = 3,
    eAnimatedModelPlayPattern_Max = 4,
};

class CAnimatedModel : public CProp {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CNetEntityClassType NetCAnimatedModel_networkPropertyList;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    // Below this a ramp's rate counts as no ramp.
    static constexpr float kMinSpeedRate = 0.0001f;

    // Network calls; each runs its operation on the receiving station.
    class CRPC_net_setAnimFrameAndTimer : public CRPC {
    public:
        // Frame, then wave time (floats).
        static constexpr int kPayloadBytes = 8;
        static int32_t propertyIndex;
        explicit CRPC_net_setAnimFrameAndTimer(CAnimatedModel* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CAnimatedModel* owner;
    };
    class CRPC_play : public CRPC {
    public:
        // Forward (bool word), pattern (int), speed, ramp time (floats).
        static constexpr int kPayloadBytes = 16;
        static int32_t propertyIndex;
        explicit CRPC_play(CAnimatedModel* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CAnimatedModel* owner;
    };
    class CRPC_stop : public CRPC {
    public:
        static constexpr int kPayloadBytes = 4;
        static int32_t propertyIndex;
        explicit CRPC_stop(CAnimatedModel* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CAnimatedModel* owner;
    };
    class CRPC_setFrame : public CRPC {
    public:
        static constexpr int kPayloadBytes = 4;
        static int32_t propertyIndex;
        explicit CRPC_setFrame(CAnimatedModel* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CAnimatedModel* owner;
    };

    CAnimatedModel();

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // The prop's set-up, then processing on and the wave built from the
    // current settings with its time at 0.
    bool setup(String& error, CStrList& warnings) override;
    // Ramps the speed, advances the animation and moves the geoms while
    // playing; attached actors follow either way.
    void process(float dt) override;
    // While playing, a joining station gets play with the current settings
    // and the current frame.
    void sendJoinProgressUpdate() override;

    // ---- Operations that scripts and the network calls run.
    // Starts playing; with rampTime > 0 (and newSpeed >= 0) the speed
    // moves to newSpeed over rampTime, otherwise it is set at once.
    void play(bool forward, int pattern, float newSpeed, float rampTime);
    // With rampTime > 0 the speed ramps to 0 and playing ends when it gets
    // there; otherwise playing ends at once.
    void stop(float rampTime);
    // Jumps to a frame (clamped to the animation), rebuilding the wave so
    // that playing continues from there; the geoms move only when the
    // frame changed.
    void setFrame(float frame);
    // The frame-and-timer call: setFrame, then the wave time.
    void setFrameAndTimer(float frame, float time);
    bool isPlaying() const { return playing; }
    float getFrame() const { return modelInstance.getCurrentFrame(); }
    float getLastFrame() const { return modelInstance.hasModel() ? modelInstance.getEndFrame() : 0.0f; }

    // Seconds from the first frame to the last at speed 1: (frames - 1) /
    // frames per second; 0 without a model or with fewer than two frames.
    float animationLength() const;
    // Builds the wave for the pattern from the animation's length and
    // places the wave time at the current fraction.
    void setupWaveform();
    // Advances by dt and returns the animation fraction reached.
    float advanceAnimation(float dt);

    // ---- Data, after CProp's.
    CRPC_net_setAnimFrameAndTimer setAnimFrameAndTimerRpc;
    int32_t playPattern;
    bool playing;
    float speed;
    bool playsForward;
    CRPC_play playRpc;
    CRPC_stop stopRpc;
    CRPC_setFrame setFrameRpc;
    float targetSpeed;
    float speedRate;
    CWaveformControl waveform;
    float waveTime;
};

// The script enumeration "EAnimatedModelPlayPattern".
class AnimatedModelGlobals {
public:
    static void initClass();
};

// The model an animated model shows until its level names another.
extern const char* const kPlaceholderModelName;
