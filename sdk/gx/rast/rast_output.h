// Displayed frames as PNG files: "frame_00000.png", "frame_00001.png", ...
// in one folder, RGB (the frame buffer's alpha is not shown on screen).
//
// Used by gxreplay and by the game's --png switch; host memory only.
#pragma once

#include "sdk/gx/rast/rast.h"

class CRastPngFolder {
public:
    // The folder is made when missing; false with the reason when it
    // cannot be made or is not a folder.
    bool init(const char* folder, HostString& error);

    // A frame sink (RastFrameSink) whose user is this object.
    static void sink(const SRastImage& image, u32 frameIndex, void* user);

    // While paused, frames are drawn but not written; files are numbered
    // by the frames written.
    void setPaused(bool paused) { mPaused = paused; }
    u32 written() const { return mWritten; }
    // The first write fault ("" while none), naming the file.
    const HostString& fault() const { return mFault; }

private:
    HostString mFolder;
    HostString mFault;
    u32 mWritten = 0;
    bool mPaused = false;
};

// The game's --png switch: a rasteriser follows the live stream from now on
// and writes every displayed frame into folder, from the screen's first
// present on. False with the reason when the folder cannot be used.
bool rastStartPngOutput(const char* folder, HostString& error);
// The first write fault of the running output ("" while none).
const char* rastPngOutputFault();
