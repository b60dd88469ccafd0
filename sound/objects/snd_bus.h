// CSndBus: the node that mixes (bank item type 8). Every sound, container
// and actor-mixer is routed to a bus, buses to parent buses, and the first
// bus created while there is none is the master bus, the root. A bus adds
// its volume, LFE, pitch and low-pass (with states, game-parameter curves
// and its node-wide action values) to every voice below it, limits the
// instances below it, holds at most one effect (an insert effect, or an
// environment for an environmental bus), and ducks other buses while
// anything plays on it.
//
// Ducking: each bus lists the buses it ducks (target, duck volume, fade-out
// and fade-in times, curve); each ducked bus keeps one CSndDuckItem per bus
// that ducks it, and its ducked volume is the sum of their values, never
// below its maximum duck volume. A bus goes idle -> ducking when its first
// voice starts; when its last voice stops it recovers (a duck action posted
// with the recovery delay) or goes idle at once; the action's DuckNotif ends
// the recovery unless a voice started again meanwhile.
//
// SND::CSndBusCtx: the handle through which the voice engine asks a bus
// (possibly none) for its ID and effect.
//
// Audio thread, or the bank thread under g_csMain; the master bus pointer
// is read and written under the audio node table's lock.
#pragma once

#include "sound/objects/snd_node_fx.h"
#include "sound/objects/snd_parent_node.h"

class CSndBus;

// A bus or a motion bus.
inline bool sndIsBusCategory(uint32_t category)
{
    return category == eSndNodeCategory_Bus || category == eSndNodeCategory_FeedbackBus;
}

// The audio node index's table (null before the engine starts), and its
// lock, under which the master bus pointers are read and written.
CSndIndexTable* sndNodeTable();
class CSndNodeTableLock {
public:
    CSndNodeTableLock();
    ~CSndNodeTableLock();
    CSndNodeTableLock(const CSndNodeTableLock&) = delete;
    CSndNodeTableLock& operator=(const CSndNodeTableLock&) = delete;

private:
    CSndIndexTable* m_table;
};

// One bus that a bus ducks.
struct SndDuckTarget {
    uint32_t busID;
    float volume;       // dB, negative
    int32_t fadeOutMs;  // time to reach the duck volume
    int32_t fadeInMs;   // time to come back
    SndCurveInterpolation curve;
};

// What one ducking bus takes off a ducked bus, moving by transitions.
class CSndDuckItem : public ITransitionable {
public:
    void Init(CSndBus* owner);
    // Leaves its running transition.
    void Term();
    // Stores the value; the owner's volume moves by the change of its
    // ducked volume.
    void TransUpdateValue(TransitionTargets target, float value, bool ended) override;

    CSndBus* m_pOwner = nullptr;
    CSndTransition* m_pTransition = nullptr;
    float m_EffectiveVolume = 0.0f;  // dB
};


class CSndBus : public CSndActiveParent<CSndParameterNodeBase> {
public:
    static const uint32_t kMaxDuckEntries = 100;
    enum EDuckState : uint8_t { eDuckState_Idle = 0, eDuckState_Ducking = 1, eDuckState_Recovering = 2 };
    // Volume walks of GetBusEffectiveVolume.
    enum BusVolumeType { eBusVolume_ToNextMixingBus = 0, eBusVolume_ToTop = 1 };

    // A bus with reference count 1 in the audio node index; it becomes the
    // master bus when there is none. Null when memory runs out. Motion buses
    // (bank item 16) are CSndFeedbackBus.
    static CSndBus* Create(uint32_t id);
    ~CSndBus() override;
    static CSndAudioNode* GetMasterBusAndAddRef();
    static void ClearMasterBus();
    static CSndBus* s_pMasterBus;

    uint32_t NodeCategory() const override { return eSndNodeCategory_Bus; }
    // Body: see the bank format of item type 8. 1; 2 when the body ends
    // early or the parent bus is not loaded; a duck list that cannot take
    // an entry gives 2; failures of the parent's AddChild and of the effect
    // slot pass through.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    SNDRESULT SetInitialFxParams(CByteReader& in, bool partial) override;
    SNDRESULT SetInitialParams(CByteReader& in) override;
    // A bus is never played.
    SNDRESULT Play(SndPBIParams&) override { return SND_NotAvailableToPlay; }
    uint32_t GetRTPCSubscriberType() const override { return 1; }

    // ---- the tree -------------------------------------------------------
    // Any category may be routed to a bus, buses included: 21 when the
    // child already has a parent bus, 5 already a child, 23 itself.
    SNDRESULT CanAddChild(CSndAudioNode* child) override { return CommonChildChecks(child); }
    uint32_t ParentID() const override;
    // This bus or a bus up its parent-bus chain.
    bool IsOrIsChildOf(uint32_t id, bool = false) const override;
    bool IsMasterBus() const { return s_pMasterBus == this; }
    // An effect in the slot, or environmental.
    bool IsMixingBus() const;
    bool IsEnvironmental() const { return m_bIsEnvironmental; }
    CSndAudioNode* GetMixingBus() override;
    CSndAudioNode* GetLimitingBus() override;
    bool IsInstanceCountCompatible(uint32_t busID) const;
    // CheckSyncTypes on this bus and up its parent buses, until one answers.
    bool GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list);
    CSndBus* ParentBusNode() const;

    // ---- actions --------------------------------------------------------
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    SNDRESULT ExecuteActionExceptParentCheck(ActionParamsExcept& params) override
    {
        return ExecuteActionExcept(params);
    }
    // A bus's own mutes reach its children always as from a bus.
    void MuteNotification(float ratio, const SndMutedMapItem& item, bool fromBus) override;
    using CSndActiveParent<CSndParameterNodeBase>::MuteNotification;
    void UpdateFx(uint32_t) override {}
    void PauseTransitions(bool pause) override { m_syncs.PauseTransitions(pause); }
    // Something plays below the bus, or a state transition of it runs.
    bool IsActive() const override { return m_uPlayCount != 0 || m_uActivityCount != 0; }

    // ---- parameters -----------------------------------------------------
    SNDRESULT GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                 CSndRegisteredObj* object, bool firstRefresh, SndPBIModValues& offsets,
                                 bool followBus) override;
    float GetBusEffectiveVolume(BusVolumeType type);
    void ParamNotification(NotifParams& params) override;
    void RecalcNotification() override;
    // Bus values are node-wide: the game object is ignored.
    void SetValue(ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning, float value,
                  SndCurveInterpolation curve, int32_t ms) override;
    void ResetValue(ENodeValue kind, SndCurveInterpolation curve, int32_t ms) override;
    void Mute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) override;
    void Unmute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) override;
    void UnmuteAll(SndCurveInterpolation curve, int32_t ms) override { Unmute(nullptr, curve, ms); }
    CSndSIS* GetSIS(CSndRegisteredObj* object);
    // A new instance limit, from a game parameter or not; a game object's
    // limit is not the bus's business.
    void ApplyMaxNumInstances(uint16_t max, CSndRegisteredObj* object, bool fromRTPC);
    // Live setters: notify the change, store (volumes in tenths).
    void Volume(float dB);
    void LFEVolume(float dB);
    void Pitch(float cents);
    void LPF(float lpf);

    // ---- effects ---------------------------------------------------------
    void GetFX(uint32_t slot, SndFXDesc& desc, CSndRegisteredObj* object);
    int32_t GetFXDataID(uint32_t slot, uint32_t dataIndex, uint32_t& dataID);
    bool GetBypassAllFX(CSndRegisteredObj* object);
    void ResetFXBypass(uint32_t bits, uint32_t mask) { m_syncs.ResetFXBypass(bits, mask); }
    void NotifyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, void* exceptions) override;

    // ---- counts ------------------------------------------------------------
    // An instance starts or stops below the bus: the bus and its parent
    // buses count it; the first one starting ducks its targets, the last
    // one stopping lets them recover.
    SNDRESULT IncrementPlayCount(CounterParameters& params);
    void DecrementPlayCount(CounterParameters& params);
    void IncrementVirtualCount(CounterParameters& params);
    void DecrementVirtualCount(CounterParameters& params);
    bool IncrementActivityCount(uint16_t flags) override;
    void DecrementActivityCount(uint16_t flags) override;
    uint32_t PlayCount() const { return m_uPlayCount; }
    // Whether the bus does the bus-level count of the instance limits.
    bool OwnsBusLimit() const { return MaxNumInstOverrideParent() || !ParentBusNode(); }
    uint32_t VirtualCount() const { return m_uVirtualCount; }
    // Counts an instance of the node at the first bus met going up from it
    // (its own, else its parent's ...); nothing when none is met.
    static void CountInstance(CSndAudioNode* node, bool starts);

    // ---- ducking -----------------------------------------------------------
    // Adds (or replaces, for a target already listed) a duck entry; 2 when
    // the list is full or memory runs out.
    SNDRESULT AddDuck(uint32_t target, float volume, int32_t fadeOutMs, int32_t fadeInMs,
                      SndCurveInterpolation curve);
    // The recovery delay has run out.
    void DuckNotif() override;
    void UpdateDuckedBus();
    // The sum of the duck items' values, never below the maximum duck volume.
    float GetDuckedVolume() const;
    void StartDuckTransitions(CSndDuckItem* item, float value, SndValueMeaning meaning,
                              SndCurveInterpolation curve, int32_t ms);
    EDuckState DuckState() const { return EDuckState(m_eDuckState); }
    float MaxDuckVolume() const { return m_fMaxDuckVolume; }
    int32_t RecoveryTime() const { return m_RecoveryTime; }
    uint32_t DuckTargetCount() const { return m_duckTargets.Count(); }
    const SndDuckTarget& DuckTarget(uint32_t i) const { return m_duckTargets[i]; }
    // This bus's item for the bus that ducks it, or null; created when asked
    // and missing (null when the list is full or memory runs out).
    CSndDuckItem* DuckItem(uint32_t duckerID, bool create);
    uint32_t DuckItemCount() const { return m_duckItems.Count(); }

protected:
    // Children of a bus hang by their parent-bus link.
    void LinkChild(CSndAudioNode* child, CSndAudioNode* parent) override { child->ParentBus(parent); }
    CSndAudioNode* LinkedParent(const CSndAudioNode* child) const override { return child->ParentBus(); }
    explicit CSndBus(uint32_t id);

private:
    // Sets the state and runs UpdateDuckedBus.
    void SetDuckState(EDuckState state);
    SNDRESULT ReadDucks(CByteReader& in);

    struct SDuckItemEntry {
        uint32_t duckerID;
        CSndDuckItem* item;
    };
    int32_t m_RecoveryTime = 0;  // samples (ms x 32)
    uint32_t m_uChannelConfig = 63;
    float m_fMaxDuckVolume = -96.3f;
    CSndPodArray<SndDuckTarget> m_duckTargets{8};
    CSndPodArray<SDuckItemEntry> m_duckItems{8};
    uint32_t m_uPlayCount = 0;
    uint32_t m_uVirtualCount = 0;
    uint32_t m_uActivityCount = 0;
    bool m_bIsEnvironmental = false;
    uint8_t m_eDuckState = eDuckState_Idle;
};

namespace SND {

class CSndBusCtx {
public:
    CSndBusCtx() = default;
    explicit CSndBusCtx(CSndBus* bus) : m_pBus(bus) {}
    void SetBus(CSndBus* bus) { m_pBus = bus; }
    CSndBus* Bus() const { return m_pBus; }
    uint32_t ID() const;
    bool IsEnvironmental() const;
    int32_t GetFXDataID(uint32_t slot, uint32_t dataIndex, uint32_t& dataID) const;
    // For an environmental bus, slot 0 is the environment's share set.
    void GetFX(uint32_t environmentID, uint32_t slot, SndFXDesc& desc) const;

private:
    CSndBus* m_pBus = nullptr;
};

}  // namespace SND

// The master bus's handle, kept equal to CSndBus::s_pMasterBus.
extern SND::CSndBusCtx g_MasterBusCtx;
