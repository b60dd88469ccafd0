// The set-up and checks shared by the whole-run tests of the demo levels
// that actor_sim --world plays (proving_run_test.cpp, workshop_run_test.cpp,
// ...): the runs of one test program start together, each into its own
// folder (its printed state, png/ frames and mix.wav), and two runs of one
// command are compared byte for byte. Frame pictures are read from
// FOLDER/RUN/png/frame_NNNNN.png.
#pragma once

#include "tests/support/golden_picture.h"

#include <cstdint>
#include <string>
#include <vector>

// One run: its folder's name below the test's folder and its command, which
// writes into that folder.
struct SLevelRun {
    std::string name;
    std::string command;
};

// Empties `folder`, makes a folder of each run in it, starts every run at
// once and waits for them all; true when every run exits with 0.
bool runLevelRunsAtOnce(const std::string& folder, const std::vector<SLevelRun>& runs);

// The text of a run's file with a newline in front (so that every line,
// the first too, starts after a newline); "\n" when it cannot be read.
std::string levelRunText(const std::string& file);

// Both files read and hold the same bytes.
bool levelRunSameFile(const std::string& a, const std::string& b);

// Frame `picture` of a run, false when it cannot be read.
bool levelRunPicture(const std::string& folder, const std::string& run, int picture, SRastImage& image);

// The loudest sample of a run's mix between two times in seconds (32 kHz,
// 16-bit stereo after a 44-byte header).
int levelRunPeak(const std::vector<uint8_t>& wav, double from, double to);

// Expects the state, the mix and every frame of runs a and b to be the same
// bytes; returns the number of frames.
int expectLevelRunsAlike(const std::string& folder, const std::string& a, const std::string& b);

// A named moment of a run kept as a golden.
struct SLevelMoment {
    const char* name;
    int picture;  // frame_NNNNN.png of the run
};

// Expects each moment's frame of the run not to be flat and to match its
// golden in goldenFolder within the tolerance (per channel) and the share of
// pixels allowed beyond it.
void expectMomentsMatchGoldens(const std::string& goldenFolder, const std::string& folder, const std::string& run,
                               const std::vector<SLevelMoment>& moments, uint32_t tolerance, double differentShare);
