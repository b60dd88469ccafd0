// Fixtures of the dance HUD tests: a small chart (icons on chosen beat
// slots, beats per measure as the marker file would give them), a
// metronome whose beat the test sets, and the HUD container running over a
// scratch disc of stand-in movies, with the calls each control's movie got.
#pragma once

#include <string>
#include <vector>

#include "game/vadiv/hud_container.h"
#include "game/vadiv/hud_controls.h"
#include "game/vadiv/hud_wheel_control.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vadiv_game.h"
#include "tests/game/ui_container/container_fixture.h"
#include "tests/support/song_chart_builder.h"

// One measure of a test chart: the icon index of each of the 8 slots (-1
// none) and the beats the marker file gives it.
struct SHudMeasure {
    std::vector<int> slots;  // up to 8 entries; missing ones are -1
    int beats = 4;
    const char* lyric[4] = {nullptr, nullptr, nullptr, nullptr};
};

// A chart of `icons` icons ("I0".. with the movies "Icon_I0.swf"..) and
// the measures, read as the game reads a chart file. It is the level's
// chart (wg_poSongMoveBlock) while it lives.
class CHudChart {
public:
    CHudChart(int icons, const std::vector<SHudMeasure>& measures, const char* zoom = "2 3 14 15")
    {
        SSongChartBuild build;
        build.backgroundMovie = "movies\\Demo.bik";
        build.cameraZoom = zoom;
        build.animations = {"Step"};
        for (int i = 0; i < icons; ++i) {
            const std::string key = "I" + std::to_string(i);
            build.icons.push_back({key.c_str(), ("Icon_" + key + ".swf").c_str()});
        }
        for (const SHudMeasure& m : measures) {
            SChartMeasureBuild b;
            b.animation = "Step";
            for (size_t s = 0; s < m.slots.size() && s < 8; ++s)
                if (m.slots[s] >= 0)
                    b.beatIcons[s] = ("I" + std::to_string(m.slots[s])).c_str();
            for (int l = 0; l < 4; ++l)
                if (m.lyric[l])
                    b.lyrics[l] = m.lyric[l];
            build.measures.push_back(b);
        }
        const HostString text = buildSongChart(build);
        ok = chart->ReadXMLDataFromMemory("hud.xml", text.c_str(), long(text.size()));
        chart->m_bLoaded = true;
        for (int i = 0; i < chart->m_nNumMeasures && i < int(measures.size()); ++i)
            chart->m_paMeasures[i].nBeatsInMeasure = measures[size_t(i)].beats;
    }
    ~CHudChart() { delete chart; }
    CHudChart(const CHudChart&) = delete;
    CHudChart& operator=(const CHudChart&) = delete;

    CSongMoveBlockActor* chart = new CSongMoveBlockActor;
    bool ok = false;
};

// n measures of four beats whose beat b of measure m carries icon
// first + 4m + b (no half-beat icons).
inline std::vector<SHudMeasure> countingMeasures(int n, int first = 0)
{
    std::vector<SHudMeasure> out;
    for (int m = 0; m < n; ++m) {
        SHudMeasure measure;
        measure.slots = {first + 4 * m, -1, first + 4 * m + 1, -1, first + 4 * m + 2, -1, first + 4 * m + 3, -1};
        out.push_back(measure);
    }
    return out;
}

// The HUD's controls' movie levels.
enum { kBeatLevel = 1, kWheelLevel = 2, kMeterLevel = 3, kLyricsLevel = 4 };

class DanceHudTest : public MenuContainerTest {
protected:
    void SetUp() override
    {
        MenuContainerTest::SetUp();
        addMovie("HudContainer.gfx", CMovieText("hud"));
        addMovie("WiiButtonIconLibrary.gfx", CMovieText("clip").clip("_root.m_abmpButtonIcons"));
        for (const char* name : {"VadivWheelControl", "BeatMarkerControl", "ScoreMeterControl", "SongLyricsControl"})
            addMovie((std::string(name) + ".gfx").c_str(), CMovieText("control"));
        savedOffset = sGVarHudIntroMeasureOffset;
        savedGold = sGVar_nSongMinGoldScore;
        savedPlayers = gSessionData->getNumPlayers();
        gSessionData->setNumPlayers(1);
        CPersistData::resetPointers();
        for (CPersistData* data : gPersistentData)
            data->vResetScores();
        wg_poInputDetection = &detection;
    }
    void TearDown() override
    {
        hud.reset();
        wg_poInputDetection = nullptr;
        sGVarHudIntroMeasureOffset = savedOffset;
        sGVar_nSongMinGoldScore = savedGold;
        gSessionData->setNumPlayers(savedPlayers);
        MenuContainerTest::TearDown();
    }

    // The HUD, cached and started as the overlay does at a song's start.
    // The kit starts with the first HUD of a test.
    TarnHudContainer& startHud(bool firstOfTest = true)
    {
        if (firstOfTest)
            start();
        hud.reset(new TarnHudContainer);
        hud->vInitialize();
        FastString error;
        CStrList warnings;
        hud->cache(error, warnings);
        hud->vOnGameLoopStart();
        EXPECT_TRUE(hud->isStarted()) << GFlashControlLogText().c_str();
        return *hud;
    }
    // The metronome's beat: measure, beat index, phase; struck this frame.
    void setBeat(int measure, int beat, float phase = 0.0f, bool struck = false)
    {
        metronome.m_nMeasure = measure;
        metronome.m_nBeat = beat;
        metronome.m_fBeatPhase = phase;
        metronome.m_bOnBeat = struck;
    }
    // The control of the level (1 beat marker ... 4 lyrics).
    template <class T>
    T& control(int level)
    {
        FlashControlBase* c = hud->getFirstControl();
        for (int i = 1; c && i < level; ++i)
            c = c->getNext();
        return *static_cast<T*>(c);
    }
    VadivWheelControl& wheel() { return control<VadivWheelControl>(kWheelLevel); }

public:
    // The arguments of each call of the method on the level's clip, in order.
    static std::vector<std::string> calls(int level, const char* method)
    {
        const std::string prefix = "_level" + std::to_string(level) + ".";
        const std::string suffix = std::string(".") + method;
        std::vector<std::string> out;
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            if (e.kind == eFlashLog_Invoke && name.compare(0, prefix.size(), prefix) == 0 &&
                name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(e.args.c_str());
        }
        return out;
    }
    static int count(int level, const char* method) { return int(calls(level, method).size()); }

protected:

    CMetronome metronome;
    CInputDetection detection;
    std::unique_ptr<TarnHudContainer> hud;
    int savedOffset = 0;
    int savedGold = 0;
    int savedPlayers = 1;
};
