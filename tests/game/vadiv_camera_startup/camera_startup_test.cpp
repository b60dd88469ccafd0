// The demo song's camera through the game as the program brings it up
// (CGame::init on the demo disc in deterministic mode, nothing installed by
// the test): the level script sets up the dance camera with its way points
// and three cuts, the level loop makes the main view follow the lead dancer,
// and over the song the camera flies out, cuts round the dancer in turn on
// measure boundaries and flies in to its end point.
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"
#include "tests/game/demo_startup.h"

#include <vector>

namespace {

class DemoSongCamera : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("data/songs/Demo.xml"); }
    static void TearDownTestSuite() { stopGame(); }
};

struct SFrameRecord {
    int state, cut, measure, beat;
    bool onBeat;
    CVector position;
};

bool near(const CVector& a, const CVector& b)
{
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

TEST_F(DemoSongCamera, TheCameraFliesOutCutsInTurnAndFliesInOverTheSong)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    ASSERT_NE(gRenderView, nullptr);
    CGameView& view = *gRenderView;
    EXPECT_EQ(gGameViewList[0], &view);
    const CVector cuts[] = {CVector(-2.3f, 1.45f, -3), CVector(2.5f, 1.3f, -2.8f), CVector(0, 2.6f, -3.4f)};
    ASSERT_NE(wg_poSongMoveBlock, nullptr);
    const int zoomInStart = wg_poSongMoveBlock->nGetZoomInStartMeasure();

    std::vector<SFrameRecord> frames;
    gGame.setFrameLimit(-1);
    gGame.gameLoopBegin();
    EXPECT_EQ(view.followActor, gHeroList[0]) << "the view follows the level's hero";
    // The level script's set-up: the way points and three cuts.
    EXPECT_EQ(view.cameraMode, CGameView::eCamMode_Vadiv);
    EXPECT_TRUE(near(view.vadiv.startPoint, CVector(0, 1.7f, -9)));
    EXPECT_TRUE(near(view.vadiv.middlePoint, CVector(0, 1.5f, -5.2f)));
    EXPECT_TRUE(near(view.vadiv.endPoint, CVector(0, 1.05f, -3.6f)));
    EXPECT_EQ(view.vadiv.cutCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near(view.vadiv.cutPositions[i], cuts[i])) << i;
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    for (int i = 0; i < 2400; ++i) {
        if (!gGame.gameLoopProcess(&result))
            break;
        const CMetronome* m = wg_poMetronome;
        frames.push_back({view.vadiv.state, view.vadiv.currentCut, m ? m->m_nMeasure : -1, m ? m->m_nBeat : -1,
                          m && m->m_bOnBeat, view.position});
        if (view.vadiv.state == CGameView::eDance_Done)
            break;
    }
    EXPECT_EQ(view.cameraMode, CGameView::eCamMode_Vadiv);
    gGame.gameLoopEnd();
    EXPECT_EQ(view.followActor, nullptr) << "the loop's stop lets the hero go";
    if (gMenuController->isMenuActive())
        gMenuController->exitMenuSystem();
    gGame.unloadLevel();

    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(near(frames.front().position, CVector(0, 1.7f, -9))) << "the first frame stands on the start";
    // The states in order, each once.
    std::vector<int> states;
    for (const SFrameRecord& f : frames)
        if (states.empty() || states.back() != f.state)
            states.push_back(f.state);
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(near(frames.back().position, CVector(0, 1.05f, -3.6f))) << "at the end point";

    // The cuts: in turn, each on the cut position, and after the first on
    // the first beat of a measure.
    std::vector<int> order;
    for (size_t i = 1; i < frames.size(); ++i) {
        const SFrameRecord& f = frames[i];
        if (f.cut == frames[i - 1].cut || f.state != CGameView::eDance_ZoomedOut)
            continue;
        order.push_back(f.cut);
        EXPECT_TRUE(near(f.position, cuts[f.cut])) << "cut " << order.size();
        if (order.size() > 1) {
            EXPECT_TRUE(f.onBeat) << "cut " << order.size();
            EXPECT_EQ(f.beat, 0) << "cut " << order.size();
        }
        EXPECT_LT(f.measure, zoomInStart);
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), (std::vector<int>{0, 1, 2, 0}));
}

}  // namespace
