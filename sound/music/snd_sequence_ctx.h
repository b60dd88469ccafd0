// CSndSequenceCtx: the music context of a played music playlist.
//
// It is a matrix-aware context and its own segment chain: its playlist
// iterator (SndRSIterator) yields the segments one after the other, and
// the context appends a bucket for each, linked to the one before by the
// playlist's transition rule (with the rule's transition segment, when it
// names one, in a bucket of its own). It keeps the chain two buckets ahead
// of the active one (three while a transition prepares it), so a segment's
// successor is always scheduled, and prepared for streaming, before the
// segment reaches its sync point. A segment that cannot be found or made
// ends the playlist there with an empty bucket; what is scheduled plays on.
//
// The context holds a reference on its playlist; its iterator's valid flag
// is its permission to grow the chain. Audio thread, under g_csMain.
#pragma once

#include "sound/music/snd_matrix_ctx.h"
#include "sound/music/snd_rs_iterator.h"

class CSndSequenceCtx : public CSndChainCtx {
public:
    // Holds a reference on the playlist.
    CSndSequenceCtx(CSndMusicRanSeqCntr* playlist, CSndMusicCtx* parent);
    ~CSndSequenceCtx() override;

    // The chain, the context, the iterator; then the first segment's
    // bucket (handed out) and what follows it. 1, or 2 when the playlist
    // yields no segment that can be made.
    SNDRESULT Init(CSndRegisteredObj* gameObject, UserParams& user, CSndSegmentBucket*& firstBucket);
    // Commits the iterator's look-ahead.
    void EndInit() override { m_iterator.EndInit(); }
    CSndMusicNode* Node() const override;

    // The bucket of the iterator's next segment (the first of two with a
    // transition segment), or none at the end of the playlist.
    CSndSegmentBucket* ScheduleNextSegment();
    // A bucket for the destination segment (0: an empty end bucket) after
    // the source bucket, by the rule; none, or the last bucket on a fatal
    // error.
    CSndSegmentBucket* AppendBucket(const SndMusicTransitionRule& rule, CSndSegmentBucket* source,
                                    uint32_t destinationID);
    // Starts again at the playlist item (0: the first bucket as it is);
    // the new active bucket, or none. The caller holds a reference.
    CSndSegmentBucket* JumpToSegment(uint32_t playlistItemID) override;
    // A switch branching off this playlist: what follows the branch may
    // start again when no bucket of the chain was reverted.
    bool CanRestartPlaying(CSndTimeSequencedItem* branch) override;
    void RestartPlaying(CSndTimeSequencedItem* branch) override;

    CSndSegmentBucket* ForceGrow(int32_t& time) override;
    void UpdateChainLength(CSndTimeSequencedItem* item, int32_t time) override;
    CSndSegmentBucket* HandleFatalError() override;

    CSndMusicRanSeqCntr* Playlist() const { return m_pPlaylist; }
    SndRSIterator& Iterator() { return m_iterator; }

private:
    CSndMusicRanSeqCntr* m_pPlaylist;
    SndRSIterator m_iterator;
};
