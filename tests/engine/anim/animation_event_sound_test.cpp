// Sound events played through the program's sound layer: the draw against
// the event's probability decides, with the generator seeded.
#include "engine/anim/animation_event.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/random.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace animeventsoundtest {

class SoundEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x5A5B, {"Clap"}, 1920));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("Tones", stream));
        std::memset(static_cast<void*>(&data), 0, sizeof data);
        std::strcpy(data.soundName, "Clap");
        data.bone = -1;
        data.sound.cache(data.soundName, true);
        first = SND::SoundEngine::g_PlayingID;
    }
    void TearDown() override
    {
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Posts since the bank loaded.
    uint32_t posts() const { return SND::SoundEngine::g_PlayingID - first; }

    SAnimationSoundEventData data;
    uint32_t first = 0;
};

TEST_F(SoundEvents, ProbabilityZeroNeverPlaysAndOneAlwaysDoes)
{
    gRandomNumber = 2024;
    const CVector at(1, 2, 3);
    data.probability = 0.0f;
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(playAnimationSoundEvent(data, i % 2 ? &at : nullptr, nullptr));
    EXPECT_EQ(0u, posts());
    data.probability = 1.0f;
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(playAnimationSoundEvent(data, i % 2 ? &at : nullptr, nullptr));
    EXPECT_EQ(50u, posts());

    // The same seed gives the same choices at a probability between.
    data.probability = 0.5f;
    int played[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        gRandomNumber = 7;
        for (int i = 0; i < 40; ++i)
            played[run] += playAnimationSoundEvent(data, nullptr, nullptr);
    }
    EXPECT_EQ(played[0], played[1]);
    EXPECT_GT(played[0], 0);
    EXPECT_LT(played[0], 40);

    // An event whose name resolved nothing plays nothing and draws nothing.
    data.sound.release();
    data.probability = 1.0f;
    const uint32_t state = gRandomNumber;
    EXPECT_FALSE(playAnimationSoundEvent(data, &at, nullptr));
    EXPECT_EQ(state, gRandomNumber);
}

}  // namespace animeventsoundtest
