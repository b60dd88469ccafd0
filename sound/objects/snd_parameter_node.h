// CSndParameterNode: the base of every node of the actor-mixer hierarchy
// (sounds, containers, actor-mixers, music nodes): what the node parameter
// block adds to CSndParameterNodeBase (2D pan, the node's own 3D
// positioning, random ranges, virtual-voice behaviour), and how a node
// contributes to what its instances hear: volume, LFE, pitch and low-pass
// summed up the tree and through the output bus, priority, loop offset,
// positioning values and the virtual-voice behaviour, each decided by the
// first node going up that overrides its parent or has none.
//
// Audio thread, or the bank thread under g_csMain.
#pragma once

#include "sound/objects/snd_gen3d_params.h"
#include "sound/objects/snd_parameter_node_base.h"

// Random ranges of a node's values, made when a pair other than 0,0 is set.
struct SndRange {
    float min, max;
};
struct SndRandomRanges {
    SndRange volume;
    SndRange lfe;
    SndRange pitch;
    SndRange lpf;
    int16_t loopMin, loopMax;
    SndRange feedbackVolume;
    SndRange feedbackLPF;
};

// min + (r / 32767) * (max - min) with a fresh draw of the shared
// generator; min without a draw when the ends are equal.
float sndDrawRange(const SndRange& range);

// Positioning values of the deciding node.
struct BaseGenParams {
    float m_fPAN_X_2D;  // pan left-right, or position X
    float m_fPAN_Y_2D;  // pan front-rear, or position Y
    uint8_t bIsPannerEnabled;
    uint16_t m_fCenterPct;
};

class CSndParameterNode : public CSndParameterNodeBase {
public:
    explicit CSndParameterNode(uint32_t id) : CSndParameterNodeBase(id) {}
    ~CSndParameterNode() override;

    // ---- reading --------------------------------------------------------
    SNDRESULT SetInitialFxParams(CByteReader& in, bool partial) override;
    SNDRESULT SetInitialParams(CByteReader& in) override;
    SNDRESULT SetPositioningParams(CByteReader& in) override;
    SNDRESULT SetAdvSettingsParams(CByteReader& in) override;

    // ---- live setters (value in dB, cents or low-pass units with its random
    // range); each notifies its change as a delta ---------------------------
    void Volume(float volume, float min, float max);
    void LFEVolume(float volume, float min, float max);
    void Pitch(float pitch, float min, float max);
    void LPF(float lpf, float min, float max);
    void SetLoopRange(int16_t min, int16_t max);
    void SetFeedbackRanges(bool lpf, float min, float max) override;

    // ---- effective values ---------------------------------------------------
    // The motion values with a fresh draw from their random ranges, and the
    // action values' motion volume offsets on top of what is collected.
    float GetEffectiveFeedbackVolume(CSndRegisteredObj* object) override;
    float GetEffectiveFeedbackLPF(CSndRegisteredObj* object) override;
    SNDRESULT GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source, CSndRegisteredObj* object,
                                    bool collect) override;
    SNDRESULT GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                 CSndRegisteredObj* object, bool firstRefresh, SndPBIModValues& offsets,
                                 bool followBus) override;
    SndPriorityParams GetPriority(CSndRegisteredObj* object) const;
    // The instance's start priority: the deciding priority moved by the
    // distance offset over the node's maximum radius (scaled by the object's
    // scaling factor) and clamped to 0..100; unclamped without a radius or
    // an offset.
    static float PriorityAtDistance(const SndPriorityParams& priority, bool hasRadius, float radius, float distance);
    int16_t GetLoopMod() const;
    bool GetMaxRadius(float& radius) const;
    bool Get3DParams(CSndGen3DParams*& copy, CSndRegisteredObj* object, bool keepCopy, BaseGenParams* base) const;
    bool UpdateBaseParams(CSndRegisteredObj* object, BaseGenParams* base) const;
    bool UpdateBaseParamsFromRTPC(CSndRegisteredObj* object, BaseGenParams* base) const;
    SndPathState* GetPathState() const;
    SndBelowThresholdBehavior GetVirtualBehavior(SndVirtualQueueBehavior& queue) const;
    bool IsOrIsChildOf(uint32_t id, bool = false) const override;
    // True when the node, or a node above it, sends to that bus or to a
    // bus below it.
    bool RoutesTo(uint32_t busID) const;

    bool Has3DParams() const override { return m_p3DParameters != nullptr; }
    const CSndGen3DParamsEx* Gen3DParams() const { return m_p3DParameters; }
    const SndRandomRanges* Ranges() const { return m_pRanges; }
    float PanLR() const { return m_fPAN_RL; }
    float PanFR() const { return m_fPAN_FR; }
    bool PannerEnabled() const { return m_bPositioningEnablePanner; }
    uint16_t CenterPct() const { return m_uCenterPct; }
    SndVirtualQueueBehavior VirtualQueueBehavior() const { return SndVirtualQueueBehavior(m_eVirtualQueueBehavior); }
    SndBelowThresholdBehavior BelowThresholdBehavior() const
    {
        return SndBelowThresholdBehavior(m_eBelowThresholdBehavior);
    }

    // Game parameters.
    void SetParamComplexFromRTPCManager(void* subscription, uint32_t paramID, uint32_t rtpcID, float value,
                                        CSndRegisteredObj* object,
                                        const CSndPodArray<CSndRegisteredObj*>* exceptions) override;
    void UnsetRTPC(uint32_t paramID, uint32_t curveID) override;
    void NotifyRTPCChanged() override;

    // Instances play at or below the node (play or activity count).
    bool IsActive() const override;

    // ---- counts up the tree (snd_counter.cpp) ---------------------------------
    // 1, 80 (the new instance starts virtual) or 2 (refused).
    SNDRESULT IncrementPlayCount(CounterParameters& params);
    void DecrementPlayCount(CounterParameters& params);
    void IncrementVirtualCount(CounterParameters& params);
    void DecrementVirtualCount(CounterParameters& params);
    // True only when every level had its chunk.
    bool IncrementActivityCount(uint16_t flags) override;
    void DecrementActivityCount(uint16_t flags) override;
    // Whether an instance of this node counts toward the limit of the node
    // (or bus) with that ID.
    bool IsInstanceCountCompatible(uint32_t nodeID, bool busDone = false, bool pastOverride = false) const;
    // A continuous request whose branch cannot play goes on with the next
    // item of its continuation list (snd_continuation.cpp): 1 when the next
    // node was posted, 3 when a multi-play node keeps the run, 2 otherwise.
    SNDRESULT PlayAndContinueAlternate(SndPBIParams& params);
    // A plain instance.
    CSndPBI* CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                       const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter,
                       CSndLimiter* busLimiter) override;
    // The node's own instances of the object (every object for null).
    void ForAllPBI(SndPBIVisitor visit, CSndRegisteredObj* object, void* cookie) override;

protected:
    // Stores a random pair: a pair other than 0,0 makes the record, 0,0 is
    // stored only when it exists; false when the record cannot be made.
    bool SetRange(SndRange SndRandomRanges::*field, float min, float max);
    // The first node going up (this one first) that decides a setting:
    // the one with the flag, or the root.
    const CSndParameterNode* PriorityDecider() const;
    const CSndParameterNode* PositioningDecider() const;
    const CSndParameterNode* VirtualDecider() const;
    const CSndParameterNode* ParentNode() const { return static_cast<const CSndParameterNode*>(m_pParentNode); }

    float m_fPAN_RL = 0.0f;
    float m_fPAN_FR = 0.0f;
    uint8_t m_bPositioningEnablePanner = 0;
    uint16_t m_uCenterPct = 0;
    CSndGen3DParamsEx* m_p3DParameters = nullptr;
    SndRandomRanges* m_pRanges = nullptr;
    uint16_t m_eVirtualQueueBehavior = eSndVirtualQueue_FromBeginning;
    uint16_t m_eBelowThresholdBehavior = eSndBelowThreshold_ContinueToPlay;
};

// A plain instance for the request: its object, custom parameter, external
// sources, playing ID and history; null when memory runs out.
CSndPBI* sndCreatePlainPBI(CSndSoundBase* sound, CSndSource* source, const SndPBIParams& params,
                           const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter, CSndLimiter* busLimiter);
