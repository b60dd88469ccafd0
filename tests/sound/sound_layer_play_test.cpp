// The sound layer's playback, brought up as the program does: sounds on
// their game objects, speaker routing, notified instances, music markers
// reaching actors, music, pause and mute events, volume channels,
// environments and the script exports, with a small bank of tone events.
#include "engine/entity/actorbase.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_environment_zone.h"
#include "sound/snd_environments.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"
#include "sound/sound_engine.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Events of the bank: each plays a tone of 1920 samples.
const HostVector<HostString> kEventNames = {"Boom",        "Song",          "Pause_Audio", "Unpause_Audio",
                                            "Mute_Master_Audio_Bus", "UnMute_Master_Audio_Bus"};

// An actor that records the markers and beats it is given, and the thread.
class CListeningActor : public CActorBase {
public:
    // Runs on the thread that delivers the marker, which the marker test shows is the audio
    // thread. The label is copied into a string, so nothing here depends on how long the marker's
    // own text lives. The test reads labels and thread after frames() returns.
    void soundMarkerCallback(const char* label) override
    {
        labels.push_back(label);
        thread = OSGetCurrentThread();
    }
    // The count is atomic because it is raised on the audio thread and read on the test's thread.
    void soundBeatCallback() override { ++beats; }
    std::vector<std::string> labels;
    std::atomic<int> beats{0};
    OSThread* thread = nullptr;
};

// Each test gets a fresh start-up with one bank, "Tones", loaded. The tones last 1920 samples, or
// 60 ms at 32 kHz, which is 20 audio frames, so the frame counts in the tests are chosen against
// 20: fewer to look at a playing sound, more to let it end.
class SoundLayerPlayTest : public ::testing::Test {
protected:
    // The clock is made manual before the start-up, so that audio moves on by the ticks given in
    // frames() and a test can say exactly how far a sound has got.
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x5A5A, kEventNames, 1920));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("Tones", stream));
        // Taken after the bank load, so that posts() starts from 0 in each test although the
        // engine's playing ID carries on from its own value.
        mFirstPlayingID = SND::SoundEngine::g_PlayingID;
    }
    // The layer is a global shared by all tests, so the music is dropped and the pause lifted
    // while it is still up, then it is shut down. The default clock comes back last, once nothing
    // needs stepping by hand.
    void TearDown() override
    {
        gSoundBase->setMusic(nullptr);
        gSoundBase->pause(false, false);
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Posts and settings are queued, and RenderAudio hands them over before the tick advances the
    // audio by one frame. That is why tests call frames(1) between setting something on a game
    // object and reading it back with object(). Unlike gSoundBase->process(), this does not run
    // the layer's own per-frame work.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
    }
    // Posts since the fixture loaded its bank.
    uint32_t posts() const { return SND::SoundEngine::g_PlayingID - mFirstPlayingID; }
    // A copy of what the layer set on a game object.
    CSndRegisteredObj object(uint32_t id)
    {
        // Only the controller mask, the environments and the dry level are copied; the other
        // fields of the result keep what the constructor gave them and say nothing about the real
        // object. An ID with no registered object fails the test and returns the bare copy.
        CSndRegisteredObj copy(0);
        CSndRegisteredObj* obj = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(id);
        EXPECT_NE(obj, nullptr) << id;
        if (obj) {
            copy.activeControllers = obj->activeControllers;
            memcpy(copy.environments, obj->environments, sizeof copy.environments);
            copy.dryLevel = obj->dryLevel;
            // Balances the reference taken by GetObjAndAddref. Without it the object would stay
            // held after the test has unregistered it.
            obj->Release();
        }
        return copy;
    }
    // The round-robin object the next sound with no actor takes: found by
    // posting one with a mask no other object has (the counter carries on
    // from earlier tests, as it does across start-ups).
    uint32_t nextRoundRobin()
    {
        // The probe costs one post and one round-robin object, so a test that counts posts or
        // places sounds must call this before it starts counting. The probe's tone also keeps
        // playing for its 20 frames.
        HSound boom;
        boom.find("Boom");
        boom.start(nullptr, nullptr, eControllerSpeaker_4 | eControllerSpeaker_Only);
        frames(1);
        // The probe's mask is 0x8, remote 4 without the main output. Finding it on two objects
        // would mean that a mask from elsewhere is still set, and the answer would be ambiguous.
        uint32_t found = 0;
        for (uint32_t id = kSndFirstRoundRobinObject; id <= kSndLastRoundRobinObject; ++id) {
            if (object(id).activeControllers == 0x8u) {
                EXPECT_EQ(found, 0u);
                found = id;
            }
        }
        // Puts the probed object back to the main output alone, so that the next call does not
        // find this probe's 0x8 as well as its own.
        SND::SoundEngine::Wii::SetActiveControllers(found, 0x1000);
        frames(1);
        // The object after the probed one is next: a probe found on 12 gives 13, and one found on
        // 38 wraps to 7.
        return found == kSndLastRoundRobinObject ? kSndFirstRoundRobinObject : found + 1;
    }
    // A new actor with its own game object (the first actor object).
    CActorBase* registeredActor(const char* name)
    {
        // The caller owns the actor and deletes it. This must be the first actor registered in a
        // test, since it expects the first actor object; tests that need a second actor create
        // that one themselves.
        CActorBase* actor = new CActorBase;
        EXPECT_TRUE(gSoundBase->registerActorGameObject(actor, name));
        EXPECT_EQ(gSound->getGameObjectIDForActor(actor), kSndFirstActorObject);
        return actor;
    }
    // The engine's playing ID as it stood when SetUp finished; posts() subtracts it.
    uint32_t mFirstPlayingID = 0;
};

// Looks the event up by name, which succeeds even if no loaded bank holds it; the failure then
// shows when it is started. The handle may be a temporary, as in most tests here, because the
// sound does not need it once started.
HSound named(const char* name)
{
    HSound sound;
    sound.find(name);
    return sound;
}

TEST_F(SoundLayerPlayTest, SoundsWithNoActorUseObjects7To38ThenObject7AgainWithTheirSpeakers)
{
    // The loop below posts one sound for each object from the next one up to 38 and ends when the
    // ID wraps to 7. If the next is 36, it posts on 36, 37 and 38, and the counter then stands at
    // 7.
    HSound boom = named("Boom");
    // Take objects up to 38 first, so that the counter stands at 7.
    for (uint32_t id = nextRoundRobin(); id != kSndFirstRoundRobinObject; id = id == 38 ? 7 : id + 1)
        boom.start(nullptr);
    frames(1);
    // Counted from here because the probe and the filling posts above have already raised the
    // number by an amount that depends on earlier tests.
    const uint32_t before = posts();
    // Remote 1 and the main output, remote 1 only: alternating, so that each
    // object shows which post it took; the 33rd post (remote 2) reuses 7.
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(boom.start(nullptr, nullptr, i % 2 ? eControllerSpeaker_1 | eControllerSpeaker_Only
                                                      : eControllerSpeaker_1)
                      .getPlayingID(),
                  0u);
    boom.start(nullptr, nullptr, eControllerSpeaker_2);
    frames(1);
    // Post i goes to object 7 + i, so an odd distance from 7 means an odd i and remote 1 only.
    // Object 8 took i = 1 and has 0x1, object 9 took i = 2 and has 0x1001, and object 38 took i =
    // 31 and has 0x1.
    for (uint32_t id = 8; id <= 38; ++id)
        EXPECT_EQ(object(id).activeControllers, (id - 7) % 2 ? 0x1u : 0x1001u) << id;
    // Object 7 first took post 0 with 0x1001. Seeing 0x1002 proves that the 33rd post came round
    // to it and replaced its routing.
    EXPECT_EQ(object(7).activeControllers, 0x1002u);
    EXPECT_EQ(posts() - before, 33u);
}

TEST_F(SoundLayerPlayTest, SpeakerBitsBecomeTheControllerMask)
{
    // The four remotes are the bits 1, 2, 4 and 8, and the main output is 0x1000, added unless the
    // Only flag is given. Remotes 2 and 3 therefore make 0x2 + 0x4 + 0x1000 = 0x1006.
    const struct {
        int speakers;
        uint32_t mask;
    } cases[] = {{eControllerSpeaker_1, 0x1001},
                 {eControllerSpeaker_1 | eControllerSpeaker_Only, 0x1},
                 {eControllerSpeaker_2 | eControllerSpeaker_3, 0x1006},
                 {eControllerSpeaker_4 | eControllerSpeaker_Only, 0x8}};
    CActorBase* actor = registeredActor("Speaker");
    // The same actor is used for all cases, so each one also shows that a new mask replaces the
    // earlier one and is not merged into it.
    for (const auto& c : cases) {
        named("Boom").start(actor, nullptr, c.speakers);
        frames(1);
        EXPECT_EQ(object(kSndFirstActorObject).activeControllers, c.mask) << c.speakers;
    }
    // No speaker bits: the object keeps its routing.
    named("Boom").start(actor, nullptr, 0);
    frames(1);
    // 0x8 is what the last case of the table left. A zero that was treated as a mask would have
    // given 0x1000 or 0 here.
    EXPECT_EQ(object(kSndFirstActorObject).activeControllers, 0x8u);
    delete actor;
}

TEST_F(SoundLayerPlayTest, ActorsAndNonActorKeysPlayOnTheirOwnObjects)
{
    CActorBase* actor = new CActorBase;
    int key = 0;
    ASSERT_TRUE(gSoundBase->registerActorGameObject(actor, "Dancer"));
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Crowd"));
    // Asked for before the three sounds, because the probe itself uses up an object; the
    // null-actor sound below then lands on exactly this one.
    const uint32_t roundRobin = nextRoundRobin();
    // Three different remotes, so that the mask read from an object tells which of the three
    // sounds was played on it. A sound on the wrong object would show the wrong bit.
    named("Boom").start(actor, nullptr, eControllerSpeaker_3);
    named("Boom").start(&key, nullptr, eControllerSpeaker_4);
    named("Boom").start(nullptr, nullptr, eControllerSpeaker_2);
    frames(1);
    EXPECT_EQ(object(kSndFirstActorObject).activeControllers, 0x1004u);
    EXPECT_EQ(object(gSoundBase->getGameObjectIDForNonActor(&key)).activeControllers, 0x1008u);
    EXPECT_EQ(object(roundRobin).activeControllers, 0x1002u);
    gSoundBase->unregisterNonActorGameObject(&key);
    delete actor;
}

TEST_F(SoundLayerPlayTest, StoppingAnActorsSoundsLeavesTheOthersPlaying)
{
    CActorBase* actor = registeredActor("Dancer");
    CActorBase* stranger = new CActorBase;
    named("Boom").start(actor);
    named("Boom").start(nullptr);
    frames(2);
    ASSERT_EQ(AXControlRunningVoices(), 2u);
    // The stranger was never registered. Its missing entry must not be taken for "all objects",
    // which would silence both voices.
    gSoundBase->stopAllInstances(stranger, false);  // no entry: nothing stops
    frames(2);
    EXPECT_EQ(AXControlRunningVoices(), 2u);
    // A stopped voice ramps down, then stops, while the other plays on.
    gSoundBase->stopAllInstances(actor, false);
    // Both tones started together and would also end together on their own. Leaving the loop as
    // soon as the count drops, and finding one voice and not none, shows that the actor's voice
    // went early because of the stop.
    for (int i = 0; i < 30 && AXControlRunningVoices() == 2; ++i)
        frames(1);
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    gSoundBase->stop();
    frames(30);
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    delete stranger;
    delete actor;
}

TEST_F(SoundLayerPlayTest, SwitchesNeedBothNamesAndAnActorWithAnObject)
{
    CActorBase* actor = registeredActor("Dancer");
    int key = 0;
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Crowd"));
    // Either name being null refuses the switch, even with a registered actor. The accepted call
    // comes first to show that the actor itself is not the reason for the refusals that follow.
    EXPECT_TRUE(gSoundBase->setSwitch("Surface", "Wood", actor));
    EXPECT_FALSE(gSoundBase->setSwitch("Surface", nullptr, actor));
    EXPECT_FALSE(gSoundBase->setSwitch(nullptr, "Wood", actor));
    // A non-actor key is no actor.
    EXPECT_FALSE(gSoundBase->setSwitch("Surface", "Wood", reinterpret_cast<const CActorBase*>(&key)));
    // The ambience switch takes no actor, so the two names are all that it can be refused for.
    EXPECT_TRUE(gSoundBase->setAmbienceSwitch("Weather", "Rain"));
    EXPECT_FALSE(gSoundBase->setAmbienceSwitch("Weather", nullptr));
    gSoundBase->unregisterNonActorGameObject(&key);
    delete actor;
}

TEST_F(SoundLayerPlayTest, EmptyHandlesAndUnknownEventsPostNothing)
{
    HSound empty;
    EXPECT_FALSE(empty.start(nullptr).isActive());
    // 77 and 3.0 are arbitrary marks. An empty handle must return before it touches the instance,
    // so both are expected back unchanged, where a started sound would have put in its own playing
    // ID.
    HSoundInstance instance(77);
    instance.setLengthInSeconds(3.0f);
    empty.startNotified(CVector(0, 0, 0), instance, nullptr);
    EXPECT_EQ(instance.getPlayingID(), 77u);
    EXPECT_EQ(instance.getLengthInSeconds(), 3.0f);
    // A name no bank holds still resolves; the post fails in the engine.
    HSound missing = named("NotInAnyBank");
    EXPECT_TRUE(bool(missing));
    EXPECT_FALSE(missing.start(nullptr).isActive());
    // Neither the empty handle nor the failed post used up a playing ID, so posts() counts
    // successful posts only. The pause and mute test relies on that.
    EXPECT_EQ(posts(), 0u);
    // An ID that belongs to no playing sound gives a time of 0 rather than an error value.
    EXPECT_EQ(HSoundInstance(12345).getPlaybackTime(), 0.0f);
}

TEST_F(SoundLayerPlayTest, ANotifiedSoundEndsItsInstanceAndGetsItsLength)
{
    HSoundInstance instance;
    // The output buffer is attached before the sound is posted, so that axFirstRise() at the end
    // can find where the tone begins.
    AXControlOutputBuffer();
    named("Boom").startNotified(CVector(1, 2, 3), instance, nullptr);
    ASSERT_TRUE(instance.isActive());
    EXPECT_TRUE(instance.isPlaying());
    EXPECT_EQ(instance.getEventID(), bankNameID("Boom"));
    // The length is not there when startNotified returns; it comes with a notification once the
    // engine has begun the sound, so a few frames must pass first. 1920 / 32000 gives 0.06 s.
    frames(3);
    EXPECT_NEAR(instance.getLengthInSeconds(), 0.06f, 0.001f);  // 1920 samples at 32 kHz
    EXPECT_TRUE(instance.isPlaying());
    // With the 3 frames above this makes 33, well past the tone's 20. The end notification clears
    // the playing ID, which makes both isPlaying() and isActive() false with no call from the
    // test.
    frames(30);
    EXPECT_FALSE(instance.isPlaying());
    EXPECT_FALSE(instance.isActive());
    EXPECT_GE(axFirstRise(), 0);
}

TEST_F(SoundLayerPlayTest, AnEndForAReusedInstanceLeavesIt)
{
    HSoundInstance instance;
    // The instance's address goes to the engine as the cookie of both sounds, so one object
    // receives two ends. The playing ID is what tells them apart.
    named("Boom").startNotified(CVector(0, 0, 0), instance, nullptr);
    const uint32_t first = instance.getPlayingID();
    named("Boom").startNotified(CVector(0, 0, 0), instance, nullptr);
    ASSERT_NE(instance.getPlayingID(), first);
    // The end of the first sound is delivered by hand, at a moment when the instance already
    // belongs to the second. The callback must compare IDs and ignore it; clearing on the cookie
    // alone would lose track of a sound that is still playing.
    SndEventCallbackInfo end = {};
    end.pCookie = &instance;
    end.playingID = first;
    SoundInformationNotificationCallback(SndCallback_EndOfEvent, &end);
    EXPECT_TRUE(instance.isPlaying());
    EXPECT_NE(instance.getPlayingID(), 0u);
    // Both tones end on their own within these frames. The second one's end carries the ID that
    // the instance holds, and so clears it.
    frames(40);
    EXPECT_FALSE(instance.isActive());
}

// The test stores a playing ID here to ask for one marker and one beat, and the audio thread takes
// it. Zero means that nothing is asked for.
std::atomic<SndPlayingID> gMarkedID{0};
// Raised after both notifications have been sent, so a test that sees the new count knows that the
// marker and the beat have gone out, whether or not an actor received them.
std::atomic<int> gMarkersSent{0};
OSThread* gAudioThread = nullptr;

// Runs on the audio thread each buffer: the music's marker and beat.
void sendMarker(bool)
{
    // Exchanging with 0 takes the request and clears it in one step, so each stored ID gives one
    // marker and one beat however many buffers are rendered afterwards.
    SndPlayingID id = gMarkedID.exchange(0);
    if (!id)
        return;
    gAudioThread = OSGetCurrentThread();
    SndAudioMarker marker = {1, 0, "Downbeat"};
    // Both notifications go through the playing manager by playing ID, the way the engine reports
    // them, so the layer itself has to find the actor behind that ID.
    SND::SoundEngine::g_pPlayingMgr->NotifyMarker(id, &marker);
    SndMusicGrid grid = {};
    SND::SoundEngine::g_pPlayingMgr->NotifyMusic(id, SndCallback_MusicSyncBeat, grid);
    gMarkersSent.fetch_add(1);
}

TEST_F(SoundLayerPlayTest, AMusicMarkerReachesTheActorThatStartedItOnTheAudioThreadAndNothingOnceUnregistered)
{
    SND::SoundEngine::AddBehavioralExtension(sendMarker);
    CListeningActor* actor = new CListeningActor;
    int key = 0;
    ASSERT_TRUE(gSoundBase->registerActorGameObject(actor, "Metronome"));
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Crowd"));
    HSound song = named("Song");
    HSoundInstance music = song.start(actor);
    ASSERT_TRUE(music.isActive());
    // The song needs a rendered frame before it is marked, so that the playing manager knows its
    // ID.
    frames(1);
    // The count is reset before the ID is stored. The other way round, the audio thread could send
    // the marker in between and its count would be wiped out.
    gMarkersSent = 0;
    gMarkedID = music.getPlayingID();
    frames(2);
    ASSERT_EQ(gMarkersSent.load(), 1);
    ASSERT_EQ(actor->labels.size(), 1u);
    EXPECT_EQ(actor->labels[0], "Downbeat");
    EXPECT_EQ(actor->beats.load(), 1);
    EXPECT_EQ(actor->thread, gAudioThread);
    // Game code in the marker callback therefore runs beside the game's own thread, not on it.
    EXPECT_NE(actor->thread, OSGetCurrentThread());

    // A non-actor key never receives a marker.
    HSoundInstance crowd = song.start(&key);
    frames(1);
    // The count reaching 2 shows that the marker was sent for the key's sound. The key is the
    // address of an int, so treating it as an actor and calling through it would be undefined
    // behaviour.
    gMarkedID = crowd.getPlayingID();
    frames(2);
    EXPECT_EQ(gMarkersSent.load(), 2);

    // Eight of the song's 20 frames have passed by the last check, so its playing ID is still
    // valid and the third marker is sent. It must not reach the actor, because after unregistering
    // the game is free to delete it.
    gSoundBase->unregisterActorGameObject(actor);
    gMarkedID = music.getPlayingID();
    frames(2);
    EXPECT_EQ(gMarkersSent.load(), 3);
    EXPECT_EQ(actor->labels.size(), 1u);
    EXPECT_EQ(actor->beats.load(), 1);
    gSoundBase->unregisterNonActorGameObject(&key);
    delete actor;
}

TEST_F(SoundLayerPlayTest, MusicPlaysOnItsOwnObjectUntilStopped)
{
    const uint32_t roundRobin = nextRoundRobin();
    // Without this wait the probe's voice would be counted along with the music's, and the output
    // buffer could show the probe's tone as the first rise.
    frames(30);  // the probe's sound ends
    AXControlOutputBuffer();
    gSoundBase->setMusic("Song");
    EXPECT_STREQ(gSound->getMusicName(), "Song");
    ASSERT_TRUE(gSound->getMusicInstance().isActive());
    // With a music name set, startMusic succeeds; after setMusic(nullptr) has cleared the name,
    // the same call returns false.
    EXPECT_TRUE(gSoundBase->startMusic());
    EXPECT_TRUE(gSoundBase->setMusicSwitch("Mood", "Calm"));
    frames(2);
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    gSoundBase->setMusic(nullptr);
    EXPECT_STREQ(gSound->getMusicName(), "");
    EXPECT_FALSE(gSound->getMusicInstance().isActive());
    EXPECT_FALSE(gSoundBase->startMusic());
    frames(30);  // the voice ramps down, then stops
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    EXPECT_GE(axFirstRise(), 0);
    // No round-robin object was taken for the music.
    EXPECT_EQ(nextRoundRobin(), roundRobin == 38 ? 7 : roundRobin + 1);
}

// A shut-down while paused leaves a later start-up with the audio running.
TEST_F(SoundLayerPlayTest, AStartUpAfterAShutDownWhilePausedStartsUnpaused)
{
    // No unpause before kill, so the paused flags are still set when the layer goes down. The
    // start-up has to reset them itself.
    gSoundBase->pause(true, false);
    ASSERT_TRUE(g_bAudioPaused);
    gSoundBase->kill();
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    EXPECT_FALSE(g_bAudioPaused);
    EXPECT_FALSE(bAmPaused);
}

TEST_F(SoundLayerPlayTest, PausingTwicePostsPauseAudioOnceAndMutingPostsItsEvents)
{
    gSoundBase->pause(true, false);
    // The number of posts is the measure here: a pause or unpause that changes the state posts one
    // event, and repeating it posts none. Two pause changes and two mute changes make 4. The four
    // event names must be in the fixture's bank, or the posts would fail and not be counted.
    EXPECT_EQ(posts(), 1u);
    EXPECT_TRUE(g_bAudioPaused);
    gSoundBase->pause(true, false);
    EXPECT_EQ(posts(), 1u);
    gSoundBase->pause(false, false);
    EXPECT_EQ(posts(), 2u);
    EXPECT_FALSE(g_bAudioPaused);
    gSoundBase->pause(false, false);
    EXPECT_EQ(posts(), 2u);
    gSoundBase->toggleMute();
    EXPECT_TRUE(gSoundBase->getMute());
    gSoundBase->toggleMute();
    EXPECT_FALSE(gSoundBase->getMute());
    EXPECT_EQ(posts(), 4u);
}

TEST_F(SoundLayerPlayTest, ChannelVolumesAreTheUserVolumeTimesTheBase)
{
    // The base volume is 1 at this point, so the user volume of 0.25 comes out unchanged as the
    // current volume, while the untouched effects channel stays at 1.
    gSoundBase->setChannelVolume(eVolumeControl_Music, 0.25f);
    EXPECT_EQ(gSoundBase->getChannelVolume(eVolumeControl_Music), 0.25f);
    EXPECT_EQ(gSoundBase->getCurrentChannelVolume(eVolumeControl_Music), 0.25f);
    EXPECT_EQ(gSoundBase->getCurrentChannelVolume(eVolumeControl_Effects), 1.0f);
    for (int outside : {-1, 5, 7})
        EXPECT_EQ(gSoundBase->getCurrentChannelVolume(outside), 0.0f) << outside;
    gSoundBase->setChannelVolume(9, 0.5f);  // ignored
    // Brings the music channel back from 0.25 to 1. The write to channel 9 before it must not have
    // disturbed the table.
    gSoundBase->setDefaultChannelVolumes();
    EXPECT_EQ(gSoundBase->getCurrentChannelVolume(eVolumeControl_Music), 1.0f);
}

// A zone that holds every point with x below its edge.
class CTestZone : public ISndEnvironmentZone {
public:
    // The names are padded with empty ones to four, because vGetEnvironmentSettings reads four
    // entries without checking. The pointers are kept and not the text, so the names must outlive
    // the zone; the tests pass literals.
    CTestZone(float edge, std::vector<const char*> names) : mEdge(edge), mNames(names) { mNames.resize(4, ""); }
    // 0 means inside and any other value outside. The edge itself is outside: with an edge of 10,
    // x = 10 gives 1.
    int codePoint(const CVector& p) const override { return p.x < mEdge ? 0 : 1; }
    void vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue& a, CSoundEngine::SoundEnvironmentValue& b,
                                 CSoundEngine::SoundEnvironmentValue& c,
                                 CSoundEngine::SoundEnvironmentValue& d) const override
    {
        // The ratio depends on the position in the zone: 0.5, 0.6, 0.7 and 0.8. This lets a test
        // see whether a ratio stays with its name when unused entries before it are skipped.
        CSoundEngine::SoundEnvironmentValue* out[] = {&a, &b, &c, &d};
        for (int i = 0; i < 4; ++i)
            *out[i] = {mNames[i], 0.5f + 0.1f * float(i), 0.0f};
    }

private:
    float mEdge;
    std::vector<const char*> mNames;
};

TEST_F(SoundLayerPlayTest, ZonesAroundASoundGiveItsObjectTheirFirstThreeEnvironments)
{
    CTestZone hall(10.0f, {"Hall", "", "Stairs"});
    CTestZone cave(5.0f, {"Cave", "Tunnel"});
    // Registering the same zone twice succeeds but must count once. If it counted twice, its Hall
    // and Stairs would come up again and take the third place from Cave.
    EXPECT_TRUE(gSound->registerEnvironmentObject(&hall));
    EXPECT_TRUE(gSound->registerEnvironmentObject(&hall));
    EXPECT_TRUE(gSound->registerEnvironmentObject(&cave));
    int key = 0;
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Crowd"));
    // Inside both zones: Hall, Stairs, Cave kept; Tunnel is the fourth.
    const uint32_t id = gSoundBase->getGameObjectIDForNonActor(&key);
    named("Boom").start(CVector(1, 0, 0), &key);
    frames(1);
    CSndRegisteredObj o = object(id);
    EXPECT_EQ(o.environments[0].environmentID, bankNameID("Hall"));
    EXPECT_EQ(o.environments[1].environmentID, bankNameID("Stairs"));
    EXPECT_EQ(o.environments[2].environmentID, bankNameID("Cave"));
    // Stairs is the third entry of its zone, with 0.5 + 0.1 * 2 = 0.7, and moves up to place 1
    // because the entry between is skipped. A value of 0.6 would mean that the ratio was taken by
    // place and not by name.
    EXPECT_NEAR(o.environments[1].controlValue, 0.7f, 1e-6f);
    // Outside every zone: the values are cleared.
    named("Boom").start(CVector(50, 0, 0), &key);
    frames(1);
    EXPECT_EQ(object(id).environments[0].environmentID, 0u);
    gSoundBase->unregisterNonActorGameObject(&key);
    // The zones are locals registered by address, so they must be taken out before the test
    // returns, while the layer is still running.
    gSound->unregisterEnvironmentObject(&hall);
    gSound->unregisterEnvironmentObject(&cave);
}

TEST_F(SoundLayerPlayTest, AnActorWithNoGameObjectGetsNoEnvironmentOrDryLevel)
{
    CActorBase* stranger = new CActorBase;
    CSoundEngine::SoundEnvironmentValue hall = {"Hall", 1.0f, 0.0f};
    gSound->setEnvironmentsValues(stranger, &hall, nullptr, nullptr, nullptr);
    gSound->setDryLevelValue(stranger, 0.25f);
    // The probe moves the counter between the two identical attempts, so a wrong fallback to the
    // round-robin objects would be tried at two different places.
    const uint32_t roundRobin = nextRoundRobin();
    gSound->setEnvironmentsValues(stranger, &hall, nullptr, nullptr, nullptr);
    gSound->setDryLevelValue(stranger, 0.25f);
    frames(1);
    // A sound with no actor may fall back to a round-robin object, but a setting must not, since
    // it would stay there and colour unrelated sounds. All 32 objects are therefore expected at
    // their defaults: no environment and a dry level of 1.
    for (uint32_t id = 7; id <= 38; ++id) {
        CSndRegisteredObj o = object(id);
        EXPECT_EQ(o.environments[0].environmentID, 0u) << id;
        EXPECT_EQ(o.dryLevel, 1.0f) << id;
    }
    // The counter did not move.
    EXPECT_EQ(nextRoundRobin(), roundRobin == 38 ? 7 : roundRobin + 1);
    // Registered, it gets both.
    ASSERT_TRUE(gSoundBase->registerActorGameObject(stranger, "Known"));
    gSound->setEnvironmentsValues(stranger, &hall, nullptr, nullptr, nullptr);
    gSound->setDryLevelValue(stranger, 0.25f);
    frames(1);
    EXPECT_EQ(object(kSndFirstActorObject).environments[0].environmentID, bankNameID("Hall"));
    EXPECT_EQ(object(kSndFirstActorObject).dryLevel, 0.25f);
    delete stranger;
}

// ---- the script exports ---------------------------------------------------------------

const char* const kEnvironment4Signature =
    "void soundSetEnvironmentValueActor4(string pszEnvironmentName1, float fEnvironmentRatio1, string "
    "pszEnvironmentName2, float fEnvironmentRatio2, string pszEnvironmentName3, float fEnvironmentRatio3, string "
    "pszEnvironmentName4, float fEnvironmentRatio4, @CActor actor, float fOptionalDebugDataToDisplayInSnd1, float "
    "fOptionalDebugDataToDisplayInSnd2, float fOptionalDebugDataToDisplayInSnd3, float "
    "fOptionalDebugDataToDisplayInSnd4)";

// Calls the native registered under the exact declaration.
void callExport(const char* declaration, void* frame)
{
    // The key is built from the declaration by the same machine that scripts use, so a wrong type
    // or name in the text makes the lookup fail and the test report it. The export's value is a
    // function address held in a 32-bit word.
    char key[kVeskoErrorBufferSize];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, declaration, key, sizeof key));
    VeskoExport* e = VeskoVirtualMachine::findExport(key);
    ASSERT_NE(e, nullptr) << declaration;
    wordToPtr<void(void*)>(uint32_t(e->value))(frame);
}

class SoundExportsTest : public SoundLayerPlayTest {
protected:
    void SetUp() override
    {
        // The layer must be up with its bank first, then the script machine, and initClass last,
        // since it registers the exports that callExport looks up in that machine.
        SoundLayerPlayTest::SetUp();
        // The machine may already be running when the test starts. The flag remembers whether this
        // fixture started it, so that TearDown shuts down only what SetUp brought up.
        mOwnMachine = !VeskoVirtualMachine::isInitialized();
        if (mOwnMachine)
            VeskoVirtualMachine::init();
        SoundGlobals::initClass();
    }
    void TearDown() override
    {
        if (mOwnMachine)
            VeskoVirtualMachine::kill();
        SoundLayerPlayTest::TearDown();
    }
    bool mOwnMachine = false;
};

// A frame of 4-byte cells (a vector takes three).
struct SFrame {
    // A native that returns a value writes it to cell 0 and reads its arguments from cell 1; a
    // void native reads them from cell 0. Cells left alone are zero, which stands for the defaults
    // of a NULL actor and no speakers.
    uint32_t cells[24] = {};
    SFrame& text(int cell, const char* s)
    {
        // The cell holds the address of the text and not a copy, so the string must live until the
        // call is over.
        cells[cell] = ptrToWord(s);
        return *this;
    }
    SFrame& word(int cell, uint32_t v)
    {
        cells[cell] = v;
        return *this;
    }
    SFrame& real(int cell, float f)
    {
        // The bits of the float are copied as they are. Assigning f to the cell would convert it
        // to an integer, so that 0.5 would become 0.
        memcpy(&cells[cell], &f, 4);
        return *this;
    }
    SFrame& object(int cell, void* p)
    {
        cells[cell] = ptrToWord(p);
        return *this;
    }
};

TEST_F(SoundExportsTest, AScriptsStartSfxIsHeardInTheMix)
{
    AXControlOutputBuffer();
    SFrame frame;
    frame.text(1, "Boom");
    callExport("int startSfx(string name, @CActorBase actor = NULL, int controllerSpeakers = 0)", frame.cells);
    // The handle comes back in cell 0, over whatever was there, and 0 means that no sound was
    // started.
    EXPECT_NE(frame.cells[0], 0u);
    frames(10);
    EXPECT_GE(axFirstRise(), 0);
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 16, 0, 1000, &levels);
    EXPECT_GE(levels.peak, 4000);
    // "killSfx" stops it; "isSfxActive" looks only at the handle.
    SFrame kill;
    // killSfx returns nothing, so its handle goes in cell 0, while isSfxActive below returns a
    // bool and takes the handle from cell 1.
    kill.word(0, frame.cells[0]);
    callExport("void killSfx(int handle)", kill.cells);
    frames(30);  // the voice ramps down, then stops
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    SFrame active;
    active.word(1, frame.cells[0]);
    callExport("bool isSfxActive(int handle)", active.cells);
    EXPECT_EQ(active.cells[0], 1u);
    SFrame unknown;
    unknown.text(1, "");
    callExport("int startSfx(string name, @CActorBase actor = NULL, int controllerSpeakers = 0)", unknown.cells);
    EXPECT_EQ(unknown.cells[0], 0u);
}

TEST_F(SoundExportsTest, SpatializedSfxPlaysAtItsPositionWithItsSpeakers)
{
    CActorBase* actor = registeredActor("Dancer");
    SFrame frame;
    // The vector fills cells 2, 3 and 4, which moves the actor to cell 5 and the speakers to cell
    // 6.
    frame.text(1, "Boom").real(2, 1.0f).real(3, 2.0f).real(4, 3.0f).object(5, actor).word(6, eControllerSpeaker_2);
    callExport("int startSfxSpatialized(string name, vector pos, @CActorBase actor = NULL, int controllerSpeakers = 0)",
               frame.cells);
    EXPECT_NE(frame.cells[0], 0u);
    frames(1);
    EXPECT_EQ(object(kSndFirstActorObject).activeControllers, 0x1002u);
    delete actor;
}

TEST_F(SoundExportsTest, The501stCacheSfxIsFalseUntilTheHandlesAreReleased)
{
    for (int i = 0; i < SoundGlobals::kScriptHandles; ++i) {
        SFrame frame;
        frame.text(1, i % 2 ? "Boom" : "");
        callExport("bool cacheSfx(string name)", frame.cells);
        EXPECT_EQ(frame.cells[0], i % 2 ? 1u : 0u) << i;
    }
    // The calls that returned 0 have used up a place as well: half of the 500 were refused, yet
    // the count stands at 500.
    EXPECT_EQ(SoundGlobals::scriptHandleCount, 500);
    SFrame full;
    full.text(1, "Boom");
    callExport("bool cacheSfx(string name)", full.cells);
    EXPECT_EQ(full.cells[0], 0u);
    // This is what empties the script handle table, so handles cached by a script do not last
    // beyond it.
    gSoundBase->removeUnused();
    EXPECT_EQ(SoundGlobals::scriptHandleCount, 0);
    // Place 1 was filled by the second call of the loop, which succeeded, so finding it empty
    // shows that the handles were released and not just the count reset.
    EXPECT_FALSE(bool(SoundGlobals::scriptHandles[1]));
    // The frame can be used again as it is: the result went to cell 0 and the name is still in
    // cell 1.
    callExport("bool cacheSfx(string name)", full.cells);
    EXPECT_EQ(full.cells[0], 1u);
}

TEST_F(SoundExportsTest, FourEnvironmentValuesFromAScriptKeepTheFirstThree)
{
    CActorBase* actor = registeredActor("Dancer");
    SFrame frame;
    const char* names[] = {"Hall", "Cave", "Stairs", "Tunnel"};
    for (int i = 0; i < 4; ++i)
        frame.text(2 * i, names[i]).real(2 * i + 1, 0.5f);
    // Names are in the even cells 0 to 6 and ratios in the odd cells 1 to 7, so the actor follows
    // in cell 8. The four debug values in cells 9 to 12 stay zero.
    frame.object(8, actor);
    callExport(kEnvironment4Signature, frame.cells);
    frames(1);
    CSndRegisteredObj o = object(kSndFirstActorObject);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(o.environments[i].environmentID, bankNameID(names[i])) << i;
    SFrame clear;
    clear.object(0, actor);
    callExport("void soundClearEnvironmentActor(@CActor actor)", clear.cells);
    SFrame dry;
    // The level comes first in this signature, so the actor is in cell 1, whereas the clear call
    // above has it in cell 0.
    dry.real(0, 0.5f).object(1, actor);
    callExport("void soundDryLevelActor(float fDryLevel, @CActor actor)", dry.cells);
    frames(1);
    EXPECT_EQ(object(kSndFirstActorObject).environments[0].environmentID, 0u);
    EXPECT_EQ(object(kSndFirstActorObject).dryLevel, 0.5f);
    delete actor;
}

TEST_F(SoundExportsTest, EnvironmentVolumeAndBypassReachTheEnvironmentByName)
{
    const uint32_t hall = bankNameID("Hall");
    CHircBuilder items;
    // The bank holds one item made for Hall's ID. It is loaded before the two exports are called,
    // so that the environment they name is known to the engine.
    items.item(18, bankFxBody(hall));
    HostBytes chunk = CBankBuilder::packageContent(CBankBuilder(0x4E4E).hirc(items).bytes());
    CInStreamMemory stream(chunk.data(), int(chunk.size()));
    ASSERT_TRUE(gSound->loadBank("Rooms", stream));
    SFrame volume;
    volume.text(0, "Hall").real(1, 0.25f);
    callExport("void soundSetEnvironmentVolume(string pszEnvironmentName, float fEnvironmentVolume)", volume.cells);
    SFrame bypass;
    bypass.text(0, "Hall").word(1, 1);
    callExport("void soundBypassEnvironment(string pszEnvironmentName, bool bBypass)", bypass.cells);
    frames(1);
    // The exports were given the name and the manager is asked by ID, so this also checks that the
    // layer turns the one into the other.
    EXPECT_FLOAT_EQ(SND::SoundEngine::g_pEnvironmentMgr->GetEnvironmentVolume(hall), 0.25f);
    EXPECT_TRUE(SND::SoundEngine::g_pEnvironmentMgr->IsBypassed(hall));
}

TEST_F(SoundExportsTest, EveryExportIsRegisteredUnderItsSignature)
{
    const char* const kSignatures[] = {
        "bool cacheSfx(string name)",
        "int startSfx(string name, @CActorBase actor = NULL, int controllerSpeakers = 0)",
        "int startSfxSpatialized(string name, vector pos, @CActorBase actor = NULL, int controllerSpeakers = 0)",
        "void setSfxVolume(int handle, float volume)",
        "void setSfxFrequency(int handle, float frequency)",
        "void pauseSfx(int handle, bool flag)",
        "void killSfx(int handle)",
        "bool isSfxActive(int handle)",
        "bool setMusic(string name)",
        "bool setAmbience(string name)",
        "bool setReverb(string name)",
        "void loadMixSnapshot(string name)",
        "void unloadMixSnapshot()",
        "void loadBank(string name)",
        "void unloadBank(string name)",
        "bool soundEventGlobal(string eventName)",
        "bool soundEventActor(string eventName, @CActor actor)",
        "void soundSetRtpcValueGlobal(string szRtpcName, float fValue)",
        "void soundSetRtpcValueActor(string szRtpcName, float fValue, @CActor actor)",
        "void soundSetState(string pszStateGroupName, string pszStateValue)",
        "void soundSetSwitchActor(string pszSwitchGroupName, string pszSwitchValue, @CActor actor)",
        "void setMusicSwitch(string pszSwitchGroupName, string pszSwitchValue)",
        "void setAmbienceSwitch(string pszSwitchGroupName, string pszSwitchValue)",
        "void soundSetEnvironmentValueActor(string pszEnvironmentName1, float fEnvironmentRatio1, @CActor actor, "
        "float fOptionalDebugDataToDisplayInSnd1)",
        "void soundSetEnvironmentValueActor2(string pszEnvironmentName1, float fEnvironmentRatio1, string "
        "pszEnvironmentName2, float fEnvironmentRatio2, @CActor actor, float fOptionalDebugDataToDisplayInSnd1, "
        "float fOptionalDebugDataToDisplayInSnd2)",
        "void soundSetEnvironmentValueActor3(string pszEnvironmentName1, float fEnvironmentRatio1, string "
        "pszEnvironmentName2, float fEnvironmentRatio2, string pszEnvironmentName3, float fEnvironmentRatio3, "
        "@CActor actor, float fOptionalDebugDataToDisplayInSnd1, float fOptionalDebugDataToDisplayInSnd2, float "
        "fOptionalDebugDataToDisplayInSnd3)",
        kEnvironment4Signature,
        "void soundClearEnvironmentActor(@CActor actor)",
        "void soundDryLevelActor(float fDryLevel, @CActor actor)",
        "void soundSetEnvironmentVolume(string pszEnvironmentName, float fEnvironmentVolume)",
        "void soundSetEnvironmentSpeakerVolumes(string pszEnvironmentName, float fFrontLeftSpeakerVolume, float "
        "fFrontRightSpeakerVolume, float fCenterSpeakerVolume, float fRearLeftSpeakerVolume, float "
        "fRearRightSpeakerVolume, float fLFEVolume, float fExtraLeftSpeakerVolume, float fExtraRightSpeakerVolume)",
        "void soundBypassEnvironment(string pszEnvironmentName, bool bBypass)",
    };
    // Neighbouring literals without a comma between them join into one signature, so this counts
    // exports and not source lines. A comma lost or added by mistake changes the number and is
    // caught here.
    EXPECT_EQ(sizeof kSignatures / sizeof kSignatures[0], 32u);
    for (const char* s : kSignatures) {
        char key[kVeskoErrorBufferSize];
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, s, key, sizeof key)) << s;
        EXPECT_NE(VeskoVirtualMachine::findExport(key), nullptr) << s;
    }
    // The music export starts the named music.
    SFrame music;
    music.text(1, "Song");
    callExport("bool setMusic(string name)", music.cells);
    EXPECT_EQ(music.cells[0], 1u);
    EXPECT_STREQ(gSound->getMusicName(), "Song");
}


// ---- hostile calls, full tables, shut-down ------------------------------------------

// Values that are not finite reach the engine as given (scripts and zones
// pass them through) and must not break the mix for the sounds after them.
TEST_F(SoundLayerPlayTest, NonFiniteValuesFromTheGameLeaveTheEngineRunning)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    CActorBase* actor = registeredActor("Dancer");
    // One instance for each of the five values, because each address is given to the engine as a
    // cookie and the earlier sounds may still be playing when the next one starts.
    HSoundInstance notified[5];
    int n = 0;
    for (float v : {kNaN, kInf, -kInf, 1e30f, -1e30f}) {
        gSoundBase->setChannelVolume(0, v);
        gSoundBase->setParameter("Music_Volume", v, actor);
        gSound->setEnvironmentVolume("Hall", v);
        gSound->setDryLevelValue(actor, v);
        CSoundEngine::SoundEnvironmentValue hall = {"Hall", v, v};
        gSound->setEnvironmentsValues(actor, &hall, nullptr, nullptr, nullptr);
        CVector position(v, v, v);
        const CEulerAngles angles(v, v, v);
        gSoundBase->setListener(&position, nullptr, &angles, 0);
        // The position is written straight into the actor and process() is called after it, so the
        // bad value also goes through the layer's own update and not only through the direct
        // calls.
        actor->pos = position;
        gSoundBase->process(0.0f);
        named("Boom").start(position, actor);
        named("Boom").start(actor);
        named("Song").startNotified(position, notified[n++], actor);
        frames(5);
    }
    // These instances are locals that the engine knows by address, so their sounds are stopped
    // before the test goes on.
    for (HSoundInstance& i : notified)
        i.stop();
    gSoundBase->setChannelVolume(0, 1.0f);
    gSoundBase->unregisterActorGameObject(actor);
    delete actor;
    // The last round left -1e30 in the listener and the channel volume. Both are set to ordinary
    // values again, so that the final sound is judged on whether the engine recovered and not on
    // settings that would silence it.
    const CVector origin(0, 0, 0);
    const CEulerAngles ahead(0, 0, 0);
    gSoundBase->setListener(&origin, nullptr, &ahead, 0);
    // Lets the tones from the loop run out before the output buffer is attached; the first rise
    // found afterwards then belongs to the last sound.
    frames(40);
    AXControlOutputBuffer();
    EXPECT_TRUE(named("Boom").start(nullptr).isActive());
    frames(10);
    EXPECT_GE(axFirstRise(), 0);
}

TEST_F(SoundLayerPlayTest, FullTablesRefuseTheNextEntry)
{
    // The vector is given its full size at once and does not grow, because the address of each
    // actor is its key in the table and a reallocation would change it. The one extra actor is the
    // one to be refused.
    std::vector<CActorBase> actors(kSndActorObjects + 1);
    for (size_t i = 0; i < actors.size(); ++i)
        EXPECT_EQ(gSoundBase->registerActorGameObject(&actors[i], "Extra"), i < size_t(kSndActorObjects)) << i;
    EXPECT_EQ(gSound->getGameObjectIDForActor(&actors.back()), kSndInvalidGameObject);
    std::vector<int> keys(kSndNonActorObjects + 1);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(gSoundBase->registerNonActorGameObject(&keys[i], "Extra"), i < size_t(kSndNonActorObjects)) << i;
    // The sound of an actor left out plays on a round-robin object.
    EXPECT_TRUE(named("Boom").start(&actors.back()).isActive());
    gSoundBase->process(0.0f);
    frames(2);
    // "Tones" holds one bank slot: 31 more fit, the 32nd is refused.
    int loaded = 0;
    // Each bank has its own name and its own ID, so none can be turned down as a repeat of
    // another. The loop makes one attempt more than there are free slots, which is why exactly one
    // must fail.
    for (uint32_t i = 0; i < uint32_t(kSndBankSlots); ++i) {
        char name[16];
        snprintf(name, sizeof name, "Extra%u", i);
        HostBytes chunk = CBankBuilder::packageContent(CBankBuilder(0x100 + i).bytes());
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        loaded += gSound->loadBank(name, stream) ? 1 : 0;
    }
    EXPECT_EQ(loaded, kSndBankSlots - 1);
    gSoundBase->removeUnused();
    // The actor and the key that were refused are unregistered too, which must do nothing for an
    // entry that does not exist. All of this happens before the vectors go away with their
    // addresses.
    for (CActorBase& a : actors)
        gSoundBase->unregisterActorGameObject(&a);
    for (int& k : keys)
        gSoundBase->unregisterNonActorGameObject(&k);
    frames(2);
}

TEST_F(SoundLayerPlayTest, ChunkByteCountsThatDoNotFitAreRefusedAndNotRemembered)
{
    // The bytes after the count are the same valid bank each time, so the count alone is to blame
    // for a refusal. The values lie below the bank's size, beyond the end of the stream, or at the
    // limits of 32 bits: 0x80000000 is negative as an int, and 0xFFFFFFE0 plus 32 wraps round to
    // 0.
    const HostBytes bank = CBankBuilder(0x777).bytes();
    for (uint32_t size : {0u, 3u, uint32_t(bank.size() - 1), uint32_t(bank.size() + 100), 0x200000u, 0x7FFFFFFFu,
                          0x80000000u, 0xFFFFFFE0u, 0xFFFFFFFFu}) {
        HostBytes chunk(4);
        memcpy(chunk.data(), &size, 4);  // little-endian, as the host
        chunk.insert(chunk.end(), bank.begin(), bank.end());
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        EXPECT_FALSE(gSound->loadBank("Hostile", stream)) << size;
        // A negative index means not found. The layer stores the name with ".bnk" added, so the
        // lookup has to use that form.
        EXPECT_LT(gSound->findBank("Hostile.bnk"), 0) << size;
    }
    // The bank pool has no block left behind: the whole bank loads after.
    HostBytes chunk = CBankBuilder::packageContent(bank);
    CInStreamMemory stream(chunk.data(), int(chunk.size()));
    // The same name is used on purpose: an entry left by one of the refused loads would show up
    // here as a conflict.
    EXPECT_TRUE(gSound->loadBank("Hostile", stream));
    EXPECT_TRUE(gSound->unloadBank("Hostile"));
}

// After kill, every call of the layer and of the handles is refused or does
// nothing (kill itself twice too); a second start-up plays again.
TEST_F(SoundLayerPlayTest, AfterShutDownCallsAreRefusedAndASecondStartUpPlaysAgain)
{
    CActorBase* actor = registeredActor("Dancer");
    // A song on the actor and the music are both playing at the shut-down, so kill has to deal
    // with live sounds and the handle is left with an ID from an engine that is gone.
    HSoundInstance playing = named("Song").start(actor);
    gSoundBase->setMusic("Song");
    frames(3);
    gSoundBase->kill();
    gSoundBase->kill();
    EXPECT_FALSE(gSoundBase->isInitialized());
    const CVector position(1, 2, 3);
    const CEulerAngles angles(0, 0, 0);
    // The calls below have no return value to check; reaching the end without a crash is the test.
    // Those that do report something must say false, inactive or 0.
    gSoundBase->process(0.0f);
    gSoundBase->stop();
    gSoundBase->stopAllInstances(actor, true);
    gSoundBase->pause(true, false);
    gSoundBase->pause(false, false);
    gSoundBase->setMute(true);
    gSoundBase->setMute(false);
    gSoundBase->setParameter("Effects_Volume", 0.5f, actor);
    gSoundBase->setState("Group", "State");
    EXPECT_FALSE(gSoundBase->setSwitch("Group", "Switch", actor));
    EXPECT_FALSE(gSoundBase->setMusicSwitch("Group", "Switch"));
    gSoundBase->setDefaultChannelVolumes();
    gSoundBase->setListener(&position, nullptr, &angles, 0);
    EXPECT_FALSE(named("Boom").start(actor).isActive());
    EXPECT_FALSE(named("Boom").start(position, actor).isActive());
    HSoundInstance notified;
    named("Boom").startNotified(position, notified, actor);
    EXPECT_FALSE(notified.isPlaying());
    named("Boom").seekToPosition(10, false, actor);
    playing.stop();
    EXPECT_EQ(playing.getPlaybackTime(), 0.0f);
    gSoundBase->setMusic("Song");
    // setMusic is accepted without an engine, but there is nothing to play on, so startMusic
    // returns false.
    EXPECT_FALSE(gSoundBase->startMusic());
    gSoundBase->stopMusic();
    gSoundBase->setMusic(nullptr);
    EXPECT_FALSE(named("Boom").start(nullptr).isActive());
    HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x5A5A, kEventNames, 1920));
    {
        // Each load gets a new stream over the same bytes, because a stream that has been read
        // from does not start at the beginning again.
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        EXPECT_FALSE(gSound->loadBank("Tones", stream));
    }
    EXPECT_FALSE(gSound->unloadBank("Tones"));
    gSoundBase->removeUnused();
    gSoundBase->unregisterActorGameObject(actor);
    // Up again: start-up twice is one start-up, and sounds are heard.
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    {
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        // The bank went with the first engine, so it has to be loaded again before "Boom" can be
        // played; the same holds for the actor's game object below.
        ASSERT_TRUE(gSound->loadBank("Tones", stream));
    }
    ASSERT_TRUE(gSoundBase->registerActorGameObject(actor, "Dancer"));
    AXControlOutputBuffer();
    EXPECT_TRUE(named("Boom").start(actor).isActive());
    frames(10);
    EXPECT_GE(axFirstRise(), 0);
    gSoundBase->unregisterActorGameObject(actor);
    delete actor;
}

}  // namespace
