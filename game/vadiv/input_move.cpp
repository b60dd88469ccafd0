// Move recordings (see input_move.h).
#include "game/vadiv/input_move.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/heap.h"
#include "engine/file/xml_document.h"
#include "engine/platform/gtfo.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"

namespace {

// Beat phase of the last beat at which the next measure's recording is
// taken.
const float kMoveStartPhase = 0.25f;
// Files larger than this are not recordings.
const int kMaxInputMoveFileSize = 32 << 20;

// Takes null so that lookups can be chained: a child that was not found goes straight in. A
// missing element and one without text both come back as null, which the readers below turn into 0
// or false.
const char* elementText(const TiXmlElement* element)
{
    return element ? element->GetText() : nullptr;
}

// Leading digits are enough: "12abc" reads as 12 and "3.7" as 3, while a missing element or other
// text gives 0. The range is not checked here; counts go through checkedCount before they size an
// array.
int moveInt(const TiXmlElement* element)
{
    int value = 0;
    const char* text = elementText(element);
    if (text && std::sscanf(text, "%d", &value) != 1)
        value = 0;
    return value;
}

// "%f" of the text; what is not a finite number reads as 0 (a recording
// never needs infinities, and they would poison the playback position).
float moveFloat(const char* text)
{
    float value = 0.0f;
    if (text && std::sscanf(text, "%f", &value) != 1)
        value = 0.0f;
    return std::isfinite(value) ? value : 0.0f;
}

// Only "True", in upper or lower case, counts as true. A missing element reads as false, and so
// does "1".
bool moveBool(const TiXmlElement* element)
{
    const char* text = elementText(element);
    return text && strcasecmp(text, "True") == 0;
}

// Reads up to count finite floats separated by blanks; the rest stay 0.
void moveFloats(const char* text, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
    if (!text)
        return;
    // sscanf fills a local array so that an unread or non-finite value cannot reach out. Count
    // must be 3 or 4: anything but 4 reads three values.
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int got = count == 4 ? std::sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3])
                         : std::sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
    // "1.0 2.0" with count 3 gives got 2, so out becomes 1, 2, 0. Blank text gives got -1 and the
    // loop does not run.
    for (int i = 0; i < got && i < count; ++i)
        out[i] = std::isfinite(v[i]) ? v[i] : 0.0f;
}

// A count read from the file, kept within 0..limit with a warning.
int checkedCount(int value, int limit, const char* what, const char* name, CStrList& warnings)
{
    // The result is used as an array size and a loop bound, so it must never be negative or above
    // limit. With the beat limit of 1024, a NumberBeats of 2000 becomes 1024 and -3 becomes 0.
    if (value < 0) {
        warnings.addf("CInputMoveManager::ReadXMLData(%s): negative %s %d read as 0", name, what, value);
        return 0;
    }
    if (value > limit) {
        warnings.addf("CInputMoveManager::ReadXMLData(%s): %s %d cut to %d", name, what, value, limit);
        return limit;
    }
    return value;
}

}  // namespace

// The pointers are nulled after freeing, so a second call, such as the destructor's after a failed
// parse, does nothing. With no frames left bComparable is false.
void SInputMove::vRelease()
{
    delete[] paLimbScores;
    delete[] pabScoreOnBeat;
    delete[] paFrames;
    paLimbScores = nullptr;
    pabScoreOnBeat = nullptr;
    paFrames = nullptr;
    nNumFrames = 0;
}

bool bParseInputMove(const char* text, size_t length, const char* name, SInputMove& move, String& error,
                     CStrList& warnings)
{
    if (!name)
        name = "";
    // Frees what a reused move still holds before new arrays replace it. The later failures
    // release again, so a false return leaves no arrays in move.
    move.vRelease();
    TiXmlDocumentEx document(name);
    if (!text || length > size_t(kMaxInputMoveFileSize) || !document.LoadFromMemory(text, long(length))) {
        error.printf("CInputMoveManager::ReadXMLData(%s): unable to open", name);
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("Root");
    if (!root) {
        error.printf("CInputMoveManager::ReadXMLData(%s): unable to open", name);
        return false;
    }

    // A missing InputMoveInfo is not an error: both lookups give null, and each adds its warning
    // and leaves the default in place.
    const TiXmlElement* info = root->FirstChildElement("InputMoveInfo");
    const TiXmlElement* difficulty = info ? info->FirstChildElement("SongDifficulty") : nullptr;
    const TiXmlElement* beats = info ? info->FirstChildElement("NumberBeats") : nullptr;
    if (difficulty)
        move.fSongDifficulty = moveFloat(elementText(difficulty));
    else
        warnings.addf("CInputMoveManager::ReadXMLData(%s): no SongDifficulty, 1.0 used", name);
    if (beats)
        move.nNumberBeats = checkedCount(moveInt(beats), kMaxInputMoveBeats, "NumberBeats", name, warnings);
    else
        warnings.addf("CInputMoveManager::ReadXMLData(%s): no NumberBeats, 4 used", name);

    // The count must be settled before this point, since it sizes both arrays. With 0 beats one
    // element is still allocated, so after success neither pointer is null.
    const int beatCount = move.nNumberBeats;
    move.paLimbScores = new (std::nothrow) SLimbScore[beatCount > 0 ? beatCount : 1];
    move.pabScoreOnBeat = new (std::nothrow) bool[beatCount > 0 ? beatCount : 1];
    if (!move.paLimbScores || !move.pabScoreOnBeat) {
        move.vRelease();
        error.printf("CInputMoveManager::ReadXMLData(%s): out of memory", name);
        return false;
    }
    // new[] leaves these elements uninitialised, so each one needs a value here in case the file
    // has fewer Beat elements than NumberBeats.
    for (int k = 0; k < beatCount; ++k) {
        move.paLimbScores[k].nBeatIndex = -1;
        for (float& score : move.paLimbScores[k].afScore)
            score = 0.0f;
        // A beat the file says nothing about is compared.
        move.pabScoreOnBeat[k] = true;
    }

    if (const TiXmlElement* beatInfo = root->FirstChildElement("BeatInfo")) {
        int k = 0;
        for (const TiXmlElement* beat = beatInfo->FirstChildElement("Beat"); beat;
             beat = beat->NextSiblingElement("Beat"), ++k) {
            // Beats are matched by position, not by a number in the file. With NumberBeats 4, a
            // fifth Beat arrives with k = 4, adds one warning and ends the loop before anything is
            // written past the arrays.
            if (k >= beatCount) {
                warnings.addf("CInputMoveManager::ReadXMLData(%s): Beat elements beyond NumberBeats %d ignored",
                              name, beatCount);
                break;
            }
            move.paLimbScores[k].nBeatIndex = k;
            moveFloats(elementText(beat->FirstChildElement("LimbScore")), move.paLimbScores[k].afScore, 4);
            // A Beat element without ScoreOnBeat turns the beat off; the true set above survives
            // only for beats that have no element.
            move.pabScoreOnBeat[k] = moveBool(beat->FirstChildElement("ScoreOnBeat"));
        }
    }

    // A recording without motion data still parses successfully; it holds its difficulty and beats
    // but bComparable stays false.
    const TiXmlElement* accel = root->FirstChildElement("WiiAccelData");
    if (!accel)
        return true;
    int frameCount = 0;
    if (const TiXmlElement* header = accel->FirstChildElement("WiiAccelDataHeader")) {
        move.fRecordBPM = moveFloat(elementText(header->FirstChildElement("WiiRecordDataBPM")));
        move.fRecordTime = moveFloat(elementText(header->FirstChildElement("WiiRecordDataTime")));
        if (const TiXmlElement* size = header->FirstChildElement("WiiRecordDataSize"))
            frameCount = checkedCount(moveInt(size), kMaxInputMoveFrames, "WiiRecordDataSize", name, warnings);
    }
    if (frameCount > 0) {
        move.paFrames = new (std::nothrow) InputData[frameCount];
        if (!move.paFrames) {
            move.vRelease();
            error.printf("CInputMoveManager::ReadXMLData(%s): out of memory", name);
            return false;
        }
        // Frames the file promises but does not deliver stay zero. With a size of 100 and 60 frame
        // elements, nNumFrames remains 100 and the last 40 samples have no motion and beat 0.
        std::memset(move.paFrames, 0, sizeof(InputData) * size_t(frameCount));
        move.nNumFrames = frameCount;
    }
    const TiXmlElement* frames = accel->FirstChildElement("WiiAccelDataFrames");
    if (!frames)
        return true;
    int n = 0;
    for (const TiXmlElement* frame = frames->FirstChildElement("WiiAccelDataFrame"); frame;
         frame = frame->NextSiblingElement("WiiAccelDataFrame"), ++n) {
        // This test must come before the sample is touched: with a missing or zero
        // WiiRecordDataSize paFrames is null, and the first frame element already stops here.
        if (n >= frameCount) {
            warnings.addf("CInputMoveManager::ReadXMLData(%s): WiiAccelDataFrame elements beyond "
                          "WiiRecordDataSize %d ignored", name, frameCount);
            break;
        }
        InputData& sample = move.paFrames[n];
        sample.nBeat = moveInt(frame->FirstChildElement("BeatNumber"));
        float xyz[3];
        moveFloats(elementText(frame->FirstChildElement("AccelData")), xyz, 3);
        sample.x = xyz[0];
        sample.y = xyz[1];
        sample.z = xyz[2];
    }
    return true;
}

CInputMoveManager::CInputMoveManager() {}

CInputMoveManager::~CInputMoveManager()
{
    vRelease();
}

bool CInputMoveManager::setup(String&, CStrList&)
{
    return true;
}

// The manager owns the recordings in the slots, while m_poCurrentMove only borrows one of them, so
// it must be cleared together with them.
void CInputMoveManager::vRelease()
{
    for (SInputMove*& move : m_apoMoves) {
        delete move;
        move = nullptr;
    }
    m_nNumMoves = 0;
    m_poCurrentMove = nullptr;
}

// The slot is emptied first, so any later failure leaves it null instead of holding the earlier
// recording. m_poCurrentMove must not point at this slot's recording; process ensures that by
// calling vRelease before loading.
void CInputMoveManager::vReadXMLData(const char* path, int index)
{
    if (!path || index < 0 || index >= kMaxInputMoves)
        return;
    delete m_apoMoves[index];
    m_apoMoves[index] = nullptr;

    char* buffer = nullptr;
    int got = 0;
    if (!readWholeFile(path, &buffer, &got)) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CInputMoveManager::ReadXMLData(%s) - CInStreamFile: unable to open\n", path);
        return;
    }

    SInputMove* move = new (std::nothrow) SInputMove;
    FastString error;
    CStrList warnings;
    if (move && bParseInputMove(buffer, size_t(got), path, *move, error, warnings)) {
        m_apoMoves[index] = move;
    } else {
        delete move;
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CInputMoveManager::ReadXMLData(%s): unable to open\n", path);
    }
    // Warnings are printed whether or not the parse succeeded. The buffer can go afterwards
    // because the recording keeps its own arrays of converted numbers.
    for (int i = 0; i < warnings.count; ++i)
        REDTEXT(DEBUG_CHANNEL_GENERAL, "%s\n", warnings[i]);
    ourFree2(buffer);
}

void CInputMoveManager::process(float)
{
    CSongMoveBlockActor* chart = wg_poSongMoveBlock;
    // The recordings are read once, in the first frame after the chart (a
    // chart without measures included: it is not read again).
    if (!m_bChartTaken && chart && chart->m_bLoaded) {
        vRelease();
        m_bChartTaken = true;
        m_nNumMeasures = chart->m_paMeasures && chart->m_nNumMeasures > 0 ? chart->m_nNumMeasures : 0;
        // Borrowed from the chart, not copied, so the chart's measures must outlive their use
        // here. The pointer is null exactly when the count is 0.
        m_paMeasures = m_nNumMeasures > 0 ? chart->m_paMeasures : nullptr;
        m_nNumMoves = chart->m_nNumInputMoves;
        if (m_nNumMoves > kMaxInputMoves) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "CInputMoveManager: %d input moves, only the first %d are loaded\n", m_nNumMoves,
                    kMaxInputMoves);
            m_nNumMoves = kMaxInputMoves;
        }
        if (m_nNumMoves < 0)
            m_nNumMoves = 0;
        // A recording that fails to load leaves its slot null and the others keep their index, so
        // the chart's nInputMove numbers still match.
        for (int i = 0; i < m_nNumMoves; ++i)
            vReadXMLData(chart->szGetInputMove(i), i);
    }

    CMetronome* metronome = wg_poMetronome;
    if (!metronome || !m_paMeasures || m_nNumMeasures <= 0)
        return;
    // Beats count from 0: in a measure of four beats only beat 3 gets past this test.
    if (metronome->m_nBeat != metronome->m_nBeatsPerMeasure - 1)
        return;
    int next = metronome->m_nMeasure + 1;
    if (next < 0)
        next = 0;
    // Measures wrap around at the end of the chart: with 16 measures, measure 15 looks ahead to 16
    // % 16 = 0. The clamp above keeps the index from going negative.
    m_nMoveIndex = m_paMeasures[next % m_nNumMeasures].nInputMove;
    // For a measure without a move m_nMoveIndex is already negative here, while m_poCurrentMove
    // still points at the previous recording. The pointer alone therefore does not tell whether
    // the next measure has a move.
    if (m_nMoveIndex < 0)
        return;
    // The flag is cleared on the beat and set once the recording is taken, so the block below runs
    // in just one frame of the beat. At 120 beats a minute, a phase of 0.25 falls 0.125 seconds
    // after the beat.
    if (metronome->m_bOnBeat)
        m_bMoveStarted = false;
    if (metronome->m_fBeatPhase >= kMoveStartPhase && !m_bMoveStarted) {
        // An index beyond the slots, or a slot whose file failed to load, makes the current
        // recording null. The scoring ranges then stay as they were.
        m_poCurrentMove = m_nMoveIndex < kMaxInputMoves ? m_apoMoves[m_nMoveIndex] : nullptr;
        if (m_poCurrentMove && wg_poInputDetection)
            wg_poInputDetection->vSetScoringRangeOnDifficulty(m_poCurrentMove->fSongDifficulty);
        m_bMoveStarted = true;
    }
}
