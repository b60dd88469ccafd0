// Boxes of several priorities arriving and leaving over many frames: which
// one is on screen at each step, the answers reaching their owners, and the
// game loop paused from the first box on screen to the last one gone.
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/controller.h"
#include "engine/platform/gtfo.h"
#include "game/ui/scaleform.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/game.h"

namespace {

std::vector<int>& sequenceAnswers()
{
    static std::vector<int> list;
    return list;
}

void rememberSequenceAnswer(int value)
{
    sequenceAnswers().push_back(value);
}

const float kSequenceFrame = 1.0f / 60.0f;

class DialogSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequenceAnswers().clear();
        savedSink = gRedTextSink;
        gRedTextSink = [](const char*, const char*) {};
        gGame.defaultControls();
        gGame.getControlInstance(0)->controllerIndex = 0;
        gController[0].clear();
        gGame.gameLoopGo(false, false);
        CScaleformGFx::setAllowInput(true);
        boxes.init();
    }
    void TearDown() override
    {
        boxes.kill();
        gController[0].clear();
        gGame.gameLoopGo(false, false);
        CScaleformGFx::setAllowInput(true);
        gRedTextSink = savedSink;
    }

    CGameDialogBox* make(int priority, int value, float delay = 0.0f)
    {
        CGameDialogBox* box = boxes.pCreateDialogBox("", "body", priority, this, 0);
        EXPECT_NE(nullptr, box);
        box->addDialogOption("answer", rememberSequenceAnswer, value);
        if (delay > 0.0f)
            box->setActivateDelayTime(delay);
        return box;
    }
    void run(float seconds)
    {
        for (float t = 0.0f; t < seconds - 1e-5f; t += kSequenceFrame)
            boxes.process(kSequenceFrame);
    }
    // Waits until the current box takes input, then presses OK once.
    void answerCurrent()
    {
        for (int i = 0; i < 300; ++i) {
            CGameDialogBox* box = boxes.getCurrent();
            if (box && box->getState() == CGameDialogBox::eState_Open && box->getInputDelay() <= 0.0f)
                break;
            boxes.process(kSequenceFrame);
        }
        const SControlMapping& ok = gGame.getControlInstance(0)->mappings[eControlOk];
        gController[0].type = kControllerType_Remote;
        gController[0].buttons.current[ok.index] = 1;
        boxes.process(kSequenceFrame);
        gController[0].clear();
    }

    CGameDialogSystem boxes;
    RedTextSink savedSink = nullptr;
};

}  // namespace

TEST_F(DialogSequenceTest, ThreePrioritiesTakeTheScreenInTurnAndTheLoopResumesOnceAtTheEnd)
{
    for (const bool pausedBefore : {false, true}) {
        SCOPED_TRACE(pausedBefore ? "loop paused before" : "loop running before");
        sequenceAnswers().clear();
        if (pausedBefore)
            gGame.gameLoopPause(false, false);
        else
            gGame.gameLoopGo(false, false);

        // A waits 0.25 s; B of the highest priority shows at once.
        CGameDialogBox* a = make(1, 10, 0.25f);
        CGameDialogBox* b = make(3, 30);
        boxes.process(kSequenceFrame);
        EXPECT_EQ(b, boxes.getCurrent());
        EXPECT_TRUE(gGame.bGamePaused());
        run(0.5f);  // A's delay runs out behind B
        EXPECT_EQ(b, boxes.getCurrent());
        CGameDialogBox* c = make(2, 20);
        run(0.1f);
        EXPECT_EQ(b, boxes.getCurrent());
        EXPECT_EQ(3, boxes.getInUseCount());

        // Each answer closes its box; the next priority comes on.
        const struct {
            CGameDialogBox* box;
            int value;
            CGameDialogBox* next;
        } order[] = {{b, 30, c}, {c, 20, a}, {a, 10, nullptr}};
        for (const auto& step : order) {
            ASSERT_EQ(step.box, boxes.getCurrent());
            answerCurrent();
            ASSERT_FALSE(sequenceAnswers().empty());
            EXPECT_EQ(step.value, sequenceAnswers().back());
            EXPECT_TRUE(gGame.bGamePaused());
            step.box->close();
            run(0.3f);
            EXPECT_EQ(step.next, boxes.getCurrent());
            if (step.next) {
                EXPECT_TRUE(gGame.bGamePaused());
            }
        }
        EXPECT_EQ((std::vector<int>{30, 20, 10}), sequenceAnswers());
        EXPECT_FALSE(boxes.bIsActive());
        EXPECT_EQ(pausedBefore, gGame.bGamePaused());
        EXPECT_TRUE(CScaleformGFx::getAllowInput());
        // A second round in the same system behaves as the first.
        CGameDialogBox* again = make(1, 40);
        boxes.process(kSequenceFrame);
        EXPECT_EQ(again, boxes.getCurrent());
        EXPECT_TRUE(gGame.bGamePaused());
        answerCurrent();
        again->close();
        run(0.3f);
        EXPECT_EQ(40, sequenceAnswers().back());
        EXPECT_FALSE(boxes.bIsActive());
        EXPECT_EQ(pausedBefore, gGame.bGamePaused());
    }
}
