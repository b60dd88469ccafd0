// The hot-streak machine of the props: the script's state changes, the
// frames of a hot streak (start, loop, end), the intro before dancing and
// the outro after it, the tempo of the idles and the animation table.
#include "tests/game/vadiv_props/prop_rig.h"

namespace hotstreakmachinetest {

using namespace proprig;

// Runs dancing furniture frame by frame and checks the state, look, animation and speed it ends up
// with. The tests set grading with dancing(), the place in the song with beat() and between(), and
// the wanted streak with vHotStreak(); process() then acts on them, so most effects show a frame
// after the call. A prop must be armed by a frame with grading on before it dances. State numbers
// in the tables: 0 before dancing, 1 begin, 2 starting, 3 hot streak, 4 end, 5 passing, 6 dancing,
// 7 outro.
class HotStreakMachine : public PropStage {
protected:
    CDancingFurniture* furniture()
    {
        return ready<CDancingFurniture>();
    }
    // Frames of dt until the state changes (at most `limit`); the frames run.
    int framesUntilStateChanges(CHotStreakObject* o, float dt, int limit)
    {
        // Any departure from the entry state counts, so callers must still check which state was
        // reached. The frame that makes the change is included in the result, and -1 means the
        // limit ran out.
        const int from = o->m_eState;
        for (int i = 1; i <= limit; ++i) {
            o->process(dt);
            if (o->m_eState != from)
                return i;
        }
        return -1;
    }
    // A prop that is dancing (armed, state 6).
    CDancingFurniture* dancingFurniture()
    {
        CDancingFurniture* f = furniture();
        dancing(true);
        between();
        f->process(1.0f / 30);  // arms, plays the idle, state 4
        f->process(1.0f / 30);  // the standard look, state 6
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void and this one returns the prop.
        EXPECT_EQ(f->m_eState, eHotStreakState_Dancing);
        EXPECT_TRUE(f->m_bArmed);
        return f;
    }
};

TEST_F(HotStreakMachine, ShowHotStreakFollowsItsTableFromEveryState)
{
    // A plain object without set-up or model is enough: the call is judged only by the state and
    // the two type fields, which are rewritten before each call.
    CHotStreakObject o;
    // Columns: toggle; show; neither. For states 2 and 3 "show" restarts the
    // hot streak only when the requested type is not the one shown.
    const struct {
        int state;
        int toggle, show, hide;
        // Result of "show" when type 2 is requested while type 1 is shown. From state 3 it gives
        // 1, a restart, where the same type would stay at 3. From state 4 it gives 3 all the same,
        // so there a new type does not restart the streak.
        int showNewType;
    } rows[] = {
        {0, 1, 1, 0, 1}, {1, 6, 1, 6, 1}, {2, 4, 2, 4, 1}, {3, 4, 3, 4, 1},
        {4, 3, 3, 4, 3}, {5, 1, 1, 5, 1}, {6, 1, 1, 6, 1}, {7, 1, 1, 7, 1},
    };
    for (const auto& r : rows) {
        // Toggle is tried with show both on and off and must give the same result, so toggle takes
        // precedence over show.
        const struct {
            bool toggle, show;
            int requested;
            int expected;
        } calls[] = {
            {true, true, 1, r.toggle}, {true, false, 1, r.toggle}, {false, true, 1, r.show},
            {false, false, 1, r.hide}, {false, true, 2, r.showNewType},
        };
        for (const auto& c : calls) {
            o.m_eState = r.state;
            o.m_eShownType = 1;
            o.m_eRequestedType = c.requested;
            o.vShowHotStreak(c.toggle, c.show);
            EXPECT_EQ(o.m_eState, c.expected) << "state " << r.state << " toggle " << c.toggle << " show " << c.show
                                              << " requested " << c.requested;
            // The call only moves the state. The shown type has to stay as it was, because it is
            // what later requests are compared with until a frame really changes the look.
            EXPECT_EQ(o.m_eShownType, 1);
        }
    }
}

TEST_F(HotStreakMachine, HotStreakStoresTheTypeAndActsByIt)
{
    CHotStreakObject o;
    // None hides (3 to 4) and Toggle switches either way (4 to 3, 1 to 6). Values outside the real
    // types, such as -1 and 99, leave the state alone.
    const struct {
        int type;
        int from, to;
    } cases[] = {
        {eHotStreakType_OnlyP1, 6, 1}, {eHotStreakType_OnlyP2, 6, 1}, {eHotStreakType_Both, 0, 1},
        {eHotStreakType_None, 3, 4},   {eHotStreakType_Toggle, 4, 3}, {eHotStreakType_Toggle, 1, 6},
        {eHotStreakType_Count, 6, 6},  {-1, 3, 3},                    {99, 0, 0},
    };
    for (const auto& c : cases) {
        o.m_eState = c.from;
        o.m_eShownType = eHotStreakType_None;
        o.vHotStreak(c.type);
        // The type is stored even when it is out of range and nothing else happens.
        EXPECT_EQ(o.m_eRequestedType, c.type);
        EXPECT_EQ(o.m_eState, c.to) << "type " << c.type << " from " << c.from;
    }
}

TEST_F(HotStreakMachine, OnlyP1WhileDancingGoesOneTwoThree)
{
    CDancingFurniture* f = dancingFurniture();
    EXPECT_EQ(look(f), 0);
    f->vHotStreak(eHotStreakType_OnlyP1);
    EXPECT_EQ(f->m_eState, eHotStreakState_Begin);

    // The request alone only set the state to Begin. This frame takes over the type, changes the
    // look and plays the start animation.
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_Starting);
    EXPECT_EQ(f->m_eShownType, eHotStreakType_OnlyP1);
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_StartHS);
    EXPECT_EQ(playing(f), anim(f, "hs_start_120bpm_a1"));
    EXPECT_FLOAT_EQ(channel0(f).speed, 1.0f);
    EXPECT_EQ(look(f), 1);  // "HotStreakP1"

    // The start plays once (7 frames at 30 a second), then the loop follows.
    const int frames = framesUntilStateChanges(f, 1.0f / 30, 30);
    // One frame of the start has already run, so the count is allowed some slack: a 7-frame start
    // gives a window of 5 to 8. The helper's -1 for "no change" fails the lower bound too.
    EXPECT_GE(frames, kStartFrames - 2);
    EXPECT_LE(frames, kStartFrames + 1);
    EXPECT_EQ(f->m_eState, eHotStreakState_HotStreak);
    // The current animation is already the loop here, but the model is only checked for it after
    // the next measure start.
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_IdleHS);
    // The loop starts with the next measure.
    beat(1, 0, true);
    f->process(1.0f / 30);
    EXPECT_EQ(playing(f), anim(f, "hs_idle_120bpm_a1"));
    EXPECT_EQ(f->m_eState, eHotStreakState_HotStreak);
}

TEST_F(HotStreakMachine, AnotherPlayersStreakRestartsWithItsLookTheSameOneChangesNothing)
{
    CDancingFurniture* f = dancingFurniture();
    f->vHotStreak(eHotStreakType_OnlyP1);
    // Twenty frames are two thirds of a second, well past the short start animation, so the prop
    // is in its loop afterwards.
    for (int i = 0; i < 20; ++i)
        f->process(1.0f / 30);
    ASSERT_EQ(f->m_eState, eHotStreakState_HotStreak);

    // Player 2's type differs from the shown one, so state 3 goes back to 1. The repeated request
    // further down equals the shown type and leaves state 3 untouched.
    f->vHotStreak(eHotStreakType_OnlyP2);
    EXPECT_EQ(f->m_eState, eHotStreakState_Begin);
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_Starting);
    EXPECT_EQ(look(f), 2);  // "HotStreakP2"
    for (int i = 0; i < 20; ++i)
        f->process(1.0f / 30);
    ASSERT_EQ(f->m_eState, eHotStreakState_HotStreak);

    f->vHotStreak(eHotStreakType_OnlyP2);
    EXPECT_EQ(f->m_eState, eHotStreakState_HotStreak);
    f->vHotStreak(eHotStreakType_Both);
    f->process(1.0f / 30);
    EXPECT_EQ(look(f), 3);  // "HotStreakB"
}

TEST_F(HotStreakMachine, ToggleAtTheEndReturnsToTheLoopWithoutTheStart)
{
    CDancingFurniture* f = dancingFurniture();
    f->vHotStreak(eHotStreakType_OnlyP1);
    for (int i = 0; i < 20; ++i)
        f->process(1.0f / 30);
    ASSERT_EQ(f->m_eState, eHotStreakState_HotStreak);
    f->vHotStreak(eHotStreakType_None);
    ASSERT_EQ(f->m_eState, eHotStreakState_End);
    // No frame runs between None and Toggle, so the end state is never acted on and the streak's
    // look is still there to return to.
    f->vHotStreak(eHotStreakType_Toggle);
    EXPECT_EQ(f->m_eState, eHotStreakState_HotStreak);
    // A measure start makes the prop play its current loop, so a wrongly chosen start animation
    // would show up in the checks below.
    beat(2, 0, true);
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_HotStreak);
    EXPECT_NE(playing(f), anim(f, "hs_start_120bpm_a1"));
    EXPECT_EQ(playing(f), anim(f, "hs_idle_120bpm_a1"));
}

TEST_F(HotStreakMachine, TheEndOfAHotStreakShowsTheStandardLookAndDancesOn)
{
    CDancingFurniture* f = dancingFurniture();
    f->vHotStreak(eHotStreakType_Both);
    for (int i = 0; i < 20; ++i)
        f->process(1.0f / 30);
    ASSERT_EQ(look(f), 3);
    f->vHotStreak(eHotStreakType_None);
    // One frame acts on the end state: it restores the look, clears the shown type and selects the
    // idle. The idle itself is checked after the next measure start.
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_Dancing);
    EXPECT_EQ(f->m_eShownType, eHotStreakType_None);
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_Idle);
    EXPECT_EQ(look(f), 0);
    beat(3, 0, true);
    f->process(1.0f / 30);
    EXPECT_EQ(playing(f), anim(f, "idle_120bpm_a1"));
}

TEST_F(HotStreakMachine, BeforeTheDancingTheIntroPlaysThenTheIdleArmsTheProp)
{
    CDancingFurniture* f = furniture();
    dancing(false);
    beat(0, 0, true);
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_BeforeDancing);
    EXPECT_EQ(playing(f), anim(f, "intro_idle_120bpm_a1"));
    EXPECT_FALSE(f->m_bArmed);
    between();
    for (int i = 0; i < 10; ++i)
        f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_BeforeDancing);

    dancing(true);
    // Arming switches from the intro to the idle at once, without waiting for a measure. It goes
    // through state 4 rather than straight to 6, so the following frame does the same clean-up as
    // after a streak.
    f->process(1.0f / 30);
    EXPECT_TRUE(f->m_bArmed);
    EXPECT_EQ(f->m_eState, eHotStreakState_End);
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_Idle);
    EXPECT_EQ(playing(f), anim(f, "idle_120bpm_a1"));
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_Dancing);
}

// The dancing is the time grading is on. Whether a recording is being
// compared changes every measure (a measure without a move compares none,
// a recording ends with its last beat): it neither arms the props nor
// sends them into the outro.
TEST_F(HotStreakMachine, OnlyTheGradingSwitchStartsAndEndsTheDancing)
{
    CDancingFurniture* f = furniture();
    between();
    detection->m_bMoveActive = true;  // a recording compared, grading still off
    for (int i = 0; i < 5; ++i)
        f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_BeforeDancing);
    EXPECT_FALSE(f->m_bArmed);

    dancing(true);
    // Two frames are needed: the first arms the prop and leaves it in state 4, the second brings
    // it to 6.
    f->process(1.0f / 30);
    f->process(1.0f / 30);
    ASSERT_EQ(f->m_eState, eHotStreakState_Dancing);
    f->vHotStreak(eHotStreakType_OnlyP1);
    for (int i = 0; i < 20; ++i)
        f->process(1.0f / 30);
    ASSERT_EQ(f->m_eState, eHotStreakState_HotStreak);
    detection->m_bMoveActive = false;  // a measure without a move
    for (int i = 0; i < 30; ++i)
        f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_HotStreak);
    EXPECT_TRUE(f->m_bArmed);
    // With grading still on, ending the streak leads back to dancing and the prop stays armed,
    // even though no recording is being compared.
    f->vHotStreak(eHotStreakType_None);
    for (int i = 0; i < 30; ++i)
        f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_Dancing);
    EXPECT_TRUE(f->m_bArmed);

    detection->m_bMoveActive = true;  // grading switched off at the last icon
    dancing(false);
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_Outro);
}

TEST_F(HotStreakMachine, WhenTheDancingStopsTheStreakEndsThenTheOutroThenTheDisarm)
{
    CDancingFurniture* f = dancingFurniture();
    f->vHotStreak(eHotStreakType_OnlyP1);
    for (int i = 0; i < 20; ++i)
        f->process(1.0f / 30);
    ASSERT_EQ(f->m_eState, eHotStreakState_HotStreak);
    dancing(false);
    // The fall from 3 to 4 comes before the state is acted on, so the same frame also ends the
    // streak. The next frame falls from 6 to 7, and only the one after that disarms.
    f->process(1.0f / 30);  // 3 -> 4 -> 6 in one frame
    EXPECT_EQ(f->m_eState, eHotStreakState_Dancing);
    EXPECT_EQ(look(f), 0);
    EXPECT_TRUE(f->m_bArmed);
    f->process(1.0f / 30);
    EXPECT_EQ(f->m_eState, eHotStreakState_Outro);
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_IdleOutro);
    EXPECT_TRUE(f->m_bArmed);
    f->process(1.0f / 30);
    EXPECT_FALSE(f->m_bArmed);
    EXPECT_EQ(f->m_eState, eHotStreakState_Outro);
    beat(9, 0, true);
    f->process(1.0f / 30);
    EXPECT_EQ(playing(f), anim(f, "outro_idle_120bpm_a1"));

    // Each armed state falls where the table says; the outro disarms.
    const struct {
        // Grading is still off here. Calling the check directly shows a single fall without the
        // frame's own state handling, so 3 stops at 4 instead of running on to 6. States 4 and 5
        // are left for the frame to finish.
        int from, to;
        bool armed;
    } falls[] = {{0, 7, true}, {1, 6, true}, {2, 4, true}, {3, 4, true}, {4, 4, true},
                 {5, 5, true}, {6, 7, true}, {7, 7, false}};
    for (const auto& c : falls) {
        f->m_bArmed = true;
        f->m_eState = c.from;
        f->vCheckEndOfDancing();
        EXPECT_EQ(f->m_eState, c.to) << c.from;
        EXPECT_EQ(f->m_bArmed, c.armed) << c.from;
    }
    // A prop that never saw the dancing stays in its intro.
    CDancingFurniture* idle = furniture();
    // Being unarmed is what keeps it in state 0: in the table above an armed prop in state 0 falls
    // to the outro.
    idle->process(1.0f / 30);
    EXPECT_EQ(idle->m_eState, eHotStreakState_BeforeDancing);
}

TEST_F(HotStreakMachine, TheIdlesPlayAtTheSongsTempoAndRestartEveryMeasure)
{
    CDancingFurniture* f = dancingFurniture();
    const struct {
        float songBPM;
        std::initializer_list<float> chart;
        // The speed is the tempo of the measure after this one divided by the animations' 120.
        // Measure 0 of {0, 90, 60} looks at 90 and gives 0.75; measure 1 looks at 60 and gives
        // 0.5. A chart tempo of 0 means the song's own.
        int measure;
        float speed;
    } cases[] = {
        {150.0f, {}, 0, 1.25f},            // the song's tempo
        {120.0f, {}, 0, 1.0f},
        {120.0f, {0, 90, 60}, 0, 0.75f},   // the next measure's own tempo
        {120.0f, {0, 90, 60}, 2, 1.0f},    // wraps to measure 0, which keeps the song's
        {150.0f, {0, 90, 60}, 1, 0.5f},
    };
    for (const auto& c : cases) {
        if (c.chart.size()) {
            useChart(c.chart);
        } else {
            delete chart;
            chart = nullptr;
        }
        // The chart has just been replaced, so the prop's block pointer and count are cleared;
        // otherwise they could still describe the previous chart.
        f->m_poSongBlocks = nullptr;
        f->m_nNumSongBlocks = 0;
        metronome->m_fBPM = c.songBPM;
        beat(c.measure, 0, true);
        // A frame of zero length lets the restart happen without advancing the animation, so the
        // frame can be compared with exactly 0.
        f->process(0.0f);
        EXPECT_FLOAT_EQ(f->m_fAnimSpeed, c.speed) << c.songBPM << " measure " << c.measure;
        EXPECT_FLOAT_EQ(channel0(f).speed, c.speed);
        EXPECT_EQ(playing(f), anim(f, "idle_120bpm_a1"));
        EXPECT_FLOAT_EQ(channel0(f).frame, 0.0f);
    }
    // Between measures the idle runs on; the next measure restarts it.
    metronome->m_fBPM = 120.0f;
    between();
    for (int i = 0; i < 5; ++i)
        f->process(1.0f / 30);
    EXPECT_GT(channel0(f).frame, 2.0f);
    // Only beat 0 restarts the idle. Beat 2 of a measure must leave the animation where it was.
    beat(4, 2, true);  // a beat inside the measure
    f->process(0.0f);
    EXPECT_GT(channel0(f).frame, 2.0f);
    beat(5, 0, true);
    f->process(0.0f);
    EXPECT_FLOAT_EQ(channel0(f).frame, 0.0f);
}

TEST_F(HotStreakMachine, PlayAnimChangesTheLoopUnlessPassingAndRefusesOtherValues)
{
    CDancingFurniture* f = dancingFurniture();
    // The call selects the loop; the measure start below is what gets it playing.
    EXPECT_TRUE(f->vPlayAnim(eHotStreakAnim_IdleOutro));
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_IdleOutro);
    beat(1, 0, true);
    f->process(1.0f / 30);
    EXPECT_EQ(playing(f), anim(f, "outro_idle_120bpm_a1"));

    for (int bad : {int(eHotStreakAnim_count), -1, 12}) {
        // Emptied on each pass so that exactly one warning can be expected per refused value.
        sWarnings.clear();
        EXPECT_FALSE(f->vPlayAnim(bad));
        EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_IdleOutro);
        ASSERT_EQ(sWarnings.size(), 1u);
        EXPECT_NE(sWarnings[0].find("CHotStreakObject::vPlayAnim(): No such animation use hHotStreakAnim enumeration"),
                  std::string::npos)
            << sWarnings[0];
    }
    f->m_eState = eHotStreakState_Passing;
    // While passing, a valid value is still accepted with true but the current animation is kept,
    // so the result does not tell whether the loop changed.
    EXPECT_TRUE(f->vPlayAnim(eHotStreakAnim_IdleHS));
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_IdleOutro);
}

TEST_F(HotStreakMachine, SetUpStartsTheMachineAndFillsTheTableWithTheIdleForMissingAnimations)
{
    CDancingFurniture* f = furniture();
    EXPECT_TRUE(lastWarnings.empty());
    const uint32_t wanted = kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing;
    EXPECT_EQ(f->actorFlags & wanted, wanted);
    EXPECT_STREQ(f->charInfoFilename, "Chair_Wood.cit");
    const CGameDefModelInstance::SAnimationLookup* table = f->m_oModelInstance.getLookupArray();
    // The model instance points at the prop's own array instead of a copy, so the array has to
    // stay valid as long as the model uses it.
    ASSERT_EQ(table, f->m_aoAnimLookup);
    ASSERT_EQ(f->m_oModelInstance.getLookupCount(), int(eHotStreakAnim_count));
    // The table's order: Idle, IdleIntro, IdleOutro, StartHS, IdleHS.
    const int order[] = {1, 0, 2, 3, 4};
    const char* names[] = {"idle_120bpm_a1", "intro_idle_120bpm_a1", "outro_idle_120bpm_a1", "hs_start_120bpm_a1",
                           "hs_idle_120bpm_a1"};
    for (int i = 0; i < 5; ++i) {
        // The value is not the position: slot 0 holds value 1 and slot 1 holds value 0. An entry
        // therefore has to be found by its value, not by using the value as an index.
        EXPECT_EQ(table[i].value, order[i]);
        EXPECT_STREQ(table[i].name, names[i]);
        EXPECT_EQ(table[i].index, anim(f, names[i]));
    }

    // A set-up starts the machine again.
    f->m_eState = eHotStreakState_HotStreak;
    // Every field of the machine is given a non-starting value first, so the zeros below can only
    // come from the second set-up.
    f->m_eRequestedType = f->m_eShownType = 2;
    f->m_bArmed = true;
    ASSERT_TRUE(setUp(f)) << lastError;
    EXPECT_EQ(f->m_eState, 0);
    EXPECT_EQ(f->m_eRequestedType, 0);
    EXPECT_EQ(f->m_eShownType, 0);
    EXPECT_FALSE(f->m_bArmed);

    // A model with only the idle plays the idle for every value.
    CDancingFurniture* bare = make<CDancingFurniture>("", "chair_bare");
    ASSERT_TRUE(setUp(bare)) << lastError;
    EXPECT_TRUE(lastWarnings.empty());
    // A missing animation has both its name and its index replaced by the idle's, while the set-up
    // still succeeds without a warning.
    for (const auto& entry : bare->m_aoAnimLookup) {
        EXPECT_STREQ(entry.name, "idle_120bpm_a1");
        EXPECT_EQ(entry.index, anim(bare, "idle_120bpm_a1"));
    }
    bare->vHotStreak(eHotStreakType_OnlyP1);
    bare->process(1.0f / 30);
    EXPECT_EQ(playing(bare), anim(bare, "idle_120bpm_a1"));

    // Without the idle: a warning, and nothing resolves.
    CDancingFurniture* empty = make<CDancingFurniture>("", "chair_empty");
    std::strcpy(empty->name, "Stool");
    ASSERT_TRUE(setUp(empty)) << lastError;
    ASSERT_EQ(lastWarnings.size(), 1u);
    EXPECT_EQ(lastWarnings[0], "Stool CHotStreakObject::setup(): idle_120bpm_a1 must exist");
    // Even the fallback is missing here, so every entry keeps -1. The set-up still returns true,
    // and the frame below has to cope with such a table.
    for (const auto& entry : empty->m_aoAnimLookup)
        EXPECT_EQ(entry.index, -1);
    empty->process(1.0f / 30);  // plays nothing, harmlessly
}

TEST_F(HotStreakMachine, WithoutTheSongsActorsThePropIdlesAtItsOwnTempo)
{
    CDancingFurniture* f = furniture();
    delete metronome;
    // Both pointers are cleared after the delete so that no freed actor is left within reach of
    // the frames below.
    metronome = nullptr;
    delete detection;
    detection = nullptr;
    for (int i = 0; i < 40; ++i)
        f->process(1.0f / 30);
    // With no metronome the speed stays at 1, and with no detection the prop is never armed. Forty
    // frames, over a second, leave it in the intro, which began without any beat.
    EXPECT_FLOAT_EQ(f->m_fAnimSpeed, 1.0f);
    EXPECT_EQ(f->m_eState, eHotStreakState_BeforeDancing);
    EXPECT_EQ(playing(f), anim(f, "intro_idle_120bpm_a1"));
}

}  // namespace hotstreakmachinetest
