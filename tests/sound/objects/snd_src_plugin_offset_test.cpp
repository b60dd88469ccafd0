// Plug-in sources started part way into a frame: the tone sounds on the
// output sample the frame offset names whatever the sound's pitch, as media
// in memory and streamed media do.
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/objects/snd_tone_fx_fixture.h"

#include <cmath>

namespace {

const uint32_t kPoBus = 0x8531, kPoFx = 0x8533;
const uint32_t kPoSound = 0x8540;  // + the pitch case's index

// Cents of the sounds kPoSound + i.
const float kPoPitches[] = {0.0f, 1200.0f, -1200.0f, 700.0f};

class SndPluginOffsetTest : public SndToneFxFixture {
protected:
    void SetUp() override
    {
        SndToneFxFixture::SetUp();
        if (HasFatalFailure())
            return;
        CHircBuilder items;
        items.bus(kPoBus);
        for (uint32_t i = 0; i < sizeof kPoPitches / sizeof kPoPitches[0]; ++i) {
            SBankSource tone;
            tone.pluginID = kToneKey;
            tone.sourceID = kPoFx;
            SBankNode node;
            node.bus = kPoBus;
            node.pitch.value = kPoPitches[i];
            items.sound(kPoSound + i, tone, node);
        }
        ASSERT_EQ(loadItems(items), SND_Success);
        makeTone(kPoFx, toneBlock(1000.0f, 0.5f, 0, 4));
    }
    // The output sample at which the sound, played with that frame offset,
    // is first heard; -1 when it is not.
    int64_t onset(uint32_t sound, uint32_t frameOffset)
    {
        AXControlOutputBuffer();
        EXPECT_EQ(sndPlayNode(sound, frameOffset), SND_Success);
        AXControlTick(20);
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        int64_t first = -1;
        for (uint32_t i = 0; i < count && first < 0; ++i)
            if (std::abs(samples[2 * i]) > 100)
                first = i;
        AXControlOutputNone();
        EXPECT_EQ(sndStopEveryPBI(), 0u);
        AXControlTick(2);
        return first;
    }
};

TEST_F(SndPluginOffsetTest, ASoundStartedIntoAFrameIsHeardOnItsSampleAtAnyPitch)
{
    for (uint32_t offset : {48u, 80u, 3u * 96u + 60u}) {
        SCOPED_TRACE(offset);
        const int64_t plain = onset(kPoSound, offset);
        ASSERT_GE(plain, 0);
        for (uint32_t i = 1; i < sizeof kPoPitches / sizeof kPoPitches[0]; ++i) {
            SCOPED_TRACE(kPoPitches[i]);
            EXPECT_NEAR(double(onset(kPoSound + i, offset)), double(plain), 2.0);
        }
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    }
}

}  // namespace
