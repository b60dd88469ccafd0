// The video-audio source plug-in: the format it announces, its voices'
// queues, and the silence or queued samples it writes per channel.
#include "sound/snd_theora_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Hands malloc memory to the plug-in. With fail set, Malloc returns null, so a test can drive the
// creation paths that run out of memory, while Free still works on blocks given out earlier.
class CMallocAllocator : public SND::ISndPluginMemAlloc {
public:
    void* Malloc(size_t size) override { return fail ? nullptr : std::malloc(size); }
    void Free(void* memory) override { std::free(memory); }
    bool fail = false;
};

class SndTheoraSourceTest : public ::testing::Test {
protected:
    // The voices are globals shared by every test, so they are reset on both sides of each one.
    void SetUp() override { resetTheoraVoices(); }
    void TearDown() override
    {
        // The format test ends with this global at 3, a count Init refuses. The Execute test
        // relies on 2.
        gTheoraSourcePluginChannelCount = 2;
        resetTheoraVoices();
    }
    CMallocAllocator allocator;
};

TEST_F(SndTheoraSourceTest, InitAnnouncesTheVoicesFormat)
{
    struct SCase {
        uint32_t channels;
        SNDRESULT result;
        // One bit per channel: 0x3F has six bits set for six channels. The refused case never
        // reaches the comparison, so its 0 is a filler.
        uint32_t mask;
    } cases[] = {{1, SND_Success, 0x4}, {2, SND_Success, 0x3}, {6, SND_Success, 0x3F}, {3, SND_Fail, 0}};
    SND::ISndSourcePlugin* plugin = CTheoraSourcePlugin::CreatePlugin(&allocator);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(gTheoraSourcePlugin, plugin);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.channels);
        gTheoraSourcePluginChannelCount = c.channels;
        // Init must replace this rate, while the word's low 14 bits must survive; 0x1234 fits
        // within them.
        SND::SndAudioFormat format = {8000, 0x1234};
        EXPECT_EQ(plugin->Init(&allocator, nullptr, nullptr, format), c.result);
        if (c.result == SND_Success) {
            EXPECT_EQ(format.uSampleRate, 44100u);
            EXPECT_EQ(format.GetChannelMask(), c.mask);
            EXPECT_EQ(format.uChannelWord & 0x3FFF, 0x1234u);  // the other fields are kept
        }
    }
    SND::SndPluginInfo info;
    EXPECT_EQ(plugin->GetPluginInfo(info), SND_Success);
    EXPECT_EQ(info.eType, SND::SndPluginTypeSource);
    EXPECT_EQ(plugin->Term(&allocator), SND_Success);
    EXPECT_EQ(gTheoraSourcePlugin, nullptr);
    // Set only now, because the creation at the top of the test needs memory.
    allocator.fail = true;
    EXPECT_EQ(CTheoraSourcePlugin::CreatePlugin(&allocator), nullptr);
    EXPECT_EQ(CTheoraSourcePluginParams::CreatePluginParams(&allocator), nullptr);
}

TEST_F(SndTheoraSourceTest, ExecuteWritesQueuedSamplesThenSilenceOnEveryChannel)
{
    SND::ISndSourcePlugin* plugin = CTheoraSourcePlugin::CreatePlugin(&allocator);
    ASSERT_NE(plugin, nullptr);
    // Speaker 0 has four samples queued, speaker 1 two.
    float queued[4] = {1.9f, -2.7f, 40000.0f, -40000.0f};
    CTheoraVoice& v = gTheoraVoices[0];
    // The size is in bytes, so 16 here for four floats and 8 for the other speaker's two.
    v.bufferSize = sizeof(queued);
    v.slotsInUse = 1;
    v.queuedBuffers[0] = queued;
    float right[2] = {7.5f, 8.5f};
    gTheoraVoices[1].bufferSize = sizeof(right);
    gTheoraVoices[1].slotsInUse = 1;
    gTheoraVoices[1].queuedBuffers[0] = right;
    const uint16_t frames = 6;
    // A nonzero fill, so the zeros expected below prove that silence was written and not merely
    // left there.
    std::vector<int16_t> samples(6 * frames, 0x5555);
    SND::SndAudioBuffer buffer = {0x3F, frames, 0, SND_Fail, samples.data()};
    plugin->Execute(&buffer);
    EXPECT_EQ(buffer.uValidFrames, frames);
    EXPECT_EQ(buffer.eState, SND_DataReady);
    // Samples are cut toward zero (1.9 to 1, -2.7 to -2) and clamped to the 16-bit range (40000 to
    // 32767). The last two frames lie past the four queued samples, so they are silent.
    const int16_t left[frames] = {1, -2, 32767, -32768, 0, 0};
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(buffer.GetChannel(0)[i], left[i]) << i;
    const int16_t second[frames] = {7, 8, 0, 0, 0, 0};
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(buffer.GetChannel(1)[i], second[i]) << i;
    // Speakers 2 to 5 have no voice with two channels: silent, not a copy
    // of the channel before them.
    for (uint32_t c = 2; c < 6; ++c)
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(buffer.GetChannel(c)[i], 0) << c << " " << i;
    // The buffer read to its end went back to the free list, once.
    EXPECT_EQ(v.queuedBuffers[0], nullptr);
    EXPECT_EQ(v.freeBuffers[0], queued);
    EXPECT_FALSE(v.releaseBuffer(queued));
    plugin->Term(&allocator);
}

TEST_F(SndTheoraSourceTest, ReleasingABufferKeepsTheQueueInOrder)
{
    // Left unset because only the addresses matter here.
    float a[2], b[2], c[2];
    CTheoraVoice& v = gTheoraVoices[1];
    v.slotsInUse = 3;
    v.queuedBuffers[0] = a;
    v.queuedBuffers[1] = b;
    v.queuedBuffers[2] = c;
    // Releasing the middle entry forces c to move down a slot and leaves the last slot null.
    EXPECT_TRUE(v.releaseBuffer(b));
    EXPECT_EQ(v.queuedBuffers[0], a);
    EXPECT_EQ(v.queuedBuffers[1], c);
    EXPECT_EQ(v.queuedBuffers[2], nullptr);
    EXPECT_EQ(v.freeBuffers[0], b);
    EXPECT_FALSE(v.releaseBuffer(b));  // no longer queued
    float other[2];
    EXPECT_FALSE(v.releaseBuffer(other));
}

}  // namespace
