// Effect sets: one effect as a bank describes it (item types 18 and 19):
// which effect plug-in, its parameter object made from the bank's parameter
// block, the media the effect reads (data index -> source ID) and the
// game-parameter curves that drive its parameters.
//
// Share sets (CSndFxShareSet, type 18) can be named by many nodes and serve
// as environments; custom effects (CSndFxCustom, type 19) belong to one
// node. Each kind lives in its own table of the object index, found by ID
// with a reference taken. An effect instance (an environmental bus) clones
// the parameter object and subscribes the clone to the curves.
//
// Created and read on the bank thread under g_csMain; the rest runs on the
// audio thread under it. The parameter object is made through
// SndFXMemAlloc::m_instanceUpper and owned by the effect set.
#pragma once

#include "sound/snd_array.h"
#include "sound/snd_environments.h"
#include "sound/snd_plugin.h"
#include "sound/snd_rtpc.h"

class CSndFxBase : public CSndFxObject {
public:
    static constexpr uint32_t kNoPlugin = 0xFFFFFFFFu;
    static constexpr uint32_t kMediaGrowth = 8;
    static constexpr uint32_t kCurveGrowth = 2;

    ~CSndFxBase() override;

    // Reads the body: 1, 7 for a body cut short, or the parameter object's
    // refusal of the block.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Terminates the current parameter object and takes this one.
    void SetFX(uint32_t pluginID, SND::ISndPluginParam* params);
    // Replaces every curve of that parameter and curve ID with a copy of
    // these points. Running effect instances keep their subscriptions.
    SNDRESULT SetRTPC(uint32_t rtpcID, SndRTPC_ParameterID paramID, uint32_t curveID, SndCurveScaling scaling,
                      const SndRTPCGraphPoint* points, uint32_t count, bool = false);
    void UnsetRTPC(SndRTPC_ParameterID paramID, uint32_t curveID, bool = false);
    // Subscribes an effect instance's parameters to every curve, in order.
    void SubscribeRTPC(SND::ISndRTPCSubscriber* subscriber, CSndRegisteredObj* object) const;
    // The source ID of the media at that data index; 0 when there is none.
    uint32_t GetMediaID(uint32_t dataIndex) const;

    uint32_t PluginID() const { return m_uPluginID; }
    SND::ISndPluginParam* Params() const { return m_pParam; }
    uint32_t MediaCount() const { return m_media.Count(); }
    uint32_t CurveCount() const { return m_curves.Count(); }

    struct SMedia {
        uint32_t dataIndex;
        uint32_t sourceID;
    };
    struct SCurve {
        uint32_t rtpcID;
        uint32_t curveID;
        SndRTPC_ParameterID paramID;
        SndRTPCGraphPoint* points;  // owned
        uint32_t count;
        SndCurveScaling scaling;
    };
    const SCurve& Curve(uint32_t i) const { return m_curves[i]; }

protected:
    explicit CSndFxBase(uint32_t id) : CSndFxObject(id) {}
    // The media of a data index: a second entry for an index replaces the
    // source ID; false when the array cannot take a new one.
    bool SetMedia(uint32_t dataIndex, uint32_t sourceID);
    void TermParams();

    uint32_t m_uPluginID = kNoPlugin;
    SND::ISndPluginParam* m_pParam = nullptr;
    CSndPodArray<SMedia> m_media{kMediaGrowth};
    CSndPodArray<SCurve> m_curves{kCurveGrowth};
};

class CSndFxShareSet : public CSndFxBase {
public:
    // Reference count 1, in the share-set table; null when memory runs out.
    static CSndFxShareSet* Create(uint32_t id);
    bool IsShareSet() const override { return true; }

private:
    explicit CSndFxShareSet(uint32_t id) : CSndFxBase(id) {}
};

class CSndFxCustom : public CSndFxBase {
public:
    // Reference count 1, in the custom-effect table; null when memory runs out.
    static CSndFxCustom* Create(uint32_t id);
    bool IsShareSet() const override { return false; }

private:
    explicit CSndFxCustom(uint32_t id) : CSndFxBase(id) {}
};

// The effect set of that table and ID with a reference, or null.
CSndFxBase* sndGetFxAndAddRef(bool shareSet, uint32_t id);
