// CSndMultiPlayNode: the base of the containers that start several
// children for one request (layer and switch containers).
//
// Inside a continuous run each started child is a branch with its own
// continuation list ending in a multi-play item that points back at the
// request's list. The node counts, per request list, the branches still
// running in its registry; the branch that finishes last takes the
// request's list back and continues the run, the others just end. Entries
// hold a reference on their list; freed entries keep it until they are
// reused or the node terminates. Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_container_base.h"
#include "sound/objects/snd_continuation.h"

// The continuation parameters of one branch: the request's, with a list
// of the branch's own (empty at first, owned).
struct SndContParamsAndPath {
    explicit SndContParamsAndPath(const ContParams& from);
    ~SndContParamsAndPath();
    SndContParamsAndPath(const SndContParamsAndPath&) = delete;
    SndContParamsAndPath& operator=(const SndContParamsAndPath&) = delete;
    ContParams params;
};

class CSndMultiPlayNode;

// The request's list, counted in the node's registry while the node starts
// its children, so that no branch takes it back meanwhile.
class SafeContinuationList {
public:
    SafeContinuationList(const SndPBIParams& request, CSndMultiPlayNode* node);
    ~SafeContinuationList() { m_list.Set(nullptr); }
    CSndContinuationList* Get() const { return m_list.Get(); }

private:
    CSndContinuationRef m_list;
};

class CSndMultiPlayNode : public CSndContainerBase {
public:
    static const uint32_t kPreallocatedEntries = 16;

    // The registry's first entries: 1, or 52.
    SNDRESULT Init();
    // Empties the registry (each list released) and frees it.
    void Term();
    ~CSndMultiPlayNode() override { Term(); }

    virtual bool IsContinuousPlayback() const { return false; }

    // Ends the branch's list with a multi-play item that leads back to the
    // safe list: 1; 52 when the list cannot grow or the request has no
    // list (the branch's list is then released).
    SNDRESULT AddMultiplayItem(SndContParamsAndPath& branch, const SndPBIParams& request, SafeContinuationList& safe);
    // The list the last finishing branch continues with, or null while
    // other branches run (or in continuous-validation mode).
    CSndContinuationList* ContGetList(CSndContinuationList* list);
    // One branch fewer for the list. 1.
    SNDRESULT ContUnrefList(CSndContinuationList* list);
    // A continuous request none of whose children started continues the
    // run above: 1, or PlayAndContinueAlternate's answer.
    SNDRESULT PlayAndContinueAlternateMultiPlay(SndPBIParams& request);
    // Plays one child for the request. A normal request: with a copy of
    // it. A continuous one: with the branch's own continuation parameters,
    // the request's list taken back when the child is the only one
    // (single), else a new list ending in a multi-play item. The request's
    // sequence ID goes with it as it is. The child's answer, or
    // AddMultiplayItem's failure.
    SNDRESULT PlayBranch(CSndAudioNode* child, const SndPBIParams& request, bool continuous, bool single,
                         SafeContinuationList& safe);
    // The branches counted for the list (0 without an entry).
    uint32_t RegistryCount(const CSndContinuationList* list) const;
    // Adds one to the list's count (an entry of 1 when new; nothing when no
    // entry can be had).
    void Register(CSndContinuationList* list);

protected:
    explicit CSndMultiPlayNode(uint32_t id) : CSndContainerBase(id) {}

private:
    struct SEntry {
        CSndContinuationList* list;  // counted
        uint32_t count;
        SEntry* next;
    };
    SEntry* Find(const CSndContinuationList* list) const;
    void Unlink(SEntry* entry);
    SEntry* m_pUsed = nullptr;
    SEntry* m_pFree = nullptr;
    SEntry* m_pBlock = nullptr;  // the preallocated entries
};
