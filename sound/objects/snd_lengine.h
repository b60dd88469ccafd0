// CSndLEngine: the low-level engine, the part of the sound engine that owns
// the console's AX voices.
//
// It takes the playback instances' commands (play, stop, pause, resume,
// stop looping, seek), turns each playing instance into a voice pipeline
// (CSndVPLSrcCbxNode), starts the instances of one posted event together
// (commands carry the play event number m_ulPlayEventID they were queued
// under), updates every pipeline once per audio frame of 96 samples, feeds
// the environmental buses (one slot per AX auxiliary bus) and is paced by
// the AX frame callback, which only counts frames and wakes the audio
// thread. Static members only; one engine in the program. Everything runs
// on the audio thread under g_csMain except CallbackAudioFrame and
// CallbackVoice (interrupt context).
#pragma once

#include "sdk/ax/ax.h"
#include "sound/snd_voice_systems.h"

class CSndPBI;
class CSndVPLSrcCbxNode;
class CSndVPLMixBusNode;
struct SndEnvironmentValue;

// What a command asks of an instance's pipeline.
enum LEState : uint32_t {
    eLEState_Play = 0,
    eLEState_PlayPaused = 1,
    eLEState_Stop = 2,
    eLEState_Pause = 3,
    eLEState_Resume = 4,
    eLEState_StopLooping = 5,
    eLEState_Seek = 6,
};

// One queued command for one playback instance.
struct SndLECmd {
    CSndPBI* ctx;
    LEState state;
    uint32_t sequence;     // m_ulPlayEventID when queued
    bool sourceConnected;  // its pipeline exists and is connected
    SndLECmd* next;
};

// The command list: a block of kBlockItems items with a free list, then
// single items from the low-level pool without limit. Arrival order.
class CSndLECmdList {
public:
    static const uint32_t kBlockItems = 512;
    bool Init();  // false when the block cannot be had
    void Term();
    // Null when no item can be had.
    SndLECmd* Append(CSndPBI* ctx, LEState state, uint32_t sequence);
    // Unlinks item (whose predecessor is prev, null for the head) and
    // returns the item that followed it.
    SndLECmd* Remove(SndLECmd* prev, SndLECmd* item);
    void RemoveAllOf(const CSndPBI* ctx);
    SndLECmd* First() const { return m_pFirst; }
    uint32_t Count() const { return m_uCount; }

private:
    SndLECmd* m_pBlock = nullptr;
    SndLECmd* m_pFree = nullptr;
    SndLECmd* m_pFirst = nullptr;
    SndLECmd* m_pLast = nullptr;
    uint32_t m_uCount = 0;
};

// A singly linked list of pipelines (through CSndVPLSrcCbxNode::pNext).
class CSndVPLList {
public:
    void Clear() { m_pFirst = m_pLast = nullptr, m_uCount = 0; }
    void Append(CSndVPLSrcCbxNode* node);
    // Unlinks node (whose predecessor is prev) and returns its successor.
    CSndVPLSrcCbxNode* Remove(CSndVPLSrcCbxNode* prev, CSndVPLSrcCbxNode* node);
    bool RemoveNode(CSndVPLSrcCbxNode* node);
    CSndVPLSrcCbxNode* First() const { return m_pFirst; }
    uint32_t Count() const { return m_uCount; }

private:
    CSndVPLSrcCbxNode* m_pFirst = nullptr;
    CSndVPLSrcCbxNode* m_pLast = nullptr;
    uint32_t m_uCount = 0;
};

// AX voices held per AX priority and the lowest priority holding one (32
// when none): a source that lost its voice steals only above that.
struct SndPriorityHolder {
    static const uint32_t kPriorities = 32;
    uint16_t counts[kPriorities];
    uint8_t lowest;
    void Reset();
    void Add(uint32_t priority);
    void Remove(uint32_t priority);
};

// An environment send merged from the last and the current computation so
// that it can ramp.
struct SndMergedEnvironmentValue {
    uint32_t environmentID;  // 0 ends a list
    float currentValue;
    float lastValue;
};
const uint32_t kSndMaxEnvSends = 3;
void MergeLastAndCurrentValues(const SndEnvironmentValue* last, const SndEnvironmentValue* current,
                               SndMergedEnvironmentValue* merged);

class CSndLEngine {
public:
    static const uint32_t kFrameSize = AX_FRAME_SAMPLES;
    static const uint32_t kMaxEnvSlots = 3;
    static const uint32_t kZeroBufferSize = 0x3100;

    static void GetDefaultPlatformInitSettings(SndPlatformInitSettings& settings);
    static void ApplyGlobalSettings(SndPlatformInitSettings* settings);

    // Init, StartVoice, ..., Stop, Term. Init stops at its first failure
    // and returns it (52 out of memory); Term releases whatever exists.
    static SNDRESULT Init();
    static void StartVoice();
    static void Stop();
    static void Term();
    // The low-level pool: created once by Init (or the renderer's Init).
    static SNDRESULT CreateLEnginePools();
    static void DestroyLEnginePools();

    // Frames the AX callback requested and that are not yet rendered.
    static uint32_t GetNumBufferNeededAndSubmit();
    // Renders one frame: commands, pipelines, clean-up.
    static void Perform();
    // The commands queued from here on belong to a new play event.
    static void NextPlayEvent();

    // 1, or 2 when no list item can be had.
    static SNDRESULT EnqueueAction(LEState state, CSndPBI* ctx);
    // A stop before the instance's pipeline exists destroys it at once (no
    // voice is ever taken); otherwise a stop command.
    static SNDRESULT EnqueueActionStop(CSndPBI* ctx);
    // Removes every queued command of ctx (the instance is going).
    static void DequeuePBI(CSndPBI* ctx);
    // Ends the pipeline that plays ctx now: its voices are freed and its
    // instances destroyed (Term), its commands dropped. A bank's unload
    // uses it so that no voice reads the bank's media after it goes.
    static void ReleasePBI(CSndPBI* ctx);

    // Mixing buses: all share the one volume m_fNextEnvVolume.
    static void SetBusVolume(uint32_t busID, float dB);
    static void ForceBusVolume(uint32_t busID, float dB);
    static void BypassEnvFx(uint32_t environmentID, bool bypass);
    // The slot serving the environment (made when needed), or -1.
    static int32_t GetEnvironmentalBus(uint32_t environmentID, CSndPBI* ctx);
    static int32_t CreateEnvMixBus();
    static void DestroyEnvMixBus(CSndVPLMixBusNode* bus);
    static uint32_t EnvSlotCount() { return m_uEnvSlots; }
    static CSndVPLMixBusNode* EnvBus(uint32_t slot) { return slot < m_uEnvSlots ? m_EnvBusArray[slot] : nullptr; }

    // AX interrupt context.
    static void CallbackAudioFrame();
    static void CallbackVoice(AXVPB* voice);

    // Allocation in the low-level pool (AXFX hooks too).
    static void* Alloc(uint32_t size, uint32_t align = 8);
    static void Free(void* block);
    static void* AllocWiiFx(uint32_t size);
    static void FreeWiiFx(void* block);

    // Introspection for the program's diagnostics and tests.
    static uint32_t PendingCommands() { return m_listCmd.Count(); }
    static uint32_t RunningPipelines() { return m_listVPLSrcs.Count(); }
    static uint32_t WaitingPipelines() { return m_listSrcsNotConnected.Count(); }
    static CSndVPLSrcCbxNode* FirstPipeline() { return m_listVPLSrcs.First(); }

    static SndPlatformInitSettings g_PDSettings;
    static volatile uint32_t m_uCallbackTick;
    static uint32_t m_ulPlayEventID;
    static uint32_t m_uChannelMask;
    static uint32_t m_uEnvSlots;
    static uint32_t m_uFeedbackSkip;
    static float m_fNextEnvVolume;
    static bool m_bIsPipelineDirty;
    static SndPriorityHolder m_priorityHolder;
    static const uint8_t* m_pZeroBuffer;
    static bool m_bIsAXCallbackRegistered;
    static bool m_bAIInit;
    static bool m_bAXInit;

private:
    static void ExecuteCmds();
    static void ProcessCommands();
    static CSndVPLSrcCbxNode* ResolveCommandVPL(SndLECmd& cmd);
    static SNDRESULT AddSound(SndLECmd& cmd);
    static SNDRESULT VPLCreateSource(CSndPBI* ctx, CSndVPLSrcCbxNode** out);
    static SNDRESULT VPLTryConnectSource(CSndPBI* ctx, CSndVPLSrcCbxNode* node);
    static void VPLDestroySource(CSndVPLSrcCbxNode* node);
    static void UpdateVoices(uint32_t frameSize);
    // Renders a motion pipeline's frames step by step and hands each step to
    // the device manager; the pipeline's last result.
    static SNDRESULT RunFeedbackVPL(CSndVPLSrcCbxNode* node, uint16_t frames, bool& pause);
    static void RemoveVPLSources();
    static void ExecuteCmd(SndLECmd& cmd, CSndVPLSrcCbxNode* node);

    static CSndLECmdList m_listCmd;
    static CSndVPLList m_listVPLSrcs;
    static CSndVPLList m_listSrcsNotConnected;
    static CSndVPLMixBusNode* m_EnvBusArray[kMaxEnvSlots];
    static AXUserCallback m_pPreviousCallback;
    static void* m_pSink;
};

// The low-level engine's pool; -1 until created.
extern SndMemPoolId g_LEngineDefaultPoolId;
