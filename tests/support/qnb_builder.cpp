#include "tests/support/qnb_builder.h"

#include <cstring>

CQnbBuilder& CQnbBuilder::u32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

CQnbBuilder& CQnbBuilder::i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }

CQnbBuilder& CQnbBuilder::f32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

CQnbBuilder& CQnbBuilder::vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }

CQnbBuilder& CQnbBuilder::angles(float pitch, float heading, float bank) { return f32(pitch).f32(heading).f32(bank); }

CQnbBuilder& CQnbBuilder::str(const char* text)
{
    const size_t length = std::strlen(text);
    mBytes.insert(mBytes.end(), text, text + length);
    for (size_t field = length; field == length || field % 4 != 0; ++field)
        mBytes.push_back(0);
    return *this;
}

CQnbBuilder& CQnbBuilder::bytes(const HostBytes& more)
{
    mBytes.insert(mBytes.end(), more.begin(), more.end());
    return *this;
}

CQnbBuilder& CQnbBuilder::constantCurve(float value, bool scaleByTime, uint32_t version)
{
    return u32(version).u32(scaleByTime ? 1 : 0).u32(0).f32(value);
}

CQnbBuilder& CQnbBuilder::trackCurve(uint32_t mode, const HostVector<SQnbKey>& keys, bool scaleByTime)
{
    u32(kQnbCurveVersion).u32(scaleByTime ? 1 : 0).u32(1);
    return track(mode, keys);
}

CQnbBuilder& CQnbBuilder::waveformCurve(int32_t waveType, float bias, float amplitude, float frequency, float phase,
                                        bool scaleByTime)
{
    u32(kQnbCurveVersion).u32(scaleByTime ? 1 : 0).u32(2);
    return u32(kQnbWaveformVersion).i32(waveType).f32(bias).f32(amplitude).f32(frequency).f32(phase);
}

CQnbBuilder& CQnbBuilder::track(uint32_t mode, const HostVector<SQnbKey>& keys, uint32_t version)
{
    u32(version).u32(mode).u32(static_cast<uint32_t>(keys.size()));
    for (const SQnbKey& key : keys)
        f32(key.time).f32(key.value);
    return *this;
}

CQnbBuilder& CQnbBuilder::frameTypes(const HostVector<uint32_t>& types)
{
    u32(static_cast<uint32_t>(types.size()));
    for (uint32_t type : types)
        u32(type);
    return *this;
}

CQnbBuilder& CQnbBuilder::childFrame(int32_t positionParent, int32_t orientationParent, int32_t offsetRef,
                                     int32_t orientRef)
{
    return i32(positionParent).i32(orientationParent).i32(offsetRef).i32(orientRef);
}

CQnbBuilder& CQnbBuilder::orientFrame(int32_t parent, int32_t orientRef, uint32_t flag)
{
    return i32(parent).i32(orientRef).u32(flag);
}

CQnbBuilder& CQnbBuilder::fileHeader(uint32_t version, float duration, float sortBias, float startDelay,
                                     float prerunTime)
{
    u32(version);
    // The dependency list starts at offset 4, so its 17 bytes pad to 20.
    mBytes.insert(mBytes.end(), 20, 0);
    return f32(duration).f32(sortBias).f32(startDelay).f32(prerunTime);
}

CQnbBuilder& CQnbBuilder::moduleBase(int32_t frame, int32_t shape, int32_t linked, bool enabled, int32_t renderOrder,
                                     const HostVector<int32_t>& children)
{
    i32(frame).i32(shape).i32(linked).u32(enabled ? 1 : 0).i32(renderOrder);
    u32(static_cast<uint32_t>(children.size()));
    for (int32_t child : children)
        i32(child);
    return *this;
}
