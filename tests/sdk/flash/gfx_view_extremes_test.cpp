// The kit stand-in's views when clips are unloaded again and again: an
// object taken out goes with everything made below it and the calls its
// clips had queued, values the game still holds of it stay inert, and
// paths that name nothing change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sdk/flash/flash_fixture.h"

namespace gfx_view_extremes {

TEST(GfxViewRemoveObject, TheObjectGoesWithEverythingBelowItAndHeldValuesStayInert)
{
    SFlashFixture flash;
    flash.add("m.gfx", CFlashMovieBuilder("clip").clip("_root.screen1.list.item0").clip("_root.screen10").build());
    GFxMovieView* view = flash.view("m.gfx");
    ASSERT_NE(nullptr, view);
    view->ShowText("_root.screen1.header.dtText", "title");
    view->QueueCallback(1, "screen_loaded", nullptr, 0, "_root.screen1");
    view->QueueCallback(2, "list_focus_gained", nullptr, 0, "_root.screen1.list");
    view->QueueCallback(1, "screen_loaded", nullptr, 0, "_root.screen10");
    view->QueueCallback(1, "dialog_closed", nullptr, 0);
    GFxValue screen;
    ASSERT_TRUE(view->GetVariable(&screen, "_root.screen1"));
    GFxValue item;
    ASSERT_TRUE(view->GetVariable(&item, "_root.screen1.list.item0"));
    GFxObjectNode* node = item.GetObjectNode();
    node->AddRef();
    item.SetUndefined();

    view->RemoveObject("_root.screen1");
    // The removed clip's calls not yet made are dropped; the others stay.
    EXPECT_EQ(2, view->GetQueuedCallbackCount());
    EXPECT_EQ(nullptr, view->FindObject("_root.screen1"));
    EXPECT_EQ(nullptr, view->FindObject("_root.screen1.header.dtText"));
    EXPECT_NE(nullptr, view->FindObject("_root.screen10"));  // a name that only begins alike stays
    EXPECT_EQ(1, node->GetRefCount());  // only this test holds it now
    EXPECT_EQ(nullptr, node->GetView());
    node->Release();
    // The screen value the game still holds answers nothing.
    GFxValue member;
    EXPECT_FALSE(screen.GetMember("list", &member));
    EXPECT_FALSE(screen.Invoke("vInitialize", nullptr));
    // Made again under the same name, the clip is a new, empty one.
    GFxObjectNode* again = view->MakeObject("_root.screen1", true);
    ASSERT_NE(nullptr, again);
    EXPECT_NE(screen.GetObjectNode(), again);
    EXPECT_EQ(0, again->GetMemberCount());
    view->Release();
}

TEST(GfxViewRemoveObject, LevelsAliasesAndPathsOfNothing)
{
    SFlashFixture flash;
    flash.add("m.gfx", CFlashMovieBuilder("clip").clip("_level999.cursor").clip("_root.a.b").build());
    GFxMovieView* view = flash.view("m.gfx");
    ASSERT_NE(nullptr, view);
    // A level goes from the levels with its clips.
    view->RemoveObject("_level999");
    EXPECT_EQ(nullptr, view->FindObject("_level999"));
    EXPECT_EQ(nullptr, view->FindObject("_level999.cursor"));
    // An object that is only a member under another name: the member goes,
    // the object and what lies below it stay.
    GFxValue b;
    ASSERT_TRUE(view->GetVariable(&b, "_root.a.b"));
    ASSERT_TRUE(view->SetVariable("_root.alias", b));
    view->RemoveObject("_root.alias");
    GFxValue gone;
    EXPECT_FALSE(view->GetVariable(&gone, "_root.alias"));
    EXPECT_EQ(b.GetObjectNode(), view->FindObject("_root.a.b"));
    EXPECT_EQ(view, b.GetObjectNode()->GetView());
    // Paths that name nothing, or no path at all.
    const char* const kNothing[] = {"_root.none", "_root.a.b.c", "_level5", "_root..a", "", nullptr};
    for (const char* path : kNothing)
        view->RemoveObject(path);
    EXPECT_NE(nullptr, view->FindObject("_root.a.b"));
    view->Release();
}

// Removes the clip at `clip` when the movie calls "unload".
class CUnloadingHandler : public GFxExternalInterface {
public:
    void Callback(GFxMovieView* view, const char* method, const GFxValue*, unsigned) override
    {
        calls.push_back(method);
        if (std::string(method) == "unload")
            view->RemoveObject("_root.screen1");
    }
    std::vector<std::string> calls;
};

// A call that unloads a clip in the frame in which that clip's own calls
// are due as well: those are not made.
TEST(GfxViewRemoveObject, AClipUnloadedByACallOfTheSameFrameMakesNoMoreCalls)
{
    SFlashFixture flash;
    flash.add("m.gfx", CFlashMovieBuilder("clip").clip("_root.screen1").build());
    GFxMovieView* view = flash.view("m.gfx");
    ASSERT_NE(nullptr, view);
    CUnloadingHandler* handler = new CUnloadingHandler;
    view->SetExternalInterface(handler);
    view->QueueCallback(1, "unload", nullptr, 0);
    view->QueueCallback(1, "set_screen_state", nullptr, 0, "_root.screen1");
    view->QueueCallback(1, "dialog_closed", nullptr, 0, "_root");
    view->Advance(0.0f, 2);
    EXPECT_EQ((std::vector<std::string>{"unload", "dialog_closed"}), handler->calls);
    EXPECT_EQ(0, view->GetQueuedCallbackCount());
    view->SetExternalInterface(nullptr);
    handler->Release();
    view->Release();
}

}  // namespace gfx_view_extremes
