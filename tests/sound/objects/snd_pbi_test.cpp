// Playback instances: transport with nested pauses, stops and fades, the
// muted effective volume, seeks, the priority at a distance from the
// listener, priority notifications and the mute map. Instances are made
// from sounds of banks built in memory, as the renderer makes them.
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_registry.h"
#include "sound/snd_transition.h"

namespace pbi_test {

const uint32_t kSound = 0x501;
const uint32_t kObject = 77;
const TransParams kNoFade = {0, eSndCurve_Linear};
const TransParams kFade = {500, eSndCurve_Linear};

// Fills the transition lists with transitions of its own, so that the
// next fade finds no room; gives them back when it goes.
class CTransitionFiller : public ITransitionable {
public:
    // Adds transitions until the manager returns null, which is how it reports a full list. The
    // long duration of 100000 is there so that none of them ends and frees its place while a test
    // still counts on the lists being full.
    CTransitionFiller()
    {
        CSndTransitionManager* manager = SND::SoundEngine::g_pTransitionManager;
        TransitionParameters p = {this, eTransTarget_Volume, 0.0f, 1.0f, 100000, eSndCurve_Linear, false, false};
        while (CSndTransition* t = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other))
            m_held.push_back(t);
    }
    // Each transition was added with this object as its target and user, so it has to be given
    // back before the object goes. As a local of a test body, the filler is gone before TearDown
    // terminates the instances.
    ~CTransitionFiller() override
    {
        for (CSndTransition* t : m_held)
            SND::SoundEngine::g_pTransitionManager->RemoveTransitionUser(t, this);
    }
    // The values are ignored, because these transitions exist to take up room.
    void TransUpdateValue(TransitionTargets, float, bool) override {}
    size_t Count() const { return m_held.size(); }

private:
    HostVector<CSndTransition*> m_held;
};

// Test bodies run with g_csMain held, since they call instances directly as the engine would under
// that lock. Whatever needs the bank thread has to let go of the lock first and take it back
// afterwards.
class SndPBITest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        OSLockMutex(&g_csMain);
    }
    void TearDown() override
    {
        // Instances still in mMade belong to the fixture. A test that deletes one itself must take
        // it out of the list first, or it would be deleted twice here.
        for (CSndPBI* pbi : mMade) {
            pbi->Term(false);
            delete pbi;
        }
        mMade.clear();
        // Released before the base fixture tears down, in the reverse order of SetUp.
        OSUnlockMutex(&g_csMain);
        SndNodeFixture::TearDown();
    }
    // Loads one sound with that node block.
    void loadSound(const SBankNode& block)
    {
        CHircBuilder items;
        items.sound(kSound, SBankSource(), block);
        // The bank thread reads the bank under the main lock.
        OSUnlockMutex(&g_csMain);
        // The result is kept and asserted after the lock is taken back. A failing ASSERT returns
        // from the function at once, and TearDown would then unlock a mutex that is not held.
        const SNDRESULT loaded = loadItems(items);
        OSLockMutex(&g_csMain);
        ASSERT_EQ(loaded, SND_Success);
    }
    // An instance of the sound as the renderer makes and initialises one.
    CSndPBI* make(CSndRegisteredObj* object = nullptr)
    {
        // The sound is looked up on each call, so make() needs a loadSound() before it. A null
        // object is accepted and gives an instance tied to no game object.
        CSndPBI* pbi = sndMakeInitialisedPBI(node<CSndSound>(kSound), object);
        EXPECT_NE(pbi, nullptr);
        if (pbi)
            mMade.push_back(pbi);
        return pbi;
    }
    // A game object at (x, 0, 0), attached to the listener given (-1: none).
    CSndRegisteredObj* object(float x, int listener = -1)
    {
        // The object is registered on the first call and reused afterwards, so a later call with
        // another x moves the object that existing instances already follow.
        if (!mObject)
            mObject = SND::SoundEngine::g_pRegistryMgr->RegisterObject(kObject);  // the registry keeps it
        const SndSoundPosition at = {{x, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        EXPECT_EQ(mObject->SetPosition(&at, 1, MultiPositionType_SingleSource, uint32_t(listener)), SND_Success);
        return mObject;
    }
    // Instances to terminate and delete at TearDown.
    HostVector<CSndPBI*> mMade;
    CSndRegisteredObj* mObject = nullptr;
};

TEST_F(SndPBITest, NestedPausesNeedAsManyResumesOrOneMasterResume)
{
    loadSound(SBankNode());
    CSndPBI* pbi = make();
    pbi->_InitPlay();
    pbi->_Play(kNoFade, false, false);
    pbi->_Pause(kNoFade);
    pbi->_Pause(kNoFade);
    EXPECT_TRUE(pbi->IsPaused());
    EXPECT_EQ(pbi->PauseCount(), 2u);
    // A plain resume takes back one pause, from 2 to 1, so the instance stays paused and silent.
    pbi->_Resume(kNoFade, false);
    EXPECT_TRUE(pbi->IsPaused());
    EXPECT_EQ(pbi->PauseCount(), 1u);
    EXPECT_FLOAT_EQ(pbi->MutedEffectiveVolume(), kSndMinDB);

    pbi->_Pause(kNoFade);
    // The count is back at 2 here. The master flag clears it to 0 in one call, where a plain
    // resume would leave 1.
    pbi->_Resume(kNoFade, true);
    EXPECT_FALSE(pbi->IsPaused());
    EXPECT_EQ(pbi->PauseCount(), 0u);
    EXPECT_FLOAT_EQ(pbi->PauseResumeFadeRatio(), 1.0f);
    EXPECT_FLOAT_EQ(pbi->MutedEffectiveVolume(), 0.0f);
}

TEST_F(SndPBITest, StopsByStateAndFade)
{
    loadSound(SBankNode());
    struct Case {
        const char* what;
        bool paused;
        bool parentContext;
        TransParams trans;
        bool useMinimumTime;
        bool stopped;
        bool fading;
    };
    // A stop without a fade is ignored under a parent context unless the minimum time is asked
    // for. A stop of a paused instance needs no fade, as nothing is heard. The fading case must
    // stay last, because the code after the loop takes its instance with mMade.back().
    const Case cases[] = {
        {"paused, with a fade: at once", true, false, kFade, true, true, false},
        {"no fade, no parent context: at once", false, false, kNoFade, false, true, false},
        {"no fade, a parent context: nothing", false, true, kNoFade, false, false, false},
        {"no fade, a parent context, minimum time: ramps down", false, true, kNoFade, true, true, false},
        {"a fade: fades out", false, false, kFade, true, false, true},
    };
    for (const Case& c : cases) {
        CSndPBI* pbi = make();
        // This notification is what gives the instance its parent context.
        if (c.parentContext)
            pbi->NotifAddedAsSA();
        pbi->_Play(kNoFade, c.paused, false);
        pbi->_Stop(c.trans, c.useMinimumTime);
        EXPECT_EQ(pbi->IsStopped(), c.stopped) << c.what;
        // The transition pointer is set while a fade runs, so it tells a stop in progress from one
        // already made.
        EXPECT_EQ(pbi->PlayStopTransition() != nullptr, c.fading) << c.what;
    }
    // A stop already made is not made again; the fade that reaches silence
    // stops the instance.
    CSndPBI* fading = mMade.back();
    // Delivers the last step of the fade by hand, at the minimum volume and flagged as done,
    // instead of rendering frames until it ends.
    fading->TransUpdateValue(eTransTarget_Stop, kSndMinDB, true);
    EXPECT_TRUE(fading->IsStopped());
    EXPECT_EQ(fading->PlayStopTransition(), nullptr);
    EXPECT_FLOAT_EQ(fading->MutedEffectiveVolume(), kSndMinDB);
}

TEST_F(SndPBITest, AFadeInStartsSilentAndAFullTransitionListStartsItAtFullVolume)
{
    loadSound(SBankNode());
    CSndPBI* fading = make();
    fading->_Play(kFade, false, false);
    EXPECT_NE(fading->PlayStopTransition(), nullptr);
    EXPECT_FLOAT_EQ(fading->PlayStopFadeRatio(), 0.0f);
    EXPECT_FLOAT_EQ(fading->MutedEffectiveVolume(), kSndMinDB);

    // Made after the first instance has its fade, so that just the second one finds the lists
    // full.
    CTransitionFiller full;
    ASSERT_GT(full.Count(), 0u);
    CSndPBI* instant = make();
    // The same call as for the first instance. With no transition to raise the volume later,
    // starting at ratio 0 would leave the instance silent, so it starts at ratio 1.
    instant->_Play(kFade, false, false);
    EXPECT_EQ(instant->PlayStopTransition(), nullptr);
    EXPECT_FLOAT_EQ(instant->PlayStopFadeRatio(), 1.0f);
    EXPECT_FLOAT_EQ(instant->MutedEffectiveVolume(), 0.0f);
    // A pause fade finds no room either: the instance pauses at once.
    instant->_Pause(kFade);
    EXPECT_TRUE(instant->IsPaused());
}

TEST_F(SndPBITest, MutedEffectiveVolumeNeverGoesAboveZeroAndScalesByTheRatios)
{
    loadSound(SBankNode());
    CSndPBI* pbi = make();
    // Volume notifications carry a change, not a new level: this one adds 3 dB to 0, and the
    // result is capped at 0 dB when read.
    NotifParams louder = {eSndParam_Volume, nullptr, false, nullptr, 3.0f};
    pbi->ParamNotification(louder);
    EXPECT_FLOAT_EQ(pbi->MutedEffectiveVolume(), 0.0f);
    NotifParams quieter = {eSndParam_Volume, nullptr, false, nullptr, -9.0f};
    // 3 - 9 gives -6, so the sum keeps the 3 dB that the cap hid.
    pbi->ParamNotification(quieter);  // -6 dB
    // The test's own address serves as a key that no node shares.
    const SndMutedMapItem half = {this, 0};
    EXPECT_EQ(pbi->SetMuteMapEntry(half, 0.5f), SND_Success);
    // The ratio scales linearly in decibels between the minimum and the volume. With a minimum of
    // -96.3 dB, half of the 90.3 dB above it gives -51.15 dB, not the 6 dB drop of a halved
    // amplitude.
    EXPECT_NEAR(pbi->MutedEffectiveVolume(), kSndMinDB + (-6.0f - kSndMinDB) * 0.5f, 1e-4f);
    // The play fade is given in decibels and kept as a ratio. The minimum becomes ratio 0, which
    // silences the instance whatever the mute map holds.
    pbi->TransUpdateValue(eTransTarget_Play, kSndMinDB, false);
    EXPECT_FLOAT_EQ(pbi->MutedEffectiveVolume(), kSndMinDB);
}

TEST_F(SndPBITest, SeeksOutsideTheMediaApplyAtItsEnds)
{
    loadSound(SBankNode());
    CSndPBI* pbi = make();
    EXPECT_FALSE(pbi->IsSeekPending());
    struct Case {
        bool relative;
        float value;
        float fraction;
        uint32_t samples;
    };
    // Fractions are held to 0..1, so 1.5 becomes 1 and -0.25 becomes 0. Times are turned into
    // samples: -20 becomes 0 and 10 becomes 320, at 32 samples per unit. The column that does not
    // belong to the kind of seek is not checked.
    const Case cases[] = {
        {true, 1.5f, 1.0f, 0}, {true, -0.25f, 0.0f, 0}, {true, 0.25f, 0.25f, 0},
        {false, -20.0f, 0, 0}, {false, 10.0f, 0, 320},
    };
    for (const Case& c : cases) {
        // Cleared first, so that the pending state seen below comes from this seek and not from
        // the one before.
        pbi->ClearSeekPending();
        if (c.relative)
            pbi->SeekPercent(c.value, true);
        else
            pbi->SeekTimeAbsolute(int32_t(c.value), false);
        EXPECT_TRUE(pbi->IsSeekPending());
        EXPECT_EQ(pbi->IsSeekRelative(), c.relative);
        // The relative seeks ask for a marker and the absolute ones do not, so one column serves
        // for both checks.
        EXPECT_EQ(pbi->IsSeekToMarker(), c.relative);
        if (c.relative)
            EXPECT_FLOAT_EQ(pbi->SeekFraction(), c.fraction) << c.value;
        else
            EXPECT_EQ(pbi->SeekPosition(), c.samples) << c.value;
    }
}

// A game-defined 3D sound of base priority 60 and distance offset -20.
SBankNode distantSound(int8_t offset = -20)
{
    SBankNode block;
    block.priority = 60;
    // Without this flag the distance offset below would not be meant to take part in the priority.
    block.priorityApplyDist = 1;
    block.priorityDistOffset = offset;
    block.positioning.overrideParent = 1;
    block.positioning.is3D = 1;
    block.positioning.type = 3;
    block.positioning.dynamic = 1;
    return block;
}

TEST_F(SndPBITest, PriorityMovesWithTheDistanceToTheNearestListener)
{
    loadSound(distantSound());
    // The vectors are front, top and position, so the listener stands at the origin and x alone is
    // the distance.
    CSndListener::SetListenerPosition(0, {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}});
    CSndPBI* pbi = make(object(50.0f));
    // The offset is scaled by distance over this maximum, so it has to be set before the
    // positioning is computed.
    pbi->SetMaxDistance(100.0f);
    SndSoundPositioningParams out = {};
    struct Case {
        float x;
        float priority;
        bool changed;
    };
    // At 50 of 100 half the offset applies, 60 - 10 = 50. At 150 the share stops at the whole, 60
    // - 20 = 40. The repeated 150 changes nothing, so the flag must drop again, and at 0 the base
    // of 60 returns.
    const Case cases[] = {{50.0f, 50.0f, true}, {150.0f, 40.0f, true}, {150.0f, 40.0f, false}, {0.0f, 60.0f, true}};
    for (const Case& c : cases) {
        object(c.x);
        pbi->GetPositioningParams(&out);
        EXPECT_EQ(out.positioningType, 3u);
        EXPECT_NEAR(pbi->CurrentPriority(), c.priority, 1e-3f) << c.x;
        EXPECT_EQ(pbi->IsPriorityChanged(), c.changed) << c.x;
        // The caller gets a pointer to the instance's own positions, not a copy.
        ASSERT_EQ(out.positions, &pbi->PositionRef());
        ASSERT_EQ(pbi->PositionRef().count, 1u);
        EXPECT_FLOAT_EQ(pbi->PositionRef().positions[0].position[0], c.x);
    }
}

TEST_F(SndPBITest, APriorityThatWouldGoBelowZeroIsZero)
{
    loadSound(distantSound(-80));
    CSndPBI* pbi = make(object(150.0f));
    pbi->SetMaxDistance(100.0f);
    SndSoundPositioningParams out = {};
    pbi->GetPositioningParams(&out);
    // Beyond the maximum distance the full offset applies: 60 - 80 = -20, which is raised to 0.
    EXPECT_FLOAT_EQ(pbi->CurrentPriority(), 0.0f);
}

TEST_F(SndPBITest, AnObjectAttachedToAListenerIsHeardJustInFrontOfIt)
{
    loadSound(distantSound());
    CSndListener::SetListenerPosition(0, {{0, 0, 1}, {0, 1, 0}, {5, 0, 0}});
    // Attached to listener 0, the object's own x of 50 no longer counts: the instance takes the
    // listener's position, 5, moved by 0.001 along its front.
    CSndPBI* pbi = make(object(50.0f, 0));
    pbi->SetMaxDistance(100.0f);
    SndSoundPositioningParams out = {};
    pbi->GetPositioningParams(&out);
    ASSERT_EQ(pbi->PositionRef().count, 1u);
    const SndSoundPosition& at = pbi->PositionRef().positions[0];
    EXPECT_FLOAT_EQ(at.position[0], 5.0f);
    // The listener's front is normalised by the engine's estimate.
    EXPECT_NEAR(at.position[2], 0.001f, 1e-8f);
    // The source faces back towards the listener, against the listener's front.
    EXPECT_NEAR(at.orientation[2], -1.0f, 1e-5f);
    EXPECT_EQ(pbi->PositionRef().listenerIndex, 0);
    // Counted as a distance, the 0.001 would take 0.0002 off the priority. An unchanged 60 and a
    // clear flag show that it is not.
    EXPECT_FLOAT_EQ(pbi->CurrentPriority(), 60.0f);
    EXPECT_FALSE(pbi->IsPriorityChanged());
}

TEST_F(SndPBITest, APriorityNotificationKeepsTheDistancePart)
{
    loadSound(distantSound());
    CSndListener::SetListenerPosition(0, {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}});
    CSndPBI* pbi = make(object(50.0f));
    pbi->SetMaxDistance(100.0f);
    SndSoundPositioningParams out = {};
    pbi->GetPositioningParams(&out);
    ASSERT_NEAR(pbi->CurrentPriority(), 50.0f, 1e-3f);
    // Unlike volume and pitch, a priority notification carries the new base itself and not a
    // change.
    NotifParams base = {eSndParam_Priority, nullptr, false, nullptr, 80.0f};
    pbi->ParamNotification(base);
    EXPECT_FLOAT_EQ(pbi->BasePriority(), 80.0f);
    // The 10 taken off for the distance is kept: 80 - 10 = 70, without the positioning being
    // computed again.
    EXPECT_NEAR(pbi->CurrentPriority(), 70.0f, 1e-3f);
    // Clamped to 100, and the base alone when no distance part is left.
    base.fValue = 105.0f;
    pbi->ParamNotification(base);
    // The distance part comes off the value as notified, 105 - 10 = 95. A base cut to 100
    // beforehand would give 90.
    EXPECT_NEAR(pbi->CurrentPriority(), 95.0f, 1e-3f);
}

TEST_F(SndPBITest, MuteMapKeysAndRefreshes)
{
    loadSound(SBankNode());
    CSndPBI* pbi = make();
    // Just the addresses matter, as keys of the mute map; the values are not used.
    int node = 0, state = 0;
    const SndMutedMapItem objectMute = {&node, 0};
    const SndMutedMapItem globalMute = {&node, kSndMutedMapGlobal};
    const SndMutedMapItem persistent = {&state, kSndMutedMapPersistent};
    pbi->MuteNotification(0.5f, objectMute, true);
    // The game object's own mute wins over a node-wide one.
    pbi->MuteNotification(0.0f, globalMute, true);
    // Both mutes name the same node, so the node-wide one adds no second entry.
    EXPECT_EQ(pbi->MuteMapCount(), 1u);
    pbi->SetMuteMapEntry(persistent, 0.25f);
    EXPECT_EQ(pbi->MuteMapCount(), 2u);
    // A refresh keeps only the persistent entries.
    SndSoundParams params;
    // Drops the object's 0.5 entry and leaves the persistent 0.25 as the one ratio in force.
    EXPECT_EQ(pbi->RefreshParameters(params), SND_Success);
    EXPECT_EQ(pbi->MuteMapCount(), 1u);
    // At a volume of 0 dB a ratio of 0.25 leaves three quarters of the way down to the minimum.
    EXPECT_NEAR(pbi->MutedEffectiveVolume(), kSndMinDB * 0.75f, 1e-4f);
    // A ratio of 1 removes the entry.
    pbi->SetMuteMapEntry(persistent, 1.0f);
    EXPECT_EQ(pbi->MuteMapCount(), 0u);
    EXPECT_FLOAT_EQ(pbi->MutedEffectiveVolume(), 0.0f);
}

TEST_F(SndPBITest, ParametersComeFromTheTreeOnFirstUseAndAfterARecalc)
{
    SBankNode block;
    block.volume = {-6.0f, 0, 0};
    block.pitch = {100.0f, 0, 0};
    loadSound(block);
    CSndPBI* pbi = make();
    SndSoundParams out = {};
    EXPECT_EQ(pbi->GetParams(&out), SND_Success);
    EXPECT_FLOAT_EQ(out.Volume, -6.0f);
    EXPECT_FLOAT_EQ(out.Pitch, 100.0f);
    NotifParams pitch = {eSndParam_Pitch, nullptr, false, nullptr, 50.0f};
    // Adds 50 to the 100 from the tree.
    pbi->ParamNotification(pitch);
    EXPECT_FLOAT_EQ(pbi->GetPitch(), 150.0f);
    // The notified 50 was never stored in the node, so reading the tree again loses it and gives
    // 100.
    pbi->RecalcNotification();
    EXPECT_FLOAT_EQ(pbi->GetPitch(), 100.0f);
}

TEST_F(SndPBITest, ALimiterStopsVirtualisesOrLeavesAnInstanceByItsBelowThresholdBehaviour)
{
    struct Case {
        uint8_t behaviour;
        bool kicked;
        bool forceVirtual;
    };
    // Behaviour 0 lets the instance play on, 1 kicks and stops it, and 2 asks for it to become
    // virtual.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
    uint32_t bank = 0xB00;
    for (const Case& c : cases) {
        SBankNode block;
        block.belowThreshold = c.behaviour;
        CHircBuilder items;
        items.sound(kSound, SBankSource(), block);
        OSUnlockMutex(&g_csMain);
        const SNDRESULT loaded = loadItems(items, bank);
        OSLockMutex(&g_csMain);
        ASSERT_EQ(loaded, SND_Success);
        CSndPBI* pbi = make();
        pbi->ForceVirtualize(eSndKickFrom_OverGlobalLimit);
        EXPECT_EQ(pbi->IsKicked(), c.kicked) << int(c.behaviour);
        EXPECT_EQ(pbi->IsStopped(), c.kicked) << int(c.behaviour);
        EXPECT_EQ(pbi->IsForceVirtualRequested(), c.forceVirtual) << int(c.behaviour);
        if (c.kicked) {
            EXPECT_EQ(pbi->KickReason(), eSndKickFrom_OverGlobalLimit);
        }
        // Taken out of the fixture's list because the instance must end here, before the bank with
        // its sound is unloaded.
        mMade.pop_back();
        pbi->Term(false);
        delete pbi;
        OSUnlockMutex(&g_csMain);
        // Each case loads the same sound ID with another behaviour, so the old bank has to go
        // before the next one comes.
        const SNDRESULT unloaded = unload(bank++);
        OSLockMutex(&g_csMain);
        ASSERT_EQ(unloaded, SND_Success);
    }
}

TEST_F(SndPBITest, AVirtualInstanceIsCountedUntilItComesBackOrEnds)
{
    SBankNode block;
    block.maxInstances = 4;
    loadSound(block);
    CSndSound* sound = node<CSndSound>(kSound);
    // The counter is shared by the whole renderer, so the checks compare with its value at the
    // start.
    const uint32_t before = CSndURenderer::m_uNumVirtualizedSounds;
    CSndPBI* pbi = make();
    CounterParameters counted = sndCounterParams(50.0f, nullptr, true);
    // Instances made here skip the renderer's admission, so the test has to add the play count
    // that going virtual moves over.
    ASSERT_EQ(sound->IncrementPlayCount(counted), SND_Success);  // as the renderer counts it
    pbi->Virtualize();
    // The second call must change nothing, or the counts below would be one too high.
    pbi->Virtualize();
    EXPECT_TRUE(pbi->IsVirtual());
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, before + 1);
    EXPECT_EQ(sound->ActivityChunk()->limitedVirtualCount, 1u);
    pbi->Devirtualize(false);
    EXPECT_FALSE(pbi->IsVirtual());
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, before);
    EXPECT_EQ(sound->ActivityChunk()->limitedVirtualCount, 0u);
    // An instance that ends virtual leaves both counts.
    pbi->Virtualize();
    mMade.pop_back();
    pbi->Term(false);
    delete pbi;
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, before);
    // The test makes no decrement of its own, so the chunk being gone shows that the end of the
    // instance took back the count made above.
    EXPECT_EQ(sound->ActivityChunk(), nullptr);
}

TEST_F(SndPBITest, AnInstanceHoldsThePostsExternalSourcesUntilItGoes)
{
    loadSound(SBankNode());
    SndExternalSourceInfo record = {{7, 0}, nullptr, {0, 0, 12}};
    SndExternalSourceArray* sources = SndExternalSourceArray::Create(1, &record);
    ASSERT_NE(sources, nullptr);
    CSndSound* sound = node<CSndSound>(kSound);
    const PriorityInfoCurrent priority = {{50.0f, 0.0f}, 50.0f};
    SndPBIParams params = {};
    params.playingID = 1;
    params.externalSources = sources;
    // Created directly and kept out of mMade, since the test has to see the reference count before
    // and after the instance ends.
    CSndPBI* pbi = sound->CreatePBI(sound, nullptr, params, priority, nullptr, nullptr);
    ASSERT_NE(pbi, nullptr);
    EXPECT_EQ(sources->refCount, 2u);
    pbi->Term(false);
    delete pbi;
    EXPECT_EQ(sources->refCount, 1u);
    // Gives back the reference that Create handed to the test.
    sources->Release();
}

TEST_F(SndPBITest, AnInstanceWithoutPlayingIDFailsToInitAndGivesEverythingBack)
{
    loadSound(SBankNode());
    CSndSound* sound = node<CSndSound>(kSound);
    const PriorityInfoCurrent priority = {{50.0f, 0.0f}, 50.0f};
    SndPBIParams params = {};
    // The playing ID is left at 0. The shared helper is not used, because it would delete the
    // instance as soon as Init failed.
    CSndPBI* pbi = sound->CreatePBI(sound, nullptr, params, priority, nullptr, nullptr);
    ASSERT_NE(pbi, nullptr);
    // Creation alone already lists the instance with its sound, so Term is needed even when Init
    // fails.
    EXPECT_EQ(sound->ActivityChunk()->pFirstPBI, pbi);
    EXPECT_EQ(pbi->Init(nullptr), SND_Fail);
    pbi->Term(true);
    delete pbi;
    EXPECT_EQ(sound->ActivityChunk(), nullptr);
}

}  // namespace pbi_test
