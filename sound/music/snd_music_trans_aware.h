// Music transition rules and CSndMusicTransAware, the base of the music
// containers (playlist and switch), which holds their rules.
//
// A rule says how a container moves from one segment to another: where
// the playing segment may be left (a SndSyncType) and how it fades out,
// where the next segment is entered and how it fades in, and whether a
// transition segment plays in between. The first rule of a bank container
// is the default (any to any); look-ups fall back to it. Audio thread, or
// the bank thread, under g_csMain.
#pragma once

#include "sound/music/snd_music_node.h"

// Any source or destination.
const uint32_t kSndMusicAnyID = 0xFFFFFFFFu;
// Size of one rule record in a bank body.
const uint32_t kSndPackedMusicRuleSize = 79;

struct SndMusicFade {
    int32_t transitionTime;     // ms; 0 = no fade
    uint32_t eFadeCurve;        // SndCurveInterpolation
    int32_t iFadeOffset;        // music time, relative to the sync point
};

// Entry types of a destination rule.
enum SndEntryType : uint32_t {
    SndEntryType_EntryMarker = 0,
    SndEntryType_SameTime = 1,
    SndEntryType_RandomMarker = 2,
    SndEntryType_RandomUserMarker = 3,
};

struct SndMusicTransDestRule {
    SndMusicFade fadeParams;
    uint32_t uCueFilterID;    // carried with the rule
    uint32_t uJumpToID;       // playlist item a playlist destination starts at
    uint16_t eEntryType : 3;  // SndEntryType
    uint16_t bPlayPreEntry : 1;  // honoured for entry type 0 only
};

// The segment played between source and destination.
struct SndMusicTransitionObject {
    uint32_t segmentID;
    SndMusicFade fadeInParams;
    SndMusicFade fadeOutParams;
    uint8_t bPlayPreEntry : 1;
    uint8_t bPlayPostExit : 1;
};

struct SndMusicTransitionRule {
    uint32_t srcID;    // kSndMusicAnyID: any
    uint32_t destID;   // kSndMusicAnyID: any
    SndMusicFade srcFade;
    uint32_t eSrcSyncType : 5;  // SndSyncType
    uint32_t bSrcPlayPostExit : 1;
    SndMusicTransDestRule destRule;
    SndMusicTransitionObject* pTransObj;  // owned; none without a transition segment
};

// One rule as a bank body holds it (79 bytes, big-endian), field by field.
struct SndPackedMusicTransitionRule {
    uint32_t srcID;
    uint32_t destID;
    int32_t srcTransitionTime;
    uint32_t srcFadeCurve;
    int32_t srcFadeOffsetMs;
    uint32_t syncType;
    uint8_t playPostExit;
    int32_t destTransitionTime;
    uint32_t destFadeCurve;
    int32_t destFadeOffsetMs;
    uint32_t cueFilterID;
    uint32_t jumpToID;
    uint16_t entryType;
    uint8_t playPreEntry;
    uint8_t hasTransitionSegment;
    uint32_t transSegmentID;
    int32_t fadeInTime;
    uint32_t fadeInCurve;
    int32_t fadeInOffsetMs;
    int32_t fadeOutTime;
    uint32_t fadeOutCurve;
    int32_t fadeOutOffsetMs;
    uint8_t transPlayPreEntry;
    uint8_t transPlayPostExit;

    // Reads one record; false when fewer than 79 bytes remain.
    bool Read(CByteReader& in);
};

class CSndMusicTransAware : public CSndMusicNode {
public:
    ~CSndMusicTransAware() override;

    // The music block, then u32 rule count and the 79-byte rules. The music
    // block's failure; 2 for a body that ends inside the rules; 52 when
    // memory runs out for the rules (a container missing rules would move
    // differently from what its bank says, so the item fails).
    SNDRESULT SetMusicTransNodeParams(CByteReader& in, bool partial);
    // Replaces every rule. 1, or 52 when memory runs out: the rules
    // appended so far stay.
    SNDRESULT SetRules(uint32_t count, const SndPackedMusicTransitionRule* records);
    uint32_t RuleCount() const { return m_rules.Count(); }
    const SndMusicTransitionRule& Rule(uint32_t i) const { return m_rules[i]; }

    // The last rule that matches both IDs (any matches all), else the
    // first; the panic rule when the container has none.
    const SndMusicTransitionRule& GetTransitionRule(uint32_t srcID, uint32_t destID) const;
    // The same where a rule also matches a node on the chain from the
    // source (destination) node up to, not including, the owner. destIsPlaylist
    // is set when the destination matched through a playlist container.
    const SndMusicTransitionRule& GetTransitionRule(CSndAudioNode* owner, uint32_t srcID, CSndAudioNode* srcNode,
                                                    uint32_t destID, CSndAudioNode* destNode,
                                                    bool& destIsPlaylist) const;
    // Leave at the exit cue with the post-exit, enter at the entry cue,
    // no fades, no pre-entry, no transition segment. Refilled at each call.
    static const SndMusicTransitionRule& GetPanicTransitionRule();

    // The stinger segments, then the transition segment of every rule.
    SNDRESULT PrepareMusicalDependencies() override;
    void UnPrepareMusicalDependencies() override;

protected:
    explicit CSndMusicTransAware(uint32_t id) : CSndMusicNode(id) {}
    void ClearRules();

    CSndPodArray<SndMusicTransitionRule> m_rules{1};
};
