// The sound render harness on the demo's music: MusicTest.bnk's segment is
// played from its pre-entry, and every music callback and marker comes in
// the frame of the mix that sounds it.
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Dividing a sample position by this gives the number of its audio frame, so sample 16000 lies in
// frame 166. A beat is not a whole number of frames, so beats fall at different offsets inside
// theirs.
const int kMusicFrame = 96;
const int kMusicBeat = 16000;

// One callback line of the log; the label stays empty when the line has none.
struct SMusicLine {
    long sample;
    std::string kind;
    std::string label;  // markers
};

bool musicDiscMissing()
{
    struct stat st;
    return stat((std::string(VADIV_DEMO_DISC) + "/sound/GeneratedSoundBanks/Wii/MusicTest.bnk").c_str(), &st) != 0;
}

// Where sound starts after at least 400 quiet samples, left channel.
std::vector<long> musicOnsets(const std::string& wav)
{
    std::vector<long> onsets;
    SF_INFO info = {};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file)
        return onsets;
    // The read below counts in frames but fills interleaved samples, so the buffer needs room for
    // every channel.
    std::vector<int16_t> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    // Starts above the 400 limit so that sound at the very first sample still counts as an onset.
    long quiet = 1000;
    for (size_t i = 0; i < frames.size(); i += size_t(info.channels)) {
        // Samples within 200 of zero count as quiet. A wave's zero crossings make such runs too,
        // but too short to reach the limit and split one click into several.
        if (std::abs(frames[i]) > 200) {
            if (quiet > 400)
                onsets.push_back(long(i / size_t(info.channels)));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// Reads the log in file order, skipping lines that do not begin with a number and a word. A log
// that cannot be opened gives an empty list, which the caller asserts against.
std::vector<SMusicLine> musicLog(const std::string& path)
{
    std::vector<SMusicLine> lines;
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return lines;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, file)) {
        SMusicLine line;
        char kind[32] = {};
        if (sscanf(buffer, "%ld %31s", &line.sample, kind) != 2)
            continue;
        line.kind = kind;
        if (const char* label = strstr(buffer, "label=")) {
            // The label is the rest of the line after the six characters of "label=", spaces
            // included, less the line ending.
            line.label = label + 6;
            while (!line.label.empty() && (line.label.back() == '\n' || line.label.back() == '\r'))
                line.label.pop_back();
        }
        lines.push_back(line);
    }
    fclose(file);
    return lines;
}

// The onset nearest to the sample.
long nearestOnset(const std::vector<long>& onsets, long sample)
{
    // Stays -1 when there are no onsets, so callers check for that first; on a tie the earlier
    // onset wins.
    long best = -1;
    for (long o : onsets)
        if (best < 0 || std::labs(o - sample) < std::labs(best - sample))
            best = o;
    return best;
}

// One render gives two records of the same music, the mix and the callback log, and the test holds
// the logged samples against the onsets measured in the mix.
TEST(SndRenderMusic, TheDemoSegmentsCallbacksAndMarkersComeInTheFramesThatSoundThem)
{
    if (musicDiscMissing())
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrendermusic"));
    const std::string wav = std::string(scratch.path()) + "/m.wav";
    const std::string log = std::string(scratch.path()) + "/m.txt";
    std::string output;
    ASSERT_EQ(0, runCommand(toolPath("sndrender") + " --disc " + VADIV_DEMO_DISC +
                                " --bank MusicTest.bnk --event Play_MusicTest --flags marker,entry,bar,beat,exit"
                                " --frames 1800 --wav " +
                                wav + " --log " + log,
                            output))
        << output;
    const std::vector<long> onsets = musicOnsets(wav);
    const std::vector<SMusicLine> lines = musicLog(log);
    ASSERT_FALSE(onsets.empty());
    ASSERT_FALSE(lines.empty());

    // The pre-entry plays: the media's first click comes before the entry.
    std::vector<SMusicLine> markers, beats, entries, exits;
    // Bar lines are not collected here; they matter only in the order check at the end.
    for (const SMusicLine& l : lines) {
        if (l.kind == "marker")
            markers.push_back(l);
        else if (l.kind == "beat")
            beats.push_back(l);
        else if (l.kind == "entry")
            entries.push_back(l);
        else if (l.kind == "exit")
            exits.push_back(l);
    }
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_LT(onsets.front(), entries[0].sample);
    // Each marker within two frames of its onset; "ThisIsTheEnd" last.
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers.back().label, "ThisIsTheEnd");
    for (const SMusicLine& m : markers) {
        const long onset = nearestOnset(onsets, m.sample);
        EXPECT_LE(std::labs(m.sample / kMusicFrame - onset / kMusicFrame), 2) << m.label;
    }
    // The entry's click starts the beats: every 16000 samples after it,
    // each in the frame that holds it, up to the exit.
    const long entryOnset = nearestOnset(onsets, entries[0].sample);
    EXPECT_EQ(entries[0].sample / kMusicFrame, entryOnset / kMusicFrame);
    ASSERT_EQ(beats.size(), 9u);
    for (size_t k = 0; k < beats.size(); ++k) {
        // Counted from the entry rather than from the beat before, so rounding to frames cannot
        // add up. The ninth beat, k = 8, lies 128000 samples on, where the exit is expected too.
        const long at = entryOnset + long(k) * kMusicBeat;
        EXPECT_EQ(beats[k].sample / kMusicFrame, at / kMusicFrame) << "beat " << k;
    }
    EXPECT_EQ(exits[0].sample / kMusicFrame, (entryOnset + 8 * kMusicBeat) / kMusicFrame);
    // Entry, bar, beat in this order in the entry's frame.
    std::vector<std::string> first;
    // Markers are left out because one may share the entry's sample without belonging to this
    // order.
    for (const SMusicLine& l : lines)
        if (l.sample == entries[0].sample && l.kind != "marker")
            first.push_back(l.kind);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], "entry");
    EXPECT_EQ(first[1], "bar");
    EXPECT_EQ(first[2], "beat");
}

TEST(SndRenderMusic, StatesAndTriggersTakeTheirFramesAndBadOnesAreUsageErrors)
{
    if (musicDiscMissing())
        GTEST_SKIP() << "the demo disc is not built";
    const std::string base = toolPath("sndrender") + " --disc " + VADIV_DEMO_DISC +
                             " --bank MusicTest.bnk --event Play_MusicTest --frames 40 ";
    std::string output;
    // The same base command succeeds with well-formed arguments, so the failures below come from
    // the added argument alone.
    EXPECT_EQ(0, runCommand(base + "--trigger MusicTest_Hit@3 --state Mood=Calm@10", output)) << output;
    // In turn: no frame, no group, no state, no equals sign, no frame, a negative frame, no name,
    // a frame that is not a number, an unknown flag beside a good one, and junk after the number.
    const char* bad[] = {"--state Mood=Calm",  "--state =Calm@3",   "--state Mood=@3", "--state MoodCalm@3",
                         "--trigger Hit",      "--trigger Hit@-1",  "--trigger @4",    "--trigger Hit@x",
                         "--flags beat,nope",  "--trigger Hit@4x"};
    for (const char* args : bad) {
        std::string out;
        EXPECT_EQ(2, runCommand(base + args, out)) << args;
    }
}

}  // namespace
