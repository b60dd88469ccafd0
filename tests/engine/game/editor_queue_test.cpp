// The render-call queue: slots by name, the 250-record limit, ageing once
// per frame and the hand-over to the display list.
#include "tests/engine/game/editor_recorder.h"

#include <climits>
#include <string>

namespace {

const CVector kOrigin(0.0f, 0.0f, 0.0f);

// Reads at most the length of the field, because a name that fills it completely may have no
// terminator.
std::string nameOf(const SQueuedRenderCall& call)
{
    return std::string(call.name, strnlen(call.name, kQueuedRenderCallNameLength));
}

using EditorQueueTest = EditorToolsTest;

// The third request matches the first by name and takes over its record in place: the count stays
// 2, the index stays 0, and the line becomes a sphere with its own frame count instead of the
// remainder of the old one.
TEST_F(EditorQueueTest, TheSameNameReplacesTheRequestAndItsFrames)
{
    gEd->queueLine(kOrigin, CVector(1, 0, 0), 0xFF00FF00, 10, "path");
    gEd->queueSphere(CVector(1, 2, 3), 4.0f, 0, 0xFFFF0000, 3, "target");
    gEd->queueSphere(CVector(5, 6, 7), 2.0f, 5, 0xFF0000FF, 2, "PATH");  // names ignore case
    ASSERT_EQ(gEd->getQueuedRenderCallCount(), 2);
    const SQueuedRenderCall& replaced = gEd->getQueuedRenderCall(0);
    EXPECT_EQ(nameOf(replaced), "PATH");
    EXPECT_EQ(replaced.frames, 2);
    EXPECT_EQ(replaced.prim.prim.type, eDisplayListPrim_Sphere);
    EXPECT_EQ(replaced.prim.sphere.radius, 2.0f);
    EXPECT_EQ(replaced.prim.sphere.detail, 5);
    EXPECT_EQ(replaced.prim.sphere.colour, 0xFF0000FFu);
    EXPECT_EQ(0, replaced.prim.sphere.unlit);  // drawn lit
}

// Both names begin with the same 32 characters and differ only after them, so the second request
// replaces the first and the text becomes "b".
TEST_F(EditorQueueTest, NamesCompareOnTheirFirst32Characters)
{
    const std::string longName(40, 'n');
    gEd->queueText2D("a", 1, 2, 0xFFFFFFFF, 5, longName.c_str());
    gEd->queueText2D("b", 1, 2, 0xFFFFFFFF, 5, (std::string(32, 'n') + "different tail").c_str());
    ASSERT_EQ(gEd->getQueuedRenderCallCount(), 1);
    EXPECT_EQ(nameOf(gEd->getQueuedRenderCall(0)), std::string(32, 'n'));
    EXPECT_STREQ(gEd->getQueuedRenderCall(0).prim.text2D.text, "b");
}

TEST_F(EditorQueueTest, ScriptNamesDifferFromCodeNamesAndPackTheirColour)
{
    gEd->queueSphere(kOrigin, 1.0f, 3, 0xFFFFFFFF, 60, "marker");
    // The colour arguments are a, b, r, g: 0x80, 0x04, 0x10, 0x20 are packed as 80 10 20 04. The
    // suffix added to script names keeps this sphere apart from the one queued by code under the
    // same name.
    gEd->vesko_queueSphere(CVector(1, 1, 1), 2.0f, "marker", 30, 0x80, 0x04, 0x10, 0x20);
    ASSERT_EQ(gEd->getQueuedRenderCallCount(), 2);
    const SQueuedRenderCall& script = gEd->getQueuedRenderCall(1);
    EXPECT_EQ(nameOf(script), "marker from script");
    EXPECT_EQ(script.prim.sphere.colour, 0x80102004u);  // a, r, g, b
    EXPECT_EQ(script.prim.sphere.detail, 0);
    // Same script name as the sphere above, so the line takes over record 1 although it is another
    // kind of primitive.
    gEd->vesko_queueLine(kOrigin, CVector(0, 1, 0), "marker", 5, 255, 0, 255, 0);
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 2);
    EXPECT_EQ(gEd->getQueuedRenderCall(1).prim.prim.type, eDisplayListPrim_Line3D);
    EXPECT_EQ(gEd->getQueuedRenderCall(1).prim.line.colour, 0xFFFF0000u);
}

// Requests with an empty name do not replace each other, so the loop fills all 250 records. The x
// of each line's end is its number, which later shows which record sits where. Only the first has
// a single frame, so one ageing pass frees exactly one place.
TEST_F(EditorQueueTest, AFullQueueDropsUnnamedRequestsUntilRecordsExpire)
{
    for (int i = 0; i < kMaxQueuedRenderCalls; ++i)
        gEd->queueLine(kOrigin, CVector(float(i), 0, 0), 0xFFFFFFFF, i == 0 ? 1 : 5, "");
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 250);
    gEd->queueLine(kOrigin, CVector(-1, 0, 0), 0xFFFFFFFF, 5, "");
    // A name that is not in the queue needs a new record too, so it is dropped like the unnamed
    // request before it.
    gEd->queueLine(kOrigin, CVector(-1, 0, 0), 0xFFFFFFFF, 5, "named");
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 250);
    EXPECT_EQ(gEd->getQueuedRenderCall(249).prim.line.to.x, 249.0f);

    gEd->processQueuedRenderCalls();  // the first record had one frame
    ASSERT_EQ(gEd->getQueuedRenderCallCount(), 249);
    // The records behind the removed one move down, so the old record 1 is now first and the free
    // place is at the end, where the next request goes.
    EXPECT_EQ(gEd->getQueuedRenderCall(0).prim.line.to.x, 1.0f);
    gEd->queueLine(kOrigin, CVector(-2, 0, 0), 0xFFFFFFFF, 5, "");
    ASSERT_EQ(gEd->getQueuedRenderCallCount(), 250);
    EXPECT_EQ(gEd->getQueuedRenderCall(249).prim.line.to.x, -2.0f);
}

TEST_F(EditorQueueTest, ARequestOfNFramesSurvivesNFrames)
{
    struct SCase {
        int frames;
        int survives;
    };
    // A request is gone after its Nth pass and so outlives N - 1 of them: with 5 frames it is
    // still there after four passes and removed by the fifth. Zero and negative counts go at the
    // first pass, and INT_MIN checks that counting down does not wrap round to a large positive
    // number.
    for (SCase c : {SCase{INT_MIN, 0}, SCase{-3, 0}, SCase{0, 0}, SCase{1, 0}, SCase{2, 1}, SCase{5, 4}}) {
        gEd->clearQueuedRenderCalls();
        gEd->queueText3D("t", kOrigin, 0xFFFFFFFF, c.frames, "");
        // The long-lived second record lets the loop below detect the removal as a drop from two
        // to one, and shows that its neighbour is left alone.
        gEd->queueText3D("keep", kOrigin, 0xFFFFFFFF, 100, "");
        int calls = 0;
        gEd->processQueuedRenderCalls();
        while (gEd->getQueuedRenderCallCount() == 2) {
            ++calls;
            gEd->processQueuedRenderCalls();
        }
        EXPECT_EQ(calls, c.survives) << "frames " << c.frames;
        ASSERT_EQ(gEd->getQueuedRenderCallCount(), 1);
        EXPECT_STREQ(gEd->getQueuedRenderCall(0).prim.text3D.text, "keep");
    }
}

TEST_F(EditorQueueTest, RemovalKeepsTheOrderOfTheRest)
{
    const int frames[] = {3, 1, 2, 1, 4};
    for (int i = 0; i < 5; ++i)
        gEd->queueLine(kOrigin, CVector(float(i), 0, 0), 0xFFFFFFFF, frames[i], "");
    gEd->processQueuedRenderCalls();
    ASSERT_EQ(gEd->getQueuedRenderCallCount(), 3);
    const float expected[] = {0.0f, 2.0f, 4.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gEd->getQueuedRenderCall(i).prim.line.to.x, expected[i]);
        EXPECT_EQ(gEd->getQueuedRenderCall(i).frames, frames[int(expected[i])] - 1);
    }
}

// Both kinds of text have the same limit, and the fields behind the text (position, font) must
// come through unharmed by the 300-character input.
TEST_F(EditorQueueTest, TextsAreCutAt211Characters)
{
    const std::string text(300, 'x');
    gEd->queueText2D(text.c_str(), 10, 20, 0xFF123456, 5, "2d");
    gEd->queueText3D(text.c_str(), CVector(1, 2, 3), 0xFF654321, 5, "3d");
    const SQueuedRenderCall& t2 = gEd->getQueuedRenderCall(0);
    EXPECT_EQ(t2.prim.prim.type, eDisplayListPrim_Text2D);
    EXPECT_EQ(std::string(t2.prim.text2D.text), std::string(211, 'x'));
    EXPECT_EQ(t2.prim.text2D.x, 10);
    EXPECT_EQ(t2.prim.text2D.y, 20);
    // The caller passes no font; the request takes the current editor font when it is queued.
    EXPECT_EQ(t2.prim.text2D.font, gEdFont);
    const SQueuedRenderCall& t3 = gEd->getQueuedRenderCall(1);
    EXPECT_EQ(t3.prim.prim.type, eDisplayListPrim_Text3DPos);
    EXPECT_EQ(std::string(t3.prim.text3D.text), std::string(211, 'x'));
    EXPECT_EQ(t3.prim.text3D.position.z, 3.0f);
}

TEST_F(EditorQueueTest, EveryQueuedPrimitiveGoesToTheDisplayListInOrder)
{
    gEd->queueText2D("two", 0, 0, 0xFFFFFFFF, 5, "");
    gEd->queueSphere(kOrigin, 1.0f, 0, 0xFFFFFFFF, 5, "");
    gEd->queueLine(kOrigin, kOrigin, 0xFFFFFFFF, 5, "");
    gEd->queueText3D("three", kOrigin, 0xFFFFFFFF, 5, "");
    CDisplayList* list = reinterpret_cast<CDisplayList*>(&recorder);  // never read by the recorder
    gEd->addQueuedRenderCallsToDisplayList(*list);
    // The type numbers of the 2D text, the sphere, the line and the 3D text, in the order of the
    // calls above.
    EXPECT_EQ(recorder.primTypes, (std::vector<int>{2, 10, 14, 3}));
    // The recorder adds an empty string for a primitive without text, so both lists have the same
    // indices.
    EXPECT_EQ(recorder.primTexts, (std::vector<std::string>{"two", "", "", "three"}));
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 4);  // adding does not age them

    gEditorToolsRenderer = nullptr;  // no renderer: nothing is handed on
    gEd->addQueuedRenderCallsToDisplayList(*list);
    EXPECT_EQ(recorder.primTypes.size(), 4u);
}

TEST_F(EditorQueueTest, ClearingEmptiesTheQueue)
{
    // With 50 frames each, neither record could have run out, so only the clearing explains the
    // empty queue.
    gEd->queueLine(kOrigin, kOrigin, 0xFFFFFFFF, 50, "a");
    gEd->queueLine(kOrigin, kOrigin, 0xFFFFFFFF, 50, "b");
    gEd->clearQueuedRenderCalls();
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 0);
}

}  // namespace
