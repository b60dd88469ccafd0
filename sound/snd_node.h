// CSndAudioNode: what the engine's core asks of the objects in the audio
// node index (sounds, containers, actor-mixers, buses), and the requests it
// hands them.
//
// The sound objects library implements the nodes; the core (actions, the
// pending lists, the audio manager) reaches them only through this
// interface, so the core links below that library. Every object in the
// node index derives from CSndAudioNode. Calls come from the audio thread
// with g_csMain held.
#pragma once

#include "sound/snd_engine_api.h"
#include "sound/snd_index.h"

class CSndRegisteredObj;
class CSndAudioNode;

// What an action asks of the nodes' playing instances.
enum ActionParamType : uint32_t {
    ActionParamType_Stop = 0,
    ActionParamType_Pause = 1,
    ActionParamType_Resume = 2,
    ActionParamType_Break = 3,
    ActionParamType_Seek = 4,
};

// How a set-value action's value combines with the node's own.
enum SndValueMeaning : uint32_t {
    SndValueMeaning_Default = 0,
    SndValueMeaning_Independent = 1,
    SndValueMeaning_Offset = 2,
};

const SndCurveInterpolation kSndCurveLinear = 4;

struct TransParams {
    int32_t transitionTime;  // ms
    SndCurveInterpolation eFadeCurve;
};

struct ActionParams {
    ActionParamType eType;
    CSndRegisteredObj* pGameObj;  // null: every game object
    SndPlayingID playingID;       // 0: any
    int32_t transitionTime;
    SndCurveInterpolation eFadeCurve;
    uint8_t bIsFromBus;
    uint8_t bIsMasterCall;    // the request concerns every game object
    uint8_t bIsMasterResume;  // a resume that ignores the pause count
    uint32_t targetNodeID;    // break
    // Seek: milliseconds, or a fraction of the duration when relative.
    int32_t iSeekTime;
    float fSeekPercent;
    uint8_t bIsSeekRelativeToDuration;
    uint8_t bSnapToNearestMarker;
};

struct ActionParamsExcept {
    ActionParamType eType;
    CSndRegisteredObj* pGameObj;
    const uint32_t* pExceptions;  // element IDs left alone
    uint32_t exceptionCount;
    int32_t transitionTime;
    SndCurveInterpolation eFadeCurve;
    uint8_t bIsFromBus;
    uint8_t bIsMasterCall;
    uint8_t bIsMasterResume;
    int32_t iSeekTime;
    float fSeekPercent;
    uint8_t bIsSeekRelativeToDuration;
    uint8_t bSnapToNearestMarker;
};

enum SndPlaybackKind : uint32_t {
    SndPlaybackKind_Normal = 0,
    SndPlaybackKind_Continuous = 1,
};

// What a play asks of a node's Play.
struct SndPBIParams {
    SndPlaybackKind ePlaybackKind;
    CSndAudioNode* pInstigator;
    CSndRegisteredObj* pGameObj;  // null: no game object
    const TransParams* pTransitionParameters;
    SndCustomParamType userParams;  // external sources referenced for the call
    SndPlayingID playingID;
    uint32_t uFrameOffset;  // samples into the first buffer
    uint8_t bIsFirst;
};

class CSndAudioNode : public CSndIndexable {
public:
    explicit CSndAudioNode(uint32_t id) : CSndIndexable(id) {}

    // The node with ID id from the node index, with a reference, or null.
    static CSndAudioNode* GetAndAddRef(uint32_t id);
    // The master bus with a reference, or null when no bank defined one.
    static CSndAudioNode* MasterBusAndAddRef();

    // Starts playback for the request; 1 on success.
    virtual SNDRESULT Play(SndPBIParams& params) = 0;
    // Stop, pause, resume, break or seek what the node plays for the
    // object (every object when null); 1 on success.
    virtual SNDRESULT ExecuteAction(ActionParams& params) = 0;
    // The same for every child not in the exception list.
    virtual SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) = 0;

    // The node's category; effect changes act on categories 9 or less.
    virtual uint32_t NodeCategory() const { return 0; }
    // Parent in the hierarchy and the output bus (no reference), or null.
    virtual CSndAudioNode* Parent() const { return nullptr; }
    virtual CSndAudioNode* ParentBus() const { return nullptr; }
    // True when this node is id or lies below it.
    virtual bool IsOrIsChildOf(uint32_t id, bool viaBus);

    // Values that actions set, for one object or for all (null). Nodes that
    // hold no such value ignore them.
    virtual void SetVolume(CSndRegisteredObj*, SndValueMeaning, float, SndCurveInterpolation, int32_t) {}
    virtual void SetPitch(CSndRegisteredObj*, SndValueMeaning, float, SndCurveInterpolation, int32_t) {}
    virtual void SetLFE(CSndRegisteredObj*, SndValueMeaning, float, SndCurveInterpolation, int32_t) {}
    virtual void SetLPF(CSndRegisteredObj*, SndValueMeaning, float, SndCurveInterpolation, int32_t) {}
    virtual void ResetVolume(SndCurveInterpolation, int32_t) {}
    virtual void ResetPitch(SndCurveInterpolation, int32_t) {}
    virtual void ResetLFE(SndCurveInterpolation, int32_t) {}
    virtual void ResetLPF(SndCurveInterpolation, int32_t) {}
    virtual void Mute(CSndRegisteredObj*, SndCurveInterpolation, int32_t) {}
    virtual void Unmute(CSndRegisteredObj*, SndCurveInterpolation, int32_t) {}
    virtual void UnmuteAll(SndCurveInterpolation, int32_t) {}
    virtual void BypassFX(uint32_t /*bits*/, uint32_t /*mask*/, CSndRegisteredObj*, bool) {}
    virtual void ResetBypassFX(uint32_t /*mask*/, CSndRegisteredObj*) {}
    virtual void UseState(bool) {}
    // The object is going away: forget what the node holds for it.
    virtual void Unregister(CSndRegisteredObj*) {}
};
