// CSndAudioNode: every sound object node (sounds, containers,
// actor-mixers, buses, music nodes) as one tree, and the face through which
// the engine's core reaches any node: the actions play a node, stop, pause,
// resume, break or seek what it plays; parameter changes are pushed down as
// notifications; the bank manager prepares the nodes an event plays.
//
// A node has two upward links: its parent (the actor-mixer hierarchy) and
// its parent bus (the bus hierarchy). Each link holds a reference on the
// node above; when a node's last reference goes it detaches itself from
// both (CSndAudioNode::Release). The node classes live in the sound objects
// library (sound/objects), which links above the core; the core finds them
// in the audio node index (g_pIndex, eSndIndex_AudioNodes). Everything runs
// on the audio thread, or the bank thread, under g_csMain; reference counts
// and links change under the audio node table's (recursive) lock.
#pragma once

#include "sound/snd_array.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_hirc.h"

class CSndRegisteredObj;
class SndStateGroupChunk;

class CSndAudioNode;
class CSndPBI;
class CSndPBIAware;
class CSndSoundBase;
class CSndSource;
class CSndLimiter;
struct PriorityInfoCurrent;
struct TransParams;

// Node categories (NodeCategory): the concrete class of a node.
enum ESndNodeCategory : uint32_t {
    eSndNodeCategory_Bus = 0,
    eSndNodeCategory_ActorMixer = 1,
    eSndNodeCategory_RanSeqCntr = 2,
    eSndNodeCategory_Sound = 3,
    eSndNodeCategory_SwitchCntr = 4,
    eSndNodeCategory_LayerCntr = 5,
    eSndNodeCategory_MusicTrack = 6,
    eSndNodeCategory_MusicSegment = 7,
    eSndNodeCategory_MusicRanSeqCntr = 8,
    eSndNodeCategory_MusicSwitchCntr = 9,
    eSndNodeCategory_FeedbackBus = 10,
    eSndNodeCategory_FeedbackNode = 11,
};

// A node asked to play that cannot (an actor-mixer, a bus).
const SNDRESULT SND_NotAvailableToPlay = 0;
// Tree refusals (AddChild).
const SNDRESULT SND_WrongChildType = 4;     // a bus below an actor-mixer or container
const SNDRESULT SND_AlreadyConnected = 5;   // already a child
const SNDRESULT SND_ChildAlreadyHasAParent = 21;
const SNDRESULT SND_CannotAddItseflAsAChild = 23;

// SndRTPC_ParameterID values the nodes handle.
enum : uint32_t {
    eSndParam_Volume = 0,
    eSndParam_LFE = 1,
    eSndParam_Pitch = 2,
    eSndParam_LPF = 3,
    eSndParam_TransitionTime = 4,
    eSndParam_Priority = 8,
    eSndParam_MaxNumInstances = 9,
    eSndParam_CenterPct = 11,
    eSndParam_PositioningFirst = 12,
    eSndParam_PositioningLast = 14,
    eSndParam_PanLR = 20,
    eSndParam_PanFR = 21,
    eSndParam_BypassFX0 = 24,
    eSndParam_BypassFX3 = 27,
    eSndParam_BypassAllFX = 28,
    eSndParam_FeedbackVolume = 29,
    eSndParam_FeedbackLPF = 30,
    eSndParam_FeedbackPitch = 31,   // pitch of an instance on the motion pipeline
    eSndParam_Positioning32 = 32,   // positioning type
    eSndParam_Positioning33 = 33,   // 2D panner enabled
    eSndParam_Positioning34 = 34,   // dynamic
    eSndParam_Positioning35 = 35,   // looping
    eSndParam_Positioning36 = 36,   // transition time
    eSndParam_Positioning37 = 37,   // path mode
};

const uint32_t kSndPriorityParamID = eSndParam_Priority;

// A parameter change pushed down the tree to the playing instances.
struct NotifParams {
    uint32_t eParamID;              // SndRTPC_ParameterID
    CSndRegisteredObj* pGameObj;    // null: every object
    bool bIsFromBus;                // children with a bus of their own are skipped
    void* pExceptArray;             // passed through to the instances
    float fValue;                   // the change, in the parameter's unit
};

// One entry of a tree listing (GetChildren).
struct SndObjectInfo {
    uint32_t objID;
    uint32_t parentID;
    uint32_t depth;
};

// Called for each playing instance by ForAllPBI.
typedef void (*SndPBIVisitor)(CSndPBI* pbi, CSndRegisteredObj* object, void* cookie);

// Where a continuous playback stands in its nested continuous containers:
// one position per level, the innermost last, and a bit per level that is
// continuous.
struct SndPlayHistory {
    static const uint32_t kMaxDepth = 32;
    uint32_t depth;
    uint16_t positions[kMaxDepth];
    uint32_t continuousMask;

    // One level more; past 32 levels only the depth counts.
    void Add(uint16_t position, bool continuous)
    {
        if (depth < kMaxDepth) {
            positions[depth] = position;
            continuousMask = continuous ? continuousMask | (1u << depth) : continuousMask & ~(1u << depth);
        }
        ++depth;
    }
    bool IsContinuous(uint32_t level) const { return level < kMaxDepth && ((continuousMask >> level) & 1); }
    // Drops the levels below the deepest continuous one.
    void TrimToContinuous()
    {
        while (depth && !IsContinuous(depth - 1))
            --depth;
    }
    // Where the next child of the deepest level is written.
    void SetTop(uint16_t position)
    {
        if (depth && depth <= kMaxDepth)
            positions[depth - 1] = position;
    }
};

enum ESndPlayKind : uint32_t {
    eSndPlayKind_Normal = 0,
    eSndPlayKind_Continuous = 1,
    eSndPlayKind_DynamicSequence = 2,  // an item of a dynamic sequence
};

class CSndContinuationList;  // the sound objects library's
class CSndTransition;
class CSndPath;  // the sound objects library's

// What a new instance is handed: a path that goes on from the instance
// before it (continuous plays), and the node whose positioning owns it.
struct SndPathInfo {
    CSndPath* pPath;
    uint32_t ulPathOwnerID;
};

// What a continuous play request carries on to the nodes it plays next:
// the run's fades, its path, its continuation list (a counted reference)
// and how many pauses it is under.
struct ContParams {
    CSndTransition* pPlayStopTransition;
    CSndTransition* pPauseResumeTransition;
    SndPathInfo* pPathInfo;
    bool bIsPlayStopTransitionFading;
    bool bIsPauseResumeTransitionFading;
    CSndContinuationList* pContinuationList;
    uint32_t ulPauseCount;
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
    CSndPBIAware* instigator;       // makes the instance: the container that asked for the play, or the sound
    const SndPlayHistory* history;
    uint32_t initialState;          // playback state to start in: 1 starts paused
    bool firstPlay;
    const TransParams* fadeIn;      // null: no fade-in
    uint64_t customParam;           // the post's custom parameter
    SndExternalSourceArray* externalSources;  // the post's external sources (the instance takes a reference)
    uint32_t sequenceID;            // a continuous instance's chain, 0 for none
    bool motionTarget;              // the instance feeds the motion pipeline
    ContParams* pContinuationParams;  // a continuous play's, null for a normal one
};

// What an active action applies to a node.
enum ESndActionParamType : uint32_t {
    eSndActionParam_Stop = 0,
    eSndActionParam_Pause = 1,
    eSndActionParam_Resume = 2,
    eSndActionParam_Break = 3,
    eSndActionParam_Seek = 4,
};

// Where a seek goes: a fraction of the duration (relative) or a time in
// milliseconds, and whether to snap to the nearest marker.
struct SeekActionParams {
    static const uint8_t kRelative = 0x80;
    static const uint8_t kSnapToMarker = 0x40;
    float fSeekPercent;  // relative seeks
    int32_t iSeekTime;   // ms, the others
    uint8_t uSeekFlags;
};

struct ActionParams {
    ESndActionParamType eType;
    CSndRegisteredObj* gameObject;  // null: every object
    SndPlayingID playingID;         // 0: every playing ID
    int32_t transitionMs;
    SndCurveInterpolation curve;
    bool isMasterResume;            // a resume that clears every pause
    bool isFromBus;                 // passed on by a bus: children with a bus of their own are skipped
    bool isMasterCall;              // the action applies to everything
    uint32_t targetNodeID;          // play to end: the node the action targets
    const SeekActionParams* seek;   // seek: the position (the caller's, for the call)
};

// The same, for every child whose ID is not in the exception list.
struct ActionParamsExcept : ActionParams {
    const uint32_t* exceptions;
    uint32_t exceptionCount;
};

// A node that makes playback instances for the plays it instigates.
class CSndPBIAware : public CSndHircObject {
public:
    explicit CSndPBIAware(uint32_t id) : CSndHircObject(id) {}
    // A new instance of the sound for the request, or null when memory runs
    // out. Nodes that carry parameters make plain instances; a node that
    // makes none answers null.
    virtual CSndPBI* CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                               const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter,
                               CSndLimiter* busLimiter)
    {
        return nullptr;
    }
};

// Key of a mute ratio in an instance's mute map: the node (or layer) that
// gives it; the top bit of the flags is set for a node-wide ratio, clear for
// one game object's.
struct SndMutedMapItem {
    const void* identifier;
    uint32_t flags;
};
const uint32_t kSndMutedMapGlobal = 0x80000000u;
// An entry that survives an instance's parameter refreshes.
const uint32_t kSndMutedMapPersistent = 0x40000000u;

class CSndAudioNode : public CSndPBIAware {
public:
    explicit CSndAudioNode(uint32_t id) : CSndPBIAware(id) {}
    // Drops a reference; at 0 the node leaves the index, flushes its state
    // transitions, detaches from its parent and its parent bus (dropping
    // the references it held on them) and is destroyed.
    void Release() override;

    // The node's category (ESndNodeCategory).
    virtual uint32_t NodeCategory() const = 0;
    // Starts playback for the request; 1 on success, 0 for a node that
    // cannot play.
    virtual SNDRESULT Play(SndPBIParams& params) = 0;
    // Applies stop, pause, resume, break or seek to what the node plays for
    // the game object (every object when null); 1 on success.
    virtual SNDRESULT ExecuteAction(ActionParams& params) = 0;
    virtual SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) = 0;
    // The same as ExecuteActionExcept for a node reached from its parent,
    // once it checked the exceptions.
    virtual SNDRESULT ExecuteActionExceptParentCheck(ActionParamsExcept& params) { return ExecuteActionExcept(params); }
    // Lets what plays below the node reach its end (the break action).
    virtual SNDRESULT PlayToEnd(CSndRegisteredObj* object, uint32_t targetNodeID, SndPlayingID playingID)
    {
        return SND_Success;
    }
    // Builds an ActionParams of that kind (flags clear) and executes it.
    SNDRESULT Stop(CSndRegisteredObj* object, SndPlayingID playingID, int32_t ms, SndCurveInterpolation curve);
    SNDRESULT Pause(CSndRegisteredObj* object, SndPlayingID playingID, int32_t ms, SndCurveInterpolation curve);
    SNDRESULT Resume(CSndRegisteredObj* object, SndPlayingID playingID, int32_t ms, SndCurveInterpolation curve);

    // True when the node is the node with that ID or lies below it (through
    // parents, or the first bus met and its ancestors).
    virtual bool IsOrIsChildOf(uint32_t id, bool = false) const = 0;
    // Ends one ducking notification of a bus (it re-evaluates its ducked
    // level); only buses duck.
    virtual void DuckNotif() {}

    // ---- the tree ---------------------------------------------------------
    virtual void Parent(CSndAudioNode* parent) { m_pParentNode = parent; }
    CSndAudioNode* Parent() const { return m_pParentNode; }
    virtual void ParentBus(CSndAudioNode* bus) { m_pParentBus = bus; }
    CSndAudioNode* ParentBus() const { return m_pParentBus; }
    // The parent's ID (0 for none); a bus answers its parent bus.
    virtual uint32_t ParentID() const { return m_pParentNode ? m_pParentNode->key : 0; }
    // The bus the node sends to itself (0: its parent's).
    virtual uint32_t OutputBusID() const { return m_pParentBus ? m_pParentBus->key : 0; }
    // Children: a node without children answers 0 to these.
    virtual SNDRESULT AddChild(uint32_t childID) { return 0; }
    virtual SNDRESULT RemoveChild(uint32_t childID) { return 0; }
    virtual SNDRESULT RemoveAllChildren() { return 0; }
    // Lists the subtree depth-first into out[index...] (up to max entries,
    // 0 counts only), advancing index; 1.
    virtual SNDRESULT GetChildren(uint32_t& max, SndObjectInfo* out, uint32_t& index, uint32_t depth)
    {
        return SND_Success;
    }
    // The bus that mixes the node (the parent bus's answer, else the
    // parent's); null when none.
    virtual CSndAudioNode* GetMixingBus();
    virtual CSndAudioNode* GetLimitingBus();
    // Whether the ID is in the list.
    static bool IsException(uint32_t id, const uint32_t* list, uint32_t count);

    // Prepares (loads ahead) the media of the node with that ID for a
    // prepared event: 2 when it is not loaded, else PrepareData's answer;
    // on success the node keeps the reference taken, so it stays loaded.
    static SNDRESULT PrepareNodeData(uint32_t id);
    // Undoes it: UnPrepareData, and the two references dropped.
    static void UnPrepareNodeData(uint32_t id);
    virtual SNDRESULT PrepareData() { return SND_Success; }
    virtual void UnPrepareData() {}

    // ---- notifications down the tree ----------------------------------------
    virtual void ParamNotification(NotifParams& params) {}
    virtual void PriorityNotification(NotifParams& params) { ParamNotification(params); }
    void PriorityNotification(float value, CSndRegisteredObj* object, void* exceptions);
    virtual void PositioningChangeNotification(float value, uint32_t paramID, CSndRegisteredObj* object,
                                               void* exceptions)
    {
    }
    virtual void ForAllPBI(SndPBIVisitor visit, CSndRegisteredObj* object, void* cookie) {}
    virtual void UpdateFx(uint32_t slot) {}
    virtual void NotifyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, void* exceptions) {}
    // The node forgets what it keeps for a game object that goes away.
    virtual void Unregister(CSndRegisteredObj* object) {}
    // Whether the node carries 3D positioning of its own.
    virtual bool Has3DParams() const { return false; }
    // Stops following its state transitions (before it goes).
    virtual void FlushStateTransitions() {}

    // Game parameters, states and transitions (CSndRTPCMgr, CSndStateMgr,
    // CSndSIS); a node class without them ignores the calls. The subscriber type the node subscribes with: 2 for nodes,
    // 1 for buses.
    virtual uint32_t GetRTPCSubscriberType() const { return 2; }
    // Whether the node has playing instances below it, or something that
    // keeps it active (its play or activity count is not 0).
    virtual bool IsActive() const { return false; }
    // Counts something that keeps the node and the nodes above it active
    // (a running state transition); flags 3 reach its buses too. True only
    // when every level could count it.
    virtual bool IncrementActivityCount(uint16_t flags) { return true; }
    virtual void DecrementActivityCount(uint16_t flags) {}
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
    // down to the node's instances (a NotifParams to ParamNotification).
    virtual void Notification(uint32_t paramID, float delta, CSndRegisteredObj* object);
    // A mute ratio (0 muted .. 1 full) that item's contributor gives, for
    // every instance below (fromBus: sent down by a bus, so children with
    // a bus of their own are skipped) ...
    virtual void MuteNotification(float ratio, const SndMutedMapItem& item, bool fromBus) {}
    // ... or for the instances of one game object (all when null);
    // prioritize: the object's own entry wins over a node-wide one.
    virtual void MuteNotification(float ratio, CSndRegisteredObj* object, const SndMutedMapItem& item,
                                  bool prioritize)
    {
    }
    // The node's settings for the state group, or null when it does not
    // use the group.
    virtual SndStateGroupChunk* GetStateGroupChunk(uint32_t group) { return nullptr; }

    // Offsets the set-value actions give a node, for one game object or
    // node-wide (null), moving over ms along the curve; meaning 2 adds the
    // value to the current offset. A reset returns every offset of that
    // kind to 0.
    enum ENodeValue {
        eNodeValue_Volume,
        eNodeValue_Pitch,
        eNodeValue_LFE,
        eNodeValue_LPF,
        eNodeValue_FeedbackVolume,  // the motion volume
        eNodeValue_Count
    };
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

protected:
    CSndAudioNode* m_pParentNode = nullptr;  // reference held
    CSndAudioNode* m_pParentBus = nullptr;   // reference held
};

// The audio node with that ID with a reference taken, or null.
CSndAudioNode* sndGetAudioNodeAndAddRef(uint32_t id);
// The master bus with a reference taken, or null when no bank defined one.
CSndAudioNode* sndGetMasterBusAndAddRef();
