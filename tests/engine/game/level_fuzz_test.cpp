// Damaged level text is refused or loaded without a crash, a hang or a
// read outside the data: seeded truncations and mutations of a level that
// uses every item, with a section file on the disc.
#include "tests/engine/game/level_fixture.h"

#include "engine/game/actorgroup.h"
#include "engine/game/heroes.h"
#include "tests/support/damage.h"
#include "tests/support/level_builder.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace level_test {
namespace {

// The engine's own generator step, seeded per test.
struct SFuzzRandom {
    uint32_t state;
    uint32_t next(uint32_t range)
    {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return state % range;
    }
};

std::string fixtureLevel()
{
    CLevelBuilder level;
    level.version(19)
        .setFilename("stage")
        .dependencies("a.smf\nb.smf")
        .actorVersion("CLevelTestActor", 2)
        .actor("Lamp", "CLevelTestActor", {{"note", "lit"}, {"pos", "1, 2, 3"}})
        .actor("Dancer0", "CLevelTestProp", {{"note", "d"}})
        .hero(0, "Dancer0")
        .group("Lights", {"Lamp", "Dancer0"})
        .section("s", "wing")
        .cinematVersion("CCameraEvent", 1)
        .cinemat("intro", {{"length", "3"}});
    return level.build();
}

class LevelFuzzTest : public LevelTest {
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        installCinematSystem();
        addFile("world/wing.sec", CLevelBuilder().actor("WingLamp", "CLevelTestActor").group("Wing", {"WingLamp"}).build());
        mount();
    }
    // Loads the text; a refused load must leave no level.
    void check(const std::string& text)
    {
        if (loadFromMemory(text)) {
            ++loaded;
        } else {
            ++refused;
            ASSERT_TRUE(actorNames().empty());
            ASSERT_EQ(0, game->getActorGroups().n());
            ASSERT_EQ(0, game->getCinematCount());
            ASSERT_EQ(0, gHeroCount);
        }
        game->unloadLevel();
    }
    int loaded = 0;
    int refused = 0;
};

TEST_F(LevelFuzzTest, FixtureLoadsWhole)
{
    ASSERT_TRUE(loadFromMemory(fixtureLevel())) << (const char*)error;
    EXPECT_EQ(3u, actorNames().size());
    EXPECT_EQ(1, game->getCinematCount());
}

TEST_F(LevelFuzzTest, EveryTruncationIsSafe)
{
    const std::string text = fixtureLevel();
    for (size_t length = 0; length < text.size(); ++length) {
        SCOPED_TRACE(length);
        check(text.substr(0, length));
        if (HasFatalFailure()) return;
    }
    // Cuts at item boundaries load, cuts inside an item mostly do not.
    EXPECT_GT(loaded, 10);
    EXPECT_GT(refused, 10);
}

// The fixture cut at every byte and with each byte flipped in turn: each
// copy loads or is refused with a message and leaves no level behind.
TEST_F(LevelFuzzTest, EveryCutAndFlipLoadsOrIsRefused)
{
    const std::string text = fixtureLevel();
    for (const SDamagedCopy& copy : damagedCopies(text)) {
        SCOPED_TRACE(copy.describe());
        const int refusedBefore = refused;
        error = "";
        check(std::string(copy.bytes.begin(), copy.bytes.end()));
        if (HasFatalFailure()) return;
        if (refused > refusedBefore) {
            EXPECT_NE(0u, std::strlen(error));
        }
    }
    EXPECT_GT(loaded, 10);
    EXPECT_GT(refused, int(text.size()) / 4);
}

TEST_F(LevelFuzzTest, SeededMutationsAreSafe)
{
    const std::string text = fixtureLevel();
    const char kSpecial[] = "<>=/\\\"\n\t \0x";
    SFuzzRandom random{20261213u};
    for (int round = 0; round < 2000; ++round) {
        std::string mutated = text;
        const int edits = 1 + int(random.next(4));
        for (int e = 0; e < edits; ++e) {
            const size_t at = random.next(uint32_t(mutated.size()));
            switch (random.next(4)) {
            case 0:  // replace with a character the syntax cares about
                mutated[at] = kSpecial[random.next(sizeof kSpecial - 1)];
                break;
            case 1:  // any byte
                mutated[at] = char(random.next(256));
                break;
            case 2:  // drop a run
                mutated.erase(at, 1 + random.next(8));
                break;
            default:  // repeat a run
                mutated.insert(at, mutated.substr(at, 1 + random.next(16)));
                break;
            }
            if (mutated.empty()) mutated = "x";
        }
        SCOPED_TRACE(round);
        check(mutated);
        if (HasFatalFailure()) return;
    }
    // The mutations reach both outcomes.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace level_test
