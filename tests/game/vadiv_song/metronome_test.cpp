// The metronome: the song marker file's times and measures, the music
// markers' beats, measures, tempo and end, the marker queue between the
// audio thread and the frame, the key hand-over and the bar rewind.
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/vadiv_game.h"
#include "tests/game/vadiv_song/song_fixture.h"

#include <cstring>
#include <thread>

namespace {

// A chart of n measures and a metronome; the marker text is loaded into
// the chart's beat times.
struct SMetronomeRig {
    explicit SMetronomeRig(int measures, std::vector<int> withMove = {})
        : chart(buildSongChart(songChartOf(measures, withMove)))
    {
    }
    void markers(const std::string& text) { metronome->vLoadBeatsFromMemory("m.txt", text.data(), long(text.size())); }
    // Activates over the chart (a music event is named, the bank has none).
    void activate()
    {
        metronome->setMusicTrack("Play_NoSuchSong");
        metronome->vInitialize();
        metronome->vActivate();
    }
    const SSongMoveBlock& measure(int i) { return *chart.actor->measureAt(i); }
    ~SMetronomeRig() { delete metronome; }
    SReadChart chart;
    CMetronome* metronome = new CMetronome;
};

TEST(SongMarkers, LineTimesCountOneTwoOrThreeFractionDigits)
{
    const struct {
        const char* time;
        int ms;
    } cases[] = {
        {"00:01:02.5", 62500}, {"00:01:02.05", 62050}, {"00:01:02.050", 62050},
        {"01:00:00.001", 3600001}, {"00:00:09", 9000}, {"00:00:00.0", 0},
    };
    for (const auto& c : cases) {
        SMetronomeRig rig(2);
        // A first measure at time 1 ms, then the beat under test as beat 1.
        rig.markers(std::string("00:00:00.001 Measure\n") + c.time + " Beat\n");
        EXPECT_EQ(rig.measure(0).anBeatTime[1], c.ms) << c.time;
    }
}

TEST(SongMarkers, FiveBeatLinesMakeMeasureZeroAndMeasureOnesFirstBeat)
{
    SMetronomeRig rig(3);
    rig.markers(buildSongMarkers({{0, "Beat"}, {500, "Beat"}, {1000, "Beat"}, {1500, "Beat"}, {2000, "Beat"}}).c_str());
    EXPECT_EQ(rig.metronome->m_nMarkerMeasures, 2);
    const int first[4] = {0, 500, 1000, 1500};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rig.measure(0).anBeatTime[k], first[k]) << k;
    EXPECT_EQ(rig.measure(1).anBeatTime[0], 2000);
    EXPECT_EQ(rig.measure(1).anBeatTime[1], 0);
    EXPECT_EQ(rig.measure(0).nBeatsInMeasure, 4);
}

TEST(SongMarkers, AThreeFourMeasureTakesThreeBeatsThenAFourBeatMeasureOpens)
{
    CWarningCatcher warnings;
    SMetronomeRig rig(3);
    rig.markers(buildSongMarkers({{100, "Measure3/4"}, {600, "Beat"}, {1100, "Beat"}, {1600, "Beat"},
                                  {2100, "Measure2/4"}, {2600, "Beat"}, {3100, "Measure"}})
                    .c_str());
    EXPECT_EQ(rig.metronome->m_nMarkerMeasures, 4);
    EXPECT_EQ(rig.measure(0).nBeatsInMeasure, 3);
    EXPECT_EQ(rig.measure(0).anBeatTime[2], 1100);
    EXPECT_EQ(rig.measure(1).nBeatsInMeasure, 4);
    EXPECT_EQ(rig.measure(1).anBeatTime[0], 1600);
    // Measure 1 had one beat of four when the 2/4 measure opened.
    EXPECT_EQ(warnings.count("received new measure request before finishing previous measure: '00:00:02.100 "
                             "Measure2/4'"),
              1)
        << warnings.all();
    EXPECT_EQ(rig.measure(2).nBeatsInMeasure, 2);
    EXPECT_EQ(rig.measure(2).anBeatTime[1], 2600);
    EXPECT_EQ(warnings.total(), 1);
}

TEST(SongMarkers, OnlyLinesEndedByALineFeedCountAndOddLinesAreSkipped)
{
    CWarningCatcher warnings;
    SMetronomeRig rig(4);
    const std::string longLine = "00:00:00.700 " + std::string(120, 'x') + "\n";
    rig.markers("00:00:00.100 Measure\r\n"   // a carriage return before the line feed is no part of the label
                "00:00:00.150-without-a-blank\n"
                "00:00:00.200 Beat\n" +
                longLine +
                "00:00:00.300 Clapping\n"
                "00:00:00.400 thisistheend\n"
                "00:00:00.500 Bogus\n"
                "00:00:00.600 Beat");
    EXPECT_EQ(rig.measure(0).anBeatTime[0], 100);
    EXPECT_EQ(rig.measure(0).anBeatTime[1], 200);
    EXPECT_EQ(rig.measure(0).anBeatTime[2], 0);  // the last line had no line feed
    EXPECT_EQ(warnings.count("unhandled signal: 00:00:00.500 Bogus"), 1) << warnings.all();
    EXPECT_EQ(warnings.count("line longer than 127 characters"), 1);
    EXPECT_EQ(warnings.total(), 2) << warnings.all();
}

TEST(SongMarkers, MeasuresPastTheChartAreCountedAndTheirTimesDropped)
{
    SMetronomeRig rig(1);
    HostVector<SSongMarkerBuild> lines;
    for (int i = 0; i < 12; ++i)
        lines.push_back({i * 500, "Beat"});
    rig.markers(buildSongMarkers(lines).c_str());
    EXPECT_EQ(rig.metronome->m_nMarkerMeasures, 3);
    EXPECT_EQ(rig.measure(0).anBeatTime[3], 1500);
}

TEST(SongMarkers, AMissingMarkerFileWarnsAndLoadsNoMeasures)
{
    CWarningCatcher warnings;
    SMetronomeRig rig(2);
    rig.markers(buildSongMarkers({{0, "Beat"}}).c_str());
    EXPECT_EQ(rig.metronome->m_nMarkerMeasures, 1);
    rig.metronome->vLoadBeats("data\\songs\\Nowhere.txt");
    EXPECT_EQ(rig.metronome->m_nMarkerMeasures, 0);
    EXPECT_EQ(warnings.count("CMetronome::vLoadBeats(data\\songs\\Nowhere.txt): unable to open file!"), 1);
}

TEST(SongMarkers, WithoutAChartTheFileIsCountedOnly)
{
    CMetronome metronome;
    const std::string text = buildSongMarkers({{0, "Measure"}, {10, "Beat"}, {20, "Measure"}}).c_str();
    metronome.vLoadBeatsFromMemory("m.txt", text.data(), long(text.size()));
    EXPECT_EQ(metronome.m_nMarkerMeasures, 2);
}

// ---- Music markers ----

TEST(MusicMarkers, BeatsCountAndTheFourthOpensTheNextMeasureWithItsRecord)
{
    SMetronomeRig rig(3, {2});
    rig.chart.actor->measureAt(1)->fBPM = 100.0f;
    std::strcpy(rig.chart.actor->measureAt(2)->szAnimation, "Spin");
    CMetronome& m = *rig.metronome;
    rig.activate();
    EXPECT_TRUE(m.m_bRunning);
    EXPECT_EQ(m.m_nBeat, -1);
    m.vHandleMarker("Measure");
    EXPECT_EQ(m.m_nMeasure, 1);
    EXPECT_EQ(m.m_nBeat, 0);
    EXPECT_FLOAT_EQ(m.m_fBeatLength, 0.6f);  // measure 1's tempo of 100
    EXPECT_FALSE(m.m_bMeasureHasMove);
    EXPECT_STREQ(m.m_szCurrentAnimation, "Step");
    for (const char* beat : {"B1", "Beat", "Bx"})
        m.vHandleMarker(beat);
    EXPECT_EQ(m.m_nMeasure, 1);
    EXPECT_EQ(m.m_nBeat, 3);
    m.vHandleMarker("B4");
    EXPECT_EQ(m.m_nMeasure, 2);
    EXPECT_EQ(m.m_nBeat, 0);
    EXPECT_TRUE(m.m_bMeasureHasMove);
    EXPECT_STREQ(m.m_szCurrentAnimation, "Spin");
    EXPECT_FLOAT_EQ(m.m_fBPM, 100.0f);  // measure 2 has no tempo: kept
    m.vHandleMarker("Measure3/4");
    EXPECT_EQ(m.m_nBeatsPerMeasure, 3);
    EXPECT_EQ(m.m_nMeasure, 3);
    // Past the chart of 3 measures the records start over: measure 3 takes
    // record 0 (no move, no tempo).
    EXPECT_FALSE(m.m_bMeasureHasMove);
    EXPECT_STREQ(m.m_szCurrentAnimation, "Step");
    EXPECT_FLOAT_EQ(m.m_fBPM, 100.0f);
    for (const char* ignored : {"beat", "measure", "Bar", "Outro"})
        m.vHandleMarker(ignored);
    EXPECT_EQ(m.m_nMeasure, 3);
    EXPECT_EQ(m.m_nBeat, 1);  // "Bar" begins with 'B'
}

// A song whose music runs past its chart loops over the chart's records:
// measure n takes record n modulo the measure count, with its tempo, move
// and animation.
TEST(MusicMarkers, MeasuresPastTheChartTakeTheRecordsFromTheStartAgain)
{
    SMetronomeRig rig(2, {0});
    rig.chart.actor->measureAt(0)->fBPM = 150.0f;
    std::strcpy(rig.chart.actor->measureAt(0)->szAnimation, "Loop");
    rig.chart.actor->measureAt(1)->fBPM = 100.0f;
    CMetronome& m = *rig.metronome;
    rig.activate();
    struct SCase {
        int measure;
        float beatLength;
        bool hasMove;
        const char* animation;
    };
    const SCase cases[] = {
        {1, 0.6f, false, "Step"}, {2, 0.4f, true, "Loop"}, {3, 0.6f, false, "Step"}, {4, 0.4f, true, "Loop"}};
    for (const SCase& c : cases) {
        m.vHandleMarker("Measure");
        EXPECT_EQ(m.m_nMeasure, c.measure);
        EXPECT_FLOAT_EQ(m.m_fBeatLength, c.beatLength) << c.measure;
        EXPECT_EQ(m.m_bMeasureHasMove, c.hasMove) << c.measure;
        EXPECT_STREQ(m.m_szCurrentAnimation, c.animation) << c.measure;
    }
}

TEST(MusicMarkers, TheEndStopsTheClockAndEndsTheSessionUnlessTheChartScriptsIt)
{
    for (bool scripted : {false, true}) {
        SMetronomeRig rig(1);
        CVadivGame session;
        session.m_eState = eVadivGameState_Dancing;
        gSessionData->m_bScriptedEnd = scripted;
        rig.activate();
        rig.metronome->vHandleMarker("ThisIsTheEnd");
        EXPECT_EQ(rig.metronome->m_bRunning, scripted);
        EXPECT_EQ(session.m_eState, scripted ? eVadivGameState_Dancing : eVadivGameState_SongOver);
        rig.metronome->endSong();
        EXPECT_FALSE(rig.metronome->m_bRunning);
        EXPECT_EQ(session.m_eState, eVadivGameState_SongOver);
    }
    gSessionData->m_bScriptedEnd = false;
}

// Markers from the audio thread wait in the queue and take effect, in
// order, when the next frame's process starts.
TEST(MusicMarkers, MarkersFromAnotherThreadTakeEffectAtTheNextProcess)
{
    SMetronomeRig rig(4);
    CMetronome& m = *rig.metronome;
    rig.activate();
    std::thread audio([&] {
        for (const char* label : {"Measure", "B", "B"})
            m.soundMarkerCallback(label);
    });
    audio.join();
    EXPECT_EQ(m.m_nMeasure, 0);
    m.process(0.02f);
    EXPECT_EQ(m.m_nMeasure, 1);
    EXPECT_EQ(m.m_nBeat, 2);
    // The beats took effect as this frame began: it is on the beat.
    EXPECT_TRUE(m.m_bOnBeat);
    m.process(0.02f);
    EXPECT_FALSE(m.m_bOnBeat);
    EXPECT_NEAR(m.m_fBeatPhase, 0.02f / 0.5f, 1e-5f);
    // A full queue drops what does not fit.
    for (int i = 0; i < CMetronome::kMarkerQueueLength + 5; ++i)
        m.soundMarkerCallback("Measure");
    EXPECT_EQ(m.getDroppedMarkers(), 5);
    m.process(0.0f);
    EXPECT_EQ(m.m_nMeasure, 1 + CMetronome::kMarkerQueueLength);
}

TEST(MusicMarkers, KeysAreHandedOverOnceTheSongHasRunTwoSeconds)
{
    SMetronomeRig rig(1);
    CMetronome& m = *rig.metronome;
    gGame.setKeysEnabled(false);
    m.process(5.0f);  // not running: no song time
    EXPECT_FALSE(gGame.getKeysEnabled());
    rig.activate();
    for (int i = 0; i < 100; ++i)
        m.process(0.02f);
    EXPECT_FALSE(gGame.getKeysEnabled());  // exactly 2.0 s
    m.process(0.02f);
    EXPECT_TRUE(gGame.getKeysEnabled());
    EXPECT_FALSE(m.m_bKeysPending);
}

TEST(MusicMarkers, ActivationWithoutAMusicEventNamedDoesNothing)
{
    CMetronome m;
    m.vActivate();
    EXPECT_FALSE(m.m_bRunning);
    m.setBaseBPM(0.0f);  // refused: no beat length
    EXPECT_FLOAT_EQ(m.m_fBeatLength, 0.5f);
    m.setBaseBPM(150.0f);
    EXPECT_FLOAT_EQ(m.m_fBeatLength, 0.4f);
    m.setMusicTrack(std::string(100, 'm').c_str());
    EXPECT_EQ(std::strlen(m.m_szMusicTrack), 63u);
}

// A song with a chart of no measures runs without dividing by its count.
TEST(MusicMarkers, AChartWithoutMeasuresStillCountsBeatsAndMeasures)
{
    SMetronomeRig rig(0);
    CMetronome& m = *rig.metronome;
    rig.activate();
    for (int i = 0; i < 9; ++i)
        m.vHandleMarker("B");
    EXPECT_EQ(m.m_nMeasure, 2);
    EXPECT_STREQ(m.m_szCurrentAnimation, "");
    m.vResetToStartOfCurrentBar();
    EXPECT_EQ(m.m_nMeasure, 0);
    EXPECT_EQ(m.m_nBeat, 0);
    EXPECT_TRUE(m.m_bBarReset);
}

TEST(BarRewind, GoesBackToTheLastBeatOfThePreviousMeasure)
{
    const struct {
        int measure;        // m_nMeasure before the rewind
        int expectMeasure;
        int expectBeat;
        bool onBeat;
    } cases[] = {
        {0, 0, 0, false},
        {2, 1, 3, true},   // measure 1 has 4 beats
        {3, 2, 2, true},   // measure 2 has 3 beats
        {9, 2, 2, true},   // past the chart of 5: back from its last measure with an animation (3)
    };
    for (const auto& c : cases) {
        SMetronomeRig rig(5, {1});
        rig.chart.actor->measureAt(2)->nBeatsInMeasure = 3;
        rig.chart.actor->measureAt(4)->szAnimation[0] = 0;
        rig.activate();
        CMetronome& m = *rig.metronome;
        m.m_nMeasure = c.measure;
        m.vResetToStartOfCurrentBar();
        EXPECT_EQ(m.m_nMeasure, c.expectMeasure) << c.measure;
        EXPECT_EQ(m.m_nBeat, c.expectBeat) << c.measure;
        EXPECT_EQ(m.m_bOnBeat, c.onBeat) << c.measure;
        EXPECT_TRUE(m.m_bBarReset);
        EXPECT_EQ(m.m_bMeasureHasMove, c.expectMeasure == 1) << c.measure;
    }
}

// The HOME menu closes in the middle of a frame: markers that the music
// passed before the rewind are still waiting for the next process. They
// belong to the music before the seek, so the replayed bar starts from the
// rewound beat and the measures keep their numbers for the rest of the song.
TEST(BarRewind, MarkersPassedBeforeTheRewindDoNotCountAfterIt)
{
    const struct {
        const char* name;
        std::vector<const char*> stale;
    } cases[] = {
        {"a beat", {"B"}},
        {"the next bar and its first beat", {"B", "B", "Measure", "B"}},
        {"the end", {"ThisIsTheEnd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SMetronomeRig rig(6, {2, 3});
        rig.markers("00:00:00.000 Measure\n00:00:00.500 Beat\n00:00:01.000 Beat\n00:00:01.500 Beat\n"
                    "00:00:02.000 Measure\n00:00:02.500 Beat\n00:00:03.000 Beat\n00:00:03.500 Beat\n"
                    "00:00:04.000 Measure\n00:00:04.500 Beat\n00:00:05.000 Beat\n00:00:05.500 Beat\n");
        CVadivGame session;
        session.m_eState = eVadivGameState_Dancing;
        CMetronome& m = *rig.metronome;
        rig.activate();
        // The song runs into measure 2, beat 1 (music measures 1 and 2 as
        // the chart numbers them).
        for (const char* label : {"Measure", "B", "B", "B", "Measure", "B"}) {
            m.soundMarkerCallback(label);
            m.process(0.02f);
        }
        ASSERT_EQ(m.m_nMeasure, 2);
        ASSERT_EQ(m.m_nBeat, 1);
        for (const char* label : c.stale)
            m.soundMarkerCallback(label);
        m.vResetToStartOfCurrentBar();
        EXPECT_EQ(m.m_nMeasure, 1);
        EXPECT_EQ(m.m_nBeat, 3);
        m.process(0.02f);
        EXPECT_EQ(m.m_nMeasure, 1);
        EXPECT_EQ(m.m_nBeat, 3);
        EXPECT_TRUE(m.m_bRunning);
        EXPECT_EQ(session.m_eState, eVadivGameState_Dancing);
        // The music replays from the last beat of measure 1: measure 2
        // opens again with its move, then measure 3 with its own.
        m.soundMarkerCallback("Measure");
        m.process(0.02f);
        EXPECT_EQ(m.m_nMeasure, 2);
        EXPECT_EQ(m.m_nBeat, 0);
        EXPECT_TRUE(m.m_bMeasureHasMove);
        for (const char* label : {"B", "B", "B", "Measure"}) {
            m.soundMarkerCallback(label);
            m.process(0.02f);
        }
        EXPECT_EQ(m.m_nMeasure, 3);
        EXPECT_TRUE(m.m_bMeasureHasMove);
        m.soundMarkerCallback("Measure");
        m.process(0.02f);
        EXPECT_EQ(m.m_nMeasure, 4);
        EXPECT_FALSE(m.m_bMeasureHasMove);
    }
}

}  // namespace

namespace {

// The script methods on a metronome, and on none.
TEST(MetronomeScript, MethodsSetTheTrackAndTempoAndEndTheSongANullObjectFails)
{
    VeskoVirtualMachine::init();
    CMetronome::initClass(nullptr);
    auto call = [](const char* declaration, void* frame) {
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey("CMetronome", declaration, key, sizeof key);
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    };
    const char* const kSetTrack = "void setMusicTrack(string szMusicEvent)";
    const char* const kSetBPM = "void setBaseBPM(float fBaseBeatsPerMinute)";
    const char* const kEnd = "void endSong()";
    CMetronome* m = new CMetronome;
    CVadivGame* session = new CVadivGame;
    session->m_eState = eVadivGameState_Dancing;
    m->m_bRunning = true;
    static const char kTrack[] = "Play_Song";
    uint8_t frame[16] = {};
    setVeskoFrameWord(frame, 0, ptrToWord(m));
    setVeskoFrameWord(frame, 4, ptrToWord(kTrack));
    call(kSetTrack, frame);
    EXPECT_STREQ(m->m_szMusicTrack, "Play_Song");
    setVeskoFrameFloat(frame, 4, 100.0f);
    call(kSetBPM, frame);
    EXPECT_FLOAT_EQ(m->m_fBeatLength, 0.6f);
    call(kEnd, frame);
    EXPECT_FALSE(m->m_bRunning);
    EXPECT_EQ(session->m_eState, eVadivGameState_SongOver);
    for (const char* declaration : {kSetTrack, kSetBPM, kEnd}) {
        uint8_t empty[16] = {};
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        call(declaration, empty);
        const std::string method = std::string(declaration).substr(5, std::string(declaration).find('(') - 5);
        EXPECT_EQ(std::string("CMetronome::") + method + " - called on NULL object",
                  static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    }
    delete session;
    delete m;
    VeskoVirtualMachine::kill();
}

}  // namespace
