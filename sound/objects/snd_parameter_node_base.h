// CSndParameterNodeBase: what every node that carries mixing parameters
// shares (sounds, containers, actor-mixers, buses): base volume, LFE, pitch
// and low-pass, priority, the instance limit and virtual-voice flags, the
// effect slot, the game-parameter curves, the state groups and the motion
// link, and the reader of the node parameter block that every such bank
// item begins with.
//
// Bodies are read in place through one bounded big-endian cursor: a body
// that ends before a field fails the item with 2 and nothing past it is
// read. Volumes are stored in tenths of a dB, rounded half away from zero
// in f32. Records (effect slot, motion link) are made on first need from
// the default pool. Audio thread, or the bank thread under g_csMain.
#pragma once

#include "engine/core/byteorder.h"
#include "sound/objects/snd_counter.h"
#include "sound/objects/snd_node_syncs.h"

#include <limits>

class CSndPBI;
class CSndSource;
struct SndFeedbackParams;

// A float field of a body into an integer field: NaN gives 0, values
// beyond the field's range its nearest end (the cast cannot overflow).
template <class I>
I sndClampToField(float value)
{
    if (!(value == value))
        return 0;
    if (value <= float(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    if (value >= float(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return I(value);
}

// The game-parameter curves of a bank body: u16 count, then per curve
// u32 game parameter, u32 parameter, u32 curve ID, u8 scaling, u16 point
// count and the points (12 bytes each). Sets each parameter's bit in mask
// and subscribes the subscriber (whatever the service answers); read
// counts the curves taken. 1, or 2 when the body ends first.
SNDRESULT sndSubscribeBankCurves(CByteReader& in, void* subscriber, SubscriberType type, uint32_t& mask,
                                 uint32_t& read);
// count points as banks store them (f32 x, f32 y, u32 curve, big-endian)
// into out, which is emptied first; false when out cannot hold them.
bool sndDecodeBankPoints(const uint8_t* raw, uint32_t count, CSndPodArray<SndRTPCGraphPoint>& out);

// What the instance hears summed over the tree: volume and LFE in dB,
// pitch in cents, low-pass 0..100.
struct SndSoundParams {
    float Volume;
    float LFE;
    float Pitch;
    float LPF;
};

// An instance's random offsets, drawn once; same members in the same order.
typedef SndSoundParams SndPBIModValues;

// Members of SndSoundParams a walk fills (the member mask).
enum : uint32_t {
    eSndParamMask_Volume = 1,
    eSndParamMask_Pitch = 2,
    eSndParamMask_LPF = 4,
    eSndParamMask_LFE = 8,
    eSndParamMask_All = 15,
};

// Mute ratios by contributor, grown five at a time; the instance multiplies
// them.
class CSndMuteMap {
public:
    struct SEntry {
        SndMutedMapItem key;
        float ratio;
    };
    // Sets the ratio of a key, adding it when absent; false when the map
    // cannot grow.
    bool Set(const SndMutedMapItem& key, float ratio);
    // The key's ratio, or 1 when absent.
    float Get(const SndMutedMapItem& key) const;
    // The key's index (identifier and global bit alike), or Count().
    uint32_t Find(const SndMutedMapItem& key) const;
    // Removes an entry, keeping the order of the rest.
    void Remove(uint32_t at) { m_items.Erase(at); }
    // Removes the entries that are not persistent (the last fills the gap).
    void RemoveNonPersistent();
    void Clear() { m_items.Term(); }
    uint32_t Count() const { return m_items.Count(); }
    const SEntry& operator[](uint32_t i) const { return m_items[i]; }

private:
    CSndPodArray<SEntry> m_items{5};
};

// SndBelowThresholdBehavior: what becomes of a voice below the audibility
// threshold (or one an over-limit virtual behaviour picks).
enum SndBelowThresholdBehavior : uint16_t {
    eSndBelowThreshold_ContinueToPlay = 0,
    eSndBelowThreshold_KillVoice = 1,
    eSndBelowThreshold_SetAsVirtualVoice = 2,
};

// SndVirtualQueueBehavior: how a virtual voice comes back.
enum SndVirtualQueueBehavior : uint16_t {
    eSndVirtualQueue_FromBeginning = 0,
    eSndVirtualQueue_FromElapsedTime = 1,
    eSndVirtualQueue_Resume = 2,
};

// The node's one effect slot and its bypass bits (bit 0 the slot, bit 4
// every effect).
// A game-parameter curve as bank items store it: game parameter, the
// driven parameter, curve ID, scaling (u8), a u16 point count, then the
// points (f32 x, f32 y, u32 interpolation).
struct SndBankRTPCCurve {
    uint32_t rtpcID;
    uint32_t paramID;
    uint32_t curveID;
    uint8_t scaling;
    uint16_t count;
};
// Reads one curve; its points go to `points`, which stays empty when it
// cannot hold them. False when the data end first.
bool sndReadBankRTPCCurve(CByteReader& in, SndBankRTPCCurve& curve, CSndPodArray<SndRTPCGraphPoint>& points);

struct SndFXChunk {
    uint8_t bRendered;
    uint8_t bShareSet;
    uint32_t fxID;
    uint8_t bitsMainFXBypass;
};

// The motion link: volume in tenths of a dB, the motion bus, low-pass.
struct SndFeedbackInfo {
    int16_t volume;
    CSndAudioNode* pFeedbackBus;  // reference held through its child list
    float lpf;
};

// The answer of GetPriority.
struct SndPriorityParams {
    float priority;
    float distanceOffset;
};

class CSndParameterNodeBase : public CSndAudioNode {
public:
    static const float kDefaultPriority;
    static const uint32_t kEffectSlots = 1;

    explicit CSndParameterNodeBase(uint32_t id);
    ~CSndParameterNodeBase() override;

    // Nodes and their records live in the default pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // ---- the node parameter block --------------------------------------
    // Reads the whole block in its fixed order (effects; then, unless
    // partial, bus and parent, priority, base values, positioning, advanced
    // settings, states, curves, the motion link). 1, or the first failure;
    // 2 when the body ends before a field.
    SNDRESULT SetNodeBaseParams(CByteReader& in, bool partial);
    // The effect part and the base values (each class's own layout).
    virtual SNDRESULT SetInitialFxParams(CByteReader& in, bool partial) = 0;
    virtual SNDRESULT SetInitialParams(CByteReader& in) = 0;
    // Read nothing here; nodes of the actor-mixer hierarchy read them.
    virtual SNDRESULT SetPositioningParams(CByteReader&) { return 0; }
    virtual SNDRESULT SetAdvSettingsParams(CByteReader&) { return 0; }
    SNDRESULT ReadStateChunk(CByteReader& in);
    SNDRESULT SetInitialRTPC(CByteReader& in);
    SNDRESULT ReadFeedbackInfo(CByteReader& in);

    // ---- the effect slot -------------------------------------------------
    SNDRESULT SetFX(uint32_t slot, uint32_t fxID, bool shareSet);
    SNDRESULT RenderedFX(uint32_t slot, bool rendered);
    SNDRESULT MainBypassFX(uint32_t bits, uint32_t mask);
    const SndFXChunk* FXChunk() const { return m_pFXChunk; }

    // ---- live setters ---------------------------------------------------
    void SetPriority(float priority);
    void SetPriorityOverrideParent(bool on);
    void SetPriorityApplyDistFactor(bool on);
    void SetPriorityDistanceOffset(float offset);
    void SetMaxReachedBehavior(bool killNewest);
    void SetOverLimitBehavior(bool useVirtual);
    void SetMaxNumInstOverrideParent(bool on) { m_bMaxNumInstOverrideParent = on; }
    void SetVVoicesOptOverrideParent(bool on) { m_bVVoicesOptOverrideParent = on; }
    // Motion volume (dB, stored in tenths) and low-pass with their ranges;
    // the motion record is made for a volume other than 0 (snd_motion_values.cpp).
    void FeedbackVolume(float volume, float min, float max);
    void FeedbackLPF(float lpf, float min, float max);
    virtual void SetFeedbackRanges(bool lpf, float min, float max) {}
    // The motion bus the node feeds (kept in the motion record, made for a
    // bus when absent).
    void FeedbackParentBus(CSndAudioNode* bus);
    CSndAudioNode* FeedbackParentBus() const;

    // ---- motion values (snd_motion_values.cpp) ----------------------------------
    // The node's motion bus; without one the master motion bus, which takes
    // the node as a child; null when there is none either.
    CSndAudioNode* GetFeedbackParentBusOrDefault();
    // The motion bus of the node or of a node above it, else the default.
    CSndAudioNode* MotionBusUpTree();
    // The stored motion volume (dB) or low-pass plus the output of the
    // node's curve on parameter 29 or 30 for the object.
    virtual float GetEffectiveFeedbackVolume(CSndRegisteredObj* object);
    virtual float GetEffectiveFeedbackLPF(CSndRegisteredObj* object);
    // Collects the motion values of the node and the nodes above it into
    // the record. With collect, a node with a motion bus writes its values
    // (and the bus, at the first such level), lets the bus add its part and
    // adds the audio buses' volume above it; without, it adds its values.
    // 1.
    virtual SNDRESULT GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source,
                                            CSndRegisteredObj* object, bool collect);
    // The per-object (null: all objects) motion volume offset, moving like
    // the other action values; an absolute value counts from the stored
    // motion volume. The motion record is made first unless a transition
    // runs (nothing happens when it cannot be made).
    void SetFeedbackVolume(CSndRegisteredObj* object, SndValueMeaning meaning, float value,
                           SndCurveInterpolation curve, int32_t ms);
    void ResetFeedbackVolume(SndCurveInterpolation curve, int32_t ms)
    {
        ResetValue(eNodeValue_FeedbackVolume, curve, ms);
    }
    // Pauses or resumes the node's own state transitions.
    virtual void PauseTransitions(bool pause) { m_syncs.PauseTransitions(pause); }
    void FlushStateTransitions() override { m_syncs.FlushStateTransitions(); }
    void NotifyStateParametersModified() { m_syncs.NotifyStateParametersModified(); }
    // Music asks which synchronisation points a change of the group waits
    // for: each node going up adds its own, then the first bus met and its
    // parents; true when one asks for an immediate change.
    bool GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list);

    // ---- effective values -----------------------------------------------
    // Adds the node's values (and its ancestors') to the sums (Part of the
    // node classes; buses answer with their own chain).
    virtual SNDRESULT GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                         CSndRegisteredObj* object, bool firstRefresh, SndPBIModValues& offsets,
                                         bool followBus) = 0;
    // Adds the state values of the node's groups (when it uses states).
    void GetAudioStateParams(SndSoundParams& params, uint32_t& mask);
    // Adds the node's own base values and their curves' outputs for the
    // object to the members the mask selects.
    void AddBaseValues(SndSoundParams& params, uint32_t mask, CSndRegisteredObj* object) const;
    // Whether the node has a curve for the parameter (IDs below 32).
    bool HasRTPC(uint32_t paramID) const { return paramID < 32 && (m_RTPCBitArray >> paramID) & 1; }
    // The curve's current output for the object (0 without the service).
    float RTPCValue(uint32_t paramID, CSndRegisteredObj* object) const;
    virtual void NotifyRTPCChanged() {}
    // Removes one curve; the mask bit goes when the node held no curve for
    // the parameter at the call.
    virtual void UnsetRTPC(uint32_t paramID, uint32_t curveID);

    // Fields.
    int16_t VolumeTenths() const { return m_sVolume; }
    int16_t LFETenths() const { return m_sLFE; }
    int16_t PitchCents() const { return m_sPitch; }
    uint8_t LPFValue() const { return m_LPF; }
    float Priority() const { return m_fPriority; }
    float PriorityDistanceOffset() const { return m_fPriorityDistOffset; }
    uint16_t MaxNumInstances() const { return m_u16MaxNumInstance; }
    uint32_t RTPCBits() const { return m_RTPCBitArray; }
    const SndFeedbackInfo* FeedbackInfo() const { return m_pFeedbackInfo; }
    bool PriorityOverridesParent() const { return m_bPriorityOverrideParent; }
    bool PriorityAppliesDistFactor() const { return m_bPriorityApplyDistFactor; }
    bool KillsNewest() const { return m_bKillNewest; }
    bool UsesVirtualBehavior() const { return m_bUseVirtualBehavior; }
    bool VVoicesOptOverrideParent() const { return m_bVVoicesOptOverrideParent; }
    bool MaxNumInstOverrideParent() const { return m_bMaxNumInstOverrideParent; }
    bool IsGlobalLimit() const { return m_bIsGlobalLimit; }
    bool PositioningOverridesParent() const { return m_bPositioningOverrideParent; }
    bool FXOverridesParent() const { return m_bFXOverrideParent; }
    bool NodeUsesStates() const { return m_bUseState; }

    // ---- what the records of game syncs keep (states, action values) -----
    void SetParamComplexFromRTPCManager(void*, uint32_t paramID, uint32_t, float value, CSndRegisteredObj* object,
                                        const CSndPodArray<CSndRegisteredObj*>* exceptions) override
    {
        m_syncs.SetRTPCValue(paramID, value, object, exceptions);
    }
    void RecalcNotification() override { m_syncs.CountRecalc(); }
    // Keeps the change, then pushes it down to the instances.
    void Notification(uint32_t paramID, float delta, CSndRegisteredObj* object) override
    {
        m_syncs.AddOffset(paramID, delta, object);
        CSndAudioNode::Notification(paramID, delta, object);
    }
    SndStateGroupChunk* GetStateGroupChunk(uint32_t group) override { return m_syncs.StateGroupChunk(group); }
    void SetValue(ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning, float value,
                  SndCurveInterpolation curve, int32_t ms) override
    {
        m_syncs.SetValue(kind, object, meaning, value, curve, ms);
    }
    void ResetValue(ENodeValue kind, SndCurveInterpolation curve, int32_t ms) override
    {
        m_syncs.ResetValue(kind, curve, ms);
    }
    // The node keeps the last mute ratio notified (a diagnostic); parents
    // and sounds also pass it on to their instances.
    void MuteNotification(float ratio, const SndMutedMapItem&, bool) override { m_syncs.SetMuteRatio(ratio); }
    void MuteNotification(float ratio, CSndRegisteredObj*, const SndMutedMapItem&, bool) override
    {
        m_syncs.SetMuteRatio(ratio);
    }
    void Mute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) override
    {
        m_syncs.SetMute(object, true, curve, ms);
    }
    void Unmute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) override
    {
        m_syncs.SetMute(object, false, curve, ms);
    }
    // Unmutes every object's muted values.
    void UnmuteAllObj(SndCurveInterpolation curve, int32_t ms) { m_syncs.UnmuteAllObj(curve, ms); }
    void UnmuteAll(SndCurveInterpolation curve, int32_t ms) override { m_syncs.UnmuteAll(curve, ms); }
    void UseState(bool use) override
    {
        m_bUseState = use;
        m_syncs.SetUseState(use);
    }
    void BypassFX(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, bool) override
    {
        m_syncs.BypassFX(bits, mask, object);
    }
    void ResetBypassFX(uint32_t mask, CSndRegisteredObj* object) override { m_syncs.ResetBypassFX(mask, object); }
    // The node forgets its values for the object.
    void Unregister(CSndRegisteredObj* object) override { m_syncs.Unregister(object); }
    // Skipped (1) when an ancestor is excepted, else ExecuteActionExcept.
    SNDRESULT ExecuteActionExceptParentCheck(ActionParamsExcept& params) override;
    // Layers whose values the node's voices hear: 52 when the list cannot
    // grow; 2 for a layer that is not associated. Both recompute.
    SNDRESULT AssociateLayer(CSndLayer* layer) { return m_syncs.AssociateLayer(layer); }
    SNDRESULT DissociateLayer(CSndLayer* layer) { return m_syncs.DissociateLayer(layer); }
    CSndNodeSyncs& Syncs() { return m_syncs; }

    // ---- counts and limits (snd_counter.cpp) --------------------------------
    // The node's own counts, in its activity chunk (made on the first count,
    // freed when every count is back to 0); false when it cannot be made.
    bool IncrementPlayCountValue();
    void DecrementPlayCountValue();
    bool IncrementActivityCountValue();
    void DecrementActivityCountValue();
    // The global limit: 1, or Kick's answer when the limited count goes
    // over the maximum (kicks counted in `kicks`); `limiter` names the node's
    // limiter when it has a maximum.
    SNDRESULT IncrementPlayCountGlobal(float priority, uint16_t& kicks, CSndLimiter*& limiter);
    void DecrementPlayCountGlobal();
    void IncrementVirtualCountGlobal();
    void DecrementVirtualCountGlobal(uint16_t& kicks, bool allowKick);
    // The same per game object.
    SNDRESULT IncrementPlayCountGameObject(float priority, uint16_t& kicks, CSndRegisteredObj* object,
                                           CSndLimiter*& limiter);
    void DecrementPlayCountGameObject(CSndRegisteredObj* object);
    void IncrementVirtualCountGameObject(CSndRegisteredObj* object);
    void DecrementVirtualCountGameObject(uint16_t& kicks, bool allowKick, CSndRegisteredObj* object);
    bool IsActivityChunkEnabled() const { return m_pActivityChunk != nullptr; }
    const SndActivityChunk* ActivityChunk() const { return m_pActivityChunk; }
    uint32_t PlayCountValue() const { return m_pActivityChunk ? m_pActivityChunk->playCount : 0; }
    uint32_t ActivityCountValue() const { return m_pActivityChunk ? m_pActivityChunk->activityCount : 0; }
    // A new maximum: stored unless it comes from a game parameter; for one
    // object (game parameter only) or every object but the excluded ones.
    void ApplyMaxNumInstances(uint16_t max, CSndRegisteredObj* object, const CSndPodArray<CSndRegisteredObj*>* excluded,
                              bool fromRTPC);
    // Links and unlinks an instance of the node (its own list).
    void AddPBI(CSndPBI* pbi);
    void RemovePBI(CSndPBI* pbi);
    // The maximum the node's limits apply (the game parameter's value for
    // the object when a curve drives it and the stored maximum is not 0).
    uint16_t EffectiveMaxNumInstances(CSndRegisteredObj* object) const;

protected:
public:
    // A volume given in dB as tenths, rounded half away from zero in f32.
    static int16_t ToTenths(float dB);

protected:
    SndFXChunk* NewFXChunk();
    // The activity chunk, made when absent (null when memory runs out), and
    // freed when it holds nothing.
    SndActivityChunk* ActivityChunkOrNew();
    void FreeActivityChunkIfEmpty();
    // Removes a per-object entry (with its limiter) whose counts are both 0.
    void RemoveEntryIfUnused(SndPerObjectCount* entry);
    // Whether this node decides the instance limit for its subtree.
    bool OwnsInstanceLimit() const { return m_bMaxNumInstOverrideParent || !m_pParentNode; }
    // The bank header's motion flag of the bank being read.
    static bool MotionInBank();
    // The motion record, made (all zero) when absent; null when memory runs out.
    SndFeedbackInfo* FeedbackInfoOrNew();

    CSndNodeSyncs m_syncs{this};
    SndFXChunk* m_pFXChunk = nullptr;
    SndActivityChunk* m_pActivityChunk = nullptr;  // play, virtual and activity counts
    int16_t m_sVolume = 0;
    int16_t m_sLFE = 0;
    int16_t m_sPitch = 0;
    uint16_t m_u16MaxNumInstance = 0;
    float m_fPriority;
    float m_fPriorityDistOffset = 0.0f;
    uint8_t m_LPF = 0;
    uint8_t m_bKillNewest : 1;
    uint8_t m_bUseVirtualBehavior : 1;
    uint8_t m_bVVoicesOptOverrideParent : 1;
    uint8_t m_bMaxNumInstOverrideParent : 1;
    uint8_t m_bIsGlobalLimit : 1;
    uint8_t m_bPriorityApplyDistFactor : 1;
    uint8_t m_bPriorityOverrideParent : 1;
    uint8_t m_bUseState : 1;
    uint8_t m_bIsInDestructor : 1;
    uint8_t m_bPositioningOverrideParent : 1;
    uint8_t m_bFXOverrideParent : 1;
    uint32_t m_RTPCBitArray = 0;
    SndFeedbackInfo* m_pFeedbackInfo = nullptr;
};
