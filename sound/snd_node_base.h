// CSndParameterNodeBase: the face of every sound object node (sounds,
// containers, actor-mixers, buses) toward the engine's core: the actions
// play a node, stop, pause, resume, break or seek what it plays, and ask
// whether a node lies below another.
//
// The nodes themselves live in the sound objects library (sound/objects),
// which links above the core; the core holds them through this interface,
// found in the audio node index (g_pIndex, eSndIndex_AudioNodes). All of it
// runs on the audio thread under g_csMain, apart from the reference counts.
#pragma once

#include "sound/snd_engine_api.h"
#include "sound/snd_hirc.h"

class CSndRegisteredObj;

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

// What an active action applies to a node.
enum ESndActionParamType : uint32_t {
    eSndActionParam_Stop = 0,
    eSndActionParam_Pause = 1,
    eSndActionParam_Resume = 2,
    eSndActionParam_Break = 3,
    eSndActionParam_Seek = 4,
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
    uint32_t targetNodeID;          // break: the node to break to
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

class CSndParameterNodeBase : public CSndHircObject {
public:
    explicit CSndParameterNodeBase(uint32_t id) : CSndHircObject(id) {}
    // The node's category (an ESndHircType number).
    virtual uint32_t NodeCategory() const = 0;
    // Starts playback for the request; 1 on success.
    virtual SNDRESULT Play(SndPBIParams& params) = 0;
    // Applies stop, pause, resume, break or seek to what the node plays for
    // the game object (every object when null); 1 on success.
    virtual SNDRESULT ExecuteAction(ActionParams& params) = 0;
    virtual SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) = 0;
    // True when the node is the node with that ID or lies below it.
    virtual bool IsOrIsChildOf(uint32_t id, bool = false) const = 0;
    // Prepares and unprepares the media of the node for a prepared event.
    virtual SNDRESULT PrepareNodeData(uint32_t) { return SND_Success; }
    virtual void UnPrepareNodeData(uint32_t) {}
    // The node's parent ID (0 for none) as its body gave it; for a bus its
    // parent bus.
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
    // The game object is going away: forget what the node holds for it.
    virtual void Unregister(CSndRegisteredObj*) {}
};

// The audio node with that ID with a reference taken, or null.
CSndParameterNodeBase* sndGetAudioNodeAndAddRef(uint32_t id);
// The master bus with a reference taken, or null when no bank defined one.
CSndParameterNodeBase* sndGetMasterBusAndAddRef();
