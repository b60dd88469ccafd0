// Animation file builder.
#include "tests/support/ani_builder.h"

#include <cmath>

#include "tests/support/skb_builder.h"

namespace {

// Serialises an animation into little-endian bytes: a header, one block of key data, then the
// tables of tracks, root lists and tags. build runs encodeKeys over the lists first, because the
// header states the size of the key block ahead of it. The tables hold counts but no offsets, so
// the lists must be encoded in the same order as the tables are written: tracks, root, tags.
const double kTwoPi = 6.283185307179586;

// Rounds to nearest and saturates, so a value past the 16-bit range sticks at its end instead of
// wrapping.
uint16_t clampShort(double v)
{
    long r = std::lround(v);
    if (r > 32767)
        r = 32767;
    if (r < -32768)
        r = -32768;
    return uint16_t(int16_t(r));
}

} // namespace

// Bytes per key, frame number included: type 5 has a 2-byte frame and two 2-byte angles, making 6.
// An unknown type gives 0, which encodeKeys takes as its error test.
int CAniBuilder::keySize(int type)
{
    static const int sizes[11] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};
    return type >= 0 && type <= 10 ? sizes[type] : 0;
}

// A full turn is 65536 units and the mask wraps whole turns away: a quarter turn gives 16384, and
// half a turn gives -32768.
int16_t CAniBuilder::angleToShort(float radians)
{
    long units = std::lround(double(radians) / kTwoPi * 65536.0);
    return int16_t(uint16_t(units & 0xFFFF));
}

// Appends one list to whatever out already holds. A bad frame number stops it midway with the
// earlier keys left in out, so the caller must discard the buffer on failure.
bool CAniBuilder::encodeKeys(const SAniBuildList& list, HostBytes& out, HostString& error)
{
    const int type = list.type;
    if (keySize(type) == 0) {
        error = "unknown key list type " + hostNumber(type);
        return false;
    }
    if (list.keys.size() > 32767) {
        error = "more than 32767 keys in one list";
        return false;
    }
    const size_t start = out.size();
    for (const SAniBuildKey& k : list.keys) {
        // Type 10 shares its 16-bit frame word with a two-bit component index, leaving 14 bits for
        // the frame.
        const int frameLimit = type <= 1 ? 0x7FFFFFFF : type == 10 ? 16383 : 32767;
        if (k.frame < 0 || k.frame > frameLimit) {
            error = "frame " + hostNumber(k.frame) + " outside 0.." + hostNumber(frameLimit) +
                    " for type " + hostNumber(type);
            return false;
        }
        if (type <= 1) {
            appendLE32(out, uint32_t(k.frame));
            for (int i = 0; i < 3; ++i)
                appendLEFloat(out, k.v[i]);
            continue;
        }
        if (type == 10) {
            // Smallest three: leave out the largest component, made
            // non-negative by turning the whole quaternion round.
            double q[4] = {k.v[0], k.v[1], k.v[2], k.v[3]};
            const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            int largest = 0;
            for (int i = 0; i < 4; ++i) {
                // An all-zero quaternion is not divided; it is stored as index 0 and three zeros.
                if (len > 0)
                    q[i] /= len;
                if (std::fabs(q[i]) > std::fabs(q[largest]))
                    largest = i;
            }
            const double sign = q[largest] < 0 ? -1.0 : 1.0;
            // The index of the omitted component takes the top two bits: frame 5 with component 3
            // left out gives 0xC005.
            appendLE16(out, uint16_t(k.frame | (largest << 14)));
            for (int i = 0; i < 4; ++i)
                if (i != largest)
                    appendLE16(out, clampShort(sign * q[i] * 32767.0 * std::sqrt(2.0)));
            continue;
        }
        appendLE16(out, uint16_t(k.frame));
        if (type == 9) {
            // Four decimal places are kept, so 1.0 is stored as 10000 and anything beyond about
            // 3.2767 saturates.
            for (int i = 0; i < 4; ++i)
                appendLE16(out, clampShort(double(k.v[i]) * 10000.0));
            continue;
        }
        const int angles = type <= 4 ? 1 : type <= 7 ? 2 : 3;
        for (int i = 0; i < angles; ++i)
            appendLE16(out, uint16_t(angleToShort(k.v[i])));
    }
    // Pads each list to a multiple of four bytes, counted from its own start: three type 5 keys
    // take 18 bytes and get two more.
    while ((out.size() - start) % 4)
        out.push_back(0);
    return true;
}

// Every check comes before the first byte is appended, so a failed build leaves out empty and
// error set.
bool CAniBuilder::build(HostBytes& out, HostString& error) const
{
    out.clear();
    if (version < 3 || version > 7) {
        error = "version " + hostNumber(version) + " outside 3..7";
        return false;
    }
    HostBytes keys;
    for (const SAniBuildTrack& t : tracks)
        if (!encodeKeys(t.list, keys, error))
            return false;
    // The root and tag tables store no type, only key counts, so these types are fixed; tracks
    // write theirs.
    if (rootTranslation.type != 0 || rootRotation.type != 8) {
        error = "root lists are types 0 and 8";
        return false;
    }
    if (!encodeKeys(rootTranslation, keys, error) || !encodeKeys(rootRotation, keys, error))
        return false;
    for (const SAniBuildTag& g : tags) {
        if (g.translation.type != 0 || g.rotation.type != 8 || g.scale.type != 1) {
            error = "tag lists are types 0, 8 and 1";
            return false;
        }
        if (!encodeKeys(g.translation, keys, error) || !encodeKeys(g.rotation, keys, error) ||
            !encodeKeys(g.scale, keys, error))
            return false;
    }
    // A non-negative override cuts or zero-fills the key block. The header then states the new
    // size, while the key counts in the tables stay as they were.
    if (keyDataSizeOverride >= 0)
        keys.resize(size_t(keyDataSizeOverride), 0);

    appendLE32(out, uint32_t(version));
    // The header grows with the version: 20 bytes for version 3, 28 for version 4 and 32 from
    // version 5 on.
    if (version >= 5)
        appendLE32(out, 0);
    appendLE32(out, uint32_t(frameCount));
    appendLE32(out, uint32_t(tracks.size()));
    appendLE32(out, uint32_t(tags.size()));
    if (version >= 4) {
        appendLE32(out, 0);
        appendLE32(out, 0);
    }
    appendLE32(out, uint32_t(keys.size()));
    out.insert(out.end(), keys.begin(), keys.end());
    for (const SAniBuildTrack& t : tracks) {
        appendNameField(out, t.bone, 24);
        appendLE32(out, uint32_t(t.list.type));
        appendLE32(out, uint32_t(t.list.keys.size()));
    }
    appendLE32(out, uint32_t(rootTranslation.keys.size()));
    appendLE32(out, uint32_t(rootRotation.keys.size()));
    for (const SAniBuildTag& g : tags) {
        appendNameField(out, g.name, 24);
        appendNameField(out, g.bone, 24);
        appendLE32(out, uint32_t(g.translation.keys.size()));
        appendLE32(out, uint32_t(g.rotation.keys.size()));
        appendLE32(out, uint32_t(g.scale.keys.size()));
    }
    return true;
}
