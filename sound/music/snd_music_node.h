// CSndMusicNode: the common base of music segments and music containers
// (bank item types 10, 12 and 13): the shared music block of their bodies
// (children, meter, stingers), the music grid every position computation of
// the music engine uses, stingers, musical preparation and the stop, pause
// and resume actions. SndMusicBank::LoadBankItem is the music engine's bank
// handler for item types 10 to 13.
//
// Music time: every position and duration of the music engine is an i32
// count of samples at 32000 Hz. Audio thread, or the bank thread, under
// g_csMain.
#pragma once

#include <climits>
#include <cstdint>

#include "sound/objects/snd_parent_node.h"
#include "sound/objects/snd_pbi.h"
#include "sound/snd_playing_mgr.h"

class CByteReader;
class CSndMusicCtx;
class CSndMatrixAwareCtx;
class CSndSegmentBucket;

// Music time runs at this rate.
const int32_t kSndMusicSampleRate = 32000;

// Milliseconds to music time: round(ms * 32000 / 1000), halves away from
// zero; values beyond the i32 range saturate.
int32_t SndMusicMsToSamples(double ms);
// Rounds half away from zero to an i32 (saturating).
int32_t SndMusicRound(double value);
// A music time summed in 64 bits, held to the i32 range (a corrupt bank can
// bring sums past either end).
inline int32_t SndMusicSaturate(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}


// SndSyncType: where a segment may be left (or a stinger starts).
enum SndSyncType : uint32_t {
    SndSyncType_Immediate = 0,
    SndSyncType_NextGrid = 1,
    SndSyncType_NextBar = 2,
    SndSyncType_NextBeat = 3,
    SndSyncType_NextMarker = 4,     // next cue of any kind, the exit cue included
    SndSyncType_NextUserMarker = 5,
    SndSyncType_EntryMarker = 6,
    SndSyncType_ExitMarker = 7,
};

// One stinger: five 32-bit fields, in bank order.
struct CSndStinger {
    uint32_t m_TriggerID;
    uint32_t m_SegmentID;          // 0 plays nothing but still takes part in don't-repeat
    uint32_t m_SyncPlayAt;         // SndSyncType
    int32_t m_DontRepeatTime;      // ms
    uint32_t m_numSegmentLookAhead;  // 0: only the playing segment; 1: the next one too
};

namespace SndMusicBank {
// The music engine's bank handler: reads item types 10 to 13 (3 for any
// other type, whose body the bank manager skips). 2 when the body cannot be
// read or the node cannot be made; otherwise the item's reading result.
SNDRESULT LoadBankItem(const SndBank::SNDBKSubHircSection& item, CSndUsageSlot* bank, unsigned long bankID);
}  // namespace SndMusicBank

class CSndMusicNode : public CSndActiveParent<CSndParameterNode> {
public:
    // A growable array of stingers (grows by 3).
    class CSndStingers : public CSndPodArray<CSndStinger> {
    public:
        CSndStingers() : CSndPodArray<CSndStinger>(3) {}
    };

    ~CSndMusicNode() override;

    // Node category 9 of the engine's object kinds.
    uint32_t Category() const { return 9; }

    // Stop, pause and resume reach the music renderer's contexts of the
    // node; a master call pauses or resumes the node's own transitions;
    // while the node is active the action goes on to every child, last
    // first (children with their own bus skipped for a bus's action). 1.
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    // The musical dependencies (stinger segments), then every child.
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;

    // Makes the node's music context under the parent (none: top level)
    // and answers it, or none; the context's first segment bucket goes to
    // firstBucket.
    virtual CSndMatrixAwareCtx* CreateContext(CSndMusicCtx* parent, CSndRegisteredObj* gameObject,
                                              UserParams& userParams, CSndSegmentBucket*& firstBucket) = 0;
    // Prepares the segment of every own stinger in order (a segment not
    // loaded fails with 2; a stinger of segment 0 plays nothing and needs
    // nothing); a failure undoes the earlier ones.
    virtual SNDRESULT PrepareMusicalDependencies();
    virtual void UnPrepareMusicalDependencies();

    // The common music block of a body (cursor after the item ID's start):
    // the ID, node parameter block, children, meter and stingers. 1; 2 for a
    // body that ends early or a stinger array that cannot be made; 52 when
    // the children cannot be reserved; else the first failure.
    SNDRESULT SetMusicNodeParams(CByteReader& in, bool partial);
    // Sets the grid from a meter (own-grid flag set; the values only for a
    // valid meter: tempo > 0, beat value and beats per bar not 0, period >
    // 0).
    void SetMeter(double gridPeriodMs, double gridOffsetMs, float tempo, uint8_t beatsPerBar, uint8_t beatValue);
    // The grid of the first node up from this one that has its own meter
    // (all zero when none has).
    const SndMusicGrid& GetMusicGrid() const;
    bool HasOwnGrid() const { return m_bHasOwnGrid; }

    // Replaces the own stingers (count 0: none). 2 when memory runs out
    // (the stingers appended so far stay).
    SNDRESULT SetStingers(const CSndStinger* stingers, uint32_t count);
    // The stingers that apply to this node: its ancestors', each overridden
    // by the own stingers of the same trigger.
    void GetStingers(CSndStingers* out) const;
    const CSndStingers* OwnStingers() const { return m_pStingers; }

protected:
    explicit CSndMusicNode(uint32_t id);
    // The refusals the music classes share: 9 with 65535 children, 4 when
    // the category is not accepted, then 21, 5, 23; 1 otherwise.
    SNDRESULT MusicChildChecks(CSndAudioNode* child, uint32_t acceptedCategory);
    // Plays the node by itself for the request's object: its context at
    // the top, started with the request's fade once the first bucket's
    // look-ahead has run. 2 when the context cannot be made
    // (snd_music_play.cpp).
    SNDRESULT PlayTopLevel(SndPBIParams& params);
    // Step 2 of the actions: hands stop, pause or resume to the music
    // renderer (snd_music_play.cpp, with the contexts).
    void ActionToRenderer(const ActionParams& params, CSndRegisteredObj* object, SndPlayingID playingID);
    void DestroyStingers();

    SndMusicGrid m_grid = {};
    CSndStingers* m_pStingers = nullptr;
    bool m_bHasOwnGrid = false;
};
