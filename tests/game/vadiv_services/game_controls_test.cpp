// The game's logical controls: the table and its tag look-up, the typed
// mapping queries, the players' ports, debouncing, and the keys step's
// pause and HOME-menu gating, the last also through the program's own
// start-up on the demo disc.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <string>

#include "engine/entity/actor.h"
#include "engine/game/editortools.h"
#include "engine/game/heroes.h"
#include "engine/platform/controller.h"
#include "engine/platform/homebutton.h"
#include "engine/render/bitfont.h"
#include "engine/render/mini3d.h"
#include "game/ui/flash_fonts.h"
#include "game/ui/menu_wrapper.h"
#include "sdk/flash/gfx_loader.h"
#include "game/vadiv/game.h"
#include "game/vadiv/metronome.h"
#include "tests/game/demo_startup.h"

namespace {

// A hero played by a local player.
class CPlayerActor : public CActor {
public:
    // The index ties the hero to a player; -1 stands for a hero without a local player.
    explicit CPlayerActor(int player) : player(player) {}
    int getLocalPlayerIndex() const override { return player; }
    int player;
};

// Clears the controllers, the heroes, the pause and the menu flag.
void resetInputState()
{
    for (SController& c : gController)
        std::memset(c.pressed, 0, sizeof c.pressed);
    // The tests put actors from their own stack into this list. Those are gone by the time
    // TearDown runs, so the pointers must be cleared before anything walks the list again.
    for (CActor*& hero : gHeroList)
        hero = nullptr;
    gHeroCount = 0;
    gMenuController->exitMenuSystem();
    gGame.setKeysEnabled(true);
    wiiEnableHomeMenu();
}

// The game is brought up once for the whole program (CGame::init on the
// demo disc), as the keys step pauses the loop and asks the menus for the
// pause screen.
class GameControlsTest : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.sky"); }
    static void TearDownTestSuite() { stopGame(); }
    // A skip in the base SetUp only leaves that function, so it has to be asked for here; without
    // a running game the calls below must not be made.
    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        if (IsSkipped())
            return;
        gGame.defaultControls();
        // Player p gets port p again, because the mapping lives in the global game and one test
        // moves player 2 to port 5.
        for (int p = 0; p < kGamePlayers; ++p)
            gGame.setPlayerPhysicalControllerPort(p, p);
        resetInputState();
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no game to reset.
        if (disc.empty() || !started)
            return;
        resetInputState();
        // Several tests end with the game paused, while others begin by expecting it to run.
        gGame.gameLoopGo(false, false);
    }
};

TEST_F(GameControlsTest, TagsAreFoundIgnoringCaseAndNamesAreNotTags)
{
    // A leading @@ marks a name that runs to the next @@ or to the end of the text, and what
    // follows is ignored: "@@turnaxisname@@ trailing" looks up turnaxisname. A single @ is no
    // mark, so it stays part of the name and nothing matches. Four marks enclose an empty name,
    // which matches no control either.
    struct {
        const char* tag;
        int control;
    } const cases[] = {
        {"okbuttonname", eControlOk},
        {"OkButtonName", eControlOk},
        {"@@OkButtonName@@", eControlOk},
        {"@@turnaxisname@@ trailing", eControlCharacterTurn},
        {"@@EvadeLeftButtonName", eControlEvadeLeft},
        {"FireWeaponButtonName", eControlFireWeapon},
        {"Evade", -1},
        {"OK", -1},
        {"@OkButtonName@", -1},
        {"@@@@", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gGame.findLogicalControlByTag(c.tag), c.control) << (c.tag ? c.tag : "(null)");
}

TEST_F(GameControlsTest, ALongMarkedNameIsCutAndNeverMatches)
{
    // The real tag sits behind 300 other characters, so neither the cut name nor its tail may be
    // taken for OkButtonName.
    std::string tag = "@@" + std::string(300, 'x') + "OkButtonName@@";
    EXPECT_EQ(gGame.findLogicalControlByTag(tag.c_str()), -1);
    // A closed name of exactly 255 characters tries the length around the cut, where the closing
    // marks come right after it.
    std::string exact = "@@" + std::string(255, 'y') + "@@";
    EXPECT_EQ(gGame.findLogicalControlByTag(exact.c_str()), -1);
}

TEST_F(GameControlsTest, TypedQueriesAnswerOnlyForTheirSourceType)
{
    // The control is mapped to axis 8, so only the axis query gives a number. The button and key
    // queries answer -1 rather than passing on an index of the wrong kind.
    EXPECT_EQ(gGame.getAxisMappingForLogicalControl("TurnAxisName", 0), 8);
    EXPECT_EQ(gGame.getButtonMappingForLogicalControl("TurnAxisName", 0), -1);
    EXPECT_EQ(gGame.getKeyMappingForLogicalControl("TurnAxisName", 0), -1);
    // Player 3 is the last valid player and has the same default as player 0. Players 4 and -1
    // below get -1 even though the tag exists.
    EXPECT_EQ(gGame.getButtonMappingForLogicalControl("okbuttonname", 3), 28);
    EXPECT_EQ(gGame.getButtonMappingForLogicalControl("StrafeButtonName", 0), -1);  // unmapped
    EXPECT_EQ(gGame.getButtonMappingForLogicalControl("OkButtonName", 4), -1);
    EXPECT_EQ(gGame.getButtonMappingForLogicalControl("OkButtonName", -1), -1);
    EXPECT_EQ(gGame.getAxisMappingForLogicalControl("NoSuchTag", 0), -1);
}

TEST_F(GameControlsTest, TheTableHasItsNamesAndDefaults)
{
    EXPECT_EQ(gGame.getLogicalControlCount(), 42);
    EXPECT_STREQ(gGame.getLogicalControlDisplayName(eControlCharacterTurn), "Axis Turn");
    EXPECT_STREQ(gGame.getLogicalControlParserTag(eControlOk), "OkButtonName");
    // A missing name is a null pointer, not an empty text, so callers must test for it before
    // printing. The same holds for a missing tag and for index 42, the first one past the table.
    EXPECT_EQ(gGame.getLogicalControlDisplayName(eControlWaggleA), nullptr);
    EXPECT_EQ(gGame.getLogicalControlParserTag(eControlAccept), nullptr);
    EXPECT_EQ(gGame.getLogicalControlParserTag(42), nullptr);
    SControlInstance* p1 = gGame.getControlInstance(1);
    ASSERT_NE(p1, nullptr);
    // Asserted because the lines below index into the mappings.
    ASSERT_EQ(p1->mappings.n(), 42);
    EXPECT_EQ(p1->mappings[eControlAccept].sourceType, eControlSource_Button);
    // Index 0 is a real button, which is why the queries use -1 and not 0 for "no mapping".
    EXPECT_EQ(p1->mappings[eControlAccept].index, 0);
    // The horizontal and the other aim axis share the query code but name different invert slots,
    // 1 and 0.
    EXPECT_EQ(p1->mappings[eControlCameraAimModeH].invertSlot, 1);
    EXPECT_EQ(p1->mappings[eControlCameraAimModeP].invertSlot, 0);
    EXPECT_EQ(p1->mappings[eControlWaggleA].sourceType, 0);
    EXPECT_EQ(gGame.getControlInstance(4), nullptr);
    // Unlike the port and instance queries, the controller type has an answer for a player number
    // out of range.
    EXPECT_EQ(gGame.getPlayerControllerType(7), 1);
}

TEST_F(GameControlsTest, PortsBelongToPlayersZeroToThree)
{
    EXPECT_EQ(gGame.getPlayerPhysicalControllerPort(2), 2);
    // The port is not held to the player range: 5 is stored as given. It is the player number that
    // is checked, so the write for player 4 below is dropped and reads back as -1.
    gGame.setPlayerPhysicalControllerPort(2, 5);
    EXPECT_EQ(gGame.getPlayerPhysicalControllerPort(2), 5);
    gGame.setPlayerPhysicalControllerPort(4, 1);
    EXPECT_EQ(gGame.getPlayerPhysicalControllerPort(4), -1);
    EXPECT_EQ(gGame.getPlayerPhysicalControllerPort(-1), -1);
}

TEST_F(GameControlsTest, DebouncingClearsPendingPressesUnlessKept)
{
    // Port 6 is used because SetUp gives the players ports 0 to 3. The clearing pass must still
    // reach it, so it has to cover all controllers and not just those in play.
    gController[6].pressed[kButtonPlus] = 1;
    gGame.debounceControls(true);
    EXPECT_EQ(gController[6].pressed[kButtonPlus], 1);  // no player plays on port 6
    gGame.debounceControls(false);
    for (const SController& c : gController)
        for (int b = 0; b < kControllerButtonCount; ++b)
            ASSERT_EQ(c.pressed[b], 0);
}

TEST_F(GameControlsTest, PlusPausesOnlyOnceTheKeysAreEnabled)
{
    CPlayerActor hero(0);
    gHeroList[0] = &hero;
    gHeroCount = 1;

    // With the keys disabled the step holds the HOME menu off and leaves the press where it is.
    gGame.setKeysEnabled(false);
    gController[0].pressed[kButtonPlus] = 1;
    gGame.processKeys();
    EXPECT_FALSE(gGame.bGamePaused());
    EXPECT_FALSE(wiiGetHomeMenuEnabled());
    EXPECT_TRUE(gGame.isHomeMenuHeldOff());

    gGame.setKeysEnabled(true);
    // No new press is made here: the one from the disabled step is still pending, and it now
    // causes the pause.
    gGame.processKeys();
    EXPECT_TRUE(wiiGetHomeMenuEnabled());
    EXPECT_FALSE(gGame.isHomeMenuHeldOff());
    EXPECT_TRUE(gGame.bGamePaused());
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(gMenuController->getNextScreen(), int(MenuWrapper::kScreenPause));
    EXPECT_EQ(gController[0].pressed[kButtonPlus], 0);  // the press is eaten
}

TEST_F(GameControlsTest, NoHeroOrNoLocalPlayerMeansNoPause)
{
    // SetUp left the hero list empty, so there is nobody this press could belong to.
    gController[0].pressed[kButtonPlus] = 1;
    gGame.processKeys();
    EXPECT_FALSE(gGame.bGamePaused());

    CPlayerActor remote(-1);
    gHeroList[0] = &remote;
    gHeroCount = 1;
    gGame.processKeys();
    EXPECT_FALSE(gGame.bGamePaused());
    // Only a press that leads to a pause is cleared. This one has been through two key steps and
    // is still there for other readers.
    EXPECT_EQ(gController[0].pressed[kButtonPlus], 1);
}

TEST_F(GameControlsTest, AnotherPlayersPlusDoesNotPause)
{
    // The only hero belongs to player 1, so it is port 1 that counts. The press on port 0 is
    // ignored, and stays pending while the second one pauses the game.
    CPlayerActor hero(1);
    gHeroList[0] = &hero;
    gHeroCount = 1;
    gController[0].pressed[kButtonPlus] = 1;
    gGame.processKeys();
    EXPECT_FALSE(gGame.bGamePaused());
    gController[1].pressed[kButtonPlus] = 1;
    gGame.processKeys();
    EXPECT_TRUE(gGame.bGamePaused());
}

TEST_F(GameControlsTest, UnderAMenuPlusDoesNotPause)
{
    CPlayerActor hero(0);
    gHeroList[0] = &hero;
    gHeroCount = 1;
    // The screen is prepared before the menu system is activated, so a menu is already up when the
    // key step runs.
    gMenuController->prepPauseMenu();
    gMenuController->activateMenuSystem();
    gController[0].pressed[kButtonPlus] = 1;
    gGame.processKeys();
    EXPECT_FALSE(gGame.bGamePaused());
    // The press is left for the menu to read.
    EXPECT_EQ(gController[0].pressed[kButtonPlus], 1);
}

TEST_F(GameControlsTest, TheHomeMenuClosingSchedulesTheSpeakers)
{
    // Both values start out different from what is expected, so the checks show that the call
    // wrote them.
    gbNeedToEnableControlSpeaker = false;
    gfSpeakerTimer = 12.0f;
    gGame.postHBMFunction();
    EXPECT_TRUE(gbNeedToEnableControlSpeaker);
    EXPECT_EQ(gfSpeakerTimer, 0.0f);
}

// A song under the HOME menu picks up from the start of the bar being
// danced; a metronome that is not running is left alone.
TEST_F(GameControlsTest, TheHomeMenuClosingRewindsARunningSongToItsBar)
{
    for (const bool running : {true, false}) {
        // The metronome is never handed to the game: constructing it is enough for postHBMFunction
        // to find it. It is destroyed at the end of each pass, which is why the last call below
        // runs with no song.
        CMetronome metronome;
        metronome.m_bRunning = running;
        metronome.m_nMeasure = 3;
        metronome.m_nBeat = 2;
        gGame.postHBMFunction();
        EXPECT_EQ(metronome.m_bBarReset, running) << running;
        EXPECT_EQ(metronome.m_nMeasure, running ? 0 : 3) << running;
        EXPECT_EQ(metronome.m_nBeat, running ? 0 : 2) << running;
    }
    gGame.postHBMFunction();  // no song at all
    EXPECT_TRUE(gbNeedToEnableControlSpeaker);
}

TEST_F(GameControlsTest, TheFirstSecondsOfASongHoldPauseAndHomeOff)
{
    // These two checks confirm that the default mapping and the ports are in place before the
    // pause is tried.
    EXPECT_EQ(gGame.getButtonMappingForLogicalControl("okbuttonname", 0), 28);
    EXPECT_EQ(gGame.getPlayerPhysicalControllerPort(3), 3);
    resetInputState();
    CPlayerActor hero(0);
    gHeroList[0] = &hero;
    gHeroCount = 1;

    gGame.setKeysEnabled(false);  // a level load clears it
    for (int frame = 0; frame < 3; ++frame) {
        // Pressed anew each frame, yet none of the three steps may pause. The last press stays
        // pending and is the one that pauses once the keys are enabled.
        gController[0].pressed[kButtonPlus] = 1;
        gGame.processKeys();
        EXPECT_FALSE(gGame.bGamePaused());
        EXPECT_FALSE(wiiGetHomeMenuEnabled());
    }
    gGame.setKeysEnabled(true);  // the song has run 2 s
    gGame.processKeys();
    EXPECT_TRUE(wiiGetHomeMenuEnabled());
    EXPECT_TRUE(gGame.bGamePaused());
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_TRUE(gGame.canReset());
}

// Start-up loaded them.
TEST_F(GameControlsTest, TheDemoDiscCarriesTheFourFonts)
{
    ASSERT_NE(gVagRound_16, nullptr);
    // Title, medium and HUD text share a single font object, so a scale changed for one of them
    // and not put back would show in the others.
    EXPECT_EQ(gTitleFont, gVagRound_16);
    EXPECT_EQ(gMediumFont, gVagRound_16);
    EXPECT_EQ(gHudFont, gVagRound_16);
    for (CBitFont* font : {gSmallFont, gDebugFont, gMatrixFont}) {
        ASSERT_NE(font, nullptr);
        EXPECT_NE(font, gVagRound_16);
    }
    gGame.resetMessages();
    gGame.displayMessage("Hi", 1.0f, 0, -1, -1, eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
    // No font was passed, so the slot falls back to the medium font.
    EXPECT_EQ(gGame.getMessageSlot(0).font, gMediumFont);
    gGame.displayMessage("[boxed] text", 0.5f, 3, 100, 100, eTextAlignX_Left, true, 0xFF00FF00u, nullptr, 2.0f);
    // What level preparation does before frames draw.
    CMini3D::cache2DTextures();
    gGame.cacheFonts();
    // Taken before drawing, because the second message has a scale of 2 and the font must come out
    // of renderMessages as it went in.
    const float scale = gMediumFont->scale;
    gGame.renderMessages();  // draws both and leaves the font's scale alone
    EXPECT_EQ(gMediumFont->scale, scale);
    gGame.screenFade.current[3] = 128;
    gGame.renderScreenFade();
    gGame.resetScreenFade();
    renderPerformanceMeterFlag = true;
    gGame.renderPerformanceMeters();
    renderPerformanceMeterFlag = false;
    // The medium font's scale serves as the reference, as both fonts carry the same one here.
    EXPECT_EQ(gDebugFont->scale, scale);  // the label's scale is put back
    gGame.killFonts();
    EXPECT_EQ(gTitleFont, nullptr);
    EXPECT_EQ(gEdFont, nullptr);
    // The demo disc's font movie offers its fonts; the names are mapped.
    gGame.initFonts();
    FlashFonts* flash = FlashFonts::getInstance();
    ASSERT_NE(nullptr, flash->getFontMovie());
    ASSERT_NE(nullptr, flash->getFontLib());
    EXPECT_EQ(flash->getFontMovie(), flash->getFontLib()->GetMovie(0));
    ASSERT_NE(nullptr, flash->getFontMap());
    EXPECT_EQ(3, flash->getFontMap()->GetCount());
    // The editor font is a second pointer to the debug font, not a font of its own.
    EXPECT_EQ(gEdFont, gDebugFont);
    gGame.resetMessages();
}

// A script may hand a slot any number: not-a-number, infinite, huge or
// negative sizes, wrap widths and places draw (or are skipped) without an
// undefined conversion, and every font keeps its own scale.
TEST_F(GameControlsTest, MessagesWithHostileNumbersDrawSafely)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both kinds of bad value are needed: infinities and not-a-number, and finite numbers no int
    // can hold, such as 1e30. float(INT_MAX) belongs to the second kind, because it rounds up to
    // 2147483648, one more than INT_MAX.
    const struct {
        float scale, maxWidth, x, y;
        bool boxed;
    } cases[] = {
        {nan, -1.0f, 100.0f, 100.0f, true},   {inf, -1.0f, 100.0f, 100.0f, true},
        {1e30f, -1.0f, 100.0f, 100.0f, true}, {-inf, -1.0f, 100.0f, 100.0f, false},
        {1.0f, inf, 100.0f, 100.0f, true},    {1.0f, 1e30f, 100.0f, 100.0f, false},
        {1.0f, nan, 100.0f, 100.0f, true},    {1.0f, -1.0f, float(INT_MAX), float(INT_MAX), true},
        {1.0f, -1.0f, 1e30f, 1e30f, true},    {1.0f, 1.0f, 0.0f, 0.0f, true},
    };
    CMini3D::cache2DTextures();
    gGame.cacheFonts();
    const float scale = gMediumFont->scale;
    for (const auto& c : cases) {
        gGame.resetMessages();
        gGame.displayMessage("Hostile <color=FF00FF00>numbers", 2.0f, 1, 0, 0, eTextAlignX_Left, c.boxed,
                             0xFFFFFFFFu, nullptr, c.scale);
        // The wrap width is not an argument of displayMessage, so it is written into the slot
        // afterwards, together with the raw float position.
        SMessageSlot& slot = gGame.messageSlot(1);
        slot.maxWidth = c.maxWidth;
        slot.x = c.x;
        slot.y = c.y;
        gGame.renderMessages();
        // Exact equality also catches a font left with a not-a-number scale, since such a value
        // equals nothing. The reset at the top of the loop keeps each case to a single message.
        EXPECT_EQ(gMediumFont->scale, scale) << c.scale << " " << c.maxWidth << " " << c.x;
    }
    gGame.resetMessages();
}

}  // namespace
