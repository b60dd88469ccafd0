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

void CRastPngFolder::sink(const SRastImage& image, u32 frameIndex, void* user)
{
    CRastPngFolder* self = static_cast<CRastPngFolder*>(user);
    if (self->mPaused)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u.png", self->mWritten);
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

}  // namespace

bool rastStartPngOutput(const char* folder, HostString& error)
{
    if (!gPngOutput)
        gPngOutput = new (OSHostAlloc(sizeof(SPngOutput))) SPngOutput();
    if (!gPngOutput->folder.init(folder, error))
        return false;
    gPngOutput->rast.init();
    gPngOutput->rast.setWriteCopiesToMemory(true);
    gPngOutput->folder.setPaused(false);
    gPngOutput->rast.setDrawing(true);
    gPngOutput->rast.setFrameSink(CRastPngFolder::sink, &gPngOutput->folder);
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
