// bnktool: the music switch item (type 12) in its source form, both ways.
//
//   musicswitch ID [children ID,...] [meter ...] [stinger ...] [rule ...]...
//       [group TYPE GROUP] [default SWITCH] [continue FLAG]
//       [entry SWITCH NODE]... [NODE...]
//
// TYPE 0 follows a switch group, 1 a state group; each entry plays NODE (a
// segment, playlist or music switch; 0 for silence) for the value SWITCH,
// the default switch's node standing in for values without one. FLAG 0
// lets a change to the node already playing start it again (1, the
// default, lets it play on).
#include "tools/bnktool/bnktool.h"

#include <algorithm>

bool bnktoolParseMusicSwitch(const HostVector<HostString>& w, SBankMusicSwitch& c, HostString& error)
{
    if (w.size() < 2)
        return error = "musicswitch needs an ID", false;
    SBankMusicNode& m = c.music;
    m.id = bnktoolParseID(w[1]);
    HostVector<HostString> nodeWords(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        size_t used = 0;
        if (!bnktoolParseMusicWord(w, i, m, used, error))
            return false;
        bool ok = true;
        if (used) {
        } else if (k == "rule") {
            SBankMusicRule rule;
            if (!bnktoolParseMusicRule(w, i, rule, used, error))
                return false;
            c.rules.push_back(rule);
        } else if (k == "group" && left >= 2) {
            ok = bnktoolParseNumber(w[i + 1], c.groupType);
            c.group = bnktoolParseID(w[i + 2]);
            used = 2;
        } else if (k == "default" && left >= 1) {
            c.defaultSwitch = bnktoolParseID(w[i + 1]);
            used = 1;
        } else if (k == "continue" && left >= 1) {
            ok = bnktoolParseByte(w[i + 1], c.continuePlayback);
            used = 1;
        } else if (k == "entry" && left >= 2) {
            const HostString& node = w[i + 2];
            c.entries.push_back({bnktoolParseID(w[i + 1]), node == "0" ? 0u : bnktoolParseID(node)});
            used = 2;
        } else {
            nodeWords.push_back(k);
            continue;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
        i += used;
    }
    return bnktoolParseNode(nodeWords, 2, m.node, error);
}

bool bnktoolDumpMusicSwitch(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    CByteReader in(body, size);
    SBankMusicSwitch c;
    if (!bnktoolReadMusicBlock(in, c.music) || !bnktoolPlainMeter(c.music) || !bnktoolReadMusicRules(in, c.rules))
        return false;
    c.groupType = in.be32();
    c.group = in.be32();
    c.defaultSwitch = in.be32();
    c.continuePlayback = in.u8();
    const uint32_t count = in.be32();
    if (!in.ok() || !in.has(size_t(count) * 8))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SBankMusicSwitchEntry e;
        e.switchID = in.be32();
        e.nodeID = in.be32();
        c.entries.push_back(e);
    }
    const HostBytes built = bankMusicSwitchBody(c, motion);
    if (!in.ok() || built.size() != size || !std::equal(built.begin(), built.end(), body))
        return false;
    line = "musicswitch " + bnktoolID(c.music.id) + bnktoolMusicWords(c.music);
    for (const SBankMusicRule& rule : c.rules)
        if (!bnktoolMusicRuleWords(rule, line))
            return false;
    if (c.groupType || c.group)
        line += " group " + hostNumber(c.groupType) + " " + bnktoolID(c.group);
    if (c.defaultSwitch)
        line += " default " + bnktoolID(c.defaultSwitch);
    if (c.continuePlayback != 1)
        line += " continue " + hostNumber(c.continuePlayback);
    for (const SBankMusicSwitchEntry& e : c.entries)
        line += " entry " + bnktoolID(e.switchID) + " " + (e.nodeID ? bnktoolID(e.nodeID) : HostString("0"));
    line += bnktoolNodeWords(c.music.node);
    return true;
}
