// Game syncs in the running engine: STMG and ENVS applied from banks, the
// demo's initialisation bank, environments, the API's messages and the
// actions that set game parameters, states, switches and triggers.
#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/objects/snd_parameter_node.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_environments.h"
#include "sound/snd_registry.h"
#include "sound/snd_state.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace SND::SoundEngine;

const uint32_t kGroup = 0x900, kStateA = 0x901, kStateB = 0x902;
const uint32_t kSwitchGroup = 0x910, kParam = 0x920, kEnv = 0x930, kBus = 0x940, kNode = 0x950;

SBankSettings settings()
{
    SBankSettings s;
    s.stateGroups.push_back({kGroup, 30, {kStateA, kStateB, 90}});
    s.switchGroups.push_back({kSwitchGroup, kParam, {{0.0f, 0x11, 9}, {50.0f, 0x22, 9}}});
    s.gameParameters.push_back({kParam, 25.0f});
    return s;
}

void curves(SBankCurve out[4])
{
    out[0].enabled = 1;
    out[0].points = {{0.0f, 0.0f, 4}, {100.0f, -30.0f, 4}};
    out[1].enabled = 0;
    out[1].points = {{0.0f, 5.0f, 4}, {100.0f, 9.0f, 4}};
    out[2].enabled = 1;
    out[2].points = {{0.0f, 2.0f, 9}, {100.0f, 8.0f, 4}};
    out[3].enabled = 1;  // no points: values pass through
}

// The initialisation bank of these tests: STMG, ENVS, a master bus, an
// actor-mixer and an environment.
HostBytes initBank(uint32_t bankID = 0x1000)
{
    SBankCurve c[4];
    curves(c);
    CHircBuilder items;
    items.bus(kBus).node(7, kNode, kBus).item(18, bankFxBody(kEnv));
    return CBankBuilder(bankID).stmg(settings()).envs(c).hirc(items).bytes();
}

class SndGameSyncTest : public SndBankMemoryFixture {
protected:
    // Carries out what was posted, then `frames` audio frames.
    void frame(uint32_t frames = 1)
    {
        RenderAudio();
        AXControlTick(frames);
    }
};

TEST_F(SndGameSyncTest, STMGAndENVSFillTheManagers)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    EXPECT_TRUE(g_pStateMgr->IsGroupDeclared(kGroup));
    EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, nullptr), 25.0f);
    EXPECT_EQ(g_pRTPCMgr->GetSwitch(kSwitchGroup, nullptr), 0x11u);
    // The obstruction-volume curve, linear with no scaling.
    using E = CSndEnvironmentsMgr;
    struct Case {
        E::eCurveXType x;
        E::eCurveYType y;
        float in, out;
    } cases[] = {
        {E::eCurveX_Obstruction, E::eCurveY_Volume, 50.0f, -15.0f},
        {E::eCurveX_Obstruction, E::eCurveY_Volume, -10.0f, 0.0f},
        {E::eCurveX_Obstruction, E::eCurveY_Volume, 150.0f, -30.0f},
        {E::eCurveX_Obstruction, E::eCurveY_LPF, 50.0f, 0.0f},  // disabled
        {E::eCurveX_Occlusion, E::eCurveY_Volume, 99.0f, 2.0f},  // curve 9 keeps the first y
        {E::eCurveX_Occlusion, E::eCurveY_LPF, 42.0f, 42.0f},    // no points
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(g_pEnvironmentMgr->GetCurveValue(c.x, c.y, c.in), c.out) << c.x << c.y << " at " << c.in;
}

TEST_F(SndGameSyncTest, UnloadingTheMasterBusTakesTheStateGroupsWithoutMembers)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    ASSERT_TRUE(g_pStateMgr->IsGroupDeclared(kGroup));
    ASSERT_EQ(UnloadBank(0x1000, nullptr), SND_Success);
    EXPECT_FALSE(g_pStateMgr->IsGroupDeclared(kGroup));
    // Loading the bank again declares the group again.
    ASSERT_EQ(load(initBank()), SND_Success);
    EXPECT_TRUE(g_pStateMgr->IsGroupDeclared(kGroup));
}

TEST_F(SndGameSyncTest, TheStateGroupsTransitionTimesComeFromTheBank)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    CSndAudioNode* base = sndGetAudioNodeAndAddRef(kNode);
    ASSERT_NE(base, nullptr);
    CSndParameterNode* node = static_cast<CSndParameterNode*>(base);
    SndStateGroupChunk* chunk = nullptr;
    OSLockMutex(&g_csMain);
    ASSERT_EQ(node->Syncs().UseStateGroup(kGroup, chunk), SND_Success);
    CSndState* b = CSndState::Create(0x9B);
    b->pitch = 9.0f;
    chunk->AddState(kStateB, b);
    b->Release();
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(SetState(kGroup, kStateA, true, false), SND_Success);
    frame(2);
    ASSERT_EQ(SetState(kGroup, kStateB, false, false), SND_Success);  // custom A to B: 90 ms, 30 ticks
    frame(16);
    OSLockMutex(&g_csMain);
    EXPECT_NEAR(chunk->TransValue(eStateTarget_Pitch), 4.5f, 0.35f);
    OSUnlockMutex(&g_csMain);
    frame(16);
    EXPECT_EQ(g_pStateMgr->GetState(kGroup), kStateB);
    OSLockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(chunk->TransValue(eStateTarget_Pitch), 9.0f);
    OSUnlockMutex(&g_csMain);
    base->Release();
}

TEST_F(SndGameSyncTest, TheAPIsGameSyncsGoThroughTheQueue)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    ASSERT_EQ(RegisterGameObj(5), SND_Success);
    ASSERT_EQ(SetRTPCValue(kParam, 60.0f, 5, 0, 4), SND_Success);
    ASSERT_EQ(SetRTPCValue(kParam, 10.0f, kSndInvalidGameObject, 0, 4), SND_Success);
    ASSERT_EQ(SetRTPCValue(kParam, 70.0f, 6, 0, 4), SND_Success);  // not registered: nothing
    frame();
    CSndRegisteredObj* five = g_pRegistryMgr->GetObjAndAddref(5);
    ASSERT_NE(five, nullptr);
    EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, five), 60.0f);
    EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, nullptr), 10.0f);
    EXPECT_EQ(g_pRTPCMgr->GetSwitch(kSwitchGroup, five), 0x22u);
    // A transition over 30 ms: halfway after five of its ten ticks.
    ASSERT_EQ(SetRTPCValue(kParam, 0.0f, 5, 30, 4), SND_Success);
    frame(6);
    EXPECT_NEAR(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, five), 30.0f, 6.01f);
    frame(10);
    EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, five), 0.0f);
    // Unregistering the object drops its value.
    ASSERT_EQ(UnregisterGameObj(5), SND_Success);
    frame();
    EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, five), 10.0f);
    five->Release();
    // States and switches by name.
    ASSERT_EQ(SetState("Unknown_Group", "None"), SND_Success);
    ASSERT_EQ(SetSwitch("Surface", "Grass", kSndInvalidGameObject), SND_Success);
    frame();
    EXPECT_EQ(g_pRTPCMgr->GetSwitch(GetIDFromString("Surface"), nullptr), GetIDFromString("Grass"));
}

TEST_F(SndGameSyncTest, EnvironmentsKeepVolumeAndBypass)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    // Unknown: volume 0, bypassed, and bypassing it fails without telling the voices.
    EXPECT_FLOAT_EQ(g_pEnvironmentMgr->GetEnvironmentVolume(0xEEEE), 0.0f);
    EXPECT_TRUE(g_pEnvironmentMgr->IsBypassed(0xEEEE));
    OSLockMutex(&g_csMain);
    EXPECT_EQ(g_pEnvironmentMgr->BypassEnvironment(0xEEEE, true), SND_Fail);
    EXPECT_EQ(g_pEnvironmentMgr->SetEnvironmentVolume(0xEEEE, 0.5f), SND_Fail);
    OSUnlockMutex(&g_csMain);
    // Known, through the API's messages (the bypass of a running effect:
    // tests/sound/objects/snd_fx_test.cpp).
    EXPECT_FALSE(g_pEnvironmentMgr->IsBypassed(kEnv));
    ASSERT_EQ(SetEnvironmentVolume(kEnv, 0.25f), SND_Success);
    ASSERT_EQ(BypassEnvironment(kEnv, true), SND_Success);
    frame();
    EXPECT_FLOAT_EQ(g_pEnvironmentMgr->GetEnvironmentVolume(kEnv), 0.25f);
    EXPECT_TRUE(g_pEnvironmentMgr->IsBypassed(kEnv));
    ASSERT_EQ(BypassEnvironment(kEnv, false), SND_Success);
    frame();
    EXPECT_FALSE(g_pEnvironmentMgr->IsBypassed(kEnv));
}

TEST_F(SndGameSyncTest, ActionsSetGameParametersStatesSwitchesAndValues)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    SBankAction setParam;
    setParam.id = 0xA01;
    setParam.type = 0x13010;
    setParam.target = kParam;
    setParam.valueMeaning = 1;
    setParam.value[0] = 80.0f;
    SBankAction setState;
    setState.id = 0xA02;
    setState.type = 0x12010;
    setState.group = kGroup;
    setState.state = kStateB;
    SBankAction setSwitch;
    setSwitch.id = 0xA03;
    setSwitch.type = 0x60011;
    setSwitch.group = 0x999;
    setSwitch.state = 0x77;
    SBankAction volume;
    volume.id = 0xA04;
    volume.type = 0xA010;
    volume.target = kNode;
    volume.valueMeaning = 2;
    volume.value[0] = -6.0f;
    SBankAction resetAll;
    resetAll.id = 0xA05;
    resetAll.type = 0xB020;  // reset volume of every modified node
    CHircBuilder items;
    items.action(setParam).action(setState).action(setSwitch).action(volume).action(resetAll);
    items.event(0xE01, {0xA01, 0xA02, 0xA03, 0xA04}).event(0xE02, {0xA05});
    ASSERT_EQ(load(CBankBuilder(0x2000).hirc(items).bytes()), SND_Success);
    ASSERT_EQ(RegisterGameObj(9), SND_Success);
    ASSERT_NE(PostEvent(0xE01, 9, 0, nullptr, nullptr, nullptr), 0u);
    frame(2);
    CSndRegisteredObj* nine = g_pRegistryMgr->GetObjAndAddref(9);
    EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, nullptr), 80.0f);  // scope 0x10: global
    EXPECT_EQ(g_pStateMgr->GetState(kGroup), kStateB);
    EXPECT_EQ(g_pRTPCMgr->GetSwitch(0x999, nine), 0x77u);
    EXPECT_EQ(g_pRTPCMgr->GetSwitch(0x999, nullptr), 0u);
    CSndParameterNode* node = static_cast<CSndParameterNode*>(sndGetAudioNodeAndAddRef(kNode));
    ASSERT_NE(node, nullptr);
    OSLockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(node->Syncs().Offset(0, nullptr), -6.0f);
    OSUnlockMutex(&g_csMain);
    ASSERT_NE(PostEvent(0xE02, 9, 0, nullptr, nullptr, nullptr), 0u);
    frame(2);
    OSLockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(node->Syncs().Offset(0, nullptr), 0.0f);
    OSUnlockMutex(&g_csMain);
    node->Release();
    nine->Release();
}

// A delayed action holds its game object after the game unregistered it;
// what the action sets on it then goes with the object, so a game object
// made later (at the same address, as the pool gives the block back) starts
// with nothing.
TEST_F(SndGameSyncTest, ValuesSetOnAnUnregisteredObjectGoWithIt)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    SBankAction setSwitch;
    setSwitch.id = 0xA21;
    setSwitch.type = 0x60011;
    setSwitch.group = 0x999;
    setSwitch.state = 0x77;
    setSwitch.delay[0] = 60;
    SBankAction setParam;
    setParam.id = 0xA22;
    setParam.type = 0x13011;  // for the posting's game object
    setParam.target = kParam;
    setParam.valueMeaning = 1;
    setParam.value[0] = 80.0f;
    setParam.delay[0] = 60;
    CHircBuilder items;
    items.action(setSwitch).action(setParam).event(0xE21, {0xA21, 0xA22});
    ASSERT_EQ(load(CBankBuilder(0x2100).hirc(items).bytes()), SND_Success);
    ASSERT_EQ(RegisterGameObj(9), SND_Success);
    frame();
    CSndRegisteredObj* gone = g_pRegistryMgr->GetObjAndAddref(9);
    ASSERT_NE(gone, nullptr);
    gone->Release();  // the registry's reference keeps it
    ASSERT_NE(PostEvent(0xE21, 9, 0, nullptr, nullptr, nullptr), 0u);
    frame(2);
    ASSERT_EQ(UnregisterGameObj(9), SND_Success);
    frame(40);  // the actions ran on the unregistered object, then let it go
    ASSERT_EQ(g_pAudioMgr->GetPendingCount(), 0u);
    OSLockMutex(&g_csMain);
    // The managers compare addresses only: nothing is kept under the old one.
    float value = 0.0f;
    bool own = false;
    EXPECT_FALSE(g_pRTPCMgr->GetRTPCValue(kParam, gone, value, own));
    EXPECT_EQ(g_pRTPCMgr->GetSwitch(0x999, gone), 0u);
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(RegisterGameObj(9), SND_Success);
    frame();
    CSndRegisteredObj* again = g_pRegistryMgr->GetObjAndAddref(9);
    ASSERT_NE(again, nullptr);
    OSLockMutex(&g_csMain);
    EXPECT_EQ(g_pRTPCMgr->GetSwitch(0x999, again), 0u);
    EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(kParam, again), 25.0f);  // the bank's default
    OSUnlockMutex(&g_csMain);
    again->Release();
}

// A game-parameter value that a node received for one object goes from
// the node when the object is unregistered, so nothing is left under its
// address for the next object made there.
TEST_F(SndGameSyncTest, UnregisteringAnObjectTakesItsGameParameterValueFromTheNodes)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    ASSERT_EQ(RegisterGameObj(9), SND_Success);
    frame();
    CSndRegisteredObj* gone = g_pRegistryMgr->GetObjAndAddref(9);
    ASSERT_NE(gone, nullptr);
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(kNode);
    ASSERT_NE(node, nullptr);
    auto* parameterNode = static_cast<CSndParameterNode*>(node);
    CSndNodeSyncs& syncs = parameterNode->Syncs();
    OSLockMutex(&g_csMain);
    // As the game parameter manager hands it over through a volume curve.
    parameterNode->SetParamComplexFromRTPCManager(nullptr, 0, kParam, -3.0f, nullptr, nullptr);
    parameterNode->SetParamComplexFromRTPCManager(nullptr, 0, kParam, -30.0f, gone, nullptr);
    EXPECT_FLOAT_EQ(syncs.RTPCValue(0, gone), -30.0f);
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(UnregisterGameObj(9), SND_Success);
    frame();
    OSLockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(syncs.RTPCValue(0, gone), -3.0f);
    OSUnlockMutex(&g_csMain);
    gone->Release();
    node->Release();
}

// Pausing everything (no game object) also holds the nodes' state fades;
// resuming everything lets them go on. A pause of one game object's
// sounds leaves them running.
TEST_F(SndGameSyncTest, PauseAndResumeOfEverythingHoldTheStateFades)
{
    start();
    SBankSettings fades;
    fades.stateGroups.push_back({kGroup, 300, {}});
    SBankNode member;
    member.bus = kBus;
    member.stateGroups = {{kGroup, 0, {{kStateA, 0x51}, {kStateB, 0x52}}}};
    SBankAction pauseAll, resumeAll, pauseObject;
    pauseAll.id = 0xA31;
    pauseAll.type = 0x2020;
    resumeAll.id = 0xA32;
    resumeAll.type = 0x3020;
    pauseObject.id = 0xA33;
    pauseObject.type = 0x2021;
    CHircBuilder items;
    items.state(0x51, -12.0f, 0, 0, 0).state(0x52, 0.0f, 0, 0, 0).bus(kBus).node(7, kNode, member);
    items.action(pauseAll).action(resumeAll).action(pauseObject);
    items.event(0xE31, {0xA31}).event(0xE32, {0xA32}).event(0xE33, {0xA33});
    ASSERT_EQ(load(CBankBuilder(0x3100).stmg(fades).hirc(items).bytes()), SND_Success);
    ASSERT_EQ(RegisterGameObj(9), SND_Success);
    CSndParameterNode* node = static_cast<CSndParameterNode*>(sndGetAudioNodeAndAddRef(kNode));
    ASSERT_NE(node, nullptr);
    auto volume = [&] {
        OSLockMutex(&g_csMain);
        SndStateGroupChunk* chunk = node->Syncs().StateGroupChunk(kGroup);
        float v = chunk ? chunk->TransValue(eStateTarget_Volume) : 1.0f;
        OSUnlockMutex(&g_csMain);
        return v;
    };
    // To state A over 300 ms; a tenth of the way in, everything pauses.
    ASSERT_EQ(SetState(kGroup, kStateA, false, true), SND_Success);
    frame(10);
    ASSERT_NE(PostEvent(0xE31, kSndInvalidGameObject, 0, nullptr, nullptr, nullptr), 0u);
    frame();
    const float held = volume();
    EXPECT_LT(held, -0.1f);
    EXPECT_GT(held, -11.9f);
    frame(150);
    EXPECT_FLOAT_EQ(volume(), held);
    ASSERT_NE(PostEvent(0xE32, kSndInvalidGameObject, 0, nullptr, nullptr, nullptr), 0u);
    frame(150);
    EXPECT_NEAR(volume(), -12.0f, 0.01f);
    // Back to B; pausing one game object's sounds does not hold the fade.
    ASSERT_EQ(SetState(kGroup, kStateB, false, true), SND_Success);
    frame(10);
    ASSERT_NE(PostEvent(0xE33, 9, 0, nullptr, nullptr, nullptr), 0u);
    frame(150);
    EXPECT_NEAR(volume(), 0.0f, 0.01f);
    node->Release();
}

TEST_F(SndGameSyncTest, TheDemoInitBankSetsTheFiveVolumeDefaults)
{
    HostString bin = toolPath("vadiv").c_str();
    bin = bin.substr(0, bin.rfind('/'));
    const HostString path = bin.substr(0, bin.rfind('/')) + "/data/demo_disc/sound/GeneratedSoundBanks/Wii/Init.bnk";
    HostBytes bytes;
    if (!readHostFile(path.c_str(), bytes))
        GTEST_SKIP() << "the demo disc is not built";
    start();
    ASSERT_EQ(load(bytes), SND_Success);
    for (const char* name : {"Effects_Volume", "Dialog_Volume", "Music_Volume", "Ambience_Volume", "FMV_Volume"})
        EXPECT_FLOAT_EQ(g_pRTPCMgr->GetRTPCValueOrDefault(GetIDFromString(name), nullptr), 100.0f) << name;
    // Obstruction volume: -6 at 50 on the line, read through the muting
    // table (decibel scaling).
    EXPECT_NEAR(g_pEnvironmentMgr->GetCurveValue(CSndEnvironmentsMgr::eCurveX_Obstruction,
                                                 CSndEnvironmentsMgr::eCurveY_Volume, 50.0f),
                20.0 * std::log10(90.3 / 96.3), 0.01);
}

// The bank thread replaces state groups, switch groups and curves while the
// audio thread runs transitions and reads them (run under -DSANITIZE=thread).
TEST_F(SndGameSyncTest, LoadingSTMGAndENVSWhileTransitionsRunIsClean)
{
    start();
    ASSERT_EQ(load(initBank()), SND_Success);
    ASSERT_EQ(RegisterGameObj(3), SND_Success);
    const HostBytes second = initBank(0x1001);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 20; ++i) {
            uint32_t id = 0;
            if (LoadBank(second.data(), uint32_t(second.size()), id) == SND_Success)
                UnloadBank(id, nullptr);
        }
        done = true;
    });
    int rounds = 0;
    while (!done || rounds < 5) {
        SetRTPCValue(kParam, float(rounds % 100), 3, 9, 4);
        SetState(kGroup, rounds % 2 ? kStateA : kStateB, false, false);
        frame(3);
        ++rounds;
    }
    loader.join();
    frame(10);
    EXPECT_EQ(g_pTransitionManager->Count(eSndTransitionCategory_Other), 0u);
}

}  // namespace
