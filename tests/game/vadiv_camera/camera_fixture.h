// Shared rig of the game camera tests: a game view, the song's chart with
// its zoom measures and the metronome at a beat length (stepped by hand, as
// the music's markers would), a lead dancer for the view to follow and the
// level script's way points.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/actors/waypoint.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"

namespace camera_rig {

constexpr float kTolerance = 1e-4f;

inline void expectNear(const CVector& got, const CVector& want, const char* what, float tolerance = kTolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

class CameraStage : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRandom = gRandomNumber;
        view.reset(new CGameView);
        chart = new CSongMoveBlockActor;
        metronome = new CMetronome;
        dancer = new CDancer;
        asActorBase(dancer)->pos = CVector(0, 0, 0);
        setZoom(2, 4, 10, 12);
        metronome->m_fBeatLength = 0.5f;
        metronome->m_nMeasure = 0;
        metronome->m_nBeat = 0;
        metronome->m_bOnBeat = false;
        start = wayPoint("Start", CVector(0, 4, -20));
        middle = wayPoint("Middle", CVector(0, 5, -12));
        end = wayPoint("End", CVector(0, 3, -7));
    }
    void TearDown() override
    {
        view.reset();
        for (CWayPoint* p : points)
            delete p;
        points.clear();
        delete dancer;
        delete metronome;
        delete chart;
        dancer = nullptr;
        metronome = nullptr;
        chart = nullptr;
        gRandomNumber = savedRandom;
    }

    // The chart's zoom-out and zoom-in measures; the chart counts as read.
    void setZoom(int outStart, int outEnd, int inStart, int inEnd)
    {
        chart->m_bLoaded = true;
        chart->m_anCameraMeasure[0] = outStart;
        chart->m_anCameraMeasure[1] = outEnd;
        chart->m_anCameraMeasure[2] = inStart;
        chart->m_anCameraMeasure[3] = inEnd;
    }
    CWayPoint* wayPoint(const char* name, const CVector& at)
    {
        CWayPoint* p = new CWayPoint;
        std::strncpy(asActorBase(p)->name, name, CActorBase::kNameSize - 1);
        asActorBase(p)->pos = at;
        points.push_back(p);
        return p;
    }
    // The view follows the dancer with the rig's points and cut interval.
    void followDancer(int minMeasures = 4, int maxMeasures = 8, float driftSpeed = 0.1f, float driftRadius = 0.5f)
    {
        view->reset(dancer);
        view->setupVadivCamera(start, middle, end, driftSpeed, driftRadius, minMeasures, maxMeasures);
    }
    // The metronome opens a measure: its first beat strikes this frame.
    void openMeasure(int measure)
    {
        metronome->m_nMeasure = measure;
        metronome->m_nBeat = 0;
        metronome->m_bOnBeat = true;
    }
    // A frame without a beat.
    void quietFrame(float dt)
    {
        metronome->m_bOnBeat = false;
        view->process(dt);
    }

    std::unique_ptr<CGameView> view;
    CSongMoveBlockActor* chart = nullptr;
    CMetronome* metronome = nullptr;
    CDancer* dancer = nullptr;
    CWayPoint* start = nullptr;
    CWayPoint* middle = nullptr;
    CWayPoint* end = nullptr;
    std::vector<CWayPoint*> points;
    uint32_t savedRandom = 0;
};

}  // namespace camera_rig
