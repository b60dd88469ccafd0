// Where the music nodes meet the music renderer and the music contexts:
// a segment played alone, the contexts a segment makes, and the stop,
// pause, resume and seek actions handed to the renderer's contexts.
#include "sound/music/snd_music_node.h"
#include "sound/music/snd_music_segment.h"

void CSndMusicNode::ActionToRenderer(const ActionParams&, CSndRegisteredObj*, SndPlayingID)
{
}

void CSndMusicSegment::SeekToRenderer(CSndRegisteredObj*, const SeekActionParams&)
{
}

SNDRESULT CSndMusicSegment::Play(SndPBIParams&)
{
    return SND_Fail;
}

CSndMatrixAwareCtx* CSndMusicSegment::CreateContext(CSndMusicCtx*, CSndRegisteredObj*, UserParams&,
                                                    CSndSegmentBucket*&)
{
    return nullptr;
}

CSndSegmentCtx* CSndMusicSegment::CreateSegmentCtxAndAddRef(CSndMusicCtx*, CSndRegisteredObj*, UserParams&)
{
    return nullptr;
}
