/*
 * Plays one Bink video from disc and draws it, holding a kit handle and the texture set the kit
 * decodes into. openWII installs the allocators, opens the file, creates the textures and
 * registers them; close undoes this and is also the way out when opening fails. While a video is
 * open, process decodes a frame once it is due, and render or selectTextures puts the current one
 * on the GPU. Drawing state is shared with the rest of the renderer, so close and render take the
 * CMini3D mutex and reset the back end's states after the kit has touched them.
 */
#include "engine/render/bink_video.h"

#include "engine/core/heap.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/video_hooks.h"
#include "engine/render/wiirend.h"
#include "engine/render/wiirend_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

HBINK gBink = nullptr;

namespace {

const char kGameImageLocation[] = "/";
const char kMovieFileExtension[] = ".bik";

void* binkAlloc(u32 bytes)
{
    return ourMalloc2(int(bytes));
}

void binkFree(void* memory)
{
    ourFree(memory);
}

}  // namespace

// The extension is cut only when its dot comes after the last separator: "movies\intro.avi" gives
// "/movies/intro.bik", while "v1.2/intro" keeps its dot and gives "/v1.2/intro.bik". A null name
// counts as empty, and names are cut at 255 characters.
void CBinkVideo::makeDiscPath(const char* name, char* path, int size)
{
    char stem[256];
    snprintf(stem, sizeof stem, "%s", name ? name : "");
    char* dot = strrchr(stem, '.');
    char* slash = strrchr(stem, '\\');
    char* fwd = strrchr(stem, '/');
    if (dot && (!slash || dot > slash) && (!fwd || dot > fwd))
        *dot = '\0';
    for (char* p = stem; *p; ++p)
        if (*p == '\\')
            *p = '/';
    snprintf(path, size_t(size), "%s%s%s", kGameImageLocation, stem, kMovieFileExtension);
}

bool CBinkVideo::open(const char* name, String& error, CStrList& warnings)
{
    // Makes the next process call restart the exit input delay for the new video.
    mDelayStarted = false;
    return openWII(name, error, warnings);
}

bool CBinkVideo::openWII(const char* name, String& error, CStrList&)
{
    // A video that is still open is released first, so its handle and textures are not lost when
    // the members are overwritten.
    close(false);
    // The allocators and sound system have to be set before BinkOpen, which uses them.
    BinkSetMemory(binkAlloc, binkFree);
    BinkSetSoundSystem(BinkOpenAX, binkAlloc, binkFree);
    BinkSetIOSize(0x200000);
    char path[300];
    makeDiscPath(name, path, sizeof path);
    // The search is case-sensitive and covers the whole path, so BG_ in a folder name counts too.
    // The two flag words differ only in bit 0x2000.
    const u32 flags = strstr(path, "BG_") ? 0x106400u : 0x104400u;
    mBink = BinkOpen(path, flags);
    gBink = mBink;
    if (!mBink) {
        error = BinkGetError();
        close(false);
        return false;
    }
    mTextures = static_cast<BINKTEXTURESET*>(ourMalloc2(int(sizeof(BINKTEXTURESET))));
    if (!mTextures)
        GTFO("Out of memory");
    // Zeroed because a failed Create_Bink_textures leads to close, which passes the set to
    // Free_Bink_textures whatever was filled in.
    memset(mTextures, 0, sizeof *mTextures);
    mVolume = gVideoHooks.getChannelVolume ? gVideoHooks.getChannelVolume(4) : 1.0f;
    // The kit first describes the planes it needs, the textures are then created to match, and
    // only then are their buffers registered for decoding.
    BinkGetFrameBuffersInfo(mBink, &mTextures->bink_buffers);
    if (!Create_Bink_textures(mTextures)) {
        error = "unable to create textureSet";
        close(false);
        return false;
    }
    BinkRegisterFrameBuffers(mBink, &mTextures->bink_buffers);
    return true;
}

// May be called repeatedly: each resource is released only if present and its pointer is then
// cleared. The argument is ignored.
void CBinkVideo::close(bool)
{
    const bool locked = CMini3D::lockMutex();
    if (mBink) {
        // The handle goes before the textures, since the kit decodes into their registered
        // buffers.
        BinkClose(mBink);
        // Another object may have opened a video since; its handle stays in gBink.
        if (gBink == mBink)
            gBink = nullptr;
        mBink = nullptr;
    }
    if (mTextures) {
        forgetStageVideoTextures(mTextures->textures, 3);
        Free_Bink_textures(mTextures);
        ourFree(mTextures);
        mTextures = nullptr;
        // Freeing reloaded the maps behind the back end's back.
        resetWiiStatesForBink();
    }
    if (locked)
        CMini3D::unlockMutex();
    mBackgroundReading = false;
}

float CBinkVideo::getFramesPerSecond()
{
    if (!mBink || mBink->FrameRateDiv == 0)
        return 0.0f;
    // The rate is a fraction, such as 30000 / 1001 for about 29.97. A zero divisor gives rate 0,
    // which getTime and getLengthInSeconds turn into 0 seconds.
    return float(mBink->FrameRate) / float(mBink->FrameRateDiv);
}

float CBinkVideo::getTime()
{
    const float rate = getFramesPerSecond();
    return rate > 0.0f ? float(mBink->FrameNum) / rate : 0.0f;
}

float CBinkVideo::getLengthInSeconds()
{
    const float rate = getFramesPerSecond();
    return rate > 0.0f ? float(mBink->Frames) / rate : 0.0f;
}

bool CBinkVideo::setFrame(unsigned frame)
{
    if (!mBink)
        return false;
    mBink->FrameNum = frame;
    return true;
}

bool CBinkVideo::setTime(float seconds)
{
    if (!mBink)
        return false;
    // Negative and NaN times give frame 0, huge ones the largest number;
    // the kit keeps what it is given inside the video.
    const float frame = getFramesPerSecond() * seconds;
    mBink->FrameNum = !(frame > 0.0f) ? 0u : frame >= 4294967295.0f ? 0xFFFFFFFFu : unsigned(frame);
    return true;
}

bool CBinkVideo::setPaused(bool paused)
{
    // Asking for the present state succeeds even with no video open.
    if (mPaused == paused)
        return true;
    if (!mBink)
        return false;
    mPaused = BinkPause(mBink, paused ? 1 : 0) != 0;
    return mPaused == paused;
}

bool CBinkVideo::setVolume(float volume)
{
    if (mBink) {
        float scaled = volume * 32768.0f;
        // Full volume is 32768, so 0.5 gives 16384. Negative and NaN volumes become 0 and anything
        // from 1 up becomes 32768, while mVolume keeps the value as given.
        s32 level = !(scaled > 0.0f) ? 0 : scaled >= 32768.0f ? 32768 : s32(scaled);
        for (u32 track = 0; track < mBink->NumTracks; ++track)
            BinkSetVolume(mBink, track, level);
    }
    mVolume = volume;
    return true;
}

bool CBinkVideo::getVideoSize(int* width, int* height)
{
    if (!mBink)
        return false;
    if (width)
        *width = int(mBink->Width);
    if (height)
        *height = int(mBink->Height);
    return true;
}

bool CBinkVideo::checkReadError()
{
    if (mBink && mBink->ReadError) {
        close(false);
        if (gGameVideoSystems.readDVDAndCheckStatus)
            gGameVideoSystems.readDVDAndCheckStatus();
    }
    return mBink != nullptr;
}

// Returns -1 with no video, 0 when playback should end, 2 when the next frame is not due yet and 1
// after a new frame.
int CBinkVideo::process()
{
    if (!mBink)
        return -1;
    if (!mDelayStarted) {
        mDelayStarted = true;
        mRemainingDelay = mExitInputDelay;
    }
    // The countdown is clamped to exactly 0, the one value that lets the exit check below run. A
    // negative delay, the default, never reaches it, so such a video cannot be exited by input.
    if (mRemainingDelay > 0.0f) {
        mRemainingDelay -= gGameBase ? gGameBase->getFrameTime() : 0.0f;
        if (mRemainingDelay < 0.0f)
            mRemainingDelay = 0.0f;
    }
    if (mRemainingDelay == 0.0f && gGameBase && gGameBase->checkForExitVideo())
        return 0;
    if (BinkWait(mBink))
        return 2;
    // The GPU must be done with the textures before the kit decodes over them.
    Wait_for_Bink_textures(mTextures);
    BinkDoFrame(mBink);
    // When playback is behind, late frames are decoded but not shown until it has caught up.
    while (BinkShouldSkip(mBink)) {
        BinkNextFrame(mBink);
        // On failure checkReadError has already closed the video, so mBink is null and must not be
        // touched again.
        if (!checkReadError())
            return 0;
        BinkDoFrame(mBink);
        if (!mLooping && mBink->FrameNum == mBink->Frames)
            return 0;
    }
    BinkNextFrame(mBink);
    if (!checkReadError())
        return 0;
    if (!mLooping && mBink->FrameNum == mBink->Frames)
        return 0;
    BINKREALTIME realtime;
    BinkGetRealtime(mBink, &realtime, 0);
    const float used = realtime.ReadBufferSize == 0 ? 100.0f
                                                     : float(realtime.ReadBufferUsed) / float(realtime.ReadBufferSize);
    // The gap between 0.8 and 0.2 keeps background reading from toggling every frame. An unsized
    // buffer counts as full.
    if (mBackgroundReading && used > 0.8f) {
        BinkControlBackgroundIO(mBink, BINKIO_SUSPEND);
        mBackgroundReading = false;
    } else if (!mBackgroundReading && used < 0.2f) {
        BinkControlBackgroundIO(mBink, BINKIO_RESUME);
        mBackgroundReading = true;
    }
    return 1;
}

void CBinkVideo::render()
{
    CSaveMini3DCamera camera;
    const bool locked = CMini3D::lockMutex();
    CMini3D::clear(1);
    if (mBink && mTextures && mBink->Width > 0 && mBink->Height > 0) {
        float x1, y1, x2, y2;
        CMini3D::getWindow(&x1, &y1, &x2, &y2);
        const float width = x2 - x1, height = y2 - y1;
        const float videoWidth = float(mBink->Width), videoHeight = float(mBink->Height);
        // The smaller ratio fits the whole picture and keeps its shape: a 1280x480 video in a
        // 640x480 window gets scale 0.5 and is drawn 640x240, 120 below the top.
        const float scale = std::min(width / videoWidth, height / videoHeight);
        if (APImode)
            loadScreenSpaceProjection();
        Draw_Bink_textures(mTextures, x1 + (width - scale * videoWidth) * 0.5f,
                           y1 + (height - scale * videoHeight) * 0.5f, scale, scale, 1.0f);
        resetWiiStatesForBink();
    }
    if (locked)
        CMini3D::unlockMutex();
}

// The back end has no blend mode for the planes' colour conversion (an
// unknown mode is fatal there), so none is set: the caller's material stays.
bool CBinkVideo::selectMaterial()
{
    return mTextures != nullptr;
}

void CBinkVideo::selectTextures(int stageY, int stageCr, int stageCb)
{
    if (!mBink || !mTextures)
        return;
    // The textures have to be updated with the decoded frame before they are bound.
    Update_Bink_textures(mTextures);
    const int stages[3] = {stageY, stageCr, stageCb};
    for (int i = 0; i < 3; ++i) {
        CMini3D::setTextureClamp(3, stages[i]);
        APIDLLselectTexture(&mTextures->textures[i], stages[i]);
    }
}
