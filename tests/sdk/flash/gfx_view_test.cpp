// The Flash kit stand-in's views: variables by path, invokes by value and
// format list reaching the behaviour, callbacks after their frame delays
// (and a view released inside its own callback), values compared by type
// and content, texts through the translator, keys, child movies, the
// renderer's record and control.h's failing and silent movies.
#include <gtest/gtest.h>

#include <cwchar>

#include "sdk/flash/gfx_movie_file.h"
#include "sdk/flash/gfx_renderer.h"
#include "tests/sdk/flash/flash_fixture.h"

namespace {

// Answers "ask" with the callback "answer" (its arguments) after the
// movie's "answer" delay; has no "missing"; counts frames and keys.
class CEchoBehaviour : public GFxBehaviour {
public:
    // The return value becomes that of the view's Invoke: false means the movie has no such
    // method. The result of "ask" is the number of its arguments, and other method names go on to
    // the base class.
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned count, GFxValue* result) override
    {
        if (std::strcmp(method, "missing") == 0)
            return false;
        if (std::strcmp(method, "ask") == 0) {
            // The delay comes from the file of the movie this behaviour runs, or is 1 if the file
            // gives none, so a test sets the timing with a delay line.
            QueueCallback(view, GetDelay(view, "answer", 1), "answer", args, count);
            if (result)
                result->SetNumber(count);
            return true;
        }
        return GFxBehaviour::OnInvoke(view, target, method, args, count, result);
    }
    void OnFrame(GFxMovieView&) override { ++frames; }
    void OnKey(GFxMovieView&, const GFxKeyEvent& event) override { keys.push_back(int(event.KeyCode)); }
    int frames = 0;
    // Shared by every behaviour of this class, so the codes can be read without reaching for the
    // behaviour of one view. It keeps what earlier tests put in, so a test has to clear it before
    // it looks.
    static std::vector<int> keys;
};
std::vector<int> CEchoBehaviour::keys;

// Registers the name while globals are set up, before main runs a test, so that movies can name
// test_echo. The variable is there only to have the call made.
const bool sEchoRegistered = GFxRegisterBehaviour("test_echo", []() -> GFxBehaviour* { return new CEchoBehaviour; });

// Looks "$" keys up in a fixed table; other texts stay.
class CTableTranslator : public GFxTranslator {
public:
    void Translate(TranslateInfo* info) override
    {
        if (std::wcscmp(info->GetKey(), L"$ui_title") == 0)
            info->SetResult(L"Dance!");
    }
};

struct ViewTest : ::testing::Test {
    SFlashFixture flash;
};

TEST_F(ViewTest, VariablesLiveAtRootAndLevelPaths)
{
    flash.add("m.gfx", CFlashMovieBuilder("test_echo").clip("_root.header").clip("_level999.cursor").build());
    GFxMovieView* view = flash.view("m.gfx");
    ASSERT_NE(nullptr, view);
    EXPECT_TRUE(view->SetVariable("SYSTEM_WII", GFxValue(2)));  // a name alone is _root's
    GFxValue value;
    EXPECT_TRUE(view->GetVariable(&value, "_root.SYSTEM_WII"));
    EXPECT_EQ(GFxValue(2), value);
    EXPECT_TRUE(view->GetVariable(&value, "_level0.SYSTEM_WII"));  // _root is _level0
    EXPECT_EQ(GFxValue(2), value);
    EXPECT_TRUE(view->SetVariable("_level999.cursor._visible", GFxValue(false)));
    EXPECT_TRUE(view->GetVariable(&value, "_level999.cursor._visible"));
    EXPECT_EQ(GFxValue(false), value);
    EXPECT_TRUE(view->SetVariable("_root.header.title", "text"));
    EXPECT_STREQ("\"text\"", GFlashControlLastArgs(eFlashLog_Variable, "_root.header.title"));
    // A parent that does not exist, a level that does not exist, bad paths.
    EXPECT_FALSE(view->SetVariable("_root.nothing.x", GFxValue(1)));
    EXPECT_FALSE(view->SetVariable("_level5.x", GFxValue(1)));
    EXPECT_FALSE(view->SetVariable("_root..x", GFxValue(1)));
    EXPECT_FALSE(view->SetVariable(nullptr, GFxValue(1)));
    // A number set beforehand, so a failed read is seen to clear its result to Undefined instead
    // of leaving the old 7.
    value.SetNumber(7);
    EXPECT_FALSE(view->GetVariable(&value, "_root.header.none"));
    EXPECT_TRUE(value.IsUndefined());
    EXPECT_FALSE(view->GetVariable(&value, "_level12345"));
    // Levels and clips are objects.
    ASSERT_TRUE(view->GetVariable(&value, "_level999"));
    EXPECT_TRUE(value.IsDisplayObject());
    GFxValue cursor;
    ASSERT_TRUE(value.GetMember("cursor", &cursor));
    GFxValue again;
    view->GetVariable(&again, "_level999.cursor");
    EXPECT_EQ(cursor, again);  // the same object
    view->Release();
}

TEST_F(ViewTest, InvokesReachTheBehaviourWithValuesOrAFormatList)
{
    // The delay of 0 makes each answer arrive inside its own Invoke, which is why this test checks
    // the calls without an Advance.
    flash.add("m.gfx", CFlashMovieBuilder("test_echo").clip("_root.list").delay("answer", 0).build());
    GFxMovieView* view = flash.view("m.gfx");
    ASSERT_NE(nullptr, view);
    CRecordingInterface* game = new CRecordingInterface;
    view->SetExternalInterface(game);
    GFxValue result;
    EXPECT_TRUE(view->Invoke("_root.ask", &result, "%s, %d", "MouseCursor.swf", 999));
    EXPECT_EQ(GFxValue(2), result);
    EXPECT_STREQ("\"MouseCursor.swf\", 999", GFlashControlLastArgs(eFlashLog_Invoke, "_root.ask"));
    // Commas part the format list with or without a space behind them. %ls takes a wide string,
    // which the game's record shows as a plain quoted "w".
    EXPECT_TRUE(view->Invoke("_root.list.ask", nullptr, "%u,%f, %ls", 7u, 0.5, L"w"));
    const GFxValue args[] = {GFxValue(true), GFxValue(GFxValue::VT_Null)};
    EXPECT_TRUE(view->Invoke("ask", nullptr, args, 2));
    EXPECT_TRUE(view->Invoke("_root.ask", nullptr, static_cast<const char*>(nullptr)));
    EXPECT_EQ((std::vector<std::string>{"answer(\"MouseCursor.swf\", 999)", "answer(7, 0.5, \"w\")",
                                        "answer(true, null)", "answer"}),
              game->calls);
    // Bad format lists, methods the movie lacks, objects that do not exist.
    for (const char* format : {"%x", "%s,", "%s %s", "text", "%"})
        EXPECT_FALSE(view->Invoke("_root.ask", &result, format, "a", "b")) << format;
    EXPECT_FALSE(view->Invoke("_root.missing", nullptr, ""));
    EXPECT_FALSE(view->Invoke("_root.nothing.ask", nullptr, ""));
    EXPECT_FALSE(view->Invoke("_root.", nullptr, ""));
    EXPECT_EQ(4u, game->calls.size());
    // An invoke on an object value goes to the same behaviour.
    GFxValue list;
    ASSERT_TRUE(view->GetVariable(&list, "_root.list"));
    EXPECT_TRUE(list.Invoke("ask", nullptr, GFxValue("x")));
    EXPECT_FALSE(list.Invoke("missing"));
    EXPECT_EQ("answer(\"x\")", game->calls.back());
    // The log holds attempts, not successes: the refused call is counted, under the path of the
    // object it was made on.
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.list.missing"));
    game->Release();
    view->Release();
    // Once the view is gone its objects answer nothing.
    EXPECT_FALSE(list.Invoke("ask"));
    EXPECT_FALSE(list.GotoAndPlay("intro"));
    EXPECT_FALSE(list.SetDisplayInfo(GFxValue::DisplayInfo(false)));
}

TEST_F(ViewTest, CallbacksArriveAfterTheirFrameDelaysInOrder)
{
    flash.add("m.gfx", CFlashMovieBuilder("test_echo").delay("answer", 2).build());
    GFxMovieView* view = flash.view("m.gfx");
    CRecordingInterface* game = new CRecordingInterface;
    view->SetExternalInterface(game);
    view->Invoke("_root.ask", nullptr, "%d", 1);
    view->Invoke("_root.ask", nullptr, "%d", 2);
    EXPECT_EQ(2, view->GetQueuedCallbackCount());
    // A frame is one call of Advance, however little time it is given; here 0 seconds. The first
    // two answers were asked for at frame 0 and are due at frame 2, so frame 1 brings none. The
    // third, asked for at frame 1, is due at frame 3.
    view->Advance(0.0f, 2);
    EXPECT_TRUE(game->calls.empty());
    view->Invoke("_root.ask", nullptr, "%d", 3);
    view->Advance(1 / 60.0f, 2);
    EXPECT_EQ((std::vector<std::string>{"answer(1)", "answer(2)"}), game->calls);
    view->Advance(1 / 60.0f, 2);
    EXPECT_EQ(3u, game->calls.size());
    EXPECT_EQ(3u, view->GetFrameCount());
    EXPECT_EQ(3, static_cast<CEchoBehaviour*>(view->GetBehaviour())->frames);
    EXPECT_EQ(3, GFlashControlCount(eFlashLog_Callback, "answer"));
    game->Release();
    view->Release();
}

TEST_F(ViewTest, AViewReleasedInsideItsOwnCallbackIsNotTouchedAfterwards)
{
    flash.add("m.gfx", CFlashMovieBuilder("test_echo").build());
    GFxMovieView* view = flash.view("m.gfx");
    CRecordingInterface* game = new CRecordingInterface;
    GFxMovieView* held = view;
    // Setting held to null after the release keeps a further callback from releasing the view
    // twice, and shows the test that the callback ran.
    game->onCall = [&held](GFxMovieView* from, const char*) {
        if (held == from) {
            held->Release();  // the game's last reference
            held = nullptr;
        }
    };
    view->SetExternalInterface(game);
    // From here the view has the only reference to the handler, so releasing the view inside the
    // callback can take away the handler whose Callback is still running.
    game->Release();  // the view holds the handler
    // The movie sets no delay, so both answers use the fallback of 1 and fall due in the next
    // Advance. The second is still waiting when the first frees the view.
    view->Invoke("_root.ask", nullptr, "%d, %d", 1, 2);
    view->Invoke("_root.ask", nullptr, "%d", 3);
    // Counted before, to show that the view is really gone afterwards. The handler may be gone
    // too, so its calls cannot be looked at; the count and held are what is left to check.
    const int views = GFlashControlGetViewCount();
    view->Advance(0.1f);  // both due: the first releases the view
    EXPECT_EQ(nullptr, held);
    EXPECT_EQ(views - 1, GFlashControlGetViewCount());
}

TEST(GfxValueTest, ValuesAreEqualByTypeAndContentObjectsByIdentity)
{
    // Two nodes with the same path and no view: only their identity tells them apart, so the
    // values made from them must not be equal.
    GFxObjectNode* node = new GFxObjectNode(nullptr, "_root.a", false);
    GFxObjectNode* other = new GFxObjectNode(nullptr, "_root.a", false);
    const GFxValue object = GFxValue::FromObject(node);
    const GFxValue values[] = {GFxValue(),          GFxValue(GFxValue::VT_Null), GFxValue(true), GFxValue(false),
                               GFxValue(1.0),       GFxValue(2),                 GFxValue("1"),  GFxValue("one"),
                               GFxValue(L"one"),    object,                      GFxValue::FromObject(other)};
    const int count = int(sizeof values / sizeof values[0]);
    // All 121 pairs of the eleven values, in both orders, are equal just on the diagonal. The
    // close neighbours matter most: true, 1.0 and "1" are of three types, and "one" differs from
    // L"one" because narrow and wide strings are types of their own.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            EXPECT_EQ(i == j, values[i] == values[j]) << i << " " << j;
    // The std::string has its own buffer, so this passes only if the characters are compared and
    // not the pointers.
    EXPECT_EQ(GFxValue("one"), GFxValue(std::string("one").c_str()));
    EXPECT_EQ(object, GFxValue::FromObject(node));
    EXPECT_EQ(3, node->GetRefCount());  // ours, object's and the table's copy; the temporary's is gone
    // Copies hold the object; a value set to something else lets it go.
    GFxValue copy = object;
    copy.SetString(copy.GetString());
    EXPECT_TRUE(copy.IsString());
    EXPECT_STREQ("", copy.GetString());
    // Wrong-type reads give neutral values; members only on objects.
    EXPECT_EQ(0.0, GFxValue("2").GetNumber());
    EXPECT_FALSE(GFxValue(1).GetBool());
    EXPECT_STREQ(L"", GFxValue("a").GetStringW());
    EXPECT_FALSE(GFxValue(1).SetMember("x", GFxValue(1)));
    GFxValue member;
    EXPECT_FALSE(GFxValue(1).GetMember("x", &member));
    GFxValue writable = object;
    EXPECT_TRUE(writable.SetMember("x", GFxValue(1)));
    EXPECT_TRUE(object.HasMember("x"));
    EXPECT_TRUE(object.GetMember("x", &member));
    EXPECT_EQ(GFxValue(1), member);
    // A plain object cannot play frames; an object without a view answers nothing.
    EXPECT_FALSE(writable.GotoAndPlay("intro"));
    EXPECT_FALSE(writable.Invoke("any"));
    node->Release();
    other->Release();
}

TEST(GfxValueTest, AnObjectHeldOnlyByItsOwnMemberIsFreedWhenItsViewGoes)
{
    SFlashFixture flash;
    flash.add("m.gfx", CFlashMovieBuilder("test_echo").clip("_root.a").build());
    GFxMovieView* view = flash.view("m.gfx");
    GFxValue a;
    view->GetVariable(&a, "_root.a");
    // The member holds a reference to the node it belongs to, so the node's count cannot fall to
    // zero by itself once the other holders have let go.
    a.SetMember("self", a);  // a cycle
    GFxObjectNode* node = a.GetObjectNode();
    // A reference of the test's own, so the node can still be read after the view and the value
    // have let go. The count of 1 below is this one; a 2 would mean the cycle still stood.
    node->AddRef();
    a.SetUndefined();
    view->Release();  // the view breaks the cycle
    EXPECT_EQ(1, node->GetRefCount());
    EXPECT_EQ(0, node->GetMemberCount());
    node->Release();
}

TEST_F(ViewTest, ShownTextsPassTheTranslator)
{
    CTableTranslator* translator = new CTableTranslator;
    flash.loader->SetTranslator(translator);
    translator->Release();
    flash.add("m.gfx", CFlashMovieBuilder("test_echo")
                           .text("_root.header.dtText", "$ui_title")
                           .text("_root.header.other", "$ui_unknown")
                           .build());
    GFxMovieView* view = flash.view("m.gfx");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(HostString("Dance!"), view->GetShownText("_root.header.dtText"));
    EXPECT_EQ(HostString("$ui_unknown"), view->GetShownText("_root.header.other"));
    EXPECT_STREQ("\"Dance!\"", GFlashControlLastArgs(eFlashLog_Text, "_root.header.dtText"));
    // A text set by the game shows through the translator too.
    GFxValue field;
    view->GetVariable(&field, "_root.header.other");
    // Writing the member "text" of a field changes what it shows, through an object value here and
    // by path below. The shown text is the translated one, and the key may come in as a wide
    // string.
    field.SetMember("text", GFxValue(L"$ui_title"));
    EXPECT_EQ(HostString("Dance!"), view->GetShownText("_root.header.other"));
    // Two bytes above 7F, each a character of its own. They must come back unchanged although the
    // translator works on wide text.
    view->SetVariable("_root.header.other.text", "\xE9t\xE9");
    EXPECT_EQ(HostString("\xE9t\xE9"), view->GetShownText("_root.header.other"));
    view->Release();
}

TEST_F(ViewTest, KeysDisplayAndViewSettingsAreRecorded)
{
    GRendererWii* renderer = GRendererWii::CreateRenderer();
    GFxRenderConfig* config = new GFxRenderConfig(renderer, 0);
    flash.loader->SetRenderConfig(config);
    config->Release();
    flash.add("m.gfx", CFlashMovieBuilder("test_echo").build());
    GFxMovieView* view = flash.view("m.gfx");
    CEchoBehaviour::keys.clear();
    // Key down and key up both reach OnKey with the key's code, 13 for Return, hence the two
    // entries; the mouse event is not handled and adds none.
    EXPECT_TRUE(view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::Return)));
    EXPECT_TRUE(view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, GFxKey::Return)));
    EXPECT_FALSE(view->HandleEvent(GFxEvent(GFxEvent::MouseMove)));
    EXPECT_EQ((std::vector<int>{13, 13}), CEchoBehaviour::keys);
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Key, "down"));
    EXPECT_STREQ("13", GFlashControlLastArgs(eFlashLog_Key, "up"));
    renderer->BeginFrame();
    view->Display();
    renderer->EndFrame();
    ASSERT_EQ(3u, renderer->GetRecords().size());
    EXPECT_EQ(GRenderer::Rec_Display, renderer->GetRecords()[1].kind);
    EXPECT_EQ(HostString("m.gfx"), renderer->GetRecords()[1].what);
    EXPECT_EQ(0, renderer->GetFrameDepth());
    view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
    EXPECT_EQ(640, view->GetViewport().Width);
    view->SetViewScaleMode(GFxMovieView::SM_ShowAll);
    EXPECT_EQ(GFxMovieView::SM_ShowAll, view->GetViewScaleMode());
    view->Release();
    renderer->Release();
}

TEST_F(ViewTest, FailingSilentAndUnknownMoviesAreInjectedOrRefused)
{
    flash.add("flash\\Broken.gfx", CFlashMovieBuilder("test_echo").build());
    flash.add("flash\\Quiet.gfx", CFlashMovieBuilder("test_echo").delay("answer", 0).build());
    flash.add("flash\\Nobody.gfx", CFlashMovieBuilder("no_such_behaviour").build());
    flash.add("flash\\Text.gfx", "just words\n");
    // The control calls take the file's name without folder and extension, so Broken stands for
    // flash\Broken.gfx.
    GFlashControlFailMovie("Broken");
    GFlashControlMuteMovie("Quiet");
    EXPECT_EQ(nullptr, flash.loader->CreateMovie("flash\\Broken.gfx", 2));
    EXPECT_EQ("Movie 'flash\\Broken.gfx' failed to load", flash.log->last);
    EXPECT_EQ(nullptr, flash.loader->CreateMovie("flash\\Text.gfx", 2));
    EXPECT_EQ("Movie 'flash\\Text.gfx' is not a movie: line 1: not a movie (\"GFXMOVIE 2\" expected)",
              flash.log->last);
    EXPECT_EQ(nullptr, flash.view("flash\\Nobody.gfx"));
    EXPECT_EQ("No behaviour \"no_such_behaviour\" for movie 'flash\\Nobody.gfx'", flash.log->last);
    GFxMovieView* quiet = flash.view("flash\\Quiet.gfx");
    ASSERT_NE(nullptr, quiet);
    EXPECT_EQ(quiet, GFlashControlFindView("Quiet"));
    CRecordingInterface* game = new CRecordingInterface;
    quiet->SetExternalInterface(game);
    // A silent movie still takes invokes and returns true. Its delay is 0, so an answer would have
    // come at once; the Advance below shows that none was merely put off.
    EXPECT_TRUE(quiet->Invoke("_root.ask", nullptr, ""));
    GFlashControlCallGame(quiet, "screen_loaded");
    quiet->Advance(0.1f);
    EXPECT_TRUE(game->calls.empty());
    EXPECT_EQ(0, GFlashControlCount(eFlashLog_Callback));
    GFlashControlReset();  // a reset lets it answer again
    GFlashControlCallGame(quiet, "screen_loaded");
    EXPECT_EQ(std::vector<std::string>{"screen_loaded"}, game->calls);
    game->Release();
    quiet->Release();
    EXPECT_EQ(nullptr, GFlashControlFindView("Quiet"));
}

TEST(BehaviourRegistry, NamesComeAndGoButThePlainClipStays)
{
    const GFxBehaviourMaker maker = []() -> GFxBehaviour* { return new CEchoBehaviour; };
    EXPECT_FALSE(GFxUnregisterBehaviour("test_gone"));
    ASSERT_TRUE(GFxRegisterBehaviour("test_gone", maker));
    EXPECT_FALSE(GFxRegisterBehaviour("test_gone", maker));  // taken
    ASSERT_TRUE(GFxUnregisterBehaviour("test_gone"));
    EXPECT_FALSE(GFxIsBehaviourRegistered("test_gone"));
    EXPECT_EQ(nullptr, GFxMakeBehaviour("test_gone"));
    // Names registered before and after it keep their places.
    EXPECT_TRUE(GFxIsBehaviourRegistered("test_echo"));
    EXPECT_TRUE(GFxRegisterBehaviour("test_gone", maker));  // and the name is free again
    // The registry outlives this test, so the name is taken out again to leave it as other tests
    // expect it.
    EXPECT_TRUE(GFxUnregisterBehaviour("test_gone"));
    EXPECT_FALSE(GFxUnregisterBehaviour("clip"));
    GFxBehaviour* clip = GFxMakeBehaviour("clip");
    EXPECT_NE(nullptr, clip);
    delete clip;
}

TEST_F(ViewTest, AChildMovieLivesUnderItsRootWithItsOwnDelays)
{
    // The same callback has different delays, 5 in the host and 1 in the child, so the frame an
    // answer arrives in tells whose delay was used.
    flash.add("flash\\Host.gfx", CFlashMovieBuilder("test_echo").delay("answer", 5).build());
    flash.add("flash\\Child.gfx", CFlashMovieBuilder("test_echo")
                                      .clip("_root.header")
                                      .member("_root.header.count", "2")
                                      .text("_root.header.dtText", "hello")
                                      .clip("_level998.layer")
                                      .delay("answer", 1)
                                      .build());
    GFxMovieView* view = flash.view("flash\\Host.gfx");
    CRecordingInterface* game = new CRecordingInterface;
    view->SetExternalInterface(game);
    GFxBehaviour* child = nullptr;
    // The name asked for is Child.swf, with no folder, and the load finds flash\Child.gfx.
    ASSERT_TRUE(GFxLoadChildMovie(*view, "Child.swf", "_root.screen1", &child));
    ASSERT_NE(nullptr, child);
    EXPECT_STREQ("_root.screen1", child->GetRoot());
    EXPECT_EQ(HostString("_root.screen1.header"), child->MapPath("_root.header"));
    EXPECT_EQ(HostString("_root.screen1"), child->MapPath("_level0"));
    // Only _root and exactly _level0 stand for the child's root. _level01 begins with the same
    // letters, so a plain prefix test would map it by mistake; it has to come back as it is.
    EXPECT_EQ(HostString("_level01.x"), child->MapPath("_level01.x"));
    GFxValue count;
    EXPECT_TRUE(view->GetVariable(&count, "_root.screen1.header.count"));
    EXPECT_EQ(GFxValue(2), count);
    EXPECT_EQ(HostString("hello"), view->GetShownText("_root.screen1.header.dtText"));
    // Other levels are not moved: the child's _level998 clip is made in the view's own level, not
    // under the child's root.
    EXPECT_NE(nullptr, view->FindObject("_level998.layer"));
    EXPECT_EQ(1, child->GetDelay(*view, "answer", 9));
    EXPECT_EQ(5, view->GetDelay("answer", 9));
    GFxObjectNode* header = view->FindObject("_root.screen1.header");
    ASSERT_NE(nullptr, header);
    // Called on the child directly, with a node below its root. One Advance is enough for the
    // answer, as the child's delay is 1; with the host's 5 nothing would have come yet.
    EXPECT_TRUE(child->OnInvoke(*view, *header, "ask", nullptr, 0, nullptr));
    view->Advance(0.1f);
    EXPECT_EQ(std::vector<std::string>{"answer"}, game->calls);
    // A silent child answers nothing though its host does.
    GFlashControlMuteMovie("Child");
    // The call still succeeds, but the answer is never queued, as the count of 0 shows; it is not
    // held back until it falls due.
    EXPECT_TRUE(child->OnInvoke(*view, *header, "ask", nullptr, 0, nullptr));
    EXPECT_EQ(0, view->GetQueuedCallbackCount());
    delete child;
    // Files that cannot be children.
    for (const char* file : {"Missing.swf", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(GFxLoadChildMovie(*view, file, "_root.screen2", &child)) << (file ? file : "null");
    EXPECT_FALSE(GFxLoadChildMovie(*view, "Child.swf", "screen2", &child));
    // The pointer still held the address of the deleted child when these loads began, so null here
    // means that a failed load clears it.
    EXPECT_EQ(nullptr, child);
    game->Release();
    view->Release();
}

}  // namespace
