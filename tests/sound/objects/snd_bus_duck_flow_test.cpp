// Ducking heard over many frames: a bed of tone plays on a bus that another
// bus ducks, while silent sounds on the ducking bus start and end, so that
// the bed's level in the mix shows the duck.
#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "tests/sound/objects/snd_gain_fx_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const uint32_t kBdMaster = 0x7D00, kBdDucker = 0x7D01, kBdTarget = 0x7D02;
const uint32_t kBdBed = 0x7D10;         // a tone looping forever on the target bus
const uint32_t kBdShort = 0x7D11;       // 50 frames of silence on the ducking bus
const uint32_t kBdSilentLoop = 0x7D12;  // silence looping forever on the ducking bus
const uint32_t kBdToneMedia = 0x7D20, kBdSilentMedia = 0x7D21;
const uint32_t kBdDuckBank = 0xB01;
const uint32_t kBdUnityFx = 0x7D30;
const int16_t kBdLevel = 4000;
const float kBdDuckDb = -6.0f;

class SndBusDuckFlowTest : public SndGainFxFixture {
protected:
    void TearDown() override
    {
        AXControlOutputNone();
        SndGainFxFixture::TearDown();
    }
    // The ducking bus takes kBdDuckDb off the target over fadeOutMs and
    // gives it back over fadeInMs, recoveryMs after its last sound ends.
    // The ducking bus takes kBdDuckDb off the target over fadeOutMs and
    // gives it back over fadeInMs, recoveryMs after its last sound ends. The
    // bed and its buses are in one bank, the ducking bus and its sounds in
    // another (kBdDuckBank). mixing: the target runs an effect of unity
    // gain, so that the mixer applies its volume.
    void loadBanks(int32_t fadeOutMs, int32_t fadeInMs, uint32_t recoveryMs, bool mixing = false)
    {
        SBankSource tone, silence;
        tone.sourceID = kBdToneMedia;
        silence.sourceID = kBdSilentMedia;
        SBankLoop forever;
        forever.count = 0;
        SBankNode onTarget, onDucker;
        onTarget.bus = kBdTarget;
        onDucker.bus = kBdDucker;
        SBankBus ducker, target;
        target.id = kBdTarget;
        target.parent = kBdMaster;
        CBankBuilder bed(0xB00);
        bed.media({{kBdToneMedia, bankRifxWave(HostVector<int16_t>(960, kBdLevel))}});
        CHircBuilder bedItems;
        if (mixing) {
            SBankFx unity;
            unity.id = kBdUnityFx;
            unity.pluginID = kGainFxKey;
            unity.params = gainFxBlock(1.0f, 0);
            bedItems.item(18, bankFxBody(unity));
            target.effects = {{0, kBdUnityFx, 1, 0}};
        }
        bed.hirc(bedItems.bus(kBdMaster).bus(target).sound(kBdBed, tone, onTarget, forever));
        ASSERT_EQ(load(bed.bytes()), SND_Success);
        ducker.id = kBdDucker;
        ducker.parent = kBdMaster;
        ducker.recoveryMs = recoveryMs;
        ducker.ducks = {{kBdTarget, kBdDuckDb, fadeOutMs, fadeInMs, 4}};
        CBankBuilder ducks(kBdDuckBank);
        ducks.media({{kBdSilentMedia, bankRifxWave(HostVector<int16_t>(50 * AX_FRAME_SAMPLES, 0))}});
        ducks.hirc(CHircBuilder()
                       .bus(ducker)
                       .sound(kBdShort, silence, onDucker)
                       .sound(kBdSilentLoop, silence, onDucker, forever));
        ASSERT_EQ(load(ducks.bytes()), SND_Success);
        AXControlOutputBuffer();
    }
    static uint32_t playing()
    {
        OSLockMutex(&g_csMain);
        const uint32_t n = CSndURenderer::PBICount();
        OSUnlockMutex(&g_csMain);
        return n;
    }
    static int32_t heard() { return axPeakOfLastFrames(1); }
    // Stops every instance of the sound at once.
    void stopSound(uint32_t id)
    {
        TransParams now = {0, eSndCurve_Linear};
        OSLockMutex(&g_csMain);
        CSndURenderer::Stop(node<CSndSoundBase>(id), nullptr, now, 0);
        OSUnlockMutex(&g_csMain);
    }
    // Plays the short sound and lets it end; the frames it took.
    uint32_t playShortToItsEnd()
    {
        const uint32_t before = playing();
        EXPECT_EQ(sndPlayNode(kBdShort), SND_Success);
        uint32_t frames = 0;
        for (; frames < 200 && playing() > before; ++frames)
            AXControlTick(1);
        return frames;
    }
    // The bed's level once it has settled without a duck.
    int32_t bedLevel()
    {
        EXPECT_EQ(sndPlayNode(kBdBed), SND_Success);
        AXControlTick(20);
        return heard();
    }
};

double bdDbOf(int32_t level, int32_t reference)
{
    return 20.0 * std::log10(double(level) / double(reference));
}

// A ducking sound ends half-way through the duck's fade-out and the next
// one starts in the very next frame, during the recovery delay: the duck
// goes on to its own depth, not deeper, and comes back whole once the
// ducking bus is left silent.
TEST_F(SndBusDuckFlowTest, ASoundStartingTheFrameAfterTheLastEndedMidFadeKeepsTheDuckDepth)
{
    loadBanks(300, 0, 300);  // fade-out over 100 frames; the sound lasts 50
    const int32_t bed = bedLevel();
    ASSERT_GT(bed, 0);
    ASSERT_LT(playShortToItsEnd(), 200u);
    const double halfway = bdDbOf(heard(), bed);
    EXPECT_LT(halfway, -1.0);
    EXPECT_GT(halfway, -5.0);
    // The next sound, looping, starts before anything else runs.
    ASSERT_EQ(sndPlayNode(kBdSilentLoop), SND_Success);
    AXControlTick(150);
    EXPECT_NEAR(bdDbOf(heard(), bed), kBdDuckDb, 0.3);
    {
        OSLockMutex(&g_csMain);
        CSndBus* target = node<CSndBus>(kBdTarget);
        EXPECT_NEAR(target->GetDuckedVolume(), kBdDuckDb, 0.01f);
        OSUnlockMutex(&g_csMain);
    }
    // The loop stops: after the recovery delay the bed is whole again.
    stopSound(kBdSilentLoop);
    AXControlTick(150);
    EXPECT_NEAR(bdDbOf(heard(), bed), 0.0, 0.1);
    EXPECT_EQ(node<CSndBus>(kBdDucker)->DuckState(), CSndBus::eDuckState_Idle);
}

// The ducking bus's bank is unloaded while the bed is ducked, during the
// recovery delay after its last sound ended or while a sound of it still
// plays: the bed gets its volume back once the delay has passed, and is not
// left ducked by a bus that no longer exists.
TEST_F(SndBusDuckFlowTest, UnloadingTheDuckingBusesBankGivesTheTargetItsVolumeBack)
{
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping);
        loadBanks(0, 0, 300);  // ducks at once, recovers 100 frames after
        const int32_t bed = bedLevel();
        ASSERT_GT(bed, 0);
        if (looping) {
            ASSERT_EQ(sndPlayNode(kBdSilentLoop), SND_Success);
            AXControlTick(30);
        } else {
            ASSERT_LT(playShortToItsEnd(), 200u);
        }
        EXPECT_NEAR(bdDbOf(heard(), bed), kBdDuckDb, 0.3);
        ASSERT_EQ(unload(kBdDuckBank), SND_Success);
        AXControlTick(150);
        EXPECT_EQ(node(kBdDucker), nullptr);
        EXPECT_NEAR(bdDbOf(heard(), bed), 0.0, 0.1);
        EXPECT_EQ(sndStopEveryPBI(), 0u);
        ASSERT_EQ(unload(), SND_Success);
    }
}

// The ducked bus's own bank goes while its duck is fading in, the ducking
// bus's sound ends meanwhile, and the bank comes back: the bed is heard
// whole, and the next sound on the ducking bus ducks it again.
TEST_F(SndBusDuckFlowTest, TheDuckedBusesBankReloadedMidFadeIsDuckedAgainByTheNextSound)
{
    loadBanks(0, 300, 0);  // ducks at once, fades back in over 100 frames
    const int32_t bed = bedLevel();
    ASSERT_LT(playShortToItsEnd(), 200u);
    AXControlTick(30);
    const double fading = bdDbOf(heard(), bed);
    EXPECT_LT(fading, -1.0);
    EXPECT_GT(fading, -5.5);
    ASSERT_EQ(unload(), SND_Success);
    AXControlTick(150);
    EXPECT_EQ(heard(), 0);
    ASSERT_EQ(sndPlayNode(kBdShort), SND_Success);  // nothing left to duck
    AXControlTick(100);
    // Back again, without the ducking bank, which stayed.
    CBankBuilder again(0xB00);
    SBankSource tone;
    tone.sourceID = kBdToneMedia;
    SBankLoop forever;
    forever.count = 0;
    SBankNode onTarget;
    onTarget.bus = kBdTarget;
    SBankBus target;
    target.id = kBdTarget;
    target.parent = kBdMaster;
    again.media({{kBdToneMedia, bankRifxWave(HostVector<int16_t>(960, kBdLevel))}});
    again.hirc(CHircBuilder().bus(target).sound(kBdBed, tone, onTarget, forever));
    ASSERT_EQ(load(again.bytes()), SND_Success);
    EXPECT_NEAR(bdDbOf(bedLevel(), bed), 0.0, 0.1);
    ASSERT_EQ(sndPlayNode(kBdSilentLoop), SND_Success);
    AXControlTick(30);
    EXPECT_NEAR(bdDbOf(heard(), bed), kBdDuckDb, 0.3);
    EXPECT_EQ(sndStopEveryPBI(), 0u);
}

// The ducked bus runs an effect, so its volume reaches the mixer rather
// than the voices: the duck and its release are heard the same way, and a
// bed started while the duck holds starts ducked.
TEST_F(SndBusDuckFlowTest, AMixingBusIsDuckedAndReleasedInTheMixer)
{
    loadBanks(0, 0, 0, true);
    const int32_t bed = bedLevel();
    ASSERT_GT(bed, 0);
    ASSERT_TRUE(node<CSndBus>(kBdTarget)->IsMixingBus());
    ASSERT_EQ(sndPlayNode(kBdSilentLoop), SND_Success);
    AXControlTick(30);
    EXPECT_NEAR(bdDbOf(heard(), bed), kBdDuckDb, 0.3);
    // The bed stops and starts again under the duck.
    stopSound(kBdBed);
    AXControlTick(30);
    EXPECT_EQ(heard(), 0);
    EXPECT_NEAR(bdDbOf(bedLevel(), bed), kBdDuckDb, 0.3);
    stopSound(kBdSilentLoop);
    AXControlTick(30);
    EXPECT_NEAR(bdDbOf(heard(), bed), 0.0, 0.1);
    EXPECT_EQ(sndStopEveryPBI(), 0u);
}

// The engine is shut down while a duck holds (ducking, recovering, or
// fading back in), then started again: the banks load, and the bed is
// heard whole, then ducked by the next sound, as the first time.
TEST_F(SndBusDuckFlowTest, AnEngineShutDownMidDuckComesBackAndDucksTheSame)
{
    enum EWhen { eDucking, eRecovering, eFadingIn };
    for (EWhen when : {eDucking, eRecovering, eFadingIn}) {
        SCOPED_TRACE(int(when));
        loadBanks(0, 300, when == eFadingIn ? 0 : 300);
        const int32_t bed = bedLevel();
        ASSERT_GT(bed, 0);
        if (when == eDucking) {
            ASSERT_EQ(sndPlayNode(kBdSilentLoop), SND_Success);
            AXControlTick(30);
        } else {
            ASSERT_LT(playShortToItsEnd(), 200u);
            AXControlTick(10);
        }
        EXPECT_LT(bdDbOf(heard(), bed), -1.0);
        AXControlOutputNone();
        SND::SoundEngine::Term();
        EXPECT_EQ(CSndURenderer::FirstPBI(), nullptr);
        start();
        loadBanks(0, 0, 0);
        EXPECT_NEAR(bdDbOf(bedLevel(), bed), 0.0, 0.1);
        ASSERT_EQ(sndPlayNode(kBdSilentLoop), SND_Success);
        AXControlTick(30);
        EXPECT_NEAR(bdDbOf(heard(), bed), kBdDuckDb, 0.3);
        EXPECT_EQ(sndStopEveryPBI(), 0u);
        AXControlOutputNone();
        SND::SoundEngine::Term();
        start();
    }
}

}  // namespace
