// The cibtool program: text sources made into character info files that
// match hand-written bytes, that pkgtool packs as "_cib" chunks and that the
// engine's manager reads as written; bad sources get one-line errors.
#include "engine/anim/character_info.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/cib_builder.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the tool on small text sources and checks the results at three levels: its messages and
// exit code, the exact bytes that the shared builder produces, and the objects the engine holds
// after loading. In the last test data passes from source text to a .cib file, into a package,
// through the "_cib" load handler and into the manager's static list. That list outlives a test,
// so TearDown empties it before the base fixture cleans up.
class CibTool : public ToolTest {
protected:
    CibTool() : ToolTest("cibtool") {}
    void TearDown() override
    {
        CCharacterInfoManager::kill();
        ToolTest::TearDown();
    }
};

// Appends the low byte first, so 16 becomes 10 00 00 00 in hex. The cast keeps just the lowest
// eight bits of each shifted value.
void le32(HostBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Appends the characters and then one zero byte, so an empty string still adds a byte.
void text(HostBytes& b, const char* s)
{
    while (*s)
        b.push_back(uint8_t(*s++));
    b.push_back(0);
}

TEST_F(CibTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: cibtool create OUT.cib SOURCE.txt"));
    expectOneLineError("", "cibtool");
    expectOneLineError("create only-one", "create takes OUT.cib and SOURCE.txt");
    expectOneLineError("create " + path("o.cib") + " " + path("missing.txt"), "cibtool: cannot read");
    // Each source holds one fault, and the message shows how it is located. A line that is wrong
    // carries its number, while something absent from the source, such as the name line or a
    // variant's model, is reported against the file alone.
    const struct {
        std::string source;
        const char* message;
    } cases[] = {
        {"variant a\nmodel m\n", "bad.txt: no name line"},
        {"name n\nmodel m\n", "bad.txt:2: 'model' comes before the first variant line"},
        {"name n\nvariant a\nmodel m\nrule 6 1\n", "bad.txt:4: a rule line is: rule TYPE(1-5)"},
        {"name n\nvariant a\nmodel m\nrule 2 1 if x\n", "bad.txt:4: part index 'x' is not a number"},
        {"name n\nvariant a\nmodel m\nrule 3 if 1\n", "bad.txt:4: a rule names at least one target part"},
        {"name n\nvariant a\n", "bad.txt: variant 'a' names no model"},
        {"name n\nvariant a\nmodel m\npart maybe x\n", "bad.txt:4: a part line is: part shown|hidden NAME"},
        {"name n\nvariant a\nmodel m\ncolour red\n", "bad.txt:4: unknown item 'colour'"},
        {"name " + std::string(80, 'x') + "\n", "bad.txt:1: name takes one word of at most 79"},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case, so a failed write has to stop the test;
        // otherwise the tool would be judged on the previous case's source.
        ASSERT_TRUE(::writeHostFile(path("bad.txt"), c.source));
        expectOneLineError("create " + path("o.cib") + " " + path("bad.txt"), c.message);
    }
}

// Checks the builder against bytes laid out by hand, so that a mistake in the builder cannot hide
// by appearing on both sides of the comparison. The order of the appends below is the file order.
TEST_F(CibTool, BuilderMatchesHandWrittenBytes)
{
    CCibBuilder b;
    b.name = "hero";
    SCibBuildVariant v;
    v.name = "red";
    v.model = "hero";
    v.cloth = 1;
    v.voice = "vo";
    v.parts = {{0, "hat"}};
    v.materials = {{"red_cloth", "cloth"}};
    v.decals = {""};
    SCibBuildRule rule;
    rule.type = 5;
    rule.targets = {0};
    rule.conditions = {2, 3};
    v.rules = {rule};
    b.variants = {v};

    HostBytes want;
    le32(want, 16);
    le32(want, 13);
    want.insert(want.end(), 20, 0);  // empty dependency list: 16 bytes, "", 3 padding
    // The language fills the rest of the array with zeros, so the name takes a fixed 80 bytes
    // whatever its length. That leaves room for 79 characters and a terminator, the same limit the
    // tool reports for a name line.
    const char name[80] = "hero";
    want.insert(want.end(), name, name + 80);
    le32(want, 1);
    for (uint32_t v32 : {13u, 1u, 1u, 1u, 1u})
        le32(want, v32);
    for (uint32_t v32 : {0u, 0xffffffffu, 0xffffffffu, 0u, 0u})
        le32(want, v32);
    text(want, "hat");
    text(want, "hero");
    text(want, "red");
    le32(want, 1);
    // Strings that the variant leaves unset are still written, as a single zero byte each, and so
    // hold their place in the sequence.
    for (const char* s : {"vo", "", "", "", "red_cloth", "cloth", "", ""})
        text(want, s);
    // The rule's type and its two counts are four-byte values, but part indices take two bytes
    // each. Type 5 is followed by a count of 1 and target 0 as {0, 0}, then by a count of 2 and
    // conditions 2 and 3 as {2, 0, 3, 0}.
    le32(want, 5);
    le32(want, 1);
    want.insert(want.end(), {0, 0});
    le32(want, 2);
    want.insert(want.end(), {2, 0, 3, 0});
    EXPECT_EQ(want, b.build());
}

TEST_F(CibTool, SourcesBecomeFilesThatPkgtoolPacksAndTheManagerReads)
{
    // The two variants differ on purpose: the plain one hides its cape and sets nothing optional,
    // while the caped one fills the optional items checked below. The source also has a comment on
    // a line of its own and one after an item.
    ASSERT_TRUE(::writeHostFile(path("hero.txt"), std::string("# the hero\nname Hero\n"
                                                              "variant plain\nmodel hero\npart shown body\n"
                                                              "part hidden cape\n"
                                                              "variant caped  # with cape\nmodel hero\ncloth 1\n"
                                                              "voice hero_vo\nvoicebone jaw\nlipsync hero_lips\n"
                                                              "part shown body\npart shown cape\n"
                                                              "material gold plain\nrule 4 1 if 0\n")));
    std::string output;
    ASSERT_EQ(0, run("create " + path("hero.cib") + " " + path("hero.txt"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("character info Hero, 2 variant(s)")) << output;

    const std::string pkgtool = toolPath("pkgtool");
    ASSERT_EQ(0, runCommand(pkgtool + " build " + path("hero.pkg") + " _cib:" + path("hero.cib") + "=Hero", output))
        << output;
    HostBytes packed;
    ASSERT_TRUE(readHostFile(path("hero.pkg"), packed));
    // The handler must be registered before the package is loaded, since it is what passes the
    // "_cib" chunk to the manager.
    addPackageLoadHandler("_cib", CCharacterInfoManager::packageHandler__cib);
    CInStreamMemory stream(packed.data(), int(packed.size()));
    char message[kPackageMessageSize] = "";
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    ASSERT_EQ(1, CCharacterInfoManager::infoCount);
    const CCharacterInfo* info = CCharacterInfoManager::infoList[0];
    EXPECT_STREQ("Hero", info->getName());
    ASSERT_EQ(2, info->getVariantCount());
    // The source spells the name in lower case, so this lookup also checks that variant names
    // match without regard to case.
    const CCharacterInfoVariant* caped = info->getVariant("CAPED");
    ASSERT_NE(nullptr, caped);
    EXPECT_EQ(1, caped->clothFlag);
    EXPECT_STREQ("hero_vo", caped->getVoiceName());
    EXPECT_STREQ("jaw", caped->getVoiceBone());
    EXPECT_TRUE(caped->hasLipsync());
    ASSERT_EQ(1, caped->materials.n());
    EXPECT_STREQ("gold", static_cast<const char*>(caped->materials[0].name));
    EXPECT_STREQ("plain", static_cast<const char*>(caped->materials[0].targetName));
    // The source line "rule 4 1 if 0" gives type 4, target part 1 and one condition, part 0.
    ASSERT_EQ(1, caped->rules.n());
    EXPECT_EQ(4, caped->rules[0].type);
    EXPECT_EQ(0, caped->rules[0].conditions[0]);
    // Parts keep their source order, so index 1 is the cape, and "hidden" is stored as flags of 0.
    EXPECT_EQ(0, info->getVariant("plain")->parts[1].flags);
}

}  // namespace
