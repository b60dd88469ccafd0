// bnktool's music playlists: the records against bytes written by hand from
// the item layout, dumps that give the source back, and bad words.
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/tools/bnktool_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class PlaylistBankTool : public BankItemToolTest {};

TEST_F(PlaylistBankTool, ItemRecordsAreTheHandWrittenBytes)
{
    // root (group, 2 children, step random, loop 0, avoid 1, shuffle), A
    // (segment 0xA1, loop 3, weight 30), G (group, 1 child), B.
    buildBank("pl", "bank 1\n"
                    "playlist 0xC1 rule any 0xA1 7 1 500 4 0 250 1 -100 0 0 0 1 "
                    "item 0 0x10 2 3 0 50 1 0 1 item 0xA1 0x11 0 0 3 30 0 0 0 "
                    "item 0 0x12 1 0 2 50 0 0 0 item 0xB1 0x13 0 0 1 50 0 0 0\n");
    SBankMusicNode music;
    music.id = 0xC1;
    SBankMusicRule rule;
    rule.dest = 0xA1;
    rule.syncType = 7;
    rule.playPostExit = 1;
    rule.srcFade = {500, 4, 0};
    rule.destFade = {250, 1, -100};
    rule.playPreEntry = 1;
    HostBytes body;
    bankMusicNodeBlock(body, music);
    bankMusicRules(body, {rule});
    const uint8_t records[] = {
        0, 0, 0, 4,  // item count
        // segment, item ID, child count, group type, loop, weight, avoid, uses, shuffle
        0, 0, 0, 0,     0, 0, 0, 0x10, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0,    0, 50, 0, 1, 0, 1,
        0, 0, 0, 0xA1,  0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,    0, 30, 0, 0, 0, 0,
        0, 0, 0, 0,     0, 0, 0, 0x12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2,    0, 50, 0, 0, 0, 0,
        0, 0, 0, 0xB1,  0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,    0, 50, 0, 0, 0, 0,
    };
    body.insert(body.end(), records, records + sizeof records);
    CHircBuilder items;
    items.item(13, body);
    EXPECT_EQ(bankBytes("pl"), CBankBuilder(1).hirc(items).bytes());
    // The builder writes the same records.
    SBankMusicPlaylist p;
    p.music = music;
    p.rules = {rule};
    SBankPlaylistItem root;
    root.itemID = 0x10;
    root.children = 2;
    root.groupType = 3;
    root.loop = 0;
    root.avoidRepeat = 1;
    root.shuffle = 1;
    SBankPlaylistItem a;
    a.segment = 0xA1;
    a.itemID = 0x11;
    a.loop = 3;
    a.weight = 30;
    SBankPlaylistItem g;
    g.itemID = 0x12;
    g.children = 1;
    g.loop = 2;
    SBankPlaylistItem b;
    b.segment = 0xB1;
    b.itemID = 0x13;
    p.items = {root, a, g, b};
    EXPECT_EQ(bankMusicPlaylistBody(p), body);
}

TEST_F(PlaylistBankTool, PlaylistsRoundTrip)
{
    const std::string text =
        "bank 0x32\n"
        "bus 0x800\n"
        "playlist 0xC2 children 0xA1,0xA2 meter 2000 0 120 4 4 stinger 0xB1 0xA2 3 500 1 "
        "rule any any 7 1 0 0 0 0 0 0 0 0 0 1 "
        "rule 0xA1 0xA2 2 0 1000 4 -64 0 0 0 0x5 9 3 0 via 0xA3 100 1 0 200 2 -32 1 1 "
        "item 0 0x20 2 1 -1 50 0 0 0 item 0xA1 0x21 0 0 0 65535 0 1 0 item 0xA2 0x22 0 0 1 50 0 0 0 "
        "bus 0x800\n"
        "playlist 0xC3\n"
        "playlist 0xC4 item 0 0x1 0 9 1 50 0 0 0\n";
    buildBank("rt", text);
    std::string expected = text;
    // Numbers come back in decimal.
    expected.replace(expected.find("0 0x5 9 3 0 via"), 15, "0 5 9 3 0 via");
    EXPECT_EQ(dumpLines("rt"), expected);
    buildBank("rt2", dumpLines("rt"));
    EXPECT_EQ(bankBytes("rt2"), bankBytes("rt"));
}

TEST_F(PlaylistBankTool, RecordsWithoutASourceFormStayRawItems)
{
    // A rule without a transition segment that still carries its fields,
    // and records cut short: both dump raw and build back the same.
    SBankMusicPlaylist p;
    p.music.id = 0xC5;
    SBankMusicRule rule;
    rule.transSegment = 0x77;
    p.rules = {rule};
    HostBytes cut = bankMusicPlaylistBody(SBankMusicPlaylist());
    cut[cut.size() - 1] = 3;  // three records, none there
    CHircBuilder items;
    items.item(13, bankMusicPlaylistBody(p)).item(13, cut);
    const HostBytes bank = CBankBuilder(3).hirc(items).bytes();
    ::writeHostFile(path("raw.bnk"), bank);
    const std::string lines = dumpLines("raw");
    EXPECT_EQ(lines.find("playlist"), std::string::npos) << lines;
    buildBank("raw2", lines);
    EXPECT_EQ(bankBytes("raw2"), bank);
}

TEST_F(PlaylistBankTool, BadPlaylistWordsGiveOneLine)
{
    struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"playlist", "playlist needs an ID"},
        {"playlist 1 rule any any 7 1 0 0 0", "rule needs 14 values"},
        {"playlist 1 rule any any seven 1 0 0 0 0 0 0 0 0 0 1", "bad value in 'rule'"},
        {"playlist 1 rule any any 7 1 0 0 0 0 0 0 0 0 0 1 via 5 0 0", "via needs 9 values"},
        {"playlist 1 item 0 1 2 0 1", "item needs SEGMENT ITEMID"},
        {"playlist 1 item 0 1 0 0 40000 50 0 0 0", "item needs SEGMENT ITEMID"},
        {"playlist 1 item 0 1 0 0 1 70000 0 0 0", "item needs SEGMENT ITEMID"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "badpl" + std::to_string(n++) + ".txt";
        source(name.c_str(), std::string("bank 1\n") + c.line + "\n");
        expectOneLineError("build " + path("o.bnk") + " " + path(name.c_str()), c.message);
    }
}

}  // namespace
