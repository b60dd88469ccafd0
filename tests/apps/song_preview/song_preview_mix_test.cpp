// The song select's preview music, heard: the program plays the song
// preview's remote script (build/data/remotes/Song_preview.txt) from
// power-on with --wav and --progress. The script walks into the song select
// on the demo song, moves down twice, back up to the demo song and chooses
// it; the mix over the song select and the player select that follows must
// hold the focused song's preview:
//   - it sounds throughout the song select;
//   - each focus move silences it for a moment (three moves, three gaps);
//   - the songs moved to play previews of their own (their loudness shapes
//     do not match the demo song's), and coming back to the demo song
//     starts its preview again from the top (its shape matches);
//   - the preview stops when the song select leaves for the player select.
// Loudness is measured as RMS over 10 ms windows of both channels; the
// phases' places in the mix come from the program's "vadiv: mix:" lines.
// Lupa speaks each focused song's title as the focus lands, just where the
// preview falls silent, and her voice would fill the gaps: the run plays a
// copy of the disc (hard links) without her voice-over bank, so that the
// mix holds the menus' music alone; her lines are unknown events there.
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kPreviewFrames = "760";
// Lupa's voice-over bank, below the disc.
const char* const kVoiceBank = "/sound/GeneratedSoundBanks/Wii/English(US)/Lupa_VO.bnk";
const int kEnvelopeSamples = 320;  // 10 ms at 32 kHz
// A gap in the preview: this many windows running quieter than kGapRms (the
// music itself dips for a window now and then).
const double kGapRms = 250.0;
const size_t kGapWindows = 3;
// Gaps closer than this are one focus move.
const double kGapJoinSeconds = 0.5;
// Loudness over half a second of the preview stays above this.
const double kPreviewRms = 600.0;
// Two stretches of mix are the same music when their loudness shapes
// correlate above kSameMusic; another song's preview stays below kOtherMusic.
const double kSameMusic = 0.95;
const double kOtherMusic = 0.6;
const double kShapeSeconds = 2.0;

struct SMix {
    std::vector<int16_t> samples;  // interleaved stereo
    unsigned rate = 0;
    size_t frames() const { return samples.size() / 2; }
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// A 16-bit stereo PCM WAV file, chunk by chunk.
bool readMix(const std::string& path, SMix& mix)
{
    std::vector<uint8_t> bytes;
    if (!readHostFile(path, bytes) || bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
        return false;
    bool stereo16 = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
        const size_t size = le32(bytes, at + 4);
        const size_t body = at + 8;
        if (size > bytes.size() - body)
            return false;
        if (id == "fmt " && size >= 16) {
            stereo16 = le16(bytes, body) == 1 && le16(bytes, body + 2) == 2 && le16(bytes, body + 14) == 16;
            mix.rate = le32(bytes, body + 4);
        } else if (id == "data" && stereo16) {
            mix.samples.resize(size / 2);
            for (size_t i = 0; i < mix.samples.size(); ++i)
                mix.samples[i] = int16_t(le16(bytes, body + 2 * i));
            return mix.rate > 0;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// RMS of each 10 ms window of the mix.
std::vector<double> envelopeOf(const SMix& mix)
{
    std::vector<double> envelope;
    for (size_t first = 0; first + kEnvelopeSamples <= mix.frames(); first += kEnvelopeSamples) {
        double sum = 0.0;
        for (size_t i = 2 * first; i < 2 * (first + kEnvelopeSamples); ++i)
            sum += double(mix.samples[i]) * double(mix.samples[i]);
        envelope.push_back(std::sqrt(sum / (2.0 * kEnvelopeSamples)));
    }
    return envelope;
}

double windowsPerSecond(const SMix& mix)
{
    return double(mix.rate) / kEnvelopeSamples;
}

double rmsOver(const std::vector<double>& envelope, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < envelope.size(); ++i)
        sum += envelope[i] * envelope[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Normalised correlation of two equally long stretches; 0 when either is flat.
double correlation(const std::vector<double>& e, size_t a, size_t b, size_t length)
{
    double meanA = 0.0, meanB = 0.0;
    for (size_t i = 0; i < length; ++i)
        meanA += e[a + i], meanB += e[b + i];
    meanA /= double(length), meanB /= double(length);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double x = e[a + i] - meanA, y = e[b + i] - meanB;
        ab += x * y, aa += x * x, bb += y * y;
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The best correlation of the stretch at ref with any stretch starting in
// [from, to).
double bestMatch(const std::vector<double>& e, size_t ref, size_t length, size_t from, size_t to)
{
    double best = 0.0;
    for (size_t at = from; at < to && at + length <= e.size(); ++at)
        best = std::max(best, correlation(e, ref, at, length));
    return best;
}

class SongPreviewMix : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = std::string(VADIV_PICTURE_DIR) + "/song_preview";
        const std::string remotes = std::string(VADIV_DEMO_DISC) + "/../remotes/Song_preview.txt";
        const std::string disc = out + "/disc";
        std::string said;
        runCommand("rm -rf '" + out + "' && mkdir -p '" + out + "/nand' && (cp -al '" + VADIV_DEMO_DISC + "' '" +
                       disc + "' 2>/dev/null || cp -r '" + VADIV_DEMO_DISC + "' '" + disc + "') && rm -f '" + disc +
                       kVoiceBank + "'",
                   said);
        const std::string command = "timeout 600 '" + toolPath("vadiv") + "' --disc '" + disc +
                                    "' --nand '" + out + "/nand' --deterministic --remotes '" + remotes +
                                    "' --frames " + kPreviewFrames + " --progress --wav '" + out + "/mix.wav' 2>&1";
        runResult = runCommand(command, said);
        runOutput = said;
        if (runResult == 0)
            readMix(out + "/mix.wav", mix);
    }

    // The song select's span of the envelope and the gaps in it; false
    // (with a failure) when the run or its lines are missing.
    bool songSelect(size_t* first, size_t* last)
    {
        size_t from = 0, to = 0;
        if (runResult != 0 || mix.rate == 0) {
            ADD_FAILURE() << "the run or its mix failed:\n" << runOutput;
            return false;
        }
        if (!mixPhaseSample(runOutput, "screen song select", &from) ||
            !mixPhaseSample(runOutput, "screen player select", &to) || to <= from) {
            ADD_FAILURE() << "the run does not say where the song select and the player select begin:\n"
                          << runOutput;
            return false;
        }
        *first = from / kEnvelopeSamples;
        *last = to / kEnvelopeSamples;
        return true;
    }

    // Windows of each gap (a run of quiet windows, joined when close),
    // from `from` on, before `to`.
    std::vector<size_t> gaps(const std::vector<double>& e, size_t from, size_t to)
    {
        std::vector<size_t> found;
        const size_t join = size_t(kGapJoinSeconds * windowsPerSecond(mix));
        size_t quiet = 0;
        for (size_t i = from; i < to && i < e.size(); ++i) {
            quiet = e[i] < kGapRms ? quiet + 1 : 0;
            if (quiet < kGapWindows)
                continue;
            if (found.empty() || i > found.back() + join)
                found.push_back(i);
            else
                found.back() = i;
        }
        return found;
    }

    static int runResult;
    static std::string runOutput;
    static SMix mix;
};

int SongPreviewMix::runResult = -1;
std::string SongPreviewMix::runOutput;
SMix SongPreviewMix::mix;

TEST_F(SongPreviewMix, ThePreviewSoundsThroughoutTheSongSelect)
{
    size_t first = 0, last = 0;
    ASSERT_TRUE(songSelect(&first, &last));
    const std::vector<double> e = envelopeOf(mix);
    const size_t half = size_t(0.5 * windowsPerSecond(mix));
    // From half a second in (the intro stops the menu music first) to the end.
    for (size_t at = first + half; at + half <= last; at += half)
        EXPECT_GT(rmsOver(e, at, at + half), kPreviewRms)
            << "the preview is not heard " << double(at - first) / windowsPerSecond(mix)
            << " s into the song select";
}

TEST_F(SongPreviewMix, EachFocusMoveSilencesThePreviewForAMoment)
{
    size_t first = 0, last = 0;
    ASSERT_TRUE(songSelect(&first, &last));
    const std::vector<double> e = envelopeOf(mix);
    const size_t half = size_t(0.5 * windowsPerSecond(mix));
    // Down, down, and up twice in quick succession: three gaps, none while
    // the focus stays put.
    const std::vector<size_t> found = gaps(e, first + half, last - half);
    ASSERT_EQ(3u, found.size()) << "gaps in the preview: " << found.size();
}

TEST_F(SongPreviewMix, EachSongPlaysItsOwnPreviewAndTheDemoSongsStartsAgainOnItsReturn)
{
    size_t first = 0, last = 0;
    ASSERT_TRUE(songSelect(&first, &last));
    const std::vector<double> e = envelopeOf(mix);
    const double perSecond = windowsPerSecond(mix);
    const size_t half = size_t(0.5 * perSecond);
    const std::vector<size_t> found = gaps(e, first + half, last - half);
    ASSERT_EQ(3u, found.size());
    const size_t shape = size_t(kShapeSeconds * perSecond);
    // The demo song's preview from just after the intro.
    const size_t reference = first + size_t(0.75 * perSecond);
    ASSERT_LT(reference + shape, found[0]);
    // The two songs moved to: each stretch between the gaps.
    for (int song = 0; song < 2; ++song) {
        const size_t from = found[size_t(song)] + size_t(0.3 * perSecond), to = found[size_t(song) + 1];
        ASSERT_LT(from + shape, to);
        EXPECT_LT(bestMatch(e, reference, shape, from, to - shape), kOtherMusic)
            << "song " << song + 1 << " sounds like the demo song's preview";
    }
    // Back on the demo song: its preview again.
    EXPECT_GT(bestMatch(e, reference, shape, found[2], last), kSameMusic)
        << "the demo song's preview does not come back with the focus";
}

TEST_F(SongPreviewMix, ThePreviewStopsWhenTheSongSelectLeaves)
{
    size_t first = 0, last = 0;
    ASSERT_TRUE(songSelect(&first, &last));
    const std::vector<double> e = envelopeOf(mix);
    const double perSecond = windowsPerSecond(mix);
    const size_t shape = size_t(kShapeSeconds * perSecond) / 2;
    const size_t reference = first + size_t(0.75 * perSecond);
    // From half a second into the player select (the stop fades over 200 ms).
    const size_t from = last + size_t(0.5 * perSecond);
    ASSERT_GT(e.size(), from + shape + size_t(perSecond)) << "the run ends too early to hear the player select";
    EXPECT_LT(bestMatch(e, reference, shape, from, e.size() - shape), kOtherMusic)
        << "the demo song's preview plays on in the player select";
}

}  // namespace
