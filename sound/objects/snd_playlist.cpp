// Playlists, play states and the selection rules (see snd_playlist.h).
#include "sound/objects/snd_playlist.h"

#include "sound/snd_audio_thread.h"

#include <new>

// ---- playlists ----------------------------------------------------------------------------

bool CSndPlayList::Exists(uint32_t id) const
{
    uint32_t position;
    return GetPosition(id, position);
}

// Scans from the front, so a duplicate ID answers its lowest position; when the ID is absent,
// position is left as it was.
bool CSndPlayList::GetPosition(uint32_t id, uint32_t& position) const
{
    for (uint32_t i = 0, n = Length(); i < n; ++i)
        if (ID(i) == id) {
            position = i;
            return true;
        }
    return false;
}

SNDRESULT CSndPlayListSequence::Add(uint32_t id, uint8_t)
{
    return m_ids.Add(id) ? SND_Success : SND_Fail;
}

void CSndPlayListSequence::Remove(uint32_t id)
{
    uint32_t position;
    if (GetPosition(id, position))
        m_ids.Erase(position);
}

SNDRESULT CSndPlayListRandom::Add(uint32_t id, uint8_t weight)
{
    return m_items.Add({id, weight}) ? SND_Success : SND_Fail;
}

void CSndPlayListRandom::Remove(uint32_t id)
{
    // Runs from the back, so erasing an entry cannot make the scan skip one it has not yet tested.
    for (uint32_t i = m_items.Count(); i-- > 0;)
        if (m_items[i].id == id)
            m_items.Erase(i);
}

uint32_t CSndPlayListRandom::CalculateTotalWeight() const
{
    uint32_t total = 0;
    for (const SItem& item : m_items)
        total += item.weight;
    return total;
}

// ---- play states --------------------------------------------------------------------------

CSndContainerBaseInfo* CSndSequenceInfo::Clone(uint32_t) const
{
    // The length is not needed: SndSelectSequentially pulls a position past the end back to the
    // last entry. The copy's pNextItem stays null, so it is in no bucket yet.
    CSndSequenceInfo* copy = new (std::nothrow) CSndSequenceInfo(m_pGameObj);
    if (copy) {
        copy->m_bIsForward = m_bIsForward;
        copy->m_i16LastPositionPlayed = m_i16LastPositionPlayed;
    }
    return copy;
}

CSndRandomInfo::CSndRandomInfo(uint16_t count, CSndRegisteredObj* object)
    : CSndContainerBaseInfo(object),
      m_ulTotalWeight(uint32_t(count) * kSndDefaultWeight),
      m_ulRemainingWeight(m_ulTotalWeight),
      m_wRemainingItemsToPlay(count),
      m_wCounter(count),
      m_wCount(count)
{
}

CSndRandomInfo::~CSndRandomInfo()
{
    ::operator delete(m_pPlayed);
}

SNDRESULT CSndRandomInfo::Init(uint16_t avoidRepeat)
{
    // One block holds two bit arrays of equal size, played then blocked: 10 positions take 2 bytes
    // each, 4 in all, and position 9 is bit 1 of byte 1.
    const uint32_t bytes = 2 * flagBytes(m_wCount);
    m_pPlayed = static_cast<uint8_t*>(::operator new(bytes ? bytes : 1, std::nothrow));
    if (!m_pPlayed)
        return SND_Fail;
    memset(m_pPlayed, 0, bytes);
    // Only a first reservation: a wider avoid window grows the list as picks are added. If it
    // fails, the flags stay allocated until the destructor frees them.
    if (avoidRepeat && !m_listAvoid.Reserve(avoidRepeat < 4 ? avoidRepeat : 4))
        return SND_InsufficientMemory;
    return SND_Success;
}

void CSndRandomInfo::ResetFlagsPlayed(uint32_t count)
{
    // Without this limit the memset could run into the blocked flags, which must survive because
    // m_listAvoid still names those positions.
    if (count > m_wCount)
        count = m_wCount;
    memset(m_pPlayed, 0, flagBytes(count));
    m_wRemainingItemsToPlay = uint16_t(count);
}

CSndContainerBaseInfo* CSndRandomInfo::Clone(uint32_t length) const
{
    // Flags that Init never allocated also answer null, as there would be nothing to copy.
    if (length == 0 || !m_pPlayed)
        return nullptr;
    CSndRandomInfo* copy = new (std::nothrow) CSndRandomInfo(m_wCount, m_pGameObj);
    if (!copy)
        return nullptr;
    // Init gives cleared flags of the same size; the list then gets room for exactly the positions
    // added below.
    if (copy->Init(0) != SND_Success || !copy->m_listAvoid.Reserve(m_listAvoid.Count())) {
        copy->Destroy();
        return nullptr;
    }
    copy->m_ulTotalWeight = m_ulTotalWeight;
    copy->m_ulRemainingWeight = m_ulRemainingWeight;
    copy->m_wRemainingItemsToPlay = m_wRemainingItemsToPlay;
    copy->m_wCounter = m_wCounter;
    // Copies both halves, since the blocked flags must agree with the avoid list: a flag without a
    // list entry would never be unblocked.
    memcpy(copy->m_pPlayed, m_pPlayed, 2 * flagBytes(m_wCount));
    for (uint16_t position : m_listAvoid)
        copy->m_listAvoid.Add(position);
    return copy;
}

// ---- loops ---------------------------------------------------------------------------------

SndLoop SndLoop::FromCount(int16_t n)
{
    // 1 gives no flags, so SndCountLoop refuses a second pass; 0 sets both flags and leaves count
    // unused; 3 is enabled with count 3.
    SndLoop loop = {1, 0};
    if (n != 1)
        loop.flags |= kEnabled;
    if (n == 0)
        loop.flags |= kInfinite;
    if (loop.IsEnabled() && !loop.IsInfinite())
        loop.count = n;
    return loop;
}

bool SndCountLoop(SndLoop* loop)
{
    if (!loop)
        return true;
    if (!loop->IsEnabled())
        return false;
    if (loop->IsInfinite())
        return true;
    // The first pass is not counted, so a count of 3 answers true (2), true (1), false (0), which
    // makes three passes in all.
    return --loop->count != 0;
}

// ---- selection -----------------------------------------------------------------------------

uint16_t SndSelectSequentially(const SndPlaylistRules& rules, CSndSequenceInfo* info, bool& valid, SndLoop* loop)
{
    const int32_t length = int32_t(rules.playlist->Length());
    // An empty playlist has no position to answer.
    valid = length > 0;
    if (!valid)
        return 0;
    // The stored position is 16 bits wide and -1 means none yet: a playlist
    // may hold up to 65535 entries, so any other value reads unsigned.
    const int16_t stored = info->m_i16LastPositionPlayed;
    int32_t last = stored == -1 ? -1 : int32_t(uint16_t(stored));
    // A state from a longer playlist goes on from its end.
    if (last >= length)
        last = length - 1;
    bool countLoop = false;
    if (info->m_bIsForward) {
        if (last + 1 >= length) {
            // Turns round without repeating the end entry and without counting a loop, as the pass
            // lasts until the start is reached again. A single entry has nowhere to turn and wraps
            // instead.
            if (rules.pingPong && length > 1) {
                last = last - 1;
                info->m_bIsForward = 0;
            } else {
                last = 0;
                countLoop = true;
            }
        } else {
            last = last + 1;
        }
    } else if (last <= 0) {
        // Back at the start, a ping-pong pass is complete. Three entries play 0 1 2 1 0, then 1 2
        // 1 0 for each further pass.
        last = length > 1 ? 1 : 0;
        info->m_bIsForward = 1;
        countLoop = true;
    } else {
        last = last - 1;
    }
    // The loop counter is touched only when a pass has ended. When it is used up, the stored
    // position stays at the last valid pick.
    if (countLoop && !SndCountLoop(loop)) {
        valid = false;
        return 0;
    }
    // Position 65534 is stored as -2 and read back unsigned above; -1 stays free because 65535
    // entries end at 65534.
    info->m_i16LastPositionPlayed = int16_t(last);
    return uint16_t(last);
}

namespace {

// Shuffle bars both played and blocked positions. Standard mode ignores the played flags, which
// there only tell when the cycle ends.
bool isEligible(const SndPlaylistRules& rules, const CSndRandomInfo* info, uint32_t position)
{
    if (rules.shuffle)
        return !info->IsFlagSetPlayed(position) && !info->IsFlagBlocked(position);
    return rules.avoidRepeat == 0 || !info->IsFlagBlocked(position);
}

// The eligible weights, less those of the positions in the avoid list.
uint32_t weightOutsideAvoidList(const SndPlaylistRules& rules, const CSndRandomInfo* info)
{
    uint32_t weight = info->m_ulTotalWeight;
    for (uint16_t position : info->m_listAvoid)
        weight -= rules.playlist->GetWeight(position);
    return weight;
}

uint32_t weightOf(const SndPlaylistRules& rules, uint32_t position)
{
    return rules.usesWeights ? rules.playlist->GetWeight(position) : kSndDefaultWeight;
}

// Blocks at most length - 1 positions so that one stays eligible: with 5 entries a wanted 8
// becomes 4, and with a single entry the window is 0.
uint32_t window(const SndPlaylistRules& rules, uint32_t wanted)
{
    const uint32_t length = rules.playlist->Length();
    const uint32_t most = length ? length - 1 : 0;
    return wanted < most ? wanted : most;
}

// Appends the pick to the avoid list and blocks it; false (the cycle ends)
// when the list cannot grow.
bool avoid(CSndRandomInfo* info, uint16_t position)
{
    // The list comes first: a position blocked but not listed could not leave through the window.
    // The zeroed counter makes the next SndSelectRandomly start a new cycle.
    if (!info->m_listAvoid.Add(position)) {
        info->m_wCounter = 0;
        return false;
    }
    info->FlagAsBlocked(position);
    return true;
}

}  // namespace

uint16_t SndSelectRandomly(const SndPlaylistRules& rules, CSndRandomInfo* info, bool& valid, SndLoop* loop)
{
    valid = true;
    const uint32_t length = rules.playlist->Length();
    if (length == 0 || length > info->Count()) {
        // No position to answer, or its flags have no room for the playlist.
        valid = false;
        return 0;
    }
    // The counter reached 0 on an earlier pick, so the loop is counted only when another pick is
    // asked for.
    if (info->m_wCounter == 0) {
        if (!SndCountLoop(loop)) {
            valid = false;
            return 0;
        }
        SndStartRandomCycle(rules, info);
    }
    // Nothing eligible (only zero weights are left): the cycle ends, as a
    // pick would divide by zero.
    const uint32_t eligible = rules.usesWeights ? info->m_ulRemainingWeight : info->m_wRemainingItemsToPlay;
    if (eligible == 0) {
        info->m_wCounter = 0;
        return 0;
    }
    const uint32_t r = SNDRANDOM::Random() % eligible;
    // Starting at -1 gives each entry as many values of r as its weight. Weights 50, 30 and 20
    // accumulate to 49, 79 and 99, so r = 50 picks position 1; a zero weight is never picked.
    // Without weights, r is simply the index among the eligible positions.
    int32_t accumulated = -1;
    uint32_t pick = length;
    for (uint32_t position = 0; position < length; ++position) {
        if (!isEligible(rules, info, position))
            continue;
        accumulated += rules.usesWeights ? int32_t(rules.playlist->GetWeight(position)) : 1;
        if (accumulated >= int32_t(r)) {
            pick = position;
            break;
        }
    }
    if (pick == length) {
        // The counters disagree with the flags: end the cycle rather than
        // pick past the playlist.
        info->m_wCounter = 0;
        return 0;
    }
    const uint16_t position = uint16_t(pick);
    SndUpdateRandomItem(rules, info, position);
    return position;
}

void SndStartRandomCycle(const SndPlaylistRules& rules, CSndRandomInfo* info)
{
    const uint32_t length = rules.playlist->Length();
    info->m_wCounter = uint16_t(length);
    info->ResetFlagsPlayed(length);
    // Shuffle picks have drained the weight, so it is rebuilt. Standard mode keeps it current as
    // positions enter and leave the avoid list.
    if (rules.shuffle)
        info->m_ulRemainingWeight = weightOutsideAvoidList(rules, info);
    // ResetFlagsPlayed has just set this to the full length; positions still blocked from the last
    // cycle come off, so 5 entries with 2 blocked leave 3.
    info->m_wRemainingItemsToPlay = uint16_t(info->m_wRemainingItemsToPlay - info->m_listAvoid.Count());
}

void SndUpdateRandomItem(const SndPlaylistRules& rules, CSndRandomInfo* info, uint16_t position)
{
    if (!rules.shuffle) {
        // Only the first play of a position lowers the counter: with three entries, picks 0, 2, 0,
        // 1 leave 2, 1, 1, 0.
        if (!info->IsFlagSetPlayed(position)) {
            info->FlagSetPlayed(position);
            --info->m_wCounter;
        }
        SndUpdateNormalAvoidRepeat(rules, info, position);
        return;
    }
    info->m_ulRemainingWeight -= weightOf(rules, position);
    --info->m_wRemainingItemsToPlay;
    --info->m_wCounter;
    info->FlagSetPlayed(position);
    if (!avoid(info, position))
        return;
    // An avoidRepeat of 0 still acts as 1 in shuffle, so with two or more entries the last pick of
    // a cycle cannot open the next.
    if (info->m_listAvoid.Count() > window(rules, rules.avoidRepeat ? rules.avoidRepeat : 1)) {
        const uint16_t oldest = info->m_listAvoid[0];
        info->m_listAvoid.Erase(0);
        info->FlagAsUnBlocked(oldest);
        // A position already played in this cycle stays out until the next one. One carried over
        // from the previous cycle becomes eligible here, so its count and weight return.
        if (!info->IsFlagSetPlayed(oldest)) {
            ++info->m_wRemainingItemsToPlay;
            info->m_ulRemainingWeight += weightOf(rules, oldest);
        }
    }
}

SNDRESULT SndUpdateNormalAvoidRepeat(const SndPlaylistRules& rules, CSndRandomInfo* info, uint16_t position)
{
    // Nothing is ever blocked in this case, so the eligible count and weight must stay whole.
    if (rules.avoidRepeat == 0)
        return SND_Success;
    --info->m_wRemainingItemsToPlay;
    if (!avoid(info, position))
        return SND_Fail;
    // Taken off only once the block has succeeded: after a failure the new cycle recomputes the
    // count, but in standard mode not the weight.
    info->m_ulRemainingWeight -= weightOf(rules, position);
    // With 5 entries and avoidRepeat 2, the third pick makes the list 3 long and frees the oldest.
    // No played test is needed, as standard mode may pick played positions again.
    if (info->m_listAvoid.Count() > window(rules, rules.avoidRepeat)) {
        const uint16_t oldest = info->m_listAvoid[0];
        info->FlagAsUnBlocked(oldest);
        info->m_ulRemainingWeight += weightOf(rules, oldest);
        ++info->m_wRemainingItemsToPlay;
        info->m_listAvoid.Erase(0);
    }
    return SND_Success;
}
