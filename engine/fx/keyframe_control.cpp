#include "engine/fx/keyframe_control.h"

#include <cmath>

#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"

void CKeyFrameControl::loadBinary(CInStream& in)
{
    uint32_t version = 0;
    if (readBinary(in, &version) && version != kVersion)
        GTFO("Wrong CKeyFrameControl binary version");
    readBinary(in, &mode);
    uint32_t count = 0;
    if (!readBinary(in, &count))
        return;
    keys.n(0);
    // Keys are taken one at a time, so a count larger than the data ends
    // with the data instead of asking for its full size up front.
    for (uint32_t i = 0; i < count; ++i) {
        SKeyFrame key;
        if (!readBinary(in, &key.time) || !readBinary(in, &key.value))
            return;
        *keys.add() = key;
    }
}

float CKeyFrameControl::computeOnce(float t) const
{
    const int n = keys.n();
    if (t <= keys[0].time)
        return keys[0].value;
    if (t > keys[n - 1].time)
        return keys[n - 1].value;
    for (int i = 1; i < n; ++i) {
        if (t <= keys[i].time) {
            const float u = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
            return keys[i].value * u + keys[i - 1].value * (1.0f - u);
        }
    }
    return keys[n - 1].value;
}

float CKeyFrameControl::computeLoop(float t) const
{
    const int n = keys.n();
    const float period = keys[n - 1].time;
    // A track that ends at 0 has no period to wrap by.
    if (period == 0.0f)
        return keys[0].value;
    const float tau = static_cast<float>(std::fmod(static_cast<double>(t), static_cast<double>(period)));
    int i = 0;
    while (i < n && !(tau <= keys[i].time))
        ++i;
    // Keys out of order can leave nothing at or after tau: hold the last.
    if (i == n)
        return keys[n - 1].value;
    if (i == 0)
        i = 1;
    float width = keys[i].time - keys[i - 1].time;
    if (width == 0.0f)
        width = 1.0f;
    const float u = (tau - keys[i - 1].time) / width;
    return keys[i].value * u + keys[i - 1].value * (1.0f - u);
}

float CKeyFrameControl::compute(float t) const
{
    if (keys.n() == 0)
        return 0.0f;
    if (keys.n() == 1)
        return keys[0].value;
    switch (mode) {
    case eMode_None:
        return 0.0f;
    case eMode_Once:
        return computeOnce(t);
    case eMode_Loop:
        return computeLoop(t);
    default:
        return keys[0].value;
    }
}

float CKeyFrameControl::getMinValue() const
{
    float v = keys.n() ? keys[0].value : 0.0f;
    for (int i = 1; i < keys.n(); ++i)
        if (keys[i].value < v)
            v = keys[i].value;
    return v;
}

float CKeyFrameControl::getMaxValue() const
{
    float v = keys.n() ? keys[0].value : 0.0f;
    for (int i = 1; i < keys.n(); ++i)
        if (keys[i].value > v)
            v = keys[i].value;
    return v;
}
