// Score stars: flight time, landing point, floor-star colours, hot streaks,
// the slot ring and what each landing star credits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/platform/controller.h"
#include "engine/render/mini3d.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/score_vfx.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "sdk/vi/control.h"
#include "sdk/vi/vi.h"
#include "tests/engine/fx/qnb_bytes.h"

namespace scorevfxtest {

// The lead dancer as the stars see it.
class CFakeDancer : public IScoreVfxDancer {
public:
    // The streak state lives in the dancer. The effects read it here and change it through
    // setHotStreak, and a test may set it directly.
    bool bHotStreakOn(int player) const override { return hot[player]; }
    void setHotStreak(int player, bool on) override
    {
        hot[player] = on;
        streakCalls.push_back(on ? player + 10 : player);
    }
    // Three Great measures in a row start a streak.
    int nGetNumForHotStreak() const override { return 3; }
    // Keeps each speed asked for, so a test can compare it with the flight time of the same
    // launch.
    void startStarAnim(float speed) override { animSpeeds.push_back(speed); }
    // True by default, so a star leaves the star model at once. Setting it to false holds the star
    // there.
    bool isScoreAnimComplete() const override { return animComplete; }
    // The x is the player's number, so a star's resting place shows whose it is.
    CVector getBonePos(int player) override { return CVector(float(player), 3.0f, 0.0f); }
    CVector vecGetPos() const override { return CVector(0.0f, 0.0f, 0.0f); }
    const CMatrix& matGetOrient() const override { return orient; }
    CVector vecGetHeadBonePos() const override { return CVector(0.0f, 2.0f, 0.0f); }
    float fGetBaseHeight() const override { return 0.25f; }
    // Without a companion on that side the output is left untouched.
    bool bGetCompanionHeadPos(int side, CVector* out) const override
    {
        if (!hasCompanion[side])
            return false;
        *out = companionHead[side];
        return true;
    }

    bool hot[2] = {false, false};
    std::vector<int> streakCalls;
    std::vector<float> animSpeeds;
    bool animComplete = true;
    CMatrix orient;
    bool hasCompanion[2] = {false, false};
    CVector companionHead[2];
};

// The effects the stars use, by name. They are all registered with the same bytes, so the tests
// tell them apart by their names and not by their content.
const char* const kEffects[] = {
    "Success\\Star1P1.qnt", "Success\\Star2P1.qnt", "Success\\Star3P1.qnt", "Success\\Star1P2.qnt",
    "Success\\Star2P2.qnt", "Success\\Star3P2.qnt", "Success\\StarMissingP1.qnt", "Success\\StarMissingP2.qnt",
    "Success\\StarTrailMissing.qnt", "Success\\StarTrailFlare.qnt", "Success\\StarTrailFlare2.qnt",
    "Success\\StarTrailFlare3.qnt", "Success\\FlashLeft.qnt", "Success\\FlashRight.qnt", "Success\\Flash.qnt",
    "Success\\UIstarglowL.qnt", "Success\\UIstarglowR.qnt", "Success\\HotstreakBlue.qnt",
    "Success\\HotstreakPurple.qnt", "GroundStars\\Blue1.qnt", "GroundStars\\Blue2.qnt", "GroundStars\\Blue3.qnt",
    "GroundStars\\Purple1.qnt", "GroundStars\\Purple2.qnt", "GroundStars\\Purple3.qnt", "GroundStars\\Yellow1.qnt",
    "GroundStars\\Yellow2.qnt", "GroundStars\\Yellow3.qnt", "GroundStars\\BlueHotstreak.qnt",
    "GroundStars\\PurpleHotstreak.qnt", "GroundStars\\hotstreakboth.qnt",
};

// Runs the stars against a fake dancer, a real metronome and a chart of two measures. At 120 beats
// a minute, four beats last 2 seconds, so a flight normally takes 1.5 seconds or 45 frames.
class ScoreVfx : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The particle system must be up before effects are added to it, and the effects must be
        // there before the stars' setup.
        gQuintara->init();
        for (const char* name : kEffects)
            addPackageEffect(name, qnbBytes());
        dancer.orient.identity();
        // Neither the metronome nor the chart is handed to the stars, yet changes to either one
        // show in the next launch.
        metronome = new CMetronome;
        metronome->m_fBPM = 120.0f;
        chart = new CSongMoveBlockActor;
        chart->m_paMeasures = new SSongMoveBlock[2];
        chart->m_nNumMeasures = 2;
        chart->m_paMeasures[0].nBeatsInMeasure = 4;
        chart->m_paMeasures[1].nBeatsInMeasure = 4;
        CPersistData::resetPointers();
        for (int p = 0; p < 2; ++p) {
            gPersistentData[p]->vResetScores();
            gController[p].clear();
            // A controller that hardly moves turns a star into a missing star, so both players are
            // moving unless a test says otherwise.
            gController[p].axes[eAxis_AccSpeed] = 1.0f;
        }
        gSessionData->setNumPlayers(1);
        // The plain 4:3 screen, since the landing points depend on the screen shape.
        CMini3D::wideScreenFlag = 0;
        vfx = new CVadivScoreVfx(&dancer);
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(vfx->setup(error, warnings));
    }
    void TearDown() override
    {
        // The stars are released while the dancer, the chart and the particle system they work
        // with still exist. The particle system is stopped last.
        vfx->release();
        delete vfx;
        delete chart;
        delete metronome;
        // The controllers and the number of players are global, so they are put back for the tests
        // that follow.
        for (int p = 0; p < 2; ++p)
            gController[p].clear();
        gSessionData->setNumPlayers(1);
        gQuintara->kill();
    }
    // Frames of 1/30 s.
    void run(int frames)
    {
        for (int i = 0; i < frames; ++i)
            vfx->process(1.0f / 30.0f);
    }
    static int score(int player) { return gPersistentData[player]->nGetScore(); }
    static std::string ground(const CVadivScoreVfx& v)
    {
        // Before the first floor star there is no name, and a std::string must not be built from a
        // null pointer.
        return v.m_oGroundStar.getEffectName() ? v.m_oGroundStar.getEffectName() : "";
    }

    CFakeDancer dancer;
    CMetronome* metronome = nullptr;
    CSongMoveBlockActor* chart = nullptr;
    CVadivScoreVfx* vfx = nullptr;
};

TEST_F(ScoreVfx, AFlightLastsThreeQuartersOfAMeasure)
{
    struct Case {
        float bpm;
        int beats;
        float flight;
    } cases[] = {{120.0f, 4, 1.5f}, {90.0f, 3, 1.5f}, {60.0f, 4, 3.0f}, {150.0f, 2, 0.6f}};
    // The value held before any launch has worked out a flight time.
    EXPECT_EQ(2.0f, vfx->m_fFlightTime);
    for (const Case& c : cases) {
        metronome->m_fBPM = c.bpm;
        chart->m_paMeasures[0].nBeatsInMeasure = c.beats;
        vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
        // The flight is 0.75 * beats * 60 / tempo. For 3 beats at 90 a minute the measure lasts 2
        // seconds and the flight 1.5; for 2 beats at 150 it is 0.8 and 0.6.
        EXPECT_FLOAT_EQ(c.flight, vfx->m_fFlightTime) << c.bpm;
        // The star model's animation is started at the inverse of the flight time, so a slower
        // song slows it down in step.
        EXPECT_FLOAT_EQ(1.0f / c.flight, dancer.animSpeeds.back()) << c.bpm;
    }
    // A tempo or a measure that gives no time keeps the last flight time.
    metronome->m_fBPM = 0.0f;
    // A tempo of zero cannot be divided by, and a measure without beats would give a flight of no
    // length. After both launches the 0.6 of the last case must still stand.
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    chart->m_paMeasures[0].nBeatsInMeasure = 0;
    metronome->m_fBPM = 120.0f;
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_FLOAT_EQ(0.6f, vfx->m_fFlightTime);
}

TEST_F(ScoreVfx, StarsLandBesideThePointByScreenShapeAndTvFormat)
{
    // On a 4:3 screen the TV format makes no difference. On a wide one PAL has offsets of its own,
    // and MPAL shares those of NTSC.
    struct Case {
        int wide;
        u32 tv;
        float x, y;
    } cases[] = {{0, VI_NTSC, 4.0f, 2.2f}, {0, VI_PAL, 4.0f, 2.2f}, {1, VI_PAL, 5.7f, 2.0f}, {1, VI_NTSC, 5.3f, 2.2f},
                 {1, VI_MPAL, 5.3f, 2.2f}};
    const u32 savedTv = VIGetTvFormat();
    for (const Case& c : cases) {
        CMini3D::wideScreenFlag = c.wide;
        VIControlSetTvFormat(c.tv);
        CVadivScoreVfx v(&dancer);
        v.vStartVfx(2, CVector(1.0f, 1.0f, 1.0f), 0);
        v.vStartVfx(2, CVector(1.0f, 1.0f, 1.0f), 1);
        // Player 0's star lands to the left of the point and player 1's to the right, both raised
        // by y and moved 2 back. From (1, 1, 1) on a 4:3 screen that gives (-3, 3.2, -1) and (5,
        // 3.2, -1).
        EXPECT_EQ(CVector(1.0f - c.x, 1.0f + c.y, -1.0f), v.m_avecTarget[0]) << c.wide << " " << c.tv;
        EXPECT_EQ(CVector(1.0f + c.x, 1.0f + c.y, -1.0f), v.m_avecTarget[1]) << c.wide << " " << c.tv;
        v.release();
    }
    VIControlSetTvFormat(savedTv);
    CMini3D::wideScreenFlag = 0;
}

TEST_F(ScoreVfx, TwoPlayersLightTheFloorStarOfTheBetterScore)
{
    gSessionData->setNumPlayers(2);
    struct Case {
        int first, second;
        const char* floor;
    } cases[] = {{3, 2, "GroundStars\\Blue3.qnt"},
                 {2, 3, "GroundStars\\Purple3.qnt"},
                 {2, 2, "GroundStars\\Yellow2.qnt"},
                 {1, 1, "GroundStars\\Yellow1.qnt"},
                 {0, 1, "GroundStars\\Purple1.qnt"}};
    for (const Case& c : cases) {
        // With two players the floor star waits for player 1's call, because only then are both
        // scores known. The calls must come in this order.
        vfx->vStartVfx(c.first, CVector(0.0f, 0.0f, 0.0f), 0);
        // Player 1's call only ends the floor star.
        EXPECT_FALSE(vfx->m_oGroundStar.bIsActive());
        vfx->vStartVfx(c.second, CVector(0.0f, 0.0f, 0.0f), 1);
        // The colour names the better player, blue for 0 and purple for 1, or yellow for a tie.
        // The number is the better score, so 0 against 1 lights Purple1.
        EXPECT_EQ(c.floor, ground(*vfx)) << c.first << " " << c.second;
        EXPECT_TRUE(vfx->m_oGroundStar.bIsActive());
    }
    // On the floor at the dancer's base height.
    EXPECT_EQ(CVector(0.0f, 0.25f, 0.0f), gQuintara->resolve(vfx->m_oGroundStar.getHandle())->position);
}

TEST_F(ScoreVfx, EachStarCreditsItsOwnPlayerOnce)
{
    gSessionData->setNumPlayers(2);
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    vfx->vStartVfx(2, CVector(0.0f, 0.0f, 0.0f), 1);
    EXPECT_EQ(0, score(0));
    // 44 frames are 1.47 seconds, just short of the 1.5-second flight. Four more make 1.6, and
    // both stars have landed.
    run(44);
    EXPECT_EQ(0, score(0));
    run(4);
    EXPECT_EQ(3, score(0));
    EXPECT_EQ(2, score(1));
    // On landing, the star gives way to a flash on its player's side.
    EXPECT_TRUE(vfx->m_aoFlash[0].bIsActive());
    EXPECT_TRUE(vfx->m_aoFlash[1].bIsActive());
    EXPECT_FALSE(vfx->m_aoStar[0][0].bIsActive());
    // Over six seconds more, a landed star must not credit its score again.
    run(200);
    EXPECT_EQ(3, score(0));
    EXPECT_EQ(2, score(1));
}

TEST_F(ScoreVfx, AStarCreditsTheScoreItWasLaunchedWith)
{
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    run(20);
    // The next measure's star is launched while the first still flies.
    vfx->vStartVfx(1, CVector(0.0f, 0.0f, 0.0f), 0);
    // The first star is now 50 frames or 1.67 seconds old and has landed. The second has flown for
    // only 1 second. The credit is the 3 of the first launch, although the latest score is 1.
    run(30);
    EXPECT_EQ(3, score(0));
    run(30);
    // The second star is 60 frames old and adds its own 1 to the 3.
    EXPECT_EQ(4, score(0));
    // A score without a star starts nothing and credits nothing.
    vfx->vStartVfx(0, CVector(0.0f, 0.0f, 0.0f), 0);
    run(100);
    EXPECT_EQ(4, score(0));
}

TEST_F(ScoreVfx, AStarRestsOnTheStarModelUntilItsAnimationEnds)
{
    dancer.animComplete = false;
    vfx->vStartVfx(2, CVector(0.0f, 0.0f, 0.0f), 0);
    // 3.3 seconds, more than twice the flight time: waiting on the model does not use up the
    // flight.
    run(100);
    EXPECT_EQ(0, score(0));
    EXPECT_TRUE(vfx->m_abStarAnimStarted[0]);
    // The star stays at the bone of player 0, which the fake dancer puts at (0, 3, 0).
    EXPECT_EQ(CVector(0.0f, 3.0f, 0.0f), gQuintara->resolve(vfx->m_aoStar[0][0].getHandle())->position);
    dancer.animComplete = true;
    // The flight of 45 frames is counted from the end of the animation, so the star lands now and
    // not at its launch time plus 1.5 seconds.
    run(46);
    EXPECT_EQ(2, score(0));
}

TEST_F(ScoreVfx, ThreeGreatMeasuresStartAHotStreakAndOthersEndIt)
{
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_FALSE(dancer.hot[0]);
    EXPECT_EQ("GroundStars\\Blue3.qnt", ground(*vfx));
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_TRUE(dancer.hot[0]);
    // The launches fill the slots in turn, so the third one is in slot 2. The streak changes the
    // trail and the floor star, but the star itself stays the usual three-star one.
    EXPECT_STREQ("Success\\HotstreakBlue.qnt", vfx->m_aoTrail[0][2].getEffectName());
    EXPECT_STREQ("Success\\Star3P1.qnt", vfx->m_aoStar[0][2].getEffectName());
    EXPECT_EQ("GroundStars\\BlueHotstreak.qnt", ground(*vfx));

    // No movement: the missing star, the streak off, the Great count kept.
    gController[0].axes[eAxis_AccSpeed] = 0.01f;
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_FALSE(dancer.hot[0]);
    // This launch was counted as a fourth Great although its star is missing. That is why the
    // streak comes back with the very next Great and does not need three new ones.
    EXPECT_EQ(4, vfx->m_anGreatStreak[0]);
    EXPECT_STREQ("Success\\StarMissingP1.qnt", vfx->m_aoStar[0][3].getEffectName());
    EXPECT_STREQ("Success\\StarTrailMissing.qnt", vfx->m_aoTrail[0][3].getEffectName());

    // A Good measure resets the count.
    gController[0].axes[eAxis_AccSpeed] = 1.0f;
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_TRUE(dancer.hot[0]);
    vfx->vStartVfx(2, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_FALSE(dancer.hot[0]);
    EXPECT_EQ(0, vfx->m_anGreatStreak[0]);
    // The sixth launch of this test, so slot 5. A Good measure has the ordinary trail for its
    // score of 2.
    EXPECT_STREQ("Success\\StarTrailFlare2.qnt", vfx->m_aoTrail[0][5].getEffectName());
    // So does a measure without a star.
    for (int i = 0; i < 3; ++i)
        vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_TRUE(dancer.hot[0]);
    vfx->vStartVfx(0, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_FALSE(dancer.hot[0]);
    EXPECT_EQ(0, vfx->m_anGreatStreak[0]);
    // The ring has eight slots: the last three Greats took 6, 7 and 0, and the next is 1 again. It
    // held the star of the second launch, and a measure without a star leaves it with no effect
    // name.
    EXPECT_STREQ("", vfx->m_aoStar[0][1].getEffectName());
}

TEST_F(ScoreVfx, TheGlowBurnsOnlyWhileTheStreakRunsAndTheHudAllowsIt)
{
    // The streak is switched on in the dancer without a launch, since the glow follows the
    // dancer's state and not the stars. The HUD's permission is off at first.
    dancer.hot[1] = true;
    run(1);
    EXPECT_FALSE(vfx->m_aoHotStreakGlow[1].bIsActive());
    vfx->vEnableHotStreakVfx(true);
    // The glow is switched during process, so each change needs a frame before it shows.
    run(1);
    EXPECT_TRUE(vfx->m_aoHotStreakGlow[1].bIsActive());
    EXPECT_FALSE(vfx->m_aoHotStreakGlow[0].bIsActive());
    dancer.hot[1] = false;
    run(1);
    EXPECT_FALSE(vfx->m_aoHotStreakGlow[1].bIsActive());
}

TEST_F(ScoreVfx, TheSlotRingAndBadPlayers)
{
    // Marks slot 7 by hand as still waiting for the star model, for both players.
    vfx->m_abWaitForStarAnim[0][7] = vfx->m_abWaitForStarAnim[1][7] = true;
    vfx->m_nSlot = 1;
    vfx->vStartVfx(2, CVector(0.0f, 0.0f, 0.0f), 0);
    // Going back two slots from 1 around a ring of eight gives 7. A launch ends the wait there for
    // both players, even though only player 0 launched.
    EXPECT_FALSE(vfx->m_abWaitForStarAnim[0][7]);
    EXPECT_FALSE(vfx->m_abWaitForStarAnim[1][7]);
    EXPECT_TRUE(vfx->m_abWaitForStarAnim[0][1]);
    EXPECT_EQ(2, vfx->m_nSlot);
    vfx->m_nSlot = 7;
    vfx->vStartVfx(2, CVector(0.0f, 0.0f, 0.0f), 0);
    // After the last slot, 7, the ring starts again at 0.
    EXPECT_EQ(0, vfx->m_nSlot);
    // Players outside 0 and 1 are ignored.
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), 2);
    // Player numbers index arrays of two, so a bad one has to be turned away before any slot is
    // used, and the ring must not move on.
    vfx->vStartVfx(3, CVector(0.0f, 0.0f, 0.0f), -1);
    EXPECT_EQ(0, vfx->m_nSlot);
}

TEST_F(ScoreVfx, AStarPassesOverTheFarCompanion)
{
    dancer.hasCompanion[1] = true;
    // The head lies to the left of the dancer, on the way to player 0's landing point at x = -4.
    dancer.companionHead[1] = CVector(-3.0f, 2.0f, 0.0f);
    vfx->vStartVfx(2, CVector(0.0f, 0.0f, 0.0f), 0);
    EXPECT_TRUE(vfx->m_abViaCompanion[0]);
    // Half way along the first leg the star rises above the straight line.
    run(1);
    run(1);
    // The star started at the bone's x of 0, so a negative x after two frames shows it moving
    // towards the companion.
    const CVector at = gQuintara->resolve(vfx->m_aoStar[0][0].getHandle())->position;
    EXPECT_LT(at.x, 0.0f);
    // 62 frames in all, 2.07 seconds: the way over the companion still ends in a landing that
    // credits the score.
    run(60);
    EXPECT_EQ(2, score(0));
}

}  // namespace scorevfxtest
