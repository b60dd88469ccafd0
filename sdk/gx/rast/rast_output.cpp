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
    mFaultPicture = 0;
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

bool CRastPngFolder::writePicture(const SRastImage& image, u32 picture, HostString& fault) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u.png", picture);
    HostString path = mFolder + name;
    HostString error;
    if (rastWritePng(path.c_str(), image, false, error))
        return true;
    fault = path + ": " + error;
    return false;
}

void CRastPngFolder::noteWrite(u32 picture, bool written, const HostString& fault)
{
    if (written)
        ++mWritten;
    else if (mFault.empty() || picture < mFaultPicture) {
        mFault = fault;
        mFaultPicture = picture;
    }
}

void CRastPngFolder::sink(const SRastImage& image, u32 frameIndex, void* user)
{
    CRastPngFolder* self = static_cast<CRastPngFolder*>(user);
    if (!self->writes(frameIndex))
        return;
    HostString fault;
    const bool written = self->writePicture(image, frameIndex, fault);
    self->noteWrite(frameIndex, written, fault);
}

namespace {

// Writers of the output's PNG files, and the frames they hold before the
// game waits for one.
const u32 kPngWriters = 3;
const u32 kPngQueueDepth = 6;

// Writes the output's PNG files on threads of their own, so the game's
// frame does not wait on deflate: the sink copies the frame into a free
// slot and goes on; each writer takes the lowest-numbered frame queued.
// Every frame has a file of its own, so the files are the same bytes
// whatever the order they are written in.
enum EPngSlot { ePngSlotFree, ePngSlotFilling, ePngSlotQueued, ePngSlotWriting };

struct SPngSlot {
    SRastImage image;
    u32 number = 0;
    EPngSlot state = ePngSlotFree;
};

struct SPngWriter {
    pthread_t threads[kPngWriters];
    u32 started = 0;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t queuedCond = PTHREAD_COND_INITIALIZER;  // a frame queued
    pthread_cond_t freedCond = PTHREAD_COND_INITIALIZER;   // a slot written
    CRastPngFolder* folder = nullptr;  // its counts under the lock
    SPngSlot slots[kPngQueueDepth];
    u32 used = 0;  // slots not free
};

// The queued slot of the lowest frame number, or null; under the lock.
SPngSlot* nextQueued(SPngWriter* w)
{
    SPngSlot* best = nullptr;
    for (SPngSlot& slot : w->slots)
        if (slot.state == ePngSlotQueued && (!best || slot.number < best->number))
            best = &slot;
    return best;
}

void* pngWriterMain(void* user)
{
    SPngWriter* w = static_cast<SPngWriter*>(user);
    pthread_mutex_lock(&w->lock);
    for (;;) {
        SPngSlot* slot = nextQueued(w);
        if (!slot) {
            pthread_cond_wait(&w->queuedCond, &w->lock);
            continue;
        }
        slot->state = ePngSlotWriting;
        pthread_mutex_unlock(&w->lock);
        HostString fault;
        const bool written = w->folder->writePicture(slot->image, slot->number, fault);
        pthread_mutex_lock(&w->lock);
        w->folder->noteWrite(slot->number, written, fault);
        slot->state = ePngSlotFree;
        --w->used;
        pthread_cond_broadcast(&w->freedCond);
    }
    return nullptr;
}

// Waits until every queued frame is written.
void drainPngWriter(SPngWriter& w)
{
    if (!w.started)
        return;
    pthread_mutex_lock(&w.lock);
    while (w.used > 0)
        pthread_cond_wait(&w.freedCond, &w.lock);
    pthread_mutex_unlock(&w.lock);
}

// Queues a copy of the frame, waiting for a free slot. Without a writer
// thread the frame is written here.
void queuePng(SPngWriter& w, const SRastImage& image, u32 frameIndex)
{
    if (!w.started) {
        CRastPngFolder::sink(image, frameIndex, w.folder);
        return;
    }
    pthread_mutex_lock(&w.lock);
    while (w.used == kPngQueueDepth)
        pthread_cond_wait(&w.freedCond, &w.lock);
    SPngSlot* slot = nullptr;
    for (SPngSlot& s : w.slots)
        if (s.state == ePngSlotFree) {
            slot = &s;
            break;
        }
    slot->state = ePngSlotFilling;
    ++w.used;
    pthread_mutex_unlock(&w.lock);
    // The slot is the sink's alone while it fills.
    slot->image.width = image.width;
    slot->image.height = image.height;
    slot->image.rgba.assign(image.rgba.begin(), image.rgba.end());
    slot->number = frameIndex;
    pthread_mutex_lock(&w.lock);
    slot->state = ePngSlotQueued;
    pthread_cond_signal(&w.queuedCond);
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
        for (u32 i = 0; i < kPngWriters; ++i) {
            if (pthread_create(&w.threads[w.started], nullptr, pngWriterMain, &w) != 0)
                break;
            pthread_detach(w.threads[w.started]);
            ++w.started;
        }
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
