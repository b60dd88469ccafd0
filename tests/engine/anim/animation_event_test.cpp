// Animation events: their records in skeleton files, the checks on what
// they point into, caching of their sounds and effects, the cursor a
// channel starts from, and the owners' handling by probability.
#include "engine/anim/animation_event.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/random.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/support/userdata_builder.h"
#include "tests/engine/fx/qnb_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace animeventtest {

// The defaults give a record with probability 1, bone -1 and an empty tag, so a test spells out
// just the fields it is about.
SSkbBuildSoundEvent soundRecord(const char* name, float probability = 1.0f, int bone = -1, const char* tag = "")
{
    SSkbBuildSoundEvent s;
    s.name = name;
    s.probability = probability;
    s.bone = bone;
    s.tag = tag;
    return s;
}

SSkbBuildEffectEvent effectRecord(const char* name, float probability = 1.0f, int bone = -1, const char* tag = "")
{
    SSkbBuildEffectEvent e;
    e.name = name;
    e.probability = probability;
    e.bone = bone;
    e.tag = tag;
    return e;
}

// Frame and type are narrowed to 16 bits. The meaning of value depends on type: a free number for
// a generic event (0), an index into the same node's sound records (1) or effect records (2).
SSkbBuildEvent eventRecord(int frame, int type, int value)
{
    SSkbBuildEvent e;
    e.frame = int16_t(frame);
    e.type = int16_t(type);
    e.value = value;
    return e;
}

// A playable tree "Dance" without nodes whose own record carries two sound
// records, one effect record and a generic, a sound and an effect event.
SSkbBuildTree danceTree()
{
    SSkbBuildTree t;
    t.self.name = "Dance";
    t.self.sounds = {soundRecord("Clap", 0.5f, 3), soundRecord("Stomp", 1.0f, -1, "foot")};
    // The name carries an extension on purpose: the caching test registers its effect as plain
    // "sparks", and the record must still find it.
    t.self.effects = {effectRecord("Sparks.qnt", 0.25f, -1, "hand")};
    SSkbBuildEvent generic = eventRecord(2, 0, 77);
    const std::vector<uint8_t> ud = CUserDataBuilder().addInt("beat", 4).addText("move", "spin").build();
    generic.userData.assign(ud.begin(), ud.end());
    // Event 1 has type 1 and value 1, so it names the second sound record, "Stomp"; event 2 has
    // type 2 and value 0, so it names "Sparks.qnt". The tests that break an index edit these two.
    t.self.events = {generic, eventRecord(5, 1, 1), eventRecord(6, 2, 0)};
    return t;
}

// Gives each test a spine rig and an empty skeleton. A test passes a tree to load(), which writes
// it into a skeleton file in memory and reads that back, so the records go through the real
// reader. The effect hooks are global, so they are saved before the test and put back after it.
class AnimationEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scratch memory is global and may already exist from an earlier test in the same process,
        // so it is set up only when missing.
        if (!gScratchMemory)
            initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        savedHooks = gAnimationEffectHooks;
        rig = spineRig();
    }
    void TearDown() override
    {
        skeleton.freeMemory();
        gAnimationEffectHooks = savedHooks;
    }
    // Replaces the rig's outputs with this one tree, which is why it comes back as animation 0.
    // The pointer belongs to the skeleton and must not be used after freeMemory().
    const CSkeletalAnimationHierarchyOutput* load(const SSkbBuildTree& tree)
    {
        rig.outputs = {tree};
        loadSkeleton(skeleton, rig.build());
        return skeleton.getAnimation(0);
    }

    SAnimationEffectHooks savedHooks;
    CSkbBuilder rig;
    CSkeleton skeleton;
};

// Compares the builder's output with bytes written out by hand, so that a layout mistake shared by
// builder and reader can't cancel itself out in the tests that load a built file.
TEST(AnimationEventRecords, BuilderWritesTheRecordsByteForByte)
{
    SSkbBuildNode n;
    n.className = "CSkeletalAnimationRaw";
    n.sounds = {soundRecord("ab", 0.5f, 2, "t")};
    n.effects = {effectRecord("fx", 1.0f, -1, "hand")};
    n.events = {eventRecord(-3, 2, 0)};
    HostBytes built;
    appendSkbNode(built, n);
    // The lists start after 8 + 64 + 128 + 28 = 228 bytes.
    const size_t recordStart = 4 * 2 + 64 + 128 + 4 * 7;  // hash .. flags

    // Each list opens with its 32-bit count, low byte first. The sound name then fills 64 bytes: 2
    // letters and 62 zeros.
    HostBytes b = {1, 0, 0, 0, 'a', 'b'};
    b.insert(b.end(), 62, 0);
    b.insert(b.end(), {0, 0, 0, 0x3f, 2, 0, 0, 0, 't'});  // probability 0.5, bone 2, tag
    // The tag field is 24 bytes, one letter and 23 zeros, which makes a whole sound record 64 + 4
    // + 4 + 24 + 4 = 100 bytes.
    b.insert(b.end(), 23, 0);
    b.insert(b.end(), {0, 0, 0, 0});  // unused
    b.insert(b.end(), {1, 0, 0, 0, 'f', 'x'});
    // An effect's fields differ in size from a sound's: the name takes 2 + 42 = 44 bytes and the
    // tag 4 + 24 = 28, for a record of 80 bytes.
    b.insert(b.end(), 42, 0);
    b.insert(b.end(), {0, 0, 0x80, 0x3f, 0xff, 0xff, 0xff, 0xff, 'h', 'a', 'n', 'd'});  // 1.0, bone -1
    b.insert(b.end(), 24, 0);
    // Frame -3 as a signed 16-bit number is 0xfffd, stored as fd ff, so negative frames must
    // survive the narrowing in eventRecord().
    b.insert(b.end(), {1, 0, 0, 0, 0xfd, 0xff, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});  // frame -3, type 2
    // Has to stop the test on failure, because the slice below would otherwise run past the end of
    // the built bytes.
    ASSERT_GE(built.size(), recordStart + b.size());
    EXPECT_EQ(HostBytes(built.begin() + long(recordStart), built.begin() + long(recordStart + b.size())), b);
}

TEST_F(AnimationEvents, ReadsRecordsAndPointsEventsIntoThem)
{
    const CSkeletalAnimationHierarchyOutput* dance = load(danceTree());
    ASSERT_EQ(dance->getSoundEventCount(), 2);
    ASSERT_EQ(dance->getEffectEventCount(), 1);
    ASSERT_EQ(dance->getEventCount(), 3);
    const SAnimationSoundEventData& stomp = dance->eventLists.soundData[1];
    EXPECT_STREQ(stomp.soundName, "Stomp");
    EXPECT_EQ(stomp.bone, -1);
    EXPECT_STREQ(stomp.tag, "foot");
    EXPECT_EQ(dance->eventLists.soundData[0].probability, 0.5f);
    EXPECT_EQ(dance->eventLists.soundData[0].bone, 3);
    const SAnimationEffectEventData& sparks = dance->eventLists.effectData[0];
    EXPECT_STREQ(sparks.effectName, "Sparks.qnt");
    EXPECT_EQ(sparks.probability, 0.25f);
    EXPECT_EQ(sparks.bone, -1);
    EXPECT_STREQ(sparks.tag, "hand");

    const SAnimationEvent& generic = dance->getEvent(0);
    EXPECT_EQ(generic.frame, 2);
    EXPECT_EQ(generic.type, eAnimationEvent_Generic);
    EXPECT_EQ(generic.value, 77);
    ASSERT_EQ(generic.userData.n(), 2);
    EXPECT_EQ(dance->getEvent(1).type, eAnimationEvent_Sound);
    // Compares addresses, not contents: loading turns the index in the file into a pointer to the
    // node's own record, so that array has to stay where it is while the events are in use.
    EXPECT_EQ(dance->getEvent(1).sound, &stomp);
    EXPECT_EQ(dance->getEvent(2).frame, 6);
    EXPECT_EQ(dance->getEvent(2).effect, &sparks);
}

TEST_F(AnimationEvents, BadIndicesAndShortRecordsStopWithAMessageNamingThem)
{
    // Every case starts from a fresh danceTree() and breaks one thing, so the message can only
    // come from that fault.
    struct Case {
        const char* what;
        SSkbBuildTree tree;
        const char* message;
    };
    HostVector<Case> cases;
    SSkbBuildTree t = danceTree();
    // The node has two sound records, so 2 is the first index outside them.
    t.self.events[1].value = 2;
    cases.push_back({"sound past the end", t,
                     "event 1 of node 'Dance' in skeleton rig.skb names sound event record 2, outside the node's 2"});
    t = danceTree();
    t.self.events[1].value = -1;
    cases.push_back({"negative sound", t, "names sound event record -1, outside the node's 2"});
    t = danceTree();
    // Event 2 still names effect 0; with no records left, even index 0 is out of range.
    t.self.effects.clear();
    cases.push_back({"effect without records", t, "event 2 of node 'Dance' in skeleton rig.skb names effect event record 0, outside the node's 0"});
    for (const Case& c : cases) {
        CSkbBuilder b = rig;
        b.outputs = {c.tree};
        CSkeleton s;
        // The load runs in a child process that is expected to die, so one case can't disturb the
        // next. The message is matched as a regular expression against what the child prints.
        EXPECT_DEATH(loadSkeleton(s, b.build()), c.message) << c.what;
    }
    // A file cut inside an effect record.
    CSkbBuilder b = rig;
    b.outputs = {danceTree()};
    HostBytes bytes = b.build();
    const char sparks[] = "Sparks.qnt";
    const auto at = std::search(bytes.begin(), bytes.end(), sparks, sparks + sizeof sparks - 1);
    ASSERT_NE(at, bytes.end());
    // Keeps 20 bytes from the start of the effect name. The name field alone is 44 bytes, so the
    // data ends within the record while its count still promises a whole one.
    bytes.resize(size_t(at - bytes.begin()) + 20);
    CSkeleton s;
    EXPECT_DEATH(loadSkeleton(s, bytes), "skeleton rig.skb ends early in the events of node 'Dance'");
}

TEST_F(AnimationEvents, NamesWithoutTheirZeroAreCutInsideTheirField)
{
    CSkbBuilder b = rig;
    b.outputs = {danceTree()};
    HostBytes bytes = b.build();
    const char clap[] = "Clap";
    const auto at = std::search(bytes.begin(), bytes.end(), clap, clap + 4);
    ASSERT_NE(at, bytes.end());
    // Overwrites the whole field, including the zeros that would end the string. The loader must
    // then end the name in the field's last byte rather than read on into the probability.
    std::fill(at, at + kAnimationSoundNameSize, uint8_t('A'));
    loadSkeleton(skeleton, bytes);
    const SAnimationSoundEventData& d = skeleton.getAnimation(0)->eventLists.soundData[0];
    EXPECT_EQ(std::strlen(d.soundName), size_t(kAnimationSoundNameSize - 1));
    EXPECT_EQ(d.probability, 0.5f);  // the fields after the name are where they were
}

TEST_F(AnimationEvents, CachingResolvesSoundsAndReportsEffectsAsWarnings)
{
    load(danceTree());
    // The effects system refuses every effect: caching goes on and succeeds.
    gAnimationEffectHooks.cacheEffect = [](const char* name, String& error, CStrList&) {
        error = FastString("Can't open '%s'", name);
        return false;
    };
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(skeleton.cache(error, warnings));
    // Looked up in lower case while the record says "Stomp": equal ids show that letter case
    // doesn't matter to the lookup.
    HSound expected;
    expected.cache("stomp");
    EXPECT_EQ(skeleton.getAnimation(0)->eventLists.soundData[1].sound.getId(), expected.getId());
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings[0], "Can't open 'Sparks.qnt'");

    // Through the effects system the program installs, the effect a
    // package brought is cached.
    installParticleFx();
    gQuintara->init();
    addPackageEffect("sparks", qnbBytes());
    // Adding the package effect doesn't cache it, so the flag seen further down must have been set
    // by skeleton.cache().
    EXPECT_FALSE(gQuintara->getEffect("sparks")->isCached);
    CStrList none;
    EXPECT_TRUE(skeleton.cache(error, none));
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(gQuintara->getEffect("sparks")->isCached);
    gQuintara->kill();
}

TEST_F(AnimationEvents, CursorStartsAtTheFirstEventNotBeforeTheStartFrame)
{
    SSkbBuildTree t = danceTree();
    t.self.events = {eventRecord(5, 0, 0), eventRecord(6, 0, 0), eventRecord(10, 0, 0)};
    const CSkeletalAnimation* dance = load(t);
    struct Case {
        // A start exactly on an event includes it (5.0 gives 0), while 5.5 moves on to the event
        // at frame 6. A start past the last event gives 3, the event count, meaning none is left
        // ahead.
        float start;
        int index;
    } cases[] = {{0.0f, 0}, {5.0f, 0}, {5.5f, 1}, {10.0f, 2}, {12.0f, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(dance->eventLists.firstEventAtOrAfter(c.start), c.index) << c.start;
}

// The generator state whose next step is `next`: the step is invertible
// because its multiplier is odd.
uint32_t stateBefore(uint32_t next)
{
    // An odd multiplier times 1 is already right in its lowest bit, so five doublings (1, 2, 4, 8,
    // 16, 32) make the inverse exact for all 32 bits.
    uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i)  // Newton steps double the correct bits
        inverse *= 2u - 1103515245u * inverse;
    // Undoes the step backwards: first the added 12345, then the multiplication. Unsigned
    // wraparound is intended, and the mask keeps the 31 bits of the generator's state; an inverse
    // modulo 2^32 also holds modulo 2^31.
    return ((next - 12345u) * inverse) & 0x7FFFFFFFu;
}

TEST(AnimationEventDraw, ProbabilityZeroNeverPassesAndOneAlwaysDoes)
{
    gRandomNumber = 12345;
    int passed = 0;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(animationEventDrawPasses(0.0f));
        EXPECT_TRUE(animationEventDrawPasses(1.0f));
        passed += animationEventDrawPasses(0.5f);
    }
    // The seed is fixed, so the count is the same on every run; the wide bounds only ask for
    // roughly half of 1000.
    EXPECT_GT(passed, 400);
    EXPECT_LT(passed, 600);
    // The largest draw the generator can give still lies below 1.
    gRandomNumber = stateBefore(0x7FFFFFFFu);
    // As a float, 0x7FFFFFFF rounds up to 2^31. A draw scaled carelessly would come out as exactly
    // 1.0 and fail a less-than test against probability 1.
    EXPECT_TRUE(animationEventDrawPasses(1.0f));
    // Confirms both that stateBefore() gave the right state and that the draw advanced the
    // generator by exactly one step.
    EXPECT_EQ(gRandomNumber, 0x7FFFFFFFu);
}

TEST_F(AnimationEvents, EffectEventsStartOnTheirBoneOrTagOrNotAtAll)
{
    installParticleFx();
    gQuintara->init();
    FastString error;
    CStrList warnings;
    addPackageEffect("Sparks", qnbBytes());
    ASSERT_TRUE(gFx->cacheEffect("Sparks", error, warnings));
    const CVector position(1, 2, 3);
    CMatrix orientation;
    orientation.identity();
    // Only the address is of use here: it must come back unchanged in attachA. No model is built
    // behind it.
    const CDeformableModelInstance* model = reinterpret_cast<const CDeformableModelInstance*>(&orientation);
    struct Case {
        const char* what;
        SAnimationEffectEventData data;
        bool starts;
        int bone;
        const char* tag;
    } cases[] = {
        {"bone", {"Sparks.qnt", 1.0f, 4, ""}, true, 4, ""},
        {"tag", {"sparks", 1.0f, -1, "hand"}, true, -1, "hand"},
        {"neither", {"Sparks", 1.0f, -1, ""}, false, 0, ""},
        {"probability 0", {"Sparks", 0.0f, 4, ""}, false, 0, ""},
        {"not cached", {"Smoke", 1.0f, 4, ""}, false, 0, ""},
    };
    for (const Case& c : cases) {
        // Instances started by earlier cases are still counted, so each case checks the change and
        // not the total.
        const int before = gQuintara->getInstanceCount();
        const int handle = startAnimationEffectEvent(c.data, model, &position, &orientation);
        EXPECT_EQ(handle != 0, c.starts) << c.what;
        EXPECT_EQ(gQuintara->getInstanceCount(), before + (c.starts ? 1 : 0)) << c.what;
        if (!handle)
            continue;
        const CEffectInstance* instance = gQuintara->resolve(handle);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->attachType, eEffectAttach_DeformableModel);
        EXPECT_EQ(instance->attachA, model);
        EXPECT_EQ(instance->attachB, &position);
        EXPECT_EQ(instance->attachBone, c.bone) << c.what;
        EXPECT_STREQ(instance->attachTag, c.tag) << c.what;
    }
    // The instances hold the address of the local position, so they are ended before it goes out
    // of scope.
    gQuintara->kill();
}

// A poser that records the events it is handed with the channel's frame.
class CRecordingPoser : public IDeformableModelPoser {
public:
    explicit CRecordingPoser(const CDeformableModelInstance& i) : instance(i) {}
    void animationEventHandler(const SAnimationEvent* event) override
    {
        // The channel's frame is read during the callback, which shows where the instance stood
        // when the event fired, not where the advance ended.
        fired.push_back({event->frame, event->value, instance.channels[0].frame});
    }
    struct Fired {
        int frame;
        int value;
        float channelFrame;
    };
    const CDeformableModelInstance& instance;
    std::vector<Fired> fired;
};

// The walk (61 frames at 30 fps) with generic events at frames 5, 6 and 10
// (values 1 to 3), played on channel 0 of an instance.
class EventFiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        SSkbBuildTree& walk = rig.rig.outputs[kWalk];
        // The events must be set before rig.load(), which builds the skeleton from these outputs.
        walk.self.events = {eventRecord(5, 0, 1), eventRecord(6, 0, 2), eventRecord(10, 0, 3)};
        rig.load();
        instance.setModelPtr(&rig.model);
        instance.setPoser(&poser);
    }
    void TearDown() override { instance.setPoser(nullptr); }
    std::vector<int> firedValues() const
    {
        std::vector<int> v;
        for (const CRecordingPoser::Fired& f : poser.fired)
            v.push_back(f.value);
        return v;
    }

    CInstanceRig rig;
    CDeformableModelInstance instance;
    // Declared after the instance it refers to, so it is built later and destroyed first;
    // TearDown() has detached it by then.
    CRecordingPoser poser{instance};
};

TEST_F(EventFiring, EventsAtFramesFiveAndSixFireInOrderInOneAdvance)
{
    instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
    // Seven frames from 0 pass the events at 5 and 6 and stop short of the one at 10.
    instance.advance(7.0f / 30.0f);
    ASSERT_EQ(firedValues(), (std::vector<int>{1, 2}));
    // The channel stopped at each event's frame as it fired, then went on.
    EXPECT_FLOAT_EQ(poser.fired[0].channelFrame, 5.0f);
    EXPECT_FLOAT_EQ(poser.fired[1].channelFrame, 6.0f);
    EXPECT_NEAR(instance.channels[0].frame, 7.0f, 1e-4f);
    // Moves from frame 7 to frame 10: landing on an event's frame is enough to fire it. The list
    // isn't cleared, so the first two values are still in it.
    instance.advance(3.0f / 30.0f);
    EXPECT_EQ(firedValues(), (std::vector<int>{1, 2, 3}));
}

TEST_F(EventFiring, AnEventBeforeTheStartFrameWaitsForTheLoop)
{
    instance.setAnimation(kWalk, 12.0f, 0.0f, 0);
    // 12 + 50 = 62, which wraps at 60 to frame 2. The events at 5, 6 and 10 lie behind the start
    // and ahead of the stop, so none is crossed.
    instance.advance(50.0f / 30.0f);  // through the end (frame 60), on to frame 2
    EXPECT_TRUE(poser.fired.empty());
    EXPECT_NEAR(instance.channels[0].frame, 2.0f, 1e-3f);
    instance.advance(12.0f / 30.0f);
    EXPECT_EQ(firedValues(), (std::vector<int>{1, 2, 3}));

    poser.fired.clear();
    // Starting exactly on frame 10 counts its event as still to come, so the next advance fires
    // it.
    instance.setAnimation(kWalk, 10.0f, 0.0f, 0);
    instance.advance(1.0f / 30.0f);
    EXPECT_EQ(firedValues(), (std::vector<int>{3}));
}

// A poser that switches its channel 0 to another animation when a given
// event fires, the way a dancer reacts to a game signal.
class CSwitchingPoser : public CRecordingPoser {
public:
    CSwitchingPoser(CDeformableModelInstance& i, int value, const CAnimInfo& r)
        : CRecordingPoser(i), target(i), switchOn(value), request(r)
    {
    }
    void animationEventHandler(const SAnimationEvent* event) override
    {
        // Records first, because the switch below replaces the animation and frame of channel 0.
        // The setAnimation() call happens while the instance is still inside advance().
        CRecordingPoser::animationEventHandler(event);
        if (event->value == switchOn) target.setAnimation(request);
    }
    CDeformableModelInstance& target;
    int switchOn;
    CAnimInfo request;
};

TEST(EventSwitching, AHandlerThatSwitchesAnimationsHandsTheRestOfTheStepOn)
{
    CInstanceRig rig;
    rig.rig.outputs[kWalk].self.events = {eventRecord(5, 0, 1), eventRecord(6, 0, 2), eventRecord(10, 0, 3)};
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    struct Case {
        // The step is 10 frames. The walk uses 6 to reach the switching event, moving the root 6
        // units, and the pose gets the other 4, from frame 3 to 7. A 0.2 s tween lasts 6 frames,
        // so 2 of 6, or 1/3, remain. A tweenFrame of -1 means there is no tween source.
        float tweenTime;
        float movedZ;       // root motion of the one advance
        float tweenLeft;    // tween remaining after it
        float tweenFrame;   // the walk's frame as tween source
    } cases[] = {
        {0.0f, 6.0f, 0.0f, -1.0f},
        // Four frames (4/30 s) into a 0.2 s tween: the walk still moves the
        // root by its tween weight, 1/3, for its four frames.
        {0.2f, 6.0f + 4.0f / 3.0f, 1.0f / 3.0f, 10.0f},
    };
    for (const Case& c : cases) {
        CAnimInfo next = animRequest(kPose10, c.tweenTime);
        next.startFrame = 3.0f;
        CSwitchingPoser poser(instance, 2, next);
        instance.setPoser(&poser);
        // Both cases share one instance, so the walk is restarted and the movement cleared to keep
        // the first case out of the second's numbers.
        instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
        instance.resetMovement();
        instance.advance(10.0f / 30.0f);
        // The poser lives for one pass of the loop, so it is detached before the instance could
        // call it again.
        instance.setPoser(nullptr);
        std::vector<int> values;
        for (const CRecordingPoser::Fired& f : poser.fired) values.push_back(f.value);
        // The walk's third event lies beyond the switch: it never fires.
        EXPECT_EQ(values, (std::vector<int>{1, 2})) << c.tweenTime;
        const CBlendChannel& ch = instance.channels[0];
        EXPECT_EQ(kPose10, ch.animation) << c.tweenTime;
        EXPECT_NEAR(7.0f, ch.frame, 1e-3f) << c.tweenTime;
        EXPECT_NEAR(c.movedZ, instance.getMovement().z, 1e-3f) << c.tweenTime;
        EXPECT_NEAR(c.tweenLeft, ch.tweenRemaining, 1e-4f) << c.tweenTime;
        // As tween source the walk goes on from frame 6 to 10, where its third event sits; the
        // values checked above show that a tween source doesn't fire it.
        EXPECT_NEAR(c.tweenFrame, ch.tweenFrame, 1e-3f) << c.tweenTime;
        // The rest of the tween runs out on the next step; the walk is gone.
        instance.advance(3.0f / 30.0f);
        // Two frames of the tween were left and the step is three, so it ends within the step,
        // while the pose goes from frame 7 to 10.
        EXPECT_EQ(0.0f, ch.tweenRemaining) << c.tweenTime;
        EXPECT_EQ(nullptr, instance.getTweenAnimationPtr(0)) << c.tweenTime;
        EXPECT_NEAR(10.0f, ch.frame, 1e-3f) << c.tweenTime;
    }
}

TEST(EventFiringEnds, AnEventPastTheEndFrameNeverFires)
{
    CInstanceRig rig;
    // The walk ends at frame 60, so the event at 70 can't be reached: playback wraps first.
    rig.rig.outputs[kWalk].self.events = {eventRecord(60, 0, 1), eventRecord(70, 0, 2)};
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    CRecordingPoser poser(instance);
    instance.setPoser(&poser);
    instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
    for (int i = 0; i < 5; ++i)
        instance.advance(1.0f);  // 150 frames: two loops and a half
    instance.setPoser(nullptr);
    // 150 frames cross the end at 60 and at 120, then stop at frame 30 of the third loop, which
    // gives two firings.
    ASSERT_EQ(poser.fired.size(), 2u);  // the end frame's event, once per pass over it
    for (const CRecordingPoser::Fired& f : poser.fired)
        EXPECT_EQ(f.value, 1);
}

}  // namespace animeventtest
