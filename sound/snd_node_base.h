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

#include "sound/snd_array.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_hirc.h"

class CSndRegisteredObj;
class SndStateGroupChunk;

class CSndParameterNodeBase;

// Where a continuous playback stands in its nested continuous containers:
// one position per level, the innermost last, and a bit per level that is
// continuous.
struct SndPlayHistory {
    static const uint32_t kMaxDepth = 32;
    uint32_t depth;
    uint16_t positions[kMaxDepth];
    uint32_t continuousMask;
};

enum ESndPlayKind : uint32_t {
    eSndPlayKind_Normal = 0,
    eSndPlayKind_Continuous = 1,
};

// A request to play a node, made by a play action. The fields after
// actionID are those of a continuous play (0 for a normal one).
struct SndPBIParams {
    CSndRegisteredObj* gameObject;  // reference held by the caller
    SndPlayingID playingID;
    uint32_t frameOffset;           // samples into the current audio frame at which to start
    uint32_t postFlags;             // the post's callback flags
    uint32_t actionID;              // the play action, 0 when none
    uint32_t playKind;              // ESndPlayKind
    CSndParameterNodeBase* instigator;  // the container that asked for the play
    const SndPlayHistory* history;
    uint32_t initialState;          // playback state to start in
    bool firstPlay;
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
    // Ends one ducking notification of a bus (it re-evaluates its ducked
    // level); only buses duck.
    virtual void DuckNotif() {}
    // Prepares and unprepares the media of the node for a prepared event.
    virtual SNDRESULT PrepareNodeData(uint32_t) { return SND_Success; }
    virtual void UnPrepareNodeData(uint32_t) {}
    // The node's parent ID (0 for none) as its body gave it; for a bus its
    // parent bus.
    virtual uint32_t ParentID() const = 0;
    // The bus the node sends to itself (0: its parent's).
    virtual uint32_t OutputBusID() const { return 0; }

    // Game parameters, states and transitions (CSndRTPCMgr, CSndStateMgr,
    // CSndSIS); a node class without them ignores the calls. The subscriber type the node subscribes with: 2 for nodes,
    // 1 for buses.
    virtual uint32_t GetRTPCSubscriberType() const { return 2; }
    // Whether the node has playing instances below it (its activity record's
    // play count is not 0).
    virtual bool IsActive() const { return false; }
    // A game-parameter-driven parameter's new value for the object, or for
    // every object but the exceptions when the object is null.
    virtual void SetParamComplexFromRTPCManager(void* subscription, uint32_t paramID, uint32_t rtpcID, float value,
                                                CSndRegisteredObj* object,
                                                const CSndPodArray<CSndRegisteredObj*>* exceptions)
    {
    }
    // The node recomputes its game-parameter-driven parameters.
    virtual void RecalcNotification() {}
    // A change (delta) of a parameter for the object (null: all), passed
    // down to the node's instances.
    virtual void Notification(uint32_t paramID, float delta, CSndRegisteredObj* object) {}
    // The mute level (0 muted .. 1 full) for the object; global when the
    // change is node-wide.
    virtual void MuteNotification(float ratio, CSndRegisteredObj* object, bool global) {}
    // The node's settings for the state group, or null when it does not
    // use the group.
    virtual SndStateGroupChunk* GetStateGroupChunk(uint32_t group) { return nullptr; }

    // Offsets the set-value actions give a node, for one game object or
    // node-wide (null), moving over ms along the curve; meaning 2 adds the
    // value to the current offset. A reset returns every offset of that
    // kind to 0.
    enum ENodeValue { eNodeValue_Volume, eNodeValue_Pitch, eNodeValue_LFE, eNodeValue_LPF, eNodeValue_Count };
    virtual void SetValue(ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning, float value,
                          SndCurveInterpolation curve, int32_t ms)
    {
    }
    virtual void ResetValue(ENodeValue kind, SndCurveInterpolation curve, int32_t ms) {}
    virtual void Mute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) {}
    virtual void Unmute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) {}
    virtual void UnmuteAll(SndCurveInterpolation curve, int32_t ms) {}
    // Turns the node's use of state values on or off.
    virtual void UseState(bool use) {}
    // Sets (bits under mask) or clears the effect bypass bits for one game
    // object or node-wide.
    virtual void BypassFX(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, bool) {}
    virtual void ResetBypassFX(uint32_t mask, CSndRegisteredObj* object) {}
};

// The audio node with that ID with a reference taken, or null.
CSndParameterNodeBase* sndGetAudioNodeAndAddRef(uint32_t id);
// The master bus with a reference taken, or null when no bank defined one.
CSndParameterNodeBase* sndGetMasterBusAndAddRef();
