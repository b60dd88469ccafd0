// CVadivScoreVfx: each graded measure's star, flown from the lead dancer to
// the player's side of the HUD, where it lands, flashes and credits the
// measure's points to that player's progress data; the floor star under the
// dancer; each player's hot-streak glow; and each player's run of Great
// measures, which switches the lead dancer's hot-streak flags.
//
// The lead dancer owns one object: it calls setup at its set-up, vStartVfx
// for every measure score and process every frame, and release before it
// deletes it. Eight star slots form a ring shared by both players, so with
// two players player 1's stars take even slots and player 2's odd ones; a
// star credits the score it was launched with, once, to its own player.
// The dancer's side the stars need is the IScoreVfxDancer interface below.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "game/vadiv/vfx_wrapper.h"

class CStrList;
class String;

// What the score effects use of the lead dancer (CDancer implements it).
class IScoreVfxDancer {
public:
    virtual ~IScoreVfxDancer() {}
    virtual bool bHotStreakOn(int player) const = 0;
    virtual void setHotStreak(int player, bool on) = 0;
    // Great measures in a row that start a hot streak.
    virtual int nGetNumForHotStreak() const = 0;
    // Plays the star model's spin ("starsanim") at this speed.
    virtual void startStarAnim(float speed) = 0;
    virtual bool isScoreAnimComplete() const = 0;
    // World position of the star model's bone of the player ("D_P1", "D_P2").
    virtual CVector getBonePos(int player) = 0;
    virtual CVector vecGetPos() const = 0;
    virtual const CMatrix& matGetOrient() const = 0;
    virtual CVector vecGetHeadBonePos() const = 0;
    virtual float fGetBaseHeight() const = 0;
    // Head bone position of the side companion (0: negative x side, 1: the
    // other); false when the session has none there.
    virtual bool bGetCompanionHeadPos(int side, CVector* out) const = 0;
    virtual void scoreBloomOn() {}
};

// Players and star slots per player.
constexpr int kScoreVfxPlayers = 2;
constexpr int kScoreVfxSlots = 8;

class CVadivScoreVfx {
public:
    explicit CVadivScoreVfx(IScoreVfxDancer* dancer);
    virtual ~CVadivScoreVfx();

    // Caches every effect the stars use; results are not checked.
    virtual bool setup(String& error, CStrList& warnings);
    virtual void release();
    virtual void process(float dt);
    // Launches a star for the player's measure score (1 OK, 2 Good, 3
    // Great; another value starts nothing) from point.
    virtual void vStartVfx(int measureScore, CVector point, int player);

    void vEnableHotStreakVfx(bool enable) { m_bHotStreakGlowEnabled = enable; }

    CVFXWrapper m_aoStar[kScoreVfxPlayers][kScoreVfxSlots];
    CVFXWrapper m_aoTrail[kScoreVfxPlayers][kScoreVfxSlots];
    CVFXWrapper m_oGroundStar;
    bool m_abWaitForStarAnim[kScoreVfxPlayers][kScoreVfxSlots];
    bool m_abStartPending[kScoreVfxPlayers][kScoreVfxSlots];
    bool m_abViaCompanion[kScoreVfxPlayers];
    CVector m_avecStarStart[kScoreVfxPlayers][kScoreVfxSlots];
    float m_afStarTime[kScoreVfxPlayers][kScoreVfxSlots];
    int32_t m_nSlot;
    int32_t m_anPoints[kScoreVfxPlayers];
    int32_t m_anMeasureScore[kScoreVfxPlayers];
    int32_t m_anGreatStreak[kScoreVfxPlayers];
    float m_fFlightTime;
    bool m_abStarAnimStarted[kScoreVfxPlayers];
    CVFXWrapper m_aoFlash[kScoreVfxPlayers];
    CVFXWrapper m_aoHotStreakGlow[kScoreVfxPlayers];
    bool m_bHotStreakGlowEnabled;
    CVector m_avecTarget[kScoreVfxPlayers];
    CVector m_avecScreenOffset[kScoreVfxPlayers];
    // The score each slot's star was launched with; credited when it lands.
    int32_t m_anSlotPoints[kScoreVfxPlayers][kScoreVfxSlots];

private:
    // The players of the session (1 or 2).
    static int playerCount();
    // Where the player's star of this slot is at flight time t (0..1).
    CVector flightPosition(int player, int slot, float t) const;
    // The landing flash and glow position of the player.
    CVector flashPosition(int player) const;
    void startGroundStar(int score, int player);

    IScoreVfxDancer* m_poDancer;

    CVadivScoreVfx(const CVadivScoreVfx&) = delete;
    CVadivScoreVfx& operator=(const CVadivScoreVfx&) = delete;
};
