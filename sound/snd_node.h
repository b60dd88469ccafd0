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

// What an active action applies to a node.
enum ESndActionParamType : uint32_t {
    eSndActionParam_Stop = 0,
    eSndActionParam_Pause = 1,
    eSndActionParam_Resume = 2,
    eSndActionParam_Break = 3,
    eSndActionParam_Seek = 4,
};

// How a set-value action's value combines with the node's own.
enum SndValueMeaning : uint32_t {
    SndValueMeaning_Default = 0,
    SndValueMeaning_Independent = 1,
    SndValueMeaning_Offset = 2,
};

const SndCurveInterpolation kSndCurveLinear = 4;

// A request to play a node, made by a play action.
struct SndPBIParams {
    CSndRegisteredObj* gameObject;  // reference held by the caller
    SndPlayingID playingID;
    uint32_t frameOffset;           // samples into the current audio frame at which to start
    uint32_t postFlags;             // the post's callback flags
    uint32_t actionID;              // the play action, 0 when none
};

struct ActionParams {
    ESndActionParamType eType;
    CSndRegisteredObj* gameObject;  // null: every object
    SndPlayingID playingID;         // 0: every playing ID
    int32_t transitionMs;
    SndCurveInterpolation curve;
    bool isMasterResume;            // a resume that clears every pause
    bool isFromBus;                 // passed on by a bus to its children
    bool isMasterCall;              // the request concerns every object
    uint32_t targetNodeID;          // break
    // Seek: milliseconds, or a fraction of the duration when relative.
    int32_t seekTimeMs;
    float seekPercent;
    bool seekRelativeToDuration;
    bool snapToNearestMarker;
};

// The same, for every child whose ID is not in the exception list.
struct ActionParamsExcept : ActionParams {
    const uint32_t* exceptions;
    uint32_t exceptionCount;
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
    // True when this node is id or lies below it.
    virtual bool IsOrIsChildOf(uint32_t id, bool = false) const = 0;
    // The parent's ID (0 for none); for a bus its parent bus.
    virtual uint32_t ParentID() const = 0;
    // The bus the node sends to itself (0: its parent's).
    virtual uint32_t OutputBusID() const { return 0; }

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
