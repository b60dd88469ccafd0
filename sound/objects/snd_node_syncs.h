// CSndNodeSyncs: what a node keeps of states and of the values actions set
// on it (nodes and buses alike).
//
// States: one SndStateGroupChunk per state group the node registered for
// (the node's state chunk list): the state objects by state, the current
// state, the values applied and the transitions that move them. The state
// manager changes them; the node adds the applied values to its voices'
// parameters while it uses states, refreshes them when a state object
// changes, and tells music which synchronisation points its groups ask for.
//
// Action values: CSndSIS records, one for every game object (the all-objects
// record) and one per game object touched, each with offsets for volume,
// LFE, pitch and low-pass, a mute ratio and effect bypass bits, moved by
// transitions that notify the node's playing instances of each change.
//
// Audio thread, or the bank thread under g_csMain.
#pragma once

#include "sound/snd_array.h"
#include "sound/snd_node_base.h"
#include "sound/snd_state.h"

class CSndLayer;
class CSndParameterNodeBase;
struct SndSoundParams;

// Synchronisation types collected along a node's path (music delays a state
// change to the points listed), grown 16 at a time.
class CSndStateSyncArray : public CSndPodArray<uint32_t> {
public:
    CSndStateSyncArray() : CSndPodArray<uint32_t>(16) {}
};

class CSndNodeSyncs {
public:
    explicit CSndNodeSyncs(CSndParameterNodeBase* node) : m_pNode(node) {}
    // Destroys the records and dismantles the state chunks (transitions
    // flushed, state objects released, the groups left).
    ~CSndNodeSyncs();

    // ---- what the node received (kept until the instances read it) -------
    // A game-parameter-driven value: for the object, or for every object
    // but the exceptions (which keep theirs) when the object is null.
    void SetRTPCValue(uint32_t paramID, float value, CSndRegisteredObj* object,
                      const CSndPodArray<CSndRegisteredObj*>* exceptions);
    // The value for the object (its own, else the node-wide one); 0 when
    // none was set.
    float RTPCValue(uint32_t paramID, CSndRegisteredObj* object) const;
    // The sum of the changes notified for the object (or node-wide).
    void AddOffset(uint32_t paramID, float delta, CSndRegisteredObj* object);
    float Offset(uint32_t paramID, CSndRegisteredObj* object) const;
    void SetMuteRatio(float ratio) { m_muteRatio = ratio; }
    float MuteRatio() const { return m_muteRatio; }
    void CountRecalc() { ++m_recalcCount; }
    uint32_t RecalcCount() const { return m_recalcCount; }

    // ---- states ------------------------------------------------------------------
    // The chunk of a group, made (and the node made a member of the group)
    // when absent; created tells which. Null when the state manager refuses
    // the member or memory runs out.
    SndStateGroupChunk* AddStateGroupChunk(uint32_t group, bool& created);
    SndStateGroupChunk* StateGroupChunk(uint32_t group) const;
    uint32_t StateGroupCount() const { return m_chunks.Count(); }
    // The chunk of a group for the bank reader: made, given the group's
    // current state and refreshed when new. 1, or 2 when it cannot be made.
    SNDRESULT UseStateGroup(uint32_t group, SndStateGroupChunk*& chunk);
    // Each chunk's current state values: a running transition is redirected
    // to them, otherwise they are applied at once; a state without an
    // object applies 0. Then the node recomputes.
    void NotifyStateParametersModified();
    void FlushStateTransitions();
    void PauseTransitions(bool pause);
    // Adds this node's synchronisation type for the group to the list; true
    // when it is immediate (the list then holds only 0). False without a
    // chunk for the group.
    bool CheckSyncTypes(uint32_t group, CSndStateSyncArray* list) const;
    // Adds the applied state values of every group to the selected members;
    // nothing while the node does not use states.
    void AddStateValues(SndSoundParams& params, uint32_t mask) const;
    // States are applied only while set; setting refreshes them.
    void SetUseState(bool use);
    bool UsesState() const { return m_bUseState; }

    // ---- action values ---------------------------------------------------------
    // The record of the object (the all-objects one for null), null when
    // none was made.
    CSndSIS* SIS(CSndRegisteredObj* object) const;
    // The same, made when absent with the node's bypass bits; the object (or
    // the registry) learns that the node keeps values for it. Null when memory
    // runs out or the object cannot record the node.
    CSndSIS* GetSIS(CSndRegisteredObj* object);
    // Makes a record with the given bypass bits (a bus's own rule).
    CSndSIS* CreateSIS(CSndRegisteredObj* object, uint8_t bypassBits);
    // Moves a record's offset: meaning 0 back to 0, 1 to value minus the
    // node's own bank value, 2 by value. A running transition is retargeted;
    // a duration of 0, or a target already reached, applies at once.
    void StartSisTransitions(CSndSIS* sis, CSndAudioNode::ENodeValue kind, float value, SndValueMeaning meaning,
                             SndCurveInterpolation curve, int32_t ms);
    // Moves a record's mute ratio to 0 (muted) or 1.
    void StartSisMuteTransitions(CSndSIS* sis, float ratio, SndCurveInterpolation curve, int32_t ms);

    void SetValue(CSndAudioNode::ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning, float value,
                  SndCurveInterpolation curve, int32_t ms);
    // Every object whose offset is not 0, then the all-objects record, back
    // to 0; pitch resets each object's offset at once.
    void ResetValue(CSndAudioNode::ENodeValue kind, SndCurveInterpolation curve, int32_t ms);
    void Mute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms);
    void SetMute(CSndRegisteredObj* object, bool mute, SndCurveInterpolation curve, int32_t ms)
    {
        mute ? Mute(object, curve, ms) : Unmute(object, curve, ms);
    }
    // Only a record that exists (and, for all objects, is muted).
    void Unmute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms);
    // Every object's muted record.
    void UnmuteAllObj(SndCurveInterpolation curve, int32_t ms);
    // The all-objects record, then every object.
    void UnmuteAll(SndCurveInterpolation curve, int32_t ms);

    // The record's (made when absent) bypass bits under mask become bits;
    // for all objects every record follows; the node's instances are told.
    void BypassFX(uint32_t bits, uint32_t mask, CSndRegisteredObj* object);
    // The same with the node's own bypass bits.
    void ResetBypassFX(uint32_t mask, CSndRegisteredObj* object);
    // Every record's bits under mask become bits.
    void ResetFXBypass(uint32_t bits, uint32_t mask);
    // The bits of the object's record, else the all-objects record's, else
    // the node's own.
    uint32_t BypassBits(CSndRegisteredObj* object) const;
    // The object's record goes, with the values received or added for it.
    void Unregister(CSndRegisteredObj* object);

    // ---- layers ------------------------------------------------------------------
    // Appends the layer (no duplicate test); 52 when the list cannot grow.
    SNDRESULT AssociateLayer(CSndLayer* layer);
    // Removes it, order kept; 2 when it is not associated.
    SNDRESULT DissociateLayer(CSndLayer* layer);
    uint32_t LayerCount() const { return m_layers.Count(); }
    CSndLayer* Layer(uint32_t i) const { return m_layers[i]; }
    uint32_t ObjectRecordCount() const { return m_objects.Count(); }

private:
    struct SValue {
        uint32_t paramID;
        CSndRegisteredObj* object;
        float value;
    };
    static SValue* find(CSndPodArray<SValue>& values, uint32_t paramID, CSndRegisteredObj* object);
    static float lookup(const CSndPodArray<SValue>& values, uint32_t paramID, CSndRegisteredObj* object);
    struct SObjectSIS {
        CSndRegisteredObj* object;
        CSndSIS* sis;
    };
    // The node's own value for a kind, in the offset's unit.
    float BankValue(CSndAudioNode::ENodeValue kind) const;
    uint8_t NodeBypassBits() const;

    CSndParameterNodeBase* m_pNode;
    CSndPodArray<SValue> m_rtpc{4};
    CSndPodArray<SValue> m_offsets{4};
    float m_muteRatio = 1.0f;
    uint32_t m_recalcCount = 0;
    CSndPodArray<SndStateGroupChunk*> m_chunks{1};
    CSndSIS* m_pGlobalSIS = nullptr;
    CSndPodArray<SObjectSIS> m_objects{4};
    CSndPodArray<CSndLayer*> m_layers{8};
    bool m_bUseState = true;
};
