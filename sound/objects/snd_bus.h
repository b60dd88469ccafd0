// CSndBus: a node of the bus hierarchy. The first bus created while there
// is none is the master bus, which the actions on everything enter.
//
// Least form: a bus keeps its children (nodes routed to it, buses below
// it) through their parent-bus links, adds its own base values and its
// parent bus's to what its voices hear, and passes actions on to the
// instances routed through it.
#pragma once

#include "sound/objects/snd_parent_node.h"

class CSndBus : public CSndActiveParent<CSndParameterNodeBase> {
public:
    static CSndBus* Create(uint32_t id, bool motion = false);
    ~CSndBus() override;
    static CSndAudioNode* GetMasterBusAndAddRef();
    static void ClearMasterBus();
    uint32_t NodeCategory() const override
    {
        return m_bMotion ? eSndNodeCategory_FeedbackBus : eSndNodeCategory_Bus;
    }
    // Body: u32 ID, u32 parent bus ID (which must be loaded), then when the
    // body holds them f32 volume and LFE (dB), pitch and low-pass; the rest
    // unread.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    SNDRESULT SetInitialFxParams(CByteReader&, bool) override { return SND_Success; }
    SNDRESULT SetInitialParams(CByteReader& in) override;
    SNDRESULT Play(SndPBIParams&) override { return SND_NotAvailableToPlay; }  // a bus is never played
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    bool IsOrIsChildOf(uint32_t id, bool = false) const override;
    uint32_t ParentID() const override { return OutputBusID(); }
    SNDRESULT CanAddChild(CSndAudioNode* child) override { return CommonChildChecks(child); }
    SNDRESULT GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                 CSndRegisteredObj* object, bool firstRefresh, SndPBIModValues& offsets,
                                 bool followBus) override;
    bool IsMasterBus() const;
    uint32_t GetRTPCSubscriberType() const override { return 1; }
    // Instances play through the bus.
    bool IsActive() const override;

protected:
    // Children of a bus hang by their parent-bus link.
    void LinkChild(CSndAudioNode* child, CSndAudioNode* parent) override { child->ParentBus(parent); }
    CSndAudioNode* LinkedParent(const CSndAudioNode* child) const override { return child->ParentBus(); }

private:
    CSndBus(uint32_t id, bool motion) : CSndActiveParent<CSndParameterNodeBase>(id), m_bMotion(motion) {}
    bool m_bMotion;
};
