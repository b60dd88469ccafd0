// An effect with a sound, run through the manager frame by frame: the start
// sound when it begins, the release sound once however long its particles
// take to die, and a kill during rendering heard only when the instance is
// freed.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/quintara.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "game/vadiv/game.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

namespace soundflowtest {

// Read by the isDisplayListInUse hook. That lambda captures nothing, so the flag has to live at
// namespace scope; SetUp clears it so one test's value can't reach the next.
bool gListInUse = false;

// Lives 0.5 s; its particles live 0.35 s and hold it once released.
const char* const kWhoosh[] = {
    "duration 0.5",
    "variable float-constant 10",
    "variable float-constant 0.35",
    "frame effect",
    "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
    "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
    "module lifetime 1 frame 0",
    "module sound-effect \"Fx_Start\" \"Fx_Release\" frame 0",
    "effect frame 0 children 0 3",
};

// Brings up the sound engine with a bank holding both event names, then the effect manager, and
// counts sounds through posts(). The clock is set to manual before the sound services are
// installed.
class SoundFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x4751, {"Fx_Start", "Fx_Release"}, 1920));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("FxFlowTones", stream));
        gQuintara->init();
        // Saved before the hook is replaced, so that TearDown can restore the whole struct.
        savedHooks = gQuintaraGameHooks;
        gQuintaraGameHooks.isDisplayListInUse = [] { return gListInUse; };
        gListInUse = false;
        ASSERT_TRUE(cacheEffectSource("whoosh", kWhoosh));
        // Takes the baseline: seen starts at 0 while the playing ID is static and may already have
        // advanced in an earlier test.
        posts();
    }
    void TearDown() override
    {
        gQuintaraGameHooks = savedHooks;
        gQuintara->kill();
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Sounds posted since the last call.
    uint32_t posts()
    {
        const uint32_t now = SND::SoundEngine::g_PlayingID;
        // Each post takes the next playing ID, so the difference is the count: with seen at 7 and
        // the ID at 9 this returns 2, and 0 if called again at once.
        const uint32_t n = now - seen;
        seen = now;
        return n;
    }
    SQuintaraGameHooks savedHooks = {};
    uint32_t seen = 0;
};

TEST_F(SoundFlow, ReleasedByItsDurationItSoundsOnceWhileItsParticlesDie)
{
    const int handle = gQuintara->startEffect("whoosh", 0, true);
    ASSERT_NE(0, handle);
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(1u, posts()) << "the start sound";
    int frames = 1;
    uint32_t releases = 0;
    bool sawReleased = false;
    // Ends when the handle no longer resolves. The limit of 30 steps is 3 s, well past the 0.5 s
    // duration plus 0.35 s of particle life, so a stuck instance fails the test instead of hanging
    // it.
    for (; frames < 30 && gQuintara->resolve(handle); ++frames) {
        // Sampled before the step, because process() may free the instance and leave nothing to
        // read.
        sawReleased |= gQuintara->resolve(handle)->state == eEffectInstance_Released;
        gQuintara->process(0.1f, 0);
        releases += posts();
    }
    EXPECT_TRUE(sawReleased);
    EXPECT_FALSE(gQuintara->isEffectActive(handle));
    EXPECT_EQ(1u, releases) << "the release sound, once";
    // Started again it sounds the same.
    ASSERT_NE(0, gQuintara->startEffect("whoosh", 0, true));
    for (int i = 0; i < 30 && gQuintara->getInstanceCount() > 0; ++i)
        gQuintara->process(0.1f, 0);
    // Nothing was counted during this second run, so its start and release sounds arrive together.
    EXPECT_EQ(2u, posts());
}

TEST_F(SoundFlow, KilledDuringRenderingItSoundsWhenFreed)
{
    const int handle = gQuintara->startEffect("whoosh", 0, true);
    ASSERT_NE(0, handle);
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(1u, posts());
    // While the display list is reported in use, the kill makes the effect inactive at once but
    // posts nothing.
    gListInUse = true;
    EXPECT_TRUE(gQuintara->killEffect(handle));
    EXPECT_EQ(0u, posts());
    EXPECT_FALSE(gQuintara->isEffectActive(handle));
    gListInUse = false;
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(nullptr, gQuintara->resolve(handle));
    EXPECT_EQ(1u, posts()) << "the release sound as the instance is freed";
    // One more step shows that the release sound is not repeated after the free.
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(0u, posts());
}

}  // namespace soundflowtest
