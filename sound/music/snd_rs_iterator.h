// SndRSIterator: the walk through a music playlist's tree that yields the
// segments to play, one after the other.
//
// It keeps a stack of the groups from the root down to the group of the
// current segment (RSStackItem: the group, its loops left and, for a
// continuous group, the play state of this run). Which child of a group
// comes next is decided by the shared selection rules of the play states
// (snd_playlist.h): in sequence, or at random (standard or shuffle,
// weighted or not, with avoid-repeat). A leaf may repeat its segment; a
// step group plays one child each time the walk reaches it and keeps its
// place across plays of the container.
//
// Look-ahead: from Init until EndInit, the first change to a step group's
// shared play state first saves a copy of it; EndInit drops the copies (the
// changes stand), JumpTo puts them back (the changes are undone). A
// playlist context can so look at its first segments before it commits.
//
// One iterator lives in each playlist context, which reads CurrentSegment,
// CurrentItem and IsValid after each call. Audio thread, under g_csMain.
#pragma once

#include "sound/music/snd_music_ranseq.h"

class SndRSIterator {
public:
    // The record of one group being played.
    struct RSStackItem {
        CSndRSSub* pGroup;
        SndLoop loop;  // loops left; step groups: always infinite for selection
        int16_t stepLoops;  // a step group's loops left, counted per step
        CSndContainerBaseInfo* pOwnState;  // continuous groups: this run's play state

        // 1, or 2 when a continuous group has no children or its play
        // state cannot be made.
        SNDRESULT Init(CSndRSSub* group);
        // The group's play state: its own or the shared one (none when it
        // cannot be had).
        CSndContainerBaseInfo* PlayState() const;
    };

    explicit SndRSIterator(CSndMusicRanSeqCntr* container) : m_pContainer(container) {}
    ~SndRSIterator() {}
    SndRSIterator(const SndRSIterator&) = delete;
    SndRSIterator& operator=(const SndRSIterator&) = delete;

    // Positions the iterator on the first segment of a fresh play, in
    // look-ahead mode. 1, or 2 when there is none or memory is short.
    SNDRESULT Init();
    // Commits the look-ahead: the saved copies are dropped.
    void EndInit();
    // Frees the stack (with the runs' play states) and the saved copies.
    void Term();
    // The next segment: the current one again while its leaf repeats; ID 0
    // (valid) at the end; valid false when asked again after the end.
    void JumpNext();
    // Restarts the walk at the playlist item (the first in depth-first
    // order with that ID), undoing the look-ahead's changes. 1, or 2.
    SNDRESULT JumpTo(uint32_t playlistItemID);
    // JumpNext's step without the segment repeat; every group walked into
    // is pushed as it is. 1 on a segment, 2 otherwise.
    SNDRESULT JumpNextInternal();

    uint32_t CurrentSegment() const { return m_uCurrentSegment; }
    uint32_t CurrentItem() const { return m_uCurrentItem; }
    bool IsValid() const { return m_bValid; }
    void SetValid(bool valid) { m_bValid = valid; }
    bool IsLookAhead() const { return m_bLookAhead; }
    uint32_t Depth() const { return m_stack.Count(); }
    uint32_t SavedCount() const { return m_saved.Count(); }

private:
    struct SSavedState {
        CSndRSSub* pGroup;
        CSndContainerBaseInfo* pCopy;
    };
    enum EWalk { eWalk_Segment, eWalk_End, eWalk_Fail };

    // Walks from the node (a child of the top group, or the root) down to
    // a segment leaf. strict: groups are pushed without the children and
    // segment-leaf test. stepRule: ascending after an exhausted child
    // counts a step of the step groups above.
    EWalk descend(CSndRSNode* node, bool strict, bool stepRule);
    // Selects in the top group and walks from there.
    EWalk selectAndDescend(bool strict, bool stepRule);
    // The child selected in the top group, ascending past exhausted
    // groups; none when the stack runs empty.
    CSndRSNode* selectInTop(bool stepRule);
    // Selections a walk may make without reaching a segment.
    uint32_t stepBound() const;
    // The step rule from the top group: selects in it, or pops it and
    // looks at the next; false when the stack runs empty.
    bool applyStepRule();
    // The position selected in the top group; exhausted when its loops are
    // used up (or it has no play state).
    uint16_t select(RSStackItem& item, bool& exhausted);
    bool push(CSndRSSub* group);
    void pop();
    void emptyStack();
    void dropSaved();
    // In look-ahead mode, keeps a copy of the group's shared play state
    // before its first change.
    void saveShared(CSndRSSub* group);
    void forceSelect(RSStackItem& item, CSndRSNode* next);
    void setSegment(const CSndRSSegment* leaf);
    void endWithoutSegment();
    // FindAndSelect: the path from node down to the first item with the ID.
    SNDRESULT findAndSelect(CSndRSNode* node, uint32_t itemID, CSndPodArray<CSndRSNode*>& path, bool& found,
                            uint32_t depth);

    CSndMusicRanSeqCntr* m_pContainer;
    CSndPodArray<RSStackItem> m_stack{5};
    uint32_t m_uCurrentSegment = 0;
    uint32_t m_uCurrentItem = 0;
    bool m_bValid = false;
    CSndPodArray<SSavedState> m_saved{8};
    bool m_bLookAhead = true;
    int16_t m_iSegmentLoops = 0;
    uint32_t m_uSteps = 0;  // selections of the present walk
};
