// The video kit's calls over the container reader: opening from the disc,
// frame timing, decoding and what the program set (sound, volumes, reading).
#include "sdk/ax/ax.h"
#include "sdk/dvd/dvd.h"
#include "sdk/video/bink_movie.h"
#include "sdk/video/bink_sound.h"
#include "sdk/video/control.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Plays a movie by reading its whole file from disc, parsing it once, then timing and decoding
// frames out of memory. BinkOpen builds a handle around the public BINK; the program then repeats
// BinkWait, BinkDoFrame and BinkNextFrame, which share the handle's start time and FrameNum.
// Choices made before the open (allocator, sound system, tracks) wait in one state shared by all
// handles, next to the values the VideoControl calls set and read back. A picture is written only
// once matching frame buffers are registered.
struct SKitState {
    VideoControlClock clock = nullptr;
    BINKMEMALLOC alloc = nullptr;
    BINKMEMFREE free = nullptr;
    BINKSNDSYSOPEN soundOpen = nullptr;
    bool soundToAX = false;
    u32 ioSize = 0;
    u32 trackCount = 1;
    u32 tracks[BINK_MAX_TRACKS] = {};
    s32 volumes[BINK_MAX_TRACKS];
    u32 volumeIds[BINK_MAX_TRACKS];
    u32 volumeCount = 0;
    u32 backgroundIO = 0;
    s32 failReads = 0;
    u32 bufferSize = 0x200000;
    u32 bufferUsed = 0;
    char lastPath[256] = "";
    u32 lastFlags = 0;
    char error[320] = "";
};

SKitState gKit;

// All timing goes through here, since a clock that was set and OSGetTime need not agree; mixing
// them would spoil due times and pause lengths.
OSTime now()
{
    return gKit.clock ? gKit.clock() : OSGetTime();
}

// Per handle: the movie, registered buffers and timing.
struct SMovieHandle {
    // Must stay the first member: handleOf casts the public pointer straight back to the handle.
    BINK bink;
    BinkMovie* movie;
    BINKFRAMEBUFFERS buffers;
    bool registered;
    OSTime start;        // clock time of frame 1 (moves on while paused)
    // Has meaning only while bink.Paused is set.
    OSTime pausedAt;
    SBinkSound sound;
};

SMovieHandle* handleOf(HBINK bink)
{
    return reinterpret_cast<SMovieHandle*>(bink);
}

// Clock time at which 1-based frame n is due (wide arithmetic: the slowest
// rates pass 64 bits within the frame limit).
OSTime dueTime(const SMovieHandle* h, u32 n)
{
    // Multiplying before dividing keeps rounding from adding up over the frames. At rate 30000 and
    // divisor 1001, frame 31 is due 30 x 1001 / 30000 = 1.001 s after start. n must be at least 1,
    // or n - 1 wraps.
    const unsigned __int128 ticks =
        (unsigned __int128)(n - 1) * h->bink.FrameRateDiv * OS_TIMER_CLOCK / h->bink.FrameRate;
    // The cap keeps a very distant frame in the future instead of letting the cast wrap it into
    // the past.
    const unsigned __int128 most = u64(1) << 60;
    return h->start + OSTime(ticks < most ? ticks : most);
}

// The program may write FrameNum (a seek by time or frame); a number outside
// the video becomes its nearest frame, so frame 0 is never waited for.
SMovieHandle* inRange(HBINK bink)
{
    SMovieHandle* h = handleOf(bink);
    // With 100 frames, 0 becomes 1 and 250 becomes 100; the result is written back, so the program
    // sees it too.
    if (h->bink.FrameNum < 1)
        h->bink.FrameNum = 1;
    else if (h->bink.FrameNum > h->bink.Frames)
        h->bink.FrameNum = h->bink.Frames;
    return h;
}

// Reads a whole disc file; false with the error set when it cannot.
bool readDiscFile(const char* path, HostBytes* out)
{
    DVDFileInfo file;
    if (!DVDOpen(path, &file)) {
        snprintf(gKit.error, sizeof gKit.error, "Unable to open file %s", path);
        return false;
    }
    u32 length = file.length;
    // The read length is rounded up to a multiple of 32, so 100 bytes are read as 128.
    u32 rounded = (length + 31u) & ~31u;
    bool ok = true;
    // An empty file counts as read and leaves out untouched; the parser then refuses it as too
    // short.
    if (length > 0) {
        // The 32 spare bytes leave room to move the start up to a 32-byte boundary. raw is kept
        // because OSHostFree needs the address that was allocated.
        u8* raw = static_cast<u8*>(OSHostAlloc(rounded + 32));
        u8* aligned = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t(31));
        ok = DVDReadAsyncPrio(&file, aligned, s32(rounded), 0, nullptr, 2) != FALSE;
        while (ok) {
            s32 state = DVDGetCommandBlockStatus(&file.cb);
            if (state == DVD_STATE_END)
                break;
            if (state != DVD_STATE_BUSY && state != DVD_STATE_WAITING) {
                ok = false;
                break;
            }
            s32 drive = DVDGetDriveStatus();
            if (drive != DVD_STATE_BUSY && drive != DVD_STATE_END) {
                // The drive is held (no disc, cover open): give up rather than wait.
                DVDCancel(&file.cb);
                ok = false;
                break;
            }
            OSSleepTicks(OSMicrosecondsToTicks(100));
        }
        // Compared with the true length, not the rounded one, as the padding at the end holds no
        // file data.
        if (ok && file.cb.transferredSize < length)
            ok = false;
        if (ok)
            out->assign(aligned, aligned + length);
        OSHostFree(raw);
    }
    DVDClose(&file);
    if (!ok)
        snprintf(gKit.error, sizeof gKit.error, "Error reading file %s", path);
    return ok;
}

}  // namespace

extern "C" {

void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free)
{
    gKit.alloc = alloc;
    gKit.free = free;
}

// Ignores the allocators and only tells whether AX runs at this moment. BinkOpen also compares
// against this function's address to recognise AX output.
s32 BinkOpenAX(BINKMEMALLOC, BINKMEMFREE)
{
    return AXIsInit() ? 1 : 0;
}

// Only stores the function; BinkOpen calls it later, with the allocators from BinkSetMemory rather
// than the ones passed here.
s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, BINKMEMALLOC, BINKMEMFREE)
{
    gKit.soundOpen = open;
    return open ? 1 : 0;
}

void BinkSetIOSize(u32 bytes)
{
    gKit.ioSize = bytes;
}

// The ids are copied, so the caller's array need not outlive the call; a null array chooses no
// tracks. Ids a movie lacks are skipped later by binkSoundOpen.
void BinkSetSoundTrack(u32 count, const u32* trackIds)
{
    if (count > BINK_MAX_TRACKS)
        count = BINK_MAX_TRACKS;
    gKit.trackCount = trackIds ? count : 0;
    for (u32 i = 0; i < gKit.trackCount; ++i)
        gKit.tracks[i] = trackIds[i];
}

HBINK BinkOpen(const char* path, u32 flags)
{
    gKit.error[0] = '\0';
    if (!path) {
        snprintf(gKit.error, sizeof gKit.error, "No file name");
        return nullptr;
    }
    snprintf(gKit.lastPath, sizeof gKit.lastPath, "%s", path);
    gKit.lastFlags = flags;
    // Recorded volumes and the background reading state belong to the kit, not to a handle, so
    // each open starts them afresh.
    gKit.volumeCount = 0;
    gKit.backgroundIO = 0;
    HostBytes bytes;
    if (!readDiscFile(path, &bytes))
        return nullptr;
    const char* why = "";
    BinkMovie* movie = VideoControlParseMovie(bytes.data(), u32(bytes.size()), &why);
    if (!movie) {
        snprintf(gKit.error, sizeof gKit.error, "%s: %s", path, why);
        return nullptr;
    }
    // The parentheses zero the whole handle: it starts unpaused, with no buffers registered and no
    // sound tracks.
    SMovieHandle* h = new (std::nothrow) SMovieHandle();
    if (!h) {
        VideoControlFreeMovie(movie);
        snprintf(gKit.error, sizeof gKit.error, "Out of memory");
        return nullptr;
    }
    h->movie = movie;
    h->bink.Width = movie->width;
    h->bink.Height = movie->height;
    h->bink.Frames = movie->frameCount;
    h->bink.FrameNum = 1;
    h->bink.FrameRate = movie->frameRate;
    h->bink.FrameRateDiv = movie->frameRateDiv;
    // This is the number of tracks chosen, not the number in the file.
    h->bink.NumTracks = gKit.trackCount;
    h->bink.OpenFlags = flags;
    h->bink.movie = movie;
    // Taken after loading, so a slow disc does not make the first frames late.
    h->start = now();
    // The chosen tracks play on AX when it runs, and are dropped otherwise.
    gKit.soundToAX = gKit.soundOpen && gKit.soundOpen(gKit.alloc, gKit.free) != 0 && gKit.soundOpen == BinkOpenAX;
    if (gKit.soundToAX)
        binkSoundOpen(&h->sound, movie, gKit.tracks, gKit.trackCount, gKit.alloc, gKit.free);
    return &h->bink;
}

// Points into the kit's own buffer, which the next BinkOpen overwrites.
const char* BinkGetError(void)
{
    return gKit.error;
}

// The handle owns the movie, the voices and their sample memory, so it must not be used
// afterwards.
void BinkClose(HBINK bink)
{
    if (!bink)
        return;
    SMovieHandle* h = handleOf(bink);
    binkSoundClose(&h->sound);
    VideoControlFreeMovie(h->movie);
    delete h;
}

s32 BinkWait(HBINK bink)
{
    if (!bink)
        return 1;
    SMovieHandle* h = inRange(bink);
    if (h->bink.Paused)
        return 1;
    return now() < dueTime(h, h->bink.FrameNum) ? 1 : 0;
}

s32 BinkDoFrame(HBINK bink)
{
    if (!bink)
        return 0;
    SMovieHandle* h = inRange(bink);
    // Sound is put in step before the picture is decoded, and even without registered buffers, in
    // which case the call still returns 1.
    binkSoundFrame(&h->sound, h->movie, h->bink.FrameNum);
    if (!h->registered)
        return 1;
    return VideoControlDecodeFrame(h->movie, h->bink.FrameNum - 1, h->buffers.YPlane.Buffer, h->buffers.cRPlane.Buffer,
                                   h->buffers.cBPlane.Buffer)
               ? 1
               : 0;
}

void BinkNextFrame(HBINK bink)
{
    if (!bink)
        return;
    SMovieHandle* h = inRange(bink);
    // A requested failure leaves FrameNum where it is, so the same frame stays current and can be
    // tried again.
    if (gKit.failReads > 0) {
        --gKit.failReads;
        h->bink.ReadError = 1;
        return;
    }
    // For 100 frames at 25 a second, start moves on by 4 s, so the last frame keeps its full 40 ms
    // before frame 1 returns.
    if (h->bink.FrameNum >= h->bink.Frames) {
        // Looping around: frame 1 is due one frame after the last.
        h->start = dueTime(h, h->bink.Frames + 1);
        h->bink.FrameNum = 1;
    } else {
        ++h->bink.FrameNum;
    }
}

s32 BinkShouldSkip(HBINK bink)
{
    if (!bink || bink->Paused)
        return 0;
    SMovieHandle* h = inRange(bink);
    // On the last frame this asks for frame Frames + 1, which is the time the next loop begins.
    return now() >= dueTime(h, h->bink.FrameNum + 1) ? 1 : 0;
}

s32 BinkPause(HBINK bink, s32 pause)
{
    if (!bink)
        return 0;
    SMovieHandle* h = handleOf(bink);
    bool want = pause != 0;
    // Only a change of state touches the clock: pausing twice keeps the first pausedAt, and
    // resuming a running movie moves nothing.
    if (want && !h->bink.Paused) {
        h->pausedAt = now();
    } else if (!want && h->bink.Paused) {
        // After a 2 s pause every due time lies 2 s later, so playback goes on without catching
        // up.
        h->start += now() - h->pausedAt;
    }
    h->bink.Paused = want ? 1 : 0;
    binkSoundPause(&h->sound, want);
    return s32(h->bink.Paused);
}

void BinkSetVolume(HBINK bink, u32 trackId, s32 volume)
{
    if (!bink)
        return;
    binkSoundVolume(&handleOf(bink)->sound, trackId, volume);
    for (u32 i = 0; i < gKit.volumeCount; ++i) {
        if (gKit.volumeIds[i] == trackId) {
            gKit.volumes[i] = volume;
            return;
        }
    }
    // With 16 ids recorded a new one is not stored, though its voice was already set above.
    if (gKit.volumeCount < BINK_MAX_TRACKS) {
        gKit.volumeIds[gKit.volumeCount] = trackId;
        gKit.volumes[gKit.volumeCount++] = volume;
    }
}

void BinkGetRealtime(HBINK bink, BINKREALTIME* out, u32)
{
    if (!bink || !out)
        return;
    out->ReadBufferSize = gKit.bufferSize;
    out->ReadBufferUsed = gKit.bufferUsed;
}

s32 BinkControlBackgroundIO(HBINK bink, u32 control)
{
    if (!bink)
        return 0;
    gKit.backgroundIO = control;
    return 1;
}

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* out)
{
    if (!bink || !out)
        return;
    // The buffer pointers are left null for the caller to fill in. Odd sizes round up: a 641 x 481
    // movie has 321 x 241 chroma planes.
    memset(out, 0, sizeof *out);
    out->YPlane.Width = bink->Width;
    out->YPlane.Height = bink->Height;
    out->cRPlane.Width = out->cBPlane.Width = binkChromaSize(bink->Width);
    out->cRPlane.Height = out->cBPlane.Height = binkChromaSize(bink->Height);
}

void BinkRegisterFrameBuffers(HBINK bink, const BINKFRAMEBUFFERS* buffers)
{
    if (!bink || !buffers)
        return;
    // The decoder gets bare pointers and works out plane sizes from the movie, so a smaller buffer
    // would be overrun. A set that does not match also ends the use of an earlier one. The memory
    // stays the caller's and must last while frames are decoded.
    SMovieHandle* h = handleOf(bink);
    BINKFRAMEBUFFERS expected;
    BinkGetFrameBuffersInfo(bink, &expected);
    // Only buffers of the sizes the info gave are used.
    h->registered = buffers->YPlane.Buffer && buffers->cRPlane.Buffer && buffers->cBPlane.Buffer &&
                    buffers->YPlane.Width == expected.YPlane.Width &&
                    buffers->YPlane.Height == expected.YPlane.Height &&
                    buffers->cRPlane.Width == expected.cRPlane.Width &&
                    buffers->cRPlane.Height == expected.cRPlane.Height &&
                    buffers->cBPlane.Width == expected.cBPlane.Width &&
                    buffers->cBPlane.Height == expected.cBPlane.Height;
    if (h->registered)
        h->buffers = *buffers;
}

void VideoControlSetClock(VideoControlClock clock)
{
    gKit.clock = clock;
}

void VideoControlFailReads(s32 count)
{
    gKit.failReads = count;
}

void VideoControlSetReadBuffer(u32 size, u32 used)
{
    gKit.bufferSize = size;
    gKit.bufferUsed = used;
}

u32 VideoControlGetIOSize(void)
{
    return gKit.ioSize;
}

BOOL VideoControlSoundToAX(void)
{
    return gKit.soundToAX ? TRUE : FALSE;
}

u32 VideoControlGetTrackCount(void)
{
    return gKit.trackCount;
}

// An index past the count gives 0, which can also be a real track id.
u32 VideoControlGetTrack(u32 index)
{
    return index < gKit.trackCount ? gKit.tracks[index] : 0;
}

// Returns the volume as it was given, before the clamping done for the voice.
s32 VideoControlGetVolume(u32 trackId)
{
    for (u32 i = 0; i < gKit.volumeCount; ++i)
        if (gKit.volumeIds[i] == trackId)
            return gKit.volumes[i];
    return -1;
}

u32 VideoControlGetBackgroundIO(void)
{
    return gKit.backgroundIO;
}

const char* VideoControlGetLastPath(void)
{
    return gKit.lastPath;
}

u32 VideoControlGetLastFlags(void)
{
    return gKit.lastFlags;
}

void VideoControlReset(void)
{
    // The clock survives the reset, because the start times of open handles were measured on it.
    VideoControlClock clock = gKit.clock;
    gKit = SKitState();
    gKit.clock = clock;
}

}  // extern "C"
