/*
 * Converts RGBA pictures into one brightness plane and two colour planes of half size, and writes
 * the collected frames and sound as one big-endian block. The builder's width and height shape
 * both steps, so they must be set before the first picture is added and stay the same until build.
 * Since sizes are known only after encoding, build reserves the frame and sound tables first and
 * fills in each entry once its data has been appended.
 */
#include "tests/support/video_builder.h"

namespace {

void putU32(HostBytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Overwrites four bytes that must already exist; it does not grow the buffer.
void setU32(HostBytes& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

uint8_t clampByte(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

// A run stops at 255 so that its count fits a byte: 300 equal bytes become (255, v) and (45, v). A
// plane without repeats doubles in size, and an empty one adds nothing.
void appendRunLength(HostBytes& out, const HostBytes& plane)
{
    size_t i = 0;
    while (i < plane.size()) {
        size_t run = 1;
        while (i + run < plane.size() && run < 255 && plane[i + run] == plane[i])
            ++run;
        out.push_back(uint8_t(run));
        out.push_back(plane[i]);
        i += run;
    }
}

void CVideoBuilder::addRgbaFrame(const HostVector<uint32_t>& rgba, bool runLength)
{
    SVideoFrame frame;
    frame.runLength = runLength;
    // Rounding up gives an odd last column or row its own colour cell: a width of 5 makes 3 cells.
    uint32_t cw = (width + 1) / 2;
    uint32_t ch = (height + 1) / 2;
    frame.y.resize(size_t(width) * height);
    frame.cr.resize(size_t(cw) * ch);
    frame.cb.resize(size_t(cw) * ch);
    HostVector<int> crSum(frame.cr.size(), 0), cbSum(frame.cr.size(), 0), count(frame.cr.size(), 0);
    for (uint32_t yy = 0; yy < height; ++yy) {
        for (uint32_t xx = 0; xx < width; ++xx) {
            uint32_t p = rgba[size_t(yy) * width + xx];
            // The lowest byte, alpha, is not used. White comes out as brightness 235 and black as
            // 16, both with colour values of 128.
            int r = int(p >> 24), g = int((p >> 16) & 0xff), b = int((p >> 8) & 0xff);
            // BT.601 studio range.
            int lum = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
            int cb = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
            int cr = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
            frame.y[size_t(yy) * width + xx] = clampByte(lum);
            size_t c = size_t(yy / 2) * cw + xx / 2;
            crSum[c] += cr;
            cbSum[c] += cb;
            ++count[c];
        }
    }
    // Cells on an odd edge gather 2 pixels or 1 instead of 4, so each is divided by its own count,
    // which is at least 1. Adding half the count rounds to nearest.
    for (size_t c = 0; c < frame.cr.size(); ++c) {
        frame.cr[c] = clampByte((crSum[c] + count[c] / 2) / count[c]);
        frame.cb[c] = clampByte((cbSum[c] + count[c] / 2) / count[c]);
    }
    frames.push_back(frame);
}

HostBytes CVideoBuilder::build() const
{
    // The larger count wins, so a file can declare more tracks than it has samples for. Without
    // sound it stays version 1 and has no sound table, even when trackCount is set.
    const uint16_t tracks = sound.size() > trackCount ? uint16_t(sound.size()) : trackCount;
    const uint8_t version = sound.empty() ? 1 : 2;
    HostBytes out = {'V', 'K', 'V', '1', 0, version, uint8_t(tracks >> 8), uint8_t(tracks)};
    putU32(out, width);
    putU32(out, height);
    putU32(out, frameRate);
    putU32(out, frameRateDiv);
    putU32(out, uint32_t(frames.size()));
    // The header before this point takes 28 bytes, and each table entry is an offset and a size of
    // 4 bytes each.
    size_t table = out.size();
    out.resize(out.size() + frames.size() * 8);
    const size_t soundTable = out.size();
    if (version == 2) {
        putU32(out, sampleRate);
        out.resize(out.size() + size_t(tracks) * 8);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const SVideoFrame& f = frames[i];
        size_t start = out.size();
        out.push_back(f.runLength ? 1 : 0);
        for (const HostBytes* plane : {&f.y, &f.cr, &f.cb}) {
            if (f.runLength)
                appendRunLength(out, *plane);
            else
                out.insert(out.end(), plane->begin(), plane->end());
        }
        // Offsets count from the start of the container, and the size includes the flag byte in
        // front of the planes.
        setU32(out, table + i * 8, uint32_t(start));
        setU32(out, table + i * 8 + 4, uint32_t(out.size() - start));
    }
    if (version == 2) {
        for (size_t t = 0; t < sound.size(); ++t) {
            // The sample rate takes the first 4 bytes of the sound table, hence the 4 and 8. The
            // second number of an entry counts samples, not bytes.
            setU32(out, soundTable + 4 + t * 8, uint32_t(out.size()));
            setU32(out, soundTable + 8 + t * 8, uint32_t(sound[t].size()));
            for (int16_t v : sound[t]) {
                out.push_back(uint8_t(uint16_t(v) >> 8));
                out.push_back(uint8_t(v));
            }
        }
    }
    return out;
}
