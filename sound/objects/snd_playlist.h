// Playlists and play states of the random/sequence containers (and of the
// music playlists later): which children a container chooses from, where
// a sequence stands, which random picks are blocked, and the loop counter
// of a continuous run, with the rules that select the next position.
//
// A sequence playlist keeps child IDs in order (duplicates allowed); a
// random one keeps {ID, weight} pairs. A play state belongs to one game
// object (or to all, or to one continuous run) and is chained through its
// own link in its owner's hash table. The rules use the engine's shared
// generator (SNDRANDOM). Audio thread under g_csMain.
#pragma once

#include "sound/snd_array.h"
#include "sound/snd_types.h"

class CSndRegisteredObj;

// A random playlist read from a bank lists one ID twice.
const SNDRESULT SND_ElementAlreadyInList = 35;

// The weight of an entry that has none of its own.
const uint8_t kSndDefaultWeight = 50;

enum SndContainerMode : uint8_t {
    eSndContainerMode_Random = 0,
    eSndContainerMode_Sequence = 1,
};

class CSndPlayList {
public:
    virtual ~CSndPlayList() {}
    virtual SNDRESULT Init() { return SND_Success; }
    virtual void Destroy() { delete this; }
    virtual uint32_t Length() const = 0;
    virtual uint32_t ID(uint32_t position) const = 0;
    // 1, or 2 when the array cannot grow.
    virtual SNDRESULT Add(uint32_t id, uint8_t weight) = 0;
    virtual void Remove(uint32_t id) = 0;
    virtual void RemoveAll() = 0;
    virtual bool Exists(uint32_t id) const;
    // The first position of the ID; false when absent.
    virtual bool GetPosition(uint32_t id, uint32_t& position) const;
    // Weights are u8 in sound containers and u16 in music playlists.
    virtual uint16_t GetWeight(uint32_t position) const = 0;
    virtual void SetWeight(uint32_t position, uint8_t weight) = 0;
};

// Child IDs in play order; every weight reads 50.
class CSndPlayListSequence : public CSndPlayList {
public:
    uint32_t Length() const override { return m_ids.Count(); }
    uint32_t ID(uint32_t position) const override { return m_ids[position]; }
    SNDRESULT Add(uint32_t id, uint8_t weight) override;
    // Only the first occurrence goes.
    void Remove(uint32_t id) override;
    void RemoveAll() override { m_ids.Clear(); }
    uint16_t GetWeight(uint32_t) const override { return kSndDefaultWeight; }
    void SetWeight(uint32_t, uint8_t) override {}

private:
    CSndPodArray<uint32_t> m_ids{16};
};

class CSndPlayListRandom : public CSndPlayList {
public:
    uint32_t Length() const override { return m_items.Count(); }
    uint32_t ID(uint32_t position) const override { return m_items[position].id; }
    SNDRESULT Add(uint32_t id, uint8_t weight) override;
    // Every occurrence goes.
    void Remove(uint32_t id) override;
    void RemoveAll() override { m_items.Clear(); }
    uint16_t GetWeight(uint32_t position) const override { return m_items[position].weight; }
    void SetWeight(uint32_t position, uint8_t weight) override { m_items[position].weight = weight; }
    uint32_t CalculateTotalWeight() const;

private:
    struct SItem {
        uint32_t id;
        uint8_t weight;
    };
    CSndPodArray<SItem> m_items{8};
};

// The base of the play states: the game object it serves and the link to
// the next state of its hash bucket.
class CSndContainerBaseInfo {
public:
    explicit CSndContainerBaseInfo(CSndRegisteredObj* object) : m_pGameObj(object) {}
    virtual ~CSndContainerBaseInfo() {}
    virtual void Destroy() { delete this; }
    // SndContainerMode: 0 random, 1 sequence.
    virtual uint32_t Type() const = 0;
    // A copy for a playlist of that length; null when memory runs out.
    virtual CSndContainerBaseInfo* Clone(uint32_t length) const = 0;

    CSndRegisteredObj* m_pGameObj;
    CSndContainerBaseInfo* pNextItem = nullptr;
};

class CSndSequenceInfo : public CSndContainerBaseInfo {
public:
    explicit CSndSequenceInfo(CSndRegisteredObj* object = nullptr) : CSndContainerBaseInfo(object) {}
    uint32_t Type() const override { return eSndContainerMode_Sequence; }
    CSndContainerBaseInfo* Clone(uint32_t length) const override;

    uint8_t m_bIsForward = 1;
    int16_t m_i16LastPositionPlayed = -1;
};

class CSndRandomInfo : public CSndContainerBaseInfo {
public:
    // Weights start at count x 50; counters at count.
    explicit CSndRandomInfo(uint16_t count, CSndRegisteredObj* object = nullptr);
    ~CSndRandomInfo() override;
    uint32_t Type() const override { return eSndContainerMode_Random; }
    // The flag arrays (2 when they cannot be had) and room for the first
    // min(avoidRepeat, 4) blocked positions (52 when it cannot be had).
    SNDRESULT Init(uint16_t avoidRepeat);
    // Null for length 0 or when memory runs out.
    CSndContainerBaseInfo* Clone(uint32_t length) const override;

    void FlagSetPlayed(uint32_t position) { m_pPlayed[position >> 3] |= uint8_t(1u << (position & 7)); }
    bool IsFlagSetPlayed(uint32_t position) const { return (m_pPlayed[position >> 3] >> (position & 7)) & 1; }
    void FlagAsBlocked(uint32_t position) { blocked()[position >> 3] |= uint8_t(1u << (position & 7)); }
    void FlagAsUnBlocked(uint32_t position) { blocked()[position >> 3] &= uint8_t(~(1u << (position & 7))); }
    bool IsFlagBlocked(uint32_t position) const { return (blocked()[position >> 3] >> (position & 7)) & 1; }
    // Clears the played flags of the first count positions; all eligible.
    void ResetFlagsPlayed(uint32_t count);
    // The positions the flags have room for.
    uint16_t Count() const { return m_wCount; }

    uint32_t m_ulTotalWeight;
    uint32_t m_ulRemainingWeight;      // eligible weight
    uint16_t m_wRemainingItemsToPlay;  // eligible count
    uint16_t m_wCounter;               // left in the cycle
    CSndPodArray<uint16_t> m_listAvoid{1};  // oldest first

private:
    static uint32_t flagBytes(uint32_t count) { return (count + 7) / 8; }
    uint8_t* blocked() const { return m_pPlayed + flagBytes(m_wCount); }
    uint16_t m_wCount;
    uint8_t* m_pPlayed = nullptr;  // played flags, then blocked flags
};

// The loop counter of one continuous run.
struct SndLoop {
    static const uint8_t kEnabled = 0x80;
    static const uint8_t kInfinite = 0x40;
    int16_t count;
    uint8_t flags;

    // From a container's loop count (0 forever, 1 once).
    static SndLoop FromCount(int16_t n);
    bool IsEnabled() const { return flags & kEnabled; }
    bool IsInfinite() const { return flags & kInfinite; }
};

// What the selection rules read of their container.
struct SndPlaylistRules {
    const CSndPlayList* playlist;
    bool pingPong;
    bool shuffle;          // random mode 1
    uint16_t avoidRepeat;
    bool usesWeights;
};

// One more pass: always without a counter; with one, false when it is not
// enabled, true when infinite, else true while the decremented count is
// not 0.
bool SndCountLoop(SndLoop* loop);
// The next position of a sequence; valid false (and 0) when the loop
// counter is used up.
uint16_t SndSelectSequentially(const SndPlaylistRules& rules, CSndSequenceInfo* info, bool& valid, SndLoop* loop);
// A random pick; valid false (and 0) when the loop counter is used up or
// the state was made for a shorter playlist. A pick with nothing eligible
// (zero weights) ends the cycle and answers 0.
uint16_t SndSelectRandomly(const SndPlaylistRules& rules, CSndRandomInfo* info, bool& valid, SndLoop* loop);
// A new cycle: every position may be played again except those the
// avoid list still blocks.
void SndStartRandomCycle(const SndPlaylistRules& rules, CSndRandomInfo* info);
// Records a pick: in standard mode marks it played (ending the cycle
// once every position played) and blocks it by the avoid-repeat window;
// in shuffle mode marks it played, blocks it and takes it out of the
// eligible count and weight.
void SndUpdateRandomItem(const SndPlaylistRules& rules, CSndRandomInfo* info, uint16_t position);
// Blocks the pick in standard mode; 2 when the avoid list cannot grow
// (the cycle then ends), else 1.
SNDRESULT SndUpdateNormalAvoidRepeat(const SndPlaylistRules& rules, CSndRandomInfo* info, uint16_t position);
