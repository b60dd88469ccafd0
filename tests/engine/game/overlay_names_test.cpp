// Actor-name labels: which actors get one, where and in which colour, the
// label limit, and the drawing from the display list's callback.
#include "tests/engine/game/actorlist_fixture.h"

#include "engine/game/gamebase_overlay_systems.h"
#include "engine/math/box3d.h"

#include <cstring>

using namespace actorlist_test;

namespace {

// Shared record of what the fake label systems were asked to do. It has to be global because the
// hooks are lambdas without captures, which can convert to plain function pointers but cannot hold
// state. The value -1 in nodeFlags means that no node was added.
struct SLabelRecorder {
    std::vector<std::string> hidden;  // names of actors outside the view
    std::string splinePath;           // name of the actor that is a spline path
    std::vector<char> userData;
    int allocatedBytes = 0;
    int nodeFlags = -1;
    CBoundingBox3D nodeBounds;
    void* nodeData = nullptr;
    void (*nodeDraw)(SDisplayListCallbackInfo*) = nullptr;
    std::vector<std::string> quads;
};
SLabelRecorder gLabels;

// Fills the table of hooks with fakes that answer with fixed values or write to gLabels. A test
// may replace single hooks afterwards.
void installLabelSystems()
{
    SActorNameLabelSystems& s = gActorNameLabelSystems;
    s.isBoxVisible = [](CDisplayList*, const CXForm&, const CBoundingBox3D&) { return true; };
    s.allocUserData = [](CDisplayList*, int bytes) -> void* {
        gLabels.allocatedBytes = bytes;
        // The buffer belongs to gLabels, so the returned pointer holds until the next allocation
        // or until gLabels is reset.
        gLabels.userData.assign(bytes + 16, 0);
        return gLabels.userData.data();
    };
    // Returning false leaves the colour untouched, and the label then keeps its default green.
    s.getSplinePathLineColor = [](CActor* actor, uint32_t* color) {
        if (gLabels.splinePath != asActorBase(actor)->getName())
            return false;
        *color = 0xFF0000FFu;
        return true;
    };
    // Stores the draw function and its data instead of drawing, so that a test can make the
    // callback itself.
    s.addNodeNoTrivialReject = [](CDisplayList*, const CBoundingBox3D& bounds, int flags,
                                  void (*draw)(SDisplayListCallbackInfo*), void* data) {
        gLabels.nodeBounds = bounds;
        gLabels.nodeFlags = flags;
        gLabels.nodeDraw = draw;
        gLabels.nodeData = data;
    };
    // Hands the info pointer back as the data, which lets a test pass the node's data in place of
    // a real callback info.
    s.getCallbackData = [](SDisplayListCallbackInfo* info) { return static_cast<void*>(info); };
    s.getDebugFontCellHeight = [] { return 8; };
    // Two different widths make an error in the horizontal advance show up in the quads.
    s.getDebugFontCharWidth = [](char c) { return c == 'i' ? 2 : 4; };
    s.drawFacingQuad = [](const float*, float l, float b, float r, float t, uint32_t argb, int ch) {
        char text[128];
        // The first argument of the hook is not recorded. The numbers are the character, left,
        // bottom, right, top and colour.
        std::snprintf(text, sizeof text, "%d %g %g %g %g %08X", ch, l, b, r, t, argb);
        gLabels.quads.push_back(text);
    };
}

class ActorNameLabelTest : public ActorListTest {
protected:
    void SetUp() override
    {
        ActorListTest::SetUp();
        gLabels = SLabelRecorder();
        installLabelSystems();
    }
    void TearDown() override
    {
        // Puts an empty table back so that later tests do not call hooks that belong to this
        // fixture.
        gActorNameLabelSystems = SActorNameLabelSystems();
        ActorListTest::TearDown();
    }
    // Lists an actor whose box starts at its own height and reaches up by top. Its label is thus
    // expected at y + top + 0.75.
    CActor* placed(const char* name, float x, float y, float top)
    {
        CActor* actor = listed(name);
        CActorBase* base = asActorBase(actor);
        base->pos = CVector(x, y, 0.0f);
        base->setBoundingBox(CBoundingBox3D(CVector(-1, 0, -1), CVector(1, top, 1)));
        return actor;
    }
    // A mere address that serves as a display list. The fake hooks ignore the argument, so nothing
    // in them reads through it.
    CDisplayList& displayList() { return *reinterpret_cast<CDisplayList*>(&listStandIn); }
    int listStandIn = 0;
};

}  // namespace

TEST_F(ActorNameLabelTest, VisibleActorsGetLabelsAboveTheirBoxes)
{
    placed("door1", 1.0f, 2.0f, 3.0f);
    placed("hidden", 0.0f, 0.0f, 1.0f);
    placed("path", 5.0f, 0.0f, 0.5f);
    gLabels.splinePath = "path";
    // Tells the actors apart by box height: 3 for door1, 0.5 for path and exactly 1 for the one to
    // hide.
    gActorNameLabelSystems.isBoxVisible = [](CDisplayList*, const CXForm& xform, const CBoundingBox3D& box) {
        return box.max.y != 1.0f;  // the "hidden" actor's box
    };
    CGameBase::SActorNameDisplayListData* data = game->setupActorNameDisplayListData(displayList());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->count, 2);
    // Space is asked for two labels, not three, so the visible actors must be counted before the
    // allocation is made.
    EXPECT_EQ(gLabels.allocatedBytes,
              (int)(sizeof(CGameBase::SActorNameDisplayListData) + 2 * sizeof(CGameBase::SActorNameLabel)));
    EXPECT_STREQ(data->labels[0].name, "door1");
    EXPECT_FLOAT_EQ(data->labels[0].point[0], 1.0f);
    EXPECT_FLOAT_EQ(data->labels[0].point[1], 2.0f + 3.0f + 0.75f);
    EXPECT_EQ(data->labels[0].color, 0xFF00FF00u);
    EXPECT_STREQ(data->labels[1].name, "path");
    EXPECT_EQ(data->labels[1].color, 0xFF0000FFu);
}

TEST_F(ActorNameLabelTest, AtMost256Labels)
{
    char name[16];
    // With 300 visible actors the first 256 in list order are kept and the rest are dropped, so
    // the last label is a255.
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "a%d", i);
        placed(name, 0, 0, 1);
    }
    CGameBase::SActorNameDisplayListData* data = game->setupActorNameDisplayListData(displayList());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->count, 256);
    EXPECT_STREQ(data->labels[255].name, "a255");
}

TEST_F(ActorNameLabelTest, NothingVisibleGivesNoLabelsAndNoNode)
{
    placed("a", 0, 0, 1);
    gActorNameLabelSystems.isBoxVisible = [](CDisplayList*, const CXForm&, const CBoundingBox3D&) { return false; };
    EXPECT_EQ(game->setupActorNameDisplayListData(displayList()), nullptr);
    game->addDebugActorName3DToDisplayList(displayList());
    // Both values are still the initial ones, so neither memory nor a node was requested.
    EXPECT_EQ(gLabels.allocatedBytes, 0);
    EXPECT_EQ(gLabels.nodeFlags, -1);
}

TEST_F(ActorNameLabelTest, NodeBoundsTheLabelsAndDrawsThemWhenCalledBack)
{
    placed("ai", 0.0f, 0.0f, 1.0f);
    placed("b", 4.0f, 2.0f, 1.0f);
    game->addDebugActorName3DToDisplayList(displayList());
    EXPECT_EQ(gLabels.nodeFlags, 66);
    // The bounds enclose the label points, not the drawn quads. The points are (0, 0 + 1 + 0.75)
    // and (4, 2 + 1 + 0.75), which gives y from 1.75 to 3.75.
    EXPECT_FLOAT_EQ(gLabels.nodeBounds.min.x, 0.0f);
    EXPECT_FLOAT_EQ(gLabels.nodeBounds.max.x, 4.0f);
    EXPECT_FLOAT_EQ(gLabels.nodeBounds.min.y, 1.75f);
    EXPECT_FLOAT_EQ(gLabels.nodeBounds.max.y, 3.75f);
    ASSERT_NE(gLabels.nodeDraw, nullptr);
    // Each label gives a background quad, character -1, and then one quad per letter. One font
    // pixel is 0.09375 units, so "ai" runs from -0.28125 to 0.28125 and its "a", 4 pixels wide,
    // ends at 0.09375. The letters are 0.75 high and the background twice that.
    gLabels.nodeDraw(static_cast<SDisplayListCallbackInfo*>(gLabels.nodeData));
    // Scale 0.75 / 8: "ai" is 6 font pixels wide, 0.5625 units.
    const std::vector<std::string> expected = {
        "-1 -0.28125 -0.75 0.28125 0.75 88000000",
        "97 -0.28125 -0.375 0.09375 0.375 FF00FF00",
        "105 0.09375 -0.375 0.28125 0.375 FF00FF00",
        "-1 -0.1875 -0.75 0.1875 0.75 88000000",
        "98 -0.1875 -0.375 0.1875 0.375 FF00FF00",
    };
    // Compares the whole list, so the order counts too: a background drawn after its letters would
    // cover them.
    EXPECT_EQ(gLabels.quads, expected);
}
