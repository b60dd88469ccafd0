// Music transition rules (see snd_music_trans_aware.h).
#include "sound/music/snd_music_trans_aware.h"

#include "engine/core/byteorder.h"
#include "sound/snd_bank_mgr.h"

#include <new>

namespace {

// Reads a music container's transition rules from a bank body, keeps them in m_rules and picks one
// for a move between two segments. A record takes two forms: Read unpacks it as stored, then
// SetRules turns it into the rule used at run time, with fade offsets in samples and a separate
// object for a transition segment. Both look-ups walk the list from its end, so the order in the
// bank sets the priority. Preparing and unpreparing walk the same list, so the rules must not
// change between the two.
const int32_t kSamplesPerMs = kSndMusicSampleRate / 1000;

// Bank offsets are whole milliseconds; saturated rather than wrapped.
int32_t offsetToSamples(int32_t ms)
{
    // The product is formed in 64 bits so that it can be compared before narrowing. At 48 samples
    // per ms, for instance, 50000000 ms gives 2400000000, which is above INT32_MAX and becomes
    // 2147483647.
    const int64_t samples = int64_t(ms) * kSamplesPerMs;
    return samples > INT32_MAX ? INT32_MAX : samples < INT32_MIN ? INT32_MIN : int32_t(samples);
}

SndMusicFade makeFade(int32_t time, uint32_t curve, int32_t offsetMs)
{
    SndMusicFade fade;
    // Only the offset is converted to samples; the fade time stays in milliseconds.
    fade.transitionTime = time;
    fade.eFadeCurve = curve;
    fade.iFadeOffset = offsetToSamples(offsetMs);
    return fade;
}

// Whether the rule's ID names the ID, or a node of the chain from the node
// up to (not including) the owner; the node that matched goes to matched.
bool matchesChain(uint32_t ruleID, uint32_t id, CSndAudioNode* node, const CSndAudioNode* owner,
                  CSndAudioNode*& matched)
{
    // Stays null when the rule matches by "any" or by the ID itself, so a caller can tell a direct
    // match from one through the chain.
    matched = nullptr;
    if (ruleID == kSndMusicAnyID || ruleID == id)
        return true;
    // The walk starts at the node itself. For a segment in a playlist in a switch container that
    // owns the rules, a rule naming the playlist matches, while one naming the switch does not. A
    // null node leaves only the ID tests above.
    for (CSndAudioNode* at = node; at && at != owner; at = at->Parent()) {
        if (at->key == ruleID) {
            matched = at;
            return true;
        }
    }
    return false;
}

}  // namespace

bool SndPackedMusicTransitionRule::Read(CByteReader& in)
{
    // One test covers the whole record, so the reads below need none of their own. They must keep
    // this exact order: the fields are packed without padding, unlike the struct in memory, so a
    // block copy would misplace those after the first single byte.
    if (!in.has(kSndPackedMusicRuleSize)) {
        in.fail();
        return false;
    }
    srcID = in.be32();
    destID = in.be32();
    srcTransitionTime = int32_t(in.be32());
    srcFadeCurve = in.be32();
    srcFadeOffsetMs = int32_t(in.be32());
    syncType = in.be32();
    playPostExit = in.u8();
    destTransitionTime = int32_t(in.be32());
    destFadeCurve = in.be32();
    destFadeOffsetMs = int32_t(in.be32());
    cueFilterID = in.be32();
    jumpToID = in.be32();
    entryType = in.be16();
    playPreEntry = in.u8();
    hasTransitionSegment = in.u8();
    transSegmentID = in.be32();
    fadeInTime = int32_t(in.be32());
    fadeInCurve = in.be32();
    fadeInOffsetMs = int32_t(in.be32());
    fadeOutTime = int32_t(in.be32());
    fadeOutCurve = in.be32();
    fadeOutOffsetMs = int32_t(in.be32());
    transPlayPreEntry = in.u8();
    transPlayPostExit = in.u8();
    return in.ok();
}

CSndMusicTransAware::~CSndMusicTransAware()
{
    ClearRules();
    m_rules.Term();
}

void CSndMusicTransAware::ClearRules()
{
    // The array holds plain structs and frees nothing they point to, so the transition objects
    // must go before the list is cleared.
    for (SndMusicTransitionRule& rule : m_rules)
        sndBankFree(rule.pTransObj);
    m_rules.Clear();
}

SNDRESULT CSndMusicTransAware::SetMusicTransNodeParams(CByteReader& in, bool partial)
{
    SNDRESULT result = SetMusicNodeParams(in, partial);
    if (result != SND_Success)
        return result;
    const uint32_t count = in.be32();
    // Since the body must really hold all the records, the Read calls below cannot run short, and
    // their results need no check.
    if (!in.ok() || !in.has(size_t(count) * kSndPackedMusicRuleSize))
        return SND_Fail;
    // With no rules in the body SetRules is not called, and rules already held stay. A container
    // that has none at all answers look-ups with the panic rule.
    if (!count)
        return SND_Success;
    SndPackedMusicTransitionRule* records = static_cast<SndPackedMusicTransitionRule*>(
        sndBankAlloc(uint32_t(sizeof(SndPackedMusicTransitionRule) * count)));
    if (!records)
        return SND_InsufficientMemory;
    for (uint32_t i = 0; i < count; ++i)
        records[i].Read(in);
    // SetRules copies what it needs out of the records, so the temporary array is freed whether it
    // succeeds or not.
    result = SetRules(count, records);
    sndBankFree(records);
    return result;
}

SNDRESULT CSndMusicTransAware::SetRules(uint32_t count, const SndPackedMusicTransitionRule* records)
{
    ClearRules();
    for (uint32_t i = 0; i < count; ++i) {
        const SndPackedMusicTransitionRule& r = records[i];
        SndMusicTransitionRule rule = {};
        rule.srcID = r.srcID;
        rule.destID = r.destID;
        rule.srcFade = makeFade(r.srcTransitionTime, r.srcFadeCurve, r.srcFadeOffsetMs);
        // The masks here and below match the widths of the bit-fields: 5 bits for the sync type, 3
        // for the entry type, 1 for each flag. A stored sync type of 0x23 becomes 3.
        rule.eSrcSyncType = r.syncType & 0x1F;
        rule.bSrcPlayPostExit = r.playPostExit & 1;
        rule.destRule.fadeParams = makeFade(r.destTransitionTime, r.destFadeCurve, r.destFadeOffsetMs);
        rule.destRule.uCueFilterID = r.cueFilterID;
        rule.destRule.uJumpToID = r.jumpToID;
        rule.destRule.eEntryType = r.entryType & 7;
        rule.destRule.bPlayPreEntry = r.playPreEntry & 1;
        rule.pTransObj = nullptr;
        if (r.hasTransitionSegment) {
            SndMusicTransitionObject* object =
                static_cast<SndMusicTransitionObject*>(sndBankAlloc(uint32_t(sizeof(SndMusicTransitionObject))));
            if (!object)
                return SND_InsufficientMemory;
            object->segmentID = r.transSegmentID;
            object->fadeInParams = makeFade(r.fadeInTime, r.fadeInCurve, r.fadeInOffsetMs);
            object->fadeOutParams = makeFade(r.fadeOutTime, r.fadeOutCurve, r.fadeOutOffsetMs);
            object->bPlayPreEntry = r.transPlayPreEntry & 1;
            object->bPlayPostExit = r.transPlayPostExit & 1;
            rule.pTransObj = object;
        }
        if (!m_rules.Add(rule)) {
            // The list owns the object only once the rule has been added; until then ClearRules
            // cannot reach it, so it is freed here.
            sndBankFree(rule.pTransObj);
            return SND_InsufficientMemory;
        }
    }
    return SND_Success;
}

const SndMusicTransitionRule& CSndMusicTransAware::GetTransitionRule(uint32_t srcID, uint32_t destID) const
{
    if (!m_rules.Count())
        return GetPanicTransitionRule();
    // Later rules win. Given any to any, then A to any, then A to B, a move from A to B takes the
    // third, A to C the second and C to B the first. The reference returned points into m_rules
    // and is good only until the rules are replaced.
    for (uint32_t i = m_rules.Count(); i-- > 0;) {
        const SndMusicTransitionRule& rule = m_rules[i];
        if ((rule.srcID == kSndMusicAnyID || rule.srcID == srcID) &&
            (rule.destID == kSndMusicAnyID || rule.destID == destID))
            return rule;
    }
    return m_rules[0];
}

const SndMusicTransitionRule& CSndMusicTransAware::GetTransitionRule(CSndAudioNode* owner, uint32_t srcID,
                                                                     CSndAudioNode* srcNode, uint32_t destID,
                                                                     CSndAudioNode* destNode,
                                                                     bool& destIsPlaylist) const
{
    destIsPlaylist = false;
    if (!m_rules.Count())
        return GetPanicTransitionRule();
    for (uint32_t i = m_rules.Count(); i-- > 0;) {
        const SndMusicTransitionRule& rule = m_rules[i];
        CSndAudioNode* matched = nullptr;
        if (!matchesChain(rule.srcID, srcID, srcNode, owner, matched))
            continue;
        // This call resets matched, so afterwards it tells only about the destination, whatever
        // node the source matched through.
        if (!matchesChain(rule.destID, destID, destNode, owner, matched))
            continue;
        // A destination matched by its own ID or by "any" leaves this false, even if the
        // destination is itself a playlist.
        destIsPlaylist = matched && matched->NodeCategory() == eSndNodeCategory_MusicRanSeqCntr;
        return rule;
    }
    return m_rules[0];
}

const SndMusicTransitionRule& CSndMusicTransAware::GetPanicTransitionRule()
{
    static SndMusicTransitionRule panic;
    // All callers share this one object, so it is reset before it is filled. It is not part of
    // m_rules and owns no transition object, so ClearRules never meets it.
    panic = SndMusicTransitionRule();
    panic.srcID = kSndMusicAnyID;
    panic.destID = kSndMusicAnyID;
    panic.srcFade = makeFade(0, 0, 0);
    panic.eSrcSyncType = SndSyncType_ExitMarker;
    panic.bSrcPlayPostExit = 1;
    panic.destRule.fadeParams = makeFade(0, 0, 0);
    panic.destRule.uCueFilterID = 0;
    panic.destRule.uJumpToID = 0;
    panic.destRule.eEntryType = SndEntryType_EntryMarker;
    panic.destRule.bPlayPreEntry = 0;
    panic.pTransObj = nullptr;
    return panic;
}

SNDRESULT CSndMusicTransAware::PrepareMusicalDependencies()
{
    SNDRESULT result = CSndMusicNode::PrepareMusicalDependencies();
    if (result != SND_Success)
        return result;
    for (uint32_t i = 0; i < m_rules.Count(); ++i) {
        if (!m_rules[i].pTransObj)
            continue;
        result = CSndAudioNode::PrepareNodeData(m_rules[i].pTransObj->segmentID);
        if (result != SND_Success) {
            // Rule i failed and is not undone; those before it are, then the base class's share,
            // so a failed call leaves nothing prepared. The first error is returned. Two rules
            // naming the same segment prepare it twice, and are undone twice to match.
            for (uint32_t j = 0; j < i; ++j)
                if (m_rules[j].pTransObj)
                    CSndAudioNode::UnPrepareNodeData(m_rules[j].pTransObj->segmentID);
            CSndMusicNode::UnPrepareMusicalDependencies();
            return result;
        }
    }
    return SND_Success;
}

void CSndMusicTransAware::UnPrepareMusicalDependencies()
{
    // Undoes one PrepareNodeData for each rule with a transition segment, so it should follow a
    // successful prepare; a failed one has already undone its own work.
    for (const SndMusicTransitionRule& rule : m_rules)
        if (rule.pTransObj)
            CSndAudioNode::UnPrepareNodeData(rule.pTransObj->segmentID);
    CSndMusicNode::UnPrepareMusicalDependencies();
}
