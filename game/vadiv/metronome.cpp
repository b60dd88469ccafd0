// CMetronome and CMetronomeController (see metronome.h).
#include "game/vadiv/metronome.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/xml_document.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vadiv_game.h"

CMetronome* wg_poMetronome = nullptr;
CMetronomeController* wg_poMetronomeController = nullptr;

int32_t CMetronome::fileVersion = 1;
CEntityClassType CMetronome::registryEntry("CMetronome", &CMetronome::CreateFunc, &CMetronome::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CMetronome), nullptr);

namespace {

// The song time after which the in-level keys work.
const float kKeysAfterSongTime = 2.0f;
// The clock runs before the actors that read it.
const int kMetronomeProcessPriority = 50;
const float kDefaultBPM = 120.0f;
const float kSecondsPerMinute = 60.0f;

// Labels of the marker file that only the music acts on.
const char* const kMusicOnlyLabels[] = {"ThisIsTheEnd", "Outro", "Clapping", "ClappingLong"};

CMetronome* scriptMetronome(void* frame, const char* method)
{
    return veskoFrameObjectOrReport<CMetronome>(frame, 0, "CMetronome", method);
}

// Frame: object, name.
void CMetronome_setMusicTrack_proxy(void* frame)
{
    if (CMetronome* metronome = scriptMetronome(frame, "setMusicTrack"))
        metronome->setMusicTrack(veskoFrameText(frame, 4));
}

// Frame: object, beats per minute.
void CMetronome_setBaseBPM_proxy(void* frame)
{
    if (CMetronome* metronome = scriptMetronome(frame, "setBaseBPM"))
        metronome->setBaseBPM(veskoFrameFloat(frame, 4));
}

void CMetronome_endSong_proxy(void* frame)
{
    if (CMetronome* metronome = scriptMetronome(frame, "endSong"))
        metronome->endSong();
}

// Reads one digit of the time field. A position at or past the blank, or a character that is no
// digit, counts as 0, so a short time still gives a number and the label is never read as part of
// it.
int digitAt(const char* line, int position, int blank)
{
    if (position >= blank)
        return 0;
    const unsigned char c = static_cast<unsigned char>(line[position]);
    return std::isdigit(c) ? c - '0' : 0;
}

// The time of a marker line in milliseconds: hh:mm:ss.f[f[f]], the fraction
// digits counted up to the first blank.
int markerLineTime(const char* line, int blank)
{
    // The digits sit at fixed positions. "01:02:03.45" followed by a blank at 11 gives 1 hour, 2
    // minutes, 3 seconds and 400 + 50 for the fraction, so 3723450; the third fraction digit would
    // need the blank at 12.
    const int hours = digitAt(line, 0, blank) * 10 + digitAt(line, 1, blank);
    const int minutes = digitAt(line, 3, blank) * 10 + digitAt(line, 4, blank);
    const int seconds = digitAt(line, 6, blank) * 10 + digitAt(line, 7, blank);
    int fraction = digitAt(line, 9, blank) * 100;
    if (blank > 10)
        fraction += digitAt(line, 10, blank) * 10;
    if (blank > 11)
        fraction += digitAt(line, 11, blank);
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction;
}

}  // namespace

// ---- The controller -----------------------------------------------------------------

void CMetronomeController::vInitialize()
{
    m_nNumMeasures = 0;
    m_paMeasures = nullptr;
}

void CMetronomeController::vUpdate(float)
{
    // Polled until the pointer is set, because the chart may finish loading after the metronome
    // starts. Once taken, the pointer is kept until vInitialize clears it, so a chart exchanged in
    // between is not noticed here.
    if (!m_paMeasures && wg_poSongMoveBlock && wg_poSongMoveBlock->m_bLoaded) {
        m_nNumMeasures = wg_poSongMoveBlock->m_nNumMeasures;
        m_paMeasures = wg_poSongMoveBlock->m_paMeasures;
    }
}

// ---- The metronome ------------------------------------------------------------------

CEntity* CMetronome::CreateFunc()
{
    return new (std::nothrow) CMetronome;
}

void CMetronome::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; the script exports below are still made.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CMetronome", "CActor", -1);
    VeskoVirtualMachine::exportNativeFunction("CMetronome", "void setMusicTrack(string szMusicEvent)",
                                              CMetronome_setMusicTrack_proxy);
    VeskoVirtualMachine::exportNativeFunction("CMetronome", "void setBaseBPM(float fBaseBeatsPerMinute)",
                                              CMetronome_setBaseBPM_proxy);
    VeskoVirtualMachine::exportNativeFunction("CMetronome", "void endSong()", CMetronome_endSong_proxy);
}

CMetronome::CMetronome()
{
    // Must come before vInitialize, which locks this mutex to empty the queue.
    OSInitMutex(&mQueueLock);
    processPriority = kMetronomeProcessPriority;
    // The song's clock runs wherever the camera is.
    actorFlags |= kActorFlagAlwaysProcess;
    vInitialize();
    wg_poMetronome = this;
    wg_poMetronomeController = &m_oController;
}

CMetronome::~CMetronome()
{
    // The globals name the metronome built last. Clearing them only when they still point here
    // keeps the destruction of an older metronome from unhooking a newer one.
    if (wg_poMetronome == this)
        wg_poMetronome = nullptr;
    if (wg_poMetronomeController == &m_oController)
        wg_poMetronomeController = nullptr;
}

bool CMetronome::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    vInitialize();
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    return true;
}

// Leaves the running flag, tempo, track name, chart pointer and marker measure count as they were;
// only the position in the song, the controller and the queue start over.
void CMetronome::vInitialize()
{
    m_nBeat = 0;
    m_nBeatsPerMeasure = 4;
    m_nMeasure = 0;
    m_fTime = m_fLastBeatTime = m_fTimeSinceBeat = m_fMeasureStartTime = m_fTimeSinceMeasure = 0.0f;
    m_fBeatPhase = 0.0f;
    m_bOnBeat = m_bBarReset = m_bMeasureHasMove = false;
    m_szCurrentAnimation[0] = 0;
    m_bKeysPending = true;
    // The first frame of the song is on its start, as on a beat.
    mBeatSerial = 0;
    // Differs from serial 0, so the first running frame, whose time since the beat is 0, sets
    // m_bOnBeat although no marker has arrived.
    mReportedBeatSerial = ~0u;
    m_oController.vInitialize();
    OSLockMutex(&mQueueLock);
    mQueueCount = 0;
    mDroppedMarkers = 0;
    OSUnlockMutex(&mQueueLock);
}

void CMetronome::vActivate()
{
    if (!m_szMusicTrack[0])
        return;
    if (m_oMusic.find(m_szMusicTrack))
        m_oMusicInstance = m_oMusic.start(this);
    // The chart is taken once, at activation. Without it the count of 0 makes measureRecord return
    // null for each measure, and the beats are counted without moves or tempo changes.
    if (wg_poSongMoveBlock) {
        m_paMeasures = wg_poSongMoveBlock->m_paMeasures;
        m_nNumMeasures = wg_poSongMoveBlock->m_nNumMeasures;
    } else {
        m_paMeasures = nullptr;
        m_nNumMeasures = 0;
    }
    m_bRunning = true;
    // The first beat marker then counts to 0. In a song of plain beat markers, five of them count
    // 0, 1, 2, 3 and 4, and the fifth opens measure 1 and sets the beat back to 0.
    m_nBeat = -1;
    m_nMeasure = 0;
    m_oController.vInitialize();
}

void CMetronome::soundMarkerCallback(const char* label)
{
    OSLockMutex(&mQueueLock);
    // The label is copied, cut to 31 characters, so the caller's text need not outlive the call. A
    // null label is queued as an empty one, which vHandleMarker ignores.
    if (mQueueCount < kMarkerQueueLength)
        std::snprintf(mQueue[mQueueCount++], kMarkerLabelLength, "%s", label ? label : "");
    else
        ++mDroppedMarkers;
    OSUnlockMutex(&mQueueLock);
}

void CMetronome::drainMarkers()
{
    // The labels are copied out under the lock and handled after it is released, so the audio
    // thread does not wait while a marker starts a sound or ends the song. A marker that arrives
    // meanwhile stays queued for the next process.
    char labels[kMarkerQueueLength][kMarkerLabelLength];
    OSLockMutex(&mQueueLock);
    const int count = mQueueCount;
    std::memcpy(labels, mQueue, sizeof(labels[0]) * size_t(count));
    mQueueCount = 0;
    OSUnlockMutex(&mQueueLock);
    for (int i = 0; i < count; ++i)
        vHandleMarker(labels[i]);
}

void CMetronome::vHandleMarker(const char* label)
{
    if (!label)
        return;
    // Any label that begins with B is a beat. The count goes up before the comparison, so in a
    // measure of 4 the beats after the opening one count 1, 2 and 3, and a further beat marker
    // reaches 4 and opens the next measure by itself.
    if (label[0] == 'B') {
        ++m_nBeat;
        OnBeatProc(m_nBeat == m_nBeatsPerMeasure);
    } else if (!std::strcmp(label, "Measure")) {
        OnBeatProc(true);
        m_nBeatsPerMeasure = 4;
    } else if (!std::strcmp(label, "Measure2/4")) {
        // OnBeatProc sets the length back to 4, so the shorter length has to be stored after the
        // call. It lasts for this one measure: after "Measure2/4" one beat marker counts 1, and
        // the next reaches 2 and opens a measure of 4.
        OnBeatProc(true);
        m_nBeatsPerMeasure = 2;
    } else if (!std::strcmp(label, "Measure3/4")) {
        OnBeatProc(true);
        m_nBeatsPerMeasure = 3;
    } else if (!std::strcmp(label, "Clapping")) {
        soundEventActor("Play_Clapping", this);
    } else if (!std::strcmp(label, "ClappingLong")) {
        soundEventActor("Play_ClappingLong", this);
    } else if (!std::strcmp(label, "ThisIsTheEnd")) {
        // With m_bScriptedEnd set the marker has no effect and the clock runs on until endSong is
        // called in another way.
        if (!gSessionData || !gSessionData->m_bScriptedEnd)
            endSong();
    } else if (!std::strcmp(label, "Outro")) {
        soundEventActor("Play_Outro", this);
    }
}

SSongMoveBlock* CMetronome::measureRecord(int n) const
{
    if (n < 0 || n >= m_nNumMeasures || !m_paMeasures)
        return nullptr;
    return &m_paMeasures[n];
}

void CMetronome::OnBeatProc(bool newMeasure)
{
    if (newMeasure) {
        // The number itself is not wrapped, only the record looked up: in a chart of 40 measures,
        // measure 41 reads record 1. vResetToStartOfCurrentBar relies on this to see that the song
        // has passed the chart.
        ++m_nMeasure;
        m_nBeat = 0;
        m_nBeatsPerMeasure = 4;
        m_fMeasureStartTime = m_fTime;
        // Music that runs past the chart starts over at its first record.
        const SSongMoveBlock* r =
            measureRecord(m_nNumMeasures > 0 ? m_nMeasure % m_nNumMeasures : m_nMeasure);
        // Past the chart only the move flag is cleared; the tempo and the animation name stay.
        if (!r)
            m_bMeasureHasMove = false;
        else {
            // Only a finite tempo has a beat length.
            if (r->fBPM > 0.0f && std::isfinite(r->fBPM)) {
                // Tempo and beat length change together: 120 beats a minute give 0.5 seconds. A
                // record without a usable tempo leaves both as they were.
                m_fBPM = r->fBPM;
                m_fBeatLength = kSecondsPerMinute / r->fBPM;
            }
            // A record without an animation name continues the previous measure: its animation and
            // its move flag both stay.
            if (r->szAnimation[0]) {
                m_bMeasureHasMove = r->nInputMove != -1;
                std::snprintf(m_szCurrentAnimation, sizeof m_szCurrentAnimation, "%s", r->szAnimation);
            }
        }
    }
    // process drains the markers before it adds the frame's step, so the time since this beat
    // comes out as exactly 0 in the same frame, which is what m_bOnBeat tests.
    m_fLastBeatTime = m_fTime;
    m_fBeatPhase = 0.0f;
    ++mBeatSerial;
}

void CMetronome::process(float dt)
{
    // Drained even when the clock is stopped, so the queue cannot fill up with old markers. It
    // comes before the running test because a drained "ThisIsTheEnd" may stop the clock in this
    // very frame.
    drainMarkers();
    if (!m_bRunning)
        return;
    // Both are taken before the step is added, so a frame sees the song time at its start.
    m_fTimeSinceBeat = m_fTime - m_fLastBeatTime;
    m_fTimeSinceMeasure = m_fTime - m_fMeasureStartTime;
    // A beat arrived since the last frame; a frame of no time after it (the
    // time factor at 0, a step too small to move the song time) is not on
    // it again.
    m_bOnBeat = m_fTimeSinceBeat == 0.0f && mBeatSerial != mReportedBeatSerial;
    mReportedBeatSerial = mBeatSerial;
    // A step that is not a time moves the song time by nothing.
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        dt = 0.0f;
    m_fTime += dt;
    // Done once after each vInitialize, in the first running frame that takes the song time beyond
    // 2 seconds.
    if (m_fTime > kKeysAfterSongTime && m_bKeysPending) {
        gGame.setKeysEnabled(true);
        m_bKeysPending = false;
    }
    // With a beat length of 0.5, a beat 0.125 seconds ago gives 0.25. The phase is not limited to
    // 1: it keeps growing when the next marker comes late.
    m_fBeatPhase = m_fTimeSinceBeat / m_fBeatLength;
    m_oController.vUpdate(dt);
}

// Only stores the name, cut to 63 characters; the music starts at vActivate. Null gives an empty
// name, with which vActivate does nothing.
void CMetronome::setMusicTrack(const char* name)
{
    std::snprintf(m_szMusicTrack, sizeof m_szMusicTrack, "%s", name ? name : "");
}

void CMetronome::setBaseBPM(float beatsPerMinute)
{
    // A tempo of 0 or less, or an infinite one, has no beat length: the
    // clock keeps its own.
    if (!(beatsPerMinute > 0.0f) || !std::isfinite(beatsPerMinute)) {
        // NaN is refused here as well, since no comparison with it is true.
        redText(DEBUG_CHANNEL_GENERAL, "CMetronome::setBaseBPM: tempo %g refused\n", double(beatsPerMinute));
        return;
    }
    // Holds until a measure opens whose record has a usable tempo of its own, which then replaces
    // it.
    m_fBPM = beatsPerMinute;
    m_fBeatLength = kSecondsPerMinute / beatsPerMinute;
}

void CMetronome::endSong()
{
    // Stopped before the game is told, so vEndSong already finds the clock off.
    m_bRunning = false;
    // A stopped clock is on no beat: the last beat must not repeat in every
    // frame the level still runs after the song.
    m_bOnBeat = false;
    if (wg_poVadivGame)
        wg_poVadivGame->vEndSong();
}

// ---- The song marker file -------------------------------------------------------------

SSongMoveBlock* CMetronome::markerMeasure(int j) const
{
    // Asks the loaded chart, not the pointer taken in vActivate, so the marker file can be read
    // before the metronome is activated.
    return wg_poSongMoveBlock ? wg_poSongMoveBlock->measureAt(j) : nullptr;
}

// Only reports and changes nothing. It is called for the measure before the one just opened: if
// that has 4 beats and only three were read, a last beat time still at 0 gives the message, once
// per measure.
void CMetronome::checkMarkerMeasure(int j, const char* line)
{
    const SSongMoveBlock* measure = markerMeasure(j);
    if (!measure)
        return;
    int beats = measure->nBeatsInMeasure;
    if (beats > kBeatsPerChartMeasure)
        beats = kBeatsPerChartMeasure;
    // Measure 0's first beat may lie at time 0.
    for (int beat = j == 0 ? 1 : 0; beat < beats; ++beat) {
        if (measure->anBeatTime[beat] <= 0) {
            redText(DEBUG_CHANNEL_GENERAL,
                    "CMetronome::vAddBeat: received new measure request before finishing previous measure: '%s'",
                    line);
            return;
        }
    }
}

void CMetronome::vLoadBeats(const char* path)
{
    // Cleared before the file is opened, so after a failed read no measure counts as timed and a
    // rewind does not seek the music.
    m_nMarkerMeasures = 0;
    char* data = nullptr;
    int length = 0;
    if (!path || !readWholeFile(path, &data, &length)) {
        redText(DEBUG_CHANNEL_GENERAL, "CMetronome::vLoadBeats(%s): unable to open file!\n", path ? path : "");
        return;
    }
    vLoadBeatsFromMemory(path, data, length);
    // The buffer can go at once: the parser copies each line and keeps no pointer into the text.
    ourFree2(data);
}

void CMetronome::vLoadBeatsFromMemory(const char* name, const char* text, long length)
{
    m_nMarkerMeasures = 0;
    const int chartMeasures = wg_poSongMoveBlock ? wg_poSongMoveBlock->m_nNumMeasures : 0;
    int k = 0;  // beats so far in the current measure
    int b = 4;  // beats per measure
    long start = 0;
    for (long end = 0; text && end < length; ++end) {
        if (text[end] != '\n')
            continue;
        // A line counts only when a line feed ends it.
        long lineLength = end - start;
        const char* lineStart = text + start;
        // Moved on before the first test that may skip the line, or a rejected line would be
        // joined to the next one.
        start = end + 1;
        // A carriage return left in place would become part of the label, and no label would
        // match.
        if (lineLength > 0 && lineStart[lineLength - 1] == '\r')
            --lineLength;
        if (lineLength > kMaxMarkerLineLength) {
            redText(DEBUG_CHANNEL_GENERAL, "CMetronome::vLoadBeats(%s): line longer than %d characters ignored\n",
                    name ? name : "", kMaxMarkerLineLength);
            continue;
        }
        char line[kMaxMarkerLineLength + 1];
        std::memcpy(line, lineStart, size_t(lineLength));
        line[lineLength] = 0;
        // The first blank parts time and label, and everything after it belongs to the label.
        // "00:00:01.50 Beat" gives 1500 and "Beat"; a line without a blank is skipped without a
        // message.
        const char* space = std::strchr(line, ' ');
        if (!space)
            continue;
        const int blank = int(space - line);
        const char* label = space + 1;
        const int t = markerLineTime(line, blank);

        if (!std::strcmp(label, "Beat")) {
            // True for the first beat of the text and when the current measure is full. With plain
            // beats the fifth one finds k at 4 and opens measure 1. After "Measure3/4" two beats
            // fill places 1 and 2, and the next opens a measure of 4.
            if (k % b == 0) {
                k = 0;
                b = 4;
                if (SSongMoveBlock* opened = m_nMarkerMeasures < chartMeasures ? markerMeasure(m_nMarkerMeasures) : nullptr)
                    opened->nBeatsInMeasure = 4;
                ++m_nMarkerMeasures;
            }
            const int m = m_nMarkerMeasures - 1;
            // Measures beyond the chart are counted but not stored. k is below b here, and b is at
            // most 4, so the place written is 0 to 3.
            if (m >= 0 && m < chartMeasures) {
                if (m > 0 && k == 0)
                    checkMarkerMeasure(m - 1, line);
                if (SSongMoveBlock* measure = markerMeasure(m))
                    measure->anBeatTime[k] = t;
            }
            ++k;
            continue;
        }
        int beats = 0;
        if (!std::strcmp(label, "Measure"))
            beats = 4;
        else if (!std::strcmp(label, "Measure3/4"))
            beats = 3;
        else if (!std::strcmp(label, "Measure2/4"))
            beats = 2;
        if (beats) {
            // A measure line opens the next measure even when the last one is not full. It is also
            // that measure's first beat, so its time goes to place 0 and k goes on from 1.
            const int M = m_nMarkerMeasures;
            if (M < chartMeasures) {
                if (M > 0)
                    checkMarkerMeasure(M - 1, line);
                if (SSongMoveBlock* measure = markerMeasure(M)) {
                    measure->anBeatTime[0] = t;
                    measure->nBeatsInMeasure = beats;
                }
            }
            k = 1;
            b = beats;
            ++m_nMarkerMeasures;
            continue;
        }
        bool musicOnly = false;
        for (const char* other : kMusicOnlyLabels)
            musicOnly = musicOnly || __zel_stricmp(label, other) == 0;
        if (!musicOnly)
            redText(DEBUG_CHANNEL_GENERAL, "CMetronome::vLoadBeats: unhandled signal: %s\n", line);
    }
}

// ---- Rewinding to a bar -----------------------------------------------------------------

void CMetronome::vResetToStartOfCurrentBar()
{
    // Markers still waiting for the next frame were passed by the music
    // before it goes back: counted after the rewind they would open the
    // replayed bar early and number every later measure one too far.
    OSLockMutex(&mQueueLock);
    mQueueCount = 0;
    OSUnlockMutex(&mQueueLock);
    auto record = [this](int i) -> const SSongMoveBlock* { return measureRecord(i); };
    int m = m_nMeasure;
    // For a chart of 10 measures and m_nMeasure at 12, m becomes 11, then 9, and walks back from
    // there to a measure with an animation, stopping at 0 at the latest.
    if (m >= m_nNumMeasures) {
        // The song ran past the chart: back to its last danced measure.
        m = m - 1;
        if (m > m_nNumMeasures - 1)
            m = m_nNumMeasures - 1;
        while (m > 0 && !(record(m) && record(m)->szAnimation[0]))
            --m;
    }
    // An empty chart brings m to -1 above.
    if (m < 0)
        m = 0;
    if (m > 0) {
        // Steps back to the last beat of the measure before, so that the next measure marker opens
        // the wanted bar through OnBeatProc. For bar 5 after a measure of 4 beats this sets
        // measure 4, beat 3, and the marker counts to 5.
        m_nMeasure = m - 1;
        const SSongMoveBlock* r = record(m_nMeasure);
        int beats = r ? r->nBeatsInMeasure : 4;
        // m_nBeat picks the beat time for the seek below, so a count outside 1 to
        // kBeatsPerChartMeasure must not be used.
        if (beats < 1 || beats > kBeatsPerChartMeasure)
            beats = kBeatsPerChartMeasure;
        m_nBeat = beats - 1;
        m_fBeatPhase = 0.0f;
        m_bOnBeat = true;
    } else {
        // Bar 0 has no measure before it, so the rewind goes to its own first beat.
        m_nMeasure = 0;
        m_nBeat = 0;
        m_fBeatPhase = 0.0f;
    }
    const SSongMoveBlock* current = record(m_nMeasure);
    // Set here because OnBeatProc is not run for the measure stepped back to. Unlike there, an
    // empty animation name is copied too.
    m_bMeasureHasMove = current && current->nInputMove != -1;
    std::snprintf(m_szCurrentAnimation, sizeof m_szCurrentAnimation, "%s", current ? current->szAnimation : "");
    m_bBarReset = true;
    // Only measures the marker file has reached hold times from it; for the others the counters go
    // back but the music is not moved. The song time is not turned back in either case.
    if (current && m_nMeasure < m_nMarkerMeasures)
        m_oMusic.seekToPosition(current->anBeatTime[m_nBeat], false, this);
}
