// Displayed frames into a folder of PNG files.
#include "sdk/gx/rast/rast_output.h"

#include <sys/stat.h>

#include <cerrno>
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

struct SPngOutput {
    CRasterizer rast;
    CRastPngFolder folder;
};

SPngOutput* gPngOutput = nullptr;

// Writes the picture, then draws the next one only when it is wanted.
void pngOutputSink(const SRastImage& image, u32 frameIndex, void* user)
{
    SPngOutput* output = static_cast<SPngOutput*>(user);
    CRastPngFolder::sink(image, frameIndex, &output->folder);
    output->rast.setDrawing(output->folder.draws(frameIndex + 1));
}

}  // namespace

bool rastStartPngOutput(const char* folder, const HostVector<SRastPictureRange>& chosen, HostString& error)
{
    if (!gPngOutput)
        gPngOutput = new (OSHostAlloc(sizeof(SPngOutput))) SPngOutput();
    if (!gPngOutput->folder.init(folder, error))
        return false;
    gPngOutput->folder.choosePictures(chosen);
    gPngOutput->rast.init();
    gPngOutput->rast.setWriteCopiesToMemory(true);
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
    return gPngOutput ? gPngOutput->folder.fault().c_str() : "";
}
