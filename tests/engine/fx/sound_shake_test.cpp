// The sound-effect and camera-shake modules: when each sound starts (the
// release sound once, whether the instance is released or killed), the
// instance's sound game object, and when the game views are shaken.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/fx_game_views.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_sound_shake.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/qnb_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace soundshaketest {

using particlefixture::adopt;

// Drives a CQuintaraSoundEffect directly, without the manager's frame loop: addSound() builds the
// effect, setUp() prepares the instance, the tests set its state by hand and call process(), and
// posts() counts what was started.
class QntSoundEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x4750, {"Fx_Start", "Fx_Release"}, 1920));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("FxTones", stream));
        gQuintara->init();
        effect.name = "Whoosh";
    }
    void TearDown() override
    {
        // The instance goes first, while the effect manager and the sound engine it was set up
        // with are still running.
        instance.reset();
        gQuintara->kill();
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Call before setUp(). The names must be in place before cache() runs, since the sounds are
    // looked up by name there and the instance is then set up from the cached effect.
    CQuintaraSoundEffect* addSound(const char* start, const char* release)
    {
        auto* m = new CQuintaraSoundEffect;
        m->startSoundName = start;
        m->releaseSoundName = release;
        adopt(effect, &effect, m);
        effect.cache();
        return m;
    }
    // Unlike SetUp(), this prepares the instance. The state is assigned after the set-up, so the
    // requested one holds whatever the set-up left there. A failed assertion returns only from
    // this helper, not from the test calling it.
    void setUp(int state = eEffectInstance_Active)
    {
        instance.effect = &effect;
        instance.useInstanceHeap = true;
        ASSERT_TRUE(effect.setupEffectInstance(&instance));
        instance.state = state;
    }
    // Posts since the last call.
    uint32_t posts()
    {
        const uint32_t now = SND::SoundEngine::g_PlayingID;
        // Unsigned difference of playing IDs, one per post. Calling it and ignoring the result
        // discards everything posted so far.
        const uint32_t n = now - seen;
        seen = now;
        return n;
    }
    // Destroys the instance's modules' blocks as the manager does.
    void kill()
    {
        // Calls the modules directly, so the instance object itself survives and can still be
        // queried afterwards.
        for (int i = 0; i < effect.moduleCount; ++i)
            effect.modules[i]->killInstance(&instance);
    }

    CEffect effect;
    CEffectInstance instance;
    uint32_t seen = SND::SoundEngine::g_PlayingID;
};

TEST_F(QntSoundEffectTest, TheStartSoundPlaysOnceActiveAndTheReleaseSoundOnceReleased)
{
    CQuintaraSoundEffect* m = addSound("Fx_Start", "Fx_Release");
    ASSERT_TRUE(m->startSound);
    setUp(eEffectInstance_Queued);
    // Moves the baseline past anything posted during set-up.
    posts();
    m->process(0.1f, &instance);
    EXPECT_EQ(0u, posts()) << "nothing while Queued";
    instance.state = eEffectInstance_Active;
    // Three active steps must give one post, so the module has to remember in its block that the
    // start sound was already played.
    for (int i = 0; i < 3; ++i)
        m->process(0.1f, &instance);
    EXPECT_EQ(1u, posts());
    // The start sound was the latest post, so the ID kept in the instance's block must equal the
    // engine's newest one.
    EXPECT_EQ(SND::SoundEngine::g_PlayingID, m->getBlock(&instance)->playing.getPlayingID());
    instance.state = eEffectInstance_Released;
    for (int i = 0; i < 4; ++i)
        m->process(0.1f, &instance);
    EXPECT_EQ(1u, posts()) << "released for four steps, one release sound";
    kill();
    EXPECT_EQ(0u, posts()) << "the kill does not start it again";
}

// A kill posts the release sound only if the start sound has played and the release name was found
// in the bank. Each row takes one step in its state and then kills the instance without passing
// through Released.
TEST_F(QntSoundEffectTest, WhatAKillStarts)
{
    struct Case {
        const char* name;
        const char* start;
        const char* release;
        int stateBeforeKill;  // after one step in this state
        uint32_t postsAtKill;
    };
    const Case cases[] = {
        {"start sound playing", "Fx_Start", "Fx_Release", eEffectInstance_Active, 1},
        {"never active", "Fx_Start", "Fx_Release", eEffectInstance_Queued, 0},
        {"no release sound", "Fx_Start", "", eEffectInstance_Active, 0},
        {"unknown release sound", "Fx_Start", "Fx_Nothing", eEffectInstance_Active, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh effect per row, because the sound names are resolved once, in cache().
        CEffect e;
        auto* m = new CQuintaraSoundEffect;
        m->startSoundName = c.start;
        m->releaseSoundName = c.release;
        adopt(e, &e, m);
        e.cache();
        CEffectInstance inst;
        inst.effect = &e;
        ASSERT_TRUE(e.setupEffectInstance(&inst));
        inst.state = c.stateBeforeKill;
        m->process(0.1f, &inst);
        // Drops the start sound, if there was one, so that only posts made by the kill are
        // counted.
        posts();
        m->killInstance(&inst);
        EXPECT_EQ(c.postsAtKill, posts());
        // The kill also clears the module's slot in the instance's memory table.
        EXPECT_EQ(nullptr, inst.moduleMemory[m->index]);
        // The only module was already killed by hand, so the instance is detached from the effect
        // before both go out of scope.
        inst.effect = nullptr;
    }
}

// The release sound depends on the start sound: with an empty start name, neither the released
// step nor the kill posts the valid release sound.
TEST_F(QntSoundEffectTest, WithoutAStartSoundNothingPlays)
{
    CQuintaraSoundEffect* m = addSound("", "Fx_Release");
    setUp();
    posts();
    m->process(0.1f, &instance);
    instance.state = eEffectInstance_Released;
    m->process(0.1f, &instance);
    kill();
    EXPECT_EQ(0u, posts());
}

// The game object is looked up by the instance's address. It exists as soon as set-up is done,
// before any step, and the kill removes it together with the instance block, so the memory
// reported falls back to 0.
TEST_F(QntSoundEffectTest, TheInstanceHasAGameObjectFromSetUpToKill)
{
    CQuintaraSoundEffect* m = addSound("Fx_Start", "Fx_Release");
    setUp();
    EXPECT_NE(kSndInvalidGameObject, gSound->getGameObjectIDForNonActor(&instance));
    EXPECT_EQ(int(sizeof(CQuintaraSoundEffect::SInstanceBlock)), m->getInstanceMemoryUsed(&instance));
    kill();
    EXPECT_EQ(kSndInvalidGameObject, gSound->getGameObjectIDForNonActor(&instance));
    EXPECT_EQ(0, m->getInstanceMemoryUsed(&instance));
}

// ---- Camera shake ------------------------------------------------------------

struct SShake {
    int view;
    float values[5];
};
// Filled by the shakeDueToScript hook, one entry per view shaken. It is global because the hook
// lambda captures nothing.
std::vector<SShake> gShakes;

// Replaces the game view hooks with two recorded views, so one shake adds two entries to gShakes.
// The tests change the module's fields after SetUp and before start().
class QntCameraShakeTest : public particlefixture::ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        saved = gQntGameViewHooks;
        gShakes.clear();
        gQntGameViewHooks.count = [] { return 2; };
        gQntGameViewHooks.shakeDueToScript = [](int view, float s, float d, float up, float down, float speed) {
            // Keeps the hook's argument order: strength, duration, ramp up, ramp down, speed.
            gShakes.push_back({view, {s, d, up, down, speed}});
        };
        shake = new CQuintaraCameraShake;
        shake->triggerTime = 0;
        shake->strength = 2;
        shake->duration = 1.5f;
        shake->rampUpTime = 0.25f;
        shake->rampDownTime = 0.5f;
        shake->speed = 3;
        adopt(effect, &effect, shake);
        effect.cache();
    }
    void TearDown() override
    {
        // Both instances were set up from the effect, so they are reset before the base fixture is
        // torn down.
        a.reset();
        b.reset();
        gQntGameViewHooks = saved;
        ParticleTest::TearDown();
    }
    // Makes the instance active but does not step it; a shake can come only from a later process()
    // call.
    void start(CEffectInstance& inst)
    {
        inst.effect = &effect;
        inst.state = eEffectInstance_Active;
        ASSERT_TRUE(effect.setupEffectInstance(&inst));
    }

    SQntGameViewHooks saved;
    CEffect effect;
    CQuintaraCameraShake* shake;
    // Two instances of one effect share its single shake module, and with it the triggered flag.
    CEffectInstance a, b;
};

TEST_F(QntCameraShakeTest, TriggerTimeZeroShakesEveryViewOnTheFirstActiveStep)
{
    start(a);
    EXPECT_TRUE(gShakes.empty()) << "not at start";
    effect.process(1.0f / 30, &a);
    ASSERT_EQ(2u, gShakes.size());
    for (int v = 0; v < 2; ++v) {
        EXPECT_EQ(v, gShakes[v].view);
        const float want[5] = {2, 1.5f, 0.25f, 0.5f, 3};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(want[i], gShakes[v].values[i]) << i;
    }
    for (int i = 0; i < 10; ++i)
        effect.process(1.0f / 30, &a);
    EXPECT_EQ(2u, gShakes.size()) << "once";
}

// The flag is set even though no view is shaken, so it means that the trigger time was reached,
// not that something shook.
TEST_F(QntCameraShakeTest, StrengthZeroTriggersButShakesNothing)
{
    shake->strength = 0;
    start(a);
    effect.process(0.1f, &a);
    EXPECT_TRUE(shake->triggered);
    EXPECT_TRUE(gShakes.empty());
}

// The triggered flag belongs to the module, not to the instance. With the trigger at 0.5 s, a
// passes it at 0.2 + 0.4 = 0.6 s and sets the flag; b reaches 0.6 s in one step but finds it set.
TEST_F(QntCameraShakeTest, ASecondInstanceShakesOnlyWhenStartedAfterTheFirstShook)
{
    shake->triggerTime = 0.5f;
    start(a);
    effect.process(0.2f, &a);
    start(b);  // before a's age passes the trigger time
    effect.process(0.4f, &a);
    EXPECT_EQ(2u, gShakes.size()) << "a shakes";
    effect.process(0.6f, &b);
    EXPECT_EQ(2u, gShakes.size()) << "b finds the module triggered";
    // Started after a has shaken, b's set-up clears the flag.
    b.reset();
    start(b);
    effect.process(0.6f, &b);
    // Two views for a's shake and two for b's second run.
    EXPECT_EQ(4u, gShakes.size());
}

// A disabled module does not even set its flag, so once enabled it can still trigger on the next
// step.
TEST_F(QntCameraShakeTest, ADisabledModuleOrNoViewsShakeNothing)
{
    shake->enabled = false;
    start(a);
    effect.process(0.1f, &a);
    EXPECT_FALSE(shake->triggered);
    shake->enabled = true;
    // Drops both hooks. The module must cope with having no views and still count as triggered.
    gQntGameViewHooks = {};
    effect.process(0.1f, &a);
    EXPECT_TRUE(shake->triggered);
    EXPECT_TRUE(gShakes.empty());
}

// The records after the module base record: two padded names; six floats
// with the duration before the strength.
TEST(QntSoundShakeRecords, ReadInTheirFileOrder)
{
    CQnbBuilder sb;
    sb.moduleBase(-3, -1, -1, true, 1, {}).str("Fx_Start").str("Rel");
    CEffect e;
    auto* sound = new CQuintaraSoundEffect;
    adopt(e, &e, sound);
    HostBytes bytes = sb.data();
    // Makes an overrun visible: the stream must stop at size - 1.
    bytes.push_back(0x7F);  // a byte after the record stays unread
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    sound->loadBinary(in);
    EXPECT_STREQ("Fx_Start", sound->startSoundName);
    EXPECT_STREQ("Rel", sound->releaseSoundName);
    EXPECT_EQ(int(bytes.size()) - 1, in.tell());

    CQnbBuilder kb;
    // The values are distinct, so two fields read in the wrong order would show: trigger time
    // 0.25, duration 1.5, strength 2, ramp up 0.1, ramp down 0.2, speed 3.
    kb.moduleBase(-3, -1, -1, true, 1, {}).f32(0.25f).f32(1.5f).f32(2.0f).f32(0.1f).f32(0.2f).f32(3.0f);
    auto* shake = new CQuintaraCameraShake;
    adopt(e, &e, shake);
    HostBytes kbytes = kb.data();
    CInStreamMemory kin(kbytes.data(), int(kbytes.size()));
    shake->loadBinary(kin);
    EXPECT_EQ(0.25f, shake->triggerTime);
    EXPECT_EQ(1.5f, shake->duration);
    EXPECT_EQ(2.0f, shake->strength);
    EXPECT_EQ(0.1f, shake->rampUpTime);
    EXPECT_EQ(0.2f, shake->rampDownTime);
    EXPECT_EQ(3.0f, shake->speed);
}

}  // namespace soundshaketest
