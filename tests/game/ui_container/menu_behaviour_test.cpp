// The kit stand-in's menu behaviours: the container movie's screens and
// their intro and outro, the dialog, and the results screen's stars.
#include "tests/game/ui_container/container_fixture.h"

#include "engine/core/strlist.h"

#include <algorithm>
#include <cmath>

namespace {

// Records the movie's calls of the game.
class CCallRecorder : public GFxExternalInterface {
public:
    void Callback(GFxMovieView*, const char* method, const GFxValue* args, unsigned argCount) override
    {
        std::string line = method;
        for (unsigned i = 0; i < argCount; ++i)
            line += (i ? ", " : " ") + std::string(args[i].ToLogText().c_str());
        calls.push_back(line);
        if (argCount > 0)
            lastArg = args[0];
    }
    std::vector<std::string> calls;
    GFxValue lastArg;
};

class MenuBehaviourTest : public MenuContainerTest {
protected:
    void TearDown() override
    {
        if (view) {
            view->SetExternalInterface(nullptr);
            view->Release();
        }
        if (def)
            def->Release();
        recorder->Release();
        MenuContainerTest::TearDown();
    }
    void open(const char* movie, const CMovieText& text)
    {
        addMovie((std::string(movie) + ".gfx").c_str(), text);
        start();
        FastString error;
        CStrList warnings;
        def = CScaleformGFx::load(("flash\\" + std::string(movie) + ".swf").c_str(), 2, error, warnings);
        ASSERT_NE(nullptr, def) << (const char*)error;
        view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
        ASSERT_NE(nullptr, view);
        view->SetExternalInterface(recorder);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            view->Advance(1.0f / 60.0f, 0);
    }
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> calls;
        calls.swap(recorder->calls);
        return calls;
    }

    CCallRecorder* recorder = new CCallRecorder;
    GFxMovieDef* def = nullptr;
    GFxMovieView* view = nullptr;
};

TEST_F(MenuBehaviourTest, AScreenLoadsPlaysItsIntroAndOutro)
{
    open("Box", CMovieText("container").delay("screen_loaded", 1).delay("screen_ready", 2).delay("intro", 3).delay(
                                                                                               "outro", 1));
    ASSERT_TRUE(view->Invoke("_root.vPushScreen", nullptr, "%s", "Menu.swf"));
    frames(1);
    ASSERT_EQ(std::vector<std::string>{"screen_loaded [_root.screen1]"}, takeCalls());
    const GFxValue root = recorder->lastArg;
    ASSERT_TRUE(root.IsDisplayObject());
    frames(1);
    EXPECT_EQ((std::vector<std::string>{"help_text_added [_root.screen1.helpTextContainer.helpText]",
                                        "set_screen_state 0"}),
              takeCalls());
    // The parts the screen base fills are there.
    GFxValue header, text;
    ASSERT_TRUE(root.GetMember("header", &header));
    EXPECT_TRUE(header.GetMember("dtText", &text) && text.IsDisplayObject());
    EXPECT_TRUE(header.GetMember("dtShadowText", &text) && text.IsDisplayObject());

    GFxValue clip = root;
    ASSERT_TRUE(clip.GotoAndPlay("intro"));
    frames(2);
    EXPECT_TRUE(takeCalls().empty());
    frames(1);
    EXPECT_EQ(std::vector<std::string>{"set_screen_state 1"}, takeCalls());
    ASSERT_TRUE(clip.GotoAndPlay("outro"));
    frames(1);
    EXPECT_EQ(std::vector<std::string>{"set_screen_state 2"}, takeCalls());
    // A second screen gets a clip of its own.
    ASSERT_TRUE(view->Invoke("_root.vPushScreen", nullptr, "%s", "Other.swf"));
    frames(1);
    EXPECT_EQ(std::vector<std::string>{"screen_loaded [_root.screen2]"}, takeCalls());
}

TEST_F(MenuBehaviourTest, HelpEntriesAndDependenciesAnswer)
{
    open("Box", CMovieText("container"));
    ASSERT_TRUE(view->Invoke("_root.vLoadDependencyIntoObject", nullptr, "%s, %s", "WiiButtonIconLibrary.swf",
                             "ButtonIcons"));
    ASSERT_TRUE(view->Invoke("_root.vLoadDependencyIntoLevel", nullptr, "%s, %d", "Countdown.swf", 1000));
    frames(1);
    EXPECT_EQ((std::vector<std::string>{"screen_loaded [_root.ButtonIcons]",
                                        "screen_loaded [_level1000]"}),
              takeCalls());
    GFxValue icons;
    EXPECT_TRUE(view->GetVariable(&icons, "_level0.ButtonIcons.m_abmpButtonIcons"));
    EXPECT_TRUE(icons.IsObject());
    // A bad name or level makes nothing and never answers.
    EXPECT_TRUE(view->Invoke("_root.vLoadDependencyIntoObject", nullptr, "%s, %s", "X.swf", "no such.name"));
    EXPECT_TRUE(view->Invoke("_root.vLoadDependencyIntoLevel", nullptr, "%s, %d", "X.swf", -4));
    EXPECT_TRUE(view->Invoke("_root.vLoadDependencyIntoLevel", nullptr, "%s, %d", "X.swf", 123456));
    EXPECT_TRUE(view->Invoke("_root.vPushScreen", nullptr, nullptr, 0u));
    frames(3);
    const std::vector<std::string> calls = takeCalls();
    for (const std::string& c : calls)
        EXPECT_EQ(std::string::npos, c.find("X.swf")) << c;

    GFxValue helpText;
    ASSERT_TRUE(view->GetVariable(&helpText, "_root.screen1.helpTextContainer.helpText"));
    ASSERT_TRUE(helpText.Invoke("vAddHelpText", nullptr, GFxValue("$ui_helptext_1")));
    frames(1);
    EXPECT_EQ(std::vector<std::string>{"help_text_entry_added [_root.screen1.helpTextContainer.helpText.entry0]"},
              takeCalls());
}

TEST_F(MenuBehaviourTest, TheDialogShowsItsTextsAndAnswersKeys)
{
    open("Box", CMovieText("container").delay("dialog_closed", 2));
    ASSERT_TRUE(view->Invoke("_root.vOpenDialog", nullptr, "%s, %s, %s, %s, %s, %d", "Title", "Body", "Yes", "No",
                             "", 2));
    EXPECT_EQ("Body", std::string(view->GetShownText("_root.dialog.text1").c_str()));
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::Escape));
    frames(1);
    EXPECT_EQ(std::vector<std::string>{"dialog_result 1"}, takeCalls());
    ASSERT_TRUE(view->Invoke("_root.vCloseDialog", nullptr, nullptr, 0u));
    // Closed: keys are the screens' again and a second close says nothing.
    ASSERT_TRUE(view->Invoke("_root.vCloseDialog", nullptr, nullptr, 0u));
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::Return));
    frames(2);
    EXPECT_EQ(std::vector<std::string>{"dialog_closed"}, takeCalls());
}

TEST_F(MenuBehaviourTest, TheDialogOpensOverTheScreensOnItsClipAndHidesWhenClosed)
{
    open("Box", CMovieText("container").param("dialog_clip", "_level900"));
    ASSERT_TRUE(view->Invoke("_root.vOpenDialog", nullptr, "%s, %s, %s, %s, %s, %d", "Title", "Body", "Yes", "",
                             "", 1));
    auto shown = [&](const char* path) {
        GFxObjectNode* node = view->FindObject(path);
        return node && node->GetDisplayInfo().GetVisible();
    };
    EXPECT_EQ("Title", std::string(view->GetShownText("_level900.text0").c_str()));
    EXPECT_EQ("Yes", std::string(view->GetShownText("_level900.text2").c_str()));
    EXPECT_TRUE(shown("_level900"));
    EXPECT_TRUE(shown("_level900.text2"));
    // Options without a text do not show.
    EXPECT_FALSE(shown("_level900.text3"));
    EXPECT_FALSE(shown("_level900.text4"));
    EXPECT_EQ(nullptr, view->FindObject("_root.dialog"));
    ASSERT_TRUE(view->Invoke("_root.vCloseDialog", nullptr, nullptr, 0u));
    EXPECT_FALSE(shown("_level900"));
    // Opened again, it shows again.
    ASSERT_TRUE(view->Invoke("_root.vOpenDialog", nullptr, "%s, %s, %s, %s, %s, %d", "T", "B", "A", "B", "C", 0));
    EXPECT_TRUE(shown("_level900"));
    EXPECT_TRUE(shown("_level900.text4"));
}

TEST_F(MenuBehaviourTest, AScreensCharacterImageLoadsIntoItsCharacterClip)
{
    addMovie("Char.gfx", CMovieText("clip").clip("_root.contents.face"));
    open("Box", CMovieText("container"));
    ASSERT_TRUE(view->Invoke("_root.vPushScreen", nullptr, "%s", "Menu.swf"));
    frames(3);
    GFxValue character;
    ASSERT_TRUE(view->GetVariable(&character, "_root.screen1.character.contents"));
    auto shown = [&](const char* path) {
        GFxObjectNode* node = view->FindObject(path);
        return node && node->GetDisplayInfo().GetVisible();
    };
    struct SCase {
        const char* movie;
        bool shows;
    };
    // The screen's image, none (an empty name), one the disc does not hold,
    // and the image again.
    const SCase cases[] = {{"Char.swf", true}, {"", false}, {"Missing.swf", false}, {"Char.swf", true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.movie);
        ASSERT_TRUE(character.Invoke("loadMovie", nullptr, GFxValue(c.movie)));
        EXPECT_EQ(c.shows, shown("_root.screen1.character.contents"));
    }
    EXPECT_NE(nullptr, view->FindObject("_root.screen1.character.contents.contents.face"));
    // Popped with its screen: the image goes with it (nothing leaks, and
    // the next frames run without it).
    ASSERT_TRUE(view->Invoke("_root.vPopScreen", nullptr, nullptr, 0u));
    frames(2);
}

TEST_F(MenuBehaviourTest, TheResultsScreenAnimatesEachPlayersStars)
{
    struct SCase {
        int stars0, stars1;
        std::vector<std::string> calls;
    };
    const SCase cases[] = {
        {2, 0,
         {"stars_started_animating", "star_finished_animating 0, 0", "star_finished_animating 0, 1",
          "star_fill_animation_complete"}},
        {1, 3,
         {"stars_started_animating", "star_finished_animating 0, 0", "star_finished_animating 1, 0",
          "star_finished_animating 1, 1", "star_finished_animating 1, 2", "star_fill_animation_complete"}},
        {0, 0, {"stars_started_animating", "star_fill_animation_complete"}},
        {-1, 9,
         {"stars_started_animating", "star_finished_animating 1, 0", "star_finished_animating 1, 1",
          "star_finished_animating 1, 2", "star_fill_animation_complete"}},
        {9, -2,
         {"stars_started_animating", "star_finished_animating 0, 0", "star_finished_animating 0, 1",
          "star_finished_animating 0, 2", "star_fill_animation_complete"}},
    };
    open("Box", CMovieText("container").param("screen_Results", "results"));
    for (const SCase& c : cases) {
        ASSERT_TRUE(view->Invoke("_root.vPushScreen", nullptr, "%s", "Results.swf"));
        frames(1);
        GFxValue root = recorder->lastArg;
        frames(2);
        takeCalls();
        ASSERT_TRUE(root.IsDisplayObject());
        const GFxValue score0[3] = {GFxValue(0), GFxValue(0.5), GFxValue(c.stars0)};
        const GFxValue score1[3] = {GFxValue(1), GFxValue(0.5), GFxValue(c.stars1)};
        ASSERT_TRUE(root.Invoke("vSetPlayerScore", nullptr, score0, 3));
        ASSERT_TRUE(root.Invoke("vSetPlayerScore", nullptr, score1, 3));
        ASSERT_TRUE(root.Invoke("vInitialize"));
        frames(20);
        EXPECT_EQ(c.calls, takeCalls()) << c.stars0 << " " << c.stars1;
        ASSERT_TRUE(view->Invoke("_root.vPopScreen", nullptr, nullptr, 0u));
    }
    // Numbers that are no numbers count as no stars and no player.
    ASSERT_TRUE(view->Invoke("_root.vPushScreen", nullptr, "%s", "Results.swf"));
    frames(1);
    GFxValue root = recorder->lastArg;
    frames(2);
    takeCalls();
    const double nan = std::nan("");
    const GFxValue noStars[3] = {GFxValue(0), GFxValue(0.5), GFxValue(nan)};
    const GFxValue noPlayer[3] = {GFxValue(nan), GFxValue(0.5), GFxValue(3)};
    ASSERT_TRUE(root.Invoke("vSetPlayerScore", nullptr, noStars, 3));
    ASSERT_TRUE(root.Invoke("vSetPlayerScore", nullptr, noPlayer, 3));
    ASSERT_TRUE(root.Invoke("vInitialize"));
    frames(20);
    EXPECT_EQ((std::vector<std::string>{"stars_started_animating", "star_fill_animation_complete"}), takeCalls());
}

TEST_F(MenuBehaviourTest, AScreensOwnMovieIsLoadedUnderItsClip)
{
    // The results screen's movie file plays it: its list clip lands under
    // the screen's clip and its own delays count.
    addMovie("Results.gfx", CMovieText("results").clip("_root.list").delay("select", 3));
    open("Box", CMovieText("container").delay("select", 9));
    ASSERT_TRUE(view->Invoke("_root.vPushScreen", nullptr, "%s", "Results.swf"));
    frames(1);
    GFxValue root = recorder->lastArg;
    frames(2);
    takeCalls();
    GFxValue list;
    ASSERT_TRUE(root.GetMember("list", &list));
    ASSERT_TRUE(list.IsDisplayObject());
    const GFxValue focus[2] = {GFxValue(0), GFxValue(1)};
    ASSERT_TRUE(list.Invoke("vChangeFocus", nullptr, focus, 2));
    frames(3);
    // The button answers as a list does: the list, then the entry.
    EXPECT_EQ((std::vector<std::string>{"list_select_started [_root.screen1.list], 0",
                                        "list_select_finished [_root.screen1.list], 0"}),
              takeCalls());
}

}  // namespace

namespace menu_behaviour_backdrop_test {

// Whether the clip at the path is drawn (false when there is none).
bool shown(GFxMovieView* view, const char* path)
{
    const GFxObjectNode* clip = view ? view->FindObject(path) : nullptr;
    return clip && clip->GetDisplayInfo().GetVisible();
}

// The container's backdrop lies behind the screens when the menus open
// with a screen that asks for it (the front end) and stays hidden when they
// open with another (menus over the running song, which must show the
// stage). Without it the front end's frames between two screens and its
// screens' intros showed the cleared frame: white flashes.
TEST_F(MenuBehaviourTest, TheBackdropShowsOnlyUnderTheMenusFirstScreenThatAsksForIt)
{
    struct SCase {
        const char* first;
        const char* second;
        bool backdrop;
    };
    const SCase cases[] = {
        {"Title.swf", "List.swf", true},
        {"List.swf", "Title.swf", false},  // the first screen decides
    };
    addMovie("Backdrop.gfx", CMovieText("clip").clip("_root.contents"));
    open("Box", CMovieText("container").param("backdrop", "Background").param("backdrop_Title", "1"));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.first);
        GFxMovieView* fresh = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
        ASSERT_NE(nullptr, fresh);
        ASSERT_TRUE(fresh->Invoke("_root.vLoadDependencyIntoObject", nullptr, "%s, %s", "Backdrop.swf", "Background"));
        EXPECT_FALSE(shown(fresh, "_root.Background")) << "before any screen";
        ASSERT_TRUE(fresh->Invoke("_root.vPushScreen", nullptr, "%s", c.first));
        EXPECT_EQ(c.backdrop, shown(fresh, "_root.Background"));
        ASSERT_TRUE(fresh->Invoke("_root.vPopScreen", nullptr, ""));
        ASSERT_TRUE(fresh->Invoke("_root.vPushScreen", nullptr, "%s", c.second));
        EXPECT_EQ(c.backdrop, shown(fresh, "_root.Background"));
        fresh->Release();
    }
}

}  // namespace menu_behaviour_backdrop_test

namespace menu_behaviour_intro_test {

// A pushed screen comes in with its intro from its first frame, and the
// game's gotoAndPlay("intro") a few frames later lets it play on: the
// screen showed in full until then and jumped back to the intro's start
// (a flash of the whole panel, then nothing, then the fade).
TEST_F(MenuBehaviourTest, AScreenFadesInFromItsPushAndTheGamesIntroPlaysOn)
{
    open("Box", CMovieText("container").anim("_root.screen intro 10 from alpha=0").delay("screen_ready", 2));
    ASSERT_TRUE(view->Invoke("_root.vPushScreen", nullptr, "%s", "Menu.swf"));
    const GFxObjectNode* clip = view->FindObject("_root.screen1");
    ASSERT_NE(nullptr, clip);
    // The game asks for the intro on the third frame, as the screen base
    // does once the screen is ready.
    const int kIntroAsked = 2;
    float alphas[6] = {};
    for (int i = 0; i < 6; ++i) {
        float dx = 0.0f, dy = 0.0f, scale = 0.0f;
        clip->GetTweenState().Sample(&dx, &dy, &alphas[i], &scale);
        if (i == kIntroAsked) {
            GFxValue screen;
            ASSERT_TRUE(view->GetVariable(&screen, "_root.screen1"));
            ASSERT_TRUE(screen.GotoAndPlay("intro"));
        }
        frames(1);
    }
    EXPECT_FLOAT_EQ(0.0f, alphas[0]) << "the screen is pushed at the intro's start";
    for (int i = 1; i < 6; ++i)
        EXPECT_GT(alphas[i], alphas[i - 1]) << i;
    // The game's intro still hears its end.
    frames(10);
    const std::vector<std::string> calls = takeCalls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "set_screen_state 1")) << calls.size();
}

}  // namespace menu_behaviour_intro_test
