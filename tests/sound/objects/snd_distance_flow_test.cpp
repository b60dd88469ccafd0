// Game-defined 3D sounds over many frames, heard in the mix: an object
// moved out of its attenuation's reach and back, whose sound goes virtual
// and returns at the level its distance gives, or is killed for good; and
// the listener moved instead of the object.
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_engine_api.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

namespace {

const uint32_t kDfMaster = 0x7D0, kDfAtt = 0x7D1, kDfMedia = 0x8D00, kDfObject = 320;
const uint32_t kDfVirtual = 0x9D1, kDfKilled = 0x9D2;  // below the threshold: virtual, killed
const uint32_t kDfEvent = 0x9D8;                        // + the sound's offset from kDfVirtual
const uint32_t kDfAction = 0x9DC;

class SndDistanceFlowTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        // 0 dB at the object, -96.3 dB (silence) from 100 on.
        SBankAttenuation att;
        att.id = kDfAtt;
        att.slots[0] = 0;
        att.curves = {{0, {{0.0f, 0.0f, 4}, {50.0f, -12.0f, 4}, {100.0f, -96.3f, 4}}}};
        CHircBuilder items;
        items.attenuation(att).bus(kDfMaster);
        SBankSource source;
        source.sourceID = kDfMedia;
        SBankLoop forever;
        forever.count = 0;
        const uint8_t behaviours[2] = {eSndBelowThreshold_SetAsVirtualVoice, eSndBelowThreshold_KillVoice};
        for (uint32_t i = 0; i < 2; ++i) {
            SBankNode n;
            n.bus = kDfMaster;
            n.belowThreshold = behaviours[i];
            n.virtualOverride = 1;
            n.positioning.overrideParent = 1;
            n.positioning.is3D = 1;
            n.positioning.type = 3;
            n.positioning.dynamic = 1;
            n.positioning.attenuationID = kDfAtt;
            SBankAction play;
            play.id = kDfAction + i;
            play.target = kDfVirtual + i;
            items.sound(kDfVirtual + i, source, n, forever).action(play).event(kDfEvent + i, {kDfAction + i});
        }
        HostVector<int16_t> tone(960, 8000);
        const HostVector<SBankMedia> media = {{kDfMedia, bankRifxWave(tone)}};
        ASSERT_EQ(load(CBankBuilder(0xBD0).media(media).hirc(items).bytes()), SND_Success);
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kDfObject), SND_Success);
        listenerAt(0.0f);
        moveTo(10.0f);
        AXControlOutputBuffer();
    }
    void TearDown() override
    {
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    static void moveTo(float x)
    {
        const SndSoundPosition at = {{x, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        ASSERT_EQ(SND::SoundEngine::SetPosition(kDfObject, at, uint32_t(-1)), SND_Success);
    }
    static void listenerAt(float x)
    {
        const SndListenerPosition at = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {x, 0.0f, 0.0f}};
        ASSERT_EQ(SND::SoundEngine::SetListenerPosition(at, 0), SND_Success);
    }
    static void post(uint32_t sound)
    {
        ASSERT_NE(SND::SoundEngine::PostEvent(kDfEvent + (sound - kDfVirtual), kDfObject, 0, nullptr, nullptr,
                                              nullptr),
                  0u);
    }
    // Renders long enough for the volumes to follow (every 8 frames) and
    // ramp; the loudest sample of the last frames then.
    static int32_t settle()
    {
        sndRenderFrames(30);
        return axPeakOfLastFrames(4);
    }
    static HostVector<CSndPBI*> listed()
    {
        OSLockMutex(&g_csMain);
        HostVector<CSndPBI*> out;
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
            out.push_back(p);
        OSUnlockMutex(&g_csMain);
        return out;
    }
};

TEST_F(SndDistanceFlowTest, AVirtualSoundOutOfReachReturnsAtTheLevelOfItsDistance)
{
    post(kDfVirtual);
    const int32_t near = settle();
    moveTo(50.0f);
    const int32_t middle = settle();
    ASSERT_GT(near, 0);
    EXPECT_LT(middle, near / 2);  // -12 dB against about -2.4 dB
    EXPECT_GT(middle, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        moveTo(500.0f);
        EXPECT_EQ(settle(), 0);
        ASSERT_EQ(listed().size(), 1u);
        EXPECT_TRUE(listed()[0]->IsVirtual());
        EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 1u);
        moveTo(round % 2 ? 50.0f : 10.0f);
        EXPECT_NEAR(settle(), round % 2 ? middle : near, 2);
        EXPECT_FALSE(listed()[0]->IsVirtual());
        EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
    }
    // The listener walking away does the same as the object.
    listenerAt(-1000.0f);
    EXPECT_EQ(settle(), 0);
    EXPECT_TRUE(listed()[0]->IsVirtual());
    listenerAt(0.0f);
    moveTo(10.0f);
    EXPECT_NEAR(settle(), near, 2);
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(20);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
}

TEST_F(SndDistanceFlowTest, AKilledSoundOutOfReachStaysGone)
{
    post(kDfKilled);
    const int32_t near = settle();
    ASSERT_GT(near, 0);
    moveTo(500.0f);
    EXPECT_EQ(settle(), 0);
    EXPECT_TRUE(listed().empty());
    moveTo(10.0f);
    EXPECT_EQ(settle(), 0);
    // Posted again, it is heard again.
    post(kDfKilled);
    EXPECT_NEAR(settle(), near, 2);
}

}  // namespace
