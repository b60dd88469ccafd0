// A bank that a preparation keeps listed, unloaded and loaded again while
// the audio thread has not yet run the unload's last release: the load
// waits for that release and then loads the bank afresh.
#include "sdk/os/os.h"
#include "sound/snd_bank_mgr.h"
#include "tests/sound/snd_bank_disc_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// A mono 2D sound at the centre of the pan plays at sqrt(0.375) of its
// level (8000) on each stereo side.
const int32_t kCentredPeak = 4890;

using namespace SND::SoundEngine;
using namespace sndDiscBank;

// "Flow.bnk": the bus, the sound with its media and the event playing it.
HostBytes flowBank()
{
    CBankBuilder b(bankNameID("Flow"));
    b.media({{kMedia, bankRifxWave(sndSquareWave(1920))}});
    SBankSource source;
    source.sourceID = kMedia;
    SBankAction play;
    play.id = kPlay;
    play.target = kSound;
    CHircBuilder items;
    items.bus(kBus).sound(kSound, source, kBus).action(play).event(kEvent, {kPlay});
    return b.hirc(items).bytes();
}

struct Answer {
    int which;
    SNDRESULT result;
};
std::mutex gAnswerLock;
std::vector<Answer> gAnswers;
int gUnloadCookie = 0, gLoadCookie = 1;
void answered(uint32_t, SNDRESULT result, SndMemPoolId, void* cookie)
{
    std::lock_guard<std::mutex> lock(gAnswerLock);
    gAnswers.push_back({*static_cast<int*>(cookie), result});
}
size_t answers()
{
    std::lock_guard<std::mutex> lock(gAnswerLock);
    return gAnswers.size();
}

class SndBankReloadFlowTest : public SndBankDiscFixture {
protected:
    void SetUp() override
    {
        SndBankDiscFixture::SetUp();
        std::lock_guard<std::mutex> lock(gAnswerLock);
        gAnswers.clear();
    }
    static void post(uint32_t kind, int* cookie)
    {
        SndBankCommand c = command(kind, bankNameID("Flow"));
        c.callback = answered;
        c.cookie = cookie;
        ASSERT_EQ(g_pBankManager->QueueBankCommand(c), SND_Success);
    }
};

TEST_F(SndBankReloadFlowTest, ALoadQueuedBehindTheUnloadOfAPreparedBankLoadsItAgain)
{
    addBank("Flow.bnk", flowBank());
    start();
    const uint32_t flow = bankNameID("Flow");
    // Loaded as a bank, and prepared (structure only).
    ASSERT_EQ(loadByName("Flow"), SND_Success);
    SndBankCommand prepare = command(eSndBankCommand_PrepareBank, flow);
    prepare.mode = 2;
    ASSERT_EQ(run(prepare), SND_Success);
    EXPECT_TRUE(g_pBankManager->IsLoaded(flow));
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 1u);
    EXPECT_GE(heardPeak(kEvent, 30), kCentredPeak);

    // Unloaded and loaded again while the audio thread is kept out of its
    // frame (as while it renders one): the unload's last release waits.
    OSLockMutex(&g_csMain);
    post(eSndBankCommand_Unload, &gUnloadCookie);
    post(eSndBankCommand_Load, &gLoadCookie);
    for (int i = 0; i < 200 && answers() == 0; ++i)
        OSSleepTicks(OSMillisecondsToTicks(1));
    OSUnlockMutex(&g_csMain);
    for (int i = 0; i < 400 && answers() < 2; ++i) {
        OSSleepTicks(OSMillisecondsToTicks(1));
        AXControlTick(1);
    }
    ASSERT_EQ(answers(), 2u);
    // The unload ends first, then the load, which loads the bank again.
    EXPECT_EQ(gAnswers[0].which, gUnloadCookie);
    EXPECT_EQ(gAnswers[0].result, SND_Success);
    EXPECT_EQ(gAnswers[1].which, gLoadCookie);
    EXPECT_EQ(gAnswers[1].result, SND_Success);
    EXPECT_TRUE(g_pBankManager->IsLoaded(flow));
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 1u);
    EXPECT_GE(heardPeak(kEvent, 30), kCentredPeak);

    // One unload and the preparation's end leave nothing.
    EXPECT_EQ(UnloadBank(flow, nullptr), SND_Success);
    EXPECT_FALSE(g_pBankManager->IsLoaded(flow));
    EXPECT_EQ(run(command(eSndBankCommand_UnprepareBank, flow)), SND_Success);
    EXPECT_EQ(g_pBankManager->GetListedCount(), 0u);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    EXPECT_EQ(nodes(), 0u);
}

}  // namespace
