// The song chart: a chart written by the builder reads back field for
// field; the camera zoom, flip-book, scripted-end and key lookups; the
// error bits of missing parts; and what a damaged chart leaves.
#include "engine/file/xml_document.h"
#include "game/vadiv/session_data.h"
#include "tests/game/vadiv_song/song_fixture.h"

#include <cstring>

namespace {

// Builds one chart with two contrasting measures: the first sets a value for nearly each field,
// the second keeps the builder's defaults. Several inputs are chosen because reading changes them:
// the zoom numbers, the icon paths and the dashes in the lyrics.
SSongChartBuild fullChart()
{
    SSongChartBuild c;
    c.baseAnimSpeed = 1.25f;
    c.backgroundMovie = "movies\\Jungle.bik";
    c.cameraZoom = "5 9 20 24";
    c.animations = {"Idle", "Step"};
    c.facial = {{"Smile", 3}, {"Blink", 2}};
    c.inputMoves = {{"Wave", "wave.xml"}, {"Punch", "punch.xml"}};
    c.icons = {{"Clap", "ui\\hud\\icons\\Clap.fla"}, {"Spin", "Spin"}};
    SChartMeasureBuild a;
    a.animation = "Step";
    a.voCall = "VO_Go";
    a.event = "Flash";
    a.facialAnimation = "Smile";
    a.hasBlendTime = true;
    a.blendTime = 0.25f;
    a.hasBaseAnimSpeed = true;
    a.baseAnimSpeed = 0.5f;
    a.inputMove = "Punch";
    a.beatIcons[0] = "Spin";
    a.beatIcons[3] = "Clap";
    // No icon in the list has this key, so slot 7 must read back as -1, just like the slots that
    // name no icon.
    a.beatIcons[7] = "Nobody";
    a.hasFlipBook = true;
    a.flipBook = 23;
    a.lyrics[0] = "hands-up";
    a.lyrics[3] = "la-la-la";
    a.hasBPM = true;
    a.bpm = 100.0f;
    a.hasStopTime = true;
    a.stopTime = 2.5f;
    SChartMeasureBuild b;  // nothing set: every default
    c.measures = {a, b};
    return c;
}

TEST(SongChart, AWrittenChartReadsBackFieldForField)
{
    // Created before the chart is read, so that warnings raised during the read are counted.
    CWarningCatcher warnings;
    SReadChart read(buildSongChart(fullChart()));
    // Refers to the actor held by the reader, so the reader must stay in scope for as long as the
    // checks use it.
    const CSongMoveBlockActor& s = *read.actor;
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(s.m_nErrorFlags, 0u);
    EXPECT_EQ(warnings.total(), 0) << warnings.all();
    EXPECT_FLOAT_EQ(s.fGetBaseAnimSpeed(), 1.25f);
    EXPECT_STREQ(s.szGetBackgroundVideo(), "movies\\Jungle.bik");
    ASSERT_EQ(s.m_oAnimations.count, 2);
    EXPECT_STREQ(s.m_oAnimations[0], "Idle");
    EXPECT_STREQ(s.m_oAnimations[1], "Step");
    ASSERT_EQ(s.m_nNumFacialAnimations, 2);
    // Indices start at zero and are checked against the count: with two records, 1 finds the
    // second and 2 gives null.
    EXPECT_STREQ(s.poGetFacialAnimationAssetIndex(1)->szBaseName, "Blink");
    EXPECT_EQ(s.poGetFacialAnimationAssetIndex(0)->nNumVariants, 3);
    EXPECT_EQ(s.poGetFacialAnimationAssetIndex(2), nullptr);
    ASSERT_EQ(s.m_nNumInputMoves, 2);
    // The chart gives only "punch.xml"; the getter answers with the input move directory in front
    // of it.
    EXPECT_STREQ(s.szGetInputMove(1), "data\\inputmoves\\punch.xml");
    EXPECT_EQ(s.szGetInputMove(2), nullptr);
    // A measure without an input move stores -1, and the getter answers that index with null
    // instead of reading before the array.
    EXPECT_EQ(s.szGetInputMove(-1), nullptr);
    ASSERT_EQ(s.m_nNumIcons, 2);
    // The directories are dropped and the extension becomes .swf: "ui\hud\icons\Clap.fla" gives
    // "Clap.swf". A bare "Spin" has nothing to drop and just gains the extension.
    EXPECT_STREQ(s.szGetIconAsset(0), "Clap.swf");
    EXPECT_STREQ(s.szGetIconAsset(1), "Spin.swf");
    EXPECT_EQ(s.szGetIconAsset(2), nullptr);
    // No chart element names model files.
    EXPECT_EQ(s.szGetDFMfilename(0), nullptr);

    ASSERT_EQ(s.m_nNumMeasures, 2);
    // The lookup returns null past the last measure, so the count is asserted before this
    // dereference.
    const SSongMoveBlock& a = *s.measureAt(0);
    EXPECT_STREQ(a.szAnimation, "Step");
    EXPECT_STREQ(a.szVOCall, "VO_Go");
    EXPECT_STREQ(a.szEvent, "Flash");
    EXPECT_STREQ(a.szFacialAnimation, "Smile");
    EXPECT_FLOAT_EQ(a.fAnimationBlendTime, 0.25f);
    EXPECT_FLOAT_EQ(a.fBaseAnimSpeed, 0.5f);
    // The key "Punch" is resolved to its position in the chart's input move list, where it is
    // second, hence 1.
    EXPECT_EQ(a.nInputMove, 1);
    // Keys become positions in the icon list: "Spin" in slot 0 is icon 1 and "Clap" in slot 3 is
    // icon 0. The unknown key in slot 7 and the unset slots are -1.
    const int icons[8] = {1, -1, -1, 0, -1, -1, -1, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a.anBeatIcon[i], icons[i]) << i;
    // The chart's value 23 flags beat 2 and the beats after it, leaving beat 1 clear.
    const bool flips[4] = {false, true, true, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.abFlipBook[i], flips[i]) << i;
    // Dashes in lyrics are stored as underscores. A beat without a lyric reads as an empty string,
    // not as null.
    EXPECT_STREQ(a.aszLyrics[0], "hands_up");
    EXPECT_STREQ(a.aszLyrics[1], "");
    EXPECT_STREQ(a.aszLyrics[3], "la_la_la");
    EXPECT_FLOAT_EQ(a.fBPM, 100.0f);
    EXPECT_FLOAT_EQ(a.fStopTime, 2.5f);
    EXPECT_EQ(a.nBeatsInMeasure, 4);

    const SSongMoveBlock& b = *s.measureAt(1);
    EXPECT_STREQ(b.szAnimation, "");
    // An unset blend time or base speed is -1, but an unset BPM further down is 0, so a check for
    // "not given" has to differ by field.
    EXPECT_FLOAT_EQ(b.fAnimationBlendTime, -1.0f);
    EXPECT_FLOAT_EQ(b.fBaseAnimSpeed, -1.0f);
    EXPECT_EQ(b.nInputMove, -1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b.anBeatIcon[i], -1);
    EXPECT_FLOAT_EQ(b.fBPM, 0.0f);
    EXPECT_EQ(s.measureAt(2), nullptr);
}

TEST(SongChart, CameraZoomMeasuresAreStoredZeroBased)
{
    // The four numbers are zoom-out start and end, then zoom-in start and end, each stored less
    // one: "0x10" is 16, stored as 15, and "010" is octal 8, stored as 7. Numbers that are
    // missing, or that follow an unreadable one, end up as -1. Without the element all four stay
    // 0, which is also a valid first measure, so only the error bit tells the two apart.
    const struct {
        const char* text;  // null: no element
        int measures[4];
    } cases[] = {
        {"5 9 20 24", {4, 8, 19, 23}},
        {"5 9", {4, 8, -1, -1}},
        {"  0x10 010 3 7", {15, 7, 2, 6}},  // "%i": hexadecimal and octal
        {"2 x 3 4", {1, -1, -1, -1}},
        {nullptr, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SSongChartBuild chart = songChartOf(1);
        chart.cameraZoom = c.text ? c.text : "";
        SReadChart read(buildSongChart(chart));
        const CSongMoveBlockActor& s = *read.actor;
        // Same order as the expected values in the table, which the loop compares by index.
        const int got[4] = {s.nGetZoomOutStartMeasure(), s.nGetZoomOutEndMeasure(), s.nGetZoomInStartMeasure(),
                            s.nGetZoomInEndMeasure()};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.measures[i]) << (c.text ? c.text : "(none)") << " #" << i;
        EXPECT_EQ((s.m_nErrorFlags & eSongChartError_NoCameraZoom) != 0, c.text == nullptr);
    }
    // Null text gives 0, and so does position 0, because positions in the text do not count from
    // zero.
    EXPECT_EQ(nParseCameraDataString(nullptr, 1), 0);
    EXPECT_EQ(nParseCameraDataString("7", 0), 0);
}

TEST(SongChart, FlipBookImagesFlagTheirBeats)
{
    // In the two-digit cases the tens digit is the first flagged beat and the later beats are
    // flagged too: 32 flags beats 3 and 4, while 41 and 45 both flag beat 4 alone. Zero and
    // negative values flag nothing.
    const struct {
        int value;
        bool flags[4];
    } cases[] = {
        {14, {true, true, true, true}},   {32, {false, false, true, true}}, {41, {false, false, false, true}},
        {45, {false, false, false, true}}, {23, {false, true, true, true}},  {19, {true, true, true, true}},
        {0, {false, false, false, false}}, {-5, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        // Starts with all flags set, so an expected false proves that the function cleared that
        // flag and did not merely leave it alone.
        bool flags[4] = {true, true, true, true};
        vFlipBookFlags(c.value, flags);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(flags[k], c.flags[k]) << c.value << " beat " << k + 1;
    }
}

TEST(SongChart, ScriptedEndMatchesTrueAsAPattern)
{
    // The text is matched without regard to case and with the wildcards * and ?, so "t*" counts as
    // true. Without the element the session keeps its earlier value, which is why that case runs
    // from both true and false.
    const struct {
        const char* text;  // null: no element
        bool before;
        bool after;
    } cases[] = {
        {"TRUE", false, true}, {"t*", false, true}, {"tr?e", false, true},
        {"false", true, false}, {nullptr, true, true}, {nullptr, false, false},
    };
    for (const auto& c : cases) {
        // Rows that give a text start from the opposite of the expected result, so the change can
        // only come from reading the chart.
        gSessionData->m_bScriptedEnd = c.before;
        SSongChartBuild chart = songChartOf(1);
        chart.scriptedEnd = c.text ? c.text : "";
        SReadChart read(buildSongChart(chart));
        EXPECT_EQ(gSessionData->m_bScriptedEnd, c.after) << (c.text ? c.text : "(none)");
    }
    // The session data is global and outlives this test, so the flag is put back for whichever
    // test runs next.
    gSessionData->m_bScriptedEnd = false;
}

TEST(SongChart, MissingPartsSetTheirErrorBitsAndReadingGoesOn)
{
    // Each row removes or spoils one part of an otherwise complete chart. An empty animation list
    // and a missing one share the same error bit.
    const struct {
        void (*strip)(SSongChartBuild&);
        uint32_t bit;
    } cases[] = {
        {[](SSongChartBuild& c) { c.backgroundMovie.clear(); }, eSongChartError_NoBackgroundMovie},
        {[](SSongChartBuild& c) { c.icons.clear(), c.hasIcons = false; }, eSongChartError_NoIcons},
        {[](SSongChartBuild& c) { c.hasMeasures = false; }, eSongChartError_NoMeasures},
        {[](SSongChartBuild& c) { c.measures[0].emptyLyric[2] = true; }, eSongChartError_EmptyLyric},
        {[](SSongChartBuild& c) { c.inputMoves.clear(), c.hasInputDetection = false; },
         eSongChartError_NoInputDetection},
        {[](SSongChartBuild& c) { c.hasFacial = false; }, eSongChartError_NoFacialAnimations},
        {[](SSongChartBuild& c) { c.animations.clear(); }, eSongChartError_NoAnimation},
        {[](SSongChartBuild& c) { c.hasAnimations = false; }, eSongChartError_NoAnimation},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so that what one row strips does not carry over into the next.
        SSongChartBuild chart = songChartOf(2, {1});
        c.strip(chart);
        SReadChart read(buildSongChart(chart));
        // Compares the whole flag word instead of masking one bit, so an additional error raised
        // by the same damage would fail too.
        EXPECT_EQ(read.actor->m_nErrorFlags, c.bit);
        // The rest of the chart is read.
        EXPECT_EQ(read.actor->m_nNumMeasures, 2);
        // The second measure shows that reading went on past the damage. When the measure elements
        // are missing, the declared count still yields two records, but they stay empty.
        EXPECT_STREQ(read.actor->measureAt(1)->szAnimation, c.bit == eSongChartError_NoMeasures ? "" : "Step");
    }
}

TEST(SongChart, UnknownKeysGiveNoMoveAndNoIcon)
{
    SSongChartBuild chart = songChartOf(1);
    chart.measures[0].inputMove = "move";  // keys are case-sensitive
    chart.measures[0].beatIcons[2] = "clap";
    SReadChart read(buildSongChart(chart));
    // A key that is not found gives the same -1 as no key at all, so the stored measure cannot
    // tell the two apart.
    EXPECT_EQ(read.actor->measureAt(0)->nInputMove, -1);
    EXPECT_EQ(read.actor->measureAt(0)->anBeatIcon[2], -1);
}

// A chart that cannot be read warns, leaves no measures and still counts as
// loaded; every measure lookup answers "none".
TEST(SongChart, AnUnreadableChartWarnsAndLeavesASongWithoutMeasures)
{
    // The last text is well-formed XML with the wrong root element, so parsing successfully is not
    // enough for a chart to count as readable.
    const char* const texts[] = {"", "<Root><SongInfo>", "not xml at all", "<Other/>"};
    for (const char* text : texts) {
        // A new catcher for each text keeps the expected count at exactly one warning.
        CWarningCatcher warnings;
        SReadChart read(text);
        EXPECT_FALSE(read.ok) << text;
        EXPECT_EQ(read.actor->m_nErrorFlags, uint32_t(eSongChartError_Unreadable)) << text;
        EXPECT_EQ(warnings.count("CSongMoveBlockActor::ReadXMLData(test.xml): unable to open"), 1) << text;
        EXPECT_EQ(read.actor->m_nNumMeasures, 0);
        EXPECT_EQ(read.actor->measureAt(0), nullptr);
    }
    // Through the file layer: a chart that does not exist on the disc.
    CWarningCatcher warnings;
    CSongMoveBlockActor actor;
    std::strcpy(actor.szXMLSongFile, "Missing.xml");
    actor.vLoad();
    // A failed read still marks the actor as loaded, which is what keeps the second load from
    // trying, and warning, again.
    EXPECT_TRUE(actor.m_bLoaded);
    EXPECT_EQ(actor.m_nErrorFlags, uint32_t(eSongChartError_Unreadable));
    EXPECT_EQ(warnings.count("ReadXMLData(data\\songs\\Missing.xml): unable to open"), 1) << warnings.all();
    // Loaded: a second load does not retry.
    actor.vLoad();
    EXPECT_EQ(warnings.count("unable to open"), 1);
    // Resetting clears both the loaded mark and the error bits, returning the actor to its state
    // before the load.
    actor.Reset();
    EXPECT_FALSE(actor.m_bLoaded);
    EXPECT_EQ(actor.m_nErrorFlags, 0u);
}

TEST(SongChart, GettersAnswerNotLoadedUntilTheChartIsRead)
{
    CSongMoveBlockActor actor;
    // A newly constructed actor is the one the global pointer refers to, before any chart is
    // loaded.
    EXPECT_EQ(wg_poSongMoveBlock, &actor);
    // The getters must be callable in this state: numbers answer 0, and strings and measures
    // answer null.
    EXPECT_EQ(actor.fGetBaseAnimSpeed(), 0.0f);
    EXPECT_EQ(actor.szGetBackgroundVideo(), nullptr);
    EXPECT_EQ(actor.nGetZoomInEndMeasure(), 0);
    EXPECT_EQ(actor.szGetDFMfilename(0), nullptr);
    EXPECT_EQ(actor.measureAt(0), nullptr);
}

// Elements beyond their declared counts, negative or huge counts, long
// strings and a 65th input move are refused or cut with a warning; nothing
// is written outside the arrays.
TEST(SongChart, ExcessAndOversizedInputIsRefusedOrCutWithAWarning)
{
    {
        // Each case has its own block and its own catcher, so warnings from one do not add to the
        // counts of another.
        CWarningCatcher warnings;
        SSongChartBuild chart = songChartOf(3);
        // The chart holds three measures but declares two. The declared count decides, so the
        // third is ignored; the warning numbers it from one, as measure 3, though its index would
        // be 2.
        chart.numberMeasures = 2;
        chart.numberIcons = 0;
        chart.numFacial = 1;
        chart.facial = {{"A", 1}, {"B", 1}};
        SReadChart read(buildSongChart(chart));
        EXPECT_EQ(read.actor->m_nNumMeasures, 2);
        EXPECT_EQ(read.actor->m_nNumIcons, 0);
        EXPECT_EQ(read.actor->m_nNumFacialAnimations, 1);
        EXPECT_EQ(warnings.count("Measure 3 beyond NumberMeasures 2 ignored"), 1) << warnings.all();
        EXPECT_EQ(warnings.count("Icon 1 beyond NumberIcons 0 ignored"), 1);
        EXPECT_EQ(warnings.count("FacialAnimation 2 beyond"), 1);
    }
    {
        CWarningCatcher warnings;
        SSongChartBuild chart = songChartOf(2);
        // A negative count is refused and becomes 0, not its absolute value.
        chart.numberMeasures = -3;
        chart.numberInputMoves = -1000;
        SReadChart read(buildSongChart(chart));
        EXPECT_EQ(read.actor->m_nNumMeasures, 0);
        EXPECT_EQ(read.actor->m_nNumInputMoves, 0);
        EXPECT_EQ(warnings.count("NumberMeasures -3 refused"), 1) << warnings.all();
        EXPECT_EQ(warnings.count("NumberInputMoves -1000 refused"), 1);
    }
    {
        CWarningCatcher warnings;
        SSongChartBuild chart = songChartOf(1);
        // An absurdly large count is refused outright and gives 0 measures; it is not cut down to
        // some maximum.
        chart.numberMeasures = 2000000000;
        SReadChart read(buildSongChart(chart));
        EXPECT_EQ(read.actor->m_nNumMeasures, 0);
        EXPECT_EQ(warnings.count("NumberMeasures 2000000000 refused"), 1);
    }
    {
        CWarningCatcher warnings;
        SSongChartBuild chart = songChartOf(1);
        chart.measures[0].animation = std::string(200, 'a').c_str();
        chart.measures[0].lyrics[1] = std::string(40, 'b').c_str();
        chart.backgroundMovie = std::string(50, 'c').c_str();
        chart.icons[0].key = std::string(300, 'k').c_str();
        chart.icons[0].asset = ("ui\\" + std::string(200, 'i') + ".fla").c_str();
        SReadChart read(buildSongChart(chart));
        const SSongMoveBlock& m = *read.actor->measureAt(0);
        // The stored lengths leave room for the terminating zero: 63 characters fill 64 bytes, 31
        // fill 32 and 127 fill 128.
        EXPECT_EQ(std::strlen(m.szAnimation), 63u);
        EXPECT_EQ(std::strlen(m.aszLyrics[1]), 31u);
        EXPECT_EQ(std::strlen(read.actor->szGetBackgroundVideo()), 31u);
        EXPECT_EQ(std::strlen(read.actor->m_paIcons[0].szKey), 127u);
        EXPECT_EQ(std::strlen(read.actor->szGetIconAsset(0)), 127u);
        // One warning for each cut string: the animation, the lyric, the movie, the icon key and
        // the icon asset.
        EXPECT_EQ(warnings.count("longer than"), 5) << warnings.all();
    }
    {
        CWarningCatcher warnings;
        SSongChartBuild chart = songChartOf(1);
        chart.inputMoves.clear();
        for (int i = 0; i < 65; ++i)
            chart.inputMoves.push_back({("M" + std::to_string(i)).c_str(), "m.xml"});
        // Keys run from M0 to M64, so this names the 65th move. Only 64 are kept, so the lookup
        // fails and the measure gets -1, not an index past the array.
        chart.measures[0].inputMove = "M64";
        SReadChart read(buildSongChart(chart));
        // Unlike a negative count, one slightly above the limit is lowered to the limit, and the
        // moves that fit are kept.
        EXPECT_EQ(read.actor->m_nNumInputMoves, 64);
        EXPECT_EQ(read.actor->measureAt(0)->nInputMove, -1);
        EXPECT_EQ(warnings.count("NumberInputMoves 65: only the first 64"), 1) << warnings.all();
        EXPECT_EQ(warnings.count("InputMove 65 beyond"), 1);
    }
}

TEST(SongChart, RecordsDeclaredButNotGivenAreEmpty)
{
    // Each count declares three records and the file gives one; the heap
    // block the records take is filled with old bytes first, so records
    // left as allocated would show them.
    enum { eFacial, eInputMove, eIcon };
    for (int kind : {eFacial, eInputMove, eIcon}) {
        SCOPED_TRACE(kind);
        SSongChartBuild chart = songChartOf(1);
        chart.facial = {{"Smile", 2}};
        if (kind == eFacial)
            chart.numFacial = 3;
        else if (kind == eInputMove)
            chart.numberInputMoves = 3;
        else
            chart.numberIcons = 3;
        // The text is built before the heap is filled, so that building it does not use up the
        // freed blocks meant for the records.
        const HostString text = buildSongChart(chart);
        const size_t record = kind == eFacial ? sizeof(SFacialAnimationAsset) : sizeof(SChartAsset);
        // Blocks of exactly the size of three records are filled and freed, so that the allocator
        // is likely to hand one back for the records. Repeating it improves the odds.
        for (int i = 0; i < 4; ++i) {
            char* old = new char[3 * record];
            std::memset(old, 'x', 3 * record);
            delete[] old;
        }
        SReadChart read(text);
        const CSongMoveBlockActor& a = *read.actor;
        // Starts at 1 because record 0 is the one the chart really gives.
        for (int i = 1; i < 3; ++i) {
            if (kind == eFacial) {
                ASSERT_EQ(a.m_nNumFacialAnimations, 3);
                EXPECT_STREQ(a.poGetFacialAnimationAssetIndex(i)->szBaseName, "") << i;
                EXPECT_EQ(a.poGetFacialAnimationAssetIndex(i)->nNumVariants, 0) << i;
            } else if (kind == eInputMove) {
                ASSERT_EQ(a.m_nNumInputMoves, 3);
                EXPECT_STREQ(a.m_paInputMoves[i].szKey, "") << i;
                // The directory is there even for an empty record, so a caller cannot recognise a
                // missing move by an empty path. An empty icon, by contrast, stays empty and gains
                // no .swf.
                EXPECT_STREQ(a.szGetInputMove(i), "data\\inputmoves\\") << i;
            } else {
                ASSERT_EQ(a.m_nNumIcons, 3);
                EXPECT_STREQ(a.m_paIcons[i].szKey, "") << i;
                EXPECT_STREQ(a.szGetIconAsset(i), "") << i;
            }
        }
    }
}

TEST(SongChart, AFacialVariantCountOutsideTheRecordLimitIsRefused)
{
    // The dancers cache variants 1 .. count of the first record, so a count
    // near the integer limit would never finish.
    const struct {
        int variants, stored;
        bool warned;
    } cases[] = {
        {2147483647, 0, true}, {1025, 0, true}, {-4, 0, true}, {1024, 1024, false}, {0, 0, false}, {3, 3, false},
    };
    for (const auto& c : cases) {
        CWarningCatcher warnings;
        SSongChartBuild chart = songChartOf(1);
        chart.facial = {{"Smile", c.variants}};
        SReadChart read(buildSongChart(chart));
        // Refusing the count does not discard the record itself, which must still be found.
        ASSERT_NE(read.actor->poGetFacialAnimationAssetIndex(0), nullptr);
        EXPECT_EQ(read.actor->poGetFacialAnimationAssetIndex(0)->nNumVariants, c.stored) << c.variants;
        EXPECT_EQ(warnings.count("NumVariants"), c.warned ? 1 : 0) << warnings.all();
    }
}

TEST(SongChart, MissingSongInfoGivesASongWithoutMeasures)
{
    CWarningCatcher warnings;
    SSongChartBuild chart = songChartOf(3);
    // The declared counts are lost with this element, so the measure count is 0 and the measures
    // that are present are ignored as lying beyond it.
    chart.hasSongInfo = false;
    SReadChart read(buildSongChart(chart));
    EXPECT_EQ(read.actor->m_nNumMeasures, 0);
    EXPECT_EQ(warnings.count("no SongInfo"), 1);
    EXPECT_EQ(warnings.count("Measure 1 beyond NumberMeasures 0"), 1);
}

TEST(SongChart, ElementReadersTakeTheElementText)
{
    TiXmlElement number("N");
    EXPECT_EQ(ParseXMLNodeToInt(&number), 0);  // no text
    EXPECT_EQ(ParseXMLNodeToString(&number), nullptr);
    EXPECT_EQ(ParseXMLNodeToString(nullptr), nullptr);
    // The element takes ownership of the linked text node and deletes it with itself, so the test
    // must not free it.
    number.LinkEndChild(new TiXmlText("42abc"));
    // Conversion stops at the first character that is not part of the number, so trailing letters
    // are dropped without an error.
    EXPECT_EQ(ParseXMLNodeToInt(&number), 42);
    EXPECT_FLOAT_EQ(ParseXMLNodeToFloat(&number), 42.0f);
    TiXmlElement flag("B");
    flag.LinkEndChild(new TiXmlText("tRuE"));
    EXPECT_TRUE(ParseXMLNodeToBool(&flag));
    EXPECT_FALSE(ParseXMLNodeToBool(nullptr));
    // A writable array, not a pointer to a literal, because the conversion edits the text in
    // place. Dashes are replaced one for one, so "--" becomes two underscores and the length stays
    // the same.
    char text[] = "a-b--c";
    vConvertDashToUnderscore(text);
    EXPECT_STREQ(text, "a_b__c");
}

}  // namespace
