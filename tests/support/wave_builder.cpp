// Binary records of colour tracks, controllers and texture transforms.
#include "tests/support/wave_builder.h"

#include <cstring>

namespace {

void put32(HostBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Copies the float's bits unchanged, so values such as NaN or negative zero can be written too.
void putFloat(HostBytes& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(out, v);
}

}  // namespace

// Adds 24 bytes; the record has no length or end mark, so a reader relies on the fixed order.
void appendWave(HostBytes& out, const SWaveBuild& w)
{
    put32(out, (uint32_t)w.version);
    put32(out, (uint32_t)w.type);
    putFloat(out, w.bias);
    putFloat(out, w.amplitude);
    putFloat(out, w.frequency);
    putFloat(out, w.phaseShift);
}

// The part before the frame list takes 164 bytes: 8 for version and flags, 6 x 24 for the
// controllers and 12 for columns, rows and count. Each frame adds 8.
void appendTransform(HostBytes& out, const STransformBuild& t)
{
    put32(out, (uint32_t)t.version);
    put32(out, (uint32_t)t.flags);
    for (const SWaveBuild& w : t.controllers)
        appendWave(out, w);
    put32(out, (uint32_t)t.columns);
    put32(out, (uint32_t)t.rows);
    // An override from 0 up changes only the number written; the pairs that follow are still those
    // in frames, so a test can make the two disagree.
    put32(out, (uint32_t)(t.frameCountOverride >= 0 ? t.frameCountOverride : (int32_t)t.frames.size()));
    for (const auto& f : t.frames) {
        put32(out, (uint32_t)f.first);
        putFloat(out, f.second);
    }
}

// Takes 12 bytes and 20 more per key. Keys are written in the order given, without sorting by
// time.
void appendColourTrack(HostBytes& out, const SColourTrackBuild& track)
{
    put32(out, (uint32_t)track.version);
    put32(out, (uint32_t)track.type);
    put32(out, (uint32_t)track.keys.size());
    for (const SColourKeyBuild& k : track.keys) {
        putFloat(out, k.time);
        putFloat(out, k.alpha);
        putFloat(out, k.red);
        putFloat(out, k.green);
        putFloat(out, k.blue);
    }
}

HostBytes buildWave(const SWaveBuild& wave)
{
    HostBytes out;
    appendWave(out, wave);
    return out;
}

HostBytes buildTransform(const STransformBuild& transform)
{
    HostBytes out;
    appendTransform(out, transform);
    return out;
}

HostBytes buildColourTrack(const SColourTrackBuild& track)
{
    HostBytes out;
    appendColourTrack(out, track);
    return out;
}
