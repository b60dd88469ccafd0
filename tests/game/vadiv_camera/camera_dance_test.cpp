// The dance camera: the flight out over the chart's zoom-out measures, the
// wait for the chart and the metronome, the cuts in turn on the first beat
// of the scheduled measure, the drift round the middle point, the flight in,
// and the mended edges (a flight of no measures, an eleventh cut position).
#include "tests/game/vadiv_camera/camera_fixture.h"

#include "tests/game/vadiv_song/song_fixture.h"

namespace cameradancetest {

using namespace camera_rig;

// Adds nothing to the shared rig and only gives the suite its own name. The tests follow one
// pattern: set the chart's measures, let the view follow the dancer, run one frame to leave the
// start state, then open a measure by hand and step frames.
class DanceCamera : public CameraStage {};

// Following the dancer alone leaves the standard mode; it is the set-up call that switches to the
// dance mode. The first frame then places the camera and moves on to waiting for the zoom-out.
TEST_F(DanceCamera, TheLeadDancerSelectsTheDanceModeAndTheStartLooksAboveTheDancer)
{
    asActorBase(dancer)->pos = CVector(1, 0, 2);
    view->reset(dancer);
    EXPECT_EQ(view->cameraMode, CGameView::eCamMode_Standard);
    view->setupVadivCamera(start, middle, end, 0.1f, 0.5f, 4, 8);
    EXPECT_EQ(view->cameraMode, CGameView::eCamMode_Vadiv);
    view->process(0.1f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_WaitZoomOut);
    expectNear(view->position, CVector(0, 4, -20), "at the start point");
    expectNear(view->lookAt, CVector(1, 4, 2), "4 above the dancer");
    // Here -1 stands for no cut made and none scheduled, since 0 is a valid cut position and a
    // valid measure.
    EXPECT_EQ(view->vadiv.currentCut, -1);
    EXPECT_EQ(view->vadiv.nextCutMeasure, -1);
}

// The expected time is measures times four beats times the beat length: from 2 to 4 at 0.5 s is 2
// * 4 * 0.5 = 4 s, so the move rate is 1 / 4 = 0.25 a second.
TEST_F(DanceCamera, TheFlightOutLastsTheZoomMeasuresAtFourBeatsEach)
{
    const struct {
        int from, to;
        float beat, seconds;
    } cases[] = {
        {2, 4, 0.5f, 4.0f},   // 120 bpm, two measures
        {1, 2, 0.5f, 2.0f},   // one measure
        {2, 4, 0.25f, 2.0f},  // twice the tempo
        {0, 3, 0.6f, 7.2f},   // 100 bpm, three measures
    };
    for (const auto& c : cases) {
        // Each case gets a fresh rig. TearDown must come first, because SetUp overwrites the raw
        // pointers and would leak the old objects, and setZoom must come after, because SetUp
        // writes its own measures.
        TearDown();
        SetUp();
        // The zoom-in at measure 30 lies far beyond the measures opened here, so it cannot
        // interrupt the flight.
        setZoom(c.from, c.to, 30, 32);
        metronome->m_fBeatLength = c.beat;
        followDancer();
        // A frame of no length takes the view out of its start state without using up any flight
        // time.
        view->process(0.0f);
        openMeasure(c.from);
        // The frame the zoom-out measure opens starts the flight.
        const float dt = 0.05f;
        view->process(dt);
        EXPECT_EQ(view->vadiv.state, CGameView::eDance_ZoomedOut) << c.from << ".." << c.to;
        EXPECT_NEAR(view->vadiv.moveRate, 1.0f / c.seconds, 1e-5f) << c.from << ".." << c.to;
        // The frame that opened the measure already moves the camera, so its time counts as flown.
        float flown = dt;
        // The 100 second limit ends the loop if the flight never lands, and the check below then
        // fails instead of the test hanging.
        while (view->vadiv.moving && flown < 100.0f) {
            quietFrame(dt);
            flown += dt;
        }
        // A landing is only seen at the end of a frame, and rounding can push it into the next
        // one, hence one and a half frames of tolerance.
        EXPECT_NEAR(flown, c.seconds, dt * 1.5f) << c.from << ".." << c.to << " at " << c.beat;
        expectNear(view->position, CVector(0, 5, -12), "lands on the middle point");
    }
}

TEST_F(DanceCamera, HalfWayThroughTheFlightTheCameraIsHalfWayAlongTheLine)
{
    followDancer();
    view->process(0.0f);
    openMeasure(2);
    // The opening frame gives 0.5 s and the quiet one 1.5 s, together 2 s of the 4 s flight. Half
    // way from (0, 4, -20) to (0, 5, -12) is (0, 4.5, -16).
    view->process(0.5f);
    quietFrame(1.5f);
    EXPECT_NEAR(view->vadiv.moveT, 0.5f, 1e-5f);
    expectNear(view->position, CVector(0, 4.5f, -16), "the middle of the straight line");
    EXPECT_TRUE(view->vadiv.moving);
}

TEST_F(DanceCamera, WithoutChartOrMetronomeOrBeforeTheMeasureTheCameraWaits)
{
    // Each block below takes away one condition for the flight and expects the state to stay where
    // it was, then puts the condition back for the next block.
    followDancer();
    view->process(0.0f);
    // Before the zoom-out's measure.
    openMeasure(1);
    view->process(0.5f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_WaitZoomOut);
    // A chart that is not read.
    openMeasure(2);
    chart->m_bLoaded = false;
    view->process(0.5f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_WaitZoomOut);
    chart->m_bLoaded = true;
    // No metronome.
    CMetronome* saved = wg_poMetronome;
    // The checks while the global is null are EXPECTs, which do not leave the test, so the pointer
    // is always restored.
    wg_poMetronome = nullptr;
    view->process(0.5f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_WaitZoomOut);
    wg_poMetronome = saved;
    expectNear(view->position, CVector(0, 4, -20), "still at the start");
    // Measure 2 is still open with its beat struck, because only the test steps the metronome.
    // With all conditions back, the same measure starts the flight.
    view->process(0.5f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_ZoomedOut);
}

TEST_F(DanceCamera, AFlightOfNoMeasuresLandsOnItsEndAtOnce)
{
    // The three cases give flights of 0 s, (2 - 4) * 4 * 0.5 = -4 s and 2 * 4 * 0 = 0 s. None of
    // them has a usable rate, as one over zero seconds would be infinite, which the finite check
    // at the end guards.
    const struct {
        int from, to;
        float beat;
    } cases[] = {{3, 3, 0.5f}, {4, 2, 0.5f}, {2, 4, 0.0f}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        setZoom(c.from, c.to, 30, 32);
        metronome->m_fBeatLength = c.beat;
        followDancer(4, 4);
        view->process(0.0f);
        openMeasure(c.from);
        view->process(0.1f);
        EXPECT_EQ(view->vadiv.state, CGameView::eDance_ZoomedOut) << c.from << ".." << c.to;
        EXPECT_FALSE(view->vadiv.moving) << c.from << ".." << c.to;
        expectNear(view->position, CVector(0, 5, -12), "jumped to the middle point");
        EXPECT_TRUE(std::isfinite(view->position.x));
    }
}

TEST_F(DanceCamera, ThreeCutsGoInTurnOnTheFirstBeatOfTheScheduledMeasure)
{
    const CVector cuts[] = {CVector(-6, 3, -8), CVector(6, 3, -8), CVector(0, 6, -10)};
    setZoom(2, 4, 30, 32);
    // Equal minimum and maximum measures take the chance out of the interval: the next cut is
    // always exactly 4 measures after the last.
    followDancer(4, 4);
    for (int i = 0; i < 3; ++i)
        view->addVadivCameraCutPos(wayPoint("Cut", cuts[i]));
    EXPECT_EQ(view->vadiv.cutCount, 3);
    view->process(0.0f);
    openMeasure(2);
    view->process(0.5f);
    while (view->vadiv.moving)
        quietFrame(0.5f);
    // The flight ended: the next frame cuts at once to position 0.
    std::vector<int> order;
    // No beat strikes in this frame, yet the camera cuts, because no cut has been scheduled so
    // far. The metronome still stands at measure 2, so the next one falls on 6.
    quietFrame(0.5f);
    order.push_back(view->vadiv.currentCut);
    EXPECT_EQ(view->vadiv.nextCutMeasure, 2 + 4);
    expectNear(view->position, cuts[0], "at the first cut");
    const CVector lookAt = view->lookAt;
    // The expected facing is worked out from the view's own look-at point, so this checks that the
    // two agree and not where the dancer's spine is.
    const CEulerAngles facing = delta2Orient(lookAt - cuts[0]);
    EXPECT_NEAR(view->orientation.heading, facing.heading, kTolerance);
    EXPECT_NEAR(view->orientation.pitch, facing.pitch, kTolerance);

    // The first beat of an earlier measure does not cut, nor does a later
    // beat of that measure.
    openMeasure(5);
    view->process(0.5f);
    metronome->m_nBeat = 2;
    view->process(0.5f);
    EXPECT_EQ(view->vadiv.currentCut, 0);
    EXPECT_EQ(view->vadiv.nextCutMeasure, 6);

    // The loop opens measures 6, 10 and 14, which cut to positions 1, 2 and back to 0. With the
    // first cut the order holds four entries, enough to show the wrap after the third position.
    for (int measure = 6; measure <= 14 && order.size() < 4; measure += 4) {
        openMeasure(measure);
        view->process(0.5f);
        order.push_back(view->vadiv.currentCut);
        expectNear(view->position, cuts[view->vadiv.currentCut], "on the cut position");
        EXPECT_EQ(view->vadiv.nextCutMeasure, measure + 4);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(DanceCamera, BetweenCutsTheCameraTurnsTowardTheSpineAHundredthAFrame)
{
    followDancer(4, 4);
    // Two positions are needed for cuts at all; with a single one the camera drifts instead.
    view->addVadivCameraCutPos(wayPoint("CutA", CVector(-6, 3, -8)));
    view->addVadivCameraCutPos(wayPoint("CutB", CVector(6, 3, -8)));
    setZoom(0, 0, 30, 32);
    view->process(0.0f);
    openMeasure(0);
    view->process(0.1f);  // the flight of no measures lands
    quietFrame(0.1f);     // the first cut
    ASSERT_EQ(view->vadiv.currentCut, 0);
    // The cut has just aimed the camera, so its orientation is also the goal that later frames
    // turn toward while the dancer stands still.
    const CEulerAngles goal = view->orientation;
    view->orientation = CEulerAngles(goal.pitch + 0.5f, goal.heading - 0.2f, 0.0f);
    // The pitch is 0.5 off and a hundredth of that is 0.005, far below the 1 radian that a one
    // second frame allows, so the share decides: 0.495 remains. The heading goes from -0.2 to
    // -0.198 in the same way.
    quietFrame(1.0f);
    EXPECT_NEAR(view->orientation.pitch, goal.pitch + 0.5f * 0.99f, kTolerance);
    EXPECT_NEAR(view->orientation.heading, goal.heading - 0.2f * 0.99f, kTolerance);
    // At most 1 radian a second: a short frame limits the step.
    view->orientation = CEulerAngles(goal.pitch + 3.0f, goal.heading, 0.0f);
    // A hundredth of 3 radians would be 0.03, but a frame of 0.001 s allows only 0.001, so here
    // the limit decides.
    quietFrame(0.001f);
    EXPECT_NEAR(view->orientation.pitch, goal.pitch + 3.0f - 0.001f, kTolerance);
}

TEST_F(DanceCamera, WithOneCutPositionTheCameraDriftsRoundTheMiddlePoint)
{
    const float radius = 0.5f, speed = 0.25f;
    followDancer(4, 8, speed, radius);
    view->addVadivCameraCutPos(wayPoint("OnlyCut", CVector(9, 9, 9)));
    setZoom(1, 1, 30, 32);
    view->process(0.0f);
    openMeasure(1);
    view->process(0.1f);
    // The seed is set after the landing frame, so the next three draws are the drift's own. The
    // fixture's TearDown restores the global state.
    gRandomNumber = 12345;
    uint32_t expected = 12345;
    // Repeats the random generator's step on a local copy and scales the 31-bit state to the range
    // 0 to 1. It must stay in step with the engine's generator, or the expected goal no longer
    // matches.
    auto draw = [&expected] {
        expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return float(expected) * (1.0f / 2147483648.0f);
    };
    // With no time passing, the frame chooses the drift but does not move along it, so the start
    // point can still be compared.
    quietFrame(0.0f);
    EXPECT_EQ(view->vadiv.currentCut, -1) << "one position does not cut";
    // Three separate statements fix the order of the draws. As arguments of one constructor call
    // they could be evaluated in any order.
    const float x = -radius + 2 * radius * draw();
    const float y = -radius + 2 * radius * draw();
    const float z = -radius + 2 * radius * draw();
    expectNear(view->vadiv.moveTo, CVector(x, 5 + y, -12 + z), "x, y, z drawn in order");
    expectNear(view->vadiv.moveFrom, CVector(0, 5, -12), "from where the camera is");
    EXPECT_EQ(view->vadiv.moveRate, speed);
    // Four seconds at a rate of 0.25 reach the drift's goal, then a new one
    // starts from there.
    for (int i = 0; i < 8; ++i)
        quietFrame(0.5f);
    expectNear(view->position, CVector(x, 5 + y, -12 + z), "the drift's goal");
    // This extra frame finds the finished drift and starts nothing new; the frame after it picks
    // the next goal.
    quietFrame(0.5f);
    EXPECT_FALSE(view->vadiv.moving);
    quietFrame(0.5f);
    EXPECT_TRUE(view->vadiv.moving);
    expectNear(view->vadiv.moveFrom, CVector(x, 5 + y, -12 + z), "the next drift starts at the goal");
    // The second goal again lies within the radius of the middle point (0, 5, -12), not of the
    // previous goal, so repeated drifts cannot wander away.
    EXPECT_LE(std::fabs(view->vadiv.moveTo.x), radius);
    EXPECT_LE(std::fabs(view->vadiv.moveTo.y - 5), radius);
    EXPECT_LE(std::fabs(view->vadiv.moveTo.z + 12), radius);
}

TEST_F(DanceCamera, TheZoomInJumpsToTheMiddleAndFliesToTheEndThenTheCameraIsDone)
{
    followDancer(4, 4);
    // The zoom-in's measure is already reached when the zoom-out ends.
    setZoom(2, 3, 3, 5);
    view->process(0.0f);
    openMeasure(2);
    view->process(0.5f);
    openMeasure(3);
    view->process(0.5f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_ZoomingIn);
    expectNear(view->vadiv.moveFrom, CVector(0, 5, -12), "from the middle point");
    expectNear(view->position, CVector(0, 5, -12) + (CVector(0, 3, -7) - CVector(0, 5, -12)) * 0.125f,
               "an eighth of the way after 0.5 s of 4 s");
    // Seven more half seconds complete the 4 s together with the first one.
    for (int i = 0; i < 7; ++i)
        quietFrame(0.5f);
    expectNear(view->position, CVector(0, 3, -7), "at the end point");
    quietFrame(0.5f);
    quietFrame(0.5f);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_Done);
    quietFrame(0.5f);
    expectNear(view->position, CVector(0, 3, -7), "stays at the end");
}

TEST_F(DanceCamera, TheEleventhCutPositionIsIgnoredWithAWarning)
{
    followDancer();
    CWarningCatcher warnings;
    // Of the twelve calls ten are stored, at indices 0 to 9, and the last two warn once each.
    // Entry 9 keeping its x of 9 shows that the refused ones did not overwrite it.
    for (int i = 0; i < 12; ++i)
        view->addVadivCameraCutPos(wayPoint("Many", CVector(float(i), 0, 0)));
    EXPECT_EQ(view->vadiv.cutCount, CGameView::kMaxCutPositions);
    EXPECT_EQ(view->vadiv.cutPositions[9].x, 9.0f);
    EXPECT_EQ(warnings.count("cut positions"), 2) << warnings.all();
    // A new set-up empties the table.
    view->setupVadivCamera(start, middle, end, 0.1f, 0.5f, 4, 8);
    EXPECT_EQ(view->vadiv.cutCount, 0);
    view->addVadivCameraCutPos(nullptr);
    expectNear(view->vadiv.cutPositions[0], CVector(0, 0, 0), "a missing way point is the origin");
}

TEST_F(DanceCamera, ResetPutsTheDanceBackToItsStart)
{
    followDancer();
    view->process(0.0f);
    openMeasure(2);
    view->process(0.5f);
    ASSERT_EQ(view->vadiv.state, CGameView::eDance_ZoomedOut);
    // The reset is made in the middle of the flight, so it has a dance in progress to clear.
    view->reset(dancer);
    EXPECT_EQ(view->vadiv.state, CGameView::eDance_Start);
    // A followed actor that is neither dancer nor any camera's: no camera
    // mode runs and the camera stays.
    view->reset(start);
    // A position that none of the rig's points has, so any movement would show.
    view->position = CVector(7, 7, 7);
    view->process(0.5f);
    expectNear(view->position, CVector(7, 7, 7), "nothing moved");
}

}  // namespace cameradancetest
