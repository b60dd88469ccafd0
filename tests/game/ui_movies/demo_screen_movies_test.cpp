// The demo disc's screen movies read, name a registered behaviour, and the
// list screens offer the lists their screens read, hosted under a screen
// clip of the container as the container behaviour hosts them.
#include "game/ui/movies/list_behaviour.h"
#include "sdk/flash/gfx_movie_file.h"
#include "tests/game/ui_movies/game_movies_fixture.h"
#include "tests/support/host_file.h"

namespace {

// Two passes run over one table of screens. The first reads a movie's text from the disc, compares
// the behaviour it names with the table and adds the text to the fixture under its flash path. The
// second loads that movie as a child of one host movie and compares the lists it holds there with
// the table. The first pass has to finish before the second, because the child loads find movies
// by the names added in it.
const struct {
    const char* file;
    const char* behaviour;
    const char* lists;  // the lists the screen reads, in the movie's order
} kDemoScreenMovies[] = {
    {"SplashScreen", "list", "list"},
    {"ScrollingListScreen", "list", "r_list l_list"},
    {"SongSelectScreen", "song_select", "r_list l_list"},
    {"BadgeMenuScreen", "list", "r_list l_list"},
    {"WiiPlayerSelectScreen", "player_select", ""},
    {"LoadingScreen_Generic", "caption", ""},
    {"LoadingScreen_Lupa", "caption", ""},
    {"ScoreMeterControl", "meter", ""},
};

class DemoScreenMovies : public GameMovieFilesTest {
protected:
    // The disc file's text, or "" when the disc is not built.
    static std::string discMovie(const char* name)
    {
        std::string bytes;
        readHostFile(std::string(VADIV_DEMO_DISC) + "/flash/" + name + ".gfx", bytes);
        return bytes;
    }
};

TEST_F(DemoScreenMovies, EachReadsAndItsListsStandUnderTheScreenClip)
{
    if (discMovie("SplashScreen").empty())
        GTEST_SKIP() << "the demo disc is not built";
    addMovie("flash\\Host.gfx", "GFXMOVIE 1\nbehaviour clip\n");
    for (const auto& movie : kDemoScreenMovies) {
        const std::string text = discMovie(movie.file);
        GFxMovieFile file;
        HostString error;
        ASSERT_TRUE(GFxReadMovieFile(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &file, &error))
            << movie.file << ": " << error.c_str();
        EXPECT_EQ(movie.behaviour, std::string(file.behaviour.c_str())) << movie.file;
        EXPECT_TRUE(GFxIsBehaviourRegistered(file.behaviour.c_str())) << movie.file;
        addMovie((std::string("flash\\") + movie.file + ".gfx").c_str(), text);
    }
    GFxMovieView* host = play("flash\\Host.gfx");
    ASSERT_NE(nullptr, host);
    int k = 0;
    for (const auto& movie : kDemoScreenMovies) {
        // Roots count from 1 in table order, so screen2 is ScrollingListScreen and screen5 is
        // WiiPlayerSelectScreen. The lookups after the loop rely on this, so reordering the table
        // means changing them too.
        const std::string root = "_root.screen" + std::to_string(++k);
        GFxBehaviour* behaviour = nullptr;
        ASSERT_TRUE(GFxLoadChildMovie(*host, (std::string(movie.file) + ".swf").c_str(), root.c_str(), &behaviour))
            << movie.file;
        std::string lists;
        // The cast below holds only for list behaviours; the other screens keep an empty text,
        // which matches their empty table entry.
        if (std::string(movie.behaviour) == "list" || std::string(movie.behaviour) == "song_select") {
            const CListBehaviour* list = static_cast<CListBehaviour*>(behaviour);
            // Cuts the root and its dot off the path: for "_root.screen2.r_list" the root has 13
            // characters, so the text from 14 on is "r_list".
            for (int i = 0; i < list->GetListCount(); ++i)
                lists += (i ? " " : "") + std::string(list->GetList(i)->path.c_str()).substr(root.size() + 1);
        }
        EXPECT_EQ(movie.lists, lists) << movie.file;
        // The caller owns the child's behaviour. The objects it made stay in the host, so the
        // lookups after the loop still find them.
        delete behaviour;
    }
    GFxValue meters;
    EXPECT_TRUE(host->GetVariable(&meters, "_root.screen5.m_mcScoreMeterContainer"));
    GFxValue text;
    EXPECT_TRUE(host->GetVariable(&text, "_root.screen2.DescriptiveText.contents.dtShadowText"));
}

}  // namespace
