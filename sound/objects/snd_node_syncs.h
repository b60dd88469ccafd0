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
    explicit CSndNodeSyncs(CSndAudioNode* node) : m_pNode(node) {}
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
    void SetValue(CSndAudioNode::ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning, float value,
                  SndCurveInterpolation curve, int32_t ms);
    void ResetValue(CSndAudioNode::ENodeValue kind, SndCurveInterpolation curve, int32_t ms);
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
    // Adds every group's applied values to the members the mask selects
    // (bit 0 volume, 1 pitch, 2 low-pass, 3 LFE).
    void AddStateValues(struct SndSoundParams& params, uint32_t mask) const;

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

    CSndAudioNode* m_pNode;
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
