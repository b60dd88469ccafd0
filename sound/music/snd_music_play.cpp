// How music nodes reach their contexts: a segment played alone, the
// contexts a segment makes, and the stop, pause, resume and seek actions
// handed to the music renderer.
#include "sound/music/snd_matrix_ctx.h"
#include "sound/music/snd_music_renderer.h"
#include "sound/music/snd_music_segment.h"

#include <algorithm>

// Connects music nodes to the contexts that play them and to the music renderer that controls
// them. Playing a node alone creates its context without a parent, then starts it with the
// request's fade and the first segment's remaining look-ahead. Stop, pause, resume and seek
// requests create nothing: they are translated into renderer calls that name the node and the game
// object.
SNDRESULT CSndMusicNode::PlayTopLevel(SndPBIParams& params)
{
    UserParams user = {params.customParam, 0, params.externalSources, params.playingID};
    CSndSegmentBucket* first = nullptr;
    CSndMatrixAwareCtx* ctx = CreateContext(nullptr, params.gameObject, user, first);
    if (!ctx)
        return SND_Fail;
    ctx->EndInit();
    const TransParams* fade = params.fadeIn;
    // Can only be read after CreateContext has filled in the first bucket; with no bucket or no
    // segment context the start is not delayed.
    const int32_t lead = first && first->SegmentCtx() ? first->SegmentCtx()->RemainingLookAhead() : 0;
    return ctx->_Play(fade ? fade->TransitionTime : 0, fade ? fade->eFadeCurve : eSndCurve_Linear, lead, 0);
}

SNDRESULT CSndMusicSegment::Play(SndPBIParams& params)
{
    return PlayTopLevel(params);
}

CSndMatrixAwareCtx* CSndMusicSegment::CreateContext(CSndMusicCtx* parent, CSndRegisteredObj* gameObject,
                                                     UserParams& userParams, CSndSegmentBucket*& firstBucket)
{
    // The parent (or, at the top, the segment's own chain through its
    // segment context) holds it once made.
    return sndInitMusicContext(new CSndSequencableSegmentCtx(this, parent), firstBucket,
                               [&](CSndSequencableSegmentCtx* ctx) { return ctx->Init(gameObject, userParams, firstBucket); });
}

CSndSegmentCtx* CSndMusicSegment::CreateSegmentCtxAndAddRef(CSndMusicCtx* parent, CSndRegisteredObj* gameObject,
                                                           UserParams& userParams)
{
    CSndSegmentCtx* ctx = new CSndSegmentCtx(this, parent);
    if (!ctx)
        return nullptr;
    // Taken before Init so that the context outlives a failing Init. On success this reference
    // passes to the caller, who must release it.
    ctx->AddRef();
    if (ctx->Init(gameObject, userParams) != SND_Success) {
        // The stop comes before the release, while the pointer is certain to be valid.
        ctx->OnStopped(0);
        ctx->Release();
        return nullptr;
    }
    return ctx;
}

void CSndMusicSegment::SeekToRenderer(CSndRegisteredObj* object, const SeekActionParams& seek)
{
    const bool snap = (seek.uSeekFlags & SeekActionParams::kSnapToMarker) != 0;
    if (seek.uSeekFlags & SeekActionParams::kRelative) {
        // Holds the fraction within 0 to 1, so 1.3 becomes 1 and -0.2 becomes 0. With the
        // arguments in this order a NaN becomes 0 as well.
        const float fraction = std::min(1.0f, std::max(0.0f, seek.fSeekPercent));
        CSndMusicRenderer::SeekPercent(this, object, fraction, snap);
    } else {
        CSndMusicRenderer::SeekTimeAbsolute(this, object, seek.iSeekTime, snap);
    }
}

void CSndMusicNode::ActionToRenderer(const ActionParams& params, CSndRegisteredObj* object, SndPlayingID playingID)
{
    const TransParams fade = {params.transitionMs, params.curve};
    // Other action types do nothing here; ExecuteAction still hands them to the base class.
    switch (params.eType) {
    case eSndActionParam_Stop:
        CSndMusicRenderer::Stop(this, object, fade, playingID);
        break;
    case eSndActionParam_Pause:
        CSndMusicRenderer::Pause(this, object, fade);
        break;
    case eSndActionParam_Resume:
        CSndMusicRenderer::Resume(this, object, fade, params.isMasterResume);
        break;
    default:
        break;
    }
}
