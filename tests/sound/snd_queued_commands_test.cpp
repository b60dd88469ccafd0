// The command queue's codes that the API does not write: each is carried
// out by the audio manager at the next pass, on the registry, the nodes,
// the listeners and the motion feedback players.
#include "tests/sound/snd_event_fixture.h"

#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_listener.h"
#include "sound/snd_queue.h"

namespace {

using namespace sndtest;

const SndGameObjectID kObject = 100;
const uint32_t kSoundID = 0x7100, kOtherID = 0x7200;

class SndQueuedCommandsTest : public SndEventTest {
protected:
    static SndQueuedMsg message(uint16_t type)
    {
        SndQueuedMsg m;
        memset(&m, 0, sizeof m);
        m.type = type;
        return m;
    }
    // Writes the message, closes the batch and runs one audio frame.
    void send(SndQueuedMsg& m, uint32_t size)
    {
        ASSERT_EQ(mgr().Enqueue(m, size), SND_Success);
        SND::SoundEngine::RenderAudio();
        frames(1);
    }
    CSndRegisteredObj* object()
    {
        CSndRegisteredObj* o = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(kObject);
        if (o)
            o->Release();  // the registry keeps it while it is registered
        return o;
    }
};

TEST_F(SndQueuedCommandsTest, ObjectValuesReachTheRegisteredObject)
{
    registerObject(kObject);
    ASSERT_NE(object(), nullptr);

    SndQueuedMsg listeners = message(SndQueuedMsgType_GameObjActiveListeners);
    listeners.body.controllers.gameObject = kObject;
    listeners.body.controllers.mask = 0x05;
    send(listeners, SndQueuedMsg::Sizeof_GameObjActiveListeners());
    EXPECT_EQ(object()->activeListeners, 0x05);

    SndQueuedMsg obstruction = message(SndQueuedMsgType_GameObjObstruction);
    obstruction.body.obstruction = {kObject, 3, 0.5f, 2.0f};
    send(obstruction, SndQueuedMsg::Sizeof_GameObjObstruction());
    EXPECT_EQ(object()->obstruction[3], 127);
    EXPECT_EQ(object()->occlusion[3], 255);  // held to 1

    SndQueuedMsg scaling = message(SndQueuedMsgType_GameObjScalingFactor);
    scaling.body.scaling = {kObject, 2.5f};
    send(scaling, SndQueuedMsg::Sizeof_GameObjScalingFactor());
    EXPECT_FLOAT_EQ(object()->scalingFactor, 2.5f);

    // Three positions in one message of their size.
    alignas(8) uint8_t raw[SndQueuedMsg::Sizeof_GameObjMultiPosition(3)] = {};
    SndQueuedMsg& multi = *reinterpret_cast<SndQueuedMsg*>(raw);
    multi.type = SndQueuedMsgType_GameObjMultiPosition;
    multi.body.multiPosition.gameObject = kObject;
    multi.body.multiPosition.count = 3;
    multi.body.multiPosition.type = MultiPositionType_MultiSources;
    for (int i = 0; i < 3; ++i)
        multi.body.multiPosition.positions[i] = {{float(i), 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    send(multi, sizeof raw);
    ASSERT_EQ(object()->positionCount, 3u);
    EXPECT_FLOAT_EQ(object()->positions[2].position[0], 2.0f);

    // A count beyond what the message holds is cut to what it holds.
    multi.body.multiPosition.count = 50;
    multi.body.multiPosition.positions[0].position[0] = 9.0f;
    send(multi, sizeof raw);
    ASSERT_EQ(object()->positionCount, 3u);
    EXPECT_FLOAT_EQ(object()->positions[0].position[0], 9.0f);

    const uint32_t codes[] = {SndQueuedMsgType_GameObjActiveListeners, SndQueuedMsgType_GameObjObstruction,
                              SndQueuedMsgType_GameObjScalingFactor, SndQueuedMsgType_GameObjMultiPosition};
    for (uint32_t code : codes)
        EXPECT_GE(mgr().GetHandledCount(code), 1u) << code;
}

TEST_F(SndQueuedCommandsTest, AnEventActionStopsPausesAndResumesWhatTheEventPlays)
{
    registerObject(kObject);
    node(kSoundID);
    node(kOtherID);
    action(0x71, SndActionType_Play, kSoundID);
    action(0x72, SndActionType_Play, kOtherID, 1000);  // delayed: waits in the pending list
    CSndEvent* ev = event(0x7E, {0x71, 0x72});
    ASSERT_NE(post(0x7E, kObject), 0u);
    ASSERT_EQ(mgr().GetPendingCount(), 1u);

    struct SCase {
        uint32_t kind;
        uint32_t pending;  // delayed plays left after the action
        uint32_t paused;
    };
    // Pause first (the delayed play moves to the paused list), resume it,
    // then stop it.
    for (const SCase c : {SCase{1, 0, 1}, SCase{2, 1, 0}, SCase{0, 0, 0}}) {
        gCalls.clear();
        ev->AddRef();  // the message holds a reference
        SndQueuedMsg m = message(SndQueuedMsgType_EventAction);
        m.body.eventAction = {ev, kObject, c.kind, 250, 4};
        send(m, SndQueuedMsg::Sizeof_EventAction());
        const std::vector<Call> calls = callsOf(c.kind);
        ASSERT_EQ(calls.size(), 2u) << c.kind;
        EXPECT_EQ(calls[0].node, kSoundID);
        EXPECT_EQ(calls[1].node, kOtherID);
        EXPECT_EQ(calls[0].object, object());
        EXPECT_EQ(mgr().GetPendingCount(), c.pending) << c.kind;
        EXPECT_EQ(mgr().GetPausedCount(), c.paused) << c.kind;
    }
    // An object that is not registered: nothing happens, the reference goes.
    gCalls.clear();
    const int32_t refs = ev->refCount;
    ev->AddRef();
    SndQueuedMsg m = message(SndQueuedMsgType_EventAction);
    m.body.eventAction = {ev, 555, 0, 0, 4};
    send(m, SndQueuedMsg::Sizeof_EventAction());
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(ev->refCount, refs);
}

TEST_F(SndQueuedCommandsTest, ListenerCommandsReachTheListeners)
{
    SndQueuedMsg scaling = message(SndQueuedMsgType_ListenerScalingFactor);
    scaling.body.listenerScaling = {2, 4.0f};
    send(scaling, SndQueuedMsg::Sizeof_ListenerScalingFactor());
    EXPECT_FLOAT_EQ(CSndListener::GetScalingFactor(2), 4.0f);

    SndQueuedMsg pipeline = message(SndQueuedMsgType_ListenerPipeline);
    pipeline.body.pipeline = {1, 0, 1};
    send(pipeline, SndQueuedMsg::Sizeof_ListenerPipeline());
    EXPECT_EQ(CSndListener::m_uAudioMask & 2u, 0u);
    EXPECT_NE(CSndListener::m_uFeedbackMask & 2u, 0u);

    SndQueuedMsg spatial = message(SndQueuedMsgType_ListenerSpatialization);
    spatial.body.spatialization.listenerIndex = 9;  // no such listener: ignored
    send(spatial, SndQueuedMsg::Sizeof_ListenerSpatialization());
    EXPECT_EQ(mgr().GetHandledCount(SndQueuedMsgType_ListenerSpatialization), 1u);
    CSndListener::SetScalingFactor(2, 1.0f);
    CSndListener::SetListenerPipeline(1, true, false);
}

TEST_F(SndQueuedCommandsTest, FeedbackPlayersTakeTheirListenerAndGainOnlyWhenTheManagerExists)
{
    SndQueuedMsg listener = message(SndQueuedMsgType_FeedbackPlayerListener);
    listener.body.feedbackListener = {1, 5};
    send(listener, SndQueuedMsg::Sizeof_FeedbackPlayerListener());
    EXPECT_EQ(CSndFeedbackDeviceMgr::Get(), nullptr);  // nothing made for it

    ASSERT_NE(CSndFeedbackDeviceMgr::Create(), nullptr);
    send(listener, SndQueuedMsg::Sizeof_FeedbackPlayerListener());
    EXPECT_EQ(CSndFeedbackDeviceMgr::Get()->PlayerListener(1), 5);

    struct SCase {
        float db;
        float gain;
    };
    // A positive volume is the inverse of its negation's attenuation.
    for (const SCase c : {SCase{0.0f, 1.0f}, SCase{-6.0f, 0.501187f}, SCase{6.0f, 1.995262f}}) {
        SndQueuedMsg volume = message(SndQueuedMsgType_FeedbackPlayerVolume);
        volume.body.feedbackVolume = {c.db, 0x102};  // the low byte: player 2
        send(volume, SndQueuedMsg::Sizeof_FeedbackPlayerVolume());
        EXPECT_NEAR(CSndFeedbackDeviceMgr::Get()->PlayerGain(2), c.gain, 1e-4) << c.db;
    }
    CSndFeedbackDeviceMgr::Destroy();
}

TEST_F(SndQueuedCommandsTest, ANodeEffectForAMissingNodeAndCodesAboveTheLastAreSkipped)
{
    SndQueuedMsg effect = message(SndQueuedMsgType_NodeEffect);
    effect.body.nodeEffect = {0xDEAD, 0, 0xBEEF};
    send(effect, SndQueuedMsg::Sizeof_NodeEffect());
    EXPECT_EQ(mgr().GetHandledCount(SndQueuedMsgType_NodeEffect), 1u);
    // An unknown code is passed over by its size; the next message runs.
    registerObject(kObject);
    SndQueuedMsg unknown = message(41);
    ASSERT_EQ(mgr().Enqueue(unknown, 24), SND_Success);
    SndQueuedMsg scaling = message(SndQueuedMsgType_GameObjScalingFactor);
    scaling.body.scaling = {kObject, 3.0f};
    send(scaling, SndQueuedMsg::Sizeof_GameObjScalingFactor());
    EXPECT_FLOAT_EQ(object()->scalingFactor, 3.0f);
}

}  // namespace
