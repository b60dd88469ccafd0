// The character's animation side, through a model instance playing real
// animations: ranges, starting animations, the signals, sounds and
// footsteps the animations fire, camera shakes, and master/slave syncing.
#include "tests/game/actors/character_anim_fixture.h"

#include <cstring>
#include <memory>

#include "engine/game/editortools_prims.h"
#include "engine/render/display_list.h"

namespace charanimtest {

using namespace charanimfix;

// Fixture for tests that drive characters through real animation playback. The rig is a member, so
// it is built before SetUp and destroyed after TearDown; characters therefore go first, while
// their model instances, which the rig owns and deletes, still exist.
class CharacterAnim : public ::testing::Test {
protected:
    void SetUp() override
    {
        installGameCinematicServices();
        installCharacterViewServices();
        // The signals test expects a shake strength and duration of 0 until its first shake
        // signal, so the global view must not carry a shake over from an earlier test.
        gRenderView->reset();
    }
    void TearDown() override
    {
        // A null entry marks a character that the test already released itself. Releasing it again
        // would touch a deleted object, so a test that calls rig.release directly must null its
        // entry first.
        for (CAnimTestCharacter* c : made)
            if (c)
                rig.release(c);
    }
    CAnimTestCharacter* make(const char* name)
    {
        // Entries keep the order of the make calls, which is why tests can null made[0] or made[1]
        // for the first or second character they made.
        made.push_back(rig.make(name));
        return made.back();
    }
    // Plays the animation from frame 0 and advances the character's model
    // by frames at 30 frames a second through the character.
    static void play(CAnimTestCharacter* c, int animation, float frames)
    {
        // The tween of 0 lets the whole time go into frames: asking for 15 frames advances by 0.5
        // s and lands on frame 15. Signals, sounds and effects on the frames passed fire during
        // the advance.
        c->setAnimation(animation, 0.0f, 0.0f, 0);
        c->advanceAnimation(frames / 30.0f);
        // Poses the instance at the frame just reached, because callers go on to look at bone
        // positions and the bounding box.
        c->getModelInstance()->poseToAnimation();
    }

    CCharacterAnimRig rig;
    std::vector<CAnimTestCharacter*> made;
};

TEST_F(CharacterAnim, FindsTheSkeletonsRangesAndPlaysThemOnChannelZero)
{
    CAnimTestCharacter* who = make("ranger");
    // The lookup already ran inside rig.make. The rig names jump, getup and master sync ranges, so
    // those slots hold the rig's values, while slots for names it lacks hold -1.
    EXPECT_EQ(kJumpRange, who->animRanges[eAniRange_Jump]);
    EXPECT_EQ(kGetupRange, who->animRanges[eAniRange_Getup]);
    EXPECT_EQ(kMasterSyncRange, who->animRanges[eAniRange_MasterSync]);
    EXPECT_EQ(-1, who->animRanges[eAniRange_SlaveSync]);
    EXPECT_EQ(-1, who->animRanges[eAniRange_Stand]);

    // The walk's jump range runs from frame 10 to 20.
    const struct {
        float frames;
        bool jumping;
    } cases[] = {{5, false}, {10, true}, {15, true}, {20, true}, {25, false}};
    // Both ends of the range count as inside: frames 10 and 20 are jumping, 5 and 25 are not.
    for (const auto& c : cases) {
        play(who, kWalk, c.frames);
        EXPECT_EQ(c.jumping, who->isPlayingRange(eAniRange_Jump)) << c.frames;
    }
    // The getup range spans frames 0 to 30 of this animation, so frame 3 is inside it. The jump
    // range belongs to the walk and must not show up here.
    play(who, kPose20, 3);
    EXPECT_TRUE(who->isPlayingRange(eAniRange_Getup));
    EXPECT_FALSE(who->isPlayingRange(eAniRange_Jump));
    // A range the skeleton lacks never plays.
    EXPECT_FALSE(who->isPlayingRange(eAniRange_SlaveSync));

    // Without a model nothing is found and nothing plays.
    CAnimTestCharacter* bare = new CAnimTestCharacter;
    // This character has no instance, so the lookup must fill the whole table with -1 instead of
    // reading a skeleton. It is not in made, so the test deletes it by hand.
    bare->findAniRanges();
    for (int r = 0; r < kCharacterAnimRanges; ++r)
        EXPECT_EQ(-1, bare->animRanges[r]) << r;
    EXPECT_FALSE(bare->isPlayingRange(eAniRange_Jump));
    deleteActor(bare);
}

TEST_F(CharacterAnim, StartsAnimationOneForANegativeOneAndTakesTheTweenAsked)
{
    CAnimTestCharacter* who = make("starter");
    // A negative index falls back to the walk, and both the channel and getCurrentAnimation must
    // report the animation really playing, not the -1 passed in.
    who->setAnimation(-1, 0.0f, 0.0f, 0);
    EXPECT_EQ(kWalk, who->getModelInstance()->channels[0].animation);
    EXPECT_EQ(kWalk, who->getCurrentAnimation().animation);
    who->setAnimation(kPose10, 3.0f, 0.0f, 0);
    EXPECT_EQ(kPose10, who->getModelInstance()->channels[0].animation);
    EXPECT_FLOAT_EQ(3.0f, who->getModelInstance()->channels[0].frame);
    // A negative tween takes the animation's own (0.2 s from the rig).
    who->setAnimation(kPose20, 0.0f, -1.0f, 0);
    EXPECT_GT(who->getModelInstance()->channels[0].tweenRemaining, 0.0f);
}

TEST_F(CharacterAnim, AdvancesByTheFrameTimeExceptAsASlaveOrForNoTime)
{
    CAnimTestCharacter* who = make("walker");
    who->setAnimation(kWalk, 0.0f, 0.0f, 0);
    // Zero and negative times must leave the frame alone, so playback cannot run backwards through
    // this call.
    who->advanceAnimation(0.0f);
    who->advanceAnimation(-1.0f);
    EXPECT_FLOAT_EQ(0.0f, who->getModelInstance()->channels[0].frame);
    who->advanceAnimation(6.0f / 30.0f);
    EXPECT_NEAR(6.0f, who->getModelInstance()->channels[0].frame, 1e-3f);
    // The autonomy step scales the frame time by the animation speed.
    who->animSpeed = 0.5f;
    // At speed 0.5 the 4 frames of time count as 2, which takes the channel from frame 6 to frame
    // 8.
    who->processAutonomy(4.0f / 30.0f);
    EXPECT_NEAR(8.0f, who->getModelInstance()->channels[0].frame, 1e-3f);
}

TEST_F(CharacterAnim, SignalsSwitchPhysicsModesAndShakeTheCamera)
{
    CAnimTestCharacter* who = make("signaller");
    who->setAnimation(kSignals, 0.0f, 0.0f, 0);
    // Held by reference, so the checks in the loop see what the latest signal wrote to the view.
    const CGameView::CShaker& shaker = gRenderView->gameShaker;
    const struct {
        float toFrame;
        int mode;
        float strength, duration;
    } steps[] = {
        {3, 1, 0, 0},        // 250: kinematic
        {5, 2, 0, 0},        // 252: free
        {7, 2, 1.0f, 1.0f},  // 903 with strength 3: clamped to 1, a second
        {9, 0, 1.0f, 1.0f},  // 251: the motors
        {11, 0, 0.0f, 2.5f}, // 903 with a negative strength and its own duration
        {13, 0, 0.1f, 1.0f}, // 903 without user data
        {15, 0, 0.1f, 1.0f}, // 305: nothing
    };
    // Signals sit on the even frames 2 to 14 and the steps stop on odd ones, so one step passes
    // exactly one signal and a wrong result points at that signal.
    float frame = 0;
    for (const auto& s : steps) {
        // Advances only by the difference from the last stop: going from 3 to 5 takes 2/30 s and
        // passes the signal on frame 4.
        who->advanceAnimation((s.toFrame - frame) / 30.0f);
        frame = s.toFrame;
        // Modes and shakes are checked together because a signal must leave the other's state
        // alone. The shake on frame 6 keeps mode 2, and the mode change on frame 8 keeps strength
        // 1. A strength of -2 is clamped to 0, yet its duration of 2.5 still counts.
        EXPECT_EQ(s.mode, who->physicsMode) << s.toFrame;
        EXPECT_FLOAT_EQ(s.strength, shaker.strength) << s.toFrame;
        EXPECT_FLOAT_EQ(s.duration, shaker.duration) << s.toFrame;
        // The shake ramps down over its whole length.
        EXPECT_FLOAT_EQ(0.0f, shaker.rampUpTime);
        EXPECT_FLOAT_EQ(s.duration, shaker.rampDownTime);
    }
}

// What the effect events asked of the effects system.
struct SEffectCall {
    std::string what;
    int bone;
    std::string tag;
};
// Global because the hook lambdas below capture nothing and need somewhere to record their calls.
// The test clears it before installing them.
std::vector<SEffectCall> gCharacterEffectCalls;

TEST_F(CharacterAnim, EffectEventsStartOnABoneOfTheModelOrATagOnly)
{
    // The hooks are shared by the whole program, so they are saved here and put back before the
    // first ASSERT, which would leave the test early on failure.
    const SAnimationEffectHooks saved = gAnimationEffectHooks;
    gCharacterEffectCalls.clear();
    gAnimationEffectHooks.startEffect = [](const char* name, int, bool) {
        gCharacterEffectCalls.push_back({std::string("start ") + name, -1, ""});
        return 5;
    };
    gAnimationEffectHooks.attachToBone = [](int, const CDeformableModelInstance*, const CVector*, const CMatrix*,
                                            int bone) {
        gCharacterEffectCalls.push_back({"bone", bone, ""});
        return true;
    };
    gAnimationEffectHooks.attachToTag = [](int, const CDeformableModelInstance*, const CVector*, const CMatrix*,
                                           const char* tag) {
        gCharacterEffectCalls.push_back({"tag", -1, tag});
        return true;
    };
    CAnimTestCharacter* who = make("sparkler");
    // Gives the chance rolls a known starting point. The effects used have chances of only 1 and
    // 0, so the outcome is settled by the chance itself.
    gRandomNumber = 5;
    // Eleven frames pass all five effect events, on frames 2, 4, 6, 8 and 10.
    play(who, kEffects, 11);
    gAnimationEffectHooks = saved;
    // Five events give four calls, two for each effect that starts. Bone 3 and the tag "hand" each
    // give a start and an attach. Bone 40, which the rig lacks, the effect with neither bone nor
    // tag, and the one of chance 0 give nothing, not even a start.
    ASSERT_EQ(4u, gCharacterEffectCalls.size());
    EXPECT_EQ("start spark", gCharacterEffectCalls[0].what);
    EXPECT_EQ("bone", gCharacterEffectCalls[1].what);
    EXPECT_EQ(3, gCharacterEffectCalls[1].bone);
    EXPECT_EQ("start spark", gCharacterEffectCalls[2].what);
    EXPECT_EQ("tag", gCharacterEffectCalls[3].what);
    EXPECT_EQ("hand", gCharacterEffectCalls[3].tag);
}

TEST_F(CharacterAnim, ACinematicFrameTakesTheBoxOfThePose)
{
    CAnimTestCharacter* who = make("extra");
    // This animation puts the hips at x = 60, so a box taken from the pose must reach beyond 50,
    // which the last check relies on.
    play(who, kFar, 1);
    who->onCinematApplied(true);
    const CBoundingBox3D& box = who->getModelInstance()->getGoodBoundingBox();
    // The actor's own box must equal the model's exactly, showing that applying the cinematic
    // frame copied the posed box to the actor.
    EXPECT_EQ(box.min, asActorBase(who)->getBoundingBox().min);
    EXPECT_EQ(box.max, asActorBase(who)->getBoundingBox().max);
    EXPECT_GT(box.max.x, 50.0f);
}

// The developer display's lines, in the order added.
std::vector<const CDisplayListPrim_Text3DPos*> debugLines(const CDisplayList& list)
{
    std::vector<const CDisplayListPrim_Text3DPos*> lines;
    // The cast holds only while the list's 2D nodes are all text lines, as they are when nothing
    // but the animation display was added. The pointers come from the list's nodes, so they must
    // be gathered again after a reset.
    for (int i = 0; i < list.node2DCount; ++i)
        lines.push_back(static_cast<const CDisplayListPrim_Text3DPos*>(list.nodes2D[i].userData));
    return lines;
}

TEST_F(CharacterAnim, TheDeveloperDisplayLabelsThePlayingAnimations)
{
    CAnimTestCharacter* who = make("Dancer");
    who->pos = CVector(10, 0, 0);
    play(who, kPose10, 3);
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    // Both switches are global, so their values are kept and put back at the end. With both off
    // the call must add no lines at all.
    const bool savedShow = gShowAnimationsInfo, savedChannels = gShowAnimationChannelsInfo;
    gShowAnimationsInfo = gShowAnimationChannelsInfo = false;
    who->addDebugAniToDisplayList(*list);
    EXPECT_EQ(0, list->node2DCount);

    // Channel 0 only: the name, then its four lines in green.
    gShowAnimationsInfo = true;
    who->addDebugAniToDisplayList(*list);
    std::vector<const CDisplayListPrim_Text3DPos*> lines = debugLines(*list);
    // One line for the name plus four for channel 0 makes five. The animation is at frame 3 with
    // no tween running, which is what the texts below spell out.
    ASSERT_EQ(5u, lines.size());
    EXPECT_STREQ("Dancer", lines[0]->text);
    EXPECT_EQ(0xFFFFFFFFu, lines[0]->colour);
    EXPECT_STREQ("Current: pose10 -  3.00", lines[2]->text);
    EXPECT_STREQ("Tween: NONE", lines[3]->text);
    EXPECT_STREQ("tweenPct:  0.00", lines[4]->text);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(0xFF00C000u, lines[size_t(i)]->colour) << i;
        EXPECT_GT(lines[size_t(i)]->yOffset, lines[size_t(i - 1)]->yOffset);
    }
    // Three feet above the root, in the world.
    EXPECT_EQ(CVector(10, 3, 0), lines[0]->position);

    // Every channel: idle channels in red.
    list->reset();
    gShowAnimationChannelsInfo = true;
    who->addDebugAniToDisplayList(*list);
    lines = debugLines(*list);
    const int channels = who->getModelInstance()->getChannelCount();
    // The name appears once and each channel adds four lines, playing or not. With 4 channels, for
    // example, that would be 17 lines, 12 of them red.
    ASSERT_EQ(size_t(1 + 4 * channels), lines.size());
    int red = 0;
    for (const CDisplayListPrim_Text3DPos* line : lines)
        red += line->colour == 0xFFC00000u;
    // Only channel 0 is playing, so the four lines of each remaining channel are red.
    EXPECT_EQ(4 * (channels - 1), red);
    gShowAnimationsInfo = savedShow;
    gShowAnimationChannelsInfo = savedChannels;
}

// ---------------------------------------------------------------------------
// Sounds and footsteps through the program's sound layer

class CharacterSounds : public CharacterAnim {
protected:
    void SetUp() override
    {
        // The base sets up the services and the view before the sound layer is started on top of
        // them.
        CharacterAnim::SetUp();
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        // The event names must match their users: "Never" and "Always" are the sounds named by the
        // rig's sounds animation, and the step names are those that walker() caches.
        HostBytes chunk = CBankBuilder::packageContent(
            toneEventBank(0x4650, {"Never", "Always", "step_ground1", "step_ground2", "step_ground5"}, 1920));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("Steps", stream));
        CStrList warnings;
        FastString error;
        // The rig was loaded when the fixture was constructed, before this bank existed. Caching
        // the skeleton again lets its sound events find their names in the bank.
        rig.rig.skeleton.cache(error, warnings);
        // Baseline for posts(), taken after the bank is loaded so that setup work is not counted.
        first = SND::SoundEngine::g_PlayingID;
    }
    void TearDown() override
    {
        // Characters are released first, while the sound layer is still running; only then is it
        // stopped and the clock put back to its default.
        CharacterAnim::TearDown();
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Posts since the bank loaded.
    uint32_t posts() const { return SND::SoundEngine::g_PlayingID - first; }
    // A walker with footsteps for grounds 1, 2 and 5 (none for 0 and 3).
    CAnimTestCharacter* walker()
    {
        CAnimTestCharacter* who = make("stepper");
        // Ground 1 is given a sound on purpose: when the footstep test finds it silent, that comes
        // from a rule in playFootstep and not from a missing sound.
        for (int g : {1, 2, 5})
            who->footstepSounds[g].cache(("step_ground" + std::to_string(g)).c_str());
        return who;
    }

    uint32_t first = 0;
};

TEST_F(CharacterSounds, ASoundEventOfChanceZeroNeverPlaysAndOfChanceOneAlways)
{
    CAnimTestCharacter* who = make("singer");
    gRandomNumber = 99;
    const int loops = 20;
    for (int i = 0; i < loops; ++i) {
        // Restarting at frame 0 makes both sound events come up again in each pass.
        who->setAnimation(kSounds, 0.0f, 0.0f, 0);
        who->advanceAnimation(5.0f / 30.0f);  // frames 2 and 4: both events
    }
    // Twenty passes meet 40 events but must post 20 sounds. One play of "Never" would raise the
    // count and one miss of "Always" would lower it.
    EXPECT_EQ(uint32_t(loops), posts());
}

TEST_F(CharacterSounds, FootstepsPlayTheGroundsSoundAtAFootNearTheActor)
{
    CAnimTestCharacter* who = walker();
    // Posing matters here, since the distance to the foot is measured from the posed bones: the
    // hips are beyond the 50 foot limit while bone 0 stays at the actor.
    play(who, kFar, 1);  // the hips stand 60 feet out; the root stays home
    const struct {
        int ground, bone;
        bool plays;
        const char* what;
    } cases[] = {
        {2, 0, true, "the root bone, ground 2"},
        {2, kHipsBone, false, "a foot more than 50 feet away"},
        {2, 60, true, "bone 60 is no foot: bone 0"},
        {2, -1, true, "no bone: bone 0"},
        {2, 55, true, "bone 55 is no foot: bone 0"},
        {1, 0, false, "ground 1 is silent"},
        {0, 0, true, "ground 0 sounds like ground 2"},
        {5, 0, true, "ground 5's own sound"},
        {-3, 0, false, "a ground type below the table"},
        {34, 0, false, "a ground type past the table"},
    };
    for (const auto& c : cases) {
        // Ground 0 has no sound in walker(), so its step can only come from borrowing ground 2's.
        // Types -3 and 34 lie outside the table and must be refused before it is indexed.
        who->groundType = c.ground;
        const uint32_t before = posts();
        // The return value and the number of posts are checked separately, so a call that claims
        // success without posting, or posts twice, fails.
        EXPECT_EQ(c.plays, who->playFootstep(eAnimSignal_LeftFootstep, c.bone)) << c.what;
        EXPECT_EQ(c.plays ? 1u : 0u, posts() - before) << c.what;
    }
    // Ground 3 has no sound of its own: it plays nothing.
    who->groundType = 3;
    // Ground 3 is a valid type with an empty slot, unlike the refused types above, so only the
    // absence of a post is checked and not the return value.
    const uint32_t before = posts();
    who->playFootstep(eAnimSignal_LeftFootstep, 0);
    EXPECT_EQ(0u, posts() - before);
}

TEST_F(CharacterSounds, FootstepSignalsPlayOnlyWithTheFeetOnTheFloor)
{
    CAnimTestCharacter* who = walker();
    who->groundType = 2;
    // Both feet are bone 0, the root, so moving the actor's height moves both feet by the same
    // amount against the floor at 1.0.
    who->leftFoot = 0;
    who->rightFoot = 0;
    who->floor = 1.0f;
    const struct {
        float y;
        unsigned steps;
    } cases[] = {{1.0f, 2}, {1.2f, 2}, {1.25f, 2}, {1.3f, 0}, {0.7f, 0}, {0.8f, 2}};
    // The foot may be a little off the floor either way: 1.25 and 0.8 still step, 1.3 and 0.7 do
    // not. Both feet share one height, so the result is two steps or none.
    for (const auto& c : cases) {
        who->pos.y = c.y;
        const uint32_t before = posts();
        // Starting at frame 15 skips the physics and shake signals on frames 2 to 14. Four frames
        // more reach 19, past the footsteps on 16 and 18.
        who->setAnimation(kSignals, 15.0f, 0.0f, 0);
        who->advanceAnimation(4.0f / 30.0f);  // frames 16 and 18: left, right
        EXPECT_EQ(c.steps, posts() - before) << c.y;
    }
}

// ---------------------------------------------------------------------------
// Syncing

TEST_F(CharacterAnim, SyncingFailsWithTheCharactersNameAndTheReason)
{
    CAnimTestCharacter* master = make("Leader");
    CAnimTestCharacter* slave = make("Follower");
    FastString error;
    EXPECT_FALSE(CCharacter::startSyncingAnimation(nullptr, slave, "walk", error));
    EXPECT_STREQ("CCharacter::startSyncingAnimation called with NULL 'master' ptr", error);
    EXPECT_FALSE(CCharacter::startSyncingAnimation(master, nullptr, "walk", error));
    EXPECT_STREQ("CCharacter::startSyncingAnimation called with NULL 'slave' ptr", error);
    // Neither character has this animation, yet the message names the master, so the master's
    // lookup comes first.
    EXPECT_FALSE(CCharacter::startSyncingAnimation(master, slave, "tango", error));
    EXPECT_STREQ("Syncing error - 'Leader' can't find/resolve animation 'tango'", error);
    // A slave without a model fails by its own name.
    slave->setModelInstance(nullptr);
    EXPECT_FALSE(CCharacter::startSyncingAnimation(master, slave, "walk", error));
    EXPECT_STREQ("Syncing error - 'Follower' can't find/resolve animation 'walk'", error);
    // None of the failed calls may leave half a link behind, on either side.
    EXPECT_EQ(nullptr, master->getSyncSlave());
    EXPECT_EQ(nullptr, slave->getSyncMaster());
}

TEST_F(CharacterAnim, TheSlaveFollowsItsMastersFrameAfterIt)
{
    CAnimTestCharacter* master = make("Leader");
    CAnimTestCharacter* slave = make("Follower");
    // The two priorities are far apart so that a changed and a restored value cannot be confused:
    // the slave must go from 7 to 101 and back to 7.
    asActorBase(master)->processPriority = 100;
    asActorBase(slave)->processPriority = 7;
    slave->physicsMode = 0;
    master->scriptAnimation = 3;
    FastString error;
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, slave, "pose10", error)) << (const char*)error;
    EXPECT_EQ(slave, master->getSyncSlave());
    EXPECT_EQ(master, slave->getSyncMaster());
    // One above the master's 100, which places the slave just after it in the processing order,
    // when the master's frame is already known.
    EXPECT_EQ(101, asActorBase(slave)->processPriority);
    EXPECT_EQ(1, slave->physicsMode);
    EXPECT_TRUE(slave->characterCollisionDisabled);
    EXPECT_EQ(kPose10, master->getModelInstance()->channels[0].animation);
    EXPECT_EQ(kPose10, slave->getModelInstance()->channels[0].animation);
    // Starting a sync drops the script animation set above, leaving the synced one in charge.
    EXPECT_EQ(-1, master->scriptAnimation);

    // The slave does not advance itself; the master carries it along.
    slave->advanceAnimation(5.0f / 30.0f);
    EXPECT_FLOAT_EQ(0.0f, slave->getModelInstance()->channels[0].frame);
    // Only the master is advanced. The slave's frame must match without a call of its own, and the
    // check for a frame above 0 rules out both standing still.
    master->advanceAnimation(0.5f);  // tween, then 5 frames... whatever it reaches
    EXPECT_FLOAT_EQ(master->getModelInstance()->channels[0].frame, slave->getModelInstance()->channels[0].frame);
    EXPECT_GT(slave->getModelInstance()->channels[0].frame, 0.0f);
    // Neither can start another sync.
    EXPECT_FALSE(master->okToSyncMe());
    EXPECT_FALSE(slave->okToSyncMe());

    // Ending it: the slave is itself again, upright.
    slave->orient = CEulerAngles(0.3f, 1.0f, -0.2f);
    // Stopping gives back the priority and physics mode held before the sync and turns character
    // collisions on again. Pitch and bank are zeroed, but heading 1.0 stays, so the slave stands
    // up without turning.
    CCharacter::stopSyncingAnimation(master, slave);
    EXPECT_EQ(nullptr, master->getSyncSlave());
    EXPECT_EQ(nullptr, slave->getSyncMaster());
    EXPECT_EQ(7, asActorBase(slave)->processPriority);
    EXPECT_EQ(0, slave->physicsMode);
    EXPECT_FALSE(slave->characterCollisionDisabled);
    EXPECT_FLOAT_EQ(0.0f, slave->orient.pitch);
    EXPECT_FLOAT_EQ(1.0f, slave->orient.heading);
    EXPECT_FLOAT_EQ(0.0f, slave->orient.bank);
    EXPECT_TRUE(master->okToSyncMe());
    EXPECT_TRUE(slave->okToSyncMe());
    // Null arguments are no error.
    CCharacter::stopSyncingAnimation(nullptr, nullptr);
}

TEST_F(CharacterAnim, ABusyMasterLeavesTheNewSlaveAsItWasButUpright)
{
    CAnimTestCharacter* master = make("Leader");
    CAnimTestCharacter* first = make("First");
    CAnimTestCharacter* second = make("Second");
    FastString error;
    // Makes the master busy, so the next attempt is refused for that reason and not for a missing
    // animation.
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, first, "pose10", error));

    // The values from here on differ from those a sync would set, such as mode 1 and animation
    // pose10, so a change left behind by the refused attempt would show.
    second->setAnimation(kPose20, 4.0f, 0.0f, 0);
    second->scriptAnimation = kPose20;
    second->physicsMode = 2;
    asActorBase(second)->processPriority = 55;
    second->pos = CVector(3, 4, 5);
    const CEulerAngles leaning(0.4f, 2.0f, 0.1f);
    second->setPosEulerAngles(nullptr, &leaning);
    // The refusal must leave the existing pair intact and the newcomer's animation, frame, mode,
    // priority and position as they were. Only its lean goes: pitch 0.4 and bank 0.1 become 0
    // while heading stays 2.0.
    EXPECT_FALSE(CCharacter::startSyncingAnimation(master, second, "pose10", error));
    EXPECT_STREQ("'Leader' can't start new sync - already involved in syncing with someone else", error);
    EXPECT_EQ(nullptr, second->getSyncMaster());
    EXPECT_EQ(first, master->getSyncSlave());
    EXPECT_EQ(kPose20, second->getModelInstance()->channels[0].animation);
    EXPECT_FLOAT_EQ(4.0f, second->getModelInstance()->channels[0].frame);
    EXPECT_EQ(kPose20, second->scriptAnimation);
    EXPECT_EQ(2, second->physicsMode);
    EXPECT_EQ(55, asActorBase(second)->processPriority);
    EXPECT_FALSE(second->characterCollisionDisabled);
    EXPECT_EQ(CVector(3, 4, 5), second->pos);
    EXPECT_FLOAT_EQ(0.0f, second->orient.pitch);
    EXPECT_FLOAT_EQ(2.0f, second->orient.heading);
    EXPECT_FLOAT_EQ(0.0f, second->orient.bank);

    // A slave that follows another master refuses by its own name.
    CAnimTestCharacter* other = make("Other");
    // Here the master is free and the slave is taken, so the message must carry the slave's name,
    // and the free master must not end up with a slave.
    EXPECT_FALSE(CCharacter::startSyncingAnimation(other, first, "pose10", error));
    EXPECT_STREQ("'First' can't start new sync - already involved in syncing with someone else", error);
    EXPECT_EQ(master, first->getSyncMaster());
    EXPECT_EQ(nullptr, other->getSyncSlave());
}

TEST_F(CharacterAnim, OnlyAFreeCharacterOutsideItsSyncAndGetupRangesCanSync)
{
    CAnimTestCharacter* who = make("dancer");
    const struct {
        int animation;
        float frame;
        bool ok;
    } cases[] = {
        {kWalk, 0, true},
        {kPose20, 3, false},      // getupAni
        {kMasterSync, 3, false},  // masterSyncAni
        {kPose10, 3, true},
    };
    for (const auto& c : cases) {
        // Both refused cases sit at frame 3 of a range running from 0 to 30. The walk at frame 0
        // is outside its jump range, and pose10 has no range.
        play(who, c.animation, c.frame);
        EXPECT_EQ(c.ok, who->okToSyncMe()) << c.animation;
    }
    CAnimTestCharacter* bare = new CAnimTestCharacter;
    // With no model there is no range to be in, and with no partner nothing else stands in the
    // way, so the answer is yes.
    EXPECT_TRUE(bare->okToSyncMe());
    deleteActor(bare);
}

TEST_F(CharacterAnim, ACharacterThatGoesAwayLeavesNoPartnerPointingAtIt)
{
    CAnimTestCharacter* master = make("Leader");
    CAnimTestCharacter* slave = make("Follower");
    FastString error;
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, slave, "walk", error));
    // Goes past the fixture to delete the master in mid-sync; its entry is nulled next so that
    // TearDown does not release it again.
    rig.release(master);
    made[0] = nullptr;
    EXPECT_EQ(nullptr, slave->getSyncMaster());
    // The slave was released as by stopSyncingAnimation.
    EXPECT_FALSE(slave->characterCollisionDisabled);

    CAnimTestCharacter* leader = make("Leader2");
    // The former slave can be synced again straight away, which shows that losing its master freed
    // it fully. This time the slave is the one deleted.
    ASSERT_TRUE(CCharacter::startSyncingAnimation(leader, slave, "walk", error));
    rig.release(slave);
    made[1] = nullptr;
    EXPECT_EQ(nullptr, leader->getSyncSlave());
    leader->advanceAnimation(0.5f);  // nothing left to carry along
}

TEST_F(CharacterAnim, SpawningEndsTheSyncOfEitherPartner)
{
    // A new life starts outside any sync: the partner forgets the spawned
    // character, so it neither drives it nor keeps a pointer to it.
    CAnimTestCharacter* master = make("Leader");
    CAnimTestCharacter* slave = make("Follower");
    asActorBase(master)->processPriority = 100;
    asActorBase(slave)->processPriority = 7;
    FastString error;
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, slave, "pose10", error)) << (const char*)error;
    // Spawning the slave must undo the link from both sides and bring its priority back from 101
    // to 7.
    slave->spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(nullptr, slave->getSyncMaster());
    EXPECT_EQ(nullptr, master->getSyncSlave());
    EXPECT_EQ(7, asActorBase(slave)->processPriority);
    EXPECT_TRUE(master->okToSyncMe());
    // Deleting the former slave before advancing the master makes the next advance a real test: a
    // pointer still held by the master would be followed into a deleted character.
    rig.release(slave);
    made[1] = nullptr;
    master->advanceAnimation(0.5f);  // nothing left to carry along

    CAnimTestCharacter* follower = make("Follower2");
    asActorBase(follower)->processPriority = 9;
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, follower, "pose10", error)) << (const char*)error;
    // The same check from the other side: the master spawns, and the follower must get back its
    // priority of 9 and its collisions.
    master->spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(nullptr, master->getSyncSlave());
    EXPECT_EQ(nullptr, follower->getSyncMaster());
    EXPECT_EQ(9, asActorBase(follower)->processPriority);
    EXPECT_FALSE(follower->characterCollisionDisabled);
    rig.release(master);
    made[0] = nullptr;
    // With its old master deleted, the follower must advance by itself and be open to a new sync.
    follower->advanceAnimation(0.5f);
    EXPECT_TRUE(follower->okToSyncMe());
}

}  // namespace charanimtest
