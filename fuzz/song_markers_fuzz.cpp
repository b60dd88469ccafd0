// Song marker files: the input is a marker file, loaded by the metronome
// into the beat times of a chart of 8 measures, after which the bar rewind
// runs from every measure of a song longer than the chart.
#include "fuzz/support/fuzz_support.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"
#include "tests/support/song_chart_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        SSongChartBuild build;
        build.measures.resize(8);
        build.measures[3].animation = "Step";
        const HostString text = buildSongChart(build);
        CSongMoveBlockActor chart;
        chart.ReadXMLDataFromMemory("chart.xml", text.c_str(), long(text.size()));
        chart.m_bLoaded = true;
        CMetronome metronome;
        metronome.vLoadBeatsFromMemory("fuzz.txt", reinterpret_cast<const char*>(data), long(size));
        metronome.setMusicTrack("Play_Nothing");
        metronome.vActivate();
        for (int measure = 0; measure < 12; ++measure) {
            metronome.m_nMeasure = measure;
            metronome.vResetToStartOfCurrentBar();
        }
    });
    return 0;
}
