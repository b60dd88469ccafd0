// Per-object values on a node heard over many frames: a volume glide and a
// mute on one game object, the object forgotten while they still run, and
// the object registered again under the same ID.
#include "sound/objects/snd_sound.h"
#include "sound/snd_registry.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace SND::SoundEngine;

const uint32_t kNvMaster = 0x7E80, kNvLoop = 0x7E81, kNvMedia = 0x7E82;
const SndGameObjectID kNvObject = 0x51;

class SndNodeValuesFlowTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        CBankBuilder bank(0xB00);
        bank.media({{kNvMedia, bankRifxWave(HostVector<int16_t>(960, 4000))}});
        SBankSource tone;
        tone.sourceID = kNvMedia;
        SBankLoop forever;
        forever.count = 0;
        SBankNode onMaster;
        onMaster.bus = kNvMaster;
        bank.hirc(CHircBuilder().bus(kNvMaster).sound(kNvLoop, tone, onMaster, forever));
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
    }
    void TearDown() override
    {
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    void registerObject()
    {
        ASSERT_EQ(RegisterGameObj(kNvObject), SND_Success);
        sndRenderFrames(1);
    }
    void unregisterObject()
    {
        ASSERT_EQ(UnregisterGameObj(kNvObject), SND_Success);
        sndRenderFrames(1);
    }
    // Plays the loop on the object.
    void play()
    {
        OSLockMutex(&g_csMain);
        CSndRegisteredObj* object = g_pRegistryMgr->GetObjAndAddref(kNvObject);
        ASSERT_NE(object, nullptr);
        SndPBIParams params = {object, 1, 0, 0, 0};
        EXPECT_EQ(node(kNvLoop)->Play(params), SND_Success);
        object->Release();
        OSUnlockMutex(&g_csMain);
    }
    // Runs f on the loop's node with the object, under the engine's lock.
    template <class F>
    void onObject(F f)
    {
        OSLockMutex(&g_csMain);
        CSndRegisteredObj* object = g_pRegistryMgr->GetObjAndAddref(kNvObject);
        f(node(kNvLoop), object);
        if (object)
            object->Release();
        OSUnlockMutex(&g_csMain);
    }
    static int32_t heard() { return axPeakOfLastFrames(1); }
};

double nvDbOf(int32_t level, int32_t reference)
{
    return 20.0 * std::log10(double(level) / double(reference));
}

TEST_F(SndNodeValuesFlowTest, AnObjectForgottenMidGlideIsHeardAtTheBankValuesOnceRegisteredAgain)
{
    registerObject();
    play();
    AXControlTick(20);
    const int32_t whole = heard();
    ASSERT_GT(whole, 0);
    // -12 dB over 300 ms (100 frames), and a mute over 600 ms on top.
    onObject([](CSndParameterNode* n, CSndRegisteredObj* o) {
        n->SetValue(CSndAudioNode::eNodeValue_Volume, o, SndValueMeaning_Independent, -12.0f, eSndCurve_Linear,
                    300);
        n->Mute(o, eSndCurve_Linear, 600);
    });
    AXControlTick(50);
    const double gliding = nvDbOf(heard(), whole);
    EXPECT_LT(gliding, -3.0);
    EXPECT_GT(gliding, -40.0);
    // Forgotten while both still run; the transitions find nothing to drive.
    EXPECT_EQ(sndStopEveryPBI(), 0u);
    unregisterObject();
    AXControlTick(250);
    EXPECT_EQ(heard(), 0);
    // Registered again: a new object without the old values.
    registerObject();
    play();
    AXControlTick(20);
    EXPECT_NEAR(nvDbOf(heard(), whole), 0.0, 0.1);
    // The same changes on it now run to their end: -12 dB, then silence.
    onObject([](CSndParameterNode* n, CSndRegisteredObj* o) {
        n->SetValue(CSndAudioNode::eNodeValue_Volume, o, SndValueMeaning_Independent, -12.0f, eSndCurve_Linear,
                    300);
    });
    AXControlTick(120);
    EXPECT_NEAR(nvDbOf(heard(), whole), -12.0, 0.3);
    onObject([](CSndParameterNode* n, CSndRegisteredObj* o) { n->Mute(o, eSndCurve_Linear, 0); });
    AXControlTick(20);
    EXPECT_EQ(heard(), 0);
    onObject([](CSndParameterNode* n, CSndRegisteredObj* o) { n->Unmute(o, eSndCurve_Linear, 0); });
    AXControlTick(20);
    EXPECT_NEAR(nvDbOf(heard(), whole), -12.0, 0.3);
    EXPECT_EQ(sndStopEveryPBI(), 0u);
    unregisterObject();
}

}  // namespace
