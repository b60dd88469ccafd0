// Effect sets from banks (share sets and custom effects), and the effects
// they put on AX auxiliary buses: the gain plug-in on an environment, its
// parameters driven by a game parameter, bypass, tails and the media an
// effect reads. Through the program's own start-up of the sound engine.
#include "tests/sound/objects/snd_gain_fx_fixture.h"

#include "engine/core/byteorder.h"
#include "sdk/ax/control.h"
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_fx.h"
#include "sound/objects/snd_fx_context.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_node_fx.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/objects/snd_vpl_src_cbx.h"
#include "sound/snd_environments.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

namespace {

const uint32_t kFxMaster = 0x7E0, kFxEnvBus = 0x7E1, kFxInsertBus = 0x7E2;
const uint32_t kFxSound = 0x9E1, kFxAction = 0x9E2, kFxEvent = 0x9E3, kFxObject = 300;
const uint32_t kFxMedia = 0x8E00, kFxGainParam = 0xE10;

// A set with the gain plug-in: gain, tail and a curve from game parameter
// kFxGainParam (0 -> 0.0, 1 -> 1.0) to the gain.
SBankFx gainSet(uint32_t id, float gain, uint32_t tailMs)
{
    SBankFx fx;
    fx.id = id;
    fx.pluginID = kGainFxKey;
    fx.params = gainFxBlock(gain, tailMs);
    SBankFxCurve c;
    c.rtpcID = kFxGainParam;
    c.paramID = kGainFxParamGain;
    c.curveID = 1;
    c.curve.points = {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}};
    fx.curves = {c};
    return fx;
}

uint32_t fxTableCount(ESndIndexTable table)
{
    return SND::SoundEngine::g_pIndex->tables[table].count;
}

class SndFxTest : public SndGainFxFixture {
protected:
    static CSndFxBase* fx(bool shareSet, uint32_t id)
    {
        CSndFxBase* found = sndGetFxAndAddRef(shareSet, id);
        if (found)
            found->Release();  // the bank holds it
        return found;
    }
    // A sound through `bus` (under the master bus) played by kFxEvent on
    // kFxObject, which sends half of it to environment `env`; the sets
    // given are loaded first.
    void loadPlay(const HostVector<std::pair<uint8_t, HostBytes>>& sets, const SBankBus& bus, uint32_t env)
    {
        SBankNode n;
        n.bus = bus.id;
        SBankSource source;
        source.sourceID = kFxMedia;
        SBankAction play;
        play.id = kFxAction;
        play.target = kFxSound;
        CHircBuilder items;
        items.bus(kFxMaster);
        for (const auto& s : sets)
            items.item(s.first, s.second);
        items.bus(bus).sound(kFxSound, source, n).action(play).event(kFxEvent, {kFxAction});
        SBankSettings settings;
        settings.gameParameters = {{kFxGainParam, 1.0f}};
        const HostVector<SBankMedia> media = {{kFxMedia, bankRifxWave(sndSquareWave(32000))}};
        ASSERT_EQ(load(CBankBuilder(0xBF0).stmg(settings).media(media).hirc(items).bytes()), SND_Success);
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kFxObject), SND_Success);
        const SndEnvironmentValue values[1] = {{env, 0.5f}};
        ASSERT_EQ(SND::SoundEngine::SetGameObjectEnvironmentsValues(kFxObject, values, 1), SND_Success);
        AXControlOutputBuffer();
        ASSERT_NE(SND::SoundEngine::PostEvent(kFxEvent, kFxObject, 0, nullptr, nullptr, nullptr), 0u);
    }
    static SBankBus environmentalBus()
    {
        SBankBus bus;
        bus.id = kFxEnvBus;
        bus.parent = kFxMaster;
        bus.environmental = 1;
        return bus;
    }
};

// ---- the body ----------------------------------------------------------------------------------

TEST(SndFxBody, TheBuilderWritesTheEffectSetLayout)
{
    SBankFx fx;
    fx.id = 0x11223344;
    fx.pluginID = 0x06A10403;
    fx.params = {0xAB, 0xCD};
    fx.media = {{7, 0x01020304}};
    SBankFxCurve c;
    c.rtpcID = 0xA1;
    c.paramID = 2;
    c.curveID = 3;
    c.curve.scaling = 2;
    c.curve.points = {{1.0f, -2.0f, 4}};
    fx.curves = {c};
    const HostBytes expected = {
        0x11, 0x22, 0x33, 0x44,                    // ID
        0x06, 0xA1, 0x04, 0x03,                    // plug-in key
        0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD,        // block size, block
        0x01, 0x07, 0x01, 0x02, 0x03, 0x04,        // one media: index 7, source
        0x00, 0x01,                                // one curve
        0x00, 0x00, 0x00, 0xA1, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03,  // game param, param, curve ID
        0x02, 0x00, 0x01,                          // scaling, one point
        0x3F, 0x80, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,  // 1.0, -2.0, linear
    };
    EXPECT_EQ(bankFxBody(fx), expected);
    EXPECT_EQ(bankFxBody(0x30), (HostBytes{0, 0, 0, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SndFxTest, AShareSetWithoutPluginReadsTheMediaAndCurvesAfterItsBlock)
{
    SBankFx set;
    set.id = 0x4E1;
    set.params = HostBytes(12, 0x5A);  // no plug-in reads it: skipped whole
    set.media = {{1, 0xAA}, {2, 0xBB}, {1, 0xCC}};
    SBankFxCurve first, second, other;
    first.rtpcID = 0x51;
    first.paramID = 4;
    first.curveID = 9;
    first.curve.points = {{0.0f, 0.0f, 4}};
    second = first;
    second.rtpcID = 0x52;  // the same parameter and curve: replaces the first
    second.curve.points = {{0.0f, 1.0f, 4}, {1.0f, 2.0f, 4}};
    other = first;
    other.curveID = 10;
    set.curves = {first, other, second};
    SBankNode owner;
    owner.effects = {{0, 0x4E1, 1, 0}};
    CHircBuilder items;
    items.item(18, bankFxBody(set)).actorMixer(0x4E2, owner);
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndFxBase* read = fx(true, 0x4E1);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsShareSet());
    EXPECT_EQ(read->PluginID(), CSndFxBase::kNoPlugin);
    EXPECT_EQ(read->Params(), nullptr);
    // Two entries: index 1 took the second source ID.
    EXPECT_EQ(read->MediaCount(), 2u);
    EXPECT_EQ(read->GetMediaID(1), 0xCCu);
    EXPECT_EQ(read->GetMediaID(2), 0xBBu);
    EXPECT_EQ(read->GetMediaID(3), 0u);
    ASSERT_EQ(read->CurveCount(), 2u);
    EXPECT_EQ(read->Curve(0).curveID, 10u);  // the others keep their order
    EXPECT_EQ(read->Curve(1).rtpcID, 0x52u);
    ASSERT_EQ(read->Curve(1).count, 2u);
    EXPECT_FLOAT_EQ(read->Curve(1).points[1].To, 2.0f);
    // A node's effect answers with the set's media.
    uint32_t source = 0;
    OSLockMutex(&g_csMain);
    EXPECT_EQ(sndNodeGetFXDataID(node<CSndParameterNodeBase>(0x4E2), 0, 2, source), 0);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(source, 0xBBu);
}

TEST_F(SndFxTest, APluginSetGetsItsParameterObjectAndARefusedBlockFailsTheItem)
{
    SBankFx custom = gainSet(0x4F1, 0.25f, 0);
    CHircBuilder good;
    good.item(19, bankFxBody(custom));
    ASSERT_EQ(loadItems(good), SND_Success);
    CSndFxBase* read = fx(false, 0x4F1);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->IsShareSet());
    EXPECT_EQ(read->PluginID(), kGainFxKey);
    EXPECT_NE(read->Params(), nullptr);
    EXPECT_EQ(gGainFxStats.params, 1u);
    // The plug-in refuses a block of 5 bytes: the item fails with its code.
    custom.id = 0x4F2;
    custom.params = HostBytes(5, 0);
    CHircBuilder bad;
    bad.item(19, bankFxBody(custom));
    EXPECT_EQ(loadItems(bad, 0xB01), SND_InvalidParameter);
    EXPECT_EQ(fx(false, 0x4F2), nullptr);
    EXPECT_EQ(gGainFxStats.params, 1u);
    // An unregistered plug-in leaves the set without parameters.
    custom.id = 0x4F3;
    custom.pluginID = CSndEffectsMgr::Key(3, 0x7F, 0x7F);
    CHircBuilder unknown;
    unknown.item(19, bankFxBody(custom));
    ASSERT_EQ(loadItems(unknown, 0xB02), SND_Success);
    ASSERT_NE(fx(false, 0x4F3), nullptr);
    EXPECT_EQ(fx(false, 0x4F3)->Params(), nullptr);
}

TEST_F(SndFxTest, ABodyCutShortAnywhereIsRefusedAndLeavesNoSet)
{
    SBankFx set = gainSet(0x4D1, 0.5f, 10);
    set.media = {{0, 0x77}};
    const HostBytes body = bankFxBody(set);
    for (size_t cut = 4; cut < body.size(); ++cut) {
        CHircBuilder items;
        items.item(18, HostBytes(body.begin(), body.begin() + cut));
        EXPECT_EQ(loadItems(items, 0xB10), SND_InvalidFile) << cut;
        EXPECT_EQ(fxTableCount(eSndIndex_FxShareSets), 0u) << cut;
        EXPECT_EQ(gGainFxStats.params, 0u) << cut;
    }
}

TEST_F(SndFxTest, EffectItemsLoadAndUnloadLeavingNoPoolBytes)
{
    // A first bank leaves the bank manager's own records behind.
    CHircBuilder plain;
    plain.bus(kFxMaster);
    ASSERT_EQ(loadItems(plain, 0xB20), SND_Success);
    ASSERT_EQ(unload(0xB20), SND_Success);
    const uint32_t before = poolUsedSteady();
    SBankFx shared = gainSet(0x4C1, 0.5f, 30);
    shared.media = {{0, 0x70}, {1, 0x71}};
    SBankFx custom = gainSet(0x4C2, 1.0f, 0);
    CHircBuilder items;
    items.item(18, bankFxBody(shared)).item(19, bankFxBody(custom)).item(18, bankFxBody(0x4C3));
    ASSERT_EQ(loadItems(items), SND_Success);
    EXPECT_EQ(fxTableCount(eSndIndex_FxShareSets), 2u);
    EXPECT_EQ(fxTableCount(eSndIndex_FxCustom), 1u);
    EXPECT_EQ(gGainFxStats.params, 2u);
    EXPECT_GT(poolUsedSteady(), before);  // the parameter objects live in the default pool
    ASSERT_EQ(unload(), SND_Success);
    EXPECT_EQ(poolUsedSettled(before), before);
    EXPECT_EQ(fxTableCount(eSndIndex_FxShareSets), 0u);
    EXPECT_EQ(fxTableCount(eSndIndex_FxCustom), 0u);
    EXPECT_EQ(gGainFxStats.params, 0u);
}

// ---- effects on auxiliary buses ----------------------------------------------------------------

TEST_F(SndFxTest, TheGainPluginOnAnEnvironmentScalesItsMixedReturn)
{
    // Three environments of gains 0, 0.5 and 1 with a tail of 30 ms; the
    // sound plays once to each.
    const uint32_t envs[3] = {0x4B0, 0x4B1, 0x4B2};
    const float gains[3] = {0.0f, 0.5f, 1.0f};
    HostVector<std::pair<uint8_t, HostBytes>> sets;
    for (int i = 0; i < 3; ++i) {
        SBankFx set = gainSet(envs[i], gains[i], 30);
        set.curves.clear();
        sets.push_back({18, bankFxBody(set)});
    }
    loadPlay(sets, environmentalBus(), envs[0]);
    int32_t peaks[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i) {
            const SndEnvironmentValue values[1] = {{envs[i], 0.5f}};
            ASSERT_EQ(SND::SoundEngine::SetGameObjectEnvironmentsValues(kFxObject, values, 1), SND_Success);
        }
        sndRenderFrames(40);  // the sends settle, the previous environment's bus expires
        uint32_t buses = 0;
        for (uint32_t slot = 0; slot < CSndLEngine::EnvSlotCount(); ++slot)
            if (CSndVPLMixBusNode* bus = CSndLEngine::EnvBus(slot)) {
                EXPECT_EQ(bus->EnvironmentID(), envs[i]);
                ++buses;
            }
        EXPECT_EQ(buses, 1u) << i;
        EXPECT_EQ(gGainFxStats.instances, 1u);
        peaks[i] = axPeakOfLastFrames(8);
    }
    // Dry plus the send scaled by the gain: the half gain lies half way.
    EXPECT_GT(peaks[2] - peaks[0], 2000);
    EXPECT_NEAR(peaks[1] - peaks[0], (peaks[2] - peaks[0]) / 2, 2);
    EXPECT_GT(gGainFxStats.callbacks, 0u);
}

TEST_F(SndFxTest, AGameParameterDrivesTheRunningEffectsGain)
{
    loadPlay({{18, bankFxBody(gainSet(0x4A1, 1.0f, 0))}}, environmentalBus(), 0x4A1);
    sndRenderFrames(20);
    EXPECT_FLOAT_EQ(gGainFxStats.lastGain, 1.0f);
    ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kFxGainParam, 0.25f, kSndInvalidGameObject, 0, 4), SND_Success);
    sndRenderFrames(2);
    EXPECT_FLOAT_EQ(gGainFxStats.lastGain, 0.25f);
    // The effect goes with its bus; later changes reach nothing.
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(20);
    EXPECT_EQ(CSndLEngine::EnvBus(0), nullptr);
    EXPECT_EQ(gGainFxStats.instances, 0u);
    ASSERT_EQ(SND::SoundEngine::SetRTPCValue(kFxGainParam, 0.75f, kSndInvalidGameObject, 0, 4), SND_Success);
    sndRenderFrames(2);
    EXPECT_FLOAT_EQ(gGainFxStats.lastGain, 0.25f);
}

TEST_F(SndFxTest, ABusLivesOnUnusedForItsEffectsTail)
{
    // Frames from the last send to the bus's end, for tails of 0 and 30 ms.
    uint32_t lasted[2] = {};
    const uint32_t tails[2] = {0, 30};
    for (int t = 0; t < 2; ++t) {
        const uint32_t env = 0x490 + t;
        loadPlay({{18, bankFxBody(gainSet(env, 1.0f, tails[t]))}}, environmentalBus(), env);
        sndRenderFrames(10);
        ASSERT_NE(CSndLEngine::EnvBus(0), nullptr);
        EXPECT_EQ(CSndLEngine::EnvBus(0)->TailMs(), tails[t]);
        ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
        uint32_t sending = 0, frames = 0;
        while (CSndLEngine::EnvBus(0) && frames < 200) {
            if (CSndLEngine::RunningPipelines())
                sending = frames;
            sndRenderFrames(1);
            ++frames;
        }
        lasted[t] = frames - sending;
        ASSERT_EQ(SND::SoundEngine::UnregisterGameObj(kFxObject), SND_Success);
        ASSERT_EQ(unload(0xBF0), SND_Success);
    }
    // 0 ms: gone in the first frame nothing sent; 30 ms (ten frames): in
    // the tenth, nine frames later.
    EXPECT_LE(lasted[0], 2u);
    EXPECT_EQ(lasted[1] - lasted[0], 9u);
}

TEST(SndFxBusAlone, WithNoEffectTheBusExpiresInItsFirstUnusedFrame)
{
    CSndVPLMixBusNode bus;
    ASSERT_EQ(bus.Init(3), SND_Success);
    EXPECT_EQ(bus.SetInsertFx(0x55, 0), SND_Success);  // no mixing bus, no effect: still a bus
    EXPECT_FALSE(bus.HasEffect());
    EXPECT_EQ(bus.EnvironmentID(), 0x55u);
    bus.MarkUsed();
    EXPECT_FALSE(bus.IsExpired(3));
    EXPECT_TRUE(bus.IsExpired(3));
    EXPECT_EQ(bus.SetInsertFxByPass(true), SND_Success);
    EXPECT_FALSE(bus.IsBypassed());  // only an effect is bypassed
    EXPECT_EQ(bus.Term(), SND_Success);
}

TEST_F(SndFxTest, AnInsertEffectBypassedInTheBankStartsBypassedAndLetsTheSendThrough)
{
    // A mixing bus whose effect (gain 0) is bypassed by its bits; the
    // object sends to a plain environment, whose bus runs the mixing bus's
    // effect.
    SBankBus insert;
    insert.id = kFxInsertBus;
    insert.parent = kFxMaster;
    insert.effects = {{0, 0x481, 1, 0}};
    insert.bypass = 1;
    SBankFx silent = gainSet(0x481, 0.0f, 0);
    silent.curves.clear();
    loadPlay({{18, bankFxBody(silent)}, {18, bankFxBody(0x482)}}, insert, 0x482);
    sndRenderFrames(20);
    CSndVPLMixBusNode* bus = CSndLEngine::EnvBus(0);
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->HasEffect());
    EXPECT_EQ(bus->EffectTypeID(), kGainFxKey);
    EXPECT_TRUE(bus->IsBypassed());
    EXPECT_EQ(gGainFxStats.callbacks, 0u);
    const int32_t bypassed = axPeakOfLastFrames(8);
    // Turned on, the effect silences the send.
    OSLockMutex(&g_csMain);
    CSndLEngine::BypassEnvFx(0x482, false);
    OSUnlockMutex(&g_csMain);
    sndRenderFrames(4);
    EXPECT_FALSE(bus->IsBypassed());
    EXPECT_GT(gGainFxStats.callbacks, 0u);
    EXPECT_LT(axPeakOfLastFrames(2), bypassed - 1000);
    // The API's bypass of the environment reaches the running effect.
    ASSERT_EQ(SND::SoundEngine::BypassEnvironment(0x482, true), SND_Success);
    sndRenderFrames(1);
    ASSERT_EQ(CSndLEngine::EnvBus(0), bus);
    EXPECT_TRUE(bus->IsBypassed());
}

TEST_F(SndFxTest, AnEffectsMediaLoadOnceAndMissingIndexesGiveNothing)
{
    SBankFx set;
    set.id = 0x471;
    set.media = {{0, kFxMedia}, {1, 0x8E99}};  // the second is in no bank
    HostVector<SBankMedia> media = {{kFxMedia, HostBytes(64, 0x33)}};
    CHircBuilder items;
    items.bus(kFxMaster).item(18, bankFxBody(set));
    ASSERT_EQ(load(CBankBuilder(0xBF1).media(media).hirc(items).bytes()), SND_Success);
    OSLockMutex(&g_csMain);
    CSndBusFXContext* context = new CSndBusFXContext(nullptr, 0, SND::CSndBusCtx(), 0x471);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->IsSendModeEffect());
    EXPECT_EQ(context->GetMaxBufferLength(), 96);
    uint8_t* first = nullptr;
    uint8_t* again = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(context->GetPluginMedia(0, first, size), SND_Success);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(first[10], 0x33);
    EXPECT_EQ(context->GetPluginMedia(0, again, size), SND_Success);
    EXPECT_EQ(again, first);
    EXPECT_EQ(context->CachedMediaCount(), 1u);
    for (uint32_t index : {1u, 2u}) {
        uint8_t* none = first;
        size = 9;
        context->GetPluginMedia(index, none, size);
        EXPECT_EQ(none, nullptr) << index;
        EXPECT_EQ(size, 0u) << index;
    }
    EXPECT_EQ(context->CachedMediaCount(), 1u);
    delete context;  // gives the media back
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(SND::SoundEngine::UnloadBank(0xBF1, nullptr), SND_Success);
}

}  // namespace
