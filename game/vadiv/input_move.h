// Move recordings: the Wii Remote motion of a reference dancer for one
// dance move, sampled while the move was danced to a known tempo, with
// per-beat information. Recordings are XML files under "data\inputmoves\"
// that the song chart lists as its input moves.
//
// CInputMoveManager loads every recording of the song once the chart has
// been read and, a quarter beat into the last beat of each measure before
// a measure with a move, makes that move's recording current and sets the
// grading's scoring ranges from its difficulty. It lives inside the grading
// actor (CInputDetection), which drives it every frame and reads
// m_poCurrentMove and m_nMoveIndex. Main thread only.
//
// The reader refuses what would leave the arrays short or overrun them: a
// negative count is read as 0, elements beyond their counts are ignored,
// and each refusal adds a warning. A recording with tempo or length 0 keeps
// its samples but compares nothing (the grading checks that).
#pragma once

#include <cstddef>
#include <cstdint>

class String;
class CStrList;

// One Wii Remote acceleration sample: the beat number it fell on (1-based,
// 0 between beats) and x, y, z. The live capture of the grading uses it
// too.
struct InputData {
    int32_t nBeat;
    float x, y, z;
};

// Per-beat limb scores, kept with the recording; the grading does not read
// them.
struct SLimbScore {
    int32_t nBeatIndex;  // -1 until the file names the beat
    float afScore[4];
};

struct SInputMove {
    float fSongDifficulty = 1.0f;   // 0 easiest, 1 normal grading ranges
    int32_t nNumberBeats = 4;       // size of the two per-beat arrays
    SLimbScore* paLimbScores = nullptr;
    bool* pabScoreOnBeat = nullptr;
    float fRecordBPM = 0.0f;        // tempo of the recording
    float fRecordTime = 0.0f;       // length in seconds
    int32_t nNumFrames = 0;
    InputData* paFrames = nullptr;

    SInputMove() {}
    ~SInputMove() { vRelease(); }
    // Frees the arrays; counts back to 0.
    void vRelease();
    // The recording can be played back against the song: samples, a tempo
    // and a length.
    bool bComparable() const { return nNumFrames > 0 && paFrames && fRecordBPM > 0.0f && fRecordTime > 0.0f; }

    SInputMove(const SInputMove&) = delete;
    SInputMove& operator=(const SInputMove&) = delete;
};

// Largest number of recordings a song holds.
const int kMaxInputMoves = 64;
// Largest per-beat and sample counts accepted from a file.
const int kMaxInputMoveBeats = 1024;
const int kMaxInputMoveFrames = 1 << 20;

// Parses a recording from XML text into move (which keeps its defaults for
// what the text lacks). False with the reason in error when the text is not
// XML or has no "Root"; each refused element adds a warning. name is the
// file named in messages.
bool bParseInputMove(const char* text, size_t length, const char* name, SInputMove& move, String& error,
                     CStrList& warnings);

struct SSongMoveBlock;

class CInputMoveManager {
public:
    CInputMoveManager();
    virtual ~CInputMoveManager();
    virtual bool setup(String& error, CStrList& warnings);
    // Loads the song's recordings once the chart is read; in the last beat
    // of a measure prepares the next measure's recording.
    virtual void process(float dt);

    // Frees every recording; no recordings held.
    void vRelease();
    // Reads one recording file into slot index (a warning and an empty slot
    // when it cannot be opened or parsed).
    void vReadXMLData(const char* path, int index);

    int32_t m_nNumMoves = 0;
    SInputMove* m_apoMoves[kMaxInputMoves] = {};
    SInputMove* m_poCurrentMove = nullptr;
    bool m_bMoveStarted = false;
    int32_t m_nMoveIndex = -1;
    int32_t m_nNumMeasures = 0;
    const SSongMoveBlock* m_paMeasures = nullptr;
    // The chart's measures and recordings have been taken (once a level).
    bool m_bChartTaken = false;

    CInputMoveManager(const CInputMoveManager&) = delete;
    CInputMoveManager& operator=(const CInputMoveManager&) = delete;
};
