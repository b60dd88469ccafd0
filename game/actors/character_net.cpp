// The wire forms of a character's networked data (see character_net.h).
#include "game/actors/character_net.h"

#include <cmath>

#include "engine/core/byteorder.h"
#include "engine/math/half_float.h"
#include "engine/math/mathutil.h"

namespace {

// Orientation flag bits in value order: pitch, heading, bank, then the
// angular velocity's x, y and z.
constexpr int kOrientValues = 6;
constexpr int32_t kInt16Max = 32767;
constexpr int32_t kInt16Min = -32768;

int16_t toWireInt16(float v)
{
    // Truncated toward zero, held inside the 16 bits (NaN sends 0).
    if (!(v == v))
        return 0;
    if (v >= float(kInt16Max))
        return int16_t(kInt16Max);
    if (v <= float(kInt16Min))
        return int16_t(kInt16Min);
    return int16_t(int32_t(v));
}

void orientValues(const SCharacterOrientNetData& d, float* out)
{
    const CEulerAngles wrapped = wrapPi(d.angles);
    out[0] = wrapped.pitch;
    out[1] = wrapped.heading;
    out[2] = wrapped.bank;
    out[3] = d.angularVelocity.x;
    out[4] = d.angularVelocity.y;
    out[5] = d.angularVelocity.z;
}

}  // namespace

size_t packCharacterModelNetData(const SCharacterModelNetData& in, uint8_t* out)
{
    uint16_t mask = 0;
    size_t at = 2;
    for (int i = 0; i < kCharacterNetChannels; ++i) {
        const SCharacterChannelNetRecord& r = in.channels[i];
        if (!r.changed)
            continue;
        mask = uint16_t(mask | (1u << i));
        writeBE16(out + at, uint16_t(toWireInt16(float(r.animation))));
        writeBE16(out + at + 2, uint16_t(toWireInt16(r.time)));
        at += 4;
    }
    writeBE16(out, mask);
    return at;
}

size_t unpackCharacterModelNetData(const uint8_t* in, size_t size, SCharacterModelNetData& out)
{
    if (!in || size < 2)
        return 0;
    const uint16_t mask = readBE16(in);
    size_t need = 2;
    for (int i = 0; i < kCharacterNetChannels; ++i)
        if (mask & (1u << i))
            need += 4;
    // Bits beyond the channels name nothing that could be read.
    if (need > size || (mask >> kCharacterNetChannels) != 0)
        return 0;
    size_t at = 2;
    for (int i = 0; i < kCharacterNetChannels; ++i) {
        SCharacterChannelNetRecord& r = out.channels[i];
        if (!(mask & (1u << i))) {
            r.changed = false;
            continue;
        }
        r.animation = int16_t(readBE16(in + at));
        r.time = float(int16_t(readBE16(in + at + 2)));
        r.changed = true;
        at += 4;
    }
    return at;
}

size_t packCharacterPositionNetData(const SCharacterPositionNetData& in, uint8_t* out)
{
    const float values[6] = {in.position.x, in.position.y, in.position.z,
                             in.velocity.x, in.velocity.y, in.velocity.z};
    for (int i = 0; i < 6; ++i)
        writeBE16(out + 2 * i, floatToHalf(values[i]));
    return kCharacterPositionNetBytes;
}

size_t unpackCharacterPositionNetData(const uint8_t* in, size_t size, SCharacterPositionNetData& out)
{
    if (!in || size < kCharacterPositionNetBytes)
        return 0;
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = halfToFloat(readBE16(in + 2 * i));
    out.position = CVector(v[0], v[1], v[2]);
    out.velocity = CVector(v[3], v[4], v[5]);
    return kCharacterPositionNetBytes;
}

size_t packCharacterOrientNetData(const SCharacterOrientNetData& in, uint8_t* out)
{
    float values[kOrientValues];
    orientValues(in, values);
    uint8_t flags = 0;
    size_t at = 1;
    for (int i = 0; i < kOrientValues; ++i) {
        if (!(std::fabs(values[i]) >= kCharacterNetOrientStep))
            continue;
        flags = uint8_t(flags | (1u << i));
        writeBE16(out + at, uint16_t(toWireInt16(values[i] / kCharacterNetOrientStep)));
        at += 2;
    }
    out[0] = flags;
    return at;
}

size_t unpackCharacterOrientNetData(const uint8_t* in, size_t size, SCharacterOrientNetData& out)
{
    if (!in || size < 1)
        return 0;
    const uint8_t flags = in[0];
    if (flags >> kOrientValues)
        return 0;
    size_t need = 1;
    for (int i = 0; i < kOrientValues; ++i)
        if (flags & (1u << i))
            need += 2;
    if (need > size)
        return 0;
    float values[kOrientValues];
    size_t at = 1;
    for (int i = 0; i < kOrientValues; ++i) {
        values[i] = 0.0f;
        if (flags & (1u << i)) {
            values[i] = float(int16_t(readBE16(in + at))) * kCharacterNetOrientStep;
            at += 2;
        }
    }
    out.angles = CEulerAngles(values[0], values[1], values[2]);
    out.angularVelocity = CVector(values[3], values[4], values[5]);
    return at;
}
