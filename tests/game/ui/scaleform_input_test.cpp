// Controller 0 into a movie through the kit door: the stick's dead band,
// the d-pad's key-down and repeats, A and B hidden from the game's own
// controls while d-pad presses stay visible, clearing, mapping rules, and
// the conditions that stop the input.
#include <cmath>
#include <vector>

#include "engine/core/strlist.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/controller.h"
#include "sdk/flash/gfx_loader.h"
#include "tests/game/ui/scaleform_disc.h"

namespace {

class ScaleformInput : public ScaleformDisc {
protected:
    void SetUp() override
    {
        ScaleformDisc::SetUp();
        addMovie("Input.gfx", CFlashMovieBuilder("clip").build());
        mountDisc();
        start();
        FastString error;
        CStrList warnings;
        GFxMovieDef* def = CScaleformGFx::load("flash\\Input.swf", 2, error, warnings);
        ASSERT_NE(nullptr, def) << (const char*)error;
        view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
        def->Release();
        ASSERT_NE(nullptr, view);
        // The menus' bindings on controller 0.
        gScaleform->setControllerInputView(view, 0);
        gScaleform->setMapAnalogToDPad(true, 0);
        gScaleform->setKeyMapping(eButton_A, GFxKey::Return, 0, true, false);
        gScaleform->setKeyMapping(eButton_B, GFxKey::Escape, 0, true, false);
        gScaleform->setKeyMapping(eButton_Up, GFxKey::Up, 0, true, true);
        gScaleform->setKeyMapping(eButton_Down, GFxKey::Down, 0, true, true);
        gScaleform->setKeyMapping(eButton_Left, GFxKey::Left, 0, true, true);
        gScaleform->setKeyMapping(eButton_Right, GFxKey::Right, 0, true, true);
        pad().clear();
        pad().type = kControllerType_Remote;
        GFlashControlClearLog();
    }
    void TearDown() override
    {
        if (view)
            view->Release();
        pad().clear();
        ScaleformDisc::TearDown();
    }
    static SController& pad() { return gController[0]; }
    // A button's state this frame (previous = last frame's).
    static void button(int index, int state)
    {
        pad().buttons.previous[index] = pad().buttons.current[index];
        pad().buttons.current[index] = state;
        if (pad().buttons.previous[index] != state)
            pad().pressed[index] = state;
    }
    static void frame(float dt = 1 / 60.0f) { gScaleform->handleAllControllerInput(dt); }
    // The key events since the log was cleared: "down 39, up 39".
    static std::string keys()
    {
        std::string text;
        for (const SFlashLogEntry& entry : GFlashControlGetLog())
            if (entry.kind == eFlashLog_Key)
                text += std::string(text.empty() ? "" : ", ") + entry.name.c_str() + " " + entry.args.c_str();
        GFlashControlClearLog();
        return text;
    }

    GFxMovieView* view = nullptr;
};

TEST_F(ScaleformInput, TheStickHasADeadBandThatKeepsItsLastDirection)
{
    const struct {
        float x, y;
        const char* keys;
    } steps[] = {
        {0.5f, 0.0f, ""},            // from rest, 0.5 is not enough
        {0.71f, 0.0f, "down 39"},    // past 0.7: right
        {0.5f, 0.0f, ""},            // back to 0.5: still held
        {0.3f, 0.0f, ""},            // 0.3 is not below 0.3
        {0.29f, 0.0f, "up 39"},      // below 0.3: released
        {-0.8f, 0.0f, "down 37"},    // left
        {0.9f, 0.0f, "up 37, down 39"},
        {0.0f, -0.75f, "up 39, down 38"},  // up is negative
        {0.0f, 0.6f, ""},            // between the bands the other way: still up
        {0.0f, 0.2f, "up 38"},
        {0.0f, 0.65f, ""},           // from rest, between the bands: nothing
    };
    for (const auto& step : steps) {
        pad().axes[eAxis_StickX] = step.x;
        pad().axes[eAxis_StickY] = step.y;
        frame();
        EXPECT_EQ(step.keys, keys()) << step.x << ", " << step.y;
    }
    // Without the stick mapping, the stick moves nothing.
    gScaleform->setMapAnalogToDPad(false, 0);
    pad().axes[eAxis_StickX] = 1.0f;
    frame();
    EXPECT_EQ("", keys());
}

TEST_F(ScaleformInput, AHeldDirectionSendsAKeyDownThenPairsAfterHalfASecondThenEveryTenth)
{
    const float dt = 0.02f;
    pad().directionY = 1;
    button(eButton_Down, 1);
    pad().pressed[eButton_Down] = 1;
    std::vector<float> pairs;
    float time = 0.0f;
    for (int i = 0; i < 60; ++i) {
        frame(dt);
        time += dt;  // the frame's time has passed when the frame ends
        const std::string sent = keys();
        if (i == 0)
            EXPECT_EQ("down 40", sent);
        else if (!sent.empty()) {
            EXPECT_EQ("up 40, down 40", sent);
            pairs.push_back(time);
        }
        button(eButton_Down, 1);
    }
    ASSERT_GE(pairs.size(), 3u);
    EXPECT_NEAR(0.5f, pairs[0], dt + 0.001f);
    for (size_t i = 1; i < pairs.size(); ++i)
        EXPECT_NEAR(0.1f, pairs[i] - pairs[i - 1], dt + 0.001f) << i;
    // 0.5 s, then every 0.1 s up to 1.2 s (a frame later when the sums round up).
    EXPECT_GE(pairs.size(), 7u);
    EXPECT_LE(pairs.size(), 8u);
    // The d-pad press stays visible to the game's controls.
    EXPECT_EQ(1, pad().pressed[eButton_Down]);
    pad().directionY = 0;
    button(eButton_Down, 0);
    frame(dt);
    EXPECT_EQ("up 40", keys());
}

TEST_F(ScaleformInput, AReachesTheMovieOnlyAndDoesNotRepeat)
{
    button(eButton_A, 1);
    frame();
    EXPECT_EQ("down 13", keys());
    EXPECT_EQ(0, pad().pressed[eButton_A]);  // the game's controls do not see it
    for (int i = 0; i < 60; ++i) {
        button(eButton_A, 1);
        frame();
    }
    EXPECT_EQ("", keys());  // no repeat for A
    button(eButton_A, 0);
    frame();
    EXPECT_EQ("up 13", keys());
    // A button without a mapping reaches only the game.
    button(eButton_Z, 1);
    frame();
    EXPECT_EQ("", keys());
    EXPECT_EQ(1, pad().pressed[eButton_Z]);
    // A mapping that does not consume leaves the press to the game as well.
    gScaleform->setKeyMapping(eButton_B, GFxKey::Escape, 0, false, false);
    button(eButton_B, 1);
    frame();
    EXPECT_EQ("down 27", keys());
    EXPECT_EQ(1, pad().pressed[eButton_B]);
}

TEST_F(ScaleformInput, ClearingReleasesHeldKeysOfAValidControllerOnly)
{
    button(eButton_A, 1);
    pad().axes[eAxis_StickX] = -1.0f;
    frame();
    EXPECT_EQ("down 37, down 13", keys());
    gScaleform->clearControllerInput(8);
    gScaleform->clearControllerInput(-1);
    EXPECT_EQ("", keys());
    gScaleform->clearControllerInput(0);
    EXPECT_EQ("up 13, up 37", keys());  // mapping order: A first
    EXPECT_EQ(0, gScaleform->getController(0).lastStickX);
    // The stick still pushed presses again: the direction was forgotten.
    button(eButton_A, 1);
    frame();
    EXPECT_EQ("down 37", keys());
}

TEST_F(ScaleformInput, MappingsAreOnePerControlAndBadIndexesAreIgnored)
{
    CScaleformGFx::SScaleformController& c0 = gScaleform->getController(0);
    const int mappings = c0.mappingCount;
    gScaleform->setKeyMapping(eButton_A, GFxKey::Space, 0, false, true);
    EXPECT_EQ(mappings, c0.mappingCount);
    EXPECT_EQ(GFxKey::Space, c0.findMapping(eButton_A)->key);
    gScaleform->setKeyMapping(48, GFxKey::Tab, 0, true, true);
    gScaleform->setKeyMapping(-1, GFxKey::Tab, 0, true, true);
    gScaleform->setKeyMapping(eButton_Z, GFxKey::Tab, 8, true, true);
    EXPECT_EQ(mappings, c0.mappingCount);
    gScaleform->setControllerInputView(view, 8);
    gScaleform->setMapAnalogToDPad(false, 9);
    gScaleform->setKeyMapping(eButton_Z, GFxKey::Tab, 0, true, true);
    EXPECT_EQ(mappings + 1, c0.mappingCount);
}

TEST_F(ScaleformInput, NothingReachesTheMovieWhenInputIsStoppedOrTheViewIsGone)
{
    CScaleformGFx::setAllowInput(false);
    button(eButton_A, 1);
    frame();
    EXPECT_EQ("", keys());
    CScaleformGFx::setAllowInput(true);
    pad().type = kControllerType_None;
    button(eButton_A, 0);
    button(eButton_A, 1);
    frame();
    EXPECT_EQ("", keys());
    pad().type = kControllerType_Keyboard;
    frame();
    EXPECT_EQ("", keys());
    pad().type = kControllerType_Remote;
    gScaleform->removeFromInput(view);
    EXPECT_EQ(nullptr, gScaleform->getController(0).view);
    frame();
    EXPECT_EQ("", keys());
    // The engine's hooks reach the kit door once installed.
    installScaleformServices();
    gScaleform->setControllerInputView(view, 0);
    button(eButton_A, 0);
    button(eButton_A, 1);
    gFlashInputHooks.handleAllControllerInput();
    EXPECT_EQ("down 13", keys());
    gFlashInputHooks.clearControllerInput(0);
    EXPECT_EQ("up 13", keys());
}

}  // namespace
