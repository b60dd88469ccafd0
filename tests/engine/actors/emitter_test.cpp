// Effect emitters: the on/off cycle with its random times, the one-shot,
// kill against release, the flickering glow, camera glue, the sound they
// play, the saved enabled byte and the script methods, through the
// program's effects system and sound layer.
#include "engine/actors/actor_game_services.h"
#include "engine/actors/emitter.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_hooks.h"
#include "engine/file/qmstream_memory.h"
#include "engine/fx/particle_fx.h"
#include "engine/math/euler_angles.h"
#include "engine/math/random.h"
#include "engine/platform/ptrword.h"
#include "engine/render/display_list.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/sound_engine.h"
#include "tests/engine/actors/emitter_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The camera that the hook below reports. A test sets these between frames, and an emitter glued
// to the camera picks the new values up in its next process().
CVector gCameraPos;
CEulerAngles gCameraAngles;

// Has the signature of the getMainViewCamera hook. It returns true to say there is a camera, so
// the emitter takes the position and angles written here.
bool testMainViewCamera(CVector* position, CEulerAngles* orientation)
{
    *position = gCameraPos;
    *orientation = gCameraAngles;
    return true;
}

using emitterfixture::EmitterTest;

// One frame of an on/off emitter: whether it emitted and its effect lives.
struct SCycleFrame {
    // emitterState after the frame: 1 while emitting, 0 while paused.
    int state;
    bool effect;
    // Lets two whole runs be compared as vectors, frame by frame.
    bool operator==(const SCycleFrame& o) const { return state == o.state && effect == o.effect; }
};

TEST_F(EmitterTest, AnOnOffEmitterEmitsItsTimeAndPausesARandomWaitWithItsEffectKilled)
{
    // An eighth of a second is exact in binary, so counting 2 s down gives exactly zero on the
    // sixteenth frame. A step such as 1/30 would leave rounding error and could shift the
    // changeover by a frame.
    const float dt = 1.0f / 8;
    auto run = [&](std::vector<SCycleFrame>& frames, std::vector<int>& pauses) {
        // The check below takes the first draw after this seed to be the first pause's wait.
        // Anything that drew from the shared generator earlier in the run would shift all the
        // expected pauses.
        gRandomNumber = 12345;
        CEmitter e;
        e.minEmitTime = e.maxEmitTime = 2.0f;
        e.minWaitTime = 1.0f;
        e.maxWaitTime = 3.0f;
        ASSERT_TRUE(setUp(e, eEmitterType_OnOff)) << (const char*)error;
        // Holds the last handle that was not zero, so the effect can still be looked up in a
        // paused frame, when the emitter may no longer hold its handle.
        int lastHandle = 0;
        int pause = 0;
        // 200 frames are 25 s. A cycle lasts at most 2 + 3 = 5 s, so the run has room for more
        // than the three full pauses asked for below.
        for (int i = 0; i < 200; ++i) {
            e.process(dt);
            if (e.fxHandle)
                lastHandle = e.fxHandle;
            frames.push_back({e.emitterState, live(e.fxHandle)});
            if (e.emitterState == 0) {
                // Paused: the effect it had is gone at once.
                EXPECT_FALSE(live(lastHandle)) << i;
                ++pause;
            } else if (pause) {
                // A pause is stored when emitting resumes, so one cut off by the end of the run is
                // left out and not compared with a full wait.
                pauses.push_back(pause);
                pause = 0;
            }
        }
    };
    std::vector<SCycleFrame> first, second;
    std::vector<int> pauses, again;
    run(first, pauses);
    // Emitting: 2 s of frames, the effect live in each (the frame whose
    // timer runs out is the first paused one).
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(first[i].state == 1 && first[i].effect) << i;
    // Frame 15 is the sixteenth step: 16 x 0.125 = 2 s, which uses up the emit time.
    EXPECT_EQ(first[15].state, 0);
    ASSERT_GE(pauses.size(), 3u);
    // Each pause lasts its draw from the shared generator, 1 to 3 s.
    uint32_t g = 12345;
    for (size_t k = 0; k < pauses.size(); ++k) {
        // The generator's own step, repeated here: a 32-bit product that may wrap, cut to 31 bits.
        // From seed 12345 the first value is 1406932606.
        g = (g * 1103515245u + 12345u) & 0x7FFFFFFFu;
        // Scales the 31-bit draw to 0..1 and then to 1..3 s. The first draw gives about 0.655, so
        // a wait of about 2.31 s.
        const float wait = 1.0f + 2.0f * (float(g) * (1.0f / 2147483648.0f));
        float left = wait;
        // Starts at 1 because the frame that enters the pause counts as paused before any of the
        // wait is used up. The frame that brings the wait to zero emits again and isn't counted. A
        // wait of 2.31 s is 18.48 steps, so 19 paused frames.
        int expected = 1;
        while ((left -= dt) > 0.0f)
            ++expected;
        EXPECT_EQ(pauses[k], expected) << k;
        // The bounds are the shortest and longest wait in frames: 1 / 0.125 = 8 and 3 / 0.125 =
        // 24.
        EXPECT_GE(pauses[k], 8);
        EXPECT_LE(pauses[k], 24);
        // The emit time's draw (2..2) follows the wait's.
        g = (g * 1103515245u + 12345u) & 0x7FFFFFFFu;
    }
    // The same generator state gives the same run.
    run(second, again);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(pauses, again);
}

TEST_F(EmitterTest, AOneShotWithoutEmitTimeEmitsOnceAndStartFiresItAgain)
{
    CEmitter e;
    ASSERT_TRUE(setUp(e, eEmitterType_OneShot, "puff")) << (const char*)error;
    e.process(1.0f / 30);
    const int handle = e.fxHandle;
    ASSERT_TRUE(live(handle));
    // The emitter is back in its idle state within the frame that fired, while the effect it
    // started lives on.
    EXPECT_EQ(e.emitterState, 0);
    // The effect runs out on its own; no further frame starts another.
    for (int i = 0; i < 20; ++i) {
        // Twenty frames are about 0.67 s, well past the 0.25 s that "puff" lasts.
        gQuintara->process(1.0f / 30, 0);
        e.process(1.0f / 30);
    }
    EXPECT_FALSE(gFx->isEffectActive(handle));
    // The emitter keeps the handle of the finished effect. An unchanged value shows that no frame
    // started a new one.
    EXPECT_EQ(e.fxHandle, handle);
    // start() fires it once more and leaves the emitter inactive.
    e.activate(true);
    ASSERT_NE(e.fxHandle, handle);
    EXPECT_TRUE(live(e.fxHandle));
    EXPECT_EQ(e.emitterActive, 0);
    const int second = e.fxHandle;
    e.process(1.0f / 30);
    EXPECT_EQ(e.emitterState, 0);
    EXPECT_EQ(e.fxHandle, second);
    // kill() on a one-shot forgets the effect and lets it run.
    e.activate(false);
    // Unlike the other types, a one-shot drops its handle here without ending the effect, so the
    // effect has to be checked through the copy taken earlier.
    EXPECT_EQ(e.fxHandle, 0);
    EXPECT_TRUE(live(second));
}

TEST_F(EmitterTest, KillRemovesTheEffectAtOnceAndReleaseLetsItDieOut)
{
    CEmitter e;
    ASSERT_TRUE(setUp(e, eEmitterType_Continuous)) << (const char*)error;
    e.process(1.0f / 30);
    int handle = e.fxHandle;
    ASSERT_TRUE(live(handle));
    // Placed at the emitter, turned with it, running until killed.
    const CEffectInstance* instance = gQuintara->resolve(handle);
    EXPECT_EQ(instance->position, CVector(1, 2, 3));
    // A duration of zero marks an effect with no end of its own, so it lasts until it is killed or
    // released.
    EXPECT_EQ(instance->duration, 0.0f);
    e.activate(false);
    EXPECT_EQ(e.fxHandle, 0);
    EXPECT_FALSE(live(handle));
    EXPECT_EQ(e.emitterActive, 0);
    // A further frame must not bring the effect back, since the kill also cleared emitterActive.
    e.process(1.0f / 30);
    EXPECT_EQ(e.fxHandle, 0);

    e.activate(true);
    // activate(true) starts the effect itself, with no process() call needed. The handle is copied
    // because release() clears the emitter's own.
    handle = e.fxHandle;
    ASSERT_TRUE(live(handle));
    e.release();
    EXPECT_EQ(e.fxHandle, 0);
    EXPECT_TRUE(live(handle));
    EXPECT_EQ(gQuintara->resolve(handle)->state, eEffectInstance_Released);
    e.process(1.0f / 30);
    EXPECT_EQ(e.fxHandle, 0);

    // Moving the emitter carries a live effect along.
    e.activate(true);
    // The effect is moved by the warp itself: no frame is processed before the check.
    e.warpToEulerAngles(CVector(5, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(gQuintara->resolve(e.fxHandle)->position, CVector(5, 0, 0));
    // Leaving processing kills it.
    handle = e.fxHandle;
    e.stopProcessing(eStopProcessingReason_Disabled);
    EXPECT_FALSE(live(handle));
}

TEST_F(EmitterTest, TheFlickeringGlowStaysBetweenItsColoursAndEveryOtherTypeNeverEmits)
{
    CEmitter e;
    e.addGlow = 1;
    e.glowRadius = 6.0f;
    e.shouldFlicker = 1;
    // By channel the range is red 16 to 64, green 32 to 80 and blue 48 to 96, the limits tested
    // below. Neither colour has a top byte, yet the light's must come out as 0xFF.
    e.startColor = 0x102030;
    e.endColor = 0x405060;
    ASSERT_TRUE(setUp(e, eEmitterType_Continuous, "")) << (const char*)error;
    // Seeded after the set-up so that the count of draws at the end covers the processed frames
    // alone.
    gRandomNumber = 99;
    bool changed = false;
    uint32_t previous = 0;
    for (int i = 0; i < 300; ++i) {
        // Each frame queues one light and nothing here empties the queue, so it is cleared by hand
        // to keep the frame's light at index 0.
        gDynamicLightQueue->count = 0;
        e.process(1.0f / 30);
        ASSERT_EQ(gDynamicLightQueue->count, 1);
        const CDynamicLightInfo& light = gDynamicLightQueue->lights[0];
        const uint32_t c = light.colour;
        EXPECT_EQ(c >> 24, 0xFFu);
        EXPECT_GE((c >> 16) & 0xFF, 16u);
        EXPECT_LE((c >> 16) & 0xFF, 64u);
        EXPECT_GE((c >> 8) & 0xFF, 32u);
        EXPECT_LE((c >> 8) & 0xFF, 80u);
        EXPECT_GE(c & 0xFF, 48u);
        EXPECT_LE(c & 0xFF, 96u);
        EXPECT_EQ(light.position, CVector(1, 2, 3));
        EXPECT_EQ(light.fallOff, 6.0f);
        // The first frame has no earlier colour to differ from, so i == 0 is left out.
        changed = changed || (i && c != previous);
        previous = c;
    }
    EXPECT_TRUE(changed);
    // Four draws a frame: one ahead of the three channels.
    uint32_t g = 99;
    for (int i = 0; i < 300 * 4; ++i)
        g = (g * 1103515245u + 12345u) & 0x7FFFFFFFu;
    EXPECT_EQ(gRandomNumber, g);

    // A range beyond any channel's still keeps them inside.
    e.flickerAmount = 2147483647;
    gDynamicLightQueue->count = 0;
    e.process(1.0f / 30);
    EXPECT_GE((gDynamicLightQueue->lights[0].colour >> 16) & 0xFF, 16u);
    EXPECT_LE((gDynamicLightQueue->lights[0].colour >> 16) & 0xFF, 64u);

    // None of these is one of the three working types. The set-up still succeeds, but no frame
    // gives a light or an effect, even with the glow on and "sparks" named.
    for (int type : {3, -1, 7}) {
        CEmitter other;
        other.addGlow = 1;
        other.glowRadius = 2.0f;
        ASSERT_TRUE(setUp(other, type)) << (const char*)error;
        gDynamicLightQueue->count = 0;
        for (int i = 0; i < 5; ++i)
            other.process(1.0f / 30);
        EXPECT_EQ(gDynamicLightQueue->count, 0) << type;
        EXPECT_EQ(other.fxHandle, 0) << type;
    }
}

TEST_F(EmitterTest, AnEmitterOnTheCameraFollowsItWithItsEffect)
{
    // The fixture's TearDown puts the saved shell hooks back, so the test needn't.
    gActorGameShellHooks.getMainViewCamera = testMainViewCamera;
    gCameraPos = CVector(10, 20, 30);
    gCameraAngles = CEulerAngles(0.25f, 1.0f, 0);
    CEmitter e;
    ASSERT_TRUE(setUp(e, eEmitterType_Continuous)) << (const char*)error;
    e.attachToCamera(true);
    e.process(1.0f / 30);
    EXPECT_EQ(e.pos, gCameraPos);
    EXPECT_NEAR(e.orient.heading, 1.0f, 1e-6f);
    EXPECT_NEAR(e.orient.pitch, 0.25f, 1e-6f);
    gCameraPos = CVector(-4, 0, 2);
    e.process(1.0f / 30);
    EXPECT_EQ(e.pos, gCameraPos);
    EXPECT_EQ(gQuintara->resolve(e.fxHandle)->position, gCameraPos);
    e.attachToCamera(false);
    // After detaching, the emitter stays where the camera last put it. It neither follows this
    // move nor goes back to its set-up place at (1, 2, 3).
    gCameraPos = CVector(0, 0, 0);
    e.process(1.0f / 30);
    EXPECT_EQ(e.pos, CVector(-4, 0, 2));
}

int frame77()
{
    return 77;
}

TEST_F(EmitterTest, AnEmitterInViewIsStampedSeenAndAddsNoNode)
{
    // The fixture doesn't save this set of hooks, so the test keeps a copy and restores it at the
    // end.
    const SActorGameHooks savedGameHooks = gActorGameHooks;
    gActorGameHooks.getFrameNumber = frame77;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    // The box reaches 50 units each way from the origin: it holds the emitter at (1, 2, 3) and
    // leaves out the one moved to x = 500.
    list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
    list->masterClipVolume = list->visibleClipVolume;
    CEmitter near, far;
    ASSERT_TRUE(setUp(near, eEmitterType_Continuous, "")) << (const char*)error;
    ASSERT_TRUE(setUp(far, eEmitterType_Continuous, "")) << (const char*)error;
    far.warpToEulerAngles(CVector(500, 0, 0), CEulerAngles(0, 0, 0));
    const int before = far.lastVisibleFrame;
    // Both calls return null, so the return value can't tell seen from unseen. The frame stamp is
    // what differs.
    EXPECT_EQ(near.addToDisplayList(*list), nullptr);
    EXPECT_EQ(far.addToDisplayList(*list), nullptr);
    EXPECT_EQ(list->transformDepth, 0);
    EXPECT_EQ(near.lastVisibleFrame, 77);
    EXPECT_EQ(far.lastVisibleFrame, before);
    gActorGameHooks = savedGameHooks;
}

TEST_F(EmitterTest, AnEffectThatCannotBeCachedFailsTheSetUp)
{
    // Without the placeholder on a disc, a missing effect file can't be had.
    CEmitter e;
    EXPECT_FALSE(setUp(e, eEmitterType_Continuous, "no_such_effect"));
    EXPECT_NE(std::string((const char*)error), "");
}

TEST_F(EmitterTest, TheSavedStateEndsWithTheEnabledByte)
{
    CEmitter e;
    ASSERT_TRUE(setUp(e, eEmitterType_Continuous)) << (const char*)error;
    const int size = e.getSaveStateSize();
    HostBytes bytes(size + 16, 0);
    COutStreamMemory out(bytes.data(), size);
    e.saveState(out);
    EXPECT_EQ(bytes[size - 1], e.isEnabled() ? 1 : 0);

    CEmitter whole;
    CInStreamMemory in(bytes.data(), size);
    EXPECT_TRUE(whole.loadState(in, error)) << (const char*)error;

    CEmitter cut;
    // One byte short, so all the fields before the enabled byte still load and the error must name
    // that last read.
    CInStreamMemory shortIn(bytes.data(), size - 1);
    EXPECT_FALSE(cut.loadState(shortIn, error));
    EXPECT_STREQ((const char*)error, "CEmitter::loadState - error reading bIsEnabled");
}

TEST_F(EmitterTest, ScriptMethodsRunLocallyAndANullObjectFailsTheCall)
{
    VeskoVirtualMachine::init();
    // Looking up the exports below relies on this order: the virtual machine is brought up first,
    // then the class is initialised against it.
    CEmitter::initClass(nullptr);
    // Calls a method as a script would: the class name and declaration make a key, the key finds
    // the export, and the export's 32-bit value is turned back into a function pointer. The
    // declaration's text must therefore match the registered one.
    auto call = [](const char* declaration, void* frame) {
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey("CEmitter", declaration, key, sizeof key);
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    };
    CEmitter* e = new CEmitter;
    ASSERT_TRUE(setUp(*e, eEmitterType_Continuous)) << (const char*)error;
    uint8_t frame[16] = {};
    // The object is the frame's first word, held in 32 bits, and the arguments follow from offset
    // 4, where the bool for attachToCamera goes.
    setVeskoFrameWord(frame, 0, ptrToWord(e));
    call("void start()", frame);
    EXPECT_TRUE(live(e->fxHandle));
    const int handle = e->fxHandle;
    call("void kill()", frame);
    EXPECT_FALSE(live(handle));
    call("void start()", frame);
    const int released = e->fxHandle;
    call("void release()", frame);
    EXPECT_EQ(gQuintara->resolve(released)->state, eEffectInstance_Released);
    setVeskoFrameBool(frame, 4, true);
    call("void attachToCamera(bool bAttach)", frame);
    EXPECT_TRUE(e->attachedToCamera);

    for (const char* method : {"start", "kill", "release", "attachToCamera"}) {
        const std::string declaration = std::string("void ") + method +
                                        (std::string(method) == "attachToCamera" ? "(bool bAttach)" : "()");
        // An all-zero frame has a null object in its first word.
        uint8_t empty[16] = {};
        // Cleared so that a message left by the method before can't be taken for this one's.
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        call(declaration.c_str(), empty);
        EXPECT_EQ(std::string("CEmitter::") + method + " - called on NULL object",
                  static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    }
    // Four network calls follow the emitter's properties; the older sound
    // key is read too.
    EXPECT_EQ(CEmitter::NetCEmitter_networkPropertyList.networkCallCount, 4);
    const CEntityProperty* start = CEmitter::registryEntry.findPropertyByKey("CEmitter_CRPC_start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->index, CEmitter::CRPC_start::propertyIndex);
    // A lower index for the last-named sound property shows that the network calls are numbered
    // after it.
    EXPECT_LT(CEmitter::registryEntry.findPropertyByKey("soundMaxDist")->index, start->index);
    const char text[] = "pop\n";
    // The length leaves out the string's terminating zero, so the stream ends at the newline.
    CInStreamMemory in(text, int(sizeof text - 1));
    ASSERT_TRUE(e->readPropertyText("wavName", in, error)) << (const char*)error;
    EXPECT_STREQ((const char*)e->soundName, "pop");
    delete e;
    VeskoVirtualMachine::kill();
}

// The emitter's sound, through the program's sound layer.
class EmitterSoundTest : public EmitterTest {
protected:
    void SetUp() override
    {
        EmitterTest::SetUp();
        // Set before the sound layer comes up, and put back in TearDown after the layer is killed.
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        // Builds a bank in memory with one event, "Hum". The emitters below must use that name for
        // their sound to be found.
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x4E1, {"Hum"}, 96000));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("Hums", stream));
    }
    void TearDown() override
    {
        gSoundBase->kill();
        AXControlSetClock(AX_CLOCK_DEFAULT);
        EmitterTest::TearDown();
    }
};

TEST_F(EmitterSoundTest, AContinuousEmitterPlaysItsSoundUntilKilledAndAOneShotOncePerStart)
{
    CEmitter e;
    e.soundName = "Hum";
    e.overrideSoundVolume = 1;
    e.soundVolume = 0.5f;
    // No effect is named, so the sound alone is under test.
    ASSERT_TRUE(setUp(e, eEmitterType_Continuous, "")) << (const char*)error;
    ASSERT_TRUE(bool(e.sound));
    e.process(1.0f / 30);
    const uint32_t playing = e.soundInstance.getPlayingID();
    EXPECT_NE(playing, 0u);
    e.process(1.0f / 30);
    // The same playing ID after a second frame means the sound went on and wasn't started again.
    EXPECT_EQ(e.soundInstance.getPlayingID(), playing);
    e.activate(false);
    EXPECT_FALSE(e.soundInstance.isActive());

    CEmitter once;
    once.soundName = "Hum";
    once.maxEmitTime = 1.0f;
    once.minEmitTime = 1.0f;
    ASSERT_TRUE(setUp(once, eEmitterType_OneShot, "")) << (const char*)error;
    // Setting up a one-shot doesn't play its sound; the start does.
    EXPECT_FALSE(once.soundInstance.isActive());
    once.activate(true);
    EXPECT_TRUE(once.soundInstance.isActive());
    EXPECT_EQ(once.emitterActive, 0);
    // A one-shot's kill leaves its sound to run out.
    once.activate(false);
    EXPECT_TRUE(once.soundInstance.isActive());
}

} // namespace
