// The song stage's finale show in the demo run: as the song ends the level
// script starts the emitters "Streamers" (two confetti cannons firing
// glowing spline ribbons up over the dancers) and "StarShower" (gold star
// and shard models falling over the stage). The game plays the demo run's
// remote script with --png on the finale's pictures four times at once:
// twice on the demo disc (the two runs give the same frames, byte for byte),
// once on a copy whose ribbon picture is black (added over the scene, the
// streamers then show nothing) and once on a copy whose star and shard
// models have no area. Everything else, the random draws too, is the same
// in the four runs, so the pixels where a run on the demo disc differs from
// a copy's are exactly the streamers' or the stars'. Checked: they appear
// when the show starts and not before; the streamers only brighten the
// scene, warm on the left cannon's side and cool on the right's, and rise;
// the stars come down from above and are gold; both end before the results.
// Two moments are kept as goldens in tests/goldens/stage_show/
// (VADIV_REMAKE_GOLDENS=1 remakes them; scripts/remake_goldens.sh runs this
// test so).
#include "tests/apps/level_run.h"
#include "tests/support/golden_picture.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Game frames the program runs: past the song's end (the results come up
// at picture 2164).
const char* const kShowFrames = "1488";
// The pictures drawn: one before the show and the show's first seconds.
// The pictures below are counted from it, so that a change of the run's
// timing before the song moves one number.
const int kBeforeShow = 2013;
int showPicture(int after)
{
    return kBeforeShow + after;
}
const std::vector<int> kShowPictures = {showPicture(0),  showPicture(15), showPicture(25),  showPicture(30),
                                        showPicture(35), showPicture(40), showPicture(45),  showPicture(55),
                                        showPicture(65), showPicture(75), showPicture(85),  showPicture(105),
                                        showPicture(125), showPicture(145)};
// A pixel differs between two runs beyond this per channel.
const uint32_t kDiffTolerance = 6;
// Per channel, and the share of a frame's pixels that may differ beyond it.
const uint32_t kShowTolerance = 8;
const double kShowDifferentShare = 0.005;

const std::vector<SLevelMoment> kShowMoments = {
    {"stage_streamers", showPicture(35)},
    {"stage_stars", showPicture(65)},
};

std::string showFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/stage_show";
}

std::string discsFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/stage_show_discs";
}

std::string showCommand(const std::string& run, const std::string& disc)
{
    std::string pictures;
    for (int p : kShowPictures)
        pictures += (pictures.empty() ? "" : ",") + std::to_string(p);
    const std::string remotes = std::string(VADIV_DEMO_DISC) + "/../remotes/Demo_run_well.txt";
    return "mkdir -p '" + run + "/nand' && timeout 900 '" + toolPath("vadiv") + "' --disc '" + disc + "' --nand '" +
           run + "/nand' --deterministic --remotes '" + remotes + "' --frames " + kShowFrames + " --png '" + run +
           "/png' --png-pictures " + pictures + " > '" + run + "/log.txt' 2>&1";
}

// Copies the demo disc to FOLDER/NAME and runs `change` in the copy (a
// shell command); true when both succeed.
bool makeDiscCopy(const std::string& name, const std::string& change, std::string& said)
{
    const std::string disc = discsFolder() + "/" + name;
    return runCommand("rm -rf '" + disc + "' && mkdir -p '" + discsFolder() + "' && cp -r '" + VADIV_DEMO_DISC +
                          "' '" + disc + "' && cd '" + disc + "' && " + change,
                      said) == 0;
}

uint32_t channelOf(uint32_t c, int shift)
{
    return (c >> shift) & 0xFF;
}

// Where run a's picture differs from another run's, and how.
struct SShowDiff {
    int count = 0;
    int brighter = 0;  // pixels brighter in run a on every channel
    int minY = 1 << 30, maxY = -1;
    double sumY = 0;
    // Light added by run a (its channels less the other's), by half.
    double addedR[2] = {0, 0}, addedB[2] = {0, 0};
    double meanY() const { return count ? sumY / count : -1; }
};

SShowDiff diffPictures(const SRastImage& a, const SRastImage& other)
{
    SShowDiff d;
    if (a.width != other.width || a.height != other.height)
        return d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t i = size_t(y) * size_t(a.width) + size_t(x);
            const uint32_t ca = a.rgba[i], co = other.rgba[i];
            if (pictureChannelDistance(ca, co) <= kDiffTolerance)
                continue;
            ++d.count;
            d.sumY += y;
            d.minY = y < d.minY ? y : d.minY;
            d.maxY = y > d.maxY ? y : d.maxY;
            const int r = int(channelOf(ca, 24)) - int(channelOf(co, 24));
            const int g = int(channelOf(ca, 16)) - int(channelOf(co, 16));
            const int b = int(channelOf(ca, 8)) - int(channelOf(co, 8));
            d.brighter += r >= -1 && g >= -1 && b >= -1;
            const int half = x < a.width / 2 ? 0 : 1;
            d.addedR[half] += r;
            d.addedB[half] += b;
        }
    return d;
}

class StageShowFx : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string said;
        // The ribbon picture black, so that the streamers add nothing; the
        // models' triangles without area inside the same boxes.
        const bool discs =
            makeDiscCopy("no_streamers",
                         "printf 'size 16 16\\nrect 0 0 16 16 0x000000\\n' > black.pic.txt && '" + toolPath("pictool") +
                             "' create black.png black.pic.txt && rm -f art/fx_trail.tex && '" + toolPath("textool") +
                             "' create --type 17 --mips 0 art/fx_trail.tex black.png",
                         said) &&
            makeDiscCopy("no_stars",
                         "printf 'material 0\\nbox -0.5 -0.5 -0.08 0.5 0.5 0.08\\nmesh none 0\\ntri 0 0 0 0 0 0 0 0 "
                         "0\\n' > none.smb.txt && rm -f models/show_star.smb models/show_shard.smb && '" +
                             toolPath("smbtool") + "' create models/show_star.smb none.smb.txt && '" +
                             toolPath("smbtool") + "' create models/show_shard.smb none.smb.txt",
                         said);
        discOutput = said;
        if (!discs)
            return;
        const std::string out = showFolder();
        ranAll = runLevelRunsAtOnce(out, {{"a", showCommand(out + "/a", VADIV_DEMO_DISC)},
                                          {"b", showCommand(out + "/b", VADIV_DEMO_DISC)},
                                          {"s", showCommand(out + "/s", discsFolder() + "/no_streamers")},
                                          {"m", showCommand(out + "/m", discsFolder() + "/no_stars")}});
        runCommand("rm -rf '" + discsFolder() + "'", said);
    }

    static SShowDiff diffOf(const char* other, int picture)
    {
        SRastImage a, o;
        EXPECT_TRUE(levelRunPicture(showFolder(), "a", picture, a)) << picture;
        EXPECT_TRUE(levelRunPicture(showFolder(), other, picture, o)) << other << " " << picture;
        return diffPictures(a, o);
    }

    static bool ranAll;
    static std::string discOutput;
};

bool StageShowFx::ranAll = false;
std::string StageShowFx::discOutput;

TEST_F(StageShowFx, TwoRunsGiveTheSameFrames)
{
    ASSERT_TRUE(ranAll) << discOutput;
    for (int p : kShowPictures) {
        char name[48];
        std::snprintf(name, sizeof name, "/png/frame_%05d.png", p);
        EXPECT_TRUE(levelRunSameFile(showFolder() + "/a" + name, showFolder() + "/b" + name)) << p;
    }
}

TEST_F(StageShowFx, StreamersRiseFromTheCannonsAddingLightAndEnd)
{
    ASSERT_TRUE(ranAll) << discOutput;
    EXPECT_EQ(diffOf("s", kBeforeShow).count, 0);
    int shown = 0;
    double lastTop = 1e9;
    for (int p : {showPicture(25), showPicture(30), showPicture(35), showPicture(40)}) {
        SCOPED_TRACE(p);
        const SShowDiff d = diffOf("s", p);
        if (d.count == 0)
            continue;
        ++shown;
        // Light added over the scene, nothing darkened or covered.
        EXPECT_GE(d.brighter, d.count * 98 / 100) << d.count;
        // The left cannon's pink and yellow, the right's blue and green.
        EXPECT_GT(d.addedR[0], d.addedB[0]);
        EXPECT_GT(d.addedB[1], d.addedR[1]);
        // They start at the cannons' mouths by the stage's front edge and
        // climb from there.
        EXPECT_LT(d.maxY, 360);
        EXPECT_LE(double(d.minY), lastTop);
        lastTop = d.minY;
    }
    EXPECT_GE(shown, 3);
    const SShowDiff wide = diffOf("s", showPicture(35));
    EXPECT_GT(wide.count, 1500);
    EXPECT_LT(lastTop, 200.0);
    for (int p : {showPicture(105), showPicture(125), showPicture(145)})
        EXPECT_EQ(diffOf("s", p).count, 0) << p;
}

TEST_F(StageShowFx, StarsFallFromAboveInGoldAndEnd)
{
    ASSERT_TRUE(ranAll) << discOutput;
    EXPECT_EQ(diffOf("m", kBeforeShow).count, 0);
    double lastMean = -1;
    int falling = 0;
    // The first reach the top edge about 30 pictures into the show.
    for (int p : {showPicture(35), showPicture(45), showPicture(55), showPicture(65), showPicture(75),
                  showPicture(85)}) {
        SCOPED_TRACE(p);
        const SShowDiff d = diffOf("m", p);
        ASSERT_GT(d.count, 200) << "no stars to see";
        // Gold, lit and shaded, over the stage's blues and purples: more
        // red where they are, less blue.
        EXPECT_GT(d.addedR[0] + d.addedR[1], 0.0);
        EXPECT_LT(d.addedB[0] + d.addedB[1], 0.0);
        falling += d.meanY() > lastMean;
        lastMean = d.meanY();
    }
    // The first come in at the top of the picture (and in the mirror of
    // the dance floor), and the shower sinks.
    EXPECT_LT(diffOf("m", showPicture(35)).meanY(), 100.0);
    EXPECT_GE(falling, 6);
    for (int p : {showPicture(105), showPicture(125), showPicture(145)})
        EXPECT_EQ(diffOf("m", p).count, 0) << p;
}

TEST_F(StageShowFx, NamedMomentsMatchTheirGoldens)
{
    ASSERT_TRUE(ranAll) << discOutput;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/stage_show", showFolder(), "a", kShowMoments,
                              kShowTolerance, kShowDifferentShare);
}

}  // namespace
