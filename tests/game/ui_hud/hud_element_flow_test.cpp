// Overlay elements over many frames: a model shown for a while and then
// hidden, a message shown, faded, shown again, and the root reset a
// second time.
#include "game/ui/hud_element.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render/model_cache.h"

namespace {

// Records every transition's leave and enter (leave 20 + state, enter
// 10 + state).
class CTracedModel : public CHudModel {
public:
    void enter(EState state, float time) override { trace.push_back(10 + int(state)); }
    void leave(EState state, float time) override { trace.push_back(20 + int(state)); }
    std::vector<int> trace;
};

// A model shown for 0.5 s and hidden over 0.25 s, in frames of 0.2 s: it
// spins on every update while it is not yet inactive, then stops.
TEST(HudElementFlowTest, AModelIsShownForItsTimeThenHiddenAndStopsSpinning)
{
    CModelInstance instance;
    CTracedModel model;
    model.setModelInstance(&instance);
    model.setSpin(CEulerAngles(0.0f, 0.05f, 0.01f));
    model.setDisplayTime(0.5f, 0.25f);

    std::vector<int> states;
    for (int frame = 0; frame < 9; ++frame) {
        model.process(0.2f);
        states.push_back(model.getState());
    }
    // Countdown 0.5, 0.3, 0.1, -0.1: the fourth update starts the hide,
    // which ends in the seventh; later updates do nothing.
    EXPECT_EQ((std::vector<int>{2, 2, 2, 3, 3, 3, 0, 0, 0}), states);
    EXPECT_EQ((std::vector<int>{22, 13, 10}), model.trace);
    EXPECT_NEAR(7 * 0.05f, model.getOrientation().heading, 1e-5f);
    EXPECT_NEAR(7 * 0.01f, model.getOrientation().bank, 1e-5f);

    // Without an instance the model neither hides nor spins.
    CHudModel empty;
    empty.setDisplayTime(0.0f, 0.0f);
    empty.setSpin(CEulerAngles(0.1f, 0.0f, 0.0f));
    empty.process(1.0f);
    EXPECT_EQ(CHudElement::eActive, empty.getState());
    EXPECT_FLOAT_EQ(0.0f, empty.getOrientation().pitch);
}

// A message shown for 0.5 s and faded over 0.25 s in frames of 0.125 s,
// then shown again with a new time: the second showing runs its own time.
TEST(HudElementFlowTest, AMessageShownAgainAfterItsFadeRunsItsNewTime)
{
    CHudMessage message;
    message.reset();
    message.setDisplayTime(0.5f, 0.25f);
    std::vector<int> states;
    std::vector<float> opacities;
    for (int f = 0; f < 8; ++f) {
        message.process(0.125f);
        states.push_back(message.getState());
        opacities.push_back(message.getOpacity());
    }
    // The countdown reaches 0 in the fourth frame; the fifth starts the
    // fade, which the seventh ends.
    EXPECT_EQ((std::vector<int>{2, 2, 2, 2, 3, 3, 0, 0}), states);
    EXPECT_EQ((std::vector<float>{1, 1, 1, 1, 1, 0.5f, 0, 0}), opacities);
    EXPECT_EQ(2, message.getChildCount());

    message.setDisplayTime(0.35f, 0.0f);
    message.activate(0.0f);
    EXPECT_EQ(CHudElement::eActive, message.getState());
    message.process(0.0f);
    EXPECT_FLOAT_EQ(1.0f, message.getOpacity());
    int frames = 0;
    while (message.getState() != CHudElement::eInactive && frames < 20) {
        message.process(0.1f);
        ++frames;
    }
    // 0.35, 0.25, 0.15, 0.05 then the fifth frame hides it at once.
    EXPECT_EQ(5, frames);
    EXPECT_FLOAT_EQ(0.0f, message.getOpacity());
}

// The overlay resets its root at every start-up: a second reset leaves
// the same two children, the model and the first image inactive.
TEST(HudElementFlowTest, ResettingTheRootAgainKeepsTwoChildren)
{
    CHudRootElement root;
    for (int round = 0; round < 3; ++round) {
        root.reset();
        root.activate(0.0f);
        root.getModel().activate(0.0f);
        root.getModel().scaleTo(3.0f, 0.0f);
        EXPECT_EQ(2, root.getChildCount());
    }
    root.reset();
    EXPECT_EQ(2, root.getChildCount());
    EXPECT_EQ(CHudElement::eInactive, root.getModel().getState());
    EXPECT_FLOAT_EQ(1.0f, root.getModel().getScale());
    EXPECT_EQ(&root, root.getModel().getParent());
}

}  // namespace
