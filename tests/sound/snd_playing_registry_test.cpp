// Playing IDs (records, counts, notifications, end of event) and the game
// object registry.
#include "tests/sound/snd_event_fixture.h"

#include "sdk/os/os.h"
#include "sound/snd_voice_systems.h"

#include <cmath>

namespace {

using namespace sndtest;

const uint32_t kSoundID = 0x7000;

// A copy of what a callback was told, so that tests can check it after the callback has returned.
// eventID and duration stay zero for types that do not carry them.
struct Heard {
    uint32_t type;
    SndPlayingID playingID;
    uint32_t eventID;
    float duration;
    void* cookie;
};
// Shared by the tests in this file. SndPlayingTest empties it in SetUp; tests on the plain fixture
// that read it clear it themselves.
std::vector<Heard> gHeard;

void onCallback(uint32_t type, void* info)
{
    const SndCallbackInfo* base = static_cast<const SndCallbackInfo*>(info);
    Heard h = {type, base->playingID, 0, 0.0f, base->pCookie};
    // The type decides which structure info points to, so it is tested before each cast to a
    // larger one.
    if (type == SndCallback_EndOfEvent || type == SndCallback_Duration)
        h.eventID = static_cast<const SndEventCallbackInfo*>(info)->eventID;
    if (type == SndCallback_Duration)
        h.duration = static_cast<const SndDurationCallbackInfo*>(info)->fDuration;
    gHeard.push_back(h);
}

class SndPlayingTest : public SndEventTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first: the index and the helpers used below depend on it.
        SndEventTest::SetUp();
        gHeard.clear();
        sound = new CReportingSound(kSoundID);
        // The sound is put in the node index by hand so that the actions, which know it only by
        // ID, can find it.
        SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].Add(sound);
        owned.push_back(sound);
        // Event 0xE1 plays the sound and 0xE2 stops it; most tests end a playing ID by posting
        // 0xE2.
        action(1, 0x4011, kSoundID);
        action(2, 0x1010, kSoundID);
        event(0xE1, {1});
        event(0xE2, {2});
        registerObject(100);
    }
    CReportingSound* sound = nullptr;
};

// Flags 9 are 1, end of event, plus 8, duration. The duration comes with the start of the sound,
// and the end only when the last holder of the playing ID lets go, here the stopped sound.
TEST_F(SndPlayingTest, Flags9GiveADurationThenOneEndOfEventAfterTheSoundStops)
{
    int cookie = 0;
    SndPlayingID id = post(0xE1, 100, 9, onCallback, &cookie);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].type, uint32_t(SndCallback_Duration));
    EXPECT_EQ(gHeard[0].duration, 250.0f);
    EXPECT_EQ(gHeard[0].eventID, 0xE1u);
    EXPECT_EQ(gHeard[0].cookie, &cookie);
    EXPECT_EQ(sound->seenFlags, 9u);
    EXPECT_TRUE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));  // the sound holds it
    // While the sound holds the ID, passing frames must bring no further notification.
    frames(5);
    EXPECT_EQ(gHeard.size(), 1u);
    post(0xE2, 100);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[1].type, uint32_t(SndCallback_EndOfEvent));
    EXPECT_EQ(gHeard[1].playingID, id);
    EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
    frames(5);
    EXPECT_EQ(gHeard.size(), 2u);
}

// Bits 1 and 8 are clear in 0x10104, so neither an end nor a duration is reported. The record must
// go away all the same when the sound stops.
TEST_F(SndPlayingTest, Flags0x10104GiveNoEndOfEvent)
{
    SndPlayingID id = post(0xE1, 100, 0x10104, onCallback, nullptr);
    EXPECT_EQ(sound->seenFlags, 0x10104u);
    post(0xE2, 100);
    EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
    EXPECT_TRUE(gHeard.empty());
}

// With no function to call, the callback bits are useless and are masked off: 0x1010F loses 0x100,
// 8, 2 and 1 and reaches the sound as 0x10004.
TEST_F(SndPlayingTest, WithoutACallbackOnlyMarkersAndHighBitsAreKept)
{
    post(0xE1, 100, 0x1010F, nullptr, nullptr);
    EXPECT_EQ(sound->seenFlags, 0x10004u);
    post(0xE2, 100);
    EXPECT_EQ(SND::SoundEngine::g_pPlayingMgr->GetCount(), 0u);
}

TEST_F(SndPlayingTest, ADelayedActionHoldsItsPlayingID)
{
    action(3, 0x4011, kSoundID, 30);  // 30 ms: 10 ticks
    event(0xE3, {3});
    SndPlayingID id = post(0xE3, 100, 1, onCallback, nullptr);
    // Nothing sounds yet, so the waiting action alone keeps the ID alive. Without that hold the
    // end of event would come before the play.
    EXPECT_TRUE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
    frames(12);
    EXPECT_EQ(sound->playing.size(), 1u);
    post(0xE2, 100);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].type, uint32_t(SndCallback_EndOfEvent));
}

// Dropping the delayed action releases its hold on the playing ID, so the end of event still
// arrives although nothing ever played.
TEST_F(SndPlayingTest, StoppingAPlayingIDClearsItsDelayedActions)
{
    action(3, 0x4011, kSoundID, 30);
    event(0xE3, {3});
    SndPlayingID id = post(0xE3, 100, 1, onCallback, nullptr);
    SND::SoundEngine::StopPlayingID(id, 0, 4);
    // Closes the batch of queued commands, so that the stop is carried out at the next audio
    // frame.
    SND::SoundEngine::RenderAudio();
    // Twelve frames pass the ten-tick delay, so an empty list means the play was cleared and not
    // merely still waiting.
    frames(12);
    EXPECT_TRUE(sound->playing.empty());
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].type, uint32_t(SndCallback_EndOfEvent));
}

// The two IDs differ by 31 and have the same remainder, 1000 % 31 = 1031 % 31 = 8. Removing one
// record must leave its neighbour in the chain intact.
TEST_F(SndEventTest, RecordsOfIDsThatShareABucketStaySeparate)
{
    CSndPlayingMgr& pm = *SND::SoundEngine::g_pPlayingMgr;
    ASSERT_EQ(pm.AddPlayingID(1000, 100, nullptr, onCallback, nullptr, 1, 0xE1), SND_Success);
    ASSERT_EQ(pm.AddPlayingID(1031, 100, nullptr, onCallback, nullptr, 1, 0xE2), SND_Success);
    gHeard.clear();
    // A new record starts with a count of one, so a single removal ends it and sends its end of
    // event.
    pm.RemoveItemActiveCount(1031);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].eventID, 0xE2u);
    EXPECT_TRUE(pm.IsActive(1000));
    // Notifications for unknown IDs, or without their flag, go nowhere.
    pm.NotifyDuration(1031, 1.0f, 1.0f, 0);
    // Record 1000 exists but has flag 1 alone, so markers and music are not passed on.
    pm.NotifyMarker(1000, nullptr);
    SndMusicGrid grid = {32000, 128000, 0, 0};
    pm.NotifyMusic(1000, SndCallback_MusicSyncBeat, grid);
    EXPECT_EQ(gHeard.size(), 1u);
    pm.RemoveItemActiveCount(1000);
    EXPECT_EQ(pm.GetCount(), 0u);
    gHeard.clear();
}

// Flag 0x100 asks for beats. Record 7 has it but no callback, and record 8 has both yet did not
// ask for bars, so one of the three notifications is heard.
TEST_F(SndEventTest, MusicBeatsNeedTheirFlagAndACallback)
{
    CSndPlayingMgr& pm = *SND::SoundEngine::g_pPlayingMgr;
    gHeard.clear();
    pm.AddPlayingID(7, 100, nullptr, nullptr, nullptr, 0x100, 0xE1);
    pm.AddPlayingID(8, 100, nullptr, onCallback, nullptr, 0x100, 0xE1);
    SndMusicGrid grid = {16000, 64000, 0, 0};
    pm.NotifyMusic(7, SndCallback_MusicSyncBeat, grid);
    pm.NotifyMusic(8, SndCallback_MusicSyncBeat, grid);
    pm.NotifyMusic(8, SndCallback_MusicSyncBar, grid);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].playingID, 8u);
    EXPECT_TRUE(pm.IsCallbackEventSignalled());
    pm.RemoveItemActiveCount(7);
    pm.RemoveItemActiveCount(8);
    gHeard.clear();
}

// --- Registry -------------------------------------------------------------------

int gActivity[4];

// Speaker activity is counted per remote and per playing object, not per sound: the first play
// raises it and the last one lowers it. A new mask in between moves the count from the old remote
// to the new.
TEST_F(SndEventTest, APlayingObjectsRemoteMaskMovesSpeakerActivity)
{
    memset(gActivity, 0, sizeof gActivity);
    // The hooks take plain functions, so these lambdas cannot capture and count in a global.
    gSndVoiceSystems.incrementSpeakerActivity = [](int r) { ++gActivity[r]; };
    gSndVoiceSystems.decrementSpeakerActivity = [](int r) { --gActivity[r]; };
    CSndRegistryMgr& reg = *SND::SoundEngine::g_pRegistryMgr;
    OSLockMutex(&g_csMain);
    CSndRegisteredObj* obj = reg.RegisterObject(300);
    // Bit 0 selects remote 0, and 0x1000 is the main output, which has no speaker count.
    reg.SetActiveControllers(300, 0x1001);
    EXPECT_EQ(gActivity[0], 0);  // not playing yet
    obj->IncrementGameObjectPlayCount();
    obj->IncrementGameObjectPlayCount();
    EXPECT_EQ(gActivity[0], 1);
    // The old remote must be released as the new one is taken; otherwise its speaker would count
    // as busy for good.
    reg.SetActiveControllers(300, 0x1002);
    EXPECT_EQ(gActivity[0], 0);
    EXPECT_EQ(gActivity[1], 1);
    obj->DecrementGameObjectPlayCount();
    EXPECT_EQ(gActivity[1], 1);
    obj->DecrementGameObjectPlayCount();
    EXPECT_EQ(gActivity[1], 0);
    EXPECT_EQ(reg.SetActiveControllers(0, 1), SND_Fail);
    EXPECT_EQ(reg.SetActiveControllers(301, 1), SND_Fail);
    OSUnlockMutex(&g_csMain);
    // The hook table is global and outlives the test, so it is put back to null.
    gSndVoiceSystems.incrementSpeakerActivity = nullptr;
    gSndVoiceSystems.decrementSpeakerActivity = nullptr;
}

// Game object 0 is there without being registered, is left out of GetCount and survives
// UnregisterAll.
TEST_F(SndEventTest, TheRegistryKeepsGameObjectZeroAndOneObjectPerID)
{
    CSndRegistryMgr& reg = *SND::SoundEngine::g_pRegistryMgr;
    OSLockMutex(&g_csMain);
    CSndRegisteredObj* zero = reg.GetObjAndAddref(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->positionCount, 1u);
    zero->Release();
    CSndRegisteredObj* a = reg.RegisterObject(400);
    // Registering an ID again returns the existing object and adds no reference.
    EXPECT_EQ(reg.RegisterObject(400), a);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(a->activeControllers, 0x1000u);
    reg.RegisterObject(400 + 193);  // same bucket
    EXPECT_EQ(reg.GetCount(), 2u);
    reg.UnregisterAll();
    EXPECT_EQ(reg.GetCount(), 0u);
    zero = reg.GetObjAndAddref(0);
    EXPECT_NE(zero, nullptr);
    zero->Release();
    OSUnlockMutex(&g_csMain);
}

TEST_F(SndEventTest, ObjectValuesAreCheckedAndStoredAsTheEngineKeepsThem)
{
    CSndRegistryMgr& reg = *SND::SoundEngine::g_pRegistryMgr;
    OSLockMutex(&g_csMain);
    CSndRegisteredObj* obj = reg.RegisterObject(500);
    SndEnvironmentValue four[4] = {{1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}};
    // Four values are too many and the call is refused as a whole.
    EXPECT_EQ(reg.SetGameObjectEnvironmentsValues(500, four, 4), SND_Fail);
    EXPECT_EQ(reg.SetGameObjectEnvironmentsValues(500, four, 2), SND_Success);
    EXPECT_EQ(obj->environments[1].environmentID, 2u);
    // An entry with ID 0 or with a value of 0 counts as empty. Both are dropped here, and the
    // earlier list is cleared with them.
    SndEnvironmentValue empty[2] = {{0, 0.5f}, {7, 0.0f}};
    EXPECT_EQ(reg.SetGameObjectEnvironmentsValues(500, empty, 2), SND_Success);
    for (const SndEnvironmentValue& v : obj->environments)
        EXPECT_EQ(v.environmentID, 0u);
    EXPECT_EQ(reg.SetObjectObstructionAndOcclusion(500, 2, 0.5f, 1.0f), SND_Success);
    // Stored as a byte, scaled by 255 with the fraction cut off: 0.5 gives 127.5, kept as 127.
    EXPECT_EQ(obj->obstruction[2], 127);
    EXPECT_EQ(obj->occlusion[2], 255);
    // Out of 0..1 the values are held to the range, not wrapped in the byte.
    struct SCase {
        float value;
        uint8_t stored;
    };
    // 256.0 is the telling case: 256 * 255 = 65280 has a low byte of 0, so a plain cast to a byte
    // would turn full occlusion into none.
    for (const SCase c : {SCase{1.5f, 255}, SCase{-0.25f, 0}, SCase{256.0f, 255}, SCase{std::nanf(""), 0}}) {
        EXPECT_EQ(reg.SetObjectObstructionAndOcclusion(500, 1, c.value, c.value), SND_Success);
        EXPECT_EQ(obj->obstruction[1], c.stored) << c.value;
        EXPECT_EQ(obj->occlusion[1], c.stored) << c.value;
    }
    EXPECT_EQ(reg.SetObjectObstructionAndOcclusion(500, 8, 0.5f, 0.5f), SND_Fail);
    EXPECT_EQ(reg.SetGameObjectDryLevelValue(501, 0.5f), SND_Fail);
    SndSwitchHistItem item = {0xAB, 2};
    for (uint32_t c = 1; c <= 7; ++c)  // grows past its first five entries
        EXPECT_EQ(reg.SetSwitchHistItem(obj, c, item), SND_Success);
    // With a null object the clear is not tied to one object, and it still reaches this one's
    // entry for group 3.
    reg.ClearSwitchHist(3, nullptr);
    EXPECT_EQ(reg.GetSwitchHistItem(obj, 3).lastSwitch, 0u);
    EXPECT_EQ(reg.GetSwitchHistItem(obj, 7).lastSwitch, 0xABu);
    EXPECT_EQ(reg.SetSwitchHistItem(nullptr, 1, item), SND_Fail);
    OSUnlockMutex(&g_csMain);
}

// The old positions are given up even when the new array cannot be allocated, so the count must
// drop to 0 with them. The object stays usable: a later, smaller set succeeds.
TEST_F(SndEventTest, AFailedPositionAllocationAnswers52AndLeavesNoPosition)
{
    CSndRegistryMgr& reg = *SND::SoundEngine::g_pRegistryMgr;
    OSLockMutex(&g_csMain);
    CSndRegisteredObj* obj = reg.RegisterObject(600);
    SndSoundPosition one = {{1, 2, 3}, {0, 0, 1}};
    EXPECT_EQ(reg.SetPosition(600, &one, 1, MultiPositionType_SingleSource, 0), SND_Success);
    // More positions than the default pool holds.
    const uint16_t many = 60000;
    std::vector<SndSoundPosition> big(many, one);
    EXPECT_EQ(reg.SetPosition(600, big.data(), many, MultiPositionType_MultiSources, 0), SND_InsufficientMemory);
    EXPECT_EQ(obj->positionCount, 0u);
    EXPECT_EQ(reg.SetPosition(600, &one, 1, MultiPositionType_SingleSource, 3), SND_Success);
    EXPECT_EQ(obj->positions[0].position[1], 2.0f);
    // The low five bits hold the last argument of SetPosition.
    EXPECT_EQ(obj->multiPositionAndListener & 0x1F, 3);
    EXPECT_EQ(reg.SetPosition(601, &one, 1, MultiPositionType_SingleSource, 0), SND_Fail);
    OSUnlockMutex(&g_csMain);
}

// Marking a node twice succeeds but lists it once. The walk gives the registry's own list first
// and then the object's in the order of marking, so kSoundID + 2 leads although it was marked
// last.
TEST_F(SndEventTest, ModifiedNodesAreListedOnceEach)
{
    CSndRegistryMgr& reg = *SND::SoundEngine::g_pRegistryMgr;
    OSLockMutex(&g_csMain);
    CSndRegisteredObj* obj = reg.RegisterObject(700);
    EXPECT_EQ(obj->SetNodeAsModified(kSoundID), SND_Success);
    EXPECT_EQ(obj->SetNodeAsModified(kSoundID), SND_Success);
    EXPECT_EQ(obj->SetNodeAsModified(kSoundID + 1), SND_Success);
    reg.SetNodeIDAsModified(kSoundID + 2);
    std::vector<uint32_t> ids;
    reg.ForEachModifiedNode([&](uint32_t id) { ids.push_back(id); });
    EXPECT_EQ(ids, (std::vector<uint32_t>{kSoundID + 2, kSoundID, kSoundID + 1}));
    reg.UnregisterObject(700);
    OSUnlockMutex(&g_csMain);
}

}  // namespace
