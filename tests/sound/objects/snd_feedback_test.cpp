// Motion buses and motion sources: what their bank items become, the
// master motion bus, the motion values nodes collect, and a play without a
// motion device manager.
#include "sound/objects/snd_feedback_bus.h"
#include "sound/objects/snd_feedback_node.h"
#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_math.h"
#include "tests/sound/objects/snd_node_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const uint32_t kMoMaster = 0x4401;   // motion bus, the first: the master motion bus
const uint32_t kMoChild = 0x4402;    // motion bus under it
const uint32_t kMoAudio = 0x4403;    // audio bus
const uint32_t kMoMixer = 0x4404;    // actor-mixer sending to kMoChild
const uint32_t kMoSource = 0x4405;   // motion source under the mixer
const uint32_t kMoLone = 0x4406;     // motion source with no motion bus above it
const uint32_t kMoAction = 0x4407;
const uint32_t kMoEvent = 0x4408;
const uint32_t kMoMediaA = 0x4410;
const uint32_t kMoMediaB = 0x4411;

SBankMotionSource moSource(uint16_t company, uint16_t device, float offset, uint32_t media)
{
    SBankMotionSource s;
    s.company = company;
    s.device = device;
    s.volumeOffset = offset;
    s.source.pluginID = 0x10005;  // a motion plug-in
    s.source.sourceID = media;
    s.source.params = {1, 2, 3};
    return s;
}

// A motion source under the mixer: two sources, the first named twice.
SBankMotionNode moNode()
{
    SBankMotionNode m;
    m.id = kMoSource;
    m.sources = {moSource(1, 2, -1.0f, kMoMediaA), moSource(3, 4, -2.0f, kMoMediaB), moSource(5, 6, 1.5f, kMoMediaA)};
    m.node.parent = kMoMixer;
    m.node.bus = kMoAudio;
    m.loop = {3, -1, 1};
    return m;
}

HostBytes moBus(uint32_t id, uint32_t parent, float volume)
{
    return sndBusBody(id, parent, volume, true);
}

class SndFeedbackTest : public SndNodeFixture {
protected:
    // Motion buses (-3 dB below the master), an audio bus of -4 dB, a mixer
    // sending to the child motion bus with -6 dB, the motion source under
    // it, and an event that plays the source.
    CHircBuilder tree()
    {
        CHircBuilder items;
        items.motion = true;
        SBankNode mixer;
        mixer.bus = kMoAudio;
        mixer.motionBus = kMoChild;
        mixer.motionVolume = {-6.0f, 0, 0};
        SBankAction play;
        play.id = kMoAction;
        play.target = kMoSource;
        items.item(16, moBus(kMoMaster, 0, 0))
            .item(16, moBus(kMoChild, kMoMaster, -3))
            .item(8, sndBusBody(kMoAudio, 0, -4, true))
            .actorMixer(kMoMixer, mixer)
            .item(17, bankMotionNodeBody(moNode(), true))
            .action(play)
            .event(kMoEvent, {kMoAction});
        return items;
    }
    CSndFeedbackNode* source(uint32_t id = kMoSource) { return node<CSndFeedbackNode>(id); }
    // The pool's use once the engine has made what its first bank load
    // keeps for good.
    uint32_t poolAfterAFirstBank()
    {
        EXPECT_EQ(load(CBankBuilder(0xBFF).bytes()), SND_Success);
        EXPECT_EQ(unload(0xBFF), SND_Success);
        return poolUsedSteady();
    }
};

// ---- the bank items -----------------------------------------------------------------------------

// The builder's motion source against bytes written by hand from the layout.
TEST(SndFeedbackBuilder, WritesTheMotionSourceAsTheLayoutGivesIt)
{
    SBankMotionNode m;
    m.id = 0x1702;
    SBankMotionSource s;
    s.company = 0x0102;
    s.device = 0x0304;
    s.volumeOffset = -6.0f;
    s.source.pluginID = 0x20005;
    s.source.streamType = 1;
    s.source.sourceID = 0x99;
    s.source.params = {7};
    m.sources = {s};
    m.node.parent = 0x700;
    m.loop = {0, -2, 5};
    const uint8_t head[] = {
        0, 0, 0x17, 0x02,                   // ID
        0, 0, 0, 1,                         // one source:
        0x01, 0x02, 0x03, 0x04,             //   company, device
        0xC0, 0xC0, 0, 0,                   //   volume offset -6
        0, 2, 0, 5, 0, 0, 0, 1,             //   plug-in, streamed
        0, 0, 0, 0x99, 0, 0, 0, 0, 0,       //   source ID, file ID, flags
        0, 0, 0, 1, 7,                      //   the plug-in's parameters
    };
    const uint8_t tail[] = {0, 0, 0xFF, 0xFE, 0, 5};  // loop count 0, range -2..5
    HostBytes expected(head, head + sizeof head);
    bankNodeBlock(expected, m.node, true);
    expected.insert(expected.end(), tail, tail + sizeof tail);
    EXPECT_EQ(bankMotionNodeBody(m, true), expected);
    // The node block in its own right starts after the sources: no effects
    // byte pair but for the override and a count of 0, then the bus and the
    // parent.
    const uint8_t block[] = {0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0};
    EXPECT_TRUE(std::equal(block, block + sizeof block, expected.begin() + sizeof head));
}

TEST_F(SndFeedbackTest, ItemsLoadIntoTheirTreeAndUnloadLeavingTheirPoolBytes)
{
    const uint32_t before = poolAfterAFirstBank();
    ASSERT_EQ(loadItems(tree()), SND_Success);

    CSndFeedbackBus* master = node<CSndFeedbackBus>(kMoMaster);
    CSndFeedbackBus* child = node<CSndFeedbackBus>(kMoChild);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(master->NodeCategory(), uint32_t(eSndNodeCategory_FeedbackBus));
    EXPECT_EQ(CSndFeedbackBus::s_pMasterMotionBus, master);
    // Motion buses are never the audio master bus; the first audio bus is.
    EXPECT_EQ(CSndBus::s_pMasterBus, node<CSndBus>(kMoAudio));
    EXPECT_EQ(child->ParentBus(), master);
    EXPECT_EQ(child->VolumeTenths(), -30);
    ASSERT_NE(master->FeedbackInfo(), nullptr);  // every motion bus has its record
    // The mixer hangs from the motion bus by its motion link, from the
    // audio bus by its output link.
    EXPECT_EQ(node(kMoMixer)->FeedbackParentBus(), child);
    EXPECT_EQ(node(kMoMixer)->ParentBus(), node<CSndBus>(kMoAudio));

    CSndFeedbackNode* s = source();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NodeCategory(), uint32_t(eSndNodeCategory_FeedbackNode));
    EXPECT_EQ(s->Parent(), node(kMoMixer));
    EXPECT_EQ(s->LoopCount(), 3);
    // A source ID named twice makes one source, with the second offset and
    // the first device.
    ASSERT_EQ(s->SourceCount(), 2u);
    EXPECT_EQ(s->Source(0)->MediaInfo().sourceID, kMoMediaA);  // a plug-in source, set by its ID
    EXPECT_EQ(s->Source(0)->m_companyID, 1);
    EXPECT_EQ(s->Source(0)->m_deviceID, 2);
    EXPECT_EQ(s->GetSourceVolumeOffset(s->Source(0)), 1.5f);
    EXPECT_EQ(s->Source(1)->m_companyID, 3);
    EXPECT_EQ(s->Source(1)->m_deviceID, 4);
    EXPECT_EQ(s->GetSourceVolumeOffset(s->Source(1)), -2.0f);

    ASSERT_EQ(unload(), SND_Success);
    EXPECT_EQ(nodeCount(), 0u);
    EXPECT_EQ(CSndFeedbackBus::s_pMasterMotionBus, nullptr);
    EXPECT_EQ(poolUsedSettled(before), before);
}

// A motion source body cut at any byte fails the bank and leaves nothing
// behind: 2, or the source reader's own answer inside a source record.
TEST_F(SndFeedbackTest, AMotionSourceCutShortFailsAndLeavesNothing)
{
    const HostBytes body = bankMotionNodeBody(moNode(), true);
    CHircBuilder shared;
    shared.motion = true;
    SBankNode mixer;
    shared.item(16, moBus(kMoMaster, 0, 0)).item(8, sndBusBody(kMoAudio, 0, 0, true)).actorMixer(kMoMixer, mixer);
    const uint32_t before = poolAfterAFirstBank();
    ASSERT_EQ(loadItems(shared, 0xB50), SND_Success);
    const uint32_t used = poolUsedSteady();
    const uint32_t nodes = nodeCount();
    const size_t kSourceBytes = 8 + 32;  // the device part, the record with 3 bytes of parameters
    for (size_t cut = 4; cut < body.size(); ++cut) {
        SCOPED_TRACE(cut);
        CHircBuilder items;
        items.motion = true;
        items.item(17, SBytesIn(body.data(), cut));
        const bool inRecord = cut >= 8 && cut < 8 + 3 * kSourceBytes && (cut - 8) % kSourceBytes >= 8;
        const SNDRESULT result = loadItems(items, 0xB51);
        EXPECT_TRUE(result == SND_Fail || (inRecord && result == SND_InvalidFile)) << result;
        EXPECT_EQ(nodeCount(), nodes);
        EXPECT_EQ(poolUsedSettled(used), used);
    }
    // A source count beyond the body fails the same way.
    HostBytes huge = body;
    huge[4] = 0x7F;
    CHircBuilder items;
    items.motion = true;
    items.item(17, huge);
    EXPECT_NE(loadItems(items, 0xB51), SND_Success);
    EXPECT_EQ(poolUsedSettled(used), used);
    ASSERT_EQ(unload(0xB50), SND_Success);
    EXPECT_EQ(poolUsedSettled(before), before);
}

// While no audio master bus is loaded a bank's first motion bus becomes
// the master motion bus; a bank without one leaves the master as it was.
TEST_F(SndFeedbackTest, EachBankReadBeforeAnAudioMasterBusSetsTheMasterMotionBus)
{
    CHircBuilder first;
    first.motion = true;
    first.item(16, moBus(0x4420, 0, 0)).item(16, moBus(0x4421, 0, 0));
    ASSERT_EQ(loadItems(first, 0xB60), SND_Success);
    EXPECT_EQ(CSndFeedbackBus::s_pMasterMotionBus, node<CSndFeedbackBus>(0x4420));
    CHircBuilder second;
    second.motion = true;
    second.item(16, moBus(0x4422, 0, 0));
    ASSERT_EQ(loadItems(second, 0xB61), SND_Success);
    EXPECT_EQ(CSndFeedbackBus::s_pMasterMotionBus, node<CSndFeedbackBus>(0x4422));
    CHircBuilder none;
    none.motion = true;
    SBankNode plain;
    none.actorMixer(0x4423, plain);
    ASSERT_EQ(loadItems(none, 0xB62), SND_Success);
    EXPECT_EQ(CSndFeedbackBus::s_pMasterMotionBus, node<CSndFeedbackBus>(0x4422));
    // The master's bank goes: no master until a bank brings a motion bus.
    ASSERT_EQ(unload(0xB61), SND_Success);
    EXPECT_EQ(CSndFeedbackBus::s_pMasterMotionBus, nullptr);
    for (uint32_t bank : {0xB60u, 0xB62u})
        ASSERT_EQ(unload(bank), SND_Success);
}

// What a motion bus accepts as a child.
TEST_F(SndFeedbackTest, AMotionBusRefusesItselfAChildTwiceAndANodeOfAnotherMotionBus)
{
    ASSERT_EQ(loadItems(tree()), SND_Success);
    OSLockMutex(&g_csMain);
    CSndFeedbackBus* master = node<CSndFeedbackBus>(kMoMaster);
    const struct {
        const char* name;
        CSndFeedbackBus* bus;
        uint32_t child;
        SNDRESULT result;
    } cases[] = {
        {"itself", master, kMoMaster, SND_CannotAddItseflAsAChild},
        {"its parent", node<CSndFeedbackBus>(kMoChild), kMoMaster, SND_CannotAddItseflAsAChild},
        {"a child already hanging from it", master, kMoChild, SND_ChildAlreadyHasAParent},
        {"a node of another motion bus", master, kMoMixer, SND_ChildAlreadyHasAParent},
        {"a node without motion bus", master, kMoSource, SND_Success},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bus->AddChild(c.child), c.result) << c.name;
    EXPECT_EQ(source()->FeedbackParentBus(), master);
    EXPECT_EQ(node(kMoMixer)->FeedbackParentBus(), node<CSndFeedbackBus>(kMoChild));
    master->RemoveChild(kMoSource);
    EXPECT_EQ(source()->FeedbackParentBus(), nullptr);
    OSUnlockMutex(&g_csMain);
}

// ---- playing -------------------------------------------------------------------------------------

TEST_F(SndFeedbackTest, WithoutADeviceManagerAPlayAnswersOneAndPlaysNothing)
{
    ASSERT_EQ(loadItems(tree()), SND_Success);
    OSLockMutex(&g_csMain);
    SndPBIParams params = {};
    params.frameOffset = 960;
    params.playingID = 1;
    EXPECT_EQ(source()->Play(params), SND_Success);
    // The request is marked for the motion pipeline, its offset in motion
    // samples.
    EXPECT_TRUE(params.motionTarget);
    EXPECT_EQ(params.frameOffset, 20u);
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
    EXPECT_EQ(source()->PlayCountValue(), 0u);
    OSUnlockMutex(&g_csMain);
    // Through an event the same.
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(100), SND_Success);
    EXPECT_NE(SND::SoundEngine::PostEvent(kMoEvent, 100, 0, nullptr, nullptr, nullptr), 0u);
    SND::SoundEngine::RenderAudio();
    AXControlTick(2);
    OSLockMutex(&g_csMain);
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
    OSUnlockMutex(&g_csMain);
}

// ---- motion values --------------------------------------------------------------------------------

TEST_F(SndFeedbackTest, EffectiveMotionValuesAddTheCurveAndDrawTheRangeAtEachCall)
{
    const uint32_t kParam = 0x4430;
    CHircBuilder items;
    items.motion = true;
    SBankNode curved;
    curved.motionBus = kMoMaster;
    curved.motionVolume = {-6.0f, 0, 0};
    // 0..100 gives 0..+4 dB of motion volume.
    curved.curves = {{kParam, eSndParam_FeedbackVolume, 1, 0, {{0.0f, 0.0f, 4}, {100.0f, 4.0f, 4}}}};
    SBankNode ranged;
    ranged.motionBus = kMoMaster;
    ranged.motionVolume = {0.0f, 0.0f, 3.0f};
    ranged.motionLPF = {10.0f, 0, 0};
    SBankNode plain;
    items.item(16, moBus(kMoMaster, 0, 0))
        .actorMixer(0x4431, curved)
        .actorMixer(0x4432, ranged)
        .actorMixer(0x4433, plain);
    ASSERT_EQ(loadItems(items), SND_Success);
    ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kParam, 50.0f, kSndInvalidGameObject, 0, 4), SND_Success);
    SND::SoundEngine::RenderAudio();
    AXControlTick(1);
    OSLockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(node(0x4431)->GetEffectiveFeedbackVolume(nullptr), -4.0f);
    // Without record and curves: 0 and 0.
    EXPECT_EQ(node(0x4433)->FeedbackInfo(), nullptr);
    EXPECT_EQ(node(0x4433)->GetEffectiveFeedbackVolume(nullptr), 0.0f);
    EXPECT_EQ(node(0x4433)->GetEffectiveFeedbackLPF(nullptr), 0.0f);
    // The range 0..3 is drawn again at every call.
    std::vector<float> drawn;
    for (int i = 0; i < 8; ++i)
        drawn.push_back(node(0x4432)->GetEffectiveFeedbackVolume(nullptr));
    for (float v : drawn) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 3.0f);
    }
    EXPECT_NE(*std::min_element(drawn.begin(), drawn.end()), *std::max_element(drawn.begin(), drawn.end()));
    EXPECT_EQ(node(0x4432)->GetEffectiveFeedbackLPF(nullptr), 10.0f);
    OSUnlockMutex(&g_csMain);
}

TEST_F(SndFeedbackTest, TheLiveSettersMakeTheMotionRecordOnlyWhenTheyHaveSomethingToKeep)
{
    CHircBuilder items;
    SBankNode plain;
    items.actorMixer(0x4440, plain);
    ASSERT_EQ(loadItems(items), SND_Success);
    OSLockMutex(&g_csMain);
    CSndParameterNode* n = node(0x4440);
    n->FeedbackVolume(0.0f, 0, 0);
    n->FeedbackParentBus(nullptr);
    EXPECT_EQ(n->FeedbackInfo(), nullptr);
    n->FeedbackVolume(-3.05f, 0, 0);
    ASSERT_NE(n->FeedbackInfo(), nullptr);
    EXPECT_EQ(n->FeedbackInfo()->volume, -31);
    // An absolute per-object motion volume counts from the stored one.
    n->SetFeedbackVolume(nullptr, SndValueMeaning_Independent, -5.0f, 4, 0);
    SndFeedbackParams* p = SndFeedbackParams::Create(1, 1, 0);
    ASSERT_NE(p, nullptr);
    n->GetFeedbackParameters(*p, nullptr, nullptr, false);
    EXPECT_FLOAT_EQ(p->m_fMotionVolume, -3.1f + (-5.0f + 3.1f));
    p->Destroy();
    n->ResetFeedbackVolume(4, 0);
    OSUnlockMutex(&g_csMain);
}

// The motion source collects its volume, its motion bus's and the parent
// motion buses'; the mixer above it, collecting for itself, writes its own
// values and measures them against the audio buses.
TEST_F(SndFeedbackTest, MotionParametersSumUpTheMotionBusesAndTheAudioBusLevel)
{
    ASSERT_EQ(loadItems(tree()), SND_Success);
    OSLockMutex(&g_csMain);
    CSndFeedbackNode* s = source();
    SndFeedbackParams* p = SndFeedbackParams::Create(4, 3 | SndFeedbackParams::kLFEBit, eSndPositioning_2D);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PlayerCount(), 1u);  // one set of gains unless per player
    EXPECT_EQ(p->ChannelCount(), 2u);
    EXPECT_EQ(p->m_channelMask, 3);
    EXPECT_EQ(s->GetFeedbackParameters(*p, const_cast<CSndFeedbackNode::SrcInfo*>(s->Source(1)), nullptr, true),
              SND_Success);
    EXPECT_EQ(p->m_deviceID, 4);
    EXPECT_EQ(p->m_companyID, 3);
    // The mixer's motion bus: -3 dB, then its parent's 0.
    EXPECT_EQ(p->m_pBus, node<CSndFeedbackBus>(kMoChild));
    EXPECT_FLOAT_EQ(p->m_fMotionVolume, -3.0f);
    p->Destroy();

    SndFeedbackParams* q = SndFeedbackParams::Create(1, 1, 0);
    ASSERT_NE(q, nullptr);
    node(kMoMixer)->GetFeedbackParameters(*q, nullptr, nullptr, true);
    EXPECT_EQ(q->m_setupMarker, SndFeedbackParams::kFilledMarker);
    EXPECT_EQ(q->m_pBus, node<CSndFeedbackBus>(kMoChild));
    EXPECT_FLOAT_EQ(q->m_fMotionVolume, -6.0f - 3.0f);
    EXPECT_FLOAT_EQ(q->m_fAudioBusVolume, -4.0f);
    q->Destroy();
    OSUnlockMutex(&g_csMain);

    // A motion source with no motion bus anywhere above it answers 2.
    CHircBuilder lone;
    SBankMotionNode m = moNode();
    m.id = kMoLone;
    m.node = SBankNode();
    lone.item(17, bankMotionNodeBody(m, false));
    ASSERT_EQ(unload(), SND_Success);
    ASSERT_EQ(loadItems(lone, 0xB70), SND_Success);
    OSLockMutex(&g_csMain);
    SndFeedbackParams* r = SndFeedbackParams::Create(1, 1, 0);
    EXPECT_EQ(source(kMoLone)->GetFeedbackParameters(*r, nullptr, nullptr, true), SND_Fail);
    r->Destroy();
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(unload(0xB70), SND_Success);
}

// The record's size follows its players and channels; zeroing sets every
// player offset to -97 dB, and stamping makes the new gains the previous.
TEST_F(SndFeedbackTest, TheRecordKeepsOneGainEntryPerPlayerAndChannel)
{
    OSLockMutex(&g_csMain);
    const struct {
        uint16_t players;
        uint32_t mask;
        uint32_t positioning;
        uint32_t wantPlayers, wantChannels;  // 0, 0: no record
    } cases[] = {
        {4, 3, eSndPositioning_3DGameDef, 4, 2},
        {4, 3, eSndPositioning_2D, 1, 2},
        {2, 4 | SndFeedbackParams::kLFEBit, eSndPositioning_3DGameDef, 2, 1},
        {1, SndFeedbackParams::kLFEBit, eSndPositioning_2D, 0, 0},  // LFE only
        {1, 0, eSndPositioning_2D, 0, 0},
    };
    const uint32_t before = poolUsed();
    for (const auto& c : cases) {
        SndFeedbackParams* p = SndFeedbackParams::Create(c.players, c.mask, c.positioning);
        if (!c.wantChannels) {
            EXPECT_EQ(p, nullptr) << c.mask;
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(p->PlayerCount(), c.wantPlayers);
        EXPECT_EQ(p->ChannelCount(), c.wantChannels);
        const uint32_t last = c.wantPlayers - 1, lastChannel = c.wantChannels - 1;
        p->Gain(last, lastChannel).next[3] = 0.5f;
        p->Gain(0, 0).next[0] = 0.25f;
        p->StampOldVolumes();
        EXPECT_EQ(p->Gain(last, lastChannel).prev[3], 0.5f);
        EXPECT_EQ(p->Gain(0, 0).prev[0], 0.25f);
        p->ZeroNewVolumes();
        EXPECT_EQ(p->Gain(last, lastChannel).next[3], 0.0f);
        EXPECT_EQ(p->Gain(last, lastChannel).prev[3], 0.5f);
        for (float o : p->m_fPlayerOffset)
            EXPECT_EQ(o, SndFeedbackParams::kSilentOffset);
        p->Destroy();
    }
    EXPECT_EQ(poolUsed(), before);
    OSUnlockMutex(&g_csMain);
}

}  // namespace
