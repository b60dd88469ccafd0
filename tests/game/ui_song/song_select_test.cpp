// The song select in the game's container over the stand-in list movie
// and the game's sound layer on a scratch disc: the rows it lists, the song
// after a finished one, the level name and its language suffix, the preview
// music's waits and banks, Cancel, OK, the extra entries, refused locked
// songs and rows the movie cannot give.
#include "tests/game/ui_song/menu_sound_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "engine/core/newmsg.h"
#include "game/ui/scaleform.h"
#include "game/ui/screens/song_select_screen.h"
#include "sdk/ax/control.h"
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"

namespace {

// The scratch disc's banks: the songs' preview banks (songs 1 and 2 share
// "Pair.bnk") and the other entries' bank, beside the posted events' bank of
// the sound fixture.

// The game's side of the song select: a song table made from the row
// index (songs 1 and 2 share one preview bank), the session's song and mode.
class CSongServices : public CListServices {
public:
    int getCurrentSong() const override { return currentSong; }
    void setCurrentSong(int song) override
    {
        currentSong = song;
        calls.push_back("song " + std::to_string(song));
    }
    void setSongGameModeAndDifficulty(int song) override
    {
        CListServices::setSongGameModeAndDifficulty(song);
        currentSong = song;
        const int tier = song >= 0 && song < 24 ? song / 8 : 3;
        if (tier < 3) {
            gameMode = 0;
            difficulty = tier;
        } else {
            gameMode = 1;
        }
    }
    bool takeSongCompleted() override
    {
        const bool was = songCompleted;
        songCompleted = false;
        return was;
    }
    int buildSongList(SSongData* rows) const override
    {
        for (int s = 0; s < 30; ++s) {
            SSongData& row = rows[s];
            row.m_eSong = s;
            row.m_nTier = s < 24 ? s / 8 : 3;
            std::snprintf(row.m_szTitleKey, sizeof row.m_szTitleKey, "$Song_%d", s);
            std::snprintf(row.m_szBrandTitleKey, sizeof row.m_szBrandTitleKey, "$Brand_%d", s % 4);
            std::snprintf(row.m_szAlbumArt, sizeof row.m_szAlbumArt, "AlbumArt_%d.swf", s);
            std::snprintf(row.m_szAlbumArtLocked, sizeof row.m_szAlbumArtLocked, "AlbumArt_%d_lckd.swf", s);
            if (s == 1 || s == 2)
                std::snprintf(row.m_szSongSelectBank, sizeof row.m_szSongSelectBank, "Pair.bnk");
            else
                std::snprintf(row.m_szSongSelectBank, sizeof row.m_szSongSelectBank, "Song%d.bnk", s);
            std::snprintf(row.m_szSongSelectEvent, sizeof row.m_szSongSelectEvent, "Play_Song%d", s);
            const auto level = levels.find(s);
            std::snprintf(row.m_szLevel, sizeof row.m_szLevel, "%s",
                          level != levels.end() ? level->second.c_str() : ("Song" + std::to_string(s) + ".lvl").c_str());
            row.m_nRating = 1 + s % 3;
            row.m_bLocked = !unlocked[s];
            row.m_bInCurrentMode =
                row.m_nTier == 3 ? gameMode == 1 : (gameMode == 0 && difficulty == row.m_nTier);
            row.m_bIsSong = true;
            row.m_eBrand = s % 4;
            row.m_nBestStars = s % 6;
            row.m_nHighScore = 100 * s;
        }
        ++builds;
        return 30;
    }
    void setLoadingScreen(int brand) override { calls.push_back("loading " + std::to_string(brand)); }

    int currentSong = 0;
    bool songCompleted = false;
    std::map<int, std::string> levels;
    mutable int builds = 0;
};

class SongSelectTest : public MenuSoundTest {
protected:
    void SetUp() override
    {
        MenuSoundTest::SetUp();
        setUIGameServices(&songs);
        for (int s = 0; s < 30; ++s)
            songs.unlocked[s] = true;
        savedLanguage = getCurrentLanguage();
        setCurrentLanguage(eLanguage_English);
        gLevelToLoad[0] = '\0';
        addMovie("SongSelectScreen.gfx", songMovie());
        addMovie("WiiPlayerSelectScreen.gfx", CMovieText("clip"));
    }
    void TearDown() override
    {
        setCurrentLanguage(savedLanguage);
        gLevelToLoad[0] = '\0';
        MenuSoundTest::TearDown();
    }
    void addBanks() override
    {
        uint32_t id = 0x5500;
        for (int s = 0; s < 30; ++s)
            if (s != 1 && s != 2)
                writeBank("Song" + std::to_string(s) + ".bnk", CBankBuilder(++id).build());
        writeBank("Pair.bnk", CBankBuilder(++id).build());
        writeBank("SongSelectMenu.bnk", CBankBuilder(++id).build());
        MenuSoundTest::addBanks();
    }
    virtual CMovieText songMovie() const { return CMovieText("list").param("lists", "r_list"); }

    SongSelectScreen* openSongSelect()
    {
        startAll();
        FlashScreenBase* top = open(kScreen_SongSelect);
        if (!top || top->eGetScreenType() != kScreen_SongSelect ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the song select is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<SongSelectScreen*>(top);
    }
    // Frames until the focused entry's preview has started (at most 40).
    void settlePreview(const SongSelectScreen& screen)
    {
        for (int i = 0; i < 40 && screen.getPreviewDelay() != SongSelectScreen::kNoPreviewPending; ++i)
            frame();
    }
    // Leaves the menus and opens the song select again with fresh logs.
    SongSelectScreen* reopenSongSelect(bool settled = false)
    {
        gMenuController->exitMenuSystem();
        GFlashControlClearLog();
        return settled ? openSettled() : openSongSelect();
    }
    // Opens the song select with its first preview playing and empty logs.
    SongSelectScreen* openSettled()
    {
        SongSelectScreen* screen = openSongSelect();
        if (screen)
            settlePreview(*screen);
        drain();
        songs.calls.clear();
        songs.lines.clear();
        return screen;
    }
    // The ids handed to the movie with vAddSong, in order.
    static std::vector<int> addedSongs()
    {
        std::vector<int> ids;
        const std::string tail = ".vAddSong";
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            if (e.kind == eFlashLog_Invoke && name.size() > tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                ids.push_back(std::atoi(e.args.c_str()));
        }
        return ids;
    }
    static int focus(const SongSelectScreen& screen) { return screen.getList().m_anSelection[CListScreenCore::kRightList]; }
    GFxValue listValue(const SongSelectScreen& screen) const
    {
        return screen.getList().m_aoList[CListScreenCore::kRightList];
    }
    // Moves the focus down by count entries, one press a frame.
    void down(int count)
    {
        for (int i = 0; i < count; ++i) {
            press(eMenuControl_ActionDown);
            frame();
        }
    }

    CSongServices songs;
    ELanguage savedLanguage = eLanguage_English;
};

using Names = std::vector<std::string>;

std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SongSelectTest, ListsTheTiersSongsThenTheOtherChoicesWithTheSessionsSongFocused)
{
    struct SCase {
        int mode;
        int difficulty;
        int currentSong;
        std::vector<int> listed;
        int focused;
        const char* header;
    };
    const SCase cases[] = {
        {0, 0, 3, range(0, 7) + std::vector<int>{31, 32, 33, 34}, 3, "$Play_MainMenu_Lupa_37"},
        {0, 1, 0, range(8, 15) + std::vector<int>{30, 32, 33, 34}, 0, "$Play_MainMenu_Lupa_38"},
        {0, 2, 19, range(16, 23) + std::vector<int>{30, 31, 33, 34}, 3, "$Play_MainMenu_Lupa_39"},
        {1, 1, 27, range(24, 29) + std::vector<int>{30, 31, 32, 34}, 3, "$Play_MainMenu_Lupa_40"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.header);
        songs.gameMode = c.mode;
        songs.difficulty = c.difficulty;
        songs.currentSong = c.currentSong;
        SongSelectScreen* screen = reopenSongSelect();
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(c.listed, addedSongs());
        EXPECT_EQ(GFxValue(double(c.focused)), rootMember("m_nDefaultSelection"));
        EXPECT_EQ(c.focused, focus(*screen));
        EXPECT_STREQ((std::string("\"") + c.header + "\"").c_str(),
                     GFlashControlLastArgs(eFlashLog_Text, "_root.screen1.header.dtText"));
    }
    EXPECT_EQ("\"Choose A Song\", \"Normal - 1 Round - Single Player\"", lastInvokeArgs(nullptr, "vSetHeaderText"));
    EXPECT_EQ(GFxValue("Difficulty: "), rootMember("m_szDifficultyLabel"));
    EXPECT_EQ("true", lastInvokeArgs("r_list", "vEnableRollAndLockMode"));
    // The back entry: its art, no rating, unlocked, not a song.
    EXPECT_EQ("34, \"$Play_OptionsPause_Lupa_39\", \"\", \"AlbumArt_Back.swf\", -1, false, false, 0, 0",
              lastInvokeArgs(nullptr, "vAddSong"));
}

TEST_F(SongSelectTest, ALockedSongShowsItsLockedArtAndTheCurrentSongOutsideTheListFocusesTheTop)
{
    songs.unlocked[6] = false;
    songs.currentSong = 12;  // not a beginner song
    ASSERT_NE(nullptr, openSongSelect());
    EXPECT_EQ(GFxValue(0.0), rootMember("m_nDefaultSelection"));
    bool sawLocked = false;
    for (const SFlashLogEntry& e : GFlashControlGetLog())
        if (std::string(e.args.c_str()).rfind("6, ", 0) == 0) {
            EXPECT_EQ("6, \"$Song_6\", \"$Brand_2\", \"AlbumArt_6_lckd.swf\", 1, true, true, 0, 600",
                      std::string(e.args.c_str()));
            sawLocked = true;
        }
    EXPECT_TRUE(sawLocked);
}

TEST_F(SongSelectTest, AfterAFinishedSongTheNextUnlockedSongComesWithItsModeAndDifficulty)
{
    struct SCase {
        int finished;
        std::vector<int> unlocked;
        int expected;
        std::vector<int> listed;
    };
    const SCase cases[] = {
        // Song 7 at beginner, song 8 unlocked: intermediate on song 8.
        {7, {8}, 8, range(8, 15) + std::vector<int>{30, 32, 33, 34}},
        // Past 29 the search goes on at 0.
        {29, {0}, 0, range(0, 7) + std::vector<int>{31, 32, 33, 34}},
        {28, {1, 2}, 1, range(0, 7) + std::vector<int>{31, 32, 33, 34}},
        // Locked songs are passed over, into the exercise songs.
        {22, {25}, 25, range(24, 29) + std::vector<int>{30, 31, 32, 34}},
        // Nothing else unlocked: the finished song itself, found last.
        {5, {5}, 5, range(0, 7) + std::vector<int>{31, 32, 33, 34}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.finished);
        for (bool& u : songs.unlocked)
            u = false;
        for (int s : c.unlocked)
            songs.unlocked[s] = true;
        songs.gameMode = 0;
        songs.difficulty = c.finished < 24 ? c.finished / 8 : 0;
        songs.currentSong = c.finished;
        songs.songCompleted = true;
        songs.sessionSongs.clear();
        SongSelectScreen* screen = reopenSongSelect();
        ASSERT_NE(nullptr, screen);
        EXPECT_FALSE(songs.songCompleted);
        EXPECT_EQ(std::vector<int>{c.expected}, songs.sessionSongs);
        EXPECT_EQ(c.listed, addedSongs());
        const std::vector<int> listed = addedSongs();
        const int position = int(std::find(listed.begin(), listed.end(), c.expected) - listed.begin());
        EXPECT_EQ(GFxValue(double(position)), rootMember("m_nDefaultSelection"));
    }
    // Without a finished song the session keeps its song.
    songs.sessionSongs.clear();
    ASSERT_NE(nullptr, reopenSongSelect());
    EXPECT_TRUE(songs.sessionSongs.empty());
}

TEST_F(SongSelectTest, ThreeSongsGetALanguageSuffixBeforeTheExtension)
{
    SongSelectScreen* screen = openSongSelect();
    ASSERT_NE(nullptr, screen);
    struct SCase {
        ELanguage language;
        int row;
        const char* expected;
    };
    const SCase cases[] = {
        {eLanguage_Spanish, 5, "Song5_Spa.lvl"}, {eLanguage_Spanish, 2, "Song2.lvl"},
        {eLanguage_Spanish, 9, "Song9_Spa.lvl"}, {eLanguage_French, 2, "Song2_Fre.lvl"},
        {eLanguage_French, 5, "Song5_Fre.lvl"},  {eLanguage_Dutch, 9, "Song9_Dut.lvl"},
        {eLanguage_Dutch, 2, "Song2_Dut.lvl"},   {eLanguage_German, 5, "Song5.lvl"},
        {eLanguage_French, 3, "Song3.lvl"},      {eLanguage_English, 9, "Song9.lvl"},
        {eLanguage_Italian, 2, "Song2.lvl"},
    };
    for (const SCase& c : cases) {
        setCurrentLanguage(c.language);
        gLevelToLoad[0] = '\0';
        screen->SetLevelToLoad(c.row);
        EXPECT_STREQ(c.expected, gLevelToLoad) << c.language << " row " << c.row;
    }
}

TEST_F(SongSelectTest, TheSuffixSplitsTheNameAtItsFirstDotAndCutsBothParts)
{
    const std::string longName(40, 'n');
    songs.levels[5] = "Theme";
    songs.levels[9] = "a.b.lvl";
    songs.levels[2] = longName + ".lvl";
    songs.levels[4] = longName + ".lvl";
    songs.gameMode = 0;
    SongSelectScreen* screen = openSongSelect();
    ASSERT_NE(nullptr, screen);
    setCurrentLanguage(eLanguage_French);
    screen->SetLevelToLoad(5);
    EXPECT_STREQ("Theme_Fre", gLevelToLoad);
    screen->SetLevelToLoad(9);
    EXPECT_STREQ("a_Fre.b.lvl", gLevelToLoad);  // the rest is cut to 7 characters: ".b.lvl" fits
    screen->SetLevelToLoad(2);
    EXPECT_EQ(std::string(31, 'n') + "_Fre.lvl", gLevelToLoad);
    // Without a suffix the name stands whole.
    screen->SetLevelToLoad(4);
    EXPECT_EQ(longName + ".lvl", gLevelToLoad);
    songs.levels[9] = "x.abcdefghij";
    screen = reopenSongSelect();
    ASSERT_NE(nullptr, screen);
    screen->SetLevelToLoad(9);
    EXPECT_STREQ("x_Fre.abcdef", gLevelToLoad);
    // Rows outside the table write nothing.
    for (int row : {-1, 35, 1000}) {
        std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "kept.lvl");
        screen->SetLevelToLoad(row);
        EXPECT_STREQ("kept.lvl", gLevelToLoad);
    }
}

TEST_F(SongSelectTest, AnUnlockedFocusSilencesThenPlaysItsBankUnloadingTheOldOneOnlyWhenTheyDiffer)
{
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(0, screen->getPreviewRow());
    EXPECT_STREQ("Play_Song0", screen->getCurrentMusic());
    EXPECT_EQ(Names{"Song0.bnk"}, banks());
    EXPECT_EQ("Play_Song0", music());

    press(eMenuControl_ActionDown, 0.0f);  // the movie reports the focus a frame later
    frame(0.0f);
    ASSERT_EQ(1, focus(*screen));
    EXPECT_EQ(1, posts());  // the silence
    EXPECT_FLOAT_EQ(SongSelectScreen::kPreviewDelay, screen->getPreviewDelay());
    frame(0.1f);
    frame(0.1f);  // 0.06 s left: still silent
    EXPECT_EQ(Names{"Song0.bnk"}, banks());
    EXPECT_EQ("Play_Song0", music());
    EXPECT_EQ(0, screen->getPreviewRow());
    frame(0.1f);
    EXPECT_EQ(Names{"Pair.bnk"}, banks());
    EXPECT_EQ("Play_Song1", music());
    EXPECT_EQ(1, screen->getPreviewRow());
    EXPECT_STREQ("Play_Song1", screen->getCurrentMusic());

    // Song 2 shares song 1's bank: it stays loaded, nothing is read again.
    drain();
    const s32 reads = DVDControlGetReadsStarted();
    press(eMenuControl_ActionDown, 0.0f);
    frame(0.0f);
    EXPECT_EQ(1, posts());
    frame(0.3f);
    EXPECT_EQ(Names{"Pair.bnk"}, banks());
    EXPECT_EQ("Play_Song2", music());
    EXPECT_EQ(reads, DVDControlGetReadsStarted());
    // Song 3 has its own bank again: the pair's goes.
    press(eMenuControl_ActionDown, 0.0f);
    frame(0.0f);
    frame(0.3f);
    EXPECT_EQ(Names{"Song3.bnk"}, banks());
}

TEST_F(SongSelectTest, TheListComesUpOnTheSessionsSongWhosePreviewIsTheFirstToPlay)
{
    // Back from a song the list comes up on the session's song, not on its
    // top entry: no other preview starts first, to be cut by a silence
    // when the movie reports the focus.
    songs.currentSong = 5;
    startAll();
    container->setScreenToLoad(kScreen_SongSelect);
    gMenuController->activateMenuSystem();
    std::vector<int> previews;  // each preview row in turn
    for (int i = 0; i < 60; ++i) {
        frame();
        FlashScreenBase* top = container->getTopScreen();
        if (!top || top->eGetScreenType() != kScreen_SongSelect)
            continue;
        const int row = static_cast<SongSelectScreen*>(top)->getPreviewRow();
        if (row >= 0 && (previews.empty() || previews.back() != row))
            previews.push_back(row);
    }
    EXPECT_EQ(std::vector<int>{5}, previews);
    EXPECT_EQ("Play_Song5", music());
    EXPECT_EQ(Names{"Song5.bnk"}, banks());
}

TEST_F(SongSelectTest, LockedSongsPlayTheMenuMusicAndFollowItWithoutASilence)
{
    songs.unlocked[1] = false;
    songs.unlocked[2] = false;
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    down(1);  // song 0's preview plays: the locked song 1 waits in silence
    EXPECT_EQ(1, posts());
    EXPECT_EQ("Play_Song0", music());
    frame(0.3f);
    // The menu music; the locked song's bank is not loaded.
    EXPECT_EQ("Play_MainMenu", music());
    EXPECT_EQ(Names{}, banks());
    // Song 2, locked too (and of the same bank): the menu music plays on, no
    // silence, no wait: in the frame the focus arrives the menu music is
    // posted and made the music.
    drain();
    press(eMenuControl_ActionDown, 0.0f);
    frame(0.0f);
    ASSERT_EQ(2, focus(*screen));
    EXPECT_EQ(2, posts());
    EXPECT_EQ("Play_MainMenu", music());
    EXPECT_EQ(2, screen->getPreviewRow());
    // On to an unlocked song: silence first again, and only that.
    drain();
    press(eMenuControl_ActionDown, 0.0f);
    frame(0.0f);
    EXPECT_EQ(1, posts());
    EXPECT_FLOAT_EQ(SongSelectScreen::kPreviewDelay, screen->getPreviewDelay());
}

TEST_F(SongSelectTest, FocusingTheSongWhoseMusicPlaysNeedsNoSilence)
{
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    down(1);
    frame(0.3f);  // song 1 plays
    drain();
    // The movie reports song 1's position again from another entry's focus:
    // nothing changes while it is the preview row.
    movieCalls("list_focus_gained", {listValue(*screen), GFxValue(1.0)});
    EXPECT_EQ(0, posts());
    EXPECT_EQ(SongSelectScreen::kNoPreviewPending, screen->getPreviewDelay());
}

class ScrollingSongSelectTest : public SongSelectTest {
protected:
    CMovieText songMovie() const override
    {
        return CMovieText("list").param("lists", "r_list").delay("list_scroll", 4);
    }
};

TEST_F(ScrollingSongSelectTest, ThePreviewWaitsWhileTheListScrolls)
{
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    press(eMenuControl_ActionDown, 0.0f);
    frame(0.5f);  // focus reported, the wait is over, the list still scrolls
    frame(0.5f);
    EXPECT_EQ(1, posts());
    EXPECT_EQ("Play_Song0", music());
    EXPECT_LT(screen->getPreviewDelay(), 0.0f);
    EXPECT_NE(SongSelectScreen::kNoPreviewPending, screen->getPreviewDelay());
    for (int i = 0; i < 4; ++i)
        frame(0.0f);
    EXPECT_EQ("Play_Song1", music());
    EXPECT_EQ(Names{"Pair.bnk"}, banks());
    EXPECT_EQ(1, screen->getPreviewRow());
}

// The container's focus sound ("Play_Change", event 26) alone is counted.
class FocusSoundTest : public SongSelectTest {
protected:
    std::vector<const char*> postedEvents() const override { return {"Play_Change"}; }
};

class ScrollingFocusSoundTest : public FocusSoundTest {
protected:
    CMovieText songMovie() const override
    {
        return CMovieText("list").param("lists", "r_list").delay("list_scroll", 4);
    }
};

TEST_F(FocusSoundTest, AStillListSoundsTheFocusOnceFromTheGainingEntry)
{
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    const GFxValue list = listValue(*screen);
    press(eMenuControl_ActionDown, 0.0f);
    frame(0.0f);
    EXPECT_EQ(1, posts());
    drain();
    movieCalls("list_focus_lost", {list, GFxValue(1.0)});
    EXPECT_EQ(0, posts());
    movieCalls("list_focus_gained", {list, GFxValue(2.0)});
    EXPECT_EQ(1, posts());
    // Not while the screen is leaving.
    drain();
    press(eMenuControl_Cancel);
    movieCalls("list_focus_gained", {list, GFxValue(3.0)});
    EXPECT_EQ(0, posts());
}

TEST_F(ScrollingFocusSoundTest, AScrollingListSoundsTheFocusOnceFromTheLosingEntry)
{
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    press(eMenuControl_ActionDown, 0.0f);
    frame(0.0f);
    EXPECT_EQ(1, posts());
    drain();
    for (int i = 0; i < 4; ++i)
        frame(0.0f);
    // Still again: the gaining entry sounds it.
    movieCalls("list_focus_gained", {listValue(*screen), GFxValue(3.0)});
    EXPECT_EQ(1, posts());
}

TEST_F(SongSelectTest, CancelStopsThePreviewButNotOnTheBackEntrysMenuMusic)
{
    struct SCase {
        int position;
        int stops;
    };
    // Beginner: songs 0-7, then 31, 32, 33 and back at position 11.
    for (const SCase c : {SCase{0, 1}, SCase{11, 0}, SCase{9, 1}}) {
        SCOPED_TRACE(c.position);
        SongSelectScreen* screen = reopenSongSelect(true);
        ASSERT_NE(nullptr, screen);
        if (c.position > 0) {
            movieCalls("list_focus_gained", {listValue(*screen), GFxValue(double(c.position))});
            frame(0.3f);
            ASSERT_EQ(c.position == 11 ? 34 : 32, screen->getPreviewRow());
            EXPECT_EQ(Names{"SongSelectMenu.bnk"}, banks());
            EXPECT_EQ("Play_MainMenu", music());
        }
        drain();
        press(eMenuControl_Cancel);
        EXPECT_EQ(c.stops, posts());
        EXPECT_EQ(FlashScreenBase::eScreenState_OutroBack, screen->getScreenState());
    }
}

TEST_F(SongSelectTest, CancelReturnsToTheParentWithTheFirstSongAndUnloadsThePreview)
{
    songs.currentSong = 4;
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    ASSERT_EQ(4, screen->getPreviewRow());
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect, kScreen_SongSelect}),
              chain());
    press(eMenuControl_Cancel);
    for (int i = 0; i < 20 && container->getTopScreen() == screen; ++i)
        frame();
    EXPECT_EQ(0, songs.currentSong);
    EXPECT_EQ(Names{}, banks());
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect}), chain());
}

TEST_F(SongSelectTest, AnUnreadableRowChangesNoPreviewSaysNothingAndStartsNothing)
{
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    const GFxValue list = listValue(*screen);
    EXPECT_EQ(-1, screen->nFlashListIndexToSongListIndex(40));
    EXPECT_EQ(-1, screen->nFlashListIndexToSongListIndex(-3));
    movieCalls("list_focus_gained", {list, GFxValue(40.0)});
    EXPECT_EQ(40, focus(*screen));
    EXPECT_EQ(0, posts());
    EXPECT_EQ(SongSelectScreen::kNoPreviewPending, screen->getPreviewDelay());
    EXPECT_TRUE(songs.lines.empty());
    frame(1.0f);
    EXPECT_EQ(0, posts());
    EXPECT_EQ(0, screen->getPreviewRow());
    EXPECT_EQ(Names{"Song0.bnk"}, banks());
    EXPECT_EQ("Play_Song0", music());

    // Chosen, it leads nowhere.
    movieCalls("list_select_finished", {list, GFxValue(40.0)});
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    EXPECT_EQ(0, posts());
    // A pending preview whose row cannot be read ends without a change.
    movieCalls("list_focus_gained", {list, GFxValue(3.0)});
    drain();
    movieCalls("list_focus_gained", {list, GFxValue("three")});
    frame(1.0f);
    EXPECT_EQ(0, posts());
    EXPECT_EQ(SongSelectScreen::kNoPreviewPending, screen->getPreviewDelay());
    EXPECT_EQ(0, screen->getPreviewRow());
    EXPECT_EQ(Names{"Song0.bnk"}, banks());
    EXPECT_EQ('\0', gLevelToLoad[0]);
}

TEST_F(SongSelectTest, OkOnASongWritesItsLevelPicksTheLoadingPictureAndOpensThePlayerSelect)
{
    setCurrentLanguage(eLanguage_Spanish);
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    down(5);
    frame(0.3f);
    ASSERT_EQ(5, screen->getPreviewRow());
    drain();
    songs.calls.clear();
    press(eMenuControl_Ok);
    for (int i = 0; i < 20 && screen->getScreenState() != FlashScreenBase::eScreenState_Outro; ++i)
        frame();
    ASSERT_EQ(FlashScreenBase::eScreenState_Outro, screen->getScreenState());
    EXPECT_EQ(1, posts());  // the silence as the selection ends
    EXPECT_EQ('\0', gLevelToLoad[0]);
    FlashScreenBase* top = stepUntilTopChanges(screen);
    ASSERT_NE(nullptr, top);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect, kScreen_SongSelect,
                                kScreen_PlayerSelect}),
              chain());
    EXPECT_STREQ("Song5_Spa.lvl", gLevelToLoad);
    EXPECT_EQ((std::vector<std::string>{"loading 1", "song 5"}), songs.calls);
    EXPECT_EQ(Names{}, banks());
    EXPECT_EQ(screen, top->getParent());
}

TEST_F(SongSelectTest, TheOtherChoicesSwitchModeOrDifficultyAndListAgain)
{
    struct SCase {
        int mode;
        int difficulty;
        int position;
        std::vector<std::string> calls;
        int firstSong;
    };
    const SCase cases[] = {
        {0, 0, 8, {"difficulty 1", "mode 0"}, 8},   // 31 at beginner
        {0, 2, 10, {"mode 1"}, 24},                 // 33
        {1, 0, 7, {"difficulty 1", "mode 0"}, 8},   // 31 in exercise mode
        {1, 2, 8, {"difficulty 2", "mode 0"}, 16},  // 32
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.position);
        songs.gameMode = c.mode;
        songs.difficulty = c.difficulty;
        SongSelectScreen* screen = reopenSongSelect(true);
        ASSERT_NE(nullptr, screen);
        GFlashControlClearLog();
        down(c.position);
        press(eMenuControl_Ok);
        for (int i = 0; i < 10; ++i)
            frame();
        EXPECT_EQ(c.calls, songs.calls);
        ASSERT_EQ(screen, stepUntilActive());
        ASSERT_FALSE(addedSongs().empty());
        EXPECT_EQ(c.firstSong, addedSongs().front());
    }
}

TEST_F(SongSelectTest, TheBackEntryReturnsToTheParent)
{
    songs.gameMode = 1;
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_SongSelect}), chain());
    down(9);  // exercise: six songs, three difficulties, back
    press(eMenuControl_Ok);
    for (int i = 0; i < 20 && container->getTopScreen() == screen; ++i)
        frame();
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_EQ(0, songs.currentSong);
    EXPECT_EQ(1, songs.gameMode);
}

TEST_F(SongSelectTest, ALockedSongIsRefusedWithItsLineAndOkWaitsATenthOfASecond)
{
    songs.unlocked[1] = false;
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    down(1);
    press(eMenuControl_Ok);
    frame(0.0f);  // the movie refuses the entry
    EXPECT_EQ(1, songs.said("Play_SongSelect_Lupa_3"));
    EXPECT_FALSE(screen->getList().m_bInputLocked);
    EXPECT_FLOAT_EQ(0.1f, screen->getList().m_fSelectDelay);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    GFlashControlClearLog();
    press(eMenuControl_Ok, 0.06f);
    press(eMenuControl_Ok, 0.06f);
    EXPECT_EQ(0, listInvokes("vChangeFocus"));
    press(eMenuControl_Ok);
    EXPECT_EQ(1, listInvokes("vChangeFocus"));
    EXPECT_EQ('\0', gLevelToLoad[0]);
}

TEST_F(SongSelectTest, TheIntroResumesTheSoundAndGreets)
{
    startAll();
    gSoundBase->pause(true, true);
    ASSERT_TRUE(g_bAudioPaused);
    SongSelectScreen* screen = openSongSelect();
    ASSERT_NE(nullptr, screen);
    EXPECT_FALSE(g_bAudioPaused);
    EXPECT_EQ(1, songs.said("Play_SongSelect_Lupa_1"));
    // Focus lines are said for song positions only.
    settlePreview(*screen);
    songs.lines.clear();
    down(1);
    EXPECT_EQ(1, songs.said("Song_1"));
    down(7);  // position 8: the intermediate entry
    EXPECT_EQ(1, songs.said("Play_MainMenu_Lupa_38"));
}

TEST_F(SongSelectTest, WithoutAControllerThePreviewStillFollowsTheFocus)
{
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    gController[0].type = kControllerType_None;
    gGame.setPlayerPhysicalControllerPort(0, -1);
    movieCalls("list_focus_gained", {listValue(*screen), GFxValue(3.0)});
    frame(0.3f);
    EXPECT_EQ(3, screen->getPreviewRow());
    GFlashControlClearLog();
    press(eMenuControl_Ok);
    EXPECT_EQ(0, listInvokes("vChangeFocus"));
}

TEST_F(SongSelectTest, CachingTakesTheMovieAndEveryAlbumArt)
{
    addMovie("AlbumArt_Back.gfx", CMovieText("clip"));
    addMovie("AlbumArt_Demo.gfx", CMovieText("clip"));
    start();
    started = true;
    SongSelectScreen::vCacheAssets();
    void* data = nullptr;
    unsigned size = 0;
    for (const char* path : {"flash\\SongSelectScreen.gfx", "flash\\AlbumArt_Back.gfx", "flash\\AlbumArt_Demo.gfx"})
        EXPECT_TRUE(CScaleformGFx::getAssetCache(path, &data, &size)) << path;
    SongSelectScreen::vReleaseAssets();
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\AlbumArt_Demo.gfx", &data, &size));
}

}  // namespace

// A whole visit: another difficulty from the list, a song of the new tier,
// back from the player select and out. At every step the one bank loaded is
// the focused entry's, and nothing is left loaded at the end.
TEST_F(SongSelectTest, AVisitAcrossAReloadAndAChildKeepsOnlyTheFocusedBankLoaded)
{
    songs.gameMode = 0;
    songs.difficulty = 0;
    songs.currentSong = 3;
    SongSelectScreen* screen = openSettled();
    ASSERT_NE(nullptr, screen);
    ASSERT_EQ(3, screen->getPreviewRow());
    EXPECT_EQ(Names{"Song3.bnk"}, banks());

    // Position 8: the intermediate entry; its preview is the menu bank.
    down(5);
    frame(0.3f);
    ASSERT_EQ(31, screen->getPreviewRow());
    EXPECT_EQ(Names{"SongSelectMenu.bnk"}, banks());
    press(eMenuControl_Ok);
    for (int i = 0; i < 10; ++i)
        frame();
    ASSERT_EQ(screen, stepUntilActive());
    EXPECT_EQ(1, songs.difficulty);
    settlePreview(*screen);
    // The current song is not in the new tier: the top entry, song 8.
    EXPECT_EQ(0, focus(*screen));
    EXPECT_EQ(8, screen->getPreviewRow());
    EXPECT_EQ(Names{"Song8.bnk"}, banks());

    // Song 9 opens the player select; its preview goes with the outro.
    down(1);
    frame(0.3f);
    ASSERT_EQ(9, screen->getPreviewRow());
    EXPECT_EQ(Names{"Song9.bnk"}, banks());
    press(eMenuControl_Ok);
    FlashScreenBase* child = stepUntilTopChanges(screen);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(kScreen_PlayerSelect, child->eGetScreenType());
    EXPECT_EQ(9, songs.currentSong);
    EXPECT_STRNE("", gLevelToLoad);
    EXPECT_EQ(Names{}, banks());

    // Back from the player select: the song select again, on song 9 with
    // its preview, the level name still queued.
    screen->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
    ASSERT_EQ(screen, stepUntilActive());
    settlePreview(*screen);
    EXPECT_EQ(1, focus(*screen));
    EXPECT_EQ(9, screen->getPreviewRow());
    EXPECT_EQ(Names{"Song9.bnk"}, banks());

    // Out to the parent: nothing of the previews is left.
    press(eMenuControl_Cancel);
    for (int i = 0; i < 20 && container->getTopScreen() == screen; ++i)
        frame();
    EXPECT_EQ(Names{}, banks());
    EXPECT_EQ(0, songs.currentSong);
}
