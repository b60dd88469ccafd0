// bnktool's music switches: the item against bytes written by hand from the
// item layout, dumps that give the source back, and bad words.
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/tools/bnktool_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class MusicSwitchBankTool : public BankItemToolTest {};

TEST_F(MusicSwitchBankTool, TheSwitchFieldsAreTheHandWrittenBytes)
{
    // A state group, default switch 0x22, playing on; entries A -> N1,
    // B -> N2, A -> N3 kept as written (the engine folds them).
    buildBank("ms", "bank 1\n"
                    "musicswitch 0xD1 rule any any 3 0 100 4 0 0 0 0 0 0 0 0 "
                    "group 1 0x7001 default 0x22 continue 0 entry 0x21 0xA1 entry 0x22 0xA2 entry 0x21 0\n");
    SBankMusicNode music;
    music.id = 0xD1;
    SBankMusicRule rule;
    rule.syncType = 3;
    rule.srcFade = {100, 4, 0};
    HostBytes body;
    bankMusicNodeBlock(body, music);
    bankMusicRules(body, {rule});
    const uint8_t fields[] = {
        0, 0, 0, 1,                 // group type: state
        0, 0, 0x70, 0x01,           // group
        0, 0, 0, 0x22,              // default switch
        0,                          // continue playback
        0, 0, 0, 3,                 // entry count
        0, 0, 0, 0x21, 0, 0, 0, 0xA1,
        0, 0, 0, 0x22, 0, 0, 0, 0xA2,
        0, 0, 0, 0x21, 0, 0, 0, 0,  // node 0: silence
    };
    body.insert(body.end(), fields, fields + sizeof fields);
    CHircBuilder items;
    items.item(12, body);
    EXPECT_EQ(bankBytes("ms"), CBankBuilder(1).hirc(items).bytes());
    SBankMusicSwitch c;
    c.music = music;
    c.rules = {rule};
    c.groupType = 1;
    c.group = 0x7001;
    c.defaultSwitch = 0x22;
    c.continuePlayback = 0;
    c.entries = {{0x21, 0xA1}, {0x22, 0xA2}, {0x21, 0}};
    EXPECT_EQ(bankMusicSwitchBody(c), body);
}

TEST_F(MusicSwitchBankTool, MusicSwitchesRoundTrip)
{
    const std::string text =
        "bank 0x33\n"
        "bus 0x800\n"
        "musicswitch 0xD2 children 0xA1,0xA2 meter 2000 0 120 4 4 stinger 0xB1 0xA2 3 500 1 "
        "rule any any 7 1 0 0 0 0 0 0 0 0 0 1 "
        "rule 0xA1 0xA2 2 0 1000 4 -64 0 0 0 0 9 1 0 via 0xA3 100 1 0 200 2 -32 1 1 "
        "group 1 0x7002 default 0x31 entry 0x31 0xA1 entry 0x32 0xA2 entry 0x33 0 bus 0x800\n"
        "musicswitch 0xD3\n"
        "musicswitch 0xD4 group 0 0x7003 continue 7 entry 0x41 0xD2\n";
    buildBank("rt", text);
    EXPECT_EQ(dumpLines("rt"), text);
    buildBank("rt2", dumpLines("rt"));
    EXPECT_EQ(bankBytes("rt2"), bankBytes("rt"));
}

TEST_F(MusicSwitchBankTool, BodiesWithoutASourceFormStayRawItems)
{
    // Entries cut short: dumped raw, built back the same.
    HostBytes cut = bankMusicSwitchBody(SBankMusicSwitch());
    cut[cut.size() - 1] = 2;  // two entries, none there
    CHircBuilder items;
    items.item(12, cut);
    const HostBytes bank = CBankBuilder(3).hirc(items).bytes();
    ::writeHostFile(path("raw.bnk"), bank);
    const std::string lines = dumpLines("raw");
    EXPECT_EQ(lines.find("musicswitch"), std::string::npos) << lines;
    buildBank("raw2", lines);
    EXPECT_EQ(bankBytes("raw2"), bank);
}

TEST_F(MusicSwitchBankTool, BadMusicSwitchWordsGiveOneLine)
{
    struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"musicswitch", "musicswitch needs an ID"},
        {"musicswitch 1 group two 5", "bad value after 'group'"},
        {"musicswitch 1 continue 300", "bad value after 'continue'"},
        {"musicswitch 1 rule any any 7 1 0", "rule needs 14 values"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "badms" + std::to_string(n++) + ".txt";
        source(name.c_str(), std::string("bank 1\n") + c.line + "\n");
        expectOneLineError("build " + path("o.bnk") + " " + path(name.c_str()), c.message);
    }
}

}  // namespace
