// The node parameter block as actor-mixers read it from banks: the values
// it stores (volumes rounded in f32), the parts whose length depends on
// their first bytes, the motion link under the bank header's flag, and
// bodies cut short at every field.
#include "tests/sound/objects/snd_node_fixture.h"

#include "engine/core/byteorder.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_state.h"

#include <vector>

namespace {

const uint32_t kMixer = 0x700;
const uint32_t kChild = 0x701;
const uint32_t kBus = 0x800;
const uint32_t kMotionBus = 0x1600;
const uint32_t kState = 0x100;

class SndNodeBlockTest : public SndNodeFixture {};

TEST(SndNodeBlockRounding, TenthsOfADbRoundHalfAwayFromZeroInFloat)
{
    const struct {
        float dB;
        int16_t tenths;
    } cases[] = {
        {-3.05f, -31}, {3.05f, 31}, {-0.25f, -3}, {0.25f, 3}, {-0.24f, -2}, {0.0f, 0},
        {-96.3f, -963}, {1e9f, 32767}, {-1e9f, -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSndParameterNodeBase::ToTenths(c.dB), c.tenths) << c.dB;
}

// The builder's node block against bytes written by hand from the layout.
TEST(SndNodeBlockBuilder, WritesTheBlockAsTheLayoutGivesIt)
{
    SBankNode n;
    n.fxOverride = 1;
    n.fxBypass = 0x10;
    n.effects = {{0, 0x55, 1, 0}};
    n.bus = 0x800;
    n.parent = 0x700;
    n.priority = -5;
    n.priorityOverride = 1;
    n.priorityDistOffset = -20;
    n.volume = {-3.0f, -1.0f, 1.0f};
    n.pitch = {100.0f, 0, 0};
    n.positioning.overrideParent = 1;
    n.positioning.centerPct = 50;
    n.positioning.is3D = 1;
    n.positioning.type = 3;
    n.positioning.attenuationID = 0xA7;
    n.positioning.spatialized = 1;
    n.positioning.dynamic = 1;
    n.virtualQueue = 2;
    n.killNewest = 1;
    n.maxInstances = 7;
    n.globalLimit = 0;
    n.belowThreshold = 2;
    n.maxInstOverride = 1;
    n.virtualOverride = 1;
    n.stateGroups = {{0x90, 3, {{0x91, 0x100}}}};
    n.curves = {{0x33, 0, 1, 2, {{1.0f, -6.0f, 4}}}};
    n.motionBus = 0x1600;
    n.motionVolume = {-6.0f, 0, 0};
    const uint8_t expected[] = {
        1, 1, 0x10, 0, 0, 0, 0, 0x55, 1, 0,           // effects: override, count, bypass, slot 0
        0, 0, 0x08, 0, 0, 0, 0x07, 0,                 // bus, parent
        0xFB, 1, 0, 0xEC,                             // priority -5, override, no distance, offset -20
        0xC0, 0x40, 0, 0, 0xBF, 0x80, 0, 0, 0x3F, 0x80, 0, 0,  // volume -3, -1, 1
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // LFE
        0x42, 0xC8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     // pitch 100
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // low-pass
        1, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 1,    // positioning: override, center, pans, 3D
        0, 0, 0, 3, 0, 0, 0, 0xA7, 1, 1,              // type 3, attenuation, spatialised, update
        2, 1, 0, 0, 7, 0, 2, 1, 1,                    // advanced settings
        0, 0, 0, 1, 0, 0, 0, 0x90, 3, 0, 1, 0, 0, 0, 0x91, 0, 0, 1, 0,  // one state group
        0, 1, 0, 0, 0, 0x33, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 1,           // one curve
        0x3F, 0x80, 0, 0, 0xC0, 0xC0, 0, 0, 0, 0, 0, 4,                 // its point
        0, 0, 0x16, 0, 0xC0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // motion bus, volume -6
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                             // motion low-pass
    };
    HostBytes block;
    bankNodeBlock(block, n, true);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), std::vector<uint8_t>(expected, expected + sizeof expected));
    HostBytes plain;
    bankNodeBlock(plain, n, false);  // without the motion flag: no link at all
    EXPECT_EQ(plain.size(), sizeof expected - 28);
}

TEST_F(SndNodeBlockTest, AMixerStoresItsValuesFlagsAndChildren)
{
    SBankNode child;
    SBankNode n;
    n.fxOverride = 1;
    n.fxBypass = 0x11;
    n.effects = {{0, 0x55, 1, 0}};
    n.bus = kBus;
    n.priority = 80;
    n.priorityOverride = 1;
    n.priorityApplyDist = 1;
    n.priorityDistOffset = -20;
    n.volume = {-3.05f, -1.0f, 1.0f};
    n.lfe = {3.05f, 0, 0};
    n.pitch = {-120.9f, 0, 0};
    n.lpf = {40.7f, 0, 5.0f};
    n.virtualQueue = 2;
    n.killNewest = 1;
    n.maxInstances = 7;
    n.globalLimit = 0;
    n.belowThreshold = 2;
    n.virtualOverride = 1;
    n.stateGroups = {{0x90, 3, {{0x91, kState}}}};
    n.curves = {{0x33, 0, 1, 0, {{0, 0, 4}, {1, -6, 4}}}, {0x34, 35, 2, 0, {{0, 0, 4}}}};
    ASSERT_EQ(declareStateGroups({0x90}), SND_Success);
    CHircBuilder items;
    items.state(kState, -2, 0, 0, 0).item(8, sndBusBody(kBus, 0, 0)).node(5, kChild);
    items.actorMixer(kMixer, n, {kChild});
    ASSERT_EQ(loadItems(items), SND_Success);

    CSndActorMixer* m = node<CSndActorMixer>(kMixer);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->VolumeTenths(), -31);
    EXPECT_EQ(m->LFETenths(), 31);
    EXPECT_EQ(m->PitchCents(), -120);  // truncated toward zero
    EXPECT_EQ(m->LPFValue(), 40);
    ASSERT_NE(m->Ranges(), nullptr);
    EXPECT_FLOAT_EQ(m->Ranges()->volume.min, -1.0f);
    EXPECT_FLOAT_EQ(m->Ranges()->lpf.max, 5.0f);
    EXPECT_FLOAT_EQ(m->Priority(), 80.0f);
    EXPECT_TRUE(m->PriorityOverridesParent());
    EXPECT_FLOAT_EQ(m->PriorityDistanceOffset(), -20.0f);
    EXPECT_TRUE(m->FXOverridesParent());
    ASSERT_NE(m->FXChunk(), nullptr);
    EXPECT_EQ(m->FXChunk()->fxID, 0x55u);
    EXPECT_EQ(m->FXChunk()->bShareSet, 1);
    EXPECT_EQ(m->FXChunk()->bitsMainFXBypass, 0x11);
    EXPECT_EQ(m->VirtualQueueBehavior(), eSndVirtualQueue_Resume);
    EXPECT_EQ(m->BelowThresholdBehavior(), eSndBelowThreshold_SetAsVirtualVoice);
    EXPECT_TRUE(m->KillsNewest());
    EXPECT_EQ(m->MaxNumInstances(), 7);
    EXPECT_FALSE(m->IsGlobalLimit());
    EXPECT_TRUE(m->VVoicesOptOverrideParent());
    SndStateGroupChunk* chunk = m->GetStateGroupChunk(0x90);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->SyncType(), 3);
    EXPECT_NE(chunk->GetState(0x91), nullptr);
    EXPECT_EQ(m->RTPCBits(), 1u);  // parameter 35 has no bit but is subscribed
    EXPECT_EQ(m->ParentBus(), node<CSndBus>(kBus));
    ASSERT_EQ(m->Children(), 1);
    EXPECT_EQ(m->Child(0).id, kChild);
    EXPECT_EQ(node(kChild)->Parent(), m);
    EXPECT_EQ(m->FeedbackInfo(), nullptr);
}

// The parts whose length their first bytes decide: a body written by hand,
// with a child list after the block that is only found when every part
// before it took exactly its bytes.
TEST_F(SndNodeBlockTest, EffectCountZeroHasNoBypassByteAndAPositioningOverrideOfZeroIsOneByte)
{
    const uint8_t body[] = {
        0, 0, 0x07, 0x00,                   // ID
        0, 0,                               // effects: no override, count 0, no bypass byte
        0, 0, 0x08, 0x00, 0, 0, 0, 0,       // bus, parent
        50, 0, 0, 0,                        // priority part
        0xC0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // volume -3 dB
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,                                  // positioning: the parent's, one byte
        1, 0, 0, 0, 9, 1, 0, 0, 0,          // advanced settings: 9 instances
        0, 0, 0, 0,                         // no state groups
        0, 0,                               // no curves
        0, 0, 0, 1, 0, 0, 0x07, 0x01,       // one child
    };
    CHircBuilder items;
    items.item(8, sndBusBody(kBus, 0, 0)).node(5, kChild).item(7, SBytesIn(body, sizeof body));
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndActorMixer* m = node<CSndActorMixer>(kMixer);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->VolumeTenths(), -30);
    EXPECT_EQ(m->MaxNumInstances(), 9);
    EXPECT_EQ(m->VirtualQueueBehavior(), eSndVirtualQueue_FromElapsedTime);
    EXPECT_EQ(m->FXChunk(), nullptr);  // no bypass bits stored either
    EXPECT_FALSE(m->PositioningOverridesParent());
    ASSERT_EQ(m->Children(), 1);
    EXPECT_EQ(m->Child(0).id, kChild);
}

TEST_F(SndNodeBlockTest, PositioningPartsOfEachKind)
{
    SBankNode twoD;
    twoD.positioning.overrideParent = 1;
    twoD.positioning.centerPct = 40;
    twoD.positioning.panLR = -25;
    twoD.positioning.panFR = 10;
    twoD.positioning.panner = 1;
    SBankNode gameDefined;
    gameDefined.positioning.overrideParent = 1;
    gameDefined.positioning.is3D = 1;
    gameDefined.positioning.type = 3;
    gameDefined.positioning.attenuationID = 0xA7;
    gameDefined.positioning.dynamic = 1;
    SBankNode path = gameDefined;
    path.positioning.type = 2;
    path.positioning.looping = 1;
    path.positioning.transitionTime = 250;
    path.positioning.vertices = {{1, 2, 3, 100}, {4, 5, 6, 0}};
    path.positioning.items = {{0, 2, 1.5f, 2.5f}};
    CHircBuilder items;
    items.actorMixer(0x720, twoD).actorMixer(0x730, gameDefined).actorMixer(0x740, path);
    ASSERT_EQ(loadItems(items), SND_Success);

    const CSndActorMixer* a = node<CSndActorMixer>(0x720);
    EXPECT_TRUE(a->PositioningOverridesParent());
    EXPECT_FALSE(a->Has3DParams());
    EXPECT_EQ(a->CenterPct(), 40);
    EXPECT_FLOAT_EQ(a->PanLR(), -25);
    EXPECT_TRUE(a->PannerEnabled());
    const CSndGen3DParamsEx* g = node<CSndActorMixer>(0x730)->Gen3DParams();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nodeID, 0x730u);
    EXPECT_EQ(g->positioningType, 3u);
    EXPECT_EQ(g->attenuationID, 0xA7u);
    EXPECT_TRUE(g->bIsPositionDynamic);
    const CSndGen3DParamsEx* p = node<CSndActorMixer>(0x740)->Gen3DParams();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->bIsLooping);
    EXPECT_EQ(p->transitionTime, 250);
    EXPECT_EQ(p->pVertices[1].duration, 250);  // the entry's last vertex
    ASSERT_EQ(p->vertexCount, 2u);
    EXPECT_FLOAT_EQ(p->pVertices[1].z, 6);
    EXPECT_EQ(p->pVertices[0].duration, 100);
    ASSERT_EQ(p->itemCount, 1u);
    EXPECT_EQ(p->pPlayList[0].vertexCount, 2u);
    EXPECT_FLOAT_EQ(p->pPlayList[0].rangeY, 2.5f);
}

// Without the header's flag no item carries a motion link: the same node
// written without it reads its children right after the curves. With the
// flag a motion bus ID of 0 is four bytes and nothing follows.
TEST_F(SndNodeBlockTest, TheMotionLinkIsThereOnlyUnderTheBankFlag)
{
    for (bool motion : {false, true}) {
        SCOPED_TRACE(motion);
        CHircBuilder items;
        items.motion = motion;
        items.node(5, kChild).actorMixer(kMixer, SBankNode(), {kChild});
        ASSERT_EQ(loadItems(items, 0xB10), SND_Success);
        EXPECT_EQ(node<CSndActorMixer>(kMixer)->Children(), 1);
        EXPECT_EQ(node(kChild)->FeedbackInfo(), nullptr);
        EXPECT_EQ(unload(0xB10), SND_Success);
    }
    SBankNode linked;
    linked.motionBus = kMotionBus;
    linked.motionVolume = {-6.0f, 0, 0};
    linked.motionLPF = {30.0f, 0, 0};
    CHircBuilder items;
    items.motion = true;
    items.item(16, sndBusBody(kMotionBus, 0, 0, true)).actorMixer(kMixer, linked);
    ASSERT_EQ(loadItems(items, 0xB11), SND_Success);
    const SndFeedbackInfo* info = node(kMixer)->FeedbackInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->volume, -60);
    EXPECT_FLOAT_EQ(info->lpf, 30.0f);
    EXPECT_EQ(info->pFeedbackBus, node<CSndBus>(kMotionBus));
    EXPECT_EQ(node(kMixer)->ParentBus(), nullptr);  // a motion bus is not the output bus
}

// Every field of a rich body, cut away in turn: the item fails with 2 and
// nothing of it stays, neither objects nor pool bytes.
TEST_F(SndNodeBlockTest, ABodyCutAtAnyFieldFailsWithTwoAndLeavesNothing)
{
    SBankNode n;
    n.effects = {{0, 0x55, 0, 0}};
    n.bus = kBus;
    n.volume = {-6, -1, 1};
    n.positioning.overrideParent = 1;
    n.positioning.is3D = 1;
    n.positioning.type = 2;
    n.positioning.vertices = {{1, 2, 3, 100}};
    n.positioning.items = {{0, 1, 1, 1}};
    n.stateGroups = {{0x90, 0, {{0x91, kState}}}};
    n.curves = {{0x33, 0, 1, 0, {{0, 0, 4}, {1, -6, 4}}}};
    n.motionBus = kMotionBus;
    HostBytes body;
    const uint8_t id[] = {0, 0, 0x07, 0x00};
    body.insert(body.end(), id, id + 4);
    bankNodeBlock(body, n, true);
    const uint8_t children[] = {0, 0, 0, 1, 0, 0, 0x07, 0x01};
    body.insert(body.end(), children, children + sizeof children);

    ASSERT_EQ(declareStateGroups({0x90}), SND_Success);
    const uint32_t usedBefore = poolUsedSteady();
    CHircBuilder shared;
    shared.motion = true;
    shared.state(kState, -2, 0, 0, 0).item(8, sndBusBody(kBus, 0, 0, true)).item(16, sndBusBody(kMotionBus, 0, 0, true));
    ASSERT_EQ(loadItems(shared, 0xB20), SND_Success);
    // The child holds its parent: both go with this bank.
    CHircBuilder whole;
    whole.motion = true;
    whole.node(5, kChild).item(7, body);
    ASSERT_EQ(loadItems(whole, 0xB21), SND_Success);  // the whole body reads
    ASSERT_EQ(unload(0xB21), SND_Success);
    const uint32_t used = poolUsedSteady();  // what the shared bank holds
    const uint32_t nodes = nodeCount();

    for (size_t cut = 4; cut < body.size(); ++cut) {
        SCOPED_TRACE(cut);
        CHircBuilder items;
        items.motion = true;
        items.item(7, SBytesIn(body.data(), cut));
        EXPECT_EQ(loadItems(items, 0xB22), SND_Fail);
        EXPECT_EQ(nodeCount(), nodes);
        EXPECT_EQ(poolUsedSettled(used), used);
    }
    ASSERT_EQ(unload(0xB20), SND_Success);
    EXPECT_EQ(nodeCount(), 0u);
    EXPECT_EQ(poolUsedSettled(usedBefore), usedBefore);  // every node and record went back
}

// A sound read again because its source was not set (a partial read) takes
// its source and rendered flags, and nothing else of the new body.
TEST_F(SndNodeBlockTest, APartialReadTakesTheSourceAndRenderedFlagsOnly)
{
    SBankSource none;
    none.pluginID = 0;
    SBankNode first;
    first.priority = 20;
    first.effects = {{0, 0x55, 0, 0}};
    CHircBuilder before;
    before.sound(kChild, none, first);
    ASSERT_EQ(loadItems(before, 0xB40), SND_Success);
    SBankSource source;
    source.sourceID = 0x77;
    SBankNode second;
    second.priority = 90;
    second.volume = {-12.0f, 0, 0};
    second.effects = {{0, 0x66, 0, 1}};  // rendered: the slot empties
    second.positioning.overrideParent = 1;
    CHircBuilder again;
    again.sound(kChild, source, second);
    ASSERT_EQ(loadItems(again, 0xB41), SND_Success);
    const CSndParameterNode* s = node(kChild);
    EXPECT_EQ(static_cast<const CSndSound*>(s)->Source().MediaInfo().sourceID, 0x77u);
    EXPECT_FLOAT_EQ(s->Priority(), 20.0f);
    EXPECT_EQ(s->VolumeTenths(), 0);
    EXPECT_FALSE(s->PositioningOverridesParent());
    ASSERT_NE(s->FXChunk(), nullptr);
    EXPECT_EQ(s->FXChunk()->bRendered, 1);
    EXPECT_EQ(s->FXChunk()->fxID, 0u);
}

TEST_F(SndNodeBlockTest, StatesAndBusesThatAreNotThereFailTheItem)
{
    const struct {
        const char* what;
        SBankNode node;
        SNDRESULT result;
    } cases[] = {
        {"bus not loaded", [] { SBankNode n; n.bus = 0x999; return n; }(), SND_Fail},
        {"state object 0", [] { SBankNode n; n.stateGroups = {{0x90, 0, {{0x91, 0}}}}; return n; }(), SND_InvalidID},
        {"state object not loaded",
         [] { SBankNode n; n.stateGroups = {{0x90, 0, {{0x91, 0x998}}}}; return n; }(), SND_InvalidInstance},
        {"effect slot 1", [] { SBankNode n; n.effects = {{1, 0x55, 0, 0}}; return n; }(), SND_InvalidParameter},
        {"parent is itself", [] { SBankNode n; n.parent = kMixer; return n; }(), SND_CannotAddItseflAsAChild},
        {"a path item beyond the vertices",
         [] {
             SBankNode n;
             n.positioning.overrideParent = n.positioning.is3D = 1;
             n.positioning.type = 2;
             n.positioning.vertices = {{0, 0, 0, 0}};
             n.positioning.items = {{0, 5, 0, 0}};
             return n;
         }(),
         SND_Fail},
    };
    ASSERT_EQ(declareStateGroups({0x90}), SND_Success);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHircBuilder items;
        items.actorMixer(kMixer, c.node);
        EXPECT_EQ(loadItems(items, 0xB30), c.result);
        if (c.result == SND_Success) {
            EXPECT_EQ(unload(0xB30), SND_Success);
        }
        EXPECT_EQ(nodeCount(), 0u);
    }
}

}  // namespace
