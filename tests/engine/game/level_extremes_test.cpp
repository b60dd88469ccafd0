// Level files at and past their limits: references to actors that do not
// exist, that come later or that are the referrer itself, repeated names,
// out-of-range numbers, values cut by the end of the file, and the same
// level loaded, failed and unloaded many times over (memory given back).
#include "tests/engine/game/levelprep_fixture.h"

#include "engine/core/heap.h"
#include "engine/game/actorgroup.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/level_builder.h"

#include <string>
#include <vector>

namespace level_extremes {

using level_test::CLevelTestActor;
using level_test::LevelPrepTest;
using level_test::LevelTest;
using level_test::kStepDivZero;
using level_test::kStepIdle;

// One row of the table below: a level text and what loading it must give. The label becomes part
// of the test's name, so it has to be unique and made of letters and digits.
struct SHostileLevel {
    const char* label;
    std::string text;
    bool loads;
    const char* errorStart;  // the error text begins with it
    int actors;              // actors of the loaded level
    // Defaults to none, so only rows that expect a hero, or want to stress that there is none,
    // give it.
    int heroes = 0;
};

// Kept without a version line so that the first row can put it after the hero list. The constants
// are built in the order they stand here: kLamp uses this one and the table uses both, so they
// must stay above it.
const std::string kLampList = CLevelBuilder().actor("Lamp", "CLevelTestActor").build();
const std::string kLamp = "version = 19\n" + kLampList;

// Some oddities are tolerated and some refuse the level. A hero named before its actor is listed
// fails the load, while a hero index of -1 or one past the int range loads with no hero. Lamp as
// both hero 0 and hero 1 counts as one hero. Two actors of the same name are both kept, giving 2,
// but a second property block for Lamp makes no second actor. Rows that fail expect 0 actors, even
// when the actor list was read before the fault.
const SHostileLevel kHostileLevels[] = {
    {"HeroBeforeItsActor", "version = 19\n<list-of-heros>\nhero_0 = Lamp\n</list-of-heros>\n" + kLampList,
     false, "Failed to read hero's tag (hero_0). ", 0},
    {"HeroNegativeIndex", kLamp + "<list-of-heros>\nhero_-1 = Lamp\n</list-of-heros>\n", true, "", 1, 0},
    {"HeroIndexPastInt", kLamp + "<list-of-heros>\nhero_99999999999 = Lamp\n</list-of-heros>\n", true, "", 1, 0},
    {"OneActorBothHeroes", CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor").hero(0, "Lamp").hero(1, "Lamp").build(),
     true, "", 1, 1},
    {"EmptyClassName", CLevelBuilder().version(19).raw("<actor-list>\nLamp = \"\"\n</actor-list>\n").build(), false,
     "Can't create actor of () class type.", 0},
    {"ClassNameOfNoActor", CLevelBuilder().version(19).actor("Lamp", "CActorGroup").build(), false,
     "Can't create actor of (CActorGroup) class type.", 0},
    {"SameNameTwice",
     CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor").actor("Lamp", "CLevelTestProp").build(), true, "", 2},
    {"ActorBlockTwice",
     CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor", {{"note", "one"}}).raw(
         "<actors>\n<Lamp>\nnote = two\n</Lamp>\n</actors>\n").build(),
     true, "", 1},
    {"GroupNamedAfterItself", CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor").group("G", {"G", "Lamp"}).build(),
     true, "", 1},
    {"GroupWithAnActorTwice", CLevelBuilder().version(19).actor("Lamp", "CLevelTestActor").group("G", {"Lamp", "lamp"}).build(),
     true, "", 1},
    {"GroupValueCutByTheEnd", kLamp + "<actor-groups>\nG = <\nLamp\nLamp", false,
     "Failed to read actor group (G). ", 0},
    {"VersionPastInt", "version = 99999999999999999999\n", false, "", 0},
    {"VersionMostNegative", "version = -2147483648\n", false,
     "This level uses level version -2147483648, which we don't support anymore!.", 0},
    {"ActorVersionPastInt", CLevelBuilder().version(19).actorVersion("CLevelTestActor", 2147483647).build(), false,
     "Actor type CLevelTestActor is saved in level in format version 2147483647", 0},
};

// LevelTest already brings the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class LevelHostileTest : public LevelTest, public ::testing::WithParamInterface<SHostileLevel> {};

TEST_P(LevelHostileTest, LoadsOrFailsCleanly)
{
    const SHostileLevel& c = GetParam();
    EXPECT_EQ(c.loads, loadText("h.lvl", c.text)) << (const char*)error;
    // rfind with position 0 can match only at the very start, so this is a prefix test: a row
    // needs to give just the opening of the message.
    EXPECT_EQ(0, std::string((const char*)error).rfind(c.errorStart, 0)) << (const char*)error;
    EXPECT_EQ(c.actors, (int)actorNames().size());
    EXPECT_EQ(c.heroes, gHeroCount);
    // The hero list must have no gaps below its count, whichever hero numbers the file used.
    for (int i = 0; i < gHeroCount; ++i)
        EXPECT_NE(nullptr, gHeroList[i]);
    Array<CActorGroup>& groups = game->getActorGroups();
    for (int i = 0; i < groups.n(); ++i) {
        for (int k = 0; k < groups[i].n(); ++k)
            EXPECT_NE(nullptr, groups[i].get(k));
        // No group may have more members than the level has actors. With "Lamp" and "lamp" in one
        // group and a single actor, the group may hold at most one entry, so the repeat must not
        // be added.
        EXPECT_LE(groups[i].n(), c.actors);
    }
    // Also runs for the rows whose load failed, so unloading with no level in place has to work.
    game->unloadLevel();
    EXPECT_TRUE(actorNames().empty());
    EXPECT_EQ(0, gHeroCount);
    // The game base still loads an ordinary level afterwards.
    EXPECT_TRUE(loadText("ok.lvl", kLamp)) << (const char*)error;
    EXPECT_EQ(1, (int)actorNames().size());
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelHostileTest, ::testing::ValuesIn(kHostileLevels),
                         [](const ::testing::TestParamInfo<SHostileLevel>& info) { return info.param.label; });

// The section file lists itself, so each one read asks for another. The limit of 4 is what ends
// this, and the actors and sections taken in up to then must be gone afterwards.
TEST_F(LevelTest, SectionListingItselfStopsAtTheSectionLimit)
{
    addFile("world/loop.sec", CLevelBuilder().actor("Lamp", "CLevelTestActor").section("again", "loop").build());
    EXPECT_FALSE(loadText("loop.lvl", CLevelBuilder().version(19).section("first", "loop").build()));
    EXPECT_STREQ("Too many level sections (max is 4)", error);
    EXPECT_TRUE(actorNames().empty());
    EXPECT_EQ(0, game->getLevelSectionCount());
}

struct SHeapUse {
    int bytes, blocks;
    bool operator==(const SHeapUse& o) const { return bytes == o.bytes && blocks == o.blocks; }
};

// Adds up both heaps, in bytes and in blocks, so that one pair of numbers stands for all the
// memory compared between rounds.
SHeapUse heapUse()
{
    return {gOurHeap.usedBytes + gOurMem2Heap.usedBytes, gOurHeap.usedBlocks + gOurMem2Heap.usedBlocks};
}

// A level with everything the reader creates, loaded and unloaded, and a
// load that fails at its last item, many times: the heaps come back to
// where they stood after the first rounds.
TEST_F(LevelTest, ManyLoadsAndUnloadsGiveTheirMemoryBack)
{
    ASSERT_TRUE(ourHeapInitted);
    installCinematSystem();
    // The section brings the third actor: Lamp and Desk come from the level file and Chair from
    // here, which makes the 3 checked in each round.
    addFile("world/part.sec", CLevelBuilder().actor("Chair", "CLevelTestProp").group("Seats", {"Chair"}).build());
    CLevelBuilder full;
    full.version(19).setFilename("theset").actor("Lamp", "CLevelTestActor", {{"note", "lit"}})
        .actor("Desk", "CLevelTestProp").hero(0, "Lamp").group("Lights", {"Lamp", "Desk"})
        .section("s", "part").cinemat("intro", {{"length", "3"}}, true);
    addFile("world/full.lvl", full.build());
    // The unknown line stands after the complete level, so the load fails when everything has been
    // created and must free all of it.
    addFile("world/bad.lvl", full.build() + "weather = rain\n");
    mount();
    SHeapUse settled{};
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(game->loadLevel("full.lvl", error)) << (const char*)error;
        ASSERT_EQ(3, (int)actorNames().size());
        game->unloadLevel();
        ASSERT_FALSE(game->loadLevel("bad.lvl", error));
        ASSERT_TRUE(actorNames().empty());
        // Rounds 0 and 1 are left out, since memory taken once and kept may still settle then.
        // Round 2 sets the mark and rounds 3 to 59 must match it exactly, so even one block lost
        // per round fails at round 3.
        if (round == 2) {
            settled = heapUse();
        } else if (round > 2) {
            ASSERT_EQ(settled, heapUse()) << "round " << round;
        }
    }
    EXPECT_TRUE(level_test::gLiveCinemats.empty());
}

// The same with the level's scripts: loaded, a set-up that fails, unloaded.
class LevelScriptCycleTest : public LevelPrepTest {};

TEST_F(LevelScriptCycleTest, ALevelWhoseSetupFailsLoadsAndUnloadsManyTimes)
{
    addProgram("global", {{"void shared()", {50}}});
    // The set-up marks 1, idles, and only then divides by zero, so it fails after having waited
    // and not in its first step. The mark 2 stands behind the fault.
    addProgram("stage", {{"void setupLevel()", {1, kStepIdle, kStepDivZero, 2}}, {"void main()", {9}}});
    CLevelBuilder level;
    level.version(19).setFilename("theset").actor("Lamp", "CPrepTestActor").group("Lights", {"Lamp"});
    addFile("world/stage.lvl", level.build());
    mount();
    SHeapUse settled{};
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(game->loadLevel("stage.lvl", error)) << (const char*)error;
        ASSERT_TRUE(ready()) << ::testing::PrintToString(items(errors));
        FastString message;
        ASSERT_FALSE(prep()->scriptInitializeLevel(message));
        ASSERT_FALSE(message.isEmpty());
        // The failed set-up must not keep a script thread in use, or repeated rounds would use up
        // the fixed number of slots. Slots that hold no thread yet are passed over.
        for (int i = 0; i < kVeskoMaxThreads; ++i) {
            if (VeskoVirtualMachine::getThread(i)) {
                ASSERT_FALSE(VeskoVirtualMachine::getThread(i)->inUse());
            }
        }
        game->unloadLevel();
        ASSERT_LT(VeskoVirtualMachine::findProgramByName("stage"), 0);
        // The recording hooks' own lists are not the level's memory.
        std::vector<std::string>().swap(level_test::gPrepTrace);
        // Swapping with an empty temporary hands the buffer back, where clear() would keep its
        // capacity and so leave it in the heap count.
        std::vector<int>().swap(level_test::gScriptRecord);
        // As in the test above, the first rounds may settle; here rounds 3 to 39 are held to the
        // figure of round 2.
        if (round == 2) {
            settled = heapUse();
        } else if (round > 2) {
            ASSERT_EQ(settled, heapUse()) << "round " << round;
        }
    }
}

}  // namespace level_extremes
