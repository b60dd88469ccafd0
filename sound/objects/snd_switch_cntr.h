// CSndSwitchCntr: the switch container (bank item type 6, node category 4).
// Each value of a switch or state group lists the children that play for
// it, in order; a play reads the group's value for the request's game
// object and plays that list, or the default switch's when the value has
// none.
//
// In continuous-validation mode every play is recorded, and a later change
// of the group's value stops (or lets end) the old value's nodes and starts
// the new value's, each with its own fade times; a node listed under both
// values with continue-to-play set keeps playing. With game-sync
// preparation on, only the media of nodes whose value is prepared is
// loaded. Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_multiplay.h"
#include "sound/snd_rtpc.h"
#include "sound/snd_state.h"

// An ID listed twice under one switch value.
const SNDRESULT SND_IDAlreadyInList = 57;

// How one node behaves on a switch change; a node without an entry has
// fade times 0 and every flag clear.
struct SndSwitchNodeParams {
    uint32_t fadeOutMs = 0;
    uint32_t fadeInMs = 0;
    uint8_t firstOnly : 1;
    uint8_t continueToPlay : 1;
    uint8_t onSwitchMode : 3;  // 0 play to end, 1 stop
    SndSwitchNodeParams() : firstOnly(0), continueToPlay(0), onSwitchMode(0) {}
};

// One recorded play of a continuous-validation container.
struct SwitchContPlaybackItem {
    uint64_t customParam;
    SndExternalSourceArray* externalSources;  // counted
    SndPlayingID playingID;
    CSndRegisteredObj* gameObject;
    SndPlayHistory history;
    uint32_t initialState;  // 0 playing, 1 paused
};

class CSndSwitchCntr : public CSndMultiPlayNode, public CSndSwitchAware, public CSndPreparationAware {
public:
    // An empty container with reference count 1 in the audio node index;
    // null when memory runs out.
    static CSndSwitchCntr* Create(uint32_t id);
    ~CSndSwitchCntr() override;

    uint32_t NodeCategory() const override { return eSndNodeCategory_SwitchCntr; }
    // Body: u32 ID, the node parameter block, group type and ID, default
    // switch, continuous validation, children, switch lists, node
    // parameters. 1; 2 for a body that ends early; 31 for node ID 0 in a
    // list; 57 for an ID listed twice under one value; else the first
    // failure.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Plays the current value's nodes: a normal request answers the last
    // node's result, 2 when none was tried.
    SNDRESULT Play(SndPBIParams& params) override;
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    // The child and its node parameters go; the switch lists keep the ID.
    SNDRESULT RemoveChild(uint32_t childID) override;
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;
    bool IsContinuousPlayback() const override { return m_bContinuousValidation; }

    // The group changed value for the object (null: every object).
    void SetSwitch(uint32_t switchID, CSndRegisteredObj* object) override;
    // A value of the group became prepared or unprepared.
    SNDRESULT ModifyActiveState(uint32_t switchID, bool active) override;

    SNDRESULT PerformSwitchChange(uint32_t switchID, CSndRegisteredObj* object);
    SNDRESULT PerformSwitchChangeContPerObject(uint32_t switchID, CSndRegisteredObj* object);
    SNDRESULT PlayOnSwitch(uint32_t nodeID, const SwitchContPlaybackItem& item);
    SNDRESULT StopOnSwitch(uint32_t nodeID, const SndSwitchNodeParams& params, CSndRegisteredObj* object);
    void StopContSwitchInst(CSndRegisteredObj* object, SndPlayingID playingID);
    // The game object goes: the plays recorded for it are dropped.
    void Unregister(CSndRegisteredObj* object) override;

    // ---- settings -----------------------------------------------------------
    // 1, 31 for ID 0, 57 for an ID already under the value, 2 out of memory.
    SNDRESULT AddNodeInSwitch(uint32_t switchID, uint32_t nodeID);
    SNDRESULT SetNodeParams(uint32_t nodeID, const SndSwitchNodeParams& params);
    SndSwitchNodeParams NodeParams(uint32_t nodeID) const;
    void DefaultSwitch(uint32_t switchID) { m_ulDefaultSwitch = switchID; }
    void ContinuousValidation(bool on) { m_bContinuousValidation = on; }
    uint32_t ContPlaybackCount() const { return m_items.Count(); }
    uint32_t PreparedCount() const { return m_uPreparedCount; }

private:
    struct SSwitchList {
        uint32_t switchID;
        CSndPodArray<uint32_t>* nodes;  // owned
    };
    struct SNodeParams {
        uint32_t nodeID;
        SndSwitchNodeParams params;
    };
    explicit CSndSwitchCntr(uint32_t id) : CSndMultiPlayNode(id), m_bContinuousValidation(0) {}
    const CSndPodArray<uint32_t>* List(uint32_t switchID) const;
    // The value's list, else the default switch's (switchID then becomes
    // the default); null when neither exists.
    const CSndPodArray<uint32_t>* ListOrDefault(uint32_t& switchID) const;
    // The object's switch history counts a play with that value: true for
    // a first play.
    bool UpdateHistory(CSndRegisteredObj* object, uint32_t switchID);
    SNDRESULT RecordPlay(const SndPBIParams& params);
    void ReleaseItem(SwitchContPlaybackItem& item);
    void ForMatchingItems(const ActionParams& params, bool byObjectOnly);
    SNDRESULT PrepareList(const CSndPodArray<uint32_t>& nodes);
    static void UnprepareList(const CSndPodArray<uint32_t>& nodes, uint32_t count);
    const CSndPodArray<uint32_t>* PreparedValues() const;
    static bool Contains(const CSndPodArray<uint32_t>* list, uint32_t id);

    uint32_t m_eGroupType = eSndGroupType_Switch;
    uint32_t m_ulGroupID = 0;
    uint32_t m_ulDefaultSwitch = 0;
    uint8_t m_bContinuousValidation : 1;
    uint32_t m_uPreparedCount = 0;
    CSndPodArray<SSwitchList> m_switches{4};
    CSndPodArray<SNodeParams> m_nodeParams{4};
    CSndPodArray<SwitchContPlaybackItem> m_items{4};
};
