// CSndLayerCntr: the layer container (bank item type 9, node category 5).
// A play starts every child at once, in child order; the first child that
// cannot play stops the rest.
//
// CSndLayer: one layer of a layer container. It holds game-parameter
// curves for volume, pitch, low-pass and LFE that apply to the children
// associated with it, and optionally a crossfade: one game parameter
// mapped, through a curve per associated child, to a mute ratio of that
// child. Children ask each layer they are associated with for its share
// while they compute their values (CSndParameterNode::GetAudioParameters).
//
// The container owns its layers (one counted reference each); a layer
// points back at its owner without a reference. An association binds to
// its child node as soon as both the child (hanging below the owner) and
// the owner are known, so a layer may list a child before the container
// holds it. Layers live in the layer table of the engine's index. Audio
// thread, or the bank thread under g_csMain.
#pragma once

#include "sound/objects/snd_multiplay.h"
#include "sound/snd_rtpc.h"

class CSndLayerCntr;

class CSndLayer : public CSndIndexable, public ISndRTPCLayer {
public:
    // A layer with reference count 1 in the layer table; null when memory
    // runs out.
    static CSndLayer* Create(uint32_t id);
    explicit CSndLayer(uint32_t id) : CSndIndexable(id) {}
    // Unsubscribes its curves and crossfade, unbinds its children and frees
    // their curves.
    ~CSndLayer() override;

    // One layer record (u32 ID, curves, crossfade game parameter and
    // default, associated children with their crossfade points); the
    // cursor moves past it. 1; 2 for a record that ends early; 52 out of
    // memory; else the first failure of an association or of the crossfade
    // registration.
    SNDRESULT SetInitialValues(CByteReader& in);

    // Unbinds every child from the old owner and binds what it can below
    // the new one (none: nothing is bound).
    void SetOwner(CSndLayerCntr* owner);
    CSndLayerCntr* Owner() const { return m_pOwner; }

    // Adds (or finds) the child's entry, binds it and replaces its curve
    // with a copy of the points (none for count 0). 1; 2 when the child
    // hangs below another parent; 31 for a count without points; 52 out
    // of memory.
    SNDRESULT SetChildAssoc(uint32_t childID, const SndRTPCGraphPoint* points, uint32_t count);
    // 16 without an entry, else the unbinding's answer; the entry goes.
    SNDRESULT UnsetChildAssoc(uint32_t childID);
    // Binds the child's entry if it has one and is not bound yet.
    SNDRESULT UpdateChildPtr(uint32_t childID);

    // The layer's share of a bound child's values: its curves for the
    // members of the mask, then the crossfade ratio in the mute map (keyed
    // by the layer; global when the value is not the object's own). 1.
    SNDRESULT GetAudioParameters(CSndParameterNode* child, SndSoundParams& params, uint32_t mask,
                                 CSndMuteMap& muteMap, CSndRegisteredObj* object);

    // ---- the game-parameter service's calls ----------------------------------------------
    bool IsPlaying() const override;
    void OnRTPCChanged(CSndRegisteredObj* object, float value) override;
    void RecalcNotification() override;
    void SetParamComplexFromRTPCManager(void* subscription, SndRTPC_ParameterID paramID, uint32_t rtpcID,
                                        float value, CSndRegisteredObj* object,
                                        const CSndPodArray<CSndRegisteredObj*>* exceptions) override;

    // ---- diagnostics -----------------------------------------------------------------------
    uint32_t AssociationCount() const { return m_children.Count(); }
    // The bound node of a child's entry, or null (unbound or no entry).
    CSndParameterNode* BoundChild(uint32_t childID) const;
    uint32_t CrossfadeRTPC() const { return m_crossfadeRTPC; }
    float CrossfadeDefault() const { return m_crossfadeDefault; }

private:
    struct CAssociatedChildData {
        uint32_t childID;
        CSndParameterNode* node;  // not counted; set once bound
        SndRTPCGraphPoint* points;  // owned
        uint32_t count;
        SndCurveScaling scaling;
    };
    // The subscriber the game-parameter service knows the layer by.
    ISndRTPCLayer* Subscriber() { return this; }
    CAssociatedChildData* Find(uint32_t childID);
    const CAssociatedChildData* Find(uint32_t childID) const;
    SNDRESULT Bind(CAssociatedChildData& entry);
    void Unbind(CAssociatedChildData& entry);
    // The ratio (dB + 96.3) / 96.3 of the entry's curve at value.
    static float CrossfadeRatio(const CAssociatedChildData& entry, float value);
    // Bound children with instances recompute their values.
    void RecalcPlayingChildren();

    CSndPodArray<CAssociatedChildData> m_children{2};
    uint32_t m_rtpcMask = 0;  // bit n: a curve for parameter n
    CSndLayerCntr* m_pOwner = nullptr;
    uint32_t m_crossfadeRTPC = 0;
    float m_crossfadeDefault = 0.0f;
};

class CSndLayerCntr : public CSndMultiPlayNode {
public:
    static const uint32_t kLayersGrowBy = 8;

    // An empty container with reference count 1 in the audio node index;
    // null when memory runs out.
    static CSndLayerCntr* Create(uint32_t id);
    // Clears every layer's owner and releases it.
    ~CSndLayerCntr() override;

    uint32_t NodeCategory() const override { return eSndNodeCategory_LayerCntr; }
    // Body: u32 ID, the node parameter block, u32 child count and IDs, u32
    // layer count and the layer records. 1; 2 for a body that ends early
    // or a layer that cannot be made; else the first failure.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Plays every child in order; a normal request answers the first
    // failure (the later children do not start), else 1.
    SNDRESULT Play(SndPBIParams& params) override;
    // As every parent, then each layer binds the new child.
    SNDRESULT AddChild(uint32_t childID) override;
    // Each layer forgets the child, then the child goes. 1.
    SNDRESULT RemoveChild(uint32_t childID) override;

    uint32_t LayerCount() const { return m_layers.Count(); }
    CSndLayer* Layer(uint32_t i) const { return m_layers[i]; }

private:
    explicit CSndLayerCntr(uint32_t id) : CSndMultiPlayNode(id) {}
    CSndPodArray<CSndLayer*> m_layers{kLayersGrowBy};  // counted
};
