// Move grading frames for two players, against a plain loop over the same
// samples in the same run.
//
// A 16-measure song at 120 beats a minute with a move in every measure
// (songtool's description, recording and chart) is graded for 600 frames
// (ten seconds at 60 frames a second) per iteration: the recordings
// manager, capture of both remotes, playback of the recording at the song's
// tempo, the compare window, the direction test with shake regrade, the
// beat grades after the compare delay and the measure grades. The remotes'
// acceleration changes are fixed-seed random samples. The baseline loops
// over the same samples once per frame and player: normalise the sample,
// interpolate the reference, add the squared distance, the least any
// direction grading does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/core/strlist.h"
#include "engine/platform/controller.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "tests/support/song_description.h"

namespace {

const int kGradingFrames = 600;
const float kGradingFrame = 1.0f / 60.0f;

struct SSample {
    float x, y, z, shake;
};

void BM_GradingFramesTwoPlayers(benchmark::State& state)
{
    std::string text = "SONGDESC 1\nname Bench\ntempo 120\nmeasures 16\nmove M m.xml 1.0 R U L D\n";
    for (int m = 1; m <= 16; ++m)
        text += "measure " + std::to_string(m) + " anim=A move=M\n";
    SSongDescription song;
    HostString error;
    if (!parseSongDescription(text.data(), text.size(), song, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const HostString chartText = songDescChartXml(song);
    const HostString recordingText = songDescRecording(song, 0);
    CSongMoveBlockActor* chart = new CSongMoveBlockActor;
    chart->ReadXMLDataFromMemory("bench.xml", chartText.c_str(), long(chartText.size()));
    chart->m_bLoaded = true;
    SInputMove* move = new SInputMove;
    FastString moveError;
    CStrList warnings;
    if (!bParseInputMove(recordingText.data(), recordingText.size(), "m.xml", *move, moveError, warnings)) {
        state.SkipWithError((const char*)moveError);
        return;
    }
    gSessionData->setNumPlayers(2);
    for (int p = 0; p < 2; ++p)
        gController[p].type = kControllerType_Remote;

    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
    std::vector<SSample> samples(size_t(kGradingFrames) * 2);
    for (SSample& s : samples)
        s = {unit(rng), unit(rng), unit(rng), std::fabs(unit(rng)) * 0.3f};

    CMetronome* metronome = new CMetronome;
    CInputDetection* detection = new CInputDetection;
    CInputMoveManager& manager = detection->m_oMoveManager;
    manager.m_bChartTaken = true;
    manager.m_nNumMeasures = chart->m_nNumMeasures;
    manager.m_paMeasures = chart->m_paMeasures;
    manager.m_nNumMoves = 1;
    manager.m_apoMoves[0] = move;
    detection->m_bScoringOn = true;
    metronome->m_bRunning = true;
    metronome->m_fBPM = 120.0f;
    metronome->m_nBeatsPerMeasure = 4;

    SPairClock clock;
    float baseSum = 0.0f;
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                metronome->m_nBeat = -1;
                float time = 0.0f, beatTime = 0.0f;
                int lastBeat = -1;
                for (int f = 0; f < kGradingFrames; ++f) {
                    const int beat = int(std::floor(time / 0.5f + 1e-4f));
                    metronome->m_bOnBeat = beat > lastBeat;
                    if (metronome->m_bOnBeat) {
                        lastBeat = beat;
                        metronome->m_nBeat = beat % 4;
                        metronome->m_nMeasure = beat / 4;
                        beatTime = time;
                    }
                    metronome->m_fBeatPhase = (time - beatTime) / 0.5f;
                    for (int p = 0; p < 2; ++p) {
                        const SSample& s = samples[size_t(f * 2 + p)];
                        SController& c = gController[p];
                        c.axes[eAxis_AccChangeX] = s.x;
                        c.axes[eAxis_AccChangeY] = s.y;
                        c.axes[eAxis_AccChangeZ] = s.z;
                        c.axes[eAxis_AccSpeed] = s.shake;
                    }
                    detection->process(kGradingFrame);
                    time += kGradingFrame;
                }
            },
            [&] {
                const int n = move->nNumFrames;
                for (int f = 0; f < kGradingFrames; ++f) {
                    const float position = float(f % n);
                    const int i = int(position);
                    const InputData& a = move->paFrames[i];
                    const InputData& b = move->paFrames[i + 1 < n ? i + 1 : i];
                    const float t = position - float(i);
                    const float rx = a.x + t * (b.x - a.x), ry = a.y + t * (b.y - a.y), rz = a.z + t * (b.z - a.z);
                    for (int p = 0; p < 2; ++p) {
                        const SSample& s = samples[size_t(f * 2 + p)];
                        const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
                        if (length < 0.6f)
                            continue;
                        const float dx = s.x / length - rx, dy = s.y / length - ry, dz = s.z / length - rz;
                        baseSum += dx * dx + dy * dy + dz * dz;
                    }
                }
            });
    }
    benchmark::DoNotOptimize(baseSum);
    state.SetItemsProcessed(state.iterations() * kGradingFrames);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * kGradingFrames, benchmark::Counter::kIsRate);
    clock.report(state, double(state.iterations()) * kGradingFrames);
    manager.m_apoMoves[0] = nullptr;
    delete detection;
    delete metronome;
    delete move;
    delete chart;
    for (int p = 0; p < 2; ++p)
        gController[p].clear();
}
BENCHMARK(BM_GradingFramesTwoPlayers)->UseManualTime();

}  // namespace
