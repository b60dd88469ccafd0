// Streamed cinematics as scripts see them (CinematGlobals), the checked
// cue and play the scripts call, and the stream memory.
#include "engine/anim/streaming_cinemat.h"

#include <cstdio>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/core/remote_heap.h"
#include "engine/core/strlist.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

// Binds a set of native functions to the script VM and owns the one memory block that cinematic
// streams draw from. initClass allocates the block, puts a heap over it and exports the proxies;
// from then on each script call enters a proxy, which reads its arguments from the VM frame, finds
// the cinematic by name and writes any result back. Cue and play go through checked functions that
// report failures to the script as native exceptions. killClass must run after the cinematics'
// last use of the memory, and it stops them itself before freeing anything.
uint8_t* CinematGlobals::streamBuffer = nullptr;
CRemoteHeap* CinematGlobals::streamBufferHeap = nullptr;

namespace {

// Alignment the read-ahead stream needs of its buffer.
constexpr int kStreamBufferAlignment = 32;
// A stop leaves the cursor this far before the end, so that the next frame
// step reaches the end and stops the cinematic.
constexpr float kStopLead = 0.001f;
// Step between frame offsets. With a result in cell 0, the first argument is at 4 and the second
// at 8.
constexpr int kCell = 4;

// Reports a failed call to the script that made it.
void scriptFailure(const char* format, const char* name, const char* detail, float value = 0)
{
    char message[256];
    // Picks the variadic type to match the format: text when detail is given, otherwise a double
    // for %g. A format with only the name ignores the extra double, which printf allows.
    if (detail)
        std::snprintf(message, sizeof message, format, name, detail);
    else
        std::snprintf(message, sizeof message, format, name, double(value));
    VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
}

void CinematGlobals_cacheStreamingCinemat_proxy(void* frame)
{
    setVeskoFrameBool(frame, 0, cacheStreamingCinemat(veskoFrameText(frame, kCell)));
}

void CinematGlobals_cacheStreamingCinematAndAudio_proxy(void* frame)
{
    // The bool result occupies offset 0, so the two strings follow at 4 and 8.
    const char* name = veskoFrameText(frame, kCell);
    const char* audio = veskoFrameText(frame, 2 * kCell);
    if (!cacheStreamingCinemat(name)) {
        setVeskoFrameBool(frame, 0, false);
        return;
    }
    char file[kStreamingCinematFileNameLength];
    makeStreamingCinematFileName(name, file, sizeof file);
    CStreamingCinemat* cinemat = findStreamingCinemat(file);
    // The sound and its subtitles are optional: the call reports the
    // cinematic alone.
    cinemat->getSound().cache(audio, true);
    char subtitles[256];
    std::snprintf(subtitles, sizeof subtitles, "%s", audio);
    // Swaps the audio extension for .sub: "a/b.wav" gives "a/b.sub". A dot followed by a slash
    // belongs to a directory, so "v1.2/b" keeps it and becomes "v1.2/b.sub".
    if (char* dot = std::strrchr(subtitles, '.'))
        if (!std::strpbrk(dot, "/\\"))
            *dot = 0;
    // strncat's limit excludes the terminator, hence the extra 1 taken off; a long name gets a
    // shortened suffix rather than an overrun.
    std::strncat(subtitles, ".sub", sizeof subtitles - std::strlen(subtitles) - 1);
    FastString error;
    CStrList warnings;
    if (audio[0])
        cinemat->getSubtitles().cache(subtitles, error, warnings);
    setVeskoFrameBool(frame, 0, true);
}

// A void function's frame has no result cell: its arguments start at 0.
void CinematGlobals_cueStreamingCinemat_proxy(void* frame)
{
    cueStreamingCinemat(veskoFrameText(frame, 0), veskoFrameFloat(frame, kCell));
}

void CinematGlobals_playStreamingCinemat_proxy(void* frame)
{
    playStreamingCinemat(veskoFrameText(frame, 0), veskoFrameFloat(frame, kCell));
}

// Stops by moving the cursor rather than ending playback here, so the cinematic finishes through
// its normal end. With a duration of 10 the cursor goes to 9.999. One that isn't playing, or is
// already within the lead, is left alone.
void CinematGlobals_stopStreamingCinemat_proxy(void* frame)
{
    CStreamingCinemat* cinemat = findStreamingCinemat(veskoFrameText(frame, 0));
    if (!cinemat || cinemat->getState() != CStreamingCinemat::eState_Playing)
        return;
    const float duration = cinemat->getDuration();
    if (cinemat->getCursor() >= duration - kStopLead)
        return;
    const float end = duration - kStopLead;
    cinemat->setCursor(end < 0 ? 0 : end);
    // setCursor is paired with a seek wherever this code moves the cursor.
    cinemat->seekToCursor();
    if (cinemat->getSoundInstance().isActive())
        cinemat->getSoundInstance().stop(true, false);
}

void CinematGlobals_isStreamingCinematPlaying_proxy(void* frame)
{
    const CStreamingCinemat* cinemat = findStreamingCinemat(veskoFrameText(frame, kCell));
    setVeskoFrameBool(frame, 0, cinemat && cinemat->getState() == CStreamingCinemat::eState_Playing);
}

// Returns the cursor as a frame number, fraction included, held between 0 and the last frame. At
// 30 frames a second with 100 frames, cursor 2.5 gives 75 and cursor 3.5 gives 105, cut to 99. An
// unknown name gives 0.
void CinematGlobals_streamingCinematGetFrame_proxy(void* frame)
{
    const CStreamingCinemat* cinemat = findStreamingCinemat(veskoFrameText(frame, kCell));
    float at = 0;
    if (cinemat) {
        at = cinemat->getCursor() * cinemat->getFrameRate();
        // Written as a negation so that a NaN also becomes 0.
        if (!(at >= 0))
            at = 0;
        else if (at >= float(cinemat->getFrameCount()))
            at = float(cinemat->getFrameCount() - 1);
    }
    setVeskoFrameFloat(frame, 0, at);
}

void CinematGlobals_streamingCinematGetDuration_proxy(void* frame)
{
    const CStreamingCinemat* cinemat = findStreamingCinemat(veskoFrameText(frame, kCell));
    setVeskoFrameFloat(frame, 0, cinemat ? cinemat->getDuration() : 0.0f);
}

void CinematGlobals_restartStreamingCinemat_proxy(void* frame)
{
    CStreamingCinemat* cinemat = findStreamingCinemat(veskoFrameText(frame, 0));
    if (!cinemat)
        return;
    cinemat->setCursor(0);
    cinemat->seekToCursor();
}

}  // namespace

void cueStreamingCinemat(const char* name, float initialCursorPos)
{
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat) {
        scriptFailure("Can't cue cinemat '%s'.  Cinemat wasn't cached.", name, nullptr);
        return;
    }
    // Both ends of the range are accepted, 0 and the full duration. The negated comparison rejects
    // NaN as well as negative positions.
    if (!(initialCursorPos >= 0) || initialCursorPos > cinemat->getDuration()) {
        scriptFailure("Can't cue cinemat '%s' - initialCursorPos %g invalid.", name, nullptr, initialCursorPos);
        return;
    }
    cinemat->cue(initialCursorPos);
}

void playStreamingCinemat(const char* name, float initialCursorPos)
{
    CStreamingCinemat* cinemat = findStreamingCinemat(name);
    if (!cinemat) {
        scriptFailure("Can't play cinemat '%s'.  Cinemat wasn't cached.", name, nullptr);
        return;
    }
    FastString reason;
    if (cinemat->isReadyToPlay(reason) < 0)
        scriptFailure("Can't play cinemat '%s'.  %s.", name, static_cast<const char*>(reason));
    cinemat->play(false);
    // A negative position, the script default of -1, leaves the cursor where play put it. The seek
    // is also skipped when play did not take effect.
    if (initialCursorPos >= 0 && cinemat->isPlaying()) {
        cinemat->setCursor(initialCursorPos);
        cinemat->seekToCursor();
    }
}

void CinematGlobals::initClass()
{
    // Guards the allocation, so a repeated call keeps the existing buffer and heap.
    if (!streamBuffer) {
        streamBuffer = static_cast<uint8_t*>(ourMemAlign2(kStreamBufferAlignment, kStreamingCinematStreamMemorySize));
        if (!streamBuffer)
            GTFO("Out of memory");
        streamBufferHeap = new CRemoteHeap;
        if (!streamBufferHeap)
            GTFO("Out of memory");
        // Every block is a multiple of 64 bytes, so blocks keep the
        // buffer's alignment.
        streamBufferHeap->init(reinterpret_cast<unsigned long>(streamBuffer), kStreamingCinematStreamMemorySize, 1,
                               kStreamingCinematStreamBlocks);
    }

    struct SExport {
        const char* signature;
        void (*proxy)(void*);
    };
    // Each signature must agree with its proxy's frame offsets: a function returning a value has
    // its arguments from 4, a void one from 0. Changing a return type means shifting the proxy's
    // reads.
    static const SExport kExports[] = {
        {"bool cacheStreamingCinemat(string cinematName)", CinematGlobals_cacheStreamingCinemat_proxy},
        {"bool cacheStreamingCinematAndAudio(string cinematName, string audioFileName)",
         CinematGlobals_cacheStreamingCinematAndAudio_proxy},
        {"void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)",
         CinematGlobals_cueStreamingCinemat_proxy},
        {"void playStreamingCinemat(string cinematName, float initialCursorPos = -1.0)",
         CinematGlobals_playStreamingCinemat_proxy},
        {"void stopStreamingCinemat(string cinematName)", CinematGlobals_stopStreamingCinemat_proxy},
        {"bool isStreamingCinematPlaying(string cinematName)", CinematGlobals_isStreamingCinematPlaying_proxy},
        {"float streamingCinematGetFrame(string cinematName)", CinematGlobals_streamingCinematGetFrame_proxy},
        {"float streamingCinematGetDuration(string cinematName)", CinematGlobals_streamingCinematGetDuration_proxy},
        {"void restartStreamingCinemat(string cinematName)", CinematGlobals_restartStreamingCinemat_proxy},
    };
    for (const SExport& e : kExports)
        VeskoVirtualMachine::exportNativeFunction(nullptr, e.signature, e.proxy);
}

void CinematGlobals::killClass()
{
    // Cued cinematics hold blocks of the memory.
    stopStreamingCinemats();
    // The heap was set up over the buffer's address, so it goes before the buffer does. Clearing
    // both pointers lets a later initClass allocate afresh.
    delete streamBufferHeap;
    streamBufferHeap = nullptr;
    ourFree2(streamBuffer);
    streamBuffer = nullptr;
}
