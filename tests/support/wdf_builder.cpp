/*
 * Writes water height grids as file bytes and fills such grids from crossing sine waves or from
 * pictures. Both ways of filling check their input first, then append signed heights frame after
 * frame to the same build record, which buildWdf turns into bytes. Waves replace the whole record,
 * while each picture adds one frame to it. On a refusal the record keeps its contents and the
 * error text gives the reason.
 */
#include "tests/support/wdf_builder.h"

#include <cmath>

#include "tests/support/skb_builder.h"

namespace {

const uint32_t kWdfMaxGrid = 128;
const uint32_t kWdfMaxFrames = 256;

// A power of two has a single bit set, so 32 & 31 is 0 while 48 & 47 leaves 32. Zero would pass
// that test, hence the lower bound.
bool isGridSize(uint32_t n) { return n >= 1 && n <= kWdfMaxGrid && (n & (n - 1)) == 0; }

}  // namespace

// The header numbers are not checked against the heights, so tests can write files that contradict
// themselves.
HostBytes buildWdf(const SWdfBuild& build)
{
    HostBytes out;
    out.insert(out.end(), build.magic, build.magic + 4);
    appendLE32(out, build.reserved);
    appendLE32(out, build.frameCount);
    appendLE32(out, build.gridSize);
    appendLEFloat(out, build.heightScale);
    for (int8_t h : build.heights)
        out.push_back((uint8_t)h);
    return out;
}

bool buildWdfWaves(const SWdfWaveParameters& p, SWdfBuild& out, HostString& error)
{
    const uint32_t n = p.gridSize;
    if (!isGridSize(n)) {
        error = "the grid size must be a power of two from 1 to 128";
        return false;
    }
    if (p.frameCount < 1 || p.frameCount > kWdfMaxFrames) {
        error = "the frame count must be from 1 to 256";
        return false;
    }
    if (p.amplitude < 0 || p.amplitude > 127) {
        error = "the amplitude must be from 0 to 127";
        return false;
    }
    // The tests for less than 1 come first and keep the remainders from dividing by zero.
    if (p.wavelengthX < 1 || p.wavelengthZ < 1 || n % (uint32_t)p.wavelengthX || n % (uint32_t)p.wavelengthZ) {
        error = "each wavelength must divide the grid size";
        return false;
    }
    out = SWdfBuild();
    out.frameCount = p.frameCount;
    out.gridSize = n;
    out.heightScale = p.heightScale;
    const double twoPi = 6.283185307179586;
    for (uint32_t f = 0; f < p.frameCount; ++f) {
        // The phase stops one step short of a full turn: 4 frames stand at 0, 1/4, 1/2 and 3/4, so
        // the last leads back into the first without repeating it.
        const double phase = twoPi * f / p.frameCount;
        for (uint32_t z = 0; z < n; ++z) {
            for (uint32_t x = 0; x < n; ++x) {
                // The halves keep the sum within -1 to 1, so an amplitude up to 127 fits a signed
                // byte. With the default parameters, frame 0 has its peak of 60 at x = 4, z = 2.
                const double wave = 0.5 * std::sin(twoPi * x / p.wavelengthX + phase) +
                                    0.5 * std::sin(twoPi * z / p.wavelengthZ + phase);
                out.heights.push_back((int8_t)std::lround(p.amplitude * wave));
            }
        }
    }
    return true;
}

bool appendWdfFrameFromImage(const SRastImage& image, SWdfBuild& out, HostString& error)
{
    if (image.width != image.height || !isGridSize((uint32_t)image.width)) {
        error = "the picture must be square with a side that is a power of two from 1 to 128";
        return false;
    }
    if (out.frameCount > 0 && !out.heights.empty() && out.gridSize != (uint32_t)image.width) {
        error = "the pictures differ in size";
        return false;
    }
    // A new record already says 1 frame while it has no heights; starting from 0 makes the first
    // picture count as frame 1.
    if (out.heights.empty())
        out.frameCount = 0;
    if (out.frameCount >= kWdfMaxFrames) {
        error = "at most 256 frames";
        return false;
    }
    out.gridSize = (uint32_t)image.width;
    // Red 128 is level water, 0 gives -128 and 255 gives 127.
    for (uint32_t pixel : image.rgba)
        out.heights.push_back((int8_t)((int)(pixel >> 24) - 128));
    ++out.frameCount;
    return true;
}
