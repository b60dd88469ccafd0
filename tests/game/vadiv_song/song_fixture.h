// Shared helpers of the song tests: the warnings the code under test gives
// (caught from the warning channel), and a chart read from builder text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/gtfo.h"
#include "game/vadiv/song_move_block.h"
#include "tests/support/song_chart_builder.h"

// Catches every warning while it lives.
class CWarningCatcher {
public:
    CWarningCatcher()
    {
        caught().clear();
        mSaved = gRedTextSink;
        gRedTextSink = [](const char*, const char* text) { caught().push_back(text); };
    }
    ~CWarningCatcher() { gRedTextSink = mSaved; }
    static std::vector<std::string>& caught()
    {
        static std::vector<std::string> list;
        return list;
    }
    // Warnings that contain the text.
    int count(const char* text) const
    {
        int n = 0;
        for (const std::string& w : caught())
            n += w.find(text) != std::string::npos;
        return n;
    }
    int total() const { return int(caught().size()); }
    std::string all() const
    {
        std::string out;
        for (const std::string& w : caught())
            out += w + "|";
        return out;
    }

private:
    RedTextSink mSaved;
};

// A chart actor that read the text (the actor is deleted with the holder).
struct SReadChart {
    explicit SReadChart(const HostString& text)
    {
        ok = actor->ReadXMLDataFromMemory("test.xml", text.c_str(), long(text.size()));
        actor->m_bLoaded = true;
    }
    ~SReadChart() { delete actor; }
    CSongMoveBlockActor* actor = new CSongMoveBlockActor;
    bool ok = false;
};

// A chart of n measures, each with the animation "Step" and, for the
// measures whose index is listed, the input move "Move".
inline SSongChartBuild songChartOf(int measures, std::vector<int> withMove = {})
{
    SSongChartBuild chart;
    chart.backgroundMovie = "movies\\Demo.bik";
    chart.cameraZoom = "2 3 14 15";
    chart.animations = {"Step"};
    chart.inputMoves = {{"Move", "move.xml"}};
    chart.icons = {{"Clap", "ui\\hud\\icons\\Clap.fla"}};
    for (int i = 0; i < measures; ++i) {
        SChartMeasureBuild m;
        m.animation = "Step";
        for (int w : withMove)
            if (w == i)
                m.inputMove = "Move";
        chart.measures.push_back(m);
    }
    return chart;
}
