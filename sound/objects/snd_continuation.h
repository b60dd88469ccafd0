// Continuation lists: what a continuous run plays next at each of its
// continuous levels.
//
// A continuous play request (play kind not 0) carries ContParams with a
// counted CSndContinuationList. Each item is one level: a random/sequence
// container with its run's private play state and loop counter, or a
// multi-play item that joins the branches of a layer or switch container
// back into the run above it (CSndMultiPlayNode). The last item is the
// innermost level. The list is shared by the request, the continuous
// instances and the play-and-continue actions of the run; its reference
// count changes atomically, and the last release unregisters its
// multi-play items and destroys its items. Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_playlist.h"
#include "sound/snd_node_base.h"

class CSndRanSeqCntr;
class CSndMultiPlayNode;

// The continuous delay of a run whose next node could not play: 240 ms.
const int32_t kSndContinuousRetrySamples = 7680;

// Samples at 32 kHz of a time in milliseconds, rounded half away from 0.
int32_t sndContinuousSamples(float ms);

struct CSndContinueListItem {
    CSndRanSeqCntr* m_pContainer;             // counted; null for a multi-play item
    CSndContainerBaseInfo* m_pContainerInfo;  // owned: the run's play state
    SndLoop m_LoopingInfo;
    CSndMultiPlayNode* m_pMultiPlayNode;         // not counted
    CSndContinuationList* m_pAlternateContList;  // not counted here

    // Releases the container and the play state; the item is empty after.
    void Destroy();
    // A copy holding its own references (the state cloned); false when
    // the state cannot be cloned.
    bool Assign(const CSndContinueListItem& from);
};

class CSndContinuationList {
public:
    // An empty list with one reference; null when memory runs out.
    static CSndContinuationList* Create();
    void AddRef() { __atomic_add_fetch(&m_lRefCount, 1, __ATOMIC_ACQ_REL); }
    void Release();
    uint32_t RefCount() const { return uint32_t(__atomic_load_n(&m_lRefCount, __ATOMIC_ACQUIRE)); }

    uint32_t Count() const { return m_listItems.Count(); }
    bool IsEmpty() const { return m_listItems.Count() == 0; }
    CSndContinueListItem& Last() { return m_listItems[m_listItems.Count() - 1]; }
    CSndContinueListItem& Item(uint32_t i) { return m_listItems[i]; }
    // An empty item appended (the list grows by 2); null when it cannot
    // grow.
    CSndContinueListItem* AddItem();
    // The last item destroyed and removed.
    void RemoveLast();
    void RemoveAll();

private:
    CSndContinuationList() = default;
    ~CSndContinuationList() { RemoveAll(); }
    int32_t m_lRefCount = 1;
    CSndPodArray<CSndContinueListItem> m_listItems{2};
};

// A counted reference to a request's continuation list that a function
// keeps and replaces; released when it goes.
class CSndContinuationRef {
public:
    CSndContinuationRef() = default;
    explicit CSndContinuationRef(CSndContinuationList* list) { Set(list); }
    ~CSndContinuationRef() { Set(nullptr); }
    CSndContinuationRef(const CSndContinuationRef&) = delete;
    CSndContinuationRef& operator=(const CSndContinuationRef&) = delete;
    // Takes a reference on list (may be null) and drops the old one.
    void Set(CSndContinuationList* list);
    // Holds list without taking a reference (one the caller gives up).
    void Adopt(CSndContinuationList* list);
    CSndContinuationList* Get() const { return m_pList; }

private:
    CSndContinuationList* m_pList = nullptr;
};

// What continuing a run decided: the next node and the transition of the
// container that chose it.
struct SndNextInRun {
    uint32_t nodeID;  // 0: none
    uint8_t transitionMode;
    float transitionTime;  // ms
};

enum ESndRunStep {
    eSndRunStep_Next,      // a next node was found
    eSndRunStep_Over,      // the list ran out (it is empty)
    eSndRunStep_Kept,      // a multi-play node keeps the run for another branch; the list is dropped
    eSndRunStep_Deferred,  // preliminary: a multi-play join is left for the end of the instance
};

// Walks the list from its last item for the next node of the run of
// `object`: an item whose container has nothing more is destroyed and its
// level dropped from the history, which is trimmed to its continuous
// levels; the chosen position goes into the history's top level. A
// multi-play item hands the run back to the list its node gives (held in
// `list` from then on). With `preliminary`, a multi-play join is made
// only when the container reached through it starts by interval (mode 5).
ESndRunStep sndFindNextInRun(CSndContinuationRef& list, CSndRegisteredObj* object, SndPlayHistory& history,
                             bool preliminary, SndNextInRun& next);

// Posts the play-and-continue action that plays the next node of a run
// for the object. 1; 2 when the action or its pending instance cannot be
// made (nothing is posted).
struct SndContinuePost {
    CSndContinuationList* list;
    uint32_t nodeID;
    CSndAudioNode* instigator;
    const SndPlayHistory* history;
    CSndRegisteredObj* object;
    SndPlayingID playingID;
    uint64_t customParam;
    uint32_t pauseCount;
    uint32_t sequenceID;      // sample-accurate successor, else 0
    bool firstPlay;
    bool startPaused;
    int32_t delaySamples;
    CSndPBI* fadeBack;        // cross-fade: the instance fading out
    int32_t fadeBackMs;
    uint32_t fadeBackCurve;
    bool pauseWhenDelayed;    // hold the pending action paused
    // The run's fades the next instance joins, with their fade-out flags;
    // fadesMustAttach: nothing is posted when the action cannot hold them.
    CSndTransition* playStop;
    bool playStopFading;
    CSndTransition* pauseResume;
    bool pauseResumeFading;
    bool fadesMustAttach;
    SndPathInfo path;  // the run's path, none when null
};
SNDRESULT sndPostContinue(const SndContinuePost& post);

// Installs the continuation lists' entries of the core's table.
void installSndContinuationSystems();
void uninstallSndContinuationSystems();
