// States and action values on nodes in the running engine: the values set
// for one game object or for all with their transitions and notifications,
// mute, effect bypass bits, forgetting an object, state values with their
// refresh and the synchronisation types music asks for.
#include "sound/objects/snd_actor_mixer.h"
#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_layer_cntr.h"
#include "sound/objects/snd_node_fx.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_registry.h"
#include "sound/snd_state.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/bank_builder.h"

#include <vector>

namespace {

using namespace SND::SoundEngine;

// An actor-mixer that records the changes it passes to its instances.
class CRecordingMixer : public CSndActorMixer {
public:
    struct SNote {
        uint32_t param;
        float delta;
        CSndRegisteredObj* object;
    };
    explicit CRecordingMixer(uint32_t id, float volumeDB) : CSndActorMixer(id) { m_sVolume = ToTenths(volumeDB); }
    void Notification(uint32_t paramID, float delta, CSndRegisteredObj* object) override
    {
        notes.push_back({paramID, delta, object});
        CSndActorMixer::Notification(paramID, delta, object);
    }
    void RecalcNotification() override
    {
        ++recalcs;
        CSndActorMixer::RecalcNotification();
    }
    std::vector<SNote> notes;
    int recalcs = 0;
};

class SndNodeValuesTest : public SndBankMemoryFixture {
protected:
    void SetUp() override
    {
        SndBankMemoryFixture::SetUp();
        start();
        ASSERT_EQ(RegisterGameObj(5), SND_Success);
        frame();
        object = g_pRegistryMgr->GetObjAndAddref(5);
        ASSERT_NE(object, nullptr);
        node = new CRecordingMixer(0x4400, -2.0f);
        ASSERT_NE(node, nullptr);
        g_pIndex->tables[eSndIndex_AudioNodes].Add(node);
    }
    void TearDown() override
    {
        lock();
        node->Release();
        object->Release();
        unlock();
        SndBankMemoryFixture::TearDown();
    }
    void lock() { OSLockMutex(&g_csMain); }
    void unlock() { OSUnlockMutex(&g_csMain); }
    void frame(uint32_t frames = 1)
    {
        RenderAudio();
        AXControlTick(frames);
    }
    void set(CSndAudioNode::ENodeValue kind, CSndRegisteredObj* obj, SndValueMeaning meaning, float value, int32_t ms)
    {
        lock();
        node->SetValue(kind, obj, meaning, value, 4, ms);
        unlock();
    }
    CSndSIS* sis(CSndRegisteredObj* obj) { return node->Syncs().SIS(obj); }
    CSndRegisteredObj* object = nullptr;
    CRecordingMixer* node = nullptr;
};

TEST_F(SndNodeValuesTest, AnAbsoluteVolumeIsStoredAsAnOffsetFromTheBankValueAndNotified)
{
    set(CSndAudioNode::eNodeValue_Volume, object, SndValueMeaning_Independent, -6.0f, 0);
    ASSERT_NE(sis(object), nullptr);
    EXPECT_FLOAT_EQ(sis(object)->m_volume, -4.0f);
    ASSERT_EQ(node->notes.size(), 1u);
    EXPECT_EQ(node->notes[0].param, 0u);
    EXPECT_FLOAT_EQ(node->notes[0].delta, -4.0f);
    EXPECT_EQ(node->notes[0].object, object);
    set(CSndAudioNode::eNodeValue_Volume, object, SndValueMeaning_Independent, -6.0f, 0);
    ASSERT_EQ(node->notes.size(), 2u);
    EXPECT_FLOAT_EQ(node->notes[1].delta, 0.0f);
    // Other kinds, meanings and the all-objects record.
    struct SCase {
        CSndAudioNode::ENodeValue kind;
        SndValueMeaning meaning;
        float value;
        uint32_t param;
        float expected;
    } cases[] = {
        {CSndAudioNode::eNodeValue_Pitch, SndValueMeaning_Offset, 100.0f, 2, 100.0f},
        {CSndAudioNode::eNodeValue_Pitch, SndValueMeaning_Offset, -30.0f, 2, 70.0f},
        {CSndAudioNode::eNodeValue_LFE, SndValueMeaning_Independent, 3.0f, 1, 3.0f},
        {CSndAudioNode::eNodeValue_LPF, SndValueMeaning_Offset, 20.0f, 3, 20.0f},
        {CSndAudioNode::eNodeValue_Pitch, SndValueMeaning_Default, 55.0f, 2, 0.0f},
    };
    for (const SCase& c : cases) {
        set(c.kind, nullptr, c.meaning, c.value, 0);
        EXPECT_EQ(node->notes.back().param, c.param);
        EXPECT_EQ(node->notes.back().object, nullptr);
    }
    EXPECT_FLOAT_EQ(sis(nullptr)->m_pitch, 0.0f);
    EXPECT_FLOAT_EQ(sis(nullptr)->m_lfe, 3.0f);
    EXPECT_FLOAT_EQ(sis(nullptr)->m_lpf, 20.0f);
    // Forgetting the object drops its record only.
    lock();
    node->Unregister(object);
    unlock();
    EXPECT_EQ(sis(object), nullptr);
    EXPECT_NE(sis(nullptr), nullptr);
}

TEST_F(SndNodeValuesTest, AChangeDuringATransitionRetargetsIt)
{
    set(CSndAudioNode::eNodeValue_Volume, object, SndValueMeaning_Independent, -6.0f, 300);
    CSndTransition* running = sis(object)->m_transitions[CSndSIS::eSlot_Volume];
    ASSERT_NE(running, nullptr);
    const uint32_t transitionsBefore = g_pTransitionManager->Count(eSndTransitionCategory_Other);
    frame(20);
    set(CSndAudioNode::eNodeValue_Volume, object, SndValueMeaning_Offset, 3.0f, 300);
    EXPECT_EQ(sis(object)->m_transitions[CSndSIS::eSlot_Volume], running);
    EXPECT_EQ(g_pTransitionManager->Count(eSndTransitionCategory_Other), transitionsBefore);
    frame(120);
    EXPECT_EQ(sis(object)->m_transitions[CSndSIS::eSlot_Volume], nullptr);
    EXPECT_NEAR(sis(object)->m_volume, -1.0f, 0.01f);  // -4 + 3, through the gain tables
    // The notified changes add up to the offset.
    float sum = 0.0f;
    for (const auto& n : node->notes)
        sum += n.delta;
    EXPECT_FLOAT_EQ(sum, sis(object)->m_volume);
}

TEST_F(SndNodeValuesTest, MuteUnmuteAndResets)
{
    // Unmute without an all-objects record, or with one not muted, does nothing.
    lock();
    node->Unmute(nullptr, 4, 0);
    unlock();
    EXPECT_EQ(sis(nullptr), nullptr);
    lock();
    node->Mute(object, 4, 0);
    node->Mute(nullptr, 4, 0);
    unlock();
    EXPECT_FLOAT_EQ(sis(object)->m_muteRatio, 0.0f);
    EXPECT_FLOAT_EQ(sis(nullptr)->m_muteRatio, 0.0f);
    lock();
    node->UnmuteAll(4, 30);
    unlock();
    frame(15);
    EXPECT_FLOAT_EQ(sis(object)->m_muteRatio, 1.0f);
    EXPECT_FLOAT_EQ(sis(nullptr)->m_muteRatio, 1.0f);
    // A pitch reset glides for all objects and jumps for each object.
    set(CSndAudioNode::eNodeValue_Pitch, object, SndValueMeaning_Offset, 100.0f, 0);
    set(CSndAudioNode::eNodeValue_Pitch, nullptr, SndValueMeaning_Offset, 100.0f, 0);
    lock();
    node->ResetValue(CSndAudioNode::eNodeValue_Pitch, 4, 1000);
    unlock();
    EXPECT_FLOAT_EQ(sis(object)->m_pitch, 0.0f);
    EXPECT_FLOAT_EQ(sis(nullptr)->m_pitch, 100.0f);
    frame(10);
    EXPECT_GT(sis(nullptr)->m_pitch, 0.0f);
    EXPECT_LT(sis(nullptr)->m_pitch, 100.0f);
}

TEST_F(SndNodeValuesTest, BypassBitsFollowTheObjectThenAllObjectsThenTheNode)
{
    lock();
    node->BypassFX(0x1, 0x1, object, false);
    unlock();
    EXPECT_EQ(node->Syncs().BypassBits(object), 0x1u);
    EXPECT_EQ(node->Syncs().BypassBits(nullptr), 0x0u);
    lock();
    node->BypassFX(0x10, 0x10, nullptr, false);  // every record follows
    unlock();
    EXPECT_EQ(node->Syncs().BypassBits(object), 0x11u);
    EXPECT_EQ(node->Syncs().BypassBits(nullptr), 0x10u);
    lock();
    node->ResetBypassFX(0xFF, object);  // back to the node's own bits (none)
    unlock();
    EXPECT_EQ(node->Syncs().BypassBits(object), 0x0u);
}

// ---- states ------------------------------------------------------------------------

const uint32_t kGroup = 0x900, kStateA = 0x901, kStateB = 0x902;

TEST_F(SndNodeValuesTest, SyncTypesCollectAlongThePathUntilAnImmediateOne)
{
    struct SCase {
        int child, parent, onBus;  // the group's sync type on each, -1 for no chunk
        std::vector<uint32_t> list;
        bool immediate;
    } cases[] = {
        {3, 3, -1, {3}, false},
        {3, 5, -1, {3, 5}, false},
        {-1, 5, 3, {5, 3}, false},
        {3, 0, 5, {0}, true},  // an immediate one empties the list
        {0, 5, 5, {0}, true},
        {-1, -1, -1, {}, false},
    };
    uint32_t id = 0x5000;
    for (const SCase& c : cases) {
        // child -> parent (routed to the bus, which is under the master bus)
        lock();
        // The master bus going (at the end of each case) takes the groups
        // without members with it.
        ASSERT_EQ(g_pStateMgr->AddStateGroup(kGroup), SND_Success);
        CSndBus* bus = CSndBus::Create(id++);
        CRecordingMixer* parent = new CRecordingMixer(id++, 0.0f);
        CRecordingMixer* child = new CRecordingMixer(id++, 0.0f);
        g_pIndex->tables[eSndIndex_AudioNodes].Add(parent);
        g_pIndex->tables[eSndIndex_AudioNodes].Add(child);
        ASSERT_EQ(parent->AddChild(child->key), SND_Success);
        ASSERT_EQ(bus->AddChild(parent->key), SND_Success);
        CSndParameterNodeBase* path[] = {child, parent, bus};
        const int types[] = {c.child, c.parent, c.onBus};
        for (int i = 0; i < 3; ++i) {
            bool created = false;
            if (types[i] < 0)
                continue;
            SndStateGroupChunk* chunk = path[i]->Syncs().AddStateGroupChunk(kGroup, created);
            ASSERT_NE(chunk, nullptr) << i;
            chunk->SetSyncType(uint8_t(types[i]));
        }
        CSndStateSyncArray list;
        list.Add(9);  // left from an earlier walk; an immediate answer clears it
        const bool immediate = child->GetStateSyncTypes(kGroup, &list);
        EXPECT_EQ(immediate, c.immediate);
        std::vector<uint32_t> got(list.begin(), list.end());
        std::vector<uint32_t> want = c.list;
        if (!c.immediate)
            want.insert(want.begin(), 9);
        EXPECT_EQ(got, want) << c.child << " " << c.parent << " " << c.onBus;
        child->Release();
        parent->Release();
        bus->Release();
        unlock();
    }
}

TEST_F(SndNodeValuesTest, StateValuesFollowTheStateAndAChangedValueRetargetsItsTransition)
{
    SBankSettings settings;
    settings.stateGroups.push_back({kGroup, 300, {}});
    CHircBuilder items;
    items.state(0x51, -6.0f, 0, 0, 0).state(0x52, -12.0f, 0, 100.0f, 0);
    ASSERT_EQ(load(CBankBuilder(0x56).stmg(settings).hirc(items).bytes()), SND_Success);
    SndStateGroupChunk* chunk = nullptr;
    lock();
    ASSERT_EQ(node->Syncs().UseStateGroup(kGroup, chunk), SND_Success);
    CSndState* a = static_cast<CSndState*>(g_pIndex->tables[eSndIndex_States].GetPtrAndAddRef(0x51));
    CSndState* b = static_cast<CSndState*>(g_pIndex->tables[eSndIndex_States].GetPtrAndAddRef(0x52));
    ASSERT_EQ(chunk->AddState(kStateA, a), SND_Success);
    ASSERT_EQ(chunk->AddState(kStateB, b), SND_Success);
    a->Release();
    b->Release();
    unlock();
    // Going to state A over 300 ms.
    ASSERT_EQ(SetState(kGroup, kStateA, false, true), SND_Success);
    frame(150);
    SndSoundParams params = {};
    uint32_t all = eSndParamMask_All;
    node->GetAudioStateParams(params, all);
    EXPECT_NEAR(params.Volume, -6.0f, 0.01f);  // through the gain tables
    // To B; halfway its volume changes: the running transition moves to it.
    ASSERT_EQ(SetState(kGroup, kStateB, false, true), SND_Success);
    frame(50);
    CSndTransition* running = chunk->GetTransition(eStateTarget_Volume);
    ASSERT_NE(running, nullptr);
    lock();
    b->volume = -20.0f;
    node->Syncs().NotifyStateParametersModified();
    unlock();
    EXPECT_EQ(chunk->GetTransition(eStateTarget_Volume), running);
    frame(5);
    EXPECT_NEAR(chunk->TransValue(eStateTarget_Volume), -20.0f, 0.01f);  // not -12
    EXPECT_NEAR(chunk->TransValue(eStateTarget_Pitch), 100.0f, 1e-3f);
    // Without a running transition the value jumps; without states the
    // node adds nothing but keeps its chunks current.
    lock();
    b->volume = -3.0f;
    node->UseState(false);
    unlock();
    EXPECT_FLOAT_EQ(chunk->TransValue(eStateTarget_Volume), -3.0f);
    SndSoundParams none = {};
    uint32_t mask = eSndParamMask_All;
    node->GetAudioStateParams(none, mask);
    EXPECT_FLOAT_EQ(none.Volume, 0.0f);
}

TEST_F(SndNodeValuesTest, EffectsComeFromTheDecidingNodeAndABypassCurveDecidesOverTheBits)
{
    // P has the share set 0x30 with a curve on "bypass effect 0" (its game
    // parameter at 0 gives 0); C below P does not override effects; Q has
    // the same effect without a curve.
    SBankNode p, c, q;
    p.fxOverride = 1;
    p.effects = {{0, 0x30, 1, 0}};
    p.curves = {{0x40, 24, 0x41, 0, {{0.0f, 0.0f, 4}, {100.0f, 1.0f, 4}}}};
    c.parent = 0x4501;
    q.fxOverride = 1;
    q.effects = {{0, 0x30, 1, 0}};
    CHircBuilder items;
    items.item(18, bankFxBody(0x30)).actorMixer(0x4502, c).actorMixer(0x4501, p, {0x4502})
        .actorMixer(0x4503, q);
    SBankSettings settings;
    settings.gameParameters = {{0x40, 0.0f}};
    ASSERT_EQ(load(CBankBuilder(0x57).stmg(settings).hirc(items).bytes()), SND_Success);
    lock();
    CSndAudioNode* nodes[3];
    for (uint32_t i = 0; i < 3; ++i)
        nodes[i] = sndGetAudioNodeAndAddRef(0x4501 + i);
    auto* pNode = static_cast<CSndParameterNodeBase*>(nodes[0]);
    auto* cNode = static_cast<CSndParameterNodeBase*>(nodes[1]);
    auto* qNode = static_cast<CSndParameterNodeBase*>(nodes[2]);
    pNode->BypassFX(0x1, 0x1, object, false);
    qNode->BypassFX(0x1, 0x1, object, false);
    EXPECT_FALSE(sndNodeGetBypassFX(pNode, 0, object));  // the curve says 0
    EXPECT_TRUE(sndNodeGetBypassFX(qNode, 0, object));   // the object's bit
    EXPECT_FALSE(sndNodeGetBypassFX(qNode, 0, nullptr));
    SndFXDesc desc = {nullptr, false};
    sndNodeGetFX(cNode, 0, desc, object);  // the parent decides
    ASSERT_NE(desc.pFx, nullptr);
    EXPECT_EQ(desc.pFx->key, 0x30u);
    EXPECT_FALSE(desc.bIsBypassed);
    sndNodeGetFX(qNode, 0, desc, object);
    EXPECT_TRUE(desc.bIsBypassed);
    uint32_t data = 0;
    EXPECT_EQ(sndNodeGetFXDataID(cNode, 0, 0, data), 0);
    EXPECT_EQ(sndNodeGetFXDataID(node, 0, 0, data), -1);  // no effect
    EXPECT_EQ(data, 0xFFFFFFFFu);
    sndNodeGetFX(node, 0, desc, object);
    EXPECT_EQ(desc.pFx, nullptr);
    sndClearFXDesc(desc);
    for (CSndAudioNode* n : nodes)
        n->Release();
    unlock();
}

TEST_F(SndNodeValuesTest, LayersAreKeptInOrderAndEachChangeRecomputes)
{
    CSndLayer a(1), b(2);  // no owner: the node only keeps them
    lock();
    const int before = node->recalcs;
    EXPECT_EQ(node->DissociateLayer(&a), SND_Fail);  // no list yet
    EXPECT_EQ(node->AssociateLayer(&a), SND_Success);
    EXPECT_EQ(node->AssociateLayer(&b), SND_Success);
    EXPECT_EQ(node->AssociateLayer(&a), SND_Success);  // no duplicate test
    EXPECT_EQ(node->DissociateLayer(&a), SND_Success);  // the first one goes
    unlock();
    ASSERT_EQ(node->Syncs().LayerCount(), 2u);
    EXPECT_EQ(node->Syncs().Layer(0), &b);
    EXPECT_EQ(node->Syncs().Layer(1), &a);
    EXPECT_EQ(node->recalcs - before, 4);
}

}  // namespace
