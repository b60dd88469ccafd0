// Level files create their actors, heroes, groups, sections and
// cinematics; every error in the text gives its message and leaves no
// level behind.
#include "tests/engine/game/level_fixture.h"

#include "engine/game/actorgroup.h"
#include "engine/game/heroes.h"
#include "tests/support/level_builder.h"

#include <string>
#include <vector>

namespace level_test {
namespace {

// The last letter differs from the digits before it, so a cut to 31 characters shows as a missing
// X. Adding one more letter gives the 33 characters that the error table expects to be refused.
const std::string kName32 = "A234567890123456789012345678901X";  // 32 characters

TEST_F(LevelTest, VersionAloneLoadsAnEmptyLevel)
{
    // The old text proves that a successful load empties the error string instead of leaving it as
    // it was.
    error = "stale";
    ASSERT_TRUE(loadText("empty.lvl", "version = 19\n"));
    EXPECT_STREQ("", error);
    EXPECT_TRUE(actorNames().empty());
    EXPECT_STREQ("", game->getSetFileName());
    // With no name or description in the text, both come from the file name without its extension.
    EXPECT_STREQ("empty", game->getLevelName());
    EXPECT_STREQ("empty", game->getLevelDescription());
    EXPECT_EQ(0, game->getLevelSectionCount());
}

// The disc file is written with slashes but loaded with a backslash. The level name keeps the
// backslash and the folder, and loses only ".lvl".
TEST_F(LevelTest, LevelNameKeepsTheDirectoryBelowWorld)
{
    addFile("world/songs/stage.lvl", "version = 9\n");
    mount();
    ASSERT_TRUE(game->loadLevel("songs\\stage.lvl", error)) << (const char*)error;
    EXPECT_STREQ("songs\\stage", game->getLevelName());
}

TEST_F(LevelTest, CreatesActorsHeroesGroupsAndCinematics)
{
    installCinematSystem();
    CLevelBuilder level;
    level.version(19)
        .setFilename("stage01")
        .dependencies("models\\a.smf\nmodels\\b.smf")
        .actor("Lamp", "CLevelTestActor", {{"note", "lit"}})
        .actor("Dancer0", "CLevelTestProp")
        .actor("Dancer1", "CLevelTestProp", {{"note", "second"}, {"unknownKey", "1"}})
        .hero(0, "Dancer0")
        .hero(1, "Dancer1")
        .group("Dancers", {"Dancer0", "Dancer1"})
        .group("Empty", {})
        .cinemat("intro", {{"length", "3"}})
        .cinemat("outro");
    // Dancer1 carries a property that no class knows, so this also shows that an unknown actor
    // property does not fail the load, unlike an unknown property at the top of the level.
    ASSERT_TRUE(loadText("stage01.lvl", level.build())) << (const char*)error;

    EXPECT_EQ((std::vector<std::string>{"Lamp", "Dancer0", "Dancer1"}), actorNames());
    EXPECT_STREQ("CLevelTestActor", actor("Lamp")->getClassName());
    EXPECT_STREQ("CLevelTestProp", actor("Dancer0")->getClassName());
    EXPECT_EQ("lit", static_cast<CLevelTestActor*>(actor("Lamp"))->note);
    EXPECT_EQ("second", static_cast<CLevelTestActor*>(actor("Dancer1"))->note);
    // Section 0 is the level file itself; numbers from 1 belong to section files.
    for (const char* name : {"Lamp", "Dancer0", "Dancer1"})
        EXPECT_EQ(0, actor(name)->levelSection) << name;
    EXPECT_STREQ("stage01", game->getSetFileName());

    ASSERT_EQ(2, gHeroCount);
    // Heroes are compared as pointers, which proves that the list refers to the level's own actors
    // and not to others of the same name.
    EXPECT_EQ(asActorBase(gHeroList[0]), actor("Dancer0"));
    EXPECT_EQ(asActorBase(gHeroList[1]), actor("Dancer1"));

    Array<CActorGroup>& groups = game->getActorGroups();
    ASSERT_EQ(2, groups.n());
    EXPECT_STREQ("Dancers", groups[0].getName());
    ASSERT_EQ(2, groups[0].n());
    EXPECT_EQ(actor("Dancer0"), asActorBase(groups[0].get(0)));
    EXPECT_EQ(actor("Dancer1"), asActorBase(groups[0].get(1)));
    EXPECT_EQ(0, groups[0].section);
    // A group without members is still created and keeps its place in the array.
    EXPECT_STREQ("Empty", groups[1].getName());
    EXPECT_EQ(0, groups[1].n());

    ASSERT_EQ(2, game->getCinematCount());
    // The cinematic was written as "intro", so finding it as "INTRO" shows that the look-up
    // ignores case.
    EXPECT_EQ(game->getCinemat(0), game->findCinematByName("INTRO"));
    // The casts hold because installCinematSystem made createCinemat the source of these pointers;
    // each one is really an STestCinemat.
    EXPECT_EQ("length=3;", reinterpret_cast<STestCinemat*>(game->getCinemat(0))->text);
    EXPECT_STREQ("outro", reinterpret_cast<STestCinemat*>(game->getCinemat(1))->name);
}

TEST_F(LevelTest, UnloadLeavesNothingBehind)
{
    installCinematSystem();
    CLevelBuilder level;
    level.version(19).actor("Lamp", "CLevelTestActor").hero(0, "Lamp").group("G", {"Lamp"}).cinemat("intro");
    ASSERT_TRUE(loadText("a.lvl", level.build())) << (const char*)error;
    // Unloads by hand, so that the checks see the state of a game base that is still alive.
    // TearDown unloads once more, which therefore has to work on an empty level too.
    game->unloadLevel();
    EXPECT_TRUE(actorNames().empty());
    EXPECT_EQ(0, game->getActorGroups().n());
    EXPECT_EQ(0, game->getCinematCount());
    EXPECT_TRUE(gLiveCinemats.empty());
    EXPECT_EQ(0, gHeroCount);
    // The slot is checked as well as the count, since a pointer left there would refer to an actor
    // that is gone.
    EXPECT_EQ(nullptr, gHeroList[0]);
    EXPECT_STREQ("", game->getLevelName());
    EXPECT_STREQ("", game->getLevelDescription());
}

TEST_F(LevelTest, SectionsNumberTheirActorsAndGroupsInTheOrderMet)
{
    // The level lists "north" and "south"; "north" itself lists "cellar",
    // which is therefore section 2 and "south" section 3.
    addFile("world/north.sec", CLevelBuilder()
                                   .actor("NorthLamp", "CLevelTestActor")
                                   .section("sub", "cellar")
                                   .group("NorthGroup", {"NorthLamp"})
                                   .build());
    addFile("world/cellar.sec",
            CLevelBuilder().actor("CellarLamp", "CLevelTestActor").group("CellarGroup", {"CellarLamp"}).build());
    addFile("world/south.sec",
            CLevelBuilder().actor("SouthLamp", "CLevelTestActor", {{"note", "s"}}).build());
    CLevelBuilder level;
    level.version(19).actor("Lamp", "CLevelTestActor").section("a", "north").section("b", "south");
    ASSERT_TRUE(loadText("world.lvl", level.build())) << (const char*)error;

    // The actor order follows the nesting: cellar is entered from north, so its lamp comes before
    // the one from south, although the level itself lists south.
    EXPECT_EQ((std::vector<std::string>{"Lamp", "NorthLamp", "CellarLamp", "SouthLamp"}), actorNames());
    EXPECT_EQ(0, actor("Lamp")->levelSection);
    EXPECT_EQ(1, actor("NorthLamp")->levelSection);
    EXPECT_EQ(2, actor("CellarLamp")->levelSection);
    EXPECT_EQ(3, actor("SouthLamp")->levelSection);
    EXPECT_EQ("s", static_cast<CLevelTestActor*>(actor("SouthLamp"))->note);
    ASSERT_EQ(3, game->getLevelSectionCount());
    // Section numbers start at 1 but the table starts at 0, so section n has its name at index n -
    // 1: cellar is section 2 and stands at index 1.
    EXPECT_STREQ("north", CGameBase::levelSections[0]);
    EXPECT_STREQ("cellar", CGameBase::levelSections[1]);
    EXPECT_STREQ("south", CGameBase::levelSections[2]);
    // Groups carry the number of the file they stand in.
    ASSERT_EQ(2, game->getActorGroups().n());
    EXPECT_STREQ("NorthGroup", game->getActorGroups()[0].getName());
    EXPECT_EQ(1, game->getActorGroups()[0].section);
    EXPECT_STREQ("CellarGroup", game->getActorGroups()[1].getName());
    EXPECT_EQ(2, game->getActorGroups()[1].section);
}

TEST_F(LevelTest, AFifthSectionIsRefused)
{
    // Each section lists the next; the fifth would overrun the table.
    for (int i = 1; i <= 5; ++i) {
        // s1 names s2 and so on up to s5, which names no other. The level lists only s1, so the
        // limit must count nested sections and not just those in the level file.
        CLevelBuilder section;
        section.actor("Lamp" + std::to_string(i), "CLevelTestActor");
        if (i < 5) section.section("next", "s" + std::to_string(i + 1));
        addFile("world/s" + std::to_string(i) + ".sec", section.build());
    }
    EXPECT_FALSE(loadText("deep.lvl", CLevelBuilder().version(19).section("first", "s1").build()));
    EXPECT_STREQ("Too many level sections (max is 4)", error);
    // Sections s1 to s4 are within the limit, yet nothing from them may stay once s5 is refused.
    EXPECT_TRUE(actorNames().empty());
    EXPECT_EQ(0, game->getLevelSectionCount());
}

TEST_F(LevelTest, MissingSectionFileFailsTheLoad)
{
    // The level text itself is valid and lists an actor, so the empty actor list below shows that
    // a failure in a section undoes the whole level.
    EXPECT_FALSE(loadText("a.lvl", CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor").section("x", "gone").build()));
    EXPECT_STREQ("Can't open section\\gone.sec", error);
    EXPECT_TRUE(actorNames().empty());
}

TEST_F(LevelTest, MissingLevelFileFails)
{
    // The empty disc is mounted first, so that the load fails on the missing file and not for want
    // of a disc.
    mount();
    EXPECT_FALSE(game->loadLevel("missing.lvl", error));
    EXPECT_STREQ("Can't open world\\missing.lvl", error);
    EXPECT_STREQ("", game->getLevelName());
}

// One refused level. The label becomes part of the test's name, expected is the beginning of the
// message, and cinematSystem tells whether the cinematic functions are installed before the load.
struct SErrorCase {
    const char* label;
    std::string text;
    std::string expected;
    bool cinematSystem;
};

class LevelErrorTest : public LevelTest, public ::testing::WithParamInterface<SErrorCase> {};

// Runs once for each row of kErrorCases. Besides the message it checks everything a half-read
// level could leave: actors, groups, cinematics, heroes and the level name.
TEST_P(LevelErrorTest, GivesTheMessageAndLeavesNoLevel)
{
    const SErrorCase& c = GetParam();
    if (c.cinematSystem) installCinematSystem();
    EXPECT_FALSE(loadText("bad.lvl", c.text));
    // Only as many characters as expected holds are compared, so a row may leave out the tail of a
    // message. An empty expected string accepts whatever message comes, as in the Malformed row.
    EXPECT_EQ(c.expected, std::string(error).substr(0, c.expected.size()));
    EXPECT_TRUE(actorNames().empty());
    EXPECT_EQ(0, game->getActorGroups().n());
    EXPECT_EQ(0, game->getCinematCount());
    EXPECT_EQ(0, gHeroCount);
    EXPECT_STREQ("", game->getLevelName());
}

// Gives the distinct names c0, c1 and so on, so that a refusal comes from the count and not from a
// repeated name.
std::vector<std::string> manyCinemats(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("c" + std::to_string(i));
    return names;
}

std::string levelWithCinemats(int count)
{
    CLevelBuilder level;
    level.version(19);
    for (const std::string& name : manyCinemats(count)) level.cinemat(name);
    return level.build();
}

// The rows build their text when the program starts, in the order of definition within this file,
// so kName32 has to stay above the table. Several rows sit just past a limit: versions 8 and 20
// around the accepted 9 to 19, a name of 33 characters, actor version 4 against the registered 3,
// and 49 cinematics. HugeClassName expects 1024 of its 2000 letters, so the message cuts a long
// class name. Rows about reading cinematics need the cinematic system, without which those blocks
// are skipped.
const SErrorCase kErrorCases[] = {
    {"OldVersion", "version = 8\n", "This level uses level version 8, which we don't support anymore!.", false},
    {"NewVersion", "version = 20\n",
     "Invalid level version number: 20, current version is 19.(You probably have an old .exe)", false},
    {"VersionNotANumber", "version = abc\n", "Failed to read level version number. ", false},
    {"UnknownProperty", "version = 19\nweather = rain\n", "Unrecognized property-tag (weather)", false},
    {"UnknownBlock", "version = 19\n<props>\n</props>\n", "Unrecognized block-start tag (props)", false},
    {"UnmatchedEnd", "version = 19\n</actors>\n", "Unrecognized block-end tag (actors)", false},
    {"ActorNotListed", CLevelBuilder().version(19).raw("<actors>\n<Ghost>\n</Ghost>\n</actors>\n").build(),
     "Failed to find actor by name (Ghost)", false},
    {"UnknownClass", CLevelBuilder().version(19).actor("Lamp", "CNoSuchClass").build(),
     "Can't create actor of (CNoSuchClass) class type. Can't create entity of unknown class type: CNoSuchClass",
     false},
    {"HugeClassName", CLevelBuilder().version(19).actor("Lamp", std::string(2000, 'C')).build(),
     "Can't create actor of (" + std::string(1024, 'C') + ") class type. ", false},
    {"NameTooLong", CLevelBuilder().version(19).actor(kName32 + "Z", "CLevelTestActor").build(),
     "Actor name-length (" + kName32 + "Z) too long expected 32 found 33 characters. ", false},
    {"GroupNameTooLong", CLevelBuilder().version(19).group(kName32 + "Z", {}).build(),
     "Actor group name length is too long. 32 characters allowed.", false},
    {"ActorTextFails", CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor", {{"note", "fail"}}).build(),
     "Failed to read actor (Lamp). told to fail", false},
    {"ActorVersionTooNew", CLevelBuilder().version(19).actorVersion("CLevelTestActor", 4).build(),
     "Actor type CLevelTestActor is saved in level in format version 4, but the latest version this .EXE "
     "supports is 3!",
     false},
    {"HeroNotFound", CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor").hero(0, "Nobody").build(),
     "Failed to read hero's tag (hero_0). Failed to find actor (Nobody)", false},
    {"HeroTwoStillResolves", CLevelBuilder().version(19).hero(2, "Nobody").build(),
     "Failed to read hero's tag (hero_2). Failed to find actor (Nobody)", false},
    {"CinematNotListed", CLevelBuilder().version(19).cinemat("intro").raw("<cinemats>\n<outro>\n</outro>\n").build(),
     "Failed to find cinemat by name (outro)", true},
    {"CinematTextFails", CLevelBuilder().version(19).cinemat("broken", {}, true).build(),
     "Failed to read cinemat (broken). bad events", true},
    {"TooManyCinemats", levelWithCinemats(49), "Too many cinemats", true},
    {"CinematNameTooLong", CLevelBuilder().version(19).cinemat(std::string(64, 'c')).build(),
     "Failed reading cinemats list. ", true},
    {"Malformed", "version = 19\n=== <\n", "", false},
};

// Names each test after its label, which must therefore be unique and hold only characters that
// GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Messages, LevelErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<SErrorCase>& info) { return info.param.label; });

// The largest count that loads; the TooManyCinemats row covers 49, one more.
TEST_F(LevelTest, FortyEightCinematicsFit)
{
    installCinematSystem();
    ASSERT_TRUE(loadText("c.lvl", levelWithCinemats(48))) << (const char*)error;
    EXPECT_EQ(48, game->getCinematCount());
}

// SetUp leaves the cinematic functions unset and this test does not install them. The cinematic
// version list, the names and the blocks must all be passed over without ending the load, so the
// actor is still created.
TEST_F(LevelTest, WithoutACinematSystemCinematicsAreSkipped)
{
    CLevelBuilder level;
    level.version(19).cinematVersion("CCameraEvent", 2).cinemat("intro", {{"length", "3"}}).actor("Lamp", "CLevelTestActor");
    ASSERT_TRUE(loadText("c.lvl", level.build())) << (const char*)error;
    EXPECT_EQ(0, game->getCinematCount());
    EXPECT_EQ((std::vector<std::string>{"Lamp"}), actorNames());
}

// A name of 32 characters passes the length check but loses its last one, so the actor is found
// under the first 31. With 33 characters the load is refused, as in the NameTooLong row.
TEST_F(LevelTest, ThirtyTwoCharacterNameKeepsThirtyOne)
{
    ASSERT_TRUE(loadText("n.lvl", CLevelBuilder().version(19).actor(kName32, "CLevelTestActor").build()))
        << (const char*)error;
    ASSERT_EQ(1u, actorNames().size());
    EXPECT_EQ(kName32.substr(0, 31), actorNames()[0]);
}

TEST_F(LevelTest, GroupStopsAtAMissingMemberAndTheLevelLoads)
{
    CLevelBuilder level;
    level.version(19)
        .actor("A", "CLevelTestActor")
        .actor("B", "CLevelTestActor")
        .group("G", {"a", "Nobody", "B"})
        .group("H", {"B"});
    ASSERT_TRUE(loadText("g.lvl", level.build())) << (const char*)error;
    Array<CActorGroup>& groups = game->getActorGroups();
    ASSERT_EQ(2, groups.n());
    // "a" finds actor A whatever the case, then "Nobody" ends the group. B is not added although
    // it exists, so one member remains.
    ASSERT_EQ(1, groups[0].n());
    EXPECT_EQ(actor("A"), asActorBase(groups[0].get(0)));
    // Stopping early in G must not upset the reading of the next group, so H still gets its B.
    ASSERT_EQ(1, groups[1].n());
    EXPECT_EQ(actor("B"), asActorBase(groups[1].get(0)));
}

// Index 2 is past the two heroes of a level, so hero_2 is dropped even though A exists; its name
// is still looked up, as the HeroTwoStillResolves row shows. An empty name for hero_0 means no
// hero and is no error, which leaves the count at 0.
TEST_F(LevelTest, HeroWithIndexTwoIsIgnoredAndAnEmptyHeroIsNone)
{
    CLevelBuilder level;
    level.version(19).actor("A", "CLevelTestActor").hero(2, "A").hero(0, "");
    ASSERT_TRUE(loadText("h.lvl", level.build())) << (const char*)error;
    EXPECT_EQ(0, gHeroCount);
}

TEST_F(LevelTest, ActorVersionListSetsTheVersionForTheRestOfTheLevel)
{
    CLevelBuilder level;
    level.version(19)
        .actorVersion("CNoSuchClass", 7)
        .actorVersion("CLevelTestActor", 2)
        .actor("A", "CLevelTestActor", {{"note", "x"}});
    ASSERT_TRUE(loadText("v.lvl", level.build())) << (const char*)error;
    // The registered version is 1, so 2 can only come from the level's list. The entry for an
    // unknown class before it is passed over without failing the load.
    EXPECT_EQ(2, static_cast<CLevelTestActor*>(actor("A"))->versionWhenRead);

    // A later list starts from the registered versions again.
    ASSERT_TRUE(loadText("w.lvl", CLevelBuilder().version(19).actorVersion("CNoSuchClass", 1).actor("B", "CLevelTestActor", {{"note", "y"}}).build()))
        << (const char*)error;
    // SetUp ran only once, before the first load, so the value 1 shows that loading itself put the
    // version back from 2.
    EXPECT_EQ(1, static_cast<CLevelTestActor*>(actor("B"))->versionWhenRead);
}

TEST_F(LevelTest, FileCutInsideABlockLoadsWhatItHeld)
{
    std::string text = CLevelBuilder().version(19).actor("A", "CLevelTestActor").actor("B", "CLevelTestActor").build();
    // Cuts within the actor list, just before B's line. What remains is the version and an open
    // block that holds A, with no end tag and no actor blocks after it.
    text = text.substr(0, text.find("\tB = "));
    ASSERT_TRUE(loadText("cut.lvl", text)) << (const char*)error;
    EXPECT_EQ((std::vector<std::string>{"A"}), actorNames());
    // The missing end tag counts as the end of the level, so no message is left either.
    EXPECT_STREQ("", error);
}

TEST_F(LevelTest, SkippedItemsAndHeroBlockEndAnywhere)
{
    // Written by hand to hold the items that the loader passes over: the includes, the editor's
    // selection sets, a block nested in an actor and a stray property among the cinematics. Items
    // that do count stand between them, so a skip that ends too early or too late would lose one.
    std::string text =
        "version = 19\n"
        "Vesko-Includes = <\n\tglobal\n\tdance\n>\n"
        "<selection-sets-for-editor-only>\n\tset1 = <\n\t\tA\n\t>\n</selection-sets-for-editor-only>\n"
        "<actor-list>\n\tA = CLevelTestActor\n</actor-list>\n"
        "<actors>\n\t<A>\n\t\t<editorState>\n\t\t\tcolour = 3\n\t\t</editorState>\n\t\tnote = after\n\t</A>\n</actors>\n"
        "<list-of-heros>\n\thero_0 = A\n</list-of-heros>\n"
        "<cinemats>\n\tstray = 1\n</cinemats>\n";
    ASSERT_TRUE(loadText("s.lvl", text)) << (const char*)error;
    EXPECT_EQ(1, gHeroCount);
    // The actor's nested block was skipped and its later property read.
    EXPECT_EQ("after", static_cast<CLevelTestActor*>(actor("A"))->note);
}

TEST_F(LevelTest, ANewLoadReplacesTheOldLevel)
{
    // There is no unload between the two loads, so the second one has to drop the first level
    // itself. Only the first names a hero, so a count above 0 would mean one was left over.
    ASSERT_TRUE(loadText("one.lvl", CLevelBuilder().version(19).actor("A", "CLevelTestActor").hero(0, "A").build()));
    ASSERT_TRUE(loadText("two.lvl", CLevelBuilder().version(19).actor("B", "CLevelTestActor").build()));
    EXPECT_EQ((std::vector<std::string>{"B"}), actorNames());
    EXPECT_EQ(0, gHeroCount);
    EXPECT_STREQ("two", game->getLevelName());
}

}  // namespace
}  // namespace level_test
