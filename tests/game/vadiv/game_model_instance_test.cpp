// The stage model instance: plays by index, name and lookup value, the
// already-playing test, completion and last loop, bones, materials and the
// chance of its animation events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/anim/animation_event.h"
#include "engine/entity/actor.h"
#include "engine/math/random.h"
#include "engine/render/material.h"
#include "engine/script/vesko_vm.h"
#include "engine/fx/particle_fx.h"
#include "game/vadiv/game_model_instance.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/anim/lookat_fixture.h"

namespace gamemodeltest {

// Each test starts animations, events or name lookups on a CGameDefModelInstance, steps time
// through process(), and reads back channel frames, end actions, return values and captured
// warning text. After the first test, the rest share the GameModel fixture, which loads the rig,
// binds the model, adds the channels and then binds an actor. Models, palettes and lookup tables
// are lent to the instance by pointer, so the tests detach or restore many of them before the
// owner goes. The event tests also share the global effect hooks and random state, which they set
// and put back themselves.
TEST(GameModelInstance, ProcessAdvancesTheChannels)
{
    lookat_test::CLookRig rig;
    CGameDefModelInstance instance;
    instance.setModelPtr(&rig.model);
    instance.setAnimation(2, 0.0f, 0.0f, 0);
    // The fifth argument of a play by index and the last one matter most below: the first is the
    // start frame, the second the end action. This call starts at frame 0, so a tenth of a second
    // at 30 frames a second must land on frame 3.
    instance.process(3.0f / 30.0f);
    EXPECT_NEAR(3.0f, instance.channels[0].frame, 1e-4f);
    // The model is a member of the rig, so the instance lets go of it before either is destroyed.
    instance.setModelPtr(nullptr);
}

// The spine rig's instance with all nine channels, bound to an actor.
class GameModel : public ::testing::Test {
protected:
    // The order matters: the virtual machine comes up before the actor is made, and the model is
    // bound before channels are added to it. TearDown runs the other way, deleting the actor while
    // the machine is still up.
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        rig.load();
        instance.setModelPtr(&rig.model);
        // Counting starts at 1 because channel 0 needs no adding once a model is set; the first
        // test plays on it without this loop.
        for (int i = 1; i < kGameDefChannels; ++i)
            instance.addChannel(float(i), -1, "extra", eChannelType_Replace);
        instance.vUseDFMAsPoser();
        actor = new CActor;
        // An actor away from the origin lets a world-space result be told from a model-space one.
        actor->pos = CVector(10.0f, 0.0f, 0.0f);
        instance.vSetActor(actor);
    }
    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        // A test may delete the actor itself if it then sets the pointer to null, which makes this
        // delete do nothing.
        delete actor;
        VeskoVirtualMachine::kill();
    }
    // Runs a channel forward by frames at 30 frames a second.
    void run(float frames) { instance.process(frames / 30.0f); }

    // Declared before the instance so that it is destroyed after it; the instance points at the
    // model inside.
    CInstanceRig rig;
    CGameDefModelInstance instance;
    CActor* actor = nullptr;
};

TEST_F(GameModel, ReplayingWithoutRestartBeforeTheEndLeavesTheChannelRunning)
{
    ASSERT_TRUE(instance.bAnimation_PlayByIndex(kWalk, 0, true, 0.0f, 0.0f, 1.0f, -2));
    run(10.0f);
    ASSERT_NEAR(10.0f, instance.channels[0].frame, 1e-3f);
    // The call still returns true although it changes nothing: the result means the animation is
    // playing, not that it was started.
    EXPECT_TRUE(instance.bAnimation_PlayByIndex(kWalk, 0, false, 0.0f, 0.0f, 1.0f, -2));
    EXPECT_NEAR(10.0f, instance.channels[0].frame, 1e-3f);
    // With restart it starts again.
    EXPECT_TRUE(instance.bAnimation_PlayByIndex(kWalk, 0, true, 0.0f, 0.0f, 1.0f, -2));
    EXPECT_NEAR(0.0f, instance.channels[0].frame, 1e-3f);
    // Held at its end (progress 1) it starts again without restart too.
    run(80.0f);
    // The walk ends at frame 60 and end action -2 holds the last frame, so 80 frames from 0 stop
    // at 60 and do not wrap to 20.
    ASSERT_NEAR(60.0f, instance.channels[0].frame, 1e-3f);
    EXPECT_TRUE(instance.bAnimation_PlayByIndex(kWalk, 0, false, 0.0f, 0.0f, 1.0f, -2));
    EXPECT_NEAR(0.0f, instance.channels[0].frame, 1e-3f);
}

TEST_F(GameModel, TheAlreadyPlayingTestLooksAtTheChannelAskedFor)
{
    ASSERT_TRUE(instance.bAnimation_PlayByIndex(kWalk, 0, true, 0.0f, 0.0f, 1.0f, -2));
    run(10.0f);
    // Channel 3 does not play the walk: asking for it starts it there.
    EXPECT_TRUE(instance.bAnimation_PlayByIndex(kWalk, 3, false, 0.0f, 5.0f, 1.0f, -2));
    EXPECT_EQ(kWalk, instance.channels[3].animation);
    // Frame 5 is the start frame that was passed in, so the channel began afresh and did not copy
    // channel 0, which stood at 10.
    EXPECT_NEAR(5.0f, instance.channels[3].frame, 1e-3f);
    // And the playing test answers for that channel alone.
    instance.bAnimation_PlayByIndex(kPose10, 0, true, 0.0f, 0.0f, 1.0f, -2);
    EXPECT_TRUE(instance.bAnimation_PlayingByName("walk", 3));
    EXPECT_FALSE(instance.bAnimation_PlayingByName("walk", 0));
    // Channel -1 asks about every channel, and names match without regard to case. The walk is
    // still found because channel 3 plays it, though channel 0 has moved on to pose10.
    EXPECT_TRUE(instance.bAnimation_PlayingByName("WALK", -1));
    // A known animation that no channel plays and a name the skeleton lacks give the same answer.
    EXPECT_FALSE(instance.bAnimation_PlayingByName("pose20", -1));
    EXPECT_FALSE(instance.bAnimation_PlayingByName("nothing", -1));
}

TEST_F(GameModel, BadChannelsAndAnimationsAreRefusedWithTheirDiagnostics)
{
    // Channel 9 is the first past the end and kAnimationCount the first bad animation, so an
    // off-by-one in either upper bound would show here. The messages carry the arguments as
    // passed, index first.
    struct Case {
        int index, channel;
        const char* message;
    } cases[] = {
        {kWalk, 9, "CGameDefModelInstance::bAnimation_PlayByIndex(1,9): nChannel OOB\n"},
        {kWalk, -1, "CGameDefModelInstance::bAnimation_PlayByIndex(1,-1): nChannel OOB\n"},
        {kWalk, 1000, "CGameDefModelInstance::bAnimation_PlayByIndex(1,1000): nChannel OOB\n"},
        {kAnimationCount, 0, "CGameDefModelInstance::bAnimation_PlayByIndex(5,0): animation OOB\n"},
        {-1, 0, "CGameDefModelInstance::bAnimation_PlayByIndex(-1,0): animation OOB\n"},
    };
    for (const Case& c : cases) {
        CWarningCapture warnings;
        EXPECT_FALSE(instance.bAnimation_PlayByIndex(c.index, c.channel, true, 0.0f, 0.0f, 1.0f, -2)) << c.message;
        EXPECT_NE(HostString::npos, CWarningCapture::text().find(c.message)) << CWarningCapture::text();
    }
    // Animation 0 is where the channels start, and none of the refused indices is 0, so a refused
    // call that had still written its animation would be seen.
    for (int i = 0; i < kGameDefChannels; ++i)
        EXPECT_EQ(0, instance.channels[i].animation);

    CWarningCapture warnings;
    // The name resolves to index 1 and the call goes on to the play by index, so the channel
    // complaint carries that method's name and not this one's.
    EXPECT_FALSE(instance.bAnimation_PlayByName("walk", 9, true, 0.0f, 0.0f, true, 1.0f, -2));
    EXPECT_FALSE(instance.bAnimation_PlayByName("nothing", 0, true, 0.0f, 0.0f, true, 1.0f, -2));
    EXPECT_FALSE(instance.bAnimation_PlayByName(nullptr, 0, true, 0.0f, 0.0f, true, 1.0f, -2));
    // No lookup table has been set, so no value can resolve.
    EXPECT_FALSE(instance.bAnimation_PlayByEnum(42, 0, true, 0.0f, 0.0f, true, 1.0f, -2));
    const HostString& text = CWarningCapture::text();
    EXPECT_NE(HostString::npos, text.find("bAnimation_PlayByIndex(1,9): nChannel OOB"));
    EXPECT_NE(HostString::npos, text.find("bAnimation_PlayByName(nothing,0): animation invalid"));
    EXPECT_NE(HostString::npos, text.find("bAnimation_PlayByName((null),0): animation NULL"));
    EXPECT_NE(HostString::npos, text.find("bAnimation_PlayByEnum(42,0): animation invalid"));

    // Without reportErrors the failures are silent.
    CWarningCapture quiet;
    // The text is static and the earlier capture is still alive, so the check for empty text
    // relies on a new capture clearing what came before.
    EXPECT_FALSE(instance.bAnimation_PlayByName("nothing", 0, true, 0.0f, 0.0f, false, 1.0f, -2));
    EXPECT_FALSE(instance.bAnimation_PlayByEnum(42, 0, true, 0.0f, 0.0f, false, 1.0f, -2));
    EXPECT_TRUE(CWarningCapture::text().empty()) << CWarningCapture::text();
}

TEST_F(GameModel, WithoutASkeletonNothingPlaysAndNothingStops)
{
    CGameDefModelInstance bare;
    CWarningCapture warnings;
    EXPECT_FALSE(bare.bAnimation_PlayByIndex(1, 0, true, 0.0f, 0.0f, 1.0f, -2));
    EXPECT_NE(HostString::npos, CWarningCapture::text().find("bAnimation_PlayByIndex(1,0): skeleton NULL"));
    EXPECT_FALSE(bare.bAnimation_PlayByName("walk", 0, true, 0.0f, 0.0f, true, 1.0f, -2));
    EXPECT_EQ(nullptr, bare.poAnimation_GetAnimationByName("walk"));
    EXPECT_FALSE(bare.bAnimation_PlayingByName("walk", -1));
    // With nothing to play the channel counts as complete, so a caller waiting for the end does
    // not wait forever.
    EXPECT_TRUE(bare.bAnimation_Complete(0, true));
    EXPECT_EQ(-1, bare.nBone_GetIndex("hips"));
    // There is no result to check; the step must simply get by without a model.
    bare.process(1.0f);
}

TEST_F(GameModel, ALoopingChannelCompletesOnlyAfterItsLastLoop)
{
    // End action -3 loops, where -2 plays once and holds.
    ASSERT_TRUE(instance.bAnimation_PlayByName("pose10", 2, true, 0.0f, 0.0f, true, 1.0f, -3));
    run(100.0f);
    EXPECT_FALSE(instance.bAnimation_Complete(2, false));
    {
        CWarningCapture warnings;
        // The second argument chooses the answer for a looping channel: true reports it as
        // complete with a warning, false just says it is not complete.
        EXPECT_TRUE(instance.bAnimation_Complete(2, true));
        EXPECT_NE(HostString::npos, CWarningCapture::text().find(
                                        "bAnimation_Complete(pose10,2): looping animation will never complete"));
    }
    instance.vAnimation_SetLastLoop(2);
    // The last loop works by turning -3 into -2, so the current pass runs on to the end and is
    // held there.
    EXPECT_EQ(-2, instance.channels[2].endAction);
    // The channel no longer loops, so even with true the answer now depends on progress, and the
    // pass is not finished yet.
    EXPECT_FALSE(instance.bAnimation_Complete(2, true));
    // These frames cover what was left of the pass, wherever the first hundred had stopped in it.
    run(31.0f);
    EXPECT_TRUE(instance.bAnimation_Complete(2, false));
    EXPECT_TRUE(instance.bAnimation_Complete(2, true));

    // Other loop modes are left alone; a bad channel warns and changes nothing.
    instance.bAnimation_PlayByIndex(kWalk, 1, true, 0.0f, 0.0f, 1.0f, -2);
    instance.vAnimation_SetLastLoop(1);
    EXPECT_EQ(-2, instance.channels[1].endAction);
    CWarningCapture warnings;
    instance.vAnimation_SetLastLoop(9);
    // One bad channel gives two warnings, because the test for looping first asks for the blend
    // channel and then complains that it got none.
    EXPECT_NE(HostString::npos, CWarningCapture::text().find("poAnimation_GetBlendChannel(9): nChannel OOB"));
    EXPECT_NE(HostString::npos, CWarningCapture::text().find("bAnimation_LoopingCurrent(9): blend channel NULL"));
}

TEST_F(GameModel, CompletionByProgress)
{
    // No animation, and a one-frame animation (end frame 0), are complete.
    EXPECT_TRUE(instance.bAnimation_Complete(4, false));
    instance.bAnimation_PlayByIndex(kOne, 4, true, 0.0f, 0.0f, 1.0f, -2);
    EXPECT_TRUE(instance.bAnimation_Complete(4, false));
    instance.bAnimation_PlayByIndex(kWalk, 4, true, 0.0f, 0.0f, 1.0f, -2);
    // 59 of 60 frames is a progress just under 1, so the channel is not complete; the next 1.5
    // frames pass the end and are held at 60.
    run(59.0f);
    EXPECT_FALSE(instance.bAnimation_Complete(4, false));
    run(1.5f);
    EXPECT_TRUE(instance.bAnimation_Complete(4, false));
    CWarningCapture warnings;
    // Here -1 is out of range and does not mean every channel, unlike in the playing test. A bad
    // channel warns and counts as complete.
    EXPECT_TRUE(instance.bAnimation_Complete(-1, false));
    EXPECT_NE(HostString::npos,
              CWarningCapture::text().find("nAnimation_GetAnimationIndexCurrent(-1): channel OOB"));
}

TEST_F(GameModel, ALookupTableResolvesOnceAndOnlyWithASkeleton)
{
    // 99 is neither a valid animation nor the -1 of a failed lookup, so any other value afterwards
    // shows that the entry was written.
    CGameDefModelInstance::SAnimationLookup early[] = {{7, "walk", 99}, {8, "pose20", 99}};
    CGameDefModelInstance bare;
    {
        CWarningCapture warnings;
        bare.vAnimation_SetLookupArray(early, 2);
        EXPECT_NE(HostString::npos, CWarningCapture::text().find(
                                        "vAnimation_SetLookupArray: skeletonPtr NULL - can't resolve animations"));
    }
    // Without a skeleton the entries are still overwritten with -1, so a stale index is never
    // played.
    EXPECT_EQ(-1, early[0].index);
    EXPECT_EQ(-1, early[1].index);
    EXPECT_FALSE(bare.bAnimation_PlayByEnum(7, 0, true, 0.0f, 0.0f, false, 1.0f, -2));

    // The table holds a null name, a name the skeleton lacks, and the value 7 twice, once for the
    // walk and once for pose10.
    CGameDefModelInstance::SAnimationLookup table[] = {{7, "walk", 99}, {8, nullptr, 99}, {9, "pose20", 99},
                                                       {7, "pose10", 99}, {10, "missing", 99}};
    // Indices are written into the caller's own array and the instance keeps the pointer, so a
    // table must outlive its use.
    instance.vAnimation_SetLookupArray(table, 5);
    EXPECT_EQ(kWalk, table[0].index);
    EXPECT_EQ(-1, table[1].index);
    EXPECT_EQ(kPose20, table[2].index);
    EXPECT_EQ(-1, table[4].index);
    // The first entry of a value wins.
    EXPECT_TRUE(instance.bAnimation_PlayByEnum(7, 0, true, -1.0f, 0.0f, true, 1.0f, -3));
    EXPECT_EQ(kWalk, instance.channels[0].animation);
    EXPECT_EQ(-3, instance.channels[0].endAction);
    EXPECT_TRUE(instance.bAnimation_PlayByEnum(9, 1, true, 0.0f, 0.0f, true, 1.0f, -2));
    EXPECT_EQ(kPose20, instance.channels[1].animation);
    // Values 8 and 10 are in the table, but their entries resolved to -1, so they fail just as an
    // absent value does.
    EXPECT_FALSE(instance.bAnimation_PlayByEnum(8, 0, true, 0.0f, 0.0f, false, 1.0f, -2));
    EXPECT_FALSE(instance.bAnimation_PlayByEnum(10, 0, true, 0.0f, 0.0f, false, 1.0f, -2));

    // The same table again is not resolved again.
    table[0].name = "pose10";
    // The pointer and the count are unchanged, so the new name is ignored and entry 0 keeps the
    // walk. Editing a table in place therefore has no effect until it is set with another count.
    instance.vAnimation_SetLookupArray(table, 5);
    EXPECT_EQ(kWalk, table[0].index);
    // A different count is a new table.
    instance.vAnimation_SetLookupArray(table, 1);
    EXPECT_EQ(kPose10, table[0].index);
    // An empty table plays nothing.
    instance.vAnimation_SetLookupArray(nullptr, 0);
    EXPECT_FALSE(instance.bAnimation_PlayByEnum(7, 0, true, 0.0f, 0.0f, false, 1.0f, -2));
}

TEST_F(GameModel, AnimationsByName)
{
    EXPECT_EQ(rig.skeleton.getAnimation(kPose10), instance.poAnimation_GetAnimationByName("Pose10"));
    EXPECT_EQ(nullptr, instance.poAnimation_GetAnimationByName("nothing"));
    CWarningCapture warnings;
    // An unknown name gives null, and so does a null name, which also warns.
    EXPECT_EQ(nullptr, instance.poAnimation_GetAnimationByName(nullptr));
    EXPECT_NE(HostString::npos, CWarningCapture::text().find("poAnimation_GetAnimationByName: szAnimation NULL"));
}

TEST_F(GameModel, BonesInWorldSpace)
{
    EXPECT_EQ(kHipsBone, instance.nBone_GetIndex("HIPS"));
    {
        CWarningCapture warnings;
        EXPECT_EQ(-1, instance.nBone_GetIndex("tail"));
        EXPECT_NE(HostString::npos, CWarningCapture::text().find("nBone_GetIndex: : bone not found: tail"));
        EXPECT_EQ(-1, instance.nBone_GetIndex(nullptr));
        EXPECT_NE(HostString::npos, CWarningCapture::text().find("nBone_GetIndex: szBone NULL"));
    }
    // The hips rest one unit above the actor at (10, 0, 0).
    const CVector hips = instance.vecBone_GetPos("hips");
    EXPECT_NEAR(10.0f, hips.x, 1e-4f);
    EXPECT_NEAR(kHipsRestY, hips.y, 1e-4f);
    {
        CWarningCapture warnings;
        // An unknown bone name or an index out of range falls back to the actor's position, so the
        // caller still gets a point near the model.
        EXPECT_EQ(actor->pos, instance.vecBone_GetPos("tail"));
        EXPECT_EQ(actor->pos, instance.vecBone_GetPos(99));
        EXPECT_NE(HostString::npos, CWarningCapture::text().find("vecBone_GetPos: : nBone OOB"));
    }
    // Once the actor is gone the handle no longer resolves.
    delete actor;
    actor = nullptr;
    CWarningCapture warnings;
    // The bone name is good, but with no actor there is no position to fall back on, so the result
    // is the origin.
    EXPECT_EQ(CVector(0.0f, 0.0f, 0.0f), instance.vecBone_GetPos("hips"));
    EXPECT_NE(HostString::npos, CWarningCapture::text().find("vecBone_GetPos: m_hActor_This NULL"));
}

TEST_F(GameModel, MaterialsByNameAndSlot)
{
    CMaterial first, second;
    std::strcpy(first.name, "skin");
    std::strcpy(second.name, "Shirt");
    // The palette and its materials live on the stack, so the instance's own palette is saved here
    // and put back before they go out of scope.
    CMaterial* palette[2] = {&first, &second};
    CMaterial** savedPalette = instance.materialPalette;
    const int savedCount = instance.materialCount;
    instance.materialPalette = palette;
    instance.materialCount = 2;
    EXPECT_EQ(1, instance.nMaterial_ID("shirt"));
    EXPECT_EQ(0, instance.nMaterial_ID("SKIN"));
    EXPECT_EQ(-1, instance.nMaterial_ID("hat"));
    EXPECT_EQ(-1, instance.nMaterial_ID(nullptr));
    // Slots outside the palette, and a material that cannot be loaded, keep
    // what is there.
    instance.vMaterial_Swap(-1, "hat");
    // Slot 2 equals the count and is the first one outside; with the -1 above, both ends are
    // covered.
    instance.vMaterial_Swap(2, "hat");
    // This slot is valid, so it is the failed load alone that leaves the old material in place.
    instance.vMaterial_Swap(1, "no_such_material");
    EXPECT_EQ(&first, palette[0]);
    EXPECT_EQ(&second, palette[1]);
    instance.materialPalette = savedPalette;
    instance.materialCount = savedCount;
}

TEST_F(GameModel, SetupNeedsTheModelAndBindsTheActor)
{
    CGameDefModelInstance other;
    other.setModelName("no_such_model");
    FastString error;
    CStrList warnings;
    CGameDefModelInstance::SAnimationLookup table[] = {{1, "walk", -1}};
    other.vAnimation_SetLookupArray(table, 1);
    // A model that fails to load ends the setup before the actor is bound, while the lookup table
    // given earlier is kept.
    EXPECT_FALSE(other.setup(actor, error, warnings));
    EXPECT_EQ(nullptr, other.getActor());
    EXPECT_EQ(table, other.getLookupArray());
}

TEST_F(GameModel, AModelNameIsCutAfterItsModelFolderWhereverItStands)
{
    // Everything up to and including the folder skeletal and its backslash is dropped, so
    // data\skeletal\fx\star.dfm keeps fx\star.dfm. A name without that folder stays whole, and the
    // folder alone leaves an empty name.
    struct Case {
        const char* name;
        const char* kept;
    } cases[] = {
        {"skeletal\\dancer.dfm", "dancer.dfm"},
        {"data\\skeletal\\fx\\star.dfm", "fx\\star.dfm"},
        {"fx\\starspin\\starspin.dfm", "fx\\starspin\\starspin.dfm"},
        {"skeletal\\", ""},
    };
    for (const Case& c : cases) {
        CGameDefModelInstance other;
        // No disc: the model does not load, whatever its name.
        EXPECT_FALSE(other.bSetDFMModel(c.name)) << c.name;
        // The name is stored even though the load failed.
        EXPECT_STREQ(c.kept, other.getModelName()) << c.name;
    }
    CGameDefModelInstance other;
    other.setModelName("kept");
    // A null name is refused before anything is stored, so the earlier name survives.
    EXPECT_FALSE(other.bSetDFMModel(nullptr));
    EXPECT_STREQ("kept", other.getModelName());
}

// Counts the effects the events start; the handles of those started.
int effectStarts = 0;
// Kept outside the test so that the hook, a lambda without captures, can reach it.
std::vector<int> startedEffects;
// Stands in for the real start: it creates no effect and hands back 0 each time.
int countingStart(const char*, int, bool)
{
    ++effectStarts;
    return 0;
}

TEST_F(GameModel, AnEventFiresByItsChanceWithOneDrawEach)
{
    const SAnimationEffectHooks saved = gAnimationEffectHooks;
    gAnimationEffectHooks.startEffect = &countingStart;
    SAnimationEffectEventData data;
    std::memset(&data, 0, sizeof data);
    std::strcpy(data.effectName, "Sparks");
    data.bone = kHipsBone;
    SAnimationEvent event;
    event.type = eAnimationEvent_Effect;
    event.effect = &data;

    // The ranges allow 100 either side of the expected count, so 0.5 of 2000 gives 1000 and passes
    // from 900 to 1100. Chances 0 and 1 must be exact.
    struct Case {
        float probability;
        int low, high;  // fires of 2000
    } cases[] = {{0.5f, 900, 1100}, {0.0f, 0, 0}, {1.0f, 2000, 2000}, {0.25f, 400, 600}};
    for (const Case& c : cases) {
        data.probability = c.probability;
        gRandomNumber = 12345;
        uint32_t replay = 12345;
        effectStarts = 0;
        for (int i = 0; i < 2000; ++i)
            instance.animationEventHandler(&event);
        // Steps a second copy of the generator once per event. Unsigned overflow is harmless here
        // because the mask keeps just the low 31 bits.
        for (int i = 0; i < 2000; ++i)
            replay = (replay * 1103515245u + 12345u) & 0x7FFFFFFFu;
        // Equal states show one draw for each event whether or not it fired, even at chances 0 and
        // 1, so the random sequence does not depend on the chance.
        EXPECT_EQ(replay, gRandomNumber) << c.probability;
        EXPECT_GE(effectStarts, c.low) << c.probability;
        EXPECT_LE(effectStarts, c.high) << c.probability;
    }

    // A sound event without a sound draws nothing; an event without its
    // actor does nothing at all.
    SAnimationSoundEventData sound;
    std::memset(static_cast<void*>(&sound), 0, sizeof sound);
    sound.probability = 1.0f;
    sound.bone = -1;
    SAnimationEvent soundEvent;
    soundEvent.type = eAnimationEvent_Sound;
    soundEvent.sound = &sound;
    // Any draw would move this state away from 777, so one comparison covers the event without a
    // sound and the null event.
    gRandomNumber = 777;
    instance.animationEventHandler(&soundEvent);
    instance.animationEventHandler(nullptr);
    EXPECT_EQ(777u, gRandomNumber);
    instance.vSetActor(nullptr);
    effectStarts = 0;
    // At chance 1 this event would surely start its effect if the missing actor did not stop it
    // first.
    data.probability = 1.0f;
    instance.animationEventHandler(&event);
    EXPECT_EQ(777u, gRandomNumber);
    EXPECT_EQ(0, effectStarts);
    soundEvent.sound = nullptr;
    // The events point at stack data, so their pointers are cleared before they are destroyed.
    event.effect = nullptr;
    gAnimationEffectHooks = saved;
}

TEST_F(GameModel, AnEventsEffectStopsFollowingTheInstanceWhenItGoes)
{
    gQuintara->init();
    FastString error;
    CStrList warnings;
    addPackageEffect("Sparks.qnt", qnbBytes());
    // The effect must be cached before the events ask for it, or the starts below would have
    // nothing to create.
    ASSERT_TRUE(gFx->cacheEffect("Sparks.qnt", error, warnings));
    const SAnimationEffectHooks saved = gAnimationEffectHooks;
    startedEffects.clear();
    // The hooks go through to the real effect system, recording each handle on the way so that its
    // attachment can be looked up after the owner is gone.
    gAnimationEffectHooks.startEffect = [](const char* name, int group, bool heap) {
        startedEffects.push_back(gFx->startEffect(name, group, heap));
        return startedEffects.back();
    };
    gAnimationEffectHooks.attachToBone = [](int handle, const CDeformableModelInstance* model, const CVector* p,
                                            const CMatrix* m, int bone) {
        return gFx->attachEffectToDeformableModelBone(handle, model, p, m, bone);
    };
    SAnimationEffectEventData data;
    std::memset(&data, 0, sizeof data);
    std::strcpy(data.effectName, "Sparks");
    data.probability = 1.0f;
    data.bone = kHipsBone;
    SAnimationEvent event;
    event.type = eAnimationEvent_Effect;
    event.effect = &data;

    // Made on the heap so that it can be destroyed in the middle of the test while its effects
    // live on.
    CGameDefModelInstance* owner = new CGameDefModelInstance;
    owner->setModelPtr(&rig.model);
    owner->vSetActor(actor);
    // More effects than the instance tracks: every one is freed from it.
    for (int i = 0; i < kGameDefEventEffects + 3; ++i)
        owner->animationEventHandler(&event);
    // Making room in the tracking list does not end an effect: all of them still exist.
    ASSERT_EQ(kGameDefEventEffects + 3, gQuintara->getInstanceCount());
    // The three oldest already stopped following to make room.
    ASSERT_EQ(size_t(kGameDefEventEffects + 3), startedEffects.size());
    for (size_t i = 0; i < startedEffects.size(); ++i)
        EXPECT_EQ(i < 3 ? eEffectAttach_None : eEffectAttach_DeformableModel,
                  gQuintara->resolve(startedEffects[i])->attachType)
            << i;
    owner->setModelPtr(nullptr);
    delete owner;
    // A step after the delete makes the effects update without their owner; one still attached
    // would read the bones of a destroyed instance.
    gQuintara->process(1.0f / 30.0f, 0);
    for (int handle : startedEffects) {
        // The handles must still resolve: losing the owner detaches an effect but does not remove
        // it.
        ASSERT_NE(nullptr, gQuintara->resolve(handle));
        EXPECT_EQ(eEffectAttach_None, gQuintara->resolve(handle)->attachType);
    }
    gAnimationEffectHooks = saved;
    gQuintara->kill();
    event.effect = nullptr;
}

}  // namespace gamemodeltest
