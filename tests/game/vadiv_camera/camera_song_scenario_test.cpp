// The dance camera over a whole song: an impact or a shake while the camera
// holds a cut or sits at its end leaves it where it was once the kick and
// the shake are over; a paused song (no frames) and a restarted one (reset
// and a new set-up) play their cuts like the first time.
#include "tests/game/vadiv_camera/camera_fixture.h"

namespace camerasongscenariotest {

using namespace camera_rig;

class DanceCameraSong : public CameraStage {
protected:
    // Frames of 1/60 s without a beat, for `seconds`.
    void quietFor(float seconds)
    {
        const int frames = int(seconds * 60.0f + 0.5f);
        for (int i = 0; i < frames; ++i)
            quietFrame(1.0f / 60.0f);
    }
    // Follows the dancer with two cut positions, flies out over measures
    // 2..3 and takes the first cut.
    void holdFirstCut()
    {
        setZoom(2, 3, 40, 42);
        followDancer(5, 5);
        view->addVadivCameraCutPos(wayPoint("CutA", cutA));
        view->addVadivCameraCutPos(wayPoint("CutB", cutB));
        view->process(0.0f);
        openMeasure(2);
        view->process(1.0f / 60.0f);
        while (view->vadiv.moving)
            quietFrame(0.25f);
        quietFrame(1.0f / 60.0f);
        ASSERT_EQ(view->vadiv.currentCut, 0);
        ASSERT_EQ(view->vadiv.nextCutMeasure, 7);
    }
    const CVector cutA{-5, 3, -9};
    const CVector cutB{4, 2, -11};
};

TEST_F(DanceCameraSong, AnImpactWhileACutIsHeldLeavesTheCameraOnTheCutFacingTheDancer)
{
    holdFirstCut();
    const CEulerAngles facing = delta2Orient(view->lookAt - cutA);
    view->impactCamera(CVector(0.3f, 0, -0.6f), 0.15f, 0.35f);
    quietFor(0.1f);
    // Mid-kick the camera is pushed and dipped.
    EXPECT_GT(distance(view->position, cutA), 0.1f);
    quietFor(1.0f);
    EXPECT_EQ(view->impactTimeLeft, 0.0f);
    EXPECT_EQ(view->vadiv.currentCut, 0);
    expectNear(view->position, cutA, "back on the cut after the kick", 1e-3f);
    EXPECT_NEAR(view->orientation.pitch, facing.pitch, 1e-3f);
    EXPECT_NEAR(view->orientation.heading, facing.heading, 1e-3f);

    // The next scheduled cut still comes on its measure.
    openMeasure(7);
    view->process(1.0f / 60.0f);
    EXPECT_EQ(view->vadiv.currentCut, 1);
    expectNear(view->position, cutB, "on the second cut");
}

TEST_F(DanceCameraSong, AShakeAfterTheFlightInLeavesTheCameraAtTheEndPoint)
{
    setZoom(2, 3, 4, 5);
    followDancer();
    view->process(0.0f);
    openMeasure(2);
    view->process(0.5f);
    openMeasure(4);
    view->process(0.5f);
    quietFor(3.0f);
    ASSERT_EQ(view->vadiv.state, CGameView::eDance_Done);
    const CEulerAngles before = view->orientation;
    expectNear(view->position, CVector(0, 3, -7), "at the end point");
    view->shakeDueToScript(2.0f, 0.7f, 0.1f, 0.2f, 1.3f);
    view->shakeCamera(1.5f, 0.45f, 0.0f, 0.0f);
    view->impactCamera(CVector(0, 0.5f, 1.0f), 0.1f, 0.4f);
    quietFor(0.3f);
    EXPECT_GT(distance(view->position, CVector(0, 3, -7)), 0.05f);
    quietFor(1.0f);
    EXPECT_TRUE(view->scriptShaker.isIdle());
    EXPECT_TRUE(view->gameShaker.isIdle());
    expectNear(view->position, CVector(0, 3, -7), "back at the end point", 1e-3f);
    EXPECT_NEAR(view->orientation.pitch, before.pitch, 1e-4f);
}

TEST_F(DanceCameraSong, APauseAndARestartPlayTheCutsLikeTheFirstSong)
{
    holdFirstCut();
    // The song pauses: no frames run, then it resumes on the same measure.
    quietFor(0.5f);
    EXPECT_EQ(view->vadiv.currentCut, 0);
    openMeasure(7);
    view->process(1.0f / 60.0f);
    EXPECT_EQ(view->vadiv.currentCut, 1);
    expectNear(view->position, cutB, "second cut");

    // Restart: the level's loop resets the view with its hero and the
    // script sets the camera up again; the metronome starts over.
    metronome->m_nMeasure = 0;
    metronome->m_bOnBeat = false;
    view->reset(dancer);
    view->setupVadivCamera(start, middle, end, 0.1f, 0.5f, 5, 5);
    view->addVadivCameraCutPos(wayPoint("CutA2", cutA));
    view->addVadivCameraCutPos(wayPoint("CutB2", cutB));
    view->process(1.0f / 60.0f);
    expectNear(view->position, CVector(0, 4, -20), "back at the start point");
    EXPECT_EQ(view->vadiv.currentCut, -1);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_WaitZoomOut);
    openMeasure(2);
    view->process(1.0f / 60.0f);
    while (view->vadiv.moving)
        quietFrame(0.25f);
    quietFrame(1.0f / 60.0f);
    EXPECT_EQ(view->vadiv.currentCut, 0);
    expectNear(view->position, cutA, "the first cut again");
}

}  // namespace camerasongscenariotest
