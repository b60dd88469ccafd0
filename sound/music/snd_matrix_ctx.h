// Matrix-aware contexts: music contexts with a timeline of their own that
// a matrix sequencer drives.
//
// CSndMatrixAwareCtx is what the music renderer keeps for each played
// music node (top level, with its own sequencer) and what a music switch
// creates for each destination (sharing its parent's sequencer).
// CSndSequencableSegmentCtx is a segment played by itself: a context that
// is also its own segment chain, holding one bucket for the segment
// (started from its pre-entry), an end bucket at its exit cue and a stop
// at the end of its post-exit. The playlist context comes with the music
// playlists. Audio thread, under g_csMain.
#pragma once

#include "sound/music/snd_segment_chain.h"

class CSndMatrixSequencer;
class CSndMusicNode;

class CSndMatrixAwareCtx : public CSndMusicCtx {
public:
    explicit CSndMatrixAwareCtx(CSndMusicCtx* parent) : CSndMusicCtx(parent) {}

    // With a parent: connects and shares its sequencer (1). Without:
    // registers with the music renderer, which makes its sequencer.
    SNDRESULT Init(CSndRegisteredObj* gameObject, UserParams& user);
    virtual void EndInit() {}
    virtual SNDRESULT SeekTimeAbsolute(int32_t& ms, bool snapToCue) { return SND_Fail; }
    virtual SNDRESULT SeekPercent(float& fraction, bool snapToCue) { return SND_Fail; }
    virtual SNDRESULT GetPlayingSegmentInfo(SndSegmentInfo& info);
    virtual void Process(int32_t n) = 0;
    virtual void ProcessRelative(int32_t t, int32_t n) = 0;
    virtual CSndSegmentChain* GetActiveChain() = 0;
    virtual bool IsNullCtx() const { return false; }
    virtual CSndMusicNode* Node() const = 0;
    virtual void PerformDelayedSwitchChange() {}
    virtual bool CanRestartPlaying(CSndTimeSequencedItem*) { return true; }
    virtual void RestartPlaying(CSndTimeSequencedItem*) {}
    // This context or one above it has a switch transition still to come
    // (the music switch contexts answer for themselves).
    virtual bool HasOrAscendentHasPendingTransition();
    // A playlist context starts again at the item (a switch rule's jump):
    // the new first bucket, or null. Others have nothing to jump to and
    // answer their active chain's first bucket.
    virtual CSndSegmentBucket* JumpToSegment(uint32_t segmentID);

    SNDRESULT Prepare(const SndMusicTransDestRule& rule, int32_t syncPosition, int32_t& lookAhead);
    CSndTimeSequencedItem* GetActiveItem();
    void SetSequencer(CSndMatrixSequencer* sequencer) { m_pSequencer = sequencer; }
    CSndMatrixSequencer* Sequencer() const { return m_pSequencer; }

    CSndMatrixAwareCtx* pNextTopLevel = nullptr;

protected:
    void OnLastReleaseAtTop() override;

    CSndMatrixSequencer* m_pSequencer = nullptr;
};

// A matrix-aware context that is its own segment chain (a segment played
// by itself, a playlist): it processes its chain each frame and clears it
// when it stops.
class CSndChainCtx : public CSndMatrixAwareCtx, public CSndSegmentChain {
public:
    explicit CSndChainCtx(CSndMusicCtx* parent) : CSndMatrixAwareCtx(parent) {}
    void Process(int32_t n) override;
    void ProcessRelative(int32_t t, int32_t n) override { ProcessRelativeChainItems(t, n); }
    CSndSegmentChain* GetActiveChain() override { return this; }
    CSndMatrixAwareCtx* MatrixAwareCtx() override { return this; }
    void OnStopped(uint32_t offset) override;
};

// The life a music node's CreateContext gives a new context: init(ctx)
// runs with a reference held; on failure the context stops and goes (null
// and no first bucket), on success the creation reference goes and the
// context lives on what holds it (its children, or itself).
template <class Ctx, class InitFn>
CSndMatrixAwareCtx* sndInitMusicContext(Ctx* ctx, CSndSegmentBucket*& firstBucket, InitFn init)
{
    firstBucket = nullptr;
    if (!ctx)
        return nullptr;
    ctx->AddRef();
    if (init(ctx) != SND_Success) {
        firstBucket = nullptr;
        ctx->OnStopped(0);
        ctx->Release();
        return nullptr;
    }
    ctx->Release();
    return ctx;
}

class CSndSequencableSegmentCtx : public CSndChainCtx {
public:
    // Holds a reference on the segment.
    CSndSequencableSegmentCtx(CSndMusicSegment* segment, CSndMusicCtx* parent);
    ~CSndSequencableSegmentCtx() override;

    // The chain, the context, then the segment's chain from its pre-entry.
    SNDRESULT Init(CSndRegisteredObj* gameObject, UserParams& user, CSndSegmentBucket*& firstBucket);
    SNDRESULT SeekTimeAbsolute(int32_t& ms, bool snapToCue) override;
    SNDRESULT SeekPercent(float& fraction, bool snapToCue) override;
    SNDRESULT GetPlayingSegmentInfo(SndSegmentInfo& info) override;
    CSndMusicNode* Node() const override;

    // Buckets for the segment from segment position start: 1, or 2.
    SNDRESULT SetupSegmentChain(CSndRegisteredObj* gameObject, UserParams& user, int32_t start,
                                CSndSegmentBucket*& firstBucket);
    CSndMusicSegment* Segment() const { return m_pSegment; }

private:
    SNDRESULT restartAt(int32_t position);

    CSndMusicSegment* m_pSegment;
};
