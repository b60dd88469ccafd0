// Game parameters: curves, values per object with the global one and the
// default, notification of each subscriber type, transitions, offsets,
// resets, switches and parameter-driven switch groups, CSndSIS.
#include "sound/snd_node_base.h"
#include "tests/sound/snd_sync_fixture.h"

#include <limits>

namespace {

using namespace synctest;

const uint32_t kParam = 0xA1, kOther = 0xA2, kGroup = 0x51;

// An effect parameter set keeping what it was set to.
struct CEffectParams : SND::ISndRTPCSubscriber {
    std::vector<float> values;
    SNDRESULT SetParam(uint16_t, const void* value, uint32_t size) override
    {
        EXPECT_EQ(size, 4u);
        values.push_back(*static_cast<const float*>(value));
        return SND_Success;
    }
};

// A node that plays (or not) and records what it receives.
class CSyncNode : public CSndAudioNode {
public:
    explicit CSyncNode(bool active = true, uint32_t type = 2) : CSndAudioNode(0x77), m_active(active), m_type(type) {}
    uint32_t NodeCategory() const override { return 2; }
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }
    SNDRESULT Play(SndPBIParams&) override { return SND_Success; }
    SNDRESULT ExecuteAction(ActionParams&) override { return SND_Success; }
    SNDRESULT ExecuteActionExcept(ActionParamsExcept&) override { return SND_Success; }
    bool IsOrIsChildOf(uint32_t, bool) const override { return false; }
    uint32_t ParentID() const override { return 0; }
    uint32_t GetRTPCSubscriberType() const override { return m_type; }
    bool IsActive() const override { return m_active; }
    struct Call {
        uint32_t paramID;
        float value;
        CSndRegisteredObj* object;
        std::vector<CSndRegisteredObj*> exceptions;
    };
    void SetParamComplexFromRTPCManager(void*, uint32_t paramID, uint32_t, float value, CSndRegisteredObj* object,
                                        const CSndPodArray<CSndRegisteredObj*>* exceptions) override
    {
        Call c = {paramID, value, object, {}};
        if (exceptions)
            c.exceptions.assign(exceptions->begin(), exceptions->end());
        calls.push_back(c);
    }
    void RecalcNotification() override { ++recalcs; }
    void Notification(uint32_t paramID, float delta, CSndRegisteredObj* object) override
    {
        notified.push_back({paramID, delta, object, {}});
    }
    void MuteNotification(float ratio, const SndMutedMapItem& item, bool) override
    {
        mutes.push_back(ratio);
        lastMuteGlobal = (item.flags & kSndMutedMapGlobal) != 0;
        lastMuteKey = item.identifier;
    }
    void MuteNotification(float ratio, CSndRegisteredObj*, const SndMutedMapItem& item, bool) override
    {
        mutes.push_back(ratio);
        lastMuteGlobal = (item.flags & kSndMutedMapGlobal) != 0;
        lastMuteKey = item.identifier;
    }
    const void* lastMuteKey = nullptr;
    std::vector<Call> calls, notified;
    std::vector<float> mutes;
    bool lastMuteGlobal = false;
    int recalcs = 0;
    bool m_active;
    uint32_t m_type;
};

struct CSwitchFollower : CSndSwitchAware {
    std::vector<std::pair<uint32_t, CSndRegisteredObj*>> calls;
    void SetSwitch(uint32_t id, CSndRegisteredObj* object) override { calls.push_back({id, object}); }
};

const SndRTPCGraphPoint kUnit[] = {{0.0f, 0.0f, 4}, {100.0f, 1.0f, 4}};
const TransParams kNow = {0, 4};

class SndRTPCTest : public SndSyncTest {
protected:
    SNDRESULT subscribe(void* who, SubscriberType type, CSndRegisteredObj* object = nullptr,
                        const SndRTPCGraphPoint* points = kUnit, uint32_t count = 2, uint32_t param = 0,
                        uint32_t curveID = 1, SndCurveScaling scaling = 0, uint32_t rtpcID = kParam)
    {
        return rtpc.SubscribeRTPC(who, rtpcID, param, curveID, scaling, points, count, object, type);
    }
    float value(CSndRegisteredObj* object)
    {
        return rtpc.GetRTPCValueOrDefault(kParam, object);
    }
};

TEST_F(SndRTPCTest, CurvesClampToTheirEndsAndInterpolateBetween)
{
    struct Case {
        float input, expected;
    } cases[] = {{-5.0f, 0.0f}, {0.0f, 0.0f}, {25.0f, 0.25f}, {100.0f, 1.0f}, {150.0f, 1.0f}};
    CEffectParams fx;
    ASSERT_EQ(subscribe(&fx, eSubscriber_Effect), SND_Success);
    for (const Case& c : cases) {
        ASSERT_EQ(rtpc.SetRTPCInternal(kParam, c.input, nullptr, kNow), SND_Success);
        EXPECT_FLOAT_EQ(fx.values.back(), c.expected) << c.input;
    }
    // No points: refused (31), the subscription goes; one point: its y.
    CEffectParams raw;
    EXPECT_EQ(subscribe(&raw, eSubscriber_Effect, nullptr, nullptr, 0), SND_InvalidParameter);
    EXPECT_FLOAT_EQ(rtpc.GetRTPCConvertedValue(&raw, 0, nullptr), 0.0f);
    const SndRTPCGraphPoint one[] = {{10.0f, 7.0f, 4}};
    CEffectParams single;
    ASSERT_EQ(subscribe(&single, eSubscriber_Effect, nullptr, one, 1), SND_Success);
    EXPECT_FLOAT_EQ(single.values.back(), 7.0f);  // refreshed on subscribing
    // A decibel-scaled curve reads the muting table.
    const SndRTPCGraphPoint dB[] = {{0.0f, -96.3f, 4}, {100.0f, 0.0f, 4}};
    CEffectParams scaled;
    ASSERT_EQ(subscribe(&scaled, eSubscriber_Effect, nullptr, dB, 2, 0, 1, eSndCurveScaling_dB), SND_Success);
    rtpc.SetRTPCInternal(kParam, 50.0f, nullptr, kNow);
    EXPECT_NEAR(scaled.values.back(), -6.02f, 0.05f);
    // A segment on curve 9 keeps its first y.
    const SndRTPCGraphPoint steps[] = {{0.0f, 2.0f, 9}, {100.0f, 8.0f, 4}};
    EXPECT_FLOAT_EQ(sndConvertCurve(steps, 2, 0, 99.0f), 2.0f);
    EXPECT_FLOAT_EQ(sndConvertCurve(nullptr, 0, 0, 42.0f), 42.0f);
}

TEST_F(SndRTPCTest, TheSameValueAgainNotifiesNothing)
{
    CEffectParams fx;
    subscribe(&fx, eSubscriber_Effect);
    size_t refreshed = fx.values.size();
    rtpc.SetRTPCInternal(kParam, 40.0f, nullptr, kNow);
    rtpc.SetRTPCInternal(kParam, 40.0f, nullptr, kNow);
    rtpc.SetRTPCInternal(kParam, 40.0f, nullptr, {300, 4});  // no change: no transition either
    EXPECT_EQ(fx.values.size(), refreshed + 1);
    EXPECT_EQ(rtpc.TransitionCount(kParam), 0u);
}

TEST_F(SndRTPCTest, ObjectValuesFallBackToGlobalThenDefault)
{
    rtpc.SetDefaultParamValue(kParam, 5.0f);
    EXPECT_FLOAT_EQ(value(object(1)), 5.0f);
    EXPECT_FLOAT_EQ(rtpc.GetRTPCValueOrDefault(0xDEAD, object(1)), 0.0f);
    float v = 0;
    bool own = true;
    EXPECT_FALSE(rtpc.GetRTPCValue(kParam, object(1), v, own));
    rtpc.SetRTPCInternal(kParam, 20.0f, nullptr, kNow);
    rtpc.SetRTPCInternal(kParam, 60.0f, object(1), kNow);
    EXPECT_TRUE(rtpc.GetRTPCValue(kParam, object(1), v, own));
    EXPECT_TRUE(own);
    EXPECT_FLOAT_EQ(v, 60.0f);
    EXPECT_TRUE(rtpc.GetRTPCValue(kParam, object(2), v, own));
    EXPECT_FALSE(own);
    EXPECT_FLOAT_EQ(v, 20.0f);
    // Resetting the object falls back to global; resetting global to default.
    rtpc.ResetRTPCValue(kParam, object(1), kNow);
    EXPECT_FLOAT_EQ(value(object(1)), 20.0f);
    rtpc.ResetRTPCValue(kParam, nullptr, kNow);
    EXPECT_FLOAT_EQ(value(object(1)), 5.0f);
    // An unregistered object's values go with it.
    rtpc.SetRTPCInternal(kParam, 70.0f, object(3), kNow);
    rtpc.UnregisterGameObject(object(3));
    EXPECT_FLOAT_EQ(value(object(3)), 5.0f);
}

TEST_F(SndRTPCTest, AGlobalChangeLeavesObjectsWithTheirOwnValue)
{
    CSyncNode node, idle(false), bus(true, eSubscriber_Bus);
    CEffectParams bound, unbound;
    subscribe(&node, eSubscriber_Node);
    subscribe(&idle, eSubscriber_Node);
    subscribe(&bus, eSubscriber_Bus);
    subscribe(&bound, eSubscriber_Effect, object(1));
    subscribe(&unbound, eSubscriber_Effect);
    EXPECT_EQ(node.recalcs, 1);  // a new subscription recomputes the node
    rtpc.SetRTPCInternal(kParam, 80.0f, object(1), kNow);
    ASSERT_EQ(node.calls.size(), 1u);
    EXPECT_EQ(node.calls[0].object, object(1));
    EXPECT_TRUE(bus.calls.empty());   // buses ignore single objects
    EXPECT_TRUE(idle.calls.empty());  // nodes without instances hear nothing
    size_t boundBefore = bound.values.size();
    rtpc.SetRTPCInternal(kParam, 50.0f, nullptr, kNow);
    ASSERT_EQ(node.calls.size(), 2u);
    EXPECT_EQ(node.calls[1].object, nullptr);
    EXPECT_FLOAT_EQ(node.calls[1].value, 0.5f);
    ASSERT_EQ(node.calls[1].exceptions.size(), 1u);  // object 1 keeps its value
    EXPECT_EQ(node.calls[1].exceptions[0], object(1));
    EXPECT_EQ(bus.calls.size(), 1u);
    EXPECT_TRUE(bus.calls[0].exceptions.empty());
    EXPECT_EQ(bound.values.size(), boundBefore);  // bound to object 1: skipped
    EXPECT_FLOAT_EQ(unbound.values.back(), 0.5f);
    // An inactive bus still receives its volume parameters.
    CSyncNode quietBus(false, eSubscriber_Bus);
    subscribe(&quietBus, eSubscriber_Bus, nullptr, kUnit, 2, 0);
    rtpc.SetRTPCInternal(kParam, 10.0f, nullptr, kNow);
    EXPECT_EQ(quietBus.calls.size(), 1u);
}

TEST_F(SndRTPCTest, TransitionsDeliverEachTickAndOffsetsAddToTheirTarget)
{
    CEffectParams fx;
    subscribe(&fx, eSubscriber_Effect, nullptr, kUnit, 2);
    rtpc.SetRTPCInternal(kParam, 0.0f, object(1), kNow);
    fx.values.clear();
    ASSERT_EQ(rtpc.SetRTPCInternal(kParam, 100.0f, object(1), {30, 4}), SND_Success);  // 10 ticks
    EXPECT_EQ(rtpc.TransitionCount(kParam), 1u);
    tick(1, 5);
    ASSERT_EQ(fx.values.size(), 5u);
    EXPECT_NEAR(fx.values.back(), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(value(object(1)), 50.0f);
    // An offset while it runs moves its target: 100 + 20, from 50 over 10 more ticks.
    rtpc.SetRTPCInternal(kParam, 20.0f, object(1), {30, 4}, SndValueMeaning_Offset);
    tick(6, 20);
    EXPECT_FLOAT_EQ(value(object(1)), 120.0f);
    EXPECT_EQ(rtpc.TransitionCount(kParam), 0u);
    // A set with no time replaces a running transition at once.
    rtpc.SetRTPCInternal(kParam, 0.0f, object(1), {300, 4});
    rtpc.SetRTPCInternal(kParam, 30.0f, object(1), kNow);
    EXPECT_EQ(rtpc.TransitionCount(kParam), 0u);
    EXPECT_FLOAT_EQ(value(object(1)), 30.0f);
    // A reset with a time fades to the fallback, then removes the slot.
    rtpc.SetRTPCInternal(kParam, 10.0f, nullptr, kNow);
    rtpc.ResetRTPCValue(kParam, object(1), {9, 4});
    tick(21, 25);
    float v = 0;
    bool own = true;
    EXPECT_TRUE(rtpc.GetRTPCValue(kParam, object(1), v, own));
    EXPECT_FALSE(own);
    EXPECT_FLOAT_EQ(v, 10.0f);
}

TEST_F(SndRTPCTest, SwitchesFallBackToGlobalThenZero)
{
    CSwitchFollower follower;
    ASSERT_EQ(rtpc.SubscribeSwitch(&follower, kGroup), SND_Success);
    EXPECT_EQ(rtpc.SubscribeSwitch(nullptr, kGroup), SND_InvalidParameter);
    EXPECT_EQ(rtpc.GetSwitch(kGroup, object(1)), 0u);
    rtpc.SetSwitchInternal(kGroup, 0x11, nullptr);
    rtpc.SetSwitchInternal(kGroup, 0x22, object(2));
    EXPECT_EQ(rtpc.GetSwitch(kGroup, object(1)), 0x11u);
    EXPECT_EQ(rtpc.GetSwitch(kGroup, object(2)), 0x22u);
    ASSERT_EQ(follower.calls.size(), 2u);
    EXPECT_EQ(follower.calls[1].second, object(2));
    rtpc.UnSubscribeSwitch(&follower);
    rtpc.SetSwitchInternal(kGroup, 0x33, nullptr);
    EXPECT_EQ(follower.calls.size(), 2u);
    rtpc.UnregisterGameObject(object(2));
    EXPECT_EQ(rtpc.GetSwitch(kGroup, object(2)), 0x33u);
}

TEST_F(SndRTPCTest, AParameterDrivenSwitchGroupNotifiesOnlyWhenTheMappedSwitchChanges)
{
    const SndRTPCGraphPointBase<uint32_t> map[] = {{0.0f, 0x100, 9}, {50.0f, 0x200, 9}, {100.0f, 0x300, 9}};
    CSwitchFollower follower;
    rtpc.SubscribeSwitch(&follower, kGroup);  // moves into the group when it is added
    ASSERT_EQ(rtpc.AddSwitchRTPC(kGroup, kParam, map, 3), SND_Success);
    rtpc.SetRTPCInternal(kParam, 10.0f, object(1), kNow);  // first value: 0x100
    rtpc.SetRTPCInternal(kParam, 20.0f, object(1), kNow);  // still 0x100
    rtpc.SetRTPCInternal(kParam, 60.0f, object(1), kNow);  // 0x200
    rtpc.SetRTPCInternal(kParam, 70.0f, nullptr, kNow);    // global: nothing
    ASSERT_EQ(follower.calls.size(), 2u);
    EXPECT_EQ(follower.calls[0].first, 0x100u);
    EXPECT_EQ(follower.calls[1].first, 0x200u);
    EXPECT_EQ(follower.calls[1].second, object(1));
    EXPECT_EQ(rtpc.GetSwitch(kGroup, object(1)), 0x200u);
    EXPECT_EQ(rtpc.GetSwitch(kGroup, object(2)), 0x200u);  // global 70
    // A refused table leaves the group answering switch 0.
    EXPECT_EQ(rtpc.AddSwitchRTPC(kGroup, kParam, nullptr, 0), SND_InvalidParameter);
    EXPECT_EQ(rtpc.GetSwitch(kGroup, object(1)), 0u);
    // Removing the group hands its subscribers back to plain switches.
    rtpc.RemoveSwitchRTPC(kGroup);
    rtpc.SetSwitchInternal(kGroup, 0x400, nullptr);
    EXPECT_EQ(follower.calls.back().first, 0x400u);
}

// Switch IDs are name hashes: most need all 32 bits, more than an f32
// holds. A group driven by a game parameter answers the ID its curve names.
TEST_F(SndRTPCTest, AParameterDrivenSwitchGroupAnswersTheFullIDsOfItsPoints)
{
    const uint32_t kLow = 0x9F2A6C13u, kHigh = 0x1234567Bu;  // neither fits an f32
    const SndRTPCGraphPointBase<uint32_t> steps[] = {{0.0f, kLow, 9}, {50.0f, kHigh, 4}, {80.0f, kLow, 9}};
    struct Case {
        float value;
        uint32_t expected;
    } cases[] = {
        {-10.0f, kLow},   // below the first point
        {0.0f, kLow},     // on it
        {30.0f, kLow},    // along a constant segment
        {50.0f, kHigh},   // on the second point
        {80.0f, kLow},    // on the last
        {200.0f, kLow},   // past it
    };
    ASSERT_EQ(rtpc.AddSwitchRTPC(kGroup, kParam, steps, 3), SND_Success);
    CSwitchFollower follower;
    ASSERT_EQ(rtpc.SubscribeSwitch(&follower, kGroup), SND_Success);
    for (const Case& c : cases) {
        rtpc.SetRTPCInternal(kParam, c.value, object(1), kNow);
        EXPECT_EQ(rtpc.GetSwitch(kGroup, object(1)), c.expected) << c.value;
        EXPECT_EQ(sndConvertSwitchCurve(steps, 3, c.value), c.expected) << c.value;
    }
    // The subscriber heard each change of switch with the same IDs.
    ASSERT_FALSE(follower.calls.empty());
    for (const auto& call : follower.calls)
        EXPECT_TRUE(call.first == kLow || call.first == kHigh) << std::hex << call.first;
    // One point: its ID for every value.
    const SndRTPCGraphPointBase<uint32_t> one[] = {{10.0f, kHigh, 4}};
    EXPECT_EQ(sndConvertSwitchCurve(one, 1, -1.0f), kHigh);
    EXPECT_EQ(sndConvertSwitchCurve(one, 1, 99.0f), kHigh);
    // Inside a shaped segment the value is still computed between the IDs.
    const SndRTPCGraphPointBase<uint32_t> ramp[] = {{0.0f, 0x100, 4}, {100.0f, 0x300, 4}};
    EXPECT_EQ(sndConvertSwitchCurve(ramp, 2, 50.0f), 0x200u);
}

// A group left without a point table answers switch 0, and its subscribers
// hear the same: neither the raw value nor one that is no number becomes an ID.
TEST_F(SndRTPCTest, AGroupWithoutAPointTableTellsItsSubscribersSwitchZero)
{
    const SndRTPCGraphPointBase<uint32_t> map[] = {{0.0f, 0x100, 9}, {50.0f, 0x200, 9}};
    CSwitchFollower follower;
    ASSERT_EQ(rtpc.AddSwitchRTPC(kGroup, kParam, map, 2), SND_Success);
    ASSERT_EQ(rtpc.SubscribeSwitch(&follower, kGroup), SND_Success);
    EXPECT_EQ(rtpc.AddSwitchRTPC(kGroup, kParam, nullptr, 0), SND_InvalidParameter);
    const float values[] = {60.7f, std::numeric_limits<float>::quiet_NaN(), 5e9f};
    for (uint32_t i = 0; i < 3; ++i) {
        rtpc.SetRTPCInternal(kParam, values[i], object(i + 1), kNow);
        EXPECT_EQ(rtpc.GetSwitch(kGroup, object(i + 1)), 0u) << i;
    }
    for (const auto& call : follower.calls)
        EXPECT_EQ(call.first, 0u);
    // A curve with no points maps nothing; one that is no number gives 0.
    EXPECT_EQ(sndConvertSwitchCurve(nullptr, 0, std::numeric_limits<float>::quiet_NaN()), 0u);
    const SndRTPCGraphPointBase<uint32_t> ramp[] = {{0.0f, 0x100, 4}, {100.0f, 0x300, 4}};
    EXPECT_EQ(sndConvertSwitchCurve(ramp, 2, std::numeric_limits<float>::quiet_NaN()), 0x300u);
}

TEST_F(SndRTPCTest, UnsubscribingRemovesCurvesAndSubscriptions)
{
    CEffectParams fx;
    subscribe(&fx, eSubscriber_Effect, nullptr, kUnit, 2, 3, 1);
    subscribe(&fx, eSubscriber_Effect, nullptr, kUnit, 2, 3, 2, 0, kOther);
    rtpc.SetRTPCInternal(kParam, 100.0f, nullptr, kNow);
    rtpc.SetRTPCInternal(kOther, 50.0f, nullptr, kNow);
    EXPECT_FLOAT_EQ(rtpc.GetRTPCConvertedValue(&fx, 3, nullptr), 1.5f);  // both curves summed
    bool remain = false;
    rtpc.UnSubscribeRTPC(&fx, 3, 1, &remain);
    EXPECT_TRUE(remain);
    EXPECT_FLOAT_EQ(rtpc.GetRTPCConvertedValue(&fx, 3, nullptr), 0.5f);
    size_t before = fx.values.size();
    rtpc.SetRTPCInternal(kParam, 0.0f, nullptr, kNow);
    EXPECT_EQ(fx.values.size(), before);  // no longer on kParam
    rtpc.UnSubscribeRTPC(&fx);
    EXPECT_FLOAT_EQ(rtpc.GetRTPCConvertedValue(&fx, 3, nullptr), 0.0f);
}

TEST_F(SndRTPCTest, SISPassesEachStepAsADeltaAndMuteAsARatio)
{
    CSyncNode node;
    {
        CSndSIS sis(&node, object(1), 0);
        TransitionParameters p = {&sis, eTransTarget_Volume, 0.0f, -12.0f, 12, 4, false, false};
        sis.m_transitions[CSndSIS::eSlot_Volume] = transitions.AddTransitionToList(p, true, eSndTransitionCategory_Other);
        tick(1, 4);
        ASSERT_EQ(node.notified.size(), 4u);
        float sum = 0;
        for (const CSyncNode::Call& c : node.notified) {
            EXPECT_EQ(c.paramID, 0u);
            EXPECT_EQ(c.object, object(1));
            EXPECT_NEAR(c.value, -3.0f, 1e-4f);
            sum += c.value;
        }
        EXPECT_FLOAT_EQ(sum, -12.0f);
        EXPECT_EQ(sis.m_transitions[CSndSIS::eSlot_Volume], nullptr);
        sis.TransUpdateValue(eTransTarget_MuteRatio, -96.3f, true);
        EXPECT_FLOAT_EQ(node.mutes.back(), 0.0f);
        EXPECT_FALSE(node.lastMuteGlobal);
        EXPECT_EQ(node.lastMuteKey, &node);
        // Destroyed while a transition runs, it leaves it.
        p.target = eTransTarget_Pitch;
        sis.m_transitions[CSndSIS::eSlot_Pitch] = transitions.AddTransitionToList(p, true, eSndTransitionCategory_Other);
    }
    tick(5, 10);
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 0u);
}

struct CLayer : ISndRTPCLayer {
    bool playing = true;
    std::vector<float> raw, converted;
    int recalcs = 0;
    bool IsPlaying() const override { return playing; }
    void OnRTPCChanged(CSndRegisteredObj*, float value) override { raw.push_back(value); }
    void RecalcNotification() override { ++recalcs; }
    void SetParamComplexFromRTPCManager(void*, SndRTPC_ParameterID, uint32_t, float value, CSndRegisteredObj*,
                                        const CSndPodArray<CSndRegisteredObj*>*) override
    {
        converted.push_back(value);
    }
};

struct CInstance : ISndRTPCInstance {
    std::vector<float> values;
    void SetParam(int16_t, const void* value, uint32_t) override { values.push_back(*static_cast<const float*>(value)); }
};

TEST_F(SndRTPCTest, LayersAndInstancesFollowTheirGameParameters)
{
    CLayer layer, elsewhere;
    CInstance instance;
    ASSERT_EQ(rtpc.RegisterLayer(&layer, kParam), SND_Success);
    ASSERT_EQ(rtpc.RegisterLayer(&elsewhere, kOther), SND_Success);
    ASSERT_EQ(subscribe(&layer, eSubscriber_Layer), SND_Success);
    EXPECT_EQ(layer.recalcs, 1);
    // Two curves of one instance on the same game parameter are summed.
    subscribe(&instance, eSubscriber_Instance, nullptr, kUnit, 2, 0, 1);
    subscribe(&instance, eSubscriber_Instance, nullptr, kUnit, 2, 0, 2);
    rtpc.SetRTPCInternal(kParam, 40.0f, object(1), kNow);
    EXPECT_EQ(layer.raw, (std::vector<float>{40.0f}));
    EXPECT_EQ(layer.converted.size(), 1u);
    EXPECT_FLOAT_EQ(instance.values.back(), 0.8f);
    EXPECT_TRUE(elsewhere.raw.empty());
    layer.playing = false;  // a silent layer gets no values, but still hears the raw change
    rtpc.SetRTPCInternal(kParam, 60.0f, object(1), kNow);
    EXPECT_EQ(layer.converted.size(), 1u);
    EXPECT_EQ(layer.raw.size(), 2u);
    rtpc.UnregisterLayer(&layer, kParam);
    rtpc.SetRTPCInternal(kParam, 70.0f, object(1), kNow);
    EXPECT_EQ(layer.raw.size(), 2u);
    rtpc.UnSubscribeRTPC(&layer);
}

// One object's value over a run of changes: a reset fade turned into a set
// midway keeps the value it ends at; an object unregistered during a fade
// hears no more of it and leaves no value behind.
TEST_F(SndRTPCTest, AResetFadeRetargetedBySetKeepsItsValueAndUnregisteringEndsAFade)
{
    CEffectParams fx;
    subscribe(&fx, eSubscriber_Effect, object(2), kUnit, 2);
    rtpc.SetRTPCInternal(kParam, 40.0f, nullptr, kNow);
    rtpc.SetRTPCInternal(kParam, 0.0f, object(2), kNow);
    fx.values.clear();
    rtpc.ResetRTPCValue(kParam, object(2), {60, 4});  // 20 ticks towards the global 40
    tick(1, 5);
    ASSERT_EQ(fx.values.size(), 5u);
    EXPECT_NEAR(value(object(2)), 10.0f, 1e-4f);
    // A set with a time takes the fade over: it ends at 80 and stays.
    rtpc.SetRTPCInternal(kParam, 80.0f, object(2), {21, 4});  // 7 ticks from 10
    EXPECT_EQ(rtpc.TransitionCount(kParam), 1u);
    tick(6, 12);
    EXPECT_EQ(rtpc.TransitionCount(kParam), 0u);
    float v = 0;
    bool own = false;
    ASSERT_TRUE(rtpc.GetRTPCValue(kParam, object(2), v, own));
    EXPECT_TRUE(own);
    EXPECT_FLOAT_EQ(v, 80.0f);
    EXPECT_NEAR(fx.values.back(), 0.8f, 1e-5f);
    tick(13, 40);
    EXPECT_FLOAT_EQ(value(object(2)), 80.0f);

    // A fade cut short by the object's unregistration.
    rtpc.SetRTPCInternal(kParam, 0.0f, object(2), {300, 4});
    tick(41, 43);
    EXPECT_NEAR(value(object(2)), 80.0f * 0.97f, 1e-3f);
    rtpc.UnregisterGameObject(object(2));
    EXPECT_EQ(rtpc.TransitionCount(kParam), 0u);
    const size_t heard = fx.values.size();
    tick(44, 200);
    EXPECT_EQ(fx.values.size(), heard);
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 0u);
    ASSERT_TRUE(rtpc.GetRTPCValue(kParam, object(2), v, own));
    EXPECT_FALSE(own);
    EXPECT_FLOAT_EQ(v, 40.0f);
    // The same object registered again starts from the global value.
    rtpc.SetRTPCInternal(kParam, 60.0f, object(2), {30, 4});
    tick(201, 205);
    EXPECT_NEAR(value(object(2)), 50.0f, 1e-4f);
    tick(206, 215);
    EXPECT_FLOAT_EQ(value(object(2)), 60.0f);
}

}  // namespace
