// CVadivGame (see vadiv_game.h).
#include "game/vadiv/vadiv_game.h"
#include "game/vadiv/dancer_companions.h"

#include <new>

#include "engine/core/vartable.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/random.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/overlay.h"
#include "game/vadiv/game.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vadiv_video_gizmo.h"
#include "sound/sound_engine.h"

// Runs a song as a small state machine that process advances by at most one state per frame. It
// polls the chart, metronome and video through their global pointers, and publishes the two score
// limits in globals once the chart is loaded. Music, black picture and video start together; the
// metronome's measure count then opens the dancing state, which lasts until the cheat flag or
// vEndSong moves it on. The results screen is prepared in the single frame spent in the song-over
// state.
int32_t sGVar_nSongMaxScore = 0;
int32_t sGVar_nSongMinGoldScore = 0;
bool sGVarVadivGameDebugScreenPrints = false;
bool sGVarVadivGameTriggerEndGame = false;

CVadivGame* wg_poVadivGame = nullptr;

int32_t CVadivGame::fileVersion = 1;
CEntityClassType CVadivGame::registryEntry("CVadivGame", &CVadivGame::CreateFunc, &CVadivGame::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CVadivGame), nullptr);

// Counts down only in the dancing state, so the wait for the chart and the first measure is not
// part of it.
const float CVadivGame::kFirstCheerTime = 15.0f;

namespace {

// Points of a Great, the best grade of a beat.
const int32_t kPointsPerMove = 3;
// The picture goes black at once when the music starts and fades in over
// half a second when the first measure begins.
const uint32_t kOpaqueBlack = 0xFF000000u;
const float kBlackOutTime = 0.01f;
const float kFadeInTime = 0.5f;
// Crowd cheers come every kCheerMinimum to kCheerMinimum + kCheerRange s.
const float kCheerMinimum = 8.0f;
const float kCheerRange = 7.0f;

}  // namespace

// A negative nInputMove marks a measure without a move. A chart with 41 moves gives 123 points;
// null measures give 0.
int32_t nSongMaxScore(const SSongMoveBlock* measures, int count)
{
    int32_t moves = 0;
    for (int i = 0; measures && i < count; ++i)
        if (measures[i].nInputMove >= 0)
            ++moves;
    return moves * kPointsPerMove;
}

int32_t nSongMinGoldScore(int32_t maxScore)
{
    // The cast drops the fraction: 123 gives 92.25 and so 92.
    return int32_t(0.75f * float(maxScore));
}

CEntity* CVadivGame::CreateFunc()
{
    return new (std::nothrow) CVadivGame;
}

void CVadivGame::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CVadivGame", "CActor", -1);
    if (gGVars) {
        gGVars->insertBool("Debug", "Debug screen prints", &sGVarVadivGameDebugScreenPrints);
        gGVars->insertBool("Cheats", "Trigger End Game", &sGVarVadivGameTriggerEndGame);
    }
}

CVadivGame::CVadivGame()
    : m_eState(eVadivGameState_WaitForChart), m_fStateTime(0.0f), m_fCheerTimer(kFirstCheerTime), m_nCheers(0)
{
    // The session runs wherever the camera is.
    actorFlags |= kActorFlagAlwaysProcess;
    // The newest session takes the pointer over from any older one.
    wg_poVadivGame = this;
}

CVadivGame::~CVadivGame()
{
    // Clears the pointer only if it is still this session's, so destroying an old session cannot
    // unhook a newer one.
    if (wg_poVadivGame == this)
        wg_poVadivGame = nullptr;
    // Done on every destruction, whatever state the song had reached.
    if (gSoundBase)
        gSoundBase->enableBackgroundMusic();
}

bool CVadivGame::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    return true;
}

void CVadivGame::process(float dt)
{
    switch (m_eState) {
    case eVadivGameState_WaitForChart: {
        // Checked anew each frame; nothing is started until the chart is there, since the scores
        // are counted from its measures.
        if (!wg_poSongMoveBlock || !wg_poSongMoveBlock->m_bLoaded)
            break;
        if (wg_poMetronome) {
            wg_poMetronome->vInitialize();
            wg_poMetronome->vActivate();
        }
        sGVar_nSongMaxScore = nSongMaxScore(wg_poSongMoveBlock->m_paMeasures, wg_poSongMoveBlock->m_nNumMeasures);
        sGVar_nSongMinGoldScore = nSongMinGoldScore(sGVar_nSongMaxScore);
        gGame.setScreenFade(kOpaqueBlack, kBlackOutTime);
        if (wg_poVadivVideo)
            wg_poVadivVideo->vActivate();
        m_eState = eVadivGameState_WaitForFirstMeasure;
        break;
    }
    case eVadivGameState_WaitForFirstMeasure:
        if (wg_poMetronome && wg_poMetronome->m_nMeasure >= 1) {
            // Colour 0 has zero alpha, so the black cover fades away to nothing.
            gGame.setScreenFade(0, kFadeInTime);
            m_fStateTime = 0.0f;
            m_eState = eVadivGameState_Dancing;
        }
        break;
    case eVadivGameState_Dancing:
        if (m_fCheerTimer > 0.0f) {
            m_fCheerTimer -= dt;
            if (m_fCheerTimer <= 0.0f) {
                // The new wait is at least 8 s, which keeps the timer above zero and the guard
                // above open. A random value of 0.5 gives 11.5 s.
                m_fCheerTimer = kCheerMinimum + kCheerRange * randomUnit();
                vStartCrowdCheering();
                ++m_nCheers;
            }
        }
        m_fStateTime += dt;
        // A flag set before the dancing state waits for it. It is cleared on use so that it does
        // not end the next song as well.
        if (sGVarVadivGameTriggerEndGame) {
            m_eState = eVadivGameState_SongOver;
            sGVarVadivGameTriggerEndGame = false;
        }
        break;
    case eVadivGameState_SongOver:
        if (gMenuController && gMenuController->prepAfterActionReviewScreen()) {
            if (gOverlay)
                gOverlay->releaseAssets();
            gMenuController->activateMenuSystem();
        }
        // Set even when the results screen could not be prepared, so the attempt is made once and
        // not every frame.
        m_eState = eVadivGameState_Results;
        break;
    default:
        break;
    }
}
