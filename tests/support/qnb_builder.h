// Builds the records of effect files in memory: numbers, vectors, angles,
// padded strings, curves (with their tracks and waveforms), variable
// references and reference frames, for tests and tools.
//
// Every number is written little-endian. The builder keeps its own copy of
// the layouts so that it cannot share a misreading with the engine's
// readers; its output is checked against hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

// Version words of the curve and track records.
constexpr uint32_t kQnbCurveVersion = 1;
constexpr uint32_t kQnbTrackVersion = 1;
constexpr uint32_t kQnbWaveformVersion = 1;

struct SQnbKey
{
    float time;
    float value;
};

class CQnbBuilder
{
public:
    CQnbBuilder& u32(uint32_t value);
    CQnbBuilder& i32(int32_t value);
    CQnbBuilder& f32(float value);
    CQnbBuilder& vec(float x, float y, float z);
    CQnbBuilder& angles(float pitch, float heading, float bank);
    // The characters, a terminating zero and zeros up to a multiple of 4.
    CQnbBuilder& str(const char* text);
    CQnbBuilder& bytes(const HostBytes& more);

    // Curve records: version, scale flag, type, then the type's data.
    CQnbBuilder& constantCurve(float value, bool scaleByTime = false, uint32_t version = kQnbCurveVersion);
    CQnbBuilder& trackCurve(uint32_t mode, const HostVector<SQnbKey>& keys, bool scaleByTime = false);
    CQnbBuilder& waveformCurve(int32_t waveType, float bias, float amplitude, float frequency, float phase,
                               bool scaleByTime = false);
    // A track record alone: version, mode, key count, keys.
    CQnbBuilder& track(uint32_t mode, const HostVector<SQnbKey>& keys, uint32_t version = kQnbTrackVersion);

    // Frame records: the count and type codes, then per frame its record.
    CQnbBuilder& frameTypes(const HostVector<uint32_t>& types);
    CQnbBuilder& childFrame(int32_t positionParent, int32_t orientationParent, int32_t offsetRef, int32_t orientRef);
    CQnbBuilder& orientFrame(int32_t parent, int32_t orientRef, uint32_t flag);

    // The head of an effect file: version, an empty asset build dependency
    // list (16 zero bytes, an empty name, padding to a multiple of 4), then
    // duration, sort bias, start delay and pre-run time.
    CQnbBuilder& fileHeader(uint32_t version, float duration = 0, float sortBias = 0, float startDelay = 0,
                            float prerunTime = 0);
    // A module base record: frame, shape type, linked module, enabled,
    // render order, the child count and the child indices.
    CQnbBuilder& moduleBase(int32_t frame, int32_t shape, int32_t linked, bool enabled, int32_t renderOrder,
                            const HostVector<int32_t>& children);

    const HostBytes& data() const { return mBytes; }

private:
    HostBytes mBytes;
};
