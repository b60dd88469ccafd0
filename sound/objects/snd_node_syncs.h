// CSndNodeSyncs: what a node keeps of game parameters, states and
// transitions (nodes and buses alike): the last value each game-parameter-
// driven parameter received per game object, the parameter offsets and the
// mute level its transitions pushed, and its state group settings.
//
// The node's instances read these when they compute their parameters;
// until the voices mix by them, they are the node's record of every step.
// Audio thread, under g_csMain.
#pragma once

#include "sound/snd_array.h"
#include "sound/snd_node_base.h"
#include "sound/snd_state.h"

class CSndNodeSyncs {
public:
    explicit CSndNodeSyncs(CSndParameterNodeBase* node) : m_pNode(node) {}
    // Leaves the state groups and every game parameter subscription.
    ~CSndNodeSyncs();

    // A game-parameter-driven value: for the object, or for every object
    // but the exceptions (which keep theirs) when the object is null.
    void SetRTPCValue(uint32_t paramID, float value, CSndRegisteredObj* object,
                      const CSndPodArray<CSndRegisteredObj*>* exceptions);
    // The value a parameter has for the object (its own, else the node-wide
    // one); 0 when none was set.
    float RTPCValue(uint32_t paramID, CSndRegisteredObj* object) const;
    void AddOffset(uint32_t paramID, float delta, CSndRegisteredObj* object);
    float Offset(uint32_t paramID, CSndRegisteredObj* object) const;
    void SetMuteRatio(float ratio) { m_muteRatio = ratio; }
    float MuteRatio() const { return m_muteRatio; }
    void CountRecalc() { ++m_recalcCount; }
    uint32_t RecalcCount() const { return m_recalcCount; }

    // Action offsets through the object's CSndSIS (node-wide for null).
    void SetValue(CSndParameterNodeBase::ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning, float value,
                  SndCurveInterpolation curve, int32_t ms);
    void ResetValue(CSndParameterNodeBase::ENodeValue kind, SndCurveInterpolation curve, int32_t ms);
    void SetMute(CSndRegisteredObj* object, bool mute, SndCurveInterpolation curve, int32_t ms);
    void UnmuteAll(SndCurveInterpolation curve, int32_t ms);
    // The object's (or the node-wide) record, null when none was made.
    CSndSIS* SIS(CSndRegisteredObj* object) const;
    void SetUseState(bool use) { m_bUseState = use; }
    bool UsesState() const { return m_bUseState; }
    void BypassFX(uint32_t bits, uint32_t mask, CSndRegisteredObj* object);
    uint32_t BypassBits(CSndRegisteredObj* object) const;

    // The node takes settings for a state group and joins it (2 or the
    // state manager's error when that fails).
    SNDRESULT UseStateGroup(uint32_t group, SndStateGroupChunk*& chunk);
    SndStateGroupChunk* StateGroupChunk(uint32_t group) const;

private:
    struct SValue {
        uint32_t paramID;
        CSndRegisteredObj* object;
        float value;
    };
    static SValue* find(CSndPodArray<SValue>& values, uint32_t paramID, CSndRegisteredObj* object);
    static float lookup(const CSndPodArray<SValue>& values, uint32_t paramID, CSndRegisteredObj* object);
    CSndSIS* sisFor(CSndRegisteredObj* object);
    // Moves one slot of a record to target over ms (at once for 0).
    void moveSlot(CSndSIS& sis, CSndSIS::ESlot slot, float target, SndCurveInterpolation curve, int32_t ms);

    CSndParameterNodeBase* m_pNode;
    CSndPodArray<SValue> m_rtpc{4};
    CSndPodArray<SValue> m_offsets{4};
    CSndPodArray<SndStateGroupChunk*> m_chunks{2};
    CSndPodArray<CSndSIS*> m_sis{2};
    struct SBypass {
        CSndRegisteredObj* object;
        uint32_t bits;
    };
    CSndPodArray<SBypass> m_bypass{2};
    bool m_bUseState = true;
    float m_muteRatio = 1.0f;
    uint32_t m_recalcCount = 0;
};

// The game-sync face shared by nodes and buses.
class CSndSyncNode : public CSndParameterNodeBase {
public:
    explicit CSndSyncNode(uint32_t id) : CSndParameterNodeBase(id) {}
    void SetParamComplexFromRTPCManager(void*, uint32_t paramID, uint32_t, float value, CSndRegisteredObj* object,
                                        const CSndPodArray<CSndRegisteredObj*>* exceptions) override
    {
        m_syncs.SetRTPCValue(paramID, value, object, exceptions);
    }
    void RecalcNotification() override { m_syncs.CountRecalc(); }
    void Notification(uint32_t paramID, float delta, CSndRegisteredObj* object) override
    {
        m_syncs.AddOffset(paramID, delta, object);
    }
    void MuteNotification(float ratio, CSndRegisteredObj*, bool) override { m_syncs.SetMuteRatio(ratio); }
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
    void Mute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) override
    {
        m_syncs.SetMute(object, true, curve, ms);
    }
    void Unmute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms) override
    {
        m_syncs.SetMute(object, false, curve, ms);
    }
    void UnmuteAll(SndCurveInterpolation curve, int32_t ms) override { m_syncs.UnmuteAll(curve, ms); }
    void UseState(bool use) override { m_syncs.SetUseState(use); }
    void BypassFX(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, bool) override
    {
        m_syncs.BypassFX(bits, mask, object);
    }
    void ResetBypassFX(uint32_t mask, CSndRegisteredObj* object) override { m_syncs.BypassFX(0, mask, object); }
    CSndNodeSyncs& Syncs() { return m_syncs; }

protected:
    CSndNodeSyncs m_syncs{this};
};
