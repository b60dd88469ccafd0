// A layer container inside a continuous sequence, over many frames: the
// sequence goes on after the layer's longer branch, and a run stopped while
// the layer plays leaves nothing behind, so the next run does the same.
#include "sound/objects/snd_layer_cntr.h"
#include "tests/sound/objects/snd_ranseq_fixture.h"

#include <gtest/gtest.h>

namespace {

const uint32_t kMfLayer = 0x7260;

class SndMultiPlayFlowTest : public SndRanSeqFixture {
protected:
    // A continuous sequence [A, layer of B and C, D]; C lasts twice as long
    // as the others.
    void loadSequence()
    {
        mExtra = [](CHircBuilder& items) {
            SBankLayerCntr layer;
            layer.id = kMfLayer;
            layer.node.bus = kRsMaster;
            layer.children = {idOf('B'), idOf('C')};
            items.layerCntr(layer);
        };
        SBankRanSeq c;
        c.continuous = 1;
        c.children = {idOf('A'), kMfLayer, idOf('D')};
        c.playlist = {{idOf('A'), 50}, {kMfLayer, 50}, {idOf('D'), 50}};
        SRsSounds sounds;
        sounds.samples[2] = 1920;
        loadContainer(c, "", sounds);
    }
    static uint32_t instances()
    {
        OSLockMutex(&g_csMain);
        const uint32_t n = CSndURenderer::PBICount();
        OSUnlockMutex(&g_csMain);
        return n;
    }
    // Whether an instance of the sound plays.
    static bool plays(uint32_t sound)
    {
        OSLockMutex(&g_csMain);
        bool found = false;
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
            found = found || p->GetSoundID() == sound;
        OSUnlockMutex(&g_csMain);
        return found;
    }
    void stopContainer()
    {
        OSLockMutex(&g_csMain);
        CSndAudioNode* n = sndGetAudioNodeAndAddRef(kRsCntr);
        n->Stop(nullptr, 0, 0, 4);
        n->Release();
        OSUnlockMutex(&g_csMain);
    }
};

TEST_F(SndMultiPlayFlowTest, TheSequenceGoesOnAfterTheLayersLastBranchRunAfterRun)
{
    loadSequence();
    const uint32_t pool = poolUsedSteady();
    // Whole: D starts once C, the longer branch, has ended.
    EXPECT_EQ(heardOrder(), "ABCD");
    // D follows C (A's 10 frames and C's 20, and a few frames of start-up),
    // not B, which ends 10 frames earlier.
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    uint32_t dFrame = 0;
    for (; dFrame < 100 && !plays(idOf('D')); ++dFrame)
        AXControlTick(1);
    EXPECT_GE(dFrame, 29u);
    EXPECT_LE(dFrame, 36u);
    for (uint32_t f = 0; f < 100 && instances(); ++f)
        AXControlTick(1);
    // Stopped while the layer plays: nothing is left playing or pending.
    ASSERT_EQ(sndPlayNode(kRsCntr), SND_Success);
    for (uint32_t f = 0; f < 60 && instances() < 2; ++f)
        AXControlTick(1);
    ASSERT_EQ(instances(), 2u);
    stopContainer();
    for (uint32_t f = 0; f < 100 && (instances() || SND::SoundEngine::g_pAudioMgr->GetPendingCount()); ++f)
        AXControlTick(1);
    EXPECT_EQ(instances(), 0u);
    EXPECT_EQ(SND::SoundEngine::g_pAudioMgr->GetPendingCount(), 0u);
    AXControlTick(10);
    EXPECT_EQ(axPeakOfLastFrames(5), 0);
    // The next run goes through the layer again and on to D.
    EXPECT_EQ(heardOrder(), "ABCD");
    EXPECT_EQ(poolUsedSteady(), pool);
}

}  // namespace
