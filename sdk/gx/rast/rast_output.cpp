// Displayed frames into a folder of PNG files.
#include "sdk/gx/rast/rast_output.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

bool CRastPngFolder::init(const char* folder, HostString& error)
{
    mFolder = folder ? folder : "";
    mFault.clear();
    mChosen.clear();
    mWritten = 0;
    struct stat st;
    if (mFolder.empty()) {
        error = "no folder given";
        return false;
    }
    if (stat(folder, &st) != 0 && mkdir(folder, 0777) != 0) {
        error = HostString("cannot make the folder: ") + std::strerror(errno);
        return false;
    }
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "not a folder";
        return false;
    }
    return true;
}

bool CRastPngFolder::writes(u32 picture) const
{
    if (mChosen.empty())
        return true;
    for (const SRastPictureRange& range : mChosen)
        if (picture >= range.first && picture <= range.last)
            return true;
    return false;
}

bool CRastPngFolder::draws(u32 picture) const
{
    if (mChosen.empty())
        return true;
    for (const SRastPictureRange& range : mChosen) {
        const u32 from = range.first > kRastPngLeadIn ? range.first - kRastPngLeadIn : 0;
        if (picture >= from && picture <= range.last)
            return true;
    }
    return false;
}

void CRastPngFolder::sink(const SRastImage& image, u32 frameIndex, void* user)
{
    CRastPngFolder* self = static_cast<CRastPngFolder*>(user);
    if (!self->writes(frameIndex))
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u.png", frameIndex);
    HostString path = self->mFolder + name;
    HostString error;
    if (rastWritePng(path.c_str(), image, false, error))
        ++self->mWritten;
    else if (self->mFault.empty())
        self->mFault = path + ": " + error;
}

namespace {

// Frames the output holds before the game waits for the writer.
const u32 kPngQueueDepth = 3;

// Writes the output's PNG files on a thread of its own, in picture order,
// so the game's frame does not wait on deflate: the sink copies the frame
// into a free slot and goes on. The files are the same bytes either way.
struct SPngWriter {
    pthread_t thread;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;  // a frame queued, or one written
    bool started = false;
    CRastPngFolder* folder = nullptr;
    SRastImage images[kPngQueueDepth];
    u32 numbers[kPngQueueDepth];
    u32 head = 0;   // the next slot to write
    u32 count = 0;  // slots queued, the one being written included
};

void* pngWriterMain(void* user)
{
    SPngWriter* w = static_cast<SPngWriter*>(user);
    pthread_mutex_lock(&w->lock);
    for (;;) {
        while (w->count == 0)
            pthread_cond_wait(&w->wake, &w->lock);
        const u32 slot = w->head;
        pthread_mutex_unlock(&w->lock);
        // The folder's counts are read only once the queue is empty.
        CRastPngFolder::sink(w->images[slot], w->numbers[slot], w->folder);
        pthread_mutex_lock(&w->lock);
        w->head = (w->head + 1) % kPngQueueDepth;
        --w->count;
        pthread_cond_broadcast(&w->wake);
    }
    return nullptr;
}

// Waits until every queued frame is written.
void drainPngWriter(SPngWriter& w)
{
    if (!w.started)
        return;
    pthread_mutex_lock(&w.lock);
    while (w.count > 0)
        pthread_cond_wait(&w.wake, &w.lock);
    pthread_mutex_unlock(&w.lock);
}

// Queues a copy of the frame, waiting for a free slot. Without a thread
// the frame is written here.
void queuePng(SPngWriter& w, const SRastImage& image, u32 frameIndex)
{
    if (!w.started) {
        CRastPngFolder::sink(image, frameIndex, w.folder);
        return;
    }
    pthread_mutex_lock(&w.lock);
    while (w.count == kPngQueueDepth)
        pthread_cond_wait(&w.wake, &w.lock);
    const u32 slot = (w.head + w.count) % kPngQueueDepth;
    pthread_mutex_unlock(&w.lock);
    // The slot is the sink's alone until it is counted in.
    SRastImage& copy = w.images[slot];
    copy.width = image.width;
    copy.height = image.height;
    copy.rgba.assign(image.rgba.begin(), image.rgba.end());
    w.numbers[slot] = frameIndex;
    pthread_mutex_lock(&w.lock);
    ++w.count;
    pthread_cond_signal(&w.wake);
    pthread_mutex_unlock(&w.lock);
}

struct SPngOutput {
    CRasterizer rast;
    CRastPngFolder folder;
    SPngWriter writer;
};

SPngOutput* gPngOutput = nullptr;

// Writes the picture (those the folder takes), then draws the next one
// only when it is wanted.
void pngOutputSink(const SRastImage& image, u32 frameIndex, void* user)
{
    SPngOutput* output = static_cast<SPngOutput*>(user);
    if (output->folder.writes(frameIndex))
        queuePng(output->writer, image, frameIndex);
    output->rast.setDrawing(output->folder.draws(frameIndex + 1));
}

// Band threads the output's rasteriser draws with: the processors there
// are, the game's own thread left one, up to four (past four the bands gain
// little on the demo's frames).
u32 pngRastThreads()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const long count = online > 1 ? online - 1 : 1;
    return (u32)(count < 4 ? count : 4);
}

// At exit the frames still queued are written.
void drainPngOutput()
{
    if (gPngOutput)
        drainPngWriter(gPngOutput->writer);
}

}  // namespace

bool rastStartPngOutput(const char* folder, const HostVector<SRastPictureRange>& chosen, HostString& error)
{
    if (!gPngOutput) {
        gPngOutput = new (OSHostAlloc(sizeof(SPngOutput))) SPngOutput();
        SPngWriter& w = gPngOutput->writer;
        w.folder = &gPngOutput->folder;
        w.started = pthread_create(&w.thread, nullptr, pngWriterMain, &w) == 0;
        if (w.started)
            pthread_detach(w.thread);
        std::atexit(drainPngOutput);
    }
    // A second start waits for the first one's frames.
    drainPngWriter(gPngOutput->writer);
    if (!gPngOutput->folder.init(folder, error))
        return false;
    gPngOutput->folder.choosePictures(chosen);
    gPngOutput->rast.init();
    gPngOutput->rast.setWriteCopiesToMemory(true);
    gPngOutput->rast.setThreads(pngRastThreads());
    gPngOutput->rast.setDrawing(gPngOutput->folder.draws(0));
    gPngOutput->rast.setFrameSink(pngOutputSink, gPngOutput);
    if (!gPngOutput->rast.attach()) {
        error = "no stream subscriber slot is free";
        return false;
    }
    return true;
}

const char* rastPngOutputFault()
{
    drainPngOutput();
    return gPngOutput ? gPngOutput->folder.fault().c_str() : "";
}
