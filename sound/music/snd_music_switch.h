// CSndMusicSwitchCntr: the music switch container (bank item type 12, node
// category 9). It follows a switch group or a state group and plays, for
// the group's current value, the music node its switch list gives: a
// segment, a playlist or another music switch. When the value changes,
// its context (CSndMusicSwitchCtx, snd_music_switch_ctx.h) moves to the new
// node by the container's transition rules. A node ID of 0 means silence.
//
// With game-sync preparation on, only the nodes of the group's prepared
// values are loaded. Audio thread, or the bank thread, under g_csMain.
#pragma once

#include "sound/music/snd_music_trans_aware.h"
#include "sound/snd_state.h"

// GetSwitchNode: neither the value nor the default switch has a node.
const SNDRESULT SND_NoSwitchNode = 57;

class CSndMusicSwitchCntr : public CSndMusicTransAware, public CSndPreparationAware {
public:
    struct SSwitchEntry {
        uint32_t switchID;
        uint32_t nodeID;
    };

    // An empty container (continue playback on) with reference count 1 in
    // the audio node index; null when memory runs out. Takes g_csMain.
    static CSndMusicSwitchCntr* Create(uint32_t id);
    ~CSndMusicSwitchCntr() override;

    uint32_t NodeCategory() const override { return eSndNodeCategory_MusicSwitchCntr; }
    // Body: the music block and rules, u32 group type, u32 group ID, u32
    // default switch, u8 continue playback, u32 entry count, the entries
    // (u32 switch ID, u32 node ID; a later entry of a switch replaces its
    // node). 1; the music block's or rules' failure; 2 for a body that
    // ends early or no room to read the entries; 52 when an entry cannot
    // be stored (the container would play other music than its bank says).
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Segments, playlists and music switches (categories 7 to 9), with the
    // shared music refusals.
    SNDRESULT CanAddChild(CSndAudioNode* child) override;
    // Plays the container for the request's object: its context, started
    // with the request's fade. 2 when the context cannot be made.
    SNDRESULT Play(SndPBIParams& params) override;
    // A seek answers 2; the others go to CSndMusicNode's.
    SNDRESULT ExecuteAction(ActionParams& params) override;
    CSndMatrixAwareCtx* CreateContext(CSndMusicCtx* parent, CSndRegisteredObj* gameObject, UserParams& userParams,
                                      CSndSegmentBucket*& firstBucket) override;

    // The value's node, else the default switch's (1); else node 0 and 57.
    SNDRESULT GetSwitchNode(uint32_t switchID, uint32_t& nodeID) const;

    // With game-sync preparation off, the music node's. On: the musical
    // dependencies and the nodes of the group's prepared values, once.
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;
    // A value of the group became prepared (or not): its node follows.
    SNDRESULT ModifyActiveState(uint32_t switchID, bool active) override;

    uint32_t GroupID() const { return m_ulGroupID; }
    SndGroupType GroupType() const { return SndGroupType(m_eGroupType); }
    uint32_t DefaultSwitch() const { return m_ulDefaultSwitch; }
    bool ContinuePlayback() const { return m_bContinuePlayback; }
    uint32_t EntryCount() const { return m_switches.Count(); }
    const SSwitchEntry& Entry(uint32_t i) const { return m_switches[i]; }
    uint32_t PreparedCount() const { return m_uPreparedCount; }

private:
    explicit CSndMusicSwitchCntr(uint32_t id) : CSndMusicTransAware(id) {}
    const SSwitchEntry* find(uint32_t switchID) const;
    // Unprepares the nodes of the first `count` entries whose value is
    // prepared.
    void unprepareEntries(const CSndPodArray<uint32_t>& prepared, uint32_t count);

    CSndPodArray<SSwitchEntry> m_switches{8};
    uint32_t m_ulGroupID = 0;
    uint32_t m_ulDefaultSwitch = 0;
    uint32_t m_eGroupType = eSndGroupType_Switch;
    uint32_t m_uPreparedCount = 0;
    bool m_bContinuePlayback = true;
};
