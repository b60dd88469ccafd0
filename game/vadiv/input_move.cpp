// Move recordings (see input_move.h).
#include "game/vadiv/input_move.h"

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

bool bParseInputMove(const char*, size_t, const char*, SInputMove&, String&, CStrList&)
{
    return false;
}

CInputMoveManager::CInputMoveManager() {}
CInputMoveManager::~CInputMoveManager() { vRelease(); }
bool CInputMoveManager::setup(String&, CStrList&) { return true; }
void CInputMoveManager::process(float) {}
void CInputMoveManager::vRelease()
{
    for (SInputMove*& move : m_apoMoves) {
        delete move;
        move = nullptr;
    }
    m_nNumMoves = 0;
}
void CInputMoveManager::vReadXMLData(const char*, int) {}
