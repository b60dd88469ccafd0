// SndPendingAction, one action instance waiting for its launch tick, and
// CSndPendingList, the ordered lists that hold them (the audio manager's
// pending list, keyed by launch tick, and paused list, keyed by the
// action's target element).
//
// An instance holds a reference on its action, its game object and its
// external sources; the audio manager owns it from EnqueueOrExecuteAction
// until it runs or is flushed. Audio thread only.
#pragma once

#include "sound/snd_engine_api.h"

class CSndAction;
class CSndRegisteredObj;

struct SndPendingAction {
    // Takes a reference on the object (may be null); clears the rest.
    explicit SndPendingAction(CSndRegisteredObj* object);
    // Drops the references on the object and the external sources (the
    // action's is dropped by whoever runs or flushes the instance).
    virtual ~SndPendingAction();
    // Transition users: only continuous plays use it.
    virtual void TransUpdateValue(uint32_t target, float value, bool done);

    // Allocated from the default pool; null when it is full.
    static SndPendingAction* Create(CSndRegisteredObj* object);
    static void Destroy(SndPendingAction* instance);

    CSndAction* pAction = nullptr;
    uint32_t LaunchTick = 0;
    uint32_t LaunchFrameOffset = 0;  // samples beyond whole ticks (0-95)
    uint32_t PausedTick = 0;
    SndCustomParamType UserParam = {};
    SndPlayingID PlayingID = 0;
    uint32_t ulPauseCount = 0;
    CSndRegisteredObj* pGameObj = nullptr;
};

class CSndPendingList {
public:
    static const uint32_t kPreallocated = 32;

    // 1, or 52 when the node block cannot be had.
    SNDRESULT Init();
    // Frees the nodes (the instances must have been flushed).
    void Term();

    // Inserts after every node with a key not above key (first in, first out
    // among equals); false when no node can be had.
    bool Insert(uint32_t key, SndPendingAction* instance);
    bool Remove(SndPendingAction* instance);
    bool Contains(const SndPendingAction* instance) const;
    // The first instance and its key, or null.
    SndPendingAction* First(uint32_t* key = nullptr) const;
    uint32_t Count() const { return m_uCount; }

    // Calls f(instance) for each instance in order; an instance for which f
    // returns true is unlinked (f then owns it). f may not touch this list.
    template <class F>
    void Filter(F f)
    {
        SNode** link = &m_pHead;
        while (*link) {
            SNode* node = *link;
            if (f(node->instance)) {
                *link = node->next;
                freeNode(node);
            } else {
                link = &node->next;
            }
        }
    }

private:
    struct SNode {
        SNode* next;
        uint32_t key;
        SndPendingAction* instance;
    };
    SNode* takeNode();
    void freeNode(SNode* node);

    SNode* m_pHead = nullptr;
    SNode* m_pFree = nullptr;
    SNode* m_pBlock = nullptr;
    uint32_t m_uCount = 0;
};
