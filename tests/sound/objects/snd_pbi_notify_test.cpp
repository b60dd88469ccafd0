// What reaches playing instances from their nodes: mutes of a node, a
// parent or a bus (for all objects or one) reach the instances at once and
// their voices at the next volume computation;
// effect bypass and effect changes reach the instances the filter lets
// through.
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"

#include "sdk/ax/control.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_registry.h"

namespace {

const uint32_t kNfBus = 0x7D0, kNfMixer = 0x7D1, kNfSound = 0x9D1, kNfAction = 0x9D2, kNfEvent = 0x9D3;
const uint32_t kNfMedia = 0x8D00;
const SndGameObjectID kNfFirst = 41, kNfSecond = 42;

class SndPBINotifyTest : public SndNodeFixture {
protected:
    // A sound under an actor-mixer on a bus, played by kNfEvent.
    void loadSound()
    {
        SBankNode mixer;
        mixer.bus = kNfBus;
        SBankNode sound;
        sound.parent = kNfMixer;
        SBankSource source;
        source.sourceID = kNfMedia;
        SBankAction play;
        play.id = kNfAction;
        play.target = kNfSound;
        CHircBuilder items;
        items.bus(kNfBus).sound(kNfSound, source, sound).actorMixer(kNfMixer, mixer, {kNfSound}).action(play)
            .event(kNfEvent, {kNfAction});
        const HostVector<SBankMedia> media = {{kNfMedia, bankRifxWave(sndSquareWave(64000))}};
        ASSERT_EQ(load(CBankBuilder(0xBD0).media(media).hirc(items).bytes()), SND_Success);
    }
    static void play(SndGameObjectID object)
    {
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(object), SND_Success);
        ASSERT_NE(SND::SoundEngine::PostEvent(kNfEvent, object, 0, nullptr, nullptr, nullptr), 0u);
    }
    // The muted effective volume of the object's instance.
    static float mutedVolume(SndGameObjectID id)
    {
        OSLockMutex(&g_csMain);
        float volume = 1.0f;
        CSndRegisteredObj* object = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(id);
        for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
            if (pbi->GetGameObjectPtr() == object)
                volume = pbi->MutedEffectiveVolume();
        if (object)
            object->Release();
        OSUnlockMutex(&g_csMain);
        return volume;
    }
    // Mutes (or unmutes) the node for an object (0: all) at once.
    void mute(uint32_t nodeID, SndGameObjectID id, bool muted)
    {
        OSLockMutex(&g_csMain);
        CSndRegisteredObj* object = id ? SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(id) : nullptr;
        CSndAudioNode* target = sndGetAudioNodeAndAddRef(nodeID);
        EXPECT_NE(target, nullptr);
        if (target && muted)
            target->Mute(object, eSndCurve_Linear, 0);
        else if (target)
            target->Unmute(object, eSndCurve_Linear, 0);
        if (target)
            target->Release();
        if (object)
            object->Release();
        OSUnlockMutex(&g_csMain);
    }
};

TEST_F(SndPBINotifyTest, MutesOfTheSoundItsParentOrItsBusReachThePlayingInstanceAndItsVoice)
{
    loadSound();
    AXControlOutputBuffer();
    play(kNfFirst);
    sndRenderFrames(20);
    const int32_t heard = axPeakOfLastFrames(2);
    ASSERT_GT(heard, 3000);
    // No refresh of the parameters runs in between: the mutes arrive as
    // notifications, keyed by the node that mutes.
    const uint32_t nodes[3] = {kNfSound, kNfMixer, kNfBus};
    for (uint32_t nodeID : nodes) {
        mute(nodeID, 0, true);
        EXPECT_FLOAT_EQ(mutedVolume(kNfFirst), -96.3f) << nodeID;
        sndRenderFrames(20);  // the voice takes new volumes every 8 frames and ramps over 8
        EXPECT_EQ(axPeakOfLastFrames(2), 0) << nodeID;
        mute(nodeID, 0, false);
        EXPECT_FLOAT_EQ(mutedVolume(kNfFirst), 0.0f) << nodeID;
        sndRenderFrames(20);
        EXPECT_EQ(axPeakOfLastFrames(2), heard) << nodeID;
    }
}

TEST_F(SndPBINotifyTest, AGameObjectsMuteReachesOnlyItsInstances)
{
    loadSound();
    play(kNfFirst);
    play(kNfSecond);
    sndRenderFrames(4);
    mute(kNfMixer, kNfSecond, true);
    EXPECT_FLOAT_EQ(mutedVolume(kNfFirst), 0.0f);
    EXPECT_FLOAT_EQ(mutedVolume(kNfSecond), -96.3f);
    // Node-wide and the object's own mute multiply; unmuting one leaves the other.
    mute(kNfMixer, 0, true);
    mute(kNfMixer, kNfSecond, false);
    EXPECT_FLOAT_EQ(mutedVolume(kNfFirst), -96.3f);
    EXPECT_FLOAT_EQ(mutedVolume(kNfSecond), -96.3f);
    mute(kNfMixer, 0, false);
    EXPECT_FLOAT_EQ(mutedVolume(kNfSecond), 0.0f);
}

// An instance that counts the effect notifications it receives.
class CFxCountingPBI : public CSndPBI {
public:
    using CSndPBI::CSndPBI;
    void NotifyBypass(uint32_t bits, uint32_t mask) override
    {
        ++bypasses;
        lastBits = bits;
        lastMask = mask;
    }
    void UpdateFx(uint32_t slot) override { updates += 1 + slot; }
    uint32_t bypasses = 0, lastBits = 0, lastMask = 0, updates = 0;
};

TEST_F(SndPBINotifyTest, EffectBypassAndEffectChangesReachTheSoundsInstances)
{
    loadSound();
    for (SndGameObjectID id : {kNfFirst, kNfSecond})
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(id), SND_Success);
    sndRenderFrames(1);
    OSLockMutex(&g_csMain);
    CSndSound* sound = node<CSndSound>(kNfSound);
    CSndRegisteredObj* objects[2] = {};
    CFxCountingPBI* made[2] = {};
    for (int i = 0; i < 2; ++i) {
        objects[i] = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(kNfFirst + i);
        const SndPriorityParams p = sound->GetPriority(objects[i]);
        const PriorityInfoCurrent priority = {{p.priority, p.distanceOffset}, p.priority};
        made[i] = new CFxCountingPBI(sound, nullptr, objects[i], UserParams{0, 0, nullptr, 1}, SndPlayHistory{}, 0,
                                     priority, false, 0, nullptr, nullptr);
    }
    if (!objects[0] || !objects[1] || !made[0] || !made[1]) {
        OSUnlockMutex(&g_csMain);
        FAIL() << "no objects or instances";
    }
    // The filter: one object's, or all but the exceptions.
    sound->NotifyBypass(1, 1, objects[1], nullptr);
    EXPECT_EQ(made[0]->bypasses, 0u);
    EXPECT_EQ(made[1]->bypasses, 1u);
    CSndRegisteredObj* except[1] = {objects[0]};
    SndGameObjectList list = {except, except + 1};
    sound->NotifyBypass(0, 16, nullptr, &list);
    EXPECT_EQ(made[0]->bypasses, 0u);
    EXPECT_EQ(made[1]->bypasses, 2u);
    EXPECT_EQ(made[1]->lastMask, 16u);
    // A bypass action on the node reaches every instance; a new effect in
    // the slot reaches every instance.
    sound->BypassFX(1, 1, nullptr, false);
    EXPECT_EQ(made[0]->bypasses, 1u);
    EXPECT_EQ(made[0]->lastBits, 1u);
    EXPECT_EQ(sound->SetFX(0, 0x4E9, true), SND_Success);
    EXPECT_EQ(made[0]->updates, 1u);
    EXPECT_EQ(made[1]->updates, 1u);
    for (CFxCountingPBI* pbi : made) {
        pbi->Term(false);
        delete pbi;
    }
    for (CSndRegisteredObj* object : objects)
        object->Release();
    OSUnlockMutex(&g_csMain);
}

}  // namespace
