/*
 * Owns at most one open Bink video and remembers what is needed to start it again: file name,
 * sound tracks and exit input delay. Opening replaces the current video, and closing can either
 * keep the remembered name and tracks for bReOpen or drop them. Sound tracks have to be chosen
 * before the open they are meant for.
 */
#include "engine/render/video_player.h"

#include "engine/core/strlist.h"
#include "engine/render/bink_video.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

const char kVideoFileExt_Bink[] = ".bik";
char CVideoPlayer::defaultFileExt[16] = "";
CVideoPlayer vidPlayer;

// Fills the extension only while none is set, so one chosen earlier stays and repeated calls
// change nothing.
void CVideoPlayer::initPlatformVideoFileExtensions()
{
    if (defaultFileExt[0] == '\0' && strlen(kVideoFileExt_Bink) < sizeof defaultFileExt)
        snprintf(defaultFileExt, sizeof defaultFileExt, "%s", kVideoFileExt_Bink);
}

bool CVideoPlayer::open(const char* name, String& error, CStrList& warnings)
{
    // The old video goes first, so a failed open leaves no video at all.
    if (mVideo) {
        delete mVideo;
        mVideo = nullptr;
    }
    if (!name)
        name = "";
    // bReOpen passes mFileName itself, and snprintf must not copy a buffer onto itself. The name
    // is stored before any check, so it stays remembered after a failure.
    if (name != mFileName)
        snprintf(mFileName, sizeof mFileName, "%s", name);
    char fullName[96];
    const char* dot = strrchr(mFileName, '.');
    const char* slash = strrchr(mFileName, '\\');
    const char* fwd = strrchr(mFileName, '/');
    // A dot before the last separator belongs to a folder: "clips.v2/intro" has no extension and
    // gets the default one.
    if (!dot || (slash && slash > dot) || (fwd && fwd > dot)) {
        if (defaultFileExt[0] == '\0') {
            error = "No default video file extension set";
            return false;
        }
        snprintf(fullName, sizeof fullName, "%s%s", mFileName, defaultFileExt);
        // Moves dot into fullName, to the start of the added extension, for the comparison below.
        dot = fullName + strlen(mFileName);
    } else {
        snprintf(fullName, sizeof fullName, "%s", mFileName);
        dot = fullName + (dot - mFileName);
    }
    if (strcasecmp(dot, kVideoFileExt_Bink) != 0) {
        error.printf("Unable to open file %s", fullName);
        return false;
    }
    CBinkVideo* video = new (std::nothrow) CBinkVideo();
    if (!video) {
        error = "Unable to allocate bink video";
        return false;
    }
    mVideo = video;
    if (!mVideo->open(fullName, error, warnings)) {
        delete mVideo;
        mVideo = nullptr;
        return false;
    }
    return true;
}

bool CVideoPlayer::open(const char* name)
{
    FastString error;
    CStrList warnings;
    return open(name, error, warnings);
}

// With no remembered name there is nothing to reopen, and that counts as success. The delay is
// applied again because open creates a new video object.
bool CVideoPlayer::bReOpen()
{
    if (mFileName[0] == '\0')
        return true;
    BinkSetSoundTrack(mSoundTrackCount, mSoundTracks);
    if (!open(mFileName))
        return false;
    if (mVideo)
        mVideo->setExitInputDelay(mExitInputDelay);
    return true;
}

void CVideoPlayer::close(bool forget)
{
    // Forgetting goes back to a single track with id 0. Without it, bReOpen can start the same
    // file again.
    if (forget) {
        mSoundTrackCount = 1;
        memset(mSoundTracks, 0, sizeof mSoundTracks);
        mFileName[0] = '\0';
    }
    if (mVideo) {
        delete mVideo;
        mVideo = nullptr;
    }
}

void CVideoPlayer::setExitInputDelay(float seconds)
{
    // Without a video the delay is dropped, not kept for the next one.
    if (!mVideo)
        return;
    mVideo->setExitInputDelay(seconds);
    mExitInputDelay = seconds;
}

void CVideoPlayer::setSoundTrack(unsigned count, const unsigned* ids)
{
    if (count > unsigned(kMaxSoundTracks))
        count = kMaxSoundTracks;
    if (!ids)
        count = 0;
    // Kept so that bReOpen can select the same tracks again; null ids select none.
    mSoundTrackCount = count;
    for (unsigned i = 0; i < count; ++i)
        mSoundTracks[i] = ids[i];
    BinkSetSoundTrack(count, mSoundTracks);
}

void CVideoPlayer::renderToTexture(int n)
{
    if (n < 0 || n >= kMaxSpecialTextures)
        return;
    float a, r, g, b;
    // Colour and window are read before the target is set up, because the calls below overwrite
    // both; they are put back once rendering to the texture has ended.
    CMini3D::getARGB(&a, &r, &g, &b);
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    CMini3D::beginRenderToTexture(n, 0);
    CMini3D::setWindow(0, 0, float(gSpecialTextures.renderTextureSize[n][0]),
                       float(gSpecialTextures.renderTextureSize[n][1]));
    CMini3D::setARGB(0u);
    CMini3D::clear(0x11);
    render();
    CMini3D::endRenderToTexture();
    CMini3D::setARGB(a, r, g, b);
    CMini3D::setWindow(x1, y1, x2, y2);
}
