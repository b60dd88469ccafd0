// Move recordings: the input is a recording's XML text. It is parsed; a
// recording that parses is walked field by field and played back against a
// song clock at 120 beats a minute for two seconds of grading frames.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "fuzz/support/fuzz_support.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    fuzzGuard([&] {
        SInputMove move;
        FastString error;
        CStrList warnings;
        if (!bParseInputMove(reinterpret_cast<const char*>(data), size, "fuzz.xml", move, error, warnings))
            return;
        float sum = 0.0f;
        for (int k = 0; k < move.nNumberBeats; ++k)
            sum += move.paLimbScores[k].afScore[0] + (move.pabScoreOnBeat[k] ? 1.0f : 0.0f);
        for (int i = 0; i < move.nNumFrames; ++i)
            sum += move.paFrames[i].x + move.paFrames[i].y + move.paFrames[i].z + float(move.paFrames[i].nBeat);
        (void)sum;

        CMetronome* metronome = new CMetronome;
        CInputDetection* detection = new CInputDetection;
        if (!metronome || !detection)
            std::abort();
        metronome->m_bRunning = true;
        detection->m_oMoveManager.m_poCurrentMove = &move;
        detection->SetInputMove(&move);
        for (int frame = 0; frame < 120; ++frame) {
            metronome->m_fBeatPhase = float(frame % 30) / 30.0f;
            detection->CompareDataPlayer(0, CVector(0.5f, 0.5f, 0.0f), CVector(1.0f, 0.0f, 0.0f));
            detection->CompareDataLocal(1.0f / 60.0f);
        }
        detection->m_oMoveManager.m_poCurrentMove = nullptr;
        delete detection;
        delete metronome;
    });
    return 0;
}
