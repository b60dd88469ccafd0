// What a node contributes to its instances: volumes summed up the tree and
// through the right bus chain, the priority and virtual-voice behaviour of
// the deciding node, the distance offset, random ranges and live setters.
#include "tests/sound/objects/snd_node_fixture.h"

#include "sound/snd_action.h"
#include "sound/snd_audio_thread.h"

namespace {

const uint32_t kMixBus = 0x800;
const uint32_t kOwnBus = 0x810;
const uint32_t kParamMixer = 0x700;
const uint32_t kViaMixer = 0x501;
const uint32_t kViaOwnBus = 0x502;

class SndNodeParamsTest : public SndNodeFixture {
protected:
    // The sums an instance of the node would hear (all members, no object).
    SndSoundParams heard(uint32_t id, uint32_t mask = eSndParamMask_All, SndPBIModValues* ranges = nullptr,
                         bool first = false)
    {
        SndSoundParams params = {};
        SndPBIModValues offsets = {};
        CSndMuteMap mutes;
        node(id)->GetAudioParameters(params, mask, mutes, nullptr, first, ranges ? *ranges : offsets, true);
        return params;
    }
};

TEST_F(SndNodeParamsTest, VolumesSumUpTheTreeAndThroughOneBusChain)
{
    SBankNode mixer;
    mixer.bus = kMixBus;
    mixer.volume = {2.0f, 0, 0};
    mixer.pitch = {100.0f, 0, 0};
    SBankNode viaMixer;
    viaMixer.parent = kParamMixer;
    viaMixer.volume = {-6.0f, 0, 0};
    viaMixer.lpf = {10.0f, 0, 0};
    SBankNode viaOwnBus = viaMixer;
    viaOwnBus.bus = kOwnBus;
    CHircBuilder items;
    items.item(8, sndBusBody(0x7FF, 0, -1.0f))  // the master bus, above the mixing bus
        .item(8, sndBusBody(kMixBus, 0x7FF, -2.0f))
        .item(8, sndBusBody(kOwnBus, 0, -10.0f))
        .actorMixer(kParamMixer, mixer);
    CHircBuilder children;
    children.sound(kViaMixer, SBankSource(), viaMixer).sound(kViaOwnBus, SBankSource(), viaOwnBus);
    ASSERT_EQ(loadItems(items, 0xB01), SND_Success);
    ASSERT_EQ(loadItems(children, 0xB02), SND_Success);

    // -6 + 2, then the mixer's bus (-2) and its parent bus (-1).
    SndSoundParams p = heard(kViaMixer);
    EXPECT_FLOAT_EQ(p.Volume, -7.0f);
    EXPECT_FLOAT_EQ(p.Pitch, 100.0f);
    EXPECT_FLOAT_EQ(p.LPF, 10.0f);
    // Its own bus replaces the mixer's chain: -6 + 2 - 10.
    EXPECT_FLOAT_EQ(heard(kViaOwnBus).Volume, -14.0f);
    // A mask of volume only leaves the other members alone.
    p = heard(kViaMixer, eSndParamMask_Volume);
    EXPECT_FLOAT_EQ(p.Volume, -7.0f);
    EXPECT_FLOAT_EQ(p.Pitch, 0.0f);
    EXPECT_FLOAT_EQ(p.LPF, 0.0f);
}

// Values set by actions (node-wide here) reach every member whatever the
// mask, and a mute lands in the mute map under the node.
TEST_F(SndNodeParamsTest, ActionValuesReachEveryMemberAndMutesTheMap)
{
    CHircBuilder items;
    items.sound(kViaMixer, SBankSource(), SBankNode());
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndParameterNode* s = node(kViaMixer);
    OSLockMutex(&g_csMain);
    s->SetValue(CSndAudioNode::eNodeValue_Pitch, nullptr, SndValueMeaning_Offset, 50.0f, eSndCurve_Linear, 0);
    s->Mute(nullptr, eSndCurve_Linear, 0);
    SndSoundParams params = {};
    SndPBIModValues offsets = {};
    CSndMuteMap mutes;
    s->GetAudioParameters(params, eSndParamMask_Volume, mutes, nullptr, false, offsets, true);
    OSUnlockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(params.Pitch, 50.0f);
    ASSERT_EQ(mutes.Count(), 1u);
    EXPECT_EQ(mutes[0].key.identifier, s);
    EXPECT_EQ(mutes[0].key.flags, kSndMutedMapGlobal);
    EXPECT_FLOAT_EQ(mutes[0].ratio, 0.0f);
}

TEST_F(SndNodeParamsTest, TheDecidingNodeGivesPriorityAndVirtualBehaviour)
{
    SBankNode root;
    root.priority = 30;
    root.virtualQueue = 1;
    root.belowThreshold = 1;
    SBankNode middle;
    middle.parent = kParamMixer;
    middle.priority = 60;
    SBankNode child;
    child.parent = 0x720;
    child.priority = 80;
    SBankNode overriding = child;
    overriding.priorityOverride = 1;
    overriding.priorityApplyDist = 1;
    overriding.priorityDistOffset = -20;
    overriding.virtualOverride = 1;
    overriding.virtualQueue = 2;
    overriding.belowThreshold = 2;
    CHircBuilder items;
    items.actorMixer(kParamMixer, root).actorMixer(0x720, middle);
    items.sound(kViaMixer, SBankSource(), child).sound(kViaOwnBus, SBankSource(), overriding);
    ASSERT_EQ(loadItems(items), SND_Success);

    SndPriorityParams p = node(kViaMixer)->GetPriority(nullptr);
    EXPECT_FLOAT_EQ(p.priority, 30.0f);  // 80 under 30, without the override flag
    EXPECT_FLOAT_EQ(p.distanceOffset, 0.0f);
    p = node(kViaOwnBus)->GetPriority(nullptr);
    EXPECT_FLOAT_EQ(p.priority, 80.0f);
    EXPECT_FLOAT_EQ(p.distanceOffset, -20.0f);

    SndVirtualQueueBehavior queue;
    EXPECT_EQ(node(kViaMixer)->GetVirtualBehavior(queue), eSndBelowThreshold_KillVoice);
    EXPECT_EQ(queue, eSndVirtualQueue_FromElapsedTime);
    EXPECT_EQ(node(kViaOwnBus)->GetVirtualBehavior(queue), eSndBelowThreshold_SetAsVirtualVoice);
    EXPECT_EQ(queue, eSndVirtualQueue_Resume);
}

TEST(SndNodePriority, TheDistanceOffsetScalesOverTheRadiusAndClamps)
{
    const struct {
        float base, offset;
        bool hasRadius;
        float radius, distance, result;
    } cases[] = {
        {50, -20, true, 100, 50, 40},    // base - 10
        {50, -20, true, 100, 150, 30},   // beyond the radius: the whole offset
        {50, -20, true, 100, 0, 50},
        {10, -15, true, 100, 200, 0},    // -5 becomes 0
        {95, 20, true, 100, 100, 100},   // clamped at 100
        {120, -20, false, 0, 50, 120},   // no radius: the base, unclamped
        {-5, 0, true, 100, 50, -5},      // no offset: the base, unclamped
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CSndParameterNode::PriorityAtDistance({c.base, c.offset}, c.hasRadius, c.radius, c.distance),
                        c.result)
            << c.base << " " << c.offset << " " << c.distance;
}

TEST_F(SndNodeParamsTest, RandomRangesAreDrawnOnceAndEqualEndsDrawNothing)
{
    SBankNode fixed;
    fixed.volume = {0, -3, -3};
    fixed.pitch = {0, 0, 0};
    SBankNode drawn;
    drawn.lfe = {0, -4, 4};
    CHircBuilder items;
    items.sound(kViaMixer, SBankSource(), fixed).sound(kViaOwnBus, SBankSource(), drawn);
    ASSERT_EQ(loadItems(items), SND_Success);

    SNDRANDOM::g_uiRandom = 1;
    SndPBIModValues offsets = {};
    heard(kViaMixer, eSndParamMask_All, &offsets, true);
    EXPECT_FLOAT_EQ(offsets.Volume, -3.0f);
    EXPECT_FLOAT_EQ(offsets.Pitch, 0.0f);
    EXPECT_EQ(SNDRANDOM::g_uiRandom, 1u);  // no number drawn
    heard(kViaMixer, eSndParamMask_All, &offsets, false);
    EXPECT_FLOAT_EQ(offsets.Volume, -3.0f);  // not drawn again

    offsets = {};
    heard(kViaOwnBus, eSndParamMask_All, &offsets, true);
    // One draw from state 1: (1 * 214013 + 2531011) >> 16 = 41.
    EXPECT_FLOAT_EQ(offsets.LFE, -4.0f + 41.0f / 32767.0f * 8.0f);
    EXPECT_FLOAT_EQ(offsets.Volume, 0.0f);
}

TEST_F(SndNodeParamsTest, LiveSettersStoreTenthsAndNotifyTheChange)
{
    SBankNode n;
    n.volume = {-2.0f, 0, 0};
    CHircBuilder items;
    items.sound(kViaMixer, SBankSource(), n);
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndParameterNode* s = node(kViaMixer);
    s->Volume(-6.0f, -1.0f, 1.0f);
    EXPECT_EQ(s->VolumeTenths(), -60);
    EXPECT_FLOAT_EQ(s->Syncs().Offset(eSndParam_Volume, nullptr), -4.0f);  // the delta went out
    ASSERT_NE(s->Ranges(), nullptr);
    EXPECT_FLOAT_EQ(s->Ranges()->volume.max, 1.0f);
    s->Pitch(-50.7f, 0, 0);
    EXPECT_EQ(s->PitchCents(), -50);
    EXPECT_FLOAT_EQ(s->Syncs().Offset(eSndParam_Pitch, nullptr), -50.0f);
    s->SetLoopRange(2, 2);
    EXPECT_EQ(s->GetLoopMod(), 2);
}

}  // namespace
