// The event tests' shared fixture (see snd_event_fixture.h).
#include "tests/sound/snd_event_fixture.h"

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "sdk/os/os.h"

namespace sndtest {

std::vector<Call> gCalls;

SNDRESULT CTestNode::Play(SndPBIParams& p)
{
    gCalls.push_back({key, kPlay, SND::SoundEngine::g_pAudioMgr->GetBufferTick(), p.frameOffset, p.gameObject,
                      p.playingID, false, 0, 0});
    return playResult;
}

SNDRESULT CTestNode::ExecuteAction(ActionParams& p)
{
    gCalls.push_back({key, p.eType, SND::SoundEngine::g_pAudioMgr->GetBufferTick(), 0, p.gameObject, p.playingID,
                      p.isMasterResume, 0, p.seek ? p.seek->iSeekTime : 0});
    return SND_Success;
}

void CTestNode::DuckNotif()
{
    gCalls.push_back({key, kDuck, SND::SoundEngine::g_pAudioMgr->GetBufferTick(), 0, nullptr, 0, false, 0, 0});
}

SNDRESULT CTestNode::ExecuteActionExcept(ActionParamsExcept& p)
{
    ExecuteAction(p);
    gCalls.back().exceptions = p.exceptionCount;
    return SND_Success;
}

void SndEventTest::SetUp()
{
    gCalls.clear();
    SndEngineFixture::SetUp();
    start();
    SNDRANDOM::g_uiRandom = 12345;
}

void SndEventTest::TearDown()
{
    for (CSndIndexable* o : owned)
        if (o)
            o->Release();
    owned.clear();
    SndEngineFixture::TearDown();
    for (void* block : bankBlocks)
        ourFree2(block);
    bankBlocks.clear();
    gCalls.clear();
}

SNDRESULT SndEventTest::loadBank(const HostBytes& bytes)
{
    void* block = ourMemAlign2(32, int((bytes.size() + 31) & ~size_t(31)));
    memcpy(block, bytes.data(), bytes.size());
    bankBlocks.push_back(block);
    uint32_t id = 0;
    return SND::SoundEngine::LoadBank(block, uint32_t(bytes.size()), id);
}

CSndAction* SndEventTest::action(const Body& body)
{
    uint32_t id = readBE32(body.data()), type = readBE32(body.data() + 4);
    CSndAction* a = CSndAction::Create(type, id);
    EXPECT_NE(a, nullptr) << std::hex << type;
    if (a) {
        EXPECT_EQ(a->SetInitialValues(body.data(), body.size()), SND_Success);
    }
    owned.push_back(a);
    return a;
}

CSndEvent* SndEventTest::event(uint32_t id, std::initializer_list<uint32_t> actions)
{
    Body b;
    b.u32(id).u32(uint32_t(actions.size()));
    for (uint32_t a : actions)
        b.u32(a);
    CSndEvent* e = CSndEvent::CreateNoIndex(id);
    EXPECT_EQ(e->SetInitialValues(b.data(), b.size()), SND_Success);
    e->AddToIndex();
    owned.insert(owned.begin(), e);
    return e;
}

CTestNode* SndEventTest::node(uint32_t id, uint32_t parent, uint32_t bus)
{
    CTestNode* n = new CTestNode(id, parent, bus);
    SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].Add(n);
    owned.push_back(n);
    return n;
}

void SndEventTest::registerObject(SndGameObjectID id)
{
    SND::SoundEngine::RegisterGameObj(id);
    SND::SoundEngine::RenderAudio();
    AXControlTick(1);
}

SndPlayingID SndEventTest::post(uint32_t eventID, SndGameObjectID object, uint32_t flags, SndCallbackFunc callback,
                                void* cookie)
{
    SndPlayingID id = SND::SoundEngine::PostEvent(eventID, object, flags, callback, cookie, nullptr);
    SND::SoundEngine::RenderAudio();
    AXControlTick(1);
    return id;
}

void SndEventTest::enqueue(CSndAction* a, CSndRegisteredObj* object, SndPlayingID playingID)
{
    OSLockMutex(&g_csMain);
    SndPendingAction* instance = SndPendingAction::Create(object);
    instance->pAction = a;
    instance->PlayingID = playingID;
    mgr().EnqueueOrExecuteAction(instance);
    OSUnlockMutex(&g_csMain);
}

std::vector<Call> SndEventTest::callsOf(uint32_t kind)
{
    std::vector<Call> out;
    for (const Call& c : gCalls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

}  // namespace sndtest
