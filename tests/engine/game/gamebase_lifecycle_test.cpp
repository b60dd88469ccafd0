// The game object's construction, its base operations and the main
// program's rule: run and kill only after a successful init.
#include "tests/engine/game/gamebase_fixture.h"

#include "engine/platform/engineglobals.h"
#include "engine/platform/frametime.h"
#include "game/vadiv/game.h"

#include <memory>

namespace {

// Records the three calls of the main program and does not pass them on to CGameBase, so no engine
// system is started. The constructor decides whether init succeeds.
class CLifecycleGame : public CGameBase {
public:
    explicit CLifecycleGame(bool initResult) : initResult(initResult) {}
    bool init() override
    {
        gGameBaseTrace.push_back("init");
        return initResult;
    }
    void run() override { gGameBaseTrace.push_back("run"); }
    void kill() override { gGameBaseTrace.push_back("kill"); }

    bool initResult;
};

// Puts the program's game object back after a test made its own.
class GameBaseLifecycleTest : public GameBaseTest {
protected:
    void SetUp() override
    {
        GameBaseTest::SetUp();
        // Each game made in a test takes over gGameBase and clears it when destroyed, so the
        // earlier pointer has to be kept here.
        saved = gGameBase;
    }
    void TearDown() override
    {
        gGameBase = saved;
        GameBaseTest::TearDown();
    }
    CGameBase* saved = nullptr;
};

// A global counter, so that the hook can be a lambda without captures, as a plain function entry
// requires.
int gSpecialTextures = 0;

}  // namespace

TEST_F(GameBaseLifecycleTest, ConstructionSetsStartValuesAndBecomesTheGameObject)
{
    // These globals and the static section names get wrong values first, so the checks below show
    // that the constructor writes them.
    deltaT = 1;
    prevDeltaT = 2;
    videoDeltaT = 3.0f;
    gLevelToLoad[0] = 'x';
    CGameBase::levelSections[2][0] = 'y';

    std::unique_ptr<CGameBase> game(new CGameBase);
    EXPECT_EQ(game.get(), gGameBase);
    EXPECT_EQ(2184, deltaT);
    // The previous step starts at the clip limit of 4096 and not at the current step of 2184.
    EXPECT_EQ(clipDeltaT, prevDeltaT);
    EXPECT_EQ(4096, prevDeltaT);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, videoDeltaT);
    // A zero first character makes the string empty; what follows it does not matter.
    EXPECT_EQ(0, gLevelToLoad[0]);
    EXPECT_EQ(0, CGameBase::levelSections[2][0]);
    EXPECT_STREQ("", game->getLevelName());
    EXPECT_FLOAT_EQ(1.0f / 30.0f, game->getFrameTime());
    EXPECT_TRUE(game->getAllowHeroDamage());
    EXPECT_TRUE(game->getAllowEnemyAttack());
    EXPECT_TRUE(game->getAllowHeroControls());
    EXPECT_FALSE(game->isLoopRunning());
    EXPECT_FALSE(game->hasScriptException());
    EXPECT_FALSE(game->bGamePaused());
    EXPECT_EQ(0, game->getSubtitleMode());
    EXPECT_EQ(-1, game->getAutorunIndex());
    for (int i = 0; i < kGameBaseCheatCount; ++i)
        EXPECT_EQ(0, game->getCheat(i));

    // Destroying the current game object also clears the global pointer, so no stale address is
    // left behind.
    game.reset();
    EXPECT_EQ(nullptr, gGameBase);
}

TEST_F(GameBaseLifecycleTest, ResetCheatsClearsEveryDeveloperSwitch)
{
    std::unique_ptr<CGameBase> game(new CGameBase);
    for (int i = 0; i < kGameBaseCheatCount; ++i)
        game->setCheat(i, i + 1);
    game->resetCheats();
    for (int i = 0; i < kGameBaseCheatCount; ++i)
        EXPECT_EQ(0, game->getCheat(i)) << i;
}

TEST_F(GameBaseLifecycleTest, BaseOperationsAnswerTheirDefaults)
{
    std::unique_ptr<CGameBase> game(new CGameBase);
    EXPECT_TRUE(game->canReset());
    EXPECT_TRUE(game->supportsLanguage(eLanguage_Korean));
    EXPECT_FALSE(game->consoleHasInputFocus());
    EXPECT_FALSE(game->translateNatalIntoControllerInput());
    EXPECT_FALSE(game->setWantsOutdoorShadowMaps());
    EXPECT_TRUE(game->copyVideoCheck("movie.thp", ePlatform_Wii));
    EXPECT_EQ(0, game->getPlayerPhysicalControllerPort(1));
    EXPECT_EQ(eGamepad, game->getPlayerControllerType(0));
    // The base class accepts the call but ignores it: the controller type is still a gamepad
    // afterwards.
    game->setPlayerControllerType(0, eMouseAndKeyboard);
    EXPECT_EQ(eGamepad, game->getPlayerControllerType(0));
    EXPECT_EQ(0, game->getLogicalControlCount());
    EXPECT_STREQ("Unknown", game->getLogicalControlDisplayName(0));
    EXPECT_STREQ("Unknown", game->getLogicalControlParserTag(0));
    // With no logical controls in the base class, -1 means that nothing is mapped.
    EXPECT_EQ(-1, game->getAxisMappingForLogicalControl("Jump", 0));
    EXPECT_EQ(-1, game->getButtonMappingForLogicalControl("Jump", 0));
    EXPECT_EQ(-1, game->getKeyMappingForLogicalControl("Jump", 0));
    EXPECT_EQ(nullptr, game->getControlInstance(0));
    EXPECT_EQ(nullptr, game->poFindUIDatabaseEntry("TAG"));
}

TEST_F(GameBaseLifecycleTest, AllowSettersStoreTheirFlags)
{
    std::unique_ptr<CGameBase> game(new CGameBase);
    // The three flags are independent, so after each setter the others are checked for their old
    // values.
    game->setAllowHeroDamageEnable(false);
    EXPECT_FALSE(game->getAllowHeroDamage());
    EXPECT_TRUE(game->getAllowEnemyAttack());
    game->setAllowEnemyAttackEnable(false);
    EXPECT_FALSE(game->getAllowEnemyAttack());
    EXPECT_TRUE(game->getAllowHeroControls());
    game->setAllowHeroControlsEnable(false);
    EXPECT_FALSE(game->getAllowHeroControls());
    game->setAllowHeroDamageEnable(true);
    EXPECT_TRUE(game->getAllowHeroDamage());
}

TEST_F(GameBaseLifecycleTest, UIDatabaseLookupForwardsToTheFlashLookup)
{
    struct CFlashGame : CGameBase {
        const CDialogDatabaseEntry* poFindFlashDialogDatabaseEntry(const char* tag) override
        {
            gGameBaseTrace.push_back(tag);
            // The game's own address serves as a recognisable result. It is compared and never
            // read as an entry, which shows that the tag goes in and the answer comes back
            // unchanged.
            return reinterpret_cast<const CDialogDatabaseEntry*>(this);
        }
    };
    std::unique_ptr<CFlashGame> game(new CFlashGame);
    EXPECT_EQ(reinterpret_cast<const CDialogDatabaseEntry*>(game.get()), game->poFindUIDatabaseEntry("HELLO"));
    EXPECT_EQ(std::vector<std::string>{"HELLO"}, gGameBaseTrace);
}

TEST_F(GameBaseLifecycleTest, SpecialTexturesForwardToTheRendererWhenPresent)
{
    std::unique_ptr<CGameBase> game(new CGameBase);
    game->createSpecialTextures();  // no renderer: nothing happens
    // SetUp cleared the table, so the call above found no entry. The count of 1 at the end comes
    // from the second call alone.
    gGameBaseSystems.createSpecialTextures = [] { ++gSpecialTextures; };
    game->createSpecialTextures();
    EXPECT_EQ(1, gSpecialTextures);
}

TEST_F(GameBaseLifecycleTest, MainProgramRunsAndKillsOnlyAfterASuccessfulInit)
{
    struct SCase {
        bool initResult;
        int expectedResult;
        std::vector<std::string> expectedTrace;
    };
    // The main program returns 1 after a full run and 0 when init fails; in that case neither run
    // nor kill may follow.
    const SCase cases[] = {
        {true, 1, {"init", "run", "kill"}},
        {false, 0, {"init"}},
    };
    for (const SCase& c : cases) {
        gGameBaseTrace.clear();
        // mainProgram is handed no game object. It reaches this one through gGameBase, which the
        // constructor has just set, so the game must exist before the call.
        std::unique_ptr<CLifecycleGame> game(new CLifecycleGame(c.initResult));
        EXPECT_EQ(c.expectedResult, mainProgram(0, nullptr));
        EXPECT_EQ(c.expectedTrace, gGameBaseTrace);
    }
}
