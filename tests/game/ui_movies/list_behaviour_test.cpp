// The list screens' movie behaviour: entries, focus, selection, locks and
// option toggles answered through the external interface.
#include "game/ui/movies/list_behaviour.h"
#include "tests/game/ui_movies/game_movies_fixture.h"

namespace {

// Drives the list behaviours through the functions the game invokes on a movie, and checks the
// calls that come back, the entries kept in the behaviour and the objects shown in the view.
// Functions change the state at once, while their reports are queued and reach the recorder in
// order when advance() runs the frames. Tests thus read state straight after a call but advance
// before they compare calls. Small movie texts set the list names, the delays and the art, and
// later fixtures add icon and cover movies that are loaded as children.
const char* const kListMovie =
    "GFXMOVIE 1\n"
    "behaviour list\n"
    "param lists r_list l_list\n"
    "delay list_select_finished 3\n";

class ListBehaviourTest : public GameMovieFilesTest {
protected:
    void SetUp() override
    {
        GameMovieFilesTest::SetUp();
        addMovie("flash\\List.gfx", kListMovie);
        view = play("flash\\List.gfx");
        ASSERT_NE(nullptr, view) << GFlashControlLogText().c_str();
        view->GetVariable(&rightList, "_root.r_list");
        ASSERT_TRUE(rightList.IsObject());
    }
    // Works out the argument count from trailing undefined values: a path alone sends 0, an index
    // sends 1, an index and a flag send 2. An undefined first value followed by a defined one
    // still sends 2, which lets a test pass an undefined index.
    bool on(const char* path, const GFxValue& a = GFxValue(), const GFxValue& b = GFxValue())
    {
        const GFxValue args[2] = {a, b};
        const unsigned count = b.IsUndefined() ? (a.IsUndefined() ? 0 : 1) : 2;
        return view->Invoke(path, nullptr, args, count);
    }
    // Labels count from $entry_0 on every call, so they match the entry's position only when the
    // list was empty before.
    void addEntries(int count)
    {
        for (int i = 0; i < count; ++i)
            on("_root.r_list.vAdd", GFxValue(("$entry_" + std::to_string(i)).c_str()), GFxValue(true));
    }
    bool idle()
    {
        GFxValue answer;
        EXPECT_TRUE(view->Invoke("_root.r_list.bIsIdle", &answer, nullptr, 0));
        return answer.GetBool();
    }
    CListBehaviour* behaviour() { return static_cast<CListBehaviour*>(view->GetBehaviour()); }

    GFxMovieView* view = nullptr;
    GFxValue rightList;
};

TEST_F(ListBehaviourTest, FocusMovesWithinTheListAndIsReportedAsAPair)
{
    addEntries(3);
    EXPECT_EQ("$entry_1", std::string(view->GetShownText("_root.r_list.item1.label").c_str()));
    // The default selection is read by vInitialize, so it has to be set before that call.
    view->SetVariable("_root.m_nDefaultSelection", GFxValue(1.0));
    ASSERT_TRUE(on("_root.vInitialize"));
    EXPECT_EQ(CallList{}, recorder->calls);  // one frame later
    EXPECT_EQ(CallList{"list_focus_gained(obj, 1)"}, advance(view));
    // The recorder writes every object as "obj" in its text, so the kept argument is compared to
    // tell which list was meant.
    EXPECT_EQ(rightList, recorder->lastArgs[0]);  // the list itself, by identity

    on("_root.r_list.vFocusOnNext", GFxValue(true));
    EXPECT_EQ((CallList{"list_focus_lost(obj, 1)", "list_focus_gained(obj, 2)"}), advance(view));
    on("_root.r_list.vFocusOnNext", GFxValue(true));  // the last entry: stays
    EXPECT_EQ(CallList{}, advance(view));
    on("_root.r_list.vFocusOnNext", GFxValue(false));
    // Starting from entry 2, the three backward moves go to 1, then to 0, then nowhere. That makes
    // two lost and gained pairs, all delivered in one frame in the order they happened.
    on("_root.r_list.vFocusOnNext", GFxValue(false));
    on("_root.r_list.vFocusOnNext", GFxValue(false));  // the first entry: stays
    EXPECT_EQ((CallList{"list_focus_lost(obj, 2)", "list_focus_gained(obj, 1)", "list_focus_lost(obj, 1)",
                        "list_focus_gained(obj, 0)"}),
              advance(view));
    EXPECT_EQ(0, behaviour()->FindList("r_list")->focus);
}

TEST_F(ListBehaviourTest, TheDefaultSelectionIsClampedToTheEntries)
{
    addEntries(2);
    // With two entries the valid range is 0 to 1: 7 becomes 1 and -3 becomes 0. A string is not
    // converted, so "1" counts as no number and gives 0, as an undefined value does.
    const struct {
        GFxValue wanted;
        const char* gained;
    } cases[] = {
        {GFxValue(7.0), "list_focus_gained(obj, 1)"},
        {GFxValue(-3.0), "list_focus_gained(obj, 0)"},
        {GFxValue("1"), "list_focus_gained(obj, 0)"},
        {GFxValue(), "list_focus_gained(obj, 0)"},
    };
    // The same view is initialized again for each case. Only a gained call is expected every time,
    // even when another entry had the focus before or the focus stays at 0.
    for (const auto& c : cases) {
        view->SetVariable("_root.m_nDefaultSelection", c.wanted);
        on("_root.vInitialize");
        EXPECT_EQ(CallList{c.gained}, advance(view)) << c.wanted.ToLogText().c_str();
    }
}

TEST_F(ListBehaviourTest, ChoosingAnEntryStartsAndFinishesItsSelection)
{
    addEntries(3);
    on("_root.vInitialize");
    // Delivers the report of the first focus on entry 0, so that it does not mix with the calls
    // compared below.
    advance(view);
    EXPECT_TRUE(idle());
    // The second argument asks for the entry to be selected as well as focused. The list is busy
    // from this call on, before any frame reports it.
    ASSERT_TRUE(on("_root.r_list.vChangeFocus", GFxValue(2.0), GFxValue(true)));
    EXPECT_FALSE(idle());
    // The delay counts from the choice: the start comes in frame 1, nothing in frame 2 and the
    // finish in frame 3. The start names the list alone, the finish also the entry.
    EXPECT_EQ((CallList{"list_focus_lost(obj, 0)", "list_focus_gained(obj, 2)", "list_select_started(obj)"}),
              advance(view));
    EXPECT_EQ(CallList{}, advance(view));
    EXPECT_FALSE(idle());
    EXPECT_EQ(CallList{"list_select_finished(obj, 2)"}, advance(view));  // the file's delay: 3 frames
    EXPECT_TRUE(idle());
    // Starts out as true, so a call that left the answer untouched would not pass for a list at
    // rest.
    GFxValue scrolling(true);
    EXPECT_TRUE(view->Invoke("_root.r_list.bIsScrolling", &scrolling, nullptr, 0));
    EXPECT_TRUE(scrolling.IsBool());
    EXPECT_FALSE(scrolling.GetBool());
}

TEST_F(ListBehaviourTest, WithANumberSelectFlagOnlyANumberFlagSelects)
{
    // With select_flag set to number, a flag of true merely moves the focus and 1.0 is what
    // selects. Without the parameter, as in the other tests, true selects.
    addMovie("flash\\Title.gfx", "GFXMOVIE 1\nbehaviour list\nparam lists list\nparam select_flag number\n");
    GFxMovieView* title = play("flash\\Title.gfx");
    ASSERT_NE(nullptr, title);
    const GFxValue add[2] = {GFxValue("$Panel_SplashScreen_2"), GFxValue(true)};
    title->Invoke("_root.list.vAdd", nullptr, add, 2);
    const GFxValue focusOnly[2] = {GFxValue(0.0), GFxValue(true)};
    title->Invoke("_root.list.vChangeFocus", nullptr, focusOnly, 2);
    EXPECT_EQ(CallList{"list_focus_gained(obj, 0)"}, advance(title, 3));
    const GFxValue select[2] = {GFxValue(0.0), GFxValue(1.0)};
    title->Invoke("_root.list.vChangeFocus", nullptr, select, 2);
    // The entry already had the focus, so choosing it again reports the selection without a lost
    // or gained call.
    EXPECT_EQ((CallList{"list_select_started(obj)", "list_select_finished(obj, 0)"}), advance(title, 3));
}

TEST_F(ListBehaviourTest, LockedEntriesAndOptionEntriesAnswerTheirOwnCalls)
{
    addEntries(3);
    on("_root.vSetButtonLock", GFxValue(1.0), GFxValue(true));
    on("_root.r_list.vChangeFocus", GFxValue(1.0), GFxValue(true));
    // A lock does not keep the focus away. The entry gains it as usual, and the locked call then
    // takes the place of the selection's start and finish.
    EXPECT_EQ((CallList{"list_focus_gained(obj, 1)", "list_locked_item_selected()"}), advance(view, 3));
    on("_root.vSetButtonLock", GFxValue(1.0), GFxValue(false));
    on("_root.r_list.vChangeFocus", GFxValue(1.0), GFxValue(true));
    EXPECT_EQ((CallList{"list_select_started(obj)", "list_select_finished(obj, 1)"}), advance(view, 3));

    // Option values are numbered in the order they are added: $Panel_Options_12 is value 0 and
    // $Panel_Options_11 is value 1, whatever numbers their labels carry.
    on("_root.vAddOptions", GFxValue(0.0), GFxValue("$Panel_Options_12"));
    on("_root.vAddOptions", GFxValue(0.0), GFxValue("$Panel_Options_11"));
    on("_root.vSetOption", GFxValue(0.0), GFxValue(1.0));
    on("_root.vSetOption", GFxValue(0.0), GFxValue(5.0));  // no such value: ignored
    EXPECT_EQ("$Panel_Options_11", std::string(view->GetShownText("_root.r_list.item0.option1").c_str()));
    // A reference into the list's entries, read again after the toggle below. Adding an entry in
    // between could move the storage and leave it dangling.
    const CListBehaviour::SEntry& option = behaviour()->FindList("r_list")->entries[0];
    EXPECT_EQ(1, option.option);
    on("_root.r_list.vChangeFocus", GFxValue(0.0), GFxValue(true));
    // Choosing an entry with options steps to the next value and wraps round, here from 1 of two
    // values back to 0. It replaces the selection, so the list stays idle.
    EXPECT_EQ((CallList{"list_focus_lost(obj, 1)", "list_focus_gained(obj, 0)", "list_option_item_toggled(obj, 0)"}),
              advance(view, 3));
    EXPECT_EQ(0, option.option);
    EXPECT_TRUE(idle());
}

TEST_F(ListBehaviourTest, RootAppendsGoToTheMainListWithTheirLocks)
{
    const GFxValue song[9] = {GFxValue(4.0), GFxValue("$Song_4"), GFxValue("$Brand"), GFxValue("art"),
                              GFxValue(3.0), GFxValue(true),      GFxValue(true),     GFxValue(0.0),
                              GFxValue(0.0)};
    ASSERT_TRUE(view->Invoke("_root.vAddSong", nullptr, song, 9));
    // The lock is the fourth value. The fifth is true here, so reading the wrong one would show up
    // as a locked badge.
    const GFxValue badge[5] = {GFxValue("$Badge"), GFxValue("$Line"), GFxValue("AI_x.swf"), GFxValue(false),
                               GFxValue(true)};
    ASSERT_TRUE(view->Invoke("_root.vAddAchievement", nullptr, badge, 5));
    const CListBehaviour::SList* list = behaviour()->FindList("r_list");
    ASSERT_EQ(2u, list->entries.size());
    EXPECT_EQ("$Song_4", list->entries[0].label);
    EXPECT_TRUE(list->entries[0].locked);
    EXPECT_EQ("$Badge", list->entries[1].label);
    EXPECT_FALSE(list->entries[1].locked);
    EXPECT_TRUE(behaviour()->FindList("l_list")->entries.empty());
    EXPECT_EQ(nullptr, behaviour()->FindList("list"));  // not named by the movie file
}

TEST_F(ListBehaviourTest, SongEntriesKeepTheirIdUnderTheRootsPropertyName)
{
    // The game asks for the id by the name stored in this variable, so the test fetches the name
    // from the movie too instead of writing it out.
    GFxValue property;
    ASSERT_TRUE(view->GetVariable(&property, "_root.SONG_DATA_ID"));
    ASSERT_TRUE(property.IsString());
    for (double id : {12.0, 34.0}) {
        const GFxValue song[6] = {GFxValue(id), GFxValue("$Song"), GFxValue(""), GFxValue("art"), GFxValue(1.0),
                                  GFxValue(false)};
        view->Invoke("_root.vAddSong", nullptr, song, 6);
    }
    // An id that is not a number does not stop the append: the song takes position 2 with no id,
    // and the plain entry added next lands at position 3.
    const GFxValue noId[2] = {GFxValue("twelve"), GFxValue("$Song")};
    view->Invoke("_root.vAddSong", nullptr, noId, 2);
    addEntries(1);
    struct SCase {
        GFxValue position;
        GFxValue name;
        GFxValue answer;
    };
    const SCase cases[] = {
        {GFxValue(0.0), property, GFxValue(12.0)}, {GFxValue(1.0), property, GFxValue(34.0)},
        {GFxValue(2.0), property, GFxValue()},     // added without a number
        {GFxValue(3.0), property, GFxValue()},     // a plain entry
        {GFxValue(4.0), property, GFxValue()},     // no entry
        {GFxValue(-1.0), property, GFxValue()},    {GFxValue(0.0), GFxValue("label"), GFxValue()},
        {GFxValue(0.0), GFxValue(), GFxValue()},
    };
    for (const SCase& c : cases) {
        const GFxValue args[2] = {c.position, c.name};
        // Preset to 7 so that an undefined result proves the call cleared the answer and did not
        // just leave it alone.
        GFxValue answer(7.0);
        ASSERT_TRUE(view->Invoke("_root.r_list.oGetItemProperty", &answer, args, 2));
        EXPECT_EQ(c.answer, answer) << c.position.ToLogText().c_str() << " " << c.name.ToLogText().c_str();
    }
}

TEST_F(ListBehaviourTest, TheListScrollsForTheMovieFilesFramesAfterEachMove)
{
    addMovie("flash\\Scroll.gfx", "GFXMOVIE 1\nbehaviour list\nparam lists r_list\ndelay list_scroll 2\n");
    GFxMovieView* scroll = play("flash\\Scroll.gfx");
    ASSERT_NE(nullptr, scroll);
    auto scrolling = [&](GFxMovieView* v) {
        GFxValue answer;
        EXPECT_TRUE(v->Invoke("_root.r_list.bIsScrolling", &answer, nullptr, 0));
        return answer.GetBool();
    };
    const GFxValue label("$e");
    for (int i = 0; i < 3; ++i)
        scroll->Invoke("_root.r_list.vAdd", nullptr, &label, 1);
    // Adding entries does not start a scroll; only the move of the focus below does. With a delay
    // of 2 the list scrolls right after the move and after frame 1, and rests after frame 2.
    EXPECT_FALSE(scrolling(scroll));
    const GFxValue forward(true);
    scroll->Invoke("_root.r_list.vFocusOnNext", nullptr, &forward, 1);
    EXPECT_TRUE(scrolling(scroll));
    advance(scroll);
    EXPECT_TRUE(scrolling(scroll));
    advance(scroll);
    EXPECT_FALSE(scrolling(scroll));
    // Without the delay the list never scrolls.
    addEntries(3);
    on("_root.r_list.vFocusOnNext", GFxValue(true));
    GFxValue answer;
    view->Invoke("_root.r_list.bIsScrolling", &answer, nullptr, 0);
    EXPECT_EQ(GFxValue(false), answer);
}

TEST_F(ListBehaviourTest, SlidesAreKeptOnTheEntries)
{
    addEntries(2);
    // Gives entry 1 the focus first, because the next call names no index and goes to whichever
    // entry is focused.
    on("_root.r_list.vChangeFocus", GFxValue(1.0), GFxValue(true));
    on("_root.r_list.vSetFocusedButtonSlidePercentage", GFxValue(1.0));
    on("_root.r_list.vSetButtonSlidePercentage", GFxValue(0.0), GFxValue(0.5));
    const CListBehaviour::SList* list = behaviour()->FindList("r_list");
    EXPECT_EQ(1.0, list->entries[1].slide);
    EXPECT_EQ(0.5, list->entries[0].slide);
    GFxValue slide;
    // The slide is also set on the entry's object in the movie, so both the behaviour's copy and
    // the shown one are checked.
    EXPECT_TRUE(view->GetVariable(&slide, "_root.r_list.item1.slide"));
    EXPECT_EQ(GFxValue(1.0), slide);
}

TEST_F(ListBehaviourTest, CallsThatNameNoEntryChangeNothing)
{
    on("_root.r_list.vFocusOnNext", GFxValue(true));   // an empty list
    on("_root.vInitialize");
    addEntries(2);
    const GFxValue nan(0.0 / 0.0);
    // The list has entries 0 and 1, so 2 is just past the end. 1e300 and NaN do not fit an int and
    // have to be refused before any conversion; a string and an undefined value are no index at
    // all.
    const GFxValue bad[] = {GFxValue(2.0), GFxValue(-1.0), GFxValue(1e300), nan, GFxValue("1"), GFxValue()};
    for (const GFxValue& index : bad) {
        on("_root.r_list.vChangeFocus", index, GFxValue(true));
        on("_root.vSetButtonLock", index, GFxValue(true));
        on("_root.vAddOptions", index, GFxValue("$x"));
        on("_root.r_list.vSetButtonSlidePercentage", index, GFxValue(1.0));
    }
    on("_root.r_list.vSetFocusedButtonSlidePercentage", GFxValue(1.0));  // nothing focused
    on("_root.r_list.vAdd");  // no arguments: an empty label
    // Four frames go past the 3-frame delay of list_select_finished, so a selection wrongly
    // started above would be seen.
    EXPECT_EQ(CallList{}, advance(view, 4));
    const CListBehaviour::SList* list = behaviour()->FindList("r_list");
    // The two added entries plus the one from the bare vAdd; the calls with bad indexes added
    // none.
    ASSERT_EQ(3u, list->entries.size());
    for (const auto& entry : list->entries) {
        EXPECT_FALSE(entry.locked);
        EXPECT_EQ(0, entry.optionCount);
        EXPECT_EQ(0.0, entry.slide);
    }
    EXPECT_TRUE(idle());
}

TEST_F(ListBehaviourTest, AScreenMovieHostedUnderAClipKeepsItsListsThere)
{
    addMovie("flash\\Host.gfx", "GFXMOVIE 1\nbehaviour clip\nclip _root.screen1\n");
    // Names no lists, so the behaviour falls back to its three default names. The focus delay of 2
    // belongs to this child, not to the host.
    addMovie("flash\\ScrollingListScreen.gfx", "GFXMOVIE 1\nbehaviour list\ndelay list_focus 2\n");
    GFxMovieView* host = play("flash\\Host.gfx");
    ASSERT_NE(nullptr, host);
    GFxBehaviour* child = nullptr;
    ASSERT_TRUE(GFxLoadChildMovie(*host, "ScrollingListScreen.swf", "_root.screen1", &child));
    CListBehaviour* list = static_cast<CListBehaviour*>(child);
    ASSERT_EQ(3, list->GetListCount());  // the default names
    EXPECT_EQ("_root.screen1.r_list", list->GetList(0)->path);
    EXPECT_NE(nullptr, host->FindObject("_root.screen1.l_list"));
    // The host itself runs a plain clip behaviour, so the test hands calls straight to the child's
    // behaviour, with the node each function is called on: the list for vAdd, the screen clip for
    // vInitialize.
    GFxObjectNode* node = host->FindObject("_root.screen1.r_list");
    const GFxValue add[2] = {GFxValue("$a"), GFxValue(true)};
    EXPECT_TRUE(list->OnInvoke(*host, *node, "vAdd", add, 2, nullptr));
    EXPECT_TRUE(list->OnInvoke(*host, *host->FindObject("_root.screen1"), "vInitialize", nullptr, 0, nullptr));
    // The child's reports come out through the host's frames: nothing in the first, the gained
    // focus in the second.
    EXPECT_EQ(CallList{}, advance(host));
    EXPECT_EQ(CallList{"list_focus_gained(obj, 0)"}, advance(host));  // the child's own delay
    delete child;
}

}  // namespace

namespace {

// The badge gallery's movie: badges with icon movies, and the details panel.
const char* const kBadgeMovie =
    "GFXMOVIE 2\n"
    "behaviour list\n"
    "param lists r_list l_list\n"
    "clip _root.details x=30 y=90 w=270 h=290\n"
    "clip _root.details.icon x=100 y=60\n"
    "style r_list_item x=330 y=90 w=280 h=36\n"
    "style r_list_icon x=6 y=4\n";

// Plays the badge gallery with two icon movies that differ only in fill colour, so a test can tell
// which icon is shown by reading its fill. Missing and hidden icons both read as 0.
class BadgeListBehaviourTest : public GameMovieFilesTest {
protected:
    void SetUp() override
    {
        GameMovieFilesTest::SetUp();
        addMovie("flash\\Badges.gfx", kBadgeMovie);
        addMovie("flash\\AI_star.gfx", "GFXMOVIE 2\nbehaviour clip\nclip _root.contents w=28 h=28 fill=#FFD000FF\n");
        addMovie("flash\\AI_locked.gfx", "GFXMOVIE 2\nbehaviour clip\nclip _root.contents w=28 h=28 fill=#404040FF\n");
        view = play("flash\\Badges.gfx");
        ASSERT_NE(nullptr, view) << GFlashControlLogText().c_str();
        // Set before a test adds badges, since a locked badge is expected to show this movie's
        // icon as soon as it is in the list.
        view->SetVariable("_root.m_szLockedAchievementIcon", GFxValue("AI_locked.swf"));
    }
    void addBadge(const char* name, const char* line, const char* icon, bool locked, bool badge)
    {
        const GFxValue args[5] = {GFxValue(name), GFxValue(line), GFxValue(icon), GFxValue(locked),
                                  GFxValue(badge)};
        ASSERT_TRUE(view->Invoke("_root.vAddAchievement", nullptr, args, 5));
    }
    // The fill of the icon shown in the clip at path; 0 when none shows.
    unsigned iconFill(const char* path)
    {
        // The icon movie's own _root.contents ends up below the clip it was loaded into, so its
        // colour is found at path + ".contents".
        const GFxObjectNode* icon = view->FindObject(path);
        const GFxObjectNode* contents = view->FindObject((std::string(path) + ".contents").c_str());
        if (!icon || !contents || !icon->GetDisplayInfo().GetVisible())
            return 0;
        return contents->GetLook().fill;
    }
    // Moves the focus by initializing the list again with a new default selection. The index has
    // to name an existing entry, or it would be clamped to another one.
    void focus(int index)
    {
        view->SetVariable("_root.m_nDefaultSelection", GFxValue(double(index)));
        ASSERT_TRUE(view->Invoke("_root.vInitialize", nullptr, nullptr, 0));
    }

    GFxMovieView* view = nullptr;
};

TEST_F(BadgeListBehaviourTest, AnEarnedBadgeShowsItsIconALockedOneTheLockedIconAndBackNone)
{
    addBadge("$Earned", "$EarnedLine", "AI_star.swf", false, true);
    addBadge("$Locked", "$LockedLine", "AI_star.swf", true, true);
    addBadge("$Back", "", "empty", false, false);
    // Movie files write a colour as red, green, blue, alpha, while the look holds alpha first:
    // #FFD000FF is read back as 0xFFFFD000.
    EXPECT_EQ(0xFFFFD000u, iconFill("_root.r_list.item0.icon"));
    // The locked badge was given the same star movie as the earned one, so this colour can come
    // only from the locked icon set on the root.
    EXPECT_EQ(0xFF404040u, iconFill("_root.r_list.item1.icon"));
    // The entry without a badge has no icon object at all, which is more than having a hidden one.
    EXPECT_EQ(nullptr, view->FindObject("_root.r_list.item2.icon"));
    // Placed by the list's icon style inside its entry.
    EXPECT_DOUBLE_EQ(6.0, view->FindObject("_root.r_list.item0.icon")->GetDisplayInfo().GetX());
    EXPECT_DOUBLE_EQ(4.0, view->FindObject("_root.r_list.item0.icon")->GetDisplayInfo().GetY());
}

TEST_F(BadgeListBehaviourTest, TheDetailsFollowTheFocus)
{
    addBadge("$Earned", "$EarnedLine", "AI_star.swf", false, true);
    addBadge("$Locked", "$LockedLine", "AI_star.swf", true, true);
    addBadge("$Back", "", "empty", false, false);
    focus(1);
    // No frame is run after the focus moves: the details change within the call, unlike the
    // reports to the game.
    EXPECT_EQ("$Locked", view->GetShownText("_root.details.name"));
    EXPECT_EQ("$LockedLine", view->GetShownText("_root.details.description"));
    EXPECT_EQ(0xFF404040u, iconFill("_root.details.icon"));
    const GFxValue up(false);
    ASSERT_TRUE(view->Invoke("_root.r_list.vFocusOnNext", nullptr, &up, 1));  // up, to the earned one
    EXPECT_EQ("$Earned", view->GetShownText("_root.details.name"));
    EXPECT_EQ(0xFFFFD000u, iconFill("_root.details.icon"));
    focus(2);
    EXPECT_EQ("$Back", view->GetShownText("_root.details.name"));
    EXPECT_EQ("", view->GetShownText("_root.details.description"));
    EXPECT_EQ(0u, iconFill("_root.details.icon"));  // hidden for an entry without an icon
}

TEST_F(BadgeListBehaviourTest, AMissingIconMovieLeavesTheEntryWithoutAnIcon)
{
    addBadge("$Odd", "$OddLine", "AI_nothing.swf", false, true);
    // The icon's movie was never added, yet the entry must still be kept, with its name shown in
    // the details.
    ASSERT_EQ(1u, static_cast<CListBehaviour*>(view->GetBehaviour())->FindList("r_list")->entries.size());
    EXPECT_EQ(0u, iconFill("_root.r_list.item0.icon"));
    focus(0);
    EXPECT_EQ("$Odd", view->GetShownText("_root.details.name"));
    EXPECT_EQ(0u, iconFill("_root.details.icon"));
}

}  // namespace

namespace song_select_art_test {

// The art_clip parameter names the clip under the root that receives the focused song's cover, and
// art_missing the movie to show when the song's own art cannot be loaded.
const char* const kSongSelectMovie =
    "GFXMOVIE 2\n"
    "behaviour song_select\n"
    "param lists r_list l_list\n"
    "param art_clip art\n"
    "param art_missing Record.swf\n"
    "clip _root.art x=40 y=100 w=240 h=240\n";

class SongSelectArtTest : public GameMovieFilesTest {
protected:
    void SetUp() override
    {
        GameMovieFilesTest::SetUp();
        addMovie("flash\\SongSelect.gfx", kSongSelectMovie);
        addMovie("flash\\Known.gfx", "GFXMOVIE 2\nbehaviour clip\nclip _root.contents w=28 h=28 fill=#FFD000FF\n");
        addMovie("flash\\Record.gfx", "GFXMOVIE 2\nbehaviour clip\nclip _root.contents w=28 h=28 fill=#404040FF\n");
        view = play("flash\\SongSelect.gfx");
        ASSERT_NE(nullptr, view) << GFlashControlLogText().c_str();
    }
    // The fourth value is the art movie's name; the rest are fixed fillers, as these tests compare
    // the cover alone.
    void addSong(int id, const char* art)
    {
        const GFxValue song[9] = {GFxValue(double(id)), GFxValue("$Song"), GFxValue("$Brand"), GFxValue(art),
                                  GFxValue(1.0),        GFxValue(false),   GFxValue(true),     GFxValue(0.0),
                                  GFxValue(0.0)};
        ASSERT_TRUE(view->Invoke("_root.vAddSong", nullptr, song, 9));
    }
    // The fill of the art shown; 0 when none shows.
    unsigned artFill()
    {
        // The art is loaded as a child called cover inside the art clip. The clip itself always
        // exists in this movie, so the test looks at cover and its contents instead.
        const GFxObjectNode* cover = view->FindObject("_root.art.cover");
        const GFxObjectNode* contents = view->FindObject("_root.art.cover.contents");
        if (!cover || !contents || !cover->GetDisplayInfo().GetVisible())
            return 0;
        return contents->GetLook().fill;
    }

    GFxMovieView* view = nullptr;
};

// A song whose art movie the disc does not carry shows the movie's art for
// missing art, not an empty frame; a song with art shows its own.
TEST_F(SongSelectArtTest, ASongWithoutItsArtShowsTheArtForMissingArt)
{
    addSong(0, "Known.swf");
    addSong(1, "Gone.swf");
    view->SetVariable("_root.m_nDefaultSelection", GFxValue(0.0));
    ASSERT_TRUE(view->Invoke("_root.vInitialize", nullptr, nullptr, 0));
    EXPECT_EQ(0xFFFFD000u, artFill());
    const GFxValue down(true);
    ASSERT_TRUE(view->Invoke("_root.r_list.vFocusOnNext", nullptr, &down, 1));
    EXPECT_EQ(0xFF404040u, artFill());
    const GFxValue up(false);
    ASSERT_TRUE(view->Invoke("_root.r_list.vFocusOnNext", nullptr, &up, 1));
    EXPECT_EQ(0xFFFFD000u, artFill());
}

}  // namespace song_select_art_test
