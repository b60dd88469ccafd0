// The voice-over queue across a shut-down and a second start-up in one
// process (the game on the demo disc): a menu line still being spoken when
// the program quits must not hold the queue in the next run, whose sound
// engine never reports that old line's end.
#include "tests/game/demo_startup.h"

#include "game/ui/ui_localization.h"
#include "game/vadiv/vo_manager.h"
#include "sound/hsound.h"

namespace {

class VoiceOverAcrossRuns : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("world/en/ui.txt"); }
    static void TearDownTestSuite()
    {
        UILocalization::destroyInstance();
        stopGame();
    }
    static CVadivVOManager& vo() { return *wg_poVadivVOManager; }
    static uint32_t say(const char* line, eVOPriority priority)
    {
        return vo().Say(nullptr, line, priority, eVOSpeaker_Lupa, eVOType_Dialog, nullptr);
    }
};

TEST_F(VoiceOverAcrossRuns, ALineSpokenAtShutDownDoesNotHoldTheNextRunsLines)
{
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    ASSERT_TRUE(loadBank("Lupa_VO.bnk"));
    const uint32_t first = say("Play_MainMenu_Lupa_2", eVOPriority_High);
    ASSERT_NE(first, 0u);
    ASSERT_FALSE(vo().bHasFinishedSaying(first));

    // The player quits while the line is spoken; the program starts again.
    UILocalization::destroyInstance();
    stopGame();
    startGame("world/en/ui.txt");
    ASSERT_TRUE(started);
    EXPECT_TRUE(vo().bHasFinishedSaying(first));
    EXPECT_FALSE(vo().m_aoEntry[0].bHeld());

    // The new run's menus speak, at any priority, and their lines end.
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    ASSERT_TRUE(loadBank("Lupa_VO.bnk"));
    for (int frame = 0; frame < 3; ++frame)
        vo().vUpdate(1.0f / 60.0f);
    const uint32_t next = say("Play_MainMenu_Lupa_3", eVOPriority_Normal);
    EXPECT_NE(next, 0u);
    EXPECT_FALSE(vo().bHasFinishedSaying(next));
    vo().vStopVO(next);
    EXPECT_TRUE(vo().bHasFinishedSaying(next));
    EXPECT_TRUE(unloadBank("Lupa_VO.bnk"));
}

}  // namespace
