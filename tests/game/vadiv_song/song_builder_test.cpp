// The song chart and marker builders against text written by hand from
// the formats' definitions.
#include "tests/support/song_chart_builder.h"

#include <gtest/gtest.h>

namespace {

TEST(SongChartBuilder, WritesTheChartLayoutElementByElement)
{
    SSongChartBuild c;
    c.baseAnimSpeed = 1.5f;
    c.backgroundMovie = "movies\\Demo.bik";
    c.cameraZoom = "2 3 14 15";
    c.scriptedEnd = "false";
    c.animations = {"Step"};
    // The expected total is 1 although the asset has two variants: it counts the entries of the
    // list, and the variants appear only in NumVariants.
    c.facial = {{"Smile", 2}};
    c.inputMoves = {{"Wave", "wave.xml"}};
    // The asset holds the characters XML reserves, so the expected attribute has them escaped: <
    // becomes &lt;, > &gt;, & &amp; and the quote &quot;.
    c.icons = {{"Clap", "a<b>&\"c"}};
    SChartMeasureBuild m;
    m.animation = "Step";
    m.inputMove = "Wave";
    // Slots count from 0 but element names from 1, with a half step between beats: slot 1 is
    // written as BeatIcon1Half.
    m.beatIcons[1] = "Clap";
    m.hasFlipBook = true;
    m.flipBook = 23;
    m.lyrics[0] = "la";
    // An empty lyric still gets its element, <Lyrics2/> for index 1, while lyric slots left unset
    // write nothing.
    m.emptyLyric[1] = true;
    m.hasBPM = true;
    m.bpm = 120;
    // numberMeasures stays unset here, so the expected NumberMeasures of 1 comes from this list's
    // length.
    c.measures = {m};
    const char* expected =
        "<Root>\n"
        "\t<SongInfo>\n"
        "\t\t<BaseAnimSpeed>1.5</BaseAnimSpeed>\n"
        "\t\t<NumberMeasures>1</NumberMeasures>\n"
        "\t\t<BackgroundMovie>movies\\Demo.bik</BackgroundMovie>\n"
        "\t\t<CameraZoom>2 3 14 15</CameraZoom>\n"
        "\t\t<ScriptedEnd>false</ScriptedEnd>\n"
        "\t</SongInfo>\n"
        "\t<Animations>\n"
        "\t\t<Animation>Step</Animation>\n"
        "\t</Animations>\n"
        "\t<FacialAnimationAssets>\n"
        "\t\t<NumFacialAnimationsTotal>1</NumFacialAnimationsTotal>\n"
        "\t\t<FacialAnimation BaseName=\"Smile\" NumVariants=\"2\"/>\n"
        "\t</FacialAnimationAssets>\n"
        "\t<InputDetection>\n"
        "\t\t<NumberInputMoves>1</NumberInputMoves>\n"
        "\t\t<InputMoveFolder>data\\inputmoves</InputMoveFolder>\n"
        "\t\t<InputMove Key=\"Wave\" Asset=\"wave.xml\"/>\n"
        "\t</InputDetection>\n"
        "\t<Icons>\n"
        "\t\t<NumberIcons>1</NumberIcons>\n"
        "\t\t<Icon Key=\"Clap\" Asset=\"a&lt;b&gt;&amp;&quot;c\"/>\n"
        "\t</Icons>\n"
        "\t<Measures>\n"
        "\t\t<Measure>\n"
        "\t\t\t<Animation>Step</Animation>\n"
        "\t\t\t<InputMove>Wave</InputMove>\n"
        "\t\t\t<BeatIcon1Half>Clap</BeatIcon1Half>\n"
        "\t\t\t<FlipBookImages>23</FlipBookImages>\n"
        "\t\t\t<Lyrics1>la</Lyrics1>\n"
        "\t\t\t<Lyrics2/>\n"
        "\t\t\t<BPM>120</BPM>\n"
        "\t\t</Measure>\n"
        "\t</Measures>\n"
        "</Root>\n";
    // The whole text is compared, so element order, tabs and line feeds all count.
    EXPECT_EQ(buildSongChart(c), expected);
}

TEST(SongChartBuilder, DeclaredCountsAndLeftOutSectionsAreWrittenAsAsked)
{
    SSongChartBuild c;
    c.hasAnimations = c.hasFacial = c.hasInputDetection = c.hasIcons = false;
    // There are no measures, yet 7 must be written: a set count wins over the list's length, which
    // lets a chart declare a count that doesn't match its measures.
    c.numberMeasures = 7;
    EXPECT_EQ(buildSongChart(c),
              "<Root>\n\t<SongInfo>\n\t\t<BaseAnimSpeed>1</BaseAnimSpeed>\n\t\t<NumberMeasures>7</NumberMeasures>\n"
              "\t</SongInfo>\n\t<Measures>\n\t</Measures>\n</Root>\n");
}

TEST(SongChartBuilder, MarkerLinesAreTimeBlankLabelLineFeed)
{
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, hence 01:02:03.004.
    EXPECT_EQ(buildSongMarkers({{0, "Measure"}, {62050, "Beat"}, {3723004, "ThisIsTheEnd"}}),
              "00:00:00.000 Measure\n00:01:02.050 Beat\n01:02:03.004 ThisIsTheEnd\n");
    // A negative time is written as zero.
    EXPECT_EQ(songMarkerTime(-5), "00:00:00.000");
    EXPECT_EQ(buildSongMarkers({}), "");
}

}  // namespace
