// Writes the video kit stand-in's movie container (see sdk/video/bink.h)
// from planes or from RGBA pictures. Shared by the video tool and tests.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

struct SVideoFrame {
    HostBytes y;   // width x height
    HostBytes cr;  // (width + 1) / 2 x (height + 1) / 2
    HostBytes cb;
    bool runLength = false;
};

class CVideoBuilder {
public:
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = 30;
    uint32_t frameRateDiv = 1;
    uint16_t trackCount = 0;
    HostVector<SVideoFrame> frames;
    // Sound: with any track given the file is version 2, its track count at
    // least the number of sound tracks; sound[t] is track t's mono samples.
    uint32_t sampleRate = 32000;
    HostVector<HostVector<int16_t>> sound;

    // Appends a frame made from an RGBA picture of the builder's size
    // (0xRRGGBBAA per pixel), chroma averaged over 2x2 blocks.
    void addRgbaFrame(const HostVector<uint32_t>& rgba, bool runLength);
    // The container; planes of the wrong size are written as they are
    // (tests use that for bad files).
    HostBytes build() const;
};

// Run-length encodes one plane as (count 1..255, value) pairs.
void appendRunLength(HostBytes& out, const HostBytes& plane);
