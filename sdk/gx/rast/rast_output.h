// Displayed frames as PNG files: "frame_00000.png", "frame_00001.png", ...
// in one folder, RGB (the frame buffer's alpha is not shown on screen),
// each named by its picture number (the display copies before it).
//
// Used by gxreplay and by the game's --png switch; host memory only.
#pragma once

#include "sdk/gx/rast/rast.h"

// Picture numbers from first to last, both included.
struct SRastPictureRange {
    u32 first;
    u32 last;
};

// Pictures drawn before each chosen range, so that what a chosen picture
// takes from the ones before it (a buffer it does not clear, a copy it
// reads back) is there.
const u32 kRastPngLeadIn = 4;

class CRastPngFolder {
public:
    // The folder is made when missing; false with the reason when it
    // cannot be made or is not a folder.
    bool init(const char* folder, HostString& error);

    // A frame sink (RastFrameSink) whose user is this object.
    static void sink(const SRastImage& image, u32 frameIndex, void* user);
    // The sink in two halves, for writers on other threads: the file of a
    // picture (false with the fault, naming the file, when it cannot be
    // written), and its count or fault (kept for the lowest picture).
    bool writePicture(const SRastImage& image, u32 picture, HostString& fault) const;
    void noteWrite(u32 picture, bool written, const HostString& fault);

    // Only the pictures of these ranges are written (every picture when
    // there are none).
    void choosePictures(const HostVector<SRastPictureRange>& ranges) { mChosen = ranges; }
    bool writes(u32 picture) const;
    // Whether a picture must be drawn: it is written, or it leads in to
    // one that is (kRastPngLeadIn pictures before a range).
    bool draws(u32 picture) const;

    u32 written() const { return mWritten; }
    // The fault of the lowest picture not written ("" while none), naming
    // the file.
    const HostString& fault() const { return mFault; }

private:
    HostString mFolder;
    HostString mFault;
    HostVector<SRastPictureRange> mChosen;
    u32 mWritten = 0;
    u32 mFaultPicture = 0;
};

// The game's --png switch: a rasteriser follows the live stream from now on
// and writes every displayed frame into folder, from the screen's first
// present on; with chosen ranges only those pictures, and the rasteriser
// draws only the pictures that lead in to them. It draws on band threads
// (CRasterizer::setThreads), the same bytes as one. The files are written on
// threads of their own, a few frames behind; every queued frame is written
// by the time the program exits. False with the reason when the folder
// cannot be used.
bool rastStartPngOutput(const char* folder, const HostVector<SRastPictureRange>& chosen, HostString& error);
// The fault of the running output's lowest picture not written ("" while
// none), once the frames queued so far are written.
const char* rastPngOutputFault();
