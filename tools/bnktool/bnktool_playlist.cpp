// bnktool: the music playlist item (type 13) in its source form, both ways.
//
//   playlist ID [children ID,...] [meter ...] [stinger ...] [rule ...]...
//       [item SEGMENT ITEMID CHILDREN TYPE LOOP WEIGHT AVOID USESWEIGHTS SHUFFLE]...
//       [NODE...]
//
// The items are the playlist tree's records in depth-first order, each
// followed by its children's: SEGMENT 0 makes a group (TYPE 0 continuous
// sequence, 1 step sequence, 2 continuous random, 3 step random, CHILDREN
// of the next records under it), any other a leaf that plays that segment.
// The first item is the root group.
#include "tools/bnktool/bnktool.h"

#include <algorithm>

namespace {

const size_t kItemWords = 9;

bool parseItem(const HostVector<HostString>& w, size_t at, SBankPlaylistItem& item)
{
    int32_t loop = 0;
    const bool ok = bnktoolParseNumber(w[at + 2], item.children) && bnktoolParseNumber(w[at + 3], item.groupType) &&
                    bnktoolParseSigned(w[at + 4], loop) && loop >= -32768 && loop <= 32767 &&
                    bnktoolParseShort(w[at + 5], item.weight) && bnktoolParseShort(w[at + 6], item.avoidRepeat) &&
                    bnktoolParseByte(w[at + 7], item.usesWeights) && bnktoolParseByte(w[at + 8], item.shuffle);
    item.segment = bnktoolParseID(w[at]);
    item.itemID = bnktoolParseID(w[at + 1]);
    item.loop = int16_t(loop);
    return ok;
}

}  // namespace

bool bnktoolParsePlaylist(const HostVector<HostString>& w, SBankMusicPlaylist& p, HostString& error)
{
    if (w.size() < 2)
        return error = "playlist needs an ID", false;
    SBankMusicNode& m = p.music;
    m.id = bnktoolParseID(w[1]);
    HostVector<HostString> nodeWords(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        const HostString& k = w[i];
        size_t used = 0;
        if (!bnktoolParseMusicWord(w, i, m, used, error))
            return false;
        if (!used && k == "rule") {
            SBankMusicRule rule;
            if (!bnktoolParseMusicRule(w, i, rule, used, error))
                return false;
            p.rules.push_back(rule);
        } else if (!used && k == "item") {
            SBankPlaylistItem item;
            if (w.size() - i - 1 < kItemWords || !parseItem(w, i + 1, item))
                return error = "item needs SEGMENT ITEMID CHILDREN TYPE LOOP WEIGHT AVOID USESWEIGHTS SHUFFLE", false;
            p.items.push_back(item);
            used = kItemWords;
        }
        if (used) {
            i += used;
            continue;
        }
        nodeWords.push_back(k);
    }
    return bnktoolParseNode(nodeWords, 2, m.node, error);
}

bool bnktoolDumpPlaylist(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    CByteReader in(body, size);
    SBankMusicPlaylist p;
    if (!bnktoolReadMusicBlock(in, p.music) || !bnktoolPlainMeter(p.music) || !bnktoolReadMusicRules(in, p.rules))
        return false;
    const uint32_t count = in.be32();
    if (!in.ok() || !in.has(size_t(count) * 24))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SBankPlaylistItem item;
        item.segment = in.be32();
        item.itemID = in.be32();
        item.children = in.be32();
        item.groupType = in.be32();
        item.loop = int16_t(in.be16());
        item.weight = in.be16();
        item.avoidRepeat = in.be16();
        item.usesWeights = in.u8();
        item.shuffle = in.u8();
        p.items.push_back(item);
    }
    const HostBytes built = bankMusicPlaylistBody(p, motion);
    if (!in.ok() || built.size() != size || !std::equal(built.begin(), built.end(), body))
        return false;
    line = "playlist " + bnktoolID(p.music.id) + bnktoolMusicWords(p.music);
    for (const SBankMusicRule& rule : p.rules)
        if (!bnktoolMusicRuleWords(rule, line))
            return false;
    for (const SBankPlaylistItem& item : p.items)
        line += " item " + (item.segment ? bnktoolID(item.segment) : HostString("0")) + " " + bnktoolID(item.itemID) + " " + hostNumber(item.children) +
                " " + hostNumber(item.groupType) + " " + hostNumber(item.loop) + " " + hostNumber(item.weight) + " " +
                hostNumber(item.avoidRepeat) + " " + hostNumber(item.usesWeights) + " " + hostNumber(item.shuffle);
    line += bnktoolNodeWords(p.music.node);
    return true;
}
