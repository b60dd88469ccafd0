// Colour tracks: evaluation, text and binary forms.
#include "engine/render/colour_track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/rwvalues.h"
#include "engine/platform/gtfo.h"

namespace {

// Evaluates a colour track by linear interpolation between neighbouring keys and moves it through
// a text and a binary form. Both evaluations find their segment with firstKeyAtOrAfter and mix it
// with blend; they index the first or last key unchecked, so the track must hold a key. Both
// loaders check the version, then read type, count and the keys one at a time, and empty the track
// when a key fails to read. The two file-local adapters connect the text form to the property
// value table.
SColourARGB colourOf(const CKeyFramedARGB::SKeyFrame& k)
{
    return SColourARGB{k.alpha, k.red, k.green, k.blue};
}

// u is the weight of `to`: alphas 0.2 and 0.6 with u = 0.25 give 0.2 * 0.75 + 0.6 * 0.25 = 0.3. It
// is not clamped here.
SColourARGB blend(const CKeyFramedARGB::SKeyFrame& from, const CKeyFramedARGB::SKeyFrame& to, float u)
{
    const float v = 1.0f - u;
    return SColourARGB{from.alpha * v + to.alpha * u, from.red * v + to.red * u, from.green * v + to.green * u,
                       from.blue * v + to.blue * u};
}

// First key whose time is at or after t; the key count when none is.
int firstKeyAtOrAfter(const Array<CKeyFramedARGB::SKeyFrame>& keys, float t)
{
    // With keys at 0, 10 and 20, t = 10 gives 1, t = 10.5 gives 2 and t = 25 gives 3. A NaN t
    // compares false and stops at key 0.
    int i = 0;
    while (i < keys.n() && t > keys[i].time)
        ++i;
    return i;
}

bool readColourTrackValue(CInStream& in, void* value, String& error)
{
    return static_cast<CKeyFramedARGB*>(value)->loadText(in, error);
}

bool writeColourTrackValue(COutStream& out, const void* value, String&)
{
    static_cast<const CKeyFramedARGB*>(value)->saveText(out);
    return true;
}

}  // namespace

void CKeyFramedARGB::reset()
{
    type = 0;
    keys.n(0);
}

SColourARGB CKeyFramedARGB::computeLoopOnce(float t) const
{
    const int last = keys.n() - 1;
    if (t <= keys[0].time)
        return colourOf(keys[0]);
    // A single key has no neighbour to blend with, so it is returned for any time.
    if (t > keys[last].time || last == 0)
        return colourOf(keys[last]);
    // Held inside the track: keys out of order or without a time (NaN) in a
    // damaged track would otherwise point the blend past either end.
    int i = firstKeyAtOrAfter(keys, t);
    if (i < 1)
        i = 1;
    if (i > last)
        i = last;
    // With ascending keys, keys[i - 1].time < t <= keys[i].time holds here, so the divisor is
    // positive. Keys at 2 and 6 with t = 3 give u = 0.25.
    const float u = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
    return blend(keys[i - 1], keys[i], u);
}

SColourARGB CKeyFramedARGB::computeLoop(float t) const
{
    const int last = keys.n() - 1;
    // With the last key at 10, t = 23 wraps to 3, and t = 10 wraps to 0 rather than staying on the
    // last key.
    const float wrapped = std::fmod(t, keys[last].time);
    int i = firstKeyAtOrAfter(keys, wrapped);
    // fmod of a negative time stays negative: it lies before the first key.
    if (i > last)
        i = last;
    if (i >= 1) {
        const float u = (wrapped - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
        return blend(keys[i - 1], keys[i], u);
    }
    // The stretch from 0 to the first key closes the loop: with that key at 4, wrapped = 1 gives u
    // = 0.25, still three quarters the last key's colour. A first key at 0 would make this 0 / 0,
    // so u is set to 0.
    const float u = keys[0].time == 0.0f ? 0.0f : wrapped / keys[0].time;
    return blend(keys[last], keys[0], u);
}

bool CKeyFramedARGB::loadText(CInStream& in, String& error)
{
    char message[kColourTrackErrorSize];
    message[0] = 0;
    const bool ok = loadText(in, message);
    if (!ok)
        error = message;
    return ok;
}

bool CKeyFramedARGB::loadText(CInStream& in, char* error)
{
    int version = 0, count = 0;
    // Each skipLine passes over one of the label lines saveText puts around the values, so the two
    // functions must change together.
    in.skipLine(1);
    if (in.scanf("%d\n", &version) != 1) {
        std::snprintf(error, kColourTrackErrorSize, "Corrupt CKeyFramedARGB");
        return false;
    }
    if (version != kVersion) {
        std::snprintf(error, kColourTrackErrorSize, "Invalid CKeyFramedARGB version number %d", version);
        return false;
    }
    in.skipLine(1);
    if (in.scanf("%d\n", &type) != 1) {
        std::snprintf(error, kColourTrackErrorSize, "Corrupt CKeyFramedARGB");
        return false;
    }
    in.skipLine(1);
    // A count the data cannot hold is refused here rather than sized first:
    // the keys are added as they are read.
    if (in.scanf("%d\n", &count) != 1 || count < 0) {
        std::snprintf(error, kColourTrackErrorSize, "Corrupt CKeyFramedARGB");
        return false;
    }
    in.skipLine(1);
    keys.n(0);
    for (int i = 0; i < count; ++i) {
        SKeyFrame k;
        if (in.scanf("%f, %f, %f, %f, %f\n", &k.time, &k.alpha, &k.red, &k.green, &k.blue) != 5) {
            keys.n(0);
            std::snprintf(error, kColourTrackErrorSize, "Corrupt CKeyFramedARGB");
            return false;
        }
        *keys.add() = k;
    }
    in.skipLine(1);
    return true;
}

void CKeyFramedARGB::saveText(COutStream& out) const
{
    out.printf("// CKeyFramedARGB version\n");
    out.printf("%d\n", kVersion);
    out.printf("Type\n%d\n", type);
    out.printf("Count\n%d\n", keys.n());
    out.printf("Data {\n");
    for (int i = 0; i < keys.n(); ++i) {
        const SKeyFrame& k = keys[i];
        out.printf("%g, %g, %g, %g, %g\n", k.time, k.alpha, k.red, k.green, k.blue);
    }
    out.printf("} Data\n");
}

bool CKeyFramedARGB::loadBinary(CInStream& in)
{
    int version = 0, count = 0;
    if (!readBinary(in, &version))
        return false;
    if (version != kVersion)
        GTFO("Wrong CKeyFramedARGB binary version");
    if (!readBinary(in, &type) || !readBinary(in, &count) || count < 0)
        return false;
    keys.n(0);
    // The count only bounds the loop: a short record stops at its first failed read, whatever
    // count it claimed.
    for (int i = 0; i < count; ++i) {
        SKeyFrame k;
        if (!readBinary(in, &k.time) || !readBinary(in, &k.alpha) || !readBinary(in, &k.red) ||
            !readBinary(in, &k.green) || !readBinary(in, &k.blue)) {
            keys.n(0);
            return false;
        }
        *keys.add() = k;
    }
    return true;
}

int CKeyFramedARGB::getMemorySizeInBytes() const
{
    // Three keys report 48 + 20 * 3 = 108 bytes.
    return kFixedBytes + kKeyBytes * keys.n();
}

CKeyFramedARGB& CKeyFramedARGB::operator=(const CKeyFramedARGB& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    keys.n(other.keys.n());
    for (int i = 0; i < other.keys.n(); ++i)
        keys[i] = other.keys[i];
    return *this;
}

void installColourTrackTextForm()
{
    setTextValueForm(eTextValue_CKeyFramedARGB, readColourTrackValue, writeColourTrackValue);
}

void uninstallColourTrackTextForm()
{
    // Null for both functions takes the pair out of the table entry.
    setTextValueForm(eTextValue_CKeyFramedARGB, nullptr, nullptr);
}
