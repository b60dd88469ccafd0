// Streamed cinematics: cue, play, the read-ahead stream, applying frames to
// the camera, actors and bones, and stop.
#include "engine/anim/streaming_cinemat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/anim/deformable_model.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/game_cinematic_hooks.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/streaming_cinemat_world.h"
#include "engine/core/heap.h"
#include "engine/core/remote_heap.h"
#include "engine/core/strutil.h"
#include "engine/entity/actor.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_async.h"
#include "engine/file/quit_request.h"
#include "engine/game/gamebase.h"
#include "engine/math/quat.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
#include "engine/render/mini3d.h"
#include "sound/snd_engine_api.h"

bool gFrapsMode = false;

namespace {

constexpr int kBufferGranularity = 64;
// A disc read starts on a 32-byte boundary, so a freshly seeked buffer holds
// up to 31 bytes before the position.
constexpr int kReadAlignmentSlack = 32;
constexpr float kAngleUnit = 3.14159265f / 32768.0f;
// A root that moves this far between two frames is a cut, not a motion.
constexpr float kMaxInterpolatedMove = 1.0f;
// Zoom for a lens value of 1.
constexpr float kLensZoom = 18.0f;
constexpr double kStallSleepSeconds = 0.005;

CEulerAngles anglesOf(const SCinematTransform& t)
{
    return CEulerAngles(t.pitch * kAngleUnit, t.heading * kAngleUnit, t.bank * kAngleUnit);
}

bool isUnderCinematControl(CActor* actor)
{
    return actor && (actor->actorFlags & kActorFlagCinematControl) != 0;
}

}  // namespace

void reportCinematError(const char* format, ...)
{
    FastString text;
    va_list args;
    va_start(args, format);
    text.vprintf(format, args);
    va_end(args);
    REDTEXT("CINEMAT", "%s", static_cast<const char*>(text));
}

// ---- Elements ----

bool CStreamingCinemat::CElement::bind()
{
    actor = CEntityHandle<CActor>();
    breaker = -1;
    const bool camera = __zel_stricmp(name, "camera") == 0;
    if (gGameBase && gGameBase->getLevelName()[0]) {
        if (CActor* found = gGameBase->findActorByName(name)) {
            actor = CEntityHandle<CActor>(found);
            type = found->getDFMInstancePtr() ? eElement_SkinnedActor : eElement_Actor;
            return true;
        }
        breaker = findStreamingCinematBreaker(name);
        if (breaker >= 0) {
            type = eElement_Breaker;
            return true;
        }
    }
    if (camera) {
        type = eElement_Camera;
        return true;
    }
    type = eElement_Unbound;
    return false;
}

CActor* CStreamingCinemat::CElement::getActor() const
{
    return actor.ptr();
}

CActor* CStreamingCinemat::CElement::liveActor()
{
    CActor* live = actor.ptr();
    if (!live && (type == eElement_SkinnedActor || type == eElement_Actor)) {
        actor = CEntityHandle<CActor>();
        type = eElement_Unbound;
    }
    return live;
}

void CStreamingCinemat::CElement::apply(const CVector& scale, const CVector& offset, float fraction, bool)
{
    const float dx = nextRoot.x - root.x, dy = nextRoot.y - root.y, dz = nextRoot.z - root.z;
    CVector position(root.x, root.y, root.z);
    CEulerAngles angles = anglesOf(root);
    // Angles go through quaternions only when there is something between the
    // frames to blend, so a frame shown as it is keeps its angles exactly.
    if (!gFrapsMode && fraction > 0 && dx * dx + dy * dy + dz * dz < kMaxInterpolatedMove * kMaxInterpolatedMove) {
        position = CVector(root.x + fraction * dx, root.y + fraction * dy, root.z + fraction * dz);
        angles = quat2euler_L2P(slerp(euler2quat_L2P(angles), euler2quat_L2P(anglesOf(nextRoot)), fraction));
    }
    position = CVector(position.x * scale.x + offset.x, position.y * scale.y + offset.y,
                       position.z * scale.z + offset.z);
    switch (type) {
    case eElement_Camera:
        if (gGameCinematicHooks.applyStreamingCinemat)
            gGameCinematicHooks.applyStreamingCinemat(position, angles);
        break;
    case eElement_SkinnedActor:
        poseSkinnedModel(scale);
        actor->warpToEulerAngles(position, angles);
        break;
    case eElement_Actor:
        actor->warpToEulerAngles(position, angles);
        break;
    case eElement_Breaker:
        break;
    default:
        GTFO("Unknown streaming cinemat element type.");
    }
}

void CStreamingCinemat::CElement::poseSkinnedModel(const CVector& scale)
{
    CDeformableModelInstance* instance = actor->getDFMInstancePtr();
    if (!instance)
        return;
    if (!instance->getModelPtr() || !instance->skeleton)
        GTFO("Can't get skeleton for DFM %s\n", instance->getModelName());
    const CSkeleton& skeleton = *instance->skeleton;
    instance->poseToHome(nullptr);
    const int bones = skeleton.getBoneCount();
    for (int i = 0; i < partCount; ++i) {
        SPart& part = parts[i];
        if (part.boneIndexHint < 0 || part.boneIndexHint >= bones ||
            skeleton.getBone(part.boneIndexHint).nameHash != part.boneHash) {
            part.boneIndexHint = -1;
            for (int b = 0; b < bones && part.boneIndexHint < 0; ++b)
                if (skeleton.getBone(b).nameHash == part.boneHash)
                    part.boneIndexHint = b;
            if (part.boneIndexHint < 0) {
                REDTEXT(DEBUG_CHANNEL_GENERAL, "Cannot match cinemat bone to %s bone on name hash %i\n",
                        instance->getModelName(), part.boneHash);
                continue;
            }
        }
        const SCinematTransform& t = part.transform;
        instance->setBoneOrgInBodySpace(part.boneIndexHint, CVector(t.x * scale.x, t.y * scale.y, t.z * scale.z));
        instance->setBoneOrientInBodySpace(part.boneIndexHint, euler2quat_L2P(anglesOf(t)));
    }
}

// ---- Cursor and stream ----

float CStreamingCinemat::getDuration() const
{
    return frameRate > 0 ? float(frameCount - 1) / frameRate : 0.0f;
}

int CStreamingCinemat::getCursorFrame() const
{
    const float frames = std::floor(cursor * frameRate);
    if (!(frames > 0))
        return 0;
    return frames >= float(frameCount - 1) ? (frameCount > 0 ? frameCount - 1 : 0) : int(frames);
}

void CStreamingCinemat::seekToCursor()
{
    if (stream)
        stream->seek(headerSize + getCursorFrame() * frameSize, SEEK_SET);
}

bool CStreamingCinemat::openStream()
{
    SFileInfo info = {};
    info.setName(kCinematDirectory, fileName);
    // A streamed file is read from the disc even while the staging area
    // stands in for it.
    const bool noDisk = gShouldNotHitTheDisk;
    if (gUseStagingArea)
        gShouldNotHitTheDisk = false;
    const bool found = getFileInfo(&info);
    gShouldNotHitTheDisk = noDisk;
    if (!found)
        GTFO("Couldn't get file info when cueing up %s", fileName);
    if (info.compressionType != 0)
        GTFO("Streaming cinemats cannot be compressed");
    // A header from a package chunk was never checked against the file:
    // frames it announces beyond the file's end could never be buffered.
    if (int64_t(headerSize) + int64_t(frameCount) * frameSize > int64_t(info.length)) {
        reportCinematError("CINEMAT: %s holds fewer frames than its header announces (%d frames of %d bytes)\n",
                           fileName, frameCount, frameSize);
        return false;
    }

    int size = info.length < kStreamingCinematInputBufferSize ? info.length : kStreamingCinematInputBufferSize;
    size = (size + kBufferGranularity - 1) / kBufferGranularity * kBufferGranularity;
    if (size < kBufferGranularity)
        size = kBufferGranularity;
    // Two frames must fit the buffer whenever the file goes on beyond it, or
    // play would wait for them for ever.
    if (size < info.length && int64_t(2) * frameSize + kReadAlignmentSlack > size) {
        reportCinematError("CINEMAT: two frames of %s (%d bytes each) do not fit its %d-byte input buffer\n",
                           fileName, frameSize, size);
        return false;
    }
    if (int64_t(30) * frameSize > kStreamingCinematSecondBytes)
        reportCinematError("CINEMAT: input buffer size allows for less than 1 second of data to be buffered\n");

    stream = new CInStreamFileAsync;
    if (!stream)
        GTFO("Out of memory");
    streamBuffer = CinematGlobals::streamBufferHeap ? CinematGlobals::streamBufferHeap->allocMemory(size) : 0;
    const bool noDiskOpen = gShouldNotHitTheDisk;
    if (gUseStagingArea)
        gShouldNotHitTheDisk = false;
    const bool opened = stream->open(info, size, reinterpret_cast<void*>(streamBuffer), frameSize + 1);
    gShouldNotHitTheDisk = noDiskOpen;
    if (!opened)
        GTFO("Couldn't open file when cueing up %s", fileName);
    frameData = new uint8_t[2 * size_t(frameSize)];
    if (!frameData)
        GTFO("Out of memory");
    return true;
}

void CStreamingCinemat::closeStream()
{
    if (stream) {
        stream->close();
        delete stream;
        stream = nullptr;
    }
    if (streamBuffer && CinematGlobals::streamBufferHeap)
        CinematGlobals::streamBufferHeap->freeMemory(streamBuffer);
    streamBuffer = 0;
    delete[] frameData;
    frameData = nullptr;
}

// ---- Playback ----

void CStreamingCinemat::applyRoomMask() const
{
    const int rooms = streamingCinematRoomCount();
    for (int j = 0; j < int(sizeof roomMask) && 8 * j < rooms; ++j) {
        if (!roomMask[j])
            continue;
        for (int b = 0; b < 8 && 8 * j + b < rooms; ++b)
            setStreamingCinematRoomWanted(8 * j + b, (roomMask[j] >> b) & 1);
    }
}

bool CStreamingCinemat::cue(float initialCursor)
{
    // Without frames there is nothing the stream could ever hold for play.
    if (frameCount < 1) {
        reportCinematError("CINEMAT: %s has no frames to play\n", fileName);
        stop();
        return false;
    }
    // Cued again while playing: the play ends first, so that it gives back
    // the view, the zoom and the actors it took.
    if (isPlaying())
        stop();
    state = eState_Cued;
    if (!stream && !openStream()) {
        state = eState_Idle;
        return false;
    }
    // Names read before the level loaded, or whose actor has been deleted
    // since, are bound now; what is still not found is left out of playback.
    for (int i = 0; i < elementCount; ++i) {
        CElement& element = elements[i];
        element.liveActor();
        if (element.type == eElement_Unbound && !element.bind())
            REDTEXT("CINEMAT", "Cinemat %s: could not find actor/breaker for %s; it is skipped\n", fileName,
                    element.name);
    }
    applyRoomMask();
    for (int i = 0; i < elementCount; ++i)
        if (CActor* actor = elements[i].liveActor())
            actor->prepareRender(true);
    // Cued again before it played: the sound the first cue started gives
    // way to the new start, or it would play on with nothing to stop it.
    if (sound) {
        if (soundInstance.isActive())
            soundInstance.stop(true, false);
        soundInstance = sound.prepare(nullptr);
    }
    cursor = initialCursor < 0 ? 0 : initialCursor;
    seekToCursor();
    return true;
}

CStreamingCinemat* CStreamingCinemat::otherPlayingCamera() const
{
    for (int i = 0; i < gStreamingCinematCount; ++i) {
        CStreamingCinemat* c = gStreamingCinematList[i];
        if (c != this && c->isPlaying() && c->hasCameraFlag)
            return c;
    }
    return nullptr;
}

int CStreamingCinemat::isReadyToPlay(String& message)
{
    if (!stream || state == eState_Idle) {
        message.printf("The cinemat was never cued");
        return -1;
    }
    if (state == eState_Playing) {
        message.printf("The cinemat is already playing");
        return -1;
    }
    stream->poll();
    // The last frame has no successor: the rest of the file then does.
    const int rest = stream->getLength() - stream->tell();
    const int needed = rest < 2 * frameSize ? rest : 2 * frameSize;
    if (needed > 0 && stream->getLookaheadSize() >= needed)
        return 1;
    message.printf("The data has not been read from disk yet.  You didn't cue the cinemat far enough in advance.");
    return 0;
}

void CStreamingCinemat::play(bool heldByCaller)
{
    FastString message;
    int ready = isReadyToPlay(message);
    if (ready < 0) {
        reportCinematError("**ERROR** Can't start playing cinemat '%s'.  %s\n", fileName,
                           static_cast<const char*>(message));
        return;
    }
    if (ready == 0) {
        reportCinematError("**WARNING** Not really ready to play cinemat '%s', stalling.  %s\n", fileName,
                           static_cast<const char*>(message));
        while ((ready = isReadyToPlay(message)) == 0) {
            if (gtfoCalled && isQuitRequested())
                return;
            sleepThread(kStallSleepSeconds);
        }
        if (ready < 0)
            return;
    }
    state = heldByCaller ? eState_PlayingHeld : eState_Playing;
    savedZoom = -1;
    lens = -1;
    for (int i = 0; i < elementCount; ++i) {
        if (elements[i].type != eElement_Camera)
            continue;
        // Taking the camera over from another cinematic, the zoom to give
        // back is the one found before that cinematic played.
        if (const CStreamingCinemat* other = otherPlayingCamera())
            savedZoom = other->savedZoom;
        else if (gGameCinematicHooks.getViewZoom)
            savedZoom = gGameCinematicHooks.getViewZoom();
        setStreamingCinematLevelFlag(true);
        if (gGameCinematicHooks.setViewCinematicCamera)
            gGameCinematicHooks.setViewCinematicCamera(true);
        break;
    }
    for (int i = 0; i < elementCount; ++i)
        if (CActor* actor = elements[i].liveActor())
            actor->beginCinematControl();
    read();
    soundInstance.pause(false);
    CMini3D::suspendManagedTextureCacheIO(true);
    textureIOSuspended = true;
}

bool CStreamingCinemat::read()
{
    if (!stream || !frameData)
        return false;
    const int rest = stream->getLength() - stream->tell();
    const int needed = rest < 2 * frameSize ? rest : 2 * frameSize;
    if (needed < frameSize || stream->getLookaheadSize() < needed) {
        reportCinematError("WARNING!  Streaming fell behind for cinemat %s\n", fileName);
        return false;
    }
    if (stream->read(frameData, needed) != needed) {
        reportCinematError("WARNING!  Streaming fell behind for cinemat %s\n", fileName);
        return false;
    }
    // At the last frame the next one is the same frame.
    if (needed < 2 * frameSize)
        std::memcpy(frameData + frameSize, frameData, size_t(frameSize));
    return readFrames(frameData, 2 * frameSize);
}

void CStreamingCinemat::apply()
{
    const bool last = getCursorFrame() >= frameCount - 1;
    // play's read moved the stream on: read the frame the cursor is on.
    seekToCursor();
    read();
    if (lens > 0) {
        if (gGameCinematicHooks.setViewZoomMethod)
            gGameCinematicHooks.setViewZoomMethod(1);
        if (gGameCinematicHooks.setViewZoom)
            gGameCinematicHooks.setViewZoom(kLensZoom * lens);
    }
    applyRoomMask();
    const float fraction = gFrapsMode ? 0.0f : getInterpolationFraction();
    const CVector one(1, 1, 1), zero(0, 0, 0);
    for (int i = 0; i < elementCount; ++i) {
        CElement& element = elements[i];
        CActor* actor = element.liveActor();
        // Elements nothing answered to at cue, or whose actor has been
        // deleted since, are left out.
        if (element.type == eElement_Unbound)
            continue;
        if (!actor || isUnderCinematControl(actor))
            element.apply(one, zero, fraction, false);
    }
    for (int i = 0; i < elementCount; ++i) {
        CActor* actor = elements[i].liveActor();
        if (isUnderCinematControl(actor))
            actor->onCinematApplied(last);
    }
    if (subtitles.set && subtitles.update(cursor) && gGameBase) {
        float duration = 0;
        const char* text = subtitles.getCurrentText(&duration);
        gGameBase->setSubtitle(text ? text : "", duration);
    }
}

void CStreamingCinemat::stop()
{
    if (isPlaying()) {
        // While another cinematic plays on with a camera, the view and the
        // level's room streaming stay with it until it stops.
        if (!otherPlayingCamera()) {
            if (savedZoom >= 0 && gGameCinematicHooks.setViewZoom)
                gGameCinematicHooks.setViewZoom(savedZoom);
            if (gGameCinematicHooks.setViewZoomMethod)
                gGameCinematicHooks.setViewZoomMethod(0);
            if (hasCameraFlag && gGameCinematicHooks.setViewCinematicCamera)
                gGameCinematicHooks.setViewCinematicCamera(false);
            clearStreamingCinematFlags();
        }
        for (int i = 0; i < elementCount; ++i) {
            CActor* actor = elements[i].liveActor();
            if (isUnderCinematControl(actor))
                actor->endCinematControl();
        }
        // The line the cinematic put on screen goes with it; played again,
        // it shows its lines afresh.
        if (subtitles.index >= 0) {
            subtitles.index = -1;
            if (gGameBase)
                gGameBase->setSubtitle("", 0.0f);
        }
    }
    if (textureIOSuspended) {
        CMini3D::suspendManagedTextureCacheIO(false);
        textureIOSuspended = false;
    }
    state = eState_Idle;
    closeStream();
    if (soundInstance.isActive())
        soundInstance.stop(true, false);
}

// ---- The frame ----

void processStreamingCinemats(float dt)
{
    for (int i = 0; i < gStreamingCinematCount; ++i) {
        CStreamingCinemat* c = gStreamingCinematList[i];
        if (c->getState() != CStreamingCinemat::eState_Playing)
            continue;
        float t = c->getCursor() + dt;
        // While the sound engine knows where the sound is, the cinematic
        // follows it; a sound it cannot place leaves the frame clock in
        // charge instead of holding the cinematic at 0.
        HSoundInstance& sound = c->getSoundInstance();
        int32_t positionMs = 0;
        if (sound.isActive() &&
            SND::SoundEngine::GetSourcePlayPosition(sound.getPlayingID(), &positionMs, true) == SND_Success)
            t = float(positionMs) / 1000.0f;
        const float duration = c->getDuration();
        if (t >= duration) {
            c->setCursor(duration);
            c->stop();
        } else {
            c->setCursor(t < 0 ? 0 : t);
            c->seekToCursor();
        }
    }
}

void applyStreamingCinemats()
{
    for (int i = 0; i < gStreamingCinematCount; ++i)
        if (gStreamingCinematList[i]->isPlaying())
            gStreamingCinematList[i]->apply();
}
