// The overlay's elements: timed state transitions, animated properties,
// screen transforms through the parents, and the leaves' own steps.
#include "game/ui/hud_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/math/box3d.h"
#include "engine/render/bitfont.h"

namespace {

// Records every transition's leave and enter.
class CTracedElement : public CHudElement {
public:
    // The tens digit gives the kind of call and the units digit the state, so 12 is entering
    // active and 20 is leaving inactive. Both overrides only record and do not call the base
    // versions.
    void enter(EState state, float time) override { trace.push_back(10 + int(state)); }
    void leave(EState state, float time) override { trace.push_back(20 + int(state)); }
    std::vector<int> trace;
};

TEST(HudElementTest, ActivationTakesItsTimeOrHappensAtOnce)
{
    CTracedElement e;
    // A new element is already active, so it is first made inactive. The trace is then cleared to
    // leave only the calls of the activation under test.
    e.deactivate(0.0f);
    EXPECT_EQ(CHudElement::eInactive, e.getState());
    EXPECT_FALSE(e.isActive());
    e.trace.clear();

    e.activate(0.0f);
    EXPECT_EQ(CHudElement::eActive, e.getState());
    // With no time the element goes straight from inactive to active; an 11 between the two would
    // mean it had passed through the activating state.
    EXPECT_EQ((std::vector<int>{20, 12}), e.trace);

    e.deactivate(0.0f);
    e.trace.clear();
    e.activate(0.5f);
    EXPECT_EQ(CHudElement::eActivating, e.getState());
    EXPECT_EQ((std::vector<int>{20, 11}), e.trace);
    // process() tests the remaining time before it subtracts the step. Two steps of 0.25 bring 0.5
    // to exactly 0, but the change of state waits for the next call, for which a step of 0 is
    // enough.
    e.process(0.25f);
    e.process(0.25f);
    EXPECT_EQ(CHudElement::eActivating, e.getState());  // the time runs out at the end of this step
    e.process(0.0f);
    EXPECT_EQ(CHudElement::eActive, e.getState());
    EXPECT_EQ(12, e.trace.back());

    // Activating or active: nothing more happens.
    e.trace.clear();
    // A request in the direction already taken is ignored, so it neither restarts the timer nor
    // calls enter or leave again.
    e.activate(1.0f);
    EXPECT_TRUE(e.trace.empty());
}

TEST(HudElementTest, AReversalCarriesTheCoveredProportionOver)
{
    CHudElement e;
    e.deactivate(0.0f);
    e.activate(1.0f);
    // Half of the 1 s is covered here. Turning back has only that half to undo, so the new
    // transition gets 1.0 * 0.5 = 0.5 s left, while its duration stays the full 1 s.
    e.process(0.5f);  // halfway
    e.deactivate(1.0f);
    EXPECT_EQ(CHudElement::eDeactivating, e.getState());
    EXPECT_FLOAT_EQ(0.5f, e.getStateTime());
    EXPECT_FLOAT_EQ(1.0f, e.getStateDuration());

    // A quarter of the way out, activate over 2 s: 0.5 s left.
    e.process(0.25f);
    e.activate(2.0f);
    EXPECT_EQ(CHudElement::eActivating, e.getState());
    // The way out has 0.25 s of its 1 s left, so three quarters are covered and the way back takes
    // 2.0 * 0.75 = 1.5 s.
    EXPECT_FLOAT_EQ(2.0f * (1.0f - 0.25f / 1.0f), e.getStateTime());

    // A reversal with no time settles at once.
    e.deactivate(0.0f);
    EXPECT_EQ(CHudElement::eInactive, e.getState());
}

TEST(HudElementTest, ADisabledElementCannotBeActivatedButCanBeDeactivated)
{
    CHudElement e;
    e.setEnabled(false);
    // The element has to be inactive first, or the refused activation below could not be told from
    // one that worked.
    e.deactivate(0.0f);
    EXPECT_EQ(CHudElement::eInactive, e.getState());
    e.activate(0.0f);
    EXPECT_EQ(CHudElement::eInactive, e.getState());
}

TEST(HudElementTest, PropertiesMoveLinearlyToTheirTargets)
{
    CHudElement e;
    e.scaleTo(3.0f, 1.0f);
    e.moveTo(CVector(10, 20, 0), 2.0f);
    e.process(0.5f);  // computes at progress 0, then counts down
    EXPECT_FLOAT_EQ(1.0f, e.getScale());
    // A step of 0 shows the values for the time counted so far without adding any. After 0.5 s the
    // scale is halfway from 1 to 3, and the position a quarter of the way, because its move lasts
    // 2 s.
    e.process(0.0f);
    EXPECT_FLOAT_EQ(2.0f, e.getScale());
    EXPECT_FLOAT_EQ(2.5f, e.getPosition().x);
    EXPECT_FLOAT_EQ(5.0f, e.getPosition().y);
    // This step is far longer than either move. The values must stop at their targets and not run
    // on past them.
    e.process(10.0f);
    e.process(0.0f);
    EXPECT_FLOAT_EQ(3.0f, e.getScale());
    EXPECT_FLOAT_EQ(20.0f, e.getPosition().y);

    // A bank past a full turn wraps.
    e.bankTo(7.0f, 0.0f);
    e.process(0.0f);
    EXPECT_NEAR(7.0f - 6.2831853f, e.getBank(), 1e-5f);
    // Negative angles are brought into the same range as large ones: -1 becomes about 5.283, just
    // as 7 became about 0.717.
    e.bankTo(-1.0f, 0.0f);
    e.process(0.0f);
    EXPECT_NEAR(6.2831853f - 1.0f, e.getBank(), 1e-5f);
}

TEST(HudElementTest, ColourChannelsInterpolateAndAreCutTowardZero)
{
    // Alpha is interpolated like the colours. In the third case it goes 128 * 0.75 = 96 (0x60),
    // red falls to 191.25 (0xBF) and green rises to 63.75 (0x3F), so rounding to nearest would
    // give 0x40. The last case checks that equal ends do not drift.
    struct SCase {
        uint32_t from, to;
        float t;
        uint32_t expected;
    } cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 0.5f, 0xFF7F7F7Fu},
        {0x00000000u, 0xFF102030u, 1.0f, 0xFF102030u},
        {0x80FF0000u, 0x0000FF00u, 0.25f, 0x60BF3F00u},
        {0x12345678u, 0x12345678u, 0.7f, 0x12345678u},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.expected, lerpHudColor(c.from, c.to, c.t)) << std::hex << c.from << " " << c.to;

    CHudElement e;
    // The change without time sets the colour from which the timed one starts; the expected grey
    // depends on starting at black.
    e.colorTo(0xFF000000u, 0.0f);
    e.colorTo(0xFFFFFFFFu, 1.0f);
    e.process(0.5f);
    e.process(0.0f);
    EXPECT_EQ(0xFF7F7F7Fu, e.getColor());
}

TEST(HudElementTest, ScreenValuesCombineWithEveryAncestor)
{
    CHudElement root, parent, child;
    root.addChild(&parent);
    parent.addChild(&child);
    EXPECT_EQ(&parent, child.getParent());
    EXPECT_EQ(1, root.getChildCount());
    root.moveTo(CVector(100, 50, 0), 0.0f);
    root.fadeTo(0.5f, 0.0f);
    parent.scaleTo(0.5f, 0.0f);
    parent.bankTo(0.25f, 0.0f);
    child.scaleTo(2.0f, 0.0f);
    child.bankTo(0.5f, 0.0f);
    child.fadeTo(0.5f, 0.0f);
    child.moveTo(CVector(10, 0, 0), 0.0f);

    // Scales and opacities multiply and banks add: 0.5 * 2 = 1, 0.25 + 0.5 = 0.75 and 0.5 * 0.5 =
    // 0.25. The values set with no time are read here without any process() call.
    EXPECT_FLOAT_EQ(1.0f, child.getScreenScale());
    EXPECT_FLOAT_EQ(0.75f, child.getScreenBank());
    EXPECT_FLOAT_EQ(0.25f, child.getScreenOpacity());
    // The child's place goes through the parent's rotation and scale, then
    // the root's translation.
    const CVector at = child.getScreenPosition();
    // The distance is 10 * 0.5 = 5: the child's own scale and bank do not move its own position.
    // The angle is compared by size only, so the check holds for either direction of rotation.
    EXPECT_NEAR(5.0f, std::hypot(at.x - 100.0f, at.y - 50.0f), 1e-4f);
    EXPECT_NEAR(0.25f, std::fabs(std::atan2(at.y - 50.0f, at.x - 100.0f)), 1e-4f);
    parent.bankTo(0.0f, 0.0f);
    EXPECT_NEAR(105.0f, child.getScreenPosition().x, 1e-4f);
    EXPECT_NEAR(50.0f, child.getScreenPosition().y, 1e-4f);
}

TEST(HudElementTest, ProcessAndDrawStopAtInactiveElements)
{
    CHudElement root;
    CTracedElement child;
    root.addChild(&child);
    child.scaleTo(2.0f, 1.0f);
    root.deactivate(0.0f);
    // The root is inactive, so this half second must not reach the child's scale change. If it
    // did, the child would be at 2.0 at the end and not at 1 + 0.5 = 1.5.
    root.process(0.5f);
    child.trace.clear();
    root.activate(0.0f);
    root.process(0.5f);
    root.process(0.0f);
    EXPECT_FLOAT_EQ(1.5f, child.getScale());  // only the active frames moved it
}

TEST(HudElementTest, ResetResetsAndDropsTheChildren)
{
    CHudElement root, child;
    root.addChild(&child);
    child.scaleTo(4.0f, 0.0f);
    child.deactivate(0.0f);
    // The reset reaches the child before the link is cut: its scale and state return to their
    // starting values as well. The child object itself belongs to the test and stays valid.
    root.reset();
    EXPECT_EQ(0, root.getChildCount());
    EXPECT_EQ(nullptr, child.getParent());
    EXPECT_FLOAT_EQ(1.0f, child.getScale());
    EXPECT_EQ(CHudElement::eActive, child.getState());
}

TEST(HudElementDeathTest, GrowingTheChildListPastItsMaximumStopsTheProgram)
{
    // The statement runs in a separate process, so the expected stop does not end the test run.
    // The elements are created inside it, and the last of them is the one beyond the maximum.
    EXPECT_DEATH(
        {
            CHudElement root;
            std::vector<CHudElement> children(CHudElement::kMaxChildren + 1);
            for (CHudElement& c : children)
                root.addChild(&c);
        },
        "Attempt to grow array beyond max allowed allocation size of 64");
}

TEST(HudMessageTest, ShownForItsTimeThenFadedOut)
{
    CHudMessage message;
    // The reset comes first because the message's two texts must be its children before it is
    // processed.
    message.reset();
    EXPECT_EQ(2, message.getChildCount());
    message.setDisplayTime(1.0f, 0.5f);
    message.process(0.6f);
    EXPECT_EQ(CHudElement::eActive, message.getState());
    // The display time goes 1.0, 0.4, -0.2. As the countdown is tested before the step is taken
    // off, the fade only begins in the call after this one.
    message.process(0.6f);
    message.process(0.0f);  // the countdown has run out: fade over 0.5 s
    EXPECT_EQ(CHudElement::eDeactivating, message.getState());
    message.process(0.25f);
    message.process(0.0f);
    EXPECT_NEAR(0.5f, message.getOpacity(), 1e-5f);

    // Activated again halfway through the fade: back to full opacity from
    // the present one over the covered part of the time.
    message.setDisplayTime(5.0f, 0.5f);
    message.activate(1.0f);
    EXPECT_EQ(CHudElement::eActivating, message.getState());
    EXPECT_NEAR(0.5f, message.getStateTime(), 1e-5f);
    // This step adds no time and guards against a jump: the opacity must go on from 0.5. It then
    // gains 0.25 in each quarter second and reaches 1 after the 0.5 s that are left.
    message.process(0.0f);
    EXPECT_NEAR(0.5f, message.getOpacity(), 1e-5f);
    message.process(0.25f);
    message.process(0.0f);
    EXPECT_NEAR(0.75f, message.getOpacity(), 1e-5f);
    message.process(0.25f);
    message.process(0.0f);
    EXPECT_NEAR(1.0f, message.getOpacity(), 1e-5f);
}

TEST(HudMessageTest, ThePulseSwingsTheFirstTextBetweenItsScales)
{
    CHudMessage message;
    message.reset();
    message.setDisplayTime(100.0f, 0.0f);
    message.setPulse(true, 1.0f, 1.0f, 0.5f, 2.0f);
    // Frames of 50 ms: up toward 2 over 1 s, down toward 1 over 0.5 s.
    auto run = [&](float seconds) {
        // The half is added so that a quotient just below a whole number is not cut to one frame
        // too few; 0.25 s gives 5 frames.
        for (int i = 0; i < int(seconds / 0.05f + 0.5f); ++i)
            message.process(0.05f);
    };
    run(0.5f);
    // A frame moves the scale by 0.05 on the way up and by 0.1 on the way down. The tolerances of
    // 0.06 and 0.11 therefore allow a lag of one frame.
    EXPECT_NEAR(1.5f, message.getText(0).getScale(), 0.06f);
    EXPECT_FLOAT_EQ(1.0f, message.getText(1).getScale());
    run(0.5f);
    EXPECT_NEAR(2.0f, message.getText(0).getScale(), 0.06f);
    run(0.25f);
    EXPECT_NEAR(1.5f, message.getText(0).getScale(), 0.11f);
    run(0.25f);
    EXPECT_NEAR(1.0f, message.getText(0).getScale(), 0.11f);
}

TEST(HudTextTest, SetTextCopiesAtMost255CharactersAndNeedsAFont)
{
    CHudText text;
    text.reset();
    // Without a font the text itself is not stored either, so both the string and the width stay
    // empty.
    text.setText("Hello", nullptr, eHAlign_Left, eVAlign_Top);
    EXPECT_STREQ("", text.getText());
    EXPECT_FLOAT_EQ(0.0f, text.getWidth());
    const std::string longText(400, 'x');
    CBitFont font;
    text.setText(longText.c_str(), &font, eHAlign_Right, eVAlign_Bottom);
    EXPECT_EQ(std::string(255, 'x'), text.getText());
    // A null string counts as empty. The 255 characters from the call before make sure that the
    // old text is really cleared.
    text.setText(nullptr, &font, eHAlign_Left, eVAlign_Top);
    EXPECT_STREQ("", text.getText());
}

TEST(HudModelTest, FitScaleTakesTheTallerOrTheWiderSide)
{
    struct SCase {
        CVector lo, hi;
        float zoomY, expected;
    } cases[] = {
        {CVector(-2, -1, -1), CVector(1, 1, 4), 1.0f, 0.25f},
        {CVector(-1, -5, -1), CVector(1, 2, 1), 1.0f, 0.2f},
        {CVector(-1, -2, -1), CVector(1, 2, 1), 2.0f, 1.0f / 8.0f},
        {CVector(0, 0, 0), CVector(0, 0, 0), 1.0f, 1.0f},
    };
    // The second box reaches 5 below the origin and 2 above, and its 0.2 is 1/5: the farther reach
    // counts, not the full extent of 7. The last box has no size and gets a scale of 1 in place of
    // a division by zero.
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(c.expected, CHudModel::fitScale(CBoundingBox3D(c.lo, c.hi), c.zoomY));
}

TEST(HudRootTest, TheRootHoldsTheModelAndTheFirstImageInactive)
{
    CHudRootElement root;
    root.reset();
    root.activate(0.0f);
    EXPECT_EQ(2, root.getChildCount());
    EXPECT_EQ(&root, root.getModel().getParent());
    EXPECT_EQ(&root, root.getImage(0).getParent());
    // Only the first image is linked to the root by the reset. The second keeps its active state
    // but has no parent, so the root's process() and render() do not reach it as a child.
    EXPECT_EQ(nullptr, root.getImage(1).getParent());
    EXPECT_EQ(CHudElement::eInactive, root.getModel().getState());
    EXPECT_EQ(CHudElement::eInactive, root.getImage(0).getState());
    EXPECT_EQ(CHudElement::eActive, root.getImage(1).getState());
    // These calls only have to return: no model instance or picture was set, and both children are
    // inactive.
    root.process(0.1f);
    root.render();
}

}  // namespace
