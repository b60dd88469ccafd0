// bnktool: the transition rules of music containers in their source form,
// both ways.
//
//   rule SRC DEST SYNC POSTEXIT SRCFADE_MS SRCCURVE SRCOFFSET_MS
//        DESTFADE_MS DESTCURVE DESTOFFSET_MS CUEFILTER JUMPTO ENTRY PREENTRY
//        [via SEGMENT INFADE_MS INCURVE INOFFSET_MS OUTFADE_MS OUTCURVE
//             OUTOFFSET_MS PREENTRY POSTEXIT]
//
// SRC and DEST are IDs, names or "any"; "via" names the rule's transition
// segment and its fades.
#include "tools/bnktool/bnktool.h"

namespace {

// Converts music transition rules between source words and SBankMusicRule, and reads them from
// their binary form. The text parser starts at the word "rule" and reports how many words it
// consumed, so the caller's word loop can step over them. The binary reader takes a count and
// fixed-size records, and the word writer turns a record back into the order the parser accepts.
// The two layouts differ: in the bytes the source fade comes before the sync type, in the words
// after the post-exit flag. The word counts below leave out the keywords "rule" and "via".
const size_t kRuleWords = 14;
const size_t kViaWords = 9;
const uint32_t kAny = 0xFFFFFFFFu;

// The word "any" becomes the all-ones ID, and ruleIDWord turns that value back into "any", so the
// wildcard survives a dump and a rebuild.
uint32_t ruleID(const HostString& word)
{
    return word == "any" ? kAny : bnktoolParseID(word);
}

HostString ruleIDWord(uint32_t id)
{
    return id == kAny ? HostString("any") : bnktoolID(id);
}

bool parseFade(const HostVector<HostString>& w, size_t at, SBankMusicFade& fade)
{
    return bnktoolParseSigned(w[at], fade.timeMs) && bnktoolParseNumber(w[at + 1], fade.curve) &&
           bnktoolParseSigned(w[at + 2], fade.offsetMs);
}

HostString fadeWords(const SBankMusicFade& fade)
{
    return " " + hostNumber(fade.timeMs) + " " + hostNumber(fade.curve) + " " + hostNumber(fade.offsetMs);
}

void readFade(CByteReader& in, SBankMusicFade& fade)
{
    fade.timeMs = int32_t(in.be32());
    fade.curve = in.be32();
    fade.offsetMs = int32_t(in.be32());
}

bool zeroFade(const SBankMusicFade& fade)
{
    return !fade.timeMs && !fade.curve && !fade.offsetMs;
}

}  // namespace

bool bnktoolParseMusicRule(const HostVector<HostString>& w, size_t i, SBankMusicRule& r, size_t& used,
                           HostString& error)
{
    used = 0;
    // The caller must pass i below w.size(), as the unsigned subtraction would wrap otherwise.
    // With this check done, the fixed offsets up to at + 13 need no checks of their own.
    if (w.size() - i - 1 < kRuleWords)
        return error = "rule needs " + hostNumber(uint32_t(kRuleWords)) + " values", false;
    const size_t at = i + 1;
    r.src = ruleID(w[at]);
    r.dest = ruleID(w[at + 1]);
    bool ok = bnktoolParseNumber(w[at + 2], r.syncType) && bnktoolParseByte(w[at + 3], r.playPostExit) &&
              parseFade(w, at + 4, r.srcFade) && parseFade(w, at + 7, r.destFade) &&
              bnktoolParseNumber(w[at + 10], r.cueFilter) && bnktoolParseNumber(w[at + 11], r.jumpTo) &&
              bnktoolParseShort(w[at + 12], r.entryType) && bnktoolParseByte(w[at + 13], r.playPreEntry);
    if (!ok)
        return error = "bad value in 'rule'", false;
    used = kRuleWords;
    const size_t via = at + kRuleWords;
    if (via < w.size() && w[via] == "via") {
        if (w.size() - via - 1 < kViaWords)
            return error = "via needs " + hostNumber(uint32_t(kViaWords)) + " values", false;
        r.hasTransSegment = 1;
        r.transSegment = bnktoolParseID(w[via + 1]);
        ok = parseFade(w, via + 2, r.transFadeIn) && parseFade(w, via + 5, r.transFadeOut) &&
             bnktoolParseByte(w[via + 8], r.transPreEntry) && bnktoolParseByte(w[via + 9], r.transPostExit);
        if (!ok)
            return error = "bad value in 'via'", false;
        // The keyword "via" is counted here, while "rule" is not, because the caller's loop steps
        // over that one itself. A plain rule gives 14, one with a transition segment 14 + 1 + 9 =
        // 24.
        used += 1 + kViaWords;
    }
    return true;
}

bool bnktoolReadMusicRules(CByteReader& in, HostVector<SBankMusicRule>& rules)
{
    const uint32_t count = in.be32();
    // A record is 79 bytes: four fades of 12, six other 32-bit words, one 16-bit word and five
    // single bytes. Testing the whole array first makes an oversized count fail before a rule is
    // stored.
    if (!in.ok() || !in.has(size_t(count) * 79))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SBankMusicRule r;
        r.src = in.be32();
        r.dest = in.be32();
        readFade(in, r.srcFade);
        r.syncType = in.be32();
        r.playPostExit = in.u8();
        readFade(in, r.destFade);
        r.cueFilter = in.be32();
        r.jumpTo = in.be32();
        r.entryType = in.be16();
        r.playPreEntry = in.u8();
        r.hasTransSegment = in.u8();
        r.transSegment = in.be32();
        readFade(in, r.transFadeIn);
        readFade(in, r.transFadeOut);
        r.transPreEntry = in.u8();
        r.transPostExit = in.u8();
        rules.push_back(r);
    }
    return in.ok();
}

bool bnktoolMusicRuleWords(const SBankMusicRule& r, HostString& words)
{
    // Without a transition segment its fields must be empty: "via" is what
    // writes them.
    const bool via = r.hasTransSegment == 1;
    // A flag other than 0 or 1, such as 2, is refused here too, since the words have no way to
    // express it.
    if (!via && (r.hasTransSegment || r.transSegment || !zeroFade(r.transFadeIn) || !zeroFade(r.transFadeOut) ||
                 r.transPreEntry || r.transPostExit))
        return false;
    words += " rule " + ruleIDWord(r.src) + " " + ruleIDWord(r.dest) + " " + hostNumber(r.syncType) + " " +
             hostNumber(r.playPostExit) + fadeWords(r.srcFade) + fadeWords(r.destFade) + " " +
             hostNumber(r.cueFilter) + " " + hostNumber(r.jumpTo) + " " + hostNumber(r.entryType) + " " +
             hostNumber(r.playPreEntry);
    if (via)
        words += " via " + bnktoolID(r.transSegment) + fadeWords(r.transFadeIn) + fadeWords(r.transFadeOut) + " " +
                 hostNumber(r.transPreEntry) + " " + hostNumber(r.transPostExit);
    return true;
}
