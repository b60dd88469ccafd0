// The game's movie behaviours playing the demo disc's movies: the beat
// marker comes back from the hidden state the game shows it in with its
// intro, the song select shows the focused song's album art and padlocks
// on locked songs, and the player select loads the score meters into its container
// clip and lights the panels of the players who joined; the demo song's
// lyric keys read as words; the results show the score of the player who
// danced and ask the others to join.
#include "sdk/flash/gfx_movie_file.h"
#include "tests/game/ui_movies/game_movies_fixture.h"
#include "tests/support/host_file.h"
#include "tests/support/song_description.h"

namespace {

class DemoMovieBehaviours : public GameMovieFilesTest {
protected:
    // Serves the disc's movie under "flash\<name>.gfx"; false when the
    // demo disc is not built.
    bool addDiscMovie(const char* name)
    {
        std::string bytes;
        if (!readHostFile(std::string(VADIV_DEMO_DISC) + "/flash/" + name + ".gfx", bytes))
            return false;
        addMovie((std::string("flash\\") + name + ".gfx").c_str(), bytes);
        return true;
    }
    GFxObjectNode* node(GFxMovieView* view, const char* path) { return view->FindObject(path); }
    bool visible(GFxMovieView* view, const char* path)
    {
        GFxObjectNode* found = view->FindObject(path);
        return found && found->GetDisplayInfo().GetVisible();
    }
};

TEST_F(DemoMovieBehaviours, TheBeatMarkerShowsFromItsIntroAndPulsesUntilItsOutro)
{
    if (!addDiscMovie("BeatMarkerControl"))
        GTEST_SKIP() << "the demo disc is not built";
    GFxMovieView* view = play("flash\\BeatMarkerControl.gfx");
    ASSERT_NE(nullptr, view);
    advance(view);
    // The game shows the control hidden; pulses before the intro stay unseen.
    GFxValue root;
    ASSERT_TRUE(view->GetVariable(&root, "_root"));
    ASSERT_TRUE(root.SetMember("_visible", GFxValue(false)));
    EXPECT_FALSE(visible(view, "_root"));
    root.Invoke("vPlayPulse");
    EXPECT_FALSE(visible(view, "_root"));

    root.Invoke("vPlayIntro");
    EXPECT_TRUE(visible(view, "_root"));
    GFxObjectNode* marker = node(view, "_root.marker");
    ASSERT_NE(nullptr, marker);
    EXPECT_STREQ("intro", marker->GetFrameLabel());
    EXPECT_TRUE(marker->GetTweenState().active);
    advance(view, 20);
    root.Invoke("vPlayPulse");
    EXPECT_STREQ("pulse", marker->GetFrameLabel());

    // The outro ends faded out and holds there; later pulses are ignored.
    root.Invoke("vPlayOutro");
    EXPECT_STREQ("outro", marker->GetFrameLabel());
    advance(view, 20);
    root.Invoke("vPlayPulse");
    EXPECT_STREQ("outro", marker->GetFrameLabel());
    float dx, dy, alpha, scale;
    marker->GetTweenState().Sample(&dx, &dy, &alpha, &scale);
    EXPECT_FLOAT_EQ(0.0f, alpha);

    // Shown again after a reload: at rest at once, no animation.
    root.SetMember("_visible", GFxValue(false));
    root.Invoke("vPlayIntro", nullptr, GFxValue(true));
    EXPECT_TRUE(visible(view, "_root"));
    marker->GetTweenState().Sample(&dx, &dy, &alpha, &scale);
    EXPECT_FLOAT_EQ(1.0f, alpha);
    EXPECT_FLOAT_EQ(1.0f, scale);
}

TEST_F(DemoMovieBehaviours, ThePlayerSelectLoadsTheMetersAndShowsWhoJoined)
{
    if (!addDiscMovie("WiiPlayerSelectScreen") || !addDiscMovie("ScoreMeterControl"))
        GTEST_SKIP() << "the demo disc is not built";
    addMovie("flash\\Host.gfx", "GFXMOVIE 1\nbehaviour clip\n");
    GFxMovieView* host = play("flash\\Host.gfx");
    ASSERT_NE(nullptr, host);
    // Hosted under a screen clip, as the menu container hosts it.
    GFxBehaviour* screen = nullptr;
    ASSERT_TRUE(GFxLoadChildMovie(*host, "WiiPlayerSelectScreen.swf", "_root.screen1", &screen));
    ASSERT_NE(nullptr, screen);
    const char* const container = "_root.screen1.m_mcScoreMeterContainer";
    auto invoke = [&](const char* path, const char* method, std::vector<GFxValue> args) {
        GFxObjectNode* target = host->FindObject(path);
        EXPECT_NE(nullptr, target) << path;
        if (target)
            screen->OnInvoke(*host, *target, method, args.data(), unsigned(args.size()), nullptr);
    };
    EXPECT_EQ(nullptr, host->FindObject("_root.screen1.m_mcScoreMeterContainer.meter0"));

    invoke(container, "loadMovie", {GFxValue("ScoreMeterControl.swf")});
    GFxObjectNode* meter0 = host->FindObject("_root.screen1.m_mcScoreMeterContainer.meter0");
    ASSERT_NE(nullptr, meter0);
    invoke(container, "vSetNumPlayers", {GFxValue(2.0)});
    invoke(container, "vInitialize", {});
    // No meter shows before its player comes in.
    EXPECT_FALSE(visible(host, "_root.screen1.m_mcScoreMeterContainer.meter0"));
    EXPECT_FALSE(visible(host, "_root.screen1.m_mcScoreMeterContainer.meter1"));
    EXPECT_TRUE(visible(host, "_root.screen1.panel0.prompt"));
    EXPECT_FALSE(visible(host, "_root.screen1.panel0.joined"));

    // Player 1 joins: its meter fills inside its panel, which lights up.
    invoke(container, "vSetFill", {GFxValue(0.0), GFxValue(1.0)});
    invoke(container, "vPlayIntro", {GFxValue(0.0), GFxValue(false)});
    invoke("_root.screen1", "vActivateController", {GFxValue(0.0)});
    EXPECT_TRUE(visible(host, "_root.screen1.m_mcScoreMeterContainer.meter0"));
    EXPECT_FALSE(visible(host, "_root.screen1.m_mcScoreMeterContainer.meter1"));
    EXPECT_DOUBLE_EQ(80.0, meter0->GetDisplayInfo().GetX());
    EXPECT_STREQ("intro", meter0->GetFrameLabel());
    GFxObjectNode* bar = host->FindObject("_root.screen1.m_mcScoreMeterContainer.meter0.bar");
    ASSERT_NE(nullptr, bar);
    EXPECT_FLOAT_EQ(184.0f, bar->GetLook().width);
    EXPECT_FALSE(visible(host, "_root.screen1.panel0.prompt"));
    EXPECT_TRUE(visible(host, "_root.screen1.panel0.joined"));
    EXPECT_TRUE(visible(host, "_root.screen1.panel1.prompt"));
    EXPECT_FALSE(visible(host, "_root.screen1.panel1.joined"));
    EXPECT_NE(host->FindObject("_root.screen1.panel0")->GetLook().fill,
              host->FindObject("_root.screen1.panel1")->GetLook().fill);

    // Leaving backwards plays the meter's outro: it no longer shows.
    invoke(container, "vPlayOutro", {GFxValue(0.0), GFxValue(false)});
    EXPECT_FALSE(visible(host, "_root.screen1.m_mcScoreMeterContainer.meter0"));
    delete screen;
}

TEST_F(DemoMovieBehaviours, TheSongSelectShowsTheFocusedSongsArtAndPadlocksOnLockedSongs)
{
    if (!addDiscMovie("SongSelectScreen") || !addDiscMovie("AlbumArt_Demo") || !addDiscMovie("AlbumArt_Back") ||
        !addDiscMovie("AlbumArt_LupaMoonwalk_lckd"))
        GTEST_SKIP() << "the demo disc is not built";
    GFxMovieView* view = play("flash\\SongSelectScreen.gfx");
    ASSERT_NE(nullptr, view);
    advance(view);
    auto addSong = [&](double id, const char* art, bool locked) {
        const GFxValue song[9] = {GFxValue(id),   GFxValue("$title"), GFxValue("$brand"),
                                  GFxValue(art),  GFxValue(1.0),      GFxValue(locked),
                                  GFxValue(true), GFxValue(0.0),      GFxValue(0.0)};
        view->Invoke("_root.vAddSong", nullptr, song, 9);
    };
    addSong(0, "AlbumArt_Demo.swf", false);
    addSong(6, "AlbumArt_LupaMoonwalk_lckd.swf", true);
    addSong(1, "AlbumArt_RaftoRumba.swf", false);  // not on the disc
    addSong(34, "AlbumArt_Back.swf", false);
    view->Invoke("_root.vInitialize", nullptr, nullptr, 0);

    // The first song is focused: its art is in the frame.
    GFxObjectNode* art = view->FindObject("_root.art.cover.art");
    ASSERT_NE(nullptr, art);
    EXPECT_TRUE(visible(view, "_root.art.cover"));
    EXPECT_STREQ("ui\\AlbumArt_Demo.tga", art->GetLook().image.c_str());
    // Only the locked song shows its padlock.
    EXPECT_FALSE(visible(view, "_root.r_list.item0.lock"));
    EXPECT_TRUE(visible(view, "_root.r_list.item1.lock"));
    EXPECT_FALSE(visible(view, "_root.r_list.item2.lock"));
    ASSERT_NE(nullptr, view->FindObject("_root.r_list.item1.lock"));
    EXPECT_STREQ("ui\\AlbumArt_Locked.tga", view->FindObject("_root.r_list.item1.lock")->GetLook().image.c_str());

    const GFxValue down[2] = {GFxValue(true), GFxValue(true)};
    // The focus moves down: the locked song's art, then none for a song
    // whose art is not on the disc, then the back entry's.
    view->Invoke("_root.r_list.vFocusOnNext", nullptr, down, 2);
    EXPECT_STREQ("ui\\AlbumArt_Locked.tga", view->FindObject("_root.art.cover.art")->GetLook().image.c_str());
    view->Invoke("_root.r_list.vFocusOnNext", nullptr, down, 2);
    EXPECT_FALSE(visible(view, "_root.art.cover"));
    view->Invoke("_root.r_list.vFocusOnNext", nullptr, down, 2);
    EXPECT_TRUE(visible(view, "_root.art.cover"));
    EXPECT_STREQ("ui\\AlbumArt_Back.tga", view->FindObject("_root.art.cover.art")->GetLook().image.c_str());
    advance(view, 3);
}

// The text a field shows, "" when it has none.
std::string shownText(GFxMovieView* view, const char* path)
{
    GFxObjectNode* field = view->FindObject(path);
    const GFxValue* text = field ? field->FindMember("text") : nullptr;
    return text && text->IsString() ? text->GetString() : "";
}

TEST_F(DemoMovieBehaviours, TheResultsShowTheDancersScoreAndAskTheOthersToJoin)
{
    if (!addDiscMovie("AfterActionReviewScreen"))
        GTEST_SKIP() << "the demo disc is not built";
    GFxMovieView* view = play("flash\\AfterActionReviewScreen.gfx");
    ASSERT_NE(nullptr, view);
    advance(view);
    // One player, as the results screen starts: the layout, the name key
    // (the join prompt) and the score of the one player who danced.
    const GFxValue layout[2] = {GFxValue(false), GFxValue(true)};
    view->Invoke("_root.vDisplayTwoPlayer", nullptr, layout, 2);
    const GFxValue name[2] = {GFxValue(0.0), GFxValue("$Panel_Player_13")};
    view->Invoke("_root.vSetPlayerName", nullptr, name, 2);
    const GFxValue score[3] = {GFxValue(0.0), GFxValue(0.6), GFxValue(2.0)};
    view->Invoke("_root.vSetPlayerScore", nullptr, score, 3);
    view->Invoke("_root.vInitialize", nullptr, nullptr, 0);
    advance(view, 60);

    // Player 1's panel: the player, the meter filled to the score, two of
    // three stars lit and the comment on two stars; no join prompt.
    EXPECT_TRUE(visible(view, "_root.player0"));
    EXPECT_EQ("P1", shownText(view, "_root.player0.name"));
    EXPECT_FALSE(visible(view, "_root.player0.prompt"));
    EXPECT_TRUE(visible(view, "_root.player0.bar"));
    EXPECT_NEAR(0.6 * 230.0, view->FindObject("_root.player0.bar")->GetLook().width, 0.5);
    const unsigned lit = view->FindObject("_root.player0.star0")->GetLook().fill;
    EXPECT_EQ(lit, view->FindObject("_root.player0.star1")->GetLook().fill);
    EXPECT_NE(lit, view->FindObject("_root.player0.star2")->GetLook().fill);
    EXPECT_TRUE(visible(view, "_root.player0.comment"));
    EXPECT_EQ("$Play_Summary_Lupa_112", shownText(view, "_root.player0.comment"));
    // Player 2 did not dance: its panel asks to join, without meter or stars.
    EXPECT_TRUE(visible(view, "_root.player1"));
    EXPECT_TRUE(visible(view, "_root.player1.prompt"));
    EXPECT_EQ("$Panel_Player_13", shownText(view, "_root.player1.prompt"));
    EXPECT_FALSE(visible(view, "_root.player1.bar"));
    EXPECT_FALSE(visible(view, "_root.player1.star0"));
    EXPECT_FALSE(visible(view, "_root.player1.comment"));

    // A badge shows while it is announced.
    view->Invoke("_root.vShowAchievement", nullptr, "%s, %s", "$badge", "AI_x.swf");
    EXPECT_TRUE(visible(view, "_root.badge"));
    view->Invoke("_root.vHideAchievement", nullptr, nullptr, 0);
    EXPECT_FALSE(visible(view, "_root.badge"));
}

TEST_F(DemoMovieBehaviours, TheResultsShowTheSongsAlbumArtBehindThePanels)
{
    if (!addDiscMovie("AfterActionReviewScreen") || !addDiscMovie("AlbumArt_Demo"))
        GTEST_SKIP() << "the demo disc is not built";
    GFxMovieView* view = play("flash\\AfterActionReviewScreen.gfx");
    ASSERT_NE(nullptr, view);
    advance(view);
    const GFxValue art[2] = {GFxValue(false), GFxValue("AlbumArt_Demo.swf")};
    view->Invoke("_root.vSetBackground", nullptr, art, 2);
    GFxObjectNode* cover = view->FindObject("_root.background.art");
    ASSERT_NE(nullptr, cover);
    EXPECT_TRUE(visible(view, "_root.background"));
    EXPECT_EQ("ui\\AlbumArt_Demo.tga", std::string(cover->GetLook().image.c_str()));
    // Behind the panels: the background comes before them among the root's
    // members, so it is drawn first.
    GFxObjectNode* root = view->FindObject("_root");
    ASSERT_NE(nullptr, root);
    int background = -1, panel = -1;
    for (int i = 0; i < root->GetMemberCount(); ++i) {
        if (std::string(root->GetMemberName(i)) == "background")
            background = i;
        if (std::string(root->GetMemberName(i)) == "player0")
            panel = i;
    }
    EXPECT_GE(background, 0);
    EXPECT_LT(background, panel);

    // A song without art on the disc: nothing shows behind the panels.
    const GFxValue missing[2] = {GFxValue(false), GFxValue("AlbumArt_Missing.swf")};
    view->Invoke("_root.vSetBackground", nullptr, missing, 2);
    EXPECT_FALSE(visible(view, "_root.background"));
}

TEST_F(DemoMovieBehaviours, AJoinedPlayersPanelShowsTheirDancer)
{
    if (!addDiscMovie("WiiPlayerSelectScreen") || !addDiscMovie("Character_Player1") ||
        !addDiscMovie("Character_Player2"))
        GTEST_SKIP() << "the demo disc is not built";
    GFxMovieView* view = play("flash\\WiiPlayerSelectScreen.gfx");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(nullptr, view->FindObject("_root.panel0.character.contents"));
    view->Invoke("_root.vActivateController", nullptr, "%d", 1);
    // Player 2's dancer only: player 1 has not come in.
    EXPECT_EQ(nullptr, view->FindObject("_root.panel0.character.contents"));
    GFxObjectNode* dancer = view->FindObject("_root.panel1.character.contents");
    ASSERT_NE(nullptr, dancer);
    EXPECT_TRUE(visible(view, "_root.panel1.character"));
    EXPECT_EQ("ui\\Character_Player2.tga", std::string(dancer->GetLook().image.c_str()));
}

TEST_F(DemoMovieBehaviours, EveryScreensCharacterImageIsOnTheDiscWithItsPicture)
{
    for (const char* name : {"Character_MainMenu", "Character_Options", "Character_DifficultySelect",
                             "Character_Pause", "Character_Quit", "Character_Player1", "Character_Player2"}) {
        SCOPED_TRACE(name);
        std::string bytes;
        if (!readHostFile(std::string(VADIV_DEMO_DISC) + "/flash/" + name + ".gfx", bytes))
            GTEST_SKIP() << "the demo disc is not built";
        GFxMovieFile movie;
        HostString why;
        ASSERT_TRUE(GFxReadMovieFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &movie, &why))
            << why.c_str();
        std::string image;
        for (const GFxMovieFile::Item& item : movie.items)
            if (item.look.Has(GFxLook::F_Image))
                image = item.look.image.c_str();
        ASSERT_EQ(0u, image.find("ui\\Character_")) << image;
        // The picture the image names: "ui\Name.tga" is the texture art/ui/Name.tex.
        const std::string texture = std::string(VADIV_DEMO_DISC) + "/art/ui/" +
                                    image.substr(3, image.size() - 7) + ".tex";
        std::string textureBytes;
        EXPECT_TRUE(readHostFile(texture, textureBytes)) << texture;
    }
}

}  // namespace

namespace {

// The lyric lines show as words: every lyric of the demo song's chart (its
// description's "lyricsN=hands-up", a key "hands_up" in the chart) has its
// text in the demo disc's UI database.
TEST(DemoLyricKeys, EveryLyricOfTheDemoSongHasItsTextInTheUIDatabase)
{
    std::string description, database;
    ASSERT_TRUE(readHostFile(std::string(VADIV_GOLDEN_DIR) + "/../../data/songs/Demo.songdesc.txt", description));
    if (!readHostFile(std::string(VADIV_DEMO_DISC) + "/world/en/ui.txt", database))
        GTEST_SKIP() << "the demo disc is not built";
    SSongDescription song;
    HostString error;
    ASSERT_TRUE(parseSongDescription(description.data(), description.size(), song, error)) << error.c_str();
    int lyrics = 0;
    for (const SSongDescMeasure& measure : song.measureList)
        for (const HostString& lyric : measure.lyrics) {
            if (lyric.empty())
                continue;
            ++lyrics;
            std::string key = lyric.c_str();
            for (char& c : key)
                c = c == '-' ? '_' : c;
            EXPECT_NE(std::string::npos, database.find("\n" + key + ", ")) << key;
        }
    EXPECT_GT(lyrics, 4);
}

}  // namespace
