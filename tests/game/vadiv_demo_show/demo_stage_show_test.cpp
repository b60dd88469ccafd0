// The demo song's stage as a show stage, through the game as the program
// brings it up (CGame::init on the demo disc in deterministic mode): the
// song is danced to its end while each frame's state of the show's actors
// is noted. The hanging sign hangs below the truss, the pool's surface
// moves, the turntable turns, the riser travels between its ends and its
// trigger starts the sparks as it arrives, the conveyor carries its flight
// case, the wind sways the side curtains, and at the finale the level
// script shatters the glass pane and the crystal pillars, whose pieces fall
// and come to rest on the deck.
#include "engine/actors/conbelt.h"
#include "engine/actors/curtain.h"
#include "engine/actors/emitter.h"
#include "engine/actors/glass.h"
#include "engine/actors/physics_object.h"
#include "engine/actors/platform.h"
#include "engine/actors/spinner.h"
#include "engine/actors/trigger.h"
#include "engine/actors/water_actor_base.h"
#include "engine/entity/actorbase.h"
#include "engine/physics/body.h"
#include "engine/world/breaker.h"
#include "engine/world/portal_set.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/metronome.h"
#include "tests/game/demo_song_play.h"
#include "tests/game/demo_startup.h"

#include <cmath>
#include <string>
#include <vector>

namespace demoshowtest {

class DemoShow : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("physics/show_chain.phys2b"); }
    static void TearDownTestSuite() { stopGame(); }
};

template <class T>
T* actorNamed(const char* name)
{
    CActor* a = gGame.findActorByName(name);
    return a ? static_cast<T*>(a) : nullptr;
}

// The stage set's floors: the deck, and a step below it in front of the
// stage (z < -1) the house's floor.
const float kDeck = 0.0f;
float floorUnder(const CVector& p)
{
    return p.z < -1.0f ? -0.5f : kDeck;
}

// A falling piece: where its centre is, frame by frame.
struct SPieceTrack {
    std::vector<CVector> centres;
};

struct SWatch {
    int frames = 0;
    int lastMeasure = 0;     // the song's last measure
    int finaleMeasure = -1;  // the measure the finale came in
    int paneBrokenFrame = -1, pillarsBrokenFrame = -1, confettiFrame = -1;
    int paneMostPieces = 0;
    // The glass pieces' lowest centre.
    float paneLowestY = 1e9f;
    // The glass pieces left by the end.
    int paneLastPieces = -1;
    // The crystal pillars' six pieces.
    SPieceTrack pieces[6];
    // The sign's lowest part below the anchor.
    float signLowest = 1e9f, signHighest = -1e9f;
    // Water: the surface's heights changed between frames, and how often.
    std::vector<float> lastHeights;
    int waterChanges = 0, waterFrames = 0;
    float turntableFirst = 0, turntableTurn = 0;
    bool turntableSeen = false;
    float riserLow = 1e9f, riserHigh = -1e9f;
    int riserInsideFrame = -1, sparksFrame = -1;
    float caseStartX = 0, caseEndX = 0;
    bool caseSeen = false;
    std::vector<CVector> curtainStart[2];
    float curtainSway[2] = {0, 0};
};

CVector pieceCentre(const SBreakerLogicalPart& part)
{
    return part.centre * part.transform;
}

void watchFrame(const SRastImage&, u32, void* user)
{
    SWatch& w = *static_cast<SWatch*>(user);
    const int frame = w.frames++;
    const CMetronome* metronome = wg_poMetronome;
    if (metronome && metronome->m_bRunning)
        w.lastMeasure = metronome->m_nMeasure;

    // The finale: the pane, the pillars and the confetti.
    if (CGlass* pane = actorNamed<CGlass>("Pane")) {
        if (pane->isBroken() && w.paneBrokenFrame < 0) {
            w.paneBrokenFrame = frame;
            w.finaleMeasure = metronome ? metronome->m_nMeasure : -1;
        }
        int count = 0;
        float lowest = 1e9f;
        for (const SPiece* list : {pane->movingPieces, pane->framePieces})
            for (const SPiece* p = list; p; p = p->next) {
                ++count;
                const CVector at = pane->pos + p->position;
                lowest = std::fmin(lowest, at.y);
            }
        w.paneMostPieces = std::max(w.paneMostPieces, count);
        w.paneLastPieces = count;
        w.paneLowestY = std::fmin(w.paneLowestY, lowest);
    }
    if (gPortalSet) {
        const int index = gPortalSet->findBreakerByName("crystals");
        if (index >= 0 && gPortalSet->breakers[index].broken) {
            const CBreaker& pillars = gPortalSet->breakers[index];
            if (w.pillarsBrokenFrame < 0)
                w.pillarsBrokenFrame = frame;
            int piece = 0;
            for (int i = 0; i < pillars.logicalPartCount && piece < 6; ++i)
                if (pillars.logicalParts[i].kind == eBreakerPart_Piece)
                    w.pieces[piece++].centres.push_back(pieceCentre(pillars.logicalParts[i]));
        }
    }
    if (CEmitter* confetti = actorNamed<CEmitter>("Confetti"))
        if (confetti->fxHandle && w.confettiFrame < 0)
            w.confettiFrame = frame;

    // The hanging sign: where its parts hang.
    if (CPhysicsObject* sign = actorNamed<CPhysicsObject>("Sign")) {
        if (sign->body) {
            const float y = BodyGetPosition(sign->body)[1];
            w.signLowest = std::fmin(w.signLowest, y);
            w.signHighest = std::fmax(w.signHighest, y);
        }
    }
    // The pool's surface.
    if (CWaterActorBase* pool = actorNamed<CWaterActorBase>("Pool")) {
        if (pool->heights) {
            const int cells = pool->maxWaterX * pool->maxWaterZ;
            std::vector<float> now(pool->heights, pool->heights + cells);
            if (!w.lastHeights.empty()) {
                ++w.waterFrames;
                w.waterChanges += now != w.lastHeights;
            }
            w.lastHeights = now;
        }
    }
    // Turntable, riser, trigger and sparks, conveyor.
    if (CSpinner* turntable = actorNamed<CSpinner>("Turntable")) {
        // The turn about the vertical axis shows in the orientation's
        // angles, whichever of them it lands in.
        const CEulerAngles& o = turntable->orient;
        const float angles = std::fabs(o.pitch) + std::fabs(o.heading) + std::fabs(o.bank);
        if (!w.turntableSeen)
            w.turntableFirst = angles;
        w.turntableSeen = true;
        w.turntableTurn = std::fmax(w.turntableTurn, std::fabs(angles - w.turntableFirst));
    }
    CPlatform* riser = actorNamed<CPlatform>("Riser");
    if (riser) {
        w.riserLow = std::fmin(w.riserLow, riser->pos.y);
        w.riserHigh = std::fmax(w.riserHigh, riser->pos.y);
    }
    CTrigger* top = actorNamed<CTrigger>("RiserTop");
    if (riser && top && w.riserInsideFrame < 0 && top->containsActor(riser))
        w.riserInsideFrame = frame;
    if (CEmitter* sparks = actorNamed<CEmitter>("RiserSparks"))
        if (sparks->fxHandle && w.sparksFrame < 0)
            w.sparksFrame = frame;
    if (CActor* flightCase = gGame.findActorByName("FlightCase")) {
        const float x = asActorBase(flightCase)->pos.x;
        if (!w.caseSeen)
            w.caseStartX = x;
        w.caseSeen = true;
        w.caseEndX = x;
    }
    // The curtains: the farthest any vertex has moved from where it hung at
    // the first frame.
    const char* const curtains[] = {"CurtainLeft", "CurtainRight"};
    for (int c = 0; c < 2; ++c) {
        CCurtain* curtain = actorNamed<CCurtain>(curtains[c]);
        if (!curtain || !curtain->getVertices())
            continue;
        const int n = curtain->getVertexCount();
        std::vector<CVector> now;
        for (int i = 0; i < n; ++i)
            now.push_back(curtain->getVertices()[i].worldPos);
        if (w.curtainStart[c].empty()) {
            w.curtainStart[c] = now;
            continue;
        }
        for (int i = 0; i < n && i < int(w.curtainStart[c].size()); ++i) {
            const CVector d = now[i] - w.curtainStart[c][i];
            w.curtainSway[c] = std::fmax(w.curtainSway[c], std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
        }
    }
}

TEST_F(DemoShow, TheShowStageRunsThroughTheSongAndShattersAtTheFinale)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    CRasterizer rast;
    SWatch w;
    ASSERT_NO_FATAL_FAILURE(playDemoSong(disc, 1100, rast, watchFrame, &w));
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();

    // The finale: as the song's last measures begin, the chart's event has
    // the script break the pane and both pillars and start the confetti,
    // all in one frame.
    ASSERT_GE(w.paneBrokenFrame, 0);
    EXPECT_GE(w.finaleMeasure, w.lastMeasure - 2);
    EXPECT_LT(w.finaleMeasure, w.lastMeasure);
    EXPECT_EQ(w.pillarsBrokenFrame, w.paneBrokenFrame);
    EXPECT_EQ(w.confettiFrame, w.paneBrokenFrame);
    // The pane flew apart into pieces that fell to the deck, no lower, and
    // were gone (shattered on it or faded) by the end.
    // (The crack pattern's cells that fall outside the pane are dropped, so
    // a break gives a few fewer pieces than rings times radials.)
    EXPECT_GE(w.paneMostPieces, 5);
    EXPECT_GE(w.paneLowestY, kDeck - 0.01f);
    EXPECT_LT(w.paneLowestY, 0.6f);
    EXPECT_LT(w.paneLastPieces, w.paneMostPieces / 2);
    // Each of the pillars' pieces flew, came down on a floor (the deck, or
    // the house's for one thrown over the front edge) between the walls and
    // came to rest there: above it, and still over their last frames.
    for (int i = 0; i < 6; ++i) {
        const std::vector<CVector>& c = w.pieces[i].centres;
        SCOPED_TRACE("piece " + std::to_string(i));
        ASSERT_GT(c.size(), 30u);
        const CVector last = c.back(), before = c[c.size() - 11];
        SCOPED_TRACE("ends at " + std::to_string(last.x) + "," + std::to_string(last.y) + "," + std::to_string(last.z));
        EXPECT_GT(last.y, floorUnder(last));
        EXPECT_LT(last.y, floorUnder(last) + 0.5f);
        EXPECT_LT(std::fabs(last.x), 8.0f);
        const CVector d = last - before;
        EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.02f);
        // It did fly: it is not where it stood.
        const CVector moved = last - c.front();
        EXPECT_GT(std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z), 0.1f);
    }

    // The sign hangs below the truss (5.4) and stays there.
    EXPECT_LT(w.signHighest, 5.4f - 1.0f);
    EXPECT_GT(w.signLowest, 5.4f - 3.0f);
    // The pool's surface moves most frames.
    EXPECT_GT(w.waterFrames, 300);
    EXPECT_GT(w.waterChanges, w.waterFrames / 2);
    // The turntable turned; the riser went from its low end to its high end;
    // the sparks started in the frame the riser reached the trigger.
    EXPECT_GT(w.turntableTurn, 1.0f);
    EXPECT_LT(w.riserLow, 0.05f);
    EXPECT_GT(w.riserHigh, 0.95f);
    ASSERT_GE(w.riserInsideFrame, 0);
    EXPECT_EQ(w.sparksFrame, w.riserInsideFrame);
    // The belt carried the case across the back.
    EXPECT_GT(w.caseEndX - w.caseStartX, 3.0f);
    // The wind swayed both curtains.
    EXPECT_GT(w.curtainSway[0], 0.1f);
    EXPECT_GT(w.curtainSway[1], 0.1f);
}

}  // namespace demoshowtest
