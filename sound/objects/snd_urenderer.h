// CSndURenderer: the upper renderer, the gate between the sound objects and
// the voices.
//
// A sound's Play hands its choice here: the renderer decides whether a new
// playback instance may exist (memory thresholds, the limit of 256
// non-virtual instances, the nodes' instance limits with their kill or
// virtual behaviour), resolves media the game supplies with the play
// (external sources), creates, initialises and starts the instance. It
// keeps every live instance in one list (in the order they were added,
// which settles the kill-newest tie of Kick), applies stop, pause and resume
// to them, owns the global limiter and the lists of bus and actor-mixer
// limiters that are evaluated every audio frame, and performs the
// instances' context notifications after the low-level engine's frame,
// where finished instances are terminated and deleted.
//
// One renderer: a class of static members. Audio thread, under g_csMain.
#pragma once

#include "sound/objects/snd_limiter.h"
#include "sound/snd_node_base.h"

class CSndSoundBase;
class CSndSource;
class CSndUsageSlot;
struct TransParams;
struct PriorityInfoCurrent;
struct SndSoundPositionRef;
enum SndCtxState : uint32_t;
enum SndCtxDestroyReason : uint32_t;

class CSndURenderer {
public:
    // Instances that may play at once outside the virtual ones.
    static constexpr uint32_t kMaxPhysicalVoices = 256;
    // Notification entries made at Init and kept in the free list.
    static constexpr uint32_t kPreallocatedNotifs = 64;

    struct ContextNotif {
        CSndPBI* pbi;
        SndCtxState state;
        SndCtxDestroyReason destroyReason;
        float duration;
    };

    // Empties the lists, prepares the notification queue (52 when its
    // entries cannot be had) and brings the low-level engine up.
    static SNDRESULT Init();
    // Ends the low-level engine, then every listed instance, the queue and
    // the limiters.
    static void Term();

    // Admits, creates and starts an instance of the sound: 1; 3 when a
    // limit or a memory threshold refuses it; 2 when it cannot be made;
    // an external source's own failure. The source may be replaced by a
    // copy for an external source.
    static SNDRESULT Play(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params);
    // Stop, pause and resume the sound's instances for the object (every
    // object when null) and playing ID (every ID when 0); 1.
    static SNDRESULT Stop(CSndSoundBase* sound, CSndRegisteredObj* object, TransParams& trans, uint32_t playingID);
    static SNDRESULT Pause(CSndSoundBase* sound, CSndRegisteredObj* object, TransParams& trans, uint32_t playingID);
    static SNDRESULT Resume(CSndSoundBase* sound, CSndRegisteredObj* object, TransParams& trans, bool isMasterResume,
                            uint32_t playingID);
    static SNDRESULT ProcessCommand(ESndActionParamType type, CSndSoundBase* sound, CSndRegisteredObj* object,
                                    uint32_t playingID, TransParams& trans, bool isMasterResume);
    // Gives the source a copy that plays the media the game supplied with
    // the play for the source's cookie (its file ID): a file by name, a
    // block of memory, or a file by ID. 1 with source replaced by the copy;
    // 2 without external sources or when none matches (source unchanged);
    // 52 when the copy cannot be made.
    static SNDRESULT ResolveExternalSource(CSndSource*& source, const SndPBIParams& params);
    // Whether the source's media are supplied with the play (codec 8).
    static bool IsExternalCodec(uint32_t pluginID);
    // Lists an instance another renderer made (the music renderer).
    static void EnqueueContext(CSndPBI* pbi);

    // The start priority of an instance of the sound on the object, and the
    // sound's maximum radius scaled by the object.
    static PriorityInfoCurrent _CalcInitialPriority(CSndSoundBase* sound, CSndRegisteredObj* object,
                                                    float& maxRadius);
    // The memory and physical-voice steps of Play (for the music renderer);
    // reason receives 0x22 or 0x21.
    static SNDRESULT ValidateLimits(float priority, uint32_t& reason);
    // The smallest distance of the positions to the listeners of the mask,
    // each divided by its listener's scaling; 0 when attached to one.
    static float GetMinDistance(const SndSoundPositionRef& ref);
    // 0 for kill the voice, else 1.
    static uint32_t GetVirtualBehaviorAction(uint32_t belowThresholdBehavior)
    {
        return belowThresholdBehavior == 1 ? 0 : 1;
    }

    // Chooses an instance to give way to a new one of that priority (among
    // the object's when one is given, counting toward nodeID's limit when
    // not 0): 1 when one was kicked or left to the limiters; 2, or 80 with
    // the virtual behaviour, when the new one loses.
    static SNDRESULT Kick(float priority, CSndRegisteredObj* object, uint32_t nodeID, bool killNewest,
                          bool useVirtualBehavior, CSndAudioNode*& kickedNode, KickFrom reason);
    // An instance left the virtual state; with allowKick it may push out
    // the lowest-priority instance when the physical limit is passed.
    static void DecrementVirtualCount(bool allowKick);

    static void EnqueueContextNotif(CSndPBI* pbi, SndCtxState state, SndCtxDestroyReason reason, float duration);
    // Performs the queued notifications (once per audio frame).
    static void PerformContextNotif();
    // Forgets the queued notifications of an instance that is going away
    // (a destroy notification does it for what follows it).
    static void DropContextNotifs(const CSndPBI* pbi);
    // Stops every instance that uses the bank and ends it at once.
    static void StopAllPBIs(const CSndUsageSlot* slot);
    static void InvalidateAllMotionPBIs();

    static void AddBusLimiter(CSndLimiter* limiter);
    static void RemoveBusLimiter(CSndLimiter* limiter);
    static void AddAMLimiter(CSndLimiter* limiter);
    static void RemoveAMLimiter(CSndLimiter* limiter);
    // Once per audio frame: forced virtual flags, then every limiter.
    static void ProcessLimiters();

    // The list of live instances.
    static CSndPBI* FirstPBI() { return m_listCtxs.first; }
    static uint32_t PBICount() { return m_listCtxs.count; }
    static uint32_t NotifCount();

    struct SPBIList {
        CSndPBI* first;
        CSndPBI* last;
        uint32_t count;
    };
    static SPBIList m_listCtxs;
    static uint32_t m_uNumVirtualizedSounds;
    static CSndLimiter m_GlobalLimiter;
    static CSndLimiter* m_pBusLimiters;  // head of the active bus limiters
    static CSndLimiter* m_pAMLimiters;   // head of the active actor-mixer limiters
};
