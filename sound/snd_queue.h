// The command queue: SndQueuedMsg, the messages the API writes for the
// audio thread, and SndSparseChunkRing, the ring of 2 KB chunks they are
// copied into.
//
// A message is a header (size in bytes with the header, code) and the body
// of its code; it takes only its own size (the SndQueuedMsg::Sizeof_*
// values), rounded up to 8 so that every body's 64-bit field stays aligned.
// The ring grows one chunk at a time, from the default pool, when a writer
// would catch up with the reader, up to a maximum; a writer never writes into
// the chunk being read, so the reader can read a stretch without the lock.
// The ring itself takes no lock: CSndAudioMgr guards it.
#pragma once

#include "sound/snd_engine_api.h"

#include <cstddef>

enum ESndQueuedMsgType : uint16_t {
    SndQueuedMsgType_BatchEnd = 0,
    SndQueuedMsgType_Event = 1,
    SndQueuedMsgType_Rtpc = 2,
    SndQueuedMsgType_RtpcWithTransition = 3,
    SndQueuedMsgType_ResetRtpc = 5,
    SndQueuedMsgType_ResetRtpcWithTransition = 6,
    SndQueuedMsgType_State = 7,
    SndQueuedMsgType_Switch = 8,
    SndQueuedMsgType_Trigger = 10,
    SndQueuedMsgType_RegisterGameObj = 11,
    SndQueuedMsgType_UnregisterGameObj = 12,
    SndQueuedMsgType_GameObjPosition = 13,
    SndQueuedMsgType_GameObjActiveListeners = 14,
    SndQueuedMsgType_GameObjActiveControllers = 15,
    SndQueuedMsgType_ListenerPosition = 16,
    SndQueuedMsgType_GameObjEnvValues = 18,
    SndQueuedMsgType_GameObjDryLevel = 19,
    SndQueuedMsgType_EnvVolume = 20,
    SndQueuedMsgType_EnvBypass = 21,
    SndQueuedMsgType_ListenerSpatialization = 17,
    SndQueuedMsgType_GameObjObstruction = 22,
    SndQueuedMsgType_RemoteSpeakerVolume = 23,
    SndQueuedMsgType_DynamicSequenceObject = 24,
    SndQueuedMsgType_DynamicSequenceCommand = 25,
    SndQueuedMsgType_KillBank = 26,
    SndQueuedMsgType_StopAll = 27,
    SndQueuedMsgType_ListenerPipeline = 28,
    SndQueuedMsgType_FeedbackPlayerListener = 29,
    SndQueuedMsgType_FeedbackPlayerDevice = 30,
    SndQueuedMsgType_FeedbackPlayerVolume = 31,
    SndQueuedMsgType_StopPlayingID = 32,
    SndQueuedMsgType_EventAction = 33,
    SndQueuedMsgType_GameObjScalingFactor = 34,
    SndQueuedMsgType_GameObjMultiPosition = 35,
    SndQueuedMsgType_ListenerScalingFactor = 36,
    SndQueuedMsgType_Seek = 37,
    SndQueuedMsgType_SourcePluginAction = 38,
    SndQueuedMsgType_NodeEffect = 40,
    SndQueuedMsgType_Last = 40,
};

struct SndQueuedMsg {
    uint16_t size;
    uint16_t type;
    uint32_t pad;
    union {
        struct {
            SndGameObjectID gameObject;
            SndPlayingID playingID;
            SndCustomParamType custom;
            class CSndIndexable* event;  // reference held
        } event;
        struct {
            uint32_t rtpcID;
            float value;
            SndGameObjectID gameObject;
            int32_t transitionMs;
            SndCurveInterpolation curve;
        } rtpc;
        struct {
            uint32_t rtpcID;
            SndGameObjectID gameObject;
            int32_t transitionMs;
            SndCurveInterpolation curve;
        } resetRtpc;
        struct {
            SndGameObjectID gameObject;
            uint32_t triggerID;
        } trigger;
        struct {
            uint32_t group;
            uint32_t state;
            uint8_t skipTransition;
            uint8_t skipExtension;
        } state;
        struct {
            SndGameObjectID gameObject;
            uint32_t group;
            uint32_t state;
        } sw;
        struct {
            SndGameObjectID gameObject;
            void* pointer;
        } reg;
        struct {
            SndGameObjectID gameObject;
        } unreg;
        struct {
            SndGameObjectID gameObject;
            SndSoundPosition position;
            uint32_t listenerIndex;
        } position;
        struct {
            SndGameObjectID gameObject;
            uint32_t mask;
        } controllers;
        struct {
            uint32_t listenerIndex;
            SndListenerPosition position;
        } listener;
        struct {
            SndGameObjectID gameObject;
            uint32_t count;
            SndEnvironmentValue values[3];
        } envValues;
        struct {
            SndGameObjectID gameObject;
            float level;
        } dryLevel;
        struct {
            uint32_t environmentID;
            float volume;
        } envVolume;
        struct {
            uint32_t environmentID;
            uint8_t bypass;
        } envBypass;
        struct {
            uint32_t remote;
            float gain;
        } speakerVolume;
        struct {
            CSndUsageSlot* slot;
        } killBank;
        struct {
            SndGameObjectID gameObject;
        } stopAll;
        struct {
            SndPlayingID playingID;
            int32_t transitionMs;
            SndCurveInterpolation curve;
        } stopPlayingID;
        struct {
            class CSndIndexable* event;  // reference held
            SndGameObjectID gameObject;
            int32_t positionMs;
            uint8_t relativeToDuration;
            uint8_t snapToNearestMarker;
        } seek;
        struct {
            uint32_t listenerIndex;
            float volumes[4];  // the speaker volumes (dB)
            uint8_t spatialized;
            uint8_t hasVolumes;
        } spatialization;
        struct {
            SndGameObjectID gameObject;
            uint32_t listenerIndex;
            float obstruction;
            float occlusion;
        } obstruction;
        // DynamicSequenceObject: laid out as event, the sequence in the
        // event's place; only the object and the sequence are read.
        struct {
            class CSndIndexable* sequence;  // reference held
            uint32_t command;  // 0 play, 1 pause, 2 resume, 3 close, 4 stop, 5 break, 6 resume waiting
            int32_t transitionMs;
            SndCurveInterpolation curve;
        } sequenceCommand;
        struct {
            uint32_t listenerIndex;
            uint8_t audio;
            uint8_t motion;
        } pipeline;
        struct {
            uint8_t player;
            uint8_t listener;
        } feedbackListener;
        struct {
            uint8_t player;
            uint16_t companyID;
            uint16_t pluginID;
            void* device;
            uint8_t add;
        } feedbackDevice;
        struct {
            float volumeDb;
            uint32_t player;  // low byte used
        } feedbackVolume;
        struct {
            class CSndIndexable* event;  // reference held
            SndGameObjectID gameObject;  // 0xFFFFFFFF: all
            uint32_t kind;               // 0 stop, 1 pause, 2 resume
            int32_t transitionMs;
            SndCurveInterpolation curve;
        } eventAction;
        struct {
            SndGameObjectID gameObject;
            float factor;
        } scaling;
        struct {
            SndGameObjectID gameObject;
            uint16_t count;
            uint32_t type;
            SndSoundPosition positions[1];  // count records (the message is that long)
        } multiPosition;
        struct {
            uint32_t listenerIndex;
            float factor;
        } listenerScaling;
        // SourcePluginAction: laid out as event up to the external sources.
        struct {
            SndGameObjectID gameObject;
            SndPlayingID playingID;
            SndCustomParamType custom;
            uint32_t pluginID;
            uint32_t companyID;
            uint32_t command;  // 0 play, 1 stop
        } sourcePlugin;
        struct {
            uint32_t nodeID;
            uint32_t slot;
            uint32_t fxID;
        } nodeEffect;
    } body;

    static constexpr uint32_t header() { return uint32_t(offsetof(SndQueuedMsg, body)); }
    static constexpr uint32_t round8(size_t n) { return uint32_t((n + 7) & ~size_t(7)); }
    static constexpr uint32_t Sizeof_BatchEnd() { return header(); }
#define SND_MSG_SIZE(name, member) \
    static constexpr uint32_t Sizeof_##name() { return round8(header() + sizeof(body.member)); }
    SND_MSG_SIZE(Event, event)
    SND_MSG_SIZE(Rtpc, rtpc)
    SND_MSG_SIZE(ResetRtpc, resetRtpc)
    SND_MSG_SIZE(Trigger, trigger)
    SND_MSG_SIZE(State, state)
    SND_MSG_SIZE(Switch, sw)
    SND_MSG_SIZE(RegisterGameObj, reg)
    SND_MSG_SIZE(UnregisterGameObj, unreg)
    SND_MSG_SIZE(GameObjPosition, position)
    SND_MSG_SIZE(GameObjActiveControllers, controllers)
    SND_MSG_SIZE(ListenerPosition, listener)
    SND_MSG_SIZE(GameObjEnvValues, envValues)
    SND_MSG_SIZE(GameObjDryLevel, dryLevel)
    SND_MSG_SIZE(EnvVolume, envVolume)
    SND_MSG_SIZE(EnvBypass, envBypass)
    SND_MSG_SIZE(RemoteSpeakerVolume, speakerVolume)
    SND_MSG_SIZE(KillBank, killBank)
    SND_MSG_SIZE(StopAll, stopAll)
    SND_MSG_SIZE(StopPlayingID, stopPlayingID)
    SND_MSG_SIZE(Seek, seek)
    SND_MSG_SIZE(GameObjActiveListeners, controllers)
    SND_MSG_SIZE(ListenerSpatialization, spatialization)
    SND_MSG_SIZE(GameObjObstruction, obstruction)
    SND_MSG_SIZE(DynamicSequenceObject, event)
    SND_MSG_SIZE(DynamicSequenceCommand, sequenceCommand)
    SND_MSG_SIZE(ListenerPipeline, pipeline)
    SND_MSG_SIZE(FeedbackPlayerListener, feedbackListener)
    SND_MSG_SIZE(FeedbackPlayerDevice, feedbackDevice)
    SND_MSG_SIZE(FeedbackPlayerVolume, feedbackVolume)
    SND_MSG_SIZE(EventAction, eventAction)
    SND_MSG_SIZE(GameObjScalingFactor, scaling)
    SND_MSG_SIZE(ListenerScalingFactor, listenerScaling)
    SND_MSG_SIZE(SourcePluginAction, sourcePlugin)
    SND_MSG_SIZE(NodeEffect, nodeEffect)
#undef SND_MSG_SIZE
    // A multi-position message holds its count of positions.
    static constexpr uint32_t Sizeof_GameObjMultiPosition(uint32_t count)
    {
        return round8(offsetof(SndQueuedMsg, body.multiPosition.positions) + count * sizeof(SndSoundPosition));
    }
};

class SndSparseChunkRing {
public:
    static const uint32_t kSparseChunkSize = 2048;
    static const uint32_t kRecordGrowth = 8;

    // Two chunks and room for the records; 52 when memory runs out.
    SNDRESULT Init(SndMemPoolId pool, uint32_t queueBytes);
    void Term();

    // Copies the message in; 52 when there is no room (the ring is then
    // marked full until the next EndRead).
    SNDRESULT Write(const void* data, uint32_t size);
    // The unread stretch of the read chunk (moving to the next chunk when it
    // is used up), with its length in avail.
    uint8_t* BeginReadEx(uint32_t& avail);
    void EndRead(uint32_t bytes);
    bool IsEmpty() const { return readChunk == writeChunk && readOffset == writeOffset && !full; }
    uint32_t ChunkCount() const { return chunkCount; }

private:
    struct SChunk {
        uint8_t* data;
        uint32_t used;
    };
    SndMemPoolId pool = kSndInvalidPoolId;
    SChunk* chunks = nullptr;
    uint32_t chunkCount = 0;
    uint32_t recordCapacity = 0;
    uint32_t maxChunks = 0;
    uint32_t readChunk = 0, readOffset = 0;
    uint32_t writeChunk = 0, writeOffset = 0;
    bool full = false;
};
