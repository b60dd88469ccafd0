// What the least nodes keep of game syncs: values pushed by the game
// parameter manager (with exception lists), action offsets moving tick by
// tick through CSndSIS, mute levels, effect bypass bits, state settings.
#include "sound/objects/snd_actor_mixer.h"
#include "tests/sound/snd_sync_fixture.h"

namespace {

using namespace synctest;

// A node on the test's stack (no engine, no index).
class CStackNode : public CSndActorMixer {
public:
    explicit CStackNode(uint32_t id) : CSndActorMixer(id) {}
};

class SndNodeSyncsTest : public SndSyncTest {
protected:
    void TearDown() override
    {
        transitions.Term();  // while the node lives
        ASSERT_EQ(transitions.Init(0), SND_Success);
        SndSyncTest::TearDown();
    }
    CStackNode node{0x4400};
    CSndNodeSyncs& syncs() { return node.Syncs(); }
};

TEST_F(SndNodeSyncsTest, GlobalValuesReplaceObjectValuesButTheExceptions)
{
    CSndPodArray<CSndRegisteredObj*> keep;
    keep.Add(object(2));
    node.SetParamComplexFromRTPCManager(nullptr, 0, 1, -3.0f, object(1), nullptr);
    node.SetParamComplexFromRTPCManager(nullptr, 0, 1, -4.0f, object(2), nullptr);
    node.SetParamComplexFromRTPCManager(nullptr, 0, 1, -9.0f, nullptr, &keep);
    EXPECT_FLOAT_EQ(syncs().RTPCValue(0, object(1)), -9.0f);  // replaced by the global value
    EXPECT_FLOAT_EQ(syncs().RTPCValue(0, object(2)), -4.0f);  // kept its own
    EXPECT_FLOAT_EQ(syncs().RTPCValue(0, object(3)), -9.0f);
    EXPECT_FLOAT_EQ(syncs().RTPCValue(2, object(3)), 0.0f);
}

TEST_F(SndNodeSyncsTest, ForgettingAnObjectTakesItsValuesAndOffsets)
{
    node.SetParamComplexFromRTPCManager(nullptr, 0, 1, -7.0f, nullptr, nullptr);
    node.SetParamComplexFromRTPCManager(nullptr, 0, 1, -3.0f, object(1), nullptr);
    node.SetParamComplexFromRTPCManager(nullptr, 0, 1, -4.0f, object(2), nullptr);
    node.SetValue(CSndAudioNode::eNodeValue_Volume, object(1), SndValueMeaning_Offset, -6.0f, 4, 0);
    node.SetValue(CSndAudioNode::eNodeValue_Volume, object(2), SndValueMeaning_Offset, -2.0f, 4, 0);
    ASSERT_FLOAT_EQ(syncs().Offset(0, object(1)), -6.0f);
    node.Unregister(object(1));
    // An object at the same address finds the node-wide value and no offset.
    EXPECT_FLOAT_EQ(syncs().RTPCValue(0, object(1)), -7.0f);
    EXPECT_FLOAT_EQ(syncs().Offset(0, object(1)), 0.0f);
    EXPECT_FLOAT_EQ(syncs().RTPCValue(0, object(2)), -4.0f);
    EXPECT_FLOAT_EQ(syncs().Offset(0, object(2)), -2.0f);
}

TEST_F(SndNodeSyncsTest, ActionOffsetsMoveTickByTick)
{
    node.SetValue(CSndAudioNode::eNodeValue_Pitch, object(1), SndValueMeaning_Offset, 12.0f, 4, 30);
    tick(1, 5);
    EXPECT_NEAR(syncs().Offset(2, object(1)), 6.0f, 1e-4f);
    tick(6, 10);
    EXPECT_FLOAT_EQ(syncs().Offset(2, object(1)), 12.0f);
    // An offset adds to the current value.
    node.SetValue(CSndAudioNode::eNodeValue_Pitch, object(1), SndValueMeaning_Offset, -2.0f, 4, 0);
    EXPECT_FLOAT_EQ(syncs().Offset(2, object(1)), 10.0f);
    // A reset returns every object's offset to 0.
    node.SetValue(CSndAudioNode::eNodeValue_LPF, nullptr, SndValueMeaning_Offset, 30.0f, 4, 0);
    node.ResetValue(CSndAudioNode::eNodeValue_Pitch, 4, 0);
    EXPECT_FLOAT_EQ(syncs().Offset(2, object(1)), 0.0f);
    EXPECT_FLOAT_EQ(syncs().Offset(3, nullptr), 30.0f);
    // Volume fades run in amplitude: halfway from 0 to -96.3 dB is -6 dB.
    node.SetValue(CSndAudioNode::eNodeValue_Volume, nullptr, SndValueMeaning_Independent, -96.3f, 5, 30);
    tick(11, 15);
    EXPECT_NEAR(syncs().Offset(0, nullptr), -6.0f, 0.2f);
}

TEST_F(SndNodeSyncsTest, MuteUnmuteAndBypassBits)
{
    node.Mute(object(1), 4, 0);
    EXPECT_FLOAT_EQ(syncs().MuteRatio(), 0.0f);
    node.Mute(nullptr, 4, 0);
    node.UnmuteAll(4, 30);
    tick(1, 10);
    EXPECT_FLOAT_EQ(syncs().MuteRatio(), 1.0f);
    node.BypassFX(0x5, 0xF, object(1), false);
    node.BypassFX(0x2, 0x2, object(1), false);
    EXPECT_EQ(syncs().BypassBits(object(1)), 0x7u);
    node.ResetBypassFX(0x1, object(1));
    EXPECT_EQ(syncs().BypassBits(object(1)), 0x6u);
    EXPECT_EQ(syncs().BypassBits(nullptr), 0u);
    node.UseState(false);
    EXPECT_FALSE(syncs().UsesState());
}

TEST_F(SndNodeSyncsTest, AStateGroupMakesTheNodeAMember)
{
    SndStateGroupChunk* chunk = nullptr;
    EXPECT_EQ(syncs().UseStateGroup(0x77, chunk), SND_Fail);  // not declared
    ASSERT_EQ(states.AddStateGroup(0x77), SND_Success);
    ASSERT_EQ(syncs().UseStateGroup(0x77, chunk), SND_Success);
    EXPECT_EQ(node.GetStateGroupChunk(0x77), chunk);
    CSndState* loud = CSndState::Create(0x78);
    loud->lpf = 40.0f;
    chunk->AddState(0x79, loud);
    loud->Release();
    states.SetStateInternal(0x77, 0x79, true, false);
    tick(1, 1);
    EXPECT_FLOAT_EQ(chunk->TransValue(eStateTarget_LPF), 40.0f);
    EXPECT_GT(syncs().RecalcCount(), 0u);
}

}  // namespace
