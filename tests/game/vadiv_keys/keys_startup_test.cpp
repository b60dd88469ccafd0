// The game's start-up as the program runs it, on a copy of the demo disc
// whose tweak file remaps a control: the fonts load at start-up and are
// scaled at level preparation, the default mappings win over the tweak
// file, the handle table's range is set, and a song's first 2 s hold the
// in-level keys off until the song clock hands them over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vartable.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/entity_handle.h"
#include "engine/game/heroes.h"
#include "engine/platform/controller.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/homebutton.h"
#include "engine/render/bitfont.h"
#include "game/ui/flash_fonts.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/scaleform.h"
#include "game/vadiv/metronome.h"
#include "engine/entity/actor.h"
#include "sdk/flash/gfx_loader.h"
#include "tests/game/scratch_disc_startup.h"

namespace {

const char* const kTweakCategory = "Controls";
const char* const kTweakName = "OK button of player 1";
// The button the tweak file asks for (the default is 28).
const int kTweakedButton = 7;

const char* const kFontMovieBytes = "GFXMOVIE 1\nbehaviour clip\n";

// The song's hero, played by player 1.
class CPlayerOneHero : public CActor {
public:
    int getLocalPlayerIndex() const override { return 0; }
};

class KeysStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("vadiv_keys", "sets/demo.sky"))
            return;
        FILE* tweak = std::fopen((disc + "/data/tweak.txt").c_str(), "w");
        if (!tweak)
            return;
        std::fprintf(tweak, "[%s]\n%s = %d\n", kTweakCategory, kTweakName, kTweakedButton);
        std::fclose(tweak);
        // A font movie for the Flash fonts (the kit stand-in keeps its bytes).
        ::mkdir((disc + "/flash").c_str(), 0755);
        FILE* movie = std::fopen((disc + "/flash/fonts_en.gfx").c_str(), "w");
        if (!movie)
            return;
        std::fputs(kFontMovieBytes, movie);
        std::fclose(movie);
        // A persistent tweakable over player 1's OK mapping, as a developer
        // menu might offer: the tweak file reaches the mapping through it.
        gGame.defaultControls();
        gGVars->insertPersistentInt(kTweakCategory, kTweakName, &gGame.getControlInstance(0)->mappings[eControlOk].index,
                                    0, 31, 1);
        startGame();
    }
    static void TearDownTestSuite()
    {
        gGVars->remove(kTweakCategory, kTweakName);
        ScratchDiscStartup::TearDownTestSuite();
    }
    // The demo level's script is not on the disc: its preparation stops
    // there, after the fonts and the set.
    void prepareDemoLevel()
    {
        prepare("demo.lvl");
        for (int i = 0; i < errors.count; ++i)
            EXPECT_EQ(0, std::strncmp(errors[i], "Can't load level script.", 24)) << errors[i];
    }
};

TEST_F(KeysStartup, ATweakRemappingAControlChangesNothing)
{
    CGlobalVariable* tweak = gGVars->findMember(kTweakCategory, kTweakName);
    ASSERT_NE(nullptr, tweak);
    // The tweak file was read and set it ...
    EXPECT_EQ(float(kTweakedButton), tweak->defaultValue);
    // ... and the defaults ran again after it.
    EXPECT_EQ(28, gGame.getButtonMappingForLogicalControl("OkButtonName", 0));
    EXPECT_EQ(28, gGame.getControlInstance(0)->mappings[eControlOk].index);
}

TEST_F(KeysStartup, FontsLoadAtStartupAndScaleToTheScreenAtLevelPreparation)
{
    ASSERT_NE(nullptr, gVagRound_16);
    EXPECT_EQ(gVagRound_16, gTitleFont);
    EXPECT_EQ(gVagRound_16, gMediumFont);
    EXPECT_EQ(gVagRound_16, gHudFont);
    ASSERT_NE(nullptr, gSmallFont);
    ASSERT_NE(nullptr, gDebugFont);
    ASSERT_NE(nullptr, gMatrixFont);
    gFontScale = -1.0f;
    prepareDemoLevel();
    const float byHeight = float(PIXY) / 360.0f, byWidth = float(PIXX) / 640.0f;
    EXPECT_FLOAT_EQ(byHeight < byWidth ? byHeight : byWidth, gFontScale);
    for (CBitFont* font : {gVagRound_16, gSmallFont, gDebugFont, gMatrixFont})
        EXPECT_FLOAT_EQ(gFontScale, font->scale);
}

// The font movie is read through the kit's loader, its fonts offered to
// the kit, and the movies' three font names mapped.
TEST_F(KeysStartup, TheFlashFontsLoadWithTheBitmapFonts)
{
    FlashFonts* fonts = FlashFonts::getInstance();
    ASSERT_NE(nullptr, fonts->getFontMovie());
    EXPECT_STREQ("flash\\fonts_en.gfx", fonts->getFontMovie()->GetFileURL());
    const HostBytes& bytes = fonts->getFontMovie()->GetFileBytes();
    EXPECT_EQ(std::string(kFontMovieBytes), std::string(bytes.begin(), bytes.end()));
    GFxLoader* loader = CScaleformGFx::getLoader();
    ASSERT_NE(nullptr, loader);
    ASSERT_EQ(fonts->getFontLib(), loader->GetFontLib());
    ASSERT_EQ(1, fonts->getFontLib()->GetMovieCount());
    EXPECT_EQ(fonts->getFontMovie(), fonts->getFontLib()->GetMovie(0));
    ASSERT_EQ(fonts->getFontMap(), loader->GetFontMap());
    EXPECT_EQ(3, fonts->getFontMap()->GetCount());
    const struct {
        const char* name;
        const char* font;
        unsigned flags;
    } cases[] = {{"$GameFont1", "Arial", 2}, {"$GameFont2", "VAG Round", 0x10}, {"$GameFont3", "Comic Sans MS", 2}};
    for (const auto& c : cases) {
        GFxFontMap::MapEntry entry;
        ASSERT_TRUE(fonts->getFontMap()->GetFontMapping(c.name, &entry)) << c.name;
        EXPECT_EQ(HostString(c.font), entry.fontName);
        EXPECT_EQ(c.flags, entry.flags);
        EXPECT_EQ(1.0f, entry.scale);
    }
    // Loaded once: a second call keeps the same movie.
    GFxMovieDef* movie = fonts->getFontMovie();
    fonts->vLoadFonts();
    EXPECT_EQ(movie, fonts->getFontMovie());
}

TEST_F(KeysStartup, AMovieThatIsNotOnTheDiscIsReportedByItsGfxName)
{
    FastString error;
    CStrList warnings;
    EXPECT_EQ(nullptr, CScaleformGFx::load("flash\\Missing.swf", 2, error, warnings));
    EXPECT_STREQ("Unable to load 'flash\\Missing.gfx'.  Debug log may have more info.", (const char*)error);
}

TEST_F(KeysStartup, TheHandleTablesCurrentRangeIsItsInitialRange)
{
    ASSERT_TRUE(CEntityHandleBase::hasFactory());
    const CEntityHandleFactory* table = CEntityHandleBase::getFactory();
    EXPECT_NE(0, table->currentRange[0]);
    EXPECT_EQ(table->initialRange[0], table->currentRange[0]);
    EXPECT_EQ(table->initialRange[1], table->currentRange[1]);
}

// A level load takes the keys away and forbids the HOME menu, even when the
// level then fails to load.
TEST_F(KeysStartup, ALevelLoadTakesTheKeysAway)
{
    gGame.setKeysEnabled(true);
    wiiEnableHomeMenu();
    std::snprintf(gLevelToLoad, kLevelToLoadLength, "%s", "no_such_level.lvl");
    gGame.loadStateAndRun();
    EXPECT_FALSE(gGame.getKeysEnabled());
    EXPECT_FALSE(wiiGetHomeMenuEnabled());
    EXPECT_EQ(0, gLevelToLoad[0]);
}

// Plus is held down every frame of a song: no pause, and no HOME menu,
// until the song clock has passed 2.0 s; the frame after that pauses and
// allows the HOME menu.
TEST_F(KeysStartup, InTheFirstTwoSecondsOfASongPlusDoesNotPauseAndHomeStaysForbidden)
{
    prepareDemoLevel();
    CPlayerOneHero hero;
    gHeroList[0] = &hero;
    gHeroCount = 1;
    CMetronome* metronome = new CMetronome;
    ASSERT_EQ(metronome, wg_poMetronome);
    asActorBase(metronome)->createStatus = kCreateStatusEnabled;
    gGame.addActorToList(metronome);
    metronome->setMusicTrack("Play_Demo");
    metronome->vActivate();
    // As a level load leaves them: the keys taken, the HOME menu allowed
    // just before the loop (the first frame forbids it again).
    gGame.setKeysEnabled(false);
    wiiEnableHomeMenu();
    gGame.setFrameLimit(-1);

    gGame.gameLoopBegin();
    std::vector<float> songTimeAtStart;
    std::vector<bool> homeAllowed;
    bool paused = false;
    for (int frame = 0; frame < 600 && !paused; ++frame) {
        gController[0].pressed[eButton_Plus] = 1;
        songTimeAtStart.push_back(metronome->m_fTime);
        CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
        gGame.gameLoopProcess(&result);
        homeAllowed.push_back(wiiGetHomeMenuEnabled());
        paused = gGame.isLoopPaused();
    }
    gGame.gameLoopEnd();
    gHeroList[0] = nullptr;
    gHeroCount = 0;
    gGame.removeActorFromList(metronome);
    deleteActor(metronome);
    EXPECT_EQ(nullptr, wg_poMetronome);

    ASSERT_TRUE(paused);
    ASSERT_GE(songTimeAtStart.size(), 2u);
    const size_t last = songTimeAtStart.size() - 1;
    EXPECT_GT(songTimeAtStart[last], 2.0f);
    EXPECT_LE(songTimeAtStart[last - 1], 2.0f);
    for (size_t i = 0; i < last; ++i)
        ASSERT_FALSE(homeAllowed[i]) << "frame " << i;
    EXPECT_TRUE(homeAllowed[last]);
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(0, gController[0].pressed[eButton_Plus]);  // the press is eaten
    gMenuController->exitMenuSystem();
    gController[0].pressed[eButton_Plus] = 0;
}

// Without a music event named the song clock never starts.
TEST_F(KeysStartup, ASongClockWithoutMusicNeverHandsOverTheKeys)
{
    CMetronome metronome;
    metronome.vActivate();
    EXPECT_FALSE(metronome.m_bRunning);
    gGame.setKeysEnabled(false);
    metronome.process(5.0f);
    EXPECT_FALSE(gGame.getKeysEnabled());
    metronome.setMusicTrack("Play_Demo");
    metronome.vActivate();
    metronome.process(2.0f);
    EXPECT_FALSE(gGame.getKeysEnabled());  // 2.0 s is not past 2.0 s
    metronome.process(0.01f);
    EXPECT_TRUE(gGame.getKeysEnabled());
    // Only once a song: keys taken again stay taken.
    gGame.setKeysEnabled(false);
    metronome.process(1.0f);
    EXPECT_FALSE(gGame.getKeysEnabled());
    gGame.setKeysEnabled(true);
}

}  // namespace
