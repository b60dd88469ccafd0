// The song stage's sounds as the demo disc's banks make them, through the
// game's sound layer: an emitter's 3D sound falls off with the listener's
// distance as its attenuation says and pans to its side, and inside a zone
// naming the stage's environment it also feeds the environment's reverb,
// whose tail rings on after the sound stops.
#include "engine/entity/actorbase.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sdk/dvd/control.h"
#include "sound/hsound.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_environment_zone.h"
#include "sound/snd_reverb_fx.h"
#include "sound/sound_engine.h"
#include "tests/sound/disc_root_back.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A zone holding every point, with the stage's environment setting.
class CStageZone : public ISndEnvironmentZone {
public:
    int codePoint(const CVector&) const override { return 0; }
    void vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue& a, CSoundEngine::SoundEnvironmentValue& b,
                                 CSoundEngine::SoundEnvironmentValue& c,
                                 CSoundEngine::SoundEnvironmentValue& d) const override
    {
        a = {"Stage_Env", 0.6f, 0.0f};
        b = c = d = {"", 1.0f, 0.0f};
    }
};

struct SLevels {
    double left, right;
    double db() const { return 10.0 * std::log10((left * left + right * right) / 2.0 + 1e-9); }
};

class StageSoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        ASSERT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Vadiv", false));
        ASSERT_TRUE(gSound->loadBank("Demo.bnk"));
        ASSERT_TRUE(gSoundBase->registerActorGameObject(&mEmitter, "Emitter"));
    }
    void TearDown() override
    {
        gSound->stopAllInstances(&mEmitter, false);
        frames(10);
        gSoundBase->unregisterActorGameObject(&mEmitter);
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
    }
    // The listener at `at`, facing +z (the stage from the house).
    static void listenAt(const CVector& at)
    {
        const CEulerAngles facing(0.0f, 0.0f, 0.0f);
        gSoundBase->setListener(&at, nullptr, &facing, 0);
    }
    // The RMS of each side over `count` frames.
    SLevels measure(int count)
    {
        AXControlOutputBuffer();
        frames(count);
        AXControlLevels l, r;
        AXControlMeasure(0, uint32_t(count) * AX_FRAME_SAMPLES, 0, 1 << 30, &l);
        AXControlMeasure(0, uint32_t(count) * AX_FRAME_SAMPLES, 1, 1 << 30, &r);
        AXControlOutputNone();
        return {l.rms, r.rms};
    }
    HSound start(const char* event, const CVector& at)
    {
        HSound sound;
        sound.find(event);
        sound.start(at, &mEmitter);
        return sound;
    }
    CDiscRootBack mRootBack;  // taken before SetUp makes the demo disc the root
    CActorBase mEmitter;
};

TEST_F(StageSoundsTest, AnEmittersLevelFallsWithTheListenersDistanceAsItsCurveSays)
{
    // The truss hum at the origin, the listener walking away from it; each
    // distance is measured once the mixer's ramps have settled. The curve:
    // 0 dB to 2 m, -8 dB at 6 m, -18 dB at 10 m, -36 dB at 16 m, silent
    // from 24 m, straight in amplitude between its points (4 m: half way
    // from 1 to 0.398, -3.1 dB).
    start("Play_Stage_Hum", CVector(0, 0, 0));
    const struct {
        float distance;
        double db;  // against 1 m
    } kCases[] = {{2.0f, 0.0}, {4.0f, -3.1}, {6.0f, -8.0}, {10.0f, -18.0}, {16.0f, -36.0}};
    listenAt(CVector(0, 0, -1));
    frames(40);
    const SLevels near = measure(100);
    ASSERT_GT(near.left, 500.0);
    for (const auto& c : kCases) {
        listenAt(CVector(0, 0, -c.distance));
        frames(40);
        // The distance low-pass darkens the 100 Hz hum's harmonics a little.
        EXPECT_NEAR(measure(100).db() - near.db(), c.db, 1.5) << c.distance << " m";
    }
    listenAt(CVector(0, 0, -30));
    frames(40);
    const SLevels far = measure(100);
    EXPECT_LT(far.left + far.right, 2.0);
}

TEST_F(StageSoundsTest, AnEmitterIsHeardOnItsSideOfTheListener)
{
    // Facing the stage, -x is the left (the stage's left wash light stands
    // at x = -3): the murmur 3 m to a side is louder on that side.
    listenAt(CVector(0, 1, -4));
    HSound left = start("Play_Stage_Murmur", CVector(-3, 1, -4));
    frames(40);
    const SLevels onLeft = measure(100);
    gSound->stopAllInstances(&mEmitter, false);
    frames(20);
    start("Play_Stage_Murmur", CVector(3, 1, -4));
    frames(40);
    const SLevels onRight = measure(100);
    EXPECT_GT(onLeft.left, 2.0 * onLeft.right);
    EXPECT_GT(onRight.right, 2.0 * onRight.left);
    EXPECT_NEAR(onLeft.left, onRight.right, 0.1 * onLeft.left);
}

TEST_F(StageSoundsTest, InsideTheStagesZoneAnEmitterFeedsTheReverbWhoseTailOutlastsIt)
{
    // The fan played 3 m away, stopped, and the mix 0.2 s to 0.5 s after the
    // stop (past the stop's ramp): silent without the zone; with it, the
    // stage environment's bus runs the reverb and its tail is heard. The
    // send adds to the sound, too.
    double tails[2] = {}, levels[2] = {};
    CStageZone zone;
    for (int withZone = 0; withZone < 2; ++withZone) {
        if (withZone) {
            ASSERT_TRUE(gSound->registerEnvironmentObject(&zone));
        }
        listenAt(CVector(0, 0, -3));
        start("Play_Stage_Fan", CVector(0, 0, 0));
        frames(100);
        uint32_t buses = 0;
        for (uint32_t slot = 0; slot < CSndLEngine::EnvSlotCount(); ++slot)
            if (CSndVPLMixBusNode* bus = CSndLEngine::EnvBus(slot)) {
                EXPECT_EQ(bus->EnvironmentID(), bankNameID("Stage_Env"));
                ++buses;
            }
        EXPECT_EQ(buses, withZone ? 1u : 0u);
        const SLevels playing = measure(30);
        levels[withZone] = playing.left + playing.right;
        gSound->stopAllInstances(&mEmitter, false);
        frames(67);
        const SLevels tail = measure(100);
        tails[withZone] = tail.left + tail.right;
        frames(600);  // the tail ends and the bus goes with its reverb
        EXPECT_EQ(CSndLEngine::EnvBus(0), nullptr);
        EXPECT_EQ(reverbFxStats().instances, 0u);
    }
    gSound->unregisterEnvironmentObject(&zone);
    ASSERT_GT(levels[0], 300.0);
    EXPECT_LT(tails[0], 2.0);
    // The tail a few tenths of a second on: some -20 dB under the sound.
    EXPECT_GT(tails[1], 0.05 * levels[0]);
    EXPECT_GT(levels[1], levels[0]);
}

TEST(StageReverbBlock, TheBlockReadsBackAndValuesOutOfRangeAreRefused)
{
    SReverbFxSettings s;
    s.feedback = 0.7f;
    s.damping = 0.5f;
    s.wetGain = 0.25f;
    s.tailMs = 900;
    uint8_t block[kReverbFxBlockSize];
    reverbFxWriteBlock(s, block);
    SReverbFxSettings read;
    ASSERT_TRUE(reverbFxReadBlock(block, kReverbFxBlockSize, read));
    EXPECT_EQ(read.feedback, 0.7f);
    EXPECT_EQ(read.damping, 0.5f);
    EXPECT_EQ(read.wetGain, 0.25f);
    EXPECT_EQ(read.tailMs, 900u);
    EXPECT_FALSE(reverbFxReadBlock(block, kReverbFxBlockSize - 1, read));
    EXPECT_FALSE(reverbFxReadBlock(nullptr, kReverbFxBlockSize, read));
    // A feedback of 1 or more would ring for ever; NaNs are refused too.
    const float bad[] = {1.0f, -0.1f, NAN};
    for (float f : bad) {
        SReverbFxSettings b = s;
        b.feedback = f;
        reverbFxWriteBlock(b, block);
        EXPECT_FALSE(reverbFxReadBlock(block, kReverbFxBlockSize, read)) << f;
    }
    EXPECT_EQ(read.feedback, 0.7f);
}

}  // namespace
