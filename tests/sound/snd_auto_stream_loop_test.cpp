// An automatic stream followed over a whole play: loops that end inside a
// buffer, taken several times; the loop switched off midway; a stop and a
// second start; the end of the file; and the stream's file closed after it.
#include "tests/sound/snd_stream_fixture.h"

namespace {

class SndAutoStreamLoopTest : public SndStreamTest {};

// One waiting GetBuffer: the bytes and the position they came from, or an
// empty string with the result.
struct STaken {
    SNDRESULT result;
    uint64_t position;
    std::string bytes;
};

STaken takeOne(ISndAutoStream* s)
{
    STaken t = {SND_Fail, s->GetPosition(nullptr), std::string()};
    void* data = nullptr;
    uint32_t size = 0;
    t.result = getBufferBounded(s, data, size);
    if (t.result == SND_DataReady) {
        t.bytes.assign(static_cast<const char*>(data), size);
        EXPECT_EQ(s->ReleaseBuffer(), SND_Success);
    }
    return t;
}

TEST_F(SndAutoStreamLoopTest, ALoopEndingInsideABufferIsTakenThriceThenLeftForTheRest)
{
    const uint32_t kGranularity = 64;
    makeDevice(&sndIOHookDeferred, kGranularity);
    const std::string file = pattern(1000);
    ISndAutoStream* s = openAuto("Data.bnk", 1000.0f, 50, 100, 300);
    ASSERT_NE(s, nullptr);
    const uint32_t block = s->GetBlockSize();
    ASSERT_GT(block, 0u);
    const uint32_t loopStart = 100 / block * block;
    SndAutoStmHeuristics h;
    s->GetHeuristics(h);
    EXPECT_EQ(h.uLoopStart, loopStart);
    EXPECT_EQ(h.uLoopEnd, 300u);
    ASSERT_EQ(s->Start(), SND_Success);

    // From the file's start up to the buffer that holds the loop end.
    uint64_t at = 0;
    while (at < 300) {
        STaken t = takeOne(s);
        ASSERT_EQ(t.result, SND_DataReady) << at;
        EXPECT_EQ(t.position, at);
        ASSERT_EQ(t.bytes.size(), size_t(kGranularity)) << at;
        EXPECT_TRUE(t.bytes == file.substr(at, kGranularity)) << at;
        at += t.bytes.size();
    }
    // Three times round the loop, each time from its start.
    for (int round = 0; round < 3; ++round) {
        int64_t real = -1;
        ASSERT_EQ(s->SetPosition(loopStart, SndMoveMethod_Begin, &real), SND_Success);
        EXPECT_EQ(real, int64_t(loopStart));
        for (at = loopStart; at < 300;) {
            STaken t = takeOne(s);
            ASSERT_EQ(t.result, SND_DataReady) << round << " " << at;
            EXPECT_EQ(t.position, at) << round;
            ASSERT_FALSE(t.bytes.empty());
            EXPECT_TRUE(t.bytes == file.substr(at, t.bytes.size())) << round << " " << at;
            at += t.bytes.size();
        }
    }
    // The loop is switched off while its next round is read ahead: that
    // round is not where the client is, so it is dropped and the client
    // reads on from where it is.
    s->GetHeuristics(h);
    h.uLoopEnd = 0;
    h.uLoopStart = 0;
    ASSERT_EQ(s->SetHeuristics(h), SND_Success);
    const uint64_t resumeAt = at;
    std::string rest;
    for (int i = 0; i < 4; ++i) {
        STaken t = takeOne(s);
        ASSERT_EQ(t.result, SND_DataReady) << i;
        rest += t.bytes;
    }
    EXPECT_TRUE(rest == file.substr(resumeAt, rest.size())) << rest.size();

    // Stopped, nothing is buffered or wanted; started again, it goes on
    // where the client is.
    EXPECT_EQ(s->Stop(), SND_Success);
    uint32_t buffered = 1;
    EXPECT_EQ(s->QueryBufferingStatus(buffered), SND_NoMoreData);
    EXPECT_EQ(buffered, 0u);
    ASSERT_EQ(s->Start(), SND_Success);
    const uint64_t again = resumeAt + rest.size();
    std::string tail;
    EXPECT_EQ(drainAuto(s, tail), SND_NoMoreData);
    EXPECT_TRUE(tail == file.substr(again)) << again << " " << tail.size();
    bool eos = false;
    EXPECT_EQ(s->GetPosition(&eos), 1000u);
    EXPECT_TRUE(eos);
    s->Destroy();
    EXPECT_TRUE(waitFor([] { return sndFileResolver.usedSlots() == 0; }));
}

}  // namespace
