// Shared rig of the grading tests: a chart read from builder text, a
// metronome whose clock the rig steps at a tempo (beats, measures and beat
// phase as the music's markers would set them), the grading actor with its
// recordings handed in from songtool's descriptions, and the remotes'
// motion set per frame through the controller records.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/core/strlist.h"
#include "engine/platform/controller.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "tests/game/vadiv_song/song_fixture.h"
#include "tests/support/song_description.h"

// Parses a description the test wrote; fails the test on an error.
inline SSongDescription danceSong(const std::string& text)
{
    SSongDescription song;
    HostString error;
    EXPECT_TRUE(parseSongDescription(text.data(), text.size(), song, error)) << error;
    return song;
}

// A recording parsed from text; null (with a test failure) when it does not
// parse.
inline SInputMove* danceRecording(const HostString& text)
{
    SInputMove* move = new SInputMove;
    FastString error;
    CStrList warnings;
    if (!bParseInputMove(text.data(), text.size(), "rig.xml", *move, error, warnings)) {
        ADD_FAILURE() << (const char*)error;
        delete move;
        return nullptr;
    }
    return move;
}

struct SDanceRig {
    static constexpr float kFrame = 1.0f / 60.0f;

    // The song of the description: its chart, the metronome at its tempo,
    // the grading with every move's recording in place.
    SDanceRig(const SSongDescription& song, int players)
        : chart(songDescChartXml(song)), beats(song.beats), tempo(song.tempo)
    {
        gSessionData->setNumPlayers(players);
        for (int p = 0; p < 4; ++p) {
            gController[p].clear();
            gController[p].type = p < players ? kControllerType_Remote : kControllerType_None;
        }
        for (int p = 0; p < 2; ++p)
            if (gPersistentData[p])
                gPersistentData[p]->vResetScores();
        metronome->m_bRunning = true;
        metronome->m_fBPM = tempo;
        metronome->m_fBeatLength = 60.0f / tempo;
        metronome->m_nBeatsPerMeasure = beats;
        metronome->m_nBeat = -1;
        metronome->m_nMeasure = 0;
        detection->m_bFirstMeasure = true;
        CInputMoveManager& manager = detection->m_oMoveManager;
        manager.m_bChartTaken = true;
        manager.m_nNumMeasures = chart.actor->m_nNumMeasures;
        manager.m_paMeasures = chart.actor->m_paMeasures;
        manager.m_nNumMoves = int(song.moves.size());
        for (size_t i = 0; i < song.moves.size(); ++i)
            manager.m_apoMoves[i] = danceRecording(songDescRecording(song, int(i)));
    }
    ~SDanceRig()
    {
        delete detection;
        delete metronome;
        for (int p = 0; p < 4; ++p)
            gController[p].clear();
    }

    // The remote's acceleration change and shake strength from now on.
    void move(int player, float x, float y, float z, float shake)
    {
        SController& c = gController[player];
        c.axes[eAxis_AccChangeX] = x;
        c.axes[eAxis_AccChangeY] = y;
        c.axes[eAxis_AccChangeZ] = z;
        c.axes[eAxis_AccSpeed] = shake;
    }

    // One frame: the clock steps as the metronome does (a beat that fell in
    // the last frame shows as m_bOnBeat with phase 0), then the grading.
    void frame()
    {
        const float beatLength = 60.0f / tempo;
        const int beat = int(std::floor(time / beatLength + 1e-4f));
        if (beat > lastBeat) {
            lastBeat = beat;
            metronome->m_bOnBeat = true;
            metronome->m_nBeat = beat % beats;
            metronome->m_nMeasure = beat / beats;
            beatTime = time;
        } else {
            metronome->m_bOnBeat = false;
        }
        metronome->m_fBeatPhase = (time - beatTime) / beatLength;
        if (onFrame)
            onFrame();
        detection->process(kFrame);
        time += kFrame;
    }
    void runUntil(float seconds)
    {
        while (time < seconds - 1e-4f)
            frame();
    }

    SReadChart chart;
    int beats;
    float tempo;
    CMetronome* metronome = new CMetronome;
    CInputDetection* detection = new CInputDetection;
    float time = 0.0f;
    float beatTime = 0.0f;
    int lastBeat = -1;
    std::function<void()> onFrame;
};
