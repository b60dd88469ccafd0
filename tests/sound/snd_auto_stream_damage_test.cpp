// Automatic streams under hostile use: a waiting read of a stream that can
// get no IO memory, because other streams hold every block.
#include "tests/sound/snd_stream_fixture.h"

namespace {

class SndAutoStreamDamageTest : public SndStreamTest {};

// Quick menu changes start one preview stream after another; the audio
// thread asks each new one for its first buffer and waits. When the older
// streams hold every IO block, no transfer can come until one of them gives
// a block back, which is the waiting thread's own work: the wait must end
// at once with no data instead of hanging the program.
TEST_F(SndAutoStreamDamageTest, AWaitingReadWithEveryIOBlockTakenReturnsNoData)
{
    makeDevice(&sndIOHookDeferred, 64, 2, 2);
    ISndAutoStream* a = openAuto("Data.bnk");
    ISndAutoStream* b = openAuto("Big.bnk");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(holdEveryIOBlock(a));

    ASSERT_EQ(b->Start(), SND_Success);
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(getBufferBounded(b, data, size), SND_NoDataReady);
    EXPECT_EQ(data, nullptr);

    // Once a block comes back the same read waits for its data again.
    EXPECT_EQ(a->ReleaseBuffer(), SND_Success);
    ASSERT_EQ(getBufferBounded(b, data, size), SND_DataReady);
    EXPECT_EQ(0, memcmp(data, pattern(0x9000).data(), size));
    a->Destroy();
    b->Destroy();
}

}  // namespace
