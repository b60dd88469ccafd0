// Character infos: the ".cib" reader and "_cib" chunks, the manager's table
// and reset, variant lookups, and variants with their part rules applied to
// a skinned model instance.
#include "engine/anim/character_info.h"

#include "engine/anim/instance_services.h"
#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/math/random.h"
#include "sdk/dvd/control.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/support/cib_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

#include <map>
#include <string>

namespace {

// Builds character infos in memory and feeds them to the manager either as disc files through
// getCharacterInfo or as chunks through packageHandler__cib. The disc failures tested return null
// with a message, while the bad chunks end the process. Both ways fill the same static table,
// infoList with infoCount, so the fixtures empty it with kill() between tests. The last fixture
// applies a variant's part flags and rules to a model instance and reads the result as a bit mask
// of shown parts.
SCibBuildVariant cibVariant(const char* name, const char* model = "model.bfm")
{
    SCibBuildVariant v;
    v.name = name;
    v.model = model;
    return v;
}

// Variants are named look0, look1 and so on, and the lookups below rely on those names. A count of
// 0 gives an info with no variants.
CCibBuilder cibInfo(const char* name, int variants)
{
    CCibBuilder b;
    b.name = name;
    for (int i = 0; i < variants; ++i)
        b.variants.push_back(cibVariant(("look" + hostNumber(i)).c_str()));
    return b;
}

// Infos read from a scratch disc whose "data" folder the tests fill.
class CharacterInfoFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.init("cib"));
        dataDir = std::string(scratch.path()) + "/data";
        ASSERT_EQ(0, mkdir(dataDir.c_str(), 0700));
        const char* root = DVDControlGetRoot();
        // The root may be null, which a std::string cannot be built from; an empty string stands
        // for that, and TearDown then leaves the root alone.
        oldRoot = root ? root : "";
        // Hooks, cache and the disk flag are globals that outlive a test, so they are put back
        // before the scratch root is set.
        resetGetFileInfoHooks();
        killFileInfoCache();
        gShouldNotHitTheDisk = false;
        ASSERT_TRUE(DVDControlSetRoot(scratch.path()));
    }
    void TearDown() override
    {
        CCharacterInfoManager::kill();
        killFileInfoCache();
        if (!oldRoot.empty())
            DVDControlSetRoot(oldRoot.c_str());
    }
    // May be called repeatedly within a test. A failed ASSERT here leaves only this helper, and
    // the calling test runs on.
    void writeInfo(const std::string& file, const HostBytes& bytes)
    {
        ASSERT_TRUE(writeHostFile(dataDir + "/" + file, bytes));
        // The disc's table of files is read when its root is set.
        killFileInfoCache();
        ASSERT_TRUE(DVDControlSetRoot(scratch.path()));
    }
    // error.empty() clears the text, so a message read afterwards belongs to this call. No
    // animation names are passed, so an info without variants is not turned down for lack of them;
    // warnings are not cleared.
    CCharacterInfo* get(const char* name)
    {
        error.empty();
        return CCharacterInfoManager::getCharacterInfo(name, nullptr, 0, error, warnings);
    }
    ScratchFolder scratch;
    std::string dataDir, oldRoot;
    FastString error;
    CStrList warnings;
};

TEST_F(CharacterInfoFiles, LoadsByStoredNameIgnoringCaseAndSwapsTheExtension)
{
    CCibBuilder b = cibInfo("Dancer", 2);
    b.variants[1].voice = "dancer_vo";
    b.variants[1].voiceBone = "head";
    b.variants[1].lipsync = "dancer_lips";
    b.variants[1].cloth = 1;
    b.variants[1].parts = {{2, "body"}, {0, "hat"}};
    writeInfo("dancer.cib", b.build());

    CCharacterInfo* info = get("dancer.cit");
    ASSERT_NE(nullptr, info) << static_cast<const char*>(error);
    EXPECT_STREQ("Dancer", info->getName());
    ASSERT_EQ(2, info->getVariantCount());
    const CCharacterInfoVariant* v = info->getVariant("LOOK1");
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("model.bfm", static_cast<const char*>(v->modelName));
    EXPECT_STREQ("dancer_vo", v->getVoiceName());
    EXPECT_STREQ("head", v->getVoiceBone());
    EXPECT_TRUE(v->hasLipsync());
    EXPECT_FALSE(info->getVariant(0)->hasLipsync());
    EXPECT_EQ(1, v->clothFlag);
    ASSERT_EQ(2, v->parts.n());
    EXPECT_EQ(0, v->parts[1].flags);
    EXPECT_EQ(-1, v->parts[1].unused[0]);

    // Names differing only in case give the same info.
    EXPECT_EQ(info, get("DANCER"));
    EXPECT_EQ(1, CCharacterInfoManager::infoCount);
}

TEST_F(CharacterInfoFiles, FileNameThatDiffersFromTheStoredNameLoadsASecondEntry)
{
    writeInfo("alias.cib", cibInfo("Stored", 1).build());
    // The table is searched by stored name, so "alias" never matches the entry called "Stored".
    // Each of the two calls reads the file again and adds an entry, giving 2.
    ASSERT_NE(nullptr, get("alias"));
    ASSERT_NE(nullptr, get("alias"));
    EXPECT_EQ(2, CCharacterInfoManager::infoCount);
    // No stored.cib exists, so this must be answered from the table, and the first of the two
    // equal names wins.
    EXPECT_EQ(CCharacterInfoManager::infoList[0], get("stored"));
}

TEST_F(CharacterInfoFiles, RecoverableErrorsKeepTheTable)
{
    // One good info is loaded first, so the table has something to lose when the later loads fail.
    writeInfo("good.cib", cibInfo("good", 1).build());
    ASSERT_NE(nullptr, get("good"));
    HostBytes truncated = cibInfo("cut", 1).build();
    // Two bytes are too few for the version number. Byte 0 is its low byte, 16, so the 0 in the
    // expected message shows that a partial read is not used.
    truncated.resize(2);
    writeInfo("cut.cib", truncated);
    CCibBuilder oldVariants = cibInfo("old", 1);
    oldVariants.variantVersion = 12;
    writeInfo("old.cib", oldVariants.build());
    CCibBuilder hugeCount = cibInfo("huge", 1);
    HostBytes huge = hugeCount.build();
    huge[108] = 0xff;  // variant count's low byte: 255 records cannot fit
    writeInfo("huge.cib", huge);

    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"missing", "Can't open missing.cib"},
        {"cut", "CCharacterInfo::loadBinary - Bad version 0 must be 16"},
        {"old", "CCharacterInfo::loadBinary - Bad variant version 12 must be 13"},
        {"huge", "CCharacterInfo::loadBinary - Bad variant count 255"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nullptr, get(c.name)) << c.name;
        EXPECT_STREQ(c.message, static_cast<const char*>(error)) << c.name;
    }
    EXPECT_EQ(1, CCharacterInfoManager::infoCount);
    EXPECT_NE(nullptr, get("GOOD"));
}

TEST_F(CharacterInfoFiles, The65thInfoFailsAndTheFirst64StayFound)
{
    // The bound is inclusive: 65 files are written, info0 to info64, one more than the table
    // holds.
    for (int i = 0; i <= kCharacterInfoManagerSize; ++i) {
        const HostString name = "info" + hostNumber(i);
        writeInfo(std::string(name.c_str()) + ".cib", cibInfo(name.c_str(), 1).build());
    }
    for (int i = 0; i < kCharacterInfoManagerSize; ++i)
        ASSERT_NE(nullptr, get(("info" + hostNumber(i)).c_str())) << i;
    // info64.cib does exist on the disc, so only the full table can make this fail.
    EXPECT_EQ(nullptr, get("info64"));
    EXPECT_STREQ("Character info manager is full.  (Size is 64)", static_cast<const char*>(error));
    EXPECT_EQ(64, CCharacterInfoManager::infoCount);
    // Lookups still work on a full table, at its last slot and, below, at its first.
    EXPECT_EQ(CCharacterInfoManager::infoList[63], get("INFO63"));
    EXPECT_EQ(CCharacterInfoManager::infoList[0], get("info0"));
}

TEST_F(CharacterInfoFiles, AnInfoWithoutVariantsFailsAnimationSetUp)
{
    writeInfo("empty.cib", cibInfo("empty", 0).build());
    const char* names[] = {"walk"};
    // Called directly because get() passes no animation names; a name with a count of 1 asks for
    // the animation set-up, which needs a variant.
    EXPECT_EQ(nullptr, CCharacterInfoManager::getCharacterInfo("empty", names, 1, error, warnings));
    EXPECT_STREQ("No variations present", static_cast<const char*>(error));
}

// Chunks and the manager's lifetime.
class CharacterInfoChunks : public ::testing::Test {
protected:
    void TearDown() override { CCharacterInfoManager::kill(); }
    // Bypasses the disc: the stream reads straight from the caller's bytes, which need to last
    // only for this call.
    static void load(const char* chunkName, const HostBytes& bytes)
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CCharacterInfoManager::packageHandler__cib(0, chunkName, stream);
    }
};

TEST_F(CharacterInfoChunks, AChunkForAnInfoAlreadyHeldIsIgnored)
{
    load("dancer", cibInfo("dancer", 2).build());
    CCharacterInfo* first = CCharacterInfoManager::infoList[0];
    // The second chunk has 5 variants against 2, so the count below tells which of them was kept.
    load("DANCER", cibInfo("dancer", 5).build());
    ASSERT_EQ(1, CCharacterInfoManager::infoCount);
    EXPECT_EQ(first, CCharacterInfoManager::infoList[0]);
    EXPECT_EQ(2, first->getVariantCount());
}

TEST_F(CharacterInfoChunks, ResetKeepsHeldInfosAndKillDropsAll)
{
    for (const char* name : {"a", "b", "c"})
        load(name, cibInfo(name, 1).build());
    // The middle entry is the held one, so reset has to close the gap: it moves from slot 1 to
    // slot 0 at the same address.
    CCharacterInfo* held = CCharacterInfoManager::infoList[1];
    CCharacterInfoManager::addReference(held);
    CCharacterInfoManager::reset();
    ASSERT_EQ(1, CCharacterInfoManager::infoCount);
    EXPECT_EQ(held, CCharacterInfoManager::infoList[0]);
    // A missing variant turns the name into "", which fails the comparison, so this checks the
    // variants as well as the name.
    EXPECT_STREQ("b", held->getVariant(0) ? held->getName() : "");
    CCharacterInfoManager::removeReference(held);
    CCharacterInfoManager::reset();
    EXPECT_EQ(0, CCharacterInfoManager::infoCount);

    load("d", cibInfo("d", 1).build());
    // kill drops an info even while a reference is held, unlike reset above.
    CCharacterInfoManager::addReference(CCharacterInfoManager::infoList[0]);
    CCharacterInfoManager::kill();
    EXPECT_EQ(0, CCharacterInfoManager::infoCount);
}

TEST_F(CharacterInfoChunks, FatalChunks)
{
    HostBytes bad = cibInfo("bad", 1).build();
    // Byte 0 is the low byte of the file version, so 16 becomes 15.
    bad[0] = 15;
    // EXPECT_DEATH runs its statement in a child process, so the table in this process stays empty
    // for the cases that follow.
    EXPECT_DEATH(load("bad", bad), "Character info manager - can't load bad: CCharacterInfo::loadBinary - Bad version 15 must be 16");
    CCibBuilder record = cibInfo("rec", 1);
    // This is the version inside a single variant record, apart from the variantVersion that the
    // disc test changes.
    record.variants[0].recordVersion = 12;
    EXPECT_DEATH(load("rec", record.build()), "CCharacterInfoVariant::loadBinary - Bad version 12 should be 13");
    CCibBuilder parts = cibInfo("parts", 1);
    parts.variants[0].parts = {{2, "a"}};
    HostBytes manyParts = parts.build();
    // The count goes from 1 to 127, far more part records than the remaining bytes can hold.
    manyParts[116] = 0x7f;  // part count's low byte
    EXPECT_DEATH(load("parts", manyParts), "Character info part count 127 does not fit");
    // These loads run in the test's own process and fill all 64 slots, so the child below starts
    // with a full table.
    for (int i = 0; i < kCharacterInfoManagerSize; ++i)
        load(("i" + hostNumber(i)).c_str(), cibInfo(("i" + hostNumber(i)).c_str(), 0).build());
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(load("one_more", cibInfo("one_more", 0).build()), "Character info manager is full.  \\(Size is 64\\)");
}

TEST_F(CharacterInfoChunks, VariantLookups)
{
    load("three", cibInfo("three", 3).build());
    load("none", cibInfo("none", 0).build());
    const CCharacterInfo* three = CCharacterInfoManager::infoList[0];
    const CCharacterInfo* none = CCharacterInfoManager::infoList[1];
    // Valid indices are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(nullptr, three->getVariant(3));
    EXPECT_EQ(&three->variants[2], three->getVariant(2));
    EXPECT_EQ(&three->variants[1], three->getVariant("Look1"));
    EXPECT_EQ(nullptr, three->getVariant("look9"));
    // -1 and the random name both ask for a random pick; with nothing to pick from they give null,
    // as does index 0.
    EXPECT_EQ(nullptr, none->getVariant(-1));
    EXPECT_EQ(nullptr, none->getVariant("RANDOM"));
    EXPECT_EQ(nullptr, none->getVariant(0));

    // A fixed seed makes the draws the same on every run, so the spread check cannot fail by
    // chance now and then.
    gRandomNumber = 12345;
    int picks[2][3] = {};
    for (int i = 0; i < 3000; ++i) {
        // Subtracting the start of the array turns the returned pointer into an index. Row 0
        // counts picks by -1, row 1 picks by name; 3000 draws over 3 variants should give about
        // 1000 each.
        ++picks[0][three->getVariant(-1) - three->variants];
        ++picks[1][three->getVariant(kRandomVariantName) - three->variants];
    }
    for (int way = 0; way < 2; ++way)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(1000, picks[way][k], 100) << way << " " << k;
}

// A four-part model over the instance rig.
class CharacterVariantApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.load();
        // The small model brings two parts; hat and scarf become parts 2 and 3.
        CBfmBuilder b = smallBfm();
        b.parts.push_back({"hat", 3, {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}});
        b.parts.push_back({"scarf", 3, {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}});
        rig.bindModel(model, b, "model.bfm");
        // Upper case on purpose: the variants say "model.bfm", so applying them works only if case
        // is ignored.
        instance.setModelName("MODEL.BFM");
        instance.setModelPtr(&model);
        ASSERT_EQ(4, instance.getPartCount());
    }
    void TearDown() override
    {
        // The instance lets go of the model before the model's memory is freed.
        instance.setModelPtr(nullptr);
        model.freeMemory();
    }
    // Loads an info whose one variant shows every part and has `rules`.
    const CCharacterInfoVariant* variantWith(const HostVector<SCibBuildRule>& rules)
    {
        // Without this, a second info named "ruled" would be ignored as already held, and the old
        // rules would stay. It also ends any variant pointer returned by an earlier call.
        CCharacterInfoManager::kill();
        CCibBuilder b = cibInfo("ruled", 1);
        b.variants[0].parts = {{2, "body"}, {2, "head"}, {2, "hat"}, {2, "scarf"}};
        b.variants[0].rules = rules;
        const HostBytes bytes = b.build();
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CCharacterInfoManager::packageHandler__cib(0, "ruled", stream);
        return CCharacterInfoManager::infoList[0]->getVariant(0);
    }
    // Takes the info in slot 0, so the variant must come from the latest variantWith call.
    bool apply(const CCharacterInfoVariant* v)
    {
        return CCharacterInfoManager::infoList[0]->setupVariantModelInstance(v, &instance, error);
    }
    // Bit i stands for part i: 0b0101 means body (0) and hat (2) are shown, head (1) and scarf (3)
    // hidden.
    int shownMask() const
    {
        int mask = 0;
        for (int i = 0; i < 4; ++i)
            mask |= instance.getPartStatus(i) ? 1 << i : 0;
        return mask;
    }
    CInstanceRig rig;
    CDeformableModel model;
    CDeformableModelInstance instance;
    FastString error;

public:
    // Runs after TearDown, when the instance has already dropped its model.
    ~CharacterVariantApply() override { CCharacterInfoManager::kill(); }
};

TEST_F(CharacterVariantApply, PartFlagsAndModelNameChecks)
{
    // Variant 1 keeps an empty part list, which is what brings up "No model or parts" below.
    CCibBuilder b = cibInfo("looks", 3);
    b.variants[0].parts = {{2, "body"}, {0, "head"}, {2, "hat"}};  // scarf has no record
    b.variants[2].model = "other.bfm";
    b.variants[2].parts = {{2, "body"}};
    const HostBytes bytes = b.build();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CCharacterInfoManager::packageHandler__cib(0, "looks", stream);
    const CCharacterInfo* info = CCharacterInfoManager::infoList[0];

    // Hidden beforehand because variant 0 does not mention it: if applying a variant showed
    // unlisted parts, bit 3 would be set in the mask.
    instance.setPartStatus(3, false);
    ASSERT_TRUE(info->setupVariantModelInstance(info->getVariant(0), &instance, error))
        << static_cast<const char*>(error);
    EXPECT_EQ(0b0101, shownMask()) << "the scarf keeps its state";

    EXPECT_FALSE(info->setupVariantModelInstance(info->getVariant(1), &instance, error));
    EXPECT_STREQ("No model or parts", static_cast<const char*>(error));
    EXPECT_FALSE(info->setupVariantModelInstance(info->getVariant(2), &instance, error));
    EXPECT_STREQ("Model name mismatch MODEL.BFM - other.bfm", static_cast<const char*>(error));
    // Cleared so that the last check proves null arguments fail without writing a message.
    error.empty();
    EXPECT_FALSE(info->setupVariantModelInstance(nullptr, &instance, error));
    EXPECT_FALSE(info->setupVariantModelInstance(info->getVariant(0), nullptr, error));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(CharacterVariantApply, ConditionRules)
{
    // Targets are the parts a rule acts on; conditions are the parts it looks at, read up to the
    // first -1.
    auto rule = [](int type, HostVector<int16_t> targets, HostVector<int16_t> conditions) {
        SCibBuildRule r;
        r.type = type;
        r.targets = targets;
        r.conditions = conditions;
        return r;
    };
    // A condition holds when the list names at least one part before any -1 and all of those are
    // shown. Type 3 hides its targets when it does not hold, type 4 hides them when it does, type
    // 5 shows them when it does. In the "later rules" case, type 4 hides part 1 because part 0 is
    // shown; type 3 then finds part 1 hidden and hides part 2, leaving parts 0 and 3, 0b1001.
    const struct {
        const char* what;
        HostVector<SCibBuildRule> rules;
        int mask;
    } cases[] = {
        {"type 3, condition holds", {rule(3, {2}, {0, 1})}, 0b1111},
        {"type 3, list starts with -1", {rule(3, {2, 3}, {-1, 0})}, 0b0011},
        {"type 3, empty list", {rule(3, {2}, {})}, 0b1011},
        {"type 4 hides when the condition holds", {rule(4, {1, 3}, {0})}, 0b0101},
        {"type 4, list starts with -1", {rule(4, {1, 3}, {-1})}, 0b1111},
        {"later rules see earlier ones", {rule(4, {1}, {0}), rule(3, {2}, {0, 1})}, 0b1001},
        {"type 5 shows after a hide", {rule(4, {3}, {0}), rule(5, {3}, {2, -1, 1})}, 0b1111},
        {"list ends at its first -1", {rule(4, {2}, {0, -1, 7})}, 0b1011},
        {"unknown type", {rule(9, {0}, {})}, 0b1111},
        {"part past the model", {rule(4, {9, 1}, {0})}, 0b1101},
    };
    for (const auto& c : cases) {
        const CCharacterInfoVariant* v = variantWith(c.rules);
        // The variant's flags show all four parts before its rules run, so parts hidden by the
        // previous case do not carry over.
        ASSERT_TRUE(apply(v)) << c.what;
        EXPECT_EQ(c.mask, shownMask()) << c.what;
    }
}

TEST_F(CharacterVariantApply, RandomRulesSpreadEvenly)
{
    // Type 1 leaves exactly one target shown; type 2 may also leave none, hence its extra mask
    // 0b0001. Part 0 is no target, so bit 0 is set in every mask.
    SCibBuildRule oneOf;
    oneOf.type = 1;
    oneOf.targets = {1, 2, 3};
    SCibBuildRule oneOrNone = oneOf;
    oneOrNone.type = 2;
    const struct {
        SCibBuildRule rule;
        int outcomes;
        HostVector<int> masks;
    } cases[] = {
        {oneOf, 3, {0b0011, 0b0101, 0b1001}},
        {oneOrNone, 4, {0b0001, 0b0011, 0b0101, 0b1001}},
    };
    const int runs = 4000;
    for (const auto& c : cases) {
        const CCharacterInfoVariant* v = variantWith({c.rule});
        // Seeded anew for each rule type, so a case gives the same counts whatever ran before it.
        gRandomNumber = 0x5eed;
        std::map<int, int> seen;
        for (int i = 0; i < runs; ++i) {
            ASSERT_TRUE(apply(v));
            ++seen[shownMask()];
        }
        // Checked before the loop below, because seen[mask] adds a zero entry for a mask that
        // never came up. An unexpected mask makes the size too large or leaves an expected one at
        // 0.
        ASSERT_EQ(size_t(c.outcomes), seen.size()) << "type " << c.rule.type;
        // 4000 runs give about 1333 for each of 3 outcomes, or 1000 for each of 4, with 120
        // allowed either way.
        for (int mask : c.masks)
            EXPECT_NEAR(double(runs) / c.outcomes, seen[mask], runs * 0.03) << "type " << c.rule.type << " mask " << mask;
    }
}

}  // namespace
