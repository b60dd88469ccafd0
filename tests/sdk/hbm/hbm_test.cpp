#include "sdk/hbm/control.h"
#include "sdk/hbm/hbm.h"
#include "sdk/os/control.h"
#include "sdk/wpad/wpad.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class HBMStandIn : public testing::Test {
protected:
    void SetUp() override
    {
        HBMControlReset();
        info.layoutBuf = layout;
        info.mem = work.data();
        info.memSize = HBM_MEM_SIZE;
    }
    void TearDown() override
    {
        HBMControlReset();
        // Real time is set by one test and is not part of HBM state, so it is put back here for
        // whichever test runs next.
        OSControlSetDeterministic(TRUE);
    }
    void open()
    {
        HBMCreate(&info);
        HBMInit();
        HBMCreateSound(layout, sound.data(), HBM_SOUND_BUFFER_SIZE);
    }
    void close()
    {
        HBMDeleteSound();
        HBMDelete();
    }

    unsigned char layout[32] = {};
    std::vector<unsigned char> work = std::vector<unsigned char>(HBM_MEM_SIZE);
    std::vector<unsigned char> sound = std::vector<unsigned char>(HBM_SOUND_BUFFER_SIZE);
    HBMDataInfo info = {};
};

TEST_F(HBMStandIn, ScriptedChoiceComesAtItsCalc)
{
    // The 3 counts HBMCalc calls: two answer HBM_SELECT_NULL and the third gives the choice. The
    // HBMDraw in between does not advance it.
    HBMControlSetScript(HBM_SELECT_BTN1, 3, TRUE);
    open();
    EXPECT_EQ(HBM_SELECT_NULL, HBMCalc(nullptr));
    HBMDraw();
    EXPECT_EQ(HBM_SELECT_NULL, HBMCalc(nullptr));
    EXPECT_EQ(HBM_SELECT_BTN1, HBMCalc(nullptr));
    EXPECT_EQ(HBM_SELECT_BTN1, HBMGetSelectBtnNum());
    EXPECT_TRUE(HBMIsReassignedControllers());
    close();
    const HBMControlState* s = HBMControlGetState();
    EXPECT_EQ(3u, s->calcCount);
    EXPECT_EQ(1u, s->drawCount);
    EXPECT_EQ(1u, s->createCount);
    EXPECT_EQ(1u, s->deleteCount);
    EXPECT_FALSE(s->created);
    EXPECT_TRUE(s->soundDataGiven);
    EXPECT_EQ((u32)HBM_SOUND_BUFFER_SIZE, s->soundMemSize);
    EXPECT_EQ(0u, HBMControlGetErrorCount()) << HBMControlGetFirstError();

    // The script served one menu; the next one answers at once.
    open();
    EXPECT_EQ(HBM_SELECT_HOMEBTN, HBMCalc(nullptr));
    EXPECT_FALSE(HBMIsReassignedControllers());
    close();
}

TEST_F(HBMStandIn, InRealTimeAHomePressClosesTheMenu)
{
    OSControlSetDeterministic(FALSE);
    open();
    KPADStatus sample = {};
    HBMControllerData data = {};
    // Only entry 2 gets a sample, so two HBMCalc calls leave samplesSeen[2] at 2 and
    // samplesSeen[0] at 0.
    data.wiiCon[2].kpad = &sample;
    sample.trig = WPAD_BUTTON_A;
    EXPECT_EQ(HBM_SELECT_NULL, HBMCalc(&data));
    sample.trig = WPAD_BUTTON_HOME;
    EXPECT_EQ(HBM_SELECT_HOMEBTN, HBMCalc(&data));
    EXPECT_EQ(2u, HBMControlGetState()->samplesSeen[2]);
    EXPECT_EQ(0u, HBMControlGetState()->samplesSeen[0]);
    close();
}

TEST_F(HBMStandIn, CallsOutOfOrderAreCounted)
{
    EXPECT_EQ(HBM_SELECT_NULL, HBMCalc(nullptr));
    EXPECT_STREQ("HBMCalc before HBMInit", HBMControlGetFirstError());
    // The getter reports the first error, so without a reset each later check would still see this
    // one.
    HBMControlReset();
    HBMDataInfo empty = {};
    HBMCreate(&empty);
    EXPECT_STREQ("HBMCreate: no layout or too little work memory", HBMControlGetFirstError());
    HBMControlReset();
    open();
    HBMDelete();
    EXPECT_STREQ("HBMDelete before HBMDeleteSound", HBMControlGetFirstError());
    HBMControlReset();
    HBMCreate(&info);
    HBMCreateSound(nullptr, sound.data(), 16);
    EXPECT_STREQ("HBMCreateSound: sound buffer missing or too small", HBMControlGetFirstError());
}

TEST_F(HBMStandIn, CreateKeepsACopyOfTheDescription)
{
    info.region = 3;
    info.adjust.x = 1.5f;
    open();
    info.region = 0;
    EXPECT_EQ(3, HBMControlGetState()->info.region);
    EXPECT_EQ(1.5f, HBMControlGetState()->info.adjust.x);
    HBMSetAdjustFlag(TRUE);
    EXPECT_TRUE(HBMControlGetState()->adjustFlag);
    close();
}

}  // namespace
